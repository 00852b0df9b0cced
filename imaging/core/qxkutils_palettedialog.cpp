#include "imaging/core/qxkutils_palettedialog.h"

#include "imaging/proc/proc_routines.h"

namespace imaging {

TVantrelPaletteDialog::TVantrelPaletteDialog(plat::TComponent* AOwner) : plat::TForm(AOwner, 0)
{
    OnPaint = [this](plat::TObject* sender) { FormPaint(sender); };
    OnMouseMove = [this](plat::TObject* sender, plat::TShiftState shift, int x, int y) {
        FormMouseMove(sender, shift, x, y);
    };
    OnClick = [this](plat::TObject* sender) { FormClick(sender); };
    SetBorderIcons(plat::biSystemMenu);
    SetBorderStyle(plat::bsDialog);
    SetCaption(u"Palette");
    SetHeight(199);
    SetWidth(520);
    SetPosition(plat::poScreenCenter);

    FCancelButton = new plat::TButton(this);
    FCancelButton->SetParent(this);
    FCancelButton->SetCaption(u"&Cancel");
    FCancelButton->SetModalResult(plat::mrCancel);
    FCancelButton->SetCancel(true);
    FCancelButton->SetLeft(4);
    FCancelButton->SetTop(136);
}

void TVantrelPaletteDialog::SetPalette(const TQXRGB* palette, int32_t count)
{
    FPalette = palette;
    FCount = palette != nullptr && count > 0 ? count : 0;
}

bool TVantrelPaletteDialog::Execute()
{
    return ShowModal() == plat::mrOk;
}

void TVantrelPaletteDialog::FormPaint(plat::TObject* /*Sender*/)
{
    plat::TCanvas& canvas = Canvas();
    for (int32_t i = 0; i < FCount; ++i) {
        const int row = i / kColumns, column = i % kColumns;
        canvas.Brush().SetColor(RGBToTColor(FPalette[i]));
        canvas.Pen().SetColor(i == FHighlighted ? plat::TColor(0) : plat::TColor(0xFFFFFF));
        // The rectangle leaves out its right and bottom edge: a 15 x 15 cell with its frame.
        canvas.Rectangle(column * kCellSize + 1, row * kCellSize + 1, column * kCellSize + kCellSize,
                         row * kCellSize + kCellSize);
    }
}

void TVantrelPaletteDialog::FormMouseMove(plat::TObject* Sender, plat::TShiftState /*Shift*/, int X, int Y)
{
    // Divisions truncate toward zero, so the gap column and row at 0 belong to the first cell.
    const int column = (X - 1) / kCellSize, row = (Y - 1) / kCellSize;
    // Past the 32nd column the sum would name a cell of the next row: no cell there.
    if (X < 0 || Y < 0 || column >= kColumns) return;
    const int64_t index = int64_t(column) + int64_t(row) * kColumns;
    if (index < 0 || index >= FCount || index == FHighlighted) return;
    FHighlighted = int32_t(index);
    FormPaint(Sender);
}

void TVantrelPaletteDialog::FormClick(plat::TObject* /*Sender*/)
{
    if (FHighlighted < 0 || FHighlighted >= FCount) return;
    FChosenColor = RGBToTColor(FPalette[FHighlighted]);
    SetModalResult(plat::mrOk);
}

}  // namespace imaging

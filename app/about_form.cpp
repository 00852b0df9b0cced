/*
 * Builds the about box in code: a drawn picture filling the client area, white transparent labels
 * over it, and an OK button that closes the form. It also holds the gradient-and-sheets drawing
 * that the main form reuses at other sizes. The picture is drawn once, at construction, at exactly
 * the image's bounds.
 */
#include "app/about_form.h"

#include "platform/graphics.h"

namespace qsapp {

TForm5* Form5 = nullptr;

void DrawAppPicture(plat::TBitmap& bitmap, int width, int height)
{
    bitmap.SetPixelFormat(plat::pf24bit);
    bitmap.SetSize(width, height);
    plat::TCanvas& c = bitmap.Canvas();
    // A dark blue ramp from top to bottom, one band per row.
    for (int y = 0; y < height; ++y) {
        // t runs from 0 on the top row to 255 on the last. For a height of 223, row 222 gives
        // 222*255/222 = 255. A height of 1 takes 0, which avoids dividing by zero.
        const int t = height > 1 ? y * 255 / (height - 1) : 0;
        // Each byte starts at a base and gains a share of 0x50, 0x30 and 0x10 as t grows, so t =
        // 255 gives 0xB0, 0x60 and 0x28.
        const plat::TColor color = static_cast<plat::TColor>((0x60 + t * 0x50 / 255) << 16 | (0x30 + t * 0x30 / 255) << 8 |
                                                             (0x18 + t * 0x10 / 255));
        c.Brush().SetColor(color);
        c.FillRect(plat::TRect{0, y, width, y + 1});
    }
    // Three sheets fanned out at the right, each holding a small picture frame.
    const int sheetH = height * 3 / 5, sheetW = sheetH * 3 / 4;
    for (int i = 0; i < 3; ++i) {
        // Each later sheet sits a third of a sheet further left and 6 pixels lower. At 424x223,
        // sheetH is 133 and sheetW is 99, so sheet 0 starts at x 301, y 39.
        const int x = width - sheetW - 24 - i * sheetW / 3, y = (height - sheetH) / 2 - 6 + i * 6;
        // Sheet 2 is drawn last, so the white one lies on top.
        c.Brush().SetColor(i == 2 ? plat::clWhite : 0xE0E0E0);
        c.Rectangle(x, y, x + sheetW, y + sheetH);
        c.Brush().SetColor(0x2F8FDF - i * 0x101000);
        c.FillRect(plat::TRect{x + sheetW / 6, y + sheetH / 6, x + sheetW * 5 / 6, y + sheetH / 2});
    }
}

TForm5::TForm5(plat::TComponent* AOwner) : plat::TForm(AOwner)
{
    SetCaption(u"About");
    SetBorderStyle(plat::bsNone);
    SetPosition(plat::poDesigned);
    SetClientWidth(424);
    SetClientHeight(223);

    Image2 = new plat::TImage(this);
    Image2->SetParent(this);
    Image2->SetBounds(0, 0, 424, 223);
    DrawAppPicture(Image2->Picture(), 424, 223);

    auto whiteLabel = [this](int left, int top, const char16_t* text, const char16_t* font, bool bold) {
        auto* label = new plat::TLabel(this);
        label->SetParent(this);
        label->SetTransparent(true);
        label->SetBounds(left, top, 240, 18);
        label->Font().SetName(font);
        label->Font().SetColor(plat::clWhite);
        if (bold) label->Font().SetStyle(plat::fsBold);
        label->FontChanged();
        label->SetCaption(text);
        return label;
    };
    whiteLabel(16, 20, u"Quendal Sarnolo", u"Arial", true);
    // Only the version label and the two text lines are kept as members; the title label is not.
    Label1 = whiteLabel(16, 42, u"v 1.0.1.3", u"Arial", true);
    LabelSite = whiteLabel(16, 150, u"Web: the Quendal Sarnolo project page", u"Verdana", false);
    LabelSupport = whiteLabel(16, 168, u"Support: the Quendal Sarnolo maintainers", u"Verdana", false);

    BitBtn1 = new plat::TBitBtn(this);
    BitBtn1->SetParent(this);
    BitBtn1->SetCaption(u"OK");
    BitBtn1->SetDefault(true);
    BitBtn1->SetBounds(336, 188, 75, 25);
    BitBtn1->OnClick = [this](plat::TObject* s) { BitBtn1Click(s); };
}

void TForm5::BitBtn1Click(plat::TObject*) { Close(); }

}  // namespace qsapp

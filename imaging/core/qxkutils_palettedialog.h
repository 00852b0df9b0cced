// A small modal window that shows a palette as a grid of 16-pixel cells, 32 to a row, and gives
// back the colour of the cell the person clicks. Built in code: no stored form layout.
#pragma once

#include "imaging/core/qxkutils.h"
#include "platform/forms.h"
#include "platform/stdctrls.h"

#include <cstdint>

namespace imaging {

class TVantrelPaletteDialog : public plat::TForm {
public:
    // Caption "Palette", 520 x 199 with a dialog border and only the system menu, centred on the
    // screen; a "&Cancel" button (modal result mrCancel, answering Esc) at 4, 136.
    explicit TVantrelPaletteDialog(plat::TComponent* AOwner);

    // Remembers the entries (not copied: they must outlive the dialog's use) and their count.
    void SetPalette(const TQXRGB* palette, int32_t count);
    // Shows the dialog modally; true when a cell was clicked, ChosenColor then holding its colour.
    bool Execute();

    plat::TColor ChosenColor() const { return FChosenColor; }
    // The entry under the mouse, -1 before the mouse has been over one.
    int32_t HighlightedIndex() const { return FHighlighted; }
    // The host sets its caption in the dialog's language.
    plat::TButton* CancelButton() const { return FCancelButton; }

    // Draws every cell: its colour inside a one-pixel frame, black for the highlighted entry and
    // white for the others.
    void FormPaint(plat::TObject* Sender);
    // Highlights the entry under the mouse and redraws at once.
    void FormMouseMove(plat::TObject* Sender, plat::TShiftState Shift, int X, int Y);
    // Takes the highlighted entry and closes with mrOk; nothing when none is highlighted.
    void FormClick(plat::TObject* Sender);

    static constexpr int kColumns = 32;
    static constexpr int kCellSize = 16;

private:
    const TQXRGB* FPalette = nullptr;
    int32_t FCount = 0;
    int32_t FHighlighted = -1;
    plat::TColor FChosenColor = 0;
    plat::TButton* FCancelButton = nullptr;  // owned by the form
};

}  // namespace imaging

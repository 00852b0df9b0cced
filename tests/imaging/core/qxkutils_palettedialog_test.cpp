#include "imaging/core/qxkutils_palettedialog.h"

#include "imaging/proc/proc_routines.h"
#include "platform/ui/ui_fixture.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using namespace imaging;
using namespace uitest_fixture;

constexpr uint32_t kWhite = 0xFFFFFF, kBlack = 0x000000;

// Every entry a different colour, none of them black or white.
std::vector<TQXRGB> TestPalette(int count)
{
    std::vector<TQXRGB> palette(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
        palette[size_t(i)] = TQXRGB{uint8_t((i * 7 + 3) & 0xFF), uint8_t(250 - i % 200), uint8_t(i | 1)};
    return palette;
}

uint32_t ShotColour(const TQXRGB& c) { return (uint32_t(c.r) << 16) | (uint32_t(c.g) << 8) | c.b; }

class PaletteDialog : public ::testing::Test {
protected:
    TScriptResponder responder;
    ScopedResponder scope{&responder};
    TVantrelPaletteDialog dialog{nullptr};
};

TEST_F(PaletteDialog, IsACentredDialogWithACancelButtonBelowTheGrid)
{
    EXPECT_EQ(dialog.Caption(), u"Palette");
    EXPECT_EQ(dialog.Width(), 520);
    EXPECT_EQ(dialog.Height(), 199);
    EXPECT_EQ(dialog.BorderStyle(), bsDialog);
    EXPECT_EQ(dialog.BorderIcons(), biSystemMenu);
    EXPECT_EQ(dialog.Position(), poScreenCenter);
    EXPECT_EQ(dialog.HighlightedIndex(), -1);
    TButton* cancel = dialog.CancelButton();
    ASSERT_NE(cancel, nullptr);
    EXPECT_EQ(cancel->Parent(), &dialog);
    EXPECT_EQ(cancel->Caption(), u"&Cancel");
    EXPECT_EQ(cancel->ModalResult(), mrCancel);
    EXPECT_TRUE(cancel->Cancel());
    EXPECT_EQ(cancel->Left(), 4);
    EXPECT_EQ(cancel->Top(), 136);
    // Eight rows of 32 cells end at y 128, above the button, inside the client area.
    EXPECT_GE(cancel->Top(), 8 * TVantrelPaletteDialog::kCellSize);
    EXPECT_GE(dialog.ClientWidth(), 32 * TVantrelPaletteDialog::kCellSize + 1);
}

TEST_F(PaletteDialog, DrawsEveryCellFramedAndAClickedCellBecomesTheChosenColour)
{
    const std::vector<TQXRGB> palette = TestPalette(256);
    dialog.SetPalette(palette.data(), 256);
    auto checkCells = [&](TForm* form, int highlighted) {
        const uitest::TShot shot = uitest::GrabClientArea(form);
        for (int i = 0; i < 256; ++i) {
            const int x = (i % 32) * 16, y = (i / 32) * 16;
            const uint32_t frame = i == highlighted ? kBlack : kWhite;
            ASSERT_EQ(shot.At(x + 8, y + 8), ShotColour(palette[size_t(i)])) << i;
            ASSERT_EQ(shot.At(x + 1, y + 1), frame) << i;    // frame, top left
            ASSERT_EQ(shot.At(x + 15, y + 15), frame) << i;  // frame, bottom right
            ASSERT_EQ(shot.At(x + 2, y + 2), ShotColour(palette[size_t(i)])) << i;
            ASSERT_NE(shot.At(x + 16, y + 8), frame) << i;   // the one-pixel gap between cells
        }
    };
    responder.modal = [&](TForm* form) {
        checkCells(form, -1);
        uitest::MouseMove(form, 17, 1);
        EXPECT_EQ(dialog.HighlightedIndex(), 1);
        // Redrawn by the move itself, before any paint message is handled.
        EXPECT_EQ(dialog.Canvas().Pixels(17, 1), 0);
        EXPECT_EQ(dialog.Canvas().Pixels(1, 1), 0xFFFFFF);
        checkCells(form, 1);
        uitest::MouseMove(form, 40, 120);  // cell 7 * 32 + 2
        checkCells(form, 226);
        uitest::Click(form, 40, 120);
    };
    EXPECT_TRUE(dialog.Execute());
    EXPECT_EQ(dialog.ModalResult(), mrOk);
    EXPECT_EQ(dialog.ChosenColor(), RGBToTColor(palette[226]));
}

TEST_F(PaletteDialog, MouseHighlightsOnlyTheEntryUnderIt)
{
    struct Step {
        int x, y;
        int highlighted;  // after the move
    };
    struct Case {
        int count;
        std::vector<Step> steps;
    };
    const Case cases[] = {
        {256,
         {{1, 1, 0}, {17, 1, 1}, {1, 17, 32}, {0, 0, 0}, {16, 16, 0}, {511, 127, 255},
          {513, 1, 255},     // right of the 32nd column: no cell, nothing changes
          {1, 129, 255},     // below the last row
          {-20, 17, 255}}},  // left of the grid
        {20, {{1, 1, 0}, {1, 17, 0}, {305, 1, 19}, {321, 1, 19}}},
        {0, {{1, 1, -1}}},
    };
    for (const Case& c : cases) {
        TVantrelPaletteDialog form(nullptr);
        const std::vector<TQXRGB> palette = TestPalette(c.count);
        form.SetPalette(palette.data(), c.count);
        form.Show();
        for (const Step& s : c.steps) {
            uitest::MouseMove(&form, s.x, s.y);
            EXPECT_EQ(form.HighlightedIndex(), s.highlighted) << c.count << " at " << s.x << "," << s.y;
        }
        form.Hide();
    }
}

TEST_F(PaletteDialog, EscapeOrCancelCloseWithoutAColourAndAClickOffTheCellsDoesNothing)
{
    const std::vector<TQXRGB> palette = TestPalette(20);
    dialog.SetPalette(palette.data(), 20);
    responder.modal = [&](TForm* form) {
        uitest::Click(form, 200, 100);  // no entry there
        EXPECT_EQ(dialog.ModalResult(), mrNone);
        uitest::PressKey(form, VK_ESCAPE);
    };
    EXPECT_FALSE(dialog.Execute());
    EXPECT_EQ(dialog.ModalResult(), mrCancel);

    responder.modal = [&](TForm*) { uitest::Click(dialog.CancelButton(), 5, 5); };
    EXPECT_FALSE(dialog.Execute());
    EXPECT_EQ(dialog.ModalResult(), mrCancel);
    EXPECT_EQ(dialog.ChosenColor(), 0);
}

}  // namespace

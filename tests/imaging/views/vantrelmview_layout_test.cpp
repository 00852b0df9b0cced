#include "tests/imaging/views/vantrelmview_fixture.h"

#include "platform/winuser.h"

#include <string>
#include <vector>

namespace gridtest {
namespace {

class GridLayout : public GridTest {};

TEST_F(GridLayout, CellsByColumnsSetting)
{
    struct Case {
        const char* name;
        int clientW, gridWidth;
        TQXMDisplayMode mode;
        int fifthX, fifthY, fifthRow, fifthCol, contentW, contentH;
    };
    // Cells 150 x 200, borders 4, six images.
    const Case cases[] = {
        // (700 - 4) div 154 = 4 columns: the fifth image opens row 1.
        {"client width 700", 700, -1, mdGrid, 4, 208, 1, 0, 4 + 3 * 154 + 154, 4 + 204 + 204},
        {"one row by default", 700, 0, mdGrid, 4 + 4 * 154, 4, 0, 4, 4 + 5 * 154 + 154, 4 + 204},
        {"narrower than a cell", 100, -1, mdGrid, 4 + 4 * 154, 4, 0, 4, 4 + 5 * 154 + 154, 4 + 204},
        {"three columns", 700, 3, mdGrid, 4 + 154, 208, 1, 1, 4 + 2 * 154 + 154, 4 + 204 + 204},
        {"single mode", 700, -1, mdSingle, 0, 0, 0, 0, 154, 204},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MakeGrid(c.clientW, 500, 150, 200);
        grid->SetGridWidth(c.gridWidth);
        grid->SetDisplayMode(c.mode);
        Fill(6, 8, 8);
        ASSERT_EQ(grid->ClientWidth(), c.clientW);
        EXPECT_EQ(grid->GetImageRow(4), c.fifthRow);
        EXPECT_EQ(grid->GetImageCol(4), c.fifthCol);
        EXPECT_EQ(grid->ContentWidth(), c.contentW);
        EXPECT_EQ(grid->ContentHeight(), c.contentH);
        if (c.mode == mdGrid) {
            // Where the fifth cell lies shows through the hit test of its corners.
            EXPECT_EQ(grid->ImageAtPos(c.fifthX, c.fifthY), 4);
            EXPECT_EQ(grid->ImageAtPos(c.fifthX + 149, c.fifthY + 199), 4);
        }
    }
}

TEST_F(GridLayout, HitTestFindsCellsAndNotTheGaps)
{
    MakeGrid(700, 500, 150, 200);
    grid->SetGridWidth(-1);
    Fill(6, 8, 8);
    const struct {
        int x, y, expected;
    } points[] = {
        {4, 4, 0},      {153, 4, 0},   {154, 4, -1},  {157, 4, -1},  {158, 4, 1},    {3, 50, -1},
        {4, 208, 4},    {160, 300, 5}, {320, 300, -1},  // past the last image
        {4, 205, -1},  // the gap above the second row
        {-5, 4, -1},   {4, -3, -1},
    };
    for (const auto& p : points) EXPECT_EQ(grid->ImageAtPos(p.x, p.y), p.expected) << p.x << "," << p.y;
    EXPECT_EQ(grid->ImageAtGridPos(1, 1), 5);
    EXPECT_EQ(grid->ImageAtGridPos(1, 2), -1);
    EXPECT_EQ(grid->ImageAtGridPos(-1, 0), -1);
}

TEST_F(GridLayout, ZeroPitchDividesNothing)
{
    MakeGrid(300, 200, 0, 0);
    grid->SetHorizBorder(0);
    grid->SetVertBorder(0);
    grid->SetGridWidth(-1);
    Fill(3, 4, 4);
    EXPECT_EQ(grid->ImageAtPos(0, 0), -1);
    EXPECT_EQ(grid->ImageAtPos(10, 10), -1);
    grid->SetFocus();
    uitest::PressKey(grid, VK_NEXT);  // a page of zero rows
    uitest::PressKey(grid, VK_DOWN);  // zero columns
    uitest::PressKey(grid, VK_RIGHT);
    EXPECT_EQ(grid->CurrentIndex(), 0);
}

TEST_F(GridLayout, VisibilityOfCells)
{
    MakeGrid(400, 300, 100, 100);
    grid->SetGridWidth(3);
    Fill(12, 8, 8);
    // Rows at 4, 108, 212, 316: the third row is cut by the bottom edge, the fourth outside.
    EXPECT_EQ(grid->GetImageVisibility(0), 2);
    EXPECT_EQ(grid->GetImageVisibility(6), 1);
    EXPECT_EQ(grid->GetImageVisibility(9), 0);
    EXPECT_EQ(grid->GetImageVisibility(99), 0);
    grid->SetViewY(200);
    EXPECT_EQ(grid->GetImageVisibility(0), 0);
    EXPECT_EQ(grid->GetImageVisibility(9), 2);
}

class GridScrolling : public GridTest {
protected:
    std::vector<int> changes;
    void SetUp() override
    {
        MakeGrid(300, 300, 100, 100, ssBoth);
        grid->SetGridWidth(2);
        Fill(20, 8, 8);  // 10 rows: content 4 + 10 * 104 = 1044 high
        grid->OnViewChange = [this](TObject*, int change) { changes.push_back(change); };
    }
    int MaxY()
    {
        int mx = 0, my = 0;
        grid->GetMaxViewXY(mx, my);
        return my;
    }
};

TEST_F(GridScrolling, BarsFollowTheContent)
{
    EXPECT_TRUE(ScrollBarVisible(grid->Handle(), SB_VERT));
    EXPECT_FALSE(ScrollBarVisible(grid->Handle(), SB_HORZ));
    EXPECT_EQ(grid->ClientWidth(), 300 - 17);
    EXPECT_EQ(MaxY(), 1044 - 300);
    // One row only: nothing to scroll, the bar goes.
    grid->SetGridWidth(0);
    EXPECT_FALSE(ScrollBarVisible(grid->Handle(), SB_VERT));
    EXPECT_TRUE(ScrollBarVisible(grid->Handle(), SB_HORZ));
}

TEST_F(GridScrolling, FlatBarsScrollAlike)
{
    // Hiding the bars resizes the client area, and the update that follows shows them again.
    grid->SetFlatScrollBars(true);
    EXPECT_TRUE(ScrollBarVisible(grid->Handle(), SB_VERT));
    uitest::ScrollBarClick(grid, SB_VERT, SB_LINEDOWN);
    EXPECT_EQ(grid->ViewY(), 104);
    // A style without the vertical bar takes it away at once.
    grid->SetScrollBars(ssHorizontal);
    EXPECT_FALSE(ScrollBarVisible(grid->Handle(), SB_VERT));
}

TEST_F(GridScrolling, EachScrollCodeMovesTheView)
{
    const int page = grid->ClientHeight();
    struct Step {
        const char* name;
        int code;
        int expected;
    };
    const Step steps[] = {
        {"line down", SB_LINEDOWN, 104},  {"page down", SB_PAGEDOWN, 104 + page}, {"line up", SB_LINEUP, page},
        {"bottom", SB_BOTTOM, 1044 - 300}, {"page up", SB_PAGEUP, 1044 - 300 - page}, {"top", SB_TOP, 0},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        changes.clear();
        uitest::ScrollBarClick(grid, SB_VERT, s.code);
        EXPECT_EQ(grid->ViewY(), s.expected);
        EXPECT_EQ(changes, std::vector<int>{0});
    }
    // Own steps replace the row and the client page.
    grid->VScrollBarParams()->LineStep = 7;
    grid->VScrollBarParams()->PageStep = 50;
    uitest::ScrollBarClick(grid, SB_VERT, SB_LINEDOWN);
    uitest::ScrollBarClick(grid, SB_VERT, SB_PAGEDOWN);
    EXPECT_EQ(grid->ViewY(), 57);
    // Codes without a movement leave the view where it is.
    grid->Perform(WM_VSCROLL, MAKEWPARAM(SB_ENDSCROLL, 0), 0);
    EXPECT_EQ(grid->ViewY(), 57);
}

TEST_F(GridScrolling, ThumbPositionsScaleByTheRatioAndTrackingCanBeOff)
{
    // Range 0 .. 65535 over client + maximum - 1 pixels.
    const double ratio = (300.0 + (1044 - 300) - 1) / 65536;
    uitest::DragScrollThumb(grid, SB_VERT, {10000, 20000});
    EXPECT_EQ(grid->ViewY(), static_cast<int>(20000 * ratio));
    EXPECT_FALSE(changes.empty());

    grid->VScrollBarParams()->Tracking = false;
    changes.clear();
    grid->Perform(WM_VSCROLL, MAKEWPARAM(SB_THUMBTRACK, 30000), 0);
    EXPECT_EQ(grid->ViewY(), static_cast<int>(20000 * ratio));
    EXPECT_TRUE(changes.empty());
    grid->Perform(WM_VSCROLL, MAKEWPARAM(SB_THUMBPOSITION, 30000), 0);
    EXPECT_EQ(grid->ViewY(), static_cast<int>(30000 * ratio));
    EXPECT_EQ(GetScrollPos(grid->Handle(), SB_VERT), static_cast<int>(grid->ViewY() / ratio));
}

TEST_F(GridScrolling, WheelScrollsByOneRow)
{
    uitest::Wheel(grid, 50, 50, -120);
    uitest::Wheel(grid, 50, 50, -120);
    EXPECT_EQ(grid->ViewY(), 208);
    uitest::Wheel(grid, 50, 50, 120);  // a notch away from the user scrolls up
    EXPECT_EQ(grid->ViewY(), 104);
    EXPECT_EQ(changes, (std::vector<int>{0, 0, 0}));
}

TEST_F(GridScrolling, ShrinkingPullsTheViewBackWithoutAUserEvent)
{
    uitest::ScrollBarClick(grid, SB_VERT, SB_BOTTOM);
    ASSERT_EQ(grid->ViewY(), 1044 - 300);
    changes.clear();
    for (int i = 0; i < 10; ++i) grid->DeleteImage(grid->GetImageCount() - 1);
    // 5 rows now: 524 high.
    EXPECT_EQ(grid->ViewY(), 524 - 300);
    EXPECT_TRUE(changes.empty());
    // Programmatic scrolling is no user action either.
    grid->SetViewY(0);
    EXPECT_TRUE(changes.empty());
}

TEST_F(GridLayout, HiddenGridIsFilledWithoutPainting)
{
    MakeGrid(400, 300, 100, 100);
    form->Hide();
    int paints = 0;
    grid->OnDrawProgress = [&](TObject*, int, int) { ++paints; };
    Fill(5, 8, 8);
    uitest::ProcessMessages();
    EXPECT_EQ(paints, 0);
    EXPECT_EQ(grid->GetImageRow(4), 0);  // laid out all the same (one row by default)
    form->Show();
    uitest::ProcessMessages();
    EXPECT_GT(paints, 0);
}

}  // namespace
}  // namespace gridtest

namespace gridtest {
namespace {

TEST_F(GridLayout, PaintingLoadsMissingPicturesAndReportsWhenAllShow)
{
    for (bool removeCorrupted : {false, true}) {
        SCOPED_TRACE(removeCorrupted ? "corrupted removed" : "placeholder kept");
        MakeGrid(400, 300, 60, 60);
        grid->SetThreadPoolSize(0);
        grid->SetRemoveCorrupted(removeCorrupted);
        int allDisplayed = 0;
        grid->OnAllDisplayed = [&](TObject*) { ++allDisplayed; };
        Fill(3, 8, 8);
        // Image 1 has no picture yet and a source that cannot be read.
        grid->InsertImage(1);
        grid->GetImage(1)->fileName = u"/nonexistent/picture.png";
        allDisplayed = 0;
        grid->Invalidate();
        uitest::ProcessMessages();
        EXPECT_EQ(grid->GetImageCount(), removeCorrupted ? 3 : 4);
        if (!removeCorrupted) {
            EXPECT_NE(grid->GetImage(1)->image, nullptr);  // the placeholder
        }
        // Every visible cell had its picture by the end of the pass: reported once.
        EXPECT_EQ(allDisplayed, 1);
        grid->Invalidate();
        uitest::ProcessMessages();
        EXPECT_EQ(allDisplayed, 1);
    }
}

TEST_F(GridLayout, SingleModeShowsTheDisplayedFrameAtTheOrigin)
{
    MakeGrid(300, 300, 100, 100);
    Fill(4, 10, 10);
    grid->SetDisplayMode(mdSingle);
    grid->SetDisplayedFrame(2);
    EXPECT_EQ(grid->ImageAtPos(250, 250), 2);
    const uitest::TShot shot = uitest::GrabClientArea(grid);
    EXPECT_EQ(shot.At(50, 50), EncodedColor(2, 5, 5));
    EXPECT_TRUE(grid->PaletteChanged(false));
}

}  // namespace
}  // namespace gridtest

/*
 * Selection and navigation tests for the grid. GridSelect builds twelve 50 x 50 cells in four
 * columns and records every OnImageSelect and OnImageDeselect index in order, so tests can check
 * both the resulting list and which events fired. Multi switches multi-select on with the given
 * options. List reads the selection through GetSelectedCount and GetSelectedIndex and sorts it, so
 * the order of selection does not matter. Table tests reset with DeselectAll before each case,
 * since the grid is built once per test.
 */
#include "tests/imaging/views/vantrelmview_fixture.h"

#include "platform/winuser.h"

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace gridtest {
namespace {

// Twelve cells of 50 x 50 in four columns.
class GridSelect : public GridTest {
protected:
    std::vector<int> selected, deselected;
    void SetUp() override
    {
        // 4 + 4 * 54 + 10 = 230 pixels wide leaves room for four 54-pixel columns and not a fifth.
        MakeGrid(4 + 4 * 54 + 10, 300, 50, 50);
        grid->SetGridWidth(-1);
        Fill(12, 6, 6);
        grid->OnImageSelect = [this](TObject*, int i) { selected.push_back(i); };
        grid->OnImageDeselect = [this](TObject*, int i) { deselected.push_back(i); };
    }
    void Multi(TQXMultiSelectionOptions options = 0)
    {
        grid->SetEnableMultiSelect(true);
        grid->SetMultiSelectionOptions(options);
    }
    std::vector<int> List()
    {
        std::vector<int> v;
        for (int k = 0; k < grid->GetSelectedCount(); ++k) v.push_back(grid->GetSelectedIndex(k));
        std::sort(v.begin(), v.end());
        return v;
    }
    void Click(int i, TShiftState shift = 0)
    {
        const TPoint p = CellCentre(i);
        uitest::Click(grid, p.X, p.Y, mbLeft, shift);
    }
};

TEST_F(GridSelect, SingleSelectKeepsNoList)
{
    Click(5);
    EXPECT_EQ(grid->CurrentIndex(), 5);
    // Single-select mode marks the image as selected and current but keeps GetSelectedCount at
    // zero.
    EXPECT_EQ(grid->GetSelectedCount(), 0);
    EXPECT_TRUE(grid->IsSelected(5));
    EXPECT_EQ(selected, std::vector<int>{5});
    Click(2);
    EXPECT_EQ(grid->GetSelectedCount(), 0);
    // A click in a gap changes nothing.
    uitest::Click(grid, 2, 2);
    EXPECT_EQ(grid->CurrentIndex(), 2);
}

TEST_F(GridSelect, ClicksWithKeys)
{
    struct Case {
        const char* what;
        TQXMultiSelectionOptions options;
        std::vector<std::pair<int, TShiftState>> clicks;
        std::vector<int> list;
        int current;
    };
    // In four columns, image 3 is at row 0, column 3 and image 9 at row 2, column 1. A linear
    // range takes 3 to 9; a region takes columns 1 to 3 over rows 0 to 2, giving 1, 2, 3, 5, 6, 7,
    // 9, 10, 11. Removing the current image with ctrl leaves nothing current.
    const Case cases[] = {
        {"ctrl adds", 0, {{2, 0}, {3, ssCtrl}, {5, ssCtrl}}, {2, 3, 5}, 5},
        {"plain click on a selected one leaves it alone", 0, {{2, 0}, {3, ssCtrl}, {5, ssCtrl}, {5, 0}}, {5}, 5},
        {"ctrl on a selected one removes it", 0, {{2, 0}, {3, ssCtrl}, {3, ssCtrl}}, {2}, -1},
        // Kept as the only selection, and listed once, not twice.
        {"ctrl keeps the only one", qxmoLeaveOneSelected, {{4, 0}, {4, ssCtrl}}, {4}, 4},
        {"shift range", 0, {{3, 0}, {9, ssShift}}, {3, 4, 5, 6, 7, 8, 9}, 9},
        {"shift region", qxmoRegion, {{3, 0}, {9, ssShift}}, {1, 2, 3, 5, 6, 7, 9, 10, 11}, 9},
        {"shift range backwards", 0, {{6, 0}, {2, ssShift}}, {2, 3, 4, 5, 6}, 2},
        // No range between an image and itself (the walk once ran away from it).
        {"shift on the current one", 0, {{4, 0}, {4, ssShift}}, {4}, 4},
        {"select on release", qxmoSelectOnMouseUp, {{1, 0}, {7, ssCtrl}}, {1, 7}, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        grid->DeselectAll();
        Multi(c.options);
        for (const auto& [index, shift] : c.clicks) Click(index, shift);
        EXPECT_EQ(List(), c.list);
        EXPECT_EQ(grid->CurrentIndex(), c.current);
    }
}

TEST_F(GridSelect, PlainPressOnASelectedImageWaitsForTheRelease)
{
    Multi();
    Click(2);
    Click(3, ssCtrl);
    Click(5, ssCtrl);
    const TPoint p = CellCentre(5);
    uitest::MouseDown(grid, p.X, p.Y);
    // After the press the list still holds 2, 3 and 5; only the release collapses it to 5.
    EXPECT_EQ(List(), (std::vector<int>{2, 3, 5}));
    uitest::MouseUp(grid, p.X, p.Y);
    EXPECT_EQ(List(), std::vector<int>{5});
}

TEST_F(GridSelect, DeletingTheSelectionDeletesEachImageOnce)
{
    // With qxmoLeaveOneSelected, the ctrl click keeps image 4 as the only selection. Deleting must
    // remove it once, so 12 images become 11.
    Multi(qxmoLeaveOneSelected);
    Click(4);
    Click(4, ssCtrl);
    ASSERT_EQ(grid->GetSelectedCount(), 1);
    grid->DeleteSelectedImages();
    EXPECT_EQ(grid->GetImageCount(), 11);
}

TEST_F(GridSelect, DraggingSelectsTheRange)
{
    Multi();
    uitest::Drag(grid, CellCentre(1), CellCentre(6), 5);
    EXPECT_EQ(List(), (std::vector<int>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(grid->CurrentIndex(), 6);
}

TEST_F(GridSelect, DraggingScrollsWhenOnlyScrollingIsAllowed)
{
    Fill(40, 6, 6);  // 13 rows: room to scroll
    grid->SetMouseInteract(mmiScroll);
    const TPoint from = CellCentre(5);
    // Moving the pointer up 60 pixels scrolls the content with it by the same 60.
    uitest::Drag(grid, from, Point(from.X, from.Y - 60), 3);
    EXPECT_EQ(grid->ViewY(), 60);
    // Neither the press nor the release selects.
    EXPECT_EQ(grid->CurrentIndex(), -1);
    uitest::Click(grid, from.X, from.Y);
    EXPECT_EQ(grid->CurrentIndex(), -1);
}

TEST_F(GridSelect, DoubleClickReportsOnceAndSelectsOnce)
{
    int doubles = 0;
    grid->OnDblClick = [&](TObject*) { ++doubles; };
    const TPoint p = CellCentre(7);
    // One double click must give one OnDblClick and one select event, not two of each.
    uitest::DoubleClick(grid, p.X, p.Y);
    EXPECT_EQ(doubles, 1);
    EXPECT_EQ(selected, std::vector<int>{7});
    EXPECT_EQ(grid->CurrentIndex(), 7);
}

TEST_F(GridSelect, ProgrammaticChangesFireNoEvents)
{
    Multi();
    Click(1);
    Click(2, ssCtrl);
    EXPECT_EQ(selected, (std::vector<int>{1, 2}));
    Click(0);  // replaces the list: both leave it
    EXPECT_EQ(deselected, (std::vector<int>{1, 2}));
    selected.clear();
    deselected.clear();
    // From here the selection changes come from code, so neither vector may grow.
    grid->SetSelectedImage(3);
    grid->SetSelectedImage(4);
    grid->DeselectAll();
    EXPECT_TRUE(selected.empty());
    EXPECT_TRUE(deselected.empty());
    EXPECT_EQ(grid->CurrentIndex(), -1);
    grid->SetSelectedImage(99);  // out of range: ignored
    EXPECT_EQ(grid->CurrentIndex(), -1);
}

TEST_F(GridSelect, NavigationKeys)
{
    struct Case {
        const char* what;
        int start;  // -1: nothing current
        WORD key;
        TShiftState shift;
        int current;
    };
    // Four columns; the client shows five rows of 54 pixels: a page is 4 * 5 = 20 images.
    const Case cases[] = {
        {"right from nothing", -1, VK_RIGHT, 0, 0},
        {"down from nothing", -1, VK_DOWN, 0, 3},  // c - 1
        {"left from nothing", -1, VK_LEFT, 0, -1},
        {"left", 5, VK_LEFT, 0, 4},
        {"up", 5, VK_UP, 0, 1},
        {"up from the first row", 2, VK_UP, 0, 2},
        {"down", 5, VK_DOWN, 0, 9},
        {"down from the last row", 9, VK_DOWN, 0, 9},
        {"home", 7, VK_HOME, 0, 0},
        {"end", 2, VK_END, 0, 11},
        {"page down", 2, VK_NEXT, 0, 11},
        {"page up", 9, VK_PRIOR, 0, 0},
    };
    // Focus is set once, and each case resets to its start and presses one key. A page of 20 from
    // 2 or 9 overruns both ends and stops at 11 and 0. Moves off the first or last row leave the
    // current image in place.
    grid->SetFocus();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        grid->DeselectAll();
        if (c.start >= 0) grid->SetSelectedImage(c.start);
        uitest::PressKey(grid, c.key, c.shift);
        EXPECT_EQ(grid->CurrentIndex(), c.current);
    }
    // Shift extends the selection with multi-select.
    Multi();
    grid->DeselectAll();
    grid->SetSelectedImage(1);
    // Two shift+right presses from image 1 extend the selection to 1, 2 and 3.
    uitest::PressKey(grid, VK_RIGHT, ssShift);
    uitest::PressKey(grid, VK_RIGHT, ssShift);
    EXPECT_EQ(List(), (std::vector<int>{1, 2, 3}));
}

TEST_F(GridSelect, KeysScrollTheCurrentCellIntoView)
{
    Fill(40, 6, 6);  // 52 images, 13 rows: 4 + 13 * 54 = 706 high
    grid->SetFocus();
    uitest::PressKey(grid, VK_END);
    EXPECT_EQ(grid->CurrentIndex(), 51);
    EXPECT_EQ(grid->GetImageVisibility(51), 2);
    // The view scrolls just far enough to show the last row at the bottom: 706 minus the client
    // height.
    EXPECT_EQ(grid->ViewY(), 706 - grid->ClientHeight());
    uitest::PressKey(grid, VK_HOME);
    EXPECT_EQ(grid->ViewY(), 0);
    // Specials reach the grid instead of moving the focus.
    EXPECT_EQ(grid->Perform(CM_WANTSPECIALKEY, VK_DOWN, 0), 1);
    EXPECT_EQ(grid->Perform(CM_WANTSPECIALKEY, VK_TAB, 0), 0);
}

TEST_F(GridSelect, PlayingShowsEachImageAndRestores)
{
    grid->SetImageDelay(0, 10);
    grid->SetSelectedImage(2);
    std::vector<int> frames;
    grid->OnPlayFrame = [&](TObject*, int f) { frames.push_back(f); };
    grid->SetPlaying(true);
    EXPECT_EQ(grid->DisplayMode(), mdSingle);
    EXPECT_EQ(grid->CurrentIndex(), -1);
    grid->SetDisplayMode(mdGrid);  // waits for the end
    EXPECT_EQ(grid->DisplayMode(), mdSingle);
    // Messages are pumped for up to five seconds until 14 frames arrive. That is more than the 12
    // images, so the wrap from 11 back to 0 is seen.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (frames.size() < 14 && std::chrono::steady_clock::now() < until) {
        uitest::ProcessMessages();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_GE(frames.size(), 14u);
    for (size_t i = 0; i < 14; ++i) EXPECT_EQ(frames[i], int(i % 12));  // loops
    grid->SetSelectedImage(5);  // ignored while playing
    grid->SetPlaying(false);
    EXPECT_EQ(grid->DisplayMode(), mdGrid);
    // Stopping applies the grid mode requested during play and restores the image that was current
    // before, not 5.
    EXPECT_EQ(grid->CurrentIndex(), 2);
}

}  // namespace
}  // namespace gridtest

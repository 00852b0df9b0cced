#include "imaging/views/qxselection.h"
#include "view_test_support.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace imaging;
using plat::TPoint;
namespace ui = plat::uitest;

std::vector<TPoint> PointsOf(TVantrelView& v)
{
    const TPoint* p = v.GetSelectionPolygon();
    return p ? std::vector<TPoint>(p, p + v.GetSelectionPointCount()) : std::vector<TPoint>{};
}

TEST(SelectionRecord, PointsSeparatorsAndBox)
{
    TQXSelectionRecord r;
    r.AppendPoint(30, 5);
    r.AppendPoint(10, 20);  // two points: the ordered rectangle of both
    EXPECT_EQ(r.BoxLeft, 10);
    EXPECT_EQ(r.BoxTop, 5);
    EXPECT_EQ(r.BoxRight, 30);
    EXPECT_EQ(r.BoxBottom, 20);
    r.AppendSeparator();
    r.AppendSeparator();  // never two in a row
    EXPECT_EQ(r.Count, 3);
    r.AppendPoint(40, 50);  // the box grows, separators leave it alone
    EXPECT_EQ(r.BoxRight, 40);
    EXPECT_EQ(r.BoxBottom, 50);
    r.DropLastPoint();  // the trailing separator goes with the point
    EXPECT_EQ(r.Count, 2);
    r.AppendSeparator();
    r.AppendPoint(1, 1);
    r.AppendPoint(2, 2);
    EXPECT_FALSE(r.RemoveLastSubPolygon());
    EXPECT_EQ(r.Count, 2);
    EXPECT_TRUE(r.RemoveLastSubPolygon());  // no separator left: cleared
    EXPECT_EQ(r.Count, 0);
    EXPECT_EQ(r.Capacity, 0);
    for (int i = 0; i < 1000; ++i) r.AppendPoint(i, i);
    EXPECT_EQ(r.Count, 1000);
    EXPECT_GE(r.Capacity, 1000);
    EXPECT_EQ(r.Points[999].X, 999);
}

TEST(SelectionRecord, OffsetStaysInsideOrCutsAtTheEdges)
{
    struct Case {
        bool cut;
        int dx, dy;
        int left, top;
    } cases[] = {
        {false, 100, 0, 70, 10},   // reduced so the box ends at the right edge
        {false, -100, -100, 0, 0},
        {true, 50, 0, 60, 10},     // cut: may reach past the edge
        {true, 500, 0, 100, 10},   // but never leaves the image completely
        {false, INT32_MAX, INT32_MIN, 70, 0},  // offsets from far outside do not wrap around
        {true, INT32_MIN, 0, 0, 10},
    };
    for (const Case& c : cases) {
        TQXSelectionRecord r;
        r.AppendPoint(10, 10);
        r.AppendPoint(40, 10);
        r.AppendPoint(40, 30);
        r.AppendSeparator();
        r.AppendPoint(10, 30);
        r.Offset(c.dx, c.dy, c.cut, 100, 100);
        EXPECT_EQ(r.BoxLeft, c.left) << c.dx << " cut " << c.cut;
        EXPECT_EQ(r.BoxTop, c.top) << c.dx << " cut " << c.cut;
        EXPECT_TRUE(IsSelectionSeparator(r.Points[3]));  // separators never move
        for (int i = 0; i < r.Count; ++i) {
            if (i == 3) continue;
            EXPECT_GE(r.Points[i].X, 0);
            EXPECT_LE(r.Points[i].X, 100);
        }
    }
}

TEST(SelectionRecord, RectangleShape)
{
    const TPoint rect[] = {{0, 0}, {5, 0}, {5, 5}, {0, 5}};
    const TPoint flat[] = {{0, 0}, {5, 0}, {5, 0}, {0, 5}};  // a side of length 0
    const TPoint slanted[] = {{0, 0}, {5, 1}, {5, 5}, {0, 5}};
    const TPoint vertFirst[] = {{0, 0}, {0, 5}, {5, 5}, {5, 0}};
    EXPECT_TRUE(IsRectanglePolygon(rect, 4));
    EXPECT_TRUE(IsRectanglePolygon(vertFirst, 4));
    EXPECT_FALSE(IsRectanglePolygon(flat, 4));
    EXPECT_FALSE(IsRectanglePolygon(slanted, 4));
    EXPECT_FALSE(IsRectanglePolygon(rect, 3));
}

TEST(SelectionGeometry, SmallEllipseStillHasFiftyPoints)
{
    const auto pts = EllipseSelectionPoints(50, 50, 3, 3, 100, 100);
    EXPECT_EQ(pts.size(), 50u);
    for (const TPoint& p : pts) {
        EXPECT_LE(std::abs(p.X - 50), 3);
        EXPECT_LE(std::abs(p.Y - 50), 3);
    }
    // A huge radius (a tiny zoom) is bounded instead of asking for billions of points.
    EXPECT_EQ(EllipseSelectionPoints(0, 0, 100000000, 100000000, 100, 100).size(), size_t{1} << 20);
    // Near an edge every point is limited to the image.
    for (const TPoint& p : EllipseSelectionPoints(2, 2, 40, 40, 100, 100)) {
        EXPECT_GE(p.X, 0);
        EXPECT_GE(p.Y, 0);
    }
}

TEST(SelectionGeometry, GripDraggedAcrossTheOppositeSideSwaps)
{
    const TQXSelBox start{10, 10, 50, 40};
    TQXSelBox box = start;
    // The right side (grip 6) dragged left past the left side becomes the left side (grip 5)...
    int grip = ResizeBoxByGrip(6, 4, 20, false, -1, start, box, 100, 100);
    EXPECT_EQ(grip, 5);
    EXPECT_EQ(box.Left, 5);
    EXPECT_EQ(box.Right, 10);
    // ... and keeps following the mouse.
    grip = ResizeBoxByGrip(grip, 2, 20, false, -1, start, box, 100, 100);
    EXPECT_EQ(grip, 5);
    EXPECT_EQ(box.Left, 2);
    EXPECT_EQ(box.Right, 10);
    // The bottom-right corner dragged above and left of the box swaps both ways.
    box = start;
    EXPECT_EQ(ResizeBoxByGrip(3, 0, 0, false, -1, start, box, 100, 100), 1);
    // Dragged out of the image the box is limited to it.
    box = start;
    ResizeBoxByGrip(3, 500, 500, false, -1, start, box, 100, 100);
    EXPECT_EQ(box.Right, 100);
    EXPECT_EQ(box.Bottom, 100);
    // Keeping the aspect: a 40 x 30 box dragged by its bottom-right corner keeps 4:3.
    box = start;
    ResizeBoxByGrip(3, 89, 0, true, -1, start, box, 100, 100);
    EXPECT_EQ(box.Right - box.Left, 80);
    EXPECT_NEAR(box.Bottom - box.Top, 60, 1);
}

struct SelectionView : ::testing::Test {
    viewtest::ViewFixture F;
    viewtest::TSelView& V = *F.View;
};

TEST_F(SelectionView, SelectInBitmapPixelsIsLimitedToTheImage)
{
    V.SetSelectionBase(qxsbBitmap);
    V.Select(10, 10, 10, 50, 0);  // degenerate: nothing
    EXPECT_FALSE(V.Selected());
    EXPECT_EQ(V.GetSelectionPointCount(), 0);

    V.Select(-20, 5, 30, 40, 0);
    EXPECT_EQ(PointsOf(V), (std::vector<TPoint>{{0, 5}, {30, 5}, {30, 40}, {0, 40}}));
    EXPECT_TRUE(V.Selected());
    // The mask holds exactly the rectangle; the box is inclusive.
    EXPECT_EQ(V.GetSelectionLeft(), 0);
    EXPECT_EQ(V.GetSelectionTop(), 5);
    EXPECT_EQ(V.GetSelectionRight(), 29);
    EXPECT_EQ(V.GetSelectionBottom(), 39);
    EXPECT_TRUE(V.SelectionMask()->IsPointInside(29, 39));
    EXPECT_FALSE(V.SelectionMask()->IsPointInside(30, 39));

    // Kept inside (a fixed-size rectangle) it is shifted, not cut.
    V.SelectRect(-20, 5, 30, 40, 0, false, true);
    EXPECT_EQ(PointsOf(V), (std::vector<TPoint>{{0, 5}, {50, 5}, {50, 40}, {0, 40}}));

    // The whole image is (0, 0)-(100, 100).
    V.Select(-5, -5, 500, 500, 0);
    EXPECT_EQ(PointsOf(V), (std::vector<TPoint>{{0, 0}, {100, 0}, {100, 100}, {0, 100}}));
}

TEST_F(SelectionView, AddingKeepsSubPolygonsAndDeselectClearsAll)
{
    V.SetSelectionBase(qxsbBitmap);
    V.Select(10, 10, 20, 20, 0);
    V.Select(50, 50, 60, 70, 1);
    EXPECT_EQ(V.GetSelectionPointCount(), 9);
    EXPECT_TRUE(IsSelectionSeparator(V.GetSelectionPolygon()[4]));
    EXPECT_TRUE(V.SelectionMask()->IsPointInside(15, 15));
    EXPECT_TRUE(V.SelectionMask()->IsPointInside(55, 65));

    V.Deselect();
    EXPECT_FALSE(V.Selected());
    EXPECT_EQ(V.GetSelectionPointCount(), 0);
    EXPECT_TRUE(V.SelectionMask()->IsEmpty());
}

TEST_F(SelectionView, MoveSelectionStaysInsideUnlessBordersAreCut)
{
    V.SetSelectionBase(qxsbBitmap);
    V.Select(10, 10, 30, 30, 0);
    V.MoveSelection(200, 5);  // reduced to reach the right edge
    EXPECT_EQ(PointsOf(V)[0], (TPoint{80, 15}));
    EXPECT_EQ(V.GetSelectionRight(), 99);
    EXPECT_TRUE(V.SelectionMask()->IsPointInside(80, 15));
    EXPECT_FALSE(V.SelectionMask()->IsPointInside(79, 15));

    V.SetSelectionOptions(V.SelectionOptions() | qxsoCutBorders);
    V.MoveSelection(10, 0);  // cut at the edge
    EXPECT_EQ(PointsOf(V)[0].X, 90);
    EXPECT_EQ(V.GetSelectionLeft(), 90);
    EXPECT_EQ(V.GetSelectionRight(), 99);
}

TEST_F(SelectionView, PolygonPointsAreLimitedAndAnEmptyFillMeansNoSelection)
{
    V.SetSelectionBase(qxsbBitmap);
    V.AddSelectionPoint(10, 10);
    V.AddSelectionPoint(10, 10);
    V.EndPolygonSelection(false, false);
    EXPECT_FALSE(V.Selected());  // nothing inside a degenerate polygon
    EXPECT_EQ(V.GetSelectionPointCount(), 0);

    V.SetSelectionBase(qxsbClientArea);
    V.AddSelectionPoint(-30, 10);
    V.AddSelectionPoint(95, 10);
    V.AddSelectionPoint(95, -60);
    V.AddSelectionPoint(95, 60);
    EXPECT_EQ(PointsOf(V), (std::vector<TPoint>{{0, 10}, {95, 10}, {95, 0}, {95, 60}}));
    int changes = 0;
    V.OnSelectionChange = [&](plat::TObject*) { ++changes; };
    V.EndPolygonSelection(false, false);
    EXPECT_EQ(changes, 1);
    EXPECT_TRUE(V.Selected());
    EXPECT_TRUE(V.SelectionMask()->IsPointInside(90, 30));
    EXPECT_FALSE(V.SelectionMask()->IsPointInside(5, 50));
}

// While a rectangle is dragged its outline is drawn on the window, pixel by pixel along the
// line walker: phases 0-3 in the first colour, 4-7 in the second.
TEST_F(SelectionView, OutlineDashesOnTheWindow)
{
    V.SetSelectionOptions(V.SelectionOptions() & ~qxsoAnimated);
    V.SetSelectionColor1(plat::clRed);
    V.SetSelectionColor2(plat::clBlue);
    V.SetMouseInteract(miSelect);
    ui::MouseDown(&V, 10, 20);
    ui::MouseMove(&V, 50, 40, plat::ssLeft);
    const ui::TShot shot = ui::GrabClientArea(&V);
    for (int k = 0; k < 39; ++k) {
        const uint32_t want = (k % 8) < 4 ? 0xFF0000u : 0x0000FFu;
        ASSERT_EQ(shot.At(10 + k, 20), want) << "top side, pixel " << k;
    }
    // The right side continues the pattern where the top side stopped.
    for (int k = 0; k < 19; ++k) {
        const uint32_t want = ((39 + k) % 8) < 4 ? 0xFF0000u : 0x0000FFu;
        ASSERT_EQ(shot.At(49, 20 + k), want) << "right side, pixel " << k;
    }
    ui::MouseUp(&V, 50, 40);
}

// While a rectangle is dragged a division grid is drawn over it, and each drawn side is
// reported (1 top, 2 right, 3 bottom, 0 left).
TEST_F(SelectionView, DivisionGridAndSideEventsDuringADrag)
{
    V.SetSelectionOptions(V.SelectionOptions() & ~qxsoAnimated);
    V.SetDivisionCount(3);
    std::vector<int> sides;
    V.OnDrawPolygon = [&](plat::TObject*, int, int side, plat::TCanvas*, int, int) { sides.push_back(side); };
    V.SetMouseInteract(miSelect);
    ui::MouseDown(&V, 10, 10);
    sides.clear();
    ui::MouseMove(&V, 71, 61, plat::ssLeft);
    const ui::TShot shot = ui::GrabClientArea(&V);
    ui::MouseUp(&V, 71, 61);
    ASSERT_GE(sides.size(), 4u);
    EXPECT_EQ(std::vector<int>(sides.end() - 4, sides.end()), (std::vector<int>{1, 2, 3, 0}));
    // Lines at a third and two thirds of (10..70, 10..60), in grey.
    EXPECT_EQ(shot.At(30, 35), 0xA0A0A0u);
    EXPECT_EQ(shot.At(50, 35), 0xA0A0A0u);
    EXPECT_EQ(shot.At(40, 26), 0xA0A0A0u);
    EXPECT_EQ(shot.At(40, 43), 0xA0A0A0u);
    EXPECT_NE(shot.At(40, 35), 0xA0A0A0u);
}

// The rubber line of a polygon being built is drawn inverting and taken away by drawing it
// again.
TEST_F(SelectionView, RubberLineIsErasedByDrawingItAgain)
{
    V.SetMouseInteract(miSelectPolygon);
    ui::Click(&V, 10, 10);
    const uint32_t before = ui::GrabClientArea(&V).At(35, 35);
    ui::MouseMove(&V, 60, 60);
    const ui::TShot diagonal = ui::GrabClientArea(&V);
    EXPECT_EQ(diagonal.At(35, 35), ~before & 0xFFFFFFu);
    ui::MouseMove(&V, 60, 10);
    const ui::TShot across = ui::GrabClientArea(&V);
    EXPECT_EQ(across.At(35, 35), before);
    EXPECT_EQ(across.At(35, 10), ~before & 0xFFFFFFu);
}

TEST_F(SelectionView, TimerTicksMoveTheAnimatedOutline)
{
    V.SetSelectionColor1(plat::clRed);
    V.SetSelectionColor2(plat::clBlue);
    V.SetSelectionBase(qxsbBitmap);
    V.Select(10, 20, 60, 40, 0);
    ASSERT_NE(V.SelectionTimer(), nullptr);
    EXPECT_TRUE(V.SelectionTimer()->Enabled());
    auto edge = [&] {
        V.SelectionTimer()->SetEnabled(false);
        const ui::TShot s = ui::GrabClientArea(&V);
        std::vector<uint32_t> row;
        for (int x = 12; x < 58; ++x) row.push_back(s.At(x, 20));
        return row;
    };
    V.SelectionTimerTick(V.SelectionTimer());
    EXPECT_EQ(V.CurrentSelectionRecord()->Phase, 1);
    const auto first = edge();
    V.SelectionTimerTick(V.SelectionTimer());
    const auto second = edge();
    EXPECT_NE(first, second);
    for (const auto* row : {&first, &second}) {
        EXPECT_NE(std::count(row->begin(), row->end(), 0xFF0000u), 0);
        EXPECT_NE(std::count(row->begin(), row->end(), 0x0000FFu), 0);
    }
    // Ticks wrap the phase after 9.
    for (int i = 0; i < 9; ++i) V.SelectionTimerTick(V.SelectionTimer());
    EXPECT_EQ(V.CurrentSelectionRecord()->Phase, 1);
}

// The animated outline of a large selection at a high zoom is drawn through a zoomed copy of
// the mask: only the visible part may be zoomed, never the whole image.
TEST_F(SelectionView, OutlineOfAZoomedMaskCoversOnlyTheVisibleArea)
{
    V.GetCurrentQXBitmap()->Allocate(1000, 1000, qx24RGB);
    V.Update();
    V.SetZoom(400);
    V.SetSelectionBase(qxsbBitmap);
    V.Select(0, 0, 1000, 1000, 0);
    ASSERT_FALSE(V.SelectionMask()->IsEmpty());
    for (int i = 0; i < 4; ++i) V.SelectionTimerTick(V.SelectionTimer());  // past the outline delay
    EXPECT_GT(V.SelectionMask()->CacheWidth(), 0);
    // At most one partly shown bitmap pixel (4 client pixels) past the client area.
    EXPECT_LE(V.SelectionMask()->CacheWidth(), V.ClientWidth() + 4);
    EXPECT_LE(V.SelectionMask()->CacheHeight(), V.ClientHeight() + 4);
}

}  // namespace

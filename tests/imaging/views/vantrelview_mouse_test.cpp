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

std::vector<TPoint> Rect(int l, int t, int r, int b) { return {{l, t}, {r, t}, {r, b}, {l, b}}; }

TEST(MouseInteractSet, NewToolsDropWhatTheyCannotWorkWith)
{
    struct Case {
        TQXMouseInteract current, value, want;
    } cases[] = {
        {0, miZoom | miScroll, miZoom | miScroll},
        {miZoom | miScroll, miZoom | miScroll | miSelect, miZoom | miSelect},
        {miZoom | miSelect, miZoom | miSelect | miSelectPolygon, miSelectPolygon},
        {miMoveLayers | miResizeLayers, miMoveLayers | miResizeLayers | miRotateLayers, miMoveLayers | miRotateLayers},
        {0, miMoveLayers | miResizeLayers | miRotateLayers, miMoveLayers | miRotateLayers},
        {miSelect, miSelect | miSelectMagicWand, miSelectMagicWand},
        {miSelectPolygon, miSelectPolygon | miZoom, miZoom},  // zoom drops the polygon tool
        {miSelect, miSelect | miSelectLasso | miMovingScroll, miSelectLasso | miMovingScroll},
        {miSelect, miSelect | miZoom | miMoveLayers, miZoom | miSelect},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ReduceMouseInteract(c.current, c.value), c.want) << std::hex << c.current << " + " << c.value;

    viewtest::ViewFixture f;
    f.View->SetMouseInteract(miZoom | miScroll);
    f.View->SetMouseInteract(f.View->MouseInteract() | miSelect);
    EXPECT_EQ(f.View->MouseInteract(), miZoom | miSelect);
    f.View->SetMouseInteract(f.View->MouseInteract() | miSelectPolygon);
    EXPECT_EQ(f.View->MouseInteract(), miSelectPolygon);
}

struct MouseView : ::testing::Test {
    viewtest::ViewFixture F;
    viewtest::TSelView& V = *F.View;
    int before = 0, changing = 0, changed = 0;
    void SetUp() override
    {
        V.OnBeforeSelectionChange = [this](plat::TObject*) { ++before; };
        V.OnSelectionChanging = [this](plat::TObject*) { ++changing; };
        V.OnSelectionChange = [this](plat::TObject*) { ++changed; };
    }
};

TEST_F(MouseView, RectangleDragSelectsAndAClickDeselects)
{
    V.SetMouseInteract(miSelect);
    ui::Drag(&V, {10, 10}, {50, 40});
    EXPECT_EQ(PointsOf(V), Rect(10, 10, 50, 40));
    EXPECT_TRUE(V.Selected());
    EXPECT_EQ(before, 1);
    EXPECT_GE(changing, 2);
    EXPECT_EQ(changed, 1);
    EXPECT_TRUE(V.SelectionMask()->IsPointInside(49, 39));
    EXPECT_FALSE(V.SelectionMask()->IsPointInside(50, 39));

    // A click without movement outside the selection removes it.
    ui::Click(&V, 80, 80);
    EXPECT_FALSE(V.Selected());
    EXPECT_EQ(V.GetSelectionPointCount(), 0);
    EXPECT_EQ(changed, 2);
}

TEST_F(MouseView, ShiftAddsASecondRectangle)
{
    V.SetMouseInteract(miSelect);
    ui::Drag(&V, {10, 10}, {30, 30});
    ui::Drag(&V, {50, 50}, {70, 80}, 4, plat::mbLeft, plat::ssShift);
    ASSERT_EQ(V.GetSelectionPointCount(), 9);
    EXPECT_TRUE(IsSelectionSeparator(V.GetSelectionPolygon()[4]));
    EXPECT_TRUE(V.SelectionMask()->IsPointInside(15, 15));
    EXPECT_TRUE(V.SelectionMask()->IsPointInside(60, 60));
    // Without Shift the next drag replaces both.
    ui::Drag(&V, {5, 60}, {25, 90});
    EXPECT_EQ(PointsOf(V), Rect(5, 60, 25, 90));
    EXPECT_FALSE(V.SelectionMask()->IsPointInside(15, 15));
}

TEST_F(MouseView, LockedAspectRatio)
{
    V.SetMouseInteract(miSelect);
    V.SetSelectionAspectRatio(0.5);
    ui::Drag(&V, {10, 10}, {50, 90});
    EXPECT_EQ(PointsOf(V), Rect(10, 10, 50, 30));
}

TEST_F(MouseView, GripDraggedPastTheLeftSideKeepsFollowing)
{
    V.SetMouseInteract(miSelect);
    ui::Drag(&V, {10, 10}, {50, 40});
    // The right side runs at client x 49; its grip is grip 6 between the corners.
    ui::MouseDown(&V, 49, 25);
    ui::MouseMove(&V, 4, 25, plat::ssLeft);
    EXPECT_EQ(PointsOf(V), Rect(5, 10, 10, 40));
    ui::MouseMove(&V, 2, 25, plat::ssLeft);  // now the left side (grip 5) moves
    EXPECT_EQ(PointsOf(V), Rect(2, 10, 10, 40));
    ui::MouseUp(&V, 2, 25);
    EXPECT_TRUE(V.SelectionMask()->IsPointInside(2, 20));
    EXPECT_FALSE(V.SelectionMask()->IsPointInside(10, 20));
    EXPECT_EQ(changed, 2);
}

TEST_F(MouseView, DraggingInsideMovesTheSelection)
{
    V.SetMouseInteract(miSelect);
    ui::Drag(&V, {10, 10}, {30, 30});
    ui::Drag(&V, {20, 20}, {40, 25});
    EXPECT_EQ(PointsOf(V), Rect(30, 15, 50, 35));
    EXPECT_TRUE(V.SelectionMask()->IsPointInside(49, 34));
    EXPECT_FALSE(V.SelectionMask()->IsPointInside(29, 20));
}

TEST_F(MouseView, LassoFollowsTheDragAndCloses)
{
    V.SetMouseInteract(miSelectLasso);
    ui::MouseDown(&V, 10, 10);
    for (TPoint p : {TPoint{60, 10}, TPoint{60, 60}, TPoint{10, 60}}) ui::MouseMove(&V, p.X, p.Y, plat::ssLeft);
    ui::MouseUp(&V, 10, 60);
    EXPECT_EQ(PointsOf(V), (std::vector<TPoint>{{10, 10}, {60, 10}, {60, 60}, {10, 60}}));
    EXPECT_TRUE(V.Selected());
    EXPECT_EQ(changed, 1);
    // The closing side from the last point to the first bounds the fill.
    EXPECT_TRUE(V.SelectionMask()->IsPointInside(11, 30));
    EXPECT_FALSE(V.SelectionMask()->IsPointInside(9, 30));
}

TEST_F(MouseView, DoubleClickEndsAPolygonWithoutADuplicatePoint)
{
    V.SetMouseInteract(miSelectPolygon);
    ui::Click(&V, 10, 10);
    ui::Click(&V, 60, 10);
    EXPECT_EQ(changed, 0);
    ui::DoubleClick(&V, 60, 60);
    EXPECT_EQ(PointsOf(V), (std::vector<TPoint>{{10, 10}, {60, 10}, {60, 60}}));
    EXPECT_EQ(changed, 1);
    EXPECT_TRUE(V.Selected());
    EXPECT_TRUE(V.SelectionMask()->IsPointInside(55, 20));
    EXPECT_FALSE(V.SelectionMask()->IsPointInside(15, 50));
}

TEST_F(MouseView, EllipseDragOfRadiusThree)
{
    V.SetMouseInteract(miSelectCircle);
    ui::Drag(&V, {50, 50}, {53, 53});
    EXPECT_EQ(V.GetSelectionPointCount(), 50);
    EXPECT_TRUE(V.SelectionMask()->IsPointInside(50, 50));
    EXPECT_EQ(changed, 1);
}

TEST_F(MouseView, RightPressUnderAHeldLeftIsIgnored)
{
    V.SetMouseInteract(miZoom | miSelect);
    ui::MouseDown(&V, 10, 10);
    ui::MouseMove(&V, 30, 30, plat::ssLeft);
    ui::MouseDown(&V, 30, 30, plat::mbRight, plat::ssLeft);
    ui::MouseUp(&V, 30, 30, plat::mbRight, plat::ssLeft);
    ui::MouseMove(&V, 50, 40, plat::ssLeft);
    ui::MouseUp(&V, 50, 40);
    EXPECT_EQ(PointsOf(V), Rect(10, 10, 50, 40));
    EXPECT_EQ(changed, 1);
}

}  // namespace

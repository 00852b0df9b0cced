#include "imaging/views/qxlayer.h"
#include "imaging/views/qxselection.h"
#include "imaging/views/view_math.h"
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

// White with two red squares: (30..59, 30..59) and (70..79, 70..79).
TEST_F(MouseView, MagicWandModes)
{
    TQXBitmap& img = *V.GetCurrentQXBitmap();
    for (int y = 0; y < 100; ++y) {
        uint8_t* row = img.GetScanline(y);
        for (int x = 0; x < 100; ++x) {
            const bool red = (x >= 30 && x < 60 && y >= 30 && y < 60) || (x >= 70 && x < 80 && y >= 70 && y < 80);
            row[3 * x] = red ? 0 : 255;
            row[3 * x + 1] = red ? 0 : 255;
            row[3 * x + 2] = 255;
        }
    }
    V.SetMouseInteract(miSelectMagicWand);
    struct Case {
        uint8_t mode;
        bool far;  // the second square is selected too
    } cases[] = {{0, false}, {1, false}, {2, true}};
    for (const Case& c : cases) {
        V.Deselect();
        V.SetMagicWand(15, c.mode, false);
        changed = 0;
        ui::Click(&V, 40, 40);
        TQXMask& m = *V.SelectionMask();
        EXPECT_TRUE(V.Selected()) << int(c.mode);
        EXPECT_TRUE(m.IsPointInside(30, 30)) << int(c.mode);
        EXPECT_TRUE(m.IsPointInside(59, 59)) << int(c.mode);
        EXPECT_FALSE(m.IsPointInside(29, 45)) << int(c.mode);
        EXPECT_FALSE(m.IsPointInside(60, 45)) << int(c.mode);
        EXPECT_EQ(m.IsPointInside(75, 75), c.far) << int(c.mode);
        EXPECT_EQ(changed, 1);
    }
    // Shift adds: the far square joins the outline selection.
    V.Deselect();
    V.SetMagicWand(15, 0, false);
    ui::Click(&V, 40, 40);
    ui::Click(&V, 75, 75, plat::mbLeft, plat::ssShift);
    EXPECT_TRUE(V.SelectionMask()->IsPointInside(45, 45));
    EXPECT_TRUE(V.SelectionMask()->IsPointInside(75, 75));
}

// The last column and row can be selected: a drag past the image ends one past its last
// pixel, at every zoom.
TEST_F(MouseView, DragPastTheImageSelectsUpToItsEdge)
{
    V.SetMouseInteract(miSelect);
    for (double zoom : {100.0, 50.0, 130.0}) {
        V.Deselect();
        V.SetZoom(zoom);
        ui::Drag(&V, {10, 10}, {190, 140});
        ASSERT_EQ(V.GetSelectionPointCount(), 4) << zoom;
        EXPECT_EQ(PointsOf(V)[2], (TPoint{100, 100})) << zoom;
        EXPECT_TRUE(V.SelectionMask()->IsPointInside(99, 99)) << zoom;
    }
    V.SetZoom(100);
    V.Deselect();
    ui::Drag(&V, {99, 99}, {10, 10});  // from the last pixel: it stays in
    EXPECT_EQ(PointsOf(V), Rect(10, 10, 99, 99));
}

TEST_F(MouseView, OtherWaysToEndAPolygon)
{
    // A right click with the option set ends it keeping every point.
    V.SetMouseInteract(miSelectPolygon);
    V.SetSelectionOptions(V.SelectionOptions() | qxsoRightButtonTerminatePolySelect);
    for (TPoint p : {TPoint{10, 10}, TPoint{60, 10}, TPoint{60, 60}}) ui::Click(&V, p.X, p.Y);
    ui::Click(&V, 30, 80, plat::mbRight);
    EXPECT_EQ(PointsOf(V), (std::vector<TPoint>{{10, 10}, {60, 10}, {60, 60}}));
    EXPECT_EQ(changed, 1);
    EXPECT_TRUE(V.SelectionMask()->IsPointInside(55, 20));

    // Another tool ends it too, without its last point.
    V.Deselect();
    for (TPoint p : {TPoint{10, 10}, TPoint{60, 10}, TPoint{60, 60}, TPoint{10, 60}}) ui::Click(&V, p.X, p.Y);
    V.SetMouseInteract(miSelect);
    EXPECT_EQ(PointsOf(V), (std::vector<TPoint>{{10, 10}, {60, 10}, {60, 60}}));
    EXPECT_TRUE(V.Selected());
    EXPECT_FALSE(V.SelectionMask()->IsPointInside(15, 50));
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

namespace {

// A 1000 x 1000 image in the 200 x 150 view: it scrolls at every zoom from 25 % up.
struct MouseViewLarge : MouseView {
    void SetUp() override
    {
        MouseView::SetUp();
        V.GetCurrentQXBitmap()->Allocate(1000, 1000, qx24RGB);
        V.Update();
    }
    TPoint BitmapAt(int x, int y) { return {V.ClientToBitmapX(x), V.ClientToBitmapY(y)}; }
};

TEST_F(MouseViewLarge, ZoomClicksKeepTheClickedPixel)
{
    V.SetMouseInteract(miZoom);
    V.SetZoom(50);
    V.SetViewXY(100, 100);
    const TPoint before = BitmapAt(20, 30);
    std::vector<double> asked;
    V.OnZoomIn = [&](plat::TObject*, double& z) { asked.push_back(z); };
    ui::Click(&V, 20, 30);
    EXPECT_EQ(V.Zoom(), 75);
    EXPECT_EQ(asked, std::vector<double>{75});
    EXPECT_EQ(BitmapAt(20, 30), before);

    // A right click zooms out one step; a handler may change the step.
    V.SetZoom(100);
    ui::Click(&V, 20, 30, plat::mbRight);
    EXPECT_EQ(V.Zoom(), 75);
    V.OnZoomOut = [](plat::TObject*, double& z) { z = 10; };
    ui::Click(&V, 20, 30, plat::mbRight);
    EXPECT_EQ(V.Zoom(), 10);
    // A press that moved before its release is no click.
    V.SetZoom(100);
    ui::Drag(&V, {20, 30}, {40, 30});
    EXPECT_EQ(V.Zoom(), 100);
}

TEST_F(MouseViewLarge, RectangleDragMapsThroughZoomAndOrigin)
{
    V.SetMouseInteract(miSelect);
    V.SetZoom(200);
    V.SetViewXY(50, 20);
    ui::Drag(&V, {10, 10}, {50, 40});
    EXPECT_EQ(PointsOf(V), Rect(30, 15, 50, 30));
    EXPECT_TRUE(V.SelectionMask()->IsPointInside(49, 29));
    // A wheel zoom moves the grips with the image: the top-left corner's grip follows it.
    const int gx = V.BitmapToClientX(30), gy = V.BitmapToClientY(15);
    EXPECT_EQ(V.GetGripAt(gx, gy), 1);
    ui::Wheel(&V, 60, 60, -120, plat::ssCtrl);
    ui::Wheel(&V, 60, 60, -120);
    const int hx = V.BitmapToClientX(30), hy = V.BitmapToClientY(15);
    ASSERT_TRUE(hx != gx || hy != gy);
    EXPECT_EQ(V.GetGripAt(hx, hy), 1);
}

// A navigator shows the main view's visible area as a fixed-size selection; dragging that
// selection scrolls the main view.
TEST_F(MouseViewLarge, DraggingTheNavigatorFrameScrollsTheView)
{
    auto* nav = new viewtest::TSelView(F.Form.get());
    nav->SetParent(F.Form.get());
    nav->SetBorderStyle(plat::bsNone);
    nav->SetBounds(0, 160, 100, 100);
    ui::ProcessMessages();
    V.SetNavigator(nav, 0);
    V.RefreshNavigator();
    ASSERT_TRUE(nav->Selected());
    ASSERT_EQ(V.ViewX(), 0);
    // The frame's top-left corner in the navigator's client pixels.
    const int fx = nav->BitmapToClientX(nav->GetSelectionLeft());
    const int fy = nav->BitmapToClientY(nav->GetSelectionTop());
    ui::Drag(nav, {fx + 5, fy + 5}, {fx + 25, fy + 15});
    EXPECT_GT(V.ViewX(), 0);
    EXPECT_GT(V.ViewY(), 0);
    // The view's origin follows the frame's new left and top edges.
    EXPECT_EQ(V.ViewX(), ViewRound(nav->GetSelectionLeft() * V.Zoom() / 100.0));
    EXPECT_EQ(V.ViewY(), ViewRound(nav->GetSelectionTop() * V.Zoom() / 100.0));
    V.SetNavigator(nullptr, 0);
}

TEST_F(MouseViewLarge, DragScrollMovesTheOriginWithTheMouse)
{
    V.SetMouseInteract(miScroll);
    ui::MouseDown(&V, 100, 100);
    EXPECT_EQ(V.ShownCursor(), 1782);
    ui::MouseMove(&V, 80, 90, plat::ssLeft);
    EXPECT_EQ(V.ViewX(), 20);
    EXPECT_EQ(V.ViewY(), 10);
    ui::MouseUp(&V, 60, 70);
    EXPECT_EQ(V.ViewX(), 40);
    EXPECT_EQ(V.ViewY(), 30);
    EXPECT_EQ(V.ShownCursor(), V.UserCursor());
    // Dragging the other way stops at the origin.
    ui::Drag(&V, {10, 10}, {150, 120});
    EXPECT_EQ(V.ViewX(), 0);
    EXPECT_EQ(V.ViewY(), 0);
}

TEST_F(MouseView, CursorsOverGripsAndSelection)
{
    V.SetMouseInteract(miSelect);
    ui::Drag(&V, {10, 10}, {50, 40});
    struct Case {
        int x, y;
        plat::TShiftState shift;
        int cursor;
    } cases[] = {
        {10, 10, 0, 1786},  // grip 1
        {49, 39, 0, 1786},  // grip 3
        {49, 10, 0, 1788},  // grip 2
        {49, 25, 0, 1789},  // grip 6
        {30, 10, 0, 1787},  // grip 7
        {30, 25, 0, 1790},  // inside: move
        {80, 80, 0, 1785},  // outside: the user cursor
        {80, 80, plat::ssShift, 1791},  // Shift adds
        {49, 25, plat::ssShift, 1790},  // no grips with Shift
    };
    for (const Case& c : cases) {
        ui::MouseMove(&V, c.x, c.y, c.shift);
        EXPECT_EQ(V.ShownCursor(), c.cursor) << c.x << "," << c.y;
    }
    int lastGrip = -1;
    V.OnMouseInResizingGrip = [&](plat::TObject*, int g) { lastGrip = g; };
    ui::MouseMove(&V, 30, 39);
    EXPECT_EQ(lastGrip, 8);
}

// A right press during a left gesture must not take the saved filter: the release would
// otherwise leave the view without its zoom filter.
TEST_F(MouseView, ZoomFilterComesBackAfterAGesture)
{
    V.SetMouseInteract(miZoom | miSelect);
    V.SetDelayZoomFilter(true);
    V.SetZoomFilter(rfTriangle);
    ui::MouseDown(&V, 10, 10);
    EXPECT_EQ(V.ZoomFilter(), rfNone);
    ui::MouseDown(&V, 20, 20, plat::mbRight, plat::ssLeft);
    ui::MouseUp(&V, 20, 20, plat::mbRight, plat::ssLeft);
    ui::MouseUp(&V, 30, 30);
    EXPECT_EQ(V.ZoomFilter(), rfTriangle);
}

TEST_F(MouseViewLarge, MovingScrollFollowsTheMouse)
{
    V.SetMouseInteract(miMovingScroll);
    V.SetViewXY(300, 300);
    ui::MouseMove(&V, 1, 1);
    for (int i = 0; i < 100 && V.SmoothScrolling(); ++i) V.SmoothScrollStep();
    EXPECT_EQ(V.ViewX(), 0);
    EXPECT_EQ(V.ViewY(), 0);
    int mx = 0, my = 0;
    V.GetMaxViewXY(mx, my);
    ui::MouseMove(&V, V.GetUsableWidth() - 1, V.GetUsableHeight() - 1);
    for (int i = 0; i < 200 && V.SmoothScrolling(); ++i) V.SmoothScrollStep();
    EXPECT_EQ(V.ViewX(), mx);
    EXPECT_EQ(V.ViewY(), my);
}

}  // namespace

namespace {

// Layer 1, 40 x 30 at (20, 20) over the 100 x 100 layer 0, placed as the draw routine would
// place it at 100 %.
struct LayerMouseView : MouseView {
    std::vector<std::pair<int, int>> events;
    TQXLayer* L1 = nullptr;
    void SetUp() override
    {
        MouseView::SetUp();
        V.AddLayer();
        L1 = V.GetLayer(1);
        L1->PosX = 20;
        L1->PosY = 20;
        L1->DisplayWidth = 40;
        L1->DisplayHeight = 30;
        Place();
        V.GetLayer(0)->ClientRect = plat::TRect{0, 0, 99, 99};
        V.OnLayerNotify = [this](plat::TObject*, int32_t layer, TQXLayerEvent e) { events.push_back({layer, e}); };
    }
    void Place() { L1->ClientRect = plat::TRect{L1->PosX, L1->PosY, L1->PosX + 39, L1->PosY + 29}; }
};

TEST_F(LayerMouseView, DraggingALayerMovesItAndSelectsIt)
{
    V.SetMouseInteract(miMoveLayers);
    V.SetCurrentLayer(0);
    events.clear();
    ui::MouseDown(&V, 30, 30);
    EXPECT_EQ(V.CurrentLayerIndex(), 1);
    EXPECT_EQ(V.ShownCursor(), 1790);
    ui::MouseMove(&V, 40, 35, plat::ssLeft);
    ui::MouseMove(&V, 50, 40, plat::ssLeft);
    ui::MouseUp(&V, 50, 40);
    EXPECT_EQ(L1->PosX, 40);
    EXPECT_EQ(L1->PosY, 30);
    using E = std::pair<int, int>;
    EXPECT_EQ(events, (std::vector<E>{{1, qxlSelected}, {1, qxlBeginMoving}, {1, qxlMoving}, {1, qxlMoving}, {1, qxlMoved}}));

    // A locked layer stays where it is and shows no move cursor.
    L1->Locked = true;
    Place();
    ui::MouseMove(&V, 45, 35);
    EXPECT_NE(V.ShownCursor(), 1790);
    ui::Drag(&V, {45, 35}, {80, 80});
    EXPECT_EQ(L1->PosX, 40);
    EXPECT_EQ(L1->PosY, 30);
}

TEST_F(LayerMouseView, ResizingByTheCornerGripKeepsTheAspectWhenAsked)
{
    V.SetMouseInteract(miMoveLayers | miResizeLayers);
    ASSERT_EQ(V.GetLayerGripAt(59, 49), 3);
    ui::MouseMove(&V, 59, 49);
    EXPECT_EQ(V.ShownCursor(), 1786);
    ui::Drag(&V, {59, 49}, {79, 69});
    EXPECT_EQ(L1->DisplayWidth, 59);
    EXPECT_EQ(L1->DisplayHeight, 49);
    EXPECT_EQ(L1->PosX, 20);

    // Aspect held: the height follows the width (30 per 40).
    L1->DisplayWidth = 40;
    L1->DisplayHeight = 30;
    V.SetLayerResizeAspectMode(2);
    events.clear();
    ui::Drag(&V, {59, 49}, {79, 60});
    EXPECT_EQ(L1->DisplayWidth, 59);
    EXPECT_EQ(L1->DisplayHeight, 44);
    EXPECT_EQ(events.front(), (std::pair<int, int>{1, qxlBeginResizing}));
    EXPECT_EQ(events.back(), (std::pair<int, int>{1, qxlResized}));

    // The top-left grip moves the position and never makes the layer smaller than 1 x 1.
    V.SetLayerResizeAspectMode(0);
    L1->DisplayWidth = 40;
    L1->DisplayHeight = 30;
    ui::Drag(&V, {20, 20}, {95, 95});
    EXPECT_EQ(L1->DisplayWidth, 1);
    EXPECT_EQ(L1->DisplayHeight, 1);
    EXPECT_LE(L1->PosX + L1->DisplayWidth, 60);  // never past the opposite side
    EXPECT_GT(L1->PosX, 20);
}

TEST_F(LayerMouseView, RotatingWithShiftSnapsTo45Degrees)
{
    V.SetMouseInteract(miRotateLayers);
    ASSERT_EQ(V.MouseInteract(), miRotateLayers);
    for (plat::TShiftState shift : {plat::TShiftState(0), plat::ssShift}) {
        L1->SetRotation(0);
        Place();
        events.clear();
        // Outside the layer, left of and above its centre (40, 35); a quarter of each bitmap
        // pixel moved turns it by a degree, the sign by the side of the centre.
        ui::MouseMove(&V, 5, 5);
        EXPECT_EQ(V.ShownCursor(), 1814);
        ui::MouseDown(&V, 5, 5);
        ui::MouseMove(&V, 5, 95, plat::ssLeft | shift);   // +22.5
        ui::MouseMove(&V, 95, 95, plat::ssLeft | shift);  // +22.5
        ui::MouseMove(&V, 95, 60, plat::ssLeft | shift);  // +8.75
        ui::MouseUp(&V, 95, 60, plat::mbLeft, shift);
        EXPECT_EQ(L1->Rotation(), shift ? 45.0 : 53.75);
        EXPECT_EQ(events.back(), (std::pair<int, int>{1, qxlRotated}));
    }
}

}  // namespace

namespace {

// The grips of a rectangle selection are drawn anti-aliased: their round edges blend into the
// image (the outer quarter of the top-left grip lies outside the selection's outline).
TEST_F(MouseView, SelectionGripsAreAntiAliased)
{
    V.GetCurrentQXBitmap()->Fill(static_cast<double>(0x808080));
    V.Update();
    V.SetMouseInteract(miSelect);
    ui::Drag(&V, {10, 10}, {50, 40});
    const ui::TShot shot = ui::GrabClientArea(&V);
    int blended = 0, pen = 0;
    for (int y = 5; y < 10; ++y)
        for (int x = 5; x < 10; ++x) {
            const uint32_t p = shot.At(x, y);
            if (p == 0x000000) ++pen;
            else if (p != 0x808080 && p != 0xFFFFBA) ++blended;
        }
    EXPECT_GT(pen + blended, 0) << "the grip is drawn there";
    EXPECT_GT(blended, 0) << "its edge is blended";
}

}  // namespace

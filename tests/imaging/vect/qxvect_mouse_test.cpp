#include "imaging/vect/qxvect.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace imaging;

namespace {

std::unique_ptr<TVantrelVect> NewVect(int w = 200, int h = 100) {
    auto v = std::make_unique<TVantrelVect>(nullptr);
    v->SetBounds(0, 0, w, h);
    v->GetCurrentQXBitmap()->Allocate(w, h, qx24RGB);
    v->Update();
    return v;
}

int32_t AddKind(TVantrelVect& v, uint8_t kind, int32_t l, int32_t t, int32_t r, int32_t b) {
    TQXVObject& tpl = v.TemplateObject();
    tpl.Kind = kind;
    tpl.Left = l, tpl.Top = t, tpl.Right = r, tpl.Bottom = b;
    return v.AddObjectFromRecord(tpl);
}

plat::TRect Box(TVantrelVect& v, int32_t h) {
    const TQXVObject* o = v.GetObjectRecord(h);
    return {o->Left, o->Top, o->Right, o->Bottom};
}

}  // namespace

TEST(VectMouse, ViewMapsClientOneToOne) {
    auto v = NewVect();
    EXPECT_EQ(v->BitmapToClientX(10), 10);
    EXPECT_EQ(v->ClientToBitmapY(20), 20);
}

TEST(VectMouse, GripsOfABoxAndTheirCursors) {
    auto v = NewVect();
    const int32_t h = AddKind(*v, okBox, 40, 20, 120, 80);
    v->AddSelObject(h);
    struct Case {
        int32_t x, y, grip, cursor;
    };
    const Case cases[] = {
        {40, 20, 1, 1786},  {120, 80, 2, 1786}, {120, 20, 4, 1788}, {40, 80, 5, 1788},  {40, 50, 6, 1789},
        {120, 50, 7, 1789}, {80, 20, 8, 1787},  {80, 80, 9, 1787},  {36, 16, 1, 1786},  // left/top edge inside
        {60, 80, 3, 1790},                                                               // on the outline
    };
    for (const Case& c : cases) {
        int32_t grip = -1;
        EXPECT_EQ(v->FindGripAt(c.x, c.y, grip), 0) << c.x << "," << c.y;
        EXPECT_EQ(grip, c.grip) << c.x << "," << c.y;
        EXPECT_EQ(TVantrelVect::GripCursor(grip), c.cursor);
    }
    int32_t grip = -1;
    // Right and bottom edges of a grip square are outside it; far away nothing is hit.
    EXPECT_EQ(v->FindGripAt(35 + 2 * 5, 20, grip), 0);
    EXPECT_NE(grip, 1);
    EXPECT_EQ(v->FindGripAt(10, 95, grip), kObjNone);
    EXPECT_EQ(grip, 0);
}

TEST(VectMouse, LinesHaveTwoEndGripsAndFixedObjectsOnlyTheBody) {
    auto v = NewVect();
    const int32_t line = AddKind(*v, okLine, 10, 10, 100, 10);
    v->AddSelObject(line);
    int32_t grip = 0;
    v->FindGripAt(55, 10, grip);
    EXPECT_EQ(grip, 3);  // the mid grips of boxes do not exist on lines
    v->FindGripAt(100, 10, grip);
    EXPECT_EQ(grip, 2);
    v->GetObjectRecord(line)->Flags = ofAll & ~ofSizeable;
    v->FindGripAt(100, 10, grip);
    EXPECT_EQ(grip, 3);
}

TEST(VectMouse, AngleCountsAnyPressAsItsBodyExceptOnItsPoints) {
    auto v = NewVect();
    TQXVObject& tpl = v->TemplateObject();
    tpl.AnglePoints = {plat::TPoint{20, 20}, plat::TPoint{60, 60}, plat::TPoint{100, 20}};
    const int32_t h = AddKind(*v, okAngle, 20, 20, 100, 60);
    v->AddSelObject(h);
    int32_t grip = 0;
    EXPECT_EQ(v->FindGripAt(180, 90, grip), 0);
    EXPECT_EQ(grip, 3);
    v->FindGripAt(60, 60, grip);
    EXPECT_EQ(grip, 11);
    v->FindGripAt(100, 20, grip);
    EXPECT_EQ(grip, 12);
    v->ApplyGripStep(h, 12, 10, 5, false);
    EXPECT_EQ(v->GetObjectRecord(h)->AnglePoints[2].X, 110);
    EXPECT_EQ(v->GetObjectRecord(h)->AnglePoints[2].Y, 25);
}

TEST(VectMouse, ClickSelectionShiftAndDeferredRelease) {
    auto v = NewVect();
    const int32_t a = AddKind(*v, okBox, 10, 10, 40, 40);
    const int32_t b = AddKind(*v, okBox, 100, 10, 140, 40);
    std::vector<int32_t> selected, deselected;
    v->OnUserSelectObject = [&](plat::TObject*, int32_t h) { selected.push_back(h); };
    v->OnUserDeselectObject = [&](plat::TObject*, int32_t h) { deselected.push_back(h); };
    v->SelectObjectAtPoint(0, 10, 20, true);
    v->SelectObjectAtPoint(plat::ssShift, 100, 20, true);
    EXPECT_EQ(v->SelectedObjects(), (std::vector<int32_t>{a, b}));
    EXPECT_EQ(selected, (std::vector<int32_t>{a, b}));
    // A plain press on a selected object waits for the release, which leaves only it selected.
    v->SelectObjectAtPoint(0, 100, 20, true);
    EXPECT_TRUE(v->SelectionDeferred());
    EXPECT_EQ(v->SelectedObjects().size(), 2u);
    v->SelectObjectAtPoint(0, 100, 20, false);
    EXPECT_EQ(v->SelectedObjects(), (std::vector<int32_t>{b}));
    EXPECT_EQ(deselected, (std::vector<int32_t>{a}));
    // Shift on a selected object removes it; a click on empty space clears.
    v->SelectObjectAtPoint(plat::ssShift, 100, 20, false);
    EXPECT_TRUE(v->SelectedObjects().empty());
    v->MaxSelectDistance = 5;  // nearest object within 5 pixels
    v->SelectObjectAtPoint(0, 10, 20, true);
    v->SelectObjectAtPoint(0, 70, 80, true);
    EXPECT_TRUE(v->SelectedObjects().empty());
}

TEST(VectMouse, AspectResizeFollowsTheSavedRatio) {
    auto v = NewVect();
    struct Case {
        int32_t grip, dx, dy;
        plat::TRect expect;
    };
    // Saved box 40 x 20 at (10, 10).
    const Case cases[] = {
        {2, 20, 0, {10, 10, 70, 40}},   // width 60 -> height 30
        {1, -20, 0, {-10, 0, 50, 30}},  // grip 1 moves Top from Bottom
        {7, 10, 0, {10, 10, 60, 35}},   // 50 * 20 / 40 = 25
        {9, 0, 10, {10, 10, 70, 40}},   // height 30 -> width 60
        {8, 0, -10, {-10, 0, 50, 30}},  // Left from Right
        {2, 1, 0, {10, 10, 51, 30}},    // 41 * 20 / 40 = 20.5 rounds to even
    };
    for (const Case& c : cases) {
        TQXVObject& tpl = v->TemplateObject();
        tpl.SavedBounds = {10, 10, 50, 30};
        const int32_t h = AddKind(*v, okBox, 10, 10, 50, 30);
        v->ApplyGripStep(h, c.grip, c.dx, c.dy, true);
        EXPECT_EQ(Box(*v, h), c.expect) << "grip " << c.grip;
    }
    // A zero saved size leaves the plain step; huge boxes do not overflow the product.
    TQXVObject& tpl = v->TemplateObject();
    tpl.SavedBounds = {0, 0, 0, 20};
    int32_t h = AddKind(*v, okBox, 0, 0, 10, 20);
    v->ResizeObject(h, 0, 0, 5, 0, true, 2);
    EXPECT_EQ(Box(*v, h), (plat::TRect{0, 0, 15, 20}));
    tpl.SavedBounds = {0, 0, 2000000, 1000000};
    h = AddKind(*v, okBox, 0, 0, 2000000, 1000000);
    v->ResizeObject(h, 0, 0, 2000000, 0, true, 2);
    EXPECT_EQ(Box(*v, h), (plat::TRect{0, 0, 4000000, 2000000}));
}

TEST(VectMouse, PolylineVertexAndSegmentFromTheLastDrawing) {
    auto v = NewVect();
    TQXVObject& tpl = v->TemplateObject();
    tpl.PolyPoints = {{10, 10}, {50, 10}, {50, 50}};
    tpl.PolyBounds = {10, 10, 50, 50};
    tpl.PolyClosed = 1;
    const int32_t h = AddKind(*v, okPolyline, 10, 10, 50, 50);
    TQXVObject* o = v->GetObjectRecord(h);
    o->DrawnPoints = {{10, 10}, {50, 10}, {50, 50}};
    EXPECT_EQ(v->FindPolylineVertexAt(52, 13), -1);  // nothing selected
    v->AddSelObject(h);
    EXPECT_EQ(v->FindPolylineVertexAt(53, 13), 1);   // edges of the 7 x 7 square count
    EXPECT_EQ(v->FindPolylineVertexAt(54, 10), -1);
    EXPECT_EQ(v->FindPolylineSegmentAt(30, 11), 0);
    EXPECT_EQ(v->FindPolylineSegmentAt(50, 30), 1);
    EXPECT_EQ(v->FindPolylineSegmentAt(30, 30), 2);  // the closing segment
    EXPECT_EQ(v->FindPolylineSegmentAt(30, 20), -1);
}

TEST(VectMouse, PolylineVertexDeleteKeepsTwoAndInsertGrowsTheBlock) {
    auto v = NewVect();
    TQXVObject& tpl = v->TemplateObject();
    tpl.PolyPoints = {{0, 0}, {10, 0}, {10, 10}};
    tpl.PolyBounds = {0, 0, 10, 10};
    // Drawn at twice the stored size, shifted by 20.
    const int32_t h = AddKind(*v, okPolyline, 20, 20, 40, 40);
    TQXVObject* o = v->GetObjectRecord(h);
    o->PolyPoints.shrink_to_fit();  // as after a load: no spare room
    EXPECT_TRUE(v->InsertPolylineVertex(h, 0, 30, 20));
    EXPECT_EQ(o->PolyPoints, (std::vector<plat::TPoint>{{0, 0}, {5, 0}, {10, 0}, {10, 10}}));
    // Indexes from an older drawing that no longer exist find nothing.
    EXPECT_FALSE(v->InsertPolylineVertex(h, 4, 30, 20));
    EXPECT_FALSE(v->InsertPolylineVertex(h, -1, 30, 20));
    EXPECT_FALSE(v->DeletePolylineVertex(h, 4));
    EXPECT_TRUE(v->DeletePolylineVertex(h, 1));
    EXPECT_TRUE(v->DeletePolylineVertex(h, 0));
    EXPECT_EQ(o->PolyPoints.size(), 2u);
    EXPECT_FALSE(v->DeletePolylineVertex(h, 0));  // two points stay
    EXPECT_EQ(o->PolyPoints.size(), 2u);
    // A flat box (scale 0 along x) inserts at the segment's first point.
    o->Right = o->Left;
    EXPECT_TRUE(v->InsertPolylineVertex(h, 0, 99, 30));
    EXPECT_EQ(o->PolyPoints[1].X, o->PolyPoints[0].X);
}

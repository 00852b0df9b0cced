/*
 * Tests the object model of the vector view without a window: template defaults, handle ranges,
 * adding and copying records, the shared bitmap table and its reference counts, polyline points,
 * hit testing, extents, selection events, measure units, angle helpers, change notices and plug-in
 * cloning. NewVect gives each test a fresh view over an allocated 24-bit image. AddKind writes
 * kind and box into the template record and adds a copy of it, so template fields a test sets
 * first (brush, pen width, text, plug-in) reach every later object. Handles returned by adding
 * count up from 0, and kObjLast, kObjTemplate, kObjAll and kObjNone are passed as special handles.
 */
#include "imaging/vect/qxvect.h"

#include "imaging/core/imaging_utils.h"
#include "platform/messages.h"
#include "platform/streams.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <limits>

using namespace imaging;

namespace {

std::unique_ptr<TVantrelVect> NewVect(int w = 200, int h = 100) {
    auto v = std::make_unique<TVantrelVect>(nullptr);
    v->GetCurrentQXBitmap()->Allocate(w, h, qx24RGB);
    v->Update();
    return v;
}

// Mutates the shared template rather than a local record, so earlier template changes by the
// caller carry into the new object; returns its handle.
int32_t AddKind(TVantrelVect& v, uint8_t kind, int32_t l, int32_t t, int32_t r, int32_t b) {
    TQXVObject& tpl = v.TemplateObject();
    tpl.Kind = kind;
    tpl.Left = l, tpl.Top = t, tpl.Right = r, tpl.Bottom = b;
    return v.AddObjectFromRecord(tpl);
}

// Every byte of every row is set to value, so after slots are moved or packed the first byte of a
// scanline tells which bitmap landed where.
std::unique_ptr<TQXBitmap> SolidBitmap(int w, int h, uint8_t value) {
    auto b = std::make_unique<TQXBitmap>(w, h, qx24RGB);
    for (int y = 0; y < h; ++y) std::memset(b->GetScanline(y), value, static_cast<size_t>(w) * 3);
    return b;
}

}  // namespace

TEST(VectModel, NewViewHasTemplateDefaultsAndItsIconBitmap) {
    auto v = NewVect();
    EXPECT_EQ(v->ObjectCount(), 0);
    // Slot 0 holds the template's 64-pixel-wide bitmap, referenced once, by the template alone.
    ASSERT_EQ(v->SharedBitmapCount(), 1);
    EXPECT_EQ(v->SharedBitmapRefCount(0), 1);
    const TQXVObject& t = v->TemplateObject();
    EXPECT_EQ(t.BitmapIndex, 0);
    EXPECT_EQ(v->GetSharedBitmap(0)->GetWidth(), 64);
    ASSERT_TRUE(t.LogFont);
    // The face name is read as a C string starting at byte 28 of the font block.
    EXPECT_STREQ(reinterpret_cast<const char*>(t.LogFont->data() + 28), "Arial");
    EXPECT_EQ(t.Flags, ofAll);
    EXPECT_EQ(t.AnglePoints[2].X, 50);
    EXPECT_EQ(v->UnitsPerPixelX(), 1.0);
    plat::TMessage m;
    m.Msg = 0x0087;  // WM_GETDLGCODE
    // The dialog-code query goes straight through WndProc, and the view sets the result itself to
    // 129.
    v->WndProc(m);
    EXPECT_EQ(m.Result, 129);
}

TEST(VectModel, HandlesOutOfRangeGiveNoRecordAndOperationsDoNothing) {
    auto v = NewVect();
    // No objects yet: the last object does not exist.
    EXPECT_EQ(v->GetObjectRecord(kObjLast), nullptr);
    // With no objects, 0 and 7 are past the end and the special handles have no record of their
    // own either.
    for (int32_t h : {kObjAll, kObjNone, -5, 0, 7}) EXPECT_EQ(v->GetObjectRecord(h), nullptr) << h;
    // Each of these calls gets a handle with no record and returns without changing anything.
    v->MoveObject(kObjLast, 5, 5);
    v->AddPolylinePoint(3, 1, 1);
    v->SetObjBitmapIndex(9, 0);
    v->AppendSelObject(kObjLast);
    EXPECT_TRUE(v->SelectedObjects().empty());
    const int32_t h = AddKind(*v, okBox, 1, 2, 3, 4);
    // Once an object exists, kObjLast resolves to the most recently added one.
    EXPECT_EQ(v->GetObjectRecord(kObjLast), v->GetObjectRecord(h));
    EXPECT_EQ(v->GetObjectRecord(kObjTemplate), &v->TemplateObject());
}

TEST(VectModel, GrowingPastFiveHundredTwelveKeepsEveryRecord) {
    auto v = NewVect();
    // 513 is one past 512, so the record array must grow; each returned handle equals its index
    // and the draw order lists objects in the order added.
    for (int32_t i = 0; i < 513; ++i) EXPECT_EQ(AddKind(*v, okBox, i, 0, i + 1, 1), i);
    ASSERT_EQ(v->ObjectCount(), 513);
    ASSERT_EQ(v->DrawOrder().size(), 513u);
    for (int32_t i = 0; i < 513; ++i) {
        EXPECT_EQ(v->GetObjectRecord(i)->Left, i);
        EXPECT_EQ(v->DrawOrder()[static_cast<size_t>(i)], i);
    }
}

TEST(VectModel, AddingNormalisesBoxesAndCopiesOwnedPartsByKind) {
    struct Case {
        uint8_t kind;
        bool swapped;    // Left/Right, Top/Bottom put in order
        bool keepsText;  // the template's text travels with the new object
    } cases[] = {
        {okLine, false, false},  {okBox, true, false},      {okRuler, false, false}, {okLabelLine, false, true},
        {okText, true, true},    {okBitmap, true, false},   {okMemo, true, true},    {okEllipse, true, false},
        {okPolyline, false, false}, {okAngle, true, false},
    };
    for (const Case& c : cases) {
        auto v = NewVect();
        TQXVObject& tpl = v->TemplateObject();
        tpl.Text = "abc";
        tpl.AppText = "app";
        // The template gets a 4-byte user block that must not travel to the new object.
        tpl.UserData = std::malloc(4);
        tpl.UserDataLength = 4;
        // Corners are given reversed (40 > 10, 30 > 5); line, ruler, label line and polyline keep
        // them as given, the other kinds put them in order.
        const int32_t h = AddKind(*v, c.kind, 40, 30, 10, 5);
        const TQXVObject& o = *v->GetObjectRecord(h);
        EXPECT_EQ(o.Left, c.swapped ? 10 : 40) << int(c.kind);
        EXPECT_EQ(o.Bottom, c.swapped ? 30 : 5) << int(c.kind);
        EXPECT_EQ(o.Text, c.keepsText ? "abc" : "") << int(c.kind);
        EXPECT_EQ(o.AppText, "app");
        // User data is never copied to a new object.
        EXPECT_EQ(o.UserData, nullptr);
        EXPECT_EQ(o.UserDataLength, 0);
    }
}

TEST(VectModel, CopyingAnObjectOfTheViewAcrossGrowthKeepsItsParts) {
    auto v = NewVect();
    v->TemplateObject().Text = "label";
    const int32_t first = AddKind(*v, okText, 1, 2, 3, 4);
    // 511 more boxes bring the count to exactly 512, so the next add grows the array.
    for (int i = 1; i < 512; ++i) AddKind(*v, okBox, 0, 0, 1, 1);
    // The 513th object grows the array while its source lives in it.
    const int32_t copy = v->AddObjectFromRecord(*v->GetObjectRecord(first));
    EXPECT_EQ(v->GetObjectRecord(copy)->Text, "label");
    EXPECT_EQ(v->GetObjectRecord(copy)->Right, 3);
    // The source record still holds its text after the array grew under it.
    EXPECT_EQ(v->GetObjectRecord(first)->Text, "label");
}

TEST(VectModel, BitmapObjectsShareOrCopyTheTemplateBitmap) {
    auto v = NewVect();
    const int32_t a = AddKind(*v, okBitmap, 0, 0, 10, 10);
    // A bitmap object takes the template's bitmap by reference: slot 0 count goes from 1 to 2.
    EXPECT_EQ(v->GetObjectRecord(a)->BitmapIndex, 0);
    EXPECT_EQ(v->SharedBitmapRefCount(0), 2);

    auto pic = SolidBitmap(8, 8, 0x40);
    v->SetObjBitmap(a, pic.get());
    const int32_t b = AddKind(*v, okBox, 0, 0, 1, 1);
    v->SetObjBitmap(b, pic.get());
    // Handing the same bitmap to a second object reuses its slot: count 2, and 3 once the template
    // takes it too.
    EXPECT_EQ(v->GetObjectRecord(a)->BitmapIndex, v->GetObjectRecord(b)->BitmapIndex);
    EXPECT_EQ(v->SharedBitmapRefCount(v->GetObjectRecord(a)->BitmapIndex), 2);
    v->SetObjBitmap(kObjTemplate, pic.get());
    EXPECT_EQ(v->SharedBitmapRefCount(v->GetObjectRecord(a)->BitmapIndex), 3);

    auto w = NewVect();
    // With sharing off, each SetObjBitmap gets a slot of its own: template slot 0 plus two copies
    // makes 3.
    w->SetShareBitmaps(false);
    const int32_t c = AddKind(*w, okBox, 0, 0, 1, 1), d = AddKind(*w, okBox, 0, 0, 1, 1);
    w->SetObjBitmap(c, pic.get());
    w->SetObjBitmap(d, pic.get());
    EXPECT_NE(w->GetObjectRecord(c)->BitmapIndex, w->GetObjectRecord(d)->BitmapIndex);
    EXPECT_EQ(w->SharedBitmapCount(), 3);
}

TEST(VectModel, BitmapIndexOutsideTheTableLeavesTheObjectWithout) {
    auto v = NewVect();
    const int32_t h = AddKind(*v, okBox, 0, 0, 1, 1);
    // 1 is already past a one-slot table; huge and negative indexes are rejected the same way,
    // leaving BitmapIndex at -1 and the counts unchanged.
    for (int32_t index : {1, 1000, std::numeric_limits<int32_t>::max(), -7}) {
        v->SetObjBitmapIndex(h, index);
        EXPECT_EQ(v->GetObjectRecord(h)->BitmapIndex, -1) << index;
        EXPECT_EQ(v->GetSharedBitmap(index), nullptr);
    }
    EXPECT_EQ(v->SharedBitmapCount(), 1);
    EXPECT_EQ(v->SharedBitmapRefCount(0), 1);
}

TEST(VectModel, ReleasingAndPackingRenumbersSlots) {
    auto v = NewVect();
    auto p1 = SolidBitmap(4, 4, 1), p2 = SolidBitmap(4, 4, 2);
    const int32_t a = AddKind(*v, okBox, 0, 0, 1, 1), b = AddKind(*v, okBox, 0, 0, 1, 1);
    v->SetObjBitmap(a, p1.get());
    v->SetObjBitmap(b, p2.get());
    // a took slot 1 and b slot 2, in the order the bitmaps were given.
    EXPECT_EQ(v->GetObjectRecord(b)->BitmapIndex, 2);
    v->SetObjBitmap(a, nullptr);  // slot 1 emptied
    EXPECT_EQ(v->GetSharedBitmap(1), nullptr);
    // Packing closes the hole: b's bitmap moves from slot 2 to 1 and its index follows, while the
    // template keeps 0; the byte value 2 shows it is p2's copy.
    v->PackSharedBitmaps();
    EXPECT_EQ(v->SharedBitmapCount(), 2);
    EXPECT_EQ(v->GetObjectRecord(b)->BitmapIndex, 1);
    EXPECT_EQ(v->TemplateObject().BitmapIndex, 0);
    EXPECT_EQ(v->GetSharedBitmap(1)->GetScanline(0)[0], 2);
}

TEST(VectModel, RemoveAllObjectsKeepsTheTemplateBitmapInSlotZero) {
    auto v = NewVect();
    auto pic = SolidBitmap(4, 4, 9);
    const int32_t a = AddKind(*v, okBox, 0, 0, 1, 1);
    v->SetObjBitmap(a, pic.get());
    v->SetObjBitmap(kObjTemplate, pic.get());  // template now shares slot 1
    v->AddSelObject(a);
    int changed = 0;
    v->OnVectorialChanged = [&](plat::TObject*) { ++changed; };
    // One change event covers the whole removal, not one per object.
    v->RemoveAllObjects();
    EXPECT_EQ(changed, 1);
    EXPECT_EQ(v->ObjectCount(), 0);
    EXPECT_TRUE(v->SelectedObjects().empty());
    ASSERT_EQ(v->SharedBitmapCount(), 1);
    EXPECT_EQ(v->TemplateObject().BitmapIndex, 0);
    EXPECT_EQ(v->SharedBitmapRefCount(0), 1);
    // The template's bitmap (byte value 9) is moved into slot 0 with a single reference, and
    // handles restart at 0.
    EXPECT_EQ(v->GetSharedBitmap(0)->GetScanline(0)[0], 9);
    EXPECT_EQ(AddKind(*v, okBox, 0, 0, 1, 1), 0);
}

TEST(VectModel, PolylinePointsSkipRepeatsAndBoundTheObject) {
    auto v = NewVect();
    const int32_t h = AddKind(*v, okPolyline, 0, 0, 0, 0);
    // The consecutive repeats (5, 5) and (10, 2) are dropped, leaving 4 points whose extremes give
    // x from -3 to 10 and y from 2 to 8.
    const int32_t pts[][2] = {{5, 5}, {5, 5}, {-3, 8}, {10, 2}, {10, 2}, {4, 4}};
    for (auto& p : pts) v->AddPolylinePoint(h, p[0], p[1]);
    const TQXVObject& o = *v->GetObjectRecord(h);
    EXPECT_EQ(o.PolyPointCount(), 4);
    EXPECT_EQ(o.Left, -3);
    EXPECT_EQ(o.Top, 2);
    EXPECT_EQ(o.Right, 10);
    EXPECT_EQ(o.Bottom, 8);
    EXPECT_EQ(o.PolyBounds.Left, -3);
    EXPECT_EQ(o.PolyBounds.Bottom, 8);
}

TEST(VectModel, FindObjectAtPrefersTheTopmostAndHonoursMaxSelectDistance) {
    auto v = NewVect();
    v->TemplateObject().BrushStyle = 0;  // filled
    const int32_t a = AddKind(*v, okBox, 10, 10, 50, 50);
    const int32_t b = AddKind(*v, okBox, 20, 20, 60, 60);
    double d = -1;
    // (30, 30) lies in both boxes; b, added later and so on top, wins at distance 0.
    EXPECT_EQ(v->FindObjectAt(30, 30, false, d), b);
    EXPECT_EQ(d, 0.0);
    EXPECT_EQ(v->FindObjectAt(12, 12, false, d), a);
    // ofVisible alone lacks ofSelectable, so a search asked for selectable objects skips b.
    v->GetObjectRecord(b)->Flags = ofVisible;  // not selectable
    EXPECT_EQ(v->FindObjectAt(30, 30, true, d), a);
    // Flags 0 hides b: (55, 55), inside b only, now gives a at a positive distance.
    v->GetObjectRecord(b)->Flags = 0;  // hidden
    EXPECT_EQ(v->FindObjectAt(55, 55, false, d), a);
    EXPECT_GT(d, 0.0);

    // Zoom 200 %: 5 client pixels are 2.5 bitmap pixels.
    auto w = NewVect();
    w->SetZoom(200);
    w->SetViewXY(0, 0);
    w->MaxSelectDistance = 5;
    w->TemplateObject().PenWidth = 1;
    AddKind(*w, okLine, 0, 10, 80, 10);
    // The line lies on y = 10: y = 12 is 2 bitmap pixels away, within 2.5, so it hits; y = 13 is 3
    // away, so nothing is found yet d still reports 3.
    EXPECT_EQ(w->FindObjectAt(20, 12, false, d), 0);
    EXPECT_EQ(w->FindObjectAt(20, 13, false, d), kObjAll);
    EXPECT_DOUBLE_EQ(d, 3.0);
    // -1 lifts the limit: y = 40, 30 pixels off the line, still finds it.
    w->MaxSelectDistance = -1;
    EXPECT_EQ(w->FindObjectAt(20, 40, false, d), 0);
}

TEST(VectModel, DistanceByKind) {
    auto v = NewVect();
    TQXVObject o;
    o.Left = 10, o.Top = 10, o.Right = 30, o.Bottom = 30;
    struct Case {
        uint8_t kind;
        uint8_t brush;
        int32_t x, y;
        double expected;
    } cases[] = {
        {okBox, 1, 20, 20, 10.0},  // clear box: inside is not a hit
        {okBox, 0, 20, 20, 0.0},   {okText, 1, 20, 20, 0.0},  {okLine, 1, 20, 25, DistanceToSegment(20, 25, 10, 10, 30, 30)},
        {okNone, 0, 20, 20, -1.0}, {13, 0, 20, 20, -1.0},     {200, 0, 20, 20, -1.0},
    };
    // (20, 20) is 10 from each edge of the 10..30 box; a line runs from (Left, Top) to (Right,
    // Bottom); okNone and unknown kinds such as 13 and 200 give -1.
    for (const Case& c : cases) {
        o.Kind = c.kind;
        o.BrushStyle = c.brush;
        EXPECT_NEAR(v->ObjectDistance(o, c.x, c.y), c.expected, 1e-9) << int(c.kind);
    }
    // With this switch, the inside of a clear box counts as a hit.
    v->HitInsideClearBoxes = true;
    o.Kind = okBox;
    o.BrushStyle = 1;
    EXPECT_EQ(v->ObjectDistance(o, 20, 20), 0.0);
}

TEST(VectModel, TransparentBitmapPixelsMissWhileAlphaHitTestIsOn) {
    auto v = NewVect();
    auto pic = SolidBitmap(4, 4, 100);
    TQXBitmap* alpha = pic->GetAlphaChannel();
    for (int y = 0; y < 4; ++y) std::memset(alpha->GetScanline(y), 255, 4);
    // Every alpha value is 255 except the first pixel, which becomes fully transparent.
    pic->SetAlpha(0, 0, 0);
    const int32_t h = AddKind(*v, okBitmap, 0, 0, 40, 40);
    v->SetObjBitmap(h, pic.get());
    TQXVObject& o = *v->GetObjectRecord(h);
    // (1, 1) falls in the transparent first pixel of the bitmap stretched over 40 x 40 and scores
    // 1000; (35, 35) falls on an opaque one.
    EXPECT_EQ(v->ObjectDistance(o, 1, 1), 1000.0);
    EXPECT_EQ(v->ObjectDistance(o, 35, 35), 0.0);
    v->AlphaHitTest = false;
    EXPECT_EQ(v->ObjectDistance(o, 1, 1), 0.0);
}

TEST(VectModel, ExtentIsSixtyFourBitAndOrdered) {
    auto v = NewVect();
    int64_t r = -1, b = -1;
    // An empty view reports 0, 0.
    v->GetObjectsExtent(r, b);
    EXPECT_EQ(r, 0);
    EXPECT_EQ(b, 0);
    // The reversed line is put in order first: max x 10 and max y 20, each plus 1, give 11 and 21.
    AddKind(*v, okLine, 10, 20, 5, 8);
    v->GetObjectsExtent(r, b);
    EXPECT_EQ(r, 11);
    EXPECT_EQ(b, 21);
    // int32 max plus 1 is 2^31, which only fits because the extent is 64-bit; the lower Bottom of
    // -40 leaves 21.
    AddKind(*v, okLine, -50, -50, std::numeric_limits<int32_t>::max(), -40);
    v->GetObjectsExtent(r, b);
    EXPECT_EQ(r, int64_t{1} << 31);
    EXPECT_EQ(b, 21);
}

TEST(VectModel, SelectionFollowsFlagsRectanglesAndEvents) {
    auto v = NewVect();
    std::vector<int32_t> events;
    v->OnSelectObject = [&](plat::TObject*, int32_t h) { events.push_back(h); };
    const int32_t a = AddKind(*v, okBox, 10, 10, 20, 20);
    const int32_t b = AddKind(*v, okLine, 40, 40, 30, 30);  // reversed line: its ordered box counts
    const int32_t c = AddKind(*v, okBox, 0, 0, 100, 100);
    v->GetObjectRecord(c)->Flags = ofVisible;
    // The ordered box of b (30..40) lies inside 10..40; the wider rectangle then adds neither c,
    // which lacks ofSelectable, nor duplicates of a and b.
    v->SelectObjectsInRect(kObjAll, 10, 10, 40, 40);
    EXPECT_EQ(v->SelectedObjects(), (std::vector<int32_t>{a, b}));
    v->SelectObjectsInRect(kObjAll, 0, 0, 200, 200);  // no duplicates, c not selectable
    EXPECT_EQ(v->SelectedObjects().size(), 2u);
    // Selecting by rectangle fires no select event; unselecting the unselected c fires none
    // either, while unselecting a reports a's handle.
    EXPECT_TRUE(events.empty());

    v->UnSelObject(c);
    EXPECT_TRUE(events.empty());
    v->UnSelObject(a);
    EXPECT_EQ(events, std::vector<int32_t>{a});
    plat::TRect ext;
    v->GetSelectionExtent(ext);
    EXPECT_EQ(ext.Left, 30);
    EXPECT_EQ(ext.Right, 40);
    v->AddSelObject(kObjLast);
    EXPECT_FALSE(v->IsSelObject(kObjLast));  // c is not selectable
    v->ClearSelection();
    // Clearing the whole selection reports kObjAll.
    EXPECT_EQ(events.back(), kObjAll);
    EXPECT_TRUE(v->SelectedObjects().empty());
}

TEST(VectModel, UnitsPerPixelFollowUnitDpiAndScale) {
    auto v = NewVect();
    v->SetDpiX(254);
    v->SetDpiY(127);
    v->SetMUnit(qxuCENTIMETERS);
    // 2.54 cm per inch over 254 dpi is 0.01 cm per pixel; 127 dpi gives 0.02; scale 2 doubles X to
    // 0.02.
    EXPECT_NEAR(v->UnitsPerPixelX(), 0.01, 1e-12);
    EXPECT_NEAR(v->UnitsPerPixelY(), 0.02, 1e-12);
    EXPECT_EQ(v->TemplateObject().MeasureUnit, qxuCENTIMETERS);
    v->SetMeasureScale(2);
    EXPECT_NEAR(v->UnitsPerPixelX(), 0.02, 1e-12);
    v->SetMUnit(qxuPIXELS);
    // In pixels only the scale is left: 2.0.
    EXPECT_EQ(v->UnitsPerPixelX(), 2.0);
    EXPECT_STREQ(UnitSuffix(qxuMETERS), "mt");
    // An unknown unit falls back to the pixel suffix.
    EXPECT_STREQ(UnitSuffix(200), "pixels");
}

TEST(VectModel, AnglePointsCountAndBox) {
    std::array<plat::TPoint, 3> p{plat::TPoint{0, 0}, plat::TPoint{50, 0}, plat::TPoint{50, 50}};
    EXPECT_EQ(CountAnglePoints(p), 3);
    const plat::TRect box = AngleBoundingBox(p);
    EXPECT_EQ(box.Left, 50);  // half width |50 - max(0, 50)| = 0
    EXPECT_EQ(box.Top, -50);
    EXPECT_EQ(box.Bottom, 50);
    p[1].X = kAnglePointUnset;
    // Counting stops at the first unset point, so the set third point is not counted.
    EXPECT_EQ(CountAnglePoints(p), 1);

    auto v = NewVect();
    const int32_t h = AddKind(*v, okAngle, 0, 0, 10, 10);
    // Moving shifts the angle points as well as the box: 50 + 5 = 55, Top 0 - 5 = -5.
    v->MoveObject(h, 5, -5);
    EXPECT_EQ(v->GetObjectRecord(h)->AnglePoints[1].X, 55);
    EXPECT_EQ(v->GetObjectRecord(h)->Top, -5);
}

TEST(VectModel, ChangeMarksFireBeforeEventOncePerChange) {
    auto v = NewVect();
    int before = 0;
    v->OnBeforeVectorialChanged = [&](plat::TObject*) { ++before; };
    v->DoBeforeVectorialChanged();
    v->DoBeforeVectorialChanged();
    // A second notice before any change is swallowed; DoVectorialChanged marks the change and
    // rearms it.
    EXPECT_EQ(before, 1);
    v->DoVectorialChanged();
    EXPECT_TRUE(v->ObjectsChanged);
    v->DoBeforeVectorialChanged();
    EXPECT_EQ(before, 2);
    int grip = 0;
    v->OnObjectMoveResize = [&](plat::TObject*, int32_t, int32_t g, int32_t& dx, int32_t&) {
        grip = g;
        dx = 7;
    };
    int32_t dx = 1, dy = 1;
    // The handler receives grip 3 for 0x83 and may rewrite dx, which the caller's variable then
    // holds.
    v->DoObjectMoveResize(0, 0x83, dx, dy);
    EXPECT_EQ(grip, 3);
    EXPECT_EQ(dx, 7);
}

namespace {

class TCountingPlugIn : public TQXVPlugIn {
public:
    // Copy-constructs, so each object gets its own plug-in instance.
    std::unique_ptr<TQXVPlugIn> Clone() const override { return std::make_unique<TCountingPlugIn>(*this); }
};

}  // namespace

TEST(VectModel, PlugInObjectsAreClonedAndToldTheirHandle) {
    auto v = NewVect();
    TQXVObject& tpl = v->TemplateObject();
    tpl.Kind = okPlugIn;
    tpl.PlugInObject = std::make_unique<TCountingPlugIn>();
    AddKind(*v, okBox, 0, 0, 1, 1);
    const int32_t h = AddKind(*v, okPlugIn, 0, 0, 5, 5);
    TQXVObject& o = *v->GetObjectRecord(h);
    ASSERT_TRUE(o.PlugInObject);
    EXPECT_NE(o.PlugInObject.get(), tpl.PlugInObject.get());
    EXPECT_EQ(o.PlugInObject->Handle, h);
    EXPECT_EQ(o.PlugInObject->Record, &o);
    EXPECT_EQ(o.PlugInObject->Owner, v.get());
    // Only the okPlugIn object clones the template's plug-in; the box added first has none.
    EXPECT_FALSE(v->GetObjectRecord(0)->PlugInObject);
}

TEST(VectModel, RecordCopiesOwnTheirUserData) {
    TQXVObject a;
    a.UserDataLength = 3;
    a.UserData = std::malloc(3);
    std::memcpy(a.UserData, "xyz", 3);
    a.LogFont = std::make_unique<TQXVFontBlock>();
    // Copying duplicates the user block and the font block instead of sharing their pointers.
    TQXVObject b = a;
    ASSERT_NE(b.UserData, a.UserData);
    EXPECT_EQ(std::memcmp(b.UserData, "xyz", 3), 0);
    EXPECT_NE(b.LogFont.get(), a.LogFont.get());
    TQXVObject c = std::move(a);
    // Moving leaves the source without user data, so only c owns the block.
    EXPECT_EQ(a.UserData, nullptr);
    EXPECT_EQ(c.UserDataLength, 3);
    // A pointer without a length is the application's: copied as is, never freed.
    static char appBlock[2];
    TQXVObject d;
    d.UserData = appBlock;
    TQXVObject e = d;
    EXPECT_EQ(e.UserData, appBlock);
}

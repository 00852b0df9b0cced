// Mouse moves over the vector view, driven through simulated input: creation rubber bands with
// Ctrl and aspect keeping, grip drags (aspect, body moves, moves kept inside the image), box
// selection, the inverting rubber bands, hover cursors, plug-in hover and the measure hint.
#include "imaging/vect/qxvect.h"

#include "imaging/core/qxbitmap.h"
#include "platform/forms.h"
#include "platform/testing/ui_input.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace imaging;
namespace ui = plat::uitest;

namespace {

// Short names for the view's interaction modes. Each is a TQXVInteractSet that is assigned to
// ObjectInteract, and the hint test ORs several of them into one set.
constexpr TQXVInteractSet kPutLine = TVantrelVect::viPutLine, kPutBox = TVantrelVect::viPutBox,
                          kPutEllipse = TVantrelVect::viPutEllipse, kPutBitmap = TVantrelVect::viPutBitmap,
                          kEdit = TVantrelVect::viEdit, kDragLength = TVantrelVect::viDragLength,
                          kEditPolyline = TVantrelVect::viEditPolyline;

// Reads the interaction state the moves leave.
class TDragVect : public TVantrelVect {
public:
    using TVantrelVect::TVantrelVect;
    // FMousePoint is the point the moves leave behind. During creation drags it can differ from
    // the mouse, because Ctrl and Alt adjust it; the cases in CreationDragsSetTheCurrentPoint
    // expect exactly that.
    plat::TPoint Current() const { return FMousePoint; }
    // Non-const because MouseDownPoint() returns something assignable, which SetAnchor relies on.
    plat::TPoint Anchor() { return MouseDownPoint(); }
    // With SetAnchor, this places a rubber band's two ends directly, with no drag, as
    // InvertingBandsDrawnTwiceLeaveTheWindowAsItWas does.
    void SetCurrent(plat::TPoint p) { FMousePoint = p; }
    void SetAnchor(plat::TPoint p) { MouseDownPoint() = p; }
    // True once a drag-length move has put up the measure hint.
    bool HintOn() const { return FHintOn; }
};

// A 200 x 160 white image filling a borderless view of the same size on a shown form: client and
// bitmap pixels coincide at 100 %.
struct DragFixture : ::testing::Test {
    // The view is created with this form as its owner and parent, and the fixture never deletes v
    // itself.
    plat::TForm form{nullptr, 0};
    TDragVect* v = nullptr;

    // The form is shown before the view is parented and sized. Update and ProcessMessages then
    // finish the first paint, so screen grabs taken by the tests start from the painted white
    // image.
    void SetUp() override {
        form.SetBounds(10, 10, 320, 260);
        form.Show();
        v = new TDragVect(&form);
        v->SetBorderStyle(plat::bsNone);
        v->SetParent(&form);
        v->SetBounds(0, 0, 200, 160);
        TQXBitmap& img = *v->GetCurrentQXBitmap();
        img.Allocate(200, 160, qx24RGB);
        // Sets each row's 600 bytes (200 pixels of 3 bytes) to 255, which makes the image white.
        for (int y = 0; y < 160; ++y) std::memset(img.GetScanline(y), 255, 200 * 3);
        v->Update();
        ui::ProcessMessages();
    }

    // Only Kind and the box are overwritten, so any other template field a test set beforehand
    // (such as AnglePoints) carries into the new object.
    int32_t Add(uint8_t kind, int32_t l, int32_t t, int32_t r, int32_t b) {
        TQXVObject& tpl = v->TemplateObject();
        tpl.Kind = kind;
        tpl.Left = l, tpl.Top = t, tpl.Right = r, tpl.Bottom = b;
        return v->AddObjectFromRecord(tpl);
    }
    // Reads the object's stored box in image coordinates; with this fixture these coincide with
    // client pixels.
    plat::TRect Box(int32_t h) {
        const TQXVObject* o = v->GetObjectRecord(h);
        return {o->Left, o->Top, o->Right, o->Bottom};
    }
    // Press, the moves, no release.
    void PressAndMove(plat::TPoint from, const std::vector<plat::TPoint>& moves, plat::TShiftState shift = 0) {
        // The moves carry ssLeft as well as the given shift because the button stays down. There
        // is no release, so each test must call MouseUp itself once it has checked the mid-drag
        // state.
        ui::MouseDown(v, from.X, from.Y, plat::mbLeft, shift);
        for (const plat::TPoint& p : moves) ui::MouseMove(v, p.X, p.Y, shift | plat::ssLeft);
    }
};

// Turns a rectangle into "left,top,right,bottom" so that a failed EXPECT_EQ prints all four edges
// in readable form.
std::string Str(const plat::TRect& r) {
    return std::to_string(r.Left) + "," + std::to_string(r.Top) + "," + std::to_string(r.Right) + "," +
           std::to_string(r.Bottom);
}

// Dark means all three 8-bit channels are below 0x80. For example, 0x7F7F7F counts as dark and
// 0x808080 does not.
bool Dark(uint32_t rgb) { return (rgb & 0xFF) < 0x80 && ((rgb >> 8) & 0xFF) < 0x80 && ((rgb >> 16) & 0xFF) < 0x80; }

TEST_F(DragFixture, CreationDragsSetTheCurrentPoint) {
    // A 40 x 20 picture for the aspect-kept bitmap frame.
    {
        // The 40 x 20 picture gives the template the 2:1 ratio that the Alt bitmap case keeps.
        TQXBitmap pic;
        pic.Allocate(40, 20, qx24RGB);
        v->SetObjBitmap(kObjTemplate, &pic);
    }
    struct Case {
        const char* name;
        TQXVInteractSet interact;
        uint8_t kind;
        plat::TShiftState shift;
        plat::TPoint from, to, current;
    };
    // Worked through, from (10,10) to (30,15): dx 20 beats dy 5, giving the square (30,30). Going
    // to (30,5) also gives (30,30), because y takes x's length and not its own sign. From (50,50)
    // to (55,20): dy -30 wins, so x becomes 50-30 and the result is (20,20). For Alt, a width of
    // 40 gives a height of 20, so (50,30).
    const Case cases[] = {
        {"ctrl box, x wins", kPutBox, okBox, plat::ssCtrl, {10, 10}, {30, 15}, {30, 30}},
        {"ctrl box, x wins over a negative y", kPutBox, okBox, plat::ssCtrl, {10, 10}, {30, 5}, {30, 30}},
        {"ctrl box, y wins with its sign", kPutBox, okBox, plat::ssCtrl, {50, 50}, {55, 20}, {20, 20}},
        {"ctrl ellipse", kPutEllipse, okEllipse, plat::ssCtrl, {10, 10}, {30, 15}, {30, 30}},
        {"plain box follows the mouse", kPutBox, okBox, 0, {10, 10}, {30, 15}, {30, 15}},
        {"ctrl line snaps flat", kPutLine, okLine, plat::ssCtrl, {10, 10}, {80, 14}, {80, 10}},
        {"alt bitmap keeps 2:1", kPutBitmap, okBitmap, plat::ssAlt, {10, 10}, {50, 60}, {50, 30}},
        {"bitmap without alt follows the mouse", kPutBitmap, okBitmap, 0, {10, 10}, {50, 60}, {50, 60}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        v->ObjectInteract = c.interact;
        const int32_t before = v->ObjectCount();
        // A small move of (3,1) comes first, then the target; only the final position is checked.
        PressAndMove(c.from, {{c.from.X + 3, c.from.Y + 1}, c.to}, c.shift);
        EXPECT_EQ(v->Current().X, c.current.X);
        EXPECT_EQ(v->Current().Y, c.current.Y);
        ui::MouseUp(v, c.to.X, c.to.Y, plat::mbLeft, c.shift);
        // The release makes the object from the anchor to the current point.
        ASSERT_EQ(v->ObjectCount(), before + 1);
        const TQXVObject* o = v->GetObjectRecord(kObjLast);
        EXPECT_EQ(o->Kind, c.kind);
        // The new object's handle is taken to be the count before adding. Its box is the anchor
        // and the current point put in order, so the up-left case gives 20,20,50,50.
        EXPECT_EQ(Str(Box(before)), Str({std::min(c.from.X, c.current.X), std::min(c.from.Y, c.current.Y),
                                         std::max(c.from.X, c.current.X), std::max(c.from.Y, c.current.Y)}));
    }
}

// Without ofSizeable the creation drag draws no band; instead the anchor follows the mouse.
TEST_F(DragFixture, TemplateWithoutSizeableDrawsNoBandAndMovesTheAnchor) {
    v->TemplateObject().Flags = ofAll & ~ofSizeable;
    v->ObjectInteract = kPutBox;
    const ui::TShot before = ui::GrabClientArea(v);
    PressAndMove({20, 20}, {{60, 50}});
    ui::ProcessMessages();
    const ui::TShot after = ui::GrabClientArea(v);
    // Identical grabs show that nothing was drawn during the move.
    EXPECT_EQ(before.Pixels, after.Pixels);
    EXPECT_EQ(v->Anchor().X, 60);
    EXPECT_EQ(v->Anchor().Y, 50);
    EXPECT_EQ(v->Current().X, 60);
    ui::MouseUp(v, 60, 50);
}

TEST_F(DragFixture, GripDragsResizeMoveAndKeepInside) {
    struct Case {
        const char* name;
        uint8_t aspect;
        bool allowOutside;
        plat::TPoint from, to;
        plat::TRect expected;
    };
    // Grip 2 is pressed at the bottom-right corner, grip 9 at the bottom middle and grip 1 at the
    // top-left. For grip 9, a height of 80 times 80/60 gives a width of about 107, so right = 147.
    // Body moves press on the bottom edge away from any grip. Moving by +79 puts the right edge on
    // column 199, the last one of the 200-wide image; +80 would reach 200 and is refused, so the
    // box stays where it was.
    const Case cases[] = {
        // Saved box 80 x 60: grip 2 drives by width (120 wide -> 90 high), grip 9 by height.
        {"grip 2 keeps the aspect", 1, true, {120, 80}, {160, 90}, {40, 20, 160, 110}},
        {"grip 2 free", 0, true, {120, 80}, {160, 90}, {40, 20, 160, 90}},
        {"grip 9 keeps the aspect", 1, true, {80, 80}, {80, 100}, {40, 20, 147, 100}},
        {"grip 1 free", 0, true, {40, 20}, {30, 10}, {30, 10, 120, 80}},
        {"body moves", 0, true, {60, 80}, {70, 85}, {50, 25, 130, 85}},
        {"body move outside refused", 0, false, {60, 80}, {10, 80}, {40, 20, 120, 80}},
        {"body move outside allowed", 0, true, {60, 80}, {10, 80}, {-10, 20, 70, 80}},
        {"body move to the last column allowed", 0, false, {60, 80}, {139, 80}, {119, 20, 199, 80}},
        {"one past the last column refused", 0, false, {60, 80}, {140, 80}, {40, 20, 120, 80}},
    };
    v->ObjectInteract = kEdit;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from one fresh box, so earlier drags and selections cannot leak into
        // it.
        v->RemoveAllObjects();
        const int32_t h = Add(okBox, 40, 20, 120, 80);
        // AspectRatio and AllowOutsideMove are set per case; they select between the keeping and
        // free, and the refused and allowed, expectations.
        v->GetObjectRecord(h)->AspectRatio = c.aspect;
        v->AddSelObject(h);
        v->AllowOutsideMove = c.allowOutside;
        // Painted before the press, as in SetUp.
        v->Update();
        ui::ProcessMessages();
        PressAndMove(c.from, {c.to});
        EXPECT_EQ(Str(Box(h)), Str(c.expected));
        ui::MouseUp(v, c.to.X, c.to.Y);
    }
}

TEST_F(DragFixture, AngleIsDraggedByItsBodyFromAnywhere) {
    v->ObjectInteract = kEdit;
    TQXVObject& tpl = v->TemplateObject();
    // The points go on the template before Add, which keeps them because it only sets the kind and
    // the box.
    tpl.AnglePoints = {plat::TPoint{20, 20}, plat::TPoint{60, 60}, plat::TPoint{100, 20}};
    const int32_t h = Add(okAngle, 20, 20, 100, 60);
    v->AddSelObject(h);
    // The press at (180,150) is far from the angle, yet the whole angle moves by the drag's
    // (-10,-10): 20 becomes 10, 60 becomes 50 and 100 becomes 90.
    PressAndMove({180, 150}, {{175, 145}, {170, 140}});
    const TQXVObject* o = v->GetObjectRecord(h);
    EXPECT_EQ(o->AnglePoints[0].X, 10);
    EXPECT_EQ(o->AnglePoints[1].Y, 50);
    EXPECT_EQ(o->AnglePoints[2].X, 90);
    ui::MouseUp(v, 170, 140);
}

TEST_F(DragFixture, CtrlSnapsTheDraggedLineEnd) {
    v->ObjectInteract = kEdit;
    const int32_t h = Add(okLine, 20, 50, 100, 50);
    v->AddSelObject(h);
    // With Ctrl, the dragged end at (100,50) follows the mouse's x while keeping y at 50, so the
    // drag ends at (140,50) even though the mouse is at (140,58).
    PressAndMove({100, 50}, {{120, 56}, {140, 58}}, plat::ssCtrl);
    EXPECT_EQ(Str(Box(h)), Str({20, 50, 140, 50}));
    ui::MouseUp(v, 140, 58, plat::mbLeft, plat::ssCtrl);
}

TEST_F(DragFixture, BoxSelectionReplacesOrWithShiftAdds) {
    const int32_t a = Add(okBox, 10, 10, 30, 30);
    Add(okBox, 100, 10, 130, 40);
    const int32_t c = Add(okBox, 150, 100, 180, 140);
    v->ObjectInteract = kEdit;
    for (const bool shift : {false, true}) {
        SCOPED_TRACE(shift ? "shift" : "plain");
        v->UnSelAllObjects();
        v->AddSelObject(c);
        const plat::TShiftState s = shift ? plat::ssShift : 0;
        // The band from (5,5) to (60,60) encloses only box a. A plain drag replaces c with a; with
        // Shift, c stays and a is appended after it.
        PressAndMove({5, 5}, {{30, 30}, {60, 60}}, s);
        ui::MouseUp(v, 60, 60, plat::mbLeft, s);
        const std::vector<int32_t> expected = shift ? std::vector<int32_t>{c, a} : std::vector<int32_t>{a};
        EXPECT_EQ(v->SelectedObjects(), expected);
    }
}

TEST_F(DragFixture, OneBeforeChangeNoticePerChange) {
    v->ObjectInteract = kEdit;
    const int32_t h = Add(okBox, 40, 20, 120, 80);
    v->AddSelObject(h);
    int notices = 0;
    // Four moves in one drag must raise one notice, not four.
    v->OnBeforeVectorialChanged = [&](plat::TObject*) { ++notices; };
    PressAndMove({60, 80}, {{62, 81}, {64, 82}, {66, 83}, {70, 85}});
    ui::MouseUp(v, 70, 85);
    EXPECT_EQ(notices, 1);
    // The change being reported lets the next drag announce itself again.
    v->DoVectorialChanged();
    PressAndMove({70, 85}, {{72, 86}, {74, 87}});
    ui::MouseUp(v, 74, 87);
    EXPECT_EQ(notices, 2);
}

TEST_F(DragFixture, PolylineVertexDragRefitsTheBox) {
    v->ObjectInteract = kEditPolyline;
    TQXVObject& tpl = v->TemplateObject();
    tpl.Kind = okPolyline;
    // Clearing the template's points makes the new polyline start with none; the three
    // AddPolylinePoint calls follow.
    v->ClearPolylinePoints(tpl);
    const int32_t h = v->AddObjectFromRecord(tpl);
    for (const plat::TPoint p : {plat::TPoint{10, 10}, plat::TPoint{50, 10}, plat::TPoint{50, 50}})
        v->AddPolylinePoint(h, p.X, p.Y);
    v->AddSelObject(h);
    v->Update();
    ui::ProcessMessages();
    // Vertex index 2 is the point at (50,50).
    ASSERT_EQ(v->FindPolylineVertexAt(50, 50), 2);
    PressAndMove({50, 50}, {{60, 55}, {70, 60}});
    const TQXVObject* o = v->GetObjectRecord(h);
    EXPECT_EQ(o->PolyPoints[2].X, 70);
    EXPECT_EQ(o->PolyPoints[2].Y, 60);
    // Nothing is scaled, so both the box and PolyBounds refit to the points' extent: 10..70 by
    // 10..60.
    EXPECT_EQ(Str(Box(h)), Str({10, 10, 70, 60}));
    EXPECT_EQ(Str(o->PolyBounds), Str({10, 10, 70, 60}));
    ui::MouseUp(v, 70, 60);
    // A vertex found in the last drawing that the points no longer have is not dragged.
    ui::ProcessMessages();
    ASSERT_TRUE(v->DeletePolylineVertex(h, 1));
    // The lookup still answers 2 from the last drawing, but only two points are left, so the drag
    // must move nothing and point 1 stays at x 70.
    ASSERT_EQ(v->FindPolylineVertexAt(70, 60), 2);
    PressAndMove({70, 60}, {{80, 70}});
    o = v->GetObjectRecord(h);
    ASSERT_EQ(o->PolyPointCount(), 2);
    EXPECT_EQ(o->PolyPoints[1].X, 70);
    ui::MouseUp(v, 80, 70);
}

TEST_F(DragFixture, FitPolylineBoundsMapsScaledPoints) {
    TQXVObject& tpl = v->TemplateObject();
    tpl.Kind = okPolyline;
    v->ClearPolylinePoints(tpl);
    const int32_t h = v->AddObjectFromRecord(tpl);
    v->AddPolylinePoint(h, 0, 0);
    v->AddPolylinePoint(h, 10, 20);
    TQXVObject* o = v->GetObjectRecord(h);
    // PolyBounds is 10 x 20 and the box is 20 x 40, so each axis maps by 2.
    o->Left = 100, o->Top = 50, o->Right = 120, o->Bottom = 90;  // scaled by 2 on both axes
    o->PolyPoints[1] = plat::TPoint{15, 20};                      // moved past the old bounds
    v->FitPolylineBounds(h);
    // New PolyBounds are 0..15 by 0..20, so right = 100 + 15*2 = 130 and bottom = 50 + 20*2 = 90.
    EXPECT_EQ(Str(Box(h)), Str({100, 50, 130, 90}));
    EXPECT_EQ(Str(o->PolyBounds), Str({0, 0, 15, 20}));
}

TEST_F(DragFixture, InvertingBandsDrawnTwiceLeaveTheWindowAsItWas) {
    struct Case {
        const char* name;
        // The bool argument is false to draw the band and true to take it away again.
        void (TVantrelVect::*draw)(bool);
        plat::TPenMode mode;
    };
    // With pmNot, the second draw inverts the same pixels back. The pmCopy case relies on the true
    // call to repaint the window instead.
    const Case cases[] = {
        {"line", &TVantrelVect::DrawLineRubberBand, plat::pmNot},
        {"box", &TVantrelVect::DrawBoxRubberBand, plat::pmNot},
        {"ellipse", &TVantrelVect::DrawEllipseRubberBand, plat::pmNot},
        {"box erased by repainting", &TVantrelVect::DrawBoxRubberBand, plat::pmCopy},
    };
    const ui::TShot clean = ui::GrabClientArea(v);
    // Places the band between (20,30) and (120,90) without any drag.
    v->SetAnchor({20, 30});
    v->SetCurrent({120, 90});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        v->RubberBandPen().SetMode(c.mode);
        (v->*c.draw)(false);
        ui::ProcessMessages();
        const ui::TShot drawn = ui::GrabClientArea(v);
        EXPECT_NE(drawn.Pixels, clean.Pixels);
        (v->*c.draw)(true);
        ui::ProcessMessages();
        EXPECT_EQ(ui::GrabClientArea(v).Pixels, clean.Pixels);
    }
}

TEST_F(DragFixture, BandsSurviveRepaintsDuringTheDrag) {
    // Creation and box selection; the selection repaints the view on every move by itself.
    for (const TQXVInteractSet interact : {kPutBox, kEdit}) {
        SCOPED_TRACE(interact == kPutBox ? "new box" : "box selection");
        v->ObjectInteract = interact;
        ui::MouseDown(v, 20, 20);
        ui::MouseMove(v, 60, 50, plat::ssLeft);
        // Forces a full repaint in the middle of the drag; the next move must still show the new
        // band and must not leave the old one behind.
        v->Invalidate();
        ui::ProcessMessages();
        ui::MouseMove(v, 100, 80, plat::ssLeft);
        const ui::TShot shot = ui::GrabClientArea(v);
        // The new band spans (20,20) to (100,80), so x 100 is its right side and y 80 is its
        // bottom.
        EXPECT_TRUE(Dark(shot.At(100, 50)));  // right side of the box shown now
        EXPECT_TRUE(Dark(shot.At(50, 80)));   // its bottom
        // The earlier band ended at (60,50); its right side and bottom must now be gone.
        EXPECT_FALSE(Dark(shot.At(60, 35)));  // nothing left of the earlier box
        EXPECT_FALSE(Dark(shot.At(40, 50)));
        ui::MouseUp(v, 100, 80);
        v->RemoveAllObjects();
        v->Update();
        ui::ProcessMessages();
    }
}

TEST_F(DragFixture, HoverCursorsOverGripsVerticesAndSegments) {
    const int32_t box = Add(okBox, 40, 20, 120, 80);
    TQXVObject& tpl = v->TemplateObject();
    tpl.AnglePoints = {plat::TPoint{140, 100}, plat::TPoint{170, 140}, plat::TPoint{190, 100}};
    const int32_t angle = Add(okAngle, 140, 100, 190, 140);
    v->AddSelObject(box);
    v->AddSelObject(angle);
    // The cursor the view shows when the mouse is away from every grip, vertex and segment.
    const plat::TCursor user = v->UserCursor();
    struct Case {
        plat::TPoint at;
        plat::TCursor cursor;
    };
    // Cursor ids are compared as plain numbers. Opposite corners share an id; (120,20) and (40,80)
    // share another, and so do the three angle points. The left and right middles share one, the
    // top and bottom middles another, and the edge point at (60,80) has its own.
    const Case grips[] = {
        {{40, 20}, 1786},  {{120, 80}, 1786}, {{60, 80}, 1790},   {{120, 20}, 1788}, {{40, 80}, 1788},
        {{40, 50}, 1789},  {{120, 50}, 1789}, {{80, 20}, 1787},   {{80, 80}, 1787},  {{140, 100}, 1788},
        {{170, 140}, 1788}, {{190, 100}, 1788},
    };
    for (const Case& c : grips) {
        ui::MouseMove(v, c.at.X, c.at.Y);
        EXPECT_EQ(v->ShownCursor(), c.cursor) << c.at.X << "," << c.at.Y;
    }
    // The one selected polyline, with vertex editing: vertices, Ctrl on a vertex, segments.
    v->UnSelAllObjects();
    tpl.Kind = okPolyline;
    v->ClearPolylinePoints(tpl);
    const int32_t poly = v->AddObjectFromRecord(tpl);
    for (const plat::TPoint p : {plat::TPoint{20, 120}, plat::TPoint{100, 120}, plat::TPoint{100, 150}})
        v->AddPolylinePoint(poly, p.X, p.Y);
    v->AddSelObject(poly);
    v->ObjectInteract = kEditPolyline;
    v->Update();
    ui::ProcessMessages();
    // (60,120) lies on the first segment, (102,121) is within reach of vertex (100,120), Ctrl on
    // vertex (100,150) gives a further id, (100,135) lies on the second segment, and (60,100) is
    // near nothing, so the user cursor shows.
    const struct {
        plat::TPoint at;
        plat::TShiftState shift;
        plat::TCursor cursor;
    } vertices[] = {
        {{60, 120}, 0, 1791}, {{102, 121}, 0, 1790}, {{100, 150}, plat::ssCtrl, 1792}, {{100, 135}, 0, 1791},
        {{60, 100}, 0, user},
    };
    for (const auto& c : vertices) {
        ui::MouseMove(v, c.at.X, c.at.Y, c.shift);
        EXPECT_EQ(v->ShownCursor(), c.cursor) << c.at.X << "," << c.at.Y;
    }
}

class TCountingPlugIn : public TQXVPlugIn {
public:
    std::vector<std::string>* Log = nullptr;
    // The clone copies Log, so a copy records into the same vector.
    std::unique_ptr<TQXVPlugIn> Clone() const override { return std::make_unique<TCountingPlugIn>(*this); }
    void MouseEnter() override { Log->push_back("enter"); }
    void MouseLeave() override { Log->push_back("leave"); }
    void MouseMove(plat::TShiftState, int32_t, int32_t) override { Log->push_back("move"); }
};

TEST_F(DragFixture, PlugInHoverEntersMovesAndLeaves) {
    std::vector<std::string> log;
    const int32_t h = Add(okPlugIn, 50, 50, 100, 100);
    auto plugIn = std::make_unique<TCountingPlugIn>();
    plugIn->Log = &log;
    v->GetObjectRecord(h)->PlugInObject = std::move(plugIn);
    std::vector<int32_t> over;
    v->OnObjectOver = [&](plat::TObject*, int32_t hobj) { over.push_back(hobj); };
    // The first and last moves are more than 5 pixels from the 50..100 box; the two middle moves
    // are inside it.
    v->MaxSelectDistance = 5;
    ui::MouseMove(v, 10, 10);
    ui::MouseMove(v, 60, 60);
    ui::MouseMove(v, 70, 70);
    ui::MouseMove(v, 150, 150);
    // Entering the object logs enter and then the move itself; leaving logs one leave.
    // OnObjectOver fires only for the two moves over the object.
    EXPECT_EQ(log, (std::vector<std::string>{"enter", "move", "move", "leave"}));
    EXPECT_EQ(over, (std::vector<int32_t>{h, h}));
}

TEST_F(DragFixture, DragLengthHintAtDoubleZoomInMillimetres) {
    v->SetZoom(200);
    v->SetDpi(254, 254);
    v->SetMUnit(qxuMILLIMETERS);
    v->ObjectInteract = kDragLength;
    std::vector<std::string> measured, presented;
    double value = 0;
    TQXVValType type = qxvtAREA;
    // The handler's rewrite of the text is what OnPresentMeasure receives, as the two final checks
    // show.
    v->OnMeasureHint = [&](plat::TObject*, plat::ByteString& text, double) {
        measured.push_back(text);
        text = "length " + text;
    };
    v->OnPresentMeasure = [&](plat::TObject*, plat::ByteString& text, double val, TQXVValType t) {
        presented.push_back(text);
        value = val;
        type = t;
    };
    // The zoom holds back outlines (and the hint) for a few ticks of the selection timer.
    for (int i = 0; i < 4; ++i) v->SelectionTimerTick(nullptr);
    ui::ProcessMessages();
    PressAndMove({20, 20}, {{70, 20}, {120, 20}});
    EXPECT_TRUE(v->HintOn());
    // 101 client pixels at 200 % are 50.5 image pixels of 0.1 mm.
    EXPECT_NEAR(value, 5.05, 0.01);
    EXPECT_EQ(type, qxvtLENGTH);
    ASSERT_FALSE(presented.empty());
    EXPECT_EQ(measured.back(), "5.05 mm");
    EXPECT_EQ(presented.back(), "length 5.05 mm");
    // The hint box is on the window while it is shown and gone once hidden.
    ui::ProcessMessages();
    const ui::TShot shown = ui::GrabClientArea(v);
    v->HideMeasureHint();
    ui::ProcessMessages();
    // A grab differing from the shown one proves that hiding the hint took its box off the window.
    EXPECT_NE(ui::GrabClientArea(v).Pixels, shown.Pixels);
    double ended = 0;
    v->OnDragLenEnd = [&](plat::TObject*, double val) { ended = val; };
    const int32_t objects = v->ObjectCount();
    // Releasing reports the same length and adds no object.
    ui::MouseUp(v, 120, 20);
    EXPECT_NEAR(ended, 5.05, 0.01);
    EXPECT_EQ(v->ObjectCount(), objects);
}

TEST_F(DragFixture, HintShowsTheSelectionAreaThenItsLengthBeforeTheDragLength) {
    v->Select(10, 10, 110, 60);
    ASSERT_GT(v->GetSelectionLength(), 0.0);
    ASSERT_GT(v->GetSelectionArea(), 0.0);
    struct Case {
        TQXVInteractSet items;
        double expected;
        TQXVValType type;
        const char* suffix;
    };
    // Measure area is listed first, so with both it and length enabled the hint carries the
    // selection's area. With length alone it carries the selection's length. In neither case does
    // it carry the drag's length.
    const Case cases[] = {
        {kDragLength | TVantrelVect::viMeasureLength | TVantrelVect::viMeasureArea, v->GetSelectionArea(), qxvtAREA,
         " pixels\xB2"},
        {kDragLength | TVantrelVect::viMeasureLength, v->GetSelectionLength(), qxvtLENGTH, " pixels"},
    };
    for (const Case& c : cases) {
        v->ObjectInteract = c.items;
        double value = 0;
        TQXVValType type = qxvtLENGTH;
        plat::ByteString text;
        v->OnPresentMeasure = [&](plat::TObject*, plat::ByteString& t, double val, TQXVValType vt) {
            value = val;
            text = t;
            type = vt;
        };
        PressAndMove({20, 100}, {{60, 100}, {90, 100}});
        EXPECT_DOUBLE_EQ(value, c.expected);
        EXPECT_EQ(type, c.type);
        const std::string suffix = c.suffix;
        ASSERT_GE(text.size(), suffix.size());
        // Only the unit suffix is checked, not the number before it.
        EXPECT_EQ(text.substr(text.size() - suffix.size()), suffix);
        ui::MouseUp(v, 90, 100);
    }
}

TEST_F(DragFixture, PolylineRubberLineFollowsTheMouseFromTheLastPoint) {
    v->ObjectInteract = TVantrelVect::viPutPolyline;
    // With a white pen, only the rubber line can show dark on the white image.
    v->TemplateObject().PenColor = 0xFFFFFF;  // the object itself stays invisible on white
    ui::Click(v, 20, 20);
    ui::Click(v, 60, 20);
    ui::ProcessMessages();
    ui::MouseMove(v, 60, 100);
    ui::TShot shot = ui::GrabClientArea(v);
    // The line runs from the last click (60,20) down to the mouse at (60,100); x 40 is off it.
    EXPECT_TRUE(Dark(shot.At(60, 60)));
    EXPECT_FALSE(Dark(shot.At(40, 60)));
    // The next move takes the old line away.
    ui::MouseMove(v, 100, 20);
    shot = ui::GrabClientArea(v);
    EXPECT_FALSE(Dark(shot.At(60, 60)));
    EXPECT_TRUE(Dark(shot.At(80, 20)));
}

TEST_F(DragFixture, AngleBandIsDrawnAliasedOverTheWindow) {
    v->ObjectInteract = TVantrelVect::viPutAngle;
    TQXVObject& tpl = v->TemplateObject();
    tpl.PenColor = 0;
    tpl.PenWidth = 1;
    ui::Click(v, 20, 20);
    ui::ProcessMessages();
    ui::MouseMove(v, 150, 117);  // oblique: antialiasing would show grey
    const ui::TShot shot = ui::GrabClientArea(v);
    int black = 0, other = 0;
    // Every pixel must be pure black or pure white; any other value would mean the band was
    // blended.
    for (uint32_t px : shot.Pixels) {
        if (px == 0) ++black;
        else if (px != 0xFFFFFF) ++other;
    }
    EXPECT_GT(black, 100);
    EXPECT_EQ(other, 0);
}

TEST_F(DragFixture, RulerBandShowsTheTemplateRulerWhileDragging) {
    v->ObjectInteract = TVantrelVect::viPutRuler;
    TQXVObject& tpl = v->TemplateObject();
    tpl.PenColor = 0;
    // Ruler type 2 draws the dimension ticks that the checks at both ends expect.
    tpl.RulerType = 2;
    const ui::TShot clean = ui::GrabClientArea(v);
    PressAndMove({20, 120}, {{100, 120}, {180, 120}});
    const ui::TShot shot = ui::GrabClientArea(v);
    for (int x : {30, 100, 170}) EXPECT_TRUE(Dark(shot.At(x, 120))) << x;
    // Dimension ticks stand across both ends.
    EXPECT_TRUE(Dark(shot.At(20, 114)));
    EXPECT_TRUE(Dark(shot.At(180, 126)));
    // Dark at (100,120) only after the press shows it is the band, not anything already on the
    // image.
    EXPECT_FALSE(Dark(clean.At(100, 120)));
    ui::MouseUp(v, 180, 120);
}

}  // namespace

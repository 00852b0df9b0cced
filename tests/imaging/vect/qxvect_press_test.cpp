// Presses and releases of the vector view through simulated input: what each gesture creates,
// selects and reports, the automatic undo around it, keys, and plug-in routing.
#include "imaging/vect/qxvect.h"

#include "imaging/core/qxbitmap.h"
#include "imaging/proc/vantrelproc.h"
#include "platform/forms.h"
#include "platform/messages.h"
#include "platform/testing/ui_input.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace imaging;
namespace ui = plat::uitest;

namespace {

using V = TVantrelVect;

// Lends the tests the press point that snapping moves.
class TTestVect : public TVantrelVect {
public:
    using TVantrelVect::TVantrelVect;
    plat::TPoint Anchor() { return MouseDownPoint(); }
};

// A 200 x 160 view showing a 200 x 160 image one to one, with its events logged.
struct Fixture {
    // Declared before the form: a view that goes away with its editor open still reports the change.
    std::string log;
    plat::TForm form{nullptr, 0};
    TTestVect* v = nullptr;

    Fixture() {
        form.SetBounds(10, 10, 300, 240);
        form.Show();
        v = new TTestVect(&form);
        v->SetBorderStyle(plat::bsNone);
        v->SetParent(&form);
        v->SetBounds(0, 0, 200, 160);
        v->GetCurrentQXBitmap()->Allocate(200, 160, qx24RGB);
        v->Update();
        ui::ProcessMessages();
        auto note = [this](const char* what, int32_t h) { log += std::string(what) + std::to_string(h) + " "; };
        v->OnSelectObject = [note](plat::TObject*, int32_t h) { note("sel", h); };
        v->OnNewObject = [note](plat::TObject*, int32_t h) { note("new", h); };
        v->OnUserSelectObject = [note](plat::TObject*, int32_t h) { note("usel", h); };
        v->OnUserDeselectObject = [note](plat::TObject*, int32_t h) { note("udesel", h); };
        v->OnObjectClick = [note](plat::TObject*, int32_t h) { note("click", h); };
        v->OnObjectDblClick = [note](plat::TObject*, int32_t h) { note("dbl", h); };
        v->OnVectorialChanged = [this](plat::TObject*) { log += "changed "; };
        v->OnBeforeVectorialChanged = [this](plat::TObject*) { log += "before "; };
        v->OnDragLenEnd = [this](plat::TObject*, double) { log += "length "; };
    }

    int32_t Add(uint8_t kind, int32_t l, int32_t t, int32_t r, int32_t b) {
        TQXVObject tpl;
        tpl.Kind = kind;
        tpl.Left = l, tpl.Top = t, tpl.Right = r, tpl.Bottom = b;
        return v->AddObjectFromRecord(tpl);
    }
    int32_t AddPolyline(std::vector<plat::TPoint> points) {
        TQXVObject tpl;
        tpl.Kind = okPolyline;
        tpl.PenColor = 0;
        const int32_t h = v->AddObjectFromRecord(tpl);
        for (plat::TPoint p : points) v->AddPolylinePoint(h, p.X, p.Y);
        return h;
    }
    plat::TRect Box(int32_t h) {
        const TQXVObject* o = v->GetObjectRecord(h);
        return {o->Left, o->Top, o->Right, o->Bottom};
    }
};

// One step of a gesture: press, release, double click (press, release, double press, release),
// a right click, a move, or emptying the image.
struct Step {
    char Op;  // 'd' press, 'u' release, 'D' double click, 'r' right click, 'm' move, 'e' empty
    int X, Y;
    plat::TShiftState Shift = 0;
};

void Play(Fixture& f, const std::vector<Step>& steps) {
    for (const Step& s : steps) {
        switch (s.Op) {
        case 'd': ui::MouseDown(f.v, s.X, s.Y, plat::mbLeft, s.Shift); break;
        case 'u': ui::MouseUp(f.v, s.X, s.Y, plat::mbLeft, s.Shift); break;
        case 'D': ui::DoubleClick(f.v, s.X, s.Y, s.Shift); break;
        case 'r': ui::Click(f.v, s.X, s.Y, plat::mbRight, s.Shift); break;
        case 'm': ui::MouseMove(f.v, s.X, s.Y, s.Shift); break;
        case 'e': f.v->Blank(); break;
        }
        ui::ProcessMessages();
    }
}

std::vector<Step> ClickAt(int x, int y, plat::TShiftState shift = 0) { return {{'d', x, y, shift}, {'u', x, y, shift}}; }

TEST(VectPress, GesturesCreateObjectsSelectThemAndReportInOrder) {
    struct Case {
        const char* Name;
        TQXVInteractSet Items;
        bool Centre;
        std::vector<Step> Steps;
        int32_t Count;
        uint8_t State;  // creation state after the gesture
        plat::TRect LastBox;
        const char* Log;  // nullptr: not checked
        TQXVObjectFlags Flags = ofAll;  // of the template
    };
    const Case cases[] = {
        {"click keeps the template size at the click", V::viPutBox, false, ClickAt(30, 20), 1, okNone, {30, 20, 93, 83},
         "before sel-3 new0 sel0 changed "},
        {"click centres the template", V::viPutBox, true, ClickAt(100, 80), 1, okNone, {68, 48, 131, 111}, nullptr},
        {"no click objects: a click creates nothing", V::viPutBox | V::viNoClickObjects, false, ClickAt(30, 20), 0,
         okNone, {}, ""},
        {"no click objects: a drag creates the box", V::viPutBox | V::viNoClickObjects, false,
         {{'d', 10, 10}, {'m', 50, 40}, {'u', 50, 40}}, 1, okNone, {10, 10, 50, 40}, nullptr},
        {"a drag backwards orders the box", V::viPutEllipse, false, {{'d', 60, 50}, {'m', 20, 10}, {'u', 20, 10}}, 1,
         okNone, {20, 10, 60, 50}, nullptr},
        {"Ctrl squares a box along the longer offset", V::viPutBox, false,
         {{'d', 10, 10}, {'m', 30, 15, plat::ssCtrl}, {'u', 30, 15, plat::ssCtrl}}, 1, okNone, {10, 10, 30, 30},
         nullptr},
        {"Ctrl squares upwards too", V::viPutBox, false,
         {{'d', 10, 10}, {'m', 30, 5, plat::ssCtrl}, {'u', 30, 5, plat::ssCtrl}}, 1, okNone, {10, 10, 30, 30},
         nullptr},
        {"a template without size takes its own size at the release", V::viPutBox, false,
         {{'d', 10, 10}, {'m', 30, 20}, {'m', 50, 40}, {'u', 50, 40}}, 1, okNone, {50, 40, 113, 103}, nullptr,
         ofAll & ~ofSizeable},
        {"a line keeps its direction", V::viPutLine | V::viPutBox, false, {{'d', 60, 50}, {'m', 20, 10}, {'u', 20, 10}},
         1, okNone, {60, 50, 20, 10}, nullptr},
        {"drag length keeps nothing", V::viDragLength, false, {{'d', 10, 10}, {'m', 50, 40}, {'u', 50, 40}}, 0, okNone,
         {}, "length "},
        {"the right button creates nothing", V::viPutBox, false, {{'r', 30, 20}}, 0, okNone, {}, ""},
        {"an empty image starts nothing", V::viPutBox | V::viPutPolyline, false, {{'e', 0, 0}, {'d', 0, 0}, {'u', 0, 0}},
         0, okNone, {}, ""},
        {"angle by three clicks", V::viPutAngle, false, [] {
             std::vector<Step> s = ClickAt(20, 80);
             for (const Step& x : ClickAt(60, 40)) s.push_back(x);
             for (const Step& x : ClickAt(100, 80)) s.push_back(x);
             return s;
         }(),
         1, okNone, {20, 0, 100, 80}, "sel-3 sel0 changed new0 "},
        {"a double click does not set an angle point", V::viPutAngle, false, {{'D', 20, 80}}, 1, okAngle, {},
         "sel-3 "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Fixture f;
        f.v->ObjectInteract = c.Items;
        f.v->CenterNewObjects = c.Centre;
        f.v->TemplateObject().Flags = c.Flags;
        Play(f, c.Steps);
        ASSERT_EQ(f.v->ObjectCount(), c.Count);
        EXPECT_EQ(f.v->CreationState(), c.State);
        if (c.Count > 0 && c.LastBox.Right != 0) {
            EXPECT_EQ(f.Box(c.Count - 1), c.LastBox);
            EXPECT_EQ(f.v->SelectedObjects(), std::vector<int32_t>{c.Count - 1});
        }
        if (c.Log) {
            EXPECT_EQ(f.log, c.Log);
        }
    }
}

TEST(VectPress, AngleSnapsItsVertexWithCtrlAndMovesTheAnchorThere) {
    Fixture f;
    f.v->ObjectInteract = V::viPutAngle;
    Play(f, ClickAt(20, 80));
    Play(f, {{'d', 100, 70, plat::ssCtrl}});
    EXPECT_EQ(f.v->Anchor(), (plat::TPoint{100, 80}));
    Play(f, {{'u', 100, 70, plat::ssCtrl}});
    Play(f, ClickAt(100, 20));
    const TQXVObject* a = f.v->GetObjectRecord(0);
    EXPECT_EQ(a->AnglePoints[0], (plat::TPoint{20, 80}));
    EXPECT_EQ(a->AnglePoints[1], (plat::TPoint{100, 80}));
    EXPECT_EQ(a->AnglePoints[2], (plat::TPoint{100, 20}));
    EXPECT_EQ(f.v->CreationState(), okNone);
}

TEST(VectPress, PolylineCloseModes) {
    for (uint8_t mode : {0, 1, 2}) {
        SCOPED_TRACE(int(mode));
        Fixture f;
        f.v->ObjectInteract = V::viPutPolyline;
        f.v->PolylineCloseMode = mode;
        if (mode == 2) {
            // Drawn freehand: the moves with the button held add points, the release ends it.
            Play(f, {{'d', 10, 10}, {'m', 30, 10}, {'m', 30, 40}, {'u', 30, 40}});
            EXPECT_EQ(f.v->CreationState(), okNone);
            EXPECT_EQ(f.v->GetObjectRecord(0)->PolyPointCount(), 3);
            EXPECT_EQ(f.Box(0), (plat::TRect{10, 10, 30, 40}));
            EXPECT_EQ(f.log, "sel-3 before sel-3 new0 sel0 changed ");
            continue;
        }
        Play(f, ClickAt(10, 10));
        Play(f, ClickAt(50, 10));
        Play(f, {{'D', 50, 50}});
        ASSERT_EQ(f.v->ObjectCount(), 1);
        const TQXVObject* o = f.v->GetObjectRecord(0);
        EXPECT_EQ(o->PolyPointCount(), 3);
        EXPECT_EQ(f.Box(0), (plat::TRect{10, 10, 50, 50}));
        if (mode == 0) {
            EXPECT_EQ(f.v->CreationState(), okNone);
            EXPECT_EQ(f.v->SelectedObjects(), std::vector<int32_t>{0});
            EXPECT_EQ(f.log, "sel-3 sel0 changed new0 ");
        } else {
            EXPECT_EQ(f.v->CreationState(), okPolyline);
            EXPECT_TRUE(f.v->SelectedObjects().empty());
        }
    }
}

TEST(VectPress, PolylineCtrlSnapsAgainstTheLastPoint) {
    Fixture f;
    f.v->ObjectInteract = V::viPutPolyline;
    Play(f, ClickAt(10, 10));
    Play(f, ClickAt(90, 14, plat::ssCtrl));
    Play(f, {{'D', 90, 60}});
    const TQXVObject* o = f.v->GetObjectRecord(0);
    ASSERT_EQ(o->PolyPointCount(), 3);
    EXPECT_EQ(o->PolyPoints[1], (plat::TPoint{90, 10}));
}

TEST(VectPress, ClickSelectionWithShiftAndDeferredRelease) {
    Fixture f;
    f.v->ObjectInteract = V::viEdit;
    f.v->MaxSelectDistance = 5;  // else a click anywhere picks the nearest object
    const int32_t a = f.Add(okBox, 10, 10, 40, 40);
    const int32_t b = f.Add(okBox, 100, 10, 140, 40);
    // Points on the outlines away from the grips.
    Play(f, ClickAt(17, 10));
    Play(f, ClickAt(110, 10, plat::ssShift));
    EXPECT_EQ(f.v->SelectedObjects(), (std::vector<int32_t>{a, b}));
    // A plain press on one of two selected objects keeps both until the release.
    Play(f, {{'d', 110, 10}});
    EXPECT_EQ(f.v->SelectedObjects().size(), 2u);
    EXPECT_EQ(f.v->ActiveGrip(), 3);
    f.log.clear();
    Play(f, {{'u', 110, 10}});
    EXPECT_EQ(f.v->SelectedObjects(), std::vector<int32_t>{b});
    EXPECT_EQ(f.v->ActiveGrip(), 0);
    EXPECT_EQ(f.log, "udesel0 sel-3 sel1 click1 ");
    // Shift-click adds, and on a selected object removes it at the release.
    Play(f, ClickAt(10, 17, plat::ssShift));
    EXPECT_EQ(f.v->SelectedObjects(), (std::vector<int32_t>{b, a}));
    f.log.clear();
    Play(f, ClickAt(10, 17, plat::ssShift));
    EXPECT_EQ(f.v->SelectedObjects(), std::vector<int32_t>{b});
    EXPECT_EQ(f.log, "udesel0 sel0 click0 ");
    // A click on empty space clears the selection.
    Play(f, ClickAt(80, 120));
    EXPECT_TRUE(f.v->SelectedObjects().empty());
}

TEST(VectPress, GripDragReleaseOrdersTheBoxAndReportsTheChange) {
    Fixture f;
    f.v->ObjectInteract = V::viEdit;
    const int32_t h = f.Add(okBox, 40, 40, 80, 80);
    f.v->AddSelObject(h);
    Play(f, {{'d', 80, 80}});
    EXPECT_EQ(f.v->ActiveGrip(), 2);
    EXPECT_EQ(f.v->GetObjectRecord(h)->SavedBounds, (plat::TRect{40, 40, 80, 80}));
    // What moves with the button held would leave: the right edge dragged past the left one.
    f.v->GetObjectRecord(h)->Right = 20;
    f.log.clear();
    Play(f, {{'u', 20, 80}});
    EXPECT_EQ(f.Box(h), (plat::TRect{20, 40, 40, 80}));
    EXPECT_EQ(f.log, "changed click0 ");
}

TEST(VectPress, PolylineVertexDeleteNeedsThreePointsAndSegmentsTakeNewVertices) {
    Fixture f;
    f.v->ObjectInteract = V::viEditPolyline;
    const int32_t h = f.AddPolyline({{20, 20}, {100, 20}, {100, 100}});
    f.v->AddSelObject(h);
    TQXVObject* o = f.v->GetObjectRecord(h);
    // The hit tests read the client points of the last drawing: one to one here.
    auto drawn = [o] { o->DrawnPoints = o->PolyPoints; };
    drawn();
    // Ctrl at the release deletes the grabbed vertex; the box follows the points left.
    Play(f, ClickAt(100, 100, plat::ssCtrl));
    ASSERT_EQ(o->PolyPointCount(), 2);
    EXPECT_EQ(f.Box(h), (plat::TRect{20, 20, 100, 20}));
    EXPECT_NE(f.log.find("changed"), std::string::npos);
    drawn();
    Play(f, ClickAt(20, 20, plat::ssCtrl));
    EXPECT_EQ(o->PolyPointCount(), 2);
    // Indexes from a drawing older than the points find nothing past them.
    o->DrawnPoints.push_back({150, 20});
    o->DrawnPoints.push_back({150, 100});
    Play(f, ClickAt(150, 60));
    EXPECT_EQ(o->PolyPointCount(), 2);
    drawn();
    // A click on a segment inserts a vertex after its first point.
    Play(f, ClickAt(60, 20));
    ASSERT_EQ(o->PolyPointCount(), 3);
    EXPECT_EQ(o->PolyPoints[1], (plat::TPoint{60, 20}));
    // A vertex grabbed by an earlier press is no longer held: a Ctrl release in another mode keeps it.
    drawn();
    Play(f, ClickAt(100, 20));
    f.v->ObjectInteract = V::viEdit;
    Play(f, ClickAt(100, 20, plat::ssCtrl));
    EXPECT_EQ(o->PolyPointCount(), 3);
}

TEST(VectPress, TextEditingFromDoubleClickEscAndNewText) {
    Fixture f;
    f.v->ObjectInteract = V::viEdit;
    const int32_t box = f.Add(okBox, 120, 10, 160, 40);
    const int32_t text = f.Add(okText, 10, 10, 80, 40);
    f.v->AddSelObject(box);
    f.log.clear();
    Play(f, {{'D', 40, 25}});
    // The double click names the object and leaves it alone selected in its editor; the release
    // that follows belongs to the editor.
    EXPECT_EQ(f.v->SelectedObjects(), std::vector<int32_t>{text});
    EXPECT_EQ(f.v->TextEditObject, text);
    EXPECT_EQ(f.log.substr(f.log.find("dbl1")), "dbl1 sel-3 sel1 ") << f.log;

    ui::PressKey(f.v, plat::VK_ESCAPE);
    EXPECT_EQ(f.v->TextEditObject, -1);
    // F2 opens only a first selected text.
    f.v->UnSelAllObjects();
    f.v->AddSelObject(box);
    f.v->AddSelObject(text);
    ui::PressKey(f.v, plat::VK_F2);
    EXPECT_EQ(f.v->TextEditObject, -1);

    // A new text object goes to its editor instead of reporting the change.
    f.v->ObjectInteract = V::viPutText;
    f.log.clear();
    Play(f, ClickAt(50, 100));
    EXPECT_EQ(f.v->ObjectCount(), 3);
    EXPECT_EQ(f.log, "before sel-3 new2 sel2 ");
    EXPECT_EQ(f.v->TextEditObject, 2);
    EXPECT_TRUE(f.v->ObjectsChanged);
}

TEST(VectPress, AutoUndoKeepsOnlySnapshotsOfChanges) {
    for (TQXVUndoMode mode : {qxumSeparated, qxumShared}) {
        SCOPED_TRACE(int(mode));
        Fixture f;
        f.v->ObjAutoUndo = true;
        f.v->ObjUndoMode = mode;
        f.v->ObjUndoLimit = 5;
        TVantrelProc* proc = f.v->GetProc();
        proc->SetUndoLimit(5);
        auto count = [&] { return mode == qxumSeparated ? f.v->ObjUndoCount() : proc->GetUndoCount(); };
        f.v->ObjectInteract = V::viPutBox;
        Play(f, ClickAt(30, 30));
        EXPECT_EQ(count(), 1);
        // A click that selects nothing changes nothing: its snapshot goes again.
        f.v->ObjectInteract = V::viEdit;
        Play(f, ClickAt(150, 150));
        EXPECT_EQ(count(), 1);
        // The points of an angle span three presses: one snapshot, kept.
        f.v->ObjectInteract = V::viPutAngle;
        Play(f, ClickAt(20, 80));
        Play(f, ClickAt(60, 40));
        Play(f, ClickAt(100, 80));
        EXPECT_EQ(count(), 2);
        EXPECT_EQ(f.v->ObjectCount(), 2);
    }
}

// Records what the view hands to a plug-in object.
class TRecordingPlugIn : public TQXVPlugIn {
public:
    explicit TRecordingPlugIn(std::string* log) : Log(log) {}
    std::unique_ptr<TQXVPlugIn> Clone() const override { return std::make_unique<TRecordingPlugIn>(Log); }
    void MouseDown(plat::TMouseButton, plat::TShiftState, int32_t x, int32_t y) override {
        *Log += "down" + std::to_string(x) + "," + std::to_string(y) + " ";
    }
    void MouseUp(plat::TMouseButton, plat::TShiftState, int32_t, int32_t) override { *Log += "up "; }
    void KeyDown(int32_t key, plat::TShiftState) override { *Log += "key" + std::to_string(key) + " "; }
    std::string* Log;
};

TEST(VectPress, PlugInObjectsGetPressesReleasesAndKeys) {
    Fixture f;
    std::string calls;
    TQXVObject tpl;
    tpl.Kind = okPlugIn;
    tpl.Left = 20, tpl.Top = 20, tpl.Right = 80, tpl.Bottom = 60;
    tpl.PlugInObject = std::make_unique<TRecordingPlugIn>(&calls);
    const int32_t h = f.v->AddObjectFromRecord(tpl);
    f.v->ObjectInteract = V::viEdit;
    f.v->MaxSelectDistance = 5;
    Play(f, ClickAt(50, 40));
    EXPECT_EQ(f.v->SelectedObjects(), std::vector<int32_t>{h});
    ui::PressKey(f.v, 'A');
    // Outside the object nothing arrives; a key needs the object alone selected.
    Play(f, ClickAt(150, 120));
    ui::PressKey(f.v, 'B');
    EXPECT_EQ(calls, "down50,40 up key65 ");
}

}  // namespace

// The vector view in a real window: objects over an image, a selection and an open memo editor.
//   bench_vect_screenshot                         the same scene offscreen: the editor is placed
//   bench_vect_screenshot --show --shot FILE      a form with the scene; ImageMagick's `import`
//                                                 captures the screen and the objects' colours, the
//                                                 selection's grips and the editor's box and text
//                                                 are checked
// Prints "vect screenshot: ok" or what differs (exit status 1).
#include "imaging/core/engine_startup.h"
#include "imaging/core/qxbitmap.h"
#include "imaging/vect/qxtextc.h"
#include "imaging/vect/qxvect.h"
#include "platform/forms.h"
#include "platform/graphics.h"
#include "platform/gui_session.h"
#include "platform/sysutils.h"
#include "platform/winuser.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace {

using namespace plat;
using namespace imaging;

// Checks compare GetPixel results with these constants exactly.
constexpr COLORREF kRed = RGB(255, 0, 0), kBlue = RGB(0, 0, 255), kYellow = RGB(255, 255, 0),
                   kWhite = RGB(255, 255, 255), kBlack = RGB(0, 0, 0), kGreen = RGB(0, 160, 0);

// Pumps the message loop 30 times, 10 ms apart, so that queued showing, painting and focus changes
// are handled before anything is examined.
void Settle()
{
    for (int i = 0; i < 30; ++i) {
        Application()->ProcessMessages();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// Each call overwrites the template's kind, bounds, pen, brush colour and style, so other template
// fields carry over from one object to the next. Unfilled objects get a clear brush so the white
// image shows through. The returned index is what AddSelObject and TextEditObject take.
int32_t AddObject(TVantrelVect& v, uint8_t kind, TRect r, COLORREF pen, COLORREF brush, bool filled)
{
    TQXVObject& t = v.TemplateObject();
    t.Kind = kind;
    t.Left = r.Left, t.Top = r.Top, t.Right = r.Right, t.Bottom = r.Bottom;
    t.PenColor = int32_t(pen);
    t.PenWidth = 3;
    t.BrushColor = int32_t(brush);
    t.BrushStyle = filled ? bsSolid : bsClear;
    return v.AddObjectFromRecord(t);
}

// A view with a red box (selected), a blue line, a green ellipse and a yellow memo being edited.
struct Scene {
    TForm form{nullptr, 0};
    TVantrelVect* view = nullptr;
    // Stays -1 until the constructor stores the memo's index.
    int32_t memo = -1;
    // Placed expects the editor at kMemo grown by one pixel to the right and at the bottom.
    static constexpr TRect kBox{20, 40, 150, 140}, kMemo{200, 40, 360, 140};

    Scene()
    {
        form.SetBorderStyle(bsSingle);
        form.SetCaption(u"vect_screenshot");
        form.SetBounds(40, 40, 520, 360);
        view = new TVantrelVect(&form);
        view->SetBorderStyle(bsNone);
        view->SetParent(&form);
        view->SetBounds(10, 10, 480, 300);
        TQXBitmap& img = *view->GetCurrentQXBitmap();
        // 480 x 300 matches the view's client area. Setting every byte to 255 makes the image
        // white, which the check at client 470, 20 expects.
        img.Allocate(480, 300, qx24RGB);
        for (int y = 0; y < 300; ++y) std::memset(img.GetScanline(y), 255, 480 * 3);
        TFont font;
        font.SetName(u"Liberation Sans");
        font.SetHeight(-18);
        view->SetObjFont(kObjTemplate, font);

        const int32_t box = AddObject(*view, okBox, kBox, kBlack, kRed, true);
        AddObject(*view, okLine, TRect{20, 200, 360, 260}, kBlue, kWhite, false);
        AddObject(*view, okEllipse, TRect{380, 160, 460, 280}, kGreen, kWhite, false);
        memo = AddObject(*view, okMemo, kMemo, kBlack, kYellow, true);
        view->GetObjectRecord(memo)->Text = "In place\nmemo";
        view->GetObjectRecord(memo)->MemoBorderColor = int32_t(kBlack);
        // Placed requires the editor to be visible and focused. So the form is shown and the view
        // focused before StartTextEdit opens the object named by TextEditObject.
        form.Show();
        view->Update();
        view->AddSelObject(box);
        view->SetFocus();
        view->TextEditObject = memo;
        view->StartTextEdit();
        Settle();
    }
};

// Returns 0 or 1. The memo must be the edited object, and its control must be visible and focused
// and hold the text verbatim. Its bounds must cover kMemo plus one pixel, so the 160 x 100 memo
// gives a 161 x 101 editor.
int Placed(Scene& s)
{
    TQXTextControl* c = s.view->TextControl();
    const bool ok = s.view->TextEditObject == s.memo && c->Visible() && c->Focused() &&
                    c->BoundsRect() == Rect(200, 40, 361, 141) && c->Text() == "In place\nmemo";
    if (!ok) std::printf("differs: the memo editor is not open over its object\n");
    return ok ? 0 : 1;
}

int Screenshot(Scene& s, const std::string& importTool, const std::string& shot)
{
    if (Placed(s) != 0) return 1;
    // The whole screen is captured, so screen coordinates index the capture directly.
    const std::string cmd = importTool + " -window root 'BMP3:" + shot + "'";
    if (std::system(cmd.c_str()) != 0) {
        std::printf("vect screenshot: %s failed\n", importTool.c_str());
        return 1;
    }
    TBitmap screen;
    try {
        screen.LoadFromFile(Utf8ToWide(shot));
    } catch (const std::exception& e) {
        std::printf("vect screenshot: cannot read the capture (%s)\n", e.what());
        return 1;
    }
    const TPoint o = s.view->ClientToScreen(TPoint{0, 0});
    const HDC dc = screen.Canvas().Handle();
    auto at = [&](int x, int y) { return GetPixel(dc, o.X + x, o.Y + y); };
    int bad = 0;
    struct Check {
        const char* what;
        TPoint p;
        COLORREF want;
    };
    // The points are inside the red box, inside the memo, and at 470, 20, clear of every object,
    // where only the white image shows.
    const Check checks[] = {
        {"box inside", {85, 90}, kRed},
        {"memo editor's box", {350, 130}, kYellow},
        {"image", {470, 20}, kWhite},
    };
    for (const Check& c : checks) {
        const COLORREF got = at(c.p.X, c.p.Y);
        if (got != c.want) {
            ++bad;
            std::printf("differs: %s at client %d,%d: %06X, wanted %06X\n", c.what, c.p.X, c.p.Y, got, c.want);
        }
    }
    // The line passes (190, 230); the memo's first line holds dark text.
    int blue = 0, dark = 0;
    // The line runs from 20, 200 to 360, 260, so at x 190 it is at y 200 + 60 x 170 / 340 = 230.
    // One clearly blue pixel in the 9 x 9 window around that point suffices.
    for (int y = 226; y <= 234; ++y)
        for (int x = 186; x <= 194; ++x) {
            const COLORREF c = at(x, y);
            if (GetBValue(c) > 180 && GetRValue(c) < 90 && GetGValue(c) < 90) ++blue;
        }
    // This is the area of the memo's first text line. At least 20 pixels with a channel sum under
    // 200 count as text.
    for (int y = 44; y <= 70; ++y)
        for (int x = 204; x <= 300; ++x) {
            const COLORREF c = at(x, y);
            if (GetRValue(c) + GetGValue(c) + GetBValue(c) < 200) ++dark;
        }
    // Grips of the selected box sit on its edges: light fill over the red inside.
    for (const TPoint g : {TPoint{85, 42}, TPoint{148, 90}, TPoint{22, 138}}) {
        const COLORREF c = at(g.X, g.Y);
        if (GetGValue(c) < 100 || GetBValue(c) < 60) {
            ++bad;
            std::printf("differs: no grip at client %d,%d: %06X\n", g.X, g.Y, c);
        }
    }
    if (blue == 0) {
        ++bad;
        std::printf("differs: no blue line pixel near client 190,230\n");
    }
    if (dark < 20) {
        ++bad;
        std::printf("differs: the memo editor shows no text (%d dark pixels)\n", dark);
    }
    if (bad == 0) std::printf("vect screenshot: ok\n");
    return bad == 0 ? 0 : 1;
}

}  // namespace

// An option missing its value is ignored. Without --show the platform goes offscreen before the
// GUI session starts, and only the placement is checked.
int main(int argc, char** argv)
{
    bool show = false;
    std::string importTool = "/usr/bin/import", shot;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--show") == 0) show = true;
        else if (std::strcmp(argv[i], "--import") == 0 && i + 1 < argc) importTool = argv[++i];
        else if (std::strcmp(argv[i], "--shot") == 0 && i + 1 < argc) shot = argv[++i];
    }
    if (!show) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    TGuiSession gui(argc, argv);
    TQXEngineScope engine;
    if (show && shot.empty()) {
        std::fprintf(stderr, "vect_screenshot: --show needs --shot FILE\n");
        return 2;
    }
    Scene scene;
    const int rc = show ? Screenshot(scene, importTool, shot) : Placed(scene);
    // Screenshot prints its own ok line.
    if (!show && rc == 0) std::printf("vect screenshot: ok\n");
    // Ends the open text edit while the view still exists.
    scene.view->CancelInteraction();
    return rc;
}

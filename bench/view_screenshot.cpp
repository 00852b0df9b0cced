// The single-image view in a real window, and its worked numbers.
//   bench_view_screenshot --check                 the zoom and scrolling numbers, offscreen
//   bench_view_screenshot --show --shot FILE      a form with a view showing a four-colour image
//                                                 at 200 % with both scroll bars; ImageMagick's
//                                                 `import` captures the screen and the image's
//                                                 colours, the bars and a scrolled view are checked
// Prints "view screenshot: ok" or what differs (exit status 1).
#include "view_paint_check.h"

#include "imaging/core/engine_startup.h"
#include "imaging/core/qxbitmap.h"
#include "imaging/views/vantrelview.h"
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

// These are compared with GetPixel results exactly, so the image must hold the same values.
constexpr COLORREF kRed = RGB(255, 0, 0), kBlue = RGB(0, 0, 255), kGreen = RGB(0, 160, 0),
                   kYellow = RGB(255, 255, 0);

// Pumps the message loop 30 times, 10 ms apart, so that showing, zooming and scrolling have
// painted before a capture.
void Settle()
{
    for (int i = 0; i < 30; ++i) {
        Application()->ProcessMessages();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// 300 x 200 in quadrants: red, blue over green, yellow.
void FillQuadrants(TQXBitmap& b)
{
    b.Allocate(300, 200, qx24RGB);
    for (int y = 0; y < 200; ++y) {
        TQXRGB* row = reinterpret_cast<TQXRGB*>(b.GetScanline(y));
        for (int x = 0; x < 300; ++x) {
            const COLORREF c = y < 100 ? (x < 150 ? kRed : kBlue) : (x < 150 ? kGreen : kYellow);
            // With the RGB layout, red is in the low byte, so the initializer passes TQXRGB the
            // blue, green and red bytes in that order.
            row[x] = TQXRGB{static_cast<uint8_t>(c >> 16), static_cast<uint8_t>(c >> 8), static_cast<uint8_t>(c)};
        }
    }
}

// At 200 % the 300 x 200 bitmap becomes 600 x 400, larger than the 400 x 300 view, so both scroll
// bars must appear.
int Screenshot(const std::string& importTool, const std::string& shot)
{
    TForm form(nullptr, 0);
    form.SetBorderStyle(bsSingle);
    form.SetCaption(u"view_screenshot");
    form.SetBounds(40, 40, 480, 380);
    // Uses TCheckView, so GetCurrentQXBitmap is never null when the image is filled.
    auto* view = new view_paint_check::TCheckView(&form);
    view->SetParent(&form);
    view->SetBackground(static_cast<TColor>(RGB(128, 128, 128)));
    view->SetBounds(20, 20, 400, 300);
    FillQuadrants(*view->GetCurrentQXBitmap());
    form.Show();
    view->Update();
    view->SetZoom(200);
    Settle();

    struct Check {
        const char* what;
        TPoint p;  // client coordinates
        COLORREF want;
        // When set, the pixel must differ from want, which is the colour the image would show
        // there if no bar covered it.
        bool notEqual = false;
    };
    // Captures the whole screen into shot anew, so each call sees the current state. Returns the
    // number of mismatches, or 1 when the capture cannot be made or read.
    auto capture = [&](const Check* checks, size_t n) {
        const std::string cmd = importTool + " -window root 'BMP3:" + shot + "'";
        if (std::system(cmd.c_str()) != 0) {
            std::printf("view screenshot: %s failed\n", importTool.c_str());
            return 1;
        }
        TBitmap screen;
        try {
            screen.LoadFromFile(Utf8ToWide(shot));
        } catch (const std::exception& e) {
            std::printf("view screenshot: cannot read the capture (%s)\n", e.what());
            return 1;
        }
        const TPoint o = view->ClientToScreen(TPoint{0, 0});
        int bad = 0;
        for (size_t i = 0; i < n; ++i) {
            const Check& c = checks[i];
            const COLORREF got = GetPixel(screen.Canvas().Handle(), o.X + c.p.X, o.Y + c.p.Y);
            // Fails when equality matches notEqual: either a wanted colour is not found, or a
            // forbidden one is found.
            if ((got == c.want) == c.notEqual) {
                ++bad;
                std::printf("differs: %s at client %d,%d: %06X, %s %06X\n", c.what, c.p.X, c.p.Y, got,
                            c.notEqual ? "must not be" : "wanted", c.want);
            }
        }
        return bad;
    };

    int bad = 0;
    if (!view->HorzScrollBarShown() || !view->VertScrollBarShown()) {
        std::printf("differs: both scroll bars wanted at 200 %%\n");
        ++bad;
    }
    // The usable sizes exclude the bars, so uw + 8 and uh + 8 fall on the vertical and horizontal
    // bar.
    const int uw = view->GetUsableWidth(), uh = view->GetUsableHeight();
    // At the origin: client (x, y) shows bitmap (x / 2, y / 2).
    const Check atOrigin[] = {
        {"top left quadrant", {20, 20}, kRed},
        {"top right quadrant", {uw - 20, 20}, kBlue},
        {"bottom left quadrant", {20, uh - 20}, kGreen},
        {"vertical bar", {uw + 8, uh / 2}, kBlue, true},
        {"horizontal bar", {uw / 2, uh + 8}, kGreen, true},
    };
    bad += capture(atOrigin, std::size(atOrigin));
    // Scrolled so that bitmap (160, 110) is at the top left.
    view->SetViewXY(320, 220);
    Settle();
    const Check scrolled[] = {{"bottom right quadrant after scrolling", {5, 5}, kYellow}};
    bad += capture(scrolled, std::size(scrolled));
    if (bad == 0) std::printf("view screenshot: ok\n");
    return bad == 0 ? 0 : 1;
}

}  // namespace

// Without --show the worked-number check runs whether or not --check is given. --show without a
// file returns 2.
int main(int argc, char** argv)
{
    bool show = false, check = false;
    std::string importTool = "/usr/bin/import", shot;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--show") == 0) show = true;
        else if (std::strcmp(argv[i], "--check") == 0) check = true;
        else if (std::strcmp(argv[i], "--import") == 0 && i + 1 < argc) importTool = argv[++i];
        else if (std::strcmp(argv[i], "--shot") == 0 && i + 1 < argc) shot = argv[++i];
    }
    // This must be set before the GUI session starts.
    if (!show) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    TGuiSession gui(argc, argv);
    TQXEngineScope engine;
    if (show) {
        if (shot.empty()) {
            std::fprintf(stderr, "view_screenshot: --show needs --shot FILE\n");
            return 2;
        }
        return Screenshot(importTool, shot);
    }
    (void)check;
    // This is the global ViewPaintCheck from view_paint_check.h, which forwards to the namespace's
    // function.
    return ViewPaintCheck();
}

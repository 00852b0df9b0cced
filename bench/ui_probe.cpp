// Facts of the user-interface layer, one line each, and the cost of painting at once.
//
//   bench_ui_probe                 offscreen: metrics, client sizes, WM_SIZE inside ShowScrollBar,
//                                  message order, drop after free, and 200 paint-at-once cycles
//                                  of a 1600 x 1000 control (BitBlt onto its canvas, then the
//                                  flush) against GDI+-shaped DrawImage of the same picture 1:1;
//                                  the ratio must stay at or below 2.5 (exit status 1 otherwise).
//   bench_ui_probe --show --import /usr/bin/import --shot FILE
//                                  on a real display (scripts/ui-screenshot.sh): a form whose
//                                  control paints a known pattern, partly in WM_PAINT, partly at
//                                  once, with a client edge and a scroll bar; `import` captures
//                                  the screen into FILE and the pattern's points are compared.
#include "platform/controls.h"
#include "platform/forms.h"
#include "platform/gdiplus.h"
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
#include <vector>

using namespace plat;

namespace {

// A control with a chosen border that records WM_SIZE and its own messages.
class Probe : public TCustomControl {
public:
    Probe(TComponent* owner, DWORD exStyle, DWORD style) : TCustomControl(owner), FExStyle(exStyle), FStyle(style) {}
    std::vector<UINT> received;
    std::vector<UINT>* sink = nullptr;  // outlives the probe
    int sizes = 0;
    TSize lastSize;
    std::function<void(TCanvas&)> paint;
    void WndProc(TMessage& m) override
    {
        if (m.Msg == WM_SIZE) {
            ++sizes;
            lastSize = TSize{LOWORD(static_cast<uintptr_t>(m.LParam)), HIWORD(static_cast<uintptr_t>(m.LParam))};
        }
        if (m.Msg >= WM_USER && m.Msg < CM_BASE) {
            received.push_back(m.Msg);
            if (sink) sink->push_back(m.Msg);
        }
        TCustomControl::WndProc(m);
    }

protected:
    void CreateParams(TCreateParams& p) override
    {
        TCustomControl::CreateParams(p);
        p.ExStyle |= FExStyle;
        p.Style |= FStyle;
    }
    void Paint() override
    {
        if (paint) paint(Canvas());
    }

private:
    DWORD FExStyle, FStyle;
};

void Pump(int rounds = 3)
{
    for (int i = 0; i < rounds; ++i) Application()->ProcessMessages();
}

double Seconds(std::chrono::steady_clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

int Facts()
{
    for (auto [name, index] : {std::pair{"SM_CXEDGE", SM_CXEDGE}, {"SM_CXBORDER", SM_CXBORDER},
                               {"SM_CXVSCROLL", SM_CXVSCROLL}, {"SM_CYHSCROLL", SM_CYHSCROLL},
                               {"SM_CYCAPTION", SM_CYCAPTION}, {"SM_CXFIXEDFRAME", SM_CXFIXEDFRAME},
                               {"SM_CXSIZEFRAME", SM_CXSIZEFRAME}, {"SM_REMOTESESSION", SM_REMOTESESSION},
                               {"SM_SWAPBUTTON", SM_SWAPBUTTON}})
        std::printf("metric %s %d\n", name, GetSystemMetrics(index));

    TForm form(nullptr, 0);
    form.SetBorderStyle(bsSingle);
    form.SetBounds(0, 0, 400, 300);
    form.Show();
    struct Border {
        const char* name;
        DWORD ex, style;
    };
    for (const Border& b : {Border{"client edge", WS_EX_CLIENTEDGE, 0}, Border{"border", 0, WS_BORDER},
                            Border{"none", 0, 0}}) {
        auto* p = new Probe(&form, b.ex, b.style);
        p->SetParent(&form);
        p->SetBounds(0, 0, 200, 100);
        std::printf("client 200x100 with %s: %dx%d\n", b.name, p->ClientWidth(), p->ClientHeight());
        const int before = p->sizes;
        ShowScrollBar(p->Handle(), SB_VERT, 1);
        std::printf("client 200x100 with %s and a vertical bar: %dx%d; WM_SIZE inside ShowScrollBar: %s (%dx%d)\n",
                    b.name, p->ClientWidth(), p->ClientHeight(), p->sizes > before ? "yes" : "no", p->lastSize.cx,
                    p->lastSize.cy);
        delete p;
    }
    TForm palette(nullptr, 0);
    palette.SetBorderStyle(bsDialog);
    palette.SetBounds(0, 0, 520, 199);
    std::printf("dialog form 520x199: client %dx%d\n", palette.ClientWidth(), palette.ClientHeight());

    auto* p = new Probe(&form, 0, 0);
    p->SetParent(&form);
    for (UINT m = WM_USER + 1; m <= WM_USER + 5; ++m) PostMessage(p->Handle(), m, 0, 0);
    Pump();
    std::string order;
    for (UINT m : p->received) order += (order.empty() ? "" : ",") + std::to_string(m - WM_USER);
    std::printf("posted order: %s\n", order.c_str());
    std::vector<UINT> after;
    p->sink = &after;
    HWND h = p->Handle();
    PostMessage(h, WM_USER + 9, 0, 0);
    delete p;
    Pump();
    std::printf("post to a window freed before the loop ran: %s; PostMessage to it now: %s\n",
                after.empty() ? "dropped" : "DELIVERED", PostMessage(h, WM_USER + 9, 0, 0) ? "accepted" : "refused");
    return 0;
}

int Timing()
{
    constexpr int W = 1600, H = 1000, kCycles = 200;
    TBitmap picture(W, H);
    picture.SetPixelFormat(pf32bit);
    for (int y = 0; y < H; ++y) {
        auto* row = static_cast<uint32_t*>(picture.ScanLine(y));
        for (int x = 0; x < W; ++x) row[x] = static_cast<uint32_t>((x * 7) ^ (y * 13)) & 0xFFFFFF;
    }
    TForm form(nullptr, 0);
    form.SetBorderStyle(bsNone);
    form.SetBounds(0, 0, W, H);
    auto* control = new Probe(&form, 0, 0);
    control->SetParent(&form);
    control->SetBounds(0, 0, W, H);
    form.Show();
    Pump();
    HDC src = picture.Canvas().Handle();
    HDC dest = control->Canvas().Handle();
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < kCycles; ++i) {
        BitBlt(dest, 0, 0, W, H, src, 0, 0, i & 1 ? SRCCOPY : NOTSRCCOPY);
        Application()->ProcessMessages();  // the flush: what was drawn goes to the screen
    }
    const double control_s = Seconds(std::chrono::steady_clock::now() - t0);

    uintptr_t token = 0;
    GdiplusStartupInput in;
    GdiplusStartup(&token, &in, nullptr);
    TBitmap target(W, H);
    target.SetPixelFormat(pf32bit);
    GpGraphics* g = nullptr;
    GpBitmap* image = nullptr;
    // Rows bottom-up: the first row in memory is the last one.
    GdipCreateBitmapFromScan0(W, H, -picture.RowStride(), PixelFormat32bppRGB,
                              static_cast<uint8_t*>(picture.ScanLine(0)), &image);
    GdipCreateFromHDC(target.Canvas().Handle(), &g);
    const auto t1 = std::chrono::steady_clock::now();
    for (int i = 0; i < kCycles; ++i) GdipDrawImageI(g, image, 0, 0);
    const double gdip_s = Seconds(std::chrono::steady_clock::now() - t1);
    GdipDeleteGraphics(g);
    GdipDisposeImage(image);
    GdiplusShutdown(token);

    const double ratio = control_s / gdip_s;
    std::printf("paint at once, %d cycles of %dx%d: %.1f ms each (BitBlt and flush)\n", kCycles, W, H,
                control_s * 1000 / kCycles);
    std::printf("DrawImage 1:1, %d cycles of %dx%d: %.1f ms each\n", kCycles, W, H, gdip_s * 1000 / kCycles);
    std::printf("ratio %.2f (bar 2.5): %s\n", ratio, ratio <= 2.5 ? "ok" : "too slow");
    return ratio <= 2.5 ? 0 : 1;
}

// ---- The screenshot check ----

constexpr COLORREF kBlue = RGB(0, 0, 255), kRed = RGB(255, 0, 0), kGreen = RGB(0, 160, 0), kYellow = RGB(255, 255, 0);

int Screenshot(const std::string& importTool, const std::string& shot)
{
    TForm form(nullptr, 0);
    form.SetBorderStyle(bsSingle);
    form.SetCaption(u"ui_probe");
    form.SetBounds(40, 40, 320, 260);
    auto* control = new Probe(&form, WS_EX_CLIENTEDGE, 0);
    control->SetParent(&form);
    control->SetBounds(20, 20, 200, 150);  // client 179 x 146 beside the bar
    control->paint = [](TCanvas& c) {
        // WM_PAINT: blue ground, a red square.
        c.Brush().SetColor(static_cast<TColor>(kBlue));
        c.FillRect(Rect(0, 0, 179, 146));
        c.Brush().SetColor(static_cast<TColor>(kRed));
        c.FillRect(Rect(10, 10, 30, 30));
    };
    form.Show();
    SCROLLINFO si;
    si.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
    si.nMin = 0;
    si.nMax = 999;
    si.nPage = 100;
    si.nPos = 300;
    SetScrollInfo(control->Handle(), SB_VERT, &si, 1);
    Pump();
    // At once, outside WM_PAINT: a green bar and a yellow square through GetDC.
    HDC dc = GetDC(control->Handle());
    HBRUSH green = CreateSolidBrush(kGreen), yellow = CreateSolidBrush(kYellow);
    TRect r1{100, 60, 130, 80}, r2{150, 120, 160, 130};
    FillRect(dc, &r1, green);
    FillRect(dc, &r2, yellow);
    DeleteObject(green);
    DeleteObject(yellow);
    ReleaseDC(control->Handle(), dc);
    for (int i = 0; i < 30; ++i) {
        Pump(1);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }

    const std::string cmd = importTool + " -window root 'BMP3:" + shot + "'";
    if (std::system(cmd.c_str()) != 0) {
        std::printf("screenshot: %s failed\n", importTool.c_str());
        return 1;
    }
    TBitmap screen;
    try {
        screen.LoadFromFile(Utf8ToWide(shot));
    } catch (const std::exception& e) {
        std::printf("screenshot: cannot read the capture (%s)\n", e.what());
        return 1;
    }
    auto at = [&](TPoint p) { return GetPixel(screen.Canvas().Handle(), p.X, p.Y); };
    const TPoint o = control->ClientToScreen(TPoint{0, 0});
    struct Check {
        const char* what;
        TPoint p;  // client coordinates (negative: the edge)
        COLORREF want;
        bool notEqual = false;
    };
    const Check checks[] = {
        {"ground (WM_PAINT)", {5, 100}, kBlue},
        {"red square (WM_PAINT)", {20, 20}, kRed},
        {"green bar (at once)", {115, 70}, kGreen},
        {"yellow square (at once)", {155, 125}, kYellow},
        {"edge, outer line", {-2, 50}, ColorToRGB(clBtnShadow)},
        {"edge, inner line", {-1, 50}, ColorToRGB(cl3DDkShadow)},
        {"edge, bottom", {50, 147}, ColorToRGB(clBtnHighlight)},
        {"scroll bar", {188, 70}, kBlue, true},
    };
    int bad = 0;
    for (const Check& c : checks) {
        const TPoint s{o.X + c.p.X, o.Y + c.p.Y};
        const COLORREF got = at(s);
        if ((got == c.want) == c.notEqual) {
            ++bad;
            std::printf("differs: %s at screen %d,%d: %06X, %s %06X\n", c.what, s.X, s.Y, got,
                        c.notEqual ? "must not be" : "wanted", c.want);
        }
    }
    if (bad == 0) std::printf("screenshot: ok\n");
    return bad == 0 ? 0 : 1;
}

}  // namespace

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
    if (show) {
        if (shot.empty()) {
            std::fprintf(stderr, "ui_probe: --show needs --shot FILE\n");
            return 2;
        }
        return Screenshot(importTool, shot);
    }
    Facts();
    return Timing();
}

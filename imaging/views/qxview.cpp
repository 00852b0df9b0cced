// The image controls' base: handler list, border, resolution; gradient fill, cursors, metrics.
#include "imaging/views/qxview.h"

#include "imaging/core/imaging_utils.h"
#include "imaging/core/qxkutils.h"
#include "platform/forms.h"
#include "platform/graphics.h"
#include "platform/winuser.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <string>

namespace imaging {

using namespace plat;

// The background starts as the button-face colour, and the control accepts child controls. Ctl3D
// is switched on here, before any window exists, so no recreation happens.
TQXView::TQXView(TComponent* AOwner) : TCustomControl(AOwner), FBackground(clBtnFace)
{
    SetControlStyle(ControlStyle() | csAcceptsControls | csOpaque | csReplicatable);
    SetCtl3D(true);
}

TQXView::~TQXView()
{
    // Every handler hears code 1 once, in registration order, and its record goes with it.
    while (!FHandlers.empty()) {
        // The record is taken out of the list before its handler runs, so a handler that removes
        // its own registration finds nothing and the record is deleted only once, here.
        TQXBitmapChangeHandler rec = FHandlers.front();
        FHandlers.erase(FHandlers.begin());
        if (rec) {
            if (rec->Method) rec->Method(this, qxbcViewDestroyed);
            delete rec;
        }
    }
}

// The heap record itself is the registration token; the view deletes it on removal or when the
// view is destroyed.
TQXBitmapChangeHandler TQXView::AddBitmapChangeHandler(TQXBitmapChangeEvent Handler)
{
    auto* rec = new TQXBitmapChangeHandlerRec{std::move(Handler)};
    FHandlers.push_back(rec);
    return rec;
}

// A null token or one not in the list is ignored.
void TQXView::RemoveBitmapChangeHandler(TQXBitmapChangeHandler Registration)
{
    if (!Registration) return;
    auto it = std::find(FHandlers.begin(), FHandlers.end(), Registration);
    if (it == FHandlers.end()) return;
    FHandlers.erase(it);
    delete Registration;
}

void TQXView::CallBitmapChangeHandlers()
{
    // The count is read once; a handler that removes registrations cannot make the walk read
    // past the list, and a removed record is never called.
    const size_t count = FHandlers.size();
    for (size_t i = 0; i < count && i < FHandlers.size(); ++i) {
        TQXBitmapChangeHandler rec = FHandlers[i];
        // Every live handler is called with qxbcBitmapChanged, in registration order; null records
        // and empty methods are skipped.
        if (rec && rec->Method) rec->Method(this, qxbcBitmapChanged);
    }
}

void TQXView::SetBackground(TColor Value) { FBackground = Value; }

// Zero is ignored and the previous resolution stays; SetDpi goes through both setters, so a zero
// on one axis leaves only that axis as it was.
void TQXView::SetDpiX(int Value)
{
    if (Value != 0) FDpiX = Value;
}

void TQXView::SetDpiY(int Value)
{
    if (Value != 0) FDpiY = Value;
}

void TQXView::SetDpi(int X, int Y)
{
    SetDpiX(X);
    SetDpiY(Y);
}

// The border is applied in CreateParams, so a change takes effect only by recreating an existing
// window.
void TQXView::SetBorderStyle(TBorderStyle Value)
{
    if (Value == FBorderStyle) return;
    FBorderStyle = Value;
    if (HandleAllocated()) RecreateWnd();
}

void TQXView::SetCtl3D(bool Value)
{
    if (Value == Ctl3D()) return;
    TCustomControl::SetCtl3D(Value);
    if (HandleAllocated()) RecreateWnd();
}

// A single border is a sunken client edge with Ctl3D on, otherwise a thin window border. Removing
// the redraw class styles stops every resize from invalidating the whole window.
void TQXView::CreateParams(TCreateParams& Params)
{
    TCustomControl::CreateParams(Params);
    if (FBorderStyle == bsSingle) {
        if (Ctl3D())
            Params.ExStyle |= WS_EX_CLIENTEDGE;
        else
            Params.Style |= WS_BORDER;
    }
    Params.WindowClassStyle &= ~(CS_HREDRAW | CS_VREDRAW);
}

void TQXView::WndProc(TMessage& Message)
{
    // The base handler runs first; mouse enter and leave are then passed on to the view's events.
    TCustomControl::WndProc(Message);
    if (Message.Msg == CM_MOUSEENTER) {
        if (OnMouseEnter) OnMouseEnter(this);
    } else if (Message.Msg == CM_MOUSELEAVE) {
        if (OnMouseLeave) OnMouseLeave(this);
    }
}

// COLORREF holds red in the low byte, then green and blue. TRIVERTEX channels are 16 bits, so each
// byte is shifted up: red 0xFF becomes 0xFF00. The result is false for a null DC or a failed
// GradientFill.
bool GradientFillRect(const TRect& Rect, HDC DC, TColor Color1, TColor Color2, bool Vertical)
{
    if (!DC) return false;
    TRIVERTEX v[2];
    const COLORREF c1 = ColorToRGB(Color1), c2 = ColorToRGB(Color2);
    v[0].x = Rect.Left;
    v[0].y = Rect.Top;
    v[0].Red = static_cast<uint16_t>((c1 & 0xFF) << 8);
    v[0].Green = static_cast<uint16_t>(((c1 >> 8) & 0xFF) << 8);
    v[0].Blue = static_cast<uint16_t>(((c1 >> 16) & 0xFF) << 8);
    v[1].x = Rect.Right;
    v[1].y = Rect.Bottom;
    v[1].Red = static_cast<uint16_t>((c2 & 0xFF) << 8);
    v[1].Green = static_cast<uint16_t>(((c2 >> 8) & 0xFF) << 8);
    v[1].Blue = static_cast<uint16_t>(((c2 >> 16) & 0xFF) << 8);
    // One rectangle from vertex 0 (top-left) to vertex 1 (bottom-right); Vertical makes the
    // gradient run top to bottom.
    GRADIENT_RECT mesh{0, 1};
    return GradientFill(DC, v, 2, &mesh, 1, Vertical ? GRADIENT_FILL_RECT_V : GRADIENT_FILL_RECT_H) != 0;
}

// ---- cursors -------------------------------------------------------------------------------
//
// The cursors are drawn here rather than carried as files: each is a few strokes on a 32 x 32
// grid, black with a one-pixel white rim so it shows on any image.

namespace {

constexpr int kCur = 32;

struct CursorPainter {
    // One byte per grid pixel, 1 where a stroke passed.
    std::array<uint8_t, kCur * kCur> ink{};

    void Dot(int x, int y)
    {
        // Dots off the grid are dropped, so strokes may reach past the edge.
        if (x >= 0 && y >= 0 && x < kCur && y < kCur) ink[static_cast<size_t>(y * kCur + x)] = 1;
    }
    void Line(int x0, int y0, int x1, int y1)
    {
        // One dot per step along the longer axis, rounded. For example, (0,0) to (4,2) plots x
        // 0..4 with y 0, 1, 1, 2, 2, because lround rounds halves away from zero.
        const int steps = std::max(std::abs(x1 - x0), std::abs(y1 - y0));
        for (int i = 0; i <= steps; ++i) {
            const double t = steps ? static_cast<double>(i) / steps : 0.0;
            Dot(static_cast<int>(std::lround(x0 + (x1 - x0) * t)), static_cast<int>(std::lround(y0 + (y1 - y0) * t)));
        }
    }
    void Circle(int cx, int cy, int r, double from = 0.0, double to = 360.0)
    {
        // Draws a dot every 2 degrees from `from` to `to`. The y term is subtracted, so angles run
        // counter-clockwise on screen.
        for (double a = from; a <= to; a += 2.0) {
            const double rad = a * 3.14159265358979 / 180.0;
            Dot(cx + static_cast<int>(std::lround(r * std::cos(rad))), cy - static_cast<int>(std::lround(r * std::sin(rad))));
        }
    }
    void Box(int x0, int y0, int x1, int y1)
    {
        Line(x0, y0, x1, y0);
        Line(x1, y0, x1, y1);
        Line(x1, y1, x0, y1);
        Line(x0, y1, x0, y0);
    }
    void Arrow(int x0, int y0, int x1, int y1)  // a line with a head at (x1, y1)
    {
        Line(x0, y0, x1, y1);
        // The head is two 5-pixel strokes turned 2.6 radians either side of the line's direction,
        // so they point back along the shaft.
        const double a = std::atan2(y1 - y0, x1 - x0);
        for (double d : {2.6, -2.6})
            Line(x1, y1, x1 + static_cast<int>(std::lround(5 * std::cos(a + d))),
                 y1 + static_cast<int>(std::lround(5 * std::sin(a + d))));
    }
    void Plus(int cx, int cy)
    {
        Line(cx - 3, cy, cx + 3, cy);
        Line(cx, cy - 3, cx, cy + 3);
    }
    void Minus(int cx, int cy) { Line(cx - 3, cy, cx + 3, cy); }

    std::vector<uint32_t> Argb() const
    {
        std::vector<uint32_t> px(kCur * kCur, 0);
        for (int y = 0; y < kCur; ++y)
            for (int x = 0; x < kCur; ++x) {
                if (ink[static_cast<size_t>(y * kCur + x)]) {
                    // Ink pixels are opaque black. Any pixel with ink among its eight neighbours
                    // becomes opaque white, and everything else stays 0, fully transparent.
                    px[static_cast<size_t>(y * kCur + x)] = 0xFF000000u;
                    continue;
                }
                bool rim = false;
                for (int dy = -1; dy <= 1 && !rim; ++dy)
                    for (int dx = -1; dx <= 1 && !rim; ++dx) {
                        const int nx = x + dx, ny = y + dy;
                        rim = nx >= 0 && ny >= 0 && nx < kCur && ny < kCur && ink[static_cast<size_t>(ny * kCur + nx)];
                    }
                if (rim) px[static_cast<size_t>(y * kCur + x)] = 0xFFFFFFFFu;
            }
        return px;
    }
};

struct CursorShape {
    int HotX, HotY;
    CursorPainter Painter;
};

CursorShape DrawCursor(const std::string& name)
{
    // The default hot spot is the grid centre; shapes with a tip override it.
    CursorShape s{15, 15, {}};
    CursorPainter& p = s.Painter;
    auto cross = [&](int gap) {
        p.Line(15, 2, 15, 15 - gap);
        p.Line(15, 15 + gap, 15, 28);
        p.Line(2, 15, 15 - gap, 15);
        p.Line(15 + gap, 15, 28, 15);
    };
    auto sign = [&](char c) {
        if (c == '+') p.Plus(25, 25);
        if (c == '-') p.Minus(25, 25);
    };
    // The last character of the name selects the sign of the cross cursors and the mark count of
    // the numbered ones.
    const char last = name.empty() ? ' ' : name.back();
    if (name == "ZOOMPIU" || name == "ZOOMMENO") {
        s.HotX = s.HotY = 11;
        p.Circle(11, 11, 8);
        p.Line(17, 17, 27, 27);
        p.Line(18, 17, 28, 27);
        if (name == "ZOOMPIU") p.Plus(11, 11); else p.Minus(11, 11);
    } else if (name.rfind("CROCE", 0) == 0) {
        // The first six characters select the cross variant and the last one the sign. For
        // example, "CROCE3+" gives base "CROCE3", a cross with a circle, and a plus.
        const std::string base = name.substr(0, 6);
        if (base == "CROCE") cross(0);
        else if (base == "CROCE1") cross(3);
        else if (base == "CROCE2") { cross(4); p.Box(13, 13, 17, 17); }
        else { cross(4); p.Circle(15, 15, 4); }
        sign(last);
    } else if (name == "GOMMA") {
        s.HotX = 4; s.HotY = 27;
        p.Line(4, 27, 14, 17); p.Line(14, 17, 24, 7); p.Line(24, 7, 28, 11);
        p.Line(28, 11, 18, 21); p.Line(18, 21, 8, 31); p.Line(8, 31, 4, 27); p.Line(14, 17, 18, 21);
    } else if (name == "MANO") {
        s.HotX = 15; s.HotY = 15;
        p.Box(8, 14, 24, 28);
        for (int f = 0; f < 4; ++f) p.Box(8 + f * 4, 4 + (f == 0 || f == 3 ? 4 : 0), 11 + f * 4, 14);
    } else if (name == "PENNA") {
        s.HotX = 3; s.HotY = 28;
        p.Line(3, 28, 24, 7); p.Line(6, 28, 27, 7); p.Line(24, 7, 27, 4); p.Line(3, 28, 6, 28);
    } else if (name == "MOVE") {
        p.Arrow(15, 15, 15, 3); p.Arrow(15, 15, 15, 27); p.Arrow(15, 15, 3, 15); p.Arrow(15, 15, 27, 15);
    } else if (name == "MOVE1") {
        p.Arrow(15, 15, 5, 5); p.Arrow(15, 15, 25, 25);
    } else if (name == "MOVE2") {
        p.Arrow(15, 15, 25, 5); p.Arrow(15, 15, 5, 25);
    } else if (name == "MOVEX") {
        p.Arrow(15, 15, 3, 15); p.Arrow(15, 15, 27, 15);
    } else if (name == "MOVEY") {
        p.Arrow(15, 15, 15, 3); p.Arrow(15, 15, 15, 27);
    } else if (name.rfind("ROT", 0) == 0) {
        // "ROT1" gives q = 0, an arc from 10 to 170 degrees; each following digit turns it a
        // further 90 degrees, and the two short strokes mark its end.
        const int q = name.back() - '1';  // the quarter the arc turns round
        p.Circle(15, 15, 10, 90.0 * q + 10, 90.0 * q + 170);
        const double a = (90.0 * q + 170) * 3.14159265358979 / 180.0;
        const int ex = 15 + static_cast<int>(std::lround(10 * std::cos(a)));
        const int ey = 15 - static_cast<int>(std::lround(10 * std::sin(a)));
        p.Line(ex, ey, ex + 4, ey); p.Line(ex, ey, ex, ey + 4);
        p.Dot(15, 15);
    } else {
        // The numbered cursors: a small cross over a box marked by its number's last digit.
        cross(2);
        // Example: "1805" gives d = 5, so six dots are drawn in rows of three.
        const int d = last - '0';
        p.Box(20, 20, 28, 28);
        for (int i = 0; i <= d && i < 10; ++i) p.Dot(21 + (i % 3) * 3, 21 + (i / 3) * 2);
    }
    return s;
}

// Indexed by cursor number minus crQXFirstViewCursor, in the same order that LoadViewCursors
// assigns them.
const char* const kCursorResources[crQXLastViewCursor - crQXFirstViewCursor + 1] = {
    "ZOOMMENO", "ZOOMPIU", "CROCE", "GOMMA", "MANO", "PENNA", "CROCE1", "CROCE3", "MOVE2",
    "MOVEY", "MOVE1", "MOVEX", "MOVE", "CROCE3+", "CROCE3-", "CROCE2", "CROCE2+", "CROCE2-",
    "CROCE2-", "1795", "1796", "1797", "1798", "1799", "1800", "1801", "1802", "1803",
    "1803", "1805", "1806", "1807", "1808", "ROT1", "ROT2", "ROT3", "ROT4"};

WideString Wide(const char* s)
{
    WideString w;
    // Each char is widened on its own, which gives the right result only for ASCII names like
    // those in the table.
    for (; *s; ++s) w.push_back(static_cast<char16_t>(*s));
    return w;
}

}  // namespace

void LoadViewCursors()
{
    // The shapes are drawn and registered only on the first call. Every call then assigns each
    // cursor number the cursor loaded under its name.
    static bool registered = false;
    if (!registered) {
        for (const char* name : kCursorResources) {
            CursorShape shape = DrawCursor(name);
            const std::vector<uint32_t> argb = shape.Painter.Argb();
            RegisterCursor(Wide(name), kCur, kCur, argb.data(), shape.HotX, shape.HotY);
        }
        registered = true;
    }
    for (int n = crQXFirstViewCursor; n <= crQXLastViewCursor; ++n) {
        const WideString name = Wide(kCursorResources[n - crQXFirstViewCursor]);
        Screen()->SetCursors(n, LoadCursorW(HInstance(), name.c_str()));
    }
}

// ---- display metrics -----------------------------------------------------------------------

TViewDisplayMetrics& ViewDisplayMetrics()
{
    // One instance for the process, created on first use.
    static TViewDisplayMetrics metrics;
    return metrics;
}

void InitViewDisplayMetrics()
{
    TViewDisplayMetrics& m = ViewDisplayMetrics();
    HDC dc = GetDC(nullptr);
    // Screen depth and resolution are read only when a screen DC is obtained; otherwise the
    // earlier values stay.
    if (dc) {
        m.ScreenBitsPerPixel = GetDeviceCaps(dc, BITSPIXEL);
        m.ScreenDpiX = GetDeviceCaps(dc, LOGPIXELSX);
        m.ScreenDpiY = GetDeviceCaps(dc, LOGPIXELSY);
        ReleaseDC(nullptr, dc);
    }
    m.RemoteDisplay = IsRemoteSession();
    m.DefaultViewDpiX = 300;
    m.DefaultViewDpiY = 300;
    m.MMXAvailable = IsMMXSupported();
    m.EdgeX = GetSystemMetrics(SM_CXEDGE);
    m.EdgeY = GetSystemMetrics(SM_CYEDGE);
    m.BorderX = GetSystemMetrics(SM_CXBORDER);
    m.BorderY = GetSystemMetrics(SM_CYBORDER);
    m.HScrollHeight = GetSystemMetrics(SM_CYHSCROLL);
    m.VScrollWidth = GetSystemMetrics(SM_CXVSCROLL);
    m.MinGridZoom = 400;
}

void StartViewUnit()
{
    InitViewDisplayMetrics();
    TViewDisplayMetrics& m = ViewDisplayMetrics();
    // The shared pen is made only once. Mode pmNot inverts the pixels it draws, so drawing the
    // same line twice restores the image.
    if (!m.SharedXorPen) {
        m.SharedXorPen = new TPen();
        m.SharedXorPen->SetMode(pmNot);
        m.SharedXorPen->SetStyle(psSolid);
        m.SharedXorPen->SetWidth(1);
    }
}

void StopViewUnit()
{
    TViewDisplayMetrics& m = ViewDisplayMetrics();
    // Reset to null so a later StartViewUnit makes a new pen.
    delete m.SharedXorPen;
    m.SharedXorPen = nullptr;
}

}  // namespace imaging

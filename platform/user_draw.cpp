// Three-dimensional edges and the line walker of the original window manager.
#include "platform/user_draw.h"

#include "platform/gdi_internal.h"
#include "platform/graphics.h"

namespace plat {

namespace {

void Fill(HDC dc, int l, int t, int r, int b, COLORREF color)
{
    if (r <= l || b <= t) return;
    HBRUSH brush = CreateSolidBrush(color);
    TRect box{l, t, r, b};
    FillRect(dc, &box, brush);
    DeleteObject(brush);
}

// One line around box on the chosen sides: upper-left colour first, so that the lower-right
// colour takes the corners it shares with it.
void Line(HDC dc, TRect& box, UINT sides, COLORREF upperLeft, COLORREF lowerRight)
{
    if (box.Width() <= 0 || box.Height() <= 0) return;
    if (sides & BF_LEFT) Fill(dc, box.Left, box.Top, box.Left + 1, box.Bottom, upperLeft);
    if (sides & BF_TOP) Fill(dc, box.Left, box.Top, box.Right, box.Top + 1, upperLeft);
    if (sides & BF_RIGHT) Fill(dc, box.Right - 1, box.Top, box.Right, box.Bottom, lowerRight);
    if (sides & BF_BOTTOM) Fill(dc, box.Left, box.Bottom - 1, box.Right, box.Bottom, lowerRight);
    if (sides & BF_LEFT) ++box.Left;
    if (sides & BF_TOP) ++box.Top;
    if (sides & BF_RIGHT) --box.Right;
    if (sides & BF_BOTTOM) --box.Bottom;
}

}  // namespace

BOOL DrawEdge(HDC dc, TRect* rect, UINT edge, UINT flags)
{
    if (rect == nullptr || !gdi::IsLiveDC(dc) || (flags & BF_DIAGONAL) != 0) return 0;
    const COLORREF light = ColorToRGB(cl3DLight), dark = ColorToRGB(cl3DDkShadow),
                   highlight = ColorToRGB(clBtnHighlight), shadow = ColorToRGB(clBtnShadow),
                   face = ColorToRGB(clBtnFace), frame = ColorToRGB(clWindowFrame), window = ColorToRGB(clWindow);
    const bool soft = (flags & BF_SOFT) != 0;
    const UINT sides = flags & BF_RECT;
    TRect box = *rect;
    if (edge & BDR_OUTER) {
        COLORREF ul, lr;
        if (flags & BF_MONO) {
            ul = lr = frame;
        } else if (flags & BF_FLAT) {
            ul = lr = shadow;
        } else if (edge & BDR_RAISEDOUTER) {
            ul = soft ? highlight : light;
            lr = dark;
        } else {
            ul = soft ? dark : shadow;
            lr = highlight;
        }
        Line(dc, box, sides, ul, lr);
    }
    if (edge & BDR_INNER) {
        COLORREF ul, lr;
        if (flags & BF_MONO) {
            ul = lr = window;
        } else if (flags & BF_FLAT) {
            ul = lr = face;
        } else if (edge & BDR_RAISEDINNER) {
            ul = soft ? light : highlight;
            lr = shadow;
        } else {
            ul = soft ? shadow : dark;
            lr = light;
        }
        Line(dc, box, sides, ul, lr);
    }
    if (flags & BF_MIDDLE) Fill(dc, box.Left, box.Top, box.Right, box.Bottom, (flags & (BF_FLAT | BF_MONO)) ? window : face);
    if (flags & BF_ADJUST) *rect = box;
    return 1;
}

BOOL LineDDA(int x1, int y1, int x2, int y2, LINEDDAPROC proc, intptr_t data)
{
    if (proc == nullptr) return 0;
    gdi::WalkLine(x1, y1, x2, y2, [&](int64_t x, int64_t y) { proc(static_cast<int>(x), static_cast<int>(y), data); });
    return 1;
}

}  // namespace plat

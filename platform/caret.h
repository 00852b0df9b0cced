// The caret, shaped like the original platform's calls: one per thread, owned by one window,
// created hidden, shown and hidden by a count, drawn by the layer as an inverted rectangle on
// the window's surface and blinking every GetCaretBlinkTime milliseconds. Drawing inverts, so
// the caret goes away by being drawn a second time; the layer takes it off the surface around
// BeginPaint / EndPaint and puts it back afterwards.
#pragma once

#include "platform/gdi.h"
#include "platform/types.h"

namespace plat {

// CreateCaret: the thread's caret becomes a solid caret of width x height pixels for the window
// (a width or height of 0 takes the system's border size, 1); any earlier caret is destroyed
// first. The bitmap argument is not supported (must be nullptr). The new caret is hidden (hide
// count 1) at (0, 0).
BOOL CreateCaret(HWND hwnd, HBITMAP bitmap, int width, int height);
// DestroyCaret: takes the caret off the surface and forgets it. 0 when there is none.
BOOL DestroyCaret();
// SetCaretPos: moves the caret (client coordinates of its window); a shown caret is redrawn
// there and starts its blink cycle on.
BOOL SetCaretPos(int x, int y);
BOOL GetCaretPos(TPoint* point);
// ShowCaret / HideCaret: count down / up the hide count (nullptr: the caret's own window);
// the caret is visible at count 0. 0 when the caret belongs to another window or there is none.
BOOL ShowCaret(HWND hwnd);
BOOL HideCaret(HWND hwnd);
// Milliseconds between blink phases.
UINT GetCaretBlinkTime();

// The thread's caret as the layer holds it, for tests and diagnostics.
struct TCaretInfo {
    HWND Window = nullptr;  // nullptr: no caret
    TRect Bounds;           // client coordinates
    int HideCount = 0;
    bool Visible = false;   // created and hide count 0
    bool Drawn = false;     // its pixels are inverted on the surface now
};
TCaretInfo CaretInfo();
// One blink phase: a visible caret toggles between drawn and not drawn. The layer's blink timer
// calls it; tests call it to tick.
void CaretBlink();

}  // namespace plat

// Simulated input for user-interface tests: mouse, wheel, keys and typed text delivered to a
// control's window as the person's input would be (through Qt's events, so the layer turns
// them into the same messages), and the pixels Qt shows of a control. Coordinates are the
// control's client coordinates. Part of the test main's library; no Qt type here.
#pragma once

#include "platform/controls.h"
#include "platform/dialogs.h"
#include "platform/types.h"

#include <cstdint>
#include <string>
#include <vector>

namespace plat::uitest {

// Handles every message waiting now: posted messages, WM_PAINT, flushes of what was drawn,
// Synchronize calls and Qt's own repaints.
void ProcessMessages();

void MouseDown(TWinControl* control, int x, int y, TMouseButton button = mbLeft, TShiftState shift = 0);
void MouseUp(TWinControl* control, int x, int y, TMouseButton button = mbLeft, TShiftState shift = 0);
void MouseMove(TWinControl* control, int x, int y, TShiftState shift = 0);
// Press and release at one point.
void Click(TWinControl* control, int x, int y, TMouseButton button = mbLeft, TShiftState shift = 0);
// Press, release, double click, release (the order a person's double click arrives in).
void DoubleClick(TWinControl* control, int x, int y, TShiftState shift = 0);
// Press at from, steps moves to to (the last one at to), release at to.
void Drag(TWinControl* control, TPoint from, TPoint to, int steps = 4, TMouseButton button = mbLeft,
          TShiftState shift = 0);
// A wheel turn of delta (120 per notch; finer deltas are what some devices send).
void Wheel(TWinControl* control, int x, int y, int delta, TShiftState shift = 0);

// Keys by their virtual-key code (VK_RETURN, 'A' ...); the text is what the key types (letters
// in lower case without ssShift).
void KeyDown(TWinControl* control, WORD key, TShiftState shift = 0);
void KeyUp(TWinControl* control, WORD key, TShiftState shift = 0);
void PressKey(TWinControl* control, WORD key, TShiftState shift = 0);
// Each character as a key press of its own.
void TypeText(TWinControl* control, const WideString& text);

// The control of form that the toolkit gives the keys a person types (the focus widget of the
// form's window; nullptr when none of the form's controls has it). Typing at it is typing as a
// person does, whatever the layer believes is focused.
TWinControl* ToolkitFocus(TWinControl* form);

// The popup menu a screen shows for Entries (platform/dialogs.h: the menus and submenus the Qt
// responder builds), driven by keys as a person would: each key (VK_DOWN, VK_RIGHT, VK_LEFT,
// VK_ESCAPE, VK_RETURN ...) goes to the menu open at that moment, a submenu once it has opened.
// Returns what TrackPopup answers: the index of the chosen entry, or -1. Menus still open when
// the keys run out are closed. MenuTitles, when given, gets for each key the caption of the menu
// it went to (empty for the top menu).
int PopupMenuKeys(const std::vector<TPopupEntry>& Entries, const std::vector<WORD>& Keys,
                  std::vector<WideString>* MenuTitles = nullptr);

// Scroll bars of a window (SB_HORZ / SB_VERT): a click on an arrow or the track (code
// SB_LINEUP, SB_LINEDOWN, SB_PAGEUP, SB_PAGEDOWN), and a drag of the thumb through positions.
void ScrollBarClick(TWinControl* control, int bar, int code);
void DragScrollThumb(TWinControl* control, int bar, const std::vector<int>& positions);

// Pixels as 0x00RRGGBB, top row first.
struct TShot {
    int Width = 0;
    int Height = 0;
    std::vector<uint32_t> Pixels;
    uint32_t At(int x, int y) const { return Pixels[static_cast<size_t>(y) * static_cast<size_t>(Width) + static_cast<size_t>(x)]; }
};
// What the screen shows of the control's client area (ClientArea) or its whole rectangle with
// border and scroll bars (Window), after ProcessMessages: read from the window's backing store,
// so only what the layer has handed to Qt appears.
TShot GrabClientArea(TWinControl* control);
TShot GrabWindow(TWinControl* control);
// The whole rectangle as the screen shows it this moment, without handling waiting messages:
// what long work that processes none leaves on the screen.
TShot GrabAsShownNow(TWinControl* control);

// What a form's window asks of the window manager: its state, the buttons of its caption bar,
// whether it has a frame, and whether its size is fixed (smallest = largest size); Width and
// Height are the window's size without the frame.
struct TWindowFacts {
    bool Maximized = false;
    bool Minimized = false;
    bool MaximizeButton = false;
    bool MinimizeButton = false;
    bool Frameless = false;
    bool FixedSize = false;
    int Width = 0;
    int Height = 0;
};
TWindowFacts WindowFacts(TWinControl* form);

// The system clipboard as another program sees it: plain text in UTF-8 put there (replacing
// everything) and read back ("" when it holds no text).
void PutForeignText(const std::string& utf8);
std::string ForeignText();

}  // namespace plat::uitest

// Window-manager calls shaped like the original platform's: system metrics, window scroll bars
// (plain and flat), invalid regions and painting, window geometry, capture and focus, the state
// of keys, buttons and the mouse, and cursors. They act on the layer's windows (platform/
// controls.h); the states they report come from what the layer dispatched, so simulated input
// (platform/testing) and real input agree.
#pragma once

#include "platform/messages.h"
#include "platform/types.h"

#include <cstdint>

namespace plat {

// ---- System metrics (a classic desktop at 96 dots per inch) ----
constexpr int SM_CXSCREEN = 0, SM_CYSCREEN = 1, SM_CXVSCROLL = 2, SM_CYHSCROLL = 3, SM_CYCAPTION = 4,
              SM_CXBORDER = 5, SM_CYBORDER = 6, SM_CXDLGFRAME = 7, SM_CYDLGFRAME = 8, SM_CYVTHUMB = 9,
              SM_CXHTHUMB = 10, SM_CXICON = 11, SM_CYICON = 12, SM_CXCURSOR = 13, SM_CYCURSOR = 14,
              SM_CYMENU = 15, SM_CXFULLSCREEN = 16, SM_CYFULLSCREEN = 17, SM_CYVSCROLL = 20, SM_CXHSCROLL = 21,
              SM_SWAPBUTTON = 23, SM_CXMIN = 28, SM_CYMIN = 29, SM_CXSIZE = 30, SM_CYSIZE = 31,
              SM_CXFRAME = 32, SM_CYFRAME = 33, SM_CXDOUBLECLK = 36, SM_CYDOUBLECLK = 37,
              SM_CXFIXEDFRAME = 7, SM_CYFIXEDFRAME = 8, SM_CXSIZEFRAME = 32, SM_CYSIZEFRAME = 33,
              SM_CXEDGE = 45, SM_CYEDGE = 46, SM_CXSMICON = 49, SM_CYSMICON = 50, SM_CYSMCAPTION = 51,
              SM_MOUSEWHEELPRESENT = 75, SM_CXVIRTUALSCREEN = 78, SM_CYVIRTUALSCREEN = 79,
              SM_CMONITORS = 80, SM_REMOTESESSION = 0x1000;
// GetSystemMetrics: the fixed values of that desktop: scroll bars 17, edge 2, border 1, caption
// 19 (including its border line), fixed frame 3, sizing frame 4; SM_REMOTESESSION and
// SM_SWAPBUTTON 0; the screen from the primary screen when there is one (else 1920 x 1080).
int GetSystemMetrics(int index);
// The desktop area without task bars (SystemParametersInfo SPI_GETWORKAREA).
TRect WorkArea();

// ---- Window styles (TCreateParams) ----
constexpr DWORD WS_OVERLAPPED = 0x00000000, WS_POPUP = 0x80000000, WS_CHILD = 0x40000000,
                WS_VISIBLE = 0x10000000, WS_DISABLED = 0x08000000, WS_CLIPSIBLINGS = 0x04000000,
                WS_CLIPCHILDREN = 0x02000000, WS_CAPTION = 0x00C00000, WS_BORDER = 0x00800000,
                WS_DLGFRAME = 0x00400000, WS_VSCROLL = 0x00200000, WS_HSCROLL = 0x00100000,
                WS_SYSMENU = 0x00080000, WS_THICKFRAME = 0x00040000, WS_TABSTOP = 0x00010000,
                WS_MINIMIZEBOX = 0x00020000, WS_MAXIMIZEBOX = 0x00010000;
constexpr DWORD WS_EX_DLGMODALFRAME = 0x00000001, WS_EX_TOPMOST = 0x00000008, WS_EX_TOOLWINDOW = 0x00000080,
                WS_EX_WINDOWEDGE = 0x00000100, WS_EX_CLIENTEDGE = 0x00000200, WS_EX_STATICEDGE = 0x00020000;
constexpr DWORD CS_VREDRAW = 0x0001, CS_HREDRAW = 0x0002, CS_DBLCLKS = 0x0008;

// ---- Scroll bars ----
constexpr int SB_HORZ = 0, SB_VERT = 1, SB_CTL = 2, SB_BOTH = 3;
constexpr UINT SIF_RANGE = 0x0001, SIF_PAGE = 0x0002, SIF_POS = 0x0004, SIF_DISABLENOSCROLL = 0x0008,
               SIF_TRACKPOS = 0x0010, SIF_ALL = SIF_RANGE | SIF_PAGE | SIF_POS | SIF_TRACKPOS;
constexpr UINT ESB_ENABLE_BOTH = 0x0000, ESB_DISABLE_BOTH = 0x0003, ESB_DISABLE_LEFT = 0x0001,
               ESB_DISABLE_RIGHT = 0x0002, ESB_DISABLE_UP = 0x0001, ESB_DISABLE_DOWN = 0x0002;

struct SCROLLINFO {
    UINT cbSize = sizeof(SCROLLINFO);
    UINT fMask = 0;
    int nMin = 0;
    int nMax = 0;
    UINT nPage = 0;
    int nPos = 0;
    int nTrackPos = 0;
};

// SetScrollInfo: sets the fields named by fMask of the window's bar (SB_HORZ or SB_VERT); the
// page is limited to the range's size + 1 and the position to min .. max - max(page - 1, 0).
// When the range or page is set, the bar appears if there is something to scroll (max > min
// and a page of 0 or one smaller than max - min + 1) and disappears if not, unless
// SIF_DISABLENOSCROLL keeps a shown bar shown and disabled. Showing or hiding it changes the client area and sends WM_SIZE before the
// call returns. Returns the new position. The bar never moves by itself: a user action only
// sends WM_HSCROLL / WM_VSCROLL, and the position changes when the program sets it.
int SetScrollInfo(HWND hwnd, int bar, const SCROLLINFO* info, BOOL redraw);
BOOL GetScrollInfo(HWND hwnd, int bar, SCROLLINFO* info);
int SetScrollPos(HWND hwnd, int bar, int pos, BOOL redraw);
int GetScrollPos(HWND hwnd, int bar);
BOOL SetScrollRange(HWND hwnd, int bar, int minPos, int maxPos, BOOL redraw);
BOOL GetScrollRange(HWND hwnd, int bar, int* minPos, int* maxPos);
// ShowScrollBar: shows or hides SB_HORZ, SB_VERT or SB_BOTH; a change sends WM_SIZE at once.
BOOL ShowScrollBar(HWND hwnd, int bar, BOOL show);
BOOL EnableScrollBar(HWND hwnd, UINT bar, UINT arrows);
// The common controls' flat scroll-bar calls: here the same bars with the same rules.
BOOL InitializeFlatSB(HWND hwnd);
BOOL UninitializeFlatSB(HWND hwnd);
int FlatSB_SetScrollInfo(HWND hwnd, int bar, const SCROLLINFO* info, BOOL redraw);
BOOL FlatSB_GetScrollInfo(HWND hwnd, int bar, SCROLLINFO* info);
int FlatSB_SetScrollPos(HWND hwnd, int bar, int pos, BOOL redraw);
int FlatSB_GetScrollPos(HWND hwnd, int bar);
BOOL FlatSB_ShowScrollBar(HWND hwnd, int bar, BOOL show);
BOOL FlatSB_EnableScrollBar(HWND hwnd, UINT bar, UINT arrows);
// Whether the window currently shows that bar (SB_HORZ or SB_VERT).
bool ScrollBarVisible(HWND hwnd, int bar);

// ---- Painting ----
struct PAINTSTRUCT {
    HDC hdc = nullptr;
    BOOL fErase = 0;
    TRect rcPaint;
};
// InvalidateRect / InvalidateRgn: add to the window's invalid region (rect nullptr: the whole
// client area); a WM_PAINT follows once the queue holds no other message. Callable from any
// thread (a worker's call is handed to the GUI thread).
BOOL InvalidateRect(HWND hwnd, const TRect* rect, BOOL erase);
BOOL InvalidateRgn(HWND hwnd, HRGN region, BOOL erase);
BOOL ValidateRect(HWND hwnd, const TRect* rect);
BOOL ValidateRgn(HWND hwnd, HRGN region);
// UpdateWindow: sends WM_PAINT now when the invalid region is not empty.
BOOL UpdateWindow(HWND hwnd);
// RedrawWindow with RDW_INVALIDATE / RDW_UPDATENOW / RDW_ERASE / RDW_ALLCHILDREN.
constexpr UINT RDW_INVALIDATE = 0x0001, RDW_ERASE = 0x0004, RDW_VALIDATE = 0x0008, RDW_ALLCHILDREN = 0x0080,
               RDW_UPDATENOW = 0x0100, RDW_FRAME = 0x0400;
BOOL RedrawWindow(HWND hwnd, const TRect* rect, HRGN region, UINT flags);
// The invalid region's box (client coordinates); false when nothing is invalid.
BOOL GetUpdateRect(HWND hwnd, TRect* rect, BOOL erase);
// BeginPaint: a device context on the window's surface clipped to the invalid region, whose
// box is rcPaint; the region becomes valid. EndPaint releases the context.
HDC BeginPaint(HWND hwnd, PAINTSTRUCT* ps);
BOOL EndPaint(HWND hwnd, const PAINTSTRUCT* ps);
// GetDC(hwnd) of a window (platform/gdi.h) draws on its surface; what is drawn shows without
// a WM_PAINT. GetWindowDC is the same device context.
HDC GetWindowDC(HWND hwnd);
// ScrollWindow: moves the client pixels by (dx, dy) and invalidates the uncovered part.
BOOL ScrollWindow(HWND hwnd, int dx, int dy, const TRect* rect, const TRect* clip);

// ---- Geometry ----
BOOL GetClientRect(HWND hwnd, TRect* rect);
// Screen coordinates of the outer rectangle.
BOOL GetWindowRect(HWND hwnd, TRect* rect);
BOOL ClientToScreen(HWND hwnd, TPoint* point);
BOOL ScreenToClient(HWND hwnd, TPoint* point);
BOOL IsWindowVisible(HWND hwnd);
BOOL IsWindowEnabled(HWND hwnd);
BOOL EnableWindow(HWND hwnd, BOOL enable);
HWND GetParent(HWND hwnd);
// The window under a screen point (the innermost visible control), nullptr when none.
HWND WindowFromPoint(TPoint point);
BOOL SetWindowTextW(HWND hwnd, const char16_t* text);

// ---- Capture and focus ----
HWND SetCapture(HWND hwnd);
BOOL ReleaseCapture();
HWND GetCapture();
HWND SetFocus(HWND hwnd);
HWND GetFocus();
HWND GetActiveWindow();
HWND GetForegroundWindow();
BOOL SetForegroundWindow(HWND hwnd);

// ---- Input state ----
// GetKeyState: bit 15 (the result is negative) while the key is down as of the message being
// handled; bit 0 toggles with each press (Caps Lock ...). GetAsyncKeyState: the same for now.
// Both follow the input the layer dispatched, real or simulated. The mouse buttons are
// VK_LBUTTON, VK_RBUTTON, VK_MBUTTON.
int16_t GetKeyState(int virtKey);
int16_t GetAsyncKeyState(int virtKey);
// Whether the primary (left, buttons never swapped) mouse button is down as of the input the
// layer dispatched; a simulated drag holds it from press to release.
bool IsPrimaryMouseButtonDown();
// The last mouse position the layer saw, in screen coordinates.
BOOL GetCursorPos(TPoint* point);
BOOL SetCursorPos(int x, int y);
uint32_t GetDoubleClickTime();
uint32_t GetMessageTime();

// ---- Cursors ----
struct HCURSOR__;
using HCURSOR = HCURSOR__*;
struct HINSTANCE__;
using HINSTANCE = HINSTANCE__*;
// The program's own module (resources are found by name in the cursor registry below).
HINSTANCE HInstance();

// The system cursors of LoadCursorW(nullptr, IDC_...): small integers passed as names.
inline const char16_t* MakeIntResource(int id) { return reinterpret_cast<const char16_t*>(static_cast<uintptr_t>(id)); }
inline const char16_t* const IDC_ARROW = MakeIntResource(32512);
inline const char16_t* const IDC_IBEAM = MakeIntResource(32513);
inline const char16_t* const IDC_WAIT = MakeIntResource(32514);
inline const char16_t* const IDC_CROSS = MakeIntResource(32515);
inline const char16_t* const IDC_UPARROW = MakeIntResource(32516);
inline const char16_t* const IDC_SIZENWSE = MakeIntResource(32642);
inline const char16_t* const IDC_SIZENESW = MakeIntResource(32643);
inline const char16_t* const IDC_SIZEWE = MakeIntResource(32644);
inline const char16_t* const IDC_SIZENS = MakeIntResource(32645);
inline const char16_t* const IDC_SIZEALL = MakeIntResource(32646);
inline const char16_t* const IDC_NO = MakeIntResource(32648);
inline const char16_t* const IDC_HAND = MakeIntResource(32649);
inline const char16_t* const IDC_APPSTARTING = MakeIntResource(32650);
inline const char16_t* const IDC_HELP = MakeIntResource(32651);

// Registers a cursor the program carries as a resource: an image of width x height pixels,
// 0xAARRGGBB top row first, with its hot spot. A later registration of the name replaces it.
void RegisterCursor(const WideString& name, int width, int height, const uint32_t* argb, int hotX, int hotY);
// LoadCursorW: with a null instance one of the IDC_ cursors; with HInstance() a registered
// name (nullptr for a name never registered). The handle lives as long as the program.
HCURSOR LoadCursorW(HINSTANCE instance, const char16_t* name);
inline HCURSOR LoadCursor(HINSTANCE instance, const char16_t* name) { return LoadCursorW(instance, name); }
// SetCursor: shows the cursor over the window under the mouse until the next WM_SETCURSOR;
// returns the previous one. GetCursor: the cursor last set.
HCURSOR SetCursor(HCURSOR cursor);
HCURSOR GetCursor();
BOOL DestroyCursor(HCURSOR cursor);
// The registered name of a cursor (empty for a system cursor or nullptr); lets tests check
// which one a control shows.
WideString CursorName(HCURSOR cursor);

}  // namespace plat

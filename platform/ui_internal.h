// The windows behind the controls: the record of a handle, its Qt widget, its scroll bars and
// its surface, and the message queue. PRIVATE to platform/*.cpp.
#pragma once

#include "platform/controls.h"
#include "platform/forms.h"
#include "platform/gdi.h"
#include "platform/winuser.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

// Only pointers to these cross the layer's files; their definitions stay in the .cpp files.
class QEvent;
class QObject;
class QScrollBar;
class QString;
class QWidget;

namespace plat::gdi {
struct DibBitmap;
}

namespace plat {
struct TPopupEntry;
}

namespace plat::ui {

struct SurfaceSink;

// Non-client metrics of the classic desktop.
constexpr int kScrollBarSize = 17;
constexpr int kEdge = 2;
constexpr int kBorder = 1;
constexpr int kCaption = 19;
constexpr int kFixedFrame = 3;
constexpr int kSizeFrame = 4;

// One window scroll bar as the program set it.
struct BarState {
    int nMin = 0;
    int nMax = 0;
    UINT nPage = 0;
    int nPos = 0;
    int nTrackPos = 0;
    bool shown = false;
    UINT disabledArrows = 0;  // ESB_DISABLE_* bits
    bool dragging = false;
};

struct Window final {
    Window(TWinControl* control, bool isForm);
    ~Window();
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    uintptr_t id = 0;
    HWND Handle() const { return reinterpret_cast<HWND>(id); }
    TWinControl* control = nullptr;
    bool isForm = false;
    QWidget* widget = nullptr;      // the layer frees it (deferred while it handles an event)
    bool hosted = false;            // made by the control's CreateWidget
    TCreateParams params;
    int edge = 0;                   // border width of a control on each side
    BarState bars[2];               // SB_HORZ, SB_VERT
    QScrollBar* qbars[2] = {nullptr, nullptr};
    QWidget* corner = nullptr;      // the square between two bars

    // Surface: a 32-bit top-down DIB section the size of the client area; Qt paints from its
    // pixels without a copy.
    HBITMAP surface = nullptr;
    gdi::DibBitmap* dib = nullptr;
    std::unique_ptr<SurfaceSink> sink;  // hears what drawing wrote to the surface
    HDC canvasDC = nullptr;         // the canvas's own context
    std::vector<HDC> dcs;           // every context drawing on the surface
    HRGN invalid = nullptr;         // client coordinates
    bool paintQueued = false;
    TRect dirty;                    // client coordinates, not yet shown (empty: nothing)
    bool flushQueued = false;

    // Geometry: the client area inside the border.
    TPoint ClientOffset() const;    // client origin inside the widget
    TSize ClientSize() const;
    // Makes the surface match the client size, keeping pixels; invalidates what is new.
    void SyncSurface();
    void LayoutBars();
    void ApplyParams();             // edge from the parameters
    void Touched(const TRect& r);
    void Invalidate(const TRect& r);
    bool HasInvalid() const;
    void Flush();
    HDC NewSurfaceDC();
    void ReleaseSurfaceDC(HDC dc);
};

// The window of a live handle (GUI thread), nullptr otherwise.
Window* FromHandle(HWND hwnd);
// Registers and unregisters a window's number.
void Register(Window* w);
void Unregister(Window* w);

// Runs the control's WndProc for a message; an exception is handed to
// Application()->HandleException and never escapes into Qt.
LRESULT Dispatch(TWinControl* control, UINT msg, WPARAM wParam, LPARAM lParam);
// The same for any code run from a Qt handler.
void Guarded(TObject* sender, const std::function<void()>& fn);

// Makes the layer's widget of a window (paints the surface, turns input into messages).
QWidget* NewHostWidget(Window* w, QWidget* parent);
// Frees a widget (or any Qt object, a timer say) now, or, when called from inside a handler,
// once the Qt event being handled is over: a control or timer freed in its own handler must
// not pull the object out from under Qt.
void ReleaseWidget(QWidget* widget);
void ReleaseObject(QObject* object);
// Schedules work for the next turn of the loop after the posted messages.
void QueuePaint(Window* w);
// A control became visible: its windows with invalid regions get their WM_PAINT.
void QueueShownPaints(TWinControl* control);
void QueueFlush(Window* w);
// Runs what the loop has queued (posted messages, paints, flushes, Synchronize calls).
void ProcessPending();
void PostToGui(std::function<void()> fn);

// Scroll bars (platform/ui_scrollbars.cpp): wires a new QScrollBar to WM_HSCROLL / WM_VSCROLL
// and puts the program's values on it.
void ConnectBar(Window* w, int bar);
void SyncBar(Window* w, int bar);
// The client area changed (a bar appeared, the border changed): lays the bars out, resizes
// the surface and sends WM_SIZE now.
void ClientChanged(Window* w);

// Records a request nobody answered and reports it (the test main fails the test).
void ReportUnanswered(const WideString& kind, const WideString& text);

// The screen's popup menu for the entries (each submenu a menu of its own that opens on hover,
// click and the Right key), at a screen point; waits until it closes and returns the index of
// the chosen entry, -1 when dismissed. The Qt responder's TrackPopup.
int ExecPopupMenu(const std::vector<TPopupEntry>& Entries, TPoint ScreenPos);

// True on Qt's offscreen platform (no screen: nothing may wait for a person).
bool Offscreen();

// With a screen: lets the windows a closed dialog covered repaint at once (the window system's
// exposures and the paints they queue), before the caller goes on with long work that handles
// no messages. Takes no input. Does nothing offscreen.
void RepaintAfterDialog();

// Input bookkeeping (platform/ui_input.cpp).
void NoteMousePos(TPoint globalPos);
void NoteButton(int vk, bool down);
void NoteKey(int vk, bool down);
TShiftState CurrentShift();
WPARAM MouseKeyFlags();
// Turns Qt input on a control's widget into the layer's messages.
bool HandleInput(Window* w, QWidget* widget, QEvent* event);
// The key pipeline: CN_KEYDOWN, CM_WANTSPECIALKEY, dialog keys, WM_KEYDOWN, WM_CHAR. True when
// the key was consumed.
bool KeyDownPipeline(TWinControl* control, WORD vk, const std::u16string& text);
void KeyUpPipeline(TWinControl* control, WORD vk);
WORD VirtualKeyFromQt(int qtKey, const QString& text);
// The form a control sits on (itself for a form).
TForm* ParentForm(TControl* control);
// The form of the active window (the layer tracks activation itself).
TForm* ActiveForm();
void SetActiveForm(TForm* form);
void FormFreed(TForm* form);
// The caret comes off its window's surface while BeginPaint .. EndPaint paints it (caret.cpp).
void CaretPaintBegin(HWND hwnd);
void CaretPaintEnd(HWND hwnd);
// A window going away takes its caret with it, undrawn (its surface is going too).
void CaretWindowGone(HWND hwnd);
// Cursor shapes for the widgets.
void ApplyCursor(Window* w, TCursor cursor);

// Forms in creation order (the screen's list).
std::vector<TForm*>& Forms();

}  // namespace plat::ui

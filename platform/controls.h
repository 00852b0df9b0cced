// The class library's controls: TControl (position, alignment, mouse), TWinControl (a window
// with a handle, children, keys and focus) and TCustomControl (a window that paints itself on
// its canvas). The windows live over Qt widgets inside platform/; nothing here names a Qt type.
//
// Sizes follow the original: Left/Top/Width/Height are the outer rectangle in the parent's
// client coordinates; the client area lies inside the border (WS_EX_CLIENTEDGE 2 pixels,
// WS_BORDER 1, none 0) and the window scroll bars (17 pixels). Children are placed by Align in
// the class library's order (top, bottom, left, right, client; hidden controls take no room)
// whenever the parent's client area changes; Qt layouts are not used.
#pragma once

#include "platform/component.h"
#include "platform/graphics.h"
#include "platform/messages.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace plat {

class TWinControl;
class TForm;

namespace ui {
struct Window;  // the layer's record behind a handle (platform/ui_internal.h)
void ClientChanged(Window* w);
}

enum TAlign : uint8_t { alNone, alTop, alBottom, alLeft, alRight, alClient, alCustom };
// Border styles of controls (bsNone, bsSingle) and forms (all of them).
enum TFormBorderStyle : uint8_t { bsNone, bsSingle, bsSizeable, bsDialog, bsToolWindow, bsSizeToolWin };
using TBorderStyle = TFormBorderStyle;
enum TScrollStyle : uint8_t { ssNone, ssHorizontal, ssVertical, ssBoth };
enum TMouseButton : uint8_t { mbLeft, mbRight, mbMiddle };

// TShiftState: a set of these bits.
using TShiftState = uint16_t;
constexpr TShiftState ssShift = 0x01, ssAlt = 0x02, ssCtrl = 0x04, ssLeft = 0x08, ssRight = 0x10,
                      ssMiddle = 0x20, ssDouble = 0x40;

// TControlStyle: a set of these bits.
using TControlStyle = uint32_t;
constexpr TControlStyle csAcceptsControls = 0x0001, csCaptureMouse = 0x0002, csDesignInteractive = 0x0004,
                        csClickEvents = 0x0008, csFramed = 0x0010, csSetCaption = 0x0020, csOpaque = 0x0040,
                        csDoubleClicks = 0x0080, csFixedWidth = 0x0100, csFixedHeight = 0x0200,
                        csNoDesignVisible = 0x0400, csReplicatable = 0x0800, csNoStdEvents = 0x1000;

// Cursors: negative numbers are the built-in ones; the screen's cursor list maps numbers
// (built-in or the program's, 1 and up) to cursor handles.
using TCursor = int16_t;
constexpr TCursor crDefault = 0, crNone = -1, crArrow = -2, crCross = -3, crIBeam = -4, crSizeNESW = -6,
                  crSizeNS = -7, crSizeNWSE = -8, crSizeWE = -9, crUpArrow = -10, crHourGlass = -11, crDrag = -12,
                  crNoDrop = -13, crHSplit = -14, crVSplit = -15, crMultiDrag = -16, crSQLWait = -17, crNo = -18,
                  crAppStart = -19, crHelp = -20, crHandPoint = -21, crSizeAll = -22;

using TMouseEvent = std::function<void(TObject* Sender, TMouseButton Button, TShiftState Shift, int X, int Y)>;
using TMouseMoveEvent = std::function<void(TObject* Sender, TShiftState Shift, int X, int Y)>;
using TMouseWheelEvent =
    std::function<void(TObject* Sender, TShiftState Shift, int WheelDelta, TPoint MousePos, bool& Handled)>;
using TKeyEvent = std::function<void(TObject* Sender, WORD& Key, TShiftState Shift)>;
using TKeyPressEvent = std::function<void(TObject* Sender, char16_t& Key)>;
using TContextPopupEvent = std::function<void(TObject* Sender, TPoint MousePos, bool& Handled)>;

// The window parameters a control asks for; CreateParams fills them before the window is made
// (and again on RecreateWnd). Style and ExStyle choose the border (WS_EX_CLIENTEDGE,
// WS_BORDER) and the scroll bars shown from the start (WS_HSCROLL, WS_VSCROLL).
struct TCreateParams {
    WideString Caption;
    DWORD Style = 0;
    DWORD ExStyle = 0;
    int X = 0, Y = 0, Width = 0, Height = 0;
    HWND WndParent = nullptr;
    DWORD WindowClassStyle = 0;
};

// Stands for TControl.
class TControl : public TComponent {
public:
    explicit TControl(TComponent* AOwner);
    ~TControl() override;

    TWinControl* Parent() const { return FParent; }
    virtual void SetParent(TWinControl* AParent);

    int Left() const { return FLeft; }
    int Top() const { return FTop; }
    int Width() const { return FWidth; }
    int Height() const { return FHeight; }
    void SetLeft(int v) { SetBounds(v, FTop, FWidth, FHeight); }
    void SetTop(int v) { SetBounds(FLeft, v, FWidth, FHeight); }
    void SetWidth(int v) { SetBounds(FLeft, FTop, v, FHeight); }
    void SetHeight(int v) { SetBounds(FLeft, FTop, FWidth, v); }
    TRect BoundsRect() const { return Bounds(FLeft, FTop, FWidth, FHeight); }
    void SetBoundsRect(const TRect& r) { SetBounds(r.Left, r.Top, r.Width(), r.Height()); }
    // Moves and sizes the control; a windowed control gets WM_SIZE (and its children are
    // re-aligned) before the call returns, also while hidden.
    virtual void SetBounds(int ALeft, int ATop, int AWidth, int AHeight);

    // The client area: (0, 0) to the size inside border and scroll bars.
    virtual TRect ClientRect() const;
    int ClientWidth() const { return ClientRect().Width(); }
    int ClientHeight() const { return ClientRect().Height(); }
    void SetClientWidth(int v);
    void SetClientHeight(int v);
    TPoint ClientToScreen(TPoint p) const;
    TPoint ScreenToClient(TPoint p) const;
    // The client origin in the parent's client coordinates (Left/Top plus the border).
    TPoint ClientOrigin() const;

    bool Visible() const { return FVisible; }
    virtual void SetVisible(bool value);
    void Show() { SetVisible(true); }
    void Hide() { SetVisible(false); }
    // Visible, and every parent up to a shown form visible too.
    bool Showing() const;
    bool Enabled() const { return FEnabled; }
    virtual void SetEnabled(bool value);
    TAlign Align() const { return FAlign; }
    void SetAlign(TAlign value);
    const WideString& Caption() const { return FCaption; }
    void SetCaption(const WideString& value);
    const WideString& Text() const { return FCaption; }
    void SetText(const WideString& value) { SetCaption(value); }
    TColor Color() const { return FColor; }
    virtual void SetColor(TColor value);
    TFont& Font() { return FFont; }
    TCursor Cursor() const { return FCursor; }
    virtual void SetCursor(TCursor value);
    const WideString& Hint() const { return FHint; }
    void SetHint(const WideString& v) { FHint = v; }
    bool ShowHint() const { return FShowHint; }
    void SetShowHint(bool v) { FShowHint = v; }
    TControlStyle ControlStyle() const { return FControlStyle; }
    void SetControlStyle(TControlStyle v) { FControlStyle = v; }

    // Perform: the control's WndProc with this message, now; returns its Result.
    LRESULT Perform(UINT Msg, WPARAM WParam, LPARAM LParam);
    // The control's message handling: the default yields the virtual methods and events
    // (mouse messages to MouseDown / MouseUp / MouseMove / Click / DblClick, CM_MOUSEENTER ...).
    // Overrides handle their numbers and pass the rest to the inherited WndProc.
    virtual void WndProc(TMessage& Message);
    virtual void DefaultHandler(TMessage& Message);

    virtual void Invalidate();
    virtual void Update();
    void Repaint();
    void Refresh() { Repaint(); }
    void BringToFront();
    void SendToBack();

    TNotifyEvent OnClick;
    TNotifyEvent OnDblClick;
    TNotifyEvent OnResize;
    TMouseEvent OnMouseDown;
    TMouseEvent OnMouseUp;
    TMouseMoveEvent OnMouseMove;
    TMouseWheelEvent OnMouseWheel;
    // WM_CONTEXTMENU (after a right-button release): MousePos in client coordinates.
    TContextPopupEvent OnContextPopup;

protected:
    virtual void Click();
    virtual void DblClick();
    virtual void MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y);
    virtual void MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y);
    virtual void MouseMove(TShiftState Shift, int X, int Y);
    // WM_MOUSEWHEEL: OnMouseWheel; returns whether it was handled.
    virtual bool DoMouseWheel(TShiftState Shift, int WheelDelta, TPoint MousePos);
    // WM_CONTEXTMENU: OnContextPopup; returns whether it was handled (a popup menu shown).
    virtual bool DoContextPopup(TPoint MousePos);
    virtual void Resize();
    // The parent's client area changed size or this control's Align/visibility changed.
    void RequestAlign();
    virtual void VisibleChanging() {}

    TFont FFont;

private:
    friend class TWinControl;
    void HandleMouse(TMessage& Message);
    TWinControl* FParent = nullptr;
    int FLeft = 0, FTop = 0, FWidth = 0, FHeight = 0;
    bool FVisible = true;
    bool FEnabled = true;
    bool FClickPending = false;
    TAlign FAlign = alNone;
    WideString FCaption;
    TColor FColor = clBtnFace;
    TCursor FCursor = crDefault;
    WideString FHint;
    bool FShowHint = false;
    TControlStyle FControlStyle = csCaptureMouse | csClickEvents | csSetCaption | csDoubleClicks;
};

// Stands for TWinControl: a control with a window handle. The window (a Qt widget made by the
// layer) is created on first need: Handle(), SetParent to a parent that has one, or showing a
// form. A subclass that hosts a Qt widget of its own overrides CreateWidget in its .cpp.
class TWinControl : public TControl {
public:
    explicit TWinControl(TComponent* AOwner);
    ~TWinControl() override;

    // The window handle; creates the window when it does not exist yet.
    HWND Handle();
    bool HandleAllocated() const { return FWindow != nullptr; }
    void HandleNeeded() { Handle(); }
    // The control of a window handle (nullptr for an unknown or freed one).
    static TWinControl* FindControl(HWND hwnd);

    int ControlCount() const { return static_cast<int>(FControls.size()); }
    TControl* Controls(int index) const { return FControls.at(static_cast<size_t>(index)); }
    void InsertControl(TControl* AControl);
    void RemoveControl(TControl* AControl);

    void SetParent(TWinControl* AParent) override;
    void SetBounds(int ALeft, int ATop, int AWidth, int AHeight) override;
    TRect ClientRect() const override;
    void SetVisible(bool value) override;
    void SetEnabled(bool value) override;
    void SetCursor(TCursor value) override;

    bool Focused() const;
    virtual bool CanFocus() const;
    virtual void SetFocus();
    bool TabStop() const { return FTabStop; }
    void SetTabStop(bool v) { FTabStop = v; }
    int TabOrder() const { return FTabOrder; }
    void SetTabOrder(int v) { FTabOrder = v; }
    bool Ctl3D() const { return FCtl3D; }
    virtual void SetCtl3D(bool value);
    bool ParentCtl3D() const { return FParentCtl3D; }
    void SetParentCtl3D(bool v) { FParentCtl3D = v; }
    bool DoubleBuffered() const { return FDoubleBuffered; }
    void SetDoubleBuffered(bool v) { FDoubleBuffered = v; }

    // Places the aligned children again (the class library's order).
    void Realign();
    void DisableAlign() { ++FAlignLevel; }
    void EnableAlign();

    void WndProc(TMessage& Message) override;
    void Invalidate() override;
    void Update() override;

    TNotifyEvent OnEnter;
    TNotifyEvent OnExit;
    TKeyEvent OnKeyDown;
    TKeyEvent OnKeyUp;
    TKeyPressEvent OnKeyPress;

    // The Qt widget behind the window (a QWidget*), nullptr before the window exists; for the
    // layer's own .cpp files, which cast it back.
    void* Widget() const;
    ui::Window* WindowRecord() const { return FWindow.get(); }

protected:
    virtual void CreateParams(TCreateParams& Params);
    // Makes the Qt widget of a control that hosts one of its own (a QPushButton ...): returns a
    // QWidget* created with the given parent QWidget* (both as void*). nullptr (the default)
    // makes the layer's own widget, which paints from the control's surface and turns Qt's
    // input into messages. The layer owns the result and frees it with the window.
    virtual void* CreateWidget(void* parentWidget);
    // Builds the window again from CreateParams (a changed border or style); keeps position,
    // children and pixels, and sends WM_SIZE when the client area changed.
    void RecreateWnd();
    virtual void KeyDown(WORD& Key, TShiftState Shift);
    virtual void KeyUp(WORD& Key, TShiftState Shift);
    virtual void KeyPress(char16_t& Key);
    virtual void DoEnter();
    virtual void DoExit();
    // Sets the child controls' bounds by their Align (called inside WM_SIZE handling).
    virtual void AlignControls(TControl* AControl, TRect& Rect);
    // The canvas over the window's surface (custom controls and forms).
    TCanvas& WindowCanvas();

private:
    friend class TControl;
    friend class TForm;
    friend struct ui::Window;
    friend void ui::ClientChanged(ui::Window* w);
    void CreateHandle();
    void DestroyHandle();
    void ApplyGeometry();
    std::unique_ptr<ui::Window> FWindow;
    std::vector<TControl*> FControls;
    bool FTabStop = false;
    int FTabOrder = 0;
    bool FCtl3D = true;
    bool FParentCtl3D = true;
    bool FDoubleBuffered = false;
    int FAlignLevel = 0;
    bool FAlignPending = false;
    std::unique_ptr<TCanvas> FCanvas;
};

// Stands for TCustomControl: a window that paints itself. Its surface is a 32-bit top-down DIB
// section the size of the client area; Canvas, GetDC(Handle()) and WM_PAINT all draw there and
// what is drawn shows on screen without further calls. WM_PAINT runs Paint with the canvas
// clipped to the invalid region (ClipRect is its box).
class TCustomControl : public TWinControl {
public:
    explicit TCustomControl(TComponent* AOwner);
    ~TCustomControl() override;
    TCanvas& Canvas();
    void WndProc(TMessage& Message) override;

protected:
    virtual void Paint();
    // BeginPaint, Paint on the canvas, EndPaint.
    void PaintHandler(TMessage& Message);
};

}  // namespace plat

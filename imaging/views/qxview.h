// TQXView: the base of the engine's image controls (the single-image view and the thumbnail
// grid). It adds a border and background, a resolution, the accessors through which the I/O,
// processing and multi-image components reach the control's current image, and the list of
// bitmap-change handlers through which those components hear that the image was replaced
// (code 0) or that the control is going away (code 1).
//
// Also here: the views' gradient fill, their cursor set and the display metrics read once at
// engine start-up.
#pragma once

#include "platform/controls.h"
#include "platform/gdi.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace plat {
class TBitmap;
class TPen;
}

namespace imaging {

class TQXBitmap;

constexpr int qxbcBitmapChanged = 0;
constexpr int qxbcViewDestroyed = 1;

using TQXBitmapChangeEvent = std::function<void(plat::TObject* Sender, int Code)>;

// One registration; its address is its identity.
struct TQXBitmapChangeHandlerRec {
    TQXBitmapChangeEvent Method;
};
using TQXBitmapChangeHandler = TQXBitmapChangeHandlerRec*;

class TQXView : public plat::TCustomControl {
public:
    explicit TQXView(plat::TComponent* AOwner);
    ~TQXView() override;

    // Registers a handler; the same method may be registered more than once.
    TQXBitmapChangeHandler AddBitmapChangeHandler(TQXBitmapChangeEvent Handler);
    // Unregisters by identity; nil or an unknown record does nothing.
    void RemoveBitmapChangeHandler(TQXBitmapChangeHandler Registration);
    // Calls every registration with code 0, in registration order.
    virtual void CallBitmapChangeHandlers();
    int BitmapChangeHandlerCount() const { return static_cast<int>(FHandlers.size()); }

    plat::TColor Background() const { return FBackground; }
    virtual void SetBackground(plat::TColor Value);

    virtual plat::TBitmap* GetCurrentTBitmap() { return nullptr; }
    virtual TQXBitmap* GetCurrentQXBitmap() { return nullptr; }
    virtual TQXBitmap* GetAlphaChannel() = 0;
    virtual bool HasAlphaChannel() = 0;
    virtual void RemoveAlphaChannel(bool Merge) = 0;
    virtual void LockPaint() = 0;
    virtual int UnlockPaint() = 0;
    virtual int ReleasePaintLock() = 0;

    int DpiX() const { return FDpiX; }
    int DpiY() const { return FDpiY; }
    virtual void SetDpiX(int Value);
    virtual void SetDpiY(int Value);
    virtual void SetDpi(int X, int Y);

    virtual void DoImageChange() {}

    plat::TCanvas& GetCanvas() { return Canvas(); }

    plat::TBorderStyle BorderStyle() const { return FBorderStyle; }
    void SetBorderStyle(plat::TBorderStyle Value);
    bool GetCtl3D() const { return Ctl3D(); }
    void SetCtl3D(bool Value) override;

    plat::TNotifyEvent OnMouseEnter;
    plat::TNotifyEvent OnMouseLeave;

    void WndProc(plat::TMessage& Message) override;

protected:
    void CreateParams(plat::TCreateParams& Params) override;

    plat::TColor FBackground;
    int FDpiX = 0;
    int FDpiY = 0;

private:
    plat::TBorderStyle FBorderStyle = plat::bsSingle;
    std::vector<TQXBitmapChangeHandler> FHandlers;
};

// Fills Rect on DC with a two-colour gradient (top-left Color1, bottom-right Color2), down the
// rectangle when Vertical, else across. False when nothing could be drawn.
bool GradientFillRect(const plat::TRect& Rect, plat::HDC DC, plat::TColor Color1, plat::TColor Color2, bool Vertical);

// The views' cursors, numbered 1778 to 1814 in the screen's cursor list.
constexpr int crQXFirstViewCursor = 1778;
constexpr int crQXLastViewCursor = 1814;
void LoadViewCursors();

// Display facts the views read, filled once when the view unit starts.
struct TViewDisplayMetrics {
    int ScreenBitsPerPixel = 32;
    bool RemoteDisplay = false;
    int ScreenDpiX = 96;
    int ScreenDpiY = 96;
    int DefaultViewDpiX = 300;
    int DefaultViewDpiY = 300;
    bool MMXAvailable = false;
    int EdgeX = 2, EdgeY = 2;
    int BorderX = 1, BorderY = 1;
    int HScrollHeight = 17;
    int VScrollWidth = 17;
    int MinGridZoom = 400;
    // Mode pmNot, solid, width 1; shared by the views' rubber lines.
    plat::TPen* SharedXorPen = nullptr;
};
TViewDisplayMetrics& ViewDisplayMetrics();
void InitViewDisplayMetrics();

// The view unit's start and stop hooks (engine start-up).
void StartViewUnit();
void StopViewUnit();

}  // namespace imaging

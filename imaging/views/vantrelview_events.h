// Event types, message numbers and constants of the single-image view.
#pragma once

#include "platform/graphics.h"
#include "platform/messages.h"
#include "platform/object.h"
#include "platform/types.h"

#include <array>
#include <cstdint>
#include <functional>

namespace imaging {

// What OnViewChange reports.
constexpr int qxvcScroll = 0;
constexpr int qxvcZoom = 1;

// Sender, Change (qxvcScroll or qxvcZoom).
using TViewChangeEvent = std::function<void(plat::TObject* Sender, int Change)>;
// Sender, Change (0 x origin, 1 y origin, 2 zoom), the requested value.
using TViewChangingEvent = std::function<void(plat::TObject* Sender, int Change, double NewValue)>;
// Fired before a zoom step of the mouse or the wheel; the handler may change the new zoom.
using TQXZoomEvent = std::function<void(plat::TObject* Sender, double& NewZoom)>;
// After the back buffer was copied to the window: the control's canvas and the usable area.
using TQXOnDrawCanvas = std::function<void(plat::TObject* Sender, plat::TCanvas* ACanvas, plat::TRect ARect)>;
// A key the control is asked whether it wants.
using TQXSpecialKeyEvent =
    std::function<void(plat::TObject* Sender, plat::WORD CharCode, uint16_t Shift, bool& Handled)>;
// Every key message reaching the control.
using TQXVirtualKeyEvent =
    std::function<void(plat::TObject* Sender, plat::WORD VirtualKey, uint32_t KeyData, bool KeyDown)>;
// May change any cursor before the view applies it.
using TQXSetCursorEvent = std::function<void(plat::TObject* Sender, int16_t& Cursor)>;

// Posted to a view's window by the I/O component's background thread.
constexpr plat::UINT QXM_UPDATEVIEW = 8024;  // run Update
constexpr plat::UINT QXM_DSHOWFRAME = 8025;  // a video frame arrived (LParam the player)
constexpr plat::UINT QXM_DSHOWEVENT = 8026;  // a video graph event (LParam the player)
constexpr plat::UINT QXM_PROGRESS = 8027;    // progress, percentage in WParam
constexpr plat::UINT QXM_FINISHWORK = 8028;  // the job ended

// The zoom steps of mouse clicks below 100 percent.
constexpr std::array<double, 8> ZoomSteps = {2, 5, 10, 25, 33, 50, 75, 100};
// The zoom one click in (out) from z leads to.
double NextZoomIn(double z);
double NextZoomOut(double z);

}  // namespace imaging

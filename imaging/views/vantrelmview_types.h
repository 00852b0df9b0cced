// Settings and event types of the thumbnail grid's layout, cell painting and selection, and the
// complete types its members of those concerns hold.
#pragma once

#include "imaging/core/qxbitmap.h"
#include "imaging/core/qxkutils_draw.h"  // TQXScrollBarParams
#include "imaging/views/qxbackground.h"
#include "platform/gdi.h"
#include "platform/object.h"
#include "platform/picture.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace plat {
class TCanvas;
}

namespace imaging {

// Grid: every cell; single: only the displayed frame, at the origin.
enum TQXMDisplayMode : uint8_t { mdGrid = 0, mdSingle = 1 };
// Flat cells, or cells with 3-D frames around the picture and the texts.
enum TQXMStyle : uint8_t { qxmsFlat = 0, qxmsACD = 1 };
// A frame around a selected cell, or the cell drawn in the highlight colours.
enum TQXSStyle : uint8_t { qxssAround = 0, qxssACD = 1 };

// TQXMultiSelectionOptions: a set of these bits.
using TQXMultiSelectionOptions = uint8_t;
constexpr TQXMultiSelectionOptions qxmoRegion = 0x01;            // Shift ranges are row/column rectangles
constexpr TQXMultiSelectionOptions qxmoSelectOnMouseUp = 0x02;   // select on release instead of press
constexpr TQXMultiSelectionOptions qxmoLeaveOneSelected = 0x04;  // Ctrl-click keeps the only selected image

// TQXMMouseInteract: a set of these bits.
using TQXMMouseInteract = uint8_t;
constexpr TQXMMouseInteract mmiScroll = 0x01;  // dragging scrolls
constexpr TQXMMouseInteract mmiSelect = 0x02;  // clicking and dragging select

// TQXMKeyInteract: a set of these bits.
using TQXMKeyInteract = uint8_t;
constexpr TQXMKeyInteract mkiMoveSelected = 0x01;  // navigation keys move the selection

// Change is 0 for a scroll or layout change. (The single-image view uses the same type.)
using TViewChangeEvent = std::function<void(plat::TObject* Sender, int Change)>;
// Percent done and the image index being drawn.
using TQXMProgressEvent = std::function<void(plat::TObject* Sender, int per, int idx)>;
using TQXImageDrawEvent = std::function<void(plat::TObject* Sender, int idx, int Left, int Top, plat::TCanvas* Canvas)>;
// ThumbRect starts as (0, 0, ThumbWidth, ThumbHeight); the handler may move and resize the cell.
using TQXImageDrawEventEx =
    std::function<void(plat::TObject* Sender, int idx, int Left, int Top, plat::TCanvas* Canvas, plat::TRect& ThumbRect)>;
// ImageRect is where the picture was drawn, in the target's coordinates.
using TQXImageDraw2Event = std::function<void(plat::TObject* Sender, int idx, int Left, int Top,
                                              const plat::TRect& ImageRect, plat::TCanvas* Canvas)>;
using TQXImageSelectEvent = std::function<void(plat::TObject* Sender, int idx)>;
using TQXPlayFrameEvent = std::function<void(plat::TObject* Sender, int frameIndex)>;

// The caption as a cell of Width pixels shows it in the canvas's font: unchanged when it fits,
// else shortened behind "..." at its end (TruncSide 0) or its start (1) until it fits or
// nothing of it is left; one character is never shortened.
plat::WideString ShortenCellCaption(plat::TCanvas& Canvas, const plat::WideString& Caption, int TruncSide, int Width);

}  // namespace imaging

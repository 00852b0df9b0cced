// What the I/O component does around each built-in format's codec, in one table: the steps after
// a load and whether a save first converts the image to 24 bits.
#pragma once

#include "imaging/io/vantrelio_registry.h"
#include "platform/types.h"

#include <cstdint>

namespace imaging {

// Steps after a load: default resolution, square-pixel correction, resolution to the view.
constexpr uint8_t kStepDefaultDpi = 1;
constexpr uint8_t kStepAdjustDpi = 2;
constexpr uint8_t kStepSyncView = 4;

uint8_t LoadSteps(TQXFileType id, bool fromFile);
// True for the writers that take qx24RGB or qx1g only.
bool ConvertsOnSave(TQXFileType id);
// False when the built-in writer cannot hold a picture of this size (a side past what its format
// records), so that the save is refused before the picture is converted or a file is made.
bool SaveSizeFits(TQXFileType id, int64_t width, int64_t height);
// The built-in writer a lower-case extension (with its dot) names; qxftUnknown when none does.
TQXFileType SaveTypeOfExtension(const plat::WideString& ext);

class TQXBitmap;
// Draws a GIF frame (any format, with or without alpha) onto the qx24RGB canvas at x0, y0 at 1:1,
// blended by the frame's alpha; the canvas alpha rises to the frame's where that is larger.
void ComposeFrame(TQXBitmap& canvas, TQXBitmap& frame, int32_t x0, int32_t y0);

}  // namespace imaging

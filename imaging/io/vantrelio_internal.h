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
// The built-in writer a lower-case extension (with its dot) names; qxftUnknown when none does.
TQXFileType SaveTypeOfExtension(const plat::WideString& ext);

}  // namespace imaging

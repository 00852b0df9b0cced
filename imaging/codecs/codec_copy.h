// The working copy a writer makes of a bitmap held in a format it does not write.
#pragma once

#include "imaging/core/qxbitmap.h"

#include <memory>

namespace imaging {

// A copy of the bitmap converted to another format, in memory; the source is left as it is.
// Null when the copy cannot be allocated.
std::unique_ptr<TQXBitmap> CopyAs(TQXBitmap& bitmap, TQXPixelFormat format);

}  // namespace imaging

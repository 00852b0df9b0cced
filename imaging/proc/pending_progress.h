// The progress event of the engine's long operations, until the codec calling convention that
// owns it lands; the processor and its rotations report through it.
#pragma once

#include "platform/object.h"

#include <cstdint>
#include <functional>

namespace imaging {

// Sender and a percentage 0..100.
using TQXProgressEvent = std::function<void(plat::TObject* Sender, int32_t Percent)>;

}  // namespace imaging

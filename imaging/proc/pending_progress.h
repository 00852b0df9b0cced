// The progress record the black-and-white conversions report through, as the I/O hub's codec
// convention defines it (event, sender, working counters, per-row step, the caller's aborting
// flag). Stands in until the hub's own declaration is on this branch.
#pragma once

#include "platform/object.h"

#include <atomic>
#include <cstdint>
#include <functional>

namespace imaging {

// A percentage 0..100.
using TQXProgressEvent = std::function<void(plat::TObject* Sender, int32_t per)>;

struct TQXProgressRec {
    TQXProgressEvent OnProgress;
    plat::TObject* Sender = nullptr;
    int32_t Counter = 0;
    int32_t Total = 0;
    double Step = 0;
    double Step2 = 0;
    std::atomic<bool>* Aborting = nullptr;
};

}  // namespace imaging

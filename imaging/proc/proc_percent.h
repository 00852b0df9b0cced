// Progress of the processing routines: a percentage goes out only when an event is assigned and
// the value changed since the last report, and never above 100.
#pragma once

#include "imaging/io/qxprogress.h"

#include <algorithm>
#include <cstdint>

namespace imaging {

class TPercentReporter {
public:
    TPercentReporter(plat::TObject* sender, const TQXProgressEvent& event) : FSender(sender), FEvent(event) {}
    explicit TPercentReporter(const TQXProgressRec* record)
        : FSender(record != nullptr ? record->Sender : nullptr), FEvent(record != nullptr ? record->OnProgress : FNone)
    {
    }
    bool Assigned() const { return static_cast<bool>(FEvent); }
    // Reports Trunc(percent).
    void Report(double percent)
    {
        if (!FEvent) return;
        const int32_t p = int32_t(std::clamp(percent, 0.0, 100.0));
        if (p == FLast) return;
        FLast = p;
        FEvent(FSender, p);
    }

private:
    inline static const TQXProgressEvent FNone{};
    plat::TObject* FSender;
    const TQXProgressEvent& FEvent;
    int32_t FLast = -1;
};

}  // namespace imaging

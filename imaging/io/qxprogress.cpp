/*
 * Implements the per-row progress step. The constructor turns a row count into a percentage per
 * row. Stop and StopAtCount each compute a percentage and hand it to ReportAndPoll. ReportAndPoll
 * calls the event only when the truncated value changes, then polls the caller's abort flag.
 */
#include "imaging/io/qxprogress.h"

#include <algorithm>
#include <cmath>

namespace imaging {

TQXRowProgress::TQXRowProgress(TQXProgressRec& progress, int64_t rowCount) : FProgress(progress) {
    // A zero or negative count gives Step 0, so Stop reports 0 once and afterwards only polls.
    FProgress.Step = rowCount > 0 ? 100.0 / static_cast<double>(rowCount) : 0.0;
}

bool TQXRowProgress::ReportAndPoll(double percent) {
    if (FProgress.OnProgress) {
        // Held to 0..100 (NaN as 0) so that a codec overrunning its count never reports nonsense.
        const double held = percent >= 0.0 ? std::min(percent, 100.0) : 0.0;
        const int32_t p = static_cast<int32_t>(std::trunc(held));
        if (p != FLastReported) {
            FLastReported = p;
            FProgress.OnProgress(FProgress.Sender, p);
        }
    }
    return FProgress.IsAborting();
}

bool TQXRowProgress::Stop(int64_t row) {
    return ReportAndPoll(static_cast<double>(row) * FProgress.Step);
}

bool TQXRowProgress::StopAtCount(double step) {
    return ReportAndPoll(static_cast<double>(FProgress.Counter) * step);
}

}  // namespace imaging

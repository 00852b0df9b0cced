// The calling convention every reader, writer and content probe of the engine is written against:
// the progress record the caller builds on its stack, the three routine shapes, and the one
// per-row step that reports progress and polls for cancellation.
//
// A codec never raises on bad data: it sets *Aborting and returns. The caller owns the flag and
// may set it from another thread to cancel; the codec sees it at its next row.
#pragma once

#include "platform/object.h"

#include <atomic>
#include <cstdint>
#include <functional>

namespace plat {
class TStream;
}

namespace imaging {

class TQXBitmap;
class TQXIOParams;

// A percentage 0..100 reported by a codec.
using TQXProgressEvent = std::function<void(plat::TObject* Sender, int32_t per)>;

struct TQXProgressRec {
    // May be empty: then nothing is reported, but the flag is still polled.
    TQXProgressEvent OnProgress;
    plat::TObject* Sender = nullptr;
    // Working values of the codec; the hub neither sets nor reads them.
    int32_t Counter = 0;
    int32_t Total = 0;
    double Step = 0;   // percentage per row
    double Step2 = 0;  // percentage per unit of Counter, for codecs counting on a second basis
    // The caller's flag: true means failed or cancelled. Written by one thread, polled by another.
    std::atomic<bool>* Aborting = nullptr;

    bool IsAborting() const { return Aborting != nullptr && Aborting->load(std::memory_order_relaxed); }
    void SetAborting() const {
        if (Aborting != nullptr)
            Aborting->store(true, std::memory_order_relaxed);
    }
};

// Reads one image at the stream's position into the bitmap and the block; with preview only the
// block is filled and the bitmap is left alone.
using TQXReadProc = void (*)(plat::TStream& Stream, TQXBitmap& Bitmap, TQXIOParams& IOParams,
                             TQXProgressRec& Progress, bool Preview);
// Writes the bitmap at the stream's position, taking its options from the block.
using TQXWriteProc = void (*)(plat::TStream& Stream, TQXBitmap& Bitmap, TQXIOParams& IOParams,
                              TQXProgressRec& Progress);
// A registry probe gets the file-type id of the entry that holds it. Probes leave the position
// where they found it.
using TQXProbeProc = bool (*)(plat::TStream& Stream, int32_t FileTypeId);

// The per-row step of every codec's row loop:
//
//     TQXRowProgress rows(progress, height);
//     for (int32_t y = 0; y < height; ++y) {
//         if (rows.Stop(y)) break;
//         ...
//     }
//
// Sets Step to 100 / rowCount; at each row reports trunc(row x Step) when it differs from the
// last value reported (so 0 comes first and each percentage at most once), then polls the flag.
class TQXRowProgress {
public:
    TQXRowProgress(TQXProgressRec& progress, int64_t rowCount);
    // True when the codec must leave its loop now.
    bool Stop(int64_t row);
    // The same for codecs that count by Counter: reports trunc(Counter x step) and polls.
    bool StopAtCount(double step);

private:
    bool ReportAndPoll(double percent);

    TQXProgressRec& FProgress;
    int32_t FLastReported = -1;
};

}  // namespace imaging

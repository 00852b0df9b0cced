// The thumbnail grid's loader thread and running loads, shared by its image-list and loader code.
#pragma once

#include "imaging/core/qxbitmap.h"
#include "imaging/io/vantrelio.h"
#include "imaging/views/vantrelmview.h"
#include "platform/threads.h"

#include <memory>

namespace imaging {

// One load in flight: the loader's Tag holds the image index (-2 cancelled, -1 finished and
// waiting to be freed); the bitmap is the load's target.
struct TQXMViewLoader {
    std::unique_ptr<TVantrelIO> IO;
    std::unique_ptr<TQXBitmap> Bitmap;
};

constexpr intptr_t kLoaderCancelled = -2;
constexpr intptr_t kLoaderFinished = -1;

// Starts loads for the grid's queue, up to ThreadPoolSize at once. Sleeps on its event between
// passes; requests, completions and the grid's destruction signal it.
class TQXStarter : public plat::TThread {
public:
    explicit TQXStarter(TVantrelMView* Grid);
    ~TQXStarter() override;
    void Wake() { FEvent.SetEvent(); }
    // Ends the thread and waits for it.
    void Stop();
    // Passes made so far (tests watch that an idle thread sleeps).
    uint64_t Passes() const { return FPasses.load(); }

protected:
    void Execute() override;

private:
    TVantrelMView* FGrid;
    plat::TEvent FEvent{false, false};
    std::atomic<uint64_t> FPasses{0};
};

}  // namespace imaging

// TQXTransitionEffects: the player that blends one image into the next in a view. This is the
// player's outer shape only (creation, stop, the three events): no effect runs yet, so Running()
// is always false and a view that stops it before blanking or resizing simply goes on.
#pragma once

#include "platform/component.h"
#include "platform/object.h"

#include <cstdint>
#include <functional>

namespace imaging {

class TQXBitmap;

using TQXTransitionStepEvent = std::function<void(plat::TObject* Sender, int32_t Step)>;
using TQXOnTransitionPaint =
    std::function<void(plat::TObject* Sender, TQXBitmap* Bitmap, int32_t Transition, int32_t Step)>;

class TQXTransitionEffects : public plat::TObject {
public:
    // Owner: the control the transitions are shown in (not owned).
    explicit TQXTransitionEffects(plat::TComponent* Owner) : FOwner(Owner) {}

    plat::TComponent* Owner() const { return FOwner; }
    bool Running() const { return false; }
    // Ends a running transition; OnTransitionStop fires only when one was running.
    void Stop() {}

    int32_t Duration() const { return FDuration; }
    void SetDuration(int32_t ms) { FDuration = ms; }

    plat::TNotifyEvent OnTransitionStop;
    TQXTransitionStepEvent OnTransitionStep;
    TQXOnTransitionPaint OnTransitionPaint;

private:
    plat::TComponent* FOwner;
    int32_t FDuration = 1000;
};

}  // namespace imaging

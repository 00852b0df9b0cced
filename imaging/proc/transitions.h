// TQXTransitionEffects: the player that animates a view's change from the picture on screen to
// the next one. It owns three 24-bit frames (previous, next, current) and a 1 ms timer; each tick
// composes one frame of the selected effect into the current frame and copies it onto the
// view's canvas. Effects 1-30 and the pan-zoom 213 are painted here on the rows of the frames;
// every other effect goes through the effect table's painters.
//
// Time comes from one replaceable clock (GetTickCount by default), so tests and benchmarks set
// the time and call Step themselves.
#pragma once

#include "platform/object.h"
#include "platform/gdi.h"
#include "platform/types.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace plat {
class TBitmap;
class TCanvas;
class TTimer;
}  // namespace plat

namespace imaging {

class TQXBitmap;
class TQXView;
class TQXTransitionEffects;

using TQXTransitionStepEvent = std::function<void(plat::TObject* Sender, int32_t Step)>;
using TQXOnTransitionPaint = std::function<void(plat::TObject* Sender, plat::TBitmap* Bitmap,
                                                TQXTransitionEffects* Transition, int32_t Step)>;

// The player's clock: milliseconds, wrapping at 2^32 like GetTickCount.
using TQXTransitionClock = uint32_t (*)();
uint32_t TransitionTickCount();
// Replaces the clock (nullptr restores GetTickCount); returns the one it replaces.
TQXTransitionClock SetTransitionClock(TQXTransitionClock Clock);

// Highest effect number: the pan-zoom effect.
constexpr uint8_t qxTransitionPanZoom = 213;
constexpr uint8_t qxTransitionLastBuiltin = 30;

// Progress and elapsed time as the timing curves see them: r = Elapsed / Duration. Curve 0 is
// linear, 1 starts slowly (exponential), 2 starts fast (logarithmic). The result is held to
// 0..1024 (a NaN gives 0); an unknown curve returns Current unchanged.
int32_t TransitionCurveProgress(uint8_t Timing, long double r, int32_t Current);

// Fits SrcW x SrcH into DstW x DstH keeping proportions, centred. Zero sizes give zero outputs.
void FitRectInFrame(int32_t SrcW, int32_t SrcH, int32_t DstW, int32_t DstH, int32_t& OffX, int32_t& OffY,
                    int32_t& FitW, int32_t& FitH);

class TQXTransitionEffects : public plat::TObject {
public:
    // View: the control that owns the player; frames are copied onto its canvas.
    explicit TQXTransitionEffects(TQXView* View);
    ~TQXTransitionEffects() override;
    TQXTransitionEffects(const TQXTransitionEffects&) = delete;
    TQXTransitionEffects& operator=(const TQXTransitionEffects&) = delete;

    // Starts a transition from what the view shows now to Next, which is drawn at (0, 0) over
    // a frame of the view's client size. Stops a running one first. Refuses (false, nothing
    // changes) effect 0 and 214-255, pan-zoom without PanZoomSource, and an empty client.
    // For pan-zoom set PanZoomSource, PanZoomStart and PanZoomEnd before.
    bool Start(uint8_t Effect, int32_t Duration, plat::TBitmap& Next, uint8_t Timing = 0,
               bool UpdateOnStop = false);
    // The timer's handler: one frame per call.
    void Step();
    // Ends a running transition; nothing when idle or when the effect is 0.
    void Stop();
    // Paints the frame for Progress() into the current frame (step 4 of a tick).
    void PaintFrame();
    // One frame of an effect above 30 through the effect table.
    void PaintTableEffect(uint8_t Effect, int32_t Progress);

    void SetOnTransitionPaint(TQXOnTransitionPaint Value) { OnTransitionPaint = std::move(Value); }

    TQXView* View() const { return FView; }
    bool Running() const { return FRunning; }
    plat::TBitmap& PrevFrame() { return *FPrevFrame; }
    plat::TBitmap& NextFrame() { return *FNextFrame; }
    plat::TBitmap& CurrentFrame() { return *FCurrentFrame; }
    // Row y (0 = top) of the frames, 3 bytes a pixel (blue, green, red); nullptr when idle.
    uint8_t* const* PrevRows() const { return FPrevRows.empty() ? nullptr : FPrevRows.data(); }
    uint8_t* const* NextRows() const { return FNextRows.empty() ? nullptr : FNextRows.data(); }
    uint8_t* const* CurrentRows() const { return FCurrentRows.empty() ? nullptr : FCurrentRows.data(); }
    int32_t FrameWidth() const { return FFrameWidth; }
    int32_t FrameHeight() const { return FFrameHeight; }
    // Bytes of one padded row of the frames.
    int32_t RowLength() const;

    plat::TTimer& Timer() { return *FTimer; }
    int32_t Progress() const { return FProgress; }
    void SetProgress(int32_t Value) { FProgress = Value; }
    int32_t RevealedCount() const { return FRevealedCount; }
    void SetRevealedCount(int32_t Value) { FRevealedCount = Value; }
    uint8_t Effect() const { return FEffect; }
    int32_t Duration() const { return FDuration; }
    void SetDuration(int32_t ms) { FDuration = ms; }
    uint32_t StartTick() const { return FStartTick; }
    bool UpdateOnStop() const { return FUpdateOnStop; }
    void SetUpdateOnStop(bool Value) { FUpdateOnStop = Value; }
    uint8_t Timing() const { return FTiming; }
    void SetTiming(uint8_t Value) { FTiming = Value; }
    int32_t FrameCount() const { return FFrameCount; }

    // Pan-zoom: the image rendered from (not owned) and its source rectangles at progress 0
    // and 1024.
    TQXBitmap* PanZoomSource = nullptr;
    plat::TRect PanZoomStart{0, 0, 0, 0};
    plat::TRect PanZoomEnd{0, 0, 0, 0};

    plat::TNotifyEvent OnTransitionStop;
    TQXTransitionStepEvent OnTransitionStep;
    TQXOnTransitionPaint OnTransitionPaint;

private:
    void BuildRows();
    void ClearRows();
    void CopyToView(plat::TBitmap& Frame);

    // The built-in painters (transitions_builtin.cpp); p is 0..1024.
    void PaintBuiltin(int32_t p);
    void PaintBlend(int32_t p);
    void PaintCanvasReveal(int32_t p);
    void PaintCanvasMove(int32_t p);
    void PaintSplice(int32_t p);
    void PaintRandomPoints(int32_t p);
    void PaintRandomBoxes(int32_t p);
    void PaintCentre(int32_t p);
    void PaintPanZoom(int32_t p);

    std::unique_ptr<plat::TBitmap> FPrevFrame;
    std::unique_ptr<plat::TBitmap> FNextFrame;
    std::unique_ptr<plat::TBitmap> FCurrentFrame;
    std::vector<uint8_t*> FPrevRows;
    std::vector<uint8_t*> FNextRows;
    std::vector<uint8_t*> FCurrentRows;
    int32_t FFrameWidth = 0;
    int32_t FFrameHeight = 0;
    bool FRunning = false;
    TQXView* FView;
    std::unique_ptr<plat::TTimer> FTimer;
    int32_t FProgress = 0;
    int32_t FRevealedCount = 0;
    uint8_t FEffect = 0;
    int32_t FDuration = 1000;
    uint32_t FStartTick = 0;
    bool FUpdateOnStop = false;
    uint8_t FTiming = 0;
    int32_t FFrameCount = 0;
};

}  // namespace imaging

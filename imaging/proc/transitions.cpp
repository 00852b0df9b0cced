/*
 * Plays a transition on a view, driven by a replaceable clock and the timing curves. Start sizes
 * three 24-bit frames to the view's client area, copies the view into the previous frame, paints
 * Next over the background into the next frame, builds the row arrays and fills the current frame
 * from the previous one. Each timer tick calls Step, which paints one frame, copies it onto the
 * view and turns elapsed time into progress until Duration has passed. Stop undoes Start's lock,
 * row arrays and frame sizes, then fires OnTransitionStop; the row arrays exist only between Start
 * and Stop.
 */
#include "imaging/proc/transitions.h"

#include "imaging/proc/transitions_table.h"
#include "imaging/views/qxview.h"
#include "platform/graphics.h"
#include "platform/mathutil.h"
#include "platform/threads.h"
#include "platform/timers.h"

#include <cmath>
#include <cstring>

namespace imaging {

namespace {

uint32_t SystemTicks() { return plat::GetTickCount(); }

// One clock shared by every player; SetTransitionClock never leaves it null, so
// TransitionTickCount calls it unchecked.
TQXTransitionClock gClock = &SystemTicks;

// Every frame is 24 bits a pixel, so its rows line up with the row arrays.
void SizeFrame(plat::TBitmap& frame, int32_t width, int32_t height)
{
    // RowLength assumes 24 bits a pixel, so this format is what makes the whole-frame block copies
    // match each frame's memory.
    frame.SetPixelFormat(plat::pf24bit);
    frame.SetSize(width, height);
}

// Runs the painter of the effect's table record; a record without one paints nothing.
void PaintEffectRecord(uint8_t Effect, plat::TCanvas& Canvas, plat::TBitmap& Prev, plat::TBitmap& Next,
                       const plat::TRect& ARect, int32_t Percent)
{
    const TEffect* record = TransitionEffectRecord(Effect);
    // With no painter the current frame keeps whatever it last held.
    if (record == nullptr || record->Painter == nullptr) return;
    record->Painter(Canvas, Prev, Next, ARect, 1, Percent);
}

}  // namespace

uint32_t TransitionTickCount() { return gClock(); }

TQXTransitionClock SetTransitionClock(TQXTransitionClock Clock)
{
    TQXTransitionClock old = gClock;
    gClock = Clock != nullptr ? Clock : &SystemTicks;
    return old;
}

int32_t TransitionCurveProgress(uint8_t Timing, long double r, int32_t Current)
{
    long double v;
    switch (Timing) {
    case 0: v = r * 1024.0L; break;
    // At r = 0 this is about 6 (exp(-2.718) / 10 * 1024), and at r = 1 about 1003, so this curve
    // never reaches 1024; Step's elapsed check ends it.
    case 1: v = std::exp(r * 5.0L - 2.718L) / 10.0L * 1024.0L; break;
    case 2:
        // Ln(0) at the start and negative values below r of about 0.0066: progress 0 there.
        if (!(r > 0.0L)) return 0;
        // At r = 1 this gives (ln 10 + 2.718) / 5 * 1024, about 1028, which the check below holds
        // to 1024.
        v = (std::log(r * 10.0L) + 2.718L) / 5.0L * 1024.0L;
        break;
    // Step passes the running progress here, so an unknown curve freezes the picture until the
    // duration ends.
    default: return Current;
    }
    if (!(v > 0.0L)) return 0;  // also NaN
    if (v >= 1024.0L) return 1024;
    return static_cast<int32_t>(v);  // truncation toward zero
}

void FitRectInFrame(int32_t SrcW, int32_t SrcH, int32_t DstW, int32_t DstH, int32_t& OffX, int32_t& OffY,
                    int32_t& FitW, int32_t& FitH)
{
    OffX = OffY = FitW = FitH = 0;
    if (SrcW <= 0 || SrcH <= 0 || DstW <= 0 || DstH <= 0) return;
    const double sw = SrcW, sh = SrcH, dw = DstW, dh = DstH;
    // The axis with the larger ratio limits the fit. Example: 400x200 into 300x300 gives scale
    // 0.75, a 300x150 fit, OffX 0 and OffY 75.
    const double scale = (sw / dw > sh / dh) ? dw / sw : dh / sh;
    FitW = static_cast<int32_t>(plat::Round(sw * scale));
    FitH = static_cast<int32_t>(plat::Round(sh * scale));
    OffX = static_cast<int32_t>(plat::Trunc(dw / 2 - FitW / 2.0));
    OffY = static_cast<int32_t>(plat::Trunc(dh / 2 - FitH / 2.0));
}

TQXTransitionEffects::TQXTransitionEffects(TQXView* View) : FView(View)
{
    FPrevFrame = std::make_unique<plat::TBitmap>();
    FNextFrame = std::make_unique<plat::TBitmap>();
    FCurrentFrame = std::make_unique<plat::TBitmap>();
    for (plat::TBitmap* frame : {FPrevFrame.get(), FNextFrame.get(), FCurrentFrame.get()}) SizeFrame(*frame, 1, 1);
    FTimer = std::make_unique<plat::TTimer>(View);
    FTimer->SetEnabled(false);
    FTimer->SetOnTimer([this](plat::TObject*) { Step(); });
    // The timer stays disabled until Start, so Step does not run on an idle player.
    FTimer->SetInterval(1);
}

TQXTransitionEffects::~TQXTransitionEffects()
{
    ClearRows();
    FTimer.reset();
}

// Rows are padded to 4 bytes: width 10 gives 240 bits, (240 + 31) / 32 = 8 words, so 32 bytes for
// 30 bytes of pixels.
int32_t TQXTransitionEffects::RowLength() const { return ((FFrameWidth * 24 + 31) / 32) * 4; }

void TQXTransitionEffects::BuildRows()
{
    // ScanLine addresses change with each SetSize, so this must follow the frames' final sizing.
    FPrevRows.resize(static_cast<size_t>(FFrameHeight));
    FNextRows.resize(static_cast<size_t>(FFrameHeight));
    FCurrentRows.resize(static_cast<size_t>(FFrameHeight));
    for (int32_t y = 0; y < FFrameHeight; ++y) {
        FPrevRows[static_cast<size_t>(y)] = static_cast<uint8_t*>(FPrevFrame->ScanLine(y));
        FNextRows[static_cast<size_t>(y)] = static_cast<uint8_t*>(FNextFrame->ScanLine(y));
        FCurrentRows[static_cast<size_t>(y)] = static_cast<uint8_t*>(FCurrentFrame->ScanLine(y));
    }
}

void TQXTransitionEffects::ClearRows()
{
    // The frames shrink to 1x1 when a transition ends, so no row address may outlive it.
    FPrevRows.clear();
    FNextRows.clear();
    FCurrentRows.clear();
}

bool TQXTransitionEffects::Start(uint8_t Effect, int32_t Duration, plat::TBitmap& Next, uint8_t Timing,
                                 bool UpdateOnStop)
{
    if (Effect == 0 || Effect > qxTransitionPanZoom || FView == nullptr) return false;
    if (Effect == qxTransitionPanZoom && PanZoomSource == nullptr) return false;
    const int32_t width = FView->ClientWidth();
    const int32_t height = FView->ClientHeight();
    if (width <= 0 || height <= 0) return false;

    // Stopping first releases the earlier paint lock, keeping LockPaint and ReleasePaintLock
    // paired.
    if (FRunning) Stop();
    FView->LockPaint();
    SizeFrame(*FPrevFrame, width, height);
    SizeFrame(*FNextFrame, width, height);
    SizeFrame(*FCurrentFrame, width, height);
    FFrameWidth = width;
    FFrameHeight = height;

    // The view is captured before anything else is drawn, so the previous frame is exactly what
    // was on screen.
    plat::BitBlt(FPrevFrame->Canvas().Handle(), 0, 0, width, height, FView->GetCanvas().Handle(), 0, 0,
                 plat::SRCCOPY);
    // Whatever Next does not cover shows the view's background.
    plat::TCanvas& nextCanvas = FNextFrame->Canvas();
    nextCanvas.Brush().SetStyle(plat::bsSolid);
    nextCanvas.Brush().SetColor(FView->Background());
    nextCanvas.FillRect(plat::TRect{0, 0, width, height});
    if (!Next.Empty())
        plat::BitBlt(nextCanvas.Handle(), 0, 0, Next.Width(), Next.Height(), Next.Canvas().Handle(), 0, 0,
                     plat::SRCCOPY);

    BuildRows();
    // Starts at the bottom row's address, the lowest in a bottom-up frame, so one copy of
    // RowLength times height bytes covers every row.
    std::memcpy(FCurrentRows[static_cast<size_t>(height - 1)], FPrevRows[static_cast<size_t>(height - 1)],
                static_cast<size_t>(RowLength()) * static_cast<size_t>(height));

    FEffect = Effect;
    FDuration = Duration;
    FTiming = Timing;
    FUpdateOnStop = UpdateOnStop;
    FProgress = 0;
    FRevealedCount = 0;
    FFrameCount = 0;
    // Taken last, so building the frames does not count against the duration.
    FStartTick = TransitionTickCount();
    FRunning = true;
    FTimer->SetEnabled(true);
    return true;
}

void TQXTransitionEffects::CopyToView(plat::TBitmap& Frame)
{
    plat::BitBlt(FView->GetCanvas().Handle(), 0, 0, FFrameWidth, FFrameHeight, Frame.Canvas().Handle(), 0, 0,
                 plat::SRCCOPY);
}

void TQXTransitionEffects::PaintFrame()
{
    if (!FRunning) return;
    if (FEffect >= 1 && FEffect <= qxTransitionLastBuiltin)
        PaintBuiltin(FProgress);
    else if (FEffect == qxTransitionPanZoom)
        PaintPanZoom(FProgress);
    else
        PaintTableEffect(FEffect, FProgress);
}

void TQXTransitionEffects::Step()
{
    if (!FRunning) return;
    if (OnTransitionStep) {
        // The handler may Stop, or Stop and Start another transition, so FRunning is checked again
        // before touching the frames.
        OnTransitionStep(FView, FProgress);
        if (!FRunning) return;  // the handler ended it
    }
    ++FFrameCount;
    PaintFrame();
    CopyToView(*FCurrentFrame);
    if (OnTransitionPaint) {
        OnTransitionPaint(FView, FCurrentFrame.get(), this, FProgress);
        if (!FRunning) return;
    }
    // Unsigned subtraction: a start of 0xFFFFFF00 and a clock of 0x100 give 0x200, 512 ms.
    const uint32_t elapsed = TransitionTickCount() - FStartTick;  // right across a wrap of the counter
    // A duration of 0 or less ends at the first tick, as an elapsed one does.
    if (static_cast<int64_t>(elapsed) >= static_cast<int64_t>(FDuration)) {
        if (FUpdateOnStop && FEffect != qxTransitionPanZoom) {
            CopyToView(*FNextFrame);
            if (OnTransitionPaint) OnTransitionPaint(FView, FNextFrame.get(), this, 1024);
        }
        // Stop may start the next transition through OnTransitionStop: nothing of this one
        // may follow it.
        if (FRunning) Stop();
        return;
    }
    // Here 0 <= elapsed < Duration and Duration > 0, so r lies in [0, 1).
    const long double r = static_cast<long double>(elapsed) / static_cast<long double>(FDuration);
    FProgress = TransitionCurveProgress(FTiming, r, FProgress);
    // An unknown curve passes the old value through, and SetProgress may have put it above 1024.
    if (FProgress > 1024) FProgress = 1024;
}

void TQXTransitionEffects::Stop()
{
    // FRunning false means Start never completed, so there is no paint lock to release.
    if (!FRunning || FEffect == 0) return;
    FTimer->SetEnabled(false);
    FRunning = false;
    ClearRows();
    SizeFrame(*FCurrentFrame, 1, 1);
    SizeFrame(*FPrevFrame, 1, 1);
    SizeFrame(*FNextFrame, 1, 1);
    // Released before Update, so the view's repaint is not held back by the player's lock.
    FView->ReleasePaintLock();
    if (FUpdateOnStop) FView->Update();
    if (OnTransitionStop) OnTransitionStop(FView);
}

void TQXTransitionEffects::PaintTableEffect(uint8_t Effect, int32_t Progress)
{
    if (Progress == 0) {
        // Copied into the current frame's own memory: the row arrays point there.
        if (FFrameHeight > 0 && !FCurrentRows.empty())
            std::memcpy(FCurrentRows[static_cast<size_t>(FFrameHeight - 1)],
                        FPrevRows[static_cast<size_t>(FFrameHeight - 1)],
                        static_cast<size_t>(RowLength()) * static_cast<size_t>(FFrameHeight));
        return;
    }
    plat::TCanvas& canvas = FCurrentFrame->Canvas();
    plat::SetStretchBltMode(canvas.Handle(), plat::HALFTONE);
    // Table painters take a percentage: progress 512 gives 50, 1024 gives 100.
    const int32_t percent = static_cast<int32_t>(plat::Round(Progress / 1024.0 * 100.0));
    PaintEffectRecord(Effect, canvas, *FPrevFrame, *FNextFrame,
                      plat::TRect{0, 0, FCurrentFrame->Width(), FCurrentFrame->Height()}, percent);
}

}  // namespace imaging

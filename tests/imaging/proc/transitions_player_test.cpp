// The transition player: timing curves, the tick sequence on a set clock, start and stop, the
// end of a transition, and the events.
#include "transitions_fixture.h"

#include "imaging/core/qxbitmap.h"
#include "platform/threads.h"
#include "platform/timers.h"

#include <cmath>
#include <limits>
#include <vector>

namespace {

using namespace imaging;
using namespace transtest;

// Each case calls TransitionCurveProgress with a curve number, a time ratio r and an incoming
// progress of 77, and expects a value on the 0..1024 scale. Curve 0 is linear and drops the
// fraction: 0.5 × 1024 = 512, and 0.9 × 1024 = 921.6 gives 921.
TEST(TransitionCurve, GivesTheKnownValuesAndStaysInRange)
{
    struct Case {
        uint8_t timing;
        long double r;
        int32_t progress;
    } cases[] = {
        {0, 0.1L, 102}, {0, 0.5L, 512}, {0, 0.9L, 921}, {0, 0.0L, 0},
        {1, 0.1L, 11},  {1, 0.5L, 82},  {1, 0.9L, 608}, {1, 0.0L, 6}, {1, 1.0L, 1003},
        {2, 0.1L, 556}, {2, 0.5L, 886}, {2, 0.9L, 1006}, {2, 0.98L, 1024},
        // Ln(0) and the negative stretch below r of about 0.0066 give 0.
        {2, 0.0L, 0},   {2, 0.005L, 0}, {2, -1.0L, 0},
        // Past the end every curve holds at 1024.
        {0, 3.0L, 1024}, {1, 3.0L, 1024}, {2, 3.0L, 1024},
        {0, std::numeric_limits<long double>::quiet_NaN(), 0},
    };
    // The 77 passed in never shows up for curves 0 to 2, so those results come only from r.
    for (const Case& c : cases)
        EXPECT_EQ(TransitionCurveProgress(c.timing, c.r, 77), c.progress)
            << "timing " << int(c.timing) << " r " << static_cast<double>(c.r);
    EXPECT_EQ(TransitionCurveProgress(3, 0.5L, 77), 77);  // an unknown curve leaves progress alone
}

// Worked cases: 31x37 into 61x37 keeps scale 1 and centres with (61 - 31) / 2 = 15; 200x100 into
// 100x100 halves to 100x50 at (100 - 50) / 2 = 25; 10x10 into 61x37 grows to 37x37 at (61 - 37) /
// 2 = 12. A zero or negative size on either side gives all zeros.
TEST(FitRectInFrame, CentresKeepingProportionsAndZeroSizesGiveZero)
{
    struct Case {
        int32_t sw, sh, dw, dh, offX, offY, fitW, fitH;
    } cases[] = {
        {31, 37, 61, 37, 15, 0, 31, 37},
        {200, 100, 100, 100, 0, 25, 100, 50},
        {10, 10, 61, 37, 12, 0, 37, 37},
        {0, 10, 100, 100, 0, 0, 0, 0},
        {10, 0, 100, 100, 0, 0, 0, 0},
        {10, 10, 0, 100, 0, 0, 0, 0},
        {-5, 10, 100, 100, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        // The outputs start at -1, so a path that leaves one unwritten fails instead of matching a
        // zero by chance.
        int32_t ox = -1, oy = -1, fw = -1, fh = -1;
        FitRectInFrame(c.sw, c.sh, c.dw, c.dh, ox, oy, fw, fh);
        EXPECT_EQ(ox, c.offX) << c.sw << "x" << c.sh << " in " << c.dw << "x" << c.dh;
        EXPECT_EQ(oy, c.offY) << c.sw << "x" << c.sh << " in " << c.dw << "x" << c.dh;
        EXPECT_EQ(fw, c.fitW) << c.sw << "x" << c.sh << " in " << c.dw << "x" << c.dh;
        EXPECT_EQ(fh, c.fitH) << c.sw << "x" << c.sh << " in " << c.dw << "x" << c.dh;
    }
}

using TransitionPlayer = TransitionFixture;

// A fresh player is idle with its defaults. Start refuses effect numbers 0, 214 and 255, pan-zoom
// 213 with no PanZoomSource, and a client of zero size.
TEST_F(TransitionPlayer, StartsIdleAndRefusesWhatItCannotPlay)
{
    EXPECT_FALSE(Player->Running());
    EXPECT_EQ(Player->Effect(), 0);
    EXPECT_EQ(Player->Duration(), 1000);
    EXPECT_EQ(Player->CurrentFrame().Width(), 1);
    EXPECT_FALSE(Player->Timer().Enabled());
    EXPECT_EQ(Player->Timer().Interval(), 1u);

    plat::TBitmap next(61, 37);
    // The cast keeps 255 and 214 inside the uint8_t effect range that Start takes.
    for (int effect : {0, 214, 255}) EXPECT_FALSE(Player->Start(static_cast<uint8_t>(effect), 100, next)) << effect;
    EXPECT_FALSE(Player->Start(213, 100, next));  // pan-zoom without a source
    Resize(0, 0);
    EXPECT_FALSE(Player->Start(1, 100, next));
    EXPECT_FALSE(Player->Running());
    // No refused Start leaves the view's paint lock held.
    EXPECT_EQ(View->PaintLockCount(), 0);

    int stops = 0;
    Player->OnTransitionStop = [&](plat::TObject*) { ++stops; };
    Player->Stop();  // idle: nothing
    EXPECT_EQ(stops, 0);
}

// The screen is filled red and a 20x10 blue picture is passed as next. Start copies the screen
// into the previous and current frames and pads next to the full client with the view's
// background.
TEST_F(TransitionPlayer, StartTakesTheScreenAsPrevAndTheCallersPictureAsNext)
{
    plat::TCanvas& screen = View->GetCanvas();
    screen.Brush().SetColor(0x000000FF);  // red
    screen.FillRect(plat::TRect{0, 0, 61, 37});
    plat::TBitmap next;
    next.SetPixelFormat(plat::pf24bit);
    next.SetSize(20, 10);  // smaller than the client: the rest is the view's background
    next.Canvas().Brush().SetColor(0x00FF0000);  // blue
    next.Canvas().FillRect(plat::TRect{0, 0, 20, 10});

    ASSERT_TRUE(Player->Start(1, 500, next));
    EXPECT_TRUE(Player->Running());
    EXPECT_TRUE(Player->Timer().Enabled());
    EXPECT_EQ(View->PaintLockCount(), 1);
    EXPECT_EQ(Player->FrameWidth(), 61);
    EXPECT_EQ(Player->FrameHeight(), 37);
    EXPECT_EQ(Player->StartTick(), gNow);
    // Rows: top first, one bottom-up block.
    EXPECT_EQ(Player->PrevRows()[0] - Player->PrevRows()[1], Player->RowLength());
    // 61 pixels × 3 bytes = 183, rounded up to a multiple of 4 for the row stride: 184.
    EXPECT_EQ(Player->RowLength(), 184);
    // Red stored as b, g, r bytes: the screen's red fill reached the current frame.
    EXPECT_EQ(Cur(60, 36), (Px{0, 0, 255}));
    EXPECT_EQ(reinterpret_cast<const Px*>(Player->NextRows()[9])[19], (Px{255, 0, 0}));
    // (20, 10) lies outside the 20x10 picture, so it holds the background bytes 0x33, 0x66, 0x99.
    EXPECT_EQ(reinterpret_cast<const Px*>(Player->NextRows()[10])[20], (Px{0x33, 0x66, 0x99}));
}

// Each Step paints at the progress worked out on the previous Step, then computes a new one from
// elapsed time. With 100 ms on curve 0: 50 ms gives 0.5 × 1024 = 512, and 99 ms gives 1013.76,
// truncated to 1013.
TEST_F(TransitionPlayer, TicksPaintTheProgressOfThePreviousTickAndStopWhenTheTimeIsUp)
{
    StartCoded(1, 100, 0, /*updateOnStop=*/true);
    struct Event {
        char kind;
        int32_t step;
        plat::TBitmap* bitmap;
    };
    std::vector<Event> events;
    Player->OnTransitionStep = [&](plat::TObject* s, int32_t step) {
        EXPECT_EQ(s, View);
        events.push_back({'s', step, nullptr});
    };
    Player->OnTransitionPaint = [&](plat::TObject* s, plat::TBitmap* b, TQXTransitionEffects* t, int32_t step) {
        EXPECT_EQ(s, View);
        EXPECT_EQ(t, Player);
        events.push_back({'p', step, b});
    };
    int stops = 0;
    Player->OnTransitionStop = [&](plat::TObject* s) {
        EXPECT_EQ(s, View);
        ++stops;
    };

    Player->Step();  // t = 0: frame at 0, progress stays 0
    EXPECT_EQ(Player->Progress(), 0);
    EXPECT_EQ(Cur(5, 5), PrevPx(5, 5));
    // The frame went to the screen.
    EXPECT_EQ(View->GetCanvas().Pixels(5, 5), plat::TColor(PrevCode | (5 << 8) | (5 << 16)));
    // Half the duration, so the progress after this tick should be 512.
    gNow += 50;
    Player->Step();  // frame at 0, then progress 512
    EXPECT_EQ(Player->Progress(), 512);
    gNow += 49;
    Player->Step();  // frame at 512, then 1013
    EXPECT_EQ(Player->Progress(), 1013);
    // Effect 1 painted at 512 of 1024 puts the red code halfway between 100 and 200.
    EXPECT_EQ(Cur(5, 5).r, (PrevCode + NextCode) / 2);
    // One frame per Step so far.
    EXPECT_EQ(Player->FrameCount(), 3);
    gNow += 1;
    Player->Step();  // frame at 1013, time is up: Next shown, stop
    EXPECT_FALSE(Player->Running());
    EXPECT_EQ(stops, 1);
    EXPECT_EQ(View->PaintLockCount(), 0);
    EXPECT_FALSE(Player->Timer().Enabled());
    // After the stop the frames shrink back to 1x1 and the row table is dropped.
    EXPECT_EQ(Player->CurrentFrame().Width(), 1);
    EXPECT_EQ(Player->NextFrame().Height(), 1);
    EXPECT_EQ(Player->CurrentRows(), nullptr);  // no row address outlives the frames

    // Each tick fires a step event and then a paint event with the same value; the ending tick
    // adds one more paint at 1024, with no step event before it.
    const int32_t expected[][2] = {{'s', 0}, {'p', 0}, {'s', 0}, {'p', 0}, {'s', 512}, {'p', 512},
                                   {'s', 1013}, {'p', 1013}, {'p', 1024}};
    ASSERT_EQ(events.size(), std::size(expected));
    for (size_t i = 0; i < events.size(); ++i) {
        EXPECT_EQ(events[i].kind, expected[i][0]) << i;
        EXPECT_EQ(events[i].step, expected[i][1]) << i;
    }
    // The last paint event carries the next picture (the frames are 1x1 again by now).
    EXPECT_NE(events.back().bitmap, events[1].bitmap);

    // An idle Step fires no events, and Stop on an idle player does not call OnTransitionStop
    // again.
    Player->Step();  // idle: nothing
    EXPECT_EQ(events.size(), std::size(expected));
    Player->Stop();
    EXPECT_EQ(stops, 1);
}

// A spent, zero or negative duration ends the transition on its first tick, after a paint at 0.
// The plain effect then paints once more at 1024 with next, while pan-zoom adds nothing.
TEST_F(TransitionPlayer, EndsAtTheFirstTickWhenTheDurationIsSpentOrNotPositive)
{
    struct Case {
        uint8_t effect;
        int32_t duration;
        uint32_t wait;
        bool finalNext;
    } cases[] = {
        {1, 100, 100, true},   // elapsed at the first tick
        {1, 0, 0, true},       // no duration at all
        {1, -5, 0, true},      // a negative one
        {213, 100, 200, false},  // pan-zoom keeps its own last frame
    };
    TQXBitmap source(61, 37, qx24RGB);
    for (const Case& c : cases) {
        // Set on every pass, because effect 213 refuses to start without a source.
        Player->PanZoomSource = &source;
        Player->PanZoomStart = Player->PanZoomEnd = plat::TRect{0, 0, 61, 37};
        StartCoded(c.effect, c.duration, 0, true);
        std::vector<int32_t> paints;
        Player->OnTransitionPaint = [&](plat::TObject*, plat::TBitmap*, TQXTransitionEffects*, int32_t step) {
            paints.push_back(step);
        };
        gNow += c.wait;
        Player->Step();
        EXPECT_FALSE(Player->Running()) << c.duration;
        const std::vector<int32_t> want = c.finalNext ? std::vector<int32_t>{0, 1024} : std::vector<int32_t>{0};
        EXPECT_EQ(paints, want) << int(c.effect) << " " << c.duration;
        // Cleared so the handler, which captures this pass's paints vector, is not called after
        // that vector is gone.
        Player->OnTransitionPaint = nullptr;
    }
}

// The start tick sits 16 below the wrap and the clock then reads 484. The expected 512 shows the
// elapsed time counts as 500 ms, not as a huge or negative span.
TEST_F(TransitionPlayer, MeasuresTimeAcrossAWrapOfTheTickCounter)
{
    gNow = 0xFFFFFFF0u;
    StartCoded(1, 1000);
    gNow = 0xFFFFFFF0u + 500u;  // wraps past zero
    Player->Step();
    EXPECT_TRUE(Player->Running());
    EXPECT_EQ(Player->Progress(), 512);
}

// Curve 1 gives 998 at 999 of 1000 ms, short of 1024. The end of the transition must still put
// next itself on the screen.
TEST_F(TransitionPlayer, CurveOneStillShowsNextAtTheEnd)
{
    StartCoded(1, 1000, 1, true);
    gNow += 999;
    Player->Step();
    EXPECT_EQ(Player->Progress(), 998);
    gNow += 1;
    Player->Step();  // painted at 998, then the end copies Next to the screen
    EXPECT_FALSE(Player->Running());
    // TColor holds red in the low byte: red is NextCode, green the y of 4, blue the x of 3.
    EXPECT_EQ(View->GetCanvas().Pixels(3, 4), plat::TColor(NextCode | (4 << 8) | (3 << 16)));
}

// A stop handler that starts a new transition keeps it: the new effect runs from progress 0 and
// holds exactly one paint lock.
TEST_F(TransitionPlayer, AStopHandlerThatStartsTheNextTransitionKeepsItsFreshProgress)
{
    StartCoded(1, 100);
    int restarted = 0;
    Player->OnTransitionStop = [&](plat::TObject*) {
        // Only the first stop restarts, so the handler cannot recurse through later stops.
        if (restarted++ > 0) return;
        plat::TBitmap next(61, 37);
        EXPECT_TRUE(Player->Start(17, 1000, next));
    };
    gNow += 150;
    Player->Step();
    EXPECT_EQ(restarted, 1);
    EXPECT_TRUE(Player->Running());
    EXPECT_EQ(Player->Effect(), 17);
    EXPECT_EQ(Player->Progress(), 0);
    EXPECT_EQ(Player->FrameWidth(), 61);
    EXPECT_EQ(View->PaintLockCount(), 1);
}

// A Stop from inside OnTransitionStep frees the frames, so the tick has to end there; FrameCount 0
// shows no paint happened.
TEST_F(TransitionPlayer, AHandlerThatStopsMidTickEndsTheTick)
{
    StartCoded(1, 1000);
    Player->OnTransitionStep = [&](plat::TObject*, int32_t) { Player->Stop(); };
    Player->Step();  // the frame would otherwise be painted on freed rows
    EXPECT_FALSE(Player->Running());
    EXPECT_EQ(Player->FrameCount(), 0);
}

TEST_F(TransitionPlayer, ResizeAndBlankStopARunningTransition)
{
    int stops = 0;
    Player->OnTransitionStop = [&](plat::TObject*) { ++stops; };
    StartCoded(1, 1000);
    Resize(50, 30);
    // The resize reaches the view through its message queue, so the messages are pumped before the
    // check.
    plat::uitest::ProcessMessages();
    EXPECT_FALSE(Player->Running());
    EXPECT_EQ(stops, 1);
    StartCoded(1, 1000);
    // Blank stops the transition at once, with no message pumping.
    View->Blank();
    EXPECT_FALSE(Player->Running());
    EXPECT_EQ(stops, 2);
    EXPECT_EQ(View->PaintLockCount(), 0);
}

// The timer's OnTimer handler, called with the timer as sender, runs one tick.
TEST_F(TransitionPlayer, TheTimersHandlerIsTheTick)
{
    StartCoded(1, 1000);
    ASSERT_TRUE(Player->Timer().OnTimer());
    Player->Timer().OnTimer()(&Player->Timer());
    EXPECT_EQ(Player->FrameCount(), 1);
}

// Effect 49 comes from the table. Each paint restarts from the previous picture inside the current
// frame's own rows, so going back to 0 restores prev with no reallocation.
TEST_F(TransitionPlayer, TableEffectsRestartFromPrevInTheFramesOwnMemory)
{
    StartCoded(49);  // "Wipe from Top Left" through the table
    uint8_t* const row0 = Player->CurrentRows()[0];
    // 512 of 1024 is 50 %: next fills the top-left 31x19, and the bottom-right corner stays prev.
    PaintAt(512);
    EXPECT_EQ(Cur(0, 0), NextPx(0, 0));
    EXPECT_EQ(Cur(60, 36), PrevPx(60, 36));
    PaintAt(0);
    EXPECT_EQ(Player->CurrentRows()[0], row0);
    EXPECT_EQ(reinterpret_cast<const Px*>(row0)[0], PrevPx(0, 0));
    // The painter gets the per cent, rounded half to even: 5 of 1024 is 0.49 %, nothing shown.
    PaintAt(5);
    EXPECT_EQ(Cur(0, 0), PrevPx(0, 0));
    PaintAt(1024);
    EXPECT_EQ(Cur(60, 36), NextPx(60, 36));
}

}  // namespace

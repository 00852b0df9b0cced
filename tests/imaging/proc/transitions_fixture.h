// A transition player on a borderless single-image view of a chosen client size, run on a
// clock the test sets. Frames can be filled with pixels that name their source: blue = x,
// green = y, red = the picture (PrevCode or NextCode), so each frame pixel tells where it came
// from.
#pragma once

#include "imaging/proc/transitions.h"
#include "imaging/views/vantrelview.h"
#include "platform/forms.h"
#include "platform/graphics.h"
#include "platform/testing/ui_input.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>

namespace transtest {

constexpr uint8_t PrevCode = 100;
constexpr uint8_t NextCode = 200;

struct Px {
    uint8_t b, g, r;
    friend bool operator==(const Px&, const Px&) = default;
};

inline Px Src(uint8_t code, int x, int y) { return Px{static_cast<uint8_t>(x), static_cast<uint8_t>(y), code}; }
inline Px PrevPx(int x, int y) { return Src(PrevCode, x, y); }
inline Px NextPx(int x, int y) { return Src(NextCode, x, y); }

inline std::ostream& operator<<(std::ostream& os, const Px& p)
{
    return os << "(b" << int(p.b) << " g" << int(p.g) << " r" << int(p.r) << ")";
}

// The test's clock.
inline uint32_t gNow = 0;
inline uint32_t FakeClock() { return gNow; }

class TransitionFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        gNow = 1000;
        FOldClock = imaging::SetTransitionClock(&FakeClock);
        Form = std::make_unique<plat::TForm>(nullptr, 0);
        Form->SetBounds(10, 10, 200, 160);
        View = new imaging::TVantrelView(Form.get());
        View->SetParent(Form.get());
        View->SetBorderStyle(plat::bsNone);
        View->SetBackground(0x00336699);  // red 0x99, green 0x66, blue 0x33
        Resize(61, 37);
        View->EnsureTransitions();
        Player = View->Transitions();
    }
    void TearDown() override
    {
        Form.reset();
        imaging::SetTransitionClock(FOldClock);
    }

    void Resize(int w, int h)
    {
        View->SetBounds(0, 0, w, h);
        Form->SetBounds(10, 10, w + 40, h + 60);
    }

    // Starts Effect and replaces the pictures by the coded ones (the current frame by Prev).
    void StartCoded(uint8_t effect, int32_t duration = 1000, uint8_t timing = 0, bool updateOnStop = false)
    {
        plat::TBitmap next;
        next.SetPixelFormat(plat::pf24bit);
        next.SetSize(View->ClientWidth(), View->ClientHeight());
        ASSERT_TRUE(Player->Start(effect, duration, next, timing, updateOnStop));
        const int w = Player->FrameWidth(), h = Player->FrameHeight();
        for (int y = 0; y < h; ++y) {
            auto* prev = reinterpret_cast<Px*>(Player->PrevRows()[y]);
            auto* nx = reinterpret_cast<Px*>(Player->NextRows()[y]);
            for (int x = 0; x < w; ++x) {
                prev[x] = PrevPx(x, y);
                nx[x] = NextPx(x, y);
            }
            std::memcpy(Player->CurrentRows()[y], Player->PrevRows()[y], static_cast<size_t>(3 * w));
        }
    }

    Px Cur(int x, int y) const { return reinterpret_cast<const Px*>(Player->CurrentRows()[y])[x]; }

    // Paints one frame at progress p, as a tick does.
    void PaintAt(int32_t p)
    {
        Player->SetProgress(p);
        Player->PaintFrame();
    }

    std::unique_ptr<plat::TForm> Form;
    imaging::TVantrelView* View = nullptr;
    imaging::TQXTransitionEffects* Player = nullptr;

private:
    imaging::TQXTransitionClock FOldClock = nullptr;
};

}  // namespace transtest

// Every effect on tiny and odd frames over every per cent of a transition, as a run paints them
// (the frame keeps what earlier ticks drew). Under the sanitizers this is the check that no
// painter reads or writes outside its frames; at the end the effects that finish on the next
// picture must show exactly it.
#include "transitions_fixture.h"

#include "imaging/core/qxbitmap.h"
#include "platform/mathutil.h"

#include <set>

namespace {

using namespace imaging;
using namespace transtest;

using TransitionSweep = TransitionFixture;

// Effects whose last frame (per cent 100) is exactly the next picture at any size: the blends
// but the fade-out, the reveals without a line on the frame's edge, moves, splices, centre
// reveals and zooms, and every copy and stretch painter of the table (expands, wipes, shrinks,
// quarters, build-ups, unrolls, slides, pushes, squeezes, page flips), and the zigzag bands that
// shrink the old picture into the middle until nothing of it is left.
std::set<int> EndOnNext()
{
    std::set<int> s = {1, 3, 4, 5, 6, 7, 9, 10, 11, 27, 28, 29, 30, 190, 191};
    auto range = [&s](int a, int b) {
        for (int e = a; e <= b; ++e) s.insert(e);
    };
    range(13, 24);
    range(31, 76);
    range(151, 158);
    range(186, 189);
    return s;
}

TEST_F(TransitionSweep, EveryEffectPaintsEveryPerCentOnTinyAndOddFrames)
{
    TQXBitmap source(50, 40, qx24RGB);
    const std::set<int> endOnNext = EndOnNext();
    const struct {
        int w, h;
    } sizes[] = {{1, 1}, {1, 9}, {9, 1}, {37, 23}};
    for (const auto& size : sizes) {
        Resize(size.w, size.h);
        for (int effect = 1; effect <= 213; ++effect) {
            // Pan-zoom from a rectangle cut at the left and top to one past the right and bottom.
            Player->PanZoomSource = &source;
            Player->PanZoomStart = plat::TRect{-10, -10, 30, 30};
            Player->PanZoomEnd = plat::TRect{20, 20, 70, 60};
            StartCoded(static_cast<uint8_t>(effect));
            ASSERT_EQ(Player->FrameWidth(), size.w);
            plat::SetRandSeed(static_cast<uint32_t>(effect));
            for (int percent = 0; percent <= 100; ++percent)
                PaintAt(static_cast<int32_t>(plat::Round(percent * 10.24)));
            if (endOnNext.count(effect) != 0) {
                for (int y = 0; y < size.h; ++y)
                    for (int x = 0; x < size.w; ++x)
                        ASSERT_EQ(Cur(x, y), NextPx(x, y))
                            << "effect " << effect << " " << size.w << "x" << size.h << " at " << x << ", " << y;
            }
            Player->Stop();
        }
    }
}

}  // namespace

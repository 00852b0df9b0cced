// The frames of every region-reveal effect, pinned: each effect paints photo-like pictures of a
// few sizes (odd ones among them) at a spread of per cents, on a fresh copy of Prev with the
// shared generator at a fixed seed, and the frames' hash must equal the one recorded in
// tests/data/transitions/reveal_frames.txt. The region builders, the layer's region code and
// the clipped copies can then be made faster without one pixel changing.
//
// The random-box and random-shape effects seed from Next's handle, which differs from run to
// run: their frames are compared instead with the plain way of making them, one region per box
// or shape joined one CombineRgn at a time and Next copied through the union.
//
// After a deliberate change of what an effect draws, rewrite the file with
//   QS_REWRITE_REVEAL_FRAMES=1 imaging_tests --gtest_filter='RevealFrames*'
#include "imaging/proc/transitions_regions.h"
#include "imaging/proc/transitions_reveal.h"
#include "imaging/proc/transitions_shapes.h"
#include "imaging/proc/transitions_table.h"
#include "platform/graphics.h"
#include "platform/mathutil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace imaging;

// The effects painted through regions: records 76-149, 158-184 and 189-211.
std::vector<int> RevealEffects()
{
    std::vector<int> out;
    for (int e = 77; e <= 150; ++e) out.push_back(e);
    for (int e = 159; e <= 185; ++e) out.push_back(e);
    for (int e = 190; e <= 212; ++e) out.push_back(e);
    return out;
}

// Seeded from Next's handle.
bool HandleSeeded(int effect) { return effect == 185 || (effect >= 192 && effect <= 195); }

void FillPhoto(plat::TBitmap& b, int w, int h, int seed)
{
    b.SetPixelFormat(plat::pf24bit);
    b.SetSize(w, h);
    for (int y = 0; y < h; ++y) {
        auto* row = static_cast<uint8_t*>(b.ScanLine(y));
        for (int x = 0; x < w; ++x) {
            const uint32_t t = (static_cast<uint32_t>(x * 7 + y * 13 + seed) * 2654435761u) >> 24;
            row[3 * x] = static_cast<uint8_t>(x + t);
            row[3 * x + 1] = static_cast<uint8_t>(y * 3 + seed);
            row[3 * x + 2] = static_cast<uint8_t>(t ^ (seed * 40));
        }
    }
}

void CopyPicture(plat::TBitmap& dst, const plat::TBitmap& src)
{
    for (int y = 0; y < src.Height(); ++y)
        std::memcpy(dst.ScanLine(y), const_cast<plat::TBitmap&>(src).ScanLine(y), static_cast<size_t>(3 * src.Width()));
}

uint64_t HashRows(plat::TBitmap& b, uint64_t h)
{
    for (int y = 0; y < b.Height(); ++y) {
        const auto* p = static_cast<const uint8_t*>(b.ScanLine(y));
        const size_t n = static_cast<size_t>(3 * b.Width());
        size_t i = 0;
        // FNV-1a over 64-bit words, then the row's last bytes.
        for (; i + 8 <= n; i += 8) {
            uint64_t v;
            std::memcpy(&v, p + i, 8);
            h = (h ^ v) * 1099511628211ull;
        }
        for (; i < n; ++i) h = (h ^ p[i]) * 1099511628211ull;
    }
    return h;
}

constexpr int kPercents[] = {0, 1, 13, 50, 73, 99, 100};
constexpr uint32_t kSeed = 20240611;

struct Size {
    int w, h;
};
constexpr Size kSizes[] = {{1, 9}, {9, 1}, {61, 37}, {257, 131}, {803, 601}, {1920, 1080}};

std::string Key(int effect, Size s)
{
    return std::to_string(effect) + " " + std::to_string(s.w) + "x" + std::to_string(s.h);
}

const char* TablePath() { return QS_TEST_DATA_DIR "/transitions/reveal_frames.txt"; }

std::map<std::string, std::string> ReadTable()
{
    std::map<std::string, std::string> table;
    std::ifstream in(TablePath());
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        std::string effect, size, hash;
        if (fields >> effect >> size >> hash) table[effect + " " + size] = hash;
    }
    return table;
}

std::string Hex(uint64_t v)
{
    char buf[17];
    std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(v));
    return buf;
}

// The hash of the frames of one effect at one size over kPercents.
uint64_t FramesHash(int effect, Size s)
{
    plat::TBitmap prev, next, frame;
    FillPhoto(prev, s.w, s.h, 1);
    FillPhoto(next, s.w, s.h, 2);
    FillPhoto(frame, s.w, s.h, 1);
    const TEffect* rec = TransitionEffectRecord(effect);
    uint64_t h = 14695981039346656037ull;
    for (int percent : kPercents) {
        CopyPicture(frame, prev);
        plat::SetRandSeed(kSeed);
        rec->Painter(frame.Canvas(), prev, next, plat::TRect{0, 0, s.w, s.h}, 1, percent);
        h = HashRows(frame, h);
    }
    return h;
}

TEST(RevealFrames, EveryEffectPaintsThePinnedFrames)
{
    const bool rewrite = std::getenv("QS_REWRITE_REVEAL_FRAMES") != nullptr;
    const std::map<std::string, std::string> table = ReadTable();
    std::ostringstream out;
    out << "# effect size hash: FNV-1a (64-bit words) over the frames at per cent 0, 1, 13, 50, 73, 99, 100\n";
    for (Size s : kSizes)
        for (int effect : RevealEffects()) {
            if (HandleSeeded(effect)) continue;
            const std::string key = Key(effect, s), got = Hex(FramesHash(effect, s));
            out << key << " " << got << "\n";
            if (rewrite) continue;
            const auto it = table.find(key);
            if (it == table.end()) ADD_FAILURE() << "no pinned frames for effect " << key;
            else EXPECT_EQ(got, it->second) << "effect " << TransitionEffectRecord(effect)->Name << " at " << key;
        }
    if (rewrite) {
        std::ofstream(TablePath()) << out.str();
        GTEST_SKIP() << "rewrote " << TablePath();
    }
}

// The plain union: one region per box or shape, joined one at a time.
struct PlainGrid {
    TRegionPtr acc;
    void Add(plat::HRGN r)
    {
        if (r == nullptr) return;
        if (!acc) {
            acc.reset(r);
            return;
        }
        plat::CombineRgn(acc.get(), acc.get(), r, plat::RGN_OR);
        plat::DeleteObject(r);
    }
};

// Random big boxes and random shapes, made the plain way, at Percent on frame.
void PaintPlainRandom(int effect, plat::TBitmap& frame, plat::TBitmap& next, int percent)
{
    const int W = frame.Width(), H = frame.Height();
    PlainGrid grid;
    const uint32_t saved = plat::RandSeed();
    plat::SetRandSeed(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(next.Handle())));
    if (effect == 185) {
        const int s = std::min(W, H) / 20 + 1;
        for (int32_t y : GridCentres(s, H))
            for (int32_t x : GridCentres(s, W))
                if (plat::Random(100) < percent) grid.Add(plat::CreateRectRgn(x - s, y - s, x + s, y + s));
    } else {
        struct Member {
            uint8_t shape;
            int count;
            float scale;
        };
        const Member members[] = {{15, 12, 0.6f}, {0, 14, 0.4f}, {1, 14, 0.4f}, {8, 18, 0.5f}};
        Member m = members[effect - 192];
        if (effect == 195 && percent % 2 != 0) m.shape = 9;
        const int s = std::min(W, H) / m.count + 1;
        const int d = std::max(static_cast<int>(static_cast<long double>(m.scale) * s), 1);
        for (int32_t y : GridCentres(d, H))
            for (int32_t x : GridCentres(d, W))
                if (plat::Random(100) < percent) grid.Add(ShapeRegion(m.shape, plat::TRect{x - s, y - s, x + s, y + s}));
    }
    plat::SetRandSeed(saved);
    if (!grid.acc) return;
    plat::HDC dc = frame.Canvas().Handle();
    plat::SelectClipRgn(dc, grid.acc.get());
    plat::BitBlt(dc, 0, 0, W, H, next.Canvas().Handle(), 0, 0, plat::SRCCOPY);
    plat::SelectClipRgn(dc, nullptr);
}

TEST(RevealFrames, RandomBoxesAndShapesEqualTheirPlainUnion)
{
    for (Size s : {Size{61, 37}, Size{803, 601}, Size{1920, 1080}})
        for (int effect : {185, 192, 193, 194, 195}) {
            plat::TBitmap prev, next, got, want;
            FillPhoto(prev, s.w, s.h, 1);
            FillPhoto(next, s.w, s.h, 2);
            FillPhoto(got, s.w, s.h, 1);
            FillPhoto(want, s.w, s.h, 1);
            for (int percent : kPercents) {
                CopyPicture(got, prev);
                CopyPicture(want, prev);
                TransitionEffectRecord(effect)->Painter(got.Canvas(), prev, next, plat::TRect{0, 0, s.w, s.h}, 1,
                                                         percent);
                PaintPlainRandom(effect, want, next, percent);
                EXPECT_EQ(HashRows(got, 0), HashRows(want, 0))
                    << "effect " << effect << " at " << s.w << "x" << s.h << ", " << percent << "%";
            }
        }
}

}  // namespace

// The raw-row block transfers against the general per-pixel path: every destination byte equal
// (fourth bytes of 32-bit pixels included) over a table of depths, stretch modes, extents and clips.
#include "platform/gdi.h"
#include "platform/gdi_blit_fast.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

using namespace plat;

namespace {

// Dib is a DIB section selected into its own memory DC. bits points at the pixel memory and bytes
// is the padded size of that memory.
struct Dib {
    HDC dc = nullptr;
    HBITMAP bmp = nullptr;
    HGDIOBJ old = nullptr;
    uint8_t* bits = nullptr;
    size_t bytes = 0;

    Dib(int w, int h, int bitCount, bool topDown, uint32_t seed)
    {
        BITMAPINFO bi{};
        bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        bi.bmiHeader.biWidth = w;
        // A negative height makes the rows top-down; a positive height stores them bottom-up.
        bi.bmiHeader.biHeight = topDown ? -h : h;
        bi.bmiHeader.biPlanes = 1;
        bi.bmiHeader.biBitCount = static_cast<uint16_t>(bitCount);
        void* p = nullptr;
        dc = CreateCompatibleDC(nullptr);
        bmp = CreateDIBSection(dc, &bi, DIB_RGB_COLORS, &p, nullptr, 0);
        bits = static_cast<uint8_t*>(p);
        old = SelectObject(dc, bmp);
        // Each row is padded to a multiple of 4 bytes. For example, width 37 at 24 bits needs 888
        // bits: (888 + 31) / 32 = 28 words, which is 112 bytes, and 23 rows give 2576 bytes.
        bytes = static_cast<size_t>(((w * bitCount + 31) / 32) * 4) * static_cast<size_t>(h);
        // Noise with a few repeated values, so that some pixels already hold what is copied.
        std::mt19937 rng(seed);
        // About one byte in four is 0x80, so some destination pixels already hold the value the
        // copy writes.
        for (size_t i = 0; i < bytes; ++i) bits[i] = static_cast<uint8_t>(rng() % 4 == 0 ? 0x80 : rng());
    }
    ~Dib()
    {
        // The original object is selected back before DeleteObject, because GDI does not delete a
        // bitmap while a DC still has it selected.
        SelectObject(dc, old);
        DeleteObject(bmp);
        DeleteDC(dc);
    }
    std::vector<uint8_t> Bytes() const { return std::vector<uint8_t>(bits, bits + bytes); }
};

struct Geometry {
    const char* name;
    // The first four fields are the destination rectangle and the last four the source rectangle
    // (x, y, width, height). A negative extent mirrors that side.
    int x, y, w, h, xs, ys, ws, hs;
};

// Source 37 x 23, destination 41 x 29.
const Geometry kGeometries[] = {
    {"one to one", 2, 3, 30, 20, 4, 1, 30, 20},
    {"shrink both", 1, 1, 13, 7, 0, 0, 37, 23},
    {"shrink x enlarge y", 0, 0, 11, 29, 0, 0, 37, 23},
    {"enlarge both", 0, 0, 41, 29, 3, 2, 17, 9},
    {"odd factors", 5, 4, 19, 17, 1, 2, 35, 20},
    {"mirrored destination", 40, 28, -39, -27, 0, 0, 37, 23},
    {"mirrored source", 0, 0, 20, 15, 36, 22, -37, -23},
    {"both mirrored", 30, 0, -20, 15, 36, 0, -30, 23},
    {"source partly outside", 0, 0, 41, 29, -10, -6, 60, 40},
    {"source wholly outside", 0, 0, 20, 20, 50, 50, 10, 10},
    {"destination partly outside", -7, -5, 30, 30, 0, 0, 37, 23},
    {"one pixel from many", 3, 3, 1, 1, 0, 0, 37, 23},
    {"zero width", 0, 0, 0, 10, 0, 0, 37, 23},
    {"zero source height", 0, 0, 10, 10, 0, 0, 37, 0},
    {"1:1 partly outside source", -3, 0, 41, 29, -2, 3, 41, 29},
};

enum class Clip { None, OneRect, Region };

struct Case {
    int srcBits, dstBits, mode;
    bool srcTopDown;
    Clip clip;
};

// Both bitmaps are built fresh from fixed seeds, so the fast run and the general run start from
// the same bytes and differ only in the path taken.
std::vector<uint8_t> Transfer(const Case& r, const Geometry& g, bool fast, bool stretch)
{
    Dib src(37, 23, r.srcBits, r.srcTopDown, 7);
    Dib dst(41, 29, r.dstBits, false, 11);
    SetStretchBltMode(dst.dc, r.mode);
    if (r.clip != Clip::None) {
        // With a single region the clip is one rectangle. The Region case adds a second box and
        // cuts a hole, which gives a clip of several rectangles.
        HRGN rgn = CreateRectRgn(4, 2, 30, 25);
        if (r.clip == Clip::Region) {
            HRGN more = CreateRectRgn(33, 10, 41, 14);
            HRGN hole = CreateRectRgn(10, 8, 18, 12);
            CombineRgn(rgn, rgn, more, RGN_OR);
            CombineRgn(rgn, rgn, hole, RGN_DIFF);
            DeleteObject(more);
            DeleteObject(hole);
        }
        SelectClipRgn(dst.dc, rgn);
        // The region can be deleted here because SelectClipRgn keeps its own copy in the DC.
        DeleteObject(rgn);
    }
    gdi::SetFastBlits(fast);
    if (stretch)
        EXPECT_TRUE(StretchBlt(dst.dc, g.x, g.y, g.w, g.h, src.dc, g.xs, g.ys, g.ws, g.hs, SRCCOPY));
    else
        EXPECT_TRUE(BitBlt(dst.dc, g.x, g.y, g.w, g.h, src.dc, g.xs, g.ys, SRCCOPY));
    // The fast path is switched back on, so code that runs afterwards uses the default setting.
    gdi::SetFastBlits(true);
    return dst.Bytes();
}

std::string Describe(const Case& r, const Geometry& g)
{
    return std::string(g.name) + " src " + std::to_string(r.srcBits) + (r.srcTopDown ? " top-down" : "") + " dst " +
           std::to_string(r.dstBits) + " mode " + std::to_string(r.mode) + " clip " +
           std::to_string(static_cast<int>(r.clip));
}

TEST(FastBlits, StretchMatchesGeneralPath)
{
    for (int srcBits : {24, 32})
        for (int dstBits : {24, 32})
            for (int mode : {COLORONCOLOR, HALFTONE, BLACKONWHITE})
                for (Clip clip : {Clip::None, Clip::OneRect, Clip::Region})
                    for (const Geometry& g : kGeometries) {
                        // Only 32-bit sources are made top-down, so both row orders are covered.
                        const Case r{srcBits, dstBits, mode, srcBits == 32, clip};
                        const auto want = Transfer(r, g, false, true);
                        // ASSERT stops the test at the first mismatch; Describe names the case
                        // that failed.
                        ASSERT_EQ(Transfer(r, g, true, true), want) << Describe(r, g);
                    }
}

TEST(FastBlits, DepthConvertingBitBltMatchesGeneralPath)
{
    for (auto [srcBits, dstBits] : {std::pair{24, 32}, std::pair{32, 24}})
        for (Clip clip : {Clip::None, Clip::Region})
            for (const Geometry& g : kGeometries) {
                // BitBlt does not stretch, so only the depth conversion and the clip vary here.
                const Case r{srcBits, dstBits, BLACKONWHITE, false, clip};
                const auto want = Transfer(r, g, false, false);
                ASSERT_EQ(Transfer(r, g, true, false), want) << Describe(r, g);
            }
}

// Within one bitmap (the squeezes of a transition) every pixel comes from the picture as it was
// before the transfer, whichever way the two rectangles overlap.
TEST(FastBlits, TransferWithinOneBitmapMatchesGeneralPath)
{
    const Geometry kSelf[] = {
        {"squeeze left", 0, 0, 30, 29, 0, 0, 41, 29},  {"squeeze right", 11, 0, 30, 29, 0, 0, 41, 29},
        {"squeeze up", 0, 0, 41, 20, 0, 0, 41, 29},    {"squeeze down", 0, 9, 41, 20, 0, 0, 41, 29},
        {"enlarge over", 0, 0, 41, 29, 5, 5, 20, 10},  {"shift 1:1", 3, 2, 38, 27, 0, 0, 38, 27},
        {"shift back 1:1", 0, 0, 38, 27, 3, 2, 38, 27}, {"mirrored in place", 40, 0, -41, 29, 0, 0, 41, 29},
    };
    for (int bits : {24, 32})
        for (int mode : {COLORONCOLOR, HALFTONE})
            for (Clip clip : {Clip::None, Clip::Region})
                for (const Geometry& g : kSelf) {
                    // The source and destination share one DC, so the result shows whether each
                    // pixel is read before any write can overwrite it.
                    auto run = [&](bool fast) {
                        Dib d(41, 29, bits, false, 5);
                        SetStretchBltMode(d.dc, mode);
                        if (clip == Clip::Region) {
                            HRGN rgn = CreateRectRgn(4, 2, 30, 25);
                            HRGN more = CreateRectRgn(33, 10, 41, 14);
                            CombineRgn(rgn, rgn, more, RGN_OR);
                            SelectClipRgn(d.dc, rgn);
                            DeleteObject(more);
                            // Unlike Transfer, this region has no hole: it is the union of two
                            // boxes.
                            DeleteObject(rgn);
                        }
                        gdi::SetFastBlits(fast);
                        EXPECT_TRUE(StretchBlt(d.dc, g.x, g.y, g.w, g.h, d.dc, g.xs, g.ys, g.ws, g.hs, SRCCOPY));
                        gdi::SetFastBlits(true);
                        return d.Bytes();
                    };
                    const auto want = run(false);
                    ASSERT_EQ(run(true), want) << g.name << " bits " << bits << " mode " << mode << " clip "
                                               << static_cast<int>(clip);
                }
}

// Box averages of many pixels (up to thousands a box) round exactly as a division would.
TEST(FastBlits, LargeBoxAveragesMatchGeneralPath)
{
    const struct {
        int w, h;
    } sizes[] = {{1, 1}, {3, 2}, {7, 5}};
    for (const auto& size : sizes)
        for (int bits : {24, 32}) {
            const int w = size.w, h = size.h;
            auto run = [&](bool fast) {
                Dib src(300, 200, bits, false, 3);
                Dib dst(8, 8, 24, false, 4);
                // HALFTONE makes each destination pixel the average of its source box.
                SetStretchBltMode(dst.dc, HALFTONE);
                gdi::SetFastBlits(fast);
                EXPECT_TRUE(StretchBlt(dst.dc, 0, 0, w, h, src.dc, 0, 0, 300, 200, SRCCOPY));
                gdi::SetFastBlits(true);
                return dst.Bytes();
            };
            const auto want = run(false);
            ASSERT_EQ(run(true), want) << w << "x" << h << " from 300x200, " << bits << " bits";
        }
}

// The general path changes only pixels whose colour changes; a 32-bit pixel that already held
// the colour keeps its fourth byte, a changed one gets 0 there.
TEST(FastBlits, UnchangedPixelsKeepTheirFourthByte)
{
    Dib src(2, 1, 24, false, 1);
    Dib dst(2, 1, 32, false, 2);
    const uint8_t s[6] = {10, 20, 30, 40, 50, 60};
    // The 24-bit row is padded to 8 bytes; only its 6 pixel bytes are set.
    std::memcpy(src.bits, s, 6);
    const uint8_t d[8] = {10, 20, 30, 0xAA, 1, 2, 3, 0xBB};
    std::memcpy(dst.bits, d, 8);
    SetStretchBltMode(dst.dc, COLORONCOLOR);
    ASSERT_TRUE(StretchBlt(dst.dc, 0, 0, 2, 1, src.dc, 0, 0, 2, 1, SRCCOPY));
    // Pixel 0 already holds 10, 20, 30, so it keeps its fourth byte 0xAA. Pixel 1 changes to 40,
    // 50, 60 and gets 0 there.
    const uint8_t want[8] = {10, 20, 30, 0xAA, 40, 50, 60, 0};
    EXPECT_EQ(std::memcmp(dst.bits, want, 8), 0);
}

}  // namespace

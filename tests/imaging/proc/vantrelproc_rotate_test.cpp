// Flips and rotations: lossless turns of every pixel format in every store, 1-bit flips around
// the spare bits of a row, the sizes and uncovered corners of the angled rotations, palettes and
// alpha channels carried along, and agreement with ImageMagick on Netpbm files.
#include "imaging/proc/vantrelproc.h"
#include "imaging/proc/vantrelproc_rotate.h"
#include "imaging/proc/proc_routines.h"
#include "tests/imaging/core/bitmap_stores.h"
#include "tests/imaging/proc/pnm_helpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

using namespace imaging;
using namespace imagingtest;

namespace {

int32_t Bpp(TQXPixelFormat f) { return f == qx1g ? 0 : PixelFormatBitCount[f] / 8; }

// The pixel at (x, y) as bytes (a 1-bit pixel as 0 or 1).
std::vector<uint8_t> PixelAt(TQXBitmap& b, int32_t x, int32_t y)
{
    const uint8_t* row = b.AcquireRow(y);
    std::vector<uint8_t> out;
    if (b.GetPixelFormat() == qx1g)
        out.push_back(GetPackedBit(row, x) ? 1 : 0);
    else
        out.assign(row + size_t(x) * Bpp(b.GetPixelFormat()), row + size_t(x + 1) * Bpp(b.GetPixelFormat()));
    b.ReleaseRow(y);
    return out;
}

// Where source pixel (x, y) of a w by h image goes: 90 counter-clockwise, -90 clockwise, 180.
void Mapped(int32_t angle, int32_t w, int32_t h, int32_t x, int32_t y, int32_t& tx, int32_t& ty)
{
    if (angle == 90) {
        tx = y;
        ty = w - 1 - x;
    } else if (angle == -90) {
        tx = h - 1 - y;
        ty = x;
    } else {
        tx = w - 1 - x;
        ty = h - 1 - y;
    }
}

// Every source pixel sits where the turn puts it.
::testing::AssertionResult TurnedFrom(TQXBitmap& source, TQXBitmap& turned, int32_t angle)
{
    const int32_t w = source.GetWidth(), h = source.GetHeight();
    const bool quarter = angle != 180;
    if (turned.GetWidth() != (quarter ? h : w) || turned.GetHeight() != (quarter ? w : h))
        return ::testing::AssertionFailure() << "size " << turned.GetWidth() << "x" << turned.GetHeight();
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            int32_t tx, ty;
            Mapped(angle, w, h, x, y, tx, ty);
            if (PixelAt(source, x, y) != PixelAt(turned, tx, ty))
                return ::testing::AssertionFailure() << "pixel " << x << "," << y;
        }
    return ::testing::AssertionSuccess();
}

// Same size and pixels (the spare bits of 1-bit rows left out).
::testing::AssertionResult SamePixels(TQXBitmap& a, TQXBitmap& b)
{
    if (a.GetWidth() != b.GetWidth() || a.GetHeight() != b.GetHeight())
        return ::testing::AssertionFailure() << "size " << b.GetWidth() << "x" << b.GetHeight();
    for (int32_t y = 0; y < a.GetHeight(); ++y)
        for (int32_t x = 0; x < a.GetWidth(); ++x)
            if (PixelAt(a, x, y) != PixelAt(b, x, y)) return ::testing::AssertionFailure() << "pixel " << x << "," << y;
    return ::testing::AssertionSuccess();
}

// Deterministic pixels with every bit pattern in play (random-looking bytes, no symmetry).
void Scramble(TQXBitmap& b, uint32_t seed)
{
    const size_t used = UsedBytes(b);
    for (int32_t y = 0; y < b.GetHeight(); ++y) {
        uint8_t* row = b.AcquireRow(y);
        for (size_t i = 0; i < used; ++i) {
            seed = seed * 1103515245u + 12345u;
            row[i] = uint8_t(seed >> 16);
        }
        if (b.GetPixelFormat() == qx32f)  // keep floats finite and comparable
            for (size_t i = 3; i < used; i += 4) row[i] &= 0x3F;
        b.ReleaseRow(y);
    }
}

std::unique_ptr<TQXBitmap> Copy(TQXBitmap& b)
{
    auto c = std::make_unique<TQXBitmap>();
    c->SetLocation(qxMemory);
    c->Assign(&b);
    return c;
}

}  // namespace

// The preview's turns: Rotate(90 / -90 / 180) without antialiasing is lossless for every format
// in every store, at sizes whose 1-bit rows end inside a byte, and four quarter turns give the
// first image back.
TEST(RotateTurns, EveryFormatAndStoreIsLossless)
{
    const int32_t sizes[][2] = {{13, 7}, {19, 11}, {1, 5}, {64, 9}, {131, 77}};
    for (int f = qx1g; f < kPixelFormatCount; ++f) {
        const auto format = TQXPixelFormat(f);
        for (TQXLocation location : kLocations) {
            if (location == qxTBitmap && !TBitmapHolds(format)) continue;
            for (const auto& size : sizes) {
                for (int32_t angle : {90, -90, 180}) {
                    SCOPED_TRACE(testing::Message() << "format " << f << " " << LocationName(location) << " "
                                                    << size[0] << "x" << size[1] << " angle " << angle);
                    TQXBitmap b;
                    AllocateAt(b, location, size[0], size[1], format);
                    Scramble(b, uint32_t(f * 31 + size[0]));
                    auto before = Copy(b);
                    TVantrelProc proc(nullptr);
                    proc.SetAttachedBitmap(&b);
                    proc.Rotate(angle, false, 0, -1);
                    EXPECT_EQ(b.GetPixelFormat(), format);
                    ASSERT_TRUE(TurnedFrom(*before, b, angle));
                    if (angle == 90) {
                        for (int i = 0; i < 3; ++i) proc.Rotate(90, false, 0, -1);
                        EXPECT_TRUE(SamePixels(*before, b));
                    }
                }
            }
        }
    }
}

// The quarter-turn routines agree with the nearest rotation into a target.
TEST(RotateTurns, QuarterTurnRoutinesAndRotateToBitmap)
{
    for (TQXPixelFormat f : {qx1g, qx8g, qx24RGB, qxRGB48}) {
        TQXBitmap s(21, 10, f);
        Scramble(s, 7);
        TQXBitmap cw, ccw, turned;
        TurnQuarterCW24(s, cw);
        TurnQuarterCCW8(s, ccw);
        EXPECT_TRUE(TurnedFrom(s, cw, -90));
        EXPECT_TRUE(TurnedFrom(s, ccw, 90));
        RotateToBitmap(s, turned, 0, nullptr, nullptr, -270);
        EXPECT_TRUE(TurnedFrom(s, turned, 90));
        RotateToBitmap(s, turned, 0, nullptr, nullptr, 540);
        EXPECT_TRUE(TurnedFrom(s, turned, 180));
    }
}

// A turned image may take over the block a freed image of its size left, old bytes and all:
// every pixel, every padding byte and every spare bit of the turned image must be its own.
TEST(RotateTurns, TurnsIntoAReusedBlockLeaveNothingOfTheOldImage)
{
    for (TQXPixelFormat f : {qx1g, qx8g, qx24RGB, qxRGB48}) {
        for (int32_t angle : {-90, 180}) {
            SCOPED_TRACE(testing::Message() << "format " << int(f) << " angle " << angle);
            // Blocks over a megabyte; odd sides pad the rows (and end 1-bit rows inside a byte).
            const int32_t w = f == qx1g ? 2901 : 1101, h = f == qx1g ? 2999 : 1003;
            {
                TQXBitmap old(w, h, f), dirty;
                RotateToBitmap(old, dirty, 0, nullptr, nullptr, angle);
                for (int32_t y = 0; y < dirty.GetHeight(); ++y)
                    std::memset(dirty.GetScanline(y), 0xAB, size_t(dirty.GetRowLen()));
            }
            TQXBitmap s(w, h, f), turned;
            Scramble(s, 3);
            RotateToBitmap(s, turned, 0, nullptr, nullptr, angle);
            EXPECT_TRUE(TurnedFrom(s, turned, angle));
            const size_t used = (size_t(turned.GetWidth()) * size_t(turned.GetBitCount()) + 7) / 8;
            const int32_t spare = f == qx1g ? int32_t(used * 8) - turned.GetWidth() : 0;
            for (int32_t y = 0; y < turned.GetHeight(); ++y) {
                const uint8_t* row = turned.GetScanline(y);
                ASSERT_EQ(row[used - 1] & ((1 << spare) - 1), 0) << "spare bits of row " << y;
                for (size_t i = used; i < size_t(turned.GetRowLen()); ++i) ASSERT_EQ(row[i], 0) << "row " << y;
            }
        }
    }
}

// A 1-bit row whose width is not a multiple of 8 has spare bits at its end: a left-right flip must
// not bring them into the picture. Widths 1..17 cover every offset, both sides of a byte edge; the
// wide rows take the word-at-a-time paths (whole bytes, in place and into another row).
TEST(FlipBitmap, OneBitRowsAtEveryWidth)
{
    std::vector<int32_t> widths;
    for (int32_t w = 1; w <= 17; ++w) widths.push_back(w);
    for (int32_t w : {256, 320, 376, 383, 1000}) widths.push_back(w);
    for (int32_t w : widths) {
        SCOPED_TRACE(w);
        TQXBitmap b(w, 3, qx1g);
        for (int32_t y = 0; y < 3; ++y) {
            uint8_t* row = b.GetScanline(y);
            std::memset(row, 0xFF, size_t(b.GetRowLen()));  // spare bits set
            for (int32_t x = 0; x < w; ++x) SetPackedBit(row, x, ((x * 5 + y * 3) % 7) < 3);
        }
        auto before = Copy(b);
        FlipBitmap(b, 0);
        for (int32_t y = 0; y < 3; ++y)
            for (int32_t x = 0; x < w; ++x) ASSERT_EQ(PixelAt(b, x, y), PixelAt(*before, w - 1 - x, y)) << x;
        FlipBitmap(b, 0);
        EXPECT_EQ(PixelBytes(b), PixelBytes(*before));  // spare bits included: they stay where they were
        FlipBitmap(b, 1);
        for (int32_t x = 0; x < w; ++x) EXPECT_EQ(PixelAt(b, x, 0), PixelAt(*before, x, 2));
        FlipBitmap(b, 1);
        RotateNearestInPlace(b, 0, nullptr, nullptr, 180);
        for (int32_t y = 0; y < 3; ++y)
            for (int32_t x = 0; x < w; ++x) ASSERT_EQ(PixelAt(b, x, y), PixelAt(*before, w - 1 - x, 2 - y)) << x;
    }
}

// Flips work in place on every pixel size and store, and the alpha channel flips along.
TEST(FlipBitmap, EveryFormatWithAlpha)
{
    for (int f = qx8p; f < kPixelFormatCount; ++f) {
        for (TQXLocation location : {qxMemory, qxFile}) {
            SCOPED_TRACE(testing::Message() << f << " " << LocationName(location));
            TQXBitmap b;
            AllocateAt(b, location, 7, 4, TQXPixelFormat(f));
            Scramble(b, 3);
            b.SetAlpha(0, 0, 10);
            b.SetAlpha(6, 3, 20);
            auto before = Copy(b);
            FlipBitmap(b, 0);
            for (int32_t x = 0; x < 7; ++x) EXPECT_EQ(PixelAt(b, x, 1), PixelAt(*before, 6 - x, 1));
            EXPECT_EQ(b.GetAlpha(6, 0), 10);
            FlipBitmap(b, 1);
            for (int32_t x = 0; x < 7; ++x) EXPECT_EQ(PixelAt(b, x, 3), PixelAt(*before, 6 - x, 0));
            EXPECT_EQ(b.GetAlpha(6, 3), 10);
            EXPECT_EQ(b.GetAlpha(0, 0), 20);
        }
    }
}

// Angled rotations: the turned size of each method, the uncovered corners in the background,
// the palette kept, and an alpha channel that turns along with 0 where nothing maps.
TEST(RotateAngles, SizesCornersPaletteAndAlpha)
{
    struct Case {
        TQXPixelFormat Format;
        bool AntiAlias;
        uint8_t Quality;
        int32_t W, H;  // expected size of a 40 by 20 image turned by 30
    };
    // Shear: W1 = 46, OY = 3, H2 = 44, OX = 6, H3 = 38, W3 = 45. Nearest: Round(10 + 34.64),
    // Round(17.32 + 20). Resampling on the 46 by 26 bordered image: Round(12.5 + 38.97) - 6,
    // Round(21.65 + 22.5) - 6.
    const Case cases[] = {
        {qx24RGB, true, 0, 45, 38},
        {qx24RGB, false, 0, 45, 37},
        {qx8p, false, 0, 45, 37},
        {qx24RGB, true, 1, 45, 38},
        {qx24RGB, true, 2, 45, 38},
    };
    const plat::TColor red = 0x0000FF;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.Format) << " aa " << c.AntiAlias << " q " << int(c.Quality));
        TQXBitmap b(40, 20, c.Format);
        if (c.Format == qx8p) {
            for (int i = 0; i < 256; ++i) b.SetPaletteColor(i, uint32_t(i * 0x010101));
            b.Fill(77);
        } else {
            b.Fill(0x00FF00);  // green
        }
        b.GetAlphaChannel()->Fill(200);
        TVantrelProc proc(nullptr);
        proc.SetAttachedBitmap(&b);
        proc.Rotate(30, c.AntiAlias, c.Quality, c.Format == qx8p ? 5 : red);
        ASSERT_EQ(b.GetWidth(), c.W);
        ASSERT_EQ(b.GetHeight(), c.H);
        ASSERT_TRUE(b.HasAlphaChannel());
        for (auto [x, y] : {std::pair{0, 0}, {c.W - 1, 0}, {0, c.H - 1}, {c.W - 1, c.H - 1}}) {
            EXPECT_EQ(b.GetAlpha(x, y), 0) << x << "," << y;
            if (c.Format == qx8p) {
                EXPECT_EQ(b.GetPixel8(x, y), 5);
            } else {
                // Bicubic weights sum to 1 only up to rounding, and the sum is truncated.
                const TQXRGB p = b.GetPixel24(x, y);
                EXPECT_GE(p.r, 254);
                EXPECT_EQ(p.g, 0);
            }
        }
        EXPECT_EQ(b.GetAlpha(c.W / 2, c.H / 2), 200);
        if (c.Format == qx8p) {
            EXPECT_EQ(b.GetPixel8(c.W / 2, c.H / 2), 77);
            TQXRGB entry{};
            b.GetPaletteColor(200, entry);
            EXPECT_EQ(entry.r, 200);
        } else {
            EXPECT_GE(b.GetPixel24(c.W / 2, c.H / 2).g, 254);
        }
        EXPECT_FALSE(b.AlphaChannel()->Full());
    }
}

// Angles so large that their radians overflow to infinity give no size to turn into: the image
// stays as it was (found by fuzzing the resampling rotation, whose sizes came out NaN).
TEST(RotateAngles, OverflowingAnglesLeaveTheImage)
{
    for (double angle : {1e308, -1e308, 1.7976931348623157e308}) {
        SCOPED_TRACE(angle);
        TQXBitmap grey(23, 17, qx8g), colour(23, 17, qx24RGB);
        Scramble(grey, 5);
        Scramble(colour, 6);
        auto greyBefore = Copy(grey), colourBefore = Copy(colour);
        RotateHQ8(grey, 0, 2, angle);
        RotateHQ24(colour, 0, 1, nullptr, nullptr, angle);
        RotateNearestInPlace(grey, 0, nullptr, nullptr, angle);
        EXPECT_TRUE(SamePixels(*greyBefore, grey));
        EXPECT_TRUE(SamePixels(*colourBefore, colour));
        TQXBitmap target;
        RotateToBitmap(grey, target, 0, nullptr, nullptr, angle);
        EXPECT_TRUE(target.IsEmpty());
    }
}

// 360 and 0: the nearest and shear paths leave the image as it was, 0 makes no undo entry.
TEST(RotateAngles, FullTurnsAndZero)
{
    for (bool aa : {false, true}) {
        TQXBitmap b(9, 6, qx24RGB);
        Scramble(b, 11);
        auto before = Copy(b);
        TVantrelProc proc(nullptr);
        proc.SetAutoUndo(true);
        proc.SetAttachedBitmap(&b);
        proc.Rotate(360, aa, 0, -1);
        EXPECT_EQ(PixelBytes(b), PixelBytes(*before));
        proc.ClearUndoList();
        proc.Rotate(0, aa, 0, -1);
        EXPECT_EQ(proc.GetUndoCount(), 0);
    }
    // Angles that are no angle change nothing on any path; the shear path also leaves angles too
    // large to count in thousandths of a degree (found by fuzzing: its sizes overflowed).
    for (double angle : {1e306, -3e307, std::nan(""), HUGE_VAL}) {
        for (int path = 0; path < 3; ++path) {
            if (std::isfinite(angle) && path != 1) continue;
            TQXBitmap b(7, 5, qx24RGB);
            Scramble(b, 2);
            auto before = Copy(b);
            TVantrelProc proc(nullptr);
            proc.SetAttachedBitmap(&b);
            proc.Rotate(angle, path != 0, uint8_t(path == 2 ? 2 : 0), -1);
            EXPECT_TRUE(SamePixels(*before, b)) << angle << " path " << path;
        }
    }
    // Empty and tiny images: nothing to turn, nothing breaks.
    TQXBitmap empty;
    TVantrelProc proc(nullptr);
    proc.SetAttachedBitmap(&empty);
    proc.Rotate(45, true, 2, -1);
    EXPECT_TRUE(empty.IsEmpty());
    for (TQXPixelFormat f : {qx1g, qx8g, qx24RGB}) {
        TQXBitmap one(1, 1, f);
        proc.SetAttachedBitmap(&one);
        for (double angle : {0.001, 1.0, 45.0, 89.9999, 123.5, -300.25}) {
            for (uint8_t q : {0, 1, 2, 7}) proc.Rotate(angle, q != 7, q, -1);
        }
        EXPECT_FALSE(one.IsEmpty());
    }
}

// The shear rotation blends: a hard vertical edge turned by 10 degrees gets in-between values
// with antialiasing and none without it.
TEST(RotateAngles, ShearAntialiasBlendsEdges)
{
    for (bool aa : {false, true}) {
        TQXBitmap b(30, 30, qx8g);
        b.Fill(0);
        b.FillRect(15, 0, 29, 29, 255);
        RotateShear8(b, aa, 0, nullptr, nullptr, 10);
        int mid = 0;
        for (int32_t y = 5; y < b.GetHeight() - 5; ++y)
            for (int32_t x = 0; x < b.GetWidth(); ++x) {
                const uint8_t v = b.GetPixel8(x, y);
                mid += v != 0 && v != 255;
            }
        if (aa)
            EXPECT_GT(mid, 10);
        else
            EXPECT_EQ(mid, 0);
    }
}

// Progress runs up to 100 through OnProgress, with the processor as sender.
TEST(RotateAngles, ProgressReachesHundred)
{
    TQXBitmap b(50, 40, qx24RGB);
    b.Fill(0);
    TVantrelProc proc(nullptr);
    proc.SetAttachedBitmap(&b);
    std::vector<int32_t> seen;
    proc.OnProgress = [&](plat::TObject* sender, int32_t p) {
        EXPECT_EQ(sender, &proc);
        seen.push_back(p);
    };
    proc.Rotate(33, true, 0, -1);
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back(), 100);
    for (size_t i = 1; i < seen.size(); ++i) EXPECT_LE(seen[i - 1], seen[i]);
}

// ImageMagick turns clockwise for a positive angle: Rotate(a) equals /usr/bin/convert -rotate -a, and
// Flip(1) / Flip(0) equal -flip / -flop, on PBM, PGM and PPM files.
TEST(RotateAgainstImageMagick, TurnsAndFlips)
{
    if (!std::filesystem::exists("/usr/bin/convert")) GTEST_SKIP() << "ImageMagick is not installed";
    struct Op {
        const char* Args;
        double Angle;  // 0: a flip
        int32_t Direction;
    };
    const Op ops[] = {{"-rotate -90", 90, 0}, {"-rotate 90", -90, 0}, {"-rotate 180", 180, 0},
                      {"-flip", 0, 1},        {"-flop", 0, 0}};
    for (TQXPixelFormat f : {qx1g, qx8g, qx24RGB}) {
        TQXBitmap original(23, 9, f);
        Scramble(original, 5);
        const std::string in = TempPNMPath("in.pnm");
        ASSERT_TRUE(WritePNM(original, in));
        for (const Op& op : ops) {
            SCOPED_TRACE(testing::Message() << int(f) << " " << op.Args);
            const std::string out = TempPNMPath("out.pnm");
            const std::string command = "/usr/bin/convert " + in + " " + op.Args + " " + out;
            ASSERT_EQ(std::system(command.c_str()), 0);
            TQXBitmap expected;
            ASSERT_TRUE(ReadPNM(out, expected));
            TQXBitmap b;
            b.Assign(&original);
            TVantrelProc proc(nullptr);
            proc.SetAttachedBitmap(&b);
            if (op.Angle != 0)
                proc.Rotate(op.Angle, false, 0, -1);
            else
                proc.Flip(op.Direction);
            ASSERT_EQ(b.GetWidth(), expected.GetWidth());
            ASSERT_EQ(b.GetHeight(), expected.GetHeight());
            for (int32_t y = 0; y < b.GetHeight(); ++y)
                for (int32_t x = 0; x < b.GetWidth(); ++x) ASSERT_EQ(PixelAt(b, x, y), PixelAt(expected, x, y));
            std::filesystem::remove(out);
        }
        std::filesystem::remove(in);
    }
}

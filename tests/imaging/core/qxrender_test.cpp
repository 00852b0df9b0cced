/*
 * Tests how TQXBitmap draws into 24-bit bitmaps. The tests cover nearest-neighbour mapping for
 * each source format at several scales, transparency mixing, display ranges, contrast and channel
 * offsets, clipping, reuse of index tables and rows kept by the caller, alpha channels, blend
 * modes, destinations that are refused, extreme adjustments, filtered shrinking, a comparison with
 * ImageMagick's -sample, and the StretchRectTo copy that builds layers. FillPattern fills a source
 * so that neighbouring pixels differ. Shown and Mixed compute the expected colour and mix
 * independently of the renderer, so each expectation is derived in the test. TQXRGB's aggregate
 * order is blue, green, red.
 */
#include "imaging/core/qxbitmap.h"
#include "imaging/core/qxblend.h"
#include "imaging/io/color_conversion.h"
#include "imaging/proc/resample.h"
#include "platform/graphics.h"
#include "storage_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using namespace imaging;

// The storage fixture supplies Folder(), which the ImageMagick comparison uses for its temporary
// files.
class Render : public imagingtest::StorageTest {};

// These ten source formats are each drawn in the nearest-neighbour test.
const TQXPixelFormat kSourceFormats[] = {qx1g,   qx8p,  qx8g,    qx16g,    qx24RGB,
                                         qx32f,  qxCMYK, qxRGB48, qxCIELab, qx32RGB};

// A source of the format whose pixels all differ, written through the raw rows.
void FillPattern(TQXBitmap& b)
{
    const int32_t w = b.GetWidth(), h = b.GetHeight();
    for (int32_t y = 0; y < h; ++y) {
        uint8_t* row = b.GetScanline(y);
        // The bytes per row are rounded up from the bit count, so a 1-bit row of 10 pixels fills 2
        // bytes. The pattern varies with both column and row.
        const int32_t bytes = (w * b.GetBitCount() + 7) / 8;
        for (int32_t i = 0; i < bytes; ++i) row[i] = uint8_t(i * 37 + y * 101 + 11);
        // Float rows are overwritten with values in 0 to 1, because arbitrary bytes read as floats
        // could be NaN or huge. For example, x=1, y=0 gives 7/19.
        if (b.GetPixelFormat() == qx32f)
            for (int32_t x = 0; x < w; ++x) {
                const float v = float((x * 7 + y * 3) % 20) / 19.0f;
                std::memcpy(row + 4 * x, &v, 4);
            }
    }
    if (b.GetPixelFormat() == qx8p)
        for (int32_t i = 0; i < 256; ++i) b.SetPaletteColor(i, uint32_t(i * 0x010307) & 0xFFFFFF);
}

// The colour a source pixel shows when drawn opaque without adjustments.
TQXRGB Shown(TQXBitmap& b, int32_t x, int32_t y)
{
    const uint8_t* row = b.GetScanline(y);
    switch (b.GetPixelFormat()) {
    // 16-bit grey shows its high byte, which is the second byte of each little-endian sample.
    case qx16g: return TQXRGB{row[2 * x + 1], row[2 * x + 1], row[2 * x + 1]};
    case qx32f: {
        float v;
        std::memcpy(&v, row + 4 * x, 4);
        // The value is truncated after scaling, so 7/19 gives 93.947, which becomes 93.
        const uint8_t g = uint8_t(int32_t(double(v) * 255));
        return TQXRGB{g, g, g};
    }
    // Each 48-bit pixel is taken as three 16-bit samples, and the high byte of each is used: red
    // from the first sample, blue from the third.
    case qxRGB48: return TQXRGB{row[6 * x + 5], row[6 * x + 3], row[6 * x + 1]};
    default: return b.GetPixelRGB(x, y);
    }
}

// Adds a/256 of the difference, with the shift rounding down. For example, Mixed(90, 200, 100) =
// 90 + (11000 >> 8) = 132, and Mixed(90, 0, 100) = 90 + (-9000 >> 8) = 90 - 36 = 54.
uint8_t Mixed(uint8_t d, uint8_t s, int a) { return uint8_t(d + ((a * (int(s) - int(d))) >> 8)); }

// Every source format drawn at 1:1, enlarged 3 times and halved, opaque and at transparency 100
// over a grey destination: each destination pixel is the nearest source pixel, mixed by 100.
TEST_F(Render, EveryFormatAtEveryScaleMapsPixelsByNearestNeighbour)
{
    constexpr int32_t sw = 10, sh = 6;
    struct Scale {
        int32_t dw, dh;
    };
    // The scales are 1:1, three times larger, and halved (10 × 6 to 5 × 3).
    const Scale scales[] = {{10, 6}, {30, 18}, {5, 3}};
    for (const TQXPixelFormat format : kSourceFormats) {
        TQXBitmap source(sw, sh, format);
        FillPattern(source);
        for (const Scale& s : scales)
            for (const int32_t transparency : {255, 100}) {
                SCOPED_TRACE(testing::Message() << "format " << int(format) << " to " << s.dw << "x" << s.dh
                                                << " transparency " << transparency);
                // A 2-pixel border of grey 90 around the target area must stay untouched.
                TQXBitmap dest(s.dw + 4, s.dh + 4, qx24RGB);
                for (int32_t y = 0; y < dest.GetHeight(); ++y)
                    std::memset(dest.GetScanline(y), 90, size_t(dest.GetRowLen()));
                // The arguments are the destination, its rectangle, the source rectangle,
                // transparency, filter and blend mode.
                source.RenderToTQXBitmap(dest, 2, 2, s.dw, s.dh, 0, 0, sw, sh, transparency, rfNone, bmCopy);
                for (int32_t y = 0; y < dest.GetHeight(); ++y)
                    for (int32_t x = 0; x < dest.GetWidth(); ++x) {
                        const TQXRGB got = dest.GetPixel24(x, y);
                        const bool inside = x >= 2 && y >= 2 && x < 2 + s.dw && y < 2 + s.dh;
                        TQXRGB want{90, 90, 90};
                        if (inside) {
                            // The nearest source column is (x - 2) × sw / dw. At 30 wide,
                            // destination column 9 gives 7 × 10 / 30 = 2; at 5 wide, column 5
                            // gives 3 × 10 / 5 = 6.
                            const TQXRGB src = Shown(source, (x - 2) * sw / s.dw, (y - 2) * sh / s.dh);
                            want = transparency == 255 ? src
                                                       : TQXRGB{Mixed(90, src.b, transparency),
                                                                Mixed(90, src.g, transparency),
                                                                Mixed(90, src.r, transparency)};
                        }
                        ASSERT_TRUE(got.r == want.r && got.g == want.g && got.b == want.b)
                            << x << "," << y << " got " << int(got.r) << "/" << int(got.g) << "/" << int(got.b)
                            << " want " << int(want.r) << "/" << int(want.g) << "/" << int(want.b);
                    }
            }
    }
}

void FillDest(TQXBitmap& d, uint8_t v)
{
    for (int32_t y = 0; y < d.GetHeight(); ++y) std::memset(d.GetScanline(y), v, size_t(d.GetRowLen()));
}

TEST_F(Render, WorkedValues)
{
    // White at transparency 128 over grey 128 gives 191, over black 127.
    TQXBitmap white(8, 8, qx24RGB);
    FillDest(white, 255);
    // 128 + ((128 × 127) >> 8) = 128 + 63 = 191, and (128 × 255) >> 8 = 127.
    for (const auto& [ground, expected] : {std::pair{128, 191}, std::pair{0, 127}}) {
        TQXBitmap dest(8, 8, qx24RGB);
        FillDest(dest, uint8_t(ground));
        white.RenderToTQXBitmap(dest, 0, 0, 8, 8, 0, 0, 8, 8, 128, rfNone, bmCopy);
        for (int32_t y = 0; y < 8; ++y)
            for (int32_t x = 0; x < 8; ++x) ASSERT_EQ(dest.GetPixel24(x, y).g, expected);
    }

    // A display range of 1000..2000 on 16-bit grey.
    TQXBitmap words(4, 1, qx16g);
    const uint16_t samples[4] = {900, 1000, 1500, 2500};
    for (int i = 0; i < 4; ++i) words.SetPixel16(i, 0, samples[i]);
    // Samples map linearly from 1000 to 2000 onto 0 to 255 and are held at both ends: 900 gives 0,
    // 1500 gives 127 (127.5 truncated), and 2500 gives 255.
    words.SetRange(1000, 2000);
    TQXBitmap dest(4, 1, qx24RGB);
    words.RenderToTQXBitmap(dest, 0, 0, 4, 1, 0, 0, 4, 1, 255, rfNone, bmCopy);
    EXPECT_EQ(dest.GetPixel24(0, 0).r, 0);
    EXPECT_EQ(dest.GetPixel24(1, 0).r, 0);
    EXPECT_EQ(dest.GetPixel24(2, 0).r, 127);
    EXPECT_EQ(dest.GetPixel24(3, 0).r, 255);

    // Contrast -100 flattens every channel to 128; an offset moves a channel before it.
    TQXBitmap colour(2, 1, qx24RGB);
    colour.SetPixel24(0, 0, TQXRGB{10, 100, 250});
    colour.SetPixel24(1, 0, TQXRGB{0, 0, 0});
    colour.SetContrast(-100);
    colour.RenderToTQXBitmap(dest, 0, 0, 2, 1, 0, 0, 2, 1, 255, rfNone, bmCopy);
    EXPECT_EQ(dest.GetPixel24(0, 0).b, 128);
    EXPECT_EQ(dest.GetPixel24(0, 0).r, 128);
    colour.SetContrast(0);
    // Red gets +20: 250 goes to 270 and is held at 255, 0 goes to 20, and green is unchanged.
    colour.SetChannelOffset(0, 20);  // red
    colour.SetAdjustEnabled(true);
    colour.RenderToTQXBitmap(dest, 0, 0, 2, 1, 0, 0, 2, 1, 255, rfNone, bmCopy);
    EXPECT_EQ(dest.GetPixel24(0, 0).r, 255);  // 250 + 20 held at 255
    EXPECT_EQ(dest.GetPixel24(1, 0).r, 20);
    EXPECT_EQ(dest.GetPixel24(1, 0).g, 0);
}

TEST_F(Render, ClippingAndDegenerateRectangles)
{
    TQXBitmap source(20, 4, qx24RGB);
    FillPattern(source);
    TQXBitmap dest(8, 4, qx24RGB);
    FillDest(dest, 7);
    // A zero width, and a left edge at the destination's width, both draw nothing, so every pixel
    // keeps the value 7.
    source.RenderToTQXBitmap(dest, 0, 0, 0, 4, 0, 0, 20, 4, 255, rfNone, bmCopy);  // dxDst 0
    source.RenderToTQXBitmap(dest, 8, 0, 8, 4, 0, 0, 8, 4, 255, rfNone, bmCopy);   // xDst at the width
    for (int32_t y = 0; y < 4; ++y)
        for (int32_t x = 0; x < 8; ++x) ASSERT_EQ(dest.GetPixel24(x, y).r, 7);

    // A corner 10 columns left of the image starts at column 0 with source column xSrc + 10.
    source.RenderToTQXBitmap(dest, -10, 0, 18, 4, 1, 0, 18, 4, 255, rfNone, bmCopy);
    for (int32_t y = 0; y < 4; ++y)
        for (int32_t x = 0; x < 8; ++x) {
            const TQXRGB want = source.GetPixel24(x + 11, y), got = dest.GetPixel24(x, y);
            ASSERT_TRUE(got.r == want.r && got.g == want.g && got.b == want.b) << x << "," << y;
        }

    // A clip rectangle limits the columns and rows drawn, right and bottom included.
    FillDest(dest, 7);
    const plat::TRect clip{2, 1, 4, 2};
    TQXRenderRows rows;
    TQXIndexTable xs, ys;
    // Unlike RenderToTQXBitmap, this call takes caller-kept row and index tables and an optional
    // clip rectangle.
    source.RenderToTQXBitmapEx(dest, rows, xs, ys, &clip, 0, 0, 8, 4, 0, 0, 8, 4, true, false, 255, rfNone, true,
                               bmCopy);
    for (int32_t y = 0; y < 4; ++y)
        for (int32_t x = 0; x < 8; ++x) {
            const bool drawn = x >= 2 && x <= 4 && y >= 1 && y <= 2;
            ASSERT_EQ(dest.GetPixel24(x, y).r, drawn ? source.GetPixel24(x, y).r : 7) << x << "," << y;
        }
}

// Tables kept by the caller draw the same picture again without being rebuilt.
TEST_F(Render, KeptTablesRedrawTheSamePicture)
{
    TQXBitmap source(7, 5, qx8g);
    FillPattern(source);
    TQXBitmap first(20, 13, qx24RGB), second(20, 13, qx24RGB);
    TQXRenderRows rows;
    TQXIndexTable xs, ys;
    source.RenderToTQXBitmapEx(first, rows, xs, ys, nullptr, 0, 0, 20, 13, 0, 0, 7, 5, true, false, 255, rfNone, false,
                               bmCopy);
    // There is one column index per destination column and one row index per destination row. With
    // the later flag false, rows also keeps one entry per destination row.
    EXPECT_EQ(xs.size(), 20u);
    EXPECT_EQ(ys.size(), 13u);
    EXPECT_EQ(rows.size(), 13u);
    TQXRenderRows rows2;
    // This passes the filled tables from the first call, so the same mapping is used without being
    // rebuilt; with the later flag true, no rows remain afterwards.
    source.RenderToTQXBitmapEx(second, rows2, xs, ys, nullptr, 0, 0, 20, 13, 0, 0, 7, 5, true, false, 255, rfNone,
                               true, bmCopy);
    EXPECT_TRUE(rows2.empty());  // made here and freed
    for (int32_t y = 0; y < 13; ++y) ASSERT_EQ(std::memcmp(first.GetScanline(y), second.GetScanline(y), 60), 0);
    // A table holding positions outside the source is cut short or refused, never followed.
    xs[19] = 1000;
    ys[3] = -5;
    source.RenderToTQXBitmapEx(second, rows2, xs, ys, nullptr, 0, 0, 20, 13, 0, 0, 7, 5, true, false, 255, rfNone,
                               true, bmCopy);
    for (int32_t y = 0; y < 13; ++y) ASSERT_EQ(std::memcmp(first.GetScanline(y), second.GetScanline(y), 60), 0);
}

TEST_F(Render, ReuseRowsAgreesOverAUniformBackground)
{
    for (const TQXPixelFormat format : {qx1g, qx24RGB, qx32RGB})
        for (const int32_t transparency : {255, 77}) {
            TQXBitmap source(9, 4, format);
            FillPattern(source);
            TQXBitmap plain(27, 12, qx24RGB), reused(27, 12, qx24RGB);
            FillDest(plain, 60);
            FillDest(reused, 60);
            TQXRenderRows r1, r2;
            TQXIndexTable x1, y1, x2, y2;
            source.RenderToTQXBitmapEx(plain, r1, x1, y1, nullptr, 0, 0, 27, 12, 0, 0, 9, 4, true, false,
                                       transparency, rfNone, true, bmCopy);
            // The only difference from the call above is the second flag; over a background of
            // uniform 60, both must produce the same bytes for every row.
            source.RenderToTQXBitmapEx(reused, r2, x2, y2, nullptr, 0, 0, 27, 12, 0, 0, 9, 4, true, true,
                                       transparency, rfNone, true, bmCopy);
            for (int32_t y = 0; y < 12; ++y)
                ASSERT_EQ(std::memcmp(plain.GetScanline(y), reused.GetScanline(y), size_t(plain.GetRowLen())), 0)
                    << "format " << int(format) << " row " << y;
        }
}

TEST_F(Render, AlphaChannelMixesAndAFullOneIsOpaque)
{
    TQXBitmap source(4, 1, qx24RGB);
    FillDest(source, 200);
    // A 24-bit source gives a channel right away; while it is marked full, the draw below is
    // opaque.
    TQXBitmap* alpha = source.GetAlphaChannel();
    ASSERT_NE(alpha, nullptr);
    TQXBitmap dest(4, 1, qx24RGB);
    FillDest(dest, 100);
    source.RenderToTQXBitmap(dest, 0, 0, 4, 1, 0, 0, 4, 1, 255, rfNone, bmCopy);  // Full: opaque
    EXPECT_EQ(dest.GetPixel24(3, 0).r, 200);
    const uint8_t levels[4] = {0, 64, 128, 255};
    for (int i = 0; i < 4; ++i) alpha->SetPixel8(i, 0, levels[i]);
    alpha->SetFull(false);
    FillDest(dest, 100);
    source.RenderToTQXBitmap(dest, 0, 0, 4, 1, 0, 0, 4, 1, 255, rfNone, bmCopy);
    // Each pixel is mixed by its own alpha. For example, 64 gives 100 + ((64 × 100) >> 8) = 125.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(dest.GetPixel24(i, 0).r, Mixed(100, 200, levels[i])) << i;
    FillDest(dest, 100);
    source.RenderToTQXBitmap(dest, 0, 0, 4, 1, 0, 0, 4, 1, 100, rfNone, bmCopy);  // the smaller of both
    // With transparency 100, alpha 128 is reduced to 100, which gives 100 + ((100 × 100) >> 8) =
    // 139.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(dest.GetPixel24(i, 0).r, Mixed(100, 200, std::min<int>(100, levels[i])));
}

TEST_F(Render, BlendModesCombineBeforeMixing)
{
    TQXBitmap source(2, 1, qx24RGB);
    FillDest(source, 200);
    TQXBitmap dest(2, 1, qx24RGB);
    FillDest(dest, 100);
    // Difference gives |200 - 100| = 100.
    source.RenderToTQXBitmap(dest, 0, 0, 2, 1, 0, 0, 2, 1, 255, rfNone, bmDifference);
    EXPECT_EQ(dest.GetPixel24(0, 0).r, 100);
    FillDest(dest, 100);
    // Multiply gives 200 × 100 / 255, about 78; mixing at 128 then gives 100 + ((128 × -22) >> 8)
    // = 89.
    source.RenderToTQXBitmap(dest, 0, 0, 2, 1, 0, 0, 2, 1, 128, rfNone, bmMultiply);  // 78, then mixed
    EXPECT_EQ(dest.GetPixel24(1, 0).g, Mixed(100, 78, 128));
    FillDest(dest, 100);
    source.RenderToTQXBitmap(dest, 0, 0, 2, 1, 0, 0, 2, 1, 255, rfNone, TQXBlendMode(50));
    EXPECT_EQ(dest.GetPixel24(0, 0).r, 100);  // a mode past the last changes nothing
}

// Destinations rows cannot be gathered from, and sources read past their edges.
TEST_F(Render, UnsafeDestinationsAndSourceRectanglesAreHandled)
{
    TQXBitmap source(6, 6, qx24RGB);
    FillPattern(source);
    // A file-backed destination and one of another format are left alone.
    TQXBitmap fileDest;
    fileDest.SetLocation(qxFile);
    // A memory threshold of 0 makes Allocate put the pixels in a file, as the assert below
    // confirms.
    fileDest.SetMemoryThreshold(0);
    ASSERT_TRUE(fileDest.Allocate(6, 6, qx24RGB));
    ASSERT_EQ(fileDest.Location(), qxFile);
    source.RenderToTQXBitmap(fileDest, 0, 0, 6, 6, 0, 0, 6, 6, 255, rfNone, bmCopy);
    source.RenderToTQXBitmap(fileDest, 0, 0, 6, 6, 0, 0, 6, 6, 100, rfNone, bmCopy);
    // The expected 0 is the content of the freshly allocated bitmap, so neither draw wrote
    // anything.
    for (int32_t y = 0; y < 6; ++y) ASSERT_EQ(fileDest.GetPixel24(5, y).r, 0);
    TQXBitmap grey(6, 6, qx8g);
    source.RenderToTQXBitmap(grey, 0, 0, 6, 6, 0, 0, 6, 6, 255, rfNone, bmCopy);
    for (int32_t y = 0; y < 6; ++y) ASSERT_EQ(grey.GetPixel8(5, y), 0);

    // A 1:1 source rectangle reaching past the source repeats its edge instead of reading on.
    TQXBitmap dest(6, 6, qx24RGB);
    // The source rectangle starts at (3, 4) and is 6 wide on a 6-wide source. Destination column 4
    // would need source column 7 and takes column 5 instead.
    source.RenderToTQXBitmap(dest, 0, 0, 6, 6, 3, 4, 6, 6, 255, rfNone, bmCopy);
    for (int32_t y = 0; y < 6; ++y)
        for (int32_t x = 0; x < 6; ++x) {
            const TQXRGB want = source.GetPixel24(std::min(x + 3, 5), std::min(y + 4, 5));
            ASSERT_EQ(dest.GetPixel24(x, y).r, want.r) << x << "," << y;
        }
}

// Adjustments from a layer file are not trusted: huge contrasts and offsets saturate, and a
// display range that is tiny or not a number does not make float-to-integer undefined.
TEST_F(Render, ExtremeAdjustmentsSaturate)
{
    TQXBitmap source(3, 1, qx24RGB);
    source.SetPixel24(0, 0, TQXRGB{0, 0, 0});
    source.SetPixel24(1, 0, TQXRGB{128, 128, 128});
    source.SetPixel24(2, 0, TQXRGB{255, 255, 255});
    source.SetContrast(std::numeric_limits<int32_t>::max());
    source.SetChannelOffset(0, std::numeric_limits<int32_t>::max());
    source.SetChannelOffset(1, std::numeric_limits<int32_t>::min());
    TQXBitmap dest(3, 1, qx24RGB);
    source.RenderToTQXBitmap(dest, 0, 0, 3, 1, 0, 0, 3, 1, 255, rfNone, bmCopy);
    // At the black pixel, red +INT_MAX saturates to 255, green +INT_MIN goes to 0, and blue under
    // an INT_MAX contrast stays 0.
    EXPECT_EQ(dest.GetPixel24(0, 0).r, 255);
    EXPECT_EQ(dest.GetPixel24(0, 0).g, 0);
    EXPECT_EQ(dest.GetPixel24(2, 0).b, 255);
    EXPECT_EQ(dest.GetPixel24(0, 0).b, 0);
    source.SetContrast(std::numeric_limits<int32_t>::min());
    // This draw and the two with NaN and tiny ranges below have no pixel expectations where none
    // is written; the calls only have to complete.
    source.RenderToTQXBitmap(dest, 0, 0, 3, 1, 0, 0, 3, 1, 128, rfNone, bmCopy);

    TQXBitmap floats(3, 1, qx32f);
    const float values[3] = {std::numeric_limits<float>::quiet_NaN(), 1e30f, -1e30f};
    for (int i = 0; i < 3; ++i) floats.SetPixelFloat(i, 0, values[i]);
    floats.RenderToTQXBitmap(dest, 0, 0, 3, 1, 0, 0, 3, 1, 255, rfNone, bmCopy);
    // A NaN sample is drawn as 0.
    EXPECT_EQ(dest.GetPixel24(0, 0).r, 0);
    floats.SetRange(0, 1e-300);
    floats.RenderToTQXBitmap(dest, 0, 0, 3, 1, 0, 0, 3, 1, 255, rfNone, bmCopy);
    EXPECT_EQ(dest.GetPixel24(0, 0).r, 0);
    // A range of width 1e-300 sends 1e30 to 255.
    EXPECT_EQ(dest.GetPixel24(1, 0).r, 255);
    floats.SetRange(std::nan(""), 5);
    floats.RenderToTQXBitmap(dest, 0, 0, 3, 1, 0, 0, 3, 1, 255, rfNone, bmCopy);
    TQXBitmap words(2, 1, qx16g);
    words.SetPixel16(1, 0, 65535);
    words.SetRange(-1e300, 1e300);
    words.RenderToTQXBitmap(dest, 0, 0, 2, 1, 0, 0, 2, 1, 255, rfNone, bmCopy);
    EXPECT_EQ(dest.GetPixel24(1, 0).r, 0);  // the range's integer ends saturate: 65535 is near the bottom
}

TEST_F(Render, FilteredDrawingResamplesFirst)
{
    // A smooth ramp shrunk by a filter stays a ramp; with an alpha channel it is resampled too.
    TQXBitmap source(64, 8, qx24RGB);
    for (int32_t y = 0; y < 8; ++y)
        for (int32_t x = 0; x < 64; ++x) source.SetPixel24(x, y, TQXRGB{uint8_t(x * 4), uint8_t(x * 4), uint8_t(x * 4)});
    TQXBitmap dest(16, 2, qx24RGB);
    source.RenderToTQXBitmap(dest, 0, 0, 16, 2, 0, 0, 64, 8, 255, rfTriangle, bmCopy);
    // The ramp runs from 0 to 252 in steps of 4; after shrinking four times, each destination
    // column must be strictly brighter than the one to its left.
    for (int32_t x = 1; x < 16; ++x) EXPECT_GT(dest.GetPixel24(x, 1).r, dest.GetPixel24(x - 1, 1).r);
    // A black-and-white source shrunk without alpha takes the box average to grey.
    TQXBitmap bits(8, 8, qx1g);
    // The top four bits set the first four pixels of the row, because the most significant bit is
    // the leftmost pixel.
    for (int32_t y = 0; y < 8; ++y) bits.GetScanline(y)[0] = 0xF0;  // left half white
    TQXBitmap small(2, 2, qx24RGB);
    bits.RenderToTQXBitmap(small, 0, 0, 2, 2, 0, 0, 8, 8, 255, rfTriangle, bmCopy);
    // Destination column 0 covers source columns 0 to 3, which are all white.
    EXPECT_EQ(small.GetPixel24(0, 0).r, 255);
    EXPECT_LT(small.GetPixel24(1, 1).r, 128);  // centred boxes reach into the white half
}

// Two and three times larger, as ImageMagick's -sample draws them, into a platform bitmap.
TEST_F(Render, EnlargingMatchesImageMagickSample)
{
    // The test is skipped unless convert is executable; compare is assumed to be installed
    // alongside it.
    if (::access("/usr/bin/convert", X_OK) != 0) GTEST_SKIP() << "ImageMagick is not installed";
    const std::string dir = plat::SysFileName(Folder());
    constexpr int32_t w = 13, h = 7;
    TQXBitmap source(w, h, qx24RGB);
    FillPattern(source);
    {
        std::ofstream ppm(dir + "in.ppm", std::ios::binary);
        // A binary P6 file stores r, g and b bytes for each pixel after a text header.
        ppm << "P6\n" << w << " " << h << "\n255\n";
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x) {
                const TQXRGB c = source.GetPixel24(x, y);
                ppm << char(c.r) << char(c.g) << char(c.b);
            }
    }
    for (const int scale : {2, 3}) {
        plat::TBitmap bitmap;
        bitmap.SetPixelFormat(plat::pf24bit);
        bitmap.SetSize(w * scale, h * scale);
        source.RenderToTBitmap(bitmap, 0, 0, w * scale, h * scale, 0, 0, w, h, 255, rfNone, bmCopy);
        const std::string ours = dir + "ours.bmp", theirs = dir + "theirs.ppm";
        bitmap.SaveToFile(plat::FromSysFileName(ours));
        // compare -metric AE writes the number of differing pixels to standard error, which is
        // redirected into ae.txt; "0" means the images are identical. The && chain must return 0.
        const std::string cmd = "/usr/bin/convert '" + dir + "in.ppm' -sample " + std::to_string(scale * 100) +
                                "% '" + theirs + "' && /usr/bin/compare -metric AE '" + ours + "' '" + theirs +
                                "' null: 2>'" + dir + "ae.txt'";
        ASSERT_EQ(std::system(cmd.c_str()), 0) << "scale " << scale;
        std::ifstream ae(dir + "ae.txt");
        std::string differing;
        ae >> differing;
        EXPECT_EQ(differing, "0") << "scale " << scale;
        (void)std::system(("rm -f '" + ours + "' '" + theirs + "' '" + dir + "ae.txt'").c_str());
    }
    (void)std::system(("rm -f '" + dir + "in.ppm'").c_str());
}

// ---- The stretched copy that builds layers ----

TEST_F(Render, StretchRectToReplacesPixelsAndWritesAlpha)
{
    TQXBitmap source(4, 2, qx24RGB);
    FillPattern(source);
    TQXBitmap dest(6, 4, qx24RGB);
    // The arguments are the destination, its rectangle, the source rectangle, filter and opacity.
    // The copy replaces pixels and gives the destination an alpha channel.
    source.StretchRectTo(dest, 1, 1, 4, 2, 0, 0, 4, 2, rfNone, 255);
    ASSERT_TRUE(dest.HasAlphaChannel());
    for (int32_t y = 0; y < 4; ++y) {
        for (int32_t x = 0; x < 6; ++x) {
            const bool inside = x >= 1 && x < 5 && y >= 1 && y < 3;
            // This includes pixels outside the copied rectangle, whose alpha also reads 255.
            EXPECT_EQ(dest.GetAlpha(x, y), 255) << x << "," << y;  // the new channel starts opaque
            if (inside) {
                EXPECT_EQ(dest.GetPixel24(x, y).g, source.GetPixel24(x - 1, y - 1).g);
            }
        }
    }

    // Opacity 100 over a source alpha of 50 and 200 gives 50 and 100.
    TQXBitmap* alpha = source.GetAlphaChannel();
    alpha->SetPixel8(0, 0, 50);
    alpha->SetPixel8(1, 0, 200);
    alpha->SetFull(false);
    TQXBitmap layer(4, 2, qx24RGB);
    source.StretchRectTo(layer, 0, 0, 4, 2, 0, 0, 4, 2, rfNone, 100);
    // The smaller of opacity and source alpha is written.
    EXPECT_EQ(layer.GetAlpha(0, 0), 50);
    EXPECT_EQ(layer.GetAlpha(1, 0), 100);

    // Doubling a 2 x 2 black-and-white source repeats each pixel as a 2 x 2 block.
    TQXBitmap bits(2, 2, qx1g);
    bits.GetScanline(0)[0] = 0x80;  // (0, 0) white
    bits.GetScanline(1)[0] = 0x40;  // (1, 1) white
    TQXBitmap big(4, 4, qx24RGB);
    bits.StretchRectTo(big, 0, 0, 4, 4, 0, 0, 2, 2, rfNone, 255);
    for (int32_t y = 0; y < 4; ++y) {
        for (int32_t x = 0; x < 4; ++x) {
            // A 2-pixel block lies on the diagonal when x/2 equals y/2.
            EXPECT_EQ(big.GetPixel24(x, y).r, ((x / 2) == (y / 2)) ? 255 : 0) << x << "," << y;
        }
    }

    // Enlarged 24-bit rows repeat whole: 3 x 2 to 6 x 8 takes source pixel (x / 2, y / 4).
    TQXBitmap small(3, 2, qx24RGB);
    FillPattern(small);
    TQXBitmap tall(6, 8, qx24RGB);
    small.StretchRectTo(tall, 0, 0, 6, 8, 0, 0, 3, 2, rfNone, 255);
    for (int32_t y = 0; y < 8; ++y)
        for (int32_t x = 0; x < 6; ++x) {
            const auto got = tall.GetPixel24(x, y), want = small.GetPixel24(x / 2, y / 4);
            EXPECT_TRUE(got.r == want.r && got.g == want.g && got.b == want.b) << x << "," << y;
        }

    // A corner left of the destination maps column 0 to xSrc + ((2 x ZoomX) shr 14); a zero
    // width draws nothing.
    TQXBitmap wide(8, 1, qx24RGB);
    FillPattern(wide);
    TQXBitmap out(4, 1, qx24RGB);
    // With 8 source columns over 4, each destination column spans 2 source columns; the 2 hidden
    // columns skip 4, so column 0 takes source column 4.
    wide.StretchRectTo(out, -2, 0, 4, 1, 0, 0, 8, 1, rfNone, 255);
    EXPECT_EQ(out.GetPixel24(0, 0).r, wide.GetPixel24(4, 0).r);
    TQXBitmap untouched(4, 1, qx24RGB);
    wide.StretchRectTo(untouched, 0, 0, 0, 1, 0, 0, 8, 1, rfNone, 255);
    // A zero width returns before the alpha channel is created.
    EXPECT_FALSE(untouched.HasAlphaChannel());
}

TEST_F(Render, StretchRectToStaysInsideTheSourceAndNeeds24BitTargets)
{
    TQXBitmap source(4, 4, qx24RGB);
    FillPattern(source);
    TQXBitmap grey(4, 4, qx8g);
    source.StretchRectTo(grey, 0, 0, 4, 4, 0, 0, 4, 4, rfNone, 255);
    // An 8-bit grey target is refused, so no alpha channel is added.
    EXPECT_FALSE(grey.HasAlphaChannel());
    // A source rectangle past the edge, stretched and 1:1: the edge repeats.
    TQXBitmap dest(8, 8, qx24RGB);
    source.StretchRectTo(dest, 0, 0, 8, 8, 2, 2, 8, 8, rfNone, 255);
    // At 1:1 scale, destination (7, 7) would read source (9, 9), which is held at the corner (3,
    // 3).
    EXPECT_EQ(dest.GetPixel24(7, 7).r, source.GetPixel24(3, 3).r);
    source.StretchRectTo(dest, 0, 0, 8, 8, 2, 2, 16, 16, rfNone, 255);
    EXPECT_EQ(dest.GetPixel24(7, 7).r, source.GetPixel24(3, 3).r);
    // There is no expectation here; the filtered path only has to complete within the source.
    source.StretchRectTo(dest, 0, 0, 8, 8, 2, 2, 16, 16, rfTriangle, 255);
    // Shrinking hard: the position product needs more than 32 bits.
    TQXBitmap tall(1, 4, qx24RGB);
    FillPattern(tall);
    TQXBitmap one(1, 1, qx24RGB);
    // Two billion source rows are shrunk to one; there is no expectation, the call only has to
    // complete.
    tall.StretchRectTo(one, 0, 0, 1, 1, 0, 0, 1, 2000000000, rfNone, 255);
}

}  // namespace

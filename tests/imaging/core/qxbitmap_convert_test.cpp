/*
 * Tests that convert a TQXBitmap from one pixel format to another, and the colour helpers those
 * conversions use. For each format the fixture builds a list of stored values with the colour each
 * should read as, and tiles them over a 13 by 3 bitmap in memory, in a file or in a platform
 * bitmap. It then converts into a second bitmap and compares each destination pixel with bytes
 * computed here from the colour. kVia records which pairs first turn the source itself into
 * qx24RGB. The remaining tests check single worked values, dithering, round trips, palettes,
 * platform limits, failed allocation, alpha and reuse of freed storage.
 */
#include "imaging/core/qxbitmap.h"
#include "imaging/core/qxkutils_colorspace.h"
#include "imaging/io/color_conversion.h"
#include "imaging/proc/vantrelproc_colour.h"
#include "imaging/proc/vantrelproc_histogram.h"
#include "imaging/proc/proc_routines.h"
#include "platform/graphics.h"
#include "storage_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace {

using namespace imaging;

// Each test gets the storage set-up of imagingtest::StorageTest, which the file-backed bitmaps
// below rely on.
class Convert : public imagingtest::StorageTest {};

// The order must match the enum values: Index subtracts 1 from a format to find its row and column
// in kVia.
const TQXPixelFormat kFormats[] = {qx1g, qx8p, qx8g, qx16g, qx24RGB, qx32f, qxCMYK, qxRGB48, qxCIELab, qx32RGB};

// An 8 by 8 ordered-dither matrix holding 0..63 once each. It is read as kDither[x & 7][y & 7], so
// the first index is the column. A grey byte shifted down to 0..63 sets the bit only when it is
// strictly greater than the entry.
const uint8_t kDither[8][8] = {
    {0, 32, 8, 40, 2, 34, 10, 42},  {48, 16, 56, 24, 50, 18, 58, 26}, {12, 44, 4, 36, 14, 46, 6, 38},
    {60, 28, 52, 20, 62, 30, 54, 22}, {3, 35, 11, 43, 1, 33, 9, 41},  {51, 19, 59, 27, 49, 17, 57, 25},
    {15, 47, 7, 39, 13, 45, 5, 37},  {63, 31, 55, 23, 61, 29, 53, 21},
};

// Which pairs turn the source into qx24RGB first. Rows: source, columns: destination, both in
// the order of kFormats. 'v' always, 't' only when thresholding to 1 bit.
const char* const kVia[] = {
    "-.....v.v.",  // qx1g
    ".-....v.v.",  // qx8p
    "..-...v.v.",  // qx8g
    "...-..v.v.",  // qx16g
    "....-.....",  // qx24RGB
    ".....-v.v.",  // qx32f
    "vvvv.v-vv.",  // qxCMYK
    "tv....v-v.",  // qxRGB48
    "vvvv.vvv-.",  // qxCIELab
    "vvvv.vvvv-",  // qx32RGB
};

// Only correct while qx1g is 1 and the formats after it run in kFormats order.
int Index(TQXPixelFormat f) { return int(f) - 1; }

// Integer luminance with weights summing to 100, so equal channels give back the same level: {128,
// 128, 128} gives 12800 / 100 = 128. A pure 255 in the r field gives 255 * 21 / 100 = 53.
uint8_t Gray8(TQXRGB c) { return uint8_t((c.r * 21 + c.g * 71 + c.b * 8) / 100); }
// The 16-bit counterpart, with weights summing to 1000. Three words of 65535 give 65535, and three
// 8-bit channels scaled by 257 stay exact at both ends.
uint16_t Gray16(int r, int g, int b) { return uint16_t((r * 212 + g * 713 + b * 75) / 1000); }

// One fixture pixel: what the source stores, and the colour it reads as.
struct Pixel {
    uint32_t raw = 0;          // bit, index, byte, word, packed 24/32-bit value, CMYK, Lab
    float f = 0;               // qx32f
    // For 1.5, 382.5 truncates to 382 and keeps the byte 126, while 98302 keeps the word 32766.
    // For -0.25, -63 becomes 193 and 49153. The table below gives 0 for NaN and minus infinity,
    // and 255 / 65535 for infinity and 1e10.
    uint8_t fByte = 0;         // its byte and word: trunc(v x 255) and trunc(v x 65535), low bits
    uint16_t fWord = 0;
    TQXRGB48 w{};              // qxRGB48
    // Its bytes are in b, g, r order: the packed value b | g << 8 | r << 16 copied little-endian
    // lays out the same three bytes, and the literals below are written in that order.
    TQXRGB rgb{};              // the colour (GetPixelRGB)
};

const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

// Returns the distinct stored values used for a format, each paired with the colour GetPixelRGB
// must return for it. Formats outside kFormats give an empty list.
std::vector<Pixel> FixturePixels(TQXPixelFormat f)
{
    std::vector<Pixel> v;
    auto grey = [](uint8_t g) { return TQXRGB{g, g, g}; };
    switch (f) {
    case qx1g:
        // A bit reads as white or black.
        for (uint32_t bit : {1u, 0u, 1u, 1u, 0u}) v.push_back(Pixel{bit, 0, 0, 0, {}, grey(bit ? 255 : 0)});
        break;
    case qx8p: {
        // The palette written for qx8p comes from these colours, so index i reads as entries[i].
        const TQXRGB entries[] = {{0, 0, 0}, {255, 255, 255}, {0, 0, 255}, {0, 255, 0}, {255, 0, 0}, {128, 128, 128},
                                  {30, 200, 10}};
        for (uint32_t i = 0; i < 7; ++i) v.push_back(Pixel{i, 0, 0, 0, {}, entries[i]});
        break;
    }
    case qx8g:
        for (uint32_t g : {0u, 255u, 1u, 127u, 128u, 254u, 64u}) v.push_back(Pixel{g, 0, 0, 0, {}, grey(uint8_t(g))});
        break;
    case qx16g:
        // The 8-bit colour of a word is its high byte: 4660 (0x1234) reads as 18, and 255 reads as
        // 0 while 256 reads as 1.
        for (uint32_t w : {0u, 65535u, 255u, 256u, 32768u, 1023u, 1024u, 65280u, 4660u})
            v.push_back(Pixel{w, 0, 0, 0, {}, grey(uint8_t(w >> 8))});
        break;
    case qx24RGB:
    case qx32RGB: {
        const TQXRGB colours[] = {{0, 0, 0}, {255, 255, 255}, {0, 0, 255}, {0, 255, 0},
                                  {255, 0, 0}, {128, 128, 128}, {10, 200, 30}, {1, 2, 3}};
        for (TQXRGB c : colours)
            v.push_back(Pixel{uint32_t(c.b) | uint32_t(c.g) << 8 | uint32_t(c.r) << 16 | 0x07000000u, 0, 0, 0, {}, c});
        break;
    }
    case qx32f: {
        struct { float v; uint8_t b; uint16_t w; } floats[] = {
            {0, 0, 0},        {1, 255, 65535},  {1.5f, 126, 32766}, {kNaN, 0, 0},      {0.5f, 127, 32767},
            {-0.25f, 193, 49153}, {kInf, 255, 65535}, {-kInf, 0, 0}, {1e10f, 255, 65535},
        };
        // A float reads as the grey of its stored byte, not of its value.
        for (auto& e : floats) v.push_back(Pixel{0, e.v, e.b, e.w, {}, grey(e.b)});
        break;
    }
    case qxCMYK:
        for (uint32_t c : {0xFF000000u, 0xFFFFFFFFu, 0x80FF00FFu, 0x00000000u, 0x10203040u}) {
            TQXRGB rgb;
            // The expected colour of each CMYK and Lab sample comes from the same helper the
            // library uses, so these cases test the per-pixel path rather than the formula.
            CMYKToRGB(c, rgb);
            v.push_back(Pixel{c, 0, 0, 0, {}, rgb});
        }
        break;
    case qxRGB48: {
        const TQXRGB48 words[] = {{0, 0, 0}, {65535, 65535, 65535}, {65535, 0, 0}, {0, 65535, 0},
                                  {0, 0, 65535}, {257 * 128, 257 * 128, 257 * 128}, {1000, 40000, 65280}};
        for (TQXRGB48 w : words) {
            Pixel p;
            p.w = w;
            // The 8-bit colour keeps only the high byte of each word, for example 65280 becomes
            // 255 and 1000 becomes 3.
            p.rgb = TQXRGB{uint8_t(w.b >> 8), uint8_t(w.g >> 8), uint8_t(w.r >> 8)};
            v.push_back(p);
        }
        break;
    }
    case qxCIELab:
        for (TQXCIELab lab : {TQXCIELab{0, 0, 0}, TQXCIELab{255, 0, 0}, TQXCIELab{135, 80, 67}, TQXCIELab{128, 236, 30},
                              TQXCIELab{60, 200, 100}}) {
            TQXRGB rgb;
            CIELabToRGB(lab, rgb);
            // L, a and b are packed into the low three bytes in that order, matching the three
            // bytes WriteFixture copies.
            v.push_back(Pixel{uint32_t(lab.l) | uint32_t(lab.a) << 8 | uint32_t(lab.b) << 16, 0, 0, 0, {}, rgb});
        }
        break;
    default: break;
    }
    return v;
}

// 13 is larger than every fixture list, at most 9 entries, so each stored value appears in every
// row. The width also leaves three padding bits in the second byte of a 1-bit row.
constexpr int32_t kW = 13, kH = 3;

// Shifts each row by five entries so rows start at different samples. With 7 samples, (2, 1) takes
// entry (2 + 5) % 7 = 0.
const Pixel& At(const std::vector<Pixel>& px, int32_t x, int32_t y) { return px[size_t(x + 5 * y) % px.size()]; }

// The palette has to be set before the pixels of a qx8p bitmap mean anything. Each row is taken
// with AcquireRow and handed back with ReleaseRow, so file-backed storage sees the writes.
void WriteFixture(TQXBitmap& b, TQXPixelFormat f, const std::vector<Pixel>& px)
{
    if (f == qx8p)
        for (uint32_t i = 0; i < px.size(); ++i) {
            const TQXRGB c = px[i].rgb;
            b.SetPaletteColor(int32_t(i), uint32_t(c.b) | uint32_t(c.g) << 8 | uint32_t(c.r) << 16);
        }
    for (int32_t y = 0; y < kH; ++y) {
        uint8_t* row = b.AcquireRow(y);
        for (int32_t x = 0; x < kW; ++x) {
            const Pixel& p = At(px, x, y);
            switch (f) {
            // 1-bit rows are packed; the expectations further down read bit 0 as the most
            // significant bit of a byte.
            case qx1g: SetPackedBit(row, x, p.raw != 0); break;
            case qx8p:
            case qx8g: row[x] = uint8_t(p.raw); break;
            // The low two bytes of raw are the word on a little-endian machine; the same holds for
            // the three- and four-byte copies below.
            case qx16g: std::memcpy(row + 2 * x, &p.raw, 2); break;
            case qx24RGB:
            case qxCIELab: std::memcpy(row + 3 * x, &p.raw, 3); break;
            case qx32f: std::memcpy(row + 4 * x, &p.f, 4); break;
            case qxCMYK:
            case qx32RGB: std::memcpy(row + 4 * x, &p.raw, 4); break;
            case qxRGB48: std::memcpy(row + 6 * x, &p.w, 6); break;
            default: break;
            }
        }
        b.ReleaseRow(y);
    }
}

// Formats each byte as two lowercase hex digits in memory order, so a mismatch shows the exact
// bytes. The buffer holds two digits and the terminator.
std::string Hex(const void* p, size_t n)
{
    std::string s;
    char buf[4];
    for (size_t i = 0; i < n; ++i) {
        std::snprintf(buf, sizeof buf, "%02x", static_cast<const uint8_t*>(p)[i]);
        s += buf;
    }
    return s;
}

// The bytes the destination pixel must hold, by the conversion table; empty for qx8p and qx1g,
// which are checked by colour and by bit.
std::string Expected(TQXPixelFormat from, TQXPixelFormat to, const Pixel& p)
{
    const TQXRGB c = p.rgb;
    switch (to) {
    // Grey from the read colour, whatever the source format.
    case qx8g: {
        const uint8_t g = Gray8(c);
        return Hex(&g, 1);
    }
    case qx16g: {
        // A float source keeps its truncated word and RGB48 weighs its own words. Every other
        // source scales its 8-bit colour by 257, so 255 becomes 65535.
        uint16_t w = from == qx32f ? p.fWord
                     : from == qxRGB48 ? Gray16(p.w.r, p.w.g, p.w.b)
                                       : Gray16(c.r * 257, c.g * 257, c.b * 257);
        return Hex(&w, 2);
    }
    case qx24RGB: return Hex(&c, 3);
    case qx32RGB: {
        // The fourth byte is always 255, whatever the source held there.
        const uint8_t b[4] = {c.b, c.g, c.r, 255};
        return Hex(b, 4);
    }
    case qx32f: {
        float v;
        // Grey sources scale their level directly and 1 bit maps to 0 or 1. RGB48 takes its words
        // divided by 256, and every other source weighs the 8-bit colour, so white gives 1.0.
        if (from == qx16g)
            v = float(p.raw / 65535.0);
        else if (from == qx8g)
            v = float(p.raw / 255.0);
        else if (from == qx1g)
            v = p.raw ? 1.0f : 0.0f;
        else if (from == qxRGB48)
            v = float((p.w.r / 256.0 * 0.2126 + p.w.g / 256.0 * 0.7152 + p.w.b / 256.0 * 0.0722) / 255);
        else
            v = float((c.r * 0.2126 + c.g * 0.7152 + c.b * 0.0722) / 255);
        return Hex(&v, 4);
    }
    case qxRGB48: {
        // Colours scale by 257 into each word; a 16-bit grey or a float source repeats its own
        // word in all three channels.
        TQXRGB48 w{uint16_t(c.r * 257), uint16_t(c.g * 257), uint16_t(c.b * 257)};
        if (from == qx16g) w = TQXRGB48{uint16_t(p.raw), uint16_t(p.raw), uint16_t(p.raw)};
        if (from == qx32f) w = TQXRGB48{p.fWord, p.fWord, p.fWord};
        return Hex(&w, 6);
    }
    case qxCMYK: {
        const uint32_t k = RGBToCMYK(uint32_t(c.b) | uint32_t(c.g) << 8 | uint32_t(c.r) << 16);
        return Hex(&k, 4);
    }
    case qxCIELab: {
        TQXCIELab lab;
        RGBToCIELab(c, lab);
        return Hex(&lab, 3);
    }
    default: return "";
    }
}

enum class Where { Memory, File, Platform };

bool Place(TQXBitmap& b, Where where, TQXPixelFormat f)
{
    // A threshold of 0 sends the pixels to a file, and the largest value keeps them in memory.
    b.SetMemoryThreshold(where == Where::File ? 0 : INT64_MAX);
    if (where == Where::Platform) b.SetLocation(qxTBitmap);
    // Returns whether the allocation succeeded, so callers can stop early with ASSERT_TRUE.
    return b.Allocate(kW, kH, f);
}

// Every pair of formats, with sources in memory, in a file and (where it can hold them) in a
// platform bitmap, and destinations in memory and in a file.
TEST_F(Convert, EveryPairFollowsTheConversionTable)
{
    for (Where where : {Where::Memory, Where::File, Where::Platform}) {
        for (TQXPixelFormat from : kFormats) {
            // Only these formats are tried in a platform bitmap. Every other source is skipped for
            // that store.
            const bool platformHolds = from == qx1g || from == qx8p || from == qx8g || from == qx24RGB || from == qx32RGB;
            if (where == Where::Platform && !platformHolds) continue;
            const std::vector<Pixel> px = FixturePixels(from);
            for (TQXPixelFormat to : kFormats) {
                if (to == from) continue;
                // Mode 0 is the ordered dither and mode 1 the mean threshold. The mode only
                // changes the result for a 1-bit destination, so other destinations run once.
                for (uint8_t mode : {uint8_t(0), uint8_t(1)}) {
                    if (mode == 1 && to != qx1g) continue;
                    SCOPED_TRACE("store " + std::to_string(int(where)) + " from " + std::to_string(from) + " to " +
                                 std::to_string(to) + " mode " + std::to_string(mode));
                    TQXBitmap source, dest;
                    ASSERT_TRUE(Place(source, where, from));
                    WriteFixture(source, from, px);
                    // The destination always lives in the other kind of storage than a file
                    // source, and never in a platform bitmap, so each pair crosses from one store
                    // to another.
                    ASSERT_TRUE(Place(dest, where == Where::File ? Where::Memory : Where::File, to));
                    dest.SetBWConversion(mode);
                    dest.CopyAndConvertFormat(source);

                    const char via = kVia[Index(from)][Index(to)];
                    // 't' appears only for qxRGB48 to qx1g, which is turned only when
                    // thresholding.
                    const bool turned = via == 'v' || (via == 't' && mode == 1);
                    // A 1-bit platform source still gets here because it can be expanded to 24
                    // bits in place. Its checks then run like those of a memory source.
                    if (turned && where == Where::Platform && from != qx1g) {
                        // In place the platform bitmap only expands 1 bit to 24: the others
                        // stay, and give nothing (see the test of that below).
                        EXPECT_EQ(source.GetPixelFormat(), from);
                        continue;
                    }
                    // The via step changes the source itself, so its format afterwards shows
                    // whether the conversion went through 24 bits.
                    EXPECT_EQ(source.GetPixelFormat(), turned ? qx24RGB : from);
                    ASSERT_EQ(dest.GetPixelFormat(), to);

                    // The threshold is the grey level of the mean colour.
                    int32_t meanR = 0, meanG = 0, meanB = 0;
                    // The mean is taken after the conversion, from the source as it now stands,
                    // matching the threshold the conversion used.
                    MeanColor(source, meanR, meanG, meanB);
                    const int32_t threshold = (meanR * 21 + meanG * 71 + meanB * 8) / 100;
                    for (int32_t y = 0; y < kH; ++y) {
                        for (int32_t x = 0; x < kW; ++x) {
                            const Pixel& p = At(px, x, y);
                            const uint8_t* row = dest.GetScanline(y);
                            // PixelFormatBitCount is indexed by the format value; whole bytes per
                            // pixel are enough here because 1-bit destinations are checked by bit.
                            const size_t bytes = size_t(PixelFormatBitCount[to] / 8);
                            if (to == qx1g) {
                                const uint8_t g = Gray8(p.rgb);
                                // In mode 0 a grey of 128 gives 32, which is clear against the
                                // entry 32 at (0, 1) and set against 8 at (2, 0).
                                const bool want = mode == 0 ? (g >> 2) > kDither[x & 7][y & 7]
                                                            : g >= threshold;
                                EXPECT_EQ(GetPackedBit(row, x), want) << x << "," << y;
                            } else if (to == qx8p) {
                                const TQXRGB got = dest.GetPixelRGB(x, y);
                                EXPECT_EQ(Hex(&got, 3), Hex(&p.rgb, 3)) << x << "," << y;
                            } else {
                                EXPECT_EQ(Hex(row + bytes * size_t(x), bytes), Expected(from, to, p)) << x << "," << y;
                            }
                        }
                    }
                    // Grey sources get a palette that is a grey ramp, so entry 200 is 200 in each
                    // channel.
                    if (to == qx8p && (from == qx8g || from == qx16g || from == qx32f)) {
                        TQXRGB e{};
                        dest.GetPaletteColor(200, e);
                        EXPECT_EQ(Hex(&e, 3), "c8c8c8");  // the grey ramp
                    }
                    // Padding bits of a 1-bit row stay clear.
                    if (to == qx1g) {
                        // Pixels 13 to 15 are the three low bits of the second byte.
                        EXPECT_EQ(dest.GetScanline(0)[1] & 0x07, 0);
                    }
                }
            }
        }
    }
}

TEST_F(Convert, GetPixelRGBReadsEveryFormatAsItsColour)
{
    // Every format is read from file-backed storage, pixel by pixel, against the colour the
    // fixture pairs with it.
    for (TQXPixelFormat f : kFormats) {
        SCOPED_TRACE(f);
        const std::vector<Pixel> px = FixturePixels(f);
        TQXBitmap b;
        ASSERT_TRUE(Place(b, Where::File, f));
        WriteFixture(b, f, px);
        for (int32_t y = 0; y < kH; ++y)
            for (int32_t x = 0; x < kW; ++x) {
                const TQXRGB got = b.GetPixelRGB(x, y);
                EXPECT_EQ(Hex(&got, 3), Hex(&At(px, x, y).rgb, 3)) << x << "," << y;
            }
    }
    TQXBitmap none;
    // A bitmap that was never allocated reads black instead of failing.
    const TQXRGB black = none.GetPixelRGB(0, 0);
    EXPECT_EQ(Hex(&black, 3), "000000");
}

TEST_F(Convert, WorkedValues)
{
    // A float of 1.5 is 382, stored as the byte 126.
    TQXBitmap f(1, 1, qx32f);
    f.SetPixelFloat(0, 0, 1.5f);
    // 1.5 times 255 is 382.5, truncated to 382, whose low byte is 126. The in-place switch to qx8g
    // keeps the same byte.
    EXPECT_EQ(f.GetPixelRGB(0, 0).g, 126);
    f.SetPixelFormat(qx8g);
    EXPECT_EQ(f.GetPixel8(0, 0), 126);

    // RGB48 to grey: 8-bit from the high bytes with the engine weights, 16-bit from the words.
    TQXBitmap w(1, 1, qxRGB48);
    w.SetPixel48(0, 0, TQXRGB48{0x12FF, 0x3400, 0x56AA});
    TQXBitmap g8(1, 1, qx8g), g16(1, 1, qx16g);
    g8.CopyAndConvertFormat(w);
    g16.CopyAndConvertFormat(w);
    // Here that is (18 * 21 + 52 * 71 + 86 * 8) / 100 = 4758 / 100 = 47; the low byte 0xFF of the
    // first word plays no part.
    EXPECT_EQ(g8.GetPixel8(0, 0), (0x12 * 21 + 0x34 * 71 + 0x56 * 8) / 100);
    // (4863 * 212 + 13312 * 713 + 22186 * 75) / 1000 = 12186362 / 1000 = 12186.
    EXPECT_EQ(g16.GetPixel16(0, 0), (0x12FF * 212 + 0x3400 * 713 + 0x56AA * 75) / 1000);

    // 16-bit grey to 24 bits through the display range, which maps 1000..2000 onto 0..255.
    TQXBitmap r(3, 1, qx16g);
    r.SetPixel16(0, 0, 500);
    r.SetPixel16(1, 0, 1500);
    r.SetPixel16(2, 0, 2500);
    // The display range, not the raw word, decides the 8-bit level. A value below the range gives
    // 0 and one above gives 255.
    r.SetRange(1000.7, 2000.7);
    r.SetPixelFormat(qx24RGB);
    EXPECT_EQ(r.GetPixel24(0, 0).g, 0);
    EXPECT_EQ(r.GetPixel24(1, 0).g, 127);
    EXPECT_EQ(r.GetPixel24(2, 0).r, 255);
}

TEST_F(Convert, OrderedDitherIndexesTheMatrixByColumnThenRow)
{
    // Uniform grey 128: level 32 sets exactly the 32 pixels of 64 whose matrix value is below 32.
    TQXBitmap grey(8, 8, qx24RGB);
    // Grey 128 shifts to level 32, and since the matrix holds 0..63 once each, exactly the 32
    // entries 0..31 lie below it.
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) grey.SetPixel24(x, y, TQXRGB{128, 128, 128});
    TQXBitmap bw(8, 8, qx1g);
    bw.SetBWConversion(0);
    bw.CopyAndConvertFormat(grey);
    int set = 0;
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) set += GetPackedBit(bw.GetScanline(y), x);
    EXPECT_EQ(set, 32);

    // Level 160 (40): (1, 0) meets matrix value 48 and stays clear, (0, 1) meets 32 and is set.
    TQXBitmap g(2, 2, qx8g);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x) g.SetPixel8(x, y, 160);
    g.SetBWConversion(0);
    // The in-place switch must dither the same way as a copy into a separate 1-bit bitmap.
    g.SetPixelFormat(qx1g);
    EXPECT_FALSE(GetPackedBit(g.GetScanline(0), 1));
    EXPECT_TRUE(GetPackedBit(g.GetScanline(1), 0));

    // Floats: 1.0 is set wherever the matrix is below 63, 0.0 nowhere.
    TQXBitmap f(8, 8, qx32f);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) f.SetPixelFloat(x, y, 1.0f);
    f.SetBWConversion(0);
    f.SetPixelFormat(qx1g);
    EXPECT_FALSE(GetPackedBit(f.GetScanline(0), 7));  // kDither[7][0] == 63
    EXPECT_TRUE(GetPackedBit(f.GetScanline(1), 7));
}

TEST_F(Convert, RoundTripsThrough24BitsAreExact)
{
    // Every grey level from 0 to 255 in one row. Equal channels come back as the same level
    // because the grey weights sum to 100.
    TQXBitmap grey(256, 1, qx8g);
    for (int x = 0; x < 256; ++x) grey.SetPixel8(x, 0, uint8_t(x));
    TQXBitmap words(256, 1, qxRGB48);
    // Words that are exact multiples of 257 survive the trip through 8 bits.
    for (int x = 0; x < 256; ++x) words.SetPixel48(x, 0, TQXRGB48{uint16_t(x * 257), uint16_t((255 - x) * 257), 0});
    TQXBitmap quad(256, 1, qx32RGB);
    // Alpha bytes of 0xFF are kept, because a conversion into qx32RGB writes 255 as the fourth
    // byte.
    for (int x = 0; x < 256; ++x) quad.SetPixel32(x, 0, 0xFF000000u | uint32_t(x) << 16 | uint32_t(x ^ 0x5A));
    for (TQXBitmap* b : {&grey, &words, &quad}) {
        const TQXPixelFormat f = b->GetPixelFormat();
        std::vector<uint8_t> before(b->GetScanline(0), b->GetScanline(0) + b->GetRowLen());
        b->SetPixelFormat(qx24RGB);
        EXPECT_EQ(b->GetPixelFormat(), qx24RGB);
        b->SetPixelFormat(f);
        EXPECT_EQ(std::vector<uint8_t>(b->GetScanline(0), b->GetScanline(0) + b->GetRowLen()), before) << int(f);
    }
}

TEST_F(Convert, CIELabMatchesPublishedSRGBValues)
{
    struct Case {
        TQXRGB rgb;
        double l, a, b;
    } cases[] = {
        {{0, 0, 255}, 53.24, 80.09, 67.20},     // red
        {{0, 255, 0}, 87.73, -86.18, 83.18},    // green
        {{255, 0, 0}, 32.30, 79.19, -107.86},   // blue
        {{255, 255, 255}, 100, 0, 0},
        {{0, 0, 0}, 0, 0, 0},
    };
    for (const Case& c : cases) {
        TQXCIELab lab;
        RGBToCIELab(c.rgb, lab);
        // L is stored as a byte scaled from 0..100 to 0..255 and truncated. The 1e-9 keeps 100 *
        // 255 / 100 from truncating to 254. The first case, 53.24, gives 135, the L in the Lab
        // fixture.
        EXPECT_EQ(lab.l, uint8_t(std::trunc(c.l * 255 / 100 + 1e-9)));
        // a and b are stored as signed bytes truncated toward zero, so -86.18 is stored as -86,
        // the byte 170.
        EXPECT_EQ(int8_t(lab.a), int(std::trunc(c.a)));
        EXPECT_EQ(int8_t(lab.b), int(std::trunc(c.b)));
        // Back to RGB: within the loss of the truncated bytes (saturated blue comes back with
        // 14 of red).
        TQXRGB back;
        CIELabToRGB(lab, back);
        EXPECT_NEAR(back.r, c.rgb.r, 16);
        EXPECT_NEAR(back.g, c.rgb.g, 16);
        EXPECT_NEAR(back.b, c.rgb.b, 16);
    }
    TQXRGB white, black;
    CIELabToRGB(TQXCIELab{255, 0, 0}, white);
    CIELabToRGB(TQXCIELab{0, 0, 0}, black);
    EXPECT_EQ(Hex(&white, 3), "ffffff");
    EXPECT_EQ(Hex(&black, 3), "000000");
}

TEST_F(Convert, PaletteIndexPastThePaletteReadsBlack)
{
    TQXBitmap p(2, 1, qx8p);
    // Index 7 is valid while the palette has entries, and both pixels point at it.
    p.SetPaletteColor(7, 0xFFFFFF);
    p.SetPixel8(0, 0, 7);
    p.SetPixel8(1, 0, 7);
    TQXBitmap none;
    none.CopyPaletteTo(&p);  // leaves p without palette entries
    ASSERT_EQ(p.GetPaletteLen(), 0);
    const TQXRGB read = p.GetPixelRGB(0, 0);
    EXPECT_EQ(Hex(&read, 3), "000000");
    // Converting to 24 bits gives black for the unknown index as well, so both pixels become six
    // zero bytes.
    p.SetPixelFormat(qx24RGB);
    EXPECT_EQ(Hex(p.GetScanline(0), 6), "000000000000");
}

TEST_F(Convert, IsGrayScaleLooksOnlyWhereColourCanBe)
{
    struct Case {
        TQXPixelFormat f;
        bool coloured;  // write one coloured pixel
        bool grey;
    } cases[] = {
        {qx24RGB, false, true}, {qx24RGB, true, false}, {qx32RGB, true, false}, {qxRGB48, false, true},
        {qxRGB48, true, false}, {qx8p, true, false},     {qxCMYK, true, true},   {qxCIELab, true, true},
    };
    for (const Case& c : cases) {
        TQXBitmap b;
        ASSERT_TRUE(Place(b, Where::File, c.f));
        // The coloured pixel gets the byte 9 in the first byte of pixel 4 of row 2, or a non-grey
        // palette entry for qx8p. CMYK and Lab still count as grey with it.
        if (c.coloured) {
            if (c.f == qx8p)
                b.SetPaletteColor(3, 0x010203);
            else
                b.GetScanline(2)[PixelFormatBitCount[c.f] / 8 * 4] = 9;
        }
        EXPECT_EQ(b.IsGrayScale(), c.grey) << int(c.f) << " " << c.coloured;
    }
}

TEST_F(Convert, NothingChangesForTheSameFormatAWrongSizeOrAPlatformDestination)
{
    TQXBitmap src(4, 2, qx8g);
    src.SetPixel8(1, 1, 77);
    // Switching to the format the bitmap already has leaves the pixels as they are.
    src.SetPixelFormat(qx8g);
    EXPECT_EQ(src.GetPixel8(1, 1), 77);

    TQXBitmap wide(5, 2, qx24RGB);
    wide.SetPixel24(1, 1, TQXRGB{1, 2, 3});
    // Width 5 against 4 makes the copy do nothing, so the value 3 stays in the r field.
    wide.CopyAndConvertFormat(src);
    EXPECT_EQ(wide.GetPixel24(1, 1).r, 3);

    TQXBitmap platform;
    platform.SetLocation(qxTBitmap);
    ASSERT_TRUE(platform.Allocate(4, 2, qx24RGB));
    // A platform bitmap as destination takes nothing, so its fresh pixel reads 0.
    platform.CopyAndConvertFormat(src);
    EXPECT_EQ(platform.GetPixel24(1, 1).r, 0);
}

TEST_F(Convert, PlatformBitmapsConvertWhereThePlatformCan)
{
    // 24 bits to 1 bit: the platform bitmap itself becomes 1-bit.
    TQXBitmap b;
    b.SetLocation(qxTBitmap);
    ASSERT_TRUE(b.Allocate(9, 2, qx24RGB));
    b.SetPixel24(0, 0, TQXRGB{255, 255, 255});
    // Thresholding at the mean: only pixel 0 is white, so the mean is low and pixel 0 alone is
    // set.
    b.SetBWConversion(1);
    b.SetPixelFormat(qx1g);
    EXPECT_EQ(b.GetPixelFormat(), qx1g);
    EXPECT_EQ(b.GetTBitmap()->PixelFormat(), plat::pf1bit);
    EXPECT_TRUE(GetPackedBit(b.GetScanline(0), 0));
    EXPECT_FALSE(GetPackedBit(b.GetScanline(0), 1));

    // And back: expanded to 24 bits, set bits white.
    b.SetPixelFormat(qx24RGB);
    EXPECT_EQ(b.GetPixelFormat(), qx24RGB);
    EXPECT_EQ(b.GetPixel24(0, 0).g, 255);
    EXPECT_EQ(b.GetPixel24(1, 0).g, 0);

    // 24 bits to 8-bit grey through a memory copy.
    b.SetPixel24(2, 1, TQXRGB{0, 0, 200});
    // The 200 sits in the r field, so the grey is 200 * 21 / 100 = 42, and the bitmap stays a
    // platform bitmap.
    b.SetPixelFormat(qx8g);
    EXPECT_EQ(b.GetPixelFormat(), qx8g);
    EXPECT_EQ(b.Location(), qxTBitmap);
    EXPECT_EQ(b.GetPixel8(2, 1), 200 * 21 / 100);

    // Ordered dithering of a platform bitmap: grey 160 at (1, 0) and (0, 1) as in memory.
    TQXBitmap d;
    d.SetLocation(qxTBitmap);
    ASSERT_TRUE(d.Allocate(2, 2, qx24RGB));
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x) d.SetPixel24(x, y, TQXRGB{160, 160, 160});
    d.SetBWConversion(0);
    d.SetPixelFormat(qx1g);
    ASSERT_EQ(d.GetPixelFormat(), qx1g);
    EXPECT_FALSE(GetPackedBit(d.GetScanline(0), 1));
    EXPECT_TRUE(GetPackedBit(d.GetScanline(1), 0));

    // A format the platform bitmap cannot hold converts nothing: it stays 8-bit grey.
    b.SetPixelFormat(qx32f);
    EXPECT_EQ(b.GetPixelFormat(), qx8g);
    EXPECT_EQ(b.GetPixel8(2, 1), 200 * 21 / 100);
}

TEST_F(Convert, AViaConversionFromAPlatformBitmapThatCannotChangeWritesNothing)
{
    // A 32-bit platform bitmap cannot become 24-bit in place; converting from it must end.
    TQXBitmap src;
    src.SetLocation(qxTBitmap);
    ASSERT_TRUE(src.Allocate(3, 2, qx32RGB));
    TQXBitmap dest(3, 2, qx8g);
    dest.SetPixel8(0, 0, 42);
    // qx32RGB to qx8g is a via pair, and the 32-bit platform bitmap cannot become 24-bit in place.
    // The destination keeps 42 and the source keeps its format.
    dest.CopyAndConvertFormat(src);
    EXPECT_EQ(dest.GetPixel8(0, 0), 42);
    EXPECT_EQ(src.GetPixelFormat(), qx32RGB);
}

TEST_F(Convert, ANewFormatWithoutStorageKeepsTheImage)
{
    TQXBitmap b;
    b.SetMemoryThreshold(INT64_MAX);
    ASSERT_TRUE(b.Allocate(64, 64, qx8g));
    b.SetPixel8(3, 3, 99);
    // With the file fallback off and every block and segment request refused, the new storage for
    // qxRGB48 cannot be had. The fault hooks are reset right after so later tests allocate
    // normally.
    BitmapFileFallback = false;
    AllocationFaults().Block = [](uint64_t) { return true; };
    AllocationFaults().Segment = [](uint64_t) { return true; };
    b.SetPixelFormat(qxRGB48);
    AllocationFaults() = {};
    EXPECT_EQ(b.GetPixelFormat(), qx8g);
    EXPECT_EQ(b.GetWidth(), 64);
    EXPECT_EQ(b.GetPixel8(3, 3), 99);

    // An empty bitmap just takes the format.
    TQXBitmap empty;
    // No pixels to convert, so the format is simply recorded.
    empty.SetPixelFormat(qx24RGB);
    EXPECT_EQ(empty.GetPixelFormat(), qx24RGB);
    EXPECT_TRUE(empty.IsEmpty());
}

// ---- The helpers conversion relies on ----

TEST_F(Convert, CMYKFormulas)
{
    // Colour management is turned off so the plain formulas are used, and turned back on at the
    // end because EXPECT failures do not leave the test.
    ColorManagementEnabled = false;
    TQXRGB rgb;
    CMYKToRGB(MakeCMYK(255, 128, 0, 255), rgb);
    EXPECT_EQ(Hex(&rgb, 3), "0080ff");
    CMYKToRGB(MakeCMYK(255, 255, 255, 128), rgb);
    EXPECT_EQ(Hex(&rgb, 3), "808080");
    EXPECT_EQ(RGBToCMYK(0xFF0000), MakeCMYK(255, 0, 0, 255));  // red: magenta and yellow ink
    EXPECT_EQ(RGBToCMYK(0x404040), MakeCMYK(255, 255, 255, 64));
    EXPECT_EQ(RGBToCMYK(0), MakeCMYK(0, 0, 0, 1));  // black: no division by zero
    ColorManagementEnabled = true;
}

TEST_F(Convert, ThresholdAtTheMeanGreyAndCopiesOfOneBit)
{
    TQXBitmap g(4, 1, qx8g);
    // Only 30 and 41 lie at or above the mean; with the first pixel in the top bit they give 0x30.
    const uint8_t levels[] = {10, 20, 30, 41};  // mean 25.25
    for (int x = 0; x < 4; ++x) g.SetPixel8(x, 0, levels[x]);
    TQXBitmap bw(4, 1, qx1g);
    ThresholdToBW(g, bw, qxThresholdMean);
    EXPECT_EQ(bw.GetScanline(0)[0], 0x30);
    // A fixed level of 20 also sets the pixel equal to it, giving 0x70.
    ThresholdToBW(g, bw, 20);
    EXPECT_EQ(bw.GetScanline(0)[0], 0x70);

    TQXBitmap copy(4, 1, qx1g);
    // A 1-bit source is copied bit for bit; the level 200 plays no part.
    ThresholdToBW(bw, copy, 200);
    EXPECT_EQ(copy.GetScanline(0)[0], 0x70);
}

TEST_F(Convert, ExpandBWTBitmapWhitensSetBits)
{
    plat::TBitmap b;
    b.SetPixelFormat(plat::pf1bit);
    b.SetSize(10, 2);
    // 0x40 in byte 1 is the second bit from the top, which is pixel 9.
    static_cast<uint8_t*>(b.ScanLine(1))[1] = 0x40;  // pixel 9 of row 1
    static_cast<uint8_t*>(b.ScanLine(0))[0] = 0x00;
    ExpandBWTBitmap(b, b);
    ASSERT_EQ(b.PixelFormat(), plat::pf24bit);
    // Pixel 9 of a 24-bit row starts at byte 27 and pixel 8 at 24, so only the set bit turns
    // white.
    EXPECT_EQ(static_cast<uint8_t*>(b.ScanLine(1))[27], 255);
    EXPECT_EQ(static_cast<uint8_t*>(b.ScanLine(1))[24], 0);
    EXPECT_EQ(static_cast<uint8_t*>(b.ScanLine(0))[0], 0);
}

}  // namespace

namespace {

using namespace imaging;

TEST_F(Convert, TheAlphaChannelComesAlong)
{
    // In place (memory and file) the channel is kept; into another bitmap it is copied.
    for (int64_t threshold : {INT64_MAX, int64_t(0)}) {
        TQXBitmap b;
        b.SetMemoryThreshold(threshold);
        ASSERT_TRUE(b.Allocate(5, 4, qx24RGB));
        b.SetAlpha(2, 3, 17);
        b.SetPixelFormat(qx8g);
        ASSERT_TRUE(b.HasAlphaChannel());
        EXPECT_EQ(b.GetAlpha(2, 3), 17);
        // Pixels whose alpha was never set read 255.
        EXPECT_EQ(b.GetAlpha(1, 3), 255);

        TQXBitmap copy(5, 4, qxRGB48);
        copy.CopyAndConvertFormat(b);
        ASSERT_TRUE(copy.HasAlphaChannel());
        // The copy owns its own channel rather than sharing the source's.
        EXPECT_NE(copy.AlphaChannel(), b.AlphaChannel());
        EXPECT_EQ(copy.GetAlpha(2, 3), 17);
    }
}

}  // namespace

namespace {

using namespace imaging;

// Rows long enough for the vector paths (16 pixels at a time) and a scalar tail.
TEST_F(Convert, LongRowsTo8BitGreyAndRGB48MatchThePixelRules)
{
    // 53 pixels are three blocks of 16 and a tail of five.
    constexpr int32_t w = 53, h = 3;
    TQXBitmap rgb(w, h, qx24RGB);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
            rgb.SetPixel24(x, y, TQXRGB{uint8_t(x * 37 + y), uint8_t(255 - x * 11), uint8_t(x * x + 5 * y)});
    TQXBitmap grey(w, h, qx8g), words(w, h, qxRGB48);
    grey.CopyAndConvertFormat(rgb);
    words.CopyAndConvertFormat(rgb);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            const TQXRGB c = rgb.GetPixel24(x, y);
            ASSERT_EQ(grey.GetPixel8(x, y), (c.r * 21 + c.g * 71 + c.b * 8) / 100) << x << "," << y;
            const TQXRGB48 v = words.GetPixel48(x, y);
            ASSERT_EQ(v.r, c.r * 257);
            ASSERT_EQ(v.g, c.g * 257);
            ASSERT_EQ(v.b, c.b * 257);
        }
    // Weights beyond what the vector sum holds exactly take the plain division.
    const int32_t saved[3] = {RedWeight, GreenWeight, BlueWeight};
    // The grey weights are globals shared by every conversion, so they are restored at the end.
    // The expected value still divides by 100, as the shown formula does.
    RedWeight = 90, GreenWeight = 90, BlueWeight = 20;
    grey.CopyAndConvertFormat(rgb);
    const TQXRGB c = rgb.GetPixel24(20, 1);
    EXPECT_EQ(grey.GetPixel8(20, 1), uint8_t((c.r * 90 + c.g * 90 + c.b * 20) / 100));
    RedWeight = saved[0], GreenWeight = saved[1], BlueWeight = saved[2];
}

// A converted image may take the block a freed image of its size left behind, with that image's
// bytes still in it: every byte the new image holds, row padding included, is its own.
TEST_F(Convert, ConversionIntoAReusedBlockLeavesNothingOfTheOldImage)
{
    // Rows of 1001 grey bytes are padded to 1004, 16-bit rows of 2002 to 2004 and 48-bit rows of
    // 6006 to 6008. CMYK rows of 4004 need none.
    constexpr int32_t w = 1001, h = 1100;  // over a megabyte, grey rows padded to 1004 bytes
    for (const TQXPixelFormat to : {qx8g, qx16g, qxRGB48, qxCMYK}) {
        SCOPED_TRACE(int(to));
        {
            TQXBitmap old(w, h, qx24RGB);
            old.SetPixelFormat(to);
            ASSERT_EQ(old.GetPixelFormat(), to);
            // The old image is filled with 0xAB, padding included, and freed at the end of this
            // block. Its storage can then be taken by the next image of the same size.
            for (int32_t y = 0; y < h; ++y) std::memset(old.GetScanline(y), 0xAB, size_t(old.GetRowLen()));
        }
        TQXBitmap image(w, h, qx24RGB);
        for (int32_t y = 0; y < h; ++y) std::memset(image.GetScanline(y), 0xFF, size_t(image.GetRowLen()));
        image.SetPixelFormat(to);
        ASSERT_EQ(image.GetPixelFormat(), to);
        const size_t used = size_t(w) * size_t(image.GetBitCount() / 8);
        for (int32_t y = 0; y < h; ++y) {
            const uint8_t* row = image.GetScanline(y);
            // Padding must be zero, not 0xAB left over from the freed image or 0xFF from the
            // source.
            for (size_t i = used; i < size_t(image.GetRowLen()); ++i) ASSERT_EQ(row[i], 0) << "padding of row " << y;
            ASSERT_EQ(image.GetPixelRGB(w - 1, y).r, 255) << y;
            ASSERT_EQ(image.GetPixelRGB(0, y).g, 255) << y;
        }
    }
}

}  // namespace

// Development of camera raw sensor data: black level and white balance, bilinear interpolation of
// the colours a filter site did not record, conversion to RGB with a brightness per pixel, and
// output through a gamma curve into a 24- or 48-bit bitmap. Files of the 45-degree Fuji sensors
// are turned upright afterwards.
#include "imaging/codecs/camera_raw.h"

#include "imaging/codecs/codec_limits.h"
#include "imaging/core/qxbitmap.h"
#include "imaging/core/qxkutils.h"
#include "platform/exceptions.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace imaging {

namespace {

// Float to integer without undefined behaviour: clamped to lo..hi first, NaN as 0.
inline int32_t ClampTrunc(double v, int32_t lo, int32_t hi)
{
    // NaN is the only value that compares unequal to itself, so NaN leaves here as 0 before any
    // comparison with the bounds.
    if (!(v == v))
        return 0;
    if (v <= double(lo))
        return lo;
    if (v >= double(hi))
        return hi;
    // Only values strictly between lo and hi reach the cast, which truncates toward zero: 3.9
    // gives 3. With lo = 0, -0.5 has already returned 0 above.
    return int32_t(v);
}

[[noreturn]] void OutOfMemory(const char* routine)
{
    // The message text matches what the header gives for raw_out_of_memory, for example ": Out of
    // memory in write_ppm()".
    throw plat::Exception(plat::ByteString(": Out of memory in ") + routine);
}

// Negative dimensions count as zero. The product is taken in 64 bits, so 65535 x 65535 cannot
// overflow.
inline int64_t CellCount(const TCameraRawContext& ctx)
{
    return int64_t(std::max(ctx.Height, 0)) * std::max(ctx.Width, 0);
}

}  // namespace

// Sets the per-colour multipliers, then rewrites every sample in the pixel array as (sample -
// black) x multiplier, clipped to the white range. Multipliers come from image averages (auto),
// from WhiteTable or CameraRed/CameraBlue (camera), and then from the user's red and blue scales.
void apply_white_balance(TCameraRawContext& ctx)
{
    // A black level at or above the white level would leave no range at all.
    if (ctx.BlackLevel >= ctx.WhiteLevel || ctx.BlackLevel < 0)
        ctx.BlackLevel = 0;
    // WhiteLevel is changed in place to the range above black: black 128 and white 4095 leave
    // 3967. A second call would subtract the black level again.
    ctx.WhiteLevel -= ctx.BlackLevel;
    const int32_t black = ctx.BlackLevel;
    // Clamped so that every loop below stays inside a cell's four channels.
    const int32_t colors = std::clamp(ctx.ColorCount, 1, 4);
    const int64_t cells = CellCount(ctx);
    uint16_t(*pix)[4] = ctx.Pixels.get();
    // Without a pixel array the levels are already adjusted, but no multiplier or sample changes.
    if (pix == nullptr)
        return;

    // Image averages are used when auto balance is asked, and also when camera balance is asked
    // but CameraRed is -1.
    if (ctx.AutoWhiteBalance || (ctx.CameraWhiteBalance && ctx.CameraRed == -1)) {
        double sum[4] = {};
        int64_t count[4] = {};
        // Samples within 100 of the white range are left out, so clipped highlights do not pull
        // the averages. With a range of 3967, anything above 3867 after black is skipped.
        const int32_t ceiling = ctx.WhiteLevel - 100;
        for (int64_t i = 0; i < cells; ++i) {
            for (int c = 0; c < colors; ++c) {
                int32_t v = pix[i][c];
                // A channel holding 0 is a colour the site did not record: each site writes only
                // its own filter channel.
                if (v == 0)
                    continue;
                v -= black;
                if (v > ceiling)
                    continue;
                // Samples below black still count, but as zero.
                sum[c] += std::max(v, 0);
                ++count[c];
            }
        }
        // A colour never seen (or seen only black) has no average: keep the table's multipliers.
        bool usable = true;
        double average[4] = {};
        double largest = 0;
        for (int c = 0; c < colors; ++c) {
            // One colour without data cancels the whole auto result rather than giving a division
            // by zero.
            if (count[c] == 0 || sum[c] <= 0) {
                usable = false;
                break;
            }
            average[c] = sum[c] / double(count[c]);
            largest = std::max(largest, average[c]);
        }
        // The brightest colour gets 1 and the others are raised to meet it. Averages of 400, 800
        // and 500 give 2.0, 1.0 and 1.6.
        if (usable)
            for (int c = 0; c < colors; ++c)
                ctx.Multipliers[c] = float(largest / average[c]);
    }

    // The 8 x 8 WhiteTable is averaged per filter colour, using the same site-to-colour mapping as
    // the sensor. Entries at or below black add nothing but still count.
    if (ctx.CameraWhiteBalance && ctx.CameraRed != -1) {
        double sum[4] = {};
        int32_t count[4] = {};
        for (int row = 0; row < 8; ++row)
            for (int col = 0; col < 8; ++col) {
                const int c = color_at_site(ctx, row, col);
                const int32_t d = int32_t(ctx.WhiteTable[row][col]) - black;
                if (d > 0)
                    sum[c] += d;
                ++count[c];
            }
        double smallest = 1.7e308;
        double largest = 0;
        double average[4] = {};
        for (int c = 0; c < colors; ++c) {
            average[c] = count[c] > 0 ? sum[c] / count[c] : 0;
            smallest = std::min(smallest, average[c]);
            largest = std::max(largest, average[c]);
        }
        // If any colour's average is zero, the ratio cannot be used, and CameraRed/CameraBlue
        // apply directly with green at 1, when both are nonzero.
        if (smallest > 0) {
            for (int c = 0; c < colors; ++c)
                ctx.Multipliers[c] = float(largest / average[c]);
        } else if (ctx.CameraRed != 0 && ctx.CameraBlue != 0) {
            ctx.Multipliers[0] = ctx.CameraRed;
            ctx.Multipliers[1] = 1;
            ctx.Multipliers[2] = ctx.CameraBlue;
            ctx.Multipliers[3] = 1;
        }
    }

    // The user's red and blue scales apply only when no colour matrix follows.
    if (!ctx.UseMatrix) {
        ctx.Multipliers[0] *= ctx.RedScale;
        ctx.Multipliers[2] *= ctx.BlueScale;
    }

    // One table per colour maps every 16-bit sample: cheaper than a multiply, clamp and
    // conversion per sample on a 12-megapixel image.
    const int32_t white = std::max(ctx.WhiteLevel, 0);
    // One 65536-entry table per colour, indexed directly by the raw sample.
    std::vector<uint16_t> table(size_t(colors) << 16);
    for (int c = 0; c < colors; ++c) {
        uint16_t* t = table.data() + (size_t(c) << 16);
        const double m = ctx.Multipliers[c];
        t[0] = 0;  // unwritten sites stay black
        // Example: with black 128 and multiplier 2.0, sample 1000 maps to 1744; sample 100 goes
        // negative and maps to 0.
        for (int32_t v = 1; v < 65536; ++v)
            t[v] = uint16_t(ClampTrunc(double(v - black) * m, 0, std::min(white, 65535)));
    }
    const uint16_t* t0 = table.data();
    // With fewer colours the unused pointers alias table 0. They are read only when colors exceeds
    // their index.
    const uint16_t* t1 = table.data() + (colors > 1 ? size_t(1) << 16 : 0);
    const uint16_t* t2 = table.data() + (colors > 2 ? size_t(2) << 16 : 0);
    const uint16_t* t3 = table.data() + (colors > 3 ? size_t(3) << 16 : 0);
    // The three-colour case skips the per-channel colour tests of the general loop.
    if (colors == 3) {
        for (int64_t i = 0; i < cells; ++i) {
            uint16_t* p = pix[i];
            p[0] = t0[p[0]];
            p[1] = t1[p[1]];
            p[2] = t2[p[2]];
        }
    } else {
        for (int64_t i = 0; i < cells; ++i) {
            uint16_t* p = pix[i];
            p[0] = t0[p[0]];
            if (colors > 1) p[1] = t1[p[1]];
            if (colors > 2) p[2] = t2[p[2]];
            if (colors > 3) p[3] = t3[p[3]];
        }
    }
}

namespace {

// What one filter position needs: its eight neighbours and the colours it lacks.
struct TInterpCode {
    // The offset includes the neighbour's filter colour, so cell[Offset] reads that neighbour's
    // own sample. For width 4000, the north-east neighbour of colour 1 is (-4000 + 1) x 4 + 1 =
    // -15995.
    int32_t Offset[8];   // in 16-bit units from the cell's first channel
    // An orthogonal neighbour counts twice as much as a diagonal one.
    uint8_t Shift[8];    // 1 orthogonal, 0 diagonal
    uint8_t Color[8];
    // At most three missing colours, one fewer than the four channels.
    int32_t MissingCount;
    uint8_t Missing[3];
    // Divisors: the summed weights (1 << Shift) of the neighbours carrying each missing colour.
    int32_t Weight[3];
};

// Reads only each neighbour's own filter channel and writes only the cell's missing channels,
// which are never such a channel. The order of cells therefore does not change the result. Column
// 0 and the last column are skipped.
template <int Colors>
void InterpolateRow(uint16_t* base, int32_t width, const TInterpCode& even, const TInterpCode& odd)
{
    for (int32_t col = 1; col < width - 1; ++col) {
        const TInterpCode& code = (col & 1) ? odd : even;
        uint16_t* cell = base + int64_t(col) * 4;
        uint32_t sums[4] = {0, 0, 0, 0};
        for (int k = 0; k < 8; ++k)
            sums[code.Color[k]] += uint32_t(cell[code.Offset[k]]) << code.Shift[k];
        // At a red site with four green orthogonal neighbours, green's weight is 8 and its sum is
        // 2 x (g1 + g2 + g3 + g4), so the result is their mean.
        for (int k = 0; k < Colors - 1 && k < code.MissingCount; ++k)
            cell[code.Missing[k]] = uint16_t(sums[code.Missing[k]] / uint32_t(code.Weight[k]));
    }
}

// The common red-green-blue 2 x 2 pattern, greens on one diagonal: the code table reduces to
// fixed averages (the same integer results), computed without the table's indirection. At a red
// or blue site green is the mean of the four orthogonal neighbours and the other colour the mean
// of the four diagonal ones; at a green site each missing colour is the mean of the two
// neighbours that carry it, across or down.
bool InterpolateBayer(TCameraRawContext& ctx, uint16_t* pixels)
{
    const uint32_t p = ctx.FilterPattern;
    // Requires all four 2-row bytes of the pattern to be equal, i.e. the same 2 x 2 block repeated
    // down all eight rows.
    if (p == 0 || (p & 0xFF) != (p >> 8 & 0xFF) || (p & 0xFFFF) != (p >> 16))
        return false;
    const int c00 = color_at_site(ctx, 0, 0), c01 = color_at_site(ctx, 0, 1);
    const int c10 = color_at_site(ctx, 1, 0), c11 = color_at_site(ctx, 1, 1);
    // Greens sit on the main diagonal and the other two sites are red and blue (indexes 0 and 2):
    // their sum is 2, and they are not both green.
    const bool greenMain = c00 == 1 && c11 == 1 && c01 + c10 == 2 && c01 != 1;
    const bool greenAnti = c01 == 1 && c10 == 1 && c00 + c11 == 2 && c00 != 1;
    if (!greenMain && !greenAnti)
        return false;
    const int32_t width = ctx.Width;
    const int64_t stride = int64_t(width) * 4;
    // Interior only: the outermost rows and columns keep just their own sample.
    for (int32_t row = 1; row < ctx.Height - 1; ++row) {
        uint16_t* line = pixels + row * stride;
        for (int32_t col = 1; col < width - 1; ++col) {
            uint16_t* cell = line + int64_t(col) * 4;
            const uint16_t* n = cell - stride;
            const uint16_t* s = cell + stride;
            const int own = color_at_site(ctx, row, col);
            if (own != 1) {
                // Red (0) pairs with blue (2) and back.
                const int other = 2 - own;
                // cell[-4 + 1] is the west cell's green channel and cell[4 + 1] the east cell's.
                cell[1] = uint16_t((uint32_t(n[1]) + s[1] + cell[-4 + 1] + cell[4 + 1]) >> 2);
                cell[other] = uint16_t((uint32_t(n[-4 + other]) + n[4 + other] + s[-4 + other] + s[4 + other]) >> 2);
            } else {
                // The colour of the right-hand neighbour lies across; the remaining one lies above
                // and below.
                const int across = color_at_site(ctx, row, col + 1);
                const int down = 2 - across;
                cell[across] = uint16_t((uint32_t(cell[-4 + across]) + cell[4 + across]) >> 1);
                cell[down] = uint16_t((uint32_t(n[down]) + s[down]) >> 1);
            }
        }
    }
    return true;
}

}  // namespace

// Builds one neighbour code per pattern row (0..7) and column parity from the filter pattern. It
// takes the fixed Bayer path when it applies and otherwise the table-driven one. Both fill only
// the missing colours of interior cells.
void vng_interpolate(TCameraRawContext& ctx)
{
    const int32_t width = ctx.Width;
    const int32_t height = ctx.Height;
    const int32_t colors = std::clamp(ctx.ColorCount, 1, 4);
    // Three rows and columns are needed for a full neighbourhood; a single colour has nothing to
    // fill.
    if (width < 3 || height < 3 || !ctx.Pixels || colors < 2)
        return;

    TInterpCode codes[8][2];
    for (int i = 0; i < 8; ++i) {
        // j = 1 and j = 2 stand for odd and even columns with j + dx never negative. Row -1 for i
        // = 0 maps to pattern row 7, because color_at_site keeps the row modulo 8.
        for (int j = 1; j <= 2; ++j) {
            TInterpCode& code = codes[i][j & 1];
            int32_t weights[4] = {};
            int k = 0;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    if (dy == 0 && dx == 0)
                        continue;
                    const int shift = (dy == 0 || dx == 0) ? 1 : 0;
                    const int color = color_at_site(ctx, i + dy, j + dx);
                    code.Offset[k] = (width * dy + dx) * 4 + color;
                    code.Shift[k] = uint8_t(shift);
                    code.Color[k] = uint8_t(color);
                    weights[color] += 1 << shift;
                    ++k;
                }
            code.MissingCount = 0;
            const int own = color_at_site(ctx, i, j);
            for (int c = 0; c < colors; ++c) {
                if (c == own)
                    continue;
                // A colour with no neighbour of its own keeps what the cell holds.
                if (weights[c] == 0 || code.MissingCount == 3)
                    continue;
                code.Missing[code.MissingCount] = uint8_t(c);
                code.Weight[code.MissingCount] = weights[c];
                ++code.MissingCount;
            }
        }
    }

    uint16_t* pixels = &ctx.Pixels[0][0];
    // Returns when the Bayer path has handled the image; the codes built above are then unused.
    if (colors == 3 && InterpolateBayer(ctx, pixels))
        return;
    for (int32_t row = 1; row < height - 1; ++row) {
        uint16_t* base = pixels + int64_t(row) * width * 4;
        // The pattern repeats every eight rows and two columns.
        const TInterpCode& even = codes[row & 7][0];
        const TInterpCode& odd = codes[row & 7][1];
        switch (colors) {
        case 2: InterpolateRow<2>(base, width, even, odd); break;
        case 3: InterpolateRow<3>(base, width, even, odd); break;
        // colors is at least 2 here, so the default serves four colours.
        default: InterpolateRow<4>(base, width, even, odd); break;
        }
    }
}

void mix_to_rgb(TCameraRawContext& ctx)
{
    // Document mode sets ColorCount to 1 in the context itself, not just for this call.
    if (ctx.DocumentMode)
        ctx.ColorCount = 1;
    // Cleared even without pixels, so the gamma curve later sees an empty histogram rather than
    // stale counts.
    std::memset(ctx.HistogramTable, 0, sizeof(ctx.HistogramTable));
    if (!ctx.Pixels)
        return;
    const int32_t colors = std::clamp(ctx.ColorCount, 1, 4);
    const int32_t border = ctx.Border;
    const int32_t white = std::clamp(ctx.WhiteLevel, 0, 65535);
    const double whiteD = double(ctx.WhiteLevel);
    // The first applicable mode wins: single colour, then matrix, then CMY; otherwise the channels
    // stay as they are.
    enum { kKeep, kSingle, kMatrix, kCMY } mode = kKeep;
    if (colors == 1)
        mode = kSingle;
    else if (ctx.UseMatrix)
        mode = kMatrix;
    else if (ctx.IsCMY)
        mode = kCMY;
    // With four colours and no matrix, the second green (channel 3) is averaged into channel 1
    // before channel 3 is reused for brightness.
    const bool fold = colors == 4 && !ctx.UseMatrix;
    uint32_t* hist = ctx.HistogramTable;
    float m[3][4];
    std::memcpy(m, ctx.Matrix, sizeof(m));

    for (int32_t row = border; row < ctx.Height - border; ++row) {
        uint16_t(*cell)[4] = ctx.Pixels.get() + int64_t(row) * ctx.Width;
        for (int32_t col = border; col < ctx.Width - border; ++col) {
            uint16_t* p = cell[col];
            if (fold)
                p[1] = uint16_t((uint32_t(p[1]) + p[3]) >> 1);
            switch (mode) {
            case kSingle: {
                // In document mode each cell keeps the sample of its own filter colour, as grey.
                const int k = ctx.DocumentMode ? color_at_site(ctx, row, col) : 0;
                const uint16_t v = uint16_t(std::min<int32_t>(p[k], white));
                p[0] = p[1] = p[2] = v;
                break;
            }
            case kMatrix: {
                double rgb[3];
                for (int r = 0; r < 3; ++r) {
                    double s = 0;
                    for (int g = 0; g < colors; ++g)
                        s += double(p[g]) * m[r][g];
                    // Each sum is capped at the white level here. Negative sums become 0 in
                    // ClampTrunc below.
                    rgb[r] = std::min(s, whiteD);
                }
                for (int r = 0; r < 3; ++r)
                    p[r] = uint16_t(ClampTrunc(rgb[r], 0, white));
                break;
            }
            case kCMY: {
                const int32_t c0 = p[0], c1 = p[1], c2 = p[2];
                // Example: 1000, 800 and 600 become 1200, 400 and 800.
                p[0] = uint16_t(std::clamp(c0 + c1 - c2, 0, white));
                p[1] = uint16_t(std::clamp(c1 + c2 - c0, 0, white));
                p[2] = uint16_t(std::clamp(c2 + c0 - c1, 0, white));
                break;
            }
            case kKeep: break;
            }
            // The brightness is half the length of the RGB vector: (3000, 4000, 0) gives 2500. The
            // cap keeps it within channel 3 and within the histogram's 8192 bins of 8 values each.
            const double sq = double(p[0]) * p[0] + double(p[1]) * p[1] + double(p[2]) * p[2];
            const int32_t b = std::min(int32_t(std::sqrt(sq) * 0.5), 65535);
            p[3] = uint16_t(b);
            ++hist[b >> 3];
        }
    }
}

namespace {

// The gamma curve that maps a pixel's brightness to the factor for its channels; the white
// point is where the brightest 1 % (0.5 % for Fuji) of the histogram begins.
void BuildGammaCurve(TCameraRawContext& ctx, bool sixteenBit)
{
    // The curve is allocated once and reused if the context already holds one.
    if (!ctx.GammaCurve)
        ctx.GammaCurve.reset(new (std::nothrow) double[65536]);
    if (!ctx.GammaCurve)
        OutOfMemory(sixteenBit ? "write_ppm16()" : "write_ppm()");
    const double f = std::strcmp(ctx.Make, "FUJIFILM") == 0 ? 0.005 : 0.01;
    const int64_t p = int64_t(double(CellCount(ctx)) * f);
    int32_t val = 8192;
    int64_t total = 0;
    // Walks the histogram down from bin 8191, adding counts until more than p pixels lie above.
    // val is then the bin where the brightest fraction starts, or 0 if it is never reached.
    do {
        --val;
        if (val == 0)
            break;
        total += ctx.HistogramTable[val];
    } while (total <= p);
    // Twice the brightness at that bin, since bin val begins at brightness val x 8. A brightness
    // at the white point therefore gives 2i / white = 1: bin 500 gives white 8000, and brightness
    // 4000 maps to 1.
    double white = double(val << 4);
    if (white == 0)
        white = 1;
    const double factor = double(ctx.Brightness) * 442.0 / white;
    // In 16-bit output the scale is 65535 / 255 = 257.
    const double scale = sixteenBit ? 65535.0 / 255.0 : 1.0;
    // The curve multiplies channels that already grow with brightness. An exponent of Gamma - 1
    // therefore makes the output grow like brightness to the power Gamma: Gamma 0.6 gives -0.4.
    const long double exponent = (long double)ctx.Gamma - 1;
    double* curve = ctx.GammaCurve.get();
    // Brightness 0 is kept at 0, so that a negative exponent cannot make it infinite.
    curve[0] = 0;
    for (int32_t i = 1; i < 65536; ++i) {
        const double v = double(RaiseToPower(2.0L * i / white, exponent)) * factor * scale;
        // A negative brightness or gamma that overflows gives black, not a wrapped byte.
        curve[i] = std::isfinite(v) && v > 0 ? v : 0;
    }
}

// Builds the gamma curve, sizes the bitmap to the area inside the border stretched by StretchX and
// StretchY, and writes it row by row. It frees the pixel array at the end, so no later step finds
// one.
template <bool Sixteen>
void WritePixels(TCameraRawContext& ctx, TQXBitmap& bitmap)
{
    const char* routine = Sixteen ? "write_ppm16()" : "write_ppm()";
    BuildGammaCurve(ctx, Sixteen);
    const int32_t border = ctx.Border;
    const int32_t sx = std::max(ctx.StretchX, 1);
    const int32_t sy = std::max(ctx.StretchY, 1);
    // Example: width 3040, border 0 and StretchX 2 give 6080 columns.
    const int64_t outW = int64_t(ctx.Width - 2 * border) * sx;
    const int64_t outH = int64_t(ctx.Height - 2 * border) * sy;
    // Sizes that CodecImageFits refuses, or a missing pixel array, raise the same out-of-memory
    // exception as a failed allocation.
    if (!CodecImageFits(outW, outH) || !ctx.Pixels)
        OutOfMemory(routine);
    if (!bitmap.AllocateForOverwrite(int32_t(outW), int32_t(outH), Sixteen ? qxRGB48 : qx24RGB))
        OutOfMemory(routine);
    const int32_t bpp = Sixteen ? 6 : 3;
    std::unique_ptr<uint8_t[]> line(new (std::nothrow) uint8_t[size_t(outW) * bpp]);
    if (!line)
        OutOfMemory(routine);
    const double* curve = ctx.GammaCurve.get();
    int32_t outRow = 0;
    for (int32_t row = border; row < ctx.Height - border; ++row) {
        const uint16_t(*cell)[4] = ctx.Pixels.get() + int64_t(row) * ctx.Width;
        if constexpr (Sixteen) {
            uint16_t* out = reinterpret_cast<uint16_t*>(line.get());
            for (int32_t col = border; col < ctx.Width - border; ++col) {
                const uint16_t* p = cell[col];
                // One factor per pixel, taken from the brightness mix_to_rgb stored in channel 3.
                const double g = curve[p[3]];
                // red, green, blue 16-bit words
                const uint16_t r = uint16_t(std::min(double(p[0]) * g, 65535.0));
                const uint16_t gr = uint16_t(std::min(double(p[1]) * g, 65535.0));
                const uint16_t b = uint16_t(std::min(double(p[2]) * g, 65535.0));
                // Horizontal stretch: each pixel is repeated sx times.
                for (int32_t k = 0; k < sx; ++k) {
                    out[0] = r;
                    out[1] = gr;
                    out[2] = b;
                    out += 3;
                }
            }
        } else {
            uint8_t* out = line.get();
            for (int32_t col = border; col < ctx.Width - border; ++col) {
                const uint16_t* p = cell[col];
                const double g = curve[p[3]];
                // blue, green, red in memory
                const uint8_t r = uint8_t(std::min(double(p[0]) * g, 255.0));
                const uint8_t gr = uint8_t(std::min(double(p[1]) * g, 255.0));
                const uint8_t b = uint8_t(std::min(double(p[2]) * g, 255.0));
                for (int32_t k = 0; k < sx; ++k) {
                    out[0] = b;
                    out[1] = gr;
                    out[2] = r;
                    out += 3;
                }
            }
        }
        // Vertical stretch: the finished line is copied into sy consecutive scanlines.
        for (int32_t k = 0; k < sy; ++k)
            std::memcpy(bitmap.GetScanline(outRow++), line.get(), size_t(outW) * bpp);
    }
    ctx.Pixels.reset();
}

}  // namespace

void write_ppm(TCameraRawContext& ctx, TQXBitmap& Bitmap) { WritePixels<false>(ctx, Bitmap); }

void write_ppm16(TCameraRawContext& ctx, TQXBitmap& Bitmap) { WritePixels<true>(ctx, Bitmap); }

namespace {

// The 45-degree image is a diamond of data on black. Rows of the upright image interleave two
// grid columns per output pair; the pixels between are the mean of their four grid neighbours.
template <int Bpp>
void FujiUnrotate(TQXBitmap& bitmap)
{
    // The top scanline fixes the diamond's extent. Every source pixel is mapped onto a grid of e
    // rows and n columns, and the grid is expanded into an image 2n wide, filling the gaps between
    // grid points by averaging.
    const int32_t W = bitmap.GetWidth();
    const int32_t H = bitmap.GetHeight();
    if (W <= 0 || H <= 0)
        return;
    auto lit = [](const uint8_t* p) {
        for (int i = 0; i < Bpp; ++i)
            if (p[i] != 0)
                return true;
        return false;
    };
    const uint8_t* top = bitmap.GetScanline(0);
    int32_t first = 0;
    while (first < W && !lit(top + int64_t(first) * Bpp))
        ++first;
    if (first == W)
        return;  // nothing lit: the image is left as it is
    int32_t last = W - 1;
    while (last > 0 && !lit(top + int64_t(last) * Bpp))
        --last;
    // Example: W = 10, first = 3 and last = 6 give n = 6 and e = 2 x 7 - 4 = 10.
    const int32_t n = last;
    const int64_t e = 2 * int64_t(W - first) - 4;
    // When the extent is degenerate or too large, the bitmap is left as it is.
    if (n <= 0 || e <= 1 || !CodecImageFits(2 * int64_t(n), e))
        return;

    // Grid cells that no source pixel reaches stay black.
    std::vector<uint8_t> grid(size_t(e) * size_t(n) * Bpp, 0);
    auto at = [&](int64_t g, int64_t o) { return grid.data() + (g * n + o) * Bpp; };
    for (int32_t y = 0; y < H; ++y) {
        const uint8_t* src = bitmap.GetScanline(y);
        for (int32_t x = 0; x < W; ++x) {
            // Example with last = 6: the source pixel x = 6, y = 0 goes to g = 5, o = (6 + 6 - 1)
            // / 2 = 5.
            const int64_t g = int64_t(y) + x - last + 5;
            const int64_t o = (int64_t(x) + last - y - 1) / 2;
            if (g >= 0 && g < e && o >= 0 && o < n)
                std::memcpy(at(g, o), src + int64_t(x) * Bpp, Bpp);
        }
    }

    // A cleared bitmap: column 0 and the last row are never written.
    TQXBitmap upright;
    // If allocation fails, the rotated bitmap is kept.
    if (!upright.Allocate(int32_t(2 * n), int32_t(e), bitmap.GetPixelFormat()))
        return;
    std::vector<uint8_t> line(size_t(2 * n) * Bpp, 0);
    using Channel = std::conditional_t<Bpp == 6, uint16_t, uint8_t>;
    constexpr int kChannels = 3;
    // Grid row k becomes output row k - 1.
    for (int64_t k = 1; k < e; ++k) {
        for (int64_t m = 1; m < 2 * int64_t(n); ++m) {
            uint8_t* out = line.data() + m * Bpp;
            const uint8_t* s = at(k, m / 2);
            // Where k + m is even, the output position is a grid point and is copied directly.
            if (((k + m) & 1) == 0) {
                std::memcpy(out, s, Bpp);
            } else if (k <= e - 2 && m <= 2 * int64_t(n) - 2) {
                const uint8_t* t = (k & 1) ? at(k, m / 2 - 1) : at(k, m / 2);
                const uint8_t* t2 = (k & 1) ? at(k, m / 2) : at(k, m / 2 + 1);
                const uint8_t* up = at(k - 1, m / 2);
                const uint8_t* down = at(k + 1, m / 2);
                for (int c = 0; c < kChannels; ++c) {
                    // The grid is a byte array, so 16-bit channels are copied out with memcpy
                    // rather than read through a cast pointer.
                    Channel a, b, cc, d;
                    std::memcpy(&a, up + c * sizeof(Channel), sizeof(Channel));
                    std::memcpy(&b, t + c * sizeof(Channel), sizeof(Channel));
                    std::memcpy(&cc, down + c * sizeof(Channel), sizeof(Channel));
                    std::memcpy(&d, t2 + c * sizeof(Channel), sizeof(Channel));
                    const Channel v = Channel((uint32_t(a) + b + cc + d) >> 2);
                    std::memcpy(out + c * sizeof(Channel), &v, sizeof(Channel));
                }
            }
        }
        std::memcpy(upright.GetScanline(int32_t(k - 1)), line.data(), line.size());
    }
    // The upright image replaces the bitmap's content through Assign.
    bitmap.Assign(&upright);
}

}  // namespace

void fuji_unrotate_rgb24(TQXBitmap& Bitmap) { FujiUnrotate<3>(Bitmap); }

void fuji_unrotate_rgb48(TQXBitmap& Bitmap) { FujiUnrotate<6>(Bitmap); }

}  // namespace imaging

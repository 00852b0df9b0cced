// Drawing a bitmap of any pixel format into a 24-bit bitmap: clipping, index tables, the display
// adjustments, blend modes and mixing by transparency and alpha; and the stretched copy that
// builds layers.
#include "imaging/core/qxbitmap.h"
#include "imaging/core/qxblend.h"
#include "imaging/core/qxkutils_colorspace.h"
#include "imaging/io/color_conversion.h"
#include "imaging/proc/proc_routines.h"
#include "imaging/proc/resample.h"
#include "platform/graphics.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace imaging {

namespace {

// Zoom factors are the source extent divided by the destination extent, scaled by this value.
// StretchRectTo multiplies a destination offset by the zoom and shifts right by 14 to get a source
// offset. Example: 200 source columns over 100 destination columns give 32768, so destination
// offset 10 reads source offset 10*32768>>14 = 20.
constexpr int32_t kUnitZoom = 16384;  // 14-bit fixed point: 1:1

// The upper bound is applied first, so when high is below low the result is low. For example,
// Clamp(v, 0, destWidth - 1) on a zero-width destination gives 0.
int32_t Clamp(int32_t v, int32_t low, int32_t high) { return std::max(std::min(v, high), low); }

// d + floor(a x (s - d) / 256), the low eight bits kept.
inline uint8_t Mix(uint8_t d, uint8_t s, int32_t a) { return uint8_t(d + ((a * (int32_t(s) - int32_t(d))) >> 8)); }
// Mixes each channel a/256 of the way from the destination byte toward the colour. Example:
// destination 100, colour 200, a = 128 gives 100 + (128*100 >> 8) = 150. At a = 255, destination 0
// and colour 255 give 254, not 255.
inline void MixPixel(uint8_t* d, const TQXRGB& c, int32_t a)
{
    d[0] = Mix(d[0], c.b, a);
    d[1] = Mix(d[1], c.g, a);
    d[2] = Mix(d[2], c.r, a);
}
// Reads three pixel bytes in place as a colour. Like MixPixel and Read32, this takes the first
// byte as the blue field.
inline TQXRGB& PixelAt(uint8_t* d) { return *reinterpret_cast<TQXRGB*>(d); }

// The display adjustments of a source, computed once per render. Offsets, contrast and the range
// come from layer files unchecked: everything is done in 64 bits or floating point and saturated.
struct TAdjust {
    // The readers pass index 2 for the first (blue) byte of a pixel and index 0 for the third
    // (red) byte.
    int64_t Offset[3] = {0, 0, 0};  // red, green, blue
    // 65536 stands for a factor of 1.0, so a zero contrast leaves channels unchanged.
    int64_t Factor = 65536;         // contrast in 16.16 fixed point
    // The 16-bit reader scales by this floating-point form instead of Factor.
    double FactorReal = 1;
    // True only when the range has a non-zero, non-NaN span. The range readers are picked only
    // when this is set, so they never divide by a zero span.
    bool Range = false;
    double RangeMin = 0, RangeMax = 0, RangeSpan = 0;
    // The range ends as integers, used to hold integer samples inside the range.
    int64_t Lo = 0, Hi = 0;

    // Must run before any reader that holds this object. Contrast c >= 0 gives a factor of c/10 +
    // 1: contrast 10 gives 2.0, so Factor is 131072. Negative contrast gives 1 - sqrt(-c)/10:
    // contrast -25 gives 0.5, so Factor is 32768. Contrast -400 gives -1, which mirrors values
    // about the midpoint.
    void Load(TQXBitmap& b)
    {
        // Only the first three offsets are read here.
        for (int i = 0; i < 3; ++i) Offset[i] = b.ChannelOffset(i);
        const double c = b.Contrast();
        FactorReal = c >= 0 ? c / 10 + 1 : 1 - std::sqrt(-c) / 10;
        // Beyond 2^31 every non-zero difference saturates anyway, so the product stays in 64 bits.
        Factor = std::clamp<int64_t>(TruncSaturated(std::clamp(FactorReal * 65536, -2147483648.0, 2147483647.0)),
                                     -2147483647, 2147483647);
        RangeMin = b.RangeMin();
        RangeMax = b.RangeMax();
        RangeSpan = RangeMax - RangeMin;
        // The second test is false only for NaN. A range of 0 to 0, as used when no range is set,
        // leaves Range off.
        Range = RangeSpan != 0 && RangeSpan == RangeSpan;
        Lo = TruncSaturated(RangeMin);
        Hi = TruncSaturated(RangeMax);
    }
    // An 8-bit channel with its offset and the contrast.
    uint8_t Channel8(int32_t c, int i) const
    {
        // Subtracts the midpoint 128 so contrast scales about it, then restores it. Example with
        // factor 2.0 and no offset: byte 100 gives -28*2 + 128 = 72. Byte 200 gives 72*2 + 128 =
        // 272, which is clamped to 255.
        const int64_t v = (c + Offset[i] - 128) * Factor / 65536 + 128;  // division toward zero
        return uint8_t(std::clamp<int64_t>(v, 0, 255));
    }
    uint8_t Channel16(int32_t w, int i) const
    {
        // Works on the full word about its midpoint 32768, then keeps the high byte. Example with
        // factor 2.0: word 40000 gives (7232*2 + 32768) / 256 = 184.5, floored to 184.
        const double v = std::trunc(double(w + Offset[i] - 32768) * FactorReal + 32768);
        // A NaN, for example from a NaN contrast, gives black.
        if (!(v == v)) return 0;
        return uint8_t(std::clamp(std::floor(v / 256), 0.0, 255.0));
    }
    // An integer sample through the display range.
    uint8_t RangeInt(int64_t s) const
    {
        // Holds the sample to [Lo, Hi], then maps it linearly to 0..255 using the untruncated
        // span. Example: with range 0..1000, sample 500 gives 127.5, truncated to 127. Sample 2000
        // is held to 1000 and gives 255.
        const int64_t held = std::min(std::max(s, Lo), Hi);
        return ToByte((double(held) - double(Lo)) / RangeSpan * 255);
    }
    uint8_t RangeFloat(double v) const
    {
        // A NaN sample gives black.
        if (!(v == v)) return 0;
        v = std::min(std::max(v, RangeMin), RangeMax);
        return ToByte((v - RangeMin) / RangeSpan * 255);
    }
    // Values below zero give 0 and values above 255 give 255.
    static uint8_t ToByte(double v) { return uint8_t(std::clamp(TruncSaturated(v), 0, 255)); }
};

// What every kernel needs: the visible bounds, the destination rows, and the source position of
// each visible column and row.
struct TJob {
    TQXBitmap* Source = nullptr;
    // Indexed by absolute destination row, not relative to FirstRow. Only the entries from
    // FirstRow to LastRow are read.
    uint8_t* const* DestRows = nullptr;
    // The length copied when a whole destination row is reused.
    int32_t DestRowBytes = 0;
    // The inclusive visible bounds in destination coordinates. The defaults cover no rows and no
    // columns.
    int32_t FirstRow = 0, LastRow = -1, FirstCol = 0, LastCol = -1;
    const int32_t* Cols = nullptr;  // entry 0 is FirstCol's source column
    const int32_t* Rows = nullptr;  // entry 0 is FirstRow's source row
    bool ReuseRows = false;
    // 255 is opaque. RunRows clamps any other value to 0..255.
    int32_t Transparency = 255;
    bool UseAlpha = false;
    // Called with the source colour, the destination pixel (changed in place) and the destination
    // row.
    TBlendFunction Blend = nullptr;  // nullptr: plain copy
    TAdjust Adjust;
    // RenderToTQXBitmapEx also sets this for any blend mode other than bmCopy. That is what sends
    // 24-bit and 32-bit sources through the blend function.
    bool Adjusted = false;  // offsets and contrast apply
    bool Unit = false;      // drawn 1:1
};

// Fetches one source pixel as a colour. Each reader takes the row and the source column.
struct Read24 {
    // Returns a copy of the three bytes. The const_cast only satisfies PixelAt's signature; the
    // bytes are read, not written.
    TQXRGB operator()(const uint8_t* row, int32_t x) const { return PixelAt(const_cast<uint8_t*>(row) + 3 * x); }
};
struct Read24Adjusted {
    const TAdjust* A;
    bool Range;
    TQXRGB operator()(const uint8_t* row, int32_t x) const
    {
        const uint8_t* p = row + 3 * size_t(x);
        // The first byte takes the blue offset (index 2) and the third byte takes the red offset
        // (index 0).
        TQXRGB c{A->Channel8(p[0], 2), A->Channel8(p[1], 1), A->Channel8(p[2], 0)};
        // The range is applied to the already adjusted bytes. Example: with range 0..100, an
        // adjusted byte 50 becomes 127.
        if (Range) c = TQXRGB{A->RangeInt(c.b), A->RangeInt(c.g), A->RangeInt(c.r)};
        return c;
    }
};
// Four bytes per pixel; the fourth byte is ignored.
struct Read32 {
    TQXRGB operator()(const uint8_t* row, int32_t x) const
    {
        const uint8_t* p = row + 4 * size_t(x);
        return TQXRGB{p[0], p[1], p[2]};
    }
};
struct Read32Adjusted {
    const TAdjust* A;
    TQXRGB operator()(const uint8_t* row, int32_t x) const
    {
        const uint8_t* p = row + 4 * size_t(x);
        return TQXRGB{A->Channel8(p[0], 2), A->Channel8(p[1], 1), A->Channel8(p[2], 0)};
    }
};
// Little-endian: bytes 0x34, 0x12 give 0x1234.
inline uint16_t Word(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
// Bytes 4 and 5 hold the word that becomes the blue field, and bytes 0 and 1 the red field. Only
// the odd, high bytes are read.
struct Read48 {  // words red, green, blue: their high bytes
    TQXRGB operator()(const uint8_t* row, int32_t x) const
    {
        const uint8_t* p = row + 6 * size_t(x);
        return TQXRGB{p[5], p[3], p[1]};
    }
};
// Each full word goes through Channel16, so the low byte affects the result once contrast or an
// offset moves the value.
struct Read48Adjusted {
    const TAdjust* A;
    TQXRGB operator()(const uint8_t* row, int32_t x) const
    {
        const uint8_t* p = row + 6 * size_t(x);
        return TQXRGB{A->Channel16(Word(p + 4), 2), A->Channel16(Word(p + 2), 1), A->Channel16(Word(p), 0)};
    }
};
inline TQXRGB Grey(uint8_t v) { return TQXRGB{v, v, v}; }
// The most significant bit of each byte is the leftmost pixel. Example: column 10 tests byte 1
// with mask 0x80 >> 2 = 0x20. A set bit is white.
struct Read1 {
    TQXRGB operator()(const uint8_t* row, int32_t x) const { return Grey((row[x >> 3] & (0x80 >> (x & 7))) ? 255 : 0); }
};
// RenderKernel builds this reader only with a positive Length.
struct Read8p {
    const TQXRGB* Palette;
    int32_t Length;
    TQXRGB operator()(const uint8_t* row, int32_t x) const
    {
        // Each index is compared against Length before it is used to read the palette.
        return row[x] < Length ? Palette[row[x]] : TQXRGB{0, 0, 0};  // past the palette: black
    }
};
// The byte is copied to all three channels.
struct Read8 {
    TQXRGB operator()(const uint8_t* row, int32_t x) const { return Grey(row[x]); }
};
struct Read8Range {
    const TAdjust* A;
    TQXRGB operator()(const uint8_t* row, int32_t x) const { return Grey(A->RangeInt(row[x])); }
};
// The odd byte is the high byte of the little-endian word: word 0x1234 shows as 0x12.
struct Read16 {
    TQXRGB operator()(const uint8_t* row, int32_t x) const { return Grey(row[2 * size_t(x) + 1]); }
};
// The whole 16-bit word goes through the range, not just its high byte.
struct Read16Range {
    const TAdjust* A;
    TQXRGB operator()(const uint8_t* row, int32_t x) const { return Grey(A->RangeInt(Word(row + 2 * size_t(x)))); }
};
// memcpy reads the four bytes whatever their alignment.
inline float Float(const uint8_t* p)
{
    float v;
    std::memcpy(&v, p, 4);
    return v;
}
// Example: 0.5 gives 127.5, which is truncated to 127.
struct ReadFloat {  // the low eight bits of trunc(v x 255)
    TQXRGB operator()(const uint8_t* row, int32_t x) const
    {
        return Grey(uint8_t(TruncSaturated(double(Float(row + 4 * size_t(x))) * 255)));
    }
};
// Maps the sample through the display range; NaN gives black.
struct ReadFloatRange {
    const TAdjust* A;
    TQXRGB operator()(const uint8_t* row, int32_t x) const { return Grey(A->RangeFloat(Float(row + 4 * size_t(x)))); }
};
struct ReadCMYK {
    TQXRGB operator()(const uint8_t* row, int32_t x) const
    {
        const uint8_t* p = row + 4 * size_t(x);
        TQXRGB c{};
        // The four bytes are packed with byte 0 as the lowest eight bits.
        CMYKToRGB(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24, c);
        return c;
    }
};
struct ReadLab {
    TQXRGB operator()(const uint8_t* row, int32_t x) const
    {
        TQXCIELab lab;
        // The three stored bytes are copied into the start of a TQXCIELab, then converted.
        std::memcpy(&lab, row + 3 * size_t(x), 3);
        TQXRGB c{};
        CIELabToRGB(lab, c);
        return c;
    }
};

// Writes one colour into a destination pixel. Opaque: replaced, or combined by the blend mode.
// Blending: combined into a copy of the pixel first when a mode applies, then mixed by the alpha.
enum TPut { putCopy, putBlend, putMix, putBlendMix };

// The row loop shared by every kernel. ReuseRows copies the previous destination row whole when
// a row maps to the same source row (right only over a uniform background).
template <TPut Put, typename Reader>
void RunRows(const TJob& job, Reader read, bool reuseRows)
{
    TQXBitmap& source = *job.Source;
    // The alpha plane is read at the same source row and column as the colour.
    TQXBitmap* alpha = job.UseAlpha ? source.AlphaChannel() : nullptr;
    const int32_t t = std::clamp(job.Transparency, 0, 255);
    // Source rows from the tables are never negative, so the first drawn row always fetches its
    // scanline.
    int32_t lastSourceRow = -1;
    const uint8_t* s = nullptr;
    const uint8_t* a = nullptr;
    for (int32_t r = job.FirstRow; r <= job.LastRow; ++r) {
        // The row table is indexed from FirstRow.
        const int32_t sr = job.Rows[r - job.FirstRow];
        uint8_t* drow = job.DestRows[r];
        // Not done on the first drawn row, which has no drawn row above it. The copy spans the
        // whole destination row, including columns outside FirstCol..LastCol.
        if (reuseRows && r > job.FirstRow && sr == job.Rows[r - job.FirstRow - 1]) {
            std::memcpy(drow, job.DestRows[r - 1], size_t(job.DestRowBytes));
            continue;
        }
        if (sr != lastSourceRow) {  // a file-backed source maps a row only when it changes
            s = source.GetScanline(sr);
            if (alpha) a = alpha->GetScanline(sr);
            lastSourceRow = sr;
        }
        // A row whose colour or alpha scanline cannot be had is skipped and its destination left
        // as it was.
        if (s == nullptr || (alpha && a == nullptr)) continue;
        uint8_t* d = drow + 3 * size_t(job.FirstCol);
        const int32_t* cols = job.Cols;
        // The column table is indexed from 0 for FirstCol, so n entries are read.
        const int32_t n = job.LastCol - job.FirstCol + 1;
        for (int32_t i = 0; i < n; ++i, d += 3) {
            const int32_t sc = cols[i];
            const TQXRGB c = read(s, sc);
            if constexpr (Put == putCopy) {
                d[0] = c.b, d[1] = c.g, d[2] = c.r;
            } else if constexpr (Put == putBlend) {
                job.Blend(c, PixelAt(d), r);
            } else {
                // The smaller of the transparency and the pixel's alpha wins. Example:
                // transparency 128 and alpha 200 give 128, so white over black becomes 127.
                const int32_t alphaByte = a ? std::min<int32_t>(t, a[sc]) : t;
                if constexpr (Put == putMix) {
                    MixPixel(d, c, alphaByte);
                } else {
                    // The blend result is mixed with the original destination pixel rather than
                    // replacing it, so alpha 0 leaves the destination unchanged.
                    TQXRGB blended = PixelAt(d);
                    job.Blend(c, blended, r);
                    MixPixel(d, blended, alphaByte);
                }
            }
        }
    }
}

template <typename Reader>
void Run(const TJob& job, Reader read, bool blending, bool viaBlend, bool reuseRows)
{
    // Picks one of four instantiations, so neither choice is tested per pixel. blending adds the
    // mix by alpha; viaBlend routes the colour through job.Blend.
    if (blending)
        viaBlend ? RunRows<putBlendMix>(job, read, reuseRows) : RunRows<putMix>(job, read, reuseRows);
    else
        viaBlend ? RunRows<putBlend>(job, read, reuseRows) : RunRows<putCopy>(job, read, reuseRows);
}

// The 1:1 opaque copy of a qx24RGB source: whole row slices.
void CopyRows24(const TJob& job, int32_t y0, int32_t sy, int32_t x0, int32_t sx)
{
    // Every row copies the same number of bytes: three per visible column.
    const size_t bytes = size_t(job.LastCol - job.FirstCol + 1) * 3;
    for (int32_t r = job.FirstRow; r <= job.LastRow; ++r) {
        // Destination row r maps one-to-one onto source row r - y0 + sy. Example: y0 = 10, sy = 5,
        // r = 12 reads source row 7.
        const uint8_t* s = job.Source->GetScanline(r - y0 + sy);
        if (s == nullptr) continue;
        // The source column is offset the same way as the row. The caller takes this path only
        // when the whole span lies inside the source.
        std::memcpy(job.DestRows[r] + 3 * size_t(job.FirstCol), s + 3 * size_t(job.FirstCol - x0 + sx), bytes);
    }
}

// Dispatches by the source format: one kernel call per render, the rules fixed outside the loop.
void RenderKernel(TJob& job, TQXPixelFormat format, bool blending)
{
    const TAdjust& adj = job.Adjust;
    const bool reuse = job.ReuseRows;
    switch (format) {
    case qx24RGB:
        if (!blending) {
            // The opaque 24-bit path goes through the blend function whenever adjustments or a
            // range apply.
            const bool viaBlend = job.Adjusted || adj.Range;
            if (viaBlend)
                Run(job, Read24Adjusted{&adj, adj.Range}, false, true, reuse && !adj.Range);
            else
                Run(job, Read24{}, false, false, reuse);
        } else if (job.Adjusted) {
            // When blending, the reader leaves out the range step, and a range alone does not send
            // this format through the adjusted reader.
            Run(job, Read24Adjusted{&adj, false}, true, true, reuse);
        } else {
            // With no adjustments, blending uses the plain reader and only the mix by alpha.
            Run(job, Read24{}, true, false, reuse);
        }
        break;
    case qx32RGB:
        // A 32-bit source also goes through the adjusted reader and the blend function at 1:1
        // zoom, even with no adjustments.
        if (job.Adjusted || job.Unit)
            Run(job, Read32Adjusted{&adj}, blending, true, reuse);
        else
            Run(job, Read32{}, blending, false, reuse);
        break;
    case qxRGB48:
        // Row reuse is never enabled for 48-bit sources.
        if (job.Adjusted)
            Run(job, Read48Adjusted{&adj}, blending, true, false);
        else
            Run(job, Read48{}, blending, false, false);
        break;
    // Reuse is passed on for 1-bit and opaque 24-bit and 32-bit sources only.
    case qx1g: Run(job, Read1{}, blending, false, reuse); break;
    case qx8p: {
        const int32_t length = job.Source->GetPaletteLen();
        // A non-positive palette length returns before any drawing.
        if (length <= 0) return;  // no palette: nothing drawn
        Run(job, Read8p{job.Source->GetPalette(), length}, blending, false, false);
        break;
    }
    case qx8g:
        // Grey formats use the range reader whenever a range is set; row reuse is off for all of
        // them.
        if (adj.Range)
            Run(job, Read8Range{&adj}, blending, false, false);
        else
            Run(job, Read8{}, blending, false, false);
        break;
    case qx16g:
        if (adj.Range)
            Run(job, Read16Range{&adj}, blending, false, false);
        else
            Run(job, Read16{}, blending, false, false);
        break;
    case qx32f:
        if (adj.Range)
            Run(job, ReadFloatRange{&adj}, blending, false, false);
        else
            Run(job, ReadFloat{}, blending, false, false);
        break;
    // CMYK and Lab sources never use the blend function or row reuse.
    case qxCMYK: Run(job, ReadCMYK{}, blending, false, false); break;
    case qxCIELab: Run(job, ReadLab{}, blending, false, false); break;
    // Any other format draws nothing.
    default: break;
    }
}

// The destinations the renderer can draw into: rows gathered once, three bytes a pixel.
bool DrawableDestination(TQXBitmap& dest)
{
    // Only 24-bit destinations are drawn on.
    if (dest.GetPixelFormat() != qx24RGB) return false;
    if (dest.Location() == qxMemory) return true;
    if (dest.Location() == qxTBitmap) {
        // A wrapped platform bitmap must itself be 24-bit, besides the wrapper's own format.
        plat::TBitmap* bitmap = dest.GetTBitmap();
        return bitmap != nullptr && bitmap->PixelFormat() == plat::pf24bit;
    }
    return false;  // a file-backed bitmap maps one row at a time
}

// Checks a caller's table over the visible range: the last index is lowered past entries outside
// the source (and past the table's end); a bad entry before it makes the table unusable.
bool UsableTable(const TQXIndexTable& table, int32_t base, int32_t first, int32_t& last, int32_t limit)
{
    while (last >= first && (size_t(last - base) >= table.size() || table[size_t(last - base)] >= limit)) --last;
    // Entries after the trimmed end are not checked. Example: a five-entry table with base 0 and
    // last 7 lowers last to 4; if entry 2 is -1, false is returned. last stays lowered even when
    // false is returned, so the caller draws the shortened range.
    for (int32_t i = first; i <= last; ++i) {
        const int32_t v = table[size_t(i - base)];
        if (v < 0 || v >= limit) return false;
    }
    // If trimming left last below first, true is returned with an empty range.
    return true;
}

// The filtered path: resample the source rectangle into a temporary of the destination size.
std::unique_ptr<TQXBitmap> ResampledRectangle(TQXBitmap& source, int32_t sx, int32_t sy, int32_t sw, int32_t sh,
                                              int32_t w, int32_t h, TResampleFilter filter, bool withAlpha)
{
    const TQXPixelFormat format = source.GetPixelFormat();
    auto result = std::make_unique<TQXBitmap>();
    // The two projection filters keep a 1-bit result.
    const bool projection = filter == rfProjectBW || filter == rfProjectWB;
    // The grab path runs unless a 1-bit source is reduced (sw >= w) with no alpha and no
    // projection filter. In that one case the source is resampled straight into 24-bit grey.
    // Example: a 400-wide 1-bit rectangle drawn 100 wide takes the direct path.
    if (sw < w || format != qx1g || withAlpha || projection) {
        // The rectangle is copied into a bitmap of its own format. An empty result after
        // allocation returns null, and the caller then draws nothing.
        TQXBitmap grab(sw, sh, format);
        if (grab.IsEmpty()) return nullptr;
        // The palette goes with the pixels so an indexed grab reads the same colours as the
        // source.
        source.CopyPaletteTo(&grab);
        source.CopyRectTo(grab, sx, sy, 0, 0, sw, sh);
        if (withAlpha) {
            TQXBitmap* alpha = grab.GetAlphaChannel();
            if (alpha == nullptr) return nullptr;
            source.AlphaChannel()->CopyRectTo(*alpha, sx, sy, 0, 0, sw, sh);
            // The alpha plane's Full flag is carried over along with its pixels.
            alpha->SetFull(source.AlphaChannel()->Full());
        }
        if (format == qx1g) {
            // Non-projection filters turn a 1-bit source into 24-bit.
            if (!result->Allocate(w, h, projection ? qx1g : qx24RGB)) return nullptr;
            ResampleBW(grab, *result, filter);
        } else {
            if (!result->Allocate(w, h, qx24RGB)) return nullptr;
            ResampleWithFilter(grab, *result, filter);
        }
        if (withAlpha) {
            TQXBitmap* alpha = result->GetAlphaChannel();
            if (alpha == nullptr) return nullptr;
            // The alpha plane is resampled with the same filter to the same size as the colour.
            ResampleGray(*grab.AlphaChannel(), *alpha, filter);
            alpha->SetFull(grab.AlphaChannel()->Full());
        }
    } else {
        if (!result->Allocate(w, h, qx24RGB)) return nullptr;
        ResampleBWRectToGray(source, sx, sy, sx + sw - 1, sy + sh - 1, *result);
    }
    return result;
}

}  // namespace

// Draws the source rectangle (xSrc, ySrc, dxSrc, dySrc) into the destination rectangle (xDst,
// yDst, dxDst, dyDst) by nearest sampling, or by a filtered temporary for 1-bit and 24-bit
// sources. When freeTables is false, column, row and destination-row tables it builds are handed
// back to the caller for later calls.
void TQXBitmap::RenderToTQXBitmapEx(TQXBitmap& dest, TQXRenderRows& destRows, TQXIndexTable& xTable,
                                    TQXIndexTable& yTable, const plat::TRect* clipRect, int32_t xDst, int32_t yDst,
                                    int32_t dxDst, int32_t dyDst, int32_t xSrc, int32_t ySrc, int32_t dxSrc,
                                    int32_t dySrc, bool enableAlpha, bool reuseRows, int32_t transparency,
                                    TResampleFilter filter, bool freeTables, TQXBlendMode blendMode)
{
    // Read access is held for the whole call, including the filtered second pass.
    TAccessScope reading(*this, qxAccessRead);
    // Drawing a bitmap onto itself, or onto a destination whose rows cannot be gathered, does
    // nothing.
    if (&dest == this || !DrawableDestination(dest)) return;
    const int32_t destWidth = dest.GetWidth(), destHeight = dest.GetHeight();
    const int32_t srcWidth = GetWidth(), srcHeight = GetHeight();
    if (dxDst == 0 || dyDst == 0 || dxSrc == 0 || dySrc == 0) return;
    // A rectangle starting past the right or bottom edge draws nothing.
    if (yDst > destHeight - 1 || xDst > destWidth - 1) return;
    if (srcWidth <= 0 || srcHeight <= 0) return;

    // Source pixels per destination pixel on each axis.
    const double zy = double(dySrc) / dyDst, zx = double(dxSrc) / dxDst;
    // A destination corner above or left of the image moves the source corner with it.
    if (yDst < 0) {
        // Example: yDst = -10, dyDst = 100 and dySrc = 200 give zy = 2, k = 10 and m = 20. That
        // leaves dyDst = 90, ySrc + 20, dySrc = 180 and yDst = 0.
        const int64_t k = -int64_t(yDst);
        const int64_t m = int64_t(std::nearbyint(double(k) * zy));
        dyDst = int32_t(std::clamp<int64_t>(dyDst - k, INT32_MIN, INT32_MAX));
        ySrc = int32_t(std::clamp<int64_t>(ySrc + m, INT32_MIN, INT32_MAX));
        dySrc = int32_t(std::clamp<int64_t>(dySrc - m, INT32_MIN, INT32_MAX));
        yDst = 0;
    }
    if (xDst < 0) {
        // The left edge is treated like the top edge.
        const int64_t k = -int64_t(xDst);
        const int64_t m = int64_t(std::nearbyint(double(k) * zx));
        dxDst = int32_t(std::clamp<int64_t>(dxDst - k, INT32_MIN, INT32_MAX));
        xSrc = int32_t(std::clamp<int64_t>(xSrc + m, INT32_MIN, INT32_MAX));
        dxSrc = int32_t(std::clamp<int64_t>(dxSrc - m, INT32_MIN, INT32_MAX));
        xDst = 0;
    }
    if (int64_t(yDst) + dyDst > destHeight) {
        // Example: destHeight 50, yDst 0, dyDst 90 and zy 2 give e = 40, so dyDst becomes 50 and
        // dySrc drops by 80.
        const int64_t e = int64_t(yDst) + dyDst - destHeight;
        dyDst = destHeight - yDst;
        dySrc = int32_t(std::clamp<int64_t>(dySrc - int64_t(double(e) * zy), INT32_MIN, INT32_MAX));
    }
    if (int64_t(xDst) + dxDst > destWidth) {
        const int64_t e = int64_t(xDst) + dxDst - destWidth;
        dxDst = destWidth - xDst;
        dxSrc = int32_t(std::clamp<int64_t>(dxSrc - int64_t(double(e) * zx), INT32_MIN, INT32_MAX));
    }
    // Corner and extent are clamped separately, so the clamped rectangle may reach past the
    // source.
    const int32_t x0 = Clamp(xDst, 0, destWidth - 1), y0 = Clamp(yDst, 0, destHeight - 1);
    const int32_t w = Clamp(dxDst, 0, destWidth), h = Clamp(dyDst, 0, destHeight);
    const int32_t sx = Clamp(xSrc, 0, srcWidth - 1), sy = Clamp(ySrc, 0, srcHeight - 1);
    const int32_t sw = Clamp(dxSrc, 0, srcWidth), sh = Clamp(dySrc, 0, srcHeight);
    // Anything empty after clipping draws nothing.
    if (w == 0 || h == 0 || sw == 0 || sh == 0) return;

    const TQXPixelFormat format = GetPixelFormat();
    TQXBitmap* alpha = AlphaChannel();
    // Filtering applies only to 1-bit and 24-bit sources whose size changes; every other format is
    // sampled by nearest pixel below.
    if (filter != rfNone && (w != sw || h != sh) && (format == qx1g || format == qx24RGB)) {
        std::unique_ptr<TQXBitmap> resampled;
        // An exception while resampling is caught here and nothing is drawn.
        try {
            resampled = ResampledRectangle(*this, sx, sy, sw, sh, w, h, filter, enableAlpha && alpha != nullptr);
        } catch (...) {
            return;
        }
        if (!resampled) return;
        // The offsets, the adjust switch and the contrast are copied so the second pass applies
        // them. The display range is not copied.
        for (int i = 0; i < 4; ++i) resampled->SetChannelOffset(i, ChannelOffset(i));
        resampled->SetAdjustEnabled(AdjustEnabled());
        resampled->SetContrast(Contrast());
        TQXIndexTable xs, ys;
        // The second pass is 1:1 at the clipped corner with fresh tables and freeTables true, so
        // the caller's column and row tables are left as they were.
        resampled->RenderToTQXBitmapEx(dest, destRows, xs, ys, clipRect, x0, y0, w, h, 0, 0, w, h, enableAlpha,
                                       reuseRows, transparency, rfNone, true, blendMode);
        return;
    }

    // Declared outside the try so whatever was built can still be handed back after a failure.
    TQXRenderRows ownRows;
    TQXIndexTable ownCols, ownRowTable;
    try {
        TJob job;
        job.Source = this;
        job.DestRowBytes = dest.GetRowLen();
        job.ReuseRows = reuseRows;
        job.Transparency = transparency;

        // Used only to tell whether the draw is 1:1. Example: sh = h gives exactly 16384.
        const int32_t zoomY = TruncSaturated(double(sh) / h * kUnitZoom);
        const int32_t zoomX = TruncSaturated(double(sw) / w * kUnitZoom);
        // Without a clip the bounds are near the int32 limits, so the min and max below pick the
        // drawn rectangle.
        int32_t left = -2147483646, top = -2147483646, right = 2147483646, bottom = 2147483646;
        if (clipRect) left = clipRect->Left, top = clipRect->Top, right = clipRect->Right, bottom = clipRect->Bottom;
        job.FirstCol = Clamp(std::max(left, x0), 0, destWidth - 1);
        // The clip's Right and Bottom are used as the last drawn column and row, inclusive.
        job.LastCol = Clamp(std::min(right, std::min(x0 + w - 1, destWidth - 1)), 0, destWidth - 1);
        job.FirstRow = Clamp(std::max(top, y0), 0, destHeight - 1);
        job.LastRow = Clamp(std::min(bottom, std::min(y0 + h - 1, destHeight - 1)), 0, destHeight - 1);
        // The caller's row table is used only when it has exactly one entry per destination row.
        const bool suppliedRows = destRows.size() == size_t(destHeight);
        if (!suppliedRows) {
            // A table kept for the caller holds every row; one used once, the rows drawn on (a
            // small picture on a large destination need not look up all of them).
            ownRows.resize(size_t(destHeight));
            // ownRows is value-initialised, so rows outside this span are left as null pointers.
            const int32_t from = freeTables ? job.FirstRow : 0, to = freeTables ? job.LastRow : destHeight - 1;
            for (int32_t r = from; r <= to; ++r) ownRows[size_t(r)] = dest.GetScanline(r);
        }
        job.DestRows = suppliedRows ? destRows.data() : ownRows.data();
        // Entry 0 of the caller's table belongs to destination column x0. UsableTable may lower
        // job.LastCol even when it rejects the table.
        const bool suppliedCols = !xTable.empty() && UsableTable(xTable, x0, job.FirstCol, job.LastCol, srcWidth);
        const bool suppliedRowTable =
            !yTable.empty() && UsableTable(yTable, y0, job.FirstRow, job.LastRow, srcHeight);

        // An alpha plane marked full is ignored, so such a source is drawn as if opaque.
        job.UseAlpha = enableAlpha && alpha != nullptr && !alpha->Full();
        job.Adjust.Load(*this);
        job.Adjusted = AdjustEnabled() || Contrast() != 0 || blendMode != bmCopy;
        job.Blend = BlendFunction(blendMode);
        // A blend mode with no function becomes a no-op, so any pixel it reaches keeps the
        // destination colour.
        if (job.Blend == nullptr) job.Blend = [](const TQXRGB&, TQXRGB&, int32_t) {};  // past the last mode
        job.Unit = zoomX == kUnitZoom && zoomY == kUnitZoom;
        // Any transparency below 255, or any alpha in use, switches every kernel to its mixing
        // form.
        const bool blending = transparency < 255 || job.UseAlpha;

        // Any display range other than 0 to 0 rules out the block copy.
        const bool fast = job.Unit && format == qx24RGB && transparency >= 255 && !job.UseAlpha && !AdjustEnabled() &&
                          Contrast() == 0 && blendMode == bmCopy && RangeMin() == 0 && RangeMax() == 0;
        // Returns before the tables are handed back.
        if (job.FirstCol > job.LastCol || job.FirstRow > job.LastRow) return;
        // Corner and extent are clamped apart: the block copy is taken only where every row and
        // column it reads lies inside the source; elsewhere the clamped tables give the picture.
        if (fast && job.FirstCol - x0 + sx + (job.LastCol - job.FirstCol) < srcWidth &&
            job.FirstRow - y0 + sy + (job.LastRow - job.FirstRow) < srcHeight) {
            // The block copy builds no column or row tables, so ownCols and ownRowTable stay
            // empty.
            CopyRows24(job, y0, sy, x0, sx);
        } else {
            if (suppliedCols) {
                // Offset so that entry 0 belongs to FirstCol, as RunRows expects.
                job.Cols = xTable.data() + (job.FirstCol - x0);
            } else {
                ownCols.resize(size_t(job.LastCol - job.FirstCol + 1));
                for (int32_t c = job.FirstCol; c <= job.LastCol; ++c)
                    ownCols[size_t(c - job.FirstCol)] = Clamp(TruncSaturated((c - x0) * zx + sx), 0, srcWidth - 1);
                job.Cols = ownCols.data();
            }
            if (suppliedRowTable) {
                job.Rows = yTable.data() + (job.FirstRow - y0);
            } else {
                ownRowTable.resize(size_t(job.LastRow - job.FirstRow + 1));
                for (int32_t r = job.FirstRow; r <= job.LastRow; ++r)
                    ownRowTable[size_t(r - job.FirstRow)] =
                        Clamp(TruncSaturated((r - y0) * zy + sy), 0, srcHeight - 1);
                job.Rows = ownRowTable.data();
            }
            // A failure inside the kernel is caught below, leaving the rows already drawn.
            RenderKernel(job, format, blending);
        }
    } catch (...) {
        // Drawing is best effort: a failure leaves what was drawn so far.
    }
    // Only tables this call built replace the caller's. A usable table the caller supplied stays
    // as it was.
    if (!freeTables) {
        if (!ownCols.empty()) xTable = std::move(ownCols);
        if (!ownRowTable.empty()) yTable = std::move(ownRowTable);
        if (!ownRows.empty()) destRows = std::move(ownRows);
    }
}

// No clip, alpha used, no row reuse, and the tables are discarded after the call.
void TQXBitmap::RenderToTQXBitmap(TQXBitmap& dest, int32_t xDst, int32_t yDst, int32_t dxDst, int32_t dyDst,
                                  int32_t xSrc, int32_t ySrc, int32_t dxSrc, int32_t dySrc, int32_t transparency,
                                  TResampleFilter filter, TQXBlendMode blendMode)
{
    TQXRenderRows rows;
    TQXIndexTable xs, ys;
    RenderToTQXBitmapEx(dest, rows, xs, ys, nullptr, xDst, yDst, dxDst, dyDst, xSrc, ySrc, dxSrc, dySrc, true, false,
                        transparency, filter, true, blendMode);
}

void TQXBitmap::RenderToTBitmapEx(plat::TBitmap& bitmap, TQXRenderRows& destRows, TQXIndexTable& xTable,
                                  TQXIndexTable& yTable, const plat::TRect* clipRect, int32_t xDst, int32_t yDst,
                                  int32_t dxDst, int32_t dyDst, int32_t xSrc, int32_t ySrc, int32_t dxSrc,
                                  int32_t dySrc, bool enableAlpha, bool reuseRows, int32_t transparency,
                                  TResampleFilter filter, bool freeTables, TQXBlendMode blendMode)
{
    TQXBitmap wrapper;
    // The platform bitmap is drawn on through a wrapper; DrawableDestination then requires the
    // wrapped bitmap to be 24-bit.
    wrapper.EncapsulateTBitmap(&bitmap, false);
    RenderToTQXBitmapEx(wrapper, destRows, xTable, yTable, clipRect, xDst, yDst, dxDst, dyDst, xSrc, ySrc, dxSrc,
                        dySrc, enableAlpha, reuseRows, transparency, filter, freeTables, blendMode);
}

// The same defaults as RenderToTQXBitmap, onto a platform bitmap.
void TQXBitmap::RenderToTBitmap(plat::TBitmap& bitmap, int32_t xDst, int32_t yDst, int32_t dxDst, int32_t dyDst,
                                int32_t xSrc, int32_t ySrc, int32_t dxSrc, int32_t dySrc, int32_t transparency,
                                TResampleFilter filter, TQXBlendMode blendMode)
{
    TQXRenderRows rows;
    TQXIndexTable xs, ys;
    RenderToTBitmapEx(bitmap, rows, xs, ys, nullptr, xDst, yDst, dxDst, dyDst, xSrc, ySrc, dxSrc, dySrc, true, false,
                      transparency, filter, true, blendMode);
}

// Copies the source rectangle into a 24-bit destination, either filtered or by nearest pixel. It
// also writes the destination's alpha plane, capped at opacity. The colour itself is never mixed:
// pixels are replaced.
void TQXBitmap::StretchRectTo(TQXBitmap& dest, int32_t xDst, int32_t yDst, int32_t dxDst, int32_t dyDst,
                              int32_t xSrc, int32_t ySrc, int32_t dxSrc, int32_t dySrc, TResampleFilter filter,
                              int32_t opacity)
{
    if (&dest == this || dest.GetPixelFormat() != qx24RGB || dest.IsEmpty()) return;
    const TQXPixelFormat format = GetPixelFormat();
    const int32_t srcWidth = GetWidth(), srcHeight = GetHeight();
    if (srcWidth <= 0 || srcHeight <= 0) return;
    // Read access is not yet held here; it is taken only before the colour rows are read.
    TQXBitmap* alpha = AlphaChannel();
    // Here filtering is tried for every source format, not just 1-bit and 24-bit.
    if (filter != rfNone && (dxSrc != dxDst || dySrc != dyDst)) {
        if (dxDst < 1 || dyDst < 1 || dxSrc < 1 || dySrc < 1) return;
        // The source rectangle is held inside the source before it is read.
        const int32_t sx = Clamp(xSrc, 0, srcWidth - 1), sy = Clamp(ySrc, 0, srcHeight - 1);
        // The extent is cut to what remains of the source past the clamped corner. Example: width
        // 100, xSrc 90 and dxSrc 30 give sx = 90 and sw = 10.
        const int32_t sw = std::min(dxSrc, srcWidth - sx), sh = std::min(dySrc, srcHeight - sy);
        std::unique_ptr<TQXBitmap> resampled;
        try {
            // The alpha plane is resampled whenever the source has one, even one marked full.
            resampled = ResampledRectangle(*this, sx, sy, sw, sh, dxDst, dyDst, filter, alpha != nullptr);
        } catch (...) {
            return;
        }
        // The temporary is 24-bit or 1-bit and already the destination size, so the second pass
        // takes the 1:1 path below.
        if (resampled) resampled->StretchRectTo(dest, xDst, yDst, dxDst, dyDst, 0, 0, dxDst, dyDst, rfNone, opacity);
        return;
    }
    if (dxDst == 0 || dyDst == 0) return;

    const int32_t destWidth = dest.GetWidth(), destHeight = dest.GetHeight();
    // The 14-bit zoom factors used both to build the tables and to test for 1:1.
    const int32_t zoomY = TruncSaturated(double(dySrc) / dyDst * kUnitZoom);
    const int32_t zoomX = TruncSaturated(double(dxSrc) / dxDst * kUnitZoom);
    const int32_t firstCol = std::max(xDst, 0);
    // Computed in 64 bits so a large dxDst cannot overflow. A negative extent leaves lastCol below
    // firstCol, and the call returns just below.
    const int32_t lastCol = int32_t(std::min<int64_t>(int64_t(xDst) + dxDst - 1, destWidth - 1));
    const int32_t firstRow = std::max(yDst, 0);
    const int32_t lastRow = int32_t(std::min<int64_t>(int64_t(yDst) + dyDst - 1, destHeight - 1));
    if (firstCol > lastCol || firstRow > lastRow) return;
    const bool useAlpha = alpha != nullptr && !alpha->Full();
    // Opacity is held to 0..255 and caps every alpha byte written.
    const uint8_t cap = uint8_t(std::clamp(opacity, 0, 255));
    try {
        // Source positions in 64 bits (a hard shrink overflows 32), held inside the source: a
        // rectangle reaching past its edge repeats the edge rather than reading beyond it.
        std::vector<int32_t> cols(size_t(lastCol - firstCol + 1)), rows(size_t(lastRow - firstRow + 1));
        // Example: zoomX 32768, xDst -5 and c = 0 give xSrc + (5*32768 >> 14) = xSrc + 10.
        for (int32_t c = firstCol; c <= lastCol; ++c)
            cols[size_t(c - firstCol)] =
                int32_t(std::clamp<int64_t>(xSrc + ((int64_t(c - xDst) * zoomX) >> 14), 0, srcWidth - 1));
        for (int32_t r = firstRow; r <= lastRow; ++r)
            rows[size_t(r - firstRow)] =
                int32_t(std::clamp<int64_t>(ySrc + ((int64_t(r - yDst) * zoomY) >> 14), 0, srcHeight - 1));
        const bool unit = zoomX == kUnitZoom && zoomY == kUnitZoom;
        // The block copies of the 1:1 case read exactly what the tables would where the whole
        // span lies inside the source.
        const bool blocks = unit && xSrc + (firstCol - xDst) >= 0 && xSrc + (lastCol - xDst) < srcWidth &&
                            ySrc + (firstRow - yDst) >= 0 && ySrc + (lastRow - yDst) < srcHeight;

        // The destination alpha is written before the format check below, so it is written for
        // every source format.
        TQXBitmap* destAlpha = dest.GetAlphaChannel();
        if (destAlpha != nullptr) {
            if (useAlpha) {
                for (int32_t r = firstRow; r <= lastRow; ++r) {
                    const uint8_t* a = alpha->GetScanline(rows[size_t(r - firstRow)]);
                    uint8_t* d = destAlpha->GetScanline(r);
                    if (a == nullptr || d == nullptr) continue;
                    if (blocks)
                        std::memcpy(d + firstCol, a + (xSrc + firstCol - xDst), size_t(lastCol - firstCol + 1));
                    else
                        for (int32_t c = firstCol; c <= lastCol; ++c) d[c] = a[cols[size_t(c - firstCol)]];
                    // The cap applies to every copied alpha byte, so an opacity of 128 never
                    // leaves an alpha above 128.
                    for (int32_t c = firstCol; c <= lastCol; ++c) d[c] = std::min(d[c], cap);
                }
                destAlpha->SetFull(false);
            } else {
                // With no source alpha, the destination rectangle's alpha is filled with the cap.
                // The Full flag is cleared only when the cap is below 255.
                destAlpha->FillRect(firstCol, firstRow, lastCol, lastRow, cap);
                if (cap != 255) destAlpha->SetFull(false);
            }
        }

        // Colour is copied only from 1-bit and 24-bit sources; for other formats only the alpha
        // above is written.
        if (format != qx1g && format != qx24RGB) return;
        TAccessScope reading(*this, qxAccessRead);
        const uint8_t* previous = nullptr;  // the last destination row written
        // A file-held destination row may not survive the next GetScanline, so rows are not reused
        // from it.
        const bool rowsStay = dest.Location() != qxFile;  // a file-held row goes with the next
        for (int32_t r = firstRow; r <= lastRow; ++r) {
            const uint8_t* s = GetScanline(rows[size_t(r - firstRow)]);
            uint8_t* d = dest.GetScanline(r);
            if (s == nullptr || d == nullptr) {
                previous = nullptr;
                continue;
            }
            // Enlarged, a source row makes several destination rows alike: copy the one before.
            if (previous != nullptr && rows[size_t(r - firstRow)] == rows[size_t(r - 1 - firstRow)]) {
                std::memcpy(d + 3 * size_t(firstCol), previous + 3 * size_t(firstCol), 3 * size_t(lastCol - firstCol + 1));
                previous = d;
                continue;
            }
            previous = rowsStay ? d : nullptr;
            // A 24-bit span that lies wholly inside the source is copied in one block.
            if (format == qx24RGB && blocks) {
                std::memcpy(d + 3 * size_t(firstCol), s + 3 * size_t(xSrc + firstCol - xDst),
                            3 * size_t(lastCol - firstCol + 1));
            } else if (format == qx24RGB) {
                for (int32_t c = firstCol; c <= lastCol; ++c)
                    std::memcpy(d + 3 * size_t(c), s + 3 * size_t(cols[size_t(c - firstCol)]), 3);
            } else {
                for (int32_t c = firstCol; c <= lastCol; ++c) {
                    const int32_t x = cols[size_t(c - firstCol)];
                    // The same bit rule as the 1-bit reader: the high bit is the leftmost pixel,
                    // and a set bit is white.
                    const uint8_t v = (s[x >> 3] & (0x80 >> (x & 7))) ? 255 : 0;
                    d[3 * c] = d[3 * c + 1] = d[3 * c + 2] = v;
                }
            }
        }
    } catch (...) {
        // As in rendering: what was copied stays.
    }
}

}  // namespace imaging

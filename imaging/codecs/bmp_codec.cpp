#include "imaging/codecs/bmp_codec.h"
#include "imaging/codecs/codec_bytes.h"
#include "imaging/codecs/codec_copy.h"

#include "imaging/codecs/codec_limits.h"
#include "imaging/codecs/qxquantizer.h"
#include "imaging/core/qxbitmap.h"
#include "imaging/core/qxkutils.h"
#include "imaging/core/qxmask.h"
#include "imaging/io/qxioparams.h"
#include "imaging/proc/proc_routines.h"
#include "imaging/proc/vantrelproc_colour.h"
#include "platform/streams.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <vector>

namespace imaging {

namespace {

constexpr uint16_t kBMType = 0x4D42;  // "BM" read as a little-endian word
constexpr int32_t kFileHeaderSize = 14;
constexpr int32_t kCoreHeaderSize = 12;
constexpr int32_t kInfoHeaderSize = 40;
constexpr int32_t kLongHeaderSize = 64;

// Pixels per metre to dots per inch, halves to even; 0 becomes the engine's default.
int32_t PpmToDpi(int32_t ppm, int32_t fallback)
{
    const auto dpi = int32_t(std::nearbyint(double(ppm) / 100.0 * 2.54));
    return dpi == 0 ? fallback : dpi;
}

// Row in the bitmap of the file's row-th row.
struct TRowOrder {
    int32_t Height;
    bool TopDown;
    int32_t operator()(int32_t fileRow) const { return TopDown ? fileRow : Height - 1 - fileRow; }
};

// A 16-bit pixel's channel through its mask: the masked value moved so that the channel's top bit
// lands on bit 7 (moved left when the masks are narrower than 8 bits in total).
struct TChannel16 {
    uint32_t Mask;
    int32_t Shift;  // right when positive, left when negative
    uint8_t Get(uint32_t pixel) const
    {
        const uint32_t v = pixel & Mask;
        if (Shift >= 32 || Shift <= -32)
            return 0;
        return uint8_t(Shift >= 0 ? v >> Shift : v << -Shift);
    }
};

// A channel of a bit-field pixel: the lowest run of set bits of its mask, scaled to 0..255.
struct TBitField {
    explicit TBitField(uint32_t mask)
    {
        if (mask == 0)
            return;
        Shift = std::countr_zero(mask);
        Max = (uint64_t(1) << CountMaskBits(mask >> Shift)) - 1;
    }
    uint8_t Get(uint32_t pixel) const
    {
        if (Max == 0)
            return 0;
        return uint8_t(((uint64_t(pixel >> Shift) & Max) * 255 + Max / 2) / Max);
    }
    int32_t Shift = 0;
    uint64_t Max = 0;
};

// ---- Run-length decoding ----------------------------------------------------------------------

// Bytes the run-length data is read in at a time.
constexpr int64_t kRLEBufferSize = int64_t(64) << 10;

// The run-length data as the decoder takes it: at most `length` bytes from the stream, read in
// pieces of kRLEBufferSize so that only a small buffer is held whatever the data's size.
class TRLEInput {
public:
    TRLEInput(plat::TStream& stream, int64_t length)
        : FStream(stream), FLeft(std::max<int64_t>(length, 0)),
          FBuffer(size_t(std::min(FLeft, kRLEBufferSize)))
    {
    }
    // Copies up to n bytes into dst; answers how many there were.
    size_t Take(uint8_t* dst, size_t n)
    {
        size_t done = 0;
        while (done < n) {
            if (FAt == FEnd && !Refill())
                break;
            const size_t piece = std::min(n - done, FEnd - FAt);
            std::memcpy(dst + done, FBuffer.data() + FAt, piece);
            FAt += piece;
            done += piece;
        }
        return done;
    }

private:
    bool Refill()
    {
        if (FLeft <= 0)
            return false;
        const int64_t ask = std::min<int64_t>(FLeft, int64_t(FBuffer.size()));
        const int64_t got = std::max<int64_t>(FStream.Read(FBuffer.data(), ask), 0);
        // A short read ends the data: what the stream held is all there is.
        FLeft = got < ask ? 0 : FLeft - got;
        FAt = 0;
        FEnd = size_t(got);
        return got > 0;
    }

    plat::TStream& FStream;
    int64_t FLeft;
    std::vector<uint8_t> FBuffer;
    size_t FAt = 0;
    size_t FEnd = 0;
};

// Decodes RLE8 (Bits 8) or RLE4 (Bits 4) data into indexes (Native) or palette colours. Pixels
// that deltas and early ends of line skip, or that the data never reach, take index 0. Pixels
// past the row's end are dropped; rows past the last end the decoding.
template <int Bits, bool Native>
void DecodeRLE(TRLEInput& input, TQXBitmap& bitmap, const TQXRGB* palette, TRowOrder order, TQXRowProgress& rows)
{
    const int32_t width = bitmap.GetWidth();
    const int32_t height = bitmap.GetHeight();
    int32_t y = 0;
    int32_t x = 0;  // held at width: any further pixel is past the row
    for (int32_t r = 0; r < height; ++r) {
        uint8_t* line = bitmap.GetScanline(r);
        if constexpr (Native)
            std::memset(line, 0, size_t(width));
        else
            std::fill_n(reinterpret_cast<TQXRGB*>(line), width, palette[0]);
    }
    uint8_t* row = bitmap.GetScanline(order(0));
    if (rows.Stop(0))
        return;

    auto put = [&](uint8_t index) {
        if (x >= width)
            return;
        const int32_t at = x++;
        if constexpr (Native)
            row[at] = index;
        else
            reinterpret_cast<TQXRGB*>(row)[at] = palette[index];
    };
    auto nextRows = [&](int64_t count) {
        const int64_t target = int64_t(y) + count;
        if (target >= height)
            return false;
        y = int32_t(target);
        if (rows.Stop(y))
            return false;
        row = bitmap.GetScanline(order(y));
        return true;
    };

    uint8_t pair[2];
    uint8_t literal[256];
    while (input.Take(pair, 2) == 2) {
        const uint8_t n = pair[0];
        const uint8_t v = pair[1];
        if (n != 0) {
            // An encoded run; what passes the row's end is dropped.
            const int32_t stored = std::min<int32_t>(n, std::max(width - x, 0));
            for (int32_t k = 0; k < stored; ++k)
                put(Bits == 8 ? v : ((k & 1) ? v & 15 : v >> 4));
            continue;
        }
        switch (v) {
        case 0:  // end of line
            x = 0;
            if (!nextRows(1))
                return;
            break;
        case 1:  // end of bitmap
            return;
        case 2: {  // delta
            uint8_t d[2];
            if (input.Take(d, 2) < 2)
                return;
            x = int32_t(std::min<int64_t>(int64_t(x) + d[0], width));
            if (d[1] != 0 && !nextRows(d[1]))
                return;
            break;
        }
        default: {  // absolute run of v pixels, padded to a whole 16-bit word
            const size_t bytes = Bits == 8 ? v : (size_t(v) + 1) / 2;
            const size_t available = input.Take(literal, bytes);
            const int32_t pixels = Bits == 8 ? int32_t(available) : std::min<int32_t>(v, int32_t(available * 2));
            if (Bits == 8) {
                for (int32_t k = 0; k < pixels && x < width; ++k)
                    put(literal[k]);
            } else {
                for (int32_t k = 0; k < pixels && x < width; ++k) {
                    const uint8_t b = literal[k >> 1];
                    put((k & 1) ? b & 15 : b >> 4);
                }
            }
            if (available < bytes)
                return;
            if (bytes & 1)
                input.Take(literal, 1);
            break;
        }
        }
    }
}

// ---- Alpha of 16- and 32-bit files ------------------------------------------------------------

// The alpha a 16- or 32-bit file may carry, into the caller's mask: opaque until rows come in,
// dropped at the end when every value was 0 (the byte left unused) or 255.
class TFileAlpha {
public:
    TFileAlpha(std::unique_ptr<TQXMask>& holder, bool wanted, int32_t width, int32_t height) : FHolder(holder)
    {
        if (!wanted)
            return;
        if (!holder)
            holder = std::make_unique<TQXMask>();
        FMask = holder.get();
        FMask->AllocateBits(width, height, 8);
        FMask->Fill(255);
    }
    // Row y of the mask; null when no alpha is kept.
    uint8_t* Row(int32_t y) { return FMask != nullptr ? FMask->GetScanline(y) : nullptr; }
    // The OR and the AND of one row's values.
    void Seen(uint8_t orAll, uint8_t andAll)
    {
        FAllZero = FAllZero && orAll == 0;
        FAllOpaque = FAllOpaque && andAll == 255;
    }
    void Finish()
    {
        if (FMask == nullptr)
            return;
        if (FAllZero || FAllOpaque) {
            FHolder.reset();
        } else {
            FMask->RecalcBounds();
            FMask->RecomputeFull();
        }
    }

private:
    std::unique_ptr<TQXMask>& FHolder;
    TQXMask* FMask = nullptr;
    bool FAllZero = true;
    bool FAllOpaque = true;
};

// ---- Writing helpers --------------------------------------------------------------------------

// Flushes `count` pending literal indexes in pieces of at most 255.
int32_t FlushLiterals(const uint8_t* line, int32_t count, int32_t bits, uint8_t* out)
{
    int32_t o = 0;
    while (count > 0) {
        const int32_t piece = std::min(count, 255);
        if (piece == 1) {
            out[o++] = 1;
            out[o++] = bits == 4 ? uint8_t(line[0] << 4 | line[0]) : line[0];
        } else if (piece == 2) {
            if (bits == 8) {
                out[o++] = 1;
                out[o++] = line[0];
                out[o++] = 1;
                out[o++] = line[1];
            } else {
                out[o++] = 2;
                out[o++] = uint8_t(line[0] << 4 | line[1]);
            }
        } else {
            out[o++] = 0;
            out[o++] = uint8_t(piece);
            int32_t dataBytes;
            if (bits == 8) {
                std::memcpy(out + o, line, size_t(piece));
                dataBytes = piece;
            } else {
                dataBytes = (piece + 1) / 2;
                for (int32_t k = 0; k < dataBytes; ++k) {
                    const uint8_t hi = line[2 * k];
                    const uint8_t lo = 2 * k + 1 < piece ? line[2 * k + 1] : 0;
                    out[o + k] = uint8_t(hi << 4 | lo);
                }
            }
            o += dataBytes;
            if (dataBytes & 1)
                out[o++] = 0;
        }
        line += piece;
        count -= piece;
    }
    return o;
}

// Run-length encodes one line of `count` indexes (bits 4 or 8), ending with the end-of-line pair
// 00 00. The indexes come in order through source(from, n, dst), which writes indexes from..from+n-1
// into dst; they pass through `window` (at least 1024 bytes), which holds the pending literals and
// the longest run ahead. The codes go to emit(bytes, n) in pieces of at most 260 bytes.
template <class Source, class Emit>
void EncodeRLE(int32_t count, int32_t bits, Source source, uint8_t* window, int32_t windowSize, Emit emit)
{
    int32_t base = 0;    // the line's index held at window[0]
    int32_t filled = 0;  // indexes held from base on
    uint8_t code[300];
    auto flush = [&](int32_t from, int32_t n) {
        if (n > 0)
            emit(code, FlushLiterals(window + (from - base), n, bits, code));
    };
    int32_t literalStart = 0;
    int32_t i = 0;
    while (i < count) {
        // The pending literals and the next 256 indexes must be at hand.
        const int32_t need = int32_t(std::min<int64_t>(count, int64_t(i) + 256));
        if (need > base + filled) {
            const int32_t keep = base + filled - literalStart;
            std::memmove(window, window + (literalStart - base), size_t(keep));
            base = literalStart;
            const int32_t take = std::min(count - (base + keep), windowSize - keep);
            source(base + keep, take, window + keep);
            filled = keep + take;
        }
        const auto at = [&](int32_t k) { return window[k - base]; };
        if (i + 1 < count && at(i) == at(i + 1)) {
            flush(literalStart, i - literalStart);
            int32_t run = 2;
            while (i + run < count && run < 255 && at(i + run) == at(i))
                ++run;
            code[0] = uint8_t(run);
            code[1] = bits == 4 ? uint8_t(at(i) << 4 | at(i)) : at(i);
            emit(code, 2);
            i += run;
            literalStart = i;
        } else {
            ++i;
            if (i - literalStart >= 255) {
                flush(literalStart, i - literalStart);
                literalStart = i;
            }
        }
    }
    flush(literalStart, count - literalStart);
    code[0] = 0;
    code[1] = 0;
    emit(code, 2);
}

}  // namespace

int32_t EncodeBMPRLELine(const uint8_t* line, int32_t count, int32_t bits, uint8_t* out)
{
    int32_t o = 0;
    std::vector<uint8_t> window(size_t(64) << 10);
    EncodeRLE(
        count, bits, [&](int32_t from, int32_t n, uint8_t* dst) { std::memcpy(dst, line + from, size_t(n)); },
        window.data(), int32_t(window.size()), [&](const uint8_t* code, int32_t n) {
            std::memcpy(out + o, code, size_t(n));
            o += n;
        });
    return o;
}

void ReadBMPStream(plat::TStream& Stream, TQXBitmap& Bitmap, int64_t Length, TQXIOParams& IOParams,
                   TQXProgressRec& Progress, bool Preview, bool NoFileHeader, std::unique_ptr<TQXMask>& AlphaMask,
                   bool IgnoreAlpha)
{
    const int64_t start = Stream.Position();

    // File header: type, file size, two reserved words, offset of the pixel data.
    uint32_t fileSize = 0;
    uint32_t dataOffset = 0;
    if (NoFileHeader || IOParams.IsResource) {
        fileSize = uint32_t(std::clamp<int64_t>(Stream.Size(), 0, UINT32_MAX));
    } else {
        uint8_t fh[kFileHeaderSize];
        if (!ReadExact(Stream, fh, sizeof fh) || Get16(fh) != kBMType) {
            Progress.SetAborting();
            return;
        }
        fileSize = Get32(fh + 2);
        dataOffset = Get32(fh + 10);
    }
    if (fileSize != 0 && Length <= 0)
        Length = fileSize;

    uint8_t sizeBytes[4];
    if (!ReadExact(Stream, sizeBytes, 4)) {
        Progress.SetAborting();
        return;
    }
    Stream.Seek(-4, plat::soCurrent);
    const uint32_t headerSize = Get32(sizeBytes);
    IOParams.Palette.clear();

    int64_t width = 0;
    int64_t height = 0;
    int32_t bits = 0;
    uint32_t compression = 0;
    uint32_t imageSize = 0;
    bool topDown = false;
    std::array<uint32_t, 3> masks{0x7C00, 0x03E0, 0x001F};
    uint32_t alphaBits = 0;  // the alpha mask of bit fields; 0 when the file gives none

    if (headerSize == kCoreHeaderSize) {
        uint8_t h[kCoreHeaderSize];
        if (!ReadExact(Stream, h, sizeof h)) {
            Progress.SetAborting();
            return;
        }
        width = Get16(h + 4);
        height = Get16(h + 6);
        bits = Get16(h + 10);
        IOParams.BMPVersion = 2;
        IOParams.SetDpiX(DefaultDpiX);
        IOParams.SetDpiY(DefaultDpiY);
        if (bits <= 8) {
            const int32_t count = 1 << bits;
            std::vector<uint8_t> raw(size_t(count) * 3);
            if (!ReadExact(Stream, raw.data(), int64_t(raw.size()))) {
                Progress.SetAborting();
                return;
            }
            IOParams.Palette.resize(size_t(count));
            std::memcpy(IOParams.Palette.data(), raw.data(), raw.size());
        }
    } else {
        uint8_t h[kLongHeaderSize] = {};
        const int64_t take = std::min<int64_t>(headerSize, kLongHeaderSize);
        if (headerSize < 16 || !ReadExact(Stream, h, take)) {
            Progress.SetAborting();
            return;
        }
        if (headerSize > kLongHeaderSize)
            Stream.Seek(int64_t(headerSize) - kLongHeaderSize, plat::soCurrent);
        IOParams.BMPVersion = headerSize == kLongHeaderSize ? 3 : headerSize == kInfoHeaderSize ? 1 : 0;
        width = int32_t(Get32(h + 4));
        height = int32_t(Get32(h + 8));
        if (height < 0) {
            height = -height;
            topDown = true;
        }
        bits = Get16(h + 14);
        compression = Get32(h + 16);
        imageSize = Get32(h + 20);
        IOParams.SetDpiX(PpmToDpi(int32_t(Get32(h + 24)), DefaultDpiX));
        IOParams.SetDpiY(PpmToDpi(int32_t(Get32(h + 28)), DefaultDpiY));
        if (compression == 3 || compression == 6) {
            // Bit fields: inside a header of 52 bytes or more (red, green, blue at 40, alpha at
            // 52 from 56 bytes on); after a 40-byte header they follow it, before the palette
            // (with an alpha mask for compression 6).
            if (headerSize >= 52) {
                masks = {Get32(h + 40), Get32(h + 44), Get32(h + 48)};
                if (headerSize >= 56)
                    alphaBits = Get32(h + 52);
            } else {
                uint8_t m[16];
                const int64_t n = compression == 6 ? 16 : 12;
                if (!ReadExact(Stream, m, n)) {
                    Progress.SetAborting();
                    return;
                }
                masks = {Get32(m), Get32(m + 4), Get32(m + 8)};
                if (compression == 6)
                    alphaBits = Get32(m + 12);
            }
        }
        uint32_t colorsUsed = Get32(h + 32);
        if (colorsUsed > 256)
            colorsUsed = 0;
        if (colorsUsed == 0 && bits <= 8)
            colorsUsed = 1u << bits;
        if (colorsUsed != 0) {
            std::vector<uint8_t> raw(size_t(colorsUsed) * 4);
            if (!ReadExact(Stream, raw.data(), int64_t(raw.size()))) {
                Progress.SetAborting();
                return;
            }
            IOParams.Palette.resize(colorsUsed);
            for (uint32_t i = 0; i < colorsUsed; ++i)
                IOParams.Palette[i] = TQXRGB{raw[i * 4], raw[i * 4 + 1], raw[i * 4 + 2]};
        }
    }

    // Sides beyond 32 bits (a negated INT32_MIN) or negative widths are refused.
    if (width < 0 || width > INT32_MAX || height > INT32_MAX) {
        Progress.SetAborting();
        return;
    }
    IOParams.Width = IOParams.StoredWidth = int32_t(width);
    IOParams.Height = IOParams.StoredHeight = int32_t(height);
    IOParams.SetImageCount(1);
    if (compression == 0 || compression == 3 || compression == 6)
        IOParams.BMPCompression = 0;
    else if (compression == 1 || compression == 2)
        IOParams.BMPCompression = 1;

    if (dataOffset != 0)
        Stream.Seek(start + int64_t(dataOffset), plat::soBeginning);
    const int64_t position = Stream.Position();
    // The compressed length, never more than the stream holds.
    int64_t dataLength = Length > 0 ? Length - (position - start) : int64_t(imageSize);
    const int64_t remaining = std::max<int64_t>(Stream.Size() - position, 0);
    if (dataLength <= 0 || dataLength > remaining)
        dataLength = remaining;

    switch (bits) {
    case 1:
    case 4:
    case 8:
        IOParams.BitsPerSample = bits;
        IOParams.SamplesPerPixel = 1;
        break;
    case 16:
        IOParams.BitsPerSample = 5;
        IOParams.SamplesPerPixel = 3;
        break;
    case 24:
        IOParams.BitsPerSample = 8;
        IOParams.SamplesPerPixel = 3;
        break;
    case 32:
        IOParams.BitsPerSample = 8;
        IOParams.SamplesPerPixel = 4;
        break;
    default:
        break;
    }

    if (width == 0 || height == 0)
        Preview = true;
    if (Preview)
        return;
    // Only these depths have a row layout: any other would size rows (and a row buffer) from a
    // meaningless value in the header.
    if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) {
        Progress.SetAborting();
        return;
    }

    // A 1-bit file is black and white unless its palette says otherwise: other colours (or a
    // palette of one) are read through the palette like 4 and 8 bits.
    const auto& filePalette = IOParams.Palette;
    const TQXRGB black{0, 0, 0}, white{255, 255, 255};
    const bool blackWhite = filePalette.size() >= 2 && ((filePalette[0] == black && filePalette[1] == white) ||
                                                        (filePalette[0] == white && filePalette[1] == black));
    const bool bilevel = bits == 1 && blackWhite;
    const bool native = IOParams.NativePixelFormat && (bits == 1 || bits == 4 || bits == 8) && !bilevel;
    const TQXPixelFormat format = bilevel ? qx1g : native ? qx8p : qx24RGB;
    const int32_t w = int32_t(width);
    const int32_t h = int32_t(height);
    const int32_t fileRowLength = ComputeRowLength(w, std::max(bits, 1), 32);
    // Held at once beside the bitmap: the 8-bit alpha mask of 32-bit and bit-field files, and one
    // file row or the buffer run-length data is read through.
    const bool bitFields = compression == 3 || compression == 6;
    const bool mayHaveAlpha = !IgnoreAlpha && (bits == 32 || (bitFields && alphaBits != 0));
    const bool runLength = (bits == 4 && compression == 2) || (bits == 8 && compression == 1);
    const int64_t heldBytes = (mayHaveAlpha ? CodecBitmapBytes(width, height, 8) : 0) +
                              (runLength ? std::min(dataLength, kRLEBufferSize) : std::max(fileRowLength, 0));
    // The pixels the data can reach: a run of two bytes gives at most 255; stored rows give as many
    // rows as the data has begun.
    const int64_t coverable =
        runLength ? dataLength / 2 * 255
                  : fileRowLength > 0 ? (dataLength + fileRowLength - 1) / fileRowLength * width : 0;
    if (!CodecPackedBitmapFits(width, height, PixelFormatBitCount[format], heldBytes) || fileRowLength <= 0 ||
        !CodecDataCanFill(width * height, coverable) || !Bitmap.Allocate(w, h, format)) {
        Progress.SetAborting();
        return;
    }
    TQXRowProgress rows(Progress, h);
    const TRowOrder order{h, topDown};

    // 256 entries, black past the file's palette, so that any index reads a defined colour.
    std::array<TQXRGB, 256> palette{};
    std::copy_n(IOParams.Palette.begin(), std::min<size_t>(IOParams.Palette.size(), 256), palette.begin());
    if (native) {
        for (int32_t i = 0; i < 256; ++i)
            Bitmap.SetPaletteColor(i, uint32_t(palette[size_t(i)].b) | uint32_t(palette[size_t(i)].g) << 8 |
                                          uint32_t(palette[size_t(i)].r) << 16);
        Bitmap.SetPaletteUsed(1 << bits);
    }

    std::vector<uint8_t> line(runLength ? 0 : static_cast<size_t>(fileRowLength));
    // Reads the file rows in order; each goes to its bitmap row through `convert`.
    auto forEachRow = [&](auto convert) {
        for (int32_t y = 0; y < h; ++y) {
            if (rows.Stop(y))
                return;
            if (!ReadExact(Stream, line.data(), fileRowLength))
                return;
            convert(line.data(), Bitmap.GetScanline(order(y)), y);
        }
    };

    // Bit fields other than the usual layouts (5-5-5 and 5-6-5 at 16 bits; blue, green, red bytes
    // at 32, with the top byte as alpha) take each channel through its mask.
    const bool usualMasks =
        bits == 16 ? alphaBits == 0 && (masks == std::array<uint32_t, 3>{0x7C00, 0x03E0, 0x001F} ||
                                         masks == std::array<uint32_t, 3>{0xF800, 0x07E0, 0x001F})
                   : masks == std::array<uint32_t, 3>{0xFF0000, 0xFF00, 0xFF} && (alphaBits == 0 || alphaBits == 0xFF000000u);
    if (bitFields && (bits == 16 || bits == 32) && !usualMasks) {
        const TBitField red(masks[0]), green(masks[1]), blue(masks[2]), alphaField(alphaBits);
        TFileAlpha alpha(AlphaMask, !IgnoreAlpha && alphaBits != 0, w, h);
        forEachRow([&](const uint8_t* src, uint8_t* dst, int32_t y) {
            TQXRGB* out = reinterpret_cast<TQXRGB*>(dst);
            uint8_t* a = alpha.Row(order(y));
            uint8_t orAll = 0, andAll = 255;
            for (int32_t x = 0; x < w; ++x) {
                const uint32_t pixel = bits == 16 ? Get16(src + 2 * x) : Get32(src + 4 * x);
                out[x] = TQXRGB{blue.Get(pixel), green.Get(pixel), red.Get(pixel)};
                if (a != nullptr) {
                    a[x] = alphaField.Get(pixel);
                    orAll |= a[x];
                    andAll &= a[x];
                }
            }
            if (a != nullptr)
                alpha.Seen(orAll, andAll);
        });
        alpha.Finish();
        return;
    }

    switch (bits) {
    case 1: {
        if (compression == 0 && !bilevel) {
            const TQXRGB* pal = palette.data();
            forEachRow([&](const uint8_t* src, uint8_t* dst, int32_t) {
                TQXRGB* out = reinterpret_cast<TQXRGB*>(dst);
                for (int32_t x = 0; x < w; ++x) {
                    const uint8_t index = (src[x >> 3] >> (7 - (x & 7))) & 1;
                    if (native)
                        dst[x] = index;
                    else
                        out[x] = pal[index];
                }
            });
        } else if (compression == 0) {
            const size_t copy = size_t(std::min(fileRowLength, Bitmap.GetRowLen()));
            forEachRow([&](const uint8_t* src, uint8_t* dst, int32_t) { std::memcpy(dst, src, copy); });
            if (filePalette[0] == white)
                InvertBitmapBits(Bitmap);
        }
        break;
    }
    case 4:
    case 8: {
        if ((bits == 4 && compression == 2) || (bits == 8 && compression == 1)) {
            TRLEInput input(Stream, dataLength);
            if (bits == 4) {
                if (native)
                    DecodeRLE<4, true>(input, Bitmap, palette.data(), order, rows);
                else
                    DecodeRLE<4, false>(input, Bitmap, palette.data(), order, rows);
            } else {
                if (native)
                    DecodeRLE<8, true>(input, Bitmap, palette.data(), order, rows);
                else
                    DecodeRLE<8, false>(input, Bitmap, palette.data(), order, rows);
            }
        } else if (compression == 0) {
            const TQXRGB* pal = palette.data();
            if (bits == 8 && native) {
                forEachRow([&](const uint8_t* src, uint8_t* dst, int32_t) { std::memcpy(dst, src, size_t(w)); });
            } else if (bits == 8) {
                forEachRow([&](const uint8_t* src, uint8_t* dst, int32_t) {
                    TQXRGB* out = reinterpret_cast<TQXRGB*>(dst);
                    for (int32_t x = 0; x < w; ++x)
                        out[x] = pal[src[x]];
                });
            } else if (native) {
                forEachRow([&](const uint8_t* src, uint8_t* dst, int32_t) {
                    for (int32_t x = 0; x < w; ++x)
                        dst[x] = (x & 1) ? src[x >> 1] & 15 : src[x >> 1] >> 4;
                });
            } else {
                forEachRow([&](const uint8_t* src, uint8_t* dst, int32_t) {
                    TQXRGB* out = reinterpret_cast<TQXRGB*>(dst);
                    for (int32_t x = 0; x < w; ++x)
                        out[x] = pal[(x & 1) ? src[x >> 1] & 15 : src[x >> 1] >> 4];
                });
            }
        }
        break;
    }
    case 16: {
        if (compression != 3)
            masks = {0x7C00, 0x03E0, 0x001F};
        const int32_t wr = CountMaskBits(masks[0]);
        const int32_t wg = CountMaskBits(masks[1]);
        const int32_t wb = CountMaskBits(masks[2]);
        const TChannel16 red{masks[0], wr + wg + wb - 8};
        const TChannel16 green{masks[1], wg + wb - 8};
        // Blue sits in the low bits: its low byte moved up to fill the top of the byte.
        const uint8_t blueMask = uint8_t(masks[2]);
        const int32_t blueShift = std::max(8 - wb, 0);
        forEachRow([&](const uint8_t* src, uint8_t* dst, int32_t) {
            TQXRGB* out = reinterpret_cast<TQXRGB*>(dst);
            for (int32_t x = 0; x < w; ++x) {
                const uint32_t pixel = Get16(src + 2 * x);
                out[x] = TQXRGB{uint8_t((pixel & blueMask) << blueShift), green.Get(pixel), red.Get(pixel)};
            }
        });
        break;
    }
    case 24: {
        forEachRow([&](const uint8_t* src, uint8_t* dst, int32_t) { std::memcpy(dst, src, size_t(w) * 3); });
        break;
    }
    case 32: {
        TFileAlpha alpha(AlphaMask, !IgnoreAlpha, w, h);
        forEachRow([&](const uint8_t* src, uint8_t* dst, int32_t y) {
            TQXRGB* out = reinterpret_cast<TQXRGB*>(dst);
            for (int32_t x = 0; x < w; ++x)
                out[x] = TQXRGB{src[4 * x], src[4 * x + 1], src[4 * x + 2]};
            if (uint8_t* a = alpha.Row(order(y))) {
                uint8_t orAll = 0;
                uint8_t andAll = 255;
                for (int32_t x = 0; x < w; ++x) {
                    a[x] = src[4 * x + 3];
                    orAll |= a[x];
                    andAll &= a[x];
                }
                alpha.Seen(orAll, andAll);
            }
        });
        alpha.Finish();
        break;
    }
    default:
        break;  // other depths (2 bits, for one) decode nothing
    }
}

void WriteBMPStream(plat::TStream& Stream, TQXBitmap& Bitmap, TQXIOParams& IOParams, TQXProgressRec& Progress,
                    bool SaveAlpha)
{
    const int32_t width = Bitmap.GetWidth();
    const int32_t height = Bitmap.GetHeight();
    if (Bitmap.IsEmpty() || width <= 0 || height <= 0) {
        Progress.SetAborting();
        return;
    }
    int32_t bits;
    if (IOParams.BitsPerSample == 1 || IOParams.BitsPerSample == 4)
        bits = IOParams.BitsPerSample;
    else if (IOParams.SamplesPerPixel == 1)
        bits = 8;
    else
        bits = Bitmap.HasAlphaChannel() ? 32 : 24;

    const bool core = IOParams.BMPVersion == 2;
    // The core header holds 16-bit sides: a larger image cannot be described.
    if (core && (width > 65535 || height > 65535)) {
        Progress.SetAborting();
        return;
    }
    const int32_t headerSize = core ? kCoreHeaderSize : IOParams.BMPVersion == 3 ? kLongHeaderSize : kInfoHeaderSize;
    const bool rle = !core && IOParams.BMPCompression == 1 && (bits == 4 || bits == 8);
    const int32_t rowLength = ComputeRowLength(width, bits, 32);
    if (rowLength <= 0) {
        Progress.SetAborting();
        return;
    }

    bool failed = false;
    auto write = [&](const void* data, int64_t count) {
        if (!failed)
            WriteStreamChecked(Stream, failed, data, count);
    };

    const int64_t start = Stream.Position();
    uint8_t fileHeader[kFileHeaderSize] = {};
    Put16(fileHeader, kBMType);
    write(fileHeader, sizeof fileHeader);

    uint8_t header[kLongHeaderSize] = {};
    Put32(header, uint32_t(headerSize));
    if (core) {
        Put16(header + 4, uint32_t(width));
        Put16(header + 6, uint32_t(height));
        Put16(header + 8, 1);
    } else {
        Put32(header + 4, uint32_t(width));
        Put32(header + 8, uint32_t(height));
        Put16(header + 12, 1);
        Put32(header + 16, rle ? (bits == 4 ? 2 : 1) : 0);
        Put32(header + 24, uint32_t(std::lround(std::nearbyint(IOParams.DpiX / 2.54 * 100))));
        Put32(header + 28, uint32_t(std::lround(std::nearbyint(IOParams.DpiY / 2.54 * 100))));
        Put32(header + 32, bits <= 8 ? 1u << bits : 0);
        Put32(header + 36, 1u << (bits % 32));
    }
    write(header, headerSize);

    // Writes the palette as 3-byte entries after the core header, else as 4-byte ones.
    auto writePalette = [&](const std::vector<TQXRGB>& palette) {
        std::vector<uint8_t> raw;
        for (const TQXRGB& c : palette) {
            raw.insert(raw.end(), {c.b, c.g, c.r});
            if (!core)
                raw.push_back(0);
        }
        write(raw.data(), int64_t(raw.size()));
    };

    int64_t dataStart = 0;
    // Rows are made and written in pieces of at most kRowPiece pixels (a multiple of 8, so that
    // each piece but a row's last fills whole bytes), so that the buffers stay small however wide
    // the picture.
    constexpr int32_t kRowPiece = 1 << 16;
    std::vector<uint8_t> out(size_t(std::min<int64_t>(rowLength, int64_t(kRowPiece) * bits / 8 + 4)));
    TQXRowProgress rows(Progress, height);
    // Rows go bottom first; makePiece(y, x0, n, bytes) fills the first `bytes` bytes of `out` (which
    // come zeroed) with the file row's bytes for pixels x0..x0+n-1, the last piece with the row's
    // padding.
    auto writeRows = [&](auto makePiece) {
        dataStart = Stream.Position();
        for (int32_t i = 0; i < height; ++i) {
            if (rows.Stop(i) || failed)
                return;
            const int32_t y = height - 1 - i;
            int64_t done = 0;
            for (int32_t x0 = 0; x0 < width; x0 += kRowPiece) {
                const int32_t n = std::min(kRowPiece, width - x0);
                const int64_t bytes = x0 + n == width ? rowLength - done : int64_t(n) * bits / 8;
                std::fill_n(out.begin(), bytes, 0);
                makePiece(y, x0, n, bytes);
                write(out.data(), bytes);
                done += bytes;
            }
        }
    };

    std::unique_ptr<TQXBitmap> copy;
    if (bits == 4 || bits == 8) {
        // Anything but a paletted or 24-bit image is quantised from its 24-bit copy.
        TQXBitmap* work = &Bitmap;
        const TQXPixelFormat format = Bitmap.GetPixelFormat();
        if (format != qx8p && format != qx24RGB) {
            copy = CopyAs(Bitmap, qx24RGB);
            if (!copy) {
                Progress.SetAborting();
                return;
            }
            work = copy.get();
        }
        const int32_t colours = 1 << bits;
        std::vector<TQXRGB> palette(size_t(colours), TQXRGB{0, 0, 0});
        TQXQuantizer quantizer(*work, palette, colours, true);
        IOParams.Palette = palette;
        writePalette(palette);

        // A paletted image's indexes map straight at 8 bits; at 4 bits each palette colour is
        // mapped to its entry so that indexes above 15 cannot spill into the next pixel.
        const bool paletted = work->GetPixelFormat() == qx8p;
        std::array<uint8_t, 256> indexMap{};
        if (paletted) {
            for (int32_t i = 0; i < 256; ++i) {
                TQXRGB c{0, 0, 0};
                work->GetPaletteColor(i, c);
                indexMap[size_t(i)] = bits == 8 ? uint8_t(i) : uint8_t(quantizer.RGBToIndex(c) & 15);
            }
        }
        // The indexes of pixels x0..x0+n-1 of row y.
        auto indexesOf = [&](int32_t y, int32_t x0, int32_t n, uint8_t* idx) {
            const uint8_t* src = work->GetScanline(y);
            if (paletted) {
                for (int32_t x = 0; x < n; ++x)
                    idx[x] = indexMap[src[x0 + x]];
            } else {
                const TQXRGB* px = reinterpret_cast<const TQXRGB*>(src) + x0;
                for (int32_t x = 0; x < n; ++x)
                    idx[x] = uint8_t(quantizer.RGBToIndex(px[x]));
            }
        };
        std::vector<uint8_t> indexes(size_t(std::min(width, kRowPiece)));
        if (rle) {
            // Each row's codes gather in `out` and go to the stream whenever it could not take
            // the next piece.
            out.assign(size_t(kRowPiece), 0);
            size_t pending = 0;
            auto emit = [&](const uint8_t* code, int32_t n) {
                if (pending + size_t(n) > out.size()) {
                    write(out.data(), int64_t(pending));
                    pending = 0;
                }
                std::memcpy(out.data() + pending, code, size_t(n));
                pending += size_t(n);
            };
            dataStart = Stream.Position();
            for (int32_t i = 0; i < height; ++i) {
                if (rows.Stop(i) || failed)
                    break;
                const int32_t y = height - 1 - i;
                EncodeRLE(
                    width, bits, [&](int32_t from, int32_t n, uint8_t* dst) { indexesOf(y, from, n, dst); },
                    indexes.data(), int32_t(indexes.size()), emit);
                write(out.data(), int64_t(pending));
                pending = 0;
            }
            if (!Progress.IsAborting() && !failed) {
                const uint8_t endOfBitmap[2] = {0, 1};
                write(endOfBitmap, 2);
            }
        } else {
            writeRows([&](int32_t y, int32_t x0, int32_t n, int64_t) {
                if (bits == 8) {
                    indexesOf(y, x0, n, out.data());
                } else {
                    indexesOf(y, x0, n, indexes.data());
                    for (int32_t x = 0; x < n; ++x)
                        out[size_t(x >> 1)] |= uint8_t((indexes[size_t(x)] & 15) << ((x & 1) ? 0 : 4));
                }
            });
        }
    } else if (bits == 1) {
        TQXBitmap* work = &Bitmap;
        std::vector<TQXRGB> palette{TQXRGB{0, 0, 0}, TQXRGB{255, 255, 255}};
        if (Bitmap.GetPixelFormat() != qx1g) {
            TQXRGB dark{}, light{};
            copy = MakeColorBilevelBitmap(Bitmap, dark, light);
            if (copy)
                palette = {dark, light};
            else
                copy = CopyAs(Bitmap, qx1g);
            if (!copy) {
                Progress.SetAborting();
                return;
            }
            work = copy.get();
        }
        IOParams.Palette = palette;
        writePalette(palette);
        // The bitmap's rows are copied as they are, their padding with them.
        const int64_t rowBytes = std::min(rowLength, work->GetRowLen());
        writeRows([&](int32_t y, int32_t x0, int32_t, int64_t bytes) {
            const int64_t from = x0 / 8;
            const int64_t take = std::min(bytes, rowBytes - from);
            if (take > 0)
                std::memcpy(out.data(), work->GetScanline(y) + from, size_t(take));
        });
    } else {
        // 24 and 32 bits from a 24-bit image (a copy when the bitmap is in another format).
        TQXBitmap* work = &Bitmap;
        if (Bitmap.GetPixelFormat() != qx24RGB) {
            copy = CopyAs(Bitmap, qx24RGB);
            if (!copy) {
                Progress.SetAborting();
                return;
            }
            work = copy.get();
        }
        if (bits == 24) {
            writeRows([&](int32_t y, int32_t x0, int32_t n, int64_t) {
                std::memcpy(out.data(), work->GetScanline(y) + size_t(x0) * 3, size_t(n) * 3);
            });
        } else {
            TQXBitmap* alpha = SaveAlpha ? Bitmap.AlphaChannel() : nullptr;
            writeRows([&](int32_t y, int32_t x0, int32_t n, int64_t) {
                const TQXRGB* px = reinterpret_cast<const TQXRGB*>(work->GetScanline(y)) + x0;
                const uint8_t* a = alpha ? alpha->GetScanline(y) + x0 : nullptr;
                uint8_t* o = out.data();
                for (int32_t x = 0; x < n; ++x, o += 4) {
                    o[0] = px[x].b;
                    o[1] = px[x].g;
                    o[2] = px[x].r;
                    o[3] = a ? a[x] : 255;
                }
            });
        }
    }

    if (failed) {
        Progress.SetAborting();
        return;
    }
    if (Progress.IsAborting())
        return;
    const int64_t end = Stream.Position();
    Put32(fileHeader + 2, uint32_t(end - start));
    Put32(fileHeader + 10, uint32_t(dataStart - start));
    if (core) {
        Put16(header + 10, uint32_t(bits));
    } else {
        Put16(header + 14, uint32_t(bits));
        Put32(header + 20, uint32_t(end - dataStart));
    }
    Stream.Seek(start, plat::soBeginning);
    write(fileHeader, sizeof fileHeader);
    write(header, headerSize);
    Stream.Seek(end, plat::soBeginning);
    if (failed)
        Progress.SetAborting();
}

}  // namespace imaging

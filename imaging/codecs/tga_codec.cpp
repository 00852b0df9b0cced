/*
 * Reads and writes Truevision TGA images between a stream and a TQXBitmap, together with the TGA
 * fields of TQXIOParams. Reading first takes the extension area through the footer at the stream's
 * end, then seeks back for the header, ID and colour map. It checks that the remaining bytes can
 * cover the picture and decodes line by line through TBufferedReader and TLineDecoder, with alpha
 * going to a separate 8-bit mask. Writing picks a depth from the sample layout and the mask,
 * converts or quantizes the bitmap, writes header, ID, map and top-down rows, then the extension
 * area and a footer pointing at it. Both directions report failure through the progress record's
 * aborting flag.
 */
#include "imaging/codecs/tga_codec.h"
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
#include "platform/datetime.h"
#include "platform/streams.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

namespace imaging {

namespace {

constexpr int32_t kHeaderSize = 18;
// The footer is a 4-byte extension offset at byte 0, then the 18-byte signature at byte 8: 8 + 18
// = 26.
constexpr int32_t kFooterSize = 26;
constexpr int32_t kExtensionSize = 495;
constexpr char kSignature[] = "TRUEVISION-XFILE.";  // 17 characters and a 0 byte: 18

// Types 9, 10 and 11 are the run-length forms of 1, 2 and 3; the reader and writer treat any type
// of 9 or more as compressed.
bool ValidImageType(uint8_t t) { return t == 1 || t == 2 || t == 3 || t == 9 || t == 10 || t == 11; }
bool ValidDepth(uint8_t d) { return d == 1 || d == 4 || d == 8 || d == 16 || d == 24 || d == 32; }

// Reads the stream through an 8192-byte buffer; bytes past the end read as 0.
class TBufferedReader {
public:
    explicit TBufferedReader(plat::TStream& stream) : FStream(stream) {}
    // Fills out with exactly count bytes. Once the stream is exhausted, the rest is zeroed, so a
    // truncated file decodes the missing pixels as 0 rather than leaving the line buffer stale.
    void Read(uint8_t* out, size_t count)
    {
        while (count > 0) {
            if (FPos == FLen && !Refill()) {
                std::memset(out, 0, count);
                return;
            }
            const size_t n = std::min(count, FLen - FPos);
            std::memcpy(out, FBuffer.data() + FPos, n);
            FPos += n;
            out += n;
            count -= n;
        }
    }
    uint8_t Byte()
    {
        uint8_t b = 0;
        Read(&b, 1);
        return b;
    }

private:
    // FEnded keeps a stream that once returned nothing, or failed with a negative count, from
    // being read again on later calls.
    bool Refill()
    {
        if (FEnded)
            return false;
        const int64_t got = FStream.Read(FBuffer.data(), int64_t(FBuffer.size()));
        FPos = 0;
        FLen = got > 0 ? size_t(got) : 0;
        FEnded = FLen == 0;
        return FLen > 0;
    }
    plat::TStream& FStream;
    std::array<uint8_t, 8192> FBuffer{};
    size_t FPos = 0;
    size_t FLen = 0;
    bool FEnded = false;
};

// Decodes one line of `units` values of `unitSize` bytes at a time. Run-length packets may run past
// a line's end: their remainder is carried into the next line.
class TLineDecoder {
public:
    TLineDecoder(TBufferedReader& reader, bool rle, int32_t unitSize)
        : FReader(reader), FRle(rle), FUnitSize(size_t(unitSize))
    {
    }
    // The packet state in FLeft, FRun and FValue survives between calls. A packet of 10 pixels
    // that starts 3 units before a line's end gives 3 here and its other 7 to the next call; raw
    // packets are resumed the same way.
    void Decode(uint8_t* line, int32_t units)
    {
        if (!FRle) {
            FReader.Read(line, size_t(units) * FUnitSize);
            return;
        }
        int32_t x = 0;
        while (x < units) {
            if (FLeft == 0) {
                const uint8_t h = FReader.Byte();
                // The low 7 bits hold the pixel count minus one, so a header of 0x85 is a run of 6
                // copies, and 0x05 is 6 raw pixels.
                FLeft = (h & 127) + 1;
                FRun = (h & 128) != 0;
                if (FRun)
                    FReader.Read(FValue.data(), FUnitSize);
            }
            const int32_t n = std::min(FLeft, units - x);
            uint8_t* out = line + size_t(x) * FUnitSize;
            if (FRun) {
                for (int32_t k = 0; k < n; ++k, out += FUnitSize)
                    std::memcpy(out, FValue.data(), FUnitSize);
            } else {
                FReader.Read(out, size_t(n) * FUnitSize);
            }
            x += n;
            FLeft -= n;
        }
    }

private:
    TBufferedReader& FReader;
    bool FRle;
    size_t FUnitSize;
    int32_t FLeft = 0;
    bool FRun = false;
    // Four bytes suffice because a unit is at most 4 bytes: a 32-bit pixel, with depths up to 8
    // decoded a byte at a time.
    std::array<uint8_t, 4> FValue{};
};

// Reads the extension area named by the footer into the block; nothing when the stream is
// shorter than a footer, the signature is missing or the area does not lie between the image's
// start and the footer.
void ReadExtension(plat::TStream& stream, int64_t start, TQXIOParams& io)
{
    // Moves the stream position; the caller must seek back to the image's start afterwards.
    const int64_t size = stream.Size();
    if (size - start < kFooterSize)
        return;
    uint8_t footer[kFooterSize];
    stream.Seek(size - kFooterSize, plat::soBeginning);
    if (stream.Read(footer, kFooterSize) != kFooterSize)
        return;
    // The comparison covers the 17 signature characters and the terminating 0 byte.
    if (std::memcmp(footer + 8, kSignature, 18) != 0)
        return;
    const int64_t offset = Get32(footer);
    // Rejects an offset that would place the area inside the header or overlapping the footer. The
    // area must fit wholly before the footer.
    if (offset < kHeaderSize || start + offset + kExtensionSize > size - kFooterSize)
        return;
    uint8_t ext[kExtensionSize];
    stream.Seek(start + offset, plat::soBeginning);
    if (stream.Read(ext, kExtensionSize) != kExtensionSize)
        return;
    auto text = [&](int32_t at) {
        const char* s = reinterpret_cast<const char*>(ext + at);
        // Each text field is at most 40 bytes and is cut at its first 0 byte when shorter.
        return plat::ByteString(s, strnlen(s, 40));
    };
    io.TGAAuthor = text(2);
    io.TGAJobName = text(379);
    const int month = Get16(ext + 367), day = Get16(ext + 369), year = Get16(ext + 371);
    const int hour = Get16(ext + 373), minute = Get16(ext + 375), second = Get16(ext + 377);
    // Out-of-range or all-zero stamps leave the caller's default date. TryEncodeDate also rejects
    // combinations such as day 31 of a 30-day month.
    if (month != 0 && day != 0 && year != 0 && year < 2500 && month <= 12 && day <= 31 && hour < 24 && minute < 60 &&
        second < 60) {
        plat::TDateTime date = 0, time = 0;
        if (plat::TryEncodeDate(year, month, day, date) && plat::TryEncodeTime(hour, minute, second, 0, time))
            io.TGADate = date + time;
    }
    // The file stores the background colour as blue, green, red at bytes 471 to 473, matching the
    // order TQXRGB's braces take throughout this file.
    io.TGABackground = TQXRGB{ext[473], ext[472], ext[471]};
    auto ratio = [&](int32_t at, double& value) {
        const uint16_t num = Get16(ext + at), den = Get16(ext + at + 2);
        // A zero numerator or denominator means "not given", and the default already set by the
        // caller stays.
        if (num != 0 && den != 0)
            value = double(num) / double(den);
    };
    ratio(474, io.TGAAspectRatio);
    ratio(478, io.TGAGamma);
}

// A positive value as a 16-bit fraction: the largest power-of-ten denominator up to 10000 that
// keeps the numerator within 16 bits.
void PutRatio(uint8_t* p, double value)
{
    if (!(value > 0)) {
        Put16(p, 0);
        Put16(p + 2, 0);
        return;
    }
    // Example: a gamma of 2.2 gives 22000/10000. An aspect ratio of 10 exceeds 65535 at 10000, so
    // it becomes 10000/1000. Values of 65535 and above end with denominator 1 and a numerator
    // capped at 65535.
    uint32_t den = 10000;
    while (den > 1 && value * den > 65535.0)
        den /= 10;
    const double num = std::min(std::trunc(value * den), 65535.0);
    Put16(p, uint32_t(num));
    Put16(p + 2, den);
}

}  // namespace

bool IsTGAStream(plat::TStream& Stream)
{
    // Restoring the position lets a caller probe several formats on the same stream.
    const int64_t pos = Stream.Position();
    uint8_t h[kHeaderSize];
    const bool got = Stream.Read(h, kHeaderSize) == kHeaderSize;
    Stream.Seek(pos, plat::soBeginning);
    return got && ValidImageType(h[2]) && h[1] <= 1 && ValidDepth(h[16]) && Get16(h + 12) != 0 &&
           Get16(h + 14) != 0;
}

void ReadTGAStream(plat::TStream& Stream, TQXBitmap& Bitmap, TQXIOParams& IOParams, TQXProgressRec& Progress,
                   bool Preview, std::unique_ptr<TQXMask>& AlphaMask, bool IgnoreAlpha)
{
    // The extension offset in the footer is relative to this position, so images embedded in a
    // larger stream still resolve correctly.
    const int64_t start = Stream.Position();
    IOParams.TGAAuthor.clear();
    IOParams.TGAJobName.clear();
    // Defaults come first so that a file without an extension area, or with an invalid one, still
    // leaves every TGA field defined.
    IOParams.TGADate = plat::Date();
    IOParams.TGABackground = TQXRGB{0, 0, 0};
    IOParams.TGAAspectRatio = 1.0;
    IOParams.TGAGamma = 2.2;
    ReadExtension(Stream, start, IOParams);

    // Needed because ReadExtension left the position near the stream's end.
    Stream.Seek(start, plat::soBeginning);
    uint8_t h[kHeaderSize];
    if (Stream.Read(h, kHeaderSize) != kHeaderSize || !ValidImageType(h[2]) || !ValidDepth(h[16])) {
        Progress.SetAborting();
        return;
    }
    const uint8_t imageType = h[2];
    const uint8_t depth = h[16];
    const uint8_t descriptor = h[17];
    const bool hasMap = h[1] == 1;
    const int32_t mapFirst = Get16(h + 3);
    const int32_t mapLength = Get16(h + 5);
    const int32_t mapEntryBits = h[7];
    IOParams.TGAXPos = Get16(h + 8);
    IOParams.TGAYPos = Get16(h + 10);
    const int32_t width = Get16(h + 12);
    const int32_t height = Get16(h + 14);
    // Grey images of 16 bits hold a grey byte and an alpha byte per pixel.
    const bool greyAlpha = (imageType == 3 || imageType == 11) && depth == 16;

    // h[0] is the ID length, 0 to 255 bytes, read right after the header.
    std::string id(h[0], '\0');
    if (h[0] != 0 && Stream.Read(id.data(), h[0]) != h[0]) {
        Progress.SetAborting();
        return;
    }
    IOParams.TGAImageID = plat::ByteString(id.c_str());

    // 256 entries so that any index reads a defined colour; by default a 3-3-2 colour cube.
    std::array<TQXRGB, 256> palette{};
    std::array<uint8_t, 256> paletteAlpha{};
    paletteAlpha.fill(255);
    bool paletteHasAlpha = false;
    for (int32_t i = 0; i < 256; ++i) {
        // Three bits of red, three of green and two of blue. For example, i = 255 gives r = 7, g =
        // 7, b = 3 and the colour 252, 252, 252, each channel landing near the middle of its step.
        const int32_t r = i >> 5, g = (i >> 2) & 7, b = i & 3;
        palette[size_t(i)] = TQXRGB{uint8_t(b * 64 + 60), uint8_t(g * 32 + 28), uint8_t(r * 32 + 28)};
    }
    IOParams.Palette.clear();
    if (hasMap) {
        // Rounds bits up to whole bytes: 15- and 16-bit entries take 2 bytes, 24 take 3, 32 take
        // 4. The whole map is read even when its entries are ignored, so the pixel data starts at
        // the right place.
        const int32_t entryBytes = (mapEntryBits + 7) / 8;
        std::vector<uint8_t> raw(size_t(mapLength) * size_t(entryBytes));
        if (!raw.empty() && Stream.Read(raw.data(), int64_t(raw.size())) != int64_t(raw.size())) {
            Progress.SetAborting();
            return;
        }
        // Entries past index 255 are passed over: no pixel of at most 8 bits can name them.
        for (int32_t i = 0; i < mapLength && mapFirst + i < 256; ++i) {
            const uint8_t* e = raw.data() + size_t(i) * size_t(entryBytes);
            TQXRGB& c = palette[size_t(mapFirst + i)];
            if (mapEntryBits == 15 || mapEntryBits == 16) {
                const uint16_t v = Get16(e);
                // Five bits each of blue (low), green and red, shifted to 8 bits: 0x7FFF gives 248
                // in every channel.
                c = TQXRGB{uint8_t((v & 31) << 3), uint8_t(((v >> 5) & 31) << 3), uint8_t(((v >> 10) & 31) << 3)};
            } else if (mapEntryBits == 24 || mapEntryBits == 32) {
                c = TQXRGB{e[0], e[1], e[2]};
                if (mapEntryBits == 32)
                    paletteAlpha[size_t(mapFirst + i)] = e[3];
            }
        }
        // Only 32-bit entries carry alpha; any other entry size keeps alpha at 255.
        paletteHasAlpha = mapEntryBits == 32;
        IOParams.Palette.assign(palette.begin(), palette.begin() + std::min(mapLength, 256));
        IOParams.TGAGrayLevel = false;
    } else if (depth == 8) {
        for (int32_t i = 0; i < 256; ++i)
            palette[size_t(i)] = TQXRGB{uint8_t(i), uint8_t(i), uint8_t(i)};
        IOParams.Palette.assign(palette.begin(), palette.end());
        IOParams.TGAGrayLevel = true;
    }
    if (depth == 1) {
        palette[0] = TQXRGB{0, 0, 0};
        palette[1] = TQXRGB{255, 255, 255};
    }

    IOParams.TGACompressed = imageType >= 9;
    IOParams.Width = width;
    IOParams.Height = height;
    IOParams.StoredWidth = width;
    IOParams.StoredHeight = height;
    IOParams.SetDpiX(DefaultDpiX);
    IOParams.SetDpiY(DefaultDpiY);
    IOParams.SetImageCount(1);
    switch (depth) {
    case 1:
        IOParams.BitsPerSample = 1;
        IOParams.SamplesPerPixel = 1;
        break;
    case 4:
        IOParams.BitsPerSample = 4;
        IOParams.SamplesPerPixel = 1;
        break;
    case 8:
        IOParams.BitsPerSample = 8;
        IOParams.SamplesPerPixel = 1;
        break;
    case 16:
        // A 16-bit colour pixel is three 5-bit samples; a grey 16-bit pixel is one 8-bit grey
        // sample, its alpha byte counted apart.
        IOParams.BitsPerSample = greyAlpha ? 8 : 5;
        IOParams.SamplesPerPixel = greyAlpha ? 1 : 3;
        break;
    case 24:
        IOParams.BitsPerSample = 8;
        IOParams.SamplesPerPixel = 3;
        break;
    default:
        IOParams.BitsPerSample = 8;
        IOParams.SamplesPerPixel = 4;
        break;
    }
    // A preview stops here, before any size check or allocation.
    if (Preview)
        return;

    // The pixel data must be able to fill the picture: a run-length packet of 1 + n bytes gives
    // at most 128 pixels, raw data a pixel per depth bits.
    const int64_t left = std::max<int64_t>(Stream.Size() - Stream.Position(), 0);
    const int64_t pixelBytes = std::max<int64_t>((depth + 7) / 8, 1);
    // Example: 100 bytes left at 24 bits give (100 + 3) / 4 x 128 = 3200 pixels if run-length
    // coded, and 100 x 8 / 24 = 33 if raw.
    const int64_t coverable = imageType >= 9 ? (left + pixelBytes) / (1 + pixelBytes) * 128 : left * 8 / std::max<int>(depth, 1);
    // Held beside the bitmap: the 8-bit alpha mask when the file may carry alpha, and a file line
    // with its alpha bytes.
    const bool mayHaveAlpha = !IgnoreAlpha && (depth == 32 || greyAlpha || (hasMap && mapEntryBits == 32 && depth <= 8));
    // The five bytes a pixel cover the decoded line of up to 4 bytes and its alpha byte.
    const int64_t heldBytes = (mayHaveAlpha ? CodecBitmapBytes(width, height, 8) : 0) + int64_t(width) * 5;
    // Checks the allocation's size and that the data could fill the picture before any memory is
    // taken, then allocates. Any failure aborts with Bitmap left as Allocate left it.
    if (!CodecBitmapFits(width, height, depth == 1 ? 1 : 24, heldBytes) ||
        !CodecDataCanFill(int64_t(width) * height, coverable) ||
        !Bitmap.Allocate(width, height, depth == 1 ? qx1g : qx24RGB)) {
        Progress.SetAborting();
        return;
    }
    TQXMask* mask = nullptr;
    if (greyAlpha && !hasMap)
        IOParams.TGAGrayLevel = true;
    if (mayHaveAlpha) {
        AlphaMask = std::make_unique<TQXMask>();
        mask = AlphaMask.get();
        mask->AllocateBits(width, height, 8);
        // Starts fully opaque, so rows never reached, after an early stop, count as opaque.
        mask->Fill(255);
        mask->SetFull(false);
    }

    // 1- and 4-bit lines are decoded as packed bytes; other depths pixel by pixel.
    const int32_t unitSize = depth <= 8 ? 1 : depth / 8;
    // Example: a width of 10 needs 2 packed bytes at 1 bit and 5 at 4 bits; run-length packets
    // then count bytes, not pixels, at these depths.
    const int32_t units = depth == 1 ? (width + 7) / 8 : depth == 4 ? (width + 1) / 2 : width;
    std::vector<uint8_t> line(size_t(units) * size_t(unitSize));
    // Stays 255 for pixel formats without alpha, so copying it into the mask would mark every
    // pixel opaque.
    std::vector<uint8_t> alpha(size_t(width), 255);
    TBufferedReader reader(Stream);
    TLineDecoder decoder(reader, imageType >= 9, unitSize);
    const bool topDown = (descriptor & 0x20) != 0;
    // Mirroring is done only where each pixel is a TQXRGB in the bitmap row. Packed 1-bit rows are
    // copied as they are.
    const bool rightToLeft = (descriptor & 0x10) != 0 && depth >= 8;
    const TQXRGB* pal = palette.data();
    const uint8_t* palA = paletteAlpha.data();
    uint8_t anyAlpha = 0;
    TQXRowProgress rows(Progress, height);
    for (int32_t y = 0; y < height; ++y) {
        if (rows.Stop(y))
            break;
        const int32_t row = topDown ? y : height - 1 - y;
        decoder.Decode(line.data(), units);
        uint8_t* dst = Bitmap.GetScanline(row);
        const uint8_t* src = line.data();
        uint8_t* a = alpha.data();
        TQXRGB* out = reinterpret_cast<TQXRGB*>(dst);
        switch (depth) {
        case 1:
            std::memcpy(dst, src, size_t(std::min(units, Bitmap.GetRowLen())));
            break;
        case 4:
            for (int32_t x = 0; x < width; ++x) {
                // Even pixels take the high nibble, odd ones the low nibble.
                const uint8_t i = (x & 1) ? src[x >> 1] & 15 : src[x >> 1] >> 4;
                out[x] = pal[i];
                a[x] = palA[i];
            }
            break;
        case 8:
            for (int32_t x = 0; x < width; ++x) {
                out[x] = pal[src[x]];
                a[x] = palA[src[x]];
            }
            break;
        case 16:
            if (greyAlpha) {
                for (int32_t x = 0; x < width; ++x) {
                    out[x] = TQXRGB{src[2 * x], src[2 * x], src[2 * x]};
                    a[x] = src[2 * x + 1];
                }
                break;
            }
            for (int32_t x = 0; x < width; ++x) {
                const uint16_t v = Get16(src + 2 * x);
                out[x] = TQXRGB{uint8_t((v & 31) << 3), uint8_t(((v >> 5) & 31) << 3), uint8_t(((v >> 10) & 31) << 3)};
            }
            break;
        case 24:
            // TGA stores 24-bit pixels as blue, green, red, which the qx24RGB row takes byte for
            // byte.
            std::memcpy(dst, src, size_t(width) * 3);
            break;
        default:
            for (int32_t x = 0; x < width; ++x) {
                out[x] = TQXRGB{src[4 * x], src[4 * x + 1], src[4 * x + 2]};
                a[x] = src[4 * x + 3];
            }
            break;
        }
        if (rightToLeft) {
            std::reverse(out, out + width);
            std::reverse(a, a + width);
        }
        if (mask && (depth == 32 || greyAlpha || paletteHasAlpha)) {
            std::memcpy(mask->GetScanline(row), a, size_t(width));
            for (int32_t x = 0; x < width; ++x)
                anyAlpha |= a[x];
        }
    }
    if (mask) {
        // An all-zero alpha channel is taken to carry no transparency, so the mask is dropped
        // rather than making the image invisible.
        if (anyAlpha == 0) {
            AlphaMask.reset();
        } else {
            mask->RecalcBounds();
        }
    }
}

int32_t EncodeTGARLELine(const uint8_t* pixels, int32_t count, int32_t pixelSize, uint8_t* out)
{
    const size_t ps = size_t(pixelSize);
    // Compares two whole pixels of ps bytes each.
    auto same = [&](int32_t i, int32_t j) { return std::memcmp(pixels + size_t(i) * ps, pixels + size_t(j) * ps, ps) == 0; };
    int32_t o = 0;
    int32_t i = 0;
    while (i < count) {
        int32_t run = 1;
        // A run packet holds at most 128 pixels because its 7-bit count stores the length minus
        // one.
        while (i + run < count && run < 128 && same(i, i + run))
            ++run;
        if (run >= 2) {
            out[o++] = uint8_t(0x80 | (run - 1));
            std::memcpy(out + o, pixels + size_t(i) * ps, ps);
            o += pixelSize;
            i += run;
            continue;
        }
        // Raw packet: up to the next pair of equal pixels, at most 128.
        int32_t n = 1;
        // A raw packet stops before the first pair of equal pixels so that the pair can start a
        // run. Example: A A B C C, one byte each, gives 0x81 A, 0x00 B, 0x81 C: 6 bytes.
        while (i + n < count && n < 128 && !(i + n + 1 < count && same(i + n, i + n + 1)))
            ++n;
        out[o++] = uint8_t(n - 1);
        std::memcpy(out + o, pixels + size_t(i) * ps, size_t(n) * ps);
        o += n * pixelSize;
        i += n;
    }
    return o;
}

void WriteTGAStream(plat::TStream& Stream, TQXBitmap& Bitmap, TQXIOParams& IOParams, TQXMask* AlphaMask,
                    TQXProgressRec& Progress)
{
    const TQXPixelFormat format = Bitmap.GetPixelFormat();
    // Other formats return without setting the aborting flag.
    if (format != qx24RGB && format != qx1g)
        return;
    const int32_t width = Bitmap.GetWidth();
    const int32_t height = Bitmap.GetHeight();
    // Width and height are stored in 16-bit header fields.
    if (Bitmap.IsEmpty() || width <= 0 || height <= 0 || width > 65535 || height > 65535) {
        Progress.SetAborting();
        return;
    }
    // A mask smaller than the bitmap or not 8 bits a pixel is ignored, and the image is written
    // without alpha.
    if (AlphaMask && (AlphaMask->Width() < width || AlphaMask->Height() < height || AlphaMask->BitsPerPixel() != 8))
        AlphaMask = nullptr;

    if (AlphaMask && AlphaMask->Full())
        AlphaMask = nullptr;

    // One sample has no room for alpha: a picture with transparency goes as 32 bits.
    int32_t depth;
    // With one sample and no mask, BitsPerSample 1 or 4 is kept and any other value becomes 8.
    // Otherwise, 32 bits with a mask and 24 without.
    if (IOParams.SamplesPerPixel == 1 && !AlphaMask)
        depth = IOParams.BitsPerSample == 1 ? 1 : IOParams.BitsPerSample == 4 ? 4 : 8;
    else
        depth = AlphaMask ? 32 : 24;
    // A 1-bit file is black and white: one or two other colours go through an 8-bit colour map.
    std::unique_ptr<TQXBitmap> copy;
    bool colourPair = false;
    if (depth == 1 && format != qx1g) {
        TQXRGB dark{}, light{};
        // When the two colours are not black and white, the image goes as 8 bits through a colour
        // map instead, and the bilevel copy is discarded. A result whose two colours are equal is
        // discarded too, and CopyAs below makes the qx1g copy.
        copy = MakeColorBilevelBitmap(Bitmap, dark, light);
        colourPair = copy && !IsBlackAndWhitePair(dark, light);
        if (colourPair)
            depth = 8;
        if (colourPair || (copy && dark == light))
            copy.reset();
    }
    // Run-length coding is written only for 8 and 24 bits; IOParams is updated to show what was
    // actually written.
    const bool rle = IOParams.TGACompressed && (depth == 8 || depth == 24);
    IOParams.TGACompressed = rle;
    // A grey 8-bit file stores each pixel's grey level with no colour map, rather than a palette
    // index.
    const bool grey = depth == 8 && IOParams.TGAGrayLevel && !colourPair;

    // The working image: qx1g for 1 bit, qx24RGB otherwise.
    TQXBitmap* work = &Bitmap;
    if (depth == 1 && format != qx1g) {
        if (!copy)
            copy = CopyAs(Bitmap, qx1g);
    } else if (depth != 1 && format != qx24RGB) {
        copy = CopyAs(Bitmap, qx24RGB);
    }
    if (copy)
        work = copy.get();
    else if (work->GetPixelFormat() != (depth == 1 ? qx1g : qx24RGB)) {
        Progress.SetAborting();
        return;
    }

    std::vector<TQXRGB> palette;
    std::unique_ptr<TQXQuantizer> quantizer;
    // The palette of 16 or 256 entries handed to the quantizer is stored in IOParams and written
    // as the colour map.
    if (depth == 4 || depth == 8) {
        palette.assign(size_t(1) << depth, TQXRGB{0, 0, 0});
        quantizer = std::make_unique<TQXQuantizer>(*work, palette, int32_t(palette.size()), true);
        IOParams.Palette = palette;
    } else if (depth == 1) {
        IOParams.Palette = {TQXRGB{0, 0, 0}, TQXRGB{255, 255, 255}};
    }

    bool failed = false;
    // After the first failed write, all later writes are skipped, and the flag is checked after
    // the rows and at the end.
    auto write = [&](const void* data, int64_t count) {
        if (!failed)
            WriteStreamChecked(Stream, failed, data, count);
    };
    const int64_t start = Stream.Position();
    const plat::ByteString id = IOParams.TGAImageID.substr(0, 254);
    uint8_t h[kHeaderSize] = {};
    // The ID is written with its terminating 0 byte. Cutting it to 254 characters keeps the
    // length, plus one, within the byte.
    h[0] = uint8_t(id.size() + 1);
    if (depth == 1) {
        h[2] = 3;
    } else if (depth == 4 || depth == 8) {
        Put16(h + 5, uint32_t(palette.size()));
        h[7] = 24;
        h[1] = grey ? 0 : 1;
        h[2] = grey ? 3 : 1;
    } else {
        h[2] = 2;
        if (depth == 32)
            h[17] = 8;
    }
    if (rle)
        h[2] = uint8_t(h[2] + 8);
    Put16(h + 8, uint32_t(IOParams.TGAXPos));
    Put16(h + 10, uint32_t(IOParams.TGAYPos));
    Put16(h + 12, uint32_t(width));
    Put16(h + 14, uint32_t(height));
    h[16] = uint8_t(depth);
    // Bit 5 marks top-down rows, so rows go out from y = 0 without reordering.
    h[17] |= 0x20;
    write(h, kHeaderSize);
    write(id.c_str(), int64_t(id.size()) + 1);
    if (h[1] == 1) {
        std::vector<uint8_t> map;
        for (const TQXRGB& c : palette)
            map.insert(map.end(), {c.b, c.g, c.r});
        write(map.data(), int64_t(map.size()));
    }

    const int32_t pixelSize = depth <= 8 ? 1 : depth / 8;
    const int32_t lineBytes = depth == 1 ? (width + 7) / 8 : depth == 4 ? (width + 1) / 2 : width * pixelSize;
    std::vector<uint8_t> line(static_cast<size_t>(lineBytes));
    // Each pixel needs at most its own bytes plus one packet header, the bound EncodeTGARLELine
    // requires.
    std::vector<uint8_t> packed(rle ? size_t(width) * size_t(pixelSize + 1) : 0);
    std::array<uint8_t, 256> greyOf{};
    for (size_t i = 0; i < palette.size(); ++i)
        greyOf[i] = RGBToGray(palette[i]);
    TQXRowProgress rows(Progress, height);
    for (int32_t y = 0; y < height && !failed; ++y) {
        if (rows.Stop(y))
            break;
        const uint8_t* src = work->GetScanline(y);
        const TQXRGB* px = reinterpret_cast<const TQXRGB*>(src);
        uint8_t* o = line.data();
        switch (depth) {
        case 1:
            std::memcpy(o, src, size_t(lineBytes));
            break;
        case 4:
            std::fill(line.begin(), line.end(), 0);
            for (int32_t x = 0; x < width; ++x)
                o[x >> 1] |= uint8_t((quantizer->RGBToIndex(px[x]) & 15) << ((x & 1) ? 0 : 4));
            break;
        case 8:
            for (int32_t x = 0; x < width; ++x) {
                const uint8_t i = uint8_t(quantizer->RGBToIndex(px[x]));
                o[x] = grey ? greyOf[i] : i;
            }
            break;
        case 24:
            std::memcpy(o, src, size_t(lineBytes));
            break;
        // Depth 32 is chosen only with a mask, so AlphaMask is set here; pixels go out as blue,
        // green, red, alpha.
        default: {
            const uint8_t* a = AlphaMask->GetScanline(y);
            for (int32_t x = 0; x < width; ++x, o += 4) {
                o[0] = px[x].b;
                o[1] = px[x].g;
                o[2] = px[x].r;
                o[3] = a[x];
            }
            break;
        }
        }
        if (rle)
            write(packed.data(), EncodeTGARLELine(line.data(), width, pixelSize, packed.data()));
        else
            write(line.data(), lineBytes);
    }
    if (failed) {
        Progress.SetAborting();
        return;
    }
    // A stop requested through the progress record leaves the file without an extension area or
    // footer.
    if (Progress.IsAborting())
        return;

    uint8_t ext[kExtensionSize] = {};
    // The area opens with its own size, 495, as a 16-bit value.
    Put16(ext, kExtensionSize);
    std::memcpy(ext + 2, IOParams.TGAAuthor.data(), std::min<size_t>(IOParams.TGAAuthor.size(), 40));
    std::memcpy(ext + 379, IOParams.TGAJobName.data(), std::min<size_t>(IOParams.TGAJobName.size(), 40));
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, ms = 0;
    plat::DecodeDate(IOParams.TGADate, year, month, day);
    plat::DecodeTime(IOParams.TGADate, hour, minute, second, ms);
    const int dateParts[6] = {month, day, year, hour, minute, second};
    // Month, day, year, hour, minute and second go out as 16-bit values at 367 to 377, the layout
    // ReadExtension reads back.
    for (int k = 0; k < 6; ++k)
        Put16(ext + 367 + 2 * k, uint32_t(std::clamp(dateParts[k], 0, 65535)));
    ext[471] = IOParams.TGABackground.r;
    ext[472] = IOParams.TGABackground.g;
    ext[473] = IOParams.TGABackground.b;
    PutRatio(ext + 474, IOParams.TGAAspectRatio);
    PutRatio(ext + 478, IOParams.TGAGamma);
    const int64_t extPos = Stream.Position();
    write(ext, kExtensionSize);

    uint8_t footer[kFooterSize] = {};
    // Relative to the image's start, so ReadExtension's start + offset lands on the area even when
    // the image is embedded in a larger stream.
    Put32(footer, uint32_t(extPos - start));
    std::memcpy(footer + 8, kSignature, 18);
    write(footer, kFooterSize);
    if (failed)
        Progress.SetAborting();
}

}  // namespace imaging

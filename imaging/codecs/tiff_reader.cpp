// TIFF reading: the directory walker, page selection, strip and tile decoding and the conversion
// of the accepted sample layouts into the bitmap's pixel format.

#include "imaging/codecs/tiff_reader.h"

#include "imaging/codecs/ccitt_fax.h"
#include "imaging/codecs/codec_limits.h"
#include "imaging/codecs/tiff_directory.h"
#include "imaging/codecs/tiff_jpeg.h"
#include "imaging/codecs/tiff_metadata.h"
#include "imaging/core/imaging_utils.h"
#include "imaging/core/qxbitmap.h"
#include "imaging/core/qxkutils.h"
#include "imaging/core/qxmask.h"
#include "imaging/io/acquisition.h"
#include "imaging/io/color_conversion.h"
#include "imaging/io/qxioparams.h"
#include "imaging/io/vantrelio_registry.h"
#include "platform/streams.h"
#include "platform/sysutils.h"

#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace imaging {

namespace {

using namespace tiffdir;

constexpr int32_t kMaxExtraSamples = 10;
// Zeros after every strip buffer, so row decoders that read ahead in words stay inside it.
constexpr size_t kStripPad = 16;

// The decoding state of one page.
struct TTIFFVars {
    int32_t width = 0, height = 0;
    int32_t samples = 1, bits = 1;
    int32_t rowsPerStrip = 0;
    int64_t tileWidth = -1, tileLength = -1;
    uint16_t photometric = 2, planar = 1, orientation = 1, compression = 1;
    std::vector<uint32_t> stripOffsets, stripByteCounts, tileOffsets, tileByteCounts;
    std::vector<TQXRGB> colorMap;  // 2^bits entries, empty when absent or short
    int32_t predictor = 1;
    int32_t t4Options = 0, t6Options = 0;
    int32_t fillOrder = 1;
    int32_t ycbcrH = 2, ycbcrV = 2;
    int32_t sampleFormat = 1;  // tag 339: 1 unsigned, 2 signed, 3 floating point, 4 undefined
    uint32_t jpegProc = 0, jpegIF = 0, jpegIFLength = 0;
    plat::ByteString software;
    bool le = true;
    TQXIOParams* params = nullptr;
    TQXMask* mask = nullptr;
    bool ignoreAlpha = true;
    int32_t firstExtra = 0;
    int32_t extraCount = 0;
    int32_t extra[kMaxExtraSamples] = {};
};

uint8_t ReverseBits(uint8_t b)
{
    b = uint8_t((b & 0xF0) >> 4 | (b & 0x0F) << 4);
    b = uint8_t((b & 0xCC) >> 2 | (b & 0x33) << 2);
    return uint8_t((b & 0xAA) >> 1 | (b & 0x55) << 1);
}

// Row decoding state of one strip or tile (or one plane of it).
struct TStripDecoder {
    const uint8_t* data = nullptr;  // the strip's bytes, followed by kStripPad zeros
    size_t size = 0;
    size_t pos = 0;
    std::vector<uint8_t> inflated;
    TTIFFLZWDecState* lzw = nullptr;
    TTIFFLZWDecompressProc lzwProc = nullptr;
    // Fax: the bit position running across rows and the reference row (all white at the start).
    int64_t bit = 0;
    int32_t width = 0;  // pixels in a row of this block
    std::vector<uint8_t> faxRow, reference;

    ~TStripDecoder()
    {
        if (lzw != nullptr && lzwProc != nullptr)
            lzwProc(nullptr, 0, 0, lzw, 1);
    }
};

// Inflates a whole strip, stopping once `limit` bytes are out; false on damaged data.
bool InflateStrip(const uint8_t* data, size_t size, size_t limit, std::vector<uint8_t>& out)
{
    // The buffer grows with what the data give, never past the strip's rows: a few bytes of
    // data cannot claim the whole image up front.
    out.clear();
    z_stream z{};
    if (inflateInit(&z) != Z_OK)
        return false;
    z.next_in = const_cast<Bytef*>(data);
    z.avail_in = uInt(std::min<size_t>(size, 0x7FFFFFFF));
    size_t done = 0;
    bool ok = true;
    while (done < limit) {
        if (done == out.size())
            out.resize(std::min(limit, std::max<size_t>(out.size() * 2, 65536)));
        const size_t chunk = std::min<size_t>(out.size() - done, 0x40000000);
        z.next_out = out.data() + done;
        z.avail_out = uInt(chunk);
        const int rc = inflate(&z, Z_NO_FLUSH);
        done += chunk - z.avail_out;
        if (rc == Z_STREAM_END)
            break;
        if (rc != Z_OK) {
            // A stream cut short keeps what it gave; anything else is damage.
            ok = rc == Z_BUF_ERROR && done > 0;
            break;
        }
    }
    inflateEnd(&z);
    out.resize(done);
    return ok;
}

// Decodes row `r` of the strip into row (rowBytes bytes); false when the data are damaged.
bool DecodeTIFFRow(TTIFFVars& v, TStripDecoder& d, int32_t r, int32_t rows, uint8_t* row, size_t rowBytes)
{
    switch (v.compression) {
    case 1: {
        const size_t at = size_t(r) * rowBytes;
        const size_t n = at >= d.size ? 0 : std::min(rowBytes, d.size - at);
        std::memcpy(row, d.data + at, n);
        std::memset(row + n, 0, rowBytes - n);
        if (v.fillOrder == 2 && v.bits <= 8)
            for (size_t i = 0; i < n; ++i)
                row[i] = ReverseBits(row[i]);
        return true;
    }
    case 2:
    case 3:
    case 4: {
        const size_t bytes = size_t(FaxRowBufferBytes(d.width));
        if (d.faxRow.size() < bytes) {
            d.faxRow.assign(bytes, 0xFF);
            d.reference.assign(bytes, 0xFF);
        }
        std::memset(d.faxRow.data(), 0xFF, bytes);
        const int64_t len = int64_t(d.size);
        if (v.compression == 2) {
            const size_t at = size_t(d.bit / 8);
            if (at < d.size)
                d.bit += 8 * FaxDecodeRowMH(d.faxRow.data(), d.data + at, int64_t(d.size - at), v.fillOrder, d.width);
        } else if (v.compression == 3 && !(v.t4Options & 1)) {
            d.bit = FaxDecodeRow1D(d.faxRow.data(), d.data, len, v.fillOrder, d.bit, d.width);
        } else {
            const bool eol = v.compression == 3 || (v.t4Options & 4) != 0;
            d.bit = FaxDecodeRow2D(d.faxRow.data(), d.data, len, eol, v.fillOrder, d.bit, d.reference.data(),
                                   d.width);
        }
        std::memcpy(row, d.faxRow.data(), std::min(rowBytes, bytes));
        return true;
    }
    case 5: {
        if (r == 0 && d.lzwProc == nullptr)
            d.lzwProc = v.params->TIFFLZWDecompress != nullptr ? v.params->TIFFLZWDecompress : TIFFLZWDecompressHook;
        if (d.lzwProc == nullptr)
            return false;
        const uint8_t* out = d.lzwProc(d.data, int64_t(d.size), int32_t(rowBytes), d.lzw, v.fillOrder);
        if (out == nullptr)
            return false;
        std::memcpy(row, out, rowBytes);
        return true;
    }
    case 8:
    case 32946: {
        if (r == 0 && !InflateStrip(d.data, d.size, size_t(rows) * rowBytes, d.inflated))
            return false;
        const size_t at = size_t(r) * rowBytes;
        if (at + rowBytes <= d.inflated.size())
            std::memcpy(row, d.inflated.data() + at, rowBytes);
        return true;
    }
    case 32773: {
        // PackBits; the position carries over from row to row.
        const bool rev = v.fillOrder == 2;
        size_t out = 0;
        while (out < rowBytes && d.pos < d.size) {
            uint8_t c = d.data[d.pos++];
            if (rev)
                c = ReverseBits(c);
            const int n = int8_t(c);
            if (n >= 0) {
                const size_t len = std::min<size_t>(size_t(n) + 1, d.size - d.pos);
                const size_t keep = std::min(len, rowBytes - out);
                for (size_t i = 0; i < keep; ++i)
                    row[out + i] = rev ? ReverseBits(d.data[d.pos + i]) : d.data[d.pos + i];
                out += keep;
                d.pos += len;
            } else if (n != -128) {
                if (d.pos >= d.size)
                    break;
                uint8_t b = d.data[d.pos++];
                if (rev)
                    b = ReverseBits(b);
                const size_t keep = std::min<size_t>(size_t(1 - n), rowBytes - out);
                std::memset(row + out, b, keep);
                out += keep;
            }
        }
        std::memset(row + out, 0, rowBytes - out);
        return true;
    }
    default:
        return true;
    }
}

// Samples below 8 bits to one byte each (1-bit grey stays packed); grey levels scaled to 8 bits.
void UnpackSamples(const TTIFFVars& v, const uint8_t* row, uint8_t* out, int64_t count)
{
    const int bits = v.bits;
    uint32_t acc = 0;
    int have = 0;
    const uint8_t* p = row;
    const uint32_t maskv = (1u << bits) - 1;
    for (int64_t i = 0; i < count; ++i) {
        if (have < bits) {
            acc = (acc << 8) | *p++;
            have += 8;
        }
        have -= bits;
        out[i] = uint8_t((acc >> have) & maskv);
        // Samples restart at each row's byte boundary only, which the caller's row gives.
    }
    if (v.photometric <= 1) {
        const int scale = bits == 4 ? 17 : bits == 2 ? 85 : bits == 7 ? 2 : bits == 1 ? 255 : 1;
        if (scale != 1)
            for (int64_t i = 0; i < count; ++i)
                out[i] = uint8_t(out[i] * scale);
    }
}

// Horizontal differencing undone over a row of `s` samples a pixel (1 for one plane of a planar
// page), per channel.
void UndoPredictor(const TTIFFVars& v, uint8_t* row, int32_t width, int32_t s)
{
    if (v.bits == 8) {
        const int64_t n = int64_t(width) * s;
        if (s == 3 && n >= 3) {
            // running sums in registers: no load waits for the store before it
            uint8_t r = row[0], g = row[1], b = row[2];
            for (int64_t i = 3; i < n; i += 3) {
                row[i] = r = uint8_t(r + row[i]);
                row[i + 1] = g = uint8_t(g + row[i + 1]);
                row[i + 2] = b = uint8_t(b + row[i + 2]);
            }
            return;
        }
        for (int64_t i = s; i < n; ++i)
            row[i] = uint8_t(row[i] + row[i - s]);
    } else if (v.bits == 16) {
        const int64_t n = int64_t(width) * s;
        for (int64_t i = s; i < n; ++i) {
            uint8_t* a = row + 2 * i;
            const uint8_t* b = row + 2 * (i - s);
            const uint16_t va = Get16(a, v.le), vb = Get16(b, v.le);
            const uint16_t sum = uint16_t(va + vb);
            if (v.le)
                a[0] = uint8_t(sum), a[1] = uint8_t(sum >> 8);
            else
                a[0] = uint8_t(sum >> 8), a[1] = uint8_t(sum);
        }
    }
}

void Convert(const void* src, int32_t srcCode, void* dst, TQXIOParams* params, int32_t count)
{
    if (ColorConversionHook != nullptr)
        ColorConversionHook(src, srcCode, dst, params, count, 1);
    else
        ConvertColorFormat(src, srcCode, dst, params, count, 1);
}

// Converts one decoded row (samples unpacked to bytes below 8 bits, except 1-bit grey) into
// `count` pixels of bitmap row y from column x0.
void ConvertRow(TTIFFVars& v, TQXBitmap& bmp, int32_t y, int32_t x0, int32_t count, const uint8_t* s,
                std::vector<uint8_t>& work)
{
    const TQXPixelFormat pf = bmp.GetPixelFormat();
    uint8_t* dst = bmp.GetScanline(y);
    uint8_t* m = (v.mask != nullptr && !v.ignoreAlpha) ? v.mask->GetScanline(y) + x0 : nullptr;
    TQXRGB* rgb = reinterpret_cast<TQXRGB*>(dst) + x0;
    const int32_t n = v.samples;
    const uint16_t ph = v.photometric;

    if (pf == qx1g) {
        // Fax rows come with 1 = white; other rows follow the photometric.
        const bool fax = v.compression >= 2 && v.compression <= 4;
        const bool invert = fax ? ph == 1 : ph == 0;
        uint8_t* d = dst + x0 / 8;
        const int32_t bytes = (count + 7) / 8;
        for (int32_t i = 0; i < bytes; ++i)
            d[i] = invert ? uint8_t(~s[i]) : s[i];
        return;
    }
    if (ph == 2 && v.bits == 8 && n >= 3) {
        if (n == 3) {
            if (EmbeddedICCEnabled) {
                Convert(s, 0, rgb, v.params, count);
                return;
            }
            // No file profile can apply: the plain channel swap, without the converter's dispatch.
            uint8_t* d = reinterpret_cast<uint8_t*>(rgb);
            for (int32_t x = 0; x < count; ++x, s += 3, d += 3) {
                d[0] = s[2];
                d[1] = s[1];
                d[2] = s[0];
            }
            return;
        }
        // Extra samples: the first alpha (types 1 and 2) goes to the mask; associated alpha is
        // divided out of the colours.
        int32_t alphaAt = -1;
        bool assoc = false;
        if (n == 4) {
            alphaAt = 3;
            assoc = v.extraCount > 0 && v.extra[0] == 1;
        } else {
            for (int32_t k = 0; k < v.extraCount && 3 + k < n; ++k)
                if (v.extra[k] == 1 || v.extra[k] == 2) {
                    alphaAt = 3 + k;
                    assoc = v.extra[k] == 1;
                    break;
                }
        }
        for (int32_t x = 0; x < count; ++x, s += n) {
            uint8_t r = s[0], g = s[1], b = s[2];
            if (alphaAt >= 0) {
                const uint8_t a = s[alphaAt];
                if (assoc && n > 4) {
                    const double f = std::max(a / 255.0, 1.0 / 255.0);
                    r = uint8_t(int32_t(r / f)), g = uint8_t(int32_t(g / f)), b = uint8_t(int32_t(b / f));
                }
                if (m != nullptr)
                    m[x] = a;
            }
            rgb[x] = TQXRGB{b, g, r};
        }
        return;
    }
    if (ph == 2 && v.bits == 16 && n >= 3) {
        if (pf == qxRGB48 && n == 3) {
            uint16_t* d = reinterpret_cast<uint16_t*>(dst) + 3 * int64_t(x0);
            for (int64_t i = 0; i < int64_t(count) * 3; ++i)
                d[i] = Get16(s + 2 * i, v.le);
            return;
        }
        for (int32_t x = 0; x < count; ++x, s += 2 * n) {
            const int hi = v.le ? 1 : 0;
            rgb[x] = TQXRGB{s[4 + hi], s[2 + hi], s[hi]};
        }
        return;
    }
    if (ph == 2 && v.bits == 16 && n == 1) {
        for (int32_t x = 0; x < count; ++x) {
            const uint16_t p = uint16_t(s[2 * x] | s[2 * x + 1] << 8);
            rgb[x] = TQXRGB{uint8_t((p & 31) * 8), uint8_t(((p >> 5) & 31) * 8), uint8_t(((p >> 10) & 31) * 8)};
        }
        return;
    }
    if (ph == 3 && v.bits <= 8) {
        const TQXRGB black{0, 0, 0};
        const size_t entries = v.colorMap.size();
        if (pf == qx8p && n == 1) {
            std::memcpy(dst + x0, s, size_t(count));
            return;
        }
        // A second sample the file marks as alpha is alpha; without that mark it is taken as
        // transparency (255 minus the value).
        const bool alpha = v.extraCount > 0 && (v.extra[0] == 1 || v.extra[0] == 2);
        for (int32_t x = 0; x < count; ++x, s += n) {
            rgb[x] = s[0] < entries ? v.colorMap[s[0]] : black;
            if (n == 2 && m != nullptr)
                m[x] = alpha ? s[1] : uint8_t(255 - s[1]);
        }
        return;
    }
    if (ph <= 1 && v.bits <= 8 && n >= 1) {
        if (pf == qx8g && n == 1) {
            uint8_t* d = dst + x0;
            if (ph == 0)
                for (int32_t x = 0; x < count; ++x)
                    d[x] = uint8_t(255 - s[x]);
            else
                std::memcpy(d, s, size_t(count));
            return;
        }
        for (int32_t x = 0; x < count; ++x, s += n) {
            const uint8_t g = ph == 0 ? uint8_t(255 - s[0]) : s[0];
            rgb[x] = TQXRGB{g, g, g};
            if (n >= 2 && m != nullptr)
                m[x] = s[1];
        }
        return;
    }
    if (ph <= 1 && v.bits == 16 && n == 1) {
        if (pf == qx16g) {
            uint16_t* d = reinterpret_cast<uint16_t*>(dst) + x0;
            for (int32_t x = 0; x < count; ++x) {
                const uint16_t g = Get16(s + 2 * x, v.le);
                d[x] = ph == 0 ? uint16_t(~g) : g;
            }
            return;
        }
        const int shift = v.software.compare(0, 15, "Look@Molli v1.1") == 0 ? 4 : 8;
        for (int32_t x = 0; x < count; ++x) {
            uint16_t g = Get16(s + 2 * x, v.le);
            if (ph == 0)
                g = uint16_t(65535 - g);
            const uint8_t b = uint8_t(g >> shift);
            rgb[x] = TQXRGB{b, b, b};
        }
        return;
    }
    if (ph == 5 && n >= 4 && (v.bits == 8 || (v.bits == 16 && n == 4))) {
        const int32_t step = v.bits == 8 ? n : 8;
        const int hi = v.bits == 16 && v.le ? 1 : 0;
        const int w = v.bits == 16 ? 2 : 1;
        const bool alpha = v.bits == 8 && n >= 5 && v.firstExtra == 2 && m != nullptr;
        TQXCMYK* k = pf == qxCMYK ? reinterpret_cast<TQXCMYK*>(dst) + x0 : nullptr;
        if (k == nullptr)
            work.resize(size_t(count) * 4);
        TQXCMYK* t = k != nullptr ? k : reinterpret_cast<TQXCMYK*>(work.data());
        for (int32_t x = 0; x < count; ++x, s += step) {
            t[x] = TQXCMYK{uint8_t(255 - s[hi]), uint8_t(255 - s[w + hi]), uint8_t(255 - s[2 * w + hi]),
                           uint8_t(255 - s[3 * w + hi])};
            if (alpha)
                m[x] = s[4];
        }
        if (k == nullptr)
            Convert(t, 2, rgb, v.params, count);
        return;
    }
    if (ph == 8 && n == 3 && v.bits == 8) {
        Convert(s, 4, rgb, v.params, count);
        return;
    }
    if (ph == 6 && n == 3 && v.bits == 8 && v.ycbcrH == 1 && v.ycbcrV == 1) {
        // No subsampling: the row is already Y, Cb, Cr triples.
        Convert(s, 8, rgb, v.params, count);
        return;
    }
    if (ph == 6 && n == 3 && v.bits == 8 && v.ycbcrH == 2 && v.ycbcrV == 1) {
        work.resize(size_t(count) * 3 + 6);
        uint8_t* t = work.data();
        for (int32_t x = 0; x < count; x += 2, s += 4) {
            t[3 * x] = s[0], t[3 * x + 1] = s[2], t[3 * x + 2] = s[3];
            if (x + 1 < count)
                t[3 * x + 3] = s[1], t[3 * x + 4] = s[2], t[3 * x + 5] = s[3];
        }
        Convert(t, 8, rgb, v.params, count);
    }
    // Other layouts leave the rows as allocated.
}

// True when ConvertRow has a conversion for the page's samples into the pixel format: chunky
// rows, or planes of whole-byte samples interleaved into them. Anything else would leave the rows
// as allocated, which is a wrong picture, not a read.
bool CanConvert(const TTIFFVars& v, TQXPixelFormat pf)
{
    const int32_t n = v.samples, b = v.bits;
    const uint16_t ph = v.photometric;
    if (v.planar == 2 && (b % 8 != 0 || ph == 6))
        return false;
    if (pf == qx1g)
        return true;
    switch (ph) {
    case 0:
    case 1: return b <= 8 || (b == 16 && n == 1);
    case 2: return (b == 8 && n >= 3) || (b == 16 && (n == 1 || n >= 3));
    case 3: return b <= 8;
    case 5: return n >= 4 && (b == 8 || (b == 16 && n == 4));
    case 8: return n == 3 && b == 8;
    case 6: return n == 3 && b == 8 && v.ycbcrV == 1 && (v.ycbcrH == 1 || v.ycbcrH == 2);
    default: return false;
    }
}

// Compressions with a row decoder here (6 and interchange-format pages take the old-style
// JPEG path, 7 the JPEG one).
bool HaveDecoder(uint16_t compression)
{
    switch (compression) {
    case 1:
    case 2:
    case 3:
    case 4:
    case 5:
    case 7:
    case 8:
    case 32773:
    case 32946: return true;
    default: return false;
    }
}

// Whether the page's strips or tiles, as far as the file holds them, can code its pixels. Each
// compression gives at most so many samples per byte of data: uncompressed 8 bits' worth, PackBits
// 64 times that (a two-byte run of 128 bytes), Deflate about 1032 times, LZW at most 4096 (a code
// of 9 bits or more stands for a string of at most 4096 bytes). Fax spends at least one bit on a
// row, and Huffman-coded JPEG one bit on a block of at most 32 x 32 pixels. Old-style JPEG data
// may lie anywhere in the file: the whole file counts. A block is read as its decoding reads it:
// from its offset for its byte count, or to the end of the file where the count is missing or 0;
// a block that starts beyond the file holds nothing.
bool DataCanFill(const TTIFFVars& v, bool oldJPEG, int64_t fileBytes)
{
    const int64_t pixels = int64_t(v.width) * v.height;
    constexpr int64_t kJPEGPixelsPerByte = 8 * 32 * 32;
    if (oldJPEG)
        return CodecDataCanFill(pixels, fileBytes * kJPEGPixelsPerByte);
    int64_t ratio = 0;
    switch (v.compression) {
    case 1: ratio = 1; break;
    case 2:
    case 3:
    case 4:
    case 7: break;
    case 32773: ratio = 64; break;
    case 8:
    case 32946: ratio = 1032; break;
    case 5: ratio = 4096; break;
    default: return true;
    }
    // Tiles listed in the strip tags are read through those.
    const bool tiles = (v.tileWidth > 0 || v.tileLength > 0) && !v.tileOffsets.empty();
    const std::vector<uint32_t>& offsets = tiles ? v.tileOffsets : v.stripOffsets;
    const std::vector<uint32_t>& counts = tiles ? v.tileByteCounts : v.stripByteCounts;
    int64_t data = 0;
    for (size_t i = 0; i < offsets.size() && data < fileBytes; ++i) {
        const int64_t at = offsets[i];
        if (at >= fileBytes)
            continue;
        // Uncompressed blocks are read whole whatever their count says.
        const int64_t count = i < counts.size() && counts[i] != 0 && v.compression != 1 ? counts[i] : fileBytes;
        data = std::min(data + std::min(count, fileBytes - at), fileBytes);
    }
    int64_t coverable = 0;
    if (v.compression == 7) {
        coverable = data * kJPEGPixelsPerByte;
    } else if (ratio == 0) {
        coverable = data * 8 * std::max<int64_t>(v.width, 1);  // fax
    } else {
        const int64_t bitsPerPixel = std::max<int64_t>(1, int64_t(v.bits) * v.samples);
        coverable = data * 8 / bitsPerPixel * ratio;
    }
    return CodecDataCanFill(pixels, coverable);
}

// Fails the read with a line in the engine's debug log saying why.
void Refuse(TQXProgressRec& progress, const std::string& why)
{
    progress.SetAborting();
    AppendDebugLog(plat::Utf8ToWide("TIFF: " + why));
}

// Bytes of one decoded row of `width` pixels, or -1 when it is beyond reason.
int64_t RowBytesOf(const TTIFFVars& v, int64_t width, int32_t samplesInRow)
{
    if (v.photometric == 6 && v.compression != 7 && v.samples == 3 && v.bits == 8 && v.ycbcrH == 2 && v.ycbcrV == 1)
        return 2 * ((width + 1) / 2) * 2;  // Y0 Y1 Cb Cr per pixel pair
    const int64_t bitsRow = width * samplesInRow * v.bits;
    return (bitsRow + 7) / 8;
}

// Reads count bytes at the file offset, cut to the stream, into buf followed by kStripPad zeros.
size_t ReadStrip(TTIFFDirectory& dir, uint64_t offset, uint64_t count, std::vector<uint8_t>& buf)
{
    const uint64_t at = uint64_t(dir.Base()) + offset;
    const uint64_t size = uint64_t(dir.StreamSize());
    const uint64_t n = at >= size ? 0 : std::min(count, size - at);
    buf.assign(size_t(n) + kStripPad, 0);
    if (n > 0) {
        dir.Stream().SetPosition(int64_t(at));
        const int64_t got = dir.Stream().Read(buf.data(), int64_t(n));
        if (got < int64_t(n))
            std::memset(buf.data() + std::max<int64_t>(got, 0), 0, size_t(n - uint64_t(std::max<int64_t>(got, 0))));
    }
    return size_t(n);
}

// Decodes `rows` rows of one block (a strip, or a tile of blockWidth columns) and converts the
// part inside the image into the bitmap from (x0, y0). False on damaged data.
bool DecodeBlock(TTIFFVars& v, TQXBitmap& bmp, std::vector<std::vector<uint8_t>>& planes,
                 std::vector<size_t>& sizes, int32_t x0, int32_t y0, int32_t rows, int32_t blockWidth,
                 TQXRowProgress& progress, int64_t& rowsDone)
{
    const bool planar = v.planar == 2 && planes.size() > 1;
    const int32_t samplesInRow = planar ? 1 : v.samples;
    const int64_t rowBytes = RowBytesOf(v, blockWidth, samplesInRow);
    const int32_t visible = std::min(blockWidth, v.width - x0);
    const bool bilevel = bmp.GetPixelFormat() == qx1g;
    const bool unpack = v.bits < 8 && !bilevel;
    const int64_t chunkyBytes = planar ? RowBytesOf(v, blockWidth, v.samples) : rowBytes;

    std::vector<TStripDecoder> dec(planes.size());
    for (size_t p = 0; p < planes.size(); ++p) {
        dec[p].data = planes[p].data();
        dec[p].size = sizes[p];
        dec[p].width = blockWidth;
    }
    std::vector<uint8_t> row(size_t(rowBytes) + kStripPad), chunky, unpacked, work;
    if (planar)
        chunky.assign(size_t(chunkyBytes) + kStripPad, 0);
    if (unpack)
        unpacked.assign(size_t(blockWidth) * size_t(v.samples) + kStripPad, 0);
    const bool predict = v.predictor == 2 && (v.compression == 5 || v.compression == 8 || v.compression == 32946);

    for (int32_t r = 0; r < rows; ++r) {
        const int32_t y = y0 + r;
        if (y >= v.height)
            break;
        if (progress.Stop(rowsDone))
            return true;
        uint8_t* data = row.data();
        const size_t at = size_t(r) * size_t(rowBytes);
        if (!planar && v.compression == 1 && v.fillOrder == 1 && at + size_t(rowBytes) <= sizes[0]) {
            // Whole uncompressed rows are used where they lie in the strip.
            data = planes[0].data() + at;
        } else {
            for (size_t p = 0; p < planes.size(); ++p) {
                if (!DecodeTIFFRow(v, dec[p], r, rows, row.data(), size_t(rowBytes)))
                    return false;
                if (planar) {
                    // Each plane's differences run along its own samples; then its samples
                    // (whole bytes) take their place in the chunky row.
                    if (predict)
                        UndoPredictor(v, row.data(), blockWidth, 1);
                    const size_t bytes = size_t(v.bits / 8);
                    const size_t stride = bytes * size_t(v.samples);
                    uint8_t* c = chunky.data() + p * bytes;
                    const uint8_t* src = row.data();
                    for (int32_t x = 0; x < blockWidth; ++x, c += stride, src += bytes)
                        std::memcpy(c, src, bytes);
                    data = chunky.data();
                }
            }
        }
        if (predict && !planar)
            UndoPredictor(v, data, blockWidth, v.samples);
        if (unpack) {
            UnpackSamples(v, data, unpacked.data(), int64_t(blockWidth) * v.samples);
            data = unpacked.data();
        }
        if (visible > 0)
            ConvertRow(v, bmp, y, x0, visible, data, work);
        ++rowsDone;
    }
    return true;
}

void DecodeTIFFStrips(TTIFFDirectory& dir, TTIFFVars& v, TQXBitmap& bmp, TQXProgressRec& progress)
{
    TQXRowProgress rp(progress, v.height);
    int64_t rowsDone = 0;
    const int32_t planesN = v.planar == 2 ? v.samples : 1;
    const size_t strips = v.stripOffsets.size() / size_t(planesN);
    const int64_t rowBytes = RowBytesOf(v, v.width, v.planar == 2 ? 1 : v.samples);
    std::vector<std::vector<uint8_t>> planes(static_cast<size_t>(planesN));
    std::vector<size_t> sizes(static_cast<size_t>(planesN));
    int64_t y = 0;
    for (size_t a = 0; a < strips && y < v.height; ++a, y += v.rowsPerStrip) {
        const int32_t rows = int32_t(std::min<int64_t>(v.rowsPerStrip, v.height - y));
        for (int32_t p = 0; p < planesN; ++p) {
            const size_t i = size_t(p) * strips + a;
            const uint64_t off = v.stripOffsets[i];
            uint64_t count = i < v.stripByteCounts.size() ? v.stripByteCounts[i] : 0;
            if (v.compression == 1)
                count = std::max<uint64_t>(count, uint64_t(rowBytes) * uint64_t(rows));
            if (count == 0)
                count = uint64_t(std::max<int64_t>(0, dir.StreamSize() - int64_t(off)));
            sizes[size_t(p)] = ReadStrip(dir, off, count, planes[size_t(p)]);
        }
        if (!DecodeBlock(v, bmp, planes, sizes, 0, int32_t(y), rows, v.width, rp, rowsDone)) {
            progress.SetAborting();
            return;
        }
        if (progress.IsAborting())
            return;
    }
}

void DecodeTIFFTiles(TTIFFDirectory& dir, TTIFFVars& v, TQXBitmap& bmp, TQXProgressRec& progress)
{
    const TQXPixelFormat pf = bmp.GetPixelFormat();
    if (pf != qx24RGB && pf != qx1g && pf != qx8g && pf != qx8p && pf != qx16g) {
        progress.SetAborting();
        return;
    }
    const int32_t tw = int32_t(v.tileWidth), tl = int32_t(v.tileLength);
    if (pf == qx1g && tw % 8 != 0) {
        progress.SetAborting();
        return;
    }
    TQXRowProgress rp(progress, int64_t(v.height) * ((v.width + tw - 1) / tw));
    int64_t rowsDone = 0;
    // Separate planes: the offsets list every tile of the first plane, then of the second, ...
    const int32_t planesN = v.planar == 2 ? v.samples : 1;
    const size_t tilesPerPlane = v.tileOffsets.size() / size_t(planesN);
    const int64_t tileBytes = RowBytesOf(v, tw, v.planar == 2 ? 1 : v.samples) * tl;
    std::vector<std::vector<uint8_t>> planes(static_cast<size_t>(planesN));
    std::vector<size_t> sizes(static_cast<size_t>(planesN));
    int64_t x = 0, y = 0;
    size_t i = 0, end = tilesPerPlane;
    if (v.params->TIFFGetTile >= 0) {
        // One tile, which is the whole image.
        i = size_t(v.params->TIFFGetTile);
        end = std::min(end, i + 1);
    }
    for (; i < end && y < v.height; ++i) {
        for (int32_t p = 0; p < planesN; ++p) {
            const size_t k = size_t(p) * tilesPerPlane + i;
            uint64_t count = k < v.tileByteCounts.size() ? v.tileByteCounts[k] : 0;
            if (v.compression == 1)
                count = std::max<uint64_t>(count, uint64_t(tileBytes));
            if (count == 0)
                count = uint64_t(std::max<int64_t>(0, dir.StreamSize() - int64_t(v.tileOffsets[k])));
            sizes[size_t(p)] = ReadStrip(dir, v.tileOffsets[k], count, planes[size_t(p)]);
        }
        if (!DecodeBlock(v, bmp, planes, sizes, int32_t(x), int32_t(y), tl, tw, rp, rowsDone)) {
            progress.SetAborting();
            return;
        }
        if (progress.IsAborting())
            return;
        x += tw;
        if (x >= v.width) {
            x = 0;
            y += tl;
        }
    }
}

uint8_t MapCompression(uint16_t c, int32_t t4)
{
    switch (c) {
    case 1: return 0;
    case 2: return 1;
    case 3: return (t4 & 1) ? 3 : 2;
    case 4: return 4;
    case 5: return 5;
    case 6: return 6;
    case 7: return 7;
    case 8: return 10;
    case 32773: return 8;
    case 32946: return 9;
    default: return 11;
    }
}

// Reads the page tags into the state and the block; false when the page cannot be read.
bool ReadPageTags(TTIFFDirectory& dir, TTIFFVars& v, TQXIOParams& params)
{
    v.tileWidth = dir.Value(322, -1);
    v.tileLength = dir.Value(323, -1);
    int64_t w = dir.Value(256, 0), h = dir.Value(257, 0);
    if (params.TIFFGetTile >= 0 && v.tileWidth > 0 && v.tileLength > 0)
        w = v.tileWidth, h = v.tileLength;
    if (w < 0 || h < 0 || w > INT32_MAX || h > INT32_MAX)
        return false;
    v.width = int32_t(w), v.height = int32_t(h);
    v.samples = int32_t(std::min<int64_t>(dir.Value(277, 1), 0xFFFF));
    const std::vector<uint32_t> bps = dir.Array(258);
    v.bits = bps.empty() ? 1 : int32_t(bps[0]);
    // Values past the samples a pixel has describe nothing.
    for (size_t i = 0; i < bps.size() && i < size_t(std::max(v.samples, 1)); ++i)
        if (int32_t(bps[i]) != v.bits)
            return false;
    v.compression = uint16_t(dir.Value(259, 1));
    v.photometric = uint16_t(dir.Value(262, 2));
    if (v.samples == 1 && v.bits == 1 && v.compression >= 1 && v.compression <= 4 && v.photometric == 2)
        v.photometric = 0;
    v.fillOrder = int32_t(dir.Value(266, 1));
    if (v.fillOrder != 1 && v.fillOrder != 2)
        v.fillOrder = 1;
    v.orientation = uint16_t(dir.Value(274, 1));
    const int64_t rps = dir.Value(278, v.height);
    v.rowsPerStrip = (rps == 0 || rps == 0xFFFFFFFF || rps > v.height) ? v.height : int32_t(rps);
    v.planar = uint16_t(dir.Value(284, 1));
    v.t4Options = int32_t(dir.Value(292, 0));
    v.t6Options = int32_t(dir.Value(293, 0));
    v.predictor = int32_t(dir.Value(317, 1));
    v.software = dir.Text(305, true);
    v.stripOffsets = dir.Array(273);
    v.stripByteCounts = dir.Array(279);
    v.tileOffsets = dir.Array(324);
    v.tileByteCounts = dir.Array(325);
    const std::vector<uint32_t> extra = dir.Array(338);
    v.extraCount = int32_t(std::min<size_t>(extra.size(), kMaxExtraSamples));
    for (int32_t i = 0; i < v.extraCount; ++i)
        v.extra[i] = int32_t(extra[size_t(i)]);
    v.firstExtra = v.extraCount > 0 ? v.extra[0] : 0;
    v.sampleFormat = int32_t(dir.Indexed(339, 0, 1));
    v.ycbcrH = int32_t(dir.Indexed(530, 0, 2));
    v.ycbcrV = int32_t(dir.Indexed(530, 1, 2));
    if (v.ycbcrH == 0)
        v.ycbcrH = 2;
    if (v.ycbcrV == 0)
        v.ycbcrV = 2;
    v.jpegProc = uint32_t(dir.Value(512, 0));
    v.jpegIF = uint32_t(dir.Value(513, 0));
    v.jpegIFLength = uint32_t(dir.Value(514, 0));

    // A colour map holds 3 x 2^bits values; a shorter one counts as absent.
    v.colorMap.clear();
    if (v.bits >= 1 && v.bits <= 16) {
        const std::vector<uint32_t> map = dir.Array(320);
        const size_t entries = size_t(1) << v.bits;
        if (map.size() >= 3 * entries) {
            v.colorMap.resize(entries);
            for (size_t i = 0; i < entries; ++i)
                v.colorMap[i] = TQXRGB{uint8_t(map[2 * entries + i] >> 8), uint8_t(map[entries + i] >> 8),
                                       uint8_t(map[i] >> 8)};
        }
    }

    params.BitsPerSample = v.bits;
    params.SamplesPerPixel = v.samples;
    params.Width = v.width;
    params.Height = v.height;
    params.StoredWidth = v.width;
    params.StoredHeight = v.height;
    params.TIFFByteOrder = dir.LittleEndian();
    params.TIFFOrientation = v.orientation;
    params.EXIFOrientation = v.orientation;
    params.TIFFCompression = MapCompression(v.compression, v.t4Options);
    if (v.photometric <= 6)
        params.TIFFPhotometric = uint8_t(v.photometric);
    else if (v.photometric == 8)
        params.TIFFPhotometric = 7;
    params.TIFFPlanarConfig = v.planar;
    params.TIFFFillOrder = v.fillOrder;
    params.FreePalette();
    params.Palette = v.colorMap;

    ReadTIFFMetadata(dir, params);

    // Resolution.
    const double factor = dir.Value(296, 2) == 3 ? 2.54 : 1.0;
    const double xres = dir.Rational(282, DefaultDpiX) * factor;
    const double yres = dir.Rational(283, DefaultDpiY) * factor;
    const auto dpi = [](double r, int32_t def) {
        const double v = std::round(r);
        return (v < 1 || v > INT32_MAX) ? def : int32_t(v);
    };
    params.SetDpiX(dpi(xres, DefaultDpiX));
    params.SetDpiY(dpi(yres, DefaultDpiY));
    params.EXIFXResolution = xres;
    params.EXIFYResolution = yres;
    const auto pos = [](double p) { return (p > -1e9 && p < 1e9) ? int32_t(p) : 0; };
    params.TIFFXPos = pos(dir.Rational(286, 0) * factor);
    params.TIFFYPos = pos(dir.Rational(287, 0) * factor);
    return true;
}

bool ReadHeader(plat::TStream& stream, int64_t base, bool& le, uint32_t& first)
{
    uint8_t h[8];
    stream.SetPosition(base);
    if (stream.Read(h, 8) != 8)
        return false;
    if (h[0] == 'I' && h[1] == 'I')
        le = true;
    else if (h[0] == 'M' && h[1] == 'M')
        le = false;
    else
        return false;
    first = Get32(h + 4, le);
    return true;
}

// Bytes the decoding of a page holds beside its bitmap and alpha mask: the file bytes of one strip
// or tile (of each plane), and what one block decodes to where it is decoded whole (Deflate
// inflates a strip at once; JPEG blocks come out as bitmaps of their own).
int64_t BlockBytesHeld(const TTIFFVars& v, bool oldJPEG, int64_t fileBytes)
{
    const bool tiled = v.tileWidth > 0 || v.tileLength > 0;
    const int64_t blockWidth = tiled ? v.tileWidth : v.width;
    const int64_t blockRows = tiled ? v.tileLength : std::clamp<int64_t>(v.rowsPerStrip, 1, v.height);
    const int64_t planes = v.planar == 2 ? v.samples : 1;
    const int64_t decoded = std::max<int64_t>(RowBytesOf(v, blockWidth, planes > 1 ? 1 : v.samples), 0) * blockRows;
    int64_t largest = v.compression == 1 ? decoded : 0;
    for (uint32_t c : tiled ? v.tileByteCounts : v.stripByteCounts)
        largest = std::max<int64_t>(largest, c == 0 ? fileBytes : c);
    int64_t held = std::min(fileBytes, largest) * planes;
    // Old-style JPEG data without strip counts is one JPEG read straight into the bitmap.
    if ((oldJPEG && !v.stripByteCounts.empty()) || (!oldJPEG && v.compression == 7))
        held += CodecBitmapBytes(blockWidth, blockRows, 24);
    else if (v.compression == 8 || v.compression == 32946)
        held += decoded * planes;
    return held;
}

TQXPixelFormat ChoosePixelFormat(const TTIFFVars& v, const TQXIOParams& params)
{
    if (v.bits == 1 && v.samples == 1 && v.photometric != 3)
        return qx1g;
    if (!params.NativePixelFormat)
        return qx24RGB;
    if (v.bits == 8 && v.samples == 1 && v.photometric == 3)
        return qx8p;
    if (v.bits == 8 && v.samples == 1 && v.photometric <= 1)
        return qx8g;
    if (v.bits == 16 && v.samples == 1 && v.photometric <= 1)
        return qx16g;
    if (v.bits == 8 && v.samples >= 4 && v.photometric == 5)
        return qxCMYK;
    if (v.bits == 16 && v.samples == 4 && v.photometric == 5)
        return qxCMYK;
    if (v.bits == 16 && v.samples == 3 && v.photometric == 2)
        return qxRGB48;
    return qx24RGB;
}

// The page as the JPEG paths see it; JPEGTables that do not lie in the stream count as absent.
TTIFFJPEGPage JPEGPageOf(TTIFFDirectory& dir, const TTIFFVars& v, bool tiled, bool thumbnail)
{
    TTIFFJPEGPage p;
    p.Stream = &dir.Stream();
    p.Base = dir.Base();
    p.Width = v.width;
    p.Height = v.height;
    p.RowsPerStrip = v.rowsPerStrip;
    if (tiled) {
        p.TileWidth = int32_t(v.tileWidth);
        p.TileLength = int32_t(v.tileLength);
        p.Offsets = v.tileOffsets;
        p.ByteCounts = v.tileByteCounts;
        p.OnlyTile = v.params->TIFFGetTile;
    } else {
        p.Offsets = v.stripOffsets;
        p.ByteCounts = v.stripByteCounts;
    }
    p.Photometric = v.photometric;
    p.Planar = v.planar;
    p.Samples = v.samples;
    const TTIFFEntry* tables = dir.Find(347);
    if (tables != nullptr && tables->count > 4)
        dir.Bytes(*tables, 1, p.Tables);
    p.InterchangeFormat = v.jpegIF;
    p.InterchangeFormatLength = v.jpegIFLength;
    p.ThumbnailMode = thumbnail;
    return p;
}

void ReadPage(TQXBitmap& Bitmap, plat::TStream& Stream, int32_t& PageCount, bool ThumbnailMode, bool IgnoreAlpha,
              bool BaseAtPosition, std::unique_ptr<TQXMask>& Mask, bool ParamsOnly, TQXProgressRec& Progress,
              TQXIOParams& Params)
{
    PageCount = 0;
    const int64_t base = BaseAtPosition ? Stream.Position() : 0;
    bool le = true;
    uint32_t first = 0;
    if (!ReadHeader(Stream, base, le, first) || first == 0) {
        Progress.SetAborting();
        return;
    }
    TTIFFDirectory page(Stream, base, le);
    const int64_t size = Stream.Size();

    // Walk the main chain; any offset seen before ends it.
    std::set<uint32_t> seen;
    bool found = false;
    uint32_t at = first;
    int32_t index = 0;
    while (true) {
        if (!seen.insert(at).second)
            break;
        uint32_t next = 0;
        const bool wanted = index == Params.TIFFImageIndex;
        if (!(wanted ? page.Load(at, &next) : page.Skip(at, &next)))
            break;
        found = found || index == Params.TIFFImageIndex;
        ++index;
        if (next < 8 || int64_t(base) + int64_t(next) >= size)
            break;
        at = next;
    }
    PageCount = index;
    Params.SetImageCount(index);
    if (!found) {
        Progress.SetAborting();
        return;
    }
    if (Params.TIFFSubIndex >= 0) {
        const int64_t sub = page.Indexed(330, uint32_t(Params.TIFFSubIndex), 0);
        if (sub != 0) {
            TTIFFDirectory subDir(Stream, base, le);
            if (subDir.Load(uint64_t(sub), nullptr))
                page.Entries().swap(subDir.Entries());
        }
    }
    Params.HasEXIFData = page.Find(34665) != nullptr;

    TTIFFVars v;
    v.le = le;
    v.params = &Params;
    if (!ReadPageTags(page, v, Params)) {
        Progress.SetAborting();
        return;
    }
    if ((v.width == 0 || v.height == 0) && !ThumbnailMode) {
        Progress.SetAborting();
        return;
    }
    if (v.compression == 5 && Params.TIFFLZWDecompress == nullptr && TIFFLZWDecompressHook == nullptr) {
        Progress.SetAborting();
        return;
    }
    if (ParamsOnly)
        return;
    // Sizes that cannot be decoded in reason are refused before anything is allocated. An old-style
    // JPEG thumbnail may go without size tags: its JPEG gives the size.
    const bool oldJPEG = (v.compression == 6 || (v.jpegIF != 0 && v.compression != 5)) && v.jpegProc < 2;
    const bool sizeFromJPEG = oldJPEG && ThumbnailMode && (v.width == 0 || v.height == 0);
    if ((!sizeFromJPEG && !CodecImageFits(v.width, v.height)) || v.bits < 1 || v.bits > 32 || v.samples < 1 ||
        (v.planar == 2 && v.samples > kMaxExtraSamples) || v.samples > 64 ||
        int64_t(v.samples) * v.bits > 128) {
        Progress.SetAborting();
        return;
    }
    const bool tiled = v.tileWidth > 0 || v.tileLength > 0;
    if (tiled) {
        // A tile may overhang a small image, but not by so much that decoding its rows costs
        // many times the image.
        const int64_t area = std::max<int64_t>(int64_t(v.width) * v.height, int64_t(1) << 16);
        if (v.tileWidth <= 0 || v.tileLength <= 0 || !CodecImageFits(v.tileWidth, v.tileLength) ||
            v.tileWidth * v.tileLength > 4 * area) {
            Progress.SetAborting();
            return;
        }
    }

    if (!ThumbnailMode && !DataCanFill(v, oldJPEG, size - int64_t(base))) {
        // A header that declares far more pixels than its strips could code is refused before
        // the picture is allocated and filled.
        Progress.SetAborting();
        return;
    }

    const bool alphaWanted = !IgnoreAlpha && ((v.samples == 4 && v.firstExtra == 2) ||
                                              (v.samples >= 4 && v.extraCount >= 1) || (v.samples == 2 && v.bits == 8) ||
                                              (v.samples >= 2 && v.extraCount >= 1 && v.firstExtra == 1) ||
                                              (v.samples == 4 && v.photometric == 2));
    if (!sizeFromJPEG) {
        // The bitmap, its alpha mask and one block's buffers are held at once.
        const int64_t held = (alphaWanted || (!IgnoreAlpha && Mask) ? CodecBitmapBytes(v.width, v.height, 8) : 0) +
                             BlockBytesHeld(v, oldJPEG, size - int64_t(base));
        const int32_t bits = oldJPEG ? 24 : PixelFormatBitCount[ChoosePixelFormat(v, Params)];
        if (!CodecBitmapFits(v.width, v.height, bits, held)) {
            Progress.SetAborting();
            return;
        }
    }

    v.ignoreAlpha = IgnoreAlpha;
    if (!IgnoreAlpha) {
        const bool wanted = alphaWanted;
        if (wanted && !Mask)
            Mask = std::make_unique<TQXMask>();
        if (Mask) {
            Mask->AllocateBits(v.width, v.height, 8);
            Mask->Fill(255);
            v.mask = Mask.get();
        } else {
            v.ignoreAlpha = true;
        }
    }
    if (ThumbnailMode && (v.width > 400 || v.height > 400)) {
        Progress.SetAborting();
        return;
    }
    if (v.compression >= 2 && v.compression <= 4 && (v.bits != 1 || v.samples != 1)) {
        // Fax codes only 1-bit rows.
        Progress.SetAborting();
        return;
    }
    if (!oldJPEG && !HaveDecoder(v.compression)) {
        Refuse(Progress, "compression " + std::to_string(v.compression) + " has no decoder");
        return;
    }
    if (!oldJPEG && v.compression != 7 && v.sampleFormat != 1 && v.sampleFormat != 4) {
        // The conversions all take unsigned integers.
        Refuse(Progress, "sample format " + std::to_string(v.sampleFormat) + " cannot be converted");
        return;
    }
    if (!oldJPEG && v.compression != 7 && !CanConvert(v, ChoosePixelFormat(v, Params))) {
        Refuse(Progress, "photometric " + std::to_string(v.photometric) + " with " + std::to_string(v.samples) +
                             " samples of " + std::to_string(v.bits) + " bits" +
                             (v.planar == 2 ? " in planes" : "") + " cannot be converted");
        return;
    }
    if (!oldJPEG) {
        const TQXPixelFormat pf = ChoosePixelFormat(v, Params);
        if (!Bitmap.Allocate(v.width, v.height, pf)) {
            Progress.SetAborting();
            return;
        }
        if (pf == qx8p) {
            for (int32_t i = 0; i < int32_t(v.colorMap.size()) && i < 256; ++i) {
                const TQXRGB c = v.colorMap[size_t(i)];
                Bitmap.SetPaletteColor(i, uint32_t(c.b) | uint32_t(c.g) << 8 | uint32_t(c.r) << 16);
            }
        }
        if (ThumbnailMode)
            Bitmap.Fill(0);
    }
    {
        // A tile writes part of each row it covers: rows kept in a temporary file are then read
        // in first, or the tiles already placed in them would be lost.
        TQXBitmap::TAccessScope scope(Bitmap, tiled ? uint8_t(qxAccessRead | qxAccessWrite) : qxAccessWrite);
        if (oldJPEG) {
            ReadTIFFOldJPEG(JPEGPageOf(page, v, false, ThumbnailMode), Bitmap, Params, Progress);
            // The JPEG may give another size than the tags: the (opaque) mask follows the bitmap.
            if (v.mask != nullptr && (v.mask->Width() != Bitmap.GetWidth() || v.mask->Height() != Bitmap.GetHeight())) {
                v.mask->AllocateBits(Bitmap.GetWidth(), Bitmap.GetHeight(), 8);
                v.mask->Fill(255);
            }
        } else if (tiled) {
            if (v.tileOffsets.empty() && !v.stripOffsets.empty()) {
                v.tileOffsets = v.stripOffsets;
                v.tileByteCounts = v.stripByteCounts;
            }
            if (!v.tileOffsets.empty() && v.compression == 7)
                DecodeTIFFJPEG(JPEGPageOf(page, v, true, ThumbnailMode), Bitmap, Params, Progress);
            else if (!v.tileOffsets.empty())
                DecodeTIFFTiles(page, v, Bitmap, Progress);
        } else {
            if (v.stripOffsets.empty()) {
                Progress.SetAborting();
                return;
            }
            if (v.compression == 7)
                DecodeTIFFJPEG(JPEGPageOf(page, v, false, ThumbnailMode), Bitmap, Params, Progress);
            else
                DecodeTIFFStrips(page, v, Bitmap, Progress);
        }
    }
    if (v.mask != nullptr) {
        v.mask->RecalcBounds();
        v.mask->RecomputeFull();
    }
    if (Params.TIFFAdjustOrientation && !Progress.IsAborting())
        ApplyOrientation(Bitmap, v.orientation);
}

}  // namespace

void ReadTIFFStream(TQXBitmap& Bitmap, plat::TStream& Stream, int32_t& PageCount, bool ThumbnailMode,
                    bool IgnoreAlpha, bool BaseAtPosition, std::unique_ptr<TQXMask>& Mask, bool ParamsOnly,
                    TQXProgressRec& Progress, TQXIOParams& Params)
{
    try {
        ReadPage(Bitmap, Stream, PageCount, ThumbnailMode, IgnoreAlpha, BaseAtPosition, Mask, ParamsOnly, Progress,
                 Params);
    } catch (const std::exception&) {
        // A stream that fails to read, or memory that cannot be had, fails the read like bad data.
        Progress.SetAborting();
    }
}

namespace {

// Reads the header and first directory at the stream's position (offsets from 0), restoring
// the position. `minSize` is the smallest stream accepted.
bool ProbeFirstDirectory(plat::TStream& stream, bool littleOnly, bool checkBA, TTIFFDirectory*& out,
                         std::unique_ptr<TTIFFDirectory>& holder)
{
    const int64_t size = stream.Size();
    const int64_t start = stream.Position();
    if (size - start <= 8)
        return false;
    uint8_t h[9];
    if (stream.Read(h, 9) != 9)
        return false;
    bool le;
    if (h[0] == 'I' && h[1] == 'I')
        le = true;
    else if (h[0] == 'M' && h[1] == 'M' && !littleOnly)
        le = false;
    else
        return false;
    const uint32_t first = Get32(h + 4, le);
    if (int64_t(first) >= size || (checkBA && !le && h[8] == 0xBA))
        return false;
    holder = std::make_unique<TTIFFDirectory>(stream, 0, le);
    if (!holder->Load(first, nullptr))
        return false;
    out = holder.get();
    return true;
}

template <class F>
bool Probe(plat::TStream& stream, bool littleOnly, bool checkBA, F test)
{
    const int64_t pos = stream.Position();
    bool result = false;
    try {
        std::unique_ptr<TTIFFDirectory> holder;
        TTIFFDirectory* dir = nullptr;
        if (ProbeFirstDirectory(stream, littleOnly, checkBA, dir, holder))
            result = test(*dir);
    } catch (const std::exception&) {
        result = false;
    }
    stream.SetPosition(pos);
    return result;
}

}  // namespace

bool IsTIFFStream(plat::TStream& stream)
{
    return Probe(stream, false, true,
                 [](TTIFFDirectory& d) { return d.Find(256) != nullptr && d.Find(257) != nullptr; });
}

bool IsCameraRAWTIFFStream(plat::TStream& stream)
{
    return Probe(stream, false, false, [](TTIFFDirectory& d) {
        const TTIFFEntry* dng = d.Find(50706);
        if (dng != nullptr && dng->type == kTypeByte && dng->count == 4)
            return true;
        const TTIFFEntry* ph = d.Find(262);
        if (ph != nullptr && ph->type == kTypeShort && ph->count == 1) {
            const uint32_t p = d.Single(*ph);
            if (p == 32803 || p == 34892)
                return true;
        }
        return d.Find(330) != nullptr && d.Find(37398) != nullptr && d.Value(256, 0) < 200 && d.Value(257, 0) < 200;
    });
}

bool IsHDPStream(plat::TStream& stream)
{
    return Probe(stream, true, false, [](TTIFFDirectory& d) {
        for (uint16_t tag : {uint16_t(48256), uint16_t(48257), uint16_t(48129), uint16_t(48320), uint16_t(48321)})
            if (d.Find(tag) == nullptr)
                return false;
        return true;
    });
}

}  // namespace imaging

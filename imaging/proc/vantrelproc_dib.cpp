/*
 * Moves images between DIB memory blocks and the library's bitmaps. CopyDIBToBitmap locks the
 * block through TDIBAccess and checks its header with ReadLayout. After verifying that every
 * needed byte lies in the block or in the separate bits buffer, it converts uncompressed and
 * bit-field RGB through ConvertRGBRows and listed FourCC YUV frames through ConvertYUVRows.
 * DrawDIBToDibBitmap hands checked RGB data to DrawDib instead. CopyBitmaptoDIBEx writes a
 * rectangle of a bitmap into a new global block holding a header, a colour table and bottom-up
 * rows.
 */
#include "imaging/proc/vantrelproc_dib.h"

#include "imaging/core/qxbitmap.h"
#include "imaging/core/qxdibbitmap.h"
#include "imaging/io/acquisition.h"
#include "imaging/proc/proc_routines.h"
#include "imaging/proc/vantrelproc_filters.h"
#include "platform/clipboard.h"
#include "platform/mathutil.h"
#include "platform/sysutils.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

namespace imaging {

// Stays 0 until StartVantrelProcUnit registers the clipboard format.
uint32_t VantrelRawClipboardFormat = 0;

namespace {

// The size of a BITMAPINFOHEADER; ReadLayout refuses smaller blocks and smaller header sizes.
constexpr size_t kInfoHeaderSize = 40;
constexpr size_t kMaskBytes = 12;  // three 32-bit bit-field masks after a 40-byte header

// Locks a global block for the life of the object unless the caller passed a plain pointer.
class TDIBAccess {
public:
    // With isPointer, the dib is read directly for pointerSize bytes and nothing is locked.
    // Otherwise it is a global handle locked here, with its size from GlobalSize, or 0 when the
    // lock fails.
    TDIBAccess(void* dib, bool isPointer, size_t pointerSize) : FHandle(isPointer ? nullptr : plat::HGLOBAL(dib))
    {
        if (dib == nullptr) return;
        if (isPointer) {
            FData = static_cast<const uint8_t*>(dib);
            FSize = pointerSize;
        } else {
            FData = static_cast<const uint8_t*>(plat::GlobalLock(FHandle));
            FSize = FData ? plat::GlobalSize(FHandle) : 0;
        }
    }
    // Unlocks only a handle whose lock succeeded; copying is deleted so that the unlock happens
    // once.
    ~TDIBAccess()
    {
        if (FHandle && FData) plat::GlobalUnlock(FHandle);
    }
    TDIBAccess(const TDIBAccess&) = delete;
    TDIBAccess& operator=(const TDIBAccess&) = delete;

    const uint8_t* Data() const { return FData; }
    size_t Size() const { return FSize; }

private:
    plat::HGLOBAL FHandle;
    const uint8_t* FData = nullptr;
    size_t FSize = 0;
};

// Copies rather than casts, so an unaligned position can be read; the value comes out in native
// byte order.
uint32_t ReadU32(const uint8_t* p)
{
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// What a DIB's header says, checked against the bytes that hold it.
struct TDIBLayout {
    // A copy of the first 40 bytes of the block.
    plat::BITMAPINFOHEADER header;
    int32_t width = 0;
    int32_t height = 0;    // rows, whatever the sign in the header
    bool topDown = false;  // negative biHeight
    bool sizeOk = false;   // both sides positive and within kMaxDIBPixels
    int32_t bitCount = 0;
    uint32_t compression = 0;
    // The colour table inside the block (absent when it would run past it).
    const uint8_t* table = nullptr;
    // The number of table entries; 0 when the table would not fit in the block.
    int64_t tableCount = 0;
    // False when the table the header describes runs past the block.
    bool tableOk = true;
    uint32_t masks[3] = {0, 0, 0};
    // True only when the 12 bytes after the 40-byte header lie in the block.
    bool masksOk = false;
    // The pixel data and the bytes there (0 when the header places them outside the block).
    const uint8_t* data = nullptr;
    size_t dataSize = 0;
};

// BI_* compression codes are small numbers, so values above 0xFFFF are taken as four-character
// codes.
bool IsFourCC(uint32_t compression) { return compression > 0xFFFF; }

// False when no 40-byte header can be read from the block.
bool ReadLayout(const uint8_t* block, size_t blockSize, const void* bits, size_t bitsSize, TDIBLayout& out)
{
    if (block == nullptr || blockSize < kInfoHeaderSize) return false;
    std::memcpy(&out.header, block, kInfoHeaderSize);
    const plat::BITMAPINFOHEADER& h = out.header;
    // Core headers (12 bytes) lay out their fields otherwise; longer ones (V4, V5) begin with
    // the same 40 bytes.
    if (h.biSize < kInfoHeaderSize || h.biSize > blockSize) return false;
    const size_t headerLen = h.biSize;

    out.bitCount = h.biBitCount;
    out.compression = h.biCompression;
    const int64_t width = h.biWidth;
    // Widened to 64 bits so that negating the most negative biHeight cannot overflow. width *
    // height is also formed in 64 bits before the kMaxDIBPixels check.
    const int64_t height = h.biHeight < 0 ? -int64_t(h.biHeight) : int64_t(h.biHeight);
    out.topDown = h.biHeight < 0;
    out.sizeOk = width > 0 && height > 0 && width * height <= kMaxDIBPixels;
    // width and height stay 0 when the size check fails; callers test sizeOk before using them.
    if (out.sizeOk) {
        out.width = int32_t(width);
        out.height = int32_t(height);
    }

    size_t dataOffset = headerLen;
    if (out.bitCount >= 1 && out.bitCount <= 8 && !IsFourCC(out.compression)) {
        // For example, an 8-bit DIB with biClrUsed 0 has 1 << 8 = 256 entries, or 1024 bytes, so
        // its data start at 40 + 1024 = 1064.
        out.tableCount = h.biClrUsed != 0 ? int64_t(h.biClrUsed) : int64_t(1) << out.bitCount;
        const uint64_t tableEnd = uint64_t(headerLen) + uint64_t(out.tableCount) * 4;
        out.tableOk = tableEnd <= blockSize;
        if (out.tableOk) {
            out.table = block + headerLen;
            dataOffset = size_t(tableEnd);
        } else {
            // With the table unusable, the data offset is set to the block end so that no pixels
            // come from the block; a separate bits buffer is still taken.
            out.tableCount = 0;
            dataOffset = blockSize;
        }
    }
    if (out.compression == plat::BI_BITFIELDS) {
        if (blockSize >= kInfoHeaderSize + kMaskBytes) {
            // Masks are read from offset 40 for any header length; in a longer header, these bytes
            // are its own mask fields.
            for (int i = 0; i < 3; ++i) out.masks[i] = ReadU32(block + kInfoHeaderSize + 4 * i);
            out.masksOk = true;
        }
        // After a 40-byte header the masks come before the pixels; a longer header holds them.
        if ((out.bitCount == 16 || out.bitCount == 32) && headerLen == kInfoHeaderSize)
            dataOffset = kInfoHeaderSize + kMaskBytes;
    }
    // A bits pointer from the caller overrides the data position within the block.
    if (bits != nullptr) {
        out.data = static_cast<const uint8_t*>(bits);
        out.dataSize = bitsSize;
    } else if (dataOffset < blockSize) {
        out.data = block + dataOffset;
        out.dataSize = blockSize - dataOffset;
    }
    return true;
}

// Bit-field channel: (pixel and mask) shifted right by shift, or left when shift is negative.
inline uint8_t MaskedChannel(uint32_t value, int32_t shift)
{
    // Widened to 64 bits so that shifts up to 31 either way are defined; a shift of 32 or more
    // gives 0, and results above 255 saturate.
    uint64_t v = value;
    if (shift >= 0)
        v = shift >= 32 ? 0 : v >> shift;
    else
        v = shift <= -32 ? 0 : v << -shift;
    return v > 255 ? 255 : uint8_t(v);
}

// Table entries as pixels; indexes past the table are black.
void BuildLookup(const TDIBLayout& dib, TQXRGB (&lookup)[256])
{
    std::memset(lookup, 0, sizeof(lookup));
    const int64_t n = std::min<int64_t>(dib.tableCount, 256);
    for (int64_t i = 0; i < n; ++i) {
        const uint8_t* e = dib.table + 4 * i;
        lookup[i] = TQXRGB{e[0], e[1], e[2]};
    }
}

// ---- RGB DIBs -----------------------------------------------------------------------------------

// Whether an uncompressed or bit-field DIB is of a kind that is read.
bool IsReadableRGB(const TDIBLayout& dib)
{
    const uint32_t c = dib.compression;
    switch (dib.bitCount) {
    case 1:
    case 4:
    case 8:
    case 24: return c == plat::BI_RGB;
    case 16:
    case 32: return c == plat::BI_RGB || c == plat::BI_BITFIELDS;
    default: return false;
    }
}

// Whether the table, masks and rows a readable RGB DIB needs lie in the block and data.
bool HasRGBData(const TDIBLayout& dib)
{
    if (!dib.tableOk || dib.data == nullptr) return false;
    if (dib.bitCount == 16 && dib.compression == plat::BI_BITFIELDS && !dib.masksOk) return false;
    return uint64_t(DIBRowLength(dib.width, dib.bitCount)) * uint64_t(dib.height) <= dib.dataSize;
}

// Converts the rows of a readable DIB whose data are all there.
void ConvertRGBRows(const TDIBLayout& dib, TQXBitmap& bitmap)
{
    const int32_t w = dib.width, h = dib.height;
    const uint32_t c = dib.compression;
    const int64_t rowLen = DIBRowLength(w, dib.bitCount);

    TQXRGB lookup[256];
    if (dib.bitCount <= 8) BuildLookup(dib, lookup);
    // Without BI_BITFIELDS, 16-bit pixels are read as 5 bits each of red, green and blue.
    uint32_t rMask = 0x7C00, gMask = 0x03E0, bMask = 0x001F;
    if (dib.bitCount == 16 && c == plat::BI_BITFIELDS) {
        rMask = dib.masks[0];
        gMask = dib.masks[1];
        bMask = dib.masks[2];
    }
    // The shifts bring the top bit of each field to bit 7. If CountMaskBits gives 5 for each
    // default mask, rShift = 7, gShift = 2 and bShift = -3, and full fields 0x7C00, 0x03E0 and
    // 0x001F all become 248.
    const int32_t fr = CountMaskBits(rMask), fg = CountMaskBits(gMask), fb = CountMaskBits(bMask);
    const int32_t rShift = fr + fg + fb - 8, gShift = fg + fb - 8, bShift = fb - 8;

    TQXBitmap::TAccessScope scope(bitmap, qxAccessWrite);
    const int32_t targetLen = bitmap.GetRowLen();
    for (int32_t i = 0; i < h; ++i) {
        const uint8_t* src = dib.data + rowLen * i;
        // The first data row of a bottom-up DIB is the bottom row of the image.
        uint8_t* dst = bitmap.GetScanline(dib.topDown ? i : h - 1 - i);
        auto* px = reinterpret_cast<TQXRGB*>(dst);
        switch (dib.bitCount) {
        case 1:
            // 1-bit rows stay packed in the qx1g target; the DIB row, padded to 4 bytes, is cut to
            // the target row length.
            std::memcpy(dst, src, size_t(std::min<int64_t>(rowLen, targetLen)));
            break;
        case 4:
            for (int32_t x = 0; x < w; ++x) {
                const uint8_t b = src[x >> 1];
                // High nibble first for even x.
                px[x] = lookup[(x & 1) ? (b & 15) : (b >> 4)];
            }
            break;
        case 8:
            for (int32_t x = 0; x < w; ++x) px[x] = lookup[src[x]];
            break;
        case 16:
            for (int32_t x = 0; x < w; ++x) {
                // Each 16-bit pixel is assembled low byte first.
                const uint32_t p = uint32_t(src[2 * x]) | uint32_t(src[2 * x + 1]) << 8;
                px[x].r = MaskedChannel(p & rMask, rShift);
                px[x].g = MaskedChannel(p & gMask, gShift);
                px[x].b = MaskedChannel((p & 0xFF) & bMask, bShift);
            }
            break;
        case 24:
            std::memcpy(dst, src, size_t(w) * 3);
            break;
        case 32:
            // Bytes 0 to 2 of each 4-byte pixel are taken as blue, green and red; the fourth is
            // dropped.
            for (int32_t x = 0; x < w; ++x) px[x] = TQXRGB{src[4 * x], src[4 * x + 1], src[4 * x + 2]};
            break;
        }
    }
}

// ---- YUV frames ---------------------------------------------------------------------------------

enum class TYUVKind { None, I420, YV12, YVU9, YUY2, UYVY, YVYU, Y211, Y41P, IYU1, IYU2, CLJR };

struct TYUVFormat {
    uint32_t fourcc;
    TYUVKind kind;
    bool bottomFirst;  // the first data row is the bottom row when biHeight is positive
};

// Several codes share one layout; only cyuv and Y41P have bottomFirst set.
constexpr TYUVFormat kYUVFormats[] = {
    {MakeFourCC('I', '4', '2', '0'), TYUVKind::I420, false}, {MakeFourCC('I', 'Y', 'U', 'V'), TYUVKind::I420, false},
    {MakeFourCC('Y', 'V', '1', '2'), TYUVKind::YV12, false}, {MakeFourCC('Y', 'V', 'U', '9'), TYUVKind::YVU9, false},
    {MakeFourCC('Y', 'U', 'Y', '2'), TYUVKind::YUY2, false}, {MakeFourCC('Y', 'U', 'N', 'V'), TYUVKind::YUY2, false},
    {MakeFourCC('U', 'Y', 'V', 'Y'), TYUVKind::UYVY, false}, {MakeFourCC('U', 'Y', 'N', 'V'), TYUVKind::UYVY, false},
    {MakeFourCC('c', 'y', 'u', 'v'), TYUVKind::UYVY, true},  {MakeFourCC('Y', 'V', 'Y', 'U'), TYUVKind::YVYU, false},
    {MakeFourCC('Y', '2', '1', '1'), TYUVKind::Y211, false}, {MakeFourCC('Y', '4', '1', 'P'), TYUVKind::Y41P, true},
    {MakeFourCC('I', 'Y', 'U', '1'), TYUVKind::IYU1, false}, {MakeFourCC('I', 'Y', 'U', '2'), TYUVKind::IYU2, false},
    {MakeFourCC('C', 'L', 'J', 'R'), TYUVKind::CLJR, false},
};

// Packed layouts: pixels and bytes per group. A row holds whole groups, so the last group of an
// odd width is complete in the data and only its pixels inside the image are written.
void PackedGroup(TYUVKind kind, int32_t& pixels, int32_t& bytes)
{
    switch (kind) {
    case TYUVKind::YUY2:
    case TYUVKind::UYVY:
    case TYUVKind::YVYU: pixels = 2, bytes = 4; break;
    case TYUVKind::Y211: pixels = 4, bytes = 4; break;
    case TYUVKind::Y41P: pixels = 8, bytes = 12; break;
    case TYUVKind::IYU1: pixels = 4, bytes = 6; break;
    case TYUVKind::IYU2: pixels = 1, bytes = 3; break;
    case TYUVKind::CLJR: pixels = 4, bytes = 4; break;
    // Planar and unknown kinds have no packed group, and bytes = 0 marks that.
    default: pixels = 1, bytes = 0; break;
    }
}

// Y, U and V of up to 8 pixels of one packed group.
void UnpackGroup(TYUVKind kind, const uint8_t* g, int32_t* y, int32_t* u, int32_t* v)
{
    switch (kind) {
    // The two pixels share one U and one V sample.
    case TYUVKind::YUY2: y[0] = g[0], y[1] = g[2], u[0] = u[1] = g[1], v[0] = v[1] = g[3]; break;
    case TYUVKind::UYVY: y[0] = g[1], y[1] = g[3], u[0] = u[1] = g[0], v[0] = v[1] = g[2]; break;
    case TYUVKind::YVYU: y[0] = g[0], y[1] = g[2], u[0] = u[1] = g[3], v[0] = v[1] = g[1]; break;
    case TYUVKind::Y211:
        y[0] = y[1] = g[0], y[2] = y[3] = g[2];
        for (int i = 0; i < 4; ++i) u[i] = g[1], v[i] = g[3];
        break;
    case TYUVKind::Y41P: {
        // Y41P bytes run U0 Y0 V0 Y1 U4 Y2 V4 Y3 Y4 Y5 Y6 Y7. Pixels 0 to 3 use the first U, V
        // pair and pixels 4 to 7 the second.
        const uint8_t ys[8] = {g[1], g[3], g[5], g[7], g[8], g[9], g[10], g[11]};
        for (int i = 0; i < 8; ++i) {
            y[i] = ys[i];
            u[i] = i < 4 ? g[0] : g[4];
            v[i] = i < 4 ? g[2] : g[6];
        }
        break;
    }
    case TYUVKind::IYU1: {
        // IYU1 bytes run U Y0 Y1 V Y2 Y3, with one U, V pair for all four pixels.
        const uint8_t ys[4] = {g[1], g[2], g[4], g[5]};
        for (int i = 0; i < 4; ++i) y[i] = ys[i], u[i] = g[0], v[i] = g[3];
        break;
    }
    case TYUVKind::IYU2: u[0] = g[0], y[0] = g[1], v[0] = g[2]; break;
    case TYUVKind::CLJR: {
        // Values go to the conversion unscaled, as the capture drivers hand them over.
        const uint32_t word = ReadU32(g);
        for (int i = 0; i < 4; ++i) {
            // Each Y is 5 bits from bit 12 upwards, pixel 0 lowest. U is bits 6 to 11 and V bits 0
            // to 5, shared by all four pixels.
            y[i] = int32_t(word >> (12 + 5 * i) & 31);
            u[i] = int32_t(word >> 6 & 63);
            v[i] = int32_t(word & 63);
        }
        break;
    }
    default: break;
    }
}

bool IsPlanar(TYUVKind kind) { return kind == TYUVKind::I420 || kind == TYUVKind::YV12 || kind == TYUVKind::YVU9; }

// Planar: pixels per chroma sample in each direction. The chroma planes of an odd size are
// rounded up so that every pixel has its sample.
int64_t ChromaStep(TYUVKind kind) { return kind == TYUVKind::YVU9 ? 4 : 2; }

// Bytes a frame of the layout occupies.
uint64_t YUVFrameBytes(const TDIBLayout& dib, TYUVKind kind)
{
    const int64_t w = dib.width, h = dib.height;
    if (IsPlanar(kind)) {
        const int64_t sub = ChromaStep(kind);
        // Luma plus two chroma planes rounded up. For example, I420 at 5 x 3 needs 15 + 2 x 3 x 2
        // = 27 bytes.
        return uint64_t(w * h + 2 * ((w + sub - 1) / sub) * ((h + sub - 1) / sub));
    }
    int32_t groupPixels, groupBytes;
    PackedGroup(kind, groupPixels, groupBytes);
    // Whole groups per row times rows. For example, YUY2 at width 5 needs 3 groups, or 12 bytes
    // per row.
    return uint64_t((w + groupPixels - 1) / groupPixels * groupBytes) * uint64_t(h);
}

// Converts a frame whose bytes are all there.
void ConvertYUVRows(const TDIBLayout& dib, const TYUVFormat& format, TQXBitmap& bitmap)
{
    const int64_t w = dib.width, h = dib.height;
    // For most codes a positive biHeight means the first row is the top; for cyuv and Y41P it is
    // the reverse.
    const bool topFirst = format.bottomFirst ? dib.topDown : !dib.topDown;
    const uint8_t* data = dib.data;
    TQXBitmap::TAccessScope scope(bitmap, qxAccessWrite);

    if (IsPlanar(format.kind)) {
        const int64_t sub = ChromaStep(format.kind);
        const int64_t cw = (w + sub - 1) / sub, ch = (h + sub - 1) / sub;
        const uint8_t* yPlane = data;
        const uint8_t* uPlane = data + w * h;
        const uint8_t* vPlane = uPlane + cw * ch;
        // I420 stores U then V, while YV12 and YVU9 store V first, so the two pointers are
        // exchanged.
        if (format.kind != TYUVKind::I420) std::swap(uPlane, vPlane);  // V first
        for (int64_t r = 0; r < h; ++r) {
            const uint8_t* ys = yPlane + r * w;
            // Each chroma row serves sub luma rows, and each sample serves sub columns. For
            // example, in YVU9, row 6 uses chroma row 1 and column 9 uses sample 2.
            const uint8_t* us = uPlane + (r / sub) * cw;
            const uint8_t* vs = vPlane + (r / sub) * cw;
            auto* px = reinterpret_cast<TQXRGB*>(bitmap.GetScanline(int32_t(topFirst ? r : h - 1 - r)));
            for (int64_t x = 0; x < w; ++x) px[x] = YUVToRGB(ys[x], us[x / sub], vs[x / sub]);
        }
        return;
    }

    int32_t groupPixels, groupBytes;
    PackedGroup(format.kind, groupPixels, groupBytes);
    const int64_t groups = (w + groupPixels - 1) / groupPixels;
    const int64_t rowLen = groups * groupBytes;
    int32_t y[8], u[8], v[8];
    for (int64_t r = 0; r < h; ++r) {
        const uint8_t* src = data + r * rowLen;
        auto* px = reinterpret_cast<TQXRGB*>(bitmap.GetScanline(int32_t(topFirst ? r : h - 1 - r)));
        for (int64_t g = 0; g < groups; ++g, src += groupBytes) {
            UnpackGroup(format.kind, src, y, u, v);
            const int64_t x0 = g * groupPixels;
            // The final group of an odd width may carry pixels past the image; n stops at the
            // width.
            const int64_t n = std::min<int64_t>(groupPixels, w - x0);
            for (int64_t i = 0; i < n; ++i) px[x0 + i] = YUVToRGB(y[i], u[i], v[i]);
        }
    }
}

const TYUVFormat* FindYUVFormat(uint32_t compression)
{
    for (const TYUVFormat& f : kYUVFormats)
        if (f.fourcc == compression) return &f;
    return nullptr;
}

}  // namespace

// Rows are padded to a multiple of 4 bytes. For example, width 10 at 24 bits gives (240 + 31) / 32
// * 4 = 32 bytes, and at 1 bit gives 4 bytes.
int64_t DIBRowLength(int64_t width, int32_t bitCount) { return (width * bitCount + 31) / 32 * 4; }

// Results are clamped to 0..255 and rounded. TQXRGB fields run blue, green, red, so U drives the
// first channel and V the last. y = 16 with u = v = 128 gives black; y = 235 gives d of about
// 254.9, which rounds to 255.
TQXRGB YUVToRGB(int32_t y, int32_t u, int32_t v)
{
    const double d = (y - 16) * 1.164;
    const auto channel = [](double value) -> uint8_t {
        if (value <= 0) return 0;
        if (value >= 255) return 255;
        return uint8_t(plat::Round(value));
    };
    return TQXRGB{channel(d + (u - 128) * 2.018), channel(d - (v - 128) * 0.813 - (u - 128) * 0.391),
                  channel(d + (v - 128) * 1.596)};
}

// Returns an unlocked movable block owned by the caller, or null when the image or the clipped
// rectangle is empty, the size is implausible or allocation fails. Formats other than qx1g, qx8p,
// qx8g and qx24RGB are converted on a 24-bit copy, and the call repeats once on that copy.
plat::HGLOBAL CopyBitmaptoDIBEx(TQXBitmap& bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2, double dpiX,
                                double dpiY)
{
    AppendDebugLog(u"_CopyBitmaptoDIBEx: begin");
    if (bitmap.IsEmpty()) return nullptr;
    const TQXPixelFormat format = bitmap.GetPixelFormat();
    if (format != qx1g && format != qx8p && format != qx8g && format != qx24RGB) {
        AppendDebugLog(u"_CopyBitmaptoDIBEx: not supported pixel format, converting to 24bit and recurse");
        TQXBitmap copy;
        copy.Assign(&bitmap);
        if (copy.IsEmpty()) return nullptr;
        copy.SetPixelFormat(qx24RGB);
        if (copy.GetPixelFormat() != qx24RGB) return nullptr;
        return CopyBitmaptoDIBEx(copy, x1, y1, x2, y2, dpiX, dpiY);
    }

    const int32_t width = bitmap.GetWidth(), height = bitmap.GetHeight();
    // A right or bottom edge of 0 means the full width or height.
    if (x2 == 0) x2 = width;
    if (y2 == 0) y2 = height;
    x1 = IntClamp(x1, 0, width);
    x2 = IntClamp(x2, 0, width);
    y1 = IntClamp(y1, 0, height);
    y2 = IntClamp(y2, 0, height);
    if (x2 <= x1 || y2 <= y1) return nullptr;
    const int32_t w = x2 - x1, h = y2 - y1;
    const int32_t bitCount = format == qx1g ? 1 : (format == qx24RGB ? 24 : 8);
    const int64_t rowLen = DIBRowLength(w, bitCount);
    const int32_t tableEntries = format == qx1g ? 2 : (format == qx24RGB ? 0 : 256);
    // Four spare bytes after the header, as the block has always carried.
    const int64_t size = rowLen * h + 44 + 4 * tableEntries;
    AppendDebugLog(u"_CopyBitmaptoDIBEx: allocate " + plat::AnsiToWide(plat::IntToStr(size)) + u" bytes");
    if (!IsPlausibleBlockSize(size)) return nullptr;
    plat::HGLOBAL block = plat::GlobalAlloc(plat::GMEM_MOVEABLE | plat::GMEM_DDESHARE | plat::GMEM_ZEROINIT,
                                            size_t(size));
    if (block == nullptr) return nullptr;
    auto* base = static_cast<uint8_t*>(plat::GlobalLock(block));
    if (base == nullptr) {
        plat::GlobalFree(block);
        return nullptr;
    }

    // Converts DPI to pixels per metre, truncated: 96 dpi gives 3779. Values outside the 32-bit
    // range give 0.
    const auto pelsPerMeter = [](double dpi) {
        const double v = dpi * 39.3700787;
        return v >= 2147483647.0 || v <= -2147483648.0 ? 0 : int32_t(plat::Trunc(v));
    };
    plat::BITMAPINFOHEADER header;
    header.biSize = 40;
    header.biWidth = w;
    header.biHeight = h;
    header.biPlanes = 1;
    header.biBitCount = uint16_t(bitCount);
    header.biCompression = plat::BI_RGB;
    header.biXPelsPerMeter = pelsPerMeter(dpiX);
    header.biYPelsPerMeter = pelsPerMeter(dpiY);
    std::memcpy(base, &header, sizeof(header));

    AppendDebugLog(format == qx1g     ? u"_CopyBitmaptoDIBEx: qx1g"
                   : format == qx24RGB ? u"_CopyBitmaptoDIBEx: qx24RGB"
                                       : u"_CopyBitmaptoDIBEx: qx8g or qx8p");
    uint8_t* table = base + sizeof(header);
    if (format == qx1g) {
        // Entry 0 is black and entry 1 white, each stored as blue, green, red, reserved.
        const uint8_t entries[8] = {0, 0, 0, 0, 255, 255, 255, 255};
        std::memcpy(table, entries, 8);
    } else if (format == qx8g) {
        for (int32_t i = 0; i < 256; ++i) table[4 * i] = table[4 * i + 1] = table[4 * i + 2] = uint8_t(i);
    } else if (format == qx8p) {
        const TQXRGB* palette = bitmap.GetPalette();
        // Entries past the palette stay zero because of GMEM_ZEROINIT.
        const int32_t n = palette ? std::min(bitmap.GetPaletteLen(), 256) : 0;
        for (int32_t i = 0; i < n; ++i) {
            table[4 * i] = palette[i].b;
            table[4 * i + 1] = palette[i].g;
            table[4 * i + 2] = palette[i].r;
        }
    }

    uint8_t* rows = table + 4 * tableEntries;
    TQXBitmap::TAccessScope scope(bitmap, qxAccessRead);
    const int32_t sourceLen = bitmap.GetRowLen();
    // DIB rows are written bottom-up, so the block starts with row y2 - 1.
    for (int32_t y = y2 - 1; y >= y1; --y, rows += rowLen) {
        const uint8_t* src = bitmap.GetScanline(y);
        if (format == qx1g)
            CopyBitRun(rows, src, 0, x1, w, sourceLen);
        else
            std::memcpy(rows, src + int64_t(x1) * (bitCount / 8), size_t(w) * (bitCount / 8));
    }
    // The block is unlocked before it is returned; the caller frees it or passes it on.
    plat::GlobalUnlock(block);
    return block;
}

// Returns 0 only when no header can be read; otherwise it returns the header's bit count, whether
// or not pixels were converted. An incomplete block frees the image. A valid size with a kind that
// is not read gives a black image, qx1g at 1 bit and qx24RGB otherwise.
int32_t CopyDIBToBitmap(void* dib, TQXBitmap& bitmap, const void* bits, bool isPointer, size_t dibSize,
                        size_t bitsSize)
{
    TDIBAccess access(dib, isPointer, dibSize);
    TDIBLayout layout;
    if (!ReadLayout(access.Data(), access.Size(), bits, bitsSize, layout)) return 0;

    // A kind that is not read gives a black image of the DIB's size; a block that cannot hold
    // what its header describes gives none.
    const int32_t bitCount = layout.bitCount;
    const bool fourCC = IsFourCC(layout.compression);
    const TYUVFormat* yuv = fourCC ? FindYUVFormat(layout.compression) : nullptr;
    const bool readable = fourCC ? yuv != nullptr : IsReadableRGB(layout);
    bool complete = layout.sizeOk;
    if (complete && readable) {
        // YUV data come only through bits, never from after the header.
        complete = yuv ? bits != nullptr && YUVFrameBytes(layout, yuv->kind) <= layout.dataSize : HasRGBData(layout);
    }
    // Any alpha channel is dropped before the new allocation.
    bitmap.RemoveAlphaChannel(false, 0);
    if (!complete || !bitmap.Allocate(layout.width, layout.height, bitCount == 1 ? qx1g : qx24RGB)) {
        bitmap.FreeImage(true);
        return bitCount;
    }
    if (!readable)
        bitmap.Fill(0);
    else if (yuv)
        ConvertYUVRows(layout, *yuv, bitmap);
    else
        ConvertRGBRows(layout, bitmap);
    return bitCount;
}

int32_t DrawDIBToDibBitmap(void* dib, TQXDibbitmap& dibBitmap, const void* bits, bool isPointer, size_t dibSize,
                           size_t bitsSize)
{
    TDIBAccess access(dib, isPointer, dibSize);
    TDIBLayout layout;
    if (!ReadLayout(access.Data(), access.Size(), bits, bitsSize, layout)) return 0;
    const int32_t bitCount = layout.bitCount;
    if (bitCount != 1 && bitCount != 4 && bitCount != 8 && bitCount != 16 && bitCount != 24 && bitCount != 32)
        return bitCount;
    // Every early return after the header is read still reports its bit count.
    if (!layout.sizeOk || !dibBitmap.AllocateBits(layout.width, layout.height, bitCount == 1 ? 1 : 24))
        return bitCount;

    // Only uncompressed rows (and bit fields at 16 and 32 bits) that lie wholly in the data are
    // drawn; the platform is handed a header and table of our own making.
    const uint32_t c = layout.compression;
    const bool drawable = IsReadableRGB(layout) && HasRGBData(layout);
    if (!drawable) return bitCount;

    auto info = std::make_unique<plat::BITMAPINFO>();
    info->bmiHeader = layout.header;
    // The header handed to DrawDib is forced to 40 bytes and a positive height, so every DIB is
    // drawn as bottom-up rows.
    info->bmiHeader.biSize = 40;
    info->bmiHeader.biHeight = layout.height;
    if (bitCount <= 8) {
        // At most 256 table entries are passed, and biClrUsed is set to the number copied.
        const int64_t n = std::min<int64_t>(layout.tableCount, 256);
        std::memcpy(info->bmiColors, layout.table, size_t(n) * 4);
        info->bmiHeader.biClrUsed = uint32_t(n);
    } else if (c == plat::BI_BITFIELDS) {
        // For BI_BITFIELDS, the three masks go where the colour table would follow the 40-byte
        // header.
        std::memcpy(info->bmiColors, layout.masks, kMaskBytes);
    }
    plat::HDRAWDIB drawDib = CallDrawDibOpen();
    // If DrawDib cannot be opened, nothing is drawn, but the bit count is still returned.
    if (drawDib) {
        CallDrawDibDraw(drawDib, dibBitmap.DC(), 0, 0, layout.width, layout.height, &info->bmiHeader, layout.data, 0,
                        0, layout.width, layout.height, 0);
        CallDrawDibClose(drawDib);
    }
    if (layout.topDown) {
        // Drawn as bottom-up rows: turn them the right way up.
        std::vector<uint8_t> swap(size_t(dibBitmap.GetRowLen()));
        // Swaps rows in pairs from the outside in; the middle row of an odd height stays in place.
        for (int32_t top = 0, bottom = layout.height - 1; top < bottom; ++top, --bottom) {
            uint8_t* a = dibBitmap.GetScanline(top);
            uint8_t* b = dibBitmap.GetScanline(bottom);
            std::memcpy(swap.data(), a, swap.size());
            std::memcpy(a, b, swap.size());
            std::memcpy(b, swap.data(), swap.size());
        }
    }
    return bitCount;
}

void StartVantrelProcUnit()
{
    // Builds the filter presets, which StopVantrelProcUnit frees, and sets
    // VantrelRawClipboardFormat from its default of 0.
    BuildFilterPresets();
    VantrelRawClipboardFormat = plat::RegisterClipboardFormatW(u"VANTREL RAW FORMAT");
}

void StopVantrelProcUnit() { FreeFilterPresets(); }

}  // namespace imaging

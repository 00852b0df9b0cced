// Metafile player: WMF and EMF records replayed through the layer's GDI calls.
//
// Coordinates: the player composes one logical-to-device transform and hands it to the DC as
// its world transform (GM_ADVANCED), so the GDI calls take the records' logical coordinates.
//   EMF: device = fit(reference device -> rect) o page(window/viewport, mapping mode) o world.
//        The reference device is the one the header describes (szlDevice pixels over
//        szlMillimeters); its frame (rclFrame, 0.01 mm) is fitted into the target rectangle.
//   WMF: the window (SetWindowOrg/SetWindowExt, by default the placeable box) is fitted into the
//        target rectangle; without either, logical units are device pixels from the corner.
// Text is drawn in device space with the font scaled, so that a flipped mapping does not mirror
// glyphs; pen widths are scaled when the pen is put into the DC.
#include "platform/metafile.h"

#include "platform/bmp_codec.h"
#include "platform/gdi_internal.h"
#include "platform/streams.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <queue>
#include <vector>

namespace plat {

namespace {

// The first 32-bit word holds this value when a 22-byte placeable header comes before the WMF's
// standard header; ParseWmf tests for it at offset 0.
constexpr uint32_t kPlaceableKey = 0x9AC6CDD7;
constexpr uint32_t kEmfSignature = 0x464D4520;  // " EMF"
// LoadFromStream refuses a stream with more than 2^30 bytes left, so the whole file can be held in
// one string.
constexpr int64_t kMaxMetafileBytes = int64_t{1} << 30;
// Bound on FStack: SaveState drops saves past 4096, so a file that only saves cannot grow memory
// without limit. Each entry holds a State copy and a clip region.
constexpr size_t kMaxSavedStates = 4096;
constexpr double kPi = 3.14159265358979323846;

// Mapping modes.
constexpr int MM_TEXT = 1, MM_LOMETRIC = 2, MM_HIMETRIC = 3, MM_LOENGLISH = 4, MM_HIENGLISH = 5, MM_TWIPS = 6,
              MM_ISOTROPIC = 7, MM_ANISOTROPIC = 8;

// Little-endian fields of a block; reads past its end give 0 (lengths that matter are checked
// before use).
struct Bytes {
    const uint8_t* p = nullptr;
    size_t n = 0;

    // off is tested first so that n - off cannot wrap. With n 10, off 8 and len 4, the test 4 <= 2
    // fails and the read gives 0.
    bool Has(size_t off, size_t len) const { return off <= n && len <= n - off; }
    uint8_t U8(size_t o) const { return o < n ? p[o] : 0; }
    uint16_t U16(size_t o) const { return Has(o, 2) ? static_cast<uint16_t>(p[o] | (p[o + 1] << 8)) : 0; }
    int16_t I16(size_t o) const { return static_cast<int16_t>(U16(o)); }
    uint32_t U32(size_t o) const
    {
        return Has(o, 4) ? static_cast<uint32_t>(p[o]) | (static_cast<uint32_t>(p[o + 1]) << 8) |
                               (static_cast<uint32_t>(p[o + 2]) << 16) | (static_cast<uint32_t>(p[o + 3]) << 24)
                         : 0;
    }
    int32_t I32(size_t o) const { return static_cast<int32_t>(U32(o)); }
    float F32(size_t o) const
    {
        uint32_t u = U32(o);
        float f;
        std::memcpy(&f, &u, 4);
        // NaN and infinity read as 0, so they never reach the world transform or the arc angles.
        return std::isfinite(f) ? f : 0.0f;
    }
    // An out-of-range span gives an empty Bytes with a null p; record handlers test p for null to
    // tell a missing bitmap from a present one.
    Bytes Sub(size_t off, size_t len) const
    {
        if (!Has(off, len)) return {};
        return Bytes{p + off, len};
    }
    Bytes From(size_t off) const { return off <= n ? Bytes{p + off, n - off} : Bytes{}; }
};

// Holds where the records begin (after 22 bytes of placeable header, if any, plus the 18-byte
// standard header), the placeable box in logical units with its units per inch, and the header's
// object-table size, which bounds WmfCreate.
struct WmfInfo {
    size_t start = 0;  // first record
    bool placeable = false;
    int16_t left = 0, top = 0, right = 0, bottom = 0;
    uint16_t inch = 0;
    uint16_t objects = 0;
};

bool ParseWmf(const Bytes& b, WmfInfo& w)
{
    size_t off = 0;
    // A placeable file is recognised by its first word. The box is read from bytes 6 to 13 and the
    // units per inch from byte 14. With a placeable header the records start at 22 + 18 = 40;
    // without one, at 18.
    if (b.U32(0) == kPlaceableKey) {
        if (!b.Has(0, 22)) return false;
        w.placeable = true;
        w.left = b.I16(6);
        w.top = b.I16(8);
        w.right = b.I16(10);
        w.bottom = b.I16(12);
        w.inch = b.U16(14);
        off = 22;
    }
    if (!b.Has(off, 18)) return false;
    const uint16_t type = b.U16(off), headerWords = b.U16(off + 2);
    // Only a standard header of type 1 or 2 with a header length of 9 words is accepted; the
    // object count comes from byte 10 of that header.
    if ((type != 1 && type != 2) || headerWords != 9) return false;
    w.objects = b.U16(off + 10);
    w.start = off + 18;
    return true;
}

bool IsEmf(const Bytes& b)
{
    // The block must open with a record of type 1 whose signature sits at 40. Its stated size (at
    // 4) must be at least the 88 header bytes the player reads and no more than the block.
    return b.Has(0, 88) && b.U32(0) == 1 && b.U32(40) == kEmfSignature && b.U32(4) >= 88 && b.U32(4) <= b.n;
}

// length (in units) * 96 / unitsPerInch, rounded; 0 when not positive or beyond int range.
int SizeAt96(int64_t length, int64_t unitsPerInch)
{
    if (length <= 0 || unitsPerInch <= 0) return 0;
    // Rounded to nearest: an EMF frame 2540 hundredths of a millimetre wide, at 2540 units per
    // inch, gives (2540 * 96 + 1270) / 2540 = 96 pixels.
    const int64_t v = (length * 96 + unitsPerInch / 2) / unitsPerInch;
    return static_cast<int>(std::min<int64_t>(v, INT32_MAX));
}

// ---- Objects and state ----

// A palette filled once and then shared by every copy of its object (the selected state and each
// saved one), so that saving the state costs the same however many entries the palette has.
class SharedPalette {
public:
    void push_back(const PALETTEENTRY& e)
    {
        // Copy on write: while another State or Saved shares the vector, appending first clones
        // it. Entries added later therefore never show up in copies taken earlier.
        if (!F || F.use_count() > 1) F = std::make_shared<std::vector<PALETTEENTRY>>(F ? *F : std::vector<PALETTEENTRY>{});
        F->push_back(e);
    }
    size_t size() const { return F ? F->size() : 0; }
    const PALETTEENTRY& operator[](size_t i) const { return (*F)[i]; }
    // Converts to the vector for PrepareDib and the colour lookups; a palette never filled yields
    // a static empty vector, so callers always get a valid reference.
    operator const std::vector<PALETTEENTRY>&() const
    {
        static const std::vector<PALETTEENTRY> kNone;
        return F ? *F : kNone;
    }

private:
    std::shared_ptr<std::vector<PALETTEENTRY>> F;
};

// One entry of the metafile's object table, or a selected object in State. kind says which fields
// count. kNone (an empty or deleted slot, or an unknown stock index) is ignored by Select.
struct LogObject {
    enum Kind : uint8_t { kNone, kPen, kBrush, kFont, kPalette, kRegion };
    Kind kind = kNone;
    int style = 0;          // PS_* (pen) or BS_* (brush)
    double width = 1;       // pen width in logical units
    bool cosmetic = false;  // one device pixel whatever the transform
    DWORD endCap = PS_ENDCAP_ROUND;
    DWORD join = PS_JOIN_ROUND;
    COLORREF color = 0;
    int hatch = 0;
    LOGFONTW font;
    SharedPalette palette;
    std::vector<TRect> rects;  // region rectangles, logical units
};

LogObject StockObject(uint32_t index)
{
    // Stock pens are cosmetic, so they stay one device pixel wide however the transform scales.
    // The font indexes give a kFont with a default LOGFONTW, and any other index gives a kNone
    // that Select skips.
    LogObject o;
    auto brush = [&](int style, COLORREF c) {
        o.kind = LogObject::kBrush;
        o.style = style;
        o.color = c;
    };
    auto pen = [&](int style, COLORREF c) {
        o.kind = LogObject::kPen;
        o.style = style;
        o.color = c;
        o.cosmetic = true;
    };
    switch (index) {
    case WHITE_BRUSH: brush(BS_SOLID, RGB(255, 255, 255)); break;
    case LTGRAY_BRUSH: brush(BS_SOLID, RGB(192, 192, 192)); break;
    case GRAY_BRUSH: brush(BS_SOLID, RGB(128, 128, 128)); break;
    case DKGRAY_BRUSH: brush(BS_SOLID, RGB(64, 64, 64)); break;
    case BLACK_BRUSH: brush(BS_SOLID, 0); break;
    case NULL_BRUSH: brush(BS_NULL, 0); break;
    case 18: brush(BS_SOLID, RGB(255, 255, 255)); break;  // DC_BRUSH
    case WHITE_PEN: pen(PS_SOLID, RGB(255, 255, 255)); break;
    case BLACK_PEN: pen(PS_SOLID, 0); break;
    case NULL_PEN: pen(PS_NULL, 0); break;
    case 19: pen(PS_SOLID, 0); break;  // DC_PEN
    case 10: case 11: case 12: case 13: case 14: case 16: case 17: o.kind = LogObject::kFont; break;
    default: break;
    }
    return o;
}

// Holds everything a save record keeps and a restore record puts back: the page setup (mapping
// mode, window and viewport), the world transform, the selected objects and the DC attributes. The
// defaults are those of a fresh DC.
struct State {
    int mapMode = MM_TEXT;
    double winOrgX = 0, winOrgY = 0, winExtX = 1, winExtY = 1;
    double vpOrgX = 0, vpOrgY = 0, vpExtX = 1, vpExtY = 1;
    bool windowSet = false;
    double w11 = 1, w12 = 0, w21 = 0, w22 = 1, wdx = 0, wdy = 0;  // world transform
    LogObject pen, brush, font, palette;
    int bkMode = OPAQUE;
    COLORREF bkColor = RGB(255, 255, 255);
    COLORREF textColor = 0;
    UINT textAlign = 0;
    int rop2 = R2_COPYPEN;
    int polyFill = ALTERNATE;
    int stretch = BLACKONWHITE;
};

struct RgnDeleter {
    void operator()(HRGN r) const
    {
        if (r != nullptr) DeleteObject(r);
    }
};
using RgnPtr = std::unique_ptr<HRGN__, RgnDeleter>;

// A saved state together with the clip region the DC had at the time; a null clip makes
// RestoreState fall back to the caller's base clip.
struct Saved {
    State state;
    RgnPtr clip;  // nullptr: no clip
};

RgnPtr CopyClip(HDC dc)
{
    // GetClipRgn reports 1 only when the DC has a clip region. Otherwise the empty region is
    // dropped, so null means the DC had none.
    RgnPtr r(CreateRectRgn(0, 0, 0, 0));
    if (r && GetClipRgn(dc, r.get()) != 1) r.reset();
    return r;
}

// A packed or split device-independent bitmap, checked and copied into a BITMAPINFO. The bits
// point into the record, or into `own` for run-length-compressed and converted bitmaps (which
// are then plain bottom-up rows); not to be copied.
struct Dib {
    // info carries the header and the resolved colour table. bits is borrowed from the metafile
    // data unless own is filled, so a Dib must not outlive the record it came from.
    BITMAPINFO info{};
    const uint8_t* bits = nullptr;
    std::vector<uint8_t> own;
};

// Limit of 2^24 (16,777,216) pixels on the bitmaps decoded here, applied by the BMP reader and by
// DecodePixels alike.
constexpr int64_t kMaxBitmapPixels = int64_t{1} << 24;

// Run-length-compressed rows (BI_RLE8, BI_RLE4) expanded into plain bottom-up rows by the BMP
// reader; the colour table stays the DIB's.
bool ExpandRle(const BITMAPINFOHEADER& bh, const Bytes& bits, Dib& out)
{
    // The compressed bits are wrapped in an in-memory BMP file so the BMP reader expands them. The
    // file has a 14-byte file header, a 40-byte info header and a zeroed colour table of 2^bpp
    // entries, then the bits; for RLE8 that is 14 + 40 + 256 * 4 = 1078 bytes before the bits.
    // Top-down heights are refused.
    if (bh.biHeight < 0 || bits.n == 0) return false;
    const uint32_t colours = 1u << bh.biBitCount;
    std::vector<uint8_t> file(14 + 40 + size_t{colours} * 4);
    auto put32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) file[at + i] = static_cast<uint8_t>(v >> (8 * i));
    };
    file[0] = 'B';
    file[1] = 'M';
    // The file size saturates at UINT32_MAX. The pixel-data offset written at 10 is the header
    // length, 1078 in the RLE8 example.
    put32(2, static_cast<uint32_t>(std::min<size_t>(file.size() + bits.n, UINT32_MAX)));
    put32(10, static_cast<uint32_t>(file.size()));
    put32(14, 40);
    put32(18, static_cast<uint32_t>(bh.biWidth));
    put32(22, static_cast<uint32_t>(bh.biHeight));
    // The plane count (1) goes in the low 16 bits and the bit count in the high 16 bits of the
    // same 32-bit word.
    put32(26, 1u | (uint32_t{bh.biBitCount} << 16));
    put32(30, bh.biCompression);
    file.insert(file.end(), bits.p, bits.p + bits.n);
    bmp::DibImage img;
    bmp::Limits limits;
    limits.maxPixels = kMaxBitmapPixels;
    if (bmp::Decode(file.data(), file.size(), img, nullptr, limits) != bmp::Status::Ok) return false;
    // A decoded image whose depth or size differs from the header is refused rather than drawn
    // with the wrong stride.
    if (img.bitCount != bh.biBitCount || img.width != bh.biWidth || img.height != bh.biHeight) return false;
    out.own = std::move(img.bits);
    out.bits = out.own.data();
    // The expanded rows are plain, so the header no longer claims compression.
    out.info.bmiHeader.biCompression = BI_RGB;
    return true;
}

// header: the info header and colour table; bits: the pixel rows, `rows` of them (0: the full
// height). DIB_PAL_COLORS tables are resolved through the palette.
bool PrepareDib(const Bytes& header, const Bytes& bits, UINT usage, const std::vector<PALETTEENTRY>& palette,
                uint32_t rows, Dib& out)
{
    const uint32_t size = header.U32(0);
    // The header's own size field must be at least 40 and lie within the block. Sizes are capped
    // at 2^20 a side, and INT32_MIN is refused because its absolute value would overflow.
    if (size < 40 || !header.Has(0, size)) return false;
    const int32_t w = header.I32(4), h = header.I32(8);
    const uint16_t bpp = header.U16(14);
    const uint32_t compression = header.U32(16);
    if (w <= 0 || h == 0 || h == INT32_MIN || w > (1 << 20) || std::abs(h) > (1 << 20)) return false;
    if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32) return false;
    // Run-length compression is accepted only with its matching depth (RLE8 with 8 bits, RLE4 with
    // 4), and bit fields only with 16 or 32 bits.
    const bool rle = (compression == BI_RLE8 && bpp == 8) || (compression == BI_RLE4 && bpp == 4);
    if (compression != BI_RGB && !rle && !(compression == BI_BITFIELDS && (bpp == 16 || bpp == 32))) return false;
    BITMAPINFOHEADER& bh = out.info.bmiHeader;
    bh.biWidth = w;
    bh.biHeight = h;
    bh.biBitCount = bpp;
    bh.biCompression = compression;
    size_t tableAt = size;
    // The three colour masks go into the first bmiColors entries. With a bare 40-byte header the
    // masks follow it, so the colour table starts 12 bytes later.
    if (compression == BI_BITFIELDS) {
        if (!header.Has(40, 12)) return false;
        for (int i = 0; i < 3; ++i) {
            const size_t at = 40 + static_cast<size_t>(i) * 4;
            out.info.bmiColors[i] = RGBQUAD{header.U8(at), header.U8(at + 1), header.U8(at + 2), header.U8(at + 3)};
        }
        if (size == 40) tableAt += 12;
    }
    if (bpp <= 8) {
        uint32_t count = header.U32(32);
        // A colour count of 0, or above 2^bpp, means the full table: 256 entries for 8 bits.
        if (count == 0 || count > (1u << bpp)) count = 1u << bpp;
        bh.biClrUsed = count;
        // Palette-relative tables hold 16-bit indexes into the selected palette, and an index past
        // its end gives black. Either way the table becomes RGB, so later calls always pass
        // DIB_RGB_COLORS.
        if (usage == DIB_PAL_COLORS) {
            if (!header.Has(tableAt, size_t{count} * 2)) return false;
            for (uint32_t i = 0; i < count; ++i) {
                const uint16_t k = header.U16(tableAt + i * 2);
                PALETTEENTRY e = k < palette.size() ? palette[k] : PALETTEENTRY{};
                out.info.bmiColors[i] = RGBQUAD{e.peBlue, e.peGreen, e.peRed, 0};
            }
        } else {
            if (!header.Has(tableAt, size_t{count} * 4)) return false;
            for (uint32_t i = 0; i < count; ++i) {
                const size_t at = tableAt + size_t{i} * 4;
                out.info.bmiColors[i] = RGBQUAD{header.U8(at), header.U8(at + 1), header.U8(at + 2), 0};
            }
        }
    }
    if (rle) return ExpandRle(bh, bits, out);
    // Rows are padded to 4 bytes: 3 pixels at 24 bits take (72 + 31) / 32 * 4 = 12 bytes. When
    // rows is given, only that many rows need be present. The bits are not copied.
    const uint64_t stride = ((uint64_t{static_cast<uint32_t>(w)} * bpp + 31) / 32) * 4;
    const uint64_t height = rows != 0 ? rows : static_cast<uint64_t>(std::abs(static_cast<int64_t>(h)));
    if (stride * height > bits.n) return false;
    out.bits = bits.p;
    return true;
}

// A packed DIB (header, table and bits in one block), as WMF records carry them.
bool PreparePackedDib(const Bytes& b, UINT usage, const std::vector<PALETTEENTRY>& palette, uint32_t rows, Dib& out)
{
    const uint32_t size = b.U32(0);
    if (size < 40 || !b.Has(0, size)) return false;
    const uint16_t bpp = b.U16(14);
    const uint32_t compression = b.U32(16);
    // These are the bytes between the info header and the pixels: masks after a 40-byte bit-field
    // header, then 2 or 4 bytes per colour depending on usage. An 8-bit RGB DIB with 256 colours
    // starts its bits at 40 + 1024 = 1064.
    uint64_t tableBytes = (compression == BI_BITFIELDS && size == 40) ? 12 : 0;
    if (bpp <= 8 && bpp > 0) {
        uint32_t count = b.U32(32);
        if (count == 0 || count > (1u << bpp)) count = 1u << bpp;
        tableBytes += uint64_t{count} * (usage == DIB_PAL_COLORS ? 2 : 4);
    }
    // The sum is taken in 64 bits, so a huge stated header size cannot wrap past the block's
    // length.
    if (size + tableBytes > b.n) return false;
    const size_t bitsAt = static_cast<size_t>(size + tableBytes);
    return PrepareDib(b.Sub(0, bitsAt), b.From(bitsAt), usage, palette, rows, out);
}

// A device-dependent bitmap of a WMF record (Bitmap16: type, width, height, bytes per row,
// planes, bits per pixel, rows top-down) as a top-down DIB. A monochrome one takes the text
// colour for its 0 bits and the background colour for its 1 bits, as when it is copied onto a
// colour device.
bool PrepareBitmap16(const Bytes& b, COLORREF textColor, COLORREF bkColor, Dib& out)
{
    if (!b.Has(0, 10)) return false;
    const int32_t w = b.I16(2), h = b.I16(4), rowBytes = b.I16(6);
    const uint8_t planes = b.U8(8), bpp = b.U8(9);
    if (w <= 0 || h <= 0 || planes != 1 || (bpp != 1 && bpp != 24 && bpp != 32)) return false;
    // Only the bytes that hold pixels are copied from each row; the rest of each 4-byte-padded row
    // stays 0. Ten 1-bit pixels use 2 bytes of a 4-byte row.
    const size_t used = (static_cast<size_t>(w) * bpp + 7) / 8;
    if (rowBytes <= 0 || static_cast<size_t>(rowBytes) < used || !b.Has(10, static_cast<size_t>(rowBytes) * h))
        return false;
    const size_t stride = ((static_cast<size_t>(w) * bpp + 31) / 32) * 4;
    out.own.assign(stride * static_cast<size_t>(h), 0);
    for (int32_t y = 0; y < h; ++y)
        std::memcpy(out.own.data() + stride * static_cast<size_t>(y), b.p + 10 + static_cast<size_t>(rowBytes) * y, used);
    BITMAPINFOHEADER& bh = out.info.bmiHeader;
    bh.biWidth = w;
    // Bitmap16 rows run top-down, hence the negative height.
    bh.biHeight = -h;
    bh.biBitCount = bpp;
    bh.biCompression = BI_RGB;
    if (bpp == 1) {
        bh.biClrUsed = 2;
        // RGBQUAD stores blue first, so the COLORREF's channels are taken apart and reordered.
        out.info.bmiColors[0] = RGBQUAD{GetBValue(textColor), GetGValue(textColor), GetRValue(textColor), 0};
        out.info.bmiColors[1] = RGBQUAD{GetBValue(bkColor), GetGValue(bkColor), GetRValue(bkColor), 0};
    }
    out.bits = out.own.data();
    return true;
}

// ---- The player ----

struct DPoint {
    double x = 0, y = 0;
};

// A source bitmap as 0xAARRGGBB pixels, top row first; alpha from the bitmap only when it has
// 32 bits per pixel, else 255.
struct Pixels {
    int32_t w = 0, h = 0;
    std::vector<uint32_t> px;
    bool Has(int64_t x, int64_t y) const { return x >= 0 && y >= 0 && x < w && y < h; }
    uint32_t At(int64_t x, int64_t y) const { return px[static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)]; }
};

// COLORREF keeps red in the low byte. This turns it into the 0x00RRGGBB layout that Pixels uses,
// so RGB(255, 0, 0) becomes 0xFF0000.
constexpr uint32_t Rgb(COLORREF c)
{
    return (uint32_t{GetRValue(c)} << 16) | (uint32_t{GetGValue(c)} << 8) | GetBValue(c);
}

// Replays the records of one metafile onto a DC. The constructor saves the DC and the destructor
// restores it, so nothing the file sets survives. Records change FS and mark the transform, pen or
// brush dirty. Every drawing record calls Realize first, which puts the composed transform and a
// fresh pen and brush into the DC, or reports that the transform cannot draw.
class Player {
public:
    Player(HDC dc, const TRect& rect);
    ~Player();
    void PlayWmf(const Bytes& b, const WmfInfo& w);
    void PlayEmf(const Bytes& b);

private:
    // ---- transform and device objects ----
    void Compose();
    // Puts transform, pen and brush into the DC; false when the transform cannot draw.
    bool Realize();
    void Dirty() { FXformDirty = FPenDirty = FBrushDirty = true; }
    void ApplyAttributes();
    // Row-vector convention: device x = x * m11 + y * m21 + mdx, the same layout as the XFORM
    // handed to the DC.
    DPoint Map(double x, double y) const { return {x * m11 + y * m21 + mdx, x * m12 + y * m22 + mdy}; }
    TRect DeviceBox(double l, double t, double r, double b) const;
    COLORREF Color(COLORREF c) const;
    HBRUSH MakeBrush(const LogObject& o) const;
    HRGN MakeRegion(const std::vector<TRect>& rects, bool throughBase) const;
    // A WMF region object is made into a region again each time it is used, so a file can use a
    // large one over and over: the rectangles so made have a budget that follows the file's size
    // (FRegionBudget), and uses past it are left out. False when these rects would pass it.
    bool ChargeRegion(size_t rects)
    {
        // The budget may go negative; once it has, every later charge fails too.
        FRegionBudget -= static_cast<int64_t>(rects);
        return FRegionBudget >= 0;
    }

    // ---- shared operations ----
    void Select(const LogObject& o);
    void SaveState();
    void RestoreState(int32_t which);
    void ResetClip();
    void SelectClip(HRGN region, int mode);
    void Text(int32_t x, int32_t y, UINT options, const TRect* rect, const char16_t* text, size_t count);
    void PieChord(int32_t l, int32_t t, int32_t r, int32_t b, int32_t xs, int32_t ys, int32_t xe, int32_t ye, bool pie);
    void PolyPolygon(const std::vector<std::vector<TPoint>>& polys);
    void Blit(int32_t x, int32_t y, int32_t w, int32_t h, int32_t xs, int32_t ys, int32_t ws, int32_t hs,
              const Dib* dib, DWORD rop, bool ySrcFromTop);
    LogObject DibBrush(const Dib& dib) const;
    void PolyDraw(const std::vector<TPoint>& pts, const uint8_t* types);
    void AngleArc(int32_t x, int32_t y, uint32_t radius, float start, float sweep);
    // Transfers that take the destination's pixels into account, done in device pixels: each
    // one of the parallelogram whose corners (logical) the source rectangle's top left, top
    // right and bottom left map to is handed to mix with its source pixel (0 <= u < ws,
    // 0 <= v < hs) and changed there.
    using Mix = std::function<void(int32_t u, int32_t v, uint32_t& dst)>;
    void Composite(const DPoint (&corner)[3], int32_t ws, int32_t hs, const Mix& mix);

    // ---- records ----
    void Wmf(uint16_t fn, const Bytes& p, uint32_t words);
    void Emf(uint32_t type, const Bytes& r);
    LogObject* WmfSlot(uint16_t index);
    void WmfCreate(LogObject o);
    void WmfDelete(uint16_t index);
    LogObject* EmfObject(uint32_t index);
    void EmfStore(uint32_t index, LogObject o);
    std::vector<TRect> RegionRects(const Bytes& rgnData) const;

    HDC FDC;
    TRect FRect;
    // The value SaveDC returned, handed back to RestoreDC in the destructor.
    int FSavedDC = 0;
    // The caller's clip region, null when the DC had none. Every clip change restarts from it, so
    // the file never draws outside what the caller allowed.
    RgnPtr FBaseClip;
    // Set by PlayWmf; it makes Compose fit the window into the target instead of applying the EMF
    // page mapping.
    bool FWmf = false;
    // EMF reference device to target rectangle.
    double FBaseSX = 1, FBaseSY = 1, FBaseDX = 0, FBaseDY = 0;
    // Pixels per millimetre of the reference device: 96 dpi until the EMF header gives its own.
    // The fixed mapping modes use it, and so does the frame fit in FBaseSX..FBaseDY, which maps
    // reference pixels into the target after the page mapping and maps EMF clip regions on its
    // own.
    double FPixPerMMX = 96 / 25.4, FPixPerMMY = 96 / 25.4;
    State FS;
    std::vector<Saved> FStack;
    // The object table. WMF fills it through WmfCreate, and EMF fills it by explicit index through
    // EmfStore.
    std::vector<LogObject> FObjects;
    // The header's object count; neither WmfCreate nor EmfStore goes past it.
    size_t FObjectLimit = 0;
    // Budget of region rectangles; PlayWmf resets it to follow the file's size.
    int64_t FRegionBudget = int64_t(1) << 20;
    // WMF: slots below FObjects.size() that were emptied, lowest on top. An entry may be stale
    // (the slot was filled again since); the slot's own kind decides.
    std::priority_queue<uint32_t, std::vector<uint32_t>, std::greater<uint32_t>> FFreeSlots;
    // True between an EMF BEGINPATH that succeeded and ENDPATH or ABORTPATH. While it is set,
    // PolyPolygon and PolyDraw add figures to the open path instead of drawing them.
    bool FInPath = false;
    bool FXformDirty = true, FPenDirty = true, FBrushDirty = true, FDrawable = true;
    // The composed logical-to-device transform, valid after Compose.
    double m11 = 1, m12 = 0, m21 = 0, m22 = 1, mdx = 0, mdy = 0;
    // Pen and brush created by Realize and selected into the DC. The player owns them and deletes
    // each one when it is replaced, and after the DC is restored.
    HPEN FPen = nullptr;
    HBRUSH FBrush = nullptr;
};

Player::Player(HDC dc, const TRect& rect) : FDC(dc), FRect(rect)
{
    // The DC state is saved before anything changes, and FS gets the objects of a fresh DC.
    // GM_ADVANCED lets Realize hand the whole transform to the DC.
    FSavedDC = SaveDC(dc);
    FBaseClip = CopyClip(dc);
    FS.pen = StockObject(BLACK_PEN);
    FS.brush = StockObject(WHITE_BRUSH);
    FS.font = StockObject(SYSTEM_FONT);
    SetGraphicsMode(dc, GM_ADVANCED);
    ApplyAttributes();
}

Player::~Player()
{
    // RestoreDC comes first so that the player's pen and brush are no longer selected when they
    // are deleted.
    RestoreDC(FDC, FSavedDC);
    if (FPen != nullptr) DeleteObject(FPen);
    if (FBrush != nullptr) DeleteObject(FBrush);
}

void Player::Compose()
{
    double sx = 1, sy = 1, tx = 0, ty = 0;
    const State& s = FS;
    // WMF fits the window into the target. A window at origin (100, 50) with extent (1000, 500),
    // fitted into the rectangle (0, 0, 200, 100), gives sx = sy = 0.2 and tx = -20, so logical x
    // 100 lands on the rectangle's left edge. Without a window, logical units are device pixels
    // offset by the origin.
    if (FWmf) {
        if (s.windowSet && s.winExtX != 0 && s.winExtY != 0) {
            sx = FRect.Width() / s.winExtX;
            sy = FRect.Height() / s.winExtY;
        }
        tx = FRect.Left - s.winOrgX * sx;
        ty = FRect.Top - s.winOrgY * sy;
    } else {
        // The fixed modes turn logical units into reference-device pixels and flip y. At 96 dpi,
        // MM_HIMETRIC gives 96 / 25.4 * 0.01, about 0.038 pixels per unit.
        switch (s.mapMode) {
        case MM_LOMETRIC: sx = FPixPerMMX * 0.1, sy = -FPixPerMMY * 0.1; break;
        case MM_HIMETRIC: sx = FPixPerMMX * 0.01, sy = -FPixPerMMY * 0.01; break;
        case MM_LOENGLISH: sx = FPixPerMMX * 0.254, sy = -FPixPerMMY * 0.254; break;
        case MM_HIENGLISH: sx = FPixPerMMX * 0.0254, sy = -FPixPerMMY * 0.0254; break;
        case MM_TWIPS: sx = FPixPerMMX * 25.4 / 1440, sy = -FPixPerMMY * 25.4 / 1440; break;
        case MM_ISOTROPIC:
        case MM_ANISOTROPIC:
            sx = s.winExtX != 0 ? s.vpExtX / s.winExtX : 1;
            sy = s.winExtY != 0 ? s.vpExtY / s.winExtY : 1;
            // In isotropic mode both scales take the smaller magnitude, each keeping its sign, so
            // shapes keep their aspect ratio.
            if (s.mapMode == MM_ISOTROPIC) {
                const double m = std::min(std::fabs(sx), std::fabs(sy));
                sx = std::copysign(m, sx);
                sy = std::copysign(m, sy);
            }
            break;
        default: break;
        }
        tx = s.vpOrgX - s.winOrgX * sx;
        ty = s.vpOrgY - s.winOrgY * sy;
        // The page result is then carried through the fit from the reference device into the
        // target rectangle.
        sx *= FBaseSX;
        sy *= FBaseSY;
        tx = tx * FBaseSX + FBaseDX;
        ty = ty * FBaseSY + FBaseDY;
    }
    // The world transform is applied first, then the page scale and offset (and, for EMF, the base
    // fit).
    m11 = s.w11 * sx;
    m21 = s.w21 * sx;
    mdx = s.wdx * sx + tx;
    m12 = s.w12 * sy;
    m22 = s.w22 * sy;
    mdy = s.wdy * sy + ty;
    const double det = m11 * m22 - m12 * m21;
    // A singular, non-finite or extreme transform (offsets past 1e9, determinant past 1e12) makes
    // FDrawable false. Realize then returns false and drawing records are skipped.
    FDrawable = std::isfinite(m11) && std::isfinite(m12) && std::isfinite(m21) && std::isfinite(m22) &&
                std::isfinite(mdx) && std::isfinite(mdy) && det != 0 && std::fabs(mdx) < 1e9 && std::fabs(mdy) < 1e9 &&
                std::fabs(det) < 1e12;
}

bool Player::Realize()
{
    if (FXformDirty) {
        Compose();
        XFORM x;
        x.eM11 = static_cast<float>(m11);
        x.eM12 = static_cast<float>(m12);
        x.eM21 = static_cast<float>(m21);
        x.eM22 = static_cast<float>(m22);
        x.eDx = static_cast<float>(mdx);
        x.eDy = static_cast<float>(mdy);
        // When the transform cannot draw, SetWorldTransform is not called and the DC keeps the
        // last transform that could draw.
        if (FDrawable) SetWorldTransform(FDC, &x);
        FXformDirty = false;
        // Pen widths depend on the scale, so a new transform forces a new pen.
        FPenDirty = true;
    }
    if (!FDrawable) return false;
    if (FPenDirty) {
        const LogObject& o = FS.pen;
        int width = 1;
        if (!o.cosmetic && o.width > 1) {
            // The width is scaled by the square root of the determinant, the geometric mean of the
            // two axis scales. Width 10 at scale 0.5 by 0.5 gives sqrt(0.25) * 10 = 5 pixels,
            // clamped to 1 .. 4096. Cosmetic pens and widths up to 1 stay one pixel.
            const double scale = std::sqrt(std::fabs(m11 * m22 - m12 * m21));
            width = static_cast<int>(std::clamp(std::lround(o.width * scale), 1L, 4096L));
        }
        const int style = o.style == PS_INSIDEFRAME ? PS_SOLID : o.style;
        LOGBRUSH lb{BS_SOLID, Color(o.color), 0};
        // Wide pens go through ExtCreatePen so they carry end caps and joins. If that fails,
        // CreatePen is tried with the style held to PS_SOLID .. PS_NULL.
        HPEN pen = width > 1 ? ExtCreatePen(PS_GEOMETRIC | static_cast<DWORD>(style) | o.endCap | o.join,
                                            static_cast<DWORD>(width), &lb, 0, nullptr)
                             : CreatePen(style, 1, Color(o.color));
        if (pen == nullptr) pen = CreatePen(style >= 0 && style <= PS_NULL ? style : PS_SOLID, width, Color(o.color));
        // The new pen is selected before the old one is deleted, so the DC never holds a freed
        // handle; the brush below follows the same order.
        SelectObject(FDC, pen);
        if (FPen != nullptr) DeleteObject(FPen);
        FPen = pen;
        FPenDirty = false;
    }
    if (FBrushDirty) {
        HBRUSH brush = MakeBrush(FS.brush);
        SelectObject(FDC, brush);
        if (FBrush != nullptr) DeleteObject(FBrush);
        FBrush = brush;
        FBrushDirty = false;
    }
    return true;
}

void Player::ApplyAttributes()
{
    // Pushes every stored attribute to the DC. This is needed at the start and after RestoreState,
    // when FS has been replaced wholesale.
    SetBkMode(FDC, FS.bkMode);
    SetBkColor(FDC, Color(FS.bkColor));
    SetTextColor(FDC, Color(FS.textColor));
    SetTextAlign(FDC, FS.textAlign);
    SetROP2(FDC, FS.rop2);
    SetPolyFillMode(FDC, FS.polyFill);
    SetStretchBltMode(FDC, FS.stretch);
}

TRect Player::DeviceBox(double l, double t, double r, double b) const
{
    // All four corners are mapped, because a rotation or flip can put any of them at an extreme.
    // The result is their axis-aligned bounding box, clamped to ±1e9 before rounding.
    const DPoint p[4] = {Map(l, t), Map(r, t), Map(r, b), Map(l, b)};
    double x0 = p[0].x, x1 = p[0].x, y0 = p[0].y, y1 = p[0].y;
    for (const DPoint& q : p) {
        x0 = std::min(x0, q.x), x1 = std::max(x1, q.x);
        y0 = std::min(y0, q.y), y1 = std::max(y1, q.y);
    }
    auto c = [](double v) { return static_cast<int32_t>(std::lround(std::clamp(v, -1e9, 1e9))); };
    return Rect(c(x0), c(y0), c(x1), c(y1));
}

// Explicit palette indexes (01xxxxxx) name entries of the selected palette.
COLORREF Player::Color(COLORREF c) const
{
    // A high byte of 1 marks an explicit palette index in the low 16 bits: 0x01000003 becomes
    // entry 3 of the selected palette, or black when there is no such entry. Any other high byte
    // is dropped.
    if ((c >> 24) == 1) {
        const uint32_t k = c & 0xFFFF;
        if (k < FS.palette.palette.size()) {
            const PALETTEENTRY& e = FS.palette.palette[k];
            return RGB(e.peRed, e.peGreen, e.peBlue);
        }
        return 0;
    }
    return c & 0x00FFFFFF;
}

HBRUSH Player::MakeBrush(const LogObject& o) const
{
    if (o.style == BS_NULL) {
        const LOGBRUSH lb{BS_NULL, 0, 0};
        return CreateBrushIndirect(&lb);
    }
    // Hatch indexes are clamped into the range up to HS_DIAGCROSS, and any style that is neither
    // null nor hatched is drawn solid. The caller owns and deletes the brush.
    if (o.style == BS_HATCHED) return CreateHatchBrush(std::clamp(o.hatch, 0, HS_DIAGCROSS), Color(o.color));
    return CreateSolidBrush(Color(o.color));
}

// Region rectangles through the current transform, or (clip regions of EMF, which are in
// reference-device units) through the fit into the target rectangle only.
HRGN Player::MakeRegion(const std::vector<TRect>& rects, bool throughBase) const
{
    // RGNDATA is a header followed by the rectangles, so the buffer is sized for both and the
    // header is copied in last.
    std::vector<uint8_t> buf(sizeof(RGNDATAHEADER) + rects.size() * sizeof(TRect));
    RGNDATAHEADER h;
    h.nCount = static_cast<DWORD>(rects.size());
    h.nRgnSize = static_cast<DWORD>(rects.size() * sizeof(TRect));
    size_t at = sizeof h;
    for (const TRect& r : rects) {
        TRect d;
        if (throughBase) {
            auto c = [](double v) { return static_cast<int32_t>(std::lround(std::clamp(v, -1e9, 1e9))); };
            d = Rect(c(r.Left * FBaseSX + FBaseDX), c(r.Top * FBaseSY + FBaseDY), c(r.Right * FBaseSX + FBaseDX),
                     c(r.Bottom * FBaseSY + FBaseDY));
            // A flipped fit (negative scale) inverts the rectangle; swapping restores left <=
            // right and top <= bottom.
            if (d.Right < d.Left) std::swap(d.Left, d.Right);
            if (d.Bottom < d.Top) std::swap(d.Top, d.Bottom);
        } else {
            // Under a rotation, each rectangle becomes the bounding box of its mapped corners.
            d = DeviceBox(r.Left, r.Top, r.Right, r.Bottom);
        }
        std::memcpy(buf.data() + at, &d, sizeof d);
        at += sizeof d;
    }
    std::memcpy(buf.data(), &h, sizeof h);
    return ExtCreateRegion(nullptr, static_cast<DWORD>(buf.size()), reinterpret_cast<const RGNDATA*>(buf.data()));
}

void Player::Select(const LogObject& o)
{
    switch (o.kind) {
    // Pen and brush only mark themselves dirty for Realize. The font is used only when Text runs,
    // and the palette only through Color.
    case LogObject::kPen: FS.pen = o, FPenDirty = true; break;
    case LogObject::kBrush: FS.brush = o, FBrushDirty = true; break;
    case LogObject::kFont: FS.font = o; break;
    case LogObject::kPalette: FS.palette = o; break;
    case LogObject::kRegion:
        // Region objects are never stored in FS. Selecting one makes it the clip at once,
        // replacing the current clip, provided the region budget allows it.
        if (!ChargeRegion(o.rects.size())) break;
        if (HRGN r = MakeRegion(o.rects, false)) {
            Realize();
            SelectClip(r, RGN_COPY);
            DeleteObject(r);
        }
        break;
    default: break;
    }
}

void Player::SaveState()
{
    // Saves past kMaxSavedStates are dropped silently.
    if (FStack.size() >= kMaxSavedStates) return;
    FStack.push_back(Saved{FS, CopyClip(FDC)});
}

// which < 0: relative to the latest save; > 0: the n-th save.
void Player::RestoreState(int32_t which)
{
    const int64_t n = static_cast<int64_t>(FStack.size());
    // With three saves, -1 restores the third and -2 the second, while 2 restores the second
    // counted from the first. The chosen entry and every later one are removed. Targets outside 1
    // .. n are ignored.
    const int64_t target = which < 0 ? n + which + 1 : which;
    if (target < 1 || target > n) return;
    Saved s = std::move(FStack[static_cast<size_t>(target - 1)]);
    FStack.resize(static_cast<size_t>(target - 1));
    FS = s.state;
    if (s.clip)
        SelectClipRgn(FDC, s.clip.get());
    else
        ResetClip();
    // The attributes go to the DC again, and the transform, pen and brush are rebuilt on the next
    // Realize.
    ApplyAttributes();
    Dirty();
}

void Player::ResetClip()
{
    SelectClipRgn(FDC, FBaseClip.get());
}

void Player::SelectClip(HRGN region, int mode)
{
    // RGN_COPY resets the clip to the caller's base clip and then intersects it with the region,
    // so the metafile's clip never reaches beyond the caller's. Modes outside RGN_AND .. RGN_DIFF
    // are ignored.
    if (mode == RGN_COPY) {
        ResetClip();
        if (FBaseClip)
            ExtSelectClipRgn(FDC, region, RGN_AND);
        else
            SelectClipRgn(FDC, region);
        return;
    }
    if (mode >= RGN_AND && mode <= RGN_DIFF) ExtSelectClipRgn(FDC, region, mode);
}

// Drawn in device space: the reference point mapped, the font scaled by the transform.
void Player::Text(int32_t x, int32_t y, UINT options, const TRect* rect, const char16_t* text, size_t count)
{
    // Text longer than 65,536 characters, or a transform that cannot draw, skips the record.
    if (count > (1u << 16) || !Realize()) return;
    UINT align = FS.textAlign;
    // With TA_UPDATECP, the DC's current position stands in for the reference point. The flag is
    // cleared for the call itself, and FS's alignment is put back afterwards.
    if (align & TA_UPDATECP) {
        TPoint cp;
        GetCurrentPositionEx(FDC, &cp);
        x = cp.X, y = cp.Y;
        align &= ~TA_UPDATECP;
    }
    const DPoint at = Map(x, y);
    LOGFONTW lf = FS.font.font;
    // sy and sx are the lengths of the mapped unit vectors. A height of -8 at a scale of 0.05
    // rounds to 0, which is forced back to -1 so the font does not fall back to a default size.
    // Heights and widths are clamped to ±4000.
    const double sy = std::hypot(m12, m22), sx = std::hypot(m11, m21);
    lf.lfHeight = static_cast<int32_t>(std::clamp(std::lround(lf.lfHeight * sy), -4000L, 4000L));
    lf.lfWidth = static_cast<int32_t>(std::clamp(std::lround(lf.lfWidth * sx), -4000L, 4000L));
    if (FS.font.font.lfHeight != 0 && lf.lfHeight == 0) lf.lfHeight = FS.font.font.lfHeight < 0 ? -1 : 1;
    TRect box;
    if (rect != nullptr) box = DeviceBox(rect->Left, rect->Top, rect->Right, rect->Bottom);
    XFORM identity;
    // Text is drawn with an identity world transform so glyphs are never mirrored. FXformDirty
    // makes the next Realize put the composed transform back.
    SetWorldTransform(FDC, &identity);
    HFONT font = CreateFontIndirectW(&lf);
    HGDIOBJ old = SelectObject(FDC, font);
    SetTextAlign(FDC, align);
    auto c = [](double v) { return static_cast<int>(std::lround(std::clamp(v, -1e9, 1e9))); };
    // Only ETO_OPAQUE and ETO_CLIPPED are passed on, and no spacing array is given.
    ExtTextOutW(FDC, c(at.x), c(at.y), options & (ETO_OPAQUE | ETO_CLIPPED), rect != nullptr ? &box : nullptr, text,
                static_cast<UINT>(count), nullptr);
    SelectObject(FDC, old);
    DeleteObject(font);
    SetTextAlign(FDC, FS.textAlign);
    FXformDirty = true;
}

// Pie and chord: the arc from the start radial counter-clockwise to the end radial, closed
// through the centre or straight back.
void Player::PieChord(int32_t l, int32_t t, int32_t r, int32_t b, int32_t xs, int32_t ys, int32_t xe, int32_t ye,
                      bool pie)
{
    const double cx = (static_cast<double>(l) + r) / 2, cy = (static_cast<double>(t) + b) / 2;
    const double rx = std::fabs(static_cast<double>(r) - l) / 2, ry = std::fabs(static_cast<double>(b) - t) / 2;
    if (rx == 0 || ry == 0) return;
    // Angles are taken on the unit circle the ellipse normalises to, with y negated because y
    // grows downward. a1 is lifted above a0 so the arc runs counter-clockwise, and equal radials
    // give a whole ellipse.
    const double a0 = std::atan2(-(ys - cy) / ry, (xs - cx) / rx);
    double a1 = std::atan2(-(ye - cy) / ry, (xe - cx) / rx);
    if (a1 <= a0) a1 += 2 * kPi;
    // About 96 segments per full turn, at least 2. A quarter turn gives 24 steps and 25 arc
    // points, with the centre added first for a pie. Polygon closes the outline.
    const int steps = std::max(2, static_cast<int>((a1 - a0) / (2 * kPi) * 96));
    std::vector<TPoint> pts;
    if (pie) pts.push_back(Point(static_cast<int32_t>(std::lround(cx)), static_cast<int32_t>(std::lround(cy))));
    for (int i = 0; i <= steps; ++i) {
        const double a = a0 + (a1 - a0) * i / steps;
        pts.push_back(Point(static_cast<int32_t>(std::lround(cx + rx * std::cos(a))),
                            static_cast<int32_t>(std::lround(cy - ry * std::sin(a)))));
    }
    Polygon(FDC, pts.data(), static_cast<int>(pts.size()));
}

// Several polygons as one shape (holes by the fill mode): through a path unless a path is
// being recorded, which then takes the figures.
void Player::PolyPolygon(const std::vector<std::vector<TPoint>>& polys)
{
    if (!Realize()) return;
    // The path makes all the polygons one shape, filled under the poly fill mode and outlined
    // once. Polygons with fewer than 2 points are skipped.
    if (!FInPath) BeginPath(FDC);
    for (const auto& poly : polys)
        if (poly.size() >= 2) Polygon(FDC, poly.data(), static_cast<int>(poly.size()));
    if (!FInPath) {
        EndPath(FDC);
        StrokeAndFillPath(FDC);
    }
}

// A transfer from a DIB, or without source a pattern transfer. ySrcFromTop: the source
// rectangle is given top-down (as from a device context), as BitBlt-shaped records do.
void Player::Blit(int32_t x, int32_t y, int32_t w, int32_t h, int32_t xs, int32_t ys, int32_t ws, int32_t hs,
                  const Dib* dib, DWORD rop, bool ySrcFromTop)
{
    if (!Realize()) return;
    if (dib == nullptr) {
        // Without a bitmap, the rop is applied with the current brush.
        PatBlt(FDC, x, y, w, h, rop);
        return;
    }
    const BITMAPINFOHEADER& bh = dib->info.bmiHeader;
    // A top-down source rectangle on a bottom-up DIB is turned into the bottom-based one
    // StretchDIBits takes: height 100, ys 10 and hs 20 give ys 70.
    if (ySrcFromTop && bh.biHeight > 0) ys = static_cast<int32_t>(int64_t{bh.biHeight} - ys - hs);
    StretchDIBits(FDC, x, y, w, h, xs, ys, ws, hs, dib->bits, &dib->info, DIB_RGB_COLORS, rop);
}

// A bottom-up DIB section of w x h at the given depth for mem; bits receives its pixels.
HBITMAP NewDibSection(HDC mem, int32_t w, int32_t h, uint16_t bitCount, void*& bits)
{
    BITMAPINFO bi{};
    // A positive height makes the section bottom-up. The caller owns the bitmap and the memory DC.
    bi.bmiHeader.biWidth = w;
    bi.bmiHeader.biHeight = h;
    bi.bmiHeader.biBitCount = bitCount;
    bits = nullptr;
    return CreateDIBSection(mem, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
}

// Pattern brushes are drawn solid in the pattern's average colour.
LogObject Player::DibBrush(const Dib& dib) const
{
    LogObject o;
    o.kind = LogObject::kBrush;
    o.style = BS_SOLID;
    HDC mem = CreateCompatibleDC(nullptr);
    void* bits = nullptr;
    HBITMAP bmp = NewDibSection(mem, 1, 1, 24, bits);
    if (bmp != nullptr) {
        HGDIOBJ old = SelectObject(mem, bmp);
        SetStretchBltMode(mem, HALFTONE);
        // The whole pattern is stretched into one pixel with HALFTONE. When the section cannot be
        // made, the brush stays solid black.
        StretchDIBits(mem, 0, 0, 1, 1, 0, 0, dib.info.bmiHeader.biWidth, std::abs(dib.info.bmiHeader.biHeight),
                      dib.bits, &dib.info, DIB_RGB_COLORS, SRCCOPY);
        o.color = GetPixel(mem, 0, 0) & 0x00FFFFFF;
        SelectObject(mem, old);
        DeleteObject(bmp);
    }
    DeleteDC(mem);
    return o;
}

// Points with kinds: PT_MOVETO 6, PT_LINETO 2, PT_BEZIERTO 4 (in threes), each of the last two
// with PT_CLOSEFIGURE (1) closing the figure after it. Nothing is drawn when the kinds do not
// make such a sequence.
void Player::PolyDraw(const std::vector<TPoint>& pts, const uint8_t* types)
{
    const size_t n = pts.size();
    for (size_t i = 0; i < n; ++i) {
        // The first pass only validates. The close flag (bit 0) is masked off, and each Bezier
        // point must open a run of three. A bad sequence draws nothing rather than part of the
        // figure.
        const uint8_t t = types[i] & ~1u;
        if (t == 4) {
            if (i + 2 >= n || (types[i + 1] & ~1u) != 4 || (types[i + 2] & ~1u) != 4) return;
            i += 2;
        } else if (t != 2 && t != 6) {
            return;
        }
    }
    TPoint start;
    // The figure start begins at the current position, so a figure closed before any move returns
    // there.
    GetCurrentPositionEx(FDC, &start);
    for (size_t i = 0; i < n; ++i) {
        const uint8_t t = types[i] & ~1u;
        size_t last = i;
        if (t == 6) {
            MoveToEx(FDC, pts[i].X, pts[i].Y, nullptr);
            start = pts[i];
            continue;
        }
        if (t == 2) {
            LineTo(FDC, pts[i].X, pts[i].Y);
        } else {
            PolyBezierTo(FDC, pts.data() + i, 3);
            last = i + 2;
        }
        // The close flag is read on the last point drawn, which is the third of a Bezier run.
        // Inside a path the figure is closed; otherwise a line goes back to its start.
        if (types[last] & 1) {
            if (FInPath)
                CloseFigure(FDC);
            else
                LineTo(FDC, start.X, start.Y);
        }
        i = last;
    }
}

// A line from the current position to the start of the arc, then the arc of the circle around
// (x, y), from `start` degrees through `sweep` degrees (counter-clockwise when positive), as
// Bezier pieces of at most a quarter turn.
void Player::AngleArc(int32_t x, int32_t y, uint32_t radius, float start, float sweep)
{
    const double r = std::min<double>(radius, 1 << 30);
    // The radius is capped at 2^30 and the sweep at ±720 degrees. A 200-degree sweep makes
    // ceil(200 / 90) = 3 pieces of about 66.7 degrees each; the 1e-9 keeps an exact 90 degrees as
    // one piece.
    const double a0 = start * kPi / 180, total = std::clamp<double>(sweep, -720, 720) * kPi / 180;
    auto c = [](double v) { return static_cast<int32_t>(std::lround(std::clamp(v, -1e9, 1e9))); };
    auto at = [&](double a, double along) {
        // at(a, along) is the point at angle a, moved along * r along the tangent. The Bezier
        // control points sit k * r along that tangent, with k = 4/3 * tan(step / 4).
        return Point(c(x + r * std::cos(a) - along * r * std::sin(a)), c(y - r * std::sin(a) - along * r * std::cos(a)));
    };
    const TPoint first = at(a0, 0);
    // A straight line first joins the current position to the arc's start; PolyBezierTo then
    // leaves the current position at the arc's end.
    LineTo(FDC, first.X, first.Y);
    const int pieces = std::max(1, static_cast<int>(std::ceil(std::fabs(total) / (kPi / 2) - 1e-9)));
    const double step = total / pieces, k = 4.0 / 3.0 * std::tan(step / 4);
    std::vector<TPoint> pts;
    for (int i = 0; i < pieces; ++i) {
        const double a = a0 + step * i, b = a + step;
        pts.push_back(at(a, k));
        pts.push_back(at(b, -k));
        pts.push_back(at(b, 0));
    }
    PolyBezierTo(FDC, pts.data(), static_cast<DWORD>(pts.size()));
}

// The bitmap drawn 1:1 into a 32-bit one by the layer (which reads every depth and table).
bool DecodePixels(const Dib& dib, Pixels& out)
{
    const BITMAPINFOHEADER& bh = dib.info.bmiHeader;
    const int32_t w = bh.biWidth, h = std::abs(bh.biHeight);
    if (w <= 0 || h <= 0 || int64_t{w} * h > kMaxBitmapPixels) return false;
    HDC mem = CreateCompatibleDC(nullptr);
    void* bits = nullptr;
    HBITMAP bmp = NewDibSection(mem, w, h, 32, bits);
    bool ok = bmp != nullptr && bits != nullptr;
    if (ok) {
        HGDIOBJ old = SelectObject(mem, bmp);
        // After this draw the section holds the bitmap 1:1 at 32 bits. Its rows are bottom-up, so
        // row y of the output comes from section row h - 1 - y.
        StretchDIBits(mem, 0, 0, w, h, 0, 0, w, h, dib.bits, &dib.info, DIB_RGB_COLORS, SRCCOPY);
        out.w = w;
        out.h = h;
        out.px.resize(static_cast<size_t>(w) * static_cast<size_t>(h));
        // Colour comes from the drawn copy. Alpha is read from the source's own bytes only for an
        // uncompressed 32-bit bitmap, whose rows run top-down or bottom-up with the sign of its
        // height; every other pixel is opaque.
        const bool alpha = bh.biBitCount == 32 && bh.biCompression == BI_RGB;
        for (int32_t y = 0; y < h; ++y) {
            const auto* row = static_cast<const uint32_t*>(bits) + static_cast<size_t>(h - 1 - y) * static_cast<size_t>(w);
            const uint8_t* raw = dib.bits + static_cast<size_t>(bh.biHeight < 0 ? y : h - 1 - y) * static_cast<size_t>(w) * 4;
            uint32_t* dst = out.px.data() + static_cast<size_t>(y) * static_cast<size_t>(w);
            for (int32_t x = 0; x < w; ++x)
                dst[x] = (row[x] & 0xFFFFFFu) | ((alpha ? uint32_t{raw[x * 4 + 3]} : 0xFFu) << 24);
        }
        SelectObject(mem, old);
        DeleteObject(bmp);
    }
    DeleteDC(mem);
    return ok;
}

void Player::Composite(const DPoint (&corner)[3], int32_t ws, int32_t hs, const Mix& mix)
{
    if (ws <= 0 || hs <= 0 || !Realize()) return;
    const DPoint d0 = Map(corner[0].x, corner[0].y), d1 = Map(corner[1].x, corner[1].y),
                 d2 = Map(corner[2].x, corner[2].y);
    // e1 and e2 are the parallelogram's edges along the source's x and y. A near-zero determinant
    // means a degenerate shape, and nothing is drawn.
    const double e1x = d1.x - d0.x, e1y = d1.y - d0.y, e2x = d2.x - d0.x, e2y = d2.y - d0.y;
    const double det = e1x * e2y - e1y * e2x;
    if (!std::isfinite(det) || std::fabs(det) < 1e-9) return;
    const double xs[4] = {d0.x, d1.x, d2.x, d1.x + e2x}, ys[4] = {d0.y, d1.y, d2.y, d1.y + e2y};
    BITMAP bm;
    HGDIOBJ target = GetCurrentObject(FDC, OBJ_BITMAP);
    // The work is done on the pixels of the bitmap selected into the DC, so a DC without one draws
    // nothing.
    if (target == nullptr || GetObject(target, sizeof bm, &bm) == 0) return;
    auto lo = [](const double (&v)[4]) { return std::clamp(std::floor(*std::min_element(v, v + 4)), -1e9, 1e9); };
    auto hi = [](const double (&v)[4]) { return std::clamp(std::ceil(*std::max_element(v, v + 4)), -1e9, 1e9); };
    // The bounding box of the four device corners, cut to the selected bitmap, is copied into a
    // 32-bit section.
    const int left = std::max(0, static_cast<int>(lo(xs))), top = std::max(0, static_cast<int>(lo(ys)));
    const int right = std::min(bm.bmWidth, static_cast<int>(hi(xs))), bottom = std::min(bm.bmHeight, static_cast<int>(hi(ys)));
    if (right <= left || bottom <= top) return;
    const int bw = right - left, bh = bottom - top;
    HDC mem = CreateCompatibleDC(nullptr);
    void* bits = nullptr;
    HBITMAP bmp = NewDibSection(mem, bw, bh, 32, bits);
    if (bmp != nullptr && bits != nullptr) {
        HGDIOBJ old = SelectObject(mem, bmp);
        BitBlt(mem, 0, 0, bw, bh, FDC, left, top, SRCCOPY);
        for (int py = 0; py < bh; ++py) {
            uint32_t* row = static_cast<uint32_t*>(bits) + static_cast<size_t>(bh - 1 - py) * static_cast<size_t>(bw);
            const double cy = top + py + 0.5 - d0.y;
            for (int px = 0; px < bw; ++px) {
                const double cx = left + px + 0.5 - d0.x;
                // Cramer's rule solves centre = d0 + a * e1 + b * e2, and only centres with a and
                // b in [0, 1) are inside. With ws 4 and a 0.6, the source column is 2.
                const double a = (cx * e2y - cy * e2x) / det, b = (e1x * cy - e1y * cx) / det;
                if (!(a >= 0 && a < 1 && b >= 0 && b < 1)) continue;
                uint32_t v = row[px] & 0xFFFFFFu;
                mix(std::min(ws - 1, static_cast<int32_t>(a * ws)), std::min(hs - 1, static_cast<int32_t>(b * hs)), v);
                row[px] = 0xFF000000u | (v & 0xFFFFFFu);
            }
        }
        XFORM identity;
        // The area is copied back with an identity transform, since left and top are already
        // device pixels.
        SetWorldTransform(FDC, &identity);
        FXformDirty = true;
        BitBlt(FDC, left, top, bw, bh, mem, 0, 0, SRCCOPY);
        SelectObject(mem, old);
        DeleteObject(bmp);
    }
    DeleteDC(mem);
}

// ---- WMF ----

LogObject* Player::WmfSlot(uint16_t index)
{
    // Out-of-range indexes give null, so record handlers can skip them.
    return index < FObjects.size() ? &FObjects[index] : nullptr;
}

// A new object takes the lowest free slot of the header's object table: an emptied slot below
// the slots in use so far, else the next one, so that creating an object costs the same however
// full the table is.
void Player::WmfCreate(LogObject o)
{
    while (!FFreeSlots.empty() && FObjects[FFreeSlots.top()].kind != LogObject::kNone) FFreeSlots.pop();
    // Free-list entries whose slot was refilled are stale and have just been popped. If slot 1 of
    // slots 0, 1 and 2 was deleted, the next object lands in slot 1.
    if (!FFreeSlots.empty()) {
        FObjects[FFreeSlots.top()] = std::move(o);  // an empty object leaves the slot free and listed
        return;
    }
    // Past the header's object count the object is dropped, and later records that name such an
    // index find nothing.
    if (FObjects.size() >= FObjectLimit) return;
    const bool empty = o.kind == LogObject::kNone;
    FObjects.push_back(std::move(o));
    // An appended empty object is listed as free at once.
    if (empty) FFreeSlots.push(static_cast<uint32_t>(FObjects.size() - 1));
}

void Player::WmfDelete(uint16_t index)
{
    LogObject* o = WmfSlot(index);
    if (o == nullptr) return;
    // Only a slot that held something is listed, so repeated deletes of an empty slot do not list
    // it twice.
    if (o->kind != LogObject::kNone) FFreeSlots.push(index);
    *o = LogObject{};
}

// Bytes of 8-bit text as UTF-16 (Latin-1).
std::u16string Widen(const Bytes& b, size_t off, size_t count)
{
    std::u16string s;
    if (!b.Has(off, count)) return s;
    s.resize(count);
    // Each byte becomes the code point of the same value; an out-of-range span gives an empty
    // string.
    for (size_t i = 0; i < count; ++i) s[i] = b.p[off + i];
    return s;
}

void Player::PlayWmf(const Bytes& b, const WmfInfo& w)
{
    FWmf = true;
    FObjectLimit = w.objects;
    // Eight rectangles per byte, with a floor of 2^20. A 1 MB file may build 8,388,608 region
    // rectangles before further region uses are left out.
    FRegionBudget = std::max<int64_t>(int64_t(1) << 20, int64_t(b.n) * 8);  // 8 rectangles a byte
    // The placeable box becomes the default window, so the drawing fills the target. A zero-width
    // or zero-height box is ignored.
    if (w.placeable && w.right != w.left && w.bottom != w.top) {
        FS.windowSet = true;
        FS.winOrgX = w.left;
        FS.winOrgY = w.top;
        FS.winExtX = static_cast<double>(w.right) - w.left;
        FS.winExtY = static_cast<double>(w.bottom) - w.top;
    }
    size_t pos = w.start;
    while (b.Has(pos, 6)) {
        // A record is its size in 16-bit words, its function number, and its parameters from byte
        // 6. A record shorter than 3 words, or longer than what is left, ends the replay; dividing
        // the remainder instead of doubling words avoids overflow.
        const uint32_t words = b.U32(pos);
        const uint16_t fn = b.U16(pos + 4);
        if (words < 3 || words > (b.n - pos) / 2) break;
        if (fn == 0) break;  // META_EOF
        const Bytes rec = b.Sub(pos, size_t{words} * 2);
        Wmf(fn, rec.From(6), words);
        pos += size_t{words} * 2;
    }
}

void Player::Wmf(uint16_t fn, const Bytes& p, uint32_t words)
{
    // Parameters come last-first: p.I16(0) is the record's last argument.
    auto i16 = [&](size_t k) { return static_cast<int32_t>(p.I16(k * 2)); };
    auto need = [&](size_t bytes) { return p.Has(0, bytes); };
    // Because the parameters are stored last-first, LINETO's y is i16(0) and its x is i16(1).
    switch (fn) {
    // Attribute records update FS, so saves and restores carry them, and they also reach the DC at
    // once.
    case 0x0201: if (need(4)) FS.bkColor = p.U32(0), SetBkColor(FDC, Color(FS.bkColor)); break;  // SETBKCOLOR
    case 0x0102: if (need(2)) FS.bkMode = p.U16(0), SetBkMode(FDC, FS.bkMode); break;
    // The mapping mode is only stored: Compose's WMF branch fits the window and never reads it.
    case 0x0103: if (need(2)) FS.mapMode = p.U16(0); break;
    case 0x0104: if (need(2)) FS.rop2 = p.U16(0), SetROP2(FDC, FS.rop2); break;
    case 0x0106: if (need(2)) FS.polyFill = p.U16(0), SetPolyFillMode(FDC, FS.polyFill); break;
    case 0x0107: if (need(2)) FS.stretch = p.U16(0), SetStretchBltMode(FDC, FS.stretch); break;
    case 0x0209: if (need(4)) FS.textColor = p.U32(0), SetTextColor(FDC, Color(FS.textColor)); break;
    case 0x012E: if (need(2)) FS.textAlign = p.U16(0), SetTextAlign(FDC, FS.textAlign); break;
    case 0x020B:  // SETWINDOWORG
        if (need(4)) FS.winOrgX = i16(1), FS.winOrgY = i16(0), FXformDirty = true;
        break;
    case 0x020C:  // SETWINDOWEXT
        if (need(4)) FS.winExtX = i16(1), FS.winExtY = i16(0), FS.windowSet = true, FXformDirty = true;
        break;
    case 0x020F:  // OFFSETWINDOWORG
        if (need(4)) FS.winOrgX += i16(1), FS.winOrgY += i16(0), FXformDirty = true;
        break;
    case 0x0410:  // SCALEWINDOWEXT: yDenom, yNum, xDenom, xNum
        if (need(8) && i16(0) != 0 && i16(2) != 0) {
            // An extent of 1000 scaled by 1/2 becomes 500. A zero denominator leaves the extents
            // alone.
            FS.winExtX = FS.winExtX * i16(3) / i16(2);
            FS.winExtY = FS.winExtY * i16(1) / i16(0);
            FXformDirty = true;
        }
        break;
    // Drawing records go through Realize, so the logical coordinates they pass are mapped by the
    // DC's world transform.
    case 0x0214: if (need(4) && Realize()) MoveToEx(FDC, i16(1), i16(0), nullptr); break;
    case 0x0213: if (need(4) && Realize()) LineTo(FDC, i16(1), i16(0)); break;
    case 0x0415:  // EXCLUDECLIPRECT
    case 0x0416:  // INTERSECTCLIPRECT
        if (need(8) && Realize()) {
            // The rectangle is mapped to the device box it covers before clipping.
            const TRect d = DeviceBox(i16(3), i16(2), i16(1), i16(0));
            if (fn == 0x0416)
                IntersectClipRect(FDC, d.Left, d.Top, d.Right, d.Bottom);
            else
                ExcludeClipRect(FDC, d.Left, d.Top, d.Right, d.Bottom);
        }
        break;
    case 0x0220:  // OFFSETCLIPRGN
        // Clip offsets are not applied.
        break;
    case 0x0418: if (need(8) && Realize()) Ellipse(FDC, i16(3), i16(2), i16(1), i16(0)); break;
    case 0x041B: if (need(8) && Realize()) Rectangle(FDC, i16(3), i16(2), i16(1), i16(0)); break;
    case 0x061C:  // ROUNDRECT: height, width, bottom, right, top, left
        if (need(12) && Realize()) RoundRect(FDC, i16(5), i16(4), i16(3), i16(2), i16(1), i16(0));
        break;
    case 0x0817:  // ARC
    case 0x081A:  // PIE
    case 0x0830:  // CHORD
        if (need(16) && Realize()) {
            if (fn == 0x0817)
                Arc(FDC, i16(7), i16(6), i16(5), i16(4), i16(3), i16(2), i16(1), i16(0));
            else
                PieChord(i16(7), i16(6), i16(5), i16(4), i16(3), i16(2), i16(1), i16(0), fn == 0x081A);
        }
        break;
    case 0x041F:  // SETPIXEL: colour, y, x
        // Parameters are read at fixed offsets: the colour as 32 bits at 0, then y at 4 and x at
        // 6.
        if (need(8) && Realize()) SetPixelV(FDC, p.I16(6), p.I16(4), Color(p.U32(0)));
        break;
    case 0x061D:  // PATBLT: rop, height, width, y, x
        if (need(12)) Blit(p.I16(10), p.I16(8), p.I16(6), p.I16(4), 0, 0, 0, 0, nullptr, p.U32(0), false);
        break;
    case 0x0324:  // POLYGON
    case 0x0325:  // POLYLINE
    {
        // A point count comes first, then x, y pairs of 4 bytes each. A count larger than the
        // record skips it.
        const size_t count = p.U16(0);
        if (!p.Has(2, count * 4) || !Realize()) break;
        std::vector<TPoint> pts(count);
        for (size_t i = 0; i < count; ++i) pts[i] = Point(p.I16(2 + i * 4), p.I16(4 + i * 4));
        if (fn == 0x0324)
            Polygon(FDC, pts.data(), static_cast<int>(count));
        else
            Polyline(FDC, pts.data(), static_cast<int>(count));
        break;
    }
    case 0x0538:  // POLYPOLYGON: count, point counts, points
    {
        const size_t polys = p.U16(0);
        // All point counts come first, then every polygon's points in order. A polygon that runs
        // past the record drops the whole record.
        if (!p.Has(2, polys * 2)) break;
        size_t at = 2 + polys * 2;
        std::vector<std::vector<TPoint>> all(polys);
        bool ok = true;
        for (size_t k = 0; k < polys && ok; ++k) {
            const size_t count = p.U16(2 + k * 2);
            if (!p.Has(at, count * 4)) {
                ok = false;
                break;
            }
            all[k].resize(count);
            for (size_t i = 0; i < count; ++i) all[k][i] = Point(p.I16(at + i * 4), p.I16(at + 2 + i * 4));
            at += count * 4;
        }
        if (ok) PolyPolygon(all);
        break;
    }
    case 0x0521:  // TEXTOUT: length, string (even), y, x
    {
        // The string is padded to an even length: 5 characters take 6 bytes, which puts y at 8 and
        // x at 10.
        const size_t len = p.U16(0), padded = (len + 1) & ~size_t{1};
        if (!p.Has(2 + padded, 4)) break;
        const std::u16string s = Widen(p, 2, len);
        Text(p.I16(2 + padded + 2), p.I16(2 + padded), 0, nullptr, s.data(), s.size());
        break;
    }
    case 0x0A32:  // EXTTEXTOUT: y, x, length, options, [rect], string, [dx]
    {
        if (!need(8)) break;
        const size_t len = p.U16(4);
        const UINT opts = p.U16(6);
        size_t at = 8;
        TRect r;
        // The rectangle is present only with opaque or clipped output. Any spacing array after the
        // string is ignored.
        const bool hasRect = (opts & (ETO_OPAQUE | ETO_CLIPPED)) != 0;
        if (hasRect) {
            if (!p.Has(8, 8)) break;
            r = Rect(p.I16(8), p.I16(10), p.I16(12), p.I16(14));
            at = 16;
        }
        if (!p.Has(at, len)) break;
        const std::u16string s = Widen(p, at, len);
        Text(p.I16(2), p.I16(0), opts, hasRect ? &r : nullptr, s.data(), s.size());
        break;
    }
    case 0x001E: SaveState(); break;                            // SAVEDC
    case 0x0127: if (need(2)) RestoreState(p.I16(0)); break;    // RESTOREDC
    case 0x012D:                                                // SELECTOBJECT
        // An empty or deleted slot holds kNone, which Select ignores.
        if (need(2))
            if (LogObject* o = WmfSlot(p.U16(0))) Select(*o);
        break;
    case 0x0234:  // SELECTPALETTE
        if (need(2))
            if (LogObject* o = WmfSlot(p.U16(0)); o != nullptr && o->kind == LogObject::kPalette) FS.palette = *o;
        break;
    case 0x01F0:  // DELETEOBJECT
        if (need(2))
            WmfDelete(p.U16(0));
        break;
    case 0x02FA:  // CREATEPENINDIRECT: style, width (x, y), colour
    {
        if (!need(10)) break;
        LogObject o;
        o.kind = LogObject::kPen;
        const uint16_t style = p.U16(0);
        // The style word carries the style, end cap and join. Only the x width is used, and widths
        // up to 1 make a cosmetic pen.
        o.style = style & PS_STYLE_MASK;
        o.endCap = style & PS_ENDCAP_MASK;
        o.join = style & PS_JOIN_MASK;
        o.width = p.I16(2);
        o.cosmetic = o.width <= 1;
        o.color = p.U32(6);
        WmfCreate(std::move(o));
        break;
    }
    case 0x02FC:  // CREATEBRUSHINDIRECT: style, colour, hatch
    {
        if (!need(8)) break;
        LogObject o;
        o.kind = LogObject::kBrush;
        o.style = p.U16(0);
        o.color = p.U32(2);
        o.hatch = p.U16(6);
        // Pattern and other brush styles fall back to a solid brush of the record's colour.
        if (o.style != BS_SOLID && o.style != BS_NULL && o.style != BS_HATCHED) o.style = BS_SOLID;
        WmfCreate(std::move(o));
        break;
    }
    case 0x02FB:  // CREATEFONTINDIRECT
    {
        if (!need(18)) break;
        LogObject o;
        o.kind = LogObject::kFont;
        LOGFONTW& f = o.font;
        // The fixed LOGFONT fields take 18 bytes, and bytes 14 and 15 are not read. The face name
        // that follows is up to 31 8-bit characters, ending at the first 0.
        f.lfHeight = p.I16(0);
        f.lfWidth = p.I16(2);
        f.lfEscapement = p.I16(4);
        f.lfOrientation = p.I16(6);
        f.lfWeight = p.I16(8);
        f.lfItalic = p.U8(10);
        f.lfUnderline = p.U8(11);
        f.lfStrikeOut = p.U8(12);
        f.lfCharSet = p.U8(13);
        f.lfQuality = p.U8(16);
        f.lfPitchAndFamily = p.U8(17);
        for (size_t i = 0; i < 31 && p.Has(18 + i, 1) && p.U8(18 + i) != 0; ++i) f.lfFaceName[i] = p.U8(18 + i);
        WmfCreate(std::move(o));
        break;
    }
    case 0x00F7:  // CREATEPALETTE: start, count, entries
    {
        // Entries follow a start word and the count, 4 bytes each, in PALETTEENTRY order.
        const size_t count = p.U16(2);
        if (!p.Has(4, count * 4)) break;
        LogObject o;
        o.kind = LogObject::kPalette;
        for (size_t i = 0; i < count; ++i)
            o.palette.push_back(PALETTEENTRY{p.U8(4 + i * 4), p.U8(5 + i * 4), p.U8(6 + i * 4), p.U8(7 + i * 4)});
        WmfCreate(std::move(o));
        break;
    }
    case 0x0142:  // DIBCREATEPATTERNBRUSH: style, usage, DIB
    {
        Dib dib;
        // A bitmap that cannot be read still fills a slot, so later objects keep the indexes the
        // file expects.
        if (need(4) && PreparePackedDib(p.From(4), p.U16(2), FS.palette.palette, 0, dib))
            WmfCreate(DibBrush(dib));
        else
            WmfCreate(StockObject(GRAY_BRUSH));  // keeps the object table's numbering
        break;
    }
    case 0x01F9:  // CREATEPATTERNBRUSH (device-dependent bitmap): a slot all the same
        WmfCreate(StockObject(GRAY_BRUSH));
        break;
    case 0x06FF:  // CREATEREGION
    {
        // nextInChain, objectType, objectCount(32), regionSize, scanCount, maxScan, bounds (4),
        // then scans: count, top, bottom, count/2 pairs of (left, right), count.
        LogObject o;
        o.kind = LogObject::kRegion;
        // The scan count is at byte 12 and scans start at 24. Each scan takes 6 + count * 2 + 2
        // bytes, so a scan with count 4 spans 16 bytes and yields 2 rectangles. A truncated scan
        // ends parsing and keeps the rectangles read so far.
        const size_t scans = p.U16(12);
        size_t at = 24;
        for (size_t k = 0; k < scans; ++k) {
            const size_t count = p.U16(at);
            if (!p.Has(at, 6 + count * 2 + 2)) break;
            const int16_t top = p.I16(at + 2), bottom = p.I16(at + 4);
            for (size_t i = 0; i + 1 < count; i += 2)
                o.rects.push_back(Rect(p.I16(at + 6 + i * 2), top, p.I16(at + 8 + i * 2), bottom));
            at += 6 + count * 2 + 2;
        }
        WmfCreate(std::move(o));
        break;
    }
    case 0x012C:  // SELECTCLIPREGION
        if (need(2) && Realize()) {
            LogObject* o = WmfSlot(p.U16(0));
            // Naming anything but a region resets the clip to the caller's base clip.
            if (o != nullptr && o->kind == LogObject::kRegion)
                Select(*o);
            else
                ResetClip();
        }
        break;
    case 0x0228:  // FILLREGION: region, brush
    case 0x012B:  // PAINTREGION: region
    {
        if (!need(2) || !Realize()) break;
        LogObject* rgn = WmfSlot(p.U16(0));
        // The region is charged against the budget like a selected one. It is built in device
        // pixels and filled with an identity transform; PAINTREGION uses the DC's current brush.
        if (rgn == nullptr || rgn->kind != LogObject::kRegion || !ChargeRegion(rgn->rects.size())) break;
        HRGN r = MakeRegion(rgn->rects, false);
        if (r == nullptr) break;
        XFORM identity;
        SetWorldTransform(FDC, &identity);
        FXformDirty = true;
        if (fn == 0x012B) {
            PaintRgn(FDC, r);
        } else if (LogObject* br = WmfSlot(p.U16(2)); br != nullptr && br->kind == LogObject::kBrush) {
            HBRUSH h = MakeBrush(*br);
            FillRgn(FDC, r, h);
            DeleteObject(h);
        }
        DeleteObject(r);
        break;
    }
    case 0x0F43:  // STRETCHDIB: rop, usage, srcH, srcW, ySrc, xSrc, dstH, dstW, yDst, xDst, DIB
    {
        Dib dib;
        if (need(22) && PreparePackedDib(p.From(22), p.U16(4), FS.palette.palette, 0, dib))
            Blit(p.I16(20), p.I16(18), p.I16(16), p.I16(14), p.I16(12), p.I16(10), p.I16(8), p.I16(6), &dib,
                 p.U32(0), false);
        break;
    }
    case 0x0B41:  // DIBSTRETCHBLT: rop, srcH, srcW, ySrc, xSrc, dstH, dstW, yDst, xDst, [DIB]
    case 0x0940:  // DIBBITBLT: rop, ySrc, xSrc, h, w, yDst, xDst, [DIB]
    case 0x0B23:  // STRETCHBLT: the same with a device-dependent bitmap
    case 0x0922:  // BITBLT
    {
        const bool stretch = fn == 0x0B41 || fn == 0x0B23;
        // A record longer than (fn >> 8) + 3 words carries a bitmap: DIBBITBLT (0x0940) without
        // one has exactly 12 words.
        const bool withDib = words > static_cast<uint32_t>(fn >> 8) + 3;
        if (!withDib) {
            // Destination is always the last four parameters: height, width, y, x.
            const size_t n = p.n & ~size_t{1};
            // The size is rounded down to whole 16-bit words before counting back from the end.
            if (n >= 12)
                Blit(p.I16(n - 2), p.I16(n - 4), p.I16(n - 6), p.I16(n - 8), 0, 0, 0, 0, nullptr, p.U32(0), false);
            break;
        }
        // The bitmap follows the parameters: 10 words for the stretching kinds, 8 for the others.
        const size_t dibAt = stretch ? 20 : 16;
        Dib dib;
        if (!need(dibAt)) break;
        // The device-dependent kinds carry a Bitmap16, coloured by the text and background
        // colours; the DIB kinds carry a packed DIB with an RGB table.
        if (fn == 0x0B23 || fn == 0x0922 ? !PrepareBitmap16(p.From(dibAt), Color(FS.textColor), Color(FS.bkColor), dib)
                                         : !PreparePackedDib(p.From(dibAt), DIB_RGB_COLORS, FS.palette.palette, 0, dib))
            break;
        // Without stretching, the source takes the destination's width and height.
        if (stretch)
            Blit(p.I16(18), p.I16(16), p.I16(14), p.I16(12), p.I16(10), p.I16(8), p.I16(6), p.I16(4), &dib, p.U32(0),
                 true);
        else
            Blit(p.I16(14), p.I16(12), p.I16(10), p.I16(8), p.I16(6), p.I16(4), p.I16(10), p.I16(8), &dib, p.U32(0),
                 true);
        break;
    }
    case 0x0D33:  // SETDIBTODEV: usage, scans, startScan, ySrc, xSrc, h, w, yDst, xDst, DIB
    {
        Dib dib;
        const uint16_t scans = p.U16(2);
        // Only scans rows must be present, and a record with no scans is skipped.
        if (!need(18) || scans == 0 || !PreparePackedDib(p.From(18), p.U16(0), FS.palette.palette, scans, dib)) break;
        if (!Realize()) break;
        // Negative sizes become 0.
        SetDIBitsToDevice(FDC, p.I16(16), p.I16(14), static_cast<DWORD>(std::max(0, i16(6))),
                          static_cast<DWORD>(std::max(0, i16(5))), p.I16(8), p.I16(6), p.U16(4), scans, dib.bits,
                          &dib.info, DIB_RGB_COLORS);
        break;
    }
    default: break;  // escapes, palette animation, device-dependent bitmaps and the rest
    }
}

// ---- EMF ----

LogObject* Player::EmfObject(uint32_t index)
{
    return index < FObjects.size() ? &FObjects[index] : nullptr;
}

// Index 0 is reserved for the metafile itself.
void Player::EmfStore(uint32_t index, LogObject o)
{
    // Index 0, and indexes at or past the header's count, are ignored. The table grows with empty
    // objects up to the index, and DELETEOBJECT stores an empty one.
    if (index == 0 || index >= FObjectLimit) return;
    if (index >= FObjects.size()) FObjects.resize(size_t{index} + 1);
    FObjects[index] = std::move(o);
}

// RGNDATA: a 32-byte header (size, type, count, byte size, bounds), then count rectangles.
std::vector<TRect> Player::RegionRects(const Bytes& d) const
{
    std::vector<TRect> rects;
    const uint32_t header = d.U32(0), count = d.U32(8);
    // Rectangles of 16 bytes follow a header of at least 32 bytes. When count * 16 exceeds the
    // block, d.n + 1 bytes are asked for, so the check fails instead of the product wrapping.
    if (header < 32 || !d.Has(header, uint64_t{count} * 16 > d.n ? d.n + 1 : size_t{count} * 16)) return rects;
    rects.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        const size_t at = header + i * 16;
        rects.push_back(Rect(d.I32(at), d.I32(at + 4), d.I32(at + 8), d.I32(at + 12)));
    }
    return rects;
}

void Player::PlayEmf(const Bytes& b)
{
    // Header: bounds (device units), frame (0.01 mm), signature, version, bytes, records,
    // handles (16-bit), reserved, description, palette entries, reference device in pixels and
    // in millimetres.
    FObjectLimit = b.U16(56);
    const int32_t fl = b.I32(24), ft = b.I32(28), fr = b.I32(32), fb = b.I32(36);
    const int32_t devW = b.I32(72), devH = b.I32(76), mmW = b.I32(80), mmH = b.I32(84);
    // The reference device's own resolution replaces 96 dpi: 1920 pixels over 508 millimetres
    // gives about 3.78 pixels per millimetre.
    if (devW > 0 && devH > 0 && mmW > 0 && mmH > 0) {
        FPixPerMMX = static_cast<double>(devW) / mmW;
        FPixPerMMY = static_cast<double>(devH) / mmH;
    }
    // Frame in reference-device pixels, fitted into the target rectangle.
    const double x0 = fl * FPixPerMMX / 100, x1 = fr * FPixPerMMX / 100;
    // A frame of 0 .. 10000 hundredths of a millimetre, at 3.78 pixels per millimetre, spans 378
    // pixels; fitted into a rectangle 189 wide, that gives FBaseSX 0.5. A degenerate frame keeps
    // the scale at 1 but still sets the offset.
    const double y0 = ft * FPixPerMMY / 100, y1 = fb * FPixPerMMY / 100;
    if (x1 != x0 && y1 != y0) {
        FBaseSX = FRect.Width() / (x1 - x0);
        FBaseSY = FRect.Height() / (y1 - y0);
    }
    FBaseDX = FRect.Left - x0 * FBaseSX;
    FBaseDY = FRect.Top - y0 * FBaseSY;
    size_t pos = 0;
    while (b.Has(pos, 8)) {
        // Each record starts with its type and byte size. A size below 8, or past the block, ends
        // the replay. The header record itself goes through Emf and is ignored there.
        const uint32_t type = b.U32(pos), size = b.U32(pos + 4);
        if (size < 8 || size > b.n - pos) break;
        if (type == 14) break;  // EMR_EOF
        Emf(type, b.Sub(pos, size));
        pos += size;
    }
}

void Player::Emf(uint32_t type, const Bytes& r)
{
    auto need = [&](size_t bytes) { return r.Has(0, bytes); };
    // Points of a poly record: count at 24, points at 28, 8 bytes each (4 for the 16-bit kinds).
    auto points = [&](size_t countAt, size_t pointsAt, bool small, std::vector<TPoint>& pts) {
        // Counts are bounded by the record's size before multiplying, so count * step cannot
        // overflow.
        const size_t count = r.U32(countAt), step = small ? 4 : 8;
        if (count > r.n / step || !r.Has(pointsAt, count * step)) return false;
        pts.resize(count);
        for (size_t i = 0; i < count; ++i) {
            const size_t at = pointsAt + i * step;
            pts[i] = small ? Point(r.I16(at), r.I16(at + 2)) : Point(r.I32(at), r.I32(at + 4));
        }
        return true;
    };
    auto rect = [&](size_t at) { return Rect(r.I32(at), r.I32(at + 4), r.I32(at + 8), r.I32(at + 12)); };
    // A bitmap of a record by its usage, offBmi, cbBmi, offBits and cbBits fields.
    auto bitmapAt = [&](size_t usageAt, Dib& dib) {
        const uint32_t offBmi = r.U32(usageAt + 4), cbBmi = r.U32(usageAt + 8);
        // A record without a bitmap has a zero offset or size. Sub yields null for an out-of-range
        // span, which refuses the bitmap.
        if (offBmi == 0 || cbBmi == 0) return false;
        const Bytes hdr = r.Sub(offBmi, cbBmi), bits = r.Sub(r.U32(usageAt + 12), r.U32(usageAt + 16));
        return hdr.p != nullptr && bits.p != nullptr && PrepareDib(hdr, bits, r.U32(usageAt), FS.palette.palette, 0, dib);
    };
    switch (type) {
    case 2: case 85:  // POLYBEZIER
    case 3: case 86:  // POLYGON
    case 4: case 87:  // POLYLINE
    case 5: case 88:  // POLYBEZIERTO
    case 6: case 89:  // POLYLINETO
    {
        std::vector<TPoint> pts;
        if (!points(24, 28, type > 80, pts) || !Realize()) break;
        // The 16-bit kinds 85 .. 89 map to 2 .. 6.
        const uint32_t kind = type > 80 ? type - 83 : type;
        const int n = static_cast<int>(pts.size());
        // POLYBEZIER needs 3k + 1 points. Outside a path the current position is put back
        // afterwards, so the record leaves it unchanged. Inside a path the figure goes on from the
        // curve's end.
        if (kind == 2 && n >= 4 && (n - 1) % 3 == 0) {
            TPoint old;
            MoveToEx(FDC, pts[0].X, pts[0].Y, &old);
            PolyBezierTo(FDC, pts.data() + 1, static_cast<DWORD>(n - 1));
            if (!FInPath) MoveToEx(FDC, old.X, old.Y, nullptr);
        } else if (kind == 3) {
            Polygon(FDC, pts.data(), n);
        } else if (kind == 4) {
            Polyline(FDC, pts.data(), n);
        } else if (kind == 5 && n % 3 == 0) {
            // Bezier runs need whole groups of three points.
            PolyBezierTo(FDC, pts.data(), static_cast<DWORD>(n));
        } else if (kind == 6) {
            // Each LineTo moves the current position, which ends at the last point.
            for (const TPoint& q : pts) LineTo(FDC, q.X, q.Y);
        }
        break;
    }
    case 7: case 90:  // POLYPOLYLINE
    case 8: case 91:  // POLYPOLYGON: bounds, polygons, total points, counts, points
    {
        const bool small = type > 80;
        const size_t polys = r.U32(24), total = r.U32(28), step = small ? 4 : 8;
        // The polygons' counts come first, then every point. A count beyond the points left
        // abandons the whole record.
        if (polys > r.n / 4 || total > r.n / step || !r.Has(32, polys * 4)) break;
        const size_t at0 = 32 + polys * 4;
        if (!r.Has(at0, total * step) || !Realize()) break;
        std::vector<std::vector<TPoint>> all(polys);
        size_t used = 0;
        for (size_t k = 0; k < polys; ++k) {
            const size_t count = r.U32(32 + k * 4);
            if (count > total - used) return;
            all[k].resize(count);
            for (size_t i = 0; i < count; ++i) {
                const size_t at = at0 + (used + i) * step;
                all[k][i] = small ? Point(r.I16(at), r.I16(at + 2)) : Point(r.I32(at), r.I32(at + 4));
            }
            used += count;
        }
        if (type == 8 || type == 91)
            PolyPolygon(all);
        else
            for (const auto& line : all) Polyline(FDC, line.data(), static_cast<int>(line.size()));
        break;
    }
    case 9:  // SETWINDOWEXTEX
        // Window and viewport values only mark the transform dirty; Compose combines them with the
        // mapping mode.
        if (need(16)) FS.winExtX = r.I32(8), FS.winExtY = r.I32(12), FXformDirty = true;
        break;
    case 10:  // SETWINDOWORGEX
        if (need(16)) FS.winOrgX = r.I32(8), FS.winOrgY = r.I32(12), FXformDirty = true;
        break;
    case 11:  // SETVIEWPORTEXTEX
        if (need(16)) FS.vpExtX = r.I32(8), FS.vpExtY = r.I32(12), FXformDirty = true;
        break;
    case 12:  // SETVIEWPORTORGEX
        if (need(16)) FS.vpOrgX = r.I32(8), FS.vpOrgY = r.I32(12), FXformDirty = true;
        break;
    case 31:  // SCALEVIEWPORTEXTEX: xNum, xDenom, yNum, yDenom
    case 32:  // SCALEWINDOWEXTEX
        // Numerators are at 8 and 16, denominators at 12 and 20. A zero denominator leaves the
        // extents alone.
        if (need(24) && r.I32(12) != 0 && r.I32(20) != 0) {
            double& ex = type == 31 ? FS.vpExtX : FS.winExtX;
            double& ey = type == 31 ? FS.vpExtY : FS.winExtY;
            ex = ex * r.I32(8) / r.I32(12);
            ey = ey * r.I32(16) / r.I32(20);
            FXformDirty = true;
        }
        break;
    case 15:  // SETPIXELV
        if (need(20) && Realize()) SetPixelV(FDC, r.I32(8), r.I32(12), Color(r.U32(16)));
        break;
    // The mode is taken unchecked, and Compose leaves unknown modes at scale 1.
    case 17: if (need(12)) FS.mapMode = static_cast<int>(r.U32(8)), FXformDirty = true; break;
    case 18: if (need(12)) FS.bkMode = static_cast<int>(r.U32(8)), SetBkMode(FDC, FS.bkMode); break;
    case 19: if (need(12)) FS.polyFill = static_cast<int>(r.U32(8)), SetPolyFillMode(FDC, FS.polyFill); break;
    case 20: if (need(12)) FS.rop2 = static_cast<int>(r.U32(8)), SetROP2(FDC, FS.rop2); break;
    case 21: if (need(12)) FS.stretch = static_cast<int>(r.U32(8)), SetStretchBltMode(FDC, FS.stretch); break;
    case 22: if (need(12)) FS.textAlign = r.U32(8), SetTextAlign(FDC, FS.textAlign); break;
    case 24: if (need(12)) FS.textColor = r.U32(8), SetTextColor(FDC, Color(FS.textColor)); break;
    case 25: if (need(12)) FS.bkColor = r.U32(8), SetBkColor(FDC, Color(FS.bkColor)); break;
    case 27: if (need(16) && Realize()) MoveToEx(FDC, r.I32(8), r.I32(12), nullptr); break;
    case 54: if (need(16) && Realize()) LineTo(FDC, r.I32(8), r.I32(12)); break;
    case 29:  // EXCLUDECLIPRECT
    case 30:  // INTERSECTCLIPRECT
        if (need(24) && Realize()) {
            const TRect lr = rect(8);
            const TRect d = DeviceBox(lr.Left, lr.Top, lr.Right, lr.Bottom);
            if (type == 30)
                IntersectClipRect(FDC, d.Left, d.Top, d.Right, d.Bottom);
            else
                ExcludeClipRect(FDC, d.Left, d.Top, d.Right, d.Bottom);
        }
        break;
    case 33: SaveState(); break;
    case 34: if (need(12)) RestoreState(r.I32(8)); break;
    case 35:  // SETWORLDTRANSFORM
    case 36:  // MODIFYWORLDTRANSFORM
    {
        if (!need(32)) break;
        const double a11 = r.F32(8), a12 = r.F32(12), a21 = r.F32(16), a22 = r.F32(20), adx = r.F32(24),
                     ady = r.F32(28);
        State& s = FS;
        // SETWORLDTRANSFORM counts as mode 4, set. Unknown modes change nothing but still mark the
        // transform dirty.
        const uint32_t mode = type == 35 ? 4u : r.U32(32);
        if (mode == MWT_IDENTITY) {
            s.w11 = s.w22 = 1, s.w12 = s.w21 = s.wdx = s.wdy = 0;
        } else if (mode == MWT_LEFTMULTIPLY || mode == MWT_RIGHTMULTIPLY) {
            // Left: the given transform first, then the current one.
            const double b11 = s.w11, b12 = s.w12, b21 = s.w21, b22 = s.w22, bdx = s.wdx, bdy = s.wdy;
            auto mul = [&](double p11, double p12, double p21, double p22, double pdx, double pdy, double q11,
                           double q12, double q21, double q22, double qdx, double qdy) {
                // p is applied first and q after. A left multiply of a scale by 2 onto a current
                // shift by 10 sends x 1 to 1 * 2 + 10 = 12.
                s.w11 = p11 * q11 + p12 * q21;
                s.w12 = p11 * q12 + p12 * q22;
                s.w21 = p21 * q11 + p22 * q21;
                s.w22 = p21 * q12 + p22 * q22;
                s.wdx = pdx * q11 + pdy * q21 + qdx;
                s.wdy = pdx * q12 + pdy * q22 + qdy;
            };
            if (mode == MWT_LEFTMULTIPLY)
                mul(a11, a12, a21, a22, adx, ady, b11, b12, b21, b22, bdx, bdy);
            else
                mul(b11, b12, b21, b22, bdx, bdy, a11, a12, a21, a22, adx, ady);
        } else if (mode == 4) {  // set
            s.w11 = a11, s.w12 = a12, s.w21 = a21, s.w22 = a22, s.wdx = adx, s.wdy = ady;
        }
        FXformDirty = true;
        break;
    }
    case 37:  // SELECTOBJECT
    {
        if (!need(12)) break;
        const uint32_t ih = r.U32(8);
        // The high bit marks a stock object, with its index in the low bits.
        if (ih & 0x80000000u)
            Select(StockObject(ih & 0x7FFFFFFFu));
        else if (LogObject* o = EmfObject(ih))
            Select(*o);
        break;
    }
    case 40: if (need(12)) EmfStore(r.U32(8), LogObject{}); break;  // DELETEOBJECT
    case 38:  // CREATEPEN: index, style, width (x, y), colour
    {
        if (!need(28)) break;
        LogObject o;
        o.kind = LogObject::kPen;
        const uint32_t style = r.U32(12);
        o.style = static_cast<int>(style & PS_STYLE_MASK);
        o.endCap = style & PS_ENDCAP_MASK;
        o.join = style & PS_JOIN_MASK;
        // Only the x width is read, and a width up to 1 makes a cosmetic pen.
        o.width = r.I32(16);
        o.cosmetic = o.width <= 1;
        o.color = r.U32(24);
        EmfStore(r.U32(8), std::move(o));
        break;
    }
    case 95:  // EXTCREATEPEN: index, DIB offsets (4), style, width, brush style, colour, hatch
    {
        if (!need(52)) break;
        LogObject o;
        o.kind = LogObject::kPen;
        const uint32_t style = r.U32(28);
        o.style = static_cast<int>(style & PS_STYLE_MASK);
        // User-defined and alternate styles are drawn dotted.
        if (o.style == PS_USERSTYLE || o.style == PS_ALTERNATE) o.style = PS_DOT;
        o.endCap = style & PS_ENDCAP_MASK;
        o.join = style & PS_JOIN_MASK;
        // Widths are capped at 10^6. A cosmetic pen type, or a width up to 1, draws one pixel
        // wide, and a null brush style gives a null pen.
        o.width = r.U32(32) > 1e6 ? 1e6 : r.U32(32);
        o.cosmetic = (style & PS_TYPE_MASK) == PS_COSMETIC || o.width <= 1;
        o.color = r.U32(40);
        if (r.U32(36) == BS_NULL) o.style = PS_NULL;
        EmfStore(r.U32(8), std::move(o));
        break;
    }
    case 39:  // CREATEBRUSHINDIRECT: index, style, colour, hatch
    {
        if (!need(24)) break;
        LogObject o;
        o.kind = LogObject::kBrush;
        o.style = static_cast<int>(r.U32(12));
        o.color = r.U32(16);
        o.hatch = static_cast<int>(r.U32(20));
        if (o.style != BS_SOLID && o.style != BS_NULL && o.style != BS_HATCHED) o.style = BS_SOLID;
        EmfStore(r.U32(8), std::move(o));
        break;
    }
    case 93:  // CREATEMONOBRUSH
    case 94:  // CREATEDIBPATTERNBRUSHPT: index, usage, offBmi, cbBmi, offBits, cbBits
    {
        if (!need(32)) break;
        Dib dib;
        const Bytes hdr = r.Sub(r.U32(16), r.U32(20)), bits = r.Sub(r.U32(24), r.U32(28));
        // A bitmap that cannot be read stores nothing, leaving the slot as it was.
        if (hdr.p != nullptr && bits.p != nullptr && PrepareDib(hdr, bits, r.U32(12), FS.palette.palette, 0, dib))
            EmfStore(r.U32(8), DibBrush(dib));
        break;
    }
    case 82:  // EXTCREATEFONTINDIRECTW: index, LOGFONTW
    {
        if (!need(12 + 28)) break;
        LogObject o;
        o.kind = LogObject::kFont;
        LOGFONTW& f = o.font;
        // The LOGFONTW fields start at 12, and bytes 36 and 37 are not read. The face name is up
        // to 31 UTF-16 units, ending at the first 0.
        f.lfHeight = r.I32(12);
        f.lfWidth = r.I32(16);
        f.lfEscapement = r.I32(20);
        f.lfOrientation = r.I32(24);
        f.lfWeight = r.I32(28);
        f.lfItalic = r.U8(32);
        f.lfUnderline = r.U8(33);
        f.lfStrikeOut = r.U8(34);
        f.lfCharSet = r.U8(35);
        f.lfQuality = r.U8(38);
        f.lfPitchAndFamily = r.U8(39);
        for (size_t i = 0; i < 31 && r.Has(40 + i * 2, 2) && r.U16(40 + i * 2) != 0; ++i)
            f.lfFaceName[i] = r.U16(40 + i * 2);
        EmfStore(r.U32(8), std::move(o));
        break;
    }
    case 49:  // CREATEPALETTE: index, version, count, entries
    {
        // The count is the 16-bit field at 14; entries follow at 16, 4 bytes each.
        const size_t count = r.U16(14);
        if (!r.Has(16, count * 4)) break;
        LogObject o;
        o.kind = LogObject::kPalette;
        for (size_t i = 0; i < count; ++i)
            o.palette.push_back(PALETTEENTRY{r.U8(16 + i * 4), r.U8(17 + i * 4), r.U8(18 + i * 4), r.U8(19 + i * 4)});
        EmfStore(r.U32(8), std::move(o));
        break;
    }
    case 48:  // SELECTPALETTE
        if (need(12))
            if (LogObject* o = EmfObject(r.U32(8)); o != nullptr && o->kind == LogObject::kPalette) FS.palette = *o;
        break;
    case 42: if (need(24) && Realize()) Ellipse(FDC, r.I32(8), r.I32(12), r.I32(16), r.I32(20)); break;
    case 43: if (need(24) && Realize()) Rectangle(FDC, r.I32(8), r.I32(12), r.I32(16), r.I32(20)); break;
    case 44:  // ROUNDRECT: box, corner size
        if (need(32) && Realize()) RoundRect(FDC, r.I32(8), r.I32(12), r.I32(16), r.I32(20), r.I32(24), r.I32(28));
        break;
    case 45:  // ARC
    case 46:  // CHORD
    case 47:  // PIE
    case 55:  // ARCTO (drawn as an arc)
        if (need(40) && Realize()) {
            if (type == 45 || type == 55)
                Arc(FDC, r.I32(8), r.I32(12), r.I32(16), r.I32(20), r.I32(24), r.I32(28), r.I32(32), r.I32(36));
            else
                PieChord(r.I32(8), r.I32(12), r.I32(16), r.I32(20), r.I32(24), r.I32(28), r.I32(32), r.I32(36),
                         type == 47);
        }
        break;
    // FInPath follows whether the path was begun; ENDPATH and ABORTPATH clear it.
    case 59: if (Realize()) FInPath = BeginPath(FDC) != 0; break;
    case 60: EndPath(FDC), FInPath = false; break;
    case 61: CloseFigure(FDC); break;
    // Realize runs first so that the current pen and brush are in the DC.
    case 62: if (Realize()) FillPath(FDC); break;
    case 63: if (Realize()) StrokeAndFillPath(FDC); break;
    case 64: if (Realize()) StrokePath(FDC); break;
    // The mode is passed on unchecked.
    case 67: if (need(12)) SelectClipPath(FDC, static_cast<int>(r.U32(8))); break;
    case 68: AbortPath(FDC), FInPath = false; break;
    case 75:  // EXTSELECTCLIPRGN: byte size, mode, region data
    {
        if (!need(16)) break;
        const uint32_t cb = r.U32(8);
        const int mode = static_cast<int>(r.U32(12));
        // A missing or out-of-range region resets the clip only for RGN_COPY; other modes then do
        // nothing. The rectangles are in reference-device units, so only the base fit maps them.
        if (cb == 0 || !r.Has(16, cb)) {
            if (mode == RGN_COPY) ResetClip();
            break;
        }
        if (!Realize()) break;
        if (HRGN h = MakeRegion(RegionRects(r.Sub(16, cb)), true)) {
            SelectClip(h, mode);
            DeleteObject(h);
        }
        break;
    }
    case 71:  // FILLRGN: bounds, byte size, brush, data
    case 72:  // FRAMERGN: bounds, byte size, brush, width, height, data
    case 73:  // INVERTRGN: bounds, byte size, data
    case 74:  // PAINTRGN
    {
        // The byte size sits at 24 for all four records. The data starts at 32 after a brush
        // index, at 40 after a brush and frame size, and at 28 otherwise. Rectangles go through
        // the current transform, and the region is then drawn with an identity transform.
        const size_t dataAt = type == 71 ? 32 : type == 72 ? 40 : 28;
        const uint32_t cb = r.U32(24);
        if (!r.Has(dataAt, cb) || !Realize()) break;
        HRGN h = MakeRegion(RegionRects(r.Sub(dataAt, cb)), false);
        if (h == nullptr) break;
        XFORM identity;
        SetWorldTransform(FDC, &identity);
        FXformDirty = true;
        if (type == 73) {
            InvertRgn(FDC, h);
        } else if (type == 74) {
            PaintRgn(FDC, h);
        } else {
            const uint32_t ih = r.U32(28);
            // A stock brush is used when the high bit is set. The table lookup then finds nothing,
            // since the index is too large, so the stock brush stays.
            LogObject br = (ih & 0x80000000u) ? StockObject(ih & 0x7FFFFFFFu) : LogObject{};
            if (LogObject* o = EmfObject(ih)) br = *o;
            if (br.kind == LogObject::kBrush) {
                HBRUSH hb = MakeBrush(br);
                // Frame widths are clamped to 1 .. 64 pixels.
                if (type == 71)
                    FillRgn(FDC, h, hb);
                else
                    FrameRgn(FDC, h, hb, std::clamp(r.I32(32), 1, 64), std::clamp(r.I32(36), 1, 64));
                DeleteObject(hb);
            }
        }
        DeleteObject(h);
        break;
    }
    case 76:  // BITBLT
    case 77:  // STRETCHBLT: bounds, dest (x, y, cx, cy), rop, src (x, y), xform, bk colour,
              // usage, offBmi, cbBmi, offBits, cbBits, [src cx, cy]
    {
        if (!need(type == 77 ? 108 : 100)) break;
        const int32_t x = r.I32(24), y = r.I32(28), cx = r.I32(32), cy = r.I32(36);
        const DWORD rop = r.U32(40);
        const uint32_t offBmi = r.U32(84), cbBmi = r.U32(88), offBits = r.U32(92), cbBits = r.U32(96);
        // A record without a bitmap is a pattern transfer with the current brush.
        if (cbBmi == 0 || offBmi == 0) {
            Blit(x, y, cx, cy, 0, 0, 0, 0, nullptr, rop, false);
            break;
        }
        const Bytes hdr = r.Sub(offBmi, cbBmi), bits = r.Sub(offBits, cbBits);
        Dib dib;
        if (hdr.p == nullptr || bits.p == nullptr || !PrepareDib(hdr, bits, r.U32(80), FS.palette.palette, 0, dib))
            break;
        // BITBLT's source takes the destination's size; STRETCHBLT reads its own at 100 and 104.
        const int32_t sw = type == 77 ? r.I32(100) : cx, sh = type == 77 ? r.I32(104) : cy;
        Blit(x, y, cx, cy, r.I32(44), r.I32(48), sw, sh, &dib, rop, true);
        break;
    }
    case 81:  // STRETCHDIBITS: bounds, dest (x, y), src (x, y, cx, cy), offBmi, cbBmi, offBits,
              // cbBits, usage, rop, dest (cx, cy)
    {
        if (!need(80)) break;
        const Bytes hdr = r.Sub(r.U32(48), r.U32(52)), bits = r.Sub(r.U32(56), r.U32(60));
        Dib dib;
        if (hdr.p == nullptr || bits.p == nullptr || !PrepareDib(hdr, bits, r.U32(64), FS.palette.palette, 0, dib))
            break;
        // The source rectangle is passed to StretchDIBits as given, bottom-based, hence
        // ySrcFromTop is false.
        Blit(r.I32(24), r.I32(28), r.I32(72), r.I32(76), r.I32(32), r.I32(36), r.I32(40), r.I32(44), &dib, r.U32(68),
             false);
        break;
    }
    case 80:  // SETDIBITSTODEVICE: bounds, dest (x, y), src (x, y, cx, cy), offBmi, cbBmi,
              // offBits, cbBits, usage, start scan, scans
    {
        if (!need(76)) break;
        // The scan count sits at 72 and the start scan at 68. A zero count, or a non-positive
        // size, skips the record.
        const uint32_t scans = r.U32(72);
        const Bytes hdr = r.Sub(r.U32(48), r.U32(52)), bits = r.Sub(r.U32(56), r.U32(60));
        Dib dib;
        if (scans == 0 || hdr.p == nullptr || bits.p == nullptr ||
            !PrepareDib(hdr, bits, r.U32(64), FS.palette.palette, scans, dib) || !Realize())
            break;
        const int32_t cx = r.I32(40), cy = r.I32(44);
        if (cx <= 0 || cy <= 0) break;
        SetDIBitsToDevice(FDC, r.I32(24), r.I32(28), static_cast<DWORD>(cx), static_cast<DWORD>(cy), r.I32(32),
                          r.I32(36), r.U32(68), scans, dib.bits, &dib.info, DIB_RGB_COLORS);
        break;
    }
    case 83:  // EXTTEXTOUTA
    case 84:  // EXTTEXTOUTW: bounds, graphics mode, scales, reference point, chars, offString,
              // options, rectangle, offDx
    {
        if (!need(76)) break;
        // The string's count, offset and options come from the text part at 44 .. 52. Testing
        // count against the record first keeps count * unit from overflowing. EXTTEXTOUTA widens
        // each byte to the same code point.
        const size_t count = r.U32(44), off = r.U32(48);
        const UINT opts = r.U32(52);
        const TRect box = rect(56);
        const size_t unit = type == 84 ? 2 : 1;
        if (count > r.n || !r.Has(off, count * unit)) break;
        std::u16string s(count, u'\0');
        for (size_t i = 0; i < count; ++i) s[i] = unit == 2 ? r.U16(off + i * 2) : r.U8(off + i);
        Text(r.I32(36), r.I32(40), opts, (opts & (ETO_OPAQUE | ETO_CLIPPED)) ? &box : nullptr, s.data(), s.size());
        break;
    }
    case 108:  // SMALLTEXTOUT: x, y, chars, options, graphics mode, scales, [rect], text
    {
        if (!need(36)) break;
        const int32_t x = r.I32(8), y = r.I32(12);
        const size_t count = r.U32(16);
        const UINT opts = r.U32(20);
        size_t at = 36;
        TRect box;
        // The rectangle is read when present, but passed on only with opaque or clipped output.
        const bool hasRect = (opts & 0x100) == 0;  // ETO_NO_RECT
        if (hasRect) box = rect(at), at += 16;
        const size_t unit = (opts & 0x200) ? 1 : 2;  // ETO_SMALL_CHARS
        if (count > r.n || !r.Has(at, count * unit)) break;
        std::u16string s(count, u'\0');
        for (size_t i = 0; i < count; ++i) s[i] = unit == 2 ? r.U16(at + i * 2) : r.U8(at + i);
        Text(x, y, opts, hasRect && (opts & (ETO_OPAQUE | ETO_CLIPPED)) ? &box : nullptr, s.data(), s.size());
        break;
    }
    case 118:  // GRADIENTFILL: bounds, vertices, mesh count, mode, vertices, mesh
    {
        if (!need(36)) break;
        const size_t nv = r.U32(24), nm = r.U32(28);
        const uint32_t mode = r.U32(32);
        // Only the rectangle modes are taken, so meshes are read as pairs of vertex indexes, 8
        // bytes each. Vertices take 16 bytes: x, y and four 16-bit colour channels.
        if (mode > GRADIENT_FILL_RECT_V || nv > r.n / 16 || nm > r.n / 8 || !r.Has(36, nv * 16 + nm * 8)) break;
        if (!Realize()) break;
        std::vector<TRIVERTEX> v(nv);
        for (size_t i = 0; i < nv; ++i) {
            const size_t at = 36 + i * 16;
            v[i] = TRIVERTEX{r.I32(at), r.I32(at + 4), r.U16(at + 8), r.U16(at + 10), r.U16(at + 12), r.U16(at + 14)};
        }
        std::vector<GRADIENT_RECT> m(nm);
        for (size_t i = 0; i < nm; ++i) {
            const size_t at = 36 + nv * 16 + i * 8;
            m[i] = GRADIENT_RECT{r.U32(at), r.U32(at + 4)};
            // A mesh naming a missing vertex abandons the record.
            if (m[i].UpperLeft >= nv || m[i].LowerRight >= nv) return;
        }
        GradientFill(FDC, v.data(), static_cast<UINT>(nv), m.data(), static_cast<UINT>(nm), mode);
        break;
    }
    case 13:  // SETBRUSHORGEX
        if (need(16)) SetBrushOrgEx(FDC, r.I32(8), r.I32(12), nullptr);
        break;
    case 56:  // POLYDRAW: bounds, count, points, kinds
    case 92:  // POLYDRAW16
    {
        std::vector<TPoint> pts;
        if (!points(24, 28, type == 92, pts)) break;
        // One kind byte per point follows the points.
        const size_t kindsAt = 28 + pts.size() * (type == 92 ? 4 : 8);
        if (!r.Has(kindsAt, pts.size()) || !Realize()) break;
        PolyDraw(pts, r.p + kindsAt);
        break;
    }
    case 41:  // ANGLEARC: centre, radius, start and sweep angles (degrees)
        if (need(28) && Realize()) AngleArc(r.I32(8), r.I32(12), r.U32(16), r.F32(20), r.F32(24));
        break;
    case 65: FlattenPath(FDC); break;
    case 66: if (Realize()) WidenPath(FDC); break;
    case 78:   // MASKBLT: bounds, dest (x, y, cx, cy), rop4, src (x, y), xform, bk colour, source
               // bitmap (usage, offBmi, cbBmi, offBits, cbBits), mask (x, y), mask bitmap
    case 79:   // PLGBLT: bounds, three corners, src (x, y, cx, cy), xform, bk colour, source
               // bitmap, mask (x, y), mask bitmap
    case 114:  // ALPHABLEND: as STRETCHBLT, the rop being the blend function
    case 116:  // TRANSPARENTBLT: as STRETCHBLT, the rop being the transparent colour
    {
        const bool plg = type == 79, stretch = type == 114 || type == 116;
        // These operations need the destination's pixels, so the source (and any mask) is decoded
        // into Pixels and mixed in device pixels through Composite. The stretching kinds carry no
        // mask and read their source size at 100 and 104.
        if (!need(plg ? 140 : type == 78 ? 128 : 108)) break;
        const size_t srcAt = plg ? 92 : 80, maskAt = plg ? 112 : 100;
        Dib src, mask;
        Pixels sp, mp;
        if (!bitmapAt(srcAt, src) || !DecodePixels(src, sp)) break;
        const bool masked = !stretch && bitmapAt(maskAt + 8, mask) && DecodePixels(mask, mp);
        const int32_t xs = plg ? r.I32(48) : r.I32(44), ys = plg ? r.I32(52) : r.I32(48);
        const int32_t x = r.I32(24), y = r.I32(28), cx = r.I32(32), cy = r.I32(36);
        const int32_t ws = plg ? r.I32(56) : stretch ? r.I32(100) : cx, hs = plg ? r.I32(60) : stretch ? r.I32(104) : cy;
        const int32_t xm = r.I32(maskAt), ym = r.I32(maskAt + 4);
        // The corners are the destination's top left, top right and bottom left; PLGBLT gives its
        // three points directly, from 24 on.
        DPoint corner[3] = {{double(x), double(y)}, {double(x) + cx, double(y)}, {double(x), double(y) + cy}};
        if (plg)
            for (int i = 0; i < 3; ++i) corner[i] = DPoint{double(r.I32(24 + i * 8)), double(r.I32(28 + i * 8))};
        // Mask pixels that are not black select the foreground operation, as the 1 bits of a
        // monochrome mask do.
        auto maskOn = [&](int32_t u, int32_t v) {
            const int64_t mx = int64_t{xm} + u, my = int64_t{ym} + v;
            // Mask coordinates are offset by the mask origin, and a mask pixel outside the mask
            // counts as off.
            return !masked || (mp.Has(mx, my) && (mp.At(mx, my) & 0xFFFFFFu) != 0);
        };
        auto source = [&](int32_t u, int32_t v, uint32_t& px) {
            const int64_t sx = int64_t{xs} + u, sy = int64_t{ys} + v;
            // A source pixel outside the bitmap leaves the destination pixel unchanged.
            if (!sp.Has(sx, sy)) return false;
            px = sp.At(sx, sy);
            return true;
        };
        if (type == 78) {
            const uint32_t rop = r.U32(40), pat = Rgb(Color(FS.brush.color));
            // The rop4 holds the foreground ROP3 in bits 16-23 and the background one in bits
            // 24-31. The pattern is the selected brush's colour.
            const uint8_t fore = static_cast<uint8_t>(rop >> 16), back = static_cast<uint8_t>(rop >> 24);
            Composite(corner, ws, hs, [&](int32_t u, int32_t v, uint32_t& dst) {
                uint32_t s = 0;
                if (source(u, v, s)) dst = gdi::ApplyRop3(maskOn(u, v) ? fore : back, pat, s & 0xFFFFFFu, dst);
            });
        } else if (type == 79) {
            Composite(corner, ws, hs, [&](int32_t u, int32_t v, uint32_t& dst) {
                uint32_t s = 0;
                // PLGBLT copies only where the mask is on.
                if (maskOn(u, v) && source(u, v, s)) dst = s & 0xFFFFFFu;
            });
        } else if (type == 116) {
            const uint32_t key = Rgb(Color(r.U32(40)));
            Composite(corner, ws, hs, [&](int32_t u, int32_t v, uint32_t& dst) {
                uint32_t s = 0;
                // Source pixels equal to the transparent colour are skipped.
                if (source(u, v, s) && (s & 0xFFFFFFu) != key) dst = s & 0xFFFFFFu;
            });
        } else {
            // Blend function: operation (0: over), flags, constant alpha, format (1: the
            // source's own alpha, premultiplied, counts too).
            const uint32_t blend = r.U32(40);
            const uint32_t constant = (blend >> 16) & 0xFF;
            const bool perPixel = ((blend >> 24) & 1) != 0;
            // Only operation 0 is drawn; any other operation skips the record.
            if ((blend & 0xFF) != 0) break;
            Composite(corner, ws, hs, [&](int32_t u, int32_t v, uint32_t& dst) {
                uint32_t s = 0;
                if (!source(u, v, s)) return;
                // With constant 255, source alpha 128, source 100 and destination 200, a is 128
                // and the channel is 100 + 200 * 127 / 255 ≈ 200. Without per-pixel alpha, each
                // channel is a plain mix weighted by the constant. Sums are capped at 255.
                const uint32_t a = perPixel ? ((s >> 24) * constant + 127) / 255 : constant;
                uint32_t out = 0;
                for (int sh = 0; sh <= 16; sh += 8) {
                    const uint32_t sc = (s >> sh) & 0xFF, dc = (dst >> sh) & 0xFF;
                    const uint32_t c = perPixel ? (sc * constant + 127) / 255 + (dc * (255 - a) + 127) / 255
                                                : (sc * a + dc * (255 - a) + 127) / 255;
                    out |= std::min<uint32_t>(c, 255) << sh;
                }
                dst = out;
            });
        }
        break;
    }
    default: break;  // comments (EMF+ included), colour management, palette changes, the rest
    }
}

}  // namespace

// ---- TMetafile ----

void TMetafile::SetWidth(int value)
{
    // Negative sizes become 0.
    FWidth = std::max(0, value);
}

void TMetafile::SetHeight(int value)
{
    FHeight = std::max(0, value);
}

void TMetafile::Clear()
{
    FData.clear();
    FEnhanced = false;
    FWidth = FHeight = 0;
}

void TMetafile::LoadFromStream(TStream& stream)
{
    Clear();
    // The rest of the stream, from its current position, is read. Calling Clear first means a
    // refused stream leaves the metafile empty.
    const int64_t left = stream.Size() - stream.Position();
    if (left <= 0 || left > kMaxMetafileBytes) throw EInvalidGraphic("Metafile is not valid");
    ByteString data(static_cast<size_t>(left), '\0');
    stream.ReadBuffer(data.data(), left);
    const Bytes b{reinterpret_cast<const uint8_t*>(data.data()), data.size()};
    WmfInfo w;
    if (IsEmf(b)) {
        FEnhanced = true;
        // The EMF frame is in hundredths of a millimetre, 2540 to the inch: a frame 21000 wide
        // gives (21000 * 96 + 1270) / 2540 = 794 pixels. A WMF without a placeable box keeps a
        // size of 0 by 0.
        FWidth = SizeAt96(static_cast<int64_t>(b.I32(32)) - b.I32(24), 2540);
        FHeight = SizeAt96(static_cast<int64_t>(b.I32(36)) - b.I32(28), 2540);
    } else if (ParseWmf(b, w)) {
        if (w.placeable) {
            FWidth = SizeAt96(static_cast<int64_t>(w.right) - w.left, w.inch);
            FHeight = SizeAt96(static_cast<int64_t>(w.bottom) - w.top, w.inch);
        }
    } else {
        throw EInvalidGraphic("Metafile is not valid");
    }
    FData = std::move(data);
    Changed();
}

void TMetafile::SaveToStream(TStream& stream)
{
    // The bytes are written exactly as loaded.
    if (!FData.empty()) stream.WriteBuffer(FData.data(), static_cast<int64_t>(FData.size()));
}

void TMetafile::Draw(TCanvas& canvas, const TRect& rect)
{
    Play(canvas.Handle(), rect);
}

bool TMetafile::Play(HDC dc, const TRect& rect) const
{
    // Empty data, a null DC, or a DC reporting no bits per pixel are refused. The Player's
    // destructor restores the DC on every return, including a WMF header failure. True means the
    // records were replayed, not that anything was drawn.
    if (FData.empty() || dc == nullptr || GetDeviceCaps(dc, BITSPIXEL) == 0) return false;
    const Bytes b{reinterpret_cast<const uint8_t*>(FData.data()), FData.size()};
    Player player(dc, rect);
    if (FEnhanced) {
        player.PlayEmf(b);
    } else {
        WmfInfo w;
        if (!ParseWmf(b, w)) return false;
        player.PlayWmf(b, w);
    }
    return true;
}

}  // namespace plat

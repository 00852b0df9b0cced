// TGraphic, TBitmap, colours and the drawing tools.
#include "platform/bmp_codec.h"
#include "platform/gdi_internal.h"
#include "platform/graphics.h"
#include "platform/streams.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <typeinfo>

namespace plat {

using namespace gdi;

// ---- Colours ----

COLORREF ColorToRGB(TColor color)
{
    if (color < 0) {
        // The classic light scheme of the original's system colours.
        static const COLORREF sys[] = {
            RGB(200, 200, 200), RGB(0, 0, 0),       RGB(153, 180, 209), RGB(191, 205, 219), RGB(240, 240, 240),
            RGB(255, 255, 255), RGB(100, 100, 100), RGB(0, 0, 0),       RGB(0, 0, 0),       RGB(0, 0, 0),
            RGB(180, 180, 180), RGB(244, 247, 252), RGB(171, 171, 171), RGB(0, 120, 215),   RGB(255, 255, 255),
            RGB(240, 240, 240), RGB(160, 160, 160), RGB(109, 109, 109), RGB(0, 0, 0),       RGB(0, 0, 0),
            RGB(255, 255, 255), RGB(105, 105, 105), RGB(227, 227, 227), RGB(0, 0, 0),       RGB(255, 255, 225),
        };
        // Only the low byte of a negative value picks the entry. An index past the 25 entries of
        // the table gives 0, which is black.
        uint32_t index = static_cast<uint32_t>(color) & 0xFF;
        return index < sizeof sys / sizeof sys[0] ? sys[index] : 0;
    }
    // Non-negative values are packed RGB already, and the top byte is dropped.
    return static_cast<COLORREF>(color) & 0xFFFFFF;
}

// ---- Drawing tools ----

void TGraphicsObject::Changed()
{
    // Each Handle() method compares this version with FHandleVersion to decide whether its cached
    // GDI object is stale. The listener runs only after the version has moved.
    ++FVersion;
    if (OnChange) OnChange(this);
}

// The setters call Changed only on a real change, so setting the same value again neither bumps
// the version nor fires OnChange.
void TPen::SetColor(TColor v)
{
    if (FColor != v) {
        FColor = v;
        Changed();
    }
}
void TPen::SetWidth(int v)
{
    // A negative width is stored as 0, so SetWidth(-3) and SetWidth(0) are the same change.
    v = std::max(v, 0);
    if (FWidth != v) {
        FWidth = v;
        Changed();
    }
}
void TPen::SetStyle(TPenStyle v)
{
    if (FStyle != v) {
        FStyle = v;
        Changed();
    }
}
void TPen::SetMode(TPenMode v)
{
    if (FMode != v) {
        FMode = v;
        Changed();
    }
}

HPEN TPen::Handle()
{
    // The pen is created on first use and rebuilt whenever a setter has bumped the version since
    // the last build. The old handle is deleted first, so at most one pen is held per TPen.
    if (FHandle == nullptr || FHandleVersion != Version()) {
        if (FHandle) DeleteObject(FHandle);
        // Indexed by the TPenStyle value, so the enum's order must match this table.
        static const int styles[] = {PS_SOLID, PS_DASH, PS_DOT, PS_DASHDOT, PS_DASHDOTDOT, PS_NULL, PS_INSIDEFRAME};
        FHandle = CreatePen(styles[FStyle], FWidth, ColorToRGB(FColor));
        FHandleVersion = Version();
    }
    return FHandle;
}

void TPen::SetHandle(HPEN pen)
{
    PenObj* p = AsPen(pen);
    if (p == nullptr) return;
    // This is the inverse of the table in Handle(). A style outside 0..PS_INSIDEFRAME falls back
    // to psSolid.
    static const TPenStyle styles[] = {psSolid, psDash, psDot, psDashDot, psDashDotDot, psClear, psInsideFrame};
    FColor = static_cast<TColor>(p->color);
    FWidth = p->width;
    FStyle = p->style >= 0 && p->style <= PS_INSIDEFRAME ? styles[p->style] : psSolid;
    // Only the settings are taken from the given pen. Changed bumps the version, so the next
    // Handle() creates a new pen from them rather than holding on to the one passed in.
    Changed();
}

// Copies settings but not the handle, and always calls Changed, even when nothing differs, so the
// next Handle() builds a fresh pen.
void TPen::Assign(const TPen& source)
{
    FColor = source.FColor;
    FWidth = source.FWidth;
    FStyle = source.FStyle;
    FMode = source.FMode;
    Changed();
}

// The cached pen belongs to this object and is deleted with it.
TPen::~TPen()
{
    if (FHandle) DeleteObject(FHandle);
}

void TBrush::SetColor(TColor v)
{
    if (FColor != v) {
        FColor = v;
        if (FStyle == bsClear) FStyle = bsSolid;  // as the original: a colour makes a clear brush solid
        Changed();
    }
}
void TBrush::SetStyle(TBrushStyle v)
{
    if (FStyle != v) {
        FStyle = v;
        Changed();
    }
}

HBRUSH TBrush::Handle()
{
    if (FHandle == nullptr || FHandleVersion != Version()) {
        if (FHandle) DeleteObject(FHandle);
        LOGBRUSH lb;
        lb.lbColor = ColorToRGB(FColor);
        if (FStyle == bsSolid) {
            lb.lbStyle = BS_SOLID;
        } else if (FStyle == bsClear) {
            lb.lbStyle = BS_NULL;
        } else {
            // Every other style is a hatch. Its distance from bsHorizontal becomes the hatch
            // index, so the hatch styles must follow bsHorizontal in the enum in the same order as
            // the hatch constants.
            lb.lbStyle = BS_HATCHED;
            lb.lbHatch = static_cast<uintptr_t>(FStyle - bsHorizontal);
        }
        FHandle = CreateBrushIndirect(&lb);
        FHandleVersion = Version();
    }
    return FHandle;
}

void TBrush::Assign(const TBrush& source)
{
    FColor = source.FColor;
    FStyle = source.FStyle;
    Changed();
}

TBrush::~TBrush()
{
    if (FHandle) DeleteObject(FHandle);
}

void TFont::SetName(const WideString& v)
{
    if (FName != v) {
        FName = v;
        Changed();
    }
}
int TFont::Size() const
{
    // Size = -Height * 72 / 96, rounded as MulDiv does.
    int64_t n = -static_cast<int64_t>(FHeight) * 72;
    // Rounds half away from zero. For example, FHeight -16 gives n = 1152, and (1152 + 48) / 96 =
    // 12 points.
    return static_cast<int>(n >= 0 ? (n + 48) / 96 : (n - 48) / 96);
}
void TFont::SetSize(int points)
{
    int64_t n = static_cast<int64_t>(points) * 96;
    // This is the inverse of Size(). For 12 points, n = 1152, and (1152 + 36) / 72 = 16, stored as
    // height -16, which Size() turns back into 12.
    SetHeight(static_cast<int>(-(n >= 0 ? (n + 36) / 72 : (n - 36) / 72)));
}
void TFont::SetHeight(int pixels)
{
    if (FHeight != pixels) {
        FHeight = pixels;
        Changed();
    }
}
void TFont::SetColor(TColor v)
{
    if (FColor != v) {
        FColor = v;
        Changed();
    }
}
void TFont::SetStyle(TFontStyles v)
{
    if (FStyle != v) {
        FStyle = v;
        Changed();
    }
}

HFONT TFont::Handle()
{
    if (FHandle == nullptr || FHandleVersion != Version()) {
        if (FHandle) DeleteObject(FHandle);
        LOGFONTW lf;
        lf.lfHeight = FHeight;
        lf.lfWeight = (FStyle & fsBold) ? FW_BOLD : FW_NORMAL;
        lf.lfItalic = (FStyle & fsItalic) ? 1 : 0;
        lf.lfUnderline = (FStyle & fsUnderline) ? 1 : 0;
        lf.lfStrikeOut = (FStyle & fsStrikeOut) ? 1 : 0;
        // The face name is cut to 31 characters so the terminating zero at index n still fits in
        // the 32-character field.
        size_t n = std::min<size_t>(FName.size(), 31);
        std::copy(FName.begin(), FName.begin() + static_cast<std::ptrdiff_t>(n), lf.lfFaceName);
        lf.lfFaceName[n] = 0;
        FHandle = CreateFontIndirectW(&lf);
        FHandleVersion = Version();
    }
    return FHandle;
}

void TFont::Assign(const TFont& source)
{
    FName = source.FName;
    FHeight = source.FHeight;
    FColor = source.FColor;
    FStyle = source.FStyle;
    Changed();
}

TFont::~TFont()
{
    if (FHandle) DeleteObject(FHandle);
}

// ---- TGraphic ----

void TGraphic::Assign(TGraphic* source)
{
    // Assignment is a double dispatch: the source's AssignTo decides whether it can copy into this
    // type. A nil source is refused with the receiving class's typeid name, whose spelling depends
    // on the compiler.
    if (source == nullptr) throw EConvertError("Cannot assign a nil to a " + ByteString(typeid(*this).name()));
    source->AssignTo(this);
}

void TGraphic::AssignTo(TGraphic* dest)
{
    // End of the double dispatch. The base version always throws, so a class that can copy into
    // others must override AssignTo.
    throw EConvertError("Cannot assign a " + ByteString(typeid(*this).name()) + " to a " +
                        (dest ? ByteString(typeid(*dest).name()) : ByteString("nil")));
}

void TGraphic::Changed()
{
    // FModified is only set here, never cleared.
    FModified = true;
    if (OnChange) OnChange(this);
}

void TGraphic::LoadFromFile(const WideString& fileName)
{
    // The file is opened read-only while other writers are kept out for the duration of the load.
    TFileStream stream(fileName, fmOpenRead | fmShareDenyWrite);
    LoadFromStream(stream);
}

void TGraphic::SaveToFile(const WideString& fileName)
{
    TFileStream stream(fileName, fmCreate);
    SaveToStream(stream);
}

// ---- TBitmap ----

namespace {

// pf15bit and pf16bit are both stored in 16-bit pixels. Every format not listed, including
// pfCustom, maps to 32.
int BitsOf(TPixelFormat f)
{
    switch (f) {
    case pf1bit: return 1;
    case pf4bit: return 4;
    case pf8bit: return 8;
    case pf15bit:
    case pf16bit: return 16;
    case pf24bit: return 24;
    default: return 32;
    }
}

std::vector<RGBQUAD> ToQuads(const std::vector<PALETTEENTRY>& p)
{
    std::vector<RGBQUAD> q;
    // RGBQUAD holds blue first and PALETTEENTRY holds red first. The fourth byte is written as 0
    // in both directions.
    for (const auto& e : p) q.push_back(RGBQUAD{e.peBlue, e.peGreen, e.peRed, 0});
    return q;
}

std::vector<PALETTEENTRY> ToEntries(const std::vector<RGBQUAD>& q)
{
    std::vector<PALETTEENTRY> p;
    for (const auto& c : q) p.push_back(PALETTEENTRY{c.rgbRed, c.rgbGreen, c.rgbBlue, 0});
    return p;
}

bool SameColors(const std::vector<RGBQUAD>& a, const std::vector<RGBQUAD>& b)
{
    // Only the three colour channels are compared, so reserved or flag bytes do not matter. Tables
    // of different lengths are never equal.
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const RGBQUAD& x, const RGBQUAD& y) {
        return x.rgbRed == y.rgbRed && x.rgbGreen == y.rgbGreen && x.rgbBlue == y.rgbBlue;
    });
}

int IndexAt(const DibBitmap& d, int y, int x)
{
    const uint8_t* row = d.Row(y);
    switch (d.bitCount) {
    // 1-bit pixels are taken from the most significant bit first. For example, x = 10 reads byte
    // 1, bit 7 - 2 = 5. 4-bit pixels take the high nibble for even x.
    case 1: return (row[x >> 3] >> (7 - (x & 7))) & 1;
    case 4: return (x & 1) ? (row[x >> 1] & 0x0F) : (row[x >> 1] >> 4);
    default: return row[x];
    }
}

void SetIndexAt(DibBitmap& d, int y, int x, int v)
{
    uint8_t* row = d.Row(y);
    switch (d.bitCount) {
    case 1:
        if (v & 1)
            row[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
        else
            row[x >> 3] &= static_cast<uint8_t>(~(0x80 >> (x & 7)));
        break;
    // Only the addressed nibble changes; the neighbouring pixel in the same byte is kept.
    case 4: row[x >> 1] = (x & 1) ? static_cast<uint8_t>((row[x >> 1] & 0xF0) | (v & 15)) : static_cast<uint8_t>((row[x >> 1] & 0x0F) | (v << 4)); break;
    default: row[x] = static_cast<uint8_t>(v);
    }
}

}  // namespace

TBitmap::TBitmap() = default;

TBitmap::TBitmap(int width, int height)
{
    SetSize(width, height);
}

// The canvas goes first, before the bitmap that may be selected into its DC is deleted.
TBitmap::~TBitmap()
{
    FCanvas.reset();
    if (FHandle) DeleteObject(FHandle);
    if (FPaletteHandle) DeleteObject(FPaletteHandle);
}

// Installs a new DIB handle, or none, and takes ownership of it. With no handle, the width and
// height become 0. The old handle is deleted only after the canvas DC has been switched away from
// it.
void TBitmap::Replace(HBITMAP next, int width, int height)
{
    HBITMAP old = FHandle;
    FHandle = next;
    FWidth = next ? width : 0;
    FHeight = next ? height : 0;
    // With no new bitmap, the stock bitmap is selected so the old one is no longer held by the DC
    // when it is deleted below.
    if (FCanvas && FCanvas->HandleAllocated()) SelectObject(FCanvas->Handle(), next ? next : StockBitmap());
    // Keep the count growing across the colour-table changes of the DIB that goes.
    if (DibBitmap* d = AsBitmap(old)) FChangeCount += d->colorVersion;
    // One more step for the swap itself, so the count moves even when the old DIB had no
    // colour-table changes.
    ++FChangeCount;
    if (old) DeleteObject(old);
}

uint64_t TBitmap::ChangeCount() const
{
    // A colour-table edit made directly on the live DIB raises this count without any call to
    // Changed.
    const DibBitmap* d = AsBitmap(FHandle);
    return FChangeCount + (d ? d->colorVersion : 0);
}

void TBitmap::Changed()
{
    ++FChangeCount;
    TGraphic::Changed();
}

// Makes a new DIB of the given size and format, copying (and converting) what overlaps.
void TBitmap::Rebuild(int width, int height, TPixelFormat format)
{
    // A non-positive size drops the DIB but keeps the requested format. Replace sets both sides to
    // 0.
    if (width <= 0 || height <= 0) {
        FPixelFormat = format;
        Replace(nullptr, 0, 0);
        return;
    }
    const int bits = BitsOf(format);
    DibBitmap* cur = AsBitmap(FHandle);
    // The table is computed before the new DIB exists. NewColorTable also copies edits made to the
    // current DIB's table into FPalette.
    std::vector<RGBQUAD> colors = NewColorTable(bits);
    // Every pixel below is written (white or copied), so the memory is not cleared first. It may
    // hold an earlier picture: from the first byte of each row that is not wholly pixels (the
    // unused bits of a last partial byte, the padding) the row is zeroed before any pixel is
    // written, as BMP files and row copies carry those bytes.
    auto dib = NewDib(width, height, bits, false, colors, false);
    if (!dib) throw EOutOfMemory("Out of system resources");
    // 16-bit pixels use a 5-6-5 layout: red in the top 5 bits, green in the middle 6 bits, blue in
    // the low 5 bits.
    if (format == pf16bit) {
        dib->masks[0] = 0xF800;
        dib->masks[1] = 0x07E0;
        dib->masks[2] = 0x001F;
    }
    // tail is the count of bytes made only of pixels. With width 10 at 1 bit, tail is 1: the byte
    // holding pixels 8 and 9 is zeroed along with the padding, and those two pixels are written
    // afterwards.
    const size_t tail = static_cast<size_t>(static_cast<int64_t>(width) * bits / 8);
    for (int y = 0; y < height; ++y) std::memset(dib->Row(y) + tail, 0, static_cast<size_t>(dib->stride) - tail);
    const int cw = cur ? std::min(width, cur->width) : 0;
    const int ch = cur ? std::min(height, cur->height) : 0;
    std::vector<uint32_t> row(static_cast<size_t>(width));
    // New area: white. The first wholly new row is converted once; the others are copies of it.
    const uint8_t* whiteRow = nullptr;
    for (int y = 0; y < height; ++y) {
        // In rows the old picture covers, only columns from cw onwards are new. Rows at or below
        // ch are new from column 0. When the old picture is at least as wide, the row has nothing
        // to paint.
        int from = y < ch ? cw : 0;
        if (from >= width) continue;
        // A whole-row copy also carries the padding, which was zeroed above.
        if (from == 0 && whiteRow) {
            std::memcpy(dib->Row(y), whiteRow, static_cast<size_t>(dib->stride));
            continue;
        }
        // 0xFFFFFF is white in the RGB form that WriteRowRGB takes.
        std::fill(row.begin(), row.end(), 0xFFFFFFu);
        WriteRowRGB(*dib, y, from, width - from, row.data());
        if (from == 0) whiteRow = dib->Row(y);
    }
    if (cur && cw > 0 && ch > 0) {
        // With the same depth, the same first mask and, for palette depths, the same colours, the
        // old bytes mean the same thing in the new DIB.
        const bool sameLayout = cur->bitCount == dib->bitCount && cur->masks[0] == dib->masks[0] &&
                                (cur->bitCount > 8 || SameColors(cur->colors, dib->colors));
        // Both tables are palettes and the old one is a prefix of the new one, so each old index
        // names the same colour. For example, going from 1 to 8 bits, where the 256-entry table
        // starts with the old 2 colours.
        const bool indexCopy = !sameLayout && cur->bitCount <= 8 && dib->bitCount <= 8 &&
                               cur->colors.size() <= dib->colors.size() && SameColors(cur->colors,
                                   std::vector<RGBQUAD>(dib->colors.begin(), dib->colors.begin() + static_cast<std::ptrdiff_t>(cur->colors.size())));
        for (int y = 0; y < ch; ++y) {
            // memcpy only when the copied pixels end on a byte boundary. Otherwise the last copied
            // byte would overwrite new white pixels that share it.
            if (sameLayout && (cw * dib->bitCount) % 8 == 0) {
                std::memcpy(dib->Row(y), cur->Row(y), static_cast<size_t>(cw) * dib->bitCount / 8);
            } else if (sameLayout || indexCopy) {
                for (int x = 0; x < cw; ++x) SetIndexAt(*dib, y, x, IndexAt(*cur, y, x));
            } else {
                // Different layouts go through RGB: each old pixel is read as a colour and
                // re-encoded in the new format.
                ReadRowRGB(*cur, y, 0, cw, row.data());
                WriteRowRGB(*dib, y, 0, cw, row.data());
            }
        }
    }
    FPixelFormat = format;
    // Keeps FPalette equal to the table the new DIB actually got.
    if (bits <= 8) FPalette = ToEntries(dib->colors);
    // The unique_ptr gives up the DIB to the object registry, which returns the handle that now
    // owns it.
    HBITMAP next = static_cast<HBITMAP>(static_cast<DibBitmap*>(RegisterObject(dib.release())));
    Replace(next, width, height);
    // Replace has already counted the swap. Changed counts again and fires OnChange.
    Changed();
}

std::vector<RGBQUAD> TBitmap::NewColorTable(int bits)
{
    // The colour table may have been changed through the canvas's DC (SetDIBColorTable).
    DibBitmap* cur = AsBitmap(FHandle);
    if (cur && cur->bitCount <= 8) FPalette = ToEntries(cur->colors);
    if (bits > 8) return {};
    // Returns the colour table for a new DIB: empty above 8 bits, FPalette when it fits in 2^bits
    // entries, and default colours otherwise. For example, a 256-entry palette for a 4-bit DIB
    // gives the default 16 colours.
    if (!FPalette.empty() && FPalette.size() <= (size_t{1} << bits)) return ToQuads(FPalette);
    return DefaultColors(bits);
}

// Discards the current picture and makes a DIB in file layout, in the current format and colour
// table, with no pixels converted. A non-positive size empties the bitmap through SetSize.
void TBitmap::AllocateBMPFile(int width, int height)
{
    if (width <= 0 || height <= 0) {
        SetSize(0, 0);
        return;
    }
    const int bits = BitsOf(FPixelFormat);
    auto dib = NewFileDib(width, height, bits, NewColorTable(bits));
    if (!dib) throw EOutOfMemory("Out of system resources");
    if (FPixelFormat == pf16bit) {
        dib->masks[0] = 0xF800;
        dib->masks[1] = 0x07E0;
        dib->masks[2] = 0x001F;
    }
    if (bits <= 8) FPalette = ToEntries(dib->colors);
    HBITMAP next = static_cast<HBITMAP>(static_cast<DibBitmap*>(RegisterObject(dib.release())));
    Replace(next, width, height);
    Changed();
}

size_t TBitmap::BMPFileHeadBytes(TPixelFormat format, size_t colours)
{
    const int bits = BitsOf(format);
    // Header length depends only on depth and colour count, so a 1×1 picture gives the size. A
    // 16-bit format counts as 24 because such bitmaps are saved as 24 bits. colours is ignored
    // above 8 bits.
    return bmp::EncodeHeaders(1, 1, bits == 16 ? 24 : bits, std::vector<RGBQUAD>(bits <= 8 ? colours : 0)).size();
}

bool TBitmap::AdoptBMPFile(int width, int height, TLargeBytes& file)
{
    const int bits = BitsOf(FPixelFormat);
    // 16-bit pixels are refused because they are saved as 24 bits, so the file would not share the
    // DIB's layout.
    if (width <= 0 || height <= 0 || bits == 16) return false;
    std::vector<RGBQUAD> colors = NewColorTable(bits);
    // The same table goes to AdoptFileDib, so the room left in front of the pixels matches the
    // headers ReleaseBMPFile later writes there.
    const size_t head = bmp::EncodeHeaders(width, height, bits, colors).size();
    auto dib = AdoptFileDib(width, height, bits, std::move(colors), head, file);
    if (!dib) return false;
    if (bits <= 8) FPalette = ToEntries(dib->colors);
    HBITMAP next = static_cast<HBITMAP>(static_cast<DibBitmap*>(RegisterObject(dib.release())));
    Replace(next, width, height);
    Changed();
    return true;
}

// Turns a file-backed DIB back into a complete BMP byte block by writing the headers into the room
// in front of the pixels. When the DIB is not file-backed, or its layout no longer matches, an
// empty block is returned and the bitmap is left as it is.
TLargeBytes TBitmap::ReleaseBMPFile()
{
    DibBitmap* d = AsBitmap(FHandle);
    TLargeBytes file;
    if (d == nullptr || d->file.Empty()) return file;
    // The headers go in front of the pixels when the file's layout is still the DIB's: same
    // depth (16 bits are written as 24), rows bottom-up and unpadded beyond the file's, and a
    // colour table of the size the room was made for.
    const std::vector<uint8_t> head = bmp::EncodeHeaders(d->width, d->height, d->bitCount, d->colors);
    const size_t pixels = static_cast<size_t>(d->stride) * static_cast<size_t>(d->height);
    if (d->bitCount == 16 || d->topDown || d->stride != bmp::RowBytes(d->width, d->bitCount) ||
        d->bits != d->file.Data() + head.size() || d->file.Size() != head.size() + pixels)
        return file;
    std::memcpy(d->file.Data(), head.data(), head.size());
    file = std::move(d->file);
    // The pixels now belong to the returned block, so the bitmap is emptied, keeping its pixel
    // format.
    Rebuild(0, 0, FPixelFormat);
    return file;
}

void TBitmap::SetWidth(int value)
{
    if (value == FWidth) return;
    // When the other side is 0, Rebuild makes no DIB and the width is remembered alone. For
    // example, SetWidth(5) on a 0×0 bitmap stores width 5 with no pixels, and a later SetHeight(3)
    // builds a 5×3 DIB.
    Rebuild(value, FHandle ? FHeight : std::max(FHeight, 0), FPixelFormat);
    if (value > 0 && FHandle == nullptr) {
        FWidth = value;
        ++FChangeCount;
    }
}

void TBitmap::SetHeight(int value)
{
    if (value == FHeight) return;
    Rebuild(FHandle ? FWidth : std::max(FWidth, 0), value, FPixelFormat);
    if (value > 0 && FHandle == nullptr) {
        FHeight = value;
        ++FChangeCount;
    }
}

void TBitmap::SetSize(int width, int height)
{
    // An equal size is still rebuilt when it is positive but has no DIB behind it, as after Assign
    // from a bitmap without pixels.
    if (width == FWidth && height == FHeight && (FHandle != nullptr || width <= 0 || height <= 0)) return;
    Rebuild(width, height, FPixelFormat);
    if (FHandle == nullptr) {
        FWidth = std::max(width, 0);
        FHeight = std::max(height, 0);
        ++FChangeCount;
    }
}

void TBitmap::SetPixelFormat(TPixelFormat value)
{
    // pfCustom is ignored. Without a DIB the format is only recorded, unless a remembered size is
    // positive on both sides, in which case a DIB is built in that size.
    if (value == FPixelFormat || value == pfCustom) return;
    if (FHandle == nullptr) {
        FPixelFormat = value;
        ++FChangeCount;
        if (FWidth > 0 && FHeight > 0) Rebuild(FWidth, FHeight, value);
        return;
    }
    Rebuild(FWidth, FHeight, value);
}

void TBitmap::SetAlphaFormat(TAlphaFormat value)
{
    if (value == FAlphaFormat) return;
    DibBitmap* d = AsBitmap(FHandle);
    if (d && d->bitCount == 32) {
        // Pixel values change only between afDefined and afPremultiplied; other changes just
        // relabel the bytes. For example, colour 200 at alpha 128 becomes (25600 + 127) / 255 =
        // 100. Going back gives (25500 + 64) / 128 = 199, so the round trip can lose a step.
        const bool pre = FAlphaFormat == afDefined && value == afPremultiplied;
        const bool unpre = FAlphaFormat == afPremultiplied && value == afDefined;
        if (pre || unpre) {
            for (int y = 0; y < d->height; ++y) {
                uint8_t* p = d->Row(y);
                for (int x = 0; x < d->width; ++x, p += 4) {
                    unsigned a = p[3];
                    for (int c = 0; c < 3; ++c) {
                        if (pre)
                            p[c] = static_cast<uint8_t>((p[c] * a + 127) / 255);
                        else
                            p[c] = a == 0 ? 0 : static_cast<uint8_t>(std::min(255u, (p[c] * 255u + a / 2) / a));
                    }
                }
            }
        }
    }
    FAlphaFormat = value;
    Changed();
}

bool TBitmap::Monochrome() const
{
    DibBitmap* d = AsBitmap(FHandle);
    // Without a DIB, the answer comes from the chosen format.
    return d ? d->bitCount == 1 : FPixelFormat == pf1bit;
}

// The handle is remembered only if OpenShadow succeeds, and every later call checks that the
// bitmap still holds that same handle before touching the shadow.
TPaintBatch::TPaintBatch(TBitmap& bitmap) : FBitmap(bitmap)
{
    DibBitmap* d = AsBitmap(bitmap.Handle());
    if (d != nullptr && OpenShadow(*d)) FHandle = bitmap.Handle();
}

TPaintBatch::~TPaintBatch()
{
    // A bitmap made afresh meanwhile took its rows through Row(), and its old pixels went with it.
    if (FHandle != nullptr && FBitmap.Handle() == FHandle)
        if (DibBitmap* d = AsBitmap(FHandle)) CloseShadow(*d);
}

// TRect's right and bottom are exclusive, but a QRect built from two points includes both corners,
// hence the -1.
void TPaintBatch::ReadAhead(const TRect& r)
{
    if (FHandle != nullptr && FBitmap.Handle() == FHandle)
        if (DibBitmap* d = AsBitmap(FHandle)) ReadShadowRect(*d, QRect(QPoint(r.Left, r.Top), QPoint(r.Right - 1, r.Bottom - 1)));
}

void TPaintBatch::Flush()
{
    if (FHandle != nullptr && FBitmap.Handle() == FHandle)
        if (DibBitmap* d = AsBitmap(FHandle)) FlushShadow(*d, false);
}

namespace {

// r inside the bitmap as a device rectangle (empty when it misses).
QRect DeviceRect(const DibBitmap& d, const TRect& r)
{
    // Clips r to the bitmap. For example, r = (-5, 2, 10, 8) on an 8×6 bitmap gives left 0, top 2,
    // right 8, bottom 6, so QRect(0, 2, 8, 4).
    const int32_t l = std::max(r.Left, 0), t = std::max(r.Top, 0);
    const int32_t rr = std::min(r.Right, d.width), b = std::min(r.Bottom, d.height);
    return l < rr && t < b ? QRect(l, t, rr - l, b - t) : QRect();
}

}  // namespace

// Acts only while a shadow is open. The rectangle is handed to ReleaseShadowRect on entry and to
// RefreshShadowRect on exit. The exit step is skipped if the bitmap has a different handle by
// then.
TPaintBatch::TRawPixels::TRawPixels(TBitmap& bitmap, const TRect& r) : FBitmap(bitmap), FRect(r)
{
    DibBitmap* d = AsBitmap(bitmap.Handle());
    if (d == nullptr || d->shadow == nullptr) return;
    FHandle = bitmap.Handle();
    ReleaseShadowRect(*d, DeviceRect(*d, r), false);
}

TPaintBatch::TRawPixels::~TRawPixels()
{
    if (FHandle == nullptr || FBitmap.Handle() != FHandle) return;
    if (DibBitmap* d = AsBitmap(FHandle)) RefreshShadowRect(*d, DeviceRect(*d, FRect));
}

void* TBitmap::ScanLine(int row)
{
    DibBitmap* d = AsBitmap(FHandle);
    // Throws on a missing DIB or on any row outside 0..height-1.
    if (d == nullptr || row < 0 || row >= d->height) throw EInvalidGraphic("Scan line index out of range");
    return d->Row(row);
}

int TBitmap::RowStride() const
{
    DibBitmap* d = AsBitmap(FHandle);
    return d ? d->stride : 0;
}

HPALETTE TBitmap::Palette()
{
    std::vector<PALETTEENTRY> entries = PaletteEntries();
    if (entries.empty()) return nullptr;
    // The existing handle is reused, with its entries overwritten in place, when the count
    // matches; otherwise it is recreated. No entries means no palette, and nullptr is returned.
    if (FPaletteHandle) {
        PaletteObj* p = AsPalette(FPaletteHandle);
        if (p && p->entries.size() == entries.size()) {
            p->entries = entries;
            return FPaletteHandle;
        }
        DeleteObject(FPaletteHandle);
        FPaletteHandle = nullptr;
    }
    LOGPALETTE lp;
    lp.palNumEntries = static_cast<uint16_t>(entries.size());
    std::copy(entries.begin(), entries.end(), lp.palPalEntry);
    FPaletteHandle = CreatePalette(&lp);
    return FPaletteHandle;
}

// The bitmap takes ownership of the given palette handle and copies its entries into the colour
// table. A handle that is not a palette gives empty entries, which leave a DIB's table untouched.
void TBitmap::SetPalette(HPALETTE palette)
{
    if (palette == FPaletteHandle) return;
    PaletteObj* p = AsPalette(palette);
    std::vector<PALETTEENTRY> entries = p ? p->entries : std::vector<PALETTEENTRY>{};
    if (FPaletteHandle) DeleteObject(FPaletteHandle);
    FPaletteHandle = p ? palette : nullptr;
    SetPaletteEntries(entries);
    SetPaletteModified(true);
}

HPALETTE TBitmap::ReleasePalette()
{
    // The caller now owns the returned handle. The bitmap forgets it, so the next Palette()
    // creates another.
    HPALETTE h = Palette();
    FPaletteHandle = nullptr;
    return h;
}

std::vector<PALETTEENTRY> TBitmap::PaletteEntries() const
{
    DibBitmap* d = AsBitmap(FHandle);
    // For palette DIBs the DIB's own table is used, including edits made through the DC; FPalette
    // is used otherwise.
    if (d && d->bitCount <= 8) return ToEntries(d->colors);
    return FPalette;
}

void TBitmap::SetPaletteEntries(const std::vector<PALETTEENTRY>& entries)
{
    FPalette = entries;
    // The list is cut to 256 entries, and the DIB's table further to 2^bitCount, so 16 entries for
    // 4 bits. Pixels keep their indices; only the colours they name change.
    if (FPalette.size() > 256) FPalette.resize(256);
    DibBitmap* d = AsBitmap(FHandle);
    if (d && d->bitCount <= 8 && !FPalette.empty()) {
        std::vector<RGBQUAD> q = ToQuads(FPalette);
        if (q.size() > (size_t{1} << d->bitCount)) q.resize(size_t{1} << d->bitCount);
        d->colors = std::move(q);
    }
    Changed();
}

TCanvas& TBitmap::Canvas()
{
    // The canvas is created on first use with a memory DC. Replace reselects later DIBs into it.
    if (!FCanvas) {
        FCanvas = std::make_unique<TCanvas>();
        HDC dc = CreateCompatibleDC(nullptr);
        FCanvas->AdoptHandle(dc);
        if (FHandle) SelectObject(dc, FHandle);
    }
    return *FCanvas;
}

void TBitmap::Assign(TGraphic* source)
{
    auto* src = dynamic_cast<TBitmap*>(source);
    if (src == nullptr) {
        TGraphic::Assign(source);
        return;
    }
    if (src == this) return;
    FPalette = src->FPalette;
    FAlphaFormat = src->FAlphaFormat;
    FHandleType = src->FHandleType;
    DibBitmap* s = AsBitmap(src->FHandle);
    // A source without pixels empties this bitmap but copies its format and remembered size.
    if (s == nullptr) {
        Rebuild(0, 0, src->FPixelFormat);
        FWidth = src->FWidth;
        FHeight = src->FHeight;
        Changed();
        return;
    }
    auto dib = NewDib(s->width, s->height, s->bitCount, false, s->colors, false);  // every row copied whole
    if (!dib) throw EOutOfMemory("Out of system resources");
    std::copy(std::begin(s->masks), std::end(s->masks), dib->masks);
    for (int y = 0; y < s->height; ++y) std::memcpy(dib->Row(y), s->Row(y), static_cast<size_t>(s->stride));
    FPixelFormat = src->FPixelFormat;
    HBITMAP next = static_cast<HBITMAP>(static_cast<DibBitmap*>(RegisterObject(dib.release())));
    Replace(next, s->width, s->height);
    Changed();
}

void TBitmap::Draw(TCanvas& canvas, const TRect& rect)
{
    DibBitmap* s = AsBitmap(FHandle);
    // Draws nothing without a DIB.
    if (s == nullptr) return;
    HDC dest = canvas.Handle();
    // The blending path needs a 32-bit DIB with an alpha format, and a destination DC with a DIB
    // selected. Pixels are sampled by nearest neighbour.
    if (FAlphaFormat != afIgnored && s->bitCount == 32) {
        // Blending by the fourth byte, whose colours count as premultiplied (afDefined ones are
        // multiplied on the way), over the destination.
        DibBitmap* d = DCBitmap(dest);
        if (d == nullptr) return;
        QRect dr(rect.Left, rect.Top, rect.Width(), rect.Height());
        PaintTarget target(dest, dr.normalized());
        if (target.IsEmpty()) return;
        QImage& img = target.Image();
        const QPoint o = target.Origin();
        const int rw = std::abs(rect.Width()), rh = std::abs(rect.Height());
        for (int y = 0; y < img.height(); ++y) {
            // The row is taken in proportion from min(Top, Bottom), so a flipped rectangle is not
            // mirrored. For example, a 20-pixel-high rectangle over a 10-row source reads source
            // row 0 for target rows 0 and 1.
            int sy = static_cast<int>((static_cast<int64_t>(y + o.y() - std::min(rect.Top, rect.Bottom)) * s->height) / rh);
            const uint8_t* srow = s->Row(std::clamp(sy, 0, s->height - 1));
            auto* line = reinterpret_cast<uint32_t*>(img.scanLine(y));
            for (int x = 0; x < img.width(); ++x) {
                int sx = static_cast<int>((static_cast<int64_t>(x + o.x() - std::min(rect.Left, rect.Right)) * s->width) / rw);
                const uint8_t* p = srow + 4 * std::clamp(sx, 0, s->width - 1);
                unsigned a = p[3];
                uint32_t dst = line[x];
                uint32_t out = 0;
                for (int c = 0; c < 3; ++c) {
                    unsigned sc = p[c];
                    // afDefined colours are premultiplied on the fly, as SetAlphaFormat would
                    // store them.
                    if (FAlphaFormat == afDefined) sc = (sc * a + 127) / 255;
                    unsigned dc = (dst >> (8 * c)) & 0xFF;
                    // Premultiplied source over destination, capped at 255. For example, source
                    // 100 at alpha 128 over 200 gives 100 + (25400 + 127) / 255 = 200.
                    unsigned v = std::min(255u, sc + (dc * (255 - a) + 127) / 255);
                    out |= v << (8 * c);
                }
                // The result is always opaque, whatever the destination's alpha was.
                line[x] = 0xFF000000u | out;
            }
        }
        target.Commit();
        return;
    }
    TCanvas& own = Canvas();
    // The previous mode is restored only when the call returned a non-zero mode.
    int oldMode = SetStretchBltMode(dest, COLORONCOLOR);
    StretchBlt(dest, rect.Left, rect.Top, rect.Width(), rect.Height(), own.Handle(), 0, 0, FWidth, FHeight,
               canvas.CopyMode());
    if (oldMode) SetStretchBltMode(dest, oldMode);
}

void TBitmap::SaveToStream(TStream& stream)
{
    DibBitmap* d = AsBitmap(FHandle);
    if (d == nullptr) return;
    if (d->bitCount == 16) {
        // 16-bit pixels are written as 24 bits (the common reader's format).
        auto tmp = NewDib(d->width, d->height, 24);
        if (!tmp) throw EOutOfMemory("Out of system resources");
        std::vector<uint32_t> row(static_cast<size_t>(d->width));
        for (int y = 0; y < d->height; ++y) {
            ReadRowRGB(*d, y, 0, d->width, row.data());
            WriteRowRGB(*tmp, y, 0, d->width, row.data());
        }
        // Encode walks forward from the pointer by stride, and a BMP file starts with its bottom
        // row, so it is given Row(height - 1). This relies on NewDib's 24-bit DIB being stored
        // bottom-up.
        const std::vector<uint8_t> bytes = bmp::Encode(tmp->width, tmp->height, 24, {}, tmp->Row(tmp->height - 1), tmp->stride);
        stream.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
        return;
    }
    // The file's rows are the DIB's rows bottom-up, padded as in memory: after the headers, a
    // bottom-up DIB goes out in one write straight from its pixels.
    const std::vector<uint8_t> head = bmp::EncodeHeaders(d->width, d->height, d->bitCount, d->colors);
    stream.WriteBuffer(head.data(), static_cast<int64_t>(head.size()));
    const int32_t rowLen = bmp::RowBytes(d->width, d->bitCount);
    // When the DIB's memory already has the file's row order and padding, the pixels go out in one
    // block after the shadow is flushed into them.
    if (!d->topDown && d->stride == rowLen) {
        FlushShadow(*d, true);
        stream.WriteBuffer(d->bits, static_cast<int64_t>(rowLen) * d->height);
        return;
    }
    // Otherwise the rows are written one at a time from the bottom, RowBytes each, dropping any
    // extra stride.
    for (int y = d->height - 1; y >= 0; --y) stream.WriteBuffer(d->Row(y), rowLen);
}

void TBitmap::LoadFromStream(TStream& stream)
{
    uint8_t head[14];
    int64_t got = stream.Read(head, 14);
    // An empty stream empties the bitmap instead of failing.
    if (got <= 0) {
        Rebuild(0, 0, FPixelFormat);
        return;
    }
    // Fewer than 14 bytes, a missing "BM" signature, or a declared size of 0 make the data
    // invalid.
    if (got < 14 || bmp::DeclaredFileSize(head) == 0) throw EInvalidGraphic("Bitmap image is not valid");
    uint64_t declared = bmp::DeclaredFileSize(head);
    int64_t pos = stream.Position();
    int64_t remaining = std::max<int64_t>(0, stream.Size() - pos);
    int64_t want = remaining;
    // The declared size is used only when it exceeds the smallest headers and fits in the stream;
    // otherwise everything left is read. For example, declared 1000 with 5000 bytes remaining
    // reads 986 more.
    if (declared > 14 + 12 && static_cast<int64_t>(declared - 14) <= remaining) want = static_cast<int64_t>(declared - 14);
    // More than 2 GiB of data is refused before any buffer is allocated.
    if (want > (int64_t{1} << 31)) throw EInvalidGraphic("Bitmap image is not valid");
    std::vector<uint8_t> data(14 + static_cast<size_t>(want));
    std::memcpy(data.data(), head, 14);
    int64_t n = want > 0 ? stream.Read(data.data() + 14, want) : 0;
    // A short read shrinks the buffer, so Decode sees only bytes actually read.
    data.resize(14 + static_cast<size_t>(std::max<int64_t>(n, 0)));
    bmp::DibImage img;
    if (bmp::Decode(data.data(), data.size(), img) != bmp::Status::Ok) throw EInvalidGraphic("Bitmap image is not valid");
    auto dib = NewDib(img.width, img.height, img.bitCount, false, img.colors);
    if (!dib) throw EOutOfMemory("Out of system resources");
    // Only palette depths carry a table. 16-bit files already arrive as 24 bits.
    if (img.bitCount <= 8) dib->colors = img.colors;
    for (int r = 0; r < img.height; ++r)  // r counts from the bottom in both
        std::memcpy(dib->bits + static_cast<size_t>(r) * dib->stride, img.bits.data() + static_cast<size_t>(r) * img.stride,
                    static_cast<size_t>(std::min(dib->stride, img.stride)));
    switch (img.bitCount) {
    case 1: FPixelFormat = pf1bit; break;
    case 4: FPixelFormat = pf4bit; break;
    case 8: FPixelFormat = pf8bit; break;
    case 24: FPixelFormat = pf24bit; break;
    // Decode outputs only 1, 4, 8, 24 or 32 bits, so the default case is 32.
    default: FPixelFormat = pf32bit; break;
    }
    FPalette = img.bitCount <= 8 ? ToEntries(img.colors) : std::vector<PALETTEENTRY>{};
    // Alpha is set to ignored after every load, even when the file had an alpha mask.
    FAlphaFormat = afIgnored;
    HBITMAP next = static_cast<HBITMAP>(static_cast<DibBitmap*>(RegisterObject(dib.release())));
    Replace(next, img.width, img.height);
    Changed();
}

}  // namespace plat

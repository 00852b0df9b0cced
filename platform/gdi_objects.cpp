// GDI objects and device contexts: creation, selection, deletion, pixel access by format.
#include "platform/bmp_codec.h"
#include "platform/gdi_internal.h"
#include "platform/gdi_rows.h"
#include "platform/memory_advice.h"
#include "platform/sysutils.h"

#include <QFontDatabase>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <new>
#include <unordered_set>

namespace plat {
namespace gdi {

namespace {

// Live handles, so that a stale or foreign handle is refused instead of followed.
std::mutex gHandleLock;
// Set of the base-class addresses of registered objects, guarded by gHandleLock and built on first
// use as a function-local static.
std::unordered_set<const void*>& LiveHandles()
{
    static std::unordered_set<const void*> set;
    return set;
}

// Records obj under its HGDIOBJ address, the same key IsLive computes from a handle, and returns
// obj unchanged so creation functions can return the call directly. The double cast matters where
// the base part of a derived object sits at another address: the set must hold the base address.
template <class T>
T* Register(T* obj)
{
    std::lock_guard<std::mutex> lock(gHandleLock);
    LiveHandles().insert(static_cast<const void*>(static_cast<HGDIOBJ>(obj)));
    return obj;
}

// Handles and DCs are checked on every call, many times per shape. Each deletion bumps a count;
// a thread that found a handle live while the count stood where it stands knows it still is, and
// keeps the last few it found.
std::atomic<uint64_t> gHandleDeaths{0};
std::atomic<uint64_t> gDCDeaths{0};

// Per-thread ring of the last four handles this thread found live, valid for one value of the
// death count only. Starting deaths at all ones means a fresh memo answers no, so the first lookup
// goes to the locked set.
struct LiveMemo {
    static constexpr int kSize = 4;
    const void* seen[kSize] = {};
    uint64_t deaths = ~uint64_t{0};
    int next = 0;
    // True only when no deletion has happened since the memo was filled and h is among its
    // entries; a null entry cannot match, because IsLive and IsLiveDC reject null before asking.
    bool Knows(const void* h, uint64_t now) const
    {
        if (now != deaths) return false;
        for (const void* p : seen)
            if (p == h) return true;
        return false;
    }
    // A changed count empties the ring before storing, so entries from before a deletion do not
    // survive it; otherwise h overwrites the oldest slot, e.g. the fifth handle noted lands in
    // slot 0.
    void Note(const void* h, uint64_t now)
    {
        if (now != deaths) {
            std::fill(std::begin(seen), std::end(seen), nullptr);
            deaths = now;
        }
        seen[next] = h;
        next = (next + 1) % kSize;
    }
};
thread_local LiveMemo tLiveHandles;
thread_local LiveMemo tLiveDCs;

// Answers from the thread's memo while the death count is unchanged; otherwise searches the set
// under the lock and remembers a hit.
bool IsLive(HGDIOBJ h)
{
    if (h == nullptr) return false;
    const void* key = static_cast<const void*>(h);
    if (tLiveHandles.Knows(key, gHandleDeaths.load(std::memory_order_acquire))) return true;
    std::lock_guard<std::mutex> lock(gHandleLock);
    const bool live = LiveHandles().count(key) != 0;
    // The count is reloaded under the lock because Unregister erases and increments under that
    // same lock, so this value matches the set just searched.
    if (live) tLiveHandles.Note(key, gHandleDeaths.load(std::memory_order_relaxed));
    return live;
}

// Erasing and then incrementing, both under the lock, means any memo filled under the old count is
// refused on its next check.
void Unregister(HGDIOBJ h)
{
    std::lock_guard<std::mutex> lock(gHandleLock);
    LiveHandles().erase(static_cast<const void*>(h));
    gHandleDeaths.fetch_add(1, std::memory_order_release);
}

// DC registry guarded by gDCLock; the same lock guards changes to the selections that DeleteObject
// rewrites.
std::mutex gDCLock;
std::unordered_set<const void*>& LiveDCs()
{
    static std::unordered_set<const void*> set;
    return set;
}

// Shared default objects, built once by Stock() and registered like any other object, so IsLive
// accepts them, while their stock flags keep DeleteObject, SetDIBColorTable and SetPaletteEntries
// away from them.
struct StockObjects {
    DibBitmap monoBitmap;
    BrushObj brushes[6];
    PenObj pens[3];
    FontObj font;
    PaletteObj palette;

    StockObjects()
    {
        // A 1x1 one-bit bitmap: DibStride(1, 1) = (1 + 31) / 32 * 4 = 4 bytes per row, all zero,
        // so its single pixel is colour 0 of the black-and-white table.
        monoBitmap.width = 1;
        monoBitmap.height = 1;
        monoBitmap.bitCount = 1;
        monoBitmap.stride = 4;
        monoBitmap.colors = DefaultColors(1);
        monoBitmap.storage = AllocatePixels(4);
        monoBitmap.bits = monoBitmap.storage.get();
        monoBitmap.bits[0] = monoBitmap.bits[1] = monoBitmap.bits[2] = monoBitmap.bits[3] = 0;
        monoBitmap.stock = true;
        // Brushes 0 to 4 run from white through three greys to black and brush 5 is the null
        // brush; pens 0 to 2 are white, black and null.
        const COLORREF greys[5] = {RGB(255, 255, 255), RGB(192, 192, 192), RGB(128, 128, 128), RGB(64, 64, 64), 0};
        for (int i = 0; i < 5; ++i) {
            brushes[i].color = greys[i];
            brushes[i].stock = true;
        }
        brushes[5].style = BS_NULL;
        brushes[5].stock = true;
        pens[0].color = RGB(255, 255, 255);
        pens[1].color = 0;
        pens[2].style = PS_NULL;
        for (auto& p : pens) p.stock = true;
        font.stock = true;
        font.log.lfHeight = -11;
        // The copy includes the terminating zero, since std::end of the literal lies past it.
        const char16_t face[] = u"Tahoma";
        std::copy(std::begin(face), std::end(face), font.log.lfFaceName);
        palette.stock = true;
        // The palette takes the sixteen four-bit default colours, each with flags 0.
        for (const RGBQUAD& q : DefaultColors(4)) palette.entries.push_back(PALETTEENTRY{q.rgbRed, q.rgbGreen, q.rgbBlue, 0});
        Register<HBITMAP__>(&monoBitmap);
        for (auto& b : brushes) Register<HBRUSH__>(&b);
        for (auto& p : pens) Register<HPEN__>(&p);
        Register<HFONT__>(&font);
        Register<HPALETTE__>(&palette);
    }
};

// Constructed on the first call; the language lets only one thread run that construction.
StockObjects& Stock()
{
    static StockObjects stock;
    return stock;
}

// Each object type carries its own stock flag; a handle of any other type, such as a region,
// counts as not stock.
bool IsStock(HGDIOBJ h)
{
    if (auto* b = dynamic_cast<DibBitmap*>(h)) return b->stock;
    if (auto* p = dynamic_cast<PenObj*>(h)) return p->stock;
    if (auto* b = dynamic_cast<BrushObj*>(h)) return b->stock;
    if (auto* f = dynamic_cast<FontObj*>(h)) return f->stock;
    if (auto* p = dynamic_cast<PaletteObj*>(h)) return p->stock;
    return false;
}

// Resets every field to its default, then selects the stock one-bit bitmap, the black pen, the
// white brush, the stock font and the default palette.
void InitState(DCState& s)
{
    StockObjects& st = Stock();
    s = DCState{};
    s.bitmap = &st.monoBitmap;
    s.pen = &st.pens[1];
    s.brush = &st.brushes[0];
    s.font = &st.font;
    s.palette = &st.palette;
}

// Scales the masked field to 0..255 with rounding: for mask 0x7C00 the shift is 10 and m is 31, so
// a field of 16 gives (16*255 + 15) / 31 = 132 and a full field of 31 gives 255. A zero mask
// returns 0 before the shift loop, which would not end.
uint32_t ExtractMasked(uint32_t v, uint32_t mask)
{
    if (mask == 0) return 0;
    int shift = 0;
    while (((mask >> shift) & 1) == 0) ++shift;
    uint32_t m = mask >> shift;
    uint32_t x = (v & mask) >> shift;
    return m == 0 ? 0 : (x * 255 + m / 2) / m;
}

// Inverse of ExtractMasked: scales c from 0..255 to the field's range with rounding and shifts it
// into place; for mask 0x7C00, c = 128 gives (128*31 + 127) / 255 = 16, stored as 16 << 10.
uint32_t InsertMasked(uint32_t c, uint32_t mask)
{
    if (mask == 0) return 0;
    int shift = 0;
    while (((mask >> shift) & 1) == 0) ++shift;
    uint32_t m = mask >> shift;
    return (((c * m + 127) / 255) << shift) & mask;
}

}  // namespace

// Address of the shared one-bit bitmap, for callers that compare against it.
HBITMAP StockBitmap()
{
    return &Stock().monoBitmap;
}

// Lets object types created in other files join the live set, so IsLive and the As* casts accept
// them.
HGDIOBJ RegisterObject(HGDIOBJ obj)
{
    return Register(obj);
}

// Same memo scheme as IsLive, keyed on gDCDeaths, which DeleteDC bumps under gDCLock.
bool IsLiveDC(HDC dc)
{
    if (dc == nullptr) return false;
    if (tLiveDCs.Knows(dc, gDCDeaths.load(std::memory_order_acquire))) return true;
    std::lock_guard<std::mutex> lock(gDCLock);
    const bool live = LiveDCs().count(dc) != 0;
    if (live) tLiveDCs.Note(dc, gDCDeaths.load(std::memory_order_relaxed));
    return live;
}

// Each returns the object only when the handle is live and of that type; a dead, foreign or
// wrong-typed handle gives nullptr, so callers test one result.
DibBitmap* AsBitmap(HGDIOBJ h) { return IsLive(h) ? dynamic_cast<DibBitmap*>(h) : nullptr; }
PenObj* AsPen(HGDIOBJ h) { return IsLive(h) ? dynamic_cast<PenObj*>(h) : nullptr; }
BrushObj* AsBrush(HGDIOBJ h) { return IsLive(h) ? dynamic_cast<BrushObj*>(h) : nullptr; }
FontObj* AsFont(HGDIOBJ h) { return IsLive(h) ? dynamic_cast<FontObj*>(h) : nullptr; }
RegionObj* AsRegion(HGDIOBJ h) { return IsLive(h) ? dynamic_cast<RegionObj*>(h) : nullptr; }
PaletteObj* AsPalette(HGDIOBJ h) { return IsLive(h) ? dynamic_cast<PaletteObj*>(h) : nullptr; }

// Rows are padded to whole 32-bit words: width 3 at 24 bits gives (72 + 31) / 32 * 4 = 12 bytes,
// width 10 at one bit gives 4. The 64-bit product keeps large widths from overflowing before the
// division.
int32_t DibStride(int32_t width, int bitCount)
{
    return static_cast<int32_t>(((static_cast<int64_t>(width) * bitCount + 31) / 32) * 4);
}

// Depths other than 1, 4 and 8 get an empty table.
std::vector<RGBQUAD> DefaultColors(int bitCount)
{
    std::vector<RGBQUAD> c;
    // Takes red, green, blue in that order and stores them in RGBQUAD's blue, green, red layout
    // with the reserved byte 0.
    auto add = [&](int r, int g, int b) {
        c.push_back(RGBQUAD{static_cast<uint8_t>(b), static_cast<uint8_t>(g), static_cast<uint8_t>(r), 0});
    };
    if (bitCount == 1) {
        add(0, 0, 0);
        add(255, 255, 255);
    } else if (bitCount == 4) {
        const int vga[16][3] = {{0, 0, 0},     {128, 0, 0},   {0, 128, 0},   {128, 128, 0},
                                {0, 0, 128},   {128, 0, 128}, {0, 128, 128}, {128, 128, 128},
                                {192, 192, 192}, {255, 0, 0}, {0, 255, 0},   {255, 255, 0},
                                {0, 0, 255},   {255, 0, 255}, {0, 255, 255}, {255, 255, 255}};
        for (const auto& v : vga) add(v[0], v[1], v[2]);
    } else if (bitCount == 8) {
        // 6 x 6 x 6 colour cube, then 40 greys.
        for (int r = 0; r < 6; ++r)
            for (int g = 0; g < 6; ++g)
                for (int b = 0; b < 6; ++b) add(r * 51, g * 51, b * 51);
        // 216 cube entries plus 40 greys make 256; the greys run from 255/41 = 6 for i = 0 to
        // 40*255/41 = 248 for i = 39, leaving out black and white, which the cube already holds at
        // 0 and 5*51 = 255.
        for (int i = 0; i < 40; ++i) {
            int v = (i + 1) * 255 / 41;
            add(v, v, v);
        }
    }
    return c;
}

namespace {

// A DIB's fields for the size, depth and colour table, without pixel memory; nullptr when the
// size or depth is invalid.
std::unique_ptr<DibBitmap> DibLayout(int32_t width, int32_t height, int bitCount, bool topDown,
                                     std::vector<RGBQUAD> colors)
{
    // Non-positive sizes and depths other than 1, 4, 8, 16, 24 and 32 are refused.
    if (width <= 0 || height <= 0) return nullptr;
    if (bitCount != 1 && bitCount != 4 && bitCount != 8 && bitCount != 16 && bitCount != 24 && bitCount != 32)
        return nullptr;
    int64_t stride = (static_cast<int64_t>(width) * bitCount + 31) / 32 * 4;
    int64_t size = stride * height;
    // A row may not pass INT32_MAX bytes nor the image 2^31 bytes, so the stride fits its int32_t
    // field and later size_t products stay in range.
    if (stride > INT32_MAX || size > (int64_t{1} << 31)) return nullptr;
    auto dib = std::make_unique<DibBitmap>();
    dib->width = width;
    dib->height = height;
    dib->bitCount = bitCount;
    dib->topDown = topDown;
    dib->stride = static_cast<int32_t>(stride);
    // Only palette depths keep a table: an empty one gets the defaults and a longer one is cut to
    // 2^bitCount, e.g. 20 colours at 4 bits become 16. Direct-colour depths drop whatever was
    // passed.
    if (bitCount <= 8) {
        if (colors.empty()) colors = DefaultColors(bitCount);
        if (colors.size() > (size_t{1} << bitCount)) colors.resize(size_t{1} << bitCount);
        dib->colors = std::move(colors);
    }
    return dib;
}

}  // namespace

// Pixel memory comes from AllocatePixels and is owned by storage; nullptr when the layout is
// refused or the allocation fails. Pixels are zeroed only when cleared is set.
std::unique_ptr<DibBitmap> NewDib(int32_t width, int32_t height, int bitCount, bool topDown,
                                  std::vector<RGBQUAD> colors, bool cleared)
{
    auto dib = DibLayout(width, height, bitCount, topDown, std::move(colors));
    if (!dib) return nullptr;
    const size_t size = static_cast<size_t>(dib->stride) * static_cast<size_t>(height);
    dib->storage = AllocatePixels(size);
    if (!dib->storage) return nullptr;
    if (cleared) std::memset(dib->storage.get(), 0, size);
    dib->bits = dib->storage.get();
    return dib;
}

// A bottom-up DIB whose pixels live in one buffer after room for the BMP headers, so the buffer
// can be written out whole as a file. Only the header size is computed here; the header bytes are
// not written by this function.
std::unique_ptr<DibBitmap> NewFileDib(int32_t width, int32_t height, int bitCount, std::vector<RGBQUAD> colors)
{
    auto dib = DibLayout(width, height, bitCount, false, std::move(colors));
    if (!dib) return nullptr;
    const size_t head = bmp::EncodeHeaders(width, height, bitCount, dib->colors).size();
    // An allocation failure is reported as nullptr instead of being thrown.
    try {
        dib->file = TLargeBytes(head + static_cast<size_t>(dib->stride) * static_cast<size_t>(height));
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    dib->bits = dib->file.Data() + head;
    // From the first byte that is not wholly pixels (a last partial byte, the padding).
    const size_t tail = static_cast<size_t>(static_cast<int64_t>(width) * bitCount / 8);
    // Zeroes each row from the first byte not wholly pixels: width 3 at 4 bits gives tail = 12 / 8
    // = 1 and stride 4, so bytes 1 to 3 are cleared, including the half of byte 1 that holds pixel
    // 2.
    for (int32_t y = 0; y < height; ++y)
        if (tail < static_cast<size_t>(dib->stride)) std::memset(dib->Row(y) + tail, 0, static_cast<size_t>(dib->stride) - tail);
    return dib;
}

// Takes over a buffer already holding headers and pixels. Its size must be exactly head plus
// stride times height; otherwise nullptr is returned before the move, and file stays with the
// caller.
std::unique_ptr<DibBitmap> AdoptFileDib(int32_t width, int32_t height, int bitCount, std::vector<RGBQUAD> colors,
                                        size_t head, TLargeBytes& file)
{
    auto dib = DibLayout(width, height, bitCount, false, std::move(colors));
    if (!dib) return nullptr;
    if (file.Size() < head || file.Size() - head != static_cast<size_t>(dib->stride) * static_cast<size_t>(height))
        return nullptr;
    dib->file = std::move(file);
    dib->bits = dib->file.Data() + head;
    return dib;
}

// Index of the table colour with the least squared RGB distance to rgb, given as 0x00RRGGBB; ties
// keep the lower index, an exact match ends the search, and an empty table gives 0.
int NearestColor(const std::vector<RGBQUAD>& colors, uint32_t rgb)
{
    int r = (rgb >> 16) & 0xFF, g = (rgb >> 8) & 0xFF, b = rgb & 0xFF;
    int best = 0;
    int bestDist = INT32_MAX;
    for (size_t i = 0; i < colors.size(); ++i) {
        int dr = colors[i].rgbRed - r, dg = colors[i].rgbGreen - g, db = colors[i].rgbBlue - b;
        int d = dr * dr + dg * dg + db * db;
        if (d < bestDist) {
            bestDist = d;
            best = static_cast<int>(i);
            if (d == 0) break;
        }
    }
    return best;
}

// Converts count pixels from column x of row y into 0x00RRGGBB values. The caller keeps x to x +
// count - 1 inside the row; nothing here checks it.
void ReadRowRGB(const DibBitmap& dib, int32_t y, int32_t x, int32_t count, uint32_t* out)
{
    const uint8_t* row = dib.Row(y);
    // An index past the colour table reads as black.
    auto pal = [&](unsigned idx) -> uint32_t {
        if (idx >= dib.colors.size()) return 0;
        const RGBQUAD& q = dib.colors[idx];
        return (uint32_t{q.rgbRed} << 16) | (uint32_t{q.rgbGreen} << 8) | q.rgbBlue;
    };
    switch (dib.bitCount) {
    case 1:
        // One-bit rows hold the leftmost pixel in the top bit: pixel 10 is bit 7 - 2 = 5 of byte
        // 1.
        for (int32_t i = 0; i < count; ++i) {
            int32_t px = x + i;
            out[i] = pal((row[px >> 3] >> (7 - (px & 7))) & 1);
        }
        break;
    case 4:
        // Four-bit rows hold the even pixel in the high nibble.
        for (int32_t i = 0; i < count; ++i) {
            int32_t px = x + i;
            uint8_t v = row[px >> 1];
            out[i] = pal((px & 1) ? (v & 0x0F) : (v >> 4));
        }
        break;
    case 8:
        for (int32_t i = 0; i < count; ++i) out[i] = pal(row[x + i]);
        break;
    case 16: {
        // Without masks a 16-bit DIB uses 5-5-5 fields; masks[0] alone decides whether the stored
        // masks apply to all three.
        uint32_t rm = dib.masks[0] ? dib.masks[0] : 0x7C00, gm = dib.masks[0] ? dib.masks[1] : 0x03E0,
                 bm = dib.masks[0] ? dib.masks[2] : 0x001F;
        for (int32_t i = 0; i < count; ++i) {
            const uint8_t* p = row + (x + i) * 2;
            uint32_t v = p[0] | (p[1] << 8);
            out[i] = (ExtractMasked(v, rm) << 16) | (ExtractMasked(v, gm) << 8) | ExtractMasked(v, bm);
        }
        break;
    }
    case 24:
        for (int32_t i = 0; i < count; ++i) {
            const uint8_t* p = row + (x + i) * 3;
            // Bytes are stored blue, green, red.
            out[i] = (uint32_t{p[2]} << 16) | (uint32_t{p[1]} << 8) | p[0];
        }
        break;
    case 32:
        // Masks equal to 0xFF0000, 0xFF00, 0xFF describe the plain layout and take the byte path;
        // other masks go through ExtractMasked.
        if (dib.masks[0] != 0 && !(dib.masks[0] == 0xFF0000 && dib.masks[1] == 0xFF00 && dib.masks[2] == 0xFF)) {
            for (int32_t i = 0; i < count; ++i) {
                const uint8_t* p = row + (x + i) * 4;
                uint32_t v = p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t{p[3]} << 24);
                out[i] = (ExtractMasked(v, dib.masks[0]) << 16) | (ExtractMasked(v, dib.masks[1]) << 8) |
                         ExtractMasked(v, dib.masks[2]);
            }
        } else {
            for (int32_t i = 0; i < count; ++i) {
                const uint8_t* p = row + (x + i) * 4;
                out[i] = (uint32_t{p[2]} << 16) | (uint32_t{p[1]} << 8) | p[0];
            }
        }
        break;
    default:
        std::fill(out, out + count, 0u);
    }
}

// Inverse of ReadRowRGB for the same depths: palette depths store each colour's nearest table
// entry, and plain 32-bit pixels keep their fourth byte when keep4th is set, else get 0 there.
void WriteRowRGB(DibBitmap& dib, int32_t y, int32_t x, int32_t count, const uint32_t* in, bool keep4th)
{
    uint8_t* row = dib.Row(y);
    // Caches the last colour's index, so a run of one colour calls NearestColor once. The start
    // value has bits above 24 set, which a masked colour cannot have, so the first pixel does look
    // its colour up.
    uint32_t lastRgb = 0xFFFFFFFF;
    int lastIdx = 0;
    auto idx = [&](uint32_t rgb) {
        rgb &= 0xFFFFFF;
        if (rgb != lastRgb) {
            lastRgb = rgb;
            lastIdx = NearestColor(dib.colors, rgb);
        }
        return lastIdx;
    };
    switch (dib.bitCount) {
    case 1:
        for (int32_t i = 0; i < count; ++i) {
            int32_t px = x + i;
            uint8_t bit = static_cast<uint8_t>(0x80 >> (px & 7));
            // At one bit only the index's low bit is stored.
            if (idx(in[i]) & 1)
                row[px >> 3] |= bit;
            else
                row[px >> 3] &= static_cast<uint8_t>(~bit);
        }
        break;
    case 4:
        for (int32_t i = 0; i < count; ++i) {
            int32_t px = x + i;
            uint8_t v = static_cast<uint8_t>(idx(in[i]) & 0x0F);
            uint8_t& b = row[px >> 1];
            // Odd pixels replace the low nibble and even ones the high nibble, leaving the
            // neighbour in the same byte as it was.
            b = (px & 1) ? static_cast<uint8_t>((b & 0xF0) | v) : static_cast<uint8_t>((b & 0x0F) | (v << 4));
        }
        break;
    case 8:
        for (int32_t i = 0; i < count; ++i) row[x + i] = static_cast<uint8_t>(idx(in[i]));
        break;
    case 16: {
        uint32_t rm = dib.masks[0] ? dib.masks[0] : 0x7C00, gm = dib.masks[0] ? dib.masks[1] : 0x03E0,
                 bm = dib.masks[0] ? dib.masks[2] : 0x001F;
        for (int32_t i = 0; i < count; ++i) {
            uint32_t c = in[i];
            uint32_t v = InsertMasked((c >> 16) & 0xFF, rm) | InsertMasked((c >> 8) & 0xFF, gm) |
                         InsertMasked(c & 0xFF, bm);
            uint8_t* p = row + (x + i) * 2;
            p[0] = static_cast<uint8_t>(v);
            p[1] = static_cast<uint8_t>(v >> 8);
        }
        break;
    }
    case 24:
        for (int32_t i = 0; i < count; ++i) {
            uint8_t* p = row + (x + i) * 3;
            p[0] = static_cast<uint8_t>(in[i]);
            p[1] = static_cast<uint8_t>(in[i] >> 8);
            p[2] = static_cast<uint8_t>(in[i] >> 16);
        }
        break;
    case 32:
        // Masked 32-bit pixels are built whole from the three fields, so bits outside every mask
        // end up 0 and keep4th has no effect.
        if (dib.masks[0] != 0 && !(dib.masks[0] == 0xFF0000 && dib.masks[1] == 0xFF00 && dib.masks[2] == 0xFF)) {
            for (int32_t i = 0; i < count; ++i) {
                uint32_t c = in[i];
                uint32_t v = InsertMasked((c >> 16) & 0xFF, dib.masks[0]) |
                             InsertMasked((c >> 8) & 0xFF, dib.masks[1]) | InsertMasked(c & 0xFF, dib.masks[2]);
                uint8_t* p = row + (x + i) * 4;
                p[0] = static_cast<uint8_t>(v);
                p[1] = static_cast<uint8_t>(v >> 8);
                p[2] = static_cast<uint8_t>(v >> 16);
                p[3] = static_cast<uint8_t>(v >> 24);
            }
        } else {
            for (int32_t i = 0; i < count; ++i) {
                uint8_t* p = row + (x + i) * 4;
                p[0] = static_cast<uint8_t>(in[i]);
                p[1] = static_cast<uint8_t>(in[i] >> 8);
                p[2] = static_cast<uint8_t>(in[i] >> 16);
                if (!keep4th) p[3] = 0;
            }
        }
        break;
    default:
        break;
    }
}

// rop2 runs from 1 to 16; less one, its four bits say which pen/destination combinations give 1,
// bit by bit across the colour: rop2 = 13 gives t = 12 and (pen & ~dst) | (pen & dst) = pen, rop2
// = 1 gives 0, rop2 = 16 gives 0xFFFFFF.
uint32_t ApplyRop2(int rop2, uint32_t pen, uint32_t dst)
{
    uint32_t t = static_cast<uint32_t>(rop2 - 1) & 0xF;
    uint32_t r = 0;
    if (t & 1) r |= ~pen & ~dst;
    if (t & 2) r |= ~pen & dst;
    if (t & 4) r |= pen & ~dst;
    if (t & 8) r |= pen & dst;
    return r & 0xFFFFFF;
}

// Tests one cell of an 8x8 pattern, so coordinates wrap every 8 pixels; an unknown style counts as
// set everywhere.
bool HatchOn(int hatch, int x, int y)
{
    x &= 7;
    y &= 7;
    switch (hatch) {
    case HS_HORIZONTAL: return y == 7;
    case HS_VERTICAL: return x == 7;
    case HS_FDIAGONAL: return x == y;
    case HS_BDIAGONAL: return x == 7 - y;
    case HS_CROSS: return x == 7 || y == 7;
    case HS_DIAGCROSS: return x == y || x == 7 - y;
    default: return true;
    }
}

// Common codes take a direct formula; any other code is built from its minterms below.
uint32_t ApplyRop3(uint8_t rop3, uint32_t pat, uint32_t src, uint32_t dst)
{
    switch (rop3) {
    case 0xCC: return src & 0xFFFFFF;
    case 0xF0: return pat & 0xFFFFFF;
    case 0x00: return 0;
    case 0xFF: return 0xFFFFFF;
    case 0x88: return src & dst & 0xFFFFFF;
    case 0xEE: return (src | dst) & 0xFFFFFF;
    case 0x66: return (src ^ dst) & 0xFFFFFF;
    case 0x55: return ~dst & 0xFFFFFF;
    case 0x33: return ~src & 0xFFFFFF;
    default: break;
    }
    uint32_t r = 0;
    // Bit i of rop3 is the output for pattern bit (i & 4), source bit (i & 2) and destination bit
    // (i & 1): 0xCC sets bits 2, 3, 6 and 7, each with the source bit on, so the sum is src, as in
    // the shortcut above.
    for (int i = 0; i < 8; ++i) {
        if (((rop3 >> i) & 1) == 0) continue;
        uint32_t term = ((i & 4) ? pat : ~pat) & ((i & 2) ? src : ~src) & ((i & 1) ? dst : ~dst);
        r |= term;
    }
    return r & 0xFFFFFF;
}

// Dead DCs, screen DCs and DCs without a bitmap report 0x0.
QSize DCSize(HDC dc)
{
    if (!IsLiveDC(dc) || dc->isScreen || dc->s.bitmap == nullptr) return QSize(0, 0);
    return QSize(dc->s.bitmap->width, dc->s.bitmap->height);
}

// The world transform applies only in advanced mode; otherwise this is the identity.
QTransform DCWorldTransform(HDC dc)
{
    if (!IsLiveDC(dc) || dc->s.graphicsMode != GM_ADVANCED) return QTransform();
    const XFORM& x = dc->s.xform;
    return QTransform(x.eM11, x.eM12, x.eM21, x.eM22, x.eDx, x.eDy);
}

// Returns false with region untouched when there is no clip; region may be null to test only.
bool DCClipRegion(HDC dc, QRegion* region)
{
    if (!IsLiveDC(dc) || !dc->s.hasClip) return false;
    if (region) *region = dc->s.clip;
    return true;
}

// The bitmap a paint may write into: nullptr for screen DCs and while the stock bitmap is
// selected.
DibBitmap* DCBitmap(HDC dc)
{
    if (!IsLiveDC(dc) || dc->isScreen || dc->s.bitmap == nullptr || dc->s.bitmap->stock) return nullptr;
    return dc->s.bitmap;
}

// Covers the whole selected bitmap; a DC without a writable bitmap gives an empty rectangle.
PaintTarget::PaintTarget(HDC dc) : PaintTarget(dc, QRect(QPoint(0, 0), DCSize(dc))) {}

namespace {

// Pixel buffers kept per thread for paint targets: a copy of a shape's box per drawing call would
// otherwise fault in fresh zeroed pages every time. Buffers above the cap are not kept.
struct ScratchBuffer {
    std::unique_ptr<uint32_t[]> pixels;
    size_t capacity = 0;
    // Set while a PaintTarget's image uses the buffer; its destructor clears it.
    bool busy = false;
};
// 4 << 20 = 4,194,304 pixels of 4 bytes each.
constexpr size_t kScratchCap = size_t{4} << 20;  // pixels (16 MB)
thread_local std::vector<std::unique_ptr<ScratchBuffer>> tScratch;

// Takes the first free buffer that is large enough, else the first free one to grow; with none
// free a new one is added, up to four per thread. Growth at least doubles, up to the cap: a free
// 1000-pixel buffer asked for 1500 grows to 2000. nullptr tells the caller to make its own image.
ScratchBuffer* TakeScratch(size_t pixels)
{
    if (pixels > kScratchCap) return nullptr;
    ScratchBuffer* pick = nullptr;
    for (auto& b : tScratch) {
        if (b->busy) continue;
        if (b->capacity >= pixels) {
            pick = b.get();
            break;
        }
        if (pick == nullptr) pick = b.get();
    }
    if (pick == nullptr) {
        if (tScratch.size() >= 4) return nullptr;
        tScratch.push_back(std::make_unique<ScratchBuffer>());
        pick = tScratch.back().get();
    }
    if (pick->capacity < pixels) {
        const size_t grow = std::min(kScratchCap, std::max(pixels, pick->capacity * 2));
        pick->pixels.reset(new (std::nothrow) uint32_t[grow]);
        // After a failed allocation the buffer is left empty and not busy, ready for a later
        // request.
        pick->capacity = pick->pixels ? grow : 0;
        if (!pick->pixels) return nullptr;
    }
    pick->busy = true;
    return pick;
}

}  // namespace

// ---- Paint batches ----

namespace {

// Converts pixels x0 to x1 (excluded) of a 24-bit row into 32-bit ones.
void ReadPixels(const uint8_t* row, uint32_t* to, int x0, int x1)
{
    // The target row is indexed by the same columns as the source, so both are offset by x0.
    if (x0 < x1) Expand24To32(row + static_cast<intptr_t>(x0) * 3, to + x0, x1 - x0);
}

// Reads the unread blocks of row y from x0 to x1 (included) into the shadow.
void ShadowRead(const DibBitmap& dib, PaintShadow& sh, int y, int x0, int x1)
{
    // Block states sit row after row, sh.blocks to a row. Blocks already read or painted keep
    // their shadow pixels, which may be newer than the bitmap's.
    uint8_t* st = sh.state.data() + static_cast<size_t>(y) * static_cast<size_t>(sh.blocks);
    const int b0 = x0 / kShadowBlock, b1 = x1 / kShadowBlock;
    const uint8_t* src = nullptr;
    uint32_t* dst = sh.Row(y);
    for (int b = b0; b <= b1; ++b) {
        if (st[b] != kShadowUnread) continue;
        // The bitmap row is fetched only once a block needs it; rowUsed and anyUsed are set only
        // when this call read something.
        if (src == nullptr) src = dib.RawRow(y);
        ReadPixels(src, dst, b * kShadowBlock, std::min(sh.width, (b + 1) * kShadowBlock));
        st[b] = kShadowRead;
    }
    if (src != nullptr) sh.rowUsed[static_cast<size_t>(y)] = 1, sh.anyUsed = true;
}

// Marks the read blocks of row y from x0 to x1 (included) as painted on.
void ShadowMark(PaintShadow& sh, int y, int x0, int x1)
{
    // Unread blocks are left as they are: a paint marks only pixels that came from the bitmap or
    // that OpenOnShadow marked painted itself.
    uint8_t* st = sh.state.data() + static_cast<size_t>(y) * static_cast<size_t>(sh.blocks);
    for (int b = x0 / kShadowBlock, b1 = x1 / kShadowBlock; b <= b1; ++b)
        if (st[b] == kShadowRead) st[b] = kShadowPainted;
}

// Writes shadow pixels x0 to x1 (excluded) of a row back into the bitmap's row.
void WriteBack(const uint32_t* from, uint8_t* row, int x0, int x1)
{
    if (x0 < x1) Pack32To24(from + x0, row + static_cast<intptr_t>(x0) * 3, x1 - x0);
}

// Writes the painted blocks of row y from block b0 to b1 back; with drop they are read again when
// next needed, else they count as read.
void ShadowWriteRow(const DibBitmap& dib, PaintShadow& sh, int y, int b0, int b1, bool drop, QRect& written)
{
    // A row never used has nothing painted and is skipped.
    if (!sh.rowUsed[static_cast<size_t>(y)]) return;
    uint8_t* st = sh.state.data() + static_cast<size_t>(y) * static_cast<size_t>(sh.blocks);
    const uint32_t* from = sh.Row(y);
    uint8_t* row = nullptr;
    int first = sh.width, last = -1;
    // Dropping clears allRead, since blocks in the range are about to become unread.
    if (drop) sh.allRead = false;
    for (int b = b0; b <= b1;) {
        if (st[b] != kShadowPainted) {
            if (drop) st[b] = kShadowUnread;
            ++b;
            continue;
        }
        // A run of painted blocks goes back in one stretch.
        int e = b;
        while (e <= b1 && st[e] == kShadowPainted) st[e++] = drop ? kShadowUnread : kShadowRead;
        if (row == nullptr) row = dib.RawRow(y);
        const int x0 = b * kShadowBlock, x1 = std::min(sh.width, e * kShadowBlock);
        WriteBack(from, row, x0, x1);
        first = std::min(first, x0);
        last = x1 - 1;
        b = e;
    }
    // rowUsed is cleared only when the whole row was dropped; a partial drop can leave read blocks
    // elsewhere in the row.
    if (drop && b0 == 0 && b1 == sh.blocks - 1) sh.rowUsed[static_cast<size_t>(y)] = 0;
    // This row adds one rectangle from its first to its last written pixel, including any
    // unpainted gap between runs.
    if (last >= first) written |= QRect(first, y, last - first + 1, 1);
}

}  // namespace

// Writes row y back whole and lets it be read again when next needed. dib.shadow must be set
// before calling.
void ReleaseShadowRow(const DibBitmap& dib, int32_t y)
{
    PaintShadow& sh = *dib.shadow;
    if (!sh.anyUsed || y < 0 || y >= sh.height || !sh.rowUsed[static_cast<size_t>(y)]) return;
    QRect written;
    ShadowWriteRow(dib, sh, y, 0, sh.blocks - 1, true, written);
    dib.Touched(written);
}

// With drop, each painted block touching rect is written back whole, pixels outside rect included,
// and made unread. Without drop, only pixels inside rect go back and the blocks stay painted, so a
// later flush writes the rest and these again.
void ReleaseShadowRect(const DibBitmap& dib, const QRect& rect, bool drop)
{
    if (dib.shadow == nullptr) return;
    PaintShadow& sh = *dib.shadow;
    const QRect r = rect.intersected(QRect(0, 0, sh.width, sh.height));
    if (!sh.anyUsed || r.isEmpty()) return;
    QRect written;
    // One bounding box of what the kept path wrote, merged into written at the end.
    int left = sh.width, right = -1, top = sh.height, bottom = -1;  // what the kept case wrote
    for (int y = r.top(); y <= r.bottom(); ++y) {
        if (drop) {
            ShadowWriteRow(dib, sh, y, r.left() / kShadowBlock, r.right() / kShadowBlock, true, written);
            continue;
        }
        // Kept: only the rectangle's pixels go back; the blocks stay painted for the rest of them.
        if (!sh.rowUsed[static_cast<size_t>(y)]) continue;
        const uint8_t* st = sh.state.data() + static_cast<size_t>(y) * static_cast<size_t>(sh.blocks);
        uint8_t* row = nullptr;
        for (int b = r.left() / kShadowBlock, b1 = r.right() / kShadowBlock; b <= b1; ++b) {
            if (st[b] != kShadowPainted) continue;
            if (row == nullptr) row = dib.RawRow(y);
            const int x0 = std::max(r.left(), b * kShadowBlock), x1 = std::min(r.right() + 1, (b + 1) * kShadowBlock);
            WriteBack(sh.Row(y), row, x0, x1);
            left = std::min(left, x0), right = std::max(right, x1 - 1);
            top = std::min(top, y), bottom = y;
        }
    }
    if (right >= left) written |= QRect(QPoint(left, top), QPoint(right, bottom));
    dib.Touched(written);
}

// Copies the bitmap's current pixels in rect over the shadow for blocks already read or painted,
// after the bitmap has been changed directly; paint in those pixels not yet written back is
// replaced.
void RefreshShadowRect(const DibBitmap& dib, const QRect& rect)
{
    if (dib.shadow == nullptr) return;
    PaintShadow& sh = *dib.shadow;
    const QRect r = rect.intersected(QRect(0, 0, sh.width, sh.height));
    if (!sh.anyUsed || r.isEmpty()) return;
    for (int y = r.top(); y <= r.bottom(); ++y) {
        if (!sh.rowUsed[static_cast<size_t>(y)]) continue;
        const uint8_t* st = sh.state.data() + static_cast<size_t>(y) * static_cast<size_t>(sh.blocks);
        const uint8_t* src = dib.RawRow(y);
        uint32_t* dst = sh.Row(y);
        for (int b = r.left() / kShadowBlock, b1 = r.right() / kShadowBlock; b <= b1; ++b) {
            if (st[b] == kShadowUnread) continue;  // read when needed
            const int x0 = std::max(r.left(), b * kShadowBlock), x1 = std::min(r.right() + 1, (b + 1) * kShadowBlock);
            ReadPixels(src, dst, x0, x1);
        }
    }
}

// With drop the whole shadow becomes unread and unused; without it painted blocks become read and
// go on serving later paints.
void FlushShadow(const DibBitmap& dib, bool drop)
{
    if (dib.shadow == nullptr) return;
    PaintShadow& sh = *dib.shadow;
    if (!sh.anyUsed) return;
    QRect written;
    for (int y = 0; y < sh.height; ++y) ShadowWriteRow(dib, sh, y, 0, sh.blocks - 1, drop, written);
    if (drop) sh.anyUsed = false;
    dib.Touched(written);
}

// Reads every unread block touching rect; a rect covering the whole bitmap sets allRead, which
// lets OpenOnShadow skip its reads.
void ReadShadowRect(const DibBitmap& dib, const QRect& rect)
{
    if (dib.shadow == nullptr) return;
    PaintShadow& sh = *dib.shadow;
    const QRect r = rect.intersected(QRect(0, 0, sh.width, sh.height));
    for (int y = r.top(); y <= r.bottom(); ++y) ShadowRead(dib, sh, y, r.left(), r.right());
    if (r == QRect(0, 0, sh.width, sh.height)) sh.allRead = true;
}

// Opens are counted, and each OpenShadow needs a matching CloseShadow. Only a plain 24-bit,
// non-stock bitmap with pixels gets a shadow, holding it as 32-bit pixels that QPainter draws on.
bool OpenShadow(DibBitmap& dib)
{
    if (dib.shadow != nullptr) {
        ++dib.shadow->opened;
        return true;
    }
    if (dib.bitCount != 24 || (dib.masks[0] | dib.masks[1] | dib.masks[2]) != 0 || dib.bits == nullptr ||
        dib.width <= 0 || dib.height <= 0 || dib.stock)
        return false;
    auto sh = std::make_unique<PaintShadow>();
    // The pixel cache hands a view redrawn many times a second the same block each time, so its
    // pages fault in once.
    sh->block = AllocatePixels(static_cast<size_t>(dib.width) * static_cast<size_t>(dib.height) * 4);
    if (!sh->block) return false;
    sh->pixels = reinterpret_cast<uint32_t*>(sh->block.get());
    sh->width = dib.width;
    sh->height = dib.height;
    // Rounds up, so a width one pixel past a block boundary gets one more block.
    sh->blocks = (dib.width + kShadowBlock - 1) / kShadowBlock;
    // Every block starts unread, so pixels are copied from the bitmap only as paints need them.
    sh->state.assign(static_cast<size_t>(sh->blocks) * static_cast<size_t>(dib.height), kShadowUnread);
    sh->rowUsed.assign(static_cast<size_t>(dib.height), 0);
    sh->opened = 1;
    dib.shadow = std::move(sh);
    return true;
}

// On the last close the painter ends before the flush, so its drawing is in the pixels written
// back; the flush drops every block and the shadow is freed.
void CloseShadow(DibBitmap& dib)
{
    if (dib.shadow == nullptr || --dib.shadow->opened > 0) return;
    if (dib.shadow->painter.isActive()) dib.shadow->painter.end();
    FlushShadow(dib, true);
    dib.shadow.reset();
}

// Wraps a free scratch buffer without copying when one is available, else makes a new image; the
// scratch buffer stays busy until the destructor. False when no image could be made.
bool PaintTarget::MakeImage()
{
    const int w = FRect.width(), h = FRect.height();
    if (ScratchBuffer* b = TakeScratch(static_cast<size_t>(w) * static_cast<size_t>(h))) {
        FBuffer = b;
        FImage = QImage(reinterpret_cast<uchar*>(b->pixels.get()), w, h, static_cast<qsizetype>(w) * 4,
                        QImage::Format_RGB32);
    } else {
        FImage = QImage(w, h, QImage::Format_RGB32);
    }
    return !FImage.isNull();
}

// Paints on a copy when the clip has several rectangles, otherwise on the shadow pixels
// themselves.
void PaintTarget::OpenOnShadow(DibBitmap& dib, const QRect& opaque)
{
    PaintShadow& sh = *dib.shadow;
    // Under a clip of several rectangles the painter gets a copy, written back inside the clip.
    if (FDC->s.hasClip && FDC->s.clip.rectCount() > 1) {
        // The rectangle is read whole first, so the copy starts from current pixels.
        for (int y = FRect.top(); y <= FRect.bottom(); ++y) ShadowRead(dib, sh, y, FRect.left(), FRect.right());
        if (!MakeImage()) return;
        for (int y = 0; y < FRect.height(); ++y)
            std::memcpy(FImage.scanLine(y), sh.Row(FRect.top() + y) + FRect.left(), static_cast<size_t>(FRect.width()) * 4);
        FFromShadow = true;
        return;
    }
    // Otherwise it paints on the copy itself: the image cannot reach past the clip's rectangle.
    // Blocks it will cover wholly with an opaque colour need no reading.
    const QRect cover = FSpans.empty() ? opaque.intersected(FRect) : QRect();
    auto read = [&](int y, int x0, int x1) {  // device pixels, x1 included
        if (cover.isEmpty() || y < cover.top() || y > cover.bottom()) {
            ShadowRead(dib, sh, y, x0, x1);
            return;
        }
        uint8_t* st = sh.state.data() + static_cast<size_t>(y) * static_cast<size_t>(sh.blocks);
        for (int b = x0 / kShadowBlock, b1 = x1 / kShadowBlock; b <= b1; ++b) {
            const int bx0 = b * kShadowBlock, bx1 = std::min(sh.width, bx0 + kShadowBlock) - 1;
            // A block wholly inside cover is marked painted without a read, as the paint
            // overwrites all its pixels and write-back then carries the new ones; a partly covered
            // block is read as usual, cut to this run.
            if (st[b] == kShadowUnread && bx0 >= cover.left() && bx1 <= cover.right()) {
                st[b] = kShadowPainted;
                sh.rowUsed[static_cast<size_t>(y)] = 1;
                sh.anyUsed = true;
            } else {
                ShadowRead(dib, sh, y, std::max(x0, bx0), std::min(x1, bx1));
            }
        }
    };
    // After a full read nothing is unread, so the runs need no pass.
    if (!sh.allRead)
        ForEachRun([&](int y, int x0, int x1) { read(FRect.top() + y, FRect.left() + x0, FRect.left() + x1 - 1); });
    FOnShadow = true;
}

// On the shadow, the image is a view of the shadow's own pixels, built on first use: it starts at
// FRect's top-left pixel and uses the shadow's full row length as stride, so drawing on it writes
// the shadow directly.
QImage& PaintTarget::Image()
{
    if (FOnShadow && FImage.isNull()) {
        const DibBitmap* dib = DCBitmap(FDC);
        if (const PaintShadow* sh = dib != nullptr ? dib->shadow.get() : nullptr)
            FImage = QImage(reinterpret_cast<uchar*>(sh->Row(FRect.top()) + FRect.left()), FRect.width(), FRect.height(),
                            static_cast<qsizetype>(sh->width) * 4, QImage::Format_RGB32);
    }
    return FImage;
}

// Painted on the shadow itself, the pixels are already in place and the runs' blocks are only
// marked painted. Painted on a copy, only pixels inside the clip are copied back, with alpha
// forced to 0xFF, and marked.
void PaintTarget::CommitToShadow(DibBitmap& dib)
{
    PaintShadow& sh = *dib.shadow;
    if (FOnShadow) {
        ForEachRun([&](int y, int x0, int x1) { ShadowMark(sh, FRect.top() + y, FRect.left() + x0, FRect.left() + x1 - 1); });
        return;
    }
    const QRegion clip = FDC->s.clip.intersected(FRect);
    for (const QRect& r : clip) {
        for (int y = r.top(); y <= r.bottom(); ++y) {
            const auto* now = reinterpret_cast<const uint32_t*>(FImage.constScanLine(y - FRect.top())) - FRect.left();
            uint32_t* to = sh.Row(y);
            for (int x = r.left(); x <= r.right(); ++x) to[x] = now[x] | 0xFF000000u;
            ShadowMark(sh, y, r.left(), r.right());
        }
    }
}

// Calls fn(y, x0, x1) in image coordinates with x1 excluded: each row of FRect whole, or each span
// cut to FRect. Spans are in device coordinates with x1 included, e.g. span y = 20, 5..9 on FRect
// at (4, 10) becomes fn(10, 1, 6).
template <class Fn>
void PaintTarget::ForEachRun(Fn&& fn) const
{
    if (FSpans.empty()) {
        for (int y = 0; y < FRect.height(); ++y) fn(y, 0, FRect.width());
        return;
    }
    for (const RowSpan& r : FSpans) {
        if (r.y < FRect.top() || r.y > FRect.bottom()) continue;
        const int x0 = std::max(r.x0, FRect.left()), x1 = std::min(r.x1, FRect.right());
        if (x0 <= x1) fn(r.y - FRect.top(), x0 - FRect.left(), x1 + 1 - FRect.left());
    }
}

// Leaves FRect empty, and so the target, when the DC has no writable bitmap or nothing remains
// after cutting to the bitmap and the clip's bounds.
PaintTarget::PaintTarget(HDC dc, const QRect& rect, const std::vector<RowSpan>* spans, const QRect& opaque) : FDC(dc)
{
    DibBitmap* dib = DCBitmap(dc);
    if (dib == nullptr) return;
    FRect = rect.intersected(QRect(0, 0, dib->width, dib->height));
    if (dc->s.hasClip) FRect = FRect.intersected(dc->s.clip.boundingRect());
    if (FRect.isEmpty()) return;
    // Spans are kept only where the clip is at most one rectangle: then FRect holds it.
    if (spans != nullptr && !spans->empty() && (!dc->s.hasClip || dc->s.clip.rectCount() <= 1)) FSpans = *spans;
    if (dib->shadow != nullptr) {
        OpenOnShadow(*dib, opaque);
        return;
    }
    if (!MakeImage()) return;
    // Plain means no bitfield masks, which lets 24- and 32-bit rows be read as bytes directly.
    const bool plain = (dib->masks[0] | dib->masks[1] | dib->masks[2]) == 0;
    // The part that will be painted over wholly, in image coordinates.
    const QRect cover = FSpans.empty() ? opaque.intersected(FRect).translated(-FRect.topLeft()) : QRect();
    auto read = [&](int y, int x0, int x1) {
        auto* line = reinterpret_cast<uint32_t*>(FImage.scanLine(y));
        const int dx = FRect.left() + x0;
        if (plain && dib->bitCount == 24) {
            Expand24To32(dib->Row(FRect.top() + y) + static_cast<intptr_t>(dx) * 3, line + x0, x1 - x0);
        } else if (plain && dib->bitCount == 32) {
            const auto* p = reinterpret_cast<const uint32_t*>(dib->Row(FRect.top() + y)) + dx;
            // Plain 32-bit pixels are copied as they are with the alpha byte forced to 0xFF, the
            // value Format_RGB32 expects.
            for (int x = x0; x < x1; ++x) line[x] = p[x - x0] | 0xFF000000u;
        } else {
            ReadRowRGB(*dib, FRect.top() + y, dx, x1 - x0, line + x0);
            for (int x = x0; x < x1; ++x) line[x] |= 0xFF000000u;
        }
    };
    // Reads each run except the part inside cover: a run 0..100 against cover columns 10..89 reads
    // 0..10 and 90..100, both with x1 excluded.
    ForEachRun([&](int y, int x0, int x1) {
        if (cover.isEmpty() || y < cover.top() || y > cover.bottom() || x1 <= cover.left() || x0 > cover.right()) {
            read(y, x0, x1);
            return;
        }
        if (x0 < cover.left()) read(y, x0, cover.left());
        if (cover.right() + 1 < x1) read(y, cover.right() + 1, x1);
    });
}

// Returns the same painter on later calls. With device false the caller draws in image
// coordinates, with device true in the bitmap's. On a shadow the shared painter is lent when free,
// its state saved; otherwise an own painter is opened on Image().
QPainter& PaintTarget::Painter(bool device)
{
    if (FLent != nullptr) return FLent->painter;
    if (FOwnPainter != nullptr) return *FOwnPainter;
    DibBitmap* dib = FOnShadow ? DCBitmap(FDC) : nullptr;
    PaintShadow* sh = dib != nullptr ? dib->shadow.get() : nullptr;
    // The shadow's painter serves one target at a time; another target on the same shadow
    // meanwhile gets its own painter on the view image.
    if (sh != nullptr && !sh->painterLent) {
        if (!sh->painter.isActive()) {
            // The image spans the whole shadow, and the painter on it stays active across targets
            // until CloseShadow ends it.
            sh->image = QImage(reinterpret_cast<uchar*>(sh->pixels), sh->width, sh->height,
                               static_cast<qsizetype>(sh->width) * 4, QImage::Format_RGB32);
            if (!sh->image.isNull()) sh->painter.begin(&sh->image);
        }
        if (sh->painter.isActive()) {
            QPainter& p = sh->painter;
            p.save();
            // Device pixels outside the rectangle stay as they are; the view maps the image's
            // coordinates onto the rectangle, so that the caller's own transforms and clips work
            // as on a painter of the image.
            p.setClipRect(FRect);
            if (!device) {
                p.setWindow(0, 0, FRect.width(), FRect.height());
                p.setViewport(FRect);
            }
            sh->painterLent = true;
            FLent = sh;
            return p;
        }
    }
    FOwnPainter = std::make_unique<QPainter>(&Image());
    // Maps window FRect onto the image, so FRect's top-left device point lands at image 0,0.
    if (device) {
        FOwnPainter->setWindow(FRect);
        FOwnPainter->setViewport(0, 0, FRect.width(), FRect.height());
    }
    return *FOwnPainter;
}

// Restores the lent painter's state saved in Painter, so the next target starts from it, and ends
// an own painter so all its drawing is in the image.
void PaintTarget::EndPainting()
{
    if (FLent != nullptr) {
        FLent->painter.restore();
        FLent->painterLent = false;
        FLent = nullptr;
    }
    if (FOwnPainter != nullptr) {
        if (FOwnPainter->isActive()) FOwnPainter->end();
        FOwnPainter.reset();
    }
}

// The image is released before the scratch buffer is marked free, since it points into the
// buffer's memory.
PaintTarget::~PaintTarget()
{
    EndPainting();
    FImage = QImage();
    if (FBuffer != nullptr) static_cast<ScratchBuffer*>(FBuffer)->busy = false;
}

// Ends painting first so all drawing is in the image. Shadow paints are only marked for later
// write-back; a direct copy is compared with the bitmap and only changed pixels are written, with
// their bounds passed to Touched.
void PaintTarget::Commit()
{
    EndPainting();
    DibBitmap* dib = DCBitmap(FDC);
    if (dib == nullptr || IsEmpty()) return;
    if (FOnShadow || FFromShadow) {
        if (dib->shadow != nullptr) CommitToShadow(*dib);
        return;
    }
    const bool clipped = FDC->s.hasClip;
    QRegion clip;
    if (clipped) clip = FDC->s.clip.intersected(FRect);
    const bool plain = (dib->masks[0] | dib->masks[1] | dib->masks[2]) == 0;
    // The bitmap still holds what the copy was made from: compare with it.
    std::vector<uint32_t> was;
    // Plain 24- and 32-bit rows are compared byte by byte in place; other formats read the row
    // back into was to compare.
    if (!plain || (dib->bitCount != 24 && dib->bitCount != 32)) was.resize(static_cast<size_t>(FRect.width()));
    QRect written;
    auto commitSpan = [&](int y, int x0, int x1) {  // image coordinates, x1 exclusive
        const auto* now = reinterpret_cast<const uint32_t*>(FImage.constScanLine(y));
        const int dy = FRect.top() + y, left = FRect.left();
        int first = x1, last = x0 - 1;
        if (was.empty()) {
            uint8_t* row = dib->Row(dy);
            const int bpp = dib->bitCount / 8;
            uint8_t* p = row + static_cast<intptr_t>(left + x0) * bpp;
            for (int x = x0; x < x1; ++x, p += bpp) {
                const uint32_t c = now[x];
                // Bytes 0 to 2 hold blue, green, red at both depths; only the low 24 bits are
                // compared.
                const uint32_t old = (uint32_t{p[2]} << 16) | (uint32_t{p[1]} << 8) | p[0];
                if (((c ^ old) & 0xFFFFFF) == 0) continue;
                p[0] = static_cast<uint8_t>(c);
                p[1] = static_cast<uint8_t>(c >> 8);
                p[2] = static_cast<uint8_t>(c >> 16);
                // Plain 32-bit pixels get 0 in their fourth byte.
                if (bpp == 4) p[3] = 0;
                first = std::min(first, x);
                last = x;
            }
        } else {
            ReadRowRGB(*dib, dy, left + x0, x1 - x0, was.data());
            int x = x0;
            // Changed pixels are gathered into runs, each written with one WriteRowRGB call; was
            // holds the run's new colours.
            while (x < x1) {
                if (((now[x] ^ was[static_cast<size_t>(x - x0)]) & 0xFFFFFF) == 0) {
                    ++x;
                    continue;
                }
                const int start = x;
                while (x < x1 && ((now[x] ^ was[static_cast<size_t>(x - x0)]) & 0xFFFFFF) != 0) {
                    was[static_cast<size_t>(x - x0)] = now[x] & 0xFFFFFF;
                    ++x;
                }
                WriteRowRGB(*dib, dy, left + start, x - start, was.data() + (start - x0));
                first = std::min(first, start);
                last = x - 1;
            }
        }
        if (last >= first) written |= QRect(left + first, dy, last - first + 1, 1);
    };
    // Spans are kept only with at most one clip rectangle, whose bounds already cut FRect, so the
    // runs suffice; with several rectangles only pixels inside them are written.
    if (!clipped || !FSpans.empty()) {
        ForEachRun(commitSpan);
    } else {
        for (const QRect& r : clip) {
            for (int y = r.top(); y <= r.bottom(); ++y)
                commitSpan(y - FRect.top(), r.left() - FRect.left(), r.right() + 1 - FRect.left());
        }
    }
    dib->Touched(written);
}

}  // namespace gdi

using namespace gdi;

// ---- Device contexts ----

HDC CreateCompatibleDC(HDC /*dc*/)
{
    // The argument is unused; the new DC starts with InitState's defaults, counts the stock bitmap
    // as selected and joins the live set.
    auto* dc = new (std::nothrow) HDC__;
    if (dc == nullptr) return nullptr;
    InitState(dc->s);
    dc->s.bitmap->selectedCount++;
    std::lock_guard<std::mutex> lock(gDCLock);
    LiveDCs().insert(dc);
    return dc;
}

// The DC leaves the live set and the death count rises under the lock before anything else, so no
// thread's memo vouches for it any longer; then its current and saved bitmaps are released.
BOOL DeleteDC(HDC dc)
{
    if (!IsLiveDC(dc)) return 0;
    {
        std::lock_guard<std::mutex> lock(gDCLock);
        LiveDCs().erase(dc);
        gDCDeaths.fetch_add(1, std::memory_order_release);
    }
    if (dc->s.bitmap) dc->s.bitmap->selectedCount--;
    for (auto& st : dc->saved)
        if (st.bitmap) st.bitmap->selectedCount--;
    delete dc;
    return 1;
}

// A window DC when the window provides one, else a fresh memory DC flagged as the screen, which
// gets GetDeviceCaps's fixed metrics and has no pixels.
HDC GetDC(HWND hwnd)
{
    if (hwnd != nullptr) {
        if (HDC dc = ui::WindowDC(hwnd)) return dc;
    }
    HDC dc = CreateCompatibleDC(nullptr);
    if (dc) dc->isScreen = true;
    return dc;
}

// Deletes whatever DC it is given; the window plays no part.
int ReleaseDC(HWND /*hwnd*/, HDC dc)
{
    return DeleteDC(dc) ? 1 : 0;
}

namespace gdi {

// A DC drawing into bitmap, which counts as selected.
HDC CreateSurfaceDC(DibBitmap* bitmap)
{
    HDC dc = CreateCompatibleDC(nullptr);
    if (dc == nullptr) return nullptr;
    RetargetDC(dc, bitmap);
    return dc;
}

// Moves the selection count from the old bitmap to the new one; a null bitmap leaves the DC
// without one.
void RetargetDC(HDC dc, DibBitmap* bitmap)
{
    if (!IsLiveDC(dc)) return;
    if (dc->s.bitmap) dc->s.bitmap->selectedCount--;
    dc->s.bitmap = bitmap;
    if (bitmap) bitmap->selectedCount++;
}

}  // namespace gdi

// A null DC counts as the screen. Screen DCs and DCs without a writable bitmap report a 1920x1080,
// 32-bit display at 96 dots per inch; HORZSIZE in millimetres is pixels * 254 / 960, so 1920 gives
// 508.
int GetDeviceCaps(HDC dc, int index)
{
    const bool screen = dc == nullptr || (IsLiveDC(dc) && dc->isScreen);
    const DibBitmap* dib = screen ? nullptr : DCBitmap(dc);
    switch (index) {
    case BITSPIXEL: return screen || dib == nullptr ? 32 : dib->bitCount;
    case PLANES: return 1;
    case LOGPIXELSX:
    case LOGPIXELSY: return 96;
    case HORZRES: return screen || dib == nullptr ? 1920 : dib->width;
    case VERTRES: return screen || dib == nullptr ? 1080 : dib->height;
    case HORZSIZE: return (screen || dib == nullptr ? 1920 : dib->width) * 254 / 960;
    case VERTSIZE: return (screen || dib == nullptr ? 1080 : dib->height) * 254 / 960;
    case NUMCOLORS: return (dib && dib->bitCount <= 8) ? static_cast<int>(dib->colors.size()) : -1;
    case SIZEPALETTE: return 0;
    case RASTERCAPS: return 0x7E99;  // no RC_PALETTE: not a palette device
    default: return 0;
    }
}

// The saved state keeps its bitmap selected, so DeleteObject refuses that bitmap while the state
// is kept. Returns the new depth, 1 for the first save.
int SaveDC(HDC dc)
{
    if (!IsLiveDC(dc)) return 0;
    // DeleteObject reads every DC's selections, from any thread: they change under gDCLock.
    std::lock_guard<std::mutex> lock(gDCLock);
    dc->saved.push_back(dc->s);
    if (dc->s.bitmap) dc->s.bitmap->selectedCount++;
    return static_cast<int>(dc->saved.size());
}

// savedDC counts from the bottom when positive and from the top when negative: with 3 saved, -1
// picks 3 and -3 picks 1. The chosen state and all later ones are removed with their bitmap
// counts, and the chosen one becomes current.
BOOL RestoreDC(HDC dc, int savedDC)
{
    if (!IsLiveDC(dc)) return 0;
    int n = static_cast<int>(dc->saved.size());
    int target = savedDC < 0 ? n + savedDC + 1 : savedDC;
    if (target < 1 || target > n) return 0;
    std::lock_guard<std::mutex> lock(gDCLock);
    DCState st = dc->saved[static_cast<size_t>(target - 1)];
    for (int i = target - 1; i < n; ++i)
        if (dc->saved[static_cast<size_t>(i)].bitmap) dc->saved[static_cast<size_t>(i)].bitmap->selectedCount--;
    dc->saved.resize(static_cast<size_t>(target - 1));
    if (dc->s.bitmap) dc->s.bitmap->selectedCount--;
    dc->s = st;
    if (dc->s.bitmap) dc->s.bitmap->selectedCount++;
    // Objects deleted meanwhile fall back to the stock ones.
    if (!IsLive(dc->s.pen)) dc->s.pen = &Stock().pens[1];
    if (!IsLive(dc->s.brush)) dc->s.brush = &Stock().brushes[0];
    if (!IsLive(dc->s.font)) dc->s.font = &Stock().font;
    if (!IsLive(dc->s.palette)) dc->s.palette = &Stock().palette;
    return 1;
}

// ---- Bitmaps ----

HBITMAP CreateDIBSection(HDC /*dc*/, const BITMAPINFO* info, UINT usage, void** bits, void* /*section*/,
                         DWORD /*offset*/)
{
    // *bits is cleared first, so a failed call leaves it null.
    if (bits) *bits = nullptr;
    // The header must be at least 40 bytes; a negative height means top-down, and INT32_MIN is
    // refused because it has no positive counterpart.
    if (info == nullptr || info->bmiHeader.biSize < 40) return nullptr;
    const BITMAPINFOHEADER& h = info->bmiHeader;
    if (h.biWidth <= 0 || h.biHeight == 0 || h.biHeight == INT32_MIN || h.biPlanes != 1) return nullptr;
    if (h.biCompression != BI_RGB && !(h.biCompression == BI_BITFIELDS && (h.biBitCount == 16 || h.biBitCount == 32)))
        return nullptr;
    std::vector<RGBQUAD> colors;
    if (h.biBitCount <= 8) {
        // biClrUsed of 0 means the full 2^bits table; larger values are cut to it.
        uint32_t n = h.biClrUsed ? h.biClrUsed : (1u << h.biBitCount);
        n = std::min<uint32_t>(n, 1u << h.biBitCount);
        // With palette indices the colours come from the default table cut to n, not from
        // bmiColors.
        if (usage == DIB_PAL_COLORS) {
            colors = DefaultColors(h.biBitCount);
            colors.resize(n);
        } else {
            colors.assign(info->bmiColors, info->bmiColors + n);
        }
        // Reserved bytes are stored as 0.
        for (auto& c : colors) c.rgbReserved = 0;
    }
    const bool topDown = h.biHeight < 0;
    auto dib = NewDib(h.biWidth, topDown ? -h.biHeight : h.biHeight, h.biBitCount, topDown, std::move(colors));
    if (!dib) return nullptr;
    // With bitfields the three masks are read from where the colour table would start; any zero
    // mask fails the call, and the unique_ptr frees the bitmap.
    if (h.biCompression == BI_BITFIELDS) {
        const auto* m = reinterpret_cast<const uint32_t*>(info->bmiColors);
        dib->masks[0] = m[0];
        dib->masks[1] = m[1];
        dib->masks[2] = m[2];
        if (dib->masks[0] == 0 || dib->masks[1] == 0 || dib->masks[2] == 0) return nullptr;
    }
    if (bits) *bits = dib->bits;
    return Register<HBITMAP__>(dib.release());
}

// Takes the depth and colour table of the bitmap selected in dc; a dead, screen or bitmap-less DC
// gives 32 bits. A zero width or height gives a 1x1 one-bit bitmap with the default table.
HBITMAP CreateCompatibleBitmap(HDC dc, int width, int height)
{
    int bpp = 32;
    std::vector<RGBQUAD> colors;
    if (IsLiveDC(dc) && !dc->isScreen && dc->s.bitmap) {
        bpp = dc->s.bitmap->bitCount;
        colors = dc->s.bitmap->colors;
    }
    if (width == 0 || height == 0) {
        width = 1;
        height = 1;
        bpp = 1;
        colors.clear();
    }
    auto dib = NewDib(width, height, bpp, false, std::move(colors));
    if (!dib) return nullptr;
    return Register<HBITMAP__>(dib.release());
}

// Source rows are padded to 16 bits, not 32: width 10 at one bit gives (10 + 15) / 16 * 2 = 2
// bytes per source row against a DIB stride of 4, and each row copies the shorter of the two.
HBITMAP CreateBitmap(int width, int height, UINT planes, UINT bitsPerPixel, const void* bits)
{
    int bpp = static_cast<int>(planes * bitsPerPixel);
    auto dib = NewDib(width, height, bpp);
    if (!dib) return nullptr;
    if (bits) {
        int32_t srcStride = ((width * bpp + 15) / 16) * 2;
        const auto* src = static_cast<const uint8_t*>(bits);
        for (int y = 0; y < height; ++y)
            std::memcpy(dib->Row(y), src + static_cast<intptr_t>(y) * srcStride,
                        static_cast<size_t>(std::min(srcStride, dib->stride)));
    }
    return Register<HBITMAP__>(dib.release());
}

// Copies up to count entries from start and returns how many; a bitmap without a table gives 0.
UINT GetDIBColorTable(HDC dc, UINT start, UINT count, RGBQUAD* colors)
{
    DibBitmap* dib = DCBitmap(dc);
    if (dib == nullptr || dib->bitCount > 8 || colors == nullptr) return 0;
    UINT n = 0;
    for (UINT i = start; i < dib->colors.size() && n < count; ++i, ++n) colors[n] = dib->colors[i];
    return n;
}

// Writes within 2^bitCount entries, growing the table when needed, and bumps colorVersion when
// anything was written.
UINT SetDIBColorTable(HDC dc, UINT start, UINT count, const RGBQUAD* colors)
{
    DibBitmap* dib = DCBitmap(dc);
    if (dib == nullptr || dib->bitCount > 8 || colors == nullptr || dib->stock) return 0;
    size_t max = size_t{1} << dib->bitCount;
    UINT n = 0;
    for (size_t i = start; i < max && n < count; ++i, ++n) {
        if (i >= dib->colors.size()) dib->colors.resize(i + 1);
        dib->colors[i] = colors[n];
        dib->colors[i].rgbReserved = 0;
    }
    if (n > 0) ++dib->colorVersion;
    return n;
}

// ---- Objects ----

HGDIOBJ SelectObject(HDC dc, HGDIOBJ object)
{
    // Both the DC and the object must be live.
    if (!IsLiveDC(dc) || !IsLive(object)) return nullptr;
    DCState& s = dc->s;
    if (auto* b = dynamic_cast<DibBitmap*>(object)) {
        if (dc->isScreen) return nullptr;
        // A bitmap can be selected into one memory DC at a time.
        if (b->selectedCount > 0 && s.bitmap != b && !b->stock) return nullptr;
        // Reselecting the same bitmap decrements and increments its count, leaving it unchanged,
        // and returns it.
        DibBitmap* old = s.bitmap;
        if (old) old->selectedCount--;
        s.bitmap = b;
        b->selectedCount++;
        return old;
    }
    if (auto* p = dynamic_cast<PenObj*>(object)) {
        // These swaps take gDCLock because DeleteObject rewrites the selections of all DCs under
        // it.
        std::lock_guard<std::mutex> lock(gDCLock);
        return std::exchange(s.pen, p);
    }
    if (auto* b = dynamic_cast<BrushObj*>(object)) {
        std::lock_guard<std::mutex> lock(gDCLock);
        return std::exchange(s.brush, b);
    }
    if (auto* f = dynamic_cast<FontObj*>(object)) {
        std::lock_guard<std::mutex> lock(gDCLock);
        return std::exchange(s.font, f);
    }
    // A region goes to SelectClipRgn, and its integer result comes back cast to a handle.
    if (auto* r = dynamic_cast<RegionObj*>(object)) {
        int res = SelectClipRgn(dc, r);
        return reinterpret_cast<HGDIOBJ>(static_cast<intptr_t>(res));
    }
    // Palettes are selected through SelectPalette; they and any other type return nullptr here.
    return nullptr;
}

// Stock objects and bitmaps still selected, saved states included, are not deleted.
BOOL DeleteObject(HGDIOBJ object)
{
    if (!IsLive(object) || IsStock(object)) return 0;
    if (auto* b = dynamic_cast<DibBitmap*>(object)) {
        if (b->selectedCount > 0) return 0;
    }
    // Unregistering first makes IsLive refuse the handle before the DCs are rewritten.
    Unregister(object);
    // A pen, brush, font or palette still selected somewhere gives way to the stock one, so that
    // no DC keeps a pointer to a deleted object.
    {
        std::lock_guard<std::mutex> lock(gDCLock);
        StockObjects& st = Stock();
        auto fix = [&](DCState& s) {
            if (s.pen == object) s.pen = &st.pens[1];
            if (s.brush == object) s.brush = &st.brushes[0];
            if (s.font == object) s.font = &st.font;
            if (s.palette == object) s.palette = &st.palette;
        };
        for (const void* p : LiveDCs()) {
            HDC dc = const_cast<HDC>(static_cast<const HDC__*>(p));
            fix(dc->s);
            for (auto& saved : dc->saved) fix(saved);
        }
    }
    // Regions are freed with no DC rewrite here.
    delete object;
    return 1;
}

// For a bitmap a null buffer asks for the size of a DIBSECTION; a buffer that large gets a
// DIBSECTION, one the size of a BITMAP gets that, smaller gets 0. The stock bitmap reports no
// bits.
int GetObject(HGDIOBJ object, int size, void* buffer)
{
    if (!IsLive(object)) return 0;
    if (auto* b = dynamic_cast<DibBitmap*>(object)) {
        BITMAP bm;
        bm.bmType = 0;
        bm.bmWidth = b->width;
        bm.bmHeight = b->height;
        bm.bmWidthBytes = b->stride;
        bm.bmPlanes = 1;
        bm.bmBitsPixel = static_cast<uint16_t>(b->bitCount);
        // The caller may go on to the pixels themselves: a paint batch writes back first.
        FlushShadow(*b, true);
        bm.bmBits = b->stock ? nullptr : b->bits;
        if (buffer == nullptr) return static_cast<int>(sizeof(DIBSECTION));
        if (size >= static_cast<int>(sizeof(DIBSECTION))) {
            DIBSECTION ds;
            ds.dsBm = bm;
            ds.dsBmih.biWidth = b->width;
            ds.dsBmih.biHeight = b->topDown ? -b->height : b->height;
            ds.dsBmih.biBitCount = static_cast<uint16_t>(b->bitCount);
            ds.dsBmih.biCompression = b->masks[0] ? BI_BITFIELDS : BI_RGB;
            ds.dsBmih.biSizeImage = static_cast<uint32_t>(b->stride) * static_cast<uint32_t>(b->height);
            ds.dsBmih.biClrUsed = static_cast<uint32_t>(b->colors.size());
            std::copy(std::begin(b->masks), std::end(b->masks), ds.dsBitfields);
            std::memcpy(buffer, &ds, sizeof ds);
            return static_cast<int>(sizeof ds);
        }
        if (size >= static_cast<int>(sizeof(BITMAP))) {
            std::memcpy(buffer, &bm, sizeof bm);
            return static_cast<int>(sizeof bm);
        }
        return 0;
    }
    if (auto* f = dynamic_cast<FontObj*>(object)) {
        if (buffer == nullptr) return static_cast<int>(sizeof(LOGFONTW));
        if (size < static_cast<int>(sizeof(LOGFONTW))) return 0;
        std::memcpy(buffer, &f->log, sizeof(LOGFONTW));
        return static_cast<int>(sizeof(LOGFONTW));
    }
    if (auto* p = dynamic_cast<PaletteObj*>(object)) {
        // A palette reports only its entry count as a 16-bit value; a null or short buffer gets
        // the size 2 with nothing written.
        if (buffer == nullptr || size < 2) return 2;
        uint16_t n = static_cast<uint16_t>(p->entries.size());
        std::memcpy(buffer, &n, 2);
        return 2;
    }
    if (auto* b = dynamic_cast<BrushObj*>(object)) {
        if (buffer == nullptr) return static_cast<int>(sizeof(LOGBRUSH));
        if (size < static_cast<int>(sizeof(LOGBRUSH))) return 0;
        LOGBRUSH lb{b->style, b->color, static_cast<uintptr_t>(b->hatch)};
        std::memcpy(buffer, &lb, sizeof lb);
        return static_cast<int>(sizeof lb);
    }
    return 0;
}

// Tests the types in order; a live object of another type gives 0.
DWORD GetObjectType(HGDIOBJ object)
{
    if (!IsLive(object)) return 0;
    if (dynamic_cast<DibBitmap*>(object)) return OBJ_BITMAP;
    if (dynamic_cast<PenObj*>(object)) return OBJ_PEN;
    if (dynamic_cast<BrushObj*>(object)) return OBJ_BRUSH;
    if (dynamic_cast<FontObj*>(object)) return OBJ_FONT;
    if (dynamic_cast<RegionObj*>(object)) return OBJ_REGION;
    if (dynamic_cast<PaletteObj*>(object)) return OBJ_PAL;
    return 0;
}

// The brush index is used as the array position as it stands, while pens are counted from
// WHITE_PEN; both stock font indices share one font.
HGDIOBJ GetStockObject(int index)
{
    StockObjects& st = Stock();
    if (index >= WHITE_BRUSH && index <= NULL_BRUSH) return &st.brushes[index];
    if (index >= WHITE_PEN && index <= NULL_PEN) return &st.pens[index - WHITE_PEN];
    if (index == SYSTEM_FONT || index == DEFAULT_GUI_FONT) return &st.font;
    if (index == DEFAULT_PALETTE) return &st.palette;
    return nullptr;
}

// Regions are not kept as selections here and give nullptr.
HGDIOBJ GetCurrentObject(HDC dc, UINT type)
{
    if (!IsLiveDC(dc)) return nullptr;
    switch (type) {
    case OBJ_PEN: return dc->s.pen;
    case OBJ_BRUSH: return dc->s.brush;
    case OBJ_FONT: return dc->s.font;
    case OBJ_BITMAP: return dc->s.bitmap;
    case OBJ_PAL: return dc->s.palette;
    default: return nullptr;
    }
}

// An unknown style becomes solid, a negative width 0, and the colour keeps its low 24 bits.
HPEN CreatePen(int style, int width, COLORREF color)
{
    if (style < PS_SOLID || style > PS_INSIDEFRAME) style = PS_SOLID;
    auto* p = new (std::nothrow) PenObj;
    if (p == nullptr) return nullptr;
    p->style = style;
    p->width = std::max(width, 0);
    p->color = color & 0xFFFFFF;
    return Register<HPEN__>(p);
}

// A user style becomes solid and alternate becomes dot; a cosmetic pen is 1 wide and a geometric
// one at most 10000. A null brush makes a null pen; the brush's other styles and its hatch are
// ignored.
HPEN ExtCreatePen(DWORD style, DWORD width, const LOGBRUSH* brush, DWORD /*styleCount*/, const DWORD* /*styles*/)
{
    auto* p = new (std::nothrow) PenObj;
    if (p == nullptr) return nullptr;
    int s = static_cast<int>(style & PS_STYLE_MASK);
    p->style = s == PS_USERSTYLE ? PS_SOLID : (s == PS_ALTERNATE ? PS_DOT : s);
    p->width = (style & PS_TYPE_MASK) == PS_GEOMETRIC ? static_cast<int>(std::min<DWORD>(width, 10000)) : 1;
    p->color = brush ? (brush->lbColor & 0xFFFFFF) : 0;
    if (brush && brush->lbStyle == BS_NULL) p->style = PS_NULL;
    p->endCap = style & PS_ENDCAP_MASK;
    p->join = style & PS_JOIN_MASK;
    return Register<HPEN__>(p);
}

HBRUSH CreateSolidBrush(COLORREF color)
{
    auto* b = new (std::nothrow) BrushObj;
    if (b == nullptr) return nullptr;
    b->color = color & 0xFFFFFF;
    return Register<HBRUSH__>(b);
}

// Unknown hatch styles are refused.
HBRUSH CreateHatchBrush(int hatch, COLORREF color)
{
    if (hatch < HS_HORIZONTAL || hatch > HS_DIAGCROSS) return nullptr;
    auto* b = new (std::nothrow) BrushObj;
    if (b == nullptr) return nullptr;
    b->style = BS_HATCHED;
    b->hatch = hatch;
    b->color = color & 0xFFFFFF;
    return Register<HBRUSH__>(b);
}

// Hatched brushes go to CreateHatchBrush and a null style is a solid brush with its style changed;
// every other style becomes solid.
HBRUSH CreateBrushIndirect(const LOGBRUSH* brush)
{
    if (brush == nullptr) return nullptr;
    if (brush->lbStyle == BS_HATCHED) return CreateHatchBrush(static_cast<int>(brush->lbHatch), brush->lbColor);
    HBRUSH b = CreateSolidBrush(brush->lbColor);
    if (b && brush->lbStyle == BS_NULL) AsBrush(b)->style = BS_NULL;
    return b;
}

// The face name is terminated at index 31 whatever the caller passed.
HFONT CreateFontIndirectW(const LOGFONTW* font)
{
    if (font == nullptr) return nullptr;
    auto* f = new (std::nothrow) FontObj;
    if (f == nullptr) return nullptr;
    f->log = *font;
    f->log.lfFaceName[31] = 0;
    return Register<HFONT__>(f);
}

// Copies each numeric field as it stands, then converts the face name.
HFONT CreateFontIndirectA(const LOGFONTA* font)
{
    if (font == nullptr) return nullptr;
    LOGFONTW wide;
    wide.lfHeight = font->lfHeight;
    wide.lfWidth = font->lfWidth;
    wide.lfEscapement = font->lfEscapement;
    wide.lfOrientation = font->lfOrientation;
    wide.lfWeight = font->lfWeight;
    wide.lfItalic = font->lfItalic;
    wide.lfUnderline = font->lfUnderline;
    wide.lfStrikeOut = font->lfStrikeOut;
    wide.lfCharSet = font->lfCharSet;
    wide.lfOutPrecision = font->lfOutPrecision;
    wide.lfClipPrecision = font->lfClipPrecision;
    wide.lfQuality = font->lfQuality;
    wide.lfPitchAndFamily = font->lfPitchAndFamily;
    // The name need not be terminated inside its 32 bytes: stop at 31.
    size_t n = 0;
    while (n < 31 && font->lfFaceName[n] != 0) ++n;
    const WideString name = AnsiToWide(ByteString(font->lfFaceName, n));
    // Conversion can change the name's length; at most 31 units are kept, then terminated.
    const size_t m = std::min<size_t>(name.size(), 31);
    std::copy(name.begin(), name.begin() + std::ptrdiff_t(m), wide.lfFaceName);
    wide.lfFaceName[m] = 0;
    return CreateFontIndirectW(&wide);
}

// Accepts only version 0x300 with 1 to 256 entries.
HPALETTE CreatePalette(const LOGPALETTE* palette)
{
    if (palette == nullptr || palette->palVersion != 0x300 || palette->palNumEntries == 0 ||
        palette->palNumEntries > 256)
        return nullptr;
    auto* p = new (std::nothrow) PaletteObj;
    if (p == nullptr) return nullptr;
    p->entries.assign(palette->palPalEntry, palette->palPalEntry + palette->palNumEntries);
    return Register<HPALETTE__>(p);
}

// A null buffer asks for the entry count; otherwise up to count entries are copied from start.
UINT GetPaletteEntries(HPALETTE palette, UINT start, UINT count, PALETTEENTRY* entries)
{
    PaletteObj* p = AsPalette(palette);
    if (p == nullptr) return 0;
    if (entries == nullptr) return static_cast<UINT>(p->entries.size());
    UINT n = 0;
    for (size_t i = start; i < p->entries.size() && n < count; ++i, ++n) entries[n] = p->entries[i];
    return n;
}

// Overwrites existing entries only: the palette does not grow, and a stock palette is refused.
UINT SetPaletteEntries(HPALETTE palette, UINT start, UINT count, const PALETTEENTRY* entries)
{
    PaletteObj* p = AsPalette(palette);
    if (p == nullptr || entries == nullptr || p->stock) return 0;
    UINT n = 0;
    for (size_t i = start; i < p->entries.size() && n < count; ++i, ++n) p->entries[i] = entries[n];
    return n;
}

HPALETTE SelectPalette(HDC dc, HPALETTE palette, BOOL /*forceBackground*/)
{
    PaletteObj* p = AsPalette(palette);
    if (!IsLiveDC(dc) || p == nullptr) return nullptr;
    std::lock_guard<std::mutex> lock(gDCLock);
    return std::exchange(dc->s.palette, p);
}

// A live DC realises 0 entries, as nothing here is a palette device.
UINT RealizePalette(HDC dc)
{
    return IsLiveDC(dc) ? 0 : static_cast<UINT>(-1);  // GDI_ERROR for a bad DC
}

// ---- Attributes ----

namespace {
// Swaps the DCState field named by member and returns the old value, or fail for a dead DC.
template <class T, class F>
T SwapAttr(HDC dc, T value, T fail, F member)
{
    if (!IsLiveDC(dc)) return fail;
    return std::exchange(dc->s.*member, value);
}
}  // namespace

// An out-of-range mode returns 0 and leaves the DC unchanged.
int SetROP2(HDC dc, int mode)
{
    if (mode < R2_BLACK || mode > R2_WHITE) return 0;
    return SwapAttr(dc, mode, 0, &DCState::rop2);
}
int GetROP2(HDC dc) { return IsLiveDC(dc) ? dc->s.rop2 : 0; }
int SetBkMode(HDC dc, int mode)
{
    if (mode != TRANSPARENT && mode != OPAQUE) return 0;
    return SwapAttr(dc, mode, 0, &DCState::bkMode);
}
int GetBkMode(HDC dc) { return IsLiveDC(dc) ? dc->s.bkMode : 0; }
// Colours keep their low 24 bits.
COLORREF SetBkColor(HDC dc, COLORREF color) { return SwapAttr(dc, color & 0xFFFFFF, CLR_INVALID, &DCState::bkColor); }
COLORREF GetBkColor(HDC dc) { return IsLiveDC(dc) ? dc->s.bkColor : CLR_INVALID; }
COLORREF SetTextColor(HDC dc, COLORREF color) { return SwapAttr(dc, color & 0xFFFFFF, CLR_INVALID, &DCState::textColor); }
COLORREF GetTextColor(HDC dc) { return IsLiveDC(dc) ? dc->s.textColor : CLR_INVALID; }
UINT SetTextAlign(HDC dc, UINT align) { return SwapAttr(dc, align, static_cast<UINT>(-1), &DCState::textAlign); }
UINT GetTextAlign(HDC dc) { return IsLiveDC(dc) ? dc->s.textAlign : static_cast<UINT>(-1); }
int SetStretchBltMode(HDC dc, int mode)
{
    if (mode < BLACKONWHITE || mode > HALFTONE) return 0;
    return SwapAttr(dc, mode, 0, &DCState::stretchMode);
}
int GetStretchBltMode(HDC dc) { return IsLiveDC(dc) ? dc->s.stretchMode : 0; }
int SetPolyFillMode(HDC dc, int mode)
{
    if (mode != ALTERNATE && mode != WINDING) return 0;
    return SwapAttr(dc, mode, 0, &DCState::polyFillMode);
}
int GetPolyFillMode(HDC dc) { return IsLiveDC(dc) ? dc->s.polyFillMode : 0; }
// previous, when given, receives the old origin.
BOOL SetBrushOrgEx(HDC dc, int x, int y, TPoint* previous)
{
    if (!IsLiveDC(dc)) return 0;
    if (previous) *previous = dc->s.brushOrigin;
    dc->s.brushOrigin = TPoint{x, y};
    return 1;
}

// ---- World transforms ----

int SetGraphicsMode(HDC dc, int mode)
{
    // Returns the previous mode, or 0 for a dead DC or an unknown mode.
    if (!IsLiveDC(dc) || (mode != GM_COMPATIBLE && mode != GM_ADVANCED)) return 0;
    if (mode == GM_COMPATIBLE) {
        // Refused while a transform other than the identity is set, as in the original.
        const XFORM& x = dc->s.xform;
        if (x.eM11 != 1 || x.eM12 != 0 || x.eM21 != 0 || x.eM22 != 1 || x.eDx != 0 || x.eDy != 0) return 0;
    }
    return std::exchange(dc->s.graphicsMode, mode);
}

int GetGraphicsMode(HDC dc) { return IsLiveDC(dc) ? dc->s.graphicsMode : 0; }

// Only in advanced mode; a transform with zero determinant eM11*eM22 - eM12*eM21 is refused, e.g.
// eM11 = 2, eM12 = 1, eM21 = 4, eM22 = 2 gives 4 - 4 = 0.
BOOL SetWorldTransform(HDC dc, const XFORM* xform)
{
    if (!IsLiveDC(dc) || xform == nullptr || dc->s.graphicsMode != GM_ADVANCED) return 0;
    if (xform->eM11 * xform->eM22 - xform->eM12 * xform->eM21 == 0) return 0;
    dc->s.xform = *xform;
    return 1;
}

// Works in either mode and returns whatever transform is stored.
BOOL GetWorldTransform(HDC dc, XFORM* xform)
{
    if (!IsLiveDC(dc) || xform == nullptr) return 0;
    *xform = dc->s.xform;
    return 1;
}

// Composes in QTransform's double precision and stores the result as floats; a singular product is
// refused and the old transform kept.
BOOL ModifyWorldTransform(HDC dc, const XFORM* xform, DWORD mode)
{
    if (!IsLiveDC(dc) || dc->s.graphicsMode != GM_ADVANCED) return 0;
    if (mode == MWT_IDENTITY) {
        dc->s.xform = XFORM{};
        return 1;
    }
    if (xform == nullptr) return 0;
    auto toQ = [](const XFORM& x) { return QTransform(x.eM11, x.eM12, x.eM21, x.eM22, x.eDx, x.eDy); };
    QTransform cur = toQ(dc->s.xform), m = toQ(*xform), r;
    if (mode == MWT_LEFTMULTIPLY)
        r = m * cur;  // the new transform applies first
    else if (mode == MWT_RIGHTMULTIPLY)
        r = cur * m;
    else
        return 0;
    if (r.m11() * r.m22() - r.m12() * r.m21() == 0) return 0;
    dc->s.xform = XFORM{static_cast<float>(r.m11()), static_cast<float>(r.m12()), static_cast<float>(r.m21()),
                        static_cast<float>(r.m22()), static_cast<float>(r.dx()), static_cast<float>(r.dy())};
    return 1;
}

}  // namespace plat

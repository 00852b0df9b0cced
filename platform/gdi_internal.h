// The objects behind the GDI handles, and the drawing target of a device context for the
// layer's own drawing code (the GDI+ services paint onto device contexts through it).
// PRIVATE to platform/*.cpp: it includes Qt.
#pragma once

#include "platform/gdi.h"
#include "platform/memory_advice.h"
#include "platform/pixel_memory.h"

#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QRegion>
#include <QTransform>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace plat::gdi {

// ---- Objects ----

// Told about every rectangle a drawing call wrote to a bitmap (a window's surface uses it to
// show what was drawn, once per turn of the message loop).
struct DirtySink {
    virtual void Touched(const QRect& deviceRect) = 0;

protected:
    ~DirtySink() = default;
};

// A 32-bit top-down copy of a 24-bit bitmap that paint targets draw on in place while a paint
// batch is open (TPaintBatch), instead of copying each shape's box in and out. It is read from the
// bitmap in blocks of kShadowBlock pixels of a row when a target first needs them, and blocks
// painted on are written back (changed pixels only) when the batch flushes or when the bitmap's
// rows are reached directly (DibBitmap::Row).
constexpr int kShadowBlock = 64;
struct PaintShadow {
    uint32_t* pixels = nullptr;          // width x height, top-down, each pixel 0xFFRRGGBB
    PixelBlock block;                    // under pixels
    int32_t width = 0, height = 0;
    int32_t blocks = 0;                  // blocks in a row
    std::vector<uint8_t> state;          // per block: kShadowUnread, kShadowRead, kShadowPainted
    std::vector<uint8_t> rowUsed;        // per row: some block is read
    int opened = 0;                      // batches open on the bitmap
    bool anyUsed = false;
    bool allRead = false;                // every block is read (or painted): targets need read none
    // One painter over all of pixels, begun when a target first asks for it and kept until the
    // batch closes: targets on the copy borrow it (saved, clipped to their rectangle, restored when
    // they are done) instead of starting a painter of their own for each shape.
    QImage image;                        // declared before painter: the painter ends first
    QPainter painter;
    bool painterLent = false;
    uint32_t* Row(int32_t y) const { return pixels + static_cast<size_t>(y) * static_cast<size_t>(width); }
};
enum : uint8_t { kShadowUnread = 0, kShadowRead = 1, kShadowPainted = 2 };

struct DibBitmap;
// Writes back what a paint batch painted in row y and lets the row be read again from the bitmap:
// every direct access to a bitmap's rows goes through DibBitmap::Row, so it sees (and may change)
// the real pixels.
void ReleaseShadowRow(const DibBitmap& dib, int32_t y);
// Writes back everything a paint batch painted; with drop, every block is read again when next
// needed (after the rows were reached other than through Row).
void FlushShadow(const DibBitmap& dib, bool drop);
// The same for the pixels of a device rectangle only: with drop whole blocks; without, the
// rectangle's pixels go back and the blocks keep their state, and RefreshShadowRect reads the
// rectangle again after it was written directly.
void ReleaseShadowRect(const DibBitmap& dib, const QRect& rect, bool drop);
void RefreshShadowRect(const DibBitmap& dib, const QRect& rect);
// Reads the blocks of a device rectangle that are not read yet, row after row.
void ReadShadowRect(const DibBitmap& dib, const QRect& rect);
// Opens a paint batch on a 24-bit bitmap without colour masks (false: the bitmap takes none) and
// closes it, writing everything back; batches nest.
bool OpenShadow(DibBitmap& dib);
void CloseShadow(DibBitmap& dib);

// A device-independent bitmap: the pixels of every bitmap handle and of every TBitmap.
struct DibBitmap final : HBITMAP__ {
    int32_t width = 0;
    int32_t height = 0;
    int bitCount = 32;           // 1, 4, 8, 16, 24 or 32
    bool topDown = false;        // rows stored top row first
    int32_t stride = 0;          // bytes per row, a multiple of 4
    uint32_t masks[3] = {0, 0, 0};  // 16/32-bit BI_BITFIELDS masks (red, green, blue); 0: BI_RGB
    std::vector<RGBQUAD> colors; // colour table (8 bits or fewer)
    uint64_t colorVersion = 0;   // grows with every SetDIBColorTable
    uint8_t* bits = nullptr;
    PixelBlock storage;
    // Instead of storage: a BMP file in memory whose pixel array holds the pixels (bits points
    // into it), so that the file can be handed out without a copy.
    TLargeBytes file;
    // Device contexts holding it; the stock bitmap is shared by the memory DCs of every thread.
    std::atomic<int> selectedCount{0};
    bool stock = false;
    DirtySink* dirtySink = nullptr;

    std::unique_ptr<PaintShadow> shadow;  // while a paint batch is open

    void Touched(const QRect& r) const
    {
        if (dirtySink != nullptr && !r.isEmpty()) dirtySink->Touched(r);
    }

    uint8_t* Row(int32_t y) const
    {
        if (shadow != nullptr) ReleaseShadowRow(*this, y);
        return RawRow(y);
    }
    // The row as stored, whatever a paint batch holds of it.
    uint8_t* RawRow(int32_t y) const
    {
        return topDown ? bits + static_cast<intptr_t>(y) * stride
                       : bits + static_cast<intptr_t>(height - 1 - y) * stride;
    }
};

struct PenObj final : HPEN__ {
    int style = PS_SOLID;
    int width = 1;             // 0 and 1 draw one-pixel lines
    COLORREF color = 0;
    DWORD endCap = PS_ENDCAP_ROUND;
    DWORD join = PS_JOIN_ROUND;
    bool stock = false;
};

struct BrushObj final : HBRUSH__ {
    UINT style = BS_SOLID;
    int hatch = 0;
    COLORREF color = 0;
    bool stock = false;
};

struct FontObj final : HFONT__ {
    LOGFONTW log;
    bool stock = false;
};

struct RegionObj final : HRGN__ {
    QRegion region;
};

struct PaletteObj final : HPALETTE__ {
    std::vector<PALETTEENTRY> entries;
    bool stock = false;
};

// One figure of a path: points in device coordinates (curves already flattened).
struct PathFigure {
    std::vector<QPointF> points;
    bool closed = false;
};

struct DCState {
    DibBitmap* bitmap = nullptr;
    PenObj* pen = nullptr;
    BrushObj* brush = nullptr;
    FontObj* font = nullptr;
    PaletteObj* palette = nullptr;
    int rop2 = R2_COPYPEN;
    int bkMode = OPAQUE;
    COLORREF bkColor = RGB(255, 255, 255);
    COLORREF textColor = 0;
    UINT textAlign = 0;
    int stretchMode = BLACKONWHITE;
    int polyFillMode = ALTERNATE;
    int graphicsMode = GM_COMPATIBLE;
    XFORM xform;
    bool hasClip = false;
    QRegion clip;  // device coordinates
    TPoint position;
    TPoint brushOrigin;
};

}  // namespace plat::gdi

struct plat::HDC__ {
    gdi::DCState s;
    bool isScreen = false;
    // Path under construction (between BeginPath and EndPath) or finished.
    bool pathOpen = false;
    bool pathDone = false;
    std::vector<gdi::PathFigure> path;
    std::vector<gdi::DCState> saved;
};

namespace plat::gdi {

// Enters a new object into the table of live handles and returns it.
HGDIOBJ RegisterObject(HGDIOBJ obj);

// False for nullptr and for a handle that is not (or no longer) a device context.
bool IsLiveDC(HDC dc);

// The 1 x 1 monochrome bitmap every memory DC starts with.
HBITMAP StockBitmap();

// Casts that return nullptr for a handle of another kind (or a stale one).
DibBitmap* AsBitmap(HGDIOBJ h);
PenObj* AsPen(HGDIOBJ h);
BrushObj* AsBrush(HGDIOBJ h);
FontObj* AsFont(HGDIOBJ h);
RegionObj* AsRegion(HGDIOBJ h);
PaletteObj* AsPalette(HGDIOBJ h);

// Allocates a zero-filled DIB; nullptr when the size is invalid or memory runs out.
// colors: for 8 bits or fewer, the table (empty: a default for the depth).
// A DIB of zeroed pixels; with cleared false the pixels are left as the memory holds them (it may
// be a reused block: the caller writes every byte, row padding included).
std::unique_ptr<DibBitmap> NewDib(int32_t width, int32_t height, int bitCount, bool topDown = false,
                                  std::vector<RGBQUAD> colors = {}, bool cleared = true);
// A bottom-up DIB held in the pixel array of a BMP file in memory (DibBitmap::file), with room
// before it for the headers of a file of this size, depth and colour table. Only the row padding
// is zeroed: the caller writes every pixel.
std::unique_ptr<DibBitmap> NewFileDib(int32_t width, int32_t height, int bitCount, std::vector<RGBQUAD> colors = {});
// A bottom-up DIB over a BMP file the caller filled: its pixels start head bytes in. nullptr,
// leaving file as it is, when the size or depth is invalid or the file is not head bytes and
// height rows of the DIB's stride.
std::unique_ptr<DibBitmap> AdoptFileDib(int32_t width, int32_t height, int bitCount, std::vector<RGBQUAD> colors,
                                        size_t head, TLargeBytes& file);
int32_t DibStride(int32_t width, int bitCount);
// Default colour tables: 1 bit black and white, 4 bits the sixteen VGA colours, 8 bits a colour
// cube with greys.
std::vector<RGBQUAD> DefaultColors(int bitCount);

// Pixels as 0x00RRGGBB (QRgb without alpha) from and to any DIB format. Rows are read from x
// for count pixels; no range checks.
void ReadRowRGB(const DibBitmap& dib, int32_t y, int32_t x, int32_t count, uint32_t* out);
// Writes pixels; colour-table formats take the nearest entry. For 32 bits the fourth byte
// becomes keep4th ? unchanged : 0.
void WriteRowRGB(DibBitmap& dib, int32_t y, int32_t x, int32_t count, const uint32_t* in, bool keep4th = false);
// Nearest colour-table entry (squared distance, first of equals).
int NearestColor(const std::vector<RGBQUAD>& colors, uint32_t rgb);

// Converts a COLORREF (red low) to 0x00RRGGBB, resolving nothing.
inline uint32_t RefToRgb(COLORREF c)
{
    return ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF);
}
inline COLORREF RgbToRef(uint32_t rgb)
{
    return ((rgb >> 16) & 0xFF) | (rgb & 0xFF00) | ((rgb & 0xFF) << 16);
}

// A memory device context drawing on bitmap, which may be held by other such contexts as
// well (a window's surface: its canvas, GetDC and BeginPaint all draw there). RetargetDC moves
// such a context to another bitmap (the surface after a resize).
HDC CreateSurfaceDC(DibBitmap* bitmap);
void RetargetDC(HDC dc, DibBitmap* bitmap);

// The device size of a DC (its bitmap's), 0 x 0 for the screen.
QSize DCSize(HDC dc);
// The logical-to-device transform (identity in GM_COMPATIBLE).
QTransform DCWorldTransform(HDC dc);
// The clip region in device coordinates; false when no clip is set.
bool DCClipRegion(HDC dc, QRegion* region);
// The bitmap selected into a DC (nullptr for the screen and for the stock 1 x 1 bitmap).
DibBitmap* DCBitmap(HDC dc);

// A top-down 32-bit (QImage::Format_RGB32) copy of a device rectangle of a DC's bitmap, to be
// painted on with QPainter in device coordinates offset by -Origin(). Commit() writes back
// every pixel that changed and lies inside the DC's clip region, mapping to the bitmap's format
// (colour tables: nearest entry); pixels left alone stay as they were, to the bit. The
// destructor does not commit.
//
// The copy lives in a buffer kept for the thread and reused, so that drawing many shapes costs no
// fresh pages; Commit compares with the bitmap itself, which holds the original until then.
//
// A painter that can touch only parts of its rows (the stroke of a thin diagonal line) passes
// them as spans: only those pixels are copied and written back; the rest of the image holds
// anything and must not be painted.
struct RowSpan {
    int y, x0, x1;  // device pixels, x1 included
};

class PaintTarget {
public:
    // rect: device rectangle, clipped to the bitmap. Empty when the DC has no bitmap. spans, when
    // given, are sorted by row and do not overlap.
    // opaque: device pixels the painter will cover wholly with an opaque colour; they are not
    // copied (the image holds anything there until painted) but are written back.
    PaintTarget(HDC dc, const QRect& rect, const std::vector<RowSpan>* spans = nullptr, const QRect& opaque = QRect());
    explicit PaintTarget(HDC dc);  // the whole bitmap
    ~PaintTarget();
    PaintTarget(const PaintTarget&) = delete;
    PaintTarget& operator=(const PaintTarget&) = delete;
    bool IsEmpty() const { return FImage.isNull() && !FOnShadow; }
    // On the batch's copy the image is made when first asked for: a target painted through the
    // batch's painter needs none.
    QImage& Image();
    // A painter on Image(), in its coordinates and held to its rectangle, as a painter begun on it
    // would be: the paint batch's own when the image is the batch's copy and no other target holds
    // that painter. With device, it takes device coordinates instead (no translation by Origin()).
    // Call on a target that is not empty; EndPainting (or Commit, or the destructor) gives it back.
    // The painter must not be ended by the caller.
    QPainter& Painter(bool device = false);
    void EndPainting();
    QPoint Origin() const { return FRect.topLeft(); }
    const QRect& Rect() const { return FRect; }
    void Commit();

private:
    // Calls fn(y, x0, x1) (image coordinates, x1 excluded) for each run of the image to copy.
    template <class Fn>
    void ForEachRun(Fn&& fn) const;

    // The bitmap has a paint batch's copy: the image is that copy's rectangle, or (under a clip of
    // several rectangles) a copy of it written back into it.
    void OpenOnShadow(DibBitmap& dib, const QRect& opaque);
    // FImage over a scratch buffer of FRect's size (or its own pixels); false when none can be had.
    bool MakeImage();
    void CommitToShadow(DibBitmap& dib);

    HDC FDC;
    QRect FRect;
    QImage FImage;
    void* FBuffer = nullptr;  // the reused buffer under FImage, when it is one
    std::vector<RowSpan> FSpans;  // empty: the whole rectangle
    std::unique_ptr<QPainter> FOwnPainter;  // when the batch's painter is not to be had
    PaintShadow* FLent = nullptr;           // the batch whose painter this target holds
    bool FOnShadow = false;   // FImage is the batch's copy itself
    bool FFromShadow = false; // FImage is a copy of the batch's copy
};

// The pixels of a one-pixel line from (x0, y0) to (x1, y1), the end point left out, in drawing
// order: fn(x, y) for each. LineTo with a thin pen and LineDDA both walk lines through this, so
// they name the same pixels. Lines longer than kMaxLineSteps are not walked.
constexpr int64_t kMaxLineSteps = int64_t{4} << 24;
template <class Fn>
void WalkLine(int64_t x0, int64_t y0, int64_t x1, int64_t y1, Fn&& fn)
{
    int64_t x = x0, y = y0;
    const int64_t dx = x1 > x0 ? x1 - x0 : x0 - x1, dy = y1 > y0 ? y1 - y0 : y0 - y1;
    const int sx = x1 > x0 ? 1 : -1, sy = y1 > y0 ? 1 : -1;
    const int64_t steps = dx > dy ? dx : dy;
    if (steps > kMaxLineSteps) return;
    int64_t err = dx - dy;
    for (int64_t i = 0; i < steps; ++i) {
        fn(x, y);
        const int64_t e2 = 2 * err;
        if (e2 > -dy) {
            err -= dy;
            x += sx;
        }
        if (e2 < dx) {
            err += dx;
            y += sy;
        }
    }
}

// The pixels of WalkLine whose major coordinate (x when |dx| >= |dy|, else y) lies inside
// [left, right] or [top, bottom], with their step numbers: fn(step, x, y), in order. Step i of
// the walk moves the major coordinate by i and the minor one by
// floor((2 i minor + major - 1) / (2 major)), so a long line costs only its steps inside the box.
template <class Fn>
void WalkLineInside(int64_t x0, int64_t y0, int64_t x1, int64_t y1, int64_t left, int64_t top, int64_t right,
                    int64_t bottom, Fn&& fn)
{
    const int64_t dx = x1 > x0 ? x1 - x0 : x0 - x1, dy = y1 > y0 ? y1 - y0 : y0 - y1;
    const int64_t sx = x1 > x0 ? 1 : -1, sy = y1 > y0 ? 1 : -1;
    const int64_t steps = dx > dy ? dx : dy;
    if (steps == 0 || steps > kMaxLineSteps) return;
    const bool xMajor = dx >= dy;
    const int64_t major = xMajor ? dx : dy, minor = xMajor ? dy : dx;
    const int64_t start = xMajor ? x0 : y0, dir = xMajor ? sx : sy;
    const int64_t lo = xMajor ? left : top, hi = xMajor ? right : bottom;
    int64_t from = dir > 0 ? lo - start : start - hi;
    int64_t to = dir > 0 ? hi - start : start - lo;
    if (from < 0) from = 0;
    if (to > steps - 1) to = steps - 1;
    for (int64_t i = from; i <= to; ++i) {
        const int64_t n = (2 * i * minor + major - 1) / (2 * major);
        fn(i, xMajor ? x0 + sx * i : x0 + sx * n, xMajor ? y0 + sy * n : y0 + sy * i);
    }
}

// Raster-operation helpers shared by the drawing code.
uint32_t ApplyRop2(int rop2, uint32_t pen, uint32_t dst);
uint32_t ApplyRop3(uint8_t rop3, uint32_t pat, uint32_t src, uint32_t dst);
// True where a hatch brush of the style draws its colour at (x, y) of its 8 x 8 cell (taken
// modulo 8); any other style draws everywhere.
bool HatchOn(int hatch, int x, int y);

}  // namespace plat::gdi

namespace plat::ui {
// A device context on a window's surface (nullptr for a window without one); GetDC(hwnd).
HDC WindowDC(HWND hwnd);
}  // namespace plat::ui

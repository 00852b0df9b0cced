/*
 * Picks pixels for the magic wand by comparing each channel with a seed pixel. TMatcher works out
 * one bit plane of matches row by row, as rows are asked for. FillRegion grows the 4-connected
 * region from the seed by filling spans and records visited pixels and a bounding box in a
 * TRegion. The mask functions write that region, optionally widened by one pixel, or every
 * matching pixel. The outline function scales the region up four times into a cell grid, marks the
 * cells bordering it, follows them with 8-direction chain codes, and turns the direction changes
 * into corner points in pixel units.
 */
#include "imaging/proc/vantrelproc_wand.h"

#include "imaging/core/qxbitmap.h"
#include "imaging/core/qxmask.h"

#include <algorithm>
#include <cstdlib>
#include <new>
#include <vector>

namespace imaging {

namespace {

// One bit per pixel, rows of width div 8 + 1 bytes, zero-filled.
class TBitPlane {
public:
    // Rows are width / 8 + 1 bytes, so a width of 16 gives 3 bytes and a width of 13 gives 2.
    // Returns false when IsPlausibleBlockSize rejects the total size or the vector cannot be
    // allocated. Pixel x sits at bit x & 7 of byte x >> 3, with the lowest bit first.
    bool Allocate(int32_t width, int32_t height)
    {
        FRowLen = int64_t(width) / 8 + 1;
        const int64_t size = FRowLen * height;
        if (!IsPlausibleBlockSize(size)) return false;
        try {
            FBits.assign(size_t(size), 0);
        } catch (const std::bad_alloc&) {
            return false;
        }
        return true;
    }
    // There is no bounds check: callers keep x and y inside the allocated plane.
    bool Get(int32_t x, int32_t y) const { return (FBits[size_t(y * FRowLen + (x >> 3))] >> (x & 7)) & 1; }
    void Set(int32_t x, int32_t y) { FBits[size_t(y * FRowLen + (x >> 3))] |= uint8_t(1 << (x & 7)); }
    uint8_t* Row(int32_t y) { return FBits.data() + y * FRowLen; }

private:
    int64_t FRowLen = 0;
    std::vector<uint8_t> FBits;
};

// Which pixels match the seed colour, worked out a row at a time when a row is first asked for.
class TMatcher {
public:
    TMatcher(TQXBitmap& bitmap, int32_t x, int32_t y, int32_t tolerance)
        : FBitmap(bitmap), FWidth(bitmap.GetWidth()), FHeight(bitmap.GetHeight()), FTolerance(tolerance)
    {
        // The seed colour is read once here, so callers check that the seed lies inside the image
        // before constructing.
        FSeed = bitmap.GetPixelRGB(x, y);
    }
    // Must succeed before Matches is called: both the plane and the row flags are indexed without
    // checks.
    bool Allocate()
    {
        if (!FMatches.Allocate(FWidth, FHeight)) return false;
        try {
            FReady.assign(size_t(FHeight), 0);
        } catch (const std::bad_alloc&) {
            return false;
        }
        return true;
    }
    bool Matches(int32_t x, int32_t y)
    {
        // A row costs nothing until one of its pixels is asked about. After that its bits are
        // final.
        if (!FReady[size_t(y)]) ComputeRow(y);
        return FMatches.Get(x, y);
    }

private:
    // Each channel must be within the tolerance inclusively. With seed (100, 50, 50) and tolerance
    // 10, (110, 40, 60) matches but (111, 50, 50) does not. A tolerance of 0 matches only the
    // exact colour.
    bool Close(TQXRGB c) const
    {
        return std::abs(c.r - FSeed.r) <= FTolerance && std::abs(c.g - FSeed.g) <= FTolerance &&
               std::abs(c.b - FSeed.b) <= FTolerance;
    }
    // There are direct scanline paths for 24-bit RGB and 8-bit grey, where grey is compared as
    // three equal channels. Every other format goes through GetPixelRGB pixel by pixel.
    void ComputeRow(int32_t y)
    {
        FReady[size_t(y)] = 1;
        uint8_t* bits = FMatches.Row(y);
        const TQXPixelFormat format = FBitmap.GetPixelFormat();
        if (format == qx24RGB) {
            const auto* px = reinterpret_cast<const TQXRGB*>(FBitmap.GetScanline(y));
            for (int32_t x = 0; x < FWidth; ++x)
                if (Close(px[x])) bits[x >> 3] |= uint8_t(1 << (x & 7));
        } else if (format == qx8g) {
            const uint8_t* px = FBitmap.GetScanline(y);
            for (int32_t x = 0; x < FWidth; ++x)
                if (Close(TQXRGB{px[x], px[x], px[x]})) bits[x >> 3] |= uint8_t(1 << (x & 7));
        } else {
            for (int32_t x = 0; x < FWidth; ++x)
                if (Close(FBitmap.GetPixelRGB(x, y))) bits[x >> 3] |= uint8_t(1 << (x & 7));
        }
    }

    TQXBitmap& FBitmap;
    int32_t FWidth, FHeight, FTolerance;
    TQXRGB FSeed{};
    TBitPlane FMatches;
    std::vector<uint8_t> FReady;
};

struct TRegion {
    TBitPlane visited;
    // The box starts empty (right < left). FillRegion leaves it like that when the seed itself
    // does not match.
    int32_t left = 0, top = 0, right = -1, bottom = -1;  // bounding box, inclusive
};

// The 4-connected matching region around the seed, by filling spans of rows. Each stacked
// record names a row to scan, the span of its parent row and the direction it came from.
bool FillRegion(TQXBitmap& bitmap, int32_t seedX, int32_t seedY, int32_t tolerance, TRegion& region)
{
    const int32_t width = bitmap.GetWidth(), height = bitmap.GetHeight();
    TMatcher matcher(bitmap, seedX, seedY, tolerance);
    if (!matcher.Allocate() || !region.visited.Allocate(width, height)) return false;
    struct TSpan {
        int32_t y, left, right, dir;
    };
    std::vector<TSpan> stack;
    // Starting left and top at the far edges lets the min calls in fillRun pull them in to the
    // first run.
    region.left = width;
    region.top = height;
    // A pixel can be filled only once, because visited pixels are never fillable again. This keeps
    // the stack walk finite.
    const auto fillable = [&](int32_t x, int32_t y) { return !region.visited.Get(x, y) && matcher.Matches(x, y); };
    // Marks the run through x on row y and returns its ends.
    const auto fillRun = [&](int32_t x, int32_t y, int32_t& lx, int32_t& rx) {
        lx = x;
        while (lx > 0 && fillable(lx - 1, y)) --lx;
        rx = x;
        while (rx + 1 < width && fillable(rx + 1, y)) ++rx;
        for (int32_t i = lx; i <= rx; ++i) region.visited.Set(i, y);
        region.left = std::min(region.left, lx);
        region.right = std::max(region.right, rx);
        region.top = std::min(region.top, y);
        region.bottom = std::max(region.bottom, y);
    };
    // A seed pixel that does not match gives true with an empty region, not a failure.
    if (!fillable(seedX, seedY)) return true;
    int32_t lx, rx;
    fillRun(seedX, seedY, lx, rx);
    try {
        // Rows above and below the seed run are pushed without a range check. Out-of-range rows
        // are dropped when popped.
        stack.push_back({seedY - 1, lx, rx, -1});
        stack.push_back({seedY + 1, lx, rx, +1});
        while (!stack.empty()) {
            const TSpan s = stack.back();
            stack.pop_back();
            if (s.y < 0 || s.y >= height) continue;
            // Scans the parent span on this row. Each fillable pixel starts a run, and x jumps to
            // the run's end so the run is not scanned twice.
            for (int32_t x = s.left; x <= s.right; ++x) {
                if (!fillable(x, s.y)) continue;
                fillRun(x, s.y, lx, rx);
                stack.push_back({s.y + s.dir, lx, rx, s.dir});
                // A run reaching past its parent may lead back round in the other direction.
                if (lx < s.left || rx > s.right) stack.push_back({s.y - s.dir, lx, rx, -s.dir});
                x = rx;
            }
        }
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

// The region grown by its eight neighbours (inside the image), box included.
bool GrowRegion(const TRegion& region, int32_t width, int32_t height, TRegion& grown)
{
    // The grown box is the region's box widened by one and clipped to the image. Each region pixel
    // marks its 3 by 3 neighbourhood.
    if (!grown.visited.Allocate(width, height)) return false;
    grown.left = std::max(region.left - 1, 0);
    grown.top = std::max(region.top - 1, 0);
    grown.right = std::min(region.right + 1, width - 1);
    grown.bottom = std::min(region.bottom + 1, height - 1);
    for (int32_t y = region.top; y <= region.bottom; ++y)
        for (int32_t x = region.left; x <= region.right; ++x) {
            if (!region.visited.Get(x, y)) continue;
            for (int32_t v = std::max(y - 1, 0); v <= std::min(y + 1, height - 1); ++v)
                for (int32_t u = std::max(x - 1, 0); u <= std::min(x + 1, width - 1); ++u) grown.visited.Set(u, v);
        }
    return true;
}

bool InsideImage(TQXBitmap& bitmap, int32_t x, int32_t y)
{
    // Returns false for an empty bitmap as well as for a point outside it.
    return !bitmap.IsEmpty() && x >= 0 && y >= 0 && x < bitmap.GetWidth() && y < bitmap.GetHeight();
}

// Chain directions by code (y grows downward), and the order they are tried in.
constexpr int32_t kCodeDX[8] = {1, 1, 0, -1, -1, -1, 0, 1};
constexpr int32_t kCodeDY[8] = {0, -1, -1, -1, 0, 1, 1, 1};
// Straight steps are tried before diagonal ones.
constexpr int32_t kTryOrder[8] = {0, 2, 4, 6, 1, 3, 5, 7};

// These are the grid cell states. A border cell becomes kTraced once the trace has passed it, so
// it is never followed twice.
enum : uint8_t { kEmpty = 0, kInside = 1, kTraced = 2, kBorder = 3 };

}  // namespace

// With grow, the neighbours are written straight into the mask and no grown region is built, so a
// pixel may be set several times. Without grow, only the region's pixels are set.
void MagicWandFillMask(TQXBitmap& bitmap, int32_t x, int32_t y, int32_t tolerance, TQXMask& mask, int32_t maskValue,
                       bool grow)
{
    if (!InsideImage(bitmap, x, y)) return;
    TRegion region;
    if (!FillRegion(bitmap, x, y, tolerance, region)) return;
    const int32_t width = bitmap.GetWidth(), height = bitmap.GetHeight();
    for (int32_t v = region.top; v <= region.bottom; ++v)
        for (int32_t u = region.left; u <= region.right; ++u) {
            if (!region.visited.Get(u, v)) continue;
            if (!grow) {
                mask.SetPixel(u, v, maskValue);
                continue;
            }
            for (int32_t gy = std::max(v - 1, 0); gy <= std::min(v + 1, height - 1); ++gy)
                for (int32_t gx = std::max(u - 1, 0); gx <= std::min(u + 1, width - 1); ++gx)
                    mask.SetPixel(gx, gy, maskValue);
        }
}

// Scans the whole image, so every row of the matcher gets computed. Connection to the seed plays
// no part.
void MagicWandColorMask(TQXBitmap& bitmap, int32_t x, int32_t y, int32_t maskValue, TQXMask& mask, int32_t tolerance)
{
    if (!InsideImage(bitmap, x, y)) return;
    TMatcher matcher(bitmap, x, y, tolerance);
    if (!matcher.Allocate()) return;
    const int32_t width = bitmap.GetWidth(), height = bitmap.GetHeight();
    for (int32_t v = 0; v < height; ++v)
        for (int32_t u = 0; u < width; ++u)
            if (matcher.Matches(u, v)) mask.SetPixel(u, v, maskValue);
}

// Returns nullptr with count 0 on every failure, and also when the region is empty. On success
// count is the number of points in the returned array.
std::unique_ptr<plat::TPoint[]> MagicWandOutline(TQXBitmap& bitmap, int32_t x, int32_t y, int32_t& count,
                                                 int32_t tolerance, bool grow)
{
    count = 0;
    if (!InsideImage(bitmap, x, y)) return nullptr;
    TRegion filled;
    if (!FillRegion(bitmap, x, y, tolerance, filled) || filled.right < filled.left) return nullptr;
    TRegion grownRegion;
    if (grow && !GrowRegion(filled, bitmap.GetWidth(), bitmap.GetHeight(), grownRegion)) return nullptr;
    const TRegion& region = grow ? grownRegion : filled;

    // A grid of 4 by 4 cells per pixel of the box, two cells of border all round.
    const int64_t boxW = int64_t(region.right) - region.left + 1, boxH = int64_t(region.bottom) - region.top + 1;
    // Each box pixel covers 4 by 4 cells, plus two cells of margin on each side. A 3 by 2 box
    // gives a grid 16 by 12 with region pixel (u, v) at cells 2 + 4u..5 + 4u across.
    const int64_t gw = 4 * boxW + 4, gh = 4 * boxH + 4;
    if (!IsPlausibleBlockSize(gw * gh)) return nullptr;
    std::vector<uint8_t> grid;
    try {
        grid.assign(size_t(gw * gh), kEmpty);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    const auto cell = [&](int64_t cx, int64_t cy) -> uint8_t& { return grid[size_t(cy * gw + cx)]; };
    for (int64_t v = 0; v < boxH; ++v)
        for (int64_t u = 0; u < boxW; ++u) {
            if (!region.visited.Get(int32_t(region.left + u), int32_t(region.top + v))) continue;
            for (int64_t cy = 2 + 4 * v; cy < 6 + 4 * v; ++cy)
                std::fill_n(&cell(2 + 4 * u, cy), 4, kInside);
        }

    // Border cells: the empty cells beside each run of region cells, along rows and columns.
    for (int64_t cy = 0; cy < gh; ++cy)
        for (int64_t cx = 1; cx + 1 < gw; ++cx) {
            if (cell(cx, cy) != kInside) continue;
            if (cell(cx - 1, cy) != kInside) cell(cx - 1, cy) = kBorder;
            if (cell(cx + 1, cy) != kInside) cell(cx + 1, cy) = kBorder;
        }
    for (int64_t cx = 0; cx < gw; ++cx)
        for (int64_t cy = 1; cy + 1 < gh; ++cy) {
            if (cell(cx, cy) != kInside) continue;
            if (cell(cx, cy - 1) != kInside) cell(cx, cy - 1) = kBorder;
            if (cell(cx, cy + 1) != kInside) cell(cx, cy + 1) = kBorder;
        }

    // Start at the border cell nearest the top-left corner of the border's box.
    int64_t minX = gw, minY = gh;
    for (int64_t cy = 0; cy < gh; ++cy)
        for (int64_t cx = 0; cx < gw; ++cx)
            if (cell(cx, cy) == kBorder) {
                minX = std::min(minX, cx);
                minY = std::min(minY, cy);
            }
    int64_t startX = -1, startY = -1, best = INT64_MAX;
    for (int64_t cy = 0; cy < gh; ++cy)
        for (int64_t cx = 0; cx < gw; ++cx)
            if (cell(cx, cy) == kBorder) {
                const int64_t d = (cx - minX) * (cx - minX) + (cy - minY) * (cy - minY);
                if (d < best) {
                    best = d;
                    startX = cx;
                    startY = cy;
                }
            }
    if (startX < 0) return nullptr;
    // The start is marked traced at once, so the walk cannot step straight back onto it.
    cell(startX, startY) = kTraced;

    std::vector<uint8_t> chain;
    int64_t cx = startX, cy = startY;
    // The walk begins with code 1 (up and right) as its preferred direction.
    int32_t last = 1;
    const auto holds = [&](int64_t nx, int64_t ny, uint8_t value) {
        return nx >= 0 && ny >= 0 && nx < gw && ny < gh && cell(nx, ny) == value;
    };
    try {
        // Each step keeps the previous direction if its cell is an untraced border cell; otherwise
        // it takes the first such cell in kTryOrder. The walk ends when no neighbouring border
        // cell is left untraced.
        for (;;) {
            int32_t found = -1;
            if (holds(cx + kCodeDX[last], cy + kCodeDY[last], kBorder)) {
                found = last;
            } else {
                for (int32_t code : kTryOrder)
                    if (holds(cx + kCodeDX[code], cy + kCodeDY[code], kBorder)) {
                        found = code;
                        break;
                    }
            }
            if (found < 0) break;
            cx += kCodeDX[found];
            cy += kCodeDY[found];
            cell(cx, cy) = kTraced;
            chain.push_back(uint8_t(found));
            last = found;
        }
        // When the walk stops next to the start, one more code closes the chain onto it.
        for (int32_t code = 0; code < 8; ++code)
            if ((cx != startX || cy != startY) && cx + kCodeDX[code] == startX && cy + kCodeDY[code] == startY) {
                chain.push_back(uint8_t(code));
                break;
            }

        // Quarter-pixel positions: a point where the chain turns, then divided down to pixels.
        std::vector<plat::TPoint> points;
        // A border cell left of pixel u sits at cell 1 + 4u. That gives px = 4(left + u), and px
        // >> 2 is the pixel's left corner. The cell right of it, 6 + 4u, gives left + u + 1.
        int64_t px = startX + 4 * int64_t(region.left) - 1, py = startY + 4 * int64_t(region.top) - 1;
        const int64_t firstX = px, firstY = py;
        const auto emit = [&] { points.push_back(plat::TPoint{int32_t(px >> 2), int32_t(py >> 2)}); };
        emit();
        for (size_t i = 0; i < chain.size(); ++i) {
            // One point is emitted at the start and one at every change of direction, so a
            // straight edge contributes only its ends.
            if (i > 0 && chain[i] != chain[i - 1]) emit();
            px += kCodeDX[chain[i]];
            py += kCodeDY[chain[i]];
        }
        // An outline that does not close ends where the trace stopped.
        if (px != firstX || py != firstY) emit();
        // The point count must fit the int32 count that is handed back.
        if (points.size() > size_t(INT32_MAX)) return nullptr;
        auto result = std::make_unique<plat::TPoint[]>(points.size());
        std::copy(points.begin(), points.end(), result.get());
        count = int32_t(points.size());
        return result;
    } catch (const std::bad_alloc&) {
        count = 0;
        return nullptr;
    }
}

}  // namespace imaging

/*
 * Builds GDI regions for the transition painters. TComplexRegion collects rectangles directly into
 * an RGNDATA block: header space first, then 16-byte rectangles. It hands the whole block to
 * ExtCreateRegion, so a pattern of many strips becomes one region in a single call. The bar, shred
 * and speckle builders each fill one such list per call and return its region. Shreds and speckles
 * draw from the shared generator, so the caller's seed decides their pattern. The remaining
 * functions compute grid centres, pie and polygon vertices and rotated points, rounding through
 * RoundExtended.
 */
#include "imaging/proc/transitions_regions.h"

#include "platform/mathutil.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace imaging {

namespace {

// The rectangles start at this offset in the block. MakeRegion fills the header bytes in front of
// them only when the region is made.
constexpr size_t kHeaderSize = sizeof(plat::RGNDATAHEADER);  // 32
constexpr size_t kRectSize = sizeof(plat::TRect);            // 16
// The block holds the header, the rectangles and four spare bytes (RGNDATA's Buffer member).
constexpr size_t kBlockExtra = 36;
// Capacity step, in rectangles. The block is reallocated once per 500 additions, each time to
// capacity × 16 + 36 bytes.
constexpr int32_t kGrowth = 500;

// Narrows a 64-bit value to int32 by saturating at the ends instead of wrapping: 3000000000
// becomes 2147483647.
int32_t ClampInt(int64_t v)
{
    return static_cast<int32_t>(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(),
                                                    std::numeric_limits<int32_t>::max()));
}

}  // namespace

int32_t RoundExtended(long double x)
{
    // NaN is the only value unequal to itself, and it returns 0 here. Every comparison below is
    // false for NaN, so it would otherwise reach the cast.
    if (!(x == x)) return 0;
    constexpr long double lo = std::numeric_limits<int32_t>::min();
    constexpr long double hi = std::numeric_limits<int32_t>::max();
    x = std::nearbyintl(x);  // the default rounding mode: halves to even
    // Values out of range saturate: 3e9 gives 2147483647 and −inf gives −2147483648. Halves go to
    // even, so 2.5 gives 2 and 3.5 gives 4.
    return static_cast<int32_t>(x < lo ? lo : (x > hi ? hi : x));
}

// ---- TComplexRegion ----

void TComplexRegion::Clear()
{
    // Swapping with an empty vector releases the storage, which clear() alone would keep.
    std::vector<uint8_t>().swap(FData);
    FCapacity = 0;
    FCount = 0;
    // The bounds start inverted, so the first AddRect's min and max take that rectangle's own
    // edges.
    FBounds = plat::TRect{2147483647, 2147483647, -2147483647, -2147483647};
}

void TComplexRegion::AddRect(int32_t Left, int32_t Top, int32_t Right, int32_t Bottom)
{
    // The block grows only when full. Growing reallocates it, so a pointer from Data() must not be
    // kept across AddRect.
    if (FCount == FCapacity) {
        // Refuses a capacity past the int32 range rather than letting FCapacity wrap.
        if (FCapacity > std::numeric_limits<int32_t>::max() - kGrowth) throw std::bad_alloc();
        FCapacity += kGrowth;
        FData.resize(static_cast<size_t>(FCapacity) * kRectSize + kBlockExtra);
    }
    const plat::TRect r{Left, Top, Right, Bottom};
    // Rectangle number FCount lands after the 32 header bytes, so the third one (FCount 2) starts
    // at byte 64.
    std::memcpy(FData.data() + kHeaderSize + static_cast<size_t>(FCount) * kRectSize, &r, kRectSize);
    ++FCount;
    // Bounds use the raw edges as given, so an inverted rectangle widens them by its stored
    // values.
    FBounds.Left = std::min(FBounds.Left, Left);
    FBounds.Top = std::min(FBounds.Top, Top);
    FBounds.Right = std::max(FBounds.Right, Right);
    FBounds.Bottom = std::max(FBounds.Bottom, Bottom);
}

plat::HRGN TComplexRegion::MakeRegion()
{
    // An empty list yields no region at all rather than an empty one; callers treat that as
    // drawing nothing.
    if (FCount == 0) return nullptr;
    plat::RGNDATAHEADER h;
    // The header is written only now, over the 32 bytes AddRect left free, so its count and bounds
    // match the rectangles added so far.
    h.dwSize = kHeaderSize;
    h.iType = 1;  // RDH_RECTANGLES
    h.nCount = static_cast<plat::DWORD>(FCount);
    h.nRgnSize = 16;
    h.rcBound = FBounds;
    std::memcpy(FData.data(), &h, sizeof h);
    // The length covers the used rectangles, the header and the four spare bytes, not the unused
    // capacity: 3 rectangles give 3 × 16 + 36 = 84.
    const auto length = static_cast<plat::DWORD>(static_cast<size_t>(FCount) * kRectSize + kBlockExtra);
    // With no transform, the rectangles are used in the coordinates as stored.
    return plat::ExtCreateRegion(nullptr, length, reinterpret_cast<const plat::RGNDATA*>(FData.data()));
}

// ---- Strip builders ----

plat::HRGN BarsRegion(int32_t A, int32_t B, int32_t W, int32_t H, int32_t ModeH, int32_t ModeV)
{
    TComplexRegion rgn;
    // Strip thickness is at least 1 for non-negative sizes: W = 200, H = 100 gives s = 3. The s >
    // 0 tests exclude negative sizes.
    const int64_t s = std::min(W, H) / 50 + 1;
    if (s > 0 && ModeH != 0) {
        // When A > W the loop visits the odd strips (y = s, 3s, …) and adds each even strip above
        // it in full; otherwise it visits the even strips. The bound H + s lets the last strip run
        // past H so the bottom remainder is covered, and the 64-bit counter cannot wrap.
        for (int64_t y = A > W ? s : 0; y < int64_t{H} + s; y += 2 * s) {
            const auto y0 = static_cast<int32_t>(y), y1 = static_cast<int32_t>(y + s);
            if (A > W) {
                if (ModeH == 1 || ModeH == 4) rgn.AddRect(2 * W - A, y0, W, y1);
                if (ModeH == 2 || ModeH == 5) rgn.AddRect(0, y0, A - W, y1);
                // This is the completed even strip. With W = 200, H = 100, s = 3 and A = 250 it is
                // (0, 0, 200, 3), and mode 1 adds the odd strip (150, 3, 200, 6).
                rgn.AddRect(0, static_cast<int32_t>(y - s), W, y0);
            } else {
                if (ModeH == 1 || ModeH == 5) rgn.AddRect(W - A, y0, W, y1);
                if (ModeH == 2 || ModeH == 4) rgn.AddRect(0, y0, A, y1);
                // Mode 3 grows each odd strip from the left and each even one from the right. When
                // A > W it adds only the full even strips.
                if (ModeH == 3) {
                    rgn.AddRect(0, y1, A, static_cast<int32_t>(y + 2 * s));
                    rgn.AddRect(W - A, y0, W, y1);
                }
            }
        }
    }
    // The vertical pass mirrors the horizontal one with x, B and H. Both passes add to the same
    // list, so the crisscross modes get their union.
    if (s > 0 && ModeV != 0) {
        for (int64_t x = B > H ? s : 0; x < int64_t{W} + s; x += 2 * s) {
            const auto x0 = static_cast<int32_t>(x), x1 = static_cast<int32_t>(x + s);
            if (B > H) {
                if (ModeV == 1 || ModeV == 4) rgn.AddRect(x0, 2 * H - B, x1, H);
                if (ModeV == 2 || ModeV == 5) rgn.AddRect(x0, 0, x1, B - H);
                rgn.AddRect(static_cast<int32_t>(x - s), 0, x0, H);
            } else {
                if (ModeV == 1 || ModeV == 5) rgn.AddRect(x0, H - B, x1, H);
                if (ModeV == 2 || ModeV == 4) rgn.AddRect(x0, 0, x1, B);
                if (ModeV == 3) {
                    rgn.AddRect(x1, 0, static_cast<int32_t>(x + 2 * s), B);
                    rgn.AddRect(x0, H - B, x1, H);
                }
            }
        }
    }
    return rgn.MakeRegion();
}

plat::HRGN ShredsRegion(int32_t CurW, int32_t CurH, int32_t W, int32_t H, int32_t ModeH, int32_t ModeV)
{
    TComplexRegion rgn;
    // Shred thickness: W = 400, H = 300 gives s = 2.
    const int32_t s = std::min(W, H) / 200 + 1;
    // Only negative sizes make s non-positive; returning here avoids a loop that never advances.
    if (s <= 0) return nullptr;
    // The remainder of each size by s is added to every strip, so the last strip still reaches the
    // edge. Neighbouring strips then overlap by that many pixels.
    const int32_t gH = H % s, gW = W % s, xc = W / 2, yc = H / 2;
    if (ModeH != 0) {
        // The ends are ragged by a tenth of the frame only while the extent is short of it. Once
        // CurW reaches W, every strip ends exactly at CurW.
        const int32_t jag = CurW < W ? W / 10 : 0;
        for (int32_t y = 0; y < H; y += s) {
            // Each strip takes one draw, in strip order, so the edge's shape follows the
            // generator's seed. r is CurW shifted by Random(2 × jag) − jag.
            int32_t r = plat::Random(2 * jag) + CurW - jag;
            const int32_t y1 = y + s + gH;
            switch (ModeH) {
            case 1: rgn.AddRect(W - r, y, W, y1); break;
            case 2: rgn.AddRect(0, y, r, y1); break;
            case 3:
                // Modes 3 and 4 split the drawn length between two ends, each end getting half.
                r /= 2;
                rgn.AddRect(xc - r, y, xc, y1);
                rgn.AddRect(xc, y, xc + r, y1);
                break;
            case 4:
                r /= 2;
                rgn.AddRect(W - r, y, W, y1);
                rgn.AddRect(0, y, r, y1);
                break;
            default: break;
            }
        }
    }
    if (ModeV != 0) {
        const int32_t jag = CurH < H ? H / 10 : 0;
        for (int32_t x = 0; x < W; x += s) {
            int32_t r = plat::Random(2 * jag) + CurH - jag;
            const int32_t x1 = x + s + gW;
            switch (ModeV) {
            case 1: rgn.AddRect(x, H - r, x1, H); break;
            case 2: rgn.AddRect(x, 0, x1, r); break;
            case 3:
                r /= 2;
                rgn.AddRect(x, yc - r, x1, yc);
                rgn.AddRect(x, yc, x1, yc + r);
                break;
            case 4:
                r /= 2;
                rgn.AddRect(x, H - r, x1, H);
                rgn.AddRect(x, 0, x1, r);
                break;
            default: break;
            }
        }
    }
    return rgn.MakeRegion();
}

namespace {

// The fringe of one strip: blocks at distance k = count .. 1 from the edge, each kept when
// Random(k) <= 1 (k within the threshold) or <= 0 (beyond it). at(k) gives the block's start.
template <class Add>
void SpeckleFringe(int32_t count, int32_t threshold, Add&& add)
{
    // Blocks are tried from the farthest (k = count) inward with one draw each, so every strip
    // consumes draws in the same order. A larger k needs a smaller draw relative to its range.
    // Past the threshold, only a draw of 0 keeps the block.
    for (int32_t k = count; k >= 1; --k)
        if (plat::Random(k) <= (k <= threshold ? 1 : 0)) add(k);
}

}  // namespace

plat::HRGN SpecklesRegion(int32_t CurW, int32_t CurH, int32_t W, int32_t H, int32_t ModeH, int32_t ModeV)
{
    TComplexRegion rgn;
    if (ModeH != 0) {
        // Example W = 800: fringe 80, block 4, count 20 and threshold 15. When CurW reaches W the
        // fringe is 0, block 2 and count 0, so only the solid part is added.
        const int32_t fringe = CurW < W ? W / 10 : 0;
        const int32_t block = std::max(fringe / 20, 2);
        const int32_t count = fringe / block, threshold = (3 * fringe) / (4 * block);
        // Rows step by half a block, so each row's blocks overlap the next row's.
        for (int32_t y = 0; y < H; y += block / 2) {
            if (ModeH == 1) {
                rgn.AddRect(W - CurW, y, W, y + block);
                SpeckleFringe(count, threshold, [&](int32_t k) {
                    // Block k lies k blocks left of the solid edge, so k = 1 touches it.
                    const int32_t x = W - CurW - k * block;
                    rgn.AddRect(x, y, x + block, y + block);
                });
            } else {
                rgn.AddRect(0, y, CurW, y + block);
                SpeckleFringe(count, threshold, [&](int32_t k) {
                    // Here x is the far end: block k spans CurW + (k − 1) × block to CurW + k ×
                    // block, and the first block touches the solid part.
                    const int32_t x = CurW + k * block;
                    rgn.AddRect(x - block, y, x, y + block);
                });
            }
        }
    }
    if (ModeV != 0) {
        const int32_t fringe = CurH < H ? H / 10 : 0;
        const int32_t block = std::max(fringe / 20, 2);
        const int32_t count = fringe / block, threshold = (3 * fringe) / (4 * block);
        for (int32_t x = 0; x < W; x += block / 2) {
            if (ModeV == 1) {
                rgn.AddRect(x, H - CurH, x + block, H);
                SpeckleFringe(count, threshold, [&](int32_t k) {
                    const int32_t y = H - CurH - k * block;
                    rgn.AddRect(x, y, x + block, y + block);
                });
            } else {
                rgn.AddRect(x, 0, x + block, CurH);
                SpeckleFringe(count, threshold, [&](int32_t k) {
                    const int32_t y = CurH + k * block;
                    rgn.AddRect(x, y - block, x + block, y);
                });
            }
        }
    }
    return rgn.MakeRegion();
}

// ---- Grids, pies, polygons ----

std::vector<int32_t> GridCentres(int32_t Pitch, int32_t Extent)
{
    // A pitch below 1 counts as 1 so that c always advances; the 64-bit c is checked against the
    // int range before it could be stored.
    const int64_t n = std::max(Pitch, 1);
    std::vector<int32_t> centres;
    int64_t c = n;
    // A do-while loop returns at least one centre, even for an extent of 0 or less. Example: pitch
    // 10 and extent 45 give 10, 30 and 50. After 50 the test 50 + 10 < 45 fails, and 50's cell (40
    // .. 60) runs past the extent.
    do {
        centres.push_back(static_cast<int32_t>(c));
        c += 2 * n;
    } while (c - n < Extent && c <= std::numeric_limits<int32_t>::max());
    return centres;
}

plat::HRGN PieRegion(int32_t CentreX, int32_t CentreY, int32_t Radius, long double StartAngle, long double EndAngle,
                     int32_t Count)
{
    // A negative count is treated as 0, which leaves only the centre point.
    const int32_t n = std::max(Count, 0);
    std::vector<plat::TPoint> pts;
    pts.reserve(static_cast<size_t>(n) + 1);
    pts.push_back(plat::TPoint{CentreX, CentreY});
    for (int32_t k = 0; k < n; ++k) {
        // This is the k-th point. The last angle falls one step short of EndAngle. Example: Start
        // −π/2, End 3π/2 and Count 4 give the top, right, bottom and left of the centre.
        const long double a = StartAngle + k * (EndAngle - StartAngle) / n;
        pts.push_back(plat::TPoint{CentreX + RoundExtended(std::cos(a) * Radius),
                                   CentreY + RoundExtended(std::sin(a) * Radius)});
    }
    return plat::CreatePolygonRgn(pts.data(), static_cast<int>(pts.size()), plat::WINDING);
}

void RotatePointsRadians(plat::TPoint* Points, int32_t High, int32_t CentreX, int32_t CentreY, long double Angle)
{
    const long double c = std::cos(Angle), s = std::sin(Angle);
    // High is an inclusive index, so High + 1 points are rotated.
    for (int32_t i = 0; i <= High; ++i) {
        const long double dx = Points[i].X - CentreX, dy = Points[i].Y - CentreY;
        // Formed in 64 bits and held to the int range: points far from the centre must not wrap.
        Points[i].X = ClampInt(int64_t{CentreX} + RoundExtended(c * dx - s * dy));
        Points[i].Y = ClampInt(int64_t{CentreY} + RoundExtended(s * dx + c * dy));
    }
}

plat::HRGN PolygonRegionFromInts(const int32_t* Coords, size_t Length)
{
    // An odd trailing coordinate is dropped; 5 values give two points.
    std::vector<plat::TPoint> pts(Length / 2);
    for (size_t i = 0; i < pts.size(); ++i) pts[i] = plat::TPoint{Coords[2 * i], Coords[2 * i + 1]};
    return plat::CreatePolygonRgn(pts.data(), static_cast<int>(pts.size()), plat::WINDING);
}

}  // namespace imaging

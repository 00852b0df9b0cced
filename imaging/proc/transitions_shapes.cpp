/*
 * Builds outline shapes as GDI regions fitted to a box, either by scaling a unit-square vertex
 * table or, for the cross and the heart, by joining rectangles, ellipses and a triangle.
 * ShapeRegion turns a rectangle into a corner and a size for ShapeRegionXY. ShapeRegionXY masks
 * the shape number, sends 10 and 15 to their own builders and turns ShapePolygon's vertices into a
 * winding-filled polygon region for the rest. ShapePolygon fits the box and picks a table and its
 * mirroring, and UnitPolygon maps each unit point to pixels. Regions handed back belong to the
 * caller; pieces merged on the way are released through OrInto or TRegionPtr.
 */
#include "imaging/proc/transitions_shapes.h"

#include "imaging/proc/transitions_regions.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <span>
#include <vector>

namespace imaging {

namespace {

// Unit polygons, y pointing down. Extended precision matters: 0.7L x 45 is just above 31.5 and
// rounds to 32, where the double 0.7 gives 31.
struct UnitPoint {
    // Fractions of the fitted box: 0 is the left or top edge and 1 the last pixel column or row.
    // Mirroring replaces a value v by 1 - v.
    long double x, y;
};

constexpr UnitPoint kStar5[] = {{0.5L, 0}, {0.62L, 0.36L}, {1, 0.36L}, {0.7L, 0.59L}, {0.81L, 0.95L}, {0.5L, 0.73L},
                                {0.19L, 0.95L}, {0.31L, 0.59L}, {0, 0.36L}, {0.39L, 0.36L}, {0.5L, 0}};
constexpr UnitPoint kStar6[] = {{0.5L, 0}, {0.625L, 0.25L}, {0.9L, 0.25L}, {0.75L, 0.5L}, {0.9L, 0.75L},
                                {0.625L, 0.75L}, {0.5L, 1}, {0.375L, 0.75L}, {0.1L, 0.75L}, {0.25L, 0.5L},
                                {0.1L, 0.25L}, {0.375L, 0.25L}, {0.5L, 0}};
constexpr UnitPoint kArrow[] = {{0, 0}, {0.4L, 0}, {0.3L, 0.1L}, {1, 0.8L}, {0.8L, 1}, {0.1L, 0.3L}, {0, 0.4L}, {0, 0}};
constexpr UnitPoint kFeathered[] = {
    {0.85L, 1},        {0.8L, 0.95L},     {0.8L, 0.85L},     {0.775L, 0.825L}, {0.775L, 0.925L}, {0.725L, 0.875L},
    {0.725L, 0.775L},  {0.7L, 0.75L},     {0.7L, 0.85L},     {0.65L, 0.8L},    {0.65L, 0.7L},    {0.15L, 0.2L},
    {0.15L, 0.3L},     {0, 0.15L},        {0, 0},            {0.15L, 0},       {0.3L, 0.15L},    {0.2L, 0.15L},
    {0.7L, 0.65L},     {0.8L, 0.65L},     {0.85L, 0.7L},     {0.75L, 0.7L},    {0.775L, 0.725L}, {0.875L, 0.725L},
    {0.925L, 0.775L},  {0.825L, 0.775L},  {0.85L, 0.8L},     {0.95L, 0.8L},    {1, 0.85L},       {0.85L, 0.85L},
    {0.85L, 1}};
constexpr UnitPoint kBolt[] = {{1, 0.19L},     {0.61L, 0.01L}, {0.41L, 0.29L}, {0.49L, 0.31L},
                               {0.23L, 0.55L}, {0.33L, 0.6L},  {0, 1},         {0.51L, 0.69L},
                               {0.46L, 0.65L}, {0.78L, 0.45L}, {0.66L, 0.39L}, {1, 0.19L}};
constexpr UnitPoint kExplosion[] = {
    {0.33L, 0},     {0.5L, 0.26L},  {0.62L, 0.11L}, {0.67L, 0.28L}, {0.99L, 0.1L},  {0.78L, 0.35L}, {1, 0.39L},
    {0.84L, 0.54L}, {0.99L, 0.66L}, {0.75L, 0.64L}, {0.78L, 0.81L}, {0.65L, 0.71L}, {0.61L, 1},     {0.51L, 0.69L},
    {0.38L, 0.89L}, {0.35L, 0.66L}, {0.17L, 0.83L}, {0.22L, 0.59L}, {0, 0.61L},     {0.19L, 0.48L}, {0.04L, 0.37L},
    {0.22L, 0.34L}, {0.16L, 0.2L},  {0.35L, 0.25L}, {0.33L, 0.01L}};

// Each unit point, mirrored if asked, becomes RoundExtended((width - 1) x) + left and
// RoundExtended((height - 1) y) + top. For a 101-pixel box at left 20, the star's top point (x
// 0.5) lands on 70 and x 1 lands on 120, the box's last column. The result has exactly as many
// vertices as the table.
std::vector<plat::TPoint> UnitPolygon(std::span<const UnitPoint> unit, bool mirrorX, bool mirrorY, int32_t left,
                                      int32_t top, int32_t width, int32_t height)
{
    std::vector<plat::TPoint> pts(unit.size());
    // Scaling by size - 1 keeps x = 1 inside the box. A width of 1 gives w = 0, which puts every x
    // on left.
    const long double w = static_cast<long double>(width) - 1, h = static_cast<long double>(height) - 1;
    for (size_t i = 0; i < unit.size(); ++i) {
        // The arrow's (0, 0) corner becomes (1, 0) with mirrorX and (0, 1) with mirrorY, so one
        // table serves four orientations.
        const long double x = mirrorX ? 1 - unit[i].x : unit[i].x;
        const long double y = mirrorY ? 1 - unit[i].y : unit[i].y;
        pts[i] = plat::TPoint{RoundExtended(w * x) + left, RoundExtended(h * y) + top};
    }
    return pts;
}

// Joins src into dest (RGN_OR) and deletes src.
void OrInto(plat::HRGN dest, plat::HRGN src)
{
    // src is owned before the null test, so it is deleted on every path, even when dest is null
    // and nothing is joined.
    TRegionPtr owned(src);
    // Passing dest as both the target and the first operand unions src into dest in place.
    if (dest != nullptr && src != nullptr) plat::CombineRgn(dest, dest, src, plat::RGN_OR);
}

// The cross is an upright bar of full height joined with a crossbar of the fitted width. Trace for
// a 200 x 100 box at (0, 0): limit is 75, so left becomes 62 and width 75; bar = min(15, 22) = 15.
// The upright covers x 92..107 over y 0..100, and the crossbar starts at Round(85 x 0.33) = 28,
// covering x 62..137 over y 28..43.
plat::HRGN CrossRegion(int32_t left, int32_t top, int32_t width, int32_t height)
{
    // This is a float, so the multiplier is float's nearest value to 0.33 widened to long double,
    // not the long double 0.33.
    constexpr float kBarPosition = 0.33f;
    const int32_t limit = RoundExtended(static_cast<long double>(height) * 0.75L);
    if (width > limit) {
        left += (width - limit) / 2;
        width = limit;
    }
    const int32_t bar =
        std::min(RoundExtended(static_cast<long double>(width) * 0.2L), RoundExtended(static_cast<long double>(height) * 0.22L));
    const int32_t ux = left + (width - bar) / 2;
    TRegionPtr upright(plat::CreateRectRgn(ux, top, ux + bar, top + height));
    const int32_t by = top + RoundExtended(static_cast<long double>(height - bar) * static_cast<long double>(kBarPosition));
    plat::HRGN result = plat::CreateRectRgn(left, by, left + width, by + bar);
    plat::CombineRgn(result, result, upright.get(), plat::RGN_OR);
    return result;
}

// The heart is two overlapping circles for the lobes, a triangle down to the tip and a rectangle
// filling the dip between the lobes, all inside the centred square. For side s = 100: r 50, q 25,
// D 52, rr 26, so the lobes span x 0..52 and x 48..100 over y 0..52.
plat::HRGN HeartRegion(int32_t left, int32_t top, int32_t width, int32_t height)
{
    SquareInRect(left, top, width, height);
    const int32_t s = width;
    const int32_t r = s / 2, q = s / 4, D = r + 2, rr = D / 2;
    plat::HRGN result = plat::CreateEllipticRgn(left, top, left + D, top + D);
    OrInto(result, plat::CreateEllipticRgn(left + s - D, top, left + s, top + D));
    // These angles put the triangle's upper corners low on the outer sides of circles of radius rr
    // - 1 about (q, q) and (s - q, q). For s = 100 the radius is 25, a = (5, 40) and b = (95, 40),
    // and the tip is (50, 100) before left and top are added.
    const plat::TPoint a = PointOnCircle(plat::TPoint{q, q}, rr - 1, 233.14);
    const plat::TPoint b = PointOnCircle(plat::TPoint{s - q, q}, rr - 1, 126.86);
    const plat::TPoint tip[3] = {{a.X + left, a.Y + top}, {b.X + left, b.Y + top}, {left + r, top + s}};
    OrInto(result, plat::CreatePolygonRgn(tip, 3, plat::WINDING));
    // This rectangle fills between the lobe centres down to the lobes' bottom edge: for s = 100 it
    // covers x 26..74 over y 26..52.
    OrInto(result, plat::CreateRectRgn(left + rr, top + rr, left + s - rr, top + D));
    return result;
}

}  // namespace

// A 200 x 100 box at (0, 0) becomes the 100-pixel square at (50, 0). When the difference is odd,
// the extra pixel stays on the right or bottom, because the halving truncates.
void SquareInRect(int32_t& Left, int32_t& Top, int32_t& Width, int32_t& Height)
{
    const int32_t side = std::min(Width, Height);
    Left += (Width - side) / 2;
    Top += (Height - side) / 2;
    Width = side;
    Height = side;
}

// Subtracting 90 degrees turns the clockwise-from-up angle into the usual trigonometric one, with
// y pointing down. Angle 0 with radius 10 about (0, 0) gives (0, -10), and Angle 90 gives (10, 0).
plat::TPoint PointOnCircle(plat::TPoint Centre, int32_t Radius, double Angle)
{
    // A 16-bit radius would wrap -1 to 65535 and make a huge tip for a collapsed heart.
    const long double radius = std::max(Radius, 0);
    const long double a = (static_cast<long double>(Angle) - 90) * std::numbers::pi_v<long double> / 180;
    return plat::TPoint{RoundExtended(std::cos(a) * radius + Centre.X), RoundExtended(radius * std::sin(a) + Centre.Y)};
}

plat::HRGN ShapeRegion(uint8_t Shape, const plat::TRect& Rect)
{
    return ShapeRegionXY(Shape, Rect.Left, Rect.Top, Rect.Right - Rect.Left, Rect.Bottom - Rect.Top);
}

std::vector<plat::TPoint> ShapePolygon(uint8_t Shape, int32_t Left, int32_t Top, int32_t Width, int32_t Height)
{
    // Bit 7 is dropped, so 130 selects the same shape as 2.
    const int shape = Shape & 0x7F;
    // Stars, arrows and feathered arrows are drawn in the centred square; bolts and explosions
    // keep the box's proportions, and bolts are only narrowed.
    const bool square = shape <= 5 || (shape >= 11 && shape <= 14);
    if (square) SquareInRect(Left, Top, Width, Height);
    switch (shape) {
    case 0: return UnitPolygon(kStar5, false, false, Left, Top, Width, Height);
    case 1: return UnitPolygon(kStar6, false, false, Left, Top, Width, Height);
    case 2: case 3: case 4: case 5:
        return UnitPolygon(kArrow, shape == 3 || shape == 5, shape == 4 || shape == 5, Left, Top, Width, Height);
    case 6: case 7:
        if (Height < Width) {
            Left += (Width - Height) / 2;
            Width = Height;
        }
        return UnitPolygon(kBolt, shape == 7, false, Left, Top, Width, Height);
    // Shape 9 mirrors both axes, which turns the explosion half a turn.
    case 8: case 9: return UnitPolygon(kExplosion, shape == 9, shape == 9, Left, Top, Width, Height);
    case 11: case 12: case 13: case 14:
        return UnitPolygon(kFeathered, shape == 12 || shape == 14, shape == 13 || shape == 14, Left, Top, Width, Height);
    default: return {};
    }
}

plat::HRGN ShapeRegionXY(uint8_t Shape, int32_t Left, int32_t Top, int32_t Width, int32_t Height)
{
    const int shape = Shape & 0x7F;
    if (shape == 10) return CrossRegion(Left, Top, Width, Height);
    if (shape == 15) return HeartRegion(Left, Top, Width, Height);
    if (shape > 15) return nullptr;
    const std::vector<plat::TPoint> pts = ShapePolygon(Shape, Left, Top, Width, Height);
    // With WINDING, a point is filled when the outline winds around it a nonzero number of times.
    return plat::CreatePolygonRgn(pts.data(), static_cast<int>(pts.size()), plat::WINDING);
}

}  // namespace imaging

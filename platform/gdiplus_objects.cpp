// Pens, brushes, paths, regions, matrices and image attributes of the GDI+-shaped engine.
#include "platform/gdiplus_internal.h"

#include <cmath>
#include <memory>

namespace plat {

namespace {

// Shared creator. *out is nulled before the start-up check, so a caller that gets
// GdiplusNotInitialized still holds null. The object is brace-built from the forwarded arguments;
// every caller here passes none and fills in the fields afterwards.
template <class T, class... A>
GpStatus Make(T** out, A&&... args)
{
    if (!out)
        return GpStatus::InvalidParameter;
    *out = nullptr;
    if (!gdip::Started())
        return GpStatus::GdiplusNotInitialized;
    *out = new T{std::forward<A>(args)...};
    return GpStatus::Ok;
}

// Rejects NaN and both infinities. Setters run it before writing, so a bad value leaves the old
// state in place.
bool Finite(REAL v) { return std::isfinite(v); }

// Example with m a translation by (10, 0) and op a scale by 2: Append maps (1, 0) to (11, 0) and
// then (22, 0), while Prepend scales first, giving (2, 0) and then (12, 0).
void ApplyOrder(QTransform& m, const QTransform& op, GpMatrixOrder order)
{
    // Qt composes row vectors: a * b applies a first. Prepend applies the operation first.
    m = order == MatrixOrderAppend ? m * op : op * m;
}

// Appends a point to a path, starting a figure when none is open; a segment that begins where
// the open figure ends does not repeat that point.
void AddStart(GpPath* p, REAL x, REAL y)
{
    // Type codes used in this file: 0 starts a figure, 1 is a line point, 3 a Bezier point, and
    // bit 0x80 marks the point that closes a figure. Every adder pushes to Points and Types
    // together, so both keep the same length.
    if (p->FigureOpen && !p->Points.empty()) {
        const GpPointF& last = p->Points.back();
        // Points match only when exactly equal. Lines (0,0)-(10,0) and then (10,0)-(10,5) give
        // three points typed 0, 1, 1; if the second started at (20,0), that point would be added
        // as a line point joining the two.
        if (last.X == x && last.Y == y)
            return;
        p->Points.push_back({x, y});
        p->Types.push_back(1);
        return;
    }
    // With no open figure, or an empty path, the point becomes a figure start and opens the
    // figure.
    p->Points.push_back({x, y});
    p->Types.push_back(0);
    p->FigureOpen = true;
}

}  // namespace

// ---- pens ----

GpStatus GdipCreatePen1(ARGB color, REAL width, GpUnit unit, GpPen** pen)
{
    // Width only has to be finite, so zero or negative widths are stored as given. The unit must
    // lie from UnitWorld to UnitMillimeter, excluding UnitDisplay. A rejected argument leaves *pen
    // untouched, whereas a start-up failure inside Make nulls it.
    if (!Finite(width) || unit < UnitWorld || unit > UnitMillimeter || unit == UnitDisplay)
        return GpStatus::InvalidParameter;
    const GpStatus st = Make(pen);
    if (st == GpStatus::Ok) {
        (*pen)->Color = color;
        (*pen)->Width = width;
        (*pen)->Unit = unit;
    }
    return st;
}

GpStatus GdipDeletePen(GpPen* pen)
{
    // The pen is owned by the caller from GdipCreatePen1 until this call; it must not be used
    // afterwards.
    if (!pen)
        return GpStatus::InvalidParameter;
    delete pen;
    return GpStatus::Ok;
}

GpStatus GdipSetPenWidth(GpPen* pen, REAL width)
{
    if (!pen || !Finite(width))
        return GpStatus::InvalidParameter;
    pen->Width = width;
    return GpStatus::Ok;
}

GpStatus GdipGetPenWidth(GpPen* pen, REAL* width)
{
    if (!pen || !width)
        return GpStatus::InvalidParameter;
    *width = pen->Width;
    return GpStatus::Ok;
}

GpStatus GdipSetPenColor(GpPen* pen, ARGB color)
{
    if (!pen)
        return GpStatus::InvalidParameter;
    pen->Color = color;
    return GpStatus::Ok;
}

GpStatus GdipGetPenColor(GpPen* pen, ARGB* color)
{
    if (!pen || !color)
        return GpStatus::InvalidParameter;
    *color = pen->Color;
    return GpStatus::Ok;
}

GpStatus GdipSetPenDashStyle(GpPen* pen, GpDashStyle style)
{
    if (!pen || style < DashStyleSolid || style > DashStyleCustom)
        return GpStatus::InvalidParameter;
    pen->DashStyle = style;
    return GpStatus::Ok;
}

GpStatus GdipGetPenDashStyle(GpPen* pen, GpDashStyle* style)
{
    if (!pen || !style)
        return GpStatus::InvalidParameter;
    *style = pen->DashStyle;
    return GpStatus::Ok;
}

// Sets a custom dash pattern (the style becomes DashStyleCustom).
GpStatus GdipSetPenDashArray(GpPen* pen, const REAL* dashes, int32_t count)
{
    // The dashes are copied and checked before the pen is touched. One bad entry, such as the 0 in
    // {3, 0} or a NaN (which fails d > 0), returns InvalidParameter and keeps the old pattern and
    // style.
    if (!pen || !dashes || count <= 0)
        return GpStatus::InvalidParameter;
    std::vector<REAL> v(dashes, dashes + count);
    for (REAL d : v)
        if (!(d > 0) || !Finite(d))
            return GpStatus::InvalidParameter;
    pen->Dashes = std::move(v);
    pen->DashStyle = DashStyleCustom;
    return GpStatus::Ok;
}

GpStatus GdipSetPenDashOffset(GpPen* pen, REAL offset)
{
    if (!pen || !Finite(offset))
        return GpStatus::InvalidParameter;
    pen->DashOffset = offset;
    return GpStatus::Ok;
}

GpStatus GdipSetPenLineJoin(GpPen* pen, GpLineJoin join)
{
    if (!pen || join < LineJoinMiter || join > LineJoinMiterClipped)
        return GpStatus::InvalidParameter;
    pen->Join = join;
    return GpStatus::Ok;
}

GpStatus GdipGetPenLineJoin(GpPen* pen, GpLineJoin* join)
{
    if (!pen || !join)
        return GpStatus::InvalidParameter;
    *join = pen->Join;
    return GpStatus::Ok;
}

GpStatus GdipSetPenStartCap(GpPen* pen, GpLineCap cap)
{
    // Any cap value is stored; unlike the dash cap, no range is checked here.
    if (!pen)
        return GpStatus::InvalidParameter;
    pen->StartCap = cap;
    return GpStatus::Ok;
}

GpStatus GdipSetPenEndCap(GpPen* pen, GpLineCap cap)
{
    if (!pen)
        return GpStatus::InvalidParameter;
    pen->EndCap = cap;
    return GpStatus::Ok;
}

GpStatus GdipSetPenDashCap197819(GpPen* pen, GpDashCap cap)
{
    // Only flat, round and triangle dash caps are accepted.
    if (!pen || (cap != DashCapFlat && cap != DashCapRound && cap != DashCapTriangle))
        return GpStatus::InvalidParameter;
    pen->DashCap = cap;
    return GpStatus::Ok;
}

GpStatus GdipSetPenMiterLimit(GpPen* pen, REAL miterLimit)
{
    if (!pen || !Finite(miterLimit))
        return GpStatus::InvalidParameter;
    // Values below 1 are raised to 1, so 0.5 is stored as 1.
    pen->MiterLimit = miterLimit < 1 ? 1 : miterLimit;
    return GpStatus::Ok;
}

// ---- brushes ----

GpStatus GdipCreateSolidFill(ARGB color, GpSolidFill** brush)
{
    const GpStatus st = Make(brush);
    if (st == GpStatus::Ok) {
        (*brush)->Type = GpBrush::Solid;
        (*brush)->Color = color;
    }
    return st;
}

GpStatus GdipCreateHatchBrush(GpHatchStyle style, ARGB foreColor, ARGB backColor, GpHatch** brush)
{
    if (style < HatchStyleHorizontal || style > HatchStyleMax)
        return GpStatus::InvalidParameter;
    const GpStatus st = Make(brush);
    if (st == GpStatus::Ok) {
        (*brush)->Type = GpBrush::Hatch;
        (*brush)->HatchStyle = style;
        (*brush)->Color = foreColor;
        (*brush)->BackColor = backColor;
    }
    return st;
}

GpStatus GdipCreateLineBrush(const GpPointF* point1, const GpPointF* point2, ARGB color1, ARGB color2, GpWrapMode wrapMode,
                             GpLineGradient** lineGradient)
{
    // Wrap modes outside Tile..Clamp are refused, and so is WrapModeClamp itself, which the
    // texture creator accepts.
    if (!point1 || !point2 || wrapMode == WrapModeClamp || wrapMode < WrapModeTile || wrapMode > WrapModeClamp)
        return GpStatus::InvalidParameter;
    if (point1->X == point2->X && point1->Y == point2->Y)
        return GpStatus::OutOfMemory;  // GDI+'s answer to a degenerate axis
    const GpStatus st = Make(lineGradient);
    if (st == GpStatus::Ok) {
        GpBrush* b = *lineGradient;
        b->Type = GpBrush::Linear;
        b->Point1 = *point1;
        b->Point2 = *point2;
        // Begins as a two-stop blend, color1 at 0 and color2 at 1; GdipSetLinePresetBlend can
        // replace it.
        b->Stops = {{0.0f, color1}, {1.0f, color2}};
        b->Wrap = wrapMode;
    }
    return st;
}

// Positions must rise from 0 to 1.
GpStatus GdipSetLinePresetBlend(GpLineGradient* brush, const ARGB* blend, const REAL* positions, int32_t count)
{
    // Only brushes whose type tag is Linear are accepted.
    if (!brush || brush->Type != GpBrush::Linear || !blend || !positions || count < 2)
        return GpStatus::InvalidParameter;
    // Both ends must match 0 and 1 exactly, and neighbouring positions may be equal: {0, 0.5, 0.5,
    // 1} passes, but {0, 0.6, 0.4, 1} fails at the third position. The stops are built in a local
    // vector, so on failure the brush keeps its old stops.
    if (positions[0] != 0.0f || positions[count - 1] != 1.0f)
        return GpStatus::InvalidParameter;
    std::vector<std::pair<REAL, ARGB>> stops;
    for (int32_t i = 0; i < count; ++i) {
        if (!Finite(positions[i]) || (i > 0 && positions[i] < positions[i - 1]))
            return GpStatus::InvalidParameter;
        stops.emplace_back(positions[i], blend[i]);
    }
    brush->Stops = std::move(stops);
    return GpStatus::Ok;
}

GpStatus GdipSetLineTransform(GpLineGradient* brush, GpMatrix* matrix)
{
    // A singular matrix, such as all zeros, is refused. The QTransform is copied, so later changes
    // to the matrix object do not reach the brush.
    if (!brush || brush->Type != GpBrush::Linear || !matrix || !matrix->M.isInvertible())
        return GpStatus::InvalidParameter;
    brush->Transform = matrix->M;
    return GpStatus::Ok;
}

// A texture of the image's rectangle (x, y, width, height), tiled from the origin.
GpStatus GdipCreateTexture2(GpImage* image, GpWrapMode wrapMode, REAL x, REAL y, REAL width, REAL height, GpTexture** texture)
{
    if (!image || !texture || wrapMode < WrapModeTile || wrapMode > WrapModeClamp)
        return GpStatus::InvalidParameter;
    // The rectangle snaps to whole pixels: x and y are floored and width and height rounded, so
    // (1.7, 0.2, 9.5, 3.4) becomes (1, 0, 10, 3).
    const QRect src(int(std::floor(x)), int(std::floor(y)), int(std::lround(width)), int(std::lround(height)));
    // Any part outside the image, an empty size or a non-finite origin gives OutOfMemory rather
    // than InvalidParameter.
    if (!Finite(x) || !Finite(y) || src.width() <= 0 || src.height() <= 0 ||
        !image->Pixels.rect().contains(src))
        return GpStatus::OutOfMemory;
    const GpStatus st = Make(texture);
    if (st == GpStatus::Ok) {
        GpBrush* b = *texture;
        b->Type = GpBrush::Texture;
        b->Wrap = wrapMode;
        // The texture keeps its own premultiplied copy of that area, so later changes to the
        // image's pixels do not show in it.
        b->TextureImage = image->Pixels.copy(src).convertToFormat(QImage::Format_ARGB32_Premultiplied);
    }
    return st;
}

GpStatus GdipSetTextureTransform(GpTexture* brush, GpMatrix* matrix)
{
    if (!brush || brush->Type != GpBrush::Texture || !matrix || !matrix->M.isInvertible())
        return GpStatus::InvalidParameter;
    brush->Transform = matrix->M;
    return GpStatus::Ok;
}

GpStatus GdipScaleTextureTransform(GpTexture* brush, REAL sx, REAL sy, GpMatrixOrder order)
{
    if (!brush || brush->Type != GpBrush::Texture || !Finite(sx) || !Finite(sy))
        return GpStatus::InvalidParameter;
    // The scale is composed with the brush's current transform in the given order, as described at
    // ApplyOrder.
    ApplyOrder(brush->Transform, QTransform::fromScale(sx, sy), order);
    return GpStatus::Ok;
}

GpStatus GdipDeleteBrush(GpBrush* brush)
{
    if (!brush)
        return GpStatus::InvalidParameter;
    delete brush;
    return GpStatus::Ok;
}

// ---- paths ----

GpStatus GdipCreatePath(GpFillMode fillMode, GpPath** path)
{
    // Only the alternate and winding fill modes are accepted.
    if (fillMode != FillModeAlternate && fillMode != FillModeWinding)
        return GpStatus::InvalidParameter;
    const GpStatus st = Make(path);
    if (st == GpStatus::Ok)
        (*path)->FillMode = fillMode;
    return st;
}

GpStatus GdipDeletePath(GpPath* path)
{
    if (!path)
        return GpStatus::InvalidParameter;
    delete path;
    return GpStatus::Ok;
}

GpStatus GdipSetPathFillMode(GpPath* path, GpFillMode fillMode)
{
    if (!path || (fillMode != FillModeAlternate && fillMode != FillModeWinding))
        return GpStatus::InvalidParameter;
    path->FillMode = fillMode;
    return GpStatus::Ok;
}

GpStatus GdipGetPathFillMode(GpPath* path, GpFillMode* fillMode)
{
    if (!path || !fillMode)
        return GpStatus::InvalidParameter;
    *fillMode = path->FillMode;
    return GpStatus::Ok;
}

// The next segment starts a new figure; the current one stays open.
GpStatus GdipStartPathFigure(GpPath* path)
{
    if (!path)
        return GpStatus::InvalidParameter;
    path->FigureOpen = false;
    return GpStatus::Ok;
}

GpStatus GdipClosePathFigure(GpPath* path)
{
    if (!path)
        return GpStatus::InvalidParameter;
    // The 0x80 flag is set on the last type only while a figure is open and the path has points,
    // so closing twice marks it once. The next segment then starts a new figure with type 0.
    if (!path->Types.empty() && path->FigureOpen)
        path->Types.back() |= 0x80;
    path->FigureOpen = false;
    return GpStatus::Ok;
}

GpStatus GdipAddPathLine(GpPath* path, REAL x1, REAL y1, REAL x2, REAL y2)
{
    if (!path || !Finite(x1) || !Finite(y1) || !Finite(x2) || !Finite(y2))
        return GpStatus::InvalidParameter;
    // The end point is always appended, even when it equals the start, so a line adds one or two
    // points.
    AddStart(path, x1, y1);
    path->Points.push_back({x2, y2});
    path->Types.push_back(1);
    return GpStatus::Ok;
}

GpStatus GdipAddPathBezier(GpPath* path, REAL x1, REAL y1, REAL x2, REAL y2, REAL x3, REAL y3, REAL x4, REAL y4)
{
    if (!path)
        return GpStatus::InvalidParameter;
    for (REAL v : {x1, y1, x2, y2, x3, y3, x4, y4})
        if (!Finite(v))
            return GpStatus::InvalidParameter;
    // A start point is added only when needed, then the two control points and the end point, all
    // typed 3.
    AddStart(path, x1, y1);
    path->Points.insert(path->Points.end(), {{x2, y2}, {x3, y3}, {x4, y4}});
    path->Types.insert(path->Types.end(), {3, 3, 3});
    return GpStatus::Ok;
}

// An elliptic arc of the box (angles in degrees, clockwise on the screen from the x axis), as
// Bezier segments.
GpStatus GdipAddPathArc(GpPath* path, REAL x, REAL y, REAL width, REAL height, REAL startAngle, REAL sweepAngle)
{
    // The test !(width > 0) also turns away NaN sizes before the finiteness loop runs.
    if (!path || !(width > 0) || !(height > 0))
        return GpStatus::InvalidParameter;
    for (REAL v : {x, y, width, height, startAngle, sweepAngle})
        if (!Finite(v))
            return GpStatus::InvalidParameter;
    // The elements of ArcPath's result are re-coded into this path's type codes. If it has no
    // elements, the path is left as it was.
    const QPainterPath arc = gdip::ArcPath(QRectF(x, y, width, height), startAngle, sweepAngle);
    const int n = arc.elementCount();
    if (n == 0)
        return GpStatus::Ok;
    // The arc's first element becomes the start point and is joined to the open figure by a line
    // point when it does not match that figure's end.
    AddStart(path, REAL(arc.elementAt(0).x), REAL(arc.elementAt(0).y));
    for (int i = 1; i < n; ++i) {
        const QPainterPath::Element& e = arc.elementAt(i);
        // A curve element and the two data elements after it become three type-3 points; i += 2
        // together with the loop's ++i steps past them. A curve too close to the end to have both
        // followers, and any later move element, are dropped.
        if (e.type == QPainterPath::CurveToElement && i + 2 < n) {
            for (int k = 0; k < 3; ++k) {
                const QPainterPath::Element& c = arc.elementAt(i + k);
                path->Points.push_back({REAL(c.x), REAL(c.y)});
                path->Types.push_back(3);
            }
            i += 2;
        } else if (e.type == QPainterPath::LineToElement) {
            path->Points.push_back({REAL(e.x), REAL(e.y)});
            path->Types.push_back(1);
        }
    }
    return GpStatus::Ok;
}

GpStatus GdipGetPointCount(GpPath* path, int32_t* count)
{
    if (!path || !count)
        return GpStatus::InvalidParameter;
    *count = static_cast<int32_t>(path->Points.size());
    return GpStatus::Ok;
}

GpStatus GdipGetPathTypes(GpPath* path, uint8_t* types, int32_t count)
{
    // count is the size of the caller's buffer and must be at least the figure from
    // GdipGetPointCount. Exactly Types.size() bytes are written, and any extra room is left alone.
    if (!path || !types || count < static_cast<int32_t>(path->Types.size()))
        return GpStatus::InvalidParameter;
    std::copy(path->Types.begin(), path->Types.end(), types);
    return GpStatus::Ok;
}

GpStatus GdipGetPathPoints(GpPath* path, GpPointF* points, int32_t count)
{
    // Same sizing rule as GdipGetPathTypes, with one GpPointF per point.
    if (!path || !points || count < static_cast<int32_t>(path->Points.size()))
        return GpStatus::InvalidParameter;
    std::copy(path->Points.begin(), path->Points.end(), points);
    return GpStatus::Ok;
}

namespace gdip {

// Turns the type-coded points into a Qt path, mapping winding to Qt::WindingFill and alternate to
// odd-even. Only the low three bits choose the element, so the 0x80 close flag never changes which
// element is built.
QPainterPath ToQPath(const GpPath& path)
{
    QPainterPath q;
    q.setFillRule(path.FillMode == FillModeWinding ? Qt::WindingFill : Qt::OddEvenFill);
    const size_t n = path.Points.size();
    for (size_t i = 0; i < n; ++i) {
        const uint8_t type = path.Types[i] & 0x07;
        const GpPointF& p = path.Points[i];
        size_t last = i;
        if (type == 0) {
            q.moveTo(p.X, p.Y);
        } else if (type == 3 && i + 2 < n) {
            const GpPointF& b = path.Points[i + 1];
            const GpPointF& c = path.Points[i + 2];
            q.cubicTo(p.X, p.Y, b.X, b.Y, c.X, c.Y);
            last = i + 2;
            i += 2;
        } else {
            q.lineTo(p.X, p.Y);
        }
        // The close flag is read from the last point used, which is the end point for a cubic.
        // Types {0, 1, 1|0x80} therefore give moveTo, lineTo, lineTo, then closeSubpath.
        if (path.Types[last] & 0x80)
            q.closeSubpath();
    }
    return q;
}

}  // namespace gdip

// ---- regions ----

GpStatus GdipCreateRegion(GpRegion** region) { return Make(region); }

GpStatus GdipCreateRegionRect(const GpRectF* rect, GpRegion** region)
{
    if (!rect)
        return GpStatus::InvalidParameter;
    // The region stores the rectangle as a path, so its visibility and bounds come from Qt's path
    // queries.
    const GpStatus st = Make(region);
    if (st == GpStatus::Ok) {
        (*region)->Infinite = false;
        (*region)->Path.addRect(rect->X, rect->Y, rect->Width, rect->Height);
    }
    return st;
}

GpStatus GdipCreateRegionPath(GpPath* path, GpRegion** region)
{
    if (!path)
        return GpStatus::InvalidParameter;
    // The region is built from the path as it stands now; later edits to the GpPath do not change
    // it.
    const GpStatus st = Make(region);
    if (st == GpStatus::Ok) {
        (*region)->Infinite = false;
        (*region)->Path = gdip::ToQPath(*path);
    }
    return st;
}

GpStatus GdipDeleteRegion(GpRegion* region)
{
    if (!region)
        return GpStatus::InvalidParameter;
    delete region;
    return GpStatus::Ok;
}

GpStatus GdipIsInfiniteRegion(GpRegion* region, GpGraphics* graphics, int32_t* result)
{
    // graphics must not be null, though the answer comes from the region alone.
    if (!region || !graphics || !result)
        return GpStatus::InvalidParameter;
    *result = region->Infinite ? 1 : 0;
    return GpStatus::Ok;
}

GpStatus GdipIsVisibleRegionPoint(GpRegion* region, REAL x, REAL y, GpGraphics*, int32_t* result)
{
    // The graphics argument is ignored. An infinite region contains every point; otherwise the
    // point is tested against the region's path using that path's fill rule.
    if (!region || !result)
        return GpStatus::InvalidParameter;
    *result = (region->Infinite || region->Path.contains(QPointF(x, y))) ? 1 : 0;
    return GpStatus::Ok;
}

GpStatus GdipGetRegionBounds(GpRegion* region, GpGraphics* graphics, GpRectF* rect)
{
    if (!region || !graphics || !rect)
        return GpStatus::InvalidParameter;
    // An infinite region reports a fixed square running from -4194304 to 4194304 on each axis.
    if (region->Infinite) {
        *rect = {-4194304.0f, -4194304.0f, 8388608.0f, 8388608.0f};
    } else {
        // Otherwise Qt's bounding rectangle of the path is narrowed to REAL.
        const QRectF b = region->Path.boundingRect();
        *rect = {REAL(b.x()), REAL(b.y()), REAL(b.width()), REAL(b.height())};
    }
    return GpStatus::Ok;
}

// ---- matrices ----

GpStatus GdipCreateMatrix(GpMatrix** matrix) { return Make(matrix); }

// The arguments follow QTransform's affine order, the same order GdipGetMatrixElements writes
// back, so elements that are read out can rebuild an equal matrix.
GpStatus GdipCreateMatrix2(REAL m11, REAL m12, REAL m21, REAL m22, REAL dx, REAL dy, GpMatrix** matrix)
{
    for (REAL v : {m11, m12, m21, m22, dx, dy})
        if (!Finite(v))
            return GpStatus::InvalidParameter;
    const GpStatus st = Make(matrix);
    if (st == GpStatus::Ok)
        (*matrix)->M = QTransform(m11, m12, m21, m22, dx, dy);
    return st;
}

GpStatus GdipDeleteMatrix(GpMatrix* matrix)
{
    if (!matrix)
        return GpStatus::InvalidParameter;
    delete matrix;
    return GpStatus::Ok;
}

GpStatus GdipInvertMatrix(GpMatrix* matrix)
{
    if (!matrix)
        return GpStatus::InvalidParameter;
    bool ok = false;
    // A singular matrix such as (1, 2, 2, 4, 0, 0), whose determinant is 1×4 − 2×2 = 0, leaves M
    // unchanged and returns InvalidParameter.
    const QTransform inv = matrix->M.inverted(&ok);
    if (!ok)
        return GpStatus::InvalidParameter;
    matrix->M = inv;
    return GpStatus::Ok;
}

GpStatus GdipGetMatrixElements(const GpMatrix* matrix, REAL* e)
{
    // e must have room for six REALs.
    if (!matrix || !e)
        return GpStatus::InvalidParameter;
    const QTransform& m = matrix->M;
    e[0] = REAL(m.m11());
    e[1] = REAL(m.m12());
    e[2] = REAL(m.m21());
    e[3] = REAL(m.m22());
    e[4] = REAL(m.dx());
    e[5] = REAL(m.dy());
    return GpStatus::Ok;
}

GpStatus GdipMultiplyMatrix(GpMatrix* matrix, GpMatrix* matrix2, GpMatrixOrder order)
{
    if (!matrix || !matrix2)
        return GpStatus::InvalidParameter;
    // matrix2 is only read; the product is stored in matrix.
    ApplyOrder(matrix->M, matrix2->M, order);
    return GpStatus::Ok;
}

// ---- image attributes ----

GpStatus GdipCreateImageAttributes(GpImageAttributes** imageattr) { return Make(imageattr); }

GpStatus GdipDisposeImageAttributes(GpImageAttributes* imageattr)
{
    if (!imageattr)
        return GpStatus::InvalidParameter;
    delete imageattr;
    return GpStatus::Ok;
}

GpStatus GdipSetImageAttributesColorKeys(GpImageAttributes* imageattr, ColorAdjustType type, int32_t enableFlag,
                                         ARGB colorLow, ARGB colorHigh)
{
    // The default and bitmap adjust types write the same single key; any other type is refused.
    if (!imageattr || (type != ColorAdjustTypeDefault && type != ColorAdjustTypeBitmap))
        return GpStatus::InvalidParameter;
    imageattr->KeyOn = enableFlag != 0;
    imageattr->KeyLow = colorLow;
    imageattr->KeyHigh = colorHigh;
    return GpStatus::Ok;
}

GpStatus GdipSetImageAttributesColorMatrix(GpImageAttributes* imageattr, ColorAdjustType type, int32_t enableFlag,
                                           const ColorMatrix* colorMatrix, const ColorMatrix*, ColorMatrixFlags flags)
{
    // A matrix is required only when enabling; disabling with a null matrix keeps the stored one.
    // The second matrix argument is never read, and only default flags pass.
    if (!imageattr || (type != ColorAdjustTypeDefault && type != ColorAdjustTypeBitmap) ||
        flags != ColorMatrixFlagsDefault || (enableFlag && !colorMatrix))
        return GpStatus::InvalidParameter;
    imageattr->MatrixOn = enableFlag != 0;
    if (colorMatrix)
        imageattr->Matrix = *colorMatrix;
    return GpStatus::Ok;
}

namespace gdip {

// Rewrites the image in place, reading each scanline as QRgb values, so the image must hold 32
// bits per pixel. Keying runs before the matrix, and a keyed pixel skips the matrix.
void ApplyImageAttributes(QImage& argb, const GpImageAttributes& attr)
{
    const int w = argb.width();
    // Pulls one 8-bit channel out of an ARGB word by its shift: 16 for red, 8 for green, 0 for
    // blue.
    const auto lo = [](ARGB c, int shift) { return int((c >> shift) & 0xFF); };
    const ColorMatrix& m = attr.Matrix;
    for (int y = 0; y < argb.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(argb.scanLine(y));
        for (int x = 0; x < w; ++x) {
            QRgb c = row[x];
            if (attr.KeyOn) {
                const int r = qRed(c), g = qGreen(c), b = qBlue(c);
                // Red, green and blue must each lie, inclusively, between the low and high key's
                // channel; alpha is not compared. With low channels (0, 0, 0) and high channels
                // (16, 16, 16), (8, 16, 0) is keyed and (8, 17, 0) is not. A keyed pixel becomes
                // 0, which is transparent black.
                if (r >= lo(attr.KeyLow, 16) && r <= lo(attr.KeyHigh, 16) && g >= lo(attr.KeyLow, 8) &&
                    g <= lo(attr.KeyHigh, 8) && b >= lo(attr.KeyLow, 0) && b <= lo(attr.KeyHigh, 0)) {
                    row[x] = 0;
                    continue;
                }
            }
            if (attr.MatrixOn) {
                // Channels are scaled to 0..1 in the order red, green, blue, alpha, matching the
                // matrix rows.
                const float in[4] = {qRed(c) / 255.0f, qGreen(c) / 255.0f, qBlue(c) / 255.0f, qAlpha(c) / 255.0f};
                int outv[4];
                for (int k = 0; k < 4; ++k) {
                    // Row 4 is added as a constant offset and column k gathers output channel k,
                    // so the pixel acts as a row vector. With an identity matrix except m[3][3] =
                    // 0.5, alpha 200 becomes 200/255 × 0.5 × 255 = 100.
                    float v = m.m[4][k];
                    for (int j = 0; j < 4; ++j)
                        v += in[j] * m.m[j][k];
                    // Results are rounded and then clamped to 0..255, so an offset of 1.0 in row 4
                    // saturates that channel at 255.
                    outv[k] = std::clamp(int(std::lround(v * 255.0f)), 0, 255);
                }
                c = qRgba(outv[0], outv[1], outv[2], outv[3]);
                row[x] = c;
            }
        }
    }
}

}  // namespace gdip

}  // namespace plat

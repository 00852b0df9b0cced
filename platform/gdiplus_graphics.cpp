// Graphics of the GDI+-shaped engine: rendering state, world and page transforms, clipping and
// the drawing calls, rendered with QPainter onto the graphics' 32-bit target.
//
// Where QPainter's rules differ from GDI+'s, this file adjusts: with anti-aliasing and a pixel
// offset mode other than "half", GDI+ centres pixel (i, j) on the integer point (i, j), so
// vector drawing is shifted by half a pixel; images are placed without that shift, so that an
// image drawn at its own size lands exactly on the pixel grid.
#include "platform/gdi_internal.h"
#include "platform/gdiplus_internal.h"

#include <QtMath>

#include <algorithm>
#include <cmath>
#include <memory>

namespace plat {

namespace {

bool Finite(REAL v) { return std::isfinite(v); }

QColor Color(ARGB c) { return QColor::fromRgba(c); }

double PageScale(GpUnit unit)
{
    switch (unit) {
    case UnitPoint: return 96.0 / 72.0;
    case UnitInch: return 96.0;
    case UnitDocument: return 96.0 / 300.0;
    case UnitMillimeter: return 96.0 / 25.4;
    default: return 1.0;
    }
}

bool Antialiased(const GpGraphics* g)
{
    return g->Smoothing == SmoothingModeAntiAlias || g->Smoothing == SmoothingModeHighQuality;
}

// World to device pixels, without the pixel-offset shift.
QTransform WorldToDevice(const GpGraphics* g)
{
    const double s = PageScale(g->PageUnit);
    return g->World * QTransform::fromScale(s, s);
}

// The device pixels a shape with these device-space bounds can touch, grown by margin pixels
// (anti-aliasing, the half-pixel shift, pen widths). Bounds beyond any surface are held to a
// range that converts to integers safely; bounds that are not numbers take in everything.
QRect DeviceBox(const QRectF& bounds, double margin)
{
    constexpr double kLimit = 1 << 29;
    if (!std::isfinite(bounds.left()) || !std::isfinite(bounds.top()) || !std::isfinite(bounds.right()) ||
        !std::isfinite(bounds.bottom()) || !std::isfinite(margin))
        return gdip::WholeDeviceBox();
    const double l = std::clamp(bounds.left() - margin, -kLimit, kLimit);
    const double t = std::clamp(bounds.top() - margin, -kLimit, kLimit);
    const double r = std::clamp(bounds.right() + margin, -kLimit, kLimit);
    const double b = std::clamp(bounds.bottom() + margin, -kLimit, kLimit);
    const int x0 = int(std::floor(l)), y0 = int(std::floor(t)), x1 = int(std::ceil(r)), y1 = int(std::ceil(b));
    return QRect(QPoint(x0, y0), QPoint(x1, y1));
}

// One drawing operation: opens a painter on the part of the target the operation can touch
// (deviceBox, in device pixels) with the graphics' state.
class Scope {
public:
    Scope(GpGraphics* g, bool vector, const QRect& deviceBox, const std::vector<gdi::RowSpan>* spans = nullptr,
          const QRect& opaque = QRect())
        : FG(g)
    {
        gdip::TargetView view;
        view.Spans = spans;
        view.Opaque = opaque;
        FImage = g->Acquire ? g->Acquire(deviceBox, view) : nullptr;
        if (!FImage || FImage->isNull())
            return;
        if (view.Painter != nullptr) {
            FActive = view.Painter;
        } else if (!FOwnPainter.begin(FImage)) {
            return;
        }
        // A lent painter is held to the image's rectangle already: clips are cut from that.
        const Qt::ClipOperation replace = view.Painter != nullptr ? Qt::IntersectClip : Qt::ReplaceClip;
        QPainter& FPainter = *FActive;
        FPainter.setRenderHint(QPainter::Antialiasing, Antialiased(g));
        FPainter.setRenderHint(QPainter::SmoothPixmapTransform, g->Interpolation != InterpolationModeNearestNeighbor);
        FPainter.setCompositionMode(g->Compositing == CompositingModeSourceCopy ? QPainter::CompositionMode_Source
                                                                                : QPainter::CompositionMode_SourceOver);
        if (view.Clip)
            FPainter.setClipRegion(*view.Clip, replace);
        const QTransform toTarget = view.ToImage;
        FPainter.setTransform(toTarget);
        if (!g->ClipInfinite)
            FPainter.setClipPath(g->Clip, view.Clip ? Qt::IntersectClip : replace);
        QTransform t = WorldToDevice(g);
        const bool half = g->PixelOffset == PixelOffsetModeHalf || g->PixelOffset == PixelOffsetModeHighQuality;
        if (vector && Antialiased(g) && !half)
            t = t * QTransform::fromTranslate(0.5, 0.5);
        FPainter.setTransform(t * toTarget);
        FOk = true;
    }
    ~Scope()
    {
        if (FOwnPainter.isActive())
            FOwnPainter.end();
        if (FImage && FG->Release)
            FG->Release(FOk);
    }
    bool Ok() const { return FOk; }
    QPainter& P() { return *FActive; }

private:
    GpGraphics* FG;
    QImage* FImage = nullptr;
    QPainter FOwnPainter;
    QPainter* FActive = &FOwnPainter;  // the lent painter or FOwnPainter
    bool FOk = false;
};

QPen ToQPen(const GpPen& pen, const QTransform& worldToDevice)
{
    QPen q(Color(pen.Color));
    const double scale = std::sqrt(std::abs(worldToDevice.determinant()));
    double width = pen.Width;
    if ((pen.Unit == UnitPixel || pen.Unit == UnitDisplay) && scale > 0)
        width /= scale;  // device pixels whatever the transform
    // GDI+ draws pens thinner than a device pixel one pixel wide.
    if (width * scale < 1.0) {
        q.setWidthF(1.0);
        q.setCosmetic(true);
    } else {
        q.setWidthF(width);
    }
    QList<qreal> dashes;
    switch (pen.DashStyle) {
    case DashStyleDash: dashes = {3, 1}; break;
    case DashStyleDot: dashes = {1, 1}; break;
    case DashStyleDashDot: dashes = {3, 1, 1, 1}; break;
    case DashStyleDashDotDot: dashes = {3, 1, 1, 1, 1, 1}; break;
    case DashStyleCustom:
        for (REAL d : pen.Dashes)
            dashes.append(d);
        if (dashes.size() % 2)
            dashes.append(dashes);  // an odd pattern repeats with dashes and gaps swapped
        break;
    default: break;
    }
    if (!dashes.isEmpty()) {
        q.setDashPattern(dashes);
        q.setDashOffset(pen.DashOffset);
    }
    switch (pen.EndCap) {
    case LineCapSquare:
    case LineCapSquareAnchor: q.setCapStyle(Qt::SquareCap); break;
    case LineCapRound:
    case LineCapRoundAnchor: q.setCapStyle(Qt::RoundCap); break;
    default: q.setCapStyle(Qt::FlatCap); break;
    }
    switch (pen.Join) {
    case LineJoinBevel: q.setJoinStyle(Qt::BevelJoin); break;
    case LineJoinRound: q.setJoinStyle(Qt::RoundJoin); break;
    case LineJoinMiterClipped: q.setJoinStyle(Qt::MiterJoin); break;
    default: q.setJoinStyle(Qt::SvgMiterJoin); break;
    }
    // GDI+ limits the whole miter length to limit x width; Qt measures from the join point.
    q.setMiterLimit(pen.MiterLimit / 2.0);
    return q;
}

Qt::BrushStyle HatchPattern(GpHatchStyle s)
{
    switch (s) {
    case HatchStyleHorizontal: return Qt::HorPattern;
    case HatchStyleVertical: return Qt::VerPattern;
    case HatchStyleForwardDiagonal: return Qt::FDiagPattern;
    case HatchStyleBackwardDiagonal: return Qt::BDiagPattern;
    case HatchStyleCross: return Qt::CrossPattern;
    case HatchStyleDiagonalCross: return Qt::DiagCrossPattern;
    default: {
        // Percent05 .. Percent90 (6 .. 13) from light to dense; the rest as a mid density.
        if (s >= 6 && s <= 13) {
            static const Qt::BrushStyle dens[8] = {Qt::Dense7Pattern, Qt::Dense7Pattern, Qt::Dense6Pattern,
                                                   Qt::Dense5Pattern, Qt::Dense4Pattern, Qt::Dense3Pattern,
                                                   Qt::Dense2Pattern, Qt::Dense1Pattern};
            return dens[s - 6];
        }
        return Qt::Dense4Pattern;
    }
    }
}

void FillWith(QPainter& p, const GpBrush& b, const QPainterPath& path)
{
    switch (b.Type) {
    case GpBrush::Solid:
        p.fillPath(path, QBrush(Color(b.Color)));
        break;
    case GpBrush::Hatch:
        if (qAlpha(b.BackColor))
            p.fillPath(path, QBrush(Color(b.BackColor)));
        p.fillPath(path, QBrush(Color(b.Color), HatchPattern(b.HatchStyle)));
        break;
    case GpBrush::Linear: {
        QLinearGradient grad(QPointF(b.Point1.X, b.Point1.Y), QPointF(b.Point2.X, b.Point2.Y));
        for (const auto& [pos, c] : b.Stops)
            grad.setColorAt(std::clamp<qreal>(pos, 0, 1), Color(c));
        grad.setSpread(b.Wrap == WrapModeTile ? QGradient::RepeatSpread : QGradient::ReflectSpread);
        QBrush qb(grad);
        qb.setTransform(b.Transform);
        p.fillPath(path, qb);
        break;
    }
    case GpBrush::Texture: {
        QBrush qb(b.TextureImage);
        qb.setTransform(b.Transform);
        p.fillPath(path, qb);
        break;
    }
    }
}

// Blending a colour of alpha 0 over the target leaves every pixel as it was.
bool Invisible(const GpGraphics* g, ARGB color) { return qAlpha(color) == 0 && g->Compositing == CompositingModeSourceOver; }

// How far, in pen widths, the stroke of the path reaches beyond it: square caps and joins that
// are round, bevelled or mitred at a right angle or wider stay within 0.75; a sharper miter
// reaches half a width over the sine of half its angle, cut at the pen's limit. Curved parts turn
// smoothly.
double StrokeReach(const QPainterPath& path, const QPen& q)
{
    constexpr double kSquare = 0.75;
    const bool mitre = q.joinStyle() == Qt::MiterJoin || q.joinStyle() == Qt::SvgMiterJoin;
    const double limit = std::max(kSquare, q.miterLimit());
    if (!mitre)
        return kSquare;
    double reach = kSquare;
    const int n = path.elementCount();
    if (n > 256)
        return limit;
    // Corners between straight segments; a figure with curves only turns smoothly.
    int start = 0;
    for (int i = 0; i <= n; ++i) {
        const bool end = i == n || path.elementAt(i).isMoveTo();
        if (!end)
            continue;
        // Figure [start, i): a closed figure also turns at its first point.
        const int count = i - start;
        bool curves = false;
        for (int k = start + 1; k < i; ++k)
            curves = curves || path.elementAt(k).isCurveTo() || path.elementAt(k).type == QPainterPath::CurveToDataElement;
        if (curves && count > 1) {
            // Lines joining curves may meet them at any angle.
            bool lines = false;
            for (int k = start + 1; k < i; ++k)
                lines = lines || path.elementAt(k).isLineTo();
            if (lines)
                return limit;
        } else if (count > 2) {
            const QPointF first(path.elementAt(start)), last(path.elementAt(i - 1));
            const bool closed = first == last;
            for (int k = start; k < i; ++k) {
                const bool inner = k > start && k < i - 1;
                if (!inner && !(closed && k == start))
                    continue;
                const QPointF p(path.elementAt(k));
                const QPointF a = k > start ? QPointF(path.elementAt(k - 1)) : QPointF(path.elementAt(i - 2));
                const QPointF b(path.elementAt(k + 1));
                const QPointF u = a - p, v = b - p;
                const double lu = std::hypot(u.x(), u.y()), lv = std::hypot(v.x(), v.y());
                if (lu == 0 || lv == 0)
                    return limit;
                const double c = std::clamp((u.x() * v.x() + u.y() * v.y()) / (lu * lv), -1.0, 1.0);
                const double half = std::sin(std::acos(c) / 2);
                reach = std::max(reach, half > 0.5 / limit ? 0.5 / half : limit);
            }
        }
        start = i;
    }
    return std::min(reach, limit);
}

// The pixels of each row of box that lie within reach of the path (on the device), as sorted
// spans, when they make up well under the box: a thin diagonal line then copies what it covers,
// not its whole box. Left empty otherwise.
void StrokeSpans(const QPainterPath& path, double reach, const QRect& box, std::vector<gdi::RowSpan>& spans)
{
    constexpr int64_t kMinArea = 4096;
    const int64_t area = int64_t(box.width()) * box.height();
    if (area < kMinArea || box.height() > (1 << 16))
        return;
    const QList<QPolygonF> polys = path.toSubpathPolygons();
    std::vector<gdi::RowSpan> raw;
    int64_t covered = 0;
    for (const QPolygonF& poly : polys) {
        for (qsizetype i = 0; i < poly.size(); ++i) {
            const QPointF p = poly[i], q = i + 1 < poly.size() ? poly[i + 1] : poly[i];
            if (i + 1 == poly.size() && poly.size() > 1)
                break;
            if (!std::isfinite(p.x()) || !std::isfinite(p.y()) || !std::isfinite(q.x()) || !std::isfinite(q.y())) {
                spans.clear();
                return;
            }
            const double ylo = std::min(p.y(), q.y()), yhi = std::max(p.y(), q.y());
            const int r0 = std::max(box.top(), int(std::floor(ylo - reach)));
            const int r1 = std::min(box.bottom(), int(std::ceil(yhi + reach)));
            for (int y = r0; y <= r1; ++y) {
                // The segment's part with y within reach of this row.
                const double b0 = y - reach, b1 = y + 1 + reach;
                double t0 = 0, t1 = 1;
                const double dy = q.y() - p.y();
                if (dy != 0) {
                    double ta = (b0 - p.y()) / dy, tb = (b1 - p.y()) / dy;
                    if (ta > tb)
                        std::swap(ta, tb);
                    t0 = std::max(t0, ta);
                    t1 = std::min(t1, tb);
                    if (t0 > t1)
                        continue;
                }
                const double xa = p.x() + (q.x() - p.x()) * t0, xb = p.x() + (q.x() - p.x()) * t1;
                const int x0 = std::max(box.left(), int(std::floor(std::min(xa, xb) - reach)));
                const int x1 = std::min(box.right(), int(std::ceil(std::max(xa, xb) + reach)));
                if (x0 > x1)
                    continue;
                raw.push_back({y, x0, x1});
                covered += x1 - x0 + 1;
                if (covered > area / 2 || raw.size() > (size_t(1) << 20)) {
                    spans.clear();
                    return;
                }
            }
        }
    }
    // Sorted by row, overlapping spans of a row merged.
    std::sort(raw.begin(), raw.end(), [](const gdi::RowSpan& a, const gdi::RowSpan& b) {
        return a.y != b.y ? a.y < b.y : a.x0 < b.x0;
    });
    for (const gdi::RowSpan& r : raw) {
        if (!spans.empty() && spans.back().y == r.y && r.x0 <= spans.back().x1 + 1)
            spans.back().x1 = std::max(spans.back().x1, r.x1);
        else
            spans.push_back(r);
    }
    // Nothing to copy at all: an empty span list would mean the whole box.
    if (spans.empty())
        spans.push_back({box.top(), box.left(), box.left()});
}

GpStatus Stroke(GpGraphics* g, GpPen* pen, const QPainterPath& path)
{
    if (!g || !pen)
        return GpStatus::InvalidParameter;
    if (Invisible(g, pen->Color))
        return GpStatus::Ok;
    const QTransform device = WorldToDevice(g);
    QPen q = ToQPen(*pen, device);
    // Aliased one-pixel lines light both end pixels; Qt's flat cap leaves out the one furthest
    // right or down, its square cap covers it.
    if (!Antialiased(g) && q.capStyle() == Qt::FlatCap &&
        (q.isCosmetic() || q.widthF() * std::sqrt(std::abs(device.determinant())) <= 1.0))
        q.setCapStyle(Qt::SquareCap);
    // Caps and joins reach StrokeReach widths beyond the path; widths are device pixels after the
    // transform's scale.
    const double scale = std::sqrt(std::abs(device.determinant()));
    const double reach = (q.isCosmetic() ? 1.0 : q.widthF() * scale) * StrokeReach(path, q) + 3;
    const QPainterPath onDevice = device.map(path);
    const QRect box = DeviceBox(onDevice.boundingRect(), reach);
    std::vector<gdi::RowSpan> spans;
    if (!g->SpansWorthwhile || g->SpansWorthwhile(box))
        StrokeSpans(onDevice, reach, box, spans);
    Scope s(g, true, box, spans.empty() ? nullptr : &spans);
    if (!s.Ok())
        return GpStatus::Ok;  // nothing to draw on
    s.P().strokePath(path, q);
    return GpStatus::Ok;
}

GpStatus Fill(GpGraphics* g, GpBrush* brush, const QPainterPath& path, bool rectangle = false)
{
    if (!g || !brush)
        return GpStatus::InvalidParameter;
    if ((brush->Type == GpBrush::Solid && Invisible(g, brush->Color)) ||
        (brush->Type == GpBrush::Hatch && Invisible(g, brush->Color) && Invisible(g, brush->BackColor)))
        return GpStatus::Ok;
    const QTransform device = WorldToDevice(g);
    const QRectF bounds = device.map(path).boundingRect();
    // An opaque solid rectangle, unturned and unclipped, paints its inner pixels whatever lay
    // below: a pixel in from each edge (edges anti-aliased or half-shifted) needs no copy.
    QRect opaque;
    if (rectangle && brush->Type == GpBrush::Solid && qAlpha(brush->Color) == 255 &&
        g->Compositing == CompositingModeSourceOver && g->ClipInfinite && device.type() <= QTransform::TxScale &&
        std::abs(bounds.left()) < (1 << 28) && std::abs(bounds.top()) < (1 << 28) &&
        std::abs(bounds.right()) < (1 << 28) && std::abs(bounds.bottom()) < (1 << 28))
        opaque = QRect(QPoint(int(std::ceil(bounds.left())) + 1, int(std::ceil(bounds.top())) + 1),
                       QPoint(int(std::floor(bounds.right())) - 2, int(std::floor(bounds.bottom())) - 2));
    Scope s(g, true, DeviceBox(bounds, 2), nullptr, opaque);
    if (!s.Ok())
        return GpStatus::Ok;
    FillWith(s.P(), *brush, path);
    return GpStatus::Ok;
}

QPainterPath PolyPath(const GpPoint* points, int32_t count, bool close)
{
    QPainterPath p;
    p.moveTo(points[0].X, points[0].Y);
    for (int32_t i = 1; i < count; ++i)
        p.lineTo(points[i].X, points[i].Y);
    if (close)
        p.closeSubpath();
    return p;
}

QPainterPath BigRect()
{
    QPainterPath p;
    p.addRect(-4194304.0, -4194304.0, 8388608.0, 8388608.0);
    return p;
}

// Combines a clip shape given in device pixels into the graphics' clip.
void CombineClip(GpGraphics* g, bool srcInfinite, const QPainterPath& src, CombineMode mode)
{
    const QPainterPath cur = g->ClipInfinite ? BigRect() : g->Clip;
    const QPainterPath other = srcInfinite ? BigRect() : src;
    switch (mode) {
    case CombineModeReplace:
        g->ClipInfinite = srcInfinite;
        g->Clip = srcInfinite ? QPainterPath() : src;
        return;
    case CombineModeIntersect:
        if (srcInfinite)
            return;
        g->Clip = g->ClipInfinite ? src : cur.intersected(other);
        g->ClipInfinite = false;
        return;
    case CombineModeUnion:
        if (srcInfinite || g->ClipInfinite) {
            g->ClipInfinite = true;
            g->Clip = QPainterPath();
        } else {
            g->Clip = cur.united(other);
        }
        return;
    case CombineModeXor:
        g->Clip = cur.united(other).subtracted(cur.intersected(other));
        break;
    case CombineModeExclude:
        g->Clip = cur.subtracted(other);
        break;
    case CombineModeComplement:
        g->Clip = other.subtracted(cur);
        break;
    }
    g->ClipInfinite = false;
}

bool ValidCombine(CombineMode m) { return m >= CombineModeReplace && m <= CombineModeComplement; }

// Draws the source rectangle of the image, mapped into world coordinates by srcToWorld.
GpStatus DrawImageCore(GpGraphics* g, GpImage* image, const QRectF& src, const QTransform& srcToWorld,
                       const GpImageAttributes* attr)
{
    if (!g || !image)
        return GpStatus::InvalidParameter;
    if (image == g->Image)
        return GpStatus::ObjectBusy;  // a bitmap cannot be drawn onto itself
    if (!src.isValid() || image->Pixels.isNull())
        return GpStatus::InvalidParameter;
    Scope s(g, false, DeviceBox((srcToWorld * WorldToDevice(g)).mapRect(src), 2));
    if (!s.Ok())
        return GpStatus::Ok;
    s.P().setTransform(srcToWorld * s.P().transform());
    if (attr && (attr->KeyOn || attr->MatrixOn)) {
        const QRect whole = src.toAlignedRect().intersected(image->Pixels.rect());
        if (whole.isEmpty())
            return GpStatus::Ok;
        QImage part = image->Pixels.copy(whole).convertToFormat(QImage::Format_ARGB32);
        if (part.isNull())
            return GpStatus::OutOfMemory;
        gdip::ApplyImageAttributes(part, *attr);
        s.P().drawImage(src, part, src.translated(-whole.topLeft()));
    } else {
        s.P().drawImage(src, image->Pixels, src);
    }
    return GpStatus::Ok;
}

// The image's size on the target at 96 dots per inch, from its own resolution.
QSizeF PhysicalSize(const GpImage* image, double w, double h)
{
    return {w * 96.0 / (image->DpiX > 0 ? image->DpiX : 96.0), h * 96.0 / (image->DpiY > 0 ? image->DpiY : 96.0)};
}

QTransform Parallelogram(const GpPointF* p, double w, double h)
{
    return QTransform((p[1].X - p[0].X) / w, (p[1].Y - p[0].Y) / w, (p[2].X - p[0].X) / h, (p[2].Y - p[0].Y) / h,
                      p[0].X, p[0].Y);
}

}  // namespace

namespace gdip {

QRect WholeDeviceBox() { return QRect(QPoint(-(1 << 30), -(1 << 30)), QPoint(1 << 30, 1 << 30)); }

// Qt places a point of an elliptical arc by its parametric angle (x = a cos t, y = b sin t); GDI+
// by the ray from the centre. The parametric angle of a ray angle keeps its turn count, so that
// sweeps of a full turn or more stay whole.
static qreal ParametricAngle(qreal rayDegrees, qreal a, qreal b)
{
    const qreal theta = qDegreesToRadians(rayDegrees);
    const qreal base = std::atan2(a * std::sin(theta), b * std::cos(theta));
    const qreal turns = std::round((theta - base) / (2 * M_PI));
    return qRadiansToDegrees(base + turns * 2 * M_PI);
}

QPainterPath ArcPath(const QRectF& box, qreal startAngle, qreal sweepAngle)
{
    const qreal sweep = std::clamp<qreal>(sweepAngle, -360, 360);
    const qreal a = box.width() / 2, b = box.height() / 2;
    qreal t0 = startAngle, t1 = startAngle + sweep;
    if (a > 0 && b > 0 && a != b) {
        t0 = ParametricAngle(startAngle, a, b);
        t1 = ParametricAngle(startAngle + sweep, a, b);
    }
    // Qt counts angles counter-clockwise with y up; on the screen that is the mirror image.
    QPainterPath p;
    p.arcMoveTo(box, -t0);
    p.arcTo(box, -t0, -(t1 - t0));
    return p;
}

GpGraphics* NewGraphics(std::function<QImage*(const QRect&, TargetView&)> acquire, std::function<void(bool)> release)
{
    auto* g = new GpGraphics;
    g->Acquire = std::move(acquire);
    g->Release = std::move(release);
    return g;
}

}  // namespace gdip

// A graphics drawing onto a bitmap. Indexed bitmaps have none (GDI+ refuses them with
// OutOfMemory).
GpStatus GdipGetImageGraphicsContext(GpImage* image, GpGraphics** graphics)
{
    if (!image || !graphics)
        return GpStatus::InvalidParameter;
    *graphics = nullptr;
    if (!gdip::Started())
        return GpStatus::GdiplusNotInitialized;
    if (image->Pixels.format() == QImage::Format_Indexed8 || image->Pixels.isNull())
        return GpStatus::OutOfMemory;
    GpGraphics* g = gdip::NewGraphics(
        [image](const QRect&, gdip::TargetView& view) {
            view.Bounds = image->Pixels.rect();
            return &image->Pixels;
        },
        nullptr);
    g->Image = image;
    ++image->GraphicsCount;
    *graphics = g;
    return GpStatus::Ok;
}

GpStatus GdipDeleteGraphics(GpGraphics* graphics)
{
    if (!graphics)
        return GpStatus::InvalidParameter;
    if (graphics->Image)
        --graphics->Image->GraphicsCount;
    delete graphics;
    return GpStatus::Ok;
}

GpStatus GdipFlush(GpGraphics* graphics, int32_t)
{
    return graphics ? GpStatus::Ok : GpStatus::InvalidParameter;
}

GpStatus GdipSetSmoothingMode(GpGraphics* graphics, SmoothingMode mode)
{
    if (!graphics || mode < SmoothingModeDefault || mode > SmoothingModeAntiAlias)
        return GpStatus::InvalidParameter;
    // Default and high speed draw without anti-aliasing, high quality with it.
    graphics->Smoothing = mode;
    return GpStatus::Ok;
}

GpStatus GdipGetSmoothingMode(GpGraphics* graphics, SmoothingMode* mode)
{
    if (!graphics || !mode)
        return GpStatus::InvalidParameter;
    *mode = graphics->Smoothing;
    return GpStatus::Ok;
}

GpStatus GdipSetInterpolationMode(GpGraphics* graphics, InterpolationMode mode)
{
    if (!graphics || mode < InterpolationModeDefault || mode > InterpolationModeHighQualityBicubic)
        return GpStatus::InvalidParameter;
    graphics->Interpolation = mode;
    return GpStatus::Ok;
}

GpStatus GdipGetInterpolationMode(GpGraphics* graphics, InterpolationMode* mode)
{
    if (!graphics || !mode)
        return GpStatus::InvalidParameter;
    *mode = graphics->Interpolation;
    return GpStatus::Ok;
}

GpStatus GdipSetPixelOffsetMode(GpGraphics* graphics, PixelOffsetMode mode)
{
    if (!graphics || mode < PixelOffsetModeDefault || mode > PixelOffsetModeHalf)
        return GpStatus::InvalidParameter;
    graphics->PixelOffset = mode;
    return GpStatus::Ok;
}

GpStatus GdipGetPixelOffsetMode(GpGraphics* graphics, PixelOffsetMode* mode)
{
    if (!graphics || !mode)
        return GpStatus::InvalidParameter;
    *mode = graphics->PixelOffset;
    return GpStatus::Ok;
}

GpStatus GdipSetCompositingMode(GpGraphics* graphics, CompositingMode mode)
{
    if (!graphics || (mode != CompositingModeSourceOver && mode != CompositingModeSourceCopy))
        return GpStatus::InvalidParameter;
    graphics->Compositing = mode;
    return GpStatus::Ok;
}

GpStatus GdipSetCompositingQuality(GpGraphics* graphics, CompositingQuality quality)
{
    if (!graphics || quality < CompositingQualityDefault || quality > CompositingQualityAssumeLinear)
        return GpStatus::InvalidParameter;
    graphics->Quality = quality;
    return GpStatus::Ok;
}

// UnitWorld is not a page unit.
GpStatus GdipSetPageUnit(GpGraphics* graphics, GpUnit unit)
{
    if (!graphics || unit < UnitDisplay || unit > UnitMillimeter)
        return GpStatus::InvalidParameter;
    graphics->PageUnit = unit;
    return GpStatus::Ok;
}

GpStatus GdipGetPageUnit(GpGraphics* graphics, GpUnit* unit)
{
    if (!graphics || !unit)
        return GpStatus::InvalidParameter;
    *unit = graphics->PageUnit;
    return GpStatus::Ok;
}

// Fills the clipped area with the colour, replacing what was there.
GpStatus GdipGraphicsClear(GpGraphics* graphics, ARGB color)
{
    if (!graphics)
        return GpStatus::InvalidParameter;
    Scope s(graphics, false, gdip::WholeDeviceBox());
    if (!s.Ok())
        return GpStatus::Ok;
    s.P().resetTransform();
    s.P().setCompositionMode(QPainter::CompositionMode_Source);
    s.P().fillRect(QRect(0, 0, s.P().device()->width(), s.P().device()->height()), Color(color));
    return GpStatus::Ok;
}

GpStatus GdipSetWorldTransform(GpGraphics* graphics, GpMatrix* matrix)
{
    if (!graphics || !matrix || !matrix->M.isInvertible())
        return GpStatus::InvalidParameter;
    graphics->World = matrix->M;
    return GpStatus::Ok;
}

GpStatus GdipGetWorldTransform(GpGraphics* graphics, GpMatrix* matrix)
{
    if (!graphics || !matrix)
        return GpStatus::InvalidParameter;
    matrix->M = graphics->World;
    return GpStatus::Ok;
}

GpStatus GdipResetWorldTransform(GpGraphics* graphics)
{
    if (!graphics)
        return GpStatus::InvalidParameter;
    graphics->World.reset();
    return GpStatus::Ok;
}

namespace {
GpStatus ApplyWorld(GpGraphics* g, const QTransform& op, GpMatrixOrder order)
{
    if (!g || (order != MatrixOrderPrepend && order != MatrixOrderAppend))
        return GpStatus::InvalidParameter;
    const QTransform m = order == MatrixOrderAppend ? g->World * op : op * g->World;
    if (!m.isInvertible())
        return GpStatus::InvalidParameter;
    g->World = m;
    return GpStatus::Ok;
}
}  // namespace

// Angles in degrees, clockwise on the screen.
GpStatus GdipRotateWorldTransform(GpGraphics* graphics, REAL angle, GpMatrixOrder order)
{
    if (!Finite(angle))
        return GpStatus::InvalidParameter;
    return ApplyWorld(graphics, QTransform().rotate(angle), order);
}

GpStatus GdipTranslateWorldTransform(GpGraphics* graphics, REAL dx, REAL dy, GpMatrixOrder order)
{
    if (!Finite(dx) || !Finite(dy))
        return GpStatus::InvalidParameter;
    return ApplyWorld(graphics, QTransform::fromTranslate(dx, dy), order);
}

GpStatus GdipScaleWorldTransform(GpGraphics* graphics, REAL sx, REAL sy, GpMatrixOrder order)
{
    if (!Finite(sx) || !Finite(sy))
        return GpStatus::InvalidParameter;
    return ApplyWorld(graphics, QTransform::fromScale(sx, sy), order);
}

// Clip shapes are given in world coordinates and kept in device pixels.
GpStatus GdipSetClipPath(GpGraphics* graphics, GpPath* path, CombineMode mode)
{
    if (!graphics || !path || !ValidCombine(mode))
        return GpStatus::InvalidParameter;
    CombineClip(graphics, false, WorldToDevice(graphics).map(gdip::ToQPath(*path)), mode);
    return GpStatus::Ok;
}

GpStatus GdipSetClipRegion(GpGraphics* graphics, GpRegion* region, CombineMode mode)
{
    if (!graphics || !region || !ValidCombine(mode))
        return GpStatus::InvalidParameter;
    CombineClip(graphics, region->Infinite, region->Infinite ? QPainterPath() : WorldToDevice(graphics).map(region->Path),
                mode);
    return GpStatus::Ok;
}

GpStatus GdipSetClipRect(GpGraphics* graphics, REAL x, REAL y, REAL width, REAL height, CombineMode mode)
{
    if (!graphics || !ValidCombine(mode))
        return GpStatus::InvalidParameter;
    QPainterPath p;
    p.addRect(QRectF(x, y, width, height).normalized());
    CombineClip(graphics, false, WorldToDevice(graphics).map(p), mode);
    return GpStatus::Ok;
}

GpStatus GdipResetClip(GpGraphics* graphics)
{
    if (!graphics)
        return GpStatus::InvalidParameter;
    graphics->ClipInfinite = true;
    graphics->Clip = QPainterPath();
    return GpStatus::Ok;
}

// The clip in world coordinates.
GpStatus GdipGetClip(GpGraphics* graphics, GpRegion* region)
{
    if (!graphics || !region)
        return GpStatus::InvalidParameter;
    region->Infinite = graphics->ClipInfinite;
    region->Path = graphics->ClipInfinite ? QPainterPath() : WorldToDevice(graphics).inverted().map(graphics->Clip);
    return GpStatus::Ok;
}

// The bounds of the clipped part of the target, in world coordinates.
GpStatus GdipGetVisibleClipBounds(GpGraphics* graphics, GpRectF* rect)
{
    if (!graphics || !rect)
        return GpStatus::InvalidParameter;
    gdip::TargetView view;
    QImage* target = graphics->Acquire ? graphics->Acquire(gdip::WholeDeviceBox(), view) : nullptr;
    QRectF bounds = target ? QRectF(view.Bounds) : QRectF();
    if (target && graphics->Release)
        graphics->Release(false);
    if (!graphics->ClipInfinite)
        bounds = bounds.intersected(graphics->Clip.boundingRect());
    const QRectF w = WorldToDevice(graphics).inverted().mapRect(bounds);
    *rect = {REAL(w.x()), REAL(w.y()), REAL(w.width()), REAL(w.height())};
    return GpStatus::Ok;
}

// ---- drawing ----

GpStatus GdipDrawLine(GpGraphics* graphics, GpPen* pen, REAL x1, REAL y1, REAL x2, REAL y2)
{
    QPainterPath p;
    p.moveTo(x1, y1);
    p.lineTo(x2, y2);
    return Stroke(graphics, pen, p);
}

GpStatus GdipDrawLinesI(GpGraphics* graphics, GpPen* pen, const GpPoint* points, int32_t count)
{
    if (!points || count < 2)
        return GpStatus::InvalidParameter;
    return Stroke(graphics, pen, PolyPath(points, count, false));
}

GpStatus GdipDrawRectangle(GpGraphics* graphics, GpPen* pen, REAL x, REAL y, REAL width, REAL height)
{
    QPainterPath p;
    p.addRect(x, y, width, height);
    return Stroke(graphics, pen, p);
}

GpStatus GdipFillRectangle(GpGraphics* graphics, GpBrush* brush, REAL x, REAL y, REAL width, REAL height)
{
    QPainterPath p;
    if (width > 0 && height > 0)
        p.addRect(x, y, width, height);
    return Fill(graphics, brush, p, true);
}

GpStatus GdipDrawEllipse(GpGraphics* graphics, GpPen* pen, REAL x, REAL y, REAL width, REAL height)
{
    QPainterPath p;
    p.addEllipse(QRectF(x, y, width, height));
    return Stroke(graphics, pen, p);
}

GpStatus GdipFillEllipse(GpGraphics* graphics, GpBrush* brush, REAL x, REAL y, REAL width, REAL height)
{
    QPainterPath p;
    if (width > 0 && height > 0)
        p.addEllipse(QRectF(x, y, width, height));
    return Fill(graphics, brush, p);
}

GpStatus GdipDrawPolygonI(GpGraphics* graphics, GpPen* pen, const GpPoint* points, int32_t count)
{
    if (!points || count < 2)
        return GpStatus::InvalidParameter;
    return Stroke(graphics, pen, PolyPath(points, count, true));
}

GpStatus GdipFillPolygonI(GpGraphics* graphics, GpBrush* brush, const GpPoint* points, int32_t count, GpFillMode fillMode)
{
    if (!points || count < 2 || (fillMode != FillModeAlternate && fillMode != FillModeWinding))
        return GpStatus::InvalidParameter;
    QPainterPath p = PolyPath(points, count, true);
    p.setFillRule(fillMode == FillModeWinding ? Qt::WindingFill : Qt::OddEvenFill);
    return Fill(graphics, brush, p);
}

GpStatus GdipDrawArc(GpGraphics* graphics, GpPen* pen, REAL x, REAL y, REAL width, REAL height, REAL startAngle,
                     REAL sweepAngle)
{
    if (!(width > 0) || !(height > 0) || !Finite(startAngle) || !Finite(sweepAngle))
        return GpStatus::InvalidParameter;
    return Stroke(graphics, pen, gdip::ArcPath(QRectF(x, y, width, height), startAngle, sweepAngle));
}

GpStatus GdipDrawPath(GpGraphics* graphics, GpPen* pen, GpPath* path)
{
    if (!path)
        return GpStatus::InvalidParameter;
    return Stroke(graphics, pen, gdip::ToQPath(*path));
}

GpStatus GdipFillPath(GpGraphics* graphics, GpBrush* brush, GpPath* path)
{
    if (!path)
        return GpStatus::InvalidParameter;
    return Fill(graphics, brush, gdip::ToQPath(*path));
}

// At (x, y) in the image's physical size (its resolution against the target's 96 dpi).
GpStatus GdipDrawImageI(GpGraphics* graphics, GpImage* image, int32_t x, int32_t y)
{
    if (!image)
        return GpStatus::InvalidParameter;
    const double w = image->Pixels.width(), h = image->Pixels.height();
    const QSizeF size = PhysicalSize(image, w, h);
    return DrawImageCore(graphics, image, QRectF(0, 0, w, h),
                         QTransform(size.width() / w, 0, 0, size.height() / h, x, y), nullptr);
}

GpStatus GdipDrawImageRect(GpGraphics* graphics, GpImage* image, REAL x, REAL y, REAL width, REAL height)
{
    if (!image || !Finite(x) || !Finite(y) || !Finite(width) || !Finite(height))
        return GpStatus::InvalidParameter;
    const double w = image->Pixels.width(), h = image->Pixels.height();
    if (w <= 0 || h <= 0)
        return GpStatus::InvalidParameter;
    return DrawImageCore(graphics, image, QRectF(0, 0, w, h), QTransform(width / w, 0, 0, height / h, x, y), nullptr);
}

GpStatus GdipDrawImageRectI(GpGraphics* graphics, GpImage* image, int32_t x, int32_t y, int32_t width, int32_t height)
{
    return GdipDrawImageRect(graphics, image, REAL(x), REAL(y), REAL(width), REAL(height));
}

GpStatus GdipDrawImagePoints(GpGraphics* graphics, GpImage* image, const GpPointF* points, int32_t count)
{
    if (!image || !points || count != 3)
        return GpStatus::InvalidParameter;
    const double w = image->Pixels.width(), h = image->Pixels.height();
    if (w <= 0 || h <= 0)
        return GpStatus::InvalidParameter;
    return DrawImageCore(graphics, image, QRectF(0, 0, w, h), Parallelogram(points, w, h), nullptr);
}

// The source rectangle at (x, y) in its physical size.
GpStatus GdipDrawImagePointRectI(GpGraphics* graphics, GpImage* image, int32_t x, int32_t y, int32_t srcx, int32_t srcy,
                                 int32_t srcwidth, int32_t srcheight, GpUnit srcUnit)
{
    if (!image || srcUnit != UnitPixel || srcwidth <= 0 || srcheight <= 0)
        return GpStatus::InvalidParameter;
    const QSizeF scale = PhysicalSize(image, 1, 1);
    const QTransform t = QTransform::fromTranslate(-srcx, -srcy) * QTransform::fromScale(scale.width(), scale.height()) *
                         QTransform::fromTranslate(x, y);
    return DrawImageCore(graphics, image, QRectF(srcx, srcy, srcwidth, srcheight), t, nullptr);
}

// The source rectangle (pixels) into the parallelogram of points, through the attributes.
GpStatus GdipDrawImagePointsRect(GpGraphics* graphics, GpImage* image, const GpPointF* points, int32_t count, REAL srcx,
                                 REAL srcy, REAL srcwidth, REAL srcheight, GpUnit srcUnit,
                                 const GpImageAttributes* imageAttributes, DrawImageAbort, void*)
{
    if (!image || !points || count != 3 || srcUnit != UnitPixel || !(srcwidth > 0) || !(srcheight > 0) ||
        !Finite(srcx) || !Finite(srcy))
        return GpStatus::InvalidParameter;
    const QTransform t = QTransform::fromTranslate(-srcx, -srcy) * Parallelogram(points, srcwidth, srcheight);
    return DrawImageCore(graphics, image, QRectF(srcx, srcy, srcwidth, srcheight), t, imageAttributes);
}

}  // namespace plat

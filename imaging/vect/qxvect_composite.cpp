// Compositing of vector objects into bitmaps: the painter loop (straight onto the destination, or
// through a work bitmap with an 8-bit alpha plane for transparency, highlighters, blend modes and
// soft shadows, optionally supersampled), the entry points over TQXBitmap, line-end shapes and the
// regions a work bitmap is rendered back over.

#include "imaging/vect/qxvect_draw.h"

#include "imaging/core/qxbitmap.h"
#include "imaging/core/qxblend.h"
#include "imaging/core/qxgdiplus.h"
#include "imaging/proc/resample.h"
#include "imaging/proc/vantrelproc_filters.h"
#include "imaging/vect/qxvect.h"
#include "imaging/views/view_math.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>

namespace imaging {

namespace {

int32_t Clamp64(int64_t v, int64_t lo, int64_t hi) { return static_cast<int32_t>(std::clamp(v, lo, hi)); }

}  // namespace

bool LineEndShapePoints(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint8_t shape, int32_t width,
                        int32_t length, std::array<plat::TPoint, 3>& points)
{
    if (shape == 0 || shape > 2)
        return false;
    // Direction from E towards O and its perpendicular; a zero-length line points along +x.
    const double a = std::atan2(static_cast<double>(y1) - y0, static_cast<double>(x1) - x0);
    const double p = a + 1.5707963267948966;
    const int32_t bx = x0 + ViewTrunc(length * std::cos(a));
    const int32_t by = y0 + ViewTrunc(length * std::sin(a));
    const double half = width / 2.0;
    const int32_t dx = ViewTrunc(half * std::cos(p));
    const int32_t dy = ViewTrunc(half * std::sin(p));
    // Shape 1: base on E, apex at B. Shape 2: base on B, apex at E.
    const int32_t cx = shape == 1 ? x0 : bx, cy = shape == 1 ? y0 : by;
    const int32_t ax = shape == 1 ? bx : x0, ay = shape == 1 ? by : y0;
    points[0] = plat::TPoint{cx + dx, cy + dy};
    points[1] = plat::TPoint{ax, ay};
    points[2] = plat::TPoint{cx - dx, cy - dy};
    return true;
}

void DrawLineEndShape(TQXCanvas& canvas, int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint8_t shape, int32_t width,
                      int32_t length, plat::TRect& drawnRect)
{
    std::array<plat::TPoint, 3> pts;
    if (!LineEndShapePoints(x0, y0, x1, y1, shape, width, length, pts))
        return;
    canvas.Polygon(pts.data(), 3);
    for (const auto& pt : pts) {
        drawnRect.Left = std::min(drawnRect.Left, pt.X);
        drawnRect.Top = std::min(drawnRect.Top, pt.Y);
        drawnRect.Right = std::max(drawnRect.Right, pt.X);
        drawnRect.Bottom = std::max(drawnRect.Bottom, pt.Y);
    }
}

plat::TRect ObjectCompositeRegion(const plat::TRect& drawnBounds, int32_t penWidth, int32_t width, int32_t height)
{
    // 64-bit: bounds near the int32 limits grown by a large pen must not wrap into the bitmap.
    const int64_t maxX = std::max<int64_t>(int64_t{width} - 1, 0), maxY = std::max<int64_t>(int64_t{height} - 1, 0);
    int32_t l = Clamp64(int64_t{drawnBounds.Left} - penWidth, 0, maxX);
    int32_t t = Clamp64(int64_t{drawnBounds.Top} - penWidth, 0, maxY);
    int32_t r = Clamp64(int64_t{drawnBounds.Right} + penWidth, 0, maxX);
    int32_t b = Clamp64(int64_t{drawnBounds.Bottom} + penWidth, 0, maxY);
    if (l > r)
        std::swap(l, r);
    if (t > b)
        std::swap(t, b);
    return plat::TRect{l, t, r, b};
}

plat::TRect GrowRegionForShadow(const plat::TRect& region, int32_t margin, int32_t width, int32_t height)
{
    const int32_t l = Clamp64(int64_t{region.Left} - margin, 0, width);
    const int32_t t = Clamp64(int64_t{region.Top} - margin, 0, height);
    const int64_t w = std::min<int64_t>(int64_t{region.Width()} + 2 * int64_t{margin}, int64_t{width} - l);
    const int64_t h = std::min<int64_t>(int64_t{region.Height()} + 2 * int64_t{margin}, int64_t{height} - t);
    return plat::TRect{l, t, static_cast<int32_t>(l + std::max<int64_t>(w, 0)),
                       static_cast<int32_t>(t + std::max<int64_t>(h, 0))};
}

bool HighlightCopyRect(const plat::TRect& box, int32_t width, int32_t height, plat::TRect& out)
{
    // One clamp in place of shrinking the box a step at a time: a box millions of pixels away
    // costs the same as one inside.
    const int32_t l = std::clamp(std::min(box.Left, box.Right), 0, std::max(width, 0));
    const int32_t r = std::clamp(std::max(box.Left, box.Right), 0, std::max(width, 0));
    const int32_t t = std::clamp(std::min(box.Top, box.Bottom), 0, std::max(height, 0));
    const int32_t b = std::clamp(std::max(box.Top, box.Bottom), 0, std::max(height, 0));
    if (l >= r || t >= b)
        return false;
    out = plat::TRect{l, t, r, b};
    return true;
}

// ---- The painter loop ------------------------------------------------------------------------------

namespace {

bool gWholePlane = false;

// An inclusive rectangle of work-bitmap pixels; empty when L > R or T > B.
struct TSpan {
    int32_t L = 0, T = 0, R = -1, B = -1;
    bool Empty() const { return L > R || T > B; }
    bool Contains(const TSpan& o) const { return o.Empty() || (o.L >= L && o.T >= T && o.R <= R && o.B <= B); }
};

// The part of [l, r] x [t, b] (any size, 64-bit) inside a w x h bitmap.
TSpan ClipSpan(int64_t l, int64_t t, int64_t r, int64_t b, int32_t w, int32_t h)
{
    TSpan s;
    if (l > r || t > b || r < 0 || b < 0 || l >= w || t >= h)
        return s;
    s.L = int32_t(std::max<int64_t>(l, 0));
    s.T = int32_t(std::max<int64_t>(t, 0));
    s.R = int32_t(std::min<int64_t>(r, int64_t{w} - 1));
    s.B = int32_t(std::min<int64_t>(b, int64_t{h} - 1));
    return s;
}

TSpan Union(const TSpan& a, const TSpan& b)
{
    if (a.Empty())
        return b;
    if (b.Empty())
        return a;
    return TSpan{std::min(a.L, b.L), std::min(a.T, b.T), std::max(a.R, b.R), std::max(a.B, b.B)};
}

int64_t ToI64(double v)
{
    if (!(v == v))
        return 0;
    return int64_t(std::clamp(v, -4e18, 4e18));
}

// How far a soft shadow reaches around its rectangle, as the shadow routine counts it: twice the
// larger offset and five radii (radius 0 blurs by a 3 x 3 kernel, counted as 2), plus a pixel.
int64_t ShadowReach(int32_t offsetX, int32_t offsetY, double radius)
{
    const double r = radius == 0 ? 2.0 : radius;
    const double m = 2.0 * std::max(std::abs(double(offsetX)), std::abs(double(offsetY))) + std::trunc(5 * r);
    if (!std::isfinite(m))
        return INT32_MAX / 4;
    return int64_t(std::clamp(m, 1.0, double(INT32_MAX / 4))) + 1;
}

// The gray whose red, green and blue are all v: the alpha pass draws an object's colours as its
// opacity.
int32_t OpacityGray(int32_t v)
{
    const int32_t g = std::clamp(v, 0, 255);
    return g | g << 8 | g << 16;
}

bool HasStoredBitmap(TVantrelVect& view, const TQXVObject& o)
{
    return o.Kind == okBitmap && o.BitmapIndex >= 0 && view.GetSharedBitmap(o.BitmapIndex) != nullptr;
}

// The drawing space of one painter run: bitmap or client coordinates, times the supersampling
// factor.
struct TDrawSpace {
    TVantrelVect* View = nullptr;
    bool ToScreen = false;
    int32_t R = 1;
    double Fx = 1.0, Fy = 1.0;  // zoom factors times R

    double X(int32_t v) const { return double(R) * (ToScreen ? View->BitmapToClientX(v) : v); }
    double Y(int32_t v) const { return double(R) * (ToScreen ? View->BitmapToClientY(v) : v); }
};

// Where an object's drawing will land, guessed before it is drawn: its box (or angle points, or
// label box) grown by its pen, its line-end shapes and a pixel of antialiasing, plus the reach of
// its shadow. Text outside this (ruler and angle labels, say) is found from DrawnBounds afterwards.
TSpan GuessReach(const TQXVObject& o, const TDrawSpace& d, bool zoomWidths, int32_t w, int32_t h)
{
    double l = std::min(d.X(o.Left), d.X(o.Right)), r = std::max(d.X(o.Left), d.X(o.Right));
    double t = std::min(d.Y(o.Top), d.Y(o.Bottom)), b = std::max(d.Y(o.Top), d.Y(o.Bottom));
    if (o.Kind == okAngle)
        for (int32_t i = 0, n = CountAnglePoints(o.AnglePoints); i < n; ++i) {
            const double x = d.X(o.AnglePoints[size_t(i)].X), y = d.Y(o.AnglePoints[size_t(i)].Y);
            l = std::min(l, x), r = std::max(r, x), t = std::min(t, y), b = std::max(b, y);
        }
    if (o.Kind == okLabelLine && o.LabelRect.Right > o.LabelRect.Left) {
        l = std::min(l, d.X(o.LabelRect.Left)), r = std::max(r, d.X(o.LabelRect.Right));
        t = std::min(t, d.Y(o.LabelRect.Top)), b = std::max(b, d.Y(o.LabelRect.Bottom));
    }
    double pen = zoomWidths ? std::ceil(std::max(std::min(d.Fx, d.Fy) * o.PenWidth, 1.0)) : o.PenWidth;
    if (!std::isfinite(pen) || pen < 1)
        pen = 1;
    double pad = pen + 2, far = 0;
    if ((o.Kind == okLine || o.Kind == okLabelLine) && (o.BeginShape != 0 || o.EndShape != 0))
        pad += std::max(std::abs(o.ShapeWidth * d.Fx), std::abs(o.ShapeHeight * d.Fy));
    // A shadow reaches its margin all round, and its grown region a margin more to the right and
    // below where the region's corner is held at the bitmap's edge.
    if (o.SoftShadow.ShadowEnabled)
        far = 2.0 * double(ShadowReach(ViewTrunc(o.SoftShadow.ShadowOffsetX * d.Fx),
                                       ViewTrunc(o.SoftShadow.ShadowOffsetY * d.Fy), o.SoftShadow.ShadowRadius * d.Fx));
    return ClipSpan(ToI64(std::floor(l - pad - far / 2)), ToI64(std::floor(t - pad - far / 2)),
                    ToI64(std::ceil(r + pad + far)), ToI64(std::ceil(b + pad + far)), w, h);
}

// Shadow settings in drawing units.
struct TShadowArgs {
    int32_t OffsetX = 0, OffsetY = 0;
    double Radius = 0;
    uint32_t Color = 0;
};

TShadowArgs ShadowArgs(const TQXVSoftShadow& sh, double sx, double sy)
{
    TShadowArgs a;
    a.OffsetX = ViewTrunc(sh.ShadowOffsetX * sx);
    a.OffsetY = ViewTrunc(sh.ShadowOffsetY * sy);
    a.Radius = sh.ShadowRadius * sx;
    a.Color = uint32_t(sh.ShadowColor[2]) << 16 | uint32_t(sh.ShadowColor[1]) << 8 | sh.ShadowColor[0];
    return a;
}

// What compositing an object reads and writes of the work bitmap: its drawn bounds grown by the
// pen (the region rendered back), and with a shadow the shadow's reach around that region and the
// region grown for it, which keeps its 2m growth even where its corner was held at 0. Empty when
// the drawing marked nothing.
TSpan NeededReach(const TQXVObject& o, const TShadowArgs* shadow, int32_t w, int32_t h)
{
    if (o.DrawnBounds.Left > o.DrawnBounds.Right || o.DrawnBounds.Top > o.DrawnBounds.Bottom)
        return TSpan{};
    const plat::TRect region = ObjectCompositeRegion(o.DrawnBounds, o.DrawnPenWidth, w, h);
    TSpan need = ClipSpan(region.Left, region.Top, region.Right, region.Bottom, w, h);
    if (shadow != nullptr) {
        const int64_t m = ShadowReach(shadow->OffsetX, shadow->OffsetY, shadow->Radius);
        need = Union(need, ClipSpan(region.Left - m, region.Top - m, region.Right + m, region.Bottom + m, w, h));
        const plat::TRect grown = GrowRegionForShadow(region, static_cast<int32_t>(m), w, h);
        need = Union(need, ClipSpan(grown.Left, grown.Top, grown.Right, grown.Bottom, w, h));
    }
    return need;
}

// The work bitmap of the destination's size times r: 24-bit over a platform bitmap, with an 8-bit
// alpha plane over one too; kept while the size stays.
TQXBitmap* PrepareWorkBitmap(std::unique_ptr<TQXBitmap>& work, int32_t w, int32_t h)
{
    if (!work || work->GetWidth() != w || work->GetHeight() != h || work->GetPixelFormat() != qx24RGB ||
        work->Location() != qxTBitmap || !work->HasAlphaChannel()) {
        work = std::make_unique<TQXBitmap>();
        work->SetLocation(qxTBitmap);
        if (!work->Allocate(w, h, qx24RGB) || work->GetTBitmap() == nullptr) {
            work.reset();
            return nullptr;
        }
        TQXBitmap* alpha = work->GetAlphaChannel();
        if (alpha == nullptr || alpha->GetTBitmap() == nullptr) {
            work.reset();
            return nullptr;
        }
    }
    return work.get();
}

// The supersampled region [l, l + w) x [t, t + h) of the work bitmap scaled down by 2 into `out`
// (with its own alpha plane): each pixel the alpha-weighted mean colour and the mean alpha of its
// 2 x 2 block. False when nothing is left of the region.
bool HalveRegion(TQXBitmap& work, int32_t l, int32_t t, int32_t w, int32_t h, TQXBitmap& out)
{
    const int32_t ow = w / 2, oh = h / 2;
    TQXBitmap* wa = work.AlphaChannel();
    if (ow <= 0 || oh <= 0 || wa == nullptr || !out.Allocate(ow, oh, qx24RGB))
        return false;
    TQXBitmap* oa = out.GetAlphaChannel();
    if (oa == nullptr)
        return false;
    for (int32_t y = 0; y < oh; ++y) {
        const uint8_t* c0 = work.GetScanline(t + 2 * y) + 3 * size_t(l);
        const uint8_t* c1 = work.GetScanline(t + 2 * y + 1) + 3 * size_t(l);
        const uint8_t* a0 = wa->GetScanline(t + 2 * y) + l;
        const uint8_t* a1 = wa->GetScanline(t + 2 * y + 1) + l;
        uint8_t* d = out.GetScanline(y);
        uint8_t* da = oa->GetScanline(y);
        for (int32_t x = 0; x < ow; ++x, c0 += 6, c1 += 6, a0 += 2, a1 += 2, d += 3) {
            const uint32_t p = a0[0], q = a0[1], u = a1[0], v = a1[1];
            const uint32_t sum = p + q + u + v;
            da[x] = uint8_t((sum + 2) / 4);
            if (sum == 0) {
                d[0] = d[1] = d[2] = 0;
                continue;
            }
            for (int ch = 0; ch < 3; ++ch)
                d[ch] = uint8_t((c0[ch] * p + c0[3 + ch] * q + c1[ch] * u + c1[3 + ch] * v + sum / 2) / sum);
        }
    }
    oa->SetFull(false);
    return true;
}

}  // namespace

void SetCompositeWholePlane(bool on) { gWholePlane = on; }

void TVantrelVect::DrawObjectsToTBitmap(TQXBitmap* dest, bool toImage, int32_t hobj, bool antialias,
                                        plat::TBitmap* destBitmap)
{
    if (ObjectDrawingSuspended || destBitmap == nullptr)
        return;
    const int32_t dw = destBitmap->Width(), dh = destBitmap->Height();
    if (dw <= 0 || dh <= 0)
        return;
    std::vector<int32_t> handles;
    if (hobj == kObjAll)
        handles = FDrawOrder;
    else if (hobj >= 0 && hobj < ObjectCount())
        handles.push_back(hobj);
    if (handles.empty())
        return;

    const bool supersampled = FSupersample && !FObjects.empty() && !IsGdiPlusEnabled();
    TDrawSpace space;
    space.View = this;
    space.ToScreen = !toImage;
    space.R = supersampled && antialias ? 2 : 1;
    space.Fx = (toImage ? 1.0 : ZoomX() / 100.0) * space.R;
    space.Fy = (toImage ? 1.0 : ZoomY() / 100.0) * space.R;
    const bool clip = !toImage;
    const bool fast = FastDrawing && AllowFastDrawing;

    // Bitmap objects drawn straight onto the destination write into its TQXBitmap only when that
    // bitmap is the destination's own surface (not, say, the image under a screen back buffer).
    TQXBitmap* direct = nullptr;
    if (dest != nullptr && dest->Location() == qxTBitmap && dest->GetTBitmap() == destBitmap)
        direct = dest;

    // Row addresses of the destination for the renderer, made once for the loop.
    TQXRenderRows destRows(static_cast<size_t>(dh));
    for (int32_t y = 0; y < dh; ++y)
        destRows[size_t(y)] = static_cast<uint8_t*>(destBitmap->ScanLine(y));
    TQXBitmap destView;  // the destination read by highlighters
    destView.EncapsulateTBitmap(destBitmap, false);

    // A destination too large to double is drawn without supersampling.
    if (int64_t{dw} * space.R > INT32_MAX / 4 || int64_t{dh} * space.R > INT32_MAX / 4) {
        space.R = 1;
        space.Fx = toImage ? 1.0 : ZoomX() / 100.0;
        space.Fy = toImage ? 1.0 : ZoomY() / 100.0;
    }
    const int32_t ww = dw * space.R, wh = dh * space.R;
    // Shapes drawn straight onto the destination paint into a batch's copy of it rather than
    // copying their boxes in and out. Whatever reaches the destination's rows another way (a
    // picture through the row table, a work bitmap composited) has the batch write back and read
    // again; a plug-in or a drawing handler, free to do either, draws with no batch open.
    std::optional<plat::TPaintBatch> batch;
    const bool batched = !supersampled && OnBeforeDrawObject == nullptr && OnAfterDrawObject == nullptr;
    if (batched) {
        batch.emplace(*destBitmap);
        // Many shapes reach most of the destination: reading it in one pass is cheaper than block
        // by block as each first touches it.
        if (handles.size() >= 256)
            batch->ReadAhead(plat::TRect{0, 0, dw, dh});
    }
    struct TWrapperScope {
        TQXBitmap*& Slot;
        ~TWrapperScope() { Slot = nullptr; }
    } wrapperScope{FDrawDestWrapper};
    if (batched)
        FDrawDestWrapper = &destView;
    for (const int32_t h : handles) {
        TQXVObject* o = GetObjectRecord(h);
        if (o == nullptr)
            continue;
        if (!supersampled) {
            const bool plain = !o->SoftShadow.ShadowEnabled && !o->Highlight && o->BlendMode == 0 &&
                               (o->Transparency > 254 || (o->Kind != okText && o->Kind != okMemo));
            if (plain || fast) {
                const bool free = batched && o->Kind == okPlugIn;
                if (free)
                    batch.reset();
                DrawObject(*o, h, *destBitmap, clip, space.ToScreen, direct, 1.0, false);
                if (free)
                    batch.emplace(*destBitmap);
                continue;
            }
        }
        TQXBitmap* work = PrepareWorkBitmap(FWorkBitmap, ww, wh);
        if (work == nullptr)
            return;
        TQXBitmap* alpha = work->GetAlphaChannel();
        plat::TBitmap* workBitmap = work->GetTBitmap();
        plat::TBitmap* alphaBitmap = alpha->GetTBitmap();
        const TShadowArgs shadow = ShadowArgs(o->SoftShadow, space.Fx, space.Fy);
        const TShadowArgs* shadowPtr = o->SoftShadow.ShadowEnabled ? &shadow : nullptr;
        const bool fillColour = !supersampled || antialias;
        // The object's opacity reaches the picture once, through the alpha plane: both passes
        // draw opaquely (a canvas that applied it as well would square it). A bitmap object keeps
        // it: it writes its own alpha, its opacity included.
        const bool ownAlpha = HasStoredBitmap(*this, *o);
        const int32_t opacity = o->Transparency;
        struct TOpacityScope {
            TQXVObject& O;
            int32_t Saved;
            ~TOpacityScope() { O.Transparency = Saved; }
        } opacityScope{*o, opacity};
        if (!ownAlpha)
            o->Transparency = 255;

        // Fill, copy and clear only where the object can reach; when its drawing went further, do
        // it again over the larger span so the pixels match a whole-plane pass.
        TSpan reach = gWholePlane ? TSpan{0, 0, ww - 1, wh - 1} : GuessReach(*o, space, FZoomObjectsWidth, ww, wh);
        bool drew = false;
        for (int pass = 0; pass < 3; ++pass) {
            if (fillColour && !reach.Empty())
                work->FillRect(reach.L, reach.T, reach.R, reach.B, static_cast<double>(o->PenColor));
            if (o->Highlight) {
                // The highlighter ANDs its box with the corners included: the copy takes the last
                // column and row too, or they would show the fill colour ANDed instead.
                const plat::TRect box{ViewTrunc(space.X(o->Left)), ViewTrunc(space.Y(o->Top)),
                                      ViewTrunc(space.X(o->Right) + space.R), ViewTrunc(space.Y(o->Bottom) + space.R)};
                plat::TRect copy;
                if (HighlightCopyRect(box, ww, wh, copy)) {
                    const int32_t r = space.R;
                    const plat::TPaintBatch::TRawPixels raw(
                        *destBitmap, plat::TRect{copy.Left / r, copy.Top / r, copy.Left / r + std::max(copy.Width() / r, 1),
                                                 copy.Top / r + std::max(copy.Height() / r, 1)});
                    destView.RenderToTQXBitmap(*work, copy.Left, copy.Top, copy.Width(), copy.Height(), copy.Left / r,
                                               copy.Top / r, std::max(copy.Width() / r, 1),
                                               std::max(copy.Height() / r, 1), 255, rfNone, bmCopy);
                }
            }
            if (supersampled && !reach.Empty())
                alpha->FillRect(reach.L, reach.T, reach.R, reach.B, 0);
            drew = DrawObject(*o, h, *workBitmap, clip, space.ToScreen, work, space.R, false);
            if (!drew)
                break;
            const TSpan need = NeededReach(*o, shadowPtr, ww, wh);
            if (reach.Contains(need))
                break;
            reach = pass == 1 ? TSpan{0, 0, ww - 1, wh - 1} : Union(reach, need);
        }
        if (!drew)
            continue;
        const TSpan need = NeededReach(*o, shadowPtr, ww, wh);
        if (need.Empty())
            continue;  // nothing marked: its alpha stays 0 and compositing would change no pixel

        // The alpha pass: the object again with its colours as its opacity; a bitmap object
        // writes its own alpha in the colour pass.
        if (!supersampled)
            alpha->FillRect(reach.L, reach.T, reach.R, reach.B, 0);
        if (!ownAlpha) {
            const int32_t pen = o->PenColor, brush = o->BrushColor, label = o->LabelBrushColor,
                          border = o->MemoBorderColor;
            const int32_t gray = OpacityGray(opacity);
            o->PenColor = o->BrushColor = o->LabelBrushColor = o->MemoBorderColor = gray;
            try {
                DrawObject(*o, h, *alphaBitmap, clip, space.ToScreen, nullptr, space.R, true);
            } catch (...) {
                o->PenColor = pen, o->BrushColor = brush, o->LabelBrushColor = label, o->MemoBorderColor = border;
                throw;
            }
            o->PenColor = pen, o->BrushColor = brush, o->LabelBrushColor = label, o->MemoBorderColor = border;
        } else if (!supersampled) {
            DrawObject(*o, h, *workBitmap, clip, space.ToScreen, work, space.R, false);
        }
        alpha->SetFull(false);

        // The region: drawn bounds grown by the pen, inside the bitmap; inset by 2 when
        // supersampled; grown by the shadow's margin.
        plat::TRect region = ObjectCompositeRegion(o->DrawnBounds, o->DrawnPenWidth, ww, wh);
        if (space.R > 1)
            region = plat::TRect{region.Left + 2, region.Top + 2, region.Right - 2, region.Bottom - 2};
        if (shadowPtr != nullptr) {
            const int32_t m = AddSoftShadowRect(*work, shadow.OffsetX, shadow.OffsetY, region.Left, region.Top,
                                                region.Right, region.Bottom, shadow.Color,
                                                o->SoftShadow.ShadowIntensity, shadow.Radius);
            region = GrowRegionForShadow(region, m, ww, wh);
        }
        const int32_t rw = std::min(region.Width(), ww), rh = std::min(region.Height(), wh);
        if (rw <= 0 || rh <= 0)
            continue;
        TQXIndexTable xs, ys;
        const auto blend = static_cast<TQXBlendMode>(o->BlendMode);
        if (space.R == 1) {
            const plat::TPaintBatch::TRawPixels raw(*destBitmap,
                                                    plat::TRect{region.Left, region.Top, region.Left + rw, region.Top + rh});
            work->RenderToTQXBitmapEx(destView, destRows, xs, ys, nullptr, region.Left, region.Top, rw, rh, region.Left,
                                      region.Top, rw, rh, true, false, 255, rfNone, true, blend);
        } else {
            // Scaled down by 2 on even pixel pairs, then composited 1:1 at half the coordinates.
            const int32_t l = region.Left & ~1, t = region.Top & ~1;
            TQXBitmap half;
            if (HalveRegion(*work, l, t, std::min(rw + (region.Left - l), ww - l), std::min(rh + (region.Top - t), wh - t),
                            half))
                half.RenderToTBitmapEx(*destBitmap, destRows, xs, ys, nullptr, l / 2, t / 2, half.GetWidth(),
                                       half.GetHeight(), 0, 0, half.GetWidth(), half.GetHeight(), true, false, 255,
                                       rfNone, true, blend);
        }
    }
}

void TVantrelVect::DrawObjectsToBitmap(TQXBitmap& bitmap, bool antialias, int32_t hobj)
{
    if (bitmap.IsEmpty())
        return;
    const bool savedSupersample = FSupersample, savedFast = FastDrawing;
    if (antialias)
        FSupersample = true;
    FastDrawing = false;
    struct TRestore {
        TVantrelVect& V;
        bool Supersample, Fast;
        ~TRestore()
        {
            V.FSupersample = Supersample;
            V.FastDrawing = Fast;
        }
    } restore{*this, savedSupersample, savedFast};

    if (bitmap.GetPixelFormat() == qx24RGB && bitmap.Location() == qxTBitmap) {
        DrawObjectsToTBitmap(&bitmap, true, hobj, antialias, bitmap.GetTBitmap());
        return;
    }
    // Any other bitmap is drawn on a 24-bit copy over a platform bitmap, which then comes back in
    // the bitmap's own pixel format.
    const TQXPixelFormat format = bitmap.GetPixelFormat();
    TQXBitmap copy;
    copy.Assign(&bitmap);
    if (copy.IsEmpty())
        return;
    if (format != qx24RGB)
        copy.SetPixelFormat(qx24RGB);
    copy.SetLocation(qxTBitmap);
    plat::TBitmap* surface = copy.GetTBitmap();
    if (copy.GetPixelFormat() != qx24RGB || surface == nullptr)
        return;
    DrawObjectsToTBitmap(&copy, true, hobj, antialias, surface);
    copy.SetLocation(qxMemory);
    if (format != qx24RGB)
        copy.SetPixelFormat(format);
    bitmap.Assign(&copy);
}

void TVantrelVect::DrawObjectsOnTBitmap(plat::TBitmap& bitmap)
{
    DrawObjectsToTBitmap(GetCurrentQXBitmap(), false, kObjAll, FObjAntialias, &bitmap);
    DrawSelectionGrips(bitmap);
    if (ObjectInteract & viEditPolyline)
        DrawPolylineVertices(bitmap.Canvas());
}

void TVantrelVect::RenderObjectsToImage(bool antialias)
{
    TQXBitmap* image = GetCurrentQXBitmap();
    if (image == nullptr || image->IsEmpty())
        return;
    DrawObjectsToBitmap(*image, antialias, kObjAll);
    Update();
    DoImageChange();
}

}  // namespace imaging

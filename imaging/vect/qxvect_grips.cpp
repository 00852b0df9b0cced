// The vector view's grips (drawing and the grip picture), copying a whole view, the reaction to a
// new window size, and the area of the view's selection.
#include "imaging/vect/qxvect.h"

#include "imaging/core/qxgdiplus.h"
#include "imaging/core/qxmask.h"
#include "imaging/views/qxselection.h"
#include "platform/graphics.h"
#include "platform/messages.h"
#include "platform/picture.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace imaging {

namespace {

// The grip pen and brush of the vector view: black outline, light yellow fill, both at this
// opacity so the object under a grip stays visible.
constexpr plat::TColor kGripPenColor = plat::clBlack;
constexpr plat::TColor kGripBrushColor = 0xBAFFFF;
constexpr uint8_t kGripOpacity = 180;

bool IsLineLike(uint8_t kind) { return kind == okLine || kind == okRuler || kind == okLabelLine; }

int32_t Mid(int32_t a, int32_t b) { return static_cast<int32_t>((int64_t(a) + b) / 2); }

// A copy of a picture's graphic: bitmaps copy as bitmaps, anything else is drawn into one.
std::unique_ptr<plat::TGraphic> CopyGraphic(plat::TGraphic& source) {
    auto copy = std::make_unique<plat::TBitmap>();
    if (auto* bitmap = dynamic_cast<plat::TBitmap*>(&source)) {
        copy->Assign(bitmap);
    } else if (source.Width() > 0 && source.Height() > 0) {
        copy->SetSize(source.Width(), source.Height());
        source.Draw(copy->Canvas(), plat::TRect{0, 0, source.Width(), source.Height()});
    }
    return copy;
}

}  // namespace

// ---- grips ------------------------------------------------------------------------------------

void TVantrelVect::SetObjGripImage(const plat::TPicture* value) {
    plat::TGraphic* graphic = value ? value->Graphic() : nullptr;
    FObjGripImage->SetGraphic(graphic ? CopyGraphic(*graphic) : nullptr);
    plat::TGraphic* held = FObjGripImage->Graphic();
    if (held != nullptr && !held->Empty()) GripSize = std::max(held->Width(), held->Height()) / 2;
}

void TVantrelVect::DrawGrip(TQXCanvas& canvas, int32_t x, int32_t y, bool centre) {
    const int32_t g = GripSize;
    if (centre) {
        const plat::TPoint diamond[5] = {{x, y - g}, {x + g, y}, {x, y + g}, {x - g, y}, {x, y - g}};
        canvas.Polyline(diamond, 5);
        return;
    }
    plat::TGraphic* picture = FObjGripImage->Graphic();
    if (picture != nullptr && !picture->Empty()) {
        canvas.Canvas().Draw(x - picture->Width() / 2, y - picture->Height() / 2, picture);
        return;
    }
    if (GripShape == 0)
        canvas.Rectangle(x - g, y - g, x + g, y + g);
    else
        canvas.Ellipse(x - g, y - g, x + g, y + g);
}

namespace {

// A plain grip as a stamp of 2g x 2g pixels, the grip's box from (x - g, y - g): per pixel a
// factor k (of 256) kept of the pixel below and what the pen and brush add, blue, green, red.
// Thousands of grips are drawn per frame while objects are dragged; one canvas call each would
// cost more than all the objects.
class TGripStamp {
public:
    TGripStamp(int32_t g, uint8_t shape, bool antialias, int32_t bpp) : FHalf(g), FSide(2 * g), FBpp(bpp) {
        const size_t n = size_t(FSide) * size_t(FSide);
        // Per byte of the bitmap's pixels; a fourth byte is kept as it is.
        FKeep.assign(size_t(bpp) * n, 256);
        FAdd.assign(size_t(bpp) * n, 0);
        const uint32_t pen = plat::ColorToRGB(kGripPenColor), brush = plat::ColorToRGB(kGripBrushColor);
        const double a = kGripOpacity / 255.0;
        // Coverage of fill and outline, sampled 4 x 4 per pixel (1 x 1 aliased). The outline is
        // one pixel wide on the box edge (square) or on the circle through the edge pixels' centres.
        const int32_t sub = antialias ? 4 : 1;
        const double cx = g - 0.5, r = g - 0.5;  // pixel centres at i + 0.5 - 0.5
        for (int32_t j = 0; j < FSide; ++j)
            for (int32_t i = 0; i < FSide; ++i) {
                double fill = 0, line = 0;
                if (shape == 0) {
                    const bool edge = i == 0 || j == 0 || i == FSide - 1 || j == FSide - 1;
                    fill = 1, line = edge ? 1 : 0;
                } else {
                    for (int32_t sj = 0; sj < sub; ++sj)
                        for (int32_t si = 0; si < sub; ++si) {
                            const double px = i + (si + 0.5) / sub - 0.5, py = j + (sj + 0.5) / sub - 0.5;
                            const double d = std::hypot(px - cx, py - cx);
                            if (d <= r + 0.5) fill += 1;
                            if (std::abs(d - r) <= 0.5) line += 1;
                        }
                    fill /= sub * sub, line /= sub * sub;
                }
                const double a1 = a * fill, a2 = a * line;
                const double keep = (1 - a1) * (1 - a2);
                const size_t k = size_t(bpp) * (size_t(j) * size_t(FSide) + size_t(i));
                for (int c = 0; c < 3; ++c) {
                    const int shift = 16 - 8 * c;  // blue, green, red of 0x00BBGGRR
                    const double f = (brush >> shift) & 0xFF, p = (pen >> shift) & 0xFF;
                    FKeep[k + size_t(c)] = uint16_t(std::lround(keep * 256));
                    FAdd[k + size_t(c)] = uint16_t(std::lround((f * a1 * (1 - a2) + p * a2) * 256));
                }
            }
    }

    // Blends the stamp centred on (x, y) into w x h pixels (of the bytes per pixel it was made
    // for) whose row y starts at row0 + y * step, clipped. Byte by byte, so that the loop runs on
    // vector registers: thousands of grips are blended per frame.
#if defined(__GNUC__) && !defined(__clang__)
    __attribute__((optimize("tree-vectorize")))
#endif
    void Draw(uint8_t* row0, ptrdiff_t step, int64_t w, int64_t h, int32_t x, int32_t y) const {
        const int64_t left = int64_t(x) - FHalf, top = int64_t(y) - FHalf;
        const int64_t i0 = std::max<int64_t>(0, -left), i1 = std::min<int64_t>(FSide, w - left);
        const int64_t j0 = std::max<int64_t>(0, -top), j1 = std::min<int64_t>(FSide, h - top);
        if (i0 >= i1) return;
        const int64_t bytes = (i1 - i0) * FBpp;
        for (int64_t j = j0; j < j1; ++j) {
            uint8_t* p = row0 + (top + j) * step + (left + i0) * FBpp;
            const uint16_t* keep = FKeep.data() + (j * FSide + i0) * FBpp;
            const uint16_t* add = FAdd.data() + (j * FSide + i0) * FBpp;
            for (int64_t b = 0; b < bytes; ++b) p[b] = uint8_t((uint32_t{p[b]} * keep[b] + add[b]) >> 8);
        }
    }

private:
    int32_t FHalf, FSide, FBpp;
    std::vector<uint16_t> FKeep;
    std::vector<uint16_t> FAdd;
};

// Draws grips on one bitmap: stamped where it can, through the imaging canvas (made on first
// need) for the grip picture, the centre diamond and bitmaps without 24- or 32-bit rows.
class TGripPainter {
public:
    TGripPainter(TVantrelVect& view, plat::TBitmap& bitmap) : FView(view), FBitmap(bitmap) {
        FAntialias = !(view.FastDrawing && view.AllowFastDrawing);
        switch (bitmap.PixelFormat()) {
        case plat::pf24bit: FBpp = 3; break;
        case plat::pf32bit:
        case plat::pfDevice: FBpp = 4; break;
        default: FBpp = 0; break;
        }
        plat::TGraphic* picture = view.ObjGripImage()->Graphic();
        FPicture = picture != nullptr && !picture->Empty();
        const int32_t g = view.GripSize;
        // A grip of no size draws nothing; an absurd one is drawn by the canvas, which clips.
        if (FBpp != 0 && !FPicture && g > 0 && g <= 256) {
            FStamp.emplace(g, view.GripShape, FAntialias, FBpp);
            // Rows by address arithmetic: thousands of grips need no handle check per row.
            FRow0 = static_cast<uint8_t*>(bitmap.ScanLine(0));
            FStep = bitmap.Height() > 1 ? static_cast<uint8_t*>(bitmap.ScanLine(1)) - FRow0 : 0;
        }
        FReach = std::max({g, picture ? picture->Width() : 0, picture ? picture->Height() : 0}) + 2;
    }

    void Grip(int32_t x, int32_t y, bool centre) {
        // Grips wholly outside the bitmap draw nothing: zoomed in, most are.
        if (int64_t(x) + FReach < 0 || int64_t(y) + FReach < 0 || int64_t(x) - FReach > FBitmap.Width() ||
            int64_t(y) - FReach > FBitmap.Height())
            return;
        if (!centre && FStamp) {
            FStamp->Draw(FRow0, FStep, FBitmap.Width(), FBitmap.Height(), x, y);
            return;
        }
        if (!centre && !FPicture && FView.GripSize <= 0) return;
        FView.DrawGrip(Canvas(), x, y, centre);
    }

private:
    TQXCanvas& Canvas() {
        if (!FCanvas) {
            FCanvas = std::make_unique<TQXCanvas>(FBitmap.Canvas(), FAntialias, true);
            TQXPen& pen = FCanvas->Pen();
            pen.SetStyle(plat::psSolid);
            pen.SetMode(plat::pmCopy);
            pen.SetWidth(1);
            pen.SetColor(kGripPenColor);
            pen.SetAlpha(kGripOpacity);
            TQXBrush& brush = FCanvas->Brush();
            brush.SetStyle(plat::bsSolid);
            brush.SetColor(kGripBrushColor);
            brush.SetAlpha(kGripOpacity);
        }
        return *FCanvas;
    }

    TVantrelVect& FView;
    plat::TBitmap& FBitmap;
    bool FAntialias = true;
    bool FPicture = false;
    int32_t FBpp = 0;
    int32_t FReach = 0;
    std::optional<TGripStamp> FStamp;
    uint8_t* FRow0 = nullptr;  // the stamp's rows
    ptrdiff_t FStep = 0;
    std::unique_ptr<TQXCanvas> FCanvas;
};

void ObjectGrips(TVantrelVect& view, TGripPainter& painter, int32_t hobj) {
    TQXVObject* o = view.GetObjectRecord(hobj);
    if (o == nullptr || !(o->Flags & ofSelectable)) return;
    if (o->Kind == okAngle) {
        for (const plat::TPoint& p : o->AnglePoints)
            if (p.X != kAnglePointUnset) painter.Grip(view.BitmapToClientX(p.X), view.BitmapToClientY(p.Y), false);
    } else {
        const int32_t l = view.BitmapToClientX(o->Left), t = view.BitmapToClientY(o->Top);
        const int32_t r = view.BitmapToClientX(o->Right), b = view.BitmapToClientY(o->Bottom);
        painter.Grip(l, t, false);
        painter.Grip(r, b, false);
        if (!IsLineLike(o->Kind)) {
            const int32_t mx = Mid(l, r), my = Mid(t, b);
            painter.Grip(r, t, false);
            painter.Grip(l, b, false);
            painter.Grip(l, my, false);
            painter.Grip(r, my, false);
            painter.Grip(mx, t, false);
            painter.Grip(mx, b, false);
        }
    }
    if (view.ShowCenterGrip) {
        // The centre of the ordered box, as the grip search finds it.
        const int32_t ol = std::min(o->Left, o->Right), ot = std::min(o->Top, o->Bottom);
        const int64_t w = std::abs(int64_t(o->Right) - o->Left), h = std::abs(int64_t(o->Bottom) - o->Top);
        painter.Grip(view.BitmapToClientX(static_cast<int32_t>(ol + (w + 1) / 2)),
                     view.BitmapToClientY(static_cast<int32_t>(ot + (h + 1) / 2)), true);
    }
}

}  // namespace

void TVantrelVect::DrawObjectGrips(plat::TBitmap& bitmap, int32_t hobj) {
    if (bitmap.Empty()) return;
    TGripPainter painter(*this, bitmap);
    ObjectGrips(*this, painter, hobj);
}

void TVantrelVect::DrawSelectionGrips(plat::TBitmap& bitmap) {
    if (FSelection.empty() || bitmap.Empty()) return;
    TGripPainter painter(*this, bitmap);
    for (int32_t h : FSelection) ObjectGrips(*this, painter, h);
}

// ---- copying a view, resizing --------------------------------------------------------------------

void TVantrelVect::Assign(plat::TObject* Source) {
    if (Source == this) return;
    TVantrelView::Assign(Source);
    auto* source = dynamic_cast<TVantrelVect*>(Source);
    if (Source != nullptr && source == nullptr) return;
    CancelInteraction();
    RemoveAllObjects();
    if (source == nullptr) return;
    source->CopyAllObjectsTo(*this);
    SetMeasureScale(source->MeasureScale());
    DoVectorialChanged();
    Update();
}

void TVantrelVect::WMSize(plat::TMessage& Message) {
    TVantrelView::WndProc(Message);
    // A drag or creation in progress refers to the old geometry.
    CancelInteraction();
    Update();
}

// ---- selection area ------------------------------------------------------------------------------

namespace {

// Set pixels of a 1-bit mask within its bounding box (leftmost pixel in the top bit).
int64_t CountMaskPixels(TQXMask& mask) {
    const int32_t l = std::max(mask.Left(), 0), t = std::max(mask.Top(), 0);
    const int32_t r = std::min(mask.Right(), mask.Width() - 1), b = std::min(mask.Bottom(), mask.Height() - 1);
    if (l > r || t > b) return 0;
    const int32_t firstByte = l / 8, lastByte = r / 8;
    const uint8_t firstMask = uint8_t(0xFF >> (l % 8));
    const uint8_t lastMask = uint8_t(0xFF << (7 - r % 8));
    int64_t count = 0;
    for (int32_t y = t; y <= b; ++y) {
        const uint8_t* row = mask.GetScanline(y);
        if (firstByte == lastByte) {
            count += std::popcount(uint8_t(row[firstByte] & firstMask & lastMask));
            continue;
        }
        count += std::popcount(uint8_t(row[firstByte] & firstMask));
        for (int32_t i = firstByte + 1; i < lastByte; ++i) count += std::popcount(row[i]);
        count += std::popcount(uint8_t(row[lastByte] & lastMask));
    }
    return count;
}

}  // namespace

double TVantrelVect::GetSelectionArea() {
    const double c = FUnitsPerPixelX * FUnitsPerPixelY;
    const int32_t n = GetSelectionPointCount();
    const plat::TPoint* p = GetSelectionPolygon();
    if (n > 2 && p != nullptr) {
        // Shoelace over each sub-polygon; a separator closes the one before it.
        double sum = 0.0;
        int32_t s = 0;
        for (int32_t i = 0; i < n; ++i) {
            if (IsSelectionSeparator(p[i])) {
                s = i + 1;
                continue;
            }
            const bool closes = i == n - 1 || IsSelectionSeparator(p[i + 1]);
            const plat::TPoint& a = p[i];
            const plat::TPoint& b = closes ? p[s] : p[i + 1];
            sum += c * (double(a.X) - b.X) * (double(b.Y) + a.Y);
        }
        return std::abs(sum / 2.0);
    }
    TQXMask* mask = SelectionMask();
    if (mask == nullptr || mask->IsEmpty() || mask->BitsPerPixel() != 1 || mask->Width() <= 0) return 0.0;
    return c * double(CountMaskPixels(*mask));
}

}  // namespace imaging

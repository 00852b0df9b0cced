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

void TVantrelVect::DrawObjectGrips(TQXCanvas& canvas, int32_t hobj) {
    TQXVObject* o = GetObjectRecord(hobj);
    if (o == nullptr || !(o->Flags & ofSelectable)) return;
    // Grips wholly outside the client area draw nothing: with many objects selected and the view
    // zoomed in, most are. The grip picture may be larger than GripSize.
    plat::TGraphic* picture = FObjGripImage->Graphic();
    const int32_t reach = std::max({GripSize, picture ? picture->Width() : 0, picture ? picture->Height() : 0}) + 2;
    const int64_t cw = ClientWidth(), ch = ClientHeight();
    auto grip = [&](int32_t x, int32_t y, bool centre) {
        if (int64_t(x) + reach < 0 || int64_t(y) + reach < 0 || int64_t(x) - reach > cw || int64_t(y) - reach > ch)
            return;
        DrawGrip(canvas, x, y, centre);
    };
    if (o->Kind == okAngle) {
        for (const plat::TPoint& p : o->AnglePoints)
            if (p.X != kAnglePointUnset) grip(BitmapToClientX(p.X), BitmapToClientY(p.Y), false);
    } else {
        const int32_t l = BitmapToClientX(o->Left), t = BitmapToClientY(o->Top);
        const int32_t r = BitmapToClientX(o->Right), b = BitmapToClientY(o->Bottom);
        grip(l, t, false);
        grip(r, b, false);
        if (!IsLineLike(o->Kind)) {
            const int32_t mx = Mid(l, r), my = Mid(t, b);
            grip(r, t, false);
            grip(l, b, false);
            grip(l, my, false);
            grip(r, my, false);
            grip(mx, t, false);
            grip(mx, b, false);
        }
    }
    if (ShowCenterGrip) {
        // The centre of the ordered box, as the grip search finds it.
        const int32_t ol = std::min(o->Left, o->Right), ot = std::min(o->Top, o->Bottom);
        const int64_t w = std::abs(int64_t(o->Right) - o->Left), h = std::abs(int64_t(o->Bottom) - o->Top);
        grip(BitmapToClientX(static_cast<int32_t>(ol + (w + 1) / 2)),
             BitmapToClientY(static_cast<int32_t>(ot + (h + 1) / 2)), true);
    }
}

void TVantrelVect::DrawSelectionGrips(plat::TCanvas& canvas) {
    if (FSelection.empty()) return;
    // One imaging canvas for all grips: creating one per grip would cost more than the grips.
    TQXCanvas qx(canvas, !(FastDrawing && AllowFastDrawing), true);
    TQXPen& pen = qx.Pen();
    pen.SetStyle(plat::psSolid);
    pen.SetMode(plat::pmCopy);
    pen.SetWidth(1);
    pen.SetColor(kGripPenColor);
    pen.SetAlpha(kGripOpacity);
    TQXBrush& brush = qx.Brush();
    brush.SetStyle(plat::bsSolid);
    brush.SetColor(kGripBrushColor);
    brush.SetAlpha(kGripOpacity);
    for (int32_t h : FSelection) DrawObjectGrips(qx, h);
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

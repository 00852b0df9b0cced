// Rubber bands of the vector view's mouse editing and its live measure hint.
//
// Line, box and ellipse bands are drawn on the window with an inverting pen, so drawing the same
// band twice leaves the window as it was; with another pen mode the band is erased by copying the
// back buffer over it. Ruler and angle bands are drawn after a repaint by the object drawing
// routines themselves, aliased, straight onto the window. The measure hint is a label box that
// keeps the pixels it covers and puts them back when hidden.
#include "imaging/vect/qxvect.h"
#include "imaging/vect/qxvect_draw_internal.h"

#include "imaging/core/qxbitmap.h"
#include "imaging/core/qxbitmap_boxes.h"
#include "imaging/core/qxgdiplus.h"
#include "imaging/views/view_math.h"
#include "platform/sysutils.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

namespace imaging {

namespace {

constexpr int32_t kLastHintPosition = -1000000;

// Fixed notation with `digits` decimals; values with more integer digits than `precision` in
// scientific notation, as measures are written on rulers.
plat::ByteString FormatMeasure(double value, int32_t precision, int32_t digits) {
    if (!std::isfinite(value)) return value != value ? "NAN" : (value > 0 ? "INF" : "-INF");
    char buf[400];
    const int p = std::clamp(precision, 1, 18);
    if (std::abs(value) >= std::pow(10.0, p))
        std::snprintf(buf, sizeof buf, "%.*E", p - 1, value);
    else
        std::snprintf(buf, sizeof buf, "%.*f", std::clamp(digits, 0, 18), value);
    return buf;
}

// Draws a ruler or angle record with the object drawing routines onto the window, through an
// aliased imaging canvas. The window is no bitmap: the back buffer, which has its size, stands in
// for the clipping extent.
void DrawBandObject(TVantrelVect& view, TQXVObject& record) {
    if (!view.HasParentWindow() || !view.HandleAllocated()) return;
    plat::TBitmap* extent = view.GetBackBufferBitmap();
    if (extent == nullptr) return;
    std::unique_ptr<TQXCanvas> canvas;
    try {
        canvas = std::make_unique<TQXCanvas>(view.GetCanvas(), false, true);
    } catch (...) {
        canvas = std::make_unique<TQXCanvas>(view.GetCanvas(), false, false);
    }
    vectdraw::TDrawContext c(view, record, *extent, *canvas, true, 1.0);
    c.X1 = c.DrawX(record.Left);
    c.Y1 = c.DrawY(record.Top);
    c.X2 = c.DrawX(record.Right);
    c.Y2 = c.DrawY(record.Bottom);
    c.X2p = c.DrawX(int64_t{record.Right} + 1);
    c.Y2p = c.DrawY(int64_t{record.Bottom} + 1);
    c.W = view.ZoomObjectsWidth() ? ViewTrunc(std::ceil(std::max(std::min(c.FX, c.FY) * record.PenWidth, 1.0)))
                                  : record.PenWidth;
    const int32_t strokeWidth = std::clamp(c.W, 0, 1 << 16);
    c.WidenClip(strokeWidth);
    c.SetupPen(strokeWidth);
    c.Canvas.Pen().SetLineJoin(0);
    if (record.Kind == okRuler)
        vectdraw::DrawRulerObject(c);
    else
        vectdraw::DrawAngleObject(c);
}

}  // namespace

plat::TPen& TVantrelVect::RubberBandPen() {
    if (!FRubberPen) {
        FRubberPen = std::make_unique<plat::TPen>();
        FRubberPen->SetColor(plat::clBlack);
        FRubberPen->SetMode(plat::pmNot);
        FRubberPen->SetWidth(1);
        FRubberPen->SetStyle(plat::psSolid);
    }
    return *FRubberPen;
}

// ---- rubber bands ----------------------------------------------------------------------------

namespace {

// Erasing a band drawn with a pen that does not invert: the back buffer is copied over the
// anchor-current rectangle grown by a pixel. True when that was done (the caller draws nothing).
bool EraseByRepaint(TVantrelView& view, plat::TPen& pen, plat::TPoint a, plat::TPoint b, bool erase) {
    if (!erase || pen.Mode() == plat::pmNot) return false;
    view.PaintRect(plat::TRect{std::max(0, std::min(a.X, b.X) - 1), std::max(0, std::min(a.Y, b.Y) - 1),
                               std::max(a.X, b.X) + 2, std::max(a.Y, b.Y) + 2});
    return true;
}

// The window's canvas with the rubber-band pen on, for a band from a to b; nullptr when the view
// has no window or the band was erased by repainting.
plat::TCanvas* BandCanvas(TVantrelVect& view, plat::TPoint a, plat::TPoint b, bool erase) {
    if (!view.HasParentWindow() || !view.HandleAllocated()) return nullptr;
    if (EraseByRepaint(view, view.RubberBandPen(), a, b, erase)) return nullptr;
    plat::TCanvas& c = view.GetCanvas();
    c.Pen().Assign(view.RubberBandPen());
    return &c;
}

}  // namespace

void TVantrelVect::DrawLineRubberBand(bool erase) {
    const plat::TPoint a = MouseDownPoint(), b = FMousePoint;
    plat::TCanvas* band = BandCanvas(*this, a, b, erase);
    if (band == nullptr) return;
    plat::TCanvas& c = *band;
    c.MoveTo(a.X, a.Y);
    c.LineTo(b.X, b.Y);
    c.Pen().SetMode(plat::pmCopy);
}

void TVantrelVect::DrawBoxRubberBand(bool erase) {
    const plat::TPoint a = MouseDownPoint(), b = FMousePoint;
    plat::TCanvas* band = BandCanvas(*this, a, b, erase);
    if (band == nullptr) return;
    plat::TCanvas& c = *band;
    // Each side leaves out its last pixel, so every corner is inverted exactly once.
    c.MoveTo(a.X, a.Y);
    c.LineTo(b.X, a.Y);
    c.LineTo(b.X, b.Y);
    c.LineTo(a.X, b.Y);
    c.LineTo(a.X, a.Y);
    c.Pen().SetMode(plat::pmCopy);
}

void TVantrelVect::DrawEllipseRubberBand(bool erase) {
    const plat::TPoint a = MouseDownPoint(), b = FMousePoint;
    plat::TCanvas* band = BandCanvas(*this, a, b, erase);
    if (band == nullptr) return;
    plat::TCanvas& c = *band;
    const plat::TBrushStyle style = c.Brush().Style();
    c.Brush().SetStyle(plat::bsClear);
    c.Ellipse(std::min(a.X, b.X), std::min(a.Y, b.Y), std::max(a.X, b.X), std::max(a.Y, b.Y));
    c.Brush().SetStyle(style);
    c.Pen().SetMode(plat::pmCopy);
}

void TVantrelVect::DrawRulerRubberBand() {
    TQXVObject ruler = FTemplate;
    ruler.Kind = okRuler;
    const plat::TPoint a = MouseDownPoint();
    ruler.Left = ClientToBitmapX(a.X);
    ruler.Top = ClientToBitmapY(a.Y);
    ruler.Right = ClientToBitmapX(FMousePoint.X);
    ruler.Bottom = ClientToBitmapY(FMousePoint.Y);
    DrawBandObject(*this, ruler);
}

void TVantrelVect::DrawAngleRubberBand() {
    const TQXVObject* drawn = GetObjectRecord(FDrawingHandle);
    if (drawn == nullptr || FDrawingHandle < 0 || drawn->Kind != okAngle) return;
    TQXVObject angle = *drawn;
    for (plat::TPoint& p : angle.AnglePoints)
        if (p.X == kAnglePointUnset) {
            p = plat::TPoint{ClientToBitmapX(FMousePoint.X), ClientToBitmapY(FMousePoint.Y)};
            break;
        }
    DrawBandObject(*this, angle);
}

// ---- measure hint ------------------------------------------------------------------------------

void TVantrelVect::ShowMeasureHint(int32_t X, int32_t Y) {
    if (!FHintOn) return;
    X = std::max(X, 0);
    Y = std::max(Y, 0);
    FHintPos = plat::TPoint{X, Y};
    double value = 0.0;
    plat::ByteString suffix = UnitSuffix(FMUnit);
    TQXVValType valType = qxvtLENGTH;
    if (ObjectInteract & viMeasureArea) {
        value = GetSelectionArea();
        suffix += "\xB2";  // superscript two in Windows-1252
        valType = qxvtAREA;
    } else if (ObjectInteract & viMeasureLength) {
        value = GetSelectionLength();
    } else if (ObjectInteract & viDragLength) {
        const plat::TPoint a = MouseDownPoint();
        const double dx = (double(X) - a.X + 1) * FUnitsPerPixelX * FInvXScale;
        const double dy = (double(Y) - a.Y + 1) * FUnitsPerPixelY * FInvYScale;
        value = std::sqrt(dx * dx + dy * dy);
    }
    if (value == 0.0) value = FLastMeasure;
    FLastMeasure = value;
    plat::ByteString text = FormatMeasure(value, FFloatPrecision, FFloatDigits) + " " + suffix;
    if (OnMeasureHint) OnMeasureHint(this, text, value);
    if (OnPresentMeasure) OnPresentMeasure(this, text, value, valType);
    if (!HasParentWindow() || !HandleAllocated()) return;
    if (!FHintFont) {
        FHintFont = std::make_unique<plat::TFont>();
        FHintFont->SetColor(plat::clBlack);
        FHintFont->SetStyle(plat::fsBold);
        FHintBrush = std::make_unique<plat::TBrush>();
        FHintBrush->SetColor(static_cast<plat::TColor>(0x60FFFF));
        FHintBrush->SetStyle(plat::bsSolid);
    }
    if (!FHintBitmap) FHintBitmap = std::make_unique<plat::TBitmap>();
    int32_t x = X, y = Y;
    DrawLabelBox(GetCanvas(), x, y, plat::AnsiToWide(text), *FHintFont, *FHintBrush, *FHintBitmap, GetUsableWidth(),
                 GetUsableHeight(), static_cast<plat::TColor>(0x808080), static_cast<plat::TColor>(0xFFFFFF));
    FHintDrawnAt = plat::TPoint{x, y};
}

void TVantrelVect::HideMeasureHint() {
    if (!FHintBitmap || FHintBitmap->Width() < 2) return;
    if (HasParentWindow() && HandleAllocated()) {
        plat::TCanvas& c = GetCanvas();
        c.SetCopyMode(plat::cmSrcCopy);
        c.Draw(FHintDrawnAt.X, FHintDrawnAt.Y, FHintBitmap.get());
    }
    FHintBitmap->SetWidth(1);
}

void TVantrelVect::RefreshMeasureHint(int32_t X, int32_t Y) {
    if (X == kLastHintPosition || Y == kLastHintPosition) {
        X = FHintPos.X;
        Y = FHintPos.Y;
    }
    HideMeasureHint();
    ShowMeasureHint(X, Y);
}

void TVantrelVect::UpdateMeasureHint() { RefreshMeasureHint(kLastHintPosition, kLastHintPosition); }

}  // namespace imaging

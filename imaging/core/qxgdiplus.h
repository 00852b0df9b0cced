// The imaging engine's anti-aliased canvas: TQXCanvas draws over a platform TCanvas through the
// GDI+ library when it is loaded and wanted, and passes every call on to the TCanvas otherwise.
// TQXPen and TQXBrush keep a GDI+ pen and brush in step with the canvas's TPen and TBrush and add
// an alpha that GDI lacks. The library is bound by name at run time and reference-counted by
// its users (the image views).
#pragma once

#include "platform/gdi.h"
#include "platform/gdiplus.h"
#include "platform/graphics.h"
#include "platform/object.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace imaging {

// ---- The library binding ----

// The entry points the canvas binds, one pointer per name.
struct TQXGdiPlusEntries {
#define QX_GDIP_SLOT(name) decltype(&plat::name) name = nullptr;
    QX_GDIP_SLOT(GdiplusStartup)
    QX_GDIP_SLOT(GdiplusShutdown)
    QX_GDIP_SLOT(GdipCreateFromHDC)
    QX_GDIP_SLOT(GdipDeleteGraphics)
    QX_GDIP_SLOT(GdipCreatePen1)
    QX_GDIP_SLOT(GdipDeletePen)
    QX_GDIP_SLOT(GdipDrawLine)
    QX_GDIP_SLOT(GdipSetSmoothingMode)
    QX_GDIP_SLOT(GdipSetPenWidth)
    QX_GDIP_SLOT(GdipSetPenColor)
    QX_GDIP_SLOT(GdipSetPenDashStyle)
    QX_GDIP_SLOT(GdipSetPenDashArray)
    QX_GDIP_SLOT(GdipDeleteBrush)
    QX_GDIP_SLOT(GdipCreateSolidFill)
    QX_GDIP_SLOT(GdipFillRectangle)
    QX_GDIP_SLOT(GdipDrawRectangle)
    QX_GDIP_SLOT(GdipCreateHatchBrush)
    QX_GDIP_SLOT(GdipDrawEllipse)
    QX_GDIP_SLOT(GdipFillEllipse)
    QX_GDIP_SLOT(GdipDrawPolygonI)
    QX_GDIP_SLOT(GdipFillPolygonI)
    QX_GDIP_SLOT(GdipDrawLinesI)
    QX_GDIP_SLOT(GdipDrawArc)
    QX_GDIP_SLOT(GdipCreatePath)
    QX_GDIP_SLOT(GdipAddPathArc)
    QX_GDIP_SLOT(GdipDrawPath)
    QX_GDIP_SLOT(GdipFillPath)
    QX_GDIP_SLOT(GdipDeletePath)
    QX_GDIP_SLOT(GdipAddPathLine)
    QX_GDIP_SLOT(GdipSetPenLineJoin)
    QX_GDIP_SLOT(GdipSetWorldTransform)
    QX_GDIP_SLOT(GdipGetWorldTransform)
    QX_GDIP_SLOT(GdipResetWorldTransform)
    QX_GDIP_SLOT(GdipCreateMatrix)
    QX_GDIP_SLOT(GdipCreateMatrix2)
    QX_GDIP_SLOT(GdipDeleteMatrix)
    QX_GDIP_SLOT(GdipGetDC)
    QX_GDIP_SLOT(GdipReleaseDC)
    QX_GDIP_SLOT(GdipFlush)
    QX_GDIP_SLOT(GdipRotateWorldTransform)
    QX_GDIP_SLOT(GdipTranslateWorldTransform)
    QX_GDIP_SLOT(GdipScaleWorldTransform)
#undef QX_GDIP_SLOT
};
// Bound while the library is loaded; all null otherwise.
extern TQXGdiPlusEntries QXGdiPlus;
// The 42 names in binding order.
extern const char* const QXGdiPlusEntryNames[42];

// True when drawing through GDI+ is switched on and the library is loaded and started.
bool IsGdiPlusEnabled();
// Counts one more user; loads "gdiplus.dll", binds every name and starts it when the switch is
// on and it is not loaded yet. A library that is missing, lacks a name or does not start is
// released again: the count still counts and the canvas falls back to GDI.
void LoadGdiPlus();
// Counts one user less; the last one shuts the library down and frees it.
void UnloadGdiPlus();
// Users counted by LoadGdiPlus and not yet released.
int32_t GdiPlusLoadCount();
// Engine start-up and shut-down of this unit: drawing through GDI+ switched on, nothing loaded,
// count 0. The stop hook has nothing to do.
void StartGdiPlusUnit();
void StopGdiPlusUnit();

// ---- Pen and brush ----

// The GDI+ line join kept by a new pen (round).
constexpr uint8_t qxDefaultLineJoin = 2;

class TQXPen : public plat::TObject {
public:
    // Takes colour, width, style and mode from the pen (not owned); alpha 255, round joins.
    explicit TQXPen(plat::TPen& pen);
    ~TQXPen() override;
    TQXPen(const TQXPen&) = delete;
    TQXPen& operator=(const TQXPen&) = delete;

    // The GDI+ colour: alpha 0 for psClear, else the pen's alpha.
    uint32_t GetARGB() const;
    // Replaces the GDI+ pen; raises "Cannot create TQXPen. GdipCreatePen1 failed." when none
    // comes back.
    void RecreateHandle();

    plat::TColor Color() const { return FColor; }
    void SetColor(plat::TColor value);
    uint8_t Alpha() const { return FAlpha; }
    // The TPen has no alpha and keeps its state.
    void SetAlpha(uint8_t value);
    float Width() const { return FWidth; }
    // The TPen takes the width truncated.
    void SetWidth(float value);
    plat::TPenStyle Style() const { return FStyle; }
    // psClear makes the GDI+ colour transparent; leaving it keeps that colour until the next
    // SetColor, SetAlpha or RecreateHandle.
    void SetStyle(plat::TPenStyle value);
    plat::TPenMode Mode() const { return FMode; }
    void SetMode(plat::TPenMode value);
    uint8_t LineJoin() const { return FLineJoin; }
    void SetLineJoin(uint8_t value);
    void SetHandle(plat::HPEN value);

    plat::TPen& TPen() { return FPen; }
    plat::GpPen* GdiPlusHandle() const { return FHandle; }

private:
    void DeleteHandle();

    plat::TPen& FPen;
    plat::GpPen* FHandle = nullptr;
    // The library's delete of the pen held, kept with it: the handle may outlive the binding.
    decltype(&plat::GdipDeletePen) FDeleteHandle = nullptr;
    plat::TColor FColor;
    uint8_t FAlpha = 255;
    float FWidth;
    plat::TPenStyle FStyle;
    plat::TPenMode FMode;
    uint8_t FLineJoin = qxDefaultLineJoin;
};

class TQXBrush : public plat::TObject {
public:
    // Takes colour and style from the brush (not owned); alpha 255, hatch background black at
    // alpha 0.
    explicit TQXBrush(plat::TBrush& brush);
    ~TQXBrush() override;
    TQXBrush(const TQXBrush&) = delete;
    TQXBrush& operator=(const TQXBrush&) = delete;

    // The GDI+ colour: alpha 0 for bsClear, else the brush's alpha.
    uint32_t GetARGB() const;
    // Solid and clear styles make a solid fill, the six hatch styles a hatch brush (GDI+ style =
    // the style's ordinal - 2) over the hatch background; other styles make none. Raises
    // "Cannot create TQXBrush. GdipCreateSolidFill failed." or "... GdipCreateHatchBrush failed.".
    void RecreateHandle();

    plat::TColor Color() const { return FColor; }
    void SetColor(plat::TColor value);
    uint8_t Alpha() const { return FAlpha; }
    void SetAlpha(uint8_t value);
    plat::TBrushStyle Style() const { return FStyle; }
    void SetStyle(plat::TBrushStyle value);
    plat::TColor HatchBackColor() const { return FBackColor; }
    uint8_t HatchBackAlpha() const { return FBackAlpha; }

    plat::TBrush& TBrush() { return FBrush; }
    // The GDI+ brush of the present colour, alpha and style, made when first asked for after a
    // change (a drawing call sets all three before it fills: one brush, not one per setter).
    plat::GpBrush* GdiPlusHandle();

private:
    void DeleteHandle();

    plat::TBrush& FBrush;
    plat::GpBrush* FHandle = nullptr;
    bool FStale = true;  // FHandle does not show the colour, alpha or style any more
    decltype(&plat::GdipDeleteBrush) FDeleteHandle = nullptr;
    plat::TColor FColor;
    uint8_t FAlpha = 255;
    plat::TColor FBackColor = 0;
    uint8_t FBackAlpha = 0;
    plat::TBrushStyle FStyle;
};

// ---- Canvas ----

class TQXCanvas : public plat::TObject {
public:
    // Draws through GDI+ when useGdiPlus and IsGdiPlusEnabled at this moment; raises "Cannot
    // create TQXCanvas. GdipCreateFromHDC failed." when the graphics cannot be had.
    TQXCanvas(plat::TCanvas& canvas, bool antialias, bool useGdiPlus);
    ~TQXCanvas() override;
    TQXCanvas(const TQXCanvas&) = delete;
    TQXCanvas& operator=(const TQXCanvas&) = delete;

    plat::HDC GetHandle() { return FCanvas.Handle(); }
    plat::TFont& GetFont() { return FCanvas.Font(); }
    plat::TCanvas& Canvas() { return FCanvas; }
    TQXPen& Pen() { return *FPen; }
    TQXBrush& Brush() { return *FBrush; }
    bool UseGdiPlus() const { return FUseGdiPlus; }
    plat::GpGraphics* Graphics() const { return FGraphics; }

    // 5 anti-aliased, 2 high speed (GDI+'s smoothing mode + 1); nothing without GDI+.
    void SetSmoothingMode(uint8_t mode);
    plat::TPoint PenPos() const { return FPenPos; }
    void SetPenPos(plat::TPoint point);
    void MoveTo(int32_t x, int32_t y);
    // With GDI+ from the stored pen position, which moves to (x, y); without, the TCanvas's own.
    void LineTo(int32_t x, int32_t y);
    // Leaves the pen position alone; without GDI+ a two-point polygon.
    void DrawLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
    // With GDI+ a pixel narrower and shorter than the GDI fill.
    void FillRect(const plat::TRect& rect);
    void RectangleRect(const plat::TRect& rect);
    void Rectangle(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
    // With GDI+ the box first makes room for a thick pen (ThickPenEllipseBox).
    void EllipseRect(const plat::TRect& rect);
    void Ellipse(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
    // With GDI+ the outline first and the fill over its inner half.
    void Polygon(const plat::TPoint* points, int32_t count);
    void Polyline(const plat::TPoint* points, int32_t count);
    // Bounding box, start point, end point, counter-clockwise, as TCanvas::Arc.
    void Arc(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t x3, int32_t y3, int32_t x4, int32_t y4);
    // Corner ellipse x3 wide and y3 high, each held to the rectangle's size.
    void RoundRect(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t x3, int32_t y3);
    int32_t TextWidth(const plat::WideString& text);
    int32_t TextHeight(const plat::WideString& text);
    void TextOut(int32_t x, int32_t y, const plat::WideString& text);
    void TextRect(const plat::TRect& rect, int32_t x, int32_t y, const plat::WideString& text);
    // Text clipped to the rectangle without painting its background; right-to-left reading on
    // a right-to-left canvas starts TextWidth + 1 further right. dx, when given, holds each
    // character's advance (ExtTextOutW's spacing array).
    void TextRectTransparent(const plat::TRect& rect, int32_t x, int32_t y, const plat::WideString& text,
                             const int* dx = nullptr);
    // The entries as a TextRectTransparent call each would draw them (left to right only), in one
    // PolyTextOutW call; fills in their flags and clip rectangle.
    void TextRectsTransparent(const plat::TRect& rect, std::vector<plat::POLYTEXTW>& texts);

private:
    plat::TCanvas& FCanvas;
    plat::GpGraphics* FGraphics = nullptr;
    decltype(&plat::GdipDeleteGraphics) FDeleteGraphics = nullptr;
    bool FUseGdiPlus = false;
    plat::TPoint FPenPos;
    std::unique_ptr<TQXPen> FPen;
    std::unique_ptr<TQXBrush> FBrush;
};

// The box GDI+ draws an ellipse of the rectangle in when the pen is penWidth wide: a box too
// narrow or too low for the pen grows by half the pen width (rounded) so the pen has room.
plat::TRect ThickPenEllipseBox(const plat::TRect& rect, float penWidth);

}  // namespace imaging

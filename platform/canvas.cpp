// TCanvas: the class library's canvas over a device context.
#include "platform/gdi_internal.h"
#include "platform/graphics.h"

namespace plat {

TCanvas::TCanvas() = default;

TCanvas::~TCanvas()
{
    // A canvas made by TBitmap owns its memory DC; it is the only kind this layer creates.
    if (FHandle && FOwnsHandle) DeleteDC(FHandle);
}

// Any DC this canvas owned is deleted only when it differs from the new one, so passing the
// current DC again keeps it alive but drops ownership. Clearing FStateDC makes the next
// RequiredState select pen, brush and font into the new DC.
void TCanvas::SetHandle(HDC dc)
{
    if (FHandle && FOwnsHandle && FHandle != dc) DeleteDC(FHandle);
    FHandle = dc;
    FOwnsHandle = false;
    FStateDC = nullptr;
}

// SetHandle clears ownership, so ownership is set only after it returns. From then on the
// destructor or a later SetHandle deletes this DC.
void TCanvas::AdoptHandle(HDC dc)
{
    SetHandle(dc);
    FOwnsHandle = true;
}

HDC TCanvas::Handle()
{
    // Callers that draw on the returned DC directly get the canvas's current pen, brush, font and
    // modes selected first.
    RequiredState();
    return FHandle;
}

// Each of pen, brush and font is reselected only when the DC differs from FStateDC, the DC last
// synced, or when its Version differs from the one recorded at the last sync. Without a DC nothing
// is recorded, so the first call after a DC arrives selects all three.
void TCanvas::RequiredState()
{
    if (FHandle == nullptr) return;
    const bool newDC = FStateDC != FHandle;
    if (newDC || FPenVersion != FPen.Version()) {
        SelectObject(FHandle, FPen.Handle());
        // Indexed by pen mode, masked to the 16 entries: mode 0 gives R2_BLACK, mode 4 R2_COPYPEN,
        // mode 14 R2_XORPEN.
        static const int modes[] = {R2_BLACK,       R2_WHITE,      R2_NOP,        R2_NOT,        R2_COPYPEN,  R2_NOTCOPYPEN,
                                    R2_MERGEPENNOT, R2_MASKPENNOT, R2_MERGENOTPEN, R2_MASKNOTPEN, R2_MERGEPEN, R2_NOTMERGEPEN,
                                    R2_MASKPEN,     R2_NOTMASKPEN, R2_XORPEN,     R2_NOTXORPEN};
        SetROP2(FHandle, modes[FPen.Mode() & 15]);
        FPenVersion = FPen.Version();
    }
    if (newDC || FBrushVersion != FBrush.Version()) {
        SelectObject(FHandle, FBrush.Handle());
        if (FBrush.Style() == bsSolid) {
            SetBkColor(FHandle, ColorToRGB(FBrush.Color()));
            SetBkMode(FHandle, OPAQUE);
        } else {
            // For any style but solid, the background colour is the brush colour's complement in
            // the low 24 bits, e.g. 0x0000FF gives 0xFFFF00, drawn in transparent mode.
            SetBkColor(FHandle, ~ColorToRGB(FBrush.Color()) & 0xFFFFFF);
            SetBkMode(FHandle, TRANSPARENT);
        }
        FBrushVersion = FBrush.Version();
    }
    if (newDC || FFontVersion != FFont.Version()) {
        SelectObject(FHandle, FFont.Handle());
        SetTextColor(FHandle, ColorToRGB(FFont.Color()));
        FFontVersion = FFont.Version();
    }
    FStateDC = FHandle;
}

void TCanvas::SetPenPos(TPoint p)
{
    MoveTo(p.X, p.Y);
}

void TCanvas::MoveTo(int x, int y)
{
    // The position is kept even without a DC, so a later LineTo starts from it.
    FPenPos = TPoint{x, y};
    if (FHandle) MoveToEx(FHandle, x, y, nullptr);
}

void TCanvas::LineTo(int x, int y)
{
    RequiredState();
    if (FHandle) {
        // The DC's current point is reset from FPenPos first, so the line starts at the canvas's
        // position even if other drawing moved the DC's point.
        MoveToEx(FHandle, FPenPos.X, FPenPos.Y, nullptr);
        plat::LineTo(FHandle, x, y);
    }
    FPenPos = TPoint{x, y};
}

void TCanvas::Rectangle(int x1, int y1, int x2, int y2)
{
    RequiredState();
    if (FHandle) plat::Rectangle(FHandle, x1, y1, x2, y2);
}

void TCanvas::FillRect(const TRect& r)
{
    RequiredState();
    if (FHandle) plat::FillRect(FHandle, &r, FBrush.Handle());
}

void TCanvas::FrameRect(const TRect& r)
{
    RequiredState();
    if (FHandle) plat::FrameRect(FHandle, &r, FBrush.Handle());
}

void TCanvas::Ellipse(int x1, int y1, int x2, int y2)
{
    RequiredState();
    if (FHandle) plat::Ellipse(FHandle, x1, y1, x2, y2);
}

void TCanvas::RoundRect(int x1, int y1, int x2, int y2, int x3, int y3)
{
    RequiredState();
    if (FHandle) plat::RoundRect(FHandle, x1, y1, x2, y2, x3, y3);
}

void TCanvas::Arc(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4)
{
    RequiredState();
    if (FHandle) plat::Arc(FHandle, x1, y1, x2, y2, x3, y3, x4, y4);
}

void TCanvas::Polygon(const TPoint* points, int count)
{
    RequiredState();
    if (FHandle) plat::Polygon(FHandle, points, count);
}

void TCanvas::Polyline(const TPoint* points, int count)
{
    RequiredState();
    if (FHandle) plat::Polyline(FHandle, points, count);
    // Only Polyline moves the pen position, to the last point; Polygon leaves it unchanged.
    if (count > 0 && points) FPenPos = points[count - 1];
}

TColor TCanvas::Pixels(int x, int y)
{
    RequiredState();
    // -1 stands for no colour: returned with no DC, or when GetPixel reports CLR_INVALID.
    if (FHandle == nullptr) return -1;
    COLORREF c = GetPixel(FHandle, x, y);
    return c == CLR_INVALID ? -1 : static_cast<TColor>(c);
}

void TCanvas::SetPixels(int x, int y, TColor color)
{
    RequiredState();
    if (FHandle) SetPixel(FHandle, x, y, ColorToRGB(color));
}

void TCanvas::TextOut(int x, int y, const WideString& text)
{
    RequiredState();
    if (FHandle == nullptr) return;
    ExtTextOutW(FHandle, x, y, static_cast<UINT>(FTextFlags), nullptr, text.data(), static_cast<UINT>(text.size()),
                nullptr);
    // The pen position advances past the text by its measured width, with the y coordinate
    // unchanged.
    MoveTo(x + TextWidth(text), y);
}

void TCanvas::TextRect(const TRect& rect, int x, int y, const WideString& text)
{
    RequiredState();
    if (FHandle == nullptr) return;
    UINT options = ETO_CLIPPED | static_cast<UINT>(FTextFlags);
    // Any brush style except bsClear fills the rectangle behind the text with the background
    // colour.
    if (FBrush.Style() != bsClear) options |= ETO_OPAQUE;
    ExtTextOutW(FHandle, x, y, options, &rect, text.data(), static_cast<UINT>(text.size()), nullptr);
}

TSize TCanvas::TextExtent(const WideString& text)
{
    RequiredState();
    TSize size;
    if (FHandle) {
        GetTextExtentPoint32W(FHandle, text.data(), static_cast<int>(text.size()), &size);
    } else {
        // Without a DC, the text is measured on a temporary memory DC holding the font, deleted
        // afterwards.
        HDC dc = CreateCompatibleDC(nullptr);
        SelectObject(dc, FFont.Handle());
        GetTextExtentPoint32W(dc, text.data(), static_cast<int>(text.size()), &size);
        DeleteDC(dc);
    }
    return size;
}

void TCanvas::Draw(int x, int y, TGraphic* graphic)
{
    if (graphic == nullptr || graphic->Empty()) return;
    RequiredState();
    // Draw uses the graphic's own size at (x, y); StretchDraw passes the given rectangle instead.
    graphic->Draw(*this, Bounds(x, y, graphic->Width(), graphic->Height()));
}

void TCanvas::StretchDraw(const TRect& rect, TGraphic* graphic)
{
    if (graphic == nullptr || graphic->Empty()) return;
    RequiredState();
    graphic->Draw(*this, rect);
}

void TCanvas::CopyRect(const TRect& dest, TCanvas& canvas, const TRect& source)
{
    RequiredState();
    // Asking for the source's Handle also syncs the source's state. StretchBlt scales when the two
    // rectangles differ in size.
    HDC src = canvas.Handle();
    if (FHandle == nullptr || src == nullptr) return;
    StretchBlt(FHandle, dest.Left, dest.Top, dest.Width(), dest.Height(), src, source.Left, source.Top,
               source.Width(), source.Height(), FCopyMode);
}

TRect TCanvas::ClipRect()
{
    TRect r;
    // With no DC the rectangle stays default-constructed.
    if (FHandle) GetClipBox(FHandle, &r);
    return r;
}

void TCanvas::Refresh()
{
    // Clearing FStateDC forces pen, brush and font to be selected again even though their versions
    // are unchanged.
    FStateDC = nullptr;
    RequiredState();
}

}  // namespace plat

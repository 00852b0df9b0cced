// Drawing of the vector object kinds with text or pictures: label lines, bitmaps, texts, memos,
// rulers, polylines and angles.
//
// Text goes out through GDI text calls on the canvas's device context with a font made from the
// object's 60-byte font block; the font is selected for the call and the previous one put back.

#include "imaging/vect/qxvect_draw_internal.h"
#include "imaging/vect/qxvect_draw.h"
#include "imaging/vect/qxtextc.h"

#include "imaging/core/imaging_utils.h"
#include "imaging/core/qxbitmap.h"
#include "imaging/core/qxgdiplus.h"
#include "imaging/views/view_math.h"
#include "platform/gdi.h"
#include "platform/graphics.h"
#include "platform/sysutils.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace imaging::vectdraw {

namespace {

constexpr double kPi = 3.14159265358979323846;

// Quality byte of the font for FontQuality 0..6; other values take the first.
uint8_t FontQualityByte(uint8_t index)
{
    static const uint8_t table[7] = {4, 5, 6, 0, 1, 3, 2};
    return table[index < 7 ? index : 0];
}

// Indexed by the object's MeasureUnit; the dimension ruler appends the entry after the formatted
// length. The order must follow the unit constants, with qxuPIXELS as the fallback for
// out-of-range units.
const char* const kMeasureUnitNames[kUnitCount] = {"pixels", "inches", "km",         "mt",   "cm",    "mm",
                                                   "microns", "nanometers", "feet", "yards", "miles"};

// The object's font block as a LOGFONTA ("Arial", height 0 when it has none).
plat::LOGFONTA ObjectLogFont(const TQXVObject& o)
{
    plat::LOGFONTA lf;
    // The assertion guarantees that the stored block copies exactly onto the structure, byte for
    // byte.
    static_assert(sizeof(lf) == kFontBlockSize);
    if (o.LogFont) {
        std::memcpy(&lf, o.LogFont->data(), kFontBlockSize);
        // Ends the face name inside its 32-character field even when the stored block carries no
        // terminator.
        lf.lfFaceName[31] = 0;
    } else {
        std::strcpy(lf.lfFaceName, "Arial");
    }
    // The quality always comes from FontQuality, whatever the stored block holds.
    lf.lfQuality = FontQualityByte(o.FontQuality);
    return lf;
}

// A font made for one drawing and selected into the device context; the previous font comes back
// when it goes.
class TFontScope {
public:
    // The font is created and selected at once. If creation fails, nothing is selected and the
    // device context keeps its current font.
    TFontScope(plat::HDC dc, const plat::LOGFONTA& lf) : FDC(dc), FLog(lf) { Select(); }
    ~TFontScope() { Release(); }
    // Copying is forbidden so that two scopes can never put back and delete the same font.
    TFontScope(const TFontScope&) = delete;
    TFontScope& operator=(const TFontScope&) = delete;

    const plat::LOGFONTA& Log() const { return FLog; }
    // The same font turned to another escapement.
    void SetEscapement(int32_t escapement)
    {
        // Repeated equal escapements keep the current font, so text drawn along a curve recreates
        // the font only when a character's angle changes.
        if (escapement == FLog.lfEscapement)
            return;
        // The old font goes back before the turned one is made, so each new font is selected over
        // the original.
        Release();
        FLog.lfEscapement = escapement;
        Select();
    }

private:
    void Select()
    {
        FFont = plat::CreateFontIndirectA(&FLog);
        // FOld is set only when the new font was actually selected, so Release does nothing after
        // a failed creation.
        FOld = FFont ? plat::SelectObject(FDC, FFont) : nullptr;
    }
    void Release()
    {
        if (FFont == nullptr)
            return;
        // The previous font is restored before the made one is deleted, so the deleted font is
        // never the one selected in the device context.
        plat::SelectObject(FDC, FOld);
        plat::DeleteObject(FFont);
        FFont = nullptr;
    }

    plat::HDC FDC;
    plat::LOGFONTA FLog;
    plat::HFONT FFont = nullptr;
    plat::HGDIOBJ FOld = nullptr;
};

// Measures with whatever font is selected at the time of the call, so callers measure inside the
// TFontScope whose font they draw with.
plat::TSize TextSize(plat::HDC dc, const plat::WideString& text)
{
    plat::TSize size;
    plat::GetTextExtentPoint32W(dc, text.data(), static_cast<int>(text.size()), &size);
    return size;
}

// Text in the pen colour on a transparent background, clipped to the rectangle when given.
void PutText(plat::HDC dc, int64_t x, int64_t y, const plat::WideString& text, plat::TColor color,
             const plat::TRect* clip = nullptr)
{
    // The text colour and the transparent background mode are left set in the device context after
    // the call.
    plat::SetTextColor(dc, plat::ColorToRGB(color));
    plat::SetBkMode(dc, plat::TRANSPARENT);
    // Coordinates are clamped to 32 bits. Clipping is requested only when a rectangle is given,
    // and the null spacing array keeps the font's own advances.
    plat::ExtTextOutW(dc, ClampToInt(x), ClampToInt(y), clip ? plat::ETO_CLIPPED : 0, clip, text.data(),
                      static_cast<plat::UINT>(text.size()), nullptr);
}

// A point size as a character height in pixels at 96 dots per inch.
int32_t PointsToHeight(int32_t points) { return -static_cast<int32_t>((int64_t{points} * 96 + 36) / 72); }

// Fixed notation with `digits` decimals, the way measures are shown.
plat::ByteString FormatFixed(double value, int32_t precision, int32_t digits)
{
    // A NaN is the only value that is unequal to itself.
    if (!std::isfinite(value))
        return value != value ? "NAN" : (value > 0 ? "INF" : "-INF");
    char buf[400];
    const int d = std::clamp(digits, 0, 18);
    // Values with more integer digits than the precision switch to scientific notation.
    if (std::abs(value) >= std::pow(10.0, std::clamp(precision, 1, 18)))
        std::snprintf(buf, sizeof buf, "%.*E", std::clamp(precision, 1, 18) - 1, value);
    else
        std::snprintf(buf, sizeof buf, "%.*f", d, value);
    return buf;
}

// The rectangle of the text, turned by the angle (radians, counter-clockwise on screen) about its
// top-left corner at (x, y), widens the drawn bounds.
void IncludeTurnedText(TDrawContext& c, int64_t x, int64_t y, double angle, int32_t tw, int32_t th)
{
    // The sine is negated because screen y grows downward, so a counter-clockwise turn moves
    // points up.
    const double ca = std::cos(angle), sa = -std::sin(angle);
    const double corners[4][2] = {{0, 0}, {double(tw), 0}, {0, double(th)}, {double(tw), double(th)}};
    // Each corner is turned about (0, 0), the text's top-left, and included, so the bounds cover
    // the whole turned rectangle and not just its unturned box.
    for (const auto& p : corners)
        c.Include(x + ToDrawCoord(p[0] * ca - p[1] * sa), y + ToDrawCoord(p[0] * sa + p[1] * ca));
}

}  // namespace

void DrawLineLabel(TDrawContext& c)
{
    TQXVObject& o = c.Obj;
    if (o.Text.empty())
        return;
    // LabelPosition 1 anchors the label at the second end; any other value anchors it at the
    // first. xb and yb, the other end, serve only to pick the box's side.
    const int64_t xa = o.LabelPosition == 1 ? c.X2 : c.X1, ya = o.LabelPosition == 1 ? c.Y2 : c.Y1;
    const int64_t xb = o.LabelPosition == 1 ? c.X1 : c.X2, yb = o.LabelPosition == 1 ? c.Y1 : c.Y2;
    plat::LOGFONTA lf = ObjectLogFont(o);
    // The stored height is scaled by the vertical zoom only.
    lf.lfHeight = ViewTrunc(lf.lfHeight * c.FY);
    const plat::HDC dc = c.Canvas.GetHandle();
    TFontScope font(dc, lf);
    // The escapement is in tenths of a degree, so 900 becomes 90 degrees, or pi/2.
    const double q = lf.lfEscapement / 10.0 * kPi / 180.0;
    const plat::WideString text = plat::AnsiToWide(o.Text);
    const plat::TSize ext = TextSize(dc, text);
    const int32_t tw = ext.cx, th = ext.cy;
    // The box lies on the side of its point away from the line.
    const int64_t l = xa < xb ? xa - tw : xa, t = ya < yb ? ya - th : ya;
    // v shifts turned text down into the box. With no escapement, sin is 0 and cos is 1, so v = 0.
    const int32_t v = ViewTrunc(std::sin(q) * tw + th - std::cos(q) * th) / 2;
    int32_t h = 0;
    // TextAlign 1 pushes the text right, 2 and 3 centre it, and anything else keeps it left. With
    // no escapement every case gives 0 because the box is exactly the text's size, so these
    // offsets only move turned text.
    switch (o.TextAlign) {
    case 1: h = ViewTrunc(tw - std::cos(q) * tw); break;
    case 2:
    case 3: h = ViewTrunc(tw - std::cos(q) * tw - std::sin(q) * th) / 2; break;
    default: h = std::abs(ViewTrunc(std::sin(q) * th)); break;
    }
    c.SetupBrush(o.LabelBrushColor, o.LabelBrushStyle);
    // A LabelBorder of 0 draws no outline, but the brush still fills the box.
    c.Canvas.Pen().SetStyle(o.LabelBorder != 0 ? plat::psSolid : plat::psClear);
    c.Canvas.Pen().SetColor(o.PenColor);
    int32_t bl, bt, br, bb;
    switch (o.LabelBorder) {
    case 2:
        c.Include(l, t);
        c.Include(l + tw + 1, t + th + 1);
        // ShapeBox is used rather than ClampBox, because clamping would move the rounded corners;
        // only a box that misses the clip entirely is skipped.
        if (c.ShapeBox(l, t, l + tw + 1, t + th + 1, bl, bt, br, bb))
            c.Canvas.RoundRect(bl, bt, br, bb, 10, 10);
        break;
    // The ellipse spans three text heights, from t - th to t + 2*th + 1, so the text line sits in
    // its middle band.
    case 3: c.Ellipse(l, t - th, l + tw + 1, t + 2 * int64_t{th} + 1); break;
    default: c.Rectangle(l, t, l + tw + 1, t + th + 1); break;
    }
    c.SetupBrush(o.LabelBrushColor, plat::bsClear);
    // Text is drawn only when its box touches the clip box, and it is clipped to that box, so
    // turned glyphs cannot spill outside it.
    if (BoxTouches(c.Clip, l, t, l + tw, t + th)) {
        const plat::TRect clip{ClampToInt(l), ClampToInt(t), ClampToInt(l + tw), ClampToInt(t + th)};
        PutText(dc, l + h, t + v, text, o.PenColor, &clip);
    }
    // Hit tests read the box in bitmap pixels.
    auto back = [&](int64_t v, bool horizontal) {
        // Divides out the Scale that DrawX multiplied in. For the screen, it then turns client
        // coordinates back into bitmap coordinates.
        const int32_t unscaled = ClampToInt(ToDrawCoord(static_cast<double>(v) / c.Scale));
        if (!c.ToScreen)
            return unscaled;
        return horizontal ? c.View.ClientToBitmapX(unscaled) : c.View.ClientToBitmapY(unscaled);
    };
    // LabelRect is stored even when the label lies off the destination, so hit tests still find
    // it.
    o.LabelRect = plat::TRect{back(l, true), back(t, false), back(l + tw, true), back(t + th, false)};
}

void DrawBitmapObject(TDrawContext& c, TQXBitmap* qxDest)
{
    TQXVObject& o = c.Obj;
    // A negative BitmapIndex means the object has no picture.
    TQXBitmap* bmp = o.BitmapIndex >= 0 ? c.View.GetSharedBitmap(o.BitmapIndex) : nullptr;
    if (bmp == nullptr || bmp->IsEmpty()) {
        // No picture (or an empty slot): a crossed box.
        c.SetupBrush(o.BrushColor, o.BrushStyle);
        c.Line(c.X1, c.Y1, c.X2, c.Y2);
        c.Line(c.X1, c.Y2, c.X2, c.Y1);
        // The +1 makes the outline reach X2 and Y2, as in the other box kinds.
        c.Rectangle(c.X1, c.Y1, c.X2 + 1, c.Y2 + 1);
        return;
    }
    int64_t l = c.X1, t = c.Y1, r = c.X2, b = c.Y2;
    if (l > r)
        std::swap(l, r);
    if (t > b)
        std::swap(t, b);
    // The bounds take the whole box even when it misses the destination, so the next check can
    // return without losing them.
    c.Include(l, t);
    c.Include(r, b);
    // The destination's size comes from qxDest when one is given, otherwise from the plain bitmap.
    const int64_t dw = int64_t{qxDest ? qxDest->GetWidth() : c.Dest.Width()};
    const int64_t dh = int64_t{qxDest ? qxDest->GetHeight() : c.Dest.Height()};
    if (r < 0 || b < 0 || l >= dw || t >= dh)
        return;
    // The part of the box inside the destination and the source pixels that map onto it: the
    // renderers take 32-bit rectangles, and a box far larger than the destination need not be
    // scaled whole.
    const int32_t sw = bmp->GetWidth(), sh = bmp->GetHeight();
    int32_t xd = 0, yd = 0, wd = 0, hd = 0, xs = 0, ys = 0, ws = sw, hs = sh;
    // When every edge lies within half the 32-bit range, r - l + 1 cannot overflow. The whole box
    // then goes to the renderer, which does its own clipping.
    const bool fits = l >= INT32_MIN / 2 && t >= INT32_MIN / 2 && r < INT32_MAX / 2 && b < INT32_MAX / 2;
    if (fits) {
        xd = static_cast<int32_t>(l);
        yd = static_cast<int32_t>(t);
        wd = static_cast<int32_t>(r - l + 1);
        hd = static_cast<int32_t>(b - t + 1);
    } else {
        // The number of source pixels per destination pixel. For example, a 1000-pixel source on a
        // box from -1e10 to 1e10 gives about 5e-8.
        const double fxs = static_cast<double>(sw) / static_cast<double>(r - l + 1);
        const double fys = static_cast<double>(sh) / static_cast<double>(b - t + 1);
        const int64_t cl = std::max<int64_t>(l, 0), ct = std::max<int64_t>(t, 0);
        const int64_t cr = std::min<int64_t>(r, dw - 1), cb = std::min<int64_t>(b, dh - 1);
        // Continuing that example with a destination 1000 wide: cl = 0, so xs = trunc(1e10 * 5e-8)
        // = 500; cr = 999, so the end is ceil(500.00005) = 501 and ws = 1. The clamps keep xs a
        // valid column and ws at least one pixel.
        xs = std::clamp(ViewTrunc(static_cast<double>(cl - l) * fxs), 0, sw - 1);
        ys = std::clamp(ViewTrunc(static_cast<double>(ct - t) * fys), 0, sh - 1);
        ws = std::clamp(ViewTrunc(std::ceil(static_cast<double>(cr - l + 1) * fxs)), xs + 1, sw) - xs;
        hs = std::clamp(ViewTrunc(std::ceil(static_cast<double>(cb - t + 1) * fys)), ys + 1, sh) - ys;
        xd = static_cast<int32_t>(cl);
        yd = static_cast<int32_t>(ct);
        wd = static_cast<int32_t>(cr - cl + 1);
        hd = static_cast<int32_t>(cb - ct + 1);
    }
    // The border uses the unclipped box, clamped to 32 bits.
    const plat::TRect box{ClampToInt(l), ClampToInt(t), ClampToInt(r), ClampToInt(b)};
    // While objects are dragged the picture is stretched by nearest neighbour.
    const TResampleFilter filter = c.View.FastDrawing ? rfNone : c.View.BitmapResampleFilter();
    // The transparency is clamped to the 0..255 opacity range.
    const int32_t opacity = std::clamp(o.Transparency, 0, 255);
    // The border goes over the picture: drawn first, the stretched picture would cover it.
    // The picture reaches the destination through a row table, past a paint batch.
    const plat::TPaintBatch::TRawPixels raw(c.Dest, plat::TRect{box.Left, box.Top, ClampToInt(r + 1), ClampToInt(b + 1)});
    // The destinations are tried in order: an explicit TQXBitmap, then the context's wrapper of
    // Dest, then Dest itself.
    if (qxDest != nullptr) {
        bmp->StretchRectTo(*qxDest, xd, yd, wd, hd, xs, ys, ws, hs, filter, opacity);
        if (o.BitmapBorder)
            DrawBitmapBorder(*qxDest, box, c.W, o.PenColor);
        return;
    }
    if (c.DestWrapper != nullptr) {
        bmp->RenderToTQXBitmap(*c.DestWrapper, xd, yd, wd, hd, xs, ys, ws, hs, opacity, filter, TQXBlendMode{});
        if (o.BitmapBorder)
            DrawBitmapBorder(*c.DestWrapper, box, c.W, o.PenColor);
        return;
    }
    bmp->RenderToTBitmap(c.Dest, xd, yd, wd, hd, xs, ys, ws, hs, opacity, filter, TQXBlendMode{});
    if (o.BitmapBorder) {
        // A TQXBitmap placed over Dest gives DrawBitmapBorder the type it takes.
        TQXBitmap wrap;
        wrap.EncapsulateTBitmap(&c.Dest, false);
        DrawBitmapBorder(wrap, box, c.W, o.PenColor);
    }
}

void DrawTextObject(TDrawContext& c, int32_t hobj)
{
    TQXVObject& o = c.Obj;
    if (o.Text.empty())
        return;
    c.Include(c.X1, c.Y1);
    c.Include(c.X2, c.Y2);
    // The hobj >= 0 test keeps a negative TextEditObject from matching objects drawn without a
    // handle.
    if (hobj >= 0 && hobj == c.View.TextEditObject) {
        // Being edited in place: the editor shows the text, a frame shows the box.
        c.SetupBrush(o.BrushColor, plat::bsClear);
        // The frame lies one pixel outside the box, so it stays clear of the editor's area.
        c.Rectangle(c.X1 - 1, c.Y1 - 1, c.X2 + 1, c.Y2 + 1);
        return;
    }
    plat::LOGFONTA lf = ObjectLogFont(o);
    // A stored height of 0 makes the text as tall as the box; any other height is scaled by the
    // vertical zoom.
    lf.lfHeight = lf.lfHeight == 0 ? ClampToInt(c.Y2 - c.Y1) : ViewTrunc(c.FY * lf.lfHeight);
    const plat::HDC dc = c.Canvas.GetHandle();
    const plat::WideString text = plat::AnsiToWide(o.Text);
    const double g = lf.lfEscapement / 10.0 * kPi / 180.0;
    if (o.CurvePoints.empty()) {
        c.SetupBrush(o.BrushColor, o.BrushStyle);
        // The box is filled and outlined before the font is made, so the text lands on top of it.
        c.Rectangle(c.X1, c.Y1, c.X2 + 1, c.Y2 + 1);
        TFontScope font(dc, lf);
        const plat::TSize ext = TextSize(dc, text);
        const double tw = ext.cx, th = ext.cy, bw = static_cast<double>(c.X2 - c.X1);
        // v centres the text vertically in the box: (box height - text height) / 2 when there is
        // no escapement.
        const int32_t v = ViewTrunc(std::sin(g) * tw + static_cast<double>(c.Y2 - c.Y1) - std::cos(g) * th) / 2;
        const bool pen = o.PenStyle != plat::psClear;
        // Left- and right-aligned text keeps off the pen. For example, PenWidth 2 at FX 2 gives an
        // inset of 6 pixels; centred text takes no inset.
        const int32_t inset = pen ? ViewRound(c.FX * (o.PenWidth + 1.0)) : 0;
        int32_t h = 0;
        switch (o.TextAlign) {
        case 1: h = ViewTrunc(bw - std::cos(g) * tw) - inset; break;
        case 2:
        case 3: h = ViewTrunc(bw - std::cos(g) * tw - std::sin(g) * th) / 2; break;
        default: h = std::abs(ViewTrunc(std::sin(g) * th)) + inset; break;
        }
        c.SetupBrush(o.BrushColor, plat::bsClear);
        if (BoxTouches(c.Clip, c.X1, c.Y1, c.X2, c.Y2)) {
            // The clip rectangle is the box cut to the clip box.
            const plat::TRect clip{ClampToInt(std::max(c.X1, c.Clip.L)), ClampToInt(std::max(c.Y1, c.Clip.T)),
                                   ClampToInt(std::min(c.X2, c.Clip.R)), ClampToInt(std::min(c.Y2, c.Clip.B))};
            PutText(dc, c.X1 + h, c.Y1 + v, text, o.PenColor, &clip);
        }
        return;
    }
    // Along a curve: characters one step apart, each turned along its step, placed by the middle of
    // its baseline.
    const double w = std::abs(static_cast<double>(c.X2 - c.X1)), hgt = std::abs(static_cast<double>(c.Y2 - c.Y1));
    const std::vector<TQXVCurveChar> chars =
        LayoutCurvedText(&o.CurvePoints[0].X, o.CurvePointCount(), w, hgt, static_cast<int32_t>(text.size()));
    if (chars.empty())
        return;
    // With baseline-centre alignment each character is placed by the middle of its baseline. The
    // old alignment is put back only after the font scope has closed.
    const plat::UINT oldAlign = plat::SetTextAlign(dc, plat::TA_BASELINE | plat::TA_CENTER);
    {
        TFontScope font(dc, lf);
        for (size_t i = 0; i < chars.size(); ++i) {
            const TQXVCurveChar& ch = chars[i];
            // The escapement follows the step from this character to the next; SetEscapement keeps
            // the font when the angle repeats.
            font.SetEscapement(CurveCharEscapement(ch.NextX - ch.X, ch.NextY - ch.Y, o.CurveCharAngle));
            const int64_t x = ToDrawCoord(ch.X) + c.X1, y = ToDrawCoord(ch.Y) + c.Y1;
            // A character more than four font heights plus 64 pixels outside the clip box cannot
            // show and is skipped; its bounds are skipped too.
            if (x < c.Clip.L - 4 * int64_t{std::abs(lf.lfHeight)} - 64 ||
                x > c.Clip.R + 4 * int64_t{std::abs(lf.lfHeight)} + 64 ||
                y < c.Clip.T - 4 * int64_t{std::abs(lf.lfHeight)} - 64 ||
                y > c.Clip.B + 4 * int64_t{std::abs(lf.lfHeight)} + 64)
                continue;
            PutText(dc, x, y, text.substr(i, 1), o.PenColor);
            plat::GLYPHMETRICS gm;
            // The glyph's black-box size is taken on both sides of its point, because the glyph is
            // centred there and may be turned any way.
            if (plat::GetGlyphOutlineW(dc, text[i], plat::GGO_METRICS, &gm, 0, nullptr, nullptr) != plat::GDI_ERROR) {
                c.Include(x - gm.gmBlackBoxX, y - gm.gmBlackBoxY);
                c.Include(x + gm.gmBlackBoxX, y + gm.gmBlackBoxY);
            } else {
                c.Include(x, y);
            }
        }
    }
    plat::SetTextAlign(dc, oldAlign);
}

void DrawMemoObject(TDrawContext& c, int32_t hobj, bool drawingAlpha)
{
    TQXVObject& o = c.Obj;
    c.Include(c.X1, c.Y1);
    c.Include(c.X2, c.Y2);
    // Bounds are included before this return, so a memo being edited still keeps its drawn area.
    if (hobj >= 0 && hobj == c.View.TextEditObject)
        return;
    if (!BoxTouches(c.Clip, c.X1, c.Y1, c.X2, c.Y2))
        return;
    // The format vector is created on first use so that the control is always handed a real block.
    if (!o.MemoFormats)
        o.MemoFormats = std::make_unique<std::vector<TQXVCharFormatBytes>>();
    TQXTextControl control(nullptr);
    // The control works on the object's own text and format blocks; DetachBlocks at the end
    // releases them again.
    control.AttachBlocks(&o.Text, &o.MemoCharFormats, o.MemoFormats.get());
    control.SetZoom(c.FY);
    for (int i = 0; i < 4; ++i)
        control.SetMargins(i, std::isfinite(o.MemoMargins[size_t(i)]) ? o.MemoMargins[size_t(i)] : 0.0);
    const plat::LOGFONTA lf = ObjectLogFont(o);
    plat::LOGFONTW lfw;
    // Only weight, italic, underline and strike-out are copied, for the conversion to font styles.
    lfw.lfWeight = lf.lfWeight;
    lfw.lfItalic = lf.lfItalic;
    lfw.lfUnderline = lf.lfUnderline;
    lfw.lfStrikeOut = lf.lfStrikeOut;
    control.Font().SetName(plat::AnsiToWide(lf.lfFaceName));
    control.Font().SetStyle(LogFontToFontStyles(&lfw));
    control.Font().SetColor(o.PenColor);
    // The unscaled stored height is passed; the zoom was given to the control through SetZoom.
    control.Font().SetHeight(lf.lfHeight);
    control.TextBrush().SetColor(o.BrushColor);
    // Brush styles out of range become clear, as in SetupBrush.
    control.TextBrush().SetStyle(static_cast<plat::TBrushStyle>(o.MemoTextBrushStyle <= plat::bsDiagCross
                                                                    ? o.MemoTextBrushStyle
                                                                    : uint8_t(plat::bsClear)));
    control.SetDefaultAlignment(o.TextAlign);
    control.BoxBrush().SetColor(o.BrushColor);
    control.BoxBrush().SetStyle(
        static_cast<plat::TBrushStyle>(o.BrushStyle <= plat::bsDiagCross ? o.BrushStyle : uint8_t(plat::bsClear)));
    // The alpha pass paints the memo in one colour for the mask.
    control.SetMonochrome(drawingAlpha);
    control.SetSingleFormat(o.MemoSingleFormat != 0);
    control.SetAutoHeight(o.TextAutoSize != 0);
    control.SetLineSpacing(o.MemoLineSpacing);
    control.BorderPen().SetColor(o.MemoBorderColor);
    // Border styles out of range become solid, not clear.
    control.BorderPen().SetStyle(static_cast<plat::TPenStyle>(
        o.MemoBorderStyle <= plat::psInsideFrame ? o.MemoBorderStyle : uint8_t(plat::psSolid)));
    control.SetFixedLineHeight(o.MemoFixedHeight);
    // Called after every setting, since these shape how the attached text is laid out.
    control.AttachText();
    // The size is taken from the object's own coordinates, inclusive of both edges and capped at
    // 2^24, while the position comes from the drawing coordinates.
    const int64_t w = std::abs(int64_t{o.Right} - o.Left) + 1, h = std::abs(int64_t{o.Bottom} - o.Top) + 1;
    control.PaintTo(c.Canvas, ClampToInt(std::min(c.X1, c.X2)), ClampToInt(std::min(c.Y1, c.Y2)),
                    ClampToInt(std::min<int64_t>(w, 1 << 24)), ClampToInt(std::min<int64_t>(h, 1 << 24)));
    control.DetachBlocks();
}

void DrawRulerObject(TDrawContext& c)
{
    TQXVObject& o = c.Obj;
    // A ruler of zero length draws nothing and adds no bounds.
    if (o.Left == o.Right && o.Top == o.Bottom)
        return;
    TQXPen& pen = c.Canvas.Pen();
    pen.SetMode(plat::pmCopy);
    pen.SetWidth(static_cast<float>(std::clamp(o.PenWidth, 0, 1 << 16)));
    pen.SetStyle(plat::psSolid);
    pen.SetColor(o.PenColor);
    c.SetupBrush(o.BrushColor, plat::bsClear);
    plat::LOGFONTA lf = ObjectLogFont(o);
    // The stored height, scaled by zoom and at least 3, is read as points. For example, a stored
    // height of -16 at FY 1 gives 16 points, which becomes (1536 + 36) / 72 = 21 pixels, returned
    // as -21.
    lf.lfHeight = PointsToHeight(std::max(3, ViewTrunc(std::abs(static_cast<double>(lf.lfHeight)) * c.FY)));
    lf.lfEscapement = 0;
    const plat::HDC dc = c.Canvas.GetHandle();

    c.Line(c.X1, c.Y1, c.X2, c.Y2);
    // Units out of range measure in pixels.
    const uint8_t unit = o.MeasureUnit < kUnitCount ? o.MeasureUnit : uint8_t(qxuPIXELS);
    const TQXVDoublePoint upp = ComputeUnitsPerPixel(unit, c.View.DpiX(), c.View.DpiY(), c.View.MeasureScale());
    // The length is measured from the object's own coordinates, so zoom does not change the number
    // shown.
    const double len =
        std::hypot(std::abs(double(o.Right) - o.Left) * upp.X, std::abs(double(o.Bottom) - o.Top) * upp.Y);

    const double dx = static_cast<double>(c.X2 - c.X1), dy = static_cast<double>(c.Y2 - c.Y1);
    const double lineLen = std::hypot(dx, dy);
    // After zooming, the ends can coincide even when the object's ends do not.
    if (lineLen == 0.0)
        return;
    // The tick direction: perpendicular to the line, mirrored for lines running down-right or
    // up-left.
    double t = std::acos(-std::abs(dx) / lineLen);
    if (dx == 0.0)
        t = c.Y1 < c.Y2 ? -kPi / 2 : kPi / 2;
    const bool mirrored = (dx > 0 && dy > 0) || (dx < 0 && dy < 0);
    const double r = mirrored ? 2 * kPi - t + kPi / 2 : t + kPi / 2;
    const double cr = std::cos(r), sr = std::sin(r);

    if (o.RulerType == 0) {
        // RulerScaleTicks takes 32-bit ends, so a ruler with any end beyond 2^31 is not drawn.
        if (std::abs(c.X1) > (int64_t{1} << 31) || std::abs(c.Y1) > (int64_t{1} << 31) ||
            std::abs(c.X2) > (int64_t{1} << 31) || std::abs(c.Y2) > (int64_t{1} << 31))
            return;
        const std::vector<TQXVRulerTick> ticks =
            RulerScaleTicks(ClampToInt(c.X1), ClampToInt(c.Y1), ClampToInt(c.X2), ClampToInt(c.Y2), upp.X, upp.Y,
                            c.FX, c.FY);
        TFontScope font(dc, lf);
        for (const TQXVRulerTick& tick : ticks) {
            // A tick whose two ends both lie more than 32 pixels beyond the same side of the clip
            // box is skipped.
            if (tick.A.X < c.Clip.L - 32 && tick.B.X < c.Clip.L - 32)
                continue;
            if (tick.A.X > c.Clip.R + 32 && tick.B.X > c.Clip.R + 32)
                continue;
            if (tick.A.Y < c.Clip.T - 32 && tick.B.Y < c.Clip.T - 32)
                continue;
            if (tick.A.Y > c.Clip.B + 32 && tick.B.Y > c.Clip.B + 32)
                continue;
            c.Line(tick.A.X, tick.A.Y, tick.B.X, tick.B.Y);
            // Only every tenth tick gets a label, showing K / 10.
            if (tick.K % 10 != 0)
                continue;
            const plat::WideString label = plat::AnsiToWide(IntToStrA(tick.K / 10));
            const plat::TSize ext = TextSize(dc, label);
            // a sets the label two text heights plus 1 out along the tick direction; b is half the
            // label's width, used to centre it across that direction.
            const double a = 2.0 * ext.cy + 1, b = ext.cx / 2;
            const double ex = tick.B.X, ey = tick.B.Y;
            int64_t x, y;
            if (mirrored) {
                x = ToDrawCoord(a * cr + ex - 2 * b * cr + b * sr);
                y = ToDrawCoord(a * sr + ey - b * cr) + 20;
            } else {
                x = ToDrawCoord(a * cr + ex + b * sr);
                y = ToDrawCoord(a * sr + ey + b * cr) + 20;
            }
            PutText(dc, x, y, label, o.PenColor);
            // The bounds take only a 15-pixel square around the label's point, not the text's
            // measured size.
            c.Include(x - 15, y - 15);
            c.Include(x + 15, y + 15);
        }
        return;
    }

    // A dimension line: ticks across both ends and the length written along the line.
    const double tx = 9 * c.FX * cr, ty = 9 * c.FY * sr;
    for (const auto& [px, py] : {std::pair{c.X1, c.Y1}, std::pair{c.X2, c.Y2}})
        c.Line(px - ToDrawCoord(tx), py - ToDrawCoord(ty), px + ToDrawCoord(tx), py + ToDrawCoord(ty));
    // dir is the line's direction with y pointing up, brought into [0, 2*pi).
    double dir = std::atan2(-dy, dx);
    if (dir < 0)
        dir += 2 * kPi;
    // When the text would read upside down, it is turned half a turn. For example, a line running
    // left has dir = pi and q = pi, which falls in (pi/2, 3*pi/2], so q becomes 0 and the text
    // stays horizontal.
    double q = 2 * kPi - dir;
    if (q > kPi / 2 && q <= 3 * kPi / 2)
        q -= kPi;
    // For a line rising at 45 degrees, dir = pi/4 and q = 7*pi/4, giving an escapement of -3150
    // tenths, the same turn as +450, so the text rises along the line.
    lf.lfEscapement = ViewTrunc(-q * 1800 / kPi);
    TFontScope font(dc, lf);
    plat::ByteString text =
        FormatFixed(len, c.View.FloatPrecision(), c.View.FloatDigits()) + " " + kMeasureUnitNames[unit];
    // The handler gets the text and the numeric length before placement; whatever the text holds
    // after the call is what gets measured and drawn.
    if (c.View.OnPresentMeasure)
        c.View.OnPresentMeasure(&c.View, text, len, qxvtLENGTH);
    // n holds when the line runs rightward (dir outside [pi/2, 3*pi/2], with a small tolerance at
    // pi/2). The text is then placed from the first end; otherwise it is placed from the second.
    const bool n = !(dir >= kPi / 2 - 0.000001 && dir <= 3 * kPi / 2);
    const double cq = std::cos(q), sq = std::sin(q);
    int64_t x = 0, y = 0;
    switch (o.RulerType) {
    // RulerType 1 starts the text at an end, 2 centres it on the line, and any other type ends it
    // at the far end.
    case 1:
        text = " " + text;
        x = n ? c.X1 : c.X2;
        y = n ? c.Y1 : c.Y2;
        break;
    case 2: {
        const double tw = TextSize(dc, plat::AnsiToWide(text)).cx;
        if (n) {
            x = c.X1 + ToDrawCoord(cq * (lineLen - tw) / 2);
            y = c.Y1 + ToDrawCoord(sq * (lineLen - tw) / 2);
        } else {
            x = c.X1 - ToDrawCoord(cq * (tw + lineLen) / 2);
            y = c.Y1 - ToDrawCoord(sq * (tw + lineLen) / 2);
        }
        break;
    }
    default: {
        text += " ";
        const double tw = TextSize(dc, plat::AnsiToWide(text)).cx;
        x = (n ? c.X1 : c.X2) + ToDrawCoord(cq * (lineLen - tw));
        y = (n ? c.Y1 : c.Y2) + ToDrawCoord(sq * (lineLen - tw));
        break;
    }
    }
    const plat::WideString wide = plat::AnsiToWide(text);
    const plat::TSize ext = TextSize(dc, wide);
    PutText(dc, x, y, wide, o.PenColor);
    // The angle is -q because IncludeTurnedText takes counter-clockwise angles, while q turns
    // clockwise.
    IncludeTurnedText(c, x, y, -q, ext.cx, ext.cy);
    c.Include(x - 15, y - 15);
    c.Include(x + 15, y + 15);
}

void DrawPolylineObject(TDrawContext& c)
{
    TQXVObject& o = c.Obj;
    const plat::TRect& pb = o.PolyBounds;
    // With no points, or with PolyBounds flat in both directions, nothing is drawn and DrawnPoints
    // keeps its old contents.
    if (o.PolyPoints.empty() || (pb.Right == pb.Left && pb.Bottom == pb.Top))
        return;
    double sx = 1.0, sy = 1.0;
    c.View.GetPolylineScale(o, sx, sy);
    const size_t n = o.PolyPoints.size();
    // Reserving twice the size spares reallocations when points are added between draws.
    if (o.DrawnPoints.capacity() < n)
        o.DrawnPoints.reserve(2 * n);
    o.DrawnPoints.resize(n);
    std::vector<int64_t> xs(n), ys(n);
    bool inside = true;
    for (size_t i = 0; i < n; ++i) {
        const plat::TPoint& p = o.PolyPoints[i];
        // A point is offset from PolyBounds, scaled, then moved to the object's corner. For
        // example, with PolyBounds 0..10, Left 100 and Right 120, sx = 2, so X 5 maps to 110
        // before DrawX.
        xs[i] = c.DrawX(int64_t{ViewRound((double(p.X) - pb.Left) * sx)} + o.Left);
        ys[i] = c.DrawY(int64_t{ViewRound((double(p.Y) - pb.Top) * sy)} + o.Top);
        c.Include(xs[i], ys[i]);
        // Only when every point lies inside the clip box is the 32-bit narrowing below exact,
        // because the clip box is the destination plus margins.
        inside = inside && xs[i] >= c.Clip.L && xs[i] <= c.Clip.R && ys[i] >= c.Clip.T && ys[i] <= c.Clip.B;
    }
    c.SetupBrush(o.BrushColor, o.BrushStyle);
    if (inside) {
        std::vector<plat::TPoint> pts(n);
        for (size_t i = 0; i < n; ++i)
            pts[i] = plat::TPoint{static_cast<int32_t>(xs[i]), static_cast<int32_t>(ys[i])};
        // A closed shape goes to Polygon whatever its point count; an open one needs at least two
        // points.
        if (o.PolyClosed)
            c.Canvas.Polygon(pts.data(), static_cast<int32_t>(n));
        else if (n >= 2)
            c.Canvas.Polyline(pts.data(), static_cast<int32_t>(n));
    } else if (o.PolyClosed) {
        // Cut to the clip box (Sutherland-Hodgman); the cut edges lie outside the destination.
        std::vector<std::pair<double, double>> poly(n);
        // Each pass keeps the polygon's part on the inner side of one clip edge; once the polygon
        // is empty, the remaining edges are skipped.
        for (size_t i = 0; i < n; ++i)
            poly[i] = {double(xs[i]), double(ys[i])};
        const double edges[4] = {double(c.Clip.L), double(c.Clip.T), double(c.Clip.R), double(c.Clip.B)};
        for (int e = 0; e < 4 && !poly.empty(); ++e) {
            auto in = [&](const std::pair<double, double>& p) {
                switch (e) {
                case 0: return p.first >= edges[0];
                case 1: return p.second >= edges[1];
                case 2: return p.first <= edges[2];
                default: return p.second <= edges[3];
                }
            };
            auto cut = [&](const std::pair<double, double>& a, const std::pair<double, double>& b) {
                // cut is called only when a and b lie on opposite sides of the edge, so the
                // divisor is never 0.
                const bool vertical = e == 0 || e == 2;
                const double k = vertical ? (edges[e] - a.first) / (b.first - a.first)
                                          : (edges[e] - a.second) / (b.second - a.second);
                return std::pair{a.first + (b.first - a.first) * k, a.second + (b.second - a.second) * k};
            };
            std::vector<std::pair<double, double>> out;
            for (size_t i = 0; i < poly.size(); ++i) {
                const auto& cur = poly[i];
                // For the first point, prev wraps to the last point, which closes the ring.
                const auto& prev = poly[(i + poly.size() - 1) % poly.size()];
                if (in(cur)) {
                    if (!in(prev))
                        out.push_back(cut(prev, cur));
                    out.push_back(cur);
                } else if (in(prev)) {
                    out.push_back(cut(prev, cur));
                }
            }
            poly.swap(out);
        }
        // A polygon with fewer than two points after cutting is not drawn.
        if (poly.size() >= 2) {
            std::vector<plat::TPoint> pts;
            for (const auto& p : poly)
                pts.push_back(plat::TPoint{ViewRound(p.first), ViewRound(p.second)});
            c.Canvas.Polygon(pts.data(), static_cast<int32_t>(pts.size()));
        }
    } else {
        // Each segment of an open polyline is clipped separately by Line.
        for (size_t i = 1; i < n; ++i)
            c.Line(xs[i - 1], ys[i - 1], xs[i], ys[i]);
    }
    for (size_t i = 0; i < n; ++i) {
        // Dividing out Scale stores DrawnPoints in unscaled drawing coordinates, the ones
        // DrawPolylineVertices marks.
        const double k = c.Scale != 1.0 ? c.Scale : 1.0;
        o.DrawnPoints[i] = plat::TPoint{ClampToInt(ToDrawCoord(double(xs[i]) / k)), ClampToInt(ToDrawCoord(double(ys[i]) / k))};
    }
}

void DrawAngleObject(TDrawContext& c)
{
    TQXVObject& o = c.Obj;
    const int32_t count = CountAnglePoints(o.AnglePoints);
    if (count == 0)
        return;
    TQXPen& pen = c.Canvas.Pen();
    pen.SetMode(plat::pmCopy);
    pen.SetWidth(static_cast<float>(std::clamp(o.PenWidth, 0, 1 << 16)));
    pen.SetStyle(plat::psSolid);
    pen.SetColor(o.PenColor);
    c.SetupBrush(o.BrushColor, plat::bsClear);
    int64_t px[3], py[3];
    // The angle's points are mapped and joined in order.
    for (int32_t i = 0; i < count; ++i) {
        px[i] = c.DrawX(o.AnglePoints[size_t(i)].X);
        py[i] = c.DrawY(o.AnglePoints[size_t(i)].Y);
        c.Include(px[i], py[i]);
    }
    for (int32_t i = 1; i < count; ++i)
        c.Line(px[i - 1], py[i - 1], px[i], py[i]);
    // The value is written only when all three points exist.
    if (count < 3)
        return;
    plat::LOGFONTA lf = ObjectLogFont(o);
    lf.lfHeight = PointsToHeight(std::max(3, ViewTrunc(std::abs(static_cast<double>(lf.lfHeight)) * c.FY)));
    lf.lfEscapement = 0;
    const plat::HDC dc = c.Canvas.GetHandle();
    {
        TFontScope font(dc, lf);
        // The result is turned from radians to degrees and written at the middle point.
        const double degrees = TriangleAngle(ClampToInt(px[0]), ClampToInt(py[0]), ClampToInt(px[1]),
                                             ClampToInt(py[1]), ClampToInt(px[2]), ClampToInt(py[2])) /
                               kPi * 180;
        const plat::WideString label =
            plat::AnsiToWide(FormatFixed(degrees, c.View.FloatPrecision(), c.View.FloatDigits()) + "\xB0");
        const plat::TSize ext = TextSize(dc, label);
        PutText(dc, px[1], py[1], label, o.PenColor);
        c.Include(px[1] + ext.cx, py[1] + ext.cy);
    }
    auto dist = [&](int i) { return std::hypot(double(px[i] - px[1]), double(py[i] - py[1])); };
    // The arc's radius is a quarter of the shorter arm. For example, arms of 100 and 60 pixels
    // give 15.
    const int64_t r = std::min(ToDrawCoord(dist(2)) / 4, ToDrawCoord(dist(0)) / 4);
    c.Include(px[1] - r, py[1] - r);
    c.Include(px[1] + r, py[1] + r);
    int32_t l, t, rr, b;
    // The arc runs from the direction of the first point to that of the third, on a circle around
    // the middle point.
    if (r > 0 && c.ShapeBox(px[1] - r, py[1] - r, px[1] + r, py[1] + r, l, t, rr, b))
        c.Canvas.Arc(l, t, rr, b, ClampToInt(px[0]), ClampToInt(py[0]), ClampToInt(px[2]), ClampToInt(py[2]));
}

}  // namespace imaging::vectdraw

namespace imaging {

// These are signed ratios of the object's box to PolyBounds, so a flipped box mirrors the points.
// A PolyBounds extent of 0 gives 1. For example, bounds 0..10 and Left 100, Right 80 give sx = -2.
void TVantrelVect::GetPolylineScale(const TQXVObject& object, double& sx, double& sy) const
{
    const double ex = double(object.PolyBounds.Right) - object.PolyBounds.Left;
    const double ey = double(object.PolyBounds.Bottom) - object.PolyBounds.Top;
    sx = ex != 0.0 ? (double(object.Right) - object.Left) / ex : 1.0;
    sy = ey != 0.0 ? (double(object.Bottom) - object.Top) / ey : 1.0;
}

void TVantrelVect::DrawPolylineVertices(plat::TCanvas& canvas)
{
    // Vertices are marked only when exactly one object is selected and it is a polyline.
    if (FSelection.size() != 1)
        return;
    const TQXVObject* o = GetObjectRecord(FSelection[0]);
    if (o == nullptr || o->Kind != okPolyline)
        return;
    canvas.Brush().SetColor(plat::clRed);
    canvas.Brush().SetStyle(plat::bsSolid);
    canvas.Pen().SetColor(plat::clBlack);
    canvas.Pen().SetStyle(plat::psSolid);
    canvas.Pen().SetMode(plat::pmCopy);
    canvas.Pen().SetWidth(1);
    // Without a canvas handle, w is 0 and no dot is drawn. Otherwise each point from the last draw
    // within 2^20 gets a 6-pixel red dot.
    const int32_t w = canvas.Handle() ? 1 << 20 : 0;
    for (const plat::TPoint& p : o->DrawnPoints)
        if (std::abs(p.X) < w && std::abs(p.Y) < w)
            canvas.Ellipse(p.X - 3, p.Y - 3, p.X + 3, p.Y + 3);
}

}  // namespace imaging

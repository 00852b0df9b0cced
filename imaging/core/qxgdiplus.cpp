/*
 * Loads the GDI+ library at run time, binds its entry points by name into the shared table
 * QXGdiPlus, and counts users so that only the last UnloadGdiPlus shuts it down and frees it.
 * TQXPen and TQXBrush write each setting both to a GDI+ object and to the platform TPen or TBrush.
 * The pen updates its GDI+ handle at once; the brush marks itself stale and rebuilds on the next
 * GdiPlusHandle call. TQXCanvas decides once, when constructed, whether to draw through a GDI+
 * graphics on the canvas's device context or pass each call to the TCanvas, and keeps its own pen
 * position for the GDI+ path. Text always goes through GDI.
 */
#include "imaging/core/qxgdiplus.h"

#include "imaging/core/imaging_utils.h"
#include "imaging/proc/proc_routines.h"
#include "platform/exceptions.h"
#include "platform/modules.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <mutex>

namespace imaging {

// Every drawing call goes through this one table. LoadGdiPlus fills it only after all 42 names
// bind and startup succeeds, and ShutDownLibrary resets it to all null.
TQXGdiPlusEntries QXGdiPlus;

// The order must match the QX_BIND lines in BindAll, because the macro takes each name by a
// running index: adding a name here without the matching line there shifts every later binding
// into the wrong slot.
const char* const QXGdiPlusEntryNames[42] = {
    "GdiplusStartup",          "GdiplusShutdown",         "GdipCreateFromHDC",         "GdipDeleteGraphics",
    "GdipCreatePen1",          "GdipDeletePen",           "GdipDrawLine",              "GdipSetSmoothingMode",
    "GdipSetPenWidth",         "GdipSetPenColor",         "GdipSetPenDashStyle",       "GdipSetPenDashArray",
    "GdipDeleteBrush",         "GdipCreateSolidFill",     "GdipFillRectangle",         "GdipDrawRectangle",
    "GdipCreateHatchBrush",    "GdipDrawEllipse",         "GdipFillEllipse",           "GdipDrawPolygonI",
    "GdipFillPolygonI",        "GdipDrawLinesI",          "GdipDrawArc",               "GdipCreatePath",
    "GdipAddPathArc",          "GdipDrawPath",            "GdipFillPath",              "GdipDeletePath",
    "GdipAddPathLine",         "GdipSetPenLineJoin",      "GdipSetWorldTransform",     "GdipGetWorldTransform",
    "GdipResetWorldTransform", "GdipCreateMatrix",        "GdipCreateMatrix2",         "GdipDeleteMatrix",
    "GdipGetDC",               "GdipReleaseDC",           "GdipFlush",                 "GdipRotateWorldTransform",
    "GdipTranslateWorldTransform", "GdipScaleWorldTransform",
};

namespace {

// Only StartGdiPlusUnit sets it. While it is false, LoadGdiPlus counts users but loads nothing, so
// IsGdiPlusEnabled stays false and every canvas uses GDI.
bool gSwitch = false;
// Non-null only while the library is loaded, fully bound and started. This, not the count, decides
// whether LoadGdiPlus tries another load.
plat::HMODULE gModule = nullptr;
// Number of LoadGdiPlus calls not yet matched by an UnloadGdiPlus.
int32_t gLoadCount = 0;
// Token returned by GdiplusStartup, handed back to GdiplusShutdown.
uintptr_t gToken = 0;
// Views made on the I/O worker (loads of object files) count themselves from that thread.
std::mutex gLoadLock;

// Looks the name up and stores it cast to the slot's own function pointer type. The slot is
// written even on failure, so a missing name leaves it null.
template <class F>
bool Bind(plat::HMODULE module, const char* name, F& slot)
{
    slot = reinterpret_cast<F>(plat::GetProcAddress(module, name));
    return slot != nullptr;
}

// Binds every name in order; false when any is missing.
bool BindAll(plat::HMODULE module, TQXGdiPlusEntries& e)
{
    bool all = true;
    int i = 0;
// Bind comes before `&& all`, so every name is still looked up after a failure and i reaches 42.
// The final `i == 42` check confirms that the macro lines cover the whole name array.
#define QX_BIND(name) all = Bind(module, QXGdiPlusEntryNames[i++], e.name) && all;
    QX_BIND(GdiplusStartup)
    QX_BIND(GdiplusShutdown)
    QX_BIND(GdipCreateFromHDC)
    QX_BIND(GdipDeleteGraphics)
    QX_BIND(GdipCreatePen1)
    QX_BIND(GdipDeletePen)
    QX_BIND(GdipDrawLine)
    QX_BIND(GdipSetSmoothingMode)
    QX_BIND(GdipSetPenWidth)
    QX_BIND(GdipSetPenColor)
    QX_BIND(GdipSetPenDashStyle)
    QX_BIND(GdipSetPenDashArray)
    QX_BIND(GdipDeleteBrush)
    QX_BIND(GdipCreateSolidFill)
    QX_BIND(GdipFillRectangle)
    QX_BIND(GdipDrawRectangle)
    QX_BIND(GdipCreateHatchBrush)
    QX_BIND(GdipDrawEllipse)
    QX_BIND(GdipFillEllipse)
    QX_BIND(GdipDrawPolygonI)
    QX_BIND(GdipFillPolygonI)
    QX_BIND(GdipDrawLinesI)
    QX_BIND(GdipDrawArc)
    QX_BIND(GdipCreatePath)
    QX_BIND(GdipAddPathArc)
    QX_BIND(GdipDrawPath)
    QX_BIND(GdipFillPath)
    QX_BIND(GdipDeletePath)
    QX_BIND(GdipAddPathLine)
    QX_BIND(GdipSetPenLineJoin)
    QX_BIND(GdipSetWorldTransform)
    QX_BIND(GdipGetWorldTransform)
    QX_BIND(GdipResetWorldTransform)
    QX_BIND(GdipCreateMatrix)
    QX_BIND(GdipCreateMatrix2)
    QX_BIND(GdipDeleteMatrix)
    QX_BIND(GdipGetDC)
    QX_BIND(GdipReleaseDC)
    QX_BIND(GdipFlush)
    QX_BIND(GdipRotateWorldTransform)
    QX_BIND(GdipTranslateWorldTransform)
    QX_BIND(GdipScaleWorldTransform)
#undef QX_BIND
    return all && i == 42;
}

// Shuts GDI+ down, frees the module and clears the table, so IsGdiPlusEnabled turns false and no
// slot holds a stale pointer. Both callers hold gLoadLock, and neither relies on it to change the
// count.
void ShutDownLibrary()
{
    // Nothing is loaded, and the table is already all null.
    if (!gModule)
        return;
    if (QXGdiPlus.GdiplusShutdown)
        QXGdiPlus.GdiplusShutdown(gToken);
    plat::FreeLibrary(gModule);
    gModule = nullptr;
    gToken = 0;
    QXGdiPlus = TQXGdiPlusEntries();
}

// Degrees in one radian (180 / pi). Arc multiplies the DirectionAngle and TriangleAngle results by
// it before passing them to GdipDrawArc.
constexpr double kDegreesPerRadian = 57.29577951308232;

}  // namespace

// Both conditions must hold: the switch is on and a module is kept. A canvas checks this only when
// it is built; pens check it on each setter.
bool IsGdiPlusEnabled() { return gSwitch && gModule != nullptr; }

void LoadGdiPlus()
{
    const std::lock_guard<std::mutex> lock(gLoadLock);
    // The count rises on every call, even when the switch is off or the load fails, so each call
    // still needs its own UnloadGdiPlus.
    ++gLoadCount;
    if (!gSwitch || gModule)
        return;
    // The error mode suppresses the system's critical-error and file-error boxes for a missing
    // DLL, and is restored straight after the load.
    const uint32_t oldMode = plat::SetErrorMode(plat::SEM_FAILCRITICALERRORS | plat::SEM_NOOPENFILEERRORBOX);
    plat::HMODULE module = plat::LoadLibraryW(u"gdiplus.dll");
    plat::SetErrorMode(oldMode);
    if (!module)
        return;
    // A half-bound or unstarted library would be called through null or fail every object:
    // keep it only when complete and started.
    TQXGdiPlusEntries entries;
    uintptr_t token = 0;
    const plat::GdiplusStartupInput input;
    // Startup goes through the local entries before anything is published, so QXGdiPlus never
    // holds the pointers of a library that failed to bind or start.
    if (!BindAll(module, entries) || entries.GdiplusStartup(&token, &input, nullptr) != plat::GpStatus::Ok) {
        plat::FreeLibrary(module);
        return;
    }
    QXGdiPlus = entries;
    gModule = module;
    gToken = token;
}

void UnloadGdiPlus()
{
    const std::lock_guard<std::mutex> lock(gLoadLock);
    // Held at zero, so an extra unload cannot make the count negative. At zero, ShutDownLibrary
    // runs on every call and returns early when nothing is loaded.
    if (gLoadCount > 0)
        --gLoadCount;
    if (gLoadCount == 0)
        ShutDownLibrary();
}

int32_t GdiPlusLoadCount() { return gLoadCount; }

// Drops any loaded library whatever the count, then zeroes the count. Unloads by users counted
// before this call are then held at zero by UnloadGdiPlus.
void StartGdiPlusUnit()
{
    const std::lock_guard<std::mutex> lock(gLoadLock);
    ShutDownLibrary();
    gSwitch = true;
    gLoadCount = 0;
}

void StopGdiPlusUnit() {}

// ---- TQXPen ----

TQXPen::TQXPen(plat::TPen& pen)
    : FPen(pen), FColor(pen.Color()), FWidth(float(pen.Width())), FStyle(pen.Style()), FMode(pen.Mode())
{
    // The GDI+ pen is made here only when enabled. Otherwise FHandle stays null and the setters
    // update just the fields and the TPen.
    if (IsGdiPlusEnabled())
        RecreateHandle();
}

TQXPen::~TQXPen() { DeleteHandle(); }

// Uses the delete function saved with the handle, not the current QXGdiPlus slot, which
// ShutDownLibrary may have reset to null.
void TQXPen::DeleteHandle()
{
    if (FHandle && FDeleteHandle)
        FDeleteHandle(FHandle);
    FHandle = nullptr;
    FDeleteHandle = nullptr;
}

// psClear gives alpha 0, so GDI+ draws nothing while the TPen keeps its colour. Example: red at
// FAlpha 255 with psClear becomes red at alpha 0.
uint32_t TQXPen::GetARGB() const { return TColorToRGBA(FColor, FStyle == plat::psClear ? 0 : FAlpha); }

void TQXPen::RecreateHandle()
{
    // The old handle is deleted first, so if creation throws, FHandle is null rather than stale.
    DeleteHandle();
    if (!IsGdiPlusEnabled())
        return;
    plat::GpPen* pen = nullptr;
    QXGdiPlus.GdipCreatePen1(GetARGB(), FWidth, plat::UnitPixel, &pen);
    if (!pen)
        throw plat::Exception("Cannot create TQXPen. GdipCreatePen1 failed.");
    FHandle = pen;
    FDeleteHandle = QXGdiPlus.GdipDeletePen;
    // GdipCreatePen1 takes only colour and width, so style and line join are reapplied from the
    // fields. SetStyle also passes the unchanged style to the TPen again.
    SetStyle(FStyle);
    SetLineJoin(FLineJoin);
}

void TQXPen::SetColor(plat::TColor value)
{
    FColor = value;
    // Without a handle only FColor changes; GDI+ picks it up at the next RecreateHandle.
    if (IsGdiPlusEnabled() && FHandle)
        QXGdiPlus.GdipSetPenColor(FHandle, GetARGB());
    FPen.SetColor(value);
}

void TQXPen::SetAlpha(uint8_t value)
{
    FAlpha = value;
    if (IsGdiPlusEnabled() && FHandle)
        QXGdiPlus.GdipSetPenColor(FHandle, GetARGB());
}

void TQXPen::SetWidth(float value)
{
    FWidth = value;
    if (IsGdiPlusEnabled() && FHandle)
        QXGdiPlus.GdipSetPenWidth(FHandle, value);
    // The TPen gets the width truncated toward zero, and NaN, infinities and magnitudes at or
    // beyond the int range become 1. Example: 2.7 gives 2, 1e10 gives 1.
    FPen.SetWidth(std::isfinite(value) && std::fabs(value) < 2147483647.0f ? int(value) : 1);
}

void TQXPen::SetStyle(plat::TPenStyle value)
{
    FStyle = value;
    if (IsGdiPlusEnabled() && FHandle) {
        switch (value) {
        // A clear pen is a solid dash style drawn with the transparent colour from GetARGB.
        case plat::psClear:
            QXGdiPlus.GdipSetPenColor(FHandle, GetARGB());
            QXGdiPlus.GdipSetPenDashStyle(FHandle, plat::DashStyleSolid);
            break;
        case plat::psInsideFrame:
            // GDI+ has no inside-frame style, so it is drawn as a plain solid line.
            QXGdiPlus.GdipSetPenDashStyle(FHandle, plat::DashStyleSolid);
            break;
        default:
            // psSolid .. psDashDotDot are GDI+'s dash styles 0 .. 4.
            QXGdiPlus.GdipSetPenDashStyle(FHandle, plat::GpDashStyle(value));
            break;
        }
    }
    FPen.SetStyle(value);
}

void TQXPen::SetMode(plat::TPenMode value)
{
    FMode = value;
    // The mode has no GDI+ counterpart and goes only to the TPen.
    FPen.SetMode(value);
}

void TQXPen::SetLineJoin(uint8_t value)
{
    FLineJoin = value;
    if (IsGdiPlusEnabled() && FHandle)
        QXGdiPlus.GdipSetPenLineJoin(FHandle, plat::GpLineJoin(value));
}

// Replaces only the GDI pen handle; the GDI+ pen is untouched.
void TQXPen::SetHandle(plat::HPEN value) { FPen.SetHandle(value); }

// ---- TQXBrush ----

TQXBrush::TQXBrush(plat::TBrush& brush) : FBrush(brush), FColor(brush.Color()), FStyle(brush.Style()) {}

TQXBrush::~TQXBrush() { DeleteHandle(); }

void TQXBrush::DeleteHandle()
{
    if (FHandle && FDeleteHandle)
        FDeleteHandle(FHandle);
    FHandle = nullptr;
    FDeleteHandle = nullptr;
}

uint32_t TQXBrush::GetARGB() const { return TColorToRGBA(FColor, FStyle == plat::bsClear ? 0 : FAlpha); }

// Setters only set FStale, so a run of colour, alpha and style changes costs one brush, built
// here. When disabled, it returns the current handle, which may be null, and FStale stays set.
plat::GpBrush* TQXBrush::GdiPlusHandle()
{
    if (FStale && IsGdiPlusEnabled())
        RecreateHandle();
    return FHandle;
}

void TQXBrush::RecreateHandle()
{
    DeleteHandle();
    // FStale is cleared before the style checks, so an unsupported style is not retried on every
    // call; FHandle stays null until the next setter.
    FStale = false;
    if (!IsGdiPlusEnabled())
        return;
    plat::GpBrush* brush = nullptr;
    // A clear brush is a solid fill whose alpha GetARGB makes 0.
    if (FStyle == plat::bsSolid || FStyle == plat::bsClear) {
        QXGdiPlus.GdipCreateSolidFill(GetARGB(), &brush);
        if (!brush)
            throw plat::Exception("Cannot create TQXBrush. GdipCreateSolidFill failed.");
    } else if (FStyle >= plat::bsHorizontal && FStyle <= plat::bsDiagCross) {
        // The TBrushStyle ordinal minus 2 gives the GDI+ hatch style. The background comes from
        // FBackColor and FBackAlpha, converted the same way as the foreground.
        QXGdiPlus.GdipCreateHatchBrush(plat::GpHatchStyle(FStyle - 2), GetARGB(), TColorToRGBA(FBackColor, FBackAlpha),
                                       &brush);
        if (!brush)
            throw plat::Exception("Cannot create TQXBrush. GdipCreateHatchBrush failed.");
    } else {
        // Other styles make no GDI+ brush and leave FHandle null.
        return;
    }
    FHandle = brush;
    FDeleteHandle = QXGdiPlus.GdipDeleteBrush;
}

void TQXBrush::SetColor(plat::TColor value)
{
    FColor = value;
    FStale = true;
    FBrush.SetColor(value);
}

void TQXBrush::SetAlpha(uint8_t value)
{
    FAlpha = value;
    FStale = true;
}

void TQXBrush::SetStyle(plat::TBrushStyle value)
{
    FStyle = value;
    FStale = true;
    FBrush.SetStyle(value);
}

// ---- TQXCanvas ----

TQXCanvas::TQXCanvas(plat::TCanvas& canvas, bool antialias, bool useGdiPlus)
    : FCanvas(canvas),
      FPen(std::make_unique<TQXPen>(canvas.Pen())),
      FBrush(std::make_unique<TQXBrush>(canvas.Brush()))
{
    // Decided once: a canvas built while GDI+ is off stays on GDI for its whole life, even if the
    // library loads later.
    FUseGdiPlus = useGdiPlus && IsGdiPlusEnabled();
    if (FUseGdiPlus) {
        plat::GpGraphics* graphics = nullptr;
        // GDI+ draws with its own pen and brush: the TCanvas's GDI tools are selected only when
        // something draws through GDI (its own calls and Handle() do that).
        QXGdiPlus.GdipCreateFromHDC(canvas.RawHandle(), &graphics);
        if (!graphics) {
            // Pen and brush are released before the throw, in the same order the destructor uses.
            FBrush.reset();
            FPen.reset();
            throw plat::Exception("Cannot create TQXCanvas. GdipCreateFromHDC failed.");
        }
        FGraphics = graphics;
        FDeleteGraphics = QXGdiPlus.GdipDeleteGraphics;
    }
    // Both values are one above GDI+'s smoothing modes, because SetSmoothingMode subtracts 1.
    // Example: antialias passes 5, which reaches GDI+ as 4.
    SetSmoothingMode(antialias ? 5 : 2);
}

TQXCanvas::~TQXCanvas()
{
    // Pen and brush go first, then the graphics, through the delete saved at construction.
    FBrush.reset();
    FPen.reset();
    if (FGraphics && FDeleteGraphics)
        FDeleteGraphics(FGraphics);
}

void TQXCanvas::SetSmoothingMode(uint8_t mode)
{
    if (FUseGdiPlus)
        QXGdiPlus.GdipSetSmoothingMode(FGraphics, plat::SmoothingMode(int32_t(mode) - 1));
}

void TQXCanvas::SetPenPos(plat::TPoint point)
{
    // With GDI+ only FPenPos moves, and the TCanvas's own pen position stays where it was.
    FPenPos = point;
    if (!FUseGdiPlus)
        FCanvas.SetPenPos(point);
}

void TQXCanvas::MoveTo(int32_t x, int32_t y)
{
    FPenPos = {x, y};
    if (!FUseGdiPlus)
        FCanvas.MoveTo(x, y);
}

void TQXCanvas::LineTo(int32_t x, int32_t y)
{
    if (FUseGdiPlus) {
        QXGdiPlus.GdipDrawLine(FGraphics, FPen->GdiPlusHandle(), float(FPenPos.X), float(FPenPos.Y), float(x),
                               float(y));
        FPenPos = {x, y};
    } else {
        // On this path FPenPos is not updated, so PenPos reflects only MoveTo and SetPenPos.
        FCanvas.LineTo(x, y);
    }
}

void TQXCanvas::DrawLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2)
{
    if (FUseGdiPlus) {
        QXGdiPlus.GdipDrawLine(FGraphics, FPen->GdiPlusHandle(), float(x1), float(y1), float(x2), float(y2));
    } else {
        const plat::TPoint points[2] = {{x1, y1}, {x2, y2}};
        // Drawn as a two-point polygon, so the TCanvas pen position does not move.
        FCanvas.Polygon(points, 2);
    }
}

void TQXCanvas::FillRect(const plat::TRect& rect)
{
    if (FUseGdiPlus) {
        int32_t l = rect.Left, t = rect.Top, r = rect.Right, b = rect.Bottom;
        OrderRectCorners(l, t, r, b);
        // Width and height are one less than the corner distance, computed in 64 bits so extreme
        // coordinates cannot overflow. Example: {10, 20, 30, 25} gives x 10, y 20, width 19,
        // height 4.
        QXGdiPlus.GdipFillRectangle(FGraphics, FBrush->GdiPlusHandle(), float(l), float(t), float(int64_t(r) - l - 1),
                                    float(int64_t(b) - t - 1));
    } else {
        FCanvas.FillRect(rect);
    }
}

void TQXCanvas::RectangleRect(const plat::TRect& rect)
{
    if (FUseGdiPlus) {
        int32_t l = rect.Left, t = rect.Top, r = rect.Right, b = rect.Bottom;
        OrderRectCorners(l, t, r, b);
        const float w = float(int64_t(r) - l - 1), h = float(int64_t(b) - t - 1);
        // Fill first, then the outline on the same box, so the pen's inner half covers the edge of
        // the fill.
        QXGdiPlus.GdipFillRectangle(FGraphics, FBrush->GdiPlusHandle(), float(l), float(t), w, h);
        QXGdiPlus.GdipDrawRectangle(FGraphics, FPen->GdiPlusHandle(), float(l), float(t), w, h);
    } else {
        FCanvas.Rectangle(rect.Left, rect.Top, rect.Right, rect.Bottom);
    }
}

void TQXCanvas::Rectangle(int32_t x1, int32_t y1, int32_t x2, int32_t y2) { RectangleRect({x1, y1, x2, y2}); }

// Worked example: rect {0, 0, 4, 4} with pen 10 gives e = 5. r becomes 5 because 5 >= 3, then l
// becomes -5 because l == r - e; t and b go the same way, giving {-5, -5, 5, 5}. A large box such
// as {0, 0, 100, 50} passes every test unchanged. Width 1 and non-finite widths return the box as
// given.
plat::TRect ThickPenEllipseBox(const plat::TRect& rect, float penWidth)
{
    int64_t l = rect.Left, t = rect.Top, r = rect.Right, b = rect.Bottom;
    if (penWidth != 1.0f && std::isfinite(penWidth)) {
        // Half the width, clamped so the int64 conversion stays in range, rounded by nearbyint
        // under the default ties-to-even mode. Example: pen 5 gives 2.5 and then e = 2.
        const int64_t e = int64_t(std::nearbyint(std::clamp(double(penWidth) / 2, -1e9, 1e9)));
        if (l > r)
            l += e;
        if (l <= r && e >= r - l - 1)
            r = l + e;
        if (l > r && e >= l - r - 1)
            r = l - e;
        if (t > b)
            t += e;
        if (t <= b && e >= b - t - 1)
            b = t + e;
        if (t > b && e >= t - b - 1)
            b = t - e;
        if (l == r - e)
            l -= e;
        if (t == b - e)
            t -= e;
        if (l == r) {
            l -= e + 1;
            b -= e + 1;
        }
        if (t == b) {
            t -= e + 1;
            b -= e + 1;
        }
        if (l > r) {
            l -= e;
            r -= e - 1;
        }
    }
    // All the arithmetic above is 64-bit; each side is clamped into int32 range only at the end.
    auto clamp32 = [](int64_t v) { return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); };
    return {clamp32(l), clamp32(t), clamp32(r), clamp32(b)};
}

void TQXCanvas::EllipseRect(const plat::TRect& rect)
{
    if (FUseGdiPlus) {
        const plat::TRect box = ThickPenEllipseBox(rect, FPen->Width());
        const float x = float(box.Left), y = float(box.Top);
        // Same one-less width and height as FillRect, taken from the enlarged box.
        const float w = float(int64_t(box.Right) - box.Left - 1), h = float(int64_t(box.Bottom) - box.Top - 1);
        QXGdiPlus.GdipFillEllipse(FGraphics, FBrush->GdiPlusHandle(), x, y, w, h);
        QXGdiPlus.GdipDrawEllipse(FGraphics, FPen->GdiPlusHandle(), x, y, w, h);
    } else {
        FCanvas.Ellipse(rect.Left, rect.Top, rect.Right, rect.Bottom);
    }
}

void TQXCanvas::Ellipse(int32_t x1, int32_t y1, int32_t x2, int32_t y2) { EllipseRect({x1, y1, x2, y2}); }

void TQXCanvas::Polygon(const plat::TPoint* points, int32_t count)
{
    if (FUseGdiPlus) {
        // TPoint and GpPoint are both two 32-bit integers.
        static_assert(sizeof(plat::TPoint) == sizeof(plat::GpPoint));
        const auto* p = reinterpret_cast<const plat::GpPoint*>(points);
        QXGdiPlus.GdipDrawPolygonI(FGraphics, FPen->GdiPlusHandle(), p, count);
        // Alternate fill mode leaves the overlaps of a self-intersecting polygon unfilled.
        QXGdiPlus.GdipFillPolygonI(FGraphics, FBrush->GdiPlusHandle(), p, count, plat::FillModeAlternate);
    } else {
        FCanvas.Polygon(points, count);
    }
}

void TQXCanvas::Polyline(const plat::TPoint* points, int32_t count)
{
    // Outline only, with no fill.
    if (FUseGdiPlus)
        QXGdiPlus.GdipDrawLinesI(FGraphics, FPen->GdiPlusHandle(), reinterpret_cast<const plat::GpPoint*>(points),
                                 count);
    else
        FCanvas.Polyline(points, count);
}

void TQXCanvas::Arc(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t x3, int32_t y3, int32_t x4, int32_t y4)
{
    if (FUseGdiPlus) {
        // The centre is the midpoint of the box, summed in 64 bits. The arc's box is inclusive (x2
        // - x1 + 1), unlike FillRect's minus 1. Example: x1 0 and x2 99 give width 100.
        const int32_t cx = int32_t((int64_t(x1) + x2) / 2), cy = int32_t((int64_t(y1) + y2) / 2);
        // The start is the negated DirectionAngle from the centre to (x4, y4). The sweep is the
        // TriangleAngle of (x3, y3), the centre and (x4, y4). Both are converted to degrees.
        const double start = -DirectionAngle(cx, cy, x4, y4) * kDegreesPerRadian;
        const double sweep = TriangleAngle(x3, y3, cx, cy, x4, y4) * kDegreesPerRadian;
        QXGdiPlus.GdipDrawArc(FGraphics, FPen->GdiPlusHandle(), float(x1), float(y1), float(int64_t(x2) - x1 + 1),
                              float(int64_t(y2) - y1 + 1), float(start), float(sweep));
    } else {
        FCanvas.Arc(x1, y1, x2, y2, x3, y3, x4, y4);
    }
}

void TQXCanvas::RoundRect(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t x3, int32_t y3)
{
    if (!FUseGdiPlus) {
        FCanvas.RoundRect(x1, y1, x2, y2, x3, y3);
        return;
    }
    OrderRectCorners(x1, y1, x2, y2);
    const float l = float(x1), t = float(y1);
    const float w = float(int64_t(x2) - x1), h = float(int64_t(y2) - y1);
    // Corner size is capped at the rectangle's size. Example: 0, 0, 100, 40 with x3 = y3 = 60
    // gives cw 60 and ch 40. Width here is x2 - x1, without FillRect's minus 1.
    const float cw = std::min(float(x3), w), ch = std::min(float(y3), h);
    plat::GpPath* path = nullptr;
    QXGdiPlus.GdipCreatePath(plat::FillModeAlternate, &path);
    // If the path cannot be made, nothing is drawn and no error is raised.
    if (!path)
        return;
    // One quarter arc per corner, clockwise from the top-left, starting at 180, 270, 0 and 90
    // degrees. The added line lies on the left edge x = l.
    QXGdiPlus.GdipAddPathArc(path, l, t, cw, ch, 180, 90);
    QXGdiPlus.GdipAddPathArc(path, l + w - cw, t, cw, ch, 270, 90);
    QXGdiPlus.GdipAddPathArc(path, l + w - cw, t + h - ch, cw, ch, 0, 90);
    QXGdiPlus.GdipAddPathArc(path, l, t + h - ch, cw, ch, 90, 90);
    QXGdiPlus.GdipAddPathLine(path, l, t + h - ch, l, t + ch / 2);
    // The path is filled, outlined and deleted in this order within the one call.
    QXGdiPlus.GdipFillPath(FGraphics, FBrush->GdiPlusHandle(), path);
    QXGdiPlus.GdipDrawPath(FGraphics, FPen->GdiPlusHandle(), path);
    QXGdiPlus.GdipDeletePath(path);
}

// Text never goes through GDI+, so the smoothing mode does not affect it.
int32_t TQXCanvas::TextWidth(const plat::WideString& text) { return FCanvas.TextWidth(text); }

int32_t TQXCanvas::TextHeight(const plat::WideString& text) { return FCanvas.TextHeight(text); }

void TQXCanvas::TextOut(int32_t x, int32_t y, const plat::WideString& text) { FCanvas.TextOut(x, y, text); }

void TQXCanvas::TextRect(const plat::TRect& rect, int32_t x, int32_t y, const plat::WideString& text)
{
    // The TCanvas receives a local copy of the rectangle.
    const plat::TRect copy = rect;
    FCanvas.TextRect(copy, x, y, text);
}

void TQXCanvas::TextRectTransparent(const plat::TRect& rect, int32_t x, int32_t y, const plat::WideString& text,
                                    const int* dx)
{
    const int flags = FCanvas.TextFlags();
    if ((flags & plat::ETO_RTLREADING) && FCanvas.CanvasOrientation() == plat::coRightToLeft)
        x += TextWidth(text) + 1;
    const plat::TRect clip = rect;
    // Handle() is used, not RawHandle(), so the TCanvas selects its GDI tools on the DC before the
    // text is drawn. ETO_CLIPPED is added to the canvas's flags.
    plat::ExtTextOutW(FCanvas.Handle(), x, y, plat::UINT(flags) | plat::ETO_CLIPPED, &clip, text.c_str(),
                      plat::UINT(text.size()), dx);
}

void TQXCanvas::TextRectsTransparent(const plat::TRect& rect, std::vector<plat::POLYTEXTW>& texts)
{
    const plat::UINT flags = plat::UINT(FCanvas.TextFlags()) | plat::ETO_CLIPPED;
    // Every entry gets the same flags and clip rectangle, overwriting what the caller set, and no
    // right-to-left shift is applied.
    for (plat::POLYTEXTW& t : texts) {
        t.uiFlags = flags;
        t.rcl = rect;
    }
    plat::PolyTextOutW(FCanvas.Handle(), texts.data(), int(texts.size()));
}

}  // namespace imaging

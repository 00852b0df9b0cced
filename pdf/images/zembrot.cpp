/*
 * Implements the PDF painter. Each path call switches on FMode: GDI calls on the canvas's device
 * context, a GDI+ path, canvas-script text written to ScriptStream, or cairo entries called by
 * position through CairoHost. The path calls keep the current point in FCurrentX/FCurrentY,
 * because the GDI+ path calls need both ends of each segment. StartGdiPlus or SetMode must choose
 * the back end first. Then BeginPath, the segment calls and one paint call follow in that order;
 * in mode 2 the paint call deletes the path. A paint call also takes ClipPending, in modes 2 and
 * 4.
 */
#include "pdf/images/zembrot.h"

#include "pdf/core/extra.h"

#include "platform/exceptions.h"

#include <algorithm>
#include <cmath>

namespace pdf {

using plat::GpStatus;

namespace {

// Nearest integer, ties to even.
int RoundEven(double v)
{
    // NaN and infinities give 0 rather than reaching the cast.
    if (!std::isfinite(v))
        return 0;
    // The clamp keeps the cast in int range, so 1e12 gives 2147483647. nearbyint follows the
    // current rounding mode, which gives ties to even by default: 2.5 gives 2 and 3.5 gives 4.
    const double r = std::nearbyint(std::clamp(v, -2147483648.0, 2147483647.0));
    return static_cast<int>(r);
}

// The library name that means GDI+ is started and shut down outside this painter; it is compared
// in StartGdiPlus and ShutDownGdiPlus.
const plat::WideString kLazyInit = u"LazyInit";

// Cairo entries by position, with the argument lists the painter uses.
template <class... A>
void CallEntry(const TPDFCairoHost* host, int index, A... args)
{
    // A missing host or an empty slot makes the call do nothing.
    if (!host || !host->Entries[size_t(index)])
        return;
    // The call's signature is deduced from the argument types at the call site. So a literal 0
    // passes an int where 0.0 passes a double, and each call site must use the types that entry
    // expects.
    reinterpret_cast<void (*)(A...)>(host->Entries[size_t(index)])(args...);
}

template <class R, class... A>
R CallEntryResult(const TPDFCairoHost* host, int index, A... args)
{
    // For a missing host or entry the result is a value-initialised R: null for void*, 0 for int.
    if (!host || !host->Entries[size_t(index)])
        return R{};
    return reinterpret_cast<R (*)(A...)>(host->Entries[size_t(index)])(args...);
}

}  // namespace

// ---- shading ----

double TPDFShading::GetAxis(int i) const { return i >= 0 && i < 4 ? Axis[i] : 0; }
double TPDFShading::GetCoord(int i) const { return i >= 0 && i < 6 ? Coords[i] : 0; }
bool TPDFShading::GetExtend(int i) const { return i >= 0 && i < 2 ? Extend[i] : false; }
// Only components 0 to 2 (red, green, blue) of an existing stop are read; anything else gives 0.
double TPDFShading::GetStopComponent(int stop, int component) const
{
    if (stop < 0 || stop >= GetStopCount() || component < 0 || component > 2)
        return 0;
    return Stops[size_t(stop)][size_t(component)];
}

// Example: the matrix (2, 0, 0, -1, 10, 792) maps (5, 100) to (2·5 + 10, -1·100 + 792) = (20,
// 692).
TPDFPoint TransformPoint(const double m[6], TPDFPoint p)
{
    return {m[0] * p.X + m[2] * p.Y + m[4], m[1] * p.X + m[3] * p.Y + m[5]};
}

int PDFBlendModeToOperator(uint8_t blend)
{
    // Multiply (1) .. Luminosity (15) are the table's operators 14 .. 28.
    if (blend >= 1 && blend <= 15)
        return 13 + blend;
    // Blend byte 1 gives 14 and 15 gives 28. Byte 0, and any byte above 15, gives 2.
    return 2;
}

// ---- life cycle ----

TPDFZembrot::TPDFZembrot() : Strings(std::make_unique<TOstradaStringList>()) {}

TPDFZembrot::~TPDFZembrot()
{
    // In GDI+ mode the metafile, clip regions, path and graphics object are released before
    // ShutDownGdiPlus, so no GDI+ object outlives the library start-up.
    if (FMode == 2) {
        if (FMetafile && PDFGdiPlus.GdipDisposeImage)
            PDFGdiPlus.GdipDisposeImage(FMetafile);
        FMetafile = nullptr;
        for (int i = 0; i < FClipCount; ++i)
            if (FClipStack[size_t(i)] && PDFGdiPlus.GdipDeleteRegion)
                PDFGdiPlus.GdipDeleteRegion(FClipStack[size_t(i)]);
        FClipCount = 0;
        if (FPath && PDFGdiPlus.GdipDeletePath)
            PDFGdiPlus.GdipDeletePath(FPath);
        FPath = nullptr;
        if (FGraphics && PDFGdiPlus.GdipDeleteGraphics)
            PDFGdiPlus.GdipDeleteGraphics(FGraphics);
        FGraphics = nullptr;
        ShutDownGdiPlus();
    } else if (FMode == 4 && CairoHost) {
        // Entry 10 is called on the main context and entry 12 on the first mirror surface, before
        // the host that holds the table is destroyed.
        CallEntry(CairoHost.get(), 10, CairoContext);
        if (MirrorSurface1)
            CallEntry(CairoHost.get(), 12, MirrorSurface1);
        CairoHost.reset();
    }
}

// Ends this painter's GDI+ start-up (nothing for "LazyInit", whose GDI+ is someone else's).
void TPDFZembrot::ShutDownGdiPlus()
{
    // A zero token means GdiplusStartup never succeeded, so there is nothing to end. The
    // notification unhook runs before GdiplusShutdown, pairing with the hook call in StartGdiPlus.
    if (FSettings.LibraryName != kLazyInit && FToken) {
        if (FUnhook)
            FUnhook(FHookToken);
        if (PDFGdiPlus.GdiplusShutdown)
            PDFGdiPlus.GdiplusShutdown(FToken);
    }
    // The fields are cleared even when nothing was shut down, so a second call, such as the
    // destructor's after a failed start, does nothing.
    FToken = 0;
    FHook = nullptr;
    FUnhook = nullptr;
    FHookToken = 0;
}

void TPDFZembrot::SetQuality()
{
    // The settings byte chooses anti-aliasing with bicubic scaling, or no smoothing with
    // nearest-neighbour scaling. Half pixel offset is set in both cases.
    if (FSettings.HighQuality) {
        PDFGdiPlus.GdipSetSmoothingMode(FGraphics, plat::SmoothingModeAntiAlias);
        PDFGdiPlus.GdipSetInterpolationMode(FGraphics, plat::InterpolationModeBicubic);
    } else {
        PDFGdiPlus.GdipSetSmoothingMode(FGraphics, plat::SmoothingModeNone);
        PDFGdiPlus.GdipSetInterpolationMode(FGraphics, plat::InterpolationModeNearestNeighbor);
    }
    PDFGdiPlus.GdipSetPixelOffsetMode(FGraphics, plat::PixelOffsetModeHalf);
}

void TPDFZembrot::StartGdiPlus(plat::TCanvas* canvas, const TGDIPlusSettings& settings)
{
    FSettings = settings;
    FCanvas = canvas;
    FMode = 2;
    const plat::WideString library = settings.LibraryName.empty() ? plat::WideString(u"gdiplus.dll") : settings.LibraryName;
    // A status of 0 loads the binding from the chosen library name; only a status of 3 afterwards
    // counts as ready.
    if (GdiPlusStatus == 0)
        LoadPDFGdiPlus(&library);
    // This also runs when the first load left status 1. GetModuleFileNameW with a null module
    // gives this program's path, so the retry uses gdiplus.dll from the program's folder.
    if (GdiPlusStatus == 1) {
        // Second attempt: the library beside the program.
        char16_t buffer[2000] = {};
        plat::GetModuleFileNameW(nullptr, buffer, 2000);
        const plat::WideString beside = WideExtractFilePath(buffer) + u"gdiplus.dll";
        LoadPDFGdiPlus(&beside);
    }
    bool ok = GdiPlusStatus == 3;
    // With "LazyInit" a loaded binding is used without its own GdiplusStartup, and no token or
    // hook is held.
    if (ok && settings.LibraryName != kLazyInit) {
        plat::GdiplusStartupInput input;
        input.GdiplusVersion = 1;
        input.DebugEventCallback = nullptr;
        // With the background thread suppressed, GDI+ expects the caller to call the notification
        // hook. Failing to get or run the hook therefore counts as a failed start.
        input.SuppressBackgroundThread = 1;
        input.SuppressExternalCodecs = 0;
        plat::GdiplusStartupOutput output;
        ok = PDFGdiPlus.GdiplusStartup(&FToken, &input, &output) == GpStatus::Ok;
        if (ok) {
            FHook = output.NotificationHook;
            FUnhook = output.NotificationUnhook;
            ok = FHook && FHook(&FHookToken) == GpStatus::Ok;
        } else {
            FToken = 0;
        }
    }
    // A missing encoder leaves a zeroed CLSID rather than an unset one.
    if (ok) {
        if (!FindEncoderClsid(u"image/bmp", FBmpEncoder))
            FBmpEncoder = TCLSID{};
        if (!FindEncoderClsid(u"image/png", FPngEncoder))
            FPngEncoder = TCLSID{};
        GpStatus st = GpStatus::GenericError;
        // The drawing target is picked in this order: the recorded metafile, the alternate DC,
        // then the canvas. With none of them, st stays GenericError and the start fails.
        if (RecordMetafile && FMetafile) {
            st = PDFGdiPlus.GdipGetImageGraphicsContext(FMetafile, &FGraphics);
        } else if (UseAlternateDC) {
            st = PDFGdiPlus.GdipCreateFromHDC(AlternateDC, &FGraphics);
        } else if (canvas) {
            st = PDFGdiPlus.GdipCreateFromHDC(canvas->Handle(), &FGraphics);
        }
        ok = st == GpStatus::Ok && FGraphics;
    }
    if (ok) {
        SetQuality();
        PDFGdiPlus.GdipSetPageUnit(FGraphics, plat::UnitPixel);
        FPath = nullptr;
        return;
    }
    // Failed: draw through GDI. A start-up that succeeded is ended here, or GDI+ would stay
    // started with a token nobody holds.
    FGraphics = nullptr;
    ShutDownGdiPlus();
    // Mode 1 draws through the canvas's device context, so later path calls still have a target.
    FMode = 1;
}

// ---- image services ----

void TPDFZembrot::DrawImageStream(plat::TMemoryStream* stream, int page, double x, double y, double width,
                                  double height, bool useICM)
{
    // Only mode 2 has an FGraphics to draw into.
    if (FMode != 2 || !stream)
        return;
    // The stream holds one image file from its first byte.
    stream->SetPosition(0);
    TImageBytesStreamAdapter adapter(stream);
    plat::GpImage* image = nullptr;
    GpStatus st = useICM ? PDFGdiPlus.GdipLoadImageFromStreamICM(&adapter, &image)
                         : PDFGdiPlus.GdipLoadImageFromStream(&adapter, &image);
    // Pages 1 and below draw the image's first frame; higher pages are selected first, and a
    // failed selection skips drawing.
    if (st == GpStatus::Ok && page > 1)
        st = SelectImagePage(image, page);
    if (st == GpStatus::Ok)
        PDFGdiPlus.GdipDrawImageRect(FGraphics, image, float(x), float(y), float(width), float(height));
    // An image that loaded is released even when page selection or drawing failed.
    if (image)
        PDFGdiPlus.GdipDisposeImage(image);
}

// Only the shared binding status is checked, not FMode, so this works without a graphics object.
bool TPDFZembrot::ConvertImageStream(plat::TMemoryStream* source, plat::TMemoryStream* target, const TCLSID& encoder)
{
    // Needs a complete binding; a painter without one cannot convert.
    if (GdiPlusStatus != 3 || !source || !target)
        return false;
    source->SetPosition(0);
    TImageBytesStreamAdapter in(source);
    plat::GpImage* image = nullptr;
    if (PDFGdiPlus.GdipLoadImageFromStream(&in, &image) != GpStatus::Ok || !image)
        return false;
    plat::PixelFormat format = 0;
    PDFGdiPlus.GdipGetImagePixelFormat(image, &format);
    TImageBytesStreamAdapter out(target);
    // Null encoder parameters: the encoder's defaults apply.
    const bool saved = PDFGdiPlus.GdipSaveImageToStream(image, &out, &encoder, nullptr) == GpStatus::Ok;
    PDFGdiPlus.GdipDisposeImage(image);
    return saved;
}

void TPDFZembrot::BeginImageQuality()
{
    // KeepQualityForImages leaves the current quality on while images are drawn; EndImageQuality
    // then restores it with SetQuality.
    if (FMode != 2 || FSettings.KeepQualityForImages)
        return;
    PDFGdiPlus.GdipSetSmoothingMode(FGraphics, plat::SmoothingModeNone);
    PDFGdiPlus.GdipSetInterpolationMode(FGraphics, plat::InterpolationModeNearestNeighbor);
    PDFGdiPlus.GdipSetPixelOffsetMode(FGraphics, plat::PixelOffsetModeHalf);
}

void TPDFZembrot::EndImageQuality()
{
    if (FMode == 2)
        SetQuality();
}

void TPDFZembrot::DrawGraphicPoints(plat::TGraphic* graphic, double x0, double y0, double x1, double y1, double x2,
                                    double y2)
{
    if (FMode != 2 || !graphic)
        return;
    plat::TMemoryStream data;
    // The graphic is serialised to memory and reloaded by GDI+, so any graphic type that can save
    // itself and that GDI+ can decode is drawn.
    graphic->SaveToStream(data);
    data.SetPosition(0);
    TImageBytesStreamAdapter adapter(&data);
    plat::GpImage* image = nullptr;
    if (PDFGdiPlus.GdipLoadImageFromStream(&adapter, &image) != GpStatus::Ok || !image)
        return;
    BeginImageQuality();
    // GDI+ takes these as the destination's upper-left, upper-right and lower-left corners, so the
    // three points can rotate, skew or flip the image.
    const plat::GpPointF points[3] = {{float(x0), float(y0)}, {float(x1), float(y1)}, {float(x2), float(y2)}};
    PDFGdiPlus.GdipDrawImagePoints(FGraphics, image, points, 3);
    EndImageQuality();
    PDFGdiPlus.GdipDisposeImage(image);
}

bool TPDFZembrot::CreateMetafileTarget(plat::HDC referenceDC)
{
    if (FMode != 2 || !RecordStream)
        return false;
    // The adapter is kept in FRecordAdapter for as long as the metafile records into RecordStream.
    FRecordAdapter = std::make_unique<plat::TStreamAdapter>(RecordStream, plat::soReference);
    const plat::GpRectF frame{0, 0, float(RecordWidth), float(RecordHeight)};
    // The frame is RecordWidth by RecordHeight in pixels, and the metafile handle goes to
    // FMetafile.
    return PDFGdiPlus.GdipRecordMetafileStream(FRecordAdapter.get(), referenceDC, plat::EmfTypeEmfPlusOnly, &frame,
                                               plat::MetafileFrameUnitPixel, nullptr, &FMetafile) == GpStatus::Ok;
}

// ---- colours ----

namespace {
uint32_t ToARGB(plat::TColor c, double alpha)
{
    // Alpha is clamped to 0..1, and a non-finite alpha counts as 1. Example: 0.5 gives
    // RoundEven(127.5) = 128.
    const uint32_t a = uint32_t(RoundEven(255.0 * std::clamp(std::isfinite(alpha) ? alpha : 1.0, 0.0, 1.0)));
    // TColor keeps red in its low byte, so the bytes are swapped into ARGB order. Example: red
    // 0x0000FF at alpha 0.5 gives 0x80FF0000.
    return (a << 24) | ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF);
}
}  // namespace

uint32_t TPDFZembrot::GetFillARGB() const { return ToARGB(FillColor, FillAlpha); }
uint32_t TPDFZembrot::GetStrokeARGB() const { return ToARGB(StrokeColor, StrokeAlpha); }

// ---- script back end ----

ByteString TPDFZembrot::FormatScriptNumber(double x)
{
    // The 3 is passed on to FormatPDFNumber.
    try {
        return FormatPDFNumber(x, 3);
    } catch (const plat::Exception&) {
        return "0";  // not a finite number
    }
}

void TPDFZembrot::WriteScript(const ByteString& statement)
{
    if (ScriptStream)
        ScriptStream->WriteBuffer(statement.data(), static_cast<int64_t>(statement.size()));
}

ByteString TPDFZembrot::ColorText(plat::TColor c) const
{
    // The low byte of TColor comes first, then the next two bytes, two hex digits each, giving the
    // red-green-blue order of a "#" colour.
    return ByteIntToHex(c & 0xFF, 2) + ByteIntToHex((c >> 8) & 0xFF, 2) + ByteIntToHex((c >> 16) & 0xFF, 2);
}

// ---- path operations ----

void TPDFZembrot::BeginPath()
{
    // Modes outside 1 to 4 do nothing.
    switch (FMode) {
    case 1:
        if (FCanvas)
            plat::BeginPath(FCanvas->Handle());
        break;
    case 2:
        // Any earlier path is deleted; the fill mode can only be set when a GDI+ path is created,
        // and FillRule 1 chooses winding.
        if (FPath)
            PDFGdiPlus.GdipDeletePath(FPath);
        FPath = nullptr;
        PDFGdiPlus.GdipCreatePath(FillRule == 1 ? plat::FillModeWinding : plat::FillModeAlternate, &FPath);
        break;
    case 3:
        WriteScript("ctx.beginPath();");
        break;
    case 4:
        // The mirror context gets the same calls only when Mirror is set; a null context is
        // skipped.
        for (void* ctx : {CairoContext, Mirror ? MirrorContext : nullptr}) {
            if (!ctx)
                continue;
            CallEntry(CairoHost.get(), 47, ctx, FillRule == 1 ? 0 : 1);
            CallEntry(CairoHost.get(), 14, ctx);
        }
        break;
    default:
        break;
    }
}

void TPDFZembrot::MoveTo(double x, double y)
{
    switch (FMode) {
    case 1:
        if (FCanvas)
            plat::MoveToEx(FCanvas->Handle(), RoundEven(x), RoundEven(y), nullptr);
        break;
    case 2:
        // GDI+ path calls take both end points, so MoveTo only starts a new figure, and the point
        // is kept in FCurrentX/FCurrentY for the next segment.
        if (FPath)
            PDFGdiPlus.GdipStartPathFigure(FPath);
        break;
    case 3:
        WriteScript("ctx.moveTo(" + FormatScriptNumber(x) + "," + FormatScriptNumber(y) + ");");
        break;
    case 4:
        for (void* ctx : {CairoContext, Mirror ? MirrorContext : nullptr})
            if (ctx)
                CallEntry(CairoHost.get(), 6, ctx, x, y);
        break;
    default:
        // Without a back end the current point is left unchanged.
        return;
    }
    FCurrentX = x;
    FCurrentY = y;
}

void TPDFZembrot::LineTo(double x, double y)
{
    switch (FMode) {
    case 1:
        if (FCanvas)
            plat::LineTo(FCanvas->Handle(), RoundEven(x), RoundEven(y));
        break;
    case 2:
        // The segment starts at the stored current point.
        if (FPath)
            PDFGdiPlus.GdipAddPathLine(FPath, float(FCurrentX), float(FCurrentY), float(x), float(y));
        break;
    case 3:
        WriteScript("ctx.lineTo(" + FormatScriptNumber(x) + "," + FormatScriptNumber(y) + ");");
        break;
    case 4:
        for (void* ctx : {CairoContext, Mirror ? MirrorContext : nullptr})
            if (ctx)
                CallEntry(CairoHost.get(), 7, ctx, x, y);
        break;
    default:
        return;
    }
    FCurrentX = x;
    FCurrentY = y;
}

void TPDFZembrot::CurveTo(double x1, double y1, double x2, double y2, double x3, double y3)
{
    switch (FMode) {
    case 1:
        if (FCanvas) {
            const plat::TPoint pts[3] = {{RoundEven(x1), RoundEven(y1)}, {RoundEven(x2), RoundEven(y2)},
                                         {RoundEven(x3), RoundEven(y3)}};
            plat::PolyBezierTo(FCanvas->Handle(), pts, 3);
        }
        break;
    case 2:
        if (FPath)
            PDFGdiPlus.GdipAddPathBezier(FPath, float(FCurrentX), float(FCurrentY), float(x1), float(y1), float(x2),
                                         float(y2), float(x3), float(y3));
        break;
    case 3:
        WriteScript("ctx.bezierCurveTo(" + FormatScriptNumber(x1) + "," + FormatScriptNumber(y1) + "," +
                    FormatScriptNumber(x2) + "," + FormatScriptNumber(y2) + "," + FormatScriptNumber(x3) + "," +
                    FormatScriptNumber(y3) + ");");
        break;
    case 4:
        for (void* ctx : {CairoContext, Mirror ? MirrorContext : nullptr})
            if (ctx)
                CallEntry(CairoHost.get(), 16, ctx, x1, y1, x2, y2, x3, y3);
        break;
    default:
        return;
    }
    FCurrentX = x3;
    FCurrentY = y3;
}

void TPDFZembrot::QuadCurveTo(double cx, double cy, double x, double y)
{
    if (FMode == 0)
        return;
    if (FMode == 3) {
        WriteScript("ctx.quadraticCurveTo(" + FormatScriptNumber(cx) + "," + FormatScriptNumber(cy) + "," +
                    FormatScriptNumber(x) + "," + FormatScriptNumber(y) + ");");
        FCurrentX = x;
        FCurrentY = y;
        return;
    }
    // The cubic with the same curve: control points two thirds of the way to the quadratic's.
    const double x0 = FCurrentX, y0 = FCurrentY;
    // Example: from (0, 0) with control (3, 3) to (6, 0), the cubic controls are (2, 2) and (4,
    // 2). Script mode uses its own quadratic call instead.
    CurveTo(x0 + (cx - x0) * 2.0 / 3.0, y0 + (cy - y0) * 2.0 / 3.0, cx + (x - cx) / 3.0, cy + (y - cy) / 3.0, x, y);
}

void TPDFZembrot::ClosePath()
{
    switch (FMode) {
    case 1:
        if (FCanvas)
            plat::CloseFigure(FCanvas->Handle());
        break;
    case 2:
        if (FPath)
            PDFGdiPlus.GdipClosePathFigure(FPath);
        break;
    case 3:
        WriteScript("ctx.closePath();");
        break;
    case 4:
        for (void* ctx : {CairoContext, Mirror ? MirrorContext : nullptr})
            if (ctx)
                CallEntry(CairoHost.get(), 8, ctx);
        break;
    default:
        break;
    }
}

void TPDFZembrot::StrokePath()
{
    switch (FMode) {
    case 1: GdiPaint(false, true); break;
    case 2: GdiPlusPaint(false, true); break;
    case 3:
        // The script colour carries no alpha; StrokeAlpha is not written.
        WriteScript("ctx.strokeStyle = \"#" + ColorText(StrokeColor) + "\";");
        WriteScript("ctx.stroke();");
        break;
    case 4: TablePaint(false, true); break;
    default: break;
    }
}

void TPDFZembrot::FillPath()
{
    switch (FMode) {
    case 1: GdiPaint(true, false); break;
    case 2: GdiPlusPaint(true, false); break;
    case 3:
        WriteScript("ctx.fillStyle = \"#" + ColorText(FillColor) + "\";");
        WriteScript("ctx.fill();");
        break;
    case 4: TablePaint(true, false); break;
    default: break;
    }
}

void TPDFZembrot::FillStrokePath()
{
    switch (FMode) {
    case 1: GdiPaint(true, true); break;
    case 2: GdiPlusPaint(true, true); break;
    case 3:
        WriteScript("ctx.fillStyle = \"#" + ColorText(FillColor) + "\";");
        WriteScript("ctx.fill();");
        break;
    case 4: TablePaint(true, true); break;
    default: break;
    }
}

void TPDFZembrot::DrawImage(plat::TGraphic* graphic, const double& x0, const double& y0, const double& x1,
                            const double& y1, const double& x2, const double& y2)
{
    if (FMode == 2)
        DrawGraphicPoints(graphic, x0, y0, x1, y1, x2, y2);
}

// ---- GDI back end ----

void TPDFZembrot::GdiPaint(bool fill, bool stroke)
{
    if (!FCanvas)
        return;
    // The GDI path bracket opened in BeginPath is closed by EndPath before it is painted.
    plat::TPen& pen = FCanvas->Pen();
    plat::TBrush& brush = FCanvas->Brush();
    if (fill)
        brush.SetColor(FillColor);
    if (stroke) {
        pen.SetColor(StrokeColor);
        // GDI pen widths are whole pixels, so 1.5 becomes 2 and 0.4 becomes 0.
        pen.SetWidth(RoundEven(LineWidth));
    }
    // The unused half is set to a clear style, so a stroke-only call does not fill with an old
    // brush.
    brush.SetStyle(fill ? plat::bsSolid : plat::bsClear);
    pen.SetStyle(stroke ? plat::psSolid : plat::psClear);
    const plat::HDC dc = FCanvas->Handle();
    plat::EndPath(dc);
    if (fill && stroke)
        plat::StrokeAndFillPath(dc);
    else if (fill)
        plat::FillPath(dc);
    else
        plat::StrokePath(dc);
}

// ---- GDI+ back end ----

void TPDFZembrot::PadTwoPointPath()
{
    int32_t count = 0;
    // Only a path of exactly two points, as one LineTo leaves, gets a zero-length line added at
    // the current point. Other counts, and a failed count query, leave it as it is.
    if (FPath && PDFGdiPlus.GdipGetPointCount(FPath, &count) == GpStatus::Ok && count == 2)
        PDFGdiPlus.GdipAddPathLine(FPath, float(FCurrentX), float(FCurrentY), float(FCurrentX), float(FCurrentY));
}

void TPDFZembrot::GdiPlusPaint(bool fill, bool stroke)
{
    if (!FPath)
        return;
    PadTwoPointPath();
    plat::GpPen* pen = nullptr;
    if (stroke) {
        PDFGdiPlus.GdipCreatePen1(GetStrokeARGB(), float(LineWidth), plat::UnitPixel, &pen);
        if (pen) {
            // An empty dash array leaves the pen solid.
            if (!DashArray.empty()) {
                PDFGdiPlus.GdipSetPenDashArray(pen, DashArray.data(), static_cast<int32_t>(DashArray.size()));
                PDFGdiPlus.GdipSetPenDashOffset(pen, float(DashPhase));
            }
            static const plat::GpLineJoin joins[3] = {plat::LineJoinMiter, plat::LineJoinRound, plat::LineJoinBevel};
            static const plat::GpLineCap caps[3] = {plat::LineCapFlat, plat::LineCapRound, plat::LineCapSquare};
            static const plat::GpDashCap dashCaps[3] = {plat::DashCapFlat, plat::DashCapRound, plat::DashCapFlat};
            // Values of 3 and above fall back to index 0: miter join, flat caps.
            PDFGdiPlus.GdipSetPenLineJoin(pen, joins[LineJoin < 3 ? LineJoin : 0]);
            PDFGdiPlus.GdipSetPenEndCap(pen, caps[LineCap < 3 ? LineCap : 0]);
            PDFGdiPlus.GdipSetPenStartCap(pen, caps[LineCap < 3 ? LineCap : 0]);
            // A projecting square cap maps to a flat dash cap.
            PDFGdiPlus.GdipSetPenDashCap197819(pen, dashCaps[LineCap < 3 ? LineCap : 0]);
            PDFGdiPlus.GdipSetPenMiterLimit(pen, float(MiterLimit));
        }
    }
    plat::GpBrush* brush = nullptr;
    if (fill) {
        if (FillShading && FillShading->Kind != 0)
            brush = CreateShadingBrush(*FillShading);
        else
            PDFGdiPlus.GdipCreateSolidFill(GetFillARGB(), &brush);
    }
    if (fill && brush)
        PDFGdiPlus.GdipFillPath(FGraphics, brush, FPath);
    if (stroke && pen)
        PDFGdiPlus.GdipDrawPath(FGraphics, pen, FPath);
    // The painted path becomes the new clip, intersected with the current one; the flag is
    // cleared, so it applies once.
    if (ClipPending) {
        PDFGdiPlus.GdipSetClipPath(FGraphics, FPath, plat::CombineModeIntersect);
        ClipPending = false;
    }
    if (pen)
        PDFGdiPlus.GdipDeletePen(pen);
    if (brush)
        PDFGdiPlus.GdipDeleteBrush(brush);
    // Each paint uses up the path, so the next figure needs BeginPath again.
    PDFGdiPlus.GdipDeletePath(FPath);
    FPath = nullptr;
}

plat::GpBrush* TPDFZembrot::CreateShadingBrush(const TPDFShading& shading)
{
    plat::GpBrush* brush = nullptr;
    if (shading.Kind == 1) {
        const int n = shading.GetStopCount();
        if (n == 0)
            return nullptr;
        // The gradient axis is mapped into device space here, because the GDI+ brush takes device
        // coordinates.
        const TPDFPoint a = TransformPoint(DeviceMatrix, {shading.GetAxis(0), shading.GetAxis(1)});
        const TPDFPoint b = TransformPoint(DeviceMatrix, {shading.GetAxis(2), shading.GetAxis(3)});
        std::vector<plat::ARGB> colors(static_cast<size_t>(n));
        std::vector<float> positions(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i) {
            auto channel = [&](int c) {
                return uint32_t(RoundEven(255.0 * std::clamp(shading.GetStopComponent(i, c), 0.0, 1.0)));
            };
            // Stops are opaque, with components clamped to 0..1 and packed as ARGB.
            colors[size_t(i)] = 0xFF000000u | (channel(0) << 16) | (channel(1) << 8) | channel(2);
            // A single stop is a flat colour (it has no spacing).
            positions[size_t(i)] = n > 1 ? float(double(i) / double(n - 1)) : 0.0f;
        }
        const plat::GpPointF p1{float(a.X), float(a.Y)}, p2{float(b.X), float(b.Y)};
        PDFGdiPlus.GdipCreateLineBrush(&p1, &p2, colors.front(), colors.back(), plat::WrapModeTile, &brush);
        // The line brush already spans the first to last colour, so a preset blend is only needed
        // for a stop in between.
        if (brush && n > 2)
            PDFGdiPlus.GdipSetLinePresetBlend(brush, colors.data(), positions.data(), n);
    } else if (shading.Kind == 3 && shading.ImageStream) {
        shading.ImageStream->SetPosition(0);
        TImageBytesStreamAdapter adapter(shading.ImageStream);
        plat::GpImage* image = nullptr;
        if (PDFGdiPlus.GdipLoadImageFromStream(&adapter, &image) != GpStatus::Ok || !image)
            return nullptr;
        uint32_t w = 0, h = 0;
        PDFGdiPlus.GdipGetImageWidth(image, &w);
        PDFGdiPlus.GdipGetImageHeight(image, &h);
        PDFGdiPlus.GdipCreateTexture2(image, plat::WrapModeTile, 0, 0, float(w), float(h), &brush);
        if (brush) {
            double m4 = shading.GetCoord(4), m5 = shading.GetCoord(5);
            // With a page height, x is scaled by DeviceMatrix[0], and y is taken from the page top
            // and scaled by DeviceMatrix[3]. Example: 100 with page height 792 and d = -1 gives
            // 692.
            if (PageHeight > 0) {
                m4 = m4 * DeviceMatrix[0];
                m5 = (m5 - PageHeight) * DeviceMatrix[3];
            }
            plat::GpMatrix* matrix = nullptr;
            PDFGdiPlus.GdipCreateMatrix2(float(shading.GetCoord(0)), float(shading.GetCoord(1)),
                                         float(shading.GetCoord(2)), float(shading.GetCoord(3)), float(m4), float(m5),
                                         &matrix);
            if (matrix) {
                PDFGdiPlus.GdipSetTextureTransform(brush, matrix);
                plat::GdipDeleteMatrix(matrix);
            }
            // The scale is prepended, so it acts before the texture transform.
            if (shading.Scale != 1.0)
                PDFGdiPlus.GdipScaleTextureTransform(brush, float(shading.Scale), float(shading.Scale),
                                                     plat::MatrixOrderPrepend);
        }
        PDFGdiPlus.GdipDisposeImage(image);
    }
    return brush;
}

// ---- table back end ----

void TPDFZembrot::ResetMirrorSource()
{
    // The mirror context is reset through entries 4, 33 and 5 with these argument types;
    // TablePaint calls this after compositing the mirror surfaces.
    CallEntry(CairoHost.get(), 4, MirrorContext, 0.0, 0.0, 0.0, 0.0);
    CallEntry(CairoHost.get(), 33, MirrorContext, 1);
    CallEntry(CairoHost.get(), 5, MirrorContext);
}

void TPDFZembrot::SetTableShading(const TPDFShading& shading)
{
    // Only axial shadings are passed on; other kinds leave the current source unchanged.
    if (shading.Kind != 1)
        return;
    TPDFCairoHost* host = CairoHost.get();
    // The axis is passed untransformed; the device matrix is given to the pattern below instead.
    void* pattern = CallEntryResult<void*>(host, 36, shading.GetAxis(0), shading.GetAxis(1), shading.GetAxis(2),
                                           shading.GetAxis(3));
    const int n = shading.GetStopCount();
    // Stop offsets are evenly spaced, as in CreateShadingBrush: one stop sits at 0.
    for (int i = 0; i < n; ++i)
        CallEntry(host, 37, pattern, n > 1 ? double(i) / double(n - 1) : 0.0, shading.GetStopComponent(i, 0),
                  shading.GetStopComponent(i, 1), shading.GetStopComponent(i, 2));
    // Entry 40 fills this local array from the six device-matrix values before entry 39 gives it
    // to the pattern.
    double matrix[6];
    CallEntry(host, 40, static_cast<double*>(matrix), DeviceMatrix[0], DeviceMatrix[1], DeviceMatrix[2],
              DeviceMatrix[3], DeviceMatrix[4], DeviceMatrix[5]);
    CallEntry(host, 39, pattern, static_cast<const double*>(matrix));
    // Only Extend[0] is read, and it chooses between the values 3 and 0.
    CallEntry(host, 51, pattern, shading.GetExtend(0) ? 3 : 0);
    CallEntry(host, 38, CairoContext, pattern);
}

void TPDFZembrot::TablePaint(bool fill, bool stroke)
{
    TPDFCairoHost* host = CairoHost.get();
    if (!host)
        return;
    if (fill) {
        // The mirror steps run before this fill sets its own operator and source on the main
        // context.
        if (Mirror) {
            CallEntry(host, 4, MirrorContext, 0.0, 0.0, 0.0, 1.0);
            CallEntry(host, 9, MirrorContext);
            CallEntry(host, 33, CairoContext, 2);
            CallEntry(host, 23, CairoContext, MirrorSurface1, 0.0, 0.0);
            CallEntry(host, 35, CairoContext, MirrorSurface2, 0.0, 0.0);
            ResetMirrorSource();
        }
        // The fill's operator comes from the blend byte, 2 for Normal.
        CallEntry(host, 33, CairoContext, PDFBlendModeToOperator(BlendMode));
        if (FillShading && FillShading->Kind != 0)
            SetTableShading(*FillShading);
        else
            CallEntry(host, 4, CairoContext, (FillColor & 0xFF) / 255.0, ((FillColor >> 8) & 0xFF) / 255.0,
                      ((FillColor >> 16) & 0xFF) / 255.0, FillAlpha);
        // A pending clip uses entries 43 and 45 in place of 9. Without one, entry 9 runs only when
        // entry 44 returns zero. When fill and stroke both run, the fill takes the clip, so the
        // stroke then takes entry 15.
        if (ClipPending) {
            CallEntry(host, 43, CairoContext);
            CallEntry(host, 45, CairoContext);
            ClipPending = false;
        } else if (!CallEntryResult<int>(host, 44, CairoContext)) {
            CallEntry(host, 9, CairoContext);
        }
    }
    if (stroke) {
        if (StrokeShading && StrokeShading->Kind != 0)
            SetTableShading(*StrokeShading);
        else
            CallEntry(host, 4, CairoContext, (StrokeColor & 0xFF) / 255.0, ((StrokeColor >> 8) & 0xFF) / 255.0,
                      ((StrokeColor >> 16) & 0xFF) / 255.0, StrokeAlpha);
        // The line width is passed unrounded, unlike the GDI back end.
        CallEntry(host, 17, CairoContext, LineWidth);
        if (ClipPending) {
            CallEntry(host, 48, CairoContext);
            CallEntry(host, 45, CairoContext);
            ClipPending = false;
        } else {
            CallEntry(host, 15, CairoContext);
        }
    }
}

}  // namespace pdf

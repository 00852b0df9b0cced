// The PDF engine's painter: TPDFGenericCanvas on four back ends chosen by a mode byte
// (0 none, 1 GDI through the canvas's device context, 2 GDI+, 3 the text of an HTML canvas
// script, 4 a table of cairo entry points held by a host object), with the GDI+ start-up and
// the image services the image decoder uses (drawing an encoded image, re-encoding a bitmap).
#pragma once

#include "pdf/core/types.h"
#include "pdf/images/gdiplus.h"
#include "pdf/images/generic_canvas.h"

#include "platform/gdi.h"
#include "platform/graphics.h"
#include "platform/streams.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace pdf {

// How a painter starts GDI+. LibraryName empty means "gdiplus.dll"; "LazyInit" means GDI+ is
// started and shut down by someone else.
struct TGDIPlusSettings {
    plat::WideString LibraryName;
    uint8_t HighQuality = 0;         // option byte 1: anti-aliased, bicubic rendering
    uint8_t Option2 = 0;             // option bytes 2 and 3: kept, not read by the painter
    uint8_t Option3 = 0;
    uint8_t KeepQualityForImages = 0;  // option byte 4: no quality switch while drawing images
};

using TGPDashArray = std::vector<float>;

// A shading used as a fill or stroke source: 0 none, 1 axial gradient, 3 image pattern.
struct TPDFShading {
    uint8_t Kind = 0;
    double Axis[4] = {0, 0, 0, 0};
    double Coords[6] = {0, 0, 0, 0, 0, 0};
    bool Extend[2] = {false, false};
    std::vector<std::array<double, 3>> Stops;  // red, green, blue in 0..1, evenly spaced
    plat::TStream* ImageStream = nullptr;       // kind 3 (not owned)
    double Scale = 1.0;

    // Out-of-range indices give 0.
    double GetAxis(int i) const;
    double GetCoord(int i) const;
    bool GetExtend(int i) const;
    int GetStopCount() const { return static_cast<int>(Stops.size()); }
    double GetStopComponent(int stop, int component) const;
};

struct TPDFPoint {
    double X = 0, Y = 0;
};
// (a·x + c·y + e, b·x + d·y + f) for the matrix (a, b, c, d, e, f).
TPDFPoint TransformPoint(const double matrix[6], TPDFPoint p);

// The table back end's operator number for a blend-mode byte (Normal and unknown: 2).
int PDFBlendModeToOperator(uint8_t blend);

// The object holding the cairo entry points, by position; entries are C functions.
class TPDFCairoHost : public plat::TObject {
public:
    using TEntry = void (*)();
    std::array<TEntry, 64> Entries{};
};

class TPDFZembrot : public TPDFGenericCanvas {
public:
    TPDFZembrot();
    ~TPDFZembrot() override;

    void BeginPath() override;
    void MoveTo(double x, double y) override;
    void LineTo(double x, double y) override;
    void CurveTo(double x1, double y1, double x2, double y2, double x3, double y3) override;
    void QuadCurveTo(double cx, double cy, double x, double y) override;
    void ClosePath() override;
    void StrokePath() override;
    void FillPath() override;
    void FillStrokePath() override;
    void DrawImage(plat::TGraphic* graphic, const double& x0, const double& y0, const double& x1, const double& y1,
                   const double& x2, const double& y2) override;

    // Starts the painter on the canvas: mode 2 when GDI+ is ready, else 1.
    void StartGdiPlus(plat::TCanvas* canvas, const TGDIPlusSettings& settings);
    // Mode 2 only: draws the image held in the stream (its page, 1-based) into the rectangle.
    void DrawImageStream(plat::TMemoryStream* stream, int page, double x, double y, double width, double height,
                         bool useICM);
    // Re-encodes the image of source into target with the encoder; true when the save succeeded.
    bool ConvertImageStream(plat::TMemoryStream* source, plat::TMemoryStream* target, const TCLSID& encoder);
    void DrawGraphicPoints(plat::TGraphic* graphic, double x0, double y0, double x1, double y1, double x2, double y2);
    void BeginImageQuality();
    void EndImageQuality();
    bool CreateMetafileTarget(plat::HDC referenceDC);
    uint32_t GetFillARGB() const;
    uint32_t GetStrokeARGB() const;
    void PadTwoPointPath();
    plat::GpBrush* CreateShadingBrush(const TPDFShading& shading);
    static ByteString FormatScriptNumber(double x);
    void WriteScript(const ByteString& statement);

    // ---- state, set by the user before painting ----
    uint8_t Mode() const { return FMode; }
    // Selects a back end directly (3 and 4 have no start-up of their own).
    void SetMode(uint8_t mode) { FMode = mode; }
    const TCLSID& BmpEncoder() const { return FBmpEncoder; }
    const TCLSID& PngEncoder() const { return FPngEncoder; }
    plat::GpGraphics* Graphics() const { return FGraphics; }
    double CurrentX() const { return FCurrentX; }
    double CurrentY() const { return FCurrentY; }

    plat::TColor FillColor = 0;
    plat::TColor StrokeColor = 0;
    double FillAlpha = 1.0;
    double StrokeAlpha = 1.0;
    double LineWidth = 1.0;
    uint8_t LineCap = 0;   // 0 butt, 1 round, 2 projecting square
    uint8_t LineJoin = 0;  // 0 miter, 1 round, 2 bevel
    double MiterLimit = 10.0;
    TGPDashArray DashArray;
    double DashPhase = 0;
    uint8_t BlendMode = 0;
    uint8_t FillRule = 1;  // 1 nonzero winding, other values even-odd
    bool ClipPending = false;
    TPDFShading* FillShading = nullptr;
    TPDFShading* StrokeShading = nullptr;
    double PageHeight = 0;
    double DeviceMatrix[6] = {1, 0, 0, 1, 0, 0};
    std::unique_ptr<TOstradaStringList> Strings;
    plat::TStream* ScriptStream = nullptr;  // canvas-script output (not owned)

    // Optional targets (nothing in the program sets them).
    bool RecordMetafile = false;
    int RecordWidth = 0, RecordHeight = 0;
    plat::TStream* RecordStream = nullptr;
    bool UseAlternateDC = false;
    plat::HDC AlternateDC = nullptr;

    // Table back end.
    std::unique_ptr<TPDFCairoHost> CairoHost;
    void* CairoContext = nullptr;
    bool Mirror = false;
    void* MirrorContext = nullptr;
    void* MirrorSurface1 = nullptr;
    void* MirrorSurface2 = nullptr;

    static constexpr int ClipStackSize = 100;
    int ClipCount() const { return FClipCount; }

private:
    void GdiPlusPaint(bool fill, bool stroke);
    void GdiPaint(bool fill, bool stroke);
    void TablePaint(bool fill, bool stroke);
    void SetTableShading(const TPDFShading& shading);
    void ResetMirrorSource();
    void SetQuality();
    void ShutDownGdiPlus();
    ByteString ColorText(plat::TColor c) const;

    TGDIPlusSettings FSettings;
    plat::TCanvas* FCanvas = nullptr;
    uint8_t FMode = 0;
    double FCurrentX = 0, FCurrentY = 0;
    plat::GpGraphics* FGraphics = nullptr;
    uintptr_t FToken = 0;
    plat::NotificationHookProc FHook = nullptr;
    plat::NotificationUnhookProc FUnhook = nullptr;
    uintptr_t FHookToken = 0;
    plat::GpPath* FPath = nullptr;
    TCLSID FBmpEncoder{};
    TCLSID FPngEncoder{};
    std::array<plat::GpRegion*, ClipStackSize> FClipStack{};
    int FClipCount = 0;
    plat::GpMetafile* FMetafile = nullptr;
    std::unique_ptr<plat::TStreamAdapter> FRecordAdapter;
};

}  // namespace pdf

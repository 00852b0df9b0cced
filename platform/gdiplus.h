// A drawing and imaging engine shaped like the GDI+ flat interface: Gdip* functions that return
// a GpStatus, opaque Gp* handles, float geometry and 16-byte GUIDs for codecs and frame
// dimensions. Drawing is anti-aliased vector graphics over the layer's bitmaps; images are read
// from streams (JPEG, PNG, BMP, GIF, TIFF) and written as BMP or PNG.
//
// Every function stands for the GDI+ flat-interface function of the same name and keeps its
// argument order and result values. Engines reach them either directly or by name through the
// module layer (gdiplus_module.h), as a program would bind gdiplus.dll at run time.
#pragma once

#include "platform/gdi.h"
#include "platform/stream_adapter.h"

#include <cstddef>
#include <cstdint>

namespace plat {

// Results of every Gdip* function.
enum class GpStatus : int32_t {
    Ok = 0,
    GenericError = 1,
    InvalidParameter = 2,
    OutOfMemory = 3,
    ObjectBusy = 4,
    InsufficientBuffer = 5,
    NotImplemented = 6,
    Win32Error = 7,
    WrongState = 8,
    Aborted = 9,
    FileNotFound = 10,
    ValueOverflow = 11,
    AccessDenied = 12,
    UnknownImageFormat = 13,
    FontFamilyNotFound = 14,
    FontStyleNotFound = 15,
    NotTrueTypeFont = 16,
    UnsupportedGdiplusVersion = 17,
    GdiplusNotInitialized = 18,
    PropertyNotFound = 19,
    PropertyNotSupported = 20,
};

// Opaque handles. Bitmaps and metafiles are images; every brush kind is a brush.
struct GpGraphics;
struct GpImage;
struct GpPen;
struct GpBrush;
struct GpPath;
struct GpRegion;
struct GpMatrix;
struct GpImageAttributes;
using GpBitmap = GpImage;
using GpMetafile = GpImage;
using GpSolidFill = GpBrush;
using GpHatch = GpBrush;
using GpLineGradient = GpBrush;
using GpTexture = GpBrush;

using ARGB = uint32_t;  // alpha in bits 24-31, red 16-23, green 8-15, blue 0-7
using REAL = float;

struct GpPointF {
    REAL X = 0, Y = 0;
};
struct GpPoint {
    int32_t X = 0, Y = 0;
};
struct GpRectF {
    REAL X = 0, Y = 0, Width = 0, Height = 0;
};
struct GpRect {
    int32_t X = 0, Y = 0, Width = 0, Height = 0;
};

// A GUID in its 16-byte memory layout (the first three fields little-endian).
struct GpGUID {
    uint32_t Data1 = 0;
    uint16_t Data2 = 0;
    uint16_t Data3 = 0;
    uint8_t Data4[8] = {};
    friend bool operator==(const GpGUID&, const GpGUID&) = default;
};
static_assert(sizeof(GpGUID) == 16);

// Frame dimensions: pages of a multi-page file (TIFF) and frames in time (animated GIF).
extern const GpGUID FrameDimensionPage;
extern const GpGUID FrameDimensionTime;
// Raw formats reported by GdipGetImageRawFormat.
extern const GpGUID ImageFormatBMP;
extern const GpGUID ImageFormatPNG;
extern const GpGUID ImageFormatJPEG;
extern const GpGUID ImageFormatGIF;
extern const GpGUID ImageFormatTIFF;
extern const GpGUID ImageFormatMemoryBMP;

// Start-up records.
using DebugEventProc = void (*)(int32_t level, char* message);
using NotificationHookProc = GpStatus (*)(uintptr_t* token);
using NotificationUnhookProc = void (*)(uintptr_t token);
struct GdiplusStartupInput {
    uint32_t GdiplusVersion = 1;
    DebugEventProc DebugEventCallback = nullptr;
    int32_t SuppressBackgroundThread = 0;
    int32_t SuppressExternalCodecs = 0;
};
struct GdiplusStartupOutput {
    NotificationHookProc NotificationHook = nullptr;
    NotificationUnhookProc NotificationUnhook = nullptr;
};

// Enumerations of the flat interface (numeric values as the original's).
enum SmoothingMode : int32_t {
    SmoothingModeInvalid = -1,
    SmoothingModeDefault = 0,
    SmoothingModeHighSpeed = 1,
    SmoothingModeHighQuality = 2,
    SmoothingModeNone = 3,
    SmoothingModeAntiAlias = 4,
};
enum InterpolationMode : int32_t {
    InterpolationModeInvalid = -1,
    InterpolationModeDefault = 0,
    InterpolationModeLowQuality = 1,
    InterpolationModeHighQuality = 2,
    InterpolationModeBilinear = 3,
    InterpolationModeBicubic = 4,
    InterpolationModeNearestNeighbor = 5,
    InterpolationModeHighQualityBilinear = 6,
    InterpolationModeHighQualityBicubic = 7,
};
enum PixelOffsetMode : int32_t {
    PixelOffsetModeInvalid = -1,
    PixelOffsetModeDefault = 0,
    PixelOffsetModeHighSpeed = 1,
    PixelOffsetModeHighQuality = 2,
    PixelOffsetModeNone = 3,
    PixelOffsetModeHalf = 4,
};
enum CompositingMode : int32_t { CompositingModeSourceOver = 0, CompositingModeSourceCopy = 1 };
enum CompositingQuality : int32_t {
    CompositingQualityInvalid = -1,
    CompositingQualityDefault = 0,
    CompositingQualityHighSpeed = 1,
    CompositingQualityHighQuality = 2,
    CompositingQualityGammaCorrected = 3,
    CompositingQualityAssumeLinear = 4,
};
enum GpUnit : int32_t {
    UnitWorld = 0,
    UnitDisplay = 1,
    UnitPixel = 2,
    UnitPoint = 3,
    UnitInch = 4,
    UnitDocument = 5,
    UnitMillimeter = 6,
};
enum GpFillMode : int32_t { FillModeAlternate = 0, FillModeWinding = 1 };
enum GpLineJoin : int32_t { LineJoinMiter = 0, LineJoinBevel = 1, LineJoinRound = 2, LineJoinMiterClipped = 3 };
enum GpLineCap : int32_t {
    LineCapFlat = 0,
    LineCapSquare = 1,
    LineCapRound = 2,
    LineCapTriangle = 3,
    LineCapNoAnchor = 0x10,
    LineCapSquareAnchor = 0x11,
    LineCapRoundAnchor = 0x12,
    LineCapDiamondAnchor = 0x13,
    LineCapArrowAnchor = 0x14,
};
enum GpDashCap : int32_t { DashCapFlat = 0, DashCapRound = 2, DashCapTriangle = 3 };
enum GpDashStyle : int32_t {
    DashStyleSolid = 0,
    DashStyleDash = 1,
    DashStyleDot = 2,
    DashStyleDashDot = 3,
    DashStyleDashDotDot = 4,
    DashStyleCustom = 5,
};
enum GpHatchStyle : int32_t {
    HatchStyleHorizontal = 0,
    HatchStyleVertical = 1,
    HatchStyleForwardDiagonal = 2,
    HatchStyleBackwardDiagonal = 3,
    HatchStyleCross = 4,
    HatchStyleDiagonalCross = 5,
    HatchStyleMax = 52,
};
enum GpWrapMode : int32_t {
    WrapModeTile = 0,
    WrapModeTileFlipX = 1,
    WrapModeTileFlipY = 2,
    WrapModeTileFlipXY = 3,
    WrapModeClamp = 4,
};
enum GpMatrixOrder : int32_t { MatrixOrderPrepend = 0, MatrixOrderAppend = 1 };
enum CombineMode : int32_t {
    CombineModeReplace = 0,
    CombineModeIntersect = 1,
    CombineModeUnion = 2,
    CombineModeXor = 3,
    CombineModeExclude = 4,
    CombineModeComplement = 5,
};
enum ColorAdjustType : int32_t {
    ColorAdjustTypeDefault = 0,
    ColorAdjustTypeBitmap = 1,
    ColorAdjustTypeBrush = 2,
    ColorAdjustTypePen = 3,
    ColorAdjustTypeText = 4,
};
enum ColorMatrixFlags : int32_t { ColorMatrixFlagsDefault = 0, ColorMatrixFlagsSkipGrays = 1, ColorMatrixFlagsAltGray = 2 };

// Pixel formats: bits 0-7 an index, bits 8-15 the bits per pixel, above them the flags.
using PixelFormat = int32_t;
constexpr PixelFormat PixelFormatIndexed = 0x00010000;
constexpr PixelFormat PixelFormatGDI = 0x00020000;
constexpr PixelFormat PixelFormatAlpha = 0x00040000;
constexpr PixelFormat PixelFormatPAlpha = 0x00080000;
constexpr PixelFormat PixelFormatExtended = 0x00100000;
constexpr PixelFormat PixelFormatCanonical = 0x00200000;
constexpr PixelFormat PixelFormatUndefined = 0;
constexpr PixelFormat PixelFormat1bppIndexed = 1 | (1 << 8) | PixelFormatIndexed | PixelFormatGDI;
constexpr PixelFormat PixelFormat4bppIndexed = 2 | (4 << 8) | PixelFormatIndexed | PixelFormatGDI;
constexpr PixelFormat PixelFormat8bppIndexed = 3 | (8 << 8) | PixelFormatIndexed | PixelFormatGDI;
constexpr PixelFormat PixelFormat16bppGrayScale = 4 | (16 << 8) | PixelFormatExtended;
constexpr PixelFormat PixelFormat24bppRGB = 8 | (24 << 8) | PixelFormatGDI;
constexpr PixelFormat PixelFormat32bppRGB = 9 | (32 << 8) | PixelFormatGDI;
constexpr PixelFormat PixelFormat32bppARGB = 10 | (32 << 8) | PixelFormatAlpha | PixelFormatGDI | PixelFormatCanonical;
constexpr PixelFormat PixelFormat32bppPARGB = 11 | (32 << 8) | PixelFormatAlpha | PixelFormatPAlpha | PixelFormatGDI;
constexpr PixelFormat PixelFormat48bppRGB = 12 | (48 << 8) | PixelFormatExtended;
constexpr PixelFormat PixelFormat32bppCMYK = 15 | (32 << 8);
constexpr int GetPixelFormatSize(PixelFormat f) { return (f >> 8) & 0xFF; }

// Image types (GdipGetImageType).
enum ImageType : int32_t { ImageTypeUnknown = 0, ImageTypeBitmap = 1, ImageTypeMetafile = 2 };

// One entry of the encoder list; the strings point into the same buffer as the entries.
struct ImageCodecInfo {
    GpGUID Clsid;
    GpGUID FormatID;
    const char16_t* CodecName = nullptr;
    const char16_t* DllName = nullptr;
    const char16_t* FormatDescription = nullptr;
    const char16_t* FilenameExtension = nullptr;
    const char16_t* MimeType = nullptr;
    uint32_t Flags = 0;
    uint32_t Version = 0;
    uint32_t SigCount = 0;
    uint32_t SigSize = 0;
    const uint8_t* SigPattern = nullptr;
    const uint8_t* SigMask = nullptr;
};
// Flags of ImageCodecInfo.
constexpr uint32_t ImageCodecFlagsEncoder = 0x0001;
constexpr uint32_t ImageCodecFlagsDecoder = 0x0002;
constexpr uint32_t ImageCodecFlagsSupportBitmap = 0x0004;
constexpr uint32_t ImageCodecFlagsBuiltin = 0x00010000;

// Encoder parameters (none are understood: saving uses each encoder's defaults).
struct EncoderParameter {
    GpGUID Guid;
    uint32_t NumberOfValues = 0;
    uint32_t Type = 0;
    void* Value = nullptr;
};
struct EncoderParameters {
    uint32_t Count = 0;
    EncoderParameter Parameter[1];
};

// One metadata item of an image.
struct PropertyItem {
    uint32_t id = 0;
    uint32_t length = 0;
    uint16_t type = 0;
    void* value = nullptr;
};

// A 5 x 5 colour matrix applied to (red, green, blue, alpha, 1) rows of values in 0..1.
struct ColorMatrix {
    REAL m[5][5];
};

// Limits on images read from files and on new bitmaps: each side and the pixel count. Larger
// images are refused with OutOfMemory. The defaults (100000 per side, 2^28 pixels) take any
// real scan; tests and fuzzers may lower them.
void SetGdiPlusImageLimits(int64_t maxSide, int64_t maxPixels);
void GetGdiPlusImageLimits(int64_t& maxSide, int64_t& maxPixels);

// The largest ancillary chunk the PNG reader takes, counted as its data are once inflated (an
// embedded ICC profile, whose whole size this is): a larger one is passed over as if absent.
constexpr size_t GdipMaxPngChunkBytes = size_t(64) << 20;

// ---- Start-up ----
GpStatus GdiplusStartup(uintptr_t* token, const GdiplusStartupInput* input, GdiplusStartupOutput* output);
void GdiplusShutdown(uintptr_t token);

// ---- Graphics ----
GpStatus GdipCreateFromHDC(HDC hdc, GpGraphics** graphics);
GpStatus GdipGetDC(GpGraphics* graphics, HDC* hdc);
GpStatus GdipReleaseDC(GpGraphics* graphics, HDC hdc);
GpStatus GdipGetImageGraphicsContext(GpImage* image, GpGraphics** graphics);
GpStatus GdipDeleteGraphics(GpGraphics* graphics);
GpStatus GdipFlush(GpGraphics* graphics, int32_t intention);
GpStatus GdipSetSmoothingMode(GpGraphics* graphics, SmoothingMode mode);
GpStatus GdipGetSmoothingMode(GpGraphics* graphics, SmoothingMode* mode);
GpStatus GdipSetInterpolationMode(GpGraphics* graphics, InterpolationMode mode);
GpStatus GdipGetInterpolationMode(GpGraphics* graphics, InterpolationMode* mode);
GpStatus GdipSetPixelOffsetMode(GpGraphics* graphics, PixelOffsetMode mode);
GpStatus GdipGetPixelOffsetMode(GpGraphics* graphics, PixelOffsetMode* mode);
GpStatus GdipSetCompositingMode(GpGraphics* graphics, CompositingMode mode);
GpStatus GdipSetCompositingQuality(GpGraphics* graphics, CompositingQuality quality);
GpStatus GdipSetPageUnit(GpGraphics* graphics, GpUnit unit);
GpStatus GdipGetPageUnit(GpGraphics* graphics, GpUnit* unit);
GpStatus GdipGraphicsClear(GpGraphics* graphics, ARGB color);
GpStatus GdipSetWorldTransform(GpGraphics* graphics, GpMatrix* matrix);
GpStatus GdipGetWorldTransform(GpGraphics* graphics, GpMatrix* matrix);
GpStatus GdipResetWorldTransform(GpGraphics* graphics);
GpStatus GdipRotateWorldTransform(GpGraphics* graphics, REAL angle, GpMatrixOrder order);
GpStatus GdipTranslateWorldTransform(GpGraphics* graphics, REAL dx, REAL dy, GpMatrixOrder order);
GpStatus GdipScaleWorldTransform(GpGraphics* graphics, REAL sx, REAL sy, GpMatrixOrder order);
GpStatus GdipSetClipPath(GpGraphics* graphics, GpPath* path, CombineMode mode);
GpStatus GdipSetClipRegion(GpGraphics* graphics, GpRegion* region, CombineMode mode);
GpStatus GdipSetClipRect(GpGraphics* graphics, REAL x, REAL y, REAL width, REAL height, CombineMode mode);
GpStatus GdipResetClip(GpGraphics* graphics);
GpStatus GdipGetClip(GpGraphics* graphics, GpRegion* region);
GpStatus GdipGetVisibleClipBounds(GpGraphics* graphics, GpRectF* rect);

// ---- Drawing ----
GpStatus GdipDrawLine(GpGraphics* graphics, GpPen* pen, REAL x1, REAL y1, REAL x2, REAL y2);
GpStatus GdipDrawLinesI(GpGraphics* graphics, GpPen* pen, const GpPoint* points, int32_t count);
GpStatus GdipDrawRectangle(GpGraphics* graphics, GpPen* pen, REAL x, REAL y, REAL width, REAL height);
GpStatus GdipFillRectangle(GpGraphics* graphics, GpBrush* brush, REAL x, REAL y, REAL width, REAL height);
GpStatus GdipDrawEllipse(GpGraphics* graphics, GpPen* pen, REAL x, REAL y, REAL width, REAL height);
GpStatus GdipFillEllipse(GpGraphics* graphics, GpBrush* brush, REAL x, REAL y, REAL width, REAL height);
GpStatus GdipDrawPolygonI(GpGraphics* graphics, GpPen* pen, const GpPoint* points, int32_t count);
GpStatus GdipFillPolygonI(GpGraphics* graphics, GpBrush* brush, const GpPoint* points, int32_t count, GpFillMode fillMode);
GpStatus GdipDrawArc(GpGraphics* graphics, GpPen* pen, REAL x, REAL y, REAL width, REAL height, REAL startAngle, REAL sweepAngle);
GpStatus GdipDrawPath(GpGraphics* graphics, GpPen* pen, GpPath* path);
GpStatus GdipFillPath(GpGraphics* graphics, GpBrush* brush, GpPath* path);
GpStatus GdipDrawImageI(GpGraphics* graphics, GpImage* image, int32_t x, int32_t y);
GpStatus GdipDrawImageRect(GpGraphics* graphics, GpImage* image, REAL x, REAL y, REAL width, REAL height);
GpStatus GdipDrawImageRectI(GpGraphics* graphics, GpImage* image, int32_t x, int32_t y, int32_t width, int32_t height);
// Draws the image into the parallelogram given by its upper-left, upper-right and lower-left
// corners (count must be 3).
GpStatus GdipDrawImagePoints(GpGraphics* graphics, GpImage* image, const GpPointF* points, int32_t count);
GpStatus GdipDrawImagePointRectI(GpGraphics* graphics, GpImage* image, int32_t x, int32_t y, int32_t srcx, int32_t srcy,
                                 int32_t srcwidth, int32_t srcheight, GpUnit srcUnit);
using DrawImageAbort = int32_t (*)(void* data);
GpStatus GdipDrawImagePointsRect(GpGraphics* graphics, GpImage* image, const GpPointF* points, int32_t count, REAL srcx,
                                 REAL srcy, REAL srcwidth, REAL srcheight, GpUnit srcUnit,
                                 const GpImageAttributes* imageAttributes, DrawImageAbort callback, void* callbackData);

// ---- Pens ----
GpStatus GdipCreatePen1(ARGB color, REAL width, GpUnit unit, GpPen** pen);
GpStatus GdipDeletePen(GpPen* pen);
GpStatus GdipSetPenWidth(GpPen* pen, REAL width);
GpStatus GdipGetPenWidth(GpPen* pen, REAL* width);
GpStatus GdipSetPenColor(GpPen* pen, ARGB color);
GpStatus GdipGetPenColor(GpPen* pen, ARGB* color);
GpStatus GdipSetPenDashStyle(GpPen* pen, GpDashStyle style);
GpStatus GdipGetPenDashStyle(GpPen* pen, GpDashStyle* style);
// Dash and gap lengths in multiples of the pen width; every length must be > 0.
GpStatus GdipSetPenDashArray(GpPen* pen, const REAL* dashes, int32_t count);
GpStatus GdipSetPenDashOffset(GpPen* pen, REAL offset);
GpStatus GdipSetPenLineJoin(GpPen* pen, GpLineJoin join);
GpStatus GdipGetPenLineJoin(GpPen* pen, GpLineJoin* join);
GpStatus GdipSetPenStartCap(GpPen* pen, GpLineCap cap);
GpStatus GdipSetPenEndCap(GpPen* pen, GpLineCap cap);
GpStatus GdipSetPenDashCap197819(GpPen* pen, GpDashCap cap);
GpStatus GdipSetPenMiterLimit(GpPen* pen, REAL miterLimit);

// ---- Brushes ----
GpStatus GdipCreateSolidFill(ARGB color, GpSolidFill** brush);
GpStatus GdipCreateHatchBrush(GpHatchStyle style, ARGB foreColor, ARGB backColor, GpHatch** brush);
GpStatus GdipCreateLineBrush(const GpPointF* point1, const GpPointF* point2, ARGB color1, ARGB color2, GpWrapMode wrapMode,
                             GpLineGradient** lineGradient);
GpStatus GdipSetLinePresetBlend(GpLineGradient* brush, const ARGB* blend, const REAL* positions, int32_t count);
GpStatus GdipSetLineTransform(GpLineGradient* brush, GpMatrix* matrix);
GpStatus GdipCreateTexture2(GpImage* image, GpWrapMode wrapMode, REAL x, REAL y, REAL width, REAL height, GpTexture** texture);
GpStatus GdipSetTextureTransform(GpTexture* brush, GpMatrix* matrix);
GpStatus GdipScaleTextureTransform(GpTexture* brush, REAL sx, REAL sy, GpMatrixOrder order);
GpStatus GdipDeleteBrush(GpBrush* brush);

// ---- Paths ----
GpStatus GdipCreatePath(GpFillMode fillMode, GpPath** path);
GpStatus GdipDeletePath(GpPath* path);
GpStatus GdipSetPathFillMode(GpPath* path, GpFillMode fillMode);
GpStatus GdipGetPathFillMode(GpPath* path, GpFillMode* fillMode);
GpStatus GdipStartPathFigure(GpPath* path);
GpStatus GdipClosePathFigure(GpPath* path);
GpStatus GdipAddPathLine(GpPath* path, REAL x1, REAL y1, REAL x2, REAL y2);
GpStatus GdipAddPathBezier(GpPath* path, REAL x1, REAL y1, REAL x2, REAL y2, REAL x3, REAL y3, REAL x4, REAL y4);
GpStatus GdipAddPathArc(GpPath* path, REAL x, REAL y, REAL width, REAL height, REAL startAngle, REAL sweepAngle);
GpStatus GdipGetPointCount(GpPath* path, int32_t* count);
// Point types of a path: 0 start, 1 line, 3 Bezier, with 0x80 on the point that closes a figure.
GpStatus GdipGetPathTypes(GpPath* path, uint8_t* types, int32_t count);
GpStatus GdipGetPathPoints(GpPath* path, GpPointF* points, int32_t count);

// ---- Regions ----
GpStatus GdipCreateRegion(GpRegion** region);  // the infinite region
GpStatus GdipCreateRegionRect(const GpRectF* rect, GpRegion** region);
GpStatus GdipCreateRegionPath(GpPath* path, GpRegion** region);
GpStatus GdipDeleteRegion(GpRegion* region);
GpStatus GdipIsInfiniteRegion(GpRegion* region, GpGraphics* graphics, int32_t* result);
GpStatus GdipIsVisibleRegionPoint(GpRegion* region, REAL x, REAL y, GpGraphics* graphics, int32_t* result);
GpStatus GdipGetRegionBounds(GpRegion* region, GpGraphics* graphics, GpRectF* rect);

// ---- Matrices (a, b, c, d, e, f map (x, y) to (a·x + c·y + e, b·x + d·y + f)) ----
GpStatus GdipCreateMatrix(GpMatrix** matrix);
GpStatus GdipCreateMatrix2(REAL m11, REAL m12, REAL m21, REAL m22, REAL dx, REAL dy, GpMatrix** matrix);
GpStatus GdipDeleteMatrix(GpMatrix* matrix);
GpStatus GdipInvertMatrix(GpMatrix* matrix);
GpStatus GdipGetMatrixElements(const GpMatrix* matrix, REAL* elements);  // 6 numbers
GpStatus GdipMultiplyMatrix(GpMatrix* matrix, GpMatrix* matrix2, GpMatrixOrder order);

// ---- Images ----
GpStatus GdipLoadImageFromStream(IStream* stream, GpImage** image);
// As above, applying an embedded ICC profile so that the pixels are sRGB.
GpStatus GdipLoadImageFromStreamICM(IStream* stream, GpImage** image);
GpStatus GdipLoadImageFromFile(const char16_t* filename, GpImage** image);
GpStatus GdipSaveImageToStream(GpImage* image, IStream* stream, const GpGUID* clsidEncoder,
                               const EncoderParameters* encoderParams);
GpStatus GdipSaveImageToFile(GpImage* image, const char16_t* filename, const GpGUID* clsidEncoder,
                             const EncoderParameters* encoderParams);
GpStatus GdipDisposeImage(GpImage* image);
GpStatus GdipCloneImage(GpImage* image, GpImage** cloneImage);
GpStatus GdipGetImageType(GpImage* image, ImageType* type);
GpStatus GdipGetImageRawFormat(GpImage* image, GpGUID* format);
GpStatus GdipGetImageWidth(GpImage* image, uint32_t* width);
GpStatus GdipGetImageHeight(GpImage* image, uint32_t* height);
GpStatus GdipGetImageDimension(GpImage* image, REAL* width, REAL* height);
GpStatus GdipGetImageHorizontalResolution(GpImage* image, REAL* resolution);
GpStatus GdipGetImageVerticalResolution(GpImage* image, REAL* resolution);
GpStatus GdipGetImagePixelFormat(GpImage* image, PixelFormat* format);
// Palette of an indexed image: ARGB entries in order.
GpStatus GdipGetImagePaletteSize(GpImage* image, int32_t* size);
GpStatus GdipGetImagePaletteEntries(GpImage* image, ARGB* entries, int32_t count);
GpStatus GdipImageGetFrameDimensionsCount(GpImage* image, uint32_t* count);
GpStatus GdipImageGetFrameDimensionsList(GpImage* image, GpGUID* dimensionIDs, uint32_t count);
GpStatus GdipImageGetFrameCount(GpImage* image, const GpGUID* dimensionID, uint32_t* count);
GpStatus GdipImageSelectActiveFrame(GpImage* image, const GpGUID* dimensionID, uint32_t frameIndex);
GpStatus GdipGetPropertyCount(GpImage* image, uint32_t* numOfProperty);
GpStatus GdipGetPropertyItemSize(GpImage* image, uint32_t propId, uint32_t* size);
GpStatus GdipGetPropertyItem(GpImage* image, uint32_t propId, uint32_t propSize, PropertyItem* buffer);
GpStatus GdipSetPropertyItem(GpImage* image, const PropertyItem* item);
GpStatus GdipGetPropertySize(GpImage* image, uint32_t* totalBufferSize, uint32_t* numProperties);
GpStatus GdipGetAllPropertyItems(GpImage* image, uint32_t totalBufferSize, uint32_t numProperties, PropertyItem* allItems);

// ---- Bitmaps ----
// A bitmap over caller memory (scan0 given, rows of `stride` bytes, negative for bottom-up) or
// over its own zeroed memory (scan0 null). Supported formats: 1, 4 and 8 bits indexed, 24-bit
// RGB, 32-bit RGB, ARGB and PARGB.
GpStatus GdipCreateBitmapFromScan0(int32_t width, int32_t height, int32_t stride, PixelFormat format, uint8_t* scan0,
                                   GpBitmap** bitmap);
GpStatus GdipCreateBitmapFromGdiDib(const BITMAPINFO* info, void* bits, GpBitmap** bitmap);
GpStatus GdipCreateBitmapFromHBITMAP(HBITMAP hbm, HPALETTE hpal, GpBitmap** bitmap);
GpStatus GdipCreateBitmapFromGraphics(int32_t width, int32_t height, GpGraphics* target, GpBitmap** bitmap);
GpStatus GdipBitmapSetResolution(GpBitmap* bitmap, REAL xdpi, REAL ydpi);
GpStatus GdipBitmapGetPixel(GpBitmap* bitmap, int32_t x, int32_t y, ARGB* color);
GpStatus GdipBitmapSetPixel(GpBitmap* bitmap, int32_t x, int32_t y, ARGB color);
GpStatus GdipSetImagePalette(GpImage* image, const ARGB* entries, int32_t count);

// ---- Metafiles (recording is not available: NotImplemented) ----
enum EmfType : int32_t { EmfTypeEmfOnly = 3, EmfTypeEmfPlusOnly = 4, EmfTypeEmfPlusDual = 5 };
enum MetafileFrameUnit : int32_t {
    MetafileFrameUnitPixel = 2,
    MetafileFrameUnitPoint = 3,
    MetafileFrameUnitInch = 4,
    MetafileFrameUnitDocument = 5,
    MetafileFrameUnitMillimeter = 6,
    MetafileFrameUnitGdi = 7,
};
GpStatus GdipRecordMetafileStream(IStream* stream, HDC referenceHdc, EmfType type, const GpRectF* frameRect,
                                  MetafileFrameUnit frameUnit, const char16_t* description, GpMetafile** metafile);
GpStatus GdipRecordMetafileFileName(const char16_t* fileName, HDC referenceHdc, EmfType type, const GpRectF* frameRect,
                                    MetafileFrameUnit frameUnit, const char16_t* description, GpMetafile** metafile);

// ---- Encoders ----
GpStatus GdipGetImageEncodersSize(uint32_t* numEncoders, uint32_t* size);
GpStatus GdipGetImageEncoders(uint32_t numEncoders, uint32_t size, ImageCodecInfo* encoders);
GpStatus GdipGetImageDecodersSize(uint32_t* numDecoders, uint32_t* size);
GpStatus GdipGetImageDecoders(uint32_t numDecoders, uint32_t size, ImageCodecInfo* decoders);
GpStatus GdipGetEncoderParameterListSize(GpImage* image, const GpGUID* clsidEncoder, uint32_t* size);
GpStatus GdipGetEncoderParameterList(GpImage* image, const GpGUID* clsidEncoder, uint32_t size, EncoderParameters* buffer);

// ---- Image attributes ----
GpStatus GdipCreateImageAttributes(GpImageAttributes** imageattr);
GpStatus GdipDisposeImageAttributes(GpImageAttributes* imageattr);
// Pixels whose red, green and blue each lie between those of colorLow and colorHigh become
// transparent.
GpStatus GdipSetImageAttributesColorKeys(GpImageAttributes* imageattr, ColorAdjustType type, int32_t enableFlag,
                                         ARGB colorLow, ARGB colorHigh);
GpStatus GdipSetImageAttributesColorMatrix(GpImageAttributes* imageattr, ColorAdjustType type, int32_t enableFlag,
                                           const ColorMatrix* colorMatrix, const ColorMatrix* grayMatrix,
                                           ColorMatrixFlags flags);

}  // namespace plat

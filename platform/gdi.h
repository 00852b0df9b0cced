// Device-context calls shaped like the original platform's GDI: memory device contexts over
// device-independent bitmaps, pens, brushes, fonts, regions, paths, world transforms and
// block transfers with raster operations. Handles are opaque pointers; the objects behind them
// live in the layer (platform/gdi_internal.h).
//
// Every bitmap here is device independent: rows are padded to 32 bits and, for a positive
// height in the header, stored bottom-up (the top row last in memory); 24- and 32-bit pixels
// hold blue, green, red (and a fourth byte) in that order. The "screen" reports 32 bits per
// pixel and 96 dots per inch.
#pragma once

#include "platform/types.h"

#include <cstdint>

namespace plat {

// Colour value: red in bits 0-7, green in 8-15, blue in 16-23. Values with the top bit set name
// system colours (resolved by ColorToRGB).
using TColor = int32_t;
using COLORREF = uint32_t;
using BOOL = int32_t;
using UINT = uint32_t;
using DWORD = uint32_t;
using WORD = uint16_t;
using BYTE = uint8_t;
using LONG = int32_t;

constexpr COLORREF RGB(uint8_t r, uint8_t g, uint8_t b)
{
    return static_cast<COLORREF>(r) | (static_cast<COLORREF>(g) << 8) | (static_cast<COLORREF>(b) << 16);
}
constexpr uint8_t GetRValue(COLORREF c) { return static_cast<uint8_t>(c); }
constexpr uint8_t GetGValue(COLORREF c) { return static_cast<uint8_t>(c >> 8); }
constexpr uint8_t GetBValue(COLORREF c) { return static_cast<uint8_t>(c >> 16); }

struct TPoint {
    int32_t X = 0;
    int32_t Y = 0;
    friend bool operator==(const TPoint&, const TPoint&) = default;
};
inline TPoint Point(int32_t x, int32_t y) { return TPoint{x, y}; }

// Left and top inside, right and bottom outside, as everywhere in this layer.
struct TRect {
    int32_t Left = 0;
    int32_t Top = 0;
    int32_t Right = 0;
    int32_t Bottom = 0;
    int32_t Width() const { return Right - Left; }
    int32_t Height() const { return Bottom - Top; }
    friend bool operator==(const TRect&, const TRect&) = default;
};
inline TRect Rect(int32_t l, int32_t t, int32_t r, int32_t b) { return TRect{l, t, r, b}; }
inline TRect Bounds(int32_t l, int32_t t, int32_t w, int32_t h) { return TRect{l, t, l + w, t + h}; }

struct TSize {
    int32_t cx = 0;
    int32_t cy = 0;
};

// Opaque handles. The GDI object kinds convert to HGDIOBJ as in the original.
struct HGDIOBJ__ {
    virtual ~HGDIOBJ__() = default;

protected:
    HGDIOBJ__() = default;
};
struct HBITMAP__ : HGDIOBJ__ {};
struct HPEN__ : HGDIOBJ__ {};
struct HBRUSH__ : HGDIOBJ__ {};
struct HFONT__ : HGDIOBJ__ {};
struct HRGN__ : HGDIOBJ__ {};
struct HPALETTE__ : HGDIOBJ__ {};
struct HDC__;
struct HWND__;
using HGDIOBJ = HGDIOBJ__*;
using HBITMAP = HBITMAP__*;
using HPEN = HPEN__*;
using HBRUSH = HBRUSH__*;
using HFONT = HFONT__*;
using HRGN = HRGN__*;
using HPALETTE = HPALETTE__*;
using HDC = HDC__*;
using HWND = HWND__*;

// ---- Bitmap headers (the BMP file's info header and colour table) ----

#pragma pack(push, 1)
struct RGBQUAD {
    uint8_t rgbBlue = 0;
    uint8_t rgbGreen = 0;
    uint8_t rgbRed = 0;
    uint8_t rgbReserved = 0;
};
struct BITMAPINFOHEADER {
    uint32_t biSize = 40;
    int32_t biWidth = 0;
    int32_t biHeight = 0;   // positive: bottom-up rows; negative: top-down
    uint16_t biPlanes = 1;
    uint16_t biBitCount = 0;
    uint32_t biCompression = 0;
    uint32_t biSizeImage = 0;
    int32_t biXPelsPerMeter = 0;
    int32_t biYPelsPerMeter = 0;
    uint32_t biClrUsed = 0;
    uint32_t biClrImportant = 0;
};
// Header followed by up to 256 colour entries (callers may pass a larger block whose header
// says fewer colours). For BI_BITFIELDS the first three entries hold the red, green and blue
// masks.
struct BITMAPINFO {
    BITMAPINFOHEADER bmiHeader;
    RGBQUAD bmiColors[256];
};
#pragma pack(pop)
static_assert(sizeof(BITMAPINFOHEADER) == 40);

constexpr uint32_t BI_RGB = 0;
constexpr uint32_t BI_RLE8 = 1;
constexpr uint32_t BI_RLE4 = 2;
constexpr uint32_t BI_BITFIELDS = 3;
constexpr UINT DIB_RGB_COLORS = 0;
constexpr UINT DIB_PAL_COLORS = 1;

// GetObject on a bitmap fills BITMAP; with the size of DIBSECTION also the header.
struct BITMAP {
    int32_t bmType = 0;
    int32_t bmWidth = 0;
    int32_t bmHeight = 0;
    int32_t bmWidthBytes = 0;
    uint16_t bmPlanes = 1;
    uint16_t bmBitsPixel = 0;
    void* bmBits = nullptr;
};
struct DIBSECTION {
    BITMAP dsBm;
    BITMAPINFOHEADER dsBmih;
    uint32_t dsBitfields[3] = {0, 0, 0};
    void* dshSection = nullptr;
    uint32_t dsOffset = 0;
};

struct PALETTEENTRY {
    uint8_t peRed = 0;
    uint8_t peGreen = 0;
    uint8_t peBlue = 0;
    uint8_t peFlags = 0;
};
constexpr uint8_t PC_RESERVED = 1;
constexpr uint8_t PC_EXPLICIT = 2;
constexpr uint8_t PC_NOCOLLAPSE = 4;
// palVersion 0x300, then palNumEntries entries (callers allocate room for them).
struct LOGPALETTE {
    uint16_t palVersion = 0x300;
    uint16_t palNumEntries = 0;
    PALETTEENTRY palPalEntry[256];
};

struct XFORM {
    float eM11 = 1, eM12 = 0, eM21 = 0, eM22 = 1, eDx = 0, eDy = 0;
};

struct TRIVERTEX {
    int32_t x = 0;
    int32_t y = 0;
    uint16_t Red = 0, Green = 0, Blue = 0, Alpha = 0;  // 16-bit channels; 8-bit value << 8
};
struct GRADIENT_RECT {
    uint32_t UpperLeft = 0;
    uint32_t LowerRight = 0;
};
constexpr uint32_t GRADIENT_FILL_RECT_H = 0;
constexpr uint32_t GRADIENT_FILL_RECT_V = 1;

struct LOGFONTW {
    int32_t lfHeight = 0;   // negative: character height; positive: cell height (pixels)
    int32_t lfWidth = 0;
    int32_t lfEscapement = 0;   // tenths of a degree, counter-clockwise
    int32_t lfOrientation = 0;
    int32_t lfWeight = 400;
    uint8_t lfItalic = 0;
    uint8_t lfUnderline = 0;
    uint8_t lfStrikeOut = 0;
    uint8_t lfCharSet = 1;
    uint8_t lfOutPrecision = 0;
    uint8_t lfClipPrecision = 0;
    uint8_t lfQuality = 0;
    uint8_t lfPitchAndFamily = 0;
    char16_t lfFaceName[32] = {};
};
// The 8-bit form: the same fields with a Windows-1252 face name.
struct LOGFONTA {
    int32_t lfHeight = 0;
    int32_t lfWidth = 0;
    int32_t lfEscapement = 0;
    int32_t lfOrientation = 0;
    int32_t lfWeight = 400;
    uint8_t lfItalic = 0;
    uint8_t lfUnderline = 0;
    uint8_t lfStrikeOut = 0;
    uint8_t lfCharSet = 1;
    uint8_t lfOutPrecision = 0;
    uint8_t lfClipPrecision = 0;
    uint8_t lfQuality = 0;
    uint8_t lfPitchAndFamily = 0;
    char lfFaceName[32] = {};
};
static_assert(sizeof(LOGFONTA) == 60);
constexpr int32_t FW_NORMAL = 400;
constexpr int32_t FW_BOLD = 700;
constexpr uint8_t NONANTIALIASED_QUALITY = 3;
constexpr uint8_t ANTIALIASED_QUALITY = 4;

struct TEXTMETRICW {
    int32_t tmHeight = 0;
    int32_t tmAscent = 0;
    int32_t tmDescent = 0;
    int32_t tmInternalLeading = 0;
    int32_t tmExternalLeading = 0;
    int32_t tmAveCharWidth = 0;
    int32_t tmMaxCharWidth = 0;
    int32_t tmWeight = 0;
    uint8_t tmItalic = 0;
    uint8_t tmUnderlined = 0;
    uint8_t tmStruckOut = 0;
};

struct LOGBRUSH {
    UINT lbStyle = 0;
    COLORREF lbColor = 0;
    uintptr_t lbHatch = 0;
};

// ---- Constants ----

// Raster operations of the block transfers (result from pattern P, source S, destination D).
constexpr DWORD SRCCOPY = 0x00CC0020;
constexpr DWORD SRCPAINT = 0x00EE0086;
constexpr DWORD SRCAND = 0x008800C6;
constexpr DWORD SRCINVERT = 0x00660046;
constexpr DWORD SRCERASE = 0x00440328;
constexpr DWORD NOTSRCCOPY = 0x00330008;
constexpr DWORD NOTSRCERASE = 0x001100A6;
constexpr DWORD MERGECOPY = 0x00C000CA;
constexpr DWORD MERGEPAINT = 0x00BB0226;
constexpr DWORD PATCOPY = 0x00F00021;
constexpr DWORD PATPAINT = 0x00FB0A09;
constexpr DWORD PATINVERT = 0x005A0049;
constexpr DWORD DSTINVERT = 0x00550009;
constexpr DWORD BLACKNESS = 0x00000042;
constexpr DWORD WHITENESS = 0x00FF0062;

// Mix modes of pens (SetROP2).
constexpr int R2_BLACK = 1, R2_NOTMERGEPEN = 2, R2_MASKNOTPEN = 3, R2_NOTCOPYPEN = 4, R2_MASKPENNOT = 5,
              R2_NOT = 6, R2_XORPEN = 7, R2_NOTMASKPEN = 8, R2_MASKPEN = 9, R2_NOTXORPEN = 10, R2_NOP = 11,
              R2_MERGENOTPEN = 12, R2_COPYPEN = 13, R2_MERGEPENNOT = 14, R2_MERGEPEN = 15, R2_WHITE = 16;

// Stretch modes.
constexpr int BLACKONWHITE = 1, WHITEONBLACK = 2, COLORONCOLOR = 3, HALFTONE = 4;
constexpr int STRETCH_ANDSCANS = 1, STRETCH_ORSCANS = 2, STRETCH_DELETESCANS = 3, STRETCH_HALFTONE = 4;

// Graphics modes and world-transform modifications.
constexpr int GM_COMPATIBLE = 1, GM_ADVANCED = 2;
constexpr DWORD MWT_IDENTITY = 1, MWT_LEFTMULTIPLY = 2, MWT_RIGHTMULTIPLY = 3;

// Polygon fill modes.
constexpr int ALTERNATE = 1, WINDING = 2;

// Background modes.
constexpr int TRANSPARENT = 1, OPAQUE = 2;

// Region results and combine modes.
constexpr int ERROR = 0, NULLREGION = 1, SIMPLEREGION = 2, COMPLEXREGION = 3;
constexpr int RGN_AND = 1, RGN_OR = 2, RGN_XOR = 3, RGN_DIFF = 4, RGN_COPY = 5;

// Pen styles (CreatePen / ExtCreatePen).
constexpr int PS_SOLID = 0, PS_DASH = 1, PS_DOT = 2, PS_DASHDOT = 3, PS_DASHDOTDOT = 4, PS_NULL = 5,
              PS_INSIDEFRAME = 6, PS_USERSTYLE = 7, PS_ALTERNATE = 8;
constexpr DWORD PS_STYLE_MASK = 0x0000000F;
constexpr DWORD PS_ENDCAP_ROUND = 0x00000000, PS_ENDCAP_SQUARE = 0x00000100, PS_ENDCAP_FLAT = 0x00000200,
                PS_ENDCAP_MASK = 0x00000F00;
constexpr DWORD PS_JOIN_ROUND = 0x00000000, PS_JOIN_BEVEL = 0x00001000, PS_JOIN_MITER = 0x00002000,
                PS_JOIN_MASK = 0x0000F000;
constexpr DWORD PS_COSMETIC = 0x00000000, PS_GEOMETRIC = 0x00010000, PS_TYPE_MASK = 0x000F0000;

// Brush styles and hatches.
constexpr UINT BS_SOLID = 0, BS_NULL = 1, BS_HOLLOW = 1, BS_HATCHED = 2;
constexpr int HS_HORIZONTAL = 0, HS_VERTICAL = 1, HS_FDIAGONAL = 2, HS_BDIAGONAL = 3, HS_CROSS = 4,
              HS_DIAGCROSS = 5;

// Stock objects.
constexpr int WHITE_BRUSH = 0, LTGRAY_BRUSH = 1, GRAY_BRUSH = 2, DKGRAY_BRUSH = 3, BLACK_BRUSH = 4,
              NULL_BRUSH = 5, HOLLOW_BRUSH = 5, WHITE_PEN = 6, BLACK_PEN = 7, NULL_PEN = 8,
              SYSTEM_FONT = 13, DEFAULT_GUI_FONT = 17, DEFAULT_PALETTE = 15;

// GetDeviceCaps indexes.
constexpr int HORZSIZE = 4, VERTSIZE = 6, HORZRES = 8, VERTRES = 10, BITSPIXEL = 12, PLANES = 14,
              NUMCOLORS = 24, RASTERCAPS = 38, LOGPIXELSX = 88, LOGPIXELSY = 90, SIZEPALETTE = 104;
constexpr int RC_PALETTE = 0x0100;

// Text alignment (SetTextAlign) and ExtTextOut options.
constexpr UINT TA_NOUPDATECP = 0, TA_UPDATECP = 1, TA_LEFT = 0, TA_RIGHT = 2, TA_CENTER = 6, TA_TOP = 0,
               TA_BOTTOM = 8, TA_BASELINE = 24, TA_RTLREADING = 256;
constexpr UINT ETO_OPAQUE = 0x0002, ETO_CLIPPED = 0x0004, ETO_RTLREADING = 0x0080;

// GetObjectType results.
constexpr DWORD OBJ_PEN = 1, OBJ_BRUSH = 2, OBJ_DC = 3, OBJ_PAL = 5, OBJ_FONT = 6, OBJ_BITMAP = 7,
                OBJ_REGION = 8, OBJ_MEMDC = 10;

constexpr COLORREF CLR_INVALID = 0xFFFFFFFF;

// ---- Device contexts ----

// A memory device context; its initial bitmap is the 1 x 1 monochrome stock bitmap. Any DC (or
// nullptr, for the screen) may serve as the reference.
HDC CreateCompatibleDC(HDC dc);
BOOL DeleteDC(HDC dc);
// The screen's device context (hwnd nullptr): nothing drawn on it is kept; it answers
// GetDeviceCaps like a 32-bit 96-DPI display and serves as reference for compatible objects.
HDC GetDC(HWND hwnd);
int ReleaseDC(HWND hwnd, HDC dc);
int GetDeviceCaps(HDC dc, int index);
int SaveDC(HDC dc);
BOOL RestoreDC(HDC dc, int savedDC);  // negative: relative to the latest save

// ---- Bitmaps ----

// A DIB section. The header's height sign chooses bottom-up (positive) or top-down (negative)
// rows; bits receives the first byte of the storage. Formats: 1, 4, 8, 16, 24 and 32 bits;
// BI_RGB, or BI_BITFIELDS for 16 and 32 bits. Colours follow the header (biClrUsed entries, or
// all 2^bits when 0). Returns nullptr for an invalid header or sizes beyond 2^31 bytes.
HBITMAP CreateDIBSection(HDC dc, const BITMAPINFO* info, UINT usage, void** bits, void* section, DWORD offset);
// A bitmap like the one selected into dc (a screen DC or one without a bitmap of its own gives
// 32 bits, a DC holding the default bitmap gives monochrome), filled black.
HBITMAP CreateCompatibleBitmap(HDC dc, int width, int height);
// A monochrome or colour bitmap (planes x bitsPerPixel of 1, 4, 8, 24 or 32) initialised from
// bits with rows padded to 16 bits, top row first (as the original's device-dependent form).
HBITMAP CreateBitmap(int width, int height, UINT planes, UINT bitsPerPixel, const void* bits);
UINT GetDIBColorTable(HDC dc, UINT start, UINT count, RGBQUAD* colors);
UINT SetDIBColorTable(HDC dc, UINT start, UINT count, const RGBQUAD* colors);
// Copies scanLines rows starting at startScan (counted from the bottom row, as in a bottom-up
// DIB) of bitmap into bits in the format described by info (1, 4, 8, 16, 24 or 32 bits,
// bottom-up or top-down by the sign of the height). bits nullptr: fills info's header
// (biSizeImage and, for 8 bits or fewer, the colour table) and returns the height. Returns the
// number of rows copied, 0 on failure.
int GetDIBits(HDC dc, HBITMAP bitmap, UINT startScan, UINT scanLines, void* bits, BITMAPINFO* info, UINT usage);
int SetDIBits(HDC dc, HBITMAP bitmap, UINT startScan, UINT scanLines, const void* bits, const BITMAPINFO* info,
              UINT usage);

// ---- Objects ----

HGDIOBJ SelectObject(HDC dc, HGDIOBJ object);
// Fails (returns 0) for an object selected into a DC, as the original does; stock objects are
// never deleted.
BOOL DeleteObject(HGDIOBJ object);
// Bitmaps: BITMAP, or DIBSECTION when size allows; pens: LOGPEN-like not provided; fonts:
// LOGFONTW; palettes: the entry count (WORD). Returns the bytes written, 0 on failure.
int GetObject(HGDIOBJ object, int size, void* buffer);
DWORD GetObjectType(HGDIOBJ object);
HGDIOBJ GetStockObject(int index);
HGDIOBJ GetCurrentObject(HDC dc, UINT type);

HPEN CreatePen(int style, int width, COLORREF color);
HPEN ExtCreatePen(DWORD style, DWORD width, const LOGBRUSH* brush, DWORD styleCount, const DWORD* styles);
HBRUSH CreateSolidBrush(COLORREF color);
HBRUSH CreateHatchBrush(int hatch, COLORREF color);
HBRUSH CreateBrushIndirect(const LOGBRUSH* brush);
HFONT CreateFontIndirectW(const LOGFONTW* font);
// Stands for CreateFontIndirectA: the face name is read up to its zero (at most 31 bytes) in the
// ANSI code page; the character set selects nothing.
HFONT CreateFontIndirectA(const LOGFONTA* font);

HPALETTE CreatePalette(const LOGPALETTE* palette);
UINT GetPaletteEntries(HPALETTE palette, UINT start, UINT count, PALETTEENTRY* entries);
UINT SetPaletteEntries(HPALETTE palette, UINT start, UINT count, const PALETTEENTRY* entries);
// Palettes only matter for palette devices; the 32-bit screen ignores them.
HPALETTE SelectPalette(HDC dc, HPALETTE palette, BOOL forceBackground);
UINT RealizePalette(HDC dc);

// ---- Attributes ----

int SetROP2(HDC dc, int mode);
int GetROP2(HDC dc);
int SetBkMode(HDC dc, int mode);
int GetBkMode(HDC dc);
COLORREF SetBkColor(HDC dc, COLORREF color);
COLORREF GetBkColor(HDC dc);
COLORREF SetTextColor(HDC dc, COLORREF color);
COLORREF GetTextColor(HDC dc);
UINT SetTextAlign(HDC dc, UINT align);
UINT GetTextAlign(HDC dc);
int SetStretchBltMode(HDC dc, int mode);
int GetStretchBltMode(HDC dc);
int SetPolyFillMode(HDC dc, int mode);
int GetPolyFillMode(HDC dc);
BOOL SetBrushOrgEx(HDC dc, int x, int y, TPoint* previous);

// ---- World transforms ----

int SetGraphicsMode(HDC dc, int mode);
int GetGraphicsMode(HDC dc);
// Only in GM_ADVANCED; the transform maps logical to device coordinates:
// x' = x*eM11 + y*eM21 + eDx, y' = x*eM12 + y*eM22 + eDy.
BOOL SetWorldTransform(HDC dc, const XFORM* xform);
BOOL GetWorldTransform(HDC dc, XFORM* xform);
BOOL ModifyWorldTransform(HDC dc, const XFORM* xform, DWORD mode);

// ---- Drawing ----

BOOL MoveToEx(HDC dc, int x, int y, TPoint* previous);
BOOL GetCurrentPositionEx(HDC dc, TPoint* point);
// Draws from the current position to (x, y) with the pen, leaving out the last pixel.
BOOL LineTo(HDC dc, int x, int y);
BOOL Polyline(HDC dc, const TPoint* points, int count);
BOOL PolyBezierTo(HDC dc, const TPoint* points, DWORD count);
BOOL Polygon(HDC dc, const TPoint* points, int count);
// Outline with the pen, inside with the brush; the right and bottom edges are outside (in
// GM_ADVANCED they are inside). With a null pen the filled area is one pixel smaller.
BOOL Rectangle(HDC dc, int left, int top, int right, int bottom);
BOOL Ellipse(HDC dc, int left, int top, int right, int bottom);
BOOL RoundRect(HDC dc, int left, int top, int right, int bottom, int width, int height);
// Counter-clockwise from the direction of (xStart, yStart) to that of (xEnd, yEnd).
BOOL Arc(HDC dc, int left, int top, int right, int bottom, int xStart, int yStart, int xEnd, int yEnd);
// Fills [left, right) x [top, bottom) with the brush; the mix mode does not apply.
int FillRect(HDC dc, const TRect* rect, HBRUSH brush);
int FrameRect(HDC dc, const TRect* rect, HBRUSH brush);
BOOL InvertRect(HDC dc, const TRect* rect);
BOOL PatBlt(HDC dc, int x, int y, int width, int height, DWORD rop);
COLORREF SetPixel(HDC dc, int x, int y, COLORREF color);
BOOL SetPixelV(HDC dc, int x, int y, COLORREF color);
COLORREF GetPixel(HDC dc, int x, int y);
// Two-vertex rectangles; colours are 16-bit channels (the 8-bit value shifted left by 8).
BOOL GradientFill(HDC dc, const TRIVERTEX* vertices, UINT vertexCount, const void* mesh, UINT meshCount,
                  UINT mode);

// ---- Text ----

// The font's escapement turns the text counter-clockwise about the reference point (x, y), which
// the text alignment places (TA_BASELINE | TA_CENTER: the middle of the baseline) in the text's own
// turned frame; the clip and opaque rectangles stay upright.
BOOL TextOutW(HDC dc, int x, int y, const char16_t* text, int count);
// rect: the clip rectangle (ETO_CLIPPED) and the background (ETO_OPAQUE); may be nullptr.
// dx: per-character advances; each character is drawn at the sum of the entries before it.
BOOL ExtTextOutW(HDC dc, int x, int y, UINT options, const TRect* rect, const char16_t* text, UINT count,
                 const int* dx);
// One entry of PolyTextOutW: an ExtTextOutW call's arguments (rcl for ETO_CLIPPED and ETO_OPAQUE).
struct POLYTEXTW {
    int x = 0;
    int y = 0;
    UINT n = 0;
    const char16_t* lpstr = nullptr;
    UINT uiFlags = 0;
    TRect rcl{};
    const int* pdx = nullptr;
};
// Draws the entries in order, with the pixels of an ExtTextOutW call per entry.
BOOL PolyTextOutW(HDC dc, const POLYTEXTW* texts, int count);
// Characters are drawn from a per-font glyph cache, and turned text from kept coverage masks,
// where that gives the pixels shaping each one would; tests switch both off (true) to compare
// against shaping everything.
void SetShapeAllTextForTests(bool v);
BOOL GetTextExtentPoint32W(HDC dc, const char16_t* text, int count, TSize* size);
BOOL GetTextMetricsW(HDC dc, TEXTMETRICW* metrics);

struct GLYPHMETRICS {
    UINT gmBlackBoxX = 0;  // the glyph's inked box
    UINT gmBlackBoxY = 0;
    TPoint gmptGlyphOrigin;  // its upper-left corner from the reference point, y up
    int16_t gmCellIncX = 0;  // the advance to the next character
    int16_t gmCellIncY = 0;
};
// A 16.16 fixed-point number as the original stores it.
struct FIXED {
    uint16_t fract = 0;
    int16_t value = 0;
};
struct MAT2 {
    FIXED eM11{0, 1}, eM12{0, 0}, eM21{0, 0}, eM22{0, 1};
};
constexpr UINT GGO_METRICS = 0;
constexpr DWORD GDI_ERROR = 0xFFFFFFFF;
// Stands for GetGlyphOutlineW with GGO_METRICS: the metrics of the character in the DC's font
// (unrotated: the escapement plays no part), the black box mapped through the matrix (nullptr:
// identity). Returns 0; GDI_ERROR for another format (no outlines here), a dead DC or no metrics.
DWORD GetGlyphOutlineW(HDC dc, UINT character, UINT format, GLYPHMETRICS* metrics, DWORD bufferSize, void* buffer,
                       const MAT2* matrix);

// ---- Block transfers ----

BOOL BitBlt(HDC dest, int x, int y, int width, int height, HDC src, int xSrc, int ySrc, DWORD rop);
// Negative widths or heights (of either rectangle) mirror the picture.
BOOL StretchBlt(HDC dest, int xDest, int yDest, int wDest, int hDest, HDC src, int xSrc, int ySrc, int wSrc,
                int hSrc, DWORD rop);
// Source rectangle in the DIB's own coordinates, whose y counts from the bottom row for a
// bottom-up DIB (the original's convention). Returns the number of scan lines drawn, 0 on
// failure.
int StretchDIBits(HDC dest, int xDest, int yDest, int wDest, int hDest, int xSrc, int ySrc, int wSrc, int hSrc,
                  const void* bits, const BITMAPINFO* info, UINT usage, DWORD rop);
int SetDIBitsToDevice(HDC dest, int xDest, int yDest, DWORD width, DWORD height, int xSrc, int ySrc,
                      UINT startScan, UINT lines, const void* bits, const BITMAPINFO* info, UINT usage);

// ---- Paths ----

BOOL BeginPath(HDC dc);
BOOL EndPath(HDC dc);
BOOL AbortPath(HDC dc);
BOOL CloseFigure(HDC dc);
BOOL FillPath(HDC dc);
BOOL StrokePath(HDC dc);
BOOL StrokeAndFillPath(HDC dc);
BOOL SelectClipPath(HDC dc, int mode);
HRGN PathToRegion(HDC dc);
// On a finished path: curves become lines (paths here hold lines only, so the path stays as it
// is), or the path becomes the outline of its stroke with the DC's pen (width, ends, joins).
BOOL FlattenPath(HDC dc);
BOOL WidenPath(HDC dc);

// ---- Regions (device coordinates; right and bottom edges outside) ----

HRGN CreateRectRgn(int left, int top, int right, int bottom);
HRGN CreateRectRgnIndirect(const TRect* rect);
HRGN CreateEllipticRgn(int left, int top, int right, int bottom);
HRGN CreateEllipticRgnIndirect(const TRect* rect);
HRGN CreateRoundRectRgn(int left, int top, int right, int bottom, int width, int height);
HRGN CreatePolygonRgn(const TPoint* points, int count, int fillMode);
// The union of polygons, each filled on its own as CreatePolygonRgn fills it (so, unlike the
// parts of one polygon, overlapping polygons never cancel): counts[i] points for polygon i,
// stored back to back in points. Polygons of fewer than 3 points add nothing. This layer's own
// call: one region for a grid of shapes without a union per shape.
HRGN CreateUnitedPolygonsRgn(const TPoint* points, const int* counts, int polygons, int fillMode);
// The union of copies of shape, one moved by each of the count offsets: the region that
// OffsetRgn copies joined with CombineRgn RGN_OR make, in one sweep over the rows. This layer's
// own call, for grids of equal shapes; shape is left as it is. No offsets give an empty region.
HRGN CreateTiledRgn(HRGN shape, const TPoint* offsets, int count);

struct RGNDATAHEADER {
    DWORD dwSize = 32;
    DWORD iType = 1;  // RDH_RECTANGLES
    DWORD nCount = 0;
    DWORD nRgnSize = 0;
    TRect rcBound;
};
// Header followed by nCount rectangles (16 bytes each).
struct RGNDATA {
    RGNDATAHEADER rdh;
    char Buffer[1];
};
// The transform is not supported (must be nullptr); count is the byte size of data. A rectangle
// with left >= right or top >= bottom adds nothing (CreateRectRgn would swap its edges).
HRGN ExtCreateRegion(const XFORM* xform, DWORD count, const RGNDATA* data);
int CombineRgn(HRGN dest, HRGN src1, HRGN src2, int mode);
BOOL SetRectRgn(HRGN region, int left, int top, int right, int bottom);
int OffsetRgn(HRGN region, int x, int y);
int GetRgnBox(HRGN region, TRect* rect);
BOOL PtInRegion(HRGN region, int x, int y);
BOOL RectInRegion(HRGN region, const TRect* rect);
BOOL EqualRgn(HRGN a, HRGN b);
BOOL FillRgn(HDC dc, HRGN region, HBRUSH brush);
BOOL PaintRgn(HDC dc, HRGN region);
BOOL FrameRgn(HDC dc, HRGN region, HBRUSH brush, int width, int height);
BOOL InvertRgn(HDC dc, HRGN region);

// Clipping: the region is copied; nullptr removes the clip.
int SelectClipRgn(HDC dc, HRGN region);
int ExtSelectClipRgn(HDC dc, HRGN region, int mode);
int IntersectClipRect(HDC dc, int left, int top, int right, int bottom);
int ExcludeClipRect(HDC dc, int left, int top, int right, int bottom);
// 1 and a copy into region when a clip is set, 0 when none, -1 on error.
int GetClipRgn(HDC dc, HRGN region);
int GetClipBox(HDC dc, TRect* rect);

}  // namespace plat

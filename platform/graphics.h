// The class library's picture classes: colours, TGraphic, TBitmap with its TCanvas, TPen, TBrush
// and TFont. Drawing goes through the device-context calls of platform/gdi.h, so a canvas and
// GDI calls on its Handle() act on the same pixels with the same rules.
#pragma once

#include "platform/exceptions.h"
#include "platform/gdi.h"
#include "platform/memory_advice.h"
#include "platform/object.h"
#include "platform/types.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace plat {

class TStream;
class TCanvas;

// ---- Colours (TColor: red in bits 0-7, green 8-15, blue 16-23) ----

constexpr TColor clBlack = 0x000000;
constexpr TColor clMaroon = 0x000080;
constexpr TColor clGreen = 0x008000;
constexpr TColor clOlive = 0x008080;
constexpr TColor clNavy = 0x800000;
constexpr TColor clPurple = 0x800080;
constexpr TColor clTeal = 0x808000;
constexpr TColor clGray = 0x808080;
constexpr TColor clSilver = 0xC0C0C0;
constexpr TColor clRed = 0x0000FF;
constexpr TColor clLime = 0x00FF00;
constexpr TColor clYellow = 0x00FFFF;
constexpr TColor clBlue = 0xFF0000;
constexpr TColor clFuchsia = 0xFF00FF;
constexpr TColor clAqua = 0xFFFF00;
constexpr TColor clWhite = 0xFFFFFF;
constexpr TColor clNone = 0x1FFFFFFF;
constexpr TColor clDefault = 0x20000000;
// System colours: the top bit set, the index in the low byte.
constexpr TColor SystemColor(int index) { return static_cast<TColor>(0x80000000u | static_cast<uint32_t>(index)); }
constexpr TColor clScrollBar = SystemColor(0);
constexpr TColor clBackground = SystemColor(1);
constexpr TColor clActiveCaption = SystemColor(2);
constexpr TColor clInactiveCaption = SystemColor(3);
constexpr TColor clMenu = SystemColor(4);
constexpr TColor clWindow = SystemColor(5);
constexpr TColor clWindowFrame = SystemColor(6);
constexpr TColor clMenuText = SystemColor(7);
constexpr TColor clWindowText = SystemColor(8);
constexpr TColor clCaptionText = SystemColor(9);
constexpr TColor clActiveBorder = SystemColor(10);
constexpr TColor clInactiveBorder = SystemColor(11);
constexpr TColor clAppWorkSpace = SystemColor(12);
constexpr TColor clHighlight = SystemColor(13);
constexpr TColor clHighlightText = SystemColor(14);
constexpr TColor clBtnFace = SystemColor(15);
constexpr TColor clBtnShadow = SystemColor(16);
constexpr TColor clGrayText = SystemColor(17);
constexpr TColor clBtnText = SystemColor(18);
constexpr TColor clInactiveCaptionText = SystemColor(19);
constexpr TColor clBtnHighlight = SystemColor(20);
constexpr TColor cl3DDkShadow = SystemColor(21);
constexpr TColor cl3DLight = SystemColor(22);
constexpr TColor clInfoText = SystemColor(23);
constexpr TColor clInfoBk = SystemColor(24);

// Resolves a system colour to its RGB value (the classic light theme); other values lose
// everything above bit 23. Stands for the class library's ColorToRGB.
COLORREF ColorToRGB(TColor color);

// ---- Enumerations ----

enum TPixelFormat : uint8_t { pfDevice, pf1bit, pf4bit, pf8bit, pf15bit, pf16bit, pf24bit, pf32bit, pfCustom };
enum TBitmapHandleType : uint8_t { bmDIB, bmDDB };
enum TAlphaFormat : uint8_t { afIgnored, afDefined, afPremultiplied };
enum TPenStyle : uint8_t { psSolid, psDash, psDot, psDashDot, psDashDotDot, psClear, psInsideFrame };
enum TPenMode : uint8_t {
    pmBlack, pmWhite, pmNop, pmNot, pmCopy, pmNotCopy, pmMergePenNot, pmMaskPenNot,
    pmMergeNotPen, pmMaskNotPen, pmMerge, pmNotMerge, pmMask, pmNotMask, pmXor, pmNotXor
};
// Reading direction of a canvas's text.
enum TCanvasOrientation : uint8_t { coLeftToRight, coRightToLeft };
enum TBrushStyle : uint8_t { bsSolid, bsClear, bsHorizontal, bsVertical, bsFDiagonal, bsBDiagonal, bsCross, bsDiagCross };
// TFontStyles: a set of these bits.
using TFontStyles = uint8_t;
constexpr TFontStyles fsBold = 1;
constexpr TFontStyles fsItalic = 2;
constexpr TFontStyles fsUnderline = 4;
constexpr TFontStyles fsStrikeOut = 8;
// The canvas's copy mode is a raster operation of BitBlt (cmSrcCopy = SRCCOPY ...).
using TCopyMode = DWORD;
constexpr TCopyMode cmBlackness = BLACKNESS, cmDstInvert = DSTINVERT, cmMergeCopy = MERGECOPY,
                    cmMergePaint = MERGEPAINT, cmNotSrcCopy = NOTSRCCOPY, cmNotSrcErase = NOTSRCERASE,
                    cmPatCopy = PATCOPY, cmPatInvert = PATINVERT, cmPatPaint = PATPAINT, cmSrcAnd = SRCAND,
                    cmSrcCopy = SRCCOPY, cmSrcErase = SRCERASE, cmSrcInvert = SRCINVERT, cmSrcPaint = SRCPAINT,
                    cmWhiteness = WHITENESS;

// ---- Pen, brush, font ----

// Drawing tools of a canvas. Each change bumps a version the canvas checks before drawing.
class TGraphicsObject : public TObject {
public:
    uint32_t Version() const { return FVersion; }
    TNotifyEvent OnChange;

protected:
    void Changed();

private:
    uint32_t FVersion = 1;
};

class TPen : public TGraphicsObject {
public:
    TColor Color() const { return FColor; }
    void SetColor(TColor v);
    int Width() const { return FWidth; }
    void SetWidth(int v);
    TPenStyle Style() const { return FStyle; }
    void SetStyle(TPenStyle v);
    TPenMode Mode() const { return FMode; }
    void SetMode(TPenMode v);
    // A GDI pen with these properties (owned by the pen). SetHandle takes the colour, width and
    // style of the given pen (which stays the caller's).
    HPEN Handle();
    void SetHandle(HPEN pen);
    void Assign(const TPen& source);
    ~TPen() override;

private:
    TColor FColor = clBlack;
    int FWidth = 1;
    TPenStyle FStyle = psSolid;
    TPenMode FMode = pmCopy;
    HPEN FHandle = nullptr;
    uint32_t FHandleVersion = 0;
};

class TBrush : public TGraphicsObject {
public:
    TColor Color() const { return FColor; }
    void SetColor(TColor v);
    TBrushStyle Style() const { return FStyle; }
    void SetStyle(TBrushStyle v);
    HBRUSH Handle();
    void Assign(const TBrush& source);
    ~TBrush() override;

private:
    TColor FColor = clWhite;
    TBrushStyle FStyle = bsSolid;
    HBRUSH FHandle = nullptr;
    uint32_t FHandleVersion = 0;
};

class TFont : public TGraphicsObject {
public:
    const WideString& Name() const { return FName; }
    void SetName(const WideString& v);
    // Size in points; Height in pixels (negative: character height), at 96 dots per inch.
    int Size() const;
    void SetSize(int points);
    int Height() const { return FHeight; }
    void SetHeight(int pixels);
    TColor Color() const { return FColor; }
    void SetColor(TColor v);
    TFontStyles Style() const { return FStyle; }
    void SetStyle(TFontStyles v);
    int PixelsPerInch() const { return 96; }
    HFONT Handle();
    void Assign(const TFont& source);
    ~TFont() override;

private:
    WideString FName = u"Tahoma";
    int FHeight = -11;
    TColor FColor = clWindowText;
    TFontStyles FStyle = 0;
    HFONT FHandle = nullptr;
    uint32_t FHandleVersion = 0;
};

// ---- Graphics ----

// Base of the picture classes.
class TGraphic : public TObject {
public:
    virtual bool Empty() const = 0;
    virtual int Width() const = 0;
    virtual int Height() const = 0;
    virtual void SetWidth(int value) = 0;
    virtual void SetHeight(int value) = 0;
    virtual void LoadFromStream(TStream& stream) = 0;
    virtual void SaveToStream(TStream& stream) = 0;
    // Draws the picture scaled into rect on the canvas.
    virtual void Draw(TCanvas& canvas, const TRect& rect) = 0;
    // Copies another picture into this one; the default asks the source (AssignTo) and raises
    // EConvertError when it cannot.
    virtual void Assign(TGraphic* source);
    virtual void AssignTo(TGraphic* dest);
    void LoadFromFile(const WideString& fileName);
    void SaveToFile(const WideString& fileName);
    bool Modified() const { return FModified; }
    void SetModified(bool v) { FModified = v; }
    bool PaletteModified() const { return FPaletteModified; }
    void SetPaletteModified(bool v) { FPaletteModified = v; }
    TNotifyEvent OnChange;

protected:
    virtual void Changed();

private:
    bool FModified = false;
    bool FPaletteModified = false;
};

// The class library's bitmap: a device-independent bitmap whose rows are padded to 32 bits and
// stored bottom-up: ScanLine(0) is the top row and ScanLine(y + 1) == ScanLine(y) - stride.
// 24- and 32-bit pixels hold blue, green, red (and a fourth byte). Bitmaps of 8 bits or fewer
// have a colour table (the palette).
class TBitmap : public TGraphic {
public:
    TBitmap();
    TBitmap(int width, int height);
    ~TBitmap() override;
    TBitmap(const TBitmap&) = delete;
    TBitmap& operator=(const TBitmap&) = delete;

    bool Empty() const override { return FHandle == nullptr; }
    int Width() const override { return FWidth; }
    int Height() const override { return FHeight; }
    // Size changes keep the pixels that stay inside (anchored at the top left) and fill the new
    // area white (the nearest colour-table entry). Either size 0 empties the bitmap.
    void SetWidth(int value) override;
    void SetHeight(int value) override;
    void SetSize(int width, int height);
    // Makes the bitmap width x height afresh in its pixel format, held in the pixel array of a
    // BMP file in memory, for a caller that writes every pixel and then takes the file with
    // ReleaseBMPFile. The pixels are not set (only the row padding is zeroed). Sizes of 0 or less
    // empty the bitmap. Raises EOutOfMemory when the pixels cannot be had.
    void AllocateBMPFile(int width, int height);
    // The bytes in front of the pixel array of a BMP file of that pixel format (file header,
    // info header, and a colour table of colours entries at 8 bits or fewer).
    static size_t BMPFileHeadBytes(TPixelFormat format, size_t colours);
    // AllocateBMPFile over a file the caller has filled: its pixel array, BMPFileHeadBytes in,
    // holds height rows, bottom row first, each padded with zeros to 4 bytes, in the bitmap's
    // pixel format (16 bits excepted) with the colour table AllocateBMPFile would give it. The
    // file moves in with no copy and true; when its size does not match, or the format is 16
    // bits, false and file stays the caller's. The headers are written by ReleaseBMPFile.
    bool AdoptBMPFile(int width, int height, TLargeBytes& file);
    // When the pixels are still held in their BMP file (AllocateBMPFile, and no change of size,
    // depth or colour-table length since), that file, the bytes SaveToStream writes, moves out
    // with no copy and the bitmap is left empty. Otherwise nothing (empty) and the bitmap stays.
    TLargeBytes ReleaseBMPFile();

    // pfDevice (the default) stores 32 bits per pixel. Changing the format converts every pixel
    // by its colour (to colour tables: the nearest entry; 32 to 24 bits keeps bytes 0-2). The
    // colour table of an 8-bit-or-smaller target is the palette set before (SetPalette), when
    // it has no more entries than the format allows, else the default one (1 bit: black,
    // white). Raises EOutOfMemory when the pixels cannot be had.
    TPixelFormat PixelFormat() const { return FPixelFormat; }
    void SetPixelFormat(TPixelFormat value);
    TBitmapHandleType HandleType() const { return FHandleType; }
    void SetHandleType(TBitmapHandleType value) { FHandleType = value; }
    // afDefined <-> afPremultiplied multiplies or divides the colour bytes of a 32-bit bitmap
    // by its fourth byte; a bitmap with alpha draws by blending.
    TAlphaFormat AlphaFormat() const { return FAlphaFormat; }
    void SetAlphaFormat(TAlphaFormat value);
    bool Monochrome() const;

    // Row y (0 = top) of the pixels; raises EInvalidGraphic ("Scan line index out of range")
    // for a row outside the bitmap.
    void* ScanLine(int row);
    int RowStride() const;  // bytes between rows

    // The logical palette: the colour table of an 8-bit-or-smaller bitmap, or one set on any
    // bitmap. SetPalette takes ownership of the handle and makes its entries the colour table
    // (the number of entries may be below 2^bits). Palette() returns a handle the bitmap owns
    // (nullptr when there is none).
    HPALETTE Palette();
    void SetPalette(HPALETTE palette);
    HPALETTE ReleasePalette();
    std::vector<PALETTEENTRY> PaletteEntries() const;
    void SetPaletteEntries(const std::vector<PALETTEENTRY>& entries);

    // The DIB section behind the bitmap (nullptr when empty); it stays the bitmap's.
    HBITMAP Handle() const { return FHandle; }
    // The canvas drawing on the bitmap (created on first use, owned by the bitmap).
    TCanvas& Canvas();

    void Assign(TGraphic* source) override;
    void Draw(TCanvas& canvas, const TRect& rect) override;
    // Exact BMP file; an empty bitmap writes nothing.
    void SaveToStream(TStream& stream) override;
    // Reads one BMP file from the stream's position (no further than its declared size);
    // nothing to read empties the bitmap; anything else unreadable raises EInvalidGraphic
    // ("Bitmap image is not valid").
    void LoadFromStream(TStream& stream) override;
    void FreeImage() {}
    void Dormant() {}

    // Grows whenever the bitmap's size, pixel format, colour table (also through the canvas's
    // DC) or pixel storage changes, and when a method rewrites all pixels (Assign, loading,
    // SetAlphaFormat). Drawing and ScanLine writes change pixels in place and leave it alone.
    // Whoever mirrors the layout compares it with the value it last saw.
    uint64_t ChangeCount() const;

protected:
    void Changed() override;

private:
    void Replace(HBITMAP next, int width, int height);
    void Rebuild(int width, int height, TPixelFormat format);
    // The colour table a new DIB of the given depth gets (empty above 8 bits).
    std::vector<RGBQUAD> NewColorTable(int bits);

    HBITMAP FHandle = nullptr;
    int FWidth = 0;
    int FHeight = 0;
    TPixelFormat FPixelFormat = pfDevice;
    TBitmapHandleType FHandleType = bmDIB;
    TAlphaFormat FAlphaFormat = afIgnored;
    std::vector<PALETTEENTRY> FPalette;  // logical palette (empty: none)
    HPALETTE FPaletteHandle = nullptr;
    std::unique_ptr<TCanvas> FCanvas;
    uint64_t FChangeCount = 0;
};

// A paint batch on a bitmap. While one is open, drawing on a 24-bit bitmap through the platform
// (its canvas, a device context holding it, GDI+ graphics over that) paints straight into a
// 32-bit copy of the pixels, read a block at a time, instead of copying each shape's box in and
// out. Changed pixels reach the bitmap when the batch closes or flushes, and row by row whenever
// ScanLine or the platform's own blits and copies reach a row. Row pointers taken earlier (a row
// table kept aside) would miss both: reach pixels through them only while a TRawPixels over them
// lives. A bitmap of another format takes no batch and draws as before.
class TPaintBatch {
public:
    explicit TPaintBatch(TBitmap& bitmap);
    ~TPaintBatch();
    TPaintBatch(const TPaintBatch&) = delete;
    TPaintBatch& operator=(const TPaintBatch&) = delete;
    bool Active() const { return FHandle != nullptr; }
    // Writes back everything painted so far.
    void Flush();
    // Reads the pixels of r into the batch's copy now, row after row, rather than a block at a
    // time as shapes first reach them: cheaper when shapes are about to cover most of r.
    void ReadAhead(const TRect& r);

    // Code reaching the pixels of r through rows it holds (a row table) does so while one of these
    // lives: what a batch open on the bitmap painted there is written back when it is made, and
    // what the code wrote there is read into the batch when it ends. No batch open: nothing.
    class TRawPixels {
    public:
        TRawPixels(TBitmap& bitmap, const TRect& r);
        ~TRawPixels();
        TRawPixels(const TRawPixels&) = delete;
        TRawPixels& operator=(const TRawPixels&) = delete;

    private:
        TBitmap& FBitmap;
        HBITMAP FHandle = nullptr;
        TRect FRect;
    };

private:
    TBitmap& FBitmap;
    HBITMAP FHandle = nullptr;
};

// ---- Canvas ----

// Drawing surface over a device context. Pen, brush and font are applied to the DC before
// each operation (brush style bsSolid: opaque background in the brush colour; other styles:
// transparent background), so the GDI rules hold: filled shapes exclude their right and
// bottom edges, lines leave out their last pixel, the pen mode is the DC's mix mode.
class TCanvas : public TObject {
public:
    TCanvas();
    ~TCanvas() override;
    TCanvas(const TCanvas&) = delete;
    TCanvas& operator=(const TCanvas&) = delete;

    // The device context, with the canvas's tools selected. A canvas made by TCanvas() draws on
    // a DC set with SetHandle (not owned).
    HDC Handle();
    // The device context as it is, the canvas's tools not selected: for drawing that brings its
    // own (GDI+ through a graphics). The canvas's drawing calls and Handle() select them again.
    HDC RawHandle() const { return FHandle; }
    void SetHandle(HDC dc);
    // As SetHandle, and the canvas deletes the DC when destroyed or given another.
    void AdoptHandle(HDC dc);
    bool HandleAllocated() const { return FHandle != nullptr; }

    TPen& Pen() { return FPen; }
    TBrush& Brush() { return FBrush; }
    TFont& Font() { return FFont; }
    TPoint PenPos() const { return FPenPos; }
    void SetPenPos(TPoint p);
    TCopyMode CopyMode() const { return FCopyMode; }
    void SetCopyMode(TCopyMode v) { FCopyMode = v; }
    // ExtTextOut options added to every text call.
    int TextFlags() const { return FTextFlags; }
    void SetTextFlags(int v) { FTextFlags = v; }
    // Left-to-right unless set; callers that honour ETO_RTLREADING place text by it.
    TCanvasOrientation CanvasOrientation() const { return FCanvasOrientation; }
    void SetCanvasOrientation(TCanvasOrientation v) { FCanvasOrientation = v; }

    void MoveTo(int x, int y);
    void LineTo(int x, int y);
    void Rectangle(int x1, int y1, int x2, int y2);
    void Rectangle(const TRect& r) { Rectangle(r.Left, r.Top, r.Right, r.Bottom); }
    void FillRect(const TRect& r);
    void FrameRect(const TRect& r);
    void Ellipse(int x1, int y1, int x2, int y2);
    void Ellipse(const TRect& r) { Ellipse(r.Left, r.Top, r.Right, r.Bottom); }
    void RoundRect(int x1, int y1, int x2, int y2, int x3, int y3);
    void Arc(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4);
    void Polygon(const TPoint* points, int count);
    void Polygon(const std::vector<TPoint>& points) { Polygon(points.data(), static_cast<int>(points.size())); }
    void Polyline(const TPoint* points, int count);
    void Polyline(const std::vector<TPoint>& points) { Polyline(points.data(), static_cast<int>(points.size())); }
    TColor Pixels(int x, int y);
    void SetPixels(int x, int y, TColor color);

    void TextOut(int x, int y, const WideString& text);
    void TextRect(const TRect& rect, int x, int y, const WideString& text);
    TSize TextExtent(const WideString& text);
    int TextWidth(const WideString& text) { return TextExtent(text).cx; }
    int TextHeight(const WideString& text) { return TextExtent(text).cy; }

    // Pictures: drawn at their size at (x, y), or stretched into rect.
    void Draw(int x, int y, TGraphic* graphic);
    void StretchDraw(const TRect& rect, TGraphic* graphic);
    // StretchBlt from another canvas with CopyMode.
    void CopyRect(const TRect& dest, TCanvas& canvas, const TRect& source);
    TRect ClipRect();
    void Lock() {}
    void Unlock() {}
    void Refresh();

protected:
    // Selects pen, brush and font (when their versions changed) into the DC.
    void RequiredState();

private:
    HDC FHandle = nullptr;
    bool FOwnsHandle = false;
    TPen FPen;
    TBrush FBrush;
    TFont FFont;
    TPoint FPenPos;
    TCopyMode FCopyMode = cmSrcCopy;
    int FTextFlags = 0;
    TCanvasOrientation FCanvasOrientation = coLeftToRight;
    uint32_t FPenVersion = 0, FBrushVersion = 0, FFontVersion = 0;
    HDC FStateDC = nullptr;
};

}  // namespace plat

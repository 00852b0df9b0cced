// The imaging engine's image: TQXBitmap, its pixel formats and its four row stores (one aligned
// memory block, memory segments, a temporary file mapped a row at a time, a platform TBitmap).
// Row 0 is the top row of the image whatever the store; a one-block memory store keeps the
// bottom row first, as a device-independent bitmap does.
#pragma once

#include "imaging/core/qxfilebuffer.h"
#include "imaging/core/qxkutils.h"
#include "platform/gdi.h"
#include "platform/object.h"

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

namespace plat {
class TBitmap;
class TCanvas;
class TStream;
}  // namespace plat

namespace imaging {

class TQXDibbitmap;
class TQXMask;
enum TResampleFilter : uint8_t;
enum TQXBlendMode : uint8_t;

// Tables a caller may keep between renders of the same geometry: destination row pointers and
// source columns and rows for the visible destination columns and rows. Empty means none.
using TQXRenderRows = std::vector<uint8_t*>;
using TQXIndexTable = std::vector<int32_t>;

enum TQXPixelFormat : uint8_t {
    qxNull = 0,
    qx1g = 1,      // 1 bit, most significant bit leftmost; 1 white
    qx8p = 2,      // palette index
    qx8g = 3,      // grey, 0 black; every alpha channel (255 opaque)
    qx16g = 4,     // unsigned 16-bit grey
    qx24RGB = 5,   // TQXRGB
    qx32f = 6,     // float grey 0.0 .. 1.0
    qxCMYK = 7,    // TQXCMYK
    qxRGB48 = 8,   // TQXRGB48
    qxCIELab = 9,  // TQXCIELab
    qx32RGB = 10,  // blue, green, red, a fourth byte
};
constexpr int kPixelFormatCount = 11;

// Bits per pixel and channels of each format; BitCount and ChannelCount always come from these.
inline constexpr int32_t PixelFormatBitCount[kPixelFormatCount] = {0, 1, 8, 8, 16, 24, 32, 32, 48, 24, 32};
inline constexpr int32_t PixelFormatChannelCount[kPixelFormatCount] = {0, 1, 1, 1, 1, 3, 1, 4, 3, 3, 4};

enum TQXLocation : uint8_t { qxMemory = 0, qxFile = 1, qxTBitmap = 2 };

// The pixel records (TQXRGB: blue, green, red; as a 32-bit integer blue in bits 0-7, green 8-15,
// red 16-23) are those of qxkutils.h; multi-byte samples are little-endian.

// Engine-wide storage settings, at their start-up values.
// Bytes above which a new bitmap's rows go to a temporary file; -1: derived from physical memory.
extern int64_t BitmapMemoryThreshold;
// A bitmap whose memory cannot be had may use a temporary file.
extern bool BitmapFileFallback;
// A bitmap may hold its rows in several segments when one block cannot be had.
extern bool BitmapSegmentedAllocation;

// The interface every bitmap of the engine offers. Access (bit 0 read, bit 1 write: qxAccessRead,
// qxAccessWrite) tells stores that map rows on demand whether a row is read when mapped and
// written back when released.
class TQXBaseBitmap : public plat::TObject {
public:
    uint8_t Access() const { return FAccess; }
    void SetAccess(uint8_t access) { FAccess = access; }

    // The first byte of image row `row` (0 = top).
    virtual uint8_t* GetScanline(int32_t row) = 0;
    virtual int32_t GetBitCount() = 0;
    virtual int32_t GetHeight() = 0;
    virtual int32_t GetWidth() = 0;
    virtual TQXPixelFormat GetPixelFormat() = 0;
    virtual int32_t GetRowLen() = 0;
    virtual TQXRGB* GetPalette() = 0;
    virtual void GetPaletteColor(int32_t index, TQXRGB& value) = 0;
    virtual void SetPaletteColor(int32_t index, uint32_t value) = 0;
    virtual int32_t GetPaletteLen() = 0;
    virtual bool Allocate(int32_t width, int32_t height, TQXPixelFormat pixelFormat) = 0;
    virtual void CopyPaletteTo(TQXBaseBitmap* target) = 0;

protected:
    uint8_t FAccess = qxAccessRead | qxAccessWrite;
};

class TQXBitmap : public TQXBaseBitmap {
public:
    TQXBitmap();
    // Create, then Allocate.
    TQXBitmap(int32_t width, int32_t height, TQXPixelFormat pixelFormat);
    ~TQXBitmap() override;
    TQXBitmap(const TQXBitmap&) = delete;
    TQXBitmap& operator=(const TQXBitmap&) = delete;

    // For a qxFile bitmap the pointer lives until the next GetScanline or AcquireRow, or until
    // ReleaseFileRows or FreeImage; hold several rows with AcquireRow.
    uint8_t* GetScanline(int32_t row) override;
    int32_t GetBitCount() override;
    int32_t GetHeight() override;
    int32_t GetWidth() override;
    TQXPixelFormat GetPixelFormat() override;
    int32_t GetRowLen() override;
    int32_t GetChannelCount();
    bool IsEmpty();

    TQXRGB* GetPalette() override { return FPalette.empty() ? nullptr : FPalette.data(); }
    int32_t GetPaletteLen() override { return static_cast<int32_t>(FPalette.size()); }
    // An index outside the palette leaves `value` alone.
    void GetPaletteColor(int32_t index, TQXRGB& value) override;
    // `value` is a TQXRGB as an integer; an index outside the palette is ignored.
    void SetPaletteColor(int32_t index, uint32_t value) override;
    void CopyPaletteTo(TQXBaseBitmap* target) override;

    // Storage for a new size and format (old contents are lost; new rows read as zeros). False,
    // with width and height 0, when no store can be had or the rows would be too long.
    bool Allocate(int32_t width, int32_t height, TQXPixelFormat pixelFormat) override;
    // Allocate for a caller that writes every pixel of every row before reading any (every byte
    // that holds pixels, for 1-bit rows): a large memory block may then be a reused one, its bytes
    // not cleared, which spares faulting in fresh pages. Row padding is zeroed here. A store that
    // is not one memory block is allocated as by Allocate.
    bool AllocateForOverwrite(int32_t width, int32_t height, TQXPixelFormat pixelFormat);
    // Releases all storage (and the alpha channel with freeAlpha); the format stays.
    void FreeImage(bool freeAlpha);

    // A row pointer that stays valid until released, so that several rows of a qxFile bitmap can
    // be held at once. It addresses rows as stored, without the TopDown step of GetScanline.
    uint8_t* AcquireRow(int32_t row);
    // Releases the earliest held copy of the row (qxFile only); a row not held is ignored.
    void ReleaseRow(int32_t row);
    // Writes back and forgets every mapped row.
    void ReleaseFileRows();

    TQXLocation Location() const { return FLocation; }
    // Moves the image into another store. When the new store cannot be had (a qxTBitmap for
    // qx32f, CMYK, RGB48 or Lab), the image stays where it was.
    void SetLocation(TQXLocation location);
    // The image as a platform bitmap, moving it to qxTBitmap; nullptr when it cannot live there.
    plat::TBitmap* GetTBitmap();
    plat::TCanvas* GetCanvas();
    // Views of a caller's platform bitmap or buffer, neither copied nor owned. The buffer holds
    // RowLen x height bytes, bottom row first (top row first with topDown).
    void EncapsulateTBitmap(plat::TBitmap* bitmap, bool freeFirst);
    void EncapsulateMemory(void* buffer, int32_t width, int32_t height, TQXPixelFormat pixelFormat, bool freeFirst,
                           bool topDown);
    // Moves the whole image (storage, palette, alpha channel) into target; this one ends empty.
    void TransferTo(TQXBitmap& target);

    int32_t RowAlign() const { return FRowAlign; }
    void SetRowAlign(int32_t bits);

    // Brings the fields in step with the platform bitmap of a qxTBitmap store; free when the
    // platform bitmap has not changed since the last time.
    void SyncFromTBitmap();
    void BuildRowTable();
    void FreeRowTable() { FRowTable.clear(); }
    void PaletteToTBitmap();
    void ApplyRowFlipTransform();

    // Single pixels at column x of row y, both inside the image; each call goes through
    // GetScanline (so a qxFile bitmap reads the file each time).
    uint8_t GetPixel8(int32_t x, int32_t y);
    void SetPixel8(int32_t x, int32_t y, uint8_t value);
    uint16_t GetPixel16(int32_t x, int32_t y);
    void SetPixel16(int32_t x, int32_t y, uint16_t value);
    float GetPixelFloat(int32_t x, int32_t y);
    void SetPixelFloat(int32_t x, int32_t y, float value);
    uint32_t GetPixel32(int32_t x, int32_t y);
    void SetPixel32(int32_t x, int32_t y, uint32_t value);
    TQXRGB GetPixel24(int32_t x, int32_t y);
    void SetPixel24(int32_t x, int32_t y, TQXRGB value);
    TQXRGB* GetRGBPixelPtr(int32_t x, int32_t y);
    TQXRGB48 GetPixel48(int32_t x, int32_t y);
    void SetPixel48(int32_t x, int32_t y, TQXRGB48 value);

    // Conversion between pixel formats
    // Fills this bitmap, already allocated in its format at the source's size and not over a
    // platform bitmap, from the source's pixels (nothing otherwise). Some pairs first turn the
    // source itself into qx24RGB, which it then stays. The alpha channel comes along as a copy.
    void CopyAndConvertFormat(TQXBitmap& source);
    // Converts the image in place; the display range and BWConversion govern the conversion. An
    // empty bitmap only takes the format; one whose new store cannot be had keeps its image.
    void SetPixelFormat(TQXPixelFormat pixelFormat);
    void ConvertInPlace(TQXPixelFormat newFormat);
    // Any pixel as a colour (black for qxNull and for palette indexes past the palette).
    TQXRGB GetPixelRGB(int32_t x, int32_t y);
    // Whether the image carries no colour: for qx8p, qx24RGB, qx32RGB and qxRGB48 by looking at
    // the palette or pixels; every other format is grey by definition.
    bool IsGrayScale();
    // Sets a bitmap's Access for a whole-image pass (file stores then neither read rows that
    // are rewritten whole nor write back rows only read) and, at its end, releases the file
    // rows and puts Access back.
    class TAccessScope {
    public:
        TAccessScope(TQXBitmap& bitmap, uint8_t access) : FBitmap(bitmap), FSaved(bitmap.Access())
        {
            bitmap.SetAccess(access);
        }
        ~TAccessScope()
        {
            try {
                FBitmap.ReleaseFileRows();
            } catch (...) {
                // A failed write-back while unwinding has no one to go to.
            }
            FBitmap.SetAccess(FSaved);
        }
        TAccessScope(const TAccessScope&) = delete;
        TAccessScope& operator=(const TAccessScope&) = delete;

    private:
        TQXBitmap& FBitmap;
        uint8_t FSaved;
    };
    // ---- Alpha channel, copying, filling, canvas geometry and the raw stream ----
    // A new alpha channel of the given size: qx8g, every byte 255 and Full; a qxTBitmap location
    // becomes qxMemory (the platform bitmap has no separate alpha plane).
    static std::unique_ptr<TQXBitmap> CreateAsAlphaChannel(int32_t width, int32_t height, TQXLocation location);
    // nullptr on an alpha channel; otherwise the alpha channel, created fully opaque when missing.
    TQXBitmap* GetAlphaChannel();
    // Makes `alpha` the alpha channel and hands back the previous one (the caller decides its fate).
    std::unique_ptr<TQXBitmap> AttachAlphaChannel(std::unique_ptr<TQXBitmap> alpha);
    // Drops the alpha channel; with merge, a qx24RGB image is first blended over the background.
    void RemoveAlphaChannel(bool merge, plat::TColor background);
    // Reading creates a fully opaque channel when there is none.
    uint8_t GetAlpha(int32_t x, int32_t y);
    void SetAlpha(int32_t x, int32_t y, uint8_t value);
    // The destination's alpha becomes the larger of both over the rectangle (clipped as CopyRectTo).
    void MergeAlphaRectTo(TQXBitmap& dest, int32_t srcX, int32_t srcY, int32_t dstX, int32_t dstY, int32_t width,
                          int32_t height);
    // Full := every used byte of every row is 255.
    void RecomputeFull();
    bool IsAllZero();
    // This bitmap becomes the mask's pixels (qx1g or qx8g) and Full its full flag; no mask fills
    // the image with 255. Used on alpha channels.
    void CopyFromMask(TQXMask* mask);
    // A qx1g or qx8g image as a mask of its depth, a qx24RGB image as an 8-bit mask of its grey.
    void CopyToMask(TQXMask& mask);

    // A TQXBitmap (with alpha channel, palette and row alignment) or a platform TBitmap; anything
    // else is ignored. A failed allocation leaves this bitmap empty.
    virtual void Assign(plat::TObject* source);
    // Size, format, palette and pixels only; this bitmap's alpha channel and alignment stay.
    void AssignImage(TQXBitmap& source);
    void CopyFromTBitmap(plat::TBitmap& bitmap);
    // A DIB of 1, 8 or 24 bits per pixel (a platform store takes 1 and 24); nullptr does nothing.
    void CopyFromDIB(TQXDibbitmap* dib);
    // Copies a rectangle into dest between equal formats, or qx1g into qx24RGB; corners outside
    // either bitmap are pulled inside and the extent clipped to both.
    void CopyRectTo(TQXBitmap& dest, int32_t srcX, int32_t srcY, int32_t dstX, int32_t dstY, int32_t width,
                    int32_t height);
    // Corners inclusive; with doFill the vacated rectangle gets fillValue. The alpha channel stays.
    void MoveRect(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t dstX, int32_t dstY, double fillValue,
                  bool doFill);
    // The value means a level, a TColor or a float by the format (see qxbitmap_copy.cpp).
    void Fill(double value);
    // Corners inclusive, clipped to the image; Full is left alone.
    void FillRect(int32_t x1, int32_t y1, int32_t x2, int32_t y2, double value);
    // Keep the top-left part of the image (and of the alpha channel); new pixels are undefined.
    void SetWidth(int32_t newWidth);
    void SetHeight(int32_t newHeight);
    // Alignment 0 left or top, 1 centre, 2 right or bottom; new pixels get fillValue, new alpha
    // pixels alphaFill.
    void ResizeCanvas(int32_t newWidth, int32_t newHeight, double fillValue, int32_t alphaFill, uint8_t hAlign,
                      uint8_t vAlign);

    // Bytes SaveRawToStream writes.
    int64_t RawStreamSize();
    // The "TQXBITMAPRAW" layout: into `buffer` when not null (room for RawStreamSize bytes), else
    // at the stream's position.
    void SaveRawToStream(uint8_t* buffer, plat::TStream* stream);
    // Reads the layout from `buffer` when not null (bytes the engine wrote: nothing is bounded),
    // else from the stream's position. False for anything malformed or short: a bad header leaves
    // the bitmap as it was, a bad body leaves it empty.
    bool LoadRawFromStream(const uint8_t* buffer, plat::TStream* stream);

    // ---- Rendering into 24-bit bitmaps ----
    // Draws the source rectangle (xSrc, ySrc, dxSrc, dySrc) scaled into the destination rectangle
    // of dest, a qx24RGB bitmap in memory or over a platform bitmap (any other destination is left
    // alone): nearest neighbour through index tables, or resampled first by a filter; with the
    // display adjustments, the blend mode, and mixed by transparency (255 opaque) and, with
    // enableAlpha, the alpha channel. Tables passed in are used and never freed; tables made here
    // are handed back through them unless freeTables. clipRect limits the columns and rows drawn
    // (left to right and top to bottom, both inclusive).
    void RenderToTQXBitmapEx(TQXBitmap& dest, TQXRenderRows& destRows, TQXIndexTable& xTable, TQXIndexTable& yTable,
                             const plat::TRect* clipRect, int32_t xDst, int32_t yDst, int32_t dxDst, int32_t dyDst,
                             int32_t xSrc, int32_t ySrc, int32_t dxSrc, int32_t dySrc, bool enableAlpha,
                             bool reuseRows, int32_t transparency, TResampleFilter filter, bool freeTables,
                             TQXBlendMode blendMode);
    void RenderToTQXBitmap(TQXBitmap& dest, int32_t xDst, int32_t yDst, int32_t dxDst, int32_t dyDst, int32_t xSrc,
                           int32_t ySrc, int32_t dxSrc, int32_t dySrc, int32_t transparency, TResampleFilter filter,
                           TQXBlendMode blendMode);
    void RenderToTBitmapEx(plat::TBitmap& bitmap, TQXRenderRows& destRows, TQXIndexTable& xTable,
                           TQXIndexTable& yTable, const plat::TRect* clipRect, int32_t xDst, int32_t yDst,
                           int32_t dxDst, int32_t dyDst, int32_t xSrc, int32_t ySrc, int32_t dxSrc, int32_t dySrc,
                           bool enableAlpha, bool reuseRows, int32_t transparency, TResampleFilter filter,
                           bool freeTables, TQXBlendMode blendMode);
    void RenderToTBitmap(plat::TBitmap& bitmap, int32_t xDst, int32_t yDst, int32_t dxDst, int32_t dyDst,
                         int32_t xSrc, int32_t ySrc, int32_t dxSrc, int32_t dySrc, int32_t transparency,
                         TResampleFilter filter, TQXBlendMode blendMode);
    // Copies a rectangle of a qx1g or qx24RGB image scaled (nearest neighbour, or a filter first)
    // into dest, a qx24RGB bitmap, replacing its pixels and writing its alpha channel: the source
    // alpha held to opacity, or opacity alone. Other destinations are left alone.
    void StretchRectTo(TQXBitmap& dest, int32_t xDst, int32_t yDst, int32_t dxDst, int32_t dyDst, int32_t xSrc,
                       int32_t ySrc, int32_t dxSrc, int32_t dySrc, TResampleFilter filter, int32_t opacity);

    // ---- Selection masks ----
    // Copies through a mask write alpha channels directly and then mark them not full.
    void SetFull(bool full) { FFull = full; }

    // Fields and settings.
    int64_t MemoryThreshold() const { return FMemoryThreshold; }
    void SetMemoryThreshold(int64_t bytes) { FMemoryThreshold = bytes; }
    bool Full() const { return FFull; }
    bool IsAlphaChannel() const { return FIsAlphaChannel; }
    bool HasAlphaChannel() const { return FAlphaChannel != nullptr; }
    // The owned alpha channel, or nullptr.
    TQXBitmap* AlphaChannel() const { return FAlphaChannel.get(); }
    bool TopDown() const { return FTopDown; }
    bool TBitmapNotOwned() const { return FTBitmapNotOwned; }
    bool MemoryNotOwned() const { return FMemoryNotOwned; }
    // 0 heap, 1 global memory, 2 the block allocator (AllocLarge).
    uint8_t AllocatorKind() const { return FAllocatorKind; }
    void SetAllocatorKind(uint8_t kind) { FAllocatorKind = kind <= 2 ? kind : 2; }
    int32_t SegmentCount() const { return FSegmentCount; }
    int32_t RowsPerSegment() const { return FRowsPerSegment; }
    const TQXFileBuffer& FileBuffer() const { return *FFileBuffer; }
    // 0 ordered dithering, 1 threshold at the mean grey.
    uint8_t BWConversion() const { return FBWConversion; }
    void SetBWConversion(uint8_t v) { FBWConversion = v; }
    int32_t PaletteUsed() const { return FPaletteUsed; }
    void SetPaletteUsed(int32_t v) { FPaletteUsed = v; }
    double RangeMin() const { return FRangeMin; }
    double RangeMax() const { return FRangeMax; }
    void SetRange(double minimum, double maximum)
    {
        FRangeMin = minimum;
        FRangeMax = maximum;
    }
    int32_t ChannelOffset(int index) const { return FChannelOffset[index & 3]; }
    void SetChannelOffset(int index, int32_t v) { FChannelOffset[index & 3] = v; }
    bool AdjustEnabled() const { return FAdjustEnabled; }
    void SetAdjustEnabled(bool v) { FAdjustEnabled = v; }
    int32_t Contrast() const { return FContrast; }
    void SetContrast(int32_t v) { FContrast = v; }
    // A value of the caller's (the image processor keeps a layer index on its undo copies).
    int32_t UserValue() const { return FUserValue; }
    void SetUserValue(int32_t v) { FUserValue = v; }

private:
    // Allocate, where `uninitialised` lets a large memory block come with whatever bytes a reused
    // block holds: only for a caller that then writes every byte (FUnwrittenBlock tells it so).
    bool AllocateFor(int32_t width, int32_t height, TQXPixelFormat pixelFormat, bool uninitialised);
    bool AllocateStorage(bool uninitialised = false);
    bool AllocateBlock(uint64_t size, bool uninitialised);
    // Zeroes a block that was handed out uninitialised and not written whole.
    void ZeroUnwrittenBlock();
    void FreeBlock();
    bool AllocateSegments();
    void FreeSegments();
    bool AllocateTBitmap(uint64_t size);
    bool OpenFile(uint64_t size);
    uint8_t* StoredRow(int32_t row);
    void ReleaseMappedRow();
    void ResetFields();
    // Copies every row of source into this bitmap's new storage (the shorter row length; 16-bit
    // grey into 8-bit grey by the high byte), then its palette entries.
    void CopyRowsFrom(TQXBitmap& source);
    // Owned storage that a view of a caller's store replaces.
    void ReleaseOwnedStores();

    // Steps shared by Assign and AssignImage: this bitmap's layout from the source, then its rows.
    bool TakeImageFrom(TQXBitmap& source, bool whole);
    void ResizeKeeping(int32_t newWidth, int32_t newHeight);
    void PlaceBeforeShrink(int32_t newWidth, int32_t newHeight, double value, uint8_t hAlign, uint8_t vAlign);
    void PlaceAfterGrow(int32_t oldWidth, int32_t oldHeight, double value, uint8_t hAlign, uint8_t vAlign);

    std::unique_ptr<TQXFileBuffer> FFileBuffer;
    uint8_t* FMappedRow = nullptr;
    std::vector<TQXRGB> FPalette;
    std::unique_ptr<TQXBitmap> FAlphaChannel;
    uint8_t* FPixels = nullptr;
    void* FBlock = nullptr;
    plat::TBitmap* FTBitmapStore = nullptr;
    std::unique_ptr<plat::TBitmap> FOwnedTBitmap;  // FTBitmapStore when the bitmap owns it
    std::vector<uint8_t*> FRowTable;
    // Rows handed out by AcquireRow of a qxFile store, by row, earliest first.
    std::unordered_map<int32_t, std::vector<uint8_t*>> FHeldRows;
    bool FTopDown = false;
    int32_t FWidth = 0, FHeight = 0;
    int32_t FBitCount = 0, FChannelCount = 0;
    int32_t FRowLen = 0;
    TQXPixelFormat FPixelFormat = qxNull;
    bool FIsAlphaChannel = false;
    TQXLocation FLocation = qxFile;
    bool FFull = false;
    bool FTBitmapNotOwned = false;
    bool FMemoryNotOwned = false;
    int64_t FMemoryThreshold = 0;
    uint8_t FBWConversion = 1;
    int32_t FPaletteUsed = 256;
    double FRangeMin = 0, FRangeMax = 0;
    int32_t FChannelOffset[4] = {0, 0, 0, 0};
    bool FAdjustEnabled = false;
    int32_t FContrast = 0;
    int32_t FRowAlign = 32;
    uint8_t FAllocatorKind = 2;
    bool FReallocPending = true;
    bool FUnwrittenBlock = false;  // the block's bytes are not yet all written
    int32_t FSegmentCount = 0, FRowsPerSegment = 0;
    std::vector<void*> FSegments;
    int32_t FUserValue = 0;
    // The platform bitmap's change count when the fields were last brought in step with it.
    uint64_t FSyncedChangeCount = 0;
    bool FSynced = false;
};

}  // namespace imaging

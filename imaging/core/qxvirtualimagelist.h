// A store of many images that keeps few of them in memory: each image is serialised into one
// region of a single growing backing store (a temporary file, or a memory stream), at most
// MappingLimit() + 1 regions are held in memory at a time (least recently used leave first),
// and an image is lent out as a TQXBitmap that callers borrow and give back.
//
// Region layout, no header: the image's rows at 32-bit alignment, bottom row first; for qx8p
// the palette as 256 TQXRGB (768 bytes); with alpha, one byte holding the alpha channel's full
// flag, then the alpha rows (8 bits, 32-bit aligned), bottom row first.
#pragma once

#include "imaging/core/qxbitmap.h"
#include "imaging/core/qxfilebuffer.h"
#include "platform/object.h"
#include "platform/types.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace imaging {

// One stored image; its address is the image's handle.
struct TQXImageRecord {
    int64_t Offset = 0;  // start of the region in the backing store
    int64_t Size = 0;    // length of the region
    uint8_t* Mapped = nullptr;  // memory copy of the region while mapped
    bool LentOut = false;
    // Size of the image the stored one was made from (a thumbnail's full-size image).
    int32_t SourceWidth = 0, SourceHeight = 0;
    bool HasAlpha = false;
    uint8_t AccessMode = 0;  // of the current or last mapping: qxAccessRead, qxAccessWrite or both
    int32_t Width = 0, Height = 0;
    int32_t BitsPerPixel = 0;
    TQXPixelFormat PixelFormat = qxNull;
};

class TQXVirtualImageList : public plat::TObject {
public:
    // namePrefix names the temporary file; without useDiskFile the store is a memory stream.
    TQXVirtualImageList(const plat::WideString& namePrefix, bool useDiskFile);
    ~TQXVirtualImageList() override;
    TQXVirtualImageList(const TQXVirtualImageList&) = delete;
    TQXVirtualImageList& operator=(const TQXVirtualImageList&) = delete;

    // Stores a copy of the bitmap (with its alpha channel when it is a TQXBitmap that has one);
    // nullptr when the store cannot take it.
    TQXImageRecord* AddBitmap(TQXBaseBitmap& bitmap);
    // A new region for such an image, mapped for writing; nullptr for an empty size, a region too
    // large to hold in memory whole, or a store that cannot grow.
    TQXImageRecord* AddImage(int32_t width, int32_t height, int32_t bitsPerPixel, TQXPixelFormat pixelFormat,
                             bool hasAlpha);
    // The stored image as a bitmap lent out until the matching ReleaseBitmap; a record already
    // lent out gives the same bitmap again. nullptr when the region cannot be read.
    TQXBitmap* GetBitmap(TQXImageRecord* record);
    // Gives a lent bitmap back, with saveBack writing it into its record first (a changed size or
    // format moves the record to a new region). The last release frees the bitmap. A bitmap not
    // lent out by this store is left alone.
    void ReleaseBitmap(TQXBitmap* bitmap, bool saveBack);
    void ReleaseImageBitmap(TQXImageRecord* record, bool saveBack);
    // Frees the record and its lent bitmap and offers its region to later images; deleting the
    // last record shrinks the store back to one growth step.
    void Delete(TQXImageRecord* record);

    // From the lent bitmap while the record is lent out, else from the record.
    int32_t GetImageWidth(TQXImageRecord* record);
    int32_t GetImageHeight(TQXImageRecord* record);
    TQXPixelFormat GetImagePixelFormat(TQXImageRecord* record);
    int32_t GetOriginalWidth(TQXImageRecord* record) const { return record->SourceWidth; }
    int32_t GetOriginalHeight(TQXImageRecord* record) const { return record->SourceHeight; }
    void SetOriginalWidth(TQXImageRecord* record, int32_t width) { record->SourceWidth = width; }
    void SetOriginalHeight(TQXImageRecord* record, int32_t height) { record->SourceHeight = height; }

    // The stored data in place (nullptr when the region cannot be mapped): the bottom-up rows, the
    // 768-byte palette of a qx8p image, the alpha rows (nullptr without alpha or when the stored
    // channel is fully opaque). While the record is lent out they point into the lent bitmap;
    // otherwise into the mapping, valid until later mappings push the record out.
    uint8_t* GetImageBits(TQXImageRecord* record);
    uint8_t* GetImagePalette(TQXImageRecord* record);
    uint8_t* GetImageAlphaBits(TQXImageRecord* record);

    int32_t ImageCount() const { return static_cast<int32_t>(FImages.size()); }
    TQXImageRecord* Image(int32_t index) const { return FImages[static_cast<size_t>(index)].get(); }
    // Regions held in memory beyond which the least recently used leaves (10 at first; the
    // thumbnail grid sets its cache size).
    int32_t MappingLimit() const { return FMappingLimit; }
    void SetMappingLimit(int32_t limit) { FMappingLimit = limit < 0 ? 0 : limit; }
    int32_t MappedCount() const { return FMappedCount; }
    int64_t FileSize() const { return FFileSize; }
    int64_t EndOfUsedSpace() const { return FEndOfUsed; }
    int64_t GrowthStep() const { return FGrowthStep; }
    const TQXFileBuffer& FileBuffer() const { return *FFileBuffer; }

    // Bytes a region of that image takes (0 when the rows have no valid length).
    static int64_t RegionSize(int32_t width, int32_t height, int32_t bitsPerPixel, TQXPixelFormat pixelFormat,
                              bool hasAlpha);

private:
    struct TFreeBlock {
        int64_t Offset;
        int64_t Size;
    };
    struct TLoan {
        TQXImageRecord* Record;
        std::unique_ptr<TQXBitmap> Bitmap;
        int32_t UseCount;
    };

    void Init();
    void Done();
    // Raise when the region cannot be had; MapRecord also when it cannot be read.
    void MapRecord(TQXImageRecord* record, uint8_t access);
    void UnmapRecord(TQXImageRecord* record);
    void UnmapOldest();
    void UnmapAll();
    void MergeFreeBlocks();
    // Reserves a region (mapped for writing with map); false when none can be had.
    bool AllocateRecord(TQXImageRecord* record, int32_t width, int32_t height, int32_t bitsPerPixel,
                        TQXPixelFormat pixelFormat, bool hasAlpha, bool map);
    // From the record's mapped copy when it has one, else from the store; raises when the store
    // cannot be read.
    void LoadRecord(TQXImageRecord* record, TQXBitmap& bitmap);
    // The bitmap into its record (a new region when its size or format changed); WriteRecord
    // writes the region layout and raises when the store cannot be written.
    void StoreRecord(TQXImageRecord* record, TQXBaseBitmap& bitmap);
    void WriteRecord(TQXImageRecord* record, TQXBaseBitmap& bitmap);
    void FreeRecord(int32_t index, bool remove);
    void ClearAll();
    // False when the backing store cannot be opened or resized.
    bool ResetStore();
    int32_t IndexOfLoan(const TQXBitmap* bitmap) const;
    int32_t IndexOfRecordLoan(const TQXImageRecord* record) const;
    int32_t IndexOfImage(const TQXImageRecord* record) const;

    std::unique_ptr<TQXFileBuffer> FFileBuffer;
    bool FUseDiskFile;
    int64_t FFileSize = 0;
    std::vector<std::unique_ptr<TQXImageRecord>> FImages;
    std::vector<TQXImageRecord*> FMappedRecords;  // least recently mapped first
    std::vector<TFreeBlock> FFreeBlocks;          // in the order they were freed
    int64_t FEndOfUsed = 0;
    int64_t FGrowthStep = 262144;
    int32_t FMappingLimit = 10;
    int32_t FMappedCount = 0;
    std::vector<TLoan> FLoans;
    int64_t FLastRegionSize = 0;
    plat::WideString FNamePrefix;
    std::vector<uint8_t> FStage;  // reused for transfers between bitmaps and the store
};

}  // namespace imaging

#include "imaging/core/qxvirtualimagelist.h"

#include "imaging/core/qxkutils.h"

#include <algorithm>
#include <cstring>

namespace imaging {

namespace {

constexpr int64_t kInitialGrowthStep = 262144;
constexpr int64_t kPaletteBytes = 256 * 3;

int64_t RowBytes(const TQXImageRecord& r) { return ComputeRowLength(r.Width, r.BitsPerPixel, 32); }
int64_t AlphaRowBytes(const TQXImageRecord& r) { return ComputeRowLength(r.Width, 8, 32); }
int64_t PaletteOffset(const TQXImageRecord& r) { return int64_t(r.Height) * RowBytes(r); }
int64_t AlphaFlagOffset(const TQXImageRecord& r)
{
    return PaletteOffset(r) + (r.PixelFormat == qx8p ? kPaletteBytes : 0);
}

// Region rows are bottom row first; GetScanline counts from the top. Each row is fetched on
// its own, so a bitmap whose rows live in segments or a temporary file copies as well.
void RowsToRegion(TQXBaseBitmap& bitmap, uint8_t* region, int32_t height, int64_t regionRow)
{
    const int64_t n = std::min<int64_t>(regionRow, bitmap.GetRowLen());
    for (int32_t i = 0; i < height; ++i)
        std::memcpy(region + i * regionRow, bitmap.GetScanline(height - 1 - i), static_cast<size_t>(n));
}

void RegionToRows(const uint8_t* region, TQXBaseBitmap& bitmap, int32_t height, int64_t regionRow)
{
    const int64_t n = std::min<int64_t>(regionRow, bitmap.GetRowLen());
    for (int32_t i = 0; i < height; ++i)
        std::memcpy(bitmap.GetScanline(height - 1 - i), region + i * regionRow, static_cast<size_t>(n));
}

}  // namespace

int64_t TQXVirtualImageList::RegionSize(int32_t width, int32_t height, int32_t bitsPerPixel,
                                        TQXPixelFormat pixelFormat, bool hasAlpha)
{
    if (width <= 0 || height <= 0) return 0;
    const int64_t row = ComputeRowLength(width, bitsPerPixel, 32);
    if (row <= 0) return 0;
    int64_t size = int64_t(height) * row;
    if (pixelFormat == qx8p) size += kPaletteBytes;
    if (hasAlpha) {
        const int64_t alphaRow = ComputeRowLength(width, 8, 32);
        if (alphaRow <= 0) return 0;
        size += int64_t(height) * alphaRow + 1;
    }
    return size;
}

TQXVirtualImageList::TQXVirtualImageList(const plat::WideString& namePrefix, bool useDiskFile)
    : FUseDiskFile(useDiskFile), FNamePrefix(namePrefix)
{
    Init();
}

TQXVirtualImageList::~TQXVirtualImageList() { Done(); }

void TQXVirtualImageList::Init()
{
    FFileBuffer = std::make_unique<TQXFileBuffer>();
    FFileSize = FGrowthStep;
    FEndOfUsed = 0;
    FMappedCount = 0;
    FLastRegionSize = 0;
    ResetStore();
}

void TQXVirtualImageList::Done()
{
    try {
        ClearAll();
    } catch (...) {
        // Nothing may leave a destructor; the file buffer drops what is left.
    }
    FFileBuffer.reset();
}

// ---- Mapping ----

void TQXVirtualImageList::MapRecord(TQXImageRecord* record, uint8_t access)
{
    if (record->Mapped && record->AccessMode != access) UnmapRecord(record);
    if (!record->Mapped) {
        while (FMappedCount > FMappingLimit && !FMappedRecords.empty()) UnmapOldest();
        record->Mapped = FFileBuffer->Map(access, record->Size, record->Offset);
        FMappedRecords.push_back(record);
        ++FMappedCount;
        record->AccessMode = access;
    } else if (FMappedRecords.back() != record) {
        const auto it = std::find(FMappedRecords.begin(), FMappedRecords.end(), record);
        if (it != FMappedRecords.end()) FMappedRecords.erase(it);
        FMappedRecords.push_back(record);
    }
}

void TQXVirtualImageList::UnmapRecord(TQXImageRecord* record)
{
    if (!record->Mapped) return;
    uint8_t* block = record->Mapped;
    record->Mapped = nullptr;
    const auto it = std::find(FMappedRecords.begin(), FMappedRecords.end(), record);
    if (it != FMappedRecords.end()) {
        FMappedRecords.erase(it);
        --FMappedCount;
    }
    try {
        FFileBuffer->Unmap(block);  // frees the block even when the write-back fails
    } catch (...) {
        // The store does not report write failures of its backing stream.
    }
}

void TQXVirtualImageList::UnmapOldest()
{
    if (!FMappedRecords.empty()) UnmapRecord(FMappedRecords.front());
}

void TQXVirtualImageList::UnmapAll()
{
    while (!FMappedRecords.empty()) UnmapRecord(FMappedRecords.back());
    FMappedCount = 0;
}

// ---- Space ----

void TQXVirtualImageList::MergeFreeBlocks()
{
    // Only neighbours in list order are joined.
    for (size_t i = 0; i + 1 < FFreeBlocks.size();) {
        if (FFreeBlocks[i].Offset + FFreeBlocks[i].Size == FFreeBlocks[i + 1].Offset) {
            FFreeBlocks[i].Size += FFreeBlocks[i + 1].Size;
            FFreeBlocks.erase(FFreeBlocks.begin() + static_cast<std::ptrdiff_t>(i) + 1);
        } else {
            ++i;
        }
    }
}

bool TQXVirtualImageList::ResetStore()
{
    FFreeBlocks.clear();
    if (FFileBuffer->IsOpen()) {
        UnmapAll();
        try {
            FFileBuffer->SetSize(FFileSize);
        } catch (...) {
            return false;
        }
        return true;
    }
    ClearAll();
    return FFileBuffer->Open(FNamePrefix, FUseDiskFile, FFileSize);
}

bool TQXVirtualImageList::AllocateRecord(TQXImageRecord* record, int32_t width, int32_t height, int32_t bitsPerPixel,
                                         TQXPixelFormat pixelFormat, bool hasAlpha)
{
    const int64_t size = RegionSize(width, height, bitsPerPixel, pixelFormat, hasAlpha);
    // A region is mapped into memory whole: one that cannot be is refused here, before the
    // store grows for it.
    if (size <= 0 || !IsPlausibleBlockSize(size)) return false;
    if (!FFileBuffer->IsOpen() && (!FImages.empty() || !ResetStore())) return false;

    MergeFreeBlocks();
    int64_t offset = -1;
    for (size_t i = 0; i < FFreeBlocks.size(); ++i) {
        TFreeBlock& block = FFreeBlocks[i];
        if (block.Size < size) continue;
        offset = block.Offset;
        if (block.Size == size) {
            FFreeBlocks.erase(FFreeBlocks.begin() + static_cast<std::ptrdiff_t>(i));
        } else {
            block.Offset += size;
            block.Size -= size;
        }
        break;
    }
    if (offset < 0) {
        if (size > FGrowthStep) FGrowthStep = FLastRegionSize + size;
        FLastRegionSize = size;
        if (FEndOfUsed + size > FFileSize) {
            const int64_t previous = FFileSize;
            FFileSize += FGrowthStep;
            if (!ResetStore()) {
                FFileSize = previous;
                try {
                    FFileBuffer->SetSize(previous);
                } catch (...) {
                }
                return false;
            }
        }
        offset = FEndOfUsed;
        FEndOfUsed += size;
    }

    UnmapRecord(record);
    record->Offset = offset;
    record->Size = size;
    record->SourceWidth = width;
    record->SourceHeight = height;
    record->HasAlpha = hasAlpha;
    record->AccessMode = qxAccessWrite;
    record->Width = width;
    record->Height = height;
    record->BitsPerPixel = bitsPerPixel;
    record->PixelFormat = pixelFormat;
    MapRecord(record, qxAccessWrite);
    return true;
}

// ---- Records ----

TQXImageRecord* TQXVirtualImageList::AddImage(int32_t width, int32_t height, int32_t bitsPerPixel,
                                              TQXPixelFormat pixelFormat, bool hasAlpha)
{
    auto record = std::make_unique<TQXImageRecord>();
    try {
        if (!AllocateRecord(record.get(), width, height, bitsPerPixel, pixelFormat, hasAlpha)) return nullptr;
    } catch (...) {
        // No memory for the mapping, or a store that could not grow.
        UnmapRecord(record.get());
        return nullptr;
    }
    FImages.push_back(std::move(record));
    return FImages.back().get();
}

TQXImageRecord* TQXVirtualImageList::AddBitmap(TQXBaseBitmap& bitmap)
{
    auto* full = dynamic_cast<TQXBitmap*>(&bitmap);
    TQXBitmap* alpha = full ? full->AlphaChannel() : nullptr;
    TQXImageRecord* record = AddImage(bitmap.GetWidth(), bitmap.GetHeight(), bitmap.GetBitCount(),
                                      bitmap.GetPixelFormat(), alpha != nullptr);
    if (record) StoreRecord(record, bitmap);
    return record;
}

void TQXVirtualImageList::StoreRecord(TQXImageRecord* record, TQXBaseBitmap& bitmap)
{
    auto* full = dynamic_cast<TQXBitmap*>(&bitmap);
    TQXBitmap* alpha = full ? full->AlphaChannel() : nullptr;
    const bool same = bitmap.GetWidth() == record->Width && bitmap.GetHeight() == record->Height &&
                      bitmap.GetBitCount() == record->BitsPerPixel &&
                      bitmap.GetPixelFormat() == record->PixelFormat && (alpha != nullptr) == record->HasAlpha;
    if (!same) {
        // The old region is not offered to others: its bytes stay the record's until replaced.
        UnmapRecord(record);
        if (!AllocateRecord(record, bitmap.GetWidth(), bitmap.GetHeight(), bitmap.GetBitCount(),
                            bitmap.GetPixelFormat(), alpha != nullptr))
            return;
    } else {
        // Everything is rewritten: nothing needs reading first.
        MapRecord(record, qxAccessWrite);
    }
    uint8_t* region = record->Mapped;
    {
        std::unique_ptr<TQXBitmap::TAccessScope> scope;
        if (full) scope = std::make_unique<TQXBitmap::TAccessScope>(*full, qxAccessRead);
        RowsToRegion(bitmap, region, record->Height, RowBytes(*record));
    }
    if (record->PixelFormat == qx8p) {
        uint8_t* palette = region + PaletteOffset(*record);
        std::memset(palette, 0, kPaletteBytes);
        if (const TQXRGB* source = bitmap.GetPalette())
            std::memcpy(palette, source, sizeof(TQXRGB) * static_cast<size_t>(std::clamp(bitmap.GetPaletteLen(), 0, 256)));
    }
    if (alpha) {
        uint8_t* flag = region + AlphaFlagOffset(*record);
        *flag = alpha->Full() ? 1 : 0;
        TQXBitmap::TAccessScope scope(*alpha, qxAccessRead);
        RowsToRegion(*alpha, flag + 1, record->Height, AlphaRowBytes(*record));
    }
}

void TQXVirtualImageList::LoadRecord(TQXImageRecord* record, TQXBitmap& bitmap)
{
    MapRecord(record, qxAccessRead);
    const uint8_t* region = record->Mapped;
    if (bitmap.GetPixelFormat() != record->PixelFormat || bitmap.GetWidth() != record->Width ||
        bitmap.GetHeight() != record->Height) {
        if (!bitmap.Allocate(record->Width, record->Height, record->PixelFormat)) return;
    }
    {
        TQXBitmap::TAccessScope scope(bitmap, qxAccessWrite);
        RegionToRows(region, bitmap, record->Height, RowBytes(*record));
    }
    if (record->PixelFormat == qx8p && bitmap.GetPalette())
        std::memcpy(bitmap.GetPalette(), region + PaletteOffset(*record),
                    sizeof(TQXRGB) * static_cast<size_t>(std::min(bitmap.GetPaletteLen(), 256)));
    const uint8_t* flag = record->HasAlpha ? region + AlphaFlagOffset(*record) : nullptr;
    if (!flag || *flag != 0) {
        bitmap.RemoveAlphaChannel(false, 0);
        return;
    }
    TQXBitmap* alpha = bitmap.GetAlphaChannel();
    if (!alpha) return;
    {
        TQXBitmap::TAccessScope scope(*alpha, qxAccessWrite);
        RegionToRows(flag + 1, *alpha, record->Height, AlphaRowBytes(*record));
    }
    alpha->SetFull(false);
}

TQXBitmap* TQXVirtualImageList::GetBitmap(TQXImageRecord* record)
{
    if (!record) return nullptr;
    // A lent-out image is served from its bitmap, not from the store.
    const int32_t loan = IndexOfRecordLoan(record);
    if (loan >= 0) {
        ++FLoans[static_cast<size_t>(loan)].UseCount;
        return FLoans[static_cast<size_t>(loan)].Bitmap.get();
    }
    auto bitmap = std::make_unique<TQXBitmap>();
    try {
        LoadRecord(record, *bitmap);
    } catch (...) {
        return nullptr;  // the region could not be mapped or read
    }
    if (bitmap->GetWidth() != record->Width || bitmap->GetHeight() != record->Height) return nullptr;
    TQXBitmap* lent = bitmap.get();
    FLoans.push_back(TLoan{record, std::move(bitmap), 1});
    record->LentOut = true;
    return lent;
}

void TQXVirtualImageList::ReleaseBitmap(TQXBitmap* bitmap, bool saveBack)
{
    // The loan is found before the bitmap is touched: a pointer that is not ours may be stale.
    const int32_t index = IndexOfLoan(bitmap);
    if (index < 0) return;
    TLoan& loan = FLoans[static_cast<size_t>(index)];
    if (bitmap->Location() == qxTBitmap) bitmap->SyncFromTBitmap();
    --loan.UseCount;
    if (saveBack) {
        try {
            StoreRecord(loan.Record, *bitmap);
        } catch (...) {
            // Write failures of the backing store are not reported.
        }
    }
    if (loan.UseCount <= 0) {
        loan.Record->LentOut = false;
        FLoans.erase(FLoans.begin() + index);
    }
}

void TQXVirtualImageList::ReleaseImageBitmap(TQXImageRecord* record, bool saveBack)
{
    const int32_t index = IndexOfRecordLoan(record);
    if (index >= 0) ReleaseBitmap(FLoans[static_cast<size_t>(index)].Bitmap.get(), saveBack);
}

void TQXVirtualImageList::FreeRecord(int32_t index, bool remove)
{
    TQXImageRecord* record = FImages[static_cast<size_t>(index)].get();
    const int32_t loan = IndexOfRecordLoan(record);
    if (loan >= 0) FLoans.erase(FLoans.begin() + loan);
    UnmapRecord(record);
    if (remove) FImages.erase(FImages.begin() + index);
}

void TQXVirtualImageList::Delete(TQXImageRecord* record)
{
    const int32_t index = IndexOfImage(record);
    if (index < 0) return;
    FFreeBlocks.push_back(TFreeBlock{record->Offset, record->Size});
    FreeRecord(index, true);
    if (FImages.empty()) {
        FFileSize = FGrowthStep;
        FEndOfUsed = 0;
        ResetStore();
    }
}

void TQXVirtualImageList::ClearAll()
{
    FLoans.clear();
    for (auto& record : FImages) UnmapRecord(record.get());
    FImages.clear();
    FMappedRecords.clear();
    FMappedCount = 0;
    FFreeBlocks.clear();
    try {
        FFileBuffer->Close();
    } catch (...) {
        // Unmapped above; closing has nothing left to write.
    }
    FEndOfUsed = 0;
}

int32_t TQXVirtualImageList::IndexOfLoan(const TQXBitmap* bitmap) const
{
    if (!bitmap) return -1;
    for (size_t i = 0; i < FLoans.size(); ++i)
        if (FLoans[i].Bitmap.get() == bitmap) return static_cast<int32_t>(i);
    return -1;
}

int32_t TQXVirtualImageList::IndexOfRecordLoan(const TQXImageRecord* record) const
{
    if (!record || !record->LentOut) return -1;
    for (size_t i = 0; i < FLoans.size(); ++i)
        if (FLoans[i].Record == record) return static_cast<int32_t>(i);
    return -1;
}

int32_t TQXVirtualImageList::IndexOfImage(const TQXImageRecord* record) const
{
    for (size_t i = FImages.size(); i-- > 0;)
        if (FImages[i].get() == record) return static_cast<int32_t>(i);
    return -1;
}

// ---- Accessors ----

int32_t TQXVirtualImageList::GetImageWidth(TQXImageRecord* record)
{
    const int32_t loan = IndexOfRecordLoan(record);
    return loan >= 0 ? FLoans[static_cast<size_t>(loan)].Bitmap->GetWidth() : record->Width;
}

int32_t TQXVirtualImageList::GetImageHeight(TQXImageRecord* record)
{
    const int32_t loan = IndexOfRecordLoan(record);
    return loan >= 0 ? FLoans[static_cast<size_t>(loan)].Bitmap->GetHeight() : record->Height;
}

TQXPixelFormat TQXVirtualImageList::GetImagePixelFormat(TQXImageRecord* record)
{
    const int32_t loan = IndexOfRecordLoan(record);
    return loan >= 0 ? FLoans[static_cast<size_t>(loan)].Bitmap->GetPixelFormat() : record->PixelFormat;
}

uint8_t* TQXVirtualImageList::GetImageBits(TQXImageRecord* record)
{
    const int32_t loan = IndexOfRecordLoan(record);
    if (loan >= 0) {
        TQXBitmap& bitmap = *FLoans[static_cast<size_t>(loan)].Bitmap;
        return bitmap.GetHeight() > 0 ? bitmap.GetScanline(bitmap.GetHeight() - 1) : nullptr;
    }
    try {
        MapRecord(record, qxAccessRead);
    } catch (...) {
        return nullptr;
    }
    return record->Mapped;
}

uint8_t* TQXVirtualImageList::GetImagePalette(TQXImageRecord* record)
{
    const int32_t loan = IndexOfRecordLoan(record);
    if (loan >= 0) return reinterpret_cast<uint8_t*>(FLoans[static_cast<size_t>(loan)].Bitmap->GetPalette());
    if (record->PixelFormat != qx8p) return nullptr;
    uint8_t* bits = GetImageBits(record);
    return bits ? bits + PaletteOffset(*record) : nullptr;
}

uint8_t* TQXVirtualImageList::GetImageAlphaBits(TQXImageRecord* record)
{
    if (!record->HasAlpha) return nullptr;
    const int32_t loan = IndexOfRecordLoan(record);
    if (loan >= 0) {
        TQXBitmap* alpha = FLoans[static_cast<size_t>(loan)].Bitmap->AlphaChannel();
        return alpha && alpha->GetHeight() > 0 ? alpha->GetScanline(alpha->GetHeight() - 1) : nullptr;
    }
    uint8_t* bits = GetImageBits(record);
    if (!bits) return nullptr;
    uint8_t* flag = bits + AlphaFlagOffset(*record);
    return *flag != 0 ? nullptr : flag + 1;
}

}  // namespace imaging

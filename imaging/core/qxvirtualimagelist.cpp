#include "imaging/core/qxvirtualimagelist.h"

#include "imaging/core/qxkutils.h"
#include "platform/exceptions.h"

#include <algorithm>
#include <cstring>

namespace imaging {

namespace {

constexpr int64_t kPaletteBytes = 256 * 3;

int64_t RowBytes(const TQXImageRecord& r) { return ComputeRowLength(r.Width, r.BitsPerPixel, 32); }
int64_t AlphaRowBytes(const TQXImageRecord& r) { return ComputeRowLength(r.Width, 8, 32); }
int64_t PaletteOffset(const TQXImageRecord& r) { return int64_t(r.Height) * RowBytes(r); }
int64_t AlphaFlagOffset(const TQXImageRecord& r)
{
    return PaletteOffset(r) + (r.PixelFormat == qx8p ? kPaletteBytes : 0);
}

constexpr size_t kStageBytes = 1 << 20;

// A bitmap's rows when they lie in memory as one bottom-up block of rowBytes a row (the region's
// own layout), else nullptr.
uint8_t* BottomUpBlock(TQXBaseBitmap& bitmap, int64_t rowBytes)
{
    auto* b = dynamic_cast<TQXBitmap*>(&bitmap);
    if (!b || b->Location() == qxFile || b->SegmentCount() > 0 || b->GetRowLen() != rowBytes || b->GetHeight() <= 0)
        return nullptr;
    const int32_t h = b->GetHeight();
    uint8_t* bottom = b->GetScanline(h - 1);
    if (b->GetScanline(0) != bottom + int64_t(h - 1) * rowBytes) return nullptr;
    if (b->GetScanline(h / 2) != bottom + int64_t(h - 1 - h / 2) * rowBytes) return nullptr;
    return bottom;
}

// Writes a region's bytes in order straight to the store, through a reused staging buffer, so
// that neither a whole-region copy nor a fresh block is needed per image.
class TRegionWriter {
public:
    TRegionWriter(TQXFileBuffer& buffer, std::vector<uint8_t>& stage, int64_t offset)
        : FBuffer(buffer), FStage(stage), FOffset(offset)
    {
        if (FStage.size() < kStageBytes) FStage.resize(kStageBytes);
    }
    // The next n bytes of the region, to be filled by the caller.
    uint8_t* Take(size_t n)
    {
        if (FUsed + n > FStage.size()) {
            Flush();
            if (n > FStage.size()) FStage.resize(n);
        }
        uint8_t* p = FStage.data() + FUsed;
        FUsed += n;
        return p;
    }
    void Direct(const uint8_t* data, int64_t n)
    {
        Flush();
        FBuffer.WriteBytes(data, n, FOffset);
        FOffset += n;
    }
    void Flush()
    {
        if (FUsed == 0) return;
        FBuffer.WriteBytes(FStage.data(), int64_t(FUsed), FOffset);
        FOffset += int64_t(FUsed);
        FUsed = 0;
    }

private:
    TQXFileBuffer& FBuffer;
    std::vector<uint8_t>& FStage;
    int64_t FOffset;
    size_t FUsed = 0;
};

// Reads a region's bytes in order: from the record's mapped copy when it has one (which may
// hold changes not yet written back), else from the store through the staging buffer.
class TRegionReader {
public:
    TRegionReader(TQXFileBuffer& buffer, std::vector<uint8_t>& stage, const TQXImageRecord& record)
        : FBuffer(buffer), FStage(stage), FMapped(record.Mapped), FOffset(record.Offset),
          FEnd(record.Offset + record.Size)
    {
        if (!FMapped && FStage.size() < kStageBytes) FStage.resize(kStageBytes);
    }
    const uint8_t* Take(size_t n)
    {
        if (FMapped) {
            const uint8_t* p = FMapped + FPosition;
            FPosition += n;
            return p;
        }
        if (FAvailable < n) Refill(n);
        const uint8_t* p = FStage.data() + FStart;
        FStart += n;
        FAvailable -= n;
        return p;
    }
    void Direct(uint8_t* target, int64_t n)
    {
        if (FMapped) {
            std::memcpy(target, FMapped + FPosition, size_t(n));
            FPosition += size_t(n);
            return;
        }
        const size_t staged = std::min<size_t>(FAvailable, size_t(n));
        std::memcpy(target, FStage.data() + FStart, staged);
        FStart += staged;
        FAvailable -= staged;
        FBuffer.ReadBytes(target + staged, n - int64_t(staged), FOffset);
        FOffset += n - int64_t(staged);
    }

private:
    void Refill(size_t n)
    {
        std::memmove(FStage.data(), FStage.data() + FStart, FAvailable);
        FStart = 0;
        if (FStage.size() < n) FStage.resize(n);
        const int64_t want = std::min<int64_t>(int64_t(FStage.size() - FAvailable), FEnd - FOffset);
        if (int64_t(FAvailable) + want < int64_t(n)) throw plat::EReadError("Stream read error");
        FBuffer.ReadBytes(FStage.data() + FAvailable, want, FOffset);
        FOffset += want;
        FAvailable += size_t(want);
    }

    TQXFileBuffer& FBuffer;
    std::vector<uint8_t>& FStage;
    const uint8_t* FMapped;
    size_t FPosition = 0;  // in the mapped copy
    int64_t FOffset;       // next store byte not yet staged
    int64_t FEnd;
    size_t FStart = 0, FAvailable = 0;  // unread staged bytes
};

// Rows bottom row first, one at a time through the bitmap's row access (its rows may lie in
// segments or a temporary file), or in one transfer when they already have the region's layout.
void WriteRows(TRegionWriter& out, TQXBaseBitmap& bitmap, int32_t height, int64_t rowBytes)
{
    if (const uint8_t* block = BottomUpBlock(bitmap, rowBytes)) {
        out.Direct(block, int64_t(height) * rowBytes);
        return;
    }
    const size_t n = size_t(std::min<int64_t>(rowBytes, bitmap.GetRowLen()));
    for (int32_t i = 0; i < height; ++i) {
        uint8_t* target = out.Take(size_t(rowBytes));
        std::memcpy(target, bitmap.GetScanline(height - 1 - i), n);
        if (n < size_t(rowBytes)) std::memset(target + n, 0, size_t(rowBytes) - n);
    }
}

void ReadRows(TRegionReader& in, TQXBaseBitmap& bitmap, int32_t height, int64_t rowBytes)
{
    if (uint8_t* block = BottomUpBlock(bitmap, rowBytes)) {
        in.Direct(block, int64_t(height) * rowBytes);
        return;
    }
    const size_t n = size_t(std::min<int64_t>(rowBytes, bitmap.GetRowLen()));
    for (int32_t i = 0; i < height; ++i) std::memcpy(bitmap.GetScanline(height - 1 - i), in.Take(size_t(rowBytes)), n);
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
                                         TQXPixelFormat pixelFormat, bool hasAlpha, bool map)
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
    if (map) MapRecord(record, qxAccessWrite);
    return true;
}

// ---- Records ----

TQXImageRecord* TQXVirtualImageList::AddImage(int32_t width, int32_t height, int32_t bitsPerPixel,
                                              TQXPixelFormat pixelFormat, bool hasAlpha)
{
    auto record = std::make_unique<TQXImageRecord>();
    try {
        if (!AllocateRecord(record.get(), width, height, bitsPerPixel, pixelFormat, hasAlpha, true)) return nullptr;
    } catch (...) {
        // No memory for the mapping: the region it was given goes back to the free list.
        UnmapRecord(record.get());
        if (record->Size > 0) FFreeBlocks.push_back(TFreeBlock{record->Offset, record->Size});
        return nullptr;
    }
    FImages.push_back(std::move(record));
    return FImages.back().get();
}

TQXImageRecord* TQXVirtualImageList::AddBitmap(TQXBaseBitmap& bitmap)
{
    auto* full = dynamic_cast<TQXBitmap*>(&bitmap);
    const bool hasAlpha = full && full->AlphaChannel();
    auto record = std::make_unique<TQXImageRecord>();
    // The region is written straight to the store rather than through a mapping: the image
    // arrives whole, and the store is where it is going.
    try {
        if (!AllocateRecord(record.get(), bitmap.GetWidth(), bitmap.GetHeight(), bitmap.GetBitCount(),
                            bitmap.GetPixelFormat(), hasAlpha, false))
            return nullptr;
    } catch (...) {
        return nullptr;
    }
    try {
        WriteRecord(record.get(), bitmap);
    } catch (...) {
        // An image that did not reach the store is not reported as stored.
        FFreeBlocks.push_back(TFreeBlock{record->Offset, record->Size});
        return nullptr;
    }
    FImages.push_back(std::move(record));
    return FImages.back().get();
}

void TQXVirtualImageList::StoreRecord(TQXImageRecord* record, TQXBaseBitmap& bitmap)
{
    auto* full = dynamic_cast<TQXBitmap*>(&bitmap);
    const bool hasAlpha = full && full->AlphaChannel();
    const bool same = bitmap.GetWidth() == record->Width && bitmap.GetHeight() == record->Height &&
                      bitmap.GetBitCount() == record->BitsPerPixel &&
                      bitmap.GetPixelFormat() == record->PixelFormat && hasAlpha == record->HasAlpha;
    // A mapped copy would later be written back over what is written now.
    UnmapRecord(record);
    // A new size takes a new region; the old one is not offered to others.
    if (!same && !AllocateRecord(record, bitmap.GetWidth(), bitmap.GetHeight(), bitmap.GetBitCount(),
                                 bitmap.GetPixelFormat(), hasAlpha, false))
        return;
    WriteRecord(record, bitmap);
}

void TQXVirtualImageList::WriteRecord(TQXImageRecord* record, TQXBaseBitmap& bitmap)
{
    auto* full = dynamic_cast<TQXBitmap*>(&bitmap);
    TQXBitmap* alpha = full ? full->AlphaChannel() : nullptr;
    TRegionWriter out(*FFileBuffer, FStage, record->Offset);
    {
        std::unique_ptr<TQXBitmap::TAccessScope> scope;
        if (full) scope = std::make_unique<TQXBitmap::TAccessScope>(*full, qxAccessRead);
        WriteRows(out, bitmap, record->Height, RowBytes(*record));
    }
    if (record->PixelFormat == qx8p) {
        uint8_t* palette = out.Take(kPaletteBytes);
        std::memset(palette, 0, kPaletteBytes);
        if (const TQXRGB* source = bitmap.GetPalette())
            std::memcpy(palette, source, sizeof(TQXRGB) * size_t(std::clamp(bitmap.GetPaletteLen(), 0, 256)));
    }
    if (alpha) {
        *out.Take(1) = alpha->Full() ? 1 : 0;
        TQXBitmap::TAccessScope scope(*alpha, qxAccessRead);
        WriteRows(out, *alpha, record->Height, AlphaRowBytes(*record));
    }
    out.Flush();
}

void TQXVirtualImageList::LoadRecord(TQXImageRecord* record, TQXBitmap& bitmap)
{
    if (bitmap.GetPixelFormat() != record->PixelFormat || bitmap.GetWidth() != record->Width ||
        bitmap.GetHeight() != record->Height) {
        if (!bitmap.Allocate(record->Width, record->Height, record->PixelFormat)) return;
    }
    TRegionReader in(*FFileBuffer, FStage, *record);
    {
        TQXBitmap::TAccessScope scope(bitmap, qxAccessWrite);
        ReadRows(in, bitmap, record->Height, RowBytes(*record));
    }
    if (record->PixelFormat == qx8p) {
        const uint8_t* palette = in.Take(kPaletteBytes);
        if (bitmap.GetPalette())
            std::memcpy(bitmap.GetPalette(), palette, sizeof(TQXRGB) * size_t(std::min(bitmap.GetPaletteLen(), 256)));
    }
    if (!record->HasAlpha || *in.Take(1) != 0) {
        bitmap.RemoveAlphaChannel(false, 0);
        return;
    }
    TQXBitmap* alpha = bitmap.GetAlphaChannel();
    if (!alpha) return;
    {
        TQXBitmap::TAccessScope scope(*alpha, qxAccessWrite);
        ReadRows(in, *alpha, record->Height, AlphaRowBytes(*record));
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
    // While lent out the record is served from the bitmap: a mapped copy would only hold the
    // picture a second time.
    UnmapRecord(record);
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

// TQXBitmap's row stores: choosing and creating them, reaching rows, moving an image between
// stores and bitmaps, and borrowing a caller's buffer or platform bitmap.
#include "imaging/core/qxbitmap.h"

#include "imaging/core/qxkutils.h"
#include "imaging/core/qxkutils_memory.h"
#include "imaging/core/imaging_utils.h"
#include "platform/graphics.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace imaging {

namespace {

constexpr uint64_t kBlockSlack = 128;  // room to align the block's first row to 64 bytes
constexpr uint64_t kMinExtraSegmentBytes = 10485760;
// Stores below this size are not checked against physical memory (no machine has less).
constexpr uint64_t kSmallStore = uint64_t{16} << 20;

// Platform formats whose rows no TQXPixelFormat describes; the platform bitmap is switched to
// 24 bits before its rows are used.
bool NeedsTrueColourSwitch(plat::TPixelFormat format)
{
    return format == plat::pf4bit || format == plat::pf15bit || format == plat::pf16bit || format == plat::pfDevice ||
           format == plat::pfCustom;
}

// Total physical memory, or no limit when the system does not say.
uint64_t PhysicalMemoryLimit()
{
    const uint64_t total = GetPhysicalMemory(false);
    return total == 0 ? UINT64_MAX : total;
}

}  // namespace

// ---- Allocation ----

bool TQXBitmap::Allocate(int32_t width, int32_t height, TQXPixelFormat pixelFormat)
{
    return AllocateFor(width, height, pixelFormat, false);
}

bool TQXBitmap::AllocateForOverwrite(int32_t width, int32_t height, TQXPixelFormat pixelFormat)
{
    if (!AllocateFor(width, height, pixelFormat, pixelFormat < kPixelFormatCount)) return false;
    if (FUnwrittenBlock) {
        // Whole bytes of pixels; a 1-bit row's last byte is cleared too, so that its spare bits
        // read 0 when the caller writes only the pixels' bits.
        const size_t used = size_t(FWidth) * size_t(FBitCount) / 8;
        if (used < size_t(FRowLen))
            for (int32_t y = 0; y < FHeight; ++y) std::memset(FPixels + size_t(y) * size_t(FRowLen) + used, 0, size_t(FRowLen) - used);
        FUnwrittenBlock = false;  // the caller writes the rest
    }
    return true;
}

bool TQXBitmap::AllocateFor(int32_t width, int32_t height, TQXPixelFormat pixelFormat, bool uninitialised)
{
    if (!FReallocPending && width == FWidth && height == FHeight && pixelFormat == FPixelFormat) return true;
    if (!FTBitmapNotOwned)
        FreeImage(true);
    else
        FAlphaChannel.reset();
    FWidth = width;
    FHeight = height;
    FPixelFormat = pixelFormat;
    const bool ok = AllocateStorage(uninitialised);
    if (!ok) {
        FWidth = 0;
        FHeight = 0;
        FRowLen = 0;
    }
    FReallocPending = false;
    return ok;
}

bool TQXBitmap::AllocateStorage(bool uninitialised)
{
    FTopDown = false;  // own storage is never mirrored
    if (FWidth <= 0 || FHeight <= 0 || FPixelFormat == qxNull || FPixelFormat >= kPixelFormatCount) return false;
    FPalette.assign(FPixelFormat == qx8p ? 256 : 0, TQXRGB{0, 0, 0});
    FBitCount = PixelFormatBitCount[FPixelFormat];
    FChannelCount = PixelFormatChannelCount[FPixelFormat];
    FRowLen = ComputeRowLength(FWidth, FBitCount, FRowAlign);
    if (FRowLen <= 0) return false;  // rows longer than the engine addresses, or a bad alignment
    const uint64_t size = uint64_t(FRowLen) * uint64_t(FHeight);

    if (FLocation == qxFile && int64_t(size) < FMemoryThreshold)
        FLocation = qxMemory;
    else if (FLocation == qxMemory && int64_t(size) > FMemoryThreshold)
        FLocation = qxFile;

    if (FLocation == qxFile && !OpenFile(size)) FLocation = qxMemory;
    if (FLocation == qxMemory) {
        // A store larger than the machine's memory is not tried: under overcommit it would be
        // granted and then end the process.
        const bool fits = size < kSmallStore || size <= PhysicalMemoryLimit();
        if (!fits || (!AllocateBlock(size, uninitialised) && !AllocateSegments())) {
            if (!BitmapFileFallback) return false;
            FLocation = qxFile;
            if (!OpenFile(size)) return false;
        }
    } else if (FLocation == qxTBitmap) {
        if (!AllocateTBitmap(size)) return false;
    }
    FFull = false;
    return true;
}

bool TQXBitmap::OpenFile(uint64_t size)
{
    return FFileBuffer->Open(u"IMG", true, static_cast<int64_t>(size));
}

bool TQXBitmap::AllocateBlock(uint64_t size, bool uninitialised)
{
    FUnwrittenBlock = false;
    FBlock = nullptr;
    FPixels = nullptr;
    if (size > SIZE_MAX - kBlockSlack) return false;
    if (AllocationFaults().Block && AllocationFaults().Block(size)) return false;
    const size_t bytes = static_cast<size_t>(size + kBlockSlack);
    switch (FAllocatorKind) {
    case 0: FBlock = TryGetMem(static_cast<int64_t>(bytes)).release(); break;
    case 1: FBlock = GlobalAllocZero(bytes); break;
    default:
        FBlock = uninitialised ? AllocLargeUninitialised(bytes) : AllocLarge(bytes);
        FUnwrittenBlock = uninitialised && FBlock != nullptr;
        break;
    }
    if (!FBlock) return false;
    const uintptr_t at = reinterpret_cast<uintptr_t>(FBlock);
    FPixels = reinterpret_cast<uint8_t*>((at + 63) & ~uintptr_t{63});
    return true;
}

void TQXBitmap::ZeroUnwrittenBlock()
{
    if (FUnwrittenBlock && FPixels != nullptr) std::memset(FPixels, 0, size_t(FRowLen) * size_t(FHeight));
    FUnwrittenBlock = false;
}

void TQXBitmap::FreeBlock()
{
    FUnwrittenBlock = false;
    if (!FBlock) return;
    switch (FAllocatorKind) {
    case 0: delete[] static_cast<uint8_t*>(FBlock); break;
    case 1: GlobalFreeAndNil(FBlock); break;
    default: FreeLarge(FBlock); break;
    }
    FBlock = nullptr;
}

bool TQXBitmap::AllocateSegments()
{
    FreeSegments();
    if (!BitmapSegmentedAllocation) return false;
    for (int64_t n = 4;; n *= 2) {
        const int64_t rowsPerSegment = (int64_t(FHeight) + n - 1) / n;
        const uint64_t segmentBytes = uint64_t(rowsPerSegment) * uint64_t(FRowLen);
        if (segmentBytes < kMinExtraSegmentBytes && n > 4) return false;
        std::vector<void*> segments(static_cast<size_t>(n), nullptr);
        bool complete = true;
        for (void*& segment : segments) {
            if ((AllocationFaults().Segment && AllocationFaults().Segment(segmentBytes)) || segmentBytes > SIZE_MAX) {
                complete = false;
                break;
            }
            segment = GlobalAllocZero(static_cast<size_t>(segmentBytes));
            if (!segment) {
                complete = false;
                break;
            }
        }
        if (complete) {
            FSegments = std::move(segments);
            FSegmentCount = static_cast<int32_t>(n);
            FRowsPerSegment = static_cast<int32_t>(rowsPerSegment);
            return true;
        }
        for (void*& segment : segments) GlobalFreeAndNil(segment);
        if (n * 2 >= FHeight) return false;
    }
}

void TQXBitmap::FreeSegments()
{
    for (void*& segment : FSegments) GlobalFreeAndNil(segment);
    FSegments.clear();
    FSegmentCount = 0;
    FRowsPerSegment = 0;
}

bool TQXBitmap::AllocateTBitmap(uint64_t size)
{
    if (size >= kSmallStore && size > PhysicalMemoryLimit()) return false;
    try {
        plat::TPixelFormat format;
        switch (FPixelFormat) {
        case qx1g: format = plat::pf1bit; break;
        case qx8p:
        case qx8g: format = plat::pf8bit; break;
        case qx16g:
            // 16-bit grey lives as 8-bit grey here.
            format = plat::pf8bit;
            FPixelFormat = qx8g;
            FBitCount = PixelFormatBitCount[qx8g];
            FChannelCount = PixelFormatChannelCount[qx8g];
            FRowLen = ComputeRowLength(FWidth, FBitCount, FRowAlign);
            break;
        case qx24RGB: format = plat::pf24bit; break;
        case qx32RGB: format = plat::pf32bit; break;
        // The platform bitmap has no layout for these; the refusal reaches nobody.
        default: return false;
        }
        // A platform bitmap already there (a caller's, or the one Assign reshapes) is reused.
        if (FTBitmapStore == nullptr) {
            FOwnedTBitmap = std::make_unique<plat::TBitmap>();
            FTBitmapStore = FOwnedTBitmap.get();
            FTBitmapNotOwned = false;
        }
        plat::TBitmap& b = *FTBitmapStore;
        b.SetWidth(1);
        b.SetHeight(1);
        b.SetPixelFormat(plat::pfDevice);
        b.SetPixelFormat(format);
        b.SetSize(FWidth, FHeight);  // once: each dimension set alone would rebuild and copy the bitmap
        if (FPixelFormat == qx8g) SetGrayPaletteTBitmap(b);
        if (FPixelFormat == qx8p) PaletteToTBitmap();  // not the grey ramp, which would read as qx8g
        BuildRowTable();
        // New rows read as zeros, as in the other stores.
        const size_t stride = static_cast<size_t>(b.RowStride());
        for (uint8_t* row : FRowTable) std::memset(row, 0, stride);
        FSyncedChangeCount = b.ChangeCount();
        FSynced = true;
    } catch (...) {
        return false;
    }
    return true;
}

// ---- Freeing ----

void TQXBitmap::FreeImage(bool freeAlpha)
{
    if (freeAlpha) FAlphaChannel.reset();
    FPalette.clear();
    // Storage goes even when a file row cannot be written back; the failure is raised after.
    std::exception_ptr failure;
    try {
        ReleaseFileRows();
        FFileBuffer->Close();
    } catch (...) {
        failure = std::current_exception();
    }
    FHeldRows.clear();
    FMappedRow = nullptr;
    if (!FMemoryNotOwned) FreeBlock();
    FOwnedTBitmap.reset();
    FTBitmapStore = nullptr;
    FRowTable.clear();
    FreeSegments();
    FBlock = nullptr;
    FPixels = nullptr;
    FWidth = FHeight = FRowLen = FBitCount = FChannelCount = 0;
    FFull = FTBitmapNotOwned = FMemoryNotOwned = false;
    FTopDown = false;
    FSynced = false;
    if (failure) std::rethrow_exception(failure);
}

// ---- Rows ----

// Row `row` as the store holds it (no TopDown step).
uint8_t* TQXBitmap::StoredRow(int32_t row)
{
    if (FSegmentCount > 0)
        return static_cast<uint8_t*>(FSegments[static_cast<size_t>(row / FRowsPerSegment)]) +
               size_t(row % FRowsPerSegment) * size_t(FRowLen);
    return FPixels + size_t(FRowLen) * size_t(FHeight - 1 - row);
}

void TQXBitmap::ReleaseMappedRow()
{
    if (!FMappedRow) return;
    uint8_t* row = FMappedRow;
    FMappedRow = nullptr;
    FFileBuffer->Unmap(row);
}

uint8_t* TQXBitmap::GetScanline(int32_t row)
{
    if (FTopDown) row = FHeight - 1 - row;
    switch (FLocation) {
    case qxMemory: return FPixels || FSegmentCount > 0 ? StoredRow(row) : nullptr;
    case qxFile:
        if (!FFileBuffer->IsOpen()) return nullptr;
        ReleaseMappedRow();
        FMappedRow = FFileBuffer->Map(FAccess, FRowLen, int64_t(row) * FRowLen);
        return FMappedRow;
    case qxTBitmap: return size_t(row) < FRowTable.size() ? FRowTable[size_t(row)] : nullptr;
    }
    return nullptr;
}

uint8_t* TQXBitmap::AcquireRow(int32_t row)
{
    switch (FLocation) {
    case qxMemory: return FPixels || FSegmentCount > 0 ? StoredRow(row) : nullptr;
    case qxFile: {
        if (!FFileBuffer->IsOpen()) return nullptr;
        ReleaseMappedRow();
        uint8_t* copy = FFileBuffer->Map(FAccess, FRowLen, int64_t(row) * FRowLen);
        FHeldRows[row].push_back(copy);
        return copy;
    }
    case qxTBitmap: return size_t(row) < FRowTable.size() ? FRowTable[size_t(row)] : nullptr;
    }
    return nullptr;
}

void TQXBitmap::ReleaseRow(int32_t row)
{
    if (FLocation != qxFile) return;
    const auto it = FHeldRows.find(row);
    if (it == FHeldRows.end()) return;
    uint8_t* copy = it->second.front();
    it->second.erase(it->second.begin());
    if (it->second.empty()) FHeldRows.erase(it);
    FFileBuffer->Unmap(copy);
}

void TQXBitmap::ReleaseFileRows()
{
    // The mapped row is always the most recent mapping (AcquireRow releases it), so unmapping
    // newest first releases it, then the held rows from the last acquired to the first.
    FMappedRow = nullptr;
    FHeldRows.clear();
    FFileBuffer->UnmapAll();
}

// ---- Moving images ----

void TQXBitmap::ResetFields()
{
    FHeldRows.clear();
    FMappedRow = nullptr;
    FPalette.clear();
    FAlphaChannel.reset();
    FPixels = nullptr;
    FBlock = nullptr;
    FTBitmapStore = nullptr;
    FOwnedTBitmap.reset();
    FRowTable.clear();
    FSegments.clear();
    FSegmentCount = FRowsPerSegment = 0;
    FWidth = FHeight = FBitCount = FChannelCount = FRowLen = 0;
    FPixelFormat = qxNull;
    FFull = FTBitmapNotOwned = FMemoryNotOwned = FTopDown = false;
    FSynced = false;
    FReallocPending = true;
}

void TQXBitmap::TransferTo(TQXBitmap& target)
{
    if (&target == this) return;
    target.FreeImage(true);
    target.FWidth = FWidth;
    target.FHeight = FHeight;
    target.FBitCount = FBitCount;
    target.FChannelCount = FChannelCount;
    target.FMappedRow = FMappedRow;
    target.FRowLen = FRowLen;
    target.FPixelFormat = FPixelFormat;
    target.FPalette = std::move(FPalette);
    target.FAlphaChannel = std::move(FAlphaChannel);
    target.FIsAlphaChannel = FIsAlphaChannel;
    target.FPixels = FPixels;
    target.FBlock = FBlock;
    target.FTBitmapStore = FTBitmapStore;
    target.FOwnedTBitmap = std::move(FOwnedTBitmap);
    target.FLocation = FLocation;
    target.FFull = FFull;
    target.FTBitmapNotOwned = FTBitmapNotOwned;
    target.FMemoryNotOwned = FMemoryNotOwned;
    target.FRowTable = std::move(FRowTable);
    target.FSegmentCount = FSegmentCount;
    target.FSegments = std::move(FSegments);
    target.FRowsPerSegment = FRowsPerSegment;
    target.FTopDown = FTopDown;
    target.FBWConversion = FBWConversion;
    target.FRowAlign = FRowAlign;
    target.FAllocatorKind = FAllocatorKind;
    target.FSyncedChangeCount = FSyncedChangeCount;
    target.FSynced = FSynced;
    // The file store and its held rows go with the image; the target's (closed) buffer is the
    // one this bitmap starts afresh with.
    std::swap(target.FFileBuffer, FFileBuffer);
    std::swap(target.FHeldRows, FHeldRows);
    const TQXLocation location = FLocation;
    const bool isAlpha = FIsAlphaChannel;
    std::unique_ptr<TQXFileBuffer> fresh = std::move(FFileBuffer);
    ResetFields();
    FFileBuffer = std::move(fresh);
    FLocation = location;
    FIsAlphaChannel = isAlpha;
}

void TQXBitmap::CopyRowsFrom(TQXBitmap& source)
{
    const uint8_t sourceAccess = source.FAccess;
    const uint8_t ownAccess = FAccess;
    source.FAccess = qxAccessRead;
    FAccess = qxAccessWrite;  // every byte of a new row is written: nothing to read first
    try {
        const bool narrowGrey = source.FPixelFormat == qx16g && FPixelFormat == qx8g;
        const size_t length = static_cast<size_t>(std::min(source.FRowLen, FRowLen));
        for (int32_t y = 0; y < FHeight; ++y) {
            const uint8_t* from = source.GetScanline(y);
            uint8_t* to = GetScanline(y);
            if (narrowGrey) {
                for (int32_t x = 0; x < FWidth; ++x) to[x] = from[2 * size_t(x) + 1];  // W shr 8, little-endian
            } else {
                std::memcpy(to, from, length);
            }
        }
        ReleaseFileRows();
        source.ReleaseFileRows();
    } catch (...) {
        source.FAccess = sourceAccess;
        FAccess = ownAccess;
        throw;
    }
    source.FAccess = sourceAccess;
    FAccess = ownAccess;
    const size_t entries = std::min(source.FPalette.size(), FPalette.size());
    std::copy_n(source.FPalette.begin(), entries, FPalette.begin());
}

void TQXBitmap::SetLocation(TQXLocation location)
{
    if (location == FLocation) return;
    FReallocPending = true;
    if (FWidth <= 0 || FHeight <= 0 || FRowLen <= 0) {
        // Nothing to move: the next Allocate starts in the new store.
        FreeImage(true);
        FLocation = location;
        return;
    }
    TQXBitmap temporary;
    TransferTo(temporary);
    FLocation = location;
    if (!Allocate(temporary.FWidth, temporary.FHeight, temporary.FPixelFormat) || FLocation == temporary.FLocation) {
        // The store cannot be had, or the policy put the image back where it was: hand the
        // image back untouched.
        temporary.TransferTo(*this);
        FReallocPending = false;
        return;
    }
    CopyRowsFrom(temporary);
    PaletteToTBitmap();
    FIsAlphaChannel = temporary.FIsAlphaChannel;
    FAlphaChannel = std::move(temporary.FAlphaChannel);
    FFull = false;
}

void TQXBitmap::SetRowAlign(int32_t bits)
{
    if (bits == FRowAlign) return;
    FReallocPending = true;
    if (FLocation != qxMemory) return;
    if (IsEmpty()) {
        // No rows to move: the next Allocate uses the new alignment.
        FRowAlign = bits;
        return;
    }
    TQXBitmap temporary;
    TransferTo(temporary);
    FRowAlign = bits;
    if (!Allocate(temporary.FWidth, temporary.FHeight, temporary.FPixelFormat) || FLocation != qxMemory) {
        // No rows of this alignment (or only in another store): keep the image as it was.
        const int32_t keep = temporary.FRowAlign;
        FreeImage(true);
        temporary.TransferTo(*this);
        FRowAlign = keep;
        FReallocPending = false;
        return;
    }
    CopyRowsFrom(temporary);
    // The alpha channel has the same pixels either way: take it over.
    FAlphaChannel = std::move(temporary.FAlphaChannel);
}

// ---- The platform bitmap store ----

plat::TBitmap* TQXBitmap::GetTBitmap()
{
    SetLocation(qxTBitmap);
    if (FLocation != qxTBitmap || FTBitmapStore == nullptr) return nullptr;
    ApplyRowFlipTransform();
    return FTBitmapStore;
}

plat::TCanvas* TQXBitmap::GetCanvas()
{
    if (FLocation == qxMemory || FLocation == qxFile) SetLocation(qxTBitmap);
    if (FLocation != qxTBitmap || FTBitmapStore == nullptr) return nullptr;
    ApplyRowFlipTransform();
    return &FTBitmapStore->Canvas();
}

void TQXBitmap::ApplyRowFlipTransform()
{
    if (FTBitmapStore == nullptr) return;
    // Only the DC's transform is set here: the canvas's tools are selected when something draws.
    plat::HDC dc = FTBitmapStore->Canvas().RawHandle();
    if (FTopDown) {
        plat::SetGraphicsMode(dc, plat::GM_ADVANCED);
        plat::XFORM flip;
        flip.eM22 = -1;
        flip.eDy = static_cast<float>(FHeight - 1);
        plat::SetWorldTransform(dc, &flip);
    } else if (plat::GetGraphicsMode(dc) == plat::GM_ADVANCED) {
        plat::ModifyWorldTransform(dc, nullptr, plat::MWT_IDENTITY);
    }
}

void TQXBitmap::BuildRowTable()
{
    FRowTable.clear();
    if (FTBitmapStore == nullptr) return;
    const int32_t height = FTBitmapStore->Height();
    if (FTBitmapStore->Empty() || height <= 0) return;
    FRowTable.resize(static_cast<size_t>(height));
    for (int32_t y = 0; y < height; ++y) FRowTable[size_t(y)] = static_cast<uint8_t*>(FTBitmapStore->ScanLine(y));
}

void TQXBitmap::PaletteToTBitmap()
{
    if (FLocation != qxTBitmap || FTBitmapStore == nullptr || FPalette.empty()) return;
    std::vector<plat::PALETTEENTRY> entries(FPalette.size());
    for (size_t i = 0; i < entries.size(); ++i)
        entries[i] = plat::PALETTEENTRY{FPalette[i].r, FPalette[i].g, FPalette[i].b, 0};
    FTBitmapStore->SetPaletteEntries(entries);
}

void TQXBitmap::SyncFromTBitmap()
{
    plat::TBitmap* b = FTBitmapStore;
    if (b == nullptr) return;
    if (FSynced && b->ChangeCount() == FSyncedChangeCount) return;
    // Rows of 4, 15 and 16 bits (and the device format) have no engine format.
    if (NeedsTrueColourSwitch(b->PixelFormat())) b->SetPixelFormat(plat::pf24bit);
    TQXPixelFormat format;
    switch (b->PixelFormat()) {
    case plat::pf1bit: format = qx1g; break;
    case plat::pf8bit: format = FIsAlphaChannel || IsGrayPaletteTBitmap(*b) ? qx8g : qx8p; break;
    case plat::pf32bit: format = qx32RGB; break;
    default: format = qx24RGB; break;
    }
    if (b->Width() != FWidth || b->Height() != FHeight || format != FPixelFormat) {
        FWidth = b->Width();
        FHeight = b->Height();
        FPixelFormat = format;
        FBitCount = PixelFormatBitCount[format];
        FChannelCount = PixelFormatChannelCount[format];
        FRowLen = ComputeRowLength(FWidth, FBitCount, FRowAlign);
        FPalette.resize(format == qx8p ? 256 : 0, TQXRGB{0, 0, 0});
        if (FAlphaChannel && (FAlphaChannel->FWidth != FWidth || FAlphaChannel->FHeight != FHeight))
            FAlphaChannel->Allocate(FWidth, FHeight, qx8g);
        BuildRowTable();
    }
    if (FHeight > 0 && !FRowTable.empty() && !b->Empty() && b->ScanLine(0) != FRowTable[0]) BuildRowTable();
    if (FPixelFormat == qx8p && b->PixelFormat() == plat::pf8bit) {
        const std::vector<plat::PALETTEENTRY> entries = b->PaletteEntries();
        const size_t n = std::min(entries.size(), FPalette.size());
        for (size_t i = 0; i < n; ++i) FPalette[i] = TQXRGB{entries[i].peBlue, entries[i].peGreen, entries[i].peRed};
    }
    FSyncedChangeCount = b->ChangeCount();
    FSynced = true;
}

// ---- Views of a caller's storage ----

void TQXBitmap::ReleaseOwnedStores()
{
    // Owned storage that a borrowed one replaces would otherwise be lost.
    ReleaseFileRows();
    FFileBuffer->Close();
    if (!FMemoryNotOwned) FreeBlock();
    FBlock = nullptr;
    FPixels = nullptr;
    FreeSegments();
    FOwnedTBitmap.reset();
    FTBitmapStore = nullptr;
    FRowTable.clear();
    FTBitmapNotOwned = FMemoryNotOwned = false;
}

void TQXBitmap::EncapsulateTBitmap(plat::TBitmap* bitmap, bool freeFirst)
{
    if (freeFirst) FreeImage(true);
    if (bitmap == nullptr) return;
    if (bitmap == FTBitmapStore && bitmap->Width() == FWidth && bitmap->Height() == FHeight &&
        PixelFormatToQXPixelFormat(bitmap->PixelFormat()) == FPixelFormat)
        return;
    if (bitmap != FTBitmapStore) ReleaseOwnedStores();
    if (NeedsTrueColourSwitch(bitmap->PixelFormat())) bitmap->SetPixelFormat(plat::pf24bit);
    switch (bitmap->PixelFormat()) {
    case plat::pf1bit: FPixelFormat = qx1g; break;
    case plat::pf24bit: FPixelFormat = qx24RGB; break;
    case plat::pf32bit: FPixelFormat = qx32RGB; break;
    default: break;  // 8 bits: settled by SyncFromTBitmap
    }
    FWidth = bitmap->Width();
    FHeight = bitmap->Height();
    FBitCount = PixelFormatBitCount[FPixelFormat];
    FChannelCount = PixelFormatChannelCount[FPixelFormat];
    FRowLen = ComputeRowLength(FWidth, FBitCount, FRowAlign);
    FLocation = qxTBitmap;
    FTopDown = false;
    if (FOwnedTBitmap.get() != bitmap) FOwnedTBitmap.reset();
    FTBitmapNotOwned = FOwnedTBitmap == nullptr;
    FTBitmapStore = bitmap;
    BuildRowTable();
    FSynced = false;
    SyncFromTBitmap();
}

void TQXBitmap::EncapsulateMemory(void* buffer, int32_t width, int32_t height, TQXPixelFormat pixelFormat,
                                  bool freeFirst, bool topDown)
{
    if (freeFirst) FreeImage(true);
    if (buffer == nullptr) return;
    ReleaseOwnedStores();
    if (pixelFormat >= kPixelFormatCount) pixelFormat = qxNull;
    FWidth = width;
    FHeight = height;
    FPixelFormat = pixelFormat;
    FBitCount = PixelFormatBitCount[pixelFormat];
    FChannelCount = PixelFormatChannelCount[pixelFormat];
    FRowLen = width > 0 && height > 0 ? ComputeRowLength(width, FBitCount, FRowAlign) : 0;
    if (FRowLen <= 0) FWidth = FHeight = FRowLen = 0;
    FLocation = qxMemory;
    FMemoryNotOwned = true;
    FBlock = buffer;
    FPixels = static_cast<uint8_t*>(buffer);
    FTopDown = topDown;
    if (pixelFormat == qx8p && FPalette.empty()) FPalette.assign(256, TQXRGB{0, 0, 0});
    BuildRowTable();
    FSynced = false;
}

}  // namespace imaging

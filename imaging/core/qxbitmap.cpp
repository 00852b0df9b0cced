// TQXBitmap: construction, the size and format getters, the palette and the single-pixel
// accessors. The stores themselves are in qxbitmap_storage.cpp.
#include "imaging/core/qxbitmap.h"

#include "imaging/core/qxkutils_memory.h"
#include "platform/graphics.h"

#include <cstring>

namespace imaging {

int64_t BitmapMemoryThreshold = -1;
bool BitmapFileFallback = true;
bool BitmapSegmentedAllocation = true;

namespace {

constexpr int64_t kFallbackThreshold = 33554432;  // 32 MiB when the system reports no memory

int64_t InitialMemoryThreshold()
{
    if (BitmapMemoryThreshold != -1) return BitmapMemoryThreshold;
    const uint64_t physical = GetPhysicalMemory(false);
    if (physical == 0) return kFallbackThreshold;
    return static_cast<int64_t>(static_cast<double>(physical) / 1.3);
}

template <typename T>
T LoadAt(const uint8_t* p)
{
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

template <typename T>
void StoreAt(uint8_t* p, T v)
{
    std::memcpy(p, &v, sizeof v);
}

}  // namespace

TQXBitmap::TQXBitmap() : FFileBuffer(std::make_unique<TQXFileBuffer>()), FMemoryThreshold(InitialMemoryThreshold()) {}

TQXBitmap::TQXBitmap(int32_t width, int32_t height, TQXPixelFormat pixelFormat) : TQXBitmap()
{
    Allocate(width, height, pixelFormat);
}

TQXBitmap::~TQXBitmap()
{
    try {
        FreeImage(true);
    } catch (...) {
        // A failed write-back of a file row has no one to go to now.
    }
}

// ---- Getters: a qxTBitmap store may have been changed behind the engine's back ----

int32_t TQXBitmap::GetBitCount()
{
    if (FLocation == qxTBitmap) SyncFromTBitmap();
    return FBitCount;
}

int32_t TQXBitmap::GetHeight()
{
    if (FLocation == qxTBitmap) SyncFromTBitmap();
    return FHeight;
}

int32_t TQXBitmap::GetWidth()
{
    if (FLocation == qxTBitmap) SyncFromTBitmap();
    return FWidth;
}

TQXPixelFormat TQXBitmap::GetPixelFormat()
{
    if (FLocation == qxTBitmap) SyncFromTBitmap();
    return FPixelFormat;
}

int32_t TQXBitmap::GetRowLen()
{
    if (FLocation == qxTBitmap) SyncFromTBitmap();
    return FRowLen;
}

int32_t TQXBitmap::GetChannelCount()
{
    if (FLocation == qxTBitmap) SyncFromTBitmap();
    return FChannelCount;
}

bool TQXBitmap::IsEmpty()
{
    if (FLocation == qxTBitmap) SyncFromTBitmap();
    return FWidth == 0 || FHeight == 0 || FRowLen == 0 || FBitCount == 0;
}

// ---- Palette ----

void TQXBitmap::GetPaletteColor(int32_t index, TQXRGB& value)
{
    if (index >= 0 && index < GetPaletteLen()) value = FPalette[static_cast<size_t>(index)];
}

void TQXBitmap::SetPaletteColor(int32_t index, uint32_t value)
{
    if (index < 0 || index >= GetPaletteLen()) return;
    FPalette[static_cast<size_t>(index)] = TQXRGB{static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                                                  static_cast<uint8_t>(value >> 16)};
    if (FLocation == qxTBitmap) PaletteToTBitmap();
}

void TQXBitmap::CopyPaletteTo(TQXBaseBitmap* target)
{
    auto* t = dynamic_cast<TQXBitmap*>(target);
    if (t == nullptr || t == this) return;
    t->FPalette.clear();
    t->FPaletteUsed = 256;
    if (FPalette.empty()) return;
    t->FPalette = FPalette;
    t->FPaletteUsed = FPaletteUsed;
    if (t->FLocation == qxTBitmap) t->PaletteToTBitmap();
}

// ---- Single pixels ----

uint8_t TQXBitmap::GetPixel8(int32_t x, int32_t y) { return GetScanline(y)[x]; }

void TQXBitmap::SetPixel8(int32_t x, int32_t y, uint8_t value)
{
    GetScanline(y)[x] = value;
    if (value != 255) FFull = false;
}

uint16_t TQXBitmap::GetPixel16(int32_t x, int32_t y) { return LoadAt<uint16_t>(GetScanline(y) + 2 * size_t(x)); }

void TQXBitmap::SetPixel16(int32_t x, int32_t y, uint16_t value)
{
    StoreAt(GetScanline(y) + 2 * size_t(x), value);
    if (value != 65535) FFull = false;
}

float TQXBitmap::GetPixelFloat(int32_t x, int32_t y) { return LoadAt<float>(GetScanline(y) + 4 * size_t(x)); }

void TQXBitmap::SetPixelFloat(int32_t x, int32_t y, float value)
{
    StoreAt(GetScanline(y) + 4 * size_t(x), value);
    if (!(value >= 1.0f)) FFull = false;
}

uint32_t TQXBitmap::GetPixel32(int32_t x, int32_t y) { return LoadAt<uint32_t>(GetScanline(y) + 4 * size_t(x)); }

void TQXBitmap::SetPixel32(int32_t x, int32_t y, uint32_t value) { StoreAt(GetScanline(y) + 4 * size_t(x), value); }

TQXRGB TQXBitmap::GetPixel24(int32_t x, int32_t y) { return LoadAt<TQXRGB>(GetScanline(y) + 3 * size_t(x)); }

void TQXBitmap::SetPixel24(int32_t x, int32_t y, TQXRGB value) { StoreAt(GetScanline(y) + 3 * size_t(x), value); }

TQXRGB* TQXBitmap::GetRGBPixelPtr(int32_t x, int32_t y)
{
    return reinterpret_cast<TQXRGB*>(GetScanline(y) + 3 * size_t(x));
}

TQXRGB48 TQXBitmap::GetPixel48(int32_t x, int32_t y) { return LoadAt<TQXRGB48>(GetScanline(y) + 6 * size_t(x)); }

void TQXBitmap::SetPixel48(int32_t x, int32_t y, TQXRGB48 value)
{
    StoreAt(GetScanline(y) + 6 * size_t(x), value);
    if (value.r != 65535 || value.g != 65535 || value.b != 65535) FFull = false;
}

}  // namespace imaging

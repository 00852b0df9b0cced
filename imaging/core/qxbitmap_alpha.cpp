// TQXBitmap's alpha channel: a qx8g bitmap of the owner's size, 255 opaque, created on first
// request; merging it away over a background, per-pixel access, rectangle merges and the Full flag.
#include "imaging/core/qxbitmap.h"

#include "imaging/core/qxbitmap_rect.h"
#include "imaging/core/qxmask.h"
#include "imaging/proc/proc_routines.h"

#include <algorithm>
#include <cstring>

namespace imaging {

std::unique_ptr<TQXBitmap> TQXBitmap::CreateAsAlphaChannel(int32_t width, int32_t height, TQXLocation location)
{
    auto alpha = std::make_unique<TQXBitmap>();
    alpha->FIsAlphaChannel = true;
    alpha->FLocation = location == qxTBitmap ? qxMemory : location;
    alpha->Allocate(width, height, qx8g);
    alpha->Fill(255);
    return alpha;
}

TQXBitmap* TQXBitmap::GetAlphaChannel()
{
    if (FIsAlphaChannel) return nullptr;
    if (!FAlphaChannel) FAlphaChannel = CreateAsAlphaChannel(GetWidth(), GetHeight(), FLocation);
    return FAlphaChannel.get();
}

std::unique_ptr<TQXBitmap> TQXBitmap::AttachAlphaChannel(std::unique_ptr<TQXBitmap> alpha)
{
    if (alpha) alpha->FIsAlphaChannel = true;
    std::swap(FAlphaChannel, alpha);
    return alpha;
}

void TQXBitmap::RemoveAlphaChannel(bool merge, plat::TColor background)
{
    if (FIsAlphaChannel || !FAlphaChannel) return;
    TQXBitmap& alpha = *FAlphaChannel;
    if (merge && GetPixelFormat() == qx24RGB && alpha.GetPixelFormat() == qx8g) {
        const TQXRGB bg = TColorToRGB(background);
        const int32_t width = std::min(FWidth, alpha.GetWidth());
        const int32_t height = std::min(FHeight, alpha.GetHeight());
        const uint8_t alphaAccess = alpha.FAccess;
        alpha.FAccess = qxAccessRead;
        for (int32_t y = 0; y < height; ++y) {
            const uint8_t* a = alpha.GetScanline(y);
            uint8_t* p = GetScanline(y);
            if (a == nullptr || p == nullptr) break;
            for (int32_t x = 0; x < width; ++x, p += 3) {
                // Bg + floor((C - Bg) * A / 256): an arithmetic shift of the 32-bit product, so
                // alpha 255 over a lighter background still moves the colour by one.
                const int32_t weight = int32_t(a[x]) * 1024;
                p[0] = uint8_t(bg.b + (((int32_t(p[0]) - bg.b) * weight) >> 18));
                p[1] = uint8_t(bg.g + (((int32_t(p[1]) - bg.g) * weight) >> 18));
                p[2] = uint8_t(bg.r + (((int32_t(p[2]) - bg.r) * weight) >> 18));
            }
        }
        ReleaseFileRows();
        alpha.ReleaseFileRows();
        alpha.FAccess = alphaAccess;
    }
    FAlphaChannel.reset();
}

uint8_t TQXBitmap::GetAlpha(int32_t x, int32_t y)
{
    TQXBitmap* target = FIsAlphaChannel ? this : GetAlphaChannel();
    return target->GetPixel8(x, y);
}

void TQXBitmap::SetAlpha(int32_t x, int32_t y, uint8_t value)
{
    TQXBitmap* target = FIsAlphaChannel ? this : GetAlphaChannel();
    target->SetPixel8(x, y, value);
    if (value != 255) FFull = false;
}

void TQXBitmap::MergeAlphaRectTo(TQXBitmap& dest, int32_t srcX, int32_t srcY, int32_t dstX, int32_t dstY,
                                 int32_t width, int32_t height)
{
    if (FIsAlphaChannel || dest.FIsAlphaChannel || &dest == this) return;
    TQXBitmap* from = GetAlphaChannel();
    TQXBitmap* to = dest.GetAlphaChannel();
    if (from == nullptr || to == nullptr || from->GetPixelFormat() != qx8g || to->GetPixelFormat() != qx8g) return;
    TClippedRect r;
    if (!ClipCopyRect(*from, *to, srcX, srcY, dstX, dstY, width, height, r)) return;
    for (int32_t y = 0; y < r.H; ++y) {
        const uint8_t* s = from->GetScanline(r.SY + y);
        uint8_t* d = to->GetScanline(r.DY + y);
        if (s == nullptr || d == nullptr) break;
        s += r.SX;
        d += r.DX;
        for (int32_t x = 0; x < r.W; ++x)
            if (s[x] > d[x]) d[x] = s[x];
    }
    from->ReleaseFileRows();
    to->ReleaseFileRows();
}

void TQXBitmap::RecomputeFull()
{
    const int32_t height = GetHeight();
    const size_t used = (size_t(FWidth) * size_t(FBitCount) + 7) / 8;
    const uint8_t access = FAccess;
    FAccess = qxAccessRead;
    bool full = height > 0 && used > 0;
    for (int32_t y = 0; full && y < height; ++y) {
        const uint8_t* row = GetScanline(y);
        if (row == nullptr) {
            full = false;
            break;
        }
        for (size_t i = 0; i < used; ++i)
            if (row[i] != 255) {
                full = false;
                break;
            }
    }
    ReleaseFileRows();
    FAccess = access;
    FFull = full;
}

bool TQXBitmap::IsAllZero()
{
    const int32_t height = GetHeight();
    const size_t used = (size_t(FWidth) * size_t(FBitCount) + 7) / 8;
    const uint8_t access = FAccess;
    FAccess = qxAccessRead;
    bool zero = true;
    for (int32_t y = 0; zero && y < height; ++y) {
        const uint8_t* row = GetScanline(y);
        if (row == nullptr) break;
        for (size_t i = 0; i < used; ++i)
            if (row[i] != 0) {
                zero = false;
                break;
            }
    }
    ReleaseFileRows();
    FAccess = access;
    return zero;
}

// ---- Masks ----

void TQXBitmap::CopyFromMask(TQXMask* mask)
{
    if (mask == nullptr) {
        Fill(255);
        return;
    }
    const int32_t bits = mask->BitsPerPixel();
    if (bits != 1 && bits != 8) return;
    if (!Allocate(mask->Width(), mask->Height(), bits == 1 ? qx1g : qx8g)) return;  // empty: nothing copied
    const size_t length = size_t(std::min(FRowLen, mask->RowLen()));
    const uint8_t access = FAccess;
    FAccess = qxAccessWrite;
    for (int32_t y = 0; y < FHeight; ++y) std::memcpy(GetScanline(y), mask->GetScanline(y), length);
    ReleaseFileRows();
    FAccess = access;
    FFull = mask->Full();
}

void TQXBitmap::CopyToMask(TQXMask& mask)
{
    const TQXPixelFormat format = GetPixelFormat();
    if (format != qx1g && format != qx8g && format != qx24RGB) return;
    const int32_t width = FWidth;
    const int32_t height = FHeight;
    mask.AllocateBits(width, height, format == qx1g ? 1 : 8);
    if (mask.Width() != width || mask.Height() != height || IsEmpty()) return;
    const size_t length = size_t(std::min(FRowLen, mask.RowLen()));
    const uint8_t access = FAccess;
    FAccess = qxAccessRead;
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* s = GetScanline(y);
        uint8_t* d = mask.GetScanline(y);
        if (format == qx24RGB) {
            for (int32_t x = 0; x < width; ++x, s += 3) d[x] = RGBToGray(TQXRGB{s[0], s[1], s[2]});
        } else {
            std::memcpy(d, s, length);
        }
    }
    ReleaseFileRows();
    FAccess = access;
    if (format != qx24RGB) mask.SetFull(FFull);
}

}  // namespace imaging

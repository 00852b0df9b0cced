// Icon handles of the platform to bitmaps: the handle's colour and mask bitmaps become a
// one-entry icon file in memory, which the icon reader then decodes.
#include "imaging/codecs/ico_codec.h"

#include "imaging/core/qxbitmap.h"
#include "imaging/core/qxmask.h"
#include "imaging/io/qxioparams.h"
#include "platform/gdi.h"
#include "platform/shell_icons.h"
#include "platform/streams.h"

#include <atomic>
#include <cstring>
#include <vector>

namespace imaging {

namespace {

// The DIB rows of a bitmap at the given depth (1 or 32), bottom-up, and the header describing
// them; false when the bitmap cannot be fetched.
bool FetchBits(plat::HBITMAP bitmap, uint16_t bits, plat::BITMAPINFOHEADER& header, std::vector<uint8_t>& data)
{
    if (bitmap == nullptr)
        return false;
    plat::DIBSECTION section{};
    const int got = plat::GetObject(bitmap, sizeof section, &section);
    if (got <= 0 || section.dsBm.bmWidth <= 0 || section.dsBm.bmHeight <= 0)
        return false;
    header = plat::BITMAPINFOHEADER{};
    if (got >= int(sizeof section) && section.dsBmih.biSize >= 40)
        header = section.dsBmih;
    header.biSize = 40;
    header.biWidth = section.dsBm.bmWidth;
    header.biHeight = section.dsBm.bmHeight;
    header.biPlanes = 1;
    header.biBitCount = bits;
    header.biCompression = plat::BI_RGB;
    header.biClrUsed = bits == 1 ? 2 : 0;
    header.biClrImportant = 0;
    const int64_t rowLen = ((int64_t(header.biWidth) * bits + 31) >> 5) * 4;
    header.biSizeImage = uint32_t(rowLen * header.biHeight);
    data.assign(header.biSizeImage, 0);

    // A bottom-up section of the same depth is taken as it lies: the device-context copy drops
    // the fourth byte of 32-bit pixels, which here is the alpha.
    if (section.dsBm.bmBits != nullptr && section.dsBmih.biBitCount == bits && section.dsBmih.biHeight > 0 &&
        section.dsBm.bmWidthBytes == rowLen) {
        std::memcpy(data.data(), section.dsBm.bmBits, data.size());
        return true;
    }
    plat::BITMAPINFO info{};
    info.bmiHeader = header;
    plat::HDC dc = plat::CreateCompatibleDC(nullptr);
    const int rows = plat::GetDIBits(dc, bitmap, 0, plat::UINT(header.biHeight), data.data(), &info, plat::DIB_RGB_COLORS);
    plat::DeleteDC(dc);
    return rows == header.biHeight;
}

void PutLE(plat::TStream& stream, uint32_t value, int bytes)
{
    uint8_t b[4];
    for (int i = 0; i < bytes; ++i)
        b[i] = uint8_t(value >> (8 * i));
    stream.Write(b, bytes);
}

}  // namespace

void IconToBitmap(plat::HICON__* Icon, TQXBitmap& Bitmap)
{
    plat::TMemoryStream stream;
    plat::ICONINFO info{};
    if (plat::GetIconInfo(Icon, &info)) {
        plat::BITMAPINFOHEADER colourHeader, maskHeader;
        std::vector<uint8_t> colour, mask;
        if (FetchBits(info.hbmColor, 32, colourHeader, colour) && FetchBits(info.hbmMask, 1, maskHeader, mask) &&
            maskHeader.biWidth == colourHeader.biWidth && maskHeader.biHeight == colourHeader.biHeight) {
            PutLE(stream, 0, 2);
            PutLE(stream, 1, 2);
            PutLE(stream, 1, 2);
            const uint8_t entry[4] = {uint8_t(colourHeader.biWidth), uint8_t(colourHeader.biHeight), 32, 0};
            stream.Write(entry, 4);
            PutLE(stream, 0, 4);  // planes and bit count: the info header has them
            PutLE(stream, uint32_t(40 + colour.size() + mask.size()), 4);
            PutLE(stream, 22, 4);
            plat::BITMAPINFOHEADER doubled = colourHeader;
            doubled.biHeight *= 2;
            stream.Write(&doubled, 40);
            stream.Write(colour.data(), int64_t(colour.size()));
            stream.Write(mask.data(), int64_t(mask.size()));
        }
        if (info.hbmColor != nullptr)
            plat::DeleteObject(info.hbmColor);
        if (info.hbmMask != nullptr)
            plat::DeleteObject(info.hbmMask);
    }
    if (stream.Size() == 0)
        return;

    stream.Seek(0, plat::soBeginning);
    Bitmap.RemoveAlphaChannel(false, 0);
    TQXIOParams params;
    std::atomic<bool> aborting{false};
    TQXProgressRec progress;
    progress.Aborting = &aborting;
    std::unique_ptr<TQXMask> alpha;
    ReadICOStream(stream, Bitmap, params, false, progress, alpha, false);
    if (alpha != nullptr && !aborting)
        Bitmap.GetAlphaChannel()->CopyFromMask(alpha.get());
}

void LoadFileShellIcon(const std::u16string& FileName, TQXBitmap& Bitmap)
{
    plat::SHFILEINFOW info{};
    if (plat::SHGetFileInfoW(FileName.c_str(), 0, &info, sizeof info, plat::SHGFI_ICON) == 0 || info.hIcon == nullptr)
        return;
    IconToBitmap(info.hIcon, Bitmap);
    plat::DestroyIcon(info.hIcon);
}

}  // namespace imaging

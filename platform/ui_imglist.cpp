// Image lists over icon handles.
#include "platform/imglist.h"

#include "platform/ui_qt_internal.h"

#include <QImage>

#include <cstring>

namespace plat {

TImageList::TImageList(TComponent* AOwner) : TComponent(AOwner) {}

TImageList::~TImageList()
{
    for (HICON icon : FIcons) DestroyIcon(icon);
}

void TImageList::SetWidth(int v)
{
    if (v == FWidth || v <= 0) return;
    Clear();  // a new size empties the list, as the class library's does
    FWidth = v;
}

void TImageList::SetHeight(int v)
{
    if (v == FHeight || v <= 0) return;
    Clear();
    FHeight = v;
}

void TImageList::Changed()
{
    if (OnChange) OnChange(this);
}

int TImageList::AddPictures(TBitmap* image, bool masked, TColor transparent)
{
    if (image == nullptr) return -1;
    QImage pixels = ui::ImageOfBitmap(image->Handle());
    if (pixels.isNull() || pixels.width() < FWidth || pixels.height() < FHeight) return -1;
    pixels = pixels.convertToFormat(QImage::Format_ARGB32);
    const uint32_t key = 0xFF000000u | [&] {
        const COLORREF c = ColorToRGB(transparent);
        return (static_cast<uint32_t>(GetRValue(c)) << 16) | (static_cast<uint32_t>(GetGValue(c)) << 8) | GetBValue(c);
    }();
    const int first = Count();
    for (int left = 0; left + FWidth <= pixels.width(); left += FWidth) {
        // A bottom-up 32-bit colour bitmap with alpha, as an icon's colour part.
        BITMAPINFO bi{};
        bi.bmiHeader.biWidth = FWidth;
        bi.bmiHeader.biHeight = FHeight;
        bi.bmiHeader.biBitCount = 32;
        void* bits = nullptr;
        HBITMAP color = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
        if (color == nullptr) break;
        for (int y = 0; y < FHeight; ++y) {
            const auto* src = reinterpret_cast<const uint32_t*>(pixels.constScanLine(y)) + left;
            auto* dst = static_cast<uint32_t*>(bits) + static_cast<size_t>(FHeight - 1 - y) * static_cast<size_t>(FWidth);
            for (int x = 0; x < FWidth; ++x) dst[x] = (masked && src[x] == key) ? 0u : (src[x] | 0xFF000000u);
        }
        ICONINFO info;
        info.hbmColor = color;
        HICON icon = CreateIconIndirect(&info);
        DeleteObject(color);
        if (icon == nullptr) break;
        FIcons.push_back(icon);
    }
    if (Count() == first) return -1;
    Changed();
    return first;
}

int TImageList::Add(TBitmap* image)
{
    return AddPictures(image, false, clNone);
}

int TImageList::AddMasked(TBitmap* image, TColor transparent)
{
    return AddPictures(image, true, transparent);
}

int TImageList::AddIcon(HICON icon)
{
    ICONINFO info;
    if (!GetIconInfo(icon, &info)) return -1;
    HICON copy = CreateIconIndirect(&info);
    DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);
    if (copy == nullptr) return -1;
    FIcons.push_back(copy);
    Changed();
    return Count() - 1;
}

void TImageList::Delete(int index)
{
    if (index < 0 || index >= Count()) return;
    DestroyIcon(FIcons[static_cast<size_t>(index)]);
    FIcons.erase(FIcons.begin() + index);
    Changed();
}

void TImageList::Clear()
{
    if (FIcons.empty()) return;
    for (HICON icon : FIcons) DestroyIcon(icon);
    FIcons.clear();
    Changed();
}

void TImageList::Draw(TCanvas& canvas, int x, int y, int index)
{
    if (HICON icon = Icon(index)) DrawIconEx(canvas.Handle(), x, y, icon, FWidth, FHeight, 0, nullptr, DI_NORMAL);
}

HICON TImageList::Icon(int index) const
{
    return index >= 0 && index < Count() ? FIcons[static_cast<size_t>(index)] : nullptr;
}

}  // namespace plat

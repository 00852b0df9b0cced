// Icon handles, their bitmaps, stock icons and the shell's file icons.
#include "platform/files.h"
#include "platform/graphics.h"
#include "platform/shell_icons.h"
#include "platform/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>

using namespace plat;

namespace {

DIBSECTION Section(HBITMAP bmp)
{
    DIBSECTION ds{};
    EXPECT_EQ(GetObject(bmp, sizeof ds, &ds), static_cast<int>(sizeof ds));
    return ds;
}

TEST(ShellIcons, FileIconsForExistingFilesOnly)
{
    plattest::TempDir dir;
    WriteFileBytes(dir / u"a.pdf", "%PDF-1.4");
    // Callers build names with '\' separators.
    WideString windowsStyle = dir.Path() + u"sub\\..\\a.pdf";
    std::replace(windowsStyle.begin(), windowsStyle.end(), u'/', u'\\');
    ASSERT_TRUE(CreateDir(dir / u"sub"));

    struct Case {
        WideString path;
        UINT flags;
        int size;  // 0: no icon expected
    };
    const Case cases[] = {
        {dir / u"a.pdf", SHGFI_ICON, 32},
        {windowsStyle, SHGFI_ICON, 32},
        {dir / u"a.pdf", SHGFI_ICON | SHGFI_SMALLICON, 16},
        {dir / u"sub", SHGFI_ICON, 32},
        {dir / u"missing.pdf", SHGFI_ICON, 0},
        {u"", SHGFI_ICON, 0},
    };
    for (const Case& c : cases) {
        SHFILEINFOW info;
        info.hIcon = reinterpret_cast<HICON>(uintptr_t{1});  // overwritten on success only
        const uintptr_t r = SHGetFileInfoW(c.path.c_str(), 0, &info, sizeof info, c.flags);
        if (c.size == 0) {
            EXPECT_EQ(r, 0u);
            continue;
        }
        ASSERT_EQ(r, 1u);
        ASSERT_NE(info.hIcon, nullptr);
        ICONINFO ii;
        ASSERT_EQ(GetIconInfo(info.hIcon, &ii), 1);
        const DIBSECTION color = Section(ii.hbmColor), mask = Section(ii.hbmMask);
        EXPECT_EQ(color.dsBmih.biWidth, c.size);
        EXPECT_EQ(color.dsBmih.biHeight, c.size);  // bottom-up
        EXPECT_EQ(color.dsBmih.biBitCount, 32);
        EXPECT_EQ(mask.dsBmih.biWidth, c.size);
        EXPECT_EQ(mask.dsBmih.biBitCount, 1);
        EXPECT_EQ(DeleteObject(ii.hbmColor), 1);
        EXPECT_EQ(DeleteObject(ii.hbmMask), 1);
        EXPECT_EQ(DestroyIcon(info.hIcon), 1);
        EXPECT_EQ(DestroyIcon(info.hIcon), 0);  // already freed
    }

    SHFILEINFOW info;
    ASSERT_EQ(SHGetFileInfoW((dir / u"a.pdf").c_str(), 0, &info, sizeof info, SHGFI_DISPLAYNAME), 1u);
    EXPECT_EQ(WideString(info.szDisplayName), u"a.pdf");
    EXPECT_EQ(info.hIcon, nullptr);
    // With the file's attributes given, nothing is looked up.
    EXPECT_EQ(SHGetFileInfoW(u"nowhere/x.txt", FILE_ATTRIBUTE_NORMAL, &info, sizeof info,
                             SHGFI_ICON | SHGFI_USEFILEATTRIBUTES),
              1u);
    EXPECT_EQ(DestroyIcon(info.hIcon), 1);
    EXPECT_EQ(SHGetFileInfoW((dir / u"a.pdf").c_str(), 0, &info, 8, SHGFI_ICON), 0u);  // too small
}

TEST(ShellIcons, AlphaAndMaskTravelBothWaysAndDrawBlended)
{
    // 2 x 1 colour bitmap: an opaque red pixel and a transparent one.
    BITMAPINFO bi{};
    bi.bmiHeader.biWidth = 2;
    bi.bmiHeader.biHeight = 1;
    bi.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    HBITMAP color = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    const uint32_t px[2] = {0xFFFF0000u, 0x0000FF00u};
    std::memcpy(bits, px, sizeof px);
    ICONINFO in;
    in.hbmColor = color;
    in.hbmMask = CreateBitmap(2, 1, 1, 1, nullptr);
    HICON icon = CreateIconIndirect(&in);
    ASSERT_NE(icon, nullptr);
    DeleteObject(color);
    DeleteObject(in.hbmMask);

    ICONINFO out;
    ASSERT_EQ(GetIconInfo(icon, &out), 1);
    uint32_t back[2];
    std::memcpy(back, Section(out.hbmColor).dsBm.bmBits, sizeof back);
    EXPECT_EQ(back[0], px[0]);
    EXPECT_EQ(back[1], px[1]);
    // The AND mask marks the transparent pixel only.
    EXPECT_EQ(static_cast<uint8_t*>(Section(out.hbmMask).dsBm.bmBits)[0] & 0xC0, 0x40);
    DeleteObject(out.hbmColor);
    DeleteObject(out.hbmMask);

    TBitmap target(4, 2);
    TCanvas& canvas = target.Canvas();
    canvas.Brush().SetColor(clWhite);
    canvas.FillRect(Rect(0, 0, 4, 2));
    ASSERT_EQ(DrawIconEx(canvas.Handle(), 1, 0, icon, 0, 0, 0, nullptr, DI_NORMAL), 1);
    EXPECT_EQ(GetPixel(canvas.Handle(), 1, 0), RGB(255, 0, 0));
    EXPECT_EQ(GetPixel(canvas.Handle(), 2, 0), RGB(255, 255, 255));
    EXPECT_EQ(GetPixel(canvas.Handle(), 0, 0), RGB(255, 255, 255));
    EXPECT_EQ(DestroyIcon(icon), 1);
    EXPECT_EQ(DrawIconEx(canvas.Handle(), 0, 0, icon, 0, 0, 0, nullptr, DI_NORMAL), 0);
}

TEST(ShellIcons, StockIconsBySystemIdentifier)
{
    HICON hand = LoadIconW(nullptr, IDI_HAND);
    ASSERT_NE(hand, nullptr);
    ICONINFO ii;
    ASSERT_EQ(GetIconInfo(hand, &ii), 1);
    EXPECT_EQ(Section(ii.hbmColor).dsBmih.biWidth, 32);
    DeleteObject(ii.hbmColor);
    DeleteObject(ii.hbmMask);
    EXPECT_EQ(DestroyIcon(hand), 1);
    EXPECT_EQ(LoadIconW(nullptr, 1), nullptr);
    EXPECT_EQ(GetIconInfo(nullptr, &ii), 0);
}

// The hand icon at any size is drawn here, not taken from the desktop style: a red disc with a
// white cross, so pictures that hold it are the same on every machine.
TEST(ShellIcons, LoadImageDrawsTheHandIconAtTheAskedSize)
{
    for (int size : {16, 64}) {
        HICON hand = LoadImageW(nullptr, IDI_HAND, IMAGE_ICON, size, size, LR_SHARED);
        ASSERT_NE(hand, nullptr);
        TBitmap bmp(size, size);
        bmp.SetPixelFormat(pf24bit);
        bmp.Canvas().Brush().SetColor(clBlack);
        bmp.Canvas().FillRect(TRect{0, 0, size, size});
        ASSERT_EQ(DrawIconEx(bmp.Canvas().Handle(), 0, 0, hand, 0, 0, 0, nullptr, DI_NORMAL), 1);
        auto pixel = [&](int x, int y) {
            const auto* p = static_cast<const uint8_t*>(bmp.ScanLine(y)) + x * 3;
            return std::array<int, 3>{p[2], p[1], p[0]};
        };
        const std::array<int, 3> centre = pixel(size / 2, size / 2), disc = pixel(size / 2, size / 8),
                                 corner = pixel(0, 0);
        EXPECT_GT(centre[1], 200) << size;  // white cross
        EXPECT_GT(disc[0], 150) << size;    // red disc
        EXPECT_LT(disc[1], 100) << size;
        EXPECT_EQ(corner, (std::array<int, 3>{0, 0, 0})) << size;  // transparent outside the disc
        EXPECT_EQ(DestroyIcon(hand), 1);
    }
    HICON other = LoadImageW(nullptr, IDI_QUESTION, IMAGE_ICON, 48, 48, 0);
    ASSERT_NE(other, nullptr);
    ICONINFO ii;
    ASSERT_EQ(GetIconInfo(other, &ii), 1);
    EXPECT_EQ(Section(ii.hbmColor).dsBmih.biWidth, 48);
    DeleteObject(ii.hbmColor);
    DeleteObject(ii.hbmMask);
    DestroyIcon(other);
    EXPECT_EQ(LoadImageW(nullptr, IDI_HAND, IMAGE_BITMAP, 32, 32, 0), nullptr);
    EXPECT_EQ(LoadImageW(nullptr, 7, IMAGE_ICON, 32, 32, 0), nullptr);
}

}  // namespace

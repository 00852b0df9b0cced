// Clipboard: registered formats, exact round trips of blocks, conversions between text and
// picture formats, and the open/close rules.
#include "platform/clipboard.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace plat;

namespace {

HGLOBAL Block(const std::string& bytes)
{
    HGLOBAL g = GlobalAlloc(GHND, bytes.size());
    if (!bytes.empty()) {
        std::memcpy(GlobalLock(g), bytes.data(), bytes.size());
        GlobalUnlock(g);
    }
    return g;
}

std::string Bytes(HANDLE h)
{
    auto* g = static_cast<HGLOBAL>(h);
    const void* p = GlobalLock(g);
    std::string s = p ? std::string(static_cast<const char*>(p), GlobalSize(g)) : std::string();
    GlobalUnlock(g);
    return s;
}

// A packed 24-bit bottom-up DIB of 3 x 2 pixels.
std::string SmallDib()
{
    BITMAPINFOHEADER h;
    h.biWidth = 3;
    h.biHeight = 2;
    h.biBitCount = 24;
    std::string s(reinterpret_cast<const char*>(&h), sizeof h);
    // Bottom row: blue, green, red; top row: white, black, grey (B, G, R order, rows of 12 bytes).
    const unsigned char rows[24] = {255, 0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0,
                                    255, 255, 255, 0, 0, 0, 128, 128, 128, 0, 0, 0};
    s.append(reinterpret_cast<const char*>(rows), sizeof rows);
    return s;
}

void Put(const std::vector<std::pair<UINT, HANDLE>>& blocks)
{
    ASSERT_EQ(OpenClipboard(nullptr), 1);
    ASSERT_EQ(EmptyClipboard(), 1);
    for (const auto& [format, h] : blocks) ASSERT_EQ(SetClipboardData(format, h), h);
    ASSERT_EQ(CloseClipboard(), 1);
}

TEST(Clipboard, RegisteredFormatsKeepOneIdentifierPerName)
{
    const UINT raw = RegisterClipboardFormatW(u"QS TEST RAW");
    const UINT memo = RegisterClipboardFormatW(u"QS TEST MEMO");
    EXPECT_GE(raw, 0xC000u);
    EXPECT_EQ(memo, raw + 1);
    EXPECT_EQ(RegisterClipboardFormatW(u"qs test raw"), raw);  // letter case ignored
    EXPECT_EQ(RegisterClipboardFormatW(u""), 0u);
    char16_t name[8];
    EXPECT_EQ(GetClipboardFormatNameW(memo, name, 8), 7);
    EXPECT_EQ(std::u16string(name), u"QS TEST");
    EXPECT_EQ(GetClipboardFormatNameW(CF_DIB, name, 8), 0);
}

TEST(Clipboard, BlocksComeBackToTheByte)
{
    const UINT memo = RegisterClipboardFormatW(u"QS TEST MEMO");
    const std::string text("ab\r\nc", 6);  // with its terminating zero
    const std::string record("x\0\0y\xff\x01", 6);
    const std::string dib = SmallDib();
    Put({{CF_TEXT, Block(text)}, {memo, Block(record)}, {CF_DIB, Block(dib)}});

    EXPECT_TRUE(IsClipboardFormatAvailable(memo));
    EXPECT_TRUE(IsClipboardFormatAvailable(CF_UNICODETEXT));  // made from the text
    EXPECT_TRUE(IsClipboardFormatAvailable(CF_BITMAP));       // made from the picture
    ASSERT_EQ(OpenClipboard(nullptr), 1);
    EXPECT_EQ(Bytes(GetClipboardData(CF_TEXT)), text);
    EXPECT_EQ(Bytes(GetClipboardData(memo)), record);
    EXPECT_EQ(Bytes(GetClipboardData(CF_DIB)), dib);
    const std::string wide = Bytes(GetClipboardData(CF_UNICODETEXT));
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(wide.data()), wide.size() / 2),
              std::u16string(u"ab\r\nc\0", 6));
    // The picture as a bitmap: top-left white, bottom-right red.
    auto* bmp = static_cast<HBITMAP>(GetClipboardData(CF_BITMAP));
    ASSERT_NE(bmp, nullptr);
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, bmp);
    EXPECT_EQ(GetPixel(dc, 0, 0), RGB(255, 255, 255));
    EXPECT_EQ(GetPixel(dc, 2, 0), RGB(128, 128, 128));
    EXPECT_EQ(GetPixel(dc, 0, 1), RGB(0, 0, 255));
    EXPECT_EQ(GetPixel(dc, 2, 1), RGB(255, 0, 0));
    SelectObject(dc, old);
    DeleteDC(dc);
    EXPECT_EQ(CloseClipboard(), 1);

    // Emptied: nothing of it is left.
    Put({});
    EXPECT_FALSE(IsClipboardFormatAvailable(memo));
    EXPECT_FALSE(IsClipboardFormatAvailable(CF_TEXT));
    EXPECT_FALSE(IsClipboardFormatAvailable(CF_DIB));
}

TEST(Clipboard, BitmapsAndUnicodeTextConvertToTheOtherFormats)
{
    BITMAPINFO bi{};
    bi.bmiHeader.biWidth = 2;
    bi.bmiHeader.biHeight = 1;
    bi.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    HBITMAP bmp = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    const uint32_t px[2] = {0x00102030, 0x00A0B0C0};
    std::memcpy(bits, px, sizeof px);
    const std::u16string wide(u"\u00e9t\u00e9\0", 4);
    Put({{CF_BITMAP, bmp}, {CF_UNICODETEXT, Block(std::string(reinterpret_cast<const char*>(wide.data()), 8))}});

    ASSERT_EQ(OpenClipboard(nullptr), 1);
    EXPECT_EQ(Bytes(GetClipboardData(CF_TEXT)), std::string("\xe9t\xe9\0", 4));
    const std::string dib = Bytes(GetClipboardData(CF_DIB));
    ASSERT_EQ(dib.size(), 40u + 8u);
    BITMAPINFOHEADER h;
    std::memcpy(&h, dib.data(), sizeof h);
    EXPECT_EQ(h.biWidth, 2);
    EXPECT_EQ(h.biHeight, 1);
    EXPECT_EQ(h.biBitCount, 32);
    uint32_t got[2];
    std::memcpy(got, dib.data() + 40, 8);
    EXPECT_EQ(got[0] & 0xFFFFFF, px[0]);
    EXPECT_EQ(got[1] & 0xFFFFFF, px[1]);
    EXPECT_EQ(CloseClipboard(), 1);
    Put({});  // frees the bitmap the clipboard owns
}

TEST(Clipboard, OpenRulesAndOwnership)
{
    auto* a = reinterpret_cast<HWND>(uintptr_t{0x10});
    auto* b = reinterpret_cast<HWND>(uintptr_t{0x20});
    HGLOBAL g = Block("data");
    EXPECT_EQ(SetClipboardData(CF_TEXT, g), nullptr);  // not open: the block stays the caller's
    EXPECT_EQ(GetClipboardData(CF_TEXT), nullptr);
    EXPECT_EQ(EmptyClipboard(), 0);
    EXPECT_EQ(CloseClipboard(), 0);

    ASSERT_EQ(OpenClipboard(a), 1);
    EXPECT_EQ(OpenClipboard(b), 0);  // open for another window
    EXPECT_EQ(OpenClipboard(a), 1);
    EXPECT_EQ(EmptyClipboard(), 1);
    EXPECT_EQ(SetClipboardData(CF_TEXT, g), g);
    // While still open the block itself is what the clipboard gives back.
    EXPECT_EQ(GetClipboardData(CF_TEXT), g);
    EXPECT_EQ(SetClipboardData(CF_TEXT, reinterpret_cast<HANDLE>(uintptr_t{0x30})), nullptr);  // not a block
    EXPECT_EQ(CloseClipboard(), 1);
    EXPECT_EQ(OpenClipboard(b), 1);
    // Emptying frees the block the clipboard owned.
    EXPECT_EQ(EmptyClipboard(), 1);
    EXPECT_EQ(GlobalFlags(g), GMEM_INVALID_HANDLE);
    EXPECT_EQ(CloseClipboard(), 1);
}

TEST(GlobalMemory, BlocksAreTrackedAndZeroFilled)
{
    HGLOBAL g = GlobalAlloc(GHND, 16);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(GlobalSize(g), 16u);
    auto* p = static_cast<uint8_t*>(GlobalLock(g));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(std::count(p, p + 16, 0), 16);
    EXPECT_EQ(GlobalFlags(g), 1u);
    EXPECT_EQ(GlobalUnlock(g), 0);
    EXPECT_EQ(GlobalFree(g), nullptr);
    EXPECT_EQ(GlobalSize(g), 0u);
    EXPECT_EQ(GlobalLock(g), nullptr);
    EXPECT_EQ(GlobalFree(g), g);  // freed twice: refused
    HGLOBAL empty = GlobalAlloc(GMEM_MOVEABLE, 0);
    EXPECT_NE(empty, nullptr);
    EXPECT_EQ(GlobalLock(empty), nullptr);
    EXPECT_EQ(GlobalFree(empty), nullptr);
}

}  // namespace

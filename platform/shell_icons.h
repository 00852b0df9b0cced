// Icons shaped like the original platform's: icon handles (HICON) with their colour and mask
// bitmaps, the system's stock icons, drawing an icon on a device context, and the shell's
// per-file information (SHGetFileInfoW) with the file's icon.
#pragma once

#include "platform/gdi.h"
#include "platform/types.h"

#include <cstdint>

namespace plat {

struct HICON__;
using HICON = HICON__*;

struct ICONINFO {
    BOOL fIcon = 1;       // 1 icon, 0 cursor
    DWORD xHotspot = 0;
    DWORD yHotspot = 0;
    HBITMAP hbmMask = nullptr;   // 1 bit per pixel: 1 where the picture is transparent (AND mask)
    HBITMAP hbmColor = nullptr;  // 32 bits per pixel: blue, green, red, alpha
};

// Stands for GetIconInfo: two new DIB sections of the icon's size, both bottom-up, which the
// caller deletes (DeleteObject): a 32-bit colour bitmap whose fourth byte is the alpha, and a
// 1-bit mask (colour table black, white) set where alpha is 0. 0 for a handle that is not an
// icon.
BOOL GetIconInfo(HICON icon, ICONINFO* info);
// Stands for CreateIconIndirect: an icon from a colour bitmap (32-bit with alpha in the fourth
// byte when any fourth byte is non-zero, else opaque where the mask is 0) and its mask. The
// bitmaps stay the caller's. nullptr when the colour bitmap is missing or not a bitmap.
HICON CreateIconIndirect(const ICONINFO* info);
// Frees an icon; 0 for a handle that is not one (or was freed).
BOOL DestroyIcon(HICON icon);

// System icon identifiers of LoadIconW (instance nullptr).
constexpr uintptr_t IDI_APPLICATION = 32512, IDI_HAND = 32513, IDI_QUESTION = 32514, IDI_EXCLAMATION = 32515,
                    IDI_ASTERISK = 32516, IDI_WINLOGO = 32517;
constexpr uintptr_t IDI_ERROR = IDI_HAND, IDI_WARNING = IDI_EXCLAMATION, IDI_INFORMATION = IDI_ASTERISK;
// A new 32 x 32 icon for a system identifier above (the desktop style's picture); nullptr for
// another identifier or a non-null instance. The caller frees it with DestroyIcon.
HICON LoadIconW(void* instance, uintptr_t id);

constexpr UINT IMAGE_BITMAP = 0, IMAGE_ICON = 1, IMAGE_CURSOR = 2;
constexpr UINT LR_DEFAULTSIZE = 0x0040, LR_SHARED = 0x8000;
// Stands for LoadImageW of a system icon (instance nullptr, IMAGE_ICON, the identifier as the
// name): a new icon of width x height (0 with LR_DEFAULTSIZE or without: 32), freed with
// DestroyIcon. The hand (error) icon is drawn by this layer at that size: a red disc with a white
// cross, the same on every desktop. nullptr for other types, identifiers or a non-null instance.
HICON LoadImageW(void* instance, uintptr_t name, UINT type, int width, int height, UINT flags);

constexpr UINT DI_MASK = 1, DI_IMAGE = 2, DI_NORMAL = 3;
// Stands for DrawIconEx: draws the icon at (x, y) scaled to width x height (0: its own size),
// blended by its alpha (DI_NORMAL). Frame index, flicker brush and other flags are ignored.
BOOL DrawIconEx(HDC dc, int x, int y, HICON icon, int width, int height, UINT step, HBRUSH flickerFree,
                UINT flags);

constexpr UINT SHGFI_LARGEICON = 0x0000, SHGFI_SMALLICON = 0x0001, SHGFI_USEFILEATTRIBUTES = 0x0010,
               SHGFI_ICON = 0x0100, SHGFI_DISPLAYNAME = 0x0200, SHGFI_TYPENAME = 0x0400;
constexpr DWORD FILE_ATTRIBUTE_DIRECTORY = 0x10, FILE_ATTRIBUTE_NORMAL = 0x80;

struct SHFILEINFOW {
    HICON hIcon = nullptr;
    int iIcon = 0;
    DWORD dwAttributes = 0;
    char16_t szDisplayName[260] = {};
    char16_t szTypeName[80] = {};
};

// Stands for SHGetFileInfoW: fills info for the file or folder at path ("\" and "/" both
// separate) as flags ask: SHGFI_ICON a new icon (32 x 32, 16 x 16 with SHGFI_SMALLICON) that the
// caller frees with DestroyIcon, SHGFI_DISPLAYNAME the name without folder, SHGFI_TYPENAME the
// kind of file in words. Returns 1, or 0 with nothing filled when the path names nothing that
// exists (unless SHGFI_USEFILEATTRIBUTES, which takes fileAttributes instead of looking) or info
// is null or smaller than SHFILEINFOW.
uintptr_t SHGetFileInfoW(const char16_t* path, DWORD fileAttributes, SHFILEINFOW* info, UINT infoSize, UINT flags);

}  // namespace plat

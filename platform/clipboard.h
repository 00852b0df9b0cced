// The clipboard, shaped like the original platform's: open it, empty it, put blocks under
// numbered formats, close it; or open it and read blocks back. It rides on the system clipboard:
// text and pictures (CF_TEXT, CF_UNICODETEXT, CF_DIB, CF_BITMAP) are exchanged with other
// programs as text and images; every format, the registered ones included, also travels as its
// exact bytes, so what this program puts there comes back to the byte.
#pragma once

#include "platform/gdi.h"
#include "platform/global_memory.h"
#include "platform/types.h"

namespace plat {

constexpr UINT CF_TEXT = 1, CF_BITMAP = 2, CF_DIB = 8, CF_UNICODETEXT = 13;

// Stands for RegisterClipboardFormatW: the same identifier for the same name (letter case
// ignored) for the life of the process, new names numbered upward from 0xC000. 0 for an empty
// name.
UINT RegisterClipboardFormatW(const char16_t* name);
// The name a format was registered under, copied into buffer (at most maxCount - 1 characters
// and a terminating zero); returns the characters copied, 0 for an unregistered format.
int GetClipboardFormatNameW(UINT format, char16_t* buffer, int maxCount);

// Opens the clipboard for the window (nullptr: for the program). Fails (0) while it is open
// for another window.
BOOL OpenClipboard(HWND owner);
// Sends what was put on the clipboard since it was emptied to the system and frees the blocks
// GetClipboardData handed out. 0 when it was not open.
BOOL CloseClipboard();
// Drops every format (freeing the blocks the clipboard owns). Only while open.
BOOL EmptyClipboard();
// Puts a block under a format: a global block (GlobalAlloc) for every format except CF_BITMAP,
// which takes a bitmap handle. The clipboard owns the handle from then on and frees it when
// emptied; the caller neither frees nor uses it. Only while open; returns data, or nullptr on
// failure (data is then still the caller's).
HANDLE SetClipboardData(UINT format, HANDLE data);
// The block of a format while the clipboard is open: the handle put there when this program
// set it, else one made from the system clipboard (bytes of this program's formats, registered
// ones under their names; text as CF_TEXT in the ANSI code page, Windows-1252, with '?' for what
// it cannot hold, or CF_UNICODETEXT, zero-terminated, lines broken by CR LF; an image as a packed 32-bit bottom-up
// CF_DIB or a CF_BITMAP DIB section). The clipboard keeps ownership: the handle must not be
// freed and is valid until the clipboard is emptied or closed. nullptr when the format is not
// there.
HANDLE GetClipboardData(UINT format);
// True when the format can be had (also while the clipboard is closed).
BOOL IsClipboardFormatAvailable(UINT format);

}  // namespace plat

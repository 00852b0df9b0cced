// Global memory blocks shaped like the original platform's GlobalAlloc family: the blocks that
// travel through the clipboard (CF_DIB and private formats) and that image code hands to the
// platform. A handle is the address of its block, fixed or movable alike, so code that treats a
// fixed block's handle as its pointer keeps working; the layer keeps a table of live blocks and
// answers a handle it never made (or one already freed) with failure.
#pragma once

#include "platform/gdi.h"

#include <cstddef>

namespace plat {

struct HGLOBAL__;
using HGLOBAL = HGLOBAL__*;
// A handle of any kind (a global block, a bitmap) as the clipboard takes and gives it.
using HANDLE = void*;

constexpr UINT GMEM_FIXED = 0x0000, GMEM_MOVEABLE = 0x0002, GMEM_ZEROINIT = 0x0040, GMEM_DDESHARE = 0x2000;
constexpr UINT GHND = GMEM_MOVEABLE | GMEM_ZEROINIT, GPTR = GMEM_FIXED | GMEM_ZEROINIT;

// A block of bytes bytes (zero-filled with GMEM_ZEROINIT, else unspecified); nullptr when the
// memory cannot be had. A block of 0 bytes is a valid handle whose lock gives nullptr.
HGLOBAL GlobalAlloc(UINT flags, size_t bytes);
// The block's first byte (nullptr for a handle that is not live); the lock count is kept.
void* GlobalLock(HGLOBAL block);
// 1 while the block is still locked after this call, else 0.
BOOL GlobalUnlock(HGLOBAL block);
// The size asked for at allocation, 0 for a handle that is not live.
size_t GlobalSize(HGLOBAL block);
// The lock count in the low byte, or GMEM_INVALID_HANDLE for a handle that is not live.
constexpr UINT GMEM_INVALID_HANDLE = 0x8000;
UINT GlobalFlags(HGLOBAL block);
// nullptr on success, the handle itself when it is not live.
HGLOBAL GlobalFree(HGLOBAL block);

}  // namespace plat

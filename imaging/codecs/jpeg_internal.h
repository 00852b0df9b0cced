// What the JPEG codec's own files share: the error manager's layout and the guard that runs one
// libjpeg call and turns the library's error exit into a C++ exception. Only the codec's .cpp
// files include this (it brings in libjpeg's headers).
#pragma once

#include "imaging/codecs/jpeg_codec.h"

#include <csetjmp>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <exception>
#include <vector>

#include <jpeglib.h>

namespace imaging {

struct TQXJpegErrorMgr {
    jpeg_error_mgr Pub;  // first, so that libjpeg's err pointer is also ours
    std::atomic<bool>* Aborting = nullptr;
    // The guard a fatal error returns to; null outside a guarded call.
    std::jmp_buf* Jump = nullptr;
    // An exception a stream hook caught inside the library, raised again by the guard.
    std::exception_ptr Pending;
};

// A new error manager from the template (the engine's hooks, zeros elsewhere).
void JpegInitErrorManager(TQXJpegErrorMgr& mgr, std::atomic<bool>* aborting);

// Raises what ended a guarded call: the pending stream exception, or EQXJpegException with the
// text of the library's message code.
[[noreturn]] void JpegRaiseFromJump(TQXJpegErrorMgr& mgr);

// Runs call (one or a few libjpeg calls) so that the library's error exit lands here and raises.
// Nothing with a destructor may live in call's frame: the jump skips it.
template <typename F>
void JpegGuarded(TQXJpegErrorMgr& mgr, F&& call)
{
    std::jmp_buf jump;
    std::jmp_buf* const outer = mgr.Jump;
    mgr.Jump = &jump;
    if (setjmp(jump) != 0) {
        mgr.Jump = outer;
        JpegRaiseFromJump(mgr);
    }
    call();
    mgr.Jump = outer;
}

// A compressor with its error manager and a row buffer, destroyed with whatever stream
// destination it was given. Held on the heap: libjpeg keeps pointers into it.
struct TJpegWriteState {
    TQXJpegErrorMgr Err;
    jpeg_compress_struct C;
    bool Created = false;
    std::vector<uint8_t> RowBuffer;

    TJpegWriteState() { std::memset(&C, 0, sizeof C); }
    ~TJpegWriteState()
    {
        JpegFreeStreamDest(&C);
        if (Created) jpeg_destroy_compress(&C);
    }
    TJpegWriteState(const TJpegWriteState&) = delete;
    TJpegWriteState& operator=(const TJpegWriteState&) = delete;
};

}  // namespace imaging

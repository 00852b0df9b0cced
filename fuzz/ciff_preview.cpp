// Fuzzes the CIFF walk of CRW files: texts, image size, the maker note and the embedded JPEG
// candidates, then the maker note's directory read back. Starting with the CIFF header keeps most
// inputs on the walk; the pixel limit is lowered so that JPEG headers declaring huge images stay
// cheap. Nothing may crash, hang or raise.
#include "imaging/codecs/camera_raw.h"
#include "imaging/codecs/codec_limits.h"
#include "imaging/core/engine_startup.h"
#include "imaging/core/qxbitmap.h"
#include "imaging/core/qxtagshandler.h"
#include "imaging/io/qxioparams.h"
#include "platform/streams.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace imaging;
    static const bool started = [] {
        EngineStartup();
        SetCodecPixelLimit(1 << 18);
        return true;
    }();
    (void)started;
    plat::TStringStream in(std::string(reinterpret_cast<const char*>(data), size));
    TQXIOParams params;
    ReadCIFFPreviewAndInfo(in, params);
    TQXTagsHandler& note = params.EXIFMakerNote;
    // Every entry's words lie inside the directory image.
    const int64_t dirSize = note.DirectoryStream().Size();
    for (int32_t i = 0; i < note.EntryCount(); ++i) {
        const TQXMakerNoteEntry& e = note.Entries(i);
        if (int64_t(e.Value) + int64_t(e.Count) * 2 > dirSize)
            std::abort();
    }
    if (params.EXIFThumbnail && !params.EXIFThumbnail->IsEmpty() && params.EXIFThumbnail->GetWidth() <= 0)
        std::abort();
    return 0;
}

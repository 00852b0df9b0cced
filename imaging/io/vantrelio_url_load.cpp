// TVantrelIO::LoadFromURL, apart from the download itself so that a program needing only the
// download does not link the whole component.
#include "imaging/io/vantrelio.h"
#include "imaging/io/vantrelio_url.h"
#include "platform/streams.h"

namespace imaging {

void TVantrelIO::LoadFromURL(const plat::WideString& address) {
    if (HandOff([this, address] { LoadFromURL(address); }))
        return;
    // A flag left from an earlier failure must not stop this transfer at its first block.
    SetAborting(false);
    plat::TMemoryStream stream;
    plat::ByteString typeHint;  // detection by content decides the format
    const TQXProgressRec progress = MakeProgress();
    bool fetched = false;
    try {
        fetched = DownloadURL(address, stream, FProxyAddress, typeHint, &FAborting, this, progress.OnProgress,
                              FProxyUser, FProxyPassword);
    } catch (...) {
        FailWithFinish();
        throw;
    }
    if (!fetched) {
        FailWithFinish();
        return;
    }
    stream.SetPosition(0);
    LoadFromStream(stream);
}

}  // namespace imaging

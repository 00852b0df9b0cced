// Which file format a stream or file holds, judged by its bytes and not by its name.
#pragma once

#include "imaging/io/vantrelio_registry.h"
#include "platform/types.h"

namespace plat {
class TStream;
}

namespace imaging {

// Runs the engine's fixed series of content tests from the current position, first hit wins;
// qxftUnknown when nothing matches. The position is the same afterwards, also when a read or a
// probe fails or raises (which counts as no match from there on). Size tests compare the whole
// stream size, not the bytes after the position.
TQXFileType DetectStreamFormat(plat::TStream& stream);

// Detection on a file, reconciled with its extension: a camera-raw extension turns TIFF content
// into camera raw; an outside format's extension wins outright; with verifyExtension the content
// must agree with a known extension (icon and cursor, which share one layout, take the
// extension's word). qxftUnknown for an empty name, a missing or unreadable file, or no match.
TQXFileType FindFileFormat(const plat::WideString& fileName, bool verifyExtension);

// "RIFF" at the position and "AVI " eight bytes further; the position is put back.
bool IsAVIStream(plat::TStream& stream);

}  // namespace imaging

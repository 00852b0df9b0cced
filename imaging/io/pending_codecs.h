// Content probes of format codecs that are not in the engine yet. Each answers false until its
// codec replaces the stand-in here; every probe leaves the stream position where it found it.
#pragma once

#include <cstdint>

namespace plat {
class TStream;
}

namespace imaging {

// The engine's own stream formats.
bool IsVectObjectsStream(plat::TStream& stream);
bool IsLayersAndObjectsStream(plat::TStream& stream);

}  // namespace imaging

#include "imaging/io/pending_codecs.h"

namespace imaging {

bool IsDICOMStream(plat::TStream&) { return false; }
bool IsCameraRAWStream(plat::TStream&) { return false; }
bool IsPSDStream(plat::TStream&) { return false; }
bool IsPXMStream(plat::TStream&) { return false; }
bool IsJP2Stream(plat::TStream&) { return false; }
bool IsJ2KStream(plat::TStream&) { return false; }
bool IsWMFStream(plat::TStream&) { return false; }
bool IsEMFStream(plat::TStream&) { return false; }

bool IsVectObjectsStream(plat::TStream&) { return false; }
bool IsLayersAndObjectsStream(plat::TStream&) { return false; }
bool IsLayersStream(plat::TStream&) { return false; }

}  // namespace imaging

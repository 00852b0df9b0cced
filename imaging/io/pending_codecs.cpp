#include "imaging/io/pending_codecs.h"

namespace imaging {

bool IsVectObjectsStream(plat::TStream&) { return false; }
bool IsLayersAndObjectsStream(plat::TStream&) { return false; }

}  // namespace imaging

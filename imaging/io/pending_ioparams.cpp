#include "imaging/io/pending_ioparams.h"

namespace imaging {

TQXICC* ConversionProfileOf(TQXIOParams&) { return nullptr; }
TQXICC* DefaultProfileOf(TQXIOParams&) { return nullptr; }

}  // namespace imaging

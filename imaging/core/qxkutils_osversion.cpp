#include "imaging/core/qxkutils_osversion.h"

namespace imaging {

uint8_t OSVersionCode = 9;

uint8_t GetOSVersionCode() { return 9; }

}  // namespace imaging

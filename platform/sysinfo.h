// Memory status and unique identifiers.
#pragma once

#include "platform/types.h"

#include <array>
#include <cstdint>

namespace plat {

struct TMemoryStatus {
    uint64_t TotalPhys = 0;
    uint64_t AvailPhys = 0;
};
TMemoryStatus GlobalMemoryStatus();

// 16 random bytes (a version-4 GUID layout).
using TGUID = std::array<uint8_t, 16>;
TGUID CreateGUID();
// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" in the original's field order.
ByteString GUIDToString(const TGUID& g);

}  // namespace plat

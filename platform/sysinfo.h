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
// Stands for GlobalMemoryStatusEx. Linux overcommits, so the memory a process may really use is
// also bounded by its control group: both figures are held to the cgroup's limit (and what is
// left of it) when one is set.
TMemoryStatus GlobalMemoryStatus();

// The tightest memory limit of the control groups in `selfCgroup` (the text of
// /proc/self/cgroup) and their ancestors, read below `cgroupRoot` (/sys/fs/cgroup): cgroup v2
// memory.max, v1 memory/.../memory.limit_in_bytes. `usage` receives the usage of the group
// whose limit was taken. 0 when no limit is set.
uint64_t CGroupMemoryLimit(const ByteString& cgroupRoot, const ByteString& selfCgroup, uint64_t* usage = nullptr);

// GlobalMemoryStatus().TotalPhys, taken once per process (neither the machine's memory nor the
// group's limit changes under a running program) so that callers may ask often; a set test seam
// is asked each time.
uint64_t TotalPhysicalMemory();

// Test seam: while set, GlobalMemoryStatus returns what the query returns.
using TMemoryStatusQuery = TMemoryStatus (*)();
void SetMemoryStatusQuery(TMemoryStatusQuery query);

// 16 random bytes (a version-4 GUID layout).
using TGUID = std::array<uint8_t, 16>;
TGUID CreateGUID();
// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" in the original's field order.
ByteString GUIDToString(const TGUID& g);

}  // namespace plat

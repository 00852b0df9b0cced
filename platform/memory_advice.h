// Hints to the system about large buffers. A buffer of megabytes that is filled once (a decoded
// picture, a whole file read into memory) faults its pages in one by one on first touch; on a
// virtual machine every such fault is costly. Backing the buffer with transparent huge pages cuts
// the faults by a factor of 512.
#pragma once

#include <cstddef>

namespace plat {

// Buffers below this size are left alone: their faults cost little.
constexpr size_t kLargePagesMinimum = size_t{4} << 20;

// Asks for huge pages over the whole huge pages inside [data, data + size), before the buffer
// is first written. A hint only: nothing changes where the system does not offer them, and the
// buffer's contents are never affected.
void AdviseLargePages(void* data, size_t size);

}  // namespace plat

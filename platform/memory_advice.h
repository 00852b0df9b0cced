// Hints to the system about large buffers. A buffer of megabytes that is filled once (a decoded
// picture, a whole file read into memory) faults its pages in one by one on first touch; on a
// virtual machine every such fault is costly. Backing the buffer with transparent huge pages cuts
// the faults by a factor of 512.
#pragma once

#include <cstddef>

namespace plat {

// Buffers below this size are left alone: their faults cost little.
constexpr size_t kLargePagesMinimum = size_t{2} << 20;

// Asks for huge pages over the whole huge pages inside [data, data + size), before the buffer
// is first written. A hint only: nothing changes where the system does not offer them, and the
// buffer's contents are never affected.
void AdviseLargePages(void* data, size_t size);

// Reserves room for capacity elements of a contiguous byte buffer (a byte string or vector) and
// asks for huge pages over it, so that filling it faults in few pages.
template <class Buffer>
void ReserveLarge(Buffer& buffer, size_t capacity)
{
    buffer.reserve(capacity);
    AdviseLargePages(buffer.data(), buffer.capacity());
}

}  // namespace plat

// Memory routines of the imaging engine's core unit: large blocks with an allocator marker,
// zero-filled "global" blocks, the physical-memory query the bitmap's memory threshold rests
// on, and the fault seams through which tests make the storage allocations fail.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

namespace imaging {

// A zero-filled block of size bytes, 16-byte aligned, with a marker before it saying where it
// came from: below 1 MiB the heap (marker 0), falling back to global memory (marker 1) when the
// heap fails; from 1 MiB global memory. nullptr when none can be had. FreeLarge frees by the
// marker and sets the pointer to nullptr (nothing for nullptr).
void* AllocLarge(size_t size);
void FreeLarge(void*& block);

// A block like AllocLarge's whose bytes are NOT initialised, for a caller that writes every byte
// before it reads one. From 1 MiB it comes from the layer's pixel cache, so that an image about
// the size of one freed a moment ago reuses its pages instead of faulting in fresh, kernel-zeroed
// ones; FreeLarge hands it back there. Below 1 MiB it is AllocLarge's zero-filled block.
void* AllocLargeUninitialised(size_t size);

// Zero-filled global memory (of at least one byte); nullptr on failure. GlobalFreeAndNil frees
// such a block and sets the pointer to nullptr.
void* GlobalAllocZero(size_t size);
void GlobalFreeAndNil(void*& block);

// Total physical memory, or the available memory when `available` is set, as the system (and
// the process's control group) reports it; 0 included.
uint64_t GetPhysicalMemory(bool available);

// Test seams: while a predicate is set, the bitmap's allocation of that kind with that byte
// count fails when the predicate says so. Block: the one aligned block; Segment: each segment;
// File: the temporary file of a file buffer.
struct TQXAllocationFaults {
    std::function<bool(uint64_t size)> Block;
    std::function<bool(uint64_t size)> Segment;
    std::function<bool(uint64_t size)> File;
};
TQXAllocationFaults& AllocationFaults();

}  // namespace imaging

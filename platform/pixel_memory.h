// Pixel memory of the layer's bitmaps. A decoded picture of tens of megabytes is followed by the
// next one of much the same size: freeing the block and asking the system for a fresh one makes
// every page of the next picture fault in again, zeroed by the kernel. Large blocks freed by one
// bitmap are therefore kept in a small cache and handed to the next bitmap that fits them.
//
// The memory is NOT initialised: a reused block still holds the pixels of an earlier picture, so
// whoever takes one writes every byte it later reads (the padding of rows included).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace plat {

struct PixelBlockDeleter {
    size_t capacity = 0;  // bytes actually allocated (a cached block may be larger than asked)
    void operator()(uint8_t* block) const noexcept;
};

using PixelBlock = std::unique_ptr<uint8_t[], PixelBlockDeleter>;

// At least size bytes, uninitialised; nullptr when they cannot be had. Blocks of kMinCachedPixels
// or more may come from the cache (never one more than twice the size asked for).
PixelBlock AllocatePixels(size_t size);

// Frees every cached block (tests, and a caller that wants its memory back after a long run).
void FlushPixelCache();

constexpr size_t kMinCachedPixels = size_t{1} << 20;
constexpr size_t kMaxCachedPixels = size_t{256} << 20;  // a block larger than this is freed, not kept
constexpr size_t kMaxCachedBlocks = 4;
constexpr size_t kMaxCachedBytes = size_t{512} << 20;  // the oldest blocks go beyond this total

}  // namespace plat

// Hints to the system about large buffers. A buffer of megabytes that is filled once (a decoded
// picture, a whole file read into memory) faults its pages in one by one on first touch; on a
// virtual machine every such fault is costly. Backing the buffer with transparent huge pages cuts
// the faults by a factor of 512.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

namespace plat {

// Buffers below this size are left alone: their faults cost little.
constexpr size_t kLargePagesMinimum = size_t{2} << 20;

// Asks for huge pages over the whole huge pages inside [data, data + size), before the buffer
// is first written. A hint only: nothing changes where the system does not offer them, and the
// buffer's contents are never affected.
void AdviseLargePages(void* data, size_t size);

constexpr size_t kLargePageSize = size_t{2} << 20;

// Hands the whole pages inside [data, data + size) of a block of this process's own memory back
// to the system: they read as zeros afterwards and take memory again only once written. The
// bytes at either end that share a page with other data keep what they hold. For a large
// buffer whose contents are no longer needed, part by part, before the buffer itself is freed.
void DiscardPages(void* data, size_t size);

// Reserves room for capacity elements of a contiguous byte buffer (a byte string or vector) and
// asks for huge pages over it, so that filling it faults in few pages. A large reservation gets
// one huge page more than asked for (address space only), so that the huge page holding the last
// byte asked for lies wholly inside the block and is a huge page too.
template <class Buffer>
void ReserveLarge(Buffer& buffer, size_t capacity)
{
    if (capacity < kLargePagesMinimum) {
        buffer.reserve(capacity);
        return;
    }
    buffer.reserve(capacity + kLargePageSize);
    AdviseLargePages(buffer.data(), buffer.capacity());
}

// Bytes written once and then kept, of a size known up front (a decoded picture's file). A
// buffer of kLargePagesMinimum or more starts on a huge-page boundary and is asked for huge pages
// as a whole, so that filling it faults in whole huge pages only; a byte string would start
// anywhere, and the part before its first boundary would fault in page by page. The bytes are
// not initialised.
class TLargeBytes {
public:
    TLargeBytes() = default;
    // size bytes; raises std::bad_alloc when they cannot be had.
    explicit TLargeBytes(size_t size);
    // size bytes, all 0, for a caller that may leave most of them so: the whole pages inside the
    // block are handed back to the system rather than written, so that they read as zeros and
    // take memory only once written. Raises std::bad_alloc when they cannot be had.
    static TLargeBytes Zeroed(size_t size);

    uint8_t* Data() { return FData.get(); }
    const uint8_t* Data() const { return FData.get(); }
    size_t Size() const { return FSize; }
    bool Empty() const { return FSize == 0; }
    std::string_view View() const { return {reinterpret_cast<const char*>(FData.get()), FSize}; }

private:
    struct Free {
        void operator()(uint8_t* block) const noexcept;
    };
    std::unique_ptr<uint8_t[], Free> FData;
    size_t FSize = 0;
};

// Faults in the pages of a block on a thread of its own, front to back, while the caller fills
// it in the same order: the system clears each fresh page there rather than in the writer's
// page faults. The contents are never touched (pages already present stay as they are), so the
// writer needs no synchronisation with it. Blocks below kLargePagesMinimum, and systems that
// cannot populate pages without writing them, are left alone. The block must stay allocated
// until Stop (or the destructor) returns.
class TFaultAhead {
public:
    TFaultAhead();
    TFaultAhead(const TFaultAhead&) = delete;
    TFaultAhead& operator=(const TFaultAhead&) = delete;
    ~TFaultAhead();
    // Stops a run under way first.
    void Start(void* data, size_t size);
    // Ends the run and waits for its thread.
    void Stop();

private:
    struct TRun;
    std::unique_ptr<TRun> FRun;
};

}  // namespace plat

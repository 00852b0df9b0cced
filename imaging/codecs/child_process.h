// Running a decoder that cannot be trusted with damaged input (a third-party library that may crash
// or hang on it) in a child process of its own, so that a crash ends the child and the caller sees a
// failure.
//
// The child is a fork of the calling process: it holds a copy of the caller's memory and only the
// calling thread. Locks other threads held at the fork stay held in the copy, so the work must
// need none of them: it may allocate memory (the C library keeps its allocator usable in the child),
// compute and write to its TChildOutput, but must not use stdio, iostreams, plat streams, Qt, logs
// or anything else another thread may be inside at that moment, and must not touch files or
// descriptors the parent uses. Give it the input as bytes in memory.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>

namespace imaging {

// The child's end of the pipe to the parent.
class TChildOutput {
public:
    explicit TChildOutput(int Fd) : FFd(Fd) {}
    // Writes all Count bytes; false when the parent stopped reading. Blocks while the parent has
    // not read what came before, so the child never runs far ahead of the parent.
    bool Write(const void* Data, size_t Count);

private:
    int FFd;
};

// Runs Work in a forked child process and hands what it writes to Receive in the parent, in order,
// in pieces of any size. True only when Work returned true in the child and Receive accepted every
// piece. A child that crashes, returns false or throws, runs past TimeLimitMs, or is stopped because
// *Aborting turned true gives false, and the calling process goes on; the child is always reaped.
// Also false when no child process can be made.
bool RunInChildProcess(const std::function<bool(TChildOutput&)>& Work,
                       const std::function<bool(const uint8_t* Data, size_t Count)>& Receive, int64_t TimeLimitMs,
                       const std::atomic<bool>* Aborting);

}  // namespace imaging

// zlib behind the stream interface: TZCompressionStream deflates what is written to it into a
// destination stream, TZDecompressionStream inflates a source stream while it is read, and
// InflateBuffer inflates a whole memory block at once.
#pragma once

#include "platform/exceptions.h"
#include "platform/object.h"
#include "platform/streams.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace imaging {

class EZLibError : public plat::Exception {
public:
    using plat::Exception::Exception;
};
class EZCompressionError : public EZLibError {
public:
    using EZLibError::EZLibError;
};
class EZDecompressionError : public EZLibError {
public:
    using EZLibError::EZLibError;
};

// zlib levels 0, 1, its default and 9.
enum TZCompressionLevel : uint8_t { zcNone = 0, zcFastest = 1, zcDefault = 2, zcMax = 3 };

// Raise the matching exception with zlib's text for a negative code; return the code otherwise.
int ZCompressCheck(int code);
int ZDecompressCheck(int code);

// The adapters' common part: the wrapped stream (not owned) and the position the adapter expects
// it at, so that someone else moving it between calls does not disturb the data.
class TCustomZStream : public plat::TStream {
public:
    ~TCustomZStream() override;
    // Fired after every buffer transferred to or from the wrapped stream.
    plat::TNotifyEvent OnProgress;

protected:
    explicit TCustomZStream(plat::TStream& stream);
    void DoProgress();
    // Brings the wrapped stream back to where this adapter left it.
    void RestorePosition();

    struct State;
    plat::TStream& FStream;
    int64_t FStreamPos;
    std::unique_ptr<State> FState;  // the zlib record and the 64 KB transfer buffer
};

class TZCompressionStream : public TCustomZStream {
public:
    TZCompressionStream(plat::TStream& dest, TZCompressionLevel level = zcDefault);
    // Finishes the data when Finish was not called; never throws (a failure then goes unreported).
    ~TZCompressionStream() override;
    // Deflates count bytes; raises EWriteError when the destination takes fewer bytes than given.
    int64_t Write(const void* buffer, int64_t count) override;
    // Raises EZCompressionError ("Invalid ZStream operation!").
    int64_t Read(void* buffer, int64_t count) override;
    // Moves nothing; returns the uncompressed bytes written so far.
    int64_t Seek(int64_t offset, plat::TSeekOrigin origin) override;
    // Writes the rest of the compressed data and zlib's trailer; raises EWriteError when the
    // destination does not take it all. Later calls do nothing; later writes raise.
    void Finish();

private:
    void WriteOut(int64_t bytes);
    int64_t FBytesIn = 0;
    bool FFinished = false;
};

class TZDecompressionStream : public TCustomZStream {
public:
    // Inflates from the source's current position.
    explicit TZDecompressionStream(plat::TStream& source);
    ~TZDecompressionStream() override;
    // Returns the bytes produced: fewer than count at the end of the data or when the source runs
    // out. Afterwards the source stands right after the compressed data. A stream that needs a
    // preset dictionary raises EZDecompressionError ("data error").
    int64_t Read(void* buffer, int64_t count) override;
    // Raises EZDecompressionError ("Invalid ZStream operation!").
    int64_t Write(const void* buffer, int64_t count) override;
    // Forward only, by inflating and discarding: 0 from the beginning restarts at the source
    // position at creation; a forward offset from the current position or beyond the bytes
    // produced from the beginning skips (EReadError when the data runs out); 0 from the end skips
    // the rest. Anything else raises "Invalid ZStream operation!". Returns the bytes produced.
    int64_t Seek(int64_t offset, plat::TSeekOrigin origin) override;

private:
    void Skip(int64_t count);
    int64_t FStartPos;
    int64_t FBytesOut = 0;
    bool FEnded = false;
};

// Output bound of InflateBuffer unless the caller gives one.
constexpr int64_t kInflateBufferLimit = int64_t(1) << 30;

// Inflates a whole zlib stream into output (replaced). The block starts at the estimate (the input
// size rounded up to 256 when 0) and grows geometrically; output beyond maxOutput raises
// EZDecompressionError, as does damaged or truncated data (zlib's text, "buffer error" when the
// input ends early) and a stream that needs a preset dictionary ("data error").
void InflateBuffer(const void* input, int64_t inputSize, std::vector<uint8_t>& output, int64_t outputEstimate = 0,
                   int64_t maxOutput = kInflateBufferLimit);

} // namespace imaging

/*
 * Implements the stream helpers: a read-only view over a memory block, a read-ahead stream that
 * copies pieces of a source into its own buffer and serves small reads from there, and a
 * write-behind stream that gathers consecutive writes and passes them to its destination in one
 * call. It also holds a file stream that checks its mode before opening, a bounded copy and a CR
 * LF line writer. The read stream keeps one absolute position and reseeks the source on each
 * refill. The write stream tracks where its buffer will land and flushes before anything that
 * touches the destination directly.
 */
#include "imaging/core/qxstreams.h"

#include "imaging/io/zlib_streams.h"
#include "platform/exceptions.h"
#include "platform/files.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <vector>

namespace imaging {

namespace {

// A + b held to the int64 range.
int64_t SaturatedAdd(int64_t a, int64_t b)
{
    int64_t r;
    // The sign of b gives the direction of an overflow: max + 1 gives max, min + (-1) gives min.
    if (__builtin_add_overflow(a, b, &r)) return b > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
    return r;
}

} // namespace

// ---- TQXMemStream ------------------------------------------------------------------------------

TQXMemStream::TQXMemStream(const void* memory, int64_t size)
    : FMemory(static_cast<const uint8_t*>(memory)), FSize(memory ? std::max<int64_t>(size, 0) : 0)
{
}

int64_t TQXMemStream::Read(void* buffer, int64_t count)
{
    // A zero or negative count, or a position at or past the end, reads nothing and returns 0.
    if (count <= 0 || FPosition >= FSize) return 0;
    // Copies only what is left: size 10, position 7, count 5 gives n = 3.
    const int64_t n = std::min(count, FSize - FPosition);
    std::memcpy(buffer, FMemory + FPosition, size_t(n));
    FPosition += n;
    return n;
}

int64_t TQXMemStream::Write(const void*, int64_t)
{
    return 0;
}

int64_t TQXMemStream::Seek(int64_t offset, plat::TSeekOrigin origin)
{
    int64_t base;
    switch (origin) {
    case plat::soBeginning: base = 0; break;
    case plat::soCurrent: base = FPosition; break;
    case plat::soEnd: base = FSize; break;
    // An unknown origin leaves the position as it is and reports it.
    default: return FPosition;
    }
    int64_t target;
    // An overflowing or negative target returns -1 and keeps the old position; a target past the
    // end is accepted, and later reads then return 0.
    if (__builtin_add_overflow(base, offset, &target) || target < 0) return -1;
    FPosition = target;
    return FPosition;
}

// ---- TQXBufferedReadStream ---------------------------------------------------------------------

TQXBufferedReadStream::TQXBufferedReadStream(plat::TStream& source, bool relative, int32_t bufferSize)
    : FSource(source)
{
    FPosition = std::max<int64_t>(source.Position(), 0);
    // In relative mode the source position at creation becomes the base; FSize is kept at least
    // FBase, so Size() is never negative.
    FBase = relative ? FPosition : 0;
    FSize = std::max(source.Size(), FBase);
    SetBufferSize(bufferSize);
}

void TQXBufferedReadStream::SetBufferSize(int32_t size)
{
    // At least one byte, so Fill always has room; the old contents are dropped and refilled from
    // FPosition.
    FBufferSize = std::max(size, 1);
    FBuffer = std::make_unique<uint8_t[]>(size_t(FBufferSize));
    Fill();
}

void TQXBufferedReadStream::Fill()
{
    FIndex = 0;
    FBufferLen = 0;
    if (FPosition >= FSize) return;
    // The source is positioned on every fill because this stream's Seek only moves FPosition and
    // never touches the source.
    FSource.Seek(FPosition, plat::soBeginning);
    const int64_t want = std::min<int64_t>(FBufferSize, FSize - FPosition);
    // A negative result, or more than was asked, is clamped into 0..want, so FBufferLen only
    // counts bytes that were delivered.
    FBufferLen = int32_t(std::clamp<int64_t>(FSource.Read(FBuffer.get(), want), 0, want));
}

int64_t TQXBufferedReadStream::Read(void* buffer, int64_t count)
{
    FEndOfData = false;
    const int64_t left = FSize - FPosition;
    // A request beyond what is left is cut and flags the end: size 100, position 95, count 10
    // returns 5 with EndOfData set.
    if (count > left) {
        FEndOfData = true;
        count = std::max<int64_t>(left, 0);
    }
    if (count <= 0) return 0;
    uint8_t* out = static_cast<uint8_t*>(buffer);
    // Fast path for single-byte reads that the buffer can already serve.
    if (count == 1 && FIndex < FBufferLen) {
        *out = FBuffer[FIndex++];
        ++FPosition;
        return 1;
    }
    int64_t done = 0;
    while (done < count) {
        if (FIndex >= FBufferLen) {
            Fill();
            if (FBufferLen == 0) {  // the source holds less than it claimed
                FEndOfData = true;
                break;
            }
        }
        // Takes what both the request and the buffer allow; a request larger than the buffer loops
        // over several fills.
        const int64_t n = std::min<int64_t>(count - done, FBufferLen - FIndex);
        std::memcpy(out + done, FBuffer.get() + FIndex, size_t(n));
        FIndex += int32_t(n);
        FPosition += n;
        done += n;
    }
    return done;
}

TQXBufferedWriteStream::TQXBufferedWriteStream(plat::TStream& dest, int32_t bufferSize)
    : FDest(dest), FBuffer(std::make_unique_for_overwrite<uint8_t[]>(size_t(std::max(bufferSize, 1)))),
      FBufferSize(std::max(bufferSize, 1)), FStart(dest.Position())
{
}

TQXBufferedWriteStream::~TQXBufferedWriteStream()
{
    try {
        // Pending bytes are handed on at destruction; exceptions from the destination are
        // swallowed because a destructor must not throw.
        Flush();
    } catch (...) {
    }
}

bool TQXBufferedWriteStream::Flush()
{
    if (FLength > 0) {
        const int32_t length = FLength;
        // FLength is cleared before writing, so a throwing destination leaves nothing queued for a
        // second attempt.
        FLength = 0;
        if (FDest.Write(FBuffer.get(), length) != length)
            FFailed = true;
        FStart = FDest.Position();
    }
    // FFailed is never reset, so after one short write every later Flush returns false.
    return !FFailed;
}

int64_t TQXBufferedWriteStream::Read(void* buffer, int64_t count)
{
    // Pending writes go first, so the read sees them and starts at the right place.
    Flush();
    const int64_t got = FDest.Read(buffer, count);
    FStart = FDest.Position();
    return got;
}

int64_t TQXBufferedWriteStream::Write(const void* buffer, int64_t count)
{
    if (count <= 0)
        return 0;
    // With a 16-byte buffer and 10 bytes waiting, an 8-byte write flushes the 10 and buffers the
    // 8, while a 20-byte write flushes and then goes straight to the destination.
    if (FLength + count > FBufferSize) {
        Flush();
        if (count >= FBufferSize) {
            const int64_t put = FDest.Write(buffer, count);
            if (put != count)
                FFailed = true;
            FStart = FDest.Position();
            return put;
        }
    }
    // Here FLength + count fits in the buffer, so the int32 cast cannot overflow.
    std::memcpy(FBuffer.get() + FLength, buffer, size_t(count));
    FLength += int32_t(count);
    return count;
}

int64_t TQXBufferedWriteStream::Seek(int64_t offset, plat::TSeekOrigin origin)
{
    if (origin == plat::soCurrent && offset == 0)
        return FStart + FLength;
    // Flushing first lands the buffered bytes at their old place, not at the new position.
    Flush();
    const int64_t at = FDest.Seek(offset, origin);
    FStart = FDest.Position();
    return at;
}

int64_t TQXBufferedWriteStream::Size()
{
    Flush();
    return FDest.Size();
}

void TQXBufferedWriteStream::SetSize(int64_t newSize)
{
    Flush();
    FDest.SetSize(newSize);
    FStart = FDest.Position();
}

int64_t TQXBufferedReadStream::Write(const void*, int64_t)
{
    throw plat::Exception("TQXBufferedReadStream cannot write!");
}

int64_t TQXBufferedReadStream::Seek(int64_t offset, plat::TSeekOrigin origin)
{
    // Every seek clears EndOfData; only reaching the end sets it again.
    FEndOfData = false;
    int64_t target;
    switch (origin) {
    case plat::soBeginning: target = SaturatedAdd(FBase, offset); break;
    case plat::soCurrent: target = SaturatedAdd(FPosition, offset); break;
    // The offset is negated, and min has no negation, so it goes straight to the largest target,
    // which is then clamped to the end.
    case plat::soEnd: target = offset == std::numeric_limits<int64_t>::min() ? std::numeric_limits<int64_t>::max() : SaturatedAdd(FSize, -offset); break;
    default: target = FPosition; break;
    }
    if (target < FBase) target = FBase;
    // With base 100 and size 500, soBeginning with offset -20 gives 100, and soEnd with offset 0
    // gives 500 and sets EndOfData.
    if (target >= FSize) {
        target = FSize;
        FEndOfData = true;
    }
    const int64_t bufferStart = FPosition - FIndex;
    // The buffer covers bufferStart up to bufferStart + FBufferLen; a target inside it only moves
    // the index and avoids a source call.
    if (target >= bufferStart && target < bufferStart + FBufferLen) {
        FIndex = int32_t(target - bufferStart);
        FPosition = target;
    } else {
        FPosition = target;
        Fill();
    }
    return FPosition - FBase;
}

// ---- TQXWideFileStream -------------------------------------------------------------------------

namespace {

uint16_t CheckedMode(const plat::WideString& fileName, uint16_t mode)
{
    if (mode == qxfmCreate) return plat::fmCreate;
    // Access bits 3, or sharing bits in 4-7 above 64, raise EINVAL before the platform open is
    // tried.
    if ((mode & 3) > 2 || (mode & 240) > 64)
        throw plat::EFOpenError("Cannot open file \"" + plat::SysFileName(fileName) + "\". " + std::strerror(EINVAL));
    // Only the low byte reaches the platform.
    return uint16_t(mode & 0xFF);
}

} // namespace

TQXWideFileStream::TQXWideFileStream(const plat::WideString& fileName, uint16_t mode)
    : plat::TFileStream(fileName, CheckedMode(fileName, mode))
{
}

// ---- Copying and lines -------------------------------------------------------------------------

int64_t CopyStreamBytes(plat::TStream& dest, plat::TStream& source, int64_t count)
{
    constexpr int64_t kMaxChunk = 196607;
    // Count 0 rewinds the source and copies its whole size.
    if (count == 0) {
        source.SetPosition(0);
        count = source.Size();
    }
    // Compression streams keep the count as given; all other sources copy at most what remains
    // after their position.
    if (!dynamic_cast<TCustomZStream*>(&source))
        count = std::clamp<int64_t>(count, 0, std::max<int64_t>(source.Size() - source.Position(), 0));
    if (count <= 0) return 0;
    // The buffer holds at most kMaxChunk bytes; larger counts pass through it in pieces.
    std::vector<uint8_t> buffer(size_t(std::min(count, kMaxChunk)));
    for (int64_t left = count; left > 0;) {
        const int64_t n = std::min<int64_t>(left, int64_t(buffer.size()));
        source.ReadBuffer(buffer.data(), n);
        dest.WriteBuffer(buffer.data(), n);
        left -= n;
    }
    return count;
}

void StreamWriteLine(plat::TStream& stream, const plat::ByteString& line)
{
    stream.WriteBytes(line + "\r\n");
}

} // namespace imaging

// Stream tools shared by the codecs and the I/O hub: a read-only stream over a caller's memory
// block, a read-ahead buffered stream over another stream, a file stream with the engine's open
// modes, a bounded stream-to-stream copy and a line writer for text formats.
#pragma once

#include "platform/streams.h"
#include "platform/types.h"

#include <cstdint>
#include <memory>

namespace imaging {

// Reads a block someone else owns; never frees or writes it. Positions past the end are allowed
// and read nothing; a seek before the start fails with -1 as on the platform streams.
class TQXMemStream : public plat::TStream {
public:
    TQXMemStream(const void* memory, int64_t size);
    int64_t Read(void* buffer, int64_t count) override;
    // Writes nothing; returns 0.
    int64_t Write(const void* buffer, int64_t count) override;
    int64_t Seek(int64_t offset, plat::TSeekOrigin origin) override;
    int64_t Size() override { return FSize; }
    // Does nothing.
    void SetSize(int64_t) override {}
    const uint8_t* Memory() const { return FMemory; }

private:
    const uint8_t* FMemory;
    int64_t FSize;
    int64_t FPosition = 0;
};

// Read-ahead over a source stream (not owned) whose size is taken at creation, so byte-by-byte
// parsing costs a copy instead of a source call. Created relative, it treats the source position
// at creation as its position 0 and never moves before it. Reads never raise: the end is reported
// by EndOfData() and a short count.
class TQXBufferedReadStream : public plat::TStream {
public:
    TQXBufferedReadStream(plat::TStream& source, bool relative, int32_t bufferSize);
    // Replaces the buffer and refills it.
    void SetBufferSize(int32_t size);
    int64_t Read(void* buffer, int64_t count) override;
    // Raises plat::Exception ("TQXBufferedReadStream cannot write!").
    int64_t Write(const void* buffer, int64_t count) override;
    // From the end the offset counts back: the target is size - offset. A target before the start
    // becomes the start; one at or past the end becomes the end and sets EndOfData(). Returns the
    // position relative to the base.
    int64_t Seek(int64_t offset, plat::TSeekOrigin origin) override;
    int64_t Size() override { return FSize - FBase; }
    // Set by a read that wanted more than was left or a seek that reached the end.
    bool EndOfData() const { return FEndOfData; }

private:
    void Fill();

    plat::TStream& FSource;
    int64_t FBase;
    int64_t FSize;       // absolute size of the source
    int64_t FPosition;   // absolute position of the next byte
    std::unique_ptr<uint8_t[]> FBuffer;
    int32_t FBufferSize = 0;
    int32_t FBufferLen = 0;   // bytes valid in the buffer
    int32_t FIndex = 0;       // next unread byte in the buffer
    bool FEndOfData = false;
};

// Write-behind over a destination stream (not owned): writes that follow one another collect in
// a buffer and reach the destination in large pieces, so writers that put out a few bytes at a
// time (a row of a one-pixel-wide picture) do not make a call of the destination each. Any read,
// seek elsewhere, size query or Flush hands the buffer on first. A write the destination takes
// only in part sets Failed(); the bytes it refused are dropped.
class TQXBufferedWriteStream : public plat::TStream {
public:
    TQXBufferedWriteStream(plat::TStream& dest, int32_t bufferSize);
    ~TQXBufferedWriteStream() override;
    int64_t Read(void* buffer, int64_t count) override;
    int64_t Write(const void* buffer, int64_t count) override;
    int64_t Seek(int64_t offset, plat::TSeekOrigin origin) override;
    int64_t Size() override;
    void SetSize(int64_t newSize) override;
    // Hands the buffer to the destination; false when it took less than all of it (now or
    // before).
    bool Flush();
    bool Failed() const { return FFailed; }

private:
    plat::TStream& FDest;
    std::unique_ptr<uint8_t[]> FBuffer;
    int32_t FBufferSize;
    int32_t FLength = 0;  // bytes waiting in the buffer
    int64_t FStart;       // destination position of the buffer's first byte
    bool FFailed = false;
};

// Mode of TQXWideFileStream that creates (replacing an existing file).
constexpr uint16_t qxfmCreate = 65535;

// A file stream with the engine's open modes: qxfmCreate creates the file for reading and
// writing; otherwise the access bits (mode and 3: 0 read, 1 write, 2 both) open an existing file.
// Access 3 or a sharing value above 64 is refused. Failures raise EFCreateError ("Cannot create
// file "<name>". <reason>") or EFOpenError ("Cannot open file "<name>". <reason>").
class TQXWideFileStream : public plat::TFileStream {
public:
    TQXWideFileStream(const plat::WideString& fileName, uint16_t mode);
};

// Copies count bytes from source's position to dest (count 0: the whole source from its
// start). Except for the compression streams, whose size is unknown in advance, the count is held
// to what remains in the source. Returns the count; a short source raises EReadError.
int64_t CopyStreamBytes(plat::TStream& dest, plat::TStream& source, int64_t count);

// Writes the string and CR LF.
void StreamWriteLine(plat::TStream& stream, const plat::ByteString& line);

} // namespace imaging

// Streams shaped like the class library's TStream family. Offsets and counts are 64-bit.
#pragma once

#include "platform/object.h"
#include "platform/types.h"

#include <cstdint>
#include <vector>

namespace plat {

enum TSeekOrigin : uint8_t { soBeginning = 0, soCurrent = 1, soEnd = 2 };
// The original's Word-valued origins.
constexpr uint16_t soFromBeginning = 0;
constexpr uint16_t soFromCurrent = 1;
constexpr uint16_t soFromEnd = 2;

class TStream : public TObject {
public:
    // Transfer up to count bytes; return the number transferred (0 at the end or on failure).
    virtual int64_t Read(void* buffer, int64_t count) = 0;
    virtual int64_t Write(const void* buffer, int64_t count) = 0;
    // New position from the origin; a seek before 0 fails and returns -1 without moving.
    virtual int64_t Seek(int64_t offset, TSeekOrigin origin) = 0;
    // Default: seek to the end and back.
    virtual int64_t Size();
    // Default: does nothing (a stream that cannot change its size).
    virtual void SetSize(int64_t newSize);

    int64_t Position() { return Seek(0, soCurrent); }
    void SetPosition(int64_t pos) { Seek(pos, soBeginning); }

    // Raise EReadError ("Stream read error") or EWriteError ("Stream write error") on a short
    // transfer.
    void ReadBuffer(void* buffer, int64_t count);
    void WriteBuffer(const void* buffer, int64_t count);
    // Copies count bytes from source's current position; count 0 (or below) copies the whole
    // source from its beginning. Returns the number copied; raises EReadError on a short source.
    int64_t CopyFrom(TStream& source, int64_t count);

    // Convenience for byte strings.
    void WriteBytes(const ByteString& s) { WriteBuffer(s.data(), static_cast<int64_t>(s.size())); }
    // Reads everything from the current position to the end.
    ByteString ReadRemaining();
};

// A stream over a growable memory block. Seeking past the end is allowed; a write there extends
// the stream and zero-fills the gap. The block grows geometrically; a size that cannot be
// allocated raises EOutOfMemory. SetSize ignores a negative size and pulls a position beyond the
// new end back to it.
class TMemoryStream : public TStream {
public:
    TMemoryStream() = default;
    int64_t Read(void* buffer, int64_t count) override;
    int64_t Write(const void* buffer, int64_t count) override;
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;
    int64_t Size() override { return static_cast<int64_t>(FData.size()); }
    void SetSize(int64_t newSize) override;

    uint8_t* Memory() { return FData.data(); }
    const uint8_t* Memory() const { return FData.data(); }
    // Room reserved for the content, as the original's Capacity: raising it ahead of a known
    // amount of writes makes them land in one block; it never shrinks below the size here.
    int64_t Capacity() const { return static_cast<int64_t>(FData.capacity()); }
    void SetCapacity(int64_t value);
    void Clear();
    // Loading replaces the content and sets the position to 0.
    void LoadFromStream(TStream& source);
    void LoadFromFile(const WideString& fileName);
    // Saving writes the whole content, whatever the position.
    void SaveToStream(TStream& dest);
    void SaveToFile(const WideString& fileName);
    // Content as a byte string (a copy).
    ByteString DataString() const;

private:
    std::vector<uint8_t> FData;
    int64_t FPosition = 0;
};

// Access and share modes of TFileStream, as in the original (share modes are accepted and
// otherwise ignored on this platform).
constexpr uint16_t fmCreate = 0xFF00;
constexpr uint16_t fmOpenRead = 0x0000;
constexpr uint16_t fmOpenWrite = 0x0001;
constexpr uint16_t fmOpenReadWrite = 0x0002;
constexpr uint16_t fmShareCompat = 0x0000;
constexpr uint16_t fmShareExclusive = 0x0010;
constexpr uint16_t fmShareDenyWrite = 0x0020;
constexpr uint16_t fmShareDenyRead = 0x0030;
constexpr uint16_t fmShareDenyNone = 0x0040;

// A stream over an operating-system file handle (a POSIX descriptor here). Does not own it.
class THandleStream : public TStream {
public:
    explicit THandleStream(int handle) : FHandle(handle) {}
    int64_t Read(void* buffer, int64_t count) override;
    int64_t Write(const void* buffer, int64_t count) override;
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;
    // Truncates or extends the file and, as in the original, moves the position to the new
    // size; raises EOSError on failure.
    void SetSize(int64_t newSize) override;
    int Handle() const { return FHandle; }

protected:
    int FHandle;
};

// A file stream with a UTF-16 file name. Mode fmCreate creates or truncates; otherwise the
// access bits select read, write or read/write of an existing file. Raises EFCreateError
// ("Cannot create file \"<name>\". <reason>") or EFOpenError ("Cannot open file \"<name>\".
// <reason>").
class TFileStream : public THandleStream {
public:
    TFileStream(const WideString& fileName, uint16_t mode);
    ~TFileStream() override;
    const WideString& FileName() const { return FFileName; }

private:
    WideString FFileName;
};

// A stream over a byte string, with the position rules of TMemoryStream.
class TStringStream : public TStream {
public:
    explicit TStringStream(ByteString data = {}) : FData(std::move(data)) {}
    int64_t Read(void* buffer, int64_t count) override;
    int64_t Write(const void* buffer, int64_t count) override;
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;
    int64_t Size() override { return static_cast<int64_t>(FData.size()); }
    void SetSize(int64_t newSize) override;
    const ByteString& DataString() const { return FData; }
    // Moves the content out without a copy; the stream is left empty, at position 0.
    ByteString ReleaseDataString();
    // Reads up to count bytes from the position.
    ByteString ReadString(int64_t count);
    void WriteString(const ByteString& s) { Write(s.data(), static_cast<int64_t>(s.size())); }

private:
    ByteString FData;
    int64_t FPosition = 0;
};

// A temporary file that is removed from the file system when the stream is destroyed. Its name
// stays visible while the stream lives.
class TTemporaryFileStream : public THandleStream {
public:
    // Created in folder (the temporary folder when empty); raises EFCreateError on failure.
    explicit TTemporaryFileStream(const WideString& folder = {});
    ~TTemporaryFileStream() override;
    const WideString& FileName() const { return FFileName; }

private:
    WideString FFileName;
    ByteString FSysName;
};

}  // namespace plat

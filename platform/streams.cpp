#include "platform/streams.h"

#include "platform/exceptions.h"
#include "platform/files.h"
#include "platform/memory_advice.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <new>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace plat {

namespace {

constexpr const char* kReadError = "Stream read error";
constexpr const char* kWriteError = "Stream write error";
constexpr int64_t kCopyChunk = 64 * 1024;

// offset + base, or -1 when the sum overflows or is negative.
int64_t SeekTarget(int64_t base, int64_t offset)
{
    int64_t r;
    if (__builtin_add_overflow(base, offset, &r) || r < 0) return -1;
    return r;
}

[[noreturn]] void RaiseOutOfMemory()
{
    throw EOutOfMemory("Out of memory");
}

// The operating system's text for errno, as the original appended the system message.
ByteString SysErrorMessage(int err)
{
    char buf[256];
    // GNU strerror_r may return a static string instead of filling buf.
    const char* msg = strerror_r(err, buf, sizeof buf);
    return msg ? ByteString(msg) : ByteString();
}

[[noreturn]] void RaiseOSError(int err)
{
    throw EOSError("System Error.  Code: " + std::to_string(err) + ".\r\n" + SysErrorMessage(err));
}

// A new block for the buffer, with huge pages asked for before its bytes are first touched.
template <class Buffer>
void Grow(Buffer& data, size_t capacity)
{
    if (capacity < kLargePagesMinimum) {
        data.reserve(capacity);
        return;
    }
    Buffer next;
    ReserveLarge(next, capacity);
    next.assign(data.begin(), data.end());
    data.swap(next);
}

// Shared by the memory and string streams: write count bytes at pos into a growable buffer,
// zero-filling a gap between the old end and pos. Growth is geometric so that many small writes
// cost amortised constant time. The part that extends the buffer is appended, not resized and
// then overwritten: a large write (a whole picture file) touches its new memory once.
template <class Buffer>
int64_t WriteIntoBuffer(Buffer& data, int64_t& pos, const void* buffer, int64_t count)
{
    if (count <= 0 || buffer == nullptr) return 0;
    int64_t end;
    if (__builtin_add_overflow(pos, count, &end)) return 0;
    const auto* src = static_cast<const typename Buffer::value_type*>(buffer);
    const size_t at = static_cast<size_t>(pos);
    size_t inside = 0;  // bytes that overwrite what the buffer holds
    try {
        if (static_cast<uint64_t>(end) > data.max_size()) RaiseOutOfMemory();
        const size_t newEnd = static_cast<size_t>(end);
        if (newEnd > data.size()) {
            if (newEnd > data.capacity()) Grow(data, std::max(newEnd, data.capacity() + data.capacity() / 2));
            if (at > data.size()) data.resize(at);  // the gap reads as zeros
            inside = data.size() - at;
            data.insert(data.end(), src + inside, src + count);
        } else {
            inside = static_cast<size_t>(count);
        }
    } catch (const std::bad_alloc&) {
        RaiseOutOfMemory();
    } catch (const std::length_error&) {
        RaiseOutOfMemory();
    }
    if (inside > 0) std::memcpy(reinterpret_cast<char*>(data.data()) + at, src, inside);
    pos = end;
    return count;
}

template <class Buffer>
int64_t ReadFromBuffer(const Buffer& data, int64_t& pos, void* buffer, int64_t count)
{
    const int64_t size = static_cast<int64_t>(data.size());
    if (count <= 0 || buffer == nullptr || pos >= size) return 0;
    const int64_t n = std::min(count, size - pos);
    std::memcpy(buffer, reinterpret_cast<const char*>(data.data()) + pos, static_cast<size_t>(n));
    pos += n;
    return n;
}

template <class Buffer>
int64_t SeekInBuffer(const Buffer& data, int64_t& pos, int64_t offset, TSeekOrigin origin)
{
    int64_t base;
    switch (origin) {
    case soBeginning: base = 0; break;
    case soCurrent: base = pos; break;
    case soEnd: base = static_cast<int64_t>(data.size()); break;
    default: return -1;
    }
    const int64_t target = SeekTarget(base, offset);
    if (target < 0) return -1;
    pos = target;
    return pos;
}

template <class Buffer>
void ResizeBuffer(Buffer& data, int64_t& pos, int64_t newSize)
{
    if (newSize < 0) return;
    try {
        if (static_cast<uint64_t>(newSize) > data.max_size()) RaiseOutOfMemory();
        if (static_cast<size_t>(newSize) > data.capacity()) Grow(data, static_cast<size_t>(newSize));
        data.resize(static_cast<size_t>(newSize));
    } catch (const std::bad_alloc&) {
        RaiseOutOfMemory();
    } catch (const std::length_error&) {
        RaiseOutOfMemory();
    }
    if (pos > newSize) pos = newSize;
}

}  // namespace

// ---- TStream ----------------------------------------------------------------------------------

int64_t TStream::Size()
{
    const int64_t pos = Seek(0, soCurrent);
    const int64_t size = Seek(0, soEnd);
    Seek(pos, soBeginning);
    return size;
}

// The base class cannot change its size; as in the original, it does nothing.
void TStream::SetSize(int64_t) {}

void TStream::ReadBuffer(void* buffer, int64_t count)
{
    if (count <= 0) return;
    if (Read(buffer, count) != count) throw EReadError(kReadError);
}

void TStream::WriteBuffer(const void* buffer, int64_t count)
{
    if (count <= 0) return;
    if (Write(buffer, count) != count) throw EWriteError(kWriteError);
}

int64_t TStream::CopyFrom(TStream& source, int64_t count)
{
    // As in the original, a count of 0 (or below) copies the whole source from its beginning.
    if (count <= 0) {
        source.SetPosition(0);
        count = source.Size();
        if (count <= 0) return 0;
    }
    std::vector<uint8_t> buf(static_cast<size_t>(std::min(count, kCopyChunk)));
    int64_t left = count;
    while (left > 0) {
        const int64_t n = std::min(left, kCopyChunk);
        source.ReadBuffer(buf.data(), n);
        WriteBuffer(buf.data(), n);
        left -= n;
    }
    return count;
}

ByteString TStream::ReadRemaining()
{
    ByteString out;
    const int64_t pos = Position();
    const int64_t size = Size();
    if (pos >= 0 && size > pos) {
        try {
            out.resize(static_cast<size_t>(size - pos));
        } catch (const std::bad_alloc&) {
            RaiseOutOfMemory();
        } catch (const std::length_error&) {
            RaiseOutOfMemory();
        }
        out.resize(static_cast<size_t>(Read(out.data(), static_cast<int64_t>(out.size()))));
    }
    // A stream that does not know its size (or grew meanwhile) is read until it ends.
    char chunk[4096];
    for (;;) {
        const int64_t n = Read(chunk, sizeof chunk);
        if (n <= 0) break;
        out.append(chunk, static_cast<size_t>(n));
    }
    return out;
}

// ---- TMemoryStream ----------------------------------------------------------------------------

int64_t TMemoryStream::Read(void* buffer, int64_t count) { return ReadFromBuffer(FData, FPosition, buffer, count); }

int64_t TMemoryStream::Write(const void* buffer, int64_t count)
{
    return WriteIntoBuffer(FData, FPosition, buffer, count);
}

int64_t TMemoryStream::Seek(int64_t offset, TSeekOrigin origin)
{
    return SeekInBuffer(FData, FPosition, offset, origin);
}

void TMemoryStream::SetSize(int64_t newSize) { ResizeBuffer(FData, FPosition, newSize); }

void TMemoryStream::SetCapacity(int64_t value)
{
    if (value <= Capacity()) return;
    try {
        if (static_cast<uint64_t>(value) > FData.max_size()) RaiseOutOfMemory();
        Grow(FData, static_cast<size_t>(value));
    } catch (const std::bad_alloc&) {
        RaiseOutOfMemory();
    } catch (const std::length_error&) {
        RaiseOutOfMemory();
    }
}

ByteString TMemoryStream::DataString() const
{
    ByteString out;
    ReserveLarge(out, FData.size());
    out.append(reinterpret_cast<const char*>(FData.data()), FData.size());
    return out;
}

void TMemoryStream::Clear()
{
    std::vector<uint8_t>().swap(FData);
    FPosition = 0;
}

void TMemoryStream::LoadFromStream(TStream& source)
{
    if (&source == this) {
        FPosition = 0;
        return;
    }
    source.SetPosition(0);
    const int64_t count = source.Size();
    SetSize(std::max<int64_t>(count, 0));
    FPosition = 0;
    if (count > 0) source.ReadBuffer(FData.data(), count);
}

void TMemoryStream::LoadFromFile(const WideString& fileName)
{
    TFileStream f(fileName, fmOpenRead | fmShareDenyWrite);
    LoadFromStream(f);
}

void TMemoryStream::SaveToStream(TStream& dest)
{
    if (!FData.empty()) dest.WriteBuffer(FData.data(), static_cast<int64_t>(FData.size()));
}

void TMemoryStream::SaveToFile(const WideString& fileName)
{
    TFileStream f(fileName, fmCreate);
    SaveToStream(f);
}

// ---- THandleStream ----------------------------------------------------------------------------

int64_t THandleStream::Read(void* buffer, int64_t count)
{
    if (count <= 0 || buffer == nullptr || FHandle < 0) return 0;
    auto* p = static_cast<char*>(buffer);
    int64_t done = 0;
    while (done < count) {
        const size_t chunk = static_cast<size_t>(std::min<int64_t>(count - done, 1 << 30));
        const ssize_t n = ::read(FHandle, p + done, chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += n;
    }
    return done;
}

int64_t THandleStream::Write(const void* buffer, int64_t count)
{
    if (count <= 0 || buffer == nullptr || FHandle < 0) return 0;
    const auto* p = static_cast<const char*>(buffer);
    int64_t done = 0;
    while (done < count) {
        const size_t chunk = static_cast<size_t>(std::min<int64_t>(count - done, 1 << 30));
        const ssize_t n = ::write(FHandle, p + done, chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += n;
    }
    return done;
}

int64_t THandleStream::Seek(int64_t offset, TSeekOrigin origin)
{
    int whence;
    switch (origin) {
    case soBeginning: whence = SEEK_SET; break;
    case soCurrent: whence = SEEK_CUR; break;
    case soEnd: whence = SEEK_END; break;
    default: return -1;
    }
    static_assert(sizeof(off_t) == 8, "64-bit file offsets are required");
    const off_t r = ::lseek(FHandle, static_cast<off_t>(offset), whence);
    return r < 0 ? -1 : static_cast<int64_t>(r);
}

void THandleStream::SetSize(int64_t newSize)
{
    // As in the original, the position moves to the new size.
    if (newSize < 0 || Seek(newSize, soBeginning) != newSize) RaiseOSError(EINVAL);
    int rc;
    do rc = ::ftruncate(FHandle, static_cast<off_t>(newSize));
    while (rc < 0 && errno == EINTR);
    if (rc < 0) RaiseOSError(errno);
}

// ---- TFileStream ------------------------------------------------------------------------------

TFileStream::TFileStream(const WideString& fileName, uint16_t mode) : THandleStream(-1), FFileName(fileName)
{
    const ByteString sysName = SysFileName(fileName);
    const bool create = (mode & fmCreate) == fmCreate;
    int flags = O_CLOEXEC;
    if (create) {
        flags |= O_RDWR | O_CREAT | O_TRUNC;
    } else {
        switch (mode & 0x0003) {
        case fmOpenRead: flags |= O_RDONLY; break;
        case fmOpenWrite: flags |= O_WRONLY; break;
        case fmOpenReadWrite: flags |= O_RDWR; break;
        default: throw EFOpenError("Cannot open file \"" + sysName + "\". " + SysErrorMessage(EINVAL));
        }
    }
    int err = 0;
    if (!sysName.empty()) {
        do FHandle = ::open(sysName.c_str(), flags, 0666);
        while (FHandle < 0 && errno == EINTR);
        if (FHandle < 0) err = errno;
    } else {
        err = ENOENT;
    }
    // A directory opens read-only on this platform, but it is not a file to stream.
    struct stat st {};
    if (FHandle >= 0 && ::fstat(FHandle, &st) == 0 && S_ISDIR(st.st_mode)) {
        ::close(FHandle);
        FHandle = -1;
        err = EISDIR;
    }
    if (FHandle < 0) {
        const ByteString text = "\"" + sysName + "\". " + SysErrorMessage(err);
        if (create) throw EFCreateError("Cannot create file " + text);
        throw EFOpenError("Cannot open file " + text);
    }
}

TFileStream::~TFileStream()
{
    if (FHandle >= 0) ::close(FHandle);
}

// ---- TStringStream ----------------------------------------------------------------------------

int64_t TStringStream::Read(void* buffer, int64_t count) { return ReadFromBuffer(FData, FPosition, buffer, count); }

int64_t TStringStream::Write(const void* buffer, int64_t count)
{
    return WriteIntoBuffer(FData, FPosition, buffer, count);
}

int64_t TStringStream::Seek(int64_t offset, TSeekOrigin origin)
{
    return SeekInBuffer(FData, FPosition, offset, origin);
}

void TStringStream::SetSize(int64_t newSize) { ResizeBuffer(FData, FPosition, newSize); }

ByteString TStringStream::ReleaseDataString()
{
    ByteString out = std::move(FData);
    FData.clear();
    FPosition = 0;
    return out;
}

ByteString TStringStream::ReadString(int64_t count)
{
    const int64_t size = static_cast<int64_t>(FData.size());
    if (count <= 0 || FPosition >= size) return {};
    const int64_t n = std::min(count, size - FPosition);
    ByteString out = FData.substr(static_cast<size_t>(FPosition), static_cast<size_t>(n));
    FPosition += n;
    return out;
}

// ---- TTemporaryFileStream ---------------------------------------------------------------------

TTemporaryFileStream::TTemporaryFileStream(const WideString& folder) : THandleStream(-1)
{
    const WideString dir = IncludeTrailingPathDelimiter(folder.empty() ? GetTempFolder() : folder);
    ByteString pattern = SysFileName(dir) + "qstmpXXXXXX";
    do FHandle = ::mkostemp(pattern.data(), O_CLOEXEC);
    while (FHandle < 0 && errno == EINTR);
    if (FHandle < 0) {
        const int err = errno;
        throw EFCreateError("Cannot create file \"" + pattern + "\". " + SysErrorMessage(err));
    }
    FFileName = FromSysFileName(pattern);
    // The name stays visible while the stream lives, so that FileName() can be handed on; the
    // destructor removes it.
    FSysName = pattern;
}

TTemporaryFileStream::~TTemporaryFileStream()
{
    if (FHandle >= 0) ::close(FHandle);
    if (!FSysName.empty()) ::unlink(FSysName.c_str());
}

}  // namespace plat

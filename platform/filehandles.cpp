#include "platform/filehandles.h"

#include "platform/files.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace plat {

namespace {

int OpenName(const WideString& fileName, int flags)
{
    const ByteString sysName = SysFileName(fileName);
    if (sysName.empty()) return InvalidHandle;
    int h = InvalidHandle;
    do h = ::open(sysName.c_str(), flags | O_CLOEXEC, 0666);
    while (h < 0 && errno == EINTR);
    if (h < 0) return InvalidHandle;
    // A directory opens read-only here, but it is not a file.
    struct stat st {};
    if (::fstat(h, &st) != 0 || S_ISDIR(st.st_mode)) {
        ::close(h);
        return InvalidHandle;
    }
    return h;
}

}  // namespace

int FileOpenHandle(const WideString& fileName, TFileAccess access)
{
    switch (access) {
    case faccRead: return OpenName(fileName, O_RDONLY);
    case faccWrite: return OpenName(fileName, O_WRONLY);
    case faccReadWrite: return OpenName(fileName, O_RDWR);
    }
    return InvalidHandle;
}

int FileCreateHandle(const WideString& fileName) { return OpenName(fileName, O_RDWR | O_CREAT | O_TRUNC); }

int FileCreateTemporaryHandle(const WideString& fileName)
{
    const ByteString sysName = SysFileName(fileName);
    if (sysName.empty()) {
        errno = ENOENT;
        return InvalidHandle;
    }
    int h = InvalidHandle;
    do h = ::open(sysName.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    while (h < 0 && errno == EINTR);
    if (h < 0) return InvalidHandle;
    if (::unlink(sysName.c_str()) != 0) {
        const int err = errno;
        ::close(h);
        errno = err;
        return InvalidHandle;
    }
    return h;
}

int64_t FileReadAt(int handle, void* buffer, int64_t count, int64_t offset)
{
    auto* p = static_cast<uint8_t*>(buffer);
    int64_t done = 0;
    while (done < count) {
        const ssize_t r = ::pread(handle, p + done, static_cast<size_t>(count - done), offset + done);
        if (r < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        if (r == 0) break;
        done += r;
    }
    return done;
}

int64_t FileWriteAt(int handle, const void* buffer, int64_t count, int64_t offset)
{
    const auto* p = static_cast<const uint8_t*>(buffer);
    int64_t done = 0;
    while (done < count) {
        const ssize_t r = ::pwrite(handle, p + done, static_cast<size_t>(count - done), offset + done);
        if (r < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        if (r == 0) {
            errno = ENOSPC;
            return -1;
        }
        done += r;
    }
    return done;
}

int64_t FileSystemFreeBytes(int handle)
{
    struct statvfs st {};
    if (::fstatvfs(handle, &st) != 0) return -1;
    const unsigned __int128 bytes = static_cast<unsigned __int128>(st.f_bavail) * st.f_frsize;
    return bytes > static_cast<unsigned __int128>(INT64_MAX) ? INT64_MAX : static_cast<int64_t>(bytes);
}

void FileCloseHandle(int handle)
{
    if (handle >= 0) ::close(handle);
}

}  // namespace plat

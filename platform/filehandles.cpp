#include "platform/filehandles.h"

#include "platform/files.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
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

void FileCloseHandle(int handle)
{
    if (handle >= 0) ::close(handle);
}

}  // namespace plat

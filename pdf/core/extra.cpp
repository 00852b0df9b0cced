#include "pdf/core/extra.h"

#include "platform/exceptions.h"
#include "platform/filehandles.h"
#include "platform/files.h"

namespace pdf {

bool WideFileExists(const plat::WideString& path) { return plat::FileExists(path); }

bool WideDeleteFile(const plat::WideString& path) { return plat::DeleteFile(path); }

namespace {

size_t NameStart(const plat::WideString& path)
{
    const size_t at = path.find_last_of(u"\\/:");
    return at == plat::WideString::npos ? 0 : at + 1;
}

}  // namespace

plat::WideString WideExtractFileName(const plat::WideString& path) { return path.substr(NameStart(path)); }

plat::WideString WideExtractFilePath(const plat::WideString& path) { return path.substr(0, NameStart(path)); }

plat::WideString GetTempFolder() { return plat::GetTempFolder(); }

int WideFileOpen(const plat::WideString& path, uint16_t mode)
{
    const int access = mode & 3;
    const int share = (mode & 0xF0) >> 4;
    if (access == 3 || share > 4) return InvalidFileHandle;
    // Sharing (exclusive, deny read, deny write) has no equivalent for plain descriptors here.
    return plat::FileOpenHandle(path, static_cast<plat::TFileAccess>(access));
}

int WideFileCreate(const plat::WideString& path) { return plat::FileCreateHandle(path); }

namespace {

int OpenForStream(const plat::WideString& path, uint16_t mode)
{
    const int h = mode == WideCreateMode ? WideFileCreate(path) : WideFileOpen(path, mode);
    if (h == InvalidFileHandle) throw plat::EFCreateError("Error");
    return h;
}

}  // namespace

TOstradaWideFileStream::TOstradaWideFileStream(const plat::WideString& path, uint16_t mode)
    : plat::THandleStream(OpenForStream(path, mode))
{
}

TOstradaWideFileStream::~TOstradaWideFileStream()
{
    if (FHandle != InvalidFileHandle) plat::FileCloseHandle(FHandle);
}

void TOstradaWideFileStream::SetSize(int64_t newSize)
{
    // The file ends at newSize (not at wherever the position happened to be) and the position
    // moves there.
    plat::THandleStream::SetSize(newSize);
    Seek(newSize, plat::soBeginning);
}

std::unique_ptr<TOstradaWideFileStream> OpenWideFileStream(const plat::WideString& path, uint16_t mode)
{
    return std::make_unique<TOstradaWideFileStream>(path, mode);
}

}  // namespace pdf

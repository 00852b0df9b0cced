// File access by UTF-16 path names for the PDF engine, and the file stream it opens PDF files
// with. Paths may use "\" or "/" as separators.
#pragma once

#include "platform/streams.h"
#include "platform/types.h"

#include <cstdint>
#include <memory>

namespace pdf {

// The invalid file handle.
constexpr int InvalidFileHandle = -1;

// An existing entry that is not a directory.
bool WideFileExists(const plat::WideString& path);
bool WideDeleteFile(const plat::WideString& path);
// The part after the last separator or ":"; the whole path when it has none.
plat::WideString WideExtractFileName(const plat::WideString& path);
// The path up to and including the last separator or ":"; empty when there is none.
plat::WideString WideExtractFilePath(const plat::WideString& path);
// The temporary folder, with a trailing separator.
plat::WideString GetTempFolder();

// Opens an existing file. mode & 3 selects the access (0 read, 1 write, 2 read/write, 3 fails);
// (mode & 0xF0) >> 4 the sharing (0..4; above 4 fails). A refused mode returns
// InvalidFileHandle without touching the file system. Sharing is not enforced on this platform.
int WideFileOpen(const plat::WideString& path, uint16_t mode);
// Creates or truncates a file for reading and writing; InvalidFileHandle on failure.
int WideFileCreate(const plat::WideString& path);

// A file stream over a handle from WideFileOpen or WideFileCreate; owns the handle.
class TOstradaWideFileStream : public plat::THandleStream {
public:
    // Mode 0xFFFF creates the file; any other mode opens it with WideFileOpen. Raises
    // plat::EFCreateError ("Error") when the file cannot be opened or created.
    TOstradaWideFileStream(const plat::WideString& path, uint16_t mode);
    ~TOstradaWideFileStream() override;
    TOstradaWideFileStream(const TOstradaWideFileStream&) = delete;
    TOstradaWideFileStream& operator=(const TOstradaWideFileStream&) = delete;

    // Ends (or extends) the file at newSize and moves the position there; raises plat::EOSError
    // on failure.
    void SetSize(int64_t newSize) override;
};

// The mode the engine opens PDF files with: read access, others may read but not write.
constexpr uint16_t WideOpenReadDenyWrite = 0x20;
// The mode that creates the file.
constexpr uint16_t WideCreateMode = 0xFFFF;

// Owned by the caller.
std::unique_ptr<TOstradaWideFileStream> OpenWideFileStream(const plat::WideString& path, uint16_t mode);

}  // namespace pdf

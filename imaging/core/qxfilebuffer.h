// The backing store of image regions too large to keep in memory: one temporary file (or a
// memory stream standing in for it) from which blocks are mapped into heap copies for reading
// or writing and written back when released.
#pragma once

#include "platform/object.h"
#include "platform/streams.h"
#include "platform/types.h"

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

namespace imaging {

// Folder for temporary files, ending with a path separator; empty means the system's temporary
// folder. Joined directly with the file-name prefix.
extern plat::WideString DefaultTempFolder;

// folder + prefix + "-" + 8 upper-case hexadecimal digits of a random number below 2147483647
// + ".tmp", drawn again while a file of that name exists.
plat::WideString UniqueTempFileName(const plat::WideString& prefix, const plat::WideString& folder);

// A temporary file created fresh for reading and writing, owner-only and exclusively (an
// existing file or link of that name is an error), whose name is removed at once: the data lives
// as long as the stream, and a process that dies leaves nothing behind. Raises EInOutError
// "Unable to create <name>" when the system refuses.
class TQXTemporaryFileStream : public plat::THandleStream {
public:
    explicit TQXTemporaryFileStream(const plat::WideString& fileName);
    ~TQXTemporaryFileStream() override;
    TQXTemporaryFileStream(const TQXTemporaryFileStream&) = delete;
    TQXTemporaryFileStream& operator=(const TQXTemporaryFileStream&) = delete;
};

// Access bits of a mapped block.
constexpr uint8_t qxAccessRead = 1;   // filled from the store when mapped
constexpr uint8_t qxAccessWrite = 2;  // written back when released

class TQXFileBuffer : public plat::TObject {
public:
    TQXFileBuffer();
    ~TQXFileBuffer() override;
    TQXFileBuffer(const TQXFileBuffer&) = delete;
    TQXFileBuffer& operator=(const TQXFileBuffer&) = delete;

    // Closes a previous store and opens a new one of `size` bytes (zero-filled): a temporary file
    // named by UniqueTempFileName in DefaultTempFolder (or the system's temporary folder), or a
    // memory stream without useFile. False when the file cannot be created, the file system has
    // not that much room, or the size cannot be set.
    bool Open(const plat::WideString& prefix, bool useFile, int64_t size);
    bool IsOpen() const { return FStream != nullptr; }
    void SetSize(int64_t size);
    int64_t Size() const;
    const plat::WideString& FileName() const { return FFileName; }

    // A new heap block of `size` bytes standing for the store's bytes at `offset`: read from the
    // store with qxAccessRead (zeros past its end), zero-filled otherwise. Raises EOutOfMemory
    // when no block can be had and the stream's read error when the store cannot be read.
    uint8_t* Map(uint8_t access, int64_t size, int64_t offset);
    // Writes the block back when it was mapped with qxAccessWrite, then forgets and frees it.
    // Raises EListError for an address that is not mapped.
    void Unmap(void* block);
    // Unmaps every block, the most recently mapped first.
    void UnmapAll();
    // Position of the block in the mapped list, -1 when absent.
    int IndexOfMapped(const void* block) const;
    int MappedCount() const { return static_cast<int>(FMapped.size()); }
    // Bytes of unmapped blocks kept for the next mappings of their size (small blocks only).
    int64_t SpareBytes() const { return FSpareSize * static_cast<int64_t>(FSpare.size()); }
    // When both are open: unmaps every block of both and copies `count` bytes at `start` of
    // this store to the same place in the target's, 1 MiB at a time.
    void CopyTo(TQXFileBuffer& target, int64_t count, int64_t start);
    // Unmaps every block (writing back) and drops the store; the file goes with it.
    void Close();

    // ---- Direct transfers, past the mapped blocks ----
    // count bytes at offset of an open store (zeros past its end when reading). The caller keeps
    // them off the bytes of mapped blocks. Raise EReadError / EWriteError, or the stream's error.
    void ReadBytes(uint8_t* buffer, int64_t count, int64_t offset);
    void WriteBytes(const uint8_t* buffer, int64_t count, int64_t offset);

private:
    struct TMapped {
        int64_t Offset;
        int64_t Size;
        uint8_t* Block;
        uint8_t Access;
        uint64_t Sequence;
    };

    void ReadAt(uint8_t* buffer, int64_t count, int64_t offset);
    void WriteAt(const uint8_t* buffer, int64_t count, int64_t offset);
    uint8_t* TakeBlock(int64_t size);
    void GiveBlock(uint8_t* block, int64_t size);
    void FreeSpareBlocks();

    plat::WideString FFileName;
    std::unique_ptr<plat::TStream> FStream;
    int FHandle = -1;  // the temporary file's handle for positioned I/O; -1 for a memory stream
    std::vector<TMapped> FMapped;
    std::unordered_map<const void*, size_t> FMappedIndex;
    uint64_t FSequence = 0;
    // Blocks of the last size released, handed out again: rows are mapped and released by the
    // thousand, and the heap need not see each one.
    std::vector<uint8_t*> FSpare;
    int64_t FSpareSize = 0;
};

}  // namespace imaging

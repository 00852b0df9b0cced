#include "imaging/core/qxfilebuffer.h"

#include "imaging/core/qxkutils_memory.h"
#include "platform/exceptions.h"
#include "platform/filehandles.h"
#include "platform/files.h"
#include "platform/sysutils.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <random>

namespace imaging {

plat::WideString DefaultTempFolder;

namespace {

constexpr int64_t kCopyChunk = 1048576;
constexpr size_t kMaxSpareBlocks = 8;
// Spares serve the many small mappings of rows; a block past this size (a whole large picture)
// is freed when released rather than kept holding the picture's memory for a later mapping.
constexpr int64_t kMaxSpareBlockSize = int64_t(4) << 20;

uint32_t RandomBelow(uint32_t bound)
{
    thread_local std::mt19937 engine{std::random_device{}()};
    return std::uniform_int_distribution<uint32_t>(0, bound - 1)(engine);
}

}  // namespace

plat::WideString UniqueTempFileName(const plat::WideString& prefix, const plat::WideString& folder)
{
    plat::WideString name;
    do {
        name = folder + prefix + u"-" + plat::W(plat::IntToHex32(RandomBelow(2147483647u), 8).c_str()) + u".tmp";
    } while (plat::FileExists(name));
    return name;
}

// ---- TQXTemporaryFileStream ----

TQXTemporaryFileStream::TQXTemporaryFileStream(const plat::WideString& fileName)
    : plat::THandleStream(plat::FileCreateTemporaryHandle(fileName))
{
    if (FHandle == plat::InvalidHandle) throw plat::EInOutError("Unable to create " + plat::SysFileName(fileName));
}

TQXTemporaryFileStream::~TQXTemporaryFileStream() { plat::FileCloseHandle(FHandle); }

// ---- TQXFileBuffer ----

TQXFileBuffer::TQXFileBuffer() = default;

TQXFileBuffer::~TQXFileBuffer()
{
    try {
        Close();
    } catch (...) {
        // A write-back that fails while the owner goes away has nowhere to report to.
        FStream.reset();
    }
    for (const TMapped& m : FMapped) std::free(m.Block);  // mapped while closed
    FreeSpareBlocks();
}

bool TQXFileBuffer::Open(const plat::WideString& prefix, bool useFile, int64_t size)
{
    Close();
    if (size < 0) return false;
    try {
        if (useFile) {
            if (AllocationFaults().File && AllocationFaults().File(static_cast<uint64_t>(size))) return false;
            const plat::WideString folder = DefaultTempFolder.empty() ? plat::GetTempFolder() : DefaultTempFolder;
            // The name is drawn as for a visible file; creating it exclusively settles a race
            // with another process drawing the same name.
            std::unique_ptr<TQXTemporaryFileStream> stream;
            for (int attempt = 0; !stream; ++attempt) {
                FFileName = UniqueTempFileName(prefix, folder);
                try {
                    stream = std::make_unique<TQXTemporaryFileStream>(FFileName);
                } catch (const plat::EInOutError&) {
                    if (errno != EEXIST || attempt >= 16) throw;
                }
            }
            // A sparse file of any size is easily made; refuse what the file system cannot hold
            // instead of failing on a row write much later.
            const int64_t room = plat::FileSystemFreeBytes(stream->Handle());
            if (room >= 0 && size > room) throw plat::EInOutError("Not enough room for " + plat::SysFileName(FFileName));
            stream->SetSize(size);
            FHandle = stream->Handle();
            FStream = std::move(stream);
        } else {
            auto stream = std::make_unique<plat::TMemoryStream>();
            stream->SetSize(size);
            FFileName.clear();
            FStream = std::move(stream);
        }
    } catch (...) {
        FStream.reset();
        FHandle = -1;
        FFileName.clear();
        return false;
    }
    return true;
}

void TQXFileBuffer::SetSize(int64_t size)
{
    if (FStream) FStream->SetSize(size);
}

int64_t TQXFileBuffer::Size() const { return FStream ? FStream->Size() : 0; }

void TQXFileBuffer::ReadAt(uint8_t* buffer, int64_t count, int64_t offset)
{
    int64_t got;
    if (FHandle >= 0) {
        got = plat::FileReadAt(FHandle, buffer, count, offset);
        if (got < 0) throw plat::EReadError("Stream read error");
    } else {
        FStream->Seek(offset, plat::soBeginning);
        got = std::max<int64_t>(0, FStream->Read(buffer, count));
    }
    if (got < count) std::memset(buffer + got, 0, static_cast<size_t>(count - got));
}

void TQXFileBuffer::WriteAt(const uint8_t* buffer, int64_t count, int64_t offset)
{
    if (FHandle >= 0) {
        if (plat::FileWriteAt(FHandle, buffer, count, offset) != count) throw plat::EWriteError("Stream write error");
    } else {
        FStream->Seek(offset, plat::soBeginning);
        FStream->WriteBuffer(buffer, count);
    }
}

void TQXFileBuffer::ReadBytes(uint8_t* buffer, int64_t count, int64_t offset)
{
    if (!FStream) throw plat::EReadError("Stream read error");
    if (count > 0) ReadAt(buffer, count, offset);
}

void TQXFileBuffer::WriteBytes(const uint8_t* buffer, int64_t count, int64_t offset)
{
    if (!FStream) throw plat::EWriteError("Stream write error");
    if (count > 0) WriteAt(buffer, count, offset);
}

uint8_t* TQXFileBuffer::TakeBlock(int64_t size)
{
    if (size == FSpareSize && !FSpare.empty()) {
        uint8_t* block = FSpare.back();
        FSpare.pop_back();
        return block;
    }
    if (size < 0 || static_cast<uint64_t>(size) > SIZE_MAX) throw plat::EOutOfMemory("Out of memory");
    auto* block = static_cast<uint8_t*>(std::malloc(size == 0 ? 1 : static_cast<size_t>(size)));
    if (!block) throw plat::EOutOfMemory("Out of memory");
    return block;
}

void TQXFileBuffer::GiveBlock(uint8_t* block, int64_t size)
{
    if (size > kMaxSpareBlockSize) {
        std::free(block);
        return;
    }
    if (size != FSpareSize) {
        FreeSpareBlocks();
        FSpareSize = size;
    }
    if (FSpare.size() < kMaxSpareBlocks)
        FSpare.push_back(block);
    else
        std::free(block);
}

void TQXFileBuffer::FreeSpareBlocks()
{
    for (uint8_t* block : FSpare) std::free(block);
    FSpare.clear();
}

uint8_t* TQXFileBuffer::Map(uint8_t access, int64_t size, int64_t offset)
{
    uint8_t* block = TakeBlock(size);
    try {
        if ((access & qxAccessRead) && FStream)
            ReadAt(block, size, offset);
        else
            std::memset(block, 0, static_cast<size_t>(size));  // no stale heap reaches the file
        FMappedIndex.emplace(block, FMapped.size());
        FMapped.push_back(TMapped{offset, size, block, access, ++FSequence});
    } catch (...) {
        GiveBlock(block, size);
        throw;
    }
    return block;
}

void TQXFileBuffer::Unmap(void* block)
{
    const auto it = FMappedIndex.find(block);
    if (it == FMappedIndex.end()) throw plat::EListError("List index out of bounds (-1)");
    const size_t index = it->second;
    const TMapped m = FMapped[index];
    // Forget it first: a failed write-back must not leave a freed block on the list.
    FMappedIndex.erase(it);
    if (index + 1 != FMapped.size()) {
        FMapped[index] = FMapped.back();
        FMappedIndex[FMapped[index].Block] = index;
    }
    FMapped.pop_back();
    try {
        if ((m.Access & qxAccessWrite) && FStream) WriteAt(m.Block, m.Size, m.Offset);
    } catch (...) {
        GiveBlock(m.Block, m.Size);
        throw;
    }
    GiveBlock(m.Block, m.Size);
}

void TQXFileBuffer::UnmapAll()
{
    if (FMapped.empty()) return;
    std::vector<TMapped> order = FMapped;
    std::sort(order.begin(), order.end(), [](const TMapped& a, const TMapped& b) { return a.Sequence > b.Sequence; });
    // Every block is released even when a write-back fails; the first failure is raised after.
    std::exception_ptr failure;
    for (const TMapped& m : order) {
        try {
            Unmap(m.Block);
        } catch (...) {
            if (!failure) failure = std::current_exception();
        }
    }
    if (failure) std::rethrow_exception(failure);
}

int TQXFileBuffer::IndexOfMapped(const void* block) const
{
    const auto it = FMappedIndex.find(block);
    return it == FMappedIndex.end() ? -1 : static_cast<int>(it->second);
}

void TQXFileBuffer::CopyTo(TQXFileBuffer& target, int64_t count, int64_t start)
{
    if (!IsOpen() || !target.IsOpen()) return;
    UnmapAll();
    target.UnmapAll();
    if (count <= 0) return;
    std::unique_ptr<uint8_t[]> chunk(new uint8_t[static_cast<size_t>(std::min(count, kCopyChunk))]);
    for (int64_t done = 0; done < count;) {
        const int64_t n = std::min(kCopyChunk, count - done);
        ReadAt(chunk.get(), n, start + done);
        target.WriteAt(chunk.get(), n, start + done);
        done += n;
    }
}

void TQXFileBuffer::Close()
{
    if (!FStream) return;
    std::exception_ptr failure;
    try {
        UnmapAll();
    } catch (...) {
        failure = std::current_exception();
    }
    FStream.reset();
    FHandle = -1;
    FFileName.clear();
    if (failure) std::rethrow_exception(failure);
}

}  // namespace imaging

// Helpers for codec tests: compressed bytes placed right before an inaccessible page, so that a
// decoder reading one byte past its data faults in every build, not only under AddressSanitizer.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>

namespace codectest {

class GuardedBytes {
public:
    explicit GuardedBytes(const std::string& bytes)
    {
        const size_t page = size_t(sysconf(_SC_PAGESIZE));
        FDataPages = (bytes.size() + page - 1) / page * page;
        FSize = FDataPages + page;
        void* block = mmap(nullptr, FSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        FBlock = block == MAP_FAILED ? nullptr : static_cast<uint8_t*>(block);
        if (!FBlock) return;
        mprotect(FBlock + FDataPages, page, PROT_NONE);
        FData = FBlock + FDataPages - bytes.size();
        if (!bytes.empty()) std::memcpy(FData, bytes.data(), bytes.size());
        FLength = int64_t(bytes.size());
    }
    ~GuardedBytes()
    {
        if (FBlock) munmap(FBlock, FSize);
    }
    GuardedBytes(const GuardedBytes&) = delete;
    GuardedBytes& operator=(const GuardedBytes&) = delete;

    const uint8_t* Data() const { return FData; }
    int64_t Length() const { return FLength; }

private:
    uint8_t* FBlock = nullptr;
    uint8_t* FData = nullptr;
    size_t FSize = 0;
    size_t FDataPages = 0;
    int64_t FLength = 0;
};

// Bits written as text ("0011 0101"; spaces ignored), most significant first, padded with zeros.
inline std::string BitsToBytes(const std::string& bits)
{
    std::string out;
    int count = 0;
    uint8_t acc = 0;
    for (char c : bits) {
        if (c != '0' && c != '1') continue;
        acc = uint8_t((acc << 1) | (c == '1'));
        if (++count == 8) {
            out.push_back(char(acc));
            count = 0;
            acc = 0;
        }
    }
    if (count) out.push_back(char(acc << (8 - count)));
    return out;
}

}  // namespace codectest

#include "platform/sysinfo.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>

#include <sys/random.h>
#include <unistd.h>

namespace plat {

namespace {

// A "Name:   <n> kB" line of /proc/meminfo, in bytes; false when absent.
bool MemInfoValue(const char* text, const char* name, uint64_t& bytes)
{
    const size_t len = std::strlen(name);
    for (const char* p = text; p && *p;) {
        if (std::strncmp(p, name, len) == 0 && p[len] == ':') {
            unsigned long long kb = 0;
            if (std::sscanf(p + len + 1, "%llu", &kb) != 1) return false;
            bytes = uint64_t(kb) * 1024;
            return true;
        }
        p = std::strchr(p, '\n');
        if (p) ++p;
    }
    return false;
}

}  // namespace

// Stands for GlobalMemoryStatusEx: the total and the available physical memory. The kernel's
// estimate of available memory (MemAvailable, which counts reclaimable caches) is used when
// present; otherwise the free page count.
TMemoryStatus GlobalMemoryStatus()
{
    TMemoryStatus status;
    bool haveTotal = false, haveAvail = false;
    if (FILE* f = std::fopen("/proc/meminfo", "re")) {
        char text[8192];
        const size_t n = std::fread(text, 1, sizeof text - 1, f);
        std::fclose(f);
        text[n] = '\0';
        haveTotal = MemInfoValue(text, "MemTotal", status.TotalPhys);
        haveAvail = MemInfoValue(text, "MemAvailable", status.AvailPhys);
    }
    const long page = sysconf(_SC_PAGESIZE);
    if (!haveTotal) {
        const long pages = sysconf(_SC_PHYS_PAGES);
        if (pages > 0 && page > 0) status.TotalPhys = uint64_t(pages) * uint64_t(page);
    }
    if (!haveAvail) {
        const long pages = sysconf(_SC_AVPHYS_PAGES);
        if (pages > 0 && page > 0) status.AvailPhys = uint64_t(pages) * uint64_t(page);
    }
    return status;
}

// Stands for CoCreateGuid: 16 bytes from the kernel's random source, laid out as the original's
// GUID record (Data1 32-bit, Data2 and Data3 16-bit, little-endian; Data4 8 bytes) with the
// version-4 and RFC 4122 variant bits set.
TGUID CreateGUID()
{
    TGUID g{};
    size_t got = 0;
    while (got < g.size()) {
        const ssize_t r = getrandom(g.data() + got, g.size() - got, 0);
        if (r > 0) got += size_t(r);
        else if (r < 0 && errno != EINTR) break;
    }
    if (got < g.size()) {
        std::random_device rd;
        for (size_t i = got; i < g.size(); ++i) g[i] = static_cast<uint8_t>(rd());
    }
    g[7] = static_cast<uint8_t>((g[7] & 0x0F) | 0x40);  // high nibble of Data3
    g[8] = static_cast<uint8_t>((g[8] & 0x3F) | 0x80);  // Data4[0]
    return g;
}

ByteString GUIDToString(const TGUID& g)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    ByteString s = "{";
    auto put = [&](int index) {
        s.push_back(kHex[g[index] >> 4]);
        s.push_back(kHex[g[index] & 15]);
    };
    for (int i : {3, 2, 1, 0}) put(i);
    s.push_back('-');
    for (int i : {5, 4}) put(i);
    s.push_back('-');
    for (int i : {7, 6}) put(i);
    s.push_back('-');
    for (int i : {8, 9}) put(i);
    s.push_back('-');
    for (int i = 10; i < 16; ++i) put(i);
    s.push_back('}');
    return s;
}

}  // namespace plat

#include "platform/sysinfo.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <random>

#include <pthread.h>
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

// The first number in a small file; false when unreadable or not a number ("max").
bool ReadNumberFile(const ByteString& name, uint64_t& value)
{
    FILE* f = std::fopen(name.c_str(), "re");
    if (!f) return false;
    unsigned long long v = 0;
    const bool ok = std::fscanf(f, "%llu", &v) == 1;
    std::fclose(f);
    value = v;
    return ok;
}

ByteString ReadSmallFile(const char* name)
{
    ByteString text;
    if (FILE* f = std::fopen(name, "re")) {
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
        std::fclose(f);
    }
    return text;
}

std::atomic<TMemoryStatusQuery> gMemoryStatusQuery{nullptr};

}  // namespace

uint64_t CGroupMemoryLimit(const ByteString& cgroupRoot, const ByteString& selfCgroup, uint64_t* usage)
{
    // v1 "memory" limits without one read as a page-rounded INT64_MAX; anything this large is
    // no limit.
    constexpr uint64_t kNoLimit = uint64_t{1} << 60;
    uint64_t best = 0, bestUsage = 0;
    auto consider = [&](const ByteString& dir, const char* limitFile, const char* usageFile) {
        uint64_t limit = 0;
        if (!ReadNumberFile(dir + limitFile, limit) || limit == 0 || limit >= kNoLimit) return;
        if (best != 0 && limit >= best) return;
        best = limit;
        bestUsage = 0;
        ReadNumberFile(dir + usageFile, bestUsage);
    };
    size_t start = 0;
    while (start < selfCgroup.size()) {
        size_t end = selfCgroup.find('\n', start);
        if (end == ByteString::npos) end = selfCgroup.size();
        const ByteString line = selfCgroup.substr(start, end - start);
        start = end + 1;
        // "hierarchy-id:controllers:path"
        const size_t c1 = line.find(':');
        const size_t c2 = c1 == ByteString::npos ? ByteString::npos : line.find(':', c1 + 1);
        if (c2 == ByteString::npos) continue;
        const ByteString controllers = line.substr(c1 + 1, c2 - c1 - 1);
        ByteString path = line.substr(c2 + 1);
        if (path.find("..") != ByteString::npos) continue;
        bool v1 = false;
        for (size_t p = 0; p <= controllers.size();) {
            size_t q = controllers.find(',', p);
            if (q == ByteString::npos) q = controllers.size();
            if (controllers.compare(p, q - p, "memory") == 0) v1 = true;
            p = q + 1;
        }
        const bool v2 = line.compare(0, c1, "0") == 0 && controllers.empty();
        if (!v1 && !v2) continue;
        // The group and its ancestors; inside a namespace the path may not exist below the
        // root, whose own files then stand for it.
        while (true) {
            if (v2) {
                consider(cgroupRoot + path + "/", "memory.max", "memory.current");
                consider(cgroupRoot + "/unified" + path + "/", "memory.max", "memory.current");
            } else {
                consider(cgroupRoot + "/memory" + path + "/", "memory.limit_in_bytes", "memory.usage_in_bytes");
            }
            if (path.empty() || path == "/") break;
            const size_t slash = path.rfind('/');
            path = slash == ByteString::npos ? ByteString() : path.substr(0, slash);
        }
    }
    if (usage) *usage = bestUsage;
    return best;
}

void SetMemoryStatusQuery(TMemoryStatusQuery query) { gMemoryStatusQuery.store(query); }

uint64_t TotalPhysicalMemory()
{
    if (TMemoryStatusQuery query = gMemoryStatusQuery.load()) return query().TotalPhys;
    static const uint64_t total = GlobalMemoryStatus().TotalPhys;
    return total;
}

// The total and the available physical memory. The kernel's estimate of available memory
// (MemAvailable, which counts reclaimable caches) is used when present; otherwise the free page
// count.
TMemoryStatus GlobalMemoryStatus()
{
    if (TMemoryStatusQuery query = gMemoryStatusQuery.load()) return query();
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
    uint64_t used = 0;
    const uint64_t limit = CGroupMemoryLimit("/sys/fs/cgroup", ReadSmallFile("/proc/self/cgroup"), &used);
    if (limit != 0) {
        status.TotalPhys = std::min(status.TotalPhys, limit);
        status.AvailPhys = std::min(status.AvailPhys, limit > used ? limit - used : 0);
    }
    status.AvailPhys = std::min(status.AvailPhys, status.TotalPhys);
    return status;
}

namespace {

// Bytes of the kernel's random source, fetched a block at a time for each thread: a caller that
// makes a GUID per object (an image name each) pays no system call per GUID. A forked child
// drops what its thread held, so that it never hands out its parent's GUIDs.
struct TRandomPool {
    uint8_t Bytes[512];
    size_t Left = 0;
};

thread_local TRandomPool tRandomPool;

void ForgetRandomPool() { tRandomPool.Left = 0; }

// Fills dst from the pool; false when the kernel gave nothing (the caller then falls back).
bool PoolRandomBytes(uint8_t* dst, size_t n)
{
    static std::once_flag atFork;
    std::call_once(atFork, [] { pthread_atfork(nullptr, nullptr, ForgetRandomPool); });
    TRandomPool& pool = tRandomPool;
    if (pool.Left < n) {
        size_t got = 0;
        while (got < sizeof pool.Bytes) {
            const ssize_t r = getrandom(pool.Bytes + got, sizeof pool.Bytes - got, 0);
            if (r > 0) got += size_t(r);
            else if (r < 0 && errno != EINTR) break;
        }
        if (got < sizeof pool.Bytes) return false;
        pool.Left = sizeof pool.Bytes;
    }
    std::memcpy(dst, pool.Bytes + (sizeof pool.Bytes - pool.Left), n);
    pool.Left -= n;
    return true;
}

}  // namespace

// Stands for CoCreateGuid: 16 bytes from the kernel's random source, laid out as the original's
// GUID record (Data1 32-bit, Data2 and Data3 16-bit, little-endian; Data4 8 bytes) with the
// version-4 and RFC 4122 variant bits set.
TGUID CreateGUID()
{
    TGUID g{};
    const size_t got = PoolRandomBytes(g.data(), g.size()) ? g.size() : 0;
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

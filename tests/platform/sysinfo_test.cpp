#include "platform/sysinfo.h"

#include <gtest/gtest.h>

#include "platform/files.h"
#include "tests/platform/temp_dir.h"

#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace {

TEST(SysInfo, MemoryStatusIsPlausible)
{
    const plat::TMemoryStatus m = plat::GlobalMemoryStatus();
    EXPECT_GT(m.TotalPhys, 16u << 20);
    EXPECT_GT(m.AvailPhys, 0u);
    EXPECT_LE(m.AvailPhys, m.TotalPhys);
}

TEST(SysInfo, GUIDToStringUsesTheRecordFieldOrder)
{
    const plat::TGUID g = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08,
                           0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0xAF, 0xFF};
    EXPECT_EQ(plat::GUIDToString(g), "{04030201-0605-0807-090A-0B0C0D0EAFFF}");
}

TEST(SysInfo, CreateGUIDIsRandomVersion4)
{
    std::set<plat::TGUID> seen;
    for (int i = 0; i < 64; ++i) {
        const plat::TGUID g = plat::CreateGUID();
        const plat::ByteString s = plat::GUIDToString(g);
        ASSERT_EQ(s.size(), 38u);
        EXPECT_EQ(s[15], '4') << s;  // version in the first digit of the third group
        EXPECT_NE(plat::ByteString("89AB").find(s[20]), plat::ByteString::npos) << s;  // variant
        seen.insert(g);
    }
    EXPECT_EQ(seen.size(), 64u);
}

// GUIDs come from random bytes fetched a block at a time: a forked child, and another thread,
// never hand out the GUIDs this thread hands out next.
TEST(SysInfo, CreateGUIDDiffersAcrossForkAndThreads)
{
    plat::CreateGUID();  // this thread now holds random bytes for later GUIDs
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        plat::TGUID g[4];
        for (auto& one : g) one = plat::CreateGUID();
        const ssize_t wrote = write(fds[1], g, sizeof g);
        _exit(wrote == ssize_t(sizeof g) ? 0 : 1);
    }
    close(fds[1]);
    plat::TGUID fromChild[4];
    size_t got = 0;
    while (got < sizeof fromChild) {
        const ssize_t r = read(fds[0], reinterpret_cast<char*>(fromChild) + got, sizeof fromChild - got);
        if (r <= 0) break;
        got += size_t(r);
    }
    close(fds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_EQ(got, sizeof fromChild);

    std::set<plat::TGUID> seen(std::begin(fromChild), std::end(fromChild));
    std::vector<plat::TGUID> fromThread(4);
    std::thread([&] {
        for (auto& one : fromThread) one = plat::CreateGUID();
    }).join();
    seen.insert(fromThread.begin(), fromThread.end());
    for (int i = 0; i < 4; ++i) seen.insert(plat::CreateGUID());
    EXPECT_EQ(seen.size(), 12u);
}

}  // namespace

namespace {

void WriteText(const std::string& name, const std::string& text)
{
    std::filesystem::create_directories(std::filesystem::path(name).parent_path());
    FILE* f = std::fopen(name.c_str(), "w");
    ASSERT_NE(f, nullptr) << name;
    std::fputs(text.c_str(), f);
    std::fclose(f);
}

TEST(SysInfo, CGroupLimitTakesTheTightestOfTheGroupAndItsAncestors)
{
    plattest::TempDir dir;
    const std::string root = plat::SysFileName(dir.Path()) + "cg";
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> files;
        const char* self;
        uint64_t limit, usage;
    } cases[] = {
        {"v2 group", {{"/a/b/memory.max", "1000\n"}, {"/a/b/memory.current", "300\n"}}, "0::/a/b\n", 1000, 300},
        {"v2 unlimited", {{"/a/memory.max", "max\n"}}, "0::/a\n", 0, 0},
        {"v2 parent tighter", {{"/a/memory.max", "500\n"}, {"/a/b/memory.max", "9000\n"}}, "0::/a/b\n", 500, 0},
        {"v1 memory controller",
         {{"/memory/x/memory.limit_in_bytes", "2048\n"}, {"/memory/x/memory.usage_in_bytes", "1024\n"}},
         "4:memory:/x\n3:cpu:/\n",
         2048, 1024},
        {"v1 no limit", {{"/memory/memory.limit_in_bytes", "9223372036854771712\n"}}, "4:memory:/y\n", 0, 0},
        {"v1 namespaced root", {{"/memory/memory.limit_in_bytes", "4096\n"}}, "4:cpuacct,memory:/gone/away\n", 4096, 0},
        {"no cgroup file", {}, "", 0, 0},
    };
    int n = 0;
    for (const Case& c : cases) {
        const std::string base = root + std::to_string(n++);
        for (const auto& [name, text] : c.files) WriteText(base + name, text);
        uint64_t usage = 12345;
        EXPECT_EQ(plat::CGroupMemoryLimit(base, c.self, &usage), c.limit) << c.what;
        EXPECT_EQ(usage, c.usage) << c.what;
    }
}

TEST(SysInfo, MemoryQuerySeamReplacesTheSystemFigures)
{
    plat::SetMemoryStatusQuery([] { return plat::TMemoryStatus{1234, 56}; });
    const plat::TMemoryStatus m = plat::GlobalMemoryStatus();
    plat::SetMemoryStatusQuery(nullptr);
    EXPECT_EQ(m.TotalPhys, 1234u);
    EXPECT_EQ(m.AvailPhys, 56u);
    EXPECT_NE(plat::GlobalMemoryStatus().TotalPhys, 1234u);
    EXPECT_EQ(plat::TotalPhysicalMemory(), plat::GlobalMemoryStatus().TotalPhys);
    plat::SetMemoryStatusQuery([] { return plat::TMemoryStatus{99, 1}; });
    EXPECT_EQ(plat::TotalPhysicalMemory(), 99u);
    plat::SetMemoryStatusQuery(nullptr);
}

}  // namespace

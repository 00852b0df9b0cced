#include "platform/sysinfo.h"

#include <gtest/gtest.h>

#include <set>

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

}  // namespace

#include "pdf/core/types.h"

#include "platform/datetime.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>

namespace {

using namespace pdf;

TEST(PDFDate, ZoneTexts)
{
    const plat::TDateTime t = plat::EncodeDate(2012, 3, 15) + plat::EncodeTime(14, 30, 5, 0);
    EXPECT_EQ(FormatPDFDate(t, 60), "D:20120315143005+01'00'");
    EXPECT_EQ(FormatPDFDate(t, -300), "D:20120315143005-05'00'");
    EXPECT_EQ(FormatPDFDate(t, -330), "D:20120315143005-05'30'");
    EXPECT_EQ(FormatPDFDate(t, 0), "D:20120315143005Z");
    const plat::TDateTime morning = plat::EncodeDate(2012, 3, 15) + plat::EncodeTime(8, 3, 9, 0);
    EXPECT_EQ(FormatPDFDate(morning, 345), "D:20120315080309+05'45'");

    const ByteString now = FormatPDFDate();
    EXPECT_TRUE(std::regex_match(now, std::regex("D:[0-9]{14}(Z|[+-][0-9]{2}'[0-9]{2}')"))) << now;
}

TEST(UniqueName, EightHexDigitsDifferentEachTime)
{
    std::set<ByteString> seen;
    for (int i = 0; i < 200; ++i) {
        const ByteString name = NewUniqueName();
        ASSERT_TRUE(std::regex_match(name, std::regex("[0-9a-f]{8}"))) << name;
        seen.insert(name);
    }
    EXPECT_EQ(seen.size(), 200u);
}

}  // namespace

/*
 * Checks FormatPDFDate's zone suffix for fixed times with offsets in minutes, and the shape of the
 * current-time form. Also checks that NewUniqueName yields distinct eight-digit lowercase hex
 * names.
 */
#include "pdf/core/types.h"

#include "platform/datetime.h"

#include <gtest/gtest.h>

#include <set>

namespace {

using namespace pdf;

// True when every character of s appears in allowed, so an empty s is always accepted.
bool AllOf(std::string_view s, const char* allowed)
{
    return s.find_first_not_of(allowed) == std::string_view::npos;
}

TEST(PDFDate, ZoneTexts)
{
    const plat::TDateTime t = plat::EncodeDate(2012, 3, 15) + plat::EncodeTime(14, 30, 5, 0);
    // The offset is in minutes: 60 gives +01'00', -330 gives -05'30', and 0 gives the bare Z.
    EXPECT_EQ(FormatPDFDate(t, 60), "D:20120315143005+01'00'");
    EXPECT_EQ(FormatPDFDate(t, -300), "D:20120315143005-05'00'");
    EXPECT_EQ(FormatPDFDate(t, -330), "D:20120315143005-05'30'");
    EXPECT_EQ(FormatPDFDate(t, 0), "D:20120315143005Z");
    const plat::TDateTime morning = plat::EncodeDate(2012, 3, 15) + plat::EncodeTime(8, 3, 9, 0);
    EXPECT_EQ(FormatPDFDate(morning, 345), "D:20120315080309+05'45'");

    // The current time and zone vary, so only the layout is checked. The zone starts at index 16,
    // after "D:" and the fourteen digits.
    const ByteString now = FormatPDFDate();
    // "D:" 14 digits, then "Z" or a signed "hh'mm'".
    ASSERT_GE(now.size(), 17u) << now;
    EXPECT_EQ(now.substr(0, 2), "D:");
    EXPECT_TRUE(AllOf(now.substr(2, 14), "0123456789")) << now;
    const ByteString zone = now.substr(16);
    EXPECT_TRUE(zone == "Z" || (zone.size() == 7 && (zone[0] == '+' || zone[0] == '-') && zone[3] == '\'' &&
                                zone[6] == '\'' && AllOf(zone.substr(1, 2) + zone.substr(4, 2), "0123456789")))
        << now;
}

TEST(UniqueName, EightHexDigitsDifferentEachTime)
{
    std::set<ByteString> seen;
    for (int i = 0; i < 200; ++i) {
        const ByteString name = NewUniqueName();
        ASSERT_EQ(name.size(), 8u);
        ASSERT_TRUE(AllOf(name, "0123456789abcdef")) << name;
        seen.insert(name);
    }
    // A repeat among the 200 names would shrink the set below 200.
    EXPECT_EQ(seen.size(), 200u);
}

}  // namespace

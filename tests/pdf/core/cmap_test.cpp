/*
 * Checks how a CMap groups mappings into sections keyed by source code size and target length.
 * Within a section, codes stay sorted and each target is kept aligned with its code. Equal codes
 * keep the order in which they were added. Ranges are stored apart from sections, and Clear
 * empties both.
 */
#include "pdf/core/cmap.h"

#include <gtest/gtest.h>

namespace {

using pdf::TTalvanePDFLibraryCMap;

// Flattens a section's target bytes into a string so they can be compared in one step.
std::string Targets(const pdf::TTalvanePDFLibraryCMapSection& s)
{
    return std::string(s.TargetData().begin(), s.TargetData().end());
}

TEST(CMap, OutOfOrderCodesAreInsertedInOrderWithTheirTargets)
{
    TTalvanePDFLibraryCMap map;
    map.AddMapping(2, 5, "A");
    map.AddMapping(2, 3, "B");
    map.AddMapping(2, 4, "C");
    ASSERT_EQ(map.Sections().size(), 1u);
    const auto& s = *map.Sections()[0];
    EXPECT_EQ(s.SourceCodes(), (std::vector<uint32_t>{3, 4, 5}));
    // Each target moves with its code: 3 goes to B, 4 to C and 5 to A.
    EXPECT_EQ(Targets(s), "BCA");
}

TEST(CMap, EqualCodesKeepInsertionOrder)
{
    TTalvanePDFLibraryCMap map;
    map.AddMapping(2, 7, "xy");
    map.AddMapping(2, 9, "zz");
    map.AddMapping(2, 7, "uv");
    map.AddMapping(2, 1, "aa");
    const auto& s = *map.Sections()[0];
    EXPECT_EQ(s.SourceCodes(), (std::vector<uint32_t>{1, 7, 7, 9}));
    // The insertion is stable: the two mappings for 7 keep the order in which they were added.
    EXPECT_EQ(Targets(s), "aaxyuvzz");
}

TEST(CMap, SectionsAreKeyedBySourceSizeAndTargetLength)
{
    TTalvanePDFLibraryCMap map;
    map.AddMapping(2, 65, "\x41");
    map.AddMapping(2, 66, plat::ByteString("\x42\x00", 2));
    map.AddMapping(1, 67, "\x43");
    map.AddMapping(2, 68, "\x44");
    // Sections appear in the order they were first created: (2,1), then (2,2), then (1,1).
    ASSERT_EQ(map.Sections().size(), 3u);
    EXPECT_EQ(map.Sections()[0]->SourceSize(), 2);
    EXPECT_EQ(map.Sections()[0]->TargetLength(), 1);
    EXPECT_EQ(map.Sections()[0]->SourceCodes(), (std::vector<uint32_t>{65, 68}));
    EXPECT_EQ(map.Sections()[1]->TargetLength(), 2);
    EXPECT_EQ(map.Sections()[2]->SourceSize(), 1);

    map.AddRange(32, 255, 1);
    ASSERT_EQ(map.Ranges().size(), 1u);
    EXPECT_EQ(map.Ranges()[0].LastCode, 255);
    map.Clear();
    EXPECT_TRUE(map.Sections().empty());
    EXPECT_TRUE(map.Ranges().empty());
}

TEST(CMap, SectionNeverReadsPastAShortTarget)
{
    pdf::TTalvanePDFLibraryCMapSection s(2, 3);
    const uint8_t one[] = {9};
    // The section's target length is 3 but only one byte is given, so the missing bytes are filled
    // with zeros.
    s.AddMapping(1, one);
    EXPECT_EQ(s.TargetData(), (std::vector<uint8_t>{9, 0, 0}));
}

}  // namespace

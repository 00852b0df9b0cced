#include "imaging/core/qxdicomtags.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using namespace imaging;

std::unique_ptr<uint8_t[]> Block(const char* text)
{
    const size_t n = std::strlen(text) + 1;
    auto p = std::make_unique<uint8_t[]>(n);
    std::memcpy(p.get(), text, n);
    return p;
}

TEST(TQXDICOMTags, AddTagKeepsTwoCharacterVROnlyAndDropsNegativeLengths)
{
    TQXDICOMTags tags;
    EXPECT_EQ(tags.AddTag(0x0010, 0x0010, 8, Block("Doe^John"), "PN"), 0);
    EXPECT_EQ(tags.AddTag(0x0008, 0x0060, 2, Block("CT"), "C"), 1);
    EXPECT_EQ(tags.AddTag(0x0008, 0x0070, 3, Block("ACM"), "LOX"), 2);
    EXPECT_EQ(tags.AddTag(0x7FE0, 0x0010, -1, Block("x"), "OW"), 3);
    ASSERT_EQ(tags.Count(), 4);

    const TQXDICOMTag& name = tags.Tags(0);
    EXPECT_EQ(name.Group, 0x0010);
    EXPECT_EQ(name.Element, 0x0010);
    EXPECT_EQ(std::string(name.VR, 2), "PN");
    EXPECT_EQ(name.DataLen, 8);
    EXPECT_STREQ(reinterpret_cast<const char*>(name.Data.get()), "Doe^John");
    for (int i : {1, 2}) {
        EXPECT_EQ(tags.Tags(i).VR[0], 0) << i;
        EXPECT_EQ(tags.Tags(i).VR[1], 0) << i;
    }
    EXPECT_EQ(tags.Tags(3).Data, nullptr);
    EXPECT_EQ(tags.Tags(3).DataLen, 0);
    EXPECT_EQ(std::string(tags.Tags(3).VR, 2), "OW");
}

TEST(TQXDICOMTags, AssignCopiesEveryRecordWithItsTerminatorAndEmptyListEmpties)
{
    TQXDICOMTags source;
    source.AddTag(0x0028, 0x0010, 2, Block("\x01\x02"), "US");
    source.AddTag(0x0010, 0x0020, 0, Block(""), "LO");
    source.AddTag(0x0010, 0x0030, 6, Block("abcdef"), "");

    TQXDICOMTags copy;
    copy.AddTag(1, 1, 1, Block("z"), "SH");
    copy.Assign(&source);
    ASSERT_EQ(copy.Count(), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(copy.Tags(i).Group, source.Tags(i).Group);
        EXPECT_EQ(copy.Tags(i).Element, source.Tags(i).Element);
        EXPECT_EQ(std::memcmp(copy.Tags(i).VR, source.Tags(i).VR, 2), 0);
    }
    // Data is an own copy, value and zero byte.
    ASSERT_NE(copy.Tags(2).Data, nullptr);
    EXPECT_NE(copy.Tags(2).Data.get(), source.Tags(2).Data.get());
    EXPECT_EQ(std::memcmp(copy.Tags(2).Data.get(), "abcdef", 7), 0);
    EXPECT_EQ(copy.Tags(0).DataLen, 2);
    // A zero length copies no data.
    EXPECT_EQ(copy.Tags(1).Data, nullptr);
    EXPECT_EQ(copy.Tags(1).DataLen, 0);

    TQXDICOMTags empty;
    copy.Assign(&empty);
    EXPECT_EQ(copy.Count(), 0);
    source.Assign(nullptr);
    EXPECT_EQ(source.Count(), 3);
}

} // namespace

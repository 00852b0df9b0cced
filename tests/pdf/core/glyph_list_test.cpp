/*
 * Tests the glyph list. LoadGlyphList inflates a bundled resource into a static byte string of a
 * fixed size. GlyphNameToUnicode maps a glyph name to its first code point, or to 0 when the name
 * is unknown. A second form of GlyphNameToUnicode searches a list passed in, which lets truncated
 * or corrupted lists be checked for returning 0.
 */
#include "pdf/core/glyph_list.h"

#include <gtest/gtest.h>

namespace {

TEST(GlyphList, ResourceInflatesToTheWholeList)
{
    const plat::ByteString& list = pdf::LoadGlyphList();
    EXPECT_EQ(list.size(), pdf::kGlyphListInflatedSize);
    EXPECT_EQ(list.size(), 62992u);
    // Equal addresses show that every call returns the same cached string.
    EXPECT_EQ(&list, &pdf::LoadGlyphList());  // inflated once
}

TEST(GlyphList, NameLookup)
{
    struct Case { const char* name; uint16_t value; } cases[] = {
        {"A", 0x0041}, {"Aacute", 0x00C1}, {"aacute", 0x00E1}, {"Euro", 0x20AC}, {"ff", 0xFB00},
        {"space", 0x0020}, {"zukatakana", 0x30BA}, {"zstroke", 0x01B6}, {"AEacute", 0x01FC},
        {"afii10017", 0x0410}, {"Zcaron", 0x017D}, {"a", 0x0061}, {"z", 0x007A},
        {"dalethatafpatah", 0x05D3},  // several code points: the first counts
        {"uni0041", 0}, {".notdef", 0}, {"", 0}, {"1", 0}, {"[", 0}, {"aacutee", 0}, {"Aacut", 0},
        {"AACUTE", 0},
    };
    // Matching is exact and case-sensitive, and uni-prefixed names are not parsed, so near misses
    // and such forms give 0.
    for (const auto& c : cases) EXPECT_EQ(pdf::GlyphNameToUnicode(c.name), c.value) << c.name;
}

TEST(GlyphList, DamagedListGivesZeroWithoutReadingPastItsEnd)
{
    const plat::ByteString& list = pdf::LoadGlyphList();
    EXPECT_EQ(pdf::GlyphNameToUnicode("", "A"), 0);
    // Cut anywhere: lookups stay inside what is left (ASan watches the reads).
    for (size_t cut : {1u, 100u, 174u, 175u, 180u, 30000u, 62991u}) {
        const plat::ByteString part = list.substr(0, cut);
        for (const char* name : {"A", "zukatakana", "space", "z"}) (void)pdf::GlyphNameToUnicode(part, name);
    }
    // Dropping the final byte loses zukatakana, while A still resolves.
    EXPECT_EQ(pdf::GlyphNameToUnicode(list.substr(0, 62991), "zukatakana"), 0);
    EXPECT_EQ(pdf::GlyphNameToUnicode(list.substr(0, 62991), "A"), 0x0041);
    // An index entry pointing beyond the end, or at offset 0.
    plat::ByteString bad = list;
    bad[0] = '\xff';
    bad[1] = '\xff';
    bad[2] = '\xff';
    EXPECT_EQ(pdf::GlyphNameToUnicode(bad, "A"), 0);
    bad[0] = bad[1] = bad[2] = '\0';
    EXPECT_EQ(pdf::GlyphNameToUnicode(bad, "A"), 0);
}

}  // namespace

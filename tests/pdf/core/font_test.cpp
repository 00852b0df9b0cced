/*
 * Tests standard-font setup by building each font through a fixture and reading back its
 * dictionary, widths, metrics and Unicode-to-code map. The fixture gives every font the same
 * structure and a registration callback that numbers each registered object by its position in a
 * list. InitStandardFont fills the dictionary, widths and map, and BuildEncodingMap can later
 * rebuild the map from a base encoding plus a differences array. Three helpers read the results
 * back: CodeOf searches the map, MappingCount counts its source codes, and WidthOf indexes the
 * width table. The last two tests check BuildStandardWidths and the static Latin, metrics and
 * Symbol tables directly.
 */
#include "pdf/core/font.h"
#include "pdf/core/font_const.h"
#include "pdf/core/structure.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

namespace {

using namespace pdf;

// The one-byte code the font's map gives a Unicode value; -1 when none.
int CodeOf(const TPDFFont& font, uint32_t unicode)
{
    // Only sections with two-byte sources and one-byte targets can give a one-byte code, so other
    // sections are skipped.
    for (const auto& section : font.CharMap().Sections()) {
        if (section->SourceSize() != 2 || section->TargetLength() != 1)
            continue;
        const auto& codes = section->SourceCodes();
        for (size_t i = 0; i < codes.size(); ++i) {
            // The first match in section order wins, so a Unicode value placed at several codes
            // reports the earliest one found.
            if (codes[i] == unicode)
                return section->TargetData()[i];
        }
    }
    return -1;
}

// Sums source codes over every section, whatever their target length.
size_t MappingCount(const TPDFFont& font)
{
    size_t n = 0;
    for (const auto& section : font.CharMap().Sections())
        n += section->SourceCodes().size();
    return n;
}

int WidthOf(const TPDFFont& font, int code)
{
    // Widths starts at FirstChar: for Helvetica, FirstChar is 24, so code 65 reads index 41. Codes
    // outside the table give -1, which keeps them apart from a stored width of 0.
    const int i = code - font.FirstChar();
    return i >= 0 && size_t(i) < font.Widths().size() ? font.Widths()[size_t(i)] : -1;
}

struct FontFixture : ::testing::Test {
    TPDFStructure arena;
    std::vector<TPDFObject*> registered;

    std::unique_ptr<TPDFFont> MakeFont(int index)
    {
        // The resource name is a fixed prefix followed by the index, so index 4 gives the name
        // checked in the Helvetica test.
        auto font = std::make_unique<TPDFFont>(arena, "OstradaF0000000" + std::to_string(index));
        // Each registered object gets its 1-based position in the list as its number and
        // generation 0, so the first registration is object 1.
        font->RegisterNewObject = [this](TPDFObject* object, int32_t& number, int32_t& generation) {
            registered.push_back(object);
            number = int32_t(registered.size());
            generation = 0;
        };
        // The font name comes from StandardFontNames at the same index that MakeFont was given.
        font->InitStandardFont(StandardFontNames[size_t(index)], index + 1);
        return font;
    }
};

TEST_F(FontFixture, HelveticaIsAWinAnsiType1FontWithItsWidths)
{
    auto font = MakeFont(4);
    TPDFDictionary* dict = font->FontDict();
    EXPECT_EQ(dict->AsText(),
              "<<\n/Type /Font\n/Subtype /Type1\n/BaseFont /Helvetica\n/Encoding /WinAnsiEncoding\n>>\n");
    EXPECT_EQ(font->FirstChar(), 24);
    EXPECT_EQ(font->LastChar(), 255);
    // 232 widths cover codes 24 through 255 (255 - 24 + 1).
    ASSERT_EQ(font->Widths().size(), 232u);
    EXPECT_EQ(WidthOf(*font, 65), 667);    // A
    EXPECT_EQ(WidthOf(*font, 32), 278);    // space
    EXPECT_EQ(WidthOf(*font, 160), 278);   // non-breaking space: the space width
    EXPECT_EQ(WidthOf(*font, 198), 1000);  // AE
    EXPECT_EQ(WidthOf(*font, 128), 556);   // Euro
    EXPECT_EQ(WidthOf(*font, 173), 0);     // the soft hyphen has no row of its own
    EXPECT_EQ(WidthOf(*font, 24), 0);
    EXPECT_EQ(font->Ascent(), 718);
    EXPECT_EQ(font->Descent(), -207);
    // FontBBox holds the same four numbers that the metrics table stores as Left, Bottom, Right,
    // Top, but in this order.
    EXPECT_EQ(font->FontBBox(), (std::array<int32_t, 4>{-166, 931, 1000, -225}));  // left, top, right, bottom

    // Registered once, as the font's reference.
    ASSERT_EQ(registered.size(), 1u);
    EXPECT_EQ(registered[0], dict);
    // One registration leaves the font registered, and its reference carries the number the
    // callback assigned.
    EXPECT_TRUE(font->Registered());
    ASSERT_NE(font->FontRef(), nullptr);
    EXPECT_EQ(font->FontRef()->ObjectRef(), 1);
    EXPECT_EQ(font->ResourceName(), "OstradaF00000004");
    EXPECT_EQ(font->BaseFontName(), "Helvetica");
}

TEST_F(FontFixture, LatinFontsMapUnicodeToWinAnsiCodes)
{
    auto font = MakeFont(8);  // Times-Roman
    EXPECT_EQ(WidthOf(*font, 65), 722);
    const struct {
        uint32_t unicode;
        int code;
    } cases[] = {
        {'A', 65},     {0x20AC, 128}, {0x00E9, 233}, {0x2019, 146}, {0x0160, 138},
        {0x0391, -1},  {0x00A0, -1},  {0x2212, -1},  {' ', 32},     {0x0178, 159},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CodeOf(*font, c.unicode), c.code) << std::hex << c.unicode;
    ASSERT_EQ(font->CharMap().Ranges().size(), 1u);
    EXPECT_EQ(font->CharMap().Ranges()[0].FirstCode, 32);
    EXPECT_EQ(font->CharMap().Ranges()[0].LastCode, 255);
    EXPECT_EQ(font->CharMap().Ranges()[0].CodeBytes, 1);
}

TEST_F(FontFixture, CourierIsMonospacedOverTheWholeLatinSet)
{
    // Indices 0 to 3 must all give 600 for every WinAnsi code except the listed codes, which must
    // give 0.
    for (int index = 0; index < 4; ++index) {
        auto font = MakeFont(index);
        for (int code = 32; code <= 255; ++code) {
            const bool unused = code == 127 || code == 129 || code == 141 || code == 143 || code == 144 ||
                                code == 157 || code == 173;
            EXPECT_EQ(WidthOf(*font, code), unused ? 0 : 600) << index << " " << code;
        }
    }
}

TEST_F(FontFixture, SymbolMapsGreekToItsCodes)
{
    auto font = MakeFont(12);
    EXPECT_EQ(font->FontDict()->GetValue("Encoding", false), nullptr);
    EXPECT_EQ(font->FirstChar(), 32);
    EXPECT_EQ(font->LastChar(), 254);
    // 223 widths cover codes 32 through 254.
    ASSERT_EQ(font->Widths().size(), 223u);
    EXPECT_EQ(WidthOf(*font, 65), 722);  // Alpha
    EXPECT_EQ(WidthOf(*font, 240), 0);   // not encoded
    EXPECT_EQ(CodeOf(*font, 0x0391), 65);
    EXPECT_EQ(CodeOf(*font, 0x03B1), 97);  // alpha
    EXPECT_EQ(CodeOf(*font, 0x2200), 34);  // universal
    EXPECT_EQ(CodeOf(*font, 0xF8FF), -1);  // apple: in the list without a code
    // Counts every listed Unicode value, including ones like 0xF8FF that have no code.
    EXPECT_EQ(MappingCount(*font), 188u);
    EXPECT_EQ(font->Ascent(), 699);
    EXPECT_EQ(font->FontBBox(), (std::array<int32_t, 4>{-180, 1010, 1090, -293}));
}

TEST_F(FontFixture, ZapfDingbatsMapsEveryCodeToItself)
{
    auto font = MakeFont(13);
    EXPECT_EQ(font->FontDict()->GetValue("Encoding", false), nullptr);
    // Each code from 32 to 254 maps from the Unicode value equal to itself, and 31 and 255 are not
    // mapped.
    for (uint32_t v = 32; v <= 254; ++v)
        EXPECT_EQ(CodeOf(*font, v), int(v));
    EXPECT_EQ(CodeOf(*font, 31), -1);
    EXPECT_EQ(CodeOf(*font, 255), -1);
    EXPECT_EQ(WidthOf(*font, 32), 278);
    EXPECT_EQ(WidthOf(*font, 33), 974);  // a1
    // The ornaments at 128..141 belong to the built-in encoding (ISO 32000-1, D.6) as well.
    const int ornaments[] = {390, 390, 317, 317, 276, 276, 509, 509, 410, 410, 234, 234, 334, 334};
    for (int i = 0; i < 14; ++i)
        EXPECT_EQ(WidthOf(*font, 128 + i), ornaments[i]) << 128 + i;
    EXPECT_EQ(WidthOf(*font, 142), 0);
    EXPECT_EQ(WidthOf(*font, 160), 0);
    // Symbol's metrics.
    EXPECT_EQ(font->FontBBox(), (std::array<int32_t, 4>{-180, 1010, 1090, -293}));
}

TEST_F(FontFixture, WithoutARegistrationServiceTheFontStaysUnregistered)
{
    // No RegisterNewObject is set here, so InitStandardFont builds the dictionary but registers
    // nothing and leaves FontRef null.
    TPDFFont font(arena, "OstradaFx");
    font.InitStandardFont("Courier", 1);
    EXPECT_FALSE(font.Registered());
    EXPECT_EQ(font.FontRef(), nullptr);
    EXPECT_NE(font.FontDict(), nullptr);
}

TEST_F(FontFixture, DifferencesChangeTheMapAndWidenTheRange)
{
    auto font = MakeFont(4);
    // Each number sets the next code, and the names after it fill successive codes: 1 Aacute, 2
    // bullet, 65 alpha, 66 notAGlyph, 300 A, 301 B, 255 Euro, 256 B. Codes above 255 are dropped.
    TPDFArray* differences = PDFCast<TPDFArray>(arena.ParseObject("[1 /Aacute /bullet 65 /alpha /notAGlyph 300 /A 255 /Euro /B]"));
    ASSERT_NE(differences, nullptr);
    // Rebuilding with code 1 in use lowers the range's FirstCode from 32 to 1.
    font->BuildEncodingMap("WinAnsiEncoding", differences);
    EXPECT_EQ(CodeOf(*font, 0x00C1), 1);
    EXPECT_EQ(CodeOf(*font, 0x2022), 2);  // also at 149, which comes later
    EXPECT_EQ(CodeOf(*font, 0x03B1), 65);
    // Code 65 now holds alpha, and the other assignment of A, at 300, lies outside the one-byte
    // range.
    EXPECT_EQ(CodeOf(*font, 'A'), -1);      // replaced, and code 300 does not exist
    EXPECT_EQ(CodeOf(*font, 'B'), -1);      // an unknown glyph name clears the code
    EXPECT_EQ(CodeOf(*font, 'C'), 67);
    // Euro sits at 128 from the base encoding and at 255 from the differences; CodeOf returns 128
    // because it comes first.
    EXPECT_EQ(CodeOf(*font, 0x20AC), 128);  // the base code comes first; code 256 does not exist
    ASSERT_EQ(font->CharMap().Ranges().size(), 1u);
    EXPECT_EQ(font->CharMap().Ranges()[0].FirstCode, 1);
    EXPECT_EQ(font->CharMap().Ranges()[0].LastCode, 255);
}

TEST_F(FontFixture, MacRomanBaseEncoding)
{
    auto font = MakeFont(4);
    font->BuildEncodingMap("MacRomanEncoding", nullptr);
    EXPECT_EQ(CodeOf(*font, 0x00C4), 128);  // Adieresis
    EXPECT_EQ(CodeOf(*font, 0x00A4), 219);  // currency
    EXPECT_EQ(CodeOf(*font, 0x20AC), -1);
}

TEST(StandardWidths, EncodingColumnsAndSpaces)
{
    // The second argument picks the font by index into the metrics. The result is indexed from
    // code 24, hence the subtractions such as 202 - 24.
    const auto mac = BuildStandardWidths(LatinMacRomanColumn, 5);
    const auto std = BuildStandardWidths(LatinStandardColumn, 5);
    const auto pdf = BuildStandardWidths(LatinPDFDocColumn, 5);
    ASSERT_EQ(mac.size(), 232u);
    EXPECT_EQ(mac[202 - 24], 278);  // MacRoman non-breaking space
    EXPECT_EQ(std[160 - 24], 0);
    EXPECT_EQ(std[225 - 24], 1000);  // AE in StandardEncoding
    EXPECT_EQ(std[164 - 24], 167);   // fraction
    EXPECT_EQ(pdf[160 - 24], 556);   // Euro in PDFDocEncoding
    EXPECT_EQ(pdf[24 - 24], 333);    // breve
    const auto symbol = BuildStandardWidths(LatinWinAnsiColumn, 13);
    EXPECT_EQ(symbol[65 - 24], 722);
    EXPECT_EQ(symbol[255 - 24], 0);
    const auto none = BuildStandardWidths(LatinWinAnsiColumn, 15);
    // With index 15, every one of the 232 entries is 0.
    EXPECT_EQ(std::count(none.begin(), none.end(), 0), 232);
}

TEST(StandardFontTables, AgreeWithThePublishedExamples)
{
    EXPECT_STREQ(LatinCharTable[0].Name, "A");
    EXPECT_STREQ(LatinCharTable[1].Name, "AE");
    EXPECT_STREQ(LatinCharTable[LatinCharCount - 1].Name, "zero");
    for (size_t i = 0; i < size_t(LatinCharCount); ++i) {
        EXPECT_EQ(LatinMacRomanCodes[i], LatinCharTable[i].MacRomanCode);
        EXPECT_EQ(LatinWinAnsiCodes[i], LatinCharTable[i].WinAnsiCode);
        if (i > 0) {
            // The names must be in strictly ascending strcmp order across the whole table.
            EXPECT_LT(std::strcmp(LatinCharTable[i - 1].Name, LatinCharTable[i].Name), 0);
        }
    }
    const TPDFFontMetrics& helvetica = StandardFontMetrics[4];
    EXPECT_EQ((std::array<int, 6>{helvetica.Left, helvetica.Bottom, helvetica.Right, helvetica.Top,
                                  helvetica.Ascender, helvetica.Descender}),
              (std::array<int, 6>{-166, -225, 1000, 931, 718, -207}));
    // Entry 33 of SymbolCodeMap pairs code 65 with Greek capital Alpha.
    EXPECT_EQ(SymbolCodeMap[33].Code, 65);
    EXPECT_EQ(SymbolCodeMap[33].Unicode, 0x0391);
}

}  // namespace

#include "platform/nls.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace {

using namespace plat;

TEST(LangIDFromLocaleName, MapsPosixLocalesToWindowsIdentifiers)
{
    struct Case {
        const char* name;
        unsigned primary;
        unsigned sub;
    };
    const Case cases[] = {
        {"de_DE.UTF-8", 7, 1},    {"de", 7, 1},          {"fr_CA.ISO-8859-1", 12, 1}, {"pl_PL", 21, 1},
        {"fa_IR.UTF-8", 41, 1},   {"sv_SE@euro", 29, 1}, {"pt_BR", 22, 1},            {"el_GR", 8, 1},
        {"zh_TW.UTF-8", 4, 1},    {"zh_CN.GB18030", 4, 2}, {"zh_HK", 4, 3},           {"zh_SG", 4, 4},
        {"zh_MO", 4, 5},          {"zh", 4, 2},          {"ZH_tw", 4, 1},             {"ja_JP.eucJP", 17, 1},
        {"C", 9, 1},              {"POSIX", 9, 1},       {"C.UTF-8", 9, 1},           {"", 9, 1},
        {"xx_YY", 9, 1},          {"en_GB", 9, 1},
    };
    for (const Case& c : cases) {
        const LANGID id = LangIDFromLocaleName(c.name);
        EXPECT_EQ(PRIMARYLANGID(id), c.primary) << c.name;
        EXPECT_EQ(SUBLANGID(id), c.sub) << c.name;
    }
    EXPECT_EQ(LangIDFromLocaleName("de_DE.UTF-8"), 0x0407);
}

// Sets or clears the locale variables for one test and puts them back afterwards.
class LocaleEnvironment : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (int i = 0; i < 3; ++i) {
            const char* v = std::getenv(kNames[i]);
            if (v) FSaved[i] = v;
            unsetenv(kNames[i]);
        }
    }
    void TearDown() override
    {
        SetUserDefaultLangID(0);
        for (int i = 0; i < 3; ++i) {
            if (FSaved[i]) setenv(kNames[i], FSaved[i]->c_str(), 1);
            else unsetenv(kNames[i]);
        }
    }
    static constexpr const char* kNames[3] = {"LC_ALL", "LC_MESSAGES", "LANG"};

private:
    std::optional<std::string> FSaved[3];
};

TEST_F(LocaleEnvironment, FirstNonEmptyVariableDecidesUnlessATestOverrides)
{
    EXPECT_EQ(GetUserDefaultLangID(), 0x0409);  // nothing set
    setenv("LANG", "de_DE.UTF-8", 1);
    EXPECT_EQ(PRIMARYLANGID(GetUserDefaultLangID()), 7u);
    setenv("LC_MESSAGES", "fr_FR.UTF-8", 1);
    EXPECT_EQ(PRIMARYLANGID(GetUserDefaultLangID()), 12u);
    setenv("LC_ALL", "", 1);  // empty: not set
    EXPECT_EQ(PRIMARYLANGID(GetUserDefaultLangID()), 12u);
    setenv("LC_ALL", "C", 1);
    EXPECT_EQ(GetUserDefaultLangID(), 0x0409);

    SetUserDefaultLangID(MAKELANGID(4, 1));
    EXPECT_EQ(GetUserDefaultLangID(), MAKELANGID(4, 1));
    SetUserDefaultLangID(0);
    EXPECT_EQ(GetUserDefaultLangID(), 0x0409);
}

TEST(CodePageToWide, DecodesEachCodePageAndReplacesWhatItCannot)
{
    struct Case {
        int codePage;
        const char* bytes;
        const char16_t* text;
    };
    const Case cases[] = {
        {1252, "\x80\x20\xE9", u"€ é"},
        {1251, "\xC4\xE0", u"Да"},
        {1253, "\xA2\xEA", u"Άκ"},
        {932, "\x82\xA0\x41\xB1", u"あAｱ"},      // double-byte, ASCII, half-width katakana
        {932, "\x41\x82", u"A\uFFFD"},             // a lead byte cut off at the end
        {1253, "\x41\xAA\x42", u"A\uFFFDB"},       // a byte the code page leaves undefined
        {950, "\xA4\xA4\xA4\xE5", u"中文"},
        {65001, "\xC3\xA4", u"ä"},
        {28591, "\xE4", u"ä"},
        {0, "\xE4", u"ä"},                         // the ANSI code page
        {12345, "ab", u"\uFFFD\uFFFD"},            // unknown: every byte replaced
        {1252, "", u""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CodePageToWide(c.codePage, c.bytes), c.text) << c.codePage << " " << c.bytes;

    // Longer than the converter's buffer: the text must come through whole.
    const ByteString longText(1000, '\xE9');
    EXPECT_EQ(CodePageToWide(1252, longText), WideString(1000, u'é'));
    EXPECT_TRUE(IsValidCodePage(936));
    EXPECT_FALSE(IsValidCodePage(12345));
}

}  // namespace

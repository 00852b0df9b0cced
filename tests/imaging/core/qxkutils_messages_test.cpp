#include "imaging/core/qxkutils_messages.h"

#include "platform/nls.h"

#include <gtest/gtest.h>

namespace {

using namespace imaging;

// Every test starts from a freshly filled table and the user's language from the environment.
class Messages : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (TQXMessageRow& row : MessageTable) row.fill(plat::WideString());
        FillMessageTables();
    }
    void TearDown() override
    {
        plat::SetUserDefaultLangID(0);
        FillMessageTables();
        MessageTable[msUser].fill(plat::WideString());
    }
};

TEST_F(Messages, FixedCellsHoldTheirTexts)
{
    struct Cell {
        TMsgLanguage language;
        int index;
        const char16_t* text;
    };
    const Cell cells[] = {
        {msEnglish, 0, u"Preview"}, {msEnglish, 6, u"Copy Result to Original"}, {msEnglish, 11, u"Value"},
        {msEnglish, 103, u"Value"}, {msEnglish, 123, u"Rate"}, {msEnglish, 127, u"Mem"},
        {msEnglish, 128, u"Automatically updates your preview with the changes you have selected"},
        {msEnglish, 145, u"Fit"},
        {msItalian, 0, u"Anteprima"}, {msItalian, 1, u"Originale"}, {msItalian, 4, u"Annulla"},
        {msItalian, 5, u"Blocca anteprima"}, {msItalian, 145, u"Adatta"},
        {msGerman, 0, u"Vorschau"}, {msGerman, 1, u"Quelle"}, {msGerman, 4, u"Abbrechen"},
        {msGerman, 5, u"Automatische Vorschau"}, {msGerman, 145, u"Fit"},
        {msSpanish, 0, u"Vista Previa"}, {msSpanish, 1, u"Original"}, {msSpanish, 4, u"Cancelar"},
        {msSpanish, 5, u"Bloquear Vista Previa"}, {msSpanish, 145, u"Ajustar"},
        {msFrench, 0, u"Prévisualisation"}, {msFrench, 1, u"Source"}, {msFrench, 4, u"Annuler"},
        {msFrench, 5, u"Bloquer la prévisualisation"}, {msFrench, 145, u"Fit"},
    };
    for (const Cell& c : cells)
        EXPECT_EQ(MessageTable[c.language][size_t(c.index)], c.text) << int(c.language) << " #" << c.index;
}

TEST_F(Messages, EveryLanguageRowIsFilledExceptPolishRate)
{
    for (int language = msEnglish; language <= msHungarian; ++language)
        for (int i = 0; i < kMessageCount; ++i) {
            const bool expectEmpty = language == msPolish && i == 123;
            EXPECT_EQ(MessageTable[size_t(language)][size_t(i)].empty(), expectEmpty) << language << " #" << i;
        }
    for (int i = 0; i < kMessageCount; ++i) {
        EXPECT_TRUE(MessageTable[msSystem][size_t(i)].empty());
        EXPECT_TRUE(MessageTable[msUser][size_t(i)].empty());
    }
}

TEST_F(Messages, LookupFallsBackToEnglishAndRejectsIndexesOutsideTheTable)
{
    EXPECT_EQ(GetLocalizedMessage(0, msGerman), u"Vorschau");
    EXPECT_EQ(GetLocalizedMessage(123, msPolish), u"Rate");
    EXPECT_EQ(GetLocalizedMessage(0, msUser), u"Preview");
    StoreMessage(msUser, 0, u"Vorschau des Gastgebers");
    EXPECT_EQ(GetLocalizedMessage(0, msUser), u"Vorschau des Gastgebers");

    // The caller's text never survives a look-up, not even one that finds nothing.
    for (int index : {-1, 146, 1000}) {
        plat::WideString text = u"stale";
        GetLocalizedMessage(index, msEnglish, text);
        EXPECT_TRUE(text.empty()) << index;
    }
    // Stores outside the table change nothing.
    StoreMessage(msGerman, 146, u"x");
    StoreMessage8(msGerman, -1, "x");
    EXPECT_EQ(GetLocalizedMessage(145, msGerman), u"Fit");
}

TEST_F(Messages, SystemLanguageChoosesTheRowOfTheUsersLanguage)
{
    struct Case {
        uint16_t langID;
        int index;
        const char16_t* text;
    };
    const Case cases[] = {
        {plat::MAKELANGID(7, 1), 4, u"Abbrechen"},
        {plat::MAKELANGID(9, 1), 4, u"Cancel"},
        {plat::MAKELANGID(0x36, 1), 4, u"Cancel"},  // a language with no row
        {plat::MAKELANGID(21, 1), 123, u"Rate"},    // Polish without a text falls back
        {plat::MAKELANGID(21, 1), 4, u"Anuluj"},
        {plat::MAKELANGID(4, 1), 0, u"預覽"},        // Taiwan
        {plat::MAKELANGID(4, 2), 0, u"预览"},        // mainland
        {plat::MAKELANGID(4, 3), 0, u"預覽"},        // Hong Kong
        {plat::MAKELANGID(4, 4), 0, u"预览"},        // Singapore
        {plat::MAKELANGID(4, 5), 0, u"預覽"},        // Macau
        {plat::MAKELANGID(4, 0), 0, u"预览"},        // no territory
        {plat::MAKELANGID(41, 1), 4, u"لغو"},
    };
    for (const Case& c : cases) {
        plat::SetUserDefaultLangID(c.langID);
        plat::WideString text = u"caller's text";
        GetLocalizedMessage(c.index, msSystem, text);
        EXPECT_EQ(text, c.text) << std::hex << c.langID;
    }
}

TEST_F(Messages, EightBitTextsAreReadInTheirLanguagesCodePage)
{
    struct Case {
        TMsgLanguage language;
        uint16_t codePage;
        const char* bytes;
        const char16_t* text;
    };
    const Case cases[] = {
        {msGerman, 1252, "\x47\x72\xF6\xDF\x65", u"Größe"},
        {msGreek, 1253, "\xA2\xEA\xF5\xF1\xEF", u"Άκυρο"},
        {msRussian, 1251, "\xCE\xF2\xEC\xE5\xED\xE0", u"Отмена"},
        {msPolish, 1250, "\x4A\x61\x73\x6E\x6F\x9C\xE6", u"Jasność"},
        {msJapanese, 932, "\x83\x4C\x83\x83\x83\x93\x83\x5A\x83\x8B", u"キャンセル"},
        {msFarsi, 1256, "\xE1\xDB\xE6", u"لغو"},
        {msChinese, 936, "\xC8\xA1\xCF\xFB", u"取消"},
        {msChineseTraditional, 950, "\xB9\x77\xC4\xFD", u"預覽"},
        {msTurkish, 1254, "\xDD\x70\x74\x61\x6C", u"İptal"},
        {msKorean, 949, "\xC3\xEB\xBC\xD2", u"취소"},
        {msHungarian, 1250, "\x45\x6C\xF5\x6E\xE9\x7A\x65\x74", u"Előnézet"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(LanguageCharInfo[c.language].CodePage, c.codePage) << int(c.language);
        StoreMessage8(c.language, 7, c.bytes);
        EXPECT_EQ(GetLocalizedMessage(7, c.language), c.text) << int(c.language);
    }
    EXPECT_EQ(LanguageCharInfo[msFarsi].CharSet, 178);
    EXPECT_EQ(plat::WideString(LanguageCharInfo[msFarsi].FontName), u"Tahoma");
}

}  // namespace

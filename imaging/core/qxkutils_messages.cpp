#include "imaging/core/qxkutils_messages.h"

#include "platform/nls.h"

namespace imaging {

const std::array<TQXLANGUAGECHARINFO, kMsgLanguageCount> LanguageCharInfo = {{
    {1, u"", 0},          // msSystem
    {1, u"", 1252},       // msEnglish
    {1, u"", 1252},       // msItalian
    {1, u"", 1252},       // msGerman
    {1, u"", 1252},       // msSpanish
    {1, u"", 1252},       // msFrench
    {1, u"", 1252},       // msPortuguese
    {161, u"", 1253},     // msGreek
    {204, u"", 1251},     // msRussian
    {1, u"", 1252},       // msDutch
    {1, u"", 1252},       // msSwedish
    {1, u"", 1250},       // msPolish
    {1, u"", 932},        // msJapanese
    {1, u"", 1250},       // msCzech
    {1, u"", 1252},       // msFinnish
    {178, u"Tahoma", 1256},  // msFarsi
    {1, u"", 936},        // msChinese
    {1, u"", 950},        // msChineseTraditional
    {1, u"", 1252},       // msDanish
    {1, u"", 1254},       // msTurkish
    {1, u"", 949},        // msKorean
    {1, u"", 1250},       // msHungarian
    {1, u"", 1252},       // msUser
}};

std::array<TQXMessageRow, kMsgLanguageCount> MessageTable;

namespace {

bool ValidCell(int language, int index)
{
    return language >= 0 && language < kMsgLanguageCount && index >= 0 && index < kMessageCount;
}

}  // namespace

void StoreMessage8(TMsgLanguage language, int index, const plat::ByteString& text)
{
    if (!ValidCell(language, index)) return;
    MessageTable[language][size_t(index)] = plat::CodePageToWide(LanguageCharInfo[language].CodePage, text);
}

void StoreMessage(TMsgLanguage language, int index, const plat::WideString& text)
{
    if (!ValidCell(language, index)) return;
    MessageTable[language][size_t(index)] = text;
}

void StoreMessages(TMsgLanguage language, const TQXMessageTexts& texts)
{
    for (int i = 0; i < kMessageCount; ++i)
        if (texts[size_t(i)] != nullptr) StoreMessage(language, i, texts[size_t(i)]);
}

TMsgLanguage MsgLanguageFromLangID(uint16_t langID)
{
    switch (plat::PRIMARYLANGID(langID)) {
    case 4: {
        // Taiwan, Hong Kong and Macau write traditional characters; the mainland, Singapore
        // and anything unnamed simplified ones.
        const unsigned sub = plat::SUBLANGID(langID);
        return sub == plat::SUBLANG_CHINESE_TRADITIONAL || sub == plat::SUBLANG_CHINESE_HONGKONG ||
                       sub == plat::SUBLANG_CHINESE_MACAU
                   ? msChineseTraditional
                   : msChinese;
    }
    case 5: return msCzech;
    case 6: return msDanish;
    case 7: return msGerman;
    case 8: return msGreek;
    case 10: return msSpanish;
    case 11: return msFinnish;
    case 12: return msFrench;
    case 14: return msHungarian;
    case 16: return msItalian;
    case 17: return msJapanese;
    case 18: return msKorean;
    case 19: return msDutch;
    case 21: return msPolish;
    case 22: return msPortuguese;
    case 25: return msRussian;
    case 29: return msSwedish;
    case 31: return msTurkish;
    case 41: return msFarsi;
    default: return msEnglish;
    }
}

void GetLocalizedMessage(int index, TMsgLanguage language, plat::WideString& text)
{
    if (index < 0 || index >= kMessageCount) {
        text.clear();
        return;
    }
    if (language == msSystem) language = MsgLanguageFromLangID(plat::GetUserDefaultLangID());
    else if (language >= kMsgLanguageCount) language = msEnglish;
    text = MessageTable[language][size_t(index)];
    if (text.empty()) text = MessageTable[msEnglish][size_t(index)];
}

plat::WideString GetLocalizedMessage(int index, TMsgLanguage language)
{
    plat::WideString text;
    GetLocalizedMessage(index, language, text);
    return text;
}

void FillMessageTables()
{
    FillMessagesEnglish();
    FillMessagesItalian();
    FillMessagesGerman();
    FillMessagesSpanish();
    FillMessagesFrench();
    FillMessagesPortuguese();
    FillMessagesGreek();
    FillMessagesRussian();
    FillMessagesDutch();
    FillMessagesSwedish();
    FillMessagesPolish();
    FillMessagesJapanese();
    FillMessagesCzech();
    FillMessagesFinnish();
    FillMessagesFarsi();
    FillMessagesChinese();
    FillMessagesChineseTraditional();
    FillMessagesDanish();
    FillMessagesTurkish();
    FillMessagesKorean();
    FillMessagesHungarian();
}

}  // namespace imaging

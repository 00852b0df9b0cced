// The short texts the engine's dialogs show (the parameter-preview dialog and its processing and
// print pages), 146 messages in each of 21 languages. The table is filled once at engine start
// and read afterwards; a dialog asks for a message by index and language, msSystem choosing the
// user's language, with English where a language has no text.
#pragma once

#include "platform/types.h"

#include <array>
#include <cstdint>

namespace imaging {

enum TMsgLanguage : uint8_t {
    msSystem,
    msEnglish,
    msItalian,
    msGerman,
    msSpanish,
    msFrench,
    msPortuguese,
    msGreek,
    msRussian,
    msDutch,
    msSwedish,
    msPolish,
    msJapanese,
    msCzech,
    msFinnish,
    msFarsi,
    msChinese,
    msChineseTraditional,
    msDanish,
    msTurkish,
    msKorean,
    msHungarian,
    msUser,  // a row the host may fill itself
};
constexpr int kMsgLanguageCount = msUser + 1;
constexpr int kMessageCount = 146;

// How a language's texts are stored and shown: the platform character set, the font to use
// (empty for the default) and the Windows code page of its 8-bit texts.
struct TQXLANGUAGECHARINFO {
    uint8_t CharSet;
    const char16_t* FontName;
    uint16_t CodePage;
};
extern const std::array<TQXLANGUAGECHARINFO, kMsgLanguageCount> LanguageCharInfo;

// Row per language, column per message index; empty until stored.
using TQXMessageRow = std::array<plat::WideString, kMessageCount>;
extern std::array<TQXMessageRow, kMsgLanguageCount> MessageTable;

// Stores 8-bit text taken in the language's code page (LanguageCharInfo). Out-of-range
// languages or indexes are ignored.
void StoreMessage8(TMsgLanguage language, int index, const plat::ByteString& text);
// Stores the text unchanged.
void StoreMessage(TMsgLanguage language, int index, const plat::WideString& text);
// Stores a whole row of texts; a null entry leaves its cell as it is.
using TQXMessageTexts = std::array<const char16_t*, kMessageCount>;
void StoreMessages(TMsgLanguage language, const TQXMessageTexts& texts);

// The text of message index in the language, the English text where that is empty; msSystem
// takes the row of the user's language (plat::GetUserDefaultLangID). An index outside
// 0..145 gives an empty text.
void GetLocalizedMessage(int index, TMsgLanguage language, plat::WideString& text);
plat::WideString GetLocalizedMessage(int index, TMsgLanguage language);

// The row msSystem reads for a Windows language identifier (msEnglish for languages without a
// row; Chinese: Taiwan, Hong Kong and Macau traditional, every other territory simplified).
TMsgLanguage MsgLanguageFromLangID(uint16_t langID);

// Fills rows msEnglish..msHungarian, one procedure per language in this order.
void FillMessageTables();
void FillMessagesEnglish();
void FillMessagesItalian();
void FillMessagesGerman();
void FillMessagesSpanish();
void FillMessagesFrench();
void FillMessagesPortuguese();
void FillMessagesGreek();
void FillMessagesRussian();
void FillMessagesDutch();
void FillMessagesSwedish();
void FillMessagesPolish();
void FillMessagesJapanese();
void FillMessagesCzech();
void FillMessagesFinnish();
void FillMessagesFarsi();
void FillMessagesChinese();
void FillMessagesChineseTraditional();
void FillMessagesDanish();
void FillMessagesTurkish();
void FillMessagesKorean();
void FillMessagesHungarian();

}  // namespace imaging

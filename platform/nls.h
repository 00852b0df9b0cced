// National-language services shaped like the original platform's: 8-bit text in a Windows
// code page to UTF-16 (MultiByteToWideChar), and the user's language as a Windows language
// identifier (GetUserDefaultLangID), taken here from the POSIX locale variables.
#pragma once

#include "platform/types.h"

#include <cstdint>

namespace plat {

using LANGID = uint16_t;

// A language identifier: primary language in the low 10 bits, sub-language in the bits above.
constexpr LANGID MAKELANGID(unsigned primary, unsigned sub) { return LANGID((sub << 10) | primary); }
constexpr unsigned PRIMARYLANGID(LANGID id) { return id & 0x3FFu; }
constexpr unsigned SUBLANGID(LANGID id) { return unsigned(id) >> 10; }

constexpr unsigned LANG_NEUTRAL = 0x00, LANG_CHINESE = 0x04, LANG_ENGLISH = 0x09;
constexpr unsigned SUBLANG_DEFAULT = 0x01, SUBLANG_CHINESE_TRADITIONAL = 0x01, SUBLANG_CHINESE_SIMPLIFIED = 0x02,
                   SUBLANG_CHINESE_HONGKONG = 0x03, SUBLANG_CHINESE_SINGAPORE = 0x04,
                   SUBLANG_CHINESE_MACAU = 0x05;

// Stands for MultiByteToWideChar: bytes in the given Windows code page (1250..1258, 874, 932,
// 936, 949, 950, 28591, 65001) as UTF-16. Code page 0 is the ANSI code page (AnsiToWide). A
// byte sequence the code page does not define becomes U+FFFD, one per offending byte; an
// unknown code page gives every byte as U+FFFD, so the text's length still shows.
WideString CodePageToWide(int codePage, const ByteString& bytes);
// Whether the code page can be converted (a known number with a converter on this system).
bool IsValidCodePage(int codePage);

// The language identifier of a POSIX locale name "ll[_TT][.codeset][@modifier]": the
// language's primary id with SUBLANG_DEFAULT, Chinese with its territory's sub-language ("zh_TW"
// 1, "zh_CN" 2, "zh_HK" 3, "zh_SG" 4, "zh_MO" 5, a bare "zh" 2). "C", "POSIX", an empty name and
// a language without a Windows id give English (0x0409).
LANGID LangIDFromLocaleName(const ByteString& name);

// Stands for GetUserDefaultLangID: the first non-empty of LC_ALL, LC_MESSAGES and LANG through
// LangIDFromLocaleName, unless a test has set an identifier with SetUserDefaultLangID.
LANGID GetUserDefaultLangID();
// 0 goes back to the environment.
void SetUserDefaultLangID(LANGID id);

}  // namespace plat

// Text and number helpers shaped like the original run-time library's string routines.
// Every conversion here is independent of the C locale.
#pragma once

#include "platform/types.h"

#include <cstdint>

namespace plat {

// ---- Unicode and the ANSI code page ----------------------------------------------------------

// UTF-8 bytes to UTF-16 text; malformed sequences become U+FFFD.
WideString Utf8ToWide(const ByteString& s);
// UTF-16 text to UTF-8 bytes; unpaired surrogates become U+FFFD.
ByteString WideToUtf8(const WideString& s);

// The 8-bit ANSI code page used where the original converted between 8- and 16-bit text
// (Windows-1252 unless changed with SetAnsiCodePage). A character the code page cannot hold
// becomes '?'.
WideString AnsiToWide(const ByteString& s);
ByteString WideToAnsi(const WideString& s);
// 1252 is the only code page besides 28591 (ISO-8859-1); returns false for others.
bool SetAnsiCodePage(int codePage);
int AnsiCodePage();

// A UTF-16 literal or text from plain ASCII (convenience for tests and fixed texts).
WideString W(const char* ascii);

// ---- Integers ---------------------------------------------------------------------------------

ByteString IntToStr(int64_t value);
// Upper-case hexadecimal with at least `digits` digits (negative values as two's complement of
// 64 bits, as the original's 64-bit overload).
ByteString IntToHex(int64_t value, int digits);
ByteString IntToHex32(uint32_t value, int digits);

// The original's rules: leading blanks allowed, trailing not; optional sign; '$', '0x' or '0X'
// for hexadecimal; overflow or any other fault gives the default.
int32_t StrToIntDef(const ByteString& s, int32_t defaultValue);
int64_t StrToInt64Def(const ByteString& s, int64_t defaultValue);
// As above, raising EConvertError ("'<s>' is not a valid integer value").
int32_t StrToInt(const ByteString& s);
int64_t StrToInt64(const ByteString& s);
bool TryStrToInt(const ByteString& s, int32_t& value);
bool TryStrToInt64(const ByteString& s, int64_t& value);

// ---- Floating point ---------------------------------------------------------------------------

// The decimal separator used by the float conversions below ('.' by default).
char DecimalSeparator();
void SetDecimalSeparator(char c);

// General format: shortest text with at most 15 significant digits; exponent form when the
// exponent is below -5 or at least 15, written like "1E-5" or "1.5E20". NaN gives "NAN",
// infinities "INF" and "-INF".
ByteString FloatToStr(double value);
// Leading and trailing blanks allowed; the decimal separator is DecimalSeparator(); optional
// exponent "E" or "e". Raises EConvertError ("'<s>' is not a valid floating point value").
double StrToFloat(const ByteString& s);
bool TryStrToFloat(const ByteString& s, double& value);
double StrToFloatDef(const ByteString& s, double defaultValue);
// The original's FormatFloat for the patterns in use: '0' (digit, padded), '#' (optional digit),
// '.' (decimal point, written as DecimalSeparator()), ',' (thousands separators), literal text
// in quotes. Rounds half away from zero.
ByteString FormatFloat(const ByteString& format, double value);

// ---- Trimming and case ------------------------------------------------------------------------

// Remove bytes 0..32 (blanks and control characters) at the ends.
ByteString Trim(const ByteString& s);
ByteString TrimLeft(const ByteString& s);
ByteString TrimRight(const ByteString& s);
WideString Trim(const WideString& s);
WideString TrimLeft(const WideString& s);
WideString TrimRight(const WideString& s);

// ASCII letters only; other bytes unchanged.
ByteString UpperCase(const ByteString& s);
ByteString LowerCase(const ByteString& s);
WideString UpperCase(const WideString& s);
WideString LowerCase(const WideString& s);
// ASCII case-insensitive comparison: <0, 0, >0.
int CompareText(const ByteString& a, const ByteString& b);
int CompareText(const WideString& a, const WideString& b);
bool SameText(const ByteString& a, const ByteString& b);
bool SameText(const WideString& a, const WideString& b);

}  // namespace plat

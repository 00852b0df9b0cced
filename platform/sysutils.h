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

// The original's rules: leading blanks (spaces) allowed, trailing not; optional sign; '$', '0x'
// or '0X' for hexadecimal; overflow or any other fault gives the default. A decimal value must
// fit the signed range; a hexadecimal one is a bit pattern of the width, so "$FFFFFFFF" is -1
// for the 32-bit forms and "$100000000" overflows ("-$1" is -1, the pattern negated).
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
// The separator FormatFloat writes between groups of three integer digits (',' by default).
char ThousandSeparator();
void SetThousandSeparator(char c);

// General format: shortest text with at most 15 significant digits; exponent form when the
// decimal exponent is below -4 or at least 15 (0.0001 is "0.0001", 0.00001 is "1E-5",
// 1.5e20 is "1.5E20"). NaN gives "NAN", infinities "INF" and "-INF"; zero (also -0) is "0".
ByteString FloatToStr(double value);
// Leading and trailing blanks (spaces) allowed; optional sign; the decimal separator is
// DecimalSeparator() and no other; optional exponent "E" or "e". Overflow is an error, underflow
// gives 0. Raises EConvertError ("'<s>' is not a valid floating point value").
double StrToFloat(const ByteString& s);
bool TryStrToFloat(const ByteString& s, double& value);
double StrToFloatDef(const ByteString& s, double defaultValue);
// The original's FormatFloat for the patterns in use: '0' (digit, padded), '#' (optional digit),
// '.' (decimal point, written as DecimalSeparator()), ',' (thousands separators, written as
// ThousandSeparator()), literal text in single or double quotes; any other character is copied.
// Rounds half away from zero on the value's 15 significant digits (1.005 with "0.00" gives
// "1.01"); a result that rounds to zero has no minus sign. An empty pattern, a value of
// magnitude 1e18 or more and a value that is not finite give FloatToStr.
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

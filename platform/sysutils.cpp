#include "platform/sysutils.h"

#include "platform/exceptions.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <limits>
#include <string_view>
#include <vector>

namespace plat {

// ---- Unicode ------------------------------------------------------------------------------------

namespace {

constexpr char16_t kReplacement = 0xFFFD;

void AppendCodePoint(WideString& out, uint32_t cp)
{
    if (cp < 0x10000) {
        out.push_back(static_cast<char16_t>(cp));
    } else {
        cp -= 0x10000;
        out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    }
}

void AppendUtf8(ByteString& out, uint32_t cp)
{
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

}  // namespace

WideString Utf8ToWide(const ByteString& s)
{
    WideString out;
    out.reserve(s.size());
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    const size_t n = s.size();
    size_t i = 0;
    while (i < n) {
        const unsigned char b = p[i];
        if (b < 0x80) {
            out.push_back(b);
            ++i;
            continue;
        }
        // Lead byte: length and the allowed range of the second byte (rejects overlong forms,
        // surrogates and code points above U+10FFFF). A malformed sequence is replaced by one
        // U+FFFD for its longest valid prefix.
        int len = 0;
        unsigned char lo = 0x80, hi = 0xBF;
        uint32_t cp = 0;
        if (b >= 0xC2 && b <= 0xDF) {
            len = 2; cp = b & 0x1F;
        } else if (b >= 0xE0 && b <= 0xEF) {
            len = 3; cp = b & 0x0F;
            if (b == 0xE0) lo = 0xA0;
            if (b == 0xED) hi = 0x9F;
        } else if (b >= 0xF0 && b <= 0xF4) {
            len = 4; cp = b & 0x07;
            if (b == 0xF0) lo = 0x90;
            if (b == 0xF4) hi = 0x8F;
        } else {
            out.push_back(kReplacement);
            ++i;
            continue;
        }
        size_t j = i + 1;
        bool ok = true;
        for (int k = 1; k < len; ++k, ++j) {
            const unsigned char c = j < n ? p[j] : 0;
            const unsigned char cl = k == 1 ? lo : 0x80, ch = k == 1 ? hi : 0xBF;
            if (j >= n || c < cl || c > ch) {
                ok = false;
                break;
            }
            cp = (cp << 6) | (c & 0x3F);
        }
        if (ok) AppendCodePoint(out, cp);
        else out.push_back(kReplacement);
        i = j;
    }
    return out;
}

ByteString WideToUtf8(const WideString& s)
{
    ByteString out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        uint32_t c = s[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = kReplacement;
        }
        AppendUtf8(out, c);
    }
    return out;
}

// ---- ANSI code page -------------------------------------------------------------------------------

namespace {

std::atomic<int> gAnsiCodePage{1252};

// Windows-1252 bytes 0x80..0x9F. The five bytes the code page leaves undefined map to the C1
// control of the same value, as the system's conversion does, so that every byte survives a
// round trip.
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

}  // namespace

bool SetAnsiCodePage(int codePage)
{
    if (codePage != 1252 && codePage != 28591) return false;
    gAnsiCodePage = codePage;
    return true;
}

int AnsiCodePage() { return gAnsiCodePage; }

WideString AnsiToWide(const ByteString& s)
{
    const bool cp1252 = gAnsiCodePage == 1252;
    WideString out(s.size(), u'\0');
    for (size_t i = 0; i < s.size(); ++i) {
        const auto b = static_cast<unsigned char>(s[i]);
        out[i] = (cp1252 && b >= 0x80 && b <= 0x9F) ? kCp1252High[b - 0x80] : char16_t(b);
    }
    return out;
}

ByteString WideToAnsi(const WideString& s)
{
    const bool cp1252 = gAnsiCodePage == 1252;
    ByteString out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        const char16_t c = s[i];
        char b = '?';
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
            ++i;  // one character outside the code page: one '?'
        } else if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) {
            b = static_cast<char>(c);
        } else if (!cp1252) {
            if (c <= 0xFF) b = static_cast<char>(c);
        } else {
            for (int k = 0; k < 32; ++k) {
                if (kCp1252High[k] == c) {
                    b = static_cast<char>(0x80 + k);
                    break;
                }
            }
        }
        out.push_back(b);
    }
    return out;
}

WideString W(const char* ascii)
{
    WideString out;
    if (!ascii) return out;
    for (const char* p = ascii; *p; ++p) out.push_back(static_cast<unsigned char>(*p));
    return out;
}

// ---- Integers -------------------------------------------------------------------------------------

ByteString IntToStr(int64_t value)
{
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, value);
    return ByteString(buf, r.ptr);
}

ByteString IntToHex(int64_t value, int digits)
{
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, static_cast<uint64_t>(value), 16);
    ByteString hex(buf, r.ptr);
    for (char& c : hex) c = static_cast<char>(c >= 'a' ? c - 32 : c);
    // Beyond 32 digits the padding is surely a mistake of the caller; cap it.
    const size_t want = static_cast<size_t>(std::clamp(digits, 0, 32));
    if (hex.size() < want) hex.insert(0, want - hex.size(), '0');
    return hex;
}

ByteString IntToHex32(uint32_t value, int digits)
{
    return IntToHex(static_cast<int64_t>(value), digits);
}

namespace {

// The original's integer scan: blanks (spaces) before the number, an optional sign, then decimal
// digits or '$' / '0x' / '0X' and hexadecimal digits, then the end of the text. Decimal values
// must fit the signed range; hexadecimal ones are bit patterns of the width (so "$FFFFFFFF" is
// -1 for 32 bits), negated when a '-' precedes them.
template <typename T>
bool ScanInteger(const ByteString& s, T& value)
{
    using U = std::make_unsigned_t<T>;
    size_t i = 0;
    const size_t n = s.size();
    while (i < n && s[i] == ' ') ++i;
    bool negative = false;
    if (i < n && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
    bool hex = false;
    if (i < n && s[i] == '$') {
        hex = true;
        ++i;
    } else if (i + 1 < n && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
        hex = true;
        i += 2;
    }
    if (i >= n) return false;
    U acc = 0;
    if (hex) {
        for (; i < n; ++i) {
            const char c = s[i];
            unsigned d;
            if (c >= '0' && c <= '9') d = c - '0';
            else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
            else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
            else return false;
            if (acc > (std::numeric_limits<U>::max() >> 4)) return false;
            acc = static_cast<U>((acc << 4) | d);
        }
        value = static_cast<T>(negative ? static_cast<U>(U(0) - acc) : acc);
        return true;
    }
    // Decimal: the magnitude may reach |min| for a negative value.
    const U limit = negative ? static_cast<U>(U(std::numeric_limits<T>::max()) + 1u)
                             : static_cast<U>(std::numeric_limits<T>::max());
    for (; i < n; ++i) {
        const char c = s[i];
        if (c < '0' || c > '9') return false;
        const unsigned d = c - '0';
        if (acc > (limit - d) / 10) return false;
        acc = static_cast<U>(acc * 10 + d);
    }
    value = static_cast<T>(negative ? static_cast<U>(U(0) - acc) : acc);
    return true;
}

[[noreturn]] void ThrowNotInteger(const ByteString& s)
{
    throw EConvertError("'" + s + "' is not a valid integer value");
}

}  // namespace

bool TryStrToInt(const ByteString& s, int32_t& value) { return ScanInteger(s, value); }
bool TryStrToInt64(const ByteString& s, int64_t& value) { return ScanInteger(s, value); }

int32_t StrToIntDef(const ByteString& s, int32_t defaultValue)
{
    int32_t v;
    return ScanInteger(s, v) ? v : defaultValue;
}

int64_t StrToInt64Def(const ByteString& s, int64_t defaultValue)
{
    int64_t v;
    return ScanInteger(s, v) ? v : defaultValue;
}

int32_t StrToInt(const ByteString& s)
{
    int32_t v;
    if (!ScanInteger(s, v)) ThrowNotInteger(s);
    return v;
}

int64_t StrToInt64(const ByteString& s)
{
    int64_t v;
    if (!ScanInteger(s, v)) ThrowNotInteger(s);
    return v;
}

// ---- Floating point ---------------------------------------------------------------------------------

namespace {

std::atomic<char> gDecimalSeparator{'.'};
std::atomic<char> gThousandSeparator{','};

// A finite nonzero double as decimal digits d1 d2 ... (no leading zero) and the position of the
// decimal point: value = 0.d1d2... * 10^pointPos. `significant` is 1..17.
struct DecimalDigits {
    char digits[20];
    int count = 0;
    int pointPos = 0;
};

DecimalDigits ToDecimal(double magnitude, int significant)
{
    char buf[40];
    auto r = std::to_chars(buf, buf + sizeof buf, magnitude, std::chars_format::scientific, significant - 1);
    DecimalDigits d;
    const char* p = buf;
    for (; p < r.ptr && *p != 'e'; ++p)
        if (*p >= '0' && *p <= '9') d.digits[d.count++] = *p;
    int exp10 = 0;
    if (p < r.ptr) std::from_chars(p + 1 + (p[1] == '+'), r.ptr, exp10);
    d.pointPos = exp10 + 1;
    return d;
}

ByteString NonFiniteText(double value)
{
    if (std::isnan(value)) return "NAN";
    return value < 0 ? "-INF" : "INF";
}

}  // namespace

char DecimalSeparator() { return gDecimalSeparator; }
void SetDecimalSeparator(char c) { gDecimalSeparator = c; }
char ThousandSeparator() { return gThousandSeparator; }
void SetThousandSeparator(char c) { gThousandSeparator = c; }

ByteString FloatToStr(double value)
{
    if (!std::isfinite(value)) return NonFiniteText(value);
    if (value == 0) return "0";
    DecimalDigits d = ToDecimal(std::fabs(value), 15);
    while (d.count > 1 && d.digits[d.count - 1] == '0') --d.count;

    ByteString out;
    if (value < 0) out.push_back('-');
    const char sep = gDecimalSeparator;
    // Exponent form when the decimal exponent (pointPos - 1) is below -4 or at least 15.
    if (d.pointPos > 15 || d.pointPos < -3) {
        out.push_back(d.digits[0]);
        if (d.count > 1) {
            out.push_back(sep);
            out.append(d.digits + 1, d.count - 1);
        }
        out.push_back('E');
        out += IntToStr(d.pointPos - 1);
        return out;
    }
    if (d.pointPos <= 0) {
        out.push_back('0');
        out.push_back(sep);
        out.append(static_cast<size_t>(-d.pointPos), '0');
        out.append(d.digits, d.count);
        return out;
    }
    for (int i = 0; i < d.pointPos; ++i) out.push_back(i < d.count ? d.digits[i] : '0');
    if (d.count > d.pointPos) {
        out.push_back(sep);
        out.append(d.digits + d.pointPos, d.count - d.pointPos);
    }
    return out;
}

bool TryStrToFloat(const ByteString& s, double& value)
{
    const char sep = gDecimalSeparator;
    size_t i = 0, n = s.size();
    while (i < n && s[i] == ' ') ++i;
    while (n > i && s[n - 1] == ' ') --n;
    // Syntax: [sign] digits [sep digits] [(E|e) [sign] digits], at least one mantissa digit.
    // The text is rebuilt with '.' for the locale-free parser.
    ByteString norm;
    norm.reserve(n - i + 1);
    bool negative = false;
    if (i < n && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
    int mantissaDigits = 0;
    int leadingIntDigits = 0;  // integer digits after leading zeros
    int leadingFracZeros = 0;  // zeros right after the separator before any nonzero digit
    bool nonzero = false;
    for (; i < n && s[i] >= '0' && s[i] <= '9'; ++i, ++mantissaDigits) {
        if (s[i] != '0') nonzero = true;
        if (nonzero) ++leadingIntDigits;
        norm.push_back(s[i]);
    }
    if (i < n && s[i] == sep) {
        norm.push_back('.');
        for (++i; i < n && s[i] >= '0' && s[i] <= '9'; ++i, ++mantissaDigits) {
            if (s[i] != '0') nonzero = true;
            else if (!nonzero) ++leadingFracZeros;
            norm.push_back(s[i]);
        }
    }
    if (mantissaDigits == 0) return false;
    int64_t exponent = 0;
    if (i < n && (s[i] == 'e' || s[i] == 'E')) {
        norm.push_back('e');
        ++i;
        bool expNegative = false;
        if (i < n && (s[i] == '+' || s[i] == '-')) {
            expNegative = s[i] == '-';
            norm.push_back(s[i++]);
        }
        const size_t start = i;
        for (; i < n && s[i] >= '0' && s[i] <= '9'; ++i) {
            norm.push_back(s[i]);
            if (exponent < 1000000) exponent = exponent * 10 + (s[i] - '0');
        }
        if (i == start) return false;
        if (expNegative) exponent = -exponent;
    }
    if (i != n) return false;

    double v = 0;
    auto r = std::from_chars(norm.data(), norm.data() + norm.size(), v);
    if (r.ptr != norm.data() + norm.size()) return false;
    if (r.ec == std::errc::result_out_of_range) {
        // Overflow is an error; underflow gives zero.
        const int64_t magnitude = (leadingIntDigits > 0 ? leadingIntDigits : -leadingFracZeros) + exponent;
        if (magnitude > 0) return false;
        v = 0;
    } else if (r.ec != std::errc()) {
        return false;
    }
    value = negative ? -v : v;
    return true;
}

double StrToFloat(const ByteString& s)
{
    double v;
    if (!TryStrToFloat(s, v)) throw EConvertError("'" + s + "' is not a valid floating point value");
    return v;
}

double StrToFloatDef(const ByteString& s, double defaultValue)
{
    double v;
    return TryStrToFloat(s, v) ? v : defaultValue;
}

namespace {

// One element of a FormatFloat pattern.
struct FormatItem {
    enum Kind { IntDigit, FracDigit, Point, Literal } kind;
    ByteString text;  // Literal
};

}  // namespace

ByteString FormatFloat(const ByteString& format, double value)
{
    if (format.empty() || !std::isfinite(value) || std::fabs(value) >= 1e18) return FloatToStr(value);

    // Parse the pattern. Integer placeholders count from the first '0' for the minimum number of
    // integer digits; fraction placeholders give the minimum ('0') and maximum ('0' or '#') of
    // fraction digits. A ',' in the integer part asks for thousands separators.
    std::vector<FormatItem> items;
    int intPlaces = 0, minInt = 0, minFrac = 0, maxFrac = 0;
    bool seenPoint = false, thousands = false;
    for (size_t i = 0; i < format.size(); ++i) {
        const char c = format[i];
        if (c == '0' || c == '#') {
            if (!seenPoint) {
                ++intPlaces;
                if (c == '0' || minInt > 0) ++minInt;
                items.push_back({FormatItem::IntDigit, {}});
            } else {
                ++maxFrac;
                if (c == '0') minFrac = maxFrac;
                items.push_back({FormatItem::FracDigit, {}});
            }
        } else if (c == '.' && !seenPoint) {
            seenPoint = true;
            items.push_back({FormatItem::Point, {}});
        } else if (c == ',') {
            if (!seenPoint) thousands = true;
        } else if (c == '\'' || c == '"') {
            const size_t end = format.find(c, i + 1);
            const size_t stop = end == ByteString::npos ? format.size() : end;
            items.push_back({FormatItem::Literal, format.substr(i + 1, stop - i - 1)});
            i = stop;
        } else {
            items.push_back({FormatItem::Literal, ByteString(1, c)});
        }
    }

    // Digits of |value| rounded half away from zero to maxFrac fraction digits. The value is
    // first taken to 15 significant digits, as FloatToStr does, so that binary noise never shows
    // (0.1 is 0.1000...) and a decimal tie like 2.5, 0.125 or 1.005 rounds up.
    ByteString intDigits, fracDigits;
    if (value != 0) {
        DecimalDigits d = ToDecimal(std::fabs(value), 15);
        const int keep = d.pointPos + maxFrac;  // digits kept
        if (keep >= 0 && keep < d.count) {
            const bool up = d.digits[keep] >= '5';
            d.count = keep;
            if (up) {
                int k = keep - 1;
                while (k >= 0 && d.digits[k] == '9') d.digits[k--] = '0';
                if (k >= 0) {
                    ++d.digits[k];
                } else {
                    // Carry out of the first digit: 0.999 -> 1.000
                    std::copy_backward(d.digits, d.digits + d.count, d.digits + d.count + 1);
                    d.digits[0] = '1';
                    ++d.count;
                    ++d.pointPos;
                }
            }
        } else if (keep < 0) {
            d.count = 0;
        }
        for (int i = 0; i < d.pointPos; ++i) intDigits.push_back(i < d.count ? d.digits[i] : '0');
        for (int i = std::min(d.pointPos, 0); i < 0 && int(fracDigits.size()) < maxFrac; ++i) fracDigits.push_back('0');
        for (int i = std::max(d.pointPos, 0); i < d.count && int(fracDigits.size()) < maxFrac; ++i)
            fracDigits.push_back(d.digits[i]);
    }
    intDigits.erase(0, std::min(intDigits.find_first_not_of('0'), intDigits.size()));
    fracDigits.resize(std::max<size_t>(fracDigits.size(), static_cast<size_t>(minFrac)), '0');
    while (int(fracDigits.size()) > minFrac && fracDigits.back() == '0') fracDigits.pop_back();
    const bool isZero = intDigits.empty() && fracDigits.find_first_not_of('0') == ByteString::npos;
    if (int(intDigits.size()) < minInt) intDigits.insert(0, minInt - intDigits.size(), '0');

    ByteString out;
    if (value < 0 && !isZero) out.push_back('-');
    const char sep = gDecimalSeparator;
    const char thousandSep = gThousandSeparator;
    const int intLen = static_cast<int>(intDigits.size());
    auto emitInt = [&](int from, int to) {
        for (int k = from; k < to; ++k) {
            out.push_back(intDigits[k]);
            const int left = intLen - 1 - k;
            if (thousands && left > 0 && left % 3 == 0) out.push_back(thousandSep);
        }
    };
    // The i-th integer placeholder (from the right) shows the i-th digit from the right; the
    // leftmost placeholder also shows every digit beyond the placeholders. Without integer
    // placeholders the digits stand where the point or the end of the pattern is.
    int intPlaceIndex = 0, fracIndex = 0;
    bool intWritten = intPlaces > 0;
    for (const FormatItem& item : items) {
        switch (item.kind) {
        case FormatItem::IntDigit: {
            const int fromRight = intPlaces - 1 - intPlaceIndex++;  // 0 for the last placeholder
            const int pos = intLen - 1 - fromRight;
            if (intPlaceIndex == 1 && pos > 0) emitInt(0, pos);
            if (pos >= 0) emitInt(pos, pos + 1);
            break;
        }
        case FormatItem::Point:
            if (!intWritten) {
                emitInt(0, intLen);
                intWritten = true;
            }
            if (!fracDigits.empty()) out.push_back(sep);
            break;
        case FormatItem::FracDigit:
            if (fracIndex < int(fracDigits.size())) out.push_back(fracDigits[fracIndex]);
            ++fracIndex;
            break;
        case FormatItem::Literal:
            out += item.text;
            break;
        }
    }
    if (!intWritten) emitInt(0, intLen);
    return out;
}

// ---- Trimming and case ------------------------------------------------------------------------------

namespace {

template <typename S>
S TrimImpl(const S& s, bool left, bool right)
{
    size_t b = 0, e = s.size();
    if (left)
        while (b < e && static_cast<std::make_unsigned_t<typename S::value_type>>(s[b]) <= 32) ++b;
    if (right)
        while (e > b && static_cast<std::make_unsigned_t<typename S::value_type>>(s[e - 1]) <= 32) --e;
    return s.substr(b, e - b);
}

template <typename S>
S MapCase(S s, bool upper)
{
    for (auto& c : s) {
        if (upper && c >= 'a' && c <= 'z') c = static_cast<typename S::value_type>(c - 32);
        else if (!upper && c >= 'A' && c <= 'Z') c = static_cast<typename S::value_type>(c + 32);
    }
    return s;
}

// Compares through ASCII upper case, as the original does.
template <typename S>
int CompareTextImpl(const S& a, const S& b)
{
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        unsigned ca = static_cast<std::make_unsigned_t<typename S::value_type>>(a[i]);
        unsigned cb = static_cast<std::make_unsigned_t<typename S::value_type>>(b[i]);
        if (ca >= 'a' && ca <= 'z') ca -= 32;
        if (cb >= 'a' && cb <= 'z') cb -= 32;
        if (ca != cb) return ca < cb ? -1 : 1;
    }
    if (a.size() == b.size()) return 0;
    return a.size() < b.size() ? -1 : 1;
}

}  // namespace

ByteString Trim(const ByteString& s) { return TrimImpl(s, true, true); }
ByteString TrimLeft(const ByteString& s) { return TrimImpl(s, true, false); }
ByteString TrimRight(const ByteString& s) { return TrimImpl(s, false, true); }
WideString Trim(const WideString& s) { return TrimImpl(s, true, true); }
WideString TrimLeft(const WideString& s) { return TrimImpl(s, true, false); }
WideString TrimRight(const WideString& s) { return TrimImpl(s, false, true); }

ByteString UpperCase(const ByteString& s) { return MapCase(s, true); }
ByteString LowerCase(const ByteString& s) { return MapCase(s, false); }
WideString UpperCase(const WideString& s) { return MapCase(s, true); }
WideString LowerCase(const WideString& s) { return MapCase(s, false); }

int CompareText(const ByteString& a, const ByteString& b) { return CompareTextImpl(a, b); }
int CompareText(const WideString& a, const WideString& b) { return CompareTextImpl(a, b); }
bool SameText(const ByteString& a, const ByteString& b) { return CompareTextImpl(a, b) == 0; }
bool SameText(const WideString& a, const WideString& b) { return CompareTextImpl(a, b) == 0; }

}  // namespace plat

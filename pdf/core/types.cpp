#include "pdf/core/types.h"

#include "platform/exceptions.h"
#include "platform/sysutils.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>

namespace pdf {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// [-]digits of up to 18 digits: converted here without the platform's general parser (these
// are the texts the object parser hands over, so they must be cheap). Returns false for any
// other form.
bool TryPlainDecimal(std::string_view s, int64_t& value)
{
    size_t i = 0;
    bool negative = false;
    if (!s.empty() && s[0] == '-') {
        negative = true;
        i = 1;
    }
    const size_t digits = s.size() - i;
    if (digits == 0 || digits > 18) return false;
    int64_t v = 0;
    for (; i < s.size(); ++i) {
        if (!IsDigit(s[i])) return false;
        v = v * 10 + (s[i] - '0');
    }
    value = negative ? -v : v;
    return true;
}

}  // namespace

// ---- Byte-string helpers ----------------------------------------------------------------------

ByteString ByteCopy(std::string_view s, int64_t from, int64_t count)
{
    if (from < 1) from = 1;
    const int64_t len = static_cast<int64_t>(s.size());
    if (from > len || count <= 0) return {};
    const int64_t n = std::min(count, len - from + 1);
    return ByteString(s.substr(static_cast<size_t>(from - 1), static_cast<size_t>(n)));
}

int64_t BytePos(std::string_view sub, std::string_view s) { return BytePosEx(sub, s, 1); }

int64_t BytePosEx(std::string_view sub, std::string_view s, int64_t start)
{
    if (sub.empty() || s.empty() || start <= 0) return 0;
    const int64_t len = static_cast<int64_t>(s.size());
    if (start > len || static_cast<int64_t>(sub.size()) > len - start + 1) return 0;
    const size_t at = s.find(sub, static_cast<size_t>(start - 1));
    return at == std::string_view::npos ? 0 : static_cast<int64_t>(at) + 1;
}

ByteString ByteTrim(std::string_view s)
{
    size_t b = 0;
    size_t e = s.size();
    while (b < e && static_cast<uint8_t>(s[b]) <= 32) ++b;
    while (e > b && static_cast<uint8_t>(s[e - 1]) <= 32) --e;
    return ByteString(s.substr(b, e - b));
}

bool ByteStartsWith(std::string_view s, std::string_view prefix)
{
    return s.size() >= prefix.size() && s.compare(0, prefix.size(), prefix) == 0;
}

int32_t ByteStrToIntDef(std::string_view s, int32_t defaultValue)
{
    int64_t v = 0;
    if (TryPlainDecimal(s, v)) {
        if (v < INT32_MIN || v > INT32_MAX) return defaultValue;
        return static_cast<int32_t>(v);
    }
    return plat::StrToIntDef(ByteString(s), defaultValue);
}

int64_t ByteStrToInt64Def(std::string_view s, int64_t defaultValue)
{
    int64_t v = 0;
    if (TryPlainDecimal(s, v)) return v;
    return plat::StrToInt64Def(ByteString(s), defaultValue);
}

bool IsPDFNumberText(std::string_view s)
{
    size_t b = 0;
    size_t e = s.size();
    while (b < e && static_cast<uint8_t>(s[b]) <= 32) ++b;
    while (e > b && static_cast<uint8_t>(s[e - 1]) <= 32) --e;
    int points = 0;
    bool seenMinus = false;
    for (size_t i = b; i < e; ++i) {
        const char c = s[i];
        if (c == '.') {
            if (++points > 1) return false;
        } else if (c == '-') {
            // Only the first "-" is checked: it must be the first byte.
            if (!seenMinus && i != b) return false;
            seenMinus = true;
        } else if (!IsDigit(c)) {
            return false;
        }
    }
    return true;
}

double ByteStrToFloat(std::string_view s)
{
    if (!IsPDFNumberText(s)) return 0;
    // The checked text is the trimmed one, so convert that ("2.5 " is 2.5, not 2).
    while (!s.empty() && static_cast<uint8_t>(s.front()) <= 32) s.remove_prefix(1);
    while (!s.empty() && static_cast<uint8_t>(s.back()) <= 32) s.remove_suffix(1);
    const size_t p = s.find('.');
    if (p == std::string_view::npos) return static_cast<double>(ByteStrToInt64Def(s, 0));
    const double intPart = std::fabs(static_cast<double>(ByteStrToInt64Def(s.substr(0, p), 0)));
    // Only the first nine digits after the point count.
    const std::string_view fraction = s.substr(p + 1, 9);
    double scale = 1;
    for (size_t i = 0; i < fraction.size(); ++i) scale *= 10;
    double value = intPart + static_cast<double>(ByteStrToInt64Def(fraction, 0)) / scale;
    if (s.find('-') != std::string_view::npos) value = -value;
    return value;
}

ByteString ByteIntToHex(int64_t value, int digits) { return plat::IntToHex(value, digits); }

ByteString ByteIntToStr(int64_t value) { return plat::IntToStr(value); }

ByteString ByteFloatToStr(double x) { return plat::FloatToStr(x); }

ByteString ByteFormatFloat(const ByteString& pattern, double x) { return plat::FormatFloat(pattern, x); }

ByteString ByteUpperCase(std::string_view s)
{
    ByteString r(s);
    for (char& c : r)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    return r;
}

WideString BytesToWide(std::string_view s)
{
    WideString r(s.size(), u'\0');
    for (size_t i = 0; i < s.size(); ++i) r[i] = static_cast<char16_t>(static_cast<uint8_t>(s[i]));
    return r;
}

ByteString ZeroPadInt(int64_t value, int width)
{
    if (value < 0) return ByteString(static_cast<size_t>(std::max(width, 0)), '0');
    ByteString digits = ByteIntToStr(value);
    if (static_cast<int64_t>(digits.size()) < width) digits.insert(0, static_cast<size_t>(width) - digits.size(), '0');
    return digits;
}

// ---- Number and date texts --------------------------------------------------------------------

ByteString FormatPDFNumber(double x, int decimals)
{
    // One product with the power of ten (exact up to 10^22): multiplying by 10 step by step
    // rounds at every step and can move a value across a tie (97.36335 must give 97.3634).
    double power = 1;
    for (int i = 0; i < decimals; ++i) power *= 10;
    const double scaled = decimals > 0 ? x * power : x;
    // Ties to even is the default rounding mode of the floating-point unit.
    const double rounded = std::nearbyint(scaled);
    if (!(std::fabs(rounded) < 9223372036854775807.0))
        throw plat::EConvertError("Invalid floating point operation");
    const int64_t a = static_cast<int64_t>(rounded);
    if (decimals <= 0 || a == 0) return ByteIntToStr(a);

    ByteString digits;
    if (std::fabs(rounded) < 1125899906842624.0) {  // 2^50
        digits = ByteIntToStr(a < 0 ? -a : a);
        const size_t d = static_cast<size_t>(decimals);
        if (digits.size() <= d) digits.insert(0, d + 1 - digits.size(), '0');
        digits.insert(digits.size() - d, 1, '.');
    } else {
        // The scaled product is no longer exact this far out, and its last digits would be
        // noise: write the exact decimal expansion of x, rounded to the decimals, instead.
        char buf[400];
        const auto r = std::to_chars(buf, buf + sizeof buf, std::fabs(x), std::chars_format::fixed, decimals);
        digits.assign(buf, r.ptr);
    }
    size_t end = digits.size();
    while (digits[end - 1] == '0') --end;
    if (digits[end - 1] == '.') --end;
    digits.resize(end);
    if (a < 0) digits.insert(0, 1, '-');
    return digits;
}

// ---- String list --------------------------------------------------------------------------------

// Collation. The list stands for the system-locale collation of the original platform, which
// this platform does not have. What the list stores are PDF names, filter names, zero-padded
// decimal numbers and glyph names, so an equivalent that orders and equates ASCII text the same
// way is used:
// - equality: byte equality, ignoring ASCII case unless the list is case-sensitive;
// - order: punctuation and control bytes before digits, digits before letters, letters
//   alphabetically regardless of case, bytes above 127 last (by value); in a case-sensitive list
//   two texts that differ only in case order lower case first at the first difference;
// - a text that is a prefix of another comes first.
namespace {

struct CollationTable {
    std::array<uint16_t, 256> Primary{};
    CollationTable()
    {
        uint16_t w = 1;
        for (int c = 0; c < 128; ++c)
            if (!(c >= '0' && c <= '9') && !(c >= 'A' && c <= 'Z') && !(c >= 'a' && c <= 'z')) Primary[c] = w++;
        for (int c = '0'; c <= '9'; ++c) Primary[c] = w++;
        for (int c = 'a'; c <= 'z'; ++c) {
            Primary[c] = w;
            Primary[c - 32] = w;
            ++w;
        }
        for (int c = 128; c < 256; ++c) Primary[c] = w++;
    }
};

const CollationTable& Collation()
{
    static const CollationTable table;
    return table;
}

}  // namespace

int TOstradaStringList::Compare(std::string_view a, std::string_view b) const
{
    const auto& primary = Collation().Primary;
    const size_t n = std::min(a.size(), b.size());
    int caseTie = 0;
    for (size_t i = 0; i < n; ++i) {
        const uint8_t ca = static_cast<uint8_t>(a[i]);
        const uint8_t cb = static_cast<uint8_t>(b[i]);
        if (ca == cb) continue;
        const uint16_t wa = primary[ca];
        const uint16_t wb = primary[cb];
        if (wa != wb) return wa < wb ? -1 : 1;
        // Same letter in different case.
        if (caseTie == 0) caseTie = ca > cb ? -1 : 1;  // lower case (higher byte) first
    }
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    return FCaseSensitive ? caseTie : 0;
}

const ByteString& TOstradaStringList::Get(int32_t index) const
{
    static const ByteString empty;
    if (index < 0 || index >= GetCount()) return empty;
    return FItems[static_cast<size_t>(index)].Str;
}

plat::TObject* TOstradaStringList::GetObject(int32_t index) const
{
    if (index < 0 || index >= GetCount()) return nullptr;
    return FItems[static_cast<size_t>(index)].Object;
}

void TOstradaStringList::SetObject(int32_t index, plat::TObject* object)
{
    if (index < 0 || index >= GetCount()) return;
    FItems[static_cast<size_t>(index)].Object = object;
}

int32_t TOstradaStringList::AddObject(const ByteString& s, plat::TObject* object)
{
    int32_t index = GetCount();
    if (FSorted) {
        if (Find(s, index) && FDuplicates == 0) return index;
    }
    Insert(index, s, object);
    return index;
}

void TOstradaStringList::Grow()
{
    int32_t delta = 4;
    if (FCapacity > 64)
        delta = FCapacity / 4;
    else if (FCapacity > 8)
        delta = 16;
    SetCapacity(FCapacity + delta);
}

void TOstradaStringList::Insert(int32_t index, const ByteString& s, plat::TObject* object)
{
    index = std::clamp(index, 0, GetCount());
    if (GetCount() == FCapacity) Grow();
    FItems.insert(FItems.begin() + index, Item{s, object});
}

void TOstradaStringList::SetCapacity(int32_t n)
{
    if (n < GetCount()) return;
    if (n == 0) {
        FItems.clear();
        FItems.shrink_to_fit();
    } else {
        FItems.reserve(static_cast<size_t>(n));
    }
    FCapacity = n;
}

bool TOstradaStringList::Find(std::string_view s, int32_t& index) const
{
    int32_t lo = 0;
    int32_t hi = GetCount() - 1;
    bool found = false;
    while (lo <= hi) {
        const int32_t mid = static_cast<int32_t>((static_cast<uint32_t>(lo) + static_cast<uint32_t>(hi)) >> 1);
        const int c = Compare(FItems[static_cast<size_t>(mid)].Str, s);
        if (c < 0) {
            lo = mid + 1;
        } else {
            hi = mid - 1;
            if (c == 0) {
                found = true;
                if (FDuplicates != 1) lo = mid;
            }
        }
    }
    index = lo;
    return found;
}

int32_t TOstradaStringList::IndexOf(std::string_view s) const
{
    if (FSorted) {
        int32_t index = -1;
        return Find(s, index) ? index : -1;
    }
    const int32_t n = GetCount();
    if (FCaseSensitive && !s.empty()) {
        // Equal texts of a case-sensitive list have equal first bytes: skip the others cheaply.
        for (int32_t i = 0; i < n; ++i) {
            const ByteString& item = FItems[static_cast<size_t>(i)].Str;
            if (!item.empty() && item[0] != s[0]) continue;
            if (Compare(item, s) == 0) return i;
        }
        return -1;
    }
    for (int32_t i = 0; i < n; ++i)
        if (Compare(FItems[static_cast<size_t>(i)].Str, s) == 0) return i;
    return -1;
}

int32_t TOstradaStringList::IndexOfName(std::string_view name) const
{
    const int32_t n = GetCount();
    for (int32_t i = 0; i < n; ++i) {
        const std::string_view item = FItems[static_cast<size_t>(i)].Str;
        const size_t eq = item.find('=');
        if (eq == std::string_view::npos) continue;
        if (Compare(item.substr(0, eq), name) == 0) return i;
    }
    return -1;
}

ByteString TOstradaStringList::GetValue(std::string_view name) const
{
    const int32_t i = IndexOfName(name);
    if (i < 0) return {};
    const ByteString& item = FItems[static_cast<size_t>(i)].Str;
    return ByteCopy(item, static_cast<int64_t>(name.size()) + 2, static_cast<int64_t>(item.size()));
}

void TOstradaStringList::Exchange(int32_t i, int32_t j)
{
    const int32_t n = GetCount();
    if (i < 0 || j < 0 || i >= n || j >= n) return;
    std::swap(FItems[static_cast<size_t>(i)], FItems[static_cast<size_t>(j)]);
}

void TOstradaStringList::Sort()
{
    if (GetCount() > 1) QuickSort(0, GetCount() - 1);
}

void TOstradaStringList::QuickSort(int32_t l, int32_t r)
{
    // Hoare partition around the middle item; recursion on the left part, iteration on the
    // right part.
    int32_t i = l;
    do {
        i = l;
        int32_t j = r;
        const ByteString pivot = FItems[static_cast<size_t>((l + r) / 2)].Str;
        do {
            while (Compare(FItems[static_cast<size_t>(i)].Str, pivot) < 0) ++i;
            while (Compare(FItems[static_cast<size_t>(j)].Str, pivot) > 0) --j;
            if (i <= j) {
                Exchange(i, j);
                ++i;
                --j;
            }
        } while (i <= j);
        if (l < j) QuickSort(l, j);
        l = i;
    } while (i < r);
}

void TOstradaStringList::Clear()
{
    FItems.clear();
    SetCapacity(0);
}

void TOstradaStringList::SetText(std::string_view text)
{
    Clear();
    if (text.empty()) {
        Add({});
        return;
    }
    size_t i = 0;
    const size_t n = text.size();
    while (i < n) {
        size_t start = i;
        while (i < n && text[i] != '\n' && text[i] != '\r' && text[i] != '\0') ++i;
        Add(ByteString(text.substr(start, i - start)));
        if (i < n) {
            if (text[i] == '\r' && i + 1 < n && text[i + 1] == '\n') ++i;
            ++i;
        }
    }
}

// ---- Set of seen numbers ------------------------------------------------------------------------

bool TZRLSortedUniqueIntegerList::AddNew(uint32_t n)
{
    const size_t page = n >> 16;
    if (FPages.size() < page + 1) FPages.resize(page + 1);
    if (!FPages[page]) FPages[page] = std::make_unique<Page>();
    auto& flags = *FPages[page];
    const size_t bit = n & 0xFFFF;
    if (flags.test(bit)) return false;
    flags.set(bit);
    return true;
}

// ---- Streams ------------------------------------------------------------------------------------

void StreamInsertBytes(plat::TStream& stream, std::string_view bytes, int64_t at)
{
    const int64_t n = static_cast<int64_t>(bytes.size());
    if (n <= 0) return;
    const int64_t p = stream.Position();
    const int64_t size = stream.Size();
    at = std::clamp<int64_t>(at, 0, size);
    int64_t tail = size - at;

    // Extend the stream by n bytes, then move the tail up from its end backwards.
    stream.Seek(0, plat::soEnd);
    stream.WriteBuffer(bytes.data(), n);
    constexpr int64_t blockSize = 65536;
    std::vector<char> buffer(static_cast<size_t>(std::min(blockSize, std::max<int64_t>(tail, 1))));
    int64_t blockEnd = size;
    while (tail > 0) {
        const int64_t len = std::min(blockSize, tail);
        const int64_t from = blockEnd - len;
        stream.Seek(from, plat::soBeginning);
        stream.ReadBuffer(buffer.data(), len);
        stream.Seek(from + n, plat::soBeginning);
        stream.WriteBuffer(buffer.data(), len);
        blockEnd = from;
        tail -= len;
    }
    stream.Seek(at, plat::soBeginning);
    stream.WriteBuffer(bytes.data(), n);
    stream.Seek(p >= at ? p + n : p, plat::soBeginning);
}

}  // namespace pdf

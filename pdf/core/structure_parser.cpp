// The parser of PDF object syntax (ISO 32000-1, section 7.3): one object from the start of a
// text, leniently. Anything unreadable ends the container it is in, or becomes a null object at
// the top level; nothing is raised to the caller.
#include "pdf/core/structure.h"

#include "pdf/core/types.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <unordered_map>

namespace pdf {

namespace {

// Whitespace: NUL, TAB, LF, FF, CR, space. Delimiters: ( ) < > [ ] { } / %.
enum : uint8_t { ccWhite = 1, ccDelim = 2, ccDigit = 4, ccHex = 8 };

struct CharClasses {
    uint8_t Class[256] = {};
    int8_t HexValue[256];
    CharClasses()
    {
        for (const int c : {0, 9, 10, 12, 13, 32}) Class[c] |= ccWhite;
        for (const char c : {'(', ')', '<', '>', '[', ']', '{', '}', '/', '%'}) Class[static_cast<uint8_t>(c)] |= ccDelim;
        std::memset(HexValue, -1, sizeof HexValue);
        for (int c = '0'; c <= '9'; ++c) {
            Class[c] |= ccDigit | ccHex;
            HexValue[c] = static_cast<int8_t>(c - '0');
        }
        for (int c = 0; c < 6; ++c) {
            Class['a' + c] |= ccHex;
            Class['A' + c] |= ccHex;
            HexValue['a' + c] = static_cast<int8_t>(10 + c);
            HexValue['A' + c] = static_cast<int8_t>(10 + c);
        }
    }
};

const CharClasses Classes;

inline bool IsWhite(uint8_t c) { return (Classes.Class[c] & ccWhite) != 0; }
inline bool IsWhiteOrDelim(uint8_t c) { return (Classes.Class[c] & (ccWhite | ccDelim)) != 0; }
inline bool IsDigit(uint8_t c) { return (Classes.Class[c] & ccDigit) != 0; }

// The parser reserves at most this many array slots ahead for the references it counts, so that
// deeply nested arrays cannot reserve memory out of proportion to the text; longer arrays grow
// as they are filled.
constexpr int32_t MaxReservedSlots = 8192;

// From this many pairs on, the parser finds repeated keys through a hash index instead of the
// dictionary's linear key search.
constexpr int32_t KeyIndexThreshold = 32;

// Object numbers and generations outside the 32-bit range saturate (they then resolve to
// nothing instead of wrapping onto another object).
int32_t TruncToInt32(double v)
{
    if (!(v > -2147483649.0)) return INT32_MIN;
    if (!(v < 2147483648.0)) return INT32_MAX;
    return static_cast<int32_t>(v);
}

}  // namespace

// One parse over one text; positions are 0-based indexes into the text.
class TPDFObjectParser {
public:
    TPDFObjectParser(TPDFStructure& arena, std::string_view text)
        : FArena(arena), FText(reinterpret_cast<const uint8_t*>(text.data())), FSize(text.size())
    {
    }

    size_t Pos() const { return FPos; }

    // Skips whitespace and comments; the last byte of the text is never skipped.
    void Skip()
    {
        for (;;) {
            while (FPos + 1 < FSize && IsWhite(FText[FPos])) ++FPos;
            while (FPos + 1 < FSize && FText[FPos] == '%') {
                while (FPos + 1 < FSize && FText[FPos] != '\n' && FText[FPos] != '\r') ++FPos;
            }
            if (FPos + 1 < FSize && (IsWhite(FText[FPos]) || FText[FPos] == '%')) continue;
            return;
        }
    }

    // One value at the position; nil when none can be read there (the position then stays).
    TPDFObject* ParseValue()
    {
        if (FPos >= FSize) return nullptr;
        const uint8_t c = FText[FPos];
        const size_t remaining = FSize - FPos;
        if (remaining >= 4 && c == '<' && FText[FPos + 1] == '<') return ParseDictionary();
        if (remaining >= 2 && c == '[') return ParseArray();
        if (IsKeyword("true", 4)) {
            FPos += 4;
            return FArena.NewBoolean(true);
        }
        if (IsKeyword("false", 5)) {
            FPos += 5;
            return FArena.NewBoolean(false);
        }
        if (IsKeyword("null", 4)) {
            FPos += 4;
            return FArena.NewNull();
        }
        if (c == '-' || c == '.' || IsDigit(c)) return ParseNumberOrReference();
        if (remaining >= 2 && c == '(') return ParseLiteralString();
        if (remaining >= 2 && c == '<') return ParseHexString();
        if (remaining >= 2 && c == '/') return ParseName();
        return nullptr;
    }

    // ParseNumberList: the text holds only white space and the bytes numbers are made of, so
    // each token reads as a number (never a reference: there is no "R") and nothing ends the
    // list early.
    bool ReadNumberList(const std::function<void(double)>& add)
    {
        for (size_t i = 0; i < FSize; ++i) {
            const uint8_t c = FText[i];
            if (!IsWhite(c) && !IsDigit(c) && c != '-' && c != '.') return false;
        }
        for (;;) {
            while (FPos < FSize && IsWhite(FText[FPos])) ++FPos;
            if (FPos >= FSize) return true;
            // Short runs of digits, nearly every token of a header, are read here at once; what
            // TokenValue reads them as is the same.
            size_t end = FPos;
            int32_t value = 0;
            while (end < FSize && end - FPos < 9 && IsDigit(FText[end])) value = value * 10 + (FText[end++] - '0');
            if (end > FPos && (end == FSize || IsWhite(FText[end]))) {
                add(value);
                FPos = end;
                continue;
            }
            bool point = false;
            end = ScanNumber(FPos, point);
            add(TokenValue(FPos, end, point));
            FPos = end;
        }
    }

private:
    TPDFStructure& FArena;
    const uint8_t* FText;
    size_t FSize;
    size_t FPos = 0;
    int FDepth = 0;
    // A literal string found unterminated at this position is not scanned again when an
    // enclosing container retries there.
    size_t FUnterminatedString = SIZE_MAX;
    // The count of "R" bytes in [FRFrom, FREnd), FREnd being the first "]" at or after FRFrom
    // (or the end): nested arrays of references share one scan.
    size_t FRFrom = SIZE_MAX;
    size_t FREnd = 0;
    int64_t FRCount = 0;

    bool IsKeyword(const char* word, size_t len) const
    {
        const size_t remaining = FSize - FPos;
        if (remaining < len || std::memcmp(FText + FPos, word, len) != 0) return false;
        return remaining == len || IsWhiteOrDelim(FText[FPos + len]);
    }

    // Skips a container nested too deeply, to its matching end (or the end of the text),
    // stepping over strings and comments.
    void SkipNested()
    {
        size_t i = FPos;
        int64_t depth = 0;
        while (i < FSize) {
            const uint8_t c = FText[i];
            if (c == '[') {
                ++depth;
                ++i;
            } else if (c == ']') {
                ++i;
                if (--depth <= 0) break;
            } else if (c == '<') {
                if (i + 1 < FSize && FText[i + 1] == '<') {
                    ++depth;
                    i += 2;
                } else {
                    const void* end = std::memchr(FText + i + 1, '>', FSize - i - 1);
                    i = end == nullptr ? FSize : static_cast<size_t>(static_cast<const uint8_t*>(end) - FText) + 1;
                }
            } else if (c == '>') {
                if (i + 1 < FSize && FText[i + 1] == '>') {
                    i += 2;
                    if (--depth <= 0) break;
                } else {
                    ++i;
                }
            } else if (c == '(') {
                int64_t parens = 1;
                ++i;
                while (i < FSize && parens > 0) {
                    if (FText[i] == '\\') {
                        i += 2;
                        continue;
                    }
                    if (FText[i] == '(') ++parens;
                    else if (FText[i] == ')') --parens;
                    ++i;
                }
            } else if (c == '%') {
                while (i < FSize && FText[i] != '\n' && FText[i] != '\r') ++i;
            } else {
                ++i;
            }
        }
        FPos = std::min(i, FSize);
    }

    TPDFObject* ParseDictionary()
    {
        if (FDepth >= PDFMaxNestingDepth) {
            SkipNested();
            return FArena.NewNull();
        }
        ++FDepth;
        FPos += 2;
        TPDFDictionary* dict = FArena.NewDictionary();
        std::unordered_map<std::string_view, int32_t> keyIndex;
        for (;;) {
            Skip();
            TPDFObject* key = ParseValue();
            Skip();
            TPDFObject* value = ParseValue();
            TPDFName* name = PDFCast<TPDFName>(key);
            if (name == nullptr || value == nullptr) break;
            AddPair(*dict, keyIndex, name, value);
        }
        if (FPos + 1 < FSize && FText[FPos] == '>' && FText[FPos + 1] == '>') FPos += 2;
        --FDepth;
        return dict;
    }

    // TPDFDictionary::AddEntry, with a hash index once the dictionary grows large.
    static void AddPair(TPDFDictionary& dict, std::unordered_map<std::string_view, int32_t>& keyIndex, TPDFName* key,
                        TPDFObject* value)
    {
        auto& pairs = dict.FPairs;
        if (static_cast<int32_t>(pairs.size()) < KeyIndexThreshold) {
            dict.AddEntry(key, value);
            if (static_cast<int32_t>(pairs.size()) == KeyIndexThreshold) {
                // The parser's pairs always have keys, and the first pair of a key stays where
                // it is, so index the first occurrence.
                for (int32_t i = 0; i < KeyIndexThreshold; ++i)
                    keyIndex.emplace(pairs[static_cast<size_t>(i)].Key->GetValue(), i);
            }
            return;
        }
        const auto [it, inserted] = keyIndex.emplace(key->GetValue(), static_cast<int32_t>(pairs.size()));
        if (inserted)
            pairs.push_back({key, value});
        else
            pairs[static_cast<size_t>(it->second)] = {key, value};  // the earlier key stays alive in the arena
    }

    TPDFObject* ParseArray()
    {
        if (FDepth >= PDFMaxNestingDepth) {
            SkipNested();
            return FArena.NewNull();
        }
        ++FDepth;
        ++FPos;
        TPDFArray* array = FArena.NewArray();
        bool first = true;
        for (;;) {
            Skip();
            TPDFObject* element = ParseValue();
            if (element == nullptr) break;
            array->Add(element);
            if (first) {
                first = false;
                // Size an array of references once: one slot per "R" up to the closing "]".
                if (element->Kind() == pokIndRef && FPos + 1 < FSize && FText[FPos] != ']')
                    array->ReserveSlots(static_cast<int32_t>(std::min<int64_t>(CountReferences(FPos + 1), MaxReservedSlots)));
            }
        }
        if (FPos < FSize && FText[FPos] == ']') ++FPos;
        --FDepth;
        return array;
    }

    // Number of "R" bytes from `from` up to the next "]" (or the end).
    int64_t CountReferences(size_t from)
    {
        if (FRFrom != SIZE_MAX && from >= FRFrom && from <= FREnd) {
            FRCount -= std::count(FText + FRFrom, FText + from, static_cast<uint8_t>('R'));
            FRFrom = from;
            return FRCount;
        }
        const void* close = std::memchr(FText + from, ']', FSize - from);
        FREnd = close == nullptr ? FSize : static_cast<size_t>(static_cast<const uint8_t*>(close) - FText);
        FRFrom = from;
        FRCount = std::count(FText + FRFrom, FText + FREnd, static_cast<uint8_t>('R'));
        return FRCount;
    }

    // A number token from start: digits and at most one point after a first byte of "-", "."
    // or a digit. Returns the end; point tells whether it has a point.
    size_t ScanNumber(size_t start, bool& point) const
    {
        size_t i = start + 1;
        point = FText[start] == '.';
        while (i < FSize) {
            const uint8_t c = FText[i];
            if (IsDigit(c)) {
                ++i;
            } else if (c == '.' && !point) {
                point = true;
                ++i;
            } else {
                break;
            }
        }
        return i;
    }

    double TokenValue(size_t start, size_t end, bool point) const
    {
        const std::string_view token(reinterpret_cast<const char*>(FText + start), end - start);
        // A leading or trailing point reads as "0." or ".0": ByteStrToFloat gives the same value
        // for the token as it stands.
        if (point || token.size() >= 9) return ByteStrToFloat(token);
        return ByteStrToIntDef(token, 0);
    }

    TPDFObject* ParseNumberOrReference()
    {
        bool point = false;
        const size_t start = FPos;
        const size_t end = ScanNumber(start, point);
        const double first = TokenValue(start, end, point);
        FPos = end;
        if (point) return FArena.NewNumeric(first);

        // "n g R": a second number starting with a digit, then "R".
        const size_t afterFirst = FPos;
        Skip();
        if (FPos < FSize && IsDigit(FText[FPos])) {
            bool point2 = false;
            const size_t start2 = FPos;
            const size_t end2 = ScanNumber(start2, point2);
            const double second = TokenValue(start2, end2, point2);
            FPos = end2;
            Skip();
            if (FPos < FSize && FText[FPos] == 'R') {
                ++FPos;
                return FArena.NewIndRef(TruncToInt32(first), TruncToInt32(second));
            }
        }
        FPos = afterFirst;
        return FArena.NewNumeric(first);
    }

    TPDFObject* ParseLiteralString()
    {
        if (FPos == FUnterminatedString) return nullptr;
        // Find the matching ")": nested parentheses count, escaped ones do not.
        int64_t depth = 1;
        size_t i = FPos;
        while (depth > 0) {
            ++i;
            if (i >= FSize) break;
            const uint8_t c = FText[i];
            if (c == '(') {
                ++depth;
            } else if (c == ')') {
                --depth;
            } else if (c == '\\' && i + 2 < FSize) {
                const uint8_t next = FText[i + 1];
                if (next == '(' || next == ')' || next == '\\') ++i;
            }
        }
        if (depth != 0) {
            FUnterminatedString = FPos;
            return nullptr;
        }
        const uint8_t* s = FText + FPos + 1;
        const size_t len = i - FPos - 1;
        FPos = i + 1;

        ByteString out;
        out.reserve(len);
        size_t j = 0;
        while (j < len) {
            const uint8_t c = s[j];
            if (c == '\\' && j + 1 < len) {
                const uint8_t d = s[j + 1];
                if (IsDigit(d)) {
                    // Up to three digits, weighted as octal (8 and 9 included).
                    unsigned value = 0;
                    size_t k = j + 1;
                    for (int n = 0; n < 3 && k < len && IsDigit(s[k]); ++n, ++k) value = value * 8 + (s[k] - '0');
                    out += static_cast<char>(value & 0xFF);
                    j = k;
                    continue;
                }
                switch (d) {
                case '\n': j += 2; continue;  // line continuation
                case '\r':
                    j += 2;
                    if (j < len && s[j] == '\n') ++j;
                    continue;
                case 'n': out += '\n'; j += 2; continue;
                case 'r': out += '\r'; j += 2; continue;
                case 't': out += '\t'; j += 2; continue;
                case 'b': out += '\b'; j += 2; continue;
                case 'f': out += '\f'; j += 2; continue;
                case '(': case ')': case '\\': out += static_cast<char>(d); j += 2; continue;
                default: out += '\\'; ++j; continue;  // unknown escape: the backslash stays
                }
            }
            if (c == '\r') {
                // CR and CR LF both become LF.
                out += '\n';
                ++j;
                if (j < len && s[j] == '\n') ++j;
                continue;
            }
            out += static_cast<char>(c);
            ++j;
        }
        return FArena.NewString(std::move(out), PDFStringLiteral);
    }

    TPDFObject* ParseHexString()
    {
        // Up to ">"; without one, the last byte of the text is not part of the content.
        const size_t from = FPos + 1;
        const void* close = std::memchr(FText + from, '>', FSize - 1 - from);
        const size_t end = close == nullptr ? FSize - 1 : static_cast<size_t>(static_cast<const uint8_t*>(close) - FText);
        FPos = end + 1;

        // Whitespace and junk disappear; an odd count gets a trailing "0".
        ByteString out;
        out.reserve((end - from) / 2 + 1);
        int high = -1;
        for (size_t i = from; i < end; ++i) {
            const int v = Classes.HexValue[FText[i]];
            if (v < 0) continue;
            if (high < 0) {
                high = v;
            } else {
                out += static_cast<char>(high * 16 + v);
                high = -1;
            }
        }
        if (high >= 0) out += static_cast<char>(high * 16);
        return FArena.NewString(std::move(out), PDFStringHex);
    }

    TPDFObject* ParseName()
    {
        const size_t from = FPos + 1;
        size_t end = from;
        while (end < FSize && !IsWhiteOrDelim(FText[end])) ++end;
        FPos = end;

        ByteString name;
        name.reserve(end - from);
        for (size_t i = from; i < end; ++i) {
            const uint8_t c = FText[i];
            if (c == '#' && i + 2 < end) {
                const int hi = Classes.HexValue[FText[i + 1]];
                const int lo = Classes.HexValue[FText[i + 2]];
                if (hi >= 0 && lo >= 0) {
                    name += static_cast<char>(hi * 16 + lo);
                    i += 2;
                    continue;
                }
            }
            name += static_cast<char>(c);
        }
        return FArena.NewName(std::move(name));
    }
};

TPDFObject* TPDFStructure::ParseObject(std::string_view text)
{
    int64_t consumed = 0;
    return ParseObjectAt(text, consumed);
}

bool TPDFStructure::ParseNumberList(std::string_view text, const std::function<void(double)>& add)
{
    TPDFStructure unused;
    TPDFObjectParser parser(unused, text);
    return parser.ReadNumberList(add);
}

TPDFObject* TPDFStructure::ParseObjectAt(std::string_view text, int64_t& consumed)
{
    consumed = 0;
    if (text.empty()) return NewNull();
    try {
        TPDFObjectParser parser(*this, text);
        parser.Skip();
        TPDFObject* result = parser.ParseValue();
        if (result == nullptr) result = NewNull();
        consumed = static_cast<int64_t>(parser.Pos());
        return result;
    } catch (const std::exception&) {
        consumed = 0;
        return NewNull();
    }
}

}  // namespace pdf

// Byte strings and the small shared toolkit of the PDF engine: byte-string helpers and number
// conversions, the number and date texts written into PDF syntax, the engine's string list and
// its set of seen 32-bit numbers, and a stream helper that inserts bytes.
//
// A byte string is a counted sequence of bytes, any value allowed. Positions taken or returned
// by the helpers below are 1-based, as the callers count them.
#pragma once

#include "platform/datetime.h"
#include "platform/object.h"
#include "platform/streams.h"
#include "platform/types.h"

#include <bitset>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

namespace pdf {

using plat::ByteString;
using plat::WideString;

// ---- Byte-string helpers ----------------------------------------------------------------------

// Up to count bytes from the 1-based position from (below 1 counts as 1); empty when from is
// past the end or count <= 0.
ByteString ByteCopy(std::string_view s, int64_t from, int64_t count);
// 1-based position of the first occurrence of sub in s; 0 when either is empty or sub is absent.
int64_t BytePos(std::string_view sub, std::string_view s);
// As BytePos, searching from the 1-based start; 0 when start <= 0 or the rest of s is too short.
int64_t BytePosEx(std::string_view sub, std::string_view s, int64_t start);
// s without the bytes 0..32 at both ends.
ByteString ByteTrim(std::string_view s);
// True when s begins with prefix (always for an empty prefix).
bool ByteStartsWith(std::string_view s, std::string_view prefix);
// Decimal integer text (optional sign; a leading "$" or "0x" means hexadecimal) to a number;
// the default when the text is not an integer of the range.
int32_t ByteStrToIntDef(std::string_view s, int32_t defaultValue);
int64_t ByteStrToInt64Def(std::string_view s, int64_t defaultValue);
// After trimming: only bytes of "0123456789.-", at most one ".", and a "-" only as the first
// byte of the first "-". True for an empty text.
bool IsPDFNumberText(std::string_view s);
// The number conversion of the object parser: integer part plus at most nine fraction digits,
// negated when the text holds a "-"; 0 for text that IsPDFNumberText refuses.
// "-.5" -> -0.5, "1." -> 1, "0.1234567891" -> 0.123456789.
double ByteStrToFloat(std::string_view s);
// Upper-case hexadecimal with at least digits digits.
ByteString ByteIntToHex(int64_t value, int digits);
ByteString ByteIntToStr(int64_t value);
// The general float text of the platform (shortest form, 15 significant digits).
ByteString ByteFloatToStr(double x);
// The platform's FormatFloat and FormatDateTime ("00", "yyyymmdd", "hhmmss").
ByteString ByteFormatFloat(const ByteString& pattern, double x);
ByteString ByteFormatDateTime(const ByteString& pattern, plat::TDateTime t);
// ASCII letters upper-cased, other bytes unchanged.
ByteString ByteUpperCase(std::string_view s);
// Each byte becomes the 16-bit code of the same value.
WideString BytesToWide(std::string_view s);
// width "0" bytes for a negative value; otherwise the decimal text left-padded with "0" to width.
ByteString ZeroPadInt(int64_t value, int width);

// ---- Number and date texts --------------------------------------------------------------------

// The PDF number text of x with at most `decimals` decimals (ties round to even, trailing zeros
// and a trailing point removed): (1.5, 4) -> "1.5", (0.00004, 4) -> "0", (12.5, 0) -> "12".
// Raises plat::EConvertError when x is not finite or too large for 64-bit scaled rounding.
ByteString FormatPDFNumber(double x, int decimals);
// The current local time as a PDF date: "D:20120315143005+01'00'" ("Z" for UTC).
ByteString FormatPDFDate();
// The same for a given local time and its offset from UTC in minutes (east positive).
ByteString FormatPDFDate(plat::TDateTime localTime, int offsetMinutes);
// Eight lower-case hexadecimal characters, different on every call.
ByteString NewUniqueName();

// ---- String list --------------------------------------------------------------------------------

// The engine's list of byte strings with attached objects (not owned). Sorted lists insert at
// the sorted place and search by bisection; unsorted lists keep the order of insertion.
class TOstradaStringList : public plat::TObject {
public:
    TOstradaStringList() = default;
    ~TOstradaStringList() override = default;

    int32_t GetCount() const { return static_cast<int32_t>(FItems.size()); }
    int32_t GetCapacity() const { return FCapacity; }

    // The string at index; an index outside 0..count-1 gives an empty string.
    const ByteString& Get(int32_t index) const;
    // nil outside 0..count-1.
    plat::TObject* GetObject(int32_t index) const;
    // Ignored outside 0..count-1.
    void SetObject(int32_t index, plat::TObject* object);

    int32_t Add(const ByteString& s) { return AddObject(s, nullptr); }
    // Unsorted: appended. Sorted: inserted at its place; an equal string already present is
    // not inserted again when the duplicates policy is 0, and its index is returned.
    int32_t AddObject(const ByteString& s, plat::TObject* object);
    // index is clamped to 0..count.
    void Insert(int32_t index, const ByteString& s, plat::TObject* object);
    // Bisection over the list (meaningful when sorted): whether an equal string exists, and its
    // index or the insertion index.
    bool Find(std::string_view s, int32_t& index) const;
    // First index whose string compares equal to s; -1 when none.
    int32_t IndexOf(std::string_view s) const;
    // First index of an item "name=value" whose name compares equal; -1 when none.
    int32_t IndexOfName(std::string_view name) const;
    // The bytes after "name=" of that item; empty when there is none.
    ByteString GetValue(std::string_view name) const;
    // Swaps two items; ignored when either index is outside 0..count-1.
    void Exchange(int32_t i, int32_t j);
    // Sorts in place (not stable); does not set the sorted flag.
    void Sort();
    // Drops every item and releases the slot block.
    void Clear();
    // Reallocates the slot block to n slots (n below the count is ignored).
    void SetCapacity(int32_t n);
    // Replaces the items by the lines of text (LF, CR, CR LF or NUL end a line).
    void SetText(std::string_view text);

    bool Sorted() const { return FSorted; }
    void SetSorted(bool value) { FSorted = value; }
    // 0: a sorted list does not insert an equal string again; any other value: it does.
    uint8_t Duplicates() const { return FDuplicates; }
    void SetDuplicates(uint8_t value) { FDuplicates = value; }
    bool CaseSensitive() const { return FCaseSensitive; }

    // -1, 0 or 1 by the list's collation (see types.cpp).
    int Compare(std::string_view a, std::string_view b) const;

protected:
    explicit TOstradaStringList(bool caseSensitive) : FCaseSensitive(caseSensitive) {}

private:
    struct Item {
        ByteString Str;
        plat::TObject* Object = nullptr;
    };
    std::vector<Item> FItems;
    int32_t FCapacity = 0;
    bool FSorted = false;
    bool FCaseSensitive = false;
    uint8_t FDuplicates = 0;

    void Grow();
    void QuickSort(int32_t l, int32_t r);
};

class TOstradaCaseSensitiveStringList : public TOstradaStringList {
public:
    TOstradaCaseSensitiveStringList() : TOstradaStringList(true) {}
};

// ---- Set of seen numbers ------------------------------------------------------------------------

// Remembers which unsigned 32-bit numbers it has seen, in pages of 65536 flags indexed by the
// high 16 bits; constant time per number, for dense numbers such as object numbers.
class TZRLSortedUniqueIntegerList : public plat::TObject {
public:
    // True when n was not seen before (and marks it seen).
    bool AddNew(uint32_t n);
    void Clear() { FPages.clear(); }

private:
    // A set bit means "seen".
    using Page = std::bitset<65536>;
    std::vector<std::unique_ptr<Page>> FPages;
};

// ---- Streams ------------------------------------------------------------------------------------

// Inserts bytes into a seekable read/write stream at byte offset at (clamped to 0..size),
// moving the tail up in blocks of 64 KB; the position is kept relative to the data it was on.
void StreamInsertBytes(plat::TStream& stream, std::string_view bytes, int64_t at);

}  // namespace pdf

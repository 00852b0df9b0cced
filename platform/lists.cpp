/*
 * Implements a pointer list and a string list with an object pointer per string, both over
 * std::vector. Both check each index they are given and throw EListError when it is out of range.
 * TStringList can keep a sorted order: Find's binary search supplies the insertion point AddObject
 * uses, calls that would place a string by position are refused while sorted, and changing case
 * sensitivity sorts again. Name=value lookups, CRLF text and comma text are built on the plain
 * string accessors.
 */
#include "platform/lists.h"

#include "platform/sysutils.h"

#include <algorithm>
#include <string>

namespace plat {

namespace {

// Throws rather than returning, so code after a failed check never runs.
void ListError(const char* message) { throw EListError(message); }

}  // namespace

void ListIndexError(int64_t index)
{
    // The message carries the offending index, e.g. Items(5) on a 3-item list reports (5).
    throw EListError("List index out of bounds (" + std::to_string(index) + ")");
}

// ---- TList ------------------------------------------------------------------------------------

void* TList::Items(int index) const
{
    if (index < 0 || index >= Count()) ListIndexError(index);
    return FItems[static_cast<size_t>(index)];
}

void TList::SetItems(int index, void* item)
{
    if (index < 0 || index >= Count()) ListIndexError(index);
    FItems[static_cast<size_t>(index)] = item;
}

int TList::Add(void* item)
{
    FItems.push_back(item);
    return Count() - 1;
}

void TList::Insert(int index, void* item)
{
    // Insert accepts index == Count and appends; Items, Delete and the rest require index < Count.
    if (index < 0 || index > Count()) ListIndexError(index);
    FItems.insert(FItems.begin() + index, item);
}

void TList::Delete(int index)
{
    if (index < 0 || index >= Count()) ListIndexError(index);
    FItems.erase(FItems.begin() + index);
}

int TList::Remove(void* item)
{
    const int i = IndexOf(item);
    // Only the first occurrence is removed; the result is its former index, or -1 when absent.
    if (i >= 0) Delete(i);
    return i;
}

int TList::IndexOf(void* item) const
{
    const auto it = std::find(FItems.begin(), FItems.end(), item);
    return it == FItems.end() ? -1 : static_cast<int>(it - FItems.begin());
}

void TList::Exchange(int i, int j)
{
    if (i < 0 || i >= Count()) ListIndexError(i);
    if (j < 0 || j >= Count()) ListIndexError(j);
    std::swap(FItems[static_cast<size_t>(i)], FItems[static_cast<size_t>(j)]);
}

void TList::Move(int from, int to)
{
    // Equal indexes return before any check, so Move(7, 7) on an empty list does not throw.
    if (from == to) return;
    if (from < 0 || from >= Count()) ListIndexError(from);
    if (to < 0 || to >= Count()) ListIndexError(to);
    void* item = FItems[static_cast<size_t>(from)];
    // Erase then insert makes to the item's final index, e.g. Move(0, 2) on A B C gives B C A.
    FItems.erase(FItems.begin() + from);
    FItems.insert(FItems.begin() + to, item);
}

void TList::SetCapacity(int n)
{
    // A capacity below Count throws; reserve never shrinks, so a smaller n still above Count
    // leaves the allocation as it is.
    if (n < Count()) throw EListError("List capacity out of bounds (" + std::to_string(n) + ")");
    FItems.reserve(static_cast<size_t>(n));
}

void TList::Pack()
{
    // Removes every null item and keeps the others in order.
    FItems.erase(std::remove(FItems.begin(), FItems.end(), nullptr), FItems.end());
}

// ---- TStringList ------------------------------------------------------------------------------

void TStringList::CheckIndex(int index) const
{
    if (index < 0 || index >= Count()) ListIndexError(index);
}

int TStringList::Compare(const ByteString& a, const ByteString& b) const
{
    // Case-insensitive comparison is left to CompareText; the case-sensitive path narrows
    // compare's result to -1, 0 or 1.
    if (!FCaseSensitive) return CompareText(a, b);
    const int r = a.compare(b);  // bytewise, as unsigned char
    return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

const ByteString& TStringList::Strings(int index) const
{
    CheckIndex(index);
    return FItems[static_cast<size_t>(index)].str;
}

void TStringList::SetStrings(int index, const ByteString& s)
{
    // Replacing a string in place could break the order of a sorted list.
    if (FSorted) ListError("Operation not allowed on sorted list");
    CheckIndex(index);
    FItems[static_cast<size_t>(index)].str = s;
}

TObject* TStringList::Objects(int index) const
{
    CheckIndex(index);
    return FItems[static_cast<size_t>(index)].obj;
}

void TStringList::SetObjects(int index, TObject* obj)
{
    CheckIndex(index);
    FItems[static_cast<size_t>(index)].obj = obj;
}

int TStringList::Add(const ByteString& s) { return AddObject(s, nullptr); }

int TStringList::AddObject(const ByteString& s, TObject* obj)
{
    // index starts at the end, so an unsorted list appends; in a sorted list Find overwrites it
    // with the insertion point.
    int index = Count();
    // Under any Duplicates setting other than dupIgnore and dupError a duplicate is inserted
    // before its equal strings, as Find returns the first of them.
    if (FSorted && Find(s, index)) {
        if (FDuplicates == dupIgnore) return index;
        if (FDuplicates == dupError) ListError("String list does not allow duplicates");
    }
    FItems.insert(FItems.begin() + index, Item{s, obj});
    return index;
}

void TStringList::Insert(int index, const ByteString& s) { InsertObject(index, s, nullptr); }

void TStringList::InsertObject(int index, const ByteString& s, TObject* obj)
{
    if (FSorted) ListError("Operation not allowed on sorted list");
    if (index < 0 || index > Count()) ListIndexError(index);
    FItems.insert(FItems.begin() + index, Item{s, obj});
}

void TStringList::Delete(int index)
{
    CheckIndex(index);
    FItems.erase(FItems.begin() + index);
}

void TStringList::Clear() { FItems.clear(); }

void TStringList::Exchange(int i, int j)
{
    CheckIndex(i);
    CheckIndex(j);
    std::swap(FItems[static_cast<size_t>(i)], FItems[static_cast<size_t>(j)]);
}

int TStringList::IndexOf(const ByteString& s) const
{
    // A sorted list is searched by bisection, an unsorted one by a linear scan; both give the
    // first matching string.
    if (FSorted) {
        int index;
        return Find(s, index) ? index : -1;
    }
    for (int i = 0; i < Count(); ++i)
        if (Compare(FItems[static_cast<size_t>(i)].str, s) == 0) return i;
    return -1;
}

bool TStringList::Find(const ByteString& s, int& index) const
{
    // The first position whose string is not less than s: the first of equal strings when
    // found, the insertion point otherwise.
    int lo = 0, hi = Count();
    // E.g. seeking B in A B B C: hi falls to 2 then 1, lo rises to 1, and index 1 is the first B.
    while (lo < hi) {
        const int mid = lo + (hi - lo) / 2;
        if (Compare(FItems[static_cast<size_t>(mid)].str, s) < 0) lo = mid + 1;
        else hi = mid;
    }
    index = lo;
    return lo < Count() && Compare(FItems[static_cast<size_t>(lo)].str, s) == 0;
}

int TStringList::IndexOfObject(TObject* obj) const
{
    for (int i = 0; i < Count(); ++i)
        if (FItems[static_cast<size_t>(i)].obj == obj) return i;
    return -1;
}

void TStringList::SetSorted(bool value)
{
    // Only a switch from unsorted to sorted sorts; switching off keeps the current order.
    if (value && !FSorted) Sort();
    FSorted = value;
}

void TStringList::Sort()
{
    // stable_sort keeps equal strings in their previous relative order.
    std::stable_sort(FItems.begin(), FItems.end(),
                     [this](const Item& a, const Item& b) { return Compare(a.str, b.str) < 0; });
}

void TStringList::SetCaseSensitive(bool value)
{
    if (value == FCaseSensitive) return;
    FCaseSensitive = value;
    // Strings equal under one setting may differ under the other, so a sorted list is ordered
    // again by the new comparison.
    if (FSorted) Sort();
}

int TStringList::IndexOfName(const ByteString& name) const
{
    for (int i = 0; i < Count(); ++i) {
        const ByteString& s = FItems[static_cast<size_t>(i)].str;
        // The name is the text before the first '='; lines without '=' never match.
        const size_t eq = s.find('=');
        if (eq != ByteString::npos && Compare(s.substr(0, eq), name) == 0) return i;
    }
    return -1;
}

ByteString TStringList::Names(int index) const
{
    const ByteString& s = Strings(index);
    const size_t eq = s.find('=');
    return eq == ByteString::npos ? ByteString() : s.substr(0, eq);
}

ByteString TStringList::ValueFromIndex(int index) const
{
    const ByteString& s = Strings(index);
    const size_t eq = s.find('=');
    return eq == ByteString::npos ? ByteString() : s.substr(eq + 1);
}

ByteString TStringList::Values(const ByteString& name) const
{
    const int i = IndexOfName(name);
    return i < 0 ? ByteString() : ValueFromIndex(i);
}

void TStringList::SetValues(const ByteString& name, const ByteString& value)
{
    const int i = IndexOfName(name);
    // An empty value deletes the name's line instead of storing "name=".
    if (value.empty()) {
        if (i >= 0) Delete(i);
        return;
    }
    const ByteString line = name + "=" + value;
    if (i < 0) {
        // Add goes through AddObject, so a sorted list keeps its order and its duplicate rule
        // applies.
        Add(line);
    } else if (FSorted) {
        // The new text may belong elsewhere in the order: take it out and add it again.
        TObject* obj = FItems[static_cast<size_t>(i)].obj;
        Delete(i);
        AddObject(line, obj);
    } else {
        // Unsorted: replaced in place, keeping its object and position.
        FItems[static_cast<size_t>(i)].str = line;
    }
}

ByteString TStringList::Text() const
{
    ByteString out;
    for (const auto& item : FItems) {
        out += item.str;
        // Every line, the last included, ends with CRLF, so the text of an empty list is empty.
        out += "\r\n";
    }
    return out;
}

void TStringList::SetText(const ByteString& text)
{
    Clear();
    size_t i = 0;
    // Lines end at CR, LF or CRLF and a final terminator adds no empty line: "a\r\nb\r\n" gives
    // two lines, "a\n\nb" three with an empty middle one; Add applies a sorted list's order and
    // duplicate rule.
    while (i < text.size()) {
        const size_t start = i;
        while (i < text.size() && text[i] != '\r' && text[i] != '\n') ++i;
        Add(text.substr(start, i - start));
        if (i < text.size() && text[i] == '\r') ++i;
        if (i < text.size() && text[i] == '\n') ++i;
    }
}

ByteString TStringList::CommaText() const
{
    // A single empty string is written as "" so that it differs from the empty output of an empty
    // list.
    if (Count() == 1 && FItems[0].str.empty()) return "\"\"";
    ByteString out;
    for (size_t k = 0; k < FItems.size(); ++k) {
        const ByteString& s = FItems[k].str;
        if (k > 0) out += ',';
        // Quoted when it holds a blank, a control character, a quote or a comma.
        const bool quote = std::any_of(s.begin(), s.end(), [](char c) {
            return static_cast<unsigned char>(c) <= ' ' || c == '"' || c == ',';
        });
        if (!quote) {
            out += s;
            continue;
        }
        out += '"';
        for (char c : s) {
            // Embedded quotes are doubled, e.g. a"b becomes "a""b".
            if (c == '"') out += '"';
            out += c;
        }
        out += '"';
    }
    return out;
}

}  // namespace plat

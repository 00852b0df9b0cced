// Containers with the class library's behaviour where the engines rely on it.
#pragma once

#include "platform/exceptions.h"
#include "platform/object.h"
#include "platform/types.h"

#include <cstdint>
#include <vector>

namespace plat {

// Raises EListError("List index out of bounds (<index>)").
[[noreturn]] void ListIndexError(int64_t index);

// A list of untyped pointers (the original TList): index errors raise EListError.
class TList : public TObject {
public:
    int Count() const { return static_cast<int>(FItems.size()); }
    void* Items(int index) const;
    void SetItems(int index, void* item);
    int Add(void* item);
    void Insert(int index, void* item);
    void Delete(int index);
    int Remove(void* item);  // index removed, -1 when absent
    int IndexOf(void* item) const;
    void Exchange(int i, int j);
    void Move(int from, int to);
    void Clear() { FItems.clear(); }
    void* First() const { return Items(0); }
    void* Last() const { return Items(Count() - 1); }
    int Capacity() const { return static_cast<int>(FItems.capacity()); }
    void SetCapacity(int n);
    // Removes nil entries.
    void Pack();

private:
    std::vector<void*> FItems;
};

enum TDuplicates : uint8_t { dupIgnore = 0, dupAccept = 1, dupError = 2 };

// The class library's string list: byte strings with attached (not owned) objects, optionally
// sorted; Name=Value access. Comparison is ASCII case-insensitive unless CaseSensitive.
class TStringList : public TObject {
public:
    int Count() const { return static_cast<int>(FItems.size()); }
    const ByteString& Strings(int index) const;
    // Raises EListError ("Operation not allowed on sorted list") when sorted.
    void SetStrings(int index, const ByteString& s);
    TObject* Objects(int index) const;
    void SetObjects(int index, TObject* obj);

    // Sorted lists insert at the sorted place; an equal string is then ignored (dupIgnore,
    // returning the existing index), accepted, or refused with EListError ("String list does
    // not allow duplicates").
    int Add(const ByteString& s);
    int AddObject(const ByteString& s, TObject* obj);
    // Raises EListError ("Operation not allowed on sorted list") when sorted.
    void Insert(int index, const ByteString& s);
    void InsertObject(int index, const ByteString& s, TObject* obj);
    void Delete(int index);
    void Clear();
    void Exchange(int i, int j);

    // Binary search in a sorted list; linear otherwise. -1 when absent.
    int IndexOf(const ByteString& s) const;
    // Binary search (meaningful on a sorted list): whether s exists and where it is or would go.
    bool Find(const ByteString& s, int& index) const;
    int IndexOfObject(TObject* obj) const;

    bool Sorted() const { return FSorted; }
    void SetSorted(bool value);  // sorting now when turned on
    void Sort();
    TDuplicates Duplicates() const { return FDuplicates; }
    void SetDuplicates(TDuplicates d) { FDuplicates = d; }
    bool CaseSensitive() const { return FCaseSensitive; }
    void SetCaseSensitive(bool value);  // re-sorts a sorted list

    // Name=Value access: the first item whose text before '=' equals name (by the list's
    // comparison).
    int IndexOfName(const ByteString& name) const;
    // The text before / after the first '='; both empty when the item has no '='.
    ByteString Names(int index) const;
    ByteString ValueFromIndex(int index) const;
    ByteString Values(const ByteString& name) const;
    // Sets the value; an empty value deletes the item; adds "name=value" when absent. On a
    // sorted list the changed item moves to its sorted place.
    void SetValues(const ByteString& name, const ByteString& value);

    // Lines joined with CR LF, each line ended by it.
    ByteString Text() const;
    // Clears, then adds each line (split at CR, LF or CR LF; a last line needs no break).
    void SetText(const ByteString& text);
    // Items joined with ',', an item holding a blank, control character, '"' or ',' in double
    // quotes (inner quotes doubled); a single empty item gives "\"\"".
    ByteString CommaText() const;

    int Compare(const ByteString& a, const ByteString& b) const;

private:
    struct Item {
        ByteString str;
        TObject* obj = nullptr;
    };
    std::vector<Item> FItems;
    bool FSorted = false;
    bool FCaseSensitive = false;
    TDuplicates FDuplicates = dupIgnore;
    void CheckIndex(int index) const;
};

}  // namespace plat

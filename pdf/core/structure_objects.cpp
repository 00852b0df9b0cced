// The object kinds, their PDF text and the arena's table of objects.
#include "pdf/core/structure.h"

#include "pdf/core/flate.h"
#include "pdf/core/limits.h"
#include "pdf/core/types.h"
#include "platform/exceptions.h"

#include <cmath>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <tuple>

namespace pdf {

namespace {

// Upper-case digits, so each byte written in hex comes out as two of these characters.
constexpr char HexDigits[] = "0123456789ABCDEF";

// Writes the high nibble, then the low one. For example, 167 gives 167 >> 4 = 10, which is 'A',
// and 167 & 15 = 7, giving "A7".
void AppendHexByte(ByteString& out, uint8_t b)
{
    out += HexDigits[b >> 4];
    out += HexDigits[b & 15];
}

// Writes a signed decimal with no allocation. The 24-byte buffer holds the 20 digits of the
// largest magnitude plus a sign.
void AppendInt(ByteString& out, int64_t v)
{
    char buf[24];
    char* e = buf + sizeof buf;
    char* p = e;
    // Negates in unsigned arithmetic, so INT64_MIN becomes 2^63 without overflowing.
    uint64_t u = v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
    // Digits are produced from the least significant end and stored backwards from the buffer's
    // end. The do-while writes "0" for zero.
    do {
        *--p = static_cast<char>('0' + u % 10);
        u /= 10;
    } while (u != 0);
    if (v < 0) *--p = '-';
    out.append(p, static_cast<size_t>(e - p));
}

// Rounds to the nearest integer, ties to even; false for NaN or a value outside [lo, hi].
bool RoundInRange(double x, double lo, double hi, int64_t& result)
{
    // Under the default rounding mode, ties go to even, so 2.5 gives 2 and 3.5 gives 4.
    const double r = std::nearbyint(x);
    // The negated form also rejects NaN, since every comparison with NaN is false.
    if (!(r >= lo && r <= hi)) return false;
    result = static_cast<int64_t>(r);
    return true;
}

// Bytes a name writes as "#xx": 0..32, 127..255 and the delimiters and "#".
bool NameNeedsEscape(uint8_t c)
{
    // Covers the control bytes, the space and every byte outside printable ASCII. For example, the
    // name "A B" is written as "/A#20B".
    if (c <= 32 || c >= 127) return true;
    switch (c) {
    case '#': case '%': case '(': case ')': case '/': case '<': case '>': case '[': case ']': case '{': case '}':
        return true;
    default:
        return false;
    }
}

// The names that NewCommonName creates once per arena and that DeleteKey never releases.
constexpr std::string_view SharedNameList =
    "[MediaBox][Length][CropBox][Type][Subtype][Name][Pages][Page][Parent][Font][Contents][BaseFont][PDF]"
    "[Text][ImageB][ImageC][ImageI][Resources][ProcSet][ExtGState][Type1][TrueType][WinAnsiEncoding]"
    "[Filter][FlateDecode][Annot][URI][Goto][XYZ][iKTW][Ostrada]";

}  // namespace

// ---- TPDFObject -------------------------------------------------------------------------------

ByteString TPDFObject::AsText() const
{
    // Builds a fresh string through the kind-specific WriteText.
    ByteString s;
    WriteText(s);
    return s;
}

// Hands the object to its arena, which may refuse the release.
void TPDFObject::Release() { FArena->ReleaseObject(this); }

// Scalars hold no references, so there is nothing to shift.
void TPDFObject::OffsetObjectNumbers(int32_t) {}

// Only containers have parts, so the base answer is no.
bool TPDFObject::ContainsObject(const TPDFObject*) const { return false; }

// Marks the object as indirect under the given number and generation.
void TPDFObject::SetIndirect(int32_t objectNumber, int32_t generationNumber)
{
    FObjectNumber = objectNumber;
    FGenerationNumber = generationNumber;
    FIndirect = true;
}

// ---- Scalars ----------------------------------------------------------------------------------

void TPDFNull::WriteText(ByteString& out) const { out += "null"; }

// Writes the keywords without a trailing separator; the enclosing container adds one.
void TPDFBoolean::WriteText(ByteString& out) const { out += FValue ? "true" : "false"; }

// The arena's decimal count is 4 after Reset.
void TPDFNumeric::WriteText(ByteString& out) const { out += FormatPDFNumber(FValue, Arena().NumberDecimals()); }

// Accepts only a direct numeric, without resolving references. The value is rounded, and the
// ±9.2e18 bounds keep the cast inside the int64 range.
bool DirectInteger(TPDFObject* obj, int64_t& value)
{
    auto* num = PDFCast<TPDFNumeric>(obj);
    if (!num)
        return false;
    const double v = std::nearbyint(num->GetValue());
    if (!(v > -9.2e18 && v < 9.2e18))
        return false;
    value = static_cast<int64_t>(v);
    return true;
}

// Follows at most one level of reference. Any other object comes back unchanged.
TPDFObject* ResolveOnce(TPDFObject* object)
{
    if (auto* ref = PDFCast<TPDFIndRef>(object))
        return ref->Resolve();
    return object;
}

int64_t TPDFNumeric::GetInteger() const
{
    if (std::isnan(FValue)) return 0;
    int64_t r = 0;
    // The upper bound is 2^63 − 1024, the largest double below 2^63, so the cast cannot overflow.
    // Beyond the bounds the result saturates.
    if (RoundInRange(FValue, -9223372036854775808.0, 9223372036854774784.0, r)) return r;
    return FValue < 0 ? INT64_MIN : INT64_MAX;
}

void TPDFName::WriteText(ByteString& out) const
{
    out += '/';
    for (const char ch : FValue) {
        const uint8_t c = static_cast<uint8_t>(ch);
        if (NameNeedsEscape(c)) {
            out += '#';
            AppendHexByte(out, c);
        } else {
            out += ch;
        }
    }
}

void TPDFString::WriteText(ByteString& out) const
{
    // Literal strings escape the parentheses, the backslash and five control bytes. Any other
    // notation value writes nothing.
    if (FNotation == PDFStringLiteral) {
        out += '(';
        for (const char c : FValue) {
            switch (c) {
            case 8: out += "\\b"; break;
            case 9: out += "\\t"; break;
            case 10: out += "\\n"; break;
            case 12: out += "\\f"; break;
            case 13: out += "\\r"; break;
            case '(': out += "\\("; break;
            case ')': out += "\\)"; break;
            case '\\': out += "\\\\"; break;
            default: out += c;
            }
        }
        out += ')';
    } else if (FNotation == PDFStringHex) {
        out += '<';
        for (const char c : FValue) AppendHexByte(out, static_cast<uint8_t>(c));
        out += '>';
    }
}

// Writes a reference such as "12 0 R".
void TPDFIndRef::WriteText(ByteString& out) const
{
    AppendInt(out, FObjectRef);
    out += ' ';
    AppendInt(out, FGenerationRef);
    out += " R";
}

// Adds in unsigned arithmetic, so the result wraps modulo 2^32 instead of overflowing a signed
// value.
void TPDFIndRef::OffsetObjectNumbers(int32_t delta)
{
    FObjectRef = static_cast<int32_t>(static_cast<uint32_t>(FObjectRef) + static_cast<uint32_t>(delta));
}

TPDFObject* TPDFIndRef::Resolve() const
{
    // Resolution is delegated to the arena's OnLookup handler. Without one, every reference
    // resolves to null.
    const TPDFLookupEvent& lookup = Arena().OnLookup;
    if (!lookup) return nullptr;
    TPDFObject* result = nullptr;
    lookup(this, FObjectRef, FGenerationRef, result);
    return result;
}

// ---- TPDFArray --------------------------------------------------------------------------------

void TPDFArray::WriteText(ByteString& out) const
{
    // The break check measures from the start of this array's text, so bytes already in the output
    // do not count toward the line length.
    const size_t start = out.size();
    size_t lastBreak = 0;  // relative to start
    out += "[ ";
    const int32_t n = GetCount();
    for (int32_t i = 0; i < n; ++i) {
        if (const TPDFObject* e = FElements[static_cast<size_t>(i)]) e->WriteText(out);
        // Nested containers end with a newline, so no space is added after them.
        if (out.back() != '\n') out += ' ';
        // Once more than 80 bytes have been written since the last break, a newline is inserted.
        // This keeps long arrays readable in the output.
        if (out.size() - start - lastBreak > 80) {
            out += '\n';
            lastBreak = out.size() - start;
        }
    }
    out += ']';
}

// Each element is offered for release before the array itself. A self-reference is skipped so the
// walk cannot recurse into this array.
void TPDFArray::Release()
{
    const int32_t n = GetCount();
    for (int32_t i = 0; i < n; ++i) {
        TPDFObject* e = FElements[static_cast<size_t>(i)];
        if (e != nullptr && e != this) e->Release();
    }
    Arena().ReleaseObject(this);
}

// Passes the shift on to every element except a self-reference. Nested references are reached
// through their containers.
void TPDFArray::OffsetObjectNumbers(int32_t delta)
{
    const int32_t n = GetCount();
    for (int32_t i = 0; i < n; ++i)
        if (TPDFObject* e = FElements[static_cast<size_t>(i)]; e != nullptr && e != this) e->OffsetObjectNumbers(delta);
}

// Checks direct elements only, not nested ones.
bool TPDFArray::ContainsObject(const TPDFObject* object) const
{
    const int32_t n = GetCount();
    for (int32_t i = 0; i < n; ++i)
        if (FElements[static_cast<size_t>(i)] == object) return true;
    return false;
}

// An index outside the live elements gives null.
TPDFObject* TPDFArray::GetItem(int32_t index) const
{
    if (index < 0 || index >= GetCount()) return nullptr;
    return FElements[static_cast<size_t>(index)];
}

// The live elements fill the front of FElements, and the FSpareCount slots after them are null.
// Add fills the first spare slot before growing the vector.
void TPDFArray::Add(TPDFObject* object)
{
    if (FSpareCount > 0) {
        FElements[FElements.size() - static_cast<size_t>(FSpareCount)] = object;
        --FSpareCount;
    } else {
        FElements.push_back(object);
    }
}

// Makes sure at least n slots are spare. For example, with 3 live and 2 spare, ReserveSlots(5)
// resizes to 8 slots with 5 spare.
void TPDFArray::ReserveSlots(int32_t n)
{
    if (FSpareCount >= n) return;
    FElements.resize(static_cast<size_t>(GetCount()) + static_cast<size_t>(n), nullptr);
    FSpareCount = n;
}

// The old element is offered for release before it is overwritten. An index outside the live range
// is ignored.
void TPDFArray::SetItem(int32_t index, TPDFObject* object)
{
    if (index < 0 || index >= GetCount()) return;
    Arena().ReleaseObject(FElements[static_cast<size_t>(index)]);
    FElements[static_cast<size_t>(index)] = object;
}

// Shifts the later elements left and turns the last live slot into a null spare, so the storage
// never shrinks.
void TPDFArray::Delete(int32_t index)
{
    if (index < 0 || index >= GetCount()) return;
    Arena().ReleaseObject(FElements[static_cast<size_t>(index)]);
    const size_t live = static_cast<size_t>(GetCount());
    for (size_t i = static_cast<size_t>(index); i + 1 < live; ++i) FElements[i] = FElements[i + 1];
    FElements[live - 1] = nullptr;
    ++FSpareCount;
}

// An empty array counts as all numeric. References are not resolved, so an indirect number fails
// the test.
bool TPDFArray::AllNumeric() const
{
    const int32_t n = GetCount();
    for (int32_t i = 0; i < n; ++i)
        if (PDFCast<TPDFNumeric>(FElements[static_cast<size_t>(i)]) == nullptr) return false;
    return true;
}

// ---- TPDFDictionary ---------------------------------------------------------------------------

void TPDFDictionary::WriteText(ByteString& out) const
{
    // Writes each pair on its own line between "<<" and ">>". The closing newline lets a stream
    // keyword follow directly.
    out += "<<\n";
    for (const TPDFDictionaryEntry& pair : FPairs) {
        const size_t pairStart = out.size();
        try {
            if (pair.Key != nullptr) pair.Key->WriteText(out);
            out += ' ';
            if (pair.Value != nullptr) pair.Value->WriteText(out);
            if (out.back() != '\n') out += '\n';
        } catch (const plat::Exception&) {
            out.resize(pairStart);
            out += "% bug \n";
        }
    }
    out += ">>\n";
}

// Keys are offered for release too; the arena refuses shared names. A value that is this
// dictionary is skipped.
void TPDFDictionary::Release()
{
    for (const TPDFDictionaryEntry& pair : FPairs) {
        if (pair.Key != nullptr) pair.Key->Release();
        if (pair.Value != nullptr && pair.Value != this) pair.Value->Release();
    }
    Arena().ReleaseObject(this);
}

void TPDFDictionary::OffsetObjectNumbers(int32_t delta)
{
    for (const TPDFDictionaryEntry& pair : FPairs)
        if (pair.Value != nullptr && pair.Value != this) pair.Value->OffsetObjectNumbers(delta);
}

// Matches keys as well as values, so the arena will not free a key that a dictionary still uses.
bool TPDFDictionary::ContainsObject(const TPDFObject* object) const
{
    for (const TPDFDictionaryEntry& pair : FPairs)
        if (pair.Key == object || pair.Value == object) return true;
    return false;
}

TPDFDictionaryEntry TPDFDictionary::GetEntry(int32_t index) const
{
    // An index out of range gives a default-constructed entry.
    if (index < 0 || index >= GetCount()) return {};
    return FPairs[static_cast<size_t>(index)];
}

// A linear search that returns the first matching pair. Pairs with a null key are skipped.
int32_t TPDFDictionary::IndexOfKey(std::string_view name) const
{
    const int32_t n = GetCount();
    for (int32_t i = 0; i < n; ++i) {
        const TPDFName* key = FPairs[static_cast<size_t>(i)].Key;
        if (key != nullptr && key->GetValue() == name) return i;
    }
    return -1;
}

// With resolve set, a reference value is followed one level through its arena's lookup.
TPDFObject* TPDFDictionary::GetValue(std::string_view name, bool resolve) const
{
    const int32_t i = IndexOfKey(name);
    if (i < 0) return nullptr;
    TPDFObject* value = FPairs[static_cast<size_t>(i)].Value;
    if (resolve) {
        if (const TPDFIndRef* ref = PDFCast<TPDFIndRef>(value)) return ref->Resolve();
    }
    return value;
}

ByteString TPDFDictionary::GetType() const
{
    // The Type entry must be a direct name; a reference or any other kind gives an empty string.
    if (const TPDFName* type = PDFCast<TPDFName>(GetValue("Type", false))) return type->GetValue();
    return {};
}

int32_t TPDFDictionary::GetInteger(std::string_view name, int32_t defaultValue) const
{
    const TPDFNumeric* number = PDFCast<TPDFNumeric>(GetValue(name, true));
    if (number == nullptr) return defaultValue;
    int64_t r = 0;
    // The value is resolved and rounded, and anything outside the int32 range gives the default.
    // For example, 2.5 gives 2, while 3e9 gives defaultValue.
    if (!RoundInRange(number->GetValue(), INT32_MIN, INT32_MAX, r)) return defaultValue;
    return static_cast<int32_t>(r);
}

// A key already present has its pair replaced in place, so the order of the pairs is kept. The old
// key and value are not released. A null key is always appended.
void TPDFDictionary::AddEntry(TPDFName* key, TPDFObject* value)
{
    if (key != nullptr) {
        const int32_t i = IndexOfKey(key->GetValue());
        if (i >= 0) {
            FPairs[static_cast<size_t>(i)] = {key, value};
            return;
        }
    }
    FPairs.push_back({key, value});
}

// Replaces all pairs without releasing the old ones.
void TPDFDictionary::TakePairs(std::vector<TPDFDictionaryEntry> pairs) { FPairs = std::move(pairs); }

void TPDFDictionary::SetValue(std::string_view name, TPDFObject* value)
{
    // Refusing the dictionary itself as a value keeps SetValue from creating a cycle.
    if (value == this) return;
    AddEntry(Arena().NewCommonName(name), value);
}

// Drops the pair without releasing its key or value.
void TPDFDictionary::RemoveKey(std::string_view name)
{
    const int32_t i = IndexOfKey(name);
    if (i >= 0) FPairs.erase(FPairs.begin() + i);
}

void TPDFDictionary::DeleteKey(std::string_view name)
{
    const int32_t i = IndexOfKey(name);
    if (i < 0) return;
    const TPDFDictionaryEntry pair = FPairs[static_cast<size_t>(i)];
    // Only container values are released here. Scalars stay in the arena.
    if (pair.Value != nullptr && pair.Value != this &&
        (pair.Value->Kind() == pokDictionary || pair.Value->Kind() == pokArray))
        pair.Value->Release();
    // Listed names are shared across the arena, so their key object is kept.
    if (!TPDFStructure::IsListedName(name)) Arena().ReleaseObject(pair.Key);
    RemoveKey(name);
}

void TPDFDictionary::Clear()
{
    // Every key and value is offered for release before the pairs are dropped.
    for (const TPDFDictionaryEntry& pair : FPairs) {
        Arena().ReleaseObject(pair.Key);
        Arena().ReleaseObject(pair.Value);
    }
    FPairs.clear();
}

void TPDFDictionary::CopyFrom(const TPDFDictionary* other)
{
    if (other == nullptr || other == this) return;
    // Within one arena, the objects are shared by copying the pair list.
    if (&other->Arena() == &Arena()) {
        FPairs = other->FPairs;
        return;
    }
    // Across arenas, the other dictionary is written out as text and parsed again, so every copied
    // object belongs to this arena. If the parse does not give a dictionary, the pairs stay
    // unchanged.
    if (const TPDFDictionary* copy = PDFCast<TPDFDictionary>(Arena().ParseObject(other->AsText())))
        FPairs = copy->FPairs;
}

// ---- TPDFStream -------------------------------------------------------------------------------

TPDFStream::TPDFStream(TPDFStructure& arena) : TPDFObject(arena, ObjectKind), FDict(arena.NewDictionary()) {}

void TPDFStream::WriteText(ByteString& out) const
{
    // The dictionary's text ends with a newline, so "stream" starts on its own line.
    if (FDict != nullptr) FDict->WriteText(out);
    out += "stream\n";
    out += RawData();
    out += "\nendstream";
}

void TPDFStream::Release()
{
    // The dictionary goes with the stream, and only then: a stream that another object still
    // lists keeps a valid dictionary.
    TPDFDictionary* dict = FDict;
    if (Arena().ReleaseObject(this) && dict != nullptr) dict->Release();
}

void TPDFStream::OffsetObjectNumbers(int32_t delta)
{
    if (FDict != nullptr) FDict->OffsetObjectNumbers(delta);
}

bool TPDFStream::ContainsObject(const TPDFObject* object) const
{
    return FDict != nullptr && FDict->ContainsObject(object);
}

// The old dictionary is offered for release only when a different one replaces it.
void TPDFStream::SetDictionary(TPDFDictionary* dictionary)
{
    if (dictionary == FDict) return;
    if (FDict != nullptr) Arena().ReleaseObject(FDict);
    FDict = dictionary;
}

// Empty data drops the owner and the view. In either case the Length entry is updated to the new
// size.
void TPDFStream::SetRawData(ByteString bytes)
{
    const size_t size = bytes.size();
    if (size == 0) {
        FRawOwner.reset();
        FRawView = std::string_view();
    } else {
        // Replaced, never changed: a stream sharing the old bytes keeps them.
        FRawOwner = std::make_shared<const ByteString>(std::move(bytes));
        FRawView = *FRawOwner;
    }
    SetLength(size);
}

// No owner is kept, so the caller's bytes must outlive this stream and any stream sharing its
// view.
void TPDFStream::SetSharedRawData(std::string_view bytes)
{
    FRawOwner.reset();
    FRawView = bytes;
    SetLength(bytes.size());
}

// An existing direct numeric Length is changed in place. Otherwise, including when Length is a
// reference, a new numeric replaces the entry. For example, 5 bytes give /Length 5.
void TPDFStream::SetLength(size_t bytes)
{
    if (FDict == nullptr) return;
    const double size = static_cast<double>(bytes);
    if (TPDFNumeric* length = PDFCast<TPDFNumeric>(FDict->GetValue("Length", false)))
        length->SetValue(size);
    else
        FDict->SetValue("Length", Arena().NewNumeric(size));
}

// With compress set, the stored bytes are the Flate output, and Filter is reset to a single
// FlateDecode. Without it, the bytes are stored as given and any Filter is removed.
void TPDFStream::SetData(const ByteString& bytes, bool compress)
{
    if (compress) {
        SetRawData(FlateCompress(bytes));
        if (FDict != nullptr) {
            FDict->DeleteKey("Filter");
            FDict->SetValue("Filter", Arena().NewCommonName("FlateDecode"));
        }
    } else {
        SetRawData(bytes);
        if (FDict != nullptr) FDict->DeleteKey("Filter");
    }
}

// ---- TPDFStructure ------------------------------------------------------------------------------

// ---- Decoded forms shared within the document ----

struct TPDFStructure::TSharedDecodes {
    // One decoded form, made once. Callers asking for it while it is being made wait on Lock.
    struct TEntry {
        std::mutex Lock;  // held while the form is made
        bool Made = false;
        std::shared_ptr<const void> Form;
        int64_t Bytes = 0;
    };
    std::mutex Lock;  // guards Entries and Bytes
    // Keyed by kind, object number and generation, so the same object can hold one form per kind.
    std::map<std::tuple<std::string, int32_t, int32_t>, std::shared_ptr<TEntry>> Entries;
    int64_t Bytes = 0;
};

// Caches are set up by Reset, not by this constructor.
TPDFStructure::TPDFStructure() = default;

// Destroying the arena frees every object in the table.
TPDFStructure::~TPDFStructure() { FreeAll(); }

void TPDFStructure::FreeAll()
{
    // Object destructors free nothing else, so the order does not matter.
    FTable.clear();
    FSpareCount = 0;
}

void TPDFStructure::Reset()
{
    // Puts number formatting back to four decimals.
    FNumberDecimals = 4;
    FreeAll();
    if (!FBorrowsDecodes) {
        // Given back at once; arenas still holding copies of the objects just freed keep
        // theirs apart, so that nothing they add reaches the next document.
        ClearDecodedPrefixes();
        std::lock_guard<std::mutex> lock(FSharedDecodes->Lock);
        FSharedDecodes->Entries.clear();
        FSharedDecodes->Bytes = 0;
    }
    FDecodedPrefixes = NewDecodedPrefixes();
    FSharedDecodes = NewSharedDecodes();
    FBorrowsDecodes = false;
}

// Both caches are borrowed from source. The flag keeps this arena's Reset from clearing caches
// that source still uses.
void TPDFStructure::ShareDecodesOf(const TPDFStructure& source)
{
    if (&source == this)
        return;
    FDecodedPrefixes = source.FDecodedPrefixes;
    FSharedDecodes = source.FSharedDecodes;
    FBorrowsDecodes = true;
}

std::shared_ptr<TPDFStructure::TSharedDecodes> TPDFStructure::NewSharedDecodes()
{
    return std::make_shared<TSharedDecodes>();
}

// Returns the cached form for the key, running make only on the first request.
std::shared_ptr<const void> TPDFStructure::SharedDecode(const char* kind, int32_t objectNumber, int32_t generation,
                                                        const TSharedDecodeMaker& make)
{
    TSharedDecodes& cache = *FSharedDecodes;
    const auto key = std::make_tuple(std::string(kind), objectNumber, generation);
    std::shared_ptr<TSharedDecodes::TEntry> entry;
    {
        std::lock_guard<std::mutex> lock(cache.Lock);
        // The slot is created under the cache lock, so concurrent callers for one key all get the
        // same entry.
        auto& slot = cache.Entries[key];
        if (!slot) slot = std::make_shared<TSharedDecodes::TEntry>();
        entry = slot;
    }
    // Holding the entry lock while make runs makes callers for the same key wait and then return
    // its form. The cache lock is not held here, so other keys can still be made meanwhile.
    std::lock_guard<std::mutex> made(entry->Lock);
    if (entry->Made) return entry->Form;
    auto [form, bytes] = make();
    std::lock_guard<std::mutex> lock(cache.Lock);
    entry->Form = form;
    // A negative size reported by make counts as zero.
    entry->Bytes = std::max<int64_t>(bytes, 0);
    entry->Made = true;
    auto at = cache.Entries.find(key);
    // The form is still returned, but it is not counted against the limit.
    if (at == cache.Entries.end() || at->second != entry) return form;  // dropped by Reset meanwhile
    // When the new total would pass the limit, every other finished form is evicted. For example,
    // with a limit of 100, 80 bytes held and a new 30-byte form, the finished forms are dropped
    // and the new one is added to whatever stays.
    if (cache.Bytes + entry->Bytes > ImageBufferLimit()) {
        // Only this one stays; forms being made are left to their makers.
        for (auto it = cache.Entries.begin(); it != cache.Entries.end();) {
            if (it->second != entry && it->second->Made) {
                cache.Bytes -= it->second->Bytes;
                it = cache.Entries.erase(it);
            } else {
                ++it;
            }
        }
    }
    cache.Bytes += entry->Bytes;
    return form;
}

// The table keeps the same layout as arrays: the live objects first, then FSpareCount empty slots.
void TPDFStructure::ReserveSlots(int32_t n)
{
    if (FSpareCount >= n) return;
    FTable.resize(static_cast<size_t>(LiveCount()) + static_cast<size_t>(n));
    FSpareCount = n;
}

template <class T>
T* TPDFStructure::Register(std::unique_ptr<T> object)
{
    // The table keeps at least 100 spare slots. For example, with 500 live and 99 spare, it grows
    // to 1500 slots with 1000 spare.
    if (FSpareCount < 100) ReserveSlots(1000);
    // The table owns the object; callers get a raw pointer that stays valid until ReleaseObject
    // frees it.
    T* raw = object.get();
    FTable[static_cast<size_t>(LiveCount())] = std::move(object);
    --FSpareCount;
    return raw;
}

bool TPDFStructure::IsRegistered(const TPDFObject* object) const
{
    if (object == nullptr) return false;
    // Searches from the newest object backwards.
    for (int32_t i = LiveCount() - 1; i >= 0; --i)
        if (FTable[static_cast<size_t>(i)].get() == object) return true;
    return false;
}

bool TPDFStructure::ReleaseObject(TPDFObject* object)
{
    // The release is refused for null, for objects not in this table and for shared names.
    if (object == nullptr) return false;
    const int32_t live = LiveCount();
    int32_t index = live - 1;
    while (index >= 0 && FTable[static_cast<size_t>(index)].get() != object) --index;
    if (index < 0) return false;
    if (const TPDFName* name = PDFCast<TPDFName>(object); name != nullptr && name->Shared()) return false;
    // It is also refused while any array, dictionary or stream in the table lists the object. This
    // needs a full scan of the table on every release.
    for (int32_t i = 0; i < live; ++i) {
        const TPDFObject* o = FTable[static_cast<size_t>(i)].get();
        // Only containers have parts.
        const TPDFObjectKind k = o->Kind();
        if ((k == pokArray || k == pokDictionary || k == pokStream) && o->ContainsObject(object)) return false;
    }
    FTable[static_cast<size_t>(index)].reset();
    // Shifts the later objects down one place so the live objects stay together at the front.
    for (int32_t i = index; i + 1 < live; ++i) FTable[static_cast<size_t>(i)] = std::move(FTable[static_cast<size_t>(i) + 1]);
    ++FSpareCount;
    return true;
}

TPDFNull* TPDFStructure::NewNull() { return Register(std::unique_ptr<TPDFNull>(new TPDFNull(*this))); }

TPDFBoolean* TPDFStructure::NewBoolean(bool value)
{
    return Register(std::unique_ptr<TPDFBoolean>(new TPDFBoolean(*this, value)));
}

TPDFNumeric* TPDFStructure::NewNumeric(double value)
{
    return Register(std::unique_ptr<TPDFNumeric>(new TPDFNumeric(*this, value)));
}

TPDFIndRef* TPDFStructure::NewIndRef(int32_t objectNumber, int32_t generationNumber)
{
    return Register(std::unique_ptr<TPDFIndRef>(new TPDFIndRef(*this, objectNumber, generationNumber)));
}

TPDFName* TPDFStructure::NewName(ByteString bytes)
{
    return Register(std::unique_ptr<TPDFName>(new TPDFName(*this, std::move(bytes))));
}

// Needs the name to appear bracketed in the list. For example, "Page" first matches inside
// "[Pages]", is rejected because 's' follows it, and is then found as "[Page]".
bool TPDFStructure::IsListedName(std::string_view name)
{
    // "[" + name + "]" occurs in the list.
    size_t at = 0;
    while ((at = SharedNameList.find(name, at)) != std::string_view::npos) {
        if (at > 0 && SharedNameList[at - 1] == '[' && at + name.size() < SharedNameList.size() &&
            SharedNameList[at + name.size()] == ']')
            return true;
        ++at;
    }
    return false;
}

TPDFName* TPDFStructure::NewCommonName(std::string_view bytes)
{
    // A listed name reuses whatever name with those bytes the table already holds. Any other name
    // is always created new. Either way the result is marked shared, so ReleaseObject refuses it
    // afterwards.
    TPDFName* name = IsListedName(bytes) ? FindName(bytes) : nullptr;
    if (name == nullptr) name = NewName(ByteString(bytes));
    name->FShared = true;
    return name;
}

TPDFString* TPDFStructure::NewString(ByteString bytes, uint8_t notation)
{
    return Register(std::unique_ptr<TPDFString>(new TPDFString(*this, std::move(bytes), notation)));
}

TPDFDictionary* TPDFStructure::NewDictionary()
{
    return Register(std::unique_ptr<TPDFDictionary>(new TPDFDictionary(*this)));
}

TPDFArray* TPDFStructure::NewArray() { return Register(std::unique_ptr<TPDFArray>(new TPDFArray(*this))); }

TPDFArray* TPDFStructure::NewArrayFromObjects(std::span<TPDFObject* const> objects)
{
    TPDFArray* a = NewArray();
    // The given pointers become the elements as they are. No objects are created and none are
    // moved between arenas.
    a->FElements.assign(objects.begin(), objects.end());
    return a;
}

TPDFArray* TPDFStructure::NewIntegerArray(std::span<const int32_t> values)
{
    TPDFArray* a = NewArray();
    a->FElements.reserve(values.size());
    // Each value becomes a new numeric registered in this arena.
    for (const int32_t v : values) a->FElements.push_back(NewNumeric(v));
    return a;
}

TPDFArray* TPDFStructure::NewRealArray(std::span<const double> values)
{
    TPDFArray* a = NewArray();
    a->FElements.reserve(values.size());
    for (const double v : values) a->FElements.push_back(NewNumeric(v));
    return a;
}

TPDFStream* TPDFStructure::NewStream(const ByteString& bytes, bool compress)
{
    // The stream is registered before its data is set, so the Length numeric that SetData adds
    // belongs to this arena too.
    TPDFStream* s = Register(std::unique_ptr<TPDFStream>(new TPDFStream(*this)));
    s->SetData(bytes, compress);
    return s;
}

TPDFStream* TPDFStructure::NewStreamSharing(const TPDFStream& source, TPDFDictionary* dictionary)
{
    TPDFStream* s = Register(std::unique_ptr<TPDFStream>(new TPDFStream(*this, dictionary)));
    // Copying the owner keeps the bytes alive as long as either stream holds them. When the source
    // holds only a view, the view alone is shared.
    s->FRawOwner = source.FRawOwner;
    s->FRawView = source.FRawView;
    return s;
}

// A linear scan of the table, returning the oldest name with these bytes.
TPDFName* TPDFStructure::FindName(std::string_view bytes) const
{
    const int32_t live = LiveCount();
    for (int32_t i = 0; i < live; ++i) {
        TPDFObject* o = FTable[static_cast<size_t>(i)].get();
        if (o->Kind() == pokName && static_cast<TPDFName*>(o)->GetValue() == bytes) return static_cast<TPDFName*>(o);
    }
    return nullptr;
}

}  // namespace pdf

// The PDF object model (ISO 32000-1, section 7.3) and its arena.
//
// Every PDF value the engine reads or builds is a TPDFObject of one of nine kinds, and every
// object belongs to exactly one TPDFStructure: the arena creates, registers and frees its
// objects. Objects refer to each other by plain pointers (a value may be part of several
// containers); there is no reference counting. Indirect references are resolved through the
// arena's OnLookup callback, which the document installs.
//
// The arena is also the parser of PDF object syntax: ParseObject reads exactly one object from
// the start of a text, leniently (anything unreadable becomes a null object).
#pragma once

#include "platform/object.h"
#include "platform/types.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace pdf {

using plat::ByteString;

class TPDFStructure;
class TPDFIndRef;
class TPDFName;

// The kind of an object; lets callers test kinds without a dynamic cast (see PDFCast).
enum TPDFObjectKind : uint8_t {
    pokNull = 0,
    pokBoolean,
    pokNumeric,
    pokName,
    pokString,
    pokIndRef,
    pokArray,
    pokDictionary,
    pokStream,
};

// Arrays and dictionaries nested deeper than this are read as one null object each, so that a
// hostile file cannot exhaust the stack.
constexpr int PDFMaxNestingDepth = 512;

class TPDFObject : public plat::TObject {
public:
    ~TPDFObject() override = default;
    TPDFObject(const TPDFObject&) = delete;
    TPDFObject& operator=(const TPDFObject&) = delete;

    // The object written in PDF syntax.
    ByteString AsText() const;
    // Appends AsText() to out.
    virtual void WriteText(ByteString& out) const = 0;
    // Asks the arena to free the object (containers first ask for the release of their parts,
    // which stay while the container still lists them).
    virtual void Release();
    // Adds delta to the object number of every indirect reference inside the object.
    virtual void OffsetObjectNumbers(int32_t delta);
    // True when object is one of this object's direct parts.
    virtual bool ContainsObject(const TPDFObject* object) const;

    TPDFStructure& Arena() const { return *FArena; }
    TPDFObjectKind Kind() const { return FKind; }
    // True when the object is the top-level value of an indirect object of the file.
    bool Indirect() const { return FIndirect; }
    int32_t ObjectNumber() const { return FObjectNumber; }
    int32_t GenerationNumber() const { return FGenerationNumber; }
    void SetIndirect(int32_t objectNumber, int32_t generationNumber);

protected:
    TPDFObject(TPDFStructure& arena, TPDFObjectKind kind) : FArena(&arena), FKind(kind) {}

private:
    TPDFStructure* FArena;
    TPDFObjectKind FKind;
    bool FIndirect = false;
    int32_t FObjectNumber = 0;
    int32_t FGenerationNumber = 0;
};

// The object as T when it is of T's kind; nullptr otherwise (also for nullptr).
template <class T>
T* PDFCast(TPDFObject* object)
{
    return object != nullptr && object->Kind() == T::ObjectKind ? static_cast<T*>(object) : nullptr;
}
template <class T>
const T* PDFCast(const TPDFObject* object)
{
    return object != nullptr && object->Kind() == T::ObjectKind ? static_cast<const T*>(object) : nullptr;
}

// A number object (references are not followed) as a 64-bit integer, nearest with ties to even;
// false for any other object and for a value beyond +-9.2e18.
bool DirectInteger(TPDFObject* obj, int64_t& value);

// The object a reference points to (resolved one level); any other object unchanged.
TPDFObject* ResolveOnce(TPDFObject* object);

// ---- Scalars ----------------------------------------------------------------------------------

class TPDFNull final : public TPDFObject {
public:
    static constexpr TPDFObjectKind ObjectKind = pokNull;
    void WriteText(ByteString& out) const override;

private:
    friend class TPDFStructure;
    explicit TPDFNull(TPDFStructure& arena) : TPDFObject(arena, ObjectKind) {}
};

class TPDFBoolean final : public TPDFObject {
public:
    static constexpr TPDFObjectKind ObjectKind = pokBoolean;
    void WriteText(ByteString& out) const override;
    bool GetValue() const { return FValue; }
    void SetValue(bool value) { FValue = value; }

private:
    friend class TPDFStructure;
    TPDFBoolean(TPDFStructure& arena, bool value) : TPDFObject(arena, ObjectKind), FValue(value) {}
    bool FValue;
};

class TPDFNumeric final : public TPDFObject {
public:
    static constexpr TPDFObjectKind ObjectKind = pokNumeric;
    // FormatPDFNumber with the arena's NumberDecimals; raises plat::EConvertError for a value
    // that cannot be written (see FormatPDFNumber).
    void WriteText(ByteString& out) const override;
    double GetValue() const { return FValue; }
    void SetValue(double value) { FValue = value; }
    // The value rounded to the nearest integer, ties to even (saturated to the 64-bit range;
    // NaN gives 0).
    int64_t GetInteger() const;

private:
    friend class TPDFStructure;
    TPDFNumeric(TPDFStructure& arena, double value) : TPDFObject(arena, ObjectKind), FValue(value) {}
    double FValue;
};

// A name without its "/", with "#xx" escapes decoded.
class TPDFName final : public TPDFObject {
public:
    static constexpr TPDFObjectKind ObjectKind = pokName;
    void WriteText(ByteString& out) const override;
    const ByteString& GetValue() const { return FValue; }
    void SetValue(ByteString value) { FValue = std::move(value); }
    // Shared names (TPDFStructure::NewCommonName) live until the arena is reset or destroyed.
    bool Shared() const { return FShared; }

private:
    friend class TPDFStructure;
    TPDFName(TPDFStructure& arena, ByteString value) : TPDFObject(arena, ObjectKind), FValue(std::move(value)) {}
    ByteString FValue;
    bool FShared = false;
};

// String notations.
constexpr uint8_t PDFStringLiteral = 0;
constexpr uint8_t PDFStringHex = 1;

// A string with its escapes decoded; Notation says how it is written (0 literal, 1 hexadecimal).
class TPDFString final : public TPDFObject {
public:
    static constexpr TPDFObjectKind ObjectKind = pokString;
    void WriteText(ByteString& out) const override;
    const ByteString& GetValue() const { return FValue; }
    void SetValue(ByteString value) { FValue = std::move(value); }
    uint8_t Notation() const { return FNotation; }

private:
    friend class TPDFStructure;
    TPDFString(TPDFStructure& arena, ByteString value, uint8_t notation)
        : TPDFObject(arena, ObjectKind), FValue(std::move(value)), FNotation(notation) {}
    ByteString FValue;
    uint8_t FNotation;
};

class TPDFIndRef final : public TPDFObject {
public:
    static constexpr TPDFObjectKind ObjectKind = pokIndRef;
    void WriteText(ByteString& out) const override;
    void OffsetObjectNumbers(int32_t delta) override;
    int32_t ObjectRef() const { return FObjectRef; }
    int32_t GenerationRef() const { return FGenerationRef; }
    // The object the arena's OnLookup yields for this reference; nil without a callback or when
    // it yields nothing.
    TPDFObject* Resolve() const;

private:
    friend class TPDFStructure;
    TPDFIndRef(TPDFStructure& arena, int32_t objectRef, int32_t generationRef)
        : TPDFObject(arena, ObjectKind), FObjectRef(objectRef), FGenerationRef(generationRef) {}
    int32_t FObjectRef;
    int32_t FGenerationRef;
};

// ---- Containers -------------------------------------------------------------------------------

class TPDFArray final : public TPDFObject {
public:
    static constexpr TPDFObjectKind ObjectKind = pokArray;
    // "[ 1 2 ]"; a line feed is added after an element once a line passes 80 bytes.
    void WriteText(ByteString& out) const override;
    void Release() override;
    void OffsetObjectNumbers(int32_t delta) override;
    bool ContainsObject(const TPDFObject* object) const override;

    int32_t GetCount() const { return static_cast<int32_t>(FElements.size()) - FSpareCount; }
    // nil outside 0..count-1.
    TPDFObject* GetItem(int32_t index) const;
    // Into the first spare slot when one is left; otherwise the array grows by one.
    void Add(TPDFObject* object);
    // Makes sure that at least n spare slots follow the elements.
    void ReserveSlots(int32_t n);
    int32_t SpareCount() const { return FSpareCount; }
    // Outside 0..count-1 nothing; otherwise the old element is released and replaced.
    void SetItem(int32_t index, TPDFObject* object);
    // Outside 0..count-1 nothing; otherwise the element is released and leaves the array.
    void Delete(int32_t index);
    // True when every element is a TPDFNumeric (also for an empty array).
    bool AllNumeric() const;

private:
    friend class TPDFStructure;
    explicit TPDFArray(TPDFStructure& arena) : TPDFObject(arena, ObjectKind) {}
    // Live elements first, then FSpareCount nil slots.
    std::vector<TPDFObject*> FElements;
    int32_t FSpareCount = 0;
};

struct TPDFDictionaryEntry {
    TPDFName* Key = nullptr;
    TPDFObject* Value = nullptr;
};

// Pairs in insertion order, at most one per key value.
class TPDFDictionary final : public TPDFObject {
public:
    static constexpr TPDFObjectKind ObjectKind = pokDictionary;
    // "<<" LF, one "key value" line per pair, ">>" LF. A pair that cannot be written becomes
    // the line "% bug ".
    void WriteText(ByteString& out) const override;
    void Release() override;
    void OffsetObjectNumbers(int32_t delta) override;
    bool ContainsObject(const TPDFObject* object) const override;

    int32_t GetCount() const { return static_cast<int32_t>(FPairs.size()); }
    // Both nil outside 0..count-1.
    TPDFDictionaryEntry GetEntry(int32_t index) const;
    // Index of the pair whose key equals name byte for byte; -1 when none.
    int32_t IndexOfKey(std::string_view name) const;
    // The value, nil when absent; with resolve, a reference is resolved one level.
    TPDFObject* GetValue(std::string_view name, bool resolve) const;
    // The "Type" entry when it is directly a name; empty otherwise.
    ByteString GetType() const;
    // The value (resolved one level) rounded ties to even when it is a number within the 32-bit
    // range; defaultValue otherwise.
    int32_t GetInteger(std::string_view name, int32_t defaultValue) const;
    // A pair with an equal key value gets both pointers replaced in place (nothing released);
    // otherwise the pair is appended.
    void AddEntry(TPDFName* key, TPDFObject* value);
    // AddEntry with a shared name (TPDFStructure::NewCommonName); nothing when value is this
    // dictionary itself.
    void SetValue(std::string_view name, TPDFObject* value);
    // Removes the pair; releases nothing.
    void RemoveKey(std::string_view name);
    // The pairs become pairs, whose keys must be distinct (those of another dictionary, copied):
    // no key is searched for as AddEntry does, so a copy of n pairs costs n. Releases nothing.
    void TakePairs(std::vector<TPDFDictionaryEntry> pairs);
    // Removes the pair, releasing a dictionary or array value and a key that is not a listed
    // shared name.
    void DeleteKey(std::string_view name);
    // Releases every key and value and empties the dictionary.
    void Clear();
    // This dictionary's pairs become those of other (shared objects when other lives in the same
    // arena; otherwise other's text parsed into this arena). Nothing for nil.
    void CopyFrom(const TPDFDictionary* other);

private:
    friend class TPDFStructure;
    friend class TPDFObjectParser;
    explicit TPDFDictionary(TPDFStructure& arena) : TPDFObject(arena, ObjectKind) {}
    std::vector<TPDFDictionaryEntry> FPairs;
};

// A stream: its dictionary and its data as stored (still filtered).
class TPDFStream final : public TPDFObject {
public:
    static constexpr TPDFObjectKind ObjectKind = pokStream;
    // Dict text, "stream" LF, the raw data, LF "endstream".
    void WriteText(ByteString& out) const override;
    void Release() override;
    void OffsetObjectNumbers(int32_t delta) override;
    // True for the keys and values of Dict (not for Dict itself).
    bool ContainsObject(const TPDFObject* object) const override;

    TPDFDictionary* Dict() const { return FDict; }
    // The raw (still filtered) bytes: the stream's own, or those it shares (SetSharedRawData,
    // TPDFStructure::NewStreamSharing).
    std::string_view RawData() const { return FRawView; }
    // What the document caches for this stream (the parsed object stream); not owned.
    plat::TObject* Attachment() const { return FAttachment; }
    void SetAttachment(plat::TObject* attachment) { FAttachment = attachment; }

    // Releases the old dictionary (freed unless another object holds it) and takes the new one.
    void SetDictionary(TPDFDictionary* dictionary);
    // Stores the data and makes "Length" a direct number holding its size.
    void SetRawData(ByteString bytes);
    // As SetRawData, but the bytes are not copied: they must stay unchanged and outlive the
    // stream (a document's file bytes, for the streams of its arena).
    void SetSharedRawData(std::string_view bytes);
    // Stores the data, Flate-compressed with "Filter" /FlateDecode when compress is set,
    // without "Filter" otherwise.
    void SetData(const ByteString& bytes, bool compress);
    // The raw data with the filters of Dict undone, in order (defined with the filters).
    ByteString GetDecodedData() const;

private:
    friend class TPDFStructure;
    explicit TPDFStream(TPDFStructure& arena);
    TPDFStream(TPDFStructure& arena, TPDFDictionary* dictionary) : TPDFObject(arena, ObjectKind), FDict(dictionary) {}
    void SetLength(size_t size);

    TPDFDictionary* FDict = nullptr;
    // The stream's own bytes, held with every stream that shares them (a copy in another arena
    // keeps them when this stream takes new data); nil for bytes held elsewhere.
    std::shared_ptr<const ByteString> FRawOwner;
    std::string_view FRawView;  // the bytes, in FRawOwner or elsewhere
    plat::TObject* FAttachment = nullptr;
};

// ---- Arena --------------------------------------------------------------------------------------

// OnLookup(reference, object number, generation, result): sets result to the object the
// reference points to, or leaves it nil.
using TPDFLookupEvent =
    std::function<void(const TPDFIndRef* Reference, int32_t ObjectNumber, int32_t GenerationNumber, TPDFObject*& Result)>;

class TPDFStructure : public plat::TObject {
public:
    TPDFStructure();
    ~TPDFStructure() override;
    TPDFStructure(const TPDFStructure&) = delete;
    TPDFStructure& operator=(const TPDFStructure&) = delete;

    // Frees every object; NumberDecimals back to 4. OnLookup stays installed.
    void Reset();
    // Makes sure that exactly n spare slots follow the live objects when fewer are left.
    void ReserveSlots(int32_t n);
    // Frees the object unless it is a shared name or a part of a live object; true when freed.
    bool ReleaseObject(TPDFObject* object);

    TPDFNull* NewNull();
    TPDFBoolean* NewBoolean(bool value);
    TPDFNumeric* NewNumeric(double value);
    TPDFIndRef* NewIndRef(int32_t objectNumber, int32_t generationNumber);
    // A name of its own (Shared false).
    TPDFName* NewName(ByteString bytes);
    // A shared name: one per arena for the names of the shared-name list, a new one otherwise.
    TPDFName* NewCommonName(std::string_view bytes);
    TPDFString* NewString(ByteString bytes, uint8_t notation);
    TPDFDictionary* NewDictionary();
    TPDFArray* NewArray();
    TPDFArray* NewArrayFromObjects(std::span<TPDFObject* const> objects);
    TPDFArray* NewIntegerArray(std::span<const int32_t> values);
    TPDFArray* NewRealArray(std::span<const double> values);
    TPDFStream* NewStream(const ByteString& bytes, bool compress);
    // A stream over source's raw data, shared, not copied (held while either stream holds it),
    // with dictionary as it stands: its Length is not written. For a copy of an object of another
    // arena.
    TPDFStream* NewStreamSharing(const TPDFStream& source, TPDFDictionary* dictionary);

    // One object parsed from the start of text; a new TPDFNull when nothing parses.
    TPDFObject* ParseObject(std::string_view text);
    // The same, with the number of bytes read (0 for an empty text or an internal failure).
    TPDFObject* ParseObjectAt(std::string_view text, int64_t& consumed);
    // The values ParseObject gives the elements of the array "[ text ]" when text holds only
    // numbers and white space (an object stream's header), read without making objects: each
    // goes to add in order. False, with nothing added, for a text holding anything else.
    static bool ParseNumberList(std::string_view text, const std::function<void(double)>& add);

    // The first live name (in registration order) whose value equals bytes; nil when none.
    TPDFName* FindName(std::string_view bytes) const;
    // True when name is on the shared-name list.
    static bool IsListedName(std::string_view name);

    int32_t NumberDecimals() const { return FNumberDecimals; }
    void SetNumberDecimals(int32_t value) { FNumberDecimals = value; }

    TPDFLookupEvent OnLookup;

    // The object table: live objects in registration order, then spare slots.
    int32_t LiveCount() const { return static_cast<int32_t>(FTable.size()) - FSpareCount; }
    int32_t TableLength() const { return static_cast<int32_t>(FTable.size()); }
    int32_t SpareCount() const { return FSpareCount; }
    bool IsRegistered(const TPDFObject* object) const;

    // ---- Decoded stream prefixes ----
    // The first need bytes of a stream's decoded data (all of it when shorter), for a stream
    // that several readers share (an Indexed lookup table, a function): decoded once
    // for the arena and again, further, only when a reader needs more. A stream that is an
    // object of the document is known by its number and its raw data. Safe to call from several
    // threads. Nothing past what the readers asked for is decoded. Freed by Reset.
    ByteString CachedDecodedPrefix(const TPDFStream& stream, size_t need);
    // The same bytes without a copy: View stays valid while Owner is held.
    struct TSharedBytes {
        std::shared_ptr<const ByteString> Owner;
        std::string_view View;
    };
    TSharedBytes SharedDecodedPrefix(const TPDFStream& stream, size_t need);

    // An arena holding copies of another's objects under their object numbers (an image copied
    // out for a worker thread) uses the other's decoded prefixes and shared forms below: what one
    // image decoded serves every image of the document. A Reset of either gives it its own again.
    void ShareDecodesOf(const TPDFStructure& source);

    // ---- Decoded forms shared within the document ----
    // A decoded form of a stream that many objects use (the JBIG2Globals of many images) is made
    // once and then shared: the first caller for a kind and object runs make, and every caller,
    // on any thread, gets its result, which must not change once made. make returns the form
    // (nil for a failure, which is shared too) and the bytes it holds. The forms kept for later
    // callers hold at most ImageBufferLimit() bytes together: a new one beyond that drops the
    // others (their callers keep theirs). Reset drops them all.
    using TSharedDecodeMaker = std::function<std::pair<std::shared_ptr<const void>, int64_t>()>;
    std::shared_ptr<const void> SharedDecode(const char* kind, int32_t objectNumber, int32_t generation,
                                             const TSharedDecodeMaker& make);

private:
    struct TDecodedPrefixes;
    static std::shared_ptr<TDecodedPrefixes> NewDecodedPrefixes();
    std::shared_ptr<TDecodedPrefixes> FDecodedPrefixes = NewDecodedPrefixes();
    struct TSharedDecodes;
    static std::shared_ptr<TSharedDecodes> NewSharedDecodes();
    std::shared_ptr<TSharedDecodes> FSharedDecodes = NewSharedDecodes();
    bool FBorrowsDecodes = false;  // the two above are another arena's

    std::vector<std::unique_ptr<TPDFObject>> FTable;
    int32_t FSpareCount = 0;
    int32_t FNumberDecimals = 4;

    template <class T>
    T* Register(std::unique_ptr<T> object);
    void FreeAll();
    void ClearDecodedPrefixes();
};

}  // namespace pdf

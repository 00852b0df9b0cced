// A small object model that writes PDF 1.4 files: numbers, Booleans, literal strings, names,
// arrays, dictionaries, streams and indirect references, each writing itself as PDF text, plus
// the routines that number indirect objects, write them and close the file with a classic
// cross-reference table and trailer. It only writes; nothing here parses PDF.
#pragma once

#include "platform/object.h"
#include "platform/types.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace plat {
class TStream;
}

namespace imaging {

class TQXPDFObject : public plat::TObject {
public:
    // Writes the object's PDF text at the stream's position, first taking that position as its
    // file position.
    virtual void WriteToStream(plat::TStream& stream) = 0;

    // 0 for a direct object; the document list's numbering otherwise.
    int32_t ObjectNumber() const { return FObjectNumber; }
    void SetObjectNumber(int32_t number) { FObjectNumber = number; }
    // Where the object was last written: for an indirect object, the start of its "N 0 obj" line.
    int64_t FilePosition() const { return FFilePosition; }
    void SetFilePosition(int64_t position) { FFilePosition = position; }
    // Set: an array or dictionary holding the object does not free it.
    bool NotOwned() const { return FNotOwned; }
    void SetNotOwned(bool notOwned) { FNotOwned = notOwned; }

protected:
    void TakePosition(plat::TStream& stream);

private:
    int32_t FObjectNumber = 0;
    int64_t FFilePosition = 0;
    bool FNotOwned = false;
};

// "N G R".
class TQXPDFRefObject : public TQXPDFObject {
public:
    TQXPDFRefObject(int32_t objectNumber, int32_t generation) : FRefNumber(objectNumber), FGeneration(generation) {}
    void WriteToStream(plat::TStream& stream) override;
    int32_t RefNumber() const { return FRefNumber; }
    int32_t Generation() const { return FGeneration; }

private:
    int32_t FRefNumber;
    int32_t FGeneration;
};

class TQXPDFBooleanObject : public TQXPDFObject {
public:
    explicit TQXPDFBooleanObject(bool value) : FValue(value) {}
    void WriteToStream(plat::TStream& stream) override;
    bool Value() const { return FValue; }

private:
    bool FValue;
};

// Up to 15 significant digits with "." as the separator whatever the locale; whole numbers
// without a decimal point ("595"). PDF has no exponent form, so tiny and huge values are spelled
// out as plain decimals, and a value that is not finite is written as 0.
class TQXPDFNumericObject : public TQXPDFObject {
public:
    explicit TQXPDFNumericObject(double value) : FValue(value) {}
    void WriteToStream(plat::TStream& stream) override;
    double Value() const { return FValue; }

private:
    double FValue;
};

// A literal string: backspace, tab, line feed, form feed and carriage return as \b \t \n \f \r;
// "(", ")" and "\" after a backslash; other bytes as they are.
class TQXPDFStringObject : public TQXPDFObject {
public:
    explicit TQXPDFStringObject(plat::ByteString value) : FValue(std::move(value)) {}
    void WriteToStream(plat::TStream& stream) override;
    const plat::ByteString& Value() const { return FValue; }

private:
    plat::ByteString FValue;
};

// "/" and the name; bytes of 32 or less and above 126 as "#" and two upper-case hex digits.
class TQXPDFNameObject : public TQXPDFObject {
public:
    explicit TQXPDFNameObject(plat::ByteString value) : FValue(std::move(value)) {}
    void WriteToStream(plat::TStream& stream) override;
    const plat::ByteString& Value() const { return FValue; }

private:
    plat::ByteString FValue;
};

// "[", each item followed by a space, "]". Items are freed with the array unless NotOwned.
class TQXPDFArrayObject : public TQXPDFObject {
public:
    TQXPDFArrayObject() = default;
    ~TQXPDFArrayObject() override;
    TQXPDFArrayObject(const TQXPDFArrayObject&) = delete;
    TQXPDFArrayObject& operator=(const TQXPDFArrayObject&) = delete;
    void WriteToStream(plat::TStream& stream) override;

    template <class T>
    T* Add(std::unique_ptr<T> item)
    {
        T* raw = item.get();
        FItems.push_back(item.release());
        return raw;
    }
    // An item owned elsewhere: marked NotOwned.
    TQXPDFObject* AddNotOwned(TQXPDFObject* item);
    int32_t Count() const { return static_cast<int32_t>(FItems.size()); }
    TQXPDFObject* Item(int32_t index) const { return FItems[static_cast<size_t>(index)]; }

private:
    std::vector<TQXPDFObject*> FItems;
};

// "<< ", then "/" key " " value and a line feed per entry, then ">>". Keys keep insertion order;
// a key may occur twice. Values are freed with the dictionary unless NotOwned.
class TQXPDFDictionaryObject : public TQXPDFObject {
public:
    TQXPDFDictionaryObject() = default;
    ~TQXPDFDictionaryObject() override;
    TQXPDFDictionaryObject(const TQXPDFDictionaryObject&) = delete;
    TQXPDFDictionaryObject& operator=(const TQXPDFDictionaryObject&) = delete;
    void WriteToStream(plat::TStream& stream) override;

    template <class T>
    T* Add(const plat::ByteString& key, std::unique_ptr<T> value)
    {
        return Insert(Count(), key, std::move(value));
    }
    // At index (held to 0 .. Count()).
    template <class T>
    T* Insert(int32_t index, const plat::ByteString& key, std::unique_ptr<T> value)
    {
        T* raw = value.get();
        InsertRaw(index, key, value.release());
        return raw;
    }
    TQXPDFObject* AddNotOwned(const plat::ByteString& key, TQXPDFObject* value);
    // Frees the value at index (unless NotOwned) and puts value in its place.
    void ReplaceValue(int32_t index, std::unique_ptr<TQXPDFObject> value);

    int32_t Count() const { return static_cast<int32_t>(FEntries.size()); }
    const plat::ByteString& Key(int32_t index) const { return FEntries[static_cast<size_t>(index)].first; }
    TQXPDFObject* Value(int32_t index) const { return FEntries[static_cast<size_t>(index)].second; }
    // The first entry with that key, -1 when none.
    int32_t IndexOf(const plat::ByteString& key) const;
    TQXPDFObject* Find(const plat::ByteString& key) const;

private:
    void InsertRaw(int32_t index, const plat::ByteString& key, TQXPDFObject* value);
    void FreeValue(TQXPDFObject* value);

    std::vector<std::pair<plat::ByteString, TQXPDFObject*>> FEntries;
};

// Writes a stream object's data into the stream it is given, as the data is made.
using TQXPDFStreamProducer = std::function<void(plat::TStream& target)>;

// Bytes of made data whose size is not known beforehand that a stream object holds back before
// it sends them on as they come: 16 MiB unless SetPDFStreamHeldLimit changed it. Tests lower it
// to reach the indirect length with small data.
int64_t PDFStreamHeldLimit();
// Sets the limit in force; a value below 0 restores 16 MiB.
void SetPDFStreamHeldLimit(int64_t limit);

// The dictionary, a line feed, "stream" and a line feed, the data, a line feed, "endstream".
// The dictionary starts with "Length" 0; writing sets it to the data size.
//
// The data is either held (SetData, TakeData) or made while the object is written (SetProducer),
// so that a large image goes from its bitmap into the file without a copy in memory.
class TQXPDFStreamObject : public TQXPDFObject {
public:
    TQXPDFStreamObject();
    // A copy of size bytes at data.
    TQXPDFStreamObject(const void* data, int64_t size);
    void WriteToStream(plat::TStream& stream) override;

    TQXPDFDictionaryObject& Dictionary() { return *FDictionary; }
    const std::vector<uint8_t>& Data() const { return FData; }
    void SetData(const void* data, int64_t size);
    // Takes the bytes over without copying them.
    void TakeData(std::vector<uint8_t>&& data)
    {
        FData = std::move(data);
        FProducer = nullptr;
    }

    // The data is made by producer each time the object is written, and goes into the file as it
    // is made; held data is dropped. With size 0 or more the producer makes exactly that many
    // bytes, and "Length" is size (data that ends short is filled with zeros, a write past it
    // fails with EWriteError). With size -1 up to PDFStreamHeldLimit() bytes are held back: data
    // that ends within them is written like held data; longer data is sent on as it comes, and
    // "Length" refers to LengthObject(), numbered by SetLengthNumber. Without a number the whole
    // data is held.
    void SetProducer(TQXPDFStreamProducer producer, int64_t size);
    // The number the indirect length object takes should it be needed (WritePDFObjects sets the
    // next free number before writing the object, and adds the length object after it).
    void SetLengthNumber(int32_t number) { FLengthNumber = number; }
    // After writing: the number object holding the length that "Length" refers to, or null when
    // "Length" was written as the number itself. Owned by the stream object.
    TQXPDFNumericObject* LengthObject() const { return FLengthObject.get(); }

private:
    void WriteOpening(plat::TStream& stream, std::unique_ptr<TQXPDFObject> length);

    std::unique_ptr<TQXPDFDictionaryObject> FDictionary;
    std::vector<uint8_t> FData;
    TQXPDFStreamProducer FProducer;
    int64_t FProducedSize = -1;
    int32_t FLengthNumber = 0;
    std::unique_ptr<TQXPDFNumericObject> FLengthObject;
};

// The indirect objects of a document in numbering order; it owns none of them.
using TQXPDFObjectList = std::vector<TQXPDFObject*>;
// The page dictionaries of a document in page order; it owns none of them.
using TQXPDFPageList = std::vector<TQXPDFDictionaryObject*>;

// Appends the object and numbers it by the new count (1, 2, 3 ... in the order of adding).
void AddPDFObject(TQXPDFObjectList& list, TQXPDFObject* object);
// A dictionary with "Type" /Catalog, added to the list. It must be the first object: the
// trailer names object 1 as the root.
std::unique_ptr<TQXPDFDictionaryObject> CreatePDFCatalog(TQXPDFObjectList& list);
// The page tree, added to the list now (so numbered after every page): "Type" /Pages, "Kids"
// referring to each page in order, "Count". Each page gets "Parent" and the catalog (the list's
// first object) "Pages", both referring to the tree.
std::unique_ptr<TQXPDFDictionaryObject> CreatePDFPagesTree(TQXPDFObjectList& list, const TQXPDFPageList& pages);
// A page: "Type" /Page, "Resources" referring to resources when given, "MediaBox" (taken over),
// "Contents" referring to object contentsNumber; added to the list and to pages.
std::unique_ptr<TQXPDFDictionaryObject> CreatePDFPage(TQXPDFObjectList& list, TQXPDFPageList& pages,
                                                      TQXPDFDictionaryObject* resources, int32_t contentsNumber,
                                                      std::unique_ptr<TQXPDFArrayObject> mediaBox);

// "%PDF-1.4", then "%" and the bytes C8 D2 F0 FE, each line ended by a line feed.
void WritePDFHeader(plat::TStream& stream);
// Each object as "N 0 obj", a line feed, its text, a line feed, "endobj" and a line feed; its
// file position becomes the start of the "N 0 obj" line. A stream object whose made data was sent
// on with an indirect length adds its length object to the list, to be written after the others
// (it takes the next number, and the cross-reference table then lists it).
void WritePDFObjects(plat::TStream& stream, TQXPDFObjectList& list);
// The cross-reference table (one 20-byte entry per object after the free entry), the trailer
// naming object 1 as root and info as the information dictionary, "startxref" and "%%EOF".
// Positions are written in 10 digits: a file of 10^10 bytes or more raises EWriteError before
// anything of the table is written.
void WritePDFTrailer(plat::TStream& stream, const TQXPDFObjectList& list, const TQXPDFObject& info);

// The text and a line feed; the text alone.
void PDFWriteLine(plat::TStream& stream, const plat::ByteString& text);
void PDFWriteText(plat::TStream& stream, const plat::ByteString& text);
// The number as PDF writes it (see TQXPDFNumericObject).
plat::ByteString PDFNumberText(double value);
// s padded on the left with fill to length characters (unchanged when already that long).
plat::ByteString PadLeftA(const plat::ByteString& s, int32_t length, char fill);

}  // namespace imaging

#include "imaging/core/qxpdfobjects.h"

#include "imaging/core/imaging_utils.h"
#include "platform/exceptions.h"
#include "platform/streams.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstring>

namespace imaging {

namespace {

void WriteRaw(plat::TStream& stream, const char* text, size_t length)
{
    stream.WriteBuffer(text, static_cast<int64_t>(length));
}

void WriteRaw(plat::TStream& stream, const plat::ByteString& text) { WriteRaw(stream, text.data(), text.size()); }

// The general format's exponent form ("1.5E20", "-2.5E-7") as a plain decimal.
plat::ByteString ExpandExponent(const plat::ByteString& text)
{
    const size_t e = text.find('E');
    if (e == plat::ByteString::npos) return text;
    plat::ByteString mantissa = text.substr(0, e);
    const int exponent = std::stoi(text.substr(e + 1));
    plat::ByteString sign;
    if (!mantissa.empty() && mantissa[0] == '-') {
        sign = "-";
        mantissa.erase(0, 1);
    }
    plat::ByteString digits;
    for (char c : mantissa)
        if (c != '.') digits += c;
    // The mantissa has one digit before its point.
    const long whole = 1L + exponent;
    plat::ByteString out;
    if (whole <= 0)
        out = "0." + plat::ByteString(static_cast<size_t>(-whole), '0') + digits;
    else if (static_cast<size_t>(whole) >= digits.size())
        out = digits + plat::ByteString(static_cast<size_t>(whole) - digits.size(), '0');
    else
        out = digits.substr(0, static_cast<size_t>(whole)) + "." + digits.substr(static_cast<size_t>(whole));
    if (out.find('.') != plat::ByteString::npos) {
        while (out.back() == '0') out.pop_back();
        if (out.back() == '.') out.pop_back();
    }
    return sign + out;
}

constexpr int64_t kLargestXrefPosition = 9999999999;
constexpr const char* kTooLarge = "PDF file too large for its cross-reference table";

constexpr int64_t kDefaultHeldLimit = int64_t(16) << 20;
std::atomic<int64_t> heldLimit{kDefaultHeldLimit};

// What a stream object's producer writes into: counted, held back up to a limit, then sent on to
// the file. The first write past the held bytes runs the opening (what precedes the data in the
// file), sends the held bytes and frees them; later writes go straight on. A write past most (when
// 0 or more) is cut short there; one past room, which the cross-reference table could not list,
// raises EWriteError before anything of it is written.
class TProducedData final : public plat::TStream {
public:
    TProducedData(plat::TStream& target, int64_t held, int64_t most, int64_t room, std::function<void()> opening)
        : FTarget(target), FHeldLimit(held), FMost(most), FRoom(room), FOpening(std::move(opening))
    {
    }

    int64_t Read(void*, int64_t) override { return 0; }

    int64_t Write(const void* buffer, int64_t count) override
    {
        if (FMost >= 0) count = std::min(count, FMost - FCount);
        if (count <= 0) return 0;
        if (count > FRoom - FCount) throw plat::EWriteError(kTooLarge);
        if (!FPassing) {
            if (count <= FHeldLimit - int64_t(FHeld.size())) {
                const auto* bytes = static_cast<const uint8_t*>(buffer);
                FHeld.insert(FHeld.end(), bytes, bytes + count);
                FCount += count;
                return count;
            }
            FPassing = true;
            if (FOpening) FOpening();
            if (!FHeld.empty()) FTarget.WriteBuffer(FHeld.data(), int64_t(FHeld.size()));
            std::vector<uint8_t>().swap(FHeld);
        }
        const int64_t put = FTarget.Write(buffer, count);
        FCount += std::max<int64_t>(put, 0);
        return put;
    }

    // Only the position can be asked for: the data's own offset.
    int64_t Seek(int64_t offset, plat::TSeekOrigin origin) override
    {
        return offset == 0 && origin != plat::soBeginning ? FCount : -1;
    }
    int64_t Size() override { return FCount; }

    int64_t Count() const { return FCount; }
    bool Passing() const { return FPassing; }
    const std::vector<uint8_t>& Held() const { return FHeld; }

private:
    plat::TStream& FTarget;
    int64_t FHeldLimit;
    int64_t FMost;
    int64_t FRoom;
    std::function<void()> FOpening;
    std::vector<uint8_t> FHeld;
    int64_t FCount = 0;
    bool FPassing = false;
};

void WriteZeros(plat::TStream& stream, int64_t count)
{
    static const uint8_t kZeros[4096] = {};
    for (; count > 0; count -= int64_t(sizeof kZeros))
        stream.WriteBuffer(kZeros, std::min<int64_t>(count, int64_t(sizeof kZeros)));
}

}  // namespace

int64_t PDFStreamHeldLimit() { return heldLimit.load(); }

void SetPDFStreamHeldLimit(int64_t limit) { heldLimit.store(limit < 0 ? kDefaultHeldLimit : limit); }

plat::ByteString PadLeftA(const plat::ByteString& s, int32_t length, char fill)
{
    if (static_cast<int64_t>(s.size()) >= length) return s;
    return plat::ByteString(static_cast<size_t>(length) - s.size(), fill) + s;
}

plat::ByteString PDFNumberText(double value)
{
    if (!std::isfinite(value)) return "0";
    return ExpandExponent(FloatToStrDotA(value));
}

void PDFWriteLine(plat::TStream& stream, const plat::ByteString& text)
{
    WriteRaw(stream, text);
    WriteRaw(stream, "\n", 1);
}

void PDFWriteText(plat::TStream& stream, const plat::ByteString& text) { WriteRaw(stream, text); }

// ---- Objects ----

void TQXPDFObject::TakePosition(plat::TStream& stream) { FFilePosition = stream.Position(); }

void TQXPDFRefObject::WriteToStream(plat::TStream& stream)
{
    TakePosition(stream);
    WriteRaw(stream, IntToStrA(FRefNumber) + " " + IntToStrA(FGeneration) + " R");
}

void TQXPDFBooleanObject::WriteToStream(plat::TStream& stream)
{
    TakePosition(stream);
    WriteRaw(stream, FValue ? plat::ByteString("true") : plat::ByteString("false"));
}

void TQXPDFNumericObject::WriteToStream(plat::TStream& stream)
{
    TakePosition(stream);
    WriteRaw(stream, PDFNumberText(FValue));
}

void TQXPDFStringObject::WriteToStream(plat::TStream& stream)
{
    TakePosition(stream);
    plat::ByteString out;
    out.reserve(FValue.size() + 2);
    out += '(';
    for (char c : FValue) {
        switch (c) {
        case '\b': out += "\\b"; break;
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\f': out += "\\f"; break;
        case '\r': out += "\\r"; break;
        case '(':
        case ')':
        case '\\':
            out += '\\';
            out += c;
            break;
        default: out += c;
        }
    }
    out += ')';
    WriteRaw(stream, out);
}

void TQXPDFNameObject::WriteToStream(plat::TStream& stream)
{
    static const char kHex[] = "0123456789ABCDEF";
    TakePosition(stream);
    plat::ByteString out = "/";
    for (char c : FValue) {
        const auto b = static_cast<uint8_t>(c);
        if (b <= 32 || b > 126) {
            out += '#';
            out += kHex[b >> 4];
            out += kHex[b & 15];
        } else {
            out += c;
        }
    }
    WriteRaw(stream, out);
}

TQXPDFArrayObject::~TQXPDFArrayObject()
{
    for (TQXPDFObject* item : FItems)
        if (!item->NotOwned()) delete item;
}

TQXPDFObject* TQXPDFArrayObject::AddNotOwned(TQXPDFObject* item)
{
    item->SetNotOwned(true);
    FItems.push_back(item);
    return item;
}

void TQXPDFArrayObject::WriteToStream(plat::TStream& stream)
{
    TakePosition(stream);
    WriteRaw(stream, "[", 1);
    for (TQXPDFObject* item : FItems) {
        item->WriteToStream(stream);
        WriteRaw(stream, " ", 1);
    }
    WriteRaw(stream, "]", 1);
}

TQXPDFDictionaryObject::~TQXPDFDictionaryObject()
{
    for (auto& entry : FEntries) FreeValue(entry.second);
}

void TQXPDFDictionaryObject::FreeValue(TQXPDFObject* value)
{
    if (value && !value->NotOwned()) delete value;
}

void TQXPDFDictionaryObject::InsertRaw(int32_t index, const plat::ByteString& key, TQXPDFObject* value)
{
    index = std::clamp(index, 0, Count());
    FEntries.insert(FEntries.begin() + index, {key, value});
}

TQXPDFObject* TQXPDFDictionaryObject::AddNotOwned(const plat::ByteString& key, TQXPDFObject* value)
{
    value->SetNotOwned(true);
    InsertRaw(Count(), key, value);
    return value;
}

void TQXPDFDictionaryObject::ReplaceValue(int32_t index, std::unique_ptr<TQXPDFObject> value)
{
    auto& slot = FEntries[static_cast<size_t>(index)].second;
    FreeValue(slot);
    slot = value.release();
}

int32_t TQXPDFDictionaryObject::IndexOf(const plat::ByteString& key) const
{
    for (size_t i = 0; i < FEntries.size(); ++i)
        if (FEntries[i].first == key) return static_cast<int32_t>(i);
    return -1;
}

TQXPDFObject* TQXPDFDictionaryObject::Find(const plat::ByteString& key) const
{
    const int32_t index = IndexOf(key);
    return index < 0 ? nullptr : Value(index);
}

void TQXPDFDictionaryObject::WriteToStream(plat::TStream& stream)
{
    TakePosition(stream);
    WriteRaw(stream, "<< ", 3);
    for (auto& [key, value] : FEntries) {
        WriteRaw(stream, "/" + key + " ");
        value->WriteToStream(stream);
        WriteRaw(stream, "\n", 1);
    }
    WriteRaw(stream, ">>", 2);
}

TQXPDFStreamObject::TQXPDFStreamObject() : FDictionary(std::make_unique<TQXPDFDictionaryObject>())
{
    FDictionary->Add("Length", std::make_unique<TQXPDFNumericObject>(0));
}

TQXPDFStreamObject::TQXPDFStreamObject(const void* data, int64_t size) : TQXPDFStreamObject() { SetData(data, size); }

void TQXPDFStreamObject::SetData(const void* data, int64_t size)
{
    const auto* bytes = static_cast<const uint8_t*>(data);
    if (size <= 0 || !bytes)
        FData.clear();
    else
        FData.assign(bytes, bytes + size);
    FProducer = nullptr;
}

void TQXPDFStreamObject::SetProducer(TQXPDFStreamProducer producer, int64_t size)
{
    std::vector<uint8_t>().swap(FData);
    FProducer = std::move(producer);
    FProducedSize = size < 0 ? -1 : size;
}

// The dictionary with "Length" set to length, then the line that opens the data.
void TQXPDFStreamObject::WriteOpening(plat::TStream& stream, std::unique_ptr<TQXPDFObject> length)
{
    const int32_t index = FDictionary->IndexOf("Length");
    if (index >= 0)
        FDictionary->ReplaceValue(index, std::move(length));
    else
        FDictionary->Add("Length", std::move(length));
    FDictionary->WriteToStream(stream);
    WriteRaw(stream, "\nstream\n", 8);
}

void TQXPDFStreamObject::WriteToStream(plat::TStream& stream)
{
    TakePosition(stream);
    FLengthObject.reset();
    auto number = [](int64_t value) { return std::make_unique<TQXPDFNumericObject>(static_cast<double>(value)); };
    if (!FProducer) {
        WriteOpening(stream, number(int64_t(FData.size())));
        if (!FData.empty()) stream.WriteBuffer(FData.data(), static_cast<int64_t>(FData.size()));
        WriteRaw(stream, "\nendstream", 10);
        return;
    }
    // Made data can be far larger than anything held: data that would pass the positions the
    // cross-reference table can list is refused as it comes, not after it was all written.
    const int64_t room = kLargestXrefPosition - stream.Position();
    if (FProducedSize >= 0) {
        if (FProducedSize > room) throw plat::EWriteError(kTooLarge);
        WriteOpening(stream, number(FProducedSize));
        TProducedData data(stream, 0, FProducedSize, room, nullptr);
        FProducer(data);
        WriteZeros(stream, FProducedSize - data.Count());
    } else {
        const int64_t held = FLengthNumber > 0 ? PDFStreamHeldLimit() : INT64_MAX;
        TProducedData data(stream, held, -1, room, [this, &stream] {
            WriteOpening(stream, std::make_unique<TQXPDFRefObject>(FLengthNumber, 0));
        });
        FProducer(data);
        if (data.Passing()) {
            FLengthObject = number(data.Count());
        } else {
            WriteOpening(stream, number(int64_t(data.Held().size())));
            if (!data.Held().empty()) stream.WriteBuffer(data.Held().data(), int64_t(data.Held().size()));
        }
    }
    WriteRaw(stream, "\nendstream", 10);
}

// ---- Documents ----

void AddPDFObject(TQXPDFObjectList& list, TQXPDFObject* object)
{
    list.push_back(object);
    object->SetObjectNumber(static_cast<int32_t>(list.size()));
}

std::unique_ptr<TQXPDFDictionaryObject> CreatePDFCatalog(TQXPDFObjectList& list)
{
    auto catalog = std::make_unique<TQXPDFDictionaryObject>();
    catalog->Add("Type", std::make_unique<TQXPDFNameObject>("Catalog"));
    AddPDFObject(list, catalog.get());
    return catalog;
}

std::unique_ptr<TQXPDFDictionaryObject> CreatePDFPagesTree(TQXPDFObjectList& list, const TQXPDFPageList& pages)
{
    auto tree = std::make_unique<TQXPDFDictionaryObject>();
    AddPDFObject(list, tree.get());
    tree->Add("Type", std::make_unique<TQXPDFNameObject>("Pages"));
    auto* kids = tree->Add("Kids", std::make_unique<TQXPDFArrayObject>());
    for (TQXPDFDictionaryObject* page : pages) {
        kids->Add(std::make_unique<TQXPDFRefObject>(page->ObjectNumber(), 0));
        page->Add("Parent", std::make_unique<TQXPDFRefObject>(tree->ObjectNumber(), 0));
    }
    tree->Add("Count", std::make_unique<TQXPDFNumericObject>(static_cast<double>(pages.size())));
    if (auto* catalog = dynamic_cast<TQXPDFDictionaryObject*>(list.front()); catalog && catalog != tree.get())
        catalog->Add("Pages", std::make_unique<TQXPDFRefObject>(tree->ObjectNumber(), 0));
    return tree;
}

std::unique_ptr<TQXPDFDictionaryObject> CreatePDFPage(TQXPDFObjectList& list, TQXPDFPageList& pages,
                                                      TQXPDFDictionaryObject* resources, int32_t contentsNumber,
                                                      std::unique_ptr<TQXPDFArrayObject> mediaBox)
{
    auto page = std::make_unique<TQXPDFDictionaryObject>();
    page->Add("Type", std::make_unique<TQXPDFNameObject>("Page"));
    if (resources) page->Add("Resources", std::make_unique<TQXPDFRefObject>(resources->ObjectNumber(), 0));
    if (mediaBox) page->Add("MediaBox", std::move(mediaBox));
    page->Add("Contents", std::make_unique<TQXPDFRefObject>(contentsNumber, 0));
    AddPDFObject(list, page.get());
    pages.push_back(page.get());
    return page;
}

void WritePDFHeader(plat::TStream& stream)
{
    PDFWriteLine(stream, "%PDF-1.4");
    PDFWriteLine(stream, "%\xC8\xD2\xF0\xFE");
}

void WritePDFObjects(plat::TStream& stream, TQXPDFObjectList& list)
{
    // By index: the list may grow by length objects while it is written.
    for (size_t i = 0; i < list.size(); ++i) {
        TQXPDFObject* object = list[i];
        auto* streamObject = dynamic_cast<TQXPDFStreamObject*>(object);
        if (streamObject) streamObject->SetLengthNumber(static_cast<int32_t>(list.size()) + 1);
        const int64_t position = stream.Position();
        PDFWriteLine(stream, IntToStrA(object->ObjectNumber()) + " 0 obj");
        object->WriteToStream(stream);
        WriteRaw(stream, "\nendobj\n", 8);
        object->SetFilePosition(position);
        if (streamObject && streamObject->LengthObject()) AddPDFObject(list, streamObject->LengthObject());
    }
}

void WritePDFTrailer(plat::TStream& stream, const TQXPDFObjectList& list, const TQXPDFObject& info)
{
    const int64_t start = stream.Position();
    // An entry has room for ten digits; a longer position would shift every entry after it.
    if (start > kLargestXrefPosition) throw plat::EWriteError(kTooLarge);
    for (const TQXPDFObject* object : list)
        if (object->FilePosition() < 0 || object->FilePosition() > kLargestXrefPosition)
            throw plat::EWriteError(kTooLarge);

    const plat::ByteString entries = IntToStrA(static_cast<int64_t>(list.size()) + 1);
    plat::ByteString table;
    table.reserve(64 + list.size() * 20);
    table += "xref\n0 " + entries + "\n0000000000 65535 f \n";
    for (const TQXPDFObject* object : list) table += PadLeftA(IntToStrA(object->FilePosition()), 10, '0') + " 00000 n \n";
    table += "trailer\n<< /Size " + entries + "\n/Root 1 0 R\n/Info " + IntToStrA(info.ObjectNumber()) +
             " 0 R\n>>\nstartxref\n" + IntToStrA(start) + "\n%%EOF\n";
    WriteRaw(stream, table);
}

}  // namespace imaging

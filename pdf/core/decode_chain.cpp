// TPDFStream::GetDecodedData: the stream's data with the filters of its dictionary undone.
#include "pdf/core/filter_source.h"
#include "pdf/core/flate.h"
#include "pdf/core/limits.h"
#include "pdf/core/lzw.h"
#include "pdf/core/structure.h"

#include <algorithm>
#include <functional>
#include <map>
#include <mutex>
#include <string_view>
#include <tuple>
#include <vector>

namespace pdf {

namespace {

// The filter names of /Filter: one name, or the names of an array (other elements skipped).
std::vector<const TPDFName*> FilterNames(const TPDFDictionary& dict)
{
    std::vector<const TPDFName*> names;
    const TPDFObject* filter = dict.GetValue("Filter", true);
    if (const auto* name = PDFCast<TPDFName>(filter)) {
        names.push_back(name);
    } else if (const auto* array = PDFCast<TPDFArray>(filter)) {
        for (int32_t i = 0; i < array->GetCount(); ++i)
            if (const auto* item = PDFCast<TPDFName>(array->GetItem(i))) names.push_back(item);
    }
    return names;
}

// The parameter dictionary of each filter: /DecodeParms, or /DP when there is no /DecodeParms.
// A dictionary belongs to the first filter; an array gives element i to filter i.
std::vector<const TPDFDictionary*> FilterParms(const TPDFDictionary& dict, size_t filterCount)
{
    std::vector<const TPDFDictionary*> parms(filterCount, nullptr);
    const TPDFObject* value = dict.IndexOfKey("DecodeParms") >= 0 ? dict.GetValue("DecodeParms", true)
                                                                  : dict.GetValue("DP", true);
    if (const auto* single = PDFCast<TPDFDictionary>(value)) {
        if (filterCount > 0) parms[0] = single;
    } else if (const auto* array = PDFCast<TPDFArray>(value)) {
        const size_t n = std::min(filterCount, static_cast<size_t>(std::max(array->GetCount(), 0)));
        for (size_t i = 0; i < n; ++i) parms[i] = PDFCast<TPDFDictionary>(array->GetItem(static_cast<int32_t>(i)));
    }
    return parms;
}

// The most room a prefix takes before its bytes arrive.
constexpr size_t PrefixReserveLimit = size_t(256) << 20;

}  // namespace

TFilterSourcePtr OpenDecodedStream(const TPDFStream& stream, bool ownCopy, size_t need)
{
    const int64_t limit = DecodedStreamLimit();
    TFilterSourcePtr chain = ownCopy ? MakeMemorySource(ByteString(stream.RawData())) : MakeMemorySource(stream.RawData());
    const TPDFDictionary* dict = stream.Dict();
    if (dict == nullptr)
        return chain;
    const std::vector<const TPDFName*> names = FilterNames(*dict);
    const std::vector<const TPDFDictionary*> parms = FilterParms(*dict, names.size());
    // The reader's need holds for the last filter that changes the data; those before it give
    // what the next one asks for, which the need does not bound.
    auto changesData = [](const ByteString& name) {
        return name == "FlateDecode" || name == "Fl" || name == "ASCII85Decode" || name == "A85" ||
               name == "ASCIIHexDecode" || name == "LZWDecode";
    };
    size_t lastChanging = names.size();
    for (size_t i = 0; i < names.size(); ++i)
        if (changesData(names[i]->GetValue()))
            lastChanging = i;
    for (size_t i = 0; i < names.size(); ++i) {
        const ByteString& name = names[i]->GetValue();
        const TPDFDictionary* p = parms[i];
        const size_t stageNeed = i == lastChanging ? need : AnyNeed;
        if (name == "FlateDecode" || name == "Fl") {
            TPDFFlateParms fp;
            if (p != nullptr) {
                fp.Predictor = p->GetInteger("Predictor", 1);
                fp.Colors = p->GetInteger("Colors", 1);
                fp.BitsPerComponent = p->GetInteger("BitsPerComponent", 8);
                fp.Columns = p->GetInteger("Columns", 1);
            }
            chain = MakeFlatePredictorSource(MakeFlateSource(std::move(chain), limit), fp, stageNeed);
        } else if (name == "ASCII85Decode" || name == "A85") {
            chain = MakeASCII85Source(std::move(chain), limit);
        } else if (name == "ASCIIHexDecode") {
            // Data with or without its ">" end marker decodes the same.
            chain = MakeASCIIHexSource(std::move(chain), limit);
        } else if (name == "LZWDecode") {
            TPDFLZWParms lp;
            bool earlyChange = true;
            if (p != nullptr) {
                lp.Colors = p->GetInteger("Colors", 1);
                lp.BitsPerComponent = p->GetInteger("BitsPerComponent", 8);
                lp.Columns = p->GetInteger("Columns", 1);
                lp.Predictor = p->GetInteger("Predictor", 1);
                earlyChange = p->GetInteger("EarlyChange", 1) == 1;
            }
            chain = MakeLZWSource(std::move(chain), earlyChange, lp, limit, stageNeed);
        }
        // Any other filter: the data passes unchanged.
    }
    return chain;
}

ByteString DecodedPrefix(const TPDFStream& stream, size_t need)
{
    need = std::min(need, static_cast<size_t>(std::max<int64_t>(DecodedStreamLimit(), 0)));
    const std::string_view raw = stream.RawData();
    if (stream.Dict() == nullptr || FilterNames(*stream.Dict()).empty())
        return ByteString(raw.substr(0, std::min(need, raw.size())));
    ByteString out;
    // Room for the whole need at once, so that the bytes are not moved as they grow: only the
    // pages the bytes reach are ever touched.
    out.reserve(std::min(need, PrefixReserveLimit));
    PullBytes(*OpenDecodedStream(stream, false, need), out, need);
    return out;
}

// What the arena keeps of one stream: the decoded prefix and the stream state it was made from.
// An object of the document (the arena's own, or a copy of it in an arena that shares these) is
// known by its number and its raw data; another stream by its address, its raw data and its
// dictionary (an object freed and a new one made at its address must not find it).
struct TPDFStructure::TDecodedPrefixes {
    struct TEntry {
        std::mutex Lock;  // held while the prefix is decoded
        const char* RawStart = nullptr;
        size_t RawSize = 0;
        size_t RawHash = 0;
        const TPDFDictionary* Dict = nullptr;
        std::shared_ptr<const ByteString> Data;  // replaced, never changed, when it grows
        bool Whole = false;                      // Data is all of the decoded data
        size_t Size() const { return Data ? Data->size() : 0; }
    };
    std::mutex Lock;  // guards Entries and Bytes
    std::map<std::tuple<const TPDFStream*, int32_t, int32_t>, std::shared_ptr<TEntry>> Entries;
    size_t Bytes = 0;  // what the entries hold, kept to DecodedPrefixBudget
};

namespace {
// The most the arena keeps in decoded prefixes; a prefix that would pass it is decoded for its
// reader and not kept.
constexpr size_t DecodedPrefixBudget = size_t(256) << 20;
}  // namespace

std::shared_ptr<TPDFStructure::TDecodedPrefixes> TPDFStructure::NewDecodedPrefixes()
{
    return std::make_shared<TDecodedPrefixes>();
}

void TPDFStructure::ClearDecodedPrefixes()
{
    std::lock_guard<std::mutex> lock(FDecodedPrefixes->Lock);
    FDecodedPrefixes->Entries.clear();
    FDecodedPrefixes->Bytes = 0;
}

ByteString TPDFStructure::CachedDecodedPrefix(const TPDFStream& stream, size_t need)
{
    return ByteString(SharedDecodedPrefix(stream, need).View);
}

TPDFStructure::TSharedBytes TPDFStructure::SharedDecodedPrefix(const TPDFStream& stream, size_t need)
{
    need = std::min(need, static_cast<size_t>(std::max<int64_t>(DecodedStreamLimit(), 0)));
    TDecodedPrefixes& cache = *FDecodedPrefixes;
    const std::string_view raw = stream.RawData();
    const bool numbered = stream.Indirect();
    const auto key = numbered ? std::make_tuple(static_cast<const TPDFStream*>(nullptr), stream.ObjectNumber(),
                                                stream.GenerationNumber())
                              : std::make_tuple(&stream, int32_t(0), int32_t(0));
    const size_t hash = numbered ? std::hash<std::string_view>{}(raw) : 0;
    std::shared_ptr<TDecodedPrefixes::TEntry> entry;
    {
        std::lock_guard<std::mutex> lock(cache.Lock);
        std::shared_ptr<TDecodedPrefixes::TEntry>& slot = cache.Entries[key];
        if (!slot)
            slot = std::make_shared<TDecodedPrefixes::TEntry>();
        entry = slot;
    }
    auto prefix = [need](const std::shared_ptr<const ByteString>& data) {
        return TSharedBytes{data, std::string_view(*data).substr(0, need)};
    };
    std::lock_guard<std::mutex> lock(entry->Lock);
    const bool same = entry->Data && (numbered ? entry->RawSize == raw.size() && entry->RawHash == hash
                                               : entry->RawStart == raw.data() && entry->RawSize == raw.size() &&
                                                     entry->Dict == stream.Dict());
    if (same && (entry->Whole || entry->Size() >= need))
        return prefix(entry->Data);
    auto data = std::make_shared<const ByteString>(DecodedPrefix(stream, need));
    bool keep = false;
    {
        std::lock_guard<std::mutex> total(cache.Lock);
        const size_t others = cache.Bytes - std::min(cache.Bytes, entry->Size());
        keep = data->size() <= DecodedPrefixBudget - std::min(others, DecodedPrefixBudget);
        if (keep)
            cache.Bytes = others + data->size();
    }
    if (!keep)
        return prefix(data);
    entry->RawStart = raw.data();
    entry->RawSize = raw.size();
    entry->RawHash = hash;
    entry->Dict = stream.Dict();
    entry->Whole = data->size() < need;
    entry->Data = data;
    return prefix(data);
}

ByteString TPDFStream::GetDecodedData() const
{
    // Every decoder keeps to the limit; raw data passed through unchanged is cut to it as well.
    const size_t cap = static_cast<size_t>(std::max<int64_t>(DecodedStreamLimit(), 0));
    const std::string_view raw = RawData();
    if (FDict == nullptr || FilterNames(*FDict).empty())
        return ByteString(raw.substr(0, std::min(cap, raw.size())));
    ByteString out;
    PullBytes(*OpenDecodedStream(*this, false), out, cap);
    return out;
}

}  // namespace pdf

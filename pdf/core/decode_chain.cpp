// TPDFStream::GetDecodedData: the stream's data with the filters of its dictionary undone.
#include "pdf/core/filter_source.h"
#include "pdf/core/flate.h"
#include "pdf/core/limits.h"
#include "pdf/core/lzw.h"
#include "pdf/core/structure.h"

#include <algorithm>
#include <mutex>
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
    PullBytes(*OpenDecodedStream(stream, false, need), out, need);
    return out;
}

// What the arena keeps of one stream: the decoded prefix and the stream state it was made from
// (an object freed and a new one made at its address must not find it).
struct TPDFStructure::TDecodedPrefix {
    std::mutex Lock;
    const char* RawStart = nullptr;
    size_t RawSize = 0;
    const TPDFDictionary* Dict = nullptr;
    ByteString Data;
    bool Whole = false;  // Data is all of the decoded data
};

namespace {
// The most the arena keeps in decoded prefixes; a prefix that would pass it is decoded for its
// reader and not kept.
constexpr size_t DecodedPrefixBudget = size_t(256) << 20;
}  // namespace

ByteString TPDFStructure::CachedDecodedPrefix(const TPDFStream& stream, size_t need)
{
    need = std::min(need, static_cast<size_t>(std::max<int64_t>(DecodedStreamLimit(), 0)));
    std::shared_ptr<TDecodedPrefix> entry;
    {
        std::lock_guard<std::mutex> lock(FDecodedLock);
        std::shared_ptr<TDecodedPrefix>& slot = FDecodedPrefixes[&stream];
        if (!slot)
            slot = std::make_shared<TDecodedPrefix>();
        entry = slot;
    }
    std::lock_guard<std::mutex> lock(entry->Lock);
    const std::string_view raw = stream.RawData();
    const bool same = entry->RawStart == raw.data() && entry->RawSize == raw.size() && entry->Dict == stream.Dict();
    if (same && (entry->Whole || entry->Data.size() >= need))
        return entry->Data.substr(0, need);
    ByteString data = DecodedPrefix(stream, need);
    bool keep = false;
    {
        std::lock_guard<std::mutex> total(FDecodedLock);
        const size_t others = FDecodedBytes - std::min(FDecodedBytes, entry->Data.size());
        keep = data.size() <= DecodedPrefixBudget - std::min(others, DecodedPrefixBudget);
        if (keep)
            FDecodedBytes = others + data.size();
    }
    if (!keep)
        return data;
    entry->RawStart = raw.data();
    entry->RawSize = raw.size();
    entry->Dict = stream.Dict();
    entry->Whole = data.size() < need;
    entry->Data = std::move(data);
    return entry->Data;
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

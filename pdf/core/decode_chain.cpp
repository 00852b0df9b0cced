// TPDFStream::GetDecodedData: the stream's data with the filters of its dictionary undone.
#include "pdf/core/filter_source.h"
#include "pdf/core/flate.h"
#include "pdf/core/limits.h"
#include "pdf/core/lzw.h"
#include "pdf/core/structure.h"

#include <algorithm>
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

TFilterSourcePtr OpenDecodedStream(const TPDFStream& stream, bool ownCopy)
{
    const int64_t limit = DecodedStreamLimit();
    TFilterSourcePtr chain = ownCopy ? MakeMemorySource(ByteString(stream.RawData())) : MakeMemorySource(stream.RawData());
    const TPDFDictionary* dict = stream.Dict();
    if (dict == nullptr)
        return chain;
    const std::vector<const TPDFName*> names = FilterNames(*dict);
    const std::vector<const TPDFDictionary*> parms = FilterParms(*dict, names.size());
    for (size_t i = 0; i < names.size(); ++i) {
        const ByteString& name = names[i]->GetValue();
        const TPDFDictionary* p = parms[i];
        if (name == "FlateDecode" || name == "Fl") {
            TPDFFlateParms fp;
            if (p != nullptr) {
                fp.Predictor = p->GetInteger("Predictor", 1);
                fp.Colors = p->GetInteger("Colors", 1);
                fp.BitsPerComponent = p->GetInteger("BitsPerComponent", 8);
                fp.Columns = p->GetInteger("Columns", 1);
            }
            chain = MakeFlatePredictorSource(MakeFlateSource(std::move(chain), limit), fp);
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
            chain = MakeLZWSource(std::move(chain), earlyChange, lp, limit);
        }
        // Any other filter: the data passes unchanged.
    }
    return chain;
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

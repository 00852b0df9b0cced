/*
 * Records a font's character mappings: each pair goes to the section matching its source size and
 * target length, which keeps codes sorted with fixed-length targets stored in parallel. Ranges are
 * appended as given.
 */
#include "pdf/core/cmap.h"

#include <algorithm>
#include <cstring>

namespace pdf {

void TTalvanePDFLibraryCMapSection::AddMapping(uint32_t code, std::span<const uint8_t> target)
{
    const size_t len = size_t(FTargetLength);
    // Codes mostly arrive in ascending order and are appended without a search.
    size_t index = FSourceCodes.size();
    // upper_bound puts a duplicate after its equals; for codes 1, 5, 9 and a new 5, the index is
    // 2.
    if (!FSourceCodes.empty() && FSourceCodes.back() > code)
        index = size_t(std::upper_bound(FSourceCodes.begin(), FSourceCodes.end(), code) - FSourceCodes.begin());

    FSourceCodes.insert(FSourceCodes.begin() + std::ptrdiff_t(index), code);
    // Targets sit at index times TargetLength, so a zero-filled slot is opened there; with length
    // 2 and index 2, that is bytes 4 and 5.
    const auto at = FTargetData.insert(FTargetData.begin() + std::ptrdiff_t(index * len), len, uint8_t(0));
    // A longer target is cut to TargetLength bytes.
    std::copy_n(target.begin(), std::min(len, target.size()), at);
}

void TTalvanePDFLibraryCMap::Clear()
{
    FSections.clear();
    FRanges.clear();
}

void TTalvanePDFLibraryCMap::AddMapping(int32_t sourceSize, uint32_t code, std::span<const uint8_t> target)
{
    const auto targetLength = int32_t(target.size());
    TTalvanePDFLibraryCMapSection* section = nullptr;
    for (const auto& s : FSections) {
        if (s->SourceSize() == sourceSize && s->TargetLength() == targetLength) {
            section = s.get();
            break;
        }
    }
    if (!section) {
        FSections.push_back(std::make_unique<TTalvanePDFLibraryCMapSection>(sourceSize, targetLength));
        section = FSections.back().get();
    }
    section->AddMapping(code, target);
}

void TTalvanePDFLibraryCMap::AddMapping(int32_t sourceSize, uint32_t code, const plat::ByteString& target)
{
    AddMapping(sourceSize, code,
               std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(target.data()), target.size()));
}

void TTalvanePDFLibraryCMap::AddRange(int32_t firstCode, int32_t lastCode, int32_t codeBytes)
{
    FRanges.push_back({firstCode, lastCode, codeBytes});
}

}  // namespace pdf

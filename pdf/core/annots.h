// The annotations of the current page: its "Annots" array and per-annotation working arrays.
#pragma once

#include "platform/object.h"
#include "platform/types.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace pdf {

class TPDFArray;
class TPDFObject;

class TPDFAnnots : public plat::TObject {
public:
    // The page-number service (the page tree's PageNumberInTree).
    using TPageNumberService = std::function<int32_t(TPDFObject* page)>;

    explicit TPDFAnnots(TPageNumberService pageNumber = {}) : FPageNumber(std::move(pageNumber)) {}

    // Resets and keeps the array (nil allowed).
    void Attach(TPDFArray* annots);
    // Drops the array, clears the current index and the working arrays.
    void Reset();
    void ClearArrays();

    TPDFArray* Annots() const { return FAnnots; }
    int32_t CurrentIndex() const { return FCurrentIndex; }
    const TPageNumberService& PageNumberService() const { return FPageNumber; }

private:
    TPDFArray* FAnnots = nullptr;  // owned by the arena
    int32_t FCurrentIndex = -1;
    std::vector<double> FNumbers1;
    std::vector<double> FNumbers2;
    std::vector<plat::ByteString> FTags;
    TPageNumberService FPageNumber;
};

}  // namespace pdf

/*
 * Binds the page's annotation array after a full reset, so each attachment starts at index -1 with
 * empty working arrays.
 */
#include "pdf/core/annots.h"

namespace pdf {

void TPDFAnnots::Attach(TPDFArray* annots)
{
    Reset();
    FAnnots = annots;
}

void TPDFAnnots::Reset()
{
    FAnnots = nullptr;
    FCurrentIndex = -1;
    ClearArrays();
}

void TPDFAnnots::ClearArrays()
{
    FNumbers1.clear();
    FNumbers2.clear();
    FTags.clear();
}

}  // namespace pdf

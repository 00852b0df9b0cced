// The value representations of the DICOM data dictionary, for data sets whose elements do not
// carry their own (implicit VR). The table itself is generated (gen_dicom_dictionary.py).
#pragma once

#include <cstdint>

namespace imaging {

// VR is two letters, "xs" where the VR written in the file decides (or is not fixed by the
// dictionary), or "!!" for the item and delimitation tags of group FFFE.
struct TDICOMDictEntry {
    uint16_t Group;
    uint16_t Element;
    char VR[3];
};

// Sorted by (group, element) as unsigned numbers.
extern const TDICOMDictEntry DICOMDictionary[];
extern const int32_t DICOMDictionaryCount;

// The dictionary's VR of the tag by binary search, or "xs" when the tag is not listed.
const char* DICOMDictionaryVR(uint16_t group, uint16_t element);

}  // namespace imaging

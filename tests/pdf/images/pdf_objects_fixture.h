// A small object store for the function and colour-space tests: objects parsed from PDF text,
// streams built from a dictionary text and bytes, and numbered objects that indirect references
// resolve to.
#pragma once

#include "pdf/core/structure.h"

#include <map>
#include <string>

namespace pdftest {

class ObjectStore {
public:
    ObjectStore()
    {
        Arena.OnLookup = [this](const pdf::TPDFIndRef*, int32_t number, int32_t, pdf::TPDFObject*& result) {
            auto it = Numbered.find(number);
            result = it != Numbered.end() ? it->second : nullptr;
        };
    }

    pdf::TPDFObject* Parse(const std::string& text) { return Arena.ParseObject(text + "\n"); }

    pdf::TPDFStream* Stream(const std::string& dictText, const std::string& bytes)
    {
        pdf::TPDFStream* s = Arena.NewStream(bytes, false);
        s->SetDictionary(pdf::PDFCast<pdf::TPDFDictionary>(Parse(dictText)));
        return s;
    }

    // Makes "number 0 R" resolve to object.
    pdf::TPDFObject* Define(int number, pdf::TPDFObject* object)
    {
        Numbered[number] = object;
        return object;
    }

    pdf::TPDFStructure Arena;
    std::map<int, pdf::TPDFObject*> Numbered;
};

}  // namespace pdftest

// Writes a document held in memory as a PDF file for the tests: every object of the index in
// PDF syntax (each object writes itself), a classic cross-reference table and the trailer. The
// engine itself never saves documents; this is how the tests hand new documents to other readers.
#pragma once

#include "pdf/core/document.h"
#include "pdf/core/structure.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace pdftest {

inline std::string WritePdfFile(pdf::TPDFDocument& doc)
{
    std::string out = "%PDF-" + doc.HeaderVersion() + "\n%\xE2\xE3\xCF\xD3\n";
    std::vector<std::pair<int32_t, size_t>> offsets;
    int32_t highest = 0;
    for (int32_t slot = 0; slot < doc.ObjectCount(); ++slot) {
        pdf::TPDFIndObj* entry = doc.ObjectAt(slot);
        pdf::TPDFObject* object = entry->GetObject();
        if (!object)
            continue;
        offsets.emplace_back(entry->ObjectNumber, out.size());
        highest = std::max(highest, entry->ObjectNumber);
        out += std::to_string(entry->ObjectNumber) + " " + std::to_string(entry->Generation) + " obj\n";
        out += object->AsText();
        out += "\nendobj\n";
    }
    std::sort(offsets.begin(), offsets.end());
    const size_t xref = out.size();
    out += "xref\n0 " + std::to_string(highest + 1) + "\n0000000000 65535 f \n";
    size_t next = 0;
    for (int32_t number = 1; number <= highest; ++number) {
        char line[32];
        if (next < offsets.size() && offsets[next].first == number)
            std::snprintf(line, sizeof line, "%010zu 00000 n \n", offsets[next++].second);
        else
            std::snprintf(line, sizeof line, "0000000000 65535 f \n");
        out += line;
    }
    out += "trailer\n" + doc.Trailer()->AsText() + "startxref\n" + std::to_string(xref) + "\n%%EOF\n";
    return out;
}

}  // namespace pdftest

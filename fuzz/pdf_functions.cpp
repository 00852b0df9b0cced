// Fuzzes PDF functions and colour spaces: the input is a list of objects separated by
// "\nendobj\n", object i numbered i + 1; an object that holds "stream\n" is a stream whose
// dictionary is the text before it and whose data is the rest. Object 1 is built as a function
// and evaluated on a few inputs; when it is an array, it is also resolved as a colour space and
// asked for colours.
#include "pdf/core/structure.h"
#include "pdf/images/color_management.h"
#include "pdf/images/functions.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string_view text(reinterpret_cast<const char*>(data), size);
    pdf::TPDFStructure arena;
    std::map<int32_t, pdf::TPDFObject*> objects;
    arena.OnLookup = [&](const pdf::TPDFIndRef*, int32_t number, int32_t, pdf::TPDFObject*& result) {
        auto it = objects.find(number);
        result = it != objects.end() ? it->second : nullptr;
    };
    int32_t number = 1;
    while (!text.empty() && number <= 64) {
        const size_t end = text.find("\nendobj\n");
        std::string_view part = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 8);
        const size_t s = part.find("stream\n");
        pdf::TPDFObject* object = nullptr;
        if (s != std::string_view::npos) {
            pdf::TPDFStream* stream = arena.NewStream(pdf::ByteString(part.substr(s + 7)), false);
            pdf::TPDFObject* dict = arena.ParseObject(part.substr(0, s));
            if (auto* d = pdf::PDFCast<pdf::TPDFDictionary>(dict)) stream->SetDictionary(d);
            object = stream;
        } else {
            object = arena.ParseObject(part);
        }
        objects[number++] = object;
    }
    pdf::TPDFObject* first = objects.count(1) ? objects[1] : nullptr;

    static const double probes[] = {0, 0.5, 1, -1, 2, 0.25, 1e9, -1e9};
    try {
        if (auto f = pdf::TPDFFunction::CreateFunction(first, {})) {
            const size_t m = static_cast<size_t>(std::min(f->InputCount(), 32));
            pdf::TPDFDoubleArray in(m), out;
            for (double p : probes) {
                for (size_t i = 0; i < m; ++i) in[i] = p * static_cast<double>(i + 1) / static_cast<double>(m);
                try {
                    f->Evaluate(in, out);
                } catch (const pdf::EPDFMathError&) {
                }
            }
        }
    } catch (const pdf::EPDFMathError&) {
    }

    pdf::TPDFSimpleColorManager manager;
    pdf::TPDFColorSpaceInfo info;
    pdf::ResolveColorSpace(first, &manager, info);
    for (double p : probes) {
        try {
            if (info.Separation) info.Separation->SetTint(false, p);
            if (info.DeviceN && info.DeviceN->ColorantCount() <= 32) {
                pdf::TPDFDeviceNColor tints(static_cast<size_t>(info.DeviceN->ColorantCount()), p);
                info.DeviceN->SetTints(tints, false);
            }
            if (info.Lab) info.Lab->ToColor({p * 100, p * 200, -p * 200}, &manager);
        } catch (const pdf::EPDFMathError&) {
        }
    }
    return 0;
}

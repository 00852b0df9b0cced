// Fuzzes the text conversions: UTF-8 of any bytes must give well-formed UTF-16, and any UTF-16
// must give a PDF text string that is either PDFDocEncoding not starting with FE FF, or FE FF
// plus whole code units.
#include "pdf/core/text_strings.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const plat::ByteString bytes(reinterpret_cast<const char*>(data), size);
    const plat::WideString wide = pdf::UTF8ToWide(bytes);
    if (wide.size() > bytes.size()) std::abort();
    for (size_t i = 0; i < wide.size(); ++i) {
        const char16_t u = wide[i];
        if (u >= 0xD800 && u <= 0xDBFF) {
            if (i + 1 >= wide.size() || wide[i + 1] < 0xDC00 || wide[i + 1] > 0xDFFF) std::abort();
            ++i;
        } else if (u >= 0xDC00 && u <= 0xDFFF) {
            std::abort();
        }
    }

    plat::WideString units(size / 2, u'\0');
    for (size_t i = 0; i < units.size(); ++i) units[i] = char16_t(data[2 * i] | (data[2 * i + 1] << 8));
    for (bool force : {false, true}) {
        const plat::ByteString pdfText = pdf::TextToPDFString(units, force);
        if (pdfText.size() >= 2 && uint8_t(pdfText[0]) == 0xFE && uint8_t(pdfText[1]) == 0xFF && pdfText.size() % 2 != 0)
            std::abort();
    }
    return 0;
}

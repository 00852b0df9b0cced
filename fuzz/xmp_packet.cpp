// Fuzzes XMP packet loading through the XML DOM: any input loads without fault, the properties
// can be written into whatever was loaded, and a packet that loaded reads back from its own text.
#include "pdf/core/xmp.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const plat::ByteString bytes(reinterpret_cast<const char*>(data), size);
    pdf::TTalvanePDFLibraryXMP xmp;
    xmp.LoadFromXML(bytes);
    xmp.SetTitle(u"T<&>");
    xmp.SetCreator(u"C");
    xmp.SetModifyDate(u"D:20120315143005+01'00'");
    xmp.SetProducer(u"P");
    if (xmp.Dom() && xmp.MetaNode().IsNode()) {
        const plat::ByteString text = xmp.Dom()->XML();
        pdf::TTalvanePDFLibraryXMP again;
        again.LoadFromXML(text);
        if (!again.MetaNode().IsNode() || !again.FindDescription(pdf::PDFNamespace).IsNode())
            __builtin_trap();
    }
    return 0;
}

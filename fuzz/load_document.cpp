// Loads a document from arbitrary bytes and touches every object and every page: cross-reference
// reading, raw-scan repair, object streams, stream delimiting, the security handler and the page
// tree must end on any input without reading outside the data.
#include "pdf/core/document.h"
#include "pdf/core/limits.h"
#include "pdf/core/page_tree.h"
#include "pdf/core/structure.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Small streams that inflate to gigabytes are cut here rather than by the memory limit.
    pdf::SetDecodedStreamLimit(int64_t(16) << 20);
    pdf::TPDFDocument doc;
    const plat::ByteString bytes(reinterpret_cast<const char*>(data), size);
    if (doc.LoadFromBytes(bytes, u"") != pdf::lrOpened)
        return 0;
    pdf::TPDFPageTree* tree = doc.PageTree();
    const int32_t pages = tree->PageCount();
    // The pages found in one walk are those found by looking each page up in a second copy (a
    // lookup may add replacement pages), with the same node holding each.
    if (pages <= 1000) {
        pdf::TPDFDocument other;
        if (other.LoadFromBytes(bytes, u"") != pdf::lrOpened)
            __builtin_trap();
        pdf::TPDFPageTree* otherTree = other.PageTree();
        auto number = [](pdf::TPDFObject* object) { return object ? object->ObjectNumber() : -1; };
        tree->ForEachPage([&](int32_t n, pdf::TPDFDictionary* page) {
            pdf::TPDFDictionary* looked = otherTree->GetPage(n);
            if (number(page) != number(looked) || number(tree->LastParent()) != number(otherTree->LastParent()))
                __builtin_trap();
        });
    }
    for (int32_t n = 1; n <= pages && n <= 1000; ++n) {
        tree->GetPage(n);
        tree->SelectPage(n);
        tree->GetResources();
    }
    for (int32_t i = 0; i < doc.ObjectCount(); ++i) {
        pdf::TPDFIndObj* entry = doc.ObjectAt(i);
        pdf::TPDFObject* obj = entry ? entry->GetObject() : nullptr;
        if (auto* stream = pdf::PDFCast<pdf::TPDFStream>(obj))
            (void)stream->GetDecodedData();
    }
    if (pdf::TPDFDictionary* root = doc.GetRoot())
        doc.LoadObjectDeep(root->ObjectNumber());
    return 0;
}

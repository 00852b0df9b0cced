// Image discovery: the two searches that fill a document's list of found images, and the step
// that decodes one image into an entry.
#include "pdf/core/document.h"

#include "pdf/core/page_tree.h"
#include "pdf/core/structure.h"
#include "pdf/core/types.h"
#include "pdf/images/image.h"
#include "pdf/images/image_decode_ahead.h"
#include "pdf/images/image_decoder.h"

#include <string>
#include <unordered_set>
#include <vector>

namespace pdf {

namespace {

// The image candidates of one search by pages, in the order met, each reference text once.
// Forms and patterns already walked are not walked again, so a form that draws itself (or a
// longer cycle of forms) ends.
struct TImageCandidates {
    std::vector<TPDFIndRef*> Refs;
    std::unordered_set<std::string> Keys;
    std::unordered_set<const TPDFObject*> Walked;
};

// Forms nested deeper than this are not entered (a bound on the recursion for files whose
// forms are all different objects).
constexpr int kMaxFormDepth = 64;

void CollectResourceImages(TPDFDictionary* d, TImageCandidates& list, int depth)
{
    if (!d || depth > kMaxFormDepth || !list.Walked.insert(d).second)
        return;
    auto* resources = PDFCast<TPDFDictionary>(ResolveOnce(d->GetValue("Resources", false)));
    if (!resources)
        return;
    if (auto* xobjects = PDFCast<TPDFDictionary>(ResolveOnce(resources->GetValue("XObject", false)))) {
        for (int32_t i = 0; i < xobjects->GetCount(); ++i) {
            auto* ref = PDFCast<TPDFIndRef>(xobjects->GetEntry(i).Value);
            if (!ref)
                continue;
            auto* stream = PDFCast<TPDFStream>(ref->Resolve());
            if (!stream || !stream->Dict())
                continue;
            TPDFDictionary* s = stream->Dict();
            auto* subtype = PDFCast<TPDFName>(ResolveOnce(s->GetValue("Subtype", false)));
            if (!subtype)
                continue;
            if (subtype->GetValue() == "Image") {
                std::string key = ref->AsText();
                if (list.Keys.insert(key).second)
                    list.Refs.push_back(ref);
            } else if (subtype->GetValue() == "Form") {
                CollectResourceImages(s, list, depth + 1);
            }
        }
    }
    if (auto* patterns = PDFCast<TPDFDictionary>(ResolveOnce(resources->GetValue("Pattern", false)))) {
        for (int32_t i = 0; i < patterns->GetCount(); ++i) {
            auto* ref = PDFCast<TPDFIndRef>(patterns->GetEntry(i).Value);
            if (!ref)
                continue;
            auto* stream = PDFCast<TPDFStream>(ref->Resolve());
            if (stream && stream->Dict() && stream->Dict()->GetType() == "Pattern")
                CollectResourceImages(stream->Dict(), list, depth + 1);
        }
    }
}

void CollectAnnotationImages(TPDFDictionary* page, TImageCandidates& list)
{
    auto* annots = PDFCast<TPDFArray>(ResolveOnce(page->GetValue("Annots", false)));
    if (!annots)
        return;
    for (int32_t i = 0; i < annots->GetCount(); ++i) {
        auto* ref = PDFCast<TPDFIndRef>(annots->GetItem(i));
        auto* annot = ref ? PDFCast<TPDFDictionary>(ref->Resolve()) : nullptr;
        if (!annot)
            continue;
        auto* ap = PDFCast<TPDFDictionary>(ResolveOnce(annot->GetValue("AP", false)));
        if (!ap)
            continue;
        auto* normal = PDFCast<TPDFStream>(ResolveOnce(ap->GetValue("N", false)));
        if (normal && normal->Dict())
            CollectResourceImages(normal->Dict(), list, 1);
    }
}

}  // namespace

int32_t TPDFDocument::FindPageImages(bool decodeFully)
{
    TImageCandidates list;
    TPDFPageTree* tree = PageTree();
    const int32_t pages = tree ? tree->PageCount() : 0;
    for (int32_t n = 1; n <= pages; ++n) {
        TPDFDictionary* page = tree->GetPage(n);
        if (!page)
            continue;
        CollectResourceImages(page, list, 0);
        CollectAnnotationImages(page, list);
    }
    int32_t count = 0;
    for (TPDFIndRef* ref : list.Refs) {
        const int32_t number = ref->ObjectRef();
        const int32_t generation = ref->GenerationRef();
        if (auto* stream = PDFCast<TPDFStream>(ref->Resolve())) {
            AddFoundImage(stream, number, generation, decodeFully);
            ++count;
        }
    }
    return count;
}

int32_t TPDFDocument::FindAllImageXObjects(bool decodeFully)
{
    int32_t count = 0;
    const int32_t slots = ObjectCount();
    for (int32_t slot = 0; slot < slots; ++slot) {
        TPDFIndObj* entry = ObjectAt(slot);
        if (!entry)
            continue;
        TPDFObject* object = nullptr;
        try {
            // Objects that cannot be streams are not parsed here: they cost nothing until
            // something asks for them.
            if (!MayLoadAsStream(*entry))
                continue;
            object = entry->GetObject();
        } catch (const std::exception&) {
            continue;  // an object that cannot be loaded is passed over
        }
        auto* stream = PDFCast<TPDFStream>(object);
        TPDFDictionary* dict = stream ? stream->Dict() : nullptr;
        if (!dict)
            continue;
        // Type counts only when it is directly a name: absent, anything else or XObject passes.
        const ByteString type = dict->GetType();
        if (!type.empty() && type != "XObject")
            continue;
        auto* subtype = PDFCast<TPDFName>(dict->GetValue("Subtype", false));
        if (!subtype || subtype->GetValue() != "Image")
            continue;
        AddFoundImage(stream, entry->ObjectNumber, entry->Generation, decodeFully);
        ++count;
    }
    return count;
}

void TPDFDocument::AddFoundImage(TPDFStream* stream, int32_t objectNumber, int32_t generation, bool decodeFully)
{
    ++FNameCounter;
    auto image = std::make_unique<TPDFImage>(FStructure.get(), "OstradaIm" + NewUniqueName());
    int32_t width = 0;
    int32_t height = 0;
    // Stored data kept encoded: a stream whose kind its dictionary settles is decoded late too.
    const TPDFImageKind knownKind = decodeFully ? ikNone : KeptImageKind(stream);
    if (decodeFully || knownKind != ikNone) {
        // The decoded picture is made when it is first asked for: a caller that writes some
        // images from their stored data, or only asks their kind, never waits for their decode.
        try {
            TPDFImageDecoder::DictionarySize(stream ? stream->Dict() : nullptr, width, height);
        } catch (const std::exception&) {
        }
        // Decoded pictures of the decoded modes may be made ahead on worker threads.
        TPDFDecodeAhead* ahead = nullptr;
        if (decodeFully) {
            if (!FDecodeAhead)
                FDecodeAhead = std::make_unique<TPDFDecodeAhead>();
            ahead = FDecodeAhead.get();
        }
        image->SetPendingDecode(stream, !decodeFully, FUncompressedPNG, knownKind, ahead);
    } else {
        TPDFDecodedImage decoded = DecodeImageStream(stream, true, FUncompressedPNG);
        width = decoded.Width;
        height = decoded.Height;
        image->SetDecoded(std::move(decoded));
    }
    image->SetObject(objectNumber, generation, width, height);
    FFoundImages.push_back(std::move(image));
}

TPDFImage* TPDFDocument::GetImage(int32_t index) const
{
    if (index < 0 || index >= GetImageCount())
        return nullptr;
    return FFoundImages[static_cast<size_t>(index)].get();
}

bool TPDFDocument::HasImage(const TPDFImage* image) const
{
    for (const auto& entry : FFoundImages)
        if (entry.get() == image)
            return true;
    return false;
}

}  // namespace pdf

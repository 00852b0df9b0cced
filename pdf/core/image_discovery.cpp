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
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace pdf {

namespace {

// Forms nested deeper than this are not entered (a bound on the recursion for files whose
// forms are all different objects).
constexpr int kMaxFormDepth = 64;

// The entries of one XObject or Pattern dictionary that count, read once per search: an image
// (Form nil) or a form or pattern to walk. Pending holds those whose turn may still do
// something: an image not yet listed, a form not yet walked; PendingImages the images among them.
// What is listed or walked stays so for the rest of the search, so a walk of a dictionary that
// many forms share (or that a form draws again from inside itself) passes over what is done and
// costs what is left; only forms cut by the depth stay pending for a walk nearer the top.
struct TResourceEntries {
    struct TEntry {
        TPDFIndRef* Ref;
        TPDFDictionary* Form;
        std::string Key;
    };

    // The entries not yet removed, in order: each index leads to the next one at or after it.
    class TPending {
    public:
        explicit TPending(size_t count) : FNext(count + 1)
        {
            for (size_t i = 0; i < FNext.size(); ++i)
                FNext[i] = static_cast<int32_t>(i);
        }
        int32_t First(int32_t from)
        {
            int32_t i = from;
            while (FNext[static_cast<size_t>(i)] != i) {
                int32_t& next = FNext[static_cast<size_t>(i)];
                next = FNext[static_cast<size_t>(next)];
                i = next;
            }
            return i;
        }
        void Remove(int32_t i) { FNext[static_cast<size_t>(i)] = i + 1; }

    private:
        std::vector<int32_t> FNext;
    };

    explicit TResourceEntries(std::vector<TEntry> entries)
        : Entries(std::move(entries)), Pending(Entries.size()), PendingImages(Entries.size())
    {
        for (size_t i = 0; i < Entries.size(); ++i) {
            if (Entries[i].Form)
                PendingImages.Remove(static_cast<int32_t>(i));
        }
    }

    std::vector<TEntry> Entries;
    TPending Pending;
    TPending PendingImages;
};

// The image candidates of one search by pages, in the order met, each reference text once.
// Forms and patterns already walked are not walked again, so a form that draws itself (or a
// longer cycle of forms) ends.
struct TImageCandidates {
    std::vector<TPDFIndRef*> Refs;
    std::unordered_set<std::string> Keys;
    std::unordered_set<const TPDFObject*> Walked;
    // By XObject and by Pattern dictionary (one dictionary may be both, read differently).
    std::unordered_map<const TPDFDictionary*, TResourceEntries> XObjects;
    std::unordered_map<const TPDFDictionary*, TResourceEntries> Patterns;
};

TResourceEntries& XObjectEntries(TPDFDictionary* xobjects, TImageCandidates& list)
{
    auto found = list.XObjects.find(xobjects);
    if (found != list.XObjects.end())
        return found->second;
    std::vector<TResourceEntries::TEntry> entries;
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
        if (subtype->GetValue() == "Image")
            entries.push_back({ref, nullptr, ref->AsText()});
        else if (subtype->GetValue() == "Form")
            entries.push_back({ref, s, {}});
    }
    return list.XObjects.try_emplace(xobjects, std::move(entries)).first->second;
}

TResourceEntries& PatternEntries(TPDFDictionary* patterns, TImageCandidates& list)
{
    auto found = list.Patterns.find(patterns);
    if (found != list.Patterns.end())
        return found->second;
    std::vector<TResourceEntries::TEntry> entries;
    for (int32_t i = 0; i < patterns->GetCount(); ++i) {
        auto* ref = PDFCast<TPDFIndRef>(patterns->GetEntry(i).Value);
        if (!ref)
            continue;
        auto* stream = PDFCast<TPDFStream>(ref->Resolve());
        if (stream && stream->Dict() && stream->Dict()->GetType() == "Pattern")
            entries.push_back({ref, stream->Dict(), {}});
    }
    return list.Patterns.try_emplace(patterns, std::move(entries)).first->second;
}

void CollectResourceImages(TPDFDictionary* d, TImageCandidates& list, int depth);

// Lists the images and walks the forms of one dictionary's entries in their order, as walking
// every entry would; a form walked meanwhile (by a form entered here) is passed over when met.
void WalkEntries(TResourceEntries& entries, TImageCandidates& list, int depth)
{
    // At the depth bound every form would be cut: only the images can still do something.
    const bool formsCut = depth + 1 > kMaxFormDepth;
    TResourceEntries::TPending& pending = formsCut ? entries.PendingImages : entries.Pending;
    const auto count = static_cast<int32_t>(entries.Entries.size());
    for (int32_t i = pending.First(0); i < count; i = pending.First(i + 1)) {
        const TResourceEntries::TEntry& entry = entries.Entries[static_cast<size_t>(i)];
        entries.Pending.Remove(i);
        if (entry.Form) {
            CollectResourceImages(entry.Form, list, depth + 1);
            continue;
        }
        entries.PendingImages.Remove(i);
        if (list.Keys.insert(entry.Key).second)
            list.Refs.push_back(entry.Ref);
    }
}

void CollectResourceImages(TPDFDictionary* d, TImageCandidates& list, int depth)
{
    if (!d || depth > kMaxFormDepth || !list.Walked.insert(d).second)
        return;
    auto* resources = PDFCast<TPDFDictionary>(ResolveOnce(d->GetValue("Resources", false)));
    if (!resources)
        return;
    if (auto* xobjects = PDFCast<TPDFDictionary>(ResolveOnce(resources->GetValue("XObject", false))))
        WalkEntries(XObjectEntries(xobjects, list), list, depth);
    if (auto* patterns = PDFCast<TPDFDictionary>(ResolveOnce(resources->GetValue("Pattern", false))))
        WalkEntries(PatternEntries(patterns, list), list, depth);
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
    if (tree) {
        tree->ForEachPage([&list](int32_t, TPDFDictionary* page) {
            if (!page)
                return;
            CollectResourceImages(page, list, 0);
            CollectAnnotationImages(page, list);
        });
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
    if (stream) {
        // The entry decodes when its kind, bytes or colour are first asked for, so that a list of
        // many large pictures holds only those a caller has asked for and not yet released. Data
        // kept encoded whose kind the dictionary settles reports it without a decode: a caller
        // that writes some images from their stored data, or only asks their kind, never waits
        // for their decode.
        const TPDFImageKind knownKind = decodeFully ? ikNone : KeptImageKind(stream);
        try {
            TPDFImageDecoder::DictionarySize(stream->Dict(), width, height);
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
        TPDFDecodedImage decoded = DecodeImageStream(stream, !decodeFully, FUncompressedPNG);
        width = decoded.Width;
        height = decoded.Height;
        image->SetDecoded(std::move(decoded));
    }
    image->SetObject(objectNumber, generation, width, height);
    image->SetListIndex(GetImageCount());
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
    if (!image)
        return false;
    const int32_t index = image->ListIndex();
    return index >= 0 && index < GetImageCount() && FFoundImages[static_cast<size_t>(index)].get() == image;
}

}  // namespace pdf

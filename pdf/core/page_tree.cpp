#include "pdf/core/page_tree.h"

#include "pdf/core/filter_source.h"
#include "pdf/core/painter.h"
#include "pdf/core/structure.h"

#include <algorithm>
#include <cmath>
#include <unordered_set>

namespace pdf {

namespace {

// Page trees are shallow (a few levels for millions of pages); a deeper one is damaged.
constexpr int kMaxTreeDepth = 256;

// Content streams above this stored size get a successor for new content.
constexpr size_t kMaxOwnContentBytes = 500000;
// The painter takes the page's own content stream whole, up to this decoded size: over a hundred
// times what such a stream may store before it gets a successor, so no content the engine wrote
// is cut, while a stream that only claims to be the engine's and inflates further is not produced.
constexpr size_t PainterContentLimit = size_t(64) << 20;

// A number (a reference resolved one level) as an integer, ties to even; 0 for anything else.
int64_t CountValue(TPDFDictionary* dict, std::string_view key)
{
    auto* num = PDFCast<TPDFNumeric>(dict->GetValue(key, true));
    if (!num)
        return 0;
    const double v = std::nearbyint(num->GetValue());
    if (!(v > -2147483648.0 && v < 2147483648.0))
        return v > 0 ? INT32_MAX : 0;
    return static_cast<int64_t>(v);
}

TPDFObject* ResolveItem(TPDFObject* item)
{
    if (auto* ref = PDFCast<TPDFIndRef>(item))
        return ref->Resolve();
    return item;
}

bool IsOwnContentStream(TPDFStream* stream)
{
    auto* mark = PDFCast<TPDFName>(stream->Dict()->GetValue("LC", false));
    return mark && mark->GetValue() == "iKTW";
}

}  // namespace

TPDFPageTree::TPDFPageTree(TPDFDictionary* root)
    : FPageAnnots(std::make_unique<TPDFAnnots>([this](TPDFObject* page) { return PageNumberInTree(page); })),
      FPainter(std::make_unique<TPDFPainter>(this))
{
    FPainter->FlushHandler = [this](TPDFPainter& painter) { FlushContent(painter.GetContent()); };
    if (root) {
        FRoot = root;
        FStructure = &root->Arena();
    }
    FPainter->SetDecimals(FStructure ? FStructure->NumberDecimals() : 4);
}

TPDFPageTree::~TPDFPageTree() = default;

int32_t TPDFPageTree::PageCount()
{
    int64_t count = FRoot ? CountValue(FRoot, "Count") : 0;
    count = std::clamp<int64_t>(count, 0, FMaxPageCount);
    FPageCache.resize(static_cast<size_t>(count), nullptr);
    return static_cast<int32_t>(count);
}

TPDFIndRef* TPDFPageTree::RegisterObject(TPDFObject* object)
{
    if (!RegisterNewObject || !FStructure)
        return nullptr;
    int32_t number = 0;
    int32_t generation = 0;
    RegisterNewObject(object, number, generation);
    return FStructure->NewIndRef(number, generation);
}

// The state of a walk, kept for the walk for a later page. Per level (the root's Kids, then the
// Kids of each node entered): the next item, the running count there, and the Pages nodes passed
// that were not skipped because their end (the running count plus their Count) reached the page
// sought. The walk for a later page makes every other decision of the walk so far the same way; it
// differs first at the first such node its page lies beyond, which it skips, going on after it.
struct TPDFPageTree::TPageWalk {
    struct TPassed {
        int32_t Index;
        int64_t End;
        int64_t LowestEnd;  // the lowest End of the level up to this node
    };
    struct TLevel {
        TPDFArray* Kids;
        TPDFDictionary* Node;
        int32_t Next;
        int32_t Count;
        std::vector<TPassed> Passed;
    };
    std::vector<TLevel> Levels;
    // The nodes entered, on the path from the root: a node met again is a loop.
    std::unordered_set<const TPDFObject*> Visited;
    TPDFObject* LastRef = nullptr;
};

TPDFDictionary* TPDFPageTree::GetPage(int32_t n)
{
    TPageWalk walk;
    return FindPage(walk, n, PageCount());
}

TPDFDictionary* TPDFPageTree::FindPage(TPageWalk& walk, int32_t n, int32_t pages)
{
    if (n < 1 || n > pages)
        return nullptr;
    FLastParent = FRoot;
    TPDFDictionary* result = nullptr;
    if (auto* kids = PDFCast<TPDFArray>(FRoot->GetValue("Kids", true))) {
        if (kids->GetCount() == pages) {
            FLastRef = kids->GetItem(n - 1);
            auto* page = PDFCast<TPDFDictionary>(ResolveItem(FLastRef));
            if (page && page->GetType() == "Page")
                result = page;
        }
        if (!result) {
            result = ResumeWalk(walk, kids, n);
            if (walk.LastRef)
                FLastRef = walk.LastRef;
        }
    }
    if (static_cast<size_t>(n) <= FPageCache.size())
        FPageCache[static_cast<size_t>(n) - 1] = result;
    return result;
}

TPDFDictionary* TPDFPageTree::MakeReplacementPage()
{
    TPDFStructure& arena = *FStructure;
    TPDFDictionary* page = arena.NewDictionary();
    page->SetValue("Type", arena.NewCommonName("Page"));
    if (FLastParent)
        page->SetValue("Parent", arena.NewIndRef(FLastParent->ObjectNumber(), FLastParent->GenerationNumber()));
    page->SetValue("Resources", arena.NewDictionary());
    const int32_t box[4] = {0, 0, 612, 792};
    page->SetValue("MediaBox", arena.NewIntegerArray(box));
    page->SetValue("CropBox", arena.NewIntegerArray(box));
    page->SetValue("Rotate", arena.NewNumeric(0));
    return page;
}

void TPDFPageTree::ForEachPage(const std::function<void(int32_t n, TPDFDictionary* page)>& visit)
{
    const int32_t pages = PageCount();
    TPageWalk walk;
    for (int32_t n = 1; n <= pages; ++n)
        visit(n, FindPage(walk, n, pages));
}

TPDFDictionary* TPDFPageTree::ResumeWalk(TPageWalk& walk, TPDFArray* rootKids, int32_t n)
{
    auto& levels = walk.Levels;
    if (levels.empty()) {
        levels.push_back({rootKids, FRoot, 0, 0, {}});
        walk.Visited.insert(FRoot);
    }
    // The first node passed, nearest the root and then in Kids order, that page n lies beyond:
    // the walk for n skips it and goes on after it at its level, leaving the levels below.
    for (size_t j = 0; j < levels.size(); ++j) {
        auto& passed = levels[j].Passed;
        if (passed.empty() || passed.back().LowestEnd >= n)
            continue;
        auto turn = std::partition_point(passed.begin(), passed.end(),
                                         [n](const TPageWalk::TPassed& p) { return p.LowestEnd >= n; });
        levels[j].Next = turn->Index + 1;
        levels[j].Count = static_cast<int32_t>(std::max<int64_t>(turn->End, INT32_MIN));
        walk.LastRef = levels[j].Kids->GetItem(turn->Index);
        passed.erase(turn, passed.end());
        while (levels.size() > j + 1) {
            walk.Visited.erase(levels.back().Node);
            levels.pop_back();
        }
        break;
    }
    FLastParent = levels.back().Node;
    for (;;) {
        const int depth = static_cast<int>(levels.size()) - 1;
        TPageWalk::TLevel& level = levels.back();
        TPDFArray* kids = level.Kids;
        int32_t& c = level.Count;
        TPDFDictionary* enter = nullptr;
        TPDFArray* enterKids = nullptr;
        while (!enter && level.Next < kids->GetCount()) {
            const int32_t i = level.Next++;
            auto* ref = PDFCast<TPDFIndRef>(kids->GetItem(i));
            if (!ref)
                continue;
            walk.LastRef = ref;
            if (auto* node = PDFCast<TPDFDictionary>(ref->Resolve())) {
                ByteString type = node->GetType();
                if (type.empty() && node->IndexOfKey("Kids") >= 0)
                    type = "Pages";
                if (type == "Pages") {
                    const int64_t s = static_cast<int64_t>(c) + CountValue(node, "Count");
                    if (s < n) {
                        c = static_cast<int32_t>(std::max<int64_t>(s, INT32_MIN));
                        continue;
                    }
                    const int64_t lowest = level.Passed.empty() ? s : std::min(s, level.Passed.back().LowestEnd);
                    level.Passed.push_back({i, s, lowest});
                    // A node entered twice in one walk is a loop: it is not entered again.
                    enterKids = PDFCast<TPDFArray>(node->GetValue("Kids", true));
                    if (enterKids && depth < kMaxTreeDepth && !walk.Visited.count(node))
                        enter = node;
                } else if (type == "Page") {
                    // Counted when found too: the walk for a later page passes it.
                    if (++c == n)
                        return node;
                }
                continue;
            }
            if (!FStructure || !RegisterNewObject)
                continue;
            TPDFDictionary* page = MakeReplacementPage();
            TPDFIndRef* newRef = RegisterObject(page);
            kids->SetItem(i, newRef);
            walk.LastRef = newRef;
            if (++c == n)
                return page;
        }
        if (!enter)
            return nullptr;
        walk.Visited.insert(enter);
        FLastParent = enter;
        const int32_t count = c;
        levels.push_back({enterKids, enter, 0, count, {}});
    }
}

TPDFStream* TPDFPageTree::NewContentStream(bool marked, TPDFIndRef*& ref)
{
    TPDFStream* stream = FStructure->NewStream(ByteString(), false);
    if (marked)
        stream->Dict()->SetValue("LC", FStructure->NewCommonName("iKTW"));
    ref = RegisterObject(stream);
    return stream;
}

void TPDFPageTree::SelectPage(int32_t n)
{
    if (n < 1 || n > PageCount())
        n = FCurrentPageNumber;
    FPageReady = false;
    TPDFDictionary* page = nullptr;
    if (n >= 1 && static_cast<size_t>(n) <= FPageCache.size())
        page = FPageCache[static_cast<size_t>(n) - 1];
    if (!page)
        page = GetPage(n);
    if (!page || !FStructure)
        return;
    FCurrentPageNumber = n;
    FCurrentPage = page;
    FContentStreams.clear();

    if (auto* annots = PDFCast<TPDFArray>(page->GetValue("Annots", true)))
        FPageAnnots->Attach(annots);
    else
        FPageAnnots->Reset();

    TPDFArray* contents = nullptr;
    TPDFObject* value = page->GetValue("Contents", false);
    TPDFIndRef* ref = nullptr;
    if (!value) {
        NewContentStream(true, ref);
        contents = FStructure->NewArray();
        if (ref)
            contents->Add(ref);
        page->SetValue("Contents", contents);
    } else if (auto* contentRef = PDFCast<TPDFIndRef>(value)) {
        contents = PDFCast<TPDFArray>(contentRef->Resolve());
        if (!contents) {
            contents = FStructure->NewArray();
            contents->Add(contentRef);
            page->RemoveKey("Contents");
            page->SetValue("Contents", contents);
        }
    } else {
        contents = PDFCast<TPDFArray>(value);
    }
    if (!contents)
        return;

    auto* last = PDFCast<TPDFStream>(ResolveItem(contents->GetItem(contents->GetCount() - 1)));
    if (!last || !IsOwnContentStream(last) || last->RawData().size() > kMaxOwnContentBytes) {
        NewContentStream(true, ref);
        if (ref)
            contents->Add(ref);
    }
    for (int32_t i = 0; i < contents->GetCount(); ++i) {
        auto* stream = PDFCast<TPDFStream>(ResolveItem(contents->GetItem(i)));
        if (!stream) {
            stream = NewContentStream(false, ref);
            if (ref)
                contents->SetItem(i, ref);
        }
        FContentStreams.push_back(stream);
    }
    // The reset must not write the old page's content into this page: the handler is detached.
    FPainter->SetDecimals(FStructure->NumberDecimals());
    auto handler = std::move(FPainter->FlushHandler);
    FPainter->FlushHandler = nullptr;
    FPainter->Reset();
    FPainter->FlushHandler = std::move(handler);
    if (!FContentStreams.empty())
        FPainter->SetContent(DecodedPrefix(*FContentStreams.back(), PainterContentLimit));
    FPageReady = true;
}

TPDFDictionary* TPDFPageTree::GetResources()
{
    if (!FCurrentPage || !FStructure)
        return nullptr;
    TPDFObject* value = FCurrentPage->GetValue("Resources", false);
    if (!value) {
        GetPage(FCurrentPageNumber);
        if (FLastParent && FLastParent != FCurrentPage)
            value = FLastParent->GetValue("Resources", false);
        if (!value) {
            value = FStructure->NewDictionary();
            FCurrentPage->SetValue("Resources", value);
        }
    }
    value = ResolveItem(value);
    auto* resources = PDFCast<TPDFDictionary>(value);
    if (!resources) {
        FCurrentPage->RemoveKey("Resources");
        resources = FStructure->NewDictionary();
        FCurrentPage->SetValue("Resources", resources);
    }
    return resources;
}

void TPDFPageTree::AddFontToPage(const plat::ByteString& resourceName, TPDFIndRef* fontRef)
{
    TPDFDictionary* resources = GetResources();
    if (!resources || !fontRef)
        return;
    TPDFObject* value = resources->GetValue("Font", false);
    if (!value) {
        value = FStructure->NewDictionary();
        resources->SetValue("Font", value);
    }
    value = ResolveItem(value);
    auto* fonts = PDFCast<TPDFDictionary>(value);
    if (!fonts) {
        resources->RemoveKey("Font");
        fonts = FStructure->NewDictionary();
        resources->SetValue("Font", fonts);
    }
    TPDFObject* existing = fonts->GetValue(resourceName, false);
    if (!existing) {
        fonts->SetValue(resourceName, fontRef);
        return;
    }
    if (auto* old = PDFCast<TPDFIndRef>(existing)) {
        if (old->ObjectRef() != fontRef->ObjectRef() || old->GenerationRef() != fontRef->GenerationRef())
            fonts->SetValue(resourceName, fontRef);
    }
}

TPDFIndRef* TPDFPageTree::GetPageRef(int32_t n)
{
    TPDFDictionary* page = GetPage(n);
    TPDFObject* ref = page ? FLastRef : nullptr;
    GetPage(FCurrentPageNumber);
    return PDFCast<TPDFIndRef>(ref);
}

int32_t TPDFPageTree::PageNumberInTree(TPDFObject* page)
{
    if (!page)
        return 0;
    if (FRoot) {
        auto* kids = PDFCast<TPDFArray>(FRoot->GetValue("Kids", true));
        if (kids && kids->GetCount() == PageCount()) {
            for (int32_t i = 0; i < kids->GetCount(); ++i) {
                auto* ref = PDFCast<TPDFIndRef>(kids->GetItem(i));
                if (ref && ref->ObjectRef() == page->ObjectNumber() &&
                    ref->GenerationRef() == page->GenerationNumber())
                    return i + 1;
            }
        }
    }
    return PageNumberOfObject ? PageNumberOfObject(page) : 0;
}

void TPDFPageTree::FlushContent(const plat::ByteString& content)
{
    if (!FContentStreams.empty())
        FContentStreams.back()->SetData(content, false);
}

}  // namespace pdf

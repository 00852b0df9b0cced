// The page tree: numbers the pages of a document's "Pages" tree, finds the dictionary of page n
// (directly when the root's "Kids" is flat, else by a depth-first walk that skips subtrees by
// their "Count"), replaces missing page objects, and keeps a current page prepared for writing.
#pragma once

#include "pdf/core/annots.h"
#include "platform/object.h"
#include "platform/types.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace pdf {

class TPDFArray;
class TPDFDictionary;
class TPDFIndRef;
class TPDFObject;
class TPDFPainter;
class TPDFStream;
class TPDFStructure;

class TPDFPageTree : public plat::TObject {
public:
    // root: the root Pages dictionary, or nil for an empty tree. The owner installs its services
    // and then selects page 1.
    explicit TPDFPageTree(TPDFDictionary* root = nullptr);
    ~TPDFPageTree() override;

    // Services of the document; an unset service is not called.
    std::function<void(int32_t number)> LoadObjectDeep;
    std::function<void(int32_t number, int32_t generation)> RemoveObject;
    std::function<int32_t(TPDFObject* page)> PageNumberOfObject;
    // Registers a new indirect object and gives its number and generation.
    std::function<void(TPDFObject* object, int32_t& number, int32_t& generation)> RegisterNewObject;

    // The root's "Count" (0 when missing or negative), at most MaxPageCount().
    int32_t PageCount();
    // The dictionary of page n (1-based), or nil.
    TPDFDictionary* GetPage(int32_t n);
    // Calls visit for n = 1..PageCount() with what GetPage(n) gives (nil too), leaving the page
    // cache, LastParent and the last Kids item as GetPage(n) leaves them. Each walk goes on from
    // where the walk for the page before stopped, so a tree costs one walk, not one per page.
    // visit must not change the tree.
    void ForEachPage(const std::function<void(int32_t n, TPDFDictionary* page)>& visit);
    // Makes page n current (stays on the current page when n is out of range).
    void SelectPage(int32_t n);
    // The current page's Resources (its parent's when the page has none).
    TPDFDictionary* GetResources();
    // Enters a font under its resource name in the current page's font resources.
    void AddFontToPage(const plat::ByteString& resourceName, TPDFIndRef* fontRef);
    // The "Kids" reference of page n, or nil.
    TPDFIndRef* GetPageRef(int32_t n);
    // The number of the page that object is, or 0.
    int32_t PageNumberInTree(TPDFObject* page);
    // Stores the writer's content as the data of the current page's last content stream.
    void FlushContent(const plat::ByteString& content);

    // A bound for the page count, so that a "Count" from a damaged file cannot size the page
    // cache beyond what the file can hold. The document sets it to its number of objects.
    int32_t MaxPageCount() const { return FMaxPageCount; }
    void SetMaxPageCount(int32_t limit) { FMaxPageCount = limit < 0 ? 0 : limit; }

    TPDFDictionary* Root() const { return FRoot; }
    TPDFStructure* Structure() const { return FStructure; }
    int32_t CurrentPageNumber() const { return FCurrentPageNumber; }
    TPDFDictionary* CurrentPage() const { return FCurrentPage; }
    bool PageReady() const { return FPageReady; }
    const std::vector<TPDFStream*>& ContentStreams() const { return FContentStreams; }
    TPDFDictionary* LastParent() const { return FLastParent; }
    // The Kids item visited last by the lookup of a page.
    TPDFObject* LastRef() const { return FLastRef; }
    TPDFAnnots& PageAnnots() { return *FPageAnnots; }
    // The content writer, loaded with the current page's last content stream when a page is
    // selected; its changes come back through FlushContent.
    TPDFPainter& Painter() { return *FPainter; }

private:
    struct TPageWalk;
    // Page n of pages, as GetPage gives it, its walk going on from the walk's state (empty: from
    // the root). The walk is kept for a later page.
    TPDFDictionary* FindPage(TPageWalk& walk, int32_t n, int32_t pages);
    // The walk for page n, going on from the walk's state (empty: from the root's Kids).
    TPDFDictionary* ResumeWalk(TPageWalk& walk, TPDFArray* rootKids, int32_t n);
    TPDFDictionary* MakeReplacementPage();
    TPDFStream* NewContentStream(bool marked, TPDFIndRef*& ref);
    TPDFIndRef* RegisterObject(TPDFObject* object);

    TPDFDictionary* FRoot = nullptr;
    TPDFStructure* FStructure = nullptr;
    int32_t FCurrentPageNumber = 0;
    TPDFDictionary* FCurrentPage = nullptr;
    bool FPageReady = false;
    std::vector<TPDFDictionary*> FPageCache;
    std::vector<TPDFStream*> FContentStreams;
    TPDFDictionary* FLastParent = nullptr;
    TPDFObject* FLastRef = nullptr;
    int32_t FMaxPageCount = INT32_MAX;
    std::unique_ptr<TPDFAnnots> FPageAnnots;
    std::unique_ptr<TPDFPainter> FPainter;
};

}  // namespace pdf

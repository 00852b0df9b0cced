#include "pdf/core/page_tree.h"

#include "pdf/core/document.h"
#include "pdf/core/flate.h"
#include "pdf/core/painter.h"
#include "pdf/core/structure.h"
#include "pdf_builder.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

using namespace pdf;
using pdftest::PdfBuilder;

// Opens a document made of the given objects (1 is the catalog, 2 the root Pages node).
struct Opened {
    explicit Opened(PdfBuilder& b)
    {
        b.XRefTable("/Root 1 0 R");
        result = doc.LoadFromBytes(b.Data, u"");
    }
    TPDFPageTree& tree() { return *doc.PageTree(); }
    TPDFDocument doc;
    TPDFLoadResult result;
};

ByteString Note(TPDFDictionary* page)
{
    auto* s = page ? PDFCast<TPDFString>(page->GetValue("Note", false)) : nullptr;
    return s ? s->GetValue() : ByteString("-");
}

TEST(PageTree, FlatAndNestedLookups)
{
    PdfBuilder b;
    b.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.Object(2, "<< /Type /Pages /Count 5 /Kids [3 0 R 4 0 R] >>");
    b.Object(3, "<< /Type /Pages /Count 2 /Kids [5 0 R 6 0 R] >>");
    b.Object(4, "<< /Count 3 /Kids [7 0 R 8 0 R 9 0 R] >>");  // no Type: walked as a Pages node
    for (int i = 5; i <= 9; ++i)
        b.Object(i, "<< /Type /Page /Note (p" + std::to_string(i - 4) + ") /Contents 20 0 R >>");
    b.Stream(20, "", "q Q");
    Opened o(b);
    ASSERT_EQ(o.result, lrOpened);
    EXPECT_EQ(o.tree().PageCount(), 5);
    for (int n = 1; n <= 5; ++n)
        EXPECT_EQ(Note(o.tree().GetPage(n)), std::string("p") + std::to_string(n));
    o.tree().GetPage(4);
    EXPECT_EQ(o.tree().LastParent()->ObjectNumber(), 4);
    EXPECT_EQ(o.tree().GetPage(0), nullptr);
    EXPECT_EQ(o.tree().GetPage(6), nullptr);
    EXPECT_EQ(o.tree().GetPageRef(4)->ObjectRef(), 8);
    EXPECT_EQ(o.doc.PageNumberOfObject(o.tree().GetPage(5)), 5);

    PdfBuilder flat;
    flat.SimpleDocument(3);
    Opened f(flat);
    ASSERT_EQ(f.result, lrOpened);
    EXPECT_EQ(f.tree().GetPage(2)->ObjectNumber(), 4);
    EXPECT_EQ(f.tree().LastParent(), f.tree().Root());
    EXPECT_EQ(f.tree().PageNumberInTree(f.tree().GetPage(3)), 3);
}

TEST(PageTree, MissingPageObjectIsReplaced)
{
    PdfBuilder b;
    b.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.Object(2, "<< /Type /Pages /Count 1 /Kids [9 0 R] >>");
    Opened o(b);
    ASSERT_EQ(o.result, lrOpened);
    TPDFDictionary* page = o.tree().GetPage(1);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->GetType(), "Page");
    auto* box = PDFCast<TPDFArray>(page->GetValue("MediaBox", false));
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(PDFCast<TPDFNumeric>(box->GetItem(3))->GetValue(), 792);
    EXPECT_EQ(PDFCast<TPDFIndRef>(page->GetValue("Parent", false))->ObjectRef(), 2);
    auto* kids = PDFCast<TPDFArray>(o.tree().Root()->GetValue("Kids", false));
    auto* ref = PDFCast<TPDFIndRef>(kids->GetItem(0));
    EXPECT_NE(ref->ObjectRef(), 9);
    EXPECT_EQ(ref->Resolve(), page);
}

TEST(PageTree, LoopsAndBogusCountsEnd)
{
    struct Case {
        const char* name;
        std::vector<std::pair<int, std::string>> objects;
        int32_t pages;
    } cases[] = {
        {"Kids refer to the root", {{2, "<< /Type /Pages /Count 3 /Kids [2 0 R 3 0 R] >>"}, {3, "<< /Type /Page >>"}}, 3},
        {"two nodes refer to each other",
         {{2, "<< /Type /Pages /Count 2 /Kids [3 0 R] >>"}, {3, "<< /Type /Pages /Count 2 /Kids [2 0 R 4 0 R] >>"},
          {4, "<< /Type /Page >>"}},
         3},
        {"a Count far beyond the file", {{2, "<< /Type /Pages /Count 2147483647 /Kids [3 0 R] >>"}, {3, "<< /Type /Page >>"}}, 3},
        {"a negative Count", {{2, "<< /Type /Pages /Count -5 /Kids [3 0 R] >>"}, {3, "<< /Type /Page >>"}}, 0},
    };
    for (const auto& c : cases) {
        PdfBuilder b;
        b.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
        for (const auto& [n, text] : c.objects)
            b.Object(n, text);
        Opened o(b);
        ASSERT_EQ(o.result, lrOpened) << c.name;
        // Never more pages than the document has objects.
        EXPECT_LE(o.tree().PageCount(), o.doc.ObjectCount()) << c.name;
        if (c.pages == 0) {
            EXPECT_EQ(o.tree().PageCount(), 0) << c.name;
            continue;
        }
        for (int32_t n = 1; n <= o.tree().PageCount(); ++n)
            o.tree().GetPage(n);
        EXPECT_NE(o.tree().GetPage(1), nullptr) << c.name;
    }

    // A chain of nodes thousands deep, each the only kid of the one before.
    PdfBuilder deep;
    deep.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    const int depth = 5000;
    for (int i = 2; i < depth; ++i)
        deep.Object(i, "<< /Type /Pages /Count 1 /Kids [" + std::to_string(i + 1) + " 0 R] >>");
    deep.Object(depth, "<< /Type /Page >>");
    Opened o(deep);
    ASSERT_EQ(o.result, lrOpened);
    EXPECT_EQ(o.tree().GetPage(1), nullptr);  // beyond the depth a real tree can have
}

// Random page trees, damaged in every way a lookup has to survive: Counts wrong, negative,
// missing or huge, nodes without a Type, Kids that are no array, loops to the node itself or an
// ancestor, missing objects (replaced on the way), direct dictionaries in Kids, other types, and
// chains deeper than a real tree can be.
class RandomTree {
public:
    explicit RandomTree(uint32_t seed) : FRng(seed) {}

    std::string Build()
    {
        FBuilder.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
        FNodes.push_back(2);
        int pages = 0;
        std::vector<std::string> kids;
        const int n = Pick(1, 6);
        for (int i = 0; i < n; ++i)
            kids.push_back(Item(1, pages));
        // Sometimes as many items as the Count says, so that lookups try the flat road first.
        const int count = Chance(30) ? static_cast<int>(kids.size()) : Counted(pages);
        FBuilder.Object(2, "<< /Type /Pages /Count " + std::to_string(count) + " /Kids [" + Join(kids) + "] >>");
        FBuilder.XRefTable("/Root 1 0 R");
        return FBuilder.Data;
    }

private:
    int Pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(FRng); }
    bool Chance(int percent) { return Pick(1, 100) <= percent; }
    int NewNumber()
    {
        if (Chance(5))
            ++FNext;  // a gap: a number no object has
        return FNext++;
    }
    static std::string Ref(int number) { return std::to_string(number) + " 0 R"; }
    static std::string Join(const std::vector<std::string>& items)
    {
        std::string out;
        for (const auto& item : items)
            out += item + " ";
        return out;
    }

    // The Count written for a node holding `pages` pages: mostly right, else off or bogus.
    int Counted(int pages)
    {
        switch (Pick(0, 9)) {
        case 0: return pages + Pick(1, 3);
        case 1: return pages - Pick(1, 3);
        case 2: return -Pick(1, 50);
        case 3: return Pick(0, 40);
        default: return pages;
        }
    }

    std::string Item(int depth, int& pages)
    {
        const int roll = Pick(1, 100);
        if (roll <= 6) {  // a missing object: a replacement page is made for it
            ++pages;
            return Ref(NewNumber() + 1000);
        }
        if (roll <= 9)
            return "<< /Type /Page /Note (direct) >>";
        if (roll <= 13 && !FNodes.empty())  // a loop (or a node shared by two parents)
            return Ref(FNodes[static_cast<size_t>(Pick(0, static_cast<int>(FNodes.size()) - 1))]);
        if (roll <= 16) {
            const int number = NewNumber();
            FBuilder.Object(number, Chance(50) ? "<< /Type /Annot >>" : "42");
            return Ref(number);
        }
        if (roll <= 18 && depth < 3) {  // a chain of single nodes, sometimes deeper than the limit
            const int length = Pick(240, 270);
            const int first = NewNumber();
            int number = first;
            int below = 0;
            const std::string end = Item(depth + length, below);
            for (int i = 0; i < length; ++i) {
                const int next = i + 1 < length ? NewNumber() : 0;
                FBuilder.Object(number, "<< /Type /Pages /Count " + std::to_string(below) + " /Kids [" +
                                            (next ? Ref(next) : end) + "] >>");
                number = next;
            }
            pages += below;
            return Ref(first);
        }
        if (roll <= 55 && depth < 6) {
            const int number = NewNumber();
            FNodes.push_back(number);
            int below = 0;
            std::vector<std::string> kids;
            const int n = Pick(0, 5);
            for (int i = 0; i < n; ++i)
                kids.push_back(Item(depth + 1, below));
            FNodes.pop_back();
            FShared.push_back(number);
            const char* type = Chance(15) ? "" : Chance(5) ? "/Type /Outlines " : "/Type /Pages ";
            std::string kidsValue = "[" + Join(kids) + "]";
            if (Chance(5))
                kidsValue = Chance(50) ? "7" : Ref(number);  // no array (or the node itself)
            std::string count = Chance(5) ? "" : "/Count " + std::to_string(Counted(below)) + " ";
            FBuilder.Object(number, "<< " + std::string(type) + count + "/Kids " + kidsValue + " >>");
            pages += below;
            return Ref(number);
        }
        if (roll <= 58 && !FShared.empty()) {  // a finished node met again elsewhere in the tree
            return Ref(FShared[static_cast<size_t>(Pick(0, static_cast<int>(FShared.size()) - 1))]);
        }
        const int number = NewNumber();
        ++pages;
        FBuilder.Object(number, std::string(Chance(5) ? "<< " : "<< /Type /Page ") + "/Note (p" +
                                    std::to_string(number) + ") >>");
        return Ref(number);
    }

    std::mt19937 FRng;
    PdfBuilder FBuilder;
    std::vector<int> FNodes;   // the nodes on the path being built
    std::vector<int> FShared;  // the nodes finished
    int FNext = 3;
};

// What a lookup leaves: the page, the node whose Kids held it and the last Kids item visited.
std::string Lookup(TPDFPageTree& tree, TPDFDictionary* page)
{
    auto number = [](TPDFObject* object) {
        return object ? std::to_string(object->ObjectNumber()) + "." + std::to_string(object->GenerationNumber())
                      : std::string("nil");
    };
    auto* ref = PDFCast<TPDFIndRef>(tree.LastRef());
    return number(page) + " " + Note(page) + " parent " + number(tree.LastParent()) + " item " +
           (ref ? ref->AsText() : tree.LastRef() ? "direct" : "nil");
}

TEST(PageTree, EveryPageInOneWalkIsWhatEachLookupFinds)
{
    for (uint32_t seed = 1; seed <= 3000; ++seed) {
        const std::string data = RandomTree(seed).Build();
        TPDFDocument walked;
        TPDFDocument looked;
        ASSERT_EQ(walked.LoadFromBytes(data, u""), lrOpened) << seed;
        ASSERT_EQ(looked.LoadFromBytes(data, u""), lrOpened) << seed;
        TPDFPageTree& tree = *walked.PageTree();
        std::vector<std::string> inOneWalk;
        tree.ForEachPage([&](int32_t n, TPDFDictionary* page) {
            inOneWalk.push_back(std::to_string(n) + ": " + Lookup(tree, page));
        });
        std::vector<std::string> oneByOne;
        TPDFPageTree& other = *looked.PageTree();
        for (int32_t n = 1; n <= other.PageCount(); ++n)
            oneByOne.push_back(std::to_string(n) + ": " + Lookup(other, other.GetPage(n)));
        ASSERT_EQ(inOneWalk, oneByOne) << "seed " << seed;
        // The same replacement pages were made, and the cache holds what was found.
        EXPECT_EQ(walked.ObjectCount(), looked.ObjectCount()) << seed;
        for (int32_t n = 1; n <= tree.PageCount(); ++n) {
            tree.SelectPage(n);
            other.SelectPage(n);
            EXPECT_EQ(Lookup(tree, tree.CurrentPage()), Lookup(other, other.CurrentPage())) << seed;
        }
    }
}

TEST(PageTree, SelectingAPageMakesItsContentsAnArrayEndingInAMarkedStream)
{
    PdfBuilder b;
    b.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.Object(2, "<< /Type /Pages /Count 2 /Kids [3 0 R 4 0 R] >>");
    b.Object(3, "<< /Type /Page /Parent 2 0 R /Contents 7 0 R >>");
    b.Object(4, "<< /Type /Page /Parent 2 0 R /Contents [8 0 R 9 0 R] >>");
    b.Stream(7, "/Filter /FlateDecode", FlateCompress("1 0 0 RG"));
    b.Stream(8, "", "q");
    b.Stream(9, "/LC /iKTW", std::string(500001, ' '));
    b.XRefTable("/Root 1 0 R");
    TPDFDocument doc;
    ASSERT_EQ(doc.LoadFromBytes(b.Data, u""), lrOpened);
    TPDFPageTree& tree = *doc.PageTree();

    // Page 1 was selected at open: [7 0 R n 0 R] with a new, marked, empty stream n.
    TPDFDictionary* page1 = tree.GetPage(1);
    auto* contents = PDFCast<TPDFArray>(page1->GetValue("Contents", false));
    ASSERT_NE(contents, nullptr);
    ASSERT_EQ(contents->GetCount(), 2);
    EXPECT_EQ(PDFCast<TPDFIndRef>(contents->GetItem(0))->ObjectRef(), 7);
    auto* own = PDFCast<TPDFStream>(PDFCast<TPDFIndRef>(contents->GetItem(1))->Resolve());
    ASSERT_NE(own, nullptr);
    EXPECT_TRUE(own->RawData().empty());
    EXPECT_EQ(PDFCast<TPDFName>(own->Dict()->GetValue("LC", false))->GetValue(), "iKTW");
    EXPECT_TRUE(tree.PageReady());
    EXPECT_EQ(tree.ContentStreams().size(), 2u);

    // Selecting it again adds nothing; the content writer holds the last stream's decoded content
    // and gives its changes back to that stream.
    tree.Painter().WriteText("junk");
    tree.SelectPage(1);
    EXPECT_EQ(contents->GetCount(), 2);
    EXPECT_EQ(tree.Painter().GetContent(), "\n");
    EXPECT_TRUE(own->RawData().empty());
    tree.Painter().WriteText("0 g");
    tree.Painter().NotifyChanged();
    EXPECT_EQ(own->RawData(), "0 g\n");

    // Page 2's marked stream is above 500000 bytes: it gets a successor.
    tree.SelectPage(2);
    EXPECT_EQ(tree.CurrentPageNumber(), 2);
    auto* contents2 = PDFCast<TPDFArray>(tree.GetPage(2)->GetValue("Contents", false));
    EXPECT_EQ(contents2->GetCount(), 3);
    // Out of range: stays on the current page.
    tree.SelectPage(9);
    EXPECT_EQ(tree.CurrentPageNumber(), 2);
}

TEST(PageTree, ResourcesComeFromThePageOrItsParent)
{
    PdfBuilder b;
    b.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.Object(2, "<< /Type /Pages /Count 1 /Kids [3 0 R] /Resources << /ProcSet [/PDF] >> >>");
    b.Object(3, "<< /Type /Page /Parent 2 0 R >>");
    b.XRefTable("/Root 1 0 R");
    TPDFDocument doc;
    ASSERT_EQ(doc.LoadFromBytes(b.Data, u""), lrOpened);
    TPDFPageTree& tree = *doc.PageTree();
    TPDFDictionary* resources = tree.GetResources();
    auto* parentResources = PDFCast<TPDFDictionary>(tree.Root()->GetValue("Resources", false));
    EXPECT_EQ(resources, parentResources);

    TPDFIndRef* font = doc.Structure()->NewIndRef(40, 0);
    tree.AddFontToPage("F1", font);
    auto* fonts = PDFCast<TPDFDictionary>(parentResources->GetValue("Font", false));
    ASSERT_NE(fonts, nullptr);
    EXPECT_EQ(fonts->GetValue("F1", false), font);
    tree.AddFontToPage("F1", doc.Structure()->NewIndRef(41, 0));  // another object replaces it
    EXPECT_EQ(PDFCast<TPDFIndRef>(fonts->GetValue("F1", false))->ObjectRef(), 41);
}

}  // namespace

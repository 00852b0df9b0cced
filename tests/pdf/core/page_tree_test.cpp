#include "pdf/core/page_tree.h"

#include "pdf/core/document.h"
#include "pdf/core/flate.h"
#include "pdf/core/painter.h"
#include "pdf/core/structure.h"
#include "pdf_builder.h"

#include <gtest/gtest.h>

#include <string>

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

/*
 * Exercises TPDFDocument through a blank new document, the Info dictionary and its XMP mirror,
 * standard fonts, and written files that are read back. The fixed object layout of a new document
 * is checked first. Later tests load files assembled with PdfBuilder and edit Info entries whose
 * values may be indirect strings, streams or arrays. The last tests write files with
 * pdftest::WritePdfFile and parse them again. When qpdf and pdftotext are installed, the files
 * also go through them via a temporary file and a shell pipe.
 */
#include "pdf/core/document.h"

#include "pdf/core/flate.h"
#include "pdf/core/font.h"
#include "pdf/core/page_tree.h"
#include "pdf/core/painter.h"
#include "pdf/core/structure.h"
#include "pdf/core/types.h"
#include "pdf/core/xmp.h"
#include "pdf_builder.h"
#include "pdf_file_writer.h"
#include "platform/sysutils.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

using namespace pdf;
using pdftest::PdfBuilder;

TPDFObject* Obj(TPDFDocument& doc, int32_t number) { return doc.LookupObject(number, 0); }

// Gives -1 for any value that PDFCast does not turn into a TPDFIndRef, so a direct value where a
// reference was expected fails the comparison instead of crashing.
int32_t RefNumber(TPDFObject* object)
{
    auto* ref = PDFCast<TPDFIndRef>(object);
    return ref ? ref->ObjectRef() : -1;
}

ByteString InfoText(TPDFDocument& doc, const char* key)
{
    auto* s = PDFCast<TPDFString>(doc.GetInfo()->GetValue(key, true));
    return s ? s->GetValue() : ByteString("<none>");
}

// Expected layout: Pages is object 1, the page 2, the catalog 3, Info 4 and the content stream 5.
// The trailer Size is therefore 6, one past the highest number.
TEST(NewDocument, IsABlankLetterPageWithItsCatalogInfoAndIdentifier)
{
    TPDFDocument doc;
    ASSERT_EQ(doc.NewBlankDocument(), 1);
    EXPECT_EQ(doc.HeaderVersion(), "1.4");
    TPDFDictionary* trailer = doc.Trailer();
    EXPECT_EQ(RefNumber(trailer->GetValue("Root", false)), 3);
    EXPECT_EQ(RefNumber(trailer->GetValue("Info", false)), 4);
    EXPECT_EQ(doc.GetRoot()->AsText(), "<<\n/Type /Catalog\n/Pages 1 0 R\n>>\n");
    EXPECT_EQ(doc.GetInfo()->GetCount(), 0);
    EXPECT_EQ(doc.GetPages(), Obj(doc, 1));
    EXPECT_EQ(doc.GetPages()->AsText(), "<<\n/Type /Pages\n/Count 1\n/Kids [ 2 0 R ]\n>>\n");

    // Both ID entries are the same string object: 16 bytes, written in hex notation.
    auto* ids = PDFCast<TPDFArray>(trailer->GetValue("ID", false));
    ASSERT_NE(ids, nullptr);
    ASSERT_EQ(ids->GetCount(), 2);
    auto* id = PDFCast<TPDFString>(ids->GetItem(0));
    ASSERT_NE(id, nullptr);
    EXPECT_EQ(id, ids->GetItem(1));
    EXPECT_EQ(id->GetValue().size(), 16u);
    EXPECT_EQ(id->Notation(), PDFStringHex);

    TPDFPageTree& tree = *doc.PageTree();
    EXPECT_EQ(tree.PageCount(), 1);
    EXPECT_EQ(tree.CurrentPageNumber(), 1);
    EXPECT_TRUE(tree.PageReady());
    TPDFDictionary* page = tree.GetPage(1);
    ASSERT_EQ(page, Obj(doc, 2));
    EXPECT_EQ(page->GetValue("MediaBox", false)->AsText(), "[ 0 0 612 792 ]");
    EXPECT_EQ(page->GetValue("CropBox", false)->AsText(), "[ 0 0 612 792 ]");
    EXPECT_EQ(RefNumber(page->GetValue("Parent", false)), 1);
    auto* resources = PDFCast<TPDFDictionary>(page->GetValue("Resources", false));
    ASSERT_NE(resources, nullptr);
    EXPECT_EQ(resources->GetValue("ProcSet", false)->AsText(), "[ /PDF /Text /ImageB /ImageC /ImageI ]");
    // Selecting the page gave it the engine's own content stream, object 5.
    EXPECT_EQ(page->GetValue("Contents", false)->AsText(), "[ 5 0 R ]");
    auto* content = PDFCast<TPDFStream>(Obj(doc, 5));
    ASSERT_NE(content, nullptr);
    EXPECT_EQ(content->Dict()->GetValue("LC", false)->AsText(), "/iKTW");
    EXPECT_EQ(trailer->GetInteger("Size", 0), 6);

    // A second new document starts again from object 1.
    ASSERT_EQ(doc.NewBlankDocument(), 1);
    // The object count returns to 5, showing that the first document's objects were dropped rather
    // than kept alongside the new ones.
    EXPECT_EQ(doc.ObjectCount(), 5);
    EXPECT_EQ(RefNumber(doc.Trailer()->GetValue("Root", false)), 3);
    EXPECT_EQ(doc.PageTree()->PageCount(), 1);
}

// ASCII text stays a literal single-byte string. Text outside PDFDocEncoding becomes UTF-16BE
// behind the FE FF marker, and the euro sign maps to a single byte.
TEST(DocumentInfo, SetInfoStoresTextStringsAndMirrorsIntoXmp)
{
    TPDFDocument doc;
    doc.NewBlankDocument();
    doc.SetInfo("Title", u"Annual Report");
    doc.SetInfo("Author", u"\u5F20\u4F1F");
    doc.SetInfo("Subject", u"\u20ACuro");  // PDFDocEncoding holds the euro sign
    doc.SetInfo("ModDate", u"D:20120315143005+01'00'");
    doc.SetInfo("Custom", u"x");
    EXPECT_EQ(InfoText(doc, "Title"), "Annual Report");
    EXPECT_EQ(InfoText(doc, "Author"), ByteString("\xFE\xFF\x5F\x20\x4F\x1F", 6));
    EXPECT_EQ(InfoText(doc, "Subject"), "\xA0uro");
    EXPECT_EQ(InfoText(doc, "Custom"), "x");
    EXPECT_EQ(PDFCast<TPDFString>(doc.GetInfo()->GetValue("Title", false))->Notation(), PDFStringLiteral);

    // Each SetInfo also updates the XMP packet: Title to Title, Author to Creator, Subject to
    // Description, and ModDate to ModifyDate rewritten in the XMP date form. Custom has no XMP
    // field, and CreateDate stays empty because it was never set.
    TTalvanePDFLibraryXMP* xmp = doc.XMP();
    ASSERT_NE(xmp, nullptr);
    EXPECT_EQ(xmp->Title(), u"Annual Report");
    EXPECT_EQ(xmp->Creator(), u"\u5F20\u4F1F");
    EXPECT_EQ(xmp->Description(), u"\u20ACuro");
    EXPECT_EQ(xmp->ModifyDate(), u"2012-03-15T14:30:05+01:00");
    EXPECT_EQ(xmp->CreateDate(), u"");
    EXPECT_EQ(xmp->SelectNode(u"//dc:creator/rdf:Bag/rdf:li").Text(), u"\u5F20\u4F1F");

    // Setting a key again replaces its value in place.
    TPDFObject* title = doc.GetInfo()->GetValue("Title", false);
    doc.SetInfo("Title", u"Other");
    // Pointer equality shows that the same string object took the new text.
    EXPECT_EQ(doc.GetInfo()->GetValue("Title", false), title);
    EXPECT_EQ(InfoText(doc, "Title"), "Other");
    // Key names are compared exactly.
    doc.SetInfo("title", u"lower");
    // The XMP Title is unchanged because lower-case title is a separate Info key.
    EXPECT_EQ(xmp->Title(), u"Other");
}

// The loaded Info holds Title as indirect string 6, Subject as indirect stream 7 and Keywords as a
// direct array, so SetInfo meets each kind of value. The Flate-compressed metadata stream checks
// that GetXMPText decodes it.
TEST(DocumentInfo, ExistingValuesAndPacketsOfALoadedFile)
{
    PdfBuilder b;
    b.Object(1, "<< /Type /Catalog /Pages 2 0 R /Metadata 8 0 R >>");
    b.Object(2, "<< /Type /Pages /Count 1 /Kids [3 0 R] >>");
    b.Object(3, "<< /Type /Page /Parent 2 0 R >>");
    b.Object(5, "<< /Title 6 0 R /Subject 7 0 R /Keywords [1] >>");
    b.Object(6, "(Old title)");
    b.Stream(7, "", "stream as value");
    const std::string packet =
        "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>"
        "<rdf:Description xmlns:dc='http://purl.org/dc/elements/1.1/'><dc:creator><rdf:Bag><rdf:li>Kim</rdf:li>"
        "</rdf:Bag></dc:creator></rdf:Description></rdf:RDF></x:xmpmeta>";
    const std::string packed = FlateCompress(packet);
    b.Stream(8, "/Type /Metadata /Subtype /XML /Filter /FlateDecode", packed);
    b.XRefTable("/Root 1 0 R /Info 5 0 R");
    TPDFDocument doc;
    ASSERT_EQ(doc.LoadFromBytes(b.Data, u""), lrOpened);

    EXPECT_EQ(doc.GetXMPText(), packet);
    doc.SetInfo("Title", u"New title");
    // The indirect string object took the new bytes.
    EXPECT_EQ(PDFCast<TPDFString>(Obj(doc, 6))->GetValue(), "New title");
    // The Info entry still refers to object 6, so no new object was made for the title.
    EXPECT_EQ(RefNumber(doc.GetInfo()->GetValue("Title", false)), 6);
    // A stream value is emptied and the key gets a string of its own.
    doc.SetInfoRaw("Subject", "S");
    EXPECT_EQ(PDFCast<TPDFStream>(Obj(doc, 7))->RawData(), "");
    EXPECT_EQ(InfoText(doc, "Subject"), "S");
    // A direct array value is replaced by a string in the same way.
    doc.SetInfoRaw("Keywords", "k");
    EXPECT_EQ(InfoText(doc, "Keywords"), "k");
    // The packet was loaded: its author is known and not written again.
    EXPECT_EQ(doc.XMP()->Creator(), u"Kim");
}

// Only a Type Metadata stream with subtype XML counts as XMP, and both the Subtype and SubType
// spellings are accepted. Every other row gives empty text.
TEST(DocumentInfo, MetadataStreamsThatAreNotXmp)
{
    const struct {
        const char* dict;
        bool xmp;
    } cases[] = {
        {"/Type /Metadata /Subtype /XML", true},
        {"/Type /Metadata /SubType /XML", true},
        {"/Type /Metadata /Subtype /Other", false},
        {"/Type /Metadata", false},
        {"/Subtype /XML", false},
    };
    for (const auto& c : cases) {
        PdfBuilder b;
        b.Object(1, "<< /Type /Catalog /Pages 2 0 R /Metadata 4 0 R >>");
        b.Object(2, "<< /Type /Pages /Count 1 /Kids [3 0 R] >>");
        b.Object(3, "<< /Type /Page /Parent 2 0 R >>");
        b.Stream(4, c.dict, "<x/>");
        b.XRefTable("/Root 1 0 R");
        TPDFDocument doc;
        ASSERT_EQ(doc.LoadFromBytes(b.Data, u""), lrOpened);
        EXPECT_EQ(doc.GetXMPText(), c.xmp ? "<x/>" : "") << c.dict;
    }
}

// A file without Info: the first GetInfo adds one object and an Info reference in the trailer, and
// later calls return the same dictionary.
TEST(DocumentInfo, GetInfoMakesTheDictionaryWhenThereIsNone)
{
    PdfBuilder b;
    b.SimpleDocument(1);
    b.XRefTable("/Root 1 0 R");
    TPDFDocument doc;
    ASSERT_EQ(doc.LoadFromBytes(b.Data, u""), lrOpened);
    const int32_t before = doc.ObjectCount();
    TPDFDictionary* info = doc.GetInfo();
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(doc.ObjectCount(), before + 1);
    const int32_t number = RefNumber(doc.Trailer()->GetValue("Info", false));
    EXPECT_EQ(Obj(doc, number), info);
    EXPECT_EQ(doc.GetInfo(), info);
    EXPECT_EQ(doc.GetXMPText(), "");
}

// Indexes 4 and 8 give fonts, while 14 and -1 give nullptr and are not counted. The list therefore
// holds two fonts in the order they were added, and index 2 is past its end.
TEST(DocumentFonts, AddStandardFontRegistersAndListsTheFont)
{
    TPDFDocument doc;
    doc.NewBlankDocument();
    TPDFFont* helvetica = doc.AddStandardFont(4);
    ASSERT_NE(helvetica, nullptr);
    TPDFFont* times = doc.AddStandardFont(8);
    EXPECT_EQ(doc.AddStandardFont(14), nullptr);
    EXPECT_EQ(doc.AddStandardFont(-1), nullptr);
    EXPECT_EQ(doc.GetFontCount(), 2);
    EXPECT_EQ(doc.GetFont(0), helvetica);
    EXPECT_EQ(doc.GetFont(1), times);
    EXPECT_EQ(doc.GetFont(2), nullptr);
    EXPECT_TRUE(doc.HasFont(times));
    EXPECT_FALSE(doc.HasFont(nullptr));

    // Resource names differ per font, are 16 characters long and start with a fixed prefix.
    EXPECT_NE(helvetica->ResourceName(), times->ResourceName());
    EXPECT_EQ(helvetica->ResourceName().size(), 16u);
    EXPECT_EQ(helvetica->ResourceName().rfind("OstradaF", 0), 0u);
    ASSERT_TRUE(helvetica->Registered());
    EXPECT_EQ(Obj(doc, helvetica->FontRef()->ObjectRef()), helvetica->FontDict());
    // The first font dictionary takes object 6, the next number after the blank document's five.
    EXPECT_EQ(helvetica->FontRef()->ObjectRef(), 6);

    // Fonts belong to the document they were made for.
    doc.NewBlankDocument();
    EXPECT_EQ(doc.GetFontCount(), 0);
}

// ---- New documents as files read by our parser and by other readers ---------------------------------

struct TempFile {
    std::filesystem::path Path;
    // mkstemp creates a unique empty file, and its descriptor is closed at once. The data is then
    // written through a binary ofstream so the bytes pass unchanged, and the destructor deletes
    // the file.
    explicit TempFile(const std::string& data)
    {
        char name[] = "/tmp/qs_newdoc_XXXXXX";
        const int fd = mkstemp(name);
        if (fd >= 0)
            close(fd);
        Path = name;
        std::ofstream(Path, std::ios::binary) << data;
    }
    ~TempFile() { std::filesystem::remove(Path); }
};

// command -v exits 0 only when the shell finds the program; its output is discarded.
bool HaveTool(const char* name) { return std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0; }

// Output (stdout and stderr) and exit status of a command.
std::string RunCommand(const std::string& command, int& status)
{
    std::string out;
    // stderr is merged into the captured text. status is the raw pclose result, which is 0 when
    // the command exited with 0.
    FILE* p = popen((command + " 2>&1").c_str(), "r");
    if (!p) {
        status = -1;
        return out;
    }
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, p)) > 0)
        out.append(buffer, n);
    status = pclose(p);
    return out;
}

// A new document with a line of text in Helvetica, written out.
std::string DocumentWithText(const char* text)
{
    TPDFDocument doc;
    doc.NewBlankDocument();
    TPDFFont* font = doc.AddStandardFont(4);
    TPDFPageTree& tree = *doc.PageTree();
    // The font goes into the page's resources under its resource name before the content stream
    // refers to it through the font operator.
    tree.AddFontToPage(font->ResourceName(), font->FontRef());
    TPDFPainter& painter = tree.Painter();
    painter.SetFont(font, 24);
    painter.WriteText("BT ");
    painter.WriteText(painter.FontOperator(), uint8_t(' '));
    // The content built here is BT, the font operator, a Td move to 72 700, the text as a literal
    // string, Tj and ET.
    painter.WriteText(painter.FormatNumber(72) + painter.FormatNumber(700) + "Td (");
    // The text goes between the parentheses unescaped, so callers pass strings without parentheses
    // or backslashes; the strings used here have none.
    painter.WriteText(text);
    painter.WriteText(") Tj ET");
    painter.NotifyChanged();
    // These entries let the read-back test check Title and Producer.
    doc.SetInfo("Title", u"Greeting");
    doc.SetInfo("Producer", EngineBanner);
    doc.SetInfo("Creator", EngineBanner);
    doc.SetInfo("CreationDate", plat::Utf8ToWide(FormatPDFDate()));
    return pdftest::WritePdfFile(doc);
}

TEST(NewDocumentFile, BlankAndTextDocumentsReadBackThroughOurParser)
{
    // A written blank document must load without being marked rebuilt, and must keep its version,
    // its single page and its 612 by 792 MediaBox.
    TPDFDocument blank;
    blank.NewBlankDocument();
    const std::string blankFile = pdftest::WritePdfFile(blank);
    TPDFDocument again;
    ASSERT_EQ(again.LoadFromBytes(blankFile, u""), lrOpened);
    EXPECT_FALSE(again.Rebuilt());
    EXPECT_EQ(again.HeaderVersion(), "1.4");
    EXPECT_EQ(again.PageTree()->PageCount(), 1);
    EXPECT_EQ(again.PageTree()->GetPage(1)->GetValue("MediaBox", false)->AsText(), "[ 0 0 612 792 ]");

    const std::string textFile = DocumentWithText("Hello, PDF world");
    TPDFDocument withText;
    ASSERT_EQ(withText.LoadFromBytes(textFile, u""), lrOpened);
    EXPECT_FALSE(withText.Rebuilt());
    TPDFPageTree& tree = *withText.PageTree();
    EXPECT_EQ(tree.PageCount(), 1);
    ASSERT_FALSE(tree.ContentStreams().empty());
    // The last content stream is the one the painter wrote into; GetDecodedData runs it through
    // its filters.
    const ByteString content = tree.ContentStreams().back()->GetDecodedData();
    EXPECT_NE(content.find("(Hello, PDF world) Tj"), ByteString::npos);
    auto* fonts = PDFCast<TPDFDictionary>(tree.GetResources()->GetValue("Font", true));
    ASSERT_NE(fonts, nullptr);
    ASSERT_EQ(fonts->GetCount(), 1);
    // The Font entry is an indirect reference, which is resolved to reach the font dictionary.
    auto* font = PDFCast<TPDFDictionary>(PDFCast<TPDFIndRef>(fonts->GetEntry(0).Value)->Resolve());
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(font->GetValue("BaseFont", false)->AsText(), "/Helvetica");
    EXPECT_EQ(InfoText(withText, "Title"), "Greeting");
    // Producer was set from EngineBanner, so this checks the banner's bytes after a round trip.
    EXPECT_EQ(InfoText(withText, "Producer"), "Talvane Ostrada Library 9.12 (Quendal Sarnolo)");
}

TEST(NewDocumentFile, OtherReadersAcceptItAndReadTheText)
{
    // Both external readers must be on the PATH; otherwise the test is skipped rather than failed.
    if (!HaveTool("qpdf") || !HaveTool("pdftotext"))
        GTEST_SKIP() << "qpdf or pdftotext not installed";
    struct Case {
        std::string file;
        const char* expected;
    };
    TPDFDocument blank;
    blank.NewBlankDocument();
    // The blank file must yield no text. pdftotext prints UTF-8, so the WinAnsi bytes for e acute
    // and the euro sign come back as their UTF-8 sequences.
    const Case cases[] = {
        {pdftest::WritePdfFile(blank), ""},
        {DocumentWithText("Hello, PDF world"), "Hello, PDF world"},
        // WinAnsi bytes: e acute and the euro sign.
        {DocumentWithText("Caf\xE9 \x80 5"), "Caf\xC3\xA9 \xE2\x82\xAC 5"},
    };
    for (const Case& c : cases) {
        TempFile file(c.file);
        int status = 0;
        // qpdf must exit 0, report that no errors were found and print no warning.
        const std::string check = RunCommand("qpdf --check '" + file.Path.string() + "'", status);
        EXPECT_EQ(status, 0) << check;
        EXPECT_NE(check.find("No syntax or stream encoding errors found"), std::string::npos) << check;
        EXPECT_EQ(check.find("WARNING"), std::string::npos) << check;

        const std::string text = RunCommand("pdftotext -q '" + file.Path.string() + "' -", status);
        EXPECT_EQ(status, 0);
        // pdftotext ends a page with a form feed and may add newlines or spaces, so trailing ones
        // are removed before comparing.
        std::string trimmed = text;
        while (!trimmed.empty() && (trimmed.back() == '\n' || trimmed.back() == '\f' || trimmed.back() == ' '))
            trimmed.pop_back();
        EXPECT_EQ(trimmed, c.expected);

        // Without -q, and with the text sent to /dev/null, anything captured is a diagnostic
        // message, so the output must be empty.
        const std::string info = RunCommand("pdftotext '" + file.Path.string() + "' /dev/null", status);
        EXPECT_EQ(info, "");  // no syntax warnings
    }
}

}  // namespace

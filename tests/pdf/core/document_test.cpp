#include "pdf/core/document.h"

#include "pdf/core/flate.h"
#include "pdf/core/page_tree.h"
#include "pdf/core/structure.h"
#include "pdf/images/image.h"
#include "pdf_builder.h"
#include "platform/streams.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

using namespace pdf;
using pdftest::PdfBuilder;

TPDFLoadResult Load(TPDFDocument& doc, const std::string& data, const char16_t* password = u"")
{
    return doc.LoadFromBytes(data, password);
}

// The object with that number, or nullptr.
TPDFObject* Obj(TPDFDocument& doc, int32_t number) { return doc.LookupObject(number, 0); }

ByteString StreamData(TPDFDocument& doc, int32_t number)
{
    auto* stream = PDFCast<TPDFStream>(Obj(doc, number));
    return stream ? ByteString(stream->RawData()) : ByteString("<not a stream>");
}

TEST(Document, OpensAClassicFileAndParsesObjectsLazily)
{
    PdfBuilder b;
    b.SimpleDocument(3);
    b.Stream(6, "", "abc");
    b.XRefTable("/Root 1 0 R");
    TPDFDocument doc;
    ASSERT_EQ(Load(doc, b.Data), lrOpened);
    EXPECT_EQ(doc.HeaderVersion(), "1.7");
    EXPECT_FALSE(doc.Rebuilt());
    EXPECT_EQ(doc.PageTree()->PageCount(), 3);
    EXPECT_EQ(doc.FindObject(6)->Loaded, 0);
    EXPECT_EQ(StreamData(doc, 6), "abc");
    EXPECT_EQ(Obj(doc, 6)->ObjectNumber(), 6);
    EXPECT_EQ(Obj(doc, 42), nullptr);
    // The last object's text ends where the table begins.
    TPDFIndObj* last = doc.FindObject(6);
    EXPECT_EQ(last->Offset + last->TextLength, b.Data.find("xref"));
}

TEST(Document, LoadsFromAStream)
{
    PdfBuilder b;
    b.SimpleDocument(2);
    b.XRefTable("/Root 1 0 R");
    plat::TStringStream stream(b.Data);
    TPDFDocument doc;
    ASSERT_EQ(doc.LoadFromStream(stream, u""), lrOpened);
    EXPECT_EQ(doc.FileSize(), static_cast<int32_t>(b.Data.size()));
    EXPECT_EQ(doc.PageTree()->PageCount(), 2);
}

TEST(Document, Headers)
{
    struct Case {
        std::string prefix;
        const char* header;
        TPDFLoadResult result;
        const char* version;
    } cases[] = {
        {"", "%PDF-1.4\n", lrOpened, "1.4"},
        {"", "%PDF-x\n", lrOpened, ""},
        {"", "%PDF-1.4.5\n", lrNotPDF, ""},
        {std::string(300, 'm'), "%PDF-1.3\n", lrOpened, "1.3"},   // leading bytes before the header
        {std::string(3000, 'm'), "%PDF-1.6\n", lrOpened, "1.6"},  // header beyond the first 1024 bytes
        {"", "%!PS-Adobe-3.0 PDF-1.2\n", lrOpened, "1.2"},
        {"", "%!PS-Adobe-3.0\n", lrNotPDF, ""},
        {"", "hello\n", lrNotPDF, ""},
    };
    for (const auto& c : cases) {
        PdfBuilder b(c.header);
        b.SimpleDocument(1);
        b.XRefTable("/Root 1 0 R");
        TPDFDocument doc;
        EXPECT_EQ(Load(doc, c.prefix + b.Data), c.result) << c.header;
        if (c.result == lrOpened) {
            EXPECT_EQ(doc.HeaderVersion(), c.version) << c.header;
            EXPECT_EQ(doc.PageTree()->PageCount(), 1) << c.header;
        }
    }
}

TEST(Document, LeadingBytesLeaveNoStalePositions)
{
    // Twenty leading bytes: the table is read (its start value still lands near "xref") but every
    // offset is twenty bytes early, so no catalog is found and the raw scan takes over. The table
    // position read before must not cut the last object's text short.
    PdfBuilder b;
    b.SimpleDocument(2);
    b.Stream(5, "", "0123456789");
    b.XRefTable("/Root 1 0 R");
    TPDFDocument doc;
    ASSERT_EQ(Load(doc, std::string(20, 'X') + b.Data), lrOpened);
    EXPECT_TRUE(doc.Rebuilt());
    EXPECT_TRUE(doc.SectionPositions().empty());
    EXPECT_EQ(doc.PageTree()->PageCount(), 2);
    EXPECT_EQ(StreamData(doc, 5), "0123456789");
}

TEST(Document, OffByOneSubsectionIsRenumbered)
{
    PdfBuilder b;
    b.SimpleDocument(2);  // objects 1..4
    const size_t pos = b.XRefTable("/Root 1 0 R");
    // The subsection header says "1 5" while its entries describe objects 0..4.
    b.Data.replace(pos, 9, "xref\n1 5\n");
    TPDFDocument doc;
    ASSERT_EQ(Load(doc, b.Data), lrOpened);
    EXPECT_FALSE(doc.Rebuilt());
    EXPECT_EQ(doc.PageTree()->PageCount(), 2);
    EXPECT_NE(PDFCast<TPDFDictionary>(Obj(doc, 4)), nullptr);
}

TEST(Document, TwoEntriesAtOneOffsetGiveTheTextToTheNumberInTheHeader)
{
    // A smaller and a greater number claim object 5's offset. The other entry gets no text, and
    // the raw scan then finds that number where its own header is: object 9 is in the file,
    // object 4 is not.
    for (int other : {4, 9}) {
        PdfBuilder b;
        b.SimpleDocument(1);
        b.Object(5, "(five)");
        b.Object(9, "(nine)");
        b.Offsets[other] = b.Offsets[5];
        b.XRefTable("/Root 1 0 R");
        TPDFDocument doc;
        ASSERT_EQ(Load(doc, b.Data), lrOpened) << other;
        auto* five = PDFCast<TPDFString>(Obj(doc, 5));
        ASSERT_NE(five, nullptr) << other;
        EXPECT_EQ(five->GetValue(), "five");
        auto* found = PDFCast<TPDFString>(Obj(doc, other));
        if (other == 9) {
            ASSERT_NE(found, nullptr);
            EXPECT_EQ(found->GetValue(), "nine");
        } else {
            EXPECT_EQ(found, nullptr);
        }
    }
}

TEST(Document, EntriesPointingAtOtherHeadersAreRepairedByTheRawScan)
{
    // One page drawing image 5 through its resources. The catalog, the page tree and the page
    // are listed right; from object 4 on, every entry points at the next object's header.
    PdfBuilder b;
    b.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.Object(2, "<< /Type /Pages /Count 1 /Kids [3 0 R] >>");
    b.Object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 2 1] /Contents 4 0 R "
                "/Resources << /XObject << /Im0 5 0 R >> >> >>");
    b.Stream(4, "", "q 2 0 0 1 0 0 cm /Im0 Do Q");
    b.Stream(5, "/Type /XObject /Subtype /Image /Width 2 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8",
             "\x10\x20");
    b.Object(6, "(after the image)");
    auto row = [&](int n) {
        char buf[24];
        std::snprintf(buf, sizeof buf, "%010zu 00000 n \n", b.Offsets[n]);
        return std::string(buf);
    };
    const std::string free = "0000000000 65535 f \n";
    struct Case {
        const char* name;
        std::string table;
    } cases[] = {
        {"a subsection numbered one too high", "0 4\n" + free + row(1) + row(2) + row(3) + "5 3\n" + row(4) + row(5) + row(6)},
        {"a row left out", "0 7\n" + free + row(1) + row(2) + row(3) + row(5) + row(6) + free},
    };
    for (const auto& c : cases) {
        const std::string data = b.Data + "xref\n" + c.table + "trailer\n<< /Size 7 /Root 1 0 R >>\nstartxref\n" +
                                 std::to_string(b.Data.size()) + "\n%%EOF\n";
        TPDFDocument doc;
        ASSERT_EQ(Load(doc, data), lrOpened) << c.name;
        EXPECT_TRUE(doc.Rebuilt()) << c.name;
        EXPECT_EQ(doc.PageTree()->PageCount(), 1) << c.name;
        // The search by objects finds the image once, with its pixels.
        ASSERT_EQ(doc.FindAllImageXObjects(false), 1) << c.name;
        EXPECT_EQ(doc.GetImage(0)->Object()->ObjectRef(), 5) << c.name;
        EXPECT_EQ(doc.GetImage(0)->Width(), 2) << c.name;
        EXPECT_EQ(StreamData(doc, 4), "q 2 0 0 1 0 0 cm /Im0 Do Q") << c.name;
        auto* six = PDFCast<TPDFString>(Obj(doc, 6));
        ASSERT_NE(six, nullptr) << c.name;
        EXPECT_EQ(six->GetValue(), "after the image");
    }

    // A large table is checked by an even sample at open; what the sample misses is mended as
    // the objects load.
    struct Damage {
        const char* name;
        int from, to;  // entries from..to-1 point at the header of the object after them
    } damages[] = {{"the last hundred entries", 4900, 5000}, {"one entry between the samples", 4323, 4324}};
    for (const auto& d : damages) {
        PdfBuilder large;
        large.SimpleDocument(1);
        for (int n = 4; n <= 5000; ++n) {
            std::string text = std::to_string(n);
            large.Object(n, text.insert(0, 1, '(').append(1, ')'));
        }
        for (int n = d.from; n < d.to; ++n)
            large.Offsets[n] = large.Offsets[n + 1];
        if (d.to == 5000)
            large.Offsets.erase(5000);  // the table lost it
        large.XRefTable("/Root 1 0 R");
        TPDFDocument doc;
        ASSERT_EQ(Load(doc, large.Data), lrOpened) << d.name;
        for (int n : {4, 4322, 4323, 4324, 4899, 4900, 5000}) {
            auto* text = PDFCast<TPDFString>(Obj(doc, n));
            ASSERT_NE(text, nullptr) << d.name << " " << n;
            EXPECT_EQ(text->GetValue(), std::to_string(n)) << d.name;
        }
    }
}

TEST(Document, StreamDelimiting)
{
    struct Case {
        const char* name;
        std::string object;  // the text after "5 0 obj\n"
        const char* data;    // expected data, or nullptr for "a plain dictionary"
    } cases[] = {
        {"exact", "<< /Length 3 >>\nstream\nabc\nendstream", "abc"},
        {"CRLF after stream", "<< /Length 3 >>stream\r\nabc\r\nendstream", "abc"},
        {"indirect length", "<< /Length 6 0 R >>\nstream\nabc\nendstream", "abc"},
        {"two bytes short", "<< /Length 3 >>\nstream\nabcde\r\nendstream", "abcde\r\n"},
        {"overruns the text", "<< /Length 5000 >>\nstream\nabcdef\r\nendstream", "abcdef"},
        {"negative", "<< /Length -4 >>\nstream\nabcdef\nendstream", "abcdef"},
        {"a few bytes too long", "<< /Length 8 >>\nstream\nabc\nendstream", "abc"},
        {"no length", "<< /Type /X >>\nstream\nabc\nendstream", nullptr},
        {"no line end", "<< /Length 3 >>\nstream abc\nendstream", nullptr},
    };
    for (const auto& c : cases) {
        PdfBuilder b;
        b.SimpleDocument(1);
        b.Object(5, c.object);
        b.Object(6, "3");
        b.XRefTable("/Root 1 0 R");
        TPDFDocument doc;
        ASSERT_EQ(Load(doc, b.Data), lrOpened) << c.name;
        TPDFObject* obj = Obj(doc, 5);
        if (!c.data) {
            EXPECT_NE(PDFCast<TPDFDictionary>(obj), nullptr) << c.name;
            continue;
        }
        auto* stream = PDFCast<TPDFStream>(obj);
        ASSERT_NE(stream, nullptr) << c.name;
        EXPECT_EQ(stream->RawData(), c.data) << c.name;
        EXPECT_EQ(stream->Dict()->GetInteger("Length", -1), static_cast<int32_t>(strlen(c.data))) << c.name;
    }
}

// A stream read from the file shares the file's bytes. Loading another file into the same
// document leaves the streams already loaded readable, and replacing a stream's data gives it
// bytes of its own.
TEST(Document, StreamsKeepTheirDataAcrossLoads)
{
    auto file = [](const std::string& data) {
        PdfBuilder b;
        b.SimpleDocument(1);
        b.Stream(5, "", data);
        b.XRefTable("/Root 1 0 R");
        return b.Data;
    };
    TPDFDocument doc;
    ASSERT_EQ(Load(doc, file(std::string(5000, 'a'))), lrOpened);
    auto* first = PDFCast<TPDFStream>(Obj(doc, 5));
    ASSERT_NE(first, nullptr);
    const std::string_view shared = first->RawData();
    EXPECT_GE(shared.data(), doc.FileData().data());
    EXPECT_LE(shared.data() + shared.size(), doc.FileData().data() + doc.FileData().size());

    ASSERT_EQ(Load(doc, file(std::string(7000, 'b'))), lrOpened);
    EXPECT_EQ(first->RawData(), std::string(5000, 'a'));
    EXPECT_EQ(StreamData(doc, 5), std::string(7000, 'b'));
    first->SetRawData("own");
    EXPECT_EQ(first->RawData(), "own");
    EXPECT_EQ(first->Dict()->GetInteger("Length", -1), 3);
}

TEST(Document, XRefStreamAndObjectStreams)
{
    PdfBuilder b("%PDF-1.5\n");
    b.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.ObjectStream(10, {{2, "<< /Type /Pages /Count 2 /Kids [3 0 R 4 0 R] >>"},
                        {3, "<< /Type /Page /Parent 2 0 R >>"},
                        {4, "<< /Type /Page /Parent 2 0 R /Note (in a stream) >>"}});
    const std::string flated = FlateCompress("7 0 (seven)");
    b.Stream(11, "/Type /ObjStm /N 1 /First 4 /Filter /FlateDecode", flated);
    b.XRefStream(20, "/Root 1 0 R",
                 {{2, {10, 0}}, {3, {10, 1}}, {4, {10, 2}}, {7, {11, 0}}, {8, {10, 5}}, {9, {9, 0}}});
    TPDFDocument doc;
    ASSERT_EQ(Load(doc, b.Data), lrOpened);
    EXPECT_EQ(doc.PageTree()->PageCount(), 2);
    auto* page2 = doc.PageTree()->GetPage(2);
    ASSERT_NE(page2, nullptr);
    EXPECT_EQ(PDFCast<TPDFString>(page2->GetValue("Note", false))->GetValue(), "in a stream");
    EXPECT_EQ(PDFCast<TPDFString>(Obj(doc, 7))->GetValue(), "seven");
    // An index beyond N keeps the default text and loads as null.
    EXPECT_EQ(doc.GetObjectText(*doc.FindObject(8)), "8 0 obj\rnull\rendobj");
    EXPECT_NE(PDFCast<TPDFNull>(Obj(doc, 8)), nullptr);
    // An object stream that claims to contain itself.
    EXPECT_NE(PDFCast<TPDFNull>(Obj(doc, 9)), nullptr);
    // The trailer lost the XRef stream's own keys.
    EXPECT_EQ(doc.Trailer()->GetValue("W", false), nullptr);
    EXPECT_NE(doc.Trailer()->GetValue("Root", false), nullptr);
}

// An object stream whose data runs on far past its objects (here 64 MiB of zeros after them) is
// decoded only as far as the objects read from it reach: up to the next object's start, and for
// the last one a bounded span past its start.
TEST(Document, ObjectStreamsDecodeOnlyAsFarAsTheirObjectsReach)
{
    const std::string header = "2 0 3 48 ";
    std::string body = "<< /Type /Pages /Count 0 /Kids [] >>";
    body.resize(48, ' ');
    body += "<< /Note (last) >> ";
    const std::string data = FlateCompress(header + body + std::string(size_t(64) << 20, '\0'));
    PdfBuilder b("%PDF-1.5\n");
    b.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.Stream(10, "/Type /ObjStm /N 2 /First " + std::to_string(header.size()) + " /Filter /FlateDecode", data);
    b.XRefStream(20, "/Root 1 0 R", {{2, {10, 0}}, {3, {10, 1}}});
    TPDFDocument doc;
    ASSERT_EQ(Load(doc, b.Data), lrOpened);
    EXPECT_EQ(PDFCast<TPDFDictionary>(Obj(doc, 2))->GetType(), "Pages");
    auto* stream = PDFCast<TPDFStream>(Obj(doc, 10));
    ASSERT_NE(stream, nullptr);
    auto* objects = dynamic_cast<TPDFObjectStream*>(stream->Attachment());
    ASSERT_NE(objects, nullptr);
    EXPECT_LT(objects->Data.size(), size_t(1) << 20);
    auto* last = PDFCast<TPDFDictionary>(Obj(doc, 3));
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(PDFCast<TPDFString>(last->GetValue("Note", false))->GetValue(), "last");
    // The last object closes long before the zeros end: they are read only a little way.
    EXPECT_LE(objects->Data.size(), header.size() + 48 + (size_t(1) << 20));
    EXPECT_FALSE(objects->Complete());
}

// Objects longer than the first read of them (an array, a dictionary open across white space, a
// dictionary followed by stream data) are read again with more room and come out whole, also
// where the data's first predictor row reaches far past the objects.
TEST(Document, ObjectStreamObjectsLongerThanTheirFirstReadComeOutWhole)
{
    std::string refs = "[";
    for (int i = 0; i < 40000; ++i)
        refs += "1 0 R ";
    refs += "]";
    const std::string openDict = "<< /A 1" + std::string(size_t(300) << 10, ' ') + "/B 2 >>";
    const std::string streamDict = "<< /Length 200000 >>\nstream\n" + std::string(200000, 'x') + "\nendstream";
    const std::vector<std::string> objects = {refs, openDict, streamDict};
    for (int variant = 0; variant < 4; ++variant) {
        const bool last = variant & 1;
        const bool predictor = variant & 2;
        SCOPED_TRACE(std::string(last ? "last in the stream" : "followed by another object") +
                     (predictor ? ", one predictor row" : ""));
        std::string header;
        std::string body;
        for (size_t i = 0; i < objects.size(); ++i) {
            header += std::to_string(2 + i) + " " + std::to_string(body.size()) + " ";
            body += objects[i] + "\n";
        }
        if (!last) {
            header += "9 " + std::to_string(body.size()) + " ";
            body += "(tail)";
        }
        const size_t n = objects.size() + (last ? 0 : 1);
        PdfBuilder b("%PDF-1.5\n");
        b.Object(1, "<< /Type /Catalog /Pages 10 0 R >>");
        b.Object(10, "<< /Type /Pages /Count 0 /Kids [] >>");
        b.Stream(11, "/Type /ObjStm /N " + std::to_string(n) + " /First " + std::to_string(header.size()) +
                         " /Filter /FlateDecode" +
                         (predictor ? " /DecodeParms << /Predictor 12 /Columns 18874368 >>" : ""),
                 // PNG "Up" on the first row leaves the bytes as they are.
                 FlateCompress((predictor ? "\x02" : "") + header + body +
                               std::string(size_t(predictor ? 20 : 4) << 20, ' ')));
        std::map<int, std::pair<int, int>> entries;
        for (int i = 0; i < static_cast<int>(objects.size()); ++i)
            entries[2 + i] = {11, i};
        if (!last)
            entries[9] = {11, static_cast<int>(objects.size())};
        b.XRefStream(20, "/Root 1 0 R", entries);
        TPDFDocument doc;
        ASSERT_EQ(Load(doc, b.Data), lrOpened);
        auto* array = PDFCast<TPDFArray>(Obj(doc, 2));
        ASSERT_NE(array, nullptr);
        EXPECT_EQ(array->GetCount(), 40000);
        auto* dict = PDFCast<TPDFDictionary>(Obj(doc, 3));
        ASSERT_NE(dict, nullptr);
        EXPECT_NE(dict->GetValue("B", false), nullptr);
        auto* stream = PDFCast<TPDFStream>(Obj(doc, 4));
        ASSERT_NE(stream, nullptr);
        EXPECT_EQ(stream->RawData().size(), 200000u);
    }
}

// A predictor row far longer than the objects reach (a 256 MiB row over 20 MiB of data) is
// decoded only over the bytes the objects can reach; an object start near the top of the 64-bit
// range reads as null.
TEST(Document, ObjectStreamsBoundPredictorRowsAndHostileStarts)
{
    const std::string header = "2 0 3 48 ";
    std::string body = "<< /Type /Pages /Count 0 /Kids [] >>";
    body.resize(48, ' ');
    body += "<< /Note (last) >> ";
    // PNG "Up" on the first row leaves the bytes as they are.
    const std::string data = FlateCompress("\x02" + header + body + std::string(size_t(20) << 20, '\0'));
    PdfBuilder b("%PDF-1.5\n");
    b.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.Stream(10, "/Type /ObjStm /N 2 /First " + std::to_string(header.size()) +
                     " /Filter /FlateDecode /DecodeParms << /Predictor 12 /Columns 268435456 >>",
             data);
    const std::string hostile = "4 0 5 9223372036854775800 ";
    b.Stream(11, "/Type /ObjStm /N 2 /First " + std::to_string(hostile.size()), hostile + "(four)\n(five)\n");
    b.XRefStream(20, "/Root 1 0 R", {{2, {10, 0}}, {3, {10, 1}}, {4, {11, 0}}, {5, {11, 1}}});
    TPDFDocument doc;
    ASSERT_EQ(Load(doc, b.Data), lrOpened);
    EXPECT_EQ(PDFCast<TPDFDictionary>(Obj(doc, 2))->GetType(), "Pages");
    auto* last = PDFCast<TPDFDictionary>(Obj(doc, 3));
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(PDFCast<TPDFString>(last->GetValue("Note", false))->GetValue(), "last");
    auto* objects = dynamic_cast<TPDFObjectStream*>(PDFCast<TPDFStream>(Obj(doc, 10))->Attachment());
    ASSERT_NE(objects, nullptr);
    EXPECT_LE(objects->Data.size(), header.size() + 48 + (size_t(16) << 20));
    EXPECT_EQ(PDFCast<TPDFString>(Obj(doc, 4))->GetValue(), "four");
    EXPECT_NE(PDFCast<TPDFNull>(Obj(doc, 5)), nullptr);
}

// A header longer than its first read is read on to its last pair; a /First far past what any
// object stream holds (over a stream of 80 MiB of zeros) reads nothing of the data and gives null.
TEST(Document, ObjectStreamHeadersAreReadAsFarAsTheirPairs)
{
    const int count = 20000;
    std::string header, body;
    std::map<int, std::pair<int, int>> entries;
    for (int i = 0; i < count; ++i) {
        header += std::to_string(100 + i) + " " + std::to_string(body.size()) + " ";
        body += "(" + std::to_string(i) + ") ";
        entries[100 + i] = {10, i};
    }
    ASSERT_GT(header.size(), size_t(64) << 10);
    PdfBuilder b("%PDF-1.5\n");
    b.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.Object(2, "<< /Type /Pages /Count 0 /Kids [] >>");
    b.Stream(10, "/Type /ObjStm /N " + std::to_string(count) + " /First " + std::to_string(header.size()) +
                     " /Filter /FlateDecode",
             FlateCompress(header + body));
    const std::string zeros = FlateCompress("6 0 " + std::string(size_t(80) << 20, '\0'));
    b.Stream(11, "/Type /ObjStm /N 1 /First 2000000000 /Filter /FlateDecode", zeros);
    b.Stream(12, "/Type /ObjStm /N 1 /First 1073741824 /Filter /FlateDecode", zeros);
    entries[6] = {11, 0};
    entries[7] = {12, 0};
    b.XRefStream(20, "/Root 1 0 R", entries);
    TPDFDocument doc;
    ASSERT_EQ(Load(doc, b.Data), lrOpened);
    for (int i : {0, 1, count / 2, count - 1}) {
        auto* value = PDFCast<TPDFString>(Obj(doc, 100 + i));
        ASSERT_NE(value, nullptr) << i;
        EXPECT_EQ(value->GetValue(), std::to_string(i));
    }
    for (int number : {6, 7}) {
        EXPECT_NE(PDFCast<TPDFNull>(Obj(doc, number)), nullptr) << number;
        auto* objects = dynamic_cast<TPDFObjectStream*>(PDFCast<TPDFStream>(Obj(doc, number + 5))->Attachment());
        ASSERT_NE(objects, nullptr);
        EXPECT_LT(objects->Data.size(), size_t(1) << 20);
    }
}

// Headers as damaged files write them, and the objects each still gives: the header's items are
// read as the elements of an array, numbers as the integers nearest them.
TEST(Document, ObjectStreamHeadersOfEveryShape)
{
    struct Case {
        const char* Name;
        std::string Header;
        int N;
        std::string Body;
        std::vector<const char*> Objects;  // what objects 2, 3, ... hold; nullptr for null
    };
    const Case cases[] = {
        {"plain", "2 0 3 4 ", 2, "(a) (b) ", {"a", "b"}},
        {"too few pairs", "2 0 3 4 ", 3, "(a) (b) (c) ", {nullptr, nullptr, nullptr}},
        {"a negative start", "2 0 3 -4 ", 2, "(a) (b) ", {nullptr, nullptr}},
        {"/N beyond the data", "2 0 3 4 4 8 5 100 ", 4, "(a) (b) (c)", {"a", "b", "c", nullptr}},
        {"fractions, ties to even", "2 0.4 3 4.5 ", 2, "(a) (b) ", {"a", "b"}},
        {"a lone sign", "2 - 3 4 ", 2, "(a) (b) ", {"a", "b"}},
        {"a comment", "2 0 % pairs\n3 4 ", 2, "(a) (b) ", {"a", "b"}},
        {"a name for a number", "2 0 /X 4 ", 2, "(a) (b) ", {"a", nullptr}},
        {"a reference is one item", "2 0 R 3 4 ", 2, "(a) (b) ", {nullptr, nullptr}},
        {"beyond 9.2e18", "2 0 3 9200000000000000001 4 4 ", 3, "(a) (b) ", {"a", nullptr, "b"}},
        {"digits past the 64-bit range", "2 0 3 99999999999999999999999 ", 2, "(a) (b) ", {nullptr, "a"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        PdfBuilder b("%PDF-1.5\n");
        b.Object(1, "<< /Type /Catalog /Pages 20 0 R >>");
        b.Object(20, "<< /Type /Pages /Count 0 /Kids [] >>");
        b.Stream(10, "/Type /ObjStm /N " + std::to_string(c.N) + " /First " + std::to_string(c.Header.size()),
                 c.Header + c.Body);
        std::map<int, std::pair<int, int>> entries;
        for (int i = 0; i < static_cast<int>(c.Objects.size()); ++i)
            entries[2 + i] = {10, i};
        b.XRefStream(30, "/Root 1 0 R", entries);
        TPDFDocument doc;
        ASSERT_EQ(Load(doc, b.Data), lrOpened);
        for (int i = 0; i < static_cast<int>(c.Objects.size()); ++i) {
            TPDFObject* object = Obj(doc, 2 + i);
            if (c.Objects[static_cast<size_t>(i)] == nullptr) {
                EXPECT_NE(PDFCast<TPDFNull>(object), nullptr) << 2 + i;
            } else {
                auto* text = PDFCast<TPDFString>(object);
                ASSERT_NE(text, nullptr) << 2 + i;
                EXPECT_EQ(text->GetValue(), c.Objects[static_cast<size_t>(i)]);
            }
        }
    }
}

// A few thousand objects of one object stream: each found by its number, in the index's order,
// and loaded only when asked for; entries keep their places while objects are added and removed.
TEST(Document, ManyObjectsAreIndexedInPlaceAndLoadedWhenAsked)
{
    const int count = 3000;
    std::vector<std::pair<int, std::string>> objects;
    std::map<int, std::pair<int, int>> entries;
    for (int i = 0; i < count; ++i) {
        objects.emplace_back(100 + i, i % 3 == 0 ? "(" + std::to_string(i) + ")" : "null");
        entries[100 + i] = {10, i};
    }
    PdfBuilder b("%PDF-1.5\n");
    b.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.Object(2, "<< /Type /Pages /Count 0 /Kids [] >>");
    b.ObjectStream(10, objects);
    b.XRefStream(20, "/Root 1 0 R", entries);
    TPDFDocument doc;
    ASSERT_EQ(Load(doc, b.Data), lrOpened);
    ASSERT_EQ(doc.ObjectCount(), count + 4);
    // The stream's objects first (they have no offset), by number; then 1, 2, 10 and 20.
    std::vector<TPDFIndObj*> held;
    for (int i = 0; i < count; ++i) {
        TPDFIndObj* entry = doc.FindObject(100 + i);
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry, doc.ObjectAt(i)) << i;
        EXPECT_EQ(entry->Loaded, 0);
        held.push_back(entry);
    }
    for (int i : {0, 1, 2999, 1500}) {
        TPDFObject* object = Obj(doc, 100 + i);
        ASSERT_NE(object, nullptr);
        EXPECT_EQ(object->ObjectNumber(), 100 + i);
        if (i % 3 == 0)
            EXPECT_EQ(PDFCast<TPDFString>(object)->GetValue(), std::to_string(i));
        else
            EXPECT_NE(PDFCast<TPDFNull>(object), nullptr);
        EXPECT_EQ(Obj(doc, 100 + i), object);
    }
    EXPECT_EQ(held[2]->Loaded, 0);
    for (int i = 0; i < 1000; ++i)
        doc.AddObject(doc.Structure()->NewNumeric(i));
    doc.RemoveObject(101, 0);
    EXPECT_EQ(doc.FindObject(101), nullptr);
    EXPECT_EQ(doc.ObjectAt(1), held[2]);
    for (int i = 0; i < count; ++i) {
        if (i != 1) {
            EXPECT_EQ(doc.FindObject(100 + i), held[static_cast<size_t>(i)]) << i;
        }
    }
    EXPECT_EQ(PDFCast<TPDFString>(Obj(doc, 103))->GetValue(), "3");
    EXPECT_EQ(doc.ObjectCount(), count + 4 + 1000 - 1);
    EXPECT_EQ(PDFCast<TPDFNumeric>(Obj(doc, doc.ObjectAt(doc.ObjectCount() - 1)->ObjectNumber))->GetValue(), 999);
}

TEST(Document, ObjectStreamsOfAnotherTypeStillHoldTheirObjects)
{
    // The cross-reference stream says objects 1..3 are in stream 10; the stream's /Type is
    // wrong, its /N and /First are right.
    for (const char* type : {"XRef", "Foo"}) {
        PdfBuilder b("%PDF-1.5\n");
        b.ObjectStream(10,
                       {{1, "<< /Type /Catalog /Pages 2 0 R >>"},
                        {2, "<< /Type /Pages /Count 1 /Kids [3 0 R] >>"},
                        {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] >>"}},
                       "", type);
        b.XRefStream(20, "/Root 1 0 R", {{1, {10, 0}}, {2, {10, 1}}, {3, {10, 2}}});
        TPDFDocument doc;
        ASSERT_EQ(Load(doc, b.Data), lrOpened) << type;
        EXPECT_FALSE(doc.Rebuilt()) << type;
        EXPECT_EQ(doc.PageTree()->PageCount(), 1) << type;
    }
    // A stream without /N and /First holds nothing.
    PdfBuilder b("%PDF-1.5\n");
    b.SimpleDocument(1);
    b.Stream(10, "/Type /Foo", "7 0 (seven)");
    b.XRefStream(20, "/Root 1 0 R", {{7, {10, 0}}});
    TPDFDocument doc;
    ASSERT_EQ(Load(doc, b.Data), lrOpened);
    EXPECT_NE(PDFCast<TPDFNull>(Obj(doc, 7)), nullptr);
}

TEST(Document, ObjectStreamsThatContainEachOtherEnd)
{
    // Object 5 lives in stream 6, which lives in stream 5: neither can be read, and reading them
    // ends.
    PdfBuilder b("%PDF-1.5\n");
    b.SimpleDocument(1);
    b.XRefStream(20, "/Root 1 0 R", {{5, {6, 0}}, {6, {5, 0}}});
    TPDFDocument doc;
    ASSERT_EQ(Load(doc, b.Data), lrOpened);
    EXPECT_NE(PDFCast<TPDFNull>(Obj(doc, 5)), nullptr);
    EXPECT_NE(PDFCast<TPDFNull>(Obj(doc, 6)), nullptr);
}

TEST(Document, IncrementalUpdateNewestDefinitionWins)
{
    PdfBuilder b;
    b.SimpleDocument(1);
    b.Object(5, "(old)");
    const size_t first = b.XRefTable("/Root 1 0 R");
    b.BeginUpdate();
    b.Object(5, "(new)");
    b.Object(2, "<< /Type /Pages /Count 2 /Kids [3 0 R 6 0 R] >>");
    b.Object(6, "<< /Type /Page /Parent 2 0 R >>");
    b.XRefTable("/Root 1 0 R /Prev " + std::to_string(first));
    TPDFDocument doc;
    ASSERT_EQ(Load(doc, b.Data), lrOpened);
    EXPECT_FALSE(doc.Rebuilt());
    EXPECT_EQ(PDFCast<TPDFString>(Obj(doc, 5))->GetValue(), "new");
    EXPECT_EQ(doc.PageTree()->PageCount(), 2);
    EXPECT_EQ(doc.SectionPositions().size(), 2u);

    // The same file with broken offsets: the raw scan finds both definitions, and the later one
    // in the file is the one found.
    std::string broken = b.Data;
    broken[broken.rfind("startxref\n") + 10] = '9';
    TPDFDocument scanned;
    ASSERT_EQ(Load(scanned, broken), lrOpened);
    EXPECT_TRUE(scanned.Rebuilt());
    EXPECT_EQ(PDFCast<TPDFString>(Obj(scanned, 5))->GetValue(), "new");
    EXPECT_EQ(scanned.PageTree()->PageCount(), 2);
}

TEST(Document, HybridFilesGenerationsAndFreeEntries)
{
    // A hybrid file: the table marks object 5 free, its XRefStm stream holds it compressed. An
    // update marks object 7 free, which leaves the older definition in place (free entries are
    // ignored). Object 8 has generation 1 in table and header; object 9's header disagrees with
    // its table generation and loads as null.
    PdfBuilder b;
    b.SimpleDocument(1);
    b.ObjectStream(4, {{5, "(in the stream)"}});
    b.Object(7, "(seven)");
    b.Object(8, "(eight)", 1);
    b.Object(9, "(nine)", 2);
    const size_t stm = b.XRefStream(6, "", {{5, {4, 0}}});
    b.Data.erase(b.Data.rfind("startxref"));
    b.Generations[9] = 0;
    const size_t first = b.XRefTable("/Root 1 0 R /XRefStm " + std::to_string(stm));
    b.BeginUpdate();
    const size_t update = b.Data.size();
    b.Data += "xref\n7 1\n0000000000 00001 f \ntrailer\n<< /Size 10 /Root 1 0 R /Prev " +
              std::to_string(first) + " >>\nstartxref\n" + std::to_string(update) + "\n%%EOF\n";
    TPDFDocument doc;
    ASSERT_EQ(Load(doc, b.Data), lrOpened);
    EXPECT_FALSE(doc.Rebuilt());
    auto text = [&](int32_t n) {
        auto* s = PDFCast<TPDFString>(Obj(doc, n));
        return s ? s->GetValue() : ByteString("<none>");
    };
    EXPECT_EQ(text(5), "in the stream");
    EXPECT_EQ(text(7), "seven");
    EXPECT_EQ(text(8), "eight");
    EXPECT_EQ(doc.FindObject(8)->Generation, 1);
    EXPECT_NE(PDFCast<TPDFNull>(Obj(doc, 9)), nullptr);
}

TEST(Document, DamagedCrossReferenceDataIsRebuiltByTheRawScan)
{
    struct Case {
        const char* name;
        std::string (*damage)(std::string);
    } cases[] = {
        {"startxref points nowhere", [](std::string d) { d[d.rfind("startxref\n") + 10] = '7'; return d; }},
        {"no startxref", [](std::string d) { return d.substr(0, d.rfind("startxref")); }},
        {"no xref keyword", [](std::string d) { d[d.rfind("xref\n0 ") + 3] = 'x'; return d; }},
        {"entries point elsewhere", [](std::string d) {
             for (size_t p = d.find(" 00000 n"); p != std::string::npos; p = d.find(" 00000 n", p + 1))
                 std::fill_n(d.begin() + std::ptrdiff_t(p - 10), 10, '0'), d[p - 1] = '1';
             return d;
         }},
    };
    for (const auto& c : cases) {
        PdfBuilder b;
        b.SimpleDocument(2);
        b.Stream(5, "", "xyz");
        b.XRefTable("/Root 1 0 R");
        TPDFDocument doc;
        ASSERT_EQ(Load(doc, c.damage(b.Data)), lrOpened) << c.name;
        EXPECT_EQ(doc.PageTree()->PageCount(), 2) << c.name;
        EXPECT_EQ(StreamData(doc, 5), "xyz") << c.name;
    }
    // Neither a trailer nor cross-reference data: nothing to open.
    TPDFDocument doc;
    EXPECT_EQ(Load(doc, "%PDF-1.4\n1 0 obj\n<< /Type /Catalog >>\nendobj\n"), lrNotPDF);
    EXPECT_EQ(doc.ObjectCount(), 0);
}

TEST(Document, RawScanKeepsTheObjectsOfObjectStreams)
{
    // The cross-reference stream's Prev leads nowhere, so the raw scan rebuilds the table; the
    // page tree lives in an object stream, which the scan cannot see into, so its entries from
    // the stream that was read stay.
    PdfBuilder b("%PDF-1.5\n");
    b.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.ObjectStream(10, {{2, "<< /Type /Pages /Count 1 /Kids [3 0 R] >>"}, {3, "<< /Type /Page /Parent 2 0 R >>"}});
    b.XRefStream(20, "/Root 1 0 R /Prev 99999", {{2, {10, 0}}, {3, {10, 1}}});
    TPDFDocument doc;
    ASSERT_EQ(Load(doc, b.Data), lrOpened);
    EXPECT_TRUE(doc.Rebuilt());
    EXPECT_EQ(doc.PageTree()->PageCount(), 1);
}

TEST(Document, NoPagesIsNotAPDF)
{
    PdfBuilder b;
    b.Object(1, "<< /Type /Catalog >>");
    b.XRefTable("/Root 1 0 R");
    TPDFDocument doc;
    EXPECT_EQ(Load(doc, b.Data), lrNotPDF);
}

TEST(Document, DamagedFileWithoutUsableRootOpensThroughItsCatalogObject)
{
    // Neither the cross-reference data nor the raw scan gives a trailer with a usable Root: the
    // first catalog object that leads to a page tree takes its place.
    struct Case {
        const char* name;
        std::string tail;
    } cases[] = {
        {"no trailer at all", "%%EOF\n"},
        {"trailer without Root", "trailer\n<< /Size 7 >>\n%%EOF\n"},
        {"Root to a missing object", "trailer\n<< /Size 7 /Root 9 0 R >>\n%%EOF\n"},
        {"trailer cut after a run of <<",
         "trailer\n" + std::string(3000, '<') + " /Size 7 /Root 1 0 R " + std::string(3000, '>') + "\n%%EOF\n"},
    };
    for (const auto& c : cases) {
        PdfBuilder b;
        b.Object(6, "<< /Type /Catalog /Note (no pages here) >>");
        b.SimpleDocument(2);
        b.Data += c.tail;
        TPDFDocument doc;
        ASSERT_EQ(Load(doc, b.Data), lrOpened) << c.name;
        EXPECT_TRUE(doc.Rebuilt()) << c.name;
        EXPECT_EQ(doc.PageTree()->PageCount(), 2) << c.name;
        auto* root = PDFCast<TPDFIndRef>(doc.Trailer()->GetValue("Root", false));
        ASSERT_NE(root, nullptr) << c.name;
        EXPECT_EQ(root->ObjectRef(), 1) << c.name;
    }

    // Without any catalog that leads to pages the file still is not a PDF.
    PdfBuilder none;
    none.Object(1, "<< /Type /Catalog >>");
    none.Object(2, "<< /Type /Pages /Count 1 /Kids [] >>");
    none.Data += "%%EOF\n";
    TPDFDocument doc;
    EXPECT_EQ(Load(doc, none.Data), lrNotPDF);
}

TEST(Document, Linearized)
{
    PdfBuilder b;
    b.Object(7, "<< /Linearized 1 /L 1000 >>");
    b.SimpleDocument(1);
    b.XRefTable("/Root 1 0 R");
    TPDFDocument doc;
    ASSERT_EQ(Load(doc, b.Data), lrOpened);
    EXPECT_TRUE(doc.Linearized());
    EXPECT_EQ(PDFCast<TPDFDictionary>(Obj(doc, 7))->GetCount(), 0);

    PdfBuilder plain;
    plain.SimpleDocument(1);
    plain.XRefTable("/Root 1 0 R");
    TPDFDocument doc2;
    ASSERT_EQ(Load(doc2, plain.Data), lrOpened);
    EXPECT_FALSE(doc2.Linearized());
}

TEST(Document, AddedObjectsGetTheNextNumberAndRaiseSize)
{
    PdfBuilder b;
    b.SimpleDocument(1);  // objects 1..3
    b.XRefTable("/Root 1 0 R");
    TPDFDocument doc;
    ASSERT_EQ(Load(doc, b.Data), lrOpened);
    // Selecting page 1 at open gave it a marked content stream: object 4.
    EXPECT_NE(PDFCast<TPDFStream>(Obj(doc, 4)), nullptr);
    TPDFIndRef* ref = doc.AddObjectRef(doc.Structure()->NewNumeric(12));
    EXPECT_EQ(ref->ObjectRef(), 5);
    EXPECT_EQ(doc.Trailer()->GetInteger("Size", 0), 6);
    EXPECT_EQ(PDFCast<TPDFNumeric>(ref->Resolve())->GetValue(), 12);
    doc.RemoveObject(5, 0);
    EXPECT_EQ(ref->Resolve(), nullptr);
}

TEST(Document, ResetLeavesNothingOfAFailedLoad)
{
    PdfBuilder b;
    b.SimpleDocument(1);
    b.XRefTable("/Root 1 0 R");
    TPDFDocument doc;
    ASSERT_EQ(Load(doc, b.Data), lrOpened);
    EXPECT_EQ(Load(doc, "not a pdf"), lrNotPDF);
    EXPECT_EQ(doc.ObjectCount(), 0);
    EXPECT_EQ(doc.PageTree()->PageCount(), 0);
    EXPECT_TRUE(doc.FileData().empty());
    ASSERT_EQ(Load(doc, b.Data), lrOpened);
    EXPECT_EQ(doc.PageTree()->PageCount(), 1);
}

}  // namespace

/*
 * Tests the PDF object classes by writing each object into a memory stream and comparing the exact
 * bytes, then builds a small two-page document and checks its numbering, cross-reference table and
 * trailer. Objects are numbered in the order they are passed to AddPDFObject. The document fixture
 * keeps ownership in a vector of unique_ptr and hands raw pointers to the object list, so the
 * objects live as long as the fixture. Further tests cover stream data produced while writing,
 * under a process-wide limit on held bytes, and file positions too large for the ten-digit
 * cross-reference field. A last test checks a written document with qpdf and pdfinfo when both are
 * installed.
 */
#include "imaging/core/qxpdfobjects.h"

#include "platform/exceptions.h"
#include "platform/streams.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

using namespace imaging;

namespace {

// Writes only the object's body, without an "N 0 obj" line (the catalog compares as a bare
// dictionary), into a fresh memory stream, and returns every byte as a string so the exact text
// can be compared.
std::string Written(TQXPDFObject& object)
{
    plat::TMemoryStream stream;
    object.WriteToStream(stream);
    return stream.DataString();
}

// Shorthand for std::make_unique, with the arguments forwarded unchanged, so nested objects can be
// built inline.
template <class T, class... Args>
std::unique_ptr<T> Make(Args&&... args)
{
    return std::make_unique<T>(std::forward<Args>(args)...);
}

// catalog (1), then per page resources, content stream and page, then the page tree and the
// information dictionary.
struct TwoPageDocument {
    // Holds the objects in numbering order; the constructor adds them in the order that gives the
    // numbers 1 to 9 the tests expect.
    TQXPDFObjectList list;
    TQXPDFPageList pages;
    // The list is given raw pointers (resources.get(), content.get()), so this vector keeps every
    // object alive until the fixture is destroyed.
    std::vector<std::unique_ptr<TQXPDFObject>> owned;

    TwoPageDocument()
    {
        // The catalog is created first and gets number 1; the test expects its Pages entry to
        // refer to the page tree, number 8, which is created only later.
        owned.push_back(CreatePDFCatalog(list));
        // The first page's MediaBox is checked to be written as a whole 595; the second uses a
        // fractional width.
        const double widths[] = {595, 595.5};
        for (double width : widths) {
            auto resources = Make<TQXPDFDictionaryObject>();
            // Add returns the array it added, so the name PDF goes into the ProcSet array in one
            // chained call.
            resources->Add("ProcSet", Make<TQXPDFArrayObject>())->Add(Make<TQXPDFNameObject>("PDF"));
            AddPDFObject(list, resources.get());
            const std::string ops = "1 0 0 RG 10 10 100 50 re S";
            // The content stream holds standard PDF operators: set the stroking colour to red,
            // append a rectangle, then stroke it.
            auto content = Make<TQXPDFStreamObject>(ops.data(), int64_t(ops.size()));
            AddPDFObject(list, content.get());
            auto box = Make<TQXPDFArrayObject>();
            for (double v : {0.0, 0.0, width, 842.0}) box->Add(Make<TQXPDFNumericObject>(v));
            // The page needs the content stream's number, so the stream must be added to the list
            // before the page is created; resources and content are moved into owned only after
            // this call, because .get() was used.
            owned.push_back(CreatePDFPage(list, pages, resources.get(), content->ObjectNumber(), std::move(box)));
            owned.push_back(std::move(resources));
            owned.push_back(std::move(content));
        }
        // The tree is created after every page, so its Kids can name 4 and 7 and each page's
        // Parent can refer to 8.
        owned.push_back(CreatePDFPagesTree(list, pages));
        auto info = Make<TQXPDFDictionaryObject>();
        info->Add("Producer", Make<TQXPDFStringObject>("Quendal Sarnolo (test)"));
        // The information dictionary is added last (number 9), because Write hands list.back() to
        // the trailer as its Info entry.
        AddPDFObject(list, info.get());
        owned.push_back(std::move(info));
    }

    std::string Write()
    {
        plat::TMemoryStream stream;
        WritePDFHeader(stream);
        WritePDFObjects(stream, list);
        // The trailer comes last, after the objects have been written; the trailer test shows that
        // it uses the file positions stored in each object.
        WritePDFTrailer(stream, list, *list.back());
        return stream.DataString();
    }
};

// Runs the command through the shell and returns all of its standard output. If the pipe cannot be
// opened, it returns an empty string. The exit status is discarded, which is why the caller
// appends "echo rc=$?".
std::string RunCommand(const std::string& command)
{
    std::string out;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[512];
        while (size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
        ::pclose(pipe);
    }
    return out;
}

// The value of a "Name:   value" line of pdfinfo's report.
std::string InfoField(const std::string& report, const std::string& name)
{
    // Searches for a newline followed by the name, so a match must start a line, and then skips
    // the padding spaces. For example, "\nPages:          2\n" gives "2". A missing field gives an
    // empty string.
    const size_t at = report.find("\n" + name);
    if (at == std::string::npos) return {};
    const size_t start = report.find_first_not_of(' ', at + 1 + name.size());
    return report.substr(start, report.find('\n', start) - start);
}

}  // namespace

// Numbers are written in full without exponents, with no trailing zeros, and NaN and infinities
// become 0. Strings escape parentheses, backslashes and the controls b, t, n, f and r, and pass
// other bytes raw. Arrays put a space after each element, and dictionaries put each entry on its
// own line.
TEST(PDFObjects, EachKindWritesItsExactText)
{
    auto numbers = Make<TQXPDFArrayObject>();
    numbers->Add(Make<TQXPDFNumericObject>(0));
    numbers->Add(Make<TQXPDFNumericObject>(595.5));
    auto dict = Make<TQXPDFDictionaryObject>();
    dict->Add("Type", Make<TQXPDFNameObject>("Page"));
    dict->Add("Count", Make<TQXPDFNumericObject>(2));
    // Insert at index 0 places First ahead of the two entries added earlier, as the expected text
    // shows.
    dict->Insert(0, "First", Make<TQXPDFBooleanObject>(false));
    auto stream = Make<TQXPDFStreamObject>("abc", 3);
    // The stream's own dictionary gets a Filter entry; Length is generated and written ahead of
    // it.
    stream->Dictionary().Add("Filter", Make<TQXPDFNameObject>("FlateDecode"));

    std::vector<std::pair<std::unique_ptr<TQXPDFObject>, std::string>> cases;
    const auto add = [&](std::unique_ptr<TQXPDFObject> object, std::string text) {
        cases.emplace_back(std::move(object), std::move(text));
    };
    add(Make<TQXPDFRefObject>(12, 0), "12 0 R");
    add(Make<TQXPDFBooleanObject>(true), "true");
    add(Make<TQXPDFNumericObject>(595), "595");
    add(Make<TQXPDFNumericObject>(595.5), "595.5");
    add(Make<TQXPDFNumericObject>(-0.25), "-0.25");
    add(Make<TQXPDFNumericObject>(0), "0");
    add(Make<TQXPDFNumericObject>(1e-5), "0.00001");
    add(Make<TQXPDFNumericObject>(-2.5e-7), "-0.00000025");
    // 1.5e20 comes out as 21 digits with no exponent.
    add(Make<TQXPDFNumericObject>(1.5e20), "150000000000000000000");
    add(Make<TQXPDFNumericObject>(1e15), "1000000000000000");
    add(Make<TQXPDFNumericObject>(NAN), "0");
    add(Make<TQXPDFNumericObject>(-INFINITY), "0");
    add(Make<TQXPDFStringObject>("a(b)c\\d"), "(a\\(b\\)c\\\\d)");
    add(Make<TQXPDFStringObject>("\b\t\n\f\r\x01\xff"), "(\\b\\t\\n\\f\\r\x01\xff)");
    // In names, only the space becomes #20 here; '#' and '/' are passed through unchanged.
    add(Make<TQXPDFNameObject>("A b#c/d"), "/A#20b#c/d");
    // The explicit length 5 keeps the leading NUL in the string; NUL, DEL and bytes above 127 are
    // written as # and two upper-case hex digits.
    add(Make<TQXPDFNameObject>(std::string("\x00\x7f\x80~!", 5)), "/#00#7F#80~!");
    add(Make<TQXPDFArrayObject>(), "[]");
    add(Make<TQXPDFDictionaryObject>(), "<< >>");
    add(std::move(numbers), "[0 595.5 ]");
    add(std::move(dict), "<< /First false\n/Type /Page\n/Count 2\n>>");
    add(std::move(stream), "<< /Length 3\n/Filter /FlateDecode\n>>\nstream\nabc\nendstream");
    // An empty stream still writes Length 0 and an empty line between stream and endstream.
    add(Make<TQXPDFStreamObject>(), "<< /Length 0\n>>\nstream\n\nendstream");
    for (const auto& [object, text] : cases) EXPECT_EQ(Written(*object), text);
}

TEST(PDFObjects, ContainersFreeOnlyWhatTheyOwn)
{
    auto shared = Make<TQXPDFNameObject>("Shared");
    {
        // Both containers are destroyed at the closing brace, before the shared name is written
        // again below.
        TQXPDFArrayObject array;
        TQXPDFDictionaryObject dict;
        array.AddNotOwned(shared.get());
        dict.AddNotOwned("Key", shared.get());
        dict.ReplaceValue(0, Make<TQXPDFNumericObject>(1));  // the shared value is left alone
        EXPECT_EQ(Written(array), "[/Shared ]");
        EXPECT_EQ(Written(dict), "<< /Key 1\n>>");
    }
    EXPECT_EQ(Written(*shared), "/Shared");  // still alive (ASan would flag a double free)
}

TEST(PDFObjects, DocumentNumbersObjectsAndIndexesThemInTheCrossReferenceTable)
{
    TwoPageDocument doc;
    // Catalog, 2 x (resources, content, page), tree, info: the tree comes after every page.
    ASSERT_EQ(doc.list.size(), 9u);
    // Numbers are assigned from 1 in the order AddPDFObject was called.
    for (size_t i = 0; i < doc.list.size(); ++i) EXPECT_EQ(doc.list[i]->ObjectNumber(), int32_t(i + 1));
    EXPECT_EQ(Written(*doc.list[0]), "<< /Type /Catalog\n/Pages 8 0 R\n>>");
    // Each page is the third object of its group (resources, content, page), hence the kids 4 and
    // 7.
    EXPECT_EQ(Written(*doc.list[7]), "<< /Type /Pages\n/Kids [4 0 R 7 0 R ]\n/Count 2\n>>");
    EXPECT_EQ(Written(*doc.list[3]),
              "<< /Type /Page\n/Resources 2 0 R\n/MediaBox [0 0 595 842 ]\n/Contents 3 0 R\n/Parent 8 0 R\n>>");

    const std::string pdf = doc.Write();
    // The first 15 bytes are the version line followed by a second comment line of four bytes.
    ASSERT_EQ(pdf.compare(0, 15, "%PDF-1.4\n%\xC8\xD2\xF0\xFE\n"), 0);
    const size_t startxref = pdf.rfind("startxref\n");
    ASSERT_NE(startxref, std::string::npos);
    // The offset follows the 10 characters of "startxref\n"; stoul stops at the next newline.
    const size_t xref = std::stoul(pdf.substr(startxref + 10));
    // The section is 30 bytes: "xref\n" (5), "0 10\n" (5), then the 20-byte free entry for object
    // 0. The count 10 is the 9 objects plus that entry.
    ASSERT_EQ(pdf.compare(xref, 30, "xref\n0 10\n0000000000 65535 f \n"), 0);
    for (size_t i = 0; i < doc.list.size(); ++i) {
        // Each entry is exactly 20 bytes: a ten-digit offset followed by " 00000 n \n". The entry
        // for object i + 1 therefore starts at xref + 30 + 20 × i.
        const std::string entry = pdf.substr(xref + 30 + 20 * i, 20);
        ASSERT_EQ(entry.substr(10), " 00000 n \n") << entry;
        const size_t position = std::stoul(entry.substr(0, 10));
        const std::string line = std::to_string(i + 1) + " 0 obj\n";
        // The offset must land exactly on the object's "N 0 obj" line.
        EXPECT_EQ(pdf.compare(position, line.size(), line), 0) << "object " << i + 1;
    }
    // Size is the object count plus one, Root is the first object, and Info is the object passed
    // to WritePDFTrailer.
    EXPECT_EQ(pdf.substr(xref + 30 + 20 * doc.list.size()),
              "trailer\n<< /Size 10\n/Root 1 0 R\n/Info 9 0 R\n>>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n");
}

// Data made while the object is written: a known size is the Length whatever the producer does
// (short data is filled with zeros, a write past it fails); data of unknown size within the held
// bytes is written like held data; past them it goes out with "Length" referring to the number
// the document gave, and the length object holds the count. Without a number all of it is held.
TEST(PDFObjects, MadeStreamDataAndItsLength)
{
    // The returned producer writes its text one byte at a time into whatever stream it is given.
    auto writing = [](const std::string& text) {
        return [text](plat::TStream& target) {
            for (char c : text) target.WriteBuffer(&c, 1);  // a byte at a time, as rows of one pixel
        };
    };
    // The held limit is a process-wide setting, so the test restores it at the end; -1 restores
    // the default of 16 MiB (16 << 20 = 16777216).
    SetPDFStreamHeldLimit(4);
    TQXPDFStreamObject known;
    known.SetProducer(writing("abc"), 5);
    // The explicit length 38 keeps the two zero bytes: 16 for the dictionary, 7 for "stream\n", 5
    // data bytes and 10 for "\nendstream".
    EXPECT_EQ(Written(known), std::string("<< /Length 5\n>>\nstream\nabc\0\0\nendstream", 38));
    known.SetProducer(writing("abcdefg"), 5);
    EXPECT_THROW(Written(known), plat::EWriteError);

    TQXPDFStreamObject made;
    // The length number 12 is the object number an indirect Length would refer to.
    made.SetLengthNumber(12);
    made.SetProducer(writing("abcd"), -1);
    // Four bytes equals the limit of 4, so the data is held and the length is written directly.
    EXPECT_EQ(Written(made), "<< /Length 4\n>>\nstream\nabcd\nendstream");
    EXPECT_EQ(made.LengthObject(), nullptr);
    made.SetProducer(writing("abcdefg"), -1);
    // Seven bytes exceed the limit, so the data is written as it is produced, Length refers to
    // object 12, and that object holds the count 7.
    EXPECT_EQ(Written(made), "<< /Length 12 0 R\n>>\nstream\nabcdefg\nendstream");
    ASSERT_NE(made.LengthObject(), nullptr);
    EXPECT_EQ(Written(*made.LengthObject()), "7");
    // Held data replaces the producer.
    made.SetData("xy", 2);
    EXPECT_EQ(Written(made), "<< /Length 2\n>>\nstream\nxy\nendstream");
    EXPECT_EQ(made.LengthObject(), nullptr);

    TQXPDFStreamObject unnumbered;
    unnumbered.SetProducer(writing("abcdefg"), -1);
    // With no length number, all seven bytes are held despite the limit of 4.
    EXPECT_EQ(Written(unnumbered), "<< /Length 7\n>>\nstream\nabcdefg\nendstream");
    SetPDFStreamHeldLimit(-1);
    EXPECT_EQ(PDFStreamHeldLimit(), int64_t(16) << 20);
}

TEST(PDFObjects, CrossReferenceKeepsPositionsBeyond4GiBAndRefusesWhatTenDigitsCannotHold)
{
    TQXPDFObjectList list;
    TQXPDFDictionaryObject catalog, info;
    AddPDFObject(list, &catalog);
    AddPDFObject(list, &info);
    // The trailer writes these stored positions rather than measuring anything itself.
    catalog.SetFilePosition(15);
    info.SetFilePosition(5000000123LL);  // past both 2 GiB and 4 GiB
    plat::TMemoryStream stream;
    WritePDFTrailer(stream, list, info);
    const std::string text = stream.DataString();
    // Positions are zero-padded to ten digits, and 5000000123 must survive without being truncated
    // to 32 bits.
    EXPECT_NE(text.find("\n0000000015 00000 n \n5000000123 00000 n \n"), std::string::npos) << text;

    // 10000000000 has eleven digits; the refused stream staying at size 0 shows the check runs
    // before any output.
    info.SetFilePosition(10000000000LL);
    plat::TMemoryStream refused;
    EXPECT_THROW(WritePDFTrailer(refused, list, info), plat::EWriteError);
    EXPECT_EQ(refused.Size(), 0);

    // Made data that would pass ten digits is refused before any of it is written, whether its
    // size is known or not.
    class TFarStream : public plat::TStream {
    public:
        int64_t Read(void*, int64_t) override { return 0; }
        int64_t Write(const void*, int64_t count) override { return FWritten += count, count; }
        // Reports a position 999 bytes short of the largest ten-digit value (9999999999), so the
        // 1000 bytes of produced data would end past it.
        int64_t Seek(int64_t, plat::TSeekOrigin) override { return 9999999000 + FWritten; }
        int64_t FWritten = 0;
    };
    const auto thousand = [](plat::TStream& target) { target.WriteBuffer(std::string(1000, 'x').data(), 1000); };
    // Covers both a known size of 1000 and an unknown size (-1); fewer than 100 bytes may reach
    // the stream before the throw.
    for (const int64_t size : {int64_t(1000), int64_t(-1)}) {
        TQXPDFStreamObject made;
        made.SetLengthNumber(3);
        made.SetProducer(thousand, size);
        TFarStream far;
        EXPECT_THROW(made.WriteToStream(far), plat::EWriteError) << size;
        EXPECT_LT(far.FWritten, 100) << size;
    }
}

TEST(PDFObjects, TwoPageDocumentPassesQpdfAndPdfinfo)
{
    if (!std::filesystem::exists("/usr/bin/qpdf") || !std::filesystem::exists("/usr/bin/pdfinfo"))
        GTEST_SKIP() << "qpdf or pdfinfo is not installed";
    // The process id in the name keeps concurrent runs from writing the same file.
    const auto path = std::filesystem::temp_directory_path() / ("qs-pdfobjects-" + std::to_string(::getpid()) + ".pdf");
    {
        TwoPageDocument doc;
        // The temporary ofstream is closed at the end of this statement, so the file is complete
        // before qpdf reads it.
        std::ofstream(path, std::ios::binary) << doc.Write();
    }
    // Standard error is merged into the output, and the exit status is echoed, because RunCommand
    // discards it.
    const std::string check = RunCommand("/usr/bin/qpdf --check '" + path.string() + "' 2>&1; echo rc=$?");
    EXPECT_NE(check.find("No syntax or stream encoding errors found"), std::string::npos) << check;
    EXPECT_NE(check.find("rc=0"), std::string::npos) << check;
    const std::string info = RunCommand("/usr/bin/pdfinfo '" + path.string() + "' 2>&1");
    EXPECT_EQ(InfoField(info, "Pages:"), "2") << info;
    EXPECT_EQ(InfoField(info, "PDF version:"), "1.4") << info;
    std::filesystem::remove(path);
}

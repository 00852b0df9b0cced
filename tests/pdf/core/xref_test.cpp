#include "pdf/core/xref.h"

#include "pdf/core/flate.h"

#include "pdf_builder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using pdf::TPDFXRefReader;

struct Collected {
    std::vector<std::string> entries;  // "number value type field"
    std::vector<std::string> trailers;
    std::vector<int64_t> sections;
};

bool Read(const std::string& data, Collected& out, int64_t start = -1)
{
    TPDFXRefReader reader(data);
    reader.OnEntry = [&](int32_t n, int32_t v, char t, int64_t f) {
        out.entries.push_back(std::to_string(n) + " " + std::to_string(v) + " " + t + " " + std::to_string(f));
    };
    reader.OnTrailer = [&](const plat::ByteString& text) { out.trailers.push_back(text); };
    reader.OnSection = [&](int64_t p) { out.sections.push_back(p); };
    return reader.ReadSectionAt(start >= 0 ? start : reader.FindStartXRef());
}

TEST(XRefReader, FindStartXRef)
{
    struct Case {
        const char* tail;
        int64_t expected;
    } cases[] = {
        {"startxref\n1234\n%%EOF\n", 1234},
        {"startxref\r\n1234\r\n%%EOF", 1234},
        {"startxref\n1234\n%%EO", 1234},               // marker cut short
        {"startxref\n1234 % a comment\n%%EOF\n", 1234},  // comment cut off
        {"startxref\n1234\n\n%%EOF\n", 0},             // the last line is empty
        {"startxref\n99\n%%EOF\nstartxref\n1234\n%%EOF\n", 1234},  // the last update counts
        {"startxref\n1234\n", 0},                      // no %%EOF
        {"1234\n%%EOF\n", 0},                          // no startxref
    };
    for (const auto& c : cases) {
        const std::string data = std::string(3000, ' ') + c.tail;
        TPDFXRefReader reader(data);
        EXPECT_EQ(reader.FindStartXRef(), c.expected) << c.tail;
    }
    const std::string empty;
    EXPECT_EQ(TPDFXRefReader(empty).FindStartXRef(), 0);
}

TEST(XRefReader, ReadsTablesWithAnyEntryLineEnd)
{
    for (const char* eol : {" \n", "\n", "\r\r\n", " \r\n"}) {
        pdftest::PdfBuilder b;
        b.SimpleDocument(1);
        b.XRefTable("/Root 1 0 R", eol);
        Collected c;
        ASSERT_TRUE(Read(b.Data, c)) << eol;
        ASSERT_EQ(c.entries.size(), 4u);
        EXPECT_EQ(c.entries[0], "0 65535 f 0");
        EXPECT_EQ(c.entries[1], "1 0 n " + std::to_string(b.Offsets[1]));
        EXPECT_EQ(c.entries[3], "3 0 n " + std::to_string(b.Offsets[3]));
        ASSERT_EQ(c.trailers.size(), 1u);
        EXPECT_NE(c.trailers[0].find("/Root 1 0 R"), std::string::npos);
    }
}

TEST(XRefReader, StartValueMayMissTheKeywordSlightly)
{
    pdftest::PdfBuilder b;
    b.SimpleDocument(1);
    const size_t pos = b.XRefTable("/Root 1 0 R");
    Collected c;
    EXPECT_TRUE(Read(b.Data, c, static_cast<int64_t>(pos) - 5));
    EXPECT_EQ(c.entries.size(), 4u);
    Collected none;
    EXPECT_FALSE(Read(b.Data, none, static_cast<int64_t>(pos) - 40));
    ASSERT_EQ(none.sections.size(), 2u);
    EXPECT_EQ(none.sections[1], -none.sections[0]);
}

TEST(XRefReader, XRefStreamRows)
{
    // W [1 2 1], no Index, Size 5: five rows for objects 0..4; type 1 with W3 = 0 gives generation 0.
    std::string rows;
    const unsigned char raw[] = {0, 0, 0, 255, 1, 0, 15, 7, 2, 0, 9, 3, 1, 1, 0, 0, 9, 0, 0, 0};
    rows.assign(reinterpret_cast<const char*>(raw), sizeof raw);
    const std::string data = "%PDF-1.5\n9 0 obj\n<< /Type /XRef /Size 5 /W [1 2 1] /Length 20 >>\nstream\n" + rows +
                             "\nendstream\nendobj\nstartxref\n9\n%%EOF\n";
    Collected c;
    ASSERT_TRUE(Read(data, c));
    const std::vector<std::string> expected = {"0 255 f 0", "1 7 n 15", "2 3 c 9", "3 0 n 256", "4 0   0"};
    EXPECT_EQ(c.entries, expected);

    const std::string noGen = "%PDF-1.5\n9 0 obj\n<< /Type /XRef /Size 1 /W [1 2 0] /Length 3 >>\nstream\n" +
                              std::string("\x01\x00\x20", 3) + "\nendstream\nendobj\nstartxref\n9\n%%EOF\n";
    Collected d;
    ASSERT_TRUE(Read(noGen, d));
    ASSERT_EQ(d.entries.size(), 1u);
    EXPECT_EQ(d.entries[0], "0 0 n 32");
}

TEST(XRefReader, HybridFileReadsTheTableFirstThenTheStream)
{
    pdftest::PdfBuilder b;
    b.SimpleDocument(1);
    b.ObjectStream(4, {{5, "<< /Hidden true >>"}});
    const size_t stm = b.XRefStream(6, "", {{5, {4, 0}}});
    b.Data.erase(b.Data.rfind("startxref"));
    b.XRefTable("/Root 1 0 R /XRefStm " + std::to_string(stm));
    Collected c;
    ASSERT_TRUE(Read(b.Data, c));
    ASSERT_GE(c.entries.size(), 8u);
    EXPECT_EQ(c.entries[0], "0 65535 f 0");
    EXPECT_EQ(c.entries.back(), "6 0 n " + std::to_string(stm));
    EXPECT_NE(std::find(c.entries.begin(), c.entries.end(), "5 0 c 4"), c.entries.end());
    EXPECT_EQ(c.trailers.size(), 2u);
}

TEST(XRefReader, LoopsInPrevAndXRefStmEnd)
{
    pdftest::PdfBuilder b;
    b.SimpleDocument(1);
    const size_t first = b.XRefTable("/Root 1 0 R");
    // The second section's Prev points at itself, its XRefStm at the first section, whose own
    // entries are then read once only.
    b.BeginUpdate();
    b.Object(7, "(new)");
    const size_t second = b.Data.size();
    b.XRefTable("/Root 1 0 R /Prev " + std::to_string(second) + " /XRefStm " + std::to_string(first));
    Collected c;
    EXPECT_TRUE(Read(b.Data, c));
    EXPECT_EQ(c.sections, (std::vector<int64_t>{int64_t(second), int64_t(first)}));

    // Two XRef streams whose Prev values point at each other.
    pdftest::PdfBuilder s;
    s.SimpleDocument(1);
    const size_t a = s.Data.size();
    const size_t bpos = a + 1000;
    s.XRefStream(10, "/Root 1 0 R /Prev " + std::to_string(bpos));
    s.Data.erase(s.Data.rfind("startxref"));
    s.Data.resize(bpos, ' ');
    s.XRefStream(11, "/Root 1 0 R /Prev " + std::to_string(a));
    Collected d;
    EXPECT_TRUE(Read(s.Data, d));
    EXPECT_EQ(d.sections, (std::vector<int64_t>{int64_t(bpos), int64_t(a)}));
}

TEST(XRefReader, CountsFromTheFileAreBoundedByTheData)
{
    // A subsection that claims a billion entries, and an XRef stream whose Index claims as many:
    // only the rows present are reported.
    const std::string table = "%PDF-1.4\nxref\n0 999999999\n0000000000 65535 f \n0000000009 00000 n \ntrailer\n<< /Size 2 >>\nstartxref\n9\n%%EOF\n";
    Collected c;
    Read(table, c);
    EXPECT_LE(c.entries.size(), 8u);

    const std::string stream = "%PDF-1.5\n9 0 obj\n<< /Type /XRef /Size 5 /Index [0 2000000000] /W [1 1 1] /Length 6 >>\nstream\n" +
                               std::string("\x01\x09\x00\x01\x09\x00", 6) + "\nendstream\nendobj\nstartxref\n9\n%%EOF\n";
    Collected d;
    EXPECT_TRUE(Read(stream, d));
    EXPECT_EQ(d.entries.size(), 2u);

    // A compressed stream whose rows go on far past the file's size, under a /Size and an /Index
    // of two billion: the rows are taken no further than the file could hold objects.
    for (const char* counts : {"/Size 2000000000", "/Size 2000000000 /Index [0 2000000000]"}) {
        SCOPED_TRACE(counts);
        const plat::ByteString rows = pdf::FlateCompress(std::string("\x01\x09\x00", 3) + std::string(size_t(1) << 20, '\0'));
        const std::string bomb = "%PDF-1.5\n9 0 obj\n<< /Type /XRef " + std::string(counts) +
                                 " /W [1 1 1] /Filter /FlateDecode /Length " + std::to_string(rows.size()) +
                                 " >>\nstream\n" + rows + "\nendstream\nendobj\nstartxref\n9\n%%EOF\n";
        Collected e;
        EXPECT_TRUE(Read(bomb, e));
        EXPECT_EQ(e.entries.size(), 65536u);
        ASSERT_FALSE(e.entries.empty());
        EXPECT_EQ(e.entries[0], "0 0 n 9");
    }
}

TEST(XRefReader, BrokenSectionsFail)
{
    Collected c;
    EXPECT_FALSE(Read("%PDF-1.4\nnothing here\nstartxref\n9\n%%EOF\n", c));
    Collected d;  // a table without a trailer dictionary
    EXPECT_FALSE(Read("%PDF-1.4\nxref\n0 1\n0000000000 65535 f \nstartxref\n9\n%%EOF\n", d));
    Collected e;  // a stream of another type
    EXPECT_FALSE(Read("%PDF-1.5\n9 0 obj\n<< /Type /ObjStm /Size 1 >>\nstream\n\nendstream\nendobj\nstartxref\n9\n%%EOF\n", e));
    Collected f;  // a broken older section fails the whole chain
    EXPECT_FALSE(Read("%PDF-1.4\nxref\n0 1\n0000000000 65535 f \ntrailer << /Size 1 /Prev 900 >>\nstartxref\n9\n%%EOF\n", f));
    EXPECT_EQ(f.sections, (std::vector<int64_t>{9, 900, -900, -9}));
}

}  // namespace

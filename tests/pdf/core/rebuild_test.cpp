#include "pdf/core/rebuild.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using pdf::TZRLRawAnalyser;

struct Found {
    int32_t number;
    int32_t generation;
    int64_t position;
};

std::vector<Found> Scan(const std::string& data, TZRLRawAnalyser* keep = nullptr)
{
    TZRLRawAnalyser local;
    TZRLRawAnalyser& scan = keep ? *keep : local;
    scan.Analyse(data);
    std::vector<Found> out;
    for (int32_t i = 0; i < scan.ObjectCount(); ++i)
        out.push_back({scan.GetObjectNumber(i), scan.GetGeneration(i), scan.GetPosition(i)});
    return out;
}

TEST(RawAnalyser, FindsHeadersWithTheirPositions)
{
    const std::string data = "%PDF-1.4\n12 0 obj\n<<>>\nendobj\n7  \r\n 3\r\nobj (x) endobj\n";
    const auto found = Scan(data);
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].number, 12);
    EXPECT_EQ(found[0].generation, 0);
    EXPECT_EQ(found[0].position, 9);
    EXPECT_EQ(found[1].number, 7);
    EXPECT_EQ(found[1].generation, 3);
    EXPECT_EQ(found[1].position, static_cast<int64_t>(data.find("7  ")));
}

TEST(RawAnalyser, HeaderRules)
{
    struct Case {
        const char* text;
        size_t expected;
    } cases[] = {
        {"endobj12 0 obj <<>>", 0},     // glued to the previous object: no white space before it
        {"x\n12 0 objx ", 1},           // only the three bytes of "obj" are tested
        {"x\n12 0obj ", 0},             // no white space before "obj"
        {"x\n12 0 ob", 0},              // cut short at the end of the file
        {"12 0 obj", 0},                // the number's first digit at the file's first byte
        {" 12 0 obj", 1},
        {"x\n1 0 obj 1 0 obj\n", 2},    // an incremental update may define it twice
        {">>\n99999999999 0 obj ", 1},  // a number too large for 32 bits reads as -1
    };
    for (const auto& c : cases)
        EXPECT_EQ(Scan(c.text).size(), c.expected) << c.text;
    EXPECT_EQ(Scan(">>\n99999999999 0 obj ")[0].number, -1);
}

TEST(RawAnalyser, TrailerIsTheFirstDictionaryAfterTheLastKeyword)
{
    TZRLRawAnalyser scan;
    Scan("trailer <</Size 1>>\n1 0 obj\ntrailer\n<< /Root 1 0 R /Info << /A 1 >> /Size 3 >>\n%%EOF", &scan);
    EXPECT_EQ(scan.TrailerText(), "<< /Root 1 0 R /Info << /A 1 >>");

    Scan("1 0 obj << /Type /XRef >> stream", &scan);
    EXPECT_EQ(scan.TrailerText(), "");
    Scan("x trailer", &scan);
    EXPECT_EQ(scan.TrailerText(), "");
}

TEST(RawAnalyser, ReportCountsBytesAndObjects)
{
    TZRLRawAnalyser scan;
    Scan("x\n4 0 obj foo\n", &scan);
    EXPECT_EQ(scan.Report(),
              "3 \"o\" characters in the file\r\n"
              "Object (4 0 obj) found at 2\r\n"
              "1 \"obj\" tokens in the file\r\n");
    EXPECT_EQ(scan.GetObjectNumber(1), 0);
    EXPECT_EQ(scan.GetPosition(-1), 0);
}

}  // namespace

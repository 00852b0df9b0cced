#include "pdf/core/filter_source.h"
#include "pdf/core/flate.h"
#include "pdf/core/limits.h"
#include "pdf/core/structure.h"
#include "tests/pdf/core/filter_encoders.h"

#include <gtest/gtest.h>

#include <map>
#include <thread>
#include <vector>

namespace {

using plat::ByteString;
using namespace std::string_literals;

// Lowers the engine's decode limit for one test.
class TLimitGuard {
public:
    explicit TLimitGuard(int64_t limit) { pdf::SetDecodedStreamLimit(limit); }
    ~TLimitGuard() { pdf::SetDecodedStreamLimit(-1); }
};

class DecodeChain : public ::testing::Test {
protected:
    // A stream with the dictionary given as PDF text and the raw data given as bytes.
    pdf::TPDFStream* Stream(std::string_view dictText, const ByteString& raw)
    {
        pdf::TPDFStream* s = FArena.NewStream("", false);
        auto* dict = pdf::PDFCast<pdf::TPDFDictionary>(FArena.ParseObject(dictText));
        EXPECT_NE(dict, nullptr) << dictText;
        s->SetDictionary(dict);
        s->SetRawData(raw);
        return s;
    }
    ByteString Decoded(std::string_view dictText, const ByteString& raw) { return Stream(dictText, raw)->GetDecodedData(); }

    pdf::TPDFStructure FArena;
};

const ByteString UpRows("\x02\x01\x02\x03\x04\x05"
                        "\x02\x01\x01\x01\x01\x01", 12);
const ByteString UpDecoded("\x01\x02\x03\x04\x05"
                           "\x02\x03\x04\x05\x06", 10);

TEST_F(DecodeChain, WithoutFilterTheRawDataIsTheResult)
{
    EXPECT_EQ(Decoded("<< >>", "raw bytes"), "raw bytes");
    EXPECT_EQ(Decoded("<< /Filter 5 >>", "raw bytes"), "raw bytes");
    EXPECT_EQ(Decoded("<< /Filter [ ] >>", "raw bytes"), "raw bytes");
}

TEST_F(DecodeChain, FlateWithPredictorFromDecodeParmsOrDP)
{
    const ByteString packed = pdf::FlateCompress(UpRows);
    EXPECT_EQ(Decoded("<< /Filter /FlateDecode /DecodeParms << /Predictor 12 /Columns 5 >> >>", packed), UpDecoded);
    EXPECT_EQ(Decoded("<< /Filter /Fl /DP << /Predictor 12 /Columns 5 >> >>", packed), UpDecoded);
    // DecodeParms wins over DP; parameters that are not numbers take their defaults.
    EXPECT_EQ(Decoded("<< /Filter /FlateDecode /DecodeParms << /Predictor 12 /Columns 5 >> /DP << >> >>", packed),
              UpDecoded);
    EXPECT_EQ(Decoded("<< /Filter /FlateDecode /DecodeParms << /Predictor 12 /Columns 5.2 /Colors (3) >> >>", packed),
              UpDecoded);
    // No predictor: the rows with their type bytes.
    EXPECT_EQ(Decoded("<< /Filter [/FlateDecode] /DecodeParms [null] >>", packed), UpRows);
    EXPECT_EQ(Decoded("<< /Filter /FlateDecode /DecodeParms << /Columns 5 >> >>", packed), UpRows);
    EXPECT_EQ(Decoded("<< /Filter /FlateDecode >>", ""), "");
}

TEST_F(DecodeChain, FilterArrayIsAppliedInOrderWithItsParameterArray)
{
    const ByteString packed = pdf::FlateCompress(UpRows);
    const ByteString text = pdf_test::Ascii85Encode(packed);
    EXPECT_EQ(Decoded("<< /Filter [/ASCII85Decode /FlateDecode] /DecodeParms [null << /Predictor 12 /Columns 5 >>] >>",
                      text),
              UpDecoded);
    // A dictionary alone belongs to the first filter: here ASCII85, which has no parameters.
    EXPECT_EQ(Decoded("<< /Filter [/A85 /FlateDecode] /DecodeParms << /Predictor 12 /Columns 5 >> >>", text), UpRows);
    // Elements that are not names are skipped; the parameters follow the names that remain.
    EXPECT_EQ(Decoded("<< /Filter [/A85 7 (x) /FlateDecode] /DecodeParms [null << /Predictor 12 /Columns 5 >>] >>",
                      text),
              UpDecoded);
    // Fewer parameter entries than filters: the rest have none.
    EXPECT_EQ(Decoded("<< /Filter [/A85 /FlateDecode] /DecodeParms [null] >>", text), UpRows);
}

TEST_F(DecodeChain, UnknownFiltersPassTheDataUnchanged)
{
    const ByteString packed = pdf::FlateCompress("payload");
    EXPECT_EQ(Decoded("<< /Filter [/Crypt /FlateDecode /RunLengthDecode /DCTDecode] >>", packed), "payload");
    for (const char* name : {"AHx", "LZW", "RL", "CCITTFaxDecode", "JPXDecode", "JBIG2Decode", "flatedecode"})
        EXPECT_EQ(Decoded("<< /Filter /"s + name + " >>", "48 65>"), "48 65>") << name;
}

TEST_F(DecodeChain, AsciiHexWithOrWithoutEndMarker)
{
    EXPECT_EQ(Decoded("<< /Filter /ASCIIHexDecode >>", "48 65>"), "He");
    EXPECT_EQ(Decoded("<< /Filter /ASCIIHexDecode >>", "48 65"), "He");
    EXPECT_EQ(Decoded("<< /Filter /ASCIIHexDecode >>", "486"), "H\x60");
}

TEST_F(DecodeChain, LzwEarlyChangeAndPredictor)
{
    // Enough codes to pass 9 bits, where the two settings part ways.
    ByteString text;
    for (int i = 0; i < 3000; ++i) text += static_cast<char>((i * i) % 251);
    const ByteString early = pdf_test::LzwEncode(text, true);
    const ByteString late = pdf_test::LzwEncode(text, false);
    EXPECT_EQ(Decoded("<< /Filter /LZWDecode >>", early), text);
    EXPECT_EQ(Decoded("<< /Filter /LZWDecode /DecodeParms << /EarlyChange 1 >> >>", early), text);
    EXPECT_EQ(Decoded("<< /Filter /LZWDecode /DecodeParms << /EarlyChange 0 >> >>", late), text);
    EXPECT_TRUE(Decoded("<< /Filter /LZWDecode >>", late) != text);

    const ByteString raw("\x10\x20\x30\x01\x02\x03", 6);
    EXPECT_EQ(Decoded("<< /Filter /LZWDecode /DecodeParms << /Predictor 2 /Colors 3 /Columns 2 >> >>",
                      pdf_test::LzwEncode(raw, true)),
              ByteString("\x10\x20\x30\x11\x22\x33", 6));
}

TEST_F(DecodeChain, PredictorWithoutASoundRowGivesAnEmptyResult)
{
    const ByteString packed = pdf::FlateCompress(UpRows);
    EXPECT_EQ(Decoded("<< /Filter /FlateDecode /DecodeParms << /Predictor 12 /Columns 0 >> >>", packed), "");
    EXPECT_EQ(Decoded("<< /Filter /FlateDecode /DecodeParms << /Predictor 2 /Colors 0 >> >>", packed), "");
    EXPECT_EQ(Decoded("<< /Filter /FlateDecode /DecodeParms << /Predictor 2 /Colors 40 >> >>", packed), "");
    EXPECT_EQ(Decoded("<< /Filter /LZWDecode /DecodeParms << /Predictor 2 /Columns 0 >> >>",
                      pdf_test::LzwEncode("abc", true)),
              "");
    // The failure empties the data for the filters after it as well.
    EXPECT_EQ(Decoded("<< /Filter [/FlateDecode /Crypt] /DecodeParms << /Predictor 10 /Columns -4 >> >>", packed), "");
}

TEST_F(DecodeChain, ReferencesAreResolvedOneLevel)
{
    std::map<int32_t, pdf::TPDFObject*> objects;
    objects[1] = FArena.ParseObject("/FlateDecode");
    objects[2] = FArena.ParseObject("<< /Predictor 12 /Columns 5 >>");
    objects[3] = FArena.ParseObject("[/FlateDecode]");
    objects[4] = FArena.ParseObject("1 0 R");
    objects[5] = FArena.ParseObject("5");
    FArena.OnLookup = [&](const pdf::TPDFIndRef*, int32_t number, int32_t, pdf::TPDFObject*& result) {
        auto it = objects.find(number);
        if (it != objects.end()) result = it->second;
    };
    const ByteString packed = pdf::FlateCompress(UpRows);
    EXPECT_EQ(Decoded("<< /Filter 1 0 R /DecodeParms 2 0 R >>", packed), UpDecoded);
    EXPECT_EQ(Decoded("<< /Filter 3 0 R /DecodeParms [2 0 R] >>", packed), UpRows);  // array items: not resolved
    EXPECT_EQ(Decoded("<< /Filter [1 0 R] >>", packed), packed);                     // nor filter names in arrays
    EXPECT_EQ(Decoded("<< /Filter 4 0 R >>", packed), packed);                       // one level only
    EXPECT_EQ(Decoded("<< /Filter /FlateDecode /DecodeParms << /Predictor 12 /Columns 5 0 R >> >>", packed),
              UpDecoded);
    EXPECT_EQ(Decoded("<< /Filter /FlateDecode /DecodeParms 9 0 R /DP 2 0 R >>", packed), UpRows);
}

TEST_F(DecodeChain, OutputStopsAtTheLimit)
{
    // Deflated twice: a few hundred bytes that would decode to 16 MiB.
    const ByteString zeros(16 << 20, '\0');
    const ByteString twice = pdf::FlateCompress(pdf::FlateCompress(zeros));
    ASSERT_LT(twice.size(), 1000u);
    {
        TLimitGuard guard(1 << 20);
        EXPECT_EQ(pdf::DecodedStreamLimit(), 1 << 20);
        const ByteString out = Decoded("<< /Filter [/FlateDecode /FlateDecode] >>", twice);
        EXPECT_EQ(out.size(), 1u << 20);
        EXPECT_EQ(out.find_first_not_of('\0'), ByteString::npos);
        // Data that no filter changes is cut to the limit as well.
        EXPECT_EQ(Decoded("<< /Filter /Crypt >>", ByteString(3 << 20, 'r')).size(), 1u << 20);
        EXPECT_EQ(Decoded("<< /Filter /A85 >>", ByteString(3 << 20, 'z') + "~>").size(), 1u << 20);
    }
    EXPECT_EQ(pdf::DecodedStreamLimit(), pdf::MaxDecodedStreamBytes);
    EXPECT_EQ(Decoded("<< /Filter [/FlateDecode /FlateDecode] >>", twice), zeros);
}

// A reader that knows its need gets the first bytes of what the whole decode gives; the arena's
// cached prefix grows as readers need more, and one made from other data or another dictionary
// is not reused.
TEST_F(DecodeChain, PrefixesAreTheStartOfTheDecodedData)
{
    ByteString text;
    for (int i = 0; i < 20000; ++i)
        text += static_cast<char>('a' + i % 23);
    const ByteString packed = pdf::FlateCompress(text);
    pdf::TPDFStream* s = Stream("<< /Filter /FlateDecode >>", packed);
    EXPECT_EQ(pdf::DecodedPrefix(*s, 100), text.substr(0, 100));
    EXPECT_EQ(pdf::DecodedPrefix(*s, 1 << 20), text);
    EXPECT_EQ(pdf::DecodedPrefix(*Stream("<< >>", "raw bytes"), 3), "raw");

    EXPECT_EQ(FArena.CachedDecodedPrefix(*s, 10), text.substr(0, 10));
    EXPECT_EQ(FArena.CachedDecodedPrefix(*s, 5), text.substr(0, 5));
    EXPECT_EQ(FArena.CachedDecodedPrefix(*s, 5000), text.substr(0, 5000));
    EXPECT_EQ(FArena.CachedDecodedPrefix(*s, 1 << 20), text);
    EXPECT_EQ(FArena.CachedDecodedPrefix(*s, 1 << 21), text);

    s->SetRawData(pdf::FlateCompress("other"));
    EXPECT_EQ(FArena.CachedDecodedPrefix(*s, 100), "other");
    s->SetDictionary(pdf::PDFCast<pdf::TPDFDictionary>(FArena.ParseObject("<< >>")));
    EXPECT_EQ(FArena.CachedDecodedPrefix(*s, 100), s->RawData());
    {
        TLimitGuard guard(4);
        EXPECT_EQ(FArena.CachedDecodedPrefix(*Stream("<< /Filter /FlateDecode >>", packed), 100), "abcd");
    }

    // Images decoded on several threads share the prefixes of one arena.
    pdf::TPDFStream* shared = Stream("<< /Filter /FlateDecode >>", packed);
    std::vector<ByteString> got(8);
    std::vector<std::thread> threads;
    for (size_t t = 0; t < got.size(); ++t)
        threads.emplace_back([&, t] { got[t] = FArena.CachedDecodedPrefix(*shared, 1000 * (t + 1)); });
    for (std::thread& t : threads)
        t.join();
    for (size_t t = 0; t < got.size(); ++t)
        EXPECT_EQ(got[t], text.substr(0, 1000 * (t + 1)));
}

// An arena of copies (an image copied out for a worker thread) finds what the document's arena
// decoded by object number and raw data, and adds to it; a copy whose data differs decodes its
// own, and the copies' arena being reset leaves the document's prefixes and forms alone.
TEST_F(DecodeChain, CopiesShareTheDocumentsDecodes)
{
    const ByteString text(300000, 'q');
    const ByteString packed = pdf::FlateCompress(text);
    pdf::TPDFStream* original = Stream("<< /Filter /FlateDecode >>", packed);
    original->SetIndirect(20, 0);
    const auto first = FArena.SharedDecodedPrefix(*original, 1000);

    pdf::TPDFStructure copies;
    copies.ShareDecodesOf(FArena);
    auto copyOf = [&](const ByteString& raw) {
        pdf::TPDFStream* s = copies.NewStream("", false);
        s->SetRawData(raw);
        s->SetDictionary(pdf::PDFCast<pdf::TPDFDictionary>(copies.ParseObject("<< /Filter /FlateDecode >>")));
        s->SetIndirect(20, 0);
        return s;
    };
    const auto shared = copies.SharedDecodedPrefix(*copyOf(packed), 1000);
    EXPECT_EQ(shared.Owner, first.Owner);
    EXPECT_EQ(shared.View, text.substr(0, 1000));
    // Grown through the copy, found by the document.
    const auto grown = copies.SharedDecodedPrefix(*copyOf(packed), 200000);
    EXPECT_EQ(grown.View, text.substr(0, 200000));
    EXPECT_EQ(FArena.SharedDecodedPrefix(*original, 150000).Owner, grown.Owner);
    EXPECT_EQ(copies.CachedDecodedPrefix(*copyOf(pdf::FlateCompress("changed")), 100), "changed");

    int made = 0;
    auto make = [&made]() -> std::pair<std::shared_ptr<const void>, int64_t> {
        ++made;
        return {std::make_shared<const int>(made), 4};
    };
    const auto form = copies.SharedDecode("test", 20, 0, make);
    copies.Reset();
    EXPECT_EQ(FArena.SharedDecode("test", 20, 0, make), form);
    EXPECT_EQ(made, 1);
    EXPECT_EQ(FArena.CachedDecodedPrefix(*original, 10), text.substr(0, 10));
}

}  // namespace

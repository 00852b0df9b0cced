// The pull-based filter sources: the same bytes as the whole-buffer decoders, read in any pieces,
// and no stage decoding further than its reader asks.
#include "pdf/core/filter_source.h"

#include "pdf/core/ascii85.h"
#include "pdf/core/flate.h"
#include "pdf/core/lzw.h"
#include "pdf/images/image_decoder.h"
#include "tests/pdf/core/filter_encoders.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace {

using plat::ByteString;
using namespace pdf;

// Reads a source in pieces of the given size until it ends.
ByteString ReadAll(TFilterSource& source, size_t piece)
{
    ByteString out;
    while (PullBytes(source, out, piece) == piece) {
    }
    return out;
}

// Counts the raw bytes the chain takes from its input.
class TCountingSource final : public TFilterSource {
public:
    TCountingSource(std::string_view data, size_t& taken) : FInner(MakeMemorySource(data)), FTaken(taken) {}
    size_t Read(uint8_t* dst, size_t n) override
    {
        const size_t k = FInner->Read(dst, n);
        FTaken += k;
        return k;
    }

private:
    TFilterSourcePtr FInner;
    size_t& FTaken;
};

ByteString Bytes(std::initializer_list<int> values)
{
    ByteString s;
    for (int v : values)
        s += static_cast<char>(v);
    return s;
}

struct TChainCase {
    const char* name;
    ByteString raw;
    std::function<ByteString(const ByteString&)> whole;
    std::function<TFilterSourcePtr(TFilterSourcePtr)> pull;
};

std::vector<TChainCase> ChainCases()
{
    constexpr int64_t limit = int64_t(1) << 30;
    ByteString pixels;
    for (int i = 0; i < 3 * 7 * 5; ++i)
        pixels += static_cast<char>(i * 7 + i / 5);
    ByteString pngRows;  // 5 rows of 7 RGB pixels, filter types 0..4 and one unknown
    for (int r = 0; r < 5; ++r) {
        pngRows += static_cast<char>(r == 4 ? 9 : r);
        pngRows += pixels.substr(size_t(r) * 21, 21);
    }
    pngRows += "xy";  // a partial row, dropped
    TPDFFlateParms png;
    png.Predictor = 15;
    png.Colors = 3;
    png.Columns = 7;
    TPDFFlateParms tiff = png;
    tiff.Predictor = 2;
    tiff.BitsPerComponent = 4;
    TPDFFlateParms bad = png;
    bad.Colors = 0;
    TPDFLZWParms lzwTiff;
    lzwTiff.Predictor = 2;
    lzwTiff.Colors = 3;
    lzwTiff.Columns = 4;
    const ByteString text = "The quick brown fox jumps over the lazy dog, again and again and again.";
    auto flate = [=](const TPDFFlateParms& p) {
        return [=](const ByteString& d) { return FlateDecompressPredictor(d, p, limit); };
    };
    auto flateSource = [=](const TPDFFlateParms& p) {
        return [=](TFilterSourcePtr in) { return MakeFlatePredictorSource(MakeFlateSource(std::move(in), limit), p); };
    };
    auto lzw = [=](bool early, const TPDFLZWParms& p) {
        return [=](const ByteString& d) {
            TPDFLZWDecompressor decoder;
            decoder.SetEarlyChange(early);
            return decoder.DecompressWithParms(d, p, limit);
        };
    };
    auto lzwSource = [=](bool early, const TPDFLZWParms& p) {
        return [=](TFilterSourcePtr in) { return MakeLZWSource(std::move(in), early, p, limit); };
    };
    auto a85 = [=](const ByteString& d) { return DecodeASCII85(d, limit); };
    auto a85Source = [=](TFilterSourcePtr in) { return MakeASCII85Source(std::move(in), limit); };
    auto hex = [=](const ByteString& d) { return DecodeASCIIHex("<" + d + ">", limit); };
    auto hexSource = [=](TFilterSourcePtr in) { return MakeASCIIHexSource(std::move(in), limit); };
    auto rl = [](const ByteString& d) { return TPDFImageDecoder::DecodeRunLength(d); };
    auto rlSource = [=](TFilterSourcePtr in) { return MakeRunLengthSource(std::move(in), limit); };
    const ByteString deflated = FlateCompress(pngRows);
    return {
        {"flate", FlateCompress(text), flate({}), flateSource({})},
        {"flate truncated", FlateCompress(text).substr(0, 30), flate({}), flateSource({})},
        {"flate damaged", FlateCompress(text).substr(0, 20) + ByteString(8, '\xFF'), flate({}), flateSource({})},
        {"flate empty", "", flate({}), flateSource({})},
        {"flate png rows", deflated, flate(png), flateSource(png)},
        {"flate tiff 4-bit rows", deflated, flate(tiff), flateSource(tiff)},
        {"flate predictor without a sound row", deflated, flate(bad), flateSource(bad)},
        {"lzw", pdf_test::LzwEncode(text, true), lzw(true, {}), lzwSource(true, {})},
        {"lzw no early change", pdf_test::LzwEncode(text, false), lzw(false, {}), lzwSource(false, {})},
        {"lzw without end code", pdf_test::Nine({256, 65, 66, 258}), lzw(true, {}), lzwSource(true, {})},
        {"lzw undefined code", pdf_test::Nine({256, 65, 300, 66}), lzw(true, {}), lzwSource(true, {})},
        {"lzw predictor, partial last row", pdf_test::LzwEncode(text, true), lzw(true, lzwTiff),
         lzwSource(true, lzwTiff)},
        {"lzw empty", "", lzw(true, {}), lzwSource(true, {})},
        {"ascii85", pdf_test::Ascii85Encode(text + ByteString(8, '\0')), a85, a85Source},
        {"ascii85 last end marker decides", "87cUR~>DZ~>junk", a85, a85Source},
        {"ascii85 kept end marker apart", "87cURDZ~ \n>", a85, a85Source},
        {"ascii85 without end marker", "87cURDZ", a85, a85Source},
        {"ascii85 end marker alone", "~>", a85, a85Source},
        {"asciihex odd count and letters", "48 65 6c6C 6fGz7", hex, hexSource},
        {"asciihex end marker inside", "4865>6C", hex, hexSource},
        {"runlength", Bytes({0x02, 0x41, 0x42, 0x43, 0xFE, 0x44, 0x00, 0x45, 0x80, 0x46}), rl, rlSource},
        {"runlength literal cut short", Bytes({0x05, 0x41, 0x42}), rl, rlSource},
        {"runlength repeat without byte", Bytes({0x00, 0x41, 0xFA}), rl, rlSource},
    };
}

TEST(FilterSource, GivesWhatTheWholeBufferDecoderGivesInAnyPieces)
{
    for (const TChainCase& c : ChainCases()) {
        SCOPED_TRACE(c.name);
        const ByteString want = c.whole(c.raw);
        for (size_t piece : {size_t(1), size_t(3), size_t(64), size_t(1) << 20}) {
            SCOPED_TRACE(piece);
            TFilterSourcePtr source = c.pull(MakeMemorySource(std::string_view(c.raw)));
            EXPECT_EQ(ReadAll(*source, piece), want);
            // At the end it stays at the end (a partial last row once read past its end).
            uint8_t byte = 0;
            EXPECT_EQ(source->Read(&byte, 1), 0u);
            EXPECT_EQ(source->Read(&byte, 1), 0u);
        }
        // A reader that stops early gets a prefix.
        TFilterSourcePtr source = c.pull(MakeMemorySource(std::string_view(c.raw)));
        ByteString part;
        PullBytes(*source, part, 5);
        EXPECT_EQ(part, want.substr(0, 5));
    }
}

TEST(FilterSource, ChainsGiveWhatTheStagesGiveInTurn)
{
    const ByteString text = "Stage after stage, every filter reads what the one before it gives.";
    // ASCII85 of Flate data, ASCIIHex of LZW data, Flate of RunLength data.
    const ByteString a85Flate = pdf_test::Ascii85Encode(FlateCompress(text));
    TFilterSourcePtr s = MakeFlateSource(MakeASCII85Source(MakeMemorySource(std::string_view(a85Flate)), 1 << 20), 1 << 20);
    EXPECT_EQ(ReadAll(*s, 7), text);

    ByteString hexLzw;
    for (unsigned char ch : pdf_test::LzwEncode(text, true)) {
        static const char digits[] = "0123456789ABCDEF";
        hexLzw += digits[ch >> 4];
        hexLzw += digits[ch & 15];
        hexLzw += ' ';
    }
    s = MakeLZWSource(MakeASCIIHexSource(MakeMemorySource(std::string_view(hexLzw)), 1 << 20), true, {}, 1 << 20);
    EXPECT_EQ(ReadAll(*s, 5), text);

    const ByteString runs = FlateCompress(Bytes({0x01, 0x41, 0x42, 0xFD, 0x43}));
    s = MakeRunLengthSource(MakeFlateSource(MakeMemorySource(std::string_view(runs)), 1 << 20), 1 << 20);
    EXPECT_EQ(ReadAll(*s, 2), "ABCCCC");
}

TEST(FilterSource, EachStageKeepsToItsLimit)
{
    const ByteString zeros = FlateCompress(ByteString(100000, '\0'));
    TFilterSourcePtr s = MakeFlateSource(MakeMemorySource(std::string_view(zeros)), 1000);
    EXPECT_EQ(ReadAll(*s, 300).size(), 1000u);
    const ByteString runs = Bytes({0x81, 0x00, 0x81, 0x00});
    s = MakeRunLengthSource(MakeMemorySource(std::string_view(runs)), 200);
    EXPECT_EQ(ReadAll(*s, 64).size(), 200u);
}

// A reader that needs little takes little: every stage stops as soon as the one after it has
// enough, so a stream that decodes far past its use costs only what is used.
TEST(FilterSource, ReaderThatNeedsLittleTakesLittleOfALongChain)
{
    ByteString noise(size_t(1) << 20, '\0');  // hardly compressible: each stage reads about what it gives
    uint32_t x = 12345;
    for (char& c : noise) {
        x = x * 1103515245u + 12345u;
        c = static_cast<char>(x >> 24);
    }
    const ByteString deflated = FlateCompress(noise);
    const ByteString lzw = pdf_test::LzwEncode(noise.substr(0, 300000), true);
    const ByteString ascii85 = pdf_test::Ascii85Encode(noise);
    ByteString hex, runs;
    for (size_t i = 0; i < noise.size(); ++i) {
        static const char digits[] = "0123456789abcdef";
        hex += digits[static_cast<uint8_t>(noise[i]) >> 4];
        hex += digits[noise[i] & 15];
        if (i % 128 == 0)
            runs += '\x7F';  // a literal run of 128 bytes
        runs += noise[i];
    }
    TPDFFlateParms png;
    png.Predictor = 12;
    png.Columns = 299;
    struct Case {
        const char* name;
        const ByteString& raw;
        std::function<TFilterSourcePtr(TFilterSourcePtr)> chain;
    } cases[] = {
        {"flate", deflated, [](TFilterSourcePtr in) { return MakeFlateSource(std::move(in), int64_t(1) << 30); }},
        {"flate with png rows", deflated,
         [&](TFilterSourcePtr in) {
             return MakeFlatePredictorSource(MakeFlateSource(std::move(in), int64_t(1) << 30), png);
         }},
        {"lzw", lzw, [](TFilterSourcePtr in) { return MakeLZWSource(std::move(in), true, {}, int64_t(1) << 30); }},
        {"asciihex", hex, [](TFilterSourcePtr in) { return MakeASCIIHexSource(std::move(in), int64_t(1) << 30); }},
        {"runlength", runs, [](TFilterSourcePtr in) { return MakeRunLengthSource(std::move(in), int64_t(1) << 30); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        size_t taken = 0;
        TFilterSourcePtr s = c.chain(std::make_unique<TCountingSource>(c.raw, taken));
        ByteString out;
        EXPECT_EQ(PullBytes(*s, out, 30000), 30000u);
        // The raw data is read a piece at a time: a few of its pieces, not all of it.
        EXPECT_LT(taken, std::min(c.raw.size() / 2, size_t(200) << 10));
    }
    // ASCII85 settles its output only at its end marker; the whole-buffer decoder reads all of it
    // too, but what it gives is never more than its input.
    size_t taken = 0;
    TFilterSourcePtr s = MakeASCII85Source(std::make_unique<TCountingSource>(ascii85, taken), int64_t(1) << 30);
    ByteString out;
    EXPECT_EQ(PullBytes(*s, out, 30000), 30000u);
    EXPECT_EQ(out, noise.substr(0, 30000));
}

// A predictor row longer than the reader will ever read is not decoded whole: the pixels that
// cover the reader's bytes are undone as the first row begins, the rest of the data is not
// read, and those bytes are the whole-buffer decoder's when the row is there in full.
TEST(FilterSource, PredictorRowLongerThanTheReaderNeedsIsDecodedOnlyAsFarAsItReaches)
{
    ByteString noise(size_t(1) << 20, '\0');
    uint32_t x = 777;
    for (char& c : noise) {
        x = x * 1103515245u + 12345u;
        c = static_cast<char>(x >> 24);
    }
    const size_t need = 1001;  // not a whole number of pixels of any case below
    struct Case {
        const char* name;
        int predictor, colors, bits;
    } cases[] = {
        {"png sub/up/average/paeth rows", 15, 3, 8}, {"png, 16-bit samples", 12, 2, 16}, {"tiff 8-bit", 2, 3, 8},
        {"tiff 4-bit", 2, 3, 4}, {"tiff 16-bit", 2, 1, 16}, {"no change (3 to 9)", 5, 1, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TPDFFlateParms parms;
        parms.Predictor = c.predictor;
        parms.Colors = c.colors;
        parms.BitsPerComponent = c.bits;
        const size_t bitsPerPixel = size_t(c.colors) * size_t(c.bits);
        parms.Columns = static_cast<int32_t>((noise.size() - 1) * 8 / bitsPerPixel);  // one row holds all the data
        ByteString raw = noise;
        if (c.predictor >= 10)
            raw[0] = 4;  // Paeth for the row
        const ByteString deflated = FlateCompress(raw);
        const ByteString whole = FlateDecompressPredictor(deflated, parms);
        ASSERT_GT(whole.size(), need);
        size_t taken = 0;
        TFilterSourcePtr s = MakeFlatePredictorSource(
            MakeFlateSource(std::make_unique<TCountingSource>(deflated, taken), int64_t(1) << 30), parms, need);
        ByteString out;
        PullBytes(*s, out, need);
        EXPECT_EQ(out, whole.substr(0, need));
        EXPECT_LT(taken, deflated.size() / 4);
        // Nothing is given past the pixels that cover what the reader needs.
        EXPECT_LT(ReadAll(*s, 4096).size(), 8u);
    }

    // LZW's predictor: the same for a row of Columns x Colors bytes.
    TPDFLZWParms lp;
    lp.Predictor = 2;
    lp.Colors = 3;
    lp.Columns = 100000;
    const ByteString lzw = pdf_test::LzwEncode(noise.substr(0, 300000), true);
    TPDFLZWDecompressor d;
    d.SetEarlyChange(true);
    const ByteString whole = d.DecompressWithParms(lzw, lp);
    TFilterSourcePtr s = MakeLZWSource(MakeMemorySource(std::string_view(lzw)), true, lp, int64_t(1) << 30, need);
    ByteString out;
    PullBytes(*s, out, need);
    EXPECT_EQ(out, whole.substr(0, need));

    // A row the data does not hold even the reader's part of gives nothing, as the whole row's
    // absence does.
    TPDFFlateParms png;
    png.Predictor = 12;
    png.Columns = 1 << 30;
    const ByteString shortData = FlateCompress(ByteString(500, '\1'));
    s = MakeFlatePredictorSource(MakeFlateSource(MakeMemorySource(std::string_view(shortData)), int64_t(1) << 30), png, need);
    EXPECT_EQ(ReadAll(*s, 64), "");
}

}  // namespace

namespace {

// A codec's input makes what it is asked for and keeps it; every way of taking the data whole
// gives the chain's first cap bytes, and Made counts all that was made.
TEST(CodecInput, MakesWhatItIsAskedForAndHandsOutTheCappedData)
{
    ByteString data(size_t(3) << 20, '\0');
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<char>(i * 131 + (i >> 12));
    for (const size_t cap : {size_t(100), size_t(70000), size_t(2) << 20, size_t(8) << 20}) {
        SCOPED_TRACE(cap);
        const ByteString capped = data.substr(0, cap);
        const auto make = [&](size_t& taken) {
            return TCodecInput(std::make_unique<TCountingSource>(data, taken), cap);
        };
        size_t taken = 0;
        TCodecInput input = make(taken);
        EXPECT_TRUE(input.Filtered());
        EXPECT_EQ(input.Ensure(50), true);
        EXPECT_LE(taken, size_t(64) << 10);  // one first piece, not the data
        EXPECT_EQ(input.View(), capped.substr(0, input.Size()));
        EXPECT_EQ(input.Ensure(cap + 1), false);
        EXPECT_TRUE(input.Complete());
        EXPECT_EQ(input.View(), capped);
        EXPECT_EQ(input.Made(), capped.size());

        taken = 0;
        TCodecInput whole = make(taken);
        whole.Ensure(10);
        EXPECT_EQ(whole.TakeAll(), capped);
        EXPECT_EQ(whole.Made(), capped.size());
        EXPECT_EQ(whole.Size(), 0u);

        TCodecInput block = make(taken);
        block.Ensure(10);
        const plat::TLargeBytes b = block.TakeAllAsBlock(3);
        EXPECT_EQ(b.View(), capped.substr(3));
        EXPECT_EQ(block.Made(), capped.size());

        taken = 0;
        TCodecInput prefix = make(taken);
        prefix.Ensure(20);
        EXPECT_EQ(prefix.TakeMade(7), capped.substr(0, 7));
        EXPECT_LE(taken, size_t(64) << 10);  // the rest is let go unmade
    }
    TCodecInput held(data.substr(0, 1000));
    EXPECT_FALSE(held.Filtered());
    EXPECT_TRUE(held.Complete());
    EXPECT_EQ(held.Made(), 1000u);
    EXPECT_FALSE(held.More());
    EXPECT_EQ(held.TakeAllAsBlock(0).View(), data.substr(0, 1000));
}

}  // namespace

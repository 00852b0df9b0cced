// Fax images that the PDF engine keeps as stored reach the imaging engine wrapped in a one-strip
// TIFF of a fixed layout: header, the strip at 128, the directory 32 bytes after the strip's
// end rounded up to 32, eleven entries with SHORT values in the low half of the value field.
// The photometric interpretation carries the PDF's sense (1 when black is zero, else 0) whatever
// the coding, so both senses must read right for Group 3 one- and two-dimensional and Group 4.
#include "imaging/codecs/tiff_reader.h"

#include "imaging/codecs/ccitt_fax.h"
#include "imaging/core/qxbitmap.h"
#include "imaging/core/qxmask.h"
#include "imaging/io/qxioparams.h"
#include "platform/streams.h"
#include "shared/fax_fixtures.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace imaging;

void Put(std::string& s, size_t at, uint32_t v, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        s[at + size_t(i)] = char((v >> (8 * i)) & 0xFF);
}

// The wrapper's file around a fax strip. k as in PDF: < 0 Group 4, 0 Group 3 one-dimensional,
// > 0 Group 3 two-dimensional.
std::string Wrap(const std::string& strip, uint32_t width, uint32_t height, int k, bool byteAligned, bool blackIsZero)
{
    std::string s(128, '\0');
    s[0] = 'I', s[1] = 'I';
    Put(s, 2, 42, 2);
    s += strip;
    const size_t e = (s.size() + 31) / 32 * 32;
    struct Entry {
        uint16_t tag, type;
        uint32_t value;
    };
    std::vector<Entry> entries = {{256, 4, width},  {257, 4, height},
                                  {258, 3, 1},      {259, 3, k < 0 ? 4u : 3u},
                                  {262, 3, blackIsZero ? 1u : 0u}, {266, 3, 1},
                                  {273, 4, 128},    {277, 3, 1},
                                  {278, 4, height}, {279, 4, uint32_t(strip.size())}};
    if (k < 0)
        entries.push_back({293, 4, 0});
    else
        entries.push_back({292, 4, (byteAligned ? 4u : 0u) + (k > 0 ? 1u : 0u)});
    s.resize(e + 32 + 2 + 12 * entries.size() + 4, '\0');
    Put(s, 4, uint32_t(e + 32), 4);
    Put(s, e + 32, uint32_t(entries.size()), 2);
    for (size_t i = 0; i < entries.size(); ++i) {
        const size_t at = e + 34 + 12 * i;
        Put(s, at, entries[i].tag, 2);
        Put(s, at + 2, entries[i].type, 2);
        Put(s, at + 4, 1, 4);
        Put(s, at + 8, entries[i].value, 4);
    }
    return s;
}

struct TRead {
    TQXBitmap bitmap;
    std::unique_ptr<TQXMask> mask;
    TQXIOParams params;
    int32_t pages = 0;
    bool failed = false;
};

void ReadTiff(const std::string& bytes, TRead& r)
{
    plat::TMemoryStream stream;
    stream.WriteBuffer(bytes.data(), int64_t(bytes.size()));
    stream.SetPosition(0);
    std::atomic<bool> aborting{false};
    TQXProgressRec progress;
    progress.Aborting = &aborting;
    ReadTIFFStream(r.bitmap, stream, r.pages, false, false, false, r.mask, false, progress, r.params);
    r.failed = aborting.load();
}

TEST(TiffPdfFax, BothSensesOfEveryCodingReadRight)
{
    InitFaxCodeTrees();
    const int width = 203, height = 37;
    const std::vector<uint8_t> page = faxtest::MakePage(width, height, 7);
    const size_t stride = (size_t(width) + 7) / 8;
    struct Coding {
        const char* name;
        int k;
        bool byteAligned;
        std::string strip;
    };
    const Coding codings[] = {
        {"G4", -1, false, faxtest::EncodeFax(page, width, height, -1)},
        {"G3 1-D", 0, false, faxtest::EncodeFax(page, width, height, 0)},
        {"G3 2-D", 1, false, faxtest::EncodeFax(page, width, height, 1)},
        {"G3 1-D byte-aligned", 0, true,
         faxtest::EncodeFaxStrip(page, width, height, COMPRESSION_CCITTFAX3, GROUP3OPT_FILLBITS)},
        {"G3 2-D byte-aligned", 1, true,
         faxtest::EncodeFaxStrip(page, width, height, COMPRESSION_CCITTFAX3, GROUP3OPT_2DENCODING | GROUP3OPT_FILLBITS)},
    };
    for (const Coding& c : codings) {
        ASSERT_FALSE(c.strip.empty()) << c.name;
        for (bool blackIsZero : {false, true}) {
            const std::string what = std::string(c.name) + (blackIsZero ? " black is zero" : " white is zero");
            TRead r;
            ReadTiff(Wrap(c.strip, width, height, c.k, c.byteAligned, blackIsZero), r);
            ASSERT_FALSE(r.failed) << what;
            ASSERT_EQ(r.bitmap.GetPixelFormat(), qx1g) << what;
            ASSERT_EQ(r.bitmap.GetWidth(), width) << what;
            ASSERT_EQ(r.bitmap.GetHeight(), height) << what;
            EXPECT_EQ(r.params.TIFFCompression, c.k < 0 ? 4 : c.k > 0 ? 3 : 2) << what;
            int bad = 0;
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x) {
                    // The coded black runs are black under photometric 0 and white under 1.
                    const bool coded = (page[size_t(y) * stride + size_t(x) / 8] >> (7 - x % 8)) & 1;
                    const bool black = coded != blackIsZero;
                    if ((r.bitmap.GetPixelRGB(x, y).g == 0) != black && bad++ < 3)
                        ADD_FAILURE() << what << " at " << x << "," << y;
                }
        }
    }
}

TEST(TiffPdfFax, BlankGroup4StripIsABlankPage)
{
    // Byte-aligned Group 4 rows are kept as a strip of vertical-mode codes: every row repeats the
    // white reference row.
    InitFaxCodeTrees();
    const uint32_t width = 100, height = 50;
    const std::string blank(height / 8 + 1, '\xff');
    for (bool blackIsZero : {false, true}) {
        TRead r;
        ReadTiff(Wrap(blank, width, height, -1, true, blackIsZero), r);
        ASSERT_FALSE(r.failed) << blackIsZero;
        const uint8_t want = blackIsZero ? 0 : 255;
        for (int32_t y = 0; y < int32_t(height); ++y)
            for (int32_t x = 0; x < int32_t(width); ++x)
                ASSERT_EQ(r.bitmap.GetPixelRGB(x, y).g, want) << blackIsZero << " " << x << "," << y;
    }
}

}  // namespace

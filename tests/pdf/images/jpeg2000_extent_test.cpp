// Jpeg2000DataLength: where JP2 files and codestreams written by OpenJPEG end when megabytes of
// other bytes follow them, how little of the data it makes to find that, and the fall back to
// all of the data for everything it cannot follow.
#include "pdf/images/jpeg2000_extent.h"

#include "pdf/core/filter_source.h"
#include "pdf/images/jpeg2000_bitmap.h"
#include "platform/streams.h"
#include "tests/pdf/images/jpx_fixtures.h"

#include <gtest/gtest.h>
#include <openjpeg.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace pdf;

namespace {

using jpxtest::BigEndian;

constexpr size_t kTrailer = size_t(4) << 20;  // what follows the image data
constexpr size_t kLittle = size_t(256) << 10;   // well below the trailer

int32_t Sample(int c, int x, int y) { return (x * 7 + y * 13 + c * 50 + ((x ^ y) & 5)) & 0xFF; }

// A lossless 8-bit RGB image of width x height in tiles of tile x tile, each tile split into one
// tile-part per resolution level.
std::string EncodeTiled(OPJ_CODEC_FORMAT format, int width, int height, int tile)
{
    return jpxtest::Encode(format, OPJ_CLRSPC_SRGB, width, height, std::vector<jpxtest::Component>(3), Sample, 3,
                           [tile](opj_cparameters_t& p) {
                               p.tile_size_on = OPJ_TRUE;
                               p.cp_tdx = p.cp_tdy = tile;
                               p.tp_on = 1;
                               p.tp_flag = 'R';
                           });
}

std::string SingleTile(OPJ_CODEC_FORMAT format)
{
    return jpxtest::Encode(format, OPJ_CLRSPC_SRGB, 64, 48, std::vector<jpxtest::Component>(3), Sample);
}

// Offsets of the SOT markers (entropy-coded data never hold FF 90).
std::vector<size_t> TileParts(const std::string& s)
{
    std::vector<size_t> out;
    for (size_t p = s.find("\xFF\x90"); p != std::string::npos; p = s.find("\xFF\x90", p + 2)) out.push_back(p);
    return out;
}

// Offset of the top-level JP2 box of the type.
size_t BoxAt(const std::string& file, const char* type)
{
    for (size_t pos = 0; pos + 8 <= file.size();) {
        if (file.compare(pos + 4, 4, type) == 0) return pos;
        const auto len = (uint32_t(uint8_t(file[pos])) << 24) | (uint32_t(uint8_t(file[pos + 1])) << 16) |
                         (uint32_t(uint8_t(file[pos + 2])) << 8) | uint8_t(file[pos + 3]);
        if (len < 8) break;
        pos += len;
    }
    ADD_FAILURE() << "no " << type << " box";
    return 0;
}

// The data as a filter chain makes them: one piece at a time, only as far as asked.
TCodecInput Chain(const std::string& data) { return TCodecInput(MakeMemorySource(plat::ByteString(data)), SIZE_MAX); }

std::string Zeros(size_t n) { return std::string(n, '\0'); }

struct Fixture {
    const char* name;
    std::string data;
    // Whether what follows the data stays unmade: a codestream box that claims more bytes than
    // there are is known to do so only once all of them are made.
    bool followingUnmade = true;
    // Whether the codec reads it. It fails on a codestream box whose 64-bit length passes the
    // data, cut or not: it looks for that box's payload 8 bytes after the box's start.
    bool decodes = true;
};

std::string Patch(std::string s, size_t at, const std::string& bytes)
{
    s.replace(at, bytes.size(), bytes);
    return s;
}

// Valid image data, each ending where its codestream's EOC (or its codestream box) ends.
const std::vector<Fixture>& ValidData()
{
    static const std::vector<Fixture> fixtures = [] {
        std::vector<Fixture> f{{"codestream", SingleTile(OPJ_CODEC_J2K)},
                               {"JP2", SingleTile(OPJ_CODEC_JP2)},
                               {"tiled codestream", EncodeTiled(OPJ_CODEC_J2K, 64, 48, 16)},
                               {"tiled JP2", EncodeTiled(OPJ_CODEC_JP2, 64, 48, 16)}};
        f.reserve(8);
        // The tiled JP2 with a codestream box that runs to the end of the data (length 0).
        const std::string& tiled = f[3].data;
        f.push_back({"JP2, codestream box of length 0", Patch(tiled, BoxAt(tiled, "jp2c"), BigEndian(0, 4))});
        // The single-tile JP2 with a codestream box of 64-bit length, and claiming more than there is.
        std::string wide = f[1].data;
        const size_t c = BoxAt(wide, "jp2c");
        wide.replace(c, 8, BigEndian(1, 4) + "jp2c" + BigEndian(wide.size() - c + 8, 8));
        f.push_back({"JP2, codestream box of 64-bit length", wide});
        f.push_back({"JP2, codestream box of the largest 64-bit length", Patch(wide, c + 8, BigEndian(UINT64_MAX, 8)),
                     true, false});
        f.push_back(
            {"JP2, codestream box longer than the data", Patch(f[1].data, c, BigEndian(0xFFFFFFF0u, 4)), false});
        return f;
    }();
    return fixtures;
}

TEST(Jpeg2000Extent, FixturesHaveTheShapesTheTestsNeed)
{
    const auto& f = ValidData();
    EXPECT_EQ(TileParts(f[0].data).size(), 1u);
    EXPECT_EQ(TileParts(f[1].data).size(), 1u);
    EXPECT_GT(TileParts(f[2].data).size(), 12u);  // 12 tiles, several tile-parts each
    EXPECT_GT(TileParts(f[3].data).size(), 12u);
    for (const auto& fixture : f) {
        SCOPED_TRACE(fixture.name);
        EXPECT_EQ(fixture.data.compare(fixture.data.size() - 2, 2, "\xFF\xD9"), 0);
    }
}

TEST(Jpeg2000Extent, ValidDataEndAtTheirEndAndWhatFollowsIsNeverMade)
{
    for (const auto& fixture : ValidData()) {
        SCOPED_TRACE(fixture.name);
        const std::string& data = fixture.data;
        TCodecInput input = Chain(data + Zeros(kTrailer));
        EXPECT_EQ(Jpeg2000DataLength(input), data.size());
        EXPECT_GE(input.Size(), data.size());
        if (fixture.followingUnmade) {
            EXPECT_LT(input.Size(), kLittle);
            EXPECT_FALSE(input.Complete());
        }

        // Data held in memory whole, and data with nothing after them, end at the same place.
        TCodecInput whole(plat::ByteString(data + Zeros(100)));
        EXPECT_EQ(Jpeg2000DataLength(whole), data.size());
        TCodecInput exact = Chain(data);
        EXPECT_EQ(Jpeg2000DataLength(exact), data.size());
    }
}

// The bitmap's pixels, row by row; the error alone when the data do not load.
std::vector<std::string> Pixels(const std::string& bytes)
{
    TJpeg2000Bitmap b;
    plat::TStringStream s(bytes);
    try {
        b.LoadFromStream(s);
    } catch (const EJpeg2000Error& e) {
        return {e.what()};
    }
    std::vector<std::string> rows;
    const size_t pixelBytes = b.PixelFormat() == plat::pf8bit ? 1 : b.PixelFormat() == plat::pf24bit ? 3 : 4;
    const size_t rowBytes = size_t(b.Width()) * pixelBytes;
    for (int y = 0; y < b.Height(); ++y) rows.emplace_back(static_cast<const char*>(b.ScanLine(y)), rowBytes);
    return rows;
}

TEST(Jpeg2000Extent, DataCutAtTheLengthDecodeAsTheWholeData)
{
    for (const auto& fixture : ValidData()) {
        SCOPED_TRACE(fixture.name);
        const std::string all = fixture.data + Zeros(kLittle);
        TCodecInput input = Chain(all);
        const size_t length = Jpeg2000DataLength(input);
        ASSERT_LE(length, input.Size());
        const std::vector<std::string> cut = Pixels(std::string(input.View().substr(0, length)));
        EXPECT_EQ(cut, Pixels(all));
        if (!fixture.decodes) continue;
        ASSERT_EQ(cut.size(), 48u);
        // Lossless: the first pixel is the first sample of each component, blue first.
        const std::string first{char(Sample(2, 0, 0)), char(Sample(1, 0, 0)), char(Sample(0, 0, 0))};
        EXPECT_EQ(cut[0].substr(0, 3), first);
    }
}

TEST(Jpeg2000Extent, DataOfNeitherKindTakeOnlyAFirstLook)
{
    const struct {
        const char* name;
        std::string data;
        size_t length;
    } cases[] = {
        {"nothing", "", 0},
        {"a cut-off codestream start", std::string("\xFF\x4F\xFF\x51\x00\x29", 6), 6},
        {"a cut-off signature box", std::string("\0\0\0\x0CjP  \r\n", 10), 10},
        {"zeros", Zeros(kTrailer), 12},
        {"another format", "GIF89a" + Zeros(kTrailer), 12},
        {"a codestream after other bytes", Zeros(4) + SingleTile(OPJ_CODEC_J2K) + Zeros(kTrailer), 12},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TCodecInput input = Chain(c.data);
        EXPECT_EQ(Jpeg2000DataLength(input), c.length);
        EXPECT_LT(input.Size(), kLittle);
    }
}

// Each case changes the data; what follows them, if anything, is then made too.
struct Damage {
    const char* name;
    std::string data;
};

void ExpectAllOfTheData(const std::vector<Damage>& cases)
{
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TCodecInput input = Chain(c.data);
        EXPECT_EQ(Jpeg2000DataLength(input), c.data.size());
        EXPECT_TRUE(input.Complete());
        EXPECT_EQ(input.Size(), c.data.size());
    }
}

TEST(Jpeg2000Extent, CodestreamsItCannotFollowAreTakenWhole)
{
    const std::string tiled = EncodeTiled(OPJ_CODEC_J2K, 64, 48, 16);
    const std::vector<size_t> sot = TileParts(tiled);
    ASSERT_GT(sot.size(), 2u);
    ASSERT_LT(tiled.size(), 0xFFFFu);  // a main header segment of the largest length runs past it
    const auto with = [&](size_t at, const std::string& bytes, const std::string& trailer = Zeros(kTrailer)) {
        return Patch(tiled, at, bytes) + trailer;
    };
    const size_t psot1 = sot[1] + 6;
    const uint32_t length1 = uint32_t(sot[2] - sot[1]);
    // The first marker segment after SIZ.
    const size_t segment = 4 + ((uint8_t(tiled[4]) << 8) | uint8_t(tiled[5]));
    ExpectAllOfTheData({
        {"last tile-part of length 0", with(sot.back() + 6, BigEndian(0, 4))},
        {"tile-part of length 0", with(psot1, BigEndian(0, 4))},
        {"tile-part one byte long", with(psot1, BigEndian(length1 + 1, 4))},
        {"tile-part one byte short", with(psot1, BigEndian(length1 - 1, 4))},
        {"tile-part shorter than its SOT segment", with(psot1, BigEndian(13, 4))},
        {"tile-part past the data", with(psot1, BigEndian(0xFFFFFFFFu, 4))},
        {"SOT segment of the wrong length", with(sot[1] + 2, BigEndian(11, 2))},
        {"EOC replaced by other bytes", with(tiled.size() - 2, std::string("\0\0", 2))},
        {"EOC replaced by another marker", with(tiled.size() - 2, "\xFF\x93")},
        {"data ending before EOC", tiled.substr(0, tiled.size() - 2)},
        {"data ending inside a tile-part", tiled.substr(0, sot[1] + 20)},
        {"main header segment of length 1", with(segment + 2, BigEndian(1, 2))},
        {"main header segment past the data", with(segment + 2, BigEndian(0xFFFF, 2), "")},
        {"EOC in the main header", with(segment, "\xFF\xD9")},
        {"bytes that are no marker in the main header", with(segment, std::string("\0\0", 2))},
    });
}

TEST(Jpeg2000Extent, JP2FilesItCannotFollowAreTakenWhole)
{
    const std::string jp2 = EncodeTiled(OPJ_CODEC_JP2, 64, 48, 16);
    const size_t ftyp = BoxAt(jp2, "ftyp"), header = BoxAt(jp2, "jp2h"), codestream = BoxAt(jp2, "jp2c");
    const auto with = [&](size_t at, const std::string& bytes) { return Patch(jp2, at, bytes) + Zeros(kTrailer); };
    const std::string open = Patch(jp2, codestream, BigEndian(0, 4));
    ExpectAllOfTheData({
        {"box shorter than its header", with(ftyp, BigEndian(4, 4))},
        {"box of 64-bit length shorter than its header", with(ftyp, BigEndian(1, 4) + "ftyp" + BigEndian(12, 8))},
        {"box of the largest 64-bit length", with(ftyp, BigEndian(1, 4) + "ftyp" + BigEndian(UINT64_MAX, 8))},
        {"box running to the end before the codestream box", with(header, BigEndian(0, 4))},
        {"box past the data", jp2.substr(0, header) + BigEndian(0x7FFFFFFF, 4) + "jp2h"},
        {"no codestream box", jp2.substr(0, codestream) + Zeros(kTrailer)},
        {"codestream box shorter than its header", with(codestream, BigEndian(7, 4))},
        {"codestream box of length 0 not holding a codestream",
         Patch(open, codestream + 8, std::string("\0\0", 2)) + Zeros(kTrailer)},
        {"codestream box of length 0 with a last tile-part of length 0",
         Patch(open, TileParts(jp2).back() + 6, BigEndian(0, 4)) + Zeros(kTrailer)},
        {"codestream box longer than the data with a broken tile-part",
         Patch(Patch(jp2, codestream, BigEndian(0xFFFFFFF0u, 4)), TileParts(jp2)[1] + 6, BigEndian(13, 4)) +
             Zeros(kTrailer)},
    });
}

}  // namespace

// TIFF tag editor: files written by libtiff read and written back unchanged (tiffcmp), nested
// directories, old-style JPEG pages, copying, setting, and files that lie about their sizes.
#include "imaging/core/qxtiffhandler.h"

#include "imaging/core/qxkutils.h"
#include "platform/exceptions.h"
#include "platform/files.h"

#include <gtest/gtest.h>
#include <tiffio.h>

#include <unistd.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

using namespace imaging;

namespace {

class TempFolder {
public:
    TempFolder()
    {
        char pattern[] = "/tmp/qs_tiffed_XXXXXX";
        FDir = ::mkdtemp(pattern) ? std::string(pattern) + "/" : std::string("/tmp/");
    }
    ~TempFolder() { std::system(("rm -rf '" + FDir + "'").c_str()); }
    std::string operator/(const char* name) const { return FDir + name; }

private:
    std::string FDir;
};

plat::WideString Wide(const std::string& s) { return plat::WideString(s.begin(), s.end()); }

// Three pages: RGB in three strips with a long description and a resolution, 8-bit grey in
// 16 x 16 tiles (or in strips of 16 rows), and one small strip with a software name.
void WriteThreePages(const std::string& path, bool bigEndian, bool tiled = true)
{
    TIFF* t = TIFFOpen(path.c_str(), bigEndian ? "wb" : "wl");
    ASSERT_NE(t, nullptr);
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, 16);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, 12);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 4);
    TIFFSetField(t, TIFFTAG_IMAGEDESCRIPTION, "A description longer than four bytes");
    TIFFSetField(t, TIFFTAG_XRESOLUTION, 72.5f);
    TIFFSetField(t, TIFFTAG_YRESOLUTION, 300.0f);
    TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    std::vector<uint8_t> row(48);
    for (uint32_t y = 0; y < 12; ++y) {
        for (size_t x = 0; x < row.size(); ++x)
            row[x] = uint8_t(x * 5 + y * 17);
        TIFFWriteScanline(t, row.data(), y, 0);
    }
    TIFFWriteDirectory(t);
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, 40);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, 40);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    std::vector<uint8_t> tile(256);
    if (tiled) {
        TIFFSetField(t, TIFFTAG_TILEWIDTH, 16);
        TIFFSetField(t, TIFFTAG_TILELENGTH, 16);
        for (uint32_t i = 0; i < TIFFNumberOfTiles(t); ++i) {
            for (size_t k = 0; k < tile.size(); ++k)
                tile[k] = uint8_t(k + i * 31);
            TIFFWriteEncodedTile(t, i, tile.data(), tsize_t(tile.size()));
        }
    } else {
        TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 16);
        for (uint32_t y = 0; y < 40; ++y) {
            for (size_t x = 0; x < 40; ++x)
                tile[x] = uint8_t(x * y);
            TIFFWriteScanline(t, tile.data(), y, 0);
        }
    }
    TIFFWriteDirectory(t);
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, 5);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, 3);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 3);
    TIFFSetField(t, TIFFTAG_SOFTWARE, "Test");
    const uint8_t pixels[15] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
    TIFFWriteEncodedStrip(t, 0, const_cast<uint8_t*>(pixels), 15);
    TIFFWriteDirectory(t);
    TIFFClose(t);
}

// A little TIFF built by hand, little-endian: Dir adds a directory of entries (id, type, count,
// value field or offset) and returns its offset; data goes wherever Put places it.
struct Builder {
    std::vector<uint8_t> B{'I', 'I', 42, 0, 0, 0, 0, 0};
    struct Entry {
        uint16_t Id, Type;
        uint32_t Count, Value;
    };
    uint32_t Put(const std::vector<uint8_t>& data)
    {
        if (B.size() & 1)
            B.push_back(0);
        const uint32_t at = uint32_t(B.size());
        B.insert(B.end(), data.begin(), data.end());
        return at;
    }
    void Set32(size_t at, uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            B[at + size_t(i)] = uint8_t(v >> (8 * i));
    }
    uint32_t Dir(const std::vector<Entry>& entries, uint32_t next = 0)
    {
        std::vector<uint8_t> d(2 + 12 * entries.size() + 4);
        d[0] = uint8_t(entries.size());
        for (size_t i = 0; i < entries.size(); ++i) {
            uint8_t* e = &d[2 + 12 * i];
            e[0] = uint8_t(entries[i].Id);
            e[1] = uint8_t(entries[i].Id >> 8);
            e[2] = uint8_t(entries[i].Type);
            for (int k = 0; k < 4; ++k) {
                e[4 + k] = uint8_t(entries[i].Count >> (8 * k));
                e[8 + k] = uint8_t(entries[i].Value >> (8 * k));
            }
        }
        for (int k = 0; k < 4; ++k)
            d[d.size() - 4 + size_t(k)] = uint8_t(next >> (8 * k));
        return Put(d);
    }
    void First(uint32_t dir) { Set32(4, dir); }
    plat::TMemoryStream Stream() const
    {
        plat::TMemoryStream s;
        s.WriteBuffer(B.data(), int64_t(B.size()));
        s.SetPosition(0);
        return s;
    }
};

std::vector<uint8_t> Bytes(plat::TMemoryStream& s)
{
    const auto* p = static_cast<const uint8_t*>(s.Memory());
    return std::vector<uint8_t>(p, p + s.Size());
}

uint32_t Le32(const std::vector<uint8_t>& b, size_t at)
{
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

// Every value longer than four bytes and every directory in a little-endian file we wrote
// starts at an even offset (nested directories followed too).
void ExpectEvenOffsets(const std::vector<uint8_t>& b, uint32_t dir, int depth = 0)
{
    ASSERT_LT(depth, 4);
    EXPECT_EQ(dir % 2, 0u);
    const uint32_t n = b[dir] | b[dir + 1] << 8;
    for (uint32_t i = 0; i < n; ++i) {
        const size_t e = dir + 2 + 12 * size_t(i);
        const uint16_t id = uint16_t(b[e] | b[e + 1] << 8), type = uint16_t(b[e + 2] | b[e + 3] << 8);
        const uint64_t len = uint64_t(Le32(b, e + 4)) * uint64_t(TIFFTypeSize(type));
        if (id == 273 || id == 324)
            continue;  // strips and tiles are placed without padding
        if (id == 34665 || id == 34853) {
            ExpectEvenOffsets(b, Le32(b, e + 8), depth + 1);
        } else if (len > 4) {
            EXPECT_EQ(Le32(b, e + 8) % 2, 0u) << "tag " << id;
        }
    }
}

TEST(TIFFHandler, RewritesLibtiffFilesUnchangedInBothByteOrders)
{
    if (::access("/usr/bin/tiffcmp", X_OK) != 0)
        GTEST_SKIP() << "tiffcmp is not installed";
    for (bool big : {false, true}) {
        SCOPED_TRACE(big ? "big-endian" : "little-endian");
        TempFolder dir;
        // tiffcmp reads scanlines, so it compares the file with grey strips; the tiled one is
        // compared tile by tile below.
        WriteThreePages(dir / "strips.tif", big, false);
        TQXTIFFHandler stripped(Wide(dir / "strips.tif"));
        ASSERT_EQ(stripped.PageCount(), 3);
        stripped.WriteFile(Wide(dir / "strips-out.tif"), -1);
        EXPECT_EQ(std::system(("/usr/bin/tiffcmp '" + dir / "strips.tif" + "' '" + dir / "strips-out.tif" +
                               "' >/dev/null")
                                  .c_str()),
                  0);

        WriteThreePages(dir / "in.tif", big);
        TQXTIFFHandler h(Wide(dir / "in.tif"));
        ASSERT_EQ(h.PageCount(), 3);
        EXPECT_EQ(h.BigEndian(), big);
        EXPECT_EQ(h.GetTagValue(h.Page(0), 257, 0), 12);
        EXPECT_GE(h.FindTag(1, 324), 0);
        h.WriteFile(Wide(dir / "out.tif"), -1);
        TIFF* in = TIFFOpen((dir / "in.tif").c_str(), "r");
        TIFF* out = TIFFOpen((dir / "out.tif").c_str(), "r");
        ASSERT_TRUE(in && out);
        EXPECT_EQ(TIFFNumberOfDirectories(out), 3);
        ASSERT_TRUE(TIFFSetDirectory(in, 1) && TIFFSetDirectory(out, 1));
        ASSERT_EQ(TIFFNumberOfTiles(out), 9u);
        for (uint32_t i = 0; i < 9; ++i) {
            std::vector<uint8_t> a(256), b(256);
            ASSERT_EQ(TIFFReadEncodedTile(in, i, a.data(), 256), 256);
            ASSERT_EQ(TIFFReadEncodedTile(out, i, b.data(), 256), 256);
            EXPECT_EQ(a, b) << "tile " << i;
        }
        TIFFClose(in);
        TIFFClose(out);

        // Page 0 of three alone: one directory with the same strips.
        h.WriteFile(Wide(dir / "one.tif"), 0);
        TIFF* t = TIFFOpen((dir / "one.tif").c_str(), "r");
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(TIFFNumberOfDirectories(t), 1);
        std::vector<uint8_t> strip(192);
        ASSERT_EQ(TIFFReadEncodedStrip(t, 2, strip.data(), tsize_t(strip.size())), 192);
        EXPECT_EQ(strip[0], uint8_t(0 * 5 + 8 * 17));
        TIFFClose(t);
        if (!big) {
            plat::TMemoryStream s;
            h.WriteStream(s, -1);
            const auto b = Bytes(s);
            for (uint32_t d = Le32(b, 4); d != 0; d = Le32(b, d + 2 + 12 * size_t(b[d] | b[d + 1] << 8)))
                ExpectEvenOffsets(b, d);
        }
    }
}

TEST(TIFFHandler, NestedDirectoriesTravelWithTheirPage)
{
    Builder b;
    const uint32_t rational = b.Put({1, 0, 0, 0, 250, 0, 0, 0});
    const uint32_t exif = b.Dir({{33434, 5, 1, rational}, {34855, 3, 1, 400}});
    const uint32_t gps = b.Dir({{0, 1, 4, 0x00000202}});
    const uint32_t strip = b.Put({9, 8, 7, 6});
    const uint32_t page = b.Dir({{256, 3, 1, 2}, {257, 3, 1, 2}, {258, 3, 1, 8}, {262, 3, 1, 1}, {273, 4, 1, strip},
                                 {279, 4, 1, 4}, {34665, 4, 1, exif}, {34853, 4, 1, gps}});
    b.First(page);
    plat::TMemoryStream in = b.Stream();
    TQXTIFFHandler h(in);
    ASSERT_EQ(h.PageCount(), 1);
    const int32_t e = h.FindTag(0, 34665);
    ASSERT_GE(e, 0);
    ASSERT_NE(h.Page(0)[size_t(e)].Nested, nullptr);
    EXPECT_EQ(h.GetTagValue(*h.Page(0)[size_t(e)].Nested, 34855, 0), 400);

    TempFolder dir;
    // Written after a few bytes of something else: offsets are stream positions.
    plat::TMemoryStream out;
    out.WriteBuffer("wxyz", 4);
    h.WriteStream(out, -1);
    const std::vector<uint8_t> all = Bytes(out);
    EXPECT_EQ(Le32(all, 4 + 4), 4u + 8);
    ExpectEvenOffsets(all, Le32(all, 4 + 4));
    h.WriteFile(Wide(dir / "exif.tif"), -1);
    TIFF* t = TIFFOpen((dir / "exif.tif").c_str(), "r");
    ASSERT_NE(t, nullptr);
    toff_t exifAt = 0;
    ASSERT_TRUE(TIFFGetField(t, TIFFTAG_EXIFIFD, &exifAt));
    ASSERT_TRUE(TIFFReadEXIFDirectory(t, exifAt));
    float exposure = 0;
    ASSERT_TRUE(TIFFGetField(t, EXIFTAG_EXPOSURETIME, &exposure));
    EXPECT_FLOAT_EQ(exposure, 1.0f / 250);
    TIFFClose(t);
}

TEST(TIFFHandler, OldStyleJpegPagesGetAStripAtTheStartOfScan)
{
    Builder b;
    const std::vector<uint8_t> jpeg = {0xFF, 0xD8, 0xFF, 0xDB, 0, 2, 0xFF, 0xDA, 0, 2, 0x11, 0xFF, 0xD9};
    const uint32_t stream = b.Put(jpeg);
    const uint32_t tables = b.Put({1, 2, 3, 4, 5, 6});
    const uint32_t page = b.Dir({{256, 3, 1, 1}, {257, 3, 1, 1}, {259, 3, 1, 6}, {273, 4, 1, stream}, {279, 4, 1, 13},
                                 {513, 4, 1, stream}, {514, 4, 1, 13}, {519, 1, 6, tables}});
    b.First(page);
    plat::TMemoryStream in = b.Stream();
    TQXTIFFHandler h(in);
    ASSERT_EQ(h.PageCount(), 1);
    EXPECT_EQ(h.FindTag(0, 273), -1);
    EXPECT_EQ(h.FindTag(0, 519), -1);
    ASSERT_GE(h.FindTag(0, 513), 0);

    plat::TMemoryStream out;
    h.WriteStream(out, -1);
    const auto o = Bytes(out);
    const uint32_t dir = Le32(o, 4);
    const uint32_t n = o[dir] | o[dir + 1] << 8;
    uint32_t jpegAt = 0, stripAt = 0;
    for (uint32_t i = 0; i < n; ++i) {
        const size_t e = dir + 2 + 12 * size_t(i);
        const uint16_t id = uint16_t(o[e] | o[e + 1] << 8);
        if (id == 513)
            jpegAt = Le32(o, e + 8);
        if (id == 273) {
            stripAt = Le32(o, e + 8);
            EXPECT_EQ(i, n - 1) << "the strip entry comes last";
        }
    }
    ASSERT_NE(jpegAt, 0u);
    EXPECT_EQ(stripAt, jpegAt + 6);
    EXPECT_EQ(o[stripAt], 0xFF);
    EXPECT_EQ(o[stripAt + 1], 0xDA);
}

TEST(TIFFHandler, FilesThatLieAboutSizesOrLoopAreReadSafely)
{
    struct Case {
        const char* Name;
        Builder File;
        int Pages;
        std::vector<uint16_t> Kept;     // tags of page 0 that remain
        std::vector<size_t> ChunkSizes;  // of tag 273
    };
    std::vector<Case> cases;
    {
        Builder b;  // next directory points at itself
        b.First(b.Dir({{256, 3, 1, 1}}));
        b.Set32(8 + 2 + 12, 8);
        cases.push_back({"self-chained", b, 1, {256}, {}});
    }
    {
        Builder b;  // two pages pointing at each other
        const uint32_t second = 8 + 18;
        const uint32_t first = b.Dir({{256, 3, 1, 1}}, second);
        b.Dir({{256, 3, 1, 2}}, first);
        b.First(first);
        cases.push_back({"chained in a ring", b, 2, {256}, {}});
    }
    {
        Builder b;  // strips: one inside, one past the end, one after it
        const uint32_t data = b.Put({1, 2, 3, 4});
        const uint32_t offsets = b.Put({uint8_t(data), 0, 0, 0, 0xF0, 0xFF, 0, 0, uint8_t(data), 0, 0, 0});
        const uint32_t counts = b.Put({4, 0, 0, 0, 4, 0, 0, 0, 4, 0, 0, 0});
        b.First(b.Dir({{273, 4, 3, offsets}, {279, 4, 3, counts}}));
        cases.push_back({"strip beyond the stream", b, 1, {273, 279}, {4, 0, 0}});
    }
    {
        Builder b;  // strips without byte counts
        const uint32_t offsets = b.Put({8, 0, 0, 0, 9, 0, 0, 0});
        b.First(b.Dir({{273, 4, 2, offsets}}));
        cases.push_back({"no byte counts", b, 1, {273}, {0, 0}});
    }
    {
        Builder b;  // short byte-count tag: the second strip has none
        const uint32_t offsets = b.Put({8, 0, 0, 0, 9, 0, 0, 0});
        b.First(b.Dir({{273, 4, 2, offsets}, {279, 4, 1, 2}}));
        cases.push_back({"short byte counts", b, 1, {273, 279}, {2, 0}});
    }
    {
        Builder b;  // unknown field types are dropped; a value past the end stops the entries
        b.First(b.Dir({{256, 0, 1, 1}, {257, 13, 1, 1}, {258, 3, 1, 8}, {270, 2, 100, 0xFFFF}, {305, 2, 3, 0x636261}}));
        cases.push_back({"bad types and a value beyond the stream", b, 1, {258}, {}});
    }
    {
        Builder b;  // an EXIF directory that is the page itself
        const uint32_t page = 8;
        b.First(b.Dir({{256, 3, 1, 1}, {34665, 4, 1, page}}));
        cases.push_back({"EXIF directory pointing at its page", b, 1, {256, 34665}, {}});
    }
    {
        Builder b;  // an EXIF directory pointing at itself
        const uint32_t exif = 8;
        b.Dir({{34665, 4, 1, exif}});
        const uint32_t page = b.Dir({{34665, 4, 1, exif}});
        b.First(page);
        cases.push_back({"EXIF directory containing itself", b, 1, {34665}, {}});
    }
    for (Case& c : cases) {
        SCOPED_TRACE(c.Name);
        plat::TMemoryStream s = c.File.Stream();
        TQXTIFFHandler h(s);
        ASSERT_EQ(h.PageCount(), c.Pages);
        std::vector<uint16_t> ids;
        for (const TQXTIFFTag& t : h.Page(0))
            ids.push_back(t.Id);
        EXPECT_EQ(ids, c.Kept);
        const int32_t strips = h.FindTag(0, 273);
        if (!c.ChunkSizes.empty()) {
            ASSERT_GE(strips, 0);
            std::vector<size_t> sizes;
            for (const auto& chunk : h.Page(0)[size_t(strips)].Chunks)
                sizes.push_back(chunk.size());
            EXPECT_EQ(sizes, c.ChunkSizes);
        }
        // Whatever was read writes back and reads again.
        plat::TMemoryStream out;
        h.WriteStream(out, -1);
        out.SetPosition(0);
        TQXTIFFHandler again(out);
        EXPECT_EQ(again.PageCount(), c.Pages);
    }
    // Inputs that once failed: each reads, writes and reads back alike.
    for (const char* name : {"no-directory-in-file.tif"}) {
        SCOPED_TRACE(name);
        plat::TFileStream file(Wide(std::string(QS_TEST_DATA_DIR) + "/tiff_tag_editor/" + name), plat::fmOpenRead);
        TQXTIFFHandler h(file);
        plat::TMemoryStream out;
        h.WriteStream(out, -1);
        out.SetPosition(0);
        TQXTIFFHandler again(out);
        EXPECT_EQ(again.PageCount(), h.PageCount());
    }
    // Not a TIFF at all.
    plat::TMemoryStream junk;
    junk.WriteBuffer("PK\3\4xxxxxxxx", 12);
    junk.SetPosition(0);
    TQXTIFFHandler none;
    EXPECT_FALSE(none.ReadStream(junk));
}

TEST(TIFFHandler, SetGetCopyAndDeleteTags)
{
    Builder little;
    little.First(little.Dir({{256, 3, 1, 7}}));
    plat::TMemoryStream s = little.Stream();
    TQXTIFFHandler a(s);
    ASSERT_EQ(a.PageCount(), 1);
    TQXTIFFTagList& page = a.Page(0);
    EXPECT_TRUE(a.SetTag(page, 282, 72.25, 5));
    EXPECT_TRUE(a.SetTag(page, 283, 1e300, 5));  // held to the 32-bit range, not wrapped
    EXPECT_TRUE(a.SetTag(page, 284, std::nan(""), 10));
    EXPECT_TRUE(a.SetTag(page, 300, -5, 8));
    EXPECT_TRUE(a.SetTag(page, 301, 70000, 3));
    EXPECT_FALSE(a.SetTag(page, 302, 1, 7));
    a.SetTag(page, 305, plat::ByteString("Quendal"));
    a.SetTag(page, 256, 9, 4);
    // A number given as ASCII is written as its text with its terminating zero.
    EXPECT_TRUE(a.SetTag(page, 269, 2.5, 2));
    EXPECT_TRUE(a.SetTag(page, 285, 1234567, 2));
    const auto text = [&](uint16_t id) {
        const TQXTIFFTag& t = page[size_t(a.FindTag(0, id))];
        EXPECT_EQ(t.Type, 2);
        const uint8_t* bytes = t.Count <= 4 ? t.Value : t.Data.data();
        return std::string(reinterpret_cast<const char*>(bytes), t.Count);
    };
    EXPECT_EQ(text(269), std::string("2.5", 4));
    EXPECT_EQ(text(285), std::string("1234567", 8));
    auto rational = [&](uint16_t id) {
        const TQXTIFFTag& t = page[size_t(a.FindTag(0, id))];
        return std::pair<uint32_t, uint32_t>(Le32(t.Data, 0), Le32(t.Data, 4));
    };
    EXPECT_EQ(rational(282), std::make_pair(722500u, 10000u));
    EXPECT_EQ(rational(283), std::make_pair(4294967295u, 10000u));
    EXPECT_EQ(rational(284), std::make_pair(0u, 10000u));
    EXPECT_EQ(a.GetTagValue(page, 300, 0), -5);
    EXPECT_EQ(a.GetTagValue(page, 301, 0), 65535);
    EXPECT_EQ(a.GetTagValue(page, 256, 0), 9);
    EXPECT_EQ(a.GetTagValue(page, 305, 1), 'u');
    EXPECT_EQ(a.GetTagValue(page, 305, 99), 0);
    EXPECT_EQ(a.FindTag(0, 302), -1);
    EXPECT_EQ(a.FindTag(3, 256), -1);

    // Copying needs the same byte order.
    TempFolder dir;
    WriteThreePages(dir / "big.tif", true);
    WriteThreePages(dir / "little.tif", false);
    TQXTIFFHandler big(Wide(dir / "big.tif")), other(Wide(dir / "little.tif"));
    const size_t before = page.size();
    a.CopyTag(0, big.FindTag(0, 270), 0, big);
    EXPECT_EQ(page.size(), before);
    a.CopyTag(0, other.FindTag(0, 270), 0, other);
    a.CopyTag(1, other.FindTag(1, 324), 0, other);
    ASSERT_GE(a.FindTag(0, 270), 0);
    EXPECT_EQ(page[size_t(a.FindTag(0, 270))].Data, other.Page(0)[size_t(other.FindTag(0, 270))].Data);
    EXPECT_EQ(page[size_t(a.FindTag(0, 324))].Chunks.size(), 9u);
    a.CopyTag(0, -1, 0, other);
    a.CopyTag(0, 0, 5, other);

    a.DeleteTag(0, a.FindTag(0, 324));
    EXPECT_EQ(a.FindTag(0, 324), -1);
    a.DeletePage(0);
    EXPECT_EQ(a.PageCount(), 0);
}

TEST(TIFFHandler, WritingPastFourGigabytesRaises)
{
    Builder b;
    const uint32_t text = b.Put(std::vector<uint8_t>(40, 'a'));
    b.First(b.Dir({{270, 2, 40, text}}));
    plat::TMemoryStream in = b.Stream();
    TQXTIFFHandler h(in);
    TNulStream nul;
    nul.Seek(int64_t(UINT32_MAX) - 30, plat::soBeginning);
    EXPECT_THROW(h.WriteStream(nul, -1), plat::Exception);
}

}  // namespace

/*
 * Tests TQXImagingAnnot's annotation blocks in two ways: marks built in memory are saved with
 * SaveToBuffer and read back with LoadFromBuffer, and hand-built byte blocks check what the reader
 * accepts. Block assembles little-endian blocks. Each starts with an 8-byte header. Each mark is
 * then a 164-byte attribute record followed by the named blocks (a record code, an 8-byte name, a
 * length and the data) that belong to it. Points, Text and the DIB builder produce the payloads of
 * those named blocks, and NamedData finds one in saved output. The cases cover round trips, the
 * exact saved layout, font-height rescaling, the layout with an extra word, lengths running past
 * the end, every truncation, embedded images and deep copies by Assign.
 */
#include "imaging/core/qximagingannot.h"

#include "imaging/core/qxbitmap.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <tuple>

namespace {

using namespace imaging;
using Bytes = std::vector<uint8_t>;

// Builds annotation blocks by hand.
struct Block {
    // The bytes written so far; the tests read and edit this vector directly.
    Bytes b;
    // Header is a zero word and then the layout word; 1 is the default, and the sixteen-bit test
    // pairs 0 with blocks written with Named's layout16.
    explicit Block(uint32_t layout = 1) { U32(0).U32(layout); }
    Block& U32(uint32_t v)
    {
        // Least significant byte first, so 164 gives A4 00 00 00.
        for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
        return *this;
    }
    Block& Raw(const Bytes& d)
    {
        b.insert(b.end(), d.begin(), d.end());
        return *this;
    }
    // Writes record 5 with length 164, then the attributes: the type in bytes 0 to 3, the font
    // height in bytes 48 to 51 and a tag byte at 100, all others zero.
    Block& Mark(int32_t type, int32_t fontHeight = 0)
    {
        U32(5).U32(164);
        Bytes attrib(164, 0);
        for (int i = 0; i < 4; ++i) attrib[i] = uint8_t(uint32_t(type) >> (8 * i));
        for (int i = 0; i < 4; ++i) attrib[48 + i] = uint8_t(uint32_t(fontHeight) >> (8 * i));
        attrib[100] = uint8_t(type * 3);   // something to recognise the block by
        return Raw(attrib);
    }
    // Writes the record code, the word 12, the name zero-padded to 8 bytes and the data length;
    // layout16 puts a zero word between length and data, so the data starts 4 bytes later.
    Block& Named(uint32_t record, const char* name, const Bytes& data, bool layout16 = false)
    {
        U32(record).U32(12);
        char n[8] = {};
        // The name must be at most 8 characters; an 8-character name such as OiAnoDat fills the
        // field with no terminator.
        std::memcpy(n, name, std::strlen(name));
        b.insert(b.end(), n, n + 8);
        U32(uint32_t(data.size()));
        if (layout16) U32(0);
        return Raw(data);
    }
};

// Point list payload: the count twice, then x and y of each point as 32-bit words, so 5 points
// give 8 + 40 = 48 bytes.
Bytes Points(std::initializer_list<std::pair<int32_t, int32_t>> pts)
{
    // Block is used here only for U32, so its 8-byte header is dropped.
    Block d(0);
    d.b.clear();
    d.U32(uint32_t(pts.size())).U32(uint32_t(pts.size()));
    for (auto [x, y] : pts) d.U32(uint32_t(x)).U32(uint32_t(y));
    return d.b;
}

// Text payload: the words 0, 1000, the creation scale and the text length, then the characters and
// a terminating zero; the length word sits at byte 12 and does not count the zero.
Bytes Text(const std::string& text, uint32_t scale)
{
    Block d(0);
    d.b.clear();
    d.U32(0).U32(1000).U32(scale).U32(uint32_t(text.size()));
    d.b.insert(d.b.end(), text.begin(), text.end());
    d.b.push_back(0);
    return d.b;
}

// Returns the saved block, or an empty vector when SaveToBuffer leaves the pointer null, as it
// does for an annotation with no marks.
Bytes Save(const TQXImagingAnnot& a)
{
    std::unique_ptr<uint8_t[]> p;
    int64_t n = -1;
    a.SaveToBuffer(p, n);
    return p ? Bytes(p.get(), p.get() + n) : Bytes{};
}

std::unique_ptr<TQXImagingObject> NewMark(int32_t type)
{
    auto m = std::make_unique<TQXImagingObject>();
    m->SetMarkType(type);
    // Bytes 0 to 3 hold the type; the rest get a pattern that depends on the type, so attributes
    // from different marks never look alike.
    for (int i = 4; i < kAnnotAttribSize; ++i) m->Attrib[i] = uint8_t(i * 7 + type);
    return m;
}

// Finds a named block "name" after the given byte offset; returns its data.
Bytes NamedData(const Bytes& block, const char* name, size_t from = 0)
{
    // Compares the name plus its terminator, capped at 8 bytes, so a short name does not match the
    // start of a longer one; the length is the little-endian word after the name and the data
    // follows it, which fits only the layout without the extra word.
    for (size_t i = from; i + 12 <= block.size(); ++i)
        if (std::memcmp(&block[i], name, std::min<size_t>(std::strlen(name) + 1, 8)) == 0) {
            const uint32_t n = block[i + 8] | block[i + 9] << 8 | block[i + 10] << 16 | uint32_t(block[i + 11]) << 24;
            return Bytes(block.begin() + long(i) + 12, block.begin() + long(i) + 12 + n);
        }
    return {};
}

TEST(TQXImagingAnnot, EveryMarkTypeRoundTrips)
{
    TQXImagingAnnot a;
    for (int32_t type : {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}) {
        auto m = NewMark(type);
        // The -30 checks that negative coordinates survive the 32-bit words.
        if (type == 3) m->Points = {{10, 20}, {-30, 40}};
        if (type == 4) m->Points = {{1, 2}, {3, 4}, {5, 6}, {7, 8}, {9, 10}};
        if (type >= 7 && type <= 10) {
            m->Text = "note " + std::to_string(type);
            m->SetFontHeight(150 * type);   // whole at the creation scale: survives the rescaling
        }
        a.AddObject(std::move(m));
    }
    const Bytes saved = Save(a);
    ASSERT_FALSE(saved.empty());

    TQXImagingAnnot back;
    // Loading must clear the changed flag set here.
    back.SetUserChanged(true);
    back.LoadFromBuffer(saved.data(), int64_t(saved.size()));
    EXPECT_FALSE(back.UserChanged());
    ASSERT_EQ(back.Count(), a.Count());
    for (int i = 0; i < a.Count(); ++i) {
        EXPECT_EQ(std::memcmp(back.Objects(i).Attrib, a.Objects(i).Attrib, kAnnotAttribSize), 0) << i;
        EXPECT_EQ(back.Objects(i).Points, a.Objects(i).Points) << i;
        EXPECT_EQ(back.Objects(i).Text, a.Objects(i).Text) << i;
    }
    // Saving again gives the same block.
    EXPECT_EQ(Save(back), saved);
}

TEST(TQXImagingAnnot, SavedLayout)
{
    TQXImagingAnnot a;
    // With no marks nothing is saved.
    EXPECT_TRUE(Save(a).empty());
    auto line = NewMark(kAnnotFreehandLine);
    line->Points = {{1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}};
    a.AddObject(std::move(line));
    auto text = NewMark(kAnnotTypedText);
    text->Text = "Hi";
    a.AddObject(std::move(text));
    a.AddObject(NewMark(2));
    const Bytes saved = Save(a);

    // Header and default blocks.
    const Bytes head = Block().Named(2, "OiGroup", {'0', 0}).Named(2, "OiIndex", {'1', 0}).b;
    // After the 8-byte header, each default block is 8 + 8 + 4 + 2 = 22 bytes.
    ASSERT_GE(saved.size(), head.size());
    EXPECT_EQ(Bytes(saved.begin(), saved.begin() + long(head.size())), head);
    // A freehand line of 5 points: 8 + 40 bytes.
    EXPECT_EQ(NamedData(saved, "OiAnoDat").size(), 48u);
    // Saved text carries creation scale 7500.
    EXPECT_EQ(NamedData(saved, "OiAnText"), Text("Hi", 7500));
    // Each mark ends with its group and its running index.
    const size_t lastMark = saved.size() - (8 + 164 + 2 * (20 + 2));
    EXPECT_EQ(NamedData(saved, "OiIndex", lastMark), (Bytes{'2', 0}));
    // A type-2 mark keeps its attributes and nothing else.
    EXPECT_EQ(NamedData(saved, "OiAnoDat", lastMark), Bytes{});
}

TEST(TQXImagingAnnot, EachMarkTakesTheBlocksThatFollowItsAttributes)
{
    Block b;
    // A group block may come before any mark.
    b.Named(2, "OiGroup", {'0', 0});
    b.Mark(kAnnotStraightLine).Named(6, "OiAnoDat", Points({{1, 2}, {3, 4}}));
    // OiFilNam is neither a text nor a point block; the mark keeps its text and the next mark
    // still starts cleanly.
    b.Mark(kAnnotTypedText, 40).Named(6, "OiAnText", Text("first", 0)).Named(6, "OiFilNam", {'x', 0});
    b.Mark(kAnnotTypedText + 1, 30).Named(6, "OiAnText", Text("second", 1000));
    // Type 0 is dropped, so five marks load as four.
    b.Mark(0);   // type 0: no mark
    b.Mark(6);   // rectangle: attributes only
    TQXImagingAnnot a;
    a.LoadFromBuffer(b.b.data(), int64_t(b.b.size()));
    ASSERT_EQ(a.Count(), 4);
    EXPECT_EQ(a.Objects(0).Points, (std::vector<plat::TPoint>{{1, 2}, {3, 4}}));
    EXPECT_EQ(a.Objects(1).Text, "first");
    // Creation scale 0 reads as 7500: Trunc(Trunc(1000 / 7500 * 40) * 7.5) = 37.
    EXPECT_EQ(a.Objects(1).FontHeight(), 37);
    EXPECT_EQ(a.Objects(2).Text, "second");
    EXPECT_EQ(a.Objects(2).FontHeight(), 225);   // 30 at scale 1000
    EXPECT_TRUE(a.Objects(2).Points.empty());
    EXPECT_EQ(a.Objects(3).MarkType(), 6);
    // 18 is 6 * 3 from Mark, showing the attributes are kept byte for byte.
    EXPECT_EQ(a.Objects(3).Attrib[100], 18);
}

TEST(TQXImagingAnnot, SixteenBitLayoutAndNegativeFontHeights)
{
    // Layout 0 header; every named block below carries the extra word.
    Block b(0);
    b.Mark(kAnnotTypedText, -41).Named(6, "OiAnText", Text("neg", 7500), true);
    b.Mark(kAnnotStraightLine).Named(6, "OiAnoDat", Points({{5, 6}}), true);
    TQXImagingAnnot a;
    a.LoadFromBuffer(b.b.data(), int64_t(b.b.size()));
    ASSERT_EQ(a.Count(), 2);
    EXPECT_EQ(a.Objects(0).Text, "neg");
    EXPECT_EQ(a.Objects(0).FontHeight(), -37);   // Trunc(-5.46) = -5, * 7.5 = -37.5
    EXPECT_EQ(a.Objects(1).Points, (std::vector<plat::TPoint>{{5, 6}}));
}

TEST(TQXImagingAnnot, LengthsPastTheEndStopWithTheMarksReadSoFar)
{
    const Bytes hugeCount = [] {
        Bytes p = Points({{1, 1}});
        // Both count words become 0x0F0000FF while only one point follows.
        p[0] = p[4] = 0xFF;
        p[3] = p[7] = 0x0F;
        return p;
    }();
    Bytes longText = Text("abc", 7500);
    // Sets the length word to 200 with only three characters after it.
    longText[12] = 200;
    struct Case {
        const char* what;
        Bytes tail;
        size_t marks;   // marks after the good one
    } cases[] = {
        {"named block longer than the block", Block().Named(6, "OiAnoDat", {}).b, 1},
        {"point count beyond its data", Block().Mark(kAnnotFreehandLine).Named(6, "OiAnoDat", hugeCount).b, 1},
        {"text length beyond its data", Block().Mark(kAnnotTypedText).Named(6, "OiAnText", longText).b, 1},
        {"short point header", Block().Mark(kAnnotFreehandLine).Named(6, "OiAnoDat", {1, 0, 0}).b, 1},
    };
    // Each case puts a bad tail after a good straight line and a good text mark after the tail;
    // loading must keep the line, add at most the bad mark without its data, and stop before the
    // text mark.
    for (Case& c : cases) {
        Block b;
        b.Mark(kAnnotStraightLine).Named(6, "OiAnoDat", Points({{7, 8}}));
        c.tail.erase(c.tail.begin(), c.tail.begin() + 8);   // drop the second header
        if (std::string(c.what) == "named block longer than the block") {
            c.tail[16] = 0xF0;   // data length 0xF0 with no data after it
            // Byte 19 makes the whole length word 0xFF0000F0.
            c.tail[19] = 0xFF;
        }
        b.Raw(c.tail);
        b.Mark(kAnnotTypedText).Named(6, "OiAnText", Text("after", 7500));   // never reached
        TQXImagingAnnot a;
        a.LoadFromBuffer(b.b.data(), int64_t(b.b.size()));
        ASSERT_GE(a.Count(), 1) << c.what;
        EXPECT_EQ(a.Objects(0).Points, (std::vector<plat::TPoint>{{7, 8}})) << c.what;
        // The bad mark may survive with its attributes, but never with a list or text.
        EXPECT_LE(size_t(a.Count()), 1 + c.marks) << c.what;
        for (int i = 1; i < a.Count(); ++i) {
            EXPECT_TRUE(a.Objects(i).Points.empty()) << c.what;
            EXPECT_TRUE(a.Objects(i).Text.empty()) << c.what;
        }
    }
}

TEST(TQXImagingAnnot, EveryTruncationReadsAPrefixOfTheMarks)
{
    TQXImagingAnnot a;
    for (int32_t type : {3, 7, 6, 4}) {
        auto m = NewMark(type);
        m->Points = type == 3 || type == 4 ? std::vector<plat::TPoint>{{1, 2}, {3, 4}, {5, 6}} : std::vector<plat::TPoint>{};
        if (type == 7) {
            m->Text = "truncate me";
            // 75 is 10 steps of 7.5 at scale 7500, so it survives the rescaling on load.
            m->SetFontHeight(75);
        }
        a.AddObject(std::move(m));
    }
    const Bytes saved = Save(a);
    int previous = 0;
    // Every prefix from 0 bytes to the whole block is loaded.
    for (size_t n = 0; n <= saved.size(); ++n) {
        const Bytes cut(saved.begin(), saved.begin() + long(n));
        TQXImagingAnnot back;
        back.LoadFromBuffer(cut.data(), int64_t(n));
        ASSERT_LE(back.Count(), a.Count()) << n;
        // A longer prefix never yields fewer marks.
        EXPECT_GE(back.Count(), previous) << n;
        previous = back.Count();
        for (int i = 0; i < back.Count(); ++i) {
            EXPECT_EQ(std::memcmp(back.Objects(i).Attrib, a.Objects(i).Attrib, kAnnotAttribSize), 0) << n;
            // A list or text is there whole or not at all.
            const auto& p = back.Objects(i).Points;
            EXPECT_TRUE(p.empty() || p == a.Objects(i).Points) << n;
            const auto& t = back.Objects(i).Text;
            EXPECT_TRUE(t.empty() || t == a.Objects(i).Text) << n;
        }
    }
    // The full-length load returns every mark.
    EXPECT_EQ(previous, a.Count());
}

std::unique_ptr<TQXBitmap> Picture(int32_t w, int32_t h, TQXPixelFormat format)
{
    auto b = std::make_unique<TQXBitmap>();
    b->SetMemoryThreshold(-1);
    EXPECT_TRUE(b->Allocate(w, h, format));
    // Bytes of each row that hold pixels: 1 bit or 3 bytes per pixel, so 13 pixels at 1 bit take 2
    // bytes.
    const int32_t bytes = format == qx1g ? (w + 7) / 8 : w * 3;
    for (int32_t y = 0; y < h; ++y) {
        uint8_t* row = b->GetScanline(y);
        for (int32_t i = 0; i < bytes; ++i) row[i] = uint8_t(y * 31 + i * 17 + 5);
        // Clears the unused low bits of the last byte, so width 13 keeps 13 % 8 = 5 bits with mask
        // F8 and only real pixels are compared.
        if (format == qx1g && w % 8) row[bytes - 1] &= uint8_t(0xFF << (8 - w % 8));
    }
    return b;
}

bool SamePixels(TQXBitmap& a, TQXBitmap& b)
{
    if (a.GetWidth() != b.GetWidth() || a.GetHeight() != b.GetHeight() || a.GetPixelFormat() != b.GetPixelFormat())
        return false;
    // Only pixel bytes are compared, not any padding past them in the scanline.
    const int32_t bytes = a.GetPixelFormat() == qx1g ? (a.GetWidth() + 7) / 8 : a.GetWidth() * 3;
    for (int32_t y = 0; y < a.GetHeight(); ++y)
        if (std::memcmp(a.GetScanline(y), b.GetScanline(y), size_t(bytes)) != 0) return false;
    return true;
}

TEST(TQXImagingAnnot, ImageMarksTravelAsDIBs)
{
    TQXImagingAnnot a;
    for (auto [w, h, format] : {std::tuple{5, 3, qx24RGB}, std::tuple{13, 4, qx1g}}) {
        auto m = NewMark(kAnnotImageEmbedded);
        m->Image = Picture(w, h, format);
        a.AddObject(std::move(m));
    }
    // Saved without a DIB, this mark must load back with a null image.
    a.AddObject(NewMark(kAnnotImageEmbedded));   // an image mark without an image
    const Bytes saved = Save(a);
    // A 24-bit DIB at 200 pixels per inch (7874 per metre).
    const Bytes dib = NamedData(saved, "OiDIB");
    // At least the 40-byte header plus some row data.
    ASSERT_GE(dib.size(), 40u + 3 * 8);
    // The first OiDIB is the 5 x 3 24-bit picture: header size 40 at offset 0, bit count at 14,
    // horizontal resolution at 24.
    EXPECT_EQ(dib[0], 40);
    EXPECT_EQ(dib[14], 24);
    EXPECT_EQ(dib[24] | dib[25] << 8, 7874);
    EXPECT_EQ(NamedData(saved, "OiAnoDat").size(), 56u);

    TQXImagingAnnot back;
    back.LoadFromBuffer(saved.data(), int64_t(saved.size()));
    ASSERT_EQ(back.Count(), 3);
    for (int i = 0; i < 2; ++i) {
        ASSERT_NE(back.Objects(i).Image, nullptr) << i;
        EXPECT_TRUE(SamePixels(*back.Objects(i).Image, *a.Objects(i).Image)) << i;
    }
    EXPECT_EQ(back.Objects(2).Image, nullptr);
    EXPECT_EQ(Save(back), saved);

    // Cut anywhere before the DIB's last byte, the mark comes back without it (or not at all).
    const Bytes one = [&] {
        TQXImagingAnnot single;
        auto m = NewMark(kAnnotImageEmbedded);
        m->Image = Picture(6, 6, qx24RGB);
        single.AddObject(std::move(m));
        return Save(single);
    }();
    // Two 22-byte blocks end the mark, so the DIB block ends 44 bytes before the end.
    const size_t dibEnd = one.size() - 2 * (20 + 2);   // the mark's group and index blocks follow
    for (size_t n = 0; n <= one.size(); ++n) {
        TQXImagingAnnot cut;
        cut.LoadFromBuffer(one.data(), int64_t(n));
        ASSERT_LE(cut.Count(), 1) << n;
        if (cut.Count() == 1) {
            // The image is present exactly when the prefix holds the whole DIB block.
            EXPECT_EQ(cut.Objects(0).Image != nullptr, n >= dibEnd) << n;
        }
    }
}

// Found by fuzzing: a DIB header of 67108866 x 2 pixels with 16 bytes of rows made the reader
// allocate and export a 400 MB picture.
TEST(TQXImagingAnnot, ImageRowsMustLieInsideTheBlock)
{
    // Builds a 40-byte BITMAPINFOHEADER: planes 1 and the bit count share one word, the image size
    // is rowBytes, both resolutions are 7874 and the palette counts are zero; rowBytes of filler
    // follow.
    auto dib = [](int32_t width, int32_t height, uint16_t bits, uint32_t compression, size_t rowBytes) {
        Block d(0);
        d.b.clear();
        d.U32(40).U32(uint32_t(width)).U32(uint32_t(height)).U32(1u | uint32_t(bits) << 16).U32(compression);
        d.U32(uint32_t(rowBytes)).U32(7874).U32(7874).U32(0).U32(0);
        d.b.resize(d.b.size() + rowBytes, 0x5A);
        return d.b;
    };
    // A 2 x 2 24-bit picture has 6-byte rows padded to 8, so 16 bytes; 3 rows need 24, and 8 bits
    // with no colour count needs 256 four-byte colour entries. Bounds failures end loading, while
    // compression 1 (BI_RLE8) or depth 0 only loses the image.
    struct Case {
        const char* what;
        Bytes dib;
        bool image;
        bool more;   // the mark after it is read
    } cases[] = {
        {"whole", dib(2, 2, 24, 0, 16), true, true},
        {"top-down", dib(2, -2, 24, 0, 16), true, true},
        {"rows beyond the data", dib(0x04000002, 2, 24, 0, 16), false, false},
        {"one row short", dib(2, 3, 24, 0, 16), false, false},
        {"colour table beyond the data", dib(8, 1, 8, 0, 8), false, false},
        {"header cut short", [&] { Bytes h = dib(2, 2, 24, 0, 0); h.resize(20); return h; }(), false, false},
        {"run-length rows are not read", dib(4, 4, 8, 1, 1100), false, true},
        {"depth 0 is not read", dib(0x04000002, 2, 0, 0, 16), false, true},
    };
    for (const Case& c : cases) {
        Block b;
        // The type-6 mark after the image shows whether reading went on.
        b.Mark(kAnnotImageEmbedded).Named(6, "OiDIB", c.dib);
        b.Mark(6);
        TQXImagingAnnot a;
        a.LoadFromBuffer(b.b.data(), int64_t(b.b.size()));
        ASSERT_GE(a.Count(), 1) << c.what;
        EXPECT_EQ(a.Objects(0).Image != nullptr, c.image) << c.what;
        EXPECT_EQ(a.Count(), c.more ? 2 : 1) << c.what;
    }
}

TEST(TQXImagingAnnot, AssignCopiesDeeply)
{
    TQXImagingAnnot a;
    auto m = NewMark(kAnnotImageEmbedded);
    m->Image = std::make_unique<TQXBitmap>();
    ASSERT_TRUE(m->Image->Allocate(3, 2, qx24RGB));
    a.AddObject(std::move(m));
    auto line = NewMark(kAnnotStraightLine);
    line->Points = {{4, 5}};
    a.AddObject(std::move(line));

    TQXImagingAnnot b;
    b.AddObject(NewMark(9));
    // Assign replaces b's one mark with copies of a's two.
    b.Assign(&a);
    ASSERT_EQ(b.Count(), 2);
    ASSERT_NE(b.Objects(0).Image, nullptr);
    // The copy owns a bitmap of its own.
    EXPECT_NE(b.Objects(0).Image.get(), a.Objects(0).Image.get());
    EXPECT_EQ(b.Objects(0).Image->GetWidth(), 3);
    EXPECT_EQ(b.Objects(1).Points, a.Objects(1).Points);
    // Assign with null leaves the marks as they were.
    b.Assign(nullptr);
    EXPECT_EQ(b.Count(), 2);
    b.Clear();
    EXPECT_EQ(b.Count(), 0);
}

} // namespace

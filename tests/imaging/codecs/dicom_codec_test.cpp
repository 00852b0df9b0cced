// The DICOM reader on hand-made data sets: encodings and the element walk, the tag list, grey
// windowing and stretch, colour and palettes, frames in native and encapsulated data, RLE,
// lossless, baseline and JPEG 2000 frames, and the damaged layouts that must fail cleanly.
#include "imaging/codecs/dicom_codec.h"

#include "imaging/codecs/codec_limits.h"
#include "imaging/codecs/dicom_dictionary.h"
#include "imaging/codecs/jpeg_codec.h"
#include "imaging/core/qxbitmap.h"
#include "imaging/io/qxioparams.h"
#include "imaging/io/vantrelio.h"
#include "platform/jpeg2000_codec.h"
#include "platform/streams.h"
#include "tests/imaging/codecs/dicom_builders.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace imaging;
using namespace dicomtest;

constexpr char kImplicitLE[] = "1.2.840.10008.1.2";
constexpr char kExplicitLE[] = "1.2.840.10008.1.2.1";
constexpr char kExplicitBE[] = "1.2.840.10008.1.2.2";
constexpr char kRLE[] = "1.2.840.10008.1.2.5";
constexpr char kLossless[] = "1.2.840.10008.1.2.4.70";

struct TRead {
    TQXBitmap Bitmap;
    TQXIOParams Params;
    bool Aborted = false;
};

std::unique_ptr<TRead> Read(const std::string& bytes, int32_t index = 0, bool paramsOnly = false)
{
    auto r = std::make_unique<TRead>();
    r->Params.ImageIndex = index;
    plat::TStringStream in(bytes);
    std::atomic<bool> aborting{false};
    TQXProgressRec progress;
    progress.Aborting = &aborting;
    ReadDICOMStream(in, r->Params, &r->Bitmap, paramsOnly, progress);
    r->Aborted = aborting;
    return r;
}

std::string Words(const std::vector<uint16_t>& v, bool bigEndian = false)
{
    std::string s;
    for (uint16_t w : v)
        s += bigEndian ? BE16(w) : LE16(w);
    return s;
}

std::vector<int> Grey(TQXBitmap& b)
{
    std::vector<int> v;
    for (int y = 0; y < b.GetHeight(); ++y)
        for (int x = 0; x < b.GetWidth(); ++x)
            v.push_back(b.GetPixelFormat() == qx16g ? b.GetPixel16(x, y) : b.GetPixel8(x, y));
    return v;
}

// Red, green, blue of each pixel, top row first.
std::vector<int> RGB(TQXBitmap& b)
{
    std::vector<int> v;
    for (int y = 0; y < b.GetHeight(); ++y)
        for (int x = 0; x < b.GetWidth(); ++x) {
            const TQXRGB p = b.GetPixel24(x, y);
            v.insert(v.end(), {p.r, p.g, p.b});
        }
    return v;
}

// A native grey image of one frame or more.
std::string NativeGrey(const std::string& syntax, const std::string& pixels, int rows, int cols, int allocated,
                       int stored, int pixelRep = 0, const std::string& photometric = "MONOCHROME2",
                       bool explicitVR = true, bool bigEndian = false, const std::string& extra = "")
{
    TDataSet d;
    d.Explicit = explicitVR;
    d.BigEndian = bigEndian;
    d.Image(rows, cols, 1, allocated, stored, pixelRep, photometric);
    d.Raw(extra);
    d.Add(0x7FE0, 0x0010, allocated > 8 ? "OW" : "OB", pixels);
    return File(syntax, d.Bytes);
}

TEST(DicomDictionary, SortedWithTheRowsTheReaderNeeds)
{
    for (int32_t i = 1; i < DICOMDictionaryCount; ++i) {
        const auto& a = DICOMDictionary[i - 1];
        const auto& b = DICOMDictionary[i];
        ASSERT_LT(uint32_t(a.Group) << 16 | a.Element, uint32_t(b.Group) << 16 | b.Element) << i;
    }
    struct Row {
        uint16_t g, e;
        const char* vr;
    } rows[] = {
        {0x0002, 0x0010, "UI"}, {0x0028, 0x0002, "US"}, {0x0028, 0x0004, "CS"}, {0x0028, 0x0006, "US"},
        {0x0028, 0x0008, "IS"}, {0x0028, 0x0010, "US"}, {0x0028, 0x0011, "US"}, {0x0028, 0x0100, "US"},
        {0x0028, 0x0101, "US"}, {0x0028, 0x0103, "US"}, {0x0028, 0x1050, "DS"}, {0x0028, 0x1051, "DS"},
        {0x0028, 0x1052, "DS"}, {0x0028, 0x1053, "DS"}, {0x0028, 0x1201, "OW"}, {0x0028, 0x1202, "OW"},
        {0x0028, 0x1203, "OW"},
        // The special codes.
        {0x0028, 0x1101, "xs"}, {0x7FE0, 0x0010, "xs"}, {0xFFFE, 0xE000, "!!"}, {0xFFFE, 0xE00D, "!!"},
        {0xFFFE, 0xE0DD, "!!"}, {0xFFFC, 0xFFFC, "OB"}, {0x0004, 0x1200, "UL"},
        {0x6000, 0x3000, "xs"},  // repeating groups are left out
        {0x0009, 0x0010, "xs"},  // so are private rows
    };
    for (const Row& r : rows)
        EXPECT_STREQ(DICOMDictionaryVR(r.g, r.e), r.vr) << std::hex << r.g << "," << r.e;
}

TEST(DicomReader, ProbeNeedsThePreambleAndKeepsThePosition)
{
    const std::string file = NativeGrey(kExplicitLE, "\x01\x02", 1, 2, 8, 8);
    plat::TStringStream in("ab" + file);
    in.Seek(2, plat::soBeginning);
    EXPECT_TRUE(IsDICOMStream(in));
    EXPECT_EQ(in.Position(), 2);
    plat::TStringStream bare(file.substr(132));
    EXPECT_FALSE(IsDICOMStream(bare));
    plat::TStringStream shortOne(file.substr(0, 131));
    EXPECT_FALSE(IsDICOMStream(shortOne));
    EXPECT_EQ(shortOne.Position(), 0);
}

TEST(DicomReader, EncodingsGiveTheSameImageAndTags)
{
    const std::vector<uint16_t> words = {100, 150, 200, 120, 180, 100};
    const std::string le = Words(words), be = Words(words, true);
    struct Case {
        const char* what;
        std::string file;
    } cases[] = {
        {"explicit little", NativeGrey(kExplicitLE, le, 2, 3, 16, 12)},
        {"no preamble", NativeGrey(kExplicitLE, le, 2, 3, 16, 12).substr(132)},
        {"implicit little", NativeGrey(kImplicitLE, le, 2, 3, 16, 12, 0, "MONOCHROME2", false)},
        {"explicit big", NativeGrey(kExplicitBE, be, 2, 3, 16, 12, 0, "MONOCHROME2", true, true)},
    };
    // Samples 100..200 stretch to the full 16-bit range.
    const std::vector<int> expected = {0, 32767, 65535, 13107, 52428, 0};
    std::vector<std::pair<uint32_t, int32_t>> firstTags;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto r = Read(c.file);
        ASSERT_FALSE(r->Aborted);
        ASSERT_EQ(r->Bitmap.GetPixelFormat(), qx16g);
        EXPECT_EQ(Grey(r->Bitmap), expected);
        EXPECT_EQ(r->Params.Width, 3);
        EXPECT_EQ(r->Params.Height, 2);
        EXPECT_EQ(r->Params.BitsPerSample, 12);
        EXPECT_EQ(r->Params.ImageCount, 1);
        std::vector<std::pair<uint32_t, int32_t>> tags;
        for (int32_t i = 0; i < r->Params.DICOMTags.Count(); ++i) {
            const TQXDICOMTag& t = r->Params.DICOMTags.Tags(i);
            tags.emplace_back(uint32_t(t.Group) << 16 | t.Element, t.DataLen);
        }
        // Transfer syntax, seven image elements; the pixel data ends the walk and is not stored.
        ASSERT_EQ(tags.size(), 8u);
        EXPECT_EQ(tags[2].first, 0x00280004u);
        if (firstTags.empty()) {
            firstTags = tags;
        } else {  // all but the transfer syntax, whose text differs in length
            EXPECT_EQ(std::vector(tags.begin() + 1, tags.end()), std::vector(firstTags.begin() + 1, firstTags.end()));
        }
    }
}

TEST(DicomReader, TagListKeepsSequencesAndValues)
{
    TDataSet d;
    d.Add(0x0008, 0x0060, "CS", "CT");
    d.Add(0x0040, 0xA160, "UT", std::string(70000, 'x'));  // 32-bit length in explicit VR
    // A sequence of defined length stays one element.
    TDataSet inner;
    inner.Tag(0xFFFE, 0xE000, 10).Add(0x0010, 0x0010, "PN", "AB");
    d.Add(0x0008, 0x1140, "SQ", inner.Bytes);
    // An icon image in a sequence of undefined length: its elements are stored but do not replace
    // the image's own.
    d.Add(0x0088, 0x0200, "SQ", "", 0xFFFFFFFF);
    d.Tag(0xFFFE, 0xE000, 0xFFFFFFFF);
    d.US(0x0028, 0x0010, 1).US(0x0028, 0x0011, 1).US(0x0028, 0x0100, 8);
    d.Add(0x7FE0, 0x0010, "OB", std::string("\x07\x07", 2));
    d.Tag(0xFFFE, 0xE00D, 0).Tag(0xFFFE, 0xE0DD, 0);
    d.Image(2, 2, 1, 8, 8, 0, "MONOCHROME2");
    d.Add(0x7FE0, 0x0010, "OB", std::string("\x01\x02\x03\x04", 4));
    auto r = Read(File(kExplicitLE, d.Bytes));
    ASSERT_FALSE(r->Aborted);
    EXPECT_EQ(r->Bitmap.GetWidth(), 2);
    EXPECT_EQ(Grey(r->Bitmap), (std::vector<int>{1, 2, 3, 4}));
    const TQXDICOMTags& tags = r->Params.DICOMTags;
    ASSERT_GE(tags.Count(), 13);
    auto at = [&](int i) { return uint32_t(tags.Tags(i).Group) << 16 | tags.Tags(i).Element; };
    EXPECT_STREQ(reinterpret_cast<const char*>(tags.Tags(1).Data.get()), "CT");
    EXPECT_EQ(tags.Tags(2).DataLen, 70000);
    EXPECT_EQ(std::string(tags.Tags(2).VR, 2), "UT");
    EXPECT_EQ(at(3), 0x00081140u);
    EXPECT_EQ(tags.Tags(3).DataLen, int32_t(inner.Bytes.size()));
    EXPECT_EQ(at(4), 0x00880200u);
    EXPECT_EQ(tags.Tags(4).DataLen, 0);
    EXPECT_EQ(tags.Tags(4).Data, nullptr);
    EXPECT_EQ(at(5), 0xFFFEE000u);
    EXPECT_EQ(at(6), 0x00280010u);   // the icon's rows, stored
    EXPECT_EQ(at(9), 0x7FE00010u);   // the icon's pixels, stored as a value
    EXPECT_EQ(at(10), 0xFFFEE00Du);
    EXPECT_EQ(at(11), 0xFFFEE0DDu);
}

TEST(DicomReader, GreyWindowStretchAndInversion)
{
    struct Case {
        const char* what;
        std::vector<uint16_t> samples;
        int stored, pixelRep;
        std::string photometric, extra;
        std::vector<int> expected;
    };
    TDataSet window;
    window.Add(0x0028, 0x1050, "DS", "40\\400").Add(0x0028, 0x1051, "DS", "100");
    TDataSet windowOff;
    windowOff.Add(0x0028, 0x1050, "DS", "0").Add(0x0028, 0x1051, "DS", "100");
    TDataSet rescale;
    rescale.Add(0x0028, 0x1052, "DS", "-1024").Add(0x0028, 0x1053, "DS", "2");
    const Case cases[] = {
        // Unsigned values above 32767 keep their order (not read as negative).
        {"unsigned high", {30000, 40000, 65535}, 16, 0, "MONOCHROME2", "", {0, 18442, 65535}},
        {"signed", {0xFC18, 0, 1000}, 16, 1, "MONOCHROME2", "", {0, 32767, 65535}},
        {"signed 12 of 16", {0x0C18, 0x0000, 0x03E8}, 12, 1, "MONOCHROME2", "", {0, 32767, 65535}},
        {"all equal", {500, 500, 500}, 16, 0, "MONOCHROME2", "", {500, 500, 500}},
        {"inverted", {100, 150, 200}, 16, 0, " monochrome1 ", "", {65535, 32768, 0}},
        // Window 40 / 100: values at or below -10 are 0, at or above 89 the top; the stretch then
        // brings what is present to the full range.
        {"window", {0, 40, 1000, 2000}, 16, 0, "MONOCHROME2", window.Bytes, {0, 29453, 65535, 65535}},
        {"window with two below", {0xFF00, 0xFFF0, 40, 1000}, 16, 1, "MONOCHROME2", window.Bytes, {0, 0, 33098, 65535}},
        {"centre 0 is no window", {0, 40, 1000, 2000}, 16, 0, "MONOCHROME2", windowOff.Bytes, {0, 1310, 32767, 65535}},
        {"rescale", {0, 10, 20}, 16, 0, "MONOCHROME2", rescale.Bytes, {0, 32767, 65535}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int n = int(c.samples.size());
        auto r = Read(NativeGrey(kExplicitLE, Words(c.samples), 1, n, 16, c.stored, c.pixelRep, c.photometric, true,
                                 false, c.extra));
        ASSERT_FALSE(r->Aborted);
        std::vector<int> got = Grey(r->Bitmap);
        ASSERT_EQ(got.size(), c.expected.size());
        for (size_t i = 0; i < got.size(); ++i)
            EXPECT_NEAR(got[i], c.expected[i], 1) << i;
    }
}

TEST(DicomReader, EightBitGreyIsShiftedNotStretched)
{
    auto r = Read(NativeGrey(kExplicitLE, std::string("\x10\x20\x30\x3F", 4), 2, 2, 8, 6));
    ASSERT_FALSE(r->Aborted);
    EXPECT_EQ(r->Bitmap.GetPixelFormat(), qx8g);
    EXPECT_EQ(Grey(r->Bitmap), (std::vector<int>{0x40, 0x80, 0xC0, 0xFC}));
    // Eight bits stored in 16 allocated: the fit is checked on the bytes read, in either byte order.
    const std::vector<uint16_t> w = {0x0011, 0x0022, 0x0033, 0x0044};
    for (bool big : {false, true}) {
        const std::string syntax = big ? kExplicitBE : kExplicitLE;
        auto ok = Read(NativeGrey(syntax, Words(w, big), 2, 2, 16, 8, 0, "MONOCHROME2", true, big));
        ASSERT_FALSE(ok->Aborted);
        EXPECT_EQ(Grey(ok->Bitmap), (std::vector<int>{0x11, 0x22, 0x33, 0x44}));
        std::string cut = NativeGrey(syntax, Words(w, big), 2, 2, 16, 8, 0, "MONOCHROME2", true, big);
        cut.resize(cut.size() - 1);
        EXPECT_TRUE(Read(cut)->Aborted);
    }
}

TEST(DicomReader, ColourPlanarInterleavedAndPalette)
{
    const std::string interleaved("\x01\x02\x03\x04\x05\x06", 6), planar("\x01\x04\x02\x05\x03\x06", 6);
    for (int pc : {0, 1}) {
        TDataSet d;
        d.Image(1, 2, 3, 8, 8, 0, "RGB").US(0x0028, 0x0006, uint16_t(pc));
        d.Add(0x7FE0, 0x0010, "OB", pc == 0 ? interleaved : planar);
        auto r = Read(File(kExplicitLE, d.Bytes));
        ASSERT_FALSE(r->Aborted);
        EXPECT_EQ(r->Bitmap.GetPixelFormat(), qx24RGB);
        EXPECT_EQ(RGB(r->Bitmap), (std::vector<int>{1, 2, 3, 4, 5, 6}));
    }
    // Palette: descriptor (count, first mapped, bits); the table value decides how many entries
    // there really are; indexes past them are black.
    auto palette = [](const std::string& descriptor, int entries, bool withBlue) {
        TDataSet d;
        d.Image(1, 4, 1, 8, 8, 0, "PALETTE COLOR");
        std::vector<uint16_t> red, green, blue;
        for (int i = 0; i < entries; ++i) {
            red.push_back(uint16_t(257 * (10 + i)));
            green.push_back(uint16_t(257 * (20 + i)));
            blue.push_back(uint16_t(257 * (30 + i)));
        }
        for (uint16_t e : {0x1101, 0x1102, 0x1103})
            d.Add(0x0028, e, "US", descriptor);
        d.Add(0x0028, 0x1201, "OW", Words(red)).Add(0x0028, 0x1202, "OW", Words(green));
        if (withBlue)
            d.Add(0x0028, 0x1203, "OW", Words(blue));
        d.Add(0x7FE0, 0x0010, "OB", std::string("\x00\x01\x02\xFF", 4));
        return Read(File(kExplicitLE, d.Bytes));
    };
    auto r = palette(LE16(0) + LE16(0) + LE16(16), 3, true);  // 0 means 65536, capped to the 3 there are
    ASSERT_FALSE(r->Aborted);
    EXPECT_EQ(RGB(r->Bitmap), (std::vector<int>{10, 20, 30, 11, 21, 31, 12, 22, 32, 0, 0, 0}));
    r = palette(LE16(2) + LE16(1) + LE16(16), 3, true);  // two entries from value 1 on
    ASSERT_FALSE(r->Aborted);
    EXPECT_EQ(RGB(r->Bitmap), (std::vector<int>{0, 0, 0, 10, 20, 30, 11, 21, 31, 0, 0, 0}));
    EXPECT_TRUE(palette(LE16(3) + LE16(0) + LE16(16), 3, false)->Aborted);

    // Sixteen-bit indexes keep the tables' 16-bit entries.
    TDataSet wide;
    wide.Image(1, 2, 1, 16, 16, 0, "PALETTE COLOR");
    for (uint16_t e : {0x1201, 0x1202, 0x1203})
        wide.Add(0x0028, e, "OW", Words({1000, 2000, uint16_t(3000 + e)}));
    wide.Add(0x7FE0, 0x0010, "OW", Words({2, 1}));
    r = Read(File(kExplicitLE, wide.Bytes));
    ASSERT_FALSE(r->Aborted);
    ASSERT_EQ(r->Bitmap.GetPixelFormat(), qxRGB48);
    const TQXRGB48 p = r->Bitmap.GetPixel48(0, 0);
    EXPECT_EQ(std::vector<int>({p.r, p.g, p.b}), std::vector<int>({3000 + 0x1201, 3000 + 0x1202, 3000 + 0x1203}));
    EXPECT_EQ(r->Bitmap.GetPixel48(1, 0).g, 2000);
}

TEST(DicomReader, FramesAndIndexClamp)
{
    // Three frames of 1 x 2 bytes.
    TDataSet d;
    d.Image(1, 2, 1, 8, 8, 0, "MONOCHROME2").Add(0x0028, 0x0008, "IS", "3");
    d.Add(0x7FE0, 0x0010, "OB", std::string("\x01\x02\x03\x04\x05\x06", 6));
    const std::string file = File(kExplicitLE, d.Bytes);
    for (auto [index, frame] : {std::pair{0, 0}, {1, 1}, {5, 2}, {-3, 0}}) {
        auto r = Read(file, index);
        ASSERT_FALSE(r->Aborted);
        EXPECT_EQ(r->Params.ImageIndex, frame);
        EXPECT_EQ(r->Params.ImageCount, 3);
        EXPECT_EQ(Grey(r->Bitmap), (std::vector<int>{1 + 2 * frame, 2 + 2 * frame}));
    }
    // A frame count of 0 still has its one frame.
    TDataSet z;
    z.Image(1, 2, 1, 8, 8, 0, "MONOCHROME2").Add(0x0028, 0x0008, "IS", "0");
    z.Add(0x7FE0, 0x0010, "OB", std::string("\x01\x02", 2));
    auto r = Read(File(kExplicitLE, z.Bytes), 4);
    ASSERT_FALSE(r->Aborted);
    EXPECT_EQ(r->Params.ImageIndex, 0);
    EXPECT_EQ(Grey(r->Bitmap), (std::vector<int>{1, 2}));

    // The frame count, also when the pixel data is cut off; the position is put back.
    std::string cut = file.substr(0, file.size() - 2);  // the last frame is missing
    plat::TStringStream in("zz" + cut);
    in.Seek(2, plat::soBeginning);
    EXPECT_EQ(GetDICOMImageCount(in), 3);
    EXPECT_EQ(in.Position(), 2);
    plat::TStringStream one(NativeGrey(kExplicitLE, "\x01\x02", 1, 2, 8, 8));
    EXPECT_EQ(GetDICOMImageCount(one), 1);
    // A count far beyond the data is held to what the data could hold.
    TDataSet huge;
    huge.Image(1, 2, 1, 8, 8, 0, "MONOCHROME2").Add(0x0028, 0x0008, "IS", "2000000000");
    huge.Add(0x7FE0, 0x0010, "OB", std::string("\x01\x02", 2));
    plat::TStringStream many(File(kExplicitLE, huge.Bytes));
    EXPECT_LE(GetDICOMImageCount(many), 2);
}

TEST(DicomReader, PackedTwelveBitsRunAcrossRowsAndFrames)
{
    // 3 x 1 pixels, two frames: six 12-bit samples in nine bytes; the second frame begins inside
    // a byte triple.
    const uint16_t v[6] = {0x123, 0x456, 0x789, 0xABC, 0xDEF, 0x012};
    std::string packed;
    for (int i = 0; i < 6; i += 2)
        packed += std::string{char(v[i] & 0xFF), char((v[i] >> 8) | (v[i + 1] & 0x0F) << 4), char(v[i + 1] >> 4)};
    TDataSet d;
    d.Image(1, 3, 1, 12, 12, 0, "MONOCHROME2").Add(0x0028, 0x0008, "IS", "2");
    d.Add(0x7FE0, 0x0010, "OB", packed + std::string(1, '\0'));
    for (int frame : {0, 1}) {
        auto r = Read(File(kExplicitLE, d.Bytes), frame);
        ASSERT_FALSE(r->Aborted);
        // Stretched: the order of the three values shows they were unpacked right.
        const std::vector<int> g = Grey(r->Bitmap);
        const uint16_t* s = v + 3 * frame;
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                EXPECT_EQ(s[i] < s[j], g[size_t(i)] < g[size_t(j)]) << frame << " " << i << " " << j;
    }
}

TEST(DicomReader, EncapsulatedFrameLocation)
{
    // Three RLE frames of one byte each (1 x 1 grey): 0x11, 0x22, 0x33.
    auto frame = [](uint8_t v) { return RLEFrame({PackBits({v})}); };
    const std::vector<std::string> fragments = {frame(0x11), frame(0x22), frame(0x33)};
    std::vector<uint32_t> offsets;
    uint32_t at = 0;
    for (const std::string& f : fragments) {
        offsets.push_back(at);
        at += uint32_t(f.size() + 8);
    }
    auto file = [&](const std::string& pixels) {
        TDataSet d;
        d.Image(1, 1, 1, 8, 8, 0, "MONOCHROME2").Add(0x0028, 0x0008, "IS", "3");
        return File(kRLE, d.Bytes + pixels);
    };
    struct Case {
        const char* what;
        std::vector<uint32_t> table;
    } cases[] = {{"empty table", {}}, {"full table", offsets}, {"short table", {offsets[0]}},
                 {"table out of step", {5, 7, 9}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (int k = 0; k < 3; ++k) {
            auto r = Read(file(Encapsulated(fragments, c.table)), k);
            ASSERT_FALSE(r->Aborted) << k;
            EXPECT_EQ(r->Params.ImageIndex, k);
            EXPECT_EQ(Grey(r->Bitmap), std::vector<int>{0x11 * (k + 1)}) << k;  // one value is kept as it is
        }
    }
    // Broken encapsulation.
    std::string noTable = Encapsulated(fragments);
    noTable.replace(12, 4, LE16(0xFFFE) + LE16(0xE00D));  // the offset table's item tag is wrong
    EXPECT_TRUE(Read(file(noTable), 0)->Aborted);
    std::string cut = Encapsulated(fragments);
    cut.resize(cut.size() - 8 - fragments[2].size() + 2);  // the last fragment runs past the end
    EXPECT_TRUE(Read(file(cut), 2)->Aborted);
    EXPECT_FALSE(Read(file(cut), 1)->Aborted);
}

TEST(DicomReader, RLEGreyWideAndColour)
{
    // 16-bit grey: segment 1 high bytes, segment 2 low bytes.
    TDataSet g;
    g.Image(2, 2, 1, 16, 16, 0, "MONOCHROME2");
    auto r = Read(File(kRLE, g.Bytes + Encapsulated({RLEFrame({PackBits({0, 0, 1, 1}), PackBits({0, 128, 0, 0})})})));
    ASSERT_FALSE(r->Aborted);
    EXPECT_EQ(r->Bitmap.GetPixelFormat(), qx16g);
    EXPECT_EQ(Grey(r->Bitmap), (std::vector<int>{0, 32767, 65535, 65535}));
    // RGB: three segments.
    TDataSet c;
    c.Image(1, 2, 3, 8, 8, 0, "RGB");
    r = Read(File(kRLE, c.Bytes + Encapsulated({RLEFrame({PackBits({1, 4}), PackBits({2, 5}), PackBits({3, 6})})})));
    ASSERT_FALSE(r->Aborted);
    EXPECT_EQ(RGB(r->Bitmap), (std::vector<int>{1, 2, 3, 4, 5, 6}));
    // A header whose segment count or offsets do not fit the frame.
    std::string bad = RLEFrame({PackBits({1, 4}), PackBits({2, 5}), PackBits({3, 6})});
    std::string two = bad;
    two.replace(0, 4, LE32(2));
    EXPECT_TRUE(Read(File(kRLE, c.Bytes + Encapsulated({two})))->Aborted);
    std::string far = bad;
    far.replace(8, 4, LE32(5000));
    EXPECT_TRUE(Read(File(kRLE, c.Bytes + Encapsulated({far})))->Aborted);
    std::string low = bad;
    low.replace(4, 4, LE32(8));
    EXPECT_TRUE(Read(File(kRLE, c.Bytes + Encapsulated({low})))->Aborted);
}

// A tiny RLE or lossless frame declaring 16384 x 16384 cannot fill it and is refused without
// allocating its 1.3 GB; with a lowered limit, a frame whose samples and bitmap together pass the
// byte limit is refused while a smaller one reads.
TEST(DicomReader, FramesTheDataOrTheMemoryCannotHold)
{
    TDataSet big;
    big.Image(16384, 16384, 1, 8, 8, 0, "MONOCHROME2");
    const std::string rle = File(kRLE, big.Bytes + Encapsulated({RLEFrame({PackBits(std::vector<uint8_t>(600, 7))})}));
    EXPECT_LT(rle.size(), 1200u);
    auto r = Read(rle);
    EXPECT_TRUE(r->Aborted);
    EXPECT_TRUE(r->Bitmap.IsEmpty());
    TLosslessOptions o;
    o.Precision = 8;
    const std::string lossless = EncodeLossless(std::vector<uint16_t>(16, 9), 4, 4, 1, o);
    r = Read(File(kLossless, big.Bytes + Encapsulated({lossless})));
    EXPECT_TRUE(r->Aborted);

    // 8-bit grey: 2 bytes of samples, 2 of buffers and 1 of bitmap a pixel, against 3 x 4096.
    SetCodecPixelLimit(4096);
    for (const auto& [side, refused] : {std::pair{56, true}, std::pair{48, false}}) {
        TDataSet d;
        d.Image(side, side, 1, 8, 8, 0, "MONOCHROME2");
        const std::string pixels(size_t(side * side), '\x40');
        r = Read(File(kExplicitLE, d.Add(0x7FE0, 0x0010, "OB", pixels).Bytes));
        EXPECT_EQ(r->Aborted, refused) << side;
    }
    SetCodecPixelLimit(-1);
}

TEST(DicomReader, LosslessFramesTopRowFirst)
{
    // 16-bit signed grey and 8-bit RGB through the lossless syntax.
    const int rows = 3, cols = 4;
    std::vector<uint16_t> grey;
    for (int i = 0; i < rows * cols; ++i)
        grey.push_back(uint16_t(int16_t(-600 + 100 * i)));
    TLosslessOptions o;
    o.Precision = 16;
    o.Predictor = 6;
    TDataSet g;
    g.Image(rows, cols, 1, 16, 16, 1, "MONOCHROME2");
    auto r = Read(File(kLossless, g.Bytes + Encapsulated({EncodeLossless(grey, rows, cols, 1, o)})));
    ASSERT_FALSE(r->Aborted);
    const std::vector<int> got = Grey(r->Bitmap);
    for (int i = 0; i < rows * cols; ++i)
        EXPECT_NEAR(got[size_t(i)], i * 65535 / 11, 1) << i;

    std::vector<uint16_t> rgb;
    for (int i = 0; i < rows * cols * 3; ++i)
        rgb.push_back(uint16_t(i * 7));
    o = TLosslessOptions{};
    o.Predictor = 4;
    o.Tables = 2;
    TDataSet c;
    c.Image(rows, cols, 3, 8, 8, 0, "RGB");
    r = Read(File(kLossless, c.Bytes + Encapsulated({EncodeLossless(rgb, rows, cols, 3, o)})));
    ASSERT_FALSE(r->Aborted);
    EXPECT_EQ(RGB(r->Bitmap), std::vector<int>(rgb.begin(), rgb.end()));

    // A frame header that does not match the data set, and a precision the image cannot hold.
    TDataSet small;
    small.Image(rows - 1, cols, 3, 8, 8, 0, "RGB");
    EXPECT_TRUE(Read(File(kLossless, small.Bytes + Encapsulated({EncodeLossless(rgb, rows, cols, 3, o)})))->Aborted);
    TDataSet narrow;
    narrow.Image(rows, cols, 1, 8, 8, 0, "MONOCHROME2");
    o.Precision = 16;
    EXPECT_TRUE(Read(File(kLossless, narrow.Bytes + Encapsulated({EncodeLossless(grey, rows, cols, 1, o)})))->Aborted);
}

TEST(DicomReader, BaselineJPEGFrames)
{
    TQXBitmap picture(8, 8, qx24RGB);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            picture.SetPixel24(x, y, TQXRGB{uint8_t(200), uint8_t(40), uint8_t(x * 30)});
    plat::TStringStream jpeg("");
    TQXIOParams params;
    std::atomic<bool> aborting{false};
    TQXProgressRec progress;
    progress.Aborting = &aborting;
    WriteJPEGStream(jpeg, picture, params, progress);
    ASSERT_FALSE(aborting);
    TDataSet d;
    d.Image(8, 8, 3, 8, 8, 0, "YBR_FULL_422");
    auto r = Read(File("1.2.840.10008.1.2.4.50", d.Bytes + Encapsulated({jpeg.DataString()})));
    ASSERT_FALSE(r->Aborted);
    ASSERT_EQ(r->Bitmap.GetPixelFormat(), qx24RGB);
    const TQXRGB p = r->Bitmap.GetPixel24(7, 3);
    EXPECT_NEAR(p.r, 7 * 30, 20);  // chroma is subsampled
    EXPECT_NEAR(p.b, 200, 12);
    // The same stream stored directly as the pixel value (FF D8 FF); elements after it still count.
    TDataSet direct;
    direct.Image(8, 8, 3, 8, 8, 0, "RGB");
    direct.Add(0x7FE0, 0x0010, "OB", jpeg.DataString());
    direct.Add(0x7FE1, 0x0010, "LO", "after");
    r = Read(File(kExplicitLE, direct.Bytes));
    ASSERT_FALSE(r->Aborted);
    EXPECT_EQ(r->Bitmap.GetWidth(), 8);
    EXPECT_EQ(r->Params.DICOMTags.Tags(r->Params.DICOMTags.Count() - 1).Group, 0x7FE1);
}

TEST(DicomReader, JPEG2000GreyAtFullPrecision)
{
    const int w = 6, h = 2;
    plat::j2k::TEncodeImage image(w, h, {{12, false}}, plat::j2k::ColorSpace::Gray);
    ASSERT_TRUE(image.Valid());
    for (int i = 0; i < w * h; ++i)
        image.Samples(0)[i] = 1000 + i * 200;  // beyond 8 bits
    plat::TStringStream code("");
    plat::j2k::EncodeOptions options;
    options.format = plat::j2k::Format::J2K;
    ASSERT_TRUE(plat::j2k::Encode(code, image, options));
    for (const char* syntax : {"1.2.840.10008.1.2.4.90", "1.2.840.10008.1.2.4.91"}) {
        TDataSet d;
        d.Image(h, w, 1, 16, 12, 0, "MONOCHROME2");
        auto r = Read(File(syntax, d.Bytes + Encapsulated({code.DataString()})));
        ASSERT_FALSE(r->Aborted);
        ASSERT_EQ(r->Bitmap.GetPixelFormat(), qx16g);
        const std::vector<int> g = Grey(r->Bitmap);
        for (int i = 0; i < w * h; ++i)
            EXPECT_NEAR(g[size_t(i)], i * 65535 / 11, 1) << i;
    }
}

TEST(DicomReader, SyntaxesWithoutADecoderAndMissingPixelsFail)
{
    TDataSet d;
    d.Image(1, 2, 1, 8, 8, 0, "MONOCHROME2");
    for (const char* syntax : {"1.2.840.10008.1.2.4.80", "1.2.840.10008.1.2.4.100", "1.2.840.10008.1.2.4.53", "1.9"})
        EXPECT_TRUE(Read(File(syntax, d.Bytes + Encapsulated({"\x01\x02"})))->Aborted) << syntax;
    // No pixel data: parameters only succeed, a full read does not.
    EXPECT_FALSE(Read(File(kExplicitLE, d.Bytes), 0, true)->Aborted);
    EXPECT_TRUE(Read(File(kExplicitLE, d.Bytes))->Aborted);
    // Layouts no rule decodes.
    TDataSet wide;
    wide.Image(1, 1, 3, 16, 16, 0, "RGB").Add(0x7FE0, 0x0010, "OW", std::string(6, '\0'));
    EXPECT_TRUE(Read(File(kExplicitLE, wide.Bytes))->Aborted);
    TDataSet deep;
    deep.Image(1, 1, 1, 32, 32, 0, "MONOCHROME2").Add(0x7FE0, 0x0010, "OW", std::string(4, '\0'));
    EXPECT_TRUE(Read(File(kExplicitLE, deep.Bytes))->Aborted);
    // Beyond the pixel limit.
    SetCodecPixelLimit(100);
    TDataSet big;
    big.Image(20, 20, 1, 8, 8, 0, "MONOCHROME2").Add(0x7FE0, 0x0010, "OB", std::string(400, '\0'));
    EXPECT_TRUE(Read(File(kExplicitLE, big.Bytes))->Aborted);
    SetCodecPixelLimit(-1);
}

// Raw deflate data of bytes; with damage, a block of garbage follows what was flushed.
std::string Deflate(const std::string& bytes, bool damage = false)
{
    std::string packed(bytes.size() + bytes.size() / 100 + 256, '\0');
    z_stream z{};
    EXPECT_EQ(deflateInit2(&z, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY), Z_OK);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    z.avail_in = uInt(bytes.size());
    z.next_out = reinterpret_cast<Bytef*>(packed.data());
    z.avail_out = uInt(packed.size());
    EXPECT_EQ(deflate(&z, damage ? Z_FULL_FLUSH : Z_FINISH), damage ? Z_OK : Z_STREAM_END);
    packed.resize(z.total_out);
    deflateEnd(&z);
    return damage ? packed + std::string(64, '\xFF') : packed;
}

constexpr char kDeflated[] = "1.2.840.10008.1.2.1.99";

// A deflated data set reads like the same data set stored plainly: frames of native data, packed
// 12-bit frames and a JPEG file stored as the pixel value, with the elements after it.
TEST(DicomReader, DeflatedDataSetIsInflated)
{
    std::vector<std::pair<std::string, int>> sets;  // data set, frame
    TDataSet grey;
    grey.Image(1, 3, 1, 8, 8, 0, "MONOCHROME2").Add(0x7FE0, 0x0010, "OB", std::string("\x05\x06\x07\x00", 4));
    sets.emplace_back(grey.Bytes, 0);
    TDataSet frames;
    frames.Image(2, 2, 1, 16, 12, 0, "MONOCHROME2").Add(0x0028, 0x0008, "IS", "3");
    frames.Add(0x7FE0, 0x0010, "OW", Words({1, 2, 3, 4, 50, 60, 70, 80, 900, 800, 700, 600}));
    for (int frame : {0, 1, 2, 7})
        sets.emplace_back(frames.Bytes, frame);
    TDataSet packed;
    packed.Image(1, 3, 1, 12, 12, 0, "MONOCHROME2").Add(0x0028, 0x0008, "IS", "2");
    packed.Add(0x7FE0, 0x0010, "OB", std::string("\x23\x61\x45\x89\xC7\xAB\xEF\x2D\x01\x00", 10));
    sets.emplace_back(packed.Bytes, 1);
    TQXBitmap picture(8, 8, qx24RGB);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            picture.SetPixel24(x, y, TQXRGB{uint8_t(200), uint8_t(y * 30), uint8_t(x * 30)});
    plat::TStringStream jpeg("");
    TQXIOParams params;
    std::atomic<bool> aborting{false};
    TQXProgressRec progress;
    progress.Aborting = &aborting;
    WriteJPEGStream(jpeg, picture, params, progress);
    TDataSet direct;
    direct.Image(8, 8, 3, 8, 8, 0, "RGB").Add(0x7FE0, 0x0010, "OB", jpeg.DataString());
    direct.Add(0x7FE1, 0x0010, "LO", "after").Add(0x7FE1, 0x0011, "OB", std::string(70000, '\x01'));
    sets.emplace_back(direct.Bytes, 0);

    for (const auto& [set, frame] : sets) {
        SCOPED_TRACE(testing::Message() << set.size() << " bytes, frame " << frame);
        auto plain = Read(File(kExplicitLE, set), frame);
        auto deflated = Read(File(kDeflated, Deflate(set)), frame);
        ASSERT_FALSE(plain->Aborted);
        ASSERT_FALSE(deflated->Aborted);
        EXPECT_EQ(deflated->Params.ImageCount, plain->Params.ImageCount);
        EXPECT_EQ(deflated->Params.ImageIndex, plain->Params.ImageIndex);
        ASSERT_EQ(deflated->Bitmap.GetPixelFormat(), plain->Bitmap.GetPixelFormat());
        if (plain->Bitmap.GetPixelFormat() == qx24RGB)
            EXPECT_EQ(RGB(deflated->Bitmap), RGB(plain->Bitmap));
        else
            EXPECT_EQ(Grey(deflated->Bitmap), Grey(plain->Bitmap));
        const TQXDICOMTags& a = plain->Params.DICOMTags;
        const TQXDICOMTags& b = deflated->Params.DICOMTags;
        ASSERT_EQ(b.Count(), a.Count());
        const TQXDICOMTag& last = b.Tags(b.Count() - 1);
        EXPECT_EQ(last.DataLen, a.Tags(a.Count() - 1).DataLen);
        if (last.DataLen > 0) {
            EXPECT_EQ(std::memcmp(last.Data.get(), a.Tags(a.Count() - 1).Data.get(), size_t(last.DataLen)), 0);
        }
    }
}

// What a deflated data set may inflate to follows what the image needs, not what the data
// declares or how far it inflates: elements before the pixel data have an allowance (64 KiB at
// this pixel limit) and the pixel data the bytes of the frame read. Within that, damage past
// the frame goes unseen.
TEST(DicomReader, DeflatedDataInflatesOnlyWhatTheImageNeeds)
{
    SetCodecPixelLimit(int64_t(1) << 20);
    TDataSet image;
    image.Image(2, 2, 1, 8, 8, 0, "MONOCHROME2");
    const std::string pixels = std::string("\x01\x02\x03\x04", 4);

    // A long element before the image: read plainly, beyond the allowance when deflated.
    TDataSet longValue;
    longValue.Add(0x0009, 0x0010, "OB", std::string(100000, '\0')).Raw(image.Bytes);
    longValue.Add(0x7FE0, 0x0010, "OB", pixels);
    EXPECT_FALSE(Read(File(kExplicitLE, longValue.Bytes))->Aborted);
    auto r = Read(File(kDeflated, Deflate(longValue.Bytes)));
    EXPECT_TRUE(r->Aborted);
    EXPECT_LE(r->Params.DICOMTags.Count(), 2);

    // A length of 2 GiB over a megabyte of zeros, and a megabyte of zeros alone: empty
    // elements up to the allowance, no further.
    TDataSet huge;
    huge.Raw(image.Bytes).Add(0x0009, 0x0010, "OB", std::string(1 << 20, '\0'), 0x7FFFFFF0);
    for (const std::string& set : {huge.Bytes, std::string(1 << 20, '\0')}) {
        r = Read(File(kDeflated, Deflate(set)), 0, true);
        EXPECT_LE(r->Params.DICOMTags.Count(), (64 << 10) / 8 + 10);
        EXPECT_TRUE(Read(File(kDeflated, Deflate(set)))->Aborted);
    }

    // Frames declared far beyond the data: only those that can begin within what the deflate
    // data can make are counted.
    TDataSet frames;
    frames.Image(16, 16, 1, 8, 8, 0, "MONOCHROME2").Add(0x0028, 0x0008, "IS", "2000000000");
    frames.Add(0x7FE0, 0x0010, "OB", std::string(1 << 16, '\0'));
    plat::TStringStream many(File(kDeflated, Deflate(frames.Bytes)));
    EXPECT_LE(GetDICOMImageCount(many), 1000);

    // Garbage after the frame is never inflated.
    TDataSet damaged = image;
    damaged.Add(0x7FE0, 0x0010, "OB", pixels);
    r = Read(File(kDeflated, Deflate(damaged.Bytes + std::string(200000, '\x07'), true)));
    SetCodecPixelLimit(-1);
    ASSERT_FALSE(r->Aborted);
    EXPECT_EQ(Grey(r->Bitmap).size(), 4u);
}

TEST(DicomReader, IOComponentDetectsAndLoads)
{
    const std::string file = NativeGrey(kExplicitLE, std::string("\x10\x20\x30\x40", 4), 2, 2, 8, 8);
    TVantrelIO io(nullptr);
    plat::TStringStream in(file);
    io.LoadFromStream(in);
    EXPECT_FALSE(io.Aborting());
    EXPECT_EQ(io.Params().FileType, 28);
    ASSERT_NE(io.Bitmap(), nullptr);
    EXPECT_EQ(io.Bitmap()->GetWidth(), 2);
    EXPECT_EQ(io.Params().DICOMTags.Count(), 8);

    // A bitmap kept as a platform bitmap gets the image through a working copy, as 24-bit.
    auto r = std::make_unique<TRead>();
    r->Bitmap.SetLocation(qxTBitmap);
    plat::TStringStream again(file);
    std::atomic<bool> aborting{false};
    TQXProgressRec progress;
    progress.Aborting = &aborting;
    ReadDICOMStream(again, r->Params, &r->Bitmap, false, progress);
    ASSERT_FALSE(aborting);
    EXPECT_EQ(r->Bitmap.GetPixelFormat(), qx24RGB);
    EXPECT_EQ(RGB(r->Bitmap), (std::vector<int>{0x10, 0x10, 0x10, 0x20, 0x20, 0x20, 0x30, 0x30, 0x30, 0x40, 0x40, 0x40}));
}

}  // namespace

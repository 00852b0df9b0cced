#include "imaging/core/qxtagshandler.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

using namespace imaging;
using Bytes = std::vector<uint8_t>;

struct Device {
    std::string Header;
    int Kind;
    int Base;
    int Order;
};

const Device kDevices[] = {
    {std::string("SONY CAM \0\0\0", 12), 0, 0, 0}, {std::string("SONY DSC \0\0\0", 12), 0, 0, 0},
    {std::string("Nikon\0\x02\x10\0\0", 10), 1, 1, 1}, {std::string("QVC\0\0\0", 6), 0, 0, 3},
    {std::string("EPSON\0\x01\0", 8), 0, 0, 0},        {std::string("Nikon\0\x01\0", 8), 0, 0, 0},
    {std::string("Panasonic\0\0\0", 12), 0, 0, 0},     {std::string("FUJIFILM", 8), 2, 1, 2},
};

// An entry as numbers: rationals are two numbers per element.
struct Entry {
    uint16_t Tag;
    uint16_t Type;
    uint32_t Count;
    std::vector<uint64_t> Values;
    friend bool operator==(const Entry&, const Entry&) = default;
};

int NumberSize(uint16_t type) { return type == 5 || type == 10 ? 4 : TIFFElementSize(type); }

void Put(Bytes& b, size_t at, uint64_t v, int size, bool le)
{
    if (b.size() < at + size_t(size)) b.resize(at + size_t(size));
    for (int i = 0; i < size; ++i) b[at + size_t(le ? i : size - 1 - i)] = uint8_t(v >> (8 * i));
}

uint64_t Get(const uint8_t* p, int size, bool le)
{
    uint64_t v = 0;
    for (int i = 0; i < size; ++i) v |= uint64_t(p[le ? i : size - 1 - i]) << (8 * i);
    return v;
}

Bytes Encode(const Entry& e, bool le)
{
    Bytes b;
    const int n = NumberSize(e.Type);
    for (size_t i = 0; i < e.Values.size(); ++i) Put(b, b.size(), e.Values[i], n, le);
    return b;
}

const std::vector<Entry> kEntries = {
    {0x0001, 3, 1, {0x1234}},                                      // one SHORT in the field
    {0x0002, 3, 2, {0x0102, 0x0304}},                              // two SHORTs in the field
    {0x0003, 4, 1, {0xA1B2C3D4}},                                  // LONG in the field
    {0x0004, 2, 5, {'N', 'o', 't', 'e', 0}},                       // ASCII, 5 bytes out of line
    {0x0005, 5, 2, {300, 100, 7, 2}},                              // two RATIONALs
    {0x0006, 3, 5, {1, 0x200, 0x3003, 4, 0xFFFF}},                 // SHORT array
    {0x0007, 7, 7, {9, 8, 7, 6, 5, 4, 3}},                         // UNDEFINED
    {0x0008, 12, 1, {0x400921FB54442D18}},                         // DOUBLE
    {0x0009, 1, 3, {1, 2, 3}},                                     // BYTEs in the field
};

// A maker-note block of the device holding kEntries, for a block that lies blockOffset bytes into
// the enclosing TIFF data.
Bytes BuildBlock(const Device& d, bool enclosingLE, int64_t blockOffset)
{
    bool le = d.Order == 2 ? true : d.Order == 3 ? false : enclosingLE;
    Bytes b(d.Header.begin(), d.Header.end());
    int64_t ownBase = 0;
    if (d.Kind == 1) {
        ownBase = int64_t(b.size());
        b.push_back(le ? 'I' : 'M');
        b.push_back(le ? 'I' : 'M');
        Put(b, b.size(), 42, 2, le);
        Put(b, b.size(), 8, 4, le);
    } else if (d.Kind == 2) {
        Put(b, b.size(), b.size() + 6, 4, true);   // two filler bytes before the directory
        b.push_back(0xEE);
        b.push_back(0xEE);
    }
    const size_t dir = b.size();
    Put(b, dir, kEntries.size(), 2, le);
    size_t values = dir + 2 + 12 * kEntries.size() + 4;
    b.resize(values, 0);
    for (size_t i = 0; i < kEntries.size(); ++i) {
        const Entry& e = kEntries[i];
        const size_t slot = dir + 2 + 12 * i;
        Put(b, slot, e.Tag, 2, le);
        Put(b, slot + 2, e.Type, 2, le);
        Put(b, slot + 4, e.Count, 4, le);
        const Bytes v = Encode(e, le);
        if (v.size() <= 4) {
            std::memcpy(&b[slot + 8], v.data(), v.size());
        } else {
            b.insert(b.end(), v.begin(), v.end());
            if (b.size() & 1) b.push_back(0);
            Put(b, slot + 8, d.Base == 0 ? uint64_t(blockOffset) + values : values - uint64_t(ownBase), 4, le);
            values = b.size();
        }
    }
    return b;
}

// The handler's entries as numbers, read the way a tag reader does: the directory image is
// little-endian, the values in the order they were read.
std::vector<Entry> Decode(TQXTagsHandler& h)
{
    std::vector<Entry> out;
    const uint8_t* image = h.DirectoryStream().Memory();
    const bool le = h.ValuesLittleEndian();
    for (int i = 0; i < h.EntryCount(); ++i) {
        const TQXMakerNoteEntry& e = h.Entries(i);
        const int n = NumberSize(e.Type);
        const int64_t size = int64_t(e.Count) * TIFFElementSize(e.Type);
        uint8_t field[4];
        for (int k = 0; k < 4; ++k) field[le ? k : 3 - k] = uint8_t(e.Value >> (8 * k));
        const uint8_t* p = size > 4 ? image + e.Value : field;
        Entry x{e.Tag, e.Type, e.Count, {}};
        for (int64_t k = 0; k < size / n; ++k) x.Values.push_back(Get(p + k * n, n, le));
        out.push_back(x);
    }
    return out;
}

// The block inside a stream: tiffBase bytes before the TIFF data, blockOffset bytes of TIFF data
// before the block.
void Load(TQXTagsHandler& h, const Bytes& block, bool le, int64_t tiffBase, int64_t blockOffset)
{
    plat::TMemoryStream s;
    s.SetSize(tiffBase + blockOffset);
    s.SetPosition(tiffBase + blockOffset);
    s.WriteBuffer(block.data(), int64_t(block.size()));
    s.WriteBuffer("trailing", 8);
    s.SetPosition(tiffBase + blockOffset);
    h.LoadFromStream(s, int64_t(block.size()), le, tiffBase);
}

Bytes SaveAt(TQXTagsHandler& h, bool le, int64_t tiffBase, int64_t q)
{
    plat::TMemoryStream s;
    s.SetSize(q);
    s.SetPosition(q);
    const int64_t n = h.SaveToStream(s, le, tiffBase);
    EXPECT_EQ(s.Position(), q + n);
    return n > 0 ? Bytes(s.Memory() + q, s.Memory() + q + n) : Bytes{};
}

TEST(TQXTagsHandler, EveryDeviceSurvivesLoadSaveAndReloadInBothOrders)
{
    for (const Device& d : kDevices) {
        for (bool le : {true, false}) {
            SCOPED_TRACE(d.Header.substr(0, 5) + (le ? " II" : " MM"));
            TQXTagsHandler h;
            Load(h, BuildBlock(d, le, 300), le, 6, 300);
            ASSERT_EQ(h.EntryCount(), int(kEntries.size()));
            EXPECT_EQ(h.DeviceInfo().Header, d.Header);
            EXPECT_EQ(Decode(h), kEntries);
            EXPECT_EQ(h.RawSize(), int64_t(BuildBlock(d, le, 300).size()));

            for (bool outLE : {true, false}) {
                SCOPED_TRACE(outLE ? "written II" : "written MM");
                const Bytes saved = SaveAt(h, outLE, 10, 130);
                ASSERT_FALSE(saved.empty());
                TQXTagsHandler again;
                Load(again, saved, outLE, 10, 120);
                EXPECT_EQ(Decode(again), kEntries);
                EXPECT_EQ(again.DeviceInfo().HeaderKind, d.Kind);
                // Saving the reloaded note in the same place gives the same bytes.
                EXPECT_EQ(SaveAt(again, outLE, 10, 130), saved);
            }
        }
    }
}

TEST(TQXTagsHandler, NikonBigEndianCountsFromItsTIFFHeaderAndKeepsValueOrder)
{
    const Device& nikon = kDevices[2];
    const Bytes block = BuildBlock(nikon, false, 0);
    TQXTagsHandler h;
    Load(h, block, true, 0, 500);   // the enclosing order does not matter here
    ASSERT_EQ(h.EntryCount(), int(kEntries.size()));
    EXPECT_FALSE(h.ValuesLittleEndian());
    EXPECT_EQ(Decode(h), kEntries);
    // Out-of-line values are kept as read: the SHORT array is big-endian in the image.
    const uint8_t* shorts = h.DirectoryStream().Memory() + h.Entries(5).Value;
    EXPECT_EQ(shorts[2], 0x02);
    EXPECT_EQ(shorts[3], 0x00);

    const Bytes saved = SaveAt(h, true, 0, 64);
    ASSERT_GT(saved.size(), 18u);
    EXPECT_EQ(Bytes(saved.begin() + 10, saved.begin() + 18), (Bytes{'M', 'M', 0, 42, 0, 0, 0, 8}));
}

TEST(TQXTagsHandler, DeviceRecognitionByHeaderPrefix)
{
    struct Case {
        std::string bytes;
        std::string header;
    } cases[] = {
        {"SONY", std::string("SONY CAM \0\0\0", 12)},   // shorter than the header: its own bytes match
        {std::string("Nikon\0\x01\0rest", 12), std::string("Nikon\0\x01\0", 8)},
        {std::string("Nikon\0\x02\x10\0\0MM", 12), std::string("Nikon\0\x02\x10\0\0", 10)},
        {"Canon maker", ""},
    };
    for (const Case& c : cases) {
        TQXTagsHandler h;
        auto raw = std::make_unique<uint8_t[]>(c.bytes.size());
        std::memcpy(raw.get(), c.bytes.data(), c.bytes.size());
        h.SetRawData(std::move(raw), int64_t(c.bytes.size()));
        h.IdentifyDevice();
        EXPECT_EQ(h.DeviceInfo().Header, c.header) << c.bytes;
    }
}

TEST(TQXTagsHandler, BadBlocksLeaveTheHandlerEmptyOrDropTheBadValue)
{
    auto withCount = [](uint16_t n) {
        Bytes b;
        Put(b, 0, n, 2, true);
        b.resize(2 + 12 * size_t(n) + 4, 0);
        for (size_t i = 0; i < n; ++i) Put(b, 2 + 12 * i + 2, 1, 2, true);   // BYTE entries
        return b;
    };
    const Bytes twenty = withCount(20);
    struct Case {
        const char* what;
        Bytes block;
        int entries;
    } cases[] = {
        {"256 entries", withCount(256), 256},
        {"257 entries", withCount(257), 0},
        {"entries past the end", Bytes(twenty.begin(), twenty.begin() + 2 + 12 * 19 + 11), 0},
        {"one byte", Bytes{1}, 0},
        {"FUJIFILM offset outside", Bytes{'F', 'U', 'J', 'I', 'F', 'I', 'L', 'M', 0xF0, 0xFF, 0xFF, 0x7F, 0, 0}, 0},
        {"FUJIFILM without offset", Bytes{'F', 'U', 'J', 'I', 'F', 'I', 'L', 'M', 12}, 0},
        {"Nikon without TIFF header", Bytes{'N', 'i', 'k', 'o', 'n', 0, 2, 0x10, 0, 0, 'I', 'I'}, 0},
    };
    for (const Case& c : cases) {
        TQXTagsHandler h;
        Load(h, c.block, true, 0, 0);
        EXPECT_EQ(h.EntryCount(), c.entries) << c.what;
        if (c.entries == 0) {
            EXPECT_EQ(h.RawSize(), 0) << c.what;
            EXPECT_EQ(h.DirectoryStream().Size(), 0) << c.what;
        }
    }

    // A value outside the block: that entry keeps count 0 and value 0; the others stay.
    Bytes block = BuildBlock(kDevices[0], true, 10);
    Put(block, 12 + 2 + 12 * 3 + 8, 0x7FFFFFF0, 4, true);   // the ASCII value's offset
    Put(block, 12 + 2 + 12 * 4 + 8, 5, 4, true);            // the RATIONALs start before the block
    TQXTagsHandler h;
    Load(h, block, true, 0, 10);
    ASSERT_EQ(h.EntryCount(), int(kEntries.size()));
    for (int i : {3, 4}) {
        EXPECT_EQ(h.Entries(i).Count, 0u) << i;
        EXPECT_EQ(h.Entries(i).Value, 0u) << i;
    }
    std::vector<Entry> expected = kEntries;
    expected[3] = {4, 2, 0, {}};
    expected[4] = {5, 5, 0, {}};
    EXPECT_EQ(Decode(h), expected);
}

TEST(TQXTagsHandler, BlockSizeIsHeldToTheStream)
{
    const Bytes block = BuildBlock(kDevices[4], true, 0);
    plat::TMemoryStream s;
    s.WriteBuffer(block.data(), int64_t(block.size()));
    s.SetPosition(0);
    TQXTagsHandler h;
    h.LoadFromStream(s, int64_t(1) << 40, true, 0);   // a size no stream here holds
    EXPECT_EQ(h.RawSize(), int64_t(block.size()));
    EXPECT_EQ(Decode(h), kEntries);
}

TEST(TQXTagsHandler, SavedValuesStartEvenAndLargeNotesAreLeftOut)
{
    TQXTagsHandler h;
    Load(h, BuildBlock(kDevices[0], true, 0), true, 0, 0);
    const Bytes saved = SaveAt(h, true, 0, 0);
    // The 5-byte ASCII value, then the rationals one byte of padding later.
    const size_t dir = 12 + 2;
    const uint32_t ascii = uint32_t(Get(&saved[dir + 12 * 3 + 8], 4, true));
    const uint32_t rationals = uint32_t(Get(&saved[dir + 12 * 4 + 8], 4, true));
    EXPECT_EQ(ascii % 2, 0u);
    EXPECT_EQ(rationals, ascii + 6);
    EXPECT_EQ(Bytes(saved.begin() + ascii, saved.begin() + ascii + 5), (Bytes{'N', 'o', 't', 'e', 0}));
    EXPECT_EQ(Get(&saved[dir + 12 * kEntries.size()], 4, true), 0u);   // no next directory

    // 65001 bytes of value do not fit a maker note.
    Bytes big;
    Put(big, 0, 1, 2, true);
    Put(big, 2, 0x10, 2, true);
    Put(big, 4, 7, 2, true);
    Put(big, 6, 65001, 4, true);
    Put(big, 10, 18, 4, true);
    big.resize(18 + 65001, 0x55);
    TQXTagsHandler large;
    Load(large, big, true, 0, 0);
    ASSERT_EQ(large.EntryCount(), 1);
    plat::TMemoryStream s;
    s.SetSize(40);
    s.SetPosition(40);
    EXPECT_EQ(large.SaveToStream(s, true, 0), 0);
    EXPECT_EQ(s.Position(), 40);
}

TEST(TQXTagsHandler, AssignCopiesEverything)
{
    TQXTagsHandler h;
    Load(h, BuildBlock(kDevices[3], true, 40), false, 0, 40);
    TQXTagsHandler copy;
    copy.Assign(&h);
    EXPECT_EQ(Decode(copy), kEntries);
    EXPECT_EQ(copy.DeviceInfo().ByteOrder, 3);
    EXPECT_EQ(copy.RawSize(), h.RawSize());
    EXPECT_NE(copy.RawData(), h.RawData());
    EXPECT_EQ(SaveAt(copy, true, 0, 80), SaveAt(h, true, 0, 80));
    h.Clear();
    EXPECT_EQ(h.EntryCount(), 0);
    EXPECT_EQ(copy.EntryCount(), int(kEntries.size()));
    EXPECT_EQ(copy.ReadContext().Stream, &copy.DirectoryStream());
}

} // namespace

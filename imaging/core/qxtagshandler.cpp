/*
 * Parses a maker-note block into a self-contained directory image and writes it back out.
 * LoadFromStream reads the raw block, and IdentifyDevice matches its leading bytes against a table
 * to learn the header layout, byte order and offset base. Each entry is then copied into the image
 * with its numbers made little-endian, and values over four bytes are gathered after the entries
 * with offsets rebased to the image start. ReadEntries decodes the entry list from that image.
 * SaveToStream reverses this in the requested order, turning offsets back to the device's base and
 * reordering values whose byte order differs.
 */
#include "imaging/core/qxtagshandler.h"

#include "imaging/core/qxtiffhandler.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string>
#include <utility>

namespace imaging {

namespace {

// Header lengths are given explicitly because the headers hold zero bytes; the last three fields
// are copied into the device info on a match.
struct DeviceRow {
    const char* Header;
    int32_t HeaderLength;
    uint8_t OffsetBase;
    uint8_t HeaderKind;
    uint8_t ByteOrder;
};

// Searched in order; the first row whose header matches wins.
const DeviceRow kDevices[] = {
    {"SONY CAM \0\0\0", 12, 0, 0, 0},
    {"SONY DSC \0\0\0", 12, 0, 0, 0},
    {"Nikon\0\x02\x10\0\0", 10, 1, 1, 1},
    {"QVC\0\0\0", 6, 0, 0, 3},
    {"EPSON\0\x01\0", 8, 0, 0, 0},
    {"Nikon\0\x01\0", 8, 0, 0, 0},
    {"Panasonic\0\0\0", 12, 0, 0, 0},
    {"FUJIFILM", 8, 1, 2, 2},
};

// A block claiming more entries than this is treated as bad data.
constexpr int32_t kMaxEntries = 256;
constexpr int64_t kMaxSavedSize = 65000;

// le selects little-endian; Get16 and Get32 read unsigned numbers and Set16 and Set32 write them.
uint16_t Get16(const uint8_t* p, bool le) { return le ? uint16_t(p[0] | p[1] << 8) : uint16_t(p[0] << 8 | p[1]); }

uint32_t Get32(const uint8_t* p, bool le)
{
    return le ? uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24
              : uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

void Set16(uint8_t* p, uint16_t v, bool le)
{
    p[le ? 0 : 1] = uint8_t(v);
    p[le ? 1 : 0] = uint8_t(v >> 8);
}

void Set32(uint8_t* p, uint32_t v, bool le)
{
    // Byte i of the value, counted from the lowest, goes to position i (little-endian) or 3 - i:
    // 0x11223344 written big-endian gives 11 22 33 44.
    for (int i = 0; i < 4; ++i) p[le ? i : 3 - i] = uint8_t(v >> (8 * i));
}

// Reverses each element of a value in place: its bytes were written in one order and are wanted
// in the other. Rationals are two 32-bit numbers; a double is one 8-byte number.
void SwapElements(uint8_t* p, int64_t size, uint16_t type)
{
    int32_t element = TIFFElementSize(type);
    // Types 5 and 10 (the rationals) reverse each 4-byte half on its own.
    if (type == 5 || type == 10) element = 4;
    if (element <= 1) return;
    // A trailing part shorter than one element is left as it is.
    for (int64_t i = 0; i + element <= size; i += element) std::reverse(p + i, p + i + element);
}

// Byte order of the directory by the device's mode.
bool DeviceLittleEndian(const TQXEXIFMakerNoteDeviceInfo& info, bool enclosingLittleEndian)
{
    switch (info.ByteOrder) {
    // "II" means little-endian; anything else in the kept header is taken as big-endian.
    case 1: return info.TIFFHeader[0] == 'I' && info.TIFFHeader[1] == 'I';
    case 2: return true;
    case 3: return false;
    default: return enclosingLittleEndian;
    }
}

// Offsets of base-1 devices count from the maker note's own TIFF header when it has one.
int64_t OwnBase(const TQXEXIFMakerNoteDeviceInfo& info)
{
    // Header kind 1 puts the TIFF header right after the device header, so its place in the block
    // is the header length.
    return info.HeaderKind == 1 ? int64_t(info.Header.size()) : 0;
}

} // namespace

// Sizes of 0 or less from TIFFTypeSize become 1.
int32_t TIFFElementSize(uint16_t type) { return std::max(1, TIFFTypeSize(type)); }

// FDirectory lives as long as the handler, so this pointer stays valid.
TQXTagsHandler::TQXTagsHandler() { FContext.Stream = &FDirectory; }

TQXTagsHandler::~TQXTagsHandler() = default;

void TQXTagsHandler::Clear()
{
    FEntries.clear();
    FRawData.reset();
    FRawSize = 0;
    FDeviceInfo = TQXEXIFMakerNoteDeviceInfo();
    FDirectory.Clear();
    FValuesLittleEndian = true;
}

void TQXTagsHandler::Assign(const TQXTagsHandler* other)
{
    // A null other or self-assignment does nothing; self-assignment would otherwise clear the data
    // before copying it.
    if (!other || other == this) return;
    Clear();
    // Only the image bytes are copied, and the entries are decoded again from them, so entries and
    // image always agree.
    FDirectory.WriteBytes(other->FDirectory.DataString());
    FDirectory.SetPosition(0);
    ReadEntries();
    if (other->FRawData) {
        auto raw = std::make_unique<uint8_t[]>(size_t(other->FRawSize));
        std::memcpy(raw.get(), other->FRawData.get(), size_t(other->FRawSize));
        SetRawData(std::move(raw), other->FRawSize);
    }
    FDeviceInfo = other->FDeviceInfo;
    FValuesLittleEndian = other->FValuesLittleEndian;
}

void TQXTagsHandler::SetRawData(std::unique_ptr<uint8_t[]> data, int64_t size)
{
    FRawData = std::move(data);
    // A null block forces size 0 whatever was passed.
    FRawSize = FRawData ? std::max<int64_t>(size, 0) : 0;
}

void TQXTagsHandler::IdentifyDevice()
{
    // Reset first, so an unmatched block keeps the defaults: no header, directory at the start,
    // the enclosing byte order and base 0.
    FDeviceInfo = TQXEXIFMakerNoteDeviceInfo();
    if (!FRawData) return;
    for (const DeviceRow& row : kDevices) {
        // A block shorter than the header matches on the bytes it has.
        const int64_t n = std::min<int64_t>(FRawSize, row.HeaderLength);
        if (std::memcmp(FRawData.get(), row.Header, size_t(n)) != 0) continue;
        // The full header length is kept even for a shorter block; the bounds checks in
        // LoadFromStream then reject the block.
        FDeviceInfo.Header.assign(row.Header, size_t(row.HeaderLength));
        FDeviceInfo.OffsetBase = row.OffsetBase;
        FDeviceInfo.HeaderKind = row.HeaderKind;
        FDeviceInfo.ByteOrder = row.ByteOrder;
        return;
    }
}

void TQXTagsHandler::ReadEntries()
{
    FEntries.clear();
    const int64_t size = FDirectory.Size();
    // An image under 2 bytes has no count and yields no entries.
    if (size < 2) return;
    const uint8_t* image = FDirectory.Memory();
    // The stored count is capped by the full 12-byte entries that follow it: size 26 holds 2 even
    // if the count says 5.
    const int64_t n = std::min<int64_t>(Get16(image, true), (size - 2) / 12);
    FEntries.resize(size_t(n));
    for (int64_t i = 0; i < n; ++i) {
        const uint8_t* e = image + 2 + 12 * i;
        FEntries[size_t(i)] = {Get16(e, true), Get16(e + 2, true), Get32(e + 4, true), Get32(e + 8, true)};
    }
}

void TQXTagsHandler::LoadFromStream(plat::TStream& stream, int64_t size, bool littleEndian, int64_t tiffBase)
{
    Clear();
    try {
        const int64_t start = stream.Position();
        // Never allocate more than the stream can deliver.
        const int64_t s = std::clamp<int64_t>(size, 0, std::max<int64_t>(stream.Size() - start, 0));
        if (s > 0) {
            auto raw = std::make_unique<uint8_t[]>(size_t(s));
            stream.ReadBuffer(raw.get(), s);
            SetRawData(std::move(raw), s);
        }
        // A block of 0 or 1 bytes cannot hold an entry count, so the handler is left cleared.
        if (s <= 1) {
            Clear();
            return;
        }
        IdentifyDevice();
        const uint8_t* block = FRawData.get();
        // p walks through the block, starting after the device header.
        int64_t p = int64_t(FDeviceInfo.Header.size());
        int64_t ownBase = 0;
        if (FDeviceInfo.HeaderKind == 1) {
            if (p + 8 > s) throw std::out_of_range("maker note");
            std::memcpy(FDeviceInfo.TIFFHeader, block + p, 8);
            // For header kind 1, the kept TIFF header's start is where base-1 offsets count from.
            ownBase = p;
            p += 8;
        } else if (FDeviceInfo.HeaderKind == 2) {
            if (p + 4 > s) throw std::out_of_range("maker note");
            // For header kind 2, the little-endian field gives the directory's place in the block
            // directly.
            p = Get32(block + p, true);
        }
        const bool le = DeviceLittleEndian(FDeviceInfo, littleEndian);
        if (p + 2 > s) throw std::out_of_range("maker note");
        const int64_t n = Get16(block + p, le);
        // Too many entries, or entries running past the block, throw before anything is allocated;
        // the catch clears the handler.
        if (n > kMaxEntries || p + 2 + 12 * n > s) throw std::out_of_range("maker note");
        p += 2;

        // Where the block lies inside the enclosing TIFF data: base-0 offsets count from there.
        const int64_t blockOffset = start - tiffBase;
        // The image starts with the count and room for every entry; longer values are appended
        // after them.
        std::vector<uint8_t> image(size_t(2 + 12 * n));
        Set16(image.data(), uint16_t(n), true);
        for (int64_t i = 0; i < n; ++i, p += 12) {
            const uint8_t* e = block + p;
            const uint16_t tag = Get16(e, le);
            const uint16_t type = Get16(e + 2, le);
            uint32_t count = Get32(e + 4, le);
            uint32_t value = Get32(e + 8, le);
            const int64_t valueSize = int64_t(count) * TIFFElementSize(type);
            if (valueSize > 4) {
                // Base-0 offsets count from the enclosing TIFF start, so the block's offset is
                // subtracted; base-1 offsets get ownBase added. With tiffBase 0, the block at 1000
                // and value 1040, place is 40.
                const int64_t place = FDeviceInfo.OffsetBase == 0 ? int64_t(value) - blockOffset : int64_t(value) + ownBase;
                // A value outside the block, or one that would push the image past 32-bit offsets,
                // is dropped by zeroing count and offset, and the rest of the note is kept.
                if (place < 0 || valueSize > s - place || int64_t(image.size()) + valueSize > int64_t(UINT32_MAX)) {
                    count = 0;
                    value = 0;
                } else {
                    // The new offset is the value's place in the image, so the image can be read
                    // without the block.
                    value = uint32_t(image.size());
                    image.insert(image.end(), block + place, block + place + valueSize);
                }
            }
            uint8_t* slot = image.data() + 2 + 12 * i;
            // Inline values are stored as the number read in the block's order; SaveToStream
            // writes them back in FValuesLittleEndian order to recreate the original bytes.
            Set16(slot, tag, true);
            Set16(slot + 2, type, true);
            Set32(slot + 4, count, true);
            Set32(slot + 8, value, true);
        }
        FDirectory.WriteBuffer(image.data(), int64_t(image.size()));
        FDirectory.SetPosition(0);
        // Records the block's order, which the copied longer values still have.
        FValuesLittleEndian = le;
        ReadEntries();
    } catch (...) {
        // Any exception leaves the raw block, the device info, the entries and the image cleared
        // together.
        Clear();
    }
}

int64_t TQXTagsHandler::SaveToStream(plat::TStream& stream, bool littleEndian, int64_t tiffBase)
{
    // q is where the maker note starts in the output; the offsets written below are computed from
    // it.
    const int64_t q = stream.Position();
    std::vector<uint8_t> out(FDeviceInfo.Header.begin(), FDeviceInfo.Header.end());
    const bool le = DeviceLittleEndian(FDeviceInfo, littleEndian);
    if (FDeviceInfo.HeaderKind == 1) {
        uint8_t tiff[8];
        std::memcpy(tiff, FDeviceInfo.TIFFHeader, 8);
        // Only the kept header's directory offset is replaced: the directory sits right after
        // these 8 bytes.
        Set32(tiff + 4, 8, le);   // the directory follows the TIFF header
        out.insert(out.end(), tiff, tiff + 8);
    } else if (FDeviceInfo.HeaderKind == 2) {
        uint8_t offset[4];
        // The offset counts from the block start: a 12-byte header gives 16.
        Set32(offset, uint32_t(out.size() + 4), true);   // the directory follows this offset
        out.insert(out.end(), offset, offset + 4);
    }
    const int64_t ownBase = OwnBase(FDeviceInfo);

    const uint8_t* image = FDirectory.Memory();
    const int64_t imageSize = FDirectory.Size();
    const int32_t n = EntryCount();
    uint8_t count[2];
    Set16(count, uint16_t(n), le);
    out.insert(out.end(), count, count + 2);
    const size_t directory = out.size();
    // Reserves the entry slots and a zero link to a next directory; longer values are appended
    // after them.
    out.resize(directory + 12 * size_t(n) + 4, 0);   // entries, then no next directory

    for (int32_t i = 0; i < n; ++i) {
        TQXMakerNoteEntry e = FEntries[size_t(i)];
        const int64_t valueSize = int64_t(e.Count) * TIFFElementSize(e.Type);
        uint8_t field[4];
        if (valueSize > 4) {
            // A value that does not lie inside the image is written with count and offset 0.
            if (int64_t(e.Value) + valueSize <= imageSize) {
                const size_t at = out.size();
                out.insert(out.end(), image + e.Value, image + e.Value + valueSize);
                // The image keeps the values in the source order, so each element is reversed when
                // the output order differs.
                if (le != FValuesLittleEndian) SwapElements(out.data() + at, valueSize, e.Type);
                // Odd lengths are padded with a zero byte, so every longer value starts on an even
                // offset, as TIFF requires.
                if (out.size() & 1) out.push_back(0);
                const int64_t position = q + int64_t(at);
                // With q 1000 and a value at out index 40 (position 1040), base 0 with tiffBase
                // 900 gives 140, and base 1 with ownBase 12 gives 28.
                e.Value = uint32_t(FDeviceInfo.OffsetBase == 0 ? position - tiffBase : position - q - ownBase);
            } else {
                e.Count = 0;
                e.Value = 0;
            }
            Set32(field, e.Value, le);
        } else {
            // The value's own bytes, in the order they were read; turned per element when the
            // output order differs.
            Set32(field, e.Value, FValuesLittleEndian);
            if (le != FValuesLittleEndian) SwapElements(field, valueSize, e.Type);
        }
        uint8_t* slot = out.data() + directory + 12 * size_t(i);
        Set16(slot, e.Tag, le);
        Set16(slot + 2, e.Type, le);
        Set32(slot + 4, e.Count, le);
        std::memcpy(slot + 8, field, 4);
        // Building stops as soon as the limit is passed, and then nothing is written.
        if (int64_t(out.size()) > kMaxSavedSize) break;
    }
    if (int64_t(out.size()) > kMaxSavedSize) {
        stream.SetPosition(q);
        return 0;
    }
    stream.WriteBuffer(out.data(), int64_t(out.size()));
    return int64_t(out.size());
}

} // namespace imaging

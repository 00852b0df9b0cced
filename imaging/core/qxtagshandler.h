// Camera maker notes: the private tag directory that EXIF data carries in its MakerNote tag
// (37500). The handler recognises the maker from the block's leading header, learns where the
// directory starts, its byte order and the base its offsets count from, and keeps the directory
// with every value longer than four bytes in a compact directory image of its own; it writes the
// maker note back into an EXIF block.
#pragma once

#include "platform/object.h"
#include "platform/streams.h"
#include "platform/types.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace imaging {

struct TQXEXIFMakerNoteDeviceInfo {
    plat::ByteString Header;   // the bytes that start the maker-note block
    // 0: value offsets count from the start of the enclosing EXIF TIFF data; 1: from the maker
    // note's own TIFF header (header kind 1) or from the start of the block.
    uint8_t OffsetBase = 0;
    // 0: the directory follows the header; 1: an 8-byte TIFF header follows the header, then the
    // directory; 2: a 4-byte little-endian offset follows the header, giving the directory's
    // position in the block.
    uint8_t HeaderKind = 0;
    uint8_t TIFFHeader[8] = {};   // kept from the block for header kind 1
    // 0: the enclosing EXIF data's order; 1: from the TIFF header ("II" little-endian);
    // 2: always little-endian; 3: always big-endian.
    uint8_t ByteOrder = 0;
};

// One 12-byte directory entry, numbers native.
struct TQXMakerNoteEntry {
    uint16_t Tag = 0;
    uint16_t Type = 0;
    uint32_t Count = 0;
    uint32_t Value = 0;   // the value itself (up to 4 bytes) or its offset in the directory image
};

// What the TIFF tag readers need to read the directory image: always little-endian, base 0.
struct TQXTagsReadContext {
    plat::TStream* Stream = nullptr;
    bool LittleEndian = true;
    int64_t Base = 0;
};

// Bytes per element of a TIFF field type as a maker note counts them: TIFFTypeSize, and 1 for
// type 0 and unknown types.
int32_t TIFFElementSize(uint16_t type);

class TQXTagsHandler : public plat::TObject {
public:
    TQXTagsHandler();
    ~TQXTagsHandler() override;
    TQXTagsHandler(const TQXTagsHandler&) = delete;
    TQXTagsHandler& operator=(const TQXTagsHandler&) = delete;

    void Clear();
    // Makes this handler a copy of other's directory image, entries, raw block and device info.
    void Assign(const TQXTagsHandler* other);

    // Reads a maker-note block of size bytes at the stream's position. littleEndian is the byte
    // order of the enclosing EXIF data and tiffBase the stream position where that TIFF data starts
    // (value offsets of base-0 devices count from there). Bad data leaves the handler cleared.
    void LoadFromStream(plat::TStream& stream, int64_t size, bool littleEndian, int64_t tiffBase = 0);
    // Writes the maker note at the stream's position for TIFF data that starts at tiffBase and is
    // written in the given order (used by devices that follow the enclosing order). Returns the
    // bytes written, or 0 (stream moved back) when they would exceed 65000.
    int64_t SaveToStream(plat::TStream& stream, bool littleEndian = true, int64_t tiffBase = 0);

    // Reads the entry count and the entries from the start of the directory image.
    void ReadEntries();
    // Sets the device info from the raw block.
    void IdentifyDevice();
    // Takes over a raw block of size bytes (null: none).
    void SetRawData(std::unique_ptr<uint8_t[]> data, int64_t size);

    const uint8_t* RawData() const { return FRawData.get(); }
    int64_t RawSize() const { return FRawSize; }
    const TQXEXIFMakerNoteDeviceInfo& DeviceInfo() const { return FDeviceInfo; }
    int32_t EntryCount() const { return static_cast<int32_t>(FEntries.size()); }
    const TQXMakerNoteEntry& Entries(int32_t index) const { return FEntries[size_t(index)]; }
    // The directory image: a 16-bit entry count, the 12-byte entries, then the values longer than
    // four bytes, all numbers little-endian and offsets counted from its start. The values keep
    // the byte order of the block they came from (ValuesLittleEndian), as readers expect.
    plat::TMemoryStream& DirectoryStream() { return FDirectory; }
    bool ValuesLittleEndian() const { return FValuesLittleEndian; }
    const TQXTagsReadContext& ReadContext() const { return FContext; }

private:
    std::unique_ptr<uint8_t[]> FRawData;
    int64_t FRawSize = 0;
    TQXEXIFMakerNoteDeviceInfo FDeviceInfo;
    plat::TMemoryStream FDirectory;
    std::vector<TQXMakerNoteEntry> FEntries;
    bool FValuesLittleEndian = true;
    TQXTagsReadContext FContext;
};

} // namespace imaging

// The PDF engine's own PNG writer (8-bit truecolour, one IDAT chunk, optional ICC profile) and a
// chunk walker that records where the chunks of a PNG file are.
#pragma once

#include "platform/object.h"
#include "platform/streams.h"
#include "platform/types.h"

#include <cstdint>
#include <memory>
#include <utility>

namespace plat {
class TBitmap;
}

namespace pdf {

// CRC-32 of the PNG format (reflected polynomial 0xEDB88320, initial all ones, final complement).
uint32_t PNGCrc32(const uint8_t* data, size_t size, uint32_t crc = 0);

extern const uint8_t PNGSignature[8];

class TPNGReader : public plat::TObject {
public:
    uint32_t Width = 0;
    uint32_t Height = 0;
    uint8_t BitDepth = 0;
    uint8_t ColorType = 0;
    uint8_t CompressionMethod = 0;
    uint8_t FilterMethod = 0;
    uint8_t InterlaceMethod = 0;
    plat::ByteString Palette;        // PLTE data
    int PaletteCount = 0;            // entries: PLTE length div 3
    plat::ByteString Transparency;   // tRNS data
    plat::ByteString ImageData;      // the IDAT data, concatenated (not when scanning only)
    int64_t PalettePosition = 0;     // stream position of the PLTE data; 0 without PLTE
    int64_t TransparencyPosition = 0;  // stream position of the tRNS chunk
    int64_t FirstIDATPosition = 0;   // stream position of the first IDAT chunk
    bool ScanOnly = false;

    // Walks the chunks from the stream's position; stops at the first thing it does not accept,
    // keeping what it has recorded.
    void ReadFromStream(plat::TStream& stream);
};

class TPNGWriter : public plat::TObject {
public:
    // Copies the bitmap as 24 bits per pixel (the source is not changed).
    explicit TPNGWriter(plat::TBitmap& bitmap);
    // Takes the bitmap over instead of copying it (for a caller that no longer needs it).
    explicit TPNGWriter(std::unique_ptr<plat::TBitmap> bitmap);
    ~TPNGWriter() override;

    // Stores the profile compressed as a zlib stream; an empty profile means no iCCP chunk.
    void SetICCProfile(const plat::ByteString& profile);
    // The profile as SetICCProfile would store it, already Flate-compressed.
    void SetCompressedICCProfile(plat::ByteString compressed) { FICCProfile = std::move(compressed); }
    // zlib's level for the IDAT data: -1 (zlib's default, the setting after construction) or
    // 0 (stored, not compressed) to 9. Other values are refused (false, the level stays).
    bool SetCompressionLevel(int32_t level);
    int32_t CompressionLevel() const { return FCompressionLevel; }
    // Writes the PNG file at the stream's position.
    void WriteToStream(plat::TMemoryStream& stream);

private:
    int32_t FResolution = 0;  // dots per inch; never set, so pHYs always says 1 x 1
    std::unique_ptr<plat::TBitmap> FBitmap;
    plat::ByteString FICCProfile;
    int32_t FCompressionLevel = -1;
};

}  // namespace pdf

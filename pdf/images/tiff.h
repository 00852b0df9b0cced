// Writes a one-strip, one-page little-endian TIFF file around CCITT fax data taken unchanged from
// a PDF image, so that the data can be saved as an ordinary TIFF file.
#pragma once

#include "platform/object.h"
#include "platform/streams.h"
#include "platform/types.h"

#include <cstdint>
#include <vector>

namespace pdf {

// One image-file-directory entry. A SHORT value sits in the low two bytes of the value field.
struct TTIFFEntry {
    uint16_t Tag = 0;
    uint16_t Type = 0;  // 3 SHORT, 4 LONG
    uint32_t Count = 0;
    uint32_t Value = 0;
};

class TPDFTIFFMaker : public plat::TObject {
public:
    // Compression selectors.
    static constexpr uint8_t CompressionG4 = 1;
    static constexpr uint8_t CompressionG3_1D = 4;
    static constexpr uint8_t CompressionG3_2D = 5;

    plat::ByteString StripData;  // the fax data to embed
    uint32_t Width = 0;          // pixels per row (the fax Columns)
    uint32_t Height = 0;         // rows
    uint8_t Compression = CompressionG4;
    bool BlackIsZero = false;    // chooses the photometric interpretation
    bool ByteAligned = false;    // the PDF EncodedByteAlign value

    // Writes the whole file at absolute positions from 0 into an empty stream:
    //   0: "II", 42, IFD offset; 128: the strip; E = 128 + N rounded up to 32; E + 32: the IFD
    //   (11 entries in ascending tag order, then a zero next-IFD offset).
    void WriteToStream(plat::TMemoryStream& stream);
    // The bytes of that file before and after a strip of stripBytes bytes (StripData is not
    // read): a caller that holds the strip elsewhere puts the file together around it.
    void Frame(uint32_t stripBytes, std::vector<uint8_t>& head, std::vector<uint8_t>& tail);

    // rows div 8 + 1 bytes of 0xFF: every bit is the Group 4 code V0, so the strip decodes as
    // rows that repeat the all-white reference line (a blank page of the given height).
    static plat::ByteString BlankG4Strip(uint32_t rows);

    const std::vector<TTIFFEntry>& Entries() const { return FEntries; }

private:
    std::vector<TTIFFEntry> FEntries;
};

}  // namespace pdf

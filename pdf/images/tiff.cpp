#include "pdf/images/tiff.h"

namespace pdf {

namespace {

constexpr uint16_t kShort = 3;
constexpr uint16_t kLong = 4;
constexpr uint32_t kStripOffset = 128;

void PutLE16(uint8_t* p, uint16_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

void PutLE32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace

void TPDFTIFFMaker::WriteToStream(plat::TMemoryStream& stream)
{
    const uint32_t n = static_cast<uint32_t>(StripData.size());
    std::vector<uint8_t> head, tail;
    Frame(n, head, tail);
    stream.SetPosition(0);
    stream.WriteBuffer(head.data(), static_cast<int64_t>(head.size()));
    if (n > 0) stream.WriteBuffer(StripData.data(), static_cast<int64_t>(n));
    stream.WriteBuffer(tail.data(), static_cast<int64_t>(tail.size()));
}

void TPDFTIFFMaker::Frame(uint32_t stripBytes, std::vector<uint8_t>& head, std::vector<uint8_t>& tail)
{
    const uint32_t n = stripBytes;
    const uint32_t dataEnd = kStripOffset + n;
    const uint32_t e = (dataEnd + 31) / 32 * 32;
    const uint32_t ifd = e + 32;

    const bool g4 = Compression == CompressionG4;
    FEntries.clear();
    auto add = [&](uint16_t tag, uint16_t type, uint32_t value) {
        FEntries.push_back(TTIFFEntry{tag, type, 1, value});
    };
    add(256, kLong, Width);                 // ImageWidth
    add(257, kLong, Height);                // ImageLength
    add(258, kShort, 1);                    // BitsPerSample
    add(259, kShort, g4 ? 4 : 3);           // Compression: CCITT T.6 or T.4
    add(262, kShort, BlackIsZero ? 1 : 0);  // PhotometricInterpretation
    add(266, kShort, 1);                    // FillOrder
    add(273, kLong, kStripOffset);          // StripOffsets
    add(277, kShort, 1);                    // SamplesPerPixel
    add(278, kLong, Height);                // RowsPerStrip
    add(279, kLong, n);                     // StripByteCounts
    if (g4) {
        add(293, kLong, 0);  // T6Options
    } else {
        uint32_t options = (ByteAligned ? 4u : 0u) + (Compression == CompressionG3_2D ? 1u : 0u);
        add(292, kLong, options);  // T4Options
    }

    // The header and the tags are built in buffers of their own and the strip goes between them
    // as it is, so that a large strip is not copied once more on its way; the bytes that are not
    // written stay zero.
    head.assign(kStripOffset, 0);
    head[0] = 'I';
    head[1] = 'I';
    PutLE16(&head[2], 42);
    PutLE32(&head[4], ifd);
    tail.assign(static_cast<size_t>(ifd - dataEnd) + 2 + 12 * FEntries.size() + 4, 0);
    uint8_t* p = &tail[ifd - dataEnd];
    PutLE16(p, static_cast<uint16_t>(FEntries.size()));
    p += 2;
    for (const TTIFFEntry& entry : FEntries) {
        PutLE16(p, entry.Tag);
        PutLE16(p + 2, entry.Type);
        PutLE32(p + 4, entry.Count);
        if (entry.Type == kShort) PutLE16(p + 8, static_cast<uint16_t>(entry.Value));
        else PutLE32(p + 8, entry.Value);
        p += 12;
    }
}

plat::ByteString TPDFTIFFMaker::BlankG4Strip(uint32_t rows)
{
    return plat::ByteString(static_cast<size_t>(rows / 8) + 1, '\xFF');
}

}  // namespace pdf

#include "pdf/images/png.h"

#include <array>
#include <cstring>

namespace pdf {

const uint8_t PNGSignature[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};

namespace {

const std::array<uint32_t, 256>& CrcTable()
{
    static const std::array<uint32_t, 256> table = [] {
        std::array<uint32_t, 256> t{};
        for (uint32_t n = 0; n < 256; ++n) {
            uint32_t c = n;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    return table;
}

uint32_t BE32(const uint8_t* p)
{
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

// Reads exactly n bytes into s; false on a short read.
bool ReadExactly(plat::TStream& stream, plat::ByteString& s, uint32_t n)
{
    s.resize(n);
    if (n == 0) return true;
    return stream.Read(s.data(), n) == static_cast<int64_t>(n);
}

}  // namespace

uint32_t PNGCrc32(const uint8_t* data, size_t size, uint32_t crc)
{
    const auto& t = CrcTable();
    uint32_t c = crc ^ 0xFFFFFFFFu;
    for (size_t i = 0; i < size; ++i) c = t[(c ^ data[i]) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

void TPNGReader::ReadFromStream(plat::TStream& stream)
{
    uint8_t sig[8];
    if (stream.Read(sig, 8) != 8 || std::memcmp(sig, PNGSignature, 8) != 0) return;

    const int64_t size = stream.Size();
    bool first = true;
    plat::ByteString data;
    for (;;) {
        const int64_t p = stream.Position();
        uint8_t head[8];
        if (size - p < 4 || stream.Read(head, 4) != 4) return;
        if (stream.Read(head + 4, 4) != 4) return;
        const uint32_t length = BE32(head);
        const std::string type(reinterpret_cast<const char*>(head + 4), 4);
        if (first && type != "IHDR") return;
        first = false;
        if (type == "IEND") return;
        // Never trust a length beyond what the stream holds.
        const int64_t remaining = size - stream.Position();
        if (static_cast<int64_t>(length) > remaining) return;

        if (type == "IHDR") {
            if (length < 13 || !ReadExactly(stream, data, length)) return;
            const uint8_t* d = reinterpret_cast<const uint8_t*>(data.data());
            Width = BE32(d);
            Height = BE32(d + 4);
            BitDepth = d[8];
            ColorType = d[9];
            CompressionMethod = d[10];
            FilterMethod = d[11];
            InterlaceMethod = d[12];
        } else if (type == "PLTE") {
            PalettePosition = p + 8;
            if (!ReadExactly(stream, Palette, length)) return;
            PaletteCount = static_cast<int>(length / 3);
        } else if (type == "tRNS") {
            TransparencyPosition = p;
            if (!ReadExactly(stream, Transparency, length)) return;
        } else if (type == "IDAT") {
            if (FirstIDATPosition == 0) FirstIDATPosition = p;
            if (ScanOnly) {
                stream.Seek(length, plat::soCurrent);
            } else {
                if (!ReadExactly(stream, data, length)) return;
                ImageData += data;
            }
        } else {
            stream.Seek(length, plat::soCurrent);
        }
        // The CRC is read, not checked.
        uint8_t crc[4];
        if (size - stream.Position() < 4 || stream.Read(crc, 4) != 4) return;
    }
}

}  // namespace pdf

#include "pdf/images/png.h"

#include "pdf/core/flate.h"
#include "platform/graphics.h"
#include "platform/memory_advice.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>
#include <vector>
#include <zlib.h>

namespace pdf {

const uint8_t PNGSignature[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};

namespace {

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
    // zlib's CRC-32 is this one (same polynomial, pre- and post-complement), and much faster than
    // a byte-wise table walk over the megabytes of an IDAT chunk. One call takes at most 1 GiB.
    constexpr size_t kChunk = size_t(1) << 30;
    while (size > kChunk) {
        crc = static_cast<uint32_t>(crc32(crc, data, static_cast<uInt>(kChunk)));
        data += kChunk;
        size -= kChunk;
    }
    return static_cast<uint32_t>(crc32(crc, data, static_cast<uInt>(size)));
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

// ---- Writer ----------------------------------------------------------------------------------

namespace pdf {

namespace {

// The compressed image data is zero-filled this far ahead of deflate, so the fill stays in cache.
constexpr int64_t kFillStep = int64_t(256) << 10;

void PutBE32(plat::ByteString& s, uint32_t v)
{
    s.push_back(static_cast<char>(v >> 24));
    s.push_back(static_cast<char>(v >> 16));
    s.push_back(static_cast<char>(v >> 8));
    s.push_back(static_cast<char>(v));
}

// Length, type, data, CRC of type and data. The data is written straight from the caller's
// string: an IDAT chunk holds megabytes.
void WriteChunk(plat::TStream& stream, const char* type, const plat::ByteString& data)
{
    plat::ByteString head;
    PutBE32(head, static_cast<uint32_t>(data.size()));
    head.append(type, 4);
    uint32_t crc = PNGCrc32(reinterpret_cast<const uint8_t*>(type), 4);
    crc = PNGCrc32(reinterpret_cast<const uint8_t*>(data.data()), data.size(), crc);
    plat::ByteString tail;
    PutBE32(tail, crc);
    stream.WriteBytes(head);
    stream.WriteBytes(data);
    stream.WriteBytes(tail);
}

}  // namespace

TPNGWriter::TPNGWriter(plat::TBitmap& bitmap) : FBitmap(std::make_unique<plat::TBitmap>())
{
    FBitmap->Assign(&bitmap);
    FBitmap->SetPixelFormat(plat::pf24bit);
}

TPNGWriter::TPNGWriter(std::unique_ptr<plat::TBitmap> bitmap) : FBitmap(std::move(bitmap))
{
    if (!FBitmap) FBitmap = std::make_unique<plat::TBitmap>();
    FBitmap->SetPixelFormat(plat::pf24bit);
}

TPNGWriter::~TPNGWriter() = default;

void TPNGWriter::SetICCProfile(const plat::ByteString& profile)
{
    FICCProfile = profile.empty() ? plat::ByteString() : FlateCompress(profile);
}

bool TPNGWriter::SetCompressionLevel(int32_t level)
{
    if (level < Z_DEFAULT_COMPRESSION || level > Z_BEST_COMPRESSION)
        return false;
    FCompressionLevel = level;
    return true;
}

void TPNGWriter::WriteToStream(plat::TMemoryStream& stream)
{
    const uint32_t width = static_cast<uint32_t>(std::max(FBitmap->Width(), 0));
    const uint32_t height = static_cast<uint32_t>(std::max(FBitmap->Height(), 0));
    stream.WriteBuffer(PNGSignature, 8);

    plat::ByteString ihdr;
    PutBE32(ihdr, width);
    PutBE32(ihdr, height);
    ihdr += std::string{8, 2, 0, 0, 0};  // depth 8, truecolour, deflate, no filter, no interlace
    WriteChunk(stream, "IHDR", ihdr);

    const uint32_t perMetre = static_cast<uint32_t>(FResolution) * 10000u / 254u + 1u;
    plat::ByteString phys;
    PutBE32(phys, perMetre);
    PutBE32(phys, perMetre);
    phys.push_back(1);  // unit: metre
    WriteChunk(stream, "pHYs", phys);

    if (!FICCProfile.empty()) {
        plat::ByteString iccp("ZRLProfile");
        iccp.push_back('\0');  // separator
        iccp.push_back('\0');  // compression method 0
        iccp += FICCProfile;
        WriteChunk(stream, "iCCP", iccp);
    }

    // Raw image: per row, filter type 0 then R, G, B of every pixel (the bitmap holds B, G, R).
    // The rows go through deflate one at a time, and its output lands straight in the stream
    // behind the chunk's head: the image is never held a second time, raw or compressed. Deflate
    // fed row by row makes the same bytes as fed the whole raw image at once.
    const size_t rowBytes = 1 + static_cast<size_t>(width) * 3;
    const int64_t head = stream.Position();
    const uint8_t idatHead[8] = {0, 0, 0, 0, 'I', 'D', 'A', 'T'};
    stream.WriteBuffer(idatHead, 8);
    const int64_t start = stream.Position();
    const int64_t oldSize = stream.Size();  // bytes past the position are overwritten, not cut
    int64_t produced = 0;
    z_stream zs{};
    // A bitmap without pixels (width or height 0) has no rows to read: an empty IDAT.
    if (width > 0 && height > 0 && deflateInit(&zs, FCompressionLevel) == Z_OK) {
        // deflate's state is released however the rows end, a stream that cannot grow included.
        struct DeflateEnd {
            z_stream& zs;
            ~DeflateEnd() { deflateEnd(&zs); }
        } end{zs};
        // Both chunks (length, type, data, CRC) land in one block of the stream.
        const uint64_t raw = static_cast<uint64_t>(rowBytes) * height;
        stream.SetCapacity(start + static_cast<int64_t>(deflateBound(&zs, static_cast<uLong>(raw))) + 4 + 12);
        std::vector<uint8_t> row(rowBytes, 0);
        bool failed = false;
        // Runs deflate over what it was given; the stream's end is moved a step ahead of it, so
        // only that step is zero-filled before deflate writes it.
        auto run = [&](int flush) {
            for (;;) {
                if (start + produced == stream.Size()) {
                    const int64_t size = stream.Size();
                    const int64_t capacity = stream.Capacity();
                    stream.SetSize(size < capacity ? std::min(size + kFillStep, capacity) : size + kFillStep);
                }
                const int64_t room = std::min<int64_t>(stream.Size() - start - produced, UINT_MAX);
                zs.next_out = stream.Memory() + start + produced;
                zs.avail_out = static_cast<uInt>(room);
                const int rc = deflate(&zs, flush);
                produced += room - zs.avail_out;
                if (rc == Z_STREAM_END)
                    return;
                // Room left over: the input is used up, or finishing made no progress.
                if ((rc != Z_OK && rc != Z_BUF_ERROR) || (zs.avail_out != 0 && flush != Z_NO_FLUSH && rc == Z_BUF_ERROR)) {
                    failed = true;
                    return;
                }
                if (zs.avail_out != 0 && flush == Z_NO_FLUSH)
                    return;
            }
        };
        for (uint32_t y = 0; y < height && !failed; ++y) {
            const uint8_t* src = static_cast<const uint8_t*>(FBitmap->ScanLine(static_cast<int>(y)));
            uint8_t* dst = row.data() + 1;
            for (uint32_t x = 0; x < width; ++x, src += 3, dst += 3) {
                dst[0] = src[2];
                dst[1] = src[1];
                dst[2] = src[0];
            }
            zs.next_in = row.data();
            zs.avail_in = static_cast<uInt>(rowBytes);
            run(Z_NO_FLUSH);
        }
        if (!failed)
            run(Z_FINISH);
        if (failed)
            produced = 0;  // as for data that cannot be compressed: an empty chunk
    }
    stream.SetSize(std::max(oldSize, start + produced));
    uint8_t* chunk = stream.Memory() + head;
    for (int i = 0; i < 4; ++i)
        chunk[i] = static_cast<uint8_t>(static_cast<uint64_t>(produced) >> (24 - 8 * i));
    const uint32_t crc = PNGCrc32(chunk + 4, static_cast<size_t>(produced) + 4);
    const uint8_t tail[4] = {uint8_t(crc >> 24), uint8_t(crc >> 16), uint8_t(crc >> 8), uint8_t(crc)};
    stream.SetPosition(start + produced);
    stream.WriteBuffer(tail, 4);
    WriteChunk(stream, "IEND", plat::ByteString());
}

}  // namespace pdf

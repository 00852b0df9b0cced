#include "platform/jpeg2000_codec.h"

#include "platform/streams.h"

#include <openjpeg.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <optional>

namespace plat::j2k {

namespace {

// ---- Byte and box reading ----

uint16_t BE16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }
uint32_t BE32(const uint8_t* p)
{
    return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
           (static_cast<uint32_t>(p[2]) << 8) | p[3];
}
void PutBE16(uint8_t* p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v >> 8);
    p[1] = static_cast<uint8_t>(v);
}
void PutBE32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}

constexpr uint32_t BoxType(const char (&t)[5])
{
    return (static_cast<uint32_t>(static_cast<uint8_t>(t[0])) << 24) |
           (static_cast<uint32_t>(static_cast<uint8_t>(t[1])) << 16) |
           (static_cast<uint32_t>(static_cast<uint8_t>(t[2])) << 8) | static_cast<uint8_t>(t[3]);
}

// One box of a JP2 file: a 32-bit length (1: a 64-bit length follows the type; 0: the box runs
// to the end of its container), a 4-byte type, the payload. Offsets are from the file's start.
struct Box {
    uint32_t type = 0;
    uint64_t start = 0;    // first byte of the box
    uint64_t header = 0;   // 8 or 16
    uint64_t payload = 0;  // first byte of the payload
    uint64_t end = 0;      // one past the last byte
};

// Parses the box whose first (up to 16) bytes are at h, lying at pos inside [pos, limit);
// false when it is cut short or malformed.
bool ParseBox(const uint8_t* h, uint64_t pos, uint64_t limit, Box& box)
{
    if (pos > limit || limit - pos < 8) return false;
    uint64_t length = BE32(h);
    box.type = BE32(h + 4);
    box.header = 8;
    if (length == 1) {
        if (limit - pos < 16) return false;
        length = (static_cast<uint64_t>(BE32(h + 8)) << 32) | BE32(h + 12);
        box.header = 16;
    } else if (length == 0) {
        length = limit - pos;
    }
    if (length < box.header || length > limit - pos) return false;
    box.start = pos;
    box.payload = pos + box.header;
    box.end = pos + length;
    return true;
}

bool ReadBox(const uint8_t* d, uint64_t pos, uint64_t limit, Box& box)
{
    return pos <= limit && limit - pos >= 8 && ParseBox(d + pos, pos, limit, box);
}

// One entry of a channel-definition box: channel number, type (0 colour, 1 opacity,
// 2 premultiplied opacity, 65535 unspecified), association (0 the whole image, 1.. colour
// channel, 65535 none).
struct ChannelDefinition {
    uint16_t channel, type, association;
};

// What decoding needs of a JP2 file besides the codestream.
struct Jp2Header {
    std::vector<ChannelDefinition> definitions;
    uint32_t paletteColumns = 0;  // components a palette box adds (0: none)
    uint64_t codestream = 0;      // offset of the contiguous codestream
    uint64_t codestreamLength = 0;
};

// Reads count bytes at offset (from base) of the stream; false when fewer are there.
bool ReadAt(TStream& stream, int64_t base, uint64_t offset, void* out, uint64_t count)
{
    if (offset > uint64_t(INT64_MAX - base)) return false;
    if (stream.Seek(base + static_cast<int64_t>(offset), soBeginning) < 0) return false;
    return stream.Read(out, static_cast<int64_t>(count)) == static_cast<int64_t>(count);
}

// Header boxes larger than this are not read whole (real ones hold a few small boxes and at
// most an ICC profile).
constexpr uint64_t kMaxHeaderBox = uint64_t(1) << 24;

bool ReadJp2Header(TStream& stream, int64_t base, uint64_t size, Jp2Header& out)
{
    Box box;
    bool haveHeader = false;
    uint8_t h[16];
    for (uint64_t pos = 0; pos < size;) {
        const uint64_t n = std::min<uint64_t>(16, size - pos);
        if (n < 8 || !ReadAt(stream, base, pos, h, n)) return false;
        if (!ParseBox(h, pos, size, box)) {
            // A codestream box that claims more bytes than there are runs to the end, as the
            // codec reads it.
            if (BE32(h + 4) != BoxType("jp2c")) return false;
            box.type = BoxType("jp2c");
            box.start = pos;
            box.header = 8;
            box.payload = pos + 8;
            box.end = size;
        }
        if (box.type == BoxType("jp2h") && !haveHeader) {
            haveHeader = true;
            const uint64_t len = box.end - box.payload;
            if (len > kMaxHeaderBox) return false;
            std::vector<uint8_t> d(static_cast<size_t>(len));
            if (!ReadAt(stream, base, box.payload, d.data(), len)) return false;
            Box sub;
            for (uint64_t p = 0; ReadBox(d.data(), p, len, sub); p = sub.end) {
                const uint64_t sublen = sub.end - sub.payload;
                const uint8_t* q = d.data() + sub.payload;
                if (sub.type == BoxType("cdef") && out.definitions.empty() && sublen >= 2) {
                    const size_t count = BE16(q);
                    if (sublen < 2 + 6 * uint64_t(count)) continue;  // the codec refuses it too
                    for (size_t i = 0; i < count; ++i)
                        out.definitions.push_back({BE16(q + 2 + 6 * i), BE16(q + 4 + 6 * i), BE16(q + 6 + 6 * i)});
                } else if (sub.type == BoxType("pclr") && sublen >= 3) {
                    out.paletteColumns = q[2];
                }
            }
        } else if (box.type == BoxType("jp2c")) {
            out.codestream = box.payload;
            out.codestreamLength = box.end - box.payload;
            return true;
        }
        pos = box.end;
    }
    return false;
}

// ---- The codestream's cost, before the codec sees it ----
//
// The codec sets up structures for the whole tile grid while it reads the main header, and for
// every precinct and code-block of a tile before it decodes the tile, whether or not the data
// hold anything for them. A few bytes can declare millions of either, so the main header and the
// tile-part headers are read here first and what the codec would set up is counted.

// What the codec costs beside the samples, measured on small synthetic streams and rounded up:
// each tile of the grid, and each component of each tile, while the main header is read; each
// code-block and precinct of the tile being decoded.
constexpr uint64_t kTileBytes = 12 << 10;
constexpr uint64_t kTileComponentBytes = 2 << 10;
constexpr uint64_t kCodeBlockBytes = 512;
constexpr uint64_t kPrecinctBytes = 256;
// A tile with data takes an SOT segment (12 bytes) and an SOD marker (2 bytes). A grid of up to
// this many tiles is set up whatever the data hold, so that a cut-off file still reads; beyond it
// the grid must fit the bytes there are.
constexpr uint64_t kTileBytesAtLeast = 14;
constexpr uint64_t kTilesWithoutData = 1024;
// The most tiles a codestream can number (16-bit tile index).
constexpr uint64_t kMaxTiles = 65535;
// Precincts and code-blocks of all tiles together that are set up whatever the data hold; beyond
// this there must be a byte of data for each.
constexpr uint64_t kStructuresWithoutData = uint64_t(1) << 20;

// Marker codes.
constexpr uint16_t kSOC = 0xFF4F, kSIZ = 0xFF51, kCOD = 0xFF52, kCOC = 0xFF53, kSOT = 0xFF90, kSOD = 0xFF93;

// The coding style of one tile-component (COD or COC segment): decomposition levels, code-block
// size and precinct size exponents of each resolution.
struct CodingStyle {
    uint32_t levels = 5;
    uint32_t xcb = 6, ycb = 6;
    uint8_t ppx[33], ppy[33];
    CodingStyle()
    {
        std::fill(std::begin(ppx), std::end(ppx), uint8_t(15));
        std::fill(std::begin(ppy), std::end(ppy), uint8_t(15));
    }
};

// Reads the SPcod / SPcoc parameters at p (n bytes); false when they are cut short or out of range.
bool ParseCodingStyle(const uint8_t* p, size_t n, bool precincts, CodingStyle& out)
{
    if (n < 5 || p[0] > 32) return false;
    CodingStyle s;
    s.levels = p[0];
    s.xcb = (p[1] & 0x0F) + 2u;
    s.ycb = (p[2] & 0x0F) + 2u;
    if (precincts) {
        if (n < 5 + s.levels + 1) return false;
        for (uint32_t r = 0; r <= s.levels; ++r) {
            s.ppx[r] = p[5 + r] & 0x0F;
            s.ppy[r] = p[5 + r] >> 4;
        }
    }
    out = s;
    return true;
}

// Coding styles set by one header (main or a tile's): COD for every component, COC for one.
struct HeaderStyles {
    std::optional<CodingStyle> all;
    std::vector<std::optional<CodingStyle>> component;
};

// Applies a COD or COC segment (payload d of n bytes, after the length) to styles.
bool ApplyStyleSegment(uint16_t marker, const uint8_t* d, size_t n, uint32_t components, HeaderStyles& styles)
{
    if (marker == kCOD) {
        CodingStyle s;
        if (n < 5 || !ParseCodingStyle(d + 5, n - 5, (d[0] & 1) != 0, s)) return false;
        styles.all = s;
        return true;
    }
    const size_t index = components < 257 ? 1 : 2;
    if (n < index + 1) return false;
    const uint32_t c = index == 1 ? d[0] : BE16(d);
    CodingStyle s;
    if (c >= components || !ParseCodingStyle(d + index + 1, n - index - 1, (d[index] & 1) != 0, s)) return false;
    if (styles.component.size() < components) styles.component.resize(components);
    styles.component[c] = s;
    return true;
}

// Reads the marker segments of a header from pos on, up to (not including) the marker stop, or
// the end; applies the COD and COC segments to styles. Returns the position of the stop marker,
// or nothing when the header is damaged.
std::optional<uint64_t> ReadHeaderSegments(TStream& stream, int64_t base, uint64_t pos, uint64_t end, uint16_t stop,
                                           uint32_t components, HeaderStyles& styles)
{
    uint8_t m[4];
    std::vector<uint8_t> d;
    while (pos <= end && end - pos >= 2) {
        if (!ReadAt(stream, base, pos, m, 2)) return std::nullopt;
        const uint16_t marker = BE16(m);
        if (marker == stop) return pos;
        if (marker >= 0xFF30 && marker <= 0xFF3F) {  // markers without a segment
            pos += 2;
            continue;
        }
        if (m[0] != 0xFF || end - pos < 4 || !ReadAt(stream, base, pos + 2, m + 2, 2)) return std::nullopt;
        const uint64_t length = BE16(m + 2);
        if (length < 2 || end - pos - 2 < length) return std::nullopt;
        if (marker == kCOD || marker == kCOC) {
            d.resize(static_cast<size_t>(length - 2));
            if (!ReadAt(stream, base, pos + 4, d.data(), d.size()) ||
                !ApplyStyleSegment(marker, d.data(), d.size(), components, styles))
                return std::nullopt;
        }
        pos += 2 + length;
    }
    return std::nullopt;
}

int64_t CeilShift(int64_t v, uint32_t e) { return -((-v) >> e); }
int64_t FloorShift(int64_t v, uint32_t e) { return v >> e; }

// Precincts and code-blocks the codec sets up for one tile-component covering [x0, x1) x [y0, y1)
// of the component's samples.
void CountStructures(int64_t x0, int64_t y0, int64_t x1, int64_t y1, const CodingStyle& s, uint64_t& precincts,
                     uint64_t& codeBlocks)
{
    const auto blocks = [](int64_t b0, int64_t b1, uint32_t e) {
        return static_cast<uint64_t>(CeilShift(b1, e) - FloorShift(b0, e));
    };
    for (uint32_t r = 0; r <= s.levels; ++r) {
        const uint32_t n = s.levels - r;  // times this resolution is halved
        const int64_t rx0 = CeilShift(x0, n), rx1 = CeilShift(x1, n), ry0 = CeilShift(y0, n), ry1 = CeilShift(y1, n);
        if (rx1 <= rx0 || ry1 <= ry0) continue;
        const uint32_t ppx = s.ppx[r], ppy = s.ppy[r];
        precincts += blocks(rx0, rx1, ppx) * blocks(ry0, ry1, ppy);
        // Code-blocks never exceed a precinct (half of it in the bands above the lowest resolution).
        const uint32_t cw = std::min(s.xcb, r == 0 ? ppx : std::max<uint32_t>(ppx, 1) - 1);
        const uint32_t ch = std::min(s.ycb, r == 0 ? ppy : std::max<uint32_t>(ppy, 1) - 1);
        if (r == 0) {
            codeBlocks += blocks(rx0, rx1, cw) * blocks(ry0, ry1, ch);
            continue;
        }
        // The three bands of this resolution, each offset by half a sample of the finer grid.
        static const int64_t kOffsets[3][2] = {{1, 0}, {0, 1}, {1, 1}};
        for (const auto& o : kOffsets) {
            const int64_t bx0 = CeilShift(x0 - (o[0] << n), n + 1), bx1 = CeilShift(x1 - (o[0] << n), n + 1);
            const int64_t by0 = CeilShift(y0 - (o[1] << n), n + 1), by1 = CeilShift(y1 - (o[1] << n), n + 1);
            if (bx1 > bx0 && by1 > by0) codeBlocks += blocks(bx0, bx1, cw) * blocks(by0, by1, ch);
        }
    }
}

// Checks the codestream at `at` (size bytes) before the codec sets anything up for it: the image
// and tile size (SIZ) segment against the limits, the tile grid against the bytes that must carry
// it, and the precincts and code-blocks the coding styles of the main and tile-part headers
// declare against the codec's byte limit and the data.
Status CheckCodestream(TStream& stream, int64_t base, uint64_t at, uint64_t size, uint32_t paletteColumns,
                       const Limits& limits)
{
    uint8_t d[42];
    if (size < 42 || !ReadAt(stream, base, at, d, 42)) return Status::Invalid;
    if (BE16(d) != kSOC || BE16(d + 2) != kSIZ) return Status::Invalid;
    const uint64_t xsiz = BE32(d + 8), ysiz = BE32(d + 12), xosiz = BE32(d + 16), yosiz = BE32(d + 20);
    const uint64_t xtsiz = BE32(d + 24), ytsiz = BE32(d + 28), xtosiz = BE32(d + 32), ytosiz = BE32(d + 36);
    const uint64_t components = BE16(d + 40);
    if (xsiz <= xosiz || ysiz <= yosiz || xtsiz == 0 || ytsiz == 0 || xtosiz >= xsiz || ytosiz >= ysiz ||
        components == 0 || BE16(d + 4) < 38 + 3 * components || size < 4 + uint64_t(BE16(d + 4)))
        return Status::Invalid;
    const uint64_t width = xsiz - xosiz, height = ysiz - yosiz;
    if (width > INT32_MAX || height > INT32_MAX) return Status::TooLarge;
    const uint64_t columns = (xsiz - xtosiz + xtsiz - 1) / xtsiz, rows = (ysiz - ytosiz + ytsiz - 1) / ytsiz;
    const uint64_t tiles = columns * rows;
    if (tiles > kMaxTiles) return Status::Invalid;
    if (tiles > std::max(kTilesWithoutData, size / kTileBytesAtLeast)) return Status::Invalid;
    if (tiles * components > static_cast<uint64_t>(limits.maxTileComponents)) return Status::TooLarge;
    if (width * height > static_cast<uint64_t>(std::max<int64_t>(limits.maxPixels, 0))) return Status::TooLarge;
    std::vector<uint8_t> sizes(static_cast<size_t>(3 * components));
    if (!ReadAt(stream, base, at + 42, sizes.data(), sizes.size())) return Status::Invalid;
    // The codec's sample buffers: one 32-bit integer per sample of every component, and as many
    // more components as a palette adds.
    const uint64_t limit = static_cast<uint64_t>(std::max<int64_t>(limits.maxSampleBytes, 0));
    uint64_t samples = 0, largest = 0;
    for (uint64_t i = 0; i < components; ++i) {
        const uint64_t dx = sizes[1 + 3 * i], dy = sizes[2 + 3 * i];
        if (dx == 0 || dy == 0) return Status::Invalid;
        const uint64_t w = (xsiz + dx - 1) / dx - (xosiz + dx - 1) / dx;
        const uint64_t h = (ysiz + dy - 1) / dy - (yosiz + dy - 1) / dy;
        samples += w * h;
        largest = std::max(largest, w * h);
        if (samples * 4 > limit) return Status::TooLarge;
    }
    samples += largest * paletteColumns;
    if (samples * 4 > limit) return Status::TooLarge;

    // The codec's own structures: the tile grid, then the largest tile's precincts and code-blocks.
    const uint64_t codecLimit = static_cast<uint64_t>(std::max<int64_t>(limits.maxCodecBytes, 0));
    const uint64_t gridBytes = tiles * (kTileBytes + components * kTileComponentBytes);
    if (gridBytes > codecLimit) return Status::TooLarge;

    // Coding styles of the main header, then of each tile's tile-part headers.
    const auto count = static_cast<uint32_t>(components);
    const uint64_t end = at + size;
    HeaderStyles mainStyles;
    const std::optional<uint64_t> firstTilePart =
        ReadHeaderSegments(stream, base, at + 4 + BE16(d + 4), end, kSOT, count, mainStyles);
    if (!firstTilePart || !mainStyles.all) return Status::Invalid;
    std::vector<HeaderStyles> tileStyles;
    uint8_t sot[12];
    for (uint64_t pos = *firstTilePart; end - pos >= 12 && ReadAt(stream, base, pos, sot, 12);) {
        if (BE16(sot) != kSOT || BE16(sot + 2) != 10) break;
        const uint32_t tile = BE16(sot + 4);
        const uint64_t length = BE32(sot + 6);  // 0: the last tile-part, to the end of the data
        if (tile >= tiles || (length != 0 && length < 14)) break;
        if (tileStyles.empty()) tileStyles.resize(static_cast<size_t>(tiles));
        const uint64_t partEnd = length == 0 || end - pos < length ? end : pos + length;
        if (!ReadHeaderSegments(stream, base, pos + 12, partEnd, kSOD, count, tileStyles[tile]) || length == 0 ||
            end - pos < length)
            break;
        pos += length;
    }

    uint64_t total = 0, largestTile = 0;
    for (uint64_t q = 0; q < rows; ++q) {
        const uint64_t ty0 = std::max(ytosiz + q * ytsiz, yosiz), ty1 = std::min(ytosiz + (q + 1) * ytsiz, ysiz);
        for (uint64_t p = 0; p < columns; ++p) {
            const uint64_t tx0 = std::max(xtosiz + p * xtsiz, xosiz), tx1 = std::min(xtosiz + (p + 1) * xtsiz, xsiz);
            const HeaderStyles* own = tileStyles.empty() ? nullptr : &tileStyles[q * columns + p];
            uint64_t precincts = 0, codeBlocks = 0;
            for (uint32_t c = 0; c < count; ++c) {
                // A tile's COC, its COD, the main header's COC, its COD: the first there applies.
                const CodingStyle* s = &*mainStyles.all;
                if (c < mainStyles.component.size() && mainStyles.component[c]) s = &*mainStyles.component[c];
                if (own != nullptr && own->all) s = &*own->all;
                if (own != nullptr && c < own->component.size() && own->component[c]) s = &*own->component[c];
                const uint64_t dx = sizes[1 + 3 * c], dy = sizes[2 + 3 * c];
                CountStructures(int64_t((tx0 + dx - 1) / dx), int64_t((ty0 + dy - 1) / dy), int64_t((tx1 + dx - 1) / dx),
                                int64_t((ty1 + dy - 1) / dy), *s, precincts, codeBlocks);
            }
            total += precincts + codeBlocks;
            largestTile = std::max(largestTile, precincts * kPrecinctBytes + codeBlocks * kCodeBlockBytes);
        }
    }
    if (gridBytes + largestTile > codecLimit) return Status::TooLarge;
    if (total > std::max(kStructuresWithoutData, size)) return Status::TooLarge;
    return Status::Ok;
}

// ---- OpenJPEG plumbing ----

void Quiet(const char*, void*) {}

struct CodecDeleter {
    void operator()(opj_codec_t* c) const { opj_destroy_codec(c); }
};
struct StreamDeleter {
    void operator()(opj_stream_t* s) const { opj_stream_destroy(s); }
};
struct ImageDeleter {
    void operator()(opj_image_t* i) const { opj_image_destroy(i); }
};
using CodecPtr = std::unique_ptr<opj_codec_t, CodecDeleter>;
using StreamPtr = std::unique_ptr<opj_stream_t, StreamDeleter>;
using ImagePtr = std::unique_ptr<opj_image_t, ImageDeleter>;

void SilenceCodec(opj_codec_t* codec)
{
    opj_set_info_handler(codec, Quiet, nullptr);
    opj_set_warning_handler(codec, Quiet, nullptr);
    opj_set_error_handler(codec, Quiet, nullptr);
}

// The caller's stream as the codec's input: offsets count from base; `reached` is the furthest
// position the codec has been at.
struct StreamSource {
    TStream& stream;
    int64_t base;
    uint64_t size;
    uint64_t pos = 0;
    uint64_t reached = 0;
    void Moved() { reached = std::max(reached, pos); }
};

OPJ_SIZE_T SourceRead(void* buffer, OPJ_SIZE_T count, void* user)
{
    auto* s = static_cast<StreamSource*>(user);
    if (s->pos >= s->size) return static_cast<OPJ_SIZE_T>(-1);
    const uint64_t n = std::min<uint64_t>(count, s->size - s->pos);
    if (s->stream.Seek(s->base + static_cast<int64_t>(s->pos), soBeginning) < 0) return static_cast<OPJ_SIZE_T>(-1);
    const int64_t got = s->stream.Read(buffer, static_cast<int64_t>(n));
    if (got <= 0) return static_cast<OPJ_SIZE_T>(-1);
    s->pos += static_cast<uint64_t>(got);
    s->Moved();
    return static_cast<OPJ_SIZE_T>(got);
}

OPJ_OFF_T SourceSkip(OPJ_OFF_T count, void* user)
{
    auto* s = static_cast<StreamSource*>(user);
    if (count < 0) {
        if (static_cast<uint64_t>(-count) > s->pos) return -1;
        s->pos -= static_cast<uint64_t>(-count);
        return count;
    }
    if (s->pos >= s->size && count > 0) return -1;
    const uint64_t n = std::min<uint64_t>(static_cast<uint64_t>(count), s->size - s->pos);
    s->pos += n;
    s->Moved();
    return static_cast<OPJ_OFF_T>(n);
}

OPJ_BOOL SourceSeek(OPJ_OFF_T offset, void* user)
{
    auto* s = static_cast<StreamSource*>(user);
    if (offset < 0 || static_cast<uint64_t>(offset) > s->size) return OPJ_FALSE;
    s->pos = static_cast<uint64_t>(offset);
    s->Moved();
    return OPJ_TRUE;
}

// Bytes the encoder writes, kept until the channel definitions are in.
struct MemorySink {
    std::vector<uint8_t> data;
    size_t pos = 0;
};

OPJ_SIZE_T SinkWrite(void* buffer, OPJ_SIZE_T count, void* user)
{
    auto* s = static_cast<MemorySink*>(user);
    if (s->data.size() < s->pos + count) s->data.resize(s->pos + count);
    std::memcpy(s->data.data() + s->pos, buffer, count);
    s->pos += count;
    return count;
}

OPJ_OFF_T SinkSkip(OPJ_OFF_T count, void* user)
{
    auto* s = static_cast<MemorySink*>(user);
    if (count < 0 && static_cast<uint64_t>(-count) > s->pos) return -1;
    s->pos = static_cast<size_t>(static_cast<OPJ_OFF_T>(s->pos) + count);
    if (s->data.size() < s->pos) s->data.resize(s->pos);
    return count;
}

OPJ_BOOL SinkSeek(OPJ_OFF_T offset, void* user)
{
    auto* s = static_cast<MemorySink*>(user);
    if (offset < 0) return OPJ_FALSE;
    s->pos = static_cast<size_t>(offset);
    if (s->data.size() < s->pos) s->data.resize(s->pos);
    return OPJ_TRUE;
}

// ---- Channel types ----

ChannelType TypeOf(const ChannelDefinition& def, int colorSpace)
{
    if ((def.type == 1 || def.type == 2) && def.association == 0) return ctOpacity;
    if (def.type != 0 || def.association < 1 || def.association > 3) return ctNone;
    if (colorSpace == OPJ_CLRSPC_SRGB) return static_cast<ChannelType>(ctRed + def.association - 1);
    if (colorSpace == OPJ_CLRSPC_SYCC) return static_cast<ChannelType>(ctGray + def.association - 1);
    if (colorSpace == OPJ_CLRSPC_GRAY && def.association == 1) return ctGray;
    return ctNone;
}

// The codec moves each colour channel to the place its association names (the component with
// association k becomes component k - 1), exchanging it with the one there, and follows the
// moves in the definitions still to come. The same walk over channel numbers tells which
// definition each decoded component carries. A header-only decode has not moved anything yet:
// there each channel keeps its own definition.
std::vector<ChannelType> ChannelTypes(const std::vector<ChannelDefinition>& defs, uint32_t components,
                                      int colorSpace, bool moved)
{
    std::vector<ChannelType> types(components, ctNone);
    if (defs.empty()) return types;
    std::vector<uint32_t> holds(components);  // decoded component -> original channel
    for (uint32_t i = 0; i < components; ++i) holds[i] = i;
    std::vector<uint32_t> at(defs.size());  // current place of each definition's channel
    for (size_t i = 0; i < defs.size(); ++i) at[i] = defs[i].channel;
    for (size_t i = 0; moved && i < defs.size(); ++i) {
        const uint32_t cn = at[i], asoc = defs[i].association;
        if (cn >= components || asoc == 0 || asoc == 65535) continue;
        const uint32_t acn = asoc - 1;
        if (acn >= components || cn == acn || defs[i].type != 0) continue;
        std::swap(holds[cn], holds[acn]);
        for (size_t j = i + 1; j < defs.size(); ++j) {
            if (at[j] == cn)
                at[j] = acn;
            else if (at[j] == acn)
                at[j] = cn;
        }
    }
    for (uint32_t k = 0; k < components; ++k)
        for (const auto& def : defs)
            if (def.channel == holds[k]) {
                types[k] = TypeOf(def, colorSpace);
                break;
            }
    return types;
}

ColorSpace SpaceOf(OPJ_COLOR_SPACE space)
{
    switch (space) {
    case OPJ_CLRSPC_UNSPECIFIED: return ColorSpace::Unspecified;
    case OPJ_CLRSPC_SRGB: return ColorSpace::SRGB;
    case OPJ_CLRSPC_GRAY: return ColorSpace::Gray;
    case OPJ_CLRSPC_SYCC: return ColorSpace::SYCC;
    case OPJ_CLRSPC_EYCC: return ColorSpace::EYCC;
    case OPJ_CLRSPC_CMYK: return ColorSpace::CMYK;
    default: return ColorSpace::Unknown;
    }
}

// Adds a channel-definition box for the given types to the header box of a JP2 file.
void AddChannelDefinitions(std::vector<uint8_t>& file, const std::vector<ChannelType>& types)
{
    Box box;
    for (uint64_t pos = 0; ReadBox(file.data(), pos, file.size(), box); pos = box.end) {
        if (box.type != BoxType("jp2h")) continue;
        const size_t count = types.size();
        std::vector<uint8_t> cdef(10 + 6 * count);
        PutBE32(cdef.data(), static_cast<uint32_t>(cdef.size()));
        PutBE32(cdef.data() + 4, BoxType("cdef"));
        PutBE16(cdef.data() + 8, static_cast<uint32_t>(count));
        for (size_t i = 0; i < count; ++i) {
            uint8_t* e = cdef.data() + 10 + 6 * i;
            const ChannelType t = types[i];
            const bool colour = t == ctRed || t == ctGreen || t == ctBlue || t == ctGray || t == ctCb || t == ctCr;
            PutBE16(e, static_cast<uint32_t>(i));
            PutBE16(e + 2, t == ctOpacity ? 1 : colour ? 0 : 65535);
            PutBE16(e + 4, t == ctOpacity                ? 0
                           : (t == ctRed || t == ctGray) ? 1
                           : (t == ctGreen || t == ctCb) ? 2
                           : (t == ctBlue || t == ctCr)  ? 3
                                                         : 65535);
        }
        const uint64_t newLength = box.end - box.start + cdef.size();
        if (box.header == 16) {
            PutBE32(file.data() + box.start + 8, static_cast<uint32_t>(newLength >> 32));
            PutBE32(file.data() + box.start + 12, static_cast<uint32_t>(newLength));
        } else {
            PutBE32(file.data() + box.start, static_cast<uint32_t>(newLength));
        }
        file.insert(file.begin() + static_cast<std::ptrdiff_t>(box.end), cdef.begin(), cdef.end());
        return;
    }
}

}  // namespace

struct TImage::Impl {
    ImagePtr image;
};

TImage::TImage() = default;
TImage::~TImage() = default;
TImage::TImage(TImage&&) noexcept = default;
TImage& TImage::operator=(TImage&&) noexcept = default;

bool IsJP2Signature(const uint8_t* data, size_t size)
{
    static const uint8_t kSignature[12] = {0x00, 0x00, 0x00, 0x0C, 0x6A, 0x50, 0x20, 0x20, 0x0D, 0x0A, 0x87, 0x0A};
    return size >= 12 && std::memcmp(data, kSignature, 12) == 0;
}

bool IsJ2KStart(const uint8_t* data, size_t size)
{
    return size >= 4 && data[0] == 0xFF && data[1] == 0x4F && data[2] == 0xFF && data[3] == 0x51;
}

Status Decode(TStream& stream, TImage& out, bool headerOnly, const Limits& limits)
{
    const int64_t start = stream.Position();
    uint8_t head[12];
    const int64_t got = stream.Read(head, 12);
    stream.Seek(start, soBeginning);
    OPJ_CODEC_FORMAT format;
    // Eight bytes at least, of which a JP2 file must match the signature box's first eight.
    static const uint8_t kJp2Start[8] = {0x00, 0x00, 0x00, 0x0C, 0x6A, 0x50, 0x20, 0x20};
    if (got >= 8 && std::memcmp(head, kJp2Start, 8) == 0)
        format = OPJ_CODEC_JP2;
    else if (got >= 8 && IsJ2KStart(head, size_t(got)))
        format = OPJ_CODEC_J2K;
    else
        return Status::NotJpeg2000;

    const int64_t end = stream.Size();
    const uint64_t size = end > start ? uint64_t(end - start) : 0;
    StreamSource source{stream, start, size};
    // Whatever happens, the stream ends up after what the codec read.
    struct Reposition {
        TStream& stream;
        int64_t start;
        const StreamSource& source;
        ~Reposition() { stream.Seek(start + static_cast<int64_t>(source.reached), soBeginning); }
    } reposition{stream, start, source};

    Jp2Header header;
    if (format == OPJ_CODEC_JP2) {
        if (!ReadJp2Header(stream, start, size, header)) return Status::Invalid;
    } else {
        header.codestreamLength = size;
    }
    const Status checked =
        CheckCodestream(stream, start, header.codestream, header.codestreamLength, header.paletteColumns, limits);
    if (checked != Status::Ok) return checked;

    CodecPtr codec(opj_create_decompress(format));
    StreamPtr input(opj_stream_create(OPJ_J2K_STREAM_CHUNK_SIZE, OPJ_TRUE));
    if (!codec || !input) return Status::Invalid;
    SilenceCodec(codec.get());
    opj_dparameters_t parameters;
    opj_set_default_decoder_parameters(&parameters);
    opj_stream_set_user_data(input.get(), &source, nullptr);
    opj_stream_set_user_data_length(input.get(), source.size);
    opj_stream_set_read_function(input.get(), SourceRead);
    opj_stream_set_skip_function(input.get(), SourceSkip);
    opj_stream_set_seek_function(input.get(), SourceSeek);
    opj_image_t* raw = nullptr;
    const bool headerRead = opj_setup_decoder(codec.get(), &parameters) && opj_read_header(input.get(), codec.get(), &raw);
    ImagePtr image(raw);
    if (!headerRead || !image) return Status::Invalid;
    if (!headerOnly) {
        if (!opj_decode(codec.get(), input.get(), image.get())) return Status::Invalid;
        opj_end_decompress(codec.get(), input.get());
    }

    const opj_image_t& img = *image;
    if (img.numcomps == 0 || img.comps == nullptr || img.x1 <= img.x0 || img.y1 <= img.y0) return Status::Invalid;
    const std::vector<ChannelType> types =
        ChannelTypes(header.definitions, img.numcomps, img.color_space, !headerOnly);
    TImage result;
    result.x0 = img.x0;
    result.y0 = img.y0;
    result.x1 = img.x1;
    result.y1 = img.y1;
    result.colorSpace = SpaceOf(img.color_space);
    result.HasICC = img.icc_profile_buf != nullptr && img.icc_profile_len > 0;
    result.components.resize(img.numcomps);
    for (uint32_t i = 0; i < img.numcomps; ++i) {
        const opj_image_comp_t& c = img.comps[i];
        Component& o = result.components[i];
        if (c.dx == 0 || c.dy == 0 || c.prec == 0 || c.prec > 31) return Status::Invalid;
        o.x0 = c.x0;
        o.y0 = c.y0;
        o.dx = c.dx;
        o.dy = c.dy;
        o.w = c.w;
        o.h = c.h;
        o.prec = c.prec;
        o.sgnd = c.sgnd != 0;
        o.type = types[i];
        if (!headerOnly) {
            if (c.data == nullptr || c.w == 0 || c.h == 0) return Status::Invalid;
            o.data = c.data;
        }
    }
    result.impl = std::make_unique<TImage::Impl>();
    result.impl->image = std::move(image);
    out = std::move(result);
    return Status::Ok;
}

struct TEncodeImage::Impl {
    ImagePtr image;
};

TEncodeImage::TEncodeImage(uint32_t width, uint32_t height, const std::vector<Plane>& planes, ColorSpace colorSpace)
    : FWidth(width), FHeight(height), FImpl(std::make_unique<Impl>())
{
    if (width == 0 || height == 0 || planes.empty()) return;
    std::vector<opj_image_cmptparm_t> parms(planes.size());
    for (size_t i = 0; i < planes.size(); ++i) {
        std::memset(&parms[i], 0, sizeof parms[i]);
        parms[i].dx = parms[i].dy = 1;
        parms[i].w = width;
        parms[i].h = height;
        parms[i].prec = planes[i].prec;
        parms[i].sgnd = planes[i].sgnd ? 1 : 0;
    }
    const OPJ_COLOR_SPACE space = colorSpace == ColorSpace::Gray   ? OPJ_CLRSPC_GRAY
                                  : colorSpace == ColorSpace::SYCC ? OPJ_CLRSPC_SYCC
                                                                   : OPJ_CLRSPC_SRGB;
    FImpl->image.reset(opj_image_create(static_cast<OPJ_UINT32>(planes.size()), parms.data(), space));
    if (FImpl->image) {
        FImpl->image->x0 = FImpl->image->y0 = 0;
        FImpl->image->x1 = width;
        FImpl->image->y1 = height;
    }
}

TEncodeImage::~TEncodeImage() = default;

bool TEncodeImage::Valid() const { return FImpl->image != nullptr; }

int32_t* TEncodeImage::Samples(size_t c)
{
    if (!FImpl->image || c >= FImpl->image->numcomps) return nullptr;
    return FImpl->image->comps[c].data;
}

bool Encode(TStream& stream, TEncodeImage& image, const EncodeOptions& options)
{
    opj_image_t* img = image.FImpl->image.get();
    if (img == nullptr) return false;
    opj_cparameters_t parameters;
    opj_set_default_encoder_parameters(&parameters);
    parameters.cp_disto_alloc = 1;
    parameters.tcp_numlayers = 1;
    parameters.tcp_rates[0] = (options.ratio > 1) ? options.ratio : 0;  // NaN is lossless too
    parameters.cod_format = options.format == Format::JP2 ? 1 : 0;
    parameters.prog_order = options.progression == Progression::RLCP ? OPJ_RLCP : OPJ_LRCP;
    parameters.numresolution = std::clamp(options.maxResolutions, 1, 32);
    const uint32_t smaller = std::min(image.Width(), image.Height());
    while (parameters.numresolution > 1 && (smaller >> (parameters.numresolution - 1)) == 0)
        --parameters.numresolution;

    CodecPtr codec(opj_create_compress(options.format == Format::JP2 ? OPJ_CODEC_JP2 : OPJ_CODEC_J2K));
    StreamPtr output(opj_stream_create(OPJ_J2K_STREAM_CHUNK_SIZE, OPJ_FALSE));
    if (!codec || !output) return false;
    SilenceCodec(codec.get());
    MemorySink sink;
    opj_stream_set_user_data(output.get(), &sink, nullptr);
    opj_stream_set_write_function(output.get(), SinkWrite);
    opj_stream_set_skip_function(output.get(), SinkSkip);
    opj_stream_set_seek_function(output.get(), SinkSeek);
    if (!opj_setup_encoder(codec.get(), &parameters, img) || !opj_start_compress(codec.get(), img, output.get()) ||
        !opj_encode(codec.get(), output.get()) || !opj_end_compress(codec.get(), output.get()))
        return false;
    output.reset();
    if (options.format == Format::JP2 && !options.channelTypes.empty())
        AddChannelDefinitions(sink.data, options.channelTypes);
    const auto n = static_cast<int64_t>(sink.data.size());
    return stream.Write(sink.data.data(), n) == n;
}

}  // namespace plat::j2k

#include "pdf/images/jpeg2000_bitmap.h"

#include "pdf/core/limits.h"
#include "platform/picture.h"
#include "platform/streams.h"

#include <openjpeg.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace pdf {

using plat::ByteString;
using plat::TBitmap;
using plat::TStream;

namespace {

const char* const kUnknownType = "Unknown JPEG 2000 file type";
const char* const kDecodingFailed = "JPEG 2000 image decoding failed";
const char* const kCreateFailed = "Failed to create JPEG 2000 image struct for saving";
const char* const kEncodingFailed = "JPEG 2000 image encoding failed";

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
// to the end of its container), a 4-byte type, the payload.
struct Box {
    uint32_t type = 0;
    size_t start = 0;    // first byte of the box
    size_t header = 0;   // 8 or 16
    size_t payload = 0;  // first byte of the payload
    size_t end = 0;      // one past the last byte
};

// Reads the box at pos inside [pos, limit); false when it is cut short or malformed.
bool ReadBox(const uint8_t* d, size_t pos, size_t limit, Box& box)
{
    if (pos > limit || limit - pos < 8) return false;
    uint64_t length = BE32(d + pos);
    box.type = BE32(d + pos + 4);
    box.header = 8;
    if (length == 1) {
        if (limit - pos < 16) return false;
        length = (static_cast<uint64_t>(BE32(d + pos + 8)) << 32) | BE32(d + pos + 12);
        box.header = 16;
    } else if (length == 0) {
        length = limit - pos;
    }
    if (length < box.header || length > limit - pos) return false;
    box.start = pos;
    box.payload = pos + box.header;
    box.end = pos + static_cast<size_t>(length);
    return true;
}

// One entry of a channel-definition box: channel number, type (0 colour, 1 opacity,
// 2 premultiplied opacity, 65535 unspecified), association (0 the whole image, 1.. colour
// channel, 65535 none).
struct ChannelDefinition {
    uint16_t channel, type, association;
};

// What the loader needs of a JP2 file besides the codestream.
struct Jp2Header {
    std::vector<ChannelDefinition> definitions;
    uint32_t paletteColumns = 0;  // components a palette box adds (0: none)
    size_t codestream = 0;        // offset and length of the contiguous codestream
    size_t codestreamLength = 0;
};

bool ReadJp2Header(const uint8_t* d, size_t size, Jp2Header& out)
{
    Box box;
    bool haveHeader = false;
    for (size_t pos = 0; ReadBox(d, pos, size, box); pos = box.end) {
        if (box.type == BoxType("jp2h") && !haveHeader) {
            haveHeader = true;
            Box sub;
            for (size_t p = box.payload; ReadBox(d, p, box.end, sub); p = sub.end) {
                const size_t len = sub.end - sub.payload;
                const uint8_t* q = d + sub.payload;
                if (sub.type == BoxType("cdef") && out.definitions.empty() && len >= 2) {
                    const size_t count = BE16(q);
                    if (len < 2 + 6 * count) continue;  // the codec refuses it too
                    for (size_t i = 0; i < count; ++i)
                        out.definitions.push_back({BE16(q + 2 + 6 * i), BE16(q + 4 + 6 * i), BE16(q + 6 + 6 * i)});
                } else if (sub.type == BoxType("pclr") && len >= 3) {
                    out.paletteColumns = q[2];
                }
            }
        } else if (box.type == BoxType("jp2c")) {
            out.codestream = box.payload;
            out.codestreamLength = box.end - box.payload;
            return true;
        }
        if (box.end == pos) break;
    }
    return false;
}

// Checks the image and tile size (SIZ) marker segment at the start of a codestream against the
// engine's limits, before the codec sets anything up for it.
bool CodestreamWithinLimits(const uint8_t* d, size_t size, uint32_t paletteColumns)
{
    if (size < 42 || BE16(d) != 0xFF4F || BE16(d + 2) != 0xFF51) return false;
    const uint64_t xsiz = BE32(d + 8), ysiz = BE32(d + 12), xosiz = BE32(d + 16), yosiz = BE32(d + 20);
    const uint64_t xtsiz = BE32(d + 24), ytsiz = BE32(d + 28), xtosiz = BE32(d + 32), ytosiz = BE32(d + 36);
    const uint64_t components = BE16(d + 40);
    if (xsiz <= xosiz || ysiz <= yosiz || xtsiz == 0 || ytsiz == 0 || xtosiz >= xsiz || ytosiz >= ysiz ||
        components == 0 || size < 42 + 3 * components)
        return false;
    const uint64_t width = xsiz - xosiz, height = ysiz - yosiz;
    if (width > INT32_MAX || height > INT32_MAX) return false;
    const uint64_t tiles = ((xsiz - xtosiz + xtsiz - 1) / xtsiz) * ((ysiz - ytosiz + ytsiz - 1) / ytsiz);
    if (tiles * components > static_cast<uint64_t>(MaxJpeg2000TileComponents)) return false;
    const uint64_t limit = static_cast<uint64_t>(ImageBufferLimit());
    // The bitmap: at most four bytes per pixel, rows padded to 32 bits.
    if ((width * 4) * height > limit) return false;
    // The codec's sample buffers: one 32-bit integer per sample of every component, and as many
    // more components as a palette adds.
    uint64_t samples = 0, largest = 0;
    for (uint64_t i = 0; i < components; ++i) {
        const uint64_t dx = d[43 + 3 * i], dy = d[44 + 3 * i];
        if (dx == 0 || dy == 0) return false;
        const uint64_t w = (xsiz + dx - 1) / dx - (xosiz + dx - 1) / dx;
        const uint64_t h = (ysiz + dy - 1) / dy - (yosiz + dy - 1) / dy;
        samples += w * h;
        largest = std::max(largest, w * h);
        if (samples * 4 > limit) return false;
    }
    samples += largest * paletteColumns;
    return samples * 4 <= limit;
}

// ---- OpenJPEG over memory ----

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

// Bytes the codec reads; `reached` is the furthest position it has been at.
struct MemorySource {
    const uint8_t* data;
    uint64_t size;
    uint64_t pos = 0;
    uint64_t reached = 0;
    void Moved() { reached = std::max(reached, pos); }
};

OPJ_SIZE_T SourceRead(void* buffer, OPJ_SIZE_T count, void* user)
{
    auto* s = static_cast<MemorySource*>(user);
    if (s->pos >= s->size) return static_cast<OPJ_SIZE_T>(-1);
    const uint64_t n = std::min<uint64_t>(count, s->size - s->pos);
    std::memcpy(buffer, s->data + s->pos, static_cast<size_t>(n));
    s->pos += n;
    s->Moved();
    return static_cast<OPJ_SIZE_T>(n);
}

OPJ_OFF_T SourceSkip(OPJ_OFF_T count, void* user)
{
    auto* s = static_cast<MemorySource*>(user);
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
    auto* s = static_cast<MemorySource*>(user);
    if (offset < 0 || static_cast<uint64_t>(offset) > s->size) return OPJ_FALSE;
    s->pos = static_cast<uint64_t>(offset);
    s->Moved();
    return OPJ_TRUE;
}

// Bytes the codec writes.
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

// Channel types of the loaded components: 0 no definition, 1-3 red, green, blue, 4 grey or Y,
// 5-6 Cb, Cr, 7 opacity.
enum : uint8_t { ctNone = 0, ctRed = 1, ctGreen = 2, ctBlue = 3, ctGray = 4, ctCb = 5, ctCr = 6, ctOpacity = 7 };

uint8_t TypeOf(const ChannelDefinition& def, int colorSpace)
{
    if ((def.type == 1 || def.type == 2) && def.association == 0) return ctOpacity;
    if (def.type != 0 || def.association < 1 || def.association > 3) return ctNone;
    if (colorSpace == OPJ_CLRSPC_SRGB) return static_cast<uint8_t>(ctRed + def.association - 1);
    if (colorSpace == OPJ_CLRSPC_SYCC) return static_cast<uint8_t>(ctGray + def.association - 1);
    if (colorSpace == OPJ_CLRSPC_GRAY && def.association == 1) return ctGray;
    return ctNone;
}

// The codec moves each colour channel to the place its association names (the component with
// association k becomes component k - 1), exchanging it with the one there, and follows the
// moves in the definitions still to come. The same walk over channel numbers tells which
// definition each decoded component carries.
std::vector<uint8_t> ChannelTypes(const std::vector<ChannelDefinition>& defs, uint32_t components, int colorSpace)
{
    std::vector<uint8_t> types(components, ctNone);
    if (defs.empty()) return types;
    std::vector<uint32_t> holds(components);  // decoded component -> original channel
    for (uint32_t i = 0; i < components; ++i) holds[i] = i;
    std::vector<uint32_t> at(defs.size());  // current place of each definition's channel
    for (size_t i = 0; i < defs.size(); ++i) at[i] = defs[i].channel;
    for (size_t i = 0; i < defs.size(); ++i) {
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

// Byte of a pixel that each of the first n components fills. Defined channels take their own
// byte; the others take, from the last byte down, those left free, so no two components share a
// byte and a stray definition never lands outside the pixel.
std::vector<int> ByteOffsets(const std::vector<uint8_t>& types, int n, bool sycc)
{
    std::vector<int> offsets(static_cast<size_t>(n), -1);
    bool used[4] = {false, false, false, false};
    for (int i = 0; i < n; ++i) {
        int o = -1;
        switch (types[static_cast<size_t>(i)]) {
        case ctRed: o = 2; break;
        case ctGreen: case ctCb: o = 1; break;
        case ctBlue: case ctCr: o = 0; break;
        case ctGray: o = sycc ? 2 : 0; break;
        case ctOpacity: o = 3; break;
        default: break;
        }
        if (o >= 0 && o < n && !used[o]) {
            offsets[static_cast<size_t>(i)] = o;
            used[o] = true;
        }
    }
    for (int i = 0; i < n; ++i) {
        if (offsets[static_cast<size_t>(i)] >= 0) continue;
        int o = n - 1 - i;
        if (used[o])
            for (o = n - 1; o >= 0 && used[o]; --o) {
            }
        offsets[static_cast<size_t>(i)] = o;
        used[o] = true;
    }
    return offsets;
}

// ---- Samples to bytes ----

// Scales one component's samples to 8 bits: signed samples are raised by half their range;
// 8-bit samples keep their value, others become value * 255 / (2^precision - 1).
class SampleScaler {
public:
    SampleScaler(uint32_t precision, bool isSigned)
        : FShift(isSigned ? int64_t(1) << (precision - 1) : 0), FMax((int64_t(1) << precision) - 1), FEight(precision == 8)
    {
        if (precision <= 16) {
            FTable.resize(static_cast<size_t>(FMax) + 1);
            for (int64_t v = 0; v <= FMax; ++v) FTable[static_cast<size_t>(v)] = Scale(v);
        }
    }
    uint8_t operator()(int32_t sample) const
    {
        const int64_t v = std::clamp<int64_t>(sample + FShift, 0, FMax);
        return FTable.empty() ? Scale(v) : FTable[static_cast<size_t>(v)];
    }

private:
    uint8_t Scale(int64_t v) const { return static_cast<uint8_t>(FEight ? v : v * 255 / FMax); }
    int64_t FShift, FMax;
    bool FEight;
    std::vector<uint8_t> FTable;
};

// Writes one component into its byte of every pixel. Sample (j, i) covers the pixels from
// (j * dx, i * dy) on for dx columns and dy rows; pixels beyond the component's own samples
// repeat its last column and row.
void PlaceComponent(TBitmap& bitmap, const opj_image_comp_t& comp, int offset, int step)
{
    const int width = bitmap.Width(), height = bitmap.Height();
    // A component may hold values beyond its declared precision: a palette box can declare
    // fewer bits than the bytes of its entries carry. Such samples widen the precision to what
    // they need, instead of all clipping to white.
    uint32_t precision = comp.prec;
    if (comp.sgnd == 0 && precision < 31) {
        int32_t largest = 0;
        const int32_t* p = comp.data;
        for (uint64_t i = 0, n = uint64_t(comp.w) * comp.h; i < n; ++i) largest = std::max(largest, p[i]);
        while (precision < 31 && (int64_t(largest) >> precision) != 0) ++precision;
    }
    const SampleScaler scale(precision, comp.sgnd != 0);
    std::vector<uint8_t> line(static_cast<size_t>(width));
    int64_t lineOf = -1;
    for (int y = 0; y < height; ++y) {
        const int64_t sy = std::min<int64_t>(y / comp.dy, int64_t(comp.h) - 1);
        if (sy != lineOf) {
            const int32_t* src = comp.data + sy * int64_t(comp.w);
            uint8_t* out = line.data();
            int x = 0;
            if (comp.dx == 1) {
                const int n = static_cast<int>(std::min<int64_t>(width, comp.w));
                for (; x < n; ++x) out[x] = scale(src[x]);
            } else {
                for (uint32_t sx = 0; sx < comp.w && x < width; ++sx) {
                    const uint8_t v = scale(src[sx]);
                    for (uint32_t k = 0; k < comp.dx && x < width; ++k) out[x++] = v;
                }
            }
            const uint8_t last = x > 0 ? out[x - 1] : 0;
            for (; x < width; ++x) out[x] = last;
            lineOf = sy;
        }
        uint8_t* dst = static_cast<uint8_t*>(bitmap.ScanLine(y)) + offset;
        const uint8_t* in = line.data();
        if (step == 1) {
            std::memcpy(dst, in, static_cast<size_t>(width));
        } else {
            for (int x = 0; x < width; ++x, dst += step) *dst = in[x];
        }
    }
}

uint8_t ClampRound(double v)
{
    return static_cast<uint8_t>(std::clamp<long>(std::lrint(v), 0, 255));
}

// Y at byte 2, Cb at byte 1, Cr at byte 0 become red, green, blue in place.
void ConvertSYCC(TBitmap& bitmap, int step)
{
    for (int y = 0; y < bitmap.Height(); ++y) {
        uint8_t* p = static_cast<uint8_t*>(bitmap.ScanLine(y));
        for (int x = 0; x < bitmap.Width(); ++x, p += step) {
            const double Y = p[2], cb = p[1] - 128.0, cr = p[0] - 128.0;
            p[2] = ClampRound(Y + 1.402 * cr);
            p[1] = ClampRound(Y - 0.34414 * cb - 0.71414 * cr);
            p[0] = ClampRound(Y + 1.772 * cb);
        }
    }
}

// Adds a channel-definition box for the given types to the header box of a JP2 file.
void AddChannelDefinitions(std::vector<uint8_t>& file, const std::vector<uint8_t>& types)
{
    Box box;
    for (size_t pos = 0; ReadBox(file.data(), pos, file.size(), box); pos = box.end) {
        if (box.type != BoxType("jp2h")) continue;
        const size_t count = types.size();
        std::vector<uint8_t> cdef(10 + 6 * count);
        PutBE32(cdef.data(), static_cast<uint32_t>(cdef.size()));
        PutBE32(cdef.data() + 4, BoxType("cdef"));
        PutBE16(cdef.data() + 8, static_cast<uint32_t>(count));
        for (size_t i = 0; i < count; ++i) {
            uint8_t* e = cdef.data() + 10 + 6 * i;
            const uint8_t t = types[i];
            PutBE16(e, static_cast<uint32_t>(i));
            PutBE16(e + 2, t == ctOpacity ? 1 : 0);
            PutBE16(e + 4, t == ctOpacity ? 0 : (t == ctRed || t == ctGray) ? 1 : (t == ctGreen || t == ctCb) ? 2 : 3);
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

TJpeg2000Bitmap::TJpeg2000Bitmap() = default;

std::unique_ptr<plat::TGraphic> TJpeg2000Bitmap::NewGraphic()
{
    return std::make_unique<TJpeg2000Bitmap>();
}

void TJpeg2000Bitmap::LoadFromStream(TStream& stream)
{
    static const uint8_t kJp2Signature[8] = {0x00, 0x00, 0x00, 0x0C, 0x6A, 0x50, 0x20, 0x20};
    static const uint8_t kJ2kStart[4] = {0xFF, 0x4F, 0xFF, 0x51};
    uint8_t head[8];
    const int64_t got = stream.Read(head, 8);
    if (got > 0) stream.Seek(-got, plat::soCurrent);
    OPJ_CODEC_FORMAT format;
    if (got == 8 && std::memcmp(head, kJp2Signature, 8) == 0)
        format = OPJ_CODEC_JP2;
    else if (got == 8 && std::memcmp(head, kJ2kStart, 4) == 0)
        format = OPJ_CODEC_J2K;
    else
        throw EJpeg2000Error(kUnknownType);

    const int64_t start = stream.Position();
    const ByteString bytes = stream.ReadRemaining();
    MemorySource source{reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()};
    // Whatever happens, the stream ends up after what the codec read.
    struct Reposition {
        TStream& stream;
        int64_t start;
        const MemorySource& source;
        ~Reposition() { stream.Seek(start + static_cast<int64_t>(source.reached), plat::soBeginning); }
    } reposition{stream, start, source};

    Jp2Header header;
    if (format == OPJ_CODEC_JP2) {
        if (!ReadJp2Header(source.data, bytes.size(), header)) throw EJpeg2000Error(kDecodingFailed);
    } else {
        header.codestreamLength = bytes.size();
    }
    if (!CodestreamWithinLimits(source.data + header.codestream, header.codestreamLength, header.paletteColumns))
        throw EJpeg2000Error(kDecodingFailed);

    CodecPtr codec(opj_create_decompress(format));
    StreamPtr input(opj_stream_create(OPJ_J2K_STREAM_CHUNK_SIZE, OPJ_TRUE));
    if (!codec || !input) throw EJpeg2000Error(kDecodingFailed);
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
    if (!headerRead || !image || !opj_decode(codec.get(), input.get(), image.get()))
        throw EJpeg2000Error(kDecodingFailed);
    opj_end_decompress(codec.get(), input.get());

    // What the codec delivered must fit what the header promised before it is read.
    const opj_image_t& img = *image;
    if (img.numcomps == 0 || img.comps == nullptr || img.x1 <= img.x0 || img.y1 <= img.y0 ||
        img.x1 - img.x0 > INT32_MAX || img.y1 - img.y0 > INT32_MAX)
        throw EJpeg2000Error(kDecodingFailed);
    const int width = static_cast<int>(img.x1 - img.x0), height = static_cast<int>(img.y1 - img.y0);
    if (int64_t(width) * 4 * height > ImageBufferLimit()) throw EJpeg2000Error(kDecodingFailed);
    const int n = (img.numcomps == 3 || img.numcomps == 4) ? static_cast<int>(img.numcomps) : 1;
    for (int i = 0; i < n; ++i) {
        const opj_image_comp_t& c = img.comps[i];
        if (c.data == nullptr || c.w == 0 || c.h == 0 || c.dx == 0 || c.dy == 0 || c.prec == 0 || c.prec > 31)
            throw EJpeg2000Error(kDecodingFailed);
    }
    const bool sycc = img.color_space == OPJ_CLRSPC_SYCC;
    const std::vector<uint8_t> types = ChannelTypes(header.definitions, img.numcomps, img.color_space);
    const std::vector<int> offsets = ByteOffsets(types, n, sycc);

    SetAlphaFormat(plat::afIgnored);
    SetSize(0, 0);
    if (n == 1) {
        std::vector<plat::PALETTEENTRY> gray(256);
        for (int i = 0; i < 256; ++i) {
            const auto v = static_cast<uint8_t>(i);
            gray[static_cast<size_t>(i)] = {v, v, v, 0};
        }
        SetPaletteEntries(gray);
        SetPixelFormat(plat::pf8bit);
    } else {
        SetPixelFormat(n == 3 ? plat::pf24bit : plat::pf32bit);
    }
    SetSize(width, height);
    for (int i = 0; i < n; ++i) PlaceComponent(*this, img.comps[i], offsets[static_cast<size_t>(i)], n);
    if (sycc && n >= 3) ConvertSYCC(*this, n);
    image.reset();
    if (n == 4 && !FUseCMYK) SetAlphaFormat(plat::afDefined);
}

void TJpeg2000Bitmap::SaveToStream(TStream& stream)
{
    TBitmap* source = this;
    std::unique_ptr<TBitmap> copy;
    const plat::TPixelFormat pf = PixelFormat();
    int n = 4;  // pfDevice and pf32bit hold 32 bits per pixel
    if (pf == plat::pf24bit) {
        n = 3;
    } else if (pf != plat::pf32bit && pf != plat::pfDevice) {
        copy = std::make_unique<TBitmap>();
        copy->Assign(this);
        copy->SetPixelFormat(plat::pf24bit);
        source = copy.get();
        n = 3;
    }
    const int width = source->Width(), height = source->Height();
    if (source->Empty() || width <= 0 || height <= 0) throw EJpeg2000Error(kCreateFailed);

    opj_image_cmptparm_t parms[4];
    std::memset(parms, 0, sizeof parms);
    for (int i = 0; i < n; ++i) {
        parms[i].dx = parms[i].dy = 1;
        parms[i].w = static_cast<OPJ_UINT32>(width);
        parms[i].h = static_cast<OPJ_UINT32>(height);
        parms[i].prec = 8;
        parms[i].sgnd = 0;
    }
    ImagePtr image(opj_image_create(static_cast<OPJ_UINT32>(n), parms, OPJ_CLRSPC_SRGB));
    if (!image) throw EJpeg2000Error(kCreateFailed);
    image->x0 = image->y0 = 0;
    image->x1 = static_cast<OPJ_UINT32>(width);
    image->y1 = static_cast<OPJ_UINT32>(height);
    static const int kByteOf[4] = {2, 1, 0, 3};  // red, green, blue, alpha
    for (int y = 0; y < height; ++y) {
        const uint8_t* row = static_cast<const uint8_t*>(source->ScanLine(y));
        for (int i = 0; i < n; ++i) {
            OPJ_INT32* out = image->comps[i].data + int64_t(y) * width;
            const uint8_t* p = row + kByteOf[i];
            for (int x = 0; x < width; ++x, p += n) out[x] = *p;
        }
    }

    opj_cparameters_t parameters;
    opj_set_default_encoder_parameters(&parameters);
    parameters.cp_disto_alloc = 1;
    parameters.tcp_numlayers = 1;
    parameters.cod_format = 1;  // JP2
    // Six resolution levels, fewer for a picture too small to halve five times.
    parameters.numresolution = 6;
    while (parameters.numresolution > 1 && (std::min(width, height) >> (parameters.numresolution - 1)) == 0)
        --parameters.numresolution;
    if (FLossless) {
        parameters.tcp_rates[0] = 0;
    } else {
        const float f = 100.0f / static_cast<float>((115 - FQuality) * (115 - FQuality));
        const int64_t s = int64_t(width) * height * n;
        const float size = static_cast<float>(s) * f + 550.0f + 142.0f * static_cast<float>(n - 1);
        parameters.tcp_rates[0] = 1.0f / (size / static_cast<float>(s));
    }

    CodecPtr codec(opj_create_compress(OPJ_CODEC_JP2));
    StreamPtr output(opj_stream_create(OPJ_J2K_STREAM_CHUNK_SIZE, OPJ_FALSE));
    if (!codec || !output) throw EJpeg2000Error(kEncodingFailed);
    SilenceCodec(codec.get());
    MemorySink sink;
    opj_stream_set_user_data(output.get(), &sink, nullptr);
    opj_stream_set_write_function(output.get(), SinkWrite);
    opj_stream_set_skip_function(output.get(), SinkSkip);
    opj_stream_set_seek_function(output.get(), SinkSeek);
    if (!opj_setup_encoder(codec.get(), &parameters, image.get()) ||
        !opj_start_compress(codec.get(), image.get(), output.get()) || !opj_encode(codec.get(), output.get()) ||
        !opj_end_compress(codec.get(), output.get()))
        throw EJpeg2000Error(kEncodingFailed);
    output.reset();
    image.reset();
    const std::vector<uint8_t> types = n == 4 ? std::vector<uint8_t>{ctRed, ctGreen, ctBlue, ctOpacity}
                                              : std::vector<uint8_t>{ctRed, ctGreen, ctBlue};
    AddChannelDefinitions(sink.data, types);
    stream.WriteBuffer(sink.data.data(), static_cast<int64_t>(sink.data.size()));
}

void RegisterJpeg2000Bitmap()
{
    for (const char16_t* ext : {u"jp2", u"j2k", u"jpc"})
        plat::TPicture::RegisterFileFormat(ext, u"JPEG 2000 Image", TJpeg2000Bitmap::NewGraphic);
}

void UnregisterJpeg2000Bitmap()
{
    plat::TPicture::UnregisterGraphicClass(TJpeg2000Bitmap::NewGraphic);
}

}  // namespace pdf

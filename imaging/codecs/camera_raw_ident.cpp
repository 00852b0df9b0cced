// Identification of camera raw files: which container the file is (TIFF, CIFF, Minolta, Fuji,
// Phase One, Rollei, Foveon, Nucore, Contax, JPEG with Exif, or a headerless file known by its
// size), the camera's make and model, and from the camera table its geometry, colours and loader.
// Only headers and directories are read; every offset from the file is checked against the
// stream's size, and every walk ends.
#include "imaging/codecs/camera_raw_ident.h"

#include "imaging/codecs/codec_limits.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <set>
#include <utility>
#include <vector>

namespace imaging {

void set_raw_text(char (&field)[64], const char* text)
{
    std::strncpy(field, text, 63);
    field[63] = 0;
}

namespace {

// Reads a 64-byte text field of the file; a field without a zero keeps 63 characters.
void ReadText64(TCameraRawContext& ctx, char (&field)[64])
{
    raw_read(ctx, field, 64);
    field[63] = 0;
}

bool StartsWith(const char* text, const char* prefix) { return std::strncmp(text, prefix, std::strlen(prefix)) == 0; }

// A 32-bit value from a header as a geometry field; out-of-range values are refused later.
int32_t Geometry(uint32_t v) { return v > 0x7FFFFFFF ? 0x7FFFFFFF : int32_t(v); }

float Ratio(double num, double den) { return den != 0 ? float(num / den) : 0.0f; }

// ---- TIFF ----

// What a TIFF chain remembers between its entries.
struct TTiffWalk {
    uint32_t Width = 0;
    uint32_t Height = 0;
    int64_t StripOffset = 0;
    int64_t FirstStrip = 0;
};

// Directory entries one identification reads at most, over all its directories: real files
// have a few hundred, and overlapping or self-listing directories could otherwise make the walk
// quadratic in the file's size.
constexpr int64_t kTiffEntryBudget = 1 << 16;
// Sub-directories read from one entry.
constexpr uint32_t kMaxSubDirectories = 64;

// The entry count of a directory at the stream's position, held to the budget.
uint32_t EntryCount(TCameraRawContext& ctx, int64_t& budget)
{
    const int64_t n = std::min<int64_t>(read_u16(ctx), budget);
    budget -= n;
    return uint32_t(std::max<int64_t>(n, 0));
}

struct TTiffEntry {
    uint16_t Tag;
    uint16_t Type;
    uint32_t Count;
    uint32_t Value;
};

// An entry of a directory: a short value (with two bytes of padding) when the type is SHORT and
// shortCount allows, else a 32-bit value.
TTiffEntry ReadEntry(TCameraRawContext& ctx, bool shortAnyCount)
{
    TTiffEntry e;
    e.Tag = read_u16(ctx);
    e.Type = read_u16(ctx);
    e.Count = read_u32(ctx);
    if (e.Type == 3 && (shortAnyCount || e.Count < 3)) {
        e.Value = read_u16(ctx);
        raw_skip(ctx, 2);
    } else {
        e.Value = read_u32(ctx);
    }
    return e;
}

void scan_maker_note(TCameraRawContext& ctx, int64_t& budget)
{
    const uint16_t enclosingOrder = ctx.ByteOrder;
    char sig[10];
    raw_read(ctx, sig, 10);
    int64_t base = 0;
    if (std::memcmp(sig, "Nikon", 6) == 0) {
        // A TIFF header of its own follows the signature.
        base = raw_tell(ctx);
        ctx.ByteOrder = read_u16(ctx);
        raw_skip(ctx, 2);
        raw_seek(ctx, base + read_u32(ctx));
    } else {
        raw_skip(ctx, std::memcmp(sig, "OLYMP", 6) == 0 ? -2 : -10);
    }
    const uint32_t n = EntryCount(ctx, budget);
    for (uint32_t i = 0; i < n && !raw_at_end(ctx); ++i) {
        const TTiffEntry e = ReadEntry(ctx, true);
        const int64_t save = raw_tell(ctx);
        switch (e.Tag) {
        case 12: {
            raw_seek(ctx, base + e.Value);
            const double a = read_u32(ctx), b = read_u32(ctx), c = read_u32(ctx), d = read_u32(ctx);
            ctx.CameraRed = Ratio(a, b);
            ctx.CameraBlue = Ratio(c, d);
            break;
        }
        case 140: ctx.ToneCurveOffset = int64_t(e.Value) + base + 2112; break;
        case 150: ctx.ToneCurveOffset = int64_t(e.Value) + base + 2; break;
        case 151:
            if (std::strcmp(ctx.Model, "NIKON D100 ") == 0) {
                raw_seek(ctx, int64_t(e.Value) + base + 72);
                ctx.CameraRed = read_u16(ctx) / 256.0f;
                ctx.CameraBlue = read_u16(ctx) / 256.0f;
            } else if (std::strcmp(ctx.Model, "NIKON D2H") == 0 || std::strcmp(ctx.Model, "NIKON D70") == 0) {
                const bool d2h = ctx.Model[7] == '2';
                raw_seek(ctx, int64_t(e.Value) + base + (d2h ? 10 : 20));
                const double a = read_u16(ctx), b = read_u16(ctx), c = read_u16(ctx), d = read_u16(ctx);
                ctx.CameraRed = Ratio(a, b);
                ctx.CameraBlue = d2h ? Ratio(d, c) : Ratio(c, d);
            }
            break;
        case 4119: ctx.CameraRed = e.Value / 256.0f; break;
        case 4120: ctx.CameraBlue = e.Value / 256.0f; break;
        default: break;
        }
        raw_seek(ctx, save);
    }
    ctx.ByteOrder = enclosingOrder;
}

void scan_exif_directory(TCameraRawContext& ctx, int64_t base, int64_t& budget)
{
    const uint32_t n = EntryCount(ctx, budget);
    for (uint32_t i = 0; i < n && !raw_at_end(ctx); ++i) {
        TTiffEntry e;
        e.Tag = read_u16(ctx);
        e.Type = read_u16(ctx);
        e.Count = read_u32(ctx);
        e.Value = read_u32(ctx);
        const int64_t save = raw_tell(ctx);
        raw_seek(ctx, base + e.Value);
        // The date texts (36867, 36868) are not used.
        if (e.Tag == 37500 && (StartsWith(ctx.Make, "NIKON") || StartsWith(ctx.Make, "OLYMPUS")))
            scan_maker_note(ctx, budget);
        raw_seek(ctx, save);
    }
}

// A sub-directory at the stream's position, offsets relative to base.
void scan_tiff_subdirectory(TCameraRawContext& ctx, int64_t base, int64_t& budget)
{
    const uint32_t n = EntryCount(ctx, budget);
    for (uint32_t i = 0; i < n && !raw_at_end(ctx); ++i) {
        const TTiffEntry e = ReadEntry(ctx, false);
        const int64_t save = raw_tell(ctx);
        raw_seek(ctx, base + e.Value);
        switch (e.Tag) {
        case 256: ctx.SensorWidth = Geometry(e.Value); break;
        case 257: ctx.SensorHeight = Geometry(e.Value); break;
        case 259: ctx.TiffCompression = e.Value; break;
        case 262: ctx.KodakPhotometric = e.Value; break;
        case 273: ctx.DataOffset = e.Count == 1 ? int64_t(e.Value) : int64_t(read_u32(ctx)); break;
        case 291:
            ctx.ToneCurveOffset = e.Value;
            ctx.ToneCurveCount = e.Count;
            break;
        default: break;
        }
        raw_seek(ctx, save);
    }
}

void scan_tiff_directories(TCameraRawContext& ctx, int64_t base)
{
    TTiffWalk walk;
    int64_t budget = kTiffEntryBudget;
    raw_seek(ctx, base);
    ctx.ByteOrder = read_u16(ctx);
    raw_skip(ctx, 2);
    // A chain that comes back to a directory it has read would never end.
    std::set<int64_t> seen;
    while (budget > 0) {
        const int64_t ifd = base + read_u32(ctx);
        if (ifd == base || ifd >= ctx.StreamSize || !seen.insert(ifd).second)
            break;
        raw_seek(ctx, ifd);
        const uint32_t n = EntryCount(ctx, budget);
        for (uint32_t i = 0; i < n && !raw_at_end(ctx); ++i) {
            TTiffEntry e = ReadEntry(ctx, false);
            const int64_t save = raw_tell(ctx);
            const int64_t at = base + e.Value;
            raw_seek(ctx, at);
            switch (e.Tag) {
            case 17: ctx.CameraRed = e.Value / 256.0f; break;
            case 18: ctx.CameraBlue = e.Value / 256.0f; break;
            case 256: walk.Width = e.Value; break;
            case 257: walk.Height = e.Value; break;
            case 271: ReadText64(ctx, ctx.Make); break;
            case 272: ReadText64(ctx, ctx.Model); break;
            case 273:
                walk.StripOffset = e.Value;
                walk.FirstStrip = read_u32(ctx);
                break;
            case 291:
                ctx.ToneCurveOffset = e.Value;
                ctx.ToneCurveCount = e.Count;
                break;
            case 305: {
                // Files converted by other software are not camera files.
                char software[64];
                ReadText64(ctx, software);
                if (StartsWith(software, "Adobe"))
                    ctx.Make[0] = 0;
                break;
            }
            case 324:
                set_raw_text(ctx.Make, "Leaf");
                ctx.SensorWidth = Geometry(walk.Width);
                ctx.SensorHeight = Geometry(walk.Height);
                ctx.DataOffset = e.Count < 2 ? int64_t(e.Value) : int64_t(read_u32(ctx));
                break;
            case 330:
                if (e.Count > 2 && std::strcmp(ctx.Make, "Kodak") == 0)
                    e.Count = 2;
                if (e.Count < 2) {
                    scan_tiff_subdirectory(ctx, base, budget);
                } else {
                    for (uint32_t k = 0; k < std::min(e.Count, kMaxSubDirectories); ++k) {
                        const int64_t entry = at + 4 * int64_t(k);
                        if (entry >= ctx.StreamSize)
                            break;
                        raw_seek(ctx, entry);
                        raw_seek(ctx, base + read_u32(ctx));
                        scan_tiff_subdirectory(ctx, base, budget);
                    }
                }
                break;
            case 33405: ReadText64(ctx, ctx.ModelExtra); break;
            case 34665: scan_exif_directory(ctx, base, budget); break;
            default: break;  // 306, the date, is not used
            }
            raw_seek(ctx, save);
        }
    }
    if (StartsWith(ctx.Make, "OLYMPUS")) {
        ctx.Make[7] = 0;
        ctx.SensorWidth = Geometry(walk.Width);
        ctx.SensorHeight = Geometry(walk.Height + (walk.Height & 1));
        ctx.DataOffset = walk.FirstStrip;
    }
    if (std::strcmp(ctx.Make, "Canon") == 0 && std::strcmp(ctx.Model, "EOS D2000C") != 0)
        ctx.DataOffset = walk.StripOffset;
    if (ctx.Make[0] == 0 && walk.Width == 680 && walk.Height == 680) {
        set_raw_text(ctx.Make, "Imacon");
        set_raw_text(ctx.Model, "Ixpress");
    }
}

// ---- CIFF ----

// The 16-bit key words that mask a CRW file's white levels. No public description of the format
// gives them, so the slots are empty (the words read unmasked).
constexpr uint16_t kCiffWhiteKeys[2] = {0, 0};

constexpr int kCiffMaxDepth = 16;

struct TCiffWalk {
    int32_t WhiteIndex = -1;  // the white-balance index, shared by all heaps of the file
    int64_t RecordBudget = 1 << 16;  // records read over all heaps; real files have a few hundred
    std::set<std::pair<int64_t, int64_t>> Visited;  // offset and length of each heap read
};

// Reads four 16-bit values a, b, c, d: the red ratio b / a and the blue ratio c / d.
void ReadCiffPair(TCameraRawContext& ctx)
{
    const double a = read_u16(ctx), b = read_u16(ctx), c = read_u16(ctx), d = read_u16(ctx);
    ctx.CameraRed = Ratio(b, a);
    ctx.CameraBlue = Ratio(c, d);
}

void scan_ciff_heap(TCameraRawContext& ctx, TCiffWalk& walk, int64_t offset, int64_t length, int depth)
{
    // A heap lies inside the stream (and its parent, checked by the caller), is read once, and
    // nests at most kCiffMaxDepth deep: a heap that lists itself or its parent ends here.
    if (depth > kCiffMaxDepth || length < 4 || offset < 0 || offset > ctx.StreamSize - length ||
        !walk.Visited.insert({offset, length}).second)
        return;
    const int64_t end = offset + length;
    raw_seek(ctx, end - 4);
    const int64_t table = offset + read_u32(ctx);
    if (table >= end - 2)
        return;
    raw_seek(ctx, table);
    const int64_t count = std::min<int64_t>({int64_t(read_u16(ctx)), (end - table - 2) / 10, walk.RecordBudget});
    walk.RecordBudget -= count;
    for (int64_t i = 0; i < count; ++i) {
        const uint16_t type = read_u16(ctx);
        const uint32_t len = read_u32(ctx);
        const int64_t roff = int64_t(read_u32(ctx)) + offset;
        const int64_t save = raw_tell(ctx);
        const char* model = ctx.Model;
        switch (type) {
        case 0x080A: {
            raw_seek(ctx, roff);
            ReadText64(ctx, ctx.Make);
            raw_seek(ctx, roff + int64_t(std::strlen(ctx.Make)) + 1);
            ReadText64(ctx, ctx.Model);
            break;
        }
        case 0x102A:
            raw_seek(ctx, roff + 14);
            walk.WhiteIndex = read_u16(ctx);
            if (walk.WhiteIndex == 6 &&
                (std::strcmp(model, "Canon EOS DIGITAL REBEL") == 0 || std::strcmp(model, "Canon EOS 300D DIGITAL") == 0))
                walk.WhiteIndex = 7;
            break;
        case 0x102C:
            if (std::strcmp(model, "Canon PowerShot G1") == 0 || std::strcmp(model, "Canon PowerShot Pro90 IS") == 0) {
                raw_seek(ctx, roff + 120);
                ctx.WhiteTable[0][1] = uint16_t(read_u16(ctx) << 4);
                ctx.WhiteTable[0][0] = uint16_t(read_u16(ctx) << 4);
                ctx.WhiteTable[1][0] = uint16_t(read_u16(ctx) << 4);
                ctx.WhiteTable[1][1] = uint16_t(read_u16(ctx) << 4);
            } else {
                raw_seek(ctx, roff + 100);
                if (walk.WhiteIndex == 6 && read_u32(ctx) == 0) {
                    walk.WhiteIndex = 15;
                } else {
                    raw_seek(ctx, roff + 100);
                    ReadCiffPair(ctx);
                }
            }
            break;
        case 0x0032:
            if (std::strcmp(model, "Canon EOS D30") == 0) {
                raw_seek(ctx, roff + 72);
                ReadCiffPair(ctx);
            } else if (walk.WhiteIndex >= 0 && ctx.CameraRed == 0) {
                // Steps of the white-balance settings in the record; an index outside reads
                // the first.
                static constexpr int kStep[6] = {1, 2, 3, 4, 5, 1};
                const int s = walk.WhiteIndex < 6 ? kStep[walk.WhiteIndex] : 0;
                raw_seek(ctx, roff + 80 + 8 * s);
                ReadCiffPair(ctx);
            }
            break;
        case 0x10A9: {
            int32_t wbi = walk.WhiteIndex;
            if (std::strcmp(model, "Canon EOS 10D") == 0) {
                static constexpr int kIndex[10] = {0, 1, 3, 4, 5, 6, 0, 0, 2, 8};
                wbi = wbi >= 0 && wbi < 10 ? kIndex[wbi] : -1;
                walk.WhiteIndex = wbi;
            }
            // An index outside the record's settings has none to read.
            if (wbi < 0 || 8 * int64_t(wbi) + 10 > int64_t(len))
                break;
            raw_seek(ctx, roff + 8 * int64_t(wbi) + 2);
            const double a = read_u16(ctx), b = read_u16(ctx), c = read_u16(ctx), d = read_u16(ctx);
            ctx.CameraRed = Ratio(a, b);
            ctx.CameraBlue = Ratio(d, c);
            break;
        }
        case 0x1030:
            if (walk.WhiteIndex > 14) {
                raw_seek(ctx, roff);
                read_ciff_white_table(ctx, kCiffWhiteKeys);
            }
            break;
        case 0x1031:
            raw_seek(ctx, roff + 2);
            ctx.SensorWidth = read_u16(ctx);
            ctx.SensorHeight = read_u16(ctx);
            break;
        case 0x1835:
            raw_seek(ctx, roff);
            select_canon_tables(ctx, read_u32(ctx));
            break;
        default:
            if ((type >> 8) == 0x28 || (type >> 8) == 0x30) {
                // A sub-heap must lie inside this heap.
                if (roff >= offset && len <= uint64_t(end - roff))
                    scan_ciff_heap(ctx, walk, roff, len, depth + 1);
            }
            break;
        }
        raw_seek(ctx, save);
    }
}

// ---- Rollei, Foveon ----

void scan_rollei_header(TCameraRawContext& ctx)
{
    int64_t tileWidth = 0, tileHeight = 0;
    raw_seek(ctx, 0);
    char line[129];
    // Header lines of 128 bytes "NAME=value" up to the one starting "EOHD"; a file without it
    // ends at its end.
    while (!raw_at_end(ctx)) {
        raw_read(ctx, line, 128);
        line[128] = 0;
        if (std::strncmp(line, "EOHD", 4) == 0)
            break;
        char* eq = std::strchr(line, '=');
        if (eq == nullptr)
            continue;
        *eq = 0;
        const char* value = eq + 1;
        const long v = std::strtol(value, nullptr, 10);
        const int32_t v32 = int32_t(std::clamp<long>(v, 0, 0x7FFFFFFF));
        if (std::strcmp(line, "HDR") == 0)
            ctx.DataOffset = v32;
        else if (std::strcmp(line, "X  ") == 0)
            ctx.SensorWidth = v32;
        else if (std::strcmp(line, "Y  ") == 0)
            ctx.SensorHeight = v32;
        else if (std::strcmp(line, "TX ") == 0)
            tileWidth = v32;
        else if (std::strcmp(line, "TY ") == 0)
            tileHeight = v32;
    }
    ctx.DataOffset += tileWidth * tileHeight * 2;
    set_raw_text(ctx.Make, "Rollei");
    set_raw_text(ctx.Model, "d530flex");
}

void parse_foveon(TCameraRawContext& ctx)
{
    ctx.ByteOrder = 0x4949;
    const int64_t size = ctx.StreamSize;
    raw_seek(ctx, size - 4);
    const int64_t o = read_u32(ctx);
    if (o >= size)
        return;
    raw_seek(ctx, o);
    // The directory of sections: look for the camera-properties section "CAMF".
    bool found = false;
    while (!raw_at_end(ctx)) {
        if (read_u32(ctx) == 0x464D4143) {
            found = true;
            break;
        }
    }
    if (found) {
        int64_t n = read_u32(ctx);
        raw_seek(ctx, n + 8);
        n = n + 8 * int64_t(read_u32(ctx)) + 24;
        // The property texts lie between n and the directory, and inside the stream.
        int64_t length = (std::min(o, size) - n) / 2;
        if (n >= 0 && n < size && length > 0) {
            length = std::min(length, (size - n) / 2);
            std::vector<uint8_t> raw;
            std::vector<char> text;
            try {
                raw.resize(size_t(length) * 2);
                text.resize(size_t(length) + 1);
            } catch (const std::bad_alloc&) {
                raw_out_of_memory("parse_foveon()");
            }
            raw_seek(ctx, n);
            raw_read(ctx, raw.data(), int64_t(raw.size()));
            // 16-bit characters, little-endian: the low byte is the text.
            for (int64_t i = 0; i < length; ++i)
                text[size_t(i)] = char(raw[size_t(2 * i)]);
            text[size_t(length)] = 0;
            const char* p = text.data();
            const char* stop = text.data() + length;
            while (p < stop) {
                const size_t len = std::strlen(p);
                const char* next = p + len + 1;
                if (next < stop && (std::strcmp(p, "CAMMANUF") == 0 || std::strcmp(p, "CAMMODEL") == 0)) {
                    char(&field)[64] = p[4] == 'A' ? ctx.Make : ctx.Model;
                    set_raw_text(field, next);
                }
                p = next;
            }
        }
    }
    raw_seek(ctx, 248);
    ctx.SensorWidth = Geometry(read_u32(ctx));
    ctx.SensorHeight = Geometry(read_u32(ctx));
}

// ---- Headerless files known by their size ----

struct TSizeRow {
    int64_t Size;
    const char* Make;
    const char* Model;
};

constexpr TSizeRow kSizeRows[] = {
    {62464, "Kodak", "DC20"},          {124928, "Kodak", "DC20"},           {2465792, "NIKON", "E950"},
    {2940928, "NIKON", "E2100"},       {4771840, "NIKON", "E990"},          {5865472, "NIKON", "E4500"},
    {5869568, "NIKON", "E4300"},       {787456, "Creative", "PC-CAM 600"},  {1976352, "Casio", "QV-2000UX"},
    {3217760, "Casio", "QV-3*00EX"},   {6218368, "Casio", "QV-5700"},       {7684000, "Casio", "QV-4000"},
    {9313536, "Casio", "EX-P600"},     {4841984, "Pentax", "Optio S"},      {6114240, "Pentax", "Optio S4"},
    {12582980, "Sinar", ""},
};

void TrimTrailingSpaces(char* text)
{
    size_t n = std::strlen(text);
    while (n > 0 && text[n - 1] == ' ')
        text[--n] = 0;
}

}  // namespace

void read_ciff_white_table(TCameraRawContext& ctx, const uint16_t (&keys)[2])
{
    raw_skip(ctx, 2);
    if (read_u32(ctx) != 0x80008 || read_u32(ctx) == 0)
        return;
    const int bits = read_u16(ctx);
    if (bits != 10 && bits != 12)
        return;
    uint32_t buffer = 0;
    int count = 0;
    int key = 0;
    for (int row = 0; row < 8; ++row) {
        for (int col = 0; col < 8; ++col) {
            if (count < bits) {
                buffer = buffer << 16 | uint16_t(read_u16(ctx) ^ keys[key]);
                key ^= 1;
                count += 16;
            }
            count -= bits;
            const uint32_t entry = (buffer >> count) & ((1u << bits) - 1);
            ctx.WhiteTable[row][col] = uint16_t(entry << (14 - bits));
        }
    }
}

int identify_camera(TCameraRawContext& ctx)
{
    ctx.SensorHeight = ctx.SensorWidth = 0;
    ctx.Make[0] = ctx.Model[0] = ctx.ModelExtra[0] = 0;
    std::memset(ctx.WhiteTable, 0, sizeof ctx.WhiteTable);
    ctx.CameraRed = ctx.CameraBlue = 0;
    ctx.DataOffset = ctx.ToneCurveOffset = 0;
    ctx.TiffCompression = 0;
    ctx.SkipStuffedZero = false;

    TRawIdentHead head;
    head.FileSize = ctx.StreamSize;
    const int64_t fsize = head.FileSize;
    ctx.ByteOrder = read_u16(ctx);
    const int64_t hlen = read_u32(ctx);
    raw_seek(ctx, 0);
    raw_read(ctx, head.Bytes, 32);
    const uint8_t* h = head.Bytes;
    auto headIs = [h](int at, const char* text) { return std::memcmp(h + at, text, std::strlen(text)) == 0; };

    int phaseOne = -1;
    for (int p = 0; p + 8 <= 32 && phaseOne < 0; ++p)
        if (headIs(p, "MMMMRawT"))
            phaseOne = p;

    bool nucore = false;
    if (phaseOne >= 0) {
        set_raw_text(ctx.Make, "Phase One");
        ctx.DataOffset = phaseOne;
        raw_seek(ctx, phaseOne + 8);
        raw_skip(ctx, int64_t(read_u32(ctx)) + 136);
        ctx.SensorWidth = Geometry(read_u32(ctx));
        raw_skip(ctx, 12);
        ctx.SensorHeight = Geometry(read_u32(ctx));
    } else if (ctx.ByteOrder == 0x4949 || ctx.ByteOrder == 0x4D4D) {
        if (headIs(6, "HEAPCCDR")) {
            ctx.DataOffset = hlen;
            TCiffWalk walk;
            scan_ciff_heap(ctx, walk, hlen, fsize - hlen, 0);
            if (walk.WhiteIndex == 0 && std::strcmp(ctx.Model, "Canon EOS D30") == 0)
                ctx.CameraRed = -1;
        } else {
            scan_tiff_directories(ctx, 0);
            // A NEF whose directories give no raw size is a converted or damaged file.
            if (StartsWith(ctx.Make, "NIKON") && ctx.SensorWidth == 0)
                ctx.Make[0] = 0;
        }
    } else if (h[0] == 0 && h[1] == 'M' && h[2] == 'R' && h[3] == 'M') {
        scan_tiff_directories(ctx, 48);
        raw_seek(ctx, 4);
        ctx.DataOffset = int64_t(read_u32(ctx)) + 8;
        raw_seek(ctx, 24);
        ctx.SensorHeight = read_u16(ctx);
        ctx.SensorWidth = read_u16(ctx);
        raw_seek(ctx, 12);
        raw_skip(ctx, int64_t(read_u32(ctx)) + 4);
        raw_skip(ctx, int64_t(read_u32(ctx)) + 12);
        const double a = read_u16(ctx), b = read_u16(ctx), c = read_u16(ctx), d = read_u16(ctx);
        ctx.CameraRed = Ratio(a, b);
        ctx.CameraBlue = Ratio(d, c);
    } else if (h[0] == 0xFF && h[1] == 0xD8 && h[2] == 0xFF && h[3] == 0xE1 && headIs(6, "Exif")) {
        raw_seek(ctx, 4);
        raw_seek(ctx, int64_t(read_u16(ctx)) + 4);
        if (read_byte(ctx) != 0xFF)
            scan_tiff_directories(ctx, 12);
    } else if (headIs(0, "BM")) {
        ctx.DataOffset = 4096;
        ctx.ByteOrder = 0x4949;
        raw_seek(ctx, 38);
        const uint32_t xres = read_u32(ctx);
        if (xres == 2834 && read_u32(ctx) == 2834) {
            set_raw_text(ctx.Model, "BMQ");
            nucore = true;
        }
    } else if (headIs(0, "BR")) {
        set_raw_text(ctx.Model, "RAW");
        nucore = true;
    } else if (headIs(25, "ARECOYK")) {
        set_raw_text(ctx.Make, "CONTAX");
        set_raw_text(ctx.Model, "N DIGITAL");
    } else if (headIs(0, "FUJIFILM")) {
        raw_seek(ctx, 84);
        scan_tiff_directories(ctx, int64_t(read_u32(ctx)) + 12);
        ctx.ByteOrder = 0x4D4D;
        raw_seek(ctx, 100);
        ctx.DataOffset = read_u32(ctx);
    } else if (headIs(0, "DSC-Image")) {
        scan_rollei_header(ctx);
    } else if (headIs(0, "FOVb")) {
        parse_foveon(ctx);
    } else {
        for (const TSizeRow& row : kSizeRows)
            if (fsize == row.Size) {
                set_raw_text(ctx.Make, row.Make);
                set_raw_text(ctx.Model, row.Model);
                break;
            }
    }
    if (nucore) {
        set_raw_text(ctx.Make, "Nucore");
        ctx.ByteOrder = 0x4949;
        raw_seek(ctx, 10);
        ctx.DataOffset += read_u32(ctx);
        raw_skip(ctx, 4);
        ctx.SensorWidth = Geometry(read_u32(ctx));
        ctx.SensorHeight = Geometry(read_u32(ctx));
        if (ctx.Model[0] == 'B' && ctx.SensorWidth == 2597) {
            ctx.SensorWidth = 2598;
            ctx.DataOffset -= 4096;
        }
    }

    // One spelling per maker; Kodak's texts are cut to their fixed field width.
    static const char* const kMakers[] = {"Canon", "NIKON", "Kodak", "PENTAX", "MINOLTA", "Minolta", "Konica"};
    for (const char* maker : kMakers)
        if (std::strstr(ctx.Make, maker) != nullptr)
            set_raw_text(ctx.Make, maker);
    if (StartsWith(ctx.Make, "KODAK")) {
        ctx.Make[16] = 0;
        ctx.Model[16] = 0;
    }
    TrimTrailingSpaces(ctx.Make);
    TrimTrailingSpaces(ctx.Model);
    const size_t makeLen = std::strlen(ctx.Make);
    if (makeLen > 0 && StartsWith(ctx.Model, ctx.Make)) {
        // The model repeats the make and a separator: drop both (a model equal to the make
        // becomes empty).
        const size_t modelLen = std::strlen(ctx.Model);
        const size_t cut = std::min(modelLen, makeLen + 1);
        std::memmove(ctx.Model, ctx.Model + cut, modelLen - cut + 1);
    }
    if (ctx.Make[0] == 0)
        return 1;

    ctx.Loader = nullptr;
    ctx.LoaderArgs = TRawLoaderArgs();
    ctx.Height = ctx.SensorHeight;
    ctx.Width = ctx.SensorWidth;
    ctx.MarginTop = ctx.MarginLeft = 0;
    ctx.ColorCount = 3;
    ctx.FilterPattern = 0x94949494;
    ctx.BlackLevel = 0;
    ctx.IsCMY = ctx.IsFoveon = ctx.UseMatrix = false;
    for (float& m : ctx.Multipliers)
        m = 1;
    ctx.StretchX = ctx.StretchY = 1;
    ctx.WhiteLevel = 0x4000;

    ctx.IsCanon = std::strcmp(ctx.Make, "Canon") == 0;
    if (ctx.IsCanon) {
        if (!headIs(6, "HEAPCCDR")) {
            ctx.FilterPattern = 0x61616161;
            ctx.Loader = &huffman_diff_load_raw;
        } else if (ctx.SensorWidth != 0) {
            ctx.Loader = &canon_compressed_load_raw;
        }
    }
    if (std::strcmp(ctx.Make, "NIKON") == 0)
        ctx.Loader = nikon_data_compressed(ctx) ? &nikon_compressed_load_raw : &nikon_12bit_load_raw;

    if (!apply_camera_table(ctx, head))
        return 1;

    if (ctx.Loader == nullptr || ctx.Height == 0)
        return 1;
    if (ctx.SensorHeight == 0)
        ctx.SensorHeight = ctx.Height;
    if (ctx.SensorWidth == 0)
        ctx.SensorWidth = ctx.Width;
    // Geometry from headers: a sensor no camera has, margins outside it, an image too small to
    // develop (its border is dropped) or beyond the codecs' limit, or data outside the file are
    // refused.
    constexpr int32_t kMaxSide = 65535;
    if (ctx.Height < 3 || ctx.Width < 3 || ctx.Height > kMaxSide || ctx.Width > kMaxSide || ctx.SensorHeight < 0 ||
        ctx.SensorWidth < 0 || ctx.SensorHeight > kMaxSide || ctx.SensorWidth > kMaxSide || ctx.MarginTop < 0 ||
        ctx.MarginLeft < 0 || ctx.DataOffset < 0 || ctx.DataOffset >= fsize ||
        !CodecImageFits(int64_t(ctx.Width) * ctx.StretchX, int64_t(ctx.Height) * ctx.StretchY))
        return 1;

    if (ctx.ColorCount == 4 && !ctx.UseMatrix)
        derive_gmcy_matrix(ctx);
    if (ctx.UseMatrix)
        for (int c = 0; c < ctx.ColorCount; ++c) {
            ctx.Matrix[0][c] *= ctx.RedScale;
            ctx.Matrix[2][c] *= ctx.BlueScale;
        }
    if (ctx.FourColorRGB && ctx.FilterPattern != 0 && ctx.ColorCount == 3) {
        // The second green of each pair of rows becomes a colour of its own.
        for (int s = 0; s < 32; s += 4) {
            const uint32_t group = (ctx.FilterPattern >> s) & 15;
            if (group == 9)
                ctx.FilterPattern |= 2u << s;
            else if (group == 6)
                ctx.FilterPattern |= 8u << s;
        }
        ctx.ColorCount = 4;
        ctx.Multipliers[3] = ctx.Multipliers[1];
        if (ctx.UseMatrix)
            for (int r = 0; r < 3; ++r) {
                ctx.Matrix[r][1] /= 2;
                ctx.Matrix[r][3] = ctx.Matrix[r][1];
            }
    }
    raw_seek(ctx, ctx.DataOffset);
    return 0;
}

}  // namespace imaging

// Photoshop reader: header, colour table, image resources, layers with their channels, merged
// image. Lengths, counts and rectangles come from the file: each is checked against the bytes left
// and the codec's image limit before anything is allocated, and a row never writes past its
// buffer or its bitmap.
#include "imaging/codecs/codec_bytes.h"
#include "imaging/codecs/codec_limits.h"
#include "imaging/codecs/jpeg_codec.h"
#include "imaging/codecs/psd_codec.h"
#include "imaging/codecs/packbits.h"
#include "imaging/core/qxbitmap.h"
#include "imaging/core/qxicc.h"
#include "imaging/core/qxstreams.h"
#include "imaging/io/color_conversion.h"
#include "imaging/io/qxioparams.h"
#include "imaging/views/qxlayer.h"
#include "platform/streams.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <vector>

namespace imaging {

namespace {

struct TPSDReadContext {
    plat::TStream* Stream = nullptr;
    TQXIOParams* Params = nullptr;
    uint16_t Channels = 0;
    uint32_t Height = 0;
    uint32_t Width = 0;
    uint16_t Depth = 0;
    uint16_t ColorMode = 0;
    std::vector<uint8_t> ColorTable;  // 768 bytes or none
    int32_t TransparentIndex = -1;
    TPSDLayerList* Layers = nullptr;
    bool LoadLayers = false;
    TQXProgressRec* Progress = nullptr;
    TQXBitmap* Bitmap = nullptr;
    bool ThumbnailLoaded = false;
    bool ICCPresent = false;
    std::vector<uint32_t> RowCounts;  // RLE only
    size_t RowIndex = 0;
    size_t RowTotal = 0;
    uint32_t RawCount = 0;
    uint16_t Compression = 0;
    int64_t HeldBytes = 0;       // bitmaps of the layers read so far
    bool AlphaExpected = false;  // the picture being read has a transparency channel
};

bool ReadBE16(plat::TStream& s, uint16_t& v)
{
    uint8_t b[2];
    if (!ReadExact(s, b, 2)) return false;
    v = GetBE16(b);
    return true;
}

bool ReadBE32(plat::TStream& s, uint32_t& v)
{
    uint8_t b[4];
    if (!ReadExact(s, b, 4)) return false;
    v = GetBE32(b);
    return true;
}

int64_t BytesLeft(plat::TStream& s) { return std::max<int64_t>(0, s.Size() - s.Position()); }

void Report(TPSDReadContext& ctx, int32_t per)
{
    if (ctx.Progress->OnProgress) ctx.Progress->OnProgress(ctx.Progress->Sender, per);
}

int64_t RowBytes(int64_t width, int32_t depth) { return (width * depth + 7) / 8; }

// The row-count table of one channel (or of all channels of the merged image): for RLE read from
// the file; raw rows all have the full row length, so no table is kept for them.
bool ReadRowCounts(TPSDReadContext& ctx, int64_t rows, int64_t rowBytes)
{
    ctx.RowCounts.clear();
    ctx.RowIndex = 0;
    ctx.RowTotal = rows > 0 ? static_cast<size_t>(rows) : 0;
    ctx.RawCount = static_cast<uint32_t>(std::min<int64_t>(rowBytes, UINT32_MAX));
    if (rows <= 0 || ctx.Compression != 1) return true;
    if (rows * 2 > BytesLeft(*ctx.Stream)) return false;
    std::vector<uint8_t> raw(static_cast<size_t>(rows) * 2);
    if (!ReadExact(*ctx.Stream, raw.data(), rows * 2)) return false;
    ctx.RowCounts.resize(static_cast<size_t>(rows));
    for (int64_t i = 0; i < rows; ++i) ctx.RowCounts[static_cast<size_t>(i)] = GetBE16(&raw[static_cast<size_t>(i) * 2]);
    return true;
}

uint32_t NextRowCount(TPSDReadContext& ctx)
{
    if (ctx.RowIndex >= ctx.RowTotal) return 0;
    const size_t i = ctx.RowIndex++;
    return ctx.Compression == 1 ? ctx.RowCounts[i] : ctx.RawCount;
}

// One row into row (zero-filled past what the file gives).
void ReadChannelRow(TPSDReadContext& ctx, std::vector<uint8_t>& row, std::vector<uint8_t>& packed)
{
    std::fill(row.begin(), row.end(), 0);
    if (ctx.RowIndex >= ctx.RowTotal) return;
    const uint32_t count = NextRowCount(ctx);
    if (ctx.Compression == 0) {
        const int64_t take = std::min<int64_t>(count, static_cast<int64_t>(row.size()));
        ctx.Stream->Read(row.data(), take);
        if (count > take) ctx.Stream->Seek(std::min<int64_t>(count - take, BytesLeft(*ctx.Stream)), plat::soCurrent);
    } else if (ctx.Compression == 1) {
        packed.resize(count);
        const int64_t got = count ? ctx.Stream->Read(packed.data(), count) : 0;
        PackBitsDecode(packed.data(), got, row.data(), static_cast<int64_t>(row.size()));
    }
}

// Passes over rows of a channel no rule decodes.
void SkipRows(TPSDReadContext& ctx, int64_t rows)
{
    if (ctx.Compression > 1) return;
    int64_t bytes = 0;
    for (int64_t i = 0; i < rows && ctx.RowIndex < ctx.RowTotal; ++i) bytes += NextRowCount(ctx);
    ctx.Stream->Seek(std::min<int64_t>(bytes, BytesLeft(*ctx.Stream)), plat::soCurrent);
}

TQXPixelFormat ChannelFormat(int32_t depth, int32_t mode)
{
    if (depth == 1 && mode == 0) return qx1g;
    if (depth == 8) {
        switch (mode) {
        case 1: case 7: case 8: return qx8g;
        case 2: return qx8p;
        case 3: return qx24RGB;
        case 4: return qxCMYK;
        case 9: return qxCIELab;
        default: return qxNull;
        }
    }
    if (depth == 16) {
        switch (mode) {
        case 1: case 8: return qx16g;
        case 3: return qxRGB48;
        case 4: return qxCMYK;
        case 9: return qxCIELab;
        default: return qxNull;
        }
    }
    return qxNull;
}

// Colour channels of the table's formats; the channel after them (or -1) is the transparency.
int32_t ColourChannels(TQXPixelFormat f)
{
    switch (f) {
    case qx8g: case qx16g: case qx8p: case qx1g: return 1;
    case qx24RGB: case qxRGB48: case qxCIELab: return 3;
    case qxCMYK: return 4;
    default: return 0;
    }
}

// Whether a bitmap of width x height in fmt may be allocated for the channel whose rows come
// next: its rows must be able to fill it (raw rows are what they are; a PackBits row of n bytes
// gives at most 64 n), and the bitmap, an alpha channel and the copy made by the conversion to
// qx24RGB must fit the byte limit together with the layers already held. Counts what it allows.
bool ChannelFits(TPSDReadContext& ctx, int64_t width, int64_t height, TQXPixelFormat fmt, int32_t depth)
{
    if (ctx.Compression > 1) return false;  // zip data: nothing here decodes it
    int64_t dataBytes = 0;
    for (size_t i = ctx.RowIndex; i < ctx.RowTotal && i < ctx.RowIndex + static_cast<size_t>(height); ++i)
        dataBytes += ctx.Compression == 1 ? int64_t(ctx.RowCounts[i]) : int64_t(ctx.RawCount);
    dataBytes = std::min(dataBytes, BytesLeft(*ctx.Stream));
    if (ctx.Compression == 1) dataBytes *= 64;
    if (!CodecDataCanFill(width * height, dataBytes * 8 / depth)) return false;
    int64_t bytes = CodecBitmapBytes(width, height, PixelFormatBitCount[fmt]);
    if (ctx.AlphaExpected || (fmt == qx8p && ctx.TransparentIndex >= 0)) bytes += CodecBitmapBytes(width, height, 8);
    if (!ctx.Params->NativePixelFormat && fmt != qx1g && fmt != qx24RGB) bytes += CodecBitmapBytes(width, height, 24);
    const int64_t tables = int64_t(ctx.RowCounts.size()) * 4;
    if (!CodecBytesFit(ctx.HeldBytes + bytes + tables)) return false;
    ctx.HeldBytes += bytes;
    return true;
}

// Decodes one channel of width x height into target. Rows of a channel no rule decodes are not
// consumed; the caller skips the channel by its recorded length.
bool ReadChannel(TPSDReadContext& ctx, TQXBitmap& target, int64_t width, int64_t height, int32_t c, int32_t mode,
                 int32_t depth)
{
    const TQXPixelFormat fmt = ChannelFormat(depth, mode);
    if (fmt == qxNull || width <= 0 || height <= 0) return false;
    const int32_t colours = ColourChannels(fmt);
    const bool alpha = (c == -1 || c == colours) && fmt != qx1g && fmt != qx8p;
    if (!alpha && (c < 0 || c >= colours)) return false;
    if (!CodecImageFits(width, height)) return false;
    if (target.GetWidth() != width || target.GetHeight() != height || target.GetPixelFormat() != fmt) {
        if (!ChannelFits(ctx, width, height, fmt, depth)) return false;
        if (!target.Allocate(static_cast<int32_t>(width), static_cast<int32_t>(height), fmt)) return false;
    }
    if (fmt == qx8p) {
        // Without its 768-byte colour table an indexed image shows as a grey ramp.
        const bool table = ctx.ColorTable.size() == 768;
        TQXRGB* pal = target.GetPalette();
        for (int i = 0; pal && i < 256 && i < target.GetPaletteLen(); ++i) {
            const uint8_t g = static_cast<uint8_t>(i);
            pal[i] = table ? TQXRGB{ctx.ColorTable[static_cast<size_t>(512 + i)],
                                    ctx.ColorTable[static_cast<size_t>(256 + i)], ctx.ColorTable[static_cast<size_t>(i)]}
                           : TQXRGB{g, g, g};
        }
    }
    TQXBitmap* alphaMap = alpha || (fmt == qx8p && ctx.TransparentIndex >= 0) ? target.GetAlphaChannel() : nullptr;
    const int64_t rowBytes = RowBytes(width, depth);
    std::vector<uint8_t> row(static_cast<size_t>(rowBytes)), packed;
    const size_t w = static_cast<size_t>(width);
    for (int64_t y = 0; y < height; ++y) {
        if (ctx.Progress->IsAborting()) return false;
        ReadChannelRow(ctx, row, packed);
        const int32_t yy = static_cast<int32_t>(y);
        if (alpha) {
            uint8_t* dst = alphaMap->GetScanline(yy);
            if (depth == 16)
                for (size_t x = 0; x < w; ++x) dst[x] = row[x * 2];
            else
                std::memcpy(dst, row.data(), w);
            continue;
        }
        uint8_t* dst = target.GetScanline(yy);
        switch (fmt) {
        case qx1g:
            for (size_t i = 0; i < row.size(); ++i) dst[i] = static_cast<uint8_t>(~row[i]);
            break;
        case qx8g:
            std::memcpy(dst, row.data(), w);
            break;
        case qx8p:
            std::memcpy(dst, row.data(), w);
            if (alphaMap) {
                uint8_t* a = alphaMap->GetScanline(yy);
                for (size_t x = 0; x < w; ++x) a[x] = row[x] == ctx.TransparentIndex ? 0 : 255;
            }
            break;
        case qx16g:
            for (size_t x = 0; x < w; ++x) {
                dst[x * 2] = row[x * 2 + 1];
                dst[x * 2 + 1] = row[x * 2];
            }
            break;
        case qx24RGB:
            for (size_t x = 0; x < w; ++x) dst[x * 3 + static_cast<size_t>(2 - c)] = row[x];
            break;
        case qxRGB48:
            for (size_t x = 0; x < w; ++x) {
                dst[x * 6 + static_cast<size_t>(c) * 2] = row[x * 2 + 1];
                dst[x * 6 + static_cast<size_t>(c) * 2 + 1] = row[x * 2];
            }
            break;
        case qxCMYK:
            for (size_t x = 0; x < w; ++x) dst[x * 4 + static_cast<size_t>(c)] = depth == 16 ? row[x * 2] : row[x];
            break;
        case qxCIELab: {
            const uint8_t off = c == 0 ? 0 : 128;
            for (size_t x = 0; x < w; ++x)
                dst[x * 3 + static_cast<size_t>(c)] = static_cast<uint8_t>((depth == 16 ? row[x * 2] : row[x]) - off);
            break;
        }
        default: break;
        }
    }
    if (alphaMap) alphaMap->RecomputeFull();
    return true;
}

void HandleResource(TPSDReadContext& ctx, uint16_t id, const std::vector<uint8_t>& data)
{
    TQXIOParams& p = *ctx.Params;
    switch (id) {
    case 1005:
        if (data.size() >= 12) {
            p.SetDpiX(static_cast<int32_t>(GetBE32(&data[0]) / 65536));
            p.SetDpiY(static_cast<int32_t>(GetBE32(&data[8]) / 65536));
        }
        break;
    case 1028: p.IPTCInfo.LoadFromBuffer(data.data(), static_cast<int64_t>(data.size())); break;
    case 1036: {
        if (data.size() <= 28) break;
        TQXMemStream js(data.data() + 28, static_cast<int64_t>(data.size()) - 28);
        if (!p.EXIFThumbnail) p.EXIFThumbnail = std::make_unique<TQXBitmap>();
        TQXIOParams tmp;
        std::atomic<bool> abort{false};
        TQXProgressRec pr;
        pr.Aborting = &abort;
        try {
            ReadJPEGStream(js, nullptr, *p.EXIFThumbnail, tmp, pr, false, false, false, false, false, false, -1, false);
        } catch (...) {
            abort = true;
        }
        if (p.LoadEXIFThumbnail && ctx.Bitmap && !abort && !p.EXIFThumbnail->IsEmpty()) {
            ctx.LoadLayers = false;
            ctx.Bitmap->Assign(p.EXIFThumbnail.get());
            ctx.ThumbnailLoaded = true;
        }
        break;
    }
    case 1039:
        p.GetInputICC().LoadFromBuffer(data.data(), static_cast<int32_t>(data.size()));
        ctx.ICCPresent = true;
        break;
    case 1047:
        if (data.size() >= 2) ctx.TransparentIndex = GetBE16(&data[0]);
        break;
    case 1060: p.XMPInfo.assign(reinterpret_cast<const char*>(data.data()), data.size()); break;
    default: break;
    }
}

void ReadImageResources(TPSDReadContext& ctx)
{
    plat::TStream& s = *ctx.Stream;
    uint32_t len32 = 0;
    if (!ReadBE32(s, len32)) return;
    const int64_t sectionEnd = s.Position() + std::min<int64_t>(len32, BytesLeft(s));
    int64_t left = std::min<int64_t>(len32, BytesLeft(s));
    while (left > 0) {
        if (s.Position() & 1) {
            s.Seek(1, plat::soCurrent);
            if (--left <= 0) break;
        }
        uint8_t sig[4];
        if (left < 4 || !ReadExact(s, sig, 4)) break;
        left -= 4;
        if (std::memcmp(sig, "8BIM", 4) != 0) break;
        uint16_t id = 0;
        uint32_t size = 0;
        uint8_t nameLen = 0;
        if (!ReadBE16(s, id) || !ReadExact(s, &nameLen, 1)) break;
        // The name is a Pascal string padded to an even size (the usual empty one: two zeros).
        const int64_t nameBytes = (1 + int64_t(nameLen) + 1) & ~int64_t(1);
        s.Seek(std::min<int64_t>(nameBytes - 1, BytesLeft(s)), plat::soCurrent);
        if (!ReadBE32(s, size)) break;
        if (size > 0 && static_cast<int64_t>(size) <= BytesLeft(s)) {
            std::vector<uint8_t> data(size);
            if (!ReadExact(s, data.data(), size)) break;
            HandleResource(ctx, id, data);
            left -= 6 + nameBytes + int64_t(size);
        } else {
            break;
        }
    }
    s.SetPosition(sectionEnd);
}

struct LayerRecord {
    int32_t Top = 0, Left = 0, Bottom = 0, Right = 0;
    struct Channel {
        int16_t Id = 0;
        uint32_t Length = 0;
    };
    std::vector<Channel> Channels;
    int32_t MaskTop = 0, MaskLeft = 0, MaskBottom = 0, MaskRight = 0;
};

bool ReadLayerRecord(TPSDReadContext& ctx, LayerRecord& rec, TQXLayer& layer)
{
    plat::TStream& s = *ctx.Stream;
    uint8_t head[18];
    if (!ReadExact(s, head, 18)) return false;
    rec.Top = static_cast<int32_t>(GetBE32(head));
    rec.Left = static_cast<int32_t>(GetBE32(head + 4));
    rec.Bottom = static_cast<int32_t>(GetBE32(head + 8));
    rec.Right = static_cast<int32_t>(GetBE32(head + 12));
    const uint16_t channels = GetBE16(head + 16);
    if (static_cast<int64_t>(channels) * 6 > BytesLeft(s)) return false;
    for (uint16_t i = 0; i < channels; ++i) {
        uint8_t e[6];
        if (!ReadExact(s, e, 6)) return false;
        rec.Channels.push_back({static_cast<int16_t>(GetBE16(e)), GetBE32(e + 2)});
    }
    uint8_t blend[16];
    if (!ReadExact(s, blend, 16)) return false;
    const uint8_t opacity = blend[8], clipping = blend[9], flags = blend[10];
    const uint32_t extra = GetBE32(blend + 12);
    const int64_t extraStart = s.Position();
    const int64_t extraEnd = extraStart + std::min<int64_t>(extra, BytesLeft(s));
    uint32_t maskLen = 0;
    if (ReadBE32(s, maskLen) && maskLen > 0) {
        uint8_t m[20] = {};
        const int64_t take = std::min<int64_t>(maskLen, 20);
        if (ReadExact(s, m, take) && take >= 16) {
            rec.MaskTop = static_cast<int32_t>(GetBE32(m));
            rec.MaskLeft = static_cast<int32_t>(GetBE32(m + 4));
            rec.MaskBottom = static_cast<int32_t>(GetBE32(m + 8));
            rec.MaskRight = static_cast<int32_t>(GetBE32(m + 12));
        }
        if (maskLen > take) s.SetPosition(std::min<int64_t>(s.Position() + (maskLen - take), extraEnd));
    }
    uint32_t rangesLen = 0;
    if (s.Position() + 4 <= extraEnd && ReadBE32(s, rangesLen))
        s.SetPosition(std::min<int64_t>(s.Position() + rangesLen, extraEnd));
    uint8_t nameLen = 0;
    plat::ByteString name;
    if (s.Position() < extraEnd && ReadExact(s, &nameLen, 1)) {
        nameLen = static_cast<uint8_t>(std::min<int64_t>(nameLen, extraEnd - s.Position()));
        name.resize(nameLen);
        const int64_t got = nameLen ? s.Read(name.data(), nameLen) : 0;
        name.resize(static_cast<size_t>(std::max<int64_t>(0, got)));
    }
    layer.PosX = rec.Left;
    layer.PosY = rec.Top;
    layer.Transparency = opacity;
    layer.Visible = (flags & 2) == 0;
    layer.Cropped = clipping == 0;
    if (name.size() > 1023) name.resize(1023);
    layer.Name = name;
    s.SetPosition(extraEnd);
    return true;
}

void ReadLayers(TPSDReadContext& ctx)
{
    plat::TStream& s = *ctx.Stream;
    uint32_t sectionLen = 0;
    if (!ReadBE32(s, sectionLen)) return;
    const int64_t P = s.Position();
    const int64_t sectionEnd = P + std::min<int64_t>(sectionLen, BytesLeft(s));
    if (sectionLen == 0) return;
    uint32_t infoLen = 0;
    uint16_t count16 = 0;
    if (!ReadBE32(s, infoLen) || !ReadBE16(s, count16)) {
        s.SetPosition(sectionEnd);
        return;
    }
    const int32_t n = std::abs(static_cast<int32_t>(static_cast<int16_t>(count16)));
    if ((n > 1 && !ctx.LoadLayers) || !ctx.Layers) {
        s.SetPosition(sectionEnd);
        ctx.Layers = nullptr;  // no clean-up: nothing was added
        return;
    }
    TPSDLayerList& list = *ctx.Layers;
    const size_t first = list.size();
    std::vector<LayerRecord> recs;
    // A record takes at least 34 bytes: a count beyond what the section holds is a lie.
    if (static_cast<int64_t>(n) * 34 > sectionEnd - s.Position()) {
        s.SetPosition(sectionEnd);
        return;
    }
    for (int32_t i = 0; i < n; ++i) {
        auto layer = std::make_unique<TQXLayer>(nullptr, false, nullptr);
        LayerRecord rec;
        if (!ReadLayerRecord(ctx, rec, *layer)) break;
        recs.push_back(std::move(rec));
        list.push_back(layer.release());
    }
    // The layers are walked by an index w that masks are placed right after. The list is kept as
    // its part up to w, in `list`, and the part after w, reversed, in `after`: placing a mask and
    // moving on cost nothing whatever the number of layers. w may run past the end, as an index
    // may; `after` is then empty.
    size_t w = first;
    std::vector<TQXLayer*> after;
    struct TPutBack {
        TPSDLayerList& List;
        std::vector<TQXLayer*>& After;
        ~TPutBack() { List.insert(List.end(), After.rbegin(), After.rend()); }
    } putBack{list, after};
    // Nothing reallocates later: a record places one mask at the most.
    list.reserve(list.size() + recs.size());
    after.reserve(list.size() + recs.size());
    if (first + 1 < list.size()) {
        after.assign(list.rbegin(), list.rend() - static_cast<std::ptrdiff_t>(first + 1));
        list.resize(first + 1);
    }
    const auto inList = [&] { return w < list.size() + after.size(); };
    const auto advance = [&] {
        ++w;
        if (w < list.size() + after.size() && !after.empty()) {
            list.push_back(after.back());
            after.pop_back();
        }
    };
    for (size_t li = 0; li < recs.size(); ++li) {
        const LayerRecord& rec = recs[li];
        const int64_t lw = int64_t(rec.Right) - rec.Left, lh = int64_t(rec.Bottom) - rec.Top;
        // A layer has one user mask: further mask channels of the record are passed over like
        // channels no rule decodes, so that a record cannot fill the list with mask layers.
        bool masked = false;
        for (const auto& ch : rec.Channels) {
            if (ctx.Progress->IsAborting()) break;
            const int64_t start = s.Position();
            uint16_t comp = 0;
            if (!ReadBE16(s, comp)) break;
            ctx.Compression = comp;
            bool decoded = false;
            if (ch.Id == -2 && masked) {
                // passed over below
            } else if (ch.Id == -2) {
                masked = true;
                auto mask = std::make_unique<TQXLayer>(nullptr, false, nullptr);
                mask->PosX = rec.MaskLeft;
                mask->PosY = rec.MaskTop;
                mask->IsMask = true;
                mask->Visible = false;
                const int64_t mw = int64_t(rec.MaskRight) - rec.MaskLeft, mh = int64_t(rec.MaskBottom) - rec.MaskTop;
                // Mask rows follow the file's depth; 16-bit masks keep their high bytes.
                const int32_t depth = ctx.Depth == 16 ? 16 : 8;
                ctx.AlphaExpected = false;
                if (mw > 0 && mh > 0 && CodecImageFits(mw, mh) && ReadRowCounts(ctx, mh, RowBytes(mw, depth))) {
                    TQXBitmap grey;
                    decoded = ReadChannel(ctx, grey, mw, mh, 0, 1, depth);
                    if (decoded && depth == 16) grey.SetPixelFormat(qx8g);
                    if (decoded) mask->Bitmap->AssignImage(grey);
                }
                // Right after w, or at the end when w is past it.
                if (inList())
                    after.push_back(mask.release());
                else
                    list.push_back(mask.release());
            } else {
                if (inList() && list.back()->IsMask) advance();
                ctx.AlphaExpected = std::any_of(rec.Channels.begin(), rec.Channels.end(), [&](const auto& other) {
                    return other.Id == -1 ||
                           other.Id >= ColourChannels(ChannelFormat(ctx.Depth, ctx.ColorMode));
                });
                if (inList() && lw > 0 && lh > 0 && CodecImageFits(lw, lh) &&
                    ReadRowCounts(ctx, lh, RowBytes(lw, ctx.Depth)))
                    decoded = ReadChannel(ctx, *list.back()->Bitmap, lw, lh, ch.Id, ctx.ColorMode, ctx.Depth);
            }
            // Every channel ends where its recorded length says (zip channels and those no rule
            // decodes included); a length past the section is clamped to it.
            const int64_t end = std::min<int64_t>(start + int64_t(ch.Length), sectionEnd);
            if (ch.Length >= 2 || !decoded) s.SetPosition(std::max(end, start + 2));
        }
        advance();
        Report(ctx, static_cast<int32_t>(static_cast<double>(li) / static_cast<double>(n) * 100.0));
    }
    list.insert(list.end(), after.rbegin(), after.rend());
    after.clear();
    // Drop empty layers, and the mask layer that followed one (also when it is the last: left
    // behind it would mask the layer before). The kept ones close up in one pass.
    size_t kept = first;
    for (size_t i = first; i < list.size();) {
        TQXBitmap* b = list[i]->Bitmap;
        if (!b || b->GetWidth() == 0 || b->GetHeight() == 0) {
            delete list[i++];
            if (i < list.size() && list[i]->IsMask) delete list[i++];
        } else {
            list[kept++] = list[i++];
        }
    }
    list.resize(kept);
    s.SetPosition(std::min<int64_t>(P + 4 + int64_t(infoLen), sectionEnd));
    s.SetPosition(sectionEnd);
}

void ToRGB(TPSDReadContext& ctx, TQXBitmap& b)
{
    if (b.GetPixelFormat() == qx1g || b.GetPixelFormat() == qx24RGB || b.IsEmpty()) return;
    TQXIOParams& p = *ctx.Params;
    if (ctx.ICCPresent && ColorManagementEnabled && p.GetInputICC().IsValid() && !p.GetInputICC().Applied() &&
        p.GetDefaultICC().IsValid()) {
        if (p.GetInputICC().ConvertBitmap(b, qx24RGB, &p.GetDefaultICC())) return;
    }
    b.SetPixelFormat(qx24RGB);
}

}  // namespace

bool IsPSDStream(plat::TStream& Stream)
{
    const int64_t pos = Stream.Position();
    uint8_t h[26];
    const bool got = ReadExact(Stream, h, 26);
    Stream.SetPosition(pos);
    if (!got) return false;
    const uint16_t channels = GetBE16(h + 12), depth = GetBE16(h + 22), mode = GetBE16(h + 24);
    return std::memcmp(h, "8BPS", 4) == 0 && GetBE16(h + 4) == 1 && channels >= 1 && channels <= 24 && depth >= 1 &&
           depth <= 16 && mode < 10;
}

void ReadPSDStream(plat::TStream& Stream, TQXBitmap* Bitmap, TQXIOParams& Params, TPSDLayerList* Layers,
                   bool LoadLayers, TQXProgressRec& Progress)
{
    TPSDReadContext ctx;
    ctx.Stream = &Stream;
    ctx.Params = &Params;
    ctx.Layers = Layers;
    ctx.LoadLayers = LoadLayers;
    ctx.Progress = &Progress;
    Report(ctx, 0);
    uint8_t h[26];
    if (!ReadExact(Stream, h, 26) || std::memcmp(h, "8BPS", 4) != 0 || GetBE16(h + 4) != 1) {
        Progress.SetAborting();
        return;
    }
    ctx.Channels = GetBE16(h + 12);
    ctx.Height = GetBE32(h + 14);
    ctx.Width = GetBE32(h + 18);
    ctx.Depth = GetBE16(h + 22);
    ctx.ColorMode = GetBE16(h + 24);
    if (ctx.Channels < 1 || ctx.Channels > 24 || ctx.Depth < 1 || ctx.Depth > 16 || ctx.ColorMode >= 10 ||
        ctx.Width > 0x7FFFFFFF || ctx.Height > 0x7FFFFFFF) {
        Progress.SetAborting();
        return;
    }
    // A bitmap kept in platform storage is filled through a working copy handed over at the end.
    std::unique_ptr<TQXBitmap> working;
    if (Bitmap && Bitmap->Location() == qxTBitmap) {
        working = std::make_unique<TQXBitmap>();
        ctx.Bitmap = working.get();
    } else {
        ctx.Bitmap = Bitmap;
    }
    Params.SetImageCount(1);
    Params.Width = static_cast<int32_t>(ctx.Width);
    Params.StoredWidth = static_cast<int32_t>(ctx.Width);
    Params.Height = static_cast<int32_t>(ctx.Height);
    Params.StoredHeight = static_cast<int32_t>(ctx.Height);
    Params.BitsPerSample = ctx.Depth;
    Params.SamplesPerPixel = ctx.Channels;
    Params.SetDpiX(96);
    Params.SetDpiY(96);

    uint32_t modeLen = 0;
    if (ReadBE32(Stream, modeLen)) {
        if (modeLen == 768) {
            ctx.ColorTable.resize(768);
            if (!ReadExact(Stream, ctx.ColorTable.data(), 768)) ctx.ColorTable.clear();
        } else {
            Stream.Seek(std::min<int64_t>(modeLen, BytesLeft(Stream)), plat::soCurrent);
        }
    }
    ReadImageResources(ctx);
    const size_t before = Layers ? Layers->size() : 0;
    ReadLayers(ctx);

    const bool noLayers = !ctx.LoadLayers || !Layers || Layers->size() == before;
    if (noLayers && ctx.Bitmap && !(Params.LoadEXIFThumbnail && ctx.ThumbnailLoaded)) {
        uint16_t comp = 0;
        const int64_t w = ctx.Width, hgt = ctx.Height;
        if (ReadBE16(Stream, comp) && w > 0 && hgt > 0 && CodecImageFits(w, hgt)) {
            ctx.Compression = comp;
            ctx.AlphaExpected = ctx.Channels > ColourChannels(ChannelFormat(ctx.Depth, ctx.ColorMode));
            if (ReadRowCounts(ctx, int64_t(ctx.Channels) * hgt, RowBytes(w, ctx.Depth))) {
                for (int32_t c = 0; c < ctx.Channels && !Progress.IsAborting(); ++c) {
                    const size_t startRow = ctx.RowIndex;
                    if (!ReadChannel(ctx, *ctx.Bitmap, w, hgt, c, ctx.ColorMode, ctx.Depth)) {
                        // A channel no rule decodes still takes its rows.
                        ctx.RowIndex = startRow;
                        SkipRows(ctx, hgt);
                    }
                }
            }
        }
    }
    if (!Params.NativePixelFormat) {
        if (Layers)
            for (size_t i = before; i < Layers->size(); ++i)
                if (!(*Layers)[i]->IsMask && (*Layers)[i]->Bitmap) ToRGB(ctx, *(*Layers)[i]->Bitmap);
        if (ctx.Bitmap && !ctx.ThumbnailLoaded) ToRGB(ctx, *ctx.Bitmap);
    }
    if (working) Bitmap->Assign(working.get());
}

}  // namespace imaging

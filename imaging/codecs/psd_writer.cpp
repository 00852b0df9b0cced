// Photoshop writer. Every channel goes out in one pass: the row-count table is reserved by moving
// forward and the counts are written back when the channel is done, and each layer channel's length is
// written back into the layer record, so the stream must allow seeking back.
#include "imaging/codecs/codec_bytes.h"
#include "imaging/codecs/jpeg_codec.h"
#include "imaging/codecs/packbits.h"
#include "imaging/codecs/psd_codec.h"
#include "imaging/core/qxbitmap.h"
#include "imaging/core/qxicc.h"
#include "imaging/io/qxioparams.h"
#include "imaging/proc/vantrelproc.h"
#include "imaging/views/qxlayer.h"
#include "platform/streams.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <memory>
#include <vector>

namespace imaging {

namespace {

void W8(plat::TStream& s, uint8_t v) { s.Write(&v, 1); }
// Writes the low 16 bits of v high byte first; W32 does the same with all four bytes.
void W16(plat::TStream& s, uint32_t v)
{
    uint8_t b[2];
    PutBE16(b, v);
    s.Write(b, 2);
}
void W32(plat::TStream& s, uint32_t v)
{
    uint8_t b[4];
    PutBE32(b, v);
    s.Write(b, 4);
}
// Overwrites four bytes at pos with v and returns to the previous position, so a length reserved
// earlier with W32(S, 0) can be filled in once the bytes it counts have been written.
void At32(plat::TStream& s, int64_t pos, uint32_t v)
{
    const int64_t here = s.Position();
    s.SetPosition(pos);
    W32(s, v);
    s.SetPosition(here);
}

// Colour mode and depth of a pixel format; mode -1 when the format cannot be written.
struct TPSDKind {
    // Mode -1 is the marker that Run tests to refuse a format.
    int32_t Mode = -1;
    int32_t Depth = 0;
};

// Maps a pixel format to the file's mode and depth. qx32RGB gets the same pair as qx24RGB, and
// WriteRows and ColourChannels skip its fourth byte. Any format not listed, qxNull included, gives
// Mode -1.
TPSDKind KindOf(TQXPixelFormat f)
{
    switch (f) {
    case qx1g: return {0, 1};
    case qx8p: return {2, 8};
    case qx8g: return {1, 8};
    case qx16g: return {1, 16};
    case qx24RGB: return {3, 8};
    case qxCMYK: return {4, 8};
    case qxRGB48: return {3, 16};
    case qxCIELab: return {9, 8};
    case qx32RGB: return {3, 8};
    default: return {};
    }
}

// Turns a file mode and depth back into the format that layer bitmaps are converted to, so their
// samples match the merged image's. The 32-bit RGB case comes back as qx24RGB, and an unknown mode
// gives qxNull.
TQXPixelFormat LayerFormat(const TPSDKind& k)
{
    switch (k.Mode) {
    case 0: return qx1g;
    case 1: return k.Depth == 16 ? qx16g : qx8g;
    case 2: return qx8p;
    case 3: return k.Depth == 16 ? qxRGB48 : qx24RGB;
    case 4: return qxCMYK;
    case 9: return qxCIELab;
    default: return qxNull;
    }
}

// Does nothing when no progress callback is set.
void Report(TQXProgressRec& p, int32_t per)
{
    if (p.OnProgress) p.OnProgress(p.Sender, per);
}

// Writes one channel's rows, packed, filling the row-count table at tablePos.
// kind: 0 colour channel t, 1 transparency, 2 a mask bitmap's bytes.
void WriteRows(plat::TStream& s, TQXBitmap& bmp, int kind, int32_t t, int32_t depth, int64_t tablePos)
{
    const int32_t w = bmp.GetWidth(), h = bmp.GetHeight();
    const TQXPixelFormat f = bmp.GetPixelFormat();
    // Bytes in one file row. A 1-bit channel of ten pixels needs (10 + 7) / 8 = 2 bytes. A 16-bit
    // channel of 10 pixels needs 20, and so does a 16-bit mask, whose bitmap holds 8-bit samples.
    const int32_t rowBytes =
        kind == 2 ? (depth == 16 ? w * 2 : w) : (depth == 1 ? (w + 7) / 8 : w * (depth / 8));
    // At least one byte, so row.data() stays usable when the width is zero.
    std::vector<uint8_t> row(static_cast<size_t>(std::max(rowBytes, 1)));
    // PackBits can grow data by one header byte per 128 literal bytes, and the two extra bytes
    // cover the rest; 300 row bytes get 300 + 2 + 2 = 304.
    std::vector<uint8_t> packed(row.size() + row.size() / 128 + 2);
    // Stride of one pixel in the bitmap's scanline. qx32RGB is named separately so that its four
    // bytes are stepped over, although only three channels are written.
    const int32_t bytesPer = f == qx32RGB ? 4 : PixelFormatBitCount[f] / 8;
    TQXBitmap* alpha = kind == 1 ? bmp.GetAlphaChannel() : nullptr;
    // The channel's row-count table, written in one piece when the rows are done.
    std::vector<uint8_t> counts(size_t(h) * 2);
    for (int32_t y = 0; y < h; ++y) {
        uint8_t* r = row.data();
        if (kind == 1) {
            const uint8_t* a = alpha->GetScanline(y);
            // Alpha samples are 8-bit. For a 16-bit file each is multiplied by 257, so 255 becomes
            // 65535 and 128 becomes 32896, and the result is stored high byte first.
            if (depth == 16)
                for (int32_t x = 0; x < w; ++x) PutBE16(r + x * 2, uint32_t(a[x]) * 257);
            else
                std::memcpy(r, a, static_cast<size_t>(w));
        } else if (kind == 2) {
            // PrepareLayers converts masks to qx8g, so their scanlines are read one byte per
            // pixel, like the alpha plane.
            const uint8_t* m = bmp.GetScanline(y);
            if (depth == 16)
                for (int32_t x = 0; x < w; ++x) PutBE16(r + x * 2, uint32_t(m[x]) * 257);
            else
                std::memcpy(r, m, static_cast<size_t>(w));
        } else {
            const uint8_t* src = bmp.GetScanline(y);
            if (depth == 1) {
                // The bitmap's bits are inverted on the way out, so a set bit in the bitmap
                // becomes a clear bit in the file. Whole bytes are copied, pad bits included.
                for (int32_t i = 0; i < rowBytes; ++i) r[i] = static_cast<uint8_t>(~src[i]);
                // Bits past the width stay 0 (white) in the file.
                if (w % 8) r[rowBytes - 1] &= static_cast<uint8_t>(0xFF << (8 - w % 8));
            } else if (depth == 8) {
                // 24- and 32-bit RGB scanlines keep their colour bytes in reverse, so file channel
                // t takes byte 2 - t: red (t 0) comes from byte 2 and blue (t 2) from byte 0.
                // Other formats keep their channel order.
                const int32_t byte = (f == qx24RGB || f == qx32RGB) && t < 3 ? 2 - t : t;
                // Lab's second and third channels get 128 added with 8-bit wraparound, which flips
                // their top bit: a stored 0 is written as 128, and 200 as 72.
                const uint8_t add = f == qxCIELab && t > 0 ? 128 : 0;
                for (int32_t x = 0; x < w; ++x) r[x] = static_cast<uint8_t>(src[x * bytesPer + byte] + add);
            } else {
                for (int32_t x = 0; x < w; ++x) {
                    uint16_t v;
                    // 16-bit samples are read in the bitmap's native byte order through memcpy,
                    // which needs no alignment, and are rewritten high byte first. Channel t sits
                    // at byte offset t * 2 of each pixel.
                    std::memcpy(&v, src + x * bytesPer + t * 2, 2);
                    PutBE16(r + x * 2, v);
                }
            }
        }
        // Each row is packed on its own, so the row-count table holds one entry per row.
        const int64_t n = PackBitsEncode(r, rowBytes, packed.data());
        s.Write(packed.data(), n);
        // Row counts are 16-bit big-endian values, two bytes per row.
        PutBE16(counts.data() + 2 * size_t(y), static_cast<uint32_t>(n));
    }
    // The table sits before the rows, so the stream jumps back to fill it and then returns to the
    // end of this channel's data, where the next write continues.
    const int64_t here = s.Position();
    s.SetPosition(tablePos);
    s.Write(counts.data(), int64_t(counts.size()));
    s.SetPosition(here);
}

// Holds one save's inputs. Run is the entry point: it runs PrepareLayers first, so no bytes go out
// if a layer cannot be sized, and then writes the header, the image resources, the layer section
// and the merged image in file order.
struct TPSDWriter {
    plat::TStream& S;
    TQXIOParams& Params;
    TQXProgressRec& Progress;
    TPSDLayerList& Layers;
    // The merged picture. It may be null, in which case Run writes nothing.
    TQXBitmap* Bitmap;
    // Set by Run from Bitmap before anything is written. WriteRows gets every channel's depth from
    // it.
    TPSDKind Kind;

    // The layers' bitmaps as written: copies, so that a save leaves the caller's layers (a view's)
    // as they were. Index by list position; masks become qx8g.
    std::vector<std::unique_ptr<TQXBitmap>> Work;

    // False when a layer could not be scaled to its size: written at another size, its record
    // would not match its pixels.
    bool PrepareLayers()
    {
        // Rebuilt on each call. An entry stays null for each skipped layer, and LayerInfo leaves
        // such layers out of the count, the records and the channel data.
        Work.clear();
        Work.resize(Layers.size());
        // The format comes from the merged picture, or, when there is none, from the first layer's
        // bitmap. Without either, or with a format KindOf rejects, every Work entry stays null and
        // the function returns true, leaving the decision to Run's own checks.
        TQXBitmap* ref = Bitmap ? Bitmap : (!Layers.empty() ? Layers.front()->Bitmap : nullptr);
        if (!ref) return true;
        const TPSDKind k = KindOf(ref->GetPixelFormat());
        if (k.Mode < 0) return true;
        // One processor is reused for every layer, with undo off. It is attached to each copy only
        // while that copy is being resampled.
        TVantrelProc proc(nullptr);
        proc.SetAutoUndo(false);
        for (size_t i = 0; i < Layers.size(); ++i) {
            TQXLayer* layer = Layers[i];
            if (!layer->Bitmap || layer->Bitmap->IsEmpty()) continue;
            auto b = std::make_unique<TQXBitmap>();
            b->Assign(layer->Bitmap);
            // Masks are converted to 8-bit grey and other layers to the file's format, before any
            // resampling.
            const TQXPixelFormat f = layer->IsMask ? qx8g : LayerFormat(k);
            if (b->GetPixelFormat() != f) b->SetPixelFormat(f);
            const int32_t dw = layer->GetWidth(), dh = layer->GetHeight();
            // A zero or negative target side leaves the copy at its own size. Otherwise a 40x30
            // copy of a layer that reports 80x60 is resampled to 80x60, with the layer's filter or
            // rfNone when the layer does not ask for one.
            if (dw > 0 && dh > 0 && (b->GetWidth() != dw || b->GetHeight() != dh)) {
                proc.SetAttachedBitmap(b.get());
                proc.Resample(dw, dh, layer->UseResampleFilter ? layer->ResampleFilter : rfNone);
                proc.SetAttachedBitmap(nullptr);
                // Returning here leaves later Work entries null, but Run aborts on false before
                // reading them.
                if (b->GetWidth() != dw || b->GetHeight() != dh) return false;
            }
            // Every layer carries a transparency channel, except in 1-bit files, which have none.
            if (k.Depth != 1 && !layer->IsMask) b->GetAlphaChannel();
            Work[i] = std::move(b);
        }
        return true;
    }

    // One image resource block: signature, id, two zero bytes for an empty name and its pad, the
    // 32-bit size, then the data without padding.
    void Resource(uint16_t id, const void* data, uint32_t size)
    {
        // Each block starts at an even stream offset. The pad byte for an odd-sized block before
        // it is written here, and the pad for the last block is written by ImageResources.
        if (S.Position() & 1) W8(S, 0);
        S.Write("8BIM", 4);
        W16(S, id);
        W16(S, 0);
        W32(S, size);
        S.Write(data, size);
    }

    void ImageResources()
    {
        // Start of the section's 32-bit length, which is filled in at the end.
        const int64_t R = S.Position();
        W32(S, 0);
        uint8_t res[16];
        // Each resolution is the integer DPI in 16.16 fixed point followed by two 16-bit fields of
        // 1, so 300 dpi is stored as 300 * 65536 = 19660800. X and Y use the same eight-byte
        // layout.
        PutBE32(res, static_cast<uint32_t>(int64_t(Params.DpiX) * 65536));
        PutBE16(res + 4, 1);
        PutBE16(res + 6, 1);
        PutBE32(res + 8, static_cast<uint32_t>(int64_t(Params.DpiY) * 65536));
        PutBE16(res + 12, 1);
        PutBE16(res + 14, 1);
        Resource(1005, res, 16);
        // No transparent index (resource 1047) is named: an indexed picture with transparency
        // is written as RGB, and in one without, the index would only hide opaque pixels.
        if (Params.IPTCInfo.GetCount() > 0) {
            std::unique_ptr<uint8_t[]> buf;
            int64_t size = 0;
            // An empty buffer from SaveToBuffer writes no block.
            Params.IPTCInfo.SaveToBuffer(buf, size, false);
            if (size > 0) Resource(1028, buf.get(), static_cast<uint32_t>(size));
        }
        if (Params.InputICC && Params.InputICC->RawLength() > 0)
            Resource(1039, Params.InputICC->Raw(), static_cast<uint32_t>(Params.InputICC->RawLength()));
        // Thumbnail writes its own block, and writes none if encoding fails.
        if (Params.EXIFThumbnail && !Params.EXIFThumbnail->IsEmpty()) Thumbnail();
        if (!Params.XMPInfo.empty())
            Resource(1060, Params.XMPInfo.data(), static_cast<uint32_t>(Params.XMPInfo.size()));
        if (S.Position() & 1) W8(S, 0);
        // Size - R - 4 counts every byte after the length field, the final pad included. It equals
        // Position - R - 4 here because all writing has happened at the end of the stream.
        At32(S, R, static_cast<uint32_t>(S.Size() - R - 4));
    }

    void Thumbnail()
    {
        // The 28-byte header is reserved first so the JPEG can be encoded straight after it. The
        // header is filled in once the JPEG's size is known.
        plat::TMemoryStream ms;
        const uint8_t zeros[28] = {};
        ms.Write(zeros, 28);
        TQXIOParams jp;
        // A local abort flag and fresh parameters: the thumbnail encode never sees the caller's
        // progress or settings.
        std::atomic<bool> abort{false};
        TQXProgressRec pr;
        pr.Aborting = &abort;
        try {
            // Any exception from the encoder, or an abort it signals, drops the thumbnail. Nothing
            // has been written to S at that point.
            WriteJPEGStream(ms, *Params.EXIFThumbnail, jp, pr);
        } catch (...) {
            return;
        }
        if (abort) return;
        // The bytes after the reserved header are the JPEG alone.
        const int64_t jpegSize = ms.Size() - 28;
        TQXBitmap& t = *Params.EXIFThumbnail;
        ms.SetPosition(0);
        // Six 32-bit and two 16-bit fields fill exactly the 28 bytes: a format field of 1, width,
        // height, row bytes, total bytes, JPEG size, 24 bits per pixel and one plane.
        W32(ms, 1);
        W32(ms, static_cast<uint32_t>(t.GetWidth()));
        W32(ms, static_cast<uint32_t>(t.GetHeight()));
        // Row bytes are width * 3 with no padding, so a 160-pixel-wide thumbnail gives 480, and a
        // 160x120 one gives 57600 in total.
        W32(ms, static_cast<uint32_t>(t.GetWidth() * 3));
        W32(ms, static_cast<uint32_t>(int64_t(t.GetWidth()) * t.GetHeight() * 3));
        W32(ms, static_cast<uint32_t>(jpegSize));
        W16(ms, 24);
        W16(ms, 1);
        Resource(1036, ms.Memory(), static_cast<uint32_t>(ms.Size()));
    }

    // True when the picture has an alpha channel with a pixel below 255.
    static bool HasTransparency(TQXBitmap& b)
    {
        // A picture without an alpha channel is never transparent. The scan stops at the first
        // pixel below 255.
        TQXBitmap* a = b.HasAlphaChannel() ? b.GetAlphaChannel() : nullptr;
        if (a == nullptr) return false;
        for (int32_t y = 0; y < a->GetHeight(); ++y) {
            const uint8_t* row = a->GetScanline(y);
            for (int32_t x = 0; x < a->GetWidth(); ++x)
                if (row[x] != 255) return true;
        }
        return false;
    }

    // qx32RGB counts as three colour channels, matching what KindOf writes for it. Other formats
    // report their own count.
    static int32_t ColourChannels(TQXBitmap& b)
    {
        return b.GetPixelFormat() == qx32RGB ? 3 : b.GetChannelCount();
    }

    void LayerInfo()
    {
        // Start of the layer-info length, which is written back after the last layer's channel
        // data.
        const int64_t T = S.Position();
        W32(S, 0);
        int32_t count = 0;
        // Only layers that are not masks and have a prepared bitmap become records.
        for (size_t i = 0; i < Layers.size(); ++i)
            if (!Layers[i]->IsMask && Work[i]) ++count;
        W16(S, static_cast<uint32_t>(count));
        // Where each layer's channel lengths go: transparency, up to four colours, mask.
        std::vector<std::array<int64_t, 6>> lengthAt(Layers.size());
        for (size_t i = 0; i < Layers.size(); ++i) {
            TQXLayer& l = *Layers[i];
            if (l.IsMask || !Work[i]) continue;
            // A mask belongs to the layer directly before it in the list. A mask with no such
            // layer, or a mask whose copy was skipped, is never written.
            TQXBitmap* maskBitmap = i + 1 < Layers.size() && Layers[i + 1]->IsMask ? Work[i + 1].get() : nullptr;
            TQXLayer* mask = maskBitmap ? Layers[i + 1] : nullptr;
            TQXBitmap& b = *Work[i];
            // The record's rectangle is top, left, bottom, right, taken from the layer's position
            // and the prepared bitmap's size.
            W32(S, static_cast<uint32_t>(l.PosY));
            W32(S, static_cast<uint32_t>(l.PosX));
            W32(S, static_cast<uint32_t>(l.PosY + b.GetHeight()));
            W32(S, static_cast<uint32_t>(l.PosX + b.GetWidth()));
            const int32_t colours = ColourChannels(b);
            // 1-bit files carry no transparency channel, even when the copy has one.
            const bool hasAlpha = b.HasAlphaChannel() && Kind.Depth != 1;
            // The channel count is the colours, plus one for transparency and one for the mask
            // when each is present.
            W16(S, static_cast<uint32_t>(colours + (hasAlpha ? 1 : 0) + (mask ? 1 : 0)));
            auto& at = lengthAt[i];
            // -1 marks a slot with no channel. The second loop skips transparency and mask when
            // their slot is -1.
            at.fill(-1);
            if (hasAlpha) {
                // Each channel entry is a 16-bit id and a 32-bit length placeholder: 0xFFFF for
                // transparency, 0..3 for colours and 0xFFFE for the mask. The placeholder's
                // position is kept for the second loop.
                W16(S, 0xFFFF);
                at[0] = S.Position();
                W32(S, 0);
            }
            for (int32_t c = 0; c < colours && c < 4; ++c) {
                W16(S, static_cast<uint32_t>(c));
                at[static_cast<size_t>(1 + c)] = S.Position();
                W32(S, 0);
            }
            if (mask) {
                W16(S, 0xFFFE);
                at[5] = S.Position();
                W32(S, 0);
            }
            S.Write("8BIMnorm", 8);
            // Layer transparency is clamped to a byte, so 300 becomes 255 and -5 becomes 0.
            W8(S, static_cast<uint8_t>(std::clamp(l.Transparency, 0, 255)));
            W8(S, 0);
            // The flags byte is 2 when the layer is hidden and 0 when it is visible.
            W8(S, l.Visible ? 0 : 2);
            W8(S, 0);
            // Start of the extra-data length, which covers the mask data, blending ranges, name
            // and padding.
            const int64_t E = S.Position();
            W32(S, 0);
            if (mask) {
                // The mask data is 20 bytes: four 32-bit edges (16 bytes), two single bytes and a
                // 16-bit zero.
                W32(S, 20);
                W32(S, static_cast<uint32_t>(mask->PosY));
                W32(S, static_cast<uint32_t>(mask->PosX));
                W32(S, static_cast<uint32_t>(mask->PosY + maskBitmap->GetHeight()));
                W32(S, static_cast<uint32_t>(mask->PosX + maskBitmap->GetWidth()));
                W8(S, 0);
                W8(S, 0);
                W16(S, 0);
            } else {
                W32(S, 0);
            }
            // Empty blending ranges.
            W32(S, 0);
            // The length byte holds at most 255.
            const size_t nameLen = std::min<size_t>(l.Name.size(), 255);
            W8(S, static_cast<uint8_t>(nameLen));
            S.Write(l.Name.data(), static_cast<int64_t>(nameLen));
            while ((S.Position() - E - 4) % 4) W8(S, 1);
            // Name padding makes the extra data a multiple of four. A two-letter name without a
            // mask gives 4 + 4 + 1 + 2 = 11 bytes, so one pad byte brings it to 12.
            At32(S, E, static_cast<uint32_t>(S.Position() - E - 4));
        }
        // Channel data follows all the records, in the same layer and channel order, so each
        // reserved length is matched with the data written here.
        for (size_t i = 0; i < Layers.size(); ++i) {
            TQXLayer& l = *Layers[i];
            if (!l.IsMask && Work[i]) {
                TQXBitmap* maskBitmap = i + 1 < Layers.size() && Layers[i + 1]->IsMask ? Work[i + 1].get() : nullptr;
                TQXBitmap& b = *Work[i];
                const auto& at = lengthAt[i];
                // Writes one channel: compression 1, then a row-count table reserved by seeking
                // two bytes per row, then the rows. The length written back runs from the
                // compression word to the channel's end.
                auto channel = [&](int64_t lenPos, TQXBitmap& src, int kind, int32_t t) {
                    const int64_t C = S.Position();
                    W16(S, 1);
                    const int64_t table = S.Position();
                    S.Seek(2 * int64_t(src.GetHeight()), plat::soCurrent);
                    WriteRows(S, src, kind, t, Kind.Depth, table);
                    if (lenPos >= 0) At32(S, lenPos, static_cast<uint32_t>(S.Position() - C));
                };
                if (at[0] >= 0) channel(at[0], b, 1, 0);
                for (int32_t c = 0; c < ColourChannels(b) && c < 4; ++c) channel(at[static_cast<size_t>(1 + c)], b, 0, c);
                if (maskBitmap && at[5] >= 0) channel(at[5], *maskBitmap, 2, 0);
            }
            // Progress runs over list positions, masks included, so three entries report 0, 33 and
            // 66.
            Report(Progress, static_cast<int32_t>(static_cast<double>(i) / static_cast<double>(Layers.size()) * 100.0));
        }
        // The length of everything after the field, the channel data included.
        At32(S, T, static_cast<uint32_t>(S.Size() - T - 4));
    }

    void Run()
    {
        // Layers are prepared before the checks, so a layer that fails to resample aborts the save
        // before any byte is written.
        const bool prepared = PrepareLayers();
        Kind = KindOf(Bitmap ? Bitmap->GetPixelFormat() : qxNull);
        // Sides past 30000 need the large document format, which this writer does not make.
        if (!prepared || Kind.Mode < 0 || Bitmap->IsEmpty() || Bitmap->GetWidth() > 30000 || Bitmap->GetHeight() > 30000) {
            // Aborting here writes nothing. A null Bitmap is caught by the mode test, since
            // KindOf(qxNull) gives Mode -1, which ends the condition before Bitmap->IsEmpty() is
            // reached.
            Progress.SetAborting();
            return;
        }
        TQXBitmap& b = *Bitmap;
        // Transparency goes after the colour channels, where readers take the merged image's
        // alpha from; bilevel and indexed pictures have none of their own.
        const bool alpha = Kind.Depth != 1 && Kind.Mode != 2 && b.GetPixelFormat() != qx32RGB && HasTransparency(b);
        // The header count includes the merged transparency channel, which is written after the
        // colour channels.
        const int32_t colours = b.GetChannelCount();
        const int32_t channels = colours + (alpha ? 1 : 0);
        // File header: signature, version 1, six reserved zero bytes, channels, height, width,
        // depth and mode.
        S.Write("8BPS", 4);
        W16(S, 1);
        const uint8_t zeros[6] = {};
        S.Write(zeros, 6);
        W16(S, static_cast<uint32_t>(channels));
        W32(S, static_cast<uint32_t>(b.GetHeight()));
        W32(S, static_cast<uint32_t>(b.GetWidth()));
        W16(S, static_cast<uint32_t>(Kind.Depth));
        W16(S, static_cast<uint32_t>(Kind.Mode));
        // Paletted pictures carry a 768-byte colour table in three planes: all 256 reds, then the
        // greens, then the blues. Entries past the bitmap's palette length stay 0.
        if (b.GetPixelFormat() == qx8p) {
            W32(S, 768);
            uint8_t table[768] = {};
            TQXRGB* pal = b.GetPalette();
            for (int32_t i = 0; pal && i < 256 && i < b.GetPaletteLen(); ++i) {
                table[i] = pal[i].r;
                table[256 + i] = pal[i].g;
                table[512 + i] = pal[i].b;
            }
            S.Write(table, 768);
        } else {
            W32(S, 0);
        }
        ImageResources();
        // Length of the layer and mask section. It stays 0 when there are no layers.
        const int64_t L = S.Position();
        W32(S, 0);
        if (!Layers.empty()) {
            LayerInfo();
            // A zero-length global mask block closes the section before its length is filled in.
            W32(S, 0);
            At32(S, L, static_cast<uint32_t>(S.Size() - L - 4));
        }
        // The merged image uses compression 1 with one row-count table for all channels, reserved
        // by seeking past 2 * height * channels bytes.
        W16(S, 1);
        const int64_t table = S.Position();
        const int64_t h = b.GetHeight();
        S.Seek(2 * h * channels, plat::soCurrent);
        for (int32_t c = 0; c < channels; ++c) {
            // Channel c's part of the table starts 2 * c * h bytes in: with h at 100, channel 2's
            // counts start 400 bytes after the compression word. The channel after the colours is
            // written from the alpha plane.
            WriteRows(S, b, c < colours ? 0 : 1, c, Kind.Depth, table + 2 * int64_t(c) * h);
            // Progress is reported here only when there are layers.
            if (!Layers.empty()) Report(Progress, static_cast<int32_t>(static_cast<double>(c) / channels * 100.0));
        }
    }
};

}  // namespace

void WritePSDStream(plat::TStream& Stream, TQXIOParams& Params, TQXProgressRec& Progress, TPSDLayerList& Layers,
                    TQXBitmap* Bitmap)
{
    // A 1-bit file has no transparency channel, and an indexed one only a transparent index: a
    // bilevel picture with transparency (an icon or cursor with its AND mask) or a paletted one
    // (a GIF's, or alpha in levels) is written as RGB with its alpha.
    std::unique_ptr<TQXBitmap> rgb;
    // The conversion happens on a copy, so the caller's bitmap is left as it was.
    if (Bitmap != nullptr && (Bitmap->GetPixelFormat() == qx1g || Bitmap->GetPixelFormat() == qx8p) &&
        TPSDWriter::HasTransparency(*Bitmap)) {
        rgb = std::make_unique<TQXBitmap>();
        rgb->Assign(Bitmap);
        rgb->SetPixelFormat(qx24RGB);
        // The save is refused when the copy did not become 24-bit RGB or has no alpha channel
        // after the conversion.
        if (rgb->GetPixelFormat() != qx24RGB || !rgb->HasAlphaChannel()) {
            Progress.SetAborting();
            return;
        }
        Bitmap = rgb.get();
    }
    // Kind and Work start empty, and Run fills both.
    TPSDWriter w{Stream, Params, Progress, Layers, Bitmap, {}, {}};
    w.Run();
}

}  // namespace imaging

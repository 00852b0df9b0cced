// Canon sensor data: the 10-bit packed layouts of the early PowerShots, CRW's block Huffman
// coding, and the lossless JPEG of TIFF-based files (shared with Kodak's compression 7).
#include "imaging/codecs/camera_raw_loaders.h"

#include "imaging/codecs/dicom_lossless.h"

#include <algorithm>
#include <climits>
#include <strings.h>
#include <vector>

namespace imaging {

// ---- PowerShot 600: 10-byte groups of eight 10-bit values, rows interlaced

void canon_10bit_block_load_raw(TCameraRawContext& ctx)
{
    // The loader reads through its own block reader on the context's stream rather than through
    // read_byte.
    TRawReader in(*ctx.Stream);
    // One row is 112 groups of 10 bytes, so 1120 bytes unpack to the 896 samples of pixel.
    uint8_t data[1120];
    uint16_t pixel[896];
    int64_t black = 0;
    int32_t irow = 0;
    raw_progress_begin(ctx, ctx.Height);
    for (int32_t row = 0; row < ctx.Height; ++row) {
        raw_progress_row(ctx, row);
        in.Read(data, sizeof data);
        for (int32_t g = 0; g < 112; ++g) {
            const uint8_t* b = data + g * 10;
            uint16_t* p = pixel + g * 8;
            // Samples 0 to 3 take their top eight bits from bytes 0, 2, 3 and 4 and their low two
            // bits from byte 1, highest pair first. Samples 4 to 7 take theirs from bytes 5 to 8
            // and byte 9, lowest pair first. For example b[0] = 0x80 and b[1] = 0xC0 give p[0] =
            // 0x203.
            p[0] = uint16_t(b[0] << 2 | (b[1] >> 6 & 3));
            p[1] = uint16_t(b[2] << 2 | (b[1] >> 4 & 3));
            p[2] = uint16_t(b[3] << 2 | (b[1] >> 2 & 3));
            p[3] = uint16_t(b[4] << 2 | (b[1] & 3));
            p[4] = uint16_t(b[5] << 2 | (b[9] & 3));
            p[5] = uint16_t(b[6] << 2 | (b[9] >> 2 & 3));
            p[6] = uint16_t(b[7] << 2 | (b[9] >> 4 & 3));
            p[7] = uint16_t(b[8] << 2 | (b[9] >> 6 & 3));
        }
        // Only the first Width columns are image. Columns from Width up to 896 are masked sites
        // whose sum becomes the black level.
        const int32_t w = std::min(ctx.Width, 896);
        for (int32_t col = 0; col < w; ++col) store_sample(ctx, irow, col, uint16_t(pixel[col] << 4));
        for (int32_t col = w; col < 896; ++col) black += pixel[col];
        // File rows fill even image rows first and then odd ones. With Height 5 the rows land at
        // 0, 2, 4, 1, 3.
        irow += 2;
        if (irow >= ctx.Height) irow = 1;
        if (in.Exhausted()) break;
    }
    // The margin sum gets the same <<4 as the stored samples before it is averaged over Height ×
    // (896 − Width) sites.
    if (ctx.Width < 896 && ctx.Height > 0)
        ctx.BlackLevel = int32_t((black << 4) / (int64_t(ctx.Height) * (896 - ctx.Width)));
}

// ---- PowerShot A5, A50, Pro70: 10-byte groups with the bytes of each pair swapped

void canon_10bit_packed_load_raw(TCameraRawContext& ctx)
{
    TRawReader in(*ctx.Stream);
    // A negative sensor width counts as 0, so no row is unpacked.
    const int64_t sw = std::max(ctx.SensorWidth, 0);
    // Groups round up so the buffers hold whole groups. With sw = 1001 there are 126 groups (1260
    // bytes), but only rowBytes = 1251 are read.
    const int64_t groups = (sw + 7) / 8;
    auto data = RawAlloc<uint8_t>(groups * 10, "canon_10bit_packed_load_raw()");
    auto pixel = RawAlloc<uint16_t>(groups * 8, "canon_10bit_packed_load_raw()");
    const int64_t rowBytes = sw * 10 / 8;
    int64_t black = 0;
    raw_progress_begin(ctx, ctx.Height);
    for (int32_t row = 0; row < ctx.Height && !in.Exhausted(); ++row) {
        raw_progress_row(ctx, row);
        // Zeroing first makes the unread tail of the last group decode as zero samples.
        std::fill(data.get(), data.get() + groups * 10, uint8_t(0));
        in.Read(data.get(), rowBytes);
        for (int64_t g = 0; g < groups; ++g) {
            const uint8_t* b = data.get() + g * 10;
            uint16_t* p = pixel.get() + g * 8;
            // The bytes of each pair are swapped: p[0] takes its high eight bits from b[1] and its
            // low two from the top of b[0], masked to 10 bits.
            p[0] = uint16_t((b[1] << 2 | b[0] >> 6) & 0x3FF);
            p[1] = uint16_t((b[0] << 4 | b[3] >> 4) & 0x3FF);
            p[2] = uint16_t((b[3] << 6 | b[2] >> 2) & 0x3FF);
            p[3] = uint16_t((b[2] << 8 | b[5]) & 0x3FF);
            p[4] = uint16_t((b[4] << 2 | b[7] >> 6) & 0x3FF);
            p[5] = uint16_t((b[7] << 4 | b[6] >> 4) & 0x3FF);
            p[6] = uint16_t((b[6] << 6 | b[9] >> 2) & 0x3FF);
            p[7] = uint16_t((b[9] << 8 | b[8]) & 0x3FF);
        }
        for (int64_t col = 0; col < sw; ++col) {
            if (col < ctx.Width)
                store_sample(ctx, row, int32_t(col), uint16_t(pixel[col] << 4));
            else
                black += pixel[col];
        }
    }
    // The margin sum is averaged over (SensorWidth − Width) × Height sites at the stored scale.
    if (ctx.SensorWidth > ctx.Width && ctx.Height > 0)
        ctx.BlackLevel = int32_t((black << 4) / ((int64_t(ctx.SensorWidth) - ctx.Width) * ctx.Height));
}

// ---- CRW: blocks of 64 differences per 8 rows, first value coded with one table, the rest with
// the other; optional 2 low bits per sample stored apart before the coded data.

namespace {

void canon_compressed_decode(TCameraRawContext& ctx)
{
    const int64_t sw = ctx.SensorWidth, sh = ctx.SensorHeight;
    // At least one 8-column block and one image row are needed; otherwise nothing is decoded.
    if (sw < 8 || sh < 1 || ctx.Height < 1 || ctx.Width < 1) return;
    // The buffer holds one band of eight sensor rows, filled as sw/8 blocks of 64 consecutive
    // samples.
    auto pixel = RawAlloc<uint16_t>(sw * 8, "canon_compressed_load_raw()");
    const bool lowbits = canon_lowbits_present(ctx);
    // With low bits the samples are 12 bits and shift by 2; without them they are 10 bits and
    // shift by 4.
    const int32_t shift = 4 - 2 * lowbits;
    // Coded data follows a 540-byte header. When low bits are present it also follows their area
    // of sh × sw / 4 bytes (two bits per sample). For 2000 × 1000 the data starts at 500540.
    raw_seek(ctx, 540 + (lowbits ? sh * sw / 4 : 0));
    ctx.SkipStuffedZero = true;

    TRawReader in(*ctx.Stream);
    TRawBits bits;
    bits.In = &in;
    bits.SkipStuffed = true;
    bits.Reset();

    // carry chains each block's first difference to the previous block's. The two bases predict
    // alternating samples.
    int32_t carry = 0, base[2] = {512, 512};
    int64_t pnum = 0, black = 0;
    const int64_t blocks = sw / 8;
    raw_progress_begin(ctx, (sh + 7) / 8);
    for (int64_t row = 0; row < sh; row += 8) {
        // Decoding stops at the first band the reader reports as exhausted, and the rest of the
        // image is left as it was.
        if (in.Exhausted(8)) break;
        raw_progress_row(ctx, row / 8);
        for (int64_t block = 0; block < blocks; ++block) {
            int32_t diffs[64] = {};
            // Only the first symbol of each block is decoded with the first tree; every later one
            // uses the second.
            int32_t tree = ctx.FirstTree;
            for (int32_t i = 0; i < 64;) {
                const int32_t symbol = DecodeTreeSymbol(ctx, tree, bits);
                tree = ctx.SecondTree;
                // A zero symbol after the first ends the block, and its remaining differences stay
                // 0.
                if (symbol == 0 && i > 0) break;
                if (symbol == 0xFF) {
                    ++i;
                    continue;
                }
                // Symbol 0x23 skips two zero differences and then reads a 3-bit difference.
                // Differences that land at 64 or beyond are read but dropped.
                i += symbol >> 4;
                const int32_t len = symbol & 15;
                if (len > 0) {
                    const int32_t d = bits.Difference(len);
                    if (i < 64) diffs[i] = d;
                }
                ++i;
            }
            diffs[0] = WrapAdd(diffs[0], carry);
            carry = diffs[0];
            uint16_t* out = pixel.get() + block * 64;
            for (int32_t i = 0; i < 64; ++i) {
                // pnum counts samples across the band, so both bases return to 512 at the start of
                // every sw-sample row.
                if (pnum++ % sw == 0) base[0] = base[1] = 512;
                base[i & 1] = WrapAdd(base[i & 1], diffs[i]);
                out[i] = uint16_t(base[i & 1]);
            }
        }
        if (lowbits) {
            const int64_t save = in.Tell();
            // Each band's low bits start at 26 + row × sw / 4. Each byte gives four samples their
            // two low bits, lowest pair first, and sw × 2 bytes cover the band's eight rows.
            in.Seek(26 + row * sw / 4);
            uint16_t* p = pixel.get();
            for (int64_t i = 0; i < sw * 2; ++i) {
                const uint32_t c = in.Byte();
                for (int32_t r = 0; r < 8; r += 2, ++p) {
                    uint32_t v = (uint32_t(*p) << 2) + ((c >> r) & 3);
                    if (sw == 2672 && v < 512) v += 2;
                    *p = uint16_t(v);
                }
            }
            // The coded stream's position is restored after the detour into the low-bit area.
            in.Seek(save);
        }
        for (int64_t r = 0; r < 8; ++r) {
            // The unsigned compare drops rows above the top margin too. For example, MarginTop 2
            // and sensor row 1 wrap to a huge value.
            const uint32_t irow = uint32_t(row + r - ctx.MarginTop);
            if (irow >= uint32_t(ctx.Height)) continue;
            const uint16_t* p = pixel.get() + r * sw;
            for (int64_t col = 0; col < sw; ++col) {
                // Columns left of MarginLeft wrap in the same way, so both side margins feed the
                // black sum. Rows outside the image feed nothing.
                const uint32_t icol = uint32_t(col - ctx.MarginLeft);
                if (icol < uint32_t(ctx.Width))
                    store_sample(ctx, int32_t(irow), int32_t(icol), uint16_t(p[col] << shift));
                else
                    black += p[col];
            }
        }
    }
    // Height is at least 1 here, guaranteed by the check at the top.
    if (ctx.SensorWidth > ctx.Width)
        ctx.BlackLevel = int32_t((black << shift) / ((int64_t(ctx.SensorWidth) - ctx.Width) * ctx.Height));
}

}  // namespace

// Both trees are built from the caller's tables into a fresh pool, and SecondTree marks where the
// second root begins.
void canon_compressed_load_with_tables(TCameraRawContext& ctx, const uint8_t* firstTable, const uint8_t* secondTable)
{
    reset_huffman_pool(ctx);
    build_huffman_tree(ctx, firstTable, 0);
    ctx.SecondTree = ctx.HuffmanNext;
    build_huffman_tree(ctx, secondTable, 0);
    canon_compressed_decode(ctx);
}

// Decoding relies on select_canon_tables having run. A HuffmanNext of 0 means no tree was built,
// and a SecondTree of −1 means the second table was missing.
void canon_compressed_load_raw(TCameraRawContext& ctx)
{
    // Without both tables (no table record in the file, or a second table this reader lacks)
    // the data cannot be decoded.
    if (ctx.HuffmanNext == 0 || ctx.SecondTree <= 0) {
        raw_abort(ctx);
        return;
    }
    canon_compressed_decode(ctx);
}

// ---- Lossless JPEG (Canon TIFF-based files, Kodak compression 7)

void huffman_diff_load_raw(TCameraRawContext& ctx)
{
    uint16_t curve[4096];
    // load_kodak_tone_curve leaves the curve as identity unless Make is KODAK, and it leaves the
    // stream at DataOffset, so start is that offset.
    load_kodak_tone_curve(ctx, curve);
    ctx.ByteOrder = 0x4D4D;
    const int64_t start = raw_tell(ctx);
    // The data must open with the JPEG start-of-image marker, read big-endian.
    if (read_u16(ctx) != 0xFFD8) return;

    // The whole rest of the stream is copied, bounded by StreamSize when that is set.
    const int64_t size = ctx.StreamSize > 0 ? ctx.StreamSize - start : ctx.Stream->Size() - start;
    if (size < 32) return;
    auto data = RawAlloc<uint8_t>(size, "huffman_diff_load_raw()");
    raw_seek(ctx, start);
    raw_read(ctx, data.get(), size);

    TLosslessJPEGFrame frame;
    // This first call passes no output buffers, and only frame is read from it afterwards.
    DecodeLosslessJPEGBuffer(data.get(), size, nullptr, nullptr, 0, {}, nullptr, &frame);
    const int64_t total = int64_t(frame.Lines) * frame.Columns * frame.Components;
    // Every sample takes a code of one bit or more: a frame the data cannot fill is not decoded.
    if (total < 1 || !CodecImageFits(int64_t(frame.Columns) * frame.Components, frame.Lines) ||
        !CodecDataCanFill(total, size * 8))
        return;
    auto samples = RawAlloc<uint16_t>(total, "huffman_diff_load_raw()");
    TQXProgressEvent progress;
    // The decoder's percentage is halved before it is reported.
    if (ctx.Progress.OnProgress) progress = [&ctx](plat::TObject*, int32_t per) { raw_progress(ctx, per / 2); };
    bool ok;
    // Frames of 8-bit precision decode into bytes and are widened into samples.
    if (frame.Precision <= 8) {
        auto bytes = RawAlloc<uint8_t>(total, "huffman_diff_load_raw()");
        ok = DecodeLosslessJPEGBuffer(data.get(), size, nullptr, bytes.get(), total, progress, nullptr);
        for (int64_t i = 0; ok && i < total; ++i) samples[i] = bytes[i];
    } else {
        ok = DecodeLosslessJPEGBuffer(data.get(), size, samples.get(), nullptr, total, progress, nullptr);
    }
    // The compressed copy is freed before the samples are placed.
    data.reset();
    if (!ok) return;

    const int64_t sw = ctx.SensorWidth;
    int64_t black = 0;
    uint32_t least = UINT32_MAX;
    // Rows past Height are dropped. Columns past Width feed black even above the top margin.
    // Left-margin and top-margin sites within Width are dropped. Values are clamped to 4095 before
    // the curve lookup.
    auto put = [&](int64_t row, int64_t col, uint32_t v) {
        const int64_t irow = row - ctx.MarginTop, icol = col - ctx.MarginLeft;
        if (irow >= ctx.Height) return;
        const uint32_t c = curve[std::min<uint32_t>(v, 4095)];
        if (icol < ctx.Width) {
            if (irow >= 0 && icol >= 0) {
                store_sample(ctx, int32_t(irow), int32_t(icol), uint16_t(c << 2));
                // least tracks the smallest curve value actually stored, for the Kodak black level
                // below.
                least = std::min(least, c);
            }
        } else {
            black += c;
        }
    };
    // This width holds three strips. With 10 lines, sample 16800 opens strip 1 at row 0, column
    // 1680, and sample 33600 opens strip 2 at row 0, column 3360.
    if (sw == 5108) {
        // Three vertical strips of 1680, 1680 and 1748 columns, one after the other.
        const int64_t jhigh = frame.Lines;
        for (int64_t jidx = 0; jidx < total; ++jidx) {
            const int64_t i = jidx / (1680 * jhigh);
            int64_t row, col;
            if (i >= 2) {
                row = (jidx - 3360 * jhigh) / 1748;
                col = (jidx - 3360 * jhigh) % 1748 + 3360;
            } else {
                row = (jidx / 1680) % jhigh;
                col = jidx % 1680 + 1680 * i;
            }
            put(row, col, samples[jidx]);
        }
    } else if (sw > 0) {
        // Otherwise samples are row-major with sw per row, stopping once a row would fall below
        // the image.
        for (int64_t row = 0; row * sw < total && row - ctx.MarginTop < ctx.Height; ++row) {
            const uint16_t* s = samples.get() + row * sw;
            const int64_t n = std::min(sw, total - row * sw);
            for (int64_t col = 0; col < n; ++col) put(row, col, s[col]);
        }
    }
    if (ctx.SensorWidth > ctx.Width && ctx.Height > 0)
        ctx.BlackLevel = int32_t(black * 4 / ((int64_t(ctx.SensorWidth) - ctx.Width) * ctx.Height));
    // For Kodak the black level is four times the smallest stored value, or 0 when nothing was
    // stored.
    if (strcasecmp(ctx.Make, "KODAK") == 0) ctx.BlackLevel = least == UINT32_MAX ? 0 : int32_t(least * 4);
}

}  // namespace imaging

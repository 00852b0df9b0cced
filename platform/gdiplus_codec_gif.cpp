// GIF reading for the GDI+-shaped engine: the first frame on the logical screen, as an 8-bit
// indexed image with its colour table (the transparent entry with alpha 0), and the number of
// frames. Every length and code is checked; a damaged data stream ends the frame early.
#include "platform/gdiplus_internal.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace plat::gdip {

namespace {

// Reads a little-endian 16-bit value, the byte order of every GIF field.
uint16_t U16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }

// A bounds-checked cursor over the input. Take returns null and does not advance when fewer than n
// bytes remain.
class Reader {
public:
    Reader(const uint8_t* d, size_t n) : FData(d), FSize(n) {}
    // FPos never passes FSize, so this subtraction cannot wrap.
    bool Has(size_t n) const { return FSize - FPos >= n; }
    const uint8_t* Take(size_t n)
    {
        if (!Has(n))
            return nullptr;
        const uint8_t* p = FData + FPos;
        FPos += n;
        return p;
    }
    // Returns the next byte, or -1 at the end of the data.
    int Byte()
    {
        const uint8_t* p = Take(1);
        return p ? *p : -1;
    }
    // Skips a chain of sub-blocks; false when the data ends inside it.
    bool SkipSubBlocks()
    {
        for (;;) {
            const int n = Byte();
            if (n < 0)
                return false;
            if (n == 0)
                return true;
            if (!Take(size_t(n)))
                return false;
        }
    }
    // Joins the sub-blocks into out.
    bool ReadSubBlocks(std::vector<uint8_t>& out)
    {
        for (;;) {
            const int n = Byte();
            if (n < 0)
                return false;
            if (n == 0)
                return true;
            const uint8_t* p = Take(size_t(n));
            if (!p) {
                // A final sub-block cut short by the end of the data is still kept, so the decoder
                // can use every byte that is present.
                out.insert(out.end(), FData + FPos, FData + FSize);  // what is there
                FPos = FSize;
                return false;
            }
            out.insert(out.end(), p, p + n);
        }
    }

private:
    const uint8_t* FData;
    size_t FSize;
    size_t FPos = 0;
};

// Decodes LZW data into `pixels` (count indices); returns how many were produced.
size_t DecodeLzw(const std::vector<uint8_t>& in, int minCodeSize, uint8_t* pixels, size_t count)
{
    // GIF codes have at most 12 bits, which gives 4096 table entries.
    constexpr int kMaxCodes = 4096;
    std::vector<uint16_t> prefix(kMaxCodes);
    std::vector<uint8_t> suffix(kMaxCodes), stack(kMaxCodes + 1);
    // With minCodeSize 8, clear is 256, end-of-information is 257, the first free code is 258, and
    // codes start at 9 bits.
    const int clear = 1 << minCodeSize, eoi = clear + 1;
    int codeSize = minCodeSize + 1, next = clear + 2, prev = -1;
    uint8_t first = 0;
    for (int i = 0; i < clear; ++i)
        suffix[size_t(i)] = uint8_t(i);
    uint32_t bits = 0;
    int nbits = 0;
    size_t pos = 0, produced = 0;
    while (produced < count) {
        while (nbits < codeSize) {
            if (pos >= in.size())
                return produced;
            // Codes are packed least-significant bit first across bytes.
            bits |= uint32_t(in[pos++]) << nbits;
            nbits += 8;
        }
        const int code = int(bits & ((1u << codeSize) - 1));
        bits >>= codeSize;
        nbits -= codeSize;
        if (code == clear) {
            codeSize = minCodeSize + 1;
            next = clear + 2;
            prev = -1;
            continue;
        }
        if (code == eoi)
            return produced;
        int sp = 0;
        int c = code;
        // After a clear, or at the start, there is no previous string, so the code is emitted as a
        // single literal and no entry is added.
        if (prev < 0) {
            if (code >= clear)
                return produced;  // the first code after a clear must be a literal
            first = uint8_t(code);
            pixels[produced++] = first;
            prev = code;
            continue;
        }
        // A code equal to next is the case where the string is the previous string plus its own
        // first character. Any code beyond next is rejected.
        if (code > next || (code == next && next >= kMaxCodes))
            return produced;  // a code not yet defined
        if (code == next) {
            stack[size_t(sp++)] = first;
            c = prev;
        }
        // Walks the prefix chain, pushing suffixes in reverse order. The sp bound stops a chain
        // that would never reach a literal.
        while (c >= clear) {
            if (sp >= kMaxCodes)
                return produced;
            stack[size_t(sp++)] = suffix[size_t(c)];
            c = prefix[size_t(c)];
        }
        stack[size_t(sp++)] = uint8_t(c);
        first = uint8_t(c);
        // Output stops at count, even if the string is longer.
        while (sp > 0 && produced < count)
            pixels[produced++] = stack[size_t(--sp)];
        // The new entry is the previous string plus the first character of this one. The code
        // width grows when next reaches 2^codeSize, for example from 9 to 10 bits at 512, up to 12
        // bits. Once 4096 entries exist, the table stays frozen until a clear.
        if (next < kMaxCodes) {
            prefix[size_t(next)] = uint16_t(prev);
            suffix[size_t(next)] = first;
            ++next;
            if (next == (1 << codeSize) && codeSize < 12)
                ++codeSize;
        }
        prev = code;
    }
    return produced;
}

// Converts RGB triples into opaque ARGB entries.
QList<QRgb> ReadTable(const uint8_t* p, int entries)
{
    QList<QRgb> t;
    for (int i = 0; i < entries; ++i, p += 3)
        t.append(0xFF000000u | (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2]);
    return t;
}

}  // namespace

GpStatus DecodeGIF(const uint8_t* data, size_t size, Decoded& out)
{
    Reader r(data, size);
    // Reads the 6-byte signature and the 7-byte logical screen descriptor.
    const uint8_t* head = r.Take(13);
    if (!head || (std::memcmp(head, "GIF87a", 6) != 0 && std::memcmp(head, "GIF89a", 6) != 0))
        return GpStatus::UnknownImageFormat;
    int screenW = U16(head + 6), screenH = U16(head + 8);
    const uint8_t packed = head[10];
    const int background = head[11];
    QList<QRgb> global;
    if (packed & 0x80) {
        // The table holds 2 << n entries: n = 7 gives 256 entries, which is 768 bytes.
        const int n = 2 << (packed & 7);
        const uint8_t* t = r.Take(size_t(n) * 3);
        if (!t)
            return GpStatus::InvalidParameter;
        global = ReadTable(t, n);
    }
    int transparent = -1;
    uint32_t frames = 0;
    Decoded d;
    bool haveFirst = false;
    for (;;) {
        // 0x3B is the trailer, 0x21 an extension and 0x2C an image descriptor. Any other byte ends
        // the scan, keeping whatever was already decoded.
        const int block = r.Byte();
        if (block < 0 || block == 0x3B)
            break;
        if (block == 0x21) {
            const int label = r.Byte();
            if (label < 0)
                break;
            // Only a graphic control extension that comes before the first image is used. Bit 0 of
            // its flags enables the transparent index held in its fourth byte.
            if (label == 0xF9 && frames == 0) {
                const int len = r.Byte();
                const uint8_t* g = len == 4 ? r.Take(4) : nullptr;
                if (!g)
                    break;
                transparent = (g[0] & 1) ? g[3] : -1;
            }
            if (!r.SkipSubBlocks())
                break;
            continue;
        }
        if (block != 0x2C)
            break;
        const uint8_t* desc = r.Take(9);
        if (!desc)
            break;
        const int left = U16(desc), top = U16(desc + 2), fw = U16(desc + 4), fh = U16(desc + 6);
        const uint8_t fpacked = desc[8];
        QList<QRgb> local;
        if (fpacked & 0x80) {
            const int n = 2 << (fpacked & 7);
            const uint8_t* t = r.Take(size_t(n) * 3);
            if (!t)
                break;
            local = ReadTable(t, n);
        }
        const int minCode = r.Byte();
        if (minCode < 0)
            break;
        // Every image descriptor read counts as a frame, but only the first frame is decoded; the
        // rest are skipped.
        ++frames;
        if (frames > 1) {
            if (!r.SkipSubBlocks())
                break;
            continue;
        }
        // The first frame.
        if (minCode < 1 || minCode > 11)
            return GpStatus::InvalidParameter;
        // A zero screen size is replaced by the extent of the first frame.
        if (screenW == 0 || screenH == 0) {
            screenW = left + fw;
            screenH = top + fh;
        }
        if (!ImageSizeAllowed(screenW, screenH))
            return GpStatus::OutOfMemory;
        QList<QRgb> table = (fpacked & 0x80) ? local : global;
        // With no colour table at all, a 256-step grey ramp is used.
        if (table.isEmpty()) {
            for (uint32_t i = 0; i < 256; ++i)
                table.append(0xFF000000u | (i << 16) | (i << 8) | i);
        }
        std::vector<uint8_t> lzw;
        // The result is ignored, so truncated data still decodes as far as it goes.
        r.ReadSubBlocks(lzw);
        d.Pixels = AllocImage(screenW, screenH, QImage::Format_Indexed8);
        if (d.Pixels.isNull())
            return GpStatus::OutOfMemory;
        // Pixels the frame does not cover take the transparent index. Failing that, they take the
        // background index if the table holds it, or else 0.
        const int fill = transparent >= 0 ? transparent : (background < table.size() ? background : 0);
        d.Pixels.fill(uint(fill));
        if (fw > 0 && fh > 0 && !ImageSizeAllowed(fw, fh))
            return GpStatus::OutOfMemory;
        if (fw > 0 && fh > 0) {
            // Prefilling with the fill index leaves that index on pixels the LZW data never
            // reaches.
            std::vector<uint8_t> pix(size_t(fw) * size_t(fh), uint8_t(fill));
            DecodeLzw(lzw, minCode, pix.data(), pix.size());
            // Rows of an interlaced frame come in four passes.
            std::vector<int> rowOf(static_cast<size_t>(fh));
            if (fpacked & 0x40) {
                // Interlaced rows come in four passes. For fh = 5, rowOf becomes 0, 4, 2, 1, 3.
                static const int start[4] = {0, 4, 2, 1}, step[4] = {8, 8, 4, 2};
                size_t i = 0;
                for (int pass = 0; pass < 4; ++pass)
                    for (int y = start[pass]; y < fh; y += step[pass])
                        rowOf[i++] = y;
            } else {
                for (int y = 0; y < fh; ++y)
                    rowOf[size_t(y)] = y;
            }
            for (int i = 0; i < fh; ++i) {
                const int y = top + rowOf[size_t(i)];
                // Parts of the frame that fall outside the screen are clipped, rows here and
                // columns in the loop below.
                if (y >= screenH)
                    continue;
                uint8_t* dst = d.Pixels.scanLine(y);
                const uint8_t* src = pix.data() + size_t(i) * size_t(fw);
                for (int x = 0; x < fw && left + x < screenW; ++x)
                    dst[left + x] = src[x];
            }
        }
        uint8_t maxIndex = 0;
        for (int y = 0; y < screenH; ++y) {
            const uint8_t* row = d.Pixels.constScanLine(y);
            for (int x = 0; x < screenW; ++x)
                maxIndex = std::max(maxIndex, row[x]);
        }
        // Indices beyond the table are padded with opaque black, so every pixel has an entry.
        while (table.size() <= maxIndex)
            table.append(0xFF000000u);
        // The transparent entry keeps its colour but gets alpha 0.
        if (transparent >= 0 && transparent < table.size())
            table[transparent] &= 0x00FFFFFFu;
        d.Pixels.setColorTable(table);
        d.Format = PixelFormat8bppIndexed;
        haveFirst = true;
    }
    // Data with no image descriptor yields no image.
    if (!haveFirst)
        return GpStatus::InvalidParameter;
    // FrameCount counts every descriptor read before the data ended, even when a later frame was
    // cut short.
    d.FrameCount = frames;
    out = std::move(d);
    return GpStatus::Ok;
}

}  // namespace plat::gdip

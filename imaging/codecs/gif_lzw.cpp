/*
 * Holds the GIF LZW decoder and encoder. Decoding reads the minimum code size byte, gathers every
 * data sub-block into one buffer and decodes variable-width codes (least significant bit first)
 * through a string table, while TRowWalker places each index at its row in plain or interlaced
 * order. Encoding writes the code size byte, pulls pixels in coding order from TPixelSource, finds
 * the longest known string through a hash table and packs codes into sub-blocks through TEncoder.
 * A bad code size byte or a malformed code makes the decoder seek the stream back to where it
 * began.
 */
#include "imaging/codecs/gif_lzw.h"

#include "platform/streams.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <vector>

namespace imaging {

namespace {

// Codes run from 0 to 4095, so every string table is sized by this.
constexpr int32_t kMaxCodes = 4096;  // 12-bit codes
constexpr int32_t kMaxWidth = 12;

// GIF interlacing: rows 0, 8, 16 ...; 4, 12 ...; 2, 6 ...; 1, 3 ...
constexpr int32_t kPassStart[4] = {0, 4, 2, 1};
// Pass p starts at row kPassStart[p] and steps by kPassStep[p]. With height 10 the rows go 0, 8;
// 4; 2, 6; 1, 3, 5, 7, 9.
constexpr int32_t kPassStep[4] = {8, 8, 4, 2};

// Walks the index buffer in the order the pixels arrive, dropping what falls outside the image.
class TRowWalker {
public:
    // The buffer must hold width * height bytes. An empty image starts out done, so Put then
    // writes nothing.
    TRowWalker(uint8_t* buffer, int32_t width, int32_t height, bool interlaced)
        : FBuffer(buffer), FWidth(width), FHeight(height), FInterlaced(interlaced)
    {
        FDone = width <= 0 || height <= 0;
    }

    void Put(const uint8_t* chars, int32_t count)
    {
        while (count > 0 && !FDone) {
            // The copy is limited to the rest of the current row, so memcpy never crosses a row
            // end. Characters arriving after the last row are dropped.
            const int32_t take = std::min(count, FWidth - FX);
            std::memcpy(FBuffer + int64_t(FY) * FWidth + FX, chars, size_t(take));
            chars += take;
            count -= take;
            FX += take;
            if (FX == FWidth) {
                FX = 0;
                NextRow();
            }
        }
    }

private:
    void NextRow()
    {
        if (!FInterlaced) {
            FDone = ++FY >= FHeight;
            return;
        }
        FY += kPassStep[FPass];
        // This is a loop because the start row of a pass can itself lie below a short image. With
        // height 3, row 0 steps to 8; pass 1 starts at 4, which is also out; pass 2 gives row 2;
        // after that pass 3 gives row 1.
        while (FY >= FHeight) {
            if (++FPass == 4) {
                FDone = true;
                return;
            }
            FY = kPassStart[FPass];
        }
    }

    uint8_t* FBuffer;
    int32_t FWidth, FHeight;
    bool FInterlaced;
    int32_t FX = 0, FY = 0, FPass = 0;
    bool FDone = false;
};

// Gathers the data sub-blocks after the code size byte: length byte, that many bytes, until a
// zero length or the end of the stream.
std::vector<uint8_t> GatherSubBlocks(plat::TStream& stream)
{
    std::vector<uint8_t> data;
    // The rest of the stream bounds the data size, so reserving it keeps the resizes below from
    // reallocating.
    const int64_t rest = stream.Size() - stream.Position();
    if (rest > 0) data.reserve(size_t(rest));
    uint8_t length = 0;
    while (stream.Read(&length, 1) == 1 && length != 0) {
        const size_t old = data.size();
        data.resize(old + length);
        const int64_t got = stream.Read(data.data() + old, length);
        // A short read keeps only the bytes that arrived and ends the gathering.
        data.resize(old + size_t(std::max<int64_t>(got, 0)));
        if (got < length) break;
    }
    return data;
}

struct TDecoder {
    // String table: prefix code, last character and first character of each entry.
    std::array<uint16_t, kMaxCodes> Prefix{};
    std::array<uint8_t, kMaxCodes> Suffix{};
    std::array<uint8_t, kMaxCodes> First{};
    // putString fills this from its end downward, so the string it builds comes out in forward
    // order.
    std::array<uint8_t, kMaxCodes + 1> Stack{};

    // ReadCode always reads three bytes starting at the byte that holds BitPos. The padding keeps
    // p[1] and p[2] inside the buffer at the last code.
    const uint8_t* Data = nullptr;  // padded with 3 zero bytes past the end
    int64_t TotalBits = 0;
    int64_t BitPos = 0;

    bool ReadCode(int32_t width, int32_t& code)
    {
        if (BitPos + width > TotalBits) return false;
        const uint8_t* p = Data + (BitPos >> 3);
        const uint32_t v = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16;
        // A 12-bit code at a bit offset of up to 7 needs 19 bits, which fits in the 24 read. For
        // example, BitPos 13 and width 9 give p = Data + 1, a shift of 5 and a mask of 0x1FF.
        code = int32_t((v >> (BitPos & 7)) & ((1u << width) - 1));
        BitPos += width;
        return true;
    }
    // Whole bytes left after the last code: data the encoder meant to be read.
    bool DataRemain() const { return TotalBits - BitPos >= 8; }
};

// Decodes the gathered bytes; false on malformed data.
bool DecodeCodes(TDecoder& d, int32_t codeSize, TRowWalker& out)
{
    // For codeSize 8: Clear is 256, End is 257, the first free entry is 258, and codes start 9
    // bits wide with a limit of 512.
    const int32_t clear = 1 << codeSize;
    const int32_t end = clear + 1;
    int32_t width = codeSize + 1;
    int32_t next = end + 1;
    int32_t limit = 1 << width;
    int32_t prev = -1;  // no previous code: as right after a Clear

    // Each root entry is its own single character.
    for (int32_t i = 0; i < clear; ++i) d.First[size_t(i)] = d.Suffix[size_t(i)] = uint8_t(i);

    auto addEntry = [&](int32_t prefix, uint8_t ch) {
        // Once the table is full no entries are added, and the width stays at 12.
        if (next >= kMaxCodes) return;
        d.Prefix[size_t(next)] = uint16_t(prefix);
        d.Suffix[size_t(next)] = ch;
        d.First[size_t(next)] = d.First[size_t(prefix)];
        // The width grows when the next free entry reaches the limit. After entry 511 is added,
        // next becomes 512 and codes become 10 bits wide.
        if (++next >= limit && width < kMaxWidth) {
            ++width;
            limit <<= 1;
        }
    };
    // Writes the string of a code; the chain of prefixes always points to lower codes.
    auto putString = [&](int32_t code) {
        size_t sp = d.Stack.size();
        // Prefixes lead down to a root below Clear. That root is written as the string's first
        // character.
        while (code > end) {
            d.Stack[--sp] = d.Suffix[size_t(code)];
            code = d.Prefix[size_t(code)];
        }
        d.Stack[--sp] = uint8_t(code);
        out.Put(d.Stack.data() + sp, int32_t(d.Stack.size() - sp));
    };

    int32_t code = 0;
    while (d.ReadCode(width, code)) {
        if (code == end) return true;
        // A full table stays as it is until the encoder sends Clear: GIF lets an encoder go on
        // coding with the 4096 entries it has (a deferred clear).
        if (code == clear) {
            width = codeSize + 1;
            next = end + 1;
            limit = 1 << width;
            // Repeated Clears are skipped. A stream that ends right after a Clear still counts as
            // decoded.
            do {
                if (!d.ReadCode(width, code)) return true;
            } while (code == clear);
            // End straight after a Clear succeeds only if no whole byte of data is left after it.
            if (code == end) return !d.DataRemain();
            prev = -1;
        }
        if (prev < 0) {
            // Right after a Clear no entry is added. A code not yet defined here is replaced by
            // index 0 instead of being rejected.
            if (code >= next) code = 0;
            const uint8_t ch = uint8_t(code);
            out.Put(&ch, 1);
            prev = code;
        } else if (code < next) {
            putString(code);
            addEntry(prev, d.First[size_t(code)]);
            prev = code;
        } else if (code == next) {
            const uint8_t first = d.First[size_t(prev)];
            putString(prev);
            out.Put(&first, 1);
            addEntry(prev, first);
            prev = code;
        } else {
            // A code beyond the next free entry cannot be decoded, so the caller seeks back.
            return false;
        }
    }
    return true;
}

// ---- Encoder: compress-style LZW over an open-addressed hash table.

constexpr int32_t kHashSize = 5003;  // prime, about 80% occupancy at 4096 codes
constexpr int32_t kHashShift = 4;    // 8 minus the doublings that take 5003 to 65536 or more

struct TEncoder {
    explicit TEncoder(plat::TStream& stream) : Stream(stream) {}

    plat::TStream& Stream;
    int32_t InitWidth = 0;
    int32_t Width = 0;    // current code width n
    int32_t MaxCode = 0;  // largest code for n bits
    int32_t Clear = 0;
    int32_t End = 0;
    int32_t FreeCode = 0;
    bool ClearFlag = false;
    // -1 marks an empty slot. A key packs (c << 12) + prefix, and HashCode holds the code given to
    // that string.
    std::array<int32_t, kHashSize> HashKey;
    std::array<uint16_t, kHashSize> HashCode;
    uint32_t Accum = 0;
    int32_t AccumBits = 0;
    std::array<uint8_t, 256> Block;
    int32_t BlockFill = 0;

    void ClearHash() { HashKey.fill(-1); }

    void FlushBlock()
    {
        if (BlockFill == 0) return;
        // Block[0] is the length byte, so each write is that byte followed by the data.
        Block[0] = uint8_t(BlockFill);
        Stream.WriteBuffer(Block.data(), BlockFill + 1);
        BlockFill = 0;
    }
    void PutByte(uint8_t b)
    {
        Block[size_t(++BlockFill)] = b;
        // Blocks go out at 254 data bytes, under the 255 limit of a sub-block.
        if (BlockFill >= 254) FlushBlock();
    }

    void Output(int32_t code)
    {
        // Codes are packed least significant bit first. Only whole bytes leave, and fewer than 8
        // bits stay in Accum between calls.
        Accum |= uint32_t(code) << AccumBits;
        AccumBits += Width;
        while (AccumBits >= 8) {
            PutByte(uint8_t(Accum));
            Accum >>= 8;
            AccumBits -= 8;
        }
        // The width changes only after the code is written. So the code that took FreeCode past
        // MaxCode still goes out at the old width, and a Clear goes out before the width resets.
        // At 12 bits MaxCode is 4096, which the capped FreeCode never exceeds.
        if (FreeCode > MaxCode || ClearFlag) {
            if (ClearFlag) {
                Width = InitWidth;
                MaxCode = (1 << Width) - 1;
                ClearFlag = false;
            } else {
                ++Width;
                MaxCode = Width == kMaxWidth ? kMaxCodes : (1 << Width) - 1;
            }
        }
        // End pushes out the partial last byte and the unfinished block.
        if (code == End) {
            while (AccumBits > 0) {
                PutByte(uint8_t(Accum));
                Accum >>= 8;
                AccumBits -= 8;
            }
            AccumBits = 0;
            FlushBlock();
        }
    }
};

// Yields the pixels in the order they are coded, asking for each row when its first pixel is due.
class TPixelSource {
public:
    TPixelSource(const TGIFRowSource& rowAt, int32_t width, int32_t height, bool interlaced)
        : FRowAt(rowAt), FWidth(width), FHeight(height), FInterlaced(interlaced), FLeft(int64_t(width) * height)
    {
        // Rows are asked for lazily, and row 0 only when there are pixels.
        if (FLeft > 0) FRow = FRowAt(0);
    }
    int64_t Left() const { return FLeft; }
    uint8_t Next()
    {
        const uint8_t v = FRow[FX];
        --FLeft;
        // The source moves on to the next row only while pixels remain, so RowAt is never asked
        // for a row past the last one.
        if (++FX == FWidth && FLeft > 0) {
            FX = 0;
            NextRow();
        }
        return v;
    }

private:
    void NextRow()
    {
        if (!FInterlaced) {
            ++FY;
        } else {
            FY += kPassStep[FPass];
            while (FY >= FHeight && FPass < 3) FY = kPassStart[++FPass];
        }
        FRow = FRowAt(FY);
    }

    const TGIFRowSource& FRowAt;
    int32_t FWidth, FHeight;
    bool FInterlaced;
    int64_t FLeft;
    const uint8_t* FRow = nullptr;
    int32_t FX = 0, FY = 0, FPass = 0;
};

}  // namespace

void GIFLZWDecode(plat::TStream& Stream, int32_t Height, int32_t Width, bool Interlaced, uint8_t* Buffer)
{
    const int64_t start = Stream.Position();
    uint8_t codeSize = 0;
    // Sizes up to 11 start at 12-bit codes; some encoders write them for 8-bit pictures, and
    // codes below 256 then name the colours as usual.
    if (Stream.Read(&codeSize, 1) != 1 || codeSize < 2 || codeSize > 11) {
        Stream.Seek(start, plat::soBeginning);
        return;
    }
    std::vector<uint8_t> data = GatherSubBlocks(Stream);
    if (data.empty()) return;
    const int64_t bytes = int64_t(data.size());
    // The padding serves ReadCode, while TotalBits counts only the real bytes.
    data.resize(data.size() + 3, 0);

    auto decoder = std::make_unique<TDecoder>();
    decoder->Data = data.data();
    decoder->TotalBits = bytes * 8;
    TRowWalker out(Buffer, Width, Height, Interlaced);
    // On success the stream stays after the data's zero terminator. Buffer pixels that no code
    // reached keep their earlier values.
    if (!DecodeCodes(*decoder, codeSize, out)) Stream.Seek(start, plat::soBeginning);
}

void GIFLZWEncode(plat::TStream& Stream, int32_t Height, int32_t Width, bool Interlaced, const uint8_t* Buffer,
                  int32_t BitsPerPixel)
{
    // A negative width gives stride 0, and the lambda answers the start of row y.
    const int64_t stride = std::max(Width, 0);
    GIFLZWEncodeRows(
        Stream, Height, Width, Interlaced, [Buffer, stride](int32_t y) { return Buffer + y * stride; },
        BitsPerPixel);
}

void GIFLZWEncodeRows(plat::TStream& Stream, int32_t Height, int32_t Width, bool Interlaced,
                      const TGIFRowSource& RowAt, int32_t BitsPerPixel)
{
    // BitsPerPixel 1 is raised to 2, giving Clear 4, End 5 and 3-bit first codes.
    const int32_t minCodeSize = std::clamp(BitsPerPixel, 2, 8);
    const uint8_t sizeByte = uint8_t(minCodeSize);
    Stream.WriteBuffer(&sizeByte, 1);

    auto e = std::make_unique<TEncoder>(Stream);
    e->InitWidth = e->Width = minCodeSize + 1;
    e->MaxCode = (1 << e->Width) - 1;
    e->Clear = 1 << minCodeSize;
    e->End = e->Clear + 1;
    e->FreeCode = e->Clear + 2;
    // Masking keeps each pixel below Clear, so no index can collide with Clear, End or a string
    // code.
    const int32_t pixelMask = e->Clear - 1;

    e->ClearHash();
    // The output always opens with a Clear code.
    e->Output(e->Clear);
    TPixelSource pixels(RowAt, std::max(Width, 0), std::max(Height, 0), Interlaced);
    if (Width > 0 && Height > 0) {
        // prefix is the code of the longest string matched so far.
        int32_t prefix = pixels.Next() & pixelMask;
        while (pixels.Left() > 0) {
            const int32_t c = pixels.Next() & pixelMask;
            const int32_t key = (c << kMaxWidth) + prefix;
            // c << 4 is at most 4080 and prefix at most 4095, so the xor stays below 4096, inside
            // the 5003 slots.
            int32_t i = (c << kHashShift) ^ prefix;
            if (e->HashKey[size_t(i)] == key) {
                prefix = e->HashCode[size_t(i)];
                continue;
            }
            if (e->HashKey[size_t(i)] >= 0) {
                // The secondary probe steps back by kHashSize - i, wrapping around, with a step of
                // 1 from slot 0.
                const int32_t disp = i == 0 ? 1 : kHashSize - i;
                bool found = false;
                do {
                    i -= disp;
                    if (i < 0) i += kHashSize;
                    if (e->HashKey[size_t(i)] == key) {
                        found = true;
                        break;
                    }
                } while (e->HashKey[size_t(i)] > 0);
                if (found) {
                    prefix = e->HashCode[size_t(i)];
                    continue;
                }
            }
            // With no match, the known string goes out, c starts a new one, and the extended
            // string takes the free code.
            e->Output(prefix);
            prefix = c;
            if (e->FreeCode < kMaxCodes) {
                e->HashCode[size_t(i)] = uint16_t(e->FreeCode++);
                e->HashKey[size_t(i)] = key;
            } else {
                // When the table is full, the hash is emptied and a Clear goes out. ClearFlag
                // makes Output return to the initial width after that Clear.
                e->ClearHash();
                e->FreeCode = e->Clear + 2;
                e->ClearFlag = true;
                e->Output(e->Clear);
            }
        }
        e->Output(prefix);
    }
    // The End code flushes the bits, and the zero byte terminates the sub-blocks.
    e->Output(e->End);
    const uint8_t terminator = 0;
    Stream.WriteBuffer(&terminator, 1);
}

}  // namespace imaging

#include "imaging/codecs/tiff_lzw.h"

#include "imaging/core/qxkutils.h"
#include "platform/streams.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace imaging {

namespace {

constexpr int32_t kClearCode = 256;
constexpr int32_t kEndCode = 257;
constexpr int32_t kFirstFree = 258;
constexpr int32_t kTableCodes = 4097;  // codes 0..4096
constexpr int64_t kLongestString = 4097;  // no string of the table is longer
constexpr int64_t kSlack = 32;            // strings are copied in 16-byte pieces that may run over

// Short strings are kept as little-endian words and stored as they stand.
static_assert(std::endian::native == std::endian::little);
inline void Store64(uint8_t* p, uint64_t v) { std::memcpy(p, &v, 8); }

// Reverses the bit order inside each byte of a word (fill order 2).
inline uint32_t ReverseBitsInBytes(uint32_t w)
{
    w = (w >> 1 & 0x55555555u) | (w & 0x55555555u) << 1;
    w = (w >> 2 & 0x33333333u) | (w & 0x33333333u) << 2;
    return (w >> 4 & 0x0F0F0F0Fu) | (w & 0x0F0F0F0Fu) << 4;
}

}  // namespace

// The decoded bytes double as the string table: a new entry is the previous code's string and
// the first byte of the current one, which lie side by side in the output, so adding an entry
// copies nothing. Strings of up to 8 bytes are also kept whole in their entry (Head, little-
// endian) and go out as one 8-byte store; longer ones are copied from where they were decoded.
// Rows are handed out where they lie in the buffer; the buffer is compacted when it runs short,
// keeping every byte the table still refers to.
struct TTIFFLZWDecState {
    const uint8_t* Source = nullptr;
    int64_t SourceBytes = 0;
    int64_t SourceBits = 0;
    int64_t BitPosition = 0;
    int32_t RowBytes = 0;
    bool Reversed = false;  // fill order 2
    int32_t CodeWidth = 9;
    int32_t PreviousCode = -1;
    int32_t NextCode = kFirstFree;
    bool Failed = false;
    bool Ended = false;  // end code seen or data used up: the rest of the strip is zeros

    std::unique_ptr<uint8_t[]> Output;
    int64_t Capacity = 0;
    int64_t Start = 0;         // the row being decoded starts here
    int64_t Held = 0;          // decoded bytes end here
    int64_t PreviousAt = 0;    // where the previous code's string was decoded
    int64_t Base = 0;          // bytes dropped from the buffer's front so far

    // Entries 0..255 are set up front; an entry past them is written when it is added, and only
    // entries below NextCode are read, so the arrays are left uninitialised.
    uint64_t Head[kTableCodes];
    uint32_t Length[kTableCodes];
    int64_t At[kTableCodes];  // where the string was decoded, counted from the strip's first byte

    // Room for the rest of the row plus one more string; compacts (and grows) the buffer first.
    void MakeRoom()
    {
        const int64_t need = int64_t(RowBytes) + kLongestString + kSlack;
        if (Start + need <= Capacity) return;
        int64_t keep = Start;
        if (PreviousCode >= 0) keep = std::min(keep, PreviousAt);
        if (NextCode > kFirstFree) keep = std::min(keep, At[kFirstFree] - Base);  // entries are in decode order
        const int64_t live = Held - keep;
        if (Start - keep + need > Capacity / 2) {
            // the table spans much of the buffer: grow it, so compaction stays rare
            const int64_t capacity = std::max(Capacity * 2, 2 * (Start - keep + need));
            std::unique_ptr<uint8_t[]> grown(new uint8_t[size_t(capacity)]);
            std::memcpy(grown.get(), Output.get() + keep, size_t(live));
            Output = std::move(grown);
            Capacity = capacity;
        } else if (keep > 0) {
            std::memmove(Output.get(), Output.get() + keep, size_t(live));
        }
        Start -= keep;
        Held -= keep;
        PreviousAt -= keep;
        Base += keep;
    }

    // Decodes codes until the row is held; false on corrupt data.
    template <bool kReversed>
    bool Fill()
    {
        uint8_t* const out = Output.get();
        const uint8_t* const src = Source;
        const int64_t want = Start + RowBytes;
        const int64_t srcBytes = SourceBytes;
        int64_t held = Held;
        int64_t pos = BitPosition;
        int32_t width = CodeWidth;
        int32_t next = NextCode;
        int32_t prev = PreviousCode;
        int64_t prevAt = PreviousAt;
        const int64_t base = Base;
        bool ok = true;
        while (held < want) {
            if (pos + width > SourceBits) {
                Ended = true;
                break;
            }
            const int64_t i = pos >> 3;
            uint32_t w;
            if (i + 4 <= srcBytes) {
                std::memcpy(&w, src + i, 4);
            } else {
                uint8_t tail[4] = {};
                std::memcpy(tail, src + i, size_t(srcBytes - i));
                std::memcpy(&w, tail, 4);
            }
            if (kReversed) w = ReverseBitsInBytes(w);
            w = __builtin_bswap32(w);
            const int32_t code = int32_t((w << (pos & 7)) >> (32 - width));
            pos += width;

            if (code == kClearCode) {
                next = kFirstFree;
                width = 9;
                prev = -1;
                continue;
            }
            if (code == kEndCode) {
                Ended = true;
                break;
            }
            if (prev >= 0) {
                if (code > next) {
                    // a code not yet defined: the data are corrupt past here
                    Ended = true;
                    break;
                }
                if (next >= kTableCodes) {
                    ok = false;
                    break;
                }
                // the previous string and the first byte of this one (of the previous one when
                // this code is the entry being made)
                const uint32_t len = Length[prev];
                const uint8_t last = uint8_t(code < next ? Head[code] : Head[prev]);
                Head[next] = len < 8 ? Head[prev] | uint64_t(last) << (8 * len) : Head[prev];
                Length[next] = len + 1;
                At[next] = prevAt + base;
                ++next;
                // one code early, as TIFF writers switch
                if (next == (1 << width) - 1 && width < 12) ++width;
            } else if (code >= next) {
                // first code of the strip or after a Clear: nothing to extend
                ok = false;
                break;
            }
            const uint32_t len = Length[code];
            if (len <= 8) {
                Store64(out + held, Head[code]);
            } else {
                // The string lies earlier in the buffer, at least its own length back, except
                // the entry just made from the previous string: that one is the previous string
                // (which ends here) and its first byte again.
                const uint8_t* from = out + (At[code] - base);
                uint8_t* to = out + held;
                const bool selfRef = from + len > to;
                const uint32_t n = selfRef ? len - 1 : len;
                for (uint32_t k = 0; k < n; k += 16) {
                    uint8_t piece[16];
                    std::memcpy(piece, from + k, 16);
                    std::memcpy(to + k, piece, 16);
                }
                if (selfRef) to[n] = from[0];
            }
            prevAt = held;
            held += len;
            prev = code;
        }
        Held = held;
        BitPosition = pos;
        CodeWidth = width;
        NextCode = next;
        PreviousCode = prev;
        PreviousAt = prevAt;
        return ok;
    }
};

namespace {

uint8_t* DecodeRow(const uint8_t* Source, int64_t SourceLength, int32_t RowBytes, TTIFFLZWDecState*& State,
                   int32_t FillOrder)
{
    if (!State) {
        if (RowBytes <= 0) return nullptr;
        State = new TTIFFLZWDecState;
        TTIFFLZWDecState& s = *State;
        s.Source = Source;
        s.SourceBytes = std::max<int64_t>(SourceLength, 0);
        s.SourceBits = s.SourceBytes * 8;
        s.RowBytes = RowBytes;
        s.Reversed = FillOrder == 2;
        for (int32_t i = 0; i < 256; ++i) {
            s.Head[i] = uint64_t(i);
            s.Length[i] = 1;
        }
        s.Capacity = std::max<int64_t>(2 * (int64_t(RowBytes) + kLongestString + kSlack), 64 * 1024);
        s.Output.reset(new uint8_t[size_t(s.Capacity)]);
    } else {
        // the previous row is handed over: this one starts after it
        State->Start += State->RowBytes;
    }
    TTIFFLZWDecState& s = *State;
    if (s.Failed) return nullptr;
    s.MakeRoom();
    if (!s.Ended && !(s.Reversed ? s.Fill<true>() : s.Fill<false>())) {
        s.Failed = true;
        return nullptr;
    }
    const int64_t rowEnd = s.Start + s.RowBytes;
    if (s.Held < rowEnd) {
        // the data ended inside the row: the rest is zeros, never an older row's bytes
        std::memset(s.Output.get() + s.Held, 0, size_t(rowEnd - s.Held));
        s.Held = rowEnd;
    }
    return s.Output.get() + s.Start;
}

}  // namespace

uint8_t* TIFFLZWDecode(const uint8_t* Source, int64_t SourceLength, int32_t RowBytes, TTIFFLZWDecState*& State,
                       int32_t FillOrder)
{
    if (!Source) {
        delete State;
        State = nullptr;
        return nullptr;
    }
    try {
        return DecodeRow(Source, SourceLength, RowBytes, State, FillOrder);
    } catch (const std::bad_alloc&) {
        // a row too large for memory fails like corrupt data
        if (State) State->Failed = true;
        return nullptr;
    }
}

// The encoder keeps strings in an open-addressing hash of (byte, prefix code) keys.
struct TTIFFLZWEncState {
    static constexpr int32_t kHashSize = 5003;
    static constexpr int32_t kHashShift = 4;
    static constexpr int32_t kLastCode = 4093;  // no code above this is written

    plat::TStream* Stream = nullptr;
    int32_t CodeWidth = 9;
    int32_t MaxCode = 511;
    int32_t NextCode = kFirstFree;
    bool ClearPending = false;
    uint32_t BitBuffer = 0;
    int32_t BitCount = 0;
    uint8_t Chunk[254] = {};
    int32_t ChunkCount = 0;
    int32_t Prefix = -1;
    int32_t HashKey[kHashSize];
    uint16_t HashCode[kHashSize] = {};

    void ClearHash() { std::fill(std::begin(HashKey), std::end(HashKey), -1); }

    // Empties the chunk before writing it: a write that raises leaves the state usable, so that
    // the final call can still free it.
    void WriteChunk()
    {
        const int32_t count = ChunkCount;
        ChunkCount = 0;
        if (count > 0) Stream->WriteBuffer(Chunk, count);
    }

    void PutByte(uint8_t b)
    {
        Chunk[ChunkCount++] = b;
        if (ChunkCount == int32_t(sizeof(Chunk))) WriteChunk();
    }

    void Output(int32_t code)
    {
        BitBuffer = (BitBuffer << CodeWidth) | uint32_t(code);
        BitCount += CodeWidth;
        while (BitCount >= 8) {
            BitCount -= 8;
            PutByte(uint8_t(BitBuffer >> BitCount));
        }
        BitBuffer &= (1u << BitCount) - 1;
        if (ClearPending) {
            CodeWidth = 9;
            MaxCode = 511;
            ClearPending = false;
        } else if (NextCode >= MaxCode && CodeWidth < 12) {
            ++CodeWidth;
            MaxCode = (1 << CodeWidth) - 1;
        }
        if (code == kEndCode) {
            if (BitCount > 0) PutByte(uint8_t(BitBuffer << (8 - BitCount)));
            BitCount = 0;
            BitBuffer = 0;
            WriteChunk();
        }
    }

    void Encode(const uint8_t* data, int32_t count)
    {
        int32_t i = 0;
        if (Prefix < 0 && count > 0) Prefix = data[i++];
        // the prefix lives in a register: stores to the tables cannot change it
        int32_t prefix = Prefix;
        for (; i < count; ++i) {
            const int32_t c = data[i];
            const int32_t key = (c << 12) + prefix;
            int32_t index = (c << kHashShift) ^ prefix;
            if (HashKey[index] == key) {
                prefix = HashCode[index];
                continue;
            }
            if (HashKey[index] >= 0) {
                const int32_t step = index == 0 ? 1 : kHashSize - index;
                bool found = false;
                do {
                    index -= step;
                    if (index < 0) index += kHashSize;
                    if (HashKey[index] == key) {
                        found = true;
                        break;
                    }
                } while (HashKey[index] >= 0);
                if (found) {
                    prefix = HashCode[index];
                    continue;
                }
            }
            Output(prefix);
            prefix = c;
            if (NextCode > kLastCode) {
                ClearHash();
                NextCode = kFirstFree;
                ClearPending = true;
                Output(kClearCode);
            } else {
                HashCode[index] = uint16_t(NextCode++);
                HashKey[index] = key;
            }
        }
        Prefix = prefix;
    }
};

void TIFFLZWEncode(const uint8_t* Data, int32_t Count, plat::TStream& Stream, TTIFFLZWEncState*& State)
{
    if (!Data) {
        if (!State) return;
        State->Stream = &Stream;
        if (State->Prefix >= 0) State->Output(State->Prefix);
        State->Output(kEndCode);
        delete State;
        State = nullptr;
        return;
    }
    if (!State) {
        State = new TTIFFLZWEncState;
        State->Stream = &Stream;
        State->ClearHash();
        State->Output(kClearCode);
    }
    State->Stream = &Stream;
    State->Encode(Data, std::max(Count, 0));
}

}  // namespace imaging

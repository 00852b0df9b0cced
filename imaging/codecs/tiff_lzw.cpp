#include "imaging/codecs/tiff_lzw.h"

#include "imaging/core/qxkutils.h"
#include "platform/streams.h"

#include <algorithm>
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
constexpr size_t kSlack = 8;

}  // namespace

// Every string of the table is kept whole in one arena, so that a code is output by one copy:
// entry i is Arena[Offset[i] .. Offset[i] + Length[i]). A Clear drops everything past the 256
// single bytes.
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

    std::vector<uint8_t> Output;
    int64_t Held = 0;      // decoded bytes in Output
    int64_t Returned = 0;  // bytes of Output handed out by the previous call

    std::unique_ptr<uint8_t[]> Arena;
    size_t ArenaSize = 0;
    size_t ArenaCapacity = 0;
    uint32_t Offset[kTableCodes] = {};
    uint32_t Length[kTableCodes] = {};

    void ResetTable()
    {
        ArenaSize = 256;
        NextCode = kFirstFree;
        CodeWidth = 9;
    }

    // The next code, or -1 when the data hold no whole code.
    int32_t ReadCode()
    {
        if (BitPosition + CodeWidth > SourceBits) return -1;
        const int64_t i = BitPosition >> 3;
        uint32_t w;
        if (i + 4 <= SourceBytes) {
            const uint8_t* p = Source + i;
            w = Reversed ? uint32_t(kReversedBits[p[0]]) << 24 | uint32_t(kReversedBits[p[1]]) << 16 |
                               uint32_t(kReversedBits[p[2]]) << 8 | kReversedBits[p[3]]
                         : uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
        } else {
            w = 0;
            for (int64_t k = 0; k < 4; ++k) {
                const uint8_t b = i + k < SourceBytes ? Source[i + k] : 0;
                w = (w << 8) | (Reversed ? kReversedBits[b] : b);
            }
        }
        w <<= (BitPosition & 7);
        BitPosition += CodeWidth;
        return int32_t(w >> (32 - CodeWidth));
    }

    void Emit(int32_t code)
    {
        const uint32_t len = Length[code];
        if (size_t(Held) + len + kSlack > Output.size())
            Output.resize(std::max(size_t(Held) + len + kSlack, Output.size() * 2));
        CopyString(Output.data() + Held, Arena.get() + Offset[code], len);
        Held += len;
    }

    // Short strings are copied as one 8-byte move; both buffers keep kSlack bytes spare past
    // their contents for it. A new entry's prefix may end right where the entry starts, so the
    // ranges may overlap.
    static void CopyString(uint8_t* to, const uint8_t* from, uint32_t len)
    {
        if (len <= 8)
            std::memmove(to, from, 8);
        else
            std::memmove(to, from, len);
    }

    // Adds the string of `prefix` followed by `last`; false when the table is full.
    bool AddEntry(int32_t prefix, uint8_t last)
    {
        if (NextCode >= kTableCodes) return false;
        const uint32_t len = Length[prefix] + 1;
        if (ArenaSize + len + kSlack > ArenaCapacity) {
            // at most about 7.4 MB: each entry is at most one byte longer than the one before
            const size_t capacity = std::max<size_t>(ArenaCapacity * 2, ArenaSize + len + kSlack);
            std::unique_ptr<uint8_t[]> grown(new uint8_t[capacity]);
            std::memcpy(grown.get(), Arena.get(), ArenaSize);
            Arena = std::move(grown);
            ArenaCapacity = capacity;
        }
        uint8_t* at = Arena.get() + ArenaSize;
        CopyString(at, Arena.get() + Offset[prefix], len - 1);
        at[len - 1] = last;
        Offset[NextCode] = uint32_t(ArenaSize);
        Length[NextCode] = len;
        ArenaSize += len;
        ++NextCode;
        // one code early, as TIFF writers switch
        if (NextCode == 511)
            CodeWidth = 10;
        else if (NextCode == 1023)
            CodeWidth = 11;
        else if (NextCode == 2047)
            CodeWidth = 12;
        return true;
    }

    uint8_t FirstByte(int32_t code) const { return Arena[Offset[code]]; }

    // Decodes codes until a row is held; false on corrupt data.
    bool Fill()
    {
        while (Held < RowBytes && !Ended) {
            int32_t code = ReadCode();
            if (code < 0 || code == kEndCode) {
                Ended = true;
                break;
            }
            if (code == kClearCode) {
                ResetTable();
                PreviousCode = -1;
                continue;
            }
            if (PreviousCode < 0) {
                // first code of the strip or after a Clear: nothing to extend
                if (code >= NextCode) return false;
                Emit(code);
                PreviousCode = code;
                continue;
            }
            if (code < NextCode) {
                if (!AddEntry(PreviousCode, FirstByte(code))) return false;
                Emit(code);
            } else if (code == NextCode) {
                if (!AddEntry(PreviousCode, FirstByte(PreviousCode))) return false;
                Emit(code);
            } else {
                // a code not yet defined: the data are corrupt past here
                Ended = true;
                break;
            }
            PreviousCode = code;
        }
        return true;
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
        s.ArenaCapacity = 1 << 16;
        s.Arena.reset(new uint8_t[s.ArenaCapacity]());
        s.ArenaSize = 256;
        for (int32_t i = 0; i < 256; ++i) {
            s.Arena[size_t(i)] = uint8_t(i);
            s.Offset[i] = uint32_t(i);
            s.Length[i] = 1;
        }
        s.Output.resize(size_t(RowBytes) + 1024);
    }
    TTIFFLZWDecState& s = *State;
    if (s.Failed) return nullptr;
    // bytes past the previous row move to the front
    if (s.Returned > 0) {
        const int64_t surplus = s.Held - s.Returned;
        if (surplus > 0) std::memmove(s.Output.data(), s.Output.data() + s.Returned, size_t(surplus));
        s.Held = std::max<int64_t>(surplus, 0);
        s.Returned = 0;
    }
    if (!s.Fill()) {
        s.Failed = true;
        return nullptr;
    }
    if (s.Held < s.RowBytes) {
        // the data ended inside the row: the rest is zeros, never an older row's bytes
        std::memset(s.Output.data() + s.Held, 0, size_t(s.RowBytes - s.Held));
        s.Held = s.RowBytes;
    }
    s.Returned = s.RowBytes;
    return s.Output.data();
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

    void WriteChunk()
    {
        if (ChunkCount > 0) Stream->WriteBuffer(Chunk, ChunkCount);
        ChunkCount = 0;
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
        for (; i < count; ++i) {
            const int32_t c = data[i];
            const int32_t key = (c << 12) + Prefix;
            int32_t index = (c << kHashShift) ^ Prefix;
            if (HashKey[index] == key) {
                Prefix = HashCode[index];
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
                    Prefix = HashCode[index];
                    continue;
                }
            }
            Output(Prefix);
            Prefix = c;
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

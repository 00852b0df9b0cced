// A TIFF image file directory held in memory, with the value accesses the reader and the
// metadata reading share. Every offset and count from the file is checked against the stream in
// 64 bits before it is read: a value that does not lie inside the stream counts as absent.
#pragma once

#include "platform/streams.h"
#include "platform/types.h"

#include <cstdint>
#include <vector>

namespace imaging::tiffdir {

// Field types the accesses tell apart.
constexpr uint16_t kTypeByte = 1, kTypeAscii = 2, kTypeShort = 3, kTypeLong = 4, kTypeRational = 5,
                   kTypeUndefined = 7, kTypeSRational = 10;
// Texts longer than this read as empty.
constexpr uint32_t kMaxText = 1048575;

struct TTIFFEntry {
    uint16_t tag = 0, type = 0;
    uint32_t count = 0;
    uint32_t value = 0;  // in machine order; an "MM" inline SHORT is the high half
};

inline uint16_t Get16(const uint8_t* p, bool le) { return le ? uint16_t(p[0] | p[1] << 8) : uint16_t(p[0] << 8 | p[1]); }
inline uint32_t Get32(const uint8_t* p, bool le)
{
    return le ? uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24
              : uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

// One directory held in memory, with bounded access to the values it points at.
class TTIFFDirectory {
public:
    TTIFFDirectory(plat::TStream& stream, int64_t base, bool le) : FStream(stream), FBase(base), FLE(le)
    {
        FSize = stream.Size();
    }

    plat::TStream& Stream() { return FStream; }
    int64_t Base() const { return FBase; }
    int64_t StreamSize() const { return FSize; }
    bool LittleEndian() const { return FLE; }
    std::vector<TTIFFEntry>& Entries() { return FEntries; }

    // Reads count bytes at file offset `offset` when they all lie inside the stream.
    bool ReadAt(uint64_t offset, void* buffer, uint64_t count)
    {
        const uint64_t at = uint64_t(FBase) + offset;
        if (offset > uint64_t(FSize) || at > uint64_t(FSize) || count > uint64_t(FSize) - at)
            return false;
        FStream.SetPosition(int64_t(at));
        return FStream.Read(buffer, int64_t(count)) == int64_t(count);
    }
    // True when count values of `size` bytes at offset lie inside the stream.
    bool Fits(uint64_t offset, uint64_t count, uint64_t size) const
    {
        const uint64_t at = uint64_t(FBase) + offset;
        if (at > uint64_t(FSize) || count > (uint64_t(1) << 40))
            return false;
        return count * size <= uint64_t(FSize) - at;
    }

    // Reads the directory at offset: its entries and the next offset. False when it is unreadable
    // or empty.
    bool Load(uint64_t offset, uint32_t* next)
    {
        FEntries.clear();
        uint8_t head[2];
        if (!ReadAt(offset, head, 2))
            return false;
        const uint16_t n = Get16(head, FLE);
        if (n == 0)
            return false;
        std::vector<uint8_t> raw(size_t(n) * 12);
        if (!ReadAt(offset + 2, raw.data(), raw.size()))
            return false;
        FEntries.resize(n);
        for (size_t i = 0; i < n; ++i) {
            const uint8_t* e = raw.data() + i * 12;
            FEntries[i] = TTIFFEntry{Get16(e, FLE), Get16(e + 2, FLE), Get32(e + 4, FLE), Get32(e + 8, FLE)};
        }
        if (next != nullptr) {
            uint8_t nb[4];
            *next = ReadAt(offset + 2 + raw.size(), nb, 4) ? Get32(nb, FLE) : 0;
        }
        return true;
    }

    // Steps over the directory at offset without keeping its entries.
    bool Skip(uint64_t offset, uint32_t* next)
    {
        uint8_t head[2], nb[4];
        if (!ReadAt(offset, head, 2))
            return false;
        const uint16_t n = Get16(head, FLE);
        if (n == 0)
            return false;
        *next = ReadAt(offset + 2 + uint64_t(n) * 12, nb, 4) ? Get32(nb, FLE) : 0;
        return true;
    }

    const TTIFFEntry* Find(uint16_t tag) const
    {
        for (const TTIFFEntry& e : FEntries)
            if (e.tag == tag)
                return &e;
        return nullptr;
    }

    // The value field's first BYTE or SHORT in file order, or the whole field.
    uint32_t Single(const TTIFFEntry& e) const
    {
        if (e.type == kTypeByte)
            return FLE ? e.value & 0xFF : e.value >> 24;
        if (e.type == kTypeShort)
            return FLE ? e.value & 0xFFFF : e.value >> 16;
        return e.value;
    }
    int64_t Value(uint16_t tag, int64_t def) const
    {
        const TTIFFEntry* e = Find(tag);
        return e == nullptr ? def : int64_t(Single(*e));
    }

    int64_t Indexed(uint16_t tag, uint32_t i, int64_t def)
    {
        const TTIFFEntry* e = Find(tag);
        if (e == nullptr || i >= e->count)
            return def;
        return IndexedOf(*e, i, def);
    }
    int64_t IndexedOf(const TTIFFEntry& e, uint32_t i, int64_t def)
    {
        uint8_t b[4];
        if (e.type == kTypeLong) {
            if (e.count == 1)
                return e.value;
            return ReadAt(uint64_t(e.value) + 4ull * i, b, 4) ? int64_t(Get32(b, FLE)) : def;
        }
        if (e.type == kTypeShort) {
            if (e.count == 1)
                return Single(e);
            if (e.count == 2)
                return i == 0 ? Single(e) : (FLE ? e.value >> 16 : e.value & 0xFFFF);
            return ReadAt(uint64_t(e.value) + 2ull * i, b, 2) ? int64_t(Get16(b, FLE)) : def;
        }
        return def;
    }

    double Rational(uint16_t tag, double def, uint32_t i = 0)
    {
        const TTIFFEntry* e = Find(tag);
        if (e == nullptr || i >= e->count)
            return def;
        uint8_t b[8];
        if (!ReadAt(uint64_t(e->value) + 8ull * i, b, 8))
            return def;
        const uint32_t num = Get32(b, FLE);
        uint32_t den = Get32(b + 4, FLE);
        if (den == 0)
            den = 1;
        // SRATIONAL (brightness, exposure bias) is signed: -1/3 must not read as 4294967295/3.
        if (e->type == kTypeSRational)
            return double(int32_t(num)) / double(int32_t(den));
        return double(num) / double(den);
    }

    // All values of an integer array; empty when absent or when it does not lie in the stream.
    std::vector<uint32_t> Array(uint16_t tag)
    {
        std::vector<uint32_t> out;
        const TTIFFEntry* e = Find(tag);
        if (e == nullptr || e->count == 0)
            return out;
        if (e->count == 1) {
            out.push_back(Single(*e));
            return out;
        }
        const uint32_t size = e->type == kTypeShort ? 2 : e->type == kTypeLong ? 4 : 0;
        if (size == 0)
            return out;
        if (uint64_t(size) * e->count <= 4) {
            for (uint32_t i = 0; i < e->count; ++i)
                out.push_back(uint32_t(IndexedOf(*e, i, 0)));
            return out;
        }
        if (!Fits(e->value, e->count, size))
            return out;
        std::vector<uint8_t> raw(size_t(e->count) * size);
        if (!ReadAt(e->value, raw.data(), raw.size()))
            return out;
        out.resize(e->count);
        for (size_t i = 0; i < e->count; ++i)
            out[i] = size == 2 ? Get16(raw.data() + 2 * i, FLE) : Get32(raw.data() + 4 * i, FLE);
        return out;
    }

    // ASCII text; up to 4 bytes live in the value field in file order. Cutting applies to short
    // texts too: "M1" is stored as M 1 NUL, and the NUL is no part of it.
    plat::ByteString Text(uint16_t tag, bool cutAtNul)
    {
        plat::ByteString s;
        const TTIFFEntry* e = Find(tag);
        if (e == nullptr || e->count > kMaxText)
            return s;
        if (e->count <= 4) {
            uint8_t b[4];
            FieldBytes(*e, b);
            s.assign(reinterpret_cast<const char*>(b), e->count);
        } else {
            s.resize(e->count);
            if (!ReadAt(e->value, s.data(), e->count))
                return plat::ByteString();
        }
        if (cutAtNul) {
            const size_t z = s.find('\0');
            if (z != plat::ByteString::npos)
                s.resize(z);
        }
        return s;
    }

    // The four bytes of the value field in file order.
    void FieldBytes(const TTIFFEntry& e, uint8_t b[4]) const
    {
        const uint32_t v = e.value;
        if (FLE)
            b[0] = uint8_t(v), b[1] = uint8_t(v >> 8), b[2] = uint8_t(v >> 16), b[3] = uint8_t(v >> 24);
        else
            b[0] = uint8_t(v >> 24), b[1] = uint8_t(v >> 16), b[2] = uint8_t(v >> 8), b[3] = uint8_t(v);
    }

    // The count values of `size` bytes each, in file order: from the value field when they fit in
    // it, else at the offset. False (out empty) when they do not lie inside the stream.
    bool Bytes(const TTIFFEntry& e, uint64_t size, std::vector<uint8_t>& out)
    {
        out.clear();
        if (size == 0 || e.count > (uint64_t(1) << 40) / size)
            return false;
        const uint64_t n = uint64_t(e.count) * size;
        if (n <= 4) {
            uint8_t b[4];
            FieldBytes(e, b);
            out.assign(b, b + n);
            return true;
        }
        if (!Fits(e.value, n, 1))
            return false;
        out.resize(size_t(n));
        if (!ReadAt(e.value, out.data(), n)) {
            out.clear();
            return false;
        }
        return true;
    }

    // UTF-16 text (little-endian, as Windows writes it in either file order): above 4 bytes the
    // (count - 2) / 2 characters at the offset, the final NUL left out; else the one character
    // in the value field.
    plat::WideString WideText(uint16_t tag)
    {
        plat::WideString s;
        const TTIFFEntry* e = Find(tag);
        if (e == nullptr || e->count > kMaxText)
            return s;
        std::vector<uint8_t> b;
        if (e->count <= 4) {
            b.resize(4);
            FieldBytes(*e, b.data());
            if (b[0] != 0 || b[1] != 0)
                s.push_back(char16_t(b[0] | b[1] << 8));
            return s;
        }
        const uint64_t chars = (uint64_t(e->count) - 2) / 2;
        b.resize(size_t(chars) * 2);
        if (!ReadAt(e->value, b.data(), b.size()))
            return s;
        s.resize(size_t(chars));
        for (size_t i = 0; i < chars; ++i)
            s[i] = char16_t(b[2 * i] | b[2 * i + 1] << 8);
        return s;
    }

private:
    plat::TStream& FStream;
    int64_t FBase;
    int64_t FSize = 0;
    bool FLE;
    std::vector<TTIFFEntry> FEntries;
};

}  // namespace imaging::tiffdir

#include "pdf/core/glyph_list.h"

#include "pdf/core/flate.h"

#include <cstring>

namespace pdf {

namespace {

// Layout of the inflated list: 58 index entries (24-bit little-endian, 1-based offsets of the
// first record for each byte "A".."z"), then records of name length, name and 16-bit
// little-endian Unicode value, sorted by name.
constexpr int kFirstIndexedByte = 'A';
constexpr int kLastIndexedByte = 'z';

bool IsAsciiLetter(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

}  // namespace

const plat::ByteString& LoadGlyphList()
{
    static const plat::ByteString list = FlateDecompress(
        plat::ByteString(reinterpret_cast<const char*>(kGlyphListResource), kGlyphListResourceSize));
    return list;
}

uint16_t GlyphNameToUnicode(const plat::ByteString& name) { return GlyphNameToUnicode(LoadGlyphList(), name); }

uint16_t GlyphNameToUnicode(const plat::ByteString& list, const plat::ByteString& name)
{
    if (name.empty()) return 0;
    const auto first = static_cast<unsigned char>(name[0]);
    if (!IsAsciiLetter(first)) return 0;
    static_assert(kLastIndexedByte - kFirstIndexedByte + 1 == 58);

    const auto* p = reinterpret_cast<const unsigned char*>(list.data());
    const size_t size = list.size();
    const size_t entry = size_t(first - kFirstIndexedByte) * 3;
    if (entry + 3 > size) return 0;
    const size_t offset = size_t(p[entry]) | (size_t(p[entry + 1]) << 8) | (size_t(p[entry + 2]) << 16);
    if (offset == 0) return 0;

    for (size_t pos = offset - 1; pos < size;) {
        const size_t len = p[pos];
        if (len == 0 || pos + 1 + len + 2 > size || p[pos + 1] != first) break;
        if (len == name.size() && std::memcmp(p + pos + 1, name.data(), len) == 0)
            return uint16_t(p[pos + 1 + len] | (p[pos + 2 + len] << 8));
        pos += 1 + len + 2;
    }
    return 0;
}

}  // namespace pdf

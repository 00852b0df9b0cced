#include "pdf/core/ascii85.h"

#include <algorithm>
#include <array>

namespace pdf {

namespace {

size_t ClampLimit(int64_t maxOutput)
{
    return maxOutput <= 0 ? 0 : static_cast<size_t>(std::min<uint64_t>(static_cast<uint64_t>(maxOutput), SIZE_MAX / 2));
}

// Value of an ASCII85 character, or -1 for a byte that is dropped. "~" counts as a digit (93)
// when it is not part of the final "~>"; "z" is handled by the caller.
constexpr std::array<int8_t, 256> MakeA85Table()
{
    std::array<int8_t, 256> t{};
    for (int i = 0; i < 256; ++i) t[i] = (i >= '!' && i <= 'u') ? static_cast<int8_t>(i - '!') : -1;
    t['~'] = '~' - '!';
    return t;
}
constexpr std::array<int8_t, 256> A85Value = MakeA85Table();

// Hexadecimal digit value; 16 for another ASCII letter (a pair holding it gives 0); -1 for a byte
// that is dropped.
constexpr std::array<int8_t, 256> MakeHexTable()
{
    std::array<int8_t, 256> t{};
    for (int i = 0; i < 256; ++i) t[i] = -1;
    for (int i = '0'; i <= '9'; ++i) t[i] = static_cast<int8_t>(i - '0');
    for (int i = 'A'; i <= 'Z'; ++i) t[i] = t[i + 32] = static_cast<int8_t>(i <= 'F' ? i - 'A' + 10 : 16);
    return t;
}
constexpr std::array<int8_t, 256> HexValue = MakeHexTable();

}  // namespace

plat::ByteString DecodeASCII85(const plat::ByteString& data, int64_t maxOutput)
{
    const size_t limit = ClampLimit(maxOutput);
    const auto* in = reinterpret_cast<const uint8_t*>(data.data());
    const size_t n = data.size();

    // The data ends before the last "~>". Without one, kept bytes "~" and ">" that end the
    // filtered text (with only dropped bytes between them) end it the same way.
    size_t end = n;
    bool found = false;
    for (size_t i = n; i >= 2; --i) {
        if (in[i - 2] == '~' && in[i - 1] == '>') {
            end = i - 2;
            found = true;
            break;
        }
    }
    if (!found) {
        size_t i = n;
        auto prevKept = [&]() {
            while (i > 0) {
                const uint8_t c = in[--i];
                if (A85Value[c] >= 0 || c == 'z') return static_cast<int>(c);
            }
            return -1;
        };
        if (prevKept() == '>' && prevKept() == '~') end = i;
    }

    size_t digits = 0;  // output size bound: four bytes per five digits
    for (size_t i = 0; i < end; ++i) digits += in[i] == 'z' ? 5 : (A85Value[in[i]] >= 0 ? 1 : 0);
    plat::ByteString out;
    out.resize(std::min(limit, digits / 5 * 4 + 4));
    auto* p = reinterpret_cast<uint8_t*>(out.data());
    size_t used = 0;

    uint64_t value = 0;
    int count = 0;
    auto put = [&](uint64_t v, int bytes) {
        if (v > 0xFFFFFFFFu) v = 0;
        for (int k = 0; k < bytes && used < limit; ++k) p[used++] = static_cast<uint8_t>(v >> (24 - 8 * k));
    };
    auto digit = [&](unsigned d) {
        value = value * 85 + d;
        if (++count == 5) {
            put(value, 4);
            value = 0;
            count = 0;
        }
    };
    for (size_t i = 0; i < end && used < limit; ++i) {
        const uint8_t c = in[i];
        if (c == 'z') {
            for (int k = 0; k < 5; ++k) digit(0);
        } else if (A85Value[c] >= 0) {
            digit(static_cast<unsigned>(A85Value[c]));
        }
    }
    if (count >= 2 && used < limit) {
        const int k = count;
        for (int j = count; j < 5; ++j) value = value * 85 + 84;  // padded with "u"
        put(value, k - 1);
    }
    out.resize(used);
    return out;
}

plat::ByteString DecodeASCIIHex(const plat::ByteString& text, int64_t maxOutput)
{
    const size_t n = text.size();
    if (n < 2 || text.front() != '<' || text.back() != '>') return {};
    const size_t limit = ClampLimit(maxOutput);
    const auto* in = reinterpret_cast<const uint8_t*>(text.data());

    plat::ByteString out;
    out.resize(std::min(limit, (n - 2) / 2 + 1));
    auto* p = reinterpret_cast<uint8_t*>(out.data());
    size_t used = 0;
    int high = -1;  // first digit of a pair waiting for its second
    for (size_t i = 1; i + 1 < n && used < limit; ++i) {
        const int v = HexValue[in[i]];
        if (v < 0) continue;
        if (high < 0) {
            high = v;
        } else {
            p[used++] = (high < 16 && v < 16) ? static_cast<uint8_t>(high << 4 | v) : 0;
            high = -1;
        }
    }
    if (high >= 0 && used < limit) p[used++] = high < 16 ? static_cast<uint8_t>(high << 4) : 0;
    out.resize(used);
    return out;
}

}  // namespace pdf

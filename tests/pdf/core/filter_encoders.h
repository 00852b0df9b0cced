// Encoders for building filter test data: LZW codes and ASCII85 text.
#pragma once

#include "platform/types.h"

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <utility>
#include <vector>

namespace pdf_test {

// Packs codes most significant bit first; each code is (value, width).
inline plat::ByteString PackCodes(const std::vector<std::pair<unsigned, unsigned>>& codes)
{
    plat::ByteString out;
    uint32_t acc = 0;
    unsigned bits = 0;
    for (auto [value, width] : codes) {
        acc = (acc << width) | value;
        bits += width;
        while (bits >= 8) {
            out += static_cast<char>(acc >> (bits - 8));
            bits -= 8;
        }
        acc &= (1u << bits) - 1;
    }
    if (bits > 0) out += static_cast<char>(acc << (8 - bits));
    return out;
}

// Codes of 9 bits each.
inline plat::ByteString Nine(std::initializer_list<unsigned> codes)
{
    std::vector<std::pair<unsigned, unsigned>> c;
    for (unsigned v : codes) c.emplace_back(v, 9);
    return PackCodes(c);
}

// A plain LZW encoder: clear code first, a clear whenever the table nears its end, end code last.
// The code width follows the decoder's rule: the width grows once the entry the decoder adds
// for a code is the last of its width (one entry earlier with early change).
inline plat::ByteString LzwEncode(const plat::ByteString& data, bool earlyChange)
{
    std::vector<std::pair<unsigned, unsigned>> codes;
    std::map<plat::ByteString, unsigned> table;
    unsigned width = 9, next = 258;
    auto reset = [&] {
        table.clear();
        for (unsigned i = 0; i < 256; ++i) table[plat::ByteString(1, static_cast<char>(i))] = i;
        width = 9;
        next = 258;
    };
    auto emit = [&](unsigned code) { codes.emplace_back(code, width); };
    reset();
    emit(256);
    plat::ByteString w;
    for (char ch : data) {
        plat::ByteString wc = w + ch;
        if (table.count(wc)) {
            w = wc;
            continue;
        }
        emit(table[w]);
        table[wc] = next++;
        const unsigned change = earlyChange ? (1u << width) - 2 : (1u << width) - 1;
        if (next - 2 == change && width < 12) ++width;
        if (next == 4094) {
            emit(256);
            reset();
        }
        w = plat::ByteString(1, ch);
    }
    if (!w.empty()) {
        emit(table[w]);
        ++next;
        const unsigned change = earlyChange ? (1u << width) - 2 : (1u << width) - 1;
        if (next - 2 == change && width < 12) ++width;
    }
    emit(257);
    return PackCodes(codes);
}

// ASCII85 text of data, "z" for zero groups, ending with "~>".
inline plat::ByteString Ascii85Encode(const plat::ByteString& data)
{
    plat::ByteString out;
    for (size_t i = 0; i < data.size(); i += 4) {
        const size_t k = std::min<size_t>(4, data.size() - i);
        uint32_t v = 0;
        for (size_t j = 0; j < 4; ++j) v = v << 8 | (j < k ? static_cast<uint8_t>(data[i + j]) : 0);
        if (v == 0 && k == 4) {
            out += 'z';
            continue;
        }
        char group[5];
        for (int j = 4; j >= 0; --j) {
            group[j] = static_cast<char>('!' + v % 85);
            v /= 85;
        }
        out.append(group, k + 1);
    }
    return out + "~>";
}

}  // namespace pdf_test

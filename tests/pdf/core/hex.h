// Bytes as lower-case hexadecimal text and back, for test vectors.
#pragma once

#include "platform/types.h"

#include <cstddef>
#include <string>

namespace hextest {

inline std::string Hex(const plat::ByteString& bytes)
{
    static const char kHex[] = "0123456789abcdef";
    std::string s;
    for (unsigned char c : bytes) {
        s += kHex[c >> 4];
        s += kHex[c & 15];
    }
    return s;
}

// Pairs of hexadecimal digits as bytes (a last odd digit is dropped).
inline plat::ByteString FromHex(const std::string& hex)
{
    plat::ByteString s;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) s += char(std::stoi(hex.substr(i, 2), nullptr, 16));
    return s;
}

}  // namespace hextest

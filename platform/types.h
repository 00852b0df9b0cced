// Basic string types of the platform layer.
#pragma once

#include <cstdint>
#include <string>

namespace plat {

// A counted string of 8-bit bytes; any byte value is allowed.
using ByteString = std::string;
// UTF-16 text: user-interface texts, file names and engine calls use it. Converted to UTF-8 only
// at the operating-system boundary.
using WideString = std::u16string;

}  // namespace plat

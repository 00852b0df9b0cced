// Text of the PDF engine: PDFDocEncoding, application text (UTF-16) to PDF text strings
// (ISO 32000-1, 7.9.2: PDFDocEncoding bytes, or UTF-16BE behind a byte-order mark), UTF-8 to
// UTF-16, and the marked wide strings through which the API can pass text with a length.
#pragma once

#include "platform/types.h"

#include <array>
#include <cstdint>

namespace pdf {

// Unicode value of every PDFDocEncoding byte. The codes 0x7F, 0x9F and 0xAD stand for no
// character and hold U+FFFD; no code maps to U+0016.
const std::array<uint16_t, 256>& PDFDocEncodingTable();

// The byte for c: c's low byte when that byte stands for c, otherwise the lowest byte that does;
// -1 when none.
int PDFDocEncodeChar(char16_t c);

// The bytes of a PDF text string for text (after UnwrapMarkedWide): PDFDocEncoding when every
// unit has a byte, forceUnicode is false and the bytes do not begin with a byte-order mark (FE FF,
// or EF BB BF), otherwise FE FF and UTF-16BE, with unpaired
// surrogates, noncharacters and U+FFFD written as U+FFFD. Empty text gives an empty string.
plat::ByteString TextToPDFString(const plat::WideString& text, bool forceUnicode);

// UTF-16 of UTF-8 bytes. Malformed sequences become U+FFFD, as do noncharacters; byte-order
// marks before the first output character are dropped.
plat::WideString UTF8ToWide(const plat::ByteString& bytes);

// A marked wide string starts with 0xE7ll 0xF8hh and carries its length n = hh * 256 + ll: the
// content is the next n units (fewer when fewer follow). Any other text is returned whole.
plat::WideString UnwrapMarkedWide(const plat::WideString& text);

}  // namespace pdf

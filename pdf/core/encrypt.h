// Building blocks of the standard security handler (revisions 2 to 6). The handler itself works
// on the document's security state: see the security methods of TPDFDocument (encrypt.cpp).
#pragma once

#include "platform/types.h"

#include <cstdint>

namespace pdf {

// The 32-byte padding string of the revision 2-4 key derivation.
extern const uint8_t kPasswordPadding[32];

// The password cut to 32 bytes and filled up with the padding string to 32 bytes.
plat::ByteString PadPassword(const plat::ByteString& password);

// The revision-6 hash of input with the password (at most 127 bytes) and the extra bytes (empty
// for the user password, the 48-byte U value for the owner password). Gives 32 bytes.
plat::ByteString Revision6Hash(const plat::ByteString& password, const plat::ByteString& input,
                               const plat::ByteString& extra);

// A revision 5 or 6 password as the handler hashes it: the UTF-8 text run through SASLprep
// (RFC 4013: non-ASCII spaces become spaces, NFKC normalisation), or left as given when SASLprep
// refuses it (prohibited characters), then cut to 127 bytes.
plat::ByteString PrepareAESV3Password(const plat::ByteString& utf8);

// Every byte of the key XORed with x (the passes of the revision 3 and 4 RC4 loops).
plat::ByteString XorKey(const plat::ByteString& key, uint8_t x);

}  // namespace pdf

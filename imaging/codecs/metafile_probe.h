// Recognition of Windows metafiles by their headers (drawing them is the I/O hub's business).
//
// WMF: an optional 22-byte placeable header starting with the key 9AC6CDD7h, then the 18-byte
// metafile header: type (1 memory, 2 disk) and header size in words (9), both 16-bit, ...,
// and the number of parameters (0) at byte 16. EMF: the first record is the header record
// (type 1) with the signature " EMF" at byte 40. All fields little-endian.
#pragma once

namespace plat {
class TStream;
}

namespace imaging {

// True for a Windows metafile, placeable or not, of type 1. The position is put back.
bool IsWMFStream(plat::TStream& Stream);
// True for an enhanced metafile. The position is put back.
bool IsEMFStream(plat::TStream& Stream);

}  // namespace imaging

// Little- and big-endian fields of file headers, and the exact read every codec checks its headers with.
#pragma once

#include "platform/streams.h"

#include <cstdint>

namespace imaging {

inline uint16_t Get16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
inline uint32_t Get32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline void Put16(uint8_t* p, uint32_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
inline void Put32(uint8_t* p, uint32_t v)
{
    Put16(p, v);
    Put16(p + 2, v >> 16);
}

// Big-endian fields (Photoshop, DICOM big-endian syntax, JPEG markers).
inline uint16_t GetBE16(const uint8_t* p) { return uint16_t(p[0] << 8 | p[1]); }
inline uint32_t GetBE32(const uint8_t* p)
{
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}
inline void PutBE16(uint8_t* p, uint32_t v)
{
    p[0] = uint8_t(v >> 8);
    p[1] = uint8_t(v);
}
inline void PutBE32(uint8_t* p, uint32_t v)
{
    PutBE16(p, v >> 16);
    PutBE16(p + 2, v);
}

// True when count bytes were read.
inline bool ReadExact(plat::TStream& stream, void* buffer, int64_t count) { return stream.Read(buffer, count) == count; }

}  // namespace imaging

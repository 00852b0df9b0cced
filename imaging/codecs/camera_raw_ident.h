// Identification of camera raw files: the pieces the container parsers and the camera table share.
#pragma once

#include "imaging/codecs/camera_raw.h"

#include <cstdint>

namespace imaging {

// The first 32 bytes of the file, the stream's size, and what the container parsers remembered.
struct TRawIdentHead {
    uint8_t Bytes[32] = {};
    int64_t FileSize = 0;
};

// Copies text into a 64-byte identity field, keeping at most 63 characters.
void set_raw_text(char (&field)[64], const char* text);

// Applies the first row of the camera table that matches; false when the file is refused
// (a Kodak compression the reader does not know).
bool apply_camera_table(TCameraRawContext& ctx, const TRawIdentHead& head);

// Signature tests on the data.
bool nikon_data_compressed(TCameraRawContext& ctx);
bool nikon_e990_signature(TCameraRawContext& ctx);
bool nikon_e2100_signature(TCameraRawContext& ctx);
bool minolta_z2_signature(TCameraRawContext& ctx);

// Colour matrices of cameras whose sensor colours need one; each sets UseMatrix.
void set_dc20_matrix(TCameraRawContext& ctx, float f);
void set_e950_matrix(TCameraRawContext& ctx);
void set_sony_rgbe_matrix(TCameraRawContext& ctx);
// The matrix of a green-magenta-cyan-yellow sensor, derived from its response table.
void derive_gmcy_matrix(TCameraRawContext& ctx);

// Reads the 8 x 8 white levels of a CRW file at the stream's position, unmasking them with the
// two key words given.
void read_ciff_white_table(TCameraRawContext& ctx, const uint16_t (&keys)[2]);

}  // namespace imaging

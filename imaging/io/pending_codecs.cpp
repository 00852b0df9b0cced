#include "imaging/io/pending_codecs.h"

#include "imaging/codecs/camera_raw.h"

namespace imaging {

bool IsVectObjectsStream(plat::TStream&) { return false; }
bool IsLayersAndObjectsStream(plat::TStream&) { return false; }

// Camera raw routines not in the engine yet: a loader or development step that is missing
// fails the read; the CIFF metadata and the Canon tables are simply not read.
void select_canon_tables(TCameraRawContext&, uint32_t) {}
bool ReadCIFFPreviewAndInfo(plat::TStream&, TQXIOParams&) { return false; }
void set_foveon_matrix(TCameraRawContext& ctx) { ctx.UseMatrix = false; }
void apply_white_balance(TCameraRawContext& ctx) { raw_abort(ctx); }
void vng_interpolate(TCameraRawContext& ctx) { raw_abort(ctx); }
void mix_to_rgb(TCameraRawContext& ctx) { raw_abort(ctx); }
void foveon_interpolate(TCameraRawContext& ctx) { raw_abort(ctx); }
void write_ppm(TCameraRawContext& ctx, TQXBitmap&) { raw_abort(ctx); }
void write_ppm16(TCameraRawContext& ctx, TQXBitmap&) { raw_abort(ctx); }
void fuji_unrotate_rgb24(TQXBitmap&) {}
void fuji_unrotate_rgb48(TQXBitmap&) {}
#define QS_PENDING_RAW_LOADER(name) \
    void name(TCameraRawContext& ctx) { raw_abort(ctx); }
QS_PENDING_RAW_LOADER(canon_10bit_block_load_raw)
QS_PENDING_RAW_LOADER(canon_10bit_packed_load_raw)
QS_PENDING_RAW_LOADER(canon_compressed_load_raw)
QS_PENDING_RAW_LOADER(huffman_diff_load_raw)
QS_PENDING_RAW_LOADER(nikon_compressed_load_raw)
QS_PENDING_RAW_LOADER(nikon_12bit_load_raw)
QS_PENDING_RAW_LOADER(nikon_shuffled_12bit_load_raw)
QS_PENDING_RAW_LOADER(nikon_10bit_load_raw)
QS_PENDING_RAW_LOADER(fuji_s2_diagonal_load_raw)
QS_PENDING_RAW_LOADER(fuji_diagonal_load_raw)
QS_PENDING_RAW_LOADER(fuji_f700_diagonal_load_raw)
QS_PENDING_RAW_LOADER(rollei_10bit_load_raw)
QS_PENDING_RAW_LOADER(phase_one_keyed_load_raw)
QS_PENDING_RAW_LOADER(ixpress_reversed_load_raw)
QS_PENDING_RAW_LOADER(packed_12bit_load_raw)
QS_PENDING_RAW_LOADER(unpacked_load_raw)
QS_PENDING_RAW_LOADER(olympus_interlaced_load_raw)
QS_PENDING_RAW_LOADER(eight_bit_load_raw)
QS_PENDING_RAW_LOADER(casio_10bit_load_raw)
QS_PENDING_RAW_LOADER(nucore_load_raw)
QS_PENDING_RAW_LOADER(kodak_easy_load_raw)
QS_PENDING_RAW_LOADER(kodak_dc120_shuffle_load_raw)
QS_PENDING_RAW_LOADER(kodak_nibble_load_raw)
QS_PENDING_RAW_LOADER(kodak_ycc_load_raw)
QS_PENDING_RAW_LOADER(kodak_token_load_raw)
QS_PENDING_RAW_LOADER(kodak_dc_jpeg_load_raw)
QS_PENDING_RAW_LOADER(sony_keyed_load_raw)
QS_PENDING_RAW_LOADER(foveon_tree_load_raw)
#undef QS_PENDING_RAW_LOADER

}  // namespace imaging

#include "imaging/io/pending_codecs.h"

#include "imaging/codecs/camera_raw.h"

namespace imaging {

bool IsVectObjectsStream(plat::TStream&) { return false; }
bool IsLayersAndObjectsStream(plat::TStream&) { return false; }

// Camera raw routines not in the engine yet: a loader or development step that is missing
// fails the read; the CIFF metadata and the Canon tables are simply not read.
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
QS_PENDING_RAW_LOADER(foveon_tree_load_raw)
#undef QS_PENDING_RAW_LOADER

}  // namespace imaging

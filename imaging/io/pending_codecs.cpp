#include "imaging/io/pending_codecs.h"

#include "imaging/codecs/camera_raw.h"

namespace imaging {

bool IsVectObjectsStream(plat::TStream&) { return false; }
bool IsLayersAndObjectsStream(plat::TStream&) { return false; }

// Camera raw routines not in the engine yet: a loader or development step that is missing
// fails the read; the CIFF metadata and the Canon tables are simply not read.
void set_foveon_matrix(TCameraRawContext& ctx) { ctx.UseMatrix = false; }
void foveon_interpolate(TCameraRawContext& ctx) { raw_abort(ctx); }
#define QS_PENDING_RAW_LOADER(name) \
    void name(TCameraRawContext& ctx) { raw_abort(ctx); }
QS_PENDING_RAW_LOADER(foveon_tree_load_raw)
#undef QS_PENDING_RAW_LOADER

}  // namespace imaging

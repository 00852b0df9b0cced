#include "imaging/io/pending_codecs.h"

#include "imaging/codecs/camera_raw.h"

namespace imaging {

bool IsVectObjectsStream(plat::TStream&) { return false; }
bool IsLayersAndObjectsStream(plat::TStream&) { return false; }

// Foveon sensor decoding is not in the engine yet: such a file identifies, and its read fails.
void set_foveon_matrix(TCameraRawContext& ctx) { ctx.UseMatrix = false; }
void foveon_tree_load_raw(TCameraRawContext& ctx) { raw_abort(ctx); }
void foveon_interpolate(TCameraRawContext& ctx) { raw_abort(ctx); }

}  // namespace imaging

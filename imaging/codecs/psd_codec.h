// Photoshop files ("8BPS", version 1): the merged image, the layers with their transparency and
// user masks, and the image resources the engine keeps (resolution, IPTC, ICC profile, XMP,
// transparent palette index, JPEG thumbnail). Every number in the file is big-endian.
#pragma once

#include "imaging/io/qxprogress.h"

#include <cstdint>
#include <vector>

namespace plat {
class TStream;
}

namespace imaging {

class TQXBitmap;
class TQXIOParams;
class TQXLayer;

// The layers a PSD file is read into or written from, bottom first. A mask layer follows the
// layer it masks. The reader appends new layers the caller then owns; the writer may convert and
// resample the layers' bitmaps in place.
using TPSDLayerList = std::vector<TQXLayer*>;

// True when a valid PSD header (signature, version 1, 1..24 channels, depth 1..16, colour mode
// below 10) starts at the position; the position is put back.
bool IsPSDStream(plat::TStream& Stream);

// Reads a PSD file from the position. Bitmap null: no merged image; Layers null: no layers.
// LoadLayers asks for the layers of a file with more than one. An invalid header sets the
// aborting flag; everything after it is read as far as it goes.
void ReadPSDStream(plat::TStream& Stream, TQXBitmap* Bitmap, TQXIOParams& Params, TPSDLayerList* Layers,
                   bool LoadLayers, TQXProgressRec& Progress);

// Writes a whole PSD file: the merged Bitmap and, when Layers is not empty, every layer. An
// unwritable pixel format (none, qx32f) sets the aborting flag and writes nothing.
void WritePSDStream(plat::TStream& Stream, TQXIOParams& Params, TQXProgressRec& Progress, TPSDLayerList& Layers,
                    TQXBitmap* Bitmap);

}  // namespace imaging

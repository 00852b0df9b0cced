// The PostScript Level 2 writer: a document under the Document Structuring Conventions with one
// page per image, each image scaled to fit the paper and placed at its top-left corner. Every
// byte is 7-bit: the image data is ASCII85 text over run-length, CCITT fax or JPEG data.
//
// Begin writes the header, each added page rewrites the "%%Pages:" count in place (it keeps its
// length up to six digits) and appends the page; End appends the trailer. Lines end with CR LF.
#pragma once

#include "imaging/io/qxprogress.h"

#include <cstdint>
#include <memory>

namespace plat {
class TStream;
}

namespace imaging {

class TQXBitmap;
class TQXIOParams;

// Where the "%%Pages:" line starts and where the next page (or the trailer) goes.
struct TQXPSWriterState {
    int64_t PagesLinePosition = 0;
    int64_t EndPosition = 0;
};

// Writes the header at the stream's position (title PSTitle, bounding box from PSPaperWidth and
// PSPaperHeight) and returns the state.
std::unique_ptr<TQXPSWriterState> BeginPSDocument(plat::TStream& Stream, TQXIOParams& IOParams);

// Adds one page for a qx1g or qx24RGB bitmap, encoded by PSCompression: 0 run-length; 1 Group 4
// for 1-bit images; 2, and 3 for 1-bit images, Group 3 two-dimensional; 3 JPEG for 24-bit images
// (written grey or YCbCr, declared with its own component count); 24-bit images take run-length
// colour planes for 0 to 2. Sets BitsPerSample and SamplesPerPixel in IOParams. Another pixel
// format, an empty bitmap or a missing state set the aborting flag and add nothing, as does a
// stop through the flag while the page is encoded. JPEG and memory errors pass through.
void AddPSPage(TQXPSWriterState* State, plat::TStream& Stream, TQXBitmap& Bitmap, TQXProgressRec& Progress,
               TQXIOParams& IOParams);

// Writes the trailer at the end position and frees the state; nothing happens without one.
void EndPSDocument(std::unique_ptr<TQXPSWriterState>& State, plat::TStream& Stream);

// A one-page document: begin, add the page, end.
void WritePSStream(plat::TStream& Stream, TQXBitmap& Bitmap, TQXIOParams& IOParams, TQXProgressRec& Progress);

}  // namespace imaging

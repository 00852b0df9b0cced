// JPEG inside TIFF: compression 7 (each strip or tile a JPEG datastream, the shared tables in
// JPEGTables) and the old style of compression 6, where JPEGInterchangeFormat points at a whole
// JPEG (EXIF thumbnails) or at the tables that every strip continues.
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

// What the JPEG paths need of one page. Offsets count from Base; every one of them is checked
// against the stream before use.
struct TTIFFJPEGPage {
    plat::TStream* Stream = nullptr;
    int64_t Base = 0;
    int32_t Width = 0, Height = 0;
    int32_t RowsPerStrip = 0;
    int32_t TileWidth = 0, TileLength = 0;  // 0: the page is in strips
    uint16_t Photometric = 2;
    uint16_t Planar = 1;
    int32_t Samples = 3;
    // Of the strips or tiles.
    std::vector<uint32_t> Offsets, ByteCounts;
    // JPEGTables; empty when absent.
    std::vector<uint8_t> Tables;
    uint32_t InterchangeFormat = 0, InterchangeFormatLength = 0;
    // Only this tile (its own image) when 0 or more.
    int32_t OnlyTile = -1;
    // An EXIF thumbnail: a JPEG over 400 pixels either way fails.
    bool ThumbnailMode = false;
};

// Compression 7: decodes every strip or tile into Bitmap, already allocated at the page's size.
// RGB pages take the JPEG's samples as stored, whatever the JPEG's own colour marking says;
// CMYK samples are ink amounts. A strip that does not decode sets the aborting flag.
void DecodeTIFFJPEG(const TTIFFJPEGPage& Page, TQXBitmap& Bitmap, TQXIOParams& Params, TQXProgressRec& Progress);

// The old-style path. With strip byte counts, each strip is the interchange-format bytes
// followed by the strip (and, after the first strip, strip 0's first marker segment) and lands
// in a qx24RGB bitmap of the page's size; without them, the JPEG at JPEGInterchangeFormat (or
// the first strip) is the whole image and sets the bitmap's size. Params keep their values.
void ReadTIFFOldJPEG(const TTIFFJPEGPage& Page, TQXBitmap& Bitmap, TQXIOParams& Params, TQXProgressRec& Progress);

}  // namespace imaging

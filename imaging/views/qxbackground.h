// The background painter of the image views: what the image does not cover (and what shows
// through its transparent pixels) is filled in one of fourteen styles, with an optional
// wallpaper picture on top. The single-image view paints its client area with it, the thumbnail
// grid its cells; neither needs the other, so the painter takes everything as arguments.
#pragma once

#include "platform/graphics.h"
#include "platform/types.h"

#include <cstdint>

namespace plat {
class TPicture;
}

namespace imaging {

enum TQXBackgroundStyle : uint8_t {
    qxbsSolid,
    qxbsHorizontal,
    qxbsVertical,
    qxbsFDiagonal,
    qxbsBDiagonal,
    qxbsCross,
    qxbsDiagCross,
    qxbsChessboard,
    qxbsDiagonals,
    qxbsCropped,
    qxbsCropShadow,
    qxbsGradient,
    qxbsSoftShadow,
    qxbsPhotoLike,
};

enum TQXWallPaperStyle : uint8_t { qxwoNormal, qxwoStretch, qxwoTile };

// Frees a wallpaper picture where the picture's class is complete, so that a view can own one
// through a header that only names it.
struct TQXPictureDeleter {
    void operator()(plat::TPicture* picture) const;
};

// Paints the area (x, y, width, height) of canvas. bitmap, when given, is the 24-bit platform
// bitmap under the canvas: the chessboard and the soft shadow write its rows directly. imageRect
// is the image's place in the same coordinates (right and bottom exclusive), used by the styles
// that frame or shadow the image. designing stands for the component being designed, where the
// shadow and cropped styles paint a plain fill. wallPaper may be null or empty.
void PaintViewBackground(bool designing, plat::TCanvas& canvas, plat::TBitmap* bitmap,
                         TQXWallPaperStyle wallPaperStyle, plat::TPicture* wallPaper, plat::TColor gradientEndColor,
                         plat::TBrushStyle chessboardBrushStyle, int32_t chessboardSize, const plat::TRect& imageRect,
                         int32_t x, int32_t y, int32_t width, int32_t height, plat::TColor background,
                         TQXBackgroundStyle style);

}  // namespace imaging

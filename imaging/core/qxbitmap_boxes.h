// Small framed text boxes drawn over a view's canvas: an opaque label that saves the pixels it
// covers so the caller can put them back, and a half-transparent hint.
#pragma once

#include "platform/gdi.h"
#include "platform/types.h"

#include <cstdint>

namespace plat {
class TBitmap;
class TBrush;
class TCanvas;
class TFont;
}  // namespace plat

namespace imaging {

// Draws Text in a box of text width + 12 by text height + 12 at (x, y), held to 0 and to
// maxX - width - 1 and maxY - height - 1 (the values placed are returned). The canvas takes the
// font and brush; saveBitmap becomes a 24-bit copy of the canvas under the whole box, so that
// drawing it back at (x, y) restores the canvas. The box fills from (x + 6, y + 6) with a bevel
// frame of color1 (left, top) and color2 (bottom, right).
void DrawLabelBox(plat::TCanvas& canvas, int32_t& x, int32_t& y, const plat::WideString& text, plat::TFont& font,
                  plat::TBrush& brush, plat::TBitmap& saveBitmap, int32_t maxX, int32_t maxY, plat::TColor color1,
                  plat::TColor color2);
// A half-transparent light-yellow hint in Arial 9 at (x, y), held to 0, as wide as the wider of
// text and widthText plus 12; the placed position is returned.
void DrawHintBox(plat::TCanvas& canvas, int32_t& x, int32_t& y, const plat::WideString& text,
                 const plat::WideString& widthText);

}  // namespace imaging

#include "imaging/core/qxbitmap_boxes.h"

#include "imaging/core/qxgdiplus.h"
#include "imaging/core/qxkutils_draw.h"
#include "platform/graphics.h"

#include <algorithm>

namespace imaging {

void DrawLabelBox(plat::TCanvas& canvas, int32_t& x, int32_t& y, const plat::WideString& text, plat::TFont& font,
                  plat::TBrush& brush, plat::TBitmap& saveBitmap, int32_t maxX, int32_t maxY, plat::TColor color1,
                  plat::TColor color2)
{
    canvas.Font().Assign(font);
    canvas.Brush().Assign(brush);
    const int32_t w = canvas.TextWidth(text) + 12, h = canvas.TextHeight(text) + 12;
    x = std::min(std::max(x, 0), maxX - w - 1);
    y = std::min(std::max(y, 0), maxY - h - 1);
    saveBitmap.SetPixelFormat(plat::pf24bit);
    saveBitmap.SetSize(w, h);
    saveBitmap.Canvas().SetCopyMode(plat::cmSrcCopy);
    saveBitmap.Canvas().CopyRect({0, 0, w, h}, canvas, {x, y, x + w, y + h});
    canvas.FillRect({x + 6, y + 6, x + w, y + h});
    DrawBevelFrame(canvas, x + 6, y + 6, x + w - 1, y + h - 1, color1, color2);
    canvas.TextOut(x + 9, y + 9, text);
}

void DrawHintBox(plat::TCanvas& canvas, int32_t& x, int32_t& y, const plat::WideString& text,
                 const plat::WideString& widthText)
{
    TQXCanvas qx(canvas, true, true);
    qx.GetFont().SetName(u"Arial");
    qx.GetFont().SetSize(9);
    qx.GetFont().SetColor(plat::clBlack);
    qx.Brush().SetColor(6356991);  // red 255, green 255, blue 96
    qx.Brush().SetStyle(plat::bsSolid);
    qx.Brush().SetAlpha(128);
    const int32_t w = std::max(qx.TextWidth(text), qx.TextWidth(widthText)) + 12;
    const int32_t h = qx.TextHeight(text) + 12;
    x = std::max(x, 0);
    y = std::max(y, 0);
    qx.FillRect({x + 6, y + 6, x + w, y + h});
    DrawBevelFrameOnQXCanvas(qx, x + 6, y + 6, x + w - 1, y + h - 1, plat::clWhite, plat::clGray);
    qx.Brush().SetStyle(plat::bsClear);
    qx.TextOut(x + 9, y + 9, text);
}

}  // namespace imaging

// The class library's TMetafile: a Windows metafile (WMF, placeable or not) or an enhanced
// metafile (EMF) held as its bytes and played record by record on the layer's device contexts.
//
// Played: drawing (point-typed poly records and angle arcs too), object (pens, brushes, fonts,
// palettes as far as they draw), path (flattened and widened too), transform (window/viewport,
// world transform), clip, text and bitmap records (DIBs, run-length-compressed ones included,
// WMF device-dependent bitmaps, masked, parallelogram, alpha-blended and transparent
// transfers). Everything else, EMF+ drawing inside comment records included, is skipped. Every size, count and offset read
// from a record is checked against the record before it is used.
#pragma once

#include "platform/graphics.h"
#include "platform/types.h"

#include <cstdint>

namespace plat {

class TMetafile : public TGraphic {
public:
    TMetafile() = default;

    // The size the picture is drawn at by TCanvas::Draw: an enhanced metafile's frame at 96 dots
    // per inch, a placeable metafile's box at 96 dots per inch; 0 x 0 for a metafile without a
    // placeable header. The setters change only the drawing size.
    bool Empty() const override { return FData.empty(); }
    int Width() const override { return FWidth; }
    int Height() const override { return FHeight; }
    void SetWidth(int value) override;
    void SetHeight(int value) override;
    bool Enhanced() const { return FEnhanced; }

    // Reads from the stream's position to its end. Raises EInvalidGraphic ("Metafile is not
    // valid") when the bytes are neither kind of metafile; the picture is then empty.
    void LoadFromStream(TStream& stream) override;
    void SaveToStream(TStream& stream) override;
    void Clear();

    // Plays the records onto the canvas's device context, fitted into rect.
    void Draw(TCanvas& canvas, const TRect& rect) override;
    // The same on any device context; its state (objects, modes, transform, clip) is restored
    // afterwards. False when the DC is not valid or the metafile empty.
    bool Play(HDC dc, const TRect& rect) const;

private:
    ByteString FData;
    bool FEnhanced = false;
    int FWidth = 0;
    int FHeight = 0;
};

}  // namespace plat

// The class library's image list: pictures of one size kept as icons (colour with alpha), drawn
// onto canvases and shown on tool buttons.
#pragma once

#include "platform/component.h"
#include "platform/graphics.h"
#include "platform/shell_icons.h"

#include <vector>

namespace plat {

// Stands for TImageList. Pictures are Width x Height; a larger bitmap added is cut into as many
// pictures as fit side by side (as the class library does with a strip of glyphs).
class TImageList : public TComponent {
public:
    explicit TImageList(TComponent* AOwner);
    ~TImageList() override;
    int Width() const { return FWidth; }
    void SetWidth(int v);
    int Height() const { return FHeight; }
    void SetHeight(int v);
    int Count() const { return static_cast<int>(FIcons.size()); }
    // Opaque pictures; returns the index of the first one added, -1 when none fitted.
    int Add(TBitmap* image);
    // Pixels of the transparent colour become transparent.
    int AddMasked(TBitmap* image, TColor transparent);
    // An icon's picture (copied); -1 for an icon that is not one.
    int AddIcon(HICON icon);
    void Delete(int index);
    void Clear();
    // Draws picture index at (x, y), blended by its transparency; nothing for a bad index.
    void Draw(TCanvas& canvas, int x, int y, int index);
    // The icon of a picture, owned by the list (nullptr for a bad index).
    HICON Icon(int index) const;
    TNotifyEvent OnChange;

private:
    int AddPictures(TBitmap* image, bool masked, TColor transparent);
    void Changed();
    int FWidth = 16;
    int FHeight = 16;
    std::vector<HICON> FIcons;
};

}  // namespace plat

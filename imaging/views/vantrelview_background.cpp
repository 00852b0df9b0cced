// TVantrelView: background style, chessboard, gradient and wallpaper settings.
#include "imaging/views/vantrelview.h"

#include "platform/picture.h"

namespace imaging {

// Stores the view's background settings and turns most changes into a refresh. The style and
// wallpaper setters record the value and call BackgroundChanged, which sets update reason 4 and
// runs Update. SetChessboardStyle only stores the size and brush, so they take effect at the next
// paint. The wallpaper picture is created on first request and holds a bitmap copy of any assigned
// graphic, or no graphic for null or empty input. DrawBackgroundTo passes every stored setting to
// PaintViewBackground for the whole client area.
void TVantrelView::SetBackgroundStyle(TQXBackgroundStyle Value)
{
    FBackgroundStyle = Value;
    Invalidate();
    BackgroundChanged();
}

void TVantrelView::SetChessboardStyle(int32_t Size, plat::TBrushStyle BrushStyle)
{
    FChessboardSize = Size;
    FChessboardBrushStyle = BrushStyle;
}

plat::TPicture* TVantrelView::WallPaper()
{
    if (!FWallPaper) FWallPaper.reset(new plat::TPicture);
    return FWallPaper.get();
}

void TVantrelView::SetWallPaper(plat::TPicture* Value)
{
    // The view keeps its own copy, held as a bitmap of the picture.
    plat::TPicture* own = WallPaper();
    plat::TGraphic* source = Value != nullptr ? Value->Graphic() : nullptr;
    if (source == nullptr || source->Empty()) {
        own->SetGraphic(nullptr);
    } else {
        auto copy = std::make_unique<plat::TBitmap>();
        copy->Assign(source);
        own->SetGraphic(std::move(copy));
    }
    BackgroundChanged();
}

void TVantrelView::SetWallPaperStyle(TQXWallPaperStyle Value)
{
    // Assigning the current style again does nothing, not even an update.
    if (Value == FWallPaperStyle) return;
    FWallPaperStyle = Value;
    BackgroundChanged();
}

void TVantrelView::DrawBackgroundTo(plat::TCanvas& ACanvas)
{
    PaintViewBackground((ComponentState() & plat::csDesigning) != 0, ACanvas, nullptr, FWallPaperStyle,
                        FWallPaper.get(), FGradientEndColor, FChessboardBrushStyle, FChessboardSize,
                        plat::TRect{0, 0, 0, 0}, 0, 0, Width(), Height(), Background(), FBackgroundStyle);
}

void TVantrelView::BackgroundChanged()
{
    SetUpdateReason(4);
    Update();
}

}  // namespace imaging

// TVantrelMView: the thumbnail grid. It holds a list of images (full size in one store,
// thumbnails cached in another), lays out, scrolls and paints named cells, selects by mouse and
// keys, and rotates, deletes and saves through its companions.
//
// Its members are grouped by concern, each group's code in its own file: vantrelmview.cpp (image
// list, cells and thumbnails), vantrelmview_loader.cpp, vantrelmview_layout.cpp,
// vantrelmview_paint.cpp and vantrelmview_select.cpp.
#pragma once

#include "imaging/views/qxview.h"
#include "imaging/views/vantrelmview_types.h"

#include <cstdint>

namespace imaging {

class TVantrelMView : public TQXView {
public:
    explicit TVantrelMView(plat::TComponent* AOwner);
    ~TVantrelMView() override;

    // ---- image list, cells and thumbnails ------------------------------------------------------
    TQXBitmap* GetAlphaChannel() override;
    bool HasAlphaChannel() override;
    void RemoveAlphaChannel(bool Merge) override;
    void LockPaint() override;
    int UnlockPaint() override;
    int ReleasePaintLock() override;

    // ---- loader threads ------------------------------------------------------------------------

    // ---- layout, scrolling and repainting ------------------------------------------------------
    void WndProc(plat::TMessage& Message) override;
    void Update() override;
    // The layout-and-repaint routine.
    virtual void UpdateEx(bool DropThumbnails);
    // Places every cell and computes the content size.
    void UpdateCoords();
    void GetMaxViewXY(int& MaxX, int& MaxY);
    int ViewX() const { return FViewX; }
    int ViewY() const { return FViewY; }
    void SetViewX(int X);
    void SetViewY(int Y);
    void SetViewXY(int X, int Y);
    int ContentWidth() const { return FContentWidth; }
    int ContentHeight() const { return FContentHeight; }
    // Image under a client point, -1 for none.
    int ImageAtPos(int X, int Y);
    int ImageAtGridPos(int Row, int Col);
    // 0 outside, 1 partly, 2 wholly inside the client area.
    int GetImageVisibility(int Index);
    // Renders the visible grid into Target (the back buffer's platform bitmap).
    virtual void PaintGridTo(plat::TBitmap* Target);
    // Realises the DrawDib palette (nothing here) and invalidates; answers True.
    bool PaletteChanged(bool Foreground);
    virtual void DoViewChange(int Change);

    int HorizBorder() const { return FHorizBorder; }
    void SetHorizBorder(int Value);
    int VertBorder() const { return FVertBorder; }
    void SetVertBorder(int Value);
    // Columns; -1 follows the client width, 0 puts every cell in one row.
    int GridWidth() const { return FGridWidth; }
    void SetGridWidth(int Value);
    TQXMDisplayMode DisplayMode() const { return FDisplayMode; }
    void SetDisplayMode(TQXMDisplayMode Value);
    plat::TScrollStyle ScrollBars() const { return FScrollBars; }
    virtual void SetScrollBars(plat::TScrollStyle Value);
    bool FlatScrollBars() const { return FFlatScrollBars; }
    void SetFlatScrollBars(bool Value);
    plat::TPicture* WallPaper();
    void SetWallPaper(plat::TPicture* Value);
    TQXScrollBarParams* VScrollBarParams() const { return FVScrollBarParams.get(); }
    TQXScrollBarParams* HScrollBarParams() const { return FHScrollBarParams.get(); }
    // The image shown in mdSingle and while playing.
    int DisplayedFrame() const { return FDisplayedFrame; }
    void SetDisplayedFrame(int Value);
    // The back buffer the last paint rendered into (nullptr before the first).
    TQXBitmap* BackBuffer() const { return FBackBuffer.get(); }

    TViewChangeEvent OnViewChange;
    TQXMProgressEvent OnDrawProgress;
    plat::TNotifyEvent OnAllDisplayed;

    // ---- cell painting and texts ---------------------------------------------------------------
    // Paints cell Index into Target, inside the grid's critical section.
    void DrawThumbnail(plat::TBitmap* Target, int Index, bool Selected);

    TQXMStyle Style() const { return FStyle; }
    void SetStyle(TQXMStyle Value);
    TQXSStyle SelectionStyle() const { return FSelectionStyle; }
    void SetSelectionStyle(TQXSStyle Value);
    int SelectionWidth() const { return FSelectionWidth; }
    void SetSelectionWidth(int Value);
    plat::TColor SelectionColor() const { return FSelectionColor; }
    void SetSelectionColor(plat::TColor Value);
    bool VisibleSelection() const { return FVisibleSelection; }
    void SetVisibleSelection(bool Value);
    plat::TColor ThumbnailsBackground() const { return FThumbnailsBackground; }
    void SetThumbnailsBackground(plat::TColor Value);
    int ThumbnailsBorderWidth() const { return FThumbnailsBorderWidth; }
    void SetThumbnailsBorderWidth(int Value);
    plat::TColor ThumbnailsBorderColor() const { return FThumbnailsBorderColor; }
    void SetThumbnailsBorderColor(plat::TColor Value);
    bool ThumbnailsInternalBorder() const { return FThumbnailsInternalBorder; }
    void SetThumbnailsInternalBorder(bool Value);
    plat::TColor ThumbnailsInternalBorderColor() const { return FThumbnailsInternalBorderColor; }
    void SetThumbnailsInternalBorderColor(plat::TColor Value);
    bool DrawImageBackground() const { return FDrawImageBackground; }
    void SetDrawImageBackground(bool Value);
    bool EnableAlphaChannel() const { return FEnableAlphaChannel; }
    void SetEnableAlphaChannel(bool Value);
    // Heights reserved above and below the picture in a cell; captions grow them.
    int UpperGap() const { return FUpperGap; }
    void SetUpperGap(int Value);
    int BottomGap() const { return FBottomGap; }
    void SetBottomGap(int Value);

    TQXImageDrawEvent OnBeforeImageDraw;
    TQXImageDrawEvent OnImageDraw;
    TQXImageDrawEventEx OnBeforeImageDrawEx;
    TQXImageDraw2Event OnImageDraw2;

    // ---- selection, mouse, keyboard and playing ------------------------------------------------
    // Makes Index the current (and, with multi-select, the only selected) image.
    void SetSelectedImage(int Index);
    void DeselectAll();
    void DeselectAllNoUpdate();
    // Selection list (multi-select only), in the order the images were selected.
    int GetSelectedCount() const { return static_cast<int>(FSelectedList.size()); }
    int GetSelectedIndex(int k) const;
    bool IsSelected(int Index) const;
    // The selection core.
    void ChangeSelection(int Index);
    // Selection by a click at a client point.
    void SelectAtPos(int X, int Y, plat::TShiftState Shift);
    // 0 left, 1 right, 2 up, 3 down, 4 home, 5 end, 6 page down, 7 page up.
    void MoveSelection(int Kind);

    bool EnableMultiSelect() const { return FEnableMultiSelect; }
    void SetEnableMultiSelect(bool Value);
    TQXMultiSelectionOptions MultiSelectionOptions() const { return FMultiSelectionOptions; }
    void SetMultiSelectionOptions(TQXMultiSelectionOptions Value) { FMultiSelectionOptions = Value; }
    TQXMMouseInteract MouseInteract() const { return FMouseInteract; }
    virtual void SetMouseInteract(TQXMMouseInteract Value);
    TQXMKeyInteract KeyInteract() const { return FKeyInteract; }
    virtual void SetKeyInteract(TQXMKeyInteract Value);
    bool Playing() const { return FPlaying; }
    void SetPlaying(bool Value);
    void PlayFrame();

    TQXImageSelectEvent OnImageSelect;
    TQXImageSelectEvent OnImageDeselect;
    TQXPlayFrameEvent OnPlayFrame;

protected:
    // ---- image list, cells and thumbnails ------------------------------------------------------

    // ---- loader threads ------------------------------------------------------------------------

    // ---- layout, scrolling and repainting ------------------------------------------------------
    void Paint() override;
    // Raises the user-action flag for its lifetime; OnViewChange, OnImageSelect and
    // OnImageDeselect fire only while one is alive.
    class TUserActionScope {
    public:
        explicit TUserActionScope(TVantrelMView& grid) : FGrid(grid) { ++FGrid.FUserAction; }
        ~TUserActionScope() { --FGrid.FUserAction; }
        TUserActionScope(const TUserActionScope&) = delete;
        TUserActionScope& operator=(const TUserActionScope&) = delete;

    private:
        TVantrelMView& FGrid;
    };
    bool InUserAction() const { return FUserAction > 0; }

    // ---- cell painting and texts ---------------------------------------------------------------

    // ---- selection, mouse, keyboard and playing ------------------------------------------------
    void MouseDown(plat::TMouseButton Button, plat::TShiftState Shift, int X, int Y) override;
    void MouseMove(plat::TShiftState Shift, int X, int Y) override;
    void MouseUp(plat::TMouseButton Button, plat::TShiftState Shift, int X, int Y) override;
    void KeyDown(plat::WORD& Key, plat::TShiftState Shift) override;
    virtual void DoImageSelect(int Index);
    virtual void DoImageDeselect(int Index);

private:
    // ---- image list, cells and thumbnails ------------------------------------------------------
    int FPaintLock = 0;

    // ---- loader threads ------------------------------------------------------------------------

    // ---- layout, scrolling and repainting ------------------------------------------------------
    void WMSize(plat::TMessage& Message);
    void WMScroll(plat::TMessage& Message, bool Vertical);
    void WMMouseWheel(plat::TMessage& Message);
    void SetBarsFor(int MaxX, int MaxY);
    // Cell pitches; never below 1 so that no division sees a zero.
    int CellPitchX() const;
    int CellPitchY() const;
    // Columns as the layout computes them (0 or less: one row).
    int LayoutColumns();
    int FHorizBorder = 4;
    int FVertBorder = 4;
    int FGridWidth = 0;
    TQXMDisplayMode FDisplayMode = mdGrid;
    plat::TScrollStyle FScrollBars = plat::ssBoth;
    bool FFlatScrollBars = false;
    int FViewX = 0;
    int FViewY = 0;
    int FContentWidth = 0;
    int FContentHeight = 0;
    double FScrollRatioX = 1.0;
    double FScrollRatioY = 1.0;
    int FDisplayedFrame = 0;
    bool FUpdating = false;
    bool FAllDisplayed = false;
    int FUserAction = 0;
    std::unique_ptr<TQXBitmap> FBackBuffer;
    std::unique_ptr<TQXScrollBarParams> FVScrollBarParams;
    std::unique_ptr<TQXScrollBarParams> FHScrollBarParams;
    std::unique_ptr<plat::TPicture> FWallPaper;

    // ---- cell painting and texts ---------------------------------------------------------------
    TQXMStyle FStyle = qxmsACD;
    TQXSStyle FSelectionStyle = qxssAround;
    int FSelectionWidth = 2;
    plat::TColor FSelectionColor = 16752800;
    bool FVisibleSelection = true;
    plat::TColor FThumbnailsBackground = plat::clBtnFace;
    int FThumbnailsBorderWidth = 0;
    plat::TColor FThumbnailsBorderColor = plat::clBtnFace;
    bool FThumbnailsInternalBorder = false;
    plat::TColor FThumbnailsInternalBorderColor = plat::clBlack;
    bool FDrawImageBackground = false;
    bool FEnableAlphaChannel = true;
    int FUpperGap = 0;
    int FBottomGap = 0;

    // ---- selection, mouse, keyboard and playing ------------------------------------------------
    // Removes Index from the selection list (firing OnImageDeselect); false when not listed.
    bool UnlistSelected(int Index);
    void SelectRangeFromAnchor(int Anchor, int X, int Y);
    void WMLButtonDblClk(plat::TMessage& Message);
    void WMTimer(plat::TMessage& Message);
    std::vector<int> FSelectedList;
    bool FEnableMultiSelect = false;
    TQXMultiSelectionOptions FMultiSelectionOptions = 0;
    TQXMMouseInteract FMouseInteract = mmiSelect;
    TQXMKeyInteract FKeyInteract = mkiMoveSelected;
    int FRangeAnchor = 0;
    bool FAddFlag = false;
    bool FKeepFlag = false;
    // Mouse state between press and release.
    plat::TPoint FPressPos{0, 0};
    int FPressViewX = 0;
    int FPressViewY = 0;
    int FPressImage = -1;
    int FLastMoveImage = -1;
    bool FPressed = false;
    bool FDoubleClicked = false;
    bool FDraggedRange = false;
    bool FSelectionChanged = false;
    // Playing.
    bool FPlaying = false;
    bool FPlayTimerArmed = false;
    bool FInPlayFrame = false;
    TQXMDisplayMode FSavedDisplayMode = mdGrid;
    int FSavedCurrent = -1;

};

}  // namespace imaging

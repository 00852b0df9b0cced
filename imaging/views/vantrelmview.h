// TVantrelMView: the thumbnail grid. It holds a list of images (full size in one store,
// thumbnails cached in another), lays out, scrolls and paints named cells, selects by mouse and
// keys, and rotates, deletes and saves through its companions.
//
// Its members are grouped by concern, each group's code in its own file: vantrelmview.cpp (image
// list, cells and thumbnails), vantrelmview_loader.cpp, vantrelmview_layout.cpp,
// vantrelmview_paint.cpp and vantrelmview_select.cpp.
#pragma once

#include "imaging/io/qxprogress.h"
#include "imaging/views/qxview.h"
#include "imaging/views/vantrelmview_types.h"
#include "platform/threads.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace plat {
class TFont;
class TStream;
}  // namespace plat

namespace imaging {

class TQXBitmap;
class TQXVirtualImageList;
struct TQXImageRecord;
class TVantrelIO;
class TVantrelMIO;
class TVantrelMView;
class TQXTransitionEffects;
class TVantrelProc;
class TQXStarter;
struct TQXMViewLoader;
struct TQXMViewTestSeam;

// How the grid keeps each picture in its image store.
enum TQXStoreType : uint8_t {
    qxtNormal = 0,  // full size
    qxtThumb = 1,   // scaled to fit ThumbWidth x ThumbHeight
};

// One of the three short texts of a thumbnail: 0 top, 1 bottom, 2 info.
class TQXMText : public plat::TObject {
public:
    // The font starts as a copy of the grid's default font for the position; the background is
    // the grid's Background (clBtnFace without a grid).
    TQXMText(TVantrelMView* Grid, int Position);
    ~TQXMText() override;

    const plat::WideString& Caption() const { return FCaption; }
    // Stores the caption and grows the grid's gaps to hold it (with the cell painting).
    void SetCaption(const plat::WideString& Text);

    plat::TFont& Font() { return *FFont; }
    plat::TColor BackgroundColor() const { return FBackgroundColor; }
    void SetBackgroundColor(plat::TColor Value) { FBackgroundColor = Value; }
    plat::TBrushStyle BackgroundStyle() const { return FBackgroundStyle; }
    void SetBackgroundStyle(plat::TBrushStyle Value) { FBackgroundStyle = Value; }
    TVantrelMView* Owner() const { return FOwner; }
    int Position() const { return FPosition; }
    // 0: shorten at the end, 1: shorten at the start.
    int TruncSide() const { return FTruncSide; }
    void SetTruncSide(int Value) { FTruncSide = Value; }

private:
    plat::WideString FCaption;
    std::unique_ptr<plat::TFont> FFont;
    plat::TColor FBackgroundColor;
    plat::TBrushStyle FBackgroundStyle = plat::bsSolid;
    TVantrelMView* FOwner;
    int FPosition;
    int FTruncSide = 1;
};

// One image of the grid, in display order.
struct TQXMViewImage {
    TVantrelMView* grid = nullptr;
    TQXImageRecord* image = nullptr;        // the picture in the image store; null until set
    TQXImageRecord* cachedThumb = nullptr;  // the thumbnail as last drawn; null until drawn
    int32_t X = 0, Y = 0;                   // cell's top left in content coordinates
    int32_t row = 0, col = 0;
    plat::TColor background = 0;
    plat::WideString fileName;  // source to load from; "path::frame" for a frame of a file
    int32_t imageID = -1;       // identifier for OnImageIDRequest(Ex); -1 none
    int32_t delay = 0;          // display time in milliseconds while playing
    std::unique_ptr<TQXMText> topText, bottomText, infoText;
    plat::TRect thumbRect{0, 0, 0, 0};  // drawn picture relative to its top left
};

// Sender, the bitmap to fill, the image index, Handled.
using TQXWrongImageEvent = std::function<void(plat::TObject* Sender, TQXBitmap* Bitmap, int Index, bool& Handled)>;
// Sender, the identifier, the bitmap the handler returns (it keeps ownership).
using TQXImageIDRequestEvent = std::function<void(plat::TObject* Sender, int ID, plat::TBitmap*& Bitmap)>;
using TQXImageIDRequestExEvent = std::function<void(plat::TObject* Sender, int ID, TQXBitmap*& Bitmap)>;

class TVantrelMView : public TQXView {
public:
    explicit TVantrelMView(plat::TComponent* AOwner);
    ~TVantrelMView() override;

    // ---- image list, cells and thumbnails ------------------------------------------------------
    void Assign(plat::TObject* Source);
    void SetBackground(plat::TColor Value) override;
    plat::TBitmap* GetCurrentTBitmap() override;
    TQXBitmap* GetCurrentQXBitmap() override;
    TQXBitmap* GetAlphaChannel() override;
    bool HasAlphaChannel() override;
    void RemoveAlphaChannel(bool Merge) override;
    void LockPaint() override;
    int UnlockPaint() override;
    int ReleasePaintLock() override;
    // The handlers run with the last change's kind and index readable; the kind is 0 afterwards.
    void CallBitmapChangeHandlers() override;

    int GetImageCount() const { return static_cast<int>(FImages.size()); }
    // The current image, -1 for none.
    int CurrentIndex() const { return FCurrentImage; }
    // An empty image at Index (appended at or past the end); handlers see kind 1.
    void InsertImage(int Index);
    // A copy of Bitmap as image Index's picture (scaled with qxtThumb); nil or a bad index ignored.
    void SetImageBitmap(int Index, TQXBitmap* Bitmap);
    void SetImageTBitmap(int Index, plat::TBitmap* Bitmap);
    bool SetImageFromStream(int Index, plat::TStream& Stream, int FrameIndex);
    // From Stream, or from FileName when Stream is null; false on a failed decode (the image then
    // holds the placeholder) or a bad index.
    bool LoadImageFromSource(int Index, plat::TStream* Stream, int FrameIndex, const plat::WideString& FileName);
    void DeleteImage(int Index);
    bool DeleteImageNoUpdate(int Index);
    // Each selected image once, from the highest index down.
    void DeleteSelectedImages();
    // Removes every image and renews both stores.
    void Clear();
    // The picture lent out for reading or changing until ReleaseBitmap; nil for a bad index or
    // when the image has no picture.
    plat::TBitmap* GetBitmap(int Index);
    TQXBitmap* GetQXBitmap(int Index);
    // Writes changes back and drops the cached thumbnail; a bad index is ignored.
    void ReleaseBitmap(int Index);
    void UpdateImage(int Index);
    void ClearImageCache(int Index);
    void ClearThumbnailCache();
    void SetImageBackground(int Index, plat::TColor Color);
    void SetImageDelay(int Index, int Milliseconds);
    void SetImageOriginalWidth(int Index, int Value);
    void SetImageOriginalHeight(int Index, int Value);
    int GetImageRow(int Index) const;
    int GetImageCol(int Index) const;
    plat::WideString GetImageFileName(int Index) const;
    TQXMText* GetImageBottomText(int Index) const;
    // Format by the extension; a bad index sets the I/O component's aborting flag.
    void SaveImageToFile(int Index, const plat::WideString& FileName);
    TVantrelMIO* GetMIO();
    TVantrelProc* GetProc();
    // Meaningful inside a bitmap-change handler: 0 none, 1 inserted, 2 deleted.
    int GetLastChangeKind() const { return FChangeKind; }
    int GetLastChangeIndex() const { return FChangeIndex; }
    int GetLastChangeTarget() const { return FChangeTarget; }
    void SetOnProgress(TQXProgressEvent Value);
    const TQXProgressEvent& GetOnProgress() const { return FOnProgress; }
    void SetOnFinishWork(plat::TNotifyEvent Value);
    const plat::TNotifyEvent& GetOnFinishWork() const { return FOnFinishWork; }
    // Fills Bitmap with the picture of an image that cannot be loaded.
    virtual void DrawWrongImage(TQXBitmap* Bitmap, int Index);

    TQXStoreType StoreType() const { return FStoreType; }
    void SetStoreType(TQXStoreType Value) { FStoreType = Value; }
    int ThumbWidth() const { return FThumbWidth; }
    void SetThumbWidth(int Value);
    int ThumbHeight() const { return FThumbHeight; }
    void SetThumbHeight(int Value);
    int ImageCacheSize() const { return FImageCacheSize; }
    void SetImageCacheSize(int Value);
    // The grid's transition player, made with the grid; nothing starts it.
    TQXTransitionEffects* Transitions() const { return FTransitions.get(); }
    int TransitionEffect() const { return FTransitionEffect; }
    void SetTransitionEffect(int Value) { FTransitionEffect = Value; }
    int TransitionDuration() const { return FTransitionDuration; }
    void SetTransitionDuration(int Value) { FTransitionDuration = Value; }
    plat::WideString VantrelVersion() const { return u"3.1.2"; }
    void SetVantrelVersion(const plat::WideString&) {}
    // The default font of the texts at a position (0 top, 1 bottom, 2 info).
    plat::TFont& TextFont(int Position) { return *FTextFonts[Position < 0 || Position > 2 ? 0 : Position]; }

    TQXWrongImageEvent OnWrongImage;
    TQXImageIDRequestEvent OnImageIDRequest;
    TQXImageIDRequestExEvent OnImageIDRequestEx;
    TQXProgressEvent OnIOProgress;

    // ---- loader threads ------------------------------------------------------------------------
    int ThreadPoolSize() const { return FThreadPoolSize; }
    void SetThreadPoolSize(int Value) { FThreadPoolSize = Value < 0 ? 0 : Value; }
    // Empties the queue, cancels the running loads and waits for them a bounded time.
    virtual void StopLoading();
    // Queues a visible image without a picture at Position (-1 appends); false when it must be
    // loaded at once.
    bool RequestImageLoad(int Index, int Position);
    // Decodes image Index on the calling thread; false when the load failed.
    bool LoadImage(int Index);
    void CancelImageLoad(int Index);
    int FindQueuedImage(int Index);
    void ReapLoaders();
    void PruneLoadQueue();
    bool IsImageVisible(int Index);
    bool CanReloadImage(int Index);
    // Drops the pictures of reloadable images outside First - 15 .. Last + 15.
    void DropFarImages(int First, int Last);
    static constexpr int KeepLoadedWindow = 15;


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
    TQXBackgroundStyle BackgroundStyle() const { return FBackgroundStyle; }
    void SetBackgroundStyle(TQXBackgroundStyle Value);
    // Created empty on first use; give it a graphic, then Update.
    plat::TPicture* WallPaper();
    TQXWallPaperStyle WallPaperStyle() const { return FWallPaperStyle; }
    void SetWallPaperStyle(TQXWallPaperStyle Value);
    // Delete an image whose synchronous load fails while painting.
    bool RemoveCorrupted() const { return FRemoveCorrupted; }
    void SetRemoveCorrupted(bool Value);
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
    TQXBackgroundStyle ThumbnailsBackgroundStyle() const { return FThumbnailsBackgroundStyle; }
    void SetThumbnailsBackgroundStyle(TQXBackgroundStyle Value);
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
    // Grows the gap of a top (0) or bottom (1) text to hold a caption TextHeight high, without a
    // repaint; gaps never shrink by this.
    void GrowTextGap(int Position, int TextHeight);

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
    // The record of image Index; nil out of range.
    TQXMViewImage* GetImage(int Index) const;
    TQXVirtualImageList& ImageStore() { return *FIList; }
    TQXVirtualImageList& ThumbnailStore() { return *FICache; }
    // Writes the current image's lent picture back into the image store and forgets it.
    void ReleaseCurrentBitmap();
    // Drops one cached thumbnail (the caller holds the grid lock or runs on the GUI thread).
    void DropCachedThumb(TQXMViewImage& Image);
    // The picture scaled to fit ThumbWidth x ThumbHeight; nil when Source already has that size.
    // FromLoader: other formats go through qx24RGB and transparent pixels stay as they are;
    // otherwise fully transparent pixels of a qx24RGB picture turn grey in the scaled copy.
    std::unique_ptr<TQXBitmap> MakeThumbnail(TQXBitmap& Source, bool FromLoader);
    void SetOriginalSize(TQXMViewImage& Image, int Width, int Height);
    // Prepares a reader's block for StoreType and the thumbnail size.
    void PrepareReadParams(TVantrelIO& IO);

    // ---- loader threads ------------------------------------------------------------------------
    // Guards the queue, the running loaders, their tags and the stores while a picture is stored.
    plat::TCriticalSection& GridLock() const { return FGridLock; }
    TVantrelIO* GetMultiFrameReader(const plat::WideString& Name, int& Frame);
    bool ReadMultiFrameImage(TVantrelIO& Reader, int Frame, int& Delay);
    // A loader's completion, on its worker thread.
    void LoaderFinished(plat::TObject* Sender);
    // Keeps queue entries and loader tags on their images: kind 1 inserted, 2 deleted at Index.
    void RenumberLoads(int Kind, int Index);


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
    friend struct TQXMViewTestSeam;
    friend class TQXStarter;
    int FPaintLock = 0;
    std::vector<std::unique_ptr<TQXMViewImage>> FImages;
    std::unique_ptr<TQXVirtualImageList> FIList;   // "ILIST": the pictures
    std::unique_ptr<TQXVirtualImageList> FICache;  // "ICACHE": the displayed thumbnails
    std::unique_ptr<TVantrelIO> FIO;
    std::unique_ptr<TVantrelMIO> FMIO;
    std::unique_ptr<TVantrelProc> FProc;
    int FCurrentImage = -1;
    TQXBitmap* FCurrentBitmap = nullptr;  // the current image's picture while lent out
    TQXImageRecord* FCurrentRecord = nullptr;  // the entry it is lent from
    TQXStoreType FStoreType = qxtNormal;
    int FThumbWidth = 100;
    int FThumbHeight = 100;
    int FImageCacheSize = 10;
    std::unique_ptr<TQXTransitionEffects> FTransitions;
    int FTransitionEffect = 0;
    int FTransitionDuration = 1000;
    int FChangeKind = 0;
    int FChangeIndex = 0;
    int FChangeTarget = 0;
    std::atomic<bool> FDestroying{false};
    uint64_t FGuiThread = 0;  // the thread that made the grid
    TQXProgressEvent FOnProgress;
    plat::TNotifyEvent FOnFinishWork;
    std::unique_ptr<plat::TFont> FTextFonts[3];
    // Until the selection, layout and playing members are in: what this file needs of them.
    void GridStopPlaying();
    void GridDeselectAllNoUpdate();
    void GridDeselectAll();
    void GridSelect(int Index);
    std::vector<int> GridSelectedIndices();
    void GridUpdateNoDrop();
    void GridViewOrigin(int& X, int& Y);
    void RenewStores();
    void AttachProc();
    // Stores the picture (Scaled: as it is, whatever StoreType); true when it replaced the
    // current image's (the caller notifies).
    bool StoreBitmap(int Index, TQXBitmap* Bitmap, bool Scaled);
    // Forgets the lent current picture without giving it back (its entry is going).
    void ForgetCurrentBitmap();

    // ---- loader threads ------------------------------------------------------------------------
    mutable plat::TCriticalSection FGridLock;
    std::unique_ptr<TQXStarter> FStarter;
    std::vector<int> FLoadQueue;
    std::vector<std::unique_ptr<TQXMViewLoader>> FRunningLoaders;
    std::vector<std::unique_ptr<TVantrelIO>> FMultiFrameReaders;
    int FThreadPoolSize = 5;
    // Queued notifications hold it weakly: gone with the grid.
    std::shared_ptr<bool> FAlive = std::make_shared<bool>(true);
    void WakeLoader();
    // One pass of the loader thread (under the grid lock); true when loads are queued or running.
    bool LoaderPass(bool Terminated);
    void StartLoader(int Index);
    void FreeAllLoaders();
    void PrepareLoadStore(TVantrelIO& Reader, TQXBitmap& Bitmap, int Index, bool Failed);


    // ---- layout, scrolling and repainting ------------------------------------------------------
    void WMSize(plat::TMessage& Message);
    void WMScroll(plat::TMessage& Message, bool Vertical);
    void WMMouseWheel(plat::TMessage& Message);
    void SetBarsFor(int MaxX, int MaxY);
    // Cell pitches; divisions by them go through ViewDiv, which answers 0 for a zero pitch.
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
    TQXBackgroundStyle FBackgroundStyle = qxbsSolid;
    TQXWallPaperStyle FWallPaperStyle = qxwoNormal;
    bool FRemoveCorrupted = false;
    // Read by the loader thread (the visibility of a queued image) while the GUI thread scrolls.
    std::atomic<int> FViewX{0};
    std::atomic<int> FViewY{0};
    int FContentWidth = 0;
    int FContentHeight = 0;
    double FScrollRatioX = 1.0;
    double FScrollRatioY = 1.0;
    int FDisplayedFrame = 0;
    bool FUpdating = false;
    bool FAllDisplayed = false;
    int FUserAction = 0;
    std::unique_ptr<TQXBitmap> FBackBuffer;
    std::unique_ptr<TQXScrollBarParams> FVScrollBarParams = std::make_unique<TQXScrollBarParams>();
    std::unique_ptr<TQXScrollBarParams> FHScrollBarParams = std::make_unique<TQXScrollBarParams>();
    std::unique_ptr<plat::TPicture> FWallPaper;

    // ---- cell painting and texts ---------------------------------------------------------------
    TQXMStyle FStyle = qxmsACD;
    TQXSStyle FSelectionStyle = qxssAround;
    int FSelectionWidth = 2;
    plat::TColor FSelectionColor = 16752800;
    bool FVisibleSelection = true;
    plat::TColor FThumbnailsBackground = plat::clBtnFace;
    TQXBackgroundStyle FThumbnailsBackgroundStyle = qxbsSolid;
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

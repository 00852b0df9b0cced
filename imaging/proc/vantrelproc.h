// TVantrelProc: the component through which image operations are applied to a bitmap in place,
// with an undo list and a redo list of earlier states. Every operation runs the same frame:
// check (and convert) the pixel format, save an undo entry when AutoUndo is on, change the image,
// notify, then fire OnProgress(100) and OnFinishWork. Operations never raise for bad input: when
// the check fails they do nothing at all.
#pragma once

#include "imaging/core/qxbitmap.h"
#include "imaging/core/qxkutils_messages.h"
#include "imaging/proc/resample.h"
#include "platform/component.h"
#include "platform/gdi.h"
#include "platform/types.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

namespace plat {
class TBitmap;
class TFont;
class TForm;
class TImage;
class TStringList;
}  // namespace plat

namespace imaging {

class TIPDialogParams;
class TQXMask;
class TQXView;
struct TQXBitmapChangeHandlerRec;

// What an undo entry saves. Only image states exist without a view; the other kinds are kept
// for the views and the vector layer.
enum TQXUndoSource : uint8_t {
    qxuUnknown = 0,
    qxuImage = 1,
    qxuSelection = 2,
    qxuObject = 3,
    qxuLayer = 4,
    qxuFullLayer = 5,
    qxuObjectsAndLayers = 6,
};

// A set of pixel formats: bit n allows format n; the empty set allows every format.
using TQXPixelFormatSet = uint16_t;
constexpr TQXPixelFormatSet PixelFormatBit(TQXPixelFormat f) { return TQXPixelFormatSet(1u << f); }

using TQXSaveUndoEvent = std::function<void(plat::TObject* Sender, TQXUndoSource Source)>;
// Sender, the processing dialog about to be shown.
using TQXPreviewEvent = std::function<void(plat::TObject* Sender, plat::TForm* PreviewForm)>;

// Options of the image-processing dialogs: TPRPreviewsParams is a set of these bits.
enum TPRPreviewsParamsItems : uint8_t {
    prppShowResetButton = 0x01,  // the dialogs show a Reset button
    prppHardReset = 0x02,        // Reset goes back to the start values
};
using TPRPreviewsParams = uint8_t;

// What BeginWork hands to an operation: the rectangle to work on (right and bottom exclusive),
// the selection mask of an attached single-image view (null without a selection) with its
// outline, and the bitmap to change. With a selection the bitmap is a copy of the selection's
// bounding box, written back through the mask by EndWork.
struct TQXWorkArea {
    int32_t X1 = 0, Y1 = 0, X2 = 0, Y2 = 0;
    TQXMask* Mask = nullptr;
    plat::TPoint* Polygon = nullptr;
    int32_t PointCount = 0;
    TQXBitmap* WorkBitmap = nullptr;
    std::unique_ptr<TQXBitmap> Copy;  // set when WorkBitmap is a copy
};

class TVantrelProc : public plat::TComponent {
public:
    // AutoUndo is on only with an owner.
    explicit TVantrelProc(plat::TComponent* AOwner);
    // A processor without owner working on a caller's bitmap, AutoUndo off.
    static std::unique_ptr<TVantrelProc> CreateFromBitmap(TQXBitmap* bitmap);
    ~TVantrelProc() override;

    // Works on a caller's bitmap from now on (not owned); nullptr goes back to an own empty one,
    // except while a view or a picture control is attached (then nothing changes).
    void SetAttachedBitmap(TQXBitmap* bitmap);
    // The bitmap the operations change.
    TQXBitmap* WorkingBitmap() const { return FBitmap; }

    // Works on the view's current bitmap (a wrapper of ours around the view's platform bitmap
    // when it has none) and follows its replacements; null forgets the view and gives the
    // processor an own empty bitmap.
    TQXView* AttachedVantrel() const { return FAttachedVantrel; }
    void SetAttachedVantrel(TQXView* view);
    // Works on the picture's bitmap, wrapped; null forgets the picture and frees the wrapper's
    // pixels (never the picture's).
    plat::TImage* AttachedTImage() const { return FAttachedTImage; }
    void SetAttachedTImage(plat::TImage* image);
    // The platform bitmap the working bitmap wraps, if any.
    plat::TBitmap* AttachedTBitmap() const { return FAttachedTBitmap; }

    // The attached view's background when there is one (the setter then sets the view's).
    plat::TColor Background() const;
    void SetBackground(plat::TColor value);
    bool AutoUndo() const { return FAutoUndo; }
    void SetAutoUndo(bool value) { FAutoUndo = value; }
    int32_t UndoLimit() const { return FUndoLimit; }
    // A negative limit keeps no entries, as 0 does.
    void SetUndoLimit(int32_t value) { FUndoLimit = value < 0 ? 0 : value; }
    bool AutoConvertFormat() const { return FAutoConvertFormat; }
    void SetAutoConvertFormat(bool value) { FAutoConvertFormat = value; }
    // Where the bitmap copies of undo and redo entries live.
    TQXLocation UndoLocation() const { return FUndoLocation; }
    void SetUndoLocation(TQXLocation value) { FUndoLocation = value; }

    // ---- Settings of the image-processing dialogs (kept for them; no operation reads them) ----
    TMsgLanguage MsgLanguage() const { return FMsgLanguage; }
    void SetMsgLanguage(TMsgLanguage value) { FMsgLanguage = value; }
    TPRPreviewsParams PreviewsParams() const { return FPreviewsParams; }
    void SetPreviewsParams(TPRPreviewsParams value) { FPreviewsParams = value; }
    plat::TFont& PreviewFont() { return *FPreviewFont; }
    // Copies the font.
    void SetPreviewFont(const plat::TFont& value);
    TIPDialogParams& IPDialogParams() { return *FIPDialogParams; }
    // A list and a text the dialogs keep (empty at start).
    plat::TStringList& DialogStrings() { return *FDialogStrings; }
    const plat::WideString& DialogText() const { return FDialogText; }
    void SetDialogText(const plat::WideString& value) { FDialogText = value; }

    TQXProgressEvent OnProgress;
    plat::TNotifyEvent OnFinishWork;
    TQXSaveUndoEvent OnSaveUndo;
    TQXPreviewEvent OnPreview;

    // ---- The frame of every operation ----
    // False without a working bitmap; otherwise EnsureAllowedFormat.
    bool PrepareBitmap(TQXPixelFormatSet allowed);
    // True when the set is empty or holds the current format; otherwise, with AutoConvertFormat,
    // converts the image to the first allowed format of the current format's preference row (or
    // the highest-numbered allowed format) and answers true; without it, false.
    bool EnsureAllowedFormat(TQXPixelFormatSet allowed);
    // The whole image, or with a selection on an attached single-image view the selection's
    // bounding box (held to the image) and mask.
    TQXWorkArea GetWorkArea();
    // Undo entry first when AutoUndo is on, then PrepareBitmap and the work area (a copy of the
    // selected box with a selection).
    bool BeginWork(TQXPixelFormatSet allowed, const plat::WideString& caption, TQXWorkArea& area);
    // Writes a copy back where the mask selects (and its alpha where not opaque), then notifies.
    void EndWork(TQXWorkArea& area);
    void NotifyChanged();
    // OnProgress(100), then OnFinishWork.
    virtual void DoFinishWork();

    // ---- Undo and redo ----
    // Positions count from the newest entry (0); GetUndoSource takes a list index from the oldest.
    virtual bool CanUndo() const { return !FUndo.empty(); }
    virtual bool CanRedo() const { return !FRedo.empty(); }
    virtual int32_t GetUndoCount() const { return int32_t(FUndo.size()); }
    virtual int32_t GetRedoCount() const { return int32_t(FRedo.size()); }
    // Empty for a position outside the list.
    virtual plat::WideString GetUndoCaption(int32_t position) const;
    virtual plat::WideString GetRedoCaption(int32_t position) const;
    TQXUndoSource GetUndoSource(int32_t index) const;
    virtual void SaveUndo(TQXUndoSource source);
    // Nothing for an image below 2 by 2 pixels (whatever the source).
    virtual void SaveUndoWithCaption(const plat::WideString& caption, TQXUndoSource source);
    virtual void DropNewestUndo();
    virtual void ClearUndoList();
    virtual void Undo(bool saveRedo);
    // Restores without removing the entry; with saveRedo the current state goes to the redo list.
    virtual void RestoreUndoEntry(int32_t position, bool saveRedo);
    virtual void SaveRedo(TQXUndoSource source);
    virtual void SaveRedoWithCaption(const plat::WideString& caption, TQXUndoSource source);
    virtual void ClearRedoList();
    virtual void DropNewestRedo();
    virtual void Redo();
    virtual void RestoreRedoEntry(int32_t position);
    void DeleteUndo(int32_t position);

    // ---- Flip and rotation ----
    // 0 mirrors left-right, 1 top-bottom.
    void Flip(int32_t direction);
    // Degrees, positive counter-clockwise. Without antiAlias (or for formats other than qx24RGB
    // and qx1g) nearest neighbour; with it the shear rotation, or for qx24RGB at an angle that is
    // not a multiple of 90 and quality 1 (bilinear) or 2 and above (bicubic) the resampling one.
    // background -1 means the Background property. The alpha channel turns along, uncovered
    // alpha 0. Angle 0 and empty images do nothing.
    void Rotate(double angle, bool antiAlias, uint8_t quality, plat::TColor background);

    // ---- Canvas, scaling, cropping and filling ----
    // A new canvas without scaling: alignments 0 left/top, 1 centre, 2 right/bottom; the new area
    // takes Background and fillAlpha (an alpha channel is created below 255). An image below 2 by
    // 2 pixels is cleared first. Nothing for a side of 0 or the current size.
    void ImageResize(int32_t newWidth, int32_t newHeight, uint8_t hAlign, uint8_t vAlign, uint8_t fillAlpha);
    // Scales the image (and its alpha channel). A side of -1 keeps the aspect ratio, 0 keeps the
    // side, other negatives count as their absolute value. Nothing for the current size, and the
    // image stays as it was when both sides are negative.
    void Resample(int32_t newWidth, int32_t newHeight, TResampleFilter filter);
    // Scales the image into target, leaving the image as it is.
    void ResampleTo(TQXBitmap& target, int32_t newWidth, int32_t newHeight, TResampleFilter filter);
    // Fills the whole image with Background.
    void Clear();
    // Keeps the inclusive rectangle; parts outside the image take Background and alpha 0.
    void Crop(int32_t left, int32_t top, int32_t right, int32_t bottom);
    void CropRect(const plat::TRect& rect);
    // Crops to the pixels whose alpha is not 0, without an undo entry.
    void CropTransparentBorder();
    // Fills the image with a packed RGB colour (red in bits 16-23).
    void Fill(uint32_t color);

    // ---- Colour reduction and grey ----
    // The image (converted to qx24RGB first) takes its grey level in all three channels.
    void ConvertToGray();
    // A qx24RGB image reduced to count colours: below 3 black and white (qx1g) by the mean-grey
    // threshold or by ordered dithering; 3 to 1024 through the quantiser, staying qx24RGB; above
    // 1024 unchanged.
    void ConvertTo(int32_t count, bool useThreshold);
    // As ConvertTo, writing the palette used into `palette` (black and white for the 1-bit
    // result); nothing for a count of 0.
    void ConvertToPalette(int32_t count, std::span<TQXRGB> palette, bool useThreshold);

protected:
    void Notification(plat::TComponent* component, plat::TOperation operation) override;
    // Registered with the attached view: code 0 takes its new bitmap, code 1 forgets it.
    void ViewBitmapChanged(plat::TObject* sender, int code);

private:
    // Drops the registration with the view and the view (the bitmap stays as it is).
    void DetachView();
    void TakeOwnBitmap();
    // Takes the view's current bitmap, or wraps its platform bitmap in one of our own.
    void TakeViewBitmap(TQXView& view);
    // Wraps the attached platform bitmap again (it may have changed size or format).
    void RewrapTBitmap();
    // The attached single-image view's current layer index, -1 without such a view.
    int32_t CurrentViewLayer() const;
    // The bitmap of the view's layer min(index, count - 1); null for a negative index or
    // without a single-image view (the working bitmap is restored then).
    TQXBitmap* LayerBitmapFor(int32_t index) const;
    // The saved object of a selection or layer entry; null when the view cannot give one.
    std::unique_ptr<plat::TObject> SaveViewState(TQXUndoSource source);
    void RestoreViewState(TQXUndoSource source, plat::TObject* saved);

    struct TEntry {
        std::unique_ptr<plat::TObject> Saved;
        TQXUndoSource Source = qxuUnknown;
        plat::WideString Caption;
    };
    // Builds the saved object of an entry and pushes it; false when none was made.
    bool PushState(std::vector<TEntry>& list, TQXUndoSource source);
    // SaveUndo, answering whether an entry was made.
    bool SaveUndoEntry(TQXUndoSource source);
    void RestoreEntry(TEntry& entry);
    // The qx24RGB image to qx1g, by the mean-grey threshold or by ordered dithering.
    void ReduceToBW(bool useThreshold);
    static void SetNewestCaption(std::vector<TEntry>& list, const plat::WideString& caption);

    TQXBitmap* FBitmap = nullptr;
    std::unique_ptr<TQXBitmap> FOwnBitmap;
    TQXView* FAttachedVantrel = nullptr;
    TQXBitmapChangeHandlerRec* FBitmapChangeHandle = nullptr;
    plat::TImage* FAttachedTImage = nullptr;
    plat::TBitmap* FAttachedTBitmap = nullptr;
    plat::TColor FBackground = 0;
    bool FAutoUndo = true;
    int32_t FUndoLimit = 1;
    bool FAutoConvertFormat = true;
    TQXLocation FUndoLocation = qxFile;
    std::vector<TEntry> FUndo;  // oldest first
    std::vector<TEntry> FRedo;
    TMsgLanguage FMsgLanguage = msSystem;
    TPRPreviewsParams FPreviewsParams = prppShowResetButton | prppHardReset;
    std::unique_ptr<plat::TFont> FPreviewFont;
    std::unique_ptr<TIPDialogParams> FIPDialogParams;
    std::unique_ptr<plat::TStringList> FDialogStrings;
    plat::WideString FDialogText;
};

}  // namespace imaging

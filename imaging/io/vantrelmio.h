// TVantrelMIO: the multi-image reader. It fills a thumbnail grid from one image stream (every
// page of a TIFF or DCX file, every image of an icon file, every frame of a GIF or DICOM file,
// the single image of any other format) and keeps one parameter block per grid image, in the
// grid's order, following the grid's insertions, deletions, moves and exchanges.
#pragma once

#include "imaging/core/qxkutils_messages.h"
#include "imaging/io/qxioparams.h"
#include "imaging/io/qxprogress.h"
#include "imaging/io/vantrelio.h"
#include "platform/component.h"
#include "platform/object.h"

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
class TQXPrintPreviewParams;
class TQXTWainParams;
class TQXWia;
class TVantrelMView;
struct TQXBitmapChangeHandlerRec;

// Sender, the grid index the bitmap was stored at.
using TQXAfterAcquireBitmapEvent = std::function<void(plat::TObject* Sender, int Index)>;
// Sender; Handled: the caller showed its own save-options dialog.
using TQXMIODoPreviewsEvent = std::function<void(plat::TObject* Sender, bool& Handled)>;

class TVantrelMIO : public plat::TComponent {
public:
    explicit TVantrelMIO(plat::TComponent* AOwner);
    ~TVantrelMIO() override;

    TVantrelMView* AttachedMView() const { return FMView; }
    // Unregisters from the previous grid; with a grid registers the change handler and creates a
    // block for each image it already holds.
    void SetAttachedMView(TVantrelMView* Value);

    // The block of grid image Index; nil out of range.
    TQXIOParams* GetParams(int Index) const;
    int GetParamsCount() const { return static_cast<int>(FParams.size()); }
    // Block list operations; indexes out of range (negative ones too) are ignored, Insert appends.
    void InsertParams(int Index);
    void DeleteParams(int Index);
    void MoveParams(int Index, int NewIndex);
    void SwapParams(int Index1, int Index2);

    // Detects the format and appends (or inserts at the grid's current image) every image.
    void LoadFromStream(plat::TStream& Stream);
    void LoadFromStreamFormat(plat::TStream& Stream, int FileType);

    // An acquired bitmap into the grid at AcquireIndex (held to the grid), corrected to square
    // pixels by that image's block when AutoAdjustDPI is on; Params receives the block. Nothing
    // (Params untouched) when OnAcquireBitmap takes it or no grid is attached.
    virtual void StoreAcquiredBitmap(TQXBitmap* Bitmap, TQXIOParams*& Params);
    virtual void ResetAcquireCount() { FAcquireCount = 0; }
    // OnProgress(100), then OnFinishWork.
    virtual void DoFinishWork();
    // The grid's Update and image-change notification.
    void UpdateGrid();

    bool Aborting() const { return FAborting.load(std::memory_order_relaxed); }
    void SetAborting(bool Value) { FAborting.store(Value, std::memory_order_relaxed); }
    int AcquireIndex() const { return FAcquireIndex; }
    void SetAcquireIndex(int Value) { FAcquireIndex = Value; }

    bool AutoAdjustDPI() const { return FAutoAdjustDPI; }
    void SetAutoAdjustDPI(bool Value) { FAutoAdjustDPI = Value; }
    bool FilteredAdjustDPI() const { return FFilteredAdjustDPI; }
    void SetFilteredAdjustDPI(bool Value) { FFilteredAdjustDPI = Value; }
    bool SimplifiedParamsDialogs() const { return FSimplifiedParamsDialogs; }
    void SetSimplifiedParamsDialogs(bool Value) { FSimplifiedParamsDialogs = Value; }
    TQXDialogsMeasureUnit DialogsMeasureUnit() const { return FDialogsMeasureUnit; }
    void SetDialogsMeasureUnit(TQXDialogsMeasureUnit Value) { FDialogsMeasureUnit = Value; }
    plat::TFont& PreviewFont() { return *FPreviewFont; }
    void SetPreviewFont(const plat::TFont& Value);
    // Options of the save-options dialog (qxppDefaultLockPreview, qxppApplyButton) and the
    // language of the engine's dialogs.
    TQXPreviewsParams PreviewsParams() const { return FPreviewsParams; }
    void SetPreviewsParams(TQXPreviewsParams Value) { FPreviewsParams = Value; }
    TMsgLanguage MsgLanguage() const { return FMsgLanguage; }
    void SetMsgLanguage(TMsgLanguage Value) { FMsgLanguage = Value; }

    // The save-options dialog over grid image Index, editing that image's block (pages as for
    // TVantrelIO::DoPreviews); true when it closed with OK. OnDoPreviews may show the caller's
    // own dialog instead; a bad index or an image without picture shows nothing.
    bool DoPreviews(int Index, uint16_t Pages);

    // Created on first request with this component as owner and WiaProgress as its progress.
    virtual TQXWia* GetWia();
    // OnProgress with the percentage; whether to go on (not while Aborting).
    bool WiaProgress(int32_t Percent);
    TQXTWainParams& TWainParams() { return *FTWainParams; }
    TQXPrintPreviewParams& PrintPreviewParams() { return *FPrintPreviewParams; }

    TQXProgressEvent OnProgress;
    plat::TNotifyEvent OnFinishWork;
    TQXAcquireBitmapEvent OnAcquireBitmap;
    TQXAfterAcquireBitmapEvent OnAfterAcquireBitmap;
    TQXMIODoPreviewsEvent OnDoPreviews;

protected:
    void Notification(plat::TComponent* AComponent, plat::TOperation Operation) override;
    // The grid's change handler.
    void ImageListChanged(plat::TObject* Sender, int Code);

private:
    // The per-format loops.
    void LoadTIFFPages(plat::TStream& Stream);
    void LoadGIFFrames(plat::TStream& Stream);
    void LoadICOImages(plat::TStream& Stream);
    void LoadDCXPages(plat::TStream& Stream);
    void LoadDICOMFrames(plat::TStream& Stream);
    // One picture per page, each read from the stream's start with its page index: DCX, DICOM.
    using TPageReader = std::function<void(plat::TStream&, TQXBitmap&, TQXIOParams&, TQXProgressRec&)>;
    void LoadSimplePages(plat::TStream& Stream, int Count, int32_t FileType, const TPageReader& Read);
    // With AutoAdjustDPI, the picture made square by the block's resolution: the corrected copy
    // takes its place (held in Replacement), or the picture stays as it is.
    TQXBitmap* AdjustDpi(TQXBitmap* Picture, TQXIOParams& Params, std::unique_ptr<TQXBitmap>& Replacement) const;
    void Detach();
    TQXProgressRec MakeProgress();
    int InsertionIndex() const;
    void ReportProgress(int k, int Count);

    TVantrelMView* FMView = nullptr;
    TQXBitmapChangeHandlerRec* FHandler = nullptr;
    std::vector<std::unique_ptr<TQXIOParams>> FParams;
    std::atomic<bool> FAborting{false};
    int FAcquireIndex = 0;
    int FAcquireCount = 0;
    bool FAutoAdjustDPI = false;
    bool FFilteredAdjustDPI = false;
    bool FSimplifiedParamsDialogs = true;
    TQXPreviewsParams FPreviewsParams = 0;
    TQXDialogsMeasureUnit FDialogsMeasureUnit = qxduInches;
    TMsgLanguage FMsgLanguage = msSystem;
    std::unique_ptr<plat::TFont> FPreviewFont;
    std::unique_ptr<TQXWia> FWia;
    std::unique_ptr<TQXTWainParams> FTWainParams;
    std::unique_ptr<TQXPrintPreviewParams> FPrintPreviewParams;
};

}  // namespace imaging

// TVantrelIO: the component through which the engine, the views and the application load and
// save images. It holds one current image (a TQXBitmap: its own, a caller's, or one wrapping an
// attached TImage's picture) and one parameter block, chooses the codec by file extension, by
// file-type id or by content, runs it, and then brings resolution, attachments and events up to
// date.
//
// Results: the integer loads (TIFF, GIF) answer the page or frame count, -1 when the job went to
// a background thread. Failures of codecs are reported through Aborting(); a file that cannot be
// opened or created raises out of the entry point (after the finish event where it was armed).
#pragma once

#include "imaging/core/qxkutils_messages.h"
#include "imaging/io/qxioparams.h"
#include "imaging/io/qxprogress.h"
#include "imaging/io/vantrelio_registry.h"
#include "platform/component.h"
#include "platform/graphics.h"
#include "platform/object.h"
#include "platform/types.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace plat {
struct HWND__;
using HWND = HWND__*;
class TBitmap;
class TEvent;
class TForm;
class TImage;
class TMetafile;
class TStream;
}  // namespace plat

namespace imaging {

class TQXAVIReader;
class TQXBitmap;
class TQXDirectShow;
class TQXIOThread;
class TQXMask;
class TQXView;
class TQXWideFileStream;
struct TQXBitmapChangeHandlerRec;
struct TQXPDFWriterState;
class TQXPrintPreviewParams;
class TQXTWainParams;
class TQXWia;

// Sender; Handled: the caller showed its own save-options dialog.
using TQXDoPreviewsEvent = std::function<void(plat::TObject* Sender, bool& Handled)>;

// Options of the save-options dialog: a set of these bits.
using TQXPreviewsParams = uint8_t;
constexpr TQXPreviewsParams qxppDefaultLockPreview = 0x01;  // the preview follows every change
constexpr TQXPreviewsParams qxppApplyButton = 0x02;         // the dialog shows its Apply button
// Sender, the dialog about to be shown.
using TQXIOPreviewEvent = std::function<void(plat::TObject* Sender, plat::TForm* PreviewForm)>;
// Sender, the bitmap an acquisition source delivered, Handled (true: the component keeps out of it).
using TQXAcquireBitmapEvent = std::function<void(plat::TObject* Sender, TQXBitmap* ABitmap, bool& Handled)>;

// The unit of measure the engine's dialogs show; the selectable ones let the user switch, starting
// from the named unit.
enum TQXDialogsMeasureUnit : uint8_t {
    qxduInches,
    qxduCm,
    qxduSelectableDefInches,
    qxduSelectableDefCm,
};

// The 12-byte header the stream saves of JPEG, TIFF and PCX put before the image data when
// StreamHeaders is on: a 4-byte tag, 4 zero bytes, the data length (32-bit little-endian).
constexpr int32_t kQXStreamHeaderSize = 12;

// Marks, for its lifetime, that a view is reading a layer's picture on this thread. A layer's
// picture is a raster image: the view formats (ids 25-27) refuse to load meanwhile, since such a
// load would replace the very layers being read.
class TLayerPictureLoad {
public:
    TLayerPictureLoad();
    ~TLayerPictureLoad();
    TLayerPictureLoad(const TLayerPictureLoad&) = delete;
    TLayerPictureLoad& operator=(const TLayerPictureLoad&) = delete;
    static bool Active();
};

class TVantrelIO : public plat::TComponent {
public:
    explicit TVantrelIO(plat::TComponent* owner);
    // A component without owner working on a caller's bitmap (not owned).
    static std::unique_ptr<TVantrelIO> CreateFromBitmap(TQXBitmap* bitmap);
    // Waits for every background job first.
    ~TVantrelIO() override;

    // ---- Attachment --------------------------------------------------------------------------
    TQXBitmap* Bitmap() const { return FBitmap; }
    bool OwnsBitmap() const { return FOwnsBitmap; }
    // The platform bitmap that holds the image while a TImage is attached; null otherwise.
    plat::TBitmap* AttachedTBitmap() const { return FAttachedTBitmap; }
    plat::TImage* AttachedTImage() const { return FAttachedTImage; }
    TQXView* AttachedVantrel() const { return FAttachedVantrel.load(); }
    // The component then works on the view's current bitmap (or wraps the view's platform
    // bitmap when it has none) and follows its replacements; null forgets the view and gives
    // the component a new bitmap of its own.
    void SetAttachedVantrel(TQXView* view);
    // The component then works on the picture's bitmap; null forgets the picture and frees the
    // pixels of the wrapper.
    void SetAttachedTImage(plat::TImage* image);
    // Works on the caller's bitmap (not owned). Null while a TImage is attached changes nothing;
    // null otherwise gives the component a new bitmap of its own.
    void SetAttachedBitmap(TQXBitmap* bitmap);
    // Drops any platform-bitmap wrap and an owned bitmap; the given one becomes current, not owned.
    void ReplaceBitmap(TQXBitmap* bitmap);
    // The platform bitmap behind Bitmap() when it is held as one, else AttachedTBitmap().
    plat::TBitmap* GetTBitmap() const;

    // ---- Settings ----------------------------------------------------------------------------
    TQXIOParams& Params() { return *FParams; }
    // The outcome of the last operation: true when it failed or was cancelled.
    bool Aborting() const { return FAborting.load(std::memory_order_relaxed); }
    void SetAborting(bool value) { FAborting.store(value, std::memory_order_relaxed); }
    // The attached view's background when there is one; setting it then changes nothing.
    plat::TColor Background() const;
    void SetBackground(plat::TColor value);
    bool StreamHeaders() const { return FStreamHeaders; }
    void SetStreamHeaders(bool value) { FStreamHeaders = value; }
    bool AutoAdjustDPI() const { return FAutoAdjustDPI; }
    void SetAutoAdjustDPI(bool value) { FAutoAdjustDPI = value; }
    bool FilteredAdjustDPI() const { return FFilteredAdjustDPI; }
    void SetFilteredAdjustDPI(bool value) { FFilteredAdjustDPI = value; }
    bool NativePixelFormat() const { return FParams != nullptr && FParams->NativePixelFormat; }
    void SetNativePixelFormat(bool value);
    bool BWByThreshold() const { return FBWByThreshold; }
    void SetBWByThreshold(bool value);
    // Hand long loads and saves on a caller's bitmap to background threads.
    bool Asynchronous() const { return FAsynchronous; }
    void SetAsynchronous(bool value) { FAsynchronous = value; }
    // The proxy of network loads (empty: a direct connection) and the login it asks for.
    const plat::WideString& ProxyAddress() const { return FProxyAddress; }
    void SetProxyAddress(const plat::WideString& value) { FProxyAddress = value; }
    const plat::WideString& ProxyUser() const { return FProxyUser; }
    void SetProxyUser(const plat::WideString& value) { FProxyUser = value; }
    const plat::WideString& ProxyPassword() const { return FProxyPassword; }
    void SetProxyPassword(const plat::WideString& value) { FProxyPassword = value; }

    // The save-options dialog: its options, language, font and compact size.
    TQXPreviewsParams PreviewsParams() const { return FPreviewsParams; }
    void SetPreviewsParams(TQXPreviewsParams value) { FPreviewsParams = value; }
    TMsgLanguage MsgLanguage() const { return FMsgLanguage; }
    void SetMsgLanguage(TMsgLanguage value) { FMsgLanguage = value; }
    plat::TFont& PreviewFont() { return *FPreviewFont; }
    void SetPreviewFont(const plat::TFont& value) { FPreviewFont->Assign(value); }
    bool SimplifiedParamsDialogs() const { return FSimplifiedParamsDialogs; }
    void SetSimplifiedParamsDialogs(bool value) { FSimplifiedParamsDialogs = value; }
    TQXDialogsMeasureUnit DialogsMeasureUnit() const { return FDialogsMeasureUnit; }
    void SetDialogsMeasureUnit(TQXDialogsMeasureUnit value) { FDialogsMeasureUnit = value; }

    TQXProgressEvent OnProgress;
    plat::TNotifyEvent OnFinishWork;
    // What the progress records carry as their progress call, and what the end of a work reports
    // 100 through: this component's DoProgress unless replaced.
    TQXProgressEvent ProgressHandler;
    TQXDoPreviewsEvent OnDoPreviews;
    TQXIOPreviewEvent OnIOPreview;
    TQXAcquireBitmapEvent OnAcquireBitmap;

    // ---- Acquisition ---------------------------------------------------------------------------
    // Where an acquisition source hands each image: nothing for null; otherwise AcquireBitmapEvent,
    // and unless a handler took the image, params receives the component's parameter block (for
    // the source to fill), the image is copied into the current bitmap, corrected to square
    // pixels when AutoAdjustDPI is on (by the block's resolution, the block's size following the
    // image), and the attachments are brought up to date. No finish event.
    virtual void StoreAcquiredBitmap(TQXBitmap* bitmap, TQXIOParams*& params);
    // Called by a source before a new transfer; the single-image component keeps no acquisition
    // state of its own (derived components may).
    virtual void ResetAcquisition() {}
    // Fires OnAcquireBitmap when assigned.
    virtual void AcquireBitmapEvent(TQXBitmap* bitmap, bool& handled);

    // Shows the save-options dialog over the current image for the pages (the registry's page
    // bits, 1 for every page, 2 for the page of Params().FileType); true when it closed with
    // OK. OnDoPreviews may show the caller's own dialog instead.
    virtual bool DoPreviews(uint16_t pages);

    // ---- Dispatching entry points (virtual: a background job re-enters the derived version) ----
    virtual void LoadFromFile(const plat::WideString& fileName);
    // By content (the extension checked); unknown content falls back to LoadFromFile.
    virtual void LoadFromFileAuto(const plat::WideString& fileName);
    virtual void LoadFromFileFormat(const plat::WideString& fileName, TQXFileType fileType);
    virtual void LoadFromStream(plat::TStream& stream);
    // fileType 0: by content.
    virtual void LoadFromStreamFormat(plat::TStream& stream, TQXFileType fileType);
    // A read-only view of the block; null or size 0 only sets Aborting.
    virtual void LoadFromBuffer(const void* buffer, int64_t size, TQXFileType fileType);
    // An http, https or ftp address, downloaded with the proxy settings and then loaded by
    // content. A failed or incomplete download loads nothing: Aborting, then the finish event.
    virtual void LoadFromURL(const plat::WideString& address);
    // Writer chosen by the extension; an empty name does nothing.
    virtual void SaveToFile(const plat::WideString& fileName);
    virtual void SaveToStream(plat::TStream& stream, TQXFileType fileType);
    // Header-only reads into Params(); no finish event, the bitmap is not touched.
    virtual void ParamsFromFile(const plat::WideString& fileName);
    virtual void ParamsFromFileFormat(const plat::WideString& fileName, TQXFileType fileType);
    virtual void ParamsFromStream(plat::TStream& stream);
    virtual void ParamsFromStreamFormat(plat::TStream& stream, TQXFileType fileType);
    virtual void ParamsFromBuffer(const void* buffer, int64_t size, TQXFileType fileType);

    // ---- Per-format methods ------------------------------------------------------------------
    int32_t LoadFromFileTIFF(const plat::WideString& fileName);
    int32_t LoadFromStreamTIFF(plat::TStream& stream);
    void SaveToFileTIFF(const plat::WideString& fileName);
    void SaveToStreamTIFF(plat::TStream& stream);
    // Frame GIFImageIndex composed over the frames before it.
    int32_t LoadFromFileGIF(const plat::WideString& fileName);
    int32_t LoadFromStreamGIF(plat::TStream& stream);
    void SaveToFileGIF(const plat::WideString& fileName);
    void SaveToStreamGIF(plat::TStream& stream);
    void LoadFromFileJPEG(const plat::WideString& fileName);
    void LoadFromStreamJPEG(plat::TStream& stream);
    void SaveToFileJPEG(const plat::WideString& fileName);
    void SaveToStreamJPEG(plat::TStream& stream);
    void LoadFromFilePCX(const plat::WideString& fileName);
    void LoadFromStreamPCX(plat::TStream& stream);
    void SaveToFilePCX(const plat::WideString& fileName);
    void SaveToStreamPCX(plat::TStream& stream);
    void LoadFromFileBMP(const plat::WideString& fileName);
    void LoadFromStreamBMP(plat::TStream& stream);
    void SaveToFileBMP(const plat::WideString& fileName);
    void SaveToStreamBMP(plat::TStream& stream);
    void LoadFromFileICO(const plat::WideString& fileName);
    void LoadFromStreamICO(plat::TStream& stream);
    void SaveToFileICO(const plat::WideString& fileName);
    void SaveToStreamICO(plat::TStream& stream);
    void LoadFromFileCUR(const plat::WideString& fileName);
    void LoadFromStreamCUR(plat::TStream& stream);
    void LoadFromFilePNG(const plat::WideString& fileName);
    void LoadFromStreamPNG(plat::TStream& stream);
    void SaveToFilePNG(const plat::WideString& fileName);
    void SaveToStreamPNG(plat::TStream& stream);
    void LoadFromFileTGA(const plat::WideString& fileName);
    void LoadFromStreamTGA(plat::TStream& stream);
    void SaveToFileTGA(const plat::WideString& fileName);
    void SaveToStreamTGA(plat::TStream& stream);
    void LoadFromFileDCX(const plat::WideString& fileName);
    void LoadFromStreamDCX(plat::TStream& stream);
    void SaveToFileDCX(const plat::WideString& fileName);
    // Replaces whatever the stream held with a one-page DCX file.
    void SaveToStreamDCX(plat::TStream& stream);
    void SaveToFilePDF(const plat::WideString& fileName);
    void SaveToStreamPDF(plat::TStream& stream);
    void SaveToFilePS(const plat::WideString& fileName);
    void SaveToStreamPS(plat::TStream& stream);
    // Netpbm, WBMP, JPEG 2000 (file and code stream), camera RAW, raw pixel data, PSD, DICOM and
    // HD Photo: each method runs the load or save shape around its codec.
    void LoadFromFilePXM(const plat::WideString& fileName);
    void LoadFromStreamPXM(plat::TStream& stream);
    void SaveToFilePXM(const plat::WideString& fileName);
    void SaveToStreamPXM(plat::TStream& stream);
    void LoadFromFileWBMP(const plat::WideString& fileName);
    void LoadFromStreamWBMP(plat::TStream& stream);
    void SaveToFileWBMP(const plat::WideString& fileName);
    void SaveToStreamWBMP(plat::TStream& stream);
    void LoadFromFileJP2(const plat::WideString& fileName);
    void LoadFromStreamJP2(plat::TStream& stream);
    void SaveToFileJP2(const plat::WideString& fileName);
    void SaveToStreamJP2(plat::TStream& stream);
    void LoadFromFileJ2K(const plat::WideString& fileName);
    void LoadFromStreamJ2K(plat::TStream& stream);
    void SaveToFileJ2K(const plat::WideString& fileName);
    void SaveToStreamJ2K(plat::TStream& stream);
    void LoadFromFileRAW(const plat::WideString& fileName);
    void LoadFromStreamRAW(plat::TStream& stream);
    void LoadFromFileRawBitmap(const plat::WideString& fileName);
    void LoadFromStreamRawBitmap(plat::TStream& stream);
    void LoadFromFilePSD(const plat::WideString& fileName);
    void LoadFromStreamPSD(plat::TStream& stream);
    void SaveToFilePSD(const plat::WideString& fileName);
    void SaveToStreamPSD(plat::TStream& stream);
    void LoadFromFileDICOM(const plat::WideString& fileName);
    void LoadFromStreamDICOM(plat::TStream& stream);
    void LoadFromFileHDP(const plat::WideString& fileName);
    void LoadFromStreamHDP(plat::TStream& stream);
    void SaveToFileHDP(const plat::WideString& fileName);
    void SaveToStreamHDP(plat::TStream& stream);
    // Vector objects and layers (ids 25-27) belong to the views; without one nothing loads.
    void LoadFromFileLayersObjects(const plat::WideString& fileName, TQXFileType fileType);
    void LoadFromStreamLayersObjects(plat::TStream& stream, TQXFileType fileType);
    // ---- Metafiles (WMF, EMF), resolution correction and text export ------------------------
    // Renders a metafile into the bitmap as qx24RGB. Width and Height: both positive, that size;
    // one negative, that side follows from the other and the metafile's aspect; both negative,
    // the metafile's own size. Sides are capped at MetafileMaxSize. With withAlpha, pixels
    // the metafile leaves untouched are transparent. An unreadable metafile raises
    // plat::EInvalidGraphic after the finish event.
    void ImportMetafile(const plat::WideString& fileName, int32_t width, int32_t height, bool withAlpha);
    void ImportMetafileFromStream(plat::TStream& stream, int32_t width, int32_t height, bool withAlpha);
    // The rendering itself; no finish event. A metafile without a size sets Aborting.
    void RenderMetafile(plat::TMetafile& metafile, int32_t width, int32_t height, bool withAlpha);
    // Parameters only (size, file type 9 or 10, 8 bits x 3 samples, default resolution).
    void ReadMetafileParams(plat::TStream& stream);
    // Writes the image as text. Kinds 0 to 2 first save it in the format fileType: 0 a Pascal
    // byte array, 1 C-style "0x.." bytes after a "\\ Size=" line, 2 base64 in lines of 76;
    // 3 a character picture of a qx24RGB image. Lines end with "\n". Raises plat::EFCreateError
    // (or a write error) when the file cannot be written.
    void SaveToText(const plat::WideString& fileName, TQXFileType fileType, uint8_t kind);

    // ---- Video frames -------------------------------------------------------------------------
    // The AVI calls and the media-file calls read any video file the platform's video reader
    // knows, through its first video stream (cover art skipped).
    // Opens the file (closing one open before); the frame count, 0 with Aborting set on failure.
    int32_t OpenAVIFile(const plat::WideString& fileName);
    // Decodes frame frameIndex (0-based) into the bitmap: qx24RGB, qx1g for 1-bit video. An
    // index outside the file or a frame that cannot be decoded leaves the bitmap as it was and
    // sets Aborting. The finish event fires in every case.
    void LoadFromAVI(int32_t frameIndex);
    // Nothing when no AVI file is open.
    void CloseAVIFile();
    bool IsAVIFileOpen() const { return FAVIReader != nullptr; }
    // Opens a video file for LoadFromMediaFile (closing one open before): the frame count, 0
    // with Aborting set and nothing open on failure.
    int32_t OpenMediaFile(const plat::WideString& fileName);
    // Decodes frame index (0-based) into the bitmap as qx24RGB and sets MediaFileFrameDelay.
    // Nothing without an open file; an index outside it or an undecodable frame leaves the
    // bitmap as it was and sets Aborting.
    void LoadFromMediaFile(int32_t index);
    void CloseMediaFile();
    bool IsMediaFileOpen() const { return FMediaFile != nullptr; }
    // The seek step of one frame: 1 in frame units, else the frame time in 100 ns units.
    int64_t MediaFrameStep() const { return FMediaFrameStep; }
    // Milliseconds per frame of the open media file.
    double MediaFrameTime() const { return FMediaFrameTime; }
    // The player that notifies the attached view (frame message 8025, graph events 8026);
    // created on first request, never connected by the engine itself.
    virtual TQXDirectShow* GetDShow();
    // Moves that player's notifications to the attached view's current window.
    void UpdateDShowNotifyWindow();

    // ---- Acquisition and print parameter objects ---------------------------------------------
    // Created on first request with this component as owner; freed with it.
    virtual TQXWia* GetWia();
    TQXTWainParams& TWainParams() { return *FTWainParams; }
    TQXPrintPreviewParams& PrintPreviewParams() { return *FPrintPreviewParams; }

    // ---- Multi-page PDF output --------------------------------------------------------------
    // Opens a PDF file that collects pages until ClosePDFFile; nothing reaches the file before
    // then. An output already open is finished first. A file that cannot be created raises, and
    // no output is open afterwards.
    TQXPDFWriterState* CreatePDFFile(const plat::WideString& fileName);
    // Adds the current bitmap as a page, on the caller's thread, with the block's page settings
    // as they are now (a bitmap neither qx24RGB nor qx1g becomes qx24RGB first). Without an open
    // output only Aborting is set. No finish event.
    void SaveToPDF();
    // Writes the document with the block's information texts as they are now and closes the
    // file; does nothing without an open output.
    void ClosePDFFile();
    bool PDFFileOpen() const { return FPDFState != nullptr; }

    // ---- Other operations --------------------------------------------------------------------
    // Waits until no background job runs (setAborting asks running codecs to stop). On the GUI
    // thread it serves the workers' calls onto that thread while it waits.
    void WaitThreads(bool setAborting);
    bool IsWorkerThread();
    // False without a bitmap; re-wraps an attached platform bitmap; then whether the bitmap's
    // format is allowed (an empty list allows any).
    bool MakeConsistentBitmap(const std::vector<uint8_t>& allowed);
    // After every load: the attached picture is marked changed.
    void UpdateAttached();
    // A DpiX or DpiY below 2 becomes the engine default.
    void EnsureDefaultDpi();
    // The parameter block's resolution setters pass each new value on to an attached
    // single-image view through this.
    void ParamsDpiChanged(bool vertical, int32_t value);

protected:
    void Notification(plat::TComponent* component, plat::TOperation operation) override;
    virtual void DoFinishWork();
    virtual void DoProgress(plat::TObject* sender, int32_t per);
    // An attached single-image view takes the resolution, inside an update lock.
    virtual void SyncViewDpi(int32_t dpiX, int32_t dpiY);
    // Registered with the attached view: code 0 takes the view's new bitmap and resolution,
    // code 1 (the view is going) forgets the view.
    void BitmapChangeHandler(plat::TObject* sender, int code);

private:
    friend class TQXIOThread;
    // A codec call on the stream: answers the page or frame count (0 for single-image formats).
    using TLoadBody = std::function<int32_t(plat::TStream&, TQXProgressRec&)>;
    using TSaveBody = std::function<void(plat::TStream&, TQXProgressRec&)>;

    TQXProgressRec MakeProgress();
    // Runs job on a background thread when the component works on a bitmap it does not own and
    // Asynchronous is set; false when the caller's thread must do the work.
    bool HandOff(std::function<void()> job);
    // Passes the job turn on, over the turns of threads that never started (under FJobLock).
    void NextTurn();
    // The shapes every built-in load and save runs (file variants open or create the file).
    int32_t RunFileLoad(const plat::WideString& fileName, TQXFileType id, const TLoadBody& body, bool buffered);
    int32_t RunStreamLoad(plat::TStream& stream, TQXFileType id, const TLoadBody& body);
    void FinishLoad(TQXFileType id, bool fromFile, const plat::WideString& fileName);
    void RunFileSave(const plat::WideString& fileName, TQXFileType id, const TSaveBody& body);
    // Creates the file and runs body on it; removes the file when the save ends aborting or raises.
    void WriteFileOrRemove(const plat::WideString& fileName, const TSaveBody& body);
    void RunStreamSave(plat::TStream& stream, TQXFileType id, const TSaveBody& body);
    void PrepareSave(TQXFileType id);
    void ApplyMask(std::unique_ptr<TQXMask>& mask);
    // Takes the view's current bitmap, or wraps its platform bitmap in one of our own.
    void TakeViewBitmap(TQXView& view);
    // Drops the registration with the view and the view itself (the bitmap stays as it is).
    void DetachView();
    // A new empty bitmap of the component's own.
    void TakeOwnBitmap();
    // From a worker: the view's window, its handle created on the GUI thread when missing;
    // null without a view or when the view has no parent.
    plat::HWND ViewWindowFromWorker();
    // Runs fn on the GUI thread when called from one of the component's workers, else at once.
    void OnGUIThread(const std::function<void()>& fn);
    static void SetViewDpi(TQXView& view, int32_t dpiX, int32_t dpiY, bool setX, bool setY);
    // On a worker with a view that has a parent: posts msg to the view's window and answers
    // true; otherwise false (the caller then runs the event itself).
    bool PostToViewFromWorker(unsigned msg, intptr_t wParam);
    // The view's Update and image-change notice (posted from a worker).
    void UpdateAttachedView();
    void AdjustDpiAspect();
    // One rendering of the metafile on a background colour into a 24-bit platform bitmap.
    void RenderMetafileOn(plat::TMetafile& metafile, plat::TBitmap& target, plat::TColor background);
    void FailWithFinish();
    void LoadOutsideFile(const plat::WideString& fileName, TQXFileFormatInfo& info, bool catchReader,
                         bool finishOnBadBitmap, const std::function<void()>& reenter);
    void LoadOutsideStream(plat::TStream& stream, TQXFileFormatInfo& info, const std::function<void()>& reenter);
    // The per-format method for the id; false when the id has none on this path.
    bool LoadInternalFile(const plat::WideString& fileName, TQXFileType id, bool fromFormat);
    bool LoadInternalStream(plat::TStream& stream, TQXFileType id, bool fromFormat);
    void SaveInternalFile(const plat::WideString& fileName, TQXFileType id);
    bool SaveInternalStream(plat::TStream& stream, TQXFileType id);
    void ReadParams(plat::TStream& stream, TQXFileType fileType);
    void UpdateJPEGMarkers();
    int32_t ComposeGIF(plat::TStream& stream, TQXProgressRec& progress);
    void FinishGIF();
    // Writes a stream header with the tag around what writer puts after it.
    void WriteWithHeader(plat::TStream& stream, const char* tag, TQXProgressRec& progress, bool onlyWhenDone,
                         const TSaveBody& writer);

    TQXBitmap* FBitmap = nullptr;
    std::unique_ptr<TQXBitmap> FOwnedBitmap;  // set while FOwnsBitmap
    bool FOwnsBitmap = true;
    plat::TBitmap* FAttachedTBitmap = nullptr;
    plat::TImage* FAttachedTImage = nullptr;
    // Written on the GUI thread only; workers read it to choose between posting to the view and
    // calling the events themselves.
    std::atomic<TQXView*> FAttachedVantrel{nullptr};
    TQXBitmapChangeHandlerRec* FBitmapChangeHandle = nullptr;
    bool FTakingViewChange = false;  // the view's own resolution is not sent back to it
    plat::TColor FOwnBackground = 0;
    bool FStreamHeaders = false;
    bool FAutoAdjustDPI = false;
    bool FFilteredAdjustDPI = false;
    bool FBWByThreshold = true;
    bool FAsynchronous = false;
    TQXPreviewsParams FPreviewsParams = 0;
    TMsgLanguage FMsgLanguage = msSystem;
    std::unique_ptr<plat::TFont> FPreviewFont = std::make_unique<plat::TFont>();
    bool FSimplifiedParamsDialogs = true;
    TQXDialogsMeasureUnit FDialogsMeasureUnit = qxduInches;
    std::unique_ptr<TQXIOParams> FParams;
    std::atomic<bool> FAborting{false};
    // The open PDF output: the created file and the pages collected for it.
    std::unique_ptr<TQXWideFileStream> FPDFFile;
    std::unique_ptr<TQXPDFWriterState> FPDFState;
    std::unique_ptr<TQXWia> FWia;
    std::unique_ptr<TQXAVIReader> FAVIReader;  // the open AVI file
    std::unique_ptr<TQXDirectShow> FDShow;     // GetDShow's player
    std::unique_ptr<TQXDirectShow> FMediaFile; // the open media file
    int32_t FMediaFrames = 0;
    int64_t FMediaFrameStep = 0;
    double FMediaFrameTime = 0;
    std::unique_ptr<TQXTWainParams> FTWainParams;
    std::unique_ptr<TQXPrintPreviewParams> FPrintPreviewParams;
    plat::WideString FProxyAddress;
    plat::WideString FProxyUser;
    plat::WideString FProxyPassword;

    // Background jobs: the workers' list, the event set when the last one leaves, the lock over
    // both, and the turn that lets one job at a time, in hand-off order, use bitmap, block and flag.
    std::vector<TQXIOThread*> FWorkerList;
    std::unique_ptr<plat::TEvent> FIdleEvent;
    std::mutex FWorkerLock;
    std::mutex FJobLock;
    std::condition_variable FJobTurn;
    uint64_t FNextTicket = 0;  // under FWorkerLock
    uint64_t FServing = 0;     // under FJobLock
    std::vector<uint64_t> FSkippedTurns;  // tickets of threads that never started; under FJobLock
};

// The multi-image reader's resolution correction: a new bitmap whose pixels are square (the
// shorter side scaled, filtered into qx24RGB or nearest neighbour in the bitmap's format), the
// resolution set through the block's setters; nullptr when nothing has to change (the bitmap
// stays as it is).
std::unique_ptr<TQXBitmap> CorrectDpiAspect(TQXBitmap& bitmap, TQXIOParams& params, bool filtered);

}  // namespace imaging

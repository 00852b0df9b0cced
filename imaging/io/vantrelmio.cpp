// TVantrelMIO: the multi-image reader that fills a thumbnail grid.
#include "imaging/io/vantrelmio.h"

#include "imaging/io/acquisition.h"
#include "imaging/codecs/codec_limits.h"
#include "imaging/codecs/dicom_codec.h"
#include "imaging/codecs/gif_codec.h"
#include "imaging/codecs/ico_codec.h"
#include "imaging/codecs/pcx_codec.h"
#include "imaging/codecs/tiff_reader.h"
#include "imaging/core/qxbitmap.h"
#include "imaging/core/qxmask.h"
#include "imaging/io/vantrelio.h"
#include "imaging/io/vantrelio_detect.h"
#include "imaging/io/vantrelio_internal.h"
#include "imaging/io/vantrelio_registry.h"
#include "imaging/views/vantrelmview.h"
#include "platform/graphics.h"
#include "platform/streams.h"

#include <algorithm>
#include <optional>

namespace imaging {

using namespace plat;

namespace {

// Packs the channels with red in the low byte, so r=0x10, g=0x20, b=0x30 gives 0x302010.
TColor ColorOf(const TQXRGB& rgb) { return TColor(rgb.r | (rgb.g << 8) | (rgb.b << 16)); }

// A DpiX or DpiY below 2 becomes the engine default.
void FixDefaultDpi(TQXIOParams& p)
{
    if (p.DpiX < 2) p.DpiX = DefaultDpiX;
    if (p.DpiY < 2) p.DpiY = DefaultDpiY;
}

}  // namespace

// The TWAIN parameters get this component as their owner; the WIA object is not made here but on
// the first GetWia call.
TVantrelMIO::TVantrelMIO(TComponent* AOwner) : TComponent(AOwner), FPreviewFont(std::make_unique<TFont>())
{
    FTWainParams = std::make_unique<TQXTWainParams>(this);
    FPrintPreviewParams = std::make_unique<TQXPrintPreviewParams>();
}

TQXWia* TVantrelMIO::GetWia()
{
    // Made once and kept, with its progress callback routed through WiaProgress so WIA progress
    // reaches OnProgress like any load.
    if (FWia == nullptr) {
        FWia = std::make_unique<TQXWia>(this);
        FWia->ProgressCallback = [this](int32_t percent) { return WiaProgress(percent); };
    }
    return FWia.get();
}

// Answers whether acquisition may go on: true until the Aborting flag is set.
bool TVantrelMIO::WiaProgress(int32_t Percent)
{
    if (OnProgress) OnProgress(this, Percent);
    return !Aborting();
}

TVantrelMIO::~TVantrelMIO()
{
    // Detaching first takes this component's handler and free notification out of the grid before
    // its members go.
    Detach();
    while (!FParams.empty()) FParams.pop_back();
}

// Copies the given font's settings into the owned font; the caller keeps its own object.
void TVantrelMIO::SetPreviewFont(const TFont& Value) { FPreviewFont->Assign(Value); }

// ---- the grid ----------------------------------------------------------------------------------

void TVantrelMIO::Detach()
{
    // The grid is told to drop the handler and notification only while one is attached; both
    // fields are cleared either way.
    if (FMView != nullptr) {
        FMView->RemoveBitmapChangeHandler(FHandler);
        FMView->RemoveFreeNotification(this);
    }
    FMView = nullptr;
    FHandler = nullptr;
}

void TVantrelMIO::SetAttachedMView(TVantrelMView* Value)
{
    // Detaching even when Value is the grid already held re-registers it cleanly rather than
    // adding a second handler.
    Detach();
    FMView = Value;
    if (FMView == nullptr) return;
    FMView->FreeNotification(this);
    // The handler captures this, so it must be removed (Detach or the view's own teardown) before
    // this component is destroyed.
    FHandler = FMView->AddBitmapChangeHandler([this](TObject* Sender, int Code) { ImageListChanged(Sender, Code); });
    while (GetParamsCount() < FMView->GetImageCount()) InsertParams(GetParamsCount());
}

void TVantrelMIO::Notification(TComponent* AComponent, TOperation Operation)
{
    // The base class is notified before the grid pointer is forgotten.
    TComponent::Notification(AComponent, Operation);
    // The grid's handler list is gone by now (it said so with code 1): only forget it.
    if (Operation == opRemove && AComponent != nullptr && AComponent == static_cast<TComponent*>(FMView)) {
        FMView = nullptr;
        FHandler = nullptr;
    }
}

void TVantrelMIO::ImageListChanged(TObject*, int Code)
{
    // A grid being destroyed is only forgotten here; removing the handler would touch a list the
    // view is tearing down.
    if (Code == qxbcViewDestroyed) {
        // The view frees the registration itself.
        FMView = nullptr;
        FHandler = nullptr;
        return;
    }
    if (FMView == nullptr) return;
    // Every other code is read as a list change of the grid; its kind and indexes keep the
    // parameter blocks in step with the images.
    const int index = FMView->GetLastChangeIndex();
    const int target = FMView->GetLastChangeTarget();
    switch (FMView->GetLastChangeKind()) {
    case 1: InsertParams(index); break;
    case 2: DeleteParams(index); break;
    case 3: MoveParams(index, target); break;
    case 4: SwapParams(index, target); break;
    default: break;
    }
}

// ---- blocks ------------------------------------------------------------------------------------

TQXIOParams* TVantrelMIO::GetParams(int Index) const
{
    // Out-of-range indexes answer null, which the page loops use to stop.
    if (Index < 0 || Index >= GetParamsCount()) return nullptr;
    return FParams[static_cast<size_t>(Index)].get();
}

void TVantrelMIO::InsertParams(int Index)
{
    // A new block inherits the compression settings of the block at Index, or of the last block
    // when appending: with 3 blocks and Index 5 it copies block 2 and lands at position 3. The
    // very first block keeps its defaults.
    if (Index < 0) return;
    auto block = std::make_unique<TQXIOParams>(nullptr);
    const int count = GetParamsCount();
    if (count > 0) block->AssignCompressionInfo(*FParams[static_cast<size_t>(Index < count ? Index : count - 1)]);
    FParams.insert(FParams.begin() + std::min(Index, count), std::move(block));
}

void TVantrelMIO::DeleteParams(int Index)
{
    // Indexes outside the list are ignored, so a stale change notice cannot erase a wrong block.
    if (Index < 0 || Index >= GetParamsCount()) return;
    FParams.erase(FParams.begin() + Index);
}

// The target is clamped after removal: with 4 blocks, moving 1 to 9 leaves 3, then inserts at 3,
// the end. Negative targets and moves onto the same slot do nothing.
void TVantrelMIO::MoveParams(int Index, int NewIndex)
{
    const int count = GetParamsCount();
    if (Index < 0 || Index >= count || NewIndex < 0 || Index == NewIndex) return;
    auto block = std::move(FParams[static_cast<size_t>(Index)]);
    FParams.erase(FParams.begin() + Index);
    FParams.insert(FParams.begin() + std::min(NewIndex, GetParamsCount()), std::move(block));
}

// Only the owning pointers are exchanged; any index out of range leaves the list unchanged.
void TVantrelMIO::SwapParams(int Index1, int Index2)
{
    const int count = GetParamsCount();
    if (Index1 < 0 || Index1 >= count || Index2 < 0 || Index2 >= count) return;
    std::swap(FParams[static_cast<size_t>(Index1)], FParams[static_cast<size_t>(Index2)]);
}

// ---- loading -----------------------------------------------------------------------------------

int TVantrelMIO::InsertionIndex() const
{
    // New images go before the grid's current image, or after the last one when none is current (a
    // negative index). Needs an attached grid.
    const int current = FMView->CurrentIndex();
    return current >= 0 ? current : FMView->GetImageCount();
}

TQXProgressRec TVantrelMIO::MakeProgress()
{
    TQXProgressRec progress;
    progress.Sender = this;
    // The record points at FAborting itself, so a reader that sets the flag is seen by Aborting()
    // in the loops.
    progress.Aborting = &FAborting;
    if (OnProgress) progress.OnProgress = [this](TObject* sender, int32_t per) { OnProgress(sender, per); };
    return progress;
}

void TVantrelMIO::ReportProgress(int k, int Count)
{
    if (!OnProgress) return;
    // Percent from a zero-based page index: page 2 of 8 reports 25; Count 0 reports 0. The final
    // 100 comes from DoFinishWork.
    OnProgress(this, Count != 0 ? static_cast<int32_t>(k * (100.0 / Count)) : 0);
}

void TVantrelMIO::LoadFromStream(TStream& Stream)
{
    const int64_t position = Stream.Position();
    const TQXFileType type = DetectStreamFormat(Stream);
    // Detection reads ahead; the stream is put back so the chosen reader starts where the caller
    // left it.
    Stream.SetPosition(position);
    LoadFromStreamFormat(Stream, type);
}

void TVantrelMIO::LoadFromStreamFormat(TStream& Stream, int FileType)
{
    // These formats hold several images and get one grid image each; every other type becomes a
    // single image.
    switch (FileType) {
    case qxftTIFF: LoadTIFFPages(Stream); return;
    case qxftGIF: LoadGIFFrames(Stream); return;
    case qxftICO: LoadICOImages(Stream); return;
    case qxftDCX: LoadDCXPages(Stream); return;
    case qxftDICOM: LoadDICOMFrames(Stream); return;
    default: break;
    }
    // Without a grid or a recognised type nothing is inserted.
    if (FMView == nullptr || FileType == qxftUnknown) return;
    const int index = InsertionIndex();
    FMView->InsertImage(index);
    // The grid keeps its placeholder for a picture it could not read; the flag tells the caller
    // that the image holds no picture of the stream's.
    SetAborting(false);
    if (!FMView->SetImageFromStream(index, Stream, 0)) SetAborting(true);
}

void TVantrelMIO::DoFinishWork()
{
    // 100 percent is always reported before OnFinishWork, whatever the loop ended on.
    if (OnProgress) OnProgress(this, 100);
    if (OnFinishWork) OnFinishWork(this);
}

void TVantrelMIO::UpdateGrid()
{
    if (FMView == nullptr) return;
    FMView->Update();
    // Handlers registered on the grid, this component's included, hear of the new images after the
    // repaint.
    FMView->CallBitmapChangeHandlers();
}

// The frame every per-format loop shares: the grid's paint lock, one inserted image per page,
// a failed page removed and the loop ended, the finish steps also when a reader raises.
namespace {

// Constructed just after LockPaint so the paint lock is released on every way out of a loop.
struct TPageLoop {
    TVantrelMIO& Reader;
    TVantrelMView& Grid;
    bool UpdateOnRaise;
    bool Done = false;
    // Finish sets Done, so this runs its steps only when the loop leaves by an exception; only the
    // GIF loop refreshes the grid then.
    ~TPageLoop()
    {
        if (Done) return;
        // Leaving by an exception.
        if (UpdateOnRaise) Reader.UpdateGrid();
        Grid.UnlockPaint();
        Reader.DoFinishWork();
    }
    void Finish()
    {
        Done = true;
        Reader.UpdateGrid();
        Grid.UnlockPaint();
        Reader.DoFinishWork();
    }
};

}  // namespace

// Each page rereads the stream from its start with SetImageIndex choosing the page; the loop goes
// on while the count the reader is handed exceeds k+1.
void TVantrelMIO::LoadTIFFPages(TStream& Stream)
{
    if (FMView == nullptr) return;
    TVantrelMView& grid = *FMView;
    SetAborting(false);
    grid.LockPaint();
    TPageLoop loop{*this, grid, false};
    TQXProgressRec progress = MakeProgress();
    const int64_t start = Stream.Position();
    int i = InsertionIndex();
    int count = 0;
    for (int k = 0;; ++k, ++i) {
        grid.InsertImage(i);
        TQXBitmap bitmap;
        TQXIOParams* p = GetParams(i);
        if (p == nullptr) break;
        Stream.SetPosition(start);
        // Before reading, the block's image index names the page in the file; after reading it is
        // reset to the grid position.
        p->SetImageIndex(k);
        p->NativePixelFormat = false;
        std::unique_ptr<TQXMask> mask;
        ReadTIFFStream(bitmap, Stream, count, false, false, true, mask, false, progress, *p);
        // Done after the read so the values the file gave are what AdjustDpi sees.
        FixDefaultDpi(*p);
        if (mask) {
            if (!bitmap.IsEmpty()) bitmap.GetAlphaChannel()->CopyFromMask(mask.get());
            mask.reset();
        }
        std::unique_ptr<TQXBitmap> corrected;
        // An aborted page skips the DPI correction: it is deleted just below.
        TQXBitmap* picture = Aborting() ? &bitmap : AdjustDpi(&bitmap, *p, corrected);
        p->SetImageIndex(i);
        p->FileType = qxftTIFF;
        p->FileName.clear();
        if (Aborting()) {
            grid.DeleteImage(i);
            break;
        }
        // A count of 0 means no page was read: the placeholder image is removed and, since 1 < 0
        // fails, the loop ends.
        if (count != 0) {
            grid.SetImageBitmap(i, picture);
            grid.SetImageDelay(i, 100);
        } else {
            grid.DeleteImage(i);
        }
        ReportProgress(k, count);
        // Count 3 reads k = 0, 1 and 2, then stops; an abort stops earlier.
        if (!(k + 1 < count && !Aborting())) break;
    }
    loop.Finish();
}

void TVantrelMIO::LoadGIFFrames(TStream& Stream)
{
    if (FMView == nullptr) return;
    TVantrelMView& grid = *FMView;
    SetAborting(false);
    grid.LockPaint();
    TPageLoop loop{*this, grid, true};
    TQXProgressRec progress = MakeProgress();
    const int64_t start = Stream.Position();
    int i = InsertionIndex();
    int count = 0;
    TQXBitmap canvas;
    // Rectangle and disposal code of the previous frame, needed to clear its area before the next
    // frame is drawn.
    int32_t prevX = 0, prevY = 0, prevW = 0, prevH = 0;
    uint8_t prevDisposal = 0;
    // GIF delays are hundredths of a second; a frame with no delay reuses the last one, e.g. 5
    // becomes 50 ms.
    int lastDelay = 100;
    // The file is walked once for its frames, and each frame read once, in order.
    std::optional<TGIFFrameReader> reader;
    // The frames stored so far, in bytes.
    int64_t storedBytes = 0;
    for (int k = 0;; ++k, ++i) {
        grid.InsertImage(i);
        auto frame = std::make_unique<TQXBitmap>();
        TQXIOParams* p = GetParams(i);
        if (p == nullptr) break;
        p->SetImageIndex(k);
        p->NativePixelFormat = false;
        std::unique_ptr<TQXMask> mask;
        // The reader is created on the first frame only, from the stream's start, and then steps
        // through later frames itself.
        if (!reader) {
            Stream.SetPosition(start);
            reader.emplace(Stream, *p, progress);
        }
        count = reader->ReadFrame(k, *frame, *p, progress, mask, false, false);
        // A frame with no width or height ends the load.
        if (frame->GetWidth() == 0 || frame->GetHeight() == 0) SetAborting(true);
        // Kept before DPI correction and compositing so the stored image can be converted back to
        // it.
        const TQXPixelFormat format = frame->GetPixelFormat();
        if (mask) {
            if (!frame->IsEmpty()) frame->GetAlphaChannel()->CopyFromMask(mask.get());
            mask.reset();
        }
        if (!Aborting()) {
            std::unique_ptr<TQXBitmap> corrected;
            // Only a newly made corrected bitmap replaces the frame; otherwise the original is
            // kept.
            if (AdjustDpi(frame.get(), *p, corrected) != frame.get()) frame = std::move(corrected);
        }
        TQXBitmap* picture = frame.get();
        // Animations are composed onto a canvas the size of the larger of the logical screen and
        // the frame; a single frame is stored as read.
        if (count > 1 && !Aborting()) {
            const int32_t w = std::max(p->GIFWinWidth, frame->GetWidth());
            const int32_t h = std::max(p->GIFWinHeight, frame->GetHeight());
            const double background = ColorOf(p->GIFBackground);
            // Disposal 2 on the previous frame restores its rectangle to background with zero
            // alpha; corners are inclusive, so x 10, width 5 clears 10 to 14.
            if (prevDisposal == 2 && canvas.GetWidth() > 0 && prevW > 0 && prevH > 0) {
                canvas.FillRect(prevX, prevY, prevX + prevW - 1, prevY + prevH - 1, background);
                canvas.GetAlphaChannel()->FillRect(prevX, prevY, prevX + prevW - 1, prevY + prevH - 1, 0);
            }
            if (canvas.GetWidth() == 0) {
                // The screen size is file data: a canvas that cannot be had ends the load. Its
                // colour and alpha are held with the frame drawn on it.
                const int32_t frameBits =
                    frame->GetPixelFormat() < kPixelFormatCount ? PixelFormatBitCount[frame->GetPixelFormat()] : 32;
                // Formats beyond the bit-count table are counted as 32 bits.
                const int64_t frameBytes = CodecBitmapBytes(frame->GetWidth(), frame->GetHeight(), frameBits);
                if (!CodecBitmapFits(w, h, 24, CodecBitmapBytes(w, h, 8) + frameBytes) ||
                    !canvas.Allocate(w, h, qx24RGB)) {
                    SetAborting(true);
                } else {
                    canvas.Fill(background);
                    canvas.GetAlphaChannel()->Fill(0);
                }
            } else if (canvas.GetPixelFormat() != qx24RGB) {
                canvas.SetPixelFormat(qx24RGB);
            }
            // A later frame larger than the canvas grows it; the size is checked first, and a
            // resize that still falls short ends the load.
            if (!Aborting() && (canvas.GetWidth() < w || canvas.GetHeight() < h)) {
                const int32_t nw = std::max(w, canvas.GetWidth()), nh = std::max(h, canvas.GetHeight());
                if (!CodecImageFits(nw, nh)) {
                    SetAborting(true);
                } else {
                    canvas.ResizeCanvas(nw, nh, background, 255, 0, 0);
                    if (canvas.GetWidth() < w || canvas.GetHeight() < h) SetAborting(true);
                }
            }
            if (!Aborting()) {
                ComposeFrame(canvas, *frame, p->GIFXPos, p->GIFYPos);
                canvas.GetAlphaChannel()->SetFull(false);
                // This frame's rectangle and disposal are kept for clearing before the next one.
                prevX = p->GIFXPos;
                prevY = p->GIFYPos;
                prevW = frame->GetWidth();
                prevH = frame->GetHeight();
                prevDisposal = p->GIFAction;
                // The frame is no longer needed; the stored picture is the whole canvas, so the
                // block is rewritten as a full image at 0,0 with disposal 2.
                frame.reset();
                picture = &canvas;
                p->GIFAction = 2;
                p->GIFXPos = 0;
                p->GIFYPos = 0;
            }
        }
        p->SetImageIndex(i);
        p->FileType = qxftGIF;
        p->FileName.clear();
        if (Aborting()) {
            grid.DeleteImage(i);
            break;
        }
        if (count != 0) {
            // Stored in the format the reader gave the frame (the canvas itself is converted,
            // and goes back to qx24RGB on the next frame).
            if (format != qxNull && picture->GetPixelFormat() != format) picture->SetPixelFormat(format);
            // The load stops once the frames it stored pass the byte limit.
            if (!CodecBytesFit(storedBytes)) {
                // Checked before this frame is added, so the frame that crosses the limit is still
                // stored and the next one ends the load.
                SetAborting(true);
                grid.DeleteImage(i);
                break;
            }
            const TQXPixelFormat stored = picture->GetPixelFormat();
            // Counted in the format actually stored, not in the canvas's 24 bits.
            storedBytes += CodecBitmapBytes(picture->GetWidth(), picture->GetHeight(),
                                            stored < kPixelFormatCount ? PixelFormatBitCount[stored] : 32);
            grid.SetImageBitmap(i, picture);
            grid.SetImageBackground(i, ColorOf(p->GIFBackground));
            // A delay below 1 keeps lastDelay from the previous frame.
            if (p->GIFDelayTime >= 1) lastDelay = p->GIFDelayTime * 10;
            grid.SetImageDelay(i, lastDelay);
        } else {
            grid.DeleteImage(i);
        }
        ReportProgress(k, count);
        if (!(k + 1 < count && !Aborting())) break;
    }
    loop.Finish();
}

void TVantrelMIO::LoadICOImages(TStream& Stream)
{
    if (FMView == nullptr) return;
    TVantrelMView& grid = *FMView;
    SetAborting(false);
    grid.LockPaint();
    TPageLoop loop{*this, grid, false};
    TQXProgressRec progress = MakeProgress();
    const int64_t start = Stream.Position();
    int i = InsertionIndex();
    // The icon count is read once up front; each image rereads the stream from its start with its
    // index chosen in the block.
    const int count = GetICOImageCount(Stream);
    for (int k = 0;; ++k, ++i) {
        grid.InsertImage(i);
        TQXBitmap bitmap;
        TQXIOParams* p = GetParams(i);
        if (p == nullptr) break;
        Stream.SetPosition(start);
        p->SetImageIndex(k);
        p->NativePixelFormat = false;
        std::unique_ptr<TQXMask> mask;
        ReadICOStream(Stream, bitmap, *p, false, progress, mask, false);
        if (mask) {
            if (!bitmap.IsEmpty()) bitmap.GetAlphaChannel()->CopyFromMask(mask.get());
            mask.reset();
        }
        p->SetImageIndex(i);
        p->FileType = qxftICO;
        p->FileName.clear();
        if (Aborting()) {
            grid.DeleteImage(i);
            break;
        }
        // Icons get no DPI fix or correction, unlike the other page loops.
        if (count != 0) {
            grid.SetImageBitmap(i, &bitmap);
            grid.SetImageDelay(i, 100);
        } else {
            grid.DeleteImage(i);
        }
        ReportProgress(k, count);
        if (!(k + 1 < count && !Aborting())) break;
    }
    loop.Finish();
}

// Count comes from the caller, so 0 inserts nothing; unlike the other loops no page is deleted for
// an empty count.
void TVantrelMIO::LoadSimplePages(TStream& Stream, int Count, int32_t FileType, const TPageReader& Read)
{
    if (FMView == nullptr) return;
    TVantrelMView& grid = *FMView;
    SetAborting(false);
    grid.LockPaint();
    TPageLoop loop{*this, grid, false};
    TQXProgressRec progress = MakeProgress();
    const int64_t start = Stream.Position();
    int i = InsertionIndex();
    for (int k = 0; k < Count; ++k, ++i) {
        grid.InsertImage(i);
        TQXBitmap bitmap;
        TQXIOParams* p = GetParams(i);
        if (p == nullptr) break;
        Stream.SetPosition(start);
        p->SetImageIndex(k);
        p->NativePixelFormat = false;
        Read(Stream, bitmap, *p, progress);
        FixDefaultDpi(*p);
        std::unique_ptr<TQXBitmap> corrected;
        TQXBitmap* picture = Aborting() ? &bitmap : AdjustDpi(&bitmap, *p, corrected);
        p->SetImageIndex(i);
        p->FileType = FileType;
        p->FileName.clear();
        if (Aborting()) {
            grid.DeleteImage(i);
            break;
        }
        grid.SetImageBitmap(i, picture);
        grid.SetImageDelay(i, 100);
        ReportProgress(k, Count);
        // Stops after storing the page during which Aborting was set only when the flag was raised
        // by progress, since an aborted read is removed above.
        if (Aborting()) break;
    }
    loop.Finish();
}

void TVantrelMIO::LoadDCXPages(TStream& Stream)
{
    const int64_t start = Stream.Position();
    const int count = GetDCXPageCount(Stream);
    // Counting reads ahead; the position is restored so every page read starts at the same place.
    Stream.SetPosition(start);
    LoadSimplePages(Stream, count, qxftDCX,
                    [](TStream& s, TQXBitmap& b, TQXIOParams& p, TQXProgressRec& r) { ReadDCXStream(s, b, p, r, false); });
}

void TVantrelMIO::LoadDICOMFrames(TStream& Stream)
{
    const int64_t start = Stream.Position();
    const int count = GetDICOMImageCount(Stream);
    Stream.SetPosition(start);
    LoadSimplePages(Stream, count, qxftDICOM, [](TStream& s, TQXBitmap& b, TQXIOParams& p, TQXProgressRec& r) {
        ReadDICOMStream(s, p, &b, false, r);
    });
}

TQXBitmap* TVantrelMIO::AdjustDpi(TQXBitmap* Picture, TQXIOParams& Params,
                                  std::unique_ptr<TQXBitmap>& Replacement) const
{
    // With correction off, or no picture, the caller's bitmap is used as is.
    if (!FAutoAdjustDPI || Picture == nullptr) return Picture;
    // The correction keeps no alpha channel: the corrected picture is opaque.
    Replacement = CorrectDpiAspect(*Picture, Params, FFilteredAdjustDPI);
    // When no corrected bitmap is made the original stands; otherwise Replacement owns the result
    // and must outlive its use by the caller.
    return Replacement ? Replacement.get() : Picture;
}

// ---- acquisition -------------------------------------------------------------------------------

void TVantrelMIO::StoreAcquiredBitmap(TQXBitmap* Bitmap, TQXIOParams*& Params)
{
    if (OnAcquireBitmap) {
        bool handled = false;
        OnAcquireBitmap(this, Bitmap, handled);
        // A handler that sets handled takes the bitmap; nothing is added to the grid.
        if (handled) return;
    }
    if (FMView == nullptr || Bitmap == nullptr) return;
    // The index is clamped into 0 to the image count: 7 with 5 images appends at 5.
    FAcquireIndex = std::max(0, std::min(FAcquireIndex, FMView->GetImageCount()));
    FMView->InsertImage(FAcquireIndex);
    // Params is handed back to the caller pointing at the block for the new image, or null if none
    // exists.
    Params = GetParams(FAcquireIndex);
    std::unique_ptr<TQXBitmap> corrected;
    TQXBitmap* picture = Params != nullptr ? AdjustDpi(Bitmap, *Params, corrected) : Bitmap;
    FMView->SetImageBitmap(FAcquireIndex, picture);
    FMView->SetImageDelay(FAcquireIndex, 100);
    if (OnAfterAcquireBitmap) OnAfterAcquireBitmap(this, FAcquireIndex);
    // The next acquired bitmap goes right after this one, keeping acquisition order.
    ++FAcquireIndex;
    ++FAcquireCount;
}

}  // namespace imaging

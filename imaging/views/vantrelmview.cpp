// TVantrelMView: image list, cells and thumbnails.
#include "imaging/views/vantrelmview.h"

#include "imaging/codecs/ico_codec.h"
#include "imaging/core/qxbitmap.h"
#include "imaging/core/qxvirtualimagelist.h"
#include "imaging/io/vantrelio.h"
#include "imaging/io/vantrelmio.h"
#include "imaging/proc/resample.h"
#include "imaging/proc/transitions.h"
#include "imaging/proc/vantrelproc.h"
#include "imaging/views/vantrelmview_internal.h"
#include "platform/graphics.h"

#include <algorithm>
#include <cmath>
#include <mutex>

namespace imaging {

using namespace plat;

namespace {

// Resets the change kind however the handlers leave.
struct TChangeScope {
    // Kind refers to the grid's own field, so the reset lands on FChangeKind itself; the scope
    // lives only inside one CallBitmapChangeHandlers call.
    int& Kind;
    ~TChangeScope() { Kind = 0; }
};

// Each channel is 0x80 (128), the same grey that MakeThumbnail writes into fully transparent
// pixels. The equal channels make the byte order irrelevant.
constexpr TColor kGreyRGB = 0x808080;

}  // namespace

// ---- texts -------------------------------------------------------------------------------------

TQXMText::TQXMText(TVantrelMView* Grid, int Position)
    : FFont(std::make_unique<TFont>()),
      FBackgroundColor(Grid != nullptr ? Grid->Background() : clBtnFace),
      FOwner(Grid),
      FPosition(Position)
{
    // Each text copies the grid's font for its position (InsertImage uses 0 top, 1 bottom, 2
    // info). Without a grid it keeps a default font and a clBtnFace background.
    if (Grid != nullptr) FFont->Assign(Grid->TextFont(Position));
}

TQXMText::~TQXMText() = default;

// ---- construction ------------------------------------------------------------------------------

TVantrelMView::TVantrelMView(TComponent* AOwner) : TQXView(AOwner)
{
    // DrawWrongImage compares the running thread with this one, so shell icons are fetched only on
    // the thread that created the grid.
    FGuiThread = TThread::CurrentThreadID();
    for (auto& font : FTextFonts) font = std::make_unique<TFont>();
    // The stores must exist before FIO and the starter are created, because any later call may add
    // records to FIList or FICache.
    RenewStores();
    FIO = std::make_unique<TVantrelIO>(this);
    FTransitions = std::make_unique<TQXTransitionEffects>(this);
    FStarter = std::make_unique<TQXStarter>(this);
    // The starter runs from here until the destructor stops it, ahead of FreeAllLoaders.
    FStarter->Start();
    // Only the size is set: the position stays, and a new grid is 180 by 90.
    SetBounds(Left(), Top(), 180, 90);
}

TVantrelMView::~TVantrelMView()
{
    FDestroying = true;
    FAlive.reset();
    Destroying();
    // Selection and loading end while the starter thread still exists, so the loads it manages can
    // still be stopped through it.
    GridDeselectAllNoUpdate();
    StopLoading();
    // The thread first, so that it starts nothing while the loads are freed.
    FStarter->Stop();
    FreeAllLoaders();
    FStarter.reset();
    FLoadQueue.clear();
    FMultiFrameReaders.clear();
    FMIO.reset();
    // The processor lets go of the grid before it is freed, so it no longer refers to this grid's
    // lent picture.
    if (FProc) FProc->SetAttachedVantrel(nullptr);
    FProc.reset();
    FTransitions.reset();
    // Records go from last to first, and each record's store entries are deleted before FIList and
    // FICache themselves are reset below.
    for (int i = GetImageCount() - 1; i >= 0; --i) {
        TQXMViewImage& img = *FImages[static_cast<size_t>(i)];
        if (img.image != nullptr) FIList->Delete(img.image);
        if (img.cachedThumb != nullptr) FICache->Delete(img.cachedThumb);
        FImages.pop_back();
    }
    FIList.reset();
    FICache.reset();
    // FIO is released last, after everything that was reading through it is gone.
    FIO.reset();
}

// Assign ignores its source and copies nothing.
void TVantrelMView::Assign(TObject*) {}

void TVantrelMView::RenewStores()
{
    // Both stores are replaced under the grid lock so that no other thread sees one new store and
    // one old. Clear deletes every record first, because records of the old stores are not carried
    // over.
    std::lock_guard<TCriticalSection> lock(FGridLock);
    FIList = std::make_unique<TQXVirtualImageList>(u"ILIST", true);
    FIList->SetMappingLimit(FImageCacheSize);
    FICache = std::make_unique<TQXVirtualImageList>(u"ICACHE", true);
}

// ---- trivial overrides -------------------------------------------------------------------------

TQXBitmap* TVantrelMView::GetAlphaChannel() { return nullptr; }
bool TVantrelMView::HasAlphaChannel() { return false; }
void TVantrelMView::RemoveAlphaChannel(bool) {}
// The counter nests: each LockPaint needs its own UnlockPaint or ReleasePaintLock.
void TVantrelMView::LockPaint() { ++FPaintLock; }

int TVantrelMView::UnlockPaint()
{
    if (FPaintLock > 0) --FPaintLock;
    // The repaint runs whenever the count ends at 0, including when no lock was held. For example,
    // after two LockPaint calls the first UnlockPaint returns 1 without a repaint, and the second
    // returns 0 and updates.
    if (FPaintLock == 0) Update();
    return FPaintLock;
}

int TVantrelMView::ReleasePaintLock()
{
    // Same count as UnlockPaint, but the caller gets no repaint even when the count reaches 0.
    if (FPaintLock > 0) --FPaintLock;
    return FPaintLock;
}

void TVantrelMView::SetBackground(TColor Value)
{
    TQXView::SetBackground(Value);
    // Images already in the list keep the background copied at insertion; only new ones take this
    // colour.
    Update();
}

void TVantrelMView::CallBitmapChangeHandlers()
{
    // Handlers read FChangeKind during the call and find it 0 afterwards. A plain call, as from
    // SetImageBitmap, therefore runs with kind 0, while InsertImage sets 1 and DeleteImageNoUpdate
    // sets 2 just before calling.
    TChangeScope scope{FChangeKind};
    TQXView::CallBitmapChangeHandlers();
}

// ---- properties --------------------------------------------------------------------------------

void TVantrelMView::SetThumbWidth(int Value)
{
    FThumbWidth = Value;
    // Cached thumbnails were made at the old size, so all of them are dropped before the repaint.
    ClearThumbnailCache();
    Update();
}

void TVantrelMView::SetThumbHeight(int Value)
{
    FThumbHeight = Value;
    ClearThumbnailCache();
    Update();
}

void TVantrelMView::SetImageCacheSize(int Value)
{
    FImageCacheSize = Value;
    // RenewStores applies the same limit again to every newly made store.
    FIList->SetMappingLimit(Value);
}

void TVantrelMView::SetOnProgress(TQXProgressEvent Value)
{
    FOnProgress = std::move(Value);
    // Only companions that already exist get the event; GetMIO and GetProc copy it into ones they
    // create later.
    if (FMIO) FMIO->OnProgress = FOnProgress;
    if (FProc) FProc->OnProgress = FOnProgress;
}

void TVantrelMView::SetOnFinishWork(TNotifyEvent Value)
{
    FOnFinishWork = std::move(Value);
    if (FMIO) FMIO->OnFinishWork = FOnFinishWork;
    if (FProc) FProc->OnFinishWork = FOnFinishWork;
}

// ---- records -----------------------------------------------------------------------------------

TQXMViewImage* TVantrelMView::GetImage(int Index) const
{
    // An out-of-range index gives nullptr rather than an error, and every caller here tests for
    // it.
    if (Index < 0 || Index >= GetImageCount()) return nullptr;
    return FImages[static_cast<size_t>(Index)].get();
}

void TVantrelMView::InsertImage(int Index)
{
    GridStopPlaying();
    auto img = std::make_unique<TQXMViewImage>();
    img->grid = this;
    img->imageID = -1;
    img->background = Background();
    img->topText = std::make_unique<TQXMText>(this, 0);
    img->bottomText = std::make_unique<TQXMText>(this, 1);
    img->infoText = std::make_unique<TQXMText>(this, 2);
    // A negative or past-the-end index appends. With 5 images, Index -1 or 9 becomes 5.
    if (Index < 0 || Index > GetImageCount()) Index = GetImageCount();
    // The current index keeps its number and now names the new image: its lent picture goes back.
    if (Index <= FCurrentImage) ReleaseCurrentBitmap();
    {
        // The handlers (the reader's blocks among them) follow under the same lock, so that a
        // loader's completion never sees the list and the blocks out of step.
        std::lock_guard<TCriticalSection> lock(FGridLock);
        FImages.insert(FImages.begin() + Index, std::move(img));
        // Loads are renumbered under the same lock as the list change, with the same kind (1,
        // insertion) that the handlers then read.
        RenumberLoads(1, Index);
        FChangeKind = 1;
        FChangeIndex = Index;
        FChangeTarget = 0;
        CallBitmapChangeHandlers();
    }
    // The repaint happens after the lock is left.
    GridUpdateNoDrop();
}

void TVantrelMView::DropCachedThumb(TQXMViewImage& Image)
{
    // With no thumbnail, nothing is locked. Callers such as StoreBitmap and ClearThumbnailCache
    // already hold FGridLock here, so the lock must let one thread enter it again.
    if (Image.cachedThumb == nullptr) return;
    std::lock_guard<TCriticalSection> lock(FGridLock);
    FICache->Delete(Image.cachedThumb);
    Image.cachedThumb = nullptr;
}

void TVantrelMView::SetOriginalSize(TQXMViewImage& Image, int Width, int Height)
{
    if (Image.image == nullptr) return;
    FIList->SetOriginalWidth(Image.image, Width);
    FIList->SetOriginalHeight(Image.image, Height);
}

// ---- thumbnails --------------------------------------------------------------------------------

std::unique_ptr<TQXBitmap> TVantrelMView::MakeThumbnail(TQXBitmap& Source, bool FromLoader)
{
    const int32_t w = Source.GetWidth(), h = Source.GetHeight();
    int32_t nw = FThumbWidth, nh = FThumbHeight;
    // The scale keeps the aspect ratio and also enlarges. 1000x500 into 120x90 gives f = min(0.12,
    // 0.18) = 0.12, so 120x60; 60x40 gives f = 2, so 120x80. The 1e9 cap keeps the cast in range.
    if (w > 0 && h > 0) {
        const double f = std::min(double(FThumbWidth) / w, double(FThumbHeight) / h);
        nw = std::max<int32_t>(1, static_cast<int32_t>(std::min(w * f, 1e9)));
        nh = std::max<int32_t>(1, static_cast<int32_t>(std::min(h * f, 1e9)));
    }
    // For an empty source the size stays the configured thumbnail size, never below 1x1.
    nw = std::max<int32_t>(1, nw);
    nh = std::max<int32_t>(1, nh);
    // Null means the source already has the thumbnail size. StoreBitmap then stores the caller's
    // bitmap unchanged, and does the same when an allocation below fails.
    if (nw == w && nh == h) return nullptr;

    TQXBitmap* source = &Source;
    const TQXPixelFormat format = Source.GetPixelFormat();
    std::unique_ptr<TQXBitmap> work;
    // Only direct callers with 24-bit RGB and alpha get the grey fill. Loader bitmaps in any
    // format other than 24-bit RGB or 1-bit are instead converted to 24-bit RGB first.
    if (!FromLoader && format == qx24RGB && Source.HasAlphaChannel() && w > 0 && h > 0) {
        // Fully transparent pixels turn grey before scaling, in a working copy: the caller's
        // bitmap stays as it was.
        work = std::make_unique<TQXBitmap>(w, h, qx24RGB);
        TQXBitmap* alpha = Source.AlphaChannel();
        for (int32_t y = 0; y < h; ++y) {
            const uint8_t* s = Source.GetScanline(y);
            const uint8_t* a = alpha->GetScanline(y);
            uint8_t* d = work->GetScanline(y);
            for (int32_t x = 0; x < w; ++x, s += 3, d += 3) {
                if (a[x] == 0) {
                    d[0] = d[1] = d[2] = 128;
                } else {
                    d[0] = s[0];
                    d[1] = s[1];
                    d[2] = s[2];
                }
            }
        }
        source = work.get();
    } else if (FromLoader && format != qx24RGB && format != qx1g && w > 0 && h > 0) {
        work = std::make_unique<TQXBitmap>(w, h, qx24RGB);
        work->CopyAndConvertFormat(Source);
        source = work.get();
    }

    auto target = std::make_unique<TQXBitmap>();
    const TQXPixelFormat sf = source->GetPixelFormat();
    // 1-bit sources become 24-bit grey and 24-bit sources use fast linear scaling. Other formats
    // keep their format (qxNull becomes 24-bit) and go through the filtered resampler.
    if (sf == qx1g) {
        if (!target->Allocate(nw, nh, qx24RGB)) return nullptr;
        if (w > 0 && h > 0) ResampleBWRectToGray(*source, 0, 0, w - 1, h - 1, *target);
    } else if (sf == qx24RGB) {
        if (!target->Allocate(nw, nh, qx24RGB)) return nullptr;
        if (w > 0 && h > 0) ResampleFastLinear24(*source, *target);
    } else {
        if (!target->Allocate(nw, nh, sf == qxNull ? qx24RGB : sf)) return nullptr;
        if (w > 0 && h > 0) ResampleWithFilter(*source, *target, rfNone);
    }
    // The alpha comes from the caller's Source, not from the grey working copy. It is scaled only
    // when the target yields an alpha channel, and the Full flag is carried over.
    if (Source.HasAlphaChannel() && w > 0 && h > 0) {
        TQXBitmap* from = Source.AlphaChannel();
        TQXBitmap* to = target->GetAlphaChannel();
        if (to != nullptr) {
            ResampleGray(*from, *to, rfFastLinear);
            to->SetFull(from->Full());
        }
    }
    return target;
}

void TVantrelMView::SetImageBitmap(int Index, TQXBitmap* Bitmap)
{
    // Handlers run only when the replaced image is the current one, which is the value StoreBitmap
    // returns.
    if (StoreBitmap(Index, Bitmap, false)) CallBitmapChangeHandlers();
}

bool TVantrelMView::StoreBitmap(int Index, TQXBitmap* Bitmap, bool Scaled)
{
    if (Bitmap == nullptr) return false;
    std::lock_guard<TCriticalSection> lock(FGridLock);
    TQXMViewImage* img = GetImage(Index);
    if (img == nullptr) return false;
    std::unique_ptr<TQXBitmap> scaled;
    TQXBitmap* stored = Bitmap;
    // In thumbnail mode a picture is scaled here unless the caller says it is already scaled;
    // scaled holds it until this call returns.
    if (FStoreType == qxtThumb && !Scaled) {
        scaled = MakeThumbnail(*Bitmap, false);
        if (scaled) stored = scaled.get();
    }
    // The new entry first: Bitmap may be the old entry's own lent picture.
    TQXImageRecord* record = stored->IsEmpty() ? nullptr : FIList->AddBitmap(*stored);
    const bool current = Index == FCurrentImage;
    if (img->image != nullptr) {
        // The processor lets go before the old entry it may be working on is deleted.
        if (current) ForgetCurrentBitmap();
        FIList->Delete(img->image);
    }
    img->image = record;
    DropCachedThumb(*img);
    // The original size comes from the unscaled Bitmap. A 4000x3000 picture stored as 120x90 still
    // reports 4000x3000.
    SetOriginalSize(*img, Bitmap->GetWidth(), Bitmap->GetHeight());
    // The current index now names a different record, so the next GetCurrentQXBitmap borrows
    // afresh.
    if (current) ForgetCurrentBitmap();
    return current;
}

void TVantrelMView::SetImageTBitmap(int Index, TBitmap* Bitmap)
{
    if (Bitmap == nullptr) return;
    // The wrapper lives on the stack only for the SetImageBitmap call.
    TQXBitmap wrap;
    wrap.EncapsulateTBitmap(Bitmap, true);
    SetImageBitmap(Index, &wrap);
}

// ---- decoding ----------------------------------------------------------------------------------

void TVantrelMView::PrepareReadParams(TVantrelIO& IO)
{
    TQXIOParams& p = IO.Params();
    p.SetAdjustOrientation(false);
    if (FStoreType == qxtThumb) {
        p.JPEGScale = 0;
        p.Width = FThumbWidth;
        p.Height = FThumbHeight;
        p.JPEGDCTMethod = 1;
        // Embedded thumbnails are used only when both sides are at most 200. For example, 180x150
        // uses them and 240x180 decodes the full image.
        const bool embedded = FThumbWidth <= 200 && FThumbHeight <= 200;
        p.SetLoadEXIFThumbnail(embedded);
        p.SetRAWLoadThumbnail(embedded);
    } else {
        p.JPEGScale = 1;
        p.SetLoadEXIFThumbnail(false);
        p.SetRAWLoadThumbnail(false);
    }
}

bool TVantrelMView::SetImageFromStream(int Index, TStream& Stream, int FrameIndex)
{
    // A stream load passes an empty name, which selects LoadFromStream below.
    return LoadImageFromSource(Index, &Stream, FrameIndex, WideString());
}

bool TVantrelMView::LoadImageFromSource(int Index, TStream* Stream, int FrameIndex, const WideString& FileName)
{
    TQXMViewImage* img = GetImage(Index);
    if (img == nullptr) return false;
    TVantrelMIO* mio = GetMIO();
    auto bitmap = std::make_unique<TQXBitmap>();
    FIO->SetBackground(img->background);
    // FIO decodes into a bitmap owned here. It is detached before that bitmap is freed at the end.
    FIO->SetAttachedBitmap(bitmap.get());
    FIO->OnProgress = OnIOProgress;
    FIO->SetAutoAdjustDPI(mio->AutoAdjustDPI());
    FIO->Params().SetImageIndex(FrameIndex);
    PrepareReadParams(*FIO);
    try {
        if (Stream != nullptr)
            FIO->LoadFromStream(*Stream);
        else
            FIO->LoadFromFileAuto(FileName);
    } catch (...) {
        // Any exception from a decoder is turned into the aborting state, so one test below covers
        // both kinds of failure.
        FIO->SetAborting(true);
    }
    const bool failed = FIO->Aborting();
    // A failed load still stores something: the placeholder drawn into the same bitmap.
    if (failed) DrawWrongImage(bitmap.get(), Index);
    // Handlers may have run: the record is looked up again.
    img = GetImage(Index);
    if (img != nullptr) {
        // The parameters the read ended with are kept per index in the multi-image I/O component
        // for a later save.
        if (TQXIOParams* params = mio->GetParams(Index)) params->Assign(FIO->Params());
        img->background = FIO->Background();
        SetImageBitmap(Index, bitmap.get());
        img = GetImage(Index);
        if (img != nullptr) {
            // The stored size from the read parameters replaces the bitmap's size set in
            // StoreBitmap, which is smaller when the decoder loaded a reduced picture.
            SetOriginalSize(*img, FIO->Params().StoredWidth, FIO->Params().StoredHeight);
            DropCachedThumb(*img);
        }
    }
    FIO->SetAttachedBitmap(nullptr);
    FIO->OnProgress = nullptr;
    bitmap.reset();
    GridUpdateNoDrop();
    // True only when the read succeeded and the image still exists after the handlers ran.
    return !failed && img != nullptr;
}

// ---- deleting ----------------------------------------------------------------------------------

bool TVantrelMView::DeleteImageNoUpdate(int Index)
{
    GridStopPlaying();
    if (Index < 0 || Index >= GetImageCount()) return false;
    // The image's pending load is cancelled before its record goes away.
    CancelImageLoad(Index);
    // The current index is read before deselection can change it, and it decides the selection
    // afterwards.
    const int c = FCurrentImage;
    GridDeselectAllNoUpdate();
    {
        std::lock_guard<TCriticalSection> lock(FGridLock);
        TQXMViewImage& img = *FImages[static_cast<size_t>(Index)];
        if (img.image != nullptr) FIList->Delete(img.image);
        img.image = nullptr;
        DropCachedThumb(img);
        FImages.erase(FImages.begin() + Index);
        // Kind 2 marks a deletion for the renumbered loads and for the handlers.
        RenumberLoads(2, Index);
        FChangeKind = 2;
        FChangeIndex = Index;
        FChangeTarget = 0;
        CallBitmapChangeHandlers();
    }
    const int count = GetImageCount();
    int next = -1;
    if (c >= 0 && count > 0) {
        // With 5 images and current 2: deleting 0 selects 1; deleting 4 keeps 2; deleting 2
        // selects 2, now the following image. Deleting the last image while it is current selects
        // the new last one. An empty list selects nothing.
        if (Index < c)
            next = c - 1;
        else if (Index > c)
            next = c;
        else
            next = c < count ? c : count - 1;
    }
    if (next >= 0) GridSelect(next);
    return true;
}

void TVantrelMView::DeleteImage(int Index)
{
    // The repaint happens only when something was deleted.
    if (DeleteImageNoUpdate(Index)) GridUpdateNoDrop();
}

void TVantrelMView::DeleteSelectedImages()
{
    // An index may be listed twice (an image kept selected on a toggle): each goes once.
    std::vector<int> indices = GridSelectedIndices();
    // Descending order keeps the remaining indices valid: for {1, 3}, 3 goes first and then 1.
    // With no selection, the current image is deleted.
    std::sort(indices.begin(), indices.end());
    indices.erase(std::unique(indices.begin(), indices.end()), indices.end());
    for (auto it = indices.rbegin(); it != indices.rend(); ++it) DeleteImageNoUpdate(*it);
    GridUpdateNoDrop();
}

void TVantrelMView::Clear()
{
    GridDeselectAll();
    StopLoading();
    // Each deletion runs its handlers at kind 2, from the last image to the first.
    for (int i = GetImageCount() - 1; i >= 0; --i) DeleteImageNoUpdate(i);
    ForgetCurrentBitmap();
    // Once every record is gone, fresh empty stores replace the old ones.
    RenewStores();
    {
        std::lock_guard<TCriticalSection> lock(FGridLock);
        FMultiFrameReaders.clear();
    }
    Update();
}

// ---- lent pictures -----------------------------------------------------------------------------

TQXBitmap* TVantrelMView::GetQXBitmap(int Index)
{
    // The lock is held across LoadImage, and the record is looked up again afterwards. The
    // returned picture is lent by the store and pairs with ReleaseBitmap, as SaveImageToFile
    // shows.
    std::lock_guard<TCriticalSection> lock(FGridLock);
    TQXMViewImage* img = GetImage(Index);
    if (img == nullptr) return nullptr;
    if (img->image == nullptr) LoadImage(Index);
    img = GetImage(Index);
    if (img == nullptr || img->image == nullptr) return nullptr;
    return FIList->GetBitmap(img->image);
}

TBitmap* TVantrelMView::GetBitmap(int Index)
{
    TQXBitmap* bitmap = GetQXBitmap(Index);
    return bitmap != nullptr ? bitmap->GetTBitmap() : nullptr;
}

void TVantrelMView::ReleaseBitmap(int Index)
{
    std::lock_guard<TCriticalSection> lock(FGridLock);
    TQXMViewImage* img = GetImage(Index);
    if (img == nullptr || img->image == nullptr) return;
    // The picture may have been changed while it was lent, so its thumbnail is rebuilt from the
    // store.
    FIList->ReleaseImageBitmap(img->image, true);
    DropCachedThumb(*img);
}

void TVantrelMView::ForgetCurrentBitmap()
{
    // The processor must not keep a picture that goes back to the store.
    if (FCurrentBitmap != nullptr && FProc && FProc->WorkingBitmap() == FCurrentBitmap)
        FProc->SetAttachedVantrel(nullptr);
    // Only the references are cleared; the store gets nothing back here (ReleaseCurrentBitmap does
    // that).
    FCurrentBitmap = nullptr;
    FCurrentRecord = nullptr;
}

void TVantrelMView::ReleaseCurrentBitmap()
{
    if (FCurrentBitmap == nullptr) return;
    // Both values are kept because ForgetCurrentBitmap clears the fields before the picture goes
    // back.
    TQXBitmap* bitmap = FCurrentBitmap;
    TQXImageRecord* record = FCurrentRecord;
    ForgetCurrentBitmap();
    std::lock_guard<TCriticalSection> lock(FGridLock);
    FIList->ReleaseBitmap(bitmap, true);
    // The picture may have changed while lent: its displayed thumbnail goes.
    for (auto& img : FImages)
        if (img->image == record) DropCachedThumb(*img);
}

TQXBitmap* TVantrelMView::GetCurrentQXBitmap()
{
    if (FCurrentImage < 0 || FCurrentImage >= GetImageCount()) return nullptr;
    // The current picture is borrowed once and cached until it is forgotten. The record is noted
    // so that ReleaseCurrentBitmap can find the thumbnails showing it.
    if (FCurrentBitmap == nullptr) {
        FCurrentBitmap = GetQXBitmap(FCurrentImage);
        TQXMViewImage* img = GetImage(FCurrentImage);
        FCurrentRecord = FCurrentBitmap != nullptr && img != nullptr ? img->image : nullptr;
    }
    return FCurrentBitmap;
}

TBitmap* TVantrelMView::GetCurrentTBitmap()
{
    TQXBitmap* bitmap = GetCurrentQXBitmap();
    return bitmap != nullptr ? bitmap->GetTBitmap() : nullptr;
}

// ---- cache and per-image settings --------------------------------------------------------------

void TVantrelMView::UpdateImage(int Index)
{
    TQXMViewImage* img = GetImage(Index);
    if (img == nullptr) return;
    // Only the thumbnail is dropped; the stored picture stays.
    DropCachedThumb(*img);
    GridUpdateNoDrop();
    Invalidate();
}

void TVantrelMView::ClearImageCache(int Index)
{
    if (TQXMViewImage* img = GetImage(Index)) DropCachedThumb(*img);
}

void TVantrelMView::ClearThumbnailCache()
{
    std::lock_guard<TCriticalSection> lock(FGridLock);
    // One lock covers the whole pass, and DropCachedThumb re-enters it for each image.
    for (auto& img : FImages) DropCachedThumb(*img);
}

void TVantrelMView::SetImageBackground(int Index, TColor Color)
{
    TQXMViewImage* img = GetImage(Index);
    if (img == nullptr) return;
    // The colour takes effect through the rebuilt thumbnail and through FIO's background the next
    // time this image is loaded.
    img->background = Color;
    DropCachedThumb(*img);
    GridUpdateNoDrop();
}

void TVantrelMView::SetImageDelay(int Index, int Milliseconds)
{
    if (TQXMViewImage* img = GetImage(Index)) img->delay = Milliseconds;
}

void TVantrelMView::SetImageOriginalWidth(int Index, int Value)
{
    TQXMViewImage* img = GetImage(Index);
    if (img != nullptr && img->image != nullptr) FIList->SetOriginalWidth(img->image, Value);
}

void TVantrelMView::SetImageOriginalHeight(int Index, int Value)
{
    TQXMViewImage* img = GetImage(Index);
    if (img != nullptr && img->image != nullptr) FIList->SetOriginalHeight(img->image, Value);
}

int TVantrelMView::GetImageRow(int Index) const
{
    const TQXMViewImage* img = GetImage(Index);
    // An invalid index gives 0, the same as the first row or column.
    return img != nullptr ? img->row : 0;
}

int TVantrelMView::GetImageCol(int Index) const
{
    const TQXMViewImage* img = GetImage(Index);
    return img != nullptr ? img->col : 0;
}

WideString TVantrelMView::GetImageFileName(int Index) const
{
    const TQXMViewImage* img = GetImage(Index);
    return img != nullptr ? img->fileName : WideString();
}

TQXMText* TVantrelMView::GetImageBottomText(int Index) const
{
    const TQXMViewImage* img = GetImage(Index);
    return img != nullptr ? img->bottomText.get() : nullptr;
}

// ---- saving ------------------------------------------------------------------------------------

void TVantrelMView::SaveImageToFile(int Index, const WideString& FileName)
{
    // A missing image or picture sets FIO's aborting flag instead of returning a result, so
    // callers check FIO.
    if (GetImage(Index) == nullptr) {
        FIO->SetAborting(true);
        return;
    }
    if (TQXIOParams* params = GetMIO()->GetParams(Index)) FIO->Params().Assign(*params);
    TQXBitmap* bitmap = GetQXBitmap(Index);
    if (bitmap == nullptr) {
        FIO->SetAborting(true);
        return;
    }
    // The give-back runs even if SaveToFile throws: FIO lets go first, then the lent picture
    // returns to the store.
    struct TGiveBack {
        TVantrelMView* Grid;
        int Index;
        ~TGiveBack()
        {
            Grid->FIO->SetAttachedBitmap(nullptr);
            Grid->ReleaseBitmap(Index);
        }
    } giveBack{this, Index};
    FIO->SetAttachedBitmap(bitmap);
    FIO->SaveToFile(FileName);
}

// ---- companions --------------------------------------------------------------------------------

TVantrelMIO* TVantrelMView::GetMIO()
{
    // The component is created on first use and given the current events; SetOnProgress and
    // SetOnFinishWork update it later.
    if (!FMIO) {
        FMIO = std::make_unique<TVantrelMIO>(this);
        FMIO->SetAttachedMView(this);
        FMIO->OnProgress = FOnProgress;
        FMIO->OnFinishWork = FOnFinishWork;
    }
    return FMIO.get();
}

TVantrelProc* TVantrelMView::GetProc()
{
    if (!FProc) {
        FProc = std::make_unique<TVantrelProc>(this);
        FProc->OnProgress = FOnProgress;
        FProc->OnFinishWork = FOnFinishWork;
    }
    // With no current image, the first one is selected so that the processor has a picture to
    // attach to.
    if (FCurrentImage < 0 && GetImageCount() > 0) GridSelect(0);
    AttachProc();
    return FProc.get();
}

void TVantrelMView::AttachProc()
{
    // The processor works on the current image's lent picture, so that its changes reach the
    // image store when the picture goes back. Attached to the grid it follows replacements; it
    // is let go whenever the lent picture goes back (ForgetCurrentBitmap), and taken again here.
    if (FProc->AttachedVantrel() == this && FCurrentBitmap != nullptr && FProc->WorkingBitmap() == FCurrentBitmap)
        return;
    // Detaching first makes the re-attach pick up the current lent picture afresh.
    FProc->SetAttachedVantrel(nullptr);
    FProc->SetAttachedVantrel(this);
}

// ---- placeholder -------------------------------------------------------------------------------

void TVantrelMView::DrawWrongImage(TQXBitmap* Bitmap, int Index)
{
    if (Bitmap == nullptr) return;
    if (OnWrongImage) {
        // The handler gets a 24-bit bitmap of thumbnail size; if it sets handled, nothing else is
        // drawn.
        Bitmap->Allocate(FThumbWidth, FThumbHeight, qx24RGB);
        bool handled = false;
        OnWrongImage(this, Bitmap, Index, handled);
        if (handled) return;
    }
    WideString name;
    {
        std::lock_guard<TCriticalSection> lock(FGridLock);
        // The file name is copied under the lock because loaders reach this method too.
        if (const TQXMViewImage* img = GetImage(Index)) name = img->fileName;
    }
    // The shell's icons come from the user-interface toolkit, which a loader's worker must not use.
    if (TThread::CurrentThreadID() == FGuiThread) {
        LoadFileShellIcon(name, *Bitmap);
        if (!Bitmap->IsEmpty()) return;
    }
    // No icon from the shell: a "?" on white, its grey shadow 3 pixels down and right.
    const int w = std::max(1, FThumbWidth), h = std::max(1, FThumbHeight);
    if (!Bitmap->Allocate(w, h, qx24RGB)) return;
    Bitmap->Fill(double(0xFFFFFF));
    TCanvas* canvas = Bitmap->GetCanvas();
    if (canvas == nullptr) return;
    canvas->Font().SetName(u"Arial");
    canvas->Font().SetStyle(fsBold);
    canvas->Font().SetSize(std::max(1, FThumbHeight));
    canvas->Brush().SetStyle(bsClear);
    const WideString text = u"?";
    const int x = (w - canvas->TextWidth(text)) / 2;
    const int y = (h - canvas->TextHeight(text)) / 2;
    canvas->Font().SetColor(kGreyRGB);
    // The shadow is drawn first so that the blue mark lies over it.
    canvas->TextOut(x + 3, y + 3, text);
    canvas->Font().SetColor(RGB(0, 0, 255));
    canvas->TextOut(x, y, text);
}

// ---- what this file needs of the selection, layout and playing ----------------------------------

void TVantrelMView::GridStopPlaying() { SetPlaying(false); }

void TVantrelMView::GridDeselectAllNoUpdate() { DeselectAllNoUpdate(); }

void TVantrelMView::GridDeselectAll() { DeselectAll(); }

void TVantrelMView::GridSelect(int Index) { ChangeSelection(Index); }

std::vector<int> TVantrelMView::GridSelectedIndices()
{
    std::vector<int> out;
    for (int k = 0; k < GetSelectedCount(); ++k) out.push_back(GetSelectedIndex(k));
    // With no selection, the current image stands as the only entry; with no current image the
    // list is empty.
    if (out.empty() && FCurrentImage >= 0) out.push_back(FCurrentImage);
    return out;
}

void TVantrelMView::GridUpdateNoDrop() { UpdateEx(false); }

void TVantrelMView::GridViewOrigin(int& X, int& Y)
{
    X = ViewX();
    Y = ViewY();
}

}  // namespace imaging

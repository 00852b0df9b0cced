// TVantrelMView: loader threads. Images named by a file (or an identifier the application
// resolves) are decoded when their cells become visible: the painter queues them, the starter
// thread keeps up to ThreadPoolSize asynchronous loads in flight, and far-away pictures are given
// back. Queue entries and loader tags follow the images when images are inserted or deleted.
#include "imaging/codecs/ico_codec.h"
#include "imaging/core/qxbitmap.h"
#include "imaging/core/qxvirtualimagelist.h"
#include "imaging/io/vantrelio.h"
#include "imaging/io/vantrelio_registry.h"
#include "imaging/io/vantrelmio.h"
#include "imaging/views/vantrelmview.h"
#include "imaging/views/vantrelmview_internal.h"

#include <algorithm>
#include <mutex>
#include <string>

namespace imaging {

using namespace plat;

namespace {

// Decodes file-named images in the background once their cells become visible. The painter calls
// RequestImageLoad, which places the index in FLoadQueue at its screen rank. The starter thread
// wakes on each request or completion and, under the grid lock, runs LoaderPass: it frees finished
// loaders, drops queued indices no longer visible, and starts loaders up to ThreadPoolSize. Each
// loader's IO tag holds its image index, or a negative marker once it is cancelled or finished;
// LoaderFinished stores the picture and marks the loader for the next pass. Frame names of the
// form path::n, images resolved by identifier, and refused requests are read by the synchronous
// LoadImage instead.
WideString LowerExtension(const WideString& name)
{
    const size_t dot = name.find_last_of(u'.');
    const size_t slash = name.find_last_of(u"/\\");
    // A dot that belongs to a directory name gives no extension, e.g. "dir.v/file". "Photo.JPG"
    // gives ".jpg"; only ASCII letters are lowered.
    if (dot == WideString::npos || (slash != WideString::npos && slash > dot)) return WideString();
    WideString ext = name.substr(dot);
    for (auto& c : ext)
        if (c >= u'A' && c <= u'Z') c = char16_t(c - u'A' + u'a');
    return ext;
}

bool IsMetafileName(const WideString& name)
{
    const WideString ext = LowerExtension(name);
    return ext == u".emf" || ext == u".wmf";
}

// Marks the absence of a "::" frame separator in a name.
constexpr size_t kNoFrame = WideString::npos;

}  // namespace

// ---- the starter thread ------------------------------------------------------------------------

TQXStarter::TQXStarter(TVantrelMView* Grid) : TThread(true), FGrid(Grid) {}

// Stopping in the destructor ensures the thread has left Execute before its members go.
TQXStarter::~TQXStarter() { Stop(); }

void TQXStarter::Stop()
{
    // Terminate comes before the signal, so the woken thread sees it and leaves its loop.
    Terminate();
    FEvent.SetEvent();
    WaitFor();
}

void TQXStarter::Execute()
{
    // The thread idles until the first wake, so creating it starts no work.
    FEvent.WaitFor(INFINITE);
    while (!Terminated()) {
        {
            std::lock_guard<TCriticalSection> lock(FGrid->GridLock());
            // The flag tells the pass not to start new loaders once shutdown has begun.
            FGrid->LoaderPass(Terminated());
        }
        ++FPasses;
        if (Terminated()) break;
        // Nothing can start until a request or a completion: both signal the event. Loads in
        // flight with nothing queued are waited for the same way, never by spinning.
        FEvent.WaitFor(INFINITE);
    }
}

void TVantrelMView::WakeLoader()
{
    // Does nothing when no starter thread exists.
    if (FStarter) FStarter->Wake();
}

bool TVantrelMView::LoaderPass(bool Terminated)
{
    ReapLoaders();
    PruneLoadQueue();
    // Loaders start in queue order until the queue empties or the pool is full. Pool 4 with 1
    // running and 5 queued starts 3, and the other 2 wait for a completion's wake. The result is
    // true while work remains.
    while (!Terminated && !FLoadQueue.empty() && static_cast<int>(FRunningLoaders.size()) < FThreadPoolSize) {
        const int index = FLoadQueue.front();
        FLoadQueue.erase(FLoadQueue.begin());
        StartLoader(index);
    }
    return !FLoadQueue.empty() || !FRunningLoaders.empty();
}

void TVantrelMView::StartLoader(int Index)
{
    TQXMViewImage* img = GetImage(Index);
    if (img == nullptr) return;
    auto loader = std::make_unique<TQXMViewLoader>();
    loader->Bitmap = std::make_unique<TQXBitmap>();
    loader->IO = std::make_unique<TVantrelIO>(nullptr);
    TVantrelIO& io = *loader->IO;
    // The tag is the image index that RenumberLoads shifts and LoaderFinished stores to.
    io.SetTag(Index);
    io.SetAttachedBitmap(loader->Bitmap.get());
    io.SetBackground(img->background);
    PrepareReadParams(io);
    io.OnFinishWork = [this](TObject* Sender) { LoaderFinished(Sender); };
    io.SetAsynchronous(true);
    const WideString name = img->fileName;
    // The loader joins the list before the load starts, because LoaderFinished ignores an IO it
    // cannot find there.
    FRunningLoaders.push_back(std::move(loader));
    try {
        if (IsMetafileName(name))
            io.ImportMetafile(name, FThumbWidth, -1, true);
        else
            io.LoadFromFileAuto(name);
    } catch (...) {
        // The file could not be opened: no job runs, so the completion is run here (placeholder
        // stored, loader freed by the next pass).
        io.SetAborting(true);
        // The tag check keeps the completion from running twice if the failed load already
        // signalled it.
        if (io.Tag() != kLoaderFinished) LoaderFinished(&io);
    }
}

// ---- queue operations --------------------------------------------------------------------------

bool TVantrelMView::RequestImageLoad(int Index, int Position)
{
    TQXMViewImage* img = GetImage(Index);
    if (img == nullptr) return false;
    if (img->fileName.find(u"::") != WideString::npos) return false;
    // The completion stores parameters into the reader's blocks: it must exist before any load.
    GetMIO();
    std::lock_guard<TCriticalSection> lock(FGridLock);
    bool result = false;
    if (img->image != nullptr) {
        result = true;
    } else {
        PruneLoadQueue();
        if (Position >= 0)
            Position = std::max(0, std::min(Position, static_cast<int>(FLoadQueue.size()) - 1));
        const int queued = FindQueuedImage(Index);
        bool running = false;
        for (auto& l : FRunningLoaders)
            if (l->IO->Tag() == Index) running = true;
        if (queued >= 0) {
            if (Position >= 0) {
                FLoadQueue.erase(FLoadQueue.begin() + queued);
                // The clamp is redone after the erase, so a move to the end stays in range.
                Position = std::min(Position, static_cast<int>(FLoadQueue.size()));
                FLoadQueue.insert(FLoadQueue.begin() + Position, Index);
            }
            result = true;
        } else if (running) {
            result = true;
        } else {
            // Finished loaders are freed first, so the list holds only loads in flight.
            ReapLoaders();
            const bool byID = img->imageID >= 0 && (OnImageIDRequest || OnImageIDRequestEx);
            if (byID || img->fileName.empty()) {
                result = false;
            } else {
                if (Position < 0)
                    FLoadQueue.push_back(Index);
                else
                    FLoadQueue.insert(FLoadQueue.begin() + Position, Index);
                result = true;
            }
        }
    }
    // The wake happens on every call; a pass with nothing to do only returns.
    WakeLoader();
    return result;
}

int TVantrelMView::FindQueuedImage(int Index)
{
    std::lock_guard<TCriticalSection> lock(FGridLock);
    auto it = std::find(FLoadQueue.begin(), FLoadQueue.end(), Index);
    // Gives the queue position, or -1 when the index is not queued.
    return it == FLoadQueue.end() ? -1 : static_cast<int>(it - FLoadQueue.begin());
}

void TVantrelMView::CancelImageLoad(int Index)
{
    std::lock_guard<TCriticalSection> lock(FGridLock);
    // Every queued copy of the index is removed.
    FLoadQueue.erase(std::remove(FLoadQueue.begin(), FLoadQueue.end(), Index), FLoadQueue.end());
    for (auto& l : FRunningLoaders)
        if (l->IO->Tag() == Index && Index >= 0) {
            // A negative tag makes LoaderFinished store nothing for this load.
            l->IO->SetTag(kLoaderCancelled);
            l->IO->SetAborting(true);
        }
}

void TVantrelMView::RenumberLoads(int Kind, int Index)
{
    std::lock_guard<TCriticalSection> lock(FGridLock);
    // Kind 2 is a deletion: the deleted image's loads are cancelled, then higher entries move
    // down, so after deleting 5 a queued 7 becomes 6. Kind 1 is an insertion and moves entries at
    // Index and above up by one.
    if (Kind == 2) CancelImageLoad(Index);
    const int step = Kind == 1 ? 1 : -1;
    const int from = Kind == 1 ? Index : Index + 1;
    for (int& q : FLoadQueue)
        if (q >= from) q += step;
    for (auto& l : FRunningLoaders) {
        const intptr_t tag = l->IO->Tag();
        // With a non-negative Index, negative marker tags stay below from and are never shifted.
        if (tag >= from) l->IO->SetTag(tag + step);
    }
}

void TVantrelMView::ReapLoaders()
{
    std::lock_guard<TCriticalSection> lock(FGridLock);
    for (size_t i = 0; i < FRunningLoaders.size();) {
        TQXMViewLoader& l = *FRunningLoaders[i];
        const intptr_t tag = l.IO->Tag();
        if (tag == kLoaderFinished) {
            // Its worker stored its result and left the grid's lock for good; freeing the
            // loader waits only for that worker to leave.
            l.IO->ReplaceBitmap(nullptr);
            l.IO->SetAttachedBitmap(nullptr);
            FRunningLoaders.erase(FRunningLoaders.begin() + static_cast<std::ptrdiff_t>(i));
            continue;
        }
        // A load whose cell has scrolled out of view is cancelled; its loader is freed once it
        // reports finished.
        if (tag >= 0 && !IsImageVisible(static_cast<int>(tag))) {
            l.IO->SetTag(kLoaderCancelled);
            l.IO->SetAborting(true);
        }
        ++i;
    }
}

void TVantrelMView::PruneLoadQueue()
{
    std::lock_guard<TCriticalSection> lock(FGridLock);
    // Queued indices whose cells are no longer visible are dropped before they start.
    FLoadQueue.erase(std::remove_if(FLoadQueue.begin(), FLoadQueue.end(), [this](int i) { return !IsImageVisible(i); }),
                     FLoadQueue.end());
}

void TVantrelMView::StopLoading()
{
    {
        std::lock_guard<TCriticalSection> lock(FGridLock);
        FLoadQueue.clear();
        for (auto& l : FRunningLoaders)
            if (l->IO->Tag() >= 0) {
                l->IO->SetTag(kLoaderCancelled);
                l->IO->SetAborting(true);
            }
    }
    WakeLoader();
    // Polls about one second, 10 times 100 ms, releasing the lock so completions can run. The
    // function returns even if loaders remain.
    for (int i = 0; i < 10; ++i) {
        {
            std::lock_guard<TCriticalSection> lock(FGridLock);
            if (FRunningLoaders.empty()) return;
        }
        plat::Sleep(100);
        WakeLoader();
    }
}

void TVantrelMView::FreeAllLoaders()
{
    // Each loader's destructor waits for its worker, which may need the grid's lock to finish:
    // the list is taken out under the lock and freed outside it.
    std::vector<std::unique_ptr<TQXMViewLoader>> loaders;
    {
        std::lock_guard<TCriticalSection> lock(FGridLock);
        for (auto& l : FRunningLoaders)
            if (l->IO->Tag() >= 0) {
                l->IO->SetTag(kLoaderCancelled);
                l->IO->SetAborting(true);
            }
    }
    for (;;) {
        std::unique_ptr<TQXMViewLoader> one;
        {
            std::lock_guard<TCriticalSection> lock(FGridLock);
            if (FRunningLoaders.empty()) break;
            // Loaders are taken one at a time from the back, so the lock is never held while a
            // worker is awaited.
            one = std::move(FRunningLoaders.back());
            FRunningLoaders.pop_back();
        }
        one->IO->WaitThreads(true);
        one->IO->ReplaceBitmap(nullptr);
        one->IO->SetAttachedBitmap(nullptr);
        one.reset();
    }
}

// ---- visibility --------------------------------------------------------------------------------

bool TVantrelMView::IsImageVisible(int Index)
{
    const TQXMViewImage* img = GetImage(Index);
    if (img == nullptr) return false;
    int vx = 0, vy = 0;
    GridViewOrigin(vx, vy);
    // Visibility uses the control's full Width and Height, with inclusive edges: a cell whose
    // right edge is exactly 0 still counts.
    const int64_t l = int64_t(img->X) - vx, t = int64_t(img->Y) - vy;
    const int64_t r = l + FThumbWidth, b = t + FThumbHeight;
    return r >= 0 && b >= 0 && l <= Width() - 1 && t <= Height() - 1;
}

bool TVantrelMView::CanReloadImage(int Index)
{
    const TQXMViewImage* img = GetImage(Index);
    if (img == nullptr) return false;
    // An identifier counts only while a handler exists to resolve it.
    if (img->imageID >= 0 && (OnImageIDRequest || OnImageIDRequestEx)) return true;
    return !img->fileName.empty();
}

void TVantrelMView::DropFarImages(int First, int Last)
{
    if (First < 0 || Last < First) return;
    // Keeps a window on each side of the drawn range: window 20 with 100..119 drawn keeps 80..139
    // loaded.
    const int lo = First - KeepLoadedWindow, hi = Last + KeepLoadedWindow;
    for (int i = 0; i < GetImageCount(); ++i) {
        if (i >= lo && i <= hi) continue;
        // The current image's picture is lent out: it stays.
        if (i == FCurrentImage) continue;
        TQXMViewImage& img = *FImages[static_cast<size_t>(i)];
        // Pictures that cannot be fetched again are never given back.
        if (img.image == nullptr || !CanReloadImage(i)) continue;
        std::lock_guard<TCriticalSection> lock(FGridLock);
        FIList->Delete(img.image);
        img.image = nullptr;
    }
}

// ---- synchronous loads -------------------------------------------------------------------------

bool TVantrelMView::LoadImage(int Index)
{
    std::lock_guard<TCriticalSection> lock(FGridLock);
    TQXMViewImage* img = GetImage(Index);
    if (img == nullptr) return true;
    // OnImageIDRequest takes precedence over OnImageIDRequestEx when both are set.
    if (img->imageID >= 0 && OnImageIDRequest) {
        TBitmap* bitmap = nullptr;
        OnImageIDRequest(this, img->imageID, bitmap);
        if (bitmap != nullptr) SetImageTBitmap(Index, bitmap);
        return true;
    }
    if (img->imageID >= 0 && OnImageIDRequestEx) {
        TQXBitmap* bitmap = nullptr;
        OnImageIDRequestEx(this, img->imageID, bitmap);
        if (bitmap != nullptr) SetImageBitmap(Index, bitmap);
        return true;
    }
    if (img->fileName.empty()) return true;

    const WideString name = img->fileName;
    int frame = 0;
    const bool multi = name.find(u"::") != kNoFrame;
    // Frame names share one reader per file, kept in FMultiFrameReaders.
    TVantrelIO* reader = multi ? GetMultiFrameReader(name, frame) : FIO.get();
    auto bitmap = std::make_unique<TQXBitmap>();
    reader->SetBackground(img->background);
    reader->SetAttachedBitmap(bitmap.get());
    reader->OnProgress = OnIOProgress;
    PrepareReadParams(*reader);
    if (FMIO) reader->SetAutoAdjustDPI(FMIO->AutoAdjustDPI());
    int delay = 0;
    try {
        if (multi)
            ReadMultiFrameImage(*reader, frame, delay);
        else if (IsMetafileName(name))
            reader->ImportMetafile(name, FThumbWidth, -1, true);
        else
            reader->LoadFromFileAuto(name);
    } catch (...) {
        reader->SetAborting(true);
    }
    const bool failed = reader->Aborting();
    // A failed load stores a placeholder drawn into the bitmap, so the cell shows something.
    if (failed) DrawWrongImage(bitmap.get(), Index);
    img = GetImage(Index);
    if (img != nullptr) {
        if (multi) img->delay = delay;
        if (TQXIOParams* params = GetMIO()->GetParams(Index)) params->Assign(reader->Params());
        img->background = reader->Background();
        SetImageBitmap(Index, bitmap.get());
        img = GetImage(Index);
        if (img != nullptr) SetOriginalSize(*img, reader->Params().StoredWidth, reader->Params().StoredHeight);
    }
    // The reader is detached because the bitmap it wrote into is freed on return.
    reader->SetAttachedBitmap(nullptr);
    reader->OnProgress = nullptr;
    return !failed;
}

TVantrelIO* TVantrelMView::GetMultiFrameReader(const WideString& Name, int& Frame)
{
    const size_t at = Name.find(u"::");
    const WideString path = at == kNoFrame ? Name : Name.substr(0, at);
    // "a.tif::3" gives frame 3 of "a.tif". A non-digit suffix, an empty one, or one above
    // 2147483647 gives frame 0.
    Frame = 0;
    if (at != kNoFrame) {
        const WideString number = Name.substr(at + 2);
        long long value = 0;
        bool digits = !number.empty();
        for (char16_t c : number) {
            if (c < u'0' || c > u'9') {
                digits = false;
                break;
            }
            value = value * 10 + (c - u'0');
            if (value > 0x7FFFFFFF) {
                digits = false;
                break;
            }
        }
        Frame = digits ? static_cast<int>(value) : 0;
    }
    std::lock_guard<TCriticalSection> lock(FGridLock);
    for (auto& r : FMultiFrameReaders)
        if (r->Params().FileName == path) return r.get();
    auto reader = std::make_unique<TVantrelIO>(this);
    reader->Params().FileName = path;
    FMultiFrameReaders.push_back(std::move(reader));
    return FMultiFrameReaders.back().get();
}

bool TVantrelMView::ReadMultiFrameImage(TVantrelIO& Reader, int Frame, int& Delay)
{
    Delay = 0;
    const WideString path = Reader.Params().FileName;
    const TQXFileFormatInfo* info = FindFileFormatByExtension(LowerExtension(path));
    const TQXFileType id = info != nullptr ? info->FileTypeId : qxftUnknown;
    if (info != nullptr && id != qxftUnknown && id != qxftAVI && id != 22 && id != 23) {
        Reader.Params().SetImageIndex(Frame);
        Reader.LoadFromFileAuto(path);
        // The load may rewrite the block's name; the reader is found by it.
        Reader.Params().FileName = path;
        // GIF delays come in hundredths of a second; times 10 gives milliseconds.
        if (id == qxftGIF) Delay = Reader.Params().GIFDelayTime * 10;
        return !Reader.Aborting();
    }
    // Media files need the platform's video decoding, which the engine does not have.
    Reader.SetAborting(true);
    return false;
}

// ---- completion --------------------------------------------------------------------------------

void TVantrelMView::LoaderFinished(TObject* Sender)
{
    // Called on completion of an asynchronous load, or from StartLoader when the file cannot be
    // opened.
    auto* io = dynamic_cast<TVantrelIO*>(Sender);
    if (io == nullptr) return;
    TQXMViewLoader* loader = nullptr;
    {
        std::lock_guard<TCriticalSection> lock(FGridLock);
        for (auto& l : FRunningLoaders)
            if (l->IO.get() == io) loader = l.get();
        if (loader == nullptr) return;
        // During destruction the result is discarded; the loader is only marked finished so it can
        // be freed.
        if (FDestroying) {
            io->SetTag(kLoaderFinished);
            WakeLoader();
            return;
        }
        if (io->Aborting()) DrawWrongImage(loader->Bitmap.get(), static_cast<int>(io->Tag()));
    }
    // Scaling needs no lock: the bitmap is this loader's own.
    std::unique_ptr<TQXBitmap> scaled;
    TQXBitmap* picture = loader->Bitmap.get();
    if (FStoreType == qxtThumb) {
        scaled = MakeThumbnail(*picture, true);
        if (scaled) picture = scaled.get();
    }
    bool notify = false;
    {
        std::lock_guard<TCriticalSection> lock(FGridLock);
        const intptr_t tag = io->Tag();
        // A cancelled or finished tag, or an index gone from the list, stores nothing, and the
        // picture is dropped.
        if (tag >= 0 && GetImage(static_cast<int>(tag)) != nullptr) {
            const int index = static_cast<int>(tag);
            if (FMIO)
                if (TQXIOParams* params = FMIO->GetParams(index)) params->Assign(io->Params());
            GetImage(index)->background = io->Background();
            notify = StoreBitmap(index, picture, FStoreType == qxtThumb);
            if (TQXMViewImage* img = GetImage(index))
                SetOriginalSize(*img, io->Params().StoredWidth, io->Params().StoredHeight);
        }
        scaled.reset();
        // Marking the loader finished and waking the starter lets the next pass free it.
        io->SetTag(kLoaderFinished);
        WakeLoader();
    }
    if (notify) {
        // Handlers run on the GUI thread; the token tells whether the grid is still there.
        std::weak_ptr<bool> alive = FAlive;
        TThread::Queue(nullptr, [this, alive] {
            if (alive.lock()) CallBitmapChangeHandlers();
        });
    }
    // The repaint shows the stored picture, or the unchanged grid if nothing was stored.
    Invalidate();
}

}  // namespace imaging

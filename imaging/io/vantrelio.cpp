// TVantrelIO: construction, attachment, the dispatching entry points, the load and save shapes
// every format runs through, and the background jobs.
#include "imaging/io/vantrelio.h"

#include "imaging/core/imaging_utils.h"
#include "imaging/core/qxbitmap.h"
#include "imaging/core/qxmask.h"
#include "imaging/core/qxstreams.h"
#include "imaging/io/acquisition.h"
#include "imaging/codecs/pdf_writer.h"
#include "imaging/io/vantrelio_detect.h"
#include "imaging/io/vantrelio_internal.h"
#include "imaging/io/vantrelio_video.h"
#include "imaging/views/qxview.h"
#include "imaging/views/vantrelview_events.h"
#include "platform/files.h"
#include "platform/messages.h"
#include "platform/stdctrls.h"
#include "platform/threads.h"

#include <algorithm>
#include <exception>

namespace imaging {

// ---- Background jobs ---------------------------------------------------------------------------

// One job on its own thread: registers with its owner before it starts, runs the entry point
// under the owner's job lock (so jobs of one component never share bitmap, block and flag at
// once), unregisters, and frees itself.
class TQXIOThread : public plat::TThread {
public:
    // Registration happens here, in the constructor and before Start, under the worker lock. A
    // WaitThreads that begins right after HandOff therefore already counts this job. The ticket
    // comes from FNextTicket under the same lock, so tickets follow the order in which jobs were
    // handed off.
    TQXIOThread(TVantrelIO& owner, std::function<void()> job)
        : plat::TThread(true), FOwner(owner), FJob(std::move(job)) {
        SetFreeOnTerminate(true);
        std::lock_guard<std::mutex> lock(FOwner.FWorkerLock);
        FOwner.FWorkerList.push_back(this);
        FOwner.FIdleEvent->ResetEvent();
        FTicket = FOwner.FNextTicket++;
    }
    uint64_t ThreadId() const { return FThreadId.load(); }
    uint64_t Ticket() const { return FTicket; }

protected:
    void Execute() override {
        // The id is stored before the job runs, so IsWorkerThread recognises calls made from
        // inside the job. Until then the id is 0 and matches no thread.
        FThreadId.store(plat::TThread::CurrentThreadID());
        {
            // Jobs run in the order they were handed off, one at a time.
            std::unique_lock<std::mutex> turn(FOwner.FJobLock);
            // Each thread sleeps until FServing reaches its own ticket. For example, with FServing
            // at 4, the threads holding tickets 5 and 6 both wait, and only ticket 4 runs.
            FOwner.FJobTurn.wait(turn, [this] { return FOwner.FServing == FTicket; });
            try {
                FJob();
            } catch (...) {
                // An exception must not leave the thread. It is turned into the abort flag, so the
                // host sees a failed load or save.
                FOwner.SetAborting(true);
            }
            // Clears the job, and with it everything the job captured (file names, stream
            // pointers), while the turn is still held.
            FJob = nullptr;
            // Advances FServing past this ticket and past any tickets whose threads never started.
            FOwner.NextTurn();
        }
        // This is called after the job lock is released. Every waiting job wakes and rechecks its
        // own ticket, and only the next one proceeds.
        FOwner.FJobTurn.notify_all();
        // The owner may be gone as soon as the lock is left with the list empty.
        std::lock_guard<std::mutex> lock(FOwner.FWorkerLock);
        std::erase(FOwner.FWorkerList, this);
        if (FOwner.FWorkerList.empty())
            FOwner.FIdleEvent->SetEvent();
    }

private:
    TVantrelIO& FOwner;
    std::function<void()> FJob;
    std::atomic<uint64_t> FThreadId{0};
    uint64_t FTicket = 0;
};

// Compares the calling thread's id with the ids of every registered worker. HandOff uses this so
// that a re-entering call made inside a job does its work in place instead of handing off again
// without end.
bool TVantrelIO::IsWorkerThread() {
    const uint64_t self = plat::TThread::CurrentThreadID();
    std::lock_guard<std::mutex> lock(FWorkerLock);
    for (TQXIOThread* worker : FWorkerList)
        if (worker->ThreadId() == self)
            return true;
    return false;
}

// Loops until the worker list is empty. The count is read again after each wake, because a job
// handed off meanwhile re-registers before it starts.
void TVantrelIO::WaitThreads(bool setAborting) {
    const bool guiThread = plat::IsGUIThread();
    for (;;) {
        size_t count;
        {
            std::lock_guard<std::mutex> lock(FWorkerLock);
            // The flag is set on each pass, under the worker lock. Jobs that are still waiting for
            // their turn will also see it.
            if (setAborting)
                SetAborting(true);
            count = FWorkerList.size();
        }
        if (count == 0)
            return;
        if (guiThread) {
            // A worker may be waiting for this thread (a synchronised call); serve it.
            plat::CheckSynchronize();
            // Polls in 5 ms steps so the GUI thread keeps serving synchronised calls while it
            // waits.
            FIdleEvent->WaitFor(5);
        } else {
            FIdleEvent->WaitFor(plat::INFINITE);
        }
    }
}

bool TVantrelIO::HandOff(std::function<void()> job) {
    // Hand-off happens only when the component is asynchronous and its bitmap is not its own. It
    // also never happens from a worker. In every other case the caller runs the body itself.
    if (FOwnsBitmap || !FAsynchronous || IsWorkerThread())
        return false;
    // The thread registers itself before it runs, so a wait that starts now sees it.
    auto thread = std::make_unique<TQXIOThread>(*this, std::move(job));
    try {
        thread->Start();
    } catch (...) {
        // No thread: the job is dropped, and neither the list nor the turns may wait for it.
        {
            std::lock_guard<std::mutex> lock(FWorkerLock);
            // Unregisters by hand. The thread never ran Execute, so it cannot remove itself.
            std::erase(FWorkerList, thread.get());
            if (FWorkerList.empty())
                FIdleEvent->SetEvent();
        }
        {
            std::lock_guard<std::mutex> turn(FJobLock);
            // If the failed ticket is the one being served, the turn moves on now. Otherwise it is
            // remembered. For example, with FServing at 5 and ticket 7 failing, 7 is stored; when
            // 6 finishes, NextTurn goes 7 → 8.
            if (FServing == thread->Ticket())
                NextTurn();
            else
                FSkippedTurns.push_back(thread->Ticket());
        }
        FJobTurn.notify_all();
        // The start failure still reaches the caller after the bookkeeping is undone.
        throw;
    }
    // The unique_ptr only guarded the failed start. From here the thread owns itself.
    thread.release();  // frees itself when the job is done
    return true;
}

// Steps to the next ticket and keeps stepping while that ticket is in the skipped list. Each
// skipped ticket is erased once it is passed, so the list does not grow.
void TVantrelIO::NextTurn() {
    ++FServing;
    for (auto it = std::find(FSkippedTurns.begin(), FSkippedTurns.end(), FServing); it != FSkippedTurns.end();
         it = std::find(FSkippedTurns.begin(), FSkippedTurns.end(), FServing)) {
        FSkippedTurns.erase(it);
        ++FServing;
    }
}

// ---- Construction and attachment ---------------------------------------------------------------

TVantrelIO::TVantrelIO(plat::TComponent* owner)
    : plat::TComponent(owner), FOwnedBitmap(std::make_unique<TQXBitmap>()),
      FIdleEvent(std::make_unique<plat::TEvent>(false, false)) {
    // A new component starts on its own bitmap. Attaching a bitmap, a picture or a view replaces
    // it.
    FBitmap = FOwnedBitmap.get();
    FParams = std::make_unique<TQXIOParams>(this);
    FTWainParams = std::make_unique<TQXTWainParams>(this);
    FPrintPreviewParams = std::make_unique<TQXPrintPreviewParams>();
    // Progress from readers and writers goes through this handler to DoProgress, which routes it
    // to the host or to the attached view.
    ProgressHandler = [this](plat::TObject* sender, int32_t per) { DoProgress(sender, per); };
}

// The component has no owner. The caller's bitmap replaces the owned one at once, so the component
// works on that bitmap directly.
std::unique_ptr<TVantrelIO> TVantrelIO::CreateFromBitmap(TQXBitmap* bitmap) {
    auto io = std::make_unique<TVantrelIO>(nullptr);
    io->SetAttachedBitmap(bitmap);
    return io;
}

TVantrelIO::~TVantrelIO() {
    // Waits without setting the abort flag, so pending jobs run to their end before the media and
    // PDF outputs are closed.
    WaitThreads(false);
    CloseMediaFile();
    CloseAVIFile();
    // An open PDF output is finished; a failing write must not leave the destructor.
    try {
        ClosePDFFile();
    } catch (...) {
    }
    DetachView();
    if (FAttachedTImage != nullptr)
        FAttachedTImage->RemoveFreeNotification(this);
}

TQXWia* TVantrelIO::GetWia() {
    if (FWia == nullptr) {
        // Created lazily on first use. Its progress callback reports through DoProgress and
        // returns false once the abort flag is set.
        FWia = std::make_unique<TQXWia>(this);
        FWia->ProgressCallback = [this](int32_t percent) {
            DoProgress(this, percent);
            return !Aborting();
        };
    }
    return FWia.get();
}

void TVantrelIO::SetNativePixelFormat(bool value) {
    if (FParams)
        FParams->NativePixelFormat = value;
}

void TVantrelIO::SetBWByThreshold(bool value) {
    FBWByThreshold = value;
    // Passes 0 to the bitmap for true and 1 for false.
    if (FBitmap != nullptr)
        FBitmap->SetBWConversion(value ? 0 : 1);
}

// The bitmap becomes the caller's. The component's own bitmap is destroyed and the picture wrapper
// is dropped.
void TVantrelIO::ReplaceBitmap(TQXBitmap* bitmap) {
    FAttachedTBitmap = nullptr;
    FOwnedBitmap.reset();
    FOwnsBitmap = false;
    FBitmap = bitmap;
}

// A fresh, empty bitmap owned by the component. The old target is left untouched.
void TVantrelIO::TakeOwnBitmap() {
    FAttachedTBitmap = nullptr;
    FOwnedBitmap = std::make_unique<TQXBitmap>();
    FBitmap = FOwnedBitmap.get();
    FOwnsBitmap = true;
}

void TVantrelIO::SetAttachedBitmap(TQXBitmap* bitmap) {
    // Without a bitmap a view or picture stays attached (and registered).
    if (bitmap == nullptr && (FAttachedTImage != nullptr || FAttachedVantrel.load() != nullptr))
        return;
    if (bitmap == nullptr) {
        TakeOwnBitmap();
        return;
    }
    // Attaching a bitmap ends every other attachment: the view, and then the picture's free
    // notification.
    DetachView();
    ReplaceBitmap(bitmap);
    if (FAttachedTImage != nullptr) {
        FAttachedTImage->RemoveFreeNotification(this);
        FAttachedTImage = nullptr;
    }
}

void TVantrelIO::SetAttachedTImage(plat::TImage* image) {
    DetachView();
    // Unregisters only from a different picture. Re-attaching the same picture keeps its
    // registration and registers it again below.
    if (FAttachedTImage != nullptr && FAttachedTImage != image)
        FAttachedTImage->RemoveFreeNotification(this);
    if (image == nullptr) {
        // The wrapper must not keep pointing at a picture that may be gone.
        FAttachedTImage = nullptr;
        FAttachedTBitmap = nullptr;
        if (FBitmap != nullptr)
            FBitmap->FreeImage(true);
        return;
    }
    // A caller's or a view's bitmap is never turned into a wrapper: the picture gets one of ours.
    if (!FOwnsBitmap)
        TakeOwnBitmap();
    FAttachedTImage = image;
    FAttachedTBitmap = &image->Picture();
    // The owned bitmap now wraps the picture's bitmap, so loads and saves work on the picture's
    // own pixels.
    FBitmap->EncapsulateTBitmap(FAttachedTBitmap, true);
    image->FreeNotification(this);
}

void TVantrelIO::Notification(plat::TComponent* component, plat::TOperation operation) {
    plat::TComponent::Notification(component, operation);
    if (operation != plat::opRemove || component == nullptr)
        return;
    if (component == FAttachedTImage) {
        FAttachedTImage = nullptr;
        FAttachedTBitmap = nullptr;
        // The wrapper's pixels were the picture's: forget them without touching them.
        if (FBitmap != nullptr)
            FBitmap->FreeImage(true);
    }
    TQXView* view = FAttachedVantrel.load();
    // Losing the attached view is passed on to BitmapChangeHandler with change 1.
    if (view != nullptr && component == static_cast<plat::TComponent*>(view))
        BitmapChangeHandler(component, 1);
}

plat::TBitmap* TVantrelIO::GetTBitmap() const {
    // Gives the wrapped picture bitmap while the bitmap still lives there. Otherwise it gives the
    // picture's own bitmap, which may be null.
    if (FBitmap != nullptr && FBitmap->Location() == qxTBitmap)
        return FBitmap->GetTBitmap();
    return FAttachedTBitmap;
}

// An empty list accepts any pixel format. Otherwise only a listed format passes. For example,
// {qx24RGB} with a qx1g bitmap gives false. A picture's bitmap that has moved out of the wrapper
// is wrapped again first.
bool TVantrelIO::MakeConsistentBitmap(const std::vector<uint8_t>& allowed) {
    if (FBitmap == nullptr)
        return false;
    if (FAttachedTBitmap != nullptr && FBitmap->Location() != qxTBitmap)
        FBitmap->EncapsulateTBitmap(FAttachedTBitmap, true);
    if (allowed.empty())
        return true;
    const uint8_t format = FBitmap->GetPixelFormat();
    for (uint8_t a : allowed)
        if (a == format)
            return true;
    return false;
}

void TVantrelIO::UpdateAttached() {
    // A picture cannot show alpha, so alpha is flattened onto white before the picture is marked
    // modified.
    if (FAttachedTBitmap != nullptr && FBitmap != nullptr)
        FBitmap->RemoveAlphaChannel(false, plat::clWhite);
    if (FAttachedVantrel.load() != nullptr) {
        UpdateAttachedView();
        return;
    }
    if (FAttachedTBitmap != nullptr)
        FAttachedTBitmap->SetModified(true);
    // A picture control repaints on the GUI thread only; a worker's load shows at the next paint.
    if (FAttachedTImage != nullptr && !IsWorkerThread())
        FAttachedTImage->Invalidate();
}

// A resolution below 2 counts as unset and gets the component's default.
void TVantrelIO::EnsureDefaultDpi() {
    if (FParams->DpiX < 2)
        FParams->SetDpiX(DefaultDpiX);
    if (FParams->DpiY < 2)
        FParams->SetDpiY(DefaultDpiY);
}

void TVantrelIO::DoProgress(plat::TObject* sender, int32_t per) {
    // With no OnProgress nothing is reported. From a worker the value is posted to the view when
    // possible, and called directly otherwise.
    if (!OnProgress)
        return;
    if (PostToViewFromWorker(QXM_PROGRESS, per))
        return;
    OnProgress(sender, per);
}

void TVantrelIO::DoFinishWork() {
    // Progress always reaches 100 before the finish event, even when the work failed early.
    if (ProgressHandler)
        ProgressHandler(this, 100);
    if (!OnFinishWork)
        return;
    if (PostToViewFromWorker(QXM_FINISHWORK, 0))
        return;
    OnFinishWork(this);
}

void TVantrelIO::FailWithFinish() {
    SetAborting(true);
    DoFinishWork();
}

TQXProgressRec TVantrelIO::MakeProgress() {
    TQXProgressRec progress;
    progress.Sender = this;
    // Readers and writers share FAborting through this pointer. They see a cancel and can set the
    // flag themselves on failure.
    progress.Aborting = &FAborting;
    // Without a host handler the record has no callback, so readers and writers skip progress
    // calls.
    if (OnProgress)
        progress.OnProgress = ProgressHandler;
    return progress;
}

// ---- The load and save shapes ------------------------------------------------------------------

namespace {

// Fires the finish event when the entry point is left, also by an exception (which then goes
// on; an exception of the event itself is dropped while another one is on its way).
class TFinishGuard {
public:
    explicit TFinishGuard(std::function<void()> finish)
        : FFinish(std::move(finish)), FUncaught(std::uncaught_exceptions()) {}
    // The destructor may throw so that a failing finish event reaches the caller. While an
    // exception that began after the guard was made is unwinding, the event's own exception is
    // swallowed instead of ending the program.
    ~TFinishGuard() noexcept(false) {
        if (std::uncaught_exceptions() > FUncaught) {
            try {
                FFinish();
            } catch (...) {
            }
        } else {
            FFinish();
        }
    }
    TFinishGuard(const TFinishGuard&) = delete;
    TFinishGuard& operator=(const TFinishGuard&) = delete;

private:
    std::function<void()> FFinish;
    int FUncaught;
};

constexpr uint16_t kOpenReadDenyWrite = 32;

}  // namespace

void TVantrelIO::FinishLoad(TQXFileType id, bool fromFile, const plat::WideString& fileName) {
    // The format's step bits pick what runs. A stream load passes false, so the block's file name
    // is cleared.
    const uint8_t steps = LoadSteps(id, fromFile);
    if ((steps & kStepDefaultDpi) != 0)
        EnsureDefaultDpi();
    if ((steps & kStepAdjustDpi) != 0 && FAutoAdjustDPI)
        AdjustDpiAspect();
    FParams->FileName = fromFile ? fileName : plat::WideString{};
    FParams->FileType = id;
    if ((steps & kStepSyncView) != 0)
        SyncViewDpi(FParams->DpiX, FParams->DpiY);
    UpdateAttached();
}

int32_t TVantrelIO::RunFileLoad(const plat::WideString& fileName, TQXFileType id, const TLoadBody& body,
                                bool buffered) {
    // Set before the file is opened. If opening throws, the flag stays set and the guard's finish
    // event reports the failure.
    SetAborting(true);
    TFinishGuard finish([this] { DoFinishWork(); });
    if (!MakeConsistentBitmap({}))
        return 0;
    FParams->ResetInfo();
    TQXWideFileStream file(fileName, kOpenReadDenyWrite);
    SetAborting(false);
    TQXProgressRec progress = MakeProgress();
    FBitmap->RemoveAlphaChannel(false, plat::clWhite);
    int32_t result;
    if (buffered) {
        // Reads through an 8192-byte buffer, for formats that read in small pieces.
        TQXBufferedReadStream reader(file, BufferedReadRelative, 8192);
        result = body(reader, progress);
    } else {
        result = body(file, progress);
    }
    FinishLoad(id, true, fileName);
    return result;
}

int32_t TVantrelIO::RunStreamLoad(plat::TStream& stream, TQXFileType id, const TLoadBody& body) {
    // A stream needs no opening, so the flag is cleared at once. A later failure of the body sets
    // it through the progress record.
    SetAborting(false);
    TFinishGuard finish([this] { DoFinishWork(); });
    if (!MakeConsistentBitmap({}))
        return 0;
    FParams->ResetInfo();
    TQXProgressRec progress = MakeProgress();
    FBitmap->RemoveAlphaChannel(false, plat::clWhite);
    const int32_t result = body(stream, progress);
    FinishLoad(id, false, {});
    return result;
}

void TVantrelIO::PrepareSave(TQXFileType id) {
    // Only formats that convert on save are changed. A bitmap that is neither 24-bit RGB nor qx1g
    // becomes 24-bit RGB before writing.
    if (!ConvertsOnSave(id))
        return;
    const TQXPixelFormat format = FBitmap->GetPixelFormat();
    if (format != qx24RGB && format != qx1g)
        FBitmap->SetPixelFormat(qx24RGB);
}

void TVantrelIO::WriteFileOrRemove(const plat::WideString& fileName, const TSaveBody& body) {
    {
        TQXWideFileStream file(fileName, qxfmCreate);
        SetAborting(false);
        TQXProgressRec progress = MakeProgress();
        try {
            // Writers put rows out as they make them: a tall narrow picture would otherwise cost
            // a call of the file per few bytes.
            TQXBufferedWriteStream buffered(file, 1 << 20);
            body(buffered, progress);
            // A failed final flush counts as a failed save. The abort flag then removes the file
            // below.
            if (!buffered.Flush())
                SetAborting(true);
        } catch (...) {
            // A body that throws leaves no file behind either, and the exception goes on to the
            // caller.
            plat::DeleteFile(fileName);
            throw;
        }
    }
    // A refused, failed or cancelled save leaves no partial file behind.
    if (Aborting())
        plat::DeleteFile(fileName);
}

void TVantrelIO::RunFileSave(const plat::WideString& fileName, TQXFileType id, const TSaveBody& body) {
    // Set first, so the early returns below (wrong bitmap, size that does not fit) end with a
    // failure reported by the finish event.
    SetAborting(true);
    TFinishGuard finish([this] { DoFinishWork(); });
    if (!MakeConsistentBitmap({}))
        return;
    if (!SaveSizeFits(id, FBitmap->GetWidth(), FBitmap->GetHeight()))
        return;
    PrepareSave(id);
    WriteFileOrRemove(fileName, body);
    if (Aborting())
        return;
    // The block takes the new name and type only after a save that was not aborted.
    FParams->FileName = fileName;
    FParams->FileType = id;
}

void TVantrelIO::RunStreamSave(plat::TStream& stream, TQXFileType id, const TSaveBody& body) {
    SetAborting(false);
    TFinishGuard finish([this] { DoFinishWork(); });
    if (!MakeConsistentBitmap({}))
        return;
    // A size the format cannot store is reported as a failure, with nothing written to the stream.
    if (!SaveSizeFits(id, FBitmap->GetWidth(), FBitmap->GetHeight())) {
        SetAborting(true);
        return;
    }
    PrepareSave(id);
    TQXProgressRec progress = MakeProgress();
    body(stream, progress);
}

void TVantrelIO::ApplyMask(std::unique_ptr<TQXMask>& mask) {
    // The mask is copied into the alpha channel and then freed. A null mask leaves the alpha
    // channel unchanged.
    if (mask) {
        FBitmap->GetAlphaChannel()->CopyFromMask(mask.get());
        mask.reset();
    }
}

// ---- Loads of outside formats ------------------------------------------------------------------

void TVantrelIO::LoadOutsideFile(const plat::WideString& fileName, TQXFileFormatInfo& info, bool catchReader,
                                 bool finishOnBadBitmap, const std::function<void()>& reenter) {
    // The block is cleared before any hand-off, so a failed or refused load does not keep the
    // previous file's name or type.
    FParams->FileName.clear();
    FParams->FileType = 0;
    FParams->ResetInfo();
    if (info.ReadProc == nullptr) {
        FailWithFinish();
        return;
    }
    // The re-entering call runs on the worker and does the work there, because HandOff refuses
    // inside a job.
    if (HandOff(reenter))
        return;
    SetAborting(true);
    if (!MakeConsistentBitmap({})) {
        // Only LoadFromFileFormat asks for the finish event here. LoadFromFile returns silently.
        if (finishOnBadBitmap)
            DoFinishWork();
        return;
    }
    TFinishGuard finish([this] { DoFinishWork(); });
    {
        TQXWideFileStream file(fileName, kOpenReadDenyWrite);
        SetAborting(false);
        TQXProgressRec progress = MakeProgress();
        FParams->FileName = fileName;
        FParams->FileType = info.FileTypeId;
        // With catchReader, a reader's exception becomes the abort flag. Without it, the exception
        // goes to the caller, after the guard fires the finish event.
        if (catchReader) {
            try {
                info.ReadProc(file, *FBitmap, *FParams, progress, false);
            } catch (...) {
                SetAborting(true);
            }
        } else {
            info.ReadProc(file, *FBitmap, *FParams, progress, false);
        }
        // Resolution is adjusted and passed on only after a successful read. The attachment is
        // refreshed in any case.
        if (!Aborting()) {
            if (FAutoAdjustDPI)
                AdjustDpiAspect();
            SyncViewDpi(FParams->DpiX, FParams->DpiY);
        }
        UpdateAttached();
    }
}

void TVantrelIO::LoadOutsideStream(plat::TStream& stream, TQXFileFormatInfo& info,
                                   const std::function<void()>& reenter) {
    // Here the hand-off comes first, so the block is cleared on the worker that loads.
    if (HandOff(reenter))
        return;
    FParams->ResetInfo();
    FParams->FileName.clear();
    FParams->FileType = 0;
    if (info.ReadProc == nullptr) {
        FailWithFinish();
        return;
    }
    SetAborting(false);
    TFinishGuard finish([this] { DoFinishWork(); });
    if (!MakeConsistentBitmap({})) {
        SetAborting(true);
        return;
    }
    TQXProgressRec progress = MakeProgress();
    FParams->FileType = info.FileTypeId;
    info.ReadProc(stream, *FBitmap, *FParams, progress, false);
    if (FAutoAdjustDPI)
        AdjustDpiAspect();
    SyncViewDpi(FParams->DpiX, FParams->DpiY);
    UpdateAttached();
}

// ---- Dispatching entry points ------------------------------------------------------------------

void TVantrelIO::LoadFromFile(const plat::WideString& fileName) {
    if (FBitmap == nullptr)
        return;
    if (fileName.empty()) {
        FailWithFinish();
        return;
    }
    if (GetURLProtocolW(fileName) != 0) {
        LoadFromURL(fileName);
        return;
    }
    // The extension comparison is lower-case.
    if (GetFileExtLowerW(fileName, true) == u".avi") {
        // Open, frame and close run as one job, so a background frame load never finds the
        // file closed under it.
        if (HandOff([this, fileName] { LoadFromFile(fileName); }))
            return;
        OpenAVIFile(fileName);
        if (!Aborting()) {
            // Loads the frame that the block's ImageIndex names, then closes the file in the same
            // call.
            LoadFromAVI(FParams->ImageIndex);
            CloseAVIFile();
            FParams->FileName = fileName;
            FParams->FileType = qxftAVI;
        }
        return;
    }
    TQXFileFormatInfo* info = FindFileFormatByExtension(GetFileExtLowerW(fileName, false));
    if (info == nullptr) {
        FailWithFinish();
        return;
    }
    // A built-in format that this path cannot load falls through to the registry's reader.
    if (info->IsInternal && LoadInternalFile(fileName, info->FileTypeId, false))
        return;
    LoadOutsideFile(fileName, *info, true, false, [this, fileName] { LoadFromFile(fileName); });
}

void TVantrelIO::LoadFromFileAuto(const plat::WideString& fileName) {
    // Detection by content comes first. An unknown result falls back to loading by extension.
    const TQXFileType id = FindFileFormat(fileName, false);
    if (id != qxftUnknown)
        LoadFromFileFormat(fileName, id);
    else
        LoadFromFile(fileName);
}

void TVantrelIO::LoadFromFileFormat(const plat::WideString& fileName, TQXFileType fileType) {
    TQXFileFormatInfo* info = FindFileFormatById(fileType);
    if (info == nullptr) {
        FailWithFinish();
        return;
    }
    if (info->IsInternal) {
        // If the built-in loader refuses, the load is retried by extension.
        if (!LoadInternalFile(fileName, fileType, true))
            LoadFromFile(fileName);
        return;
    }
    LoadOutsideFile(fileName, *info, false, true,
                    [this, fileName, fileType] { LoadFromFileFormat(fileName, fileType); });
}

void TVantrelIO::LoadFromStream(plat::TStream& stream) {
    // Detection may move the stream, so the load starts again from the caller's position.
    const int64_t start = stream.Position();
    const TQXFileType id = DetectStreamFormat(stream);
    TQXFileFormatInfo* info = FindFileFormatById(id);
    if (info == nullptr) {
        FailWithFinish();
        return;
    }
    stream.SetPosition(start);
    if (info->IsInternal) {
        // A format found by content that this path cannot load must not look like a success.
        if (!LoadInternalStream(stream, id, false))
            SetAborting(true);
        return;
    }
    // Only a pointer is kept for the job, so the caller's stream must outlive a background load.
    plat::TStream* s = &stream;
    LoadOutsideStream(stream, *info, [this, s] { LoadFromStream(*s); });
}

void TVantrelIO::LoadFromStreamFormat(plat::TStream& stream, TQXFileType fileType) {
    if (fileType == qxftUnknown) {
        LoadFromStream(stream);
        return;
    }
    TQXFileFormatInfo* info = FindFileFormatById(fileType);
    if (info == nullptr) {
        FailWithFinish();
        return;
    }
    if (info->IsInternal) {
        if (!LoadInternalStream(stream, fileType, true))
            SetAborting(true);
        return;
    }
    plat::TStream* s = &stream;
    LoadOutsideStream(stream, *info, [this, s, fileType] { LoadFromStreamFormat(*s, fileType); });
}

void TVantrelIO::LoadFromBuffer(const void* buffer, int64_t size, TQXFileType fileType) {
    if (buffer == nullptr || size <= 0) {
        SetAborting(true);
        return;
    }
    // The memory stream lives in this call, so a background job must make its own.
    if (HandOff([this, buffer, size, fileType] { LoadFromBuffer(buffer, size, fileType); }))
        return;
    TQXMemStream stream(buffer, size);
    if (fileType == qxftUnknown)
        LoadFromStream(stream);
    else
        LoadFromStreamFormat(stream, fileType);
}

void TVantrelIO::SaveToFile(const plat::WideString& fileName) {
    if (fileName.empty())
        return;
    // Built-in writers are chosen by extension before the registry is asked.
    const TQXFileType builtIn = SaveTypeOfExtension(GetFileExtLowerW(fileName, true));
    if (builtIn != qxftUnknown) {
        SaveInternalFile(fileName, builtIn);
        return;
    }
    TQXFileFormatInfo* info = FindFileFormatByExtension(GetFileExtLowerW(fileName, false));
    // Built-in entries reached here (".xif", ".pix", the view formats) have placeholder writers
    // that would leave an empty file behind: refuse them like an unknown extension.
    if (info == nullptr || info->WriteProc == nullptr || info->IsInternal) {
        SetAborting(true);
        return;
    }
    if (HandOff([this, fileName] { SaveToFile(fileName); }))
        return;
    // Set before the bitmap check, so a bitmap that cannot be used ends as a failure.
    SetAborting(true);
    TFinishGuard finish([this] { DoFinishWork(); });
    if (!MakeConsistentBitmap({}))
        return;
    const TQXPixelFormat format = FBitmap->GetPixelFormat();
    // Outside writers get 24-bit RGB unless the bitmap is already 24-bit RGB or qx1g.
    if (format != qx24RGB && format != qx1g)
        FBitmap->SetPixelFormat(qx24RGB);
    FParams->FileName = fileName;
    FParams->FileType = info->FileTypeId;
    WriteFileOrRemove(fileName, [this, info](plat::TStream& s, TQXProgressRec& p) {
        info->WriteProc(s, *FBitmap, *FParams, p);
    });
    FParams->FileName = fileName;
    FParams->FileType = info->FileTypeId;
}

void TVantrelIO::SaveToStream(plat::TStream& stream, TQXFileType fileType) {
    // Built-in types are written directly and never handed off.
    if (SaveInternalStream(stream, fileType))
        return;
    plat::TStream* s = &stream;
    // The hand-off comes before the registry check, so an unknown type is refused on the worker.
    if (HandOff([this, s, fileType] { SaveToStream(*s, fileType); }))
        return;
    TQXFileFormatInfo* info = FindFileFormatById(fileType);
    if (info == nullptr || info->WriteProc == nullptr || info->IsInternal) {
        SetAborting(true);
        return;
    }
    SetAborting(false);
    TFinishGuard finish([this] { DoFinishWork(); });
    if (!MakeConsistentBitmap({})) {
        SetAborting(true);
        return;
    }
    const TQXPixelFormat format = FBitmap->GetPixelFormat();
    if (format != qx24RGB && format != qx1g)
        FBitmap->SetPixelFormat(qx24RGB);
    FParams->FileType = fileType;
    TQXProgressRec progress = MakeProgress();
    info->WriteProc(stream, *FBitmap, *FParams, progress);
}

// ---- Header-only reads -------------------------------------------------------------------------

void TVantrelIO::ParamsFromFile(const plat::WideString& fileName) {
    try {
        // Content detection, then a header-only read. An open or read that throws leaves FileType
        // 0 and does not reach the caller.
        ParamsFromFileFormat(fileName, FindFileFormat(fileName, true));
    } catch (...) {
        FParams->FileType = 0;
    }
}

void TVantrelIO::ParamsFromFileFormat(const plat::WideString& fileName, TQXFileType fileType) {
    FParams->FileType = fileType;
    FParams->ResetInfo();
    // Set before opening, so a file that fails to open leaves the flag set.
    SetAborting(true);
    TQXWideFileStream file(fileName, kOpenReadDenyWrite);
    ReadParams(file, fileType);
}

void TVantrelIO::ParamsFromStream(plat::TStream& stream) {
    try {
        // Detection and reading start at the stream's current position. Any exception only resets
        // FileType.
        ParamsFromStreamFormat(stream, DetectStreamFormat(stream));
    } catch (...) {
        FParams->FileType = 0;
    }
}

void TVantrelIO::ParamsFromStreamFormat(plat::TStream& stream, TQXFileType fileType) {
    FParams->FileType = fileType;
    FParams->ResetInfo();
    ReadParams(stream, fileType);
}

void TVantrelIO::ParamsFromBuffer(const void* buffer, int64_t size, TQXFileType fileType) {
    // A null or empty buffer reads nothing and sets the abort flag.
    if (buffer == nullptr || size <= 0) {
        SetAborting(true);
        return;
    }
    TQXMemStream stream(buffer, size);
    // qxftUnknown selects detection by content, and any other type is read as that type.
    if (fileType == qxftUnknown)
        ParamsFromStream(stream);
    else
        ParamsFromStreamFormat(stream, fileType);
}

}  // namespace imaging

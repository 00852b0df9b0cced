// TVantrelIO attached to a view: following the view's current bitmap and resolution, and
// reaching the view from background jobs only through its window's message queue.
#include "imaging/core/qxbitmap.h"
#include "imaging/io/vantrelio.h"
#include "imaging/views/qxview.h"
#include "imaging/views/vantrelview_events.h"
#include "imaging/views/vantrelview.h"
#include "platform/messages.h"
#include "platform/stdctrls.h"
#include "platform/threads.h"

namespace imaging {

void TVantrelIO::DetachView() {
    TQXView* view = FAttachedVantrel.exchange(nullptr);
    if (view == nullptr)
        return;
    view->RemoveBitmapChangeHandler(FBitmapChangeHandle);
    FBitmapChangeHandle = nullptr;
    view->RemoveFreeNotification(this);
}

void TVantrelIO::TakeViewBitmap(TQXView& view) {
    if (TQXBitmap* current = view.GetCurrentQXBitmap()) {
        ReplaceBitmap(current);
        return;
    }
    // The view keeps a platform bitmap only: wrap it in a bitmap of ours that never frees it.
    TakeOwnBitmap();
    FAttachedTBitmap = view.GetCurrentTBitmap();
    if (FAttachedTBitmap != nullptr)
        FBitmap->EncapsulateTBitmap(FAttachedTBitmap, true);
}

void TVantrelIO::SetAttachedVantrel(TQXView* view) {
    if (view == FAttachedVantrel.load())
        return;
    DetachView();
    if (view == nullptr) {
        TakeOwnBitmap();
        return;
    }
    if (FAttachedTImage != nullptr) {
        FAttachedTImage->RemoveFreeNotification(this);
        FAttachedTImage = nullptr;
        FAttachedTBitmap = nullptr;
    }
    TakeViewBitmap(*view);
    view->FreeNotification(this);
    FBitmapChangeHandle = view->AddBitmapChangeHandler(
        [this](plat::TObject* sender, int code) { BitmapChangeHandler(sender, code); });
    FAttachedVantrel.store(view);
}

void TVantrelIO::BitmapChangeHandler(plat::TObject*, int code) {
    TQXView* view = FAttachedVantrel.load();
    if (view == nullptr)
        return;
    if (code == qxbcViewDestroyed) {
        // The view takes the registration out itself; only our side is forgotten. Workers stop
        // posting at once; the jobs end (asked to stop) before the bitmap they load into goes.
        FAttachedVantrel.store(nullptr);
        FBitmapChangeHandle = nullptr;
        view->RemoveFreeNotification(this);
        WaitThreads(true);
        TakeOwnBitmap();
        return;
    }
    if (code != qxbcBitmapChanged)
        return;
    // Whatever the component held was the view's or a wrapper of ours; only the wrapper goes.
    TakeViewBitmap(*view);
    FTakingViewChange = true;
    try {
        FParams->SetDpiX(view->DpiX());
        FParams->SetDpiY(view->DpiY());
    } catch (...) {
        FTakingViewChange = false;
        throw;
    }
    FTakingViewChange = false;
}

void TVantrelIO::SetViewDpi(TQXView& view, int32_t dpiX, int32_t dpiY, bool setX, bool setY) {
    // Only the single-image view follows its component's resolution, inside an update lock.
    auto* single = dynamic_cast<TVantrelView*>(&view);
    if (single == nullptr)
        return;
    single->LockUpdate();
    try {
        if (setX)
            single->SetDpiX(dpiX);
        if (setY)
            single->SetDpiY(dpiY);
    } catch (...) {
        single->ReleaseUpdateLock();
        throw;
    }
    single->ReleaseUpdateLock();
}

void TVantrelIO::OnGUIThread(const std::function<void()>& fn) {
    if (IsWorkerThread())
        plat::TThread::Synchronize(nullptr, fn);
    else
        fn();
}

void TVantrelIO::SyncViewDpi(int32_t dpiX, int32_t dpiY) {
    if (FAttachedVantrel.load() == nullptr)
        return;
    OnGUIThread([this, dpiX, dpiY] {
        if (TQXView* view = FAttachedVantrel.load())
            SetViewDpi(*view, dpiX, dpiY, true, true);
    });
}

void TVantrelIO::ParamsDpiChanged(bool vertical, int32_t value) {
    if (FTakingViewChange || FAttachedVantrel.load() == nullptr)
        return;
    OnGUIThread([this, vertical, value] {
        if (TQXView* view = FAttachedVantrel.load())
            SetViewDpi(*view, value, value, !vertical, vertical);
    });
}

plat::HWND TVantrelIO::ViewWindowFromWorker() {
    plat::HWND window = nullptr;
    plat::TThread::Synchronize(nullptr, [this, &window] {
        TQXView* view = FAttachedVantrel.load();
        if (view != nullptr && view->Parent() != nullptr)
            window = view->Handle();
    });
    return window;
}

bool TVantrelIO::PostToViewFromWorker(unsigned msg, intptr_t wParam) {
    if (FAttachedVantrel.load() == nullptr || !IsWorkerThread())
        return false;
    plat::HWND window = ViewWindowFromWorker();
    if (window == nullptr)
        return false;
    // A window gone meanwhile drops the message.
    plat::PostMessage(window, msg, plat::WPARAM(wParam), 0);
    return true;
}

void TVantrelIO::UpdateAttachedView() {
    if (IsWorkerThread()) {
        if (plat::HWND window = ViewWindowFromWorker())
            plat::PostMessage(window, QXM_UPDATEVIEW, 0, 0);
        // The image-change notice is the view's event: it runs on the GUI thread too.
        plat::TThread::Synchronize(nullptr, [this] {
            if (TQXView* view = FAttachedVantrel.load())
                view->DoImageChange();
        });
        return;
    }
    if (TQXView* view = FAttachedVantrel.load()) {
        view->Update();
        view->DoImageChange();
    }
}

plat::TColor TVantrelIO::Background() const {
    if (TQXView* view = FAttachedVantrel.load())
        return view->Background();
    return FOwnBackground;
}

void TVantrelIO::SetBackground(plat::TColor value) {
    if (FAttachedVantrel.load() == nullptr)
        FOwnBackground = value;
}

}  // namespace imaging

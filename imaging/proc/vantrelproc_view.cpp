// TVantrelProc attached to a view or a picture control: following the view's current bitmap,
// wrapping platform bitmaps, and telling the view or picture that the image changed.
#include "imaging/proc/vantrelproc.h"

#include "imaging/views/qxview.h"
#include "platform/graphics.h"
#include "platform/stdctrls.h"

namespace imaging {

void TVantrelProc::DetachView()
{
    if (FAttachedVantrel == nullptr) return;
    FAttachedVantrel->RemoveBitmapChangeHandler(FBitmapChangeHandle);
    FAttachedVantrel->RemoveFreeNotification(this);
    FBitmapChangeHandle = nullptr;
    FAttachedVantrel = nullptr;
}

void TVantrelProc::TakeOwnBitmap()
{
    FAttachedTBitmap = nullptr;
    FOwnBitmap = std::make_unique<TQXBitmap>();
    FBitmap = FOwnBitmap.get();
}

void TVantrelProc::TakeViewBitmap(TQXView& view)
{
    if (TQXBitmap* current = view.GetCurrentQXBitmap()) {
        // An owned wrapper goes; the view's bitmap is only ever borrowed.
        FAttachedTBitmap = nullptr;
        FOwnBitmap.reset();
        FBitmap = current;
        return;
    }
    TakeOwnBitmap();
    FAttachedTBitmap = view.GetCurrentTBitmap();
    if (FAttachedTBitmap != nullptr) FBitmap->EncapsulateTBitmap(FAttachedTBitmap, true);
}

void TVantrelProc::RewrapTBitmap()
{
    if (FAttachedTBitmap != nullptr && FOwnBitmap && FBitmap == FOwnBitmap.get())
        FBitmap->EncapsulateTBitmap(FAttachedTBitmap, true);
}

void TVantrelProc::SetAttachedBitmap(TQXBitmap* bitmap)
{
    if (bitmap == nullptr) {
        // A view or picture stays attached.
        if (FAttachedVantrel != nullptr || FAttachedTImage != nullptr) return;
        if (!FOwnBitmap) FOwnBitmap = std::make_unique<TQXBitmap>();
        FBitmap = FOwnBitmap.get();
        FAttachedTBitmap = nullptr;
        return;
    }
    DetachView();
    if (FAttachedTImage != nullptr) {
        FAttachedTImage->RemoveFreeNotification(this);
        FAttachedTImage = nullptr;
    }
    FAttachedTBitmap = nullptr;
    FOwnBitmap.reset();
    FBitmap = bitmap;
}

void TVantrelProc::SetAttachedVantrel(TQXView* view)
{
    if (view == FAttachedVantrel) return;
    DetachView();
    if (view == nullptr) {
        TakeOwnBitmap();
        return;
    }
    if (FAttachedTImage != nullptr) {
        FAttachedTImage->RemoveFreeNotification(this);
        FAttachedTImage = nullptr;
    }
    TakeViewBitmap(*view);
    view->FreeNotification(this);
    FBitmapChangeHandle =
        view->AddBitmapChangeHandler([this](plat::TObject* sender, int code) { ViewBitmapChanged(sender, code); });
    FAttachedVantrel = view;
}

void TVantrelProc::SetAttachedTImage(plat::TImage* image)
{
    DetachView();
    if (FAttachedTImage != nullptr && FAttachedTImage != image) FAttachedTImage->RemoveFreeNotification(this);
    if (image == nullptr) {
        // Only the wrapper's hold on the picture goes; the picture keeps its pixels.
        FAttachedTImage = nullptr;
        FAttachedTBitmap = nullptr;
        if (FBitmap != nullptr) FBitmap->FreeImage(true);
        return;
    }
    // A caller's or a view's bitmap is never turned into a wrapper: the picture gets one of ours.
    if (!FOwnBitmap || FBitmap != FOwnBitmap.get()) TakeOwnBitmap();
    FAttachedTImage = image;
    FAttachedTBitmap = &image->Picture();
    FBitmap->EncapsulateTBitmap(FAttachedTBitmap, true);
    image->FreeNotification(this);
}

void TVantrelProc::ViewBitmapChanged(plat::TObject*, int code)
{
    if (FAttachedVantrel == nullptr) return;
    if (code == qxbcViewDestroyed) {
        // The view removes the registration itself; the bitmap it lent goes with it.
        FAttachedVantrel->RemoveFreeNotification(this);
        FAttachedVantrel = nullptr;
        FBitmapChangeHandle = nullptr;
        TakeOwnBitmap();
        return;
    }
    if (code == qxbcBitmapChanged) TakeViewBitmap(*FAttachedVantrel);
}

void TVantrelProc::Notification(plat::TComponent* component, plat::TOperation operation)
{
    plat::TComponent::Notification(component, operation);
    if (operation != plat::opRemove || component == nullptr) return;
    if (FAttachedVantrel != nullptr && component == static_cast<plat::TComponent*>(FAttachedVantrel))
        ViewBitmapChanged(component, qxbcViewDestroyed);
    if (component == FAttachedTImage) {
        FAttachedTImage = nullptr;
        FAttachedTBitmap = nullptr;
        if (FBitmap != nullptr) FBitmap->FreeImage(true);
    }
}

void TVantrelProc::NotifyChanged()
{
    if (FAttachedTBitmap != nullptr && FBitmap != nullptr) FBitmap->RemoveAlphaChannel(false, plat::clWhite);
    if (FAttachedVantrel != nullptr) {
        FAttachedVantrel->Update();
        FAttachedVantrel->DoImageChange();
        return;
    }
    if (FAttachedTBitmap != nullptr) FAttachedTBitmap->SetModified(true);
    if (FAttachedTImage != nullptr) FAttachedTImage->Invalidate();
}

plat::TColor TVantrelProc::Background() const
{
    return FAttachedVantrel != nullptr ? FAttachedVantrel->Background() : FBackground;
}

void TVantrelProc::SetBackground(plat::TColor value)
{
    if (FAttachedVantrel != nullptr)
        FAttachedVantrel->SetBackground(value);
    else
        FBackground = value;
}

}  // namespace imaging

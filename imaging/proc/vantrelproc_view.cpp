// TVantrelProc attached to a view or a picture control: following the view's current bitmap,
// wrapping platform bitmaps, and telling the view or picture that the image changed.
#include "imaging/proc/vantrelproc.h"

#include "imaging/core/imaging_utils.h"
#include "imaging/core/qxmask.h"
#include "imaging/views/qxlayer.h"
#include "imaging/views/qxview.h"
#include "imaging/vect/qxvect.h"
#include "imaging/views/vantrelview.h"
#include "platform/graphics.h"
#include "platform/stdctrls.h"
#include "platform/streams.h"

#include <algorithm>

namespace imaging {

// Undoes what SetAttachedVantrel registered: the bitmap-change handler and the free notification.
// FBitmap is left pointing where it was, so every caller follows this with its own choice of
// bitmap. Nothing happens when no view is attached.
void TVantrelProc::DetachView()
{
    if (FAttachedVantrel == nullptr) return;
    FAttachedVantrel->RemoveBitmapChangeHandler(FBitmapChangeHandle);
    FAttachedVantrel->RemoveFreeNotification(this);
    FBitmapChangeHandle = nullptr;
    FAttachedVantrel = nullptr;
}

// A fresh, empty owned bitmap replaces the previous one, which the unique_ptr assignment destroys.
// The platform-bitmap link is cleared because the new bitmap wraps nothing yet.
void TVantrelProc::TakeOwnBitmap()
{
    FAttachedTBitmap = nullptr;
    FOwnBitmap = std::make_unique<TQXBitmap>();
    FBitmap = FOwnBitmap.get();
}

// Prefers the view's own TQXBitmap, which is borrowed as it is. Otherwise the view's platform
// bitmap, if any, is wrapped by a new owned bitmap. With neither, the result is an empty owned
// bitmap.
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

// Encapsulates the attached platform bitmap again only when FBitmap is our own wrapper. A borrowed
// view or caller bitmap is never rewrapped. GetWorkArea calls this before reading the image size.
void TVantrelProc::RewrapTBitmap()
{
    if (FAttachedTBitmap != nullptr && FOwnBitmap && FBitmap == FOwnBitmap.get())
        FBitmap->EncapsulateTBitmap(FAttachedTBitmap, true);
}

// A non-null bitmap is borrowed and ends every view and picture link. Null falls back to an owned
// bitmap, reusing one already held, but only when nothing else is attached.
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

// Attaching the same view again is a no-op. Otherwise the old view and any picture are let go, and
// the view's bitmap is taken. FAttachedVantrel is set last, so a change callback fired while the
// handler is being added returns at ViewBitmapChanged's null check.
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

// Detaches any view first. A different previous picture loses its free notification. The new
// picture's Picture() is wrapped by an owned bitmap, and the picture registers a free notification
// so Notification can drop it.
void TVantrelProc::SetAttachedTImage(plat::TImage* image)
{
    DetachView();
    if (FAttachedTImage != nullptr && FAttachedTImage != image) FAttachedTImage->RemoveFreeNotification(this);
    if (image == nullptr) {
        // Only the wrapper's hold on the picture goes; the picture keeps its pixels.
        FAttachedTImage = nullptr;
        FAttachedTBitmap = nullptr;
        // FreeImage runs on whichever bitmap is current when the picture is released.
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

// Handler registered with the view. Nothing is done once the view is already detached.
void TVantrelProc::ViewBitmapChanged(plat::TObject*, int code)
{
    if (FAttachedVantrel == nullptr) return;
    if (code == qxbcViewDestroyed) {
        // The view removes the registration itself; the bitmap it lent goes with it.
        FAttachedVantrel->RemoveFreeNotification(this);
        FAttachedVantrel = nullptr;
        FBitmapChangeHandle = nullptr;
        // The view's lent bitmap may be gone, so an empty owned bitmap takes its place.
        TakeOwnBitmap();
        return;
    }
    // Any other code, apart from qxbcBitmapChanged, leaves the bitmap as it is.
    if (code == qxbcBitmapChanged) TakeViewBitmap(*FAttachedVantrel);
}

// On removal of the attached view, it is treated exactly like a qxbcViewDestroyed callback. On
// removal of the attached picture, the wrapper's image is freed and both picture links are
// cleared.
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

// A wrapped platform bitmap first goes through RemoveAlphaChannel with white. A view is then told
// via Update and DoImageChange and nothing else is done. Without a view, the platform bitmap is
// marked modified and the picture is invalidated.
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

// While a view is attached, the view holds the background colour and FBackground is neither read
// nor written.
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

namespace imaging {

// Returns the whole image, with no mask, unless the attached view is a TVantrelView with a
// non-empty selection mask. With a null FBitmap it returns a default-constructed area.
TQXWorkArea TVantrelProc::GetWorkArea()
{
    TQXWorkArea area;
    if (FBitmap == nullptr) return area;
    RewrapTBitmap();
    const int32_t width = FBitmap->GetWidth(), height = FBitmap->GetHeight();
    area.X2 = width;
    area.Y2 = height;
    auto* view = dynamic_cast<TVantrelView*>(FAttachedVantrel);
    if (view == nullptr || !view->Selected()) return area;
    TQXMask* mask = view->SelectionMask();
    if (mask == nullptr || mask->IsEmpty()) return area;
    // The mask may outlive a change of the image's size: the box never leaves the image.
    const int32_t x1 = std::clamp(mask->Left(), 0, width), y1 = std::clamp(mask->Top(), 0, height);
    // Right and Bottom are inclusive, hence the +1. For example, a mask with Left 5 and Right 9 on
    // an image 8 wide gives x1 5 and x2 clamp(10, 5, 8) = 8. A box cut down to nothing falls back
    // to the whole image.
    const int32_t x2 = std::clamp(mask->Right() + 1, x1, width), y2 = std::clamp(mask->Bottom() + 1, y1, height);
    if (x2 <= x1 || y2 <= y1) return area;
    area.X1 = x1;
    area.Y1 = y1;
    area.X2 = x2;
    area.Y2 = y2;
    area.Mask = mask;
    area.Polygon = view->GetSelectionPolygon();
    area.PointCount = view->GetSelectionPointCount();
    return area;
}

bool TVantrelProc::BeginWork(TQXPixelFormatSet allowed, const plat::WideString& caption, TQXWorkArea& area)
{
    // The undo entry is saved before PrepareBitmap, so it holds the image as it was before any
    // change of pixel format.
    if (FAutoUndo) SaveUndoWithCaption(caption, qxuImage);
    if (!PrepareBitmap(allowed)) return false;
    area = GetWorkArea();
    area.WorkBitmap = FBitmap;
    if (area.Mask == nullptr) return true;
    // The operation works on a copy of the box; EndWork puts back what the mask selects.
    const int32_t w = area.X2 - area.X1, h = area.Y2 - area.Y1;
    auto copy = std::make_unique<TQXBitmap>();
    // If the copy cannot be allocated, the area is reset to the whole image with no mask and false
    // is returned.
    if (!copy->Allocate(w, h, FBitmap->GetPixelFormat())) {
        area.Mask = nullptr;
        area.X1 = area.Y1 = 0;
        area.X2 = FBitmap->GetWidth();
        area.Y2 = FBitmap->GetHeight();
        return false;
    }
    FBitmap->CopyRectTo(*copy, area.X1, area.Y1, 0, 0, w, h);
    // The alpha channel is copied into the copy's alpha channel over the same box.
    if (FBitmap->HasAlphaChannel())
        FBitmap->GetAlphaChannel()->CopyRectTo(*copy->GetAlphaChannel(), area.X1, area.Y1, 0, 0, w, h);
    // From here on, coordinates are relative to the copy: the box runs from 0,0 to w,h.
    area.X1 = area.Y1 = 0;
    area.X2 = w;
    area.Y2 = h;
    area.Copy = std::move(copy);
    area.WorkBitmap = area.Copy.get();
    return true;
}

// Finishes a BeginWork. A masked copy goes back into FBitmap through the mask, the copy is
// dropped, and WorkBitmap points at FBitmap again. NotifyChanged runs in every case.
void TVantrelProc::EndWork(TQXWorkArea& area)
{
    // A copy whose format the operation changed cannot go back through the mask.
    if (area.Copy && area.Mask != nullptr && FBitmap != nullptr &&
        area.Copy->GetPixelFormat() == FBitmap->GetPixelFormat()) {
        TQXBitmap& copy = *area.Copy;
        area.Mask->CopySelectedPixels(*FBitmap, copy, false, true, false);
        if (copy.HasAlphaChannel()) {
            TQXBitmap* alpha = copy.GetAlphaChannel();
            // Alpha goes back through the mask only when the copy's alpha, after RecomputeFull, is
            // not Full. The image's alpha is then marked not Full.
            alpha->RecomputeFull();
            if (!alpha->Full()) {
                area.Mask->CopySelectedPixels(*FBitmap->GetAlphaChannel(), *alpha, false, true, false);
                FBitmap->GetAlphaChannel()->SetFull(false);
            }
        }
    }
    area.Copy.reset();
    area.WorkBitmap = FBitmap;
    NotifyChanged();
}

}  // namespace imaging

// ---- Undo entries of a single-image view ----

namespace imaging {

// Returns -1 unless a TVantrelView is attached.
int32_t TVantrelProc::CurrentViewLayer() const
{
    auto* view = dynamic_cast<TVantrelView*>(FAttachedVantrel);
    return view != nullptr ? view->CurrentLayerIndex() : -1;
}

TQXBitmap* TVantrelProc::LayerBitmapFor(int32_t index) const
{
    auto* view = dynamic_cast<TVantrelView*>(FAttachedVantrel);
    if (view == nullptr || index < 0 || view->GetLayerCount() <= 0) return nullptr;
    // An index past the last layer takes the last layer: index 5 in a view with 3 layers gives
    // layer 2. Negative indexes, views with no layers, and views that are not TVantrelViews give
    // nullptr.
    return view->GetLayer(std::min(index, view->GetLayerCount() - 1))->Bitmap;
}

// Serialises the part of the attached view that the undo source names into a new memory stream,
// which the caller owns. Returns nullptr without a TVantrelView, or for sources this code does not
// save.
std::unique_ptr<plat::TObject> TVantrelProc::SaveViewState(TQXUndoSource source)
{
    auto* view = dynamic_cast<TVantrelView*>(FAttachedVantrel);
    if (view == nullptr) return nullptr;
    auto stream = std::make_unique<plat::TMemoryStream>();
    switch (source) {
    case qxuLayer:
    case qxuFullLayer:
        // Each record: its 32-bit length, the layer's GUID, then the layer; only the current
        // layer's pixels go into a full entry.
        for (int32_t i = 0; i < view->GetLayerCount(); ++i)
            view->GetLayer(i)->SaveToStream(*stream, source == qxuFullLayer && i == view->CurrentLayerIndex());
        return stream;
    case qxuObjectsAndLayers:
        // A vector view keeps its objects with the layers; format code -1: no image.
        if (auto* vect = dynamic_cast<TVantrelVect*>(view))
            vect->SaveLayersAndObjectsToStream(*stream, -1);
        else
            view->SaveLayersToStream(*stream, -2);
        return stream;
    case qxuObject:
        if (auto* vect = dynamic_cast<TVantrelVect*>(view)) {
            vect->SaveObjectsToStream(*stream);
            return stream;
        }
        // Only a TVantrelVect has objects to save.
        return nullptr;
    case qxuSelection:
        view->SaveSelectionToStream(stream.get());
        return stream;
    default:
        return nullptr;
    }
}

// Reads back a stream from SaveViewState. The position is reset to 0 first, so the same entry can
// be restored more than once.
void TVantrelProc::RestoreViewState(TQXUndoSource source, plat::TObject* saved)
{
    auto* view = dynamic_cast<TVantrelView*>(FAttachedVantrel);
    auto* stream = dynamic_cast<plat::TMemoryStream*>(saved);
    if (view == nullptr || stream == nullptr) return;
    stream->SetPosition(0);
    if (source == qxuObjectsAndLayers) {
        if (auto* vect = dynamic_cast<TVantrelVect*>(view))
            vect->LoadLayersAndObjectsFromStream(*stream);
        else
            view->LoadLayersFromStream(*stream);
        return;
    }
    if (source == qxuObject) {
        if (auto* vect = dynamic_cast<TVantrelVect*>(view)) {
            vect->LoadObjectsFromStream(*stream);
            vect->Update();
        }
        return;
    }
    if (source == qxuSelection) {
        view->LoadSelectionFromStream(stream, 1);
        return;
    }
    if (source != qxuLayer && source != qxuFullLayer) return;
    constexpr int64_t kRecordHead = 4 + 16;  // length, GUID
    const int64_t size = stream->Size();
    // Walks the layer records. Each one is loaded into the layer with the same GUID, starting at
    // the record's first byte. A record whose GUID matches no layer is skipped. The position is
    // then set from the record's own length, not from how much LoadFromStream read.
    while (size - stream->Position() >= kRecordHead) {
        const int64_t start = stream->Position();
        uint32_t length = 0;
        plat::TGUID guid{};
        stream->ReadBuffer(&length, 4);
        stream->ReadBuffer(guid.data(), int64_t(guid.size()));
        // A record that claims less than its head or more than the rest ends the walk.
        if (length < kRecordHead || int64_t(length) > size - start) break;
        for (int32_t i = 0; i < view->GetLayerCount(); ++i) {
            TQXLayer* layer = view->GetLayer(i);
            if (!SameGUID(layer->GUID, guid)) continue;
            stream->SetPosition(start);
            layer->LoadFromStream(*stream);
            break;
        }
        stream->SetPosition(start + int64_t(length));
    }
    // Update runs after the walk even when a record ended it early.
    view->Update();
}

}  // namespace imaging

// Display cycle of the vector view: fast (aliased, uncomposited) object drawing while the primary
// button is held, and copying objects between views.
#include "imaging/vect/qxvect.h"
#include "platform/timers.h"
#include "platform/winuser.h"

namespace imaging {

void TVantrelVect::Paint() {
    const bool fastInForce = FastDrawing && AllowFastDrawing;
    if (!FUndoTimer->Enabled() && !fastInForce && plat::IsPrimaryMouseButtonDown()) {
        if (!FUndoTimer->OnTimer()) FUndoTimer->SetOnTimer([this](plat::TObject* s) { FastDrawTimerTick(s); });
        FastDrawing = true;
        FUndoTimer->SetEnabled(true);
    }
    TVantrelView::Paint();
    RefreshTextEditBackground();
    RedrawRubberBands();
    // The paint covered the measure hint: what it saved is stale; draw it again over the new picture.
    if (FHintBitmap) FHintBitmap->SetWidth(1);
    if (FOutlineDelayCountdown <= 0) ShowMeasureHint(FHintPos.X, FHintPos.Y);
}

void TVantrelVect::FastDrawTimerTick(plat::TObject*) {
    if (plat::IsPrimaryMouseButtonDown()) return;
    FUndoTimer->SetEnabled(false);
    FastDrawing = false;
    Update();
}

bool TVantrelVect::FastDrawTimerRunning() const { return FUndoTimer->Enabled(); }

int32_t TVantrelVect::CopyObjectTo(int32_t hobj, TVantrelVect& dest) {
    const TQXVObject* src = GetObjectRecord(hobj);
    if (src == nullptr) return -1;
    // The source's bitmap index means nothing in Dest's table: add without one, then point the
    // copy at a slot of its own holding a copy of the picture. No picture, no slot.
    TQXVObject record = *src;
    record.BitmapIndex = -1;
    int32_t slot = -1;
    const bool wantsBitmap = src->Kind == okBitmap || (src->Kind == okMemo && src->MemoHasBitmap);
    if (wantsBitmap) {
        if (TQXBitmap* picture = GetSharedBitmap(src->BitmapIndex)) {
            auto copy = std::make_unique<TQXBitmap>();
            copy->Assign(picture);
            slot = dest.AllocSharedBitmapSlot();
            dest.FSharedBitmaps[static_cast<size_t>(slot)] = {std::move(copy), 1};
        }
    }
    const int32_t h = dest.AddObjectFromRecord(record);
    if (slot >= 0) {
        if (TQXVObject* o = dest.GetObjectRecord(h))
            o->BitmapIndex = slot;
        else
            dest.ReleaseSharedBitmap(slot);
    }
    dest.Update();
    return h;
}

void TVantrelVect::CopyAllObjectsTo(TVantrelVect& dest) {
    const std::vector<int32_t> order = FDrawOrder;  // Dest may be this view
    for (int32_t h : order) CopyObjectTo(h, dest);
    dest.Update();
}

}  // namespace imaging

// TVantrelProc: attachment, the frame of every operation, the undo and redo lists, flip and
// rotation.
#include "imaging/proc/vantrelproc.h"

#include "imaging/proc/proc_routines.h"
#include "imaging/proc/vantrelproc_dialogparams.h"
#include "imaging/proc/vantrelproc_rotate.h"
#include "platform/graphics.h"
#include "platform/lists.h"
#include "platform/stdctrls.h"

#include <charconv>
#include <cmath>

namespace imaging {

namespace {

// Preference rows of EnsureAllowedFormat: the formats tried, in order, for each current format.
struct TPreferenceRow {
    TQXPixelFormat Items[6];
    int32_t Count;
};
// Indexed by the current format's value; EnsureAllowedFormat checks the index against
// kPixelFormatCount first. Example: a qx16g image asked for {qx8g, qxCMYK} skips qx32f, which is
// not in the set, and converts to qx8g.
const TPreferenceRow kPreferences[kPixelFormatCount] = {
    {{}, 0},                                                       // qxNull
    {{qx8g, qx16g, qx32f, qx24RGB}, 4},                            // qx1g
    {{qx24RGB, qxCMYK, qxRGB48, qxCIELab}, 4},                     // qx8p
    {{qx16g, qx32f, qx24RGB, qxCMYK, qxRGB48}, 5},                 // qx8g
    {{qx32f, qx8g, qxRGB48, qx24RGB, qxCMYK}, 5},                  // qx16g
    {{qxCMYK, qxCIELab, qxRGB48, qx8p, qx16g, qx8g}, 6},           // qx24RGB
    {{qx16g, qx8g, qx24RGB, qxRGB48, qxCIELab}, 5},                // qx32f
    {{qx24RGB, qxRGB48, qxCIELab, qx8g}, 4},                       // qxCMYK
    {{qx24RGB, qxCMYK, qxCIELab, qx16g}, 4},                       // qxRGB48
    {{qx24RGB, qxCMYK, qxRGB48, qx8g}, 4},                         // qxCIELab
    {{qx24RGB, qxCMYK, qxRGB48, qx8g}, 4},                         // qx32RGB
};

// "%f" of the captions: two decimals and a point whatever the locale.
plat::WideString FormatFixed2(double value)
{
    // std::to_chars with fixed format and precision 2 never reads the locale. r.ptr marks the end
    // of the digits, and no terminating zero is written, so the string is built from the range: 45
    // gives "45.00" and 7.5 gives "7.50".
    char buffer[64];
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 2);
    return plat::WideString(buffer, r.ptr);
}

}  // namespace

TVantrelProc::TVantrelProc(plat::TComponent* AOwner)
    : plat::TComponent(AOwner), FOwnBitmap(std::make_unique<TQXBitmap>()), FAutoUndo(AOwner != nullptr),
      FPreviewFont(std::make_unique<plat::TFont>()), FIPDialogParams(std::make_unique<TIPDialogParams>()),
      FDialogStrings(std::make_unique<plat::TStringList>())
{
    // FBitmap starts on the own bitmap, so every operation has a target before anything is
    // attached.
    FBitmap = FOwnBitmap.get();
}

void TVantrelProc::SetPreviewFont(const plat::TFont& value) { FPreviewFont->Assign(value); }

std::unique_ptr<TVantrelProc> TVantrelProc::CreateFromBitmap(TQXBitmap* bitmap)
{
    auto proc = std::make_unique<TVantrelProc>(nullptr);
    proc->SetAutoUndo(false);
    proc->SetAttachedBitmap(bitmap);
    return proc;
}

TVantrelProc::~TVantrelProc()
{
    Destroying();
    // The view registration goes first, so the view's change handler cannot call back into a
    // processor being torn down.
    DetachView();
    if (FAttachedTImage != nullptr) FAttachedTImage->RemoveFreeNotification(this);
    ClearUndoList();
    ClearRedoList();
}

// ---- The frame of every operation ----

bool TVantrelProc::PrepareBitmap(TQXPixelFormatSet allowed)
{
    if (FBitmap == nullptr) return false;
    // Rewrapping comes before the format check, so the check reads the platform bitmap's current
    // format and size, not a stale wrapper.
    RewrapTBitmap();
    return EnsureAllowedFormat(allowed);
}

bool TVantrelProc::EnsureAllowedFormat(TQXPixelFormatSet allowed)
{
    const TQXPixelFormat current = FBitmap->GetPixelFormat();
    // The current < 16 guard keeps the shift inside the 16-bit set. A format already in the set
    // needs no conversion.
    if (allowed == 0 || (current < 16 && (allowed & PixelFormatBit(current)) != 0)) return true;
    if (!FAutoConvertFormat) return false;
    TQXPixelFormat target = qxNull;
    bool found = false;
    if (current < kPixelFormatCount) {
        const TPreferenceRow& row = kPreferences[current];
        for (int32_t i = 0; i < row.Count && !found; ++i)
            if ((allowed & PixelFormatBit(row.Items[i])) != 0) {
                target = row.Items[i];
                found = true;
            }
    }
    // Fallback when the row names no allowed format: the highest-numbered allowed format wins.
    // Example: qx1g with only qxCMYK allowed finds nothing in its row and converts to qxCMYK.
    for (int32_t f = kPixelFormatCount - 1; f >= 0 && !found; --f)
        if ((allowed & PixelFormatBit(TQXPixelFormat(f))) != 0) {
            target = TQXPixelFormat(f);
            found = true;
        }
    if (!found) return false;  // only bits of formats that do not exist
    FBitmap->SetPixelFormat(target);
    return true;
}

void TVantrelProc::DoFinishWork()
{
    // Progress reaches 100 before OnFinishWork, so a listener sees the bar complete before the
    // finish event.
    if (OnProgress) OnProgress(this, 100);
    if (OnFinishWork) OnFinishWork(this);
}

// ---- Undo and redo ----

plat::WideString TVantrelProc::GetUndoCaption(int32_t position) const
{
    if (position < 0 || position >= GetUndoCount()) return {};
    // Position to index: with 3 entries, position 0 reads index 2 (the newest) and position 2
    // reads index 0.
    return FUndo[FUndo.size() - 1 - size_t(position)].Caption;
}

plat::WideString TVantrelProc::GetRedoCaption(int32_t position) const
{
    if (position < 0 || position >= GetRedoCount()) return {};
    return FRedo[FRedo.size() - 1 - size_t(position)].Caption;
}

TQXUndoSource TVantrelProc::GetUndoSource(int32_t index) const
{
    if (index < 0 || index >= GetUndoCount()) return qxuUnknown;
    // With 3 entries, GetUndoSource(0) describes the entry that GetUndoCaption(2) names.
    return FUndo[size_t(index)].Source;
}

bool TVantrelProc::PushState(std::vector<TEntry>& list, TQXUndoSource source)
{
    // A limit of 0 keeps both lists empty. SetUndoLimit turns negatives into 0.
    if (FUndoLimit <= 0) return false;
    std::unique_ptr<plat::TObject> saved;
    if (source == qxuImage) {
        if (!PrepareBitmap(0)) return false;
        // Images below 2 by 2 pixels make no entry.
        if (FBitmap->GetWidth() < 2 || FBitmap->GetHeight() < 2) return false;
        auto copy = std::make_unique<TQXBitmap>();
        copy->SetMemoryThreshold(0);
        copy->SetLocation(FUndoLocation);
        copy->Assign(FBitmap);
        // The layer it came from, so that the restore finds it again; -1 without layers.
        copy->SetUserValue(CurrentViewLayer());
        saved = std::move(copy);
    } else {
        // Selections and layers are saved through a single-image view only.
        saved = SaveViewState(source);
        if (!saved) return false;
    }
    while (list.size() >= size_t(FUndoLimit)) list.erase(list.begin());
    // The caption stays empty here; SetNewestCaption labels the entry right after a successful
    // push.
    list.push_back(TEntry{std::move(saved), source, {}});
    return true;
}

void TVantrelProc::SaveUndo(TQXUndoSource source) { SaveUndoEntry(source); }

bool TVantrelProc::SaveUndoEntry(TQXUndoSource source)
{
    if (FUndoLimit <= 0) return false;
    if (source == qxuImage && !PrepareBitmap(0)) return false;
    const bool made = PushState(FUndo, source);
    // OnSaveUndo fires whenever the limit and the format check pass, even if PushState made no
    // entry (a tiny image, or a view with no state to give).
    if (OnSaveUndo) OnSaveUndo(this, source);
    return made;
}

void TVantrelProc::SetNewestCaption(std::vector<TEntry>& list, const plat::WideString& caption)
{
    // Callers run this only after a push succeeded, so the back entry is the one just made.
    if (!list.empty()) list.back().Caption = caption;
}

void TVantrelProc::SaveUndoWithCaption(const plat::WideString& caption, TQXUndoSource source)
{
    if (!PrepareBitmap(0) || FBitmap->GetWidth() < 2 || FBitmap->GetHeight() < 2) return;
    if (SaveUndoEntry(source)) SetNewestCaption(FUndo, caption);
}

void TVantrelProc::DropNewestUndo()
{
    if (!FUndo.empty()) FUndo.pop_back();
}

void TVantrelProc::ClearUndoList() { FUndo.clear(); }

// The entry stays in the list after the restore; DropNewestUndo removes it.
void TVantrelProc::Undo(bool saveRedo) { RestoreUndoEntry(0, saveRedo); }

void TVantrelProc::RestoreEntry(TEntry& entry)
{
    if (entry.Source != qxuImage) {
        RestoreViewState(entry.Source, entry.Saved.get());
        return;
    }
    auto* saved = dynamic_cast<TQXBitmap*>(entry.Saved.get());
    if (saved == nullptr) return;
    // UserValue holds the layer index saved by PushState. With -1, LayerBitmapFor answers null and
    // the working bitmap takes the copy.
    if (TQXBitmap* layerBitmap = LayerBitmapFor(saved->UserValue()))
        layerBitmap->Assign(saved);
    else
        FBitmap->Assign(saved);
    // Only image restores notify here; view-state restores return before this line.
    NotifyChanged();
}

void TVantrelProc::RestoreUndoEntry(int32_t position, bool saveRedo)
{
    if (!PrepareBitmap(0) || position < 0 || position >= GetUndoCount()) return;
    // The reference points into FUndo, while SaveRedo pushes onto FRedo, so the push cannot move
    // this entry.
    TEntry& entry = FUndo[FUndo.size() - 1 - size_t(position)];
    // The redo state is saved before the restore, so it holds the image being replaced; in the
    // other order it would hold the undone state.
    if (saveRedo) SaveRedo(entry.Source);
    RestoreEntry(entry);
}

void TVantrelProc::SaveRedo(TQXUndoSource source) { PushState(FRedo, source); }

void TVantrelProc::SaveRedoWithCaption(const plat::WideString& caption, TQXUndoSource source)
{
    if (!PrepareBitmap(0) || FBitmap->GetWidth() < 2 || FBitmap->GetHeight() < 2) return;
    // Unlike SaveUndoWithCaption, no OnSaveUndo event fires here.
    if (PushState(FRedo, source)) SetNewestCaption(FRedo, caption);
}

void TVantrelProc::ClearRedoList() { FRedo.clear(); }

void TVantrelProc::DropNewestRedo()
{
    if (!FRedo.empty()) FRedo.pop_back();
}

void TVantrelProc::Redo() { RestoreRedoEntry(0); }

void TVantrelProc::RestoreRedoEntry(int32_t position)
{
    if (!PrepareBitmap(0) || position < 0 || position >= GetRedoCount()) return;
    // The redo entry stays in the list, and no undo entry is saved for the state it replaces.
    RestoreEntry(FRedo[FRedo.size() - 1 - size_t(position)]);
}

void TVantrelProc::DeleteUndo(int32_t position)
{
    if (position < 0 || position >= GetUndoCount()) return;
    // Example: with 4 entries, position 1 erases index 2.
    FUndo.erase(FUndo.begin() + std::ptrdiff_t(FUndo.size() - 1 - size_t(position)));
}

// ---- Flip and rotation ----

void TVantrelProc::Flip(int32_t direction)
{
    if (!PrepareBitmap(0)) return;
    // SaveUndoWithCaption checks the size again, so an image below 2 by 2 pixels is flipped
    // without an undo entry.
    if (FAutoUndo) SaveUndoWithCaption(u"Flip", qxuImage);
    FlipBitmap(*FBitmap, direction);
    NotifyChanged();
    DoFinishWork();
}

void TVantrelProc::Rotate(double angle, bool antiAlias, uint8_t quality, plat::TColor background)
{
    // Zero, NaN and infinite angles leave before any rewrap, undo entry or event.
    if (angle == 0 || !std::isfinite(angle) || !PrepareBitmap(0) || FBitmap->IsEmpty()) return;
    // Example caption: an angle of 30 gives "Rotate 30.00".
    if (FAutoUndo) SaveUndoWithCaption(u"Rotate " + FormatFixed2(angle), qxuImage);
    if (background == -1) background = Background();
    TQXBitmap& image = *FBitmap;
    const TQXPixelFormat format = image.GetPixelFormat();
    // The alpha channel is turned on its own, as a plain 8-bit image with 0 where nothing maps.
    std::unique_ptr<TQXBitmap> alpha = image.AttachAlphaChannel(nullptr);
    // Branch examples: qx8g is always nearest; qx24RGB with quality 2 at 45 degrees takes
    // RotateHQ24; qx24RGB at 90 degrees, and qx1g, take the shear path.
    if (!antiAlias || (format != qx24RGB && format != qx1g)) {
        RotateNearestInPlace(image, background, this, OnProgress, angle);
        if (alpha) RotateNearestInPlace(*alpha, 0, nullptr, nullptr, angle);
    } else if (quality != 0 && format == qx24RGB && !IsMultipleOf90(angle)) {
        RotateHQ24(image, background, quality, this, OnProgress, angle);
        if (alpha) RotateHQ8(*alpha, 0, quality, angle);
    } else {
        const TQXRGB rgb = TColorToRGB(background);
        // The colour is packed as 0x00RRGGBB: r=255, g=128, b=0 gives 0xFF8000.
        const uint32_t packed = uint32_t(rgb.b) | uint32_t(rgb.g) << 8 | uint32_t(rgb.r) << 16;
        RotateShear(image, antiAlias, this, OnProgress, packed, angle);
        if (alpha) {
            if (format == qx1g)
                Rotate8Nearest(*alpha, 0, angle);
            else
                RotateShear8(*alpha, antiAlias, 0, this, OnProgress, angle);
        }
    }
    // When the image and its channel did not turn alike (no memory for one of them), a channel
    // of the other shape would misplace every value: it is left off.
    if (alpha && alpha->GetWidth() == image.GetWidth() && alpha->GetHeight() == image.GetHeight()) {
        alpha->RecomputeFull();
        image.AttachAlphaChannel(std::move(alpha));
    }
    // Listeners are notified after the alpha channel is back, so they see the finished image.
    NotifyChanged();
    DoFinishWork();
}

}  // namespace imaging

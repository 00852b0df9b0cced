// Object undo of the vector view: snapshots of the whole object set, kept in the view's own list
// (separated mode) or as entries of the view's image processor (shared mode).
#include "imaging/proc/vantrelproc.h"
#include "imaging/vect/qxvect.h"
#include "platform/streams.h"

namespace imaging {

void TVantrelVect::SaveObjUndo() {
    // A limit of 0 or below keeps nothing, and must not trim an (empty) list either.
    if (ObjUndoLimit <= 0) return;
    auto stream = std::make_unique<plat::TMemoryStream>();
    SaveObjectsToStream(*stream);
    while (!FObjUndoList.empty() && ObjUndoCount() >= ObjUndoLimit) FObjUndoList.erase(FObjUndoList.begin());
    FObjUndoList.push_back(std::move(stream));
    if (GetOnSaveUndo()) GetOnSaveUndo()(this, qxuObject);
}

void TVantrelVect::DropLastObjUndo() {
    if (!FObjUndoList.empty()) FObjUndoList.pop_back();
}

void TVantrelVect::ClearObjUndo() { FObjUndoList.clear(); }

plat::TStream* TVantrelVect::ObjUndoSnapshot(int32_t index) {
    if (index < 0 || index >= ObjUndoCount()) return nullptr;
    return FObjUndoList[static_cast<size_t>(index)].get();
}

void TVantrelVect::BeginAutoUndo() {
    AutoUndoPending = ObjAutoUndo;
    FAutoUndoStored = 0;
    if (!ObjAutoUndo) return;
    if (ObjUndoMode == qxumSeparated) {
        const size_t before = FObjUndoList.size();
        plat::TStream* newest = FObjUndoList.empty() ? nullptr : FObjUndoList.back().get();
        SaveObjUndo();
        // With the limit reached the count stays; a new newest snapshot still marks the save.
        if (FObjUndoList.size() != before || (!FObjUndoList.empty() && FObjUndoList.back().get() != newest))
            FAutoUndoStored = 1;
        return;
    }
    TVantrelProc* proc = GetProc();
    if (proc == nullptr) return;
    proc->SaveUndo(qxuObject);
    const int32_t n = proc->GetUndoCount();
    if (proc->UndoLimit() > 0 && n > 0 && proc->GetUndoSource(n - 1) == qxuObject) FAutoUndoStored = 2;
}

void TVantrelVect::EndAutoUndo() {
    const uint8_t stored = FAutoUndoStored;
    const bool pending = AutoUndoPending;
    FAutoUndoStored = 0;
    AutoUndoPending = false;
    if (!pending || ObjectsChanged || stored == 0) return;
    if (stored == 1) {
        DropLastObjUndo();
        return;
    }
    TVantrelProc* proc = GetProc();
    if (proc == nullptr) return;
    // The newest object entry is the one this press made: nothing else is saved during a press.
    for (int32_t i = proc->GetUndoCount() - 1; i >= 0; --i) {
        if (proc->GetUndoSource(i) != qxuObject) continue;
        proc->DeleteUndo(proc->GetUndoCount() - 1 - i);
        return;
    }
}

}  // namespace imaging

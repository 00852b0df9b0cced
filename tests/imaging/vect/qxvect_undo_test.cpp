// Object undo of the vector view (own list and the processor's entries), automatic snapshots
// dropped when a press changed nothing, and copying objects with their pictures between views.
#include "imaging/vect/qxvect.h"

#include "imaging/core/qxbitmap.h"
#include "imaging/proc/vantrelproc.h"
#include "platform/streams.h"

#include <gtest/gtest.h>

#include <memory>

using namespace imaging;

namespace {

std::unique_ptr<TVantrelVect> MakeView() {
    auto v = std::make_unique<TVantrelVect>(nullptr);
    v->GetCurrentQXBitmap()->Allocate(40, 30, qx24RGB);
    return v;
}

int32_t AddBox(TVantrelVect& v, int32_t left) {
    TQXVObject& t = v.TemplateObject();
    t.Kind = okBox;
    t.Left = left, t.Top = 2, t.Right = left + 5, t.Bottom = 8;
    return v.AddObjectFromRecord(t);
}

// Objects a snapshot holds, loaded into a fresh view.
int32_t ObjectsIn(plat::TStream* snapshot) {
    if (snapshot == nullptr) return -1;
    auto v = MakeView();
    snapshot->SetPosition(0);
    if (!v->LoadObjectsFromStream(*snapshot)) return -1;
    return v->ObjectCount();
}

TEST(ObjUndo, LimitBoundsTheListAndZeroOrBelowKeepsNothing) {
    struct Case { int32_t limit, kept, fired; } cases[] = {{1, 1, 3}, {0, 0, 0}, {-1, 0, 0}, {2, 2, 3}};
    for (const Case& c : cases) {
        auto v = MakeView();
        v->ObjUndoLimit = c.limit;
        int fired = 0;
        v->SetOnSaveUndo([&](plat::TObject*, TQXUndoSource s) { fired += s == qxuObject; });
        for (int i = 0; i < 3; ++i) {
            AddBox(*v, i * 6);
            v->SaveObjUndo();
        }
        EXPECT_EQ(v->ObjUndoCount(), c.kept) << "limit " << c.limit;
        EXPECT_EQ(fired, c.fired) << "limit " << c.limit;
        // The newest snapshot is the last one taken: three objects.
        if (c.kept > 0) {
            EXPECT_EQ(ObjectsIn(v->ObjUndoSnapshot(c.kept - 1)), 3);
        }
    }
}

// One mouse interaction as the mouse handling runs it: the press clears the change mark and
// begins the automatic snapshot, the release ends it.
void Press(TVantrelVect& v, bool change) {
    v.ObjectsChanged = false;
    v.BeginAutoUndo();
    if (change) {
        AddBox(v, 20);
        v.DoVectorialChanged();
    }
    v.EndAutoUndo();
}

TEST(ObjUndo, SeparatedAutoUndoDropsOnlyWhatThisPressStored) {
    auto v = MakeView();
    v->ObjAutoUndo = true;
    v->ObjUndoLimit = 3;
    Press(*v, true);
    ASSERT_EQ(v->ObjUndoCount(), 1);
    Press(*v, false);
    EXPECT_EQ(v->ObjUndoCount(), 1);
    // With the limit at 0 nothing is stored, so the earlier interaction's snapshot stays.
    v->ObjUndoLimit = 0;
    Press(*v, false);
    EXPECT_EQ(v->ObjUndoCount(), 1);
    // Without automatic undo a press neither stores nor drops.
    v->ObjAutoUndo = false;
    v->ObjUndoLimit = 3;
    Press(*v, false);
    EXPECT_EQ(v->ObjUndoCount(), 1);
    // Dropping from an empty list does nothing.
    v->ClearObjUndo();
    v->DropLastObjUndo();
    EXPECT_EQ(v->ObjUndoCount(), 0);
}

TEST(ObjUndo, SharedAutoUndoUsesTheProcessorsList) {
    auto v = MakeView();
    v->ObjAutoUndo = true;
    v->ObjUndoMode = qxumShared;
    TVantrelProc* proc = v->GetProc();
    proc->SetUndoLimit(3);
    Press(*v, true);
    ASSERT_EQ(proc->GetUndoCount(), 1);
    EXPECT_EQ(proc->GetUndoSource(0), qxuObject);
    EXPECT_EQ(v->ObjUndoCount(), 0);
    Press(*v, false);
    EXPECT_EQ(proc->GetUndoCount(), 1);
    // A processor limit of 0 stores nothing at the press: the earlier entry must survive.
    proc->SetUndoLimit(0);
    Press(*v, false);
    EXPECT_EQ(proc->GetUndoCount(), 1);
}

TEST(ObjUndo, ProcessorUndoAndRedoRestoreObjectsAndLayers) {
    for (TQXUndoSource source : {qxuObject, qxuObjectsAndLayers}) {
        auto v = MakeView();
        AddBox(*v, 0);
        AddBox(*v, 10);
        TVantrelProc* proc = v->GetProc();
        proc->SetUndoLimit(2);
        proc->SaveUndo(source);
        ASSERT_EQ(proc->GetUndoCount(), 1) << int(source);
        v->RemoveAllObjects();
        AddBox(*v, 30);
        proc->Undo(true);
        EXPECT_EQ(v->ObjectCount(), 2) << int(source);
        EXPECT_EQ(v->GetObjectRecord(1)->Left, 10) << int(source);
        proc->Redo();
        EXPECT_EQ(v->ObjectCount(), 1) << int(source);
        EXPECT_EQ(v->GetObjectRecord(0)->Left, 30) << int(source);
    }
}

TEST(ObjUndo, ObjectsAndLayersEntryRestoresTheLayerSet) {
    auto v = MakeView();
    AddBox(*v, 0);
    const int32_t layers = v->GetLayerCount();
    TVantrelProc* proc = v->GetProc();
    proc->SaveUndo(qxuObjectsAndLayers);
    v->AddLayer();
    ASSERT_EQ(v->GetLayerCount(), layers + 1);
    proc->Undo(false);
    EXPECT_EQ(v->GetLayerCount(), layers);
    EXPECT_EQ(v->ObjectCount(), 1);
}

void FillBitmap(TQXBitmap& b, uint8_t value) {
    for (int y = 0; y < b.GetHeight(); ++y) {
        auto* p = static_cast<uint8_t*>(b.GetScanline(y));
        std::fill(p, p + b.GetWidth() * 3, value);
    }
}

TEST(CopyObjects, EachCopyGetsItsOwnPictureSlotAndNoneWithoutPicture) {
    auto src = MakeView();
    auto dst = MakeView();
    // The source's table is longer than Dest's: its index would fall past Dest's table.
    TQXBitmap a(4, 4, qx24RGB), b(6, 6, qx24RGB);
    FillBitmap(a, 10);
    FillBitmap(b, 200);
    src->SetShareBitmaps(false);
    TQXVObject& t = src->TemplateObject();
    t.Kind = okBitmap;
    t.Left = 0, t.Top = 0, t.Right = 8, t.Bottom = 8;
    const int32_t first = src->AddObjectFromRecord(t);
    src->SetObjBitmap(first, &a);
    const int32_t withPicture = src->AddObjectFromRecord(t);
    src->SetObjBitmap(withPicture, &b);
    const int32_t without = src->AddObjectFromRecord(t);
    src->SetObjBitmap(without, nullptr);
    ASSERT_EQ(src->GetObjectRecord(without)->BitmapIndex, -1);

    const int32_t slotsBefore = dst->SharedBitmapCount();
    std::vector<int32_t> refsBefore;
    for (int32_t i = 0; i < slotsBefore; ++i) refsBefore.push_back(dst->SharedBitmapRefCount(i));

    const int32_t h = src->CopyObjectTo(withPicture, *dst);
    const int32_t slot = dst->GetObjectRecord(h)->BitmapIndex;
    ASSERT_GE(slot, 0);
    EXPECT_EQ(dst->SharedBitmapRefCount(slot), 1);
    for (int32_t i = 0; i < slotsBefore; ++i) EXPECT_EQ(dst->SharedBitmapRefCount(i), refsBefore[size_t(i)]) << i;
    TQXBitmap* copy = dst->GetSharedBitmap(slot);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->GetWidth(), 6);
    EXPECT_EQ(static_cast<uint8_t*>(copy->GetScanline(0))[0], 200);

    // Changing the source's picture leaves the copy alone.
    FillBitmap(*src->GetSharedBitmap(src->GetObjectRecord(withPicture)->BitmapIndex), 0);
    EXPECT_EQ(static_cast<uint8_t*>(copy->GetScanline(0))[0], 200);

    const int32_t slotsNow = dst->SharedBitmapCount();
    const int32_t h2 = src->CopyObjectTo(without, *dst);
    EXPECT_EQ(dst->GetObjectRecord(h2)->BitmapIndex, -1);
    EXPECT_EQ(dst->SharedBitmapCount(), slotsNow);
}

TEST(Notifications, BeforeChangeFiresOncePerChange) {
    auto v = MakeView();
    std::string log;
    v->OnBeforeVectorialChanged = [&](plat::TObject*) { log += 'b'; };
    v->OnVectorialChanged = [&](plat::TObject*) { log += 'c'; };
    v->DoBeforeVectorialChanged();
    v->DoBeforeVectorialChanged();
    v->DoVectorialChanged();
    v->DoBeforeVectorialChanged();
    v->DoVectorialChanged();
    EXPECT_EQ(log, "bcbc");
    EXPECT_TRUE(v->ObjectsChanged);
}

}  // namespace

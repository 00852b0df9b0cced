#include "imaging/core/qxbitmap.h"
#include "imaging/proc/vantrelproc.h"
#include "imaging/core/qxmask.h"
#include "imaging/views/qxlayer.h"
#include "imaging/views/qxview.h"
#include "imaging/views/vantrelview.h"
#include "platform/graphics.h"
#include "platform/stdctrls.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using namespace imaging;

class TCountingView : public TQXView {
public:
    using TQXView::TQXView;
    TQXBitmap* GetCurrentQXBitmap() override { return Current; }
    plat::TBitmap* GetCurrentTBitmap() override { return CurrentT; }
    TQXBitmap* GetAlphaChannel() override { return nullptr; }
    bool HasAlphaChannel() override { return false; }
    void RemoveAlphaChannel(bool) override {}
    void LockPaint() override {}
    int UnlockPaint() override { return 0; }
    int ReleasePaintLock() override { return 0; }
    void Update() override { ++Updates; }
    void DoImageChange() override { ++ImageChanges; }

    TQXBitmap* Current = nullptr;
    plat::TBitmap* CurrentT = nullptr;
    int Updates = 0;
    int ImageChanges = 0;
};

// Left half black, right half white: a flip shows in the corner pixels.
void HalfAndHalf(TQXBitmap& b, int32_t w = 8, int32_t h = 4) {
    ASSERT_TRUE(b.Allocate(w, h, qx24RGB));
    for (int32_t y = 0; y < h; ++y) {
        uint8_t* row = b.GetScanline(y);
        for (int32_t x = 0; x < w; ++x)
            row[3 * x] = row[3 * x + 1] = row[3 * x + 2] = x < w / 2 ? 0 : 255;
    }
}

TEST(VantrelProcView, WorksOnTheViewsBitmapAndFollowsIt) {
    TQXBitmap a, b;
    HalfAndHalf(a);
    HalfAndHalf(b);
    auto view = std::make_unique<TCountingView>(nullptr);
    view->Current = &a;
    TVantrelProc proc(nullptr);
    proc.SetAutoUndo(true);
    proc.SetAttachedVantrel(view.get());
    EXPECT_EQ(proc.WorkingBitmap(), &a);
    EXPECT_EQ(view->BitmapChangeHandlerCount(), 1);

    proc.Flip(0);
    EXPECT_EQ(a.GetPixelRGB(0, 0).r, 255);
    EXPECT_EQ(view->Updates, 1);
    EXPECT_EQ(view->ImageChanges, 1);
    proc.Undo(false);
    EXPECT_EQ(a.GetPixelRGB(0, 0).r, 0);
    EXPECT_EQ(view->Updates, 2);

    // The background is the view's.
    view->SetBackground(plat::clRed);
    EXPECT_EQ(proc.Background(), plat::clRed);
    proc.SetBackground(plat::clBlue);
    EXPECT_EQ(view->Background(), plat::clBlue);

    // A caller's bitmap cannot push the view out by null.
    proc.SetAttachedBitmap(nullptr);
    EXPECT_EQ(proc.WorkingBitmap(), &a);

    // Code 0: the view's new bitmap.
    view->Current = &b;
    view->CallBitmapChangeHandlers();
    EXPECT_EQ(proc.WorkingBitmap(), &b);

    // A view with only a platform bitmap: ours wraps it, and operations reach the picture.
    plat::TBitmap picture;
    {
        TQXBitmap fill;
        fill.EncapsulateTBitmap(&picture, false);
        HalfAndHalf(fill);
    }
    view->Current = nullptr;
    view->CurrentT = &picture;
    view->CallBitmapChangeHandlers();
    EXPECT_EQ(proc.AttachedTBitmap(), &picture);
    proc.Flip(0);
    {
        TQXBitmap look;
        look.EncapsulateTBitmap(&picture, false);
        EXPECT_EQ(look.GetPixelRGB(0, 0).r, 255);
    }
    // Back to the view's bitmap: the wrapper goes, the picture stays.
    view->Current = &a;
    view->CallBitmapChangeHandlers();
    EXPECT_EQ(proc.WorkingBitmap(), &a);
    EXPECT_EQ(proc.AttachedTBitmap(), nullptr);
    EXPECT_EQ(picture.Width(), 8);

    // Code 1: the view is forgotten; the processor goes on with a bitmap of its own.
    view.reset();
    EXPECT_EQ(proc.AttachedVantrel(), nullptr);
    EXPECT_NE(proc.WorkingBitmap(), &a);
    HalfAndHalf(*proc.WorkingBitmap());
    proc.Flip(1);
    EXPECT_EQ(a.GetWidth(), 8);  // the bitmaps the view lent were never freed
    EXPECT_EQ(b.GetWidth(), 8);

    // Detaching by hand drops the registration.
    TCountingView other(nullptr);
    other.Current = &b;
    proc.SetAttachedVantrel(&other);
    proc.SetAttachedBitmap(&a);
    EXPECT_EQ(other.BitmapChangeHandlerCount(), 0);
    EXPECT_EQ(proc.AttachedVantrel(), nullptr);
    EXPECT_EQ(proc.WorkingBitmap(), &a);
}

TEST(VantrelProcView, APictureControlIsWrappedAndForgotten) {
    auto image = std::make_unique<plat::TImage>(nullptr);
    {
        TQXBitmap fill;
        fill.EncapsulateTBitmap(&image->Picture(), false);
        HalfAndHalf(fill, 6, 3);
    }
    TQXBitmap mine;
    TVantrelProc proc(nullptr);
    proc.SetAttachedBitmap(&mine);
    // The caller's bitmap is not turned into the wrapper.
    proc.SetAttachedTImage(image.get());
    EXPECT_NE(proc.WorkingBitmap(), &mine);
    EXPECT_EQ(proc.AttachedTBitmap(), &image->Picture());
    image->Picture().SetModified(false);
    proc.Flip(0);
    EXPECT_TRUE(image->Picture().Modified());
    {
        TQXBitmap look;
        look.EncapsulateTBitmap(&image->Picture(), false);
        EXPECT_EQ(look.GetPixelRGB(0, 0).r, 255);
    }
    // The picture going leaves no reference behind; later operations do nothing harmful.
    image.reset();
    EXPECT_EQ(proc.AttachedTImage(), nullptr);
    EXPECT_EQ(proc.AttachedTBitmap(), nullptr);
    proc.Flip(0);
    proc.Rotate(90, false, 0, -1);
    EXPECT_EQ(mine.GetWidth(), 0);
}

TEST(VantrelProcView, OperationsKeepToTheViewsSelection) {
    TVantrelView view(nullptr);
    TQXBitmap& image = *view.GetCurrentQXBitmap();
    ASSERT_TRUE(image.Allocate(12, 9, qx24RGB));
    image.Fill(0);
    view.SyncLayers();
    TVantrelProc proc(nullptr);
    proc.SetAttachedVantrel(&view);

    // No selection: the whole image.
    TQXWorkArea whole = proc.GetWorkArea();
    EXPECT_EQ(whole.X2, 12);
    EXPECT_EQ(whole.Y2, 9);
    EXPECT_EQ(whole.Mask, nullptr);

    view.SetSelectionBase(qxsbBitmap);
    view.Select(3, 2, 8, 6);
    ASSERT_TRUE(view.Selected());
    const TQXWorkArea area = proc.GetWorkArea();
    ASSERT_NE(area.Mask, nullptr);
    EXPECT_EQ(area.X1, view.SelectionMask()->Left());
    EXPECT_EQ(area.Y1, view.SelectionMask()->Top());
    EXPECT_EQ(area.X2, view.SelectionMask()->Right() + 1);
    EXPECT_EQ(area.Y2, view.SelectionMask()->Bottom() + 1);
    EXPECT_GT(area.PointCount, 0);

    // Filling touches what the mask selects and nothing else.
    proc.Fill(0xFF8000);
    for (int32_t y = 0; y < 9; ++y)
        for (int32_t x = 0; x < 12; ++x) {
            const bool selected = view.SelectionMask()->GetPixel(x, y) != 0;
            const TQXRGB p = image.GetPixelRGB(x, y);
            EXPECT_EQ(p.r, selected ? 255 : 0) << x << "," << y;
            EXPECT_EQ(p.g, selected ? 128 : 0) << x << "," << y;
        }
    EXPECT_EQ(image.GetPixelRGB(4, 3).r, 255);
    EXPECT_EQ(image.GetPixelRGB(0, 0).r, 0);

    // A selection mask left over from a larger image never reaches past the image.
    ASSERT_TRUE(image.Allocate(5, 4, qx24RGB));
    const TQXWorkArea held = proc.GetWorkArea();
    EXPECT_LE(held.X2, 5);
    EXPECT_LE(held.Y2, 4);
    proc.Fill(0x00FF00);

    view.Deselect();
    EXPECT_EQ(proc.GetWorkArea().Mask, nullptr);
}

// A view of two layers: layer 0 grey 10, layer 1 grey 200 of another size; layer 1 current.
void TwoLayers(TVantrelView& view) {
    TQXBitmap& base = *view.GetCurrentQXBitmap();
    ASSERT_TRUE(base.Allocate(10, 8, qx24RGB));
    base.Fill(double(plat::TColor(0x0A0A0A)));
    view.SyncLayers();
    ASSERT_EQ(view.AddLayer(), 1);
    TQXBitmap& top = *view.GetLayer(1)->Bitmap;
    ASSERT_TRUE(top.Allocate(6, 4, qx24RGB));
    top.Fill(double(plat::TColor(0xC8C8C8)));
    view.SyncLayers();
}

TEST(VantrelProcView, ViewUndoEntriesGoBackToTheirLayers) {
    TVantrelView view(nullptr);
    TwoLayers(view);
    TVantrelProc proc(nullptr);
    proc.SetUndoLimit(4);
    proc.SetAttachedVantrel(&view);
    ASSERT_EQ(proc.WorkingBitmap(), view.GetLayer(1)->Bitmap);

    // An image entry made on layer 1 restores layer 1 even when layer 0 is current by then.
    proc.SaveUndo(qxuImage);
    proc.Fill(0x0000FF);
    EXPECT_EQ(view.GetLayer(1)->Bitmap->GetPixelRGB(2, 2).b, 255);
    view.SetCurrentLayer(0);
    ASSERT_EQ(proc.WorkingBitmap(), view.GetLayer(0)->Bitmap);
    proc.Undo(false);
    EXPECT_EQ(view.GetLayer(1)->Bitmap->GetPixelRGB(2, 2).b, 200);
    EXPECT_EQ(view.GetLayer(0)->Bitmap->GetPixelRGB(2, 2).b, 10);
    proc.ClearUndoList();

    // Layer entries: properties of every layer; a full entry also the current layer's pixels.
    view.SetCurrentLayer(1);
    proc.SaveUndo(qxuFullLayer);
    proc.SaveUndo(qxuLayer);
    ASSERT_EQ(proc.GetUndoCount(), 2);
    view.GetLayer(1)->PosX = 33;
    view.GetLayer(0)->Transparency = 7;
    view.GetLayer(1)->Bitmap->Fill(0);
    proc.Undo(false);  // qxuLayer
    EXPECT_EQ(view.GetLayer(1)->PosX, 0);
    EXPECT_EQ(view.GetLayer(0)->Transparency, 255);
    EXPECT_EQ(view.GetLayer(1)->Bitmap->GetPixelRGB(1, 1).r, 0);
    proc.RestoreUndoEntry(1, false);  // qxuFullLayer
    EXPECT_EQ(view.GetLayer(1)->Bitmap->GetPixelRGB(1, 1).r, 200);
    proc.ClearUndoList();

    // The whole stack: a layer added afterwards goes again.
    proc.SaveUndo(qxuObjectsAndLayers);
    view.AddLayer();
    ASSERT_EQ(view.GetLayerCount(), 3);
    proc.Undo(false);
    EXPECT_EQ(view.GetLayerCount(), 2);

    // A selection entry brings the selection back.
    proc.ClearUndoList();
    view.SetSelectionBase(qxsbBitmap);
    view.Select(1, 1, 5, 4);
    const int32_t left = view.GetSelectionLeft(), right = view.GetSelectionRight();
    proc.SaveUndo(qxuSelection);
    view.Deselect();
    ASSERT_FALSE(view.Selected());
    proc.Undo(false);
    EXPECT_TRUE(view.Selected());
    EXPECT_EQ(view.GetSelectionLeft(), left);
    EXPECT_EQ(view.GetSelectionRight(), right);

    // Kinds this view has no stream for, and any view kind without a single-image view, make
    // no entry.
    proc.ClearUndoList();
    proc.SaveUndo(qxuObject);
    EXPECT_EQ(proc.GetUndoCount(), 0);
    TCountingView plain(nullptr);
    TQXBitmap bitmap;
    HalfAndHalf(bitmap);
    plain.Current = &bitmap;
    proc.SetAttachedVantrel(&plain);
    for (TQXUndoSource kind : {qxuSelection, qxuLayer, qxuFullLayer, qxuObjectsAndLayers})
        proc.SaveUndo(kind);
    EXPECT_EQ(proc.GetUndoCount(), 0);
}

}  // namespace

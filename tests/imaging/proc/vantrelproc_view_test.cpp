#include "imaging/core/qxbitmap.h"
#include "imaging/proc/vantrelproc.h"
#include "imaging/core/qxmask.h"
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

// A single-image view showing a bitmap of the test's.
class TShowingView : public TVantrelView {
public:
    using TVantrelView::TVantrelView;
    TQXBitmap* GetCurrentQXBitmap() override { return &Image; }
    TQXBitmap Image;
};

TEST(VantrelProcView, OperationsKeepToTheViewsSelection) {
    TShowingView view(nullptr);
    ASSERT_TRUE(view.Image.Allocate(12, 9, qx24RGB));
    view.Image.Fill(0);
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
            const TQXRGB p = view.Image.GetPixelRGB(x, y);
            EXPECT_EQ(p.r, selected ? 255 : 0) << x << "," << y;
            EXPECT_EQ(p.g, selected ? 128 : 0) << x << "," << y;
        }
    EXPECT_EQ(view.Image.GetPixelRGB(4, 3).r, 255);
    EXPECT_EQ(view.Image.GetPixelRGB(0, 0).r, 0);

    // A selection mask left over from a larger image never reaches past the image.
    ASSERT_TRUE(view.Image.Allocate(5, 4, qx24RGB));
    const TQXWorkArea held = proc.GetWorkArea();
    EXPECT_LE(held.X2, 5);
    EXPECT_LE(held.Y2, 4);
    proc.Fill(0x00FF00);

    view.Deselect();
    EXPECT_EQ(proc.GetWorkArea().Mask, nullptr);
}

}  // namespace

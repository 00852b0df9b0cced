// The single-image view's zoom, origin, scroll bars, wheel, Update and paint cycle, and its
// services, on a real (offscreen) window.
#include "imaging/views/vantrelview.h"

#include "imaging/core/qxbitmap.h"
#include "imaging/io/vantrelio.h"
#include "imaging/proc/vantrelproc.h"
#include "imaging/core/qxmask.h"
#include "imaging/views/qxlayer.h"
#include "platform/forms.h"
#include "platform/streams.h"
#include "platform/testing/ui_input.h"
#include "platform/winuser.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace imaging;
using namespace plat;

// A view whose current bitmap is the layer's when the view has one, else one of the test's.
class TTestView : public TVantrelView {
public:
    using TVantrelView::TVantrelView;
    TQXBitmap* GetCurrentQXBitmap() override
    {
        TQXBitmap* b = TVantrelView::GetCurrentQXBitmap();
        return b ? b : &FOwn;
    }
    void SetImage(int w, int h)
    {
        GetCurrentQXBitmap()->Allocate(w, h, qx24RGB);
        Update();
    }
    using TVantrelView::Paint;

private:
    TQXBitmap FOwn{1, 1, qx24RGB};
};

struct VantrelViewCore : ::testing::Test {
    void SetUp() override
    {
        form = std::make_unique<TForm>(nullptr, 0);
        form->SetBorderStyle(bsSingle);
        form->SetBounds(10, 10, 900, 700);
        form->Show();
    }
    // A borderless view whose outer and (without bars) client size is w x h.
    TTestView* MakeView(int w, int h, TScrollStyle bars = ssBoth)
    {
        auto* v = new TTestView(form.get());
        v->SetBorderStyle(bsNone);
        v->SetParent(form.get());
        v->SetBounds(0, 0, w, h);
        v->SetScrollBars(bars);
        uitest::ProcessMessages();
        return v;
    }
    std::unique_ptr<TForm> form;
};

TEST(VantrelZoomSteps, ClickSequencesInAndOut)
{
    std::vector<double> in, out;
    for (double z = 1; in.size() < 10;) in.push_back(z = NextZoomIn(z));
    for (double z = 300; out.size() < 10;) out.push_back(z = NextZoomOut(z));
    EXPECT_EQ(in, (std::vector<double>{2, 5, 10, 25, 33, 50, 75, 100, 200, 300}));
    EXPECT_EQ(out, (std::vector<double>{200, 100, 75, 50, 33, 25, 10, 5, 2, 2}));
}

TEST_F(VantrelViewCore, ZeroOrUnchangedZoomChangesNothing)
{
    TTestView* v = MakeView(200, 200);
    v->SetImage(100, 100);
    std::vector<double> changing;
    int changes = 0;
    v->OnViewChanging = [&](TObject*, int c, double n) { if (c == 2) changing.push_back(n); };
    v->OnViewChange = [&](TObject*, int) { ++changes; };
    v->SetZoom(0);
    v->SetZoom(-5);
    v->SetZoom(100);
    EXPECT_EQ(changing, (std::vector<double>{0, -5, 100}));  // fired before any check
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(v->Zoom(), 100.0);
    v->SetZoom(150);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(v->ZoomY(), 150.0);
}

// 400 x 300 in a 200 x 200 client at origin 0: the bitmap pixel at the centre stays there.
TEST_F(VantrelViewCore, ZoomKeepsTheCentrePixel)
{
    TTestView* v = MakeView(200, 200, ssNone);
    v->SetImage(400, 300);
    ASSERT_EQ(v->GetUsableWidth(), 200);
    v->SetZoom(200);
    EXPECT_EQ(v->ViewX(), 100);
    EXPECT_EQ(v->ViewY(), 100);
    // One axis: only x moves.
    v->ApplyZoomX(100);
    EXPECT_EQ(v->ZoomX(), 100.0);
    EXPECT_EQ(v->ZoomY(), 200.0);
    EXPECT_EQ(v->ViewX(), 0);  // Trunc((100 + 100) / 2 - 100)
    EXPECT_EQ(v->ViewY(), 100);
}

TEST_F(VantrelViewCore, CentringOffsetsAndMapping)
{
    TTestView* v = MakeView(200, 100);
    v->SetImage(50, 50);
    EXPECT_EQ(v->ImageLeft(), 75);
    EXPECT_EQ(v->ImageTop(), 25);
    EXPECT_EQ(v->ClientToBitmapX(75), 0);
    EXPECT_EQ(v->ClientToBitmapY(25), 0);
    EXPECT_EQ(v->BitmapToClientX(0), 75);
    EXPECT_EQ(v->VisibleWidth(), 50);
    v->SetCenter(false);
    EXPECT_EQ(v->ImageLeft(), 0);
    EXPECT_EQ(v->ImageTop(), 0);
}

TEST_F(VantrelViewCore, FitAndAutomaticZoom)
{
    TTestView* v = MakeView(200, 100);
    v->SetImage(1, 1);
    v->Fit();
    EXPECT_DOUBLE_EQ(v->Zoom(), 10000.0);  // fits the control, not 100
    v->SetAutoFit(true);
    EXPECT_EQ(v->Zoom(), 100.0);  // a 1 x 1 image is never zoomed automatically

    TTestView* big = MakeView(400, 300);
    big->SetImage(4000, 3000);
    big->SetAutoStretch(true);
    EXPECT_EQ(big->Zoom(), 100.0);  // stretching only: a larger image stays
    big->SetAutoFit(true);
    EXPECT_DOUBLE_EQ(big->Zoom(), 10.0);
    EXPECT_DOUBLE_EQ(big->ZoomY(), 10.0);
    EXPECT_FALSE(big->IsScrollable());

    // Nothing at all for an empty image.
    TTestView* empty = MakeView(100, 100);
    empty->GetCurrentQXBitmap()->Allocate(0, 0, qx24RGB);
    empty->Fit();
    EXPECT_EQ(empty->Zoom(), 100.0);
}

// 1000 pixels wide at 100 % in a 500-pixel usable width: the extra pixel of the maximum origin,
// the 16-bit scroll range and its scale factor.
TEST_F(VantrelViewCore, ScrollBarArithmetic)
{
    TTestView* v = MakeView(500, 300);
    v->SetImage(1000, 100);
    ASSERT_TRUE(v->HorzScrollBarShown());
    ASSERT_FALSE(v->VertScrollBarShown());
    ASSERT_EQ(v->GetUsableWidth(), 500);
    int mx = 0, my = 0;
    v->GetMaxViewXY(mx, my);
    EXPECT_EQ(mx, 501);
    EXPECT_EQ(my, 0);
    EXPECT_DOUBLE_EQ(v->HorzScrollFactor(), 1001.0 / 65536.0);
    SCROLLINFO si;
    si.fMask = SIF_ALL;
    ASSERT_TRUE(GetScrollInfo(v->Handle(), SB_HORZ, &si));
    EXPECT_EQ(si.nMin, 0);
    EXPECT_EQ(si.nMax, 65535);
    EXPECT_EQ(si.nPage, 32735u);
    v->SetViewX(250);
    EXPECT_EQ(GetScrollPos(v->Handle(), SB_HORZ), 16367);
    // Origins are limited, never refused.
    v->SetViewXY(5000, -3);
    EXPECT_EQ(v->ViewX(), 501);
    EXPECT_EQ(v->ViewY(), 0);
}

// A zoomed image inside the control's outer size cannot scroll, even with bars forced visible.
TEST_F(VantrelViewCore, NoScrollingWhenTheOuterSizeHoldsTheImage)
{
    TTestView* v = MakeView(300, 300);
    v->SetScrollBarsAlwaysVisible(true);
    v->SetImage(290, 290);
    EXPECT_TRUE(v->HorzScrollBarShown());
    EXPECT_EQ(v->GetUsableWidth(), 283);
    int mx = -1, my = -1;
    v->GetMaxViewXY(mx, my);
    EXPECT_EQ(mx, 0);
    EXPECT_EQ(my, 0);
}

// Bars appearing during a zoom change the usable size; the second Update lays out against it.
TEST_F(VantrelViewCore, BarsAppearingRerunTheLayout)
{
    TTestView* v = MakeView(300, 300);
    v->SetImage(290, 290);
    ASSERT_FALSE(v->HorzScrollBarShown());
    EXPECT_EQ(v->ImageLeft(), 5);
    v->SetZoom(200);
    ASSERT_TRUE(v->HorzScrollBarShown());
    ASSERT_TRUE(v->VertScrollBarShown());
    const int uw = v->GetUsableWidth();
    EXPECT_EQ(uw, 283);
    EXPECT_EQ(v->VisibleWidth(), 283);
    EXPECT_EQ(v->ImageLeft(), 0);
    int mx = 0, my = 0;
    v->GetMaxViewXY(mx, my);
    EXPECT_DOUBLE_EQ(v->HorzScrollFactor(), (uw + mx) / 65536.0);
    SCROLLINFO si;
    si.fMask = SIF_ALL;
    GetScrollInfo(v->Handle(), SB_HORZ, &si);
    EXPECT_EQ(si.nPage, static_cast<UINT>(static_cast<int>(uw / v->HorzScrollFactor())));
    uitest::ProcessMessages();
    ASSERT_NE(v->BackBuffer(), nullptr);
    EXPECT_EQ(v->BackBuffer()->GetWidth(), 283);
}

TEST_F(VantrelViewCore, ShrinkingMovesTheOriginToTheNewMaximum)
{
    TTestView* v = MakeView(500, 300, ssNone);
    v->SetImage(1000, 100);
    v->SetViewX(500);
    ASSERT_EQ(v->ViewX(), 500);
    std::vector<std::pair<int, double>> changing;
    std::vector<int> changes;
    v->OnViewChanging = [&](TObject*, int c, double n) { changing.push_back({c, n}); };
    v->OnViewChange = [&](TObject*, int c) { changes.push_back(c); };
    v->SetBounds(0, 0, 600, 300);
    EXPECT_EQ(v->ViewX(), 400);
    ASSERT_FALSE(changing.empty());
    EXPECT_EQ(changing.front(), (std::pair<int, double>{0, 400}));
    EXPECT_EQ(changes, (std::vector<int>{qxvcScroll}));
}

TEST_F(VantrelViewCore, ScrollMessagesMoveTheOrigin)
{
    TTestView* v = MakeView(500, 300);
    v->SetImage(1000, 100);
    uitest::ScrollBarClick(v, SB_HORZ, SB_LINEDOWN);
    EXPECT_EQ(v->ViewX(), 1);
    uitest::ScrollBarClick(v, SB_HORZ, SB_PAGEDOWN);
    EXPECT_EQ(v->ViewX(), 501);  // one usable width, limited to the maximum
    uitest::ScrollBarClick(v, SB_HORZ, SB_PAGEUP);
    EXPECT_EQ(v->ViewX(), 1);
    v->HorzScrollBarParams().LineStep = 3;
    v->SetZoom(200);
    const int before = v->ViewX();
    uitest::ScrollBarClick(v, SB_HORZ, SB_LINEDOWN);
    EXPECT_EQ(v->ViewX(), before + 6);  // three bitmap pixels of two zoomed pixels

    // Without tracking only the released thumb scrolls.
    v->HorzScrollBarParams().Tracking = false;
    v->HorzScrollAction(2, 0);
    ASSERT_EQ(v->ViewX(), 0);
    std::vector<int> seen;
    v->OnViewChange = [&](TObject*, int) { seen.push_back(v->ViewX()); };
    uitest::DragScrollThumb(v, SB_HORZ, {1000, 2000, 3000});
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0], v->ViewX());
    EXPECT_GT(v->ViewX(), 0);
}

TEST_F(VantrelViewCore, WheelZoomsAndScrolls)
{
    TTestView* v = MakeView(400, 300);
    v->SetImage(800, 800);
    uitest::Wheel(v, 100, 100, 120);  // away from the user: out by 8 %
    EXPECT_DOUBLE_EQ(v->Zoom(), 92.0);
    uitest::Wheel(v, 100, 100, -120);
    EXPECT_DOUBLE_EQ(v->Zoom(), 99.0);  // 92 + Round(7.36)
    double asked = 0;
    v->OnZoomIn = [&](TObject*, double& z) { asked = z; z = 150; };
    uitest::Wheel(v, 100, 100, -120);
    EXPECT_DOUBLE_EQ(asked, 107.0);
    EXPECT_DOUBLE_EQ(v->Zoom(), 150.0);

    v->MouseWheelParams().Action = 1;  // scroll: 8 % of the usable height a notch
    v->SetZoom(100);
    v->SetViewXY(0, 0);
    uitest::Wheel(v, 10, 10, -120);
    EXPECT_EQ(v->ViewY(), 23);  // Round(283 * 8 / 100)
    EXPECT_EQ(v->ViewX(), 0);
    uitest::Wheel(v, 10, 10, -120, ssCtrl);
    EXPECT_EQ(v->ViewX(), 31);  // Round(383 * 8 / 100)

    v->SetAutoFit(true);
    const double fitted = v->Zoom();
    v->MouseWheelParams().Action = 2;
    uitest::Wheel(v, 10, 10, 120);
    EXPECT_EQ(v->Zoom(), fitted);
}

TEST_F(VantrelViewCore, PostedWorkerMessagesRunOnTheGuiThread)
{
    TTestView* v = MakeView(100, 100);
    std::vector<int> progress;
    int finished = 0;
    TObject* sender = nullptr;
    v->SetOnProgress([&](TObject* s, int32_t per) { progress.push_back(per); sender = s; });
    v->SetOnFinishWork([&](TObject*) { ++finished; });
    PostMessage(v->Handle(), QXM_PROGRESS, 42, 0);
    PostMessage(v->Handle(), QXM_PROGRESS, 100, 0);
    PostMessage(v->Handle(), QXM_FINISHWORK, 0, 0);
    v->GetCurrentQXBitmap()->Allocate(30, 20, qx24RGB);
    PostMessage(v->Handle(), QXM_UPDATEVIEW, 0, 0);
    EXPECT_TRUE(progress.empty());
    uitest::ProcessMessages();
    EXPECT_EQ(progress, (std::vector<int>{42, 100}));
    EXPECT_EQ(sender, v);
    EXPECT_EQ(finished, 1);
    EXPECT_EQ(v->CachedBitmapWidth(), 30);
}

// A view without parent never makes a window, yet its components work.
TEST(VantrelViewHidden, NoWindowButComponentsWork)
{
    TTestView v(nullptr);
    int progressCalls = 0;
    v.SetOnProgress([&](TObject*, int32_t) { ++progressCalls; });
    v.SetImage(300, 200);
    v.SetZoom(200);
    v.Paint();
    v.Update();
    EXPECT_FALSE(v.HandleAllocated());
    EXPECT_EQ(v.GetUsableWidth(), 50);
    EXPECT_EQ(v.GetUsableHeight(), 50);
    TVantrelIO* io = v.GetIO();
    ASSERT_NE(io, nullptr);
    EXPECT_EQ(io, v.GetIO());
    ASSERT_TRUE(io->OnProgress);
    io->OnProgress(io, 5);
    EXPECT_EQ(progressCalls, 1);
    TVantrelProc* proc = v.GetProc();
    ASSERT_NE(proc, nullptr);
    EXPECT_TRUE(proc->OnProgress);
    // Set later: copied into the components that exist.
    int finished = 0;
    v.SetOnFinishWork([&](TObject*) { ++finished; });
    io->OnFinishWork(io);
    proc->OnFinishWork(proc);
    EXPECT_EQ(finished, 2);
    EXPECT_FALSE(v.HandleAllocated());
}

TEST_F(VantrelViewCore, PaintLockedStillFiresOnPaint)
{
    TTestView* v = MakeView(120, 80);
    v->SetImage(10, 10);
    int paints = 0, renders = 0;
    v->OnPaint = [&](TObject*) { ++paints; };
    v->OnDrawBackBuffer = [&](TObject*) { ++renders; };
    v->LockPaint();
    v->MarkBackBufferStale();
    v->Paint();
    EXPECT_EQ(paints, 1);
    EXPECT_EQ(renders, 0);
    EXPECT_EQ(v->ReleasePaintLock(), 0);
    EXPECT_EQ(v->ReleasePaintLock(), 0);  // stops at 0
    v->Paint();
    EXPECT_EQ(paints, 2);
    EXPECT_EQ(renders, 1);
    EXPECT_FALSE(v->BackBufferStale());
    EXPECT_EQ(v->BackBuffer()->GetWidth(), 120);
}

TEST_F(VantrelViewCore, ZoomFilterUpdatesOnlyOnChange)
{
    TTestView* v = MakeView(120, 80);
    v->Paint();
    ASSERT_FALSE(v->BackBufferStale());
    v->SetZoomFilter(rfNone);
    EXPECT_FALSE(v->BackBufferStale());
    v->SetZoomFilter(rfTriangle);
    EXPECT_TRUE(v->BackBufferStale());
    EXPECT_EQ(v->ZoomFilter(), rfTriangle);
    EXPECT_EQ(v->RequestedZoomFilter(), rfTriangle);
}

TEST_F(VantrelViewCore, UpdateLockNestsAndHoldsUpdate)
{
    TTestView* v = MakeView(120, 80);
    v->LockUpdate();
    v->LockUpdate();
    v->GetCurrentQXBitmap()->Allocate(40, 30, qx24RGB);
    v->Update();
    EXPECT_EQ(v->CachedBitmapWidth(), 1);
    v->UnlockUpdate();
    EXPECT_EQ(v->CachedBitmapWidth(), 1);
    v->UnlockUpdate();
    EXPECT_EQ(v->CachedBitmapWidth(), 40);
    v->ReleaseUpdateLock();
    EXPECT_EQ(v->UpdateLockCount(), 0);
}

TEST_F(VantrelViewCore, SmoothScrollToTheCurrentOriginStopsAtOnce)
{
    TTestView* v = MakeView(200, 200, ssNone);
    v->SetImage(1000, 1000);
    v->SmoothScrollTo(0, 0);
    EXPECT_FALSE(v->SmoothScrolling());
    v->SmoothScrollTo(400, 80);
    EXPECT_TRUE(v->SmoothScrolling());
    EXPECT_EQ(v->ViewX(), 50);  // an eighth of the way at once
    EXPECT_EQ(v->ViewY(), 10);
    for (int i = 0; i < 200 && v->SmoothScrolling(); ++i) v->SmoothScrollStep();
    EXPECT_FALSE(v->SmoothScrolling());
    EXPECT_EQ(v->ViewX(), 396);  // steps of Round(d / 8) stop short once they round to 0
    v->SetZoom(50);              // a zoom stops it as well
    EXPECT_FALSE(v->SmoothScrolling());
}

TEST(VantrelViewPolygon, RectangleTest)
{
    struct Case {
        std::vector<TPoint> pts;
        bool rect;
    } cases[] = {
        {{{0, 0}, {10, 0}, {10, 5}, {0, 5}}, true},
        {{{0, 0}, {0, 5}, {10, 5}, {10, 0}}, true},
        {{{0, 0}, {10, 0}, {10, 0}, {0, 5}}, false},  // a zero-length side
        {{{0, 0}, {10, 0}, {10, 5}, {1, 5}}, false},  // closing side slanted
        {{{0, 0}, {10, 0}, {20, 0}, {0, 0}}, false},  // two horizontal sides in a row
        {{{0, 0}, {10, 0}, {10, 5}}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TVantrelView::IsRectanglePolygon(c.pts.data(), static_cast<int>(c.pts.size())), c.rect);
}

TEST_F(VantrelViewCore, CursorsAndShiftPlusForm)
{
    TTestView* v = MakeView(120, 80);
    EXPECT_EQ(v->Cursor(), 1785);
    TCursor asked = 0;
    v->OnSetCursor = [&](TObject*, int16_t& c) { asked = c; };
    uitest::KeyDown(v, VK_SHIFT, ssShift);
    EXPECT_EQ(asked, 1791);
    EXPECT_EQ(v->ShownCursor(), 1791);
    EXPECT_EQ(v->UserCursor(), 1785);
    uitest::KeyUp(v, VK_SHIFT, 0);
    EXPECT_EQ(v->ShownCursor(), 1785);
    v->OnSetCursor = [&](TObject*, int16_t& c) { c = 1808; };
    v->SetCursor(1786);
    EXPECT_EQ(v->UserCursor(), 1808);
    EXPECT_EQ(v->Cursor(), 1808);
}

TEST_F(VantrelViewCore, ResetReturnsToTheStartState)
{
    TTestView* v = MakeView(200, 200);
    v->SetImage(800, 600);
    v->SetZoom(300);
    v->SetViewXY(100, 100);
    v->SetCenter(false);
    v->Reset();
    EXPECT_EQ(v->Zoom(), 100.0);
    EXPECT_EQ(v->ViewX(), 0);
    EXPECT_EQ(v->ViewY(), 0);
    EXPECT_TRUE(v->Center());
    EXPECT_EQ(v->GetCurrentQXBitmap()->GetWidth(), 1);
    EXPECT_TRUE(v->IsEmpty());
    EXPECT_TRUE(v->HasIO());
    EXPECT_TRUE(v->HasProc());
}

// Snapshots restore polygon, mask and flag; the stack answers false when empty.
TEST_F(VantrelViewCore, SelectionSnapshotsRoundTrip)
{
    TTestView* v = MakeView(200, 200);
    v->SetImage(100, 80);
    EXPECT_FALSE(v->PopSelection(true, 0));
    v->SetSelectionBase(qxsbBitmap);
    v->Select(10, 10, 50, 40);
    ASSERT_TRUE(v->Selected());
    const int count = v->GetSelectionPointCount();
    ASSERT_GT(count, 0);
    ASSERT_TRUE(v->SelectionMask()->IsPointInside(20, 20));
    v->PushSelection();
    v->Deselect();
    ASSERT_FALSE(v->Selected());
    EXPECT_TRUE(v->PopSelection(false, 0));
    EXPECT_TRUE(v->Selected());
    EXPECT_EQ(v->GetSelectionPointCount(), count);
    EXPECT_TRUE(v->SelectionMask()->IsPointInside(20, 20));
    EXPECT_FALSE(v->SelectionMask()->IsPointInside(60, 20));
    EXPECT_EQ(v->SelectionStackDepth(), 1);
    v->Deselect();
    EXPECT_TRUE(v->PopSelection(true, 0));
    EXPECT_TRUE(v->Selected());
    EXPECT_EQ(v->SelectionStackDepth(), 0);

    // A snapshot of an empty mask deselects.
    v->Deselect();
    TMemoryStream none;
    v->SaveSelectionToStream(&none);
    v->Select(10, 10, 50, 40);
    none.SetPosition(0);
    EXPECT_TRUE(v->LoadSelectionFromStream(&none, 0));
    EXPECT_FALSE(v->Selected());
}

// Short or forged snapshots are refused before anything is allocated or changed.
TEST_F(VantrelViewCore, SelectionSnapshotsRefuseShortOrForgedStreams)
{
    TTestView* v = MakeView(200, 200);
    v->SetImage(100, 80);
    v->SetSelectionBase(qxsbBitmap);
    v->Select(10, 10, 50, 40);
    TMemoryStream whole;
    v->SaveSelectionToStream(&whole);
    v->Select(60, 50, 90, 70);
    ASSERT_FALSE(v->SelectionMask()->IsPointInside(20, 20));

    // Every prefix of a real snapshot is refused and the selection stays as it was.
    for (int64_t len : {int64_t{0}, int64_t{7}, int64_t{40}, whole.Size() - 1}) {
        TMemoryStream part;
        part.WriteBuffer(whole.Memory(), len);
        part.SetPosition(0);
        EXPECT_FALSE(v->LoadSelectionFromStream(&part, 0)) << len;
        EXPECT_TRUE(v->SelectionMask()->IsPointInside(70, 60)) << len;
    }
    // A huge point count or mask size over a few bytes.
    auto forged = [](int32_t w, int32_t h, int32_t n) {
        auto s = std::make_unique<TMemoryStream>();
        const int32_t head[3] = {w, h, n};
        s->WriteBuffer(head, sizeof head);
        const std::vector<uint8_t> rest(64, 0);
        s->WriteBuffer(rest.data(), static_cast<int64_t>(rest.size()));
        s->SetPosition(0);
        return s;
    };
    EXPECT_FALSE(v->LoadSelectionFromStream(forged(10, 10, 0x7FFFFFFF).get(), 0));
    EXPECT_FALSE(v->LoadSelectionFromStream(forged(100000, 100000, 0).get(), 0));
    EXPECT_FALSE(v->LoadSelectionFromStream(forged(-5, 10, 0).get(), 0));
    EXPECT_TRUE(v->SelectionMask()->IsPointInside(70, 60));

    whole.SetPosition(0);
    EXPECT_TRUE(v->LoadSelectionFromStream(&whole, 0));
    EXPECT_TRUE(v->SelectionMask()->IsPointInside(20, 20));
}

// Mode 2 moves the mask from the stored layer position to the current one; a stored position
// of any size costs no more than the bitmap (it once enlarged the mask by it first).
TEST_F(VantrelViewCore, SelectionSnapshotFollowsTheLayerPosition)
{
    TTestView* v = MakeView(200, 200);
    v->SetImage(100, 80);
    v->SetSelectionBase(qxsbBitmap);
    v->Select(10, 10, 20, 20);
    TMemoryStream snap;
    v->SaveSelectionToStream(&snap);
    v->GetCurrentLayer()->PosX = 5;
    v->GetCurrentLayer()->PosY = -3;
    snap.SetPosition(0);
    ASSERT_TRUE(v->LoadSelectionFromStream(&snap, 2));
    TQXMask* m = v->SelectionMask();
    EXPECT_EQ(m->Width(), 100);
    EXPECT_TRUE(m->IsPointInside(5, 13));
    EXPECT_TRUE(m->IsPointInside(14, 22));
    EXPECT_FALSE(m->IsPointInside(15, 13));
    EXPECT_FALSE(m->IsPointInside(5, 12));
    EXPECT_EQ(v->GetSelectionPointCount(), 0);  // the polygon does not follow

    // The stored position sits at byte offset 12 + 8n + 16 + 1 of the record.
    std::vector<uint8_t> bytes(snap.Memory(), snap.Memory() + snap.Size());
    int32_t n = 0;
    std::memcpy(&n, bytes.data() + 8, 4);
    const size_t at = 12 + 8 * static_cast<size_t>(n) + 16 + 1;
    for (int32_t far : {1000000000, 0x7FFFFFF0, -0x7FFFFFF0}) {
        std::memcpy(bytes.data() + at, &far, 4);
        std::memcpy(bytes.data() + at + 4, &far, 4);
        TMemoryStream forged;
        forged.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
        forged.SetPosition(0);
        ASSERT_TRUE(v->LoadSelectionFromStream(&forged, 2));
        EXPECT_EQ(v->SelectionMask()->Width(), 100);
        EXPECT_FALSE(v->Selected());  // moved out of the image entirely
    }
}

// Inputs the fuzzer found: points far beyond any bitmap made the mask fill walk billions of rows.
// The file is the fuzzer's input: a selector byte, then the snapshot.
TEST_F(VantrelViewCore, SelectionSnapshotWithFarPointsIsRefused)
{
    TTestView* v = MakeView(200, 200);
    v->SetImage(24, 48);
    std::ifstream in(std::filesystem::path(QS_TEST_DATA_DIR) / "views" / "selection_snapshot_far_points.bin",
                     std::ios::binary);
    const std::vector<char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    ASSERT_GT(bytes.size(), 1u);
    TMemoryStream s;
    s.WriteBuffer(bytes.data() + 1, static_cast<int64_t>(bytes.size() - 1));
    s.SetPosition(0);
    EXPECT_FALSE(v->LoadSelectionFromStream(&s, bytes[0] % 3));
    EXPECT_FALSE(v->Selected());
}

// A snapshot taken on a larger image, loaded in mode 1, is moved back inside the smaller one.
TEST_F(VantrelViewCore, SelectionSnapshotKeptInsideASmallerImage)
{
    TTestView* v = MakeView(200, 200);
    v->SetImage(100, 80);
    v->SetSelectionBase(qxsbBitmap);
    v->Select(60, 10, 90, 30);
    v->PushSelection();
    v->SetImage(70, 80);
    ASSERT_TRUE(v->PopSelection(true, 1));
    ASSERT_TRUE(v->Selected());
    TQXMask* m = v->SelectionMask();
    EXPECT_EQ(m->Width(), 70);
    EXPECT_LE(m->Right(), 69);
    EXPECT_TRUE(m->IsPointInside(69, 20));
    EXPECT_TRUE(m->IsPointInside(45, 20));
}

// The navigator shows the visible area as its selection and lets go of a view that is freed.
TEST_F(VantrelViewCore, NavigatorShowsTheVisibleArea)
{
    TTestView* v = MakeView(200, 200, ssNone);
    v->SetImage(800, 600);
    TTestView* nav = MakeView(160, 120);
    nav->SetImage(800, 600);  // the same size whether or not it shows the view's own bitmap
    v->SetNavigator(nav, 0);
    EXPECT_TRUE(nav->IsNavigator());
    EXPECT_TRUE(nav->AutoFit());
    EXPECT_EQ(nav->SelectionBase(), qxsbBitmap);
    v->SetViewXY(100, 50);
    ASSERT_TRUE(nav->Selected());
    EXPECT_EQ(nav->GetSelectionLeft(), 100);
    EXPECT_EQ(nav->GetSelectionTop(), 50);
    delete nav;  // the view hears of it
    EXPECT_EQ(v->Navigator(), nullptr);
    v->SetViewXY(0, 0);
}

// A view freed while linked leaves its navigator no handler that points to it.
TEST_F(VantrelViewCore, FreedViewReleasesItsNavigator)
{
    TTestView* v = MakeView(200, 200, ssNone);
    v->SetImage(800, 600);
    TTestView* nav = MakeView(160, 120);
    v->SetNavigator(nav, 1);  // the navigator's wheel zooms the view
    ASSERT_TRUE(nav->OnMouseWheel);
    ASSERT_TRUE(nav->OnSelectionChanging);
    uitest::Wheel(nav, 10, 10, -120);
    EXPECT_DOUBLE_EQ(v->Zoom(), 108.0);
    delete v;
    EXPECT_FALSE(nav->OnMouseWheel);
    EXPECT_FALSE(nav->OnSelectionChanging);
    EXPECT_FALSE(nav->IsNavigator());
    uitest::Wheel(nav, 10, 10, -120);  // reaches nothing that was freed
}

TEST_F(VantrelViewCore, LegacyBitmapMovesTheStorage)
{
    TVantrelView* v = new TVantrelView(form.get());
    v->SetParent(form.get());
    ASSERT_TRUE(v->LegacyBitmap());
    int heard = 0;
    // The form outlives this test's locals: only code 0 may touch them.
    v->AddBitmapChangeHandler([&](TObject*, int code) {
        if (code == 0) ++heard;
    });
    v->GetCurrentQXBitmap()->Allocate(20, 10, qx24RGB);
    v->Update();
    v->SetLegacyBitmap(false);
    EXPECT_NE(v->GetCurrentQXBitmap()->Location(), qxTBitmap);  // a file, or memory for a small image
    EXPECT_EQ(v->GetCurrentTBitmap(), nullptr);
    EXPECT_EQ(heard, 1);
    v->SetLegacyBitmap(false);  // unchanged: nothing
    EXPECT_EQ(heard, 1);
    v->SetLegacyBitmap(true);
    EXPECT_EQ(v->GetCurrentQXBitmap()->Location(), qxTBitmap);
    ASSERT_NE(v->GetCurrentTBitmap(), nullptr);
    EXPECT_EQ(v->GetCurrentTBitmap()->Width(), 20);
    EXPECT_EQ(v->GetCurrentQXBitmap()->GetWidth(), 20);
}

TEST_F(VantrelViewCore, AssignTakesImageAndLook)
{
    TTestView* a = MakeView(120, 80);
    TTestView* b = MakeView(120, 80);
    a->SetImage(30, 20);
    a->GetCurrentQXBitmap()->SetPixel24(3, 4, TQXRGB{1, 2, 3});
    a->SetBackground(clRed);
    a->SetDpi(72, 150);
    int changes = 0;
    b->OnImageChange = [&](TObject*) { ++changes; };
    b->Assign(a);
    EXPECT_EQ(b->GetCurrentQXBitmap()->GetWidth(), 30);
    EXPECT_EQ(b->GetCurrentQXBitmap()->GetPixel24(3, 4), (TQXRGB{1, 2, 3}));
    EXPECT_EQ(b->Background(), clRed);
    EXPECT_EQ(b->DpiX(), 72);
    EXPECT_EQ(b->DpiY(), 150);
    EXPECT_EQ(b->CachedBitmapWidth(), 30);
    EXPECT_EQ(changes, 1);

    // A platform bitmap arrives as 24-bit.
    TBitmap tb;
    tb.SetPixelFormat(pf32bit);
    tb.SetSize(7, 5);
    b->Assign(&tb);
    EXPECT_EQ(b->GetCurrentQXBitmap()->GetWidth(), 7);
    EXPECT_EQ(b->GetCurrentQXBitmap()->GetPixelFormat(), qx24RGB);
    EXPECT_EQ(changes, 2);
    b->Assign(form.get());  // anything else: nothing
    EXPECT_EQ(changes, 2);
}

TEST_F(VantrelViewCore, TransitionEventsLiveInThePlayer)
{
    TTestView* v = MakeView(120, 80);
    EXPECT_EQ(v->Transitions(), nullptr);
    EXPECT_FALSE(v->GetOnTransitionStop());
    int stops = 0;
    v->SetOnTransitionStop([&](TObject*) { ++stops; });
    ASSERT_NE(v->Transitions(), nullptr);
    EXPECT_TRUE(v->GetOnTransitionStop());
    EXPECT_FALSE(v->Transitions()->Running());
    v->Blank();  // stops nothing: nothing runs
    EXPECT_EQ(stops, 0);
    EXPECT_TRUE(v->IsEmpty());
}

// The version label sits in the bottom-right corner, dark (smoothed black) text on white.
TEST_F(VantrelViewCore, VersionLabelInTheCorner)
{
    TTestView* v = MakeView(300, 120);
    v->SetBackground(clGray);
    v->SetImage(10, 10);
    EXPECT_EQ(v->VantrelVersion(), u"3.1.2");
    v->SetDrawVersion(true);
    const uitest::TShot shot = uitest::GrabClientArea(v);
    auto dark = [](uint32_t c) { return ((c >> 16) & 255) < 0x60 && ((c >> 8) & 255) < 0x60 && (c & 255) < 0x60; };
    auto count = [&](int x0, int y0, int x1, int y1, auto&& test) {
        int n = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) n += test(shot.At(x, y));
        return n;
    };
    EXPECT_GT(count(200, 100, 300, 120, dark), 20);
    EXPECT_GT(count(200, 100, 300, 120, [](uint32_t c) { return c == 0xFFFFFF; }), 20);
    EXPECT_EQ(count(0, 0, 100, 40, dark), 0);  // background only (the black 10 x 10 image is centred)
}

}  // namespace

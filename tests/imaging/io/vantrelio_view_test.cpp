#include "imaging/core/qxbitmap.h"
#include "imaging/io/vantrelio.h"
#include "imaging/io/vantrelio_registry.h"
#include "imaging/views/qxview.h"
#include "imaging/views/vantrelview_events.h"
#include "imaging/views/vantrelview.h"
#include "platform/forms.h"
#include "platform/graphics.h"
#include "platform/messages.h"
#include "platform/sysutils.h"
#include "platform/testing/ui_input.h"
#include "platform/threads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <vector>

namespace {

using namespace imaging;
namespace fs = std::filesystem;

const fs::path kData = fs::path(QS_TEST_DATA_DIR) / "io";

plat::WideString W(const fs::path& p) {
    return plat::Utf8ToWide(p.string());
}

// The smallest view a component can attach to: it shows a bitmap it is given and records what
// reaches it, and on which thread.
class TRecordingView : public TQXView {
public:
    using TQXView::TQXView;
    ~TRecordingView() override {
        // As the real views do: the components it owns go before its members.
        DestroyComponents();
    }
    TQXBitmap* GetCurrentQXBitmap() override { return Current; }
    plat::TBitmap* GetCurrentTBitmap() override { return CurrentT; }
    TQXBitmap* GetAlphaChannel() override { return nullptr; }
    bool HasAlphaChannel() override { return false; }
    void RemoveAlphaChannel(bool) override {}
    void LockPaint() override {}
    int UnlockPaint() override { return 0; }
    int ReleasePaintLock() override { return 0; }
    void Update() override { ++Updates; }
    void DoImageChange() override {
        ++ImageChanges;
        if (!plat::IsGUIThread())
            ++OffThreadCalls;
    }
    void WndProc(plat::TMessage& message) override {
        if (message.Msg == QXM_UPDATEVIEW || message.Msg == QXM_PROGRESS || message.Msg == QXM_FINISHWORK) {
            Messages.push_back({message.Msg, message.WParam});
            return;
        }
        TQXView::WndProc(message);
    }

    TQXBitmap* Current = nullptr;
    plat::TBitmap* CurrentT = nullptr;
    int Updates = 0;
    int ImageChanges = 0;
    int OffThreadCalls = 0;
    std::vector<std::pair<unsigned, uintptr_t>> Messages;
};

// A single-image view that re-announces its bitmap when its resolution changes.
class TDpiView : public TVantrelView {
public:
    using TVantrelView::TVantrelView;
    TQXBitmap* GetCurrentQXBitmap() override { return &Image; }
    void SetDpiX(int value) override {
        TQXView::SetDpiX(value);
        CallBitmapChangeHandlers();
    }
    TQXBitmap Image;
};

class VantrelIOView : public ::testing::Test {
protected:
    void SetUp() override {
        FStarted = FileFormatCount() == 0;
        if (FStarted)
            StartVantrelIOUnit();
        FDir = fs::temp_directory_path() / ("qs_ioview_" + std::to_string(::getpid()) + "_" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(FDir);
        fs::create_directories(FDir);
    }
    void TearDown() override {
        fs::remove_all(FDir);
        if (FStarted)
            StopVantrelIOUnit();
    }
    // A PNG large enough that a background load is still running when the test acts.
    fs::path BigPNG() {
        const fs::path file = FDir / "big.png";
        TVantrelIO io(nullptr);
        EXPECT_TRUE(io.Bitmap()->Allocate(1600, 1200, qx24RGB));
        for (int32_t y = 0; y < 1200; ++y) {
            uint8_t* row = io.Bitmap()->GetScanline(y);
            for (int32_t x = 0; x < 3 * 1600; ++x)
                row[x] = uint8_t(x * 31 + y * 17 + (x * y) % 13);
        }
        io.SaveToFile(W(file));
        EXPECT_FALSE(io.Aborting());
        return file;
    }

    fs::path FDir;

private:
    bool FStarted = false;
};

TEST_F(VantrelIOView, FollowsTheViewsBitmapAndNeverFreesIt) {
    TQXBitmap a, b;
    plat::TBitmap picture;
    picture.SetSize(10, 6);
    auto view = std::make_unique<TRecordingView>(nullptr);
    view->Current = &a;
    TVantrelIO io(nullptr);
    io.SetAttachedVantrel(view.get());
    EXPECT_EQ(io.Bitmap(), &a);
    EXPECT_FALSE(io.OwnsBitmap());
    EXPECT_EQ(view->BitmapChangeHandlerCount(), 1);

    // Code 0: the new bitmap and the view's resolution.
    view->Current = &b;
    view->SetDpi(150, 75);
    view->CallBitmapChangeHandlers();
    EXPECT_EQ(io.Bitmap(), &b);
    EXPECT_EQ(io.Params().DpiX, 150);
    EXPECT_EQ(io.Params().DpiY, 75);

    // A view with only a platform bitmap gets a wrapper of ours; the next change frees the
    // wrapper but neither the picture nor the bitmaps the view handed out.
    view->Current = nullptr;
    view->CurrentT = &picture;
    view->CallBitmapChangeHandlers();
    EXPECT_TRUE(io.OwnsBitmap());
    EXPECT_EQ(io.AttachedTBitmap(), &picture);
    EXPECT_EQ(io.Bitmap()->GetWidth(), 10);
    view->Current = &b;
    view->CallBitmapChangeHandlers();
    EXPECT_EQ(io.Bitmap(), &b);
    EXPECT_EQ(io.AttachedTBitmap(), nullptr);
    EXPECT_EQ(picture.Width(), 10);

    // A load on the GUI thread goes into the view's bitmap (nothing blanked or replaced first)
    // and updates the view at once; the events run directly.
    int finished = 0;
    io.OnFinishWork = [&](plat::TObject*) { ++finished; };
    io.LoadFromFile(W(kData / "rose.png"));
    ASSERT_FALSE(io.Aborting());
    EXPECT_EQ(b.GetWidth(), 24);
    EXPECT_EQ(view->Updates, 1);
    EXPECT_EQ(view->ImageChanges, 1);
    EXPECT_EQ(finished, 1);
    EXPECT_TRUE(view->Messages.empty());

    // The view's background is the component's, and the component cannot change it.
    view->SetBackground(plat::clRed);
    io.SetBackground(plat::clBlue);
    EXPECT_EQ(io.Background(), plat::clRed);

    // Code 1: the view is forgotten, the component works on a bitmap of its own again.
    view.reset();
    EXPECT_EQ(io.AttachedVantrel(), nullptr);
    EXPECT_TRUE(io.OwnsBitmap());
    io.LoadFromFile(W(kData / "rose.png"));
    EXPECT_FALSE(io.Aborting());
    EXPECT_EQ(io.Bitmap()->GetWidth(), 24);
    EXPECT_EQ(a.GetWidth(), 0);  // the bitmaps handed out earlier are untouched
    EXPECT_EQ(b.GetWidth(), 24);

    // Detaching by hand drops the registration.
    TRecordingView other(nullptr);
    other.Current = &a;
    io.SetAttachedVantrel(&other);
    EXPECT_EQ(other.BitmapChangeHandlerCount(), 1);
    io.SetAttachedBitmap(nullptr);  // a view stays attached
    EXPECT_EQ(io.Bitmap(), &a);
    io.SetAttachedVantrel(nullptr);
    EXPECT_EQ(other.BitmapChangeHandlerCount(), 0);
    EXPECT_TRUE(io.OwnsBitmap());
}

TEST_F(VantrelIOView, ASingleImageViewFollowsTheResolution) {
    TDpiView view(nullptr);
    TVantrelIO io(nullptr);
    io.SetAttachedVantrel(&view);
    EXPECT_EQ(io.Bitmap(), &view.Image);
    // The view announcing its own change does not bounce the value back and forth.
    io.Params().SetDpiX(123);
    io.Params().SetDpiY(45);
    EXPECT_EQ(view.DpiX(), 123);
    EXPECT_EQ(view.DpiY(), 45);
    view.SetDpiX(77);
    EXPECT_EQ(io.Params().DpiX, 77);

    io.LoadFromFile(W(kData / "rose.png"));
    ASSERT_FALSE(io.Aborting());
    EXPECT_EQ(view.Image.GetWidth(), 24);
    EXPECT_EQ(view.DpiX(), io.Params().DpiX);
    EXPECT_EQ(view.DpiY(), io.Params().DpiY);

    // A view that is not a single-image view keeps its own resolution.
    TRecordingView plain(nullptr);
    TQXBitmap bitmap;
    plain.Current = &bitmap;
    plain.SetDpi(10, 10);
    io.SetAttachedVantrel(&plain);
    io.Params().SetDpiX(300);
    EXPECT_EQ(plain.DpiX(), 10);
}

TEST_F(VantrelIOView, BackgroundJobsReachTheViewThroughItsWindowOnly) {
    auto form = std::make_unique<plat::TForm>(nullptr, 0);
    form->SetBounds(10, 10, 200, 150);
    form->Show();
    TQXBitmap target;
    auto* view = new TRecordingView(form.get());
    view->Current = &target;
    view->SetParent(form.get());
    view->SetBounds(0, 0, 100, 80);

    TVantrelIO io(nullptr);
    io.SetAttachedVantrel(view);
    io.SetAsynchronous(true);
    std::atomic<int> direct{0};
    io.OnProgress = [&](plat::TObject*, int32_t) { ++direct; };
    io.OnFinishWork = [&](plat::TObject*) { ++direct; };

    io.LoadFromFile(W(kData / "rose.png"));
    io.WaitThreads(false);
    plat::uitest::ProcessMessages();
    ASSERT_FALSE(io.Aborting());
    EXPECT_EQ(target.GetWidth(), 24);
    EXPECT_EQ(direct.load(), 0);
    // The image-change notice ran on the GUI thread; the view's Update waits for its message.
    EXPECT_EQ(view->ImageChanges, 1);
    EXPECT_EQ(view->OffThreadCalls, 0);
    EXPECT_EQ(view->Updates, 0);
    ASSERT_FALSE(view->Messages.empty());
    int updates = 0, finishes = 0;
    uintptr_t lastPercent = 0;
    for (const auto& [msg, wParam] : view->Messages) {
        updates += msg == QXM_UPDATEVIEW;
        finishes += msg == QXM_FINISHWORK;
        if (msg == QXM_PROGRESS)
            lastPercent = wParam;
    }
    EXPECT_EQ(updates, 1);
    EXPECT_EQ(finishes, 1);
    EXPECT_EQ(lastPercent, 100u);
    EXPECT_EQ(view->Messages.back().first, QXM_FINISHWORK);

    // Without a view the events run on the worker.
    io.SetAttachedBitmap(&target);
    std::atomic<int> onWorker{0};
    io.OnFinishWork = [&](plat::TObject*) {
        if (!plat::IsGUIThread())
            ++onWorker;
    };
    view->Messages.clear();
    io.LoadFromFile(W(kData / "rose.png"));
    io.WaitThreads(false);
    plat::uitest::ProcessMessages();
    EXPECT_EQ(onWorker.load(), 1);
    EXPECT_TRUE(view->Messages.empty());
    EXPECT_EQ(view->BitmapChangeHandlerCount(), 0);
}

TEST_F(VantrelIOView, TheViewMayGoWhileAJobRuns) {
    const fs::path big = BigPNG();
    auto form = std::make_unique<plat::TForm>(nullptr, 0);
    form->Show();

    // A component of its own, attached to a view that is destroyed mid-job: the job ends first,
    // nothing more is posted, and the component goes on with a bitmap of its own.
    TQXBitmap target;
    auto* view = new TRecordingView(form.get());
    view->Current = &target;
    view->SetParent(form.get());
    TVantrelIO io(nullptr);
    io.SetAttachedVantrel(view);
    io.SetAsynchronous(true);
    io.OnFinishWork = [](plat::TObject*) {};
    io.LoadFromFile(W(big));
    delete view;
    EXPECT_EQ(io.AttachedVantrel(), nullptr);
    EXPECT_TRUE(io.OwnsBitmap());
    io.WaitThreads(false);
    plat::uitest::ProcessMessages();
    io.LoadFromFile(W(kData / "rose.png"));
    EXPECT_FALSE(io.Aborting());
    EXPECT_EQ(io.Bitmap()->GetWidth(), 24);

    // A component the view owns goes with it, after its job.
    auto* owner = new TRecordingView(form.get());
    owner->Current = &target;
    owner->SetParent(form.get());
    auto* owned = new TVantrelIO(owner);
    owned->SetAttachedVantrel(owner);
    owned->SetAsynchronous(true);
    owned->OnProgress = [](plat::TObject*, int32_t) {};
    owned->LoadFromFile(W(big));
    delete owner;
    plat::uitest::ProcessMessages();
    EXPECT_EQ(target.GetWidth(), 1600);
    form.reset();
}

// The whole road with the real view: its own component loads in the background, and the view's
// events fire on the GUI thread from the posted messages.
TEST_F(VantrelIOView, ASingleImageViewsOwnComponentLoadsInTheBackground) {
    auto form = std::make_unique<plat::TForm>(nullptr, 0);
    form->SetBounds(10, 10, 200, 150);
    form->Show();
    auto* view = new TVantrelView(form.get());
    view->SetParent(form.get());
    view->SetBounds(0, 0, 120, 100);
    int finished = 0, offThread = 0, lastPercent = -1;
    view->SetOnFinishWork([&](plat::TObject*) {
        ++finished;
        offThread += !plat::IsGUIThread();
    });
    view->SetOnProgress([&](plat::TObject*, int32_t per) { lastPercent = per; });
    TVantrelIO* io = view->GetIO();
    ASSERT_EQ(io->AttachedVantrel(), view);
    io->SetAsynchronous(true);
    io->LoadFromFile(W(kData / "rose.png"));
    io->WaitThreads(false);
    plat::uitest::ProcessMessages();
    ASSERT_FALSE(io->Aborting());
    EXPECT_EQ(finished, 1);
    EXPECT_EQ(offThread, 0);
    EXPECT_EQ(lastPercent, 100);
    EXPECT_EQ(view->GetCurrentQXBitmap()->GetWidth(), 24);
    EXPECT_EQ(view->DpiX(), io->Params().DpiX);
    form.reset();
}

}  // namespace

TEST(VantrelIOProgress, TheProgressHandlerCarriesEveryReport)
{
    // By default the handler is the component's own: reports reach OnProgress, ending at 100.
    TVantrelIO io(nullptr);
    std::vector<int32_t> direct;
    io.OnProgress = [&](plat::TObject*, int32_t per) { direct.push_back(per); };
    io.LoadFromFile(W(kData / "rose.png"));
    ASSERT_FALSE(io.Aborting());
    ASSERT_FALSE(direct.empty());
    EXPECT_EQ(direct.back(), 100);

    // A replaced handler takes them all, the closing 100 included; OnProgress is then not called.
    std::vector<int32_t> handled;
    direct.clear();
    io.ProgressHandler = [&](plat::TObject* sender, int32_t per) {
        EXPECT_EQ(sender, &io);
        handled.push_back(per);
    };
    io.LoadFromFile(W(kData / "rose.png"));
    ASSERT_FALSE(io.Aborting());
    EXPECT_TRUE(direct.empty());
    ASSERT_FALSE(handled.empty());
    EXPECT_EQ(handled.back(), 100);
}

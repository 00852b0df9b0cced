#include "ui_fixture.h"

#include "platform/threads.h"
#include "platform/winuser.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

using namespace plat;
using namespace uitest_fixture;

constexpr UINT kProgress = 8027;

TEST(UiMessages, SendReachesTheVirtualDispatchAndReturnsItsResult)
{
    auto form = ShownForm();
    auto* p = new TProbe(form.get());
    p->SetParent(form.get());
    p->onMessage = [](TMessage& m) {
        if (m.Msg == 8024) m.Result = static_cast<LRESULT>(m.WParam * 2);
    };
    EXPECT_EQ(SendMessage(p->Handle(), 8024, 21, 0), 42);
    EXPECT_EQ(p->Perform(8024, 5, 0), 10);
    EXPECT_EQ(SendMessage(nullptr, 8024, 1, 0), 0);
}

// Four threads post 1000 messages each: every message arrives on the GUI thread, each thread's
// in the order posted; a window freed with messages still queued gets none of them.
TEST(UiMessages, PostsFromThreadsKeepTheirOrderAndStopAtFree)
{
    auto form = ShownForm();
    auto* p = new TProbe(form.get());
    p->SetParent(form.get());
    const HWND h = p->Handle();
    std::vector<std::vector<int>> seen(4);
    bool offThread = false;
    const auto gui = std::this_thread::get_id();
    p->onMessage = [&](TMessage& m) {
        if (m.Msg != kProgress) return;
        if (std::this_thread::get_id() != gui) offThread = true;
        seen[m.WParam].push_back(static_cast<int>(m.LParam));
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([h, t] {
            for (int i = 0; i < 1000; ++i) PostMessage(h, kProgress, static_cast<WPARAM>(t), i);
        });
    for (auto& t : threads) t.join();
    uitest::ProcessMessages();
    EXPECT_FALSE(offThread);
    for (int t = 0; t < 4; ++t) {
        ASSERT_EQ(seen[t].size(), 1000u) << "thread " << t;
        for (int i = 0; i < 1000; ++i) ASSERT_EQ(seen[t][i], i);
    }

    // Queued for a window that is freed before the loop runs: dropped, no crash.
    for (int i = 0; i < 10; ++i) EXPECT_TRUE(PostMessage(h, kProgress, 0, i));
    int afterFree = 0;
    p->onMessage = [&](TMessage&) { ++afterFree; };
    delete p;
    uitest::ProcessMessages();
    EXPECT_EQ(afterFree, 0);
    EXPECT_FALSE(IsWindow(h));
    EXPECT_FALSE(PostMessage(h, kProgress, 0, 0));
}

// A thread that synchronizes before it ends, waited for on the GUI thread.
TEST(UiMessages, SynchronizeRunsDuringWaitFor)
{
    class TWorker : public TThread {
    public:
        TWorker() : TThread(true) {}
        std::thread::id ranOn;
        int value = 0;

    protected:
        void Execute() override
        {
            Synchronize([this] {
                ranOn = std::this_thread::get_id();
                value = 7;
            });
            SetReturnValue(value + 1);
        }
    };
    TWorker w;
    w.Start();
    EXPECT_EQ(w.WaitFor(), 8);
    EXPECT_EQ(w.ranOn, std::this_thread::get_id());
}

TEST(UiMessages, SynchronizeRaisesTheMethodsExceptionInTheThread)
{
    class TWorker : public TThread {
    public:
        TWorker() : TThread(true) {}
        std::string caught;

    protected:
        void Execute() override
        {
            try {
                Synchronize([] { throw EAbort("stop"); });
            } catch (const EAbort& e) {
                caught = e.Message();
            }
        }
    };
    TWorker w;
    w.Start();
    w.WaitFor();
    EXPECT_EQ(w.caught, "stop");
}

// A queued call that throws is reported on the GUI thread like any handler's exception.
TEST(UiMessages, QueuedCallExceptionReachesHandleException)
{
    std::vector<std::string> reported;
    Application()->OnException = [&](TObject*, std::exception_ptr e) {
        try {
            std::rethrow_exception(e);
        } catch (const Exception& ex) {
            reported.push_back(ex.Message());
        }
    };
    int ran = 0;
    std::thread([&] {
        TThread::Queue(nullptr, [] { throw EInOutError("disk gone"); });
        TThread::Queue(nullptr, [&] { ++ran; });
    }).join();
    uitest::ProcessMessages();
    EXPECT_EQ(reported, std::vector<std::string>{"disk gone"});
    uitest::ProcessMessages();
    EXPECT_EQ(ran, 1);
    Application()->OnException = nullptr;
}

// The grid's loader invalidates from its thread; the paint happens on the GUI thread.
TEST(UiMessages, InvalidateFromAWorkerIsHandedToTheGuiThread)
{
    auto form = ShownForm();
    auto* p = new TProbe(form.get());
    p->SetParent(form.get());
    p->SetBounds(0, 0, 50, 50);
    uitest::ProcessMessages();
    const int before = p->paints;
    std::thread::id paintedOn;
    p->onPaint = [&](TCanvas&) { paintedOn = std::this_thread::get_id(); };
    const HWND h = p->Handle();
    const TRect r = Rect(1, 2, 10, 12);
    std::thread([h, r] { InvalidateRect(h, &r, 0); }).join();
    uitest::ProcessMessages();
    EXPECT_EQ(p->paints, before + 1);
    EXPECT_EQ(paintedOn, std::this_thread::get_id());
    EXPECT_EQ(p->lastClip, r);
}

TEST(UiMessages, TerminateEndsTheModalLoop)
{
    TScriptResponder r;
    ScopedResponder scope(&r);
    r.modal = [](TForm*) { Application()->Terminate(); };
    TForm dialog(nullptr, 0);
    EXPECT_EQ(dialog.ShowModal(), mrCancel);
    EXPECT_FALSE(dialog.Visible());
    Application()->ResetTerminated();
}

// An exception in an event handler reaches HandleException (here OnException) and the loop
// goes on: the next message is handled as usual.
TEST(UiMessages, ExceptionInOnClickIsReportedAndSurvived)
{
    auto form = ShownForm();
    auto* p = new TProbe(form.get());
    p->SetParent(form.get());
    p->SetBounds(0, 0, 40, 40);
    std::vector<std::string> reported;
    Application()->OnException = [&](TObject* sender, std::exception_ptr e) {
        try {
            std::rethrow_exception(e);
        } catch (const Exception& ex) {
            reported.push_back(ex.Message() + (sender == p ? " from probe" : ""));
        }
    };
    p->OnClick = [](TObject*) { throw EConvertError("bad number"); };
    uitest::Click(p, 5, 5);
    ASSERT_EQ(reported, std::vector<std::string>{"bad number from probe"});
    // Still alive and answering.
    p->OnClick = nullptr;
    p->log.clear();
    uitest::Click(p, 5, 5);
    EXPECT_EQ(p->log.size(), 3u);
    Application()->OnException = nullptr;

    // Without OnException, the error box shows the message with a full stop.
    TScriptResponder r;
    ScopedResponder scope(&r);
    p->OnClick = [](TObject*) { throw EConvertError("bad number"); };
    uitest::Click(p, 5, 5);
    EXPECT_EQ(r.calls, std::vector<std::string>{"ErrorBox bad number."});
    // EAbort is silent.
    p->OnClick = [](TObject*) { throw EAbort("quiet"); };
    uitest::Click(p, 5, 5);
    EXPECT_EQ(r.calls.size(), 1u);
}

TEST(UiMessages, ControlFreedInItsOwnHandler)
{
    auto form = ShownForm();
    auto* p = new TProbe(form.get());
    p->SetParent(form.get());
    p->SetBounds(0, 0, 40, 40);
    const HWND h = p->Handle();
    p->OnClick = [p](TObject*) { delete p; };
    uitest::Click(p, 5, 5);
    uitest::ProcessMessages();
    EXPECT_FALSE(IsWindow(h));
    EXPECT_EQ(form->ControlCount(), 0);
    // Freed by a posted message's handler too; the second post finds no window.
    struct TSelfFreeing : TCustomControl {
        using TCustomControl::TCustomControl;
        void WndProc(TMessage& m) override
        {
            if (m.Msg == 8028) {
                delete this;
                return;
            }
            TCustomControl::WndProc(m);
        }
    };
    auto* q = new TSelfFreeing(form.get());
    q->SetParent(form.get());
    PostMessage(q->Handle(), 8028, 0, 0);
    PostMessage(q->Handle(), 8028, 0, 0);
    uitest::ProcessMessages();
    EXPECT_EQ(form->ControlCount(), 0);
}

TEST(UiMessages, OwnershipAndFreeNotification)
{
    struct TWatcher : TComponent {
        using TComponent::TComponent;
        std::vector<TComponent*> removed;
        void Notification(TComponent* c, TOperation op) override
        {
            if (op == opRemove) removed.push_back(c);
            TComponent::Notification(c, op);
        }
    };
    TWatcher watcher(nullptr);
    auto owner = std::make_unique<TComponent>(nullptr);
    auto* a = new TComponent(owner.get());
    auto* b = new TComponent(owner.get());
    a->SetName(u"First");
    EXPECT_EQ(owner->ComponentCount(), 2);
    EXPECT_EQ(owner->FindComponent(u"first"), a);
    a->FreeNotification(&watcher);
    delete b;  // leaves its owner
    EXPECT_EQ(owner->ComponentCount(), 1);
    owner.reset();  // frees a, which tells the watcher
    EXPECT_EQ(watcher.removed, std::vector<TComponent*>{a});
}

}  // namespace

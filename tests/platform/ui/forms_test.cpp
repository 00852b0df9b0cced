#include "ui_fixture.h"

#include "platform/winuser.h"

#include <gtest/gtest.h>

namespace {

using namespace plat;
using namespace uitest_fixture;

// A dialog with an edit-like probe and OK / Cancel buttons, as the palette dialog has.
struct TDialog : TForm {
    explicit TDialog(TComponent* owner) : TForm(owner, 0)
    {
        SetBorderStyle(bsDialog);
        SetBounds(0, 0, 520, 199);
        field = new TProbe(this);
        field->SetParent(this);
        field->SetBounds(8, 8, 200, 24);
        field->SetTabStop(true);
        field->OnKeyPress = [this](TObject*, char16_t& k) {
            if (k >= u' ') text += k;
        };
        ok = new TTestButton(this);
        ok->SetParent(this);
        ok->SetBounds(350, 140, 75, 25);
        ok->Default = true;
        ok->ModalResult = mrOk;
        cancel = new TTestButton(this);
        cancel->SetParent(this);
        cancel->SetBounds(430, 140, 75, 25);
        cancel->Cancel = true;
        cancel->ModalResult = mrCancel;
        SetActiveControl(field);
    }
    TProbe* field;
    TTestButton* ok;
    TTestButton* cancel;
    std::u16string text;
};

TEST(UiForms, ModalHookTypesAndClosesWithTheDialogKeys)
{
    TScriptResponder r;
    ScopedResponder scope(&r);
    struct Case {
        WORD key;
        TModalResult want;
    };
    for (const Case& c : {Case{VK_RETURN, mrOk}, Case{VK_ESCAPE, mrCancel}}) {
        TDialog dlg(nullptr);
        r.modal = [&](TForm* f) {
            EXPECT_EQ(f, &dlg);
            EXPECT_TRUE(dlg.Visible());
            EXPECT_EQ(GetFocus(), dlg.field->Handle());
            uitest::TypeText(dlg.field, u"12");
            uitest::PressKey(dlg.field, c.key);
        };
        EXPECT_EQ(dlg.ShowModal(), c.want);
        EXPECT_EQ(dlg.text, u"12");
        EXPECT_FALSE(dlg.Visible());
        EXPECT_EQ((c.key == VK_RETURN ? dlg.ok : dlg.cancel)->clicks, 1);
    }
}

TEST(UiForms, ModalFormRefusesAVisibleForm)
{
    TForm f(nullptr, 0);
    f.Show();
    EXPECT_THROW(f.ShowModal(), EInvalidOperation);
}

TEST(UiForms, ClickingOtherFormsDuringModalDoesNothing)
{
    auto main = ShownForm();
    auto* probe = new TProbe(main.get());
    probe->SetParent(main.get());
    probe->SetBounds(0, 0, 50, 50);
    TScriptResponder r;
    ScopedResponder scope(&r);
    TDialog dlg(nullptr);
    r.modal = [&](TForm*) {
        uitest::Click(probe, 5, 5);
        uitest::Click(dlg.ok, 5, 5);
    };
    EXPECT_EQ(dlg.ShowModal(), mrOk);
    EXPECT_TRUE(probe->log.empty());
}

TEST(UiForms, OnActivateAtEveryActivationAlsoAfterAModalChild)
{
    auto main = std::make_unique<TForm>(nullptr, 0);
    int activations = 0, deactivations = 0;
    main->OnActivate = [&](TObject*) { ++activations; };
    main->OnDeactivate = [&](TObject*) { ++deactivations; };
    main->Show();
    EXPECT_EQ(activations, 1);
    main->Show();  // already active: no second activation
    EXPECT_EQ(activations, 1);
    TScriptResponder r;
    ScopedResponder scope(&r);
    r.modal = [&](TForm* f) {
        EXPECT_EQ(deactivations, activations);  // the main form lost the activation
        EXPECT_TRUE(f->Active());
        f->SetModalResult(mrOk);
    };
    TForm child(nullptr, 0);
    child.ShowModal();
    EXPECT_EQ(activations, 2);
    EXPECT_TRUE(main->Active());
    child.ShowModal();
    EXPECT_EQ(activations, 3);
}

TEST(UiForms, CloseHidesAndCloseQueryMayRefuse)
{
    auto f = ShownForm();
    bool allow = false;
    f->OnCloseQuery = [&](TObject*, bool& can) { can = allow; };
    f->Close();
    EXPECT_TRUE(f->Visible());
    allow = true;
    TCloseAction seen = caNone;
    f->OnClose = [&](TObject*, TCloseAction& a) { seen = a; };
    f->Close();
    EXPECT_EQ(seen, caHide);
    EXPECT_FALSE(f->Visible());
}

TEST(UiForms, ReleaseFreesTheFormAfterQueuedMessages)
{
    auto* f = new TForm(Application(), 0);
    const HWND h = f->Handle();
    f->Release();
    EXPECT_TRUE(IsWindow(h));
    uitest::ProcessMessages();
    EXPECT_FALSE(IsWindow(h));
}

TEST(UiForms, ResponderTakesEveryDialog)
{
    TScriptResponder r;
    ScopedResponder scope(&r);
    EXPECT_EQ(MessageDlg(u"Sure?", mtConfirmation, mbYesNo, 0), mrOk);
    EXPECT_EQ(MessageBoxW(nullptr, u"text", u"caption", MB_YESNO), IDYES);
    TOpenDialogRequest req;
    EXPECT_TRUE(OpenFileDialog(req));
    EXPECT_EQ(req.Files.size(), 1u);
    WideString folder;
    EXPECT_TRUE(SelectDirectory(u"Output", u"", folder));
    TColor c = clBlack;
    EXPECT_TRUE(ChooseColorDialog(c));
    EXPECT_EQ(c, clRed);
    EXPECT_EQ(TrackPopupMenu({{u"Open"}, {u"Save"}}, Point(0, 0)), 1);
    EXPECT_GT(ShellExecuteW(nullptr, u"open", u"C:\\out\\a.pdf", nullptr, nullptr, SW_SHOWNORMAL), 32);
    ShowErrorBox(u"broken");
    EXPECT_EQ(r.calls, (std::vector<std::string>{"MessageDlg", "MessageBox", "OpenFile", "SelectFolder",
                                                 "ChooseColor", "TrackPopup", "ShellExecute", "ErrorBox broken"}));
}

// Offscreen nobody answers: the default responder records the request, reports it (the test
// main fails the test) and answers like a dismissed dialog, so nothing waits.
TEST(UiForms, UnansweredDialogsAreReportedAndNeverWait)
{
    std::vector<WideString> reported;
    SetUnansweredDialogHandler([&](const WideString& what) { reported.push_back(what); });
    TakeUnansweredDialogs();
    EXPECT_EQ(MessageDlg(u"Overwrite?", mtConfirmation, mbYesNoCancel, 0), mrCancel);
    EXPECT_EQ(MessageDlg(u"Go on?", mtConfirmation, mbYesNo, 0), mrNo);
    TForm forgotten(nullptr, 0);
    forgotten.SetCaption(u"Palette");
    EXPECT_EQ(forgotten.ShowModal(), mrCancel);
    EXPECT_EQ(ShellExecuteW(nullptr, u"open", u"/tmp", nullptr, nullptr, SW_SHOW), 2);
    const std::vector<WideString> want = {u"MessageDlg: Overwrite?", u"MessageDlg: Go on?", u"ShowModal: Palette",
                                          u"ShellExecute: open /tmp"};
    EXPECT_EQ(reported, want);
    EXPECT_EQ(TakeUnansweredDialogs(), want);

    // A test's responder that leaves the form open: reported after the time limit.
    TScriptResponder r;
    ScopedResponder scope(&r);
    SetForgottenModalTimeout(50);
    reported.clear();
    EXPECT_EQ(forgotten.ShowModal(), mrCancel);
    SetForgottenModalTimeout(20000);
    EXPECT_EQ(reported, std::vector<WideString>{u"ShowModal left open: Palette"});
    SetUnansweredDialogHandler([](const WideString& what) {
        ADD_FAILURE() << "a dialog waited for a person: " << std::string(what.begin(), what.end());
    });
}

}  // namespace

namespace {

using namespace plat;
using namespace uitest_fixture;

// Run shows the main form and handles messages until the main form closes.
TEST(UiForms, RunEndsWhenTheMainFormCloses)
{
    TApplication* app = Application();
    TForm* previousMain = app->MainForm();
    app->SetMainForm(nullptr);
    TForm* main = nullptr;
    app->CreateForm(main);
    ASSERT_EQ(app->MainForm(), main);
    auto* probe = new TProbe(main);
    probe->SetParent(main);
    int handled = 0;
    probe->onMessage = [&](TMessage& m) {
        if (m.Msg == 8024 && ++handled == 2) main->Close();
    };
    PostMessage(probe->Handle(), 8024, 0, 0);
    PostMessage(probe->Handle(), 8024, 0, 0);
    app->Run();
    EXPECT_EQ(handled, 2);
    EXPECT_TRUE(app->Terminated());
    app->ResetTerminated();
    delete main;
    EXPECT_EQ(app->MainForm(), nullptr);
    app->SetMainForm(previousMain);
}

TEST(UiForms, ApplicationStartsWithoutTaskBarSettingOrHelpFileAndKeepsWhatIsSet)
{
    TApplication app(nullptr);
    EXPECT_FALSE(app.MainFormOnTaskBar());
    EXPECT_TRUE(app.HelpFile().empty());
    app.SetMainFormOnTaskBar(true);
    app.SetHelpFile(u"Help.chm");
    EXPECT_TRUE(app.MainFormOnTaskBar());
    EXPECT_EQ(app.HelpFile(), u"Help.chm");
}

TEST(UiForms, TabMovesTheFocusInTabOrder)
{
    auto f = ShownForm();
    std::vector<TProbe*> p;
    for (int i = 0; i < 3; ++i) {
        p.push_back(new TProbe(f.get()));
        p.back()->SetParent(f.get());
        p.back()->SetTabStop(i != 1);  // the middle one is skipped
        p.back()->SetTabOrder(2 - i);
    }
    p[2]->SetFocus();
    uitest::PressKey(p[2], VK_TAB);
    EXPECT_TRUE(p[0]->Focused());
    uitest::PressKey(p[0], VK_TAB);
    EXPECT_TRUE(p[2]->Focused());
    uitest::PressKey(p[2], VK_TAB, ssShift);
    EXPECT_TRUE(p[0]->Focused());
}

}  // namespace

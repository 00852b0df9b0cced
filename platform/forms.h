// The class library's forms, application and screen: top-level windows shown modeless or
// modal, the message loop, exceptions that reach the loop, and the screen's cursor list.
#pragma once

#include "platform/controls.h"
#include "platform/winuser.h"

#include <exception>
#include <functional>
#include <vector>

namespace plat {

using TModalResult = int;
constexpr TModalResult mrNone = 0, mrOk = 1, mrCancel = 2, mrAbort = 3, mrRetry = 4, mrIgnore = 5, mrYes = 6,
                       mrNo = 7, mrClose = 8, mrAll = 12, mrNoToAll = 13, mrYesToAll = 14;

enum TCloseAction : uint8_t { caNone, caHide, caFree, caMinimize };
enum TPosition : uint8_t { poDesigned, poDefault, poDefaultPosOnly, poDefaultSizeOnly, poScreenCenter,
                           poDesktopCenter, poMainFormCenter, poOwnerFormCenter };
enum TWindowState : uint8_t { wsNormal, wsMinimized, wsMaximized };
enum TFormStyle : uint8_t { fsNormal, fsMDIChild, fsMDIForm, fsStayOnTop };

// TBorderIcons: a set of these bits (the buttons of the caption bar).
using TBorderIcons = uint8_t;
constexpr TBorderIcons biSystemMenu = 0x01, biMinimize = 0x02, biMaximize = 0x04, biHelp = 0x08;

using TCloseEvent = std::function<void(TObject* Sender, TCloseAction& Action)>;
using TCloseQueryEvent = std::function<void(TObject* Sender, bool& CanClose)>;

// Stands for TForm. Width and Height are the outer size: a 19-pixel caption and a frame of 3
// pixels (bsSingle, bsDialog, bsToolWindow), 4 (bsSizeable, bsSizeToolWin) or none (bsNone)
// around the client area. The form has a surface and canvas like a custom control; OnPaint runs
// on WM_PAINT. A form aligned alClient fills the work area.
class TForm : public TWinControl {
public:
    explicit TForm(TComponent* AOwner);
    // CreateNew: the same here (forms carry no stored layout).
    TForm(TComponent* AOwner, int Dummy);
    ~TForm() override;

    // Shows the form modeless and makes it the active one.
    void Show();
    // Shows the form and runs a message loop until ModalResult becomes non-zero (a button, Close,
    // or the application terminating, which gives mrCancel); the form is hidden again and
    // ModalResult returned. The other forms get no input meanwhile. The responder's modal hook
    // runs inside the loop (platform/dialogs.h).
    virtual TModalResult ShowModal();
    // Asks OnCloseQuery, then OnClose; caHide hides (a modal form ends its loop with mrCancel
    // when no result was set), caFree releases the form, caMinimize minimises it.
    void Close();
    // Frees the form once the messages queued now have been handled.
    void Release();
    TModalResult ModalResult() const { return FModalResult; }
    void SetModalResult(TModalResult value) { FModalResult = value; }
    bool Modal() const { return FModal; }
    bool Active() const;

    TFormBorderStyle BorderStyle() const { return FBorderStyle; }
    void SetBorderStyle(TFormBorderStyle value);
    // The caption bar's buttons; set before the form is shown. Dialog and tool-window borders
    // never get the minimise and maximise buttons; without biSystemMenu there is no close button.
    TBorderIcons BorderIcons() const { return FBorderIcons; }
    void SetBorderIcons(TBorderIcons value) { FBorderIcons = value; }
    TPosition Position() const { return FPosition; }
    void SetPosition(TPosition v) { FPosition = v; }
    TWindowState WindowState() const { return FWindowState; }
    void SetWindowState(TWindowState v);
    TFormStyle FormStyle() const { return FFormStyle; }
    void SetFormStyle(TFormStyle v) { FFormStyle = v; }
    bool KeyPreview() const { return FKeyPreview; }
    void SetKeyPreview(bool v) { FKeyPreview = v; }
    TWinControl* ActiveControl() const { return FActiveControl; }
    void SetActiveControl(TWinControl* control);
    TCanvas& Canvas() { return WindowCanvas(); }

    void WndProc(TMessage& Message) override;
    TRect ClientRect() const override;
    void SetVisible(bool value) override;

    TNotifyEvent OnCreate;
    TNotifyEvent OnShow;
    TNotifyEvent OnHide;
    TNotifyEvent OnActivate;
    TNotifyEvent OnDeactivate;
    TNotifyEvent OnPaint;
    TCloseEvent OnClose;
    TCloseQueryEvent OnCloseQuery;
    // Runs in TForm's destructor, after a derived form's own destructor.
    TNotifyEvent OnDestroy;

protected:
    void CreateParams(TCreateParams& Params) override;
    virtual void Paint();
    virtual void Activate();
    virtual void Deactivate();
    virtual bool CloseQuery();
    virtual void DoClose(TCloseAction& Action);

private:
    friend class TApplication;
    friend struct ui::Window;
    TModalResult FModalResult = mrNone;
    bool FModal = false;
    TFormBorderStyle FBorderStyle = bsSizeable;
    TBorderIcons FBorderIcons = biSystemMenu | biMinimize | biMaximize;
    TPosition FPosition = poDesigned;
    TWindowState FWindowState = wsNormal;
    TFormStyle FFormStyle = fsNormal;
    bool FKeyPreview = false;
    TWinControl* FActiveControl = nullptr;
};

using TExceptionEvent = std::function<void(TObject* Sender, std::exception_ptr E)>;

// Stands for TApplication: the message loop and its main form.
class TApplication : public TComponent {
public:
    explicit TApplication(TComponent* AOwner);
    ~TApplication() override;

    // Creates a form owned by the application; the first one becomes the main form.
    template <class T>
    void CreateForm(T*& reference)
    {
        reference = new T(this);
        if (FMainForm == nullptr) FMainForm = reference;
    }
    TForm* MainForm() const { return FMainForm; }
    void SetMainForm(TForm* form) { FMainForm = form; }
    // Shows the main form and handles messages until Terminate, the main form closing, or
    // PostQuitMessage.
    void Run();
    // Handles every message waiting now (posted messages, paints, input) and returns.
    void ProcessMessages();
    // Waits for one message (or event) and handles what arrived.
    void HandleMessage();
    // Ends Run and every running modal loop (their forms get mrCancel).
    void Terminate();
    bool Terminated() const { return FTerminated; }
    // Reports the exception being handled (call from inside a catch): OnException when set,
    // else the error box with its message; EAbort is silent.
    void HandleException(TObject* Sender);
    // The error box with the exception's message.
    void ShowException(const std::exception& E);
    const WideString& Title() const { return FTitle; }
    void SetTitle(const WideString& v) { FTitle = v; }
    // Whether the main form's own window carries the task-bar button. Every top-level window
    // has its own button here already, so this is a setting that is kept, not acted on.
    bool MainFormOnTaskBar() const { return FMainFormOnTaskBar; }
    void SetMainFormOnTaskBar(bool v) { FMainFormOnTaskBar = v; }
    // The program's help file as set at start; stored only: the program opens its help itself.
    const WideString& HelpFile() const { return FHelpFile; }
    void SetHelpFile(const WideString& v) { FHelpFile = v; }
    WideString ExeName() const;
    int ModalLevel() const { return FModalLevel; }
    void BringToFront();
    void Minimize();
    void Restore();
    // Clears the terminated state (tests that run several loops one after another).
    void ResetTerminated() { FTerminated = false; }

    TExceptionEvent OnException;
    TNotifyEvent OnActivate;
    TNotifyEvent OnDeactivate;

private:
    friend class TForm;
    TForm* FMainForm = nullptr;
    bool FTerminated = false;
    int FModalLevel = 0;
    WideString FTitle;
    bool FMainFormOnTaskBar = false;
    WideString FHelpFile;
};

// The program's one application object (created on first use).
TApplication* Application();
// Frees the application object with the forms it owns; main() and the test main call it before
// their QApplication goes.
void FreeApplication();

// Stands for TScreen: the cursor list, the forms and the screen's size.
class TScreen : public TObject {
public:
    // The handle for a cursor number: built-in cursors for crDefault and below, registered ones
    // for the program's numbers (nullptr when none was set).
    HCURSOR Cursors(int index) const;
    void SetCursors(int index, HCURSOR cursor);
    // A cursor shown over every window while set (crDefault: each control's own).
    TCursor Cursor() const { return FCursor; }
    void SetCursor(TCursor value);
    int Width() const;
    int Height() const;
    TRect WorkAreaRect() const;
    int PixelsPerInch() const { return 96; }
    int FormCount() const;
    TForm* Forms(int index) const;
    TForm* ActiveForm() const;

private:
    std::vector<std::pair<int, HCURSOR>> FCursors;
    TCursor FCursor = crDefault;
};

TScreen* Screen();

}  // namespace plat

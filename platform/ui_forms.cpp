// TForm, TApplication, TScreen, activation and cursors.
#include "platform/ui_internal.h"

#include "platform/dialogs.h"
#include "platform/exceptions.h"
#include "platform/sysutils.h"
#include "platform/threads.h"

#include <QCoreApplication>
#include <QCursor>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <QtGui/qguiapplication_platform.h>

#if QT_CONFIG(xcb)
#include <xcb/xcb.h>
#endif

#include <algorithm>
#include <functional>
#include <map>
#include <memory>

namespace plat {

namespace ui {

namespace {

TForm* gActiveForm = nullptr;
std::vector<TForm*> gModalStack;

}  // namespace

std::vector<TForm*>& Forms()
{
    static std::vector<TForm*> forms;
    return forms;
}

TForm* ActiveForm()
{
    return gActiveForm;
}

void SetActiveForm(TForm* form)
{
    if (form == gActiveForm) return;
    TForm* old = gActiveForm;
    gActiveForm = form;
    if (old != nullptr) old->Perform(CM_DEACTIVATE, 0, 0);
    if (form != nullptr && gActiveForm == form) {
        if (form->HandleAllocated()) {
            if (auto* w = static_cast<QWidget*>(form->Widget())) w->activateWindow();
        }
        form->Perform(CM_ACTIVATE, 0, 0);
    }
}

void FormFreed(TForm* form)
{
    auto& v = Forms();
    v.erase(std::remove(v.begin(), v.end(), form), v.end());
    gModalStack.erase(std::remove(gModalStack.begin(), gModalStack.end(), form), gModalStack.end());
    if (gActiveForm == form) gActiveForm = nullptr;
    if (Application()->MainForm() == form) Application()->SetMainForm(nullptr);
}

// Input goes only to the top modal form while one runs.
bool InputAllowed(TControl* control)
{
    if (gModalStack.empty()) return true;
    return ParentForm(control) == gModalStack.back();
}

}  // namespace ui

using namespace ui;

// ---- TForm ----

TForm::TForm(TComponent* AOwner) : TWinControl(AOwner)
{
    TControl::SetVisible(false);
    SetBounds(0, 0, 320, 240);
    ui::Forms().push_back(this);
}

TForm::TForm(TComponent* AOwner, int /*Dummy*/) : TForm(AOwner) {}

TForm::~TForm()
{
    Destroying();
    if (OnDestroy) {
        try {
            OnDestroy(this);
        } catch (...) {
            // A destructor cannot report; the class library swallows it here as well.
        }
    }
    // No OnDeactivate from here: the derived form is already gone.
    ui::FormFreed(this);
}

namespace {

// The controls that take the focus by Tab, in tab order, children after their parent.
std::vector<TWinControl*> TabList(TWinControl* form)
{
    std::vector<TWinControl*> list;
    std::function<void(TWinControl*)> collect = [&](TWinControl* p) {
        std::vector<TWinControl*> kids;
        for (int i = 0; i < p->ControlCount(); ++i)
            if (auto* wc = dynamic_cast<TWinControl*>(p->Controls(i))) kids.push_back(wc);
        std::stable_sort(kids.begin(), kids.end(),
                         [](TWinControl* a, TWinControl* b) { return a->TabOrder() < b->TabOrder(); });
        for (TWinControl* k : kids) {
            if (k->TabStop() && k->CanFocus()) list.push_back(k);
            collect(k);
        }
    };
    collect(form);
    return list;
}

// The frame the window manager will put around this window once it is maximised. A window
// that was on screen before knows its own; one never mapped does not (X11 reports a frame only
// after mapping), so another framed form on screen lends its caption height, without the side and
// bottom borders that window managers drop on a maximised window; else the layer's own caption.
// Guessing too small a frame is the safe side: the window manager then shrinks the window, which
// leaves nothing unpainted.
QMargins MaximisedFrame(QWidget* w)
{
    if (QWindow* own = w->windowHandle(); own != nullptr && !own->frameMargins().isNull())
        return own->frameMargins();
    for (TForm* f : ui::Forms()) {
        auto* other = f->HandleAllocated() ? static_cast<QWidget*>(f->Widget()) : nullptr;
        if (other == nullptr || other == w || !other->isVisible() || other->windowHandle() == nullptr) continue;
        const QMargins m = other->windowHandle()->frameMargins();
        if (m.top() > m.bottom()) return QMargins(0, m.top() - m.bottom(), 0, 0);
    }
    return QMargins(0, ui::kCaption, 0, 0);
}

// Gives a form about to be shown maximised the maximised geometry of its screen, lays its
// controls out at that size and paints them, all before the window is mapped: the first frame on
// screen is then the finished window, not the designed size in a corner of a black one.
void LayOutMaximised(TForm& form, QWidget* w)
{
    w->winId();  // the native window, so that its screen and frame are known
    QScreen* screen = w->screen() != nullptr ? w->screen() : QGuiApplication::primaryScreen();
    if (screen == nullptr) return;
    const QRect client = screen->availableGeometry().marginsRemoved(MaximisedFrame(w));
    if (client.isEmpty()) return;
    // Hidden, a window keeps the state of its last showing; the layer's geometry applies only to
    // a window in the normal state, and the window manager gets the maximised state again below.
    if (w->windowState() & Qt::WindowMaximized) w->setWindowState(w->windowState() & ~Qt::WindowMaximized);
    const ui::Window* win = form.WindowRecord();
    const int bw = win->bars[SB_VERT].shown ? ui::kScrollBarSize : 0;
    const int bh = win->bars[SB_HORZ].shown ? ui::kScrollBarSize : 0;
    form.SetBounds(client.left(), client.top(), form.Width() + client.width() - (form.ClientWidth() + bw),
                   form.Height() + client.height() - (form.ClientHeight() + bh));
    RedrawWindow(form.Handle(), nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
}

// On X11 a window shows whatever lay beneath it (black, on a bare server) from the moment it is
// mapped until the program's first paint reaches the server. With the form's colour as the native
// window's background the server fills it at once, as the frame appears. The background is set
// back to none once the first frame is drawn (with Background false), so that later exposures
// and resizes do not flash the plain colour before the program repaints.
void SetNativeBackground(QWidget* w, TColor color, bool Background)
{
#if QT_CONFIG(xcb)
    auto* x11 = qGuiApp != nullptr ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t* connection = x11 != nullptr ? x11->connection() : nullptr;
    if (connection == nullptr || w->windowHandle() == nullptr) return;
    // The pixel value below is that of a true-colour visual of 24 bits and more.
    if (w->screen() == nullptr || w->screen()->depth() < 24) return;
    const auto window = static_cast<xcb_window_t>(w->winId());
    if (Background) {
        const COLORREF rgb = ColorToRGB(color);
        const uint32_t pixel =
            (uint32_t(GetRValue(rgb)) << 16) | (uint32_t(GetGValue(rgb)) << 8) | uint32_t(GetBValue(rgb));
        xcb_change_window_attributes(connection, window, XCB_CW_BACK_PIXEL, &pixel);
    } else {
        const uint32_t none = XCB_BACK_PIXMAP_NONE;
        xcb_change_window_attributes(connection, window, XCB_CW_BACK_PIXMAP, &none);
    }
    xcb_flush(connection);
#else
    (void)w;
    (void)color;
    (void)Background;
#endif
}

// Until the window manager has mapped a window just shown and its first frame is drawn, a short
// while at most: a caller that goes straight on with long work would otherwise leave an empty
// frame on the screen until it next lets the event loop run.
void WaitForFirstFrame(QWidget* w)
{
    if (ui::Offscreen()) return;
    // Program code that runs meanwhile may free the window.
    const QPointer<QWindow> window = w->windowHandle();
    if (window == nullptr) return;
    // The expose paints the window from the surfaces painted before it was mapped; the timer
    // only bounds the wait.
    QTimer wake;
    wake.start(20);
    const QDeadlineTimer deadline(500);
    while (window != nullptr && !window->isExposed() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents | QEventLoop::WaitForMoreEvents);
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

}  // namespace

void TForm::CreateParams(TCreateParams& Params)
{
    TWinControl::CreateParams(Params);
    Params.Style = WS_CLIPCHILDREN;
    switch (FBorderStyle) {
    case bsNone: Params.Style |= WS_POPUP; break;
    case bsSingle:
    case bsToolWindow: Params.Style |= WS_CAPTION | WS_BORDER; break;
    case bsSizeable:
    case bsSizeToolWin: Params.Style |= WS_CAPTION | WS_THICKFRAME; break;
    case bsDialog:
        Params.Style |= WS_POPUP | WS_CAPTION;
        Params.ExStyle |= WS_EX_DLGMODALFRAME;
        break;
    }
    if (FBorderStyle != bsNone && (FBorderIcons & biSystemMenu)) {
        Params.Style |= WS_SYSMENU;
        if (FBorderStyle == bsSingle || FBorderStyle == bsSizeable) {
            if (FBorderIcons & biMinimize) Params.Style |= WS_MINIMIZEBOX;
            if (FBorderIcons & biMaximize) Params.Style |= WS_MAXIMIZEBOX;
        }
    }
}

TRect TForm::ClientRect() const
{
    int frame = ui::kFixedFrame, caption = ui::kCaption;
    switch (FBorderStyle) {
    case bsNone: frame = caption = 0; break;
    case bsSizeable:
    case bsSizeToolWin: frame = ui::kSizeFrame; break;
    default: break;
    }
    int w = Width() - 2 * frame, h = Height() - caption - 2 * frame;
    if (ui::Window* win = WindowRecord()) {
        if (win->bars[SB_VERT].shown) w -= ui::kScrollBarSize;
        if (win->bars[SB_HORZ].shown) h -= ui::kScrollBarSize;
    }
    return Rect(0, 0, std::max(w, 0), std::max(h, 0));
}

void TForm::SetBorderStyle(TFormBorderStyle value)
{
    if (FBorderStyle == value) return;
    FBorderStyle = value;
    if (HandleAllocated()) {
        if (auto* w = static_cast<QWidget*>(Widget())) {
            const bool vis = w->isVisible();
            w->setWindowFlag(Qt::FramelessWindowHint, value == bsNone);
            if (vis) w->show();
        }
        RecreateWnd();
    }
}

void TForm::SetWindowState(TWindowState v)
{
    FWindowState = v;
    if (!HandleAllocated()) return;
    auto* w = static_cast<QWidget*>(Widget());
    if (w == nullptr || !Visible()) return;
    if (v == wsMinimized) {
        w->showMinimized();
    } else if (v == wsMaximized) {
        w->setMinimumSize(0, 0);
        w->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
        w->showMaximized();
    } else {
        w->showNormal();
        ApplyGeometry();
    }
}

void TForm::SetActiveControl(TWinControl* control)
{
    FActiveControl = control;
    if (control != nullptr && !control->Focused() && ui::ActiveForm() == this) control->SetFocus();
}

bool TForm::Active() const
{
    return ui::ActiveForm() == this;
}

void TForm::SetVisible(bool value)
{
    if (Visible() == value) return;
    TControl::SetVisible(value);
    HandleNeeded();
    auto* w = static_cast<QWidget*>(Widget());
    const uintptr_t id = reinterpret_cast<uintptr_t>(Handle());
    if (value) {
        if (FPosition == poScreenCenter || FPosition == poDesktopCenter || FPosition == poMainFormCenter ||
            FPosition == poOwnerFormCenter) {
            const TRect wa = WorkArea();
            SetBounds(wa.Left + (wa.Width() - Width()) / 2, wa.Top + (wa.Height() - Height()) / 2, Width(), Height());
        }
        if (Align() == alClient) RequestAlign();
        if (w) {
            w->setWindowFlag(Qt::FramelessWindowHint, FBorderStyle == bsNone);
            if (FBorderStyle != bsNone && FBorderIcons != (biSystemMenu | biMinimize | biMaximize)) {
                // Only a form that asked for other buttons takes its caption bar into its own hands.
                TCreateParams params;
                CreateParams(params);
                w->setWindowFlag(Qt::CustomizeWindowHint, true);
                w->setWindowFlag(Qt::WindowTitleHint, true);
                w->setWindowFlag(Qt::WindowSystemMenuHint, (params.Style & WS_SYSMENU) != 0);
                w->setWindowFlag(Qt::WindowCloseButtonHint, (params.Style & WS_SYSMENU) != 0);
                w->setWindowFlag(Qt::WindowMinimizeButtonHint, (params.Style & WS_MINIMIZEBOX) != 0);
                w->setWindowFlag(Qt::WindowMaximizeButtonHint, (params.Style & WS_MAXIMIZEBOX) != 0);
                w->setWindowFlag(Qt::WindowContextHelpButtonHint, (FBorderIcons & biHelp) != 0);
            }
            if (FWindowState == wsMaximized) {
                // Shown maximised by the window manager, framed on the work area.
                w->setMinimumSize(0, 0);
                w->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
                LayOutMaximised(*this, w);
                SetNativeBackground(w, Color(), true);
                w->showMaximized();
                WaitForFirstFrame(w);
                if (!ui::FromHandle(reinterpret_cast<HWND>(id))) return;
                SetNativeBackground(w, Color(), false);
            } else if (FWindowState == wsMinimized) {
                w->showMinimized();
            } else {
                w->show();
            }
        }
        ui::QueueShownPaints(this);
        if (OnShow) OnShow(this);
        if (!ui::FromHandle(reinterpret_cast<HWND>(id))) return;
        ui::SetActiveForm(this);
        // The active control gets the focus, or else the first in tab order: the toolkit would
        // otherwise focus a widget of its own choice behind the layer's back, and the first Tab
        // would land on that same widget.
        if (FActiveControl != nullptr && FActiveControl->CanFocus()) {
            FActiveControl->SetFocus();
        } else {
            const std::vector<TWinControl*> list = TabList(this);
            if (!list.empty()) list.front()->SetFocus();
        }
    } else {
        if (w) w->hide();
        if (OnHide) OnHide(this);
        if (!ui::FromHandle(reinterpret_cast<HWND>(id))) return;
        if (ui::ActiveForm() == this) {
            // The most recent other visible form takes over.
            TForm* next = nullptr;
            for (TForm* f : ui::Forms())
                if (f != this && f->Visible()) next = f;
            ui::SetActiveForm(next);
        }
    }
}

void TForm::Show()
{
    SetVisible(true);
    if (Visible()) {
        if (auto* w = static_cast<QWidget*>(Widget()); w && !ui::Offscreen()) w->raise();
        ui::SetActiveForm(this);
    }
}

TModalResult TForm::ShowModal()
{
    if (Visible() || !Enabled() || FModal) throw EInvalidOperation("Cannot make a visible window modal");
    HandleNeeded();
    const uintptr_t id = reinterpret_cast<uintptr_t>(Handle());
    auto alive = [id] { return ui::FromHandle(reinterpret_cast<HWND>(id)) != nullptr; };
    TForm* previous = ui::ActiveForm();
    TApplication* app = Application();
    FModal = true;
    FModalResult = mrNone;
    ui::gModalStack.push_back(this);
    ++app->FModalLevel;
    if (auto* w = static_cast<QWidget*>(Widget())) w->setWindowModality(Qt::ApplicationModal);
    Show();
    // The responder's hook runs inside the loop, once the form is up.
    ui::PostToGui([id] {
        if (ui::Window* w = ui::FromHandle(reinterpret_cast<HWND>(id))) {
            auto* f = static_cast<TForm*>(w->control);
            if (f->Modal() && f->ModalResult() == mrNone) Responder()->ModalShown(f);
        }
    });
    // Offscreen nobody can answer: a modal form the test left open ends as forgotten.
    std::unique_ptr<QTimer> watchdog;
    if (ui::Offscreen()) {
        watchdog = std::make_unique<QTimer>();
        watchdog->setSingleShot(true);
        QObject::connect(watchdog.get(), &QTimer::timeout, [id] {
            if (ui::Window* w = ui::FromHandle(reinterpret_cast<HWND>(id))) {
                auto* f = static_cast<TForm*>(w->control);
                if (f->Modal() && f->ModalResult() == mrNone) {
                    ui::ReportUnanswered(u"ShowModal left open", f->Caption());
                    f->SetModalResult(mrCancel);
                }
            }
        });
        watchdog->start(ForgottenModalTimeout());
    }
    for (;;) {
        if (!alive()) return mrCancel;
        if (app->Terminated() && FModalResult == mrNone) FModalResult = mrCancel;
        if (FModalResult != mrNone) {
            // Closing: the form may still refuse (OnCloseQuery) unless the program ends.
            if (app->Terminated()) break;
            if (!CloseQuery()) {
                FModalResult = mrNone;
            } else {
                TCloseAction action = caHide;
                DoClose(action);
                if (!alive()) return mrCancel;
                if (action == caNone) FModalResult = mrNone;
                else break;
            }
            if (!alive()) return mrCancel;
            continue;
        }
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        ui::Guarded(nullptr, [] { CheckSynchronize(); });
    }
    const TModalResult result = FModalResult;
    FModal = false;
    ui::gModalStack.erase(std::remove(ui::gModalStack.begin(), ui::gModalStack.end(), this), ui::gModalStack.end());
    --app->FModalLevel;
    // Qt's modality changes only while the window is hidden.
    SetVisible(false);
    if (auto* w = static_cast<QWidget*>(Widget())) w->setWindowModality(Qt::NonModal);
    ui::RepaintAfterDialog();
    if (alive() && previous != nullptr && previous != this &&
        std::find(ui::Forms().begin(), ui::Forms().end(), previous) != ui::Forms().end() && previous->Visible())
        ui::SetActiveForm(previous);
    return result;
}

bool TForm::CloseQuery()
{
    bool canClose = true;
    if (OnCloseQuery) OnCloseQuery(this, canClose);
    return canClose;
}

void TForm::DoClose(TCloseAction& Action)
{
    if (OnClose) OnClose(this, Action);
}

void TForm::Close()
{
    if (FModal) {
        if (FModalResult == mrNone) FModalResult = mrCancel;
        return;
    }
    if (!CloseQuery()) return;
    TCloseAction action = caHide;
    const uintptr_t id = reinterpret_cast<uintptr_t>(Handle());
    DoClose(action);
    if (!ui::FromHandle(reinterpret_cast<HWND>(id)) || action == caNone) return;
    if (Application()->MainForm() == this) {
        Application()->Terminate();
        return;
    }
    switch (action) {
    case caHide: Hide(); break;
    case caMinimize: SetWindowState(wsMinimized); break;
    case caFree: Release(); break;
    default: break;
    }
}

void TForm::Release()
{
    PostMessage(Handle(), CM_RELEASE, 0, 0);
}

void TForm::Paint()
{
    if (OnPaint) OnPaint(this);
}

void TForm::Activate()
{
    if (OnActivate) OnActivate(this);
}

void TForm::Deactivate()
{
    if (OnDeactivate) OnDeactivate(this);
}

void TForm::WndProc(TMessage& Message)
{
    switch (Message.Msg) {
    case WM_PAINT: {
        HWND h = Handle();
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(h, &ps);
        if (dc == nullptr) return;
        TCanvas& canvas = WindowCanvas();
        canvas.SetHandle(dc);
        struct Restore {
            HWND h;
            PAINTSTRUCT* ps;
            TCanvas* canvas;
            HDC dc;
            ~Restore()
            {
                if (ui::Window* w = ui::FromHandle(h)) {
                    canvas->SetHandle(w->canvasDC);
                    EndPaint(h, ps);
                } else {
                    DeleteDC(dc);
                }
            }
        } restore{h, &ps, &canvas, dc};
        Paint();
        return;
    }
    case WM_CLOSE: Close(); return;
    case CM_TEXTCHANGED:
        if (auto* w = static_cast<QWidget*>(Widget())) w->setWindowTitle(QString::fromStdU16String(Caption()));
        return;
    case CM_RELEASE: delete this; return;
    case CM_ACTIVATE: Activate(); return;
    case CM_DEACTIVATE: Deactivate(); return;
    case CM_DIALOGKEY: {
        const WORD vk = static_cast<WORD>(Message.WParam);
        if (vk == VK_TAB) {
            // Next (Shift: previous) focusable control in tab order.
            const std::vector<TWinControl*> list = TabList(this);
            if (!list.empty()) {
                auto it = std::find(list.begin(), list.end(), FActiveControl);
                const bool back = (ui::CurrentShift() & ssShift) != 0;
                TWinControl* next;
                if (it == list.end()) next = back ? list.back() : list.front();
                else if (back) next = it == list.begin() ? list.back() : *(it - 1);
                else next = (it + 1) == list.end() ? list.front() : *(it + 1);
                next->SetFocus();
            }
            Message.Result = 1;
            return;
        }
        TWinControl::WndProc(Message);
        return;
    }
    default: TWinControl::WndProc(Message);
    }
}

// ---- TApplication ----

TApplication::TApplication(TComponent* AOwner) : TComponent(AOwner) {}

TApplication::~TApplication() = default;

namespace {
TApplication* gApplication = nullptr;
}

void FreeApplication()
{
    delete gApplication;
    gApplication = nullptr;
    ui::ProcessPending();
}

TApplication* Application()
{
    if (gApplication == nullptr) gApplication = new TApplication(nullptr);
    return gApplication;
}

void TApplication::Run()
{
    if (FMainForm != nullptr) FMainForm->Show();
    while (!FTerminated) {
        HandleMessage();
        if (FMainForm != nullptr && !FMainForm->Visible()) break;
    }
}

void TApplication::ProcessMessages()
{
    ui::ProcessPending();
}

void TApplication::HandleMessage()
{
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    ui::Guarded(nullptr, [] { CheckSynchronize(); });
}

void TApplication::Terminate()
{
    FTerminated = true;
    ui::PostToGui([] {});  // wakes a loop that waits for events
}

void TApplication::HandleException(TObject* Sender)
{
    std::exception_ptr e = std::current_exception();
    if (!e) return;
    try {
        std::rethrow_exception(e);
    } catch (const EAbort&) {
        return;
    } catch (...) {
    }
    if (OnException) {
        OnException(Sender, e);
        return;
    }
    try {
        std::rethrow_exception(e);
    } catch (const std::exception& ex) {
        ShowException(ex);
    } catch (...) {
        ShowErrorBox(u"Unknown exception");
    }
}

void TApplication::ShowException(const std::exception& E)
{
    WideString msg = Utf8ToWide(E.what());
    // The error box ends the message with a full stop, as the class library's does.
    while (!msg.empty() && (msg.back() == u' ' || msg.back() == u'\n' || msg.back() == u'\r')) msg.pop_back();
    if (!msg.empty() && msg.back() != u'.') msg += u'.';
    ShowErrorBox(msg);
}

WideString TApplication::ExeName() const
{
    return QCoreApplication::applicationFilePath().toStdU16String();
}

void TApplication::BringToFront()
{
    if (TForm* f = ui::ActiveForm() ? ui::ActiveForm() : FMainForm)
        if (auto* w = static_cast<QWidget*>(f->Widget())) w->raise();
}

void TApplication::Minimize()
{
    if (FMainForm) FMainForm->SetWindowState(wsMinimized);
}

void TApplication::Restore()
{
    if (FMainForm) FMainForm->SetWindowState(wsNormal);
}

// ---- Cursors ----

struct HCURSOR__ {
    WideString name;
    int system = 0;
    QCursor cursor;
};

namespace {

std::map<WideString, std::unique_ptr<HCURSOR__>>& Registered()
{
    static std::map<WideString, std::unique_ptr<HCURSOR__>> m;
    return m;
}

std::map<int, std::unique_ptr<HCURSOR__>>& Systems()
{
    static std::map<int, std::unique_ptr<HCURSOR__>> m;
    return m;
}

HCURSOR gCurrentCursor = nullptr;

Qt::CursorShape ShapeOf(int idc)
{
    switch (idc) {
    case 32513: return Qt::IBeamCursor;
    case 32514: return Qt::WaitCursor;
    case 32515: return Qt::CrossCursor;
    case 32516: return Qt::UpArrowCursor;
    case 32642: return Qt::SizeFDiagCursor;
    case 32643: return Qt::SizeBDiagCursor;
    case 32644: return Qt::SizeHorCursor;
    case 32645: return Qt::SizeVerCursor;
    case 32646: return Qt::SizeAllCursor;
    case 32648: return Qt::ForbiddenCursor;
    case 32649: return Qt::PointingHandCursor;
    case 32650: return Qt::BusyCursor;
    case 32651: return Qt::WhatsThisCursor;
    default: return Qt::ArrowCursor;
    }
}

int IdcOfCursor(TCursor c)
{
    switch (c) {
    case crCross: return 32515;
    case crIBeam: return 32513;
    case crSizeNESW: return 32643;
    case crSizeNS:
    case crVSplit: return 32645;
    case crSizeNWSE: return 32642;
    case crSizeWE:
    case crHSplit: return 32644;
    case crUpArrow: return 32516;
    case crHourGlass:
    case crSQLWait: return 32514;
    case crNo:
    case crNoDrop: return 32648;
    case crAppStart: return 32650;
    case crHelp: return 32651;
    case crHandPoint: return 32649;
    case crSizeAll: return 32646;
    default: return 32512;
    }
}

}  // namespace

HINSTANCE HInstance()
{
    static int module = 0;
    return reinterpret_cast<HINSTANCE>(&module);
}

void RegisterCursor(const WideString& name, int width, int height, const uint32_t* argb, int hotX, int hotY)
{
    auto c = std::make_unique<HCURSOR__>();
    c->name = name;
    if (width > 0 && height > 0 && argb != nullptr) {
        QImage img(reinterpret_cast<const uchar*>(argb), width, height, width * 4, QImage::Format_ARGB32);
        c->cursor = QCursor(QPixmap::fromImage(img.copy()), hotX, hotY);
    }
    auto& reg = Registered();
    auto it = reg.find(name);
    if (it != reg.end()) {
        // Handles given out stay valid: the record is updated in place.
        *it->second = std::move(*c);
        return;
    }
    reg.emplace(name, std::move(c));
}

HCURSOR LoadCursorW(HINSTANCE instance, const char16_t* name)
{
    const auto value = reinterpret_cast<uintptr_t>(name);
    if (value != 0 && value < 0x10000) {
        if (instance != nullptr && instance != HInstance()) return nullptr;
        const int id = static_cast<int>(value);
        if (instance == HInstance()) {
            // A numbered resource of the program: registered under its decimal name.
            auto& reg = Registered();
            auto it = reg.find(Utf8ToWide(std::to_string(id)));
            return it == reg.end() ? nullptr : it->second.get();
        }
        auto& sys = Systems();
        auto it = sys.find(id);
        if (it == sys.end()) {
            auto c = std::make_unique<HCURSOR__>();
            c->system = id;
            c->cursor = QCursor(ShapeOf(id));
            it = sys.emplace(id, std::move(c)).first;
        }
        return it->second.get();
    }
    if (name == nullptr || instance == nullptr) return nullptr;
    auto& reg = Registered();
    auto it = reg.find(WideString(name));
    return it == reg.end() ? nullptr : it->second.get();
}

HCURSOR SetCursor(HCURSOR cursor)
{
    HCURSOR old = gCurrentCursor;
    gCurrentCursor = cursor;
    return old;
}

HCURSOR GetCursor()
{
    return gCurrentCursor;
}

BOOL DestroyCursor(HCURSOR cursor)
{
    return cursor != nullptr ? 1 : 0;
}

WideString CursorName(HCURSOR cursor)
{
    return cursor ? cursor->name : WideString();
}

namespace ui {

void ApplyCursor(Window* w, TCursor cursor)
{
    if (w == nullptr || w->widget == nullptr) return;
    HCURSOR h = Screen()->Cursors(cursor);
    if (h != nullptr) w->widget->setCursor(h->cursor);
    else w->widget->unsetCursor();
}

}  // namespace ui

// ---- TScreen ----

HCURSOR TScreen::Cursors(int index) const
{
    for (const auto& [i, h] : FCursors)
        if (i == index) return h;
    if (index <= 0) return LoadCursorW(nullptr, MakeIntResource(IdcOfCursor(static_cast<TCursor>(index))));
    return nullptr;
}

void TScreen::SetCursors(int index, HCURSOR cursor)
{
    for (auto& entry : FCursors) {
        if (entry.first == index) {
            entry.second = cursor;
            return;
        }
    }
    FCursors.emplace_back(index, cursor);
}

void TScreen::SetCursor(TCursor value)
{
    if (FCursor == value) return;
    FCursor = value;
    if (value == crDefault) {
        while (QGuiApplication::overrideCursor() != nullptr) QGuiApplication::restoreOverrideCursor();
    } else if (HCURSOR h = Cursors(value)) {
        if (QGuiApplication::overrideCursor() != nullptr) QGuiApplication::changeOverrideCursor(h->cursor);
        else QGuiApplication::setOverrideCursor(h->cursor);
    }
}

int TScreen::Width() const
{
    return GetSystemMetrics(SM_CXSCREEN);
}

int TScreen::Height() const
{
    return GetSystemMetrics(SM_CYSCREEN);
}

TRect TScreen::WorkAreaRect() const
{
    return WorkArea();
}

int TScreen::FormCount() const
{
    return static_cast<int>(ui::Forms().size());
}

TForm* TScreen::Forms(int index) const
{
    return ui::Forms().at(static_cast<size_t>(index));
}

TForm* TScreen::ActiveForm() const
{
    return ui::ActiveForm();
}

TScreen* Screen()
{
    static TScreen screen;
    return &screen;
}

}  // namespace plat

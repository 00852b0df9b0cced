// Shared pieces of the user-interface tests: a form that frees itself with the test, and a
// custom control that records the messages it handles.
#pragma once

#include "platform/controls.h"
#include "platform/dialogs.h"
#include "platform/forms.h"
#include "platform/testing/ui_input.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace uitest_fixture {

using namespace plat;

// A custom control with a choice of border (as the image views build it in CreateParams) that
// records its messages and key and mouse events in order.
class TProbe : public TCustomControl {
public:
    explicit TProbe(TComponent* owner, TBorderStyle border = bsNone, bool ctl3D = true) : TCustomControl(owner)
    {
        FBorder = border;
        SetCtl3D(ctl3D);
    }
    std::vector<std::string> log;
    std::vector<TMessage> messages;  // WM_SIZE, WM_HSCROLL, WM_VSCROLL and the program's own
    std::vector<TSize> sizes;        // client sizes reported by WM_SIZE
    std::function<void(TMessage&)> onMessage;
    std::function<void(TCanvas&)> onPaint;
    bool wantSpecial = false;
    TRect lastClip;
    int paints = 0;

    void SetBorder(TBorderStyle b)
    {
        FBorder = b;
        RecreateWnd();
    }
    using TCustomControl::RecreateWnd;

    void WndProc(TMessage& m) override
    {
        switch (m.Msg) {
        case WM_SIZE:
            messages.push_back(m);
            sizes.push_back(TSize{LOWORD(static_cast<uintptr_t>(m.LParam)), HIWORD(static_cast<uintptr_t>(m.LParam))});
            break;
        case WM_HSCROLL:
        case WM_VSCROLL: messages.push_back(m); break;
        case CN_KEYDOWN: log.push_back("CN_KEYDOWN"); break;
        case CM_WANTSPECIALKEY:
            log.push_back("CM_WANTSPECIALKEY");
            m.Result = wantSpecial ? 1 : 0;
            return;
        default:
            if (m.Msg >= WM_USER && m.Msg < CM_BASE) messages.push_back(m);
            break;
        }
        if (onMessage) onMessage(m);
        TCustomControl::WndProc(m);
    }

protected:
    void CreateParams(TCreateParams& p) override
    {
        TCustomControl::CreateParams(p);
        if (FBorder == bsSingle) {
            if (Ctl3D()) p.ExStyle |= WS_EX_CLIENTEDGE;
            else p.Style |= WS_BORDER;
        }
    }
    void Paint() override
    {
        ++paints;
        lastClip = Canvas().ClipRect();
        if (onPaint) onPaint(Canvas());
    }
    void MouseDown(TMouseButton b, TShiftState s, int x, int y) override
    {
        log.push_back(std::string("MouseDown") + (s & ssDouble ? "+double" : "") + " " + std::to_string(x) + "," +
                      std::to_string(y) + (b == mbRight ? " right" : ""));
        TCustomControl::MouseDown(b, s, x, y);
    }
    void MouseUp(TMouseButton b, TShiftState s, int x, int y) override
    {
        log.push_back("MouseUp " + std::to_string(x) + "," + std::to_string(y));
        TCustomControl::MouseUp(b, s, x, y);
    }
    void Click() override
    {
        log.push_back("Click");
        TCustomControl::Click();
    }
    void DblClick() override
    {
        log.push_back("DblClick");
        TCustomControl::DblClick();
    }
    void KeyDown(WORD& key, TShiftState s) override
    {
        log.push_back("KeyDown " + std::to_string(key));
        TCustomControl::KeyDown(key, s);
    }
    void KeyPress(char16_t& key) override
    {
        log.push_back("KeyPress " + std::to_string(static_cast<int>(key)));
        TCustomControl::KeyPress(key);
    }

private:
    TBorderStyle FBorder = bsNone;
};

// A button-like control: a click sets the form's modal result; Return clicks the default one
// and Escape the cancel one (the form's dialog keys).
class TTestButton : public TCustomControl {
public:
    using TCustomControl::TCustomControl;
    bool Default = false;
    bool Cancel = false;
    TModalResult ModalResult = mrNone;
    int clicks = 0;
    void Click() override
    {
        ++clicks;
        if (ModalResult != mrNone)
            for (TControl* c = this; c; c = c->Parent())
                if (auto* f = dynamic_cast<TForm*>(c)) f->SetModalResult(ModalResult);
        TCustomControl::Click();
    }
    void WndProc(TMessage& m) override
    {
        if (m.Msg == CM_DIALOGKEY && ((m.WParam == VK_RETURN && Default) || (m.WParam == VK_ESCAPE && Cancel))) {
            Click();
            m.Result = 1;
            return;
        }
        TCustomControl::WndProc(m);
    }
};

// A form on the screen (the offscreen one) holding what the test puts on it.
inline std::unique_ptr<TForm> ShownForm(int width = 400, int height = 300)
{
    auto f = std::make_unique<TForm>(nullptr, 0);
    f->SetBorderStyle(bsSingle);
    f->SetBounds(10, 10, width, height);
    f->Show();
    return f;
}

// Installs a responder for the test's scope.
class ScopedResponder {
public:
    explicit ScopedResponder(TResponder* r) : FOld(SetResponder(r)) {}
    ~ScopedResponder() { SetResponder(FOld == DefaultResponder() ? nullptr : FOld); }

private:
    TResponder* FOld;
};

// A responder whose answers the test sets; every call is logged.
class TScriptResponder : public TResponder {
public:
    std::vector<std::string> calls;
    int dlgAnswer = mrOk;
    std::function<void(TForm*)> modal;
    int MessageDlg(const WideString&, TMsgDlgType, TMsgDlgButtons) override
    {
        calls.push_back("MessageDlg");
        return dlgAnswer;
    }
    int MessageBox(HWND, const WideString&, const WideString&, UINT) override
    {
        calls.push_back("MessageBox");
        return IDYES;
    }
    void ErrorBox(const WideString& m) override { calls.push_back("ErrorBox " + std::string(m.begin(), m.end())); }
    bool OpenFile(TOpenDialogRequest& r) override
    {
        calls.push_back("OpenFile");
        r.Files = {u"/tmp/a.pdf"};
        return true;
    }
    bool SelectFolder(const WideString&, WideString& f) override
    {
        calls.push_back("SelectFolder");
        f = u"/tmp";
        return true;
    }
    bool ChooseColor(TColor& c) override
    {
        calls.push_back("ChooseColor");
        c = clRed;
        return true;
    }
    int TrackPopup(const std::vector<TPopupEntry>&, TPoint) override
    {
        calls.push_back("TrackPopup");
        return 1;
    }
    bool ShellExecute(const WideString&, const WideString&, const WideString&, const WideString&) override
    {
        calls.push_back("ShellExecute");
        return true;
    }
    void ModalShown(TForm* f) override
    {
        calls.push_back("ModalShown");
        if (modal) modal(f);
    }
};

}  // namespace uitest_fixture

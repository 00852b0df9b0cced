// A responder that answers the main window's dialogs from a script, for the programs that drive
// the window without a person (benchmark, fuzz target): the files to add, the output folder, the
// answer to every question, one password for the prompt, and what to save from the preview.
#pragma once

#include "app/password_form.h"
#include "app/preview_form.h"
#include "platform/dialogs.h"
#include "platform/forms.h"

#include <vector>

namespace qsapp {

class TScriptedResponder : public plat::TResponder {
public:
    std::vector<plat::WideString> Files;
    plat::WideString Folder;
    int Answer = plat::mrNo;
    plat::WideString Password;  // typed once into the prompt; an empty one cancels it
    // When the preview window shows: empty leaves it unsaved; "original" saves every image under
    // its own name, an extension with its dot (".png", ".pdf") saves every image in that format.
    plat::WideString SaveAs;

    int MessageDlg(const plat::WideString&, plat::TMsgDlgType, plat::TMsgDlgButtons) override { return Answer; }
    int MessageBox(plat::HWND, const plat::WideString&, const plat::WideString&, plat::UINT) override
    {
        return plat::IDOK;
    }
    void ErrorBox(const plat::WideString&) override {}
    bool OpenFile(plat::TOpenDialogRequest& r) override
    {
        r.Files = Files;
        return !Files.empty();
    }
    bool SelectFolder(const plat::WideString&, plat::WideString& f) override
    {
        f = Folder;
        return !Folder.empty();
    }
    bool ChooseColor(plat::TColor&) override { return false; }
    int TrackPopup(const std::vector<plat::TPopupEntry>&, plat::TPoint) override { return -1; }
    bool ShellExecute(const plat::WideString&, const plat::WideString&, const plat::WideString&,
                      const plat::WideString&) override
    {
        return true;
    }
    void ModalShown(plat::TForm* form) override
    {
        if (form == FrmPassword && !Password.empty()) {
            FrmPassword->EditPassword->SetText(Password);
            FrmPassword->BitBtnOk->Click();
        }
        if (form == qsapp::FormExtractView && !SaveAs.empty()) {
            if (SaveAs == u"original")
                qsapp::FormExtractView->SaveOriginal(false);
            else
                qsapp::FormExtractView->ExtractAs(SaveAs);
        }
        // A wrong password leaves the prompt up; that, and every other modal form, is closed.
        if (form->ModalResult() == plat::mrNone) form->SetModalResult(plat::mrCancel);
    }
};

}  // namespace qsapp

/*
 * Shows a dialog that asks for the open password of a PDF file. Ok checks the typed password by
 * opening the file with the PDF engine. When the file opens, its path, page count and password
 * become a new row of the main window's list through FrmMain->AppendRow, and the dialog closes
 * with mrOk. A password that fails shows a warning and leaves the dialog open for another try.
 * Cancel closes it with mrCancel.
 */
#include "app/password_form.h"

#include "app/main_form.h"
#include "pdf/core/ostrada.h"
#include "platform/dialogs.h"

namespace qsapp {

TFrmPassword* FrmPassword = nullptr;

TFrmPassword::TFrmPassword(plat::TComponent* AOwner) : plat::TForm(AOwner)
{
    SetCaption(u"Open password?");
    SetBorderStyle(plat::bsDialog);
    SetClientWidth(306);
    SetClientHeight(121);
    auto label = [this](int top, const char16_t* text) {
        auto* l = new plat::TLabel(this);
        l->SetParent(this);
        l->SetBounds(12, top, 70, 16);
        l->SetCaption(text);
        return l;
    };
    auto edit = [this](int top) {
        auto* e = new plat::TEdit(this);
        e->SetParent(this);
        e->SetBounds(84, top, 210, 21);
        return e;
    };
    Label2 = label(16, u"Pdf file:");
    EditFileName = edit(12);
    Label1 = label(48, u"Password:");
    EditPassword = edit(44);
    EditPassword->SetPasswordChar(u'*');
    BitBtnOk = new plat::TBitBtn(this);
    BitBtnOk->SetParent(this);
    BitBtnOk->SetCaption(u"Ok");
    BitBtnOk->SetDefault(true);
    BitBtnOk->SetBounds(138, 84, 75, 25);
    BitBtnOk->OnClick = [this](plat::TObject* s) { BitBtnOkClick(s); };
    BitBtnCancel = new plat::TBitBtn(this);
    BitBtnCancel->SetParent(this);
    BitBtnCancel->SetCaption(u"Cancel");
    BitBtnCancel->SetCancel(true);
    BitBtnCancel->SetBounds(219, 84, 75, 25);
    BitBtnCancel->OnClick = [this](plat::TObject* s) { BitBtnCancelClick(s); };
    // The path is there to read: what the person types goes into the password, which replaces
    // the one kept from the last use.
    OnShow = [this](plat::TObject*) {
        SetActiveControl(EditPassword);
        EditPassword->SelectAll();
    };
}

void TFrmPassword::BitBtnOkClick(plat::TObject*)
{
    // Pending window messages are handled first, so the dialog is brought up to date before the
    // engine's load runs.
    plat::Application()->ProcessMessages();
    pdf::TTalvanePDFLibrary0912 engine;
    // The engine's load returns 1 when the file opened; every other result is reported as a wrong
    // password.
    if (engine.LoadFromFile(EditFileName->Text(), EditPassword->Text()) != 1) {
        plat::MessageBoxW(Handle(), u"Password is not correct.", u"Warning", plat::MB_ICONEXCLAMATION | plat::MB_OK);
        return;
    }
    // The row keeps the password that worked. FrmMain must already exist when Ok is pressed.
    FrmMain->AppendRow(EditFileName->Text(), engine.PageCount(), EditPassword->Text());
    // Setting the modal result is what closes the modal dialog with mrOk.
    SetModalResult(plat::mrOk);
}

void TFrmPassword::BitBtnCancelClick(plat::TObject*) { SetModalResult(plat::mrCancel); }

}  // namespace qsapp

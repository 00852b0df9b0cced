// The open-password prompt: the file's path and a password; Ok adds the file to the main
// window's list when the password opens it.
#pragma once

#include "platform/stdctrls.h"

namespace qsapp {

class TFrmPassword : public plat::TForm {
public:
    explicit TFrmPassword(plat::TComponent* AOwner);

    plat::TLabel* Label2 = nullptr;
    plat::TEdit* EditFileName = nullptr;
    plat::TLabel* Label1 = nullptr;
    plat::TEdit* EditPassword = nullptr;
    plat::TBitBtn* BitBtnOk = nullptr;
    plat::TBitBtn* BitBtnCancel = nullptr;

    void BitBtnOkClick(plat::TObject* Sender);
    void BitBtnCancelClick(plat::TObject* Sender);
};

extern TFrmPassword* FrmPassword;

}  // namespace qsapp

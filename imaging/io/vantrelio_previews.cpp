// TVantrelIO::DoPreviews: the save-options dialog over the component's current image.
#include "imaging/core/qxbitmap.h"
#include "imaging/io/save_preview_dialog.h"
#include "imaging/io/vantrelio.h"
#include "imaging/views/vantrelview.h"
#include "platform/ui_extctrls.h"

#include <cmath>
#include <memory>

namespace imaging {

// Shows the save-options dialog for the given pages over the current image and returns whether the
// user accepted it. An OnDoPreviews handler that sets handled replaces the dialog entirely and
// counts as accepted. Otherwise the bitmap is made consistent and converted to 24-bit RGB unless
// it is already 24-bit RGB or 1-bit grey. The dialog is then configured from the component's
// flags, params and fonts, and attached views are refreshed once it closes, accepted or not.
bool TVantrelIO::DoPreviews(uint16_t pages)
{
    if (OnDoPreviews) {
        bool handled = false;
        OnDoPreviews(this, handled);
        if (handled) return true;
    }
    // A false here returns before any dialog exists, so attached views are not refreshed.
    if (!MakeConsistentBitmap({})) return false;
    if (FBitmap->GetPixelFormat() != qx24RGB && FBitmap->GetPixelFormat() != qx1g) FBitmap->SetPixelFormat(qx24RGB);

    bool accepted = false;
    {
        auto dialog = std::make_unique<TQXPreviewsDialog>(this);
        dialog->SetLockPreviewDefault((FPreviewsParams & qxppDefaultLockPreview) != 0);
        dialog->Button4->SetVisible((FPreviewsParams & qxppApplyButton) != 0);
        dialog->SetParams(FParams.get());
        dialog->SetCompact(FSimplifiedParamsDialogs);
        if (FSimplifiedParamsDialogs) {
            const int ppi = plat::Screen()->PixelsPerInch();
            // At 96 pixels per inch the compact page control is 96 * 61 / 48 = 122 pixels high
            // (integer division) and the dialog trunc(96 * 3.75) = 360.
            dialog->PageControl1->SetHeight(ppi * 61 / 48);
            dialog->SetHeight(static_cast<int>(std::trunc(ppi * 3.75)));
        }
        dialog->SetBWByThreshold(FBWByThreshold);
        dialog->ApplyLanguage(FMsgLanguage);
        dialog->SetDialogFont(*FPreviewFont);
        dialog->Vantrel1->SetExternalBitmap(FBitmap);
        dialog->Vantrel2->Blank();
        // When SetPages fails, no dialog is shown, OnIOPreview is not raised and the result is
        // false.
        if (dialog->SetPages(pages)) {
            if (OnIOPreview) OnIOPreview(this, dialog.get());
            accepted = dialog->ShowModal() == plat::mrOk;
        }
        // The source view lets go of the bitmap before the dialog goes.
        dialog->Vantrel1->SetExternalBitmap(nullptr);
    }
    UpdateAttached();
    return accepted;
}

}  // namespace imaging

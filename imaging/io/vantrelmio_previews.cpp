// TVantrelMIO::DoPreviews: the save-options dialog over one image of the grid.
#include "imaging/core/qxbitmap.h"
#include "imaging/io/vantrelio.h"
#include "imaging/io/vantrelmio.h"
#include "imaging/views/vantrelmview.h"

namespace imaging {

bool TVantrelMIO::DoPreviews(int Index, uint16_t Pages)
{
    if (OnDoPreviews) {
        bool handled = false;
        OnDoPreviews(this, handled);
        if (handled) return true;
    }
    TQXIOParams* params = GetParams(Index);
    if (FMView == nullptr || params == nullptr) return false;
    TQXBitmap* bitmap = FMView->GetQXBitmap(Index);
    if (bitmap == nullptr) return false;
    bool accepted = false;
    {
        TVantrelIO io(nullptr);
        io.SetAttachedBitmap(bitmap);
        io.Params().Assign(*params);
        io.SetPreviewsParams(FPreviewsParams);
        io.SetMsgLanguage(FMsgLanguage);
        io.SetPreviewFont(*FPreviewFont);
        io.SetSimplifiedParamsDialogs(FSimplifiedParamsDialogs);
        accepted = io.DoPreviews(Pages);
        // Applied choices stay applied after Cancel too; without OK or Apply nothing changed.
        params->Assign(io.Params());
    }
    FMView->ReleaseBitmap(Index);
    return accepted;
}

}  // namespace imaging

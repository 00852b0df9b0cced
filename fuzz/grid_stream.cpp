// Fuzzes the road of an extracted image: the bytes go through the grid's multi-image reader into
// an offscreen thumbnail grid (the first byte chooses full-size or thumbnail storage and how many
// times the stream is given), which then paints, flips the current image, selects everything
// and deletes it; the grid is cleared for the next input. Nothing may
// crash, hang or leave the grid and the reader's blocks out of step.
#include "imaging/codecs/codec_limits.h"
#include "imaging/core/engine_startup.h"
#include "imaging/io/vantrelmio.h"
#include "imaging/proc/vantrelproc.h"
#include "imaging/views/vantrelmview.h"
#include "platform/forms.h"
#include "platform/gui_session.h"
#include "platform/streams.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace imaging;
    static int argc = 1;
    static char name[] = "fuzz_grid_stream";
    static char* argv[] = {name, nullptr};
    static plat::TGuiSession* session = [] {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
        auto* s = new plat::TGuiSession(argc, argv);
        EngineStartup();
        SetCodecPixelLimit(1 << 20);
        return s;
    }();
    static plat::TForm* form = [] {
        auto* f = new plat::TForm(nullptr, 0);
        f->SetBounds(0, 0, 400, 300);
        f->Show();
        return f;
    }();
    (void)session;
    if (size < 1) return 0;
    const uint8_t selector = data[0];
    const std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);

    // One grid for the whole run (made once: a window is costly), emptied after every input.
    static TVantrelMView* shared = [] {
        auto* g = new TVantrelMView(form);
        g->SetParent(form);
        g->SetBounds(0, 0, 380, 280);
        g->SetGridWidth(-1);
        return g;
    }();
    TVantrelMView& grid = *shared;
    grid.SetStoreType((selector & 1) != 0 ? qxtThumb : qxtNormal);
    TVantrelMIO* mio = grid.GetMIO();
    const int passes = 1 + ((selector >> 1) & 1);
    // One layout and paint after the loads, not one per inserted image.
    grid.LockPaint();
    for (int i = 0; i < passes; ++i) {
        plat::TStringStream stream(bytes);
        mio->LoadFromStream(stream);
        if (mio->GetParamsCount() != grid.GetImageCount()) std::abort();
    }
    grid.UnlockPaint();
    grid.Repaint();
    plat::Application()->ProcessMessages();
    // The current image is lent out and turned through the processor.
    if (grid.GetImageCount() > 0) {
        grid.GetProc()->Flip(selector & 4 ? 1 : 0);
        grid.Repaint();
    }
    // Select all: the first image, then a Shift-click on the last one's cell.
    grid.SetEnableMultiSelect(true);
    grid.DeselectAll();
    const int count = grid.GetImageCount();
    if (count > 0) {
        grid.SetSelectedImage(0);
        const int last = count - 1;
        const int cellX = grid.HorizBorder() + grid.GetImageCol(last) * (grid.ThumbWidth() + grid.HorizBorder());
        const int cellY = grid.VertBorder() + grid.GetImageRow(last) * (grid.ThumbHeight() + grid.VertBorder());
        grid.SetViewXY(cellX - grid.HorizBorder(), cellY - grid.VertBorder());
        // (A Shift-click on the current image itself walks the range the wrong way: left to the
        // selection's own tests; one image is already all.)
        if (last > 0) grid.SelectAtPos(cellX - grid.ViewX() + 1, cellY - grid.ViewY() + 1, plat::ssShift);
        if (grid.GetSelectedCount() != count && count > 1) std::abort();
        grid.Repaint();
    }
    grid.DeleteSelectedImages();
    if (grid.GetImageCount() != 0) std::abort();
    grid.Clear();
    if (mio->GetParamsCount() != 0) std::abort();
    return 0;
}

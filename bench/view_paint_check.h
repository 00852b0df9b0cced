// The worked numbers of the single-image view's zoom and scrolling, printed and checked:
// `view_paint --check` calls ViewPaintCheck() (inside a started engine and GUI session, offscreen).
// Returns 0 when every number is the expected one, 1 otherwise.
#pragma once

#include "imaging/core/qxbitmap.h"
#include "imaging/views/vantrelview.h"
#include "platform/forms.h"
#include "platform/winuser.h"

#include <cstdio>
#include <memory>

namespace view_paint_check {

// A view whose current bitmap is its layer's, or one of its own when it has none.
class TCheckView : public imaging::TVantrelView {
public:
    using imaging::TVantrelView::TVantrelView;
    // Returns the base view's bitmap, or FOwn when that is null, so MakeCheckView can allocate and
    // the checks can run without a layer.
    imaging::TQXBitmap* GetCurrentQXBitmap() override
    {
        imaging::TQXBitmap* b = imaging::TVantrelView::GetCurrentQXBitmap();
        return b ? b : &FOwn;
    }

private:
    // A 1 x 1 placeholder that MakeCheckView reallocates.
    imaging::TQXBitmap FOwn{1, 1, imaging::qx24RGB};
};

// Builds a borderless w x h view with the given bars over a bw x bh bitmap. Update follows the
// allocation so the view's numbers use the new size. The caller deletes the view.
inline TCheckView* MakeCheckView(plat::TForm& form, int w, int h, int bw, int bh, plat::TScrollStyle bars)
{
    auto* v = new TCheckView(&form);
    v->SetBorderStyle(plat::bsNone);
    v->SetParent(&form);
    v->SetBounds(0, 0, w, h);
    v->SetScrollBars(bars);
    v->GetCurrentQXBitmap()->Allocate(bw, bh, imaging::qx24RGB);
    v->Update();
    return v;
}

inline int ViewPaintCheck()
{
    using namespace imaging;
    int bad = 0;
    // Comparison is exact, and every wanted number is whole. A mismatch also prints the wanted
    // value.
    auto line = [&](const char* what, double got, double want) {
        const bool ok = got == want;
        if (!ok) ++bad;
        std::printf("  %-58s %10.4f %s\n", what, got, ok ? "" : "(wanted other)");
        if (!ok) std::printf("  %-58s %10.4f\n", "  wanted", want);
    };
    plat::TForm form(nullptr, 0);
    form.SetBounds(0, 0, 900, 700);
    form.Show();

    std::printf("scrolling: 1000 x 100 at 100 %% in a 500-pixel usable width\n");
    {
        TCheckView* v = MakeCheckView(form, 500, 300, 1000, 100, plat::ssBoth);
        int mx = 0, my = 0;
        v->GetMaxViewXY(mx, my);
        line("maximum origin x (the extra pixel)", mx, 501);
        // A max origin of 501 plus 500 usable pixels makes 1001 pixels over 65536 scroll units, so
        // pixels map to units by 65536 / 1001. The page of 500 pixels becomes 32735.3, truncated
        // to 32735, and ViewX 250 becomes 16367.6, truncated to 16367.
        line("scale factor x 65536", v->HorzScrollFactor() * 65536.0, 1001);
        plat::SCROLLINFO si;
        si.fMask = plat::SIF_ALL;
        plat::GetScrollInfo(v->Handle(), plat::SB_HORZ, &si);
        line("page", si.nPage, 32735);
        v->SetViewX(250);
        line("thumb at ViewX 250", plat::GetScrollPos(v->Handle(), plat::SB_HORZ), 16367);
        delete v;
    }
    std::printf("zoom steps\n");
    {
        const double in[] = {2, 5, 10, 25, 33, 50, 75, 100, 200, 300};
        const double out[] = {200, 100, 75, 50, 33, 25, 10, 5, 2, 2};
        double z = 1;
        // From 1, zoom in gives 2; zoom out from 2 stays at 2.
        for (double want : in) line("zoom in", z = NextZoomIn(z), want);
        z = 300;
        for (double want : out) line("zoom out", z = NextZoomOut(z), want);
    }
    std::printf("centring\n");
    {
        TCheckView* v = MakeCheckView(form, 200, 200, 400, 300, plat::ssNone);
        // The view's centre stays centred. At 100 % with origin 0 it shows bitmap 100, 100; at 200
        // % that point lies at 200, 200, and subtracting half the 200-pixel view gives 100.
        v->SetZoom(200);
        line("400 x 300 in 200 x 200, 100 -> 200 %: ViewX", v->ViewX(), 100);
        line("ViewY", v->ViewY(), 100);
        delete v;
        TCheckView* c = MakeCheckView(form, 200, 100, 50, 50, plat::ssBoth);
        // (200 - 50) / 2 = 75 and (100 - 50) / 2 = 25, so client x 75 is bitmap column 0.
        line("50 x 50 in 200 x 100: ImageLeft", c->ImageLeft(), 75);
        line("ImageTop", c->ImageTop(), 25);
        line("ClientToBitmapX(75)", c->ClientToBitmapX(75), 0);
        delete c;
    }
    std::printf("check: %s\n", bad == 0 ? "ok" : "numbers differ");
    return bad == 0 ? 0 : 1;
}

}  // namespace view_paint_check

// The entry the benchmark's --check calls.
inline int ViewPaintCheck() { return view_paint_check::ViewPaintCheck(); }

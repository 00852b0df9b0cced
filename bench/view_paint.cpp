// Painting the single-image view while it scrolls, timed against the toolkit's own painter.
//
//   bench_view_paint [--frames N]
//       offscreen: a 1600 x 1000 view over a 6000 x 4000 qx24RGB image; at zooms 25, 100 and
//       400, with the nearest (rfNone) and the triangle (rfTriangle) display filter, N frames
//       of SetViewXY moving the origin by 16 pixels. For each run it prints
//         zoom=Z filter=F drawto_ms=D peer_ms=P ratio=R frame_ms=W
//       with D the mean time of one DrawTo of the client area, P the mean time of the peer
//       drawing the same source rectangle into a 1600 x 1000 32-bit image (nearest for rfNone,
//       bilinear for rfTriangle) in the same run, R = D / P, and W the mean time of a whole
//       frame (the origin set, the back buffer rendered and copied to the window, the window
//       flushed). Exit status 1 when an rfNone ratio passes 1.5.
//   bench_view_paint --check
//       the view's worked numbers (scrolling, zoom steps, centring), where that check is built.
#include "platform/testing/painter_peer.h"
#include "imaging/core/engine_startup.h"
#include "imaging/core/qxbitmap.h"
#include "imaging/views/vantrelview.h"
#include "platform/forms.h"
#include "platform/gui_session.h"

#if __has_include("bench/view_paint_check.h")
#include "bench/view_paint_check.h"
#define QS_VIEW_PAINT_CHECK 1
#endif

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace imaging;

namespace {

constexpr int kViewWidth = 1600, kViewHeight = 1000;
constexpr int kImageWidth = 6000, kImageHeight = 4000;

double Millis(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// A picture with detail everywhere: gradients crossed by a fine pattern.
void FillImage(TQXBitmap& image)
{
    image.Allocate(kImageWidth, kImageHeight, qx24RGB);
    for (int y = 0; y < kImageHeight; ++y) {
        uint8_t* row = image.GetScanline(y);
        for (int x = 0; x < kImageWidth; ++x, row += 3) {
            row[0] = uint8_t(x * 255 / kImageWidth);
            row[1] = uint8_t(y * 255 / kImageHeight);
            row[2] = uint8_t((x ^ y) * 7);
        }
    }
}

struct Run {
    double Zoom;
    TResampleFilter Filter;
};

int Measure(int frames)
{
    auto form = std::make_unique<plat::TForm>(nullptr, 0);
    form->SetBounds(0, 0, kViewWidth + 40, kViewHeight + 60);
    auto* view = new TVantrelView(form.get());
    view->SetParent(form.get());
    view->SetBorderStyle(plat::bsNone);
    view->SetScrollBars(plat::ssNone);
    view->SetBounds(0, 0, kViewWidth, kViewHeight);
    form->Show();
    plat::Application()->ProcessMessages();

    TQXBitmap* image = view->GetCurrentQXBitmap();
    FillImage(*image);
    view->Update();
    std::vector<const uint8_t*> rows(kImageHeight);
    for (int y = 0; y < kImageHeight; ++y) rows[size_t(y)] = image->GetScanline(y);
    benchpeer::TPainterPeer peer(rows.data(), kImageWidth, kImageHeight, kViewWidth, kViewHeight);

    TQXBitmap dest(kViewWidth, kViewHeight, qx24RGB);
    dest.SetLocation(qxTBitmap);
    const plat::TRect whole{0, 0, kViewWidth, kViewHeight};
    const Run runs[] = {{25, rfNone}, {100, rfNone}, {400, rfNone}, {25, rfTriangle}, {100, rfTriangle},
                        {400, rfTriangle}};
    bool within = true;
    for (const Run& run : runs) {
        view->SetZoomFilter(run.Filter);
        view->SetZoom(run.Zoom);
        view->SetViewXY(0, 0);
        int maxX = 0, maxY = 0;
        view->GetMaxViewXY(maxX, maxY);
        const int n = run.Filter == rfNone ? frames : std::max(frames / 8, 3);
        double drawMs = 0, peerMs = 0, frameMs = 0;
        for (int i = 0; i < n; ++i) {
            // A whole frame: the origin moves, the view paints at once, the window flushes.
            int x = view->ViewX() + 16, y = view->ViewY() + 16;
            if (x > maxX) x = 0;
            if (y > maxY) y = 0;
            auto t = std::chrono::steady_clock::now();
            view->SetViewXY(x, y);
            plat::Application()->ProcessMessages();
            frameMs += Millis(t);

            t = std::chrono::steady_clock::now();
            view->DrawTo(dest, nullptr, true, true, &whole);
            drawMs += Millis(t);

            t = std::chrono::steady_clock::now();
            peer.Draw(view->FirstVisibleColumn(), view->FirstVisibleRow(), view->VisibleSourceWidth(),
                      view->VisibleSourceHeight(), view->ImageLeft(), view->ImageTop(), view->VisibleClientWidth(),
                      view->VisibleClientHeight(), run.Filter != rfNone);
            peerMs += Millis(t);
        }
        drawMs /= n, peerMs /= n, frameMs /= n;
        const double ratio = peerMs > 0 ? drawMs / peerMs : 0;
        std::printf("zoom=%g filter=%s drawto_ms=%.3f peer_ms=%.3f ratio=%.2f frame_ms=%.3f\n", run.Zoom,
                    run.Filter == rfNone ? "none" : "triangle", drawMs, peerMs, ratio, frameMs);
        if (run.Filter == rfNone && ratio > 1.5) within = false;
    }
    std::printf("bar=%s\n", within ? "met" : "missed");
    return within ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv)
{
    bool check = false;
    int frames = 40;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--check") == 0) check = true;
        else if (std::strcmp(argv[i], "--frames") == 0 && i + 1 < argc) frames = std::max(1, std::atoi(argv[++i]));
    }
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    plat::TGuiSession gui(argc, argv);
    TQXEngineScope engine;
    if (check) {
#ifdef QS_VIEW_PAINT_CHECK
        return ViewPaintCheck();
#else
        std::printf("check=not built\n");
        return 2;
#endif
    }
    return Measure(frames);
}

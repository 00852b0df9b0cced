// Dragging many selected vector objects, timed against the toolkit's painter drawing each frame's
// picture.
//
//   bench_vect_drag [--objects N] [--frames F] [--seed S]
//       A 1600 x 1000 vector view on an offscreen form fits a 4000 x 3000 image carrying N seeded
//       objects (default 2000) of every kind, all selected. A press on the body of one of them and
//       F simulated moves (default 100) with the button held (fast, aliased drawing in force) drag
//       them all, the view repainting after each move; then the button is released and the
//       fast-drawing timer's tick brings the one full-quality repaint. In the same run the painter peer draws per frame the same scaled
//       image and the moved primitives, aliased, into 1600 x 1000. Prints
//         objects=N frames=F zoom=Z fast=on moved=D ms_per_frame=T peer_ms=P ratio=R release_ms=Q
//       with D the bitmap pixels the objects moved half way, T and P the mean time of one frame, R = T / P and Q the release's full repaint.
//       Exit status 1 when R passes its bar of 2.0.
#include "vect_scene.h"

#include "platform/testing/painter_peer.h"
#include "platform/testing/ui_input.h"
#include "imaging/core/engine_startup.h"
#include "imaging/core/qxbitmap.h"
#include "imaging/core/qxgdiplus.h"
#include "imaging/vect/qxvect.h"
#include "platform/forms.h"
#include "platform/gui_session.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace imaging;
namespace ui = plat::uitest;

namespace {

constexpr int32_t kViewWidth = 1600, kViewHeight = 1000;
constexpr int32_t kImageWidth = 4000, kImageHeight = 3000;

struct TOptions {
    int32_t Objects = 2000;
    int32_t Frames = 100;
    uint32_t Seed = 1;
};

bool ParseArgs(int argc, char** argv, TOptions& o)
{
    for (int i = 1; i < argc; i += 2) {
        const std::string a = argv[i];
        const char* v = i + 1 < argc ? argv[i + 1] : nullptr;
        if (v == nullptr)
            return false;
        if (a == "--objects")
            o.Objects = std::max(0, std::atoi(v));
        else if (a == "--frames")
            o.Frames = std::max(1, std::atoi(v));
        else if (a == "--seed")
            o.Seed = uint32_t(std::strtoul(v, nullptr, 10));
        else
            return false;
    }
    return true;
}

double Millis(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// The mouse step of frame i in client pixels: out and back, so the objects end where they started.
int32_t StepX(int32_t i, int32_t frames) { return i < frames / 2 ? 3 : -3; }
int32_t StepY(int32_t i, int32_t frames) { return i < frames / 2 ? 2 : -2; }

}  // namespace

int main(int argc, char** argv)
{
    TOptions opt;
    if (!ParseArgs(argc, argv, opt)) {
        std::fprintf(stderr, "usage: bench_vect_drag [--objects N] [--frames F] [--seed S]\n");
        return 2;
    }
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    plat::TGuiSession session(argc, argv);
    TQXEngineScope engine;
    // The program's views draw through GDI+ as each holds a reference to it; so does this run.
    LoadGdiPlus();

    plat::TForm form(nullptr, 0);
    form.SetBounds(0, 0, kViewWidth + 40, kViewHeight + 60);
    form.Show();
    auto* view = new TVantrelVect(&form);
    view->SetBorderStyle(plat::bsNone);
    view->SetParent(&form);
    view->SetBounds(0, 0, kViewWidth, kViewHeight);
    TQXBitmap& image = *view->GetCurrentQXBitmap();
    if (!image.Allocate(kImageWidth, kImageHeight, qx24RGB)) {
        std::fprintf(stderr, "cannot allocate the image\n");
        return 2;
    }
    // A soft gradient: the image is part of every frame on both sides.
    for (int32_t y = 0; y < kImageHeight; ++y) {
        uint8_t* p = image.GetScanline(y);
        for (int32_t x = 0; x < kImageWidth; ++x, p += 3) {
            p[0] = uint8_t(160 + x / 64), p[1] = uint8_t(180 + y / 64), p[2] = uint8_t(200 + (x + y) / 256);
        }
    }
    view->Fit();

    benchscene::TScene scene(benchscene::TSceneOptions{opt.Objects, kImageWidth, kImageHeight, false, opt.Seed});
    scene.AddTo(*view);
    for (int32_t h = 0; h < view->ObjectCount(); ++h) view->AppendSelObject(h);
    view->Update();
    ui::ProcessMessages();

    // Press on the body of a selected line (grip 3): with the button held the next paint switches
    // to fast drawing, and each move drags every selected object.
    view->ObjectInteract = TVantrelVect::viEdit;
    int32_t cx = -1, cy = -1;
    for (int32_t h = 0; h < view->ObjectCount() && cx < 0; ++h) {
        const TQXVObject& o = *view->GetObjectRecord(h);
        if (o.Kind != okLine) continue;
        const int32_t mx = view->BitmapToClientX((o.Left + o.Right) / 2);
        const int32_t my = view->BitmapToClientY((o.Top + o.Bottom) / 2);
        for (int32_t d = 0; d <= 2 && cx < 0; ++d) {
            int32_t grip = 0;
            if (view->FindGripAt(mx + d, my, grip) >= 0 && grip == 3) cx = mx + d, cy = my;
        }
    }
    if (cx < 0) {
        std::fprintf(stderr, "no object body to press on\n");
        return 2;
    }
    const int32_t probe = view->SelectedObjects().front();
    const int32_t probeLeft = view->GetObjectRecord(probe)->Left;
    ui::MouseDown(view, cx, cy);

    int32_t atX = cx, atY = cy;
    int32_t movedBy = 0;
    auto start = std::chrono::steady_clock::now();
    for (int32_t i = 0; i < opt.Frames; ++i) {
        atX += StepX(i, opt.Frames);
        atY += StepY(i, opt.Frames);
        ui::MouseMove(view, atX, atY);
        ui::ProcessMessages();
        if (i == opt.Frames / 2 - 1) movedBy = view->GetObjectRecord(probe)->Left - probeLeft;
    }
    const double ms = Millis(start) / opt.Frames;
    const bool fast = view->FastDrawing;

    ui::MouseUp(view, atX, atY);
    ui::ProcessMessages();
    start = std::chrono::steady_clock::now();
    view->FastDrawTimerTick(view);
    ui::ProcessMessages();
    const double releaseMs = Millis(start);

    // The peer: the image scaled as the view shows it, then the primitives where each frame has
    // them, aliased, on a fresh target (the view's back buffer is redrawn whole, too).
    std::vector<const uint8_t*> rows;
    rows.reserve(size_t(kImageHeight));
    for (int32_t y = 0; y < kImageHeight; ++y) rows.push_back(image.GetScanline(y));
    benchpeer::TPainterPeer imagePeer(rows.data(), kImageWidth, kImageHeight, kViewWidth, kViewHeight);
    benchscene::TPeerView pv;
    pv.Scale = view->ZoomX() / 100.0;
    pv.OffX = view->BitmapToClientX(0);
    pv.OffY = view->BitmapToClientY(0);
    const int32_t iw = view->BitmapToClientX(kImageWidth) - pv.OffX;
    const int32_t ih = view->BitmapToClientY(kImageHeight) - pv.OffY;
    int32_t mouseX = 0, mouseY = 0;
    start = std::chrono::steady_clock::now();
    for (int32_t i = 0; i < opt.Frames; ++i) {
        // The objects follow the mouse's way from the press, in bitmap pixels.
        mouseX += StepX(i, opt.Frames);
        mouseY += StepY(i, opt.Frames);
        pv.MoveX = int32_t(mouseX * 100.0 / view->ZoomX());
        pv.MoveY = int32_t(mouseY * 100.0 / view->ZoomY());
        imagePeer.Draw(0, 0, kImageWidth, kImageHeight, pv.OffX, pv.OffY, iw, ih, false);
        benchpeer::TShapePeer shapes(kViewWidth, kViewHeight, false);
        scene.DrawPeer(shapes, pv);
    }
    const double peerMs = Millis(start) / opt.Frames;

    const double ratio = peerMs > 0 ? ms / peerMs : 0;
    std::printf("objects=%d frames=%d zoom=%.1f fast=%s moved=%d ms_per_frame=%.2f peer_ms=%.2f ratio=%.2f "
                "release_ms=%.1f\n",
                view->ObjectCount(), opt.Frames, view->ZoomX(), fast ? "on" : "off", movedBy, ms, peerMs, ratio,
                releaseMs);
    UnloadGdiPlus();
    return ratio > 2.0 ? 1 : 0;
}

// Rendering vector objects into an image, timed against the toolkit's painter drawing the same
// primitives.
//
//   bench_vect_draw [--objects N] [--size WxH] [--mix opaque|composite] [--aa on|off] [--seed S]
//                   [--save F.qxv|F.all]
//       N seeded objects (default 10000) of every kind (lines with arrow heads, boxes, ellipses,
//       arcs, bitmaps, texts, rulers, polylines, angles, memos, label lines) over a W x H qx24RGB
//       image (default 4000 x 3000), burnt in with RenderObjectsToImage. With --mix composite one
//       object in five is drawn at opacity 128 or with a blend mode (the peer then draws with
//       alpha 128). Prints
//         objects=N size=WxH mix=M aa=A ms=T peer_ms=P ratio=R
//       with T the time of RenderObjectsToImage, P the time of the peer drawing the same shapes on
//       a 32-bit image of that size, and R = T / P. Exit status 1 when an antialiased ratio passes
//       its bar (2.0 opaque, 3.0 composite).
//       --save writes the objects instead (".qxv": the object file; ".all": layers and objects
//       over the image) and times nothing: the I/O tests' data files come from
//         bench_vect_draw --objects 24 --size 96x64 --seed 7 --save tests/data/io/scene.qxv
//         bench_vect_draw --objects 24 --size 96x64 --seed 7 --save tests/data/io/scene.all
#include "vect_scene.h"

#include "platform/testing/painter_peer.h"
#include "imaging/core/engine_startup.h"
#include "imaging/core/qxbitmap.h"
#include "imaging/core/qxgdiplus.h"
#include "imaging/vect/qxvect.h"
#include "platform/gui_session.h"
#include "platform/streams.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

using namespace imaging;

namespace {

struct TOptions {
    int32_t Objects = 10000;
    int32_t Width = 4000, Height = 3000;
    bool Composite = false;
    bool Antialias = true;
    uint32_t Seed = 1;
    std::string Save;
};

bool ParseArgs(int argc, char** argv, TOptions& o)
{
    // Every option takes a value: they come in pairs.
    for (int i = 1; i < argc; i += 2) {
        const std::string a = argv[i];
        const char* v = i + 1 < argc ? argv[i + 1] : nullptr;
        if (v == nullptr)
            return false;
        if (a == "--objects")
            o.Objects = std::max(0, std::atoi(v));
        else if (a == "--size") {
            if (std::sscanf(v, "%dx%d", &o.Width, &o.Height) != 2 || o.Width <= 0 || o.Height <= 0)
                return false;
        } else if (a == "--mix")
            o.Composite = std::strcmp(v, "composite") == 0;
        else if (a == "--aa")
            o.Antialias = std::strcmp(v, "off") != 0;
        else if (a == "--seed")
            o.Seed = uint32_t(std::strtoul(v, nullptr, 10));
        else if (a == "--save")
            o.Save = v;
        else
            return false;
    }
    return true;
}

double Millis(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv)
{
    TOptions opt;
    if (!ParseArgs(argc, argv, opt)) {
        std::fprintf(stderr,
                     "usage: bench_vect_draw [--objects N] [--size WxH] [--mix opaque|composite] [--aa on|off] "
                     "[--seed S] [--save F.qxv|F.all]\n");
        return 2;
    }
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    plat::TGuiSession session(argc, argv);
    TQXEngineScope engine;
    // The program's views draw through GDI+ as each holds a reference to it; so does this run.
    LoadGdiPlus();

    benchscene::TScene scene(benchscene::TSceneOptions{opt.Objects, opt.Width, opt.Height, opt.Composite, opt.Seed});
    TVantrelVect view(nullptr);
    TQXBitmap& image = *view.GetCurrentQXBitmap();
    if (!image.Allocate(opt.Width, opt.Height, qx24RGB)) {
        std::fprintf(stderr, "cannot allocate %dx%d\n", opt.Width, opt.Height);
        return 2;
    }
    image.Fill(double(0xFFFFFF));
    scene.AddTo(view);

    if (!opt.Save.empty()) {
        const plat::WideString name(opt.Save.begin(), opt.Save.end());
        if (opt.Save.size() > 4 && opt.Save.substr(opt.Save.size() - 4) == ".all") {
            plat::TFileStream out(name, plat::fmCreate);
            view.SaveLayersAndObjectsToStream(out, -1);
        } else {
            view.SaveObjectsToFile(name);
        }
        std::printf("saved %d objects to %s\n", view.ObjectCount(), opt.Save.c_str());
        return 0;
    }

    auto start = std::chrono::steady_clock::now();
    view.RenderObjectsToImage(opt.Antialias);
    const double ms = Millis(start);

    start = std::chrono::steady_clock::now();
    benchpeer::TShapePeer peer(opt.Width, opt.Height, opt.Antialias);
    scene.DrawPeer(peer);
    const double peerMs = Millis(start);

    const double ratio = peerMs > 0 ? ms / peerMs : 0;
    std::printf("objects=%d size=%dx%d mix=%s aa=%s ms=%.1f peer_ms=%.1f ratio=%.2f\n", opt.Objects, opt.Width,
                opt.Height, opt.Composite ? "composite" : "opaque", opt.Antialias ? "on" : "off", ms, peerMs, ratio);
    UnloadGdiPlus();
    const double bar = opt.Composite ? 3.0 : 2.0;
    return opt.Antialias && ratio > bar ? 1 : 0;
}

// Frame rate of the transition effects on a view, against a plain full-frame BitBlt of a 24-bit
// frame onto the same view canvas.
//
//   bench_transitions [--size 1920x1080] [--effects all|N,N-M] [--ticks 200]
//
// Photo-like previous and next pictures; per effect, --ticks steps over progress 0..1024 on a
// set clock. One line per effect: effect=N name=<record> fps=F ratio=R, where ratio is the frame
// time over the plain BitBlt's.
#include "imaging/core/engine_startup.h"
#include "imaging/core/qxbitmap.h"
#include "imaging/proc/transitions.h"
#include "imaging/proc/transitions_table.h"
#include "imaging/views/vantrelview.h"
#include "platform/forms.h"
#include "platform/graphics.h"
#include "platform/gui_session.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace imaging;

namespace {

uint32_t gNow = 0;
uint32_t BenchClock() { return gNow; }

// Smooth gradients with a little texture, so no effect meets a flat picture.
void FillPhoto(uint8_t* row, int y, int w, int h, int seed)
{
    for (int x = 0; x < w; ++x) {
        const double fx = static_cast<double>(x) / w, fy = static_cast<double>(y) / h;
        const int t = ((x * 7 + y * 13 + seed) * 2654435761u) >> 28;
        row[3 * x + 0] = static_cast<uint8_t>(std::clamp(static_cast<int>(255 * fx) + t, 0, 255));
        row[3 * x + 1] = static_cast<uint8_t>(std::clamp(static_cast<int>(127 + 120 * std::sin(6 * fy + seed)) + t, 0, 255));
        row[3 * x + 2] = static_cast<uint8_t>(std::clamp(static_cast<int>(255 * (1 - fx * fy)) - t, 0, 255));
    }
}

void FillPhoto(plat::TBitmap& b, int w, int h, int seed)
{
    b.SetPixelFormat(plat::pf24bit);
    b.SetSize(w, h);
    for (int y = 0; y < h; ++y) FillPhoto(static_cast<uint8_t*>(b.ScanLine(y)), y, w, h, seed);
}

std::vector<int> ParseEffects(const std::string& list)
{
    std::vector<int> out;
    if (list == "all") {
        for (int e = 1; e <= 213; ++e) out.push_back(e);
        return out;
    }
    size_t pos = 0;
    while (pos < list.size()) {
        size_t end = list.find(',', pos);
        if (end == std::string::npos) end = list.size();
        const std::string part = list.substr(pos, end - pos);
        const size_t dash = part.find('-');
        int a = std::atoi(part.c_str());
        int b = dash == std::string::npos ? a : std::atoi(part.c_str() + dash + 1);
        for (int e = std::max(1, a); e <= std::min(213, b); ++e) out.push_back(e);
        pos = end + 1;
    }
    return out;
}

std::string EffectName(int effect)
{
    if (effect == 213) return "Pan_Zoom";
    const TEffect* rec = TransitionEffectRecord(effect);
    std::string name = rec != nullptr && rec->Name != nullptr ? rec->Name : "?";
    std::replace(name.begin(), name.end(), ' ', '_');
    return name;
}

double Seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

}  // namespace

int main(int argc, char** argv)
{
    int width = 1920, height = 1080, ticks = 200;
    std::string effects = "all";
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--size") == 0 && i + 1 < argc) {
            if (std::sscanf(argv[++i], "%dx%d", &width, &height) != 2 || width <= 0 || height <= 0) {
                std::fprintf(stderr, "bad --size\n");
                return 2;
            }
        } else if (std::strcmp(argv[i], "--effects") == 0 && i + 1 < argc) {
            effects = argv[++i];
        } else if (std::strcmp(argv[i], "--ticks") == 0 && i + 1 < argc) {
            ticks = std::max(1, std::atoi(argv[++i]));
        } else {
            std::fprintf(stderr, "usage: %s [--size WxH] [--effects all|N,N-M] [--ticks N]\n", argv[0]);
            return 2;
        }
    }
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    plat::TGuiSession gui(argc, argv);
    TQXEngineScope engine;
    SetTransitionClock(&BenchClock);

    auto form = std::make_unique<plat::TForm>(nullptr, 0);
    form->SetBounds(0, 0, width + 40, height + 60);
    auto* view = new TVantrelView(form.get());
    view->SetParent(form.get());
    view->SetBorderStyle(plat::bsNone);
    view->SetBounds(0, 0, width, height);
    view->EnsureTransitions();
    TQXTransitionEffects& player = *view->Transitions();

    plat::TBitmap prev, next;
    FillPhoto(prev, width, height, 1);
    FillPhoto(next, width, height, 2);
    TQXBitmap source(width * 2, height * 2, qx24RGB);
    for (int y = 0; y < height * 2; ++y) FillPhoto(source.GetScanline(y), y, width * 2, height * 2, 3);
    player.PanZoomSource = &source;
    player.PanZoomStart = plat::TRect{0, 0, width * 2, height * 2};
    player.PanZoomEnd = plat::TRect{width / 2, height / 2, width / 2 + width, height / 2 + height};

    plat::HDC screen = view->GetCanvas().Handle();
    // Medians keep passing load on the machine out of the figures.
    auto median = [](std::vector<double>& v) {
        std::sort(v.begin(), v.end());
        return v.empty() ? 0.0 : v[v.size() / 2];
    };
    // The plain copy every frame ends with: the median of single copies under the paint lock,
    // as during a transition. It is measured again beside each effect, so that other load on
    // the machine weighs on both sides of the ratio alike.
    std::vector<double> times;
    auto plainCopy = [&](int runs) {
        view->LockPaint();
        times.clear();
        for (int i = 0; i < runs; ++i) {
            auto t0 = std::chrono::steady_clock::now();
            plat::BitBlt(screen, 0, 0, width, height, (i & 1 ? next : prev).Canvas().Handle(), 0, 0, plat::SRCCOPY);
            times.push_back(Seconds(std::chrono::steady_clock::now() - t0));
        }
        view->ReleasePaintLock();
        return median(times);
    };
    player.Start(1, ticks, next);  // warm-up: frames made, surfaces touched
    player.Stop();
    plainCopy(5);
    const double plain = plainCopy(std::max(20, ticks / 2));
    std::printf("plain_bitblt size=%dx%d fps=%.1f ms=%.3f\n", width, height, 1 / plain, plain * 1000);

    for (int effect : ParseEffects(effects)) {
        // Between transitions the message loop runs, as in the application, and takes what the
        // copies onto the window have posted.
        plat::Application()->ProcessMessages();
        plat::BitBlt(screen, 0, 0, width, height, prev.Canvas().Handle(), 0, 0, plat::SRCCOPY);
        gNow = 0;
        if (!player.Start(static_cast<uint8_t>(effect), ticks, next)) {
            std::printf("effect=%d name=%s refused\n", effect, EffectName(effect).c_str());
            continue;
        }
        times.clear();
        for (int i = 0; i < ticks && player.Running(); ++i) {
            gNow = static_cast<uint32_t>(i);
            auto t0 = std::chrono::steady_clock::now();
            player.Step();
            times.push_back(Seconds(std::chrono::steady_clock::now() - t0));
        }
        const double frame = median(times);
        player.Stop();
        const double plainNow = plainCopy(std::clamp(ticks / 4, 5, 25));
        std::printf("effect=%d name=%s fps=%.1f ratio=%.2f\n", effect, EffectName(effect).c_str(), 1 / frame,
                    frame / plainNow);
        std::fflush(stdout);
    }
    return 0;
}

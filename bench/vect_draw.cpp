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

// TColor (0xBBGGRR) as the peer's 0xRRGGBB.
uint32_t PeerColor(int32_t c)
{
    const auto u = uint32_t(c);
    return (u & 0xFF) << 16 | (u & 0xFF00) | (u >> 16 & 0xFF);
}

// One object as both sides draw it.
struct TShape {
    uint8_t Kind;
    int32_t L, T, R, B;
    int32_t Pen, Brush, Width, Alpha;
    bool Filled;
    uint8_t Blend;
    std::vector<int32_t> Points;  // polyline and angle points, x y pairs
    std::string Text;
};

class TScene {
public:
    TScene(const TOptions& o) : FOpt(o), FRandom(o.Seed)
    {
        FSwatch.Allocate(32, 24, qx24RGB);
        for (int32_t y = 0; y < 24; ++y)
            for (int32_t x = 0; x < 32; ++x) {
                uint8_t* p = FSwatch.GetScanline(y) + 3 * x;
                p[0] = uint8_t(x * 8), p[1] = uint8_t(y * 10), p[2] = uint8_t((x ^ y) * 8);
            }
        static const uint8_t kinds[] = {okLine, okBox,  okEllipse, okArc,  okBitmap,    okText,
                                        okRuler, okPolyline, okAngle, okMemo, okLabelLine};
        for (int32_t i = 0; i < o.Objects; ++i) FShapes.push_back(Make(kinds[size_t(i) % std::size(kinds)]));
    }

    void AddTo(TVantrelVect& v)
    {
        v.SetObjBitmap(kObjTemplate, &FSwatch);
        for (const TShape& s : FShapes) {
            TQXVObject& t = v.TemplateObject();
            t.Kind = s.Kind;
            t.Left = s.L, t.Top = s.T, t.Right = s.R, t.Bottom = s.B;
            t.PenColor = s.Pen, t.BrushColor = s.Brush, t.PenWidth = s.Width;
            t.BrushStyle = s.Filled ? 0 : 1;
            t.Transparency = s.Alpha;
            t.BlendMode = s.Blend;
            t.BeginShape = s.Kind == okLine ? 2 : 0;
            t.EndShape = s.Kind == okLine ? 1 : 0;
            t.BeginAngle = 0.3, t.EndAngle = 2.5;
            t.MeasureUnit = qxuPIXELS;
            t.RulerType = 2;
            if (s.Kind == okAngle)
                for (size_t k = 0; k < 3; ++k)
                    t.AnglePoints[k] = plat::TPoint{s.Points[2 * k], s.Points[2 * k + 1]};
            const int32_t h = v.AddObjectFromRecord(t);
            TQXVObject& o = *v.GetObjectRecord(h);
            if (s.Kind == okText || s.Kind == okMemo || s.Kind == okLabelLine) {
                o.Text = s.Text;
                if (!o.LogFont && t.LogFont)
                    o.LogFont = std::make_unique<TQXVFontBlock>(*t.LogFont);
            }
            if (s.Kind == okRuler || s.Kind == okAngle) {
                if (!o.LogFont && t.LogFont)
                    o.LogFont = std::make_unique<TQXVFontBlock>(*t.LogFont);
            }
            if (s.Kind == okPolyline)
                for (size_t k = 0; k + 1 < s.Points.size(); k += 2) v.AddPolylinePoint(h, s.Points[k], s.Points[k + 1]);
        }
    }

    void DrawPeer(benchpeer::TShapePeer& p)
    {
        for (const TShape& s : FShapes) {
            const uint32_t pen = PeerColor(s.Pen);
            const int64_t fill = s.Filled ? int64_t(PeerColor(s.Brush)) : -1;
            const int32_t a = s.Blend != 0 ? 128 : s.Alpha;
            switch (s.Kind) {
            case okLine:
                p.Line(s.L, s.T, s.R, s.B, pen, s.Width, a);
                Head(p, s.L, s.T, s.R, s.B, pen, a);
                Head(p, s.R, s.B, s.L, s.T, pen, a);
                break;
            case okBox: p.Rect(s.L, s.T, s.R, s.B, pen, fill, s.Width, a); break;
            case okEllipse: p.Ellipse(s.L, s.T, s.R, s.B, pen, fill, s.Width, a); break;
            case okArc: p.Arc(s.L, s.T, s.R, s.B, 0.3 * 57.2958, 2.2 * 57.2958, pen, s.Width, a); break;
            case okBitmap: {
                std::vector<const uint8_t*> rows;
                for (int32_t y = 0; y < FSwatch.GetHeight(); ++y) rows.push_back(FSwatch.GetScanline(y));
                p.Image(rows.data(), FSwatch.GetWidth(), FSwatch.GetHeight(), s.L, s.T, s.R, s.B, a);
                break;
            }
            case okText:
            case okMemo:
                p.Rect(s.L, s.T, s.R, s.B, pen, fill, s.Width, a);
                p.Text(s.L + 2, s.T + 2, s.Text.c_str(), 16, 0, pen, a);
                break;
            case okRuler: {
                p.Line(s.L, s.T, s.R, s.B, pen, s.Width, a);
                p.Line(s.L - 9, s.T, s.L + 9, s.T, pen, s.Width, a);
                p.Line(s.R - 9, s.B, s.R + 9, s.B, pen, s.Width, a);
                const double len = std::hypot(double(s.R - s.L), double(s.B - s.T));
                p.Text((s.L + s.R) / 2, (s.T + s.B) / 2, (std::to_string(int(len)) + ".00 pixels").c_str(), 16,
                       std::atan2(double(s.T - s.B), double(s.R - s.L)) * 57.2958, pen, a);
                break;
            }
            case okPolyline:
                p.Poly(s.Points.data(), int32_t(s.Points.size() / 2), false, pen, -1, s.Width, a);
                break;
            case okAngle:
                p.Poly(s.Points.data(), 3, false, pen, -1, 1, a);
                p.Arc(s.Points[2] - 10, s.Points[3] - 10, s.Points[2] + 10, s.Points[3] + 10, 0, 60, pen, 1, a);
                p.Text(s.Points[2], s.Points[3], "45.00\xB0", 16, 0, pen, a);
                break;
            case okLabelLine:
                p.Line(s.L, s.T, s.R, s.B, pen, s.Width, a);
                p.Rect(s.R, s.B, s.R + 60, s.B + 18, pen, 0xFFFFFF, 1, a);
                p.Text(s.R, s.B, s.Text.c_str(), 16, 0, pen, a);
                break;
            default: break;
            }
        }
        p.Flush();
    }

private:
    int32_t Rand(int32_t lo, int32_t hi) { return std::uniform_int_distribution<int32_t>(lo, hi)(FRandom); }

    TShape Make(uint8_t kind)
    {
        TShape s{};
        s.Kind = kind;
        const int32_t w = Rand(12, std::max(13, std::min(400, FOpt.Width / 4)));
        const int32_t h = Rand(12, std::max(13, std::min(300, FOpt.Height / 4)));
        s.L = Rand(0, std::max(0, FOpt.Width - w - 1));
        s.T = Rand(0, std::max(0, FOpt.Height - h - 1));
        s.R = s.L + w, s.B = s.T + h;
        s.Pen = Rand(0, 0xFFFFFF), s.Brush = Rand(0, 0xFFFFFF);
        s.Width = Rand(1, 4);
        s.Filled = kind != okLine && kind != okArc && Rand(0, 1) == 1;
        s.Alpha = 255;
        if (FOpt.Composite && Rand(0, 4) == 0) {
            if (Rand(0, 1) == 0)
                s.Alpha = 128;
            else
                s.Blend = uint8_t(Rand(1, 8));
        }
        if (kind == okPolyline)
            for (int k = 0; k < 6; ++k) s.Points.push_back(k % 2 ? Rand(s.T, s.B) : Rand(s.L, s.R));
        if (kind == okAngle)
            s.Points = {s.L, s.T, (s.L + s.R) / 2, s.B, s.R, s.T};
        if (kind == okText || kind == okMemo || kind == okLabelLine)
            s.Text = kind == okMemo ? "Memo text that wraps over a few lines of its box" : "Label " + std::to_string(Rand(0, 999));
        return s;
    }

    void Head(benchpeer::TShapePeer& p, int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t pen, int32_t a)
    {
        const double ang = std::atan2(double(y1 - y0), double(x1 - x0));
        const int32_t bx = x0 + int32_t(20 * std::cos(ang)), by = y0 + int32_t(20 * std::sin(ang));
        const int32_t dx = int32_t(5 * std::cos(ang + M_PI / 2)), dy = int32_t(5 * std::sin(ang + M_PI / 2));
        const int32_t xy[] = {bx + dx, by + dy, x0, y0, bx - dx, by - dy};
        p.Poly(xy, 3, true, pen, pen, 1, a);
    }

    TOptions FOpt;
    std::mt19937 FRandom;
    TQXBitmap FSwatch;
    std::vector<TShape> FShapes;
};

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

    TScene scene(opt);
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

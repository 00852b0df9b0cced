// The seeded scene of the vector benchmarks: objects of every kind over an image, added to a
// vector view and drawn the same way by the toolkit's painter peer.
#pragma once

#include "platform/testing/painter_peer.h"
#include "imaging/core/qxbitmap.h"
#include "imaging/vect/qxvect.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace benchscene {

using namespace imaging;

// Objects, Width, Height and Seed fix the shapes a scene makes, and so does Composite: only with
// it does Make draw the extra random numbers for translucency and blending, so one seed gives
// different shapes with and without it.
struct TSceneOptions {
    int32_t Objects = 10000;
    int32_t Width = 4000, Height = 3000;  // the image the objects lie on
    bool Composite = false;               // one object in five translucent or blended
    uint32_t Seed = 1;
};

// Where the peer draws a bitmap coordinate: moved by (MoveX, MoveY) bitmap pixels, scaled, then
// offset, as the view maps bitmap to client pixels.
struct TPeerView {
    double Scale = 1.0;
    int32_t OffX = 0, OffY = 0;
    int32_t MoveX = 0, MoveY = 0;
    // Moves first, then scales, then truncates toward zero: v = 100, MoveX = 5, Scale = 0.35 gives
    // 105 * 0.35 = 36.75, so OffX + 36.
    int32_t X(int32_t v) const { return OffX + int32_t(std::trunc((v + MoveX) * Scale)); }
    int32_t Y(int32_t v) const { return OffY + int32_t(std::trunc((v + MoveY) * Scale)); }
    // Rounds to nearest and never returns less than one pixel: v = 2 at Scale 0.2 rounds to 0 and
    // comes back as 1.
    int32_t Length(int32_t v) const { return std::max(1, int32_t(std::lround(v * Scale))); }
    // As the view widens pens with the zoom: at least one pixel.
    int32_t PenWidth(int32_t w) const { return int32_t(std::ceil(std::max(Scale * w, 1.0))); }
};

// TColor (0xBBGGRR) as the peer's 0xRRGGBB.
inline uint32_t PeerColor(int32_t c)
{
    // Swaps the low and third bytes and drops the top one: 0x0000FF becomes 0xFF0000.
    const auto u = uint32_t(c);
    return (u & 0xFF) << 16 | (u & 0xFF00) | (u >> 16 & 0xFF);
}

// One object as both sides draw it.
struct TShape {
    // Alpha is 255 or 128; Blend is 0 for none, else 1 to 8; Points holds six values (three
    // points) for polylines and angles, none otherwise.
    uint8_t Kind;
    int32_t L, T, R, B;
    int32_t Pen, Brush, Width, Alpha;
    bool Filled;
    uint8_t Blend;
    std::vector<int32_t> Points;  // polyline and angle points, x y pairs
    std::string Text;
};

// Makes the seeded shapes once, then adds them to a vector view (AddTo) and draws them on a
// painter peer (DrawPeer) from the same list, so both sides show the same objects.
class TScene {
public:
    // Object i takes kinds[i % 11], so 12 objects give two lines; shapes are made in order, each
    // consuming random numbers, so the list depends on the order of the kinds.
    explicit TScene(const TSceneOptions& o) : FOpt(o), FRandom(o.Seed)
    {
        // The swatch's channel values stay within a byte: x * 8 and (x ^ y) * 8 reach at most 248,
        // y * 10 at most 230.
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

    // Every shape goes through the view's template record, whose fields are set here before
    // AddObjectFromRecord copies it into a new object with handle h.
    void AddTo(TVantrelVect& v)
    {
        // Done before any object is added from the template, so bitmap objects can draw the
        // swatch.
        v.SetObjBitmap(kObjTemplate, &FSwatch);
        for (const TShape& s : FShapes) {
            TQXVObject& t = v.TemplateObject();
            t.Kind = s.Kind;
            t.Left = s.L, t.Top = s.T, t.Right = s.R, t.Bottom = s.B;
            t.PenColor = s.Pen, t.BrushColor = s.Brush, t.PenWidth = s.Width;
            // BrushStyle follows Filled: 0 when filled, 1 when not.
            t.BrushStyle = s.Filled ? 0 : 1;
            t.Transparency = s.Alpha;
            t.BlendMode = s.Blend;
            // Only lines get end shapes, at both ends, matching the two heads DrawPeer draws for
            // okLine.
            t.BeginShape = s.Kind == okLine ? 2 : 0;
            t.EndShape = s.Kind == okLine ? 1 : 0;
            // Every shape gets these arc angles in radians; the peer draws its arcs from 0.3 *
            // 57.2958 ≈ 17.2 to 2.2 * 57.2958 ≈ 126.1 degrees.
            t.BeginAngle = 0.3, t.EndAngle = 2.5;
            t.MeasureUnit = qxuPIXELS;
            t.RulerType = 2;
            // The three x y pairs of an angle go to AnglePoints in order, the middle one being the
            // vertex.
            if (s.Kind == okAngle)
                for (size_t k = 0; k < 3; ++k)
                    t.AnglePoints[k] = plat::TPoint{s.Points[2 * k], s.Points[2 * k + 1]};
            const int32_t h = v.AddObjectFromRecord(t);
            TQXVObject& o = *v.GetObjectRecord(h);
            // Text goes on the added object, not the template; a font is copied from the template
            // only when the new object has none.
            if (s.Kind == okText || s.Kind == okMemo || s.Kind == okLabelLine) {
                o.Text = s.Text;
                if (!o.LogFont && t.LogFont)
                    o.LogFont = std::make_unique<TQXVFontBlock>(*t.LogFont);
            }
            if (s.Kind == okRuler || s.Kind == okAngle) {
                if (!o.LogFont && t.LogFont)
                    o.LogFont = std::make_unique<TQXVFontBlock>(*t.LogFont);
            }
            // Polyline points are added to the existing object through its handle, after it is
            // created.
            if (s.Kind == okPolyline)
                for (size_t k = 0; k + 1 < s.Points.size(); k += 2) v.AddPolylinePoint(h, s.Points[k], s.Points[k + 1]);
        }
    }

    // Draws the shapes on the peer through a view: moved, scaled and placed as the vector view shows
    // them.
    void DrawPeer(benchpeer::TShapePeer& p, const TPeerView& pv = {})
    {
        auto X = [&](int32_t v) { return pv.X(v); };
        auto Y = [&](int32_t v) { return pv.Y(v); };
        auto L = [&](int32_t v) { return pv.Length(v); };
        for (const TShape& s : FShapes) {
            const uint32_t pen = PeerColor(s.Pen);
            // -1 tells the peer to leave the shape unfilled.
            const int64_t fill = s.Filled ? int64_t(PeerColor(s.Brush)) : -1;
            // The peer has no blend modes, so a blended shape is drawn at alpha 128 instead.
            const int32_t a = s.Blend != 0 ? 128 : s.Alpha;
            // For example, Scale 0.4 and width 3 give ceil(1.2) = 2 pixels.
            const int32_t w = pv.PenWidth(s.Width);
            const int32_t l = X(s.L), t = Y(s.T), r = X(s.R), b = Y(s.B);
            switch (s.Kind) {
            case okLine:
                p.Line(l, t, r, b, pen, w, a);
                Head(p, l, t, r, b, pen, a, pv);
                Head(p, r, b, l, t, pen, a, pv);
                break;
            case okBox: p.Rect(l, t, r, b, pen, fill, w, a); break;
            case okEllipse: p.Ellipse(l, t, r, b, pen, fill, w, a); break;
            case okArc: p.Arc(l, t, r, b, 0.3 * 57.2958, 2.2 * 57.2958, pen, w, a); break;
            case okBitmap: {
                // Filled on the first bitmap shape and then reused; FSwatch is allocated only in
                // the constructor, so the row pointers stay valid.
                if (FSwatchRows.empty())
                    for (int32_t y = 0; y < FSwatch.GetHeight(); ++y) FSwatchRows.push_back(FSwatch.GetScanline(y));
                p.Image(FSwatchRows.data(), FSwatch.GetWidth(), FSwatch.GetHeight(), l, t, r, b, a);
                break;
            }
            case okText:
            case okMemo:
                p.Rect(l, t, r, b, pen, fill, w, a);
                p.Text(l + L(2), t + L(2), s.Text.c_str(), L(16), 0, pen, a);
                break;
            case okRuler: {
                p.Line(l, t, r, b, pen, w, a);
                p.Line(l - L(9), t, l + L(9), t, pen, w, a);
                p.Line(r - L(9), b, r + L(9), b, pen, w, a);
                // The label uses the unscaled bitmap length: a 300 by 400 span reads "500.00
                // pixels". Because B > T, the text angle is negative: a square span gives
                // atan2(-h, w) = -45 degrees.
                const double len = std::hypot(double(s.R - s.L), double(s.B - s.T));
                p.Text((l + r) / 2, (t + b) / 2, (std::to_string(int(len)) + ".00 pixels").c_str(), L(16),
                       std::atan2(double(s.T - s.B), double(s.R - s.L)) * 57.2958, pen, a);
                break;
            }
            case okPolyline:
                // FPoints is scratch shared by all shapes, so it is cleared for each one.
                FPoints.clear();
                for (size_t k = 0; k + 1 < s.Points.size(); k += 2) {
                    FPoints.push_back(X(s.Points[k]));
                    FPoints.push_back(Y(s.Points[k + 1]));
                }
                p.Poly(FPoints.data(), int32_t(FPoints.size() / 2), false, pen, -1, w, a);
                break;
            case okAngle: {
                FPoints.clear();
                for (size_t k = 0; k + 1 < s.Points.size(); k += 2) {
                    FPoints.push_back(X(s.Points[k]));
                    FPoints.push_back(Y(s.Points[k + 1]));
                }
                // Open three-point stroke with a one-pixel pen; FPoints[2..3] is the vertex, the
                // middle point ((L + R) / 2, B) set by Make.
                p.Poly(FPoints.data(), 3, false, pen, -1, 1, a);
                const int32_t cx = FPoints[2], cy = FPoints[3];
                p.Arc(cx - L(10), cy - L(10), cx + L(10), cy + L(10), 0, 60, pen, 1, a);
                p.Text(cx, cy, "45.00\xB0", L(16), 0, pen, a);
                break;
            }
            case okLabelLine:
                p.Line(l, t, r, b, pen, w, a);
                // A white 60 x 18 box, scaled, at the line's end (r, b) carries the text.
                p.Rect(r, b, r + L(60), b + L(18), pen, 0xFFFFFF, 1, a);
                p.Text(r, b, s.Text.c_str(), L(16), 0, pen, a);
                break;
            default: break;
            }
        }
        // Called once after every shape, inside the timed span of both benchmarks.
        p.Flush();
    }

    // The seeded shapes.
    const std::vector<TShape>& Shapes() const { return FShapes; }

private:
    // Both bounds are inclusive.
    int32_t Rand(int32_t lo, int32_t hi) { return std::uniform_int_distribution<int32_t>(lo, hi)(FRandom); }

    TShape Make(uint8_t kind)
    {
        TShape s{};
        s.Kind = kind;
        // Size ranges follow the image: 4000 wide gives Rand(12, 400); 96 wide gives Rand(12, 24);
        // a 40-wide image is held at Rand(12, 13).
        const int32_t w = Rand(12, std::max(13, std::min(400, FOpt.Width / 4)));
        const int32_t h = Rand(12, std::max(13, std::min(300, FOpt.Height / 4)));
        // Keeps R = L + w within the image when it fits; on a narrower image L is 0 and R runs
        // past the edge.
        s.L = Rand(0, std::max(0, FOpt.Width - w - 1));
        s.T = Rand(0, std::max(0, FOpt.Height - h - 1));
        s.R = s.L + w, s.B = s.T + h;
        s.Pen = Rand(0, 0xFFFFFF), s.Brush = Rand(0, 0xFFFFFF);
        s.Width = Rand(1, 4);
        // Lines and arcs are never filled and, by short-circuit, draw no random number for it.
        s.Filled = kind != okLine && kind != okArc && Rand(0, 1) == 1;
        s.Alpha = 255;
        // On average one shape in five; of those, half get alpha 128 and half a blend mode 1 to 8.
        if (FOpt.Composite && Rand(0, 4) == 0) {
            if (Rand(0, 1) == 0)
                s.Alpha = 128;
            else
                s.Blend = uint8_t(Rand(1, 8));
        }
        // Even k draws an x in [L, R], odd k a y in [T, B]: three points within the bounds.
        if (kind == okPolyline)
            for (int k = 0; k < 6; ++k) s.Points.push_back(k % 2 ? Rand(s.T, s.B) : Rand(s.L, s.R));
        if (kind == okAngle)
            s.Points = {s.L, s.T, (s.L + s.R) / 2, s.B, s.R, s.T};
        // Memos share one fixed string; texts and label lines get "Label n" with n from 0 to 999.
        if (kind == okText || kind == okMemo || kind == okLabelLine)
            s.Text = kind == okMemo ? "Memo text that wraps over a few lines of its box" : "Label " + std::to_string(Rand(0, 999));
        return s;
    }

    // An arrow head at (x0, y0) of a line towards (x1, y1), in peer pixels.
    void Head(benchpeer::TShapePeer& p, int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t pen, int32_t a,
              const TPeerView& pv)
    {
        // The base lies len pixels from (x0, y0) along the line, widened by half each side: at
        // Scale 1 on a rightward line the triangle is (x0+20, y0+5), (x0, y0), (x0+20, y0-5),
        // filled with the pen color.
        const double ang = std::atan2(double(y1 - y0), double(x1 - x0));
        const double len = 20 * pv.Scale, half = 5 * pv.Scale;
        const int32_t bx = x0 + int32_t(len * std::cos(ang)), by = y0 + int32_t(len * std::sin(ang));
        const int32_t dx = int32_t(half * std::cos(ang + M_PI / 2)), dy = int32_t(half * std::sin(ang + M_PI / 2));
        const int32_t xy[] = {bx + dx, by + dy, x0, y0, bx - dx, by - dy};
        p.Poly(xy, 3, true, pen, pen, 1, a);
    }

    TSceneOptions FOpt;
    // Seeded once; the whole shape list comes from its sequence in construction order.
    std::mt19937 FRandom;
    TQXBitmap FSwatch;
    std::vector<TShape> FShapes;
    std::vector<const uint8_t*> FSwatchRows;
    // Scratch point buffer for polylines and angles in DrawPeer.
    std::vector<int32_t> FPoints;
};


}  // namespace benchscene

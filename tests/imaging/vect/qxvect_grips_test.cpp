// Grips drawn over selected objects, the grip picture, copying a vector view, WM_SIZE, and the
// area of the view's selection.
#include "imaging/vect/qxvect.h"

#include "imaging/core/qxbitmap.h"
#include "imaging/views/qxselection.h"
#include "platform/forms.h"
#include "platform/graphics.h"
#include "platform/picture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

using namespace imaging;

namespace {

constexpr uint8_t kGrey = 64;

// A view on a shown form (the back buffer is rendered only for a window), over a plain image.
template <class View = TVantrelVect>
struct TFormView {
    plat::TForm Form{nullptr, 0};
    View* V = nullptr;
    TFormView(int w, int h, uint8_t fill) {
        Form.SetBounds(0, 0, w + 40, h + 40);
        Form.Show();
        V = new View(&Form);
        V->SetBorderStyle(plat::bsNone);
        V->SetParent(&Form);
        V->SetBounds(0, 0, w, h);
        TQXBitmap& img = *V->GetCurrentQXBitmap();
        img.Allocate(w, h, qx24RGB);
        for (int y = 0; y < h; ++y) std::memset(img.GetScanline(y), fill, size_t(w) * 3);
        V->Update();
    }
};

std::unique_ptr<TFormView<>> NewVect(int w = 200, int h = 120, uint8_t fill = kGrey) {
    return std::make_unique<TFormView<>>(w, h, fill);
}

int32_t AddKind(TVantrelVect& v, uint8_t kind, int32_t l, int32_t t, int32_t r, int32_t b) {
    TQXVObject& tpl = v.TemplateObject();
    tpl.Kind = kind;
    tpl.Left = l, tpl.Top = t, tpl.Right = r, tpl.Bottom = b;
    tpl.PenColor = 0;  // black on grey: only grips bring light pixels
    tpl.BrushStyle = 1;
    return v.AddObjectFromRecord(tpl);
}

// The back buffer after a full render, as 0xRRGGBB.
struct TRendered {
    TQXBitmap* Buffer;
    uint32_t At(int x, int y) const {
        const uint8_t* p = Buffer->GetScanline(y) + 3 * x;
        return uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
    }
};

TRendered Render(TVantrelVect& v) {
    v.MarkBackBufferStale();
    v.PaintRect(plat::TRect{0, 0, v.ClientWidth(), v.ClientHeight()});
    return TRendered{v.BackBuffer()};
}

// The grip fill (light yellow, over grey at any opacity): red and green well above the grey,
// blue clearly below them.
bool IsGripFill(uint32_t c) {
    const int r = c >> 16 & 0xFF, g = c >> 8 & 0xFF, b = c & 0xFF;
    return r > 150 && g > 150 && b + 25 < r;
}

}  // namespace

TEST(VectGrips, DrawnAtTheGripPointsOfEachKind) {
    struct Case {
        const char* name;
        uint8_t kind;
        std::vector<plat::TPoint> grips, noGrips;
    };
    // Box (40, 20)-(120, 80): corners and side middles. Line: its two ends only. Angle: its three
    // points, not the corners of its box.
    const Case cases[] = {
        {"box", okBox, {{40, 20}, {120, 80}, {120, 20}, {40, 80}, {40, 50}, {120, 50}, {80, 20}, {80, 80}}, {{80, 50}}},
        {"line", okLine, {{40, 20}, {120, 80}}, {{120, 20}, {40, 80}, {80, 20}, {40, 50}}},
        {"angle", okAngle, {{30, 90}, {100, 30}, {170, 90}}, {{30, 30}, {170, 30}}},
    };
    for (const Case& c : cases) {
        auto vForm = NewVect();
        TVantrelVect* v = vForm->V;
        const int32_t h = AddKind(*v, c.kind, 40, 20, 120, 80);
        if (c.kind == okAngle) {
            TQXVObject& o = *v->GetObjectRecord(h);
            o.AnglePoints = {plat::TPoint{30, 90}, plat::TPoint{100, 30}, plat::TPoint{170, 90}};
            const plat::TRect b = AngleBoundingBox(o.AnglePoints);
            o.Left = b.Left, o.Top = b.Top, o.Right = b.Right, o.Bottom = b.Bottom;
        }
        TRendered before = Render(*v);
        for (const plat::TPoint& p : c.grips) EXPECT_FALSE(IsGripFill(before.At(p.X, p.Y))) << c.name;
        v->AddSelObject(h);
        TRendered shot = Render(*v);
        for (const plat::TPoint& p : c.grips)
            EXPECT_TRUE(IsGripFill(shot.At(p.X, p.Y))) << c.name << " grip at " << p.X << "," << p.Y << std::hex
                                                       << " colour " << shot.At(p.X, p.Y);
        for (const plat::TPoint& p : c.noGrips)
            EXPECT_FALSE(IsGripFill(shot.At(p.X, p.Y))) << c.name << " no grip at " << p.X << "," << p.Y;
        // Half side GripSize (5): 4 pixels off the centre is still the grip, 8 is not.
        EXPECT_TRUE(IsGripFill(shot.At(c.grips[0].X + 3, c.grips[0].Y))) << c.name;
        EXPECT_FALSE(IsGripFill(shot.At(c.grips[0].X + 8, c.grips[0].Y))) << c.name;
    }
}

TEST(VectGrips, UnselectableObjectsHaveNone) {
    auto vForm = NewVect();
    TVantrelVect* v = vForm->V;
    const int32_t h = AddKind(*v, okBox, 40, 20, 120, 80);
    v->GetObjectRecord(h)->Flags &= ~ofSelectable;
    v->AddSelObject(h);
    EXPECT_FALSE(IsGripFill(Render(*v).At(40, 20)));
}

TEST(VectGrips, PolylineVertexMarksGoOverTheGripsWhenEditingVertices) {
    auto vForm = NewVect();
    TVantrelVect* v = vForm->V;
    const int32_t h = AddKind(*v, okPolyline, 0, 0, 0, 0);
    for (const plat::TPoint p : {plat::TPoint{20, 20}, plat::TPoint{90, 70}, plat::TPoint{160, 30}})
        v->AddPolylinePoint(h, p.X, p.Y);
    v->AddSelObject(h);
    // (20, 20) is both the first vertex and the (Left, Top) grip.
    EXPECT_TRUE(IsGripFill(Render(*v).At(20, 20)));
    EXPECT_NE(Render(*v).At(160, 30), 0xFF0000u);  // a vertex off the grips: no mark
    v->ObjectInteract = TVantrelVect::viEditPolyline;
    TRendered shot = Render(*v);
    EXPECT_EQ(shot.At(20, 20), 0xFF0000u);  // the red mark, drawn after the grip
    EXPECT_EQ(shot.At(160, 30), 0xFF0000u);
}

// Stamped grips blend the same colours into 24- and 32-bit bitmaps, clipped at the edges, and
// leave a 32-bit pixel's fourth byte alone.
TEST(VectGrips, StampedAlikeOnTwentyFourAndThirtyTwoBitBitmaps) {
    auto vForm = NewVect();
    TVantrelVect* v = vForm->V;
    const int32_t h = AddKind(*v, okBox, 2, 30, 197, 118);  // grips cut by the left and right edges
    plat::TBitmap b24, b32;
    b24.SetPixelFormat(plat::pf24bit);
    b32.SetPixelFormat(plat::pf32bit);
    for (plat::TBitmap* b : {&b24, &b32}) {
        b->SetSize(200, 120);
        const int bpp = b == &b24 ? 3 : 4;
        for (int y = 0; y < 120; ++y) {
            auto* p = static_cast<uint8_t*>(b->ScanLine(y));
            for (int x = 0; x < 200; ++x, p += bpp) {
                p[0] = uint8_t(x), p[1] = uint8_t(y * 2), p[2] = uint8_t(x ^ y);
                if (bpp == 4) p[3] = uint8_t(0x5A + x);
            }
        }
        v->DrawObjectGrips(*b, h);
    }
    int gripPixels = 0;
    for (int y = 0; y < 120; ++y) {
        const auto* p3 = static_cast<const uint8_t*>(b24.ScanLine(y));
        const auto* p4 = static_cast<const uint8_t*>(b32.ScanLine(y));
        for (int x = 0; x < 200; ++x, p3 += 3, p4 += 4) {
            ASSERT_TRUE(p3[0] == p4[0] && p3[1] == p4[1] && p3[2] == p4[2]) << x << "," << y;
            ASSERT_EQ(p4[3], uint8_t(0x5A + x)) << x << "," << y;
            gripPixels += p3[0] != uint8_t(x) || p3[1] != uint8_t(y * 2) || p3[2] != uint8_t(x ^ y);
        }
    }
    EXPECT_GT(gripPixels, 0);
}

TEST(VectGrips, GripPictureSetsGripSizeAndIsDrawnCentred) {
    auto vForm = NewVect();
    TVantrelVect* v = vForm->V;
    plat::TPicture picture;
    auto red = std::make_unique<plat::TBitmap>(16, 12);
    red->Canvas().Brush().SetColor(plat::clRed);
    red->Canvas().FillRect(plat::TRect{0, 0, 16, 12});
    picture.SetGraphic(std::move(red));
    v->SetObjGripImage(&picture);
    EXPECT_EQ(v->GripSize, 8);
    // A copy: the caller's picture may go.
    picture.SetGraphic(nullptr);
    ASSERT_NE(v->ObjGripImage()->Graphic(), nullptr);
    EXPECT_EQ(v->ObjGripImage()->Width(), 16);

    const int32_t h = AddKind(*v, okLine, 40, 20, 120, 80);
    v->AddSelObject(h);
    TRendered shot = Render(*v);
    EXPECT_EQ(shot.At(40, 20), 0xFF0000u);
    EXPECT_EQ(shot.At(40 - 8, 20 - 6), 0xFF0000u);  // the picture's top-left pixel
    EXPECT_EQ(shot.At(40 + 8, 20), uint32_t(kGrey) * 0x010101u);

    // An empty picture removes it and leaves the size alone.
    v->SetObjGripImage(&picture);
    EXPECT_EQ(v->ObjGripImage()->Graphic(), nullptr);
    EXPECT_EQ(v->GripSize, 8);
}

TEST(VectAssign, CopyGetsItsOwnBitmapSlotAndMeasureScale) {
    auto srcForm = NewVect();
    TVantrelVect* src = srcForm->V;
    TQXBitmap picture;
    picture.Allocate(8, 8, qx24RGB);
    picture.Fill(double(0x0000FF));
    src->SetObjBitmap(kObjTemplate, &picture);
    src->TemplateObject().Kind = okBitmap;
    const int32_t hb = src->AddObjectFromRecord(src->TemplateObject());
    AddKind(*src, okBox, 5, 5, 30, 30);
    src->SetMeasureScale(2.5);

    auto dstForm = NewVect(100, 80, 0);
    TVantrelVect* dst = dstForm->V;
    AddKind(*dst, okEllipse, 1, 1, 9, 9);  // replaced
    int changes = 0;
    dst->OnVectorialChanged = [&](plat::TObject*) { ++changes; };
    dst->Assign(src);

    ASSERT_EQ(dst->ObjectCount(), 2);
    EXPECT_EQ(dst->GetObjectRecord(1)->Kind, okBox);
    EXPECT_DOUBLE_EQ(dst->MeasureScale(), 2.5);
    EXPECT_GE(changes, 1);
    EXPECT_EQ(dst->GetCurrentQXBitmap()->GetWidth(), 200);  // the view's own Assign took the image
    const int32_t slot = dst->GetObjectRecord(0)->BitmapIndex;
    ASSERT_GE(slot, 0);
    EXPECT_EQ(dst->SharedBitmapRefCount(slot), 1);
    TQXBitmap* copy = dst->GetSharedBitmap(slot);
    TQXBitmap* original = src->GetSharedBitmap(src->GetObjectRecord(hb)->BitmapIndex);
    ASSERT_NE(copy, nullptr);
    ASSERT_NE(original, nullptr);
    EXPECT_NE(copy, original);
    original->GetScanline(0)[0] = 0x12;
    EXPECT_NE(copy->GetScanline(0)[0], 0x12);
    EXPECT_EQ(std::memcmp(copy->GetScanline(3), picture.GetScanline(3), 24), 0);

    // Assign(nil) clears the view and its objects.
    dst->Assign(nullptr);
    EXPECT_EQ(dst->ObjectCount(), 0);
    EXPECT_TRUE(dst->SelectedObjects().empty());
}

TEST(VectAssign, AnotherKindOfSourceKeepsTheObjects) {
    auto vForm = NewVect();
    TVantrelVect* v = vForm->V;
    AddKind(*v, okBox, 5, 5, 30, 30);
    plat::TBitmap other(10, 10);
    v->Assign(&other);
    EXPECT_EQ(v->ObjectCount(), 1);
    v->Assign(v);  // itself: nothing to copy, nothing lost
    EXPECT_EQ(v->ObjectCount(), 1);
}

namespace {

// Reaches the creation state the mouse handlers keep.
class TProbeVect : public TVantrelVect {
public:
    using TVantrelVect::TVantrelVect;
    uint8_t& Creating() { return FCreating; }
    int32_t& ActiveGrip() { return FActiveGrip; }
};

}  // namespace

TEST(VectResize, NewSizeCancelsACreationInProgress) {
    TFormView<TProbeVect> f(200, 120, kGrey);
    TProbeVect& v = *f.V;
    const int32_t idleGrip = v.ActiveGrip();
    v.Creating() = okBox;
    v.ActiveGrip() = 2;
    v.SetBounds(0, 0, 180, 100);
    EXPECT_EQ(v.Creating(), okNone);
    EXPECT_EQ(v.ActiveGrip(), idleGrip);
}

TEST(VectSelectionArea, PolygonsAndMask) {
    auto vForm = NewVect(100, 80, 255);
    TVantrelVect* v = vForm->V;
    v->SetSelectionBase(qxsbBitmap);
    EXPECT_DOUBLE_EQ(v->GetSelectionArea(), 0.0);  // nothing selected

    v->Select(10, 10, 20, 20);
    EXPECT_DOUBLE_EQ(v->GetSelectionArea(), 100.0);
    v->Select(40, 40, 50, 50, 1);  // a second square after a separator
    EXPECT_DOUBLE_EQ(v->GetSelectionArea(), 200.0);

    // Measure units scale it: 2 units per pixel each way.
    v->SetMeasureScale(2.0);
    EXPECT_DOUBLE_EQ(v->GetSelectionArea(), 800.0);
    v->SetMeasureScale(1.0);

    // A mask without polygon: a 7 x 5 black patch picked by a connected fill.
    TQXBitmap& img = *v->GetCurrentQXBitmap();
    for (int y = 30; y < 35; ++y) std::memset(img.GetScanline(y) + 3 * 61, 0, 7 * 3);
    v->Deselect();
    v->SetMagicWand(0, 1, false);
    v->MagicWandSelect(63, 32, false);
    ASSERT_LE(v->GetSelectionPointCount(), 2);
    ASSERT_NE(v->SelectionMask(), nullptr);
    EXPECT_DOUBLE_EQ(v->GetSelectionArea(), 35.0);
}

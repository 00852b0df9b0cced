#include "imaging/core/qxbitmap.h"
#include "imaging/views/qxlayer.h"
#include "imaging/views/vantrelview.h"
#include "platform/exceptions.h"
#include "platform/streams.h"

#include "tests/imaging/views/view_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <array>
#include <memory>

namespace {

using namespace imaging;

std::unique_ptr<TVantrelView> NewView() { return std::make_unique<TVantrelView>(nullptr); }

// Fills the current bitmap with one colour at a size.
void Paint(TVantrelView& v, int32_t w, int32_t h, plat::TColor colour)
{
    TQXBitmap* b = v.GetCurrentQXBitmap();
    b->Allocate(w, h, qx24RGB);
    b->Fill(static_cast<double>(colour));
}

TEST(VantrelViewLayers, ViewStartsWithLayerZeroOnAPlatformBitmap)
{
    auto v = NewView();
    ASSERT_EQ(v->GetLayerCount(), 1);
    EXPECT_EQ(v->CurrentLayerIndex(), 0);
    TQXLayer* l0 = v->GetLayer(0);
    EXPECT_EQ(v->GetCurrentQXBitmap(), l0->Bitmap);
    EXPECT_FALSE(l0->FrameVisible);
    EXPECT_TRUE(l0->Locked);
    EXPECT_EQ(l0->Bitmap->Location(), qxTBitmap);
    EXPECT_NE(v->GetCurrentTBitmap(), nullptr);
    EXPECT_THROW(v->GetLayer(1), plat::EListError);
}

TEST(VantrelViewLayers, AddAndSelectKeepTheCurrentBitmapOnTheCurrentLayer)
{
    // Declared before the view: the view's going-away notice still reaches the handler.
    int changes = 0;
    auto v = NewView();
    Paint(*v, 8, 6, 0x0000FF);
    v->AddBitmapChangeHandler([&](plat::TObject*, int) { ++changes; });
    const int32_t i = v->AddLayer();
    EXPECT_EQ(i, 1);
    EXPECT_EQ(v->CurrentLayerIndex(), 1);
    EXPECT_GE(changes, 1);
    TQXBitmap* b1 = v->GetCurrentQXBitmap();
    EXPECT_EQ(b1, v->GetLayer(1)->Bitmap);
    EXPECT_NE(b1, v->GetLayer(0)->Bitmap);
    EXPECT_EQ(b1->GetWidth(), 8);
    EXPECT_EQ(b1->GetHeight(), 6);
    EXPECT_FALSE(b1->HasAlphaChannel());
    v->SetCurrentLayer(0);
    EXPECT_EQ(v->GetCurrentQXBitmap(), v->GetLayer(0)->Bitmap);
    // Out of range does nothing.
    v->SetCurrentLayer(7);
    v->SetCurrentLayer(-1);
    EXPECT_EQ(v->CurrentLayerIndex(), 0);
}

TEST(VantrelViewLayers, NonSelectableLayerHandsCurrentToTheNearestBelow)
{
    auto v = NewView();
    Paint(*v, 4, 4, 0);
    v->AddLayer();
    v->AddLayer();
    v->AddLayer();
    v->SetCurrentLayer(0);
    v->GetLayer(2)->Selectable = false;
    v->GetLayer(3)->Selectable = false;
    v->SetCurrentLayer(3);
    EXPECT_EQ(v->CurrentLayerIndex(), 1);
    v->GetLayer(1)->Selectable = false;
    v->SetCurrentLayer(0);
    v->SetCurrentLayer(3);
    EXPECT_EQ(v->CurrentLayerIndex(), 0);
    v->SetRespectSelectable(false);
    v->SetCurrentLayer(3);
    EXPECT_EQ(v->CurrentLayerIndex(), 3);
}

TEST(VantrelViewLayers, RemoveKeepsCurrentValid)
{
    struct Case {
        const char* name;
        int32_t maskAt;   // index of an IsMask layer, -1 none
        int32_t current;  // before removal
        int32_t remove;
        int32_t count;    // after
        int32_t expected; // current after
    };
    // Five layers 0..4.
    const Case cases[] = {
        {"only the current one", -1, 2, 2, 4, 2},
        {"top current one", -1, 4, 4, 4, 3},
        {"below the current one", -1, 3, 1, 4, 2},
        {"above the current one", -1, 1, 3, 4, 1},
        // The removed layer takes its mask along; the mask was current at the top of the stack.
        {"mask current at top", 4, 4, 3, 3, 2},
        // A layer below the current one goes with its mask: the current one moves down by two.
        {"layer and mask below current", 2, 4, 1, 3, 2},
        {"layer and mask, mask current", 2, 2, 1, 3, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto v = NewView();
        Paint(*v, 4, 4, 0);
        for (int i = 0; i < 4; ++i) v->AddLayer();
        TQXLayer* survivor = nullptr;
        if (c.maskAt >= 0) v->GetLayer(c.maskAt)->IsMask = true;
        v->SetCurrentLayer(c.current);
        if (c.current != c.remove && !(c.maskAt == c.remove + 1 && c.current == c.maskAt))
            survivor = v->GetLayer(c.current);
        v->RemoveLayer(c.remove);
        ASSERT_EQ(v->GetLayerCount(), c.count);
        EXPECT_EQ(v->CurrentLayerIndex(), c.expected);
        EXPECT_EQ(v->GetCurrentQXBitmap(), v->GetCurrentLayer()->Bitmap);
        if (survivor != nullptr) {
            EXPECT_EQ(v->GetCurrentLayer(), survivor);
        }
    }
}

TEST(VantrelViewLayers, RemovingTheLastLayerDoesNothing)
{
    auto v = NewView();
    TQXBitmap* b = v->GetCurrentQXBitmap();
    v->RemoveLayer(0);
    v->RemoveLayer(5);
    EXPECT_EQ(v->GetLayerCount(), 1);
    EXPECT_EQ(v->GetCurrentQXBitmap(), b);
}

TEST(VantrelViewLayers, ClearLayersLeavesLayerZeroWithDefaults)
{
    auto v = NewView();
    Paint(*v, 5, 5, 0x00FF00);
    v->GetLayer(0)->PosX = 7;
    v->GetLayer(0)->Name = "keep";
    v->AddLayer();
    v->AddLayer();
    v->ClearLayers();
    ASSERT_EQ(v->GetLayerCount(), 1);
    TQXLayer* l0 = v->GetLayer(0);
    EXPECT_EQ(v->GetCurrentQXBitmap(), l0->Bitmap);
    EXPECT_EQ(l0->PosX, 0);
    EXPECT_EQ(l0->Name, "keep");
    EXPECT_FALSE(l0->FrameVisible);
    EXPECT_TRUE(l0->Locked);
}

TEST(QXLayer, RotationDefaultsAndAssign)
{
    auto v = NewView();
    TQXLayer a(v.get(), false, nullptr);
    TQXLayer b(v.get(), false, nullptr);
    const struct {
        double in, stored;
    } rotations[] = {{360, 0}, {-720, 0}, {360.5, 360.5}, {90, 90}, {0, 0}};
    for (auto r : rotations) {
        a.SetRotation(r.in);
        EXPECT_EQ(a.Rotation(), r.stored) << r.in;
    }
    a.PosX = 3;
    a.Name = "a";
    a.SetRotation(45);
    a.RotationCenterX = 0.25;
    b.SetRotation(10);
    const plat::TGUID guidB = b.GUID;
    EXPECT_NE(a.GUID, b.GUID);
    b.Assign(a);
    EXPECT_EQ(b.PosX, 3);
    EXPECT_EQ(b.Name, "a");
    EXPECT_EQ(b.Rotation(), 10);
    EXPECT_EQ(b.RotationCenterX, 0.5);
    EXPECT_EQ(b.GUID, guidB);
}

}  // namespace

namespace {

using namespace imaging;

TQXRGB Colour(plat::TColor c)
{
    return TQXRGB{static_cast<uint8_t>(c >> 16), static_cast<uint8_t>(c >> 8), static_cast<uint8_t>(c)};
}

constexpr plat::TColor kRed = 0x0000FF, kGreen = 0x00FF00, kBlue = 0xFF0000;

// Layer 0 10 x 6 red; layer 1 4 x 3 green at (-20, 2).
std::unique_ptr<TVantrelView> FarLeftLayerView(bool cropped)
{
    auto v = std::make_unique<TVantrelView>(nullptr);
    v->SetBackground(kBlue);
    Paint(*v, 10, 6, kRed);
    v->AddLayer();
    Paint(*v, 4, 3, kGreen);
    v->GetLayer(1)->PosX = -20;
    v->GetLayer(1)->PosY = 2;
    v->GetLayer(1)->Cropped = cropped;
    return v;
}

TEST(VantrelViewLayers, FlattenWidensForANegativePositionAndShiftsLayerZero)
{
    auto v = FarLeftLayerView(false);
    TQXBitmap dest(10, 6, qx24RGB);
    dest.Fill(static_cast<double>(kBlue));  // kept at the top-left; the new area takes Background
    v->DrawLayersTo(dest);
    ASSERT_EQ(dest.GetWidth(), 30);
    ASSERT_EQ(dest.GetHeight(), 6);
    for (int32_t y = 0; y < 6; ++y)
        for (int32_t x = 0; x < 30; ++x) {
            plat::TColor want = kBlue;
            if (x >= 20) want = kRed;
            if (x < 4 && y >= 2 && y < 5) want = kGreen;
            ASSERT_EQ(dest.GetPixelRGB(x, y), Colour(want)) << x << "," << y;
        }
    // Merged into layer 0, the image keeps the view's size (the merge bitmap starts at it).
    v->MergeLayers();
    EXPECT_EQ(v->GetLayerCount(), 1);
    EXPECT_FALSE(v->GetCurrentQXBitmap()->HasAlphaChannel());
    EXPECT_EQ(v->GetCurrentQXBitmap()->GetWidth(), 30);
}

TEST(VantrelViewLayers, CroppedLayerDoesNotWidenTheFlattenedImage)
{
    auto v = FarLeftLayerView(true);
    TQXBitmap dest(10, 6, qx24RGB);
    v->DrawLayersTo(dest);
    ASSERT_EQ(dest.GetWidth(), 10);
    ASSERT_EQ(dest.GetHeight(), 6);
    for (int32_t y = 0; y < 6; ++y)
        for (int32_t x = 0; x < 10; ++x) ASSERT_EQ(dest.GetPixelRGB(x, y), Colour(kRed)) << x << "," << y;
}

// Far-out positions summed in 32 bits would wrap into a small, wrong size.
TEST(VantrelViewLayers, FlattenRefusesSizesBeyondTheBitmapLimit)
{
    const struct {
        int32_t posX, posY;
    } cases[] = {{INT32_MAX - 2, 0}, {0, INT32_MAX - 1}, {INT32_MIN, 0}, {-2000000000, 0}};
    for (auto c : cases) {
        auto v = FarLeftLayerView(false);
        v->GetLayer(1)->PosX = c.posX;
        v->GetLayer(1)->PosY = c.posY;
        TQXBitmap dest(10, 6, qx24RGB);
        dest.Fill(static_cast<double>(kGreen));
        v->DrawLayersTo(dest);
        EXPECT_EQ(dest.GetWidth(), 10) << c.posX << "," << c.posY;
        EXPECT_EQ(dest.GetHeight(), 6);
        EXPECT_EQ(dest.GetPixelRGB(0, 0), Colour(kGreen));
    }
}

// Layer 0 10 x 10 without alpha; layer 1 4 x 4 at (2, 2) whose left half is transparent.
std::unique_ptr<TVantrelView> HitTestView()
{
    auto v = std::make_unique<TVantrelView>(nullptr);
    Paint(*v, 10, 10, kRed);
    v->GetLayer(0)->ClientRect = plat::TRect{0, 0, 10, 10};
    v->AddLayer();
    Paint(*v, 4, 4, kGreen);
    TQXBitmap* alpha = v->GetCurrentQXBitmap()->GetAlphaChannel();
    for (int32_t y = 0; y < 4; ++y)
        for (int32_t x = 0; x < 4; ++x) alpha->SetPixel8(x, y, x < 2 ? 0 : 255);
    TQXLayer* l1 = v->GetLayer(1);
    l1->PosX = l1->PosY = 2;
    l1->ClientRect = plat::TRect{2, 2, 6, 6};
    return v;
}

TEST(VantrelViewLayers, HitTestLooksThroughTransparentPixels)
{
    auto v = HitTestView();
    const struct {
        int32_t x, y, layer;
    } points[] = {{5, 3, 1}, {6, 6, 1}, {2, 3, 0}, {3, 5, 0}, {8, 8, 0}, {10, 10, 0}, {11, 3, -1}, {-1, 0, -1}};
    for (auto p : points) EXPECT_EQ(v->FindLayerAt(p.x, p.y, true), p.layer) << p.x << "," << p.y;
    EXPECT_TRUE(v->IsPointInLayer(2, 3, 1));
    EXPECT_FALSE(v->IsPointInLayer(7, 3, 1));
    EXPECT_FALSE(v->IsPointInLayer(2, 3, -1));
    EXPECT_FALSE(v->IsPointInLayer(2, 3, 9));

    v->GetLayer(1)->Selectable = false;
    EXPECT_EQ(v->FindLayerAt(5, 3, true), 0);
    EXPECT_EQ(v->FindLayerAt(5, 3, false), 1);
    v->GetLayer(1)->Selectable = true;
    v->GetLayer(1)->Visible = false;
    EXPECT_EQ(v->FindLayerAt(5, 3, true), 0);
    EXPECT_FALSE(v->IsPointInLayer(5, 3, 1));
}

TEST(VantrelViewLayers, GripsOfPlainAndRotatedLayers)
{
    auto v = HitTestView();
    v->GetLayer(1)->ClientRect = plat::TRect{20, 10, 41, 31};
    v->SetCurrentLayer(1);
    std::array<plat::TRect, 9> g = v->GetLayerGrips(1);
    EXPECT_EQ(g[0], (plat::TRect{15, 5, 25, 15}));
    EXPECT_EQ(g[2], (plat::TRect{36, 26, 46, 36}));
    EXPECT_EQ(g[4], (plat::TRect{15, 15, 25, 25}));  // left middle at (20, 20)
    EXPECT_EQ(g[7], (plat::TRect{25, 26, 35, 36}));  // bottom middle at (30, 31)
    EXPECT_EQ(v->GetLayerGripAt(20, 10), 1);
    EXPECT_EQ(v->GetLayerGripAt(41, 20), 6);
    EXPECT_EQ(v->GetLayerGripAt(30, 20), 0);
    // The rotation centre (grip 9) is not offered while layer rotation is off.
    const plat::TRect centre = g[8];
    EXPECT_EQ(v->GetLayerGripAt(centre.Left + 5, centre.Top + 5), 0);

    // A quarter turn of a 4 x 2 frame about its centre (30, 20): the corners the draw routine
    // stores, and grips and hit test follow them.
    TQXLayer* l1 = v->GetLayer(1);
    l1->SetRotation(90);
    l1->RotatedFrame[0] = {29, 22};
    l1->RotatedFrame[1] = {29, 18};
    l1->RotatedFrame[2] = {31, 18};
    l1->RotatedFrame[3] = {31, 22};
    g = v->GetLayerGrips(1);
    EXPECT_EQ(g[1], (plat::TRect{24, 13, 34, 23}));
    EXPECT_EQ(g[4], (plat::TRect{25, 17, 35, 27}));  // middle of corners 0 and 3: (30, 22)
    EXPECT_EQ(g[6], (plat::TRect{24, 15, 34, 25}));  // middle of corners 0 and 1: (29, 20)
    EXPECT_TRUE(v->IsPointInLayer(30, 20, 1));
    EXPECT_FALSE(v->IsPointInLayer(26, 20, 1));  // inside the unrotated frame, outside the turned one
}

TEST(VantrelViewLayers, QuarterTurnIsAppliedInPlace)
{
    auto v = std::make_unique<TVantrelView>(nullptr);
    Paint(*v, 20, 20, kRed);
    v->AddLayer();
    // 4 x 2: the top-left pixel blue, the rest green.
    Paint(*v, 4, 2, kGreen);
    v->GetCurrentQXBitmap()->SetPixel24(0, 0, Colour(kBlue));
    TQXLayer* l = v->GetLayer(1);
    l->PosX = 10;
    l->PosY = 10;
    l->SetRotation(90);
    v->SetCurrentLayer(0);
    v->ApplyLayerRotations(-1);
    EXPECT_EQ(v->CurrentLayerIndex(), 0);
    EXPECT_EQ(l->Rotation(), 0);
    TQXBitmap* b = l->Bitmap;
    ASSERT_EQ(b->GetWidth(), 2);
    ASSERT_EQ(b->GetHeight(), 4);
    // Centre (12, 11) stays put: the turned frame covers x 11..12, y 9..12.
    EXPECT_EQ(l->PosX, 11);
    EXPECT_EQ(l->PosY, 9);
    // Counter-clockwise on screen: the old top row becomes the left column, read upwards.
    EXPECT_EQ(b->GetPixelRGB(0, 3), Colour(kBlue));
    EXPECT_EQ(b->GetPixelRGB(1, 0), Colour(kGreen));
}

TEST(VantrelViewLayers, DisplaySizesAreAppliedByResampling)
{
    auto v = std::make_unique<TVantrelView>(nullptr);
    Paint(*v, 8, 8, kRed);
    v->AddLayer();
    Paint(*v, 4, 2, kGreen);
    v->GetLayer(1)->DisplayWidth = 12;
    v->GetLayer(1)->DisplayHeight = 6;
    v->GetLayer(1)->Selectable = false;  // reached all the same
    v->SetCurrentLayer(0);
    v->ApplyLayerSizes(-1);
    EXPECT_EQ(v->CurrentLayerIndex(), 0);
    EXPECT_EQ(v->GetLayer(0)->Bitmap->GetWidth(), 8);
    EXPECT_EQ(v->GetLayer(1)->Bitmap->GetWidth(), 12);
    EXPECT_EQ(v->GetLayer(1)->Bitmap->GetHeight(), 6);
    EXPECT_EQ(v->GetLayer(1)->DisplayWidth, 0);
    EXPECT_EQ(v->GetLayer(1)->Bitmap->GetPixelRGB(11, 5), Colour(kGreen));
}

TEST(VantrelViewLayers, ExternalBitmapStaysTheCallers)
{
    auto v = std::make_unique<TVantrelView>(nullptr);
    Paint(*v, 4, 4, kRed);
    auto external = std::make_unique<TQXBitmap>(7, 5, qx24RGB);
    int changes = 0;
    v->AddBitmapChangeHandler([&](plat::TObject*, int code) {
        if (code == qxbcBitmapChanged) ++changes;  // the view's going-away notice comes after `changes`
    });
    v->SetExternalBitmap(external.get());
    EXPECT_EQ(changes, 1);
    TQXLayer* l0 = v->GetLayer(0);
    EXPECT_EQ(v->GetCurrentQXBitmap(), external.get());
    EXPECT_EQ(l0->Bitmap, external.get());
    EXPECT_FALSE(l0->OwnsBitmap);
    EXPECT_EQ(v->GetCurrentTBitmap(), nullptr);

    // Released with nil, the layer at once holds a bitmap of its own, so neither a later
    // ClearLayers nor another external bitmap frees the caller's.
    v->SetExternalBitmap(nullptr);
    EXPECT_NE(l0->Bitmap, external.get());
    EXPECT_EQ(v->GetCurrentQXBitmap(), l0->Bitmap);
    EXPECT_TRUE(l0->OwnsBitmap);
    v->ClearLayers();
    auto other = std::make_unique<TQXBitmap>(3, 3, qx24RGB);
    v->SetExternalBitmap(other.get());
    v->SetExternalBitmap(nullptr);
    v.reset();
    EXPECT_EQ(external->GetWidth(), 7);
    EXPECT_EQ(other->GetWidth(), 3);
}

TEST(VantrelViewLayers, SameSizeLayersGrowToTheLargest)
{
    auto v = std::make_unique<TVantrelView>(nullptr);
    Paint(*v, 6, 4, kRed);
    v->AddLayer();
    Paint(*v, 9, 2, kGreen);
    v->SyncLayers();
    EXPECT_EQ(v->ImageExtentWidth(), 6);
    EXPECT_EQ(v->ImageExtentHeight(), 4);
    v->SetSameSizeLayers(true);
    v->SyncLayers();
    EXPECT_EQ(v->ImageExtentWidth(), 9);
    EXPECT_EQ(v->ImageExtentHeight(), 4);
    for (int32_t i = 0; i < 2; ++i) {
        TQXBitmap* b = v->GetLayer(i)->Bitmap;
        EXPECT_EQ(b->GetWidth(), 9);
        EXPECT_EQ(b->GetHeight(), 4);
        ASSERT_NE(b->AlphaChannel(), nullptr);
        EXPECT_EQ(b->AlphaChannel()->GetWidth(), 9);
    }
    // Layer 0's new columns are transparent; its old ones opaque.
    EXPECT_EQ(v->GetLayer(0)->Bitmap->GetAlpha(8, 0), 0);
    EXPECT_EQ(v->GetLayer(0)->Bitmap->GetAlpha(5, 3), 255);
}

// The snapshot record: length, GUID, properties and bitmap; the old pointer field is written 0 and
// not read back, so a snapshot restored over a layer cannot hand it a stale block to free.
TEST(QXLayer, SnapshotRecordRoundTripWithoutThePointer)
{
    auto v = std::make_unique<TVantrelView>(nullptr);
    TQXBitmap sourceBitmap(3, 2, qx24RGB);
    sourceBitmap.Fill(static_cast<double>(kGreen));
    TQXLayer a(v.get(), false, &sourceBitmap);
    a.Bitmap->Fill(static_cast<double>(kBlue));
    a.PosX = -4;
    a.Transparency = 77;
    a.Name = "snap";
    a.Magnification = 1.25;
    a.MagnifierSource = 0;
    a.SetRotation(30);
    a.RotationCenterY = 0.75;
    a.ClientRect = plat::TRect{1, 2, 3, 4};
    a.UserData = std::malloc(4);
    a.UserDataLength = 4;

    plat::TMemoryStream s;
    s.WriteBuffer("ab", 2);
    a.SaveToStream(s, true);
    const std::string bytes(reinterpret_cast<char*>(s.Memory()) + 2, size_t(s.Size() - 2));
    int32_t length;
    std::memcpy(&length, bytes.data(), 4);
    EXPECT_EQ(length, int32_t(bytes.size()));
    EXPECT_EQ(std::memcmp(bytes.data() + 4, a.GUID.data(), 16), 0);
    uint32_t pointerField = 1;
    std::memcpy(&pointerField, bytes.data() + 86, 4);
    EXPECT_EQ(pointerField, 0u);

    TQXLayer b(v.get(), false, nullptr);
    char mine[2] = {};
    b.UserData = mine;  // the caller's, not owned
    s.SetPosition(2);
    b.LoadFromStream(s);
    EXPECT_EQ(s.Position(), s.Size());
    EXPECT_EQ(b.GUID, a.GUID);
    EXPECT_EQ(b.PosX, -4);
    EXPECT_EQ(b.Transparency, 77);
    EXPECT_EQ(b.Name, "snap");
    EXPECT_EQ(b.Magnification, 1.25);
    EXPECT_EQ(b.MagnifierSource, 0);
    EXPECT_EQ(b.Rotation(), 30);
    EXPECT_EQ(b.RotationCenterY, 0.75);
    EXPECT_EQ(b.ClientRect, (plat::TRect{1, 2, 3, 4}));
    EXPECT_EQ(b.UserData, static_cast<void*>(mine));
    EXPECT_EQ(b.UserDataLength, 0);
    ASSERT_EQ(b.Bitmap->GetWidth(), 3);
    EXPECT_EQ(b.Bitmap->GetPixelRGB(2, 1), Colour(kBlue));

    // A name longer than the bytes left is the stream's read error, not an allocation.
    std::string cut = bytes.substr(0, 4 + 16 + 8 + 3 + 12 + 16 + 2 + 24 + 1 + 4 + 2);
    const int32_t huge = 0x7FFFFFF0;
    cut.append(reinterpret_cast<const char*>(&huge), 4);
    plat::TMemoryStream bad;
    bad.WriteBuffer(cut.data(), int64_t(cut.size()));
    bad.SetPosition(0);
    EXPECT_THROW(b.LoadFromStream(bad), plat::EReadError);

    // So are a negative display size and angles, centres or factors that are not numbers.
    const size_t rotationAt = 4 + 16 + 8 + 3 + 12 + 16 + 2 + 24 + 1 + 4 + 2 + 4 + 4 + 2;
    const int32_t minusOne = -1;
    const double nan = std::nan(""), inf = HUGE_VAL;
    const struct {
        size_t at;
        const void* value;
        size_t size;
    } corrupt[] = {{4 + 16 + 4, &minusOne, 4}, {4 + 16 + 8 + 3 + 12 + 16 + 2 + 8, &inf, 8},
                   {rotationAt, &nan, 8}, {rotationAt + 16, &inf, 8}};
    for (auto c : corrupt) {
        std::string broken = bytes;
        std::memcpy(broken.data() + c.at, c.value, c.size);
        plat::TMemoryStream bad2;
        bad2.WriteBuffer(broken.data(), int64_t(broken.size()));
        bad2.SetPosition(0);
        EXPECT_THROW(b.LoadFromStream(bad2), plat::EReadError) << c.at;
    }
    // The offsets above are those of the record.
    double rotation;
    std::memcpy(&rotation, bytes.data() + rotationAt, 8);
    EXPECT_EQ(rotation, 30);
}

}  // namespace

namespace {

using namespace imaging;

// A 4 x 2 layer turned a quarter about its centre (12, 11): flattening draws it turned and records
// the turned frame; applying the rotation to the bitmap gives the same pixels.
TEST(VantrelViewLayers, QuarterTurnDrawnRecordsItsFrameAndMatchesTheAppliedTurn)
{
    auto make = [] {
        auto v = std::make_unique<TVantrelView>(nullptr);
        v->SetBackground(0);
        Paint(*v, 20, 20, 0x0000FF);
        v->AddLayer();
        Paint(*v, 4, 2, 0x00FF00);
        v->GetCurrentQXBitmap()->SetPixel24(0, 0, TQXRGB{255, 0, 0});
        TQXLayer* l = v->GetLayer(1);
        l->PosX = 10;
        l->PosY = 10;
        l->SetRotation(90);
        return v;
    };
    auto drawn = make();
    TQXBitmap a(20, 20, qx24RGB);
    drawn->DrawLayersTo(a);
    const TQXLayer* l = drawn->GetLayer(1);
    EXPECT_EQ(l->RotatedFrame[0], (plat::TPoint{11, 13}));
    EXPECT_EQ(l->RotatedFrame[1], (plat::TPoint{11, 9}));
    EXPECT_EQ(l->RotatedFrame[2], (plat::TPoint{13, 9}));
    EXPECT_EQ(l->RotatedFrame[3], (plat::TPoint{13, 13}));
    EXPECT_TRUE(drawn->IsPointInLayer(12, 11, 1));
    EXPECT_FALSE(drawn->IsPointInLayer(10, 11, 1));
    // Position and size are the layer's own again after the draw.
    EXPECT_EQ(l->PosX, 10);
    EXPECT_EQ(l->GetWidth(), 4);

    auto applied = make();
    applied->ApplyLayerRotations(-1);
    TQXBitmap b(20, 20, qx24RGB);
    applied->DrawLayersTo(b);
    // The draw blends the turned layer through its alpha: allow a level of rounding.
    auto near = [](uint8_t p, uint8_t q) { return std::abs(int(p) - int(q)) <= 2; };
    for (int32_t y = 0; y < 20; ++y)
        for (int32_t x = 0; x < 20; ++x) {
            const TQXRGB p = a.GetPixelRGB(x, y), q = b.GetPixelRGB(x, y);
            ASSERT_TRUE(near(p.r, q.r) && near(p.g, q.g) && near(p.b, q.b)) << x << "," << y;
        }
    EXPECT_EQ(b.GetPixelRGB(11, 12), (TQXRGB{255, 0, 0}));
}

}  // namespace

namespace {

// Changing the current layer carries the selection over, re-fitted, and leaves nothing on the
// selection stack (the restore step was once never reached).
TEST(VantrelViewLayers, ChangingLayerKeepsTheSelectionAndEmptiesTheStack)
{
    viewtest::ViewFixture f;
    TVantrelView& v = *f.View;
    v.AddLayer();
    v.SetCurrentLayer(0);
    v.Select(2, 2, 10, 10);
    ASSERT_TRUE(v.Selected());
    v.SetCurrentLayer(1);
    EXPECT_TRUE(v.Selected());
    EXPECT_EQ(v.SelectionStackDepth(), 0);
}

}  // namespace

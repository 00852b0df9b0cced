#include "imaging/core/qxbitmap.h"
#include "imaging/views/qxlayer.h"
#include "imaging/views/vantrelview.h"
#include "platform/exceptions.h"
#include "platform/streams.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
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
    auto v = NewView();
    Paint(*v, 8, 6, 0x0000FF);
    int changes = 0;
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

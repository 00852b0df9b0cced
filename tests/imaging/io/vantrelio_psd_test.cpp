// Photoshop files through the I/O component: a single-image view's layers go out and come back
// as layers; without a view a one-layer file lends its transparency to the picture.
#include "imaging/core/qxbitmap.h"
#include "imaging/io/qxioparams.h"
#include "imaging/io/vantrelio.h"
#include "imaging/views/qxlayer.h"
#include "imaging/views/vantrelview.h"
#include "platform/streams.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace {

using namespace imaging;

// Rows are w * 3 bytes of seed + x * 3 + y * 11, wrapping mod 256. Layers filled with different
// seeds therefore differ at every offset they share.
void Fill(TQXBitmap& b, int32_t w, int32_t h, uint8_t seed)
{
    ASSERT_TRUE(b.Allocate(w, h, qx24RGB));
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w * 3; ++x) b.GetScanline(y)[x] = static_cast<uint8_t>(seed + x * 3 + y * 11);
}

TEST(VantrelIOPSD, ViewLayersRoundTrip)
{
    TVantrelView view(nullptr);
    Fill(*view.GetLayer(0)->Bitmap, 30, 20, 1);
    const int32_t added = view.AddLayer();
    // AddLayer returns the new layer's index. The 10 x 8 layer at (5, 3) is smaller than the 30 x
    // 20 background, so both its position and its size have to survive the file.
    TQXLayer* top = view.GetLayer(added);
    Fill(*top->Bitmap, 10, 8, 77);
    top->PosX = 5;
    top->PosY = 3;
    top->Name = "top";
    TVantrelIO io(nullptr);
    io.SetAttachedVantrel(&view);
    plat::TMemoryStream ms;
    io.SaveToStreamPSD(ms);
    ASSERT_FALSE(io.Aborting());

    TVantrelView back(nullptr);
    TVantrelIO in(nullptr);
    in.SetAttachedVantrel(&back);
    // With both switches on, the view ends with exactly the two layers that were saved.
    in.Params().PSDLoadLayers = true;
    in.Params().PSDReplaceLayers = true;
    ms.SetPosition(0);
    in.LoadFromStreamPSD(ms);
    ASSERT_FALSE(in.Aborting());
    ASSERT_EQ(back.GetLayerCount(), 2);
    EXPECT_EQ(back.GetLayer(1)->PosX, 5);
    EXPECT_EQ(back.GetLayer(1)->PosY, 3);
    EXPECT_EQ(back.GetLayer(1)->Name, "top");
    TQXBitmap& b = *back.GetLayer(1)->Bitmap;
    ASSERT_EQ(b.GetWidth(), 10);
    // 30 bytes are the 10 pixels of a top-layer row; the 90 below are the 30 pixels of a
    // background row.
    EXPECT_EQ(std::memcmp(b.GetScanline(4), top->Bitmap->GetScanline(4), 30), 0);
    EXPECT_EQ(std::memcmp(back.GetLayer(0)->Bitmap->GetScanline(7), view.GetLayer(0)->Bitmap->GetScanline(7), 90), 0);
}

TEST(VantrelIOPSD, OneLayerLendsItsAlphaWithoutAView)
{
    TVantrelView view(nullptr);
    Fill(*view.GetLayer(0)->Bitmap, 12, 12, 9);
    TQXBitmap* alpha = view.GetLayer(0)->Bitmap->GetAlphaChannel();
    for (int32_t y = 0; y < 12; ++y)
        for (int32_t x = 0; x < 12; ++x) alpha->GetScanline(y)[x] = static_cast<uint8_t>(x * 20);
    alpha->RecomputeFull();
    TVantrelIO io(nullptr);
    io.SetAttachedVantrel(&view);
    plat::TMemoryStream ms;
    io.SaveToStreamPSD(ms);
    ASSERT_FALSE(io.Aborting());

    TVantrelIO in(nullptr);
    in.Params().PSDLoadLayers = true;
    ms.SetPosition(0);
    in.LoadFromStreamPSD(ms);
    ASSERT_FALSE(in.Aborting());
    ASSERT_TRUE(in.Bitmap()->HasAlphaChannel());
    // With no view attached, the single layer's alpha goes to the component's bitmap. Column 3 was
    // saved as 3 * 20 = 60.
    EXPECT_EQ(in.Bitmap()->GetAlphaChannel()->GetScanline(5)[3], 60);
}

}  // namespace

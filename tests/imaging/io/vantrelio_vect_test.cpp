// Vector-object files (".qxv") and layers-and-objects files (".all") through the I/O component:
// into an attached vector view they stay objects over a blank picture; without one they come back
// as the rendered picture.
#include "imaging/core/qxbitmap.h"
#include "imaging/io/qxioparams.h"
#include "imaging/io/vantrelio.h"
#include "imaging/io/vantrelio_registry.h"
#include "imaging/vect/qxvect.h"
#include "imaging/views/qxlayer.h"
#include "platform/exceptions.h"
#include "platform/streams.h"
#include "platform/sysutils.h"
#include "tests/imaging/scratch_dir.h"

#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

using namespace imaging;

class VantrelIOVect : public ::testing::Test {
protected:
    plat::WideString Path(const char* name) const
    {
        const std::string p = FDir / name;
        return plat::WideString(p.begin(), p.end());
    }

    imgtest::ScratchDir FDir{"qs_vect_io_"};
};

// A red filled box over (10, 5)-(29, 19): the objects reach 30 x 20.
void AddRedBox(TVantrelVect& v, int32_t right = 29)
{
    TQXVObject& t = v.TemplateObject();
    t.Kind = okBox;
    t.Left = 10, t.Top = 5, t.Right = right, t.Bottom = 19;
    t.PenColor = t.BrushColor = 0x0000FF;
    t.BrushStyle = plat::bsSolid;
    v.AddObjectFromRecord(t);
}

uint32_t Rgb(TQXBitmap& b, int x, int y)
{
    const TQXRGB p = b.GetPixelRGB(x, y);
    return uint32_t(p.r) << 16 | uint32_t(p.g) << 8 | p.b;
}

// Rendered pictures are antialiased by supersampling: flat areas may come back a step off.
bool Near(uint32_t got, uint32_t want)
{
    for (int shift : {0, 8, 16})
        if (std::abs(int(got >> shift & 0xFF) - int(want >> shift & 0xFF)) > 2)
            return false;
    return true;
}

TEST_F(VantrelIOVect, ObjectFileLoadsWithAndWithoutAView)
{
    {
        TVantrelVect source(nullptr);
        AddRedBox(source);
        source.SaveObjectsToFile(Path("box.qxv"));
    }
    // No view: the rendered, opaque picture.
    TVantrelIO io(nullptr);
    io.LoadFromFile(Path("box.qxv"));
    ASSERT_FALSE(io.Aborting());
    EXPECT_EQ(io.Params().FileType, qxftQXV);
    TQXBitmap& picture = *io.Bitmap();
    ASSERT_EQ(picture.GetWidth(), 30);
    ASSERT_EQ(picture.GetHeight(), 20);
    EXPECT_PRED2(Near, Rgb(picture, 20, 12), 0xFF0000u);
    EXPECT_EQ(Rgb(picture, 3, 3), 0xFFFFFFu);
    EXPECT_FALSE(picture.HasAlphaChannel());

    // A vector view: the objects stay objects over a white, transparent picture of their extent.
    TVantrelVect view(nullptr);
    TVantrelIO viaView(nullptr);
    viaView.SetAttachedVantrel(&view);
    viaView.LoadFromFile(Path("box.qxv"));
    ASSERT_FALSE(viaView.Aborting());
    ASSERT_EQ(view.ObjectCount(), 1);
    TQXBitmap& blank = *view.GetCurrentQXBitmap();
    ASSERT_EQ(blank.GetWidth(), 30);
    EXPECT_EQ(Rgb(blank, 20, 12), 0xFFFFFFu);
    ASSERT_TRUE(blank.HasAlphaChannel());
    EXPECT_EQ(blank.GetAlpha(20, 12), 0);

    // A stream without a vector view loads nothing.
    plat::TFileStream file(Path("box.qxv"), plat::fmOpenRead);
    TVantrelIO noView(nullptr);
    noView.LoadFromStream(file);
    EXPECT_TRUE(noView.Aborting());
}

TEST_F(VantrelIOVect, LayersAndObjectsFileLoadsWithAndWithoutAView)
{
    {
        TVantrelVect source(nullptr);
        source.GetCurrentQXBitmap()->Allocate(40, 30, qx24RGB);
        source.GetCurrentQXBitmap()->Fill(double(0x00FF00));
        AddRedBox(source);
        plat::TFileStream out(Path("scene.all"), plat::fmCreate);
        source.SaveLayersAndObjectsToStream(out, -1);
    }
    TVantrelIO io(nullptr);
    io.LoadFromFile(Path("scene.all"));
    ASSERT_FALSE(io.Aborting());
    EXPECT_EQ(io.Params().FileType, qxftALL);
    ASSERT_EQ(io.Bitmap()->GetWidth(), 40);
    EXPECT_PRED2(Near, Rgb(*io.Bitmap(), 20, 12), 0xFF0000u);
    EXPECT_EQ(Rgb(*io.Bitmap(), 35, 25), 0x00FF00u);

    TVantrelVect view(nullptr);
    TVantrelIO viaView(nullptr);
    viaView.SetAttachedVantrel(&view);
    viaView.LoadFromFile(Path("scene.all"));
    ASSERT_FALSE(viaView.Aborting());
    EXPECT_EQ(view.ObjectCount(), 1);
    EXPECT_EQ(Rgb(*view.GetCurrentQXBitmap(), 20, 12), 0x00FF00u);  // still only an object
}

// A view loads on the I/O worker when asked to: the temporary view and the view's own objects are
// built there, and the caller's bitmap receives the picture.
TEST_F(VantrelIOVect, AsynchronousLoadBuildsTheViewOnTheWorker)
{
    {
        TVantrelVect source(nullptr);
        AddRedBox(source);
        source.SaveObjectsToFile(Path("box.qxv"));
    }
    TQXBitmap mine;
    auto io = TVantrelIO::CreateFromBitmap(&mine);
    io->SetAsynchronous(true);
    io->LoadFromFile(Path("box.qxv"));
    io->WaitThreads(false);
    ASSERT_FALSE(io->Aborting());
    EXPECT_EQ(mine.GetWidth(), 30);
    EXPECT_PRED2(Near, Rgb(mine, 20, 12), 0xFF0000u);
}

// Objects reaching past what an image may hold: the load fails before anything is allocated
// (the extent is counted in 64 bits, so INT_MAX + 1 does not wrap to a small size).
TEST_F(VantrelIOVect, ExtentPastTheBitmapLimitAborts)
{
    {
        TVantrelVect source(nullptr);
        AddRedBox(source, INT_MAX);
        source.SaveObjectsToFile(Path("huge.qxv"));
    }
    TVantrelIO io(nullptr);
    io.LoadFromFile(Path("huge.qxv"));
    EXPECT_TRUE(io.Aborting());
    EXPECT_TRUE(io.Bitmap()->IsEmpty());

    TVantrelVect view(nullptr);
    view.GetCurrentQXBitmap()->Allocate(7, 5, qx24RGB);
    TVantrelIO viaView(nullptr);
    viaView.SetAttachedVantrel(&view);
    viaView.LoadFromFile(Path("huge.qxv"));
    EXPECT_TRUE(viaView.Aborting());
    EXPECT_EQ(view.GetCurrentQXBitmap()->GetWidth(), 7);
}

// The committed scenes (bench_vect_draw --save): every kind of object, alone and over a layer.
TEST(VantrelIOVectFiles, SceneFilesLoadAsPictures)
{
    const std::filesystem::path dir = std::filesystem::path(QS_TEST_DATA_DIR) / "io";
    for (const char* name : {"scene.qxv", "scene.all"}) {
        TVantrelIO io(nullptr);
        io.LoadFromFile(plat::Utf8ToWide((dir / name).string()));
        ASSERT_FALSE(io.Aborting()) << name;
        EXPECT_GT(io.Bitmap()->GetWidth(), 0) << name;
        // Objects were drawn: the picture is not one colour.
        TQXBitmap& b = *io.Bitmap();
        bool varied = false;
        for (int y = 0; y < b.GetHeight() && !varied; ++y)
            for (int x = 0; x < b.GetWidth() && !varied; ++x) varied = Rgb(b, x, y) != Rgb(b, 0, 0);
        EXPECT_TRUE(varied) << name;
    }
}

// A layer whose picture is itself a layers-and-objects stream, and so on: the picture is read by
// content, and the nested view-format load is refused instead of recursing until the stack ends.
TEST(VantrelIOVectFiles, LayerPictureHoldingALayerStreamIsRefused)
{
    const std::filesystem::path file = std::filesystem::path(QS_TEST_DATA_DIR) / "io" / "fuzz" / "nested_layer_streams.all";
    plat::TFileStream stream(plat::Utf8ToWide(file.string()), plat::fmOpenRead);
    // Returning at all is the point; whether the outer load stands is the reader's call.
    TVantrelVect direct(nullptr);
    try {
        direct.LoadLayersAndObjectsFromStream(stream);
    } catch (const plat::EStreamError&) {
        // The reader's own failure on the truncated stream.
    }
    stream.SetPosition(0);
    TVantrelVect view(nullptr);
    TVantrelIO io(nullptr);
    io.SetAttachedVantrel(&view);
    io.LoadFromStream(stream);
}

}  // namespace

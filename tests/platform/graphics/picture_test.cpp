// TPicture: the extension table of picture classes and loading a file through it.
#include "platform/picture.h"
#include "platform/streams.h"
#include "platform/sysutils.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

using namespace plat;

namespace {

// Two picture classes of the test's own; a bitmap class that counts its loads.
int loads = 0;
class TCountingBitmap : public TBitmap {
public:
    void LoadFromStream(TStream& stream) override
    {
        ++loads;
        TBitmap::LoadFromStream(stream);
    }
};
std::unique_ptr<TGraphic> NewCountingBitmap() { return std::make_unique<TCountingBitmap>(); }
std::unique_ptr<TGraphic> NewPlainBitmap() { return std::make_unique<TBitmap>(); }

TEST(Picture, RegistersLooksUpAndUnregistersByClass)
{
    EXPECT_EQ(TPicture::GraphicClassOf(u"qsx"), nullptr);
    TPicture::RegisterFileFormat(u"qsx", u"Test Image", NewCountingBitmap);
    TPicture::RegisterFileFormat(u"QSY", u"Test Image", NewCountingBitmap);
    // Case and a leading dot do not matter.
    EXPECT_EQ(TPicture::GraphicClassOf(u"QSX"), NewCountingBitmap);
    EXPECT_EQ(TPicture::GraphicClassOf(u".qsy"), NewCountingBitmap);
    EXPECT_EQ(TPicture::DescriptionOf(u"qsx"), u"Test Image");

    // A later registration of an extension wins; unregistering it uncovers the earlier one.
    TPicture::RegisterFileFormat(u"qsx", u"Other", NewPlainBitmap);
    EXPECT_EQ(TPicture::GraphicClassOf(u"qsx"), NewPlainBitmap);
    TPicture::UnregisterGraphicClass(NewPlainBitmap);
    EXPECT_EQ(TPicture::GraphicClassOf(u"qsx"), NewCountingBitmap);

    // Unregistering a class removes all of its extensions.
    TPicture::UnregisterGraphicClass(NewCountingBitmap);
    EXPECT_EQ(TPicture::GraphicClassOf(u"qsx"), nullptr);
    EXPECT_EQ(TPicture::GraphicClassOf(u"qsy"), nullptr);
    EXPECT_EQ(TPicture::DescriptionOf(u"qsy"), u"");
}

TEST(Picture, LoadFromFilePicksTheClassByExtension)
{
    TBitmap source(3, 2);
    source.SetPixelFormat(pf24bit);
    const std::string path = ::testing::TempDir() + "qs_picture_test.qsz";
    source.SaveToFile(Utf8ToWide(path));

    TPicture picture;
    EXPECT_EQ(picture.Graphic(), nullptr);
    EXPECT_THROW(picture.LoadFromFile(Utf8ToWide(path)), EInvalidGraphic);  // not registered yet
    EXPECT_EQ(picture.Graphic(), nullptr);

    TPicture::RegisterFileFormat(u"qsz", u"Test Image", NewCountingBitmap);
    loads = 0;
    picture.LoadFromFile(Utf8ToWide(path));
    EXPECT_EQ(loads, 1);
    ASSERT_NE(dynamic_cast<TCountingBitmap*>(picture.Graphic()), nullptr);
    EXPECT_EQ(picture.Width(), 3);
    EXPECT_EQ(picture.Height(), 2);

    // A failing load keeps the picture held before.
    {
        TFileStream f(Utf8ToWide(path), fmCreate);
        f.WriteBytes("not a bitmap");
    }
    EXPECT_THROW(picture.LoadFromFile(Utf8ToWide(path)), EInvalidGraphic);
    EXPECT_EQ(picture.Width(), 3);
    TPicture::UnregisterGraphicClass(NewCountingBitmap);
    std::remove(path.c_str());
}

}  // namespace

// Colour management over LittleCMS: the "mscms.dll" module and its switches, profiles by name
// and from memory, and the colour-type rule of TranslateColors.
#include "platform/icm.h"
#include "platform/modules.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace plat;

namespace {

HPROFILE OpenSRGB(const char* name = "sRGB Color Space Profile.icm")
{
    const PROFILE p{PROFILE_FILENAME, name, 0};
    return OpenColorProfileA(&p, PROFILE_READ, FILE_SHARE_READ, OPEN_EXISTING);
}

}  // namespace

TEST(Icm, ModuleBindsItsFiveNamesAndHonoursItsSwitches)
{
    const char* names[] = {"OpenColorProfileA", "CloseColorProfile", "CreateMultiProfileTransform",
                           "DeleteColorTransform", "TranslateColors"};
    const int before = MscmsLoadCount();
    HMODULE m = LoadLibraryW(u"MSCMS.DLL");
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(MscmsLoadCount(), before + 1);
    for (const char* n : names)
        EXPECT_NE(GetProcAddress(m, n), nullptr) << n;
    EXPECT_EQ(GetProcAddress(m, "GdiplusStartup"), nullptr);
    HideMscmsEntry("TranslateColors");
    EXPECT_EQ(GetProcAddress(m, "TranslateColors"), nullptr);
    EXPECT_NE(GetProcAddress(m, "OpenColorProfileA"), nullptr);
    HideMscmsEntry(nullptr);
    EXPECT_EQ(reinterpret_cast<TTranslateColors>(GetProcAddress(m, "TranslateColors")), &TranslateColors);
    EXPECT_TRUE(FreeLibrary(m));
    EXPECT_EQ(MscmsLoadCount(), before);

    SetMscmsAvailable(false);
    EXPECT_EQ(LoadLibraryW(u"mscms.dll"), nullptr);
    SetMscmsAvailable(true);
    // The switches of one library leave the other alone.
    SetGdiPlusAvailable(false);
    m = LoadLibraryW(u"mscms.dll");
    EXPECT_NE(m, nullptr);
    FreeLibrary(m);
    SetGdiPlusAvailable(true);
}

TEST(Icm, OpensBuiltInSRGBByNameAndRefusesBadProfiles)
{
    HPROFILE p = OpenSRGB("srgb color space PROFILE.icm");
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(CloseColorProfile(p));
    EXPECT_FALSE(CloseColorProfile(nullptr));

    const PROFILE missing{PROFILE_FILENAME, "/nonexistent/profile.icc", 0};
    EXPECT_EQ(OpenColorProfileA(&missing, PROFILE_READ, FILE_SHARE_READ, OPEN_EXISTING), nullptr);
    const char junk[200] = "not a profile";
    const PROFILE bad{PROFILE_MEMBUFFER, junk, sizeof junk};
    EXPECT_EQ(OpenColorProfileA(&bad, PROFILE_READ, FILE_SHARE_READ, OPEN_EXISTING), nullptr);
    const PROFILE empty{PROFILE_MEMBUFFER, junk, 0};
    EXPECT_EQ(OpenColorProfileA(&empty, PROFILE_READ, FILE_SHARE_READ, OPEN_EXISTING), nullptr);
    // Only reading is offered.
    const PROFILE srgb{PROFILE_FILENAME, "sRGB Color Space Profile.icm", 0};
    EXPECT_EQ(OpenColorProfileA(&srgb, PROFILE_READWRITE, FILE_SHARE_READ, OPEN_EXISTING), nullptr);
}

TEST(Icm, TranslatesSixteenBitColoursInPlaceWhenTheTypesMatch)
{
    HPROFILE a = OpenSRGB(), b = OpenSRGB();
    HPROFILE chain[2] = {a, b};
    uint32_t intents[2] = {ICM_INTENT_PERCEPTUAL, ICM_INTENT_PERCEPTUAL};
    const int made = IcmTransformsCreated();
    HTRANSFORM t = CreateMultiProfileTransform(chain, 2, intents, 2, BEST_MODE | USE_RELATIVE_COLORIMETRIC, 0);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(IcmTransformsCreated(), made + 1);
    // The transform outlives its profiles.
    CloseColorProfile(a);
    CloseColorProfile(b);

    COLOR colors[3] = {{{0, 0, 0, 0x1111}}, {{0xFFFF, 0x8000, 0x0101, 0x2222}}, {{0x4000, 0xC000, 0x2000, 0x3333}}};
    const COLOR original[3] = {colors[0], colors[1], colors[2]};
    ASSERT_TRUE(TranslateColors(t, colors, 3, COLOR_RGB, colors, COLOR_RGB));
    for (int i = 0; i < 3; ++i) {
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(colors[i].w[k], original[i].w[k], 160) << i << "," << k;
        EXPECT_EQ(colors[i].w[3], original[i].w[3]) << "the padding word is not a channel";
    }
    // A colour type that does not fit the profiles' spaces translates nothing.
    COLOR out{{1, 2, 3, 4}};
    EXPECT_FALSE(TranslateColors(t, colors, 1, COLOR_CMYK, &out, COLOR_RGB));
    EXPECT_FALSE(TranslateColors(t, colors, 1, COLOR_RGB, &out, COLOR_Lab));
    EXPECT_TRUE(TranslateColors(t, colors, 1, COLOR_3_CHANNEL, &out, COLOR_RGB));
    EXPECT_FALSE(TranslateColors(nullptr, colors, 1, COLOR_RGB, &out, COLOR_RGB));
    EXPECT_TRUE(DeleteColorTransform(t));
    EXPECT_FALSE(DeleteColorTransform(nullptr));

    // A missing profile makes no transform.
    HPROFILE withHole[2] = {OpenSRGB(), nullptr};
    EXPECT_EQ(CreateMultiProfileTransform(withHole, 2, intents, 2, BEST_MODE, 0), nullptr);
    CloseColorProfile(withHole[0]);
}

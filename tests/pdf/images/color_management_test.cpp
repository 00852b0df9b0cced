// Colour management: the simple manager's CMYK, Lab and packing arithmetic, the Lab, Separation
// and DeviceN colour spaces over parsed arrays, and the naming of an image's colour space.
#include "pdf/images/color_management.h"

#include "pdf/core/flate.h"

#include "pdf_objects_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

using namespace pdf;

TEST(PDFColorManager, CMYKThroughTheCornerModel)
{
    TPDFSimpleColorManager m;
    struct Case {
        TPDFCMYKValue cmyk;
        uint32_t color;
    } cases[] = {
        {{0, 0, 0, 0}, 0xFFFFFF},
        {{0, 0, 0, 1}, 35u | 31u << 8 | 32u << 16},
        {{1, 1, 1, 1}, 0},
        {{1, 0, 0, 0}, 0u | 173u << 8 | 239u << 16},   // (0, 0.6784, 0.9373)
        {{0, 1, 0, 0}, 236u | 0u << 8 | 140u << 16},   // (0.9255, 0, 0.5490)
        {{0, 0, 1, 0}, 255u | 242u << 8 | 0u << 16},   // (1, 0.9490, 0)
        {{1, 1, 1, 0}, 54u | 54u << 8 | 57u << 16},    // (0.2118, 0.2119, 0.2235)
    };
    for (const Case& c : cases) {
        TPDFRGBValue rgb;
        m.CMYKToRGB(c.cmyk, rgb);
        EXPECT_EQ(m.RGBToColor(rgb), c.color) << c.cmyk.C << c.cmyk.M << c.cmyk.Y << c.cmyk.K;
    }
    // The naive model complements each ink under black.
    m.SetUseCMYKModel(false);
    TPDFRGBValue rgb;
    m.CMYKToRGB({0.5, 0, 1, 0.5}, rgb);
    EXPECT_DOUBLE_EQ(rgb.R, 0.25);
    EXPECT_DOUBLE_EQ(rgb.G, 0.5);
    EXPECT_DOUBLE_EQ(rgb.B, 0);
}

TEST(PDFColorManager, PackingClampsEachChannelAndRoundsTiesToEven)
{
    TPDFSimpleColorManager m;
    EXPECT_EQ(m.RGBToColor({1.2, -0.1, 0.5}), 0x8000FFu);  // 127.5 -> 128
    EXPECT_EQ(m.RGBToColor({0.5 / 255 * 1, 1.5 / 255, 2.5 / 255}), 0x020200u);
    EXPECT_EQ(PackRGBColor(std::nan(""), 1, 0), 0x00FF00u);
}

TEST(PDFColorManager, LabToRGBClampsAndUsesTheWhitePoint)
{
    TPDFSimpleColorManager m;
    TPDFLabValue white{100, 0, 0};
    TPDFRGBValue rgb;
    m.LabToRGB(white, rgb);
    EXPECT_EQ(m.RGBToColor(rgb), 0xFFFFFFu);

    TPDFLabValue bright{150, 300, -1000};
    m.LabToRGB(bright, rgb);
    EXPECT_EQ(bright.L, 100);
    EXPECT_EQ(bright.A, 127);
    EXPECT_EQ(bright.B, -128);

    TPDFLabValue black{0, 0, 0};
    m.LabToRGB(black, rgb);
    EXPECT_EQ(m.RGBToColor(rgb), 0u);

    // The setter takes only Y = 1 and positive X, Z; anything else restores D65.
    EXPECT_TRUE(m.SetWhitePoint(0.9642, 1, 0.8249));
    EXPECT_DOUBLE_EQ(m.WhiteZ(), 0.8249);
    EXPECT_FALSE(m.SetWhitePoint(0.9642, -5, 0.8249));
    EXPECT_DOUBLE_EQ(m.WhiteX(), TPDFSimpleColorManager::DefaultWhiteX);
    EXPECT_DOUBLE_EQ(m.WhiteZ(), TPDFSimpleColorManager::DefaultWhiteZ);
}

TEST(PDFLabColorSpace, RangeDefaultsAndTheSpacesOwnWhitePoint)
{
    pdftest::ObjectStore store;
    TPDFLabColorSpace lab;
    lab.Load(PDFCast<TPDFArray>(store.Parse("[ /Lab << /WhitePoint [0.9505 1 1.089] >> ]")));
    EXPECT_DOUBLE_EQ(lab.DecodeA(0, 255), -100);
    EXPECT_DOUBLE_EQ(lab.DecodeA(255, 255), 100);
    EXPECT_DOUBLE_EQ(lab.DecodeB(51, 255), -60);

    TPDFLabColorSpace ranged;
    ranged.Load(PDFCast<TPDFArray>(store.Parse("[ /Lab << /WhitePoint [0.9505 1 1.089] /Range [-50 50 0 20] >> ]")));
    EXPECT_DOUBLE_EQ(ranged.DecodeA(255, 255), 50);
    EXPECT_DOUBLE_EQ(ranged.DecodeB(0, 255), 0);

    // Without a dictionary the range stays zero.
    TPDFLabColorSpace bare;
    bare.Load(PDFCast<TPDFArray>(store.Parse("[ /Lab ]")));
    EXPECT_DOUBLE_EQ(bare.DecodeA(255, 255), 0);

    // A D50 space converts through its own white point, and that white is the display's white:
    // neutral values stay neutral (as under D65), colours differ. The manager then holds that
    // white point; a space without one brings D65 back.
    TPDFSimpleColorManager m;
    TPDFLabColorSpace d50;
    d50.Load(PDFCast<TPDFArray>(store.Parse("[ /Lab << /WhitePoint [0.9642 1 0.8249] >> ]")));
    EXPECT_EQ(d50.ToColor({100, 0, 0}, &m), 0xFFFFFFu);
    EXPECT_DOUBLE_EQ(m.WhiteX(), 0.9642);
    for (double l : {20.0, 50.0, 80.0}) EXPECT_EQ(d50.ToColor({l, 0, 0}, &m), lab.ToColor({l, 0, 0}, &m)) << l;
    EXPECT_NE(d50.ToColor({50, 60, -40}, &m), lab.ToColor({50, 60, -40}, &m));
    d50.ToColor({0, 0, 0}, &m);
    EXPECT_EQ(lab.ToColor({100, 0, 0}, &m), 0xFFFFFFu);
    TPDFLabColorSpace none;
    none.Load(PDFCast<TPDFArray>(store.Parse("[ /Lab << >> ]")));
    EXPECT_EQ(none.ToColor({100, 0, 0}, &m), 0xFFFFFFu);
    EXPECT_DOUBLE_EQ(m.WhiteX(), TPDFSimpleColorManager::DefaultWhiteX);
    EXPECT_DOUBLE_EQ(m.AMin(), -100);
}

// ---- Separation and DeviceN ------------------------------------------------------------------------

struct SeparationCase {
    const char* alternate;
    const char* function;
    double tint;
    uint32_t color;
};

TEST(PDFSeparationColorSpace, TintsThroughTheAlternateSpaces)
{
    pdftest::ObjectStore store;
    store.Define(20, store.Stream("<< /N 3 >>", "profile"));
    store.Define(21, store.Stream("<< /N 1 /Alternate /DeviceGray >>", "profile"));
    store.Define(22, store.Stream("<< /N 4 >>", "profile"));
    const char* magenta = "<< /FunctionType 2 /Domain [0 1] /Range [0 1 0 1 0 1 0 1] /C0 [0 0 0 0] /C1 [0 1 0 0] >>";
    const char* rgb = "<< /FunctionType 2 /Domain [0 1] /C0 [0 0 0] /C1 [1 0.5 0] >>";
    const char* gray = "<< /FunctionType 2 /Domain [0 1] /C0 [1] /C1 [0] >>";
    const char* lab = "<< /FunctionType 2 /Domain [0 1] /C0 [100 0 0] /C1 [0 0 0] >>";
    const SeparationCase cases[] = {
        {"/DeviceCMYK", magenta, 0, 0xFFFFFF},
        {"/DeviceCMYK", magenta, 1, 236u | 140u << 16},
        {"[/ICCBased 22 0 R]", magenta, 1, 236u | 140u << 16},
        {"/DeviceRGB", rgb, 1, 0x0080FF},
        {"/CalRGB", rgb, 1, 0x0080FF},
        {"[/CalRGB << >>]", rgb, 1, 0x0080FF},
        {"[/ICCBased 20 0 R]", rgb, 1, 0x0080FF},
        {"/DeviceGray", gray, 0.5, 0x808080},
        {"[/ICCBased 21 0 R]", gray, 0.25, 0xBFBFBF},
        {"/CalGray", gray, 1, 0},
        {"[/Lab << /WhitePoint [0.9505 1 1.089] >>]", lab, 0, 0xFFFFFF},
        // Combinations that do not fit: no colour.
        {"/DeviceRGB", magenta, 1, 0},
        {"/DeviceCMYK", rgb, 1, 0},
        {"/Pattern", gray, 0, 0},
    };
    TPDFSimpleColorManager m;
    for (const SeparationCase& c : cases) {
        TPDFSeparationColorSpace sep(&m);
        sep.Load(PDFCast<TPDFArray>(store.Parse(std::string("[ /Separation /Spot1 ") + c.alternate + " " + c.function + " ]")),
                 "CS0");
        sep.SetTint(true, c.tint);
        EXPECT_EQ(sep.ColorValue(), c.color) << c.alternate << " " << c.function << " at " << c.tint;
    }
}

TEST(PDFSeparationColorSpace, NamesTextAndMissingFunction)
{
    pdftest::ObjectStore store;
    TPDFSimpleColorManager m;
    TPDFSeparationColorSpace sep(&m);
    sep.Load(PDFCast<TPDFArray>(store.Parse(
                 "[ /Separation /Spot1 /DeviceCMYK << /FunctionType 2 /Domain [0 1] /Range [0 1 0 1 0 1 0 1] /C0 [0 0 0 0] /C1 [0 1 0 0] >> ]")),
             "CS1");
    EXPECT_EQ(sep.ColorantName(), "Spot1");
    EXPECT_EQ(sep.AlternateName(), "DeviceCMYK");
    EXPECT_EQ(sep.Name(), "CS1");
    sep.SetTint(false, 0.5);
    EXPECT_EQ(sep.ColorText(), "0 1 0 0 (Spot1) findcmykcustomcolor 0.5 setcustomcolor");
    EXPECT_DOUBLE_EQ(sep.CMYKResult().M, 0.5);

    TPDFSeparationColorSpace rgb(&m);
    rgb.Load(PDFCast<TPDFArray>(store.Parse("[ /Separation /Red /DeviceRGB << /FunctionType 2 /Domain [0 1] /C0 [0 0 0] /C1 [1 0.25 0] >> ]")), "");
    rgb.SetTint(false, 1);
    EXPECT_EQ(rgb.ColorText(), "1 0.25 0 setrgbcolor");

    // ICCBased without Alternate and with N 2 keeps the family name.
    store.Define(30, store.Stream("<< /N 2 >>", ""));
    TPDFSeparationColorSpace icc(&m);
    icc.Load(PDFCast<TPDFArray>(store.Parse("[ /Separation /X [/ICCBased 30 0 R] << /FunctionType 7 >> ]")), "");
    EXPECT_EQ(icc.AlternateName(), "ICCBased");
    EXPECT_EQ(icc.TintTransform(), nullptr);
    icc.SetTint(false, 1);
    EXPECT_EQ(icc.ColorValue(), 0u);
    EXPECT_EQ(icc.ColorText(), "0.5 setgray");

    TPDFSeparationColorSpace shortArray(&m);
    shortArray.Load(PDFCast<TPDFArray>(store.Parse("[ /Separation ]")), "");
    shortArray.SetTint(true, 1);
    EXPECT_EQ(shortArray.ColorValue(), 0u);
}

TEST(PDFSpecialColorSpaces, ResultsAreClampedPerChannelBeforePacking)
{
    pdftest::ObjectStore store;
    TPDFSimpleColorManager m;
    // A red of 1.2 must stay red: unclamped, 306 would carry into the green byte.
    TPDFSeparationColorSpace sep(&m);
    sep.Load(PDFCast<TPDFArray>(store.Parse("[ /Separation /S /DeviceRGB << /FunctionType 2 /Domain [0 1] /C0 [0 0 0] /C1 [1.2 -0.5 0] >> ]")), "");
    sep.SetTint(true, 1);
    EXPECT_EQ(sep.ColorValue(), 0x0000FFu);

    TPDFSeparationColorSpace gray(&m);
    gray.Load(PDFCast<TPDFArray>(store.Parse("[ /Separation /S /DeviceGray << /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [1.5] >> ]")), "");
    gray.SetTint(true, 1);
    EXPECT_EQ(gray.ColorValue(), 0xFFFFFFu);

    TPDFDeviceNColorSpace devn(&m);
    store.Define(40, store.Stream("<< /FunctionType 4 /Domain [0 1 0 1] /Range [0 2 0 2 0 2] >>", "{ pop pop 1.2 0 -3 }"));
    devn.Load(PDFCast<TPDFArray>(store.Parse("[ /DeviceN [/A /B] /DeviceRGB 40 0 R ]")), "");
    devn.SetTints({0.5, 0.5}, true);
    EXPECT_EQ(devn.ColorValue(), 0x0000FFu);
}

TEST(PDFDeviceNColorSpace, ColorantsTintsAndAlternates)
{
    pdftest::ObjectStore store;
    TPDFSimpleColorManager m;
    // Cyan and a spot magenta, into CMYK by a calculator function: c m 0 0.
    store.Define(50, store.Stream("<< /FunctionType 4 /Domain [0 1 0 1] /Range [0 1 0 1 0 1 0 1] >>", "{ 0 0 }"));
    TPDFDeviceNColorSpace devn(&m);
    devn.Load(PDFCast<TPDFArray>(store.Parse("[ /DeviceN [/Cyan /Spot1] /DeviceCMYK 50 0 R << >> ]")), "CS2");
    EXPECT_EQ(devn.ColorantCount(), 2);
    EXPECT_EQ(devn.ColorantList(), "[Cyan,Spot1]");
    devn.SetTints({0, 1}, false);
    EXPECT_EQ(devn.ColorValue(), 236u | 140u << 16);
    EXPECT_EQ(devn.ColorText(), "0 1 0 0 ([Cyan,Spot1]) findcmykcustomcolor 0 1 setcustomcolor");
    devn.SetTints({0, 0}, true);
    EXPECT_EQ(devn.ColorValue(), 0xFFFFFFu);

    // Two tints for a three-input function: no colour.
    TPDFDeviceNColorSpace three(&m);
    store.Define(51, store.Stream("<< /FunctionType 4 /Domain [0 1 0 1 0 1] /Range [0 1 0 1 0 1] >>", "{ }"));
    three.Load(PDFCast<TPDFArray>(store.Parse("[ /DeviceN [/A /B /C] /DeviceRGB 51 0 R ]")), "");
    three.SetTints({1, 1}, true);
    EXPECT_EQ(three.ColorValue(), 0u);
    three.SetTints({1, 0, 1}, true);
    EXPECT_EQ(three.ColorValue(), 0xFF00FFu);

    // One output into DeviceGray gives a grey, as Separation does.
    TPDFDeviceNColorSpace grey(&m);
    store.Define(52, store.Stream("<< /FunctionType 4 /Domain [0 1] /Range [0 1] >>", "{ 1 exch sub }"));
    grey.Load(PDFCast<TPDFArray>(store.Parse("[ /DeviceN [/Black] /DeviceGray 52 0 R ]")), "");
    grey.SetTints({1}, true);
    EXPECT_EQ(grey.ColorValue(), 0u);
    grey.SetTints({0.5}, true);
    EXPECT_EQ(grey.ColorValue(), 0x808080u);

    // A Lab alternate converts through the Lab array's own white point: its white is white, and
    // a colour differs from the same values under D65.
    TPDFDeviceNColorSpace lab(&m), lab65(&m);
    store.Define(53, store.Stream("<< /FunctionType 4 /Domain [0 1] /Range [0 100 -128 127 -128 127] >>",
                                  "{ 0.5 ge { 50 60 -40 } { 100 0 0 } ifelse }"));
    lab.Load(PDFCast<TPDFArray>(store.Parse("[ /DeviceN [/L] [/Lab << /WhitePoint [0.9642 1 0.8249] >>] 53 0 R ]")), "");
    lab65.Load(PDFCast<TPDFArray>(store.Parse("[ /DeviceN [/L] [/Lab << /WhitePoint [0.9505 1 1.089] >>] 53 0 R ]")), "");
    ASSERT_NE(lab.LabSpace(), nullptr);
    lab.SetTints({0}, true);
    EXPECT_EQ(lab.ColorValue(), 0xFFFFFFu);
    lab.SetTints({1}, true);
    lab65.SetTints({1}, true);
    EXPECT_NE(lab.ColorValue(), lab65.ColorValue());
}

TEST(PDFSpecialColorSpaces, ArithmeticFaultsOfTheTintTransformReachTheCaller)
{
    pdftest::ObjectStore store;
    TPDFSimpleColorManager m;
    store.Define(60, store.Stream("<< /FunctionType 4 /Domain [0 1] /Range [0 1] >>", "{ 0 div }"));
    TPDFSeparationColorSpace sep(&m);
    sep.Load(PDFCast<TPDFArray>(store.Parse("[ /Separation /S /DeviceGray 60 0 R ]")), "");
    EXPECT_THROW(sep.SetTint(true, 0.5), EPDFMathError);
}

// ---- ResolveColorSpace -------------------------------------------------------------------------------

TEST(PDFResolveColorSpace, NamesEachFamily)
{
    pdftest::ObjectStore store;
    store.Define(70, store.Stream("<< /N 3 >>", "RGBPROFILE"));
    store.Define(71, store.Stream("<< /N 4 /Alternate /DeviceGray >>", "P"));
    store.Define(72, store.Stream("<< /N 1 >>", "P"));
    store.Define(73, store.Stream("<< /N 4 >>", "P"));
    store.Define(74, store.Stream("<< /N 2 >>", "P"));
    store.Define(75, store.Parse("/DeviceRGB"));
    struct Case {
        const char* text;
        const char* name;
    } cases[] = {
        {"/DeviceGray", "DeviceGray"}, {"/Pattern", "Pattern"}, {"[/DeviceGray]", "DeviceGray"},
        {"[/CalGray << /WhitePoint [1 1 1] >>]", "DeviceGray"}, {"[/DeviceRGB]", "DeviceRGB"},
        {"[/CalRGB << >>]", "DeviceRGB"}, {"[/DeviceCMYK]", "DeviceCMYK"}, {"[/ICCBased 70 0 R]", "DeviceRGB"},
        {"[/ICCBased 71 0 R]", "DeviceGray"}, {"[/ICCBased 72 0 R]", "DeviceGray"}, {"[/ICCBased 73 0 R]", "DeviceCMYK"},
        {"[/ICCBased 74 0 R]", ""}, {"[/ICCBased]", ""}, {"[/Pattern /DeviceRGB]", ""}, {"[]", ""}, {"[1 2]", ""},
        {"42", ""}, {"[/Lab << >>]", "Lab"}, {"[/Separation /S /DeviceGray << >>]", "Separation"},
        {"[/DeviceN [/A] /DeviceGray << >>]", "DeviceN"}, {"[/Indexed 75 0 R 1 <00>]", "Indexed"},
    };
    TPDFSimpleColorManager m;
    for (const Case& c : cases) {
        TPDFColorSpaceInfo info;
        EXPECT_EQ(ResolveColorSpace(store.Parse(c.text), &m, info), c.name) << c.text;
    }
    TPDFColorSpaceInfo info;
    ResolveColorSpace(store.Parse("[/ICCBased 70 0 R]"), &m, info);
    ASSERT_NE(info.ICCProfile, nullptr);  // no profile, but the image still goes the way of one
    EXPECT_FALSE(info.ICCProfile->Usable());
    EXPECT_EQ(info.Lab, nullptr);

    TPDFColorSpaceInfo sep;
    ResolveColorSpace(store.Parse("[/Separation /S /DeviceGray << /FunctionType 2 /Domain [0 1] /C0 [1] /C1 [0] >>]"), &m, sep);
    ASSERT_NE(sep.Separation, nullptr);
    sep.Separation->SetTint(true, 1);
    EXPECT_EQ(sep.Separation->ColorValue(), 0u);
}

TEST(PDFResolveColorSpace, IndexedBaseHivalAndLookup)
{
    pdftest::ObjectStore store;
    store.Define(80, store.Stream("<< >>", "\x10\x20\x30\x40\x50\x60"));
    store.Define(81, store.Stream("<< /N 3 >>", "ICC"));
    TPDFSimpleColorManager m;

    TPDFColorSpaceInfo a;
    EXPECT_EQ(ResolveColorSpace(store.Parse("[/Indexed /DeviceRGB 1 <102030405060>]"), &m, a), "Indexed");
    EXPECT_EQ(a.BaseName, "DeviceRGB");
    EXPECT_EQ(a.HiVal, 1);
    EXPECT_EQ(a.Lookup, "\x10\x20\x30\x40\x50\x60");

    TPDFColorSpaceInfo b;
    EXPECT_EQ(ResolveColorSpace(store.Parse("[/Indexed [/ICCBased 81 0 R] 1.6 80 0 R]"), &m, b), "Indexed");
    EXPECT_EQ(b.BaseName, "DeviceRGB");
    EXPECT_EQ(b.HiVal, 2);
    EXPECT_EQ(b.Lookup, "\x10\x20\x30\x40\x50\x60");
    ASSERT_NE(b.ICCProfile, nullptr);
    EXPECT_FALSE(b.ICCProfile->Usable());

    TPDFColorSpaceInfo c;
    EXPECT_EQ(ResolveColorSpace(store.Parse("[/Indexed [/Separation /S /DeviceGray << >>] /x 5]"), &m, c), "Indexed");
    EXPECT_EQ(c.BaseName, "Separation");
    EXPECT_NE(c.Separation, nullptr);
    EXPECT_EQ(c.HiVal, -1);
    EXPECT_EQ(c.Lookup, "");
}

TEST(PDFResolveColorSpace, IndexedBasesThatReferBackFail)
{
    pdftest::ObjectStore store;
    store.Define(90, store.Parse("[/Indexed 90 0 R 1 <00>]"));
    store.Define(91, store.Parse("[/Indexed 92 0 R 1 <00>]"));
    store.Define(92, store.Parse("[/Indexed [/Indexed 91 0 R 1 <00>] 1 <00>]"));
    std::string deep = "/DeviceGray";
    for (int i = 0; i < 20; ++i) deep = "[/Indexed " + deep + " 1 <00>]";
    std::string shallow = "/DeviceGray";
    for (int i = 0; i < 3; ++i) shallow = "[/Indexed " + shallow + " 1 <00>]";
    TPDFSimpleColorManager m;
    for (TPDFObject* o : {store.Numbered[90], store.Numbered[91], store.Parse(deep)}) {
        TPDFColorSpaceInfo info;
        EXPECT_EQ(ResolveColorSpace(o, &m, info), "");
        EXPECT_EQ(info.BaseName, "");
        EXPECT_EQ(info.HiVal, -1);
    }
    TPDFColorSpaceInfo info;
    EXPECT_EQ(ResolveColorSpace(store.Parse(shallow), &m, info), "Indexed");
}

// An Indexed lookup table gives the bytes the palette can reach, (hival + 1) entries of the base's
// components at most; the rest of the stream is not decoded.
TEST(PDFResolveColorSpace, LookupTablesTakeWhatThePaletteReaches)
{
    pdftest::ObjectStore store;
    ByteString table;
    for (int i = 0; i < 4000; ++i)
        table += static_cast<char>(i * 7);
    store.Define(90, store.Stream("<< >>", table));
    TPDFSimpleColorManager m;
    struct Case {
        const char* text;
        size_t lookup;
    } cases[] = {
        {"[/Indexed /DeviceRGB 1 90 0 R]", 8},     {"[/Indexed /DeviceCMYK 255 90 0 R]", 1024},
        {"[/Indexed /DeviceGray 900 90 0 R]", 1024}, {"[/Indexed /DeviceRGB -3 90 0 R]", 0},
        {"[/Indexed [/DeviceN [/A /B /C /D /E /F] /DeviceCMYK << >>] 9 90 0 R]", 60},
    };
    for (const Case& c : cases) {
        TPDFColorSpaceInfo info;
        EXPECT_EQ(ResolveColorSpace(store.Parse(c.text), &m, info), "Indexed");
        EXPECT_EQ(info.Lookup, table.substr(0, c.lookup)) << c.text;
    }
}

ByteString BigEndian(uint32_t v)
{
    return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
}

// An RGB profile of `tags` tags, each pointing at tagData, which follows the tag table; its
// header declares the size it has.
ByteString RGBProfile(uint32_t tags, const ByteString& tagData = ByteString("XYZ \0\0\0\0", 8))
{
    ByteString p(128, '\0');
    p.replace(16, 4, "RGB ");
    p.replace(36, 4, "acsp");
    p += BigEndian(tags);
    const uint32_t data = 132 + 12 * tags;
    for (uint32_t i = 0; i < tags; ++i)
        p += "rXYZ" + BigEndian(data) + BigEndian(uint32_t(tagData.size()));
    p += tagData;
    p.replace(0, 4, BigEndian(uint32_t(p.size())));
    return p;
}

ByteString With(ByteString bytes, size_t at, const ByteString& part)
{
    return bytes.replace(at, part.size(), part);
}

// A profile stream gives its images a profile to carry only when the platform can draw through
// it; then the profile goes whole, as far as its header declares. A stream of no data gives none.
TEST(PDFICCProfile, CarriedOnlyWhereThePlatformCanDrawThroughIt)
{
    const ByteString one = RGBProfile(1);
    const uint32_t size = uint32_t(one.size());
    // One tag whose type signature straddles the first two 64 KiB reads after the table.
    ByteString far = RGBProfile(1, ByteString(70000, '\0'));
    far = With(far, 136, BigEndian(144 + 65534) + BigEndian(8));
    const ByteString farTyped = With(far, 144 + 65534, "XYZ ");
    const ByteString farLate = With(far, 144 + 65538, "XYZ ");  // typed 4 bytes past the tag
    const ByteString hundred = RGBProfile(100);
    const struct {
        const char* name;
        ByteString bytes;
        ByteString carried;  // empty when the profile is not usable
    } cases[] = {
        {"one tag", one, one},
        {"a hundred tags", hundred, hundred},
        {"data past the declared size", one + "trailing", one},
        {"type straddling two reads", farTyped, farTyped},
        {"a hundred and one tags", RGBProfile(101), ""},
        {"no tags", RGBProfile(0), ""},
        {"grey", With(one, 16, "GRAY"), ""},
        {"no signature", With(one, 36, "xxxx"), ""},
        {"not even a header", "RGBPROFILE", ""},
        {"tag without a type", RGBProfile(1, ByteString(8, '\0')), ""},
        {"tag typed past its start", farLate, ""},
        {"a tag past the declared size", With(RGBProfile(2), 148, BigEndian(size + 8)), ""},
        {"table past the declared size", With(one, 0, BigEndian(140)), ""},
        {"data ending before the declared size", With(one, 0, BigEndian(size + 1)), ""},
        {"larger than a PNG carries", With(one, 0, BigEndian(0xFFFFFFFFu)), ""},
    };
    pdftest::ObjectStore store;
    TPDFSimpleColorManager m;
    for (const auto& c : cases) {
        store.Define(60, store.Stream("<< /N 3 >>", c.bytes));
        TPDFColorSpaceInfo info;
        EXPECT_EQ(ResolveColorSpace(store.Parse("[/ICCBased 60 0 R]"), &m, info), "DeviceRGB") << c.name;
        ASSERT_NE(info.ICCProfile, nullptr) << c.name;
        EXPECT_EQ(info.ICCProfile->Usable(), !c.carried.empty()) << c.name;
        EXPECT_EQ(FlateDecompress(info.ICCProfile->Compressed()), c.carried) << c.name;
    }
    store.Define(61, store.Stream("<< /N 3 >>", ""));
    TPDFColorSpaceInfo empty;
    EXPECT_EQ(ResolveColorSpace(store.Parse("[/ICCBased 61 0 R]"), &m, empty), "DeviceRGB");
    EXPECT_EQ(empty.ICCProfile, nullptr);
}

// A profile stream that many images name is read once for the document: every image gets the
// same profile, even after the stream changed (as a document's objects never do).
TEST(PDFICCProfile, ReadOncePerDocumentForEveryImage)
{
    pdftest::ObjectStore store;
    TPDFStream* stream = store.Stream("<< /N 3 >>", RGBProfile(1));
    stream->SetIndirect(40, 0);
    store.Define(40, stream);
    TPDFSimpleColorManager m;
    TPDFColorSpaceInfo first, second;
    ResolveColorSpace(store.Parse("[/ICCBased 40 0 R]"), &m, first);
    stream->SetRawData("changed");
    ResolveColorSpace(store.Parse("[/Indexed [/ICCBased 40 0 R] 1 <000000FFFFFF>]"), &m, second);
    ASSERT_NE(first.ICCProfile, nullptr);
    EXPECT_EQ(first.ICCProfile, second.ICCProfile);
    EXPECT_EQ(FlateDecompress(second.ICCProfile->Compressed()), RGBProfile(1));
}

}  // namespace

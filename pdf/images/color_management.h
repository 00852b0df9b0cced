// Colour spaces and colour management: a colour manager turns CMYK and CIE L*a*b* values into
// RGB and packs RGB into colour values; the Lab, Separation and DeviceN colour spaces parse
// their PDF arrays (ISO 32000-1, 8.6.5.4, 8.6.6.4, 8.6.6.5) and turn their values into colour
// values through a manager; ResolveColorSpace names the colour space of an image and builds
// the objects it needs.
//
// A colour value is a 32-bit number with red in bits 0-7, green in 8-15 and blue in 16-23; a
// 24-bit bitmap pixel holds the same three bytes in the order blue, green, red.
#pragma once

#include "pdf/images/functions.h"

#include <cstdint>
#include <memory>

namespace pdf {

struct TPDFCMYKValue {
    double C = 0, M = 0, Y = 0, K = 0;
};
struct TPDFRGBValue {
    double R = 0, G = 0, B = 0;
};
struct TPDFLabValue {
    double L = 0, A = 0, B = 0;
};
// One tint per colorant.
using TPDFDeviceNColor = std::vector<double>;

// The colour value of an RGB triple: each channel clamped to 0..1 (NaN counts as 0), times 255
// rounded to the nearest integer, ties to even.
uint32_t PackRGBColor(double r, double g, double b);

// The 16-corner CMYK model: multilinear interpolation between the colours of the corners of
// the ink cube, multiplied out. Not clamped (it can come out a hair below 0).
inline void CMYKCornerModel(double c, double m, double y, double k, TPDFRGBValue& rgb)
{
    const double cm = c * m, cy = c * y, ck = c * k, my = m * y, mk = m * k, yk = y * k;
    const double cmy = cm * y, cmk = cm * k, cyk = cy * k, myk = my * k, cmyk4 = cmy * k;
    rgb.R = 1 - c - 0.0745 * m - 0.8627 * k + 0.2549 * cm + 0.8627 * ck + 0.0039 * my + 0.0784 * mk -
            0.0275 * yk + 0.0275 * cmy - 0.2588 * cmk + 0.0275 * cyk + 0.0157 * myk - 0.0471 * cmyk4;
    rgb.G = 1 - 0.3216 * c - m - 0.0510 * y - 0.8784 * k + 0.5138 * cm + 0.0236 * cy + 0.2588 * ck +
            0.1608 * my + 0.8784 * mk + 0.0314 * yk - 0.1137 * cmy - 0.4510 * cmk + 0.0117 * cyk -
            0.1412 * myk + 0.0784 * cmyk4;
    rgb.B = 1 - 0.0627 * c - 0.4510 * m - y - 0.8745 * k + 0.0862 * cm + 0.5176 * cy + 0.0784 * ck +
            0.4510 * my + 0.3255 * mk + 0.8745 * yk - 0.3176 * cmy - 0.0941 * cmk - 0.5333 * cyk -
            0.3255 * myk + 0.3255 * cmyk4;
}

class TPDFColorManager : public plat::TObject {
public:
    virtual void CMYKToRGB(const TPDFCMYKValue& cmyk, TPDFRGBValue& rgb) = 0;
    virtual uint32_t RGBToColor(const TPDFRGBValue& rgb) = 0;
    // May clamp lab in place.
    virtual void LabToRGB(TPDFLabValue& lab, TPDFRGBValue& rgb) = 0;
};

class TPDFSimpleColorManager : public TPDFColorManager {
public:
    static constexpr double DefaultWhiteX = 0.9505;
    static constexpr double DefaultWhiteY = 1.0;
    static constexpr double DefaultWhiteZ = 1.089;

    // CMYK through the 16-corner polynomial (UseCMYKModel) or the naive complement; RGB results
    // of CMYKToRGB and LabToRGB are not clamped beyond what the text below says.
    void CMYKToRGB(const TPDFCMYKValue& cmyk, TPDFRGBValue& rgb) override;
    uint32_t RGBToColor(const TPDFRGBValue& rgb) override;
    // Clamps L to 0..100, A and B to the ranges, then Lab -> XYZ (white point) -> sRGB, each
    // channel clamped to 0..1.
    void LabToRGB(TPDFLabValue& lab, TPDFRGBValue& rgb) override;

    // Accepts X > 0, Y = 1 exactly, Z > 0; anything else restores D65 and gives false. Colours
    // are computed relative to the white point: XYZ from it, then adapted to the display's white.
    bool SetWhitePoint(double X, double Y, double Z);
    void SetLabRange(double AMin, double AMax, double BMin, double BMax);
    void LabToXYZ(const TPDFLabValue& lab, double& X, double& Y, double& Z) const;
    void XYZToRGB(double X, double Y, double Z, TPDFRGBValue& rgb) const;

    double WhiteX() const { return FWhiteX; }
    double WhiteY() const { return FWhiteY; }
    double WhiteZ() const { return FWhiteZ; }
    double AMin() const { return FAMin; }
    double AMax() const { return FAMax; }
    double BMin() const { return FBMin; }
    double BMax() const { return FBMax; }
    bool UseCMYKModel() const { return FUseCMYKModel; }
    void SetUseCMYKModel(bool value) { FUseCMYKModel = value; }

private:
    double FWhiteX = DefaultWhiteX, FWhiteY = DefaultWhiteY, FWhiteZ = DefaultWhiteZ;
    // Per-channel factors on linear RGB that take the white point's own RGB to that of D65, so
    // that L 100, a 0, b 0 is the display's white under any white point (1 under D65).
    double FAdaptR = 1, FAdaptG = 1, FAdaptB = 1;
    double FAMin = -128, FAMax = 127, FBMin = -128, FBMax = 127;
    bool FUseCMYKModel = true;
};

class TPDFLabColorSpace : public plat::TObject {
public:
    explicit TPDFLabColorSpace(TPDFObjectLookup lookup = {}) : FLookup(std::move(lookup)) {}

    // [/Lab dict]: WhitePoint when it is three numbers; Range (default -100 100 -100 100) when
    // it is four. Without a dictionary nothing changes (the range stays all zero).
    void Load(TPDFArray* array);
    double DecodeA(int32_t sample, double maxValue) const { return FAMin + (FAMax - FAMin) * sample / maxValue; }
    double DecodeB(int32_t sample, double maxValue) const { return FBMin + (FBMax - FBMin) * sample / maxValue; }
    // Gives a simple manager this space's white point (D65 when the space has none) and ranges.
    void Configure(TPDFColorManager* manager) const;
    // Configure, then LabToRGB of a copy of lab and RGBToColor.
    uint32_t ToColor(const TPDFLabValue& lab, TPDFColorManager* manager) const;

    double WhiteX() const { return FWhiteX; }
    double WhiteY() const { return FWhiteY; }
    double WhiteZ() const { return FWhiteZ; }
    double AMin() const { return FAMin; }
    double AMax() const { return FAMax; }
    double BMin() const { return FBMin; }
    double BMax() const { return FBMax; }

private:
    TPDFObjectLookup FLookup;
    double FWhiteX = 0, FWhiteY = 0, FWhiteZ = 0;
    double FAMin = 0, FAMax = 0, FBMin = 0, FBMax = 0;
};

// What Separation and DeviceN share: the alternate space, the tint transform and the result of
// the last request.
class TPDFSpecialColorSpace : public plat::TObject {
public:
    TPDFSpecialColorSpace(TPDFColorManager* manager, TPDFObjectLookup lookup)
        : FManager(manager), FLookup(std::move(lookup)) {}

    const ByteString& AlternateName() const { return FAlternateName; }
    TPDFFunction* TintTransform() const { return FTintTransform.get(); }
    TPDFLabColorSpace* LabSpace() const { return FLab.get(); }
    const ByteString& Name() const { return FName; }
    uint32_t ColorValue() const { return FColorValue; }
    // The PostScript text of the last request ("0.5 setgray" when there is no colour).
    const ByteString& ColorText() const { return FColorText; }
    const TPDFCMYKValue& CMYKResult() const { return FCMYK; }
    const TPDFRGBValue& RGBResult() const { return FRGB; }

protected:
    // Items 2 (alternate) and 3 (tint transform) of the colour-space array.
    void LoadAlternateAndFunction(TPDFArray* array);
    // Evaluates the tint transform at tints and sets the colour value for the alternate space;
    // deviceGray allows the one-output gray case.
    void ComputeColor(const TPDFDoubleArray& tints, bool skipText, bool deviceGray);
    TPDFObject* Resolve(TPDFObject* object) const { return PDFResolveObject(object, FLookup); }
    // Text hooks: how the CMYK case reads.
    virtual ByteString CMYKText(const TPDFDoubleArray& tints) = 0;

    TPDFColorManager* FManager;  // not owned
    TPDFObjectLookup FLookup;
    ByteString FName;
    ByteString FAlternateName;
    std::unique_ptr<TPDFFunction> FTintTransform;
    std::unique_ptr<TPDFLabColorSpace> FLab;
    TPDFCMYKValue FCMYK;
    TPDFRGBValue FRGB;
    uint32_t FColorValue = 0;
    ByteString FColorText = "0.5 setgray";
    TPDFDoubleArray FOutputs;  // scratch
};

class TPDFSeparationColorSpace : public TPDFSpecialColorSpace {
public:
    explicit TPDFSeparationColorSpace(TPDFColorManager* manager, TPDFObjectLookup lookup = {})
        : TPDFSpecialColorSpace(manager, std::move(lookup)) {}

    // [/Separation name alternate tintTransform].
    void Load(TPDFArray* array, const ByteString& name);
    void SetTint(bool skipText, double tint);

    const ByteString& ColorantName() const { return FColorantName; }

private:
    ByteString CMYKText(const TPDFDoubleArray& tints) override;
    ByteString FColorantName;
    TPDFDoubleArray FTints;
};

class TPDFDeviceNColorSpace : public TPDFSpecialColorSpace {
public:
    explicit TPDFDeviceNColorSpace(TPDFColorManager* manager, TPDFObjectLookup lookup = {})
        : TPDFSpecialColorSpace(manager, std::move(lookup)) {}

    // [/DeviceN [names] alternate tintTransform ...].
    void Load(TPDFArray* array, const ByteString& name);
    // Proceeds only when the tint transform takes exactly as many inputs as tints are given.
    void SetTints(const TPDFDeviceNColor& tints, bool skipText);

    int32_t ColorantCount() const { return FColorantCount; }
    // "[Cyan,Spot1]".
    const ByteString& ColorantList() const { return FColorantList; }

private:
    ByteString CMYKText(const TPDFDoubleArray& tints) override;
    int32_t FColorantCount = 0;
    ByteString FColorantList;
};

// ---- Colour space of an image -------------------------------------------------------------------

class TPDFStream;

// The ICC profile of an ICCBased colour space as its images carry it to the platform, which
// draws each such image through it (a PNG with the profile embedded). A document gives one
// profile to many images: it is read once and shared by all of them (see ResolveColorSpace).
class TPDFICCProfile {
public:
    TPDFICCProfile() = default;
    explicit TPDFICCProfile(ByteString compressed) : FCompressed(std::move(compressed)) {}
    // Whether the platform can draw an image through the profile at all; an image whose
    // profile it cannot is drawn without one.
    bool Usable() const { return !FCompressed.empty(); }
    // The whole profile Flate-compressed, as a PNG carries it; empty when not usable.
    const ByteString& Compressed() const { return FCompressed; }

private:
    ByteString FCompressed;
};

// The profile in a profile stream's decoded data; nil when the stream holds no data. A profile
// is usable only when its header says it is one ('acsp') of the RGB colour space, of no more
// than plat::GdipMaxPngChunkBytes and no more than 100 tags, each tag within the size the
// header declares and at least one of them with a type, and the data hold all of that size.
// Of the data, no more is decoded than the header, the tag table and the tags' type signatures
// up to the first one that is not zero, and then, for a usable profile, its declared size, which
// is compressed as it is decoded and never held whole.
std::shared_ptr<const TPDFICCProfile> ReadICCProfile(const TPDFStream& stream);

// What ResolveColorSpace learns from an image's ColorSpace entry.
struct TPDFColorSpaceInfo {
    ByteString BaseName;  // the base of an Indexed space
    int32_t HiVal = -1;   // hival of an Indexed space; -1 when it is not a number
    ByteString Lookup;    // the lookup table of an Indexed space (string bytes or stream data)
    std::shared_ptr<const TPDFICCProfile> ICCProfile;  // nil without a profile stream holding data
    std::unique_ptr<TPDFLabColorSpace> Lab;
    std::unique_ptr<TPDFSeparationColorSpace> Separation;
    std::unique_ptr<TPDFDeviceNColorSpace> DeviceN;
};

// The colour-space name of an image's ColorSpace entry (resolved by the caller): a name stands
// for itself; an array maps by its first name: DeviceGray, CalGray -> "DeviceGray"; DeviceRGB,
// CalRGB -> "DeviceRGB"; DeviceCMYK; ICCBased -> its Alternate name, else by N 1, 3, 4 (the
// profile goes to info.ICCProfile, read once per document for every image that names the same
// profile stream); Indexed (base resolved the same way, hival,
// lookup); Lab, Separation and DeviceN (the space object is built into info on manager).
// Anything else gives "". An Indexed space whose base leads back to itself, or bases nested
// deeper than MaxColorSpaceNesting, give "" as well.
constexpr int MaxColorSpaceNesting = 8;
ByteString ResolveColorSpace(TPDFObject* object, TPDFColorManager* manager, TPDFColorSpaceInfo& info,
                             const TPDFObjectLookup& lookup = {});

}  // namespace pdf

// Writes imaging/io/cmyk_profile_data.cpp: the engine's built-in CMYK output profile, deflated.
//
//   g++ -std=c++20 -O2 scripts/make_cmyk_profile.cpp -llcms2 -lz -o /tmp/make_cmyk_profile
//   /tmp/make_cmyk_profile > imaging/io/cmyk_profile_data.cpp
//
// The profile (ICC version 2.2, output device class, CMYK data, Lab connection space) models
// inks as filters over sRGB: red = (1 - cyan)(1 - black), green = (1 - magenta)(1 - black),
// blue = (1 - yellow)(1 - black), taken as sRGB values and carried to D50 Lab relatively. The way
// back is the same model with all grey taken by black: black = 1 - max(red, green, blue), each
// other ink = 1 - channel / (1 - black). It is the engine's plain CMYK formula made a profile, so
// conversions through it and without colour management agree closely. Near the edge of sRGB's
// gamut the Lab-to-ink table interpolates across the clipping of the way back, so a colour with
// one channel at 0 next to saturated others comes back up to about 45 levels off there.
// Eleven tags: description, notice, media white and black points, device-to-Lab tables for the
// three intents (one table, the other two linked to it), Lab-to-device tables likewise, and the
// gamut tag (0 inside sRGB's gamut).
#include <lcms2.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

struct Model {
    cmsHTRANSFORM ToLab;
    cmsHTRANSFORM ToRGB;
};

int InkToLab(const cmsUInt16Number in[], cmsUInt16Number out[], void* cargo)
{
    const auto* m = static_cast<Model*>(cargo);
    const double k = 1 - in[3] / 65535.0;
    const double rgb[3] = {(1 - in[0] / 65535.0) * k, (1 - in[1] / 65535.0) * k, (1 - in[2] / 65535.0) * k};
    cmsCIELab lab;
    cmsDoTransform(m->ToLab, rgb, &lab, 1);
    cmsFloat2LabEncodedV2(out, &lab);
    return 1;
}

void LabToRGB(const Model* m, const cmsUInt16Number in[], double rgb[3])
{
    cmsCIELab lab;
    cmsLabEncoded2FloatV2(&lab, in);
    cmsDoTransform(m->ToRGB, &lab, rgb, 1);
}

int LabToInk(const cmsUInt16Number in[], cmsUInt16Number out[], void* cargo)
{
    double rgb[3];
    LabToRGB(static_cast<Model*>(cargo), in, rgb);
    for (double& v : rgb)
        v = std::clamp(v, 0.0, 1.0);
    const double light = std::max({rgb[0], rgb[1], rgb[2]});
    out[3] = cmsUInt16Number((1 - light) * 65535 + 0.5);
    for (int i = 0; i < 3; ++i)
        out[i] = light > 0 ? cmsUInt16Number((1 - rgb[i] / light) * 65535 + 0.5) : 0;
    return 1;
}

int Gamut(const cmsUInt16Number in[], cmsUInt16Number out[], void* cargo)
{
    double rgb[3];
    LabToRGB(static_cast<Model*>(cargo), in, rgb);
    bool inside = true;
    for (double v : rgb)
        inside = inside && v > -0.01 && v < 1.01;
    out[0] = inside ? 0 : 0xFFFF;
    return 1;
}

void WriteTable(cmsHPROFILE h, cmsTagSignature sig, int inputs, int outputs, int grid, cmsSAMPLER16 sampler,
                Model* model)
{
    cmsPipeline* lut = cmsPipelineAlloc(nullptr, cmsUInt32Number(inputs), cmsUInt32Number(outputs));
    cmsStage* clut = cmsStageAllocCLut16bit(nullptr, cmsUInt32Number(grid), cmsUInt32Number(inputs),
                                            cmsUInt32Number(outputs), nullptr);
    cmsStageSampleCLut16bit(clut, sampler, model, 0);
    cmsPipelineInsertStage(lut, cmsAT_END, clut);
    cmsWriteTag(h, sig, lut);
    cmsPipelineFree(lut);
}

void WriteText(cmsHPROFILE h, cmsTagSignature sig, const char* text)
{
    cmsMLU* mlu = cmsMLUalloc(nullptr, 1);
    cmsMLUsetASCII(mlu, "en", "US", text);
    cmsWriteTag(h, sig, mlu);
    cmsMLUfree(mlu);
}

}  // namespace

int main()
{
    cmsHPROFILE srgb = cmsCreate_sRGBProfile(), lab = cmsCreateLab4Profile(nullptr);
    Model model{cmsCreateTransform(srgb, TYPE_RGB_DBL, lab, TYPE_Lab_DBL, INTENT_RELATIVE_COLORIMETRIC, 0),
                cmsCreateTransform(lab, TYPE_Lab_DBL, srgb, TYPE_RGB_DBL, INTENT_RELATIVE_COLORIMETRIC, 0)};
    cmsHPROFILE h = cmsCreateProfilePlaceholder(nullptr);
    cmsSetProfileVersion(h, 2.2);
    cmsSetDeviceClass(h, cmsSigOutputClass);
    cmsSetColorSpace(h, cmsSigCmykData);
    cmsSetPCS(h, cmsSigLabData);
    WriteText(h, cmsSigProfileDescriptionTag, "Quendal Sarnolo ink model CMYK");
    WriteText(h, cmsSigCopyrightTag, "No copyright, use freely");
    cmsWriteTag(h, cmsSigMediaWhitePointTag, cmsD50_XYZ());
    const cmsCIEXYZ black = {0, 0, 0};
    cmsWriteTag(h, cmsSigMediaBlackPointTag, &black);
    WriteTable(h, cmsSigAToB0Tag, 4, 3, 11, InkToLab, &model);
    cmsLinkTag(h, cmsSigAToB1Tag, cmsSigAToB0Tag);
    cmsLinkTag(h, cmsSigAToB2Tag, cmsSigAToB0Tag);
    WriteTable(h, cmsSigBToA0Tag, 3, 4, 17, LabToInk, &model);
    cmsLinkTag(h, cmsSigBToA1Tag, cmsSigBToA0Tag);
    cmsLinkTag(h, cmsSigBToA2Tag, cmsSigBToA0Tag);
    WriteTable(h, cmsSigGamutTag, 3, 1, 9, Gamut, &model);

    cmsUInt32Number size = 0;
    cmsSaveProfileToMem(h, nullptr, &size);
    std::vector<unsigned char> profile(size);
    cmsSaveProfileToMem(h, profile.data(), &size);
    uLongf packedSize = compressBound(size);
    std::vector<unsigned char> packed(packedSize);
    if (compress2(packed.data(), &packedSize, profile.data(), size, 9) != Z_OK)
        return 1;

    std::printf("// Generated by scripts/make_cmyk_profile.cpp (which describes the profile); do not edit.\n");
    std::printf("#include \"imaging/io/cmyk_profile_data.h\"\n\nnamespace imaging {\n\n");
    std::printf("const int32_t EmbeddedCMYKProfileDataSize = %lu;\n", packedSize);
    std::printf("const int32_t EmbeddedCMYKProfileSize = %u;\n\n", size);
    std::printf("const uint8_t EmbeddedCMYKProfileData[%lu] = {", packedSize);
    for (uLongf i = 0; i < packedSize; ++i)
        std::printf("%s0x%02x,", i % 16 ? " " : "\n    ", packed[i]);
    std::printf("\n};\n\n}  // namespace imaging\n");
    cmsDeleteTransform(model.ToLab);
    cmsDeleteTransform(model.ToRGB);
    cmsCloseProfile(srgb);
    cmsCloseProfile(lab);
    cmsCloseProfile(h);
    return 0;
}

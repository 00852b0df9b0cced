// ICC profiles made with LittleCMS for the colour-management tests: sRGB, a wide-gamut RGB, a
// grey, a Lab identity and a small CMYK output profile (lookup tables over a plain ink model:
// each ink filters its sRGB channel, black filters all three).
#pragma once

#include <lcms2.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace iccfix {

inline std::vector<uint8_t> Save(cmsHPROFILE h)
{
    cmsUInt32Number size = 0;
    std::vector<uint8_t> bytes;
    if (h && cmsSaveProfileToMem(h, nullptr, &size)) {
        bytes.resize(size);
        cmsSaveProfileToMem(h, bytes.data(), &size);
    }
    if (h)
        cmsCloseProfile(h);
    return bytes;
}

inline std::vector<uint8_t> SRGB() { return Save(cmsCreate_sRGBProfile()); }

inline std::vector<uint8_t> WideRGB()
{
    cmsCIExyY white;
    cmsWhitePointFromTemp(&white, 6504);
    const cmsCIExyYTRIPLE primaries = {{0.64, 0.33, 1}, {0.21, 0.71, 1}, {0.15, 0.06, 1}};
    cmsToneCurve* gamma = cmsBuildGamma(nullptr, 2.2);
    cmsToneCurve* curves[3] = {gamma, gamma, gamma};
    cmsHPROFILE h = cmsCreateRGBProfile(&white, &primaries, curves);
    cmsFreeToneCurve(gamma);
    return Save(h);
}

inline std::vector<uint8_t> Gray()
{
    cmsToneCurve* gamma = cmsBuildGamma(nullptr, 2.2);
    cmsHPROFILE h = cmsCreateGrayProfile(cmsD50_xyY(), gamma);
    cmsFreeToneCurve(gamma);
    return Save(h);
}

inline std::vector<uint8_t> Lab() { return Save(cmsCreateLab2Profile(nullptr)); }

struct InkModel {
    cmsHTRANSFORM ToLab;
    cmsHTRANSFORM ToRGB;
};

inline int InkToLab(const cmsUInt16Number in[], cmsUInt16Number out[], void* cargo)
{
    const auto* m = static_cast<InkModel*>(cargo);
    const double k = 1 - in[3] / 65535.0;
    const double rgb[3] = {(1 - in[0] / 65535.0) * k, (1 - in[1] / 65535.0) * k, (1 - in[2] / 65535.0) * k};
    cmsCIELab lab;
    cmsDoTransform(m->ToLab, rgb, &lab, 1);
    cmsFloat2LabEncodedV2(out, &lab);
    return 1;
}

inline int LabToInk(const cmsUInt16Number in[], cmsUInt16Number out[], void* cargo)
{
    const auto* m = static_cast<InkModel*>(cargo);
    cmsCIELab lab;
    cmsLabEncoded2FloatV2(&lab, in);
    double rgb[3];
    cmsDoTransform(m->ToRGB, &lab, rgb, 1);
    for (double& v : rgb)
        v = std::clamp(v, 0.0, 1.0);
    const double light = std::max({rgb[0], rgb[1], rgb[2]});
    out[3] = cmsUInt16Number((1 - light) * 65535 + 0.5);
    for (int i = 0; i < 3; ++i)
        out[i] = light > 0 ? cmsUInt16Number((1 - rgb[i] / light) * 65535 + 0.5) : 0;
    return 1;
}

// Version 2.1 output profile, CMYK data, Lab connection space; tables of `inGrid` points per
// ink and `outGrid` per Lab axis.
inline std::vector<uint8_t> CMYK(int inGrid = 9, int outGrid = 17)
{
    cmsHPROFILE srgb = cmsCreate_sRGBProfile(), lab = cmsCreateLab4Profile(nullptr);
    InkModel model{cmsCreateTransform(srgb, TYPE_RGB_DBL, lab, TYPE_Lab_DBL, INTENT_RELATIVE_COLORIMETRIC, 0),
                   cmsCreateTransform(lab, TYPE_Lab_DBL, srgb, TYPE_RGB_DBL, INTENT_RELATIVE_COLORIMETRIC, 0)};
    cmsHPROFILE h = cmsCreateProfilePlaceholder(nullptr);
    cmsSetProfileVersion(h, 2.1);
    cmsSetDeviceClass(h, cmsSigOutputClass);
    cmsSetColorSpace(h, cmsSigCmykData);
    cmsSetPCS(h, cmsSigLabData);
    cmsWriteTag(h, cmsSigMediaWhitePointTag, cmsD50_XYZ());
    cmsMLU* text = cmsMLUalloc(nullptr, 1);
    cmsMLUsetASCII(text, "en", "US", "Test ink model");
    cmsWriteTag(h, cmsSigProfileDescriptionTag, text);
    cmsMLUfree(text);

    cmsPipeline* toLab = cmsPipelineAlloc(nullptr, 4, 3);
    cmsStage* clut = cmsStageAllocCLut16bit(nullptr, cmsUInt32Number(inGrid), 4, 3, nullptr);
    cmsStageSampleCLut16bit(clut, InkToLab, &model, 0);
    cmsPipelineInsertStage(toLab, cmsAT_END, clut);
    cmsWriteTag(h, cmsSigAToB0Tag, toLab);
    cmsPipelineFree(toLab);

    cmsPipeline* toInk = cmsPipelineAlloc(nullptr, 3, 4);
    clut = cmsStageAllocCLut16bit(nullptr, cmsUInt32Number(outGrid), 3, 4, nullptr);
    cmsStageSampleCLut16bit(clut, LabToInk, &model, 0);
    cmsPipelineInsertStage(toInk, cmsAT_END, clut);
    cmsWriteTag(h, cmsSigBToA0Tag, toInk);
    cmsPipelineFree(toInk);

    cmsDeleteTransform(model.ToLab);
    cmsDeleteTransform(model.ToRGB);
    cmsCloseProfile(srgb);
    cmsCloseProfile(lab);
    return Save(h);
}

}  // namespace iccfix

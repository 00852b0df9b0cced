// Colour management of loaded images: an embedded ICC profile is applied through LittleCMS so
// that the pixels come out as sRGB, as the original's image loading with ICM does.
#include "platform/gdiplus_internal.h"

#include "platform/lcms_internal.h"

#include <algorithm>
#include <memory>
#include <vector>

namespace plat::gdip {

namespace {

// Owns the two profiles and the transform.
struct Cms {
    lcms::Profile In;
    lcms::Profile Out;
    lcms::Transform Owned;
    cmsHTRANSFORM Xf = nullptr;
    Cms(const uint8_t* profile, size_t size) : In(lcms::OpenMemory(profile, size)), Out(lcms::CreateSRGB()) {}
    // The transform between the profiles for these formats; the last one made is kept for the
    // next request with the same formats.
    bool Make(cmsUInt32Number inFormat, cmsUInt32Number outFormat, cmsUInt32Number flags)
    {
        if (!In || !Out)
            return false;
        if (Xf && inFormat == XfIn && outFormat == XfOut && flags == XfFlags)
            return true;
        cmsHPROFILE pair[2] = {In.get(), Out.get()};
        Owned = lcms::CreateTransform(pair, 2, inFormat, outFormat, INTENT_PERCEPTUAL, flags);
        Xf = Owned.get();
        XfIn = inFormat;
        XfOut = outFormat;
        XfFlags = flags;
        return Xf != nullptr;
    }
    // As a number: a profile may name a space the enumeration lacks, which no enum may hold.
    uint32_t Space() const { return In ? uint32_t(cmsGetColorSpace(In.get())) : uint32_t(cmsSigXYZData); }
    cmsUInt32Number XfIn = 0, XfOut = 0, XfFlags = 0;
};

// Building a transform costs milliseconds (curves and a precalculated table), while documents
// repeat one profile over many images: each thread keeps the profiles and transform it made last
// and reuses them for the same profile bytes.
Cms& ProfileCms(const uint8_t* profile, size_t size)
{
    struct Cache {
        std::vector<uint8_t> Profile;
        std::unique_ptr<Cms> Entry;
    };
    thread_local Cache cache;
    if (!cache.Entry || cache.Profile.size() != size || !std::equal(cache.Profile.begin(), cache.Profile.end(), profile)) {
        cache.Entry = std::make_unique<Cms>(profile, size);
        cache.Profile.assign(profile, profile + size);
    }
    return *cache.Entry;
}

}  // namespace

bool ApplyIccProfile(QImage& img, const uint8_t* profile, size_t size)
{
    Cms& cms = ProfileCms(profile, size);
    const uint32_t space = cms.Space();
    if (img.format() == QImage::Format_Indexed8) {
        QList<QRgb> table = img.colorTable();
        const size_t n = size_t(table.size());
        std::vector<uint8_t> in(n * 3), out(n * 3);
        if (space == uint32_t(cmsSigRgbData)) {
            if (!cms.Make(TYPE_RGB_8, TYPE_RGB_8, 0))
                return false;
            for (size_t i = 0; i < n; ++i) {
                in[i * 3] = uint8_t(qRed(table[qsizetype(i)]));
                in[i * 3 + 1] = uint8_t(qGreen(table[qsizetype(i)]));
                in[i * 3 + 2] = uint8_t(qBlue(table[qsizetype(i)]));
            }
        } else if (space == uint32_t(cmsSigGrayData)) {
            if (!cms.Make(TYPE_GRAY_8, TYPE_RGB_8, 0))
                return false;
            for (size_t i = 0; i < n; ++i)
                in[i] = uint8_t(qRed(table[qsizetype(i)]));
        } else {
            return false;
        }
        cmsDoTransform(cms.Xf, in.data(), out.data(), static_cast<cmsUInt32Number>(n));
        for (size_t i = 0; i < n; ++i)
            table[qsizetype(i)] = (table[qsizetype(i)] & 0xFF000000u) | (uint32_t(out[i * 3]) << 16) |
                                  (uint32_t(out[i * 3 + 1]) << 8) | out[i * 3 + 2];
        img.setColorTable(table);
        return true;
    }
    if (img.format() != QImage::Format_RGB32 && img.format() != QImage::Format_ARGB32)
        return false;
    if (space != uint32_t(cmsSigRgbData) || !cms.Make(TYPE_BGRA_8, TYPE_BGRA_8, cmsFLAGS_COPY_ALPHA))
        return false;
    const int w = img.width();
    for (int y = 0; y < img.height(); ++y) {
        uint8_t* row = img.scanLine(y);
        cmsDoTransform(cms.Xf, row, row, static_cast<cmsUInt32Number>(w));
    }
    return true;
}

bool ApplyIccProfileCmyk(QImage& img, const uint8_t* cmyk, bool inverted, const uint8_t* profile, size_t size)
{
    if (img.format() != QImage::Format_RGB32)
        return false;
    Cms& cms = ProfileCms(profile, size);
    if (cms.Space() != cmsSigCmykData || !cms.Make(inverted ? TYPE_CMYK_8_REV : TYPE_CMYK_8, TYPE_BGRA_8, 0))
        return false;
    const int w = img.width();
    for (int y = 0; y < img.height(); ++y) {
        auto* row = reinterpret_cast<uint32_t*>(img.scanLine(y));
        cmsDoTransform(cms.Xf, cmyk + size_t(y) * size_t(w) * 4, row, static_cast<cmsUInt32Number>(w));
        for (int x = 0; x < w; ++x)
            row[x] |= 0xFF000000u;
    }
    return true;
}

}  // namespace plat::gdip

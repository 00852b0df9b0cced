// Colour management of loaded images: an embedded ICC profile is applied through LittleCMS so
// that the pixels come out as sRGB, as the original's image loading with ICM does.
#include "platform/gdiplus_internal.h"

#include "platform/lcms_internal.h"

#include <list>
#include <string>
#include <utility>
#include <vector>

namespace plat::gdip {

// The transforms from a profile to sRGB for every pixel layout an image can bring to it, made
// when the profile is opened: a transform stands on its own, so the profile and its bytes are
// not kept. Transforms are only read afterwards, which LittleCMS allows from several threads.
struct IccProfile {
    // As a number: a profile may name a space the enumeration lacks, which no enum may hold.
    uint32_t Space = 0;
    lcms::Transform Bgra;      // RGB profile: 32-bit pixels, alpha kept
    lcms::Transform Rgb;       // RGB profile: the colour table of an indexed image
    lcms::Transform Gray;      // grey profile: the grey levels of an indexed image, to RGB
    lcms::Transform Cmyk;      // CMYK profile: samples to 32-bit pixels
    lcms::Transform CmykRev;   // the same, samples stored as 255 minus the ink
};

struct IccCacheEntry {
    std::mutex Lock;  // held by the claim that makes the entry
    bool Made = false;
    std::shared_ptr<const IccProfile> Profile;
};

namespace {

std::shared_ptr<const IccProfile> OpenIccProfile(const uint8_t* bytes, size_t size)
{
    lcms::Profile in = lcms::OpenMemoryInPlace(bytes, size);
    lcms::Profile out = lcms::CreateSRGB();
    if (!in || !out)
        return nullptr;
    auto p = std::make_shared<IccProfile>();
    p->Space = uint32_t(cmsGetColorSpace(in.get()));
    cmsHPROFILE pair[2] = {in.get(), out.get()};
    const auto make = [&pair](cmsUInt32Number inFormat, cmsUInt32Number outFormat, cmsUInt32Number flags) {
        return lcms::CreateTransform(pair, 2, inFormat, outFormat, INTENT_PERCEPTUAL, flags);
    };
    if (p->Space == uint32_t(cmsSigRgbData)) {
        p->Bgra = make(TYPE_BGRA_8, TYPE_BGRA_8, cmsFLAGS_COPY_ALPHA);
        p->Rgb = make(TYPE_RGB_8, TYPE_RGB_8, 0);
    } else if (p->Space == uint32_t(cmsSigGrayData)) {
        p->Gray = make(TYPE_GRAY_8, TYPE_RGB_8, 0);
    } else if (p->Space == uint32_t(cmsSigCmykData)) {
        p->Cmyk = make(TYPE_CMYK_8, TYPE_BGRA_8, 0);
        p->CmykRev = make(TYPE_CMYK_8_REV, TYPE_BGRA_8, 0);
    }
    return p;
}

// Opening a profile and building its transforms costs milliseconds, more for a large profile,
// while documents give one profile to many images, decoded on several threads: the profiles
// opened last are kept for the process, each under the key it was asked for by.
class ProfileCache {
public:
    std::shared_ptr<IccCacheEntry> Find(std::string key)
    {
        std::lock_guard<std::mutex> lock(FLock);
        for (auto it = FEntries.begin(); it != FEntries.end(); ++it) {
            if (it->first == key) {
                FEntries.splice(FEntries.begin(), FEntries, it);
                return it->second;
            }
        }
        FBytes += key.size();
        FEntries.emplace_front(std::move(key), std::make_shared<IccCacheEntry>());
        std::shared_ptr<IccCacheEntry> entry = FEntries.front().second;
        // The newest stays; older ones go beyond a few entries or keys of 64 MiB together.
        while (FEntries.size() > 1 && (FEntries.size() > kMaxEntries || FBytes > kMaxKeyBytes)) {
            FBytes -= FEntries.back().first.size();
            FEntries.pop_back();
        }
        return entry;
    }

private:
    static constexpr size_t kMaxEntries = 8;
    static constexpr size_t kMaxKeyBytes = size_t(64) << 20;
    std::mutex FLock;
    std::list<std::pair<std::string, std::shared_ptr<IccCacheEntry>>> FEntries;  // newest first
    size_t FBytes = 0;
};

ProfileCache& Cache()
{
    static ProfileCache cache;
    return cache;
}

}  // namespace

IccClaim::IccClaim(std::string key)
{
    auto entry = Cache().Find(std::move(key));
    FLock = std::unique_lock<std::mutex>(entry->Lock);
    FEntry = std::move(entry);
}

IccClaim::~IccClaim() = default;
IccClaim::IccClaim(IccClaim&&) noexcept = default;
IccClaim& IccClaim::operator=(IccClaim&& other) noexcept
{
    if (this != &other) {
        Release();  // unlocks the entry while it is still held
        FEntry = std::move(other.FEntry);
        FLock = std::move(other.FLock);
    }
    return *this;
}

bool IccClaim::Made() const { return FEntry && FEntry->Made; }

const std::shared_ptr<const IccProfile>& IccClaim::Profile() const
{
    static const std::shared_ptr<const IccProfile> none;
    return FEntry ? FEntry->Profile : none;
}

void IccClaim::Make(const uint8_t* profile, size_t size)
{
    if (!FEntry || FEntry->Made)
        return;
    FEntry->Profile = profile && size ? OpenIccProfile(profile, size) : nullptr;
    FEntry->Made = true;
}

std::shared_ptr<const IccProfile> IccClaim::Release()
{
    std::shared_ptr<const IccProfile> profile = Profile();
    if (FLock.owns_lock())
        FLock.unlock();
    FEntry.reset();
    return profile;
}

std::shared_ptr<const IccProfile> RawIccProfile(const uint8_t* profile, size_t size)
{
    if (!profile || size == 0)
        return nullptr;
    IccClaim claim("raw:" + std::string(reinterpret_cast<const char*>(profile), size));
    claim.Make(profile, size);
    return claim.Release();
}

bool ApplyIccProfile(QImage& img, const IccProfile* icc)
{
    if (!icc)
        return false;
    if (img.format() == QImage::Format_Indexed8) {
        QList<QRgb> table = img.colorTable();
        const size_t n = size_t(table.size());
        std::vector<uint8_t> in(n * 3), out(n * 3);
        cmsHTRANSFORM xf = nullptr;
        if (icc->Space == uint32_t(cmsSigRgbData)) {
            xf = icc->Rgb.get();
            for (size_t i = 0; i < n; ++i) {
                in[i * 3] = uint8_t(qRed(table[qsizetype(i)]));
                in[i * 3 + 1] = uint8_t(qGreen(table[qsizetype(i)]));
                in[i * 3 + 2] = uint8_t(qBlue(table[qsizetype(i)]));
            }
        } else if (icc->Space == uint32_t(cmsSigGrayData)) {
            xf = icc->Gray.get();
            for (size_t i = 0; i < n; ++i)
                in[i] = uint8_t(qRed(table[qsizetype(i)]));
        }
        if (!xf)
            return false;
        cmsDoTransform(xf, in.data(), out.data(), static_cast<cmsUInt32Number>(n));
        for (size_t i = 0; i < n; ++i)
            table[qsizetype(i)] = (table[qsizetype(i)] & 0xFF000000u) | (uint32_t(out[i * 3]) << 16) |
                                  (uint32_t(out[i * 3 + 1]) << 8) | out[i * 3 + 2];
        img.setColorTable(table);
        return true;
    }
    if (img.format() != QImage::Format_RGB32 && img.format() != QImage::Format_ARGB32)
        return false;
    if (icc->Space != uint32_t(cmsSigRgbData) || !icc->Bgra)
        return false;
    const int w = img.width();
    for (int y = 0; y < img.height(); ++y) {
        uint8_t* row = img.scanLine(y);
        cmsDoTransform(icc->Bgra.get(), row, row, static_cast<cmsUInt32Number>(w));
    }
    return true;
}

bool ApplyIccProfile(QImage& img, const uint8_t* profile, size_t size)
{
    return ApplyIccProfile(img, RawIccProfile(profile, size).get());
}

bool ApplyIccProfileCmyk(QImage& img, const uint8_t* cmyk, bool inverted, const uint8_t* profile, size_t size)
{
    if (img.format() != QImage::Format_RGB32)
        return false;
    const std::shared_ptr<const IccProfile> icc = RawIccProfile(profile, size);
    cmsHTRANSFORM xf = !icc ? nullptr : inverted ? icc->CmykRev.get() : icc->Cmyk.get();
    if (!xf)
        return false;
    const int w = img.width();
    for (int y = 0; y < img.height(); ++y) {
        auto* row = reinterpret_cast<uint32_t*>(img.scanLine(y));
        cmsDoTransform(xf, cmyk + size_t(y) * size_t(w) * 4, row, static_cast<cmsUInt32Number>(w));
        for (int x = 0; x < w; ++x)
            row[x] |= 0xFF000000u;
    }
    return true;
}

}  // namespace plat::gdip

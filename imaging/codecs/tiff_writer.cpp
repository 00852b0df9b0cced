#include "imaging/codecs/tiff_writer.h"
#include "imaging/codecs/packbits.h"

#include "imaging/codecs/ccitt_fax.h"
#include "imaging/codecs/codec_bytes.h"
#include "imaging/codecs/jpeg_codec.h"
#include "imaging/codecs/jpeg_ink.h"
#include "imaging/codecs/qxquantizer.h"
#include "imaging/core/imaging_utils.h"
#include "imaging/core/qxbitmap.h"
#include "imaging/core/qxfilebuffer.h"
#include "imaging/core/qxicc.h"
#include "imaging/core/qximagingannot.h"
#include "imaging/io/color_conversion.h"
#include "imaging/io/qxioparams.h"
#include "imaging/io/vantrelio_registry.h"
#include "imaging/io/zlib_streams.h"
#include "imaging/proc/vantrelproc_colour.h"
#include "platform/streams.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <span>
#include <vector>

namespace imaging {

namespace {

// TIFF field types.
constexpr uint16_t kByte = 1, kAscii = 2, kShort = 3, kLong = 4, kRational = 5, kUndefined = 7, kSRational = 10;

struct TTagEntry {
    uint16_t Tag;
    uint16_t Type;
    uint32_t Count;
    uint8_t Value[4];
};
using TTagList = std::vector<TTagEntry>;

// Forwards to the output stream through a buffer, so that encoders writing a few bytes at a time
// cost no call on the target each. A short write raises the caller's aborting flag, after which
// nothing more is written; every encoder writes through here, so no failure goes unnoticed.
class TCheckedStream : public plat::TStream {
public:
    TCheckedStream(plat::TStream& target, TQXProgressRec& progress)
        : FTarget(target), FProgress(progress), FBuffer(kBufferSize)
    {
    }
    // Whatever is still buffered when the writer leaves by an exception is dropped.
    ~TCheckedStream() override = default;

    int64_t Read(void* buffer, int64_t count) override
    {
        Flush();
        return FTarget.Read(buffer, count);
    }
    int64_t Write(const void* buffer, int64_t count) override
    {
        if (FProgress.IsAborting() || count <= 0) return 0;
        if (FUsed + size_t(count) > kBufferSize) Flush();
        if (count >= int64_t(kBufferSize)) {
            const int64_t done = FTarget.Write(buffer, count);
            if (done != count) FProgress.SetAborting();
            return done;
        }
        std::memcpy(FBuffer.data() + FUsed, buffer, size_t(count));
        FUsed += size_t(count);
        return count;
    }
    int64_t Seek(int64_t offset, plat::TSeekOrigin origin) override
    {
        if (origin == plat::soCurrent && offset == 0) return FTarget.Seek(0, plat::soCurrent) + int64_t(FUsed);
        Flush();
        return FTarget.Seek(offset, origin);
    }
    int64_t Size() override
    {
        Flush();
        return FTarget.Size();
    }
    // Room for count bytes at the end of the buffer, for a caller that builds them in place and
    // then calls Commit; null when count does not fit in the buffer or a write failed.
    uint8_t* Reserve(int64_t count)
    {
        if (FProgress.IsAborting() || count > int64_t(kBufferSize)) return nullptr;
        if (FUsed + size_t(count) > kBufferSize) Flush();
        return FBuffer.data() + FUsed;
    }
    void Commit(int64_t count) { FUsed += size_t(count); }
    void Flush()
    {
        if (FUsed == 0) return;
        const int64_t n = int64_t(FUsed);
        FUsed = 0;
        if (FProgress.IsAborting()) return;
        if (FTarget.Write(FBuffer.data(), n) != n) FProgress.SetAborting();
    }

private:
    static constexpr size_t kBufferSize = 256 * 1024;
    plat::TStream& FTarget;
    TQXProgressRec& FProgress;
    std::vector<uint8_t> FBuffer;
    size_t FUsed = 0;
};

// The output side: writes at the stream's position, offsets counted from Base.
class TTiffOut {
public:
    TTiffOut(TCheckedStream& stream, TQXProgressRec& progress, int64_t base)
        : S(stream), P(progress), Base(base)
    {
    }

    TCheckedStream& S;
    TQXProgressRec& P;
    int64_t Base;

    bool Failed() const { return P.IsAborting(); }
    bool Write(const void* data, int64_t count)
    {
        if (count <= 0) return !Failed();
        return S.Write(data, count) == count;
    }
    // The offset of the position; offsets past 32 bits cannot be linked, so they fail the write.
    uint32_t Offset()
    {
        const int64_t rel = S.Position() - Base;
        if (rel < 0 || rel > int64_t(UINT32_MAX)) {
            P.SetAborting();
            return 0;
        }
        return uint32_t(rel);
    }
    void AlignEven()
    {
        if ((S.Position() - Base) & 1) {
            const uint8_t zero = 0;
            Write(&zero, 1);
        }
    }

    // A value of `bytes` bytes: inline when it fits in the value field, else written at the
    // next even offset (zero padding up to padTo bytes when longer than the data).
    void Add(TTagList& list, uint16_t tag, uint16_t type, uint32_t count, const void* data, int64_t bytes,
             int64_t padTo = 0)
    {
        TTagEntry e{tag, type, count, {0, 0, 0, 0}};
        const int64_t total = std::max(bytes, padTo);
        if (total <= 4) {
            if (bytes > 0) std::memcpy(e.Value, data, size_t(bytes));
        } else {
            AlignEven();
            Put32(e.Value, Offset());
            Write(data, bytes);
            if (padTo > bytes) {
                const std::vector<uint8_t> zeros(size_t(padTo - bytes), 0);
                Write(zeros.data(), int64_t(zeros.size()));
            }
        }
        list.push_back(e);
    }
    void AddLong(TTagList& list, uint16_t tag, uint32_t v)
    {
        uint8_t b[4];
        Put32(b, v);
        Add(list, tag, kLong, 1, b, 4);
    }
    void AddShort(TTagList& list, uint16_t tag, uint32_t v)
    {
        uint8_t b[2];
        Put16(b, v);
        Add(list, tag, kShort, 1, b, 2);
    }
    void AddByte(TTagList& list, uint16_t tag, uint8_t v) { Add(list, tag, kByte, 1, &v, 1); }
    void AddShorts(TTagList& list, uint16_t tag, std::span<const uint16_t> v)
    {
        std::vector<uint8_t> b(v.size() * 2);
        for (size_t i = 0; i < v.size(); ++i) Put16(&b[i * 2], v[i]);
        Add(list, tag, kShort, uint32_t(v.size()), b.data(), int64_t(b.size()));
    }
    void AddLongs(TTagList& list, uint16_t tag, std::span<const uint32_t> v)
    {
        std::vector<uint8_t> b(v.size() * 4);
        for (size_t i = 0; i < v.size(); ++i) Put32(&b[i * 4], v[i]);
        Add(list, tag, kLong, uint32_t(v.size()), b.data(), int64_t(b.size()));
    }
    // Signed: SRATIONAL, for the EXIF values that may be negative (a negative numerator under
    // RATIONAL reads back as a huge unsigned value).
    void AddRationals(TTagList& list, uint16_t tag, std::span<const double> v, bool Signed = false)
    {
        std::vector<uint8_t> b(v.size() * 8);
        for (size_t i = 0; i < v.size(); ++i) {
            int32_t n = 0, d = 1;
            FloatToRational(v[i], 5e-9, n, d);
            Put32(&b[i * 8], uint32_t(n));
            Put32(&b[i * 8 + 4], uint32_t(d));
        }
        Add(list, tag, Signed ? kSRational : kRational, uint32_t(v.size()), b.data(), int64_t(b.size()));
    }
    void AddRational(TTagList& list, uint16_t tag, double v, bool Signed = false)
    {
        AddRationals(list, tag, std::span<const double>(&v, 1), Signed);
    }
    // Texts end in their NUL, as readers require (some refuse the file otherwise); up to 3
    // characters with it fit in the value field.
    void AddAscii(TTagList& list, uint16_t tag, const plat::ByteString& s)
    {
        if (s.empty()) return;
        Add(list, tag, kAscii, uint32_t(s.size() + 1), s.c_str(), int64_t(s.size() + 1));
    }
    // Up to 4 characters in the value field: shorter texts with their NUL, four without it.
    void AddInlineAscii(TTagList& list, uint16_t tag, const plat::ByteString& s)
    {
        const size_t n = std::min<size_t>(s.size(), 4);
        const plat::ByteString text = s.substr(0, n);
        const size_t count = n == 0 || n == 4 ? n : n + 1;
        Add(list, tag, kAscii, uint32_t(count), text.c_str(), int64_t(count));
    }
    // A version field ("0230"): four bytes of UNDEFINED, as readers expect it; nothing when empty.
    void AddVersion(TTagList& list, uint16_t tag, const plat::ByteString& s)
    {
        if (s.empty()) return;
        uint8_t v[4] = {};
        std::memcpy(v, s.data(), std::min<size_t>(s.size(), 4));
        Add(list, tag, kUndefined, 4, v, 4);
    }
    void AddUtf16(TTagList& list, uint16_t tag, const plat::WideString& s)
    {
        if (s.empty()) return;
        std::vector<uint8_t> b(s.size() * 2 + 2, 0);
        for (size_t i = 0; i < s.size(); ++i) Put16(&b[i * 2], s[i]);
        Add(list, tag, kByte, uint32_t(b.size()), b.data(), int64_t(b.size()));
    }

    // Entry count, the entries sorted by tag, the next offset; at the next even offset, which is
    // returned.
    uint32_t WriteIFD(TTagList& list, uint32_t next)
    {
        std::stable_sort(list.begin(), list.end(), [](const TTagEntry& a, const TTagEntry& b) { return a.Tag < b.Tag; });
        AlignEven();
        const uint32_t at = Offset();
        std::vector<uint8_t> b(2 + list.size() * 12 + 4);
        Put16(b.data(), uint32_t(list.size()));
        for (size_t i = 0; i < list.size(); ++i) {
            uint8_t* e = &b[2 + i * 12];
            Put16(e, list[i].Tag);
            Put16(e + 2, list[i].Type);
            Put32(e + 4, list[i].Count);
            std::memcpy(e + 8, list[i].Value, 4);
        }
        Put32(&b[b.size() - 4], next);
        Write(b.data(), int64_t(b.size()));
        return at;
    }

    void WritePatch32(int64_t relPos, uint32_t value)
    {
        if (Failed()) return;
        const int64_t here = S.Position();
        uint8_t b[4];
        Put32(b, value);
        S.Seek(Base + relPos, plat::soBeginning);
        Write(b, 4);
        S.Seek(here, plat::soBeginning);
    }
};

bool EXIFTagListed(const TQXIOParams& p, int32_t tag)
{
    return std::find(p.EXIFTags.begin(), p.EXIFTags.end(), tag) != p.EXIFTags.end();
}

// The EXIF directory, written whole before the main directory's entry that points to it.
uint32_t WriteExifDirectory(TTiffOut& out, TQXIOParams& p)
{
    TTagList t;
    const struct {
        uint16_t Tag;
        double Value;
    } rationals[] = {{33434, p.EXIFExposureTime},       {33437, p.EXIFFNumber},
                     {37122, p.EXIFCompressedBitsPerPixel}, {37377, p.EXIFShutterSpeedValue},
                     {37378, p.EXIFApertureValue},      {37379, p.EXIFBrightnessValue},
                     {37380, p.EXIFExposureBiasValue},  {37381, p.EXIFMaxApertureValue},
                     {37382, p.EXIFSubjectDistance},    {37386, p.EXIFFocalLength},
                     {41486, p.EXIFFocalPlaneXResolution}, {41487, p.EXIFFocalPlaneYResolution},
                     {41493, p.EXIFExposureIndex}};
    for (const auto& r : rationals)
        if (EXIFTagListed(p, r.Tag))
            out.AddRational(t, r.Tag, r.Value, r.Tag == 37377 || r.Tag == 37379 || r.Tag == 37380);
    const struct {
        uint16_t Tag;
        int32_t Value;
    } shorts[] = {{34850, p.EXIFExposureProgram},  {37383, p.EXIFMeteringMode},   {37384, p.EXIFLightSource},
                  {37385, p.EXIFFlash},            {40961, p.EXIFColorSpace},     {40962, p.EXIFPixelXDimension},
                  {40963, p.EXIFPixelYDimension},  {41488, p.EXIFFocalPlaneResolutionUnit},
                  {41495, p.EXIFSensingMethod}};
    for (const auto& s : shorts)
        if (EXIFTagListed(p, s.Tag)) out.AddShort(t, s.Tag, uint32_t(s.Value) & 0xFFFF);
    const struct {
        uint16_t Tag;
        int32_t Value;
    } undefined[] = {{41728, p.EXIFFileSource}, {41729, p.EXIFSceneType}};
    for (const auto& u : undefined)
        if (EXIFTagListed(p, u.Tag)) {
            const uint8_t v = uint8_t(u.Value);
            out.Add(t, u.Tag, kUndefined, 1, &v, 1);
        }
    if (p.EXIFISOSpeedRatings[1] != 0) {
        const uint16_t v[2] = {uint16_t(p.EXIFISOSpeedRatings[0]), uint16_t(p.EXIFISOSpeedRatings[1])};
        out.AddShorts(t, 34855, v);
    } else if (p.EXIFISOSpeedRatings[0] != 0) {
        out.AddShort(t, 34855, uint32_t(p.EXIFISOSpeedRatings[0]) & 0xFFFF);
    }
    out.AddVersion(t, 36864, p.EXIFExifVersion);
    const struct {
        uint16_t Tag;
        const plat::ByteString& Value;
    } texts[] = {{36867, p.EXIFDateTimeOriginal},    {36868, p.EXIFDateTimeDigitized},
                 {37520, p.EXIFSubsecTime},          {37521, p.EXIFSubsecTimeOriginal},
                 {37522, p.EXIFSubsecTimeDigitized}, {40964, p.EXIFRelatedSoundFile},
                 {42016, p.EXIFImageUniqueID}};
    for (const auto& s : texts) out.AddAscii(t, s.Tag, s.Value);
    out.AddVersion(t, 40960, p.EXIFFlashPixVersion);
    const struct {
        uint16_t Tag;
        int32_t Value;
    } optional[] = {{41986, p.EXIFExposureMode},     {41987, p.EXIFWhiteBalance},
                    {41989, p.EXIFFocalLengthIn35mmFilm}, {41990, p.EXIFSceneCaptureType},
                    {41991, p.EXIFGainControl},      {41992, p.EXIFContrast},
                    {41993, p.EXIFSaturation},       {41994, p.EXIFSharpness},
                    {41996, p.EXIFSubjectDistanceRange}};
    for (const auto& s : optional)
        if (s.Value != -1) out.AddShort(t, s.Tag, uint32_t(s.Value) & 0xFFFF);
    if (p.EXIFDigitalZoomRatio != -1) out.AddRational(t, 41988, p.EXIFDigitalZoomRatio);

    // UserComment: an 8-byte character code, then the text.
    plat::ByteString code = p.EXIFUserCommentCode;
    if (code.empty()) code = plat::ByteString("UNICODE\0", 8);
    if (!p.EXIFUserComment.empty() && code.size() == 8) {
        std::vector<uint8_t> b(code.begin(), code.end());
        if (code == plat::ByteString("UNICODE\0", 8)) {
            for (char16_t c : p.EXIFUserComment) {
                b.push_back(uint8_t(c));
                b.push_back(uint8_t(c >> 8));
            }
            b.push_back(0);
            b.push_back(0);
            out.Add(t, 37510, kUndefined, uint32_t(b.size()), b.data(), int64_t(b.size()));
        } else if (code == plat::ByteString("ASCII\0\0\0", 8)) {
            for (char16_t c : p.EXIFUserComment) b.push_back(uint8_t(c));
            b.push_back(0);
            out.Add(t, 37510, kUndefined, uint32_t(b.size()), b.data(), int64_t(b.size()));
        }
    }
    if (p.EXIFMakerNote.DirectoryStream().Size() >= 13) {
        out.AlignEven();
        const uint32_t at = out.Offset();
        const int64_t written = p.EXIFMakerNote.SaveToStream(out.S, true, out.Base);
        if (written > 0) {
            TTagEntry e{37500, kUndefined, uint32_t(written), {0, 0, 0, 0}};
            Put32(e.Value, at);
            t.push_back(e);
        }
    }
    return out.WriteIFD(t, 0);
}

// The digits of a dotted text ("2.2.0.0") as bytes.
std::array<uint8_t, 4> GPSVersionBytes(const plat::ByteString& s)
{
    std::array<uint8_t, 4> v{};
    size_t i = 0;
    int32_t n = 0;
    bool any = false;
    for (const char c : s) {
        if (c >= '0' && c <= '9') {
            n = std::min(n * 10 + (c - '0'), 255);
            any = true;
        } else if (c == '.') {
            if (i < 4) v[i++] = uint8_t(n);
            n = 0;
            any = false;
        }
    }
    if (any && i < 4) v[i] = uint8_t(n);
    return v;
}

uint32_t WriteGPSDirectory(TTiffOut& out, TQXIOParams& p)
{
    TTagList t;
    const std::array<uint8_t, 4> version = GPSVersionBytes(p.EXIFGPSVersionID);
    out.Add(t, 0, kByte, 4, version.data(), 4);
    const struct {
        uint16_t Tag;
        const plat::ByteString& Value;
    } refs[] = {{1, p.EXIFGPSLatitudeRef},  {3, p.EXIFGPSLongitudeRef},    {9, p.EXIFGPSStatus},
                {10, p.EXIFGPSMeasureMode}, {12, p.EXIFGPSSpeedRef},       {14, p.EXIFGPSTrackRef},
                {16, p.EXIFGPSImgDirectionRef}, {19, p.EXIFGPSDestLatitudeRef}, {21, p.EXIFGPSDestLongitudeRef},
                {23, p.EXIFGPSDestBearingRef}, {25, p.EXIFGPSDestDistanceRef}};
    for (const auto& r : refs)
        if (!r.Value.empty()) out.AddInlineAscii(t, r.Tag, r.Value);
    const double lat[3] = {p.EXIFGPSLatitudeDegree, p.EXIFGPSLatitudeMinute, p.EXIFGPSLatitudeSecond};
    const double lon[3] = {p.EXIFGPSLongitudeDegree, p.EXIFGPSLongitudeMinute, p.EXIFGPSLongitudeSecond};
    const double time[3] = {p.EXIFGPSTimeStampHour, p.EXIFGPSTimeStampMinute, p.EXIFGPSTimeStampSecond};
    const double dlat[3] = {p.EXIFGPSDestLatitudeDegree, p.EXIFGPSDestLatitudeMinute, p.EXIFGPSDestLatitudeSecond};
    const double dlon[3] = {p.EXIFGPSDestLongitudeDegree, p.EXIFGPSDestLongitudeMinute,
                            p.EXIFGPSDestLongitudeSecond};
    out.AddRationals(t, 2, lat);
    out.AddRationals(t, 4, lon);
    out.AddRationals(t, 7, time);
    out.AddRationals(t, 20, dlat);
    out.AddRationals(t, 22, dlon);
    out.AddByte(t, 5, uint8_t(std::atoi(p.EXIFGPSAltitudeRef.c_str())));
    const struct {
        uint16_t Tag;
        double Value;
    } single[] = {{6, p.EXIFGPSAltitude},     {11, p.EXIFGPSDOP},          {13, p.EXIFGPSSpeed},
                  {15, p.EXIFGPSTrack},       {17, p.EXIFGPSImgDirection}, {24, p.EXIFGPSDestBearing},
                  {26, p.EXIFGPSDestDistance}};
    for (const auto& s : single) out.AddRational(t, s.Tag, s.Value);
    out.AddAscii(t, 8, p.EXIFGPSSatellites);
    out.AddAscii(t, 18, p.EXIFGPSMapDatum);
    out.AddAscii(t, 29, p.EXIFGPSDateStamp);
    return out.WriteIFD(t, 0);
}

void WriteExifMainTags(TTiffOut& out, TTagList& t, TQXIOParams& p)
{
    out.AddAscii(t, 270, p.EXIFImageDescription);
    if (p.EXIFXResolution != 0) out.AddRational(t, 282, p.EXIFXResolution);
    if (p.EXIFYResolution != 0) out.AddRational(t, 283, p.EXIFYResolution);
    out.AddShort(t, 274, uint32_t(p.TIFFOrientation) & 0xFFFF);
    out.AddShort(t, 296, 2);
    out.AddAscii(t, 305, p.EXIFSoftware);
    out.AddAscii(t, 315, p.EXIFArtist);
    out.AddAscii(t, 271, p.EXIFMake);
    out.AddAscii(t, 272, p.EXIFModel);
    out.AddAscii(t, 306, p.EXIFDateTime);
    if (p.EXIFXPRating >= 0) out.AddShort(t, 18246, uint32_t(p.EXIFXPRating) & 0xFFFF);
    out.AddUtf16(t, 40091, p.EXIFXPTitle);
    out.AddUtf16(t, 40092, p.EXIFXPComment);
    out.AddUtf16(t, 40093, p.EXIFXPAuthor);
    out.AddUtf16(t, 40094, p.EXIFXPKeywords);
    out.AddUtf16(t, 40095, p.EXIFXPSubject);
    if (p.EXIFWhitePoint[0] != -1 || p.EXIFWhitePoint[1] != -1) out.AddRationals(t, 318, p.EXIFWhitePoint);
    if (p.EXIFYCbCrPositioning != -1) out.AddShort(t, 531, uint32_t(p.EXIFYCbCrPositioning) & 0xFFFF);
    const auto anySet = [](std::span<const double> v) {
        return std::any_of(v.begin(), v.end(), [](double x) { return x != -1; });
    };
    if (anySet(p.EXIFPrimaryChromaticities)) out.AddRationals(t, 319, p.EXIFPrimaryChromaticities);
    if (anySet(p.EXIFReferenceBlackWhite)) out.AddRationals(t, 532, p.EXIFReferenceBlackWhite);
    if (anySet(p.EXIFYCbCrCoefficients)) out.AddRationals(t, 529, p.EXIFYCbCrCoefficients);
    out.AddAscii(t, 33432, p.EXIFCopyright);
    out.AddLong(t, 34665, WriteExifDirectory(out, p));
    if (!p.EXIFGPSVersionID.empty()) out.AddLong(t, 34853, WriteGPSDirectory(out, p));
}

// ---- Row encoders ---------------------------------------------------------------------------

// What one file row is made from.
enum TRowKind : uint8_t {
    rkBits,      // qx1g as stored (inverted for fax)
    rkBytes,     // qx8p indexes, qx8g grey, qx16g values as stored
    rkGreyPal,   // qx8p whose palette is grey: the palette's grey of each index
    rkIndexed,   // qx24RGB through the quantiser
    rkRGB,       // qx24RGB as red, green, blue (alpha, predictor)
    rkCMYKFromRGB,
    rkLab,
    rkCMYK,      // qxCMYK
    rkRGB48,
};

struct TPlan {
    TQXBitmap* Bitmap = nullptr;
    int32_t Width = 0, Height = 0;
    TRowKind Kind = rkRGB;
    int32_t Compression = 1;  // tag value
    int32_t Choice = 2;       // photometric choice (0/1 grey, 3 palette, 5 CMYK, 7 Lab, else RGB)
    int32_t Bits = 8;         // bits per sample in the file
    int32_t Samples = 3;
    bool Alpha = false;
    bool Predictor = false;
    bool Fax = false;
    bool G32D = false;
    int32_t FillOrder = 1;
    TTIFFLZWCompressProc LZW = nullptr;
    TQXColorConversionProc Convert = ColorConversionHook != nullptr ? ColorConversionHook : &ConvertColorFormat;
    std::unique_ptr<TQXQuantizer> Quantizer;
    std::array<TQXRGB, 256> Palette{};
    int32_t PaletteCount = 0;
    int64_t RowBytes = 0;
    // What PreparePlan settled.
    TQXPixelFormat Format = qx24RGB;  // of Bitmap
    int32_t CompressionParam = 0;     // the block's code of Compression
    bool Jpeg = false;
    int32_t JpegSpace = 0;
    bool Palettable = false;  // one sample through the quantiser
    bool BitPalette = false;  // qx1g rows whose two colours are Palette[0] and Palette[1]
    std::unique_ptr<TQXBitmap> Copy;  // when Bitmap is not the caller's
};

// Blue, green, red to red, green, blue: four pixels (three 32-bit words) at a time, the rest by
// byte.
void SwapBGRRow(const uint8_t* src, uint8_t* dst, int32_t width)
{
    int32_t x = 0;
    for (; x + 4 <= width; x += 4, src += 12, dst += 12) {
        uint32_t w0, w1, w2;  // B0 G0 R0 B1 | G1 R1 B2 G2 | R2 B3 G3 R3, first byte lowest
        std::memcpy(&w0, src, 4);
        std::memcpy(&w1, src + 4, 4);
        std::memcpy(&w2, src + 8, 4);
        const uint32_t o0 = (w0 >> 16 & 0xFF) | (w0 & 0xFF00) | (w0 & 0xFF) << 16 | (w1 >> 8 & 0xFF) << 24;
        const uint32_t o1 = (w1 & 0xFF) | (w0 >> 24) << 8 | (w2 & 0xFF) << 16 | (w1 & 0xFF000000u);
        const uint32_t o2 = (w1 >> 16 & 0xFF) | (w2 >> 24) << 8 | (w2 & 0xFF0000) | (w2 >> 8 & 0xFF) << 24;
        std::memcpy(dst, &o0, 4);
        std::memcpy(dst + 4, &o1, 4);
        std::memcpy(dst + 8, &o2, 4);
    }
    for (; x < width; ++x, src += 3, dst += 3) {
        dst[0] = src[2];
        dst[1] = src[1];
        dst[2] = src[0];
    }
}

// Pixels a file row is built and coded in at a time, so that no buffer beside the bitmap grows
// with the picture's width; a multiple of 8, so that every piece but a row's last starts and ends
// on a byte boundary at any depth.
constexpr int32_t kRowPiece = 1 << 16;

// Bits a pixel takes in the file row.
int32_t PixelBits(const TPlan& plan)
{
    if (plan.Kind == rkBits) return 1;
    if (plan.Kind == rkIndexed) return plan.Bits;
    return int32_t(plan.RowBytes / std::max(plan.Width, 1)) * 8;
}

// Offset in the file row of pixel x (a multiple of 8, or the width for the row's end).
int64_t RowOffset(const TPlan& plan, int32_t x)
{
    return x >= plan.Width ? plan.RowBytes : int64_t(x) * PixelBits(plan) / 8;
}

// Builds pixels x0..x0+n-1 of file row y into buf: the row's bytes from RowOffset(x0) to
// RowOffset(x0 + n). x0 is a multiple of 8.
void BuildPiece(TPlan& plan, int32_t y, int32_t x0, int32_t n, uint8_t* buf)
{
    TQXBitmap& bmp = *plan.Bitmap;
    const uint8_t* src = bmp.GetScanline(y);
    const int64_t at = RowOffset(plan, x0);
    const int64_t bytes = RowOffset(plan, x0 + n) - at;
    switch (plan.Kind) {
    case rkBits:
        std::memcpy(buf, src + at, size_t(bytes));
        if (plan.Fax)
            for (int64_t i = 0; i < bytes; ++i) buf[i] = uint8_t(~buf[i]);
        break;
    case rkBytes: std::memcpy(buf, src + at, size_t(bytes)); break;
    case rkGreyPal: {
        const TQXRGB* pal = bmp.GetPalette();
        const int32_t count = bmp.GetPaletteLen();
        const uint8_t* s = src + x0;
        for (int32_t x = 0; x < n; ++x) buf[x] = s[x] < count ? pal[s[x]].r : 0;
        break;
    }
    case rkIndexed: {
        const TQXRGB* px = reinterpret_cast<const TQXRGB*>(src) + x0;
        TQXQuantizer& q = *plan.Quantizer;
        if (plan.Bits == 8) {
            for (int32_t x = 0; x < n; ++x) buf[x] = uint8_t(q.RGBToIndex(px[x]));
        } else if (plan.Bits == 16) {
            for (int32_t x = 0; x < n; ++x) Put16(buf + 2 * x, uint32_t(q.RGBToIndex(px[x])) * 257);
        } else {
            std::memset(buf, 0, size_t(bytes));
            const int32_t bits = plan.Bits, mask = (1 << bits) - 1;
            int64_t bit = 0;
            for (int32_t x = 0; x < n; ++x, bit += bits) {
                const uint32_t v = uint32_t(q.RGBToIndex(px[x]) & mask);
                // A value may straddle a byte boundary at 3, 5, 6 and 7 bits.
                const int64_t byte = bit >> 3;
                const int32_t shift = 16 - bits - int32_t(bit & 7);
                const uint32_t word = v << shift;
                buf[byte] |= uint8_t(word >> 8);
                if ((word & 0xFF) != 0) buf[byte + 1] |= uint8_t(word);
            }
        }
        break;
    }
    case rkRGB: {
        const TQXRGB* px = reinterpret_cast<const TQXRGB*>(src);
        if (plan.Alpha) {
            const uint8_t* a = bmp.AlphaChannel()->GetScanline(y) + x0;
            px += x0;
            for (int32_t x = 0; x < n; ++x) {
                buf[4 * x] = px[x].r;
                buf[4 * x + 1] = px[x].g;
                buf[4 * x + 2] = px[x].b;
                buf[4 * x + 3] = a[x];
            }
        } else {
            SwapBGRRow(src + at, buf, n);
            if (plan.Predictor) {
                // Each sample less the same sample of the pixel before, the row's first as it is.
                for (int64_t i = int64_t(n) * 3 - 1; i >= 3; --i) buf[i] = uint8_t(buf[i] - buf[i - 3]);
                if (x0 > 0) {
                    const TQXRGB& before = px[x0 - 1];
                    buf[0] = uint8_t(buf[0] - before.r);
                    buf[1] = uint8_t(buf[1] - before.g);
                    buf[2] = uint8_t(buf[2] - before.b);
                }
            }
        }
        break;
    }
    case rkCMYKFromRGB:
        plan.Convert(src + int64_t(x0) * 3, 1, buf, nullptr, n, 2);
        for (int64_t i = 0; i < bytes; ++i) buf[i] = uint8_t(~buf[i]);
        break;
    case rkLab: plan.Convert(src + int64_t(x0) * 3, 1, buf, nullptr, n, 4); break;
    case rkCMYK:
        for (int64_t i = 0; i < bytes; ++i) buf[i] = uint8_t(~src[at + i]);
        break;
    case rkRGB48: std::memcpy(buf, src + at, size_t(bytes)); break;
    }
}

bool HasTransparency(TQXBitmap& bmp)
{
    TQXBitmap* a = bmp.AlphaChannel();
    if (a == nullptr || a->GetWidth() != bmp.GetWidth() || a->GetHeight() != bmp.GetHeight() ||
        a->GetPixelFormat() != qx8g)
        return false;
    const int32_t w = a->GetWidth();
    for (int32_t y = 0; y < a->GetHeight(); ++y) {
        const uint8_t* r = a->GetScanline(y);
        for (int32_t x = 0; x < w; ++x)
            if (r[x] != 255) return true;
    }
    return false;
}

// A qx24RGB copy of any bitmap.
std::unique_ptr<TQXBitmap> RGBCopy(TQXBitmap& source)
{
    auto copy = std::make_unique<TQXBitmap>();
    copy->Assign(&source);
    if (copy->GetPixelFormat() != qx24RGB) copy->SetPixelFormat(qx24RGB);
    return copy;
}

// The strip data of all compressions but JPEG; offsets and counts come back relative to Base.
void WriteStrips(TTiffOut& out, TPlan& plan, TQXIOParams& params, TQXProgressRec& progress,
                 std::vector<uint32_t>& offsets, std::vector<uint32_t>& counts, int32_t& rowsPerStrip)
{
    const int32_t h = plan.Height;
    int32_t strips = 1;
    rowsPerStrip = h;
    if (plan.Compression != 32946) {
        const int64_t bytes = int64_t(h) * plan.Bitmap->GetRowLen();
        strips = int32_t(std::clamp<int64_t>(bytes / 524288, 1, h));
        rowsPerStrip = h / strips;
        if (int64_t(rowsPerStrip) * strips < h) ++strips;
    }
    // One piece of a row, or a whole row for the fax coders.
    const int64_t pieceBytes = plan.Fax ? plan.RowBytes : RowOffset(plan, std::min(kRowPiece, plan.Width));
    std::vector<uint8_t> row(size_t(pieceBytes) + 4, 0);
    TPackBitsRowEncoder packBits;
    // Deflate takes short rows in batches: a call to the compressor per row of a few bytes costs
    // more than the compression itself on a tall, narrow page. The coded bytes are the same.
    constexpr size_t kZipBatch = 256 * 1024;
    std::vector<uint8_t> zipBatch;
    if (plan.Compression == 32946 && pieceBytes < int64_t(kZipBatch)) zipBatch.reserve(kZipBatch);
    const auto flushZipBatch = [&](TZCompressionStream& zip) {
        if (!zipBatch.empty()) zip.Write(zipBatch.data(), int64_t(zipBatch.size()));
        zipBatch.clear();
    };
    TQXRowProgress rows(progress, h);
    int32_t y = 0;
    for (int32_t s = 0; s < strips && y < h; ++s) {
        const int32_t end = std::min<int64_t>(int64_t(y) + rowsPerStrip, h);
        const uint32_t start = out.Offset();
        bool faxFailed = false;
        int32_t carryBits = 0;
        uint8_t carryByte = 0;
        std::vector<uint8_t> reference;
        TTIFFLZWEncState* lzw = nullptr;
        std::unique_ptr<TZCompressionStream> zip;
        try {
            if (plan.Compression == 32946) {
                const int32_t level = std::clamp(params.TIFFZIPCompression, 0, 2) + 1;
                zip = std::make_unique<TZCompressionStream>(out.S, TZCompressionLevel(level));
            }
            for (; y < end; ++y) {
                if (rows.Stop(y)) break;
                if (plan.Fax) {
                    // The fax coders take a whole 1-bit row (an eighth of a byte a pixel).
                    BuildPiece(plan, y, 0, plan.Width, row.data());
                    const uint8_t* r = row.data();
                    switch (plan.Compression) {
                    case 2: FaxEncodeRowMH(r, plan.Width, out.S, plan.FillOrder, faxFailed); break;
                    case 3:
                        if (plan.G32D)
                            FaxEncodeRowG32D(r, plan.Width, out.S, plan.FillOrder, faxFailed, reference, carryBits,
                                             carryByte);
                        else
                            FaxEncodeRowG31D(r, plan.Width, out.S, plan.FillOrder, faxFailed, carryBits,
                                             carryByte);
                        break;
                    default:
                        FaxEncodeRowG4(r, plan.Width, out.S, plan.FillOrder, faxFailed, reference, carryBits,
                                       carryByte);
                        break;
                    }
                    continue;
                }
                for (int32_t x0 = 0; x0 < plan.Width; x0 += kRowPiece) {
                    const int32_t pixels = std::min(kRowPiece, plan.Width - x0);
                    const bool rowEnd = x0 + pixels == plan.Width;
                    const int32_t n = int32_t(RowOffset(plan, x0 + pixels) - RowOffset(plan, x0));
                    // Uncompressed pieces are built straight into the output buffer.
                    if (plan.Compression == 1) {
                        if (uint8_t* at = out.S.Reserve(n)) {
                            BuildPiece(plan, y, x0, pixels, at);
                            out.S.Commit(n);
                            continue;
                        }
                    }
                    BuildPiece(plan, y, x0, pixels, row.data());
                    const uint8_t* r = row.data();
                    switch (plan.Compression) {
                    case 5: plan.LZW(r, n, out.S, lzw); break;
                    case 32773: {
                        const std::span<const uint8_t> codes = packBits.Encode(r, n, rowEnd);
                        out.Write(codes.data(), int64_t(codes.size()));
                        break;
                    }
                    case 32946:
                        if (zipBatch.capacity() == 0) {
                            zip->Write(r, n);
                        } else {
                            if (zipBatch.size() + size_t(n) > kZipBatch) flushZipBatch(*zip);
                            zipBatch.insert(zipBatch.end(), r, r + n);
                        }
                        break;
                    default: out.Write(r, n); break;
                    }
                }
            }
            // Finish the strip's encoder even after a failure, so that its state is freed.
            switch (plan.Compression) {
            case 3:
                if (plan.G32D)
                    FaxEncodeRowG32D(nullptr, plan.Width, out.S, plan.FillOrder, faxFailed, reference, carryBits,
                                     carryByte);
                else
                    FaxEncodeRowG31D(nullptr, plan.Width, out.S, plan.FillOrder, faxFailed, carryBits, carryByte);
                break;
            case 4:
                FaxEncodeRowG4(nullptr, plan.Width, out.S, plan.FillOrder, faxFailed, reference, carryBits,
                               carryByte);
                break;
            case 5: plan.LZW(nullptr, 0, out.S, lzw); break;
            case 32946:
                flushZipBatch(*zip);
                zip->Finish();
                break;
            default: break;
            }
            zip.reset();
        } catch (const std::exception&) {
            progress.SetAborting();
            zipBatch.clear();
            // Finishing frees the encoder's state; with the flag set nothing more is written.
            try {
                if (lzw != nullptr) plan.LZW(nullptr, 0, out.S, lzw);
            } catch (const std::exception&) {
            }
        }
        if (faxFailed) progress.SetAborting();
        if (out.Failed()) return;
        offsets.push_back(start);
        counts.push_back(out.Offset() - start);
    }
}

// Offset of the first start-of-scan marker, walking the segments; -1 when there is none.
int64_t FindStartOfScan(const uint8_t* d, int64_t n)
{
    int64_t i = 2;
    while (i + 4 <= n) {
        if (d[i] != 0xFF) return -1;
        const uint8_t m = d[i + 1];
        if (m == 0xFF) {
            ++i;
            continue;
        }
        if (m == 0xDA) return i;
        if (m == 0x01 || (m >= 0xD0 && m <= 0xD7)) {
            i += 2;
            continue;
        }
        i += 2 + (int64_t(d[i + 2]) << 8 | d[i + 3]);
    }
    return -1;
}

// The parameters WriteJPEGStream takes for a JPEG inside a TIFF: no segments of the file's own.
void SetJPEGOptions(TQXIOParams& jp, const TQXIOParams& params, int32_t space, bool oldStyle)
{
    jp.JPEGQuality = params.TIFFJPEGQuality > 0 ? params.TIFFJPEGQuality : 80;
    jp.JPEGColorSpace = uint8_t(space);
    jp.JPEGDCTMethod = params.JPEGDCTMethod;
    // Old-style JPEG says 2 x 2 in its tags; give the data the same factors.
    jp.JPEGChromaSubsampling = oldStyle ? 1 : params.JPEGChromaSubsampling;
    jp.DpiX = params.DpiX;
    jp.DpiY = params.DpiY;
}

// Horizontal and vertical factors of the luma component the JPEG writer uses.
void ChromaFactors(uint8_t subsampling, uint16_t& h, uint16_t& v)
{
    switch (subsampling) {
    case 0: h = 2, v = 1; break;
    case 2: h = 1, v = 1; break;
    default: h = 2, v = 2; break;
    }
}

// Append: walks the chain from the header and returns the position of the field to link the
// new directory into (with the value it holds), and the number of directories walked. The walk
// ends at a zero link, an offset outside the stream, or one seen before; in the last two cases
// the field's value is taken as 0 so that the new page never joins a broken chain.
struct TLink {
    int64_t Field = 4;
    uint32_t Next = 0;
};
bool FindAppendLink(plat::TStream& s, int32_t index, TLink& link, int32_t& walked)
{
    const int64_t size = s.Size();
    uint8_t head[8];
    s.Seek(0, plat::soBeginning);
    if (!ReadExact(s, head, 8) || head[0] != 'I' || head[1] != 'I' || Get16(head + 2) != 42) return false;
    std::vector<TLink> fields;
    std::set<uint32_t> seen;
    int64_t field = 4;
    uint32_t next = Get32(head + 4);
    walked = 0;
    for (;;) {
        const bool valid = next != 0 && int64_t(next) + 2 <= size && !seen.contains(next);
        fields.push_back({field, valid ? next : 0});
        if (!valid) break;
        seen.insert(next);
        uint8_t b[4];
        s.Seek(next, plat::soBeginning);
        if (!ReadExact(s, b, 2)) break;
        const int64_t nextField = int64_t(next) + 2 + int64_t(Get16(b)) * 12;
        ++walked;
        s.Seek(nextField, plat::soBeginning);
        if (nextField + 4 > size || !ReadExact(s, b, 4)) break;
        field = nextField;
        next = Get32(b);
    }
    link = fields[size_t(std::clamp<int64_t>(index, 0, int64_t(fields.size()) - 1))];
    return true;
}

// Settles what the page is written as (the source rows, depth, samples, photometric choice and
// compression) and reports it in the block.
void PreparePlan(TPlan& plan, TQXBitmap& bitmap, TQXIOParams& params)
{
    std::unique_ptr<TQXBitmap> copy;  // the caller's bitmap is never changed
    TQXBitmap* bmp = &bitmap;
    int32_t comp = params.TIFFCompression;
    const bool jpeg = comp == 6 || comp == 7;
    int32_t bits = params.BitsPerSample, samples = params.SamplesPerPixel;
    int32_t choice = params.TIFFPhotometric;

    // Formats without file rows of their own go as qx24RGB, as does everything under JPEG.
    TQXPixelFormat fmt = bmp->GetPixelFormat();
    if (fmt == qx32f || fmt == qxCIELab || fmt == qx32RGB || (jpeg && fmt != qx24RGB)) {
        copy = RGBCopy(*bmp);
        bmp = copy.get();
        fmt = qx24RGB;
    }
    // One-sample pages (bilevel, grey, palette) have no room for alpha: a picture with
    // transparency goes as RGB with an alpha sample where the compression can carry one. Every
    // compression but JPEG can; only a bilevel page under a fax scheme stays bilevel, as fax
    // codes nothing else.
    const bool faxPage = comp >= 1 && comp <= 4 && bits == 1;
    if (!jpeg && !faxPage && samples == 1 && fmt != qxCMYK && fmt != qxRGB48 && HasTransparency(*bmp))
        samples = 3, bits = 8, choice = 2;
    if (!jpeg) {
        // Grey and paletted bitmaps are written natively only when the block asks for one
        // sample of their own depth.
        const int32_t ownBits = fmt == qx16g ? 16 : 8;
        if ((fmt == qx8p || fmt == qx8g || fmt == qx16g) && !(samples == 1 && bits == ownBits)) {
            copy = RGBCopy(*bmp);
            bmp = copy.get();
            fmt = qx24RGB;
        }
        if (bits == 1 && samples == 1 && fmt != qx1g && fmt != qxCMYK && fmt != qxRGB48) {
            if (fmt != qx24RGB) {
                copy = RGBCopy(*bmp);
                bmp = copy.get();
            }
            TQXRGB dark{}, light{};
            std::unique_ptr<TQXBitmap> two = MakeColorBilevelBitmap(*bmp, dark, light);
            // One or two colours other than black and white keep their colours in a palette of
            // two entries, unless a fax scheme (bilevel only) was asked for.
            const bool fax = comp >= 1 && comp <= 4;
            if (two != nullptr && !fax && !IsBlackAndWhitePair(dark, light)) {
                plan.BitPalette = true;
                plan.PaletteCount = 2;
                plan.Palette[0] = dark;
                plan.Palette[1] = light;
                choice = 3;
            } else if (two != nullptr && dark == light) {
                two.reset();
            }
            if (two == nullptr) {
                two = std::make_unique<TQXBitmap>(bmp->GetWidth(), bmp->GetHeight(), qx1g);
                two->CopyAndConvertFormat(*bmp);
            }
            copy = std::move(two);
            bmp = copy.get();
            fmt = qx1g;
        } else if (fmt == qx1g && !(bits == 1 && samples == 1)) {
            copy = RGBCopy(*bmp);
            bmp = copy.get();
            fmt = qx24RGB;
        }
    }
    plan.Bitmap = bmp;
    plan.Width = bmp->GetWidth();
    plan.Height = bmp->GetHeight();

    // Palette output.
    const bool palettable = !jpeg && samples == 1 && ((bits >= 2 && bits <= 8) || bits == 16) &&
                            (fmt == qx24RGB || fmt == qx8p || fmt == qx8g || fmt == qx16g);
    if (palettable) {
        plan.PaletteCount = 1 << std::min(bits, 8);
        plan.Quantizer = std::make_unique<TQXQuantizer>(*bmp, std::span<TQXRGB>(plan.Palette), plan.PaletteCount);
        if (comp != 5 && comp != 8 && comp != 9 && comp != 10) comp = 0;
        if (bmp->IsGrayScale()) {
            choice = 1;
        } else {
            choice = 3;
            if (bits == 16) bits = 8;
            plan.PaletteCount = 1 << bits;
        }
    }
    // Photometric corrections.
    if (choice == 3 && samples > 1) choice = 2;
    if (fmt == qxRGB48) samples = 3, bits = 16, choice = 2;
    if (bits > 8 && samples > 1) samples = 3, bits = 8, choice = 2;
    if ((choice == 0 || choice == 1) && bits == 8 && samples == 3) choice = 2;
    if (choice == 2 && samples == 1 && bits == 1 && !plan.BitPalette) choice = 1;
    if (choice == 6 && comp != 7) choice = 2;
    if (choice == 2 && samples > 3) samples = 3;
    if (fmt == qxRGB48) samples = 3, bits = 16, choice = 2;
    if (fmt == qxCMYK) samples = 4, bits = 8, choice = 5;
    // A qx24RGB page that asked for one sample without a quantiser has no such rows: RGB.
    if (fmt == qx24RGB && !jpeg && samples == 1 && !palettable) samples = 3, bits = 8, choice = 2;

    // Compression.
    int32_t tagComp = 1;
    switch (comp) {
    case 1: tagComp = 2; break;
    case 2:
    case 3: tagComp = 3; break;
    case 4: tagComp = 4; break;
    case 5: tagComp = 5; break;
    case 6: tagComp = 6; break;
    case 7: tagComp = 7; break;
    case 8: tagComp = 32773; break;
    case 9:
    case 10: tagComp = 32946; break;
    default: comp = 0; break;
    }
    if ((tagComp >= 2 && tagComp <= 4) && fmt != qx1g) tagComp = 1, comp = 0;
    if (tagComp == 5) {
        plan.LZW = params.TIFFLZWCompress != nullptr ? params.TIFFLZWCompress : TIFFLZWCompressHook;
        if (plan.LZW == nullptr) tagComp = 1, comp = 0;
    }
    plan.Compression = tagComp;
    plan.Fax = tagComp >= 2 && tagComp <= 4;
    plan.G32D = comp == 3;
    plan.FillOrder = params.TIFFFillOrder == 2 ? 2 : 1;

    int32_t jpegSpace = 0;
    if (jpeg) {
        jpegSpace = params.TIFFJPEGColorSpace;
        if (jpegSpace == 4 || jpegSpace > 4) {
            jpegSpace = 0;
            params.TIFFJPEGColorSpace = 0;
        }
        switch (jpegSpace) {
        case 1: choice = 1, samples = 1; break;
        case 2: choice = 6, samples = 3; break;
        case 3: choice = 5, samples = 4; break;
        default: choice = 2, samples = 3; break;
        }
        bits = 8;
    }

    // Rows.
    const int64_t w = plan.Width;
    switch (fmt) {
    case qx1g:
        plan.Kind = rkBits, bits = 1, samples = 1;
        plan.RowBytes = (w + 7) / 8;
        break;
    case qx8p:
    case qx8g:
    case qx16g:
        plan.Kind = fmt == qx8p && choice == 1 ? rkGreyPal : rkBytes;
        bits = fmt == qx16g ? 16 : 8, samples = 1;
        plan.RowBytes = w * (bits / 8);
        break;
    case qxCMYK:
        plan.Kind = rkCMYK;
        plan.RowBytes = w * 4;
        break;
    case qxRGB48:
        plan.Kind = rkRGB48;
        plan.RowBytes = w * 6;
        break;
    default:
        if (palettable) {
            plan.Kind = rkIndexed;
            plan.RowBytes = (w * bits + 7) / 8;
        } else if (choice == 5) {
            plan.Kind = rkCMYKFromRGB, samples = 4, bits = 8;
            plan.RowBytes = w * 4;
        } else if (choice == 7) {
            plan.Kind = rkLab, samples = 3, bits = 8;
            plan.RowBytes = w * 3;
        } else {
            plan.Kind = rkRGB;
            plan.Alpha = !jpeg && (tagComp == 1 || tagComp == 5 || tagComp == 32773 || tagComp == 32946) &&
                         HasTransparency(*bmp);
            if (!jpeg) samples = plan.Alpha ? 4 : 3, bits = 8;
            plan.RowBytes = w * (plan.Alpha ? 4 : 3);
        }
        break;
    }
    plan.Predictor = tagComp == 5 && plan.Kind == rkRGB && !plan.Alpha && !jpeg;
    plan.Bits = bits, plan.Samples = samples, plan.Choice = choice;

    plan.Format = fmt, plan.CompressionParam = comp, plan.Jpeg = jpeg, plan.JpegSpace = jpegSpace;
    plan.Palettable = palettable;
    plan.Copy = std::move(copy);

    // What was written.
    params.TIFFCompression = uint8_t(comp);
    params.TIFFPhotometric = uint8_t(plan.BitPalette ? 3 : fmt == qx1g ? (plan.Fax ? 0 : 1) : choice);
    params.BitsPerSample = bits;
    params.SamplesPerPixel = samples;
}

// The image's tags that come before its data.
void WriteImageTags(TTiffOut& out, TTagList& tags, const TPlan& plan, TQXIOParams& params)
{
    out.AddLong(tags, 256, uint32_t(plan.Width));
    out.AddLong(tags, 257, uint32_t(plan.Height));
    {
        std::vector<uint16_t> bps;
        if (plan.Format == qx1g) bps = {1};
        else if (plan.Format == qx8p || plan.Format == qx8g) bps = {8};
        else if (plan.Format == qx16g) bps = {16};
        else if (plan.Format == qxRGB48) bps = {16, 16, 16};
        else if (plan.Palettable) bps = {uint16_t(plan.Bits)};
        else bps.assign(size_t(plan.Samples), 8);
        out.AddShorts(tags, 258, bps);
    }
    out.AddShort(tags, 259, uint32_t(plan.Compression));
    if (plan.Format == qx1g) {
        out.AddShort(tags, 262, plan.BitPalette ? 3 : plan.Fax ? 0 : 1);
    } else {
        uint32_t photometric = 2;
        switch (plan.Choice) {
        case 0:
        case 1: photometric = 1; break;
        case 3: photometric = 3; break;
        case 5: photometric = 5; break;
        case 6: photometric = 6; break;
        case 7: photometric = 8; break;
        default: break;
        }
        out.AddShort(tags, 262, photometric);
    }
    out.AddAscii(tags, 269, params.TIFFDocumentName);
    if (plan.Kind == rkLab) {
        // The Lab values are relative to D65; readers assume D50 without this.
        const double d65[2] = {0.3127, 0.3290};
        out.AddRationals(tags, 318, d65);
    }
    if (plan.Fax) {
        out.AddShort(tags, 266, uint32_t(plan.FillOrder));
        out.AddShort(tags, 284, 1);
        out.AddShort(tags, 327, 0);
    }
}

// The image data and the tags that locate it.
void WriteImage(TTiffOut& out, TTagList& tags, TPlan& plan, TQXIOParams& params, TQXProgressRec& progress)
{
    TQXBitmap::TAccessScope scope(*plan.Bitmap, qxAccessRead);
    if (plan.Jpeg) {
        TQXIOParams jp;
        SetJPEGOptions(jp, params, plan.JpegSpace, plan.Compression == 6);
        try {
            if (plan.Compression == 7) {
                const uint32_t start = out.Offset();
                if (plan.JpegSpace == 3) WriteJPEGInkStream(out.S, *plan.Bitmap, jp.JPEGQuality, progress);
                else WriteJPEGStream(out.S, *plan.Bitmap, jp, progress);
                const uint32_t count = out.Offset() - start;
                out.AddLong(tags, 278, uint32_t(plan.Height));
                out.AddLong(tags, 273, start);
                out.AddLong(tags, 279, count);
            } else {
                plat::TMemoryStream data;
                if (plan.JpegSpace == 3) WriteJPEGInkStream(data, *plan.Bitmap, jp.JPEGQuality, progress);
                else WriteJPEGStream(data, *plan.Bitmap, jp, progress);
                const int64_t n = data.Size();
                const int64_t sos = FindStartOfScan(data.Memory(), n);
                out.AlignEven();
                const uint32_t start = out.Offset();
                out.Write(data.Memory(), n);
                if (sos < 0) progress.SetAborting();
                out.AddLong(tags, 513, start);
                out.AddLong(tags, 514, uint32_t(n));
                out.AddLong(tags, 278, uint32_t(plan.Height));
                out.AddLong(tags, 273, start + uint32_t(std::max<int64_t>(sos, 0)));
                out.AddLong(tags, 279, uint32_t(n - std::max<int64_t>(sos, 0)));
                out.AddShort(tags, 512, 1);
            }
        } catch (const std::exception&) {
            progress.SetAborting();
        }
        if (plan.JpegSpace == 2) {
            uint16_t f[2];
            ChromaFactors(jp.JPEGChromaSubsampling, f[0], f[1]);
            out.AddShorts(tags, 530, f);
        }
    } else {
        std::vector<uint32_t> offsets, counts;
        int32_t rowsPerStrip = 0;
        WriteStrips(out, plan, params, progress, offsets, counts, rowsPerStrip);
        if (!out.Failed()) {
            out.AddLong(tags, 278, uint32_t(rowsPerStrip));
            out.AddLongs(tags, 273, offsets);
            out.AddLongs(tags, 279, counts);
        }
    }
}

// The tags after the image: samples, options and the page's metadata blocks.
void WriteTrailingTags(TTiffOut& out, TTagList& tags, const TPlan& plan, TQXIOParams& params)
{
    out.AddShort(tags, 277, uint32_t(plan.Samples));
    if (plan.Alpha) out.AddShort(tags, 338, 2);
    if (plan.Predictor) out.AddShort(tags, 317, 2);
    out.AddAscii(tags, 285, params.TIFFPageName);
    if (params.TIFFXPos != 0) out.AddRational(tags, 286, params.TIFFXPos);
    if (params.TIFFYPos != 0) out.AddRational(tags, 287, params.TIFFYPos);
    if (plan.Compression == 3) out.AddLong(tags, 292, plan.G32D ? 1 : 0);
    if (plan.Compression == 4) out.AddLong(tags, 293, 0);
    out.AddLong(tags, 254, 0);
    if (params.TIFFPageNumber >= 0 || params.TIFFPageCount >= 0) {
        const uint16_t pn[2] = {uint16_t(std::max(params.TIFFPageNumber, 0)),
                                uint16_t(std::max(params.TIFFPageCount, 0))};
        out.AddShorts(tags, 297, pn);
    }
    std::unique_ptr<uint8_t[]> block;
    int64_t size = 0;
    params.IPTCInfo.SaveToBuffer(block, size, false);
    if (size > 0 && size < int64_t(UINT32_MAX) - 4)
        out.Add(tags, 33723, kLong, uint32_t((size + 3) / 4), block.get(), size, (size + 3) / 4 * 4);
    if (!params.XMPInfo.empty())
        out.Add(tags, 700, kByte, uint32_t(params.XMPInfo.size()), params.XMPInfo.data(),
                int64_t(params.XMPInfo.size()));
    if (params.ImagingAnnot != nullptr) {
        block.reset();
        size = 0;
        params.ImagingAnnot->SaveToBuffer(block, size);
        if (size > 0) out.Add(tags, 32932, kByte, uint32_t(size), block.get(), size);
    }
    if (params.InputICC != nullptr && params.InputICC->IsValid() && !params.InputICC->Applied() &&
        params.InputICC->RawLength() > 0)
        out.Add(tags, 34675, kUndefined, uint32_t(params.InputICC->RawLength()), params.InputICC->Raw(),
                params.InputICC->RawLength());
    if (plan.Choice == 3 && (plan.Kind == rkIndexed || plan.Kind == rkBytes || plan.BitPalette)) {
        const int32_t n = plan.PaletteCount;
        std::vector<uint16_t> map(size_t(n) * 3);
        for (int32_t i = 0; i < n; ++i) {
            map[size_t(i)] = uint16_t(plan.Palette[size_t(i)].r * 257);
            map[size_t(n + i)] = uint16_t(plan.Palette[size_t(i)].g * 257);
            map[size_t(2 * n + i)] = uint16_t(plan.Palette[size_t(i)].b * 257);
        }
        out.AddShorts(tags, 320, map);
    }
}

}  // namespace

int32_t WriteTIFFStream(plat::TStream& Stream, bool Append, TQXBitmap* Bitmap, TQXProgressRec& Progress,
                        TQXIOParams& Params)
{
    // Failures travel through the flag, so a caller without one gets one for the call.
    std::atomic<bool> localFlag{false};
    struct TFlagRestore {
        TQXProgressRec& P;
        bool Borrowed;
        ~TFlagRestore()
        {
            if (Borrowed) P.Aborting = nullptr;
        }
    } restore{Progress, Progress.Aborting == nullptr};
    if (restore.Borrowed) Progress.Aborting = &localFlag;
    TCheckedStream stream(Stream, Progress);
    TLink link;
    int32_t walked = 0;
    int64_t base = Stream.Position();
    if (Append) {
        if (!FindAppendLink(Stream, Params.TIFFImageIndex, link, walked)) {
            Progress.SetAborting();
            return 0;
        }
        base = 0;
        Stream.Seek(0, plat::soEnd);
    }
    TTiffOut out(stream, Progress, base);
    if (!Append) {
        const uint8_t header[8] = {'I', 'I', 42, 0, 0, 0, 0, 0};
        out.Write(header, 8);
    }
    if (Bitmap != nullptr && Bitmap->IsEmpty()) Bitmap = nullptr;

    TTagList tags;
    if (Params.HasEXIFData) {
        WriteExifMainTags(out, tags, Params);
    } else {
        out.AddAscii(tags, 270, Params.TIFFImageDescription);
        out.AddRational(tags, 282, Params.DpiX);
        out.AddRational(tags, 283, Params.DpiY);
        out.AddShort(tags, 296, 2);
    }

    if (Bitmap != nullptr && !out.Failed()) {
        TPlan plan;
        PreparePlan(plan, *Bitmap, Params);
        WriteImageTags(out, tags, plan, Params);
        WriteImage(out, tags, plan, Params, Progress);
        if (!out.Failed()) WriteTrailingTags(out, tags, plan, Params);
    }

    if (out.Failed()) return 0;
    const uint32_t ifd = out.WriteIFD(tags, Append ? link.Next : 0);
    // Everything else must be in the stream before the directory is linked in.
    stream.Flush();
    if (Append) out.WritePatch32(link.Field, ifd);
    else out.WritePatch32(4, ifd);
    stream.Flush();
    if (out.Failed()) return 0;
    return Append ? walked + 1 : 1;
}

}  // namespace imaging

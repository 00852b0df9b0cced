#include "imaging/io/qxexif.h"

#include "imaging/codecs/tiff_reader.h"
#include "imaging/codecs/tiff_writer.h"
#include "imaging/core/imaging_utils.h"
#include "imaging/core/qxbitmap.h"
#include "imaging/core/qxmarkers.h"
#include "imaging/core/qxmask.h"
#include "imaging/core/qxtiffhandler.h"
#include "imaging/io/qxioparams.h"
#include "platform/streams.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>

namespace imaging {

namespace {

constexpr int64_t kExifHeaderSize = 6;   // "Exif" 00 00
constexpr int64_t kHeaderSearch = 131072;

// Puts the stream back where a call found it, whatever way the call leaves.
class TPositionGuard {
public:
    explicit TPositionGuard(plat::TStream& stream) : FStream(stream), FPosition(stream.Position()) {}
    ~TPositionGuard()
    {
        try {
            FStream.SetPosition(FPosition);
        } catch (...) {
        }
    }
    TPositionGuard(const TPositionGuard&) = delete;
    TPositionGuard& operator=(const TPositionGuard&) = delete;

private:
    plat::TStream& FStream;
    int64_t FPosition;
};

// One call of the TIFF reader with its own aborting flag; false when the read failed. EXIF
// structures count their offsets from where they start.
bool ReadTiff(TQXBitmap& bitmap, plat::TStream& stream, bool thumbnail, bool paramsOnly, TQXIOParams& params)
{
    std::atomic<bool> aborting{false};
    TQXProgressRec progress;
    progress.Aborting = &aborting;
    std::unique_ptr<TQXMask> mask;
    int32_t pages = 0;
    ReadTIFFStream(bitmap, stream, pages, thumbnail, true, true, mask, paramsOnly, progress, params);
    return !aborting;
}

// The EXIF thumbnail, made when missing, without pixels or alpha.
TQXBitmap& EmptyThumbnail(TQXIOParams& params)
{
    if (!params.EXIFThumbnail)
        params.EXIFThumbnail = std::make_unique<TQXBitmap>();
    params.EXIFThumbnail->FreeImage(true);
    return *params.EXIFThumbnail;
}

// Reads the tags of the structure at the stream's position into a scratch block and copies the
// EXIF values over.
void ReadExifTags(plat::TStream& stream, TQXIOParams& scratch, TQXIOParams& params)
{
    TQXBitmap unused;
    const int64_t at = stream.Position();
    ReadTiff(unused, stream, false, true, scratch);
    stream.SetPosition(at);
    CopyExifParams(scratch, params);
    params.HasEXIFData = true;
}

bool AllZero(TQXBitmap& bitmap)
{
    const int32_t h = bitmap.GetHeight();
    const int32_t len = bitmap.GetRowLen();
    for (int32_t y = 0; y < h; ++y) {
        const uint8_t* row = bitmap.GetScanline(y);
        if (std::any_of(row, row + len, [](uint8_t b) { return b != 0; }))
            return false;
    }
    return true;
}

}  // namespace

bool LoadExifFromBuffer(const void* data, int64_t length, TQXIOParams& params)
{
    if (!IsExifBlock(data, length))
        return false;
    TQXIOParams scratch(params.Owner);
    // A payload of the header alone holds no TIFF structure: an empty stream reads no tags.
    plat::TMemoryStream stream;
    if (length > kExifHeaderSize)
        stream.Write(static_cast<const uint8_t*>(data) + kExifHeaderSize, length - kExifHeaderSize);
    stream.SetPosition(0);
    TQXBitmap& thumbnail = EmptyThumbnail(params);
    ReadExifTags(stream, scratch, params);

    scratch.SetImageIndex(1);
    stream.SetPosition(0);
    if (!ReadTiff(thumbnail, stream, true, false, scratch))
        thumbnail.FreeImage(true);
    else
        ApplyOrientation(thumbnail, params.EXIFOrientation);
    return true;
}

bool LoadExifFromStream(plat::TStream& stream, TQXIOParams& params)
{
    TPositionGuard guard(stream);
    EmptyThumbnail(params);
    TQXBitmap unused;
    ReadTiff(unused, stream, false, true, params);
    return true;
}

bool LoadExifFromRawStream(plat::TStream& stream, TQXIOParams& params)
{
    TPositionGuard guard(stream);
    const int64_t start = stream.Position();
    TQXIOParams scratch(params.Owner);
    TQXBitmap& thumbnail = EmptyThumbnail(params);
    ReadExifTags(stream, scratch, params);

    // Raw files keep a small preview as image 0 or 1; the other is the full-size one (refused
    // in thumbnail mode) or a bigger preview.
    TQXBitmap images[2];
    for (int32_t i = 0; i < 2; ++i) {
        scratch.SetImageIndex(i);
        stream.SetPosition(start);
        if (!ReadTiff(images[i], stream, true, false, scratch))
            images[i].FreeImage(true);
    }
    const auto usable = [](TQXBitmap& a, TQXBitmap& b) {
        return a.GetWidth() > 0 && (b.IsEmpty() || a.GetWidth() < b.GetWidth()) && !AllZero(a);
    };
    if (usable(images[0], images[1]))
        thumbnail.Assign(&images[0]);
    else if (usable(images[1], images[0]))
        thumbnail.Assign(&images[1]);
    return true;
}

void SaveExifToBuffer(TQXIOParams& params, std::unique_ptr<uint8_t[]>& buffer, int64_t& size, bool withHeader)
{
    buffer.reset();
    size = 0;
    plat::TMemoryStream stream;
    std::atomic<bool> aborting{false};
    TQXProgressRec progress;
    progress.Aborting = &aborting;
    WriteTIFFStream(stream, false, nullptr, progress, params);
    if (params.EXIFThumbnail && !params.EXIFThumbnail->IsEmpty()) {
        // The thumbnail is linked in as IFD 1, old-style JPEG as EXIF readers expect.
        TQXIOParams thumbnail;
        thumbnail.SetImageIndex(1);
        thumbnail.TIFFCompression = 6;
        thumbnail.SetDpiX(72);
        thumbnail.SetDpiY(72);
        // Loading turned the thumbnail upright; the file keeps it as the main image is stored, so
        // that a viewer honouring the Orientation tag turns both alike. Orientations 6 and 8 undo
        // each other; the mirrors and half turn undo themselves.
        TQXBitmap* pixels = params.EXIFThumbnail.get();
        TQXBitmap stored;
        const int32_t orientation = params.EXIFOrientation;
        if (orientation >= 2 && orientation <= 8) {
            stored.Assign(pixels);
            ApplyOrientation(stored, orientation == 6 ? 8 : orientation == 8 ? 6 : orientation);
            pixels = &stored;
        }
        stream.SetPosition(0);
        aborting = false;
        WriteTIFFStream(stream, true, pixels, progress, thumbnail);
    }
    const int64_t header = withHeader ? kExifHeaderSize : 0;
    size = stream.Size() + header;
    buffer = std::make_unique<uint8_t[]>(size_t(size));
    if (withHeader)
        std::memcpy(buffer.get(), "Exif\0\0", size_t(kExifHeaderSize));
    stream.SetPosition(0);
    stream.Read(buffer.get() + header, stream.Size());
}

bool InjectEXIFTags(plat::TStream* SourceStream, plat::TStream* TargetStream, const plat::WideString& SourceFileName,
                    TQXIOParams& Params, int32_t PageIndex, const plat::WideString& TargetFileName)
{
    std::unique_ptr<uint8_t[]> block;
    int64_t blockSize = 0;
    SaveExifToBuffer(Params, block, blockSize, false);
    plat::TMemoryStream blockStream;
    blockStream.Write(block.get(), blockSize);
    blockStream.SetPosition(0);
    const TQXTIFFHandler exif(blockStream);

    const int64_t sourcePosition = SourceStream != nullptr ? SourceStream->Position() : 0;
    TQXTIFFHandler target;
    if (SourceStream != nullptr)
        target.ReadStream(*SourceStream);
    else
        target.ReadFile(SourceFileName);

    static constexpr uint16_t kTags[] = {271,   272,   306,   274,   282,   283,   296,   305,
                                         315,   318,   531,   319,   529,   532,   33432, 18246,
                                         40091, 40092, 40093, 40094, 40095, 34665, 34853};
    for (uint16_t tag : kTags) {
        const int32_t index = exif.FindTag(0, tag);
        if (index >= 0)
            target.CopyTag(0, index, PageIndex, exif);
    }

    if (TargetStream != nullptr) {
        if (TargetStream == SourceStream)
            TargetStream->SetPosition(sourcePosition);
        target.WriteStream(*TargetStream, -1);
    } else {
        target.WriteFile(TargetFileName, -1);
    }
    return true;
}

int64_t FindTiffHeader(plat::TStream& stream)
{
    TPositionGuard guard(stream);
    const int64_t size = stream.Size();
    std::vector<uint8_t> buf(size_t(std::clamp<int64_t>(size - stream.Position(), 0, kHeaderSearch)));
    const int64_t got = buf.empty() ? 0 : stream.Read(buf.data(), int64_t(buf.size()));
    for (int64_t i = 0; i + 8 <= got; ++i) {
        const uint8_t* p = buf.data() + i;
        bool le;
        if (p[0] == 'I' && p[1] == 'I')
            le = true;
        else if (p[0] == 'M' && p[1] == 'M')
            le = false;
        else
            continue;
        const uint32_t magic = le ? uint32_t(p[2] | p[3] << 8) : uint32_t(p[2] << 8 | p[3]);
        const uint32_t ifd = le ? uint32_t(p[4]) | uint32_t(p[5]) << 8 | uint32_t(p[6]) << 16 | uint32_t(p[7]) << 24
                                : uint32_t(p[4]) << 24 | uint32_t(p[5]) << 16 | uint32_t(p[6]) << 8 | uint32_t(p[7]);
        if (int64_t(ifd) < size && (magic == 42 || magic == 0x4F52 || magic == 0x5352))
            return i;
    }
    return -1;
}

void CopyExifParams(const TQXIOParams& s, TQXIOParams& d)
{
    d.EXIFTags = s.EXIFTags;
    d.EXIFImageDescription = s.EXIFImageDescription;
    d.EXIFMake = s.EXIFMake;
    d.EXIFModel = s.EXIFModel;
    d.SetEXIFOrientation(s.EXIFOrientation);
    d.SetEXIFXResolution(s.EXIFXResolution);
    d.SetEXIFYResolution(s.EXIFYResolution);
    d.EXIFResolutionUnit = s.EXIFResolutionUnit;
    d.EXIFSoftware = s.EXIFSoftware;
    d.EXIFXPRating = s.EXIFXPRating;
    d.EXIFXPTitle = s.EXIFXPTitle;
    d.EXIFXPComment = s.EXIFXPComment;
    d.EXIFXPAuthor = s.EXIFXPAuthor;
    d.EXIFXPKeywords = s.EXIFXPKeywords;
    d.EXIFXPSubject = s.EXIFXPSubject;
    d.EXIFArtist = s.EXIFArtist;
    d.EXIFDateTime = s.EXIFDateTime;
    for (int32_t i = 0; i < 2; ++i)
        d.SetEXIFWhitePoint(i, s.GetEXIFWhitePoint(i));
    for (int32_t i = 0; i < 6; ++i)
        d.SetEXIFPrimaryChromaticities(i, s.GetEXIFPrimaryChromaticities(i));
    for (int32_t i = 0; i < 3; ++i)
        d.SetEXIFYCbCrCoefficients(i, s.GetEXIFYCbCrCoefficients(i));
    d.EXIFYCbCrPositioning = s.EXIFYCbCrPositioning;
    for (int32_t i = 0; i < 6; ++i)
        d.SetEXIFReferenceBlackWhite(i, s.GetEXIFReferenceBlackWhite(i));

    d.EXIFCopyright = s.EXIFCopyright;
    d.SetEXIFExposureTime(s.EXIFExposureTime);
    d.SetEXIFFNumber(s.EXIFFNumber);
    d.SetEXIFExposureProgram(s.EXIFExposureProgram);
    for (int32_t i = 0; i < 2; ++i)
        d.SetEXIFISOSpeedRatings(i, s.GetEXIFISOSpeedRatings(i));
    d.EXIFExifVersion = s.EXIFExifVersion;
    d.EXIFDateTimeOriginal = s.EXIFDateTimeOriginal;
    d.EXIFDateTimeDigitized = s.EXIFDateTimeDigitized;

    d.SetEXIFCompressedBitsPerPixel(s.EXIFCompressedBitsPerPixel);
    d.SetEXIFShutterSpeedValue(s.EXIFShutterSpeedValue);
    d.SetEXIFApertureValue(s.EXIFApertureValue);
    d.SetEXIFBrightnessValue(s.EXIFBrightnessValue);
    d.SetEXIFExposureBiasValue(s.EXIFExposureBiasValue);
    d.SetEXIFMaxApertureValue(s.EXIFMaxApertureValue);
    d.SetEXIFSubjectDistance(s.EXIFSubjectDistance);
    d.SetEXIFMeteringMode(s.EXIFMeteringMode);
    d.SetEXIFLightSource(s.EXIFLightSource);
    d.SetEXIFFlash(s.EXIFFlash);
    d.SetEXIFFocalLength(s.EXIFFocalLength);

    d.EXIFSubsecTime = s.EXIFSubsecTime;
    d.EXIFSubsecTimeOriginal = s.EXIFSubsecTimeOriginal;
    d.EXIFSubsecTimeDigitized = s.EXIFSubsecTimeDigitized;
    d.EXIFFlashPixVersion = s.EXIFFlashPixVersion;
    d.SetEXIFColorSpace(s.EXIFColorSpace);
    d.SetEXIFPixelXDimension(s.EXIFPixelXDimension);
    d.SetEXIFPixelYDimension(s.EXIFPixelYDimension);
    d.EXIFRelatedSoundFile = s.EXIFRelatedSoundFile;
    d.SetEXIFFocalPlaneXResolution(s.EXIFFocalPlaneXResolution);
    d.SetEXIFFocalPlaneYResolution(s.EXIFFocalPlaneYResolution);
    d.SetEXIFFocalPlaneResolutionUnit(s.EXIFFocalPlaneResolutionUnit);
    d.SetEXIFExposureIndex(s.EXIFExposureIndex);
    d.SetEXIFSensingMethod(s.EXIFSensingMethod);
    d.SetEXIFFileSource(s.EXIFFileSource);
    d.SetEXIFSceneType(s.EXIFSceneType);

    d.EXIFUserComment = s.EXIFUserComment;
    d.EXIFUserCommentCode = s.EXIFUserCommentCode;
    d.EXIFMakerNote.Assign(&s.EXIFMakerNote);

    d.EXIFExposureMode = s.EXIFExposureMode;
    d.EXIFWhiteBalance = s.EXIFWhiteBalance;
    d.EXIFDigitalZoomRatio = s.EXIFDigitalZoomRatio;
    d.EXIFFocalLengthIn35mmFilm = s.EXIFFocalLengthIn35mmFilm;
    d.EXIFSceneCaptureType = s.EXIFSceneCaptureType;
    d.EXIFGainControl = s.EXIFGainControl;
    d.EXIFContrast = s.EXIFContrast;
    d.EXIFSaturation = s.EXIFSaturation;
    d.EXIFSharpness = s.EXIFSharpness;
    d.EXIFSubjectDistanceRange = s.EXIFSubjectDistanceRange;
    d.EXIFImageUniqueID = s.EXIFImageUniqueID;

    d.EXIFGPSVersionID = s.EXIFGPSVersionID;
    d.EXIFGPSLatitudeRef = s.EXIFGPSLatitudeRef;
    d.EXIFGPSLatitudeDegree = s.EXIFGPSLatitudeDegree;
    d.EXIFGPSLatitudeMinute = s.EXIFGPSLatitudeMinute;
    d.EXIFGPSLatitudeSecond = s.EXIFGPSLatitudeSecond;
    d.EXIFGPSLongitudeRef = s.EXIFGPSLongitudeRef;
    d.EXIFGPSLongitudeDegree = s.EXIFGPSLongitudeDegree;
    d.EXIFGPSLongitudeMinute = s.EXIFGPSLongitudeMinute;
    d.EXIFGPSLongitudeSecond = s.EXIFGPSLongitudeSecond;
    d.EXIFGPSAltitudeRef = s.EXIFGPSAltitudeRef;
    d.EXIFGPSAltitude = s.EXIFGPSAltitude;
    d.EXIFGPSTimeStampHour = s.EXIFGPSTimeStampHour;
    d.EXIFGPSTimeStampMinute = s.EXIFGPSTimeStampMinute;
    d.EXIFGPSTimeStampSecond = s.EXIFGPSTimeStampSecond;
    d.EXIFGPSSatellites = s.EXIFGPSSatellites;
    d.EXIFGPSStatus = s.EXIFGPSStatus;
    d.EXIFGPSMeasureMode = s.EXIFGPSMeasureMode;
    d.EXIFGPSDOP = s.EXIFGPSDOP;
    d.EXIFGPSSpeedRef = s.EXIFGPSSpeedRef;
    d.EXIFGPSSpeed = s.EXIFGPSSpeed;
    d.EXIFGPSTrackRef = s.EXIFGPSTrackRef;
    d.EXIFGPSTrack = s.EXIFGPSTrack;
    d.EXIFGPSImgDirectionRef = s.EXIFGPSImgDirectionRef;
    d.EXIFGPSImgDirection = s.EXIFGPSImgDirection;
    d.EXIFGPSMapDatum = s.EXIFGPSMapDatum;
    d.EXIFGPSDestLatitudeRef = s.EXIFGPSDestLatitudeRef;
    d.EXIFGPSDestLatitudeDegree = s.EXIFGPSDestLatitudeDegree;
    d.EXIFGPSDestLatitudeMinute = s.EXIFGPSDestLatitudeMinute;
    d.EXIFGPSDestLatitudeSecond = s.EXIFGPSDestLatitudeSecond;
    d.EXIFGPSDestLongitudeRef = s.EXIFGPSDestLongitudeRef;
    d.EXIFGPSDestLongitudeDegree = s.EXIFGPSDestLongitudeDegree;
    d.EXIFGPSDestLongitudeMinute = s.EXIFGPSDestLongitudeMinute;
    d.EXIFGPSDestLongitudeSecond = s.EXIFGPSDestLongitudeSecond;
    d.EXIFGPSDestBearingRef = s.EXIFGPSDestBearingRef;
    d.EXIFGPSDestBearing = s.EXIFGPSDestBearing;
    d.EXIFGPSDestDistanceRef = s.EXIFGPSDestDistanceRef;
    d.EXIFGPSDestDistance = s.EXIFGPSDestDistance;
    d.EXIFGPSDateStamp = s.EXIFGPSDateStamp;
}

}  // namespace imaging

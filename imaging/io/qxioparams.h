// TQXIOParams: everything about an image but its pixels, carried between a file and a TQXBitmap.
// Readers fill it (size, depth, resolution, palette, the format's own settings, metadata);
// writers take their options and metadata from it.
//
// The plain values live in TQXIOParamsFields, which copies and compares as a whole; the class
// adds the owned objects and the few values that a copy of the block leaves alone. Fields are
// public and keep their file-format meaning; the setters below exist where one value lives in
// several fields that must agree.
#pragma once

#include "imaging/core/qxdicomtags.h"
#include "imaging/core/qxkutils.h"
#include "imaging/core/qxmarkers.h"
#include "imaging/core/qxtagshandler.h"
#include "platform/datetime.h"
#include "platform/object.h"
#include "platform/types.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace plat {
class TStream;
}

namespace imaging {

class TQXBitmap;
class TQXICC;
class TQXImagingAnnot;
class TVantrelIO;

// ---- LZW routines the GIF and TIFF codecs reach through the block ------------------------------

struct TTIFFLZWDecState;
struct TTIFFLZWEncState;

// Reads the minimum code size and the data sub-blocks at the position into width x height
// indexes; on failure the position is put back.
using TGIFLZWDecompressProc = void (*)(plat::TStream& Stream, int32_t Height, int32_t Width, bool Interlaced,
                                       uint8_t* Buffer);
// Writes the minimum code size, the data sub-blocks and the terminator for the indexes.
using TGIFLZWCompressProc = void (*)(plat::TStream& Stream, int32_t Height, int32_t Width, bool Interlaced,
                                     const uint8_t* Buffer, int32_t BitsPerPixel);
// Decodes one row of one strip or tile per call, reading no byte past SourceLength (the bytes
// that remain of the strip); a null source frees the state.
using TTIFFLZWDecompressProc = uint8_t* (*)(const uint8_t* Source, int64_t SourceLength, int32_t RowBytes,
                                            TTIFFLZWDecState*& State, int32_t FillOrder);
// Encodes count more bytes; null data finishes the stream and frees the state.
using TTIFFLZWCompressProc = void (*)(const uint8_t* Data, int32_t Count, plat::TStream& Stream,
                                      TTIFFLZWEncState*& State);

// Engine-wide resolution (dots per inch) given to blocks that have an owner, used by the JPEG
// writer when a block says 0 and by the PNG reader when a file says nothing. 300 until the view
// unit's start sets them.
extern int32_t DefaultDpiX;
extern int32_t DefaultDpiY;

// Width and height of one image the icon writer puts into a file.
struct TQXICOSize {
    int32_t Width = 0;
    int32_t Height = 0;
    friend bool operator==(const TQXICOSize&, const TQXICOSize&) = default;
};

// Colours as they lie in files and palettes (blue, green, red).
constexpr TQXRGB kQXBlack{0, 0, 0};
constexpr TQXRGB kQXWhite{255, 255, 255};

// The plain values of the block, in the order of the block's groups. Comments give a field's
// meaning where its name does not; codes are those of the file formats named.
struct TQXIOParamsFields {
    // ---- General
    int32_t BitsPerSample = 0;
    plat::WideString FileName;
    int32_t SamplesPerPixel = 0;
    int32_t Width = 0;
    int32_t Height = 0;
    int32_t DpiX = 0;
    int32_t DpiY = 0;
    int32_t FileType = 0;    // TQXFileType of the last file read or written
    int32_t ImageIndex = 0;  // page, frame or icon to read
    int32_t ImageCount = 0;
    bool LoadEXIFThumbnail = false;
    // The data is a bare resource: a DIB without file header, one icon or cursor without directory.
    bool IsResource = false;
    bool AdjustOrientation = false;
    int32_t StoredWidth = 0;  // as stored, before any scaling on read
    int32_t StoredHeight = 0;

    // ---- TIFF
    // 0 none, 1 CCITT Huffman, 2 G3 1-D, 3 G3 2-D, 4 G4, 5 LZW, 6 old JPEG, 7 JPEG, 8 PackBits,
    // 9 Deflate, 10 Adobe Deflate, 11 any other (read only).
    uint8_t TIFFCompression = 0;
    int32_t TIFFImageIndex = 0;
    int32_t TIFFSubIndex = 0;  // 0 or more: that SubIFD of the page instead of the page
    uint8_t TIFFPhotometric = 0;  // tag 262; 7 stands for CIELab (code 8)
    int32_t TIFFPlanarConfig = 0;
    int32_t TIFFXPos = 0;  // tags 286, 287 in pixels
    int32_t TIFFYPos = 0;
    int32_t TIFFGetTile = 0;  // -1 whole image; else the tile size is the image size
    plat::ByteString TIFFDocumentName;
    plat::ByteString TIFFImageDescription;
    plat::ByteString TIFFPageName;
    int32_t TIFFPageNumber = 0;  // tag 297
    int32_t TIFFPageCount = 0;
    int32_t TIFFOrientation = 0;  // tag 274; kept equal to EXIFOrientation by the setters
    TTIFFLZWDecompressProc TIFFLZWDecompress = nullptr;  // null: LZW pages fail
    TTIFFLZWCompressProc TIFFLZWCompress = nullptr;
    bool TIFFAdjustOrientation = false;
    int32_t TIFFJPEGQuality = 0;
    uint8_t TIFFJPEGColorSpace = 0;  // coded as JPEGColorSpace
    int32_t TIFFZIPCompression = 0;  // 0 fastest, 1 normal, 2 maximum
    int32_t TIFFImageCount = 0;
    int32_t TIFFFillOrder = 0;
    bool TIFFByteOrder = false;  // true for "II"

    // ---- DCX
    int32_t DCXImageIndex = 0;

    // ---- GIF
    plat::ByteString GIFVersion;
    int32_t GIFImageIndex = 0;
    int32_t GIFXPos = 0;
    int32_t GIFYPos = 0;
    int32_t GIFDelayTime = 0;  // hundredths of a second
    bool GIFTranspFlag = false;
    TQXRGB GIFTranspColor{};
    bool GIFInterlaced = false;
    int32_t GIFWinWidth = 0;
    int32_t GIFWinHeight = 0;
    TQXRGB GIFBackground{};
    int32_t GIFRatio = 0;
    std::vector<plat::ByteString> GIFComments;
    uint8_t GIFAction = 0;  // disposal method
    TGIFLZWDecompressProc GIFLZWDecompress = nullptr;
    TGIFLZWCompressProc GIFLZWCompress = nullptr;
    int32_t GIFImageCount = 0;

    // ---- JPEG
    uint8_t JPEGColorSpace = 0;  // 1 grey, 2 YCbCr, 3 CMYK, 4 YCCK, other RGB
    int32_t JPEGQuality = 0;
    uint8_t JPEGDCTMethod = 0;          // 0 slow integer, 1 fast integer, 2 float
    uint8_t JPEGChromaSubsampling = 0;  // 0 2x1, 1 2x2, 2 1x1
    bool JPEGOptimalHuffman = false;
    int32_t JPEGSmooth = 0;
    bool JPEGProgressive = false;
    uint8_t JPEGScale = 0;  // 0 automatic, 1 full, 2 half, 3 quarter, 4 eighth
    int32_t JPEGScaleUsed = 0;
    bool JPEGAdjustOrientation = false;
    bool JPEGLoadEXIFThumbnail = false;

    // ---- JPEG 2000
    uint8_t J2000ColorSpace = 0;  // 0 grey, 1 colour
    double J2000Rate = 0;
    uint8_t J2000ScalableBy = 0;  // 0 " prg=lrcp", 1 " prg=rlcp"

    // ---- PCX and BMP
    int32_t PCXVersion = 0;
    bool PCXCompression = false;
    uint8_t BMPVersion = 0;  // 0 or 1 40-byte header, 2 core header, 3 64-byte header
    uint8_t BMPCompression = 0;
    bool BMPWriteAlpha = false;

    // ---- Icon and cursor
    int32_t ICOImageIndex = 0;
    TQXRGB ICOBackground{};
    int32_t CURImageIndex = 0;
    int32_t CURXHotSpot = 0;
    int32_t CURYHotSpot = 0;
    TQXRGB CURBackground{};

    // ---- PNG
    bool PNGInterlaced = false;
    TQXRGB PNGBackground{};
    uint8_t PNGFilter = 0;  // 0 none, 1 sub, 2 Paeth
    int32_t PNGCompression = 0;
    std::vector<plat::ByteString> PNGTextKeys;
    std::vector<plat::ByteString> PNGTextValues;  // paired by position with the keys

    // ---- TGA
    int32_t TGAXPos = 0;
    int32_t TGAYPos = 0;
    bool TGACompressed = false;
    plat::ByteString TGAImageID;
    plat::ByteString TGAAuthor;
    plat::TDateTime TGADate = 0;
    plat::ByteString TGAJobName;
    TQXRGB TGABackground{};
    double TGAAspectRatio = 0;
    double TGAGamma = 0;
    bool TGAGrayLevel = false;

    // ---- Metadata
    std::vector<plat::ByteString> PXMComments;
    std::vector<int32_t> EXIFTags;  // the EXIF tags that hold a value
    bool HasEXIFData = false;
    int32_t EXIFOrientation = 0;

    // EXIF and GPS values. A tag the file lacks holds its absent marker (see ResetEXIF).
    plat::ByteString EXIFImageDescription;
    plat::ByteString EXIFMake;
    plat::ByteString EXIFModel;
    double EXIFXResolution = 0;
    double EXIFYResolution = 0;
    int32_t EXIFResolutionUnit = 0;
    plat::ByteString EXIFSoftware;
    plat::ByteString EXIFArtist;
    plat::ByteString EXIFDateTime;
    std::array<double, 2> EXIFWhitePoint{};
    std::array<double, 6> EXIFPrimaryChromaticities{};
    std::array<double, 3> EXIFYCbCrCoefficients{};
    int32_t EXIFYCbCrPositioning = 0;
    std::array<double, 6> EXIFReferenceBlackWhite{};
    plat::ByteString EXIFCopyright;
    double EXIFExposureTime = 0;
    double EXIFFNumber = 0;
    int32_t EXIFExposureProgram = 0;
    std::array<int32_t, 2> EXIFISOSpeedRatings{};
    plat::ByteString EXIFExifVersion;
    plat::ByteString EXIFDateTimeOriginal;
    plat::ByteString EXIFDateTimeDigitized;
    double EXIFCompressedBitsPerPixel = 0;
    double EXIFShutterSpeedValue = 0;
    double EXIFApertureValue = 0;
    double EXIFBrightnessValue = 0;
    double EXIFExposureBiasValue = 0;
    double EXIFMaxApertureValue = 0;
    double EXIFSubjectDistance = 0;
    int32_t EXIFMeteringMode = 0;
    int32_t EXIFLightSource = 0;
    int32_t EXIFFlash = 0;
    double EXIFFocalLength = 0;
    plat::ByteString EXIFSubsecTime;
    plat::ByteString EXIFSubsecTimeOriginal;
    plat::ByteString EXIFSubsecTimeDigitized;
    plat::ByteString EXIFFlashPixVersion;
    int32_t EXIFColorSpace = 0;
    int32_t EXIFPixelXDimension = 0;
    int32_t EXIFPixelYDimension = 0;
    plat::ByteString EXIFRelatedSoundFile;
    double EXIFFocalPlaneXResolution = 0;
    double EXIFFocalPlaneYResolution = 0;
    int32_t EXIFFocalPlaneResolutionUnit = 0;
    double EXIFExposureIndex = 0;
    int32_t EXIFSensingMethod = 0;
    int32_t EXIFFileSource = 0;
    int32_t EXIFSceneType = 0;
    plat::WideString EXIFUserComment;
    plat::ByteString EXIFUserCommentCode;  // the comment's character-code prefix
    int32_t EXIFXPRating = 0;
    plat::WideString EXIFXPTitle;
    plat::WideString EXIFXPComment;
    plat::WideString EXIFXPAuthor;
    plat::WideString EXIFXPKeywords;
    plat::WideString EXIFXPSubject;
    int32_t EXIFExposureMode = 0;
    int32_t EXIFWhiteBalance = 0;
    double EXIFDigitalZoomRatio = 0;
    int32_t EXIFFocalLengthIn35mmFilm = 0;
    int32_t EXIFSceneCaptureType = 0;
    int32_t EXIFGainControl = 0;
    int32_t EXIFContrast = 0;
    int32_t EXIFSaturation = 0;
    int32_t EXIFSharpness = 0;
    int32_t EXIFSubjectDistanceRange = 0;
    plat::ByteString EXIFImageUniqueID;
    plat::ByteString EXIFGPSVersionID;  // the four bytes as text
    plat::ByteString EXIFGPSLatitudeRef;
    double EXIFGPSLatitudeDegree = 0;
    double EXIFGPSLatitudeMinute = 0;
    double EXIFGPSLatitudeSecond = 0;
    plat::ByteString EXIFGPSLongitudeRef;
    double EXIFGPSLongitudeDegree = 0;
    double EXIFGPSLongitudeMinute = 0;
    double EXIFGPSLongitudeSecond = 0;
    plat::ByteString EXIFGPSAltitudeRef;  // the number as decimal text
    double EXIFGPSAltitude = 0;
    double EXIFGPSTimeStampHour = 0;
    double EXIFGPSTimeStampMinute = 0;
    double EXIFGPSTimeStampSecond = 0;
    plat::ByteString EXIFGPSSatellites;
    plat::ByteString EXIFGPSStatus;
    plat::ByteString EXIFGPSMeasureMode;
    double EXIFGPSDOP = 0;
    plat::ByteString EXIFGPSSpeedRef;
    double EXIFGPSSpeed = 0;
    plat::ByteString EXIFGPSTrackRef;
    double EXIFGPSTrack = 0;
    plat::ByteString EXIFGPSImgDirectionRef;
    double EXIFGPSImgDirection = 0;
    plat::ByteString EXIFGPSMapDatum;
    plat::ByteString EXIFGPSDestLatitudeRef;
    double EXIFGPSDestLatitudeDegree = 0;
    double EXIFGPSDestLatitudeMinute = 0;
    double EXIFGPSDestLatitudeSecond = 0;
    plat::ByteString EXIFGPSDestLongitudeRef;
    double EXIFGPSDestLongitudeDegree = 0;
    double EXIFGPSDestLongitudeMinute = 0;
    double EXIFGPSDestLongitudeSecond = 0;
    plat::ByteString EXIFGPSDestBearingRef;
    double EXIFGPSDestBearing = 0;
    plat::ByteString EXIFGPSDestDistanceRef;
    double EXIFGPSDestDistance = 0;
    plat::ByteString EXIFGPSDateStamp;

    // ---- Video
    int32_t AVIFrameCount = 0;
    int32_t AVIFrameDelay = 0;  // milliseconds per frame

    // ---- PostScript and PDF (points, 1/72 inch)
    int32_t PSPaperWidth = 0;
    int32_t PSPaperHeight = 0;
    uint8_t PSCompression = 0;  // 0 run-length, 1 G4, 2 G3 2-D, 3 JPEG
    plat::ByteString PSTitle;
    int32_t PDFPaperWidth = 0;
    int32_t PDFPaperHeight = 0;
    uint8_t PDFCompression = 0;
    plat::ByteString PDFTitle;
    plat::ByteString PDFAuthor;
    plat::ByteString PDFSubject;
    plat::ByteString PDFKeywords;
    plat::ByteString PDFCreator;
    plat::ByteString PDFProducer;

    // ---- Camera RAW
    bool RAWHalfSize = false;
    double RAWGamma = 0;
    double RAWBright = 0;
    double RAWRedScale = 0;
    double RAWBlueScale = 0;
    bool RAWQuickInterpolate = false;
    bool RAWUseAutoWB = false;
    bool RAWUseCameraWB = false;
    bool RAWFourColorRGB = false;
    plat::ByteString RAWCamera;
    bool RAWLoadThumbnail = false;
    bool RAWAutoAdjustColors = false;
    bool RAWOutput48Bit = false;  // keep 16 bits per channel

    // ---- Headerless raw pixels
    bool RawBitmapChannelOrder = false;  // false: each pixel's channels are reversed after reading
    bool RawBitmapPlanar = false;
    int32_t RawBitmapRowAlign = 0;  // bits
    int32_t RawBitmapHeaderSize = 0;
    uint8_t RawBitmapDataFormat = 0;  // 0 raw bytes, 1 and 2 text numbers

    // ---- Layers and HD Photo
    bool PSDLoadLayers = false;
    bool PSDReplaceLayers = false;
    double HDPQuality = 0;
    bool HDPLossless = false;
    plat::ByteString XMPInfo;

    // ---- Trailing general fields
    bool NativePixelFormat = false;  // keep 16-bit, grey and paletted formats
    // The file's colour table; its size is the entry count, so no reader can index past it.
    std::vector<TQXRGB> Palette;
    // The icon writer's sizes; the list ends before the first height of 0 or less.
    std::array<TQXICOSize, 16> ICOSizes{};
    std::array<int32_t, 16> ICOBitCount{};

    friend bool operator==(const TQXIOParamsFields&, const TQXIOParamsFields&) = default;
};

class TQXIOParams : public plat::TObject, public TQXIOParamsFields {
public:
    // owner: the component whose view follows resolution changes; not owned, may be null.
    explicit TQXIOParams(TVantrelIO* owner = nullptr);
    ~TQXIOParams() override;
    TQXIOParams(const TQXIOParams&) = delete;
    TQXIOParams& operator=(const TQXIOParams&) = delete;

    TVantrelIO* Owner = nullptr;

    // Set by the JPEG reader for each read; copies of the block leave them alone.
    int32_t JPEGWarningTotal = 0;
    int32_t JPEGWarningCode = 0;
    // Set by the media-file reader; copies of the block leave them alone.
    int32_t MediaFileFrameCount = 0;
    int32_t MediaFileFrameDelay = 0;

    // The EXIF thumbnail; null when the file has none.
    std::unique_ptr<TQXBitmap> EXIFThumbnail;

    // ---- Owned metadata holders
    // APPn and COM segments of a JPEG file; the writer writes them back, APP14 excepted.
    TQXMarkerList JPEGMarkers;
    TQXIPTCInfoList IPTCInfo;
    // Data elements of the last DICOM file.
    TQXDICOMTags DICOMTags;
    // TIFF annotations; null until GetImagingAnnot.
    std::unique_ptr<TQXImagingAnnot> ImagingAnnot;
    // The EXIF maker note (tag 37500).
    TQXTagsHandler EXIFMakerNote;
    // The profile embedded in the file read, or to embed on write.
    std::unique_ptr<TQXICC> InputICC;
    // The system's sRGB profile.
    std::unique_ptr<TQXICC> DefaultICC;
    // Target profile of the CMYK to RGB conversion.
    std::unique_ptr<TQXICC> OutputICC;

    // Lazy getters: the object is made on first use (annotations with this block as parent, the
    // input and output profiles empty, the default profile loaded with sRGB), never null.
    TQXImagingAnnot& GetImagingAnnot();
    TQXICC& GetInputICC();
    TQXICC& GetDefaultICC();
    TQXICC& GetOutputICC();

    int32_t PaletteCount() const { return static_cast<int32_t>(Palette.size()); }
    void FreePalette() { Palette.clear(); Palette.shrink_to_fit(); }

    // Every field to its default.
    void SetDefaultParams();
    // Clears the metadata a reader is about to fill; options, sizes, resolution and palette stay.
    void ResetInfo();
    // Every EXIF and GPS value to its absent marker, no thumbnail, and the first "Exif" APP1
    // segment out of the JPEG markers.
    void ResetEXIF();
    // Copy of every field but Owner, the JPEG warnings and the media-file frame values.
    void Assign(const TQXIOParams& source);
    // Copy of the encoding options only.
    void AssignCompressionInfo(const TQXIOParams& source);

    // Setters that keep the per-format copies of one value equal.
    void SetImageIndex(int32_t value);
    void SetImageCount(int32_t value);
    void SetAdjustOrientation(bool value);
    void SetLoadEXIFThumbnail(bool value);
    void SetRAWLoadThumbnail(bool value);
    void SetTIFFOrientation(int32_t value);
    void SetEXIFOrientation(int32_t value);

    // The resolution in dots per inch, also held as the EXIF resolution.
    void SetDpiX(int32_t value);
    void SetDpiY(int32_t value);
    // Dpi takes the value truncated toward zero (held to the 32-bit range, NaN as 0); the EXIF
    // resolution keeps it exactly.
    void SetEXIFXResolution(double value);
    void SetEXIFYResolution(double value);

    // One element of the EXIF arrays; an index out of range is ignored (get answers 0).
    void SetEXIFISOSpeedRatings(int32_t index, int32_t value);
    int32_t GetEXIFISOSpeedRatings(int32_t index) const;
    void SetEXIFReferenceBlackWhite(int32_t index, double value);
    double GetEXIFReferenceBlackWhite(int32_t index) const;
    void SetEXIFWhitePoint(int32_t index, double value);
    double GetEXIFWhitePoint(int32_t index) const;
    void SetEXIFPrimaryChromaticities(int32_t index, double value);
    double GetEXIFPrimaryChromaticities(int32_t index) const;
    void SetEXIFYCbCrCoefficients(int32_t index, double value);
    double GetEXIFYCbCrCoefficients(int32_t index) const;

    // EXIFTags upkeep: add unless listed, remove when listed.
    void AddEXIFTag(int32_t tag);
    void RemoveEXIFTag(int32_t tag);

    // Setters that keep EXIFTags in step: the tag is listed exactly when the value differs from
    // its absent marker.
    void SetEXIFExposureTime(double value);
    void SetEXIFFNumber(double value);
    void SetEXIFExposureProgram(int32_t value);
    void SetEXIFCompressedBitsPerPixel(double value);
    void SetEXIFShutterSpeedValue(double value);
    void SetEXIFApertureValue(double value);
    void SetEXIFBrightnessValue(double value);
    void SetEXIFExposureBiasValue(double value);
    void SetEXIFMaxApertureValue(double value);
    void SetEXIFSubjectDistance(double value);
    void SetEXIFMeteringMode(int32_t value);
    void SetEXIFLightSource(int32_t value);
    void SetEXIFFlash(int32_t value);
    void SetEXIFFocalLength(double value);
    void SetEXIFColorSpace(int32_t value);
    void SetEXIFPixelXDimension(int32_t value);
    void SetEXIFPixelYDimension(int32_t value);
    void SetEXIFFocalPlaneXResolution(double value);
    void SetEXIFFocalPlaneYResolution(double value);
    void SetEXIFFocalPlaneResolutionUnit(int32_t value);
    void SetEXIFExposureIndex(double value);
    void SetEXIFSensingMethod(int32_t value);
    void SetEXIFFileSource(int32_t value);
    void SetEXIFSceneType(int32_t value);

private:
    template <typename T>
    void SetTracked(T& field, T value, int32_t tag, T absent);
};

}  // namespace imaging

/*
 * Keeps an image's parameter block in order: its defaults, its resets, its copies, and the setters
 * that hold duplicated values equal. SetDefaultParams sets every group of fields and calls
 * ResetEXIF near its end; ResetEXIF returns every EXIF and GPS value to the marker that means
 * absent and takes the Exif APP1 segment out of the JPEG markers. ResetInfo clears only the
 * metadata a reader will fill. Assign copies the plain fields in one assignment, then calls the
 * setters again so the owner's view and the per-format copies agree, and copies each owned holder
 * in depth. The tracked EXIF setters keep EXIFTags listing a tag exactly when its value differs
 * from the marker ResetEXIF writes.
 */
#include "imaging/io/qxioparams.h"

#include "imaging/core/qxbitmap.h"
#include "imaging/core/qxicc.h"
#include "imaging/core/qximagingannot.h"
#include "imaging/io/vantrelio.h"
#include "imaging/io/vantrelio_registry.h"
#include "platform/graphics.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace imaging {

// These globals are read only by SetDefaultParams, and only for blocks that have an owner;
// changing them later does not touch blocks that already exist.
int32_t DefaultDpiX = 300;
int32_t DefaultDpiY = 300;

namespace {

// A double from a file as a 32-bit count: truncated toward zero, held to the range, NaN as 0.
int32_t TruncToInt32(double value) {
    // std::clamp passes NaN through unchanged, because every comparison with NaN is false, and
    // converting NaN to an integer is undefined, so it is caught before the clamp.
    if (std::isnan(value))
        return 0;
    constexpr double lo = std::numeric_limits<int32_t>::min();
    constexpr double hi = std::numeric_limits<int32_t>::max();
    // Clamping before the cast keeps the conversion defined: 3e10 gives 2147483647, and -7.9
    // truncates to -7.
    return static_cast<int32_t>(std::trunc(std::clamp(value, lo, hi)));
}

// A negative index is rejected before the cast to size_t, so it cannot wrap to a large unsigned
// value and pass the bound check.
template <typename T, size_t N>
void SetElement(std::array<T, N>& array, int32_t index, T value) {
    if (index >= 0 && static_cast<size_t>(index) < N)
        array[static_cast<size_t>(index)] = value;
}

// An index outside 0..N-1 reads T{}, which is 0 for the int and double arrays used here.
template <typename T, size_t N>
T GetElement(const std::array<T, N>& array, int32_t index) {
    return index >= 0 && static_cast<size_t>(index) < N ? array[static_cast<size_t>(index)] : T{};
}

}  // namespace

// Owner is set in the initializer before SetDefaultParams runs, so an owner already receives
// ParamsDpiChanged for both axes during construction.
TQXIOParams::TQXIOParams(TVantrelIO* owner) : Owner(owner) {
    SetDefaultParams();
}

// Defined here rather than in the header because the unique_ptr members hold types the header only
// forward-declares, and their destructors need the complete types included above.
TQXIOParams::~TQXIOParams() = default;

void TQXIOParams::SetDefaultParams() {
    // The order matters where a later step overwrites an earlier one: the orientation and the EXIF
    // resolution set here end as ResetEXIF leaves them.
    FreePalette();
    FileName.clear();
    FileType = 0;
    BitsPerSample = 8;
    SamplesPerPixel = 3;
    NativePixelFormat = false;

    // Size and resolution follow the owner; a block without one keeps them.
    if (Owner != nullptr) {
        // With no owner, or an owner without a bitmap, Width and Height keep whatever they held
        // before, and so does the resolution below.
        if (plat::TBitmap* picture = Owner->GetTBitmap()) {
            Width = picture->Width();
            Height = picture->Height();
        }
        // Each call also writes the EXIF resolution and notifies the owner; the later ResetEXIF
        // sets the EXIF resolution back to 0 and leaves DpiX and DpiY at 300.
        SetDpiX(DefaultDpiX);
        SetDpiY(DefaultDpiY);
    }

    ImageIndex = 0;
    ImageCount = 0;
    LoadEXIFThumbnail = false;
    IsResource = false;
    AdjustOrientation = false;
    GIFVersion = "GIF89a";
    // This makes the TIFF, DCX, GIF, ICO and CUR indexes 0 as well as ImageIndex.
    SetImageIndex(0);

    GIFXPos = 0;
    GIFYPos = 0;
    GIFDelayTime = 0;
    GIFTranspFlag = false;
    GIFTranspColor = kQXBlack;
    GIFInterlaced = false;
    GIFWinWidth = 0;
    GIFWinHeight = 0;
    GIFBackground = kQXBlack;
    GIFRatio = 0;
    GIFLZWDecompress = GIFLZWDecompressHook;
    GIFLZWCompress = GIFLZWCompressHook;
    GIFImageCount = 0;
    GIFComments.clear();
    GIFAction = 2;

    TIFFCompression = 0;
    // -1 selects the page itself rather than one of its SubIFDs.
    TIFFSubIndex = -1;
    TIFFPhotometric = 2;
    TIFFPlanarConfig = 1;
    TIFFXPos = 0;
    TIFFYPos = 0;
    TIFFGetTile = -1;
    TIFFDocumentName.clear();
    TIFFImageDescription.clear();
    TIFFPageName.clear();
    TIFFPageNumber = -1;
    TIFFPageCount = -1;
    // This sets EXIFOrientation to 1 as well, but ResetEXIF later writes 0 there, so the block
    // ends with TIFFOrientation 1 and EXIFOrientation 0.
    SetTIFFOrientation(1);
    TIFFLZWDecompress = TIFFLZWDecompressHook;
    TIFFLZWCompress = TIFFLZWCompressHook;
    TIFFAdjustOrientation = false;
    TIFFJPEGQuality = 80;
    TIFFJPEGColorSpace = 2;
    TIFFZIPCompression = 1;
    TIFFImageCount = 0;
    TIFFFillOrder = 1;
    TIFFByteOrder = true;

    JPEGColorSpace = 2;
    JPEGQuality = 80;
    JPEGDCTMethod = 0;
    JPEGChromaSubsampling = 1;
    JPEGOptimalHuffman = false;
    JPEGSmooth = 0;
    JPEGProgressive = false;
    JPEGScale = 1;
    JPEGScaleUsed = 1;
    JPEGAdjustOrientation = false;
    StoredWidth = 0;
    StoredHeight = 0;
    // This repeats the false written to LoadEXIFThumbnail above, and also clears the JPEG copy of
    // the flag.
    SetLoadEXIFThumbnail(false);
    // Clearing every marker here leaves ResetEXIF's marker search below with nothing to remove.
    JPEGMarkers.Clear();

    J2000ColorSpace = 1;
    J2000Rate = 1.0;
    J2000ScalableBy = 0;
    BMPVersion = 1;
    BMPCompression = 0;
    BMPWriteAlpha = false;
    PCXVersion = 5;
    PCXCompression = true;
    ICOBackground = kQXWhite;
    CURBackground = kQXWhite;
    CURXHotSpot = 0;
    CURYHotSpot = 0;
    // Because the icon writer's list stops at the first height of 0 or less, blanking all sixteen
    // entries and then setting the first gives a list of one 64 x 64 image at 8 bits.
    ICOSizes.fill(TQXICOSize{});
    ICOSizes[0] = TQXICOSize{64, 64};
    ICOBitCount.fill(0);
    ICOBitCount[0] = 8;
    PNGInterlaced = false;
    PNGBackground = kQXBlack;
    PNGFilter = 0;
    PNGCompression = 5;
    PNGTextKeys.clear();
    PNGTextValues.clear();
    DICOMTags.Clear();
    PSDLoadLayers = false;
    PSDReplaceLayers = true;
    HDPQuality = 0.9;
    HDPLossless = false;

    TGAXPos = 0;
    TGAYPos = 0;
    TGACompressed = true;
    TGAImageID.clear();
    TGAAuthor.clear();
    TGADate = plat::Date();
    TGAJobName.clear();
    TGABackground = kQXBlack;
    TGAAspectRatio = 1.0;
    TGAGamma = 2.2;
    TGAGrayLevel = false;

    AVIFrameCount = 0;
    AVIFrameDelay = 0;
    IPTCInfo.Clear();
    IPTCInfo.SetUserChanged(false);  // emptied for a new image, not edited by anyone
    PXMComments.clear();

    // This must run after the orientation and resolution setters above, because it overwrites the
    // EXIF copies they wrote.
    ResetEXIF();

    // At 72 points to the inch, 595 x 842 points is about 8.26 x 11.69 inches.
    PSPaperWidth = 595;
    PSPaperHeight = 842;
    PSCompression = 1;
    PSTitle = "No Title";
    PDFPaperWidth = 595;
    PDFPaperHeight = 842;
    PDFCompression = 2;
    PDFTitle.clear();
    PDFAuthor.clear();
    PDFSubject.clear();
    PDFKeywords.clear();
    PDFCreator.clear();
    PDFProducer.clear();

    // Dropping the default profile means the next GetDefaultICC builds a fresh one and loads sRGB
    // into it again.
    ImagingAnnot.reset();
    InputICC.reset();
    DefaultICC.reset();
    OutputICC.reset();

    RAWHalfSize = false;
    RAWGamma = 0.6;
    RAWBright = 1.0;
    RAWRedScale = 1.0;
    RAWBlueScale = 1.0;
    RAWQuickInterpolate = true;
    RAWUseAutoWB = false;
    RAWUseCameraWB = false;
    RAWFourColorRGB = false;
    RAWCamera.clear();
    SetRAWLoadThumbnail(false);
    RAWAutoAdjustColors = false;
    RAWOutput48Bit = false;
    RawBitmapChannelOrder = false;
    RawBitmapPlanar = false;
    RawBitmapRowAlign = 8;
    RawBitmapHeaderSize = 0;
    RawBitmapDataFormat = 0;
    XMPInfo.clear();
}

// The encoding options, size, resolution, palette, output profile and default profile all survive;
// only the embedded input profile goes with the old file's metadata.
void TQXIOParams::ResetInfo() {
    IPTCInfo.Clear();
    IPTCInfo.SetUserChanged(false);  // emptied for a new image, not edited by anyone
    ImagingAnnot.reset();
    JPEGMarkers.Clear();
    ResetEXIF();
    DICOMTags.Clear();
    GIFComments.clear();
    PNGTextKeys.clear();
    PNGTextValues.clear();
    TIFFDocumentName.clear();
    TIFFImageDescription.clear();
    TIFFPageName.clear();
    TGAImageID.clear();
    TGAAuthor.clear();
    TGAJobName.clear();
    PXMComments.clear();
    XMPInfo.clear();
    InputICC.reset();
}

void TQXIOParams::ResetEXIF() {
    // The tag list is emptied directly instead of through the tracked setters, which matches the
    // absent markers written below.
    EXIFTags.clear();
    HasEXIFData = false;
    EXIFThumbnail.reset();
    EXIFOrientation = 0;

    EXIFImageDescription.clear();
    EXIFMake.clear();
    EXIFModel.clear();
    // 0 is the absent marker for the resolution values; the SetDpiX and SetDpiY setters write a
    // real value here.
    EXIFXResolution = 0;
    EXIFYResolution = 0;
    EXIFResolutionUnit = 0;
    EXIFSoftware.clear();
    EXIFArtist.clear();
    EXIFDateTime.clear();
    EXIFWhitePoint.fill(-1);
    EXIFPrimaryChromaticities.fill(-1);
    EXIFYCbCrCoefficients.fill(-1);
    EXIFYCbCrPositioning = -1;
    EXIFReferenceBlackWhite.fill(-1);
    EXIFCopyright.clear();
    EXIFExposureTime = -1;
    EXIFFNumber = -1;
    EXIFExposureProgram = -1;
    EXIFISOSpeedRatings.fill(0);
    EXIFExifVersion.clear();
    EXIFDateTimeOriginal.clear();
    EXIFDateTimeDigitized.clear();
    EXIFCompressedBitsPerPixel = 0;
    EXIFShutterSpeedValue = -1;
    EXIFApertureValue = -1;
    // These three values can legitimately be negative, so their absent marker is -1000 rather than
    // -1; the tracked setters use the same marker.
    EXIFBrightnessValue = -1000;
    EXIFExposureBiasValue = -1000;
    EXIFMaxApertureValue = -1000;
    EXIFSubjectDistance = -1;
    EXIFMeteringMode = -1;
    EXIFLightSource = -1;
    EXIFFlash = -1;
    EXIFFocalLength = -1;
    EXIFSubsecTime.clear();
    EXIFSubsecTimeOriginal.clear();
    EXIFSubsecTimeDigitized.clear();
    EXIFFlashPixVersion.clear();
    EXIFColorSpace = -1;
    EXIFPixelXDimension = 0;
    EXIFPixelYDimension = 0;
    EXIFRelatedSoundFile.clear();
    EXIFFocalPlaneXResolution = -1;
    EXIFFocalPlaneYResolution = -1;
    EXIFFocalPlaneResolutionUnit = -1;
    EXIFExposureIndex = -1;
    EXIFSensingMethod = -1;
    EXIFFileSource = -1;
    EXIFSceneType = -1;
    EXIFUserComment.clear();
    EXIFUserCommentCode.clear();
    EXIFXPRating = -1;
    EXIFXPTitle.clear();
    EXIFXPComment.clear();
    EXIFXPAuthor.clear();
    EXIFXPKeywords.clear();
    EXIFXPSubject.clear();
    EXIFExposureMode = -1;
    EXIFWhiteBalance = -1;
    EXIFDigitalZoomRatio = -1;
    EXIFFocalLengthIn35mmFilm = -1;
    EXIFSceneCaptureType = -1;
    EXIFGainControl = -1;
    EXIFContrast = -1;
    EXIFSaturation = -1;
    EXIFSharpness = -1;
    EXIFSubjectDistanceRange = -1;
    EXIFImageUniqueID.clear();
    EXIFMakerNote.Clear();

    EXIFGPSVersionID.clear();
    EXIFGPSLatitudeRef.clear();
    EXIFGPSLatitudeDegree = 0;
    EXIFGPSLatitudeMinute = 0;
    EXIFGPSLatitudeSecond = 0;
    EXIFGPSLongitudeRef.clear();
    EXIFGPSLongitudeDegree = 0;
    EXIFGPSLongitudeMinute = 0;
    EXIFGPSLongitudeSecond = 0;
    EXIFGPSAltitudeRef.clear();
    EXIFGPSAltitude = 0;
    EXIFGPSTimeStampHour = 0;
    EXIFGPSTimeStampMinute = 0;
    EXIFGPSTimeStampSecond = 0;
    EXIFGPSSatellites.clear();
    EXIFGPSStatus.clear();
    EXIFGPSMeasureMode.clear();
    EXIFGPSDOP = 0;
    EXIFGPSSpeedRef.clear();
    EXIFGPSSpeed = 0;
    EXIFGPSTrackRef.clear();
    EXIFGPSTrack = 0;
    EXIFGPSImgDirectionRef.clear();
    EXIFGPSImgDirection = 0;
    EXIFGPSMapDatum.clear();
    EXIFGPSDestLatitudeRef.clear();
    EXIFGPSDestLatitudeDegree = 0;
    EXIFGPSDestLatitudeMinute = 0;
    EXIFGPSDestLatitudeSecond = 0;
    EXIFGPSDestLongitudeRef.clear();
    EXIFGPSDestLongitudeDegree = 0;
    EXIFGPSDestLongitudeMinute = 0;
    EXIFGPSDestLongitudeSecond = 0;
    EXIFGPSDestBearingRef.clear();
    EXIFGPSDestBearing = 0;
    EXIFGPSDestDistanceRef.clear();
    EXIFGPSDestDistance = 0;
    EXIFGPSDateStamp.clear();

    // The EXIF segment read with the image goes with the values; later APP1 segments (XMP) stay.
    for (int32_t i = 0; i < JPEGMarkers.GetCount(); ++i) {
        if (JPEGMarkers.GetMarkerType(i) == kMarkerAPP1 &&
            IsExifBlock(JPEGMarkers.GetMarkerData(i), JPEGMarkers.GetMarkerLength(i))) {
            // Deleting shifts the later markers down by one, and stopping here means only the
            // first matching segment is removed.
            JPEGMarkers.DeleteMarker(i);
            break;
        }
    }
}

void TQXIOParams::Assign(const TQXIOParams& source) {
    // Without this guard, the field copy and the Assign calls on the holders would have the block
    // read state it is overwriting at the same moment.
    if (&source == this)
        return;
    // Every plain value at once, then the values that go through their setters again so that the
    // owner's view follows and the per-format copies agree.
    static_cast<TQXIOParamsFields&>(*this) = source;

    // SetDpiX writes the whole-number resolution into EXIFXResolution, so the source's exact EXIF
    // values are put back next. For example, DpiX 300 with EXIFXResolution 299.7 ends as 299.7,
    // not 300.
    SetDpiX(source.DpiX);
    SetDpiY(source.DpiY);
    EXIFXResolution = source.EXIFXResolution;
    EXIFYResolution = source.EXIFYResolution;

    // The last index copied wins: all six end equal to the source's cursor index.
    SetImageIndex(source.TIFFImageIndex);
    SetImageIndex(source.GIFImageIndex);
    SetImageIndex(source.DCXImageIndex);
    SetImageIndex(source.ICOImageIndex);
    SetImageIndex(source.CURImageIndex);

    // After this, EXIFOrientation follows the source's TIFFOrientation, even if the source's own
    // EXIFOrientation held a different value.
    SetTIFFOrientation(source.TIFFOrientation);
    // LoadEXIFThumbnail takes the source's JPEG flag, not the source's own general flag.
    SetLoadEXIFThumbnail(source.JPEGLoadEXIFThumbnail);

    // The owned holders are outside TQXIOParamsFields, so the field copy above leaves them
    // untouched; each is copied here through its own Assign.
    JPEGMarkers.Assign(&source.JPEGMarkers);
    DICOMTags.Assign(&source.DICOMTags);
    IPTCInfo.Assign(&source.IPTCInfo);
    EXIFMakerNote.Assign(&source.EXIFMakerNote);
    if (source.ImagingAnnot)
        GetImagingAnnot().Assign(source.ImagingAnnot.get());
    else
        ImagingAnnot.reset();
    // A profile the source lacks is freed here too, so no stale profile is embedded on save.
    if (source.InputICC)
        GetInputICC().Assign(source.InputICC.get());
    else
        InputICC.reset();
    // When the local profile is missing, GetDefaultICC first builds it and loads sRGB, and the
    // Assign then replaces that with the source's profile.
    if (source.DefaultICC)
        GetDefaultICC().Assign(source.DefaultICC.get());
    else
        DefaultICC.reset();
    if (source.OutputICC)
        GetOutputICC().Assign(source.OutputICC.get());
    else
        OutputICC.reset();

    // A block without thumbnail leaves none behind: the grid saves every image through one
    // block, and a kept thumbnail would go into the next image's file.
    if (source.EXIFThumbnail) {
        // An existing thumbnail object is reused and only its contents are replaced.
        if (!EXIFThumbnail)
            EXIFThumbnail = std::make_unique<TQXBitmap>();
        EXIFThumbnail->Assign(source.EXIFThumbnail.get());
    } else {
        EXIFThumbnail.reset();
    }
}

// Metadata, sizes, palette and page indexes are not touched, so a second block can take over a
// file's encoding settings while keeping its own image data.
void TQXIOParams::AssignCompressionInfo(const TQXIOParams& source) {
    BitsPerSample = source.BitsPerSample;
    SamplesPerPixel = source.SamplesPerPixel;

    TIFFCompression = source.TIFFCompression;
    TIFFPhotometric = source.TIFFPhotometric;
    TIFFPlanarConfig = source.TIFFPlanarConfig;
    // Through the setter, this also makes EXIFOrientation equal to the source's TIFF orientation.
    SetTIFFOrientation(source.TIFFOrientation);
    TIFFLZWDecompress = source.TIFFLZWDecompress;
    TIFFLZWCompress = source.TIFFLZWCompress;
    TIFFAdjustOrientation = source.TIFFAdjustOrientation;
    TIFFJPEGQuality = source.TIFFJPEGQuality;
    TIFFJPEGColorSpace = source.TIFFJPEGColorSpace;
    TIFFFillOrder = source.TIFFFillOrder;
    TIFFZIPCompression = source.TIFFZIPCompression;

    GIFInterlaced = source.GIFInterlaced;
    GIFLZWDecompress = source.GIFLZWDecompress;
    GIFLZWCompress = source.GIFLZWCompress;

    JPEGColorSpace = source.JPEGColorSpace;
    JPEGQuality = source.JPEGQuality;
    JPEGDCTMethod = source.JPEGDCTMethod;
    JPEGChromaSubsampling = source.JPEGChromaSubsampling;
    JPEGOptimalHuffman = source.JPEGOptimalHuffman;
    JPEGSmooth = source.JPEGSmooth;
    JPEGProgressive = source.JPEGProgressive;

    J2000ColorSpace = source.J2000ColorSpace;
    J2000Rate = source.J2000Rate;
    J2000ScalableBy = source.J2000ScalableBy;

    PCXVersion = source.PCXVersion;
    PCXCompression = source.PCXCompression;
    BMPVersion = source.BMPVersion;
    BMPCompression = source.BMPCompression;
    BMPWriteAlpha = source.BMPWriteAlpha;

    PNGInterlaced = source.PNGInterlaced;
    PNGFilter = source.PNGFilter;
    PNGCompression = source.PNGCompression;

    TGACompressed = source.TGACompressed;
    TGAGrayLevel = source.TGAGrayLevel;

    PSCompression = source.PSCompression;
    PDFCompression = source.PDFCompression;
}

// The annotation object gets this block as its parent, so it must not outlive the block; the
// unique_ptr member makes sure it does not.
TQXImagingAnnot& TQXIOParams::GetImagingAnnot() {
    if (!ImagingAnnot)
        ImagingAnnot = std::make_unique<TQXImagingAnnot>(this);
    return *ImagingAnnot;
}

TQXICC& TQXIOParams::GetInputICC() {
    if (!InputICC)
        InputICC = std::make_unique<TQXICC>();
    return *InputICC;
}

// sRGB is loaded only when the object is first created; a profile assigned into it later is kept
// until the next SetDefaultParams.
TQXICC& TQXIOParams::GetDefaultICC() {
    if (!DefaultICC) {
        DefaultICC = std::make_unique<TQXICC>();
        DefaultICC->LoadSRGBProfile();
    }
    return *DefaultICC;
}

TQXICC& TQXIOParams::GetOutputICC() {
    if (!OutputICC)
        OutputICC = std::make_unique<TQXICC>();
    return *OutputICC;
}

// Every reader sees the same page or frame whichever index field it reads. Writing one of these
// fields directly breaks that agreement until the next call here.
void TQXIOParams::SetImageIndex(int32_t value) {
    ImageIndex = value;
    TIFFImageIndex = value;
    DCXImageIndex = value;
    GIFImageIndex = value;
    ICOImageIndex = value;
    CURImageIndex = value;
}

// MediaFileFrameCount is set here too, even though Assign does not copy it.
void TQXIOParams::SetImageCount(int32_t value) {
    ImageCount = value;
    TIFFImageCount = value;
    AVIFrameCount = value;
    GIFImageCount = value;
    MediaFileFrameCount = value;
}

void TQXIOParams::SetAdjustOrientation(bool value) {
    AdjustOrientation = value;
    TIFFAdjustOrientation = value;
    JPEGAdjustOrientation = value;
}

// Both copies are written, so the general flag and the JPEG flag always read alike after this
// call.
void TQXIOParams::SetLoadEXIFThumbnail(bool value) {
    LoadEXIFThumbnail = value;
    JPEGLoadEXIFThumbnail = value;
}

void TQXIOParams::SetRAWLoadThumbnail(bool value) {
    RAWLoadThumbnail = value;
}

// Both orientation fields are written, so the TIFF and EXIF readers and writers see the same value
// after any call through these setters.
void TQXIOParams::SetTIFFOrientation(int32_t value) {
    TIFFOrientation = value;
    EXIFOrientation = value;
}

void TQXIOParams::SetEXIFOrientation(int32_t value) {
    SetTIFFOrientation(value);
}

// The resolution also goes into the EXIF values and to the owning component's view.
void TQXIOParams::SetDpiX(int32_t value) {
    DpiX = value;
    EXIFXResolution = value;
    // The first argument tells the owner which axis changed: false for X here, true for Y in
    // SetDpiY.
    if (Owner != nullptr)
        Owner->ParamsDpiChanged(false, value);
}

void TQXIOParams::SetDpiY(int32_t value) {
    DpiY = value;
    EXIFYResolution = value;
    if (Owner != nullptr)
        Owner->ParamsDpiChanged(true, value);
}

void TQXIOParams::SetEXIFXResolution(double value) {
    // The order matters: SetDpiX writes the truncated whole number into EXIFXResolution, and the
    // next line replaces it with the exact value. For example, 299.7 gives DpiX 299 and
    // EXIFXResolution 299.7, while NaN gives DpiX 0.
    SetDpiX(TruncToInt32(value));
    EXIFXResolution = value;
}

void TQXIOParams::SetEXIFYResolution(double value) {
    SetDpiY(TruncToInt32(value));
    EXIFYResolution = value;
}

void TQXIOParams::SetEXIFISOSpeedRatings(int32_t index, int32_t value) { SetElement(EXIFISOSpeedRatings, index, value); }
int32_t TQXIOParams::GetEXIFISOSpeedRatings(int32_t index) const { return GetElement(EXIFISOSpeedRatings, index); }
void TQXIOParams::SetEXIFReferenceBlackWhite(int32_t index, double value) {
    SetElement(EXIFReferenceBlackWhite, index, value);
}
double TQXIOParams::GetEXIFReferenceBlackWhite(int32_t index) const {
    return GetElement(EXIFReferenceBlackWhite, index);
}
void TQXIOParams::SetEXIFWhitePoint(int32_t index, double value) { SetElement(EXIFWhitePoint, index, value); }
double TQXIOParams::GetEXIFWhitePoint(int32_t index) const { return GetElement(EXIFWhitePoint, index); }
void TQXIOParams::SetEXIFPrimaryChromaticities(int32_t index, double value) {
    SetElement(EXIFPrimaryChromaticities, index, value);
}
double TQXIOParams::GetEXIFPrimaryChromaticities(int32_t index) const {
    return GetElement(EXIFPrimaryChromaticities, index);
}
void TQXIOParams::SetEXIFYCbCrCoefficients(int32_t index, double value) {
    SetElement(EXIFYCbCrCoefficients, index, value);
}
double TQXIOParams::GetEXIFYCbCrCoefficients(int32_t index) const { return GetElement(EXIFYCbCrCoefficients, index); }

// The linear search keeps each tag number in the list at most once, and new tags keep the order in
// which they were added.
void TQXIOParams::AddEXIFTag(int32_t tag) {
    if (std::find(EXIFTags.begin(), EXIFTags.end(), tag) == EXIFTags.end())
        EXIFTags.push_back(tag);
}

// Only one occurrence is erased, which is enough because AddEXIFTag never lists a tag twice.
void TQXIOParams::RemoveEXIFTag(int32_t tag) {
    const auto it = std::find(EXIFTags.begin(), EXIFTags.end(), tag);
    if (it != EXIFTags.end())
        EXIFTags.erase(it);
}

template <typename T>
void TQXIOParams::SetTracked(T& field, T value, int32_t tag, T absent) {
    // The field is written even when the value is the absent marker, so it reads back exactly what
    // was set.
    field = value;
    // Exact comparison: a double equal to the marker means the tag is absent.
    if (value == absent)
        RemoveEXIFTag(tag);
    else
        AddEXIFTag(tag);
}

// The tag numbers are those of the EXIF tags, and each absent marker equals the value ResetEXIF
// writes, so setting a field back to its reset value removes its tag again.
void TQXIOParams::SetEXIFExposureTime(double v) { SetTracked(EXIFExposureTime, v, 33434, -1.0); }
void TQXIOParams::SetEXIFFNumber(double v) { SetTracked(EXIFFNumber, v, 33437, -1.0); }
void TQXIOParams::SetEXIFExposureProgram(int32_t v) { SetTracked(EXIFExposureProgram, v, 34850, -1); }
// Here the absent marker is 0, not -1, so setting 0.0 removes tag 37122 from the list.
void TQXIOParams::SetEXIFCompressedBitsPerPixel(double v) { SetTracked(EXIFCompressedBitsPerPixel, v, 37122, 0.0); }
void TQXIOParams::SetEXIFShutterSpeedValue(double v) { SetTracked(EXIFShutterSpeedValue, v, 37377, -1.0); }
void TQXIOParams::SetEXIFApertureValue(double v) { SetTracked(EXIFApertureValue, v, 37378, -1.0); }
// Setting -1000.0 removes tag 37379, while 0.0, a real brightness value, adds it.
void TQXIOParams::SetEXIFBrightnessValue(double v) { SetTracked(EXIFBrightnessValue, v, 37379, -1000.0); }
void TQXIOParams::SetEXIFExposureBiasValue(double v) { SetTracked(EXIFExposureBiasValue, v, 37380, -1000.0); }
void TQXIOParams::SetEXIFMaxApertureValue(double v) { SetTracked(EXIFMaxApertureValue, v, 37381, -1000.0); }
void TQXIOParams::SetEXIFSubjectDistance(double v) { SetTracked(EXIFSubjectDistance, v, 37382, -1.0); }
void TQXIOParams::SetEXIFMeteringMode(int32_t v) { SetTracked(EXIFMeteringMode, v, 37383, -1); }
void TQXIOParams::SetEXIFLightSource(int32_t v) { SetTracked(EXIFLightSource, v, 37384, -1); }
void TQXIOParams::SetEXIFFlash(int32_t v) { SetTracked(EXIFFlash, v, 37385, -1); }
void TQXIOParams::SetEXIFFocalLength(double v) { SetTracked(EXIFFocalLength, v, 37386, -1.0); }
void TQXIOParams::SetEXIFColorSpace(int32_t v) { SetTracked(EXIFColorSpace, v, 40961, -1); }
// A pixel dimension of 0 counts as absent, so setting 0 removes tag 40962 from the list.
void TQXIOParams::SetEXIFPixelXDimension(int32_t v) { SetTracked(EXIFPixelXDimension, v, 40962, 0); }
void TQXIOParams::SetEXIFPixelYDimension(int32_t v) { SetTracked(EXIFPixelYDimension, v, 40963, 0); }
void TQXIOParams::SetEXIFFocalPlaneXResolution(double v) { SetTracked(EXIFFocalPlaneXResolution, v, 41486, -1.0); }
void TQXIOParams::SetEXIFFocalPlaneYResolution(double v) { SetTracked(EXIFFocalPlaneYResolution, v, 41487, -1.0); }
void TQXIOParams::SetEXIFFocalPlaneResolutionUnit(int32_t v) {
    SetTracked(EXIFFocalPlaneResolutionUnit, v, 41488, -1);
}
void TQXIOParams::SetEXIFExposureIndex(double v) { SetTracked(EXIFExposureIndex, v, 41493, -1.0); }
void TQXIOParams::SetEXIFSensingMethod(int32_t v) { SetTracked(EXIFSensingMethod, v, 41495, -1); }
void TQXIOParams::SetEXIFFileSource(int32_t v) { SetTracked(EXIFFileSource, v, 41728, -1); }
void TQXIOParams::SetEXIFSceneType(int32_t v) { SetTracked(EXIFSceneType, v, 41729, -1); }

}  // namespace imaging

/*
 * Fills the parameter block with a TIFF page's descriptive data. ReadTIFFMetadata reads the page's
 * own tags first, then its byte blocks (IPTC, XMP, annotations, ICC). It then loads the EXIF and
 * GPS sub-directories the page points at into separate directory objects over the same stream,
 * base and byte order, and reads each one. A sub-directory that is absent or fails to load is
 * emptied, so its readers store the absent value for every field. The helpers keep no state of
 * their own and read only the directory passed to them.
 */
#include "imaging/codecs/tiff_metadata.h"

#include "imaging/codecs/tiff_directory.h"
#include "imaging/core/qxicc.h"
#include "imaging/core/qximagingannot.h"
#include "imaging/core/qxtiffhandler.h"
#include "imaging/io/qxioparams.h"
#include "platform/sysutils.h"

#include <array>
#include <climits>
#include <string>

namespace imaging {

using namespace tiffdir;

namespace {

// Plain narrowing with no range check: a tag value outside the 32-bit range is not clamped.
int32_t Int(int64_t v) { return int32_t(v); }

// Texts of up to 4 bytes held in the value field (the GPS reference letters); a longer text is
// not one of them and reads as empty. The terminating NUL is not part of the text.
plat::ByteString InlineText(TTIFFDirectory& dir, uint16_t tag)
{
    const TTIFFEntry* e = dir.Find(tag);
    // The count includes the terminating NUL, so a one-letter reference such as "N" has a count of
    // 2 and passes; the check comes before Text so longer entries are never read.
    if (e == nullptr || e->count > 4)
        return {};
    return dir.Text(tag, true);
}

// The four bytes of the value field as text (ExifVersion "0230"); empty when absent.
plat::ByteString FieldText(TTIFFDirectory& dir, uint16_t tag)
{
    const TTIFFEntry* e = dir.Find(tag);
    if (e == nullptr)
        return {};
    // The result is always 4 characters long, embedded NULs included, whatever the entry's count.
    uint8_t b[4];
    dir.FieldBytes(*e, b);
    return plat::ByteString(reinterpret_cast<const char*>(b), 4);
}

// The bytes of a block tag (count x the size of its type), or false when it is absent, of an
// unknown type or does not lie inside the stream.
bool BlockBytes(TTIFFDirectory& dir, uint16_t tag, std::vector<uint8_t>& out)
{
    out.clear();
    const TTIFFEntry* e = dir.Find(tag);
    // The element size of the entry's type is passed, so the byte length is count times that size.
    return e != nullptr && dir.Bytes(*e, uint64_t(TIFFTypeSize(e->type)), out);
}

void ReadPageTags(TTIFFDirectory& dir, TQXIOParams& p)
{
    p.TIFFDocumentName = dir.Text(269, true);
    p.TIFFImageDescription = dir.Text(270, true);
    // The EXIF description is not a separate tag here; it mirrors the TIFF one.
    p.EXIFImageDescription = p.TIFFImageDescription;
    p.TIFFPageName = dir.Text(285, true);
    // Tag 297 holds two values, the page number at index 0 and the page count at index 1; either
    // one reads as 0 when absent.
    p.TIFFPageNumber = Int(dir.Indexed(297, 0, 0));
    p.TIFFPageCount = Int(dir.Indexed(297, 1, 0));
    p.EXIFMake = dir.Text(271, true);
    p.EXIFModel = dir.Text(272, true);
    p.EXIFDateTime = dir.Text(306, true);
    p.EXIFSoftware = dir.Text(305, true);
    p.EXIFArtist = dir.Text(315, true);
    // Orientation defaults to 1 when the tag is absent, and the same value goes to both the TIFF
    // and the EXIF field.
    const int32_t orientation = Int(dir.Value(274, 1));
    p.SetTIFFOrientation(orientation);
    p.SetEXIFOrientation(orientation);
    // The reader stores the unit-corrected resolution after this.
    p.SetEXIFXResolution(dir.Rational(282, DefaultDpiX));
    p.SetEXIFYResolution(dir.Rational(283, DefaultDpiY));
    p.EXIFResolutionUnit = Int(dir.Value(296, 2));
    p.EXIFXPRating = Int(dir.Value(18246, -1));
    p.EXIFXPTitle = dir.WideText(40091);
    p.EXIFXPComment = dir.WideText(40092);
    p.EXIFXPAuthor = dir.WideText(40093);
    p.EXIFXPKeywords = dir.WideText(40094);
    p.EXIFXPSubject = dir.WideText(40095);
    // Each indexed rational defaults to -1, per element, so a short array leaves its later
    // elements at -1: 2 white point values, 6 primaries, 3 coefficients and 6 reference values.
    for (int32_t i = 0; i < 2; ++i)
        p.SetEXIFWhitePoint(i, dir.Rational(318, -1, uint32_t(i)));
    for (int32_t i = 0; i < 6; ++i)
        p.SetEXIFPrimaryChromaticities(i, dir.Rational(319, -1, uint32_t(i)));
    for (int32_t i = 0; i < 3; ++i)
        p.SetEXIFYCbCrCoefficients(i, dir.Rational(529, -1, uint32_t(i)));
    p.EXIFYCbCrPositioning = Int(dir.Value(531, -1));
    for (int32_t i = 0; i < 6; ++i)
        p.SetEXIFReferenceBlackWhite(i, dir.Rational(532, -1, uint32_t(i)));
    p.EXIFCopyright = dir.Text(33432, true);
}

void ReadBlocks(TTIFFDirectory& dir, TQXIOParams& p)
{
    std::vector<uint8_t> b;
    // An absent or unreadable IPTC tag clears the record instead of leaving data from an earlier
    // page.
    if (BlockBytes(dir, 33723, b))
        p.IPTCInfo.LoadFromBuffer(b.data(), int64_t(b.size()));
    else {
        p.IPTCInfo.Clear();
        p.IPTCInfo.SetUserChanged(false);  // nothing was read, nothing was edited
    }

    // XMP is a byte block; an ASCII entry of that tag is not a packet this reads.
    p.XMPInfo.clear();
    const TTIFFEntry* xmp = dir.Find(700);
    // The same buffer b is reused for every block; Bytes is given an element size of 1, so the
    // count is taken as a byte length.
    if (xmp != nullptr && (xmp->type == kTypeByte || xmp->type == kTypeUndefined) && dir.Bytes(*xmp, 1, b))
        p.XMPInfo.assign(reinterpret_cast<const char*>(b.data()), b.size());

    const TTIFFEntry* annot = dir.Find(32932);
    if (annot != nullptr && dir.Bytes(*annot, 1, b))
        p.GetImagingAnnot().LoadFromBuffer(b.data(), int64_t(b.size()));

    const TTIFFEntry* icc = dir.Find(34675);
    // The ICC loader takes a 32-bit length, so larger profiles are skipped rather than truncated.
    if (icc != nullptr && dir.Bytes(*icc, 1, b) && b.size() <= size_t(INT32_MAX))
        p.GetInputICC().LoadFromBuffer(b.data(), int32_t(b.size()));
}

// UserComment: an 8-byte character code, then the text. "UNICODE" comments are UTF-16
// little-endian; any other code is taken as 8-bit text.
void ReadUserComment(TTIFFDirectory& dir, TQXIOParams& p)
{
    // Built with an explicit length so the trailing NUL is part of the 8-byte code.
    static const plat::ByteString kUnicode("UNICODE\0", 8);
    const plat::ByteString raw = dir.Text(37510, false);
    // With 8 bytes or fewer there is no text: the code is set to UNICODE and the comment is left
    // empty.
    if (raw.size() <= 8) {
        p.EXIFUserCommentCode = kUnicode;
        p.EXIFUserComment.clear();
        return;
    }
    p.EXIFUserCommentCode = raw.substr(0, 8);
    const plat::ByteString text = raw.substr(8);
    if (p.EXIFUserCommentCode == kUnicode) {
        // An odd byte count rounds up. For example, 5 bytes give 3 characters, and the last one
        // takes 0 as its high byte.
        plat::WideString w((text.size() + 1) / 2, u'\0');
        for (size_t i = 0; i < w.size(); ++i) {
            const uint8_t lo = uint8_t(text[2 * i]);
            const uint8_t hi = 2 * i + 1 < text.size() ? uint8_t(text[2 * i + 1]) : 0;
            w[i] = char16_t(lo | hi << 8);
        }
        p.EXIFUserComment = std::move(w);
    } else {
        p.EXIFUserComment = plat::AnsiToWide(text);
    }
    // Writers pad the text with NULs; they are no part of it, and kept they would grow with
    // every save.
    while (!p.EXIFUserComment.empty() && p.EXIFUserComment.back() == u'\0')
        p.EXIFUserComment.pop_back();
}

// The maker note is read only when all of its count bytes lie inside the stream.
void ReadMakerNote(TTIFFDirectory& dir, TQXIOParams& p)
{
    p.EXIFMakerNote.Clear();
    const TTIFFEntry* e = dir.Find(37500);
    // Fits checks that count bytes starting at the value offset lie inside the stream; a zero
    // count is treated as absent.
    if (e == nullptr || e->count == 0 || !dir.Fits(e->value, e->count, 1))
        return;
    // The offset is relative to the TIFF header, so the base is added. The byte order and base are
    // also passed on to the maker note loader.
    dir.Stream().SetPosition(dir.Base() + int64_t(e->value));
    p.EXIFMakerNote.LoadFromStream(dir.Stream(), int64_t(e->count), dir.LittleEndian(), dir.Base());
}

// Every field of the EXIF directory; an empty directory gives every absent value.
void ReadExifDirectory(TTIFFDirectory& dir, TQXIOParams& p)
{
    p.SetEXIFExposureTime(dir.Rational(33434, -1));
    p.SetEXIFFNumber(dir.Rational(33437, -1));
    p.SetEXIFExposureProgram(Int(dir.Value(34850, -1)));
    for (int32_t i = 0; i < 2; ++i)
        p.SetEXIFISOSpeedRatings(i, Int(dir.Indexed(34855, uint32_t(i), 0)));
    p.EXIFExifVersion = FieldText(dir, 36864);
    p.EXIFDateTimeOriginal = dir.Text(36867, true);
    p.EXIFDateTimeDigitized = dir.Text(36868, true);
    p.SetEXIFCompressedBitsPerPixel(dir.Rational(37122, 0));
    p.SetEXIFShutterSpeedValue(dir.Rational(37377, -1));
    p.SetEXIFApertureValue(dir.Rational(37378, -1));
    // These three default to -1000 when absent, not -1.
    p.SetEXIFBrightnessValue(dir.Rational(37379, -1000));
    p.SetEXIFExposureBiasValue(dir.Rational(37380, -1000));
    p.SetEXIFMaxApertureValue(dir.Rational(37381, -1000));
    p.SetEXIFSubjectDistance(dir.Rational(37382, -1));
    p.SetEXIFMeteringMode(Int(dir.Value(37383, -1)));
    p.SetEXIFLightSource(Int(dir.Value(37384, -1)));
    p.SetEXIFFlash(Int(dir.Value(37385, -1)));
    p.SetEXIFFocalLength(dir.Rational(37386, -1));
    p.EXIFSubsecTime = dir.Text(37520, true);
    p.EXIFSubsecTimeOriginal = dir.Text(37521, true);
    p.EXIFSubsecTimeDigitized = dir.Text(37522, true);
    p.EXIFFlashPixVersion = FieldText(dir, 40960);
    p.SetEXIFColorSpace(Int(dir.Value(40961, -1)));
    p.SetEXIFPixelXDimension(Int(dir.Value(40962, 0)));
    p.SetEXIFPixelYDimension(Int(dir.Value(40963, 0)));
    p.EXIFRelatedSoundFile = dir.Text(40964, true);
    p.SetEXIFFocalPlaneXResolution(dir.Rational(41486, -1));
    p.SetEXIFFocalPlaneYResolution(dir.Rational(41487, -1));
    p.SetEXIFFocalPlaneResolutionUnit(Int(dir.Value(41488, -1)));
    p.SetEXIFExposureIndex(dir.Rational(41493, -1));
    p.SetEXIFSensingMethod(Int(dir.Value(41495, -1)));
    p.SetEXIFFileSource(Int(dir.Value(41728, -1)));
    p.SetEXIFSceneType(Int(dir.Value(41729, -1)));
    p.EXIFExposureMode = Int(dir.Value(41986, -1));
    p.EXIFWhiteBalance = Int(dir.Value(41987, -1));
    p.EXIFDigitalZoomRatio = dir.Rational(41988, -1);
    p.EXIFFocalLengthIn35mmFilm = Int(dir.Value(41989, -1));
    p.EXIFSceneCaptureType = Int(dir.Value(41990, -1));
    p.EXIFGainControl = Int(dir.Value(41991, -1));
    p.EXIFContrast = Int(dir.Value(41992, -1));
    p.EXIFSaturation = Int(dir.Value(41993, -1));
    p.EXIFSharpness = Int(dir.Value(41994, -1));
    p.EXIFSubjectDistanceRange = Int(dir.Value(41996, -1));
    p.EXIFImageUniqueID = dir.Text(42016, true);
    // Both readers take the EXIF directory, not the page: the user comment and maker note live
    // there.
    ReadUserComment(dir, p);
    ReadMakerNote(dir, p);
}

void ReadTriple(TTIFFDirectory& dir, uint16_t tag, double& a, double& b, double& c)
{
    // All three values default to 0, so a missing tag reads as 0/0/0, the same as a stored zero.
    a = dir.Rational(tag, 0, 0);
    b = dir.Rational(tag, 0, 1);
    c = dir.Rational(tag, 0, 2);
}

void ReadGPSDirectory(TTIFFDirectory& dir, TQXIOParams& p)
{
    p.EXIFGPSVersionID.clear();
    if (const TTIFFEntry* e = dir.Find(0)) {
        uint8_t b[4];
        dir.FieldBytes(*e, b);
        p.EXIFGPSVersionID = std::to_string(b[0]) + "." + std::to_string(b[1]) + "." + std::to_string(b[2]) + "." +
                             std::to_string(b[3]);
    }
    p.EXIFGPSLatitudeRef = InlineText(dir, 1);
    ReadTriple(dir, 2, p.EXIFGPSLatitudeDegree, p.EXIFGPSLatitudeMinute, p.EXIFGPSLatitudeSecond);
    p.EXIFGPSLongitudeRef = InlineText(dir, 3);
    ReadTriple(dir, 4, p.EXIFGPSLongitudeDegree, p.EXIFGPSLongitudeMinute, p.EXIFGPSLongitudeSecond);
    // The altitude reference is stored as the decimal text of its value, "0" when absent.
    p.EXIFGPSAltitudeRef = std::to_string(dir.Value(5, 0));
    p.EXIFGPSAltitude = dir.Rational(6, 0);
    ReadTriple(dir, 7, p.EXIFGPSTimeStampHour, p.EXIFGPSTimeStampMinute, p.EXIFGPSTimeStampSecond);
    p.EXIFGPSSatellites = dir.Text(8, true);
    p.EXIFGPSStatus = InlineText(dir, 9);
    p.EXIFGPSMeasureMode = InlineText(dir, 10);
    p.EXIFGPSDOP = dir.Rational(11, 0);
    p.EXIFGPSSpeedRef = InlineText(dir, 12);
    p.EXIFGPSSpeed = dir.Rational(13, 0);
    p.EXIFGPSTrackRef = InlineText(dir, 14);
    p.EXIFGPSTrack = dir.Rational(15, 0);
    p.EXIFGPSImgDirectionRef = InlineText(dir, 16);
    p.EXIFGPSImgDirection = dir.Rational(17, 0);
    p.EXIFGPSMapDatum = dir.Text(18, true);
    p.EXIFGPSDestLatitudeRef = InlineText(dir, 19);
    ReadTriple(dir, 20, p.EXIFGPSDestLatitudeDegree, p.EXIFGPSDestLatitudeMinute, p.EXIFGPSDestLatitudeSecond);
    p.EXIFGPSDestLongitudeRef = InlineText(dir, 21);
    ReadTriple(dir, 22, p.EXIFGPSDestLongitudeDegree, p.EXIFGPSDestLongitudeMinute, p.EXIFGPSDestLongitudeSecond);
    p.EXIFGPSDestBearingRef = InlineText(dir, 23);
    p.EXIFGPSDestBearing = dir.Rational(24, 0);
    p.EXIFGPSDestDistanceRef = InlineText(dir, 25);
    p.EXIFGPSDestDistance = dir.Rational(26, 0);
    p.EXIFGPSDateStamp = dir.Text(29, true);
}

// The sub-directory a page tag points at; empty when the tag is absent or unreadable.
void LoadSubDirectory(TTIFFDirectory& page, uint16_t tag, TTIFFDirectory& sub)
{
    const TTIFFEntry* e = page.Find(tag);
    // The tag's single value is the sub-directory's offset. If the load fails, the entries are
    // cleared so a partly read directory contributes nothing.
    if (e == nullptr || !sub.Load(page.Single(*e), nullptr))
        sub.Entries().clear();
}

}  // namespace

void ReadTIFFMetadata(TTIFFDirectory& page, TQXIOParams& params)
{
    ReadPageTags(page, params);
    ReadBlocks(page, params);
    // The sub-directories use the page's stream, base and byte order because their offsets count
    // from the same header.
    TTIFFDirectory exif(page.Stream(), page.Base(), page.LittleEndian());
    LoadSubDirectory(page, 34665, exif);
    // This runs even when the EXIF directory is empty, so every EXIF field is reset to its absent
    // value for this page.
    ReadExifDirectory(exif, params);
    TTIFFDirectory gps(page.Stream(), page.Base(), page.LittleEndian());
    LoadSubDirectory(page, 34853, gps);
    ReadGPSDirectory(gps, params);
}

}  // namespace imaging

#include "pdf/images/color_management.h"

#include "pdf/core/filter_source.h"
#include "pdf/core/flate.h"
#include "pdf/core/structure.h"
#include "pdf/core/types.h"
#include "platform/gdiplus.h"

#include <algorithm>
#include <cmath>

namespace pdf {

namespace {

double At(const TPDFDoubleArray& a, size_t i) { return i < a.size() ? a[i] : 0.0; }

// 0..255 from a channel value: clamped to 0..1 first (NaN counts as 0).
uint32_t Channel8(double v)
{
    if (!(v >= 0)) v = 0;
    if (v > 1) v = 1;
    return static_cast<uint32_t>(std::nearbyint(v * 255));
}

// A number of a PostScript colour text: three decimals at most, then a blank.
ByteString FormatColorNumber(double x)
{
    try {
        return FormatPDFNumber(x, 3) + " ";
    } catch (const plat::Exception&) {
        return "0 ";
    }
}

}  // namespace

uint32_t PackRGBColor(double r, double g, double b)
{
    return Channel8(r) | (Channel8(g) << 8) | (Channel8(b) << 16);
}

// ---- TPDFSimpleColorManager -----------------------------------------------------------------------

void TPDFSimpleColorManager::CMYKToRGB(const TPDFCMYKValue& cmyk, TPDFRGBValue& rgb)
{
    const double c = cmyk.C, m = cmyk.M, y = cmyk.Y, k = cmyk.K;
    if (!FUseCMYKModel) {
        rgb.R = 1 - std::fmin(1.0, k + (1 - k) * c);
        rgb.G = 1 - std::fmin(1.0, k + (1 - k) * m);
        rgb.B = 1 - std::fmin(1.0, k + (1 - k) * y);
        return;
    }
    CMYKCornerModel(c, m, y, k, rgb);
}

uint32_t TPDFSimpleColorManager::RGBToColor(const TPDFRGBValue& rgb)
{
    return PackRGBColor(rgb.R, rgb.G, rgb.B);
}

namespace {

// Linear sRGB of an XYZ triple (rows R, G, B of the fixed matrix).
double LinearR(double X, double Y, double Z) { return 2.0416 * X - 0.5650 * Y - 0.3447 * Z; }
double LinearG(double X, double Y, double Z) { return -0.9692 * X + 1.8760 * Y + 0.0416 * Z; }
double LinearB(double X, double Y, double Z) { return 0.0134 * X - 0.1184 * Y + 1.0152 * Z; }

// The factor that takes a white's linear channel value to D65's; 1 when the white point gives no
// positive value in that channel.
double Adapt(double d65, double white) { return white > 0 ? d65 / white : 1.0; }

}  // namespace

bool TPDFSimpleColorManager::SetWhitePoint(double X, double Y, double Z)
{
    if (X > 0 && Y == 1.0 && Z > 0 && std::isfinite(X) && std::isfinite(Z)) {
        FWhiteX = X;
        FWhiteY = 1.0;
        FWhiteZ = Z;
        // The matrix is that of sRGB, whose white is D65: a Lab white under another white point
        // would come out tinted (D50 paper as cream) without this von Kries step on the channels.
        const double wx = DefaultWhiteX, wy = DefaultWhiteY, wz = DefaultWhiteZ;
        FAdaptR = Adapt(LinearR(wx, wy, wz), LinearR(X, 1.0, Z));
        FAdaptG = Adapt(LinearG(wx, wy, wz), LinearG(X, 1.0, Z));
        FAdaptB = Adapt(LinearB(wx, wy, wz), LinearB(X, 1.0, Z));
        return true;
    }
    FWhiteX = DefaultWhiteX;
    FWhiteY = DefaultWhiteY;
    FWhiteZ = DefaultWhiteZ;
    FAdaptR = FAdaptG = FAdaptB = 1;
    return false;
}

void TPDFSimpleColorManager::SetLabRange(double AMin, double AMax, double BMin, double BMax)
{
    FAMin = AMin;
    FAMax = AMax;
    FBMin = BMin;
    FBMax = BMax;
}

void TPDFSimpleColorManager::LabToXYZ(const TPDFLabValue& lab, double& X, double& Y, double& Z) const
{
    const auto g = [](double f) {
        return f >= 0.20689655172413793 ? f * f * f : (f - 0.13793103448275862) * 0.12841854934601665;
    };
    const double fy = (lab.L + 16) / 116;
    const double fx = fy + lab.A / 500;
    const double fz = fy - lab.B / 200;
    X = g(fx) * FWhiteX;
    Y = g(fy) * FWhiteY;
    Z = g(fz) * FWhiteZ;
}

void TPDFSimpleColorManager::XYZToRGB(double X, double Y, double Z, TPDFRGBValue& rgb) const
{
    const auto transfer = [](double v) {
        v = v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1 / 2.4) - 0.055;
        if (!(v >= 0)) v = 0;
        if (v > 1) v = 1;
        return v;
    };
    rgb.R = transfer(LinearR(X, Y, Z) * FAdaptR);
    rgb.G = transfer(LinearG(X, Y, Z) * FAdaptG);
    rgb.B = transfer(LinearB(X, Y, Z) * FAdaptB);
}

void TPDFSimpleColorManager::LabToRGB(TPDFLabValue& lab, TPDFRGBValue& rgb)
{
    const auto clamp = [](double& v, double lo, double hi) {
        if (!(v >= lo)) v = lo;  // also NaN
        if (v > hi) v = hi;
    };
    clamp(lab.L, 0, 100);
    clamp(lab.A, FAMin, FAMax);
    clamp(lab.B, FBMin, FBMax);
    double X, Y, Z;
    LabToXYZ(lab, X, Y, Z);
    XYZToRGB(X, Y, Z, rgb);
}

// ---- TPDFLabColorSpace ----------------------------------------------------------------------------

void TPDFLabColorSpace::Load(TPDFArray* array)
{
    if (array == nullptr || array->GetCount() < 2) return;
    const TPDFDictionary* dict = PDFCast<TPDFDictionary>(PDFResolveObject(array->GetItem(1), FLookup));
    if (dict == nullptr) return;
    if (const TPDFArray* white = PDFCast<TPDFArray>(PDFResolveObject(dict->GetValue("WhitePoint", false), FLookup))) {
        if (white->GetCount() == 3 && white->AllNumeric()) {
            FWhiteX = static_cast<const TPDFNumeric*>(white->GetItem(0))->GetValue();
            FWhiteY = static_cast<const TPDFNumeric*>(white->GetItem(1))->GetValue();
            FWhiteZ = static_cast<const TPDFNumeric*>(white->GetItem(2))->GetValue();
        }
    }
    FAMin = -100;
    FAMax = 100;
    FBMin = -100;
    FBMax = 100;
    if (const TPDFArray* range = PDFCast<TPDFArray>(PDFResolveObject(dict->GetValue("Range", false), FLookup))) {
        if (range->GetCount() == 4 && range->AllNumeric()) {
            FAMin = static_cast<const TPDFNumeric*>(range->GetItem(0))->GetValue();
            FAMax = static_cast<const TPDFNumeric*>(range->GetItem(1))->GetValue();
            FBMin = static_cast<const TPDFNumeric*>(range->GetItem(2))->GetValue();
            FBMax = static_cast<const TPDFNumeric*>(range->GetItem(3))->GetValue();
        }
    }
}

void TPDFLabColorSpace::Configure(TPDFColorManager* manager) const
{
    if (auto* simple = dynamic_cast<TPDFSimpleColorManager*>(manager)) {
        // The space's own white point; one that is absent or unusable leaves D65.
        simple->SetWhitePoint(FWhiteX, FWhiteY, FWhiteZ);
        simple->SetLabRange(FAMin, FAMax, FBMin, FBMax);
    }
}

uint32_t TPDFLabColorSpace::ToColor(const TPDFLabValue& lab, TPDFColorManager* manager) const
{
    if (manager == nullptr) return 0;
    Configure(manager);
    TPDFLabValue copy = lab;
    TPDFRGBValue rgb;
    manager->LabToRGB(copy, rgb);
    return manager->RGBToColor(rgb);
}

// ---- Separation and DeviceN ------------------------------------------------------------------------

void TPDFSpecialColorSpace::LoadAlternateAndFunction(TPDFArray* array)
{
    if (array->GetCount() > 2) {
        TPDFObject* alternate = Resolve(array->GetItem(2));
        if (const TPDFName* name = PDFCast<TPDFName>(alternate)) {
            FAlternateName = name->GetValue();
        } else if (TPDFArray* alt = PDFCast<TPDFArray>(alternate)) {
            if (const TPDFName* first = PDFCast<TPDFName>(Resolve(alt->GetItem(0)))) {
                FAlternateName = first->GetValue();
                if (FAlternateName == "ICCBased" && alt->GetCount() > 1) {
                    if (const TPDFStream* profile = PDFCast<TPDFStream>(Resolve(alt->GetItem(1)))) {
                        const TPDFDictionary* dict = profile->Dict();
                        const TPDFName* altName =
                            dict != nullptr ? PDFCast<TPDFName>(Resolve(dict->GetValue("Alternate", false))) : nullptr;
                        if (altName != nullptr) {
                            FAlternateName = altName->GetValue();
                        } else if (dict != nullptr) {
                            const TPDFNumeric* n = PDFCast<TPDFNumeric>(Resolve(dict->GetValue("N", false)));
                            const int32_t count = n != nullptr ? PDFRoundToInt32(n->GetValue()) : 0;
                            if (count == 1) FAlternateName = "DeviceGray";
                            if (count == 3) FAlternateName = "DeviceRGB";
                            if (count == 4) FAlternateName = "DeviceCMYK";
                        }
                    }
                } else if (FAlternateName == "Lab" && alt->GetCount() > 1) {
                    FLab = std::make_unique<TPDFLabColorSpace>(FLookup);
                    FLab->Load(alt);
                }
            }
        }
    }
    if (array->GetCount() >= 4) FTintTransform = TPDFFunction::CreateFunction(Resolve(array->GetItem(3)), FLookup);
}

void TPDFSpecialColorSpace::ComputeColor(const TPDFDoubleArray& tints, bool skipText, bool deviceGray)
{
    FColorValue = 0;
    FColorText = "0.5 setgray";
    TPDFFunction* f = FTintTransform.get();
    if (f == nullptr || FManager == nullptr) return;
    const int32_t n = f->OutputCount();
    const ByteString& alt = FAlternateName;
    const auto evaluate = [&](const TPDFDoubleArray& in) {
        // A stitching function whose pieces miss the input leaves its outputs as they were.
        FOutputs.assign(static_cast<size_t>(n), 0.0);
        f->Evaluate(in, FOutputs);
    };

    if (n == 4 && alt == "DeviceCMYK") {
        evaluate(tints);
        FCMYK = {At(FOutputs, 0), At(FOutputs, 1), At(FOutputs, 2), At(FOutputs, 3)};
        FManager->CMYKToRGB(FCMYK, FRGB);
        FColorValue = FManager->RGBToColor(FRGB);
        if (!skipText) FColorText = CMYKText(tints);
    } else if (n == 3 && (alt == "DeviceRGB" || alt == "CalRGB" || alt == "ICCBased")) {
        evaluate(tints);
        FRGB = {At(FOutputs, 0), At(FOutputs, 1), At(FOutputs, 2)};
        // Each channel clamped on its own: a red of 1.2 stays red and does not reach green.
        FColorValue = PackRGBColor(FRGB.R, FRGB.G, FRGB.B);
        if (!skipText)
            FColorText = FormatColorNumber(FRGB.R) + FormatColorNumber(FRGB.G) + FormatColorNumber(FRGB.B) + "setrgbcolor";
    } else if (n == 3 && alt == "Lab") {
        evaluate(tints);
        TPDFLabValue lab{At(FOutputs, 0), At(FOutputs, 1), At(FOutputs, 2)};
        if (FLab) FLab->Configure(FManager);
        FManager->LabToRGB(lab, FRGB);
        FColorValue = FManager->RGBToColor(FRGB);
        if (!skipText)
            FColorText = FormatColorNumber(FRGB.R) + FormatColorNumber(FRGB.G) + FormatColorNumber(FRGB.B) + "setrgbcolor";
    } else if (deviceGray && n == 1 && (alt == "DeviceGray" || alt == "CalGray")) {
        evaluate(tints);
        const double g = At(FOutputs, 0);
        FColorValue = PackRGBColor(g, g, g);
        if (!skipText) FColorText = FormatColorNumber(g) + FormatColorNumber(g) + FormatColorNumber(g) + "setrgbcolor";
    }
}

void TPDFSeparationColorSpace::Load(TPDFArray* array, const ByteString& name)
{
    FName = name;
    FColorantName.clear();
    FAlternateName.clear();
    FTintTransform.reset();
    FLab.reset();
    if (array == nullptr) return;
    if (array->GetCount() > 1) {
        if (const TPDFName* colorant = PDFCast<TPDFName>(Resolve(array->GetItem(1)))) FColorantName = colorant->GetValue();
    }
    LoadAlternateAndFunction(array);
}

void TPDFSeparationColorSpace::SetTint(bool skipText, double tint)
{
    FTints.assign(1, tint);
    if (FTintTransform == nullptr || FTintTransform->InputCount() != 1) {
        FColorValue = 0;
        FColorText = "0.5 setgray";
        return;
    }
    ComputeColor(FTints, skipText, true);
}

ByteString TPDFSeparationColorSpace::CMYKText(const TPDFDoubleArray& tints)
{
    // The colorant's full-strength inks, then the tint.
    TPDFDoubleArray full(4, 0.0);
    FTintTransform->Evaluate(TPDFDoubleArray{1.0}, full);
    ByteString text;
    for (size_t i = 0; i < 4; ++i) text += FormatColorNumber(At(full, i));
    text += "(" + FColorantName + ") findcmykcustomcolor " + FormatColorNumber(At(tints, 0)) + "setcustomcolor";
    return text;
}

void TPDFDeviceNColorSpace::Load(TPDFArray* array, const ByteString& name)
{
    FName = name;
    FColorantCount = 0;
    FColorantList.clear();
    FAlternateName.clear();
    FTintTransform.reset();
    FLab.reset();
    if (array == nullptr) return;
    if (array->GetCount() > 1) {
        if (const TPDFArray* names = PDFCast<TPDFArray>(Resolve(array->GetItem(1)))) {
            FColorantCount = names->GetCount();
            FColorantList.assign(1, '[');
            for (int32_t i = 0; i < names->GetCount(); ++i) {
                if (const TPDFName* colorant = PDFCast<TPDFName>(names->GetItem(i))) {
                    FColorantList += colorant->GetValue();
                    if (i < names->GetCount() - 1) FColorantList += ",";
                }
            }
            FColorantList += "]";
        }
    }
    LoadAlternateAndFunction(array);
}

void TPDFDeviceNColorSpace::SetTints(const TPDFDeviceNColor& tints, bool skipText)
{
    if (FTintTransform == nullptr || FTintTransform->InputCount() != static_cast<int64_t>(tints.size())) {
        FColorValue = 0;
        FColorText = "0.5 setgray";
        return;
    }
    // A one-output transform into DeviceGray gives a grey, as for a Separation space.
    ComputeColor(tints, skipText, true);
}

ByteString TPDFDeviceNColorSpace::CMYKText(const TPDFDoubleArray& tints)
{
    ByteString text;
    for (size_t i = 0; i < 4; ++i) text += FormatColorNumber(At(FOutputs, i));
    text += "(" + FColorantList + ") findcmykcustomcolor ";
    for (double t : tints) text += FormatColorNumber(t);
    return text + "setcustomcolor";
}

// ---- TPDFICCProfile --------------------------------------------------------------------------------

namespace {

uint32_t BigEndian32(const char* bytes)
{
    return uint32_t(uint8_t(bytes[0])) << 24 | uint32_t(uint8_t(bytes[1])) << 16 | uint32_t(uint8_t(bytes[2])) << 8 |
           uint32_t(uint8_t(bytes[3]));
}

// An ICC profile: a 128-byte header (its size big-endian in bytes 0-3, its colour space in
// 16-19, the signature 'acsp' in 36-39), the tag count (big-endian, bytes 128-131) and a table
// of that many 12-byte entries (signature, offset, size), each tag's data starting with its
// type signature.
constexpr size_t ICCHeaderSize = 128;
constexpr size_t ICCTableStart = ICCHeaderSize + 4;
constexpr size_t ICCTagEntrySize = 12;
// LittleCMS opens no profile with more tags.
constexpr uint32_t MaxICCTags = 100;

// Whether the header (and the tag count after it) let the platform draw an image through the
// profile. An image goes to the platform as an RGB PNG: PNG lets a colour image carry only an
// RGB profile, the platform's PNG reader takes no profile larger than its chunk limit nor one
// whose tag table reaches past the size its header declares, and LittleCMS opens none of more
// than MaxICCTags tags.
bool ICCHeaderCarried(const ByteString& head)
{
    if (head.size() < ICCTableStart || head.compare(36, 4, "acsp") != 0 || head.compare(16, 4, "RGB ") != 0)
        return false;
    const uint32_t declared = BigEndian32(head.data());
    const uint32_t count = BigEndian32(head.data() + ICCHeaderSize);
    return declared <= plat::GdipMaxPngChunkBytes && count <= MaxICCTags &&
           ICCTableStart + size_t(count) * ICCTagEntrySize <= declared;
}

// Whether the tags of the profile at the start of source (its header ICCHeaderCarried) let the
// platform draw through it: the PNG reader refuses a profile any of whose tags reaches past the
// declared size, and LittleCMS can read no tag whose type signature is zero, while a profile
// without a tag it can read transforms nothing. Reads only as far as the first readable tag.
bool ICCTagsCarried(TFilterSource& source)
{
    ByteString window;  // the bytes [position - window.size(), position) of the profile
    if (PullBytes(source, window, ICCTableStart) < ICCTableStart)
        return false;
    const uint32_t declared = BigEndian32(window.data());
    const size_t tableSize = size_t(BigEndian32(window.data() + ICCHeaderSize)) * ICCTagEntrySize;
    if (PullBytes(source, window, tableSize) < tableSize)
        return false;
    std::vector<uint32_t> offsets;
    for (size_t entry = ICCTableStart; entry < window.size(); entry += ICCTagEntrySize) {
        const uint32_t offset = BigEndian32(window.data() + entry + 4), size = BigEndian32(window.data() + entry + 8);
        if (uint64_t(offset) + size > declared)
            return false;
        if (offset != 0 && size >= 4)
            offsets.push_back(offset);
    }
    std::sort(offsets.begin(), offsets.end());
    uint64_t position = window.size();
    for (const uint32_t offset : offsets) {
        while (uint64_t(offset) + 4 > position) {
            // The last three bytes stay: a type signature may straddle two reads.
            window.erase(0, window.size() - std::min<size_t>(window.size(), 3));
            const size_t n = PullBytes(source, window, size_t(64) << 10);
            if (n == 0)
                return false;
            position += n;
        }
        if (BigEndian32(window.data() + (offset - (position - window.size()))) != 0)
            return true;
    }
    return false;
}

}  // namespace

std::shared_ptr<const TPDFICCProfile> ReadICCProfile(const TPDFStream& stream)
{
    const ByteString head = DecodedPrefix(stream, ICCTableStart);
    if (head.empty())
        return nullptr;
    auto none = std::make_shared<const TPDFICCProfile>();
    if (!ICCHeaderCarried(head))
        return none;
    const uint32_t declared = BigEndian32(head.data());
    if (!ICCTagsCarried(*OpenDecodedStream(stream, false, declared)))
        return none;
    // The PNG reader takes the whole declared size: a profile whose data end before it is none.
    // It is compressed as it is decoded, and never held whole.
    TFilterSourcePtr source = OpenDecodedStream(stream, false, declared);
    TFlateCompressor compressor;
    ByteString piece;
    for (size_t left = declared; left > 0;) {
        piece.clear();
        const size_t n = PullBytes(*source, piece, std::min<size_t>(left, size_t(64) << 10));
        if (n == 0)
            return none;
        compressor.Add(reinterpret_cast<const uint8_t*>(piece.data()), n);
        left -= n;
    }
    return std::make_shared<const TPDFICCProfile>(compressor.Finish());
}

// ---- ResolveColorSpace -----------------------------------------------------------------------------

namespace {

// The profile of a profile stream, read once for the document and shared by every image whose
// colour space names the stream.
std::shared_ptr<const TPDFICCProfile> SharedProfile(const TPDFStream& stream)
{
    auto make = [&stream]() -> std::pair<std::shared_ptr<const void>, int64_t> {
        std::shared_ptr<const TPDFICCProfile> profile = ReadICCProfile(stream);
        return {profile, profile ? static_cast<int64_t>(profile->Compressed().size()) : 0};
    };
    if (!stream.Indirect())
        return std::static_pointer_cast<const TPDFICCProfile>(make().first);
    return std::static_pointer_cast<const TPDFICCProfile>(
        stream.Arena().SharedDecode("ICCProfile", stream.ObjectNumber(), stream.GenerationNumber(), make));
}

// The bytes of an Indexed lookup table that the palette can reach: indices 0..min(hival, 255),
// each of the base space's components (a DeviceN base has one per colorant; four covers the
// others).
size_t LookupBytes(const TPDFColorSpaceInfo& info)
{
    if (info.HiVal < 0)
        return 0;
    size_t components = 4;
    if (info.BaseName == "DeviceN" && info.DeviceN)
        components = std::max<size_t>(components, static_cast<size_t>(std::max(info.DeviceN->ColorantCount(), 1)));
    return (static_cast<size_t>(std::min(info.HiVal, 255)) + 1) * components;
}

ByteString ResolveIn(TPDFObject* object, TPDFColorManager* manager, TPDFColorSpaceInfo& info,
                     const TPDFObjectLookup& lookup, std::vector<const TPDFObject*>& chain, bool& failed)
{
    if (const TPDFName* name = PDFCast<TPDFName>(object)) return name->GetValue();
    TPDFArray* array = PDFCast<TPDFArray>(object);
    if (array == nullptr || array->GetCount() < 1) return {};
    const TPDFName* first = PDFCast<TPDFName>(PDFResolveObject(array->GetItem(0), lookup));
    if (first == nullptr) return {};
    const ByteString& family = first->GetValue();

    if (family == "DeviceGray" || family == "CalGray") return "DeviceGray";
    if (family == "DeviceRGB" || family == "CalRGB") return "DeviceRGB";
    if (family == "DeviceCMYK") return "DeviceCMYK";
    if (family == "ICCBased") {
        if (array->GetCount() < 2) return {};
        TPDFObject* item = PDFResolveObject(array->GetItem(1), lookup);
        const TPDFDictionary* dict = nullptr;
        if (const TPDFStream* stream = PDFCast<TPDFStream>(item)) {
            info.ICCProfile = SharedProfile(*stream);
            dict = stream->Dict();
        } else {
            dict = PDFCast<TPDFDictionary>(item);
        }
        if (dict == nullptr) return {};
        if (const TPDFName* alt = PDFCast<TPDFName>(PDFResolveObject(dict->GetValue("Alternate", false), lookup)))
            return alt->GetValue();
        const TPDFNumeric* n = PDFCast<TPDFNumeric>(PDFResolveObject(dict->GetValue("N", false), lookup));
        switch (n != nullptr ? PDFRoundToInt32(n->GetValue()) : 0) {
        case 1: return "DeviceGray";
        case 3: return "DeviceRGB";
        case 4: return "DeviceCMYK";
        default: return {};
        }
    }
    if (family == "Indexed") {
        // The base is resolved like the space itself; a base that leads back to a space being
        // resolved, or too deep a nesting, fails the whole resolution.
        if (std::find(chain.begin(), chain.end(), array) != chain.end() ||
            static_cast<int>(chain.size()) >= MaxColorSpaceNesting) {
            failed = true;
            return {};
        }
        chain.push_back(array);
        ByteString base = ResolveIn(PDFResolveObject(array->GetItem(1), lookup), manager, info, lookup, chain, failed);
        chain.pop_back();
        if (failed) return {};
        info.BaseName = std::move(base);
        const TPDFNumeric* hival = PDFCast<TPDFNumeric>(PDFResolveObject(array->GetItem(2), lookup));
        info.HiVal = hival != nullptr ? PDFRoundToInt32(hival->GetValue()) : -1;
        TPDFObject* table = PDFResolveObject(array->GetItem(3), lookup);
        if (const TPDFString* s = PDFCast<TPDFString>(table))
            info.Lookup = s->GetValue();
        else if (const TPDFStream* stream = PDFCast<TPDFStream>(table))
            info.Lookup = stream->Arena().CachedDecodedPrefix(*stream, LookupBytes(info));
        else
            info.Lookup.clear();
        return "Indexed";
    }
    if (family == "Lab") {
        info.Lab = std::make_unique<TPDFLabColorSpace>(lookup);
        info.Lab->Load(array);
        return "Lab";
    }
    if (family == "Separation") {
        info.Separation = std::make_unique<TPDFSeparationColorSpace>(manager, lookup);
        info.Separation->Load(array, "Separation");
        return "Separation";
    }
    if (family == "DeviceN") {
        info.DeviceN = std::make_unique<TPDFDeviceNColorSpace>(manager, lookup);
        info.DeviceN->Load(array, "DeviceN");
        return "DeviceN";
    }
    return {};
}

}  // namespace

ByteString ResolveColorSpace(TPDFObject* object, TPDFColorManager* manager, TPDFColorSpaceInfo& info,
                             const TPDFObjectLookup& lookup)
{
    std::vector<const TPDFObject*> chain;
    bool failed = false;
    ByteString name = ResolveIn(PDFResolveObject(object, lookup), manager, info, lookup, chain, failed);
    if (failed) {
        info = TPDFColorSpaceInfo{};
        return {};
    }
    return name;
}

}  // namespace pdf

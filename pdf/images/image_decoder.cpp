// The decoder's hub: the image dictionary, the colour space, masks, the filter chain and the
// choice of the final stage.
#include "pdf/images/image_decoder.h"

#include "pdf/core/ascii85.h"
#include "pdf/core/filter_source.h"
#include "pdf/core/flate.h"
#include "pdf/core/limits.h"
#include "pdf/core/lzw.h"
#include "pdf/core/structure.h"
#include "pdf/images/png.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <mutex>

namespace pdf {

namespace {

// A number of the dictionary rounded ties to even and saturated to 32 bits; fallback otherwise.
int32_t NumberOr(TPDFObject* object, int32_t fallback)
{
    auto* num = PDFCast<TPDFNumeric>(ResolveOnce(object));
    if (!num)
        return fallback;
    const int64_t v = num->GetInteger();
    return static_cast<int32_t>(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(),
                                                    std::numeric_limits<int32_t>::max()));
}

// The object's PDF text; empty when it cannot be written (a number out of range).
ByteString TextOf(const TPDFObject* object)
{
    try {
        return object ? object->AsText() : ByteString();
    } catch (const std::exception&) {
        return ByteString();
    }
}

}  // namespace

TPDFImageDecoder::TPDFImageDecoder()
    : FBitmap(std::make_unique<plat::TBitmap>()), FColorManager(std::make_unique<TPDFSimpleColorManager>())
{
    GDIPlusSettings.LibraryName = u"gdiplus.dll";
    GDIPlusSettings.HighQuality = 1;
    GDIPlusSettings.Option2 = 1;
    GDIPlusSettings.Option3 = 1;
    GDIPlusSettings.KeepQualityForImages = 1;

    // Loads and starts GDI+ before the first image: a painter on a throw-away one-bit bitmap
    // converts that bitmap's BMP file to PNG. The library stays loaded, so this is done once: a
    // document of many small images does not pay a PNG file for each.
    static std::once_flag warmedUp;
    std::call_once(warmedUp, [this] {
        plat::TBitmap warm;
        warm.SetPixelFormat(plat::pf1bit);
        warm.SetSize(8, 8);
        TPDFZembrot painter;
        painter.StartGdiPlus(&warm.Canvas(), GDIPlusSettings);
        plat::TMemoryStream bmp;
        plat::TMemoryStream png;
        warm.SaveToStream(bmp);
        painter.ConvertImageStream(&bmp, &png, painter.PngEncoder());
    });
}

TPDFImageDecoder::~TPDFImageDecoder() = default;

void TPDFImageDecoder::DictionarySize(TPDFDictionary* dict, int32_t& width, int32_t& height)
{
    width = dict ? NumberOr(dict->GetValue("Width", false), 0) : 0;
    height = dict ? NumberOr(dict->GetValue("Height", false), 0) : 0;
}

bool TPDFImageDecoder::BitmapFits(int64_t width, int64_t height, int64_t bitsPerPixel)
{
    if (width <= 0 || height <= 0)
        return true;
    const int64_t rowBytes = (width * bitsPerPixel + 31) / 32 * 4;
    return rowBytes <= ImageBufferLimit() / height;
}

bool TPDFImageDecoder::SizeBitmap(plat::TBitmap& bitmap, plat::TPixelFormat format, int32_t width, int32_t height)
{
    static constexpr int kBits[] = {32, 1, 4, 8, 16, 16, 24, 32, 32};
    if (!BitmapFits(width, height, kBits[format])) {
        AllocationFailed = true;
        return false;
    }
    try {
        bitmap.SetPixelFormat(format);
        bitmap.SetSize(width, height);
    } catch (const std::exception&) {
        AllocationFailed = true;
        return false;
    }
    return true;
}

void TPDFImageDecoder::DecodeStream(TPDFStream* stream)
{
    FStream = stream;
    FOwner = stream ? &stream->Arena() : nullptr;
    ReadImageDictionary();
}

void TPDFImageDecoder::ReadImageDictionary()
{
    TPDFDictionary* dict = FStream ? FStream->Dict() : nullptr;
    if (!dict)
        return;
    DictionarySize(dict, Width, Height);

    if (auto* decode = PDFCast<TPDFArray>(ResolveOnce(dict->GetValue("Decode", false))))
        DecodeText = TextOf(decode);

    TPDFObject* parms = ResolveOnce(dict->GetValue("DecodeParms", false));
    if (PDFCast<TPDFDictionary>(parms))
        DecodeParmsText = "[ " + TextOf(parms) + " ]";
    else if (PDFCast<TPDFArray>(parms))
        DecodeParmsText = TextOf(parms);

    ResolveColorSpace(ResolveOnce(dict->GetValue("ColorSpace", false)));

    BitsPerComponent = NumberOr(dict->GetValue("BitsPerComponent", false), 0);

    if (BitsPerComponent == 1) {
        auto* imageMask = PDFCast<TPDFBoolean>(dict->GetValue("ImageMask", false));
        if (imageMask && imageMask->GetValue()) {
            if (IsMaskDecoder) {
                ColorSpaceName = "DeviceGray";
                DecodeText = ByteStartsWith(DecodeText, "[ 1 0") ? ByteString() : ByteString("[ 1 0 ]");
            } else {
                MaskKind = imkStencil;
            }
        }
    }

    if (TPDFObject* filter = ResolveOnce(dict->GetValue("Filter", false)))
        FilterText = TextOf(filter);
    Data = FStream->RawData();

    if (!IsMaskDecoder && MaskKind == imkNone) {
        if (auto* smask = PDFCast<TPDFStream>(ResolveOnce(dict->GetValue("SMask", false))))
            DecodeMask(smask, imkSoft);
        if (MaskKind == imkNone) {
            TPDFObject* mask = ResolveOnce(dict->GetValue("Mask", false));
            if (auto* maskStream = PDFCast<TPDFStream>(mask)) {
                DecodeMask(maskStream, imkImage);
            } else if (auto* keys = PDFCast<TPDFArray>(mask)) {
                ColorKey.clear();
                for (int32_t i = 0; i < keys->GetCount(); ++i) {
                    auto* num = PDFCast<TPDFNumeric>(ResolveOnce(keys->GetItem(i)));
                    ColorKey.push_back(num ? num->GetValue() : 0.0);
                }
                MaskKind = imkColorKey;
            }
        }
    }

    ApplyFilters();
}

void TPDFImageDecoder::DecodeMask(TPDFStream* maskStream, TPDFImageMaskKind kind)
{
    // A mask that is the image itself would decode the image again; it carries nothing.
    if (maskStream == FStream)
        return;
    TPDFImageDecoder nested;
    nested.IsMaskDecoder = true;
    nested.DecodeStream(maskStream);
    if (nested.FBitmap) {
        // The nested decoder goes away now: its bitmap moves instead of being copied.
        FMaskBitmap = std::move(nested.FBitmap);
        FMaskDecodeText = nested.DecodeText;
        MaskKind = kind;
    }
}

void TPDFImageDecoder::ResolveColorSpace(TPDFObject* object)
{
    TPDFColorSpaceInfo info;
    ColorSpaceName = pdf::ResolveColorSpace(object, FColorManager.get(), info);
    BaseColorSpaceName = std::move(info.BaseName);
    HiVal = info.HiVal;
    Lookup = std::move(info.Lookup);
    ICCProfile = std::move(info.ICCProfile);
    FLab = std::move(info.Lab);
    FSeparation = std::move(info.Separation);
    FDeviceN = std::move(info.DeviceN);
}

void TPDFImageDecoder::LoadDecodeParms(TPDFObject* parms)
{
    FParamList.Clear();
    auto* dict = PDFCast<TPDFDictionary>(parms);
    if (!dict)
        return;
    for (int32_t i = 0; i < dict->GetCount(); ++i) {
        const TPDFDictionaryEntry entry = dict->GetEntry(i);
        if (!entry.Key)
            continue;
        TPDFObject* value = ResolveOnce(entry.Value);
        if (!value)
            continue;
        FParamList.Add(entry.Key->GetValue() + "=" + TextOf(value));
    }
}

void TPDFImageDecoder::ApplyFilters()
{
    ByteString filterText = FilterText;
    if (filterText.find('[') == ByteString::npos)
        filterText = "[ " + ByteTrim(filterText) + " ]";
    FParmsArena = std::make_unique<TPDFStructure>();
    if (FOwner)
        FParmsArena->OnLookup = FOwner->OnLookup;
    auto* filters = PDFCast<TPDFArray>(FParmsArena->ParseObject(filterText));
    TPDFObject* parsedParms = FParmsArena->ParseObject(DecodeParmsText);
    FFinalStage.clear();
    FFinalParms = nullptr;
    TPDFObject* globals = nullptr;
    const int64_t limit = DecodedStreamLimit();
    // The raw bytes move out of Data into the chain that reads them. Plain samples read the
    // chain row by row as they are drawn, and a codec through its input (FInput) as it decodes;
    // without a data filter, plain samples read Data, the raw bytes, and a codec its input over them.
    ByteString raw = std::move(Data);
    Data.clear();
    TFilterSourcePtr chain;

    if (filters) {
        auto* parms = PDFCast<TPDFArray>(parsedParms);
        if (!parms)
            parms = FParmsArena->NewArray();
        while (parms->GetCount() < filters->GetCount())
            parms->Add(FParmsArena->NewNull());

        // The data filters become a chain of sources over the raw bytes, decoded only as far as
        // the final stage reads: the rows of plain samples, or what a codec's data can take.
        // Walks the items in order (the same as taking and deleting item 0 each time).
        // A predictor is held to what the final stage reads only in the last filter that changes
        // the data; one before it gives what the next filter asks for.
        int32_t lastChanging = -1;
        bool codec = false;
        for (int32_t i = 0; i < filters->GetCount(); ++i) {
            const auto* name = PDFCast<TPDFName>(ResolveOnce(filters->GetItem(i)));
            static const char* const changing[] = {"LZWDecode", "LZW", "RunLengthDecode", "RL", "FlateDecode",
                                                   "Fl", "ASCIIHexDecode", "AHx", "ASCII85Decode", "A85"};
            static const char* const codecs[] = {"DCTDecode", "DCT", "JPEGDecode", "CCITTFaxDecode",
                                                 "CCF", "JBIG2Decode", "JPXDecode"};
            if (name && std::find(std::begin(changing), std::end(changing), name->GetValue()) != std::end(changing))
                lastChanging = i;
            if (name && std::find(std::begin(codecs), std::end(codecs), name->GetValue()) != std::end(codecs))
                codec = true;
        }
        for (int32_t i = 0; i < filters->GetCount(); ++i) {
            const size_t stageNeed = i == lastChanging ? ChainNeed(codec) : AnyNeed;
            auto* name = PDFCast<TPDFName>(ResolveOnce(filters->GetItem(i)));
            if (!name)
                continue;
            TPDFObject* parm = ResolveOnce(parms->GetItem(i));
            if (!PDFCast<TPDFDictionary>(parm))
                parm = nullptr;
            const ByteString& f = name->GetValue();
            auto source = [&]() { return chain ? std::move(chain) : MakeMemorySource(std::move(raw)); };
            if (f == "LZWDecode" || f == "LZW") {
                LoadDecodeParms(parm);
                const bool earlyChange = ByteStrToIntDef(FParamList.GetValue("EarlyChange"), 1) == 1;
                TPDFLZWParms p;
                p.Predictor = 0;
                if (ByteStrToIntDef(FParamList.GetValue("Predictor"), 0) >= 1) {
                    p.Predictor = ByteStrToIntDef(FParamList.GetValue("Predictor"), 1);
                    p.Colors = ByteStrToIntDef(FParamList.GetValue("Colors"), 1);
                    p.BitsPerComponent = ByteStrToIntDef(FParamList.GetValue("BitsPerComponent"), 8);
                    p.Columns = ByteStrToIntDef(FParamList.GetValue("Columns"), 1);
                }
                chain = MakeLZWSource(source(), earlyChange, p, limit, stageNeed);
            } else if (f == "RunLengthDecode" || f == "RL") {
                chain = MakeRunLengthSource(source(), limit);
            } else if (f == "FlateDecode" || f == "Fl") {
                LoadDecodeParms(parm);
                chain = MakeFlateSource(source(), limit);
                if (FParamList.GetCount() != 0) {
                    TPDFFlateParms p;
                    p.Predictor = ByteStrToIntDef(FParamList.GetValue("Predictor"), 1);
                    p.Colors = ByteStrToIntDef(FParamList.GetValue("Colors"), 1);
                    p.BitsPerComponent = ByteStrToIntDef(FParamList.GetValue("BitsPerComponent"), 8);
                    p.Columns = ByteStrToIntDef(FParamList.GetValue("Columns"), 1);
                    chain = MakeFlatePredictorSource(std::move(chain), p, stageNeed);
                }
            } else if (f == "ASCIIHexDecode" || f == "AHx") {
                chain = MakeASCIIHexSource(source(), limit);
            } else if (f == "ASCII85Decode" || f == "A85") {
                chain = MakeASCII85Source(source(), limit);
            } else if (f == "DCTDecode" || f == "DCT" || f == "JPEGDecode") {
                FFinalStage = "DCTDecode";
                FFinalParms = parm;
            } else if (f == "CCITTFaxDecode" || f == "CCF") {
                FFinalStage = "CCITTFaxDecode";
                FFinalParms = parm;
            } else if (f == "JBIG2Decode") {
                FFinalStage = "JBIG2Decode";
                if (auto* d = PDFCast<TPDFDictionary>(parm))
                    globals = PDFCast<TPDFIndRef>(d->GetValue("JBIG2Globals", false));
            } else if (f == "JPXDecode") {
                FFinalStage = "JPXDecode";
                FFinalParms = parm;
            }
        }
    }

    LoadDecodeParms(FFinalParms);
    if (chain && FFinalStage.empty()) {
        FSampleSource = std::move(chain);  // read row by row as the samples are drawn
    } else if (chain) {
        // The codec reads the chain's output as it decodes: what it never reads is never made.
        FInput = TCodecInput(std::move(chain), static_cast<size_t>(InputNeeded()));
    } else if (!FFinalStage.empty()) {
        FInput = TCodecInput(std::move(raw));
    } else {
        Data = std::move(raw);
    }
    if (!filters)
        return;
    if (FFinalStage.empty())
        DecodeSamples();
    else if (FFinalStage == "DCTDecode")
        DecodeDCT();
    else if (FFinalStage == "CCITTFaxDecode")
        DecodeCCITT();
    else if (FFinalStage == "JBIG2Decode")
        DecodeJBIG2(globals);
    else if (FFinalStage == "JPXDecode")
        DecodeJPX();
}

int64_t TPDFImageDecoder::InputNeeded() const
{
    // A codec reads its own data and stops where its picture ends; what such data can take for
    // the declared size is bounded generously (eight bytes a pixel, fax data over the wider of
    // Width and Columns) with room for the tables, markers and metadata beside the picture.
    const int64_t limit = std::max<int64_t>(DecodedStreamLimit(), 0);
    const int64_t h = std::max(Height, 0);
    constexpr int64_t Slack = int64_t(16) << 20;
    constexpr int64_t PerPixel = 8;
    int64_t columns = std::max(Width, 0);
    if (FFinalStage == "CCITTFaxDecode")
        columns = std::max<int64_t>(columns, ByteStrToIntDef(FParamList.GetValue("Columns"), 1728));
    if (columns == 0 || h == 0)
        return std::min(Slack, limit);
    if (columns > (limit / PerPixel) / h)
        return limit;
    return std::min(limit, Slack + columns * h * PerPixel);
}

size_t TPDFImageDecoder::ChainNeed(bool codec) const
{
    // Samples of up to 16 bits, of at least four components or one per DeviceN colorant.
    const int64_t limit = std::max<int64_t>(DecodedStreamLimit(), 0);
    const int64_t components = std::max<int64_t>(4, FDeviceN ? FDeviceN->ColorantCount() : 0);
    const int64_t w = std::max(Width, 0), h = std::max(Height, 0);
    int64_t samples = limit;
    if (w == 0 || h == 0) {
        samples = 0;
    } else if (w <= limit / components) {
        const int64_t rowBytes = w * components * 2;
        if (h <= limit / rowBytes)
            samples = rowBytes * h;
    }
    return static_cast<size_t>(std::min(limit, codec ? std::max(InputNeeded(), samples) : samples));
}

ByteString TPDFImageDecoder::DecodeRunLength(const ByteString& data)
{
    ByteString out;
    const auto* p = reinterpret_cast<const uint8_t*>(data.data());
    const size_t n = data.size();
    const int64_t limit = DecodedStreamLimit();
    size_t i = 0;
    while (i < n && static_cast<int64_t>(out.size()) < limit) {
        const uint8_t len = p[i++];
        if (len < 128) {
            const size_t count = std::min<size_t>(size_t(len) + 1, n - i);
            out.append(reinterpret_cast<const char*>(p + i), count);
            i += count;
        } else if (len == 128) {
            break;
        } else {
            if (i >= n)
                break;
            out.append(size_t(257 - len), static_cast<char>(p[i]));
            ++i;
        }
    }
    if (static_cast<int64_t>(out.size()) > limit)
        out.resize(static_cast<size_t>(limit));
    return out;
}

ByteString TPDFImageDecoder::GetBitmapAsBMP()
{
    if (!FBitmap || FBitmap->Empty())
        return ByteString();
    plat::TStringStream stream;
    FBitmap->SaveToStream(stream);
    return stream.ReleaseDataString();
}

plat::TLargeBytes TPDFImageDecoder::ReleaseBMPFile()
{
    return FBitmap ? FBitmap->ReleaseBMPFile() : plat::TLargeBytes();
}

ByteString TPDFImageDecoder::GetImageData()
{
    if (!FOutputFile.Empty())
        return ByteString(FOutputFile.View());
    if (FOutputStream)
        return FOutputStream->DataString();
    return GetBitmapAsBMP();
}

uint32_t TPDFImageDecoder::GetCenterPixel()
{
    if (!FBitmap || FBitmap->Empty())
        return 0;
    const int32_t x = Width / 2;
    const int32_t y = Height / 2;
    if (x < 0 || y < 0 || x >= FBitmap->Width() || y >= FBitmap->Height())
        return 0;
    return FBitmap->Canvas().Pixels(x, y) & 0xFFFFFFu;
}

void TPDFImageDecoder::BitmapToPNGOutput()
{
    plat::TMemoryStream bmp;
    if (FBitmap)
        FBitmap->SaveToStream(bmp);
    FOutputStream = std::make_unique<plat::TMemoryStream>();
    {
        TPDFZembrot painter;
        painter.StartGdiPlus(FBitmap ? &FBitmap->Canvas() : nullptr, GDIPlusSettings);
        painter.ConvertImageStream(&bmp, FOutputStream.get(), painter.PngEncoder());
    }
    FBitmap.reset();
    OutputKind = ikPNG;
}

void TPDFImageDecoder::SwapPNGPalette(plat::TMemoryStream& stream)
{
    stream.SetPosition(0);
    TPNGReader reader;
    reader.ScanOnly = true;
    reader.ReadFromStream(stream);
    if (reader.PalettePosition == 0 || reader.PaletteCount != 2)
        return;
    const int64_t pos = reader.PalettePosition;
    const int64_t length = static_cast<int64_t>(reader.Palette.size());
    if (pos < 4 || pos + length + 4 > stream.Size())
        return;
    uint8_t* chunk = stream.Memory() + pos;
    for (int i = 0; i < 3; ++i)
        std::swap(chunk[i], chunk[3 + i]);
    const uint32_t crc = PNGCrc32(stream.Memory() + pos - 4, static_cast<size_t>(length + 4));
    uint8_t* c = chunk + length;
    c[0] = static_cast<uint8_t>(crc >> 24);
    c[1] = static_cast<uint8_t>(crc >> 16);
    c[2] = static_cast<uint8_t>(crc >> 8);
    c[3] = static_cast<uint8_t>(crc);
}

}  // namespace pdf

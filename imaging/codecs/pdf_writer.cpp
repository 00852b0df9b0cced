#include "imaging/codecs/pdf_writer.h"

#include "imaging/codecs/bilevel_rows.h"
#include "imaging/codecs/jpeg_codec.h"
#include "imaging/core/imaging_utils.h"
#include "imaging/core/qxbitmap.h"
#include "imaging/io/qxioparams.h"
#include "imaging/io/vantrelio_registry.h"
#include "platform/datetime.h"
#include "platform/streams.h"

#include <cstring>
#include <utility>

namespace imaging {

namespace {

using plat::ByteString;

std::unique_ptr<TQXPDFNameObject> Name(const char* value) { return std::make_unique<TQXPDFNameObject>(value); }
std::unique_ptr<TQXPDFNumericObject> Number(double value) { return std::make_unique<TQXPDFNumericObject>(value); }

// The bytes a memory stream holds, for a stream object.
std::vector<uint8_t> MemoryBytes(plat::TMemoryStream& memory)
{
    const uint8_t* data = memory.Memory();
    return std::vector<uint8_t>(data, data + memory.Size());
}

// The LZW encoder a page uses: the block's, else the engine's, else none.
TTIFFLZWCompressProc LZWEncoder(const TQXIOParams& params)
{
    return params.TIFFLZWCompress != nullptr ? params.TIFFLZWCompress : TIFFLZWCompressHook;
}

// Rows from the top, each rowBytes long, through the LZW encoder, then its flush.
template <class RowSource>
std::vector<uint8_t> EncodeLZW(TTIFFLZWCompressProc encode, int32_t height, int64_t rowBytes, RowSource row)
{
    plat::TMemoryStream memory;
    TTIFFLZWEncState* state = nullptr;
    for (int32_t y = 0; y < height; ++y) encode(row(y), static_cast<int32_t>(rowBytes), memory, state);
    encode(nullptr, 0, memory, state);
    return MemoryBytes(memory);
}

// Copies one bitmap row of width BGR pixels into RGB order.
void CopyRowAsRGB(const uint8_t* source, uint8_t* target, int32_t width)
{
    for (int32_t x = 0; x < width; ++x, source += 3, target += 3) {
        target[0] = source[2];
        target[1] = source[1];
        target[2] = source[0];
    }
}

// The image data and dictionary entries of a 1-bit page.
void EncodeBilevel(TQXPDFStreamObject& image, TQXBitmap& bitmap, TQXIOParams& params, TQXProgressRec& progress)
{
    const int32_t width = bitmap.GetWidth(), height = bitmap.GetHeight();
    const int64_t rowBytes = BilevelRowBytes(width);
    TQXPDFDictionaryObject& dict = image.Dictionary();
    if (params.PDFCompression == 4) params.PDFCompression = 3;
    int32_t compression = params.PDFCompression;
    const TTIFFLZWCompressProc lzw = LZWEncoder(params);
    if (compression == 5 && lzw == nullptr) compression = 0;

    auto packedRows = [&] {
        std::vector<uint8_t> rows;
        GatherBilevelRows(bitmap, rows, progress);
        return rows;
    };

    switch (compression) {
    case 1: {
        const std::vector<uint8_t> rows = packedRows();
        std::vector<uint8_t> encoded(static_cast<size_t>(RunLengthEncodeBound(int64_t(rows.size()))));
        encoded.resize(static_cast<size_t>(RunLengthEncode(rows.data(), int64_t(rows.size()), encoded.data())));
        image.TakeData(std::move(encoded));
        auto filter = std::make_unique<TQXPDFArrayObject>();
        filter->Add(Name("RunLengthDecode"));
        dict.Add("Filter", std::move(filter));
        break;
    }
    case 2:
    case 3: {
        plat::TMemoryStream memory;
        const bool group4 = compression == 2;
        FaxEncodeBilevelRows(bitmap, group4, memory, progress);
        image.TakeData(MemoryBytes(memory));
        dict.Add("Filter", Name("CCITTFaxDecode"));
        auto parms = std::make_unique<TQXPDFDictionaryObject>();
        parms->Add("K", Number(group4 ? -1 : 1));
        parms->Add("BlackIs1", std::make_unique<TQXPDFBooleanObject>(true));
        parms->Add("Columns", Number(width));
        parms->Add("Rows", Number(height));
        parms->Add("EndOfLine", std::make_unique<TQXPDFBooleanObject>(false));
        parms->Add("Uncompressed", std::make_unique<TQXPDFBooleanObject>(true));
        parms->Add("EncodedByteAlign", std::make_unique<TQXPDFBooleanObject>(false));
        parms->Add("EndOfBlock", std::make_unique<TQXPDFBooleanObject>(false));
        dict.Add("DecodeParms", std::move(parms));
        break;
    }
    case 5:
        image.TakeData(EncodeLZW(lzw, height, rowBytes, [&](int32_t y) { return bitmap.GetScanline(y); }));
        dict.Add("Filter", Name("LZWDecode"));
        break;
    default:  // 0, and values the caller should not pass: the rows as they are
        image.TakeData(packedRows());
        break;
    }
    dict.Add("ColorSpace", Name("DeviceGray"));
    dict.Add("BitsPerComponent", Number(1));
}

// Restores a field on leaving the scope, also when the JPEG writer raises.
class TColorSpaceScope {
public:
    TColorSpaceScope(TQXIOParams& params, uint8_t value) : FParams(params), FSaved(params.JPEGColorSpace)
    {
        params.JPEGColorSpace = value;
    }
    ~TColorSpaceScope() { FParams.JPEGColorSpace = FSaved; }
    TColorSpaceScope(const TColorSpaceScope&) = delete;
    TColorSpaceScope& operator=(const TColorSpaceScope&) = delete;

private:
    TQXIOParams& FParams;
    uint8_t FSaved;
};

// The image data and dictionary entries of a 24-bit page.
void EncodeColour(TQXPDFStreamObject& image, TQXBitmap& bitmap, TQXIOParams& params, TQXProgressRec& progress)
{
    const int32_t width = bitmap.GetWidth(), height = bitmap.GetHeight();
    const int64_t rowBytes = int64_t(width) * 3;
    TQXPDFDictionaryObject& dict = image.Dictionary();
    int32_t compression = params.PDFCompression;
    const TTIFFLZWCompressProc lzw = LZWEncoder(params);
    if (compression == 5 && lzw == nullptr) compression = 0;

    if (compression == 5) {
        std::vector<uint8_t> row(static_cast<size_t>(rowBytes));
        image.TakeData(EncodeLZW(lzw, height, rowBytes, [&](int32_t y) {
            CopyRowAsRGB(bitmap.GetScanline(y), row.data(), width);
            return row.data();
        }));
        dict.Add("Filter", Name("LZWDecode"));
        dict.Add("ColorSpace", Name("DeviceRGB"));
    } else if (compression == 4) {
        // A grey JPEG is declared grey. CMYK and YCCK JPEGs would need their own colour space
        // (and a Decode array for inverted ink): the page is written as YCbCr instead.
        const uint8_t space = params.JPEGColorSpace;
        plat::TMemoryStream memory;
        {
            TColorSpaceScope scope(params, space == 3 || space == 4 ? 2 : space);
            WriteJPEGStream(memory, bitmap, params, progress);
        }
        image.TakeData(MemoryBytes(memory));
        dict.Add("Filter", Name("DCTDecode"));
        dict.Add("ColorSpace", Name(space == 1 ? "DeviceGray" : "DeviceRGB"));
    } else {
        std::vector<uint8_t> rows(static_cast<size_t>(rowBytes * height));
        for (int32_t y = 0; y < height; ++y) CopyRowAsRGB(bitmap.GetScanline(y), rows.data() + y * rowBytes, width);
        image.TakeData(std::move(rows));
        dict.Add("ColorSpace", Name("DeviceRGB"));
    }
    dict.Add("BitsPerComponent", Number(8));
}

}  // namespace

std::unique_ptr<TQXPDFWriterState> BeginPDFDocument()
{
    auto state = std::make_unique<TQXPDFWriterState>();
    state->Catalog = CreatePDFCatalog(state->Objects);
    state->Resources = std::make_unique<TQXPDFDictionaryObject>();
    state->Resources->SetNotOwned(true);
    auto procSet = std::make_unique<TQXPDFArrayObject>();
    procSet->Add(Name("PDF"));
    procSet->Add(Name("ImageB"));
    state->Resources->Add("ProcSet", std::move(procSet));
    state->XObjects = state->Resources->Add("XObject", std::make_unique<TQXPDFDictionaryObject>());
    AddPDFObject(state->Objects, state->Resources.get());
    return state;
}

void AddPDFImagePage(TQXPDFWriterState& State, TQXBitmap& Bitmap, TQXIOParams& IOParams, TQXProgressRec& Progress)
{
    const TQXPixelFormat format = Bitmap.GetPixelFormat();
    const int32_t width = Bitmap.GetWidth(), height = Bitmap.GetHeight();
    const int32_t paperWidth = IOParams.PDFPaperWidth, paperHeight = IOParams.PDFPaperHeight;
    int32_t drawnWidth = 0, drawnHeight = 0;
    // Other formats would be read as 24-bit rows they do not have.
    if ((format != qx1g && format != qx24RGB) || Bitmap.IsEmpty() || width <= 0 || height <= 0 ||
        !ScaleToFit(width, height, paperWidth, paperHeight, drawnWidth, drawnHeight)) {
        Progress.SetAborting();
        return;
    }

    auto image = std::make_unique<TQXPDFStreamObject>();
    if (format == qx1g) {
        IOParams.BitsPerSample = 1;
        IOParams.SamplesPerPixel = 1;
        EncodeBilevel(*image, Bitmap, IOParams, Progress);
    } else {
        IOParams.BitsPerSample = 8;
        IOParams.SamplesPerPixel = 3;
        EncodeColour(*image, Bitmap, IOParams, Progress);
    }
    TQXPDFDictionaryObject& dict = image->Dictionary();
    dict.Insert(0, "Type", Name("XObject"));
    dict.Insert(1, "Subtype", Name("Image"));
    dict.Add("Width", Number(width));
    dict.Add("Height", Number(height));
    AddPDFObject(State.Objects, image.get());
    const int32_t imageNumber = image->ObjectNumber();
    State.Images.push_back(std::move(image));
    const ByteString imageName = "lm" + IntToStrA(int64_t(State.Images.size()));

    const ByteString content = "q\n" + IntToStrA(drawnWidth) + " 0 0 " + IntToStrA(drawnHeight) + " 0 " +
                               IntToStrA(int64_t(paperHeight) - drawnHeight) + " cm\n/" + imageName + " Do\nQ";
    auto contents = std::make_unique<TQXPDFStreamObject>(content.data(), int64_t(content.size()));
    AddPDFObject(State.Objects, contents.get());
    const int32_t contentsNumber = contents->ObjectNumber();
    State.Contents.push_back(std::move(contents));

    State.XObjects->Add(imageName, std::make_unique<TQXPDFRefObject>(imageNumber, 0));

    auto mediaBox = std::make_unique<TQXPDFArrayObject>();
    mediaBox->Add(Number(0));
    mediaBox->Add(Number(0));
    mediaBox->Add(Number(paperWidth));
    mediaBox->Add(Number(paperHeight));
    State.PageDictionaries.push_back(
        CreatePDFPage(State.Objects, State.Pages, State.Resources.get(), contentsNumber, std::move(mediaBox)));
}

void EndPDFDocument(std::unique_ptr<TQXPDFWriterState> State, plat::TStream& Stream, TQXIOParams& IOParams)
{
    if (!State) return;
    const std::unique_ptr<TQXPDFDictionaryObject> tree = CreatePDFPagesTree(State->Objects, State->Pages);

    auto info = std::make_unique<TQXPDFDictionaryObject>();
    const std::pair<const char*, const ByteString*> texts[] = {
        {"Title", &IOParams.PDFTitle},       {"Author", &IOParams.PDFAuthor},   {"Subject", &IOParams.PDFSubject},
        {"Keywords", &IOParams.PDFKeywords}, {"Creator", &IOParams.PDFCreator}, {"Producer", &IOParams.PDFProducer},
    };
    for (const auto& [key, text] : texts)
        if (!text->empty()) info->Add(key, std::make_unique<TQXPDFStringObject>(*text));
    info->Add("CreationDate",
              std::make_unique<TQXPDFStringObject>("D:" + plat::FormatDateTime("yyyymmddhhnnss", plat::Now())));
    AddPDFObject(State->Objects, info.get());

    WritePDFHeader(Stream);
    WritePDFObjects(Stream, State->Objects);
    WritePDFTrailer(Stream, State->Objects, *info);
}

void WritePDFStream(plat::TStream& Stream, TQXBitmap& Bitmap, TQXIOParams& IOParams, TQXProgressRec& Progress)
{
    std::unique_ptr<TQXPDFWriterState> state = BeginPDFDocument();
    AddPDFImagePage(*state, Bitmap, IOParams, Progress);
    if (state->Pages.empty()) return;
    EndPDFDocument(std::move(state), Stream, IOParams);
}

}  // namespace imaging

#include "imaging/codecs/pdf_writer.h"

#include "imaging/codecs/bilevel_rows.h"
#include "imaging/codecs/jpeg_codec.h"
#include "imaging/core/imaging_utils.h"
#include "imaging/core/qxfilebuffer.h"
#include "imaging/core/qxbitmap.h"
#include "imaging/io/qxioparams.h"
#include "imaging/io/vantrelio_registry.h"
#include "platform/datetime.h"
#include "platform/streams.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <utility>

namespace imaging {

namespace {

using plat::ByteString;

std::unique_ptr<TQXPDFNameObject> Name(const char* value) { return std::make_unique<TQXPDFNameObject>(value); }
std::unique_ptr<TQXPDFNumericObject> Number(double value) { return std::make_unique<TQXPDFNumericObject>(value); }

// Where a page's image data made at once is kept until the document is written: in memory up to
// PDFStreamHeldLimit() bytes, past that in a temporary file (in memory still when none can be
// made), so that the pages of a document hold little memory however large their pictures.
class TPageDataSink final : public plat::TStream {
public:
    int64_t Read(void*, int64_t) override { return 0; }
    int64_t Write(const void* buffer, int64_t count) override
    {
        if (count <= 0) return 0;
        const auto* bytes = static_cast<const uint8_t*>(buffer);
        if (!FFile && (FCount + count <= PDFStreamHeldLimit() || !MoveToFile())) {
            FBytes.insert(FBytes.end(), bytes, bytes + count);
        } else {
            FFile->WriteBytes(bytes, count, FCount);
        }
        FCount += count;
        return count;
    }
    int64_t Seek(int64_t offset, plat::TSeekOrigin origin) override
    {
        return offset == 0 && origin != plat::soBeginning ? FCount : -1;
    }
    int64_t Count() const { return FCount; }
    void Reserve(int64_t bytes) { FBytes.reserve(static_cast<size_t>(std::min(bytes, PDFStreamHeldLimit()))); }
    // The temporary file holding the data, or null when it is held in memory.
    const std::shared_ptr<TQXFileBuffer>& File() const { return FFile; }
    std::vector<uint8_t> TakeBytes() { return std::move(FBytes); }

private:
    bool MoveToFile()
    {
        auto file = std::make_shared<TQXFileBuffer>();
        if (!file->Open(u"PDF", true, 0)) return false;
        file->WriteBytes(FBytes.data(), FCount, 0);
        std::vector<uint8_t>().swap(FBytes);
        FFile = std::move(file);
        return true;
    }

    std::vector<uint8_t> FBytes;
    std::shared_ptr<TQXFileBuffer> FFile;
    int64_t FCount = 0;
};

// How a page's image data is made: Write puts it into a stream, row by row; Size is its length
// when known before it is made (rows stored as they are), else -1.
struct TImageData {
    TQXPDFStreamProducer Write;
    int64_t Size = -1;
};

// The LZW encoder a page uses: the block's, else the engine's, else none.
TTIFFLZWCompressProc LZWEncoder(const TQXIOParams& params)
{
    return params.TIFFLZWCompress != nullptr ? params.TIFFLZWCompress : TIFFLZWCompressHook;
}

// Rows from the top through the LZW encoder into target, then its flush; row(y, feed) passes row
// y to feed(bytes, count) in one or more pieces (the encoder takes data split anywhere). An
// encoder left by an exception is flushed into nothing, so its state is freed.
template <class RowSource>
void EncodeLZW(TTIFFLZWCompressProc encode, int32_t height, RowSource row, plat::TStream& target)
{
    TTIFFLZWEncState* state = nullptr;
    try {
        const auto feed = [&](const uint8_t* bytes, int64_t count) {
            encode(bytes, static_cast<int32_t>(count), target, state);
        };
        for (int32_t y = 0; y < height; ++y) row(y, feed);
        encode(nullptr, 0, target, state);
    } catch (...) {
        plat::TMemoryStream discard;
        if (state != nullptr) encode(nullptr, 0, discard, state);
        throw;
    }
}

// Bytes of image data made and written at a time.
constexpr int64_t kPieceBytes = int64_t(64) << 10;

// Rows from the top, each rowBytes long, written in pieces of about kPieceBytes: several short
// rows a piece, or a long row in pieces of a multiple of unitBytes, so that the buffer stays small
// however wide the picture. bytes(y, from, count, target) fills target with bytes from..from+count-1
// of row y, from a multiple of unitBytes. Stops early (leaving the rest unwritten) when progress
// says so, if progress is given.
template <class RowSource>
void WriteRows(plat::TStream& target, int32_t height, int64_t rowBytes, int64_t unitBytes, RowSource bytes,
               TQXProgressRec* progress)
{
    const bool split = rowBytes > kPieceBytes;
    const int64_t span = split ? kPieceBytes / unitBytes * unitBytes : rowBytes;
    const int64_t rowsAPiece = split ? 1 : std::max<int64_t>(1, kPieceBytes / std::max<int64_t>(rowBytes, 1));
    std::vector<uint8_t> piece(static_cast<size_t>(rowsAPiece * span));
    std::optional<TQXRowProgress> rows;
    if (progress != nullptr) rows.emplace(*progress, height);
    int64_t filled = 0;
    for (int32_t y = 0; y < height; ++y) {
        if (rows && rows->Stop(y)) break;
        if (split) {
            for (int64_t from = 0; from < rowBytes; from += span) {
                const int64_t count = std::min(span, rowBytes - from);
                bytes(y, from, count, piece.data());
                target.WriteBuffer(piece.data(), count);
            }
            continue;
        }
        bytes(y, 0, rowBytes, piece.data() + filled * rowBytes);
        if (++filled == rowsAPiece) {
            target.WriteBuffer(piece.data(), filled * rowBytes);
            filled = 0;
        }
    }
    if (filled > 0) target.WriteBuffer(piece.data(), filled * rowBytes);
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

// The dictionary entries of a 1-bit page, and how its data is made.
TImageData BilevelImage(TQXPDFDictionaryObject& dict, TQXBitmap& bitmap, TQXIOParams& params, TQXProgressRec& progress)
{
    const int32_t width = bitmap.GetWidth(), height = bitmap.GetHeight();
    const int64_t rowBytes = BilevelRowBytes(width);
    if (params.PDFCompression == 4) params.PDFCompression = 3;
    int32_t compression = params.PDFCompression;
    const TTIFFLZWCompressProc lzw = LZWEncoder(params);
    if (compression == 5 && lzw == nullptr) compression = 0;
    TQXBitmap* const b = &bitmap;
    TQXProgressRec* const p = &progress;

    TImageData data;
    switch (compression) {
    case 1: {
        // The rows are coded as one block: runs may go on from one row into the next.
        data.Write = [b, p, height, rowBytes](plat::TStream& target) {
            TRunLengthStreamEncoder encoder(target);
            TQXRowProgress rows(*p, height);
            for (int32_t y = 0; y < height; ++y) {
                if (rows.Stop(y)) break;
                encoder.Write(b->GetScanline(y), rowBytes);
            }
            encoder.Finish();
        };
        auto filter = std::make_unique<TQXPDFArrayObject>();
        filter->Add(Name("RunLengthDecode"));
        dict.Add("Filter", std::move(filter));
        break;
    }
    case 2:
    case 3: {
        const bool group4 = compression == 2;
        data.Write = [b, p, group4](plat::TStream& target) { FaxEncodeBilevelRows(*b, group4, target, *p); };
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
        data.Write = [b, lzw, height, rowBytes](plat::TStream& target) {
            EncodeLZW(
                lzw, height, [b, rowBytes](int32_t y, auto feed) { feed(b->GetScanline(y), rowBytes); }, target);
        };
        dict.Add("Filter", Name("LZWDecode"));
        break;
    default:  // 0, and values the caller should not pass: the rows as they are
        data.Size = rowBytes * height;
        data.Write = [b, p, height, rowBytes](plat::TStream& target) {
            WriteRows(
                target, height, rowBytes, 1,
                [b](int32_t y, int64_t from, int64_t count, uint8_t* row) {
                    std::memcpy(row, b->GetScanline(y) + from, size_t(count));
                },
                p);
        };
        break;
    }
    dict.Add("ColorSpace", Name("DeviceGray"));
    dict.Add("BitsPerComponent", Number(1));
    return data;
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

// The dictionary entries of a 24-bit page, and how its data is made.
TImageData ColourImage(TQXPDFDictionaryObject& dict, TQXBitmap& bitmap, TQXIOParams& params, TQXProgressRec& progress)
{
    const int32_t width = bitmap.GetWidth(), height = bitmap.GetHeight();
    const int64_t rowBytes = int64_t(width) * 3;
    int32_t compression = params.PDFCompression;
    const TTIFFLZWCompressProc lzw = LZWEncoder(params);
    if (compression == 5 && lzw == nullptr) compression = 0;
    TQXBitmap* const b = &bitmap;

    TImageData data;
    if (compression == 5) {
        data.Write = [b, lzw, width, height](plat::TStream& target) {
            // Each row goes in pieces of at most kPieceBytes / 3 pixels.
            const int32_t piecePixels = int32_t(std::min<int64_t>(width, kPieceBytes / 3));
            std::vector<uint8_t> piece(static_cast<size_t>(piecePixels) * 3);
            EncodeLZW(
                lzw, height,
                [&](int32_t y, auto feed) {
                    const uint8_t* source = b->GetScanline(y);
                    for (int32_t x = 0; x < width; x += piecePixels) {
                        const int32_t n = std::min(piecePixels, width - x);
                        CopyRowAsRGB(source + int64_t(x) * 3, piece.data(), n);
                        feed(piece.data(), int64_t(n) * 3);
                    }
                },
                target);
        };
        dict.Add("Filter", Name("LZWDecode"));
        dict.Add("ColorSpace", Name("DeviceRGB"));
    } else if (compression == 4) {
        // A grey JPEG is declared grey. CMYK and YCCK JPEGs would need their own colour space
        // (and a Decode array for inverted ink): the page is written as YCbCr instead.
        const uint8_t space = params.JPEGColorSpace;
        TQXIOParams* const block = &params;
        TQXProgressRec* const p = &progress;
        data.Write = [b, block, p, space](plat::TStream& target) {
            TColorSpaceScope scope(*block, space == 3 || space == 4 ? 2 : space);
            WriteJPEGStream(target, *b, *block, *p);
        };
        dict.Add("Filter", Name("DCTDecode"));
        dict.Add("ColorSpace", Name(space == 1 ? "DeviceGray" : "DeviceRGB"));
    } else {
        data.Size = rowBytes * height;
        data.Write = [b, height, rowBytes](plat::TStream& target) {
            WriteRows(
                target, height, rowBytes, 3,
                [b](int32_t y, int64_t from, int64_t count, uint8_t* row) {
                    CopyRowAsRGB(b->GetScanline(y) + from, row, int32_t(count / 3));
                },
                nullptr);
        };
        dict.Add("ColorSpace", Name("DeviceRGB"));
    }
    dict.Add("BitsPerComponent", Number(8));
    return data;
}

// Adds the page. With makeNow the image data is made at once and held by the document (the
// bitmap may change before the document is written); otherwise it is made while the document is
// written, straight into the file, and the bitmap, block and progress record must live until then.
void AddImagePage(TQXPDFWriterState& State, TQXBitmap& Bitmap, TQXIOParams& IOParams, TQXProgressRec& Progress,
                  bool makeNow)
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
    TImageData data;
    if (format == qx1g) {
        IOParams.BitsPerSample = 1;
        IOParams.SamplesPerPixel = 1;
        data = BilevelImage(image->Dictionary(), Bitmap, IOParams, Progress);
    } else {
        IOParams.BitsPerSample = 8;
        IOParams.SamplesPerPixel = 3;
        data = ColourImage(image->Dictionary(), Bitmap, IOParams, Progress);
    }
    if (makeNow) {
        TPageDataSink sink;
        if (data.Size >= 0) sink.Reserve(data.Size);
        data.Write(sink);
        if (const std::shared_ptr<TQXFileBuffer> file = sink.File()) {
            // Copied into the document as it is written; rows cut short by the aborting flag are
            // made up with zeros there.
            const int64_t count = sink.Count();
            image->SetProducer(
                [file, count](plat::TStream& target) {
                    std::vector<uint8_t> piece(static_cast<size_t>(std::min<int64_t>(count, int64_t(1) << 20)));
                    for (int64_t at = 0; at < count; at += int64_t(piece.size())) {
                        const int64_t n = std::min(count - at, int64_t(piece.size()));
                        file->ReadBytes(piece.data(), n, at);
                        target.WriteBuffer(piece.data(), n);
                    }
                },
                data.Size >= 0 ? data.Size : count);
        } else {
            std::vector<uint8_t> bytes = sink.TakeBytes();
            // Rows cut short by the aborting flag: the rest stays zero, as the stream object does it.
            if (data.Size >= 0) bytes.resize(static_cast<size_t>(data.Size));
            image->TakeData(std::move(bytes));
        }
    } else {
        image->SetProducer(std::move(data.Write), data.Size);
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
    AddImagePage(State, Bitmap, IOParams, Progress, true);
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
    // The one page's image data goes from the bitmap into the stream while the file is written.
    std::unique_ptr<TQXPDFWriterState> state = BeginPDFDocument();
    AddImagePage(*state, Bitmap, IOParams, Progress, false);
    if (state->Pages.empty()) return;
    EndPDFDocument(std::move(state), Stream, IOParams);
}

}  // namespace imaging

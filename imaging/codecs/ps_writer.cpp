#include "imaging/codecs/ps_writer.h"

#include "imaging/codecs/bilevel_rows.h"
#include "imaging/codecs/codec_limits.h"
#include "imaging/codecs/jpeg_codec.h"
#include "imaging/core/imaging_utils.h"
#include "imaging/core/qxbitmap.h"
#include "imaging/core/qxstreams.h"
#include "imaging/io/qxioparams.h"
#include "platform/datetime.h"
#include "platform/streams.h"

#include <algorithm>
#include <vector>

namespace imaging {

namespace {

using plat::ByteString;

// The number, then spaces up to length characters (never cut).
ByteString PadRightNumber(int64_t value, size_t length)
{
    ByteString s = IntToStrA(value);
    if (s.size() < length) s.append(length - s.size(), ' ');
    return s;
}

// Header text as the conventions allow it in a 7-bit document: printable ASCII as it is; any other
// byte (8-bit letters, a line break that would end the comment early) turns the whole text into a
// PostScript string with octal escapes.
ByteString CommentText(const ByteString& text)
{
    bool plain = true;
    for (unsigned char c : text) plain = plain && c >= 32 && c < 127;
    if (plain) return text;
    ByteString out = "(";
    for (unsigned char c : text) {
        if (c >= 32 && c < 127 && c != '(' && c != ')' && c != '\\') {
            out += char(c);
        } else {
            const char octal[] = {'\\', char('0' + (c >> 6)), char('0' + ((c >> 3) & 7)), char('0' + (c & 7)), 0};
            out += octal;
        }
    }
    return out + ")";
}

// Appends the ASCII85 text of count bytes (with its line breaks and "~>" end) to the stream's
// end, encoding straight into the stream's memory; characters grows by the digits written.
void AppendASCII85(plat::TMemoryStream& out, const uint8_t* data, int64_t count, int64_t& characters)
{
    const int64_t start = out.Size();
    out.SetSize(start + ASCII85EncodeBound(count));
    uint8_t* d = out.Memory() + start;
    const int64_t written = ASCII85EncodeBuffer(data, count, d, characters);
    out.SetSize(start + written);
    out.Seek(0, plat::soEnd);
}

// How a page's samples are coded.
enum class TPageCoding { RunLength, Group4, Group3TwoD, RunLengthPlanes, JPEG };

TPageCoding ChooseCoding(bool bilevel, uint8_t compression)
{
    if (bilevel) {
        switch (compression) {
        case 0: return TPageCoding::RunLength;
        case 1: return TPageCoding::Group4;
        default: return TPageCoding::Group3TwoD;  // 3 asks for JPEG, which has no 1-bit form
        }
    }
    return compression == 3 ? TPageCoding::JPEG : TPageCoding::RunLengthPlanes;
}

// The JPEG of a 24-bit page. Four-component JPEGs (CMYK, YCCK) would need a Decode array and
// another colour space on the page, so those are written as YCbCr; the block keeps its setting.
// Returns the component count the page must declare.
int32_t EncodeJPEGPage(plat::TMemoryStream& jpeg, TQXBitmap& bitmap, TQXIOParams& params,
                       TQXProgressRec& progress)
{
    const uint8_t space = params.JPEGColorSpace;
    if (space == 3 || space == 4) params.JPEGColorSpace = 2;
    try {
        WriteJPEGStream(jpeg, bitmap, params, progress);
    } catch (...) {
        params.JPEGColorSpace = space;
        throw;
    }
    params.JPEGColorSpace = space;
    return space == 1 ? 1 : 3;
}

// Encodes the page's samples as ASCII85 text into data; characters counts the ASCII85 digits.
// Returns false when the aborting flag stopped it.
bool EncodePageData(plat::TMemoryStream& data, TQXBitmap& bitmap, TPageCoding coding, TQXIOParams& params,
                    TQXProgressRec& progress, int64_t& characters, int32_t& components)
{
    const int32_t width = bitmap.GetWidth();
    const int32_t height = bitmap.GetHeight();
    components = coding == TPageCoding::RunLengthPlanes ? 3 : 1;
    switch (coding) {
    case TPageCoding::RunLength: {
        // The rows as one run-length block, coded as they are read.
        const int64_t rowBytes = BilevelRowBytes(width);
        data.SetCapacity(std::min(ASCII85EncodeBound(RunLengthEncodeBound(rowBytes * height)), CodecByteLimit()));
        TASCII85StreamEncoder text(data, characters);
        TRunLengthStreamEncoder runs(text);
        TQXRowProgress rows(progress, height);
        for (int32_t y = 0; y < height; ++y) {
            if (rows.Stop(y)) return false;
            runs.Write(bitmap.GetScanline(y), rowBytes);
        }
        runs.Finish();
        text.Finish();
        return !progress.IsAborting();
    }
    case TPageCoding::Group4:
    case TPageCoding::Group3TwoD: {
        plat::TMemoryStream fax;
        if (!FaxEncodeBilevelRows(bitmap, coding == TPageCoding::Group4, fax, progress)) return false;
        AppendASCII85(data, fax.Memory(), fax.Size(), characters);
        return true;
    }
    case TPageCoding::JPEG: {
        plat::TMemoryStream jpeg;
        components = EncodeJPEGPage(jpeg, bitmap, params, progress);
        if (progress.IsAborting()) return false;
        AppendASCII85(data, jpeg.Memory(), jpeg.Size(), characters);
        return true;
    }
    case TPageCoding::RunLengthPlanes: {
        // Each plane of each row is its own run-length block with its own "~>": the page reads
        // every plane row through a fresh pair of filters. The text is held whole until its
        // length is known, so it may not pass the byte limit: a picture of very many short rows
        // (at least 6 characters a block) is refused before anything is encoded, and any other
        // as soon as its text passes the limit.
        const int64_t limit = CodecByteLimit();
        if (int64_t(height) * 3 * 6 > limit) {
            progress.SetAborting();
            return false;
        }
        // A plane row is taken kPlanePiece samples at a time, so that the buffer stays small
        // however wide the picture.
        constexpr int32_t kPlanePiece = 1 << 16;
        std::vector<uint8_t> plane(static_cast<size_t>(std::min(width, kPlanePiece)));
        // Room for the worst case up front (within the limit), so the text is seldom moved while
        // it grows.
        data.SetCapacity(std::min(int64_t(height) * 3 * ASCII85EncodeBound(RunLengthEncodeBound(width)), limit));
        TQXRowProgress rows(progress, height);
        for (int32_t y = 0; y < height; ++y) {
            if (rows.Stop(y)) return false;
            const uint8_t* bgr = bitmap.GetScanline(y);
            for (int channel = 2; channel >= 0; --channel) {  // red, green, blue
                TASCII85StreamEncoder text(data, characters);
                TRunLengthStreamEncoder runs(text);
                for (int32_t x0 = 0; x0 < width; x0 += kPlanePiece) {
                    const int32_t n = std::min(kPlanePiece, width - x0);
                    const uint8_t* s = bgr + int64_t(x0) * 3 + channel;
                    uint8_t* p = plane.data();
                    for (int32_t x = 0; x < n; ++x, s += 3) p[x] = *s;
                    runs.Write(plane.data(), n);
                    if (data.Size() > limit) {
                        progress.SetAborting();
                        return false;
                    }
                }
                runs.Finish();
                text.Finish();
            }
            if (data.Size() > limit) {
                progress.SetAborting();
                return false;
            }
        }
        return !progress.IsAborting();
    }
    }
    return false;
}

}  // namespace

std::unique_ptr<TQXPSWriterState> BeginPSDocument(plat::TStream& Stream, TQXIOParams& IOParams)
{
    auto state = std::make_unique<TQXPSWriterState>();
    StreamWriteLine(Stream, "%!PS-Adobe-3.0");
    StreamWriteLine(Stream, "%%Creator: Vantrel by Corvex");
    StreamWriteLine(Stream, "%%Title: " + CommentText(IOParams.PSTitle));
    StreamWriteLine(Stream, "%%CreationDate: " + plat::FormatDateTime("ddd mmm dd hh:nn:ss yyyy", plat::Now()));
    StreamWriteLine(Stream, "%%DocumentData: Clean7Bit");
    StreamWriteLine(Stream, "%%LanguageLevel: 2");
    state->PagesLinePosition = Stream.Position();
    StreamWriteLine(Stream, "%%Pages: " + PadRightNumber(0, 6));
    StreamWriteLine(Stream, "%%BoundingBox: 0 0 " + IntToStrA(int64_t(IOParams.PSPaperWidth) - 1) + " " +
                                IntToStrA(int64_t(IOParams.PSPaperHeight) - 1));
    StreamWriteLine(Stream, "%%EndComments");
    state->EndPosition = Stream.Position();
    return state;
}

void AddPSPage(TQXPSWriterState* State, plat::TStream& Stream, TQXBitmap& Bitmap, TQXProgressRec& Progress,
               TQXIOParams& IOParams)
{
    const TQXPixelFormat format = Bitmap.GetPixelFormat();
    const int32_t width = Bitmap.GetWidth();
    const int32_t height = Bitmap.GetHeight();
    int32_t drawnWidth = 0, drawnHeight = 0;
    // Other formats would be read as rows they do not have; an empty bitmap has no scale.
    if (State == nullptr || (format != qx1g && format != qx24RGB) || Bitmap.IsEmpty() ||
        !ScaleToFit(width, height, IOParams.PSPaperWidth, IOParams.PSPaperHeight, drawnWidth, drawnHeight)) {
        Progress.SetAborting();
        return;
    }
    const bool bilevel = format == qx1g;
    IOParams.BitsPerSample = bilevel ? 1 : 8;
    IOParams.SamplesPerPixel = bilevel ? 1 : 3;
    const TPageCoding coding = ChooseCoding(bilevel, IOParams.PSCompression);

    // The data first: its character count goes into the page's "%%BeginData:" line.
    plat::TMemoryStream data;
    int64_t characters = 0;
    int32_t components = 0;
    if (!EncodePageData(data, Bitmap, coding, IOParams, Progress, characters, components)) return;

    // The page count: the five characters after "%%Pages: ", 1 when they are no number.
    Stream.SetPosition(State->PagesLinePosition);
    char head[15] = {};
    const int64_t got = Stream.Read(head, sizeof head);
    const int32_t count = StrToIntDefA(TrimA(CopyA(ByteString(head, size_t(got > 0 ? got : 0)), 10, 5)), 1);
    const int64_t page = int64_t(count) + 1;
    Stream.SetPosition(State->PagesLinePosition);
    StreamWriteLine(Stream, "%%Pages: " + PadRightNumber(page, 6));

    Stream.SetPosition(State->EndPosition);
    const ByteString w = IntToStrA(width), h = IntToStrA(height);
    StreamWriteLine(Stream, "%%Page: " + IntToStrA(page) + " " + IntToStrA(page));
    StreamWriteLine(Stream, "0 " + IntToStrA(IOParams.PSPaperHeight) + " translate");
    StreamWriteLine(Stream, IntToStrA(drawnWidth) + " -" + IntToStrA(drawnHeight) + " scale");
    StreamWriteLine(Stream, w + " " + h + " " + IntToStrA(IOParams.BitsPerSample));
    StreamWriteLine(Stream, "[ " + w + " 0 0 " + h + " 0 0 ]");
    const ByteString beginData = "%%BeginData:      " + IntToStrA(characters) + " ASCII Bytes";
    const ByteString faxParams = " /BlackIs1 true /Columns " + w + " /Rows " + h +
                                 " /EndOfLine false /Uncompressed true /EncodedByteAlign false /EndOfBlock false >>"
                                 " /CCITTFaxDecode filter";
    switch (coding) {
    case TPageCoding::JPEG:
        StreamWriteLine(Stream, "currentfile /ASCII85Decode filter << >> /DCTDecode filter");
        StreamWriteLine(Stream, "false " + IntToStrA(components));
        StreamWriteLine(Stream, beginData);
        StreamWriteLine(Stream, "colorimage");
        break;
    case TPageCoding::RunLengthPlanes:
        for (const char* plane : {"r", "g", "b"})
            StreamWriteLine(Stream, ByteString("/") + plane + "str " + w + " string def");
        for (const char* plane : {"r", "g", "b"})
            StreamWriteLine(Stream, ByteString("{currentfile /ASCII85Decode filter /RunLengthDecode filter ") + plane +
                                        "str readstring pop}");
        StreamWriteLine(Stream, "true 3");
        StreamWriteLine(Stream, beginData);
        StreamWriteLine(Stream, "colorimage");
        break;
    case TPageCoding::RunLength:
        StreamWriteLine(Stream, "currentfile /ASCII85Decode filter /RunLengthDecode filter");
        StreamWriteLine(Stream, beginData);
        StreamWriteLine(Stream, "image");
        break;
    case TPageCoding::Group4:
    case TPageCoding::Group3TwoD:
        StreamWriteLine(Stream, ByteString("currentfile /ASCII85Decode filter << /K ") +
                                    (coding == TPageCoding::Group4 ? "-1" : "1") + faxParams);
        StreamWriteLine(Stream, beginData);
        StreamWriteLine(Stream, "image");
        break;
    }
    Stream.WriteBuffer(data.Memory(), data.Size());
    StreamWriteLine(Stream, "%%EndData");
    StreamWriteLine(Stream, "showpage");
    State->EndPosition = Stream.Position();
}

void EndPSDocument(std::unique_ptr<TQXPSWriterState>& State, plat::TStream& Stream)
{
    if (!State) return;
    Stream.SetPosition(State->EndPosition);
    StreamWriteLine(Stream, "%%Trailer");
    StreamWriteLine(Stream, "%%EOF");
    State.reset();
}

void WritePSStream(plat::TStream& Stream, TQXBitmap& Bitmap, TQXIOParams& IOParams, TQXProgressRec& Progress)
{
    std::unique_ptr<TQXPSWriterState> state = BeginPSDocument(Stream, IOParams);
    AddPSPage(state.get(), Stream, Bitmap, Progress, IOParams);
    EndPSDocument(state, Stream);
}

}  // namespace imaging

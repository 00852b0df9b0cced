/*
 * Reads and writes the Netpbm kinds P1 to P6. Header tokens come from NextToken over a
 * TByteSource, which reads ahead in blocks but counts the bytes it has handed out, so
 * ReadPXMStream can seek the stream back to the exact start of binary data. Text kinds keep
 * reading samples from that same source. Samples are rescaled through lookup tables from
 * ScaleTable. Bitmap rows hold a colour pixel's bytes in the reverse of the file's order.
 * WritePXMStream picks a kind from the block's bits and samples and the bitmap's format,
 * converting a copy when needed, and stops at the first short write.
 */
#include "imaging/codecs/pnm_codec.h"

#include "imaging/codecs/codec_limits.h"
#include "imaging/core/imaging_utils.h"
#include "imaging/core/qxbitmap.h"
#include "imaging/core/qxkutils.h"
#include "imaging/io/color_conversion.h"
#include "imaging/io/qxioparams.h"
#include "imaging/proc/vantrelproc_colour.h"
#include "platform/streams.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace imaging {

namespace {

// Only ASCII letters and digits, whatever the locale; every other byte separates tokens.
bool IsAlnum(int c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Bytes of a stream through a buffer, counting how many were taken from the start.
class TByteSource {
public:
    // The buffer reads ahead, so the stream's position runs past the bytes handed out; Consumed
    // tells where the caller really is.
    TByteSource(plat::TStream& stream, size_t bufferSize) : FStream(stream), FBuffer(bufferSize) {}
    // The next byte, -1 at the end.
    int Next()
    {
        // Once a read has come back empty, FEnded keeps every later call at -1 without touching
        // the stream again.
        if (FPos == FLen && !Refill())
            return -1;
        // Only bytes actually returned are counted, never the -1 at the end.
        ++FConsumed;
        return FBuffer[FPos++];
    }
    int64_t Consumed() const { return FConsumed; }

private:
    bool Refill()
    {
        if (FEnded)
            return false;
        const int64_t got = FStream.Read(FBuffer.data(), int64_t(FBuffer.size()));
        FPos = 0;
        // A read giving 0 or a negative count counts as the end of the stream.
        FLen = got > 0 ? size_t(got) : 0;
        FEnded = FLen == 0;
        return FLen > 0;
    }
    plat::TStream& FStream;
    std::vector<uint8_t> FBuffer;
    size_t FPos = 0;
    size_t FLen = 0;
    bool FEnded = false;
    int64_t FConsumed = 0;
};

// One header token (see ReadPXMToken). Without keepComment a comment token is "#" alone.
template <class Source>
plat::ByteString NextToken(Source& src, bool keepComment = true)
{
    // Separators before the token are dropped, so leading spaces and line breaks never reach the
    // caller.
    int c = src.Next();
    while (c >= 0 && !IsAlnum(c) && c != '#')
        c = src.Next();
    plat::ByteString token;
    if (c < 0)
        return token;
    if (c == '#') {
        plat::ByteString text;
        // The CR or LF that ends the comment is consumed with it.
        for (c = src.Next(); c >= 0 && c != '\n' && c != '\r'; c = src.Next())
            if (keepComment)
                text.push_back(char(c));
        return "#" + TrimA(text);
    }
    // The byte that ends the run is read and dropped, which is why binary data starts right after
    // it: in "255\n" the "\n" is consumed.
    for (; c >= 0 && IsAlnum(c); c = src.Next())
        token.push_back(char(c));
    return token;
}

// A sample or header value: plain decimal runs directly, anything else as the engine's integer
// conversion does it.
int32_t TokenValue(const plat::ByteString& token, int32_t defaultValue)
{
    // Nine digits at most can't overflow int32 (999999999 < 2^31); "0012" gives 12 here, and
    // longer or non-digit tokens go to StrToIntDefA with the default.
    if (!token.empty() && token.size() <= 9) {
        int32_t v = 0;
        bool digits = true;
        for (char ch : token) {
            if (ch < '0' || ch > '9') {
                digits = false;
                break;
            }
            v = v * 10 + (ch - '0');
        }
        if (digits)
            return v;
    }
    return StrToIntDefA(token, defaultValue);
}

// Byte at a time from the stream itself, for the public token reader.
struct TStreamBytes {
    plat::TStream& Stream;
    int Next()
    {
        uint8_t b = 0;
        // One Read per byte, so the stream stops exactly after the token, unlike TByteSource,
        // which reads ahead.
        return Stream.Read(&b, 1) == 1 ? b : -1;
    }
};

// value x range / maxval, truncated, for every value up to 65535; values past maxval give range.
template <class T>
std::vector<T> ScaleTable(int32_t maxval, uint32_t range)
{
    // Entries past maxval keep range, so values above maxval count as maxval.
    std::vector<T> table(65536, T(range));
    for (int32_t v = 0; v <= maxval && v < 65536; ++v)
        table[size_t(v)] = T(uint64_t(v) * range / uint64_t(maxval));
    return table;
}

inline uint16_t BigEndian16(const uint8_t* p) { return uint16_t(p[0] << 8 | p[1]); }

// A copy of the bitmap in another format; the source is left as it is.
std::unique_ptr<TQXBitmap> ConvertedCopy(TQXBitmap& bitmap, TQXPixelFormat format)
{
    // The copy is made in memory and loses any alpha before conversion, so the source bitmap is
    // left as it is.
    auto copy = std::make_unique<TQXBitmap>();
    copy->SetLocation(qxMemory);
    copy->Assign(&bitmap);
    copy->RemoveAlphaChannel(false, 0);
    copy->SetPixelFormat(format);
    // A conversion that didn't reach the format or changed the size gives nullptr, and the caller
    // sets the aborting flag.
    if (copy->GetPixelFormat() != format || copy->GetWidth() != bitmap.GetWidth() ||
        copy->GetHeight() != bitmap.GetHeight())
        return nullptr;
    return copy;
}

struct THeader {
    // The digit after "P"; THeader's fields stay 0 until the header supplies them.
    int32_t Kind = 0;  // 1..6, 0 before the magic
    int32_t Width = 0;
    int32_t Height = 0;
    // Preset to 1 for P1 and P4, whose header has no maxval token.
    int32_t Maxval = 0;
};

// Reads the rows of a text kind (P1, P2, P3) from the source.
void ReadTextRows(TByteSource& src, TQXBitmap& bitmap, const THeader& h, TQXProgressRec& progress)
{
    const int32_t width = h.Width;
    TQXRowProgress rows(progress, h.Height);
    // In P1 each '0' or '1' byte is one pixel, with no separator needed between them; any other
    // byte is skipped.
    if (h.Kind == 1) {
        for (int32_t y = 0; y < h.Height; ++y) {
            if (rows.Stop(y))
                return;
            uint8_t* row = bitmap.GetScanline(y);
            for (int32_t x = 0; x < width;) {
                const int c = src.Next();
                // At the end of the stream the rest of the row and the following rows are left as
                // they are.
                if (c < 0)
                    return;
                // Netpbm '0' is white, and a set bit in qx1g is white. Bits are only ever set
                // here, never cleared.
                if (c == '0')
                    row[x >> 3] |= uint8_t(0x80 >> (x & 7));
                if (c == '0' || c == '1')
                    ++x;
            }
        }
        return;
    }
    // P2 and P3 always go into qx24RGB, so every sample is scaled to 0..255.
    const std::vector<uint8_t> scale = ScaleTable<uint8_t>(h.Maxval, 255);
    const int32_t channels = h.Kind == 2 ? 1 : 3;
    for (int32_t y = 0; y < h.Height; ++y) {
        if (rows.Stop(y))
            return;
        uint8_t* row = bitmap.GetScanline(y);
        for (int32_t x = 0; x < width; ++x) {
            uint8_t v[3];
            for (int32_t c = 0; c < channels; ++c) {
                const plat::ByteString token = NextToken(src, false);
                if (token.empty())
                    return;
                // Clamping keeps the index inside the 65536-entry table. Values above maxval hit
                // the entries that hold 255.
                v[c] = scale[size_t(std::clamp(TokenValue(token, 0), 0, 65535))];
            }
            uint8_t* p = row + 3 * x;
            if (channels == 1) {
                p[0] = p[1] = p[2] = v[0];
            } else {
                // The file's first sample goes to byte 2 of the pixel, the last one to byte 0.
                p[0] = v[2];
                p[1] = v[1];
                p[2] = v[0];
            }
        }
    }
}

// Reads the rows of a binary kind (P4, P5, P6) from the stream's position.
void ReadBinaryRows(plat::TStream& stream, TQXBitmap& bitmap, const THeader& h, TQXProgressRec& progress)
{
    const int32_t width = h.Width;
    const bool wide = h.Maxval > 255;
    const int32_t channels = h.Kind == 6 ? 3 : 1;
    // P4 width 10 gives 2 bytes a row; 16-bit P6 of width 10 gives 10 x 3 x 2 = 60.
    const int64_t rowBytes = h.Kind == 4 ? (int64_t(width) + 7) / 8 : int64_t(width) * channels * (wide ? 2 : 1);
    const TQXPixelFormat format = bitmap.GetPixelFormat();
    std::vector<uint8_t> buffer(static_cast<size_t>(rowBytes));
    std::vector<uint8_t> scale8;
    std::vector<uint16_t> scale16;
    // The 16-bit formats are only chosen for wide P5 and P6. Maxval 255 needs no 8-bit table
    // because the mapping would be identity, and P4 samples are bits.
    if (format == qx16g || format == qxRGB48)
        scale16 = ScaleTable<uint16_t>(h.Maxval, 65535);
    else if (h.Kind != 4 && h.Maxval != 255)
        scale8 = ScaleTable<uint8_t>(h.Maxval, 255);
    TQXRowProgress rows(progress, h.Height);
    for (int32_t y = 0; y < h.Height; ++y) {
        if (rows.Stop(y))
            return;
        uint8_t* row = bitmap.GetScanline(y);
        if (h.Kind == 4) {
            // P4 bytes go straight into the row and are inverted, because Netpbm 1 is black and a
            // set qx1g bit is white; only the bytes actually read are inverted.
            const int64_t got = std::max<int64_t>(stream.Read(row, rowBytes), 0);
            for (int64_t i = 0; i < got; ++i)
                row[i] = uint8_t(~row[i]);
            if (got < rowBytes)
                return;
            continue;
        }
        const int64_t got = std::max<int64_t>(stream.Read(buffer.data(), rowBytes), 0);
        // Only whole pixels of a short row are stored.
        const int32_t pixels = int32_t(got / (channels * (wide ? 2 : 1)));
        const uint8_t* s = buffer.data();
        if (format == qx16g || format == qxRGB48) {
            uint16_t* d = reinterpret_cast<uint16_t*>(row);
            const uint16_t* t = scale16.data();
            // One word a sample. qxRGB48 keeps the file's sample order, unlike the 24-bit paths.
            for (int32_t i = 0, n = pixels * channels; i < n; ++i, s += 2)
                d[i] = t[BigEndian16(s)];
        } else if (wide) {
            const uint8_t* t = scale8.data();
            for (int32_t x = 0; x < pixels; ++x, row += 3) {
                if (channels == 1) {
                    // Wide samples into an 8-bit bitmap: each big-endian word is scaled down
                    // through scale8.
                    row[0] = row[1] = row[2] = t[BigEndian16(s)];
                    s += 2;
                } else {
                    row[2] = t[BigEndian16(s)];
                    row[1] = t[BigEndian16(s + 2)];
                    row[0] = t[BigEndian16(s + 4)];
                    s += 6;
                }
            }
        } else if (channels == 1) {
            // An empty scale8 here means maxval 255, so bytes are copied unchanged.
            if (scale8.empty()) {
                for (int32_t x = 0; x < pixels; ++x, row += 3)
                    row[0] = row[1] = row[2] = s[x];
            } else {
                const uint8_t* t = scale8.data();
                for (int32_t x = 0; x < pixels; ++x, row += 3)
                    row[0] = row[1] = row[2] = t[s[x]];
            }
        } else if (scale8.empty()) {
            for (int32_t x = 0; x < pixels; ++x, row += 3, s += 3) {
                row[0] = s[2];
                row[1] = s[1];
                row[2] = s[0];
            }
        } else {
            const uint8_t* t = scale8.data();
            for (int32_t x = 0; x < pixels; ++x, row += 3, s += 3) {
                row[0] = t[s[2]];
                row[1] = t[s[1]];
                row[2] = t[s[0]];
            }
        }
        // A short row ends the read, and the rows below keep what Allocate gave them.
        if (got < rowBytes)
            return;
    }
}

}  // namespace

plat::ByteString ReadPXMToken(plat::TStream& Stream)
{
    TStreamBytes src{Stream};
    return NextToken(src);
}

bool IsPXMStream(plat::TStream& Stream)
{
    // TByteSource reads ahead, so the start is kept for the seek at the end.
    const int64_t start = Stream.Position();
    TByteSource src(Stream, 512);
    plat::ByteString magic;
    int32_t values[3] = {0, 0, 0};
    int32_t found = 0;
    int32_t wanted = 3;
    // Comment tokens also count toward the 501.
    for (int32_t i = 0; i < 501 && found < wanted; ++i) {
        const plat::ByteString token = NextToken(src, false);
        if (token.empty())
            break;
        if (token[0] == '#')
            continue;
        if (magic.empty()) {
            magic = token;
            if (magic.size() != 2 || magic[0] != 'P' || magic[1] < '1' || magic[1] > '6')
                break;
            // P1 and P4 have no maxval, so only width and height are looked for.
            wanted = magic[1] == '1' || magic[1] == '4' ? 2 : 3;
            continue;
        }
        // A token that is no number gives -1 and fails the positive test below.
        values[found++] = TokenValue(token, -1);
    }
    Stream.Seek(start, plat::soBeginning);
    // Only the magic, width and height decide; a maxval is not checked here.
    return !magic.empty() && found >= 2 && values[0] > 0 && values[1] > 0;
}

void ReadPXMStream(plat::TStream& Stream, TQXBitmap& Bitmap, TQXIOParams& IOParams, bool ParamsOnly,
                   TQXProgressRec& Progress)
{
    // Cleared first, so after a failed read the list holds only the comments read up to the
    // failure.
    IOParams.PXMComments.clear();
    const int64_t start = Stream.Position();
    THeader h;
    bool haveWidth = false, haveHeight = false;
    // The large buffer reads ahead past the header; binary kinds seek back to start + Consumed
    // before their data.
    TByteSource src(Stream, 65536);
    while (true) {
        const plat::ByteString token = NextToken(src);
        if (token.empty())
            break;
        // Comments are kept up to the last header value only, because the loop ends there.
        if (token[0] == '#') {
            IOParams.PXMComments.push_back(token.substr(1));
            continue;
        }
        if (h.Kind == 0) {
            if (token.size() != 2 || token[0] != 'P' || token[1] < '1' || token[1] > '6') {
                Progress.SetAborting();
                return;
            }
            h.Kind = token[1] - '0';
            if (h.Kind == 1 || h.Kind == 4)
                h.Maxval = 1;
            continue;
        }
        // A value of 0 counts as not read yet: the next token fills the same field.
        const int32_t v = TokenValue(token, -1);
        if (!haveWidth) {
            h.Width = v;
            haveWidth = v != 0;
        } else if (!haveHeight) {
            h.Height = v;
            haveHeight = v != 0;
            // For P1 and P4 the preset maxval lets the header end at the height.
            if (haveHeight && h.Maxval != 0)
                break;
        } else {
            h.Maxval = v;
            if (v != 0)
                break;
        }
    }
    // A stream ending inside the header leaves fields at 0 and lands here; a negative width or
    // height also counts as present in the loop and is refused here.
    if (h.Width <= 0 || h.Height <= 0 || h.Maxval <= 0 || h.Maxval > 65535) {
        Progress.SetAborting();
        return;
    }
    IOParams.FreePalette();
    IOParams.Width = h.Width;
    IOParams.StoredWidth = h.Width;
    IOParams.Height = h.Height;
    IOParams.StoredHeight = h.Height;
    IOParams.SetDpiX(DefaultDpiX);
    IOParams.SetDpiY(DefaultDpiY);
    const bool wide = h.Maxval > 255;
    // Only binary kinds report 16 bits: a P2 with maxval 1000 is 8-bit grey.
    IOParams.BitsPerSample = h.Kind == 1 || h.Kind == 4 ? 1 : wide && h.Kind >= 5 ? 16 : 8;
    IOParams.SamplesPerPixel = h.Kind == 3 || h.Kind == 6 ? 3 : 1;
    if (ParamsOnly)
        return;

    TQXPixelFormat format = qx24RGB;
    if (h.Kind == 1 || h.Kind == 4)
        format = qx1g;
    else if (wide && IOParams.NativePixelFormat && h.Kind >= 5)
        format = h.Kind == 5 ? qx16g : qxRGB48;
    // The most pixels the bytes after the header can give: a digit and a separator per text sample
    // (a bare digit per pixel of P1), the packed bytes of the binary kinds.
    const int64_t left = std::max<int64_t>(Stream.Size() - (start + src.Consumed()), 0);
    const int64_t sampleBytes = wide ? 2 : 1;
    // P3 with 11 bytes left covers (11 + 1) / 6 = 2 pixels at most.
    const int64_t coverable = h.Kind == 1   ? left
                              : h.Kind == 2 ? (left + 1) / 2
                              : h.Kind == 3 ? (left + 1) / 6
                              : h.Kind == 4 ? left * 8
                              : h.Kind == 5 ? left / sampleBytes
                                            : left / (3 * sampleBytes);
    // All limits are checked before Allocate, so an oversized or data-starved header allocates
    // nothing.
    if (!CodecImageFits(h.Width, h.Height) || !CodecDataCanFill(int64_t(h.Width) * h.Height, coverable) ||
        !CodecBytesFit(CodecBitmapBytes(h.Width, h.Height, PixelFormatBitCount[format])) ||
        !Bitmap.Allocate(h.Width, h.Height, format)) {
        Progress.SetAborting();
        return;
    }
    if (h.Kind <= 3) {
        ReadTextRows(src, Bitmap, h, Progress);
    } else {
        // The source buffered past the header, so the stream is put back to the first data byte.
        Stream.Seek(start + src.Consumed(), plat::soBeginning);
        ReadBinaryRows(Stream, Bitmap, h, Progress);
    }
}

void WritePXMStream(plat::TStream& Stream, TQXBitmap& Bitmap, TQXIOParams& IOParams, TQXProgressRec& Progress)
{
    const TQXPixelFormat format = Bitmap.GetPixelFormat();
    const int32_t bits = IOParams.BitsPerSample;
    const int32_t samples = IOParams.SamplesPerPixel;
    enum { kP4, kP5, kP5Wide, kP6Wide, kP6 } kind;
    TQXPixelFormat rows;  // the format the rows are read in
    // The block's bits and samples describe the file the picture came from; a palette file's
    // colours (one sample each) are colours all the same. Bilevel and grey kinds are written only
    // when the picture is black and white or grey.
    std::unique_ptr<TQXBitmap> bilevel;
    bool colour = false;
    // A 1-bit picture stored in another format is reduced to two colours. A pair that isn't black
    // and white marks it as colour, and a pair of one colour is dropped. With no reduced bitmap, a
    // qx1g copy is made from the source further down.
    if (bits == 1 && samples == 1 && format != qx1g) {
        TQXRGB dark{}, light{};
        bilevel = MakeColorBilevelBitmap(Bitmap, dark, light);
        colour = bilevel != nullptr && !IsBlackAndWhitePair(dark, light);
        if (bilevel != nullptr && (colour || dark == light))
            bilevel.reset();
    } else if (bits == 8 && samples == 1 && format != qx8g) {
        // An 8-bit one-sample block on a bitmap that isn't qx8g is written as grey only when the
        // bitmap is greyscale.
        colour = !Bitmap.IsGrayScale();
    }
    if (((bits == 1 && samples == 1) || format == qx1g) && !colour) {
        kind = kP4;
        rows = qx1g;
    } else if (bits == 8 && samples == 1 && !colour) {
        kind = kP5;
        rows = format == qx8g ? qx8g : qx24RGB;
    } else if (format == qx16g) {
        kind = kP5Wide;
        rows = qx16g;
    } else if (bits == 16 && samples == 3 && format == qx24RGB) {
        // A 16-bit colour file loaded into 24-bit rows is written back as 16-bit by widening each
        // byte.
        kind = kP6Wide;
        rows = qx24RGB;
    } else if (format == qxRGB48) {
        kind = kP6Wide;
        rows = qxRGB48;
    } else if ((bits == 8 && samples == 3) || format == qx24RGB || colour) {
        kind = kP6;
        rows = qx24RGB;
    } else {
        Progress.SetAborting();
        return;
    }
    // Checked after the kind is chosen, so an empty bitmap aborts however it would be written.
    if (Bitmap.IsEmpty()) {
        Progress.SetAborting();
        return;
    }
    std::unique_ptr<TQXBitmap> copy;
    TQXBitmap* source = &Bitmap;
    // The reduced 1-bit bitmap already holds the picture as bits, so it is used directly.
    if (bilevel != nullptr && rows == qx1g) {
        source = bilevel.get();
    } else if (format != rows) {
        copy = ConvertedCopy(Bitmap, rows);
        if (!copy) {
            Progress.SetAborting();
            return;
        }
        source = copy.get();
    }
    const int32_t width = source->GetWidth();
    const int32_t height = source->GetHeight();

    plat::ByteString header = kind == kP4 ? "P4 " : kind == kP5 || kind == kP5Wide ? "P5 " : "P6 ";
    // Each comment is written on a line of its own, which readers take as a comment from "#" to
    // the line's end.
    for (const plat::ByteString& comment : IOParams.PXMComments)
        header += "\n# " + comment + "\n";
    header += IntToStrA(width) + " " + IntToStrA(height);
    if (kind == kP5 || kind == kP6)
        header += " 255";
    else if (kind != kP4)
        header += " 65535";
    // The single line break after the last value is the one byte a reader consumes before binary
    // data.
    header += "\n";
    bool failed = false;
    WriteStreamChecked(Stream, failed, header.data(), int64_t(header.size()));

    const int64_t rowBytes = kind == kP4 ? (int64_t(width) + 7) / 8
                             : kind == kP5 ? width
                             : kind == kP5Wide ? int64_t(width) * 2
                             : kind == kP6 ? int64_t(width) * 3
                                           : int64_t(width) * 6;
    std::vector<uint8_t> out(static_cast<size_t>(rowBytes));
    uint8_t* o = out.data();
    TQXRowProgress progressRows(Progress, height);
    // After the first short write no further rows are written.
    for (int32_t y = 0; y < height && !failed; ++y) {
        if (progressRows.Stop(y))
            break;
        const uint8_t* s = source->GetScanline(y);
        switch (kind) {
        case kP4:
            // Inverted for the same reason as on reading: a set qx1g bit is white, Netpbm 1 is
            // black.
            for (int64_t i = 0; i < rowBytes; ++i)
                o[i] = uint8_t(~s[i]);
            break;
        case kP5:
            if (rows == qx8g)
                std::memcpy(o, s, size_t(width));
            else
                ConvertColorFormat(s, 1, o, nullptr, width, 5);
            break;
        case kP5Wide: {
            const uint16_t* w = reinterpret_cast<const uint16_t*>(s);
            for (int32_t x = 0; x < width; ++x) {
                // Netpbm words are big-endian: the high byte comes first.
                o[2 * x] = uint8_t(w[x] >> 8);
                o[2 * x + 1] = uint8_t(w[x]);
            }
            break;
        }
        case kP6Wide:
            if (rows == qxRGB48) {
                const uint16_t* w = reinterpret_cast<const uint16_t*>(s);
                for (int32_t i = 0, n = width * 3; i < n; ++i) {
                    o[2 * i] = uint8_t(w[i] >> 8);
                    o[2 * i + 1] = uint8_t(w[i]);
                }
            } else {
                // A byte b as the word b x 257: both bytes b.
                for (int32_t x = 0; x < width; ++x, s += 3) {
                    uint8_t* p = o + 6 * x;
                    p[0] = p[1] = s[2];
                    p[2] = p[3] = s[1];
                    p[4] = p[5] = s[0];
                }
            }
            break;
        case kP6:
            for (int32_t x = 0; x < width; ++x, s += 3) {
                uint8_t* p = o + 3 * x;
                // Back to the file's order, the reverse of the row's byte order.
                p[0] = s[2];
                p[1] = s[1];
                p[2] = s[0];
            }
            break;
        }
        // WriteStreamChecked sets failed on a short write, which ends the loop and sets the
        // aborting flag.
        WriteStreamChecked(Stream, failed, o, rowBytes);
    }
    if (failed)
        Progress.SetAborting();
}

}  // namespace imaging

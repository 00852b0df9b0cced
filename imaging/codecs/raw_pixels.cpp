#include "imaging/codecs/raw_pixels.h"

#include "imaging/core/qxbitmap.h"
#include "imaging/io/qxioparams.h"
#include "platform/exceptions.h"
#include "platform/streams.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace imaging {

namespace {

constexpr size_t kBufferSize = 8192;
constexpr int32_t kMaxDigits = 34;

// Bytes of a row of `width` samples of `bits` each, aligned to `align` bits (in 64 bits: a large
// alignment makes long rows).
int64_t RowLength(int64_t width, int64_t bits, int64_t align)
{
    return (width * bits + align - 1) / align * (align / 8);
}

// The stream through an 8192-byte buffer; large reads go straight to the caller's memory.
class TRawReader {
public:
    explicit TRawReader(plat::TStream& stream) : FStream(stream) {}

    // Reads up to count bytes; the number read.
    int64_t Read(uint8_t* out, int64_t count)
    {
        int64_t done = 0;
        while (done < count) {
            if (FPos == FLen) {
                if (FEnded)
                    break;
                if (count - done >= int64_t(kBufferSize)) {
                    const int64_t got = FStream.Read(out + done, count - done);
                    if (got <= 0) {
                        FEnded = true;
                        break;
                    }
                    done += got;
                    continue;
                }
                if (!Refill())
                    break;
            }
            const int64_t n = std::min<int64_t>(count - done, int64_t(FLen - FPos));
            std::memcpy(out + done, FBuffer + FPos, size_t(n));
            FPos += size_t(n);
            done += n;
        }
        return done;
    }
    void Skip(int64_t count)
    {
        const int64_t inBuffer = std::min<int64_t>(count, int64_t(FLen - FPos));
        FPos += size_t(inBuffer);
        count -= inBuffer;
        if (count > 0 && !FEnded)
            FStream.Seek(count, plat::soCurrent);
    }
    // The next byte, -1 at the end.
    int Next()
    {
        if (FPos == FLen && !Refill())
            return -1;
        return FBuffer[FPos++];
    }
    void Unget() { --FPos; }

private:
    bool Refill()
    {
        if (FEnded)
            return false;
        const int64_t got = FStream.Read(FBuffer, int64_t(kBufferSize));
        FPos = 0;
        FLen = got > 0 ? size_t(got) : 0;
        FEnded = FLen == 0;
        return FLen > 0;
    }
    plat::TStream& FStream;
    uint8_t FBuffer[kBufferSize];
    size_t FPos = 0;
    size_t FLen = 0;
    bool FEnded = false;
};

enum TSampleKind { skByte, skWord, skFloat };

// Numbers of text data: runs of at most 34 digits (decimal) or upper-case hex digits.
class TNumberReader {
public:
    TNumberReader(TRawReader& reader, bool hex) : FReader(reader), FHex(hex) {}

    // False at the end of the data. value keeps the low 64 bits, real the whole value.
    bool Next(uint64_t& value, double& real)
    {
        int c = FReader.Next();
        while (c >= 0 && Digit(c) < 0)
            c = FReader.Next();
        if (c < 0)
            return false;
        const uint64_t base = FHex ? 16 : 10;
        value = 0;
        real = 0;
        for (int32_t n = 0; c >= 0 && Digit(c) >= 0; c = FReader.Next()) {
            value = value * base + uint64_t(Digit(c));
            real = real * double(base) + Digit(c);
            if (++n == kMaxDigits) {
                c = FReader.Next();
                break;
            }
        }
        if (c >= 0)
            FReader.Unget();
        return true;
    }

private:
    int Digit(int c) const
    {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (FHex && c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    }
    TRawReader& FReader;
    bool FHex;
};

// Stores up to `count` text samples at `out` every `stride` samples; the number stored, fewer
// when the data ended.
int64_t ReadTextSamples(TNumberReader& numbers, TSampleKind kind, uint8_t* out, int64_t count, int64_t stride)
{
    for (int64_t i = 0; i < count; ++i) {
        uint64_t v;
        double real;
        if (!numbers.Next(v, real))
            return i;
        const int64_t at = i * stride;
        switch (kind) {
        case skByte:
            out[at] = uint8_t(v);
            break;
        case skWord: {
            const uint16_t w = uint16_t(v);
            std::memcpy(out + at * 2, &w, 2);
            break;
        }
        case skFloat: {
            const float f = float(real);
            std::memcpy(out + at * 4, &f, 4);
            break;
        }
        }
    }
    return count;
}

}  // namespace

void ReadRawBitmapStream(plat::TStream& Stream, TQXBitmap& Bitmap, TQXIOParams& IOParams, TQXProgressRec& Progress)
{
    const int32_t align = IOParams.RawBitmapRowAlign;
    const int32_t headerSize = IOParams.RawBitmapHeaderSize;
    const uint8_t dataFormat = IOParams.RawBitmapDataFormat;
    const TQXPixelFormat format = Bitmap.GetPixelFormat();
    if (align <= 0 || align % 8 != 0 || headerSize < 0 || dataFormat > 2 || (dataFormat != 0 && format == qx1g)) {
        Progress.SetAborting();
        return;
    }
    if (dataFormat == 2 && format == qx32f)
        throw plat::Exception("Format unsupported");
    switch (format) {
    case qx1g:
    case qx8p:
    case qx8g:
    case qx16g:
    case qx32f:
    case qx24RGB:
    case qxCMYK:
    case qxRGB48:
        break;
    default:
        return;
    }
    const int32_t width = Bitmap.GetWidth();
    const int32_t height = Bitmap.GetHeight();
    if (width <= 0 || height <= 0)
        return;

    const TSampleKind kind = format == qx16g || format == qxRGB48 ? skWord : format == qx32f ? skFloat : skByte;
    const int32_t sampleBytes = kind == skWord ? 2 : kind == skFloat ? 4 : 1;
    const int32_t channels = format == qx24RGB || format == qxRGB48 ? 3 : format == qxCMYK ? 4 : 1;
    const bool planar = IOParams.RawBitmapPlanar && channels > 1;
    // Memory holds blue, green, red for qx24RGB but red, green, blue words for qxRGB48: swap
    // where the data's order differs from the bitmap's.
    const bool swapRB = format == qx24RGB ? !IOParams.RawBitmapChannelOrder
                                          : format == qxRGB48 && IOParams.RawBitmapChannelOrder;

    TRawReader reader(Stream);
    TNumberReader numbers(reader, dataFormat == 2);
    reader.Skip(headerSize);
    const int64_t rowLen = Bitmap.GetRowLen();

    int32_t lastReported = -1;
    auto report = [&](int32_t percent) {
        if (Progress.OnProgress && percent != lastReported) {
            lastReported = percent;
            Progress.OnProgress(Progress.Sender, percent);
        }
        return Progress.IsAborting();
    };
    Progress.Step = 100.0 / height;

    // Rows that data reached: only these are swapped afterwards, so data that ends early costs
    // what it holds, and the rows it never reached stay as they were.
    int32_t rowsReached = 0;
    bool ended = false;
    if (!planar) {
        const int64_t L = RowLength(width, Bitmap.GetBitCount(), align);
        const int64_t samples = int64_t(width) * channels;
        for (int32_t y = 0; y < height && !ended; ++y) {
            uint8_t* row = Bitmap.GetScanline(y);
            int64_t got;
            if (dataFormat == 0) {
                got = reader.Read(row, std::min(L, rowLen));
                ended = got < std::min(L, rowLen);
            } else {
                got = ReadTextSamples(numbers, kind, row, samples, 1);
                ended = got < samples;
            }
            if (got > 0)
                rowsReached = y + 1;
            if (L > rowLen)
                reader.Skip(L - rowLen);
            if (report(int32_t(int64_t(y) * 100 / height)))
                return;
        }
    } else {
        // One plane row at a time, through a buffer of at most kBufferSize bytes (a plane row
        // of a wide picture is read in pieces); bytes past the samples of a long aligned row
        // are skipped.
        const int64_t planeRow = RowLength(width, 8 * sampleBytes, align);
        const int64_t used = std::min(int64_t(width) * sampleBytes, planeRow);
        std::vector<uint8_t> buffer(size_t(std::min<int64_t>(used, kBufferSize)));
        const int32_t pixelBytes = channels * sampleBytes;
        for (int32_t c = 0; c < channels && !ended; ++c) {
            if (report(c * 100 / channels))
                return;
            for (int32_t y = 0; y < height && !ended; ++y) {
                uint8_t* row = Bitmap.GetScanline(y) + c * sampleBytes;
                int64_t got = 0;
                if (dataFormat == 0) {
                    for (int64_t at = 0; at < used && !ended;) {
                        const int64_t want = std::min<int64_t>(used - at, int64_t(buffer.size()));
                        const int64_t n = reader.Read(buffer.data(), want);
                        ended = n < want;
                        const uint8_t* s = buffer.data();
                        uint8_t* d = row + at / sampleBytes * pixelBytes;
                        const int64_t count = n / sampleBytes;
                        if (sampleBytes == 1) {
                            for (int64_t x = 0; x < count; ++x)
                                d[x * pixelBytes] = s[x];
                        } else {
                            for (int64_t x = 0; x < count; ++x)
                                std::memcpy(d + x * pixelBytes, s + 2 * x, 2);
                        }
                        at += n;
                        got += n;
                    }
                    if (planeRow > used && !ended)
                        reader.Skip(planeRow - used);
                } else {
                    got = ReadTextSamples(numbers, kind, row, width, channels);
                    ended = got < width;
                }
                if (got > 0)
                    rowsReached = std::max(rowsReached, y + 1);
            }
        }
        report(100);
    }
    if (swapRB) {
        for (int32_t y = 0; y < rowsReached; ++y) {
            uint8_t* row = Bitmap.GetScanline(y);
            if (format == qx24RGB) {
                for (int32_t x = 0; x < width; ++x, row += 3)
                    std::swap(row[0], row[2]);
            } else {
                uint16_t* w = reinterpret_cast<uint16_t*>(row);
                for (int32_t x = 0; x < width; ++x, w += 3)
                    std::swap(w[0], w[2]);
            }
        }
    }
}

}  // namespace imaging

#include "imaging/codecs/wbmp_codec.h"

#include "imaging/codecs/codec_limits.h"
#include "imaging/core/qxbitmap.h"
#include "imaging/core/qxkutils.h"
#include "imaging/io/qxioparams.h"
#include "imaging/proc/proc_geometry.h"
#include "imaging/proc/resample.h"
#include "platform/streams.h"

#include <algorithm>
#include <memory>

namespace imaging {

namespace {

// The groups of 7 bits of value, high bit set on all but the last byte; returns the length.
int32_t EncodeMultiByte(uint32_t value, uint8_t out[5])
{
    uint8_t groups[5];
    int32_t n = 0;
    do {
        groups[n++] = uint8_t(value & 0x7F);
        value >>= 7;
    } while (value != 0 && n < 5);
    for (int32_t i = 0; i < n; ++i)
        out[i] = uint8_t(groups[n - 1 - i] | (i < n - 1 ? 0x80 : 0));
    return n;
}

}  // namespace

uint32_t ReadWBMPMultiByteInt(plat::TStream& Stream)
{
    uint32_t value = 0;
    for (int32_t i = 0; i < 4; ++i) {
        uint8_t b = 0;
        if (Stream.Read(&b, 1) != 1)
            break;
        value = value << 7 | (b & 0x7F);
        if ((b & 0x80) == 0)
            break;
    }
    return value;
}

void ReadWBMPStream(plat::TStream& Stream, TQXBitmap& Bitmap, TQXIOParams& IOParams, bool Preview,
                    TQXProgressRec& Progress)
{
    const uint32_t type = ReadWBMPMultiByteInt(Stream);
    const uint32_t fixed = ReadWBMPMultiByteInt(Stream);
    const uint32_t width = ReadWBMPMultiByteInt(Stream);
    const uint32_t height = ReadWBMPMultiByteInt(Stream);
    // Four bytes hold at most 28 bits, so both sides fit an int32_t.
    if (type != 0 || fixed != 0 || width == 0 || height == 0 || !CodecImageFits(width, height)) {
        Progress.SetAborting();
        return;
    }
    IOParams.BitsPerSample = 1;
    IOParams.SamplesPerPixel = 1;
    IOParams.Width = int32_t(width);
    IOParams.Height = int32_t(height);
    IOParams.StoredWidth = int32_t(width);
    IOParams.StoredHeight = int32_t(height);
    IOParams.SetDpiX(DefaultDpiX);
    IOParams.SetDpiY(DefaultDpiY);
    IOParams.FreePalette();
    if (Preview)
        return;
    // Rows are stored whole, eight pixels a byte.
    const int64_t left = std::max<int64_t>(Stream.Size() - Stream.Position(), 0);
    if (!CodecBitmapFits(width, height, 1) || !CodecDataCanFill(int64_t(width) * height, left * 8) ||
        !Bitmap.Allocate(int32_t(width), int32_t(height), qx1g)) {
        Progress.SetAborting();
        return;
    }
    const int64_t rowBytes = (int64_t(width) + 7) / 8;
    TQXRowProgress rows(Progress, height);
    for (int32_t y = 0; y < int32_t(height); ++y) {
        if (rows.Stop(y))
            return;
        if (Stream.Read(Bitmap.GetScanline(y), rowBytes) != rowBytes)
            return;
    }
}

void WriteWBMPStream(plat::TStream& Stream, TQXBitmap& Bitmap, TQXIOParams&, TQXProgressRec& Progress)
{
    if (Bitmap.IsEmpty()) {
        Progress.SetAborting();
        return;
    }
    std::unique_ptr<TQXBitmap> copy;
    TQXBitmap* work = &Bitmap;
    if (Bitmap.GetPixelFormat() != qx1g) {
        copy = std::make_unique<TQXBitmap>();
        copy->SetLocation(qxMemory);
        const TQXPixelFormat from = Bitmap.GetPixelFormat();
        if (from == qxCMYK || from == qxCIELab || from == qx32RGB || from == qxRGB48) {
            // These go through 24 bits, which the conversion would do to the source itself.
            copy->Assign(&Bitmap);
            copy->RemoveAlphaChannel(false, 0);
            copy->SetPixelFormat(qx1g);
        } else {
            // Converted straight into a 1-bit copy: no whole copy in the source's format is held
            // beside it.
            copy->SetBWConversion(Bitmap.BWConversion());
            if (!copy->Allocate(Bitmap.GetWidth(), Bitmap.GetHeight(), qx1g)) {
                Progress.SetAborting();
                return;
            }
            copy->CopyAndConvertFormat(Bitmap);
            copy->RemoveAlphaChannel(false, 0);
        }
        work = copy.get();
    }
    int32_t width = work->GetWidth();
    int32_t height = work->GetHeight();
    if (width > MaxWBMPWriteSide || height > MaxWBMPWriteSide) {
        int32_t w, h;
        if (width > height) {
            w = MaxWBMPWriteSide;
            h = int32_t(int64_t(height) * MaxWBMPWriteSide / width);
        } else {
            w = int32_t(int64_t(width) * MaxWBMPWriteSide / height);
            h = MaxWBMPWriteSide;
        }
        // A side more than 255 times the other would vanish: keep one pixel.
        w = std::max(w, 1);
        h = std::max(h, 1);
        // A box-averaged reduction into grey, then the engine's reduction to black and white.
        // It reads the 1-bit rows as they are, with no whole-size intermediate, so that a picture
        // of the most pixels (or rows) reduces in bounded memory and time.
        auto reduced = std::make_unique<TQXBitmap>();
        reduced->SetLocation(qxMemory);
        if (!reduced->Allocate(w, h, qx24RGB) ||
            !ResampleBWRectToGray(*work, 0, 0, width - 1, height - 1, *reduced)) {
            Progress.SetAborting();
            return;
        }
        reduced->RemoveAlphaChannel(false, 0);
        reduced->SetPixelFormat(qx1g);
        copy = std::move(reduced);
        work = copy.get();
        width = w;
        height = h;
    }
    if (work->GetPixelFormat() != qx1g) {
        Progress.SetAborting();
        return;
    }
    uint8_t header[12] = {0, 0};
    int32_t n = 2;
    n += EncodeMultiByte(uint32_t(width), header + n);
    n += EncodeMultiByte(uint32_t(height), header + n);
    bool failed = false;
    WriteStreamChecked(Stream, failed, header, n);
    const int64_t rowBytes = (int64_t(width) + 7) / 8;
    TQXRowProgress rows(Progress, height);
    for (int32_t y = 0; y < height && !failed; ++y) {
        if (rows.Stop(y))
            break;
        WriteStreamChecked(Stream, failed, work->GetScanline(y), rowBytes);
    }
    if (failed)
        Progress.SetAborting();
}

}  // namespace imaging

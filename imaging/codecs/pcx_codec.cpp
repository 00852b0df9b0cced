/*
 * Reads and writes PCX images and DCX files that hold several PCX pages. ReadPCXStream checks the
 * 128-byte header and fills IOParams with size, resolution and palette. It then decodes the lines
 * through TLineDecoder and converts each plane layout into a 1-bit or 24-bit bitmap.
 * WritePCXStream picks 1, 4, 8 or 24 bits from IOParams, converts or quantizes the bitmap, and
 * writes the header, then lines run-coded by EncodePCXLine when compression is asked for, then a
 * palette trailer for 8 bits. The DCX functions read the offset table after the signature, hand
 * one page's byte range to the PCX reader, and rebuild the whole file when a page is inserted.
 */
#include "imaging/codecs/pcx_codec.h"
#include "imaging/codecs/codec_bytes.h"
#include "imaging/codecs/codec_copy.h"

#include "imaging/codecs/codec_limits.h"
#include "imaging/codecs/qxquantizer.h"
#include "imaging/core/qxbitmap.h"
#include "imaging/core/qxkutils.h"
#include "imaging/io/qxioparams.h"
#include "imaging/proc/vantrelproc_colour.h"
#include "platform/streams.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <vector>

namespace imaging {

namespace {

constexpr int32_t kHeaderSize = 128;
constexpr int32_t kPaletteSize = 768;
constexpr uint8_t kManufacturer = 10;
constexpr uint8_t kPaletteMarker = 0x0C;
constexpr uint32_t kDCXSignature = 0x3ADE68B1;

// Palette entries stored red, green, blue.
void RGBToPalette(const uint8_t* raw, int32_t count, std::vector<TQXRGB>& palette)
{
    palette.resize(size_t(count));
    for (int32_t i = 0; i < count; ++i)
        palette[size_t(i)] = TQXRGB{raw[i * 3 + 2], raw[i * 3 + 1], raw[i * 3]};
}

// Decodes scan lines from the image data, keeping a run that spills over into the next line.
// Bytes past the data read as 0.
class TLineDecoder {
public:
    // The decoder does not own data; data must outlive it and hold length bytes. encoded selects
    // run decoding.
    TLineDecoder(const uint8_t* data, size_t length, bool encoded) : FData(data), FLength(length), FEncoded(encoded) {}

    // True once no data and no pending run is left: every further line is all zeros.
    bool Exhausted() const { return FRun == 0 && FPos >= FLength; }

    // Fills count bytes of one plane's line. Uncoded data is copied as it stands. In coded data, a
    // byte of 0xC0 or more holds a count in its low six bits and is followed by the byte to
    // repeat; any other byte stands for itself. A run longer than the room left stays in FRun and
    // continues into the next call.
    void Next(uint8_t* line, int32_t count)
    {
        int32_t o = 0;
        if (!FEncoded) {
            // FPos never passes FLength, so the difference cannot wrap.
            const size_t n = std::min<size_t>(size_t(count), FLength - FPos);
            std::memcpy(line, FData + FPos, n);
            FPos += n;
            o = int32_t(n);
        } else {
            while (o < count) {
                if (FRun > 0) {
                    // Most runs of photographic data are single bytes of 192 or more: no call.
                    const int32_t n = std::min(FRun, count - o);
                    if (n <= 8) {
                        for (int32_t k = 0; k < n; ++k)
                            line[o + k] = FRunByte;
                    } else {
                        std::memset(line + o, FRunByte, size_t(n));
                    }
                    o += n;
                    FRun -= n;
                    continue;
                }
                if (FPos >= FLength)
                    break;
                const uint8_t b = FData[FPos++];
                if (b >= 0xC0) {
                    // The count is 0..63, and 0xC0 repeats nothing. For example, 0xC3 followed by
                    // 0x20 gives three 0x20 bytes.
                    FRun = b & 0x3F;
                    // A run header that is the last data byte repeats 0.
                    FRunByte = FPos < FLength ? FData[FPos++] : 0;
                } else {
                    line[o++] = b;
                }
            }
        }
        // Lines that the data cannot fill are padded with zeros.
        if (o < count)
            std::memset(line + o, 0, size_t(count - o));
    }

private:
    const uint8_t* FData;
    size_t FLength;
    bool FEncoded;
    // FPos is the next data byte to read, FRun is the run bytes still owed, and FRunByte is the
    // byte they repeat.
    size_t FPos = 0;
    int32_t FRun = 0;
    uint8_t FRunByte = 0;
};

// The DCX offset table at the stream's position: the offsets before the 0 entry, at most
// MaxDCXPages. False when the signature is missing or the table is cut short by the stream's end.
bool ReadDCXTable(plat::TStream& stream, std::vector<uint32_t>& offsets)
{
    // After a false return, offsets still holds the entries read before the stream ended.
    offsets.clear();
    uint8_t word[4];
    if (!ReadExact(stream, word, 4) || Get32(word) != kDCXSignature)
        return false;
    // A table holding MaxDCXPages entries ends there without needing a 0 entry.
    while (int32_t(offsets.size()) < MaxDCXPages) {
        if (!ReadExact(stream, word, 4))
            return false;
        const uint32_t offset = Get32(word);
        if (offset == 0)
            break;
        offsets.push_back(offset);
    }
    return true;
}

// Bytes from page `index`'s offset to the nearest larger offset, or to `size` when none is larger.
int64_t DCXPageLength(const std::vector<uint32_t>& offsets, size_t index, int64_t size)
{
    // For example, with offsets {100, 900, 400} and size 2000, page 0 ends at 400 and is 300
    // bytes, and page 1 is 1100 bytes. An offset past size gives 0.
    int64_t end = size;
    for (uint32_t o : offsets)
        if (o > offsets[index] && o < end)
            end = o;
    return std::max<int64_t>(end - offsets[index], 0);
}

}  // namespace

// ---- PCX reader -------------------------------------------------------------------------------

void ReadPCXStream(plat::TStream& Stream, TQXBitmap& Bitmap, TQXIOParams& IOParams, int64_t Length,
                   TQXProgressRec& Progress, bool Preview)
{
    // Length is trimmed to the bytes the stream still has, so the palette trailer is sought where
    // the data really ends.
    const int64_t start = Stream.Position();
    Length = std::min(Length, Stream.Size() - start);
    uint8_t h[kHeaderSize];
    if (Length < kHeaderSize || !ReadExact(Stream, h, kHeaderSize)) {
        Progress.SetAborting();
        return;
    }
    // Bits per sample are at byte 3 and planes at byte 65. Bytes per plane line are at 66, and the
    // inclusive window runs from 4 to 11.
    const int32_t bits = h[3];
    const int32_t planes = h[65];
    const int32_t bytesPerLine = Get16(h + 66);
    const int32_t xmin = Get16(h + 4), ymin = Get16(h + 6), xmax = Get16(h + 8), ymax = Get16(h + 10);
    // Header byte 2 is the encoding, 0 for raw and 1 for run-coded; any larger value is refused.
    if (h[0] != kManufacturer || bits > 8 || bits == 0 || planes == 0 || h[2] > 1 || xmax < xmin || ymax < ymin) {
        Progress.SetAborting();
        return;
    }
    // The window is inclusive: xmin 0 and xmax 639 give a width of 640.
    const int32_t width = xmax - xmin + 1;
    const int32_t height = ymax - ymin + 1;
    // Each plane's line must hold a whole row of its samples.
    if (int64_t(bytesPerLine) * 8 < int64_t(width) * bits) {
        Progress.SetAborting();
        return;
    }
    IOParams.SetImageCount(1);
    const int32_t dpiX = Get16(h + 12), dpiY = Get16(h + 14);
    // A zero resolution in either direction falls back to the defaults for both.
    if (dpiX == 0 || dpiY == 0) {
        IOParams.SetDpiX(DefaultDpiX);
        IOParams.SetDpiY(DefaultDpiY);
    } else {
        IOParams.SetDpiX(dpiX);
        IOParams.SetDpiY(dpiY);
    }

    std::vector<TQXRGB> headerPalette;
    // The header carries a 16-entry palette at byte 16.
    RGBToPalette(h + 16, 16, headerPalette);
    std::vector<TQXRGB> palette256;
    // A single plane of 5 to 8 bits takes its 256-entry palette from the last 768 bytes of the
    // page.
    const bool eightBit = planes == 1 && bits > 4;
    if (eightBit) {
        // The palette trailer must lie after the header, within the image.
        uint8_t raw[kPaletteSize];
        if (Length - kPaletteSize < kHeaderSize) {
            Progress.SetAborting();
            return;
        }
        Stream.Seek(start + Length - kPaletteSize, plat::soBeginning);
        if (!ReadExact(Stream, raw, kPaletteSize)) {
            Progress.SetAborting();
            return;
        }
        RGBToPalette(raw, 256, palette256);
        // The data starts right after the header.
        Stream.Seek(start + kHeaderSize, plat::soBeginning);
    }

    IOParams.BitsPerSample = bits;
    IOParams.SamplesPerPixel = planes;
    IOParams.Width = width;
    IOParams.Height = height;
    IOParams.StoredWidth = width;
    IOParams.StoredHeight = height;
    IOParams.PCXVersion = h[1];
    if (eightBit) {
        IOParams.Palette = palette256;
    } else if (bits == 1 && planes == 4) {
        IOParams.Palette = headerPalette;
        IOParams.BitsPerSample = 4;
        IOParams.SamplesPerPixel = 1;
    } else if (bits < 8) {
        // 2 bits give 4 palette entries, and 4 bits give 16.
        IOParams.Palette.assign(headerPalette.begin(), headerPalette.begin() + std::min(16, 1 << bits));
    } else {
        IOParams.Palette.clear();
    }
    // A preview stops with the header's parameters filled in and reads no image data.
    if (Preview)
        return;

    // The data must be able to fill the lines (a run of two bytes gives at most 63), and the data
    // and the bitmap are held together.
    const bool mono = bits == 1 && planes == 1;
    const int64_t lineBytes = int64_t(bytesPerLine) * planes;
    const int64_t dataBytes = Length - kHeaderSize;
    // For example, 1000 coded bytes give 500 pairs × 63 = 31500 line bytes. With lineBytes 80 that
    // is 393 lines, and with width 640 it is 251520 pixels that could be covered.
    const int64_t coverable = (h[2] == 1 ? (dataBytes + 1) / 2 * 63 : dataBytes) / lineBytes * width;
    if (!CodecImageFits(width, height) || !CodecDataCanFill(int64_t(width) * height, coverable) ||
        !CodecBytesFit(dataBytes + CodecBitmapBytes(width, height, mono ? 1 : 24))) {
        Progress.SetAborting();
        return;
    }
    const auto dataLength = size_t(Length - kHeaderSize);
    // At least one byte is allocated, so empty data still gives a valid pointer.
    const auto data = std::make_unique_for_overwrite<uint8_t[]>(std::max<size_t>(dataLength, 1));
    // A short or failed read leaves fewer bytes to decode, and the lines past them read as zeros.
    const int64_t got = std::max<int64_t>(Stream.Read(data.get(), int64_t(dataLength)), 0);
    // 1-bit single-plane images stay 1-bit; every other layout becomes 24-bit RGB.
    if (!Bitmap.Allocate(width, height, mono ? qx1g : qx24RGB)) {
        Progress.SetAborting();
        return;
    }

    TLineDecoder decoder(data.get(), size_t(got), h[2] == 1);
    // The planes of one row lie back to back, bpl bytes each.
    std::vector<uint8_t> lines(size_t(bytesPerLine) * size_t(planes));
    uint8_t* l = lines.data();
    const int32_t bpl = bytesPerLine;
    TQXRowProgress rows(Progress, height);
    const size_t rowBytes = size_t(Bitmap.GetRowLen());
    std::vector<uint8_t> zeroRow;  // the row zero lines give, once the data ran out
    for (int32_t y = 0; y < height; ++y) {
        if (rows.Stop(y))
            return;
        uint8_t* row = Bitmap.GetScanline(y);
        // Past the data every row is the same: copy it rather than decode long zero lines again,
        // which a header with huge lines and little data would make cost minutes.
        const bool exhausted = decoder.Exhausted();
        if (exhausted && !zeroRow.empty()) {
            std::memcpy(row, zeroRow.data(), rowBytes);
            continue;
        }
        for (int32_t p = 0; p < planes; ++p)
            decoder.Next(l + size_t(p) * size_t(bpl), bpl);
        TQXRGB* px = reinterpret_cast<TQXRGB*>(row);
        if (planes == 1 && bits == 8) {
            const TQXRGB* pal = palette256.data();
            for (int32_t x = 0; x < width; ++x)
                px[x] = pal[l[x]];
        } else if (planes == 1 && bits == 4) {
            const TQXRGB* pal = headerPalette.data();
            for (int32_t x = 0; x < width; ++x)
                px[x] = pal[(l[x >> 1] >> ((x & 1) ? 0 : 4)) & 15];
        } else if (mono) {
            // 1-bit rows are copied as packed bits; padding bytes past the width are not copied.
            std::memcpy(row, l, size_t((width + 7) / 8));
        } else if (planes == 3 && bits == 8) {
            const uint8_t* r = l;
            const uint8_t* g = l + bpl;
            const uint8_t* b = l + 2 * bpl;
            for (int32_t x = 0; x < width; ++x)
                px[x] = TQXRGB{b[x], g[x], r[x]};
        } else if (planes == 4 && bits == 1) {
            const TQXRGB* pal = headerPalette.data();
            for (int32_t x = 0; x < width; ++x) {
                const int32_t byte = x >> 3;
                // Bit 7 is the leftmost pixel, so x = 10 reads byte 1 at shift 5. Plane p supplies
                // bit p of the palette index.
                const int32_t shift = 7 - (x & 7);
                int32_t index = 0;
                for (int32_t p = 0; p < 4; ++p)
                    index |= ((l[p * bpl + byte] >> shift) & 1) << p;
                px[x] = pal[index];
            }
        }
        // Only the first exhausted row is decoded; its result is what every later row would be, so
        // later rows copy it.
        if (exhausted)
            zeroRow.assign(row, row + rowBytes);
    }
}

// ---- PCX writer -------------------------------------------------------------------------------

int32_t EncodePCXLine(const uint8_t* src, int32_t count, int32_t stride, uint8_t* out)
{
    int32_t o = 0;
    int32_t i = 0;
    while (i < count) {
        // Runs are at most 63, which is what six bits hold. A lone byte of 0xC0 or more still gets
        // a count-1 header, because on its own it would read as a run header. For example, 5 5 5
        // C8 gives C3 05 C1 C8.
        const uint8_t b = src[size_t(i) * size_t(stride)];
        int32_t run = 1;
        while (i + run < count && run < 63 && src[size_t(i + run) * size_t(stride)] == b)
            ++run;
        if (run > 1 || b >= 0xC0)
            out[o++] = uint8_t(0xC0 | run);
        out[o++] = b;
        i += run;
    }
    // An odd count gets a zero pad byte, matching the even bytesPerLine; the output needs up to 2
    // × count + 1 bytes.
    if (count & 1)
        out[o++] = 0;
    return o;
}

void WritePCXStream(plat::TStream& Stream, TQXBitmap& Bitmap, TQXIOParams& IOParams, TQXProgressRec& Progress)
{
    const int32_t width = Bitmap.GetWidth();
    const int32_t height = Bitmap.GetHeight();
    // The header stores width - 1 and height - 1 in 16 bits, so 65536 is the largest size.
    if (Bitmap.IsEmpty() || width <= 0 || height <= 0 || width > 65536 || height > 65536) {
        Progress.SetAborting();
        return;
    }
    if (IOParams.SamplesPerPixel > 3)
        IOParams.SamplesPerPixel = 3;
    // For example, 8 bits × 3 samples gives 24, while 2 bits × 1 sample matches no supported mode
    // and is also written as 24.
    int32_t mode = IOParams.BitsPerSample == 1 ? 1 : IOParams.BitsPerSample * IOParams.SamplesPerPixel;
    if (mode != 1 && mode != 4 && mode != 8)
        mode = 24;

    std::unique_ptr<TQXBitmap> copy;
    TQXBitmap* work = &Bitmap;
    std::vector<TQXRGB> palette;
    if (mode == 1 && Bitmap.GetPixelFormat() != qx1g) {
        // Readers take a 1-bit file as black and white whatever its header palette says: one or
        // two other colours are written as 8 bits with their palette.
        TQXRGB dark{}, light{};
        // When the bitmap reduces to a dark and a light colour, copy holds that two-colour
        // version; any pair other than black and white switches the file to 8 bits.
        copy = MakeColorBilevelBitmap(Bitmap, dark, light);
        if (copy && !IsBlackAndWhitePair(dark, light))
            mode = 8;
        // For 8 bits, or when both colours are equal, the two-colour copy is dropped, and the
        // conversions below take over.
        if (mode == 8 || (copy && dark == light))
            copy.reset();
    }
    if (mode == 1) {
        palette = {TQXRGB{0, 0, 0}, TQXRGB{255, 255, 255}};
        if (Bitmap.GetPixelFormat() != qx1g && !copy)
            copy = CopyAs(Bitmap, qx1g);
    } else if (Bitmap.GetPixelFormat() != qx24RGB) {
        copy = CopyAs(Bitmap, qx24RGB);
    }
    if (copy)
        work = copy.get();
    if (work != &Bitmap && !copy) {
        Progress.SetAborting();
        return;
    }
    // Aborts unless the working bitmap has the format the chosen mode writes.
    if ((mode == 1 && work->GetPixelFormat() != qx1g) || (mode != 1 && work->GetPixelFormat() != qx24RGB)) {
        Progress.SetAborting();
        return;
    }

    int32_t dataBytes;  // meaningful bytes of one plane's line
    switch (mode) {
    case 1: dataBytes = (width + 7) / 8; break;
    case 4: dataBytes = (width + 1) / 2; break;
    default: dataBytes = width; break;
    }
    // Lines are padded to an even byte count: width 101 at 8 bits gives 101 data bytes and 102 per
    // line.
    const int32_t bytesPerLine = dataBytes + (dataBytes & 1);
    const int32_t planes = mode == 24 ? 3 : 1;

    std::unique_ptr<TQXQuantizer> quantizer;
    // The palette is sized to 16 or 256 black entries before it is handed to the quantizer
    // together with the working bitmap.
    if (mode == 4 || mode == 8) {
        palette.assign(size_t(mode == 4 ? 16 : 256), TQXRGB{0, 0, 0});
        quantizer = std::make_unique<TQXQuantizer>(*work, palette, mode == 4 ? 16 : 256, true);
    }

    uint8_t h[kHeaderSize] = {};
    h[0] = kManufacturer;
    h[1] = uint8_t(IOParams.PCXVersion);
    // Byte 2 is the encoding flag the reader checks: 1 means run-coded.
    h[2] = IOParams.PCXCompression ? 1 : 0;
    h[3] = mode == 1 ? 1 : mode == 4 ? 4 : 8;
    // The window starts at 0,0, because bytes 4 to 7 stay zero.
    Put16(h + 8, uint32_t(width - 1));
    Put16(h + 10, uint32_t(height - 1));
    Put16(h + 12, uint32_t(IOParams.DpiX));
    Put16(h + 14, uint32_t(IOParams.DpiY));
    // Only 1-bit and 4-bit files carry their palette in the header; 8-bit files get the trailer.
    if (mode == 1 || mode == 4)
        for (size_t i = 0; i < palette.size() && i < 16; ++i) {
            h[16 + i * 3] = palette[i].r;
            h[17 + i * 3] = palette[i].g;
            h[18 + i * 3] = palette[i].b;
        }
    h[65] = uint8_t(planes);
    Put16(h + 66, uint32_t(bytesPerLine));
    Put16(h + 68, mode == 24 ? 0 : 1);

    bool failed = false;
    // After the first failed write, nothing more is written.
    auto write = [&](const void* buffer, int64_t count) {
        if (!failed)
            WriteStreamChecked(Stream, failed, buffer, count);
    };
    write(h, kHeaderSize);

    const bool encode = IOParams.PCXCompression;
    std::vector<uint8_t> line(static_cast<size_t>(bytesPerLine));
    // Holds the worst case: two bytes per input byte plus a pad byte.
    std::vector<uint8_t> out(size_t(bytesPerLine) * 2 + 2);
    // Writes `count` bytes taken every `stride` bytes from `src` as one plane's line.
    auto writeLine = [&](const uint8_t* src, int32_t stride) {
        if (encode) {
            write(out.data(), EncodePCXLine(src, dataBytes, stride, out.data()));
        } else {
            for (int32_t i = 0; i < dataBytes; ++i)
                line[size_t(i)] = src[size_t(i) * size_t(stride)];
            write(line.data(), bytesPerLine);
        }
    };

    std::vector<uint8_t> indexes(static_cast<size_t>(bytesPerLine));
    TQXRowProgress rows(Progress, height);
    for (int32_t y = 0; y < height && !failed; ++y) {
        if (rows.Stop(y))
            break;
        const uint8_t* src = work->GetScanline(y);
        const TQXRGB* px = reinterpret_cast<const TQXRGB*>(src);
        if (mode == 1) {
            writeLine(src, 1);
        } else if (mode == 24) {
            // Pixel bytes 2, 1 and 0 are written as the red, green and blue planes, reading every
            // third byte.
            writeLine(src + 2, 3);
            writeLine(src + 1, 3);
            writeLine(src, 3);
        } else if (mode == 8) {
            for (int32_t x = 0; x < width; ++x)
                indexes[size_t(x)] = uint8_t(quantizer->RGBToIndex(px[x]));
            writeLine(indexes.data(), 1);
        } else {
            // Zeroed first, because nibbles are ORed into it.
            std::fill(indexes.begin(), indexes.end(), 0);
            for (int32_t x = 0; x < width; ++x)
                indexes[size_t(x >> 1)] |= uint8_t((quantizer->RGBToIndex(px[x]) & 15) << ((x & 1) ? 0 : 4));
            writeLine(indexes.data(), 1);
        }
    }
    // The trailer is written only after every line was written without abort; it is the marker
    // byte followed by 256 red-green-blue triples.
    if (!failed && !Progress.IsAborting() && mode == 8) {
        uint8_t trailer[1 + kPaletteSize];
        trailer[0] = kPaletteMarker;
        for (size_t i = 0; i < 256; ++i) {
            trailer[1 + i * 3] = palette[i].r;
            trailer[2 + i * 3] = palette[i].g;
            trailer[3 + i * 3] = palette[i].b;
        }
        write(trailer, sizeof trailer);
    }
    // The palette actually written is handed back to the caller through IOParams.
    if (mode != 24)
        IOParams.Palette = palette;
    if (failed)
        Progress.SetAborting();
}

// ---- DCX ------------------------------------------------------------------------------------

bool IsDCXStream(plat::TStream& Stream)
{
    // True only when the whole table reads and every offset lies before the stream's end, counted
    // from the current position; the position is put back.
    const int64_t start = Stream.Position();
    const int64_t size = Stream.Size() - start;
    std::vector<uint32_t> offsets;
    bool ok = ReadDCXTable(Stream, offsets);
    for (uint32_t o : offsets)
        ok = ok && int64_t(o) < size;
    Stream.Seek(start, plat::soBeginning);
    return ok;
}

// A table cut short still counts the entries read before the cut; a missing signature gives 0.
int32_t GetDCXPageCount(plat::TStream& Stream)
{
    const int64_t start = Stream.Position();
    std::vector<uint32_t> offsets;
    ReadDCXTable(Stream, offsets);
    Stream.Seek(start, plat::soBeginning);
    return int32_t(offsets.size());
}

void ReadDCXStream(plat::TStream& Stream, TQXBitmap& Bitmap, TQXIOParams& IOParams, TQXProgressRec& Progress,
                   bool Preview)
{
    const int64_t start = Stream.Position();
    std::vector<uint32_t> offsets;
    // IsDCXStream restores the position, so the table is read again from the same place.
    if (!IsDCXStream(Stream) || !ReadDCXTable(Stream, offsets) || offsets.empty()) {
        Progress.SetAborting();
        return;
    }
    // For example, index 7 with 3 pages reads page 2, and the index actually used is reported
    // back.
    const int32_t index = std::clamp(IOParams.DCXImageIndex, 0, int32_t(offsets.size()) - 1);
    IOParams.SetImageIndex(index);
    const int64_t length = DCXPageLength(offsets, size_t(index), Stream.Size() - start);
    Stream.Seek(start + offsets[size_t(index)], plat::soBeginning);
    ReadPCXStream(Stream, Bitmap, IOParams, length, Progress, Preview);
}

void WriteDCXStream(plat::TStream& Stream, TQXBitmap& Bitmap, TQXIOParams& IOParams, TQXProgressRec& Progress)
{
    std::vector<uint32_t> offsets;
    // A non-empty stream must already be a DCX file, with its table at position 0.
    const int64_t size = Stream.Size();
    if (size > 0) {
        Stream.Seek(0, plat::soBeginning);
        if (!IsDCXStream(Stream) || !ReadDCXTable(Stream, offsets)) {
            Progress.SetAborting();
            return;
        }
    }
    const int32_t pages = int32_t(offsets.size());
    // A table that already holds MaxDCXPages entries takes no more.
    if (IOParams.DCXImageIndex < 0 || pages >= MaxDCXPages) {
        Progress.SetAborting();
        return;
    }
    // An index past the last page appends the new page.
    const int32_t insertAt = std::min(IOParams.DCXImageIndex, pages);

    if (pages == 0) {
        // A new file: its one page starts right after the table, so the page goes straight into
        // the stream instead of through a whole copy of the file in memory.
        uint8_t head[12] = {};
        Put32(head, kDCXSignature);
        // The table is the signature, one offset and a 0 terminator: 12 bytes, so the page starts
        // at 12.
        Put32(head + 4, uint32_t(sizeof head));
        bool failed = false;
        WriteStreamChecked(Stream, failed, head, int64_t(sizeof head));
        if (!failed) WritePCXStream(Stream, Bitmap, IOParams, Progress);
        // Offsets are 32-bit, so the file may not grow past UINT32_MAX; on any failure the stream
        // is emptied.
        if (failed || Progress.IsAborting() || Stream.Size() > int64_t(UINT32_MAX)) {
            Progress.SetAborting();
            Stream.SetSize(0);
        }
        return;
    }

    plat::TMemoryStream file;
    // The table has room for pages + 1 offsets and the 0 terminator; it is zeroed now and patched
    // once the offsets are known.
    std::vector<uint8_t> table(size_t(4 + (pages + 2) * 4), 0);
    Put32(table.data(), kDCXSignature);
    file.Write(table.data(), int64_t(table.size()));
    std::vector<uint32_t> written;
    std::vector<uint8_t> page;
    // Old pages are copied in order, and the new page goes before old page insertAt. For example,
    // with 2 pages and insertAt 1, the order is old 0, new, old 1.
    for (int32_t p = 0;; ++p) {
        if (p == insertAt) {
            written.push_back(uint32_t(file.Position()));
            WritePCXStream(file, Bitmap, IOParams, Progress);
            // Nothing has been written to Stream yet, so an abort here leaves the original file as
            // it was.
            if (Progress.IsAborting())
                return;
        }
        if (p >= pages)
            break;
        const int64_t length = DCXPageLength(offsets, size_t(p), size);
        page.resize(size_t(length));
        Stream.Seek(offsets[size_t(p)], plat::soBeginning);
        // Old pages are copied byte for byte, each ending at the next larger offset or at the
        // file's end.
        if (!ReadExact(Stream, page.data(), length)) {
            Progress.SetAborting();
            return;
        }
        written.push_back(uint32_t(file.Position()));
        file.Write(page.data(), length);
    }
    if (file.Size() > int64_t(UINT32_MAX)) {
        Progress.SetAborting();
        return;
    }
    // The offsets are patched in after the signature, and the terminator stays zero.
    for (size_t i = 0; i < written.size(); ++i)
        Put32(file.Memory() + 4 + i * 4, written[i]);

    // The stream is replaced as a whole by the rebuilt file.
    Stream.SetSize(0);
    Stream.Seek(0, plat::soBeginning);
    bool failed = false;
    WriteStreamChecked(Stream, failed, file.Memory(), file.Size());
    if (failed)
        Progress.SetAborting();
}

}  // namespace imaging

// The final stages for JBIG2 and JPEG 2000 data, and the expansion of Indexed JPEG 2000 images.
#include "pdf/images/image_decoder.h"

#include "pdf/core/filter_source.h"
#include "pdf/core/structure.h"
#include "pdf/images/jbig2.h"
#include "pdf/images/jpeg2000_bitmap.h"
#include "pdf/images/jpeg2000_extent.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <utility>

namespace pdf {

namespace {

// Pages of more pixels are delivered at one bit per pixel.
constexpr int64_t kJBIG2EightBitPixels = int64_t(1) << 26;

}  // namespace

void TPDFImageDecoder::DecodeJBIG2(TPDFObject* globals)
{
    // The globals are read only as far as their segments hold, and decoded once for every image
    // of the document that names them.
    std::shared_ptr<const TJBIG2Globals> shared;
    if (auto* ref = PDFCast<TPDFIndRef>(globals)) {
        if (auto* stream = PDFCast<TPDFStream>(ref->Resolve())) {
            auto make = [stream]() -> std::pair<std::shared_ptr<const void>, int64_t> {
                std::shared_ptr<const TJBIG2Globals> decoded;
                try {
                    TFilterSourcePtr source = OpenDecodedStream(*stream, false);
                    decoded = TZRLJBIG2Decoder::DecodeGlobals(*source);
                } catch (const std::exception&) {
                }
                return {decoded, decoded ? TZRLJBIG2Decoder::GlobalsBytes(*decoded) : 0};
            };
            std::shared_ptr<const void> form =
                FOwner && stream->Indirect()
                    ? FOwner->SharedDecode("JBIG2Globals", stream->ObjectNumber(), stream->GenerationNumber(), make)
                    : make().first;
            if (!form)
                return;  // damaged globals fail every image that names them
            shared = std::static_pointer_cast<const TJBIG2Globals>(form);
        }
    }

    TZRLJBIG2Decoder decoder;
    // A page delivered at one bit per pixel is decoded into the BMP file that carries it out.
    decoder.SetFilePages(kJBIG2EightBitPixels, plat::TBitmap::BMPFileHeadBytes(plat::pf1bit, 2));
    // The segments are made from the filters before the codec only as far as they are read.
    if (!decoder.DecodeWithSharedGlobals(FInput, shared))
        return;

    // Entry 0 stands for pixel value 0 (white in JBIG2), entry 1 for value 1 (black).
    plat::PALETTEENTRY e0{255, 255, 255, 0};
    plat::PALETTEENTRY e1{0, 0, 0, 0};
    if (ColorSpaceName.empty()) {
        e0 = {0, 0, 0, 0};
        e1 = {255, 255, 255, 0};
    }
    if (ColorSpaceName == "DeviceGray" || MaskKind == imkStencil) {
        e0 = {255, 255, 255, 0};
        e1 = {0, 0, 0, 0};
    } else if (ColorSpaceName == "Indexed" && BaseColorSpaceName == "DeviceRGB" && HiVal >= 1) {
        // Lookup colour 1 for value 0, colour 0 for value 1; bytes beyond the table are black.
        auto at = [this](size_t i) { return i < Lookup.size() ? static_cast<uint8_t>(Lookup[i]) : uint8_t(0); };
        e0 = {at(3), at(4), at(5), 0};
        e1 = {at(0), at(1), at(2), 0};
    }
    const bool inverted = ByteStartsWith(DecodeText, "[ 1 0");
    if (inverted)
        std::swap(e0, e1);

    plat::TBitmap& bitmap = *FBitmap;
    try {
        bitmap.SetPaletteEntries({e0, e1});
    } catch (const std::exception&) {
    }
    // The page comes as an 8-bit picture, written straight into the BMP file that carries it
    // out; a large one at one bit per pixel, as it was decoded: the file the decoder composed it
    // in, or moved it into, becomes the bitmap's, so that the page is held once.
    const int32_t width = decoder.Width();
    const int32_t height = decoder.Height();
    const bool oneBit = int64_t(width) * height > kJBIG2EightBitPixels;
    if (!BitmapFits(width, height, oneBit ? 1 : 8)) {
        AllocationFailed = true;
        return;
    }
    bool adopted = false;
    try {
        bitmap.SetPixelFormat(oneBit ? plat::pf1bit : plat::pf8bit);
        if (oneBit) {
            decoder.MoveToFile();
            adopted = bitmap.AdoptBMPFile(width, height, decoder.PageFile());
        }
        if (!adopted)
            bitmap.AllocateBMPFile(width, height);
    } catch (const std::exception&) {
        AllocationFailed = true;
        return;
    }
    const bool flip = IsMaskDecoder && inverted;
    const size_t rowBytes = decoder.RowBytes();
    if (oneBit) {
        // The file the page was decoded or moved into is the bitmap's; it is only inverted, if
        // at all. Were it refused, the rows are copied.
        const uint8_t lastMask = (width & 7) ? static_cast<uint8_t>(0xFFu << (8 - (width & 7))) : uint8_t(0xFF);
        for (int32_t y = 0; y < height && (flip || !adopted); ++y) {
            auto* out = static_cast<uint8_t*>(bitmap.ScanLine(y));
            if (!adopted)
                std::memcpy(out, decoder.PackedRow(y), rowBytes);
            if (flip) {
                for (size_t i = 0; i < rowBytes; ++i)
                    out[i] = static_cast<uint8_t>(~out[i]);
                out[rowBytes - 1] &= lastMask;
            }
        }
    } else {
        const uint8_t on = flip ? 0 : 1;
        for (int32_t y = 0; y < height; ++y) {
            auto* out = static_cast<uint8_t*>(bitmap.ScanLine(y));
            const uint8_t* row = decoder.PackedRow(y);
            for (int32_t x = 0; x < width; ++x)
                out[x] = ((row[x >> 3] >> (7 - (x & 7))) & 1u) ? on : static_cast<uint8_t>(1 - on);
        }
    }

    if (MaskKind == imkStencil && !IsMaskDecoder) {
        try {
            if (bitmap.PixelFormat() != plat::pf1bit)
                bitmap.SetPixelFormat(plat::pf1bit);
        } catch (const std::exception&) {
            AllocationFailed = true;
            return;
        }
        BitmapToPNGOutput();
        SwapPNGPalette(*FOutputStream);
    }
}

void TPDFImageDecoder::DecodeJPX()
{
    TJpeg2000Bitmap jpx;
    if (ColorSpaceName == "DeviceCMYK")
        jpx.SetUseCMYK(true);
    // Data that filters make are made only as far as the codestream goes: what follows it is
    // never read. Data stored as they are go to the codec whole, as the file holds them.
    if (FInput.Filtered()) {
        Data = FInput.TakeMade(Jpeg2000DataLength(FInput));
    } else {
        Data = FInput.TakeAll();
    }
    try {
        plat::TStringStream source(Data);
        jpx.LoadFromStream(source);
    } catch (const std::exception&) {
        return;  // the bitmap stays empty
    }

    plat::TBitmap& bitmap = *FBitmap;
    try {
        bitmap.Assign(&jpx);
    } catch (const std::exception&) {
        AllocationFailed = true;
        return;
    }
    if (bitmap.PixelFormat() == plat::pf32bit && ColorSpaceName == "DeviceCMYK") {
        // C, M, Y, K at bytes 3, 2, 1, 0 become blue, green, red and an opaque fourth byte.
        for (int y = 0; y < bitmap.Height(); ++y) {
            auto* p = static_cast<uint8_t*>(bitmap.ScanLine(y));
            for (int x = 0; x < bitmap.Width(); ++x, p += 4) {
                uint8_t bgr[3];
                CMYKToBGR(p[3] / 255.0, p[2] / 255.0, p[1] / 255.0, p[0] / 255.0, bgr);
                p[0] = bgr[0];
                p[1] = bgr[1];
                p[2] = bgr[2];
                p[3] = 255;
            }
        }
        try {
            bitmap.SetPixelFormat(plat::pf24bit);
        } catch (const std::exception&) {
            AllocationFailed = true;
            return;
        }
    }

    if (ColorSpaceName == "Indexed")
        ExpandIndexed();
    else if (ColorSpaceName == "Separation")
        ConvertSeparation(bitmap);
}

void TPDFImageDecoder::ExpandIndexed()
{
    if (!FBitmap || FBitmap->Empty() || FBitmap->PixelFormat() != plat::pf8bit || ColorSpaceName != "Indexed" ||
        BitsPerComponent != 8)
        return;
    const ByteString& base = BaseColorSpaceName;
    const size_t channels = base == "DeviceGray" ? 1 : base == "DeviceRGB" ? 3 : base == "DeviceCMYK" ? 4 : 0;
    if (channels == 0)
        return;

    // The colour of every index, as blue, green, red: indices above HiVal take HiVal's colour;
    // without a valid HiVal, or past the end of the lookup table, black.
    uint8_t table[256][3] = {};
    const auto* lookup = reinterpret_cast<const uint8_t*>(Lookup.data());
    for (int i = 0; i < 256; ++i) {
        const int64_t j = std::min<int64_t>(i, HiVal);
        if (j < 0 || static_cast<uint64_t>(j + 1) * channels > Lookup.size())
            continue;
        const uint8_t* e = lookup + static_cast<size_t>(j) * channels;
        uint8_t* t = table[i];
        if (channels == 1) {
            t[0] = t[1] = t[2] = e[0];
        } else if (channels == 3) {
            t[0] = e[2];
            t[1] = e[1];
            t[2] = e[0];
        } else {
            CMYKToBGR(e[0] / 255.0, e[1] / 255.0, e[2] / 255.0, e[3] / 255.0, t);
        }
    }

    // The dictionary's size; the picture's own when the dictionary gives none.
    const int32_t width0 = Width > 0 ? Width : FBitmap->Width();
    const int32_t height0 = Height > 0 ? Height : FBitmap->Height();
    auto expanded = std::make_unique<plat::TBitmap>();
    if (!SizeBitmap(*expanded, plat::pf24bit, width0, height0) || expanded->Empty()) {
        AllocationFailed = true;
        return;
    }
    // Pixels beyond the decoded picture keep the new bitmap's white.
    const int width = std::min(expanded->Width(), FBitmap->Width());
    const int height = std::min(expanded->Height(), FBitmap->Height());
    for (int y = 0; y < height; ++y) {
        const auto* in = static_cast<const uint8_t*>(FBitmap->ScanLine(y));
        auto* out = static_cast<uint8_t*>(expanded->ScanLine(y));
        for (int x = 0; x < width; ++x, out += 3)
            std::memcpy(out, table[in[x]], 3);
    }
    FBitmap = std::move(expanded);
}

}  // namespace pdf

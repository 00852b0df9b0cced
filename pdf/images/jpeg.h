// The PDF engine's picture class for JPEG (DCT) data: it keeps the compressed bytes, decodes
// them on demand with libjpeg into a platform bitmap (24-bit blue-green-red rows, or 8 bits
// with a palette for quantized output) and turns CMYK and YCCK pictures into RGB through a
// colour manager. A bitmap assigned to it is encoded into baseline JPEG bytes when bytes are
// asked for.
//
// No libjpeg condition escapes as an exception or a message: warnings are ignored (a truncated
// file decodes with the library's filling), and a fatal condition ends the decode quietly with
// the bitmap as far as it was filled (empty when no header was read).
#pragma once

#include "pdf/images/color_management.h"
#include "platform/graphics.h"
#include "platform/streams.h"

#include <cstdint>
#include <functional>
#include <memory>

namespace pdf {

// The compressed data, shared by images assigned from one another.
class TJPEGData : public plat::TObject {
public:
    // The complete JPEG file; nil in a fresh object.
    std::unique_ptr<plat::TMemoryStream> Bytes;
    int32_t Width = 0;
    int32_t Height = 0;
    bool Grayscale = false;
};

// Progress stages of a decode or encode.
enum TPDFJPEGProgressStage : uint8_t { jpsStarting, jpsRunning, jpsEnding };
// Stage, percentage, whether the rows in rect should be redrawn now, and those rows.
using TPDFJPEGProgressEvent = std::function<void(plat::TObject* Sender, TPDFJPEGProgressStage Stage,
                                                 uint8_t Percent, bool RedrawNow, const plat::TRect& Rect)>;

class TPDFJPEGImage : public plat::TGraphic {
public:
    TPDFJPEGImage();
    ~TPDFJPEGImage() override;
    TPDFJPEGImage(const TPDFJPEGImage&) = delete;
    TPDFJPEGImage& operator=(const TPDFJPEGImage&) = delete;

    // The default of EightBitOutput for new images: 1 when the screen shows at most 256 colours.
    static void InitPDFJPEGUnit();
    static uint8_t DefaultEightBitOutput();

    // nil does nothing; otherwise the image uses manager from now on and never frees it.
    void SetColorManager(TPDFColorManager* manager);
    TPDFColorManager* ColorManager() const { return FColorManager; }
    bool OwnsColorManager() const { return !FExternalManager; }

    // The stream's bytes from its position to its end become the image's JPEG data.
    void LoadFromStream(plat::TStream& stream) override;
    // Decodes again with inverted CMYK samples (255 = full ink), once.
    void DecodeInverted();
    // The decoded picture as a BMP file (decoding first when needed).
    void SaveAsBMP(plat::TStream& stream);
    // The JPEG bytes as held (encoding an assigned bitmap first).
    void SaveToStream(plat::TStream& stream) override;

    bool Empty() const override;
    int Width() const override;
    int Height() const override;
    void SetWidth(int) override {}
    void SetHeight(int) override {}
    void Draw(plat::TCanvas& canvas, const plat::TRect& rect) override;
    void Assign(plat::TGraphic* source) override;
    void AssignTo(plat::TGraphic* dest) override;
    bool Equals(plat::TGraphic* other);

    // Persistence: a 32-bit little-endian byte count (0 without bytes), then the bytes.
    void WriteData(plat::TStream& stream);
    void ReadData(plat::TStream& stream);

    // The decoded bitmap (decoding when needed); owned by the image.
    plat::TBitmap* Bitmap();
    // The bitmap as decoded so far; nil before the first decode.
    plat::TBitmap* HeldBitmap() const { return FBitmap.get(); }
    const std::shared_ptr<TJPEGData>& Data() const { return FData; }

    bool BlockSmoothing() const { return FBlockSmoothing; }
    bool GrayOutput() const { return FGrayOutput; }
    void SetGrayOutput(bool value) { FGrayOutput = value; }
    uint8_t EightBitOutput() const { return FEightBitOutput; }
    void SetEightBitOutput(uint8_t value) { FEightBitOutput = value != 0 ? 1 : 0; }
    uint8_t EncodeQuality() const { return FEncodeQuality; }
    int32_t EncodeDensity() const { return FEncodeDensity; }
    bool IsProgressive() const { return FIsProgressive; }
    uint8_t FastDecode() const { return FFastDecode; }
    bool InvertSamples() const { return FInvertSamples; }

    TPDFJPEGProgressEvent OnProgress;

private:
    friend struct JPEGCodecAccess;

    void LoadJPEGBytes(int64_t count, plat::TStream& stream);
    plat::TBitmap* DecodeToBitmap();
    void ConvertCMYKRowsToRGB(bool invert);
    void EncodeFromBitmap();
    void EnsureEncoded();
    void ResetJPEGData();
    void ResetBitmap();

    std::shared_ptr<TJPEGData> FData;
    std::unique_ptr<plat::TBitmap> FBitmap;
    bool FBlockSmoothing = true;
    bool FGrayOutput = false;
    uint8_t FEightBitOutput = 0;
    uint8_t FEncodeQuality = 90;
    int32_t FEncodeDensity = 96;
    bool FIsProgressive = false;
    uint8_t FFastDecode = 0;
    bool FInvertSamples = false;
    TPDFColorManager* FColorManager = nullptr;
    std::unique_ptr<TPDFColorManager> FOwnedManager;
    bool FExternalManager = false;
};

}  // namespace pdf

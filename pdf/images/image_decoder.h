// The image decoder: turns one image XObject of a PDF into something a user can save, either
// encoded output bytes (the stored JPEG data, fax data wrapped as TIFF, or a PNG file) or a
// decoded bitmap delivered as a BMP file.
//
// DecodeStream reads the image dictionary, resolves the colour space, decodes the soft mask or
// mask image with a nested decoder, runs the filter chain and then one final stage: plain samples
// (DecodeSamples), DCTDecode, CCITTFaxDecode, JBIG2Decode or JPXDecode. What comes out, by final
// stage and KeepEncoded:
//
//   stage                               KeepEncoded true        KeepEncoded false
//   samples, no mask, not 1-bit gray    BMP, 24-bit             PNG
//   samples with a mask (kinds 2-4)     BMP, 24-bit             BMP, 24-bit
//   samples, 1-bit DeviceGray           BMP, 1-bit              BMP, 1-bit
//   samples, stencil mask               PNG                     PNG
//   DCTDecode                           JPEG as stored          BMP, 24-bit
//   CCITTFaxDecode                      TIFF                    BMP, 1-bit (PNG for a stencil or
//                                                               when decoding failed)
//   JBIG2Decode                         BMP, 8-bit two-colour    (PNG for a stencil mask)
//   JPXDecode                           BMP, 8, 24 or 32 bits as decoded
//
// Sizes come from the file: every buffer is sized in 64 bits and an image whose buffers would
// pass ImageBufferLimit() is refused (AllocationFailed, an empty bitmap).
#pragma once

#include "pdf/core/extra.h"
#include "pdf/core/filter_source.h"
#include "pdf/core/types.h"
#include "pdf/images/color_management.h"
#include "pdf/images/zembrot.h"

#include "platform/graphics.h"
#include "platform/streams.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace pdf {

class TPDFStream;
class TPDFStructure;
class TPDFDictionary;

// The kinds of encoded output (also the kinds of a found image).
enum TPDFImageKind : uint8_t {
    ikNone = 0,
    ikJPEG = 1,
    ikBMP = 2,
    ikTIFF = 3,
    ikPNG = 4,
};

enum TPDFImageMaskKind : uint8_t {
    imkNone = 0,
    imkStencil = 1,   // the image is a stencil mask (ImageMask true)
    imkImage = 2,     // a mask image (Mask stream), or colour-key alpha after conversion
    imkSoft = 3,      // a soft mask (SMask stream)
    imkColorKey = 4,  // a colour-key mask (Mask array)
};

class TPDFImageDecoder : public plat::TObject {
public:
    // An empty bitmap, a colour manager of its own, and GDI+ warmed up (by the first decoder).
    TPDFImageDecoder();
    ~TPDFImageDecoder() override;
    TPDFImageDecoder(const TPDFImageDecoder&) = delete;
    TPDFImageDecoder& operator=(const TPDFImageDecoder&) = delete;

    // Decodes the image stream (once per decoder). Reports nothing: afterwards OutputKind names
    // the encoded bytes, or is 0 and the bitmap holds the result.
    void DecodeStream(TPDFStream* stream);

    // OutputStream's bytes; without one, the bitmap as a BMP file (empty without a bitmap).
    ByteString GetImageData();
    // The bitmap as a BMP file; empty when there is none.
    ByteString GetBitmapAsBMP();
    // When the bitmap was decoded straight into the bytes of its BMP file, that file (the bytes
    // GetBitmapAsBMP gives) moves out with no copy and the bitmap is left empty; otherwise
    // nothing (empty) and the bitmap stays.
    plat::TLargeBytes ReleaseBMPFile();
    // Large encoded output is held as one block instead of in OutputStream (which is then
    // empty): the block moves out with no copy; empty when there is none.
    plat::TLargeBytes ReleaseOutputFile() { return std::move(FOutputFile); }
    // The colour (red in bits 0-7) of the pixel at (Width div 2, Height div 2), the dictionary's
    // size, when that pixel lies inside the decoded bitmap; 0 otherwise.
    uint32_t GetCenterPixel();

    // ---- settings, made between construction and DecodeStream ----
    bool KeepEncoded = false;
    bool IsMaskDecoder = false;
    // The PNG output of plain samples keeps its IDAT data stored (zlib level 0) instead of
    // compressed at zlib's default level: the same pixels, for a caller that only reads them back.
    bool UncompressedPNG = false;

    // ---- results and state ----
    int32_t Width = 0;
    int32_t Height = 0;
    int32_t BitsPerComponent = 0;
    ByteString ColorSpaceName;
    ByteString BaseColorSpaceName;
    ByteString Lookup;
    int32_t HiVal = -1;
    ByteString FilterText;
    ByteString DecodeParmsText;
    ByteString DecodeText;
    ByteString Data;
    std::shared_ptr<const TPDFICCProfile> ICCProfile;
    std::vector<double> ColorKey;
    TPDFImageMaskKind MaskKind = imkNone;
    TPDFImageKind OutputKind = ikNone;
    bool AllocationFailed = false;
    TGDIPlusSettings GDIPlusSettings;

    plat::TBitmap* Bitmap() const { return FBitmap.get(); }
    plat::TBitmap* MaskBitmap() const { return FMaskBitmap.get(); }
    const ByteString& MaskDecodeText() const { return FMaskDecodeText; }
    plat::TMemoryStream* OutputStream() const { return FOutputStream.get(); }
    TPDFSimpleColorManager* ColorManager() const { return FColorManager.get(); }
    TPDFLabColorSpace* LabSpace() const { return FLab.get(); }
    TPDFSeparationColorSpace* SeparationSpace() const { return FSeparation.get(); }
    TPDFDeviceNColorSpace* DeviceNSpace() const { return FDeviceN.get(); }
    // The final stage chosen by the filter chain ("" for plain samples).
    const ByteString& FinalStage() const { return FFinalStage; }
    const TOstradaStringList& ParamList() const { return FParamList; }
    // How many bytes the filters before a codec made for it (0 without filters or codec): what
    // the codec read, and what a stage that needed the data whole took.
    size_t CodecInputMade() const { return FInput.Filtered() ? FInput.Made() : 0; }

    // RunLengthDecode (ISO 32000-1, 7.4.5).
    static ByteString DecodeRunLength(const ByteString& data);
    // Exchanges the two entries of a PNG's two-entry palette and rewrites the chunk's CRC;
    // anything else leaves the stream unchanged.
    static void SwapPNGPalette(plat::TMemoryStream& stream);

    // The image's size as the dictionary gives it (Width and Height, numbers rounded ties to
    // even, 0 when absent or not numbers): the Width and Height that DecodeStream reads.
    static void DictionarySize(TPDFDictionary* dict, int32_t& width, int32_t& height);

    // True when a bitmap of width x height at bitsPerPixel (rows padded to 32 bits) fits the
    // engine's image-buffer limit. Sizes of 0 or less fit (they give an empty bitmap).
    static bool BitmapFits(int64_t width, int64_t height, int64_t bitsPerPixel);

private:
    void ReadImageDictionary();
    void ResolveColorSpace(TPDFObject* object);
    void DecodeMask(TPDFStream* maskStream, TPDFImageMaskKind kind);
    void ApplyFilters();
    void LoadDecodeParms(TPDFObject* parms);
    // How many bytes of the filter chain's output a codec stage can use: a bound on what its
    // data can take for the declared size.
    int64_t InputNeeded() const;
    // The most the final stage reads of the data filters' output: the rows of plain samples,
    // and behind a codec InputNeeded when that is more. A predictor row longer than this is not
    // decoded whole.
    size_t ChainNeed(bool codec) const;
    // The bytes of one row of plain samples as DecodeSamples reads them; false when the row is
    // refused (its buffers would pass the image-buffer limit) or the image has no width.
    bool SampleRowBytes(int64_t& rowBytes) const;

    // Final stages.
    void DecodeSamples();
    void DecodeDCT();
    void DecodeCCITT();
    // JBIG2 data (with the JBIG2Globals reference of its parameters, or nil) and JPEG 2000 data.
    void DecodeJBIG2(TPDFObject* globals);
    void DecodeJPX();

    // Colour post-processing.
    void ApplyICCProfile(plat::TBitmap& bitmap);
    void ConvertLab(plat::TBitmap& bitmap);
    void ConvertSeparation(plat::TBitmap& bitmap);
    void ConvertDeviceN(plat::TBitmap& bitmap);
    // An 8-bit Indexed bitmap (JPEG 2000) becomes 24-bit through the lookup table.
    void ExpandIndexed();

    // Sizes the bitmap (a new one when there is none); false, with AllocationFailed set, when
    // it is refused or cannot be had.
    bool SizeBitmap(plat::TBitmap& bitmap, plat::TPixelFormat format, int32_t width, int32_t height);
    // Writes the bitmap as BMP and re-encodes it as PNG into a new OutputStream through the
    // painter; releases the bitmap; OutputKind 4.
    void BitmapToPNGOutput();
    // Colour of an Indexed lookup entry through CMYKToRGB, packed as blue, green, red bytes.
    void CMYKToBGR(double c, double m, double y, double k, uint8_t* bgr);

    TPDFStream* FStream = nullptr;
    TPDFStructure* FOwner = nullptr;
    std::unique_ptr<plat::TBitmap> FBitmap;
    std::unique_ptr<plat::TBitmap> FMaskBitmap;
    ByteString FMaskDecodeText;
    std::unique_ptr<plat::TMemoryStream> FOutputStream;
    plat::TLargeBytes FOutputFile;
    std::unique_ptr<TPDFSimpleColorManager> FColorManager;
    std::unique_ptr<TPDFLabColorSpace> FLab;
    std::unique_ptr<TPDFSeparationColorSpace> FSeparation;
    std::unique_ptr<TPDFDeviceNColorSpace> FDeviceN;
    TOstradaStringList FParamList;
    ByteString FFinalStage;
    TPDFObject* FFinalParms = nullptr;  // in the decoder's parameter arena
    // The filter chain of plain samples, read by DecodeSamples row by row (Data stays empty).
    TFilterSourcePtr FSampleSource;
    // What a codec stage reads: the chain's output, made as the codec asks, or the raw bytes.
    // A stage that needs the data whole takes them into Data.
    TCodecInput FInput;
    std::unique_ptr<TPDFStructure> FParmsArena;
};

}  // namespace pdf

// JPEG 2000 through OpenJPEG: the one decoder and encoder behind both engines' JPEG 2000 classes.
// OpenJPEG's own types stay in the .cpp; callers see plain component planes.
//
// Read data: a JP2 file (signature box, header box with optional palette and channel-definition
// boxes, contiguous codestream box) or a bare codestream (SOC then SIZ marker). Before the codec
// allocates anything, the box structure, the SIZ segment and the coding styles of the main and
// tile-part headers are checked against the caller's limits and against the bytes there are: a
// tile grid, or precincts and code-blocks, that the data cannot carry are refused. The codec
// reads straight from the caller's TStream.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace plat {

class TStream;

namespace j2k {

enum class Format : uint8_t { JP2, J2K };

// The colour space the codec reports. Unspecified: a codestream, or a JP2 colour box the codec
// does not name (an ICC profile among them, see TImage::HasICC).
enum class ColorSpace : uint8_t { Unknown, Unspecified, SRGB, Gray, SYCC, EYCC, CMYK };

// What a JP2 channel-definition box says a decoded component is.
enum ChannelType : uint8_t {
    ctNone = 0,  // no definition
    ctRed = 1,
    ctGreen = 2,
    ctBlue = 3,
    ctGray = 4,  // grey, or Y of YCbCr
    ctCb = 5,
    ctCr = 6,
    ctOpacity = 7,
};

enum class Status : uint8_t {
    Ok,
    NotJpeg2000,  // neither signature
    Invalid,      // damaged structure, or the codec failed
    TooLarge,     // beyond the limits
};

// Checked against the JP2 boxes and the SIZ segment before decoding.
struct Limits {
    int64_t maxPixels = int64_t(1) << 28;       // width x height of the image area
    int64_t maxSampleBytes = int64_t(1) << 32;  // the codec's 32-bit sample buffers, all components
    int64_t maxTileComponents = int64_t(1) << 16;  // tiles x components the codec sets up
    // The codec's own structures: those of the whole tile grid, and the precincts and
    // code-blocks of the tile being decoded.
    int64_t maxCodecBytes = int64_t(1) << 28;
};

// One component of a decoded image: a w x h grid of samples whose sample (j, i) covers the image
// pixels from (x0 + j * dx, y0 + i * dy) on. Data is null after a header-only decode.
struct Component {
    uint32_t x0 = 0, y0 = 0;  // offset on the reference grid, in samples of this component
    uint32_t dx = 1, dy = 1;
    uint32_t w = 0, h = 0;
    uint32_t prec = 8;
    bool sgnd = false;
    ChannelType type = ctNone;
    const int32_t* data = nullptr;
};

// A decoded image; owns the codec's buffers.
class TImage {
public:
    TImage();
    ~TImage();
    TImage(TImage&&) noexcept;
    TImage& operator=(TImage&&) noexcept;

    // The image area on the reference grid.
    uint32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    ColorSpace colorSpace = ColorSpace::Unknown;
    bool HasICC = false;
    std::vector<Component> components;

    uint32_t Width() const { return x1 - x0; }
    uint32_t Height() const { return y1 - y0; }

    struct Impl;
    std::unique_ptr<Impl> impl;
};

// The first bytes of a JP2 signature box (12 bytes) or of a codestream (4 bytes).
bool IsJP2Signature(const uint8_t* data, size_t size);
bool IsJ2KStart(const uint8_t* data, size_t size);

// Decodes the JP2 file or codestream at the stream's position; with headerOnly the codec stops
// after the main header and no sample is decoded. The stream is left after the furthest byte the
// decoder read, also on failure. Every component of a successful full decode has its data.
Status Decode(TStream& stream, TImage& out, bool headerOnly, const Limits& limits);

enum class Progression : uint8_t { LRCP, RLCP };

struct EncodeOptions {
    Format format = Format::JP2;
    // Compression ratio of the one quality layer; 1 or below (and any non-number) is lossless.
    float ratio = 1;
    Progression progression = Progression::LRCP;
    // Most resolution levels; fewer for a picture too small to halve that often.
    int maxResolutions = 6;
    // JP2 only: a channel-definition box with one entry per component (ctNone entries: unspecified).
    std::vector<ChannelType> channelTypes;
};

// An image being built for the encoder: every component covers the whole width x height.
class TEncodeImage {
public:
    struct Plane {
        uint32_t prec = 8;
        bool sgnd = false;
    };
    // colorSpace is SRGB, Gray or SYCC; Valid() is false when the codec refuses the layout.
    TEncodeImage(uint32_t width, uint32_t height, const std::vector<Plane>& planes, ColorSpace colorSpace);
    ~TEncodeImage();
    TEncodeImage(const TEncodeImage&) = delete;
    TEncodeImage& operator=(const TEncodeImage&) = delete;

    bool Valid() const;
    uint32_t Width() const { return FWidth; }
    uint32_t Height() const { return FHeight; }
    // Row-major width x height samples of component c.
    int32_t* Samples(size_t c);

    struct Impl;

private:
    uint32_t FWidth, FHeight;
    std::unique_ptr<Impl> FImpl;
    friend bool Encode(TStream&, TEncodeImage&, const EncodeOptions&);
};

// Encodes the image at the stream's position (reversible 5/3 wavelet, one quality layer); false
// when the codec fails or the stream takes fewer bytes than written.
bool Encode(TStream& stream, TEncodeImage& image, const EncodeOptions& options);

}  // namespace j2k
}  // namespace plat

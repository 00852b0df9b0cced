// The objects behind the GDI+-shaped handles. Private to platform/: includes Qt.
#pragma once

#include "platform/gdiplus.h"

#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QRegion>
#include <QTransform>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace plat {

namespace gdip {

enum class Codec : uint8_t { Memory, BMP, PNG, JPEG, GIF, TIFF };

// What one decoder call yields. Pixels are Format_Indexed8 (indices below the colour table's
// size), Format_RGB32, Format_ARGB32 or Format_ARGB32_Premultiplied; Format is what the image
// reports (an indexed image of 1 or 4 bits keeps its depth there).
struct Decoded {
    QImage Pixels;
    PixelFormat Format = PixelFormatUndefined;
    double DpiX = 96, DpiY = 96;
    uint32_t FrameCount = 1;
};

// Each decoder reads frame `frame` of the file in data[0..size). With icm, an embedded ICC
// profile is applied so that the pixels come out as sRGB.
GpStatus DecodeBMP(const uint8_t* data, size_t size, Decoded& out);
GpStatus DecodePNG(const uint8_t* data, size_t size, bool icm, Decoded& out);
GpStatus DecodeJPEG(const uint8_t* data, size_t size, bool icm, Decoded& out);
GpStatus DecodeGIF(const uint8_t* data, size_t size, Decoded& out);
GpStatus DecodeTIFF(const uint8_t* data, size_t size, uint32_t frame, bool icm, Decoded& out);

// Packs a row of w 8-bit indices, each limited to maxIndex, at depth 1, 4 or 8 bits per pixel
// (the first pixel in the high bits) into d, which holds zeros for the packed row.
void PackIndexRow(const uint8_t* s, int w, int depth, int maxIndex, uint8_t* d);

// True when an image of w x h pixels is within the configured limits.
bool ImageSizeAllowed(int64_t w, int64_t h);
// Whether an image of `pixels` pixels may be allocated when the data left can fill at most
// `coverable` of them (from the bytes left and the best the format's coding can do). A small image
// is read as far as its data go, as a cut-off file always has been; above a sixteenth of the pixel
// limit an image the data cannot fill is refused, so that a few bytes cannot claim a large one.
bool DataCanFill(int64_t pixels, int64_t coverable);
// Dots per inch as pixels per metre, rounded, held within lowest..highest (NaN gives 0): a
// resolution read from a file may be any float, and the encoders store 32-bit fields.
double DpiToPixelsPerMetre(double dpi, double lowest, double highest);
// A new image of the given Qt format, or a null image when too large or out of memory.
QImage AllocImage(int64_t w, int64_t h, QImage::Format format);

// Transforms the pixels (or the colour table of an indexed image) from the colour space of the
// ICC profile to sRGB. inverted: CMYK samples stored as 255 minus the ink (Adobe JPEG). For a
// CMYK profile, cmyk holds w x h four-byte samples and img receives the result. Returns false
// (leaving img alone) when the profile cannot be used.
bool ApplyIccProfile(QImage& img, const uint8_t* profile, size_t size);
bool ApplyIccProfileCmyk(QImage& img, const uint8_t* cmyk, bool inverted, const uint8_t* profile, size_t size);

// A profile opened for drawing to sRGB (see gdiplus_icc.cpp); nil for bytes that are no profile.
struct IccProfile;
struct IccCacheEntry;
bool ApplyIccProfile(QImage& img, const IccProfile* profile);

// The opened profiles are kept for the process, each found again by the key it was made under,
// so that the images carrying one profile open it once. A claim waits until no other claim on
// its key is open; then either the key's profile is made (Made) or the claimant makes it (Make,
// nothing for no profile), while claims on the same key wait.
class IccClaim {
public:
    IccClaim() = default;
    explicit IccClaim(std::string key);
    ~IccClaim();
    IccClaim(IccClaim&&) noexcept;
    IccClaim& operator=(IccClaim&&) noexcept;

    bool Active() const { return FEntry != nullptr; }
    bool Made() const;
    const std::shared_ptr<const IccProfile>& Profile() const;
    // Opens the profile bytes (only read while this runs) for the key, once.
    void Make(const uint8_t* profile, size_t size);
    // Ends the claim (a claim ended before Make leaves the key to the next claimant) and gives
    // the key's profile.
    std::shared_ptr<const IccProfile> Release();

private:
    std::shared_ptr<IccCacheEntry> FEntry;
    std::unique_lock<std::mutex> FLock;
};

// The profile of raw profile bytes (a JPEG's or TIFF's), opened once for all images that carry
// the same bytes.
std::shared_ptr<const IccProfile> RawIccProfile(const uint8_t* profile, size_t size);

}  // namespace gdip

// An image: the pixels of the active frame, the format it reports and, for files with several
// frames, the file bytes to decode another frame from.
struct GpImage {
    QImage Pixels;
    PixelFormat Format = PixelFormatUndefined;
    double DpiX = 96, DpiY = 96;
    gdip::Codec Codec = gdip::Codec::Memory;
    std::string Source;  // kept only when the file has more than one frame
    bool Icm = false;
    uint32_t FrameCount = 1;
    uint32_t ActiveFrame = 0;
    int32_t GraphicsCount = 0;  // graphics drawing on it
};

struct GpPen {
    ARGB Color = 0xFF000000;
    REAL Width = 1;
    GpUnit Unit = UnitWorld;
    GpDashStyle DashStyle = DashStyleSolid;
    std::vector<REAL> Dashes;
    REAL DashOffset = 0;
    GpLineJoin Join = LineJoinMiter;
    GpLineCap StartCap = LineCapFlat;
    GpLineCap EndCap = LineCapFlat;
    GpDashCap DashCap = DashCapFlat;
    REAL MiterLimit = 10;
};

struct GpBrush {
    enum Kind : uint8_t { Solid, Hatch, Linear, Texture } Type = Solid;
    ARGB Color = 0xFF000000;       // solid colour, hatch foreground
    ARGB BackColor = 0;            // hatch background
    GpHatchStyle HatchStyle = HatchStyleHorizontal;
    GpPointF Point1, Point2;       // gradient axis
    std::vector<std::pair<REAL, ARGB>> Stops;
    GpWrapMode Wrap = WrapModeTile;
    QTransform Transform;          // gradient or texture transform
    QImage TextureImage;
};

struct GpPath {
    std::vector<GpPointF> Points;
    std::vector<uint8_t> Types;  // 0 start, 1 line, 3 Bezier; 0x80 closes the figure
    GpFillMode FillMode = FillModeAlternate;
    bool FigureOpen = false;
};

struct GpRegion {
    bool Infinite = true;
    QPainterPath Path;  // when not infinite
};

struct GpMatrix {
    QTransform M;
};

struct GpImageAttributes {
    bool KeyOn = false;
    ARGB KeyLow = 0, KeyHigh = 0;
    bool MatrixOn = false;
    ColorMatrix Matrix{};
};

namespace gdi {
struct RowSpan;
}

namespace gdip {
// How an acquired target image lies under the device: ToImage maps device pixels onto it, Clip
// (image pixels, when set) limits what may be painted, Bounds are the device pixels it offers.
// Spans and Opaque, set by the caller before Acquire, name the only device pixels the operation
// can touch and those it paints over whatever was there.
struct TargetView {
    QTransform ToImage;
    const QRegion* Clip = nullptr;
    QRect Bounds;
    const std::vector<gdi::RowSpan>* Spans = nullptr;
    QRect Opaque;  // device pixels the operation covers wholly with an opaque colour
    // Set by Acquire when the target lends a painter already on the image (held to what the
    // image shows); the operation then paints with it and does not end it.
    QPainter* Painter = nullptr;
};
}  // namespace gdip

// A graphics draws onto a target image that Acquire gives for each operation; Release is called
// after the operation (with true when it drew). Graphics over images and over device contexts
// differ only in these two functions. Acquire is told the device box the operation can touch and
// may hand out only that part of the surface, or the whole surface with a clip.
struct GpGraphics {
    std::function<QImage*(const QRect& box, gdip::TargetView& view)> Acquire;
    std::function<void(bool)> Release;
    GpImage* Image = nullptr;  // when made from an image
    void* Dc = nullptr;        // the device context, when made from one
    SmoothingMode Smoothing = SmoothingModeNone;
    InterpolationMode Interpolation = InterpolationModeBilinear;
    PixelOffsetMode PixelOffset = PixelOffsetModeNone;
    CompositingMode Compositing = CompositingModeSourceOver;
    CompositingQuality Quality = CompositingQualityDefault;
    GpUnit PageUnit = UnitDisplay;
    QTransform World;
    bool ClipInfinite = true;
    QPainterPath Clip;  // device pixels
    // Whether a stroke over this device box is worth listing row by row (what the target copies
    // then shrinks to the stroke's spans); unset: above a small area.
    std::function<bool(const QRect&)> SpansWorthwhile;
};

namespace gdip {
// Start-up state: true while at least one GdiplusStartup is active.
bool Started();
// A graphics over the target functions (used by the device-context bridge).
GpGraphics* NewGraphics(std::function<QImage*(const QRect&, TargetView&)> acquire, std::function<void(bool)> release);
// A device box that takes in any surface: operations that cannot bound what they touch.
QRect WholeDeviceBox();
// An elliptical arc in GDI+'s terms: angles in degrees, clockwise on the screen, each naming the
// point where the ray from the centre at that angle meets the ellipse. moveTo starts a new
// figure at the arc's first point.
QPainterPath ArcPath(const QRectF& box, qreal startAngle, qreal sweepAngle);
// Applies the colour key and colour matrix of the attributes to a 32-bit ARGB copy.
void ApplyImageAttributes(QImage& argb, const GpImageAttributes& attr);
QPainterPath ToQPath(const GpPath& path);
// Resets an image to the given pixels and format.
void SetImagePixels(GpImage& image, Decoded&& d);
}  // namespace gdip

}  // namespace plat

// Small routines of the imaging engine shared across its parts: the byte encoders of the PDF and
// PostScript writers, geometry for hit-testing and drawing, number and 8-bit text conversions,
// file, memory and list routines, the XMP packet finder and the views' decorative backgrounds.
#pragma once

#include "imaging/core/qxkutils.h"
#include "platform/gdi.h"
#include "platform/streams.h"
#include "platform/sysinfo.h"
#include "platform/types.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace plat {
class TBitmap;
class TCanvas;
class TList;
class TStream;
using TFontStyles = uint8_t;
}

namespace imaging {

// ---- Encoders of the document writers ----------------------------------------------------------

// Bytes RunLengthEncode may write for length input bytes.
constexpr int64_t RunLengthEncodeBound(int64_t length) { return length + length / 128 + 2; }
// The RunLengthDecode format of PDF and PostScript: runs of 3 to 128 equal bytes as (257 - n, byte);
// everything else in literals of up to 128 bytes as (n - 1, bytes); a 2-byte repeat is a run only
// where no literal is open (after a run or at the start), so it never splits a literal; then the
// end marker 128. Returns the bytes written, at most RunLengthEncodeBound(length).
int64_t RunLengthEncode(const uint8_t* source, int64_t length, uint8_t* destination);

// RunLengthEncode over data that arrives in pieces (rows, say), writing into a stream as it goes:
// the bytes are exactly those of one RunLengthEncode call over all the data, end marker included,
// while no more than a small window of input and its code is held. Stream write failures raise
// the stream's exceptions.
class TRunLengthStreamEncoder {
public:
    explicit TRunLengthStreamEncoder(plat::TStream& target);
    void Write(const uint8_t* data, int64_t count);
    // Encodes what is left and writes the end marker 128.
    void Finish();

private:
    static constexpr int64_t kChunk = 64 * 1024;
    void Encode(bool final);

    plat::TStream& FTarget;
    std::vector<uint8_t> FPending;  // input not yet encoded: under 131 bytes between chunks
    std::vector<uint8_t> FOutput;
    bool FAfterRun = true;
};

// Bytes ASCII85EncodeBuffer may write for count input bytes.
constexpr int64_t ASCII85EncodeBound(int64_t count) { return (count + 3) / 4 * 5 + (count / 60 + 1) * 2 + 4; }
// ASCII85 of count bytes: big-endian groups of 4 (a short last group padded with zeros, giving its
// byte count + 1 digits), "z" for a full group of zeros, CR LF once a line reaches 75 characters,
// then "~>" CR LF. Both pointers advance past what was used; characterTotal grows by the digits and
// "z" characters only. Returns all bytes written.
int64_t ASCII85EncodeBuffer(const uint8_t*& source, int64_t count, uint8_t*& destination, int64_t& characterTotal);

// ASCII85EncodeBuffer over data that arrives in pieces, writing into a stream as it goes: the text
// is exactly that of one call over all the data, "~>" CR LF included (written by Finish), while
// no more than a small chunk of input and its text is held. characterTotal grows as with
// ASCII85EncodeBuffer. Stream write failures raise the stream's exceptions.
class TASCII85StreamEncoder final : public plat::TStream {
public:
    TASCII85StreamEncoder(plat::TStream& target, int64_t& characterTotal);
    int64_t Read(void*, int64_t) override { return 0; }
    int64_t Write(const void* buffer, int64_t count) override;
    int64_t Seek(int64_t, plat::TSeekOrigin) override { return -1; }
    // Encodes what is left (a short last group) and writes "~>" CR LF.
    void Finish();

private:
    static constexpr int64_t kChunk = 64 * 1024;
    void Encode(const uint8_t* data, int64_t count);

    plat::TStream& FTarget;
    int64_t& FCharacters;
    int64_t FLine = 0;  // characters on the current line
    uint8_t FPending[4] = {};
    int FPendingCount = 0;
    std::vector<uint8_t> FOutput;
};

// Four base64 characters for 1 to 3 bytes, "=" filling for missing ones.
void Base64EncodeGroup(const uint8_t* bytes, char* destination, int32_t byteCount);
// Base64 of the rest of the stream as text lines of lineLength div 4 groups, each ended by CR LF
// (the last line too).
void Base64EncodeStreamToText(plat::TStream& source, plat::TStream& text, int32_t lineLength);

// ---- Geometry (angles in radians, screen coordinates with y growing downward) ------------------

// Grows the rectangle (edges inclusive) to contain the point.
void RectIncludePoint(plat::TRect& rect, int32_t x, int32_t y);
// Arc tangent of y / x in the quadrant of (x, y): -pi..pi.
double ArcTan2Ext(double y, double x);
// Arc cosine through the arc tangent; 0 for 1, pi for -1, not a number outside -1..1.
double ArcCosExt(double x);
// Angle 0..pi between the segments from (x2, y2) to (x1, y1) and to (x3, y3); 0 when one has length 0.
double AngleBetweenSegments(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t x3, int32_t y3);
// Direction 0 <= angle < 2 pi from the first point to the second, counter-clockwise on screen:
// exactly 0 right, pi/2 up, pi left, 3 pi/2 down; 0 when the points coincide.
double DirectionAngle(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
// Orientation of three points: 1 or -1 by the sign of the cross product; for collinear points -1
// when the third lies behind the first, 1 when beyond the second, else 0.
int32_t TurnDirection(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
// Angle 0 <= a < 2 pi at (x2, y2) from the ray to the first point to the ray to the third, turning
// counter-clockwise on screen (the law-of-cosines angle, or 2 pi minus it when the points turn the
// other way); a side of length 0 counts as 1.
double TriangleAngle(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t x3, int32_t y3);
// Scales width x height into the box by the smaller ratio, each side truncated and at least 1.
// False (nothing set) when width or height is 0.
bool ScaleToFit(int32_t width, int32_t height, int32_t boxWidth, int32_t boxHeight, int32_t& outWidth,
                int32_t& outHeight);
// n points of the cubic Bezier curve p0..p3 at t = 1/n, 2/n .. 1, rounded.
std::vector<plat::TPoint> ComputeBezierPoints(plat::TPoint p0, plat::TPoint p1, plat::TPoint p2, plat::TPoint p3,
                                              int32_t n);
// Rotates points 0..last about the centre; a positive angle in degrees turns counter-clockwise on
// screen. New offsets are truncated (offsets within 1e-9 of a whole number count as it, so float
// noise does not cost a pixel).
void RotatePoints(plat::TPoint* points, int32_t last, int32_t centreX, int32_t centreY, double angleDegrees);
// Even-odd test against the polygon of points 0..last.
bool PointInPolygon(int32_t x, int32_t y, const plat::TPoint* points, int32_t last);
// The same against the polygon of count points mapped to (p.X * scaleX + offsetX, p.Y * scaleY + offsetY).
bool PointInPolygonScaled(double x, double y, const plat::TPoint* points, int32_t count, double scaleX, double scaleY,
                          double offsetX, double offsetY);
// Euclidean distance.
double PointDistance(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
// Distance to the infinite line through (x1, y1) and (x2, y2).
double DistanceToLine(int32_t x, int32_t y, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
// Distance to the segment: to the nearer end when the projection falls outside it, else to the
// line. 1000000 when that end is 45001 or more away along an axis, or the computation fails.
double DistanceToSegment(int32_t x, int32_t y, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
// Least distance to the outline of the ellipse inscribed in box, the outline taken at every
// offset from -(penWidth div 2) to penWidth div 2 (the box grown by it). The ellipse is
// Trunc(2 pi r) straight segments for its smaller radius r when precise, an eighth of that
// otherwise, at least 2. 0 for a point inside when filled.
double DistanceToEllipse(int32_t x, int32_t y, const plat::TRect& box, int32_t penWidth, bool filled, bool precise);
// Least distance to the four sides of box (corners inclusive) at every offset across the pen
// width as above; 0 for a point inside when filled.
double DistanceToRectangle(int32_t x, int32_t y, const plat::TRect& box, int32_t penWidth, bool filled);
// Bold for a weight of 700 or more, italic, underline, strike-out; empty for null.
plat::TFontStyles LogFontToFontStyles(const plat::LOGFONTW* font);

// ---- Numbers and text --------------------------------------------------------------------------

// The platform's general float text with "," and the decimal separator written as ".".
plat::ByteString FloatToStrDotA(double value);
plat::WideString FloatToStrDot(double value);
// numerator / denominator within tolerance of value by continued fractions: whole numbers give
// n/1, magnitudes below 1e-19 give sign/999999999, above 1e19 (or beyond 32 bits) sign *
// 999999999/1. Denominators stop growing at 999999999.
void FloatToRational(double value, double tolerance, int32_t& numerator, int32_t& denominator);

inline int32_t IfThenInt(bool condition, int32_t whenTrue, int32_t whenFalse) { return condition ? whenTrue : whenFalse; }
inline double IfThenFloat(bool condition, double whenTrue, double whenFalse) { return condition ? whenTrue : whenFalse; }
inline uint8_t IfThenByte(bool condition, uint8_t whenTrue, uint8_t whenFalse) { return condition ? whenTrue : whenFalse; }
inline uint16_t SwapWord(uint16_t value, bool swap) { return swap ? uint16_t(value << 8 | value >> 8) : value; }
inline uint32_t SwapDWord(uint32_t value, bool swap) { return swap ? __builtin_bswap32(value) : value; }

// 8-bit forms of the platform's string routines. CopyA and PosA count from 1.
plat::ByteString TrimA(const plat::ByteString& s);
plat::ByteString UpperCaseA(const plat::ByteString& s);
plat::ByteString LowerCaseA(const plat::ByteString& s);
// count bytes from the 1-based index (held to the string).
plat::ByteString CopyA(const plat::ByteString& s, int32_t index, int32_t count);
// 1-based position of sub in s; 0 when absent or sub is empty.
int32_t PosA(const plat::ByteString& sub, const plat::ByteString& s);
plat::ByteString IntToStrA(int64_t value);
plat::ByteString IntToHexA(int64_t value, int32_t digits);
int32_t StrToIntDefA(const plat::ByteString& s, int32_t defaultValue);
plat::ByteString FloatToStrFmt(const plat::ByteString& format, double value);
inline plat::ByteString DuplicateAnsiStr(const plat::ByteString& s) { return s; }

// Lower-case extension of a file name, with its dot or without.
plat::ByteString GetFileExtLowerA(const plat::ByteString& fileName, bool withDot);
plat::WideString GetFileExtLowerW(const plat::WideString& fileName, bool withDot);
// 1 "http://", 2 "https://", 3 "ftp://" at the start (any case); else 0.
int32_t GetURLProtocolW(const plat::WideString& address);
// Each channel truncated and held to 0..255.
TQXRGB YCbCrToBGR(uint8_t y, uint8_t cb, uint8_t cr);

// ---- Files, memory, lists ----------------------------------------------------------------------

// Whether a file (not a folder) of that name exists. WideFileExists passes the name through the
// 8-bit code page first when UseWideFileAPI is off; both leave the decision to the platform's
// FileExists when UseRuntimeFileExists is on.
bool FileExistsW(const plat::WideString& fileName);
bool WideFileExists(const plat::WideString& fileName);
extern bool UseWideFileAPI;
extern bool UseRuntimeFileExists;

// A zero-filled heap block, or null instead of an out-of-memory error.
std::unique_ptr<uint8_t[]> TryGetMem(int64_t size);
// Makes destination hold the source's pointers in the same order.
void CopyListItems(const plat::TList& source, plat::TList& destination);
// In-place quicksort of the indexes 0 .. count - 1 through the caller's exchange and compare
// (negative, zero, positive); the middle index is the pivot and follows an exchange that moves it.
// Equal items keep no guaranteed order.
void QuickSortIndexed(int32_t count, const std::function<void(int32_t, int32_t)>& exchange,
                      const std::function<int32_t(int32_t, int32_t)>& compare);
inline bool SameGUID(const plat::TGUID& a, const plat::TGUID& b) { return a == b; }

int32_t CanvasTextWidthW(plat::TCanvas& canvas, const plat::WideString& text);
int32_t CanvasTextHeightW(plat::TCanvas& canvas, const plat::WideString& text);
// The grey ramp 0..255 as the colour table of an 8-bit platform bitmap.
void SetGrayPaletteTBitmap(plat::TBitmap& bitmap);
// True when every colour-table entry read (up to 256) has red, green and blue equal to its index.
bool IsGrayPaletteTBitmap(plat::TBitmap& bitmap);

// ---- The platform: sessions and window scroll bars ---------------------------------------------

// True when the system reports a remote session (drawing then avoids costly effects).
bool IsRemoteSession();
// A window's scroll bar (SB_HORZ, SB_VERT, SB_BOTH where the call takes it) through the flat
// scroll-bar functions when flat is set, else through the plain ones.
void SetScrollBarInfo(plat::HWND wnd, int bar, int minimum, bool flat, bool redraw, int position, int page,
                      int maximum);
void SetScrollBarRange(plat::HWND wnd, int bar, int minimum, int maximum, bool flat, bool redraw);
void SetScrollBarPosition(plat::HWND wnd, int bar, int position, bool flat, bool redraw);
// arrows: ESB_ENABLE_BOTH, ESB_DISABLE_BOTH and the like.
void EnableScrollBarFlat(plat::HWND wnd, int bar, plat::UINT arrows, bool flat);
void ShowScrollBarFlat(plat::HWND wnd, int bar, bool show, bool flat);

// ---- Metadata and backgrounds ------------------------------------------------------------------

// The XMP packet of a JPEG APP1 payload of at least 30 bytes that starts with the XMP namespace
// header: the bytes after the header's zero byte (length in packetLength); null otherwise.
const uint8_t* FindXMPPacket(const uint8_t* payload, int64_t length, int64_t& packetLength);
// A JPEG APP1 payload for an XMP packet: the 29-byte namespace header (with its zero byte), then
// the packet.
plat::ByteString BuildXMPAPP1(const plat::ByteString& xmpInfo);

class TQXBitmap;
// Turns the bitmap upright by an EXIF orientation: 2 mirror left-right; 3 mirror top-bottom then
// left-right; 4 mirror top-bottom; 5 transpose (turn -90 then mirror left-right); 6 turn -90; 7
// transverse (turn +90 then mirror left-right); 8 turn +90 (positive is counter-clockwise on
// screen); other values nothing.
void ApplyOrientation(TQXBitmap& bitmap, int32_t orientation);

// n levels low + (high - low) g(i) / max g, g(i) = exp(-0.5 (s t)^2), t = 2i/n - 1.
std::vector<double> BellCurveLevels(int32_t n, double low, double high, double width);
// Fills the bitmap (made 24-bit) with grey rows cycling through 240, 251, 255, 251.
void PaintStripedBackground(plat::TBitmap& bitmap);
// Fills the bitmap (made 24-bit) with grey columns of a bell curve from 160 to 208, brushed by a
// random offset of 0..10 that changes after a random run of pixels.
void PaintBrushedBackground(plat::TBitmap& bitmap);

} // namespace imaging

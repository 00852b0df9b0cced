/*
 * Holds small helpers used across the engine. The run-length, ASCII85 and Base64 encoders each
 * have a one-shot buffer form and a chunked stream form, and both forms share one encoding loop.
 * The stream encoders keep pending bytes and state between Write calls, and they must end with one
 * Finish, which flushes the rest and writes the terminator. Other helpers cover plane geometry
 * (angles, polygon hit tests, distances to segments, ellipses and rectangles), number and text
 * conversions, file, memory and list helpers, scroll-bar wrappers that pick flat or standard
 * functions, an XMP packet locator and builder, and two background painters.
 */
#include "imaging/core/imaging_utils.h"

#include "platform/files.h"
#include "platform/graphics.h"
#include "platform/lists.h"
#include "platform/mathutil.h"
#include "platform/streams.h"
#include "platform/sysutils.h"
#include "platform/winuser.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <numbers>

namespace imaging {

// Both are read by WideFileExists. UseWideFileAPI is set from the OS version code when the engine
// starts.
bool UseWideFileAPI = true;
bool UseRuntimeFileExists = false;

// ---- Encoders ----------------------------------------------------------------------------------

namespace {

// Equal bytes from source[j], at most 128.
int64_t RunAt(const uint8_t* source, int64_t j, int64_t length)
{
    // The scan stops at 128 bytes, the longest run one count byte describes: a run of 128 is
    // written as 257 - 128 = 129.
    const int64_t end = std::min(length, j + 128);
    int64_t k = j + 1;
    while (k < end && source[k] == source[j]) ++k;
    // Always at least 1, because the byte at j counts.
    return k - j;
}

bool TripleAt(const uint8_t* source, int64_t k, int64_t length)
{
    // The k + 2 < length test comes first, so the check never reads past the data.
    return k + 2 < length && source[k] == source[k + 1] && source[k] == source[k + 2];
}

} // namespace

namespace {

// RunLengthEncode's loop without the end marker. Unless final, it stops where a decision could
// depend on bytes past length (a run looks 128 bytes ahead, a literal's end 130) and returns how
// many source bytes it consumed; what it leaves is encoded once more bytes have come.
int64_t RunLengthEncodePart(const uint8_t* source, int64_t length, bool final, bool& afterRun, uint8_t*& d)
{
    // While j + 131 <= length, every byte the step reads lies inside the data, so a step makes the
    // same choice it would make with more data after it.
    constexpr int64_t kLookahead = 131;
    int64_t j = 0;
    while (j < length && (final || j + kLookahead <= length)) {
        const int64_t run = RunAt(source, j, length);
        // A pair becomes a run only when no literal is open. There a run of two costs 2 bytes
        // against 3 for a literal. For example, "AABC" at the start gives 255 'A', then 1 'B' 'C'.
        if (run >= 3 || (run == 2 && afterRun)) {
            *d++ = uint8_t(257 - run);
            *d++ = source[j];
            // The flag lets a pair that follows this run be written as a run too.
            j += run;
            afterRun = true;
            continue;
        }
        // A literal ends only where a repeat of three or more starts, or at 128 bytes: ending it at
        // a pair would cost a header for every pair and overrun the bound.
        int64_t end = j + 1;
        while (end < length && end - j < 128 && !TripleAt(source, end, length)) ++end;
        // n is between 1 and 128, so the header is 0..127. This keeps it apart from run counts
        // (129..255) and from the end marker 128.
        const int64_t n = end - j;
        *d++ = uint8_t(n - 1);
        std::memcpy(d, source + j, size_t(n));
        d += n;
        j = end;
        afterRun = false;
    }
    // When final, this is length. Otherwise it is the point where the lookahead ran out.
    return j;
}

}  // namespace

int64_t RunLengthEncode(const uint8_t* source, int64_t length, uint8_t* destination)
{
    uint8_t* d = destination;
    // Starts as if after a run, so a leading pair is encoded as a run.
    bool afterRun = true;  // no literal open: a 2-byte repeat may be a run
    RunLengthEncodePart(source, length, true, afterRun, d);
    *d++ = 128;
    // The count includes the end marker, so empty input gives 1 byte.
    return d - destination;
}

TRunLengthStreamEncoder::TRunLengthStreamEncoder(plat::TStream& target) : FTarget(target) {}

void TRunLengthStreamEncoder::Write(const uint8_t* data, int64_t count)
{
    // Taken a chunk at a time, so that a long piece of data is never held whole.
    while (count > 0) {
        // Each step tops FPending up to kChunk. The max with 1 makes sure every step takes at
        // least one byte, so the loop always ends.
        const int64_t n = std::min(count, std::max<int64_t>(kChunk - int64_t(FPending.size()), 1));
        FPending.insert(FPending.end(), data, data + n);
        // A non-final pass leaves a tail that is too short to decide. The tail stays in FPending
        // for the next bytes, and FAfterRun carries over, so the output matches RunLengthEncode on
        // the whole data.
        if (int64_t(FPending.size()) >= kChunk) Encode(false);
        data += n;
        count -= n;
    }
}

void TRunLengthStreamEncoder::Finish()
{
    // The final pass encodes everything left. Finish is what writes the end marker, so it must
    // follow the last Write exactly once.
    Encode(true);
    const uint8_t end = 128;
    FTarget.WriteBuffer(&end, 1);
    FPending.clear();
}

void TRunLengthStreamEncoder::Encode(bool final)
{
    const int64_t length = int64_t(FPending.size());
    // Sized with the bound for the whole pending length, so one pass always fits.
    FOutput.resize(size_t(RunLengthEncodeBound(length)));
    uint8_t* d = FOutput.data();
    const int64_t used = RunLengthEncodePart(FPending.data(), length, final, FAfterRun, d);
    FTarget.WriteBuffer(FOutput.data(), d - FOutput.data());
    // Only the consumed bytes are dropped. The undecided tail waits for the next Write or for
    // Finish.
    FPending.erase(FPending.begin(), FPending.begin() + used);
}

namespace {

// ASCII85 groups of count bytes (a short last group padded with zeros), with the CR LF line breaks
// that line (the characters on the current line) calls for. Returns the end of what was written.
uint8_t* ASCII85EncodeGroups(const uint8_t* s, int64_t count, uint8_t* d, int64_t& line, int64_t& characterTotal)
{
    // Every four bytes become five characters. A short last group of n bytes becomes n + 1
    // characters.
    for (int64_t left = count; left > 0;) {
        const int n = int(std::min<int64_t>(left, 4));
        uint32_t value = 0;
        for (int i = 0; i < 4; ++i) value = value << 8 | (i < n ? s[i] : 0u);
        s += n;
        left -= n;
        // 'z' stands only for a full group of four zero bytes. A short group of zeros is written
        // as digits: one zero byte gives "!!".
        if (n == 4 && value == 0) {
            *d++ = 'z';
            ++line;
            ++characterTotal;
        } else {
            char digits[5];
            // Base-85 digits, most significant first, offset from '!'. For example, the single
            // byte 1 is padded to 16777216, whose first two digits are 0 and 27, giving "!<".
            for (int i = 4; i >= 0; --i) {
                digits[i] = char('!' + value % 85);
                value /= 85;
            }
            // The digits that come only from the zero padding are dropped, so a reader pads with
            // the highest digit and gets the bytes back.
            std::memcpy(d, digits, size_t(n + 1));
            d += n + 1;
            line += n + 1;
            characterTotal += n + 1;
        }
        // The break is checked after each whole group, so a line can reach 79 characters before
        // its CR LF. Line breaks are not added to characterTotal.
        if (line >= 75) {
            *d++ = '\r';
            *d++ = '\n';
            line = 0;
        }
    }
    return d;
}

}  // namespace

// Advances source and destination past what was used. The line position starts at 0 on each call.
int64_t ASCII85EncodeBuffer(const uint8_t*& source, int64_t count, uint8_t*& destination, int64_t& characterTotal)
{
    uint8_t* const start = destination;
    int64_t line = 0;
    uint8_t* d = ASCII85EncodeGroups(source, count, destination, line, characterTotal);
    // The "~>" terminator and its CR LF are not counted in characterTotal.
    std::memcpy(d, "~>\r\n", 4);
    d += 4;
    // The max with 0 leaves source where it was when count is negative.
    source += std::max<int64_t>(count, 0);
    destination = d;
    return d - start;
}

TASCII85StreamEncoder::TASCII85StreamEncoder(plat::TStream& target, int64_t& characterTotal)
    : FTarget(target), FCharacters(characterTotal)
{
}

int64_t TASCII85StreamEncoder::Write(const void* buffer, int64_t count)
{
    if (count <= 0) return 0;
    const auto* data = static_cast<const uint8_t*>(buffer);
    int64_t left = count;
    // A group begun by the last call is completed first.
    while (FPendingCount > 0 && FPendingCount < 4 && left > 0) {
        FPending[FPendingCount++] = *data++;
        --left;
    }
    // This is reached full only when this call completed a group that an earlier call began.
    if (FPendingCount == 4) {
        Encode(FPending, 4);
        FPendingCount = 0;
    }
    // Whole groups, a chunk at a time; the rest waits for more data or the end.
    while (left >= 4) {
        // Rounded down to a multiple of four, so a short group reaches Encode only through Finish.
        const int64_t n = std::min(left, kChunk) / 4 * 4;
        Encode(data, n);
        data += n;
        left -= n;
    }
    // At most three bytes remain here, and FPendingCount plus left never exceeds 3, so the
    // four-byte pending buffer cannot overflow.
    for (; left > 0; --left) FPending[FPendingCount++] = *data++;
    return count;
}

void TASCII85StreamEncoder::Finish()
{
    // A short group is padded with zeros and written as n + 1 characters. With nothing pending,
    // Encode writes nothing.
    Encode(FPending, FPendingCount);
    FPendingCount = 0;
    // The terminator goes straight to the target and is not added to the line or character counts.
    FTarget.WriteBuffer("~>\r\n", 4);
}

void TASCII85StreamEncoder::Encode(const uint8_t* data, int64_t count)
{
    if (count <= 0) return;
    FOutput.resize(size_t(ASCII85EncodeBound(count)));
    uint8_t* const end = ASCII85EncodeGroups(data, count, FOutput.data(), FLine, FCharacters);
    FTarget.WriteBuffer(FOutput.data(), end - FOutput.data());
}

void Base64EncodeGroup(const uint8_t* bytes, char* destination, int32_t byteCount)
{
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    // A count of 0 or less still encodes bytes[0], as one byte. A count above 3 is treated as 3.
    byteCount = std::clamp(byteCount, 1, 3);
    const uint32_t v = uint32_t(bytes[0]) << 16 | uint32_t(byteCount > 1 ? bytes[1] : 0) << 8 |
                       uint32_t(byteCount > 2 ? bytes[2] : 0);
    destination[0] = kAlphabet[v >> 18];
    destination[1] = kAlphabet[(v >> 12) & 63];
    // '=' pads a short group. One byte gives two characters and "==", so "M" gives "TQ==". Two
    // bytes give three characters and "=".
    destination[2] = byteCount > 1 ? kAlphabet[(v >> 6) & 63] : '=';
    destination[3] = byteCount > 2 ? kAlphabet[v & 63] : '=';
}

void Base64EncodeStreamToText(plat::TStream& source, plat::TStream& text, int32_t lineLength)
{
    // The line length is rounded down to whole four-character groups, with at least one group. For
    // example, 76 gives 19 groups a line.
    const int32_t groupsPerLine = std::max(lineLength / 4, 1);
    plat::ByteString out;
    int32_t groups = 0;
    for (;;) {
        uint8_t bytes[3] = {0, 0, 0};
        int32_t n = 0;
        // Short reads are retried until three bytes have come or the source reports nothing more.
        while (n < 3) {
            const int64_t got = source.Read(bytes + n, 3 - n);
            if (got <= 0) break;
            n += int32_t(got);
        }
        if (n == 0) break;
        char chars[4];
        Base64EncodeGroup(bytes, chars, n);
        out.append(chars, 4);
        if (++groups == groupsPerLine) {
            out += "\r\n";
            groups = 0;
        }
        // Flushed each time 64 KiB is reached, so the text is never held whole in memory.
        if (out.size() >= 65536) {
            text.WriteBytes(out);
            out.clear();
        }
        // A group shorter than three bytes can only come from the end of the source, so nothing
        // further is read.
        if (n < 3) break;
    }
    // The last line gets its CR LF only if it does not already end with one.
    if (groups > 0) out += "\r\n";
    text.WriteBytes(out);
}

// ---- Geometry ----------------------------------------------------------------------------------

void RectIncludePoint(plat::TRect& rect, int32_t x, int32_t y)
{
    // The point becomes an edge itself: Right and Bottom equal it, not one past it.
    rect.Left = std::min(rect.Left, x);
    rect.Top = std::min(rect.Top, y);
    rect.Right = std::max(rect.Right, x);
    rect.Bottom = std::max(rect.Bottom, y);
}

double ArcTan2Ext(double y, double x)
{
    return std::atan2(y, x);
}

double ArcCosExt(double x)
{
    // The three exact cases avoid dividing by zero at x = 0. For other x, atan gives (-pi/2,
    // pi/2), and adding pi for negative x moves it into (pi/2, pi), so the result lies in [0, pi].
    if (x == 1) return 0;
    if (x == -1) return std::numbers::pi;
    if (x == 0) return std::numbers::pi / 2;
    const double a = std::atan(std::sqrt(1 - x * x) / x);
    return x < 0 ? a + std::numbers::pi : a;
}

double AngleBetweenSegments(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t x3, int32_t y3)
{
    const double ax = double(x1) - x2, ay = double(y1) - y2, bx = double(x3) - x2, by = double(y3) - y2;
    const double la = std::hypot(ax, ay), lb = std::hypot(bx, by);
    if (la == 0 || lb == 0) return 0;
    const double c = (ax * bx + ay * by) / (la * lb);
    if (c < -1 || c > 1) return 0;
    return ArcCosExt(c);
}

double DirectionAngle(int32_t x1, int32_t y1, int32_t x2, int32_t y2)
{
    // y is flipped so that angles grow counter-clockwise on screen. Coincident points give 0.
    const double dx = double(x2) - x1, dy = double(y1) - y2;  // up is positive
    if (dx == 0 && dy == 0) return 0;
    if (dy == 0) return dx > 0 ? 0 : std::numbers::pi;
    if (dx == 0) return dy > 0 ? std::numbers::pi / 2 : 3 * std::numbers::pi / 2;
    double a = std::atan2(dy, dx);
    // The result lies in [0, 2pi). For example, a point straight below on screen gives 3pi/2.
    if (a < 0) a += 2 * std::numbers::pi;
    return a;
}

int32_t TurnDirection(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2, int32_t y2)
{
    const int64_t dx1 = int64_t(x1) - x0, dy1 = int64_t(y1) - y0;
    const int64_t dx2 = int64_t(x2) - x0, dy2 = int64_t(y2) - y0;
    // Compares the two halves of the cross product: 1 when dx1*dy2 is larger, -1 when smaller. For
    // collinear points, the result is -1 when p1 and p2 lie on opposite sides of p0, and 1 when p2
    // is farther out than p1, so (0,0), (1,0), (2,0) gives 1. Otherwise it is 0.
    const int64_t a = dx1 * dy2, b = dy1 * dx2;
    if (a > b) return 1;
    if (a < b) return -1;
    if (dx1 * dx2 < 0 || dy1 * dy2 < 0) return -1;
    if (dx1 * dx1 + dy1 * dy1 < dx2 * dx2 + dy2 * dy2) return 1;
    return 0;
}

double TriangleAngle(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t x3, int32_t y3)
{
    auto side = [](double dx, double dy) {
        const double l = std::hypot(dx, dy);
        // A zero-length side counts as 1, so the law of cosines below never divides by zero.
        return l == 0 ? 1.0 : l;
    };
    const double a = side(double(x1) - x2, double(y1) - y2);  // middle to first
    const double b = side(double(x3) - x2, double(y3) - y2);  // middle to third
    const double c = side(double(x3) - x1, double(y3) - y1);  // first to third
    // Clamped because rounding can push the ratio just outside [-1, 1], where ArcCosExt has no
    // meaning.
    const double cosine = std::clamp((a * a + b * b - c * c) / (2 * a * b), -1.0, 1.0);
    double angle = ArcCosExt(cosine);
    // Counter-clockwise on screen is a negative cross product in y-down coordinates.
    const int64_t cross = (int64_t(x1) - x2) * (int64_t(y3) - y2) - (int64_t(y1) - y2) * (int64_t(x3) - x2);
    // Turns the inner angle into a full turn from the first arm to the third. For first (1,0),
    // middle (0,0) and third (0,1), the cross product is 1, giving 3pi/2.
    if (cross > 0) angle = 2 * std::numbers::pi - angle;
    // Keeps the result below 2pi.
    if (angle >= 2 * std::numbers::pi) angle = 0;
    return angle;
}

bool ScaleToFit(int32_t width, int32_t height, int32_t boxWidth, int32_t boxHeight, int32_t& outWidth,
                int32_t& outHeight)
{
    // One factor fits both sides, keeping proportions. For example, 400x200 in a 100x100 box gives
    // 0.25 and 100x50. Each side is truncated and kept at least 1.
    if (width == 0 || height == 0) return false;
    const double factor = std::min(double(boxWidth) / width, double(boxHeight) / height);
    auto side = [&](int32_t size) {
        const double v = std::trunc(size * factor);
        // A huge factor is capped at the largest int32.
        return v >= 1 ? int32_t(std::min(v, 2147483647.0)) : 1;
    };
    outWidth = side(width);
    outHeight = side(height);
    return true;
}

std::vector<plat::TPoint> ComputeBezierPoints(plat::TPoint p0, plat::TPoint p1, plat::TPoint p2, plat::TPoint p3,
                                              int32_t n)
{
    std::vector<plat::TPoint> points;
    if (n < 1) return points;
    points.reserve(size_t(n));
    // Starts at t = 1/n, so p0 is left out and the last point is exactly p3. Curves that share an
    // end can be chained without repeating the shared point.
    for (int32_t i = 1; i <= n; ++i) {
        const double t = double(i) / n, u = 1 - t;
        const double w0 = u * u * u, w1 = 3 * u * u * t, w2 = 3 * u * t * t, w3 = t * t * t;
        const double x = w0 * p0.X + w1 * p1.X + w2 * p2.X + w3 * p3.X;
        const double y = w0 * p0.Y + w1 * p1.Y + w2 * p2.Y + w3 * p3.Y;
        points.push_back({int32_t(plat::Round(x)), int32_t(plat::Round(y))});
    }
    return points;
}

void RotatePoints(plat::TPoint* points, int32_t last, int32_t centreX, int32_t centreY, double angleDegrees)
{
    // Negated for y-down coordinates. A positive angle turns counter-clockwise on screen: (1,0)
    // about the origin by 90 becomes (0,-1).
    const double a = -angleDegrees * std::numbers::pi / 180;
    const double c = std::cos(a), s = std::sin(a);
    // Far-off corners (a layer rotated about a centre well outside it) would overflow 32 bits:
    // the sum is formed in double and held to the int32 range.
    auto truncate = [](double v) {
        const double r = std::nearbyint(v);
        // A value within 1e-9 of a whole number snaps to it, so rounding noise such as
        // 99.9999999999 gives 100, not 99. Any other value is truncated toward zero.
        return std::fabs(v - r) < 1e-9 ? r : std::trunc(v);
    };
    auto toInt = [](double v) {
        // NaN becomes 0. Values below the range become INT32_MIN and values above it INT32_MAX.
        if (!(v >= double(INT32_MIN))) return v != v ? 0 : INT32_MIN;
        return v > double(INT32_MAX) ? INT32_MAX : int32_t(v);
    };
    // last is the index of the final point, so last + 1 points are turned in place.
    for (int32_t i = 0; i <= last; ++i) {
        const double dx = double(points[i].X) - centreX, dy = double(points[i].Y) - centreY;
        points[i].X = toInt(centreX + truncate(c * dx - s * dy));
        points[i].Y = toInt(centreY + truncate(s * dx + c * dy));
    }
}

namespace {

template <class Vertex>
bool EvenOdd(double x, double y, int32_t count, Vertex vertex)
{
    bool inside = false;
    for (int32_t i = 0, j = count - 1; i < count; j = i++) {
        const auto [xi, yi] = vertex(i);
        const auto [xj, yj] = vertex(j);
        // Counts the edges that cross the horizontal line through y to the right of x; an odd
        // count means inside. The test that yi and yj straddle y leaves out horizontal edges, so
        // the division never has a zero denominator.
        if ((yi > y) != (yj > y) && x < (xj - xi) * (y - yi) / (yj - yi) + xi) inside = !inside;
    }
    return inside;
}

} // namespace

bool PointInPolygon(int32_t x, int32_t y, const plat::TPoint* points, int32_t last)
{
    // Uses vertices 0 through last. A point exactly on an edge may come out either way.
    return EvenOdd(x, y, last + 1, [&](int32_t i) { return std::pair<double, double>(points[i].X, points[i].Y); });
}

bool PointInPolygonScaled(double x, double y, const plat::TPoint* points, int32_t count, double scaleX, double scaleY,
                          double offsetX, double offsetY)
{
    return EvenOdd(x, y, count, [&](int32_t i) {
        // Each vertex is scaled, then offset, before the test, so (x, y) is given in the mapped
        // space.
        return std::pair<double, double>(points[i].X * scaleX + offsetX, points[i].Y * scaleY + offsetY);
    });
}

double PointDistance(int32_t x1, int32_t y1, int32_t x2, int32_t y2)
{
    return std::hypot(double(x2) - x1, double(y2) - y1);
}

double DistanceToLine(int32_t x, int32_t y, int32_t x1, int32_t y1, int32_t x2, int32_t y2)
{
    const double a = double(y1) - y2, b = double(x2) - x1;
    // Distance to the infinite line a*x + b*y + c = 0 through both points.
    return std::fabs(a * x + b * y + double(x1) * y2 - double(x2) * y1) / std::sqrt(a * a + b * b);
}

double DistanceToSegment(int32_t x, int32_t y, int32_t x1, int32_t y1, int32_t x2, int32_t y2)
{
    constexpr double kFar = 1000000;
    if (x1 == x2 && y1 == y2) return PointDistance(x, y, x1, y1);
    const double dx = double(x2) - x1, dy = double(y2) - y1;
    // t is the projection of the point on the segment as a fraction of its length. Below 0, the
    // first end is nearest; above 1, the second. For (0,0)-(10,0) and the point (15,3), t = 1.5
    // and the distance is to (10,0).
    const double t = ((double(x) - x1) * dx + (double(y) - y1) * dy) / (dx * dx + dy * dy);
    auto toEnd = [&](int32_t ex, int32_t ey) {
        // An end 45001 or more away on either axis reports kFar without computing a distance.
        if (std::fabs(double(x) - ex) >= 45001 || std::fabs(double(y) - ey) >= 45001) return kFar;
        return PointDistance(x, y, ex, ey);
    };
    double d;
    if (t > 1)
        d = toEnd(x2, y2);
    else if (t < 0)
        d = toEnd(x1, y1);
    else
        d = DistanceToLine(x, y, x1, y1, x2, y2);
    // A non-finite distance also becomes kFar, so callers always get a finite number.
    return std::isfinite(d) ? d : kFar;
}

double DistanceToEllipse(int32_t x, int32_t y, const plat::TRect& box, int32_t penWidth, bool filled, bool precise)
{
    const double cx = (double(box.Left) + box.Right) / 2, cy = (double(box.Top) + box.Bottom) / 2;
    const double rx = std::fabs(double(box.Right) - box.Left) / 2, ry = std::fabs(double(box.Bottom) - box.Top) / 2;
    // A point inside a filled ellipse with both radii above 0 is at distance 0.
    if (filled && rx > 0 && ry > 0) {
        const double u = (x - cx) / rx, v = (y - cy) / ry;
        if (u * u + v * v <= 1) return 0;
    }
    // One ring is tested for each pen offset from -half to +half, each ring widening both radii by
    // that offset.
    const int32_t half = std::max(penWidth, 0) / 2;
    double best = 1000000;
    for (int32_t o = -half; o <= half; ++o) {
        const double ex = std::max(rx + o, 0.0), ey = std::max(ry + o, 0.0);
        // About one segment per unit of the circumference of the smaller radius, or an eighth of
        // that when not precise, kept between 2 and 100000. For example, radius 10 gives 62
        // segments, or 7.
        double n = std::trunc(2 * std::numbers::pi * std::min(ex, ey));
        if (!precise) n = std::trunc(n / 8);
        const int32_t segments = int32_t(std::clamp(n, 2.0, 100000.0));
        auto vertex = [&](int32_t i) {
            const double a = 2 * std::numbers::pi * i / segments;
            return plat::TPoint{int32_t(plat::Round(cx + ex * std::cos(a))), int32_t(plat::Round(cy + ey * std::sin(a)))};
        };
        plat::TPoint prev = vertex(0);
        for (int32_t i = 1; i <= segments; ++i) {
            // Wrapping back to vertex 0 closes the ring.
            const plat::TPoint next = vertex(i % segments);
            best = std::min(best, DistanceToSegment(x, y, prev.X, prev.Y, next.X, next.Y));
            prev = next;
        }
    }
    return best;
}

double DistanceToRectangle(int32_t x, int32_t y, const plat::TRect& box, int32_t penWidth, bool filled)
{
    const int32_t l = std::min(box.Left, box.Right), r = std::max(box.Left, box.Right);
    const int32_t t = std::min(box.Top, box.Bottom), b = std::max(box.Top, box.Bottom);
    if (filled && x >= l && x <= r && y >= t && y <= b) return 0;
    const int32_t half = std::max(penWidth, 0) / 2;
    double best = 1000000;
    for (int32_t o = -half; o <= half; ++o) {
        // As with the ellipse, each pen offset tests a rectangle grown by o on every side. A
        // negative o shrinks it.
        const int32_t L = l - o, T = t - o, R = r + o, B = b + o;
        best = std::min({best, DistanceToSegment(x, y, L, T, R, T), DistanceToSegment(x, y, R, T, R, B),
                         DistanceToSegment(x, y, R, B, L, B), DistanceToSegment(x, y, L, B, L, T)});
    }
    return best;
}

plat::TFontStyles LogFontToFontStyles(const plat::LOGFONTW* font)
{
    if (!font) return 0;
    plat::TFontStyles styles = 0;
    // A weight of 700 (the bold weight) or more counts as bold.
    if (font->lfWeight >= 700) styles |= plat::fsBold;
    if (font->lfItalic) styles |= plat::fsItalic;
    if (font->lfUnderline) styles |= plat::fsUnderline;
    if (font->lfStrikeOut) styles |= plat::fsStrikeOut;
    return styles;
}

// ---- Numbers and text --------------------------------------------------------------------------

plat::ByteString FloatToStrDotA(double value)
{
    // Every comma and the locale's decimal separator become '.', so the text reads the same on
    // every locale.
    plat::ByteString s = plat::FloatToStr(value);
    const char sep = plat::DecimalSeparator();
    for (char& c : s)
        if (c == ',' || c == sep) c = '.';
    return s;
}

plat::WideString FloatToStrDot(double value)
{
    return plat::AnsiToWide(FloatToStrDotA(value));
}

void FloatToRational(double value, double tolerance, int32_t& numerator, int32_t& denominator)
{
    constexpr int32_t kLimit = 999999999;
    const int32_t sign = value < 0 ? -1 : 1;
    const double x = std::fabs(value);
    if (std::isnan(value)) {
        numerator = 0;
        denominator = 1;
        return;
    }
    // Magnitudes above 999999999 saturate at plus or minus 999999999/1.
    if (x > 1e19 || x > kLimit) {
        numerator = sign * kLimit;
        denominator = 1;
        return;
    }
    // Whole numbers are exact, for example -3.0 gives -3/1.
    if (x == std::trunc(x)) {
        numerator = sign * int32_t(x);
        denominator = 1;
        return;
    }
    // Nonzero values below 1e-19 give plus or minus 1/999999999.
    if (x < 1e-19) {
        numerator = sign;
        denominator = kLimit;
        return;
    }
    // Continued-fraction expansion. Each term updates the denominator as term*den + prev, and the
    // numerator is x*den rounded. For example, 0.75 gives 1/1, then 1/1, then 3/4, where the error
    // drops below the tolerance. The loop also stops when z becomes whole or infinite, or when the
    // next denominator would pass the limit, keeping the last fraction.
    double z = x;
    int64_t prev = 0, den = 1, num = int64_t(std::llround(x));
    for (;;) {
        const double whole = std::floor(z);
        if (z == whole) break;
        z = 1 / (z - whole);
        const int64_t next = den * int64_t(std::floor(z)) + prev;
        if (next > kLimit || !std::isfinite(z)) break;
        prev = den;
        den = next;
        num = int64_t(std::llround(x * double(den)));
        if (std::fabs(x - double(num) / double(den)) < tolerance) break;
    }
    // The sign applies to the numerator only, so the denominator is always positive.
    numerator = sign * int32_t(std::min<int64_t>(num, kLimit));
    denominator = int32_t(den);
}

plat::ByteString TrimA(const plat::ByteString& s) { return plat::Trim(s); }
plat::ByteString UpperCaseA(const plat::ByteString& s) { return plat::UpperCase(s); }
plat::ByteString LowerCaseA(const plat::ByteString& s) { return plat::LowerCase(s); }

plat::ByteString CopyA(const plat::ByteString& s, int32_t index, int32_t count)
{
    // 1-based. An index below 1 is treated as 1, and substr clips a count that runs past the end,
    // so CopyA("abcdef", 2, 3) gives "bcd".
    if (index < 1) index = 1;
    if (count <= 0 || size_t(index) > s.size()) return {};
    return s.substr(size_t(index - 1), size_t(count));
}

int32_t PosA(const plat::ByteString& sub, const plat::ByteString& s)
{
    // A 1-based position, with 0 for no match or an empty sub.
    if (sub.empty()) return 0;
    const size_t p = s.find(sub);
    return p == plat::ByteString::npos ? 0 : int32_t(p + 1);
}

plat::ByteString IntToStrA(int64_t value) { return plat::IntToStr(value); }
plat::ByteString IntToHexA(int64_t value, int32_t digits) { return plat::IntToHex(value, digits); }
int32_t StrToIntDefA(const plat::ByteString& s, int32_t defaultValue) { return plat::StrToIntDef(s, defaultValue); }
plat::ByteString FloatToStrFmt(const plat::ByteString& format, double value) { return plat::FormatFloat(format, value); }

plat::ByteString GetFileExtLowerA(const plat::ByteString& fileName, bool withDot)
{
    const plat::WideString ext = GetFileExtLowerW(plat::AnsiToWide(fileName), withDot);
    return plat::WideToAnsi(ext);
}

plat::WideString GetFileExtLowerW(const plat::WideString& fileName, bool withDot)
{
    plat::WideString ext = plat::LowerCase(plat::ExtractFileExt(fileName));
    // Only a leading dot is removed, and only when withDot is false.
    if (!withDot && !ext.empty() && ext[0] == u'.') ext.erase(0, 1);
    return ext;
}

TQXRGB YCbCrToBGR(uint8_t y, uint8_t cb, uint8_t cr)
{
    // Uses the full-range JFIF coefficients. Each channel is truncated, then clamped to 0..255,
    // and blue comes first. For example, (128, 128, 255) gives blue 128, green 37 and red 255,
    // since 306 is clamped.
    auto channel = [](double v) { return uint8_t(std::clamp<int32_t>(int32_t(std::trunc(v)), 0, 255)); };
    const double Y = y, Cb = cb - 128.0, Cr = cr - 128.0;
    return TQXRGB{channel(Y + 1.772 * Cb), channel(Y - 0.34414 * Cb - 0.71414 * Cr), channel(Y + 1.402 * Cr)};
}

// ---- Files, memory, lists ----------------------------------------------------------------------

bool FileExistsW(const plat::WideString& fileName)
{
    return plat::FileExists(fileName);
}

bool WideFileExists(const plat::WideString& fileName)
{
    // When both flags are false, the name goes through the 8-bit code page before the query.
    if (UseRuntimeFileExists || UseWideFileAPI) return plat::FileExists(fileName);
    // The 8-bit query sees the name as the code page renders it ('?' for what it cannot hold).
    return plat::FileExists(plat::AnsiToWide(plat::WideToAnsi(fileName)));
}

std::unique_ptr<uint8_t[]> TryGetMem(int64_t size)
{
    // Sizes that fail the plausibility check return null without allocating. The nothrow new
    // returns null on failure, and the trailing () zero-fills the block.
    if (!IsPlausibleBlockSize(size)) return nullptr;
    return std::unique_ptr<uint8_t[]>(new (std::nothrow) uint8_t[size_t(size)]());
}

void CopyListItems(const plat::TList& source, plat::TList& destination)
{
    destination.Clear();
    // Capacity is set first so that adding the items does not grow the list step by step.
    destination.SetCapacity(source.Count());
    for (int i = 0; i < source.Count(); ++i) destination.Add(source.Items(i));
}

void QuickSortIndexed(int32_t count, const std::function<void(int32_t, int32_t)>& exchange,
                      const std::function<int32_t(int32_t, int32_t)>& compare)
{
    // Hoare partition around the middle index. The smaller part is sorted by recursion and the
    // larger by the loop, so the stack stays logarithmic whatever the data.
    std::function<void(int32_t, int32_t)> sort = [&](int32_t lo, int32_t hi) {
        while (lo < hi) {
            // The pivot is tracked by index, and compare and exchange work on indices. When an
            // exchange moves the pivot element, its index follows it, so compare always reads the
            // current pivot.
            int32_t i = lo, j = hi, pivot = lo + (hi - lo) / 2;
            do {
                while (compare(i, pivot) < 0) ++i;
                while (compare(j, pivot) > 0) --j;
                if (i <= j) {
                    if (i != j) {
                        exchange(i, j);
                        if (pivot == i)
                            pivot = j;
                        else if (pivot == j)
                            pivot = i;
                    }
                    ++i;
                    --j;
                }
            } while (i <= j);
            // Recursion goes into the smaller part and the loop continues with the larger one.
            // This keeps the depth at about log2(count).
            if (j - lo < hi - i) {
                if (lo < j) sort(lo, j);
                lo = i;
            } else {
                if (i < hi) sort(i, hi);
                hi = j;
            }
        }
    };
    if (count > 1) sort(0, count - 1);
}

int32_t CanvasTextWidthW(plat::TCanvas& canvas, const plat::WideString& text)
{
    return canvas.TextWidth(text);
}

int32_t CanvasTextHeightW(plat::TCanvas& canvas, const plat::WideString& text)
{
    return canvas.TextHeight(text);
}

void SetGrayPaletteTBitmap(plat::TBitmap& bitmap)
{
    plat::RGBQUAD ramp[256];
    // A 256-entry ramp in which entry i is grey level i.
    for (int i = 0; i < 256; ++i) ramp[i] = plat::RGBQUAD{uint8_t(i), uint8_t(i), uint8_t(i), 0};
    plat::SetDIBColorTable(bitmap.Canvas().Handle(), 0, 256, ramp);
}

bool IsGrayPaletteTBitmap(plat::TBitmap& bitmap)
{
    plat::RGBQUAD table[256];
    const plat::UINT n = plat::GetDIBColorTable(bitmap.Canvas().Handle(), 0, 256, table);
    // Only the entries the bitmap returns are checked, so a bitmap with no colour table (n = 0)
    // counts as grey.
    for (plat::UINT i = 0; i < n && i < 256; ++i)
        if (table[i].rgbRed != i || table[i].rgbGreen != i || table[i].rgbBlue != i) return false;
    return true;
}

// ---- The platform: sessions and window scroll bars ---------------------------------------------

bool IsRemoteSession() { return plat::GetSystemMetrics(plat::SM_REMOTESESSION) != 0; }

void SetScrollBarInfo(plat::HWND wnd, int bar, int minimum, bool flat, bool redraw, int position, int page,
                      int maximum)
{
    plat::SCROLLINFO si;
    // Range, page and position are set together in one call.
    si.fMask = plat::SIF_RANGE | plat::SIF_PAGE | plat::SIF_POS;
    si.nMin = minimum;
    si.nMax = maximum;
    // nPage is unsigned, so a negative page becomes 0.
    si.nPage = static_cast<plat::UINT>(std::max(page, 0));
    si.nPos = position;
    if (flat)
        plat::FlatSB_SetScrollInfo(wnd, bar, &si, redraw);
    else
        plat::SetScrollInfo(wnd, bar, &si, redraw);
}

void SetScrollBarRange(plat::HWND wnd, int bar, int minimum, int maximum, bool flat, bool redraw)
{
    if (!flat) {
        plat::SetScrollRange(wnd, bar, minimum, maximum, redraw);
        return;
    }
    // The flat functions set a range through the scroll-bar information.
    plat::SCROLLINFO si;
    si.fMask = plat::SIF_RANGE;
    si.nMin = minimum;
    si.nMax = maximum;
    plat::FlatSB_SetScrollInfo(wnd, bar, &si, redraw);
}

void SetScrollBarPosition(plat::HWND wnd, int bar, int position, bool flat, bool redraw)
{
    if (flat)
        plat::FlatSB_SetScrollPos(wnd, bar, position, redraw);
    else
        plat::SetScrollPos(wnd, bar, position, redraw);
}

void EnableScrollBarFlat(plat::HWND wnd, int bar, plat::UINT arrows, bool flat)
{
    if (flat)
        plat::FlatSB_EnableScrollBar(wnd, static_cast<plat::UINT>(bar), arrows);
    else
        plat::EnableScrollBar(wnd, static_cast<plat::UINT>(bar), arrows);
}

void ShowScrollBarFlat(plat::HWND wnd, int bar, bool show, bool flat)
{
    if (flat)
        plat::FlatSB_ShowScrollBar(wnd, bar, show);
    else
        plat::ShowScrollBar(wnd, bar, show);
}

// ---- Metadata and backgrounds ------------------------------------------------------------------

namespace {

constexpr char kXMPHeader[] = "http://ns.adobe.com/xap/1.0/";  // and its zero byte: 29 bytes

}  // namespace

const uint8_t* FindXMPPacket(const uint8_t* payload, int64_t length, int64_t& packetLength)
{
    packetLength = 0;
    // The payload must hold at least 30 bytes and start with the first 24 header bytes. The packet
    // begins after the first zero byte found from offset 24 on, and runs to the end of the
    // payload.
    if (!payload || length < 30 || std::memcmp(payload, kXMPHeader, 24) != 0) return nullptr;
    const void* zero = std::memchr(payload + 24, 0, size_t(length - 24));
    if (!zero) return nullptr;
    const uint8_t* packet = static_cast<const uint8_t*>(zero) + 1;
    packetLength = payload + length - packet;
    return packet;
}

plat::ByteString BuildXMPAPP1(const plat::ByteString& xmpInfo)
{
    // sizeof counts the terminating zero, so the header is written with its zero byte before the
    // XMP text.
    return plat::ByteString(kXMPHeader, sizeof(kXMPHeader)) + xmpInfo;
}

std::vector<double> BellCurveLevels(int32_t n, double low, double high, double width)
{
    std::vector<double> levels;
    if (n < 1) return levels;
    std::vector<double> g(static_cast<size_t>(n));
    double peak = 0;
    for (int32_t i = 0; i < n; ++i) {
        // t runs from -1 to just under 1. Each level is a Gaussian scaled by width and normalised
        // by its peak, so the largest level equals high. For n = 4, width 0.5, low 130 and high
        // 255, the levels are about 240.3, 251.1, 255 and 251.1.
        const double t = 2.0 * i / n - 1, st = width * t;
        g[size_t(i)] = std::exp(-0.5 * st * st);
        peak = std::max(peak, g[size_t(i)]);
    }
    levels.resize(size_t(n));
    for (int32_t i = 0; i < n; ++i) levels[size_t(i)] = low + (high - low) * g[size_t(i)] / peak;
    return levels;
}

void PaintStripedBackground(plat::TBitmap& bitmap)
{
    if (bitmap.PixelFormat() != plat::pf24bit) bitmap.SetPixelFormat(plat::pf24bit);
    const std::vector<double> levels = BellCurveLevels(4, 130, 255, 0.5);
    const int32_t bytes = bitmap.Width() * 3;
    // Each row is one grey level, truncated, repeating every four rows: 240, 251, 255, 251.
    for (int y = 0; y < bitmap.Height(); ++y)
        std::memset(bitmap.ScanLine(y), int(levels[size_t(y % 4)]), size_t(bytes));
}

void PaintBrushedBackground(plat::TBitmap& bitmap)
{
    if (bitmap.PixelFormat() != plat::pf24bit) bitmap.SetPixelFormat(plat::pf24bit);
    const int32_t w = bitmap.Width();
    if (w <= 0) return;
    // Base greys from 160 to 208 across the width, brightest near the middle.
    const std::vector<double> levels = BellCurveLevels(w, 160, 208, 3);
    std::vector<uint8_t> base(static_cast<size_t>(w));
    for (int32_t x = 0; x < w; ++x) base[size_t(x)] = uint8_t(int32_t(levels[size_t(x)]));
    // A random offset from 0 to 10 is added to all three channels. The top stays at 218, so the
    // sum fits a byte.
    uint8_t offset = uint8_t(plat::Random(11));
    // run is not reset at row ends, so each offset lasts a random stretch of pixels that can span
    // rows, giving the brushed streaks.
    int32_t runLimit = plat::Random(w + 100), run = 0;
    for (int y = 0; y < bitmap.Height(); ++y) {
        uint8_t* p = static_cast<uint8_t*>(bitmap.ScanLine(y));
        for (int32_t x = 0; x < w; ++x, p += 3) {
            if (++run > runLimit) {
                offset = uint8_t(plat::Random(11));
                runLimit = plat::Random(w + 100);
                run = 0;
            }
            p[0] = p[1] = p[2] = uint8_t(base[size_t(x)] + offset);
        }
    }
}

} // namespace imaging

#include "imaging/core/qxmask.h"

#include "imaging/core/qxkutils.h"
#include "imaging/proc/proc_routines.h"
#include "platform/exceptions.h"
#include "platform/graphics.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace imaging {

namespace {

constexpr int32_t kFixedShift = 14;  // zoom ratios in 14-bit fixed point
constexpr double kFixedOne = 16384.0;

std::unique_ptr<uint8_t[]> ZeroedBlock(int64_t bytes)
{
    if (!IsPlausibleBlockSize(bytes)) throw plat::EOutOfMemory("Out of memory");
    std::unique_ptr<uint8_t[]> p(new (std::nothrow) uint8_t[static_cast<size_t>(bytes)]());
    if (!p) throw plat::EOutOfMemory("Out of memory");
    return p;
}

inline int32_t ClampInt(int64_t v, int32_t lo, int32_t hi)
{
    return static_cast<int32_t>(v < lo ? lo : (v > hi ? hi : v));
}

// The 8-bit blend of a mask strength: d + floor((s - d) * m / 256), by an arithmetic shift.
inline uint8_t BlendByMask(uint8_t d, uint8_t s, uint32_t m)
{
    return static_cast<uint8_t>(d + (((static_cast<int32_t>(s) - d) * static_cast<int32_t>(m << 10)) >> 18));
}

}  // namespace

TQXMask::TQXMask() : FInfo{}
{
    FInfo.bmiHeader.biSize = 40;
    FInfo.bmiHeader.biPlanes = 1;
    FInfo.bmiHeader.biBitCount = 1;
    FInfo.bmiHeader.biCompression = plat::BI_RGB;
    FInfo.bmiHeader.biClrUsed = 2;
    FInfo.bmiColors[0] = plat::RGBQUAD{0, 0, 0, 0};
    FInfo.bmiColors[1] = plat::RGBQUAD{255, 255, 255, 0};
    FPixelBitmap = std::make_unique<plat::TBitmap>();
    FPixelBitmap->SetPixelFormat(plat::pf24bit);
    FPixelBitmap->SetSize(1, 1);
    FPixelAddress = static_cast<uint8_t*>(FPixelBitmap->ScanLine(0));
}

TQXMask::~TQXMask()
{
    FPixelBitmap.reset();
    FreeBits();
}

// ---- Storage -----------------------------------------------------------------------------------

void TQXMask::FreeBits()
{
    FBits.reset();
    FCache.clear();
    FCache.shrink_to_fit();
    FCacheRows.clear();
    FCacheWidth = FCacheHeight = FCacheRowLen = 0;
    FWidth = FHeight = FBitsPerPixel = FRowLen = 0;
}

void TQXMask::AllocateBits(int32_t width, int32_t height, int32_t bitsPerPixel)
{
    FreeBits();
    EmptyBounds();
    FFull = false;
    if (width <= 0 || height <= 0 || (bitsPerPixel != 1 && bitsPerPixel != 8)) return;
    const int32_t rowLen = ComputeRowLength(width, bitsPerPixel, 32);
    if (rowLen <= 0) throw plat::EOutOfMemory("Out of memory");
    FBits = ZeroedBlock(static_cast<int64_t>(rowLen) * height);
    FWidth = width;
    FHeight = height;
    FBitsPerPixel = bitsPerPixel;
    FRowLen = rowLen;
}

void TQXMask::Resize(int32_t newWidth, int32_t newHeight)
{
    if (FBits == nullptr) return;
    if (newWidth <= 0 || newHeight <= 0) {
        FreeBits();
        EmptyBounds();
        return;
    }
    const int32_t rowLen = ComputeRowLength(newWidth, FBitsPerPixel, 32);
    if (rowLen <= 0) throw plat::EOutOfMemory("Out of memory");
    std::unique_ptr<uint8_t[]> block = ZeroedBlock(static_cast<int64_t>(rowLen) * newHeight);
    const int32_t rows = std::min(FHeight, newHeight);
    const size_t bytes = static_cast<size_t>(std::min(FRowLen, rowLen));
    for (int32_t y = 0; y < rows; ++y)
        std::memcpy(block.get() + static_cast<int64_t>(rowLen) * (newHeight - 1 - y), GetScanline(y), bytes);
    FBits = std::move(block);
    FWidth = newWidth;
    FHeight = newHeight;
    FRowLen = rowLen;
    if (!IsEmpty()) {
        FLeft = std::min(FLeft, newWidth - 1);
        FRight = std::min(FRight, newWidth - 1);
        FTop = std::min(FTop, newHeight - 1);
        FBottom = std::min(FBottom, newHeight - 1);
    }
}

void TQXMask::SetBounds(int32_t left, int32_t top, int32_t right, int32_t bottom)
{
    FLeft = left;
    FTop = top;
    FRight = right;
    FBottom = bottom;
}

// ---- Pixels ------------------------------------------------------------------------------------

void TQXMask::SetPixel(int32_t x, int32_t y, int32_t value)
{
    if (x < 0 || y < 0 || x >= FWidth || y >= FHeight) return;
    if (value != 0) {
        FLeft = std::min(FLeft, x);
        FTop = std::min(FTop, y);
        FRight = std::max(FRight, x);
        FBottom = std::max(FBottom, y);
    }
    uint8_t* row = GetScanline(y);
    if (FBitsPerPixel == 1) {
        if (FFull && value == 0) FFull = false;
        SetPackedBit(row, x, value != 0);
    } else {
        if (FFull && value != 255) FFull = false;
        row[x] = static_cast<uint8_t>(value);
    }
}

int32_t TQXMask::GetPixel(int32_t x, int32_t y)
{
    if (x < 0 || y < 0 || x >= FWidth || y >= FHeight) return 0;
    const uint8_t* row = GetScanline(y);
    if (FBitsPerPixel == 1) return row[x >> 3] & (0x80 >> (x & 7));
    return row[x];
}

void TQXMask::RecalcBounds()
{
    EmptyBounds();
    for (int32_t y = 0; y < FHeight; ++y) {
        const uint8_t* row = GetScanline(y);
        int32_t first = -1, last = -1;
        if (FBitsPerPixel == 8) {
            for (int32_t x = 0; x < FWidth; ++x)
                if (row[x] != 0) {
                    first = x;
                    break;
                }
            if (first >= 0)
                for (int32_t x = FWidth - 1; x >= first; --x)
                    if (row[x] != 0) {
                        last = x;
                        break;
                    }
        } else {
            // Whole zero bytes are skipped; the padding bits past the width never count.
            const int32_t bytes = (FWidth + 7) >> 3;
            for (int32_t i = 0; i < bytes && first < 0; ++i)
                if (row[i] != 0)
                    for (int32_t x = i * 8; x < std::min(FWidth, i * 8 + 8); ++x)
                        if (GetPackedBit(row, x)) {
                            first = x;
                            break;
                        }
            for (int32_t i = bytes - 1; i >= 0 && first >= 0 && last < 0; --i)
                if (row[i] != 0)
                    for (int32_t x = std::min(FWidth, i * 8 + 8) - 1; x >= i * 8; --x)
                        if (GetPackedBit(row, x)) {
                            last = x;
                            break;
                        }
        }
        if (first < 0) continue;
        FLeft = std::min(FLeft, first);
        FRight = std::max(FRight, last);
        FTop = std::min(FTop, y);
        FBottom = std::max(FBottom, y);
    }
}

void TQXMask::Fill(int32_t value)
{
    if (FBits) std::memset(FBits.get(), static_cast<uint8_t>(value), static_cast<size_t>(FRowLen) * FHeight);
    FFull = value == 255;
}

void TQXMask::Clear()
{
    Fill(0);
    EmptyBounds();
}

void TQXMask::RecomputeFull()
{
    for (int32_t y = 0; y < FHeight; ++y) {
        const uint8_t* row = GetScanline(y);
        if (FBitsPerPixel == 1) {
            const int32_t whole = FWidth >> 3;
            for (int32_t i = 0; i < whole; ++i)
                if (row[i] != 255) {
                    FFull = false;
                    return;
                }
            for (int32_t x = whole * 8; x < FWidth; ++x)
                if (!GetPackedBit(row, x)) {
                    FFull = false;
                    return;
                }
        } else if (FBitsPerPixel == 8) {
            for (int32_t x = 0; x < FWidth; ++x)
                if (row[x] != 255) {
                    FFull = false;
                    return;
                }
        }
    }
    FFull = true;
}

int32_t TQXMask::FillSpan(int32_t value, int32_t x1, int32_t x2, int32_t y)
{
    if (FBits == nullptr) return 0;
    x1 = std::max(x1, 0);
    x2 = std::min(x2, FWidth - 1);
    y = ClampInt(y, 0, FHeight - 1);
    if (x2 < x1) return 0;
    uint8_t* row = GetScanline(y);
    if (FBitsPerPixel == 1) {
        if (FFull && value != 1) FFull = false;
        const bool set = value == 1;
        // Partial bytes at both ends, whole bytes between.
        int32_t x = x1;
        for (; x <= x2 && (x & 7) != 0; ++x) SetPackedBit(row, x, set);
        const int32_t wholeEnd = ((x2 + 1) >> 3) << 3;
        if (x < wholeEnd) {
            std::memset(row + (x >> 3), set ? 0xFF : 0x00, static_cast<size_t>((wholeEnd - x) >> 3));
            x = wholeEnd;
        }
        for (; x <= x2; ++x) SetPackedBit(row, x, set);
    } else {
        if (FFull && value != 255) FFull = false;
        std::memset(row + x1, static_cast<uint8_t>(value), static_cast<size_t>(x2 - x1 + 1));
    }
    return x2 - x1 + 1;
}

void TQXMask::FillPolygons(int32_t value, const plat::TPoint* points, int32_t count)
{
    int32_t start = 0;
    for (int32_t i = 0; i <= count; ++i) {
        if (i == count || points[i].X == kPolygonSeparator) {
            FillPolygon(value, points + start, i - start);
            start = i + 1;
        }
    }
    RecomputeFull();
}

void TQXMask::FillPolygon(int32_t value, const plat::TPoint* points, int32_t count)
{
    // The box as it was, so that a polygon covering no pixel undoes only its own growth.
    const int32_t oldLeft = FLeft, oldTop = FTop, oldRight = FRight, oldBottom = FBottom;
    int32_t total = 0;
    if (count > 0) {
        int32_t minY = points[0].Y, maxY = points[0].Y;
        for (int32_t i = 0; i < count; ++i) {
            const int32_t x = points[i].X, y = points[i].Y;
            if (value != 0) {
                FLeft = std::min(FLeft, x);
                if (x > FRight) FRight = x - 1;
                FTop = std::min(FTop, y);
                if (y > FBottom) FBottom = y - 1;
            }
            minY = std::min(minY, y);
            maxY = std::max(maxY, y);
        }
        if (value != 0) {
            FLeft = ClampInt(FLeft, 0, FWidth - 1);
            FRight = ClampInt(FRight, 0, FWidth - 1);
            FTop = ClampInt(FTop, 0, FHeight - 1);
            FBottom = ClampInt(FBottom, 0, FHeight - 1);
        }

        struct Edge {
            int32_t startY, endY;
            int64_t x, dx, dy, error;
        };
        std::vector<Edge> edges;
        for (int32_t i = 0; i < count; ++i) {
            plat::TPoint a = points[i], b = points[(i + 1) % count];
            if (a.Y == b.Y) continue;
            if (b.Y < a.Y) std::swap(a, b);
            edges.push_back(Edge{a.Y, b.Y, a.X, int64_t{b.X} - a.X, int64_t{b.Y} - a.Y, 0});
        }
        // Edges by start row; a stable sort keeps the polygon's order within a row.
        std::stable_sort(edges.begin(), edges.end(), [](const Edge& l, const Edge& r) { return l.startY < r.startY; });
        std::vector<Edge> active;
        size_t next = 0;
        for (int64_t y = minY; y <= maxY; ++y) {
            active.erase(std::remove_if(active.begin(), active.end(), [y](const Edge& e) { return e.endY == y; }),
                         active.end());
            for (Edge& e : active) {
                if (e.dx == 0) continue;
                e.error += 2 * (e.dx % e.dy);
                e.x += e.dx / e.dy;
                if (e.error > e.dy) {
                    e.x += 1;
                    e.error -= 2 * e.dy;
                } else if (e.error < -e.dy) {
                    e.x -= 1;
                    e.error += 2 * e.dy;
                }
            }
            for (; next < edges.size() && edges[next].startY == y; ++next) {
                const Edge& e = edges[next];
                // Before the first edge right of it, or at its x with a slope not below its own.
                auto at = std::find_if(active.begin(), active.end(), [&e](const Edge& a) {
                    return a.x > e.x || (a.x == e.x && a.dx * e.dy >= e.dx * a.dy);
                });
                active.insert(at, e);
            }
            for (size_t i = 0; i + 1 < active.size(); i += 2) {
                const int64_t xa = active[i].x, xb = active[i + 1].x;
                if (xa > xb - 1) continue;
                total += FillSpan(value, ClampInt(xa, INT32_MIN, INT32_MAX), ClampInt(xb - 1, INT32_MIN, INT32_MAX),
                                  static_cast<int32_t>(y));
            }
        }
    }
    if (total == 0) SetBounds(oldLeft, oldTop, oldRight, oldBottom);
}

void TQXMask::Translate(int32_t& dx, int32_t& dy, bool cutOutside)
{
    if (FBits == nullptr) return;
    if (IsEmpty()) RecalcBounds();
    if (IsEmpty()) return;
    // A box set from outside may stray past the mask; it never moves pixels that are not there.
    int32_t left = std::max(FLeft, 0), top = std::max(FTop, 0);
    int32_t right = std::min(FRight, FWidth - 1), bottom = std::min(FBottom, FHeight - 1);
    if (cutOutside) {
        if (int64_t{left} + dx < 0) left = -dx;
        if (int64_t{right} + dx >= FWidth) right = FWidth - 1 - dx;
        if (int64_t{top} + dy < 0) top = -dy;
        if (int64_t{bottom} + dy >= FHeight) bottom = FHeight - 1 - dy;
    } else {
        if (int64_t{left} + dx < 0) dx = -left;
        if (int64_t{right} + dx >= FWidth) dx = FWidth - 1 - right;
        if (int64_t{top} + dy < 0) dy = -top;
        if (int64_t{bottom} + dy >= FHeight) dy = FHeight - 1 - bottom;
    }
    if (dx == 0 && dy == 0) return;
    if (right < left || bottom < top) {
        Clear();
        return;
    }
    const size_t blockSize = static_cast<size_t>(FRowLen) * FHeight;
    if (FBitsPerPixel == 1) {
        const int32_t boxWidth = right - left + 1;
        const int32_t tempRowLen = (boxWidth + 7) >> 3;
        std::vector<uint8_t> temp(static_cast<size_t>(tempRowLen) * (bottom - top + 1) + 1);
        for (int32_t y = top; y <= bottom; ++y)
            CopyBitRun(temp.data() + static_cast<size_t>(tempRowLen) * (y - top), GetScanline(y), 0, left, boxWidth,
                       FRowLen);
        std::memset(FBits.get(), 0, blockSize);
        for (int32_t y = top; y <= bottom; ++y)
            CopyBitRun(GetScanline(y + dy), temp.data() + static_cast<size_t>(tempRowLen) * (y - top), left + dx, 0,
                       boxWidth, tempRowLen);
    } else {
        std::unique_ptr<uint8_t[]> copy(new uint8_t[blockSize]);
        std::memcpy(copy.get(), FBits.get(), blockSize);
        std::memset(FBits.get(), 0, blockSize);
        for (int32_t y = top; y <= bottom; ++y) {
            const int32_t ty = y + dy;
            if (ty < 0 || ty >= FHeight) continue;
            const uint8_t* src = copy.get() + static_cast<int64_t>(FRowLen) * (FHeight - 1 - y);
            uint8_t* dst = GetScanline(ty);
            for (int32_t x = left; x <= right; ++x) {
                const int32_t tx = x + dx;
                if (tx >= 0 && tx < FWidth) dst[tx] = src[x];
            }
        }
    }
    FLeft = ClampInt(int64_t{left} + dx, 0, FWidth - 1);
    FRight = ClampInt(int64_t{right} + dx, 0, FWidth - 1);
    FTop = ClampInt(int64_t{top} + dy, 0, FHeight - 1);
    FBottom = ClampInt(int64_t{bottom} + dy, 0, FHeight - 1);
}

// ---- Copies through the mask ---------------------------------------------------------------------

bool TQXMask::CopyRange(TQXBitmap& destination, TQXBitmap& source, bool destinationCropped, bool sourceCropped,
                        int32_t& x1, int32_t& y1, int32_t& x2, int32_t& y2)
{
    if (FBits == nullptr || IsEmpty()) return false;
    x1 = std::max(FLeft, 0);
    y1 = std::max(FTop, 0);
    x2 = std::min(FRight, FWidth - 1);
    y2 = std::min(FBottom, FHeight - 1);
    // Each bitmap limits the range: a cropped one from the box's corner, the other from 0.
    auto limit = [&](TQXBitmap& b, bool cropped) {
        const int32_t ox = cropped ? FLeft : 0, oy = cropped ? FTop : 0;
        x1 = std::max(x1, ox);
        y1 = std::max(y1, oy);
        x2 = static_cast<int32_t>(std::min<int64_t>(x2, int64_t{ox} + b.GetWidth() - 1));
        y2 = static_cast<int32_t>(std::min<int64_t>(y2, int64_t{oy} + b.GetHeight() - 1));
    };
    limit(destination, destinationCropped);
    limit(source, sourceCropped);
    return x1 <= x2 && y1 <= y2;
}

void TQXMask::CopySelectedPixels(TQXBitmap& destination, TQXBitmap& source, bool destinationCropped,
                                 bool sourceCropped, bool setAlpha)
{
    if (&destination == &source) return;
    int32_t x1, y1, x2, y2;
    if (!CopyRange(destination, source, destinationCropped, sourceCropped, x1, y1, x2, y2)) return;
    const TQXPixelFormat format = source.GetPixelFormat();
    if (format == destination.GetPixelFormat() && format != qxNull && format != qx32RGB) {
        const int32_t sox = sourceCropped ? FLeft : 0, soy = sourceCropped ? FTop : 0;
        const int32_t dox = destinationCropped ? FLeft : 0, doy = destinationCropped ? FTop : 0;
        const int32_t bytes = PixelFormatBitCount[format] / 8;
        for (int32_t y = y1; y <= y2; ++y) {
            const uint8_t* m = GetScanline(y);
            const uint8_t* s = source.GetScanline(y - soy);
            uint8_t* d = destination.GetScanline(y - doy);
            if (format == qx1g) {
                for (int32_t x = x1; x <= x2; ++x) {
                    const bool selected = FBitsPerPixel == 1 ? GetPackedBit(m, x) : m[x] != 0;
                    if (selected) SetPackedBit(d, x - dox, GetPackedBit(s, x - sox));
                }
            } else if (FBitsPerPixel == 1) {
                for (int32_t x = x1; x <= x2; ++x)
                    if (GetPackedBit(m, x))
                        std::memcpy(d + static_cast<int64_t>(x - dox) * bytes, s + static_cast<int64_t>(x - sox) * bytes,
                                    static_cast<size_t>(bytes));
            } else if (format == qx24RGB || format == qx8g || format == qx8p) {
                for (int32_t x = x1; x <= x2; ++x) {
                    const uint32_t strength = m[x];
                    if (strength == 0) continue;
                    uint8_t* dp = d + static_cast<int64_t>(x - dox) * bytes;
                    const uint8_t* sp = s + static_cast<int64_t>(x - sox) * bytes;
                    for (int32_t k = 0; k < bytes; ++k) dp[k] = BlendByMask(dp[k], sp[k], strength);
                }
            }
        }
    }
    if (setAlpha) CopySelectionToAlpha(destination, source, sourceCropped, destinationCropped);
}

void TQXMask::CopySelectionToAlpha(TQXBitmap& destination, TQXBitmap& source, bool sourceCropped,
                                   bool destinationCropped)
{
    if (&destination == &source) return;
    int32_t x1, y1, x2, y2;
    if (!CopyRange(destination, source, destinationCropped, sourceCropped, x1, y1, x2, y2)) return;
    TQXBitmap* alpha = destination.GetAlphaChannel();
    if (alpha == nullptr || alpha->GetPixelFormat() != qx8g) return;
    // Without an alpha channel the source counts as opaque.
    TQXBitmap* sourceAlpha = source.AlphaChannel();
    if (sourceAlpha != nullptr && sourceAlpha->GetPixelFormat() != qx8g) return;
    const int32_t sox = sourceCropped ? FLeft : 0, soy = sourceCropped ? FTop : 0;
    const int32_t dox = destinationCropped ? FLeft : 0, doy = destinationCropped ? FTop : 0;
    for (int32_t y = y1; y <= y2; ++y) {
        const uint8_t* m = GetScanline(y);
        const uint8_t* s = sourceAlpha != nullptr ? sourceAlpha->GetScanline(y - soy) : nullptr;
        uint8_t* d = alpha->GetScanline(y - doy);
        for (int32_t x = x1; x <= x2; ++x) {
            const uint8_t a = s != nullptr ? s[x - sox] : 255;
            if (FBitsPerPixel == 1)
                d[x - dox] = GetPackedBit(m, x) ? a : 0;
            else
                d[x - dox] = m[x] != 0 ? std::min(a, m[x]) : 0;
        }
    }
    alpha->SetFull(false);
}

// ---- Drawing -----------------------------------------------------------------------------------

void TQXMask::DrawInverted(plat::TCanvas& canvas, int32_t destX, int32_t destY, int32_t destWidth, int32_t destHeight,
                           int32_t sourceX, int32_t sourceY, int32_t sourceWidth, int32_t sourceHeight)
{
    if (FBitsPerPixel != 1 || FBits == nullptr || IsEmpty()) return;
    FInfo.bmiHeader.biWidth = FWidth;
    FInfo.bmiHeader.biHeight = FHeight;
    // StretchDIBits counts the source y of bottom-up rows from the bottom.
    const int64_t bottomY = int64_t{FHeight} - sourceHeight - sourceY;
    if (bottomY < INT32_MIN || bottomY > INT32_MAX) return;
    plat::StretchDIBits(canvas.Handle(), destX, destY, destWidth, destHeight, sourceX, static_cast<int32_t>(bottomY),
                        sourceWidth, sourceHeight, FBits.get(), &FInfo, plat::DIB_RGB_COLORS, plat::SRCINVERT);
}

void TQXMask::SetCacheSize(int32_t width, int32_t height)
{
    if (width == FCacheWidth && height == FCacheHeight && !FCacheRows.empty()) return;
    FCache.clear();
    FCacheRows.clear();
    FCacheWidth = FCacheHeight = FCacheRowLen = 0;
    if (width <= 0 || height <= 0 || FBitsPerPixel == 0) return;
    const int32_t rowLen = ComputeRowLength(width, FBitsPerPixel, 32);
    if (rowLen <= 0 || !IsPlausibleBlockSize(int64_t{rowLen} * height)) throw plat::EOutOfMemory("Out of memory");
    FCache.assign(static_cast<size_t>(rowLen) * height, 0);
    FCacheRows.resize(static_cast<size_t>(height));
    for (int32_t i = 0; i < height; ++i)
        FCacheRows[static_cast<size_t>(i)] = FCache.data() + static_cast<size_t>(rowLen) * (height - 1 - i);
    FCacheWidth = width;
    FCacheHeight = height;
    FCacheRowLen = rowLen;
}

void TQXMask::BuildScaledCache(int32_t sourceX, int32_t sourceY, int32_t sourceWidth, int32_t sourceHeight)
{
    const int32_t W = FCacheWidth, H = FCacheHeight;
    if (W <= 0 || H <= 0) return;
    std::fill(FCache.begin(), FCache.end(), 0);
    if (sourceWidth <= 0 || sourceHeight <= 0 || IsEmpty() || FBits == nullptr) return;
    const int64_t rx = static_cast<int64_t>(static_cast<double>(sourceWidth) / W * kFixedOne);
    const int64_t ry = static_cast<int64_t>(static_cast<double>(sourceHeight) / H * kFixedOne);
    const int32_t firstRow = ClampInt(std::max<int64_t>((int64_t{FTop} - sourceY) * H / sourceHeight, 0), 0, H);
    const int32_t lastRow = ClampInt(std::min<int64_t>((int64_t{FBottom} - sourceY + 1) * H / sourceHeight, H - 1), -1, H - 1);
    const int32_t firstCol = ClampInt(std::max<int64_t>((int64_t{FLeft} - sourceX) * W / sourceWidth, 0), 0, W);
    const int32_t lastCol = ClampInt(std::min<int64_t>((int64_t{FRight} - sourceX + 1) * W / sourceWidth, W - 1), -1, W - 1);
    if (lastCol < firstCol) return;
    // One source column per cache column; columns outside the mask stay unselected.
    std::vector<int32_t> columns(static_cast<size_t>(lastCol - firstCol + 1));
    for (int32_t c = firstCol; c <= lastCol; ++c) {
        const int64_t sx = sourceX + ((rx * c) >> kFixedShift);
        columns[static_cast<size_t>(c - firstCol)] = sx < 0 ? -1 : static_cast<int32_t>(std::min<int64_t>(sx, FWidth - 1));
    }
    for (int32_t r = firstRow; r <= lastRow; ++r) {
        const int64_t sy = std::min<int64_t>(FHeight - 1, sourceY + ((ry * r) >> kFixedShift));
        if (sy < 0) continue;
        const uint8_t* src = GetScanline(static_cast<int32_t>(sy));
        uint8_t* dst = FCacheRows[static_cast<size_t>(r)];
        if (FBitsPerPixel == 1) {
            for (int32_t c = firstCol; c <= lastCol; ++c) {
                const int32_t sx = columns[static_cast<size_t>(c - firstCol)];
                if (sx >= 0 && GetPackedBit(src, sx)) dst[c >> 3] |= static_cast<uint8_t>(0x80 >> (c & 7));
            }
        } else {
            for (int32_t c = firstCol; c <= lastCol; ++c) {
                const int32_t sx = columns[static_cast<size_t>(c - firstCol)];
                if (sx >= 0) dst[c] = src[sx];
            }
        }
    }
}

bool TQXMask::CacheSelected(int32_t c, int32_t r)
{
    const uint8_t* row = FCacheRows[static_cast<size_t>(r)];
    return FBitsPerPixel == 1 ? GetPackedBit(row, c) : row[c] != 0;
}

void TQXMask::DrawOutline(plat::TCanvas& canvas, int32_t destX, int32_t destY, int32_t destWidth, int32_t destHeight,
                          int32_t sourceX, int32_t sourceY, int32_t sourceWidth, int32_t sourceHeight, int32_t phase,
                          plat::TColor firstColor, plat::TColor secondColor, plat::TRect* painted)
{
    if (destWidth < 1 || destHeight < 1 || IsEmpty() || FBits == nullptr) return;
    // A zero source extent (or a zoom beyond the fixed-point range) has no scale to divide by.
    const int64_t rx = static_cast<int64_t>(static_cast<double>(sourceWidth) / destWidth * kFixedOne);
    const int64_t ry = static_cast<int64_t>(static_cast<double>(sourceHeight) / destHeight * kFixedOne);
    if (rx <= 0 || ry <= 0) return;
    const TQXRGB first = TColorToRGB(firstColor), second = TColorToRGB(secondColor);
    SetCacheSize(destWidth, destHeight);
    BuildScaledCache(sourceX, sourceY, sourceWidth, sourceHeight);

    const int32_t firstRow = ClampInt(std::max<int64_t>(((int64_t{FTop} - sourceY) << kFixedShift) / ry, 0), 0, destHeight);
    const int32_t lastRow = ClampInt(
        std::min<int64_t>(((int64_t{FBottom} - sourceY + 1) << kFixedShift) / ry + 1, destHeight - 1), -1, destHeight - 1);
    const int32_t firstCol = ClampInt(std::max<int64_t>(((int64_t{FLeft} - sourceX) << kFixedShift) / rx, 0), 0, destWidth);
    const int32_t lastCol = ClampInt(
        std::min<int64_t>(((int64_t{FRight} - sourceX + 1) << kFixedShift) / rx + 1, destWidth - 1), -1, destWidth - 1);
    if (painted != nullptr)
        *painted = plat::Rect(destX + firstCol + 1, destY + firstRow + 1, destX + lastCol - 1, destY + lastRow - 1);
    canvas.Pen().SetStyle(plat::psSolid);
    canvas.Pen().SetMode(plat::pmCopy);

    for (int32_t r = firstRow; r <= lastRow; ++r) {
        for (int32_t c = firstCol; c <= lastCol; ++c) {
            if (!CacheSelected(c, r)) continue;
            bool paint;
            if (c == 0) {
                paint = ((int64_t{c} * rx) >> kFixedShift) + sourceX <= FLeft;
            } else if (c == lastCol) {
                paint = FRight <= ((int64_t{c} * rx) >> kFixedShift) + sourceX || sourceWidth == FWidth;
            } else if (r == 0) {
                paint = ((int64_t{r} * ry) >> kFixedShift) + sourceY <= FTop;
            } else if (r == lastRow) {
                paint = FBottom <= ((int64_t{r} * ry) >> kFixedShift) + sourceY || sourceHeight == FHeight;
            } else {
                // A border pixel has an unselected neighbour; bits are read singly, so the last
                // cache row is never read past.
                paint = false;
                const int32_t r0 = std::max(r - 1, 0), r1 = std::min(r + 1, destHeight - 1);
                for (int32_t rr = r0; rr <= r1 && !paint; ++rr)
                    for (int32_t cc = c - 1; cc <= c + 1; ++cc)
                        if (!CacheSelected(cc, rr)) {
                            paint = true;
                            break;
                        }
            }
            if (!paint) continue;
            const int32_t x = destX + c, y = destY + r;
            const TQXRGB& colour = (x + y + phase) % 8 < 4 ? second : first;
            FPixelAddress[0] = colour.b;
            FPixelAddress[1] = colour.g;
            FPixelAddress[2] = colour.r;
            canvas.Draw(x, y, FPixelBitmap.get());
        }
    }
}

void TQXMask::ShadeUnselected(plat::TBitmap& bitmap, int32_t destX, int32_t destY, int32_t destWidth,
                              int32_t destHeight, int32_t sourceX, int32_t sourceY, int32_t sourceWidth,
                              int32_t sourceHeight, int32_t opacity, plat::TColor color)
{
    if (destWidth < 1 || destHeight < 1 || IsEmpty() || FBits == nullptr) return;
    if (sourceWidth <= 0 || sourceHeight <= 0) return;
    if (bitmap.PixelFormat() != plat::pf24bit || bitmap.Empty()) return;
    // A destination origin left of or above the bitmap: both the rectangle and the window lose
    // the hidden part, in proportion.
    if (destX < 0) {
        const int64_t cut = -int64_t{destX};
        if (cut >= destWidth) return;
        const int64_t sourceCut = cut * sourceWidth / destWidth;
        sourceX = static_cast<int32_t>(sourceX + sourceCut);
        sourceWidth = static_cast<int32_t>(sourceWidth - sourceCut);
        destWidth = static_cast<int32_t>(destWidth - cut);
        destX = 0;
    }
    if (destY < 0) {
        const int64_t cut = -int64_t{destY};
        if (cut >= destHeight) return;
        const int64_t sourceCut = cut * sourceHeight / destHeight;
        sourceY = static_cast<int32_t>(sourceY + sourceCut);
        sourceHeight = static_cast<int32_t>(sourceHeight - sourceCut);
        destHeight = static_cast<int32_t>(destHeight - cut);
        destY = 0;
    }
    const int64_t rx = static_cast<int64_t>(static_cast<double>(sourceWidth) / destWidth * kFixedOne);
    const int64_t ry = static_cast<int64_t>(static_cast<double>(sourceHeight) / destHeight * kFixedOne);
    if (sourceWidth <= 0 || sourceHeight <= 0 || rx <= 0 || ry <= 0) return;
    SetCacheSize(destWidth, destHeight);
    BuildScaledCache(sourceX, sourceY, sourceWidth, sourceHeight);

    const int32_t firstRow = ClampInt(std::max<int64_t>((-int64_t{sourceY} << kFixedShift) / ry, 0), 0, INT32_MAX);
    const int32_t lastRow = ClampInt(std::min<int64_t>({((int64_t{FHeight} - sourceY) << kFixedShift) / ry + 1,
                                                        int64_t{destHeight} - 1, int64_t{bitmap.Height()} - 1 - destY}),
                                     -1, INT32_MAX);
    const int32_t firstCol = ClampInt(std::max<int64_t>((-int64_t{sourceX} << kFixedShift) / rx, 0), 0, INT32_MAX);
    const int32_t lastCol = ClampInt(std::min<int64_t>({((int64_t{FWidth} - sourceX) << kFixedShift) / rx + 1,
                                                        int64_t{destWidth} - 1, int64_t{bitmap.Width()} - 1 - destX}),
                                     -1, INT32_MAX);
    if (lastCol < firstCol) return;

    // Per-channel tables of trunc(k * colour + (1 - k) * old).
    uint8_t table[3][256];
    if (opacity != -1) {
        const TQXRGB c = TColorToRGB(color);
        const double k = opacity / 255.0;
        const uint8_t channel[3] = {c.b, c.g, c.r};
        for (int ch = 0; ch < 3; ++ch)
            for (int v = 0; v < 256; ++v)
                table[ch][v] = static_cast<uint8_t>(ClampInt(static_cast<int64_t>(k * channel[ch] + (1.0 - k) * v), 0, 255));
    }
    for (int32_t r = firstRow; r <= lastRow; ++r) {
        uint8_t* row = static_cast<uint8_t*>(bitmap.ScanLine(destY + r)) + static_cast<int64_t>(destX) * 3;
        for (int32_t c = firstCol; c <= lastCol; ++c) {
            if (CacheSelected(c, r)) continue;
            uint8_t* p = row + static_cast<int64_t>(c) * 3;
            if (opacity == -1) {
                if (((c + r) & 1) == 0) p[0] = p[1] = p[2] = 97;
            } else {
                p[0] = table[0][p[0]];
                p[1] = table[1][p[1]];
                p[2] = table[2][p[2]];
            }
        }
    }
}

}  // namespace imaging

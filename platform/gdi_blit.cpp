// Block transfers: BitBlt, StretchBlt, PatBlt, StretchDIBits and the DIB copies, with ternary
// raster operations on 24-bit colours and the four stretch modes.
#include "platform/gdi_internal.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace plat {
namespace gdi {

// Raw-row SRCCOPY between 24- and 32-bit DIBs (gdi_blit_fast.cpp); false when it does not apply.
bool FastStretch(HDC dest, const QRect& devRect, int64_t dxLo, int64_t dyLo, int64_t dw, int64_t dh, bool mirrorX,
                 bool mirrorY, const DibBitmap& src, int64_t sxLo, int64_t syLo, int64_t sw, int64_t sh);

namespace {

// A half-open pixel interval on one axis, and whether it runs backwards (mirrored).
struct Span1 {
    // lo is inclusive and hi exclusive, and lo stays the smaller end even when mirror is set. So
    // Len() is positive for any span built from a nonzero extent.
    int64_t lo = 0;
    int64_t hi = 0;
    bool mirror = false;
    int64_t Len() const { return hi - lo; }
};

// A negative extent at x covers x + w + 1 .. x, mirrored.
Span1 LogicalSpan(int64_t x, int64_t w)
{
    if (w >= 0) return Span1{x, x + w, false};
    // For example, x 10 and w -3 give lo 8 and hi 11, which covers pixels 8, 9 and 10 in reverse
    // order.
    return Span1{x + w + 1, x + 1, true};
}

// Through one axis of an axis-aligned transform; a negative scale reverses the span, and the
// pixel named by a point stays that point's pixel.
Span1 MapSpan(Span1 s, double scale, double offset)
{
    // The identity case returns early, so untransformed coordinates never go through floating
    // point and rounding.
    if (scale == 1 && offset == 0) return s;
    double a = s.lo * scale + offset, b = s.hi * scale + offset;
    // For example, the span [2,5) under scale -1 maps to -2 and -5, and adding 1 gives [-4,-1).
    // That covers pixels -4..-2, the images of pixels 4..2.
    if (scale < 0) {
        a += 1;
        b += 1;
    }
    Span1 r;
    r.lo = std::llround(std::min(a, b));
    r.hi = std::llround(std::max(a, b));
    // A negative scale toggles the mirror flag, so two reversals cancel.
    r.mirror = s.mirror != (scale < 0);
    return r;
}

// The rop3 byte is a truth table over pattern, source and destination bits. Mask 0x33 picks the
// entries with the source bit clear, and the shift by 2 lines up the entries with it set, so the
// rop uses the source only if the two halves differ. For example, SRCCOPY 0xCC gives 0x33 against
// 0x00, while PATCOPY 0xF0 gives 0x30 against 0x30.
bool UsesSource(uint8_t rop3) { return ((rop3 >> 2) & 0x33) != (rop3 & 0x33); }
// Works the same way for the pattern bit: the upper nibble is compared with the lower.
bool UsesPattern(uint8_t rop3) { return ((rop3 >> 4) & 0x0F) != (rop3 & 0x0F); }

// Raw row copy for SRCCOPY between bitmaps of the same layout at 1:1 without transform. Under a
// clip of several rectangles (a region reveal) the rows of each clip rectangle are copied; a copy
// within one bitmap under such a clip is left to the stretch path, which sets its source rows aside
// before it writes.
bool FastCopy(HDC dest, const QRect& dr, const DibBitmap& src, int sx, int sy)
{
    DibBitmap* dst = DCBitmap(dest);
    // Only an actual bitmap in the compatible graphics mode qualifies.
    if (dst == nullptr || dest->s.graphicsMode == GM_ADVANCED) return false;
    const bool same = &src == dst;
    const bool complexClip = dest->s.hasClip && dest->s.clip.rectCount() > 1;
    if (same && complexClip) return false;
    // Raw bytes can be copied only when depth and first channel mask match and pixels are at least
    // one byte wide.
    if (dst->bitCount != src.bitCount || dst->bitCount < 8 || dst->masks[0] != src.masks[0]) return false;
    // The four-iterator std::equal also requires equal palette lengths, and rgbReserved is
    // ignored.
    if (dst->bitCount == 8 && !std::equal(dst->colors.begin(), dst->colors.end(), src.colors.begin(), src.colors.end(),
                                          [](const RGBQUAD& a, const RGBQUAD& b) {
                                              return a.rgbRed == b.rgbRed && a.rgbGreen == b.rgbGreen &&
                                                     a.rgbBlue == b.rgbBlue;
                                          }))
        return false;
    // Clip to both bitmaps.
    const int x0 = std::max({dr.left(), 0, dr.left() + (0 - sx)});
    // The lower bound is the largest of the destination's left edge, the bitmap's column 0 and the
    // destination column that lines up with source column 0. For example, dr.left() 5 and sx -3
    // give max(5, 0, 8) = 8, because source columns -3..-1 do not exist.
    const int y0 = std::max({dr.top(), 0, dr.top() + (0 - sy)});
    const int x1 = std::min({dr.right() + 1, dst->width, dr.left() + (src.width - sx)});
    const int y1 = std::min({dr.bottom() + 1, dst->height, dr.top() + (src.height - sy)});
    // An empty intersection still counts as handled: nothing lies inside both bitmaps.
    if (x0 >= x1 || y0 >= y1) return true;
    // This is the byte count per pixel, 1 to 4 for depths 8 to 32.
    const int bpp = dst->bitCount / 8;
    QRect written;
    // Copies the part of area inside the transfer; rows in an order that survives overlap within
    // one bitmap, memmove for overlap in a row.
    auto copyArea = [&](const QRect& area) {
        // Intersects one clip rectangle with the already clipped transfer rectangle.
        const int ax0 = std::max(x0, area.left()), ay0 = std::max(y0, area.top());
        const int ax1 = std::min(x1, area.right() + 1), ay1 = std::min(y1, area.bottom() + 1);
        if (ax0 >= ax1 || ay0 >= ay1) return;
        const size_t bytes = static_cast<size_t>(ax1 - ax0) * bpp;
        // When the source lies above the destination in the same bitmap, rows are copied
        // bottom-up, so no source row is overwritten before it is read.
        const bool up = same && sy < dr.top();
        for (int k = 0; k < ay1 - ay0; ++k) {
            const int y = up ? ay1 - 1 - k : ay0 + k;
            // The destination offset from dr is applied to the source origin to find the matching
            // source pixel.
            const uint8_t* s = src.Row(sy + (y - dr.top())) + static_cast<size_t>(sx + (ax0 - dr.left())) * bpp;
            uint8_t* d = dst->Row(y) + static_cast<size_t>(ax0) * bpp;
            // memmove handles a horizontal overlap within a row of the same bitmap.
            if (same) std::memmove(d, s, bytes);
            else std::memcpy(d, s, bytes);
        }
        // written grows to the bounding rectangle of every area copied, and it is reported once at
        // the end.
        written |= QRect(ax0, ay0, ax1 - ax0, ay1 - ay0);
    };
    if (!dest->s.hasClip) {
        copyArea(QRect(x0, y0, x1 - x0, y1 - y0));
    } else {
        // The region's rectangles do not overlap, so their order does not matter.
        for (const QRect& r : dest->s.clip) copyArea(r);
    }
    // Touched is skipped when every clip rectangle missed the transfer.
    if (!written.isEmpty()) dst->Touched(written);
    return true;
}

}  // namespace

// The one transfer routine: destination rectangle in logical coordinates of dest, source
// rectangle in pixels of src (top row 0; nullptr when the operation takes no source).
bool Transfer(HDC dest, int x, int y, int w, int h, const DibBitmap* src, int64_t xs, int64_t ys, int64_t ws,
              int64_t hs, DWORD rop, bool stretch)
{
    if (!IsLiveDC(dest)) return false;
    // The ternary raster code sits in bits 16 to 23 of the rop value.
    const uint8_t rop3 = static_cast<uint8_t>(rop >> 16);
    const bool needSrc = UsesSource(rop3);
    // A rop that reads the source fails without one. Rops that ignore the source accept a null
    // src.
    if (needSrc && src == nullptr) return false;
    // A zero extent succeeds with nothing drawn.
    if (w == 0 || h == 0) return true;
    // Without stretching, the source extent equals the destination extent.
    if (!stretch) {
        ws = w;
        hs = h;
    }
    if (ws == 0 || hs == 0) return true;
    DibBitmap* dst = DCBitmap(dest);
    // Without a bitmap behind the DC the call reports success and draws nothing.
    if (dst == nullptr) return true;  // the screen keeps nothing

    QTransform t = DCWorldTransform(dest);
    Span1 dx = LogicalSpan(x, w), dy = LogicalSpan(y, h);
    // Without rotation or shear, each axis is mapped on its own and keeps pixel identity,
    // including any mirroring.
    if (t.m12() == 0 && t.m21() == 0) {
        dx = MapSpan(dx, t.m11(), t.dx());
        dy = MapSpan(dy, t.m22(), t.dy());
    } else {
        // Rotated or sheared: the bounding box of the transformed rectangle.
        QRectF b = t.mapRect(QRectF(std::min(x, x + w), std::min(y, y + h), std::abs(w), std::abs(h)));
        // The bounding box loses the transform's own reversal, so mirroring follows only the signs
        // of the requested extents.
        dx = Span1{std::llround(b.left()), std::llround(b.right()), w < 0};
        dy = Span1{std::llround(b.top()), std::llround(b.bottom()), h < 0};
    }
    Span1 sx = LogicalSpan(xs, ws), sy = LogicalSpan(ys, hs);
    if (dx.Len() <= 0 || dy.Len() <= 0 || sx.Len() <= 0 || sy.Len() <= 0) return true;
    // A destination side longer than 1 << 26 pixels fails the call instead of allocating
    // per-column tables of that size.
    if (dx.Len() > (1 << 26) || dy.Len() > (1 << 26)) return false;
    // Mirroring is relative: a reversed destination and a reversed source cancel out.
    const bool mirrorX = dx.mirror != sx.mirror, mirrorY = dy.mirror != sy.mirror;
    const int64_t dw = dx.Len(), dh = dy.Len(), sw = sx.Len(), sh = sy.Len();

    // The origin is clamped to half the int range so that it fits the int-based QRect.
    QRect devRect(static_cast<int>(std::clamp<int64_t>(dx.lo, INT32_MIN / 2, INT32_MAX / 2)),
                  static_cast<int>(std::clamp<int64_t>(dy.lo, INT32_MIN / 2, INT32_MAX / 2)),
                  static_cast<int>(dw), static_cast<int>(dh));
    // The raw copy needs SRCCOPY at 1:1 without mirroring and a source origin that fits in an int.
    if (rop == SRCCOPY && src && dw == sw && dh == sh && !mirrorX && !mirrorY && sx.lo >= INT32_MIN / 2 &&
        sx.lo <= INT32_MAX / 2 && sy.lo >= INT32_MIN / 2 && sy.lo <= INT32_MAX / 2 &&
        FastCopy(dest, devRect, *src, static_cast<int>(sx.lo), static_cast<int>(sy.lo)))
        return true;
    // The second fast path may decline as well, and then the general per-pixel loop below runs.
    if (rop == SRCCOPY && src &&
        FastStretch(dest, devRect, dx.lo, dy.lo, dw, dh, mirrorX, mirrorY, *src, sx.lo, sy.lo, sw, sh))
        return true;

    // target.Rect() is the paintable part of devRect, and Origin() is the device position of pixel
    // (0,0) of target.Image(). Row and column indexes below subtract it.
    PaintTarget target(dest, devRect);
    if (target.IsEmpty()) return true;
    const QRect tr = target.Rect();
    const QPoint o = target.Origin();
    QImage& img = target.Image();
    const int mode = dest->s.stretchMode;
    // Shrinking is decided per axis, and it selects range sampling below.
    const bool shrinkX = sw > dw, shrinkY = sh > dh;

    // Source column range of each visible destination column (relative indexes into the span).
    const int cols = tr.width();
    std::vector<int64_t> c0(static_cast<size_t>(cols)), c1(static_cast<size_t>(cols));
    for (int i = 0; i < cols; ++i) {
        int64_t k = (tr.left() + i) - dx.lo;
        // When mirrored, destination column k reads from the opposite end of the source span.
        if (mirrorX) k = dw - 1 - k;
        // When shrinking in any mode except COLORONCOLOR, column k covers source columns k*sw/dw
        // up to (k+1)*sw/dw, and at least one. With sw 10 and dw 4 the ranges are [0,2), [2,5),
        // [5,7) and [7,10).
        if (shrinkX && mode != COLORONCOLOR) {
            c0[static_cast<size_t>(i)] = k * sw / dw;
            c1[static_cast<size_t>(i)] = std::max(c0[static_cast<size_t>(i)] + 1, (k + 1) * sw / dw);
        } else {
            // Otherwise the centre of each destination pixel picks one source column. With sw 3
            // and dw 6, columns 0..5 read 0, 0, 1, 1, 2, 2.
            c0[static_cast<size_t>(i)] = (2 * k + 1) * sw / (2 * dw);
            c1[static_cast<size_t>(i)] = c0[static_cast<size_t>(i)] + 1;
        }
    }
    const BrushObj* brush = dest->s.brush;
    // These are the pattern colour of the selected brush and the background colour used by hatches
    // and null brushes.
    const uint32_t patRgb = RefToRgb(brush->color);
    const uint32_t bkRgb = RefToRgb(dest->s.bkColor);
    // The buffer holds a whole source row as RGB, indexed by absolute source column.
    std::vector<uint32_t> srcRow(needSrc ? static_cast<size_t>(src->width) : 0);
    std::vector<uint32_t> acc(static_cast<size_t>(cols));
    // Per-channel sums and counts exist only for HALFTONE with a source. Their presence is what
    // selects averaging below.
    std::vector<uint32_t> sum(needSrc && mode == HALFTONE ? static_cast<size_t>(cols) * 3 : 0);
    std::vector<uint32_t> cnt(sum.empty() ? 0 : static_cast<size_t>(cols));
    // valid marks the columns that received at least one source pixel in the current row.
    std::vector<uint8_t> valid(static_cast<size_t>(cols));

    for (int row = tr.top(); row <= tr.bottom(); ++row) {
        // The target image is read as 32-bit pixels, one per device column.
        auto* line = reinterpret_cast<uint32_t*>(img.scanLine(row - o.y()));
        if (needSrc) {
            // Rows map through the same rule as columns, including mirroring.
            int64_t k = row - dy.lo;
            if (mirrorY) k = dh - 1 - k;
            int64_t r0, r1;
            if (shrinkY && mode != COLORONCOLOR) {
                r0 = k * sh / dh;
                r1 = std::max(r0 + 1, (k + 1) * sh / dh);
            } else {
                r0 = (2 * k + 1) * sh / (2 * dh);
                r1 = r0 + 1;
            }
            // Accumulators are reset for each destination row, because a row may combine several
            // source rows.
            std::fill(valid.begin(), valid.end(), 0);
            std::fill(sum.begin(), sum.end(), 0u);
            std::fill(cnt.begin(), cnt.end(), 0u);
            // Only the rows and columns of the span that lie inside the source: a shrinking span
            // may be far larger than the bitmap.
            r0 = std::max(r0, -sy.lo);
            // The row range is clamped to the source bitmap, relative to sy.lo.
            r1 = std::min(r1, int64_t{src->height} - sy.lo);
            // cLo and cHi are the source bitmap's column bounds expressed as indexes into the
            // span.
            const int64_t cLo = -sx.lo, cHi = int64_t{src->width} - sx.lo;
            for (int64_t r = r0; r < r1; ++r) {
                int64_t syy = sy.lo + r;
                if (syy < 0 || syy >= src->height) continue;
                // The whole source row is converted once and then shared by every destination
                // column.
                ReadRowRGB(*src, static_cast<int32_t>(syy), 0, src->width, srcRow.data());
                for (int i = 0; i < cols; ++i) {
                    const int64_t cEnd = std::min(c1[static_cast<size_t>(i)], cHi);
                    for (int64_t c = std::max(c0[static_cast<size_t>(i)], cLo); c < cEnd; ++c) {
                        int64_t sxx = sx.lo + c;
                        if (sxx < 0 || sxx >= src->width) continue;
                        uint32_t v = srcRow[static_cast<size_t>(sxx)];
                        uint32_t& a = acc[static_cast<size_t>(i)];
                        // HALFTONE adds each channel separately.
                        if (!sum.empty()) {
                            sum[static_cast<size_t>(i) * 3] += (v >> 16) & 0xFF;
                            sum[static_cast<size_t>(i) * 3 + 1] += (v >> 8) & 0xFF;
                            sum[static_cast<size_t>(i) * 3 + 2] += v & 0xFF;
                            cnt[static_cast<size_t>(i)]++;
                        } else if (!valid[static_cast<size_t>(i)]) {
                            // The first contributing pixel seeds the result. After that,
                            // BLACKONWHITE ANDs the pixels, WHITEONBLACK ORs them, and any other
                            // mode keeps the first.
                            a = v;
                        } else if (mode == BLACKONWHITE) {
                            a &= v;
                        } else if (mode == WHITEONBLACK) {
                            a |= v;
                        }
                        valid[static_cast<size_t>(i)] = 1;
                    }
                }
            }
            if (!sum.empty())
                for (int i = 0; i < cols; ++i) {
                    uint32_t n = cnt[static_cast<size_t>(i)];
                    if (n == 0) continue;
                    const uint32_t* s3 = &sum[static_cast<size_t>(i) * 3];
                    // Each channel gets a rounded average. For example, 10 and 13 give (23 + 1) /
                    // 2 = 12.
                    acc[static_cast<size_t>(i)] = (((s3[0] + n / 2) / n) << 16) | (((s3[1] + n / 2) / n) << 8) | ((s3[2] + n / 2) / n);
                }
        }
        for (int i = 0; i < cols; ++i) {
            // Columns whose span falls entirely outside the source keep their destination pixel.
            if (needSrc && !valid[static_cast<size_t>(i)]) continue;  // outside the source: untouched
            uint32_t& px = line[i + tr.left() - o.x()];
            uint32_t pat = 0;
            if (UsesPattern(rop3)) {
                // A null brush yields the background colour. A hatch yields the brush colour on
                // hatch pixels and the background elsewhere, with coordinates taken relative to
                // the brush origin.
                if (brush->style == BS_NULL)
                    pat = RefToRgb(dest->s.bkColor);
                else if (brush->style == BS_HATCHED)
                    pat = HatchOn(brush->hatch, tr.left() + i - dest->s.brushOrigin.X, row - dest->s.brushOrigin.Y)
                              ? patRgb
                              : bkRgb;
                else
                    pat = patRgb;
            }
            // The rop works on the low 24 bits only, and the result is stored fully opaque.
            px = 0xFF000000u | ApplyRop3(rop3, pat, needSrc ? acc[static_cast<size_t>(i)] : 0, px & 0xFFFFFF);
        }
    }
    // Commit writes the painted image back to the destination.
    target.Commit();
    return true;
}

// A DIB over a caller's memory (not owned).
bool MakeDibView(const BITMAPINFO* info, const void* bits, UINT usage, DibBitmap& view)
{
    // biSize must be at least 40, the size of a BITMAPINFOHEADER.
    if (info == nullptr || bits == nullptr || info->bmiHeader.biSize < 40) return false;
    const BITMAPINFOHEADER& h = info->bmiHeader;
    // A negative height means top-down rows. INT32_MIN is refused because its negation overflows.
    if (h.biWidth <= 0 || h.biHeight == 0 || h.biHeight == INT32_MIN) return false;
    if (h.biBitCount != 1 && h.biBitCount != 4 && h.biBitCount != 8 && h.biBitCount != 16 && h.biBitCount != 24 &&
        h.biBitCount != 32)
        return false;
    // Bitfield masks are accepted only for 16- and 32-bit depths.
    if (h.biCompression != BI_RGB && !(h.biCompression == BI_BITFIELDS && (h.biBitCount == 16 || h.biBitCount == 32)))
        return false;
    view.width = h.biWidth;
    view.height = h.biHeight < 0 ? -h.biHeight : h.biHeight;
    view.topDown = h.biHeight < 0;
    view.bitCount = h.biBitCount;
    view.stride = DibStride(view.width, view.bitCount);
    // Images over 2^31 bytes are refused.
    if (static_cast<int64_t>(view.stride) * view.height > (int64_t{1} << 31)) return false;
    // The view points into the caller's memory, and callers clear bits before view goes out of
    // scope.
    view.bits = const_cast<uint8_t*>(static_cast<const uint8_t*>(bits));
    if (h.biBitCount <= 8) {
        // A nonzero biClrUsed is capped at 2^bitCount, and zero means a full table. For example, 8
        // bits with biClrUsed 300 gives 256 entries.
        uint32_t n = h.biClrUsed ? std::min<uint32_t>(h.biClrUsed, 1u << h.biBitCount) : (1u << h.biBitCount);
        if (usage == DIB_PAL_COLORS) {
            // With DIB_PAL_COLORS the table in info is not read, and the default colours stand in
            // for it.
            view.colors = DefaultColors(h.biBitCount);
            view.colors.resize(n);
        } else {
            view.colors.assign(info->bmiColors, info->bmiColors + n);
        }
    }
    if (h.biCompression == BI_BITFIELDS) {
        // The three masks are read from the memory where bmiColors begins.
        std::memcpy(view.masks, info->bmiColors, sizeof view.masks);
        // Any zero mask makes the header invalid.
        if (view.masks[0] == 0 || view.masks[1] == 0 || view.masks[2] == 0) return false;
    }
    return true;
}

}  // namespace gdi

using namespace gdi;

BOOL BitBlt(HDC dest, int x, int y, int width, int height, HDC src, int xSrc, int ySrc, DWORD rop)
{
    // A dead or bitmap-less source DC becomes a null source, which fails only for rops that read
    // the source.
    const DibBitmap* s = IsLiveDC(src) ? DCBitmap(src) : nullptr;
    return Transfer(dest, x, y, width, height, s, xSrc, ySrc, width, height, rop, false) ? 1 : 0;
}

BOOL StretchBlt(HDC dest, int xDest, int yDest, int wDest, int hDest, HDC src, int xSrc, int ySrc, int wSrc,
                int hSrc, DWORD rop)
{
    const DibBitmap* s = IsLiveDC(src) ? DCBitmap(src) : nullptr;
    return Transfer(dest, xDest, yDest, wDest, hDest, s, xSrc, ySrc, wSrc, hSrc, rop, true) ? 1 : 0;
}

BOOL PatBlt(HDC dc, int x, int y, int width, int height, DWORD rop)
{
    // PatBlt refuses any rop that reads a source.
    if (UsesSource(static_cast<uint8_t>(rop >> 16))) return 0;
    return Transfer(dc, x, y, width, height, nullptr, 0, 0, width, height, rop, false) ? 1 : 0;
}

int StretchDIBits(HDC dest, int xDest, int yDest, int wDest, int hDest, int xSrc, int ySrc, int wSrc, int hSrc,
                  const void* bits, const BITMAPINFO* info, UINT usage, DWORD rop)
{
    DibBitmap view;
    if (!MakeDibView(info, bits, usage, view)) return 0;
    // The source y of a bottom-up DIB counts from its bottom row.
    int64_t top = ySrc;
    if (!view.topDown) {
        Span1 s = LogicalSpan(ySrc, hSrc);
        int64_t lo = view.height - s.hi, hi = view.height - s.lo;
        top = hSrc >= 0 ? lo : hi - 1;
    }
    bool ok = Transfer(dest, xDest, yDest, wDest, hDest, &view, xSrc, top, wSrc, hSrc, rop, true);
    view.bits = nullptr;
    // On success the result is the number of source rows, |hSrc|.
    return ok ? std::abs(hSrc) : 0;
}

int SetDIBitsToDevice(HDC dest, int xDest, int yDest, DWORD width, DWORD height, int xSrc, int ySrc,
                      UINT startScan, UINT lines, const void* bits, const BITMAPINFO* info, UINT usage)
{
    DibBitmap view;
    if (!MakeDibView(info, bits, usage, view)) return 0;
    // startScan may equal the height, and the capped line count then becomes zero.
    if (width > INT32_MAX || height > INT32_MAX || startScan > static_cast<UINT>(view.height)) return 0;
    // The bits hold only `lines` rows starting at startScan (from the bottom of a bottom-up DIB).
    lines = std::min<UINT>(lines, static_cast<UINT>(view.height) - startScan);
    if (lines == 0) return 0;
    // The band shares the caller's memory and format but has only lines rows, so rows outside it
    // are never read.
    DibBitmap band;
    band.width = view.width;
    band.height = static_cast<int32_t>(lines);
    band.topDown = view.topDown;
    band.bitCount = view.bitCount;
    band.stride = view.stride;
    band.bits = view.bits;
    band.colors = view.colors;
    std::copy(std::begin(view.masks), std::end(view.masks), band.masks);
    // In full-DIB coordinates the band covers bottom-based rows [startScan, startScan + lines).
    const int64_t fullH = view.height;
    const int64_t w = static_cast<int64_t>(width), h = static_cast<int64_t>(height);
    // For a bottom-up DIB, ySrc counts from the bottom. With fullH 100, ySrc 10 and h 20, the top
    // row is 70.
    int64_t topFull = view.topDown ? ySrc : fullH - ySrc - h;  // top row of the source rectangle
    int64_t bandTop = view.topDown ? static_cast<int64_t>(startScan) : fullH - startScan - lines;
    bool ok = Transfer(dest, xDest, yDest, static_cast<int>(w), static_cast<int>(h), &band, xSrc, topFull - bandTop, w, h,
                       SRCCOPY, false);
    band.bits = nullptr;
    view.bits = nullptr;
    // The result is the number of lines the bits held, not the number drawn.
    return ok ? static_cast<int>(lines) : 0;
}

int GetDIBits(HDC dc, HBITMAP bitmap, UINT startScan, UINT scanLines, void* bits, BITMAPINFO* info, UINT /*usage*/)
{
    DibBitmap* b = AsBitmap(bitmap);
    if (!IsLiveDC(dc) || b == nullptr || info == nullptr || info->bmiHeader.biSize < 40) return 0;
    BITMAPINFOHEADER& h = info->bmiHeader;
    // A null bits pointer with biBitCount 0 is a format query: the header is filled with the
    // bitmap's own layout.
    if (bits == nullptr && h.biBitCount == 0) {
        // Fill the header with the bitmap's own format.
        h.biWidth = b->width;
        h.biHeight = b->height;
        h.biPlanes = 1;
        h.biBitCount = static_cast<uint16_t>(b->bitCount);
        h.biCompression = BI_RGB;
        h.biSizeImage = static_cast<uint32_t>(b->stride) * static_cast<uint32_t>(b->height);
        h.biClrUsed = 0;
        return b->height;
    }
    if (h.biBitCount != 1 && h.biBitCount != 4 && h.biBitCount != 8 && h.biBitCount != 16 && h.biBitCount != 24 &&
        h.biBitCount != 32)
        return 0;
    // Output formats other than BI_RGB are refused.
    if (h.biCompression != BI_RGB) return 0;
    const bool topDown = h.biHeight < 0;
    h.biWidth = b->width;
    // The caller's orientation choice is kept, and the size comes from the bitmap.
    h.biHeight = topDown ? -b->height : b->height;
    h.biPlanes = 1;
    h.biSizeImage = static_cast<uint32_t>(DibStride(b->width, h.biBitCount)) * static_cast<uint32_t>(b->height);
    std::vector<RGBQUAD> colors;
    if (h.biBitCount <= 8) {
        // The bitmap's own palette is reused only at equal depth, and defaults are used otherwise.
        // The full 2^bitCount entries are written into bmiColors.
        colors = (h.biBitCount == b->bitCount) ? b->colors : DefaultColors(h.biBitCount);
        colors.resize(size_t{1} << h.biBitCount);
        std::copy(colors.begin(), colors.end(), info->bmiColors);
        h.biClrUsed = 0;
    }
    // With bits null only the header and colour table are filled.
    if (bits == nullptr) return b->height;
    if (startScan >= static_cast<UINT>(b->height)) return 0;
    // n counts rows from startScan, capped at the bitmap's height.
    UINT n = std::min<UINT>(scanLines, static_cast<UINT>(b->height) - startScan);
    DibBitmap out;
    out.width = b->width;
    out.height = static_cast<int32_t>(n);
    out.bitCount = h.biBitCount;
    out.stride = DibStride(b->width, h.biBitCount);
    out.topDown = topDown;
    out.bits = static_cast<uint8_t*>(bits);
    out.colors = std::move(colors);
    std::vector<uint32_t> row(static_cast<size_t>(b->width));
    // With the same indexed depth, rows are copied byte for byte and need no palette lookup.
    const bool sameIndexes = h.biBitCount == b->bitCount && h.biBitCount <= 8;
    for (UINT k = 0; k < n; ++k) {
        // Row k of the output band, and its row in the bitmap (top row 0).
        int32_t outY = static_cast<int32_t>(topDown ? k : n - 1 - k);
        // startScan counts from the bottom of the bitmap. With height 100 and startScan 10, band
        // row k = 0 is bitmap row 89.
        int32_t srcY = static_cast<int32_t>(topDown ? startScan + k : b->height - 1 - (startScan + k));
        if (sameIndexes) {
            std::memcpy(out.Row(outY), b->Row(srcY), static_cast<size_t>(out.stride));
        } else {
            // Other depths go through RGB, converting from the bitmap's format to the requested
            // one.
            ReadRowRGB(*b, srcY, 0, b->width, row.data());
            WriteRowRGB(out, outY, 0, b->width, row.data());
        }
    }
    out.bits = nullptr;
    return static_cast<int>(n);
}

int SetDIBits(HDC /*dc*/, HBITMAP bitmap, UINT startScan, UINT scanLines, const void* bits, const BITMAPINFO* info,
              UINT usage)
{
    DibBitmap* b = AsBitmap(bitmap);
    DibBitmap view;
    // Stock bitmaps are never written.
    if (b == nullptr || b->stock || !MakeDibView(info, bits, usage, view)) return 0;
    // The input width must equal the bitmap's width, because whole rows are converted.
    if (view.width != b->width || startScan >= static_cast<UINT>(b->height)) {
        view.bits = nullptr;
        return 0;
    }
    // n is the smallest of the requested lines, the rows left above startScan and the rows the
    // input holds.
    UINT n = std::min<UINT>({scanLines, static_cast<UINT>(b->height) - startScan, static_cast<UINT>(view.height)});
    std::vector<uint32_t> row(static_cast<size_t>(b->width));
    for (UINT k = 0; k < n; ++k) {
        // Input row k is counted from the bottom of a bottom-up DIB, and it lands at the bitmap
        // row startScan + k counted from the bottom.
        int32_t inY = static_cast<int32_t>(view.topDown ? k : view.height - 1 - k);
        int32_t dstY = static_cast<int32_t>(view.topDown ? startScan + k : b->height - 1 - (startScan + k));
        ReadRowRGB(view, inY, 0, b->width, row.data());
        WriteRowRGB(*b, dstY, 0, b->width, row.data());
        // Each converted row is reported as changed.
        b->Touched(QRect(0, dstY, b->width, 1));
    }
    view.bits = nullptr;
    return static_cast<int>(n);
}

}  // namespace plat

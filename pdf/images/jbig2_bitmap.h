// The JBIG2 decoder's bitmap (one bit per pixel, 1 = black, rows top down), its composition
// operators and the factory that owns every bitmap of a decode and accounts for its memory.
#pragma once

#include "pdf/images/jbig2_stream.h"
#include "platform/memory_advice.h"

#include <algorithm>

namespace pdf {

class TArithmeticDecoderStats;
struct THuffmanTable;

// Parameters of text region decoding (T.88 6.4).
struct TTextRegionParams {
    bool Huffman = false;
    bool Refine = false;
    int16_t RATx[2] = {0, 0};
    int16_t RATy[2] = {0, 0};
    int32_t RTemplate = 0;
    const THuffmanTable* RSIZE = nullptr;
    const THuffmanTable* RDY = nullptr;
    const THuffmanTable* RDX = nullptr;
    const THuffmanTable* RDH = nullptr;
    const THuffmanTable* RDW = nullptr;
    const THuffmanTable* DT = nullptr;
    const THuffmanTable* DS = nullptr;
    const THuffmanTable* FS = nullptr;
    int32_t SBDSOFFSET = 0;
    int32_t REFCORNER = 0;  // 0 bottom left, 1 top left, 2 bottom right, 3 top right
    bool TRANSPOSED = false;
    int32_t SBCOMBOP = 0;
    uint8_t SBDEFPIXEL = 0;
    const std::vector<TJBIG2Bitmap*>* Symbols = nullptr;
    int32_t SBSYMCODELEN = 0;
    const THuffmanTable* SymbolIDTable = nullptr;  // nil: SBSYMCODELEN bits per ID
    int64_t SBNUMSYMS = 0;
    int32_t LOGSBSTRIPS = 0;
    int64_t SBNUMINSTANCES = 0;
    // The region coordinates of the bitmap's top-left corner, when it holds only part of it.
    int64_t OriginX = 0;
    int64_t OriginY = 0;
};

// A bitmap of one bit per pixel: rows of (width + 7) / 8 bytes, the leftmost pixel in the most
// significant bit, 1 = black. The bits past the width in a row's last byte are always 0.
// A large page may instead be kept as the pixel array of a one-bit BMP file (see
// TJBIG2BitmapFactory::CreateFilePage): rows bottom-up, padded with zeros to 4 bytes, so that
// the file that delivers it is the page itself.
class TJBIG2Bitmap : public plat::TObject {
public:
    int32_t Width() const { return FWidth; }
    int32_t Height() const { return FHeight; }
    // Bytes of pixels in a row, (width + 7) / 8.
    size_t Stride() const { return FStride; }
    // The packed row y.
    uint8_t* GetRow(int32_t y) { return FFirstRow + static_cast<ptrdiff_t>(y) * FStep; }
    const uint8_t* GetRow(int32_t y) const { return FFirstRow + static_cast<ptrdiff_t>(y) * FStep; }
    // Whether the rows lie in a BMP file's pixel array.
    bool InFile() const { return !FFile.Empty(); }

    // 0 outside the bitmap.
    uint8_t GetPixel(int64_t x, int64_t y) const
    {
        if (x < 0 || y < 0 || x >= FWidth || y >= FHeight) return 0;
        return static_cast<uint8_t>((GetRow(static_cast<int32_t>(y))[x >> 3] >> (7 - (x & 7))) & 1u);
    }
    // Ignored outside the bitmap.
    void SetPixel(int64_t x, int64_t y, uint8_t v)
    {
        if (x < 0 || y < 0 || x >= FWidth || y >= FHeight) return;
        uint8_t& b = GetRow(static_cast<int32_t>(y))[x >> 3];
        const uint8_t m = static_cast<uint8_t>(0x80u >> (x & 7));
        b = v ? static_cast<uint8_t>(b | m) : static_cast<uint8_t>(b & ~m);
    }
    // out[i] = pixel (x + i, y) for i in 0..count-1, one byte each; 0 outside the bitmap.
    void UnpackRow(int32_t y, int64_t x, int64_t count, uint8_t* out) const;
    // Sets row y from Width bytes of 0 or 1.
    void PackRow(int32_t y, const uint8_t* in);
    void Fill(uint8_t v);
    void CopyRow(int32_t to, int32_t from);
    // A new bitmap of the given size holding the rectangle whose top-left corner is (x, y);
    // pixels outside this bitmap read as 0.
    TJBIG2Bitmap* Extract(int64_t x, int64_t y, int32_t height, int32_t width);
    // Adds rows up to newHeight, filled with v.
    void ExpandHeight(int32_t newHeight, uint8_t v);
    // Combines source into this bitmap with its top-left corner at (x, y): 0 OR, 1 AND, 2 XOR,
    // 3 XNOR, 4 REPLACE; other operators change nothing. Parts outside this bitmap are clipped.
    void Combine(const TJBIG2Bitmap& source, int64_t x, int32_t op, int64_t y)
    {
        CombineColumns(source, 0, source.Width(), x, op, y);
    }
    // Combine with only columns sourceX .. sourceX + width - 1 of source, the first of them at x.
    void CombineColumns(const TJBIG2Bitmap& source, int64_t sourceX, int64_t width, int64_t x, int32_t op, int64_t y);
    // Hands the packed rows over (Stride bytes each, top row first); the bitmap is left empty.
    // Not for a bitmap in a file.
    std::vector<uint8_t> ReleaseRows();
    // Hands the BMP file over (headers not yet written) of a bitmap in a file; the bitmap is
    // left empty.
    plat::TLargeBytes ReleaseFile();
    // The packed rows, for a decoder that writes them whole; ClearPadding after it. Not for a
    // bitmap in a file.
    std::vector<uint8_t>& PackedRows()
    {
        if (InFile()) JBIG2Fail("JBIG2 page held in a file");
        return FData;
    }
    // Clears the bits past the width in every row's last byte.
    void ClearPadding();

    int32_t BitmapNumber() const { return FBitmapNumber; }
    void SetBitmapNumber(int32_t n) { FBitmapNumber = n; }
    TJBIG2BitmapFactory& Factory() const { return *FFactory; }

    // Generic region decoding (T.88 6.2) into this bitmap, which must be all 0: arithmetic with
    // the decoder's generic statistics, or MMR over mmrDataLength bytes (negative: a gray-scale
    // bitplane ended by EOFB). atx/aty hold 4 adaptive pixels (1 used by templates 1 to 3).
    void ReadGenericRegion(bool mmr, int32_t tmpl, int64_t mmrDataLength, const int16_t* aty,
                           const int16_t* atx, const TJBIG2Bitmap* skip, bool useSkip, bool tpgdon);
    // Generic refinement decoding (T.88 6.3) against reference; this bitmap must be all 0.
    void ReadRefinementRegion(int32_t tmpl, bool tpgron, const int16_t* raty, const int16_t* ratx,
                              int64_t dy, int64_t dx, const TJBIG2Bitmap& reference);
    // Text region decoding (T.88 6.4) into this bitmap.
    void ReadTextRegion(const TTextRegionParams& p);

private:
    friend class TJBIG2BitmapFactory;
    TJBIG2Bitmap(TJBIG2BitmapFactory* factory, int32_t width, int32_t height);
    // In a file of head bytes and then the rows, all zero.
    TJBIG2Bitmap(TJBIG2BitmapFactory* factory, int32_t width, int32_t height, size_t head);
    void Forget();

    TJBIG2BitmapFactory* FFactory;
    int32_t FWidth;
    int32_t FHeight;
    size_t FStride;
    int32_t FBitmapNumber = 0;
    std::vector<uint8_t> FData;
    plat::TLargeBytes FFile;
    // Row y starts at FFirstRow + y * FStep.
    uint8_t* FFirstRow = nullptr;
    ptrdiff_t FStep = 0;
};

// Makes every bitmap of one decode and frees them all together. It also keeps the decode's two
// budgets: bytes of bitmaps, tables and kept segments (the smaller of the engine's decoded-stream
// and image-buffer limits, bitmaps counted at one bit per pixel) and units of work (pixels
// decoded or combined, symbols and instances handled), so that no input can exhaust memory or
// run for long.
class TJBIG2BitmapFactory : public plat::TObject {
public:
    // Most units of work one decode may do: some 300 million pixels decoded (a 16384 x 16384
    // region coded pixel by pixel, with its page), about two seconds, whatever the data and
    // their declared sizes. A pixel coded in its context is a unit; a
    // byte of packed rows composed, or copied by typical prediction, a quarter. A decode under a lowered byte limit
    // gets proportionally less (twice the pixels the limit holds).
    static constexpr int64_t kMaxWork = int64_t(9) << 25;

    TJBIG2BitmapFactory(TArithmeticDecoder* arith, THuffmanDecoder* huffman, TMMRDecoder* mmr);

    // A new all-zero bitmap; raises EJBIG2Error for a negative size or one beyond the budget.
    TJBIG2Bitmap* Create(int64_t width, int64_t height);
    // Create, the rows kept as the pixel array of a one-bit BMP file with head bytes in front
    // for its headers; the pages no row of which is ever written cost no memory. For a page of
    // fixed height: the bitmap never grows.
    TJBIG2Bitmap* CreateFilePage(int64_t width, int64_t height, size_t head);
    void SetDecoders(TArithmeticDecoder* arith, THuffmanDecoder* huffman, TMMRDecoder* mmr);
    TArithmeticDecoder* Arith() const { return FArith; }
    THuffmanDecoder* Huffman() const { return FHuffman; }
    TMMRDecoder* MMR() const { return FMMR; }

    // Accounts for bytes the decode keeps; raises EJBIG2Error beyond the budget.
    void AllocateBytes(int64_t bytes);
    // Checks that a temporary buffer of that many bytes fits beside what the decode keeps.
    void CheckScratch(int64_t bytes)
    {
        if (bytes < 0 || bytes > FByteLimit - FBytes) JBIG2Fail("JBIG2 decoding exceeds its memory limit");
    }
    // Accounts for work; raises EJBIG2Error beyond the budget.
    void ChargeWork(int64_t units)
    {
        FWork += units;
        if (FWork > FWorkLimit) JBIG2Fail("JBIG2 decoding exceeds its work limit");
    }
    // Checks, before anything is made for it, that the work of a step fits what is left.
    void CheckWork(int64_t units) const
    {
        if (units < 0 || units > FWorkLimit - FWork) JBIG2Fail("JBIG2 decoding exceeds its work limit");
    }
    int64_t BytesUsed() const { return FBytes; }
    int64_t WorkUsed() const { return FWork; }

    // Records a page read (height -1: unknown, so unbounded).
    void NotePage(int64_t width, int64_t height)
    {
        const int64_t side = height < 0 ? int64_t(0x7FFFFFFF) : std::max(width, height);
        FLargestPageSide = std::max(FLargestPageSide, side);
    }
    // A symbol, a pattern, a refined symbol instance or an intermediate region may be no larger
    // than the longest side of the pages read so far, whichever way a text region turns it: no
    // page could show more of it. Before any page is read, the other budgets alone bound it.
    void CheckSymbolSize(int64_t width, int64_t height, const char* message = "JBIG2 symbol larger than any page") const
    {
        if (FLargestPageSide >= 0 && (width > FLargestPageSide || height > FLargestPageSide)) JBIG2Fail(message);
    }

private:
    std::vector<std::unique_ptr<TJBIG2Bitmap>> FList;
    TArithmeticDecoder* FArith;
    THuffmanDecoder* FHuffman;
    TMMRDecoder* FMMR;
    int64_t FBytes = 0;
    int64_t FByteLimit;
    int64_t FWork = 0;
    int64_t FWorkLimit;
    int64_t FLargestPageSide = -1;
};

}  // namespace pdf

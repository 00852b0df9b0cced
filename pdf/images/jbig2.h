// The engine-facing JBIG2 decoder (ITU-T T.88): decodes the JBIG2Decode data of a PDF image,
// with its optional JBIG2Globals data, and hands out page 1 row by row, as it keeps it (one bit
// per pixel) or one byte per pixel.
#pragma once

#include "platform/memory_advice.h"
#include "platform/object.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace pdf {

using TJBIG2ByteArray = std::vector<uint8_t>;
class TJBIG2Globals;
class TFilterSource;
class TCodecInput;
class TJBIG2StreamDecoder;

class TZRLJBIG2Decoder : public plat::TObject {
public:
    TZRLJBIG2Decoder() = default;

    // Decodes Data (the filtered stream data) with Globals (the decoded JBIG2Globals stream,
    // possibly empty). True when page 1 was decoded and is at least 1 x 1 pixel; damaged or
    // hostile data gives false and leaves the size and rows as they were.
    bool DecodeWithGlobals(const TJBIG2ByteArray& Data, const TJBIG2ByteArray& Globals);
    // DecodeWithGlobals with empty globals.
    bool Decode(const TJBIG2ByteArray& Data);
    // Decodes Data with globals decoded before (nil: none), as DecodeWithGlobals does.
    bool DecodeWithSharedGlobals(const TJBIG2ByteArray& Data, const std::shared_ptr<const TJBIG2Globals>& Globals);
    // The same for the data Data makes, made only as far as the segments go: a header, then the
    // data its length declares, and so on to the end-of-file segment, the end of the data or the
    // first error; nothing past what was read is made (a generic region of unknown length: past
    // its end). Data in the JBIG2 file format are made whole first.
    bool DecodeWithSharedGlobals(TCodecInput& Data, const std::shared_ptr<const TJBIG2Globals>& Globals);

    // Decodes the segments of a JBIG2Globals stream, read from Source only as far as they hold,
    // for any number of images to share, on any thread; nil when the data are damaged or do not
    // fit the decoder's budgets. Data without segments give globals that change nothing.
    static std::shared_ptr<const TJBIG2Globals> DecodeGlobals(TFilterSource& Source);
    // The bytes decoded globals hold.
    static int64_t GlobalsBytes(const TJBIG2Globals& Globals);

    // A page of fixed height and more than MinPixels pixels is decoded straight into the pixel
    // array of a one-bit BMP file with HeadBytes in front for its headers (rows bottom-up, each
    // padded with zeros to 4 bytes), so that the file that carries it out is the page itself:
    // see PageFile. MinPixels below 0 (the default): every page is kept packed.
    void SetFilePages(int64_t MinPixels, size_t HeadBytes)
    {
        FFilePagePixels = MinPixels;
        FFileHead = HeadBytes;
    }

    // The page size; 0 until a page was decoded.
    int32_t Width() const { return FWidth; }
    int32_t Height() const { return FHeight; }

    // Sets Bytes to Width bytes: row Row of the page (one byte per pixel, 0 or 1, 1 = black, top
    // row first) and true for a Row in 0..Height-1, else Width zero bytes and false.
    bool GetScanline(int32_t Row, TJBIG2ByteArray& Bytes) const;
    // Row Row (0..Height-1) of the page as it is kept: RowBytes bytes, one bit per pixel, the
    // leftmost in the most significant bit, 1 = black, the bits past Width 0.
    const uint8_t* PackedRow(int32_t Row) const { return FFirstRow + static_cast<ptrdiff_t>(Row) * FStep; }
    size_t RowBytes() const { return FRowBytes; }
    // The BMP file holding the page (see SetFilePages), its headers not written; empty when the
    // page is kept packed. Whoever moves it out takes the rows with it: PackedRow is then void.
    plat::TLargeBytes& PageFile() { return FFile; }
    // Moves a page kept packed into its file (see SetFilePages, whose head size it takes), bottom
    // row first, the memory of the rows moved going back to the system as the move goes, so that
    // the page is held about once. Raises std::bad_alloc when the file cannot be had; the page
    // then stays as it was.
    void MoveToFile();

private:
    // The page decoded by read (a TJBIG2StreamDecoder::Decode of the data) with the globals.
    template <class TRead>
    bool DecodePage(const std::shared_ptr<const TJBIG2Globals>& Globals, TRead&& Read);

    int32_t FWidth = 0;
    int32_t FHeight = 0;
    size_t FRowBytes = 0;
    TJBIG2ByteArray FRows;  // the page, packed
    plat::TLargeBytes FFile;  // or in its file
    const uint8_t* FFirstRow = nullptr;
    ptrdiff_t FStep = 0;
    int64_t FFilePagePixels = -1;
    size_t FFileHead = 0;
};

}  // namespace pdf

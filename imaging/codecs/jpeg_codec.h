// The JPEG codec: the engine's front end around libjpeg (6b interface, library version 62). It
// reads JFIF and EXIF files into TQXBitmap rows, writes bitmaps as baseline or progressive JPEG,
// finds where JPEG data starts in a stream, measures a JPEG datastream, gathers an embedded ICC
// profile, and offers the decompression steps one by one for codecs that drive libjpeg
// themselves (camera RAW).
//
// libjpeg leaves a failed call through its error exit. Here that exit sets the caller's aborting
// flag and jumps back to a guard around the one library call that failed; the guard then raises
// EQXJpegException with the message of the library's code. No C++ exception ever unwinds through
// the library's C frames: the stream hooks catch what the streams raise, leave by the same jump,
// and the guard raises it again.
#pragma once

#include "imaging/io/qxprogress.h"
#include "platform/exceptions.h"

#include <atomic>
#include <cstdint>

struct jpeg_decompress_struct;
struct jpeg_compress_struct;

namespace plat {
class TStream;
}

namespace imaging {

class TQXBitmap;
class TQXIOParams;

// A libjpeg error; its message is the fixed English text of the library's message code.
class EQXJpegException : public plat::Exception {
public:
    using plat::Exception::Exception;
};

// The text for a library message code (libjpeg 6b numbering 0..123); "Corrupted" for any other.
const char* JpegMessageText(int32_t code);

// Reads one JPEG image from the stream's position (the bytes FF D8 FF must start within 150
// bytes of it) into Bitmap and IOParams; returns the rows decoded (0 when nothing was, or when the
// EXIF thumbnail was returned instead). Bad data never raises: it sets the aborting flag.
//   TablesStream: null, or a table-only datastream read before the image (ignored when it is
//     the image stream itself).
//   Preview: fill IOParams only. RawYCbCr: deliver YCbCr samples unconverted. ReadMetadata:
//     IPTC, EXIF and XMP from the kept segments. InvertCMYK: CMYK samples are ink amounts.
//   DropAppliedICC: once the file's profile was applied, free its transform and drop its APP2
//     segments. LoadICC: gather the profile before decoding. MaxRows: stop after that many rows
//     (negative: all). NativePixelFormat: grey stays qx8g and CMYK qxCMYK instead of qx24RGB.
int32_t ReadJPEGStream(plat::TStream& Stream, plat::TStream* TablesStream, TQXBitmap& Bitmap, TQXIOParams& IOParams,
                       TQXProgressRec& Progress, bool Preview, bool RawYCbCr, bool ReadMetadata, bool InvertCMYK,
                       bool DropAppliedICC, bool LoadICC, int32_t MaxRows, bool NativePixelFormat);

// Writes Bitmap (through a qx24RGB copy when it is in another format) at the stream's position
// with the JPEG options and kept segments of IOParams. An empty bitmap writes nothing and sets the
// aborting flag; a library error raises EQXJpegException, a stream error passes through.
void WriteJPEGStream(plat::TStream& Stream, TQXBitmap& Bitmap, TQXIOParams& IOParams, TQXProgressRec& Progress);

// With scan: the absolute position of the first FF D8 FF among the 150 positions from the current
// one, else -1. Without scan: 0 when the bytes stand at the position, else -1. The position is
// put back.
int64_t FindJPEGStart(plat::TStream& Stream, bool Scan);
// Bytes from the position up to and including the end-of-image marker (or to the end of the data
// when there is none), following segment lengths. The position is put back.
int64_t GetJPEGStreamLength(plat::TStream& Stream);
// Joins the ICC profile chunks of the APP2 segments before the first frame header and loads the
// profile into IOParams' input profile. The position is put back.
void ReadJPEGICCProfile(plat::TStream& Stream, TQXIOParams& IOParams);

// ---- Library attachment ------------------------------------------------------------------------

// The engine's error manager: libjpeg's record with the engine's hooks, plus the caller's aborting
// flag and the guard to return to. Defined in the codec; callers hold it by pointer.
struct TQXJpegErrorMgr;

// Stream source of a decompressor: made on the first attach and reused by later ones; reads in
// 65536-byte blocks and answers an end-of-image marker once the stream has no more bytes.
void JpegAttachStreamSource(jpeg_decompress_struct* Decompressor, plat::TStream* Stream,
                            std::atomic<bool>* Aborting);
void JpegFreeStreamSource(jpeg_decompress_struct* Decompressor);
// Stream destination of a compressor, writing in 65536-byte blocks; a short write sets the flag.
void JpegAttachStreamDest(jpeg_compress_struct* Compressor, plat::TStream* Stream, std::atomic<bool>* Aborting);
void JpegFreeStreamDest(jpeg_compress_struct* Compressor);

// ---- Decompression step by step (camera RAW). Library errors raise EQXJpegException. -----------

// libjpeg's fill-input-buffer hook shape (its boolean is an int).
using TQXJpegFillInputProc = int (*)(jpeg_decompress_struct* Decompressor);

jpeg_decompress_struct* JpegAllocDecompress();
void JpegFreeDecompress(jpeg_decompress_struct* Decompressor);
// A new error manager without aborting flag, made the decompressor's.
TQXJpegErrorMgr* JpegCreateErrorManager(jpeg_decompress_struct* Decompressor);
void JpegFreeErrorManager(TQXJpegErrorMgr* ErrorManager);
void JpegCreateDecompress(jpeg_decompress_struct* Decompressor);
void JpegDestroyDecompress(jpeg_decompress_struct* Decompressor);
void JpegSetStreamSource(jpeg_decompress_struct* Decompressor, plat::TStream& Stream);
void JpegSetFillInputBuffer(jpeg_decompress_struct* Decompressor, TQXJpegFillInputProc Proc);
// The source's next byte and byte count, for a caller's own fill hook.
void JpegSetSourceData(jpeg_decompress_struct* Decompressor, const uint8_t* Data, int64_t Count);
int32_t JpegReadHeader(jpeg_decompress_struct* Decompressor, bool RequireImage);
bool JpegStartDecompress(jpeg_decompress_struct* Decompressor);
int32_t JpegOutputWidth(jpeg_decompress_struct* Decompressor);
int32_t JpegOutputHeight(jpeg_decompress_struct* Decompressor);
int32_t JpegOutputComponents(jpeg_decompress_struct* Decompressor);
int32_t JpegOutputScanline(jpeg_decompress_struct* Decompressor);
// Rows of samples from the decompressor's memory pool (1: the image pool); freed with it.
uint8_t** JpegAllocSampleArray(jpeg_decompress_struct* Decompressor, int32_t PoolId, int32_t SamplesPerRow,
                               int32_t Rows);
int32_t JpegReadScanlines(jpeg_decompress_struct* Decompressor, uint8_t** Rows, int32_t MaxLines);
bool JpegFinishDecompress(jpeg_decompress_struct* Decompressor);

}  // namespace imaging

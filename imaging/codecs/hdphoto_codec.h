// The HD Photo (JPEG XR) codec, file-type id 29, over jxrlib's glue layer. jxrlib and its
// Windows-style macros stay inside hdphoto_codec.cpp; this header names none of its types.
//
// jxrlib checks little of the coded data, and damaged files crash it. The reader therefore checks
// the container and the codestream's header itself, and lets jxrlib parse and decode only in a
// child process (child_process.h): a crash there fails the read and leaves the program running.
//
// Pixel formats read: black-and-white as qx1g, 8- and 16-bit grey, 24-bit BGR or RGB, 48-bit RGB
// and 32-bit CMYK natively; every other format through jxrlib's converter as qx24RGB. Without
// NativePixelFormat everything but qx1g and qx24RGB ends as qx24RGB.
#pragma once

#include "imaging/io/qxprogress.h"

#include <atomic>
#include <cstdint>
#include <memory>

namespace plat {
class TStream;
}

namespace imaging {

class TQXBitmap;
class TQXIOParams;

// Whether jxrlib's codec factory can be had; tested once per process.
bool IsWICAvailable();

// Reads images from a stream through jxrlib: HD Photo (file type 29), and TIFF (1) and BMP (5)
// through its plain readers for those containers. GIF, JPEG, ICO and PNG (2, 3, 6, 8) have no
// reader in jxrlib and do not open.
class TQXWICReader {
public:
    TQXWICReader();
    ~TQXWICReader();
    TQXWICReader(const TQXWICReader&) = delete;
    TQXWICReader& operator=(const TQXWICReader&) = delete;

    bool IsAvailable() const;
    // Reads the file from the stream's position to its end, checks it and has jxrlib parse its
    // headers; false when it is not a file of that type jxrlib accepts. The stream is left at its
    // position and must outlive the reader or the next Close (ReadFrame reads EXIF fields from it).
    // Given the Frame to be read, jxrlib's parsing waits for that ReadFrame, whose child process
    // then parses and decodes in one run: Open answers from the reader's own checks, and the
    // frame size is 0 until the read.
    bool Open(plat::TStream& Stream, int32_t FileType, int32_t Frame = -1);
    // Decodes frame Index into Bitmap. With Params: EXIF fields from the container's TIFF
    // structure, sizes, samples and resolution into the block, and NativePixelFormat honoured
    // (no block keeps native formats). A missing frame, an image over the codec limit or a
    // failing decode set *Aborting and leave Bitmap alone or empty.
    void ReadFrame(int32_t Index, TQXBitmap& Bitmap, std::atomic<bool>* Aborting, TQXIOParams* Params);
    // Size of the frame last read (or opened); 0 without one.
    int32_t GetFrameWidth() const;
    int32_t GetFrameHeight() const;
    void Close();

private:
    struct TState;
    std::unique_ptr<TState> F;
};

// Writes one HD Photo image to a stream.
class TQXWICWriter {
public:
    TQXWICWriter();
    ~TQXWICWriter();
    TQXWICWriter(const TQXWICWriter&) = delete;
    TQXWICWriter& operator=(const TQXWICWriter&) = delete;

    bool IsAvailable() const;
    // Remembers the stream and its position; file types 29, 1 (TIFF) and 5 (BMP) open, as for the
    // reader. TIFF and BMP take the formats jxrlib's writers for them take.
    bool Open(plat::TStream& Stream, int32_t FileType);
    // Encodes Bitmap with the resolution, quality and lossless flag of Params (when given).
    // qx8p, qx32RGB and qxCIELab go from a qx24RGB copy, qx32f from a qx16g copy. CMYK is
    // stored as ink (the bitmap's bytes inverted). False when nothing usable was written.
    bool WriteFrame(TQXBitmap& Bitmap, TQXIOParams* Params);
    void Close();

    // The quality of the encoder: 1.0 or more is lossless, below that the quantiser grows as
    // the quality falls, as the command-line encoder's -q does.
    double ImageQuality() const { return FImageQuality; }

private:
    plat::TStream* FStream = nullptr;
    int32_t FFileType = 0;
    int64_t FStartPosition = 0;
    double FResolutionX = 0;
    double FResolutionY = 0;
    double FImageQuality = -1;
    bool FLossless = false;
};

// The codec entry points. Reading always decodes the picture (Preview fills the block too).
void ReadHDPStream(plat::TStream& Stream, TQXBitmap& Bitmap, TQXIOParams& IOParams, TQXProgressRec& Progress,
                   bool Preview);
// Writes the bitmap, then copies the block's EXIF fields into the written file's TIFF directory.
// The stream ends at its position before the call.
void WriteHDPStream(plat::TStream& Stream, TQXBitmap& Bitmap, TQXIOParams& IOParams, TQXProgressRec& Progress);

}  // namespace imaging

// Single frames of a video file by index or by time, the service the original platform's Video
// for Windows AVIFile calls and DirectShow's file graph with a sample grabber both gave. Any
// container and codec FFmpeg reads is taken; the first video stream that is not an attached
// picture (cover art) is used.
//
// Decoding runs forward from the frame last answered; the reader seeks only when asked for an
// earlier frame or for one past the next key frame the container's index knows (or, without an
// index, far ahead), so stepping through a clip decodes each frame once.
#pragma once

#include "platform/types.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace plat {

// Row layouts CopyFrame writes. Bgr24: blue, green, red bytes per pixel. Mono1: packed bits,
// most significant bit leftmost, 1 white (a pixel at half grey or lighter).
enum class TVideoPixels : uint8_t { Bgr24, Mono1 };

class TVideoReader {
public:
    TVideoReader();
    ~TVideoReader();
    TVideoReader(const TVideoReader&) = delete;
    TVideoReader& operator=(const TVideoReader&) = delete;

    // Opens the file; false (and closed) when it cannot be read, holds no video stream, or its
    // frames are empty or implausibly large.
    bool Open(const WideString& fileName);
    void Close();
    bool IsOpen() const;

    // Size of the stream's frames; CopyFrame always writes this size.
    int32_t Width() const;
    int32_t Height() const;
    // The number of frames the container records for the stream (an AVI header's length, an
    // MP4 sample table); 0 when it records none (Matroska, raw streams).
    int64_t FrameCount() const;
    // Length of the stream (else of the file) in 100 ns units; 0 when unknown.
    int64_t Duration() const;
    // Time per frame in 100 ns units: from the stream's frame rate, else from its first two
    // time stamps; 0 when neither is there.
    int64_t AverageTimePerFrame() const;
    // The frame rate as Rate / Scale frames per second; both 0 when the stream gives none.
    int32_t Rate() const;
    int32_t Scale() const;
    // Bits per pixel as stored: an uncompressed stream's own count (1, 4, 8, 16, 24, 32), 24
    // for every compressed one.
    int32_t BitCount() const;
    // The codec's short name ("rawvideo", "mpeg4", ...).
    ByteString CodecName() const;

    // Decodes frame index (0 the first). The frame shown at that point of the stream is kept
    // for CopyFrame. False when the index lies before 0 or past the stream's end, or the frame
    // cannot be decoded; the frame kept before is then no longer available.
    bool DecodeFrame(int64_t index);
    // The same for the frame shown at a time, in 100 ns units from the stream's start.
    bool DecodeFrameAt(int64_t time);
    // Converts the frame kept by the last successful decode into Width() x Height() pixels:
    // dst points at the top row, stride is the distance from one row to the next below (negative
    // for bottom-up storage). False when no frame is kept or the conversion fails.
    bool CopyFrame(TVideoPixels pixels, uint8_t* dst, ptrdiff_t stride);

private:
    struct TImpl;
    std::unique_ptr<TImpl> FImpl;
};

}  // namespace plat

#include "imaging/io/zlib_streams.h"

#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <limits>

namespace imaging {

namespace {

constexpr uInt kBufferSize = 65536;
constexpr const char* kInvalidOperation = "Invalid ZStream operation!";

const char* ZMessage(int code)
{
    switch (code) {
    case Z_ERRNO: return "file error";
    case Z_STREAM_ERROR: return "stream error";
    case Z_DATA_ERROR: return "data error";
    case Z_MEM_ERROR: return "insufficient memory";
    case Z_BUF_ERROR: return "buffer error";
    case Z_VERSION_ERROR: return "incompatible version";
    default: return "";
    }
}

} // namespace

int ZCompressCheck(int code)
{
    if (code < 0) throw EZCompressionError(ZMessage(code));
    return code;
}

int ZDecompressCheck(int code)
{
    if (code < 0) throw EZDecompressionError(ZMessage(code));
    return code;
}

struct TCustomZStream::State {
    z_stream z{};
    uint8_t buffer[kBufferSize];
    bool initialised = false;
};

TCustomZStream::TCustomZStream(plat::TStream& stream)
    : FStream(stream), FStreamPos(stream.Position()), FState(std::make_unique<State>())
{
}

TCustomZStream::~TCustomZStream() = default;

void TCustomZStream::DoProgress()
{
    if (OnProgress) OnProgress(this);
}

void TCustomZStream::RestorePosition()
{
    if (FStream.Position() != FStreamPos) FStream.Seek(FStreamPos, plat::soBeginning);
}

// ---- Compression -------------------------------------------------------------------------------

TZCompressionStream::TZCompressionStream(plat::TStream& dest, TZCompressionLevel level)
    : TCustomZStream(dest)
{
    static constexpr int kLevels[] = {0, 1, Z_DEFAULT_COMPRESSION, 9};
    z_stream& z = FState->z;
    z.next_out = FState->buffer;
    z.avail_out = kBufferSize;
    ZCompressCheck(deflateInit(&z, kLevels[level <= zcMax ? level : zcDefault]));
    FState->initialised = true;
}

TZCompressionStream::~TZCompressionStream()
{
    try {
        Finish();
    } catch (...) {
        // A destructor must not throw: callers that care call Finish themselves.
    }
    if (FState->initialised) deflateEnd(&FState->z);
}

void TZCompressionStream::WriteOut(int64_t bytes)
{
    z_stream& z = FState->z;
    z.next_out = FState->buffer;
    z.avail_out = kBufferSize;
    if (bytes > 0) {
        FStream.WriteBuffer(FState->buffer, bytes);
        FStreamPos = FStream.Position();
    }
}

int64_t TZCompressionStream::Write(const void* buffer, int64_t count)
{
    if (FFinished) throw EZCompressionError(kInvalidOperation);
    if (count <= 0) return 0;
    z_stream& z = FState->z;
    RestorePosition();
    const uint8_t* p = static_cast<const uint8_t*>(buffer);
    int64_t left = count;
    while (left > 0) {
        const uInt chunk = uInt(std::min<int64_t>(left, UINT_MAX));
        z.next_in = const_cast<Bytef*>(p);
        z.avail_in = chunk;
        while (z.avail_in > 0) {
            ZCompressCheck(deflate(&z, Z_NO_FLUSH));
            if (z.avail_out == 0) {
                WriteOut(kBufferSize);
                DoProgress();
            }
        }
        p += chunk;
        left -= chunk;
    }
    FBytesIn += count;
    return count;
}

void TZCompressionStream::Finish()
{
    if (FFinished) return;
    FFinished = true;
    z_stream& z = FState->z;
    z.next_in = nullptr;
    z.avail_in = 0;
    RestorePosition();
    while (ZCompressCheck(deflate(&z, Z_FINISH)) != Z_STREAM_END) WriteOut(kBufferSize - z.avail_out);
    WriteOut(kBufferSize - z.avail_out);
}

int64_t TZCompressionStream::Read(void*, int64_t)
{
    throw EZCompressionError(kInvalidOperation);
}

int64_t TZCompressionStream::Seek(int64_t, plat::TSeekOrigin)
{
    return FBytesIn;
}

// ---- Decompression -----------------------------------------------------------------------------

TZDecompressionStream::TZDecompressionStream(plat::TStream& source)
    : TCustomZStream(source), FStartPos(FStreamPos)
{
    z_stream& z = FState->z;
    z.next_in = FState->buffer;
    z.avail_in = 0;
    ZDecompressCheck(inflateInit(&z));
    FState->initialised = true;
}

TZDecompressionStream::~TZDecompressionStream()
{
    if (FState->initialised) inflateEnd(&FState->z);
}

int64_t TZDecompressionStream::Read(void* buffer, int64_t count)
{
    if (count <= 0 || FEnded) return 0;
    z_stream& z = FState->z;
    RestorePosition();
    uint8_t* out = static_cast<uint8_t*>(buffer);
    int64_t produced = 0;
    bool sourceDry = false;
    while (produced < count && !FEnded && !sourceDry) {
        const uInt room = uInt(std::min<int64_t>(count - produced, UINT_MAX));
        z.next_out = out + produced;
        z.avail_out = room;
        while (z.avail_out > 0 && !FEnded) {
            if (z.avail_in == 0) {
                const int64_t n = FStream.Read(FState->buffer, kBufferSize);
                if (n <= 0) {
                    sourceDry = true;
                    break;
                }
                z.next_in = FState->buffer;
                z.avail_in = uInt(n);
                FStreamPos = FStream.Position();
                DoProgress();
            }
            const int code = ZDecompressCheck(inflate(&z, Z_NO_FLUSH));
            if (code == Z_NEED_DICT) throw EZDecompressionError(ZMessage(Z_DATA_ERROR));
            if (code == Z_STREAM_END) FEnded = true;
        }
        produced += room - z.avail_out;
    }
    if (FEnded && z.avail_in > 0) {
        // Leave the source right after the compressed data.
        FStream.Seek(-int64_t(z.avail_in), plat::soCurrent);
        FStreamPos = FStream.Position();
        z.avail_in = 0;
    }
    FBytesOut += produced;
    return produced;
}

int64_t TZDecompressionStream::Write(const void*, int64_t)
{
    throw EZDecompressionError(kInvalidOperation);
}

void TZDecompressionStream::Skip(int64_t count)
{
    uint8_t scratch[8192];
    while (count > 0) {
        const int64_t n = std::min<int64_t>(count, sizeof scratch);
        ReadBuffer(scratch, n);
        count -= n;
    }
}

int64_t TZDecompressionStream::Seek(int64_t offset, plat::TSeekOrigin origin)
{
    if (origin == plat::soBeginning && offset == 0) {
        z_stream& z = FState->z;
        ZDecompressCheck(inflateReset(&z));
        z.next_in = FState->buffer;
        z.avail_in = 0;
        FStream.Seek(FStartPos, plat::soBeginning);
        FStreamPos = FStartPos;
        FBytesOut = 0;
        FEnded = false;
    } else if (origin == plat::soCurrent && offset >= 0) {
        Skip(offset);
    } else if (origin == plat::soBeginning && offset > FBytesOut) {
        Skip(offset - FBytesOut);
    } else if (origin == plat::soEnd && offset == 0) {
        uint8_t scratch[8192];
        while (Read(scratch, sizeof scratch) > 0) {
        }
    } else {
        throw EZDecompressionError(kInvalidOperation);
    }
    return FBytesOut;
}

// ---- Whole blocks ------------------------------------------------------------------------------

void InflateBuffer(const void* input, int64_t inputSize, std::vector<uint8_t>& output, int64_t outputEstimate,
                   int64_t maxOutput)
{
    output.clear();
    if (inputSize < 0) inputSize = 0;
    if (maxOutput < 0) maxOutput = 0;
    const int64_t step = std::max<int64_t>(256, (inputSize + 255) / 256 * 256);
    int64_t size = std::min(outputEstimate > 0 ? outputEstimate : step, std::max<int64_t>(maxOutput, 1));

    z_stream z{};
    ZDecompressCheck(inflateInit(&z));
    struct End {
        z_stream& z;
        ~End() { inflateEnd(&z); }
    } end{z};

    const uint8_t* in = static_cast<const uint8_t*>(input);
    int64_t inLeft = inputSize;
    int64_t produced = 0;
    std::vector<uint8_t> out(static_cast<size_t>(size));
    for (;;) {
        if (z.avail_in == 0 && inLeft > 0) {
            z.next_in = const_cast<Bytef*>(in);
            z.avail_in = uInt(std::min<int64_t>(inLeft, UINT_MAX));
            in += z.avail_in;
            inLeft -= z.avail_in;
        }
        if (produced == size && size < maxOutput) {
            size = std::min(std::max(size + step, size * 2), maxOutput);
            out.resize(static_cast<size_t>(size));
        }
        // At the limit one more call may still finish the trailer without output space.
        z.next_out = out.data() + produced;
        z.avail_out = uInt(std::min<int64_t>(size - produced, UINT_MAX));
        const uInt before = z.avail_out;
        const int code = inflate(&z, Z_NO_FLUSH);
        produced += before - z.avail_out;
        if (code == Z_NEED_DICT) throw EZDecompressionError(ZMessage(Z_DATA_ERROR));
        // No progress with input left and the block at the limit: the output is too large.
        if (code == Z_BUF_ERROR && produced == maxOutput && (z.avail_in > 0 || inLeft > 0))
            throw EZDecompressionError("inflated data exceeds the size limit");
        ZDecompressCheck(code);
        if (code == Z_STREAM_END) break;
    }
    out.resize(static_cast<size_t>(produced));
    out.shrink_to_fit();
    output = std::move(out);
}

} // namespace imaging

// Fuzzes the imaging engine's stream readers: inflate through the decompression stream (reads and
// forward seeks) and InflateBuffer, length-prefixed strings, and the buffered read-ahead stream,
// whose reads are checked against the bytes themselves.
#include "imaging/core/qxkutils.h"
#include "imaging/core/qxstreams.h"
#include "imaging/io/zlib_streams.h"
#include "platform/exceptions.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// Operations are drawn from the first bytes of the input; the rest is the data.
struct Ops {
    const uint8_t* p;
    size_t n;
    uint32_t Next()
    {
        if (n == 0) return 0;
        --n;
        return *p++;
    }
};

void FuzzInflateStream(const uint8_t* data, size_t size, Ops ops)
{
    imaging::TQXMemStream src(data, int64_t(size));
    imaging::TZDecompressionStream z(src);
    std::vector<uint8_t> buf(70000);
    for (int step = 0; step < 16; ++step) {
        const uint32_t op = ops.Next();
        try {
            switch (op % 6) {
            case 0: z.Read(buf.data(), int64_t(op * 271 % buf.size())); break;
            case 1: z.Seek(int64_t(op * 97), plat::soCurrent); break;
            case 2: z.Seek(int64_t(op * 389), plat::soBeginning); break;
            case 3: z.Seek(0, plat::soBeginning); break;
            case 4: z.Seek(0, plat::soEnd); break;
            default: z.Seek(-1, plat::soCurrent); break;
            }
        } catch (const plat::Exception&) {
        }
        if (src.Position() > int64_t(size)) __builtin_trap();
    }
}

void FuzzInflateBuffer(const uint8_t* data, size_t size)
{
    std::vector<uint8_t> out;
    try {
        imaging::InflateBuffer(data, int64_t(size), out, 0, 1 << 20);
        if (out.size() > (1u << 20)) __builtin_trap();
    } catch (const plat::Exception&) {
    }
}

void FuzzAnsiStrings(const uint8_t* data, size_t size)
{
    imaging::TQXMemStream src(data, int64_t(size));
    plat::ByteString s;
    try {
        for (;;) {
            const int64_t before = src.Position();
            imaging::ReadAnsiStringFromStream(src, s);
            if (src.Position() != before + 4 + int64_t(s.size())) __builtin_trap();
        }
    } catch (const plat::EReadError&) {
    }
}

void FuzzBufferedStream(const uint8_t* data, size_t size, Ops ops)
{
    imaging::TQXMemStream src(data, int64_t(size));
    const int64_t base = size ? int64_t(ops.Next() % (size + 1)) : 0;
    src.SetPosition(base);
    const bool relative = ops.Next() & 1;
    imaging::TQXBufferedReadStream b(src, relative, int32_t(1 + ops.Next() % 64));
    const int64_t origin = relative ? base : 0;
    int64_t pos = base;  // absolute
    uint8_t buf[300];
    for (int step = 0; step < 32; ++step) {
        const uint32_t op = ops.Next();
        const int64_t arg = int64_t(ops.Next()) - 64;
        if (op % 4 == 0) {
            const int64_t want = op % 300;
            const int64_t got = b.Read(buf, want);
            const int64_t expect = std::max<int64_t>(0, std::min<int64_t>(want, int64_t(size) - pos));
            if (got != expect || std::memcmp(buf, data + pos, size_t(got)) != 0) __builtin_trap();
            pos += got;
        } else {
            const plat::TSeekOrigin o = plat::TSeekOrigin(op % 3);
            int64_t target = o == plat::soBeginning ? origin + arg : o == plat::soCurrent ? pos + arg : int64_t(size) - arg;
            target = std::min<int64_t>(std::max(target, origin), int64_t(size));
            if (b.Seek(arg, o) != target - origin) __builtin_trap();
            pos = target;
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1) return 0;
    const size_t opBytes = std::min<size_t>(size - 1, data[0] % 48);
    Ops ops{data + 1, opBytes};
    const uint8_t* body = data + 1 + opBytes;
    const size_t bodySize = size - 1 - opBytes;
    FuzzInflateStream(body, bodySize, ops);
    FuzzInflateBuffer(body, bodySize);
    FuzzAnsiStrings(body, bodySize);
    FuzzBufferedStream(body, bodySize, ops);
    return 0;
}

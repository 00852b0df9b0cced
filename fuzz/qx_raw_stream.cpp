// Fuzzes the raw bitmap stream reader: whatever loads must save and load again to the same bytes,
// then convert to a format the input chooses. The first byte picks the format (low nibble) and
// the store the bitmap starts in (bits 4-5: memory, temporary file, platform bitmap).
#include "imaging/core/qxbitmap.h"
#include "platform/streams.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

std::string Save(imaging::TQXBitmap& b)
{
    plat::TMemoryStream s;
    b.SaveRawToStream(nullptr, &s);
    s.SetPosition(0);
    return s.ReadRemaining();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace imaging;
    if (size < 1) return 0;
    const auto format = static_cast<TQXPixelFormat>((data[0] & 15) % kPixelFormatCount);
    const int store = (data[0] >> 4) & 3;

    plat::TMemoryStream input;
    input.WriteBuffer(data + 1, int64_t(size - 1));
    input.SetPosition(0);
    TQXBitmap b;
    if (store == 1) b.SetMemoryThreshold(0);
    if (store == 2) b.SetLocation(qxTBitmap);
    if (!b.LoadRawFromStream(nullptr, &input)) return 0;

    const std::string first = Save(b);
    if (int64_t(first.size()) != b.RawStreamSize()) __builtin_trap();
    plat::TMemoryStream again;
    again.WriteBytes(first);
    again.SetPosition(0);
    TQXBitmap copy;
    if (!copy.LoadRawFromStream(nullptr, &again)) __builtin_trap();
    if (Save(copy) != first) __builtin_trap();

    b.SetPixelFormat(format);
    copy.Assign(&b);
    return 0;
}

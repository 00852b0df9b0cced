// Fuzzes the DICOM reader. The first byte picks how the rest is used: as a whole file, or as the
// pixel data of a data set built here (RLE, lossless JPEG, native in one of three encodings, or
// native and deflated) whose image description comes from the next bytes, so that the decoders
// are reached without the fuzzer having to find a valid header first. It also picks the frame, params-only reading and a
// platform-bitmap target. The frame count and the probe must put the position back. The pixel
// limit is lowered so that hostile sizes stay cheap.
#include "imaging/codecs/codec_limits.h"
#include "imaging/codecs/dicom_codec.h"
#include "imaging/core/qxbitmap.h"
#include "imaging/io/qxioparams.h"
#include "platform/streams.h"
#include "tests/imaging/codecs/dicom_builders.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <string>

#include <zlib.h>

using namespace imaging;
using namespace dicomtest;

// Raw deflate data of a data set, for the deflated transfer syntax; a stream cut at a byte the
// data set's last byte picks, so that the inflater also meets data that ends early.
std::string Deflate(const std::string& bytes)
{
    std::string out(compressBound(uLong(bytes.size())) + 64, '\0');
    z_stream z{};
    if (deflateInit2(&z, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return {};
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    z.avail_in = uInt(bytes.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = uInt(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    if (!bytes.empty() && (uint8_t(bytes.back()) & 7) == 0)
        out.resize(out.size() * uint8_t(bytes.back()) / 256);
    return out;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 8)
        return 0;
    SetCodecPixelLimit(int64_t(1) << 16);
    const uint8_t flags = data[0];
    const int mode = flags & 3;
    const bool paramsOnly = (flags & 4) != 0;
    const int32_t index = (flags >> 3) & 7;
    const bool platformTarget = (flags & 0x40) != 0;
    std::string bytes;
    if (mode == 0) {
        bytes.assign(reinterpret_cast<const char*>(data + 1), size - 1);
    } else {
        const uint8_t* h = data + 1;
        const std::string rest(reinterpret_cast<const char*>(data + 8), size - 8);
        const int rows = h[0] % 64 + 1, cols = h[1] % 64 + 1;
        const int spp = (h[2] & 1) != 0 ? 3 : 1;
        const int stored = h[3] % 16 + 1;
        const int allocated = (h[2] & 2) != 0 ? 16 : stored <= 8 ? 8 : (h[2] & 4) != 0 ? 12 : 16;
        static const char* const kPhotometric[] = {"MONOCHROME2", "MONOCHROME1", "PALETTE COLOR", "RGB", "YBR_FULL"};
        TDataSet d;
        d.Explicit = (h[4] & 1) == 0;
        d.BigEndian = mode == 3 && (h[4] & 2) != 0;
        d.Image(rows, cols, spp, allocated, stored, (h[2] >> 3) & 1, kPhotometric[h[5] % 5]);
        d.US(0x0028, 0x0006, (h[2] >> 4) & 1);
        d.Add(0x0028, 0x0008, "IS", std::to_string(h[6] % 4 + 1));
        if ((h[4] & 4) != 0)
            d.Add(0x0028, 0x1050, "DS", "40\\400").Add(0x0028, 0x1051, "DS", "100");
        if (h[5] % 5 == 2) {
            const std::string table = rest.substr(0, std::min<size_t>(rest.size(), 64));
            for (uint16_t e : {0x1101, 0x1102, 0x1103})
                d.Add(0x0028, e, "US", LE16(h[6]) + LE16(h[4]) + LE16(16));
            for (uint16_t e : {0x1201, 0x1202, 0x1203})
                d.Add(0x0028, e, "OW", table);
        }
        if (mode == 1) {
            bytes = File("1.2.840.10008.1.2.5", d.Bytes + Encapsulated({rest}));
        } else if (mode == 2) {
            bytes = File("1.2.840.10008.1.2.4.70", d.Bytes + Encapsulated({rest}));
        } else {
            const char* syntax = d.BigEndian ? "1.2.840.10008.1.2.2" : d.Explicit ? "1.2.840.10008.1.2.1" : "1.2.840.10008.1.2";
            d.Add(0x7FE0, 0x0010, "OW", rest);
            bytes = (flags & 0x80) != 0 && !d.BigEndian ? File("1.2.840.10008.1.2.1.99", Deflate(d.Bytes))
                                                        : File(syntax, d.Bytes);
        }
    }

    plat::TStringStream in(bytes);
    if (IsDICOMStream(in) != IsDICOMStream(in) || in.Position() != 0)
        std::abort();
    (void)GetDICOMImageCount(in);
    if (in.Position() != 0)
        std::abort();

    TQXBitmap bitmap;
    if (platformTarget)
        bitmap.SetLocation(qxTBitmap);
    TQXIOParams params;
    params.ImageIndex = index;
    std::atomic<bool> aborting{false};
    TQXProgressRec progress;
    progress.Aborting = &aborting;
    ReadDICOMStream(in, params, paramsOnly ? nullptr : &bitmap, paramsOnly, progress);
    if (!aborting && !paramsOnly) {
        if (bitmap.IsEmpty() || params.ImageIndex < 0 || params.ImageIndex >= std::max(1, params.ImageCount))
            std::abort();
    }
    return 0;
}

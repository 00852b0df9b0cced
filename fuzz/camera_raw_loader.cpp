// Fuzzes the camera raw sensor loaders. The first byte picks a loader (with its variant
// arguments and the make and model it looks at), the second the geometry, margins, byte order and
// half-size decoding; the rest is the file, with the sensor data at its start. The image limit
// is lowered so that every geometry stays small.
#include "imaging/codecs/camera_raw_loaders.h"
#include "imaging/codecs/codec_limits.h"
#include "platform/exceptions.h"
#include "platform/streams.h"

#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

namespace {

using namespace imaging;

struct TLoaderPick {
    TCameraRawLoader Loader;
    const char* Make;
    const char* Model;
    bool BigEndian;
    int32_t Shift;
    uint32_t Compression;
};

const TLoaderPick kLoaders[] = {
    {canon_10bit_block_load_raw, "Canon", "PowerShot 600", false, 0, 0},
    {canon_10bit_packed_load_raw, "Canon", "PowerShot A5", false, 0, 0},
    {canon_compressed_load_raw, "Canon", "PowerShot G1", false, 0, 0},
    {huffman_diff_load_raw, "Canon", "EOS-1D", false, 0, 0},
    {huffman_diff_load_raw, "KODAK", "DCS Pro 14n", false, 0, 7},
    {nikon_compressed_load_raw, "NIKON", "D100", false, 0, 34713},
    {nikon_12bit_load_raw, "NIKON", "E4300", false, 0, 0},
    {nikon_12bit_load_raw, "NIKON", "D1", false, 0, 34713},
    {nikon_shuffled_12bit_load_raw, "NIKON", "E2100", false, 0, 0},
    {nikon_10bit_load_raw, "NIKON", "E950", false, 0, 0},
    {fuji_s2_diagonal_load_raw, "FUJIFILM", "FinePixS2Pro", false, 0, 0},
    {fuji_diagonal_load_raw, "FUJIFILM", "FinePix S5000", false, 0, 0},
    {fuji_f700_diagonal_load_raw, "FUJIFILM", "FinePix F700", false, 0, 0},
    {rollei_10bit_load_raw, "Rollei", "d530flex", false, 0, 0},
    {phase_one_keyed_load_raw, "Phase One", "H20", false, 0, 0},
    {ixpress_reversed_load_raw, "Imacon", "Ixpress", false, 0, 0},
    {packed_12bit_load_raw, "Casio", "EX-P600", false, 0, 0},
    {unpacked_load_raw, "Leaf", "", true, 0, 0},
    {unpacked_load_raw, "OLYMPUS", "E-10", true, 2, 0},
    {unpacked_load_raw, "MINOLTA", "DiMAGE 7", true, -2, 0},
    {unpacked_load_raw, "Kodak", "KD-400Z", true, -4, 0},
    {unpacked_load_raw, "OLYMPUS", "E-1", false, 2, 0},
    {olympus_interlaced_load_raw, "OLYMPUS", "C5050Z", false, 0, 0},
    {eight_bit_load_raw, "Creative", "PC-CAM 600", false, 0, 0},
    {casio_10bit_load_raw, "Casio", "QV-5700", false, 0, 0},
    {nucore_load_raw, "Nucore", "BMQ", false, 0, 0},
    {nucore_load_raw, "Nucore", "RAW", false, 0, 0},
    {kodak_easy_load_raw, "KODAK", "DCS460", false, 0, 1},
    {kodak_easy_load_raw, "Kodak", "DC20", false, 0, 0},
    {kodak_dc120_shuffle_load_raw, "Kodak", "DC120", false, 0, 0},
    {kodak_nibble_load_raw, "KODAK", "DCS Pro SLR/n", false, 0, 65000},
    {kodak_ycc_load_raw, "KODAK", "DCS Pro 14nx", false, 0, 65000},
    {kodak_token_load_raw, "Kodak", "DC40", false, 0, 0},
    {kodak_token_load_raw, "Kodak", "DC50", false, 0, 0},
    {kodak_dc_jpeg_load_raw, "Kodak", "DC120", false, 0, 7},
    {sony_keyed_load_raw, "SONY", "DSC-F828", false, 0, 0},
};

const int32_t kSizes[8][2] = {{3, 3}, {8, 16}, {13, 17}, {32, 48}, {64, 40}, {6, 768}, {4, 2598}, {20, 896}};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2) return 0;
    SetCodecPixelLimit(1 << 16);
    const TLoaderPick& pick = kLoaders[data[0] % (sizeof kLoaders / sizeof kLoaders[0])];
    const uint8_t opt = data[1];

    plat::TStringStream stream(std::string(reinterpret_cast<const char*>(data + 2), size - 2));
    auto ctx = std::make_unique<TCameraRawContext>();
    TCameraRawContext& c = *ctx;
    std::atomic<bool> aborting{false};
    c.Progress.Aborting = &aborting;
    c.Stream = &stream;
    c.StreamSize = stream.Size();
    c.ByteOrder = (opt & 0x80) ? 0x4949 : 0x4D4D;
    std::strncpy(c.Make, pick.Make, sizeof c.Make - 1);
    std::strncpy(c.Model, pick.Model, sizeof c.Model - 1);
    c.TiffCompression = pick.Compression;
    c.KodakPhotometric = (opt & 0x40) ? 32803 : 2;
    c.Height = kSizes[opt & 7][0];
    c.Width = kSizes[opt & 7][1];
    c.MarginTop = (opt >> 3) & 1;
    c.MarginLeft = ((opt >> 4) & 1) * 2;
    c.SensorHeight = c.Height + c.MarginTop;
    c.SensorWidth = c.Width + c.MarginLeft + ((opt & 0x20) ? c.Width / 2 : 0);
    c.ToneCurveOffset = (opt & 0x20) ? 8 : 0;
    c.ToneCurveCount = 300;
    c.FilterPattern = (opt & 0x40) ? 0 : 0x94949494;
    c.HalfSize = (opt & 0x20) && c.FilterPattern != 0 ? 1 : 0;
    c.LoaderArgs.BigEndian = pick.BigEndian;
    c.LoaderArgs.Shift = pick.Shift;
    c.LoaderArgs.FujiColumns = c.Width;
    c.LoaderArgs.FujiStoredColumns = c.Width / 2;
    c.LoaderArgs.FujiRows = c.Height * 2;
    c.LoaderArgs.Skip = opt & 0x18;
    c.PlaneHeight = (c.Height + c.HalfSize) >> c.HalfSize;
    c.PlaneWidth = (c.Width + c.HalfSize) >> c.HalfSize;
    c.Pixels.reset(new uint16_t[size_t(c.PlaneHeight) * size_t(c.PlaneWidth)][4]());
    if ((opt & 0x60) == 0x60) select_canon_tables(c, opt & 3);
    try {
        pick.Loader(c);
    } catch (const plat::Exception&) {
        // broken data may raise the loaders' own errors
    }
    return 0;
}

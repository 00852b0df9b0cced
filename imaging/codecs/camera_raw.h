// Camera raw files: the undeveloped sensor data of digital cameras (CRW, CR2, NEF, RAF, X3F, MRW,
// ORF, PEF, DCR, ...) read into a 24- or 48-bit RGB bitmap. One call works on one
// TCameraRawContext, never shared: identification fills it from the file's headers, a loader reads
// the sensor samples into its pixel array, development turns them into RGB.
#pragma once

#include "imaging/io/qxprogress.h"

#include <cstdint>
#include <memory>

namespace plat {
class TStream;
}

namespace imaging {

class TQXBitmap;
class TQXIOParams;


// The sensor plane's block. Large planes ask the kernel for huge pages: a 12-megapixel plane
// is 96 MB, and faulting it in 4 KB pages costs as much as developing it.
struct TRawPlaneFree {
    void operator()(uint16_t (*cells)[4]) const noexcept;
};
using TRawPlane = std::unique_ptr<uint16_t[][4], TRawPlaneFree>;
// cells zero-filled cells of four channels; null when memory is short or cells <= 0.
TRawPlane AllocateRawPlane(int64_t cells);

struct TCameraRawContext;

// A sensor data loader: reads from the stream's position (DataOffset) into Pixels.
using TCameraRawLoader = void (*)(TCameraRawContext& ctx);

// A node of the Huffman pool. Children are pool indexes; 0 means none (node 0 is only ever a root).
struct TRawHuffmanNode {
    int32_t First = 0;
    int32_t Second = 0;
    int32_t Leaf = 0;
};

constexpr int32_t RawHuffmanPoolSize = 2048;

// The parameters of the loaders that exist in several variants, set by the camera table next to
// Loader: unpacked_load_raw's byte order and shift (a negative shift is a shift left) and
// fuji_diagonal_load_raw's columns read, columns stored and rows, with bytes skipped first.
struct TRawLoaderArgs {
    bool BigEndian = false;
    int32_t Shift = 0;
    int32_t FujiColumns = 0;
    int32_t FujiStoredColumns = 0;
    int32_t FujiRows = 0;
    int64_t Skip = 0;
};

struct TCameraRawContext {
    // ---- Input
    plat::TStream* Stream = nullptr;
    uint16_t ByteOrder = 0;  // 0x4949 ("II") little-endian, anything else big-endian
    int64_t StreamSize = 0;  // the stream's size, taken once when the context is set up

    // ---- Identity: zero-terminated texts
    char Make[64] = {};
    char Model[64] = {};
    char ModelExtra[64] = {};

    // ---- File layout (offsets and sizes from headers are kept in 64 bits)
    int64_t DataOffset = 0;
    int64_t ToneCurveOffset = 0;
    int64_t ToneCurveCount = 0;
    uint32_t TiffCompression = 0;
    uint32_t KodakPhotometric = 0;

    // ---- Geometry
    int32_t SensorHeight = 0;
    int32_t SensorWidth = 0;
    int32_t MarginTop = 0;
    int32_t MarginLeft = 0;
    int32_t Height = 0;
    int32_t Width = 0;
    int32_t ColorCount = 0;
    int32_t HalfSize = 0;
    int32_t PlaneHeight = 0;
    int32_t PlaneWidth = 0;
    int32_t Border = 0;
    int32_t StretchX = 0;
    int32_t StretchY = 0;

    // ---- Colour description
    uint32_t FilterPattern = 0;
    int32_t BlackLevel = 0;
    int32_t WhiteLevel = 0;
    bool IsCanon = false;
    bool IsCMY = false;
    bool IsFoveon = false;
    bool UseMatrix = false;
    uint16_t WhiteTable[8][8] = {};
    float CameraRed = 0;  // -1: use WhiteTable
    float CameraBlue = 0;
    float Multipliers[4] = {};
    float Matrix[3][4] = {};  // output red, green, blue from up to four channels
    uint32_t HistogramTable[8192] = {};
    bool SkipStuffedZero = false;
    TCameraRawLoader Loader = nullptr;
    TRawLoaderArgs LoaderArgs;

    // ---- Options, from the parameter block
    float Gamma = 0;
    float Brightness = 0;
    float RedScale = 0;
    float BlueScale = 0;
    bool FourColorRGB = false;
    bool DocumentMode = false;
    bool QuickInterpolation = false;
    bool AutoWhiteBalance = false;
    bool CameraWhiteBalance = false;
    bool FujiSecondary = false;

    // ---- Working state
    // PlaneHeight x PlaneWidth cells of four 16-bit channels, row by row, zero-filled
    // (AllocateRawPlane).
    TRawPlane Pixels;
    // The output's gamma curve: 65536 entries indexed by the brightness in channel 3.
    std::unique_ptr<double[]> GammaCurve;

    // Bit reader: up to 32 bits ahead of the stream position.
    uint32_t BitBuffer = 0;
    int32_t BitCount = 0;

    TRawHuffmanNode HuffmanPool[RawHuffmanPoolSize];
    int32_t HuffmanNext = 0;    // next free node
    int32_t HuffmanSymbol = 0;  // running symbol counter of build_huffman_tree
    int32_t FirstTree = 0;      // roots
    int32_t SecondTree = 0;
    int32_t TokenTrees[18] = {};  // roots of the token trees, built on first use

    uint32_t KeyPad[128] = {};  // keystream state
    uint32_t KeyIndex = 0;

    uint8_t JpegBuffer[4096] = {};

    bool FujiRotated = false;

    TQXProgressRec Progress;  // a copy of the caller's record
    double ProgressStep = 0;
};

// ---- Entry points

// Reads a camera raw file from the stream's start. Not recognised: the aborting flag is set and the
// bitmap is untouched. With ParamsOnly the camera is identified and the parameters filled, no
// sensor data is read. Allocation failures and broken data raise plat::Exception.
void ReadCameraRAWStream(plat::TStream& Stream, TQXBitmap& Bitmap, TQXIOParams& IOParams, TQXProgressRec& Progress,
                         bool ParamsOnly);
// The probe: true when identification recognises container and camera. Leaves the position unchanged
// and raises nothing.
bool IsCameraRAWStream(plat::TStream& Stream);

// 0 when container and camera are recognised (the stream then stands at DataOffset), 1 when not.
int identify_camera(TCameraRawContext& ctx);

// Whether the sensor data from where the chosen loader reads it to the end of the stream can fill
// the image identification declared (CodecDataCanFill), each site taking the fewest bits the
// loader's coding can give it; false too when the loader cannot decode the data at all, and when
// they cannot reach the end of the image's first row, however small the image. Asked before the
// pixel array is allocated, so that a header cannot claim a picture its file lacks. The stream's
// position is kept.
bool raw_data_can_fill(const TCameraRawContext& ctx);

// ---- Stream access. Every read goes through these: a read past the end delivers zeros.

uint8_t read_byte(TCameraRawContext& ctx);
uint16_t read_u16(TCameraRawContext& ctx);  // in ctx.ByteOrder
uint32_t read_u32(TCameraRawContext& ctx);
// Reads count bytes; what the stream does not deliver is zero-filled. Returns the bytes delivered.
int64_t raw_read(TCameraRawContext& ctx, void* buffer, int64_t count);
void raw_seek(TCameraRawContext& ctx, int64_t position);  // from the start
void raw_skip(TCameraRawContext& ctx, int64_t count);     // from the current position
int64_t raw_tell(TCameraRawContext& ctx);
bool raw_at_end(TCameraRawContext& ctx);

// ---- Shared helpers of loaders and development

// The filter colour of sensor site (row, col): 8 rows x 2 columns of 2-bit colour indexes.
inline int color_at_site(const TCameraRawContext& ctx, int32_t row, int32_t col)
{
    return int((ctx.FilterPattern >> ((((uint32_t(row) << 1) & 14) + (uint32_t(col) & 1)) << 1)) & 3);
}

// Stores the sample of site (row, col) into its cell's colour channel; sites outside the pixel
// array are dropped.
inline void store_sample(TCameraRawContext& ctx, int32_t row, int32_t col, uint16_t value)
{
    const int32_t r = row >> ctx.HalfSize;
    const int32_t c = col >> ctx.HalfSize;
    if (row < 0 || col < 0 || r >= ctx.PlaneHeight || c >= ctx.PlaneWidth || !ctx.Pixels)
        return;
    ctx.Pixels[int64_t(r) * ctx.PlaneWidth + c][color_at_site(ctx, row, col)] = value;
}

// Progress of a loader over rows (or bands): 0 to 50 percent.
void raw_progress_begin(TCameraRawContext& ctx, int64_t rows);
void raw_progress_row(TCameraRawContext& ctx, int64_t index);
// Reports a percentage through the copied record when its event is assigned.
void raw_progress(TCameraRawContext& ctx, int32_t percent);
// Sets the caller's aborting flag (broken data found while decoding).
void raw_abort(TCameraRawContext& ctx);
// Raises plat::Exception ": Out of memory in " + routine, for example "parse_foveon()".
[[noreturn]] void raw_out_of_memory(const char* routine);

// ---- Bit reader, Huffman trees, tables
uint32_t read_bits(TCameraRawContext& ctx, int n);  // n = -1 resets, 0 gives 0, 1..25 bits
void reset_huffman_pool(TCameraRawContext& ctx);
const uint8_t* build_huffman_tree(TCameraRawContext& ctx, const uint8_t* source, int level);
void select_canon_tables(TCameraRawContext& ctx, uint32_t n);
void load_kodak_tone_curve(TCameraRawContext& ctx, uint16_t curve[4096]);
bool canon_lowbits_present(TCameraRawContext& ctx);

// ---- Loaders
void canon_10bit_block_load_raw(TCameraRawContext& ctx);
void canon_10bit_packed_load_raw(TCameraRawContext& ctx);
void canon_compressed_load_raw(TCameraRawContext& ctx);
void huffman_diff_load_raw(TCameraRawContext& ctx);
void nikon_compressed_load_raw(TCameraRawContext& ctx);
void nikon_12bit_load_raw(TCameraRawContext& ctx);
void nikon_shuffled_12bit_load_raw(TCameraRawContext& ctx);
void nikon_10bit_load_raw(TCameraRawContext& ctx);
void fuji_s2_diagonal_load_raw(TCameraRawContext& ctx);
void fuji_diagonal_load_raw(TCameraRawContext& ctx);  // LoaderArgs: FujiColumns, FujiStoredColumns, FujiRows, Skip
void fuji_f700_diagonal_load_raw(TCameraRawContext& ctx);
void rollei_10bit_load_raw(TCameraRawContext& ctx);
void phase_one_keyed_load_raw(TCameraRawContext& ctx);
void ixpress_reversed_load_raw(TCameraRawContext& ctx);
void packed_12bit_load_raw(TCameraRawContext& ctx);
void unpacked_load_raw(TCameraRawContext& ctx);  // LoaderArgs: BigEndian, Shift
void olympus_interlaced_load_raw(TCameraRawContext& ctx);
void eight_bit_load_raw(TCameraRawContext& ctx);
void casio_10bit_load_raw(TCameraRawContext& ctx);
void nucore_load_raw(TCameraRawContext& ctx);
void kodak_easy_load_raw(TCameraRawContext& ctx);
void kodak_dc120_shuffle_load_raw(TCameraRawContext& ctx);
void kodak_nibble_load_raw(TCameraRawContext& ctx);
void kodak_ycc_load_raw(TCameraRawContext& ctx);
void kodak_token_load_raw(TCameraRawContext& ctx);
void kodak_dc_jpeg_load_raw(TCameraRawContext& ctx);
void sony_keyed_load_raw(TCameraRawContext& ctx);
void foveon_tree_load_raw(TCameraRawContext& ctx);

// ---- Development and output
void apply_white_balance(TCameraRawContext& ctx);
void vng_interpolate(TCameraRawContext& ctx);
void mix_to_rgb(TCameraRawContext& ctx);
void foveon_interpolate(TCameraRawContext& ctx);
void set_foveon_matrix(TCameraRawContext& ctx);
// Write the developed pixel array into Bitmap (qx24RGB / qxRGB48) through the gamma curve, and
// free the pixel array.
void write_ppm(TCameraRawContext& ctx, TQXBitmap& Bitmap);
void write_ppm16(TCameraRawContext& ctx, TQXBitmap& Bitmap);
// Turn the 45-degree image of a Fuji sensor upright.
void fuji_unrotate_rgb24(TQXBitmap& Bitmap);
void fuji_unrotate_rgb48(TQXBitmap& Bitmap);

// ---- Embedded preview and metadata of CIFF (CRW) files. The stream stands at 0. Always false.
bool ReadCIFFPreviewAndInfo(plat::TStream& Stream, TQXIOParams& IOParams);

}  // namespace imaging

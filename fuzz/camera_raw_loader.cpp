// Fuzzes the camera raw sensor loaders and development. The first byte picks a camera (make,
// model, sensor size and the directory values the table looks at) and the camera table sets its
// geometry, colours and loader; the second byte sets the options (half size, four-colour RGB,
// 48-bit output, white balance) and how far the geometry is shrunk. The rest is the sensor data,
// placed at the row's data offset. The image limit is lowered, so every image stays small.
#include "imaging/codecs/camera_raw_ident.h"
#include "imaging/codecs/codec_limits.h"
#include "imaging/core/qxbitmap.h"
#include "platform/exceptions.h"
#include "platform/streams.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

namespace {

using namespace imaging;

struct TCamera {
    const char* Make;
    const char* Model;
    int32_t SensorHeight, SensorWidth;
    uint32_t Compression, Photometric;
};

// One entry or more per row of the camera table, by its key.
const TCamera kCameras[] = {
    {"Canon", "PowerShot 600", 0, 0, 0, 0},
    {"Canon", "PowerShot A5", 0, 0, 0, 0},
    {"Canon", "PowerShot A50", 0, 0, 0, 0},
    {"Canon", "PowerShot Pro70", 0, 0, 0, 0},
    {"Canon", "PowerShot Pro90 IS", 40, 60, 0, 0},
    {"Canon", "PowerShot G1", 40, 2144, 0, 0},
    {"Canon", "PowerShot S30", 40, 2224, 0, 0},
    {"Canon", "PowerShot G2", 40, 2376, 0, 0},
    {"Canon", "EOS Kiss Digital", 40, 3152, 0, 0},
    {"Canon", "EOS-1D", 0, 0, 0, 0},
    {"Canon", "EOS 20D", 0, 0, 0, 0},
    {"Canon", "EOS D2000C", 24, 32, 0, 0},
    {"Canon", "Some EOS", 24, 5108, 0, 0},
    {"NIKON", "D1X", 24, 32, 34713, 0},
    {"NIKON", "D100", 24, 32, 34713, 0},
    {"NIKON", "D70", 24, 32, 1, 0},
    {"NIKON", "E950", 0, 0, 0, 0},
    {"NIKON", "E990", 0, 0, 0, 0},
    {"NIKON", "E2100", 0, 0, 0, 0},
    {"NIKON", "E4300", 0, 0, 0, 0},
    {"NIKON", "E5700", 24, 40, 0, 0},
    {"FUJIFILM", "FinePixS2Pro", 0, 0, 0, 0},
    {"FUJIFILM", "FinePix S5000", 0, 0, 0, 0},
    {"FUJIFILM", "FinePix E550", 0, 0, 0, 0},
    {"FUJIFILM", "FinePix F700", 0, 0, 0, 0},
    {"Konica", "Digital Camera KD-400Z", 0, 0, 0, 0},
    {"Konica", "Digital Camera KD-510Z", 0, 0, 0, 0},
    {"MINOLTA", "DiMAGE G500", 0, 0, 0, 0},
    {"MINOLTA", "DiMAGE A1", 30, 40, 0, 0},
    {"MINOLTA", "DiMAGE 7", 30, 40, 0, 0},
    {"PENTAX", "*ist D", 30, 40, 0, 0},
    {"Pentax", "Optio S", 0, 0, 0, 0},
    {"Phase One", "", 2060, 40, 0, 0},
    {"Phase One", "", 31, 40, 0, 0},
    {"Imacon", "Ixpress", 0, 0, 0, 0},
    {"Sinar", "", 30, 40, 0, 0},
    {"Leaf", "", 40, 30, 0, 0},
    {"Panasonic", "DMC-LC1", 30, 40, 0, 0},
    {"OLYMPUS", "E-1", 30, 40, 0, 0},
    {"OLYMPUS", "E-20", 30, 40, 0, 0},
    {"OLYMPUS", "C5050Z", 30, 40, 0, 0},
    {"CONTAX", "N DIGITAL", 30, 40, 0, 0},
    {"SONY", "DSC-F828", 0, 0, 0, 0},
    {"KODAK", "DCS460A", 30, 40, 1, 0},
    {"KODAK", "DCS620C", 30, 40, 7, 0},
    {"KODAK", "NC2000F", 30, 40, 0, 0},
    {"KODAK", "DCS Pro 14n", 30, 40, 65000, 32803},
    {"KODAK", "DCS Pro SLR/n", 30, 40, 65000, 2},
    {"Kodak", "DC20", 0, 0, 0, 0},
    {"Kodak", "DC25", 0, 0, 0, 0},
    {"Kodak", "Digital Camera 40", 0, 0, 0, 0},
    {"Kodak", "DC50", 0, 0, 0, 0},
    {"Kodak", "DC120", 0, 0, 7, 0},
    {"Kodak", "DC120", 0, 0, 0, 0},
    {"Rollei", "d530flex", 1030, 1316, 0, 0},
    {"SIGMA", "SD9", 763, 1152, 0, 0},
    {"Creative", "PC-CAM 600", 0, 0, 0, 0},
    {"Casio", "QV-2000UX", 0, 0, 0, 0},
    {"Casio", "QV-4000", 0, 0, 0, 0},
    {"Casio", "QV-5700", 0, 0, 0, 0},
    {"Casio", "EX-P600", 0, 0, 0, 0},
    {"Nucore", "BMQ", 30, 40, 0, 0},
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2) return 0;
    const int64_t limit = 1 << 16;
    SetCodecPixelLimit(limit);
    const TCamera& cam = kCameras[data[0] % (sizeof kCameras / sizeof kCameras[0])];
    const uint8_t opt = data[1];

    auto holder = std::make_unique<TCameraRawContext>();
    TCameraRawContext& c = *holder;
    std::atomic<bool> aborting{false};
    c.Progress.Aborting = &aborting;
    c.Gamma = 0.6f;
    c.Brightness = c.RedScale = c.BlueScale = 1.0f;
    c.FourColorRGB = opt & 2;
    c.AutoWhiteBalance = opt & 8;
    c.CameraWhiteBalance = opt & 16;
    c.CameraRed = (opt & 16) ? 1.5f : 0;
    c.CameraBlue = (opt & 16) ? 1.25f : 0;
    c.ByteOrder = 0x4D4D;
    set_raw_text(c.Make, cam.Make);
    set_raw_text(c.Model, cam.Model);
    c.SensorHeight = cam.SensorHeight;
    c.SensorWidth = cam.SensorWidth;
    c.TiffCompression = cam.Compression;
    c.KodakPhotometric = cam.Photometric;

    // The defaults identification gives every camera before its row.
    c.Height = c.SensorHeight;
    c.Width = c.SensorWidth;
    c.ColorCount = 3;
    c.FilterPattern = 0x94949494;
    for (float& m : c.Multipliers) m = 1;
    c.StretchX = c.StretchY = 1;
    c.WhiteLevel = 0x4000;
    c.IsCanon = std::strcmp(c.Make, "Canon") == 0;
    if (c.IsCanon) {
        c.FilterPattern = 0x61616161;
        c.Loader = &huffman_diff_load_raw;
    }
    if (std::strcmp(c.Make, "NIKON") == 0)
        c.Loader = cam.Compression == 34713 ? &nikon_compressed_load_raw : &nikon_12bit_load_raw;

    // The table reads a few values from the file (Sinar's size, the Minolta tails): give it the
    // data at the start of a stream long enough for every row's offsets.
    const std::string body(reinterpret_cast<const char*>(data + 2), size - 2);
    plat::TStringStream probe(body);
    c.Stream = &probe;
    c.StreamSize = probe.Size();
    TRawIdentHead head;
    std::memcpy(head.Bytes, body.data(), std::min<size_t>(body.size(), sizeof head.Bytes));
    head.FileSize = int64_t(body.size());
    try {
        if (!apply_camera_table(c, head) || c.Loader == nullptr) return 0;
    } catch (const plat::Exception&) {
        return 0;
    }
    if (c.SensorHeight == 0) c.SensorHeight = c.Height;
    if (c.SensorWidth == 0) c.SensorWidth = c.Width;

    // Shrink the camera's geometry to a fuzzing size; the layout keeps its rules.
    if (int64_t(c.Height) * c.Width > limit || (opt & 0x80)) {
        const int32_t h = 3 + (opt >> 5) * 7, w = 3 + ((opt >> 5) ^ 5) * 9;
        c.Height = std::min(c.Height, h);
        c.Width = std::min(c.Width, w);
        c.SensorHeight = std::min(c.SensorHeight, c.Height + c.MarginTop + 4);
        c.SensorWidth = std::min(c.SensorWidth, c.Width + c.MarginLeft + 8);
    }
    if (c.Height < 3 || c.Width < 3 || c.DataOffset < 0 || c.DataOffset > (1 << 20) ||
        !CodecImageFits(int64_t(c.Width) * c.StretchX, int64_t(c.Height) * c.StretchY))
        return 0;
    if (c.ColorCount == 4 && !c.UseMatrix) derive_gmcy_matrix(c);

    // The sensor data at the data offset.
    plat::TStringStream stream(std::string(size_t(c.DataOffset), '\0') + body);
    c.Stream = &stream;
    c.StreamSize = stream.Size();
    stream.Seek(c.DataOffset, plat::soBeginning);
    // The reader's check that the data can fill the image, over every layout's geometry; the
    // loaders run whatever it answers, small as the images are here.
    raw_data_can_fill(c);
    c.HalfSize = (opt & 1) && c.FilterPattern != 0 ? 1 : 0;
    c.PlaneHeight = (c.Height + c.HalfSize) >> c.HalfSize;
    c.PlaneWidth = (c.Width + c.HalfSize) >> c.HalfSize;
    c.Pixels = AllocateRawPlane(int64_t(c.PlaneHeight) * c.PlaneWidth);
    c.GammaCurve.reset(new double[65536]);
    try {
        c.Loader(c);
        if (aborting.load()) return 0;
        c.Height = c.PlaneHeight;
        c.Width = c.PlaneWidth;
        c.QuickInterpolation = true;
        if (c.IsFoveon)
            foveon_interpolate(c);
        else
            apply_white_balance(c);
        if (aborting.load()) return 0;
        if (c.HalfSize == 1) c.FilterPattern = 0;
        c.Border = 0;
        if (c.FilterPattern != 0) {
            c.Border = 1;
            vng_interpolate(c);
        }
        mix_to_rgb(c);
        TQXBitmap bitmap;
        if (opt & 4)
            write_ppm16(c, bitmap);
        else
            write_ppm(c, bitmap);
        if (c.FujiRotated) {
            if (opt & 4)
                fuji_unrotate_rgb48(bitmap);
            else
                fuji_unrotate_rgb24(bitmap);
        }
    } catch (const plat::Exception&) {
        // broken data may raise the loaders' own errors
    }
    return 0;
}

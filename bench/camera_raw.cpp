// Camera raw decoding, the whole road from file bytes to a 24-bit bitmap.
//
//     bench_camera_raw make DIR                  # the three files below
//     bench_camera_raw decode [--half] FILE...
//
// make writes photo-like sensor data of three layouts: a 4000 x 3008 one-tile 16-bit big-endian
// DNG (read as a Leaf back: tile offsets, plain samples), a 4000 x 3008 12-bit two-component
// lossless-JPEG DNG with make "Canon" and the sensor size in a sub-directory, and a headerless
// 12-bit packed file of the Casio EX-P600's size. decode prints one tab-separated line per file:
// name, width=, height=, ms= (file reading included), or error=.
#include "bench/bench_image_io.h"
#include "imaging/codecs/camera_raw.h"
#include "imaging/core/engine_startup.h"
#include "imaging/core/qxbitmap.h"
#include "imaging/io/qxioparams.h"
#include "platform/streams.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

using namespace imaging;

constexpr int32_t kWidth = 4000;
constexpr int32_t kHeight = 3008;

// Smooth colour fields with fine texture and a little noise, so that the histogram, the white
// point and the Huffman code lengths look like a photograph's rather than a test pattern's.
struct TScene {
    uint32_t Seed = 12345;
    uint32_t Noise()
    {
        Seed = Seed * 1664525u + 1013904223u;
        return Seed >> 24;
    }
    // Sample of colour c (0 red, 1 green, 2 blue) at (x, y), 12 bits.
    int32_t Sample(int c, int32_t x, int32_t y)
    {
        const double fx = double(x) / kWidth;
        const double fy = double(y) / kHeight;
        double v = 0.35 + 0.25 * std::sin(6.0 * fx + 2.0 * c) * std::cos(4.0 * fy - c) + 0.2 * fy;
        v += 0.05 * std::sin(0.9 * x + 0.7 * y);
        const int32_t s = int32_t(v * 3600) + int32_t(Noise() & 31) - 16;
        return s < 0 ? 0 : s > 4095 ? 4095 : s;
    }
};

// Colour of a site in a 2 x 2 pattern given as its four colours, row by row.
inline int SiteColor(const int pattern[4], int32_t x, int32_t y) { return pattern[(y & 1) * 2 + (x & 1)]; }

// A little big-endian TIFF writer: entries are collected, then written sorted with their
// out-of-line values after the directory.
class TTiffWriter {
public:
    struct TEntry {
        uint16_t Tag, Type;
        uint32_t Count;
        std::vector<uint8_t> Bytes;  // big-endian value bytes
    };
    void Short(uint16_t tag, std::vector<uint16_t> values)
    {
        TEntry e{tag, 3, uint32_t(values.size()), {}};
        for (uint16_t v : values)
            Put16(e.Bytes, v);
        FEntries.push_back(e);
    }
    void Long(uint16_t tag, std::vector<uint32_t> values)
    {
        TEntry e{tag, 4, uint32_t(values.size()), {}};
        for (uint32_t v : values)
            Put32(e.Bytes, v);
        FEntries.push_back(e);
    }
    void Bytes(uint16_t tag, std::vector<uint8_t> values) { FEntries.push_back({tag, 1, uint32_t(values.size()), values}); }
    void Ascii(uint16_t tag, const char* text)
    {
        std::vector<uint8_t> b(text, text + std::strlen(text) + 1);
        FEntries.push_back({tag, 2, uint32_t(b.size()), b});
    }
    // The directory written at position at (even); its out-of-line values follow it. Returns
    // the directory's bytes.
    std::vector<uint8_t> Build(uint32_t at, uint32_t next = 0)
    {
        std::sort(FEntries.begin(), FEntries.end(), [](const TEntry& a, const TEntry& b) { return a.Tag < b.Tag; });
        std::vector<uint8_t> dir, extra;
        const uint32_t extraAt = at + 2 + 12 * uint32_t(FEntries.size()) + 4;
        Put16(dir, uint16_t(FEntries.size()));
        for (const TEntry& e : FEntries) {
            Put16(dir, e.Tag);
            Put16(dir, e.Type);
            Put32(dir, e.Count);
            if (e.Bytes.size() <= 4) {
                std::vector<uint8_t> v = e.Bytes;
                v.resize(4, 0);
                dir.insert(dir.end(), v.begin(), v.end());
            } else {
                Put32(dir, extraAt + uint32_t(extra.size()));
                extra.insert(extra.end(), e.Bytes.begin(), e.Bytes.end());
                if (extra.size() & 1)
                    extra.push_back(0);
            }
        }
        Put32(dir, next);
        dir.insert(dir.end(), extra.begin(), extra.end());
        return dir;
    }
    static void Put16(std::vector<uint8_t>& b, uint32_t v)
    {
        b.push_back(uint8_t(v >> 8));
        b.push_back(uint8_t(v));
    }
    static void Put32(std::vector<uint8_t>& b, uint32_t v)
    {
        Put16(b, v >> 16);
        Put16(b, v & 0xFFFF);
    }

private:
    std::vector<TEntry> FEntries;
};

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

std::vector<uint8_t> TiffHeader()
{
    return {'M', 'M', 0, 42, 0, 0, 0, 8};
}

void CommonDngTags(TTiffWriter& t, const char* make, const char* model)
{
    t.Ascii(271, make);
    t.Ascii(272, model);
    t.Bytes(50706, {1, 1, 0, 0});
    std::string unique = std::string(make) + " " + model;
    t.Ascii(50708, unique.c_str());
}

void MakeTiledDng(const std::string& path)
{
    // Read as a Leaf back, wider than high: red, green / green, blue.
    static const int pattern[4] = {0, 1, 1, 2};
    TScene scene;
    const uint32_t dataBytes = uint32_t(kWidth) * kHeight * 2;
    // The directory's size does not depend on the tile offset: build once to place the data.
    auto build = [&](uint32_t dataAt) {
        TTiffWriter t;
        t.Long(254, {0});
        t.Long(256, {uint32_t(kWidth)});
        t.Long(257, {uint32_t(kHeight)});
        t.Short(258, {16});
        t.Short(259, {1});
        t.Short(262, {32803});
        t.Short(277, {1});
        t.Short(284, {1});
        t.Long(322, {uint32_t(kWidth)});
        t.Long(323, {uint32_t(kHeight)});
        t.Long(324, {dataAt});
        t.Long(325, {dataBytes});
        t.Short(33421, {2, 2});
        t.Bytes(33422, {0, 1, 1, 2});
        CommonDngTags(t, "Quendal", "Tiled");
        return t.Build(8);
    };
    const uint32_t dataAt = uint32_t(8 + build(0).size() + 15) & ~15u;
    const std::vector<uint8_t> dir = build(dataAt);
    std::vector<uint8_t> file = TiffHeader();
    file.insert(file.end(), dir.begin(), dir.end());
    file.resize(dataAt, 0);
    file.reserve(file.size() + dataBytes);
    for (int32_t y = 0; y < kHeight; ++y)
        for (int32_t x = 0; x < kWidth; ++x) {
            // 12-bit scene scaled to 16 bits
            const uint32_t v = uint32_t(scene.Sample(SiteColor(pattern, x, y), x, y)) << 4;
            file.push_back(uint8_t(v >> 8));
            file.push_back(uint8_t(v));
        }
    WriteFile(path, file);
}

// Lossless JPEG (SOF3, predictor 1) of two interleaved 12-bit components, one Huffman table
// each, as Canon's raw files lay out their sensor rows: the frame is half as wide as a row.
class TLosslessWriter {
public:
    std::vector<uint8_t> Out;

    void Encode(const std::vector<uint16_t>& samples, int32_t rowSamples, int32_t rows)
    {
        BuildCodes();
        Marker(0xD8);
        // SOF3: precision 12, rows, columns per component, two components
        Segment(0xC3, {12, uint8_t(rows >> 8), uint8_t(rows), uint8_t((rowSamples / 2) >> 8), uint8_t(rowSamples / 2), 2, 1,
                       0x11, 0, 2, 0x11, 0});
        for (uint8_t id = 0; id < 2; ++id) {
            std::vector<uint8_t> dht = {id};
            dht.insert(dht.end(), FCounts, FCounts + 16);
            for (int s = 0; s <= 12; ++s)
                dht.push_back(uint8_t(FOrder[s]));
            Segment(0xC4, dht);
        }
        Segment(0xDA, {2, 1, 0x00, 2, 0x11, 1, 0, 0});
        for (int32_t row = 0; row < rows; ++row)
            for (int32_t col = 0; col < rowSamples; ++col) {
                const int32_t v = samples[size_t(row) * rowSamples + col];
                int32_t pred;
                if (col < 2)
                    pred = row == 0 ? 2048 : samples[size_t(row - 1) * rowSamples + col];
                else
                    pred = samples[size_t(row) * rowSamples + col - 2];
                PutDiff(v - pred);
            }
        Flush();
        Marker(0xD9);
    }

private:
    // Code lengths by difference category 0..12, shortest for small differences.
    void BuildCodes()
    {
        static const int lengths[13] = {3, 2, 2, 3, 3, 4, 5, 6, 7, 8, 9, 10, 11};
        int n = 0;
        for (int len = 1; len <= 16; ++len)
            for (int s = 0; s <= 12; ++s)
                if (lengths[s] == len) {
                    FOrder[n++] = s;
                    ++FCounts[len - 1];
                }
        uint32_t code = 0;
        int k = 0;
        for (int len = 1; len <= 16; ++len) {
            for (int i = 0; i < FCounts[len - 1]; ++i, ++k) {
                FCode[FOrder[k]] = code++;
                FLength[FOrder[k]] = len;
            }
            code <<= 1;
        }
    }
    void Marker(uint8_t m)
    {
        Out.push_back(0xFF);
        Out.push_back(m);
    }
    void Segment(uint8_t m, const std::vector<uint8_t>& body)
    {
        Marker(m);
        Out.push_back(uint8_t((body.size() + 2) >> 8));
        Out.push_back(uint8_t(body.size() + 2));
        Out.insert(Out.end(), body.begin(), body.end());
    }
    void PutBits(uint32_t bits, int n)
    {
        for (int i = n - 1; i >= 0; --i) {
            FByte = uint8_t((FByte << 1) | ((bits >> i) & 1));
            if (++FFill == 8) {
                Out.push_back(FByte);
                if (FByte == 0xFF)
                    Out.push_back(0);
                FByte = 0;
                FFill = 0;
            }
        }
    }
    void PutDiff(int32_t d)
    {
        const int32_t a = d < 0 ? -d : d;
        int s = 0;
        while ((1 << s) <= a)
            ++s;
        PutBits(FCode[s], FLength[s]);
        if (s > 0)
            PutBits(uint32_t(d < 0 ? d + (1 << s) - 1 : d), s);
    }
    void Flush()
    {
        if (FFill > 0)
            PutBits(0x7F, 8 - FFill);  // pad with ones
    }

    uint8_t FCounts[16] = {};
    int FOrder[13] = {};
    uint32_t FCode[13] = {};
    int FLength[13] = {};
    uint8_t FByte = 0;
    int FFill = 0;
};

void MakeLosslessDng(const std::string& path)
{
    // Canon's layout: green, red / blue, green.
    static const int pattern[4] = {1, 0, 2, 1};
    TScene scene;
    std::vector<uint16_t> samples(size_t(kWidth) * kHeight);
    for (int32_t y = 0; y < kHeight; ++y)
        for (int32_t x = 0; x < kWidth; ++x)
            samples[size_t(y) * kWidth + x] = uint16_t(scene.Sample(SiteColor(pattern, x, y), x, y));
    TLosslessWriter jpeg;
    jpeg.Encode(samples, kWidth, kHeight);

    // IFD 0 (a small preview-less main directory) and the raw sub-directory with the sensor size.
    // A Canon file's data are where the main directory's strip lies.
    auto build = [&](uint32_t subAt, uint32_t dataAt, std::vector<uint8_t>& main, std::vector<uint8_t>& sub) {
        TTiffWriter t;
        t.Long(254, {1});
        t.Long(256, {256});
        t.Long(257, {171});
        t.Short(259, {1});
        t.Long(273, {dataAt});
        t.Long(279, {uint32_t(jpeg.Out.size())});
        t.Long(330, {subAt});
        CommonDngTags(t, "Canon", "Canon EOS Bench");
        main = t.Build(8);
        TTiffWriter s;
        s.Long(254, {0});
        s.Long(256, {uint32_t(kWidth)});
        s.Long(257, {uint32_t(kHeight)});
        s.Short(258, {12});
        s.Short(259, {7});
        s.Short(262, {32803});
        s.Short(277, {1});
        s.Long(273, {dataAt});
        s.Long(278, {uint32_t(kHeight)});
        s.Long(279, {uint32_t(jpeg.Out.size())});
        s.Short(33421, {2, 2});
        s.Bytes(33422, {1, 0, 2, 1});
        s.Short(50717, {4095});
        sub = s.Build(subAt);
    };
    std::vector<uint8_t> main, sub;
    build(0, 0, main, sub);
    const uint32_t subAt = uint32_t(8 + main.size() + 1) & ~1u;
    const uint32_t dataAt = uint32_t(subAt + sub.size() + 15) & ~15u;
    build(subAt, dataAt, main, sub);
    std::vector<uint8_t> file = TiffHeader();
    file.insert(file.end(), main.begin(), main.end());
    file.resize(subAt, 0);
    file.insert(file.end(), sub.begin(), sub.end());
    file.resize(dataAt, 0);
    file.insert(file.end(), jpeg.Out.begin(), jpeg.Out.end());
    WriteFile(path, file);
}

// Headerless: 2172 rows of 4288 bytes, the first 2844 samples of each packed 12 bits each,
// most significant bits first.
void MakeExP600(const std::string& path)
{
    static const int pattern[4] = {0, 1, 1, 2};
    constexpr int32_t rowBytes = 4288, rows = 2172, samples = 2844;
    TScene scene;
    std::vector<uint8_t> file(size_t(rowBytes) * rows, 0);
    for (int32_t y = 0; y < rows; ++y) {
        uint8_t* out = file.data() + size_t(y) * rowBytes;
        for (int32_t x = 0; x < samples; x += 2) {
            const uint32_t a = uint32_t(scene.Sample(SiteColor(pattern, x, y), x, y));
            const uint32_t b = uint32_t(scene.Sample(SiteColor(pattern, x + 1, y), x + 1, y));
            *out++ = uint8_t(a >> 4);
            *out++ = uint8_t((a << 4) | (b >> 8));
            *out++ = uint8_t(b);
        }
    }
    WriteFile(path, file);
}

int Make(const std::string& dir)
{
    MakeTiledDng(dir + "/tiled.dng");
    MakeLosslessDng(dir + "/lossless.dng");
    MakeExP600(dir + "/exp600.raw");
    std::printf("%s/tiled.dng\n%s/lossless.dng\n%s/exp600.raw\n", dir.c_str(), dir.c_str(), dir.c_str());
    return 0;
}

int Decode(int argc, char** argv)
{
    bool half = false;
    int failures = 0;
    for (int i = 0; i < argc; ++i) {
        const std::string name = argv[i];
        if (name == "--half") {
            half = true;
            continue;
        }
        std::string error;
        TQXBitmap image;
        double ms = 0;
        try {
            const auto start = std::chrono::steady_clock::now();
            // Read through the reader's own buffering, as the I/O component's file load does.
            plat::TFileStream in(plat::FromSysFileName(name), plat::fmOpenRead | plat::fmShareDenyWrite);
            TQXIOParams params;
            params.RAWHalfSize = half;
            std::atomic<bool> aborting{false};
            TQXProgressRec progress;
            progress.Aborting = &aborting;
            ReadCameraRAWStream(in, image, params, progress, false);
            ms = benchio::Millis(start);
            if (aborting || image.IsEmpty())
                error = "decode failed";
        } catch (const std::exception& e) {
            error = e.what();
        }
        if (!error.empty()) {
            std::printf("%s\terror=%s\n", name.c_str(), error.c_str());
            ++failures;
            continue;
        }
        std::printf("%s\twidth=%d\theight=%d\tms=%.2f\n", name.c_str(), image.GetWidth(), image.GetHeight(), ms);
    }
    return failures == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s make DIR | decode [--half] FILE...\n", argv[0]);
        return 2;
    }
    imaging::EngineStartup();
    const std::string command = argv[1];
    int rc = 2;
    if (command == "make")
        rc = Make(argv[2]);
    else if (command == "decode")
        rc = Decode(argc - 2, argv + 2);
    imaging::EngineShutdown();
    return rc;
}

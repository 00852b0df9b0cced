// Colour paths of the image decoder: a CMYK JPEG decoded through the colour manager next to an
// RGB JPEG of the same size and to libjpeg's own decode of it, and the per-pixel tint
// transforms of DeviceN images (calculator and sampled functions).
#include "pdf/core/structure.h"
#include "pdf/images/color_management.h"
#include "pdf/images/jpeg.h"
#include "platform/streams.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <jpeglib.h>

namespace {

constexpr int Size = 2048;

std::string MakeJPEG(int components, J_COLOR_SPACE in)
{
    jpeg_compress_struct c;
    jpeg_error_mgr err;
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&c, &buffer, &size);
    c.image_width = Size;
    c.image_height = Size;
    c.input_components = components;
    c.in_color_space = in;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, 85, TRUE);
    jpeg_start_compress(&c, TRUE);
    std::vector<uint8_t> row(static_cast<size_t>(Size * components));
    uint32_t seed = 1;
    for (int y = 0; y < Size; ++y) {
        for (int x = 0; x < Size; ++x)
            for (int k = 0; k < components; ++k) {
                seed = seed * 1103515245u + 12345u;
                row[static_cast<size_t>(x * components + k)] = static_cast<uint8_t>((x * (k + 1) + y) / 16 + (seed >> 29));
            }
        JSAMPROW r = row.data();
        jpeg_write_scanlines(&c, &r, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    std::string out(reinterpret_cast<char*>(buffer), size);
    std::free(buffer);
    return out;
}

const std::string& CMYKJPEG()
{
    static const std::string s = MakeJPEG(4, JCS_CMYK);
    return s;
}
const std::string& RGBJPEG()
{
    static const std::string s = MakeJPEG(3, JCS_RGB);
    return s;
}

void DecodeWithImage(benchmark::State& state, const std::string& bytes, bool inverted)
{
    for (auto _ : state) {
        plat::TMemoryStream s;
        s.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
        s.SetPosition(0);
        pdf::TPDFJPEGImage image;
        image.LoadFromStream(s);
        if (inverted)
            image.DecodeInverted();
        else
            image.Bitmap();
        benchmark::DoNotOptimize(image.HeldBitmap());
    }
    state.SetItemsProcessed(state.iterations() * Size * Size);
}

void BM_CMYKJPEGDecodeInverted(benchmark::State& state) { DecodeWithImage(state, CMYKJPEG(), true); }
void BM_RGBJPEGDecode(benchmark::State& state) { DecodeWithImage(state, RGBJPEG(), false); }

// libjpeg alone, into one reused buffer: the floor for the RGB decode above.
void BM_LibjpegRGBDecode(benchmark::State& state)
{
    const std::string& bytes = RGBJPEG();
    std::vector<uint8_t> pixels(static_cast<size_t>(Size) * Size * 3);
    for (auto _ : state) {
        jpeg_decompress_struct d;
        jpeg_error_mgr err;
        d.err = jpeg_std_error(&err);
        jpeg_create_decompress(&d);
        jpeg_mem_src(&d, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
        jpeg_read_header(&d, TRUE);
        d.out_color_space = JCS_EXT_BGR;
        jpeg_start_decompress(&d);
        while (d.output_scanline < d.output_height) {
            JSAMPROW row = &pixels[static_cast<size_t>(d.output_scanline) * Size * 3];
            jpeg_read_scanlines(&d, &row, 1);
        }
        jpeg_finish_decompress(&d);
        jpeg_destroy_decompress(&d);
        benchmark::DoNotOptimize(pixels.data());
    }
    state.SetItemsProcessed(state.iterations() * Size * Size);
}

// One DeviceN colour per pixel, two colorants into CMYK.
void DeviceNPixels(benchmark::State& state, pdf::TPDFObject* function)
{
    pdf::TPDFStructure& arena = function->Arena();
    pdf::TPDFArray* array = pdf::PDFCast<pdf::TPDFArray>(arena.ParseObject("[ /DeviceN [/Cyan /Spot] /DeviceCMYK 1 0 R ]\n"));
    arena.OnLookup = [function](const pdf::TPDFIndRef*, int32_t, int32_t, pdf::TPDFObject*& result) { result = function; };
    pdf::TPDFSimpleColorManager manager;
    pdf::TPDFDeviceNColorSpace space(&manager);
    space.Load(array, "DeviceN");
    pdf::TPDFDeviceNColor tints(2);
    uint32_t sum = 0;
    int i = 0;
    for (auto _ : state) {
        tints[0] = (i & 255) / 255.0;
        tints[1] = ((i >> 8) & 255) / 255.0;
        ++i;
        space.SetTints(tints, true);
        sum += space.ColorValue();
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations());
}

void BM_DeviceNCalculator(benchmark::State& state)
{
    pdf::TPDFStructure arena;
    pdf::TPDFStream* f = arena.NewStream("{ 0 0 3 2 roll dup 0.5 gt { 0.5 sub } if }", false);
    f->SetDictionary(pdf::PDFCast<pdf::TPDFDictionary>(
        arena.ParseObject("<< /FunctionType 4 /Domain [0 1 0 1] /Range [0 1 0 1 0 1 0 1] >>\n")));
    DeviceNPixels(state, f);
}

void BM_DeviceNSampled(benchmark::State& state)
{
    pdf::TPDFStructure arena;
    std::string samples;
    for (int i = 0; i < 16 * 16 * 4; ++i) samples += static_cast<char>(i * 7);
    pdf::TPDFStream* f = arena.NewStream(samples, false);
    f->SetDictionary(pdf::PDFCast<pdf::TPDFDictionary>(arena.ParseObject(
        "<< /FunctionType 0 /Domain [0 1 0 1] /Range [0 1 0 1 0 1 0 1] /Size [16 16] /BitsPerSample 8 >>\n")));
    DeviceNPixels(state, f);
}

BENCHMARK(BM_CMYKJPEGDecodeInverted)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RGBJPEGDecode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibjpegRGBDecode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DeviceNCalculator);
BENCHMARK(BM_DeviceNSampled);

}  // namespace

BENCHMARK_MAIN();

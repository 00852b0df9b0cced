// The TIFF reader and writer against libtiff on the same files. `--make DIR` writes the sample files
// with libtiff; `tiff_codec [--out DIR] FILE...` reads every page of each file with ReadTIFFStream
// (native formats, memory storage) and libtiff's strip and tile decoding, and prints one line per
// file: name, pages=N, read_ms, libtiff_read_ms, read_ratio (or error=aborted). With --out, page 0
// is also written in its own compression by WriteTIFFStream (kept as DIR/<name>) and by libtiff
// (DIR/<name>.libtiff.tif, same strips), adding write_ms, libtiff_write_ms, write_ratio (best of 3).
// `--repeat R` (default 5) reads each file R times with both, turn about, and keeps each side's
// best time: on a shared machine one read of a few milliseconds says little, and the first read of a
// process pays its start-up (symbol binding, fresh pages) for whoever goes first.
#include "bench/bench_image_io.h"
#include "imaging/codecs/ccitt_fax.h"
#include "imaging/codecs/tiff_lzw.h"
#include "imaging/codecs/tiff_reader.h"
#include "imaging/codecs/tiff_writer.h"
#include "imaging/core/qxmask.h"
#include "imaging/io/qxioparams.h"
#include "imaging/io/vantrelio_registry.h"

#include <tiffio.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace imaging;

bool MakeFile(const std::string& path, int w, int h, int spp, int bps, uint16_t photometric, uint16_t compression,
              uint16_t predictor, int tile)
{
    TIFF* t = TIFFOpen(path.c_str(), "w");
    if (t == nullptr)
        return false;
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, w);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, h);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, spp);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, bps);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, photometric);
    TIFFSetField(t, TIFFTAG_COMPRESSION, compression);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(t, TIFFTAG_XRESOLUTION, 300.0f);
    TIFFSetField(t, TIFFTAG_YRESOLUTION, 300.0f);
    if (predictor != 1)
        TIFFSetField(t, TIFFTAG_PREDICTOR, predictor);
    const tmsize_t rowBytes = (tmsize_t(w) * spp * bps + 7) / 8;
    std::vector<uint8_t> row(static_cast<size_t>(rowBytes));
    // A picture with smooth gradients and some edges, so that every coder has work to do.
    auto fill = [&](int y) {
        for (tmsize_t i = 0; i < rowBytes; ++i) {
            const int x = int(i / std::max(1, spp));
            row[size_t(i)] = bps == 1 ? uint8_t(((x / 3 + y / 5) % 7 == 0) ? 0x00 : 0xFF)
                                      : uint8_t((x * 3 + y * 2 + int(i % spp) * 40 + ((x / 64 + y / 64) % 2) * 90) & 0xFF);
        }
    };
    if (tile > 0) {
        TIFFSetField(t, TIFFTAG_TILEWIDTH, tile);
        TIFFSetField(t, TIFFTAG_TILELENGTH, tile);
        const tmsize_t tileRow = (tmsize_t(tile) * spp * bps + 7) / 8;
        std::vector<uint8_t> buf(static_cast<size_t>(TIFFTileSize(t)));
        for (int ty = 0; ty < h; ty += tile)
            for (int tx = 0; tx < w; tx += tile) {
                for (int r = 0; r < tile; ++r) {
                    fill(std::min(ty + r, h - 1));
                    const tmsize_t from = tmsize_t(tx) * spp * bps / 8;
                    const tmsize_t n = std::min(tileRow, rowBytes - from);
                    std::memset(&buf[size_t(r * tileRow)], 0, size_t(tileRow));
                    std::memcpy(&buf[size_t(r * tileRow)], &row[size_t(from)], size_t(n));
                }
                TIFFWriteTile(t, buf.data(), uint32_t(tx), uint32_t(ty), 0, 0);
            }
    } else {
        TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(t, 0));
        for (int y = 0; y < h; ++y) {
            fill(y);
            if (TIFFWriteScanline(t, row.data(), uint32_t(y), 0) < 0) {
                TIFFClose(t);
                return false;
            }
        }
    }
    TIFFClose(t);
    return true;
}

int Make(const std::string& dir)
{
    struct TSample {
        const char* name;
        int w, h, spp, bps;
        uint16_t photometric, compression, predictor;
        int tile;
    };
    const TSample samples[] = {
        {"a4_g4.tif", 2480, 3508, 1, 1, PHOTOMETRIC_MINISWHITE, COMPRESSION_CCITTFAX4, 1, 0},
        {"rgb_lzw_pred.tif", 4000, 3000, 3, 8, PHOTOMETRIC_RGB, COMPRESSION_LZW, 2, 0},
        {"rgb_deflate.tif", 4000, 3000, 3, 8, PHOTOMETRIC_RGB, COMPRESSION_ADOBE_DEFLATE, 1, 0},
        {"rgb_packbits.tif", 4000, 3000, 3, 8, PHOTOMETRIC_RGB, COMPRESSION_PACKBITS, 1, 0},
        {"rgb_none.tif", 4000, 3000, 3, 8, PHOTOMETRIC_RGB, COMPRESSION_NONE, 1, 0},
        {"rgb_lzw_tiled.tif", 4000, 3000, 3, 8, PHOTOMETRIC_RGB, COMPRESSION_LZW, 1, 256},
        {"rgb_jpeg.tif", 4000, 3000, 3, 8, PHOTOMETRIC_RGB, COMPRESSION_JPEG, 1, 0},
    };
    for (const TSample& s : samples)
        if (!MakeFile(dir + "/" + s.name, s.w, s.h, s.spp, s.bps, s.photometric, s.compression, s.predictor, s.tile))
            return benchio::Fail(std::string("cannot write ") + s.name);
    return 0;
}

// Decodes every page with libtiff into an image buffer of its own, as a reader must deliver it:
// strips straight into their rows, tiles through a tile buffer. Returns the pages read; page 0's
// samples are kept in firstPage when given.
int LibtiffRead(const std::string& path, std::vector<uint8_t>* firstPage = nullptr)
{
    TIFF* t = TIFFOpen(path.c_str(), "r");
    if (t == nullptr)
        return -1;
    int pages = 0;
    std::vector<uint8_t> tileBuf;
    do {
        ++pages;
        uint32_t w = 0, h = 0;
        TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &w);
        TIFFGetField(t, TIFFTAG_IMAGELENGTH, &h);
        const tmsize_t rowBytes = TIFFScanlineSize(t);
        std::vector<uint8_t> image(size_t(rowBytes) * h);
        if (TIFFIsTiled(t)) {
            uint32_t tw = 0, tl = 0;
            TIFFGetField(t, TIFFTAG_TILEWIDTH, &tw);
            TIFFGetField(t, TIFFTAG_TILELENGTH, &tl);
            tileBuf.resize(size_t(TIFFTileSize(t)));
            const tmsize_t tileRow = TIFFTileRowSize(t);
            for (uint32_t y = 0; y < h; y += tl)
                for (uint32_t x = 0; x < w; x += tw) {
                    TIFFReadTile(t, tileBuf.data(), x, y, 0, 0);
                    const tmsize_t from = tmsize_t(x) * (rowBytes / tmsize_t(w));
                    const tmsize_t n = std::min(tileRow, rowBytes - from);
                    for (uint32_t r = 0; r < tl && y + r < h; ++r)
                        std::memcpy(&image[size_t((y + r) * rowBytes + from)], &tileBuf[size_t(r * tileRow)],
                                    size_t(n));
                }
        } else {
            const uint32_t n = TIFFNumberOfStrips(t);
            const tmsize_t stripSize = TIFFStripSize(t);
            for (uint32_t i = 0; i < n; ++i) {
                const size_t at = size_t(i) * size_t(stripSize);
                if (at >= image.size())
                    break;
                TIFFReadEncodedStrip(t, i, &image[at], tmsize_t(std::min(image.size() - at, size_t(stripSize))));
            }
        }
        if (pages == 1 && firstPage != nullptr) firstPage->swap(image);
    } while (TIFFReadDirectory(t));
    TIFFClose(t);
    return pages;
}

// Writes page 0 of `source` again with libtiff: its size, samples and compression, with the rows
// per strip and predictor of `strips` (our file), from samples decoded before the clock starts.
double LibtiffWrite(const std::string& source, const std::string& strips, const std::string& target,
                    const std::vector<uint8_t>& samples)
{
    TIFF* in = TIFFOpen(source.c_str(), "r");
    TIFF* ours = TIFFOpen(strips.c_str(), "r");
    if (in == nullptr || ours == nullptr) {
        if (in) TIFFClose(in);
        if (ours) TIFFClose(ours);
        return -1;
    }
    uint32_t w = 0, h = 0, rowsPerStrip = 0;
    uint16_t spp = 1, bps = 1, photometric = 0, compression = 1, predictor = 1, ourCompression = 1;
    TIFFGetField(in, TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(in, TIFFTAG_IMAGELENGTH, &h);
    TIFFGetFieldDefaulted(in, TIFFTAG_SAMPLESPERPIXEL, &spp);
    TIFFGetFieldDefaulted(in, TIFFTAG_BITSPERSAMPLE, &bps);
    TIFFGetField(in, TIFFTAG_PHOTOMETRIC, &photometric);
    TIFFGetFieldDefaulted(in, TIFFTAG_COMPRESSION, &compression);
    TIFFGetFieldDefaulted(ours, TIFFTAG_COMPRESSION, &ourCompression);
    if (ourCompression == COMPRESSION_LZW || ourCompression == COMPRESSION_ADOBE_DEFLATE)
        TIFFGetFieldDefaulted(ours, TIFFTAG_PREDICTOR, &predictor);
    TIFFGetFieldDefaulted(ours, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
    TIFFClose(in);
    TIFFClose(ours);
    const auto start = std::chrono::steady_clock::now();
    TIFF* t = TIFFOpen(target.c_str(), "w");
    if (t == nullptr) return -1;
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, w);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, h);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, spp);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, bps);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, photometric);
    TIFFSetField(t, TIFFTAG_COMPRESSION, compression);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    if (predictor != 1) TIFFSetField(t, TIFFTAG_PREDICTOR, predictor);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, std::min(rowsPerStrip, h));
    const tmsize_t rowBytes = (tmsize_t(w) * spp * bps + 7) / 8;
    std::vector<uint8_t> row(static_cast<size_t>(rowBytes));
    bool ok = samples.size() >= size_t(rowBytes) * h;
    for (uint32_t y = 0; ok && y < h; ++y) {
        // libtiff may encode in place (predictors), so each row goes through a copy.
        std::memcpy(row.data(), &samples[size_t(y) * size_t(rowBytes)], size_t(rowBytes));
        ok = TIFFWriteScanline(t, row.data(), y, 0) >= 0;
    }
    TIFFClose(t);
    return ok ? benchio::Millis(start) : -1;
}

}  // namespace

int main(int argc, char** argv)
{
    TIFFSetWarningHandler(nullptr);
    InitFaxCodeTrees();
    TIFFLZWCompressHook = TIFFLZWEncode;
    std::vector<std::string> files;
    std::string out;
    int repeat = 5;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--make" && i + 1 < argc)
            return Make(argv[++i]);
        if (a == "--out" && i + 1 < argc)
            out = argv[++i];
        else if (a == "--repeat" && i + 1 < argc)
            repeat = std::max(1, std::atoi(argv[++i]));
        else
            files.push_back(a);
    }
    if (files.empty())
        return benchio::Fail("usage: bench_tiff_codec --make DIR | [--out DIR] FILE...");
    for (const std::string& path : files) {
        const std::string name = path.substr(path.find_last_of('/') + 1);
        plat::TMemoryStream stream;
        stream.LoadFromFile(plat::WideString(path.begin(), path.end()));
        int32_t pages = 1;
        bool failed = false;
        int libPages = 0;
        double ours = 0, theirs = 0;
        std::vector<uint8_t> firstPage;
        auto readOurs = [&] {
            const auto start = std::chrono::steady_clock::now();
            for (int32_t page = 0; page < pages; ++page) {
                TQXBitmap bitmap;
                bitmap.SetLocation(qxMemory);
                TQXIOParams params;
                params.NativePixelFormat = true;
                params.TIFFLZWDecompress = TIFFLZWDecode;
                params.TIFFImageIndex = page;
                std::unique_ptr<TQXMask> mask;
                std::atomic<bool> aborting{false};
                TQXProgressRec progress;
                progress.Aborting = &aborting;
                int32_t count = 0;
                stream.SetPosition(0);
                ReadTIFFStream(bitmap, stream, count, false, false, false, mask, false, progress, params);
                if (page == 0)
                    pages = count;
                failed = failed || aborting.load();
            }
            const double ms = benchio::Millis(start);
            ours = ours > 0 ? std::min(ours, ms) : ms;
        };
        auto readLibtiff = [&] {
            const auto start = std::chrono::steady_clock::now();
            libPages = LibtiffRead(path, out.empty() ? nullptr : &firstPage);
            const double ms = benchio::Millis(start);
            theirs = theirs > 0 ? std::min(theirs, ms) : ms;
        };
        for (int r = 0; r < repeat; ++r) {
            if (r % 2 == 0) {
                readOurs();
                readLibtiff();
            } else {
                readLibtiff();
                readOurs();
            }
        }
        if (failed || libPages < 0) {
            std::printf("%s error=aborted\n", name.c_str());
            continue;
        }
        std::printf("%s pages=%d read_ms=%.1f libtiff_read_ms=%.1f read_ratio=%.2f", name.c_str(), pages, ours,
                    theirs, theirs > 0 ? ours / theirs : 0.0);
        if (!out.empty()) {
            // Page 0 again, in the compression it came in; the write includes saving the file.
            TQXBitmap bitmap;
            bitmap.SetLocation(qxMemory);
            TQXIOParams params;
            params.NativePixelFormat = true;
            params.TIFFLZWDecompress = TIFFLZWDecode;
            std::unique_ptr<TQXMask> mask;
            std::atomic<bool> aborting{false};
            TQXProgressRec progress;
            progress.Aborting = &aborting;
            int32_t count = 0;
            stream.SetPosition(0);
            ReadTIFFStream(bitmap, stream, count, false, false, false, mask, false, progress, params);
            const std::string ourPath = out + "/" + name;
            params.TIFFJPEGQuality = 75;
            // The best of three runs each, as the machine's load varies.
            double writeOurs = 1e30, writeTheirs = 1e30;
            for (int run = 0; run < 3 && !aborting; ++run) {
                const auto start = std::chrono::steady_clock::now();
                {
                    plat::TFileStream written(plat::WideString(ourPath.begin(), ourPath.end()), plat::fmCreate);
                    WriteTIFFStream(written, false, &bitmap, progress, params);
                }
                writeOurs = std::min(writeOurs, benchio::Millis(start));
            }
            for (int run = 0; run < 3 && !aborting && writeTheirs >= 0; ++run)
                writeTheirs = std::min(writeTheirs, LibtiffWrite(path, ourPath, ourPath + ".libtiff.tif", firstPage));
            if (aborting || writeTheirs < 0)
                std::printf(" error=write_aborted");
            else
                std::printf(" write_ms=%.1f libtiff_write_ms=%.1f write_ratio=%.2f", writeOurs, writeTheirs,
                            writeTheirs > 0 ? writeOurs / writeTheirs : 0.0);
        }
        std::printf("\n");
    }
    return 0;
}

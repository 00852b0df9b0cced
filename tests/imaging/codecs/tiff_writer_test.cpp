// The TIFF writer checked by its peers: every page it writes is read back by our reader and by
// libtiff (any libtiff warning fails), and the lossless ones match the bitmap sample for sample;
// tiffinfo and ImageMagick look at a few of them when installed. Then the directory chain of
// appends, the EXIF and GPS directories, and the writer's own rules (strip sizes, inline texts,
// fallbacks).
#include "imaging/codecs/tiff_writer.h"

#include "imaging/codecs/jpeg_codec.h"
#include "imaging/codecs/tiff_reader.h"
#include "imaging/core/qxbitmap.h"
#include "imaging/core/qxicc.h"
#include "imaging/core/qxmarkers.h"
#include "imaging/core/qxmask.h"
#include "imaging/core/storage_fixture.h"
#include "imaging/io/qxioparams.h"
#include "imaging/io/vantrelio_registry.h"
#include "imaging/proc/vantrelproc_colour.h"
#include "platform/streams.h"

#include <gtest/gtest.h>
#include <lcms2.h>
#include <tiffio.h>

#include <unistd.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace imaging;

// ---- Helpers --------------------------------------------------------------------------------

// Messages libtiff raised since the last Take.
std::vector<std::string>& LibtiffMessages()
{
    // A function-local static shared by every test in the binary. TLibtiffHandlers clears it when
    // constructed, so each check sees only the messages raised since its own handlers were
    // installed.
    static std::vector<std::string> messages;
    return messages;
}
// Installed as both the warning and the error handler, so both kinds land in one list. vsnprintf
// cuts a message at 511 characters, and a null module gives an empty prefix, as in ": text".
void CollectMessage(const char* module, const char* fmt, va_list ap)
{
    char text[512];
    vsnprintf(text, sizeof text, fmt, ap);
    LibtiffMessages().push_back(std::string(module ? module : "") + ": " + text);
}
// While this object lives, libtiff's warnings and errors go to LibtiffMessages instead of the
// previous handlers. Tests declare it before any TLibtiff, so in reverse destruction order the
// TIFF is closed while collection is still on, and messages from TIFFClose are counted too.
struct TLibtiffHandlers {
    TLibtiffHandlers()
    {
        FOldWarning = TIFFSetWarningHandler(CollectMessage);
        FOldError = TIFFSetErrorHandler(CollectMessage);
        LibtiffMessages().clear();
    }
    ~TLibtiffHandlers()
    {
        // Puts back the handlers saved by the constructor, so libtiff calls made after this scope
        // report as before.
        TIFFSetWarningHandler(FOldWarning);
        TIFFSetErrorHandler(FOldError);
    }
    TIFFErrorHandler FOldWarning, FOldError;
};

// One message per line. An empty result means libtiff stayed silent, which is what the
// EXPECT_EQ(JoinMessages(), "") checks test.
std::string JoinMessages()
{
    std::string all;
    for (const std::string& m : LibtiffMessages()) all += m + "\n";
    return all;
}

// A file the test removes when it ends.
struct TTempFile {
    // mkstemp only reserves a unique name: the descriptor is closed and the file removed, then the
    // suffix is appended to the path. The bytes are written in binary mode, and the temporary
    // ofstream closes at the end of the statement, before anything opens the path.
    explicit TTempFile(const std::string& bytes, const char* suffix = ".tif")
    {
        char pattern[] = "/tmp/qs_tiffwr_XXXXXX";
        const int fd = mkstemp(pattern);
        close(fd);
        unlink(pattern);
        Path = std::string(pattern) + suffix;
        std::ofstream(Path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
    }
    ~TTempFile() { unlink(Path.c_str()); }
    std::string Path;
};

// Copies the stream's whole contents from its start, whatever its current position, so the result
// holds everything written.
std::string Bytes(plat::TMemoryStream& s) { return std::string(reinterpret_cast<const char*>(s.Memory()), size_t(s.Size())); }

// What one WriteTIFFStream call left behind: the whole output, the page count it returned and
// whether it raised the aborting flag.
struct TWriteResult {
    std::string Bytes;
    // The writer's return value; the failing-write tests expect 0 here.
    int32_t Pages = 0;
    bool Aborted = false;
};

// Writes into a fresh stream with the append argument false. The aborting flag is copied out next
// to the bytes, because the short-write test shows a failure sets it as well as returning 0.
TWriteResult Write(TQXBitmap* bitmap, TQXIOParams& params)
{
    plat::TMemoryStream stream;
    std::atomic<bool> aborting{false};
    TQXProgressRec progress;
    progress.Aborting = &aborting;
    TWriteResult r;
    r.Pages = WriteTIFFStream(stream, false, bitmap, progress, params);
    r.Aborted = aborting;
    r.Bytes = Bytes(stream);
    return r;
}

// Same as Write, but the stream first holds the existing file and the writer is told to append.
// The returned Bytes is the whole file afterwards; when the append is refused, the refusal test
// expects it unchanged.
TWriteResult Append(const std::string& file, TQXBitmap* bitmap, TQXIOParams& params)
{
    plat::TMemoryStream stream;
    stream.Write(file.data(), int64_t(file.size()));
    std::atomic<bool> aborting{false};
    TQXProgressRec progress;
    progress.Aborting = &aborting;
    TWriteResult r;
    r.Pages = WriteTIFFStream(stream, true, bitmap, progress, params);
    r.Aborted = aborting;
    r.Bytes = Bytes(stream);
    return r;
}

// Owns everything ReadTIFFStream fills: the decoded page, the params the reader set and the file's
// page count in pages.
struct TReadBack {
    TQXBitmap bitmap;
    TQXIOParams params;
    std::unique_ptr<TQXMask> mask;
    int32_t pages = 0;
    bool aborted = false;
};

// The stream is rewound to 0 after it is filled, or the reader would start at its end.
// TIFFImageIndex selects the page; the append test reads pages 0 to 3 this way.
std::unique_ptr<TReadBack> ReadOurs(const std::string& bytes, int32_t page = 0, bool ignoreAlpha = false)
{
    auto r = std::make_unique<TReadBack>();
    plat::TMemoryStream stream;
    stream.Write(bytes.data(), int64_t(bytes.size()));
    stream.SetPosition(0);
    std::atomic<bool> aborting{false};
    TQXProgressRec progress;
    progress.Aborting = &aborting;
    r->params.NativePixelFormat = true;
    r->params.TIFFImageIndex = page;
    ReadTIFFStream(r->bitmap, stream, r->pages, false, ignoreAlpha, false, r->mask, false, progress, r->params);
    r->aborted = aborting;
    return r;
}

// libtiff over a temporary copy of the bytes; null (with the reason recorded) when it fails.
struct TLibtiff {
    // File is constructed before TIFFOpen runs and destroyed after the destructor body's
    // TIFFClose, so the path exists for the handle's whole life. On a null Tif the reason has gone
    // through the installed handlers, which is why tests print JoinMessages then.
    explicit TLibtiff(const std::string& bytes) : File(bytes) { Tif = TIFFOpen(File.Path.c_str(), "r"); }
    ~TLibtiff()
    {
        if (Tif) TIFFClose(Tif);
    }
    // Returns 0xFFFFFFFF when the tag is absent. No 16-bit value equals it, so a missing tag fails
    // an EXPECT_EQ instead of passing as 0.
    uint32_t U16(ttag_t tag)
    {
        uint16_t v = 0;
        return TIFFGetField(Tif, tag, &v) ? v : 0xFFFFFFFF;
    }
    // Like U16, but TIFFGetFieldDefaulted supplies the TIFF default for a tag that is not stored
    // (SamplesPerPixel reads as 1). A writer that omits a tag holding its default value still
    // matches.
    uint32_t U16Defaulted(ttag_t tag)
    {
        uint16_t v = 0;
        return TIFFGetFieldDefaulted(Tif, tag, &v) ? v : 0xFFFFFFFF;
    }
    // The page as RGBA (top row first), through libtiff's own conversion.
    std::vector<uint32_t> RGBA()
    {
        uint32_t w = 0, h = 0;
        TIFFGetField(Tif, TIFFTAG_IMAGEWIDTH, &w);
        TIFFGetField(Tif, TIFFTAG_IMAGELENGTH, &h);
        std::vector<uint32_t> px(size_t(w) * h);
        // The final 0 tells libtiff not to stop at the first decode error. A failed call empties
        // the vector, so ExpectSameColours's size assertion fails rather than comparing unfilled
        // pixels.
        if (!TIFFReadRGBAImageOriented(Tif, w, h, px.data(), ORIENTATION_TOPLEFT, 0)) px.clear();
        return px;
    }
    // Every decoded row of the page, one after another.
    std::string Rows()
    {
        std::string all;
        uint32_t h = 0;
        TIFFGetField(Tif, TIFFTAG_IMAGELENGTH, &h);
        // TIFFScanlineSize is the decoded byte width of one row; for 37 one-bit pixels that is 5
        // bytes. A failing row returns an empty string, so the callers' size assertions fail.
        std::vector<uint8_t> row(size_t(TIFFScanlineSize(Tif)));
        for (uint32_t y = 0; y < h; ++y) {
            if (TIFFReadScanline(Tif, row.data(), y, 0) < 0) return {};
            all.append(reinterpret_cast<const char*>(row.data()), row.size());
        }
        return all;
    }
    TTempFile File;
    TIFF* Tif = nullptr;
};

// Deterministic pictures.
TQXRGB ColourAt(int x, int y) { return TQXRGB{uint8_t(x * 29 + y * 3), uint8_t(y * 17 + x), uint8_t(x * y * 5 + 40)}; }

std::unique_ptr<TQXBitmap> MakeBitmap(TQXPixelFormat format, int w, int h)
{
    auto b = std::make_unique<TQXBitmap>(w, h, format);
    for (int y = 0; y < h; ++y) {
        uint8_t* row = b->GetScanline(y);
        for (int x = 0; x < w; ++x) {
            const TQXRGB c = ColourAt(x, y);
            switch (format) {
            case qx1g:
                // Bits are set from the most significant end, pixel x in byte x/8. For example,
                // (5, 0) gives 15 % 7 = 1 < 3, so mask 0x80 >> 5 = 0x04 is set; (1, 0) gives 3 and
                // stays clear.
                if ((x * 3 + y * 5) % 7 < 3) row[x / 8] |= uint8_t(0x80 >> (x % 8));
                break;
            case qx8p:
            // The uint8_t cast wraps, e.g. (20, 1) gives 267, stored as 11.
            case qx8g: row[x] = uint8_t(x * 13 + y * 7); break;
            case qx16g: {
                // Copied in native byte order, and the value wraps at 65536: (30, 0) gives 90030,
                // stored as 24494.
                const uint16_t v = uint16_t(x * 3001 + y * 977);
                std::memcpy(row + 2 * x, &v, 2);
                break;
            }
            case qx24RGB: reinterpret_cast<TQXRGB*>(row)[x] = c; break;
            case qxCMYK: {
                // Stored in the order b, g, r, then x*7. The matrix test expects the file's
                // samples to be exactly these bytes inverted.
                const uint8_t v[4] = {c.b, c.g, c.r, uint8_t(x * 7)};
                std::memcpy(row + 4 * x, v, 4);
                break;
            }
            case qxRGB48: {
                // With c.r = 61, red is 61*257+3 = 15680 (0x3D40), whose two bytes differ, so a
                // swapped or truncated sample shows in the byte comparisons.
                const TQXRGB48 v{uint16_t(c.r * 257 + 3), uint16_t(c.g * 255), uint16_t(c.b * 259 + x)};
                std::memcpy(row + 6 * x, &v, 6);
                break;
            }
            default: break;
            }
        }
    }
    // Entry i is i*0x10307 cut to 24 bits: entry 1 is 0x010307, entry 255 is 0x10203F9 masked to
    // 0x0203F9.
    if (format == qx8p)
        for (int i = 0; i < 256; ++i) b->SetPaletteColor(i, uint32_t(i * 0x10307) & 0xFFFFFF);
    return b;
}

// The colour our reader or libtiff should give for pixel (x, y) of a bitmap.
TQXRGB Expected(TQXBitmap& b, int x, int y) { return b.GetPixelRGB(x, y); }

// Reads libtiff's packed words through TIFFGetR/G/B. A pixel fails when its largest channel
// difference exceeds tolerance. Every pixel is checked, but only the first three failures are
// reported.
void ExpectSameColours(TQXBitmap& want, const std::vector<uint32_t>& rgba, const std::string& what, int tolerance = 0)
{
    ASSERT_EQ(rgba.size(), size_t(want.GetWidth()) * want.GetHeight()) << what;
    int bad = 0;
    for (int y = 0; y < want.GetHeight(); ++y)
        for (int x = 0; x < want.GetWidth(); ++x) {
            const TQXRGB e = Expected(want, x, y);
            const uint32_t p = rgba[size_t(y) * want.GetWidth() + x];
            const int d = std::max({std::abs(int(TIFFGetR(p)) - e.r), std::abs(int(TIFFGetG(p)) - e.g),
                                    std::abs(int(TIFFGetB(p)) - e.b)});
            // bad++ runs only for failing pixels, because && stops at a false d > tolerance. With
            // tolerance 12, a channel off by 12 passes and one off by 13 fails.
            if (d > tolerance && bad++ < 3)
                ADD_FAILURE() << what << " at " << x << "," << y << ": libtiff " << TIFFGetR(p) << " " << TIFFGetG(p)
                              << " " << TIFFGetB(p) << " want " << int(e.r) << " " << int(e.g) << " " << int(e.b);
        }
}

// Same rule against a decoded bitmap. The sizes are asserted first, so a page of another size
// stops the check before any pixel is indexed.
void ExpectSameColours(TQXBitmap& want, TQXBitmap& got, const std::string& what, int tolerance = 0)
{
    ASSERT_EQ(got.GetWidth(), want.GetWidth()) << what;
    ASSERT_EQ(got.GetHeight(), want.GetHeight()) << what;
    int bad = 0;
    for (int y = 0; y < want.GetHeight(); ++y)
        for (int x = 0; x < want.GetWidth(); ++x) {
            const TQXRGB e = Expected(want, x, y), g = got.GetPixelRGB(x, y);
            const int d = std::max({std::abs(g.r - e.r), std::abs(g.g - e.g), std::abs(g.b - e.b)});
            if (d > tolerance && bad++ < 3)
                ADD_FAILURE() << what << " at " << x << "," << y << ": ours " << int(g.r) << " " << int(g.g) << " "
                              << int(g.b) << " want " << int(e.r) << " " << int(e.g) << " " << int(e.b);
        }
}

// The little-endian directory of page 0 as tag -> (type, count, value field).
struct TEntry {
    // The TIFF field type code as stored, e.g. 1 BYTE, 2 ASCII, 3 SHORT, 4 LONG.
    uint16_t type;
    uint32_t count;
    // The raw 4-byte field. It holds an offset when the data does not fit, otherwise the data
    // itself from the low byte up, so an inline SHORT sits in the low 16 bits.
    uint32_t value;
};
// Bytes 0x34 0x12 at `at` give 0x1234. Le32 joins two such halves, the lower address being the low
// half.
uint16_t Le16(const std::string& b, size_t at) { return uint16_t(uint8_t(b[at]) | uint8_t(b[at + 1]) << 8); }
uint32_t Le32(const std::string& b, size_t at) { return Le16(b, at) | uint32_t(Le16(b, at + 2)) << 16; }
// A directory is a 16-bit entry count followed by 12-byte entries (tag, type, count, value), so
// entry i starts at at + 2 + 12*i. A repeated tag keeps its last entry.
std::map<uint16_t, TEntry> Directory(const std::string& b, uint32_t at)
{
    std::map<uint16_t, TEntry> d;
    const uint16_t n = Le16(b, at);
    for (uint16_t i = 0; i < n; ++i) {
        const size_t e = at + 2 + 12u * i;
        d[Le16(b, e)] = TEntry{Le16(b, e + 2), Le32(b, e + 4), Le32(b, e + 8)};
    }
    return d;
}
// Bytes 4 to 7 of a little-endian TIFF header hold the offset of the first directory.
std::map<uint16_t, TEntry> FirstDirectory(const std::string& b) { return Directory(b, Le32(b, 4)); }

}  // namespace

namespace {

// X_OK requires the tool to exist and be executable; the tool checks run only then.
bool ToolExists(const char* path) { return access(path, X_OK) == 0; }

// Runs a command and returns its output and exit status.
std::string RunCommand(const std::string& command, int& status)
{
    std::string out;
    // stderr is appended to the same pipe. status is pclose's raw wait status, so 0 means the
    // command exited with 0, and -1 means popen failed.
    FILE* p = popen((command + " 2>&1").c_str(), "r");
    if (!p) {
        status = -1;
        return out;
    }
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    // Reached only after fread returns 0, i.e. the command has closed its output.
    status = pclose(p);
    return out;
}

// A portable any-map of the colours the page should show (16 bits a sample when asked, alpha when
// the bitmap has some), for ImageMagick to compare against.
std::string ReferenceImage(TQXBitmap& b, bool sixteen)
{
    const bool alpha = b.HasAlphaChannel();
    const int w = b.GetWidth(), h = b.GetHeight();
    // PAM (P7) with an RGB_ALPHA tuple when the bitmap has alpha, else PPM (P6). 16-bit PPM
    // samples go most significant byte first, as that format requires.
    std::string s = alpha ? "P7\nWIDTH " + std::to_string(w) + "\nHEIGHT " + std::to_string(h) +
                                "\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n"
                          : "P6\n" + std::to_string(w) + " " + std::to_string(h) + (sixteen ? "\n65535\n" : "\n255\n");
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            if (sixteen) {
                uint16_t v[3];
                // qxRGB48 keeps its own samples, and anything else is read as one 16-bit grey. A
                // qx24RGB page (the grey16 row) is widened from its red byte: 200 becomes 200*257
                // = 51400, bytes 0xC8 0xC8.
                if (b.GetPixelFormat() == qxRGB48) {
                    const TQXRGB48 p = b.GetPixel48(x, y);
                    v[0] = p.r, v[1] = p.g, v[2] = p.b;
                } else if (b.GetPixelFormat() == qx24RGB) {
                    v[0] = v[1] = v[2] = uint16_t(b.GetPixelRGB(x, y).r * 257);
                } else {
                    v[0] = v[1] = v[2] = b.GetPixel16(x, y);
                }
                for (uint16_t c : v) s += char(c >> 8), s += char(c & 0xFF);
                continue;
            }
            const TQXRGB c = b.GetPixelRGB(x, y);
            s += char(c.r), s += char(c.g), s += char(c.b);
            // Only the 8-bit branch appends an alpha byte per pixel.
            if (alpha) s += char(b.GetAlpha(x, y));
        }
    return s;
}

// The picture MakePicture paints. Anything but pcPattern applies only to qx24RGB bitmaps, and
// pcSmooth takes MakePicture's default gradient.
enum TPicture : uint8_t { pcPattern, pcFewColours, pcGrey, pcTwoColours, pcSmooth, pcMuted };

// One row of the matrix: the request handed to the writer, then what the written file must state.
// Where the two differ, the writer substituted its own choice.
struct TMatrixCase {
    const char* name;
    TQXPixelFormat format;
    int compression;  // the block's TIFFCompression
    int bits, samples, photometric;
    // What the file must say.
    uint16_t tagCompression, tagPhotometric, tagSamples, tagBits;
    TPicture picture = pcPattern;
    // The CMYK rows use -1, which skips the RGB colour checks; their ink bytes are compared
    // instead.
    int tolerance = 0;  // 0: lossless, checked by ImageMagick too
    bool alpha = false;
    // jpegSpace goes to TIFFJPEGColorSpace. fillOrder 2 marks the lsb-first fax rows.
    int jpegSpace = 0, fillOrder = 1;
};

// Every pcPattern case and any format other than qx24RGB comes from MakeBitmap. Alpha is x*19+y
// wrapped to a byte, so it varies across the page and is not the all-opaque alpha the writer
// leaves out.
std::unique_ptr<TQXBitmap> MakePicture(const TMatrixCase& c, int w, int h)
{
    if (c.picture == pcPattern || c.format != qx24RGB) {
        auto b = MakeBitmap(c.format, w, h);
        if (c.alpha) {
            TQXBitmap* a = b->GetAlphaChannel();
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) a->GetScanline(y)[x] = uint8_t(x * 19 + y);
        }
        return b;
    }
    auto b = std::make_unique<TQXBitmap>(w, h, qx24RGB);
    for (int y = 0; y < h; ++y) {
        TQXRGB* row = reinterpret_cast<TQXRGB*>(b->GetScanline(y));
        for (int x = 0; x < w; ++x) {
            switch (c.picture) {
            case pcFewColours: {
                // Eleven colours in stripes 3 pixels wide, shifted one step each row. That is few
                // enough for an 8-bit or 4-bit palette.
                const int k = (x / 3 + y) % 11;
                row[x] = TQXRGB{uint8_t(k * 23), uint8_t(200 - k * 9), uint8_t(k * k)};
                break;
            }
            case pcGrey: {
                // Equal channels, so the page can be stored as grey.
                const uint8_t v = uint8_t(x * 9 + y * 4);
                row[x] = TQXRGB{v, v, v};
                break;
            }
            // (x - y)/2 may be negative: at (0, 22) red is 110 - 11 = 99, green 134 and blue 100.
            case pcMuted: row[x] = TQXRGB{uint8_t(110 + (x - y) / 2), uint8_t(90 + y * 2), uint8_t(100 + x * 2)}; break;
            case pcTwoColours:
                // Exactly two colours, the basis of the 1-bit and 2-bit rows.
                row[x] = (x + y * 2) % 5 < 2 ? TQXRGB{10, 200, 30} : TQXRGB{250, 240, 230};
                break;
            default:
                // The smooth gradient (pcSmooth, and any other value) that the lossy rows compare
                // within their tolerance.
                row[x] = TQXRGB{uint8_t(x * 4), uint8_t(y * 5 + 20), uint8_t(128 + x - y)};
                break;
            }
        }
    }
    return b;
}

// Each name states the rule its row shows. "24_palette4_g3_is_none" asks for a fax scheme on a
// 4-bit palette and gets compression 1; "rgb48_none" asks for 8 bits and gets 16; block values 9
// and 10 both end as 32946.
const TMatrixCase kMatrix[] = {
    // name, format, compression, bits, samples, photometric -> compression, photometric, samples, bits
    {"1g_none", qx1g, 0, 1, 1, 1, 1, 1, 1, 1},
    {"1g_none_rgb_choice", qx1g, 0, 1, 1, 2, 1, 1, 1, 1},
    {"1g_huffman", qx1g, 1, 1, 1, 0, 2, 0, 1, 1},
    {"1g_g3", qx1g, 2, 1, 1, 0, 3, 0, 1, 1},
    {"1g_g3_2d", qx1g, 3, 1, 1, 0, 3, 0, 1, 1},
    {"1g_g4", qx1g, 4, 1, 1, 2, 4, 0, 1, 1},
    {"1g_g4_lsb_first", qx1g, 4, 1, 1, 0, 4, 0, 1, 1, pcPattern, 0, false, 0, 2},
    {"1g_g3_2d_lsb_first", qx1g, 3, 1, 1, 0, 3, 0, 1, 1, pcPattern, 0, false, 0, 2},
    {"1g_lzw", qx1g, 5, 1, 1, 1, 5, 1, 1, 1},
    {"1g_packbits", qx1g, 8, 1, 1, 1, 32773, 1, 1, 1},
    {"1g_deflate", qx1g, 9, 1, 1, 1, 32946, 1, 1, 1},
    {"8g_none", qx8g, 0, 8, 1, 1, 1, 1, 1, 8},
    {"8g_lzw", qx8g, 5, 8, 1, 1, 5, 1, 1, 8},
    {"8g_packbits", qx8g, 8, 8, 1, 1, 32773, 1, 1, 8},
    {"8g_deflate", qx8g, 10, 8, 1, 1, 32946, 1, 1, 8},
    {"8p_none", qx8p, 0, 8, 1, 3, 1, 3, 1, 8},
    {"8p_lzw", qx8p, 5, 8, 1, 3, 5, 3, 1, 8},
    {"16g_none", qx16g, 0, 16, 1, 1, 1, 1, 1, 16},
    {"16g_deflate", qx16g, 9, 16, 1, 1, 32946, 1, 1, 16},
    {"24_none", qx24RGB, 0, 8, 3, 2, 1, 2, 3, 8},
    {"24_lzw", qx24RGB, 5, 8, 3, 2, 5, 2, 3, 8},
    {"24_packbits", qx24RGB, 8, 8, 3, 2, 32773, 2, 3, 8},
    {"24_deflate", qx24RGB, 9, 8, 3, 2, 32946, 2, 3, 8},
    {"24_alpha_none", qx24RGB, 0, 8, 3, 2, 1, 2, 4, 8, pcPattern, 0, true},
    {"24_alpha_lzw", qx24RGB, 5, 8, 3, 2, 5, 2, 4, 8, pcPattern, 0, true},
    {"24_alpha_packbits", qx24RGB, 8, 8, 3, 2, 32773, 2, 4, 8, pcPattern, 0, true},
    {"24_palette8", qx24RGB, 0, 8, 1, 3, 1, 3, 1, 8, pcFewColours},
    {"24_palette4_packbits", qx24RGB, 8, 4, 1, 3, 32773, 3, 1, 4, pcFewColours},
    {"24_palette4_g3_is_none", qx24RGB, 2, 4, 1, 3, 1, 3, 1, 4, pcFewColours},
    {"24_palette2_lzw", qx24RGB, 5, 2, 1, 3, 5, 3, 1, 2, pcTwoColours},
    {"24_palette16_becomes_8", qx24RGB, 9, 16, 1, 3, 32946, 3, 1, 8, pcFewColours},
    {"24_grey8", qx24RGB, 0, 8, 1, 1, 1, 1, 1, 8, pcGrey},
    {"24_grey16", qx24RGB, 5, 16, 1, 1, 5, 1, 1, 16, pcGrey},
    {"24_two_colours_1bit", qx24RGB, 0, 1, 1, 1, 1, 3, 1, 1, pcTwoColours},
    {"24_two_colours_1bit_g4_is_bilevel", qx24RGB, 4, 1, 1, 1, 4, 0, 1, 1, pcTwoColours},
    {"24_g4_is_none", qx24RGB, 4, 8, 3, 2, 1, 2, 3, 8},
    {"24_whiteiszero_3_samples_is_rgb", qx24RGB, 0, 8, 3, 0, 1, 2, 3, 8},
    {"24_ycbcr_without_jpeg_is_rgb", qx24RGB, 5, 8, 3, 6, 5, 2, 3, 8},
    {"24_cmyk_choice", qx24RGB, 5, 8, 3, 5, 5, 5, 4, 8, pcSmooth, 48},
    {"24_lab_choice", qx24RGB, 9, 8, 3, 7, 32946, 8, 3, 8, pcMuted, 6},
    {"cmyk_none", qxCMYK, 0, 8, 3, 2, 1, 5, 4, 8, pcPattern, -1},
    {"cmyk_lzw", qxCMYK, 5, 8, 4, 5, 5, 5, 4, 8, pcPattern, -1},
    {"rgb48_none", qxRGB48, 0, 8, 3, 2, 1, 2, 3, 16},
    {"rgb48_deflate", qxRGB48, 9, 16, 3, 2, 32946, 2, 3, 16},
    {"rgb48_packbits", qxRGB48, 8, 16, 3, 2, 32773, 2, 3, 16},
    {"32rgb_as_24", qx32RGB, 5, 8, 3, 2, 5, 2, 3, 8},
    {"jpeg_rgb", qx24RGB, 7, 8, 3, 2, 7, 2, 3, 8, pcSmooth, 12, false, 0},
    {"jpeg_rgb_space4", qx24RGB, 7, 8, 3, 2, 7, 2, 3, 8, pcSmooth, 12, false, 4},
    {"jpeg_grey", qx24RGB, 7, 8, 3, 2, 7, 1, 1, 8, pcGrey, 6, false, 1},
    {"jpeg_ycbcr", qx24RGB, 7, 8, 3, 2, 7, 6, 3, 8, pcSmooth, 16, false, 2},
    {"jpeg_from_1g", qx1g, 7, 1, 1, 1, 7, 2, 3, 8, pcPattern, 64, false, 0},
    {"jpeg_cmyk", qx24RGB, 7, 8, 3, 2, 7, 5, 4, 8, pcMuted, 48, false, 3},
};

// Cases print by name: the raw bytes gtest prints otherwise hold string addresses, so the test names
// ctest lists would change with every relink.
void PrintTo(const TMatrixCase& c, std::ostream* os) { *os << c.name; }

// Parameterised over kMatrix; each instance writes and checks one page.
class TiffWriterMatrix : public ::testing::TestWithParam<TMatrixCase> {};

TEST_P(TiffWriterMatrix, ReadsBackInOurReaderAndLibtiff)
{
    const TMatrixCase& c = GetParam();
    // 37 is not a multiple of 8: a 1-bit row takes 5 bytes with 3 padding bits, a 4-bit row 19
    // bytes with one padding nibble.
    const int w = 37, h = 23;
    auto bitmap = MakePicture(c, w, h);
    TQXIOParams params;
    params.TIFFCompression = uint8_t(c.compression);
    params.BitsPerSample = c.bits;
    params.SamplesPerPixel = c.samples;
    params.TIFFPhotometric = uint8_t(c.photometric);
    params.TIFFJPEGColorSpace = uint8_t(c.jpegSpace);
    params.TIFFJPEGQuality = 95;
    params.JPEGChromaSubsampling = 2;
    params.TIFFFillOrder = c.fillOrder;
    // 15 characters plus NUL exceed the 4-byte value field, so every page carries an out-of-line
    // ASCII tag that libtiff must read without remark.
    params.TIFFDocumentName = "matrix document";
    const TWriteResult r = Write(bitmap.get(), params);
    ASSERT_FALSE(r.Aborted);
    ASSERT_EQ(r.Pages, 1);
    // A two-colour picture becomes a 1-bit page with its two colours in a palette; under a fax
    // scheme (bilevel only) its lighter colour turns white, the other black.
    std::unique_ptr<TQXBitmap> twoColour;
    TQXRGB dark{}, light{};
    // Only bilevel non-palette results are compared against the two-colour bitmap. A palette page
    // keeps the original colours.
    if (c.picture == pcTwoColours && c.tagBits == 1 && c.tagPhotometric != 3)
        twoColour = MakeTwoColorBitmap(*bitmap, dark, light);
    TQXBitmap& want = twoColour ? *twoColour : *bitmap;

    // The block reports what was written.
    EXPECT_EQ(params.SamplesPerPixel, c.tagSamples);
    // The writer writes back into params the samples and bits it actually used, so both equal the
    // file's tags, not the request.
    EXPECT_EQ(params.BitsPerSample, c.tagBits);

    // Installed before the block below, so messages from TIFFOpen, the reads and the TIFFClose at
    // the block's end are all collected before JoinMessages is checked.
    TLibtiffHandlers handlers;
    {
        TLibtiff lib(r.Bytes);
        ASSERT_NE(lib.Tif, nullptr) << JoinMessages();
        EXPECT_EQ(lib.U16(TIFFTAG_COMPRESSION), c.tagCompression);
        EXPECT_EQ(lib.U16(TIFFTAG_PHOTOMETRIC), c.tagPhotometric);
        EXPECT_EQ(lib.U16Defaulted(TIFFTAG_SAMPLESPERPIXEL), c.tagSamples);
        EXPECT_EQ(lib.U16Defaulted(TIFFTAG_BITSPERSAMPLE), c.tagBits);
        uint16_t count = 0;
        uint16_t* extra = nullptr;
        if (c.alpha) {
            // Fills a count and a pointer into libtiff's own array, which stays valid while the
            // handle is open.
            ASSERT_TRUE(TIFFGetField(lib.Tif, TIFFTAG_EXTRASAMPLES, &count, &extra));
            EXPECT_EQ(count, 1);
            EXPECT_EQ(extra[0], EXTRASAMPLE_UNASSALPHA);
        }
        if (c.format == qxCMYK) {
            // Ink amounts: the bitmap's bytes inverted.
            const std::string rows = lib.Rows();
            ASSERT_EQ(rows.size(), size_t(w) * h * 4);
            for (int y = 0; y < h; ++y)
                for (int i = 0; i < w * 4; ++i)
                    ASSERT_EQ(uint8_t(rows[size_t(y) * w * 4 + i]), uint8_t(~bitmap->GetScanline(y)[i])) << y << "," << i;
        } else if (c.tagBits == 16) {
            // Raw row bytes are compared, so the file's 16-bit samples must equal the bitmap's
            // bytes one for one. For 24_grey16, built from 8-bit greys, only the size is checked.
            const std::string rows = lib.Rows();
            const int rowBytes = w * 2 * c.tagSamples;
            ASSERT_EQ(rows.size(), size_t(rowBytes) * h);
            if (c.format == qxRGB48 || c.format == qx16g) {
                for (int y = 0; y < h; ++y)
                    ASSERT_EQ(0, std::memcmp(rows.data() + size_t(y) * rowBytes, bitmap->GetScanline(y), size_t(rowBytes)))
                        << "row " << y;
            }
        } else if (c.alpha) {
            // libtiff's RGBA premultiplies: the samples themselves are compared.
            const std::string rows = lib.Rows();
            ASSERT_EQ(rows.size(), size_t(w) * h * 4);
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    const TQXRGB e = bitmap->GetPixelRGB(x, y);
                    // Pixel (x, y) starts at byte (y*w + x)*4 in the order R, G, B, alpha. The
                    // alpha byte must equal the bitmap's unchanged.
                    const uint8_t* p = reinterpret_cast<const uint8_t*>(rows.data()) + (size_t(y) * w + x) * 4;
                    ASSERT_TRUE(p[0] == e.r && p[1] == e.g && p[2] == e.b && p[3] == bitmap->GetAlpha(x, y))
                        << x << "," << y;
                }
        } else if (c.tolerance >= 0) {
            ExpectSameColours(want, lib.RGBA(), std::string(c.name) + " libtiff", c.tolerance);
        }
    }
    // Checked after the block, so TIFFClose has run. Any message from any libtiff step fails the
    // row.
    EXPECT_EQ(JoinMessages(), "") << c.name;

    // JPEG pages are left to libtiff above: our reader's JPEG paths are built elsewhere.
    if (c.tagCompression != 7) {
        // Reads page 0. 16-bit rows only need the read to finish, since their samples were
        // compared byte-wise above.
        const auto ours = ReadOurs(r.Bytes);
        ASSERT_FALSE(ours->aborted) << c.name;
        if (c.tolerance >= 0 && c.tagBits != 16)
            ExpectSameColours(want, ours->bitmap, std::string(c.name) + " ours", c.tolerance);
    }

    // The tools, where installed, for the lossless pages.
    if (c.tolerance == 0 && ToolExists("/usr/bin/tiffinfo")) {
        // Only tolerance-0 rows reach the tools, so the JPEG and CMYK rows never do.
        TTempFile file(r.Bytes);
        int status = 0;
        // -D makes tiffinfo decode the image data as well as the tags.
        const std::string info = RunCommand("/usr/bin/tiffinfo -D " + file.Path + " >/dev/null", status);
        EXPECT_EQ(status, 0) << info;
        EXPECT_EQ(info, "") << c.name;
        if (ToolExists("/usr/bin/compare")) {
            // The reference is the picture the file should show (the two-colour bitmap for bilevel
            // rows), at 16 bits for 16-bit files. The suffix selects PPM or PAM.
            TTempFile reference(ReferenceImage(want, c.tagBits == 16), c.alpha ? ".pam" : ".ppm");
            const std::string ae =
                RunCommand("/usr/bin/compare -metric AE " + file.Path + " " + reference.Path + " null:", status);
            // AE is the number of differing pixels, and the captured text must be exactly "0", so
            // any other output fails too.
            EXPECT_EQ(ae, "0") << c.name;
        }
    }
}

// Instances are named after the case, so names must be unique and hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Pages, TiffWriterMatrix, ::testing::ValuesIn(kMatrix),
                         [](const ::testing::TestParamInfo<TMatrixCase>& info) { return std::string(info.param.name); });

// Rows wider than the 65,536 pixels the writer builds and codes at a time: runs, literals,
// predictor differences and packed sub-byte indexes meet across the seam, and the row's padding
// lands in its last piece.
TEST(TiffWriter, RowsWiderThanAPieceReadBack)
{
    const std::set<std::string> names = {"1g_none",          "1g_g4",           "1g_packbits",
                                         "1g_lzw",           "8g_packbits",     "8p_lzw",
                                         "24_none",          "24_lzw",          "24_packbits",
                                         "24_deflate",       "24_alpha_packbits", "24_palette4_packbits",
                                         "24_palette2_lzw",  "24_grey8"};
    // 65536 + 45 leaves a last piece of 45 pixels in each row, and three rows put whole rows after
    // a split one.
    const int w = 65536 + 45, h = 3;
    for (const TMatrixCase& c : kMatrix) {
        // A name that matches no kMatrix entry simply runs nothing.
        if (names.count(c.name) == 0) continue;
        auto bitmap = MakePicture(c, w, h);
        TQXIOParams params;
        params.TIFFCompression = uint8_t(c.compression);
        params.BitsPerSample = c.bits;
        params.SamplesPerPixel = c.samples;
        params.TIFFPhotometric = uint8_t(c.photometric);
        // Only bitmap and request are set here. All listed rows have tolerance 0, so the check
        // below is exact.
        const TWriteResult r = Write(bitmap.get(), params);
        ASSERT_FALSE(r.Aborted) << c.name;
        std::unique_ptr<TQXBitmap> twoColour;
        TQXRGB dark{}, light{};
        if (c.picture == pcTwoColours && c.tagBits == 1 && c.tagPhotometric != 3)
            twoColour = MakeTwoColorBitmap(*bitmap, dark, light);
        const auto ours = ReadOurs(r.Bytes);
        ASSERT_FALSE(ours->aborted) << c.name;
        ExpectSameColours(twoColour ? *twoColour : *bitmap, ours->bitmap, std::string(c.name) + " wide", c.tolerance);
        if (c.alpha) {
            // Our reader keeps no alpha here: the samples are compared as libtiff reads them.
            TLibtiffHandlers handlers;
            TLibtiff lib(r.Bytes);
            ASSERT_NE(lib.Tif, nullptr) << JoinMessages();
            const std::string rows = lib.Rows();
            ASSERT_EQ(rows.size(), size_t(w) * h * 4);
            // Byte 3 of each 4-byte pixel is alpha. Both loops stop at the first mismatch, so a
            // wrong page reports once.
            bool same = true;
            for (int y = 0; y < h && same; ++y)
                for (int x = 0; x < w && same; ++x)
                    same = uint8_t(rows[(size_t(y) * w + x) * 4 + 3]) == bitmap->GetAlpha(x, y);
            EXPECT_TRUE(same) << c.name;
        }
    }
}

}  // namespace

namespace {

// Returns 0xFFFFFFFF for an absent tag, as TLibtiff::U16 does.
uint32_t LibtiffU32(TIFF* t, ttag_t tag)
{
    uint32_t v = 0;
    return TIFFGetField(t, tag, &v) ? v : 0xFFFFFFFF;
}

TEST(TiffWriter, StripsHoldAboutHalfAMebibyteOfRows)
{
    // Rows of 3000 bytes: 1000 rows make 5 strips of 200; 1001 rows a sixth strip of 1 row.
    for (const int height : {1000, 1001}) {
        // The pixel values do not matter here: only the strip layout is checked.
        TQXBitmap bitmap(1000, height, qx24RGB);
        TQXIOParams params;
        params.TIFFCompression = 0;
        const TWriteResult r = Write(&bitmap, params);
        TLibtiffHandlers handlers;
        TLibtiff lib(r.Bytes);
        ASSERT_NE(lib.Tif, nullptr);
        EXPECT_EQ(LibtiffU32(lib.Tif, TIFFTAG_ROWSPERSTRIP), 200u);
        EXPECT_EQ(TIFFNumberOfStrips(lib.Tif), height == 1000 ? 5u : 6u);
        uint64_t* counts = nullptr;
        ASSERT_TRUE(TIFFGetField(lib.Tif, TIFFTAG_STRIPBYTECOUNTS, &counts));
        // Uncompressed, a strip's byte count is rows × 3000: a full strip is 200 × 3000 = 600000,
        // the lone extra row 1 × 3000.
        EXPECT_EQ(counts[TIFFNumberOfStrips(lib.Tif) - 1], height == 1000 ? 600000u : 3000u);
        EXPECT_EQ(JoinMessages(), "");
    }
}

TEST(TiffWriter, PredictorOnlyForOpaqueRGBUnderLZW)
{
    auto bitmap = MakeBitmap(qx24RGB, 9, 4);
    TQXIOParams params;
    params.TIFFCompression = 5;
    // Tags are read raw: 317 Predictor, 338 ExtraSamples, 277 SamplesPerPixel, 258 BitsPerSample.
    // Opaque RGB under LZW gets Predictor 2, horizontal differencing.
    auto dir = FirstDirectory(Write(bitmap.get(), params).Bytes);
    ASSERT_TRUE(dir.contains(317));
    EXPECT_EQ(dir[317].value, 2u);
    EXPECT_FALSE(dir.contains(338));

    // Alpha: four samples, a BitsPerSample value for each, unassociated alpha, no predictor.
    bitmap->SetAlpha(3, 2, 100);
    // Three 8-bit samples are requested; the writer adds alpha as a fourth on top of that request.
    params.SamplesPerPixel = 3;
    params.BitsPerSample = 8;
    dir = FirstDirectory(Write(bitmap.get(), params).Bytes);
    EXPECT_FALSE(dir.contains(317));
    EXPECT_EQ(dir[277].value, 4u);
    // A count of 4 makes BitsPerSample an array with one value per sample.
    EXPECT_EQ(dir[258].count, 4u);
    // ExtraSamples 2 is unassociated alpha, the EXTRASAMPLE_UNASSALPHA the matrix test expects.
    EXPECT_EQ(dir[338].value, 2u);

    // An alpha channel that is opaque everywhere is not written.
    bitmap->SetAlpha(3, 2, 255);
    dir = FirstDirectory(Write(bitmap.get(), params).Bytes);
    EXPECT_EQ(dir[277].value, 3u);
    EXPECT_EQ(dir[258].count, 3u);

    // Deflate carries the alpha sample as well.
    bitmap->SetAlpha(3, 2, 0);
    // In the matrix, block value 9 gives file compression 32946.
    params.TIFFCompression = 9;
    dir = FirstDirectory(Write(bitmap.get(), params).Bytes);
    EXPECT_EQ(dir[277].value, 4u);
    EXPECT_EQ(dir[338].value, 2u);
    EXPECT_FALSE(dir.contains(317));
}

TEST(TiffWriter, LZWWithoutAnEncoderIsWrittenUncompressed)
{
    auto bitmap = MakeBitmap(qx24RGB, 9, 4);
    TQXIOParams params;
    params.TIFFCompression = 5;
    // Both the per-call encoder and the global hook are cleared. The hook is restored right after
    // the write, before any assertion could return early and leave it null for later tests.
    params.TIFFLZWCompress = nullptr;
    const TTIFFLZWCompressProc saved = TIFFLZWCompressHook;
    TIFFLZWCompressHook = nullptr;
    const TWriteResult r = Write(bitmap.get(), params);
    TIFFLZWCompressHook = saved;
    auto dir = FirstDirectory(r.Bytes);
    EXPECT_EQ(dir[259].value, 1u);
    // The writer reports the fallback by resetting the request to 0.
    EXPECT_EQ(params.TIFFCompression, 0);
    const auto ours = ReadOurs(r.Bytes);
    ExpectSameColours(*bitmap, ours->bitmap, "uncompressed");
}

TEST(TiffWriter, TextsAndBlocksAreSizedAsTheTypesSay)
{
    auto bitmap = MakeBitmap(qx8g, 5, 3);
    TQXIOParams params;
    params.SamplesPerPixel = 1;
    params.TIFFDocumentName = "abc";   // inline with its NUL
    params.TIFFPageName = "abcde";     // written with its NUL
    const std::string seven = "1234567", nine = "123456789";
    params.IPTCInfo.AddDataset(2, 5, seven.data(), 4);  // 7 + 9 bytes: count 4
    const TWriteResult r = Write(bitmap.get(), params);
    auto dir = FirstDirectory(r.Bytes);
    EXPECT_EQ(dir[269].type, 2);
    EXPECT_EQ(dir[269].count, 4u);  // "abc" and its NUL
    // "abcde" plus NUL is 6 bytes, too long for the value field, so the field holds its offset,
    // which must be even.
    EXPECT_EQ(dir[285].count, 6u);
    EXPECT_EQ(r.Bytes.substr(dir[285].value, 6), std::string("abcde\0", 6));
    EXPECT_EQ(dir[285].value % 2, 0u);
    // The IPTC block is typed LONG, so its count is in 4-byte units: 16 bytes make 4.
    EXPECT_EQ(dir[33723].type, 4);
    EXPECT_EQ(dir[33723].count, 4u);

    EXPECT_EQ(dir[269].value, 0x00636261u);  // "abc" NUL in the value field

    params.IPTCInfo.Clear();
    params.IPTCInfo.AddDataset(2, 5, nine.data(), 6);  // 7 + 11 bytes: count 5, padded to 20
    const std::string bytes = Write(bitmap.get(), params).Bytes;
    dir = FirstDirectory(bytes);
    EXPECT_EQ(dir[33723].count, 5u);
    // Bytes 18 and 19 of the 20-byte block are the zero padding that rounds 18 up to a multiple of
    // 4.
    EXPECT_EQ(bytes.substr(dir[33723].value + 18, 2), std::string(2, '\0'));
}

TEST(TiffWriter, AppendLinksThePageAtItsIndex)
{
    auto a = MakeBitmap(qx24RGB, 11, 3), b = MakeBitmap(qx8g, 12, 4), c = MakeBitmap(qx1g, 13, 5);
    TQXIOParams pa, pb, pc;
    pb.SamplesPerPixel = 1;
    // A 1-bit page with block compression 4 (G4 in the matrix), so the chain mixes formats and
    // codings.
    pc.BitsPerSample = 1, pc.SamplesPerPixel = 1, pc.TIFFCompression = 4;
    TWriteResult r = Write(a.get(), pa);
    pb.TIFFImageIndex = 99;  // past the end: last
    r = Append(r.Bytes, b.get(), pb);
    EXPECT_EQ(r.Pages, 2);
    pc.TIFFImageIndex = 0;  // first
    r = Append(r.Bytes, c.get(), pc);
    EXPECT_EQ(r.Pages, 3);
    ASSERT_FALSE(r.Aborted);

    TLibtiffHandlers handlers;
    TLibtiff lib(r.Bytes);
    ASSERT_NE(lib.Tif, nullptr);
    EXPECT_EQ(TIFFNumberOfDirectories(lib.Tif), 3);
    // After the inserts, c (13 wide) comes first, then a (11), then b (12).
    const uint32_t widths[3] = {13, 11, 12};
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(TIFFSetDirectory(lib.Tif, uint16_t(i)));
        EXPECT_EQ(LibtiffU32(lib.Tif, TIFFTAG_IMAGEWIDTH), widths[i]) << i;
    }
    EXPECT_EQ(JoinMessages(), "");
    TQXBitmap* bitmaps[3] = {c.get(), a.get(), b.get()};
    for (int i = 0; i < 3; ++i) {
        // Every page reports the file's total of 3, whichever index is read.
        const auto ours = ReadOurs(r.Bytes, i);
        EXPECT_EQ(ours->pages, 3);
        ExpectSameColours(*bitmaps[i], ours->bitmap, "page " + std::to_string(i));
    }

    // Into the middle.
    TQXIOParams pd;
    // Index 2 inserts before b, which moves to index 3.
    pd.TIFFImageIndex = 2;
    auto d = MakeBitmap(qx24RGB, 14, 2);
    r = Append(r.Bytes, d.get(), pd);
    EXPECT_EQ(r.Pages, 4);
    EXPECT_EQ(ReadOurs(r.Bytes, 2)->bitmap.GetWidth(), 14);
    EXPECT_EQ(ReadOurs(r.Bytes, 3)->bitmap.GetWidth(), 12);
}

TEST(TiffWriter, AppendRefusesWhatIsNotALittleEndianTiff)
{
    auto a = MakeBitmap(qx24RGB, 4, 4);
    // A big-endian header, a two-byte header and an empty file. Each must be refused, with the
    // file returned exactly as given.
    for (const std::string& file : {std::string("MM\0*\0\0\0\x08", 8), std::string("II"), std::string()}) {
        TQXIOParams params;
        const TWriteResult r = Append(file, a.get(), params);
        EXPECT_EQ(r.Pages, 0);
        EXPECT_TRUE(r.Aborted);
        EXPECT_EQ(r.Bytes, file);
    }
}

TEST(TiffWriter, AppendEndsACyclicChainAndCutsIt)
{
    // Page A links to B and B back to A: the walk must end and the new page close the chain.
    auto a = MakeBitmap(qx8g, 4, 2);
    TQXIOParams params;
    params.SamplesPerPixel = 1;
    params.TIFFImageIndex = 5;
    std::string file = Write(a.get(), params).Bytes;
    // Index 5 is past the end, so the copy becomes page 1.
    file = Append(file, a.get(), params).Bytes;
    const uint32_t first = Le32(file, 4);
    // A directory's next offset follows its entries, at dir + 2 + 12 × count.
    const uint32_t second = Le32(file, first + 2 + 12u * Le16(file, first));
    const size_t secondNext = second + 2 + 12u * Le16(file, second);
    ASSERT_EQ(Le32(file, secondNext), 0u);
    // Writes A's offset into B's next field, low byte first, so the chain loops A → B → A.
    for (int i = 0; i < 4; ++i) file[secondNext + size_t(i)] = char(first >> (8 * i));

    const TWriteResult r = Append(file, a.get(), params);
    EXPECT_EQ(r.Pages, 3);
    ASSERT_FALSE(r.Aborted);
    // The new page is linked from B's next field, replacing the link back to A. Its own next
    // offset must be 0 so the chain ends there.
    const uint32_t third = Le32(r.Bytes, secondNext);
    EXPECT_NE(third, first);
    EXPECT_EQ(Le32(r.Bytes, third + 2 + 12u * Le16(r.Bytes, third)), 0u);
    // Our reader counts exactly three pages, so the walk through the new chain ends.
    EXPECT_EQ(ReadOurs(r.Bytes)->pages, 3);

    // A header whose first directory lies past the end: the new page replaces the dangling link.
    const std::string dangling("II*\0\xF0\xFF\0\0", 8);
    // Only an 8-byte header: its offset is replaced by the new directory, which becomes the only
    // page.
    const TWriteResult d = Append(dangling, a.get(), params);
    EXPECT_EQ(d.Pages, 1);
    ASSERT_FALSE(d.Aborted);
    EXPECT_EQ(ReadOurs(d.Bytes)->bitmap.GetWidth(), 4);
}

// Takes `room` bytes and then refuses.
class TShortStream : public plat::TMemoryStream {
public:
    // room counts bytes from the start of the stream, not per call.
    explicit TShortStream(int64_t room) : FRoom(room) {}
    int64_t Write(const void* buffer, int64_t count) override
    {
        // Accepts only what fits before room. With room 100, position 96 and count 10, it writes
        // and returns 4; at or past room it writes nothing and returns 0.
        const int64_t n = std::clamp<int64_t>(FRoom - Position(), 0, count);
        return n > 0 ? plat::TMemoryStream::Write(buffer, n) : 0;
    }

private:
    int64_t FRoom;
};

TEST(TiffWriter, AShortWriteFailsThePageWithoutADirectory)
{
    auto bitmap = MakeBitmap(qx24RGB, 64, 64);
    // Block values from the matrix, JPEG (7) included. 1 and 4 are fax schemes there, so those
    // requests ask for one 1-bit sample.
    for (const int compression : {0, 1, 4, 5, 8, 9, 7}) {
        TQXIOParams whole;
        whole.TIFFCompression = uint8_t(compression);
        if (compression == 1 || compression == 4) whole.BitsPerSample = 1, whole.SamplesPerPixel = 1;
        // The full file size for this compression, so room size - 1 loses only the final byte.
        const int64_t size = int64_t(Write(bitmap.get(), whole).Bytes.size());
        // Room 4 is shorter than the 8-byte header; room size - 1 stops on the file's last byte.
        for (const int64_t room : {int64_t(4), int64_t(100), size - 1}) {
            TShortStream stream(room);
            std::atomic<bool> aborting{false};
            TQXProgressRec progress;
            progress.Aborting = &aborting;
            TQXIOParams params;
            params.TIFFCompression = uint8_t(compression);
            if (compression == 1 || compression == 4) params.BitsPerSample = 1, params.SamplesPerPixel = 1;
            EXPECT_EQ(WriteTIFFStream(stream, false, bitmap.get(), progress, params), 0) << compression << " " << room;
            EXPECT_TRUE(aborting);
            // The header's directory offset is never filled in.
            if (stream.Size() >= 8) {
                // Checked only when at least 8 bytes were taken, since a shorter stream has no
                // offset field at all.
                EXPECT_EQ(Le32(Bytes(stream), 4), 0u);
            }
        }
    }
    // A caller without a flag still learns of the failure from the result.
    TShortStream stream(100);
    // With Aborting left null, the return value of 0 is the only sign of failure.
    TQXProgressRec progress;
    TQXIOParams params;
    EXPECT_EQ(WriteTIFFStream(stream, false, bitmap.get(), progress, params), 0);
    EXPECT_EQ(progress.Aborting, nullptr);
}

class TiffWriterStorage : public imagingtest::StorageTest {};

TEST_F(TiffWriterStorage, BitmapsInTemporaryFilesWriteTheSameBytes)
{
    for (const TQXPixelFormat format : {qx1g, qx24RGB}) {
        auto bitmap = MakeBitmap(format, 301, 97);
        if (format == qx24RGB) bitmap->SetAlpha(5, 5, 9);
        TQXIOParams params;
        params.TIFFCompression = 5;
        if (format == qx1g) params.BitsPerSample = 1, params.SamplesPerPixel = 1, params.TIFFCompression = 4;
        const std::string inMemory = Write(bitmap.get(), params).Bytes;

        TQXBitmap file;
        // Threshold 0 sends the allocation to a temporary file, which the Location check confirms.
        file.SetMemoryThreshold(0);
        ASSERT_TRUE(file.Allocate(301, 97, format));
        ASSERT_EQ(file.Location(), qxFile);
        for (int y = 0; y < 97; ++y) std::memcpy(file.GetScanline(y), bitmap->GetScanline(y), size_t(bitmap->GetRowLen()));
        file.ReleaseFileRows();
        // Alpha is set after the copy, as on the in-memory bitmap, so both carry the same single
        // translucent pixel.
        if (format == qx24RGB) file.SetAlpha(5, 5, 9);
        // Set again because a write may rewrite params, as the LZW fallback test shows.
        params.TIFFCompression = format == qx1g ? 4 : 5;
        // The output must be byte-identical to the in-memory bitmap's.
        EXPECT_EQ(Write(&file, params).Bytes, inMemory);
        // The rows were only read: the bitmap still holds its picture.
        ExpectSameColours(*bitmap, file, "after writing");
    }
}

TEST(TiffWriter, QuantisedPagesUseTheirPalette)
{
    // A greyscale palette that is not a ramp: the page is BlackIsZero with the palette's greys.
    auto bitmap = MakeBitmap(qx8p, 16, 5);
    // Entry i is grey 255 - i, so index 0 is white and index 255 black.
    for (int i = 0; i < 256; ++i) {
        const uint32_t g = uint32_t(255 - i);
        bitmap->SetPaletteColor(i, g | g << 8 | g << 16);
    }
    TQXIOParams params;
    params.SamplesPerPixel = 1;
    const TWriteResult r = Write(bitmap.get(), params);
    auto dir = FirstDirectory(r.Bytes);
    // Photometric (262) 1 is BlackIsZero, and the read-back colours must still match the palette's
    // greys.
    EXPECT_EQ(dir[262].value, 1u);
    const auto ours = ReadOurs(r.Bytes);
    ExpectSameColours(*bitmap, ours->bitmap, "grey palette");

    // A colour palette of few entries: ColorMap holds all 2^bits entries, unused ones black.
    TQXBitmap few(6, 2, qx24RGB);
    // Two coloured pixels. Entries 3 to 15 are checked as zero below, so at most three palette
    // entries may be in use.
    few.SetPixel24(0, 0, TQXRGB{0, 0, 255});
    few.SetPixel24(1, 0, TQXRGB{0, 255, 0});
    TQXIOParams p4;
    p4.SamplesPerPixel = 1, p4.BitsPerSample = 4;
    const TWriteResult r4 = Write(&few, p4);
    dir = FirstDirectory(r4.Bytes);
    EXPECT_EQ(dir[262].value, 3u);
    // ColorMap (320) holds 3 × 2^bits SHORTs: 3 × 16 = 48, all reds, then all greens, then all
    // blues.
    EXPECT_EQ(dir[320].count, 48u);
    // Checks the red values of entries 3 to 15, 2 bytes each from the start of the map.
    for (int i = 3; i < 16; ++i) EXPECT_EQ(Le16(r4.Bytes, dir[320].value + 2u * i), 0) << i;
    ExpectSameColours(few, ReadOurs(r4.Bytes)->bitmap, "4-bit palette");
}

}  // namespace

namespace {

// A RATIONAL is two LONGs, numerator then denominator, 8 bytes in all. index picks an element of
// an array, e.g. index 2 of a GPS latitude is its seconds.
double Rational(const std::string& b, uint32_t at, int index = 0)
{
    // No check for a zero denominator.
    return double(Le32(b, at + 8u * index)) / double(Le32(b, at + 8u * index + 4));
}

void FillExif(TQXIOParams& p)
{
    p.HasEXIFData = true;
    p.SetEXIFExposureTime(1.0 / 125);
    p.SetEXIFFNumber(5.6);
    p.SetEXIFFlash(16);
    p.SetEXIFPixelXDimension(640);
    p.EXIFISOSpeedRatings = {400, 0};
    // Longer than four bytes with its NUL, so stored out of line; "M1" stays inline.
    p.EXIFMake = "Camera Maker";
    p.EXIFModel = "M1";
    p.EXIFDateTime = "2024:01:02 03:04:05";
    p.EXIFExifVersion = "0220";
    // A non-ASCII comment, checked below as UTF-16 behind a character-code prefix.
    p.EXIFUserComment = u"h\u00e9llo";
    p.EXIFXPTitle = u"A title";
    p.SetTIFFOrientation(6);
    p.SetEXIFXResolution(300);
    p.SetEXIFYResolution(150);
    // Written as four BYTE values 2, 2, 0, 0.
    p.EXIFGPSVersionID = "2.2.0.0";
    p.EXIFGPSLatitudeRef = "N";
    p.EXIFGPSLatitudeDegree = 51, p.EXIFGPSLatitudeMinute = 30, p.EXIFGPSLatitudeSecond = 12.5;
    p.EXIFGPSLongitudeRef = "W";
    p.EXIFGPSLongitudeDegree = 0, p.EXIFGPSLongitudeMinute = 7, p.EXIFGPSLongitudeSecond = 39;
    p.EXIFGPSAltitudeRef = "1";
    p.EXIFGPSAltitude = 35.5;
    p.EXIFGPSMapDatum = "WGS-84";
    p.EXIFGPSDateStamp = "2024:01:02";
}

TEST(TiffWriterExif, DirectoriesCarryTheBlocksValues)
{
    auto bitmap = MakeBitmap(qx24RGB, 8, 6);
    TQXIOParams params;
    FillExif(params);
    const TWriteResult r = Write(bitmap.get(), params);
    ASSERT_FALSE(r.Aborted);
    auto main = FirstDirectory(r.Bytes);
    // Orientation (274) 6, and X/YResolution (282, 283) as rationals in the main directory.
    EXPECT_EQ(main[274].value, 6u);
    EXPECT_EQ(Rational(r.Bytes, main[282].value), 300.0);
    EXPECT_EQ(Rational(r.Bytes, main[283].value), 150.0);
    // Make (271): 12 characters plus NUL make 13 bytes.
    EXPECT_EQ(r.Bytes.substr(main[271].value, main[271].count), std::string("Camera Maker\0", 13));
    EXPECT_EQ(main[272].count, 3u);  // "M1" and its NUL, inline
    // XPTitle (40091) is BYTE data in UTF-16: 7 characters × 2 plus a 2-byte terminator make 16.
    EXPECT_EQ(main[40091].type, 1);
    EXPECT_EQ(main[40091].count, 16u);
    ASSERT_TRUE(main.contains(256));  // the image's own tags join the EXIF ones

    // Tag 34665 holds the EXIF directory's offset, 34853 the GPS directory's.
    auto exif = Directory(r.Bytes, main[34665].value);
    EXPECT_NEAR(Rational(r.Bytes, exif[33434].value), 1.0 / 125, 1e-9);
    EXPECT_NEAR(Rational(r.Bytes, exif[33437].value), 5.6, 1e-9);
    EXPECT_EQ(exif[37385].value, 16u);
    EXPECT_EQ(exif[40962].type, 3);
    EXPECT_EQ(exif[40962].value, 640u);
    // ISO ratings {400, 0}: only the non-zero first value is written, count 1.
    EXPECT_EQ(exif[34855].count, 1u);
    EXPECT_EQ(exif[34855].value, 400u);
    // ExifVersion (36864) "0220" is 4 bytes with no NUL.
    EXPECT_EQ(exif[36864].count, 4u);
    EXPECT_EQ(exif[37510].count, 2u * 5 + 10);
    // The first 10 bytes are the 8-byte "UNICODE" prefix and then 'h' in little-endian UTF-16.
    EXPECT_EQ(r.Bytes.substr(exif[37510].value, 10), std::string("UNICODE\0h\0", 10));
    EXPECT_FALSE(exif.contains(41988));  // absent values stay out

    auto gps = Directory(r.Bytes, main[34853].value);
    EXPECT_EQ(gps[0].count, 4u);
    // GPSVersionID bytes 2, 2, 0, 0 inline, which read as a little-endian LONG are 0x00000202.
    EXPECT_EQ(gps[0].value, 0x00000202u);
    EXPECT_EQ(gps[1].value & 0xFF, uint32_t('N'));
    EXPECT_EQ(gps[2].count, 3u);
    // GPSLatitude is three rationals (degrees, minutes, seconds); index 2 holds 12.5.
    EXPECT_DOUBLE_EQ(Rational(r.Bytes, gps[2].value, 2), 12.5);
    EXPECT_EQ(gps[5].type, 1);
    // AltitudeRef "1" is stored as the BYTE value 1, not the character.
    EXPECT_EQ(gps[5].value, 1u);
    EXPECT_DOUBLE_EQ(Rational(r.Bytes, gps[6].value), 35.5);
    // MapDatum "WGS-84" with its NUL is 7 bytes out of line.
    EXPECT_EQ(r.Bytes.substr(gps[18].value, 7), std::string("WGS-84\0", 7));

    // libtiff finds both directories. It does remark on the EXIF layout's own choices (short
    // texts inline without their NUL, ExifVersion as ASCII, PixelXDimension as SHORT, empty
    // reference letters with count 0), which the EXIF readers expect as they are.
    TLibtiffHandlers handlers;
    TLibtiff lib(r.Bytes);
    ASSERT_NE(lib.Tif, nullptr);
    uint64_t exifOffset = 0, gpsOffset = 0;
    // libtiff gives these offsets as 64-bit values. Messages are not required to be empty here,
    // per the comment above.
    ASSERT_TRUE(TIFFGetField(lib.Tif, TIFFTAG_EXIFIFD, &exifOffset));
    ASSERT_TRUE(TIFFGetField(lib.Tif, TIFFTAG_GPSIFD, &gpsOffset));
    EXPECT_TRUE(TIFFReadEXIFDirectory(lib.Tif, exifOffset)) << JoinMessages();
    EXPECT_TRUE(TIFFReadGPSDirectory(lib.Tif, gpsOffset)) << JoinMessages();
    if (ToolExists("/usr/bin/tiffdump")) {
        TTempFile file(r.Bytes);
        int status = 0;
        const std::string dump = RunCommand("/usr/bin/tiffdump " + file.Path, status);
        EXPECT_EQ(status, 0);
        // tiffdump lists tag numbers, so both sub-directory pointers must appear.
        EXPECT_NE(dump.find("34665"), std::string::npos);
        EXPECT_NE(dump.find("34853"), std::string::npos);
    }
}

TEST(TiffWriterExif, TagsAloneThenAnOldStyleJpegThumbnail)
{
    // The EXIF block builder: the tags without an image, then the thumbnail appended as page 1.
    TQXIOParams params;
    FillExif(params);
    // A null bitmap writes the EXIF tags alone: one directory without image tags such as
    // ImageWidth (256).
    TWriteResult r = Write(nullptr, params);
    ASSERT_FALSE(r.Aborted);
    EXPECT_EQ(r.Pages, 1);
    auto main = FirstDirectory(r.Bytes);
    EXPECT_FALSE(main.contains(256));
    EXPECT_TRUE(main.contains(34665));

    TQXBitmap thumb(40, 30, qx24RGB);
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x) thumb.SetPixel24(x, y, TQXRGB{uint8_t(x * 6), uint8_t(y * 8), 90});
    TQXIOParams t;
    t.TIFFImageIndex = 1;
    // Block value 6 ends as file compression 6, as tag 259 on the appended page shows.
    t.TIFFCompression = 6;
    t.TIFFJPEGColorSpace = 2;
    t.TIFFJPEGQuality = 90;
    r = Append(r.Bytes, &thumb, t);
    ASSERT_FALSE(r.Aborted);
    EXPECT_EQ(r.Pages, 2);
    const uint32_t first = Le32(r.Bytes, 4);
    const uint32_t second = Le32(r.Bytes, first + 2 + 12u * Le16(r.Bytes, first));
    auto page = Directory(r.Bytes, second);
    EXPECT_EQ(page[259].value, 6u);
    // JPEGProc (512) is 1. JPEGInterchangeFormat (513) and its length (514) bracket one JPEG
    // stream.
    EXPECT_EQ(page[512].value, 1u);
    const uint32_t start = page[513].value, length = page[514].value;
    EXPECT_EQ(r.Bytes.substr(start, 3), "\xFF\xD8\xFF");
    // The single strip lies inside that stream and ends where it ends: StripOffsets (273) +
    // StripByteCounts (279) = start + length.
    EXPECT_EQ(r.Bytes.substr(page[273].value, 2), "\xFF\xDA");
    EXPECT_EQ(page[273].value + page[279].value, start + length);
    // YCbCrSubSampling (530) is two SHORTs, 2 and 2, packed into the value field.
    EXPECT_EQ(page[530].value, 0x00020002u);
    EXPECT_EQ(page[262].value, 6u);

    // The data is a whole JPEG of the thumbnail.
    plat::TMemoryStream jpeg;
    // Only the interchange bytes are copied, so the JPEG must decode without the TIFF around it.
    jpeg.Write(r.Bytes.data() + start, length);
    jpeg.SetPosition(0);
    TQXBitmap decoded;
    TQXIOParams jp;
    std::atomic<bool> aborting{false};
    TQXProgressRec progress;
    progress.Aborting = &aborting;
    ReadJPEGStream(jpeg, nullptr, decoded, jp, progress, false, false, false, false, false, false, -1, false);
    ASSERT_FALSE(aborting);
    ExpectSameColours(thumb, decoded, "thumbnail", 12);

    // An old-style JPEG page of its own is one libtiff reads.
    t.TIFFImageIndex = 0;
    // Index 0 with Write gives the same thumbnail settings as a file of its own.
    const TWriteResult alone = Write(&thumb, t);
    TLibtiffHandlers handlers;
    TLibtiff lib(alone.Bytes);
    ASSERT_NE(lib.Tif, nullptr) << JoinMessages();
    ExpectSameColours(thumb, lib.RGBA(), "old-style page", 12);
    // libtiff warns of the compression itself ("Deprecated ... old-style JPEG"), of nothing else.
    for (const std::string& m : LibtiffMessages()) EXPECT_NE(m.find("Deprecated"), std::string::npos) << m;
}

}  // namespace

namespace {

TEST(TiffWriter, ProfileAndXMPTravelWithThePage)
{
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    cmsUInt32Number size = 0;
    // Called first with a null buffer to learn the size, then again to fill the buffer.
    cmsSaveProfileToMem(srgb, nullptr, &size);
    std::vector<uint8_t> icc(size);
    cmsSaveProfileToMem(srgb, icc.data(), &size);
    cmsCloseProfile(srgb);

    auto bitmap = MakeBitmap(qx24RGB, 6, 4);
    TQXIOParams params;
    // The profile is loaded into the params' InputICC, and the ICCProfile tag must carry it byte
    // for byte.
    params.GetInputICC().LoadFromBuffer(icc.data(), int32_t(icc.size()));
    ASSERT_TRUE(params.InputICC->IsValid());
    params.XMPInfo = "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"></x:xmpmeta>";
    const TWriteResult r = Write(bitmap.get(), params);

    TLibtiffHandlers handlers;
    TLibtiff lib(r.Bytes);
    ASSERT_NE(lib.Tif, nullptr);
    uint32_t count = 0;
    void* data = nullptr;
    ASSERT_TRUE(TIFFGetField(lib.Tif, TIFFTAG_ICCPROFILE, &count, &data));
    EXPECT_EQ(std::string(static_cast<const char*>(data), count), std::string(icc.begin(), icc.end()));
    // The XMLPACKET tag must hold exactly the XMP text, its length equal to the string's.
    ASSERT_TRUE(TIFFGetField(lib.Tif, TIFFTAG_XMLPACKET, &count, &data));
    EXPECT_EQ(std::string(static_cast<const char*>(data), count), params.XMPInfo);
    EXPECT_EQ(JoinMessages(), "");
}

}  // namespace

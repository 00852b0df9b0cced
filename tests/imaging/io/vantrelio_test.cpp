/*
 * Drives TVantrelIO end to end. It covers saves dispatched by extension and by id, loads by
 * extension, id and content, and header-only reads. It also covers a format registered at run
 * time, several images sharing one stream, JPEG metadata rewriting, GIF frame composition and
 * loads run as background jobs. Most tests fill a bitmap with MakeCard, save it, load it into a
 * second component and compare with SamePixels or PSNR. Failures are read from Aborting() and,
 * where it matters, from OnFinishWork counts kept by FinishCounter. ImageMagick, where installed,
 * is the outside reference.
 */
#include "imaging/io/vantrelio.h"

#include "imaging/codecs/codec_limits.h"
#include "imaging/codecs/gif_lzw.h"
#include "imaging/core/qxbitmap.h"
#include "imaging/core/qxstreams.h"
#include "imaging/io/vantrelio_registry.h"
#include "platform/exceptions.h"
#include "platform/messages.h"
#include "platform/stdctrls.h"
#include "platform/streams.h"
#include "platform/sysutils.h"
#include "platform/threads.h"
#include "tests/imaging/scratch_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

using namespace imaging;
namespace fs = std::filesystem;

// Sample files such as rose.* and anim.gif, plus fuzz inputs, live in the io folder under the
// build-supplied QS_TEST_DATA_DIR.
const fs::path kData = fs::path(QS_TEST_DATA_DIR) / "io";

// Both tools are looked for at fixed paths; tests that need them skip when either is absent.
bool HaveImageMagick() {
    return fs::exists("/usr/bin/convert") && fs::exists("/usr/bin/identify");
}

// Returns standard output only. The exit status from pclose is dropped and a failed popen yields
// an empty string, so callers compare exact text, e.g. identify's "%m" format, which prints no
// newline.
std::string Shell(const std::string& command) {
    std::string out;
    FILE* p = ::popen(command.c_str(), "r");
    if (p == nullptr)
        return out;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0)
        out.append(buffer, n);
    ::pclose(p);
    return out;
}

class TempDir : public imgtest::ScratchDir {
public:
    TempDir() : ScratchDir("qs_vantrelio_") {}
};

plat::WideString W(const std::string& s) {
    return plat::Utf8ToWide(s);
}

// A 24-bit test card: every pixel differs from its neighbours.
void MakeCard(TQXBitmap& bitmap, int32_t w = 37, int32_t h = 23) {
    // Channel bytes are x * 7, y * 11 and (x + y) * 5 mod 256. At the default 37 x 23 the first
    // two never wrap (at most 252 and 242), so no two pixels share their first two bytes.
    ASSERT_TRUE(bitmap.Allocate(w, h, qx24RGB));
    for (int32_t y = 0; y < h; ++y) {
        uint8_t* row = bitmap.GetScanline(y);
        for (int32_t x = 0; x < w; ++x) {
            row[3 * x] = uint8_t(x * 7);
            row[3 * x + 1] = uint8_t(y * 11);
            row[3 * x + 2] = uint8_t((x + y) * 5);
        }
    }
}

// Compares colours through GetPixelRGB, so bitmaps of different pixel formats still match when
// they show the same colours. A size mismatch returns false at once.
bool SamePixels(TQXBitmap& a, TQXBitmap& b) {
    if (a.GetWidth() != b.GetWidth() || a.GetHeight() != b.GetHeight())
        return false;
    for (int32_t y = 0; y < a.GetHeight(); ++y)
        for (int32_t x = 0; x < a.GetWidth(); ++x)
            if (!(a.GetPixelRGB(x, y) == b.GetPixelRGB(x, y)))
                return false;
    return true;
}

// Expects both bitmaps to be the same size. The squared error is averaged over all three channels.
// Identical images would divide by zero, so they score 99 instead. Example: an MSE of 1 gives 10 *
// log10(65025), about 48.1.
double PSNR(TQXBitmap& a, TQXBitmap& b) {
    double sum = 0;
    for (int32_t y = 0; y < a.GetHeight(); ++y)
        for (int32_t x = 0; x < a.GetWidth(); ++x) {
            const TQXRGB p = a.GetPixelRGB(x, y), q = b.GetPixelRGB(x, y);
            sum += (p.r - q.r) * (p.r - q.r) + (p.g - q.g) * (p.g - q.g) + (p.b - q.b) * (p.b - q.b);
        }
    const double mse = sum / (3.0 * a.GetWidth() * a.GetHeight());
    return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

// Counts the finish events of a component.
struct FinishCounter {
    int count = 0;
    // Replaces any earlier OnFinishWork handler; tests reset count by hand between steps.
    void Attach(TVantrelIO& io) {
        io.OnFinishWork = [this](plat::TObject*) { ++count; };
    }
};

// A missing or unreadable file gives an empty string, which the size and prefix checks then catch.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Other suites stop the I/O unit after themselves; these need its registry.
class IOUnit : public ::testing::Test {
protected:
    // An empty registry means an earlier suite stopped the unit. FStarted records that this
    // fixture started it, so TearDown stops it only in that case.
    void SetUp() override {
        FStarted = FileFormatCount() == 0;
        if (FStarted)
            StartVantrelIOUnit();
    }
    void TearDown() override {
        if (FStarted)
            StopVantrelIOUnit();
    }

private:
    bool FStarted = false;
};
using VantrelIOSave = IOUnit;
using VantrelIOLoad = IOUnit;
using VantrelIOStreamHeaders = IOUnit;
using VantrelIOJpegMarkers = IOUnit;
using VantrelIOGif = IOUnit;
using VantrelIOJobs = IOUnit;

// ---- Dispatch by extension ---------------------------------------------------------------------

TEST_F(VantrelIOSave, EveryBuiltInExtensionReachesItsWriter) {
    if (!HaveImageMagick())
        GTEST_SKIP() << "ImageMagick is not installed";
    struct Case {
        const char* ext;
        const char* magick;  // identify's %m; null: no writer in the engine yet
    };
    const Case cases[] = {
        {"jpg", "JPEG"},  {"JPEG", "JPEG"}, {"jpe", "JPEG"}, {"jif", "JPEG"}, {"pcx", "PCX"},   {"Dcx", "DCX"},
        {"gif", "GIF"},   {"png", "PNG"},   {"bmp", "BMP3"}, {"DIB", "BMP3"}, {"rle", "BMP3"},  {"tga", "TGA"},
        {"TARGA", "TGA"}, {"vda", "TGA"},   {"icb", "TGA"},  {"vst", "TGA"},  {"win", "TGA"},   {"ico", "ICO"},
        {"tif", "TIFF"},  {"TIFF", "TIFF"}, {"fax", "TIFF"}, {"g3f", "TIFF"}, {"g3n", "TIFF"},  {"ps", "PS"},
        {"EPS", "PS"},    {"pdf", nullptr}, {"jp2", "JP2"},   {"j2k", "J2K"},  {"ppm", "PPM"},  {"PGM", "PPM"},
        {"wbmp", "WBMP"}, {"hdp", "HDP"},   {"wdp", "HDP"},  {"psd", "PSD"},
    };
    TempDir dir;
    // The card as ImageMagick reads it, for comparing the lossless files pixel by pixel.
    const std::string reference = dir / "reference.png";
    {
        TVantrelIO io(nullptr);
        MakeCard(*io.Bitmap());
        // The reference comes from the component's own PNG writer and is read by ImageMagick, so
        // every lossless format is compared with the same decoded pixels.
        io.SaveToFile(W(reference));
        ASSERT_FALSE(io.Aborting());
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ext);
        TVantrelIO io(nullptr);
        MakeCard(*io.Bitmap());
        const std::string path = dir / (std::string("out.") + c.ext);
        io.SaveToFile(W(path));
        // An entry without a writer must fail. pdf is the one null entry that does save, and it is
        // checked by its header instead.
        if (c.magick == nullptr && std::strcmp(c.ext, "pdf") != 0) {
            EXPECT_TRUE(io.Aborting());
            continue;
        }
        ASSERT_FALSE(io.Aborting());
        // A successful file save records the name in the parameters.
        EXPECT_EQ(io.Params().FileName, W(path));
        if (c.magick == nullptr) {
            // ImageMagick may not read PDF; the file's own start will do.
            EXPECT_EQ(ReadFile(path).substr(0, 5), "%PDF-");
            continue;
        }
        // A format prefix keeps ImageMagick from guessing TGA's and friends' odd extensions.
        const std::string magick = c.magick;
        const std::string prefix = magick == "TGA" ? "TGA:" : magick == "TIFF" ? "TIFF:" : magick == "PS" ? "PS:" : "";
        if (magick == "PS") {
            // ImageMagick reads PostScript through Ghostscript; the header is the writer's own.
            EXPECT_EQ(ReadFile(path).substr(0, 4), "%!PS");
            continue;
        }
        if (magick == "HDP") {
            // ImageMagick has no HD Photo reader here: the container's own start, and our reader.
            EXPECT_EQ(ReadFile(path).substr(0, 3), "II\xBC");
            TVantrelIO back(nullptr);
            back.LoadFromFile(W(path));
            EXPECT_FALSE(back.Aborting());
            EXPECT_EQ(back.Bitmap()->GetWidth(), io.Bitmap()->GetWidth());
            continue;
        }
        EXPECT_EQ(Shell("/usr/bin/identify -format '%m' '" + prefix + path + "' 2>/dev/null"), c.magick);
        // JPEG loses detail, GIF colours and the icon holds the card scaled; the rest must agree
        // exactly.
        if (magick != "JPEG" && magick != "ICO" && magick != "GIF" && magick != "WBMP") {
            // compare -metric AE prints the number of differing pixels on stderr, hence 2>&1. "0"
            // means the file decodes to exactly the reference.
            EXPECT_EQ(Shell("/usr/bin/compare -metric AE '" + prefix + path + "' '" + reference + "' null: 2>&1"), "0");
        }
    }
}

TEST_F(VantrelIOSave, NamesWithoutAWriterFailWithoutCreatingAFile) {
    TempDir dir;
    TVantrelIO io(nullptr);
    MakeCard(*io.Bitmap());
    FinishCounter finish;
    finish.Attach(io);

    // No name: nothing happens at all, the flag keeps its value.
    io.SetAborting(false);
    io.SaveToFile(u"");
    EXPECT_FALSE(io.Aborting());

    // Unknown extensions, and the built-in entries only the registry knows, whose placeholder
    // writers would leave an empty file behind.
    for (const char* name : {"a.xyz", "a", "a.qxv", "a.LYR", "a.all", "a.xif", "a.pix", "a.cur"}) {
        SCOPED_TRACE(name);
        io.SetAborting(false);
        io.SaveToFile(W(dir / name));
        EXPECT_TRUE(io.Aborting());
        EXPECT_FALSE(fs::exists(dir / name));
    }
    // Failed saves fire no finish event, unlike the failed loads below, which fire one each.
    EXPECT_EQ(finish.count, 0);

    // The same rule holds by id for ids without a writer, including 99, which no row has: the
    // stream stays empty.
    for (TQXFileType id : {qxftRawBitmap, qxftQXV, qxftLYR, qxftALL, qxftCUR, 99}) {
        SCOPED_TRACE(id);
        plat::TMemoryStream out;
        io.SetAborting(false);
        io.SaveToStream(out, id);
        EXPECT_TRUE(io.Aborting());
        EXPECT_EQ(out.Size(), 0);
    }
}

// Headerless text samples into a float bitmap: the reader refuses the layout by raising; the
// component turns that into a failed load.
TEST_F(VantrelIOSave, RawTextIntoAFloatBitmapFailsWithoutRaising) {
    TVantrelIO io(nullptr);
    io.Bitmap()->Allocate(2, 2, qx32f);
    io.Params().RawBitmapDataFormat = 2;
    plat::TMemoryStream in;
    in.Write("1 2 3 4 ", 8);
    in.SetPosition(0);
    // The reader's exception is caught inside LoadFromStreamFormat and shows only as the flag.
    EXPECT_NO_THROW(io.LoadFromStreamFormat(in, qxftRawBitmap));
    EXPECT_TRUE(io.Aborting());
}

// Each writer of the engine: saved, read back by content, same pixels (JPEG: close enough).
TEST_F(VantrelIOSave, WritersRoundTripThroughLoadFromStream) {
    struct Case {
        TQXFileType id;
        double minPSNR;  // 0: exact
    };
    // minPSNR 28 allows for JPEG's loss; every other writer must give back the exact pixels.
    const Case cases[] = {{qxftJPEG, 28}, {qxftPCX, 0}, {qxftBMP, 0}, {qxftPNG, 0}, {qxftTGA, 0}, {qxftGIF, 0},
                          {qxftDCX, 0},  {qxftTIFF, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        TVantrelIO io(nullptr);
        // GIF keeps at most 256 colours: give it a card that has fewer.
        MakeCard(*io.Bitmap(), c.id == qxftGIF ? 8 : 37, c.id == qxftGIF ? 8 : 23);
        TQXBitmap original;
        // The copy is taken before saving because a save may convert the component's own bitmap,
        // as the PCX test below shows.
        original.Assign(io.Bitmap());
        plat::TMemoryStream stream;
        io.SaveToStream(stream, c.id);
        ASSERT_FALSE(io.Aborting());
        ASSERT_GT(stream.Size(), 0);

        TVantrelIO reader(nullptr);
        stream.SetPosition(0);
        reader.LoadFromStream(stream);
        ASSERT_FALSE(reader.Aborting());
        EXPECT_EQ(reader.Params().FileType, c.id);
        // Stream loads set the detected type but leave FileName empty.
        EXPECT_TRUE(reader.Params().FileName.empty());
        if (c.minPSNR == 0)
            EXPECT_TRUE(SamePixels(original, *reader.Bitmap()));
        else
            EXPECT_GE(PSNR(original, *reader.Bitmap()), c.minPSNR);
    }
}

TEST_F(VantrelIOSave, SavingAPalettedImageAsPCXConvertsTheComponentsBitmap) {
    TVantrelIO io(nullptr);
    ASSERT_TRUE(io.Bitmap()->Allocate(4, 4, qx8p));
    io.Bitmap()->Fill(0);
    plat::TMemoryStream out;
    io.SaveToStream(out, qxftPCX);
    EXPECT_FALSE(io.Aborting());
    // The conversion to 24-bit RGB happens in the component's bitmap, not in a private copy, so it
    // remains after the save.
    EXPECT_EQ(io.Bitmap()->GetPixelFormat(), qx24RGB);
}

TEST_F(VantrelIOSave, SaveToStreamDCXReplacesWhatTheStreamHeld) {
    TVantrelIO io(nullptr);
    MakeCard(*io.Bitmap());
    plat::TMemoryStream stream;
    // The stream now holds 5000 bytes with its position at the end. The reader below starts at 0
    // and still finds a DCX file, so the save wrote from the stream's start rather than appending.
    stream.WriteBytes(plat::ByteString(5000, 'x'));
    io.SaveToStream(stream, qxftDCX);
    ASSERT_FALSE(io.Aborting());
    TVantrelIO reader(nullptr);
    stream.SetPosition(0);
    reader.LoadFromStream(stream);
    EXPECT_EQ(reader.Params().FileType, qxftDCX);
    EXPECT_TRUE(SamePixels(*io.Bitmap(), *reader.Bitmap()));
}

// ---- Loads -------------------------------------------------------------------------------------

TEST_F(VantrelIOLoad, FailuresSetTheFlagAndFireTheFinishEvent) {
    TVantrelIO io(nullptr);
    MakeCard(*io.Bitmap());
    FinishCounter finish;
    finish.Attach(io);

    // Unlike an empty save name, an empty load name fails and fires the event once.
    io.LoadFromFile(u"");
    EXPECT_TRUE(io.Aborting());
    EXPECT_EQ(finish.count, 1);

    // Formats without a reader, and extensions nobody knows.
    TempDir dir;
    const std::string url = "http://h.invalid/a.png";
    for (const std::string& name : {dir / "a.pdf", dir / "a.ps", dir / "a.unknown", url}) {
        SCOPED_TRACE(name);
        // Each local name gets PDF-like content, so the failure comes from the extension, not from
        // missing bytes.
        std::ofstream(name) << "%PDF-1.4";
        io.SetAborting(false);
        finish.count = 0;
        io.LoadFromFile(W(name));
        EXPECT_TRUE(io.Aborting());
        EXPECT_EQ(finish.count, 1);
    }

    // Bytes no test recognises leave the image alone.
    plat::TStringStream junk(plat::ByteString(300, 'Z'));
    io.SetAborting(false);
    finish.count = 0;
    io.LoadFromStream(junk);
    EXPECT_TRUE(io.Aborting());
    EXPECT_EQ(finish.count, 1);
    // The failed probe leaves the 37-pixel card in place.
    EXPECT_EQ(io.Bitmap()->GetWidth(), 37);

    // An empty block: the flag, and no event.
    finish.count = 0;
    io.SetAborting(false);
    // A zero length fails before any work starts, so no finish event fires.
    io.LoadFromBuffer(junk.DataString().data(), 0, qxftUnknown);
    EXPECT_TRUE(io.Aborting());
    EXPECT_EQ(finish.count, 0);
}

TEST_F(VantrelIOLoad, IdsWithoutAStreamLoaderReportFailure) {
    // After a good load the flag is clear; an id this path cannot load must set it again.
    const std::string png = ReadFile((kData / "rose.png").string());
    for (TQXFileType id : {qxftWMF, qxftEMF, qxftPS, qxftPDF, 15, 22}) {
        SCOPED_TRACE(id);
        TVantrelIO io(nullptr);
        // The PNG load clears the flag first, so a set flag afterwards can only come from the
        // second call. The list holds WMF, EMF, PS, PDF and two bare numeric ids.
        io.LoadFromBuffer(png.data(), int64_t(png.size()), qxftPNG);
        ASSERT_FALSE(io.Aborting());
        plat::TStringStream stream(png);
        io.LoadFromStreamFormat(stream, id);
        EXPECT_TRUE(io.Aborting());
    }
}

TEST_F(VantrelIOLoad, FileLoadsNameTheFileAndStreamLoadsDoNot) {
    TVantrelIO io(nullptr);
    const plat::WideString name = W((kData / "rose.bmp").string());
    io.LoadFromFile(name);
    ASSERT_FALSE(io.Aborting());
    EXPECT_EQ(io.Params().FileName, name);
    EXPECT_EQ(io.Params().FileType, qxftBMP);
    EXPECT_EQ(io.Params().DpiX >= 2, true);

    // Loading by id records that id as the file type.
    io.LoadFromFileFormat(W((kData / "rose.png").string()), qxftPNG);
    EXPECT_EQ(io.Params().FileType, qxftPNG);

    plat::TFileStream file(name, plat::fmOpenRead);
    io.LoadFromStream(file);
    ASSERT_FALSE(io.Aborting());
    // The same bytes read through a stream clear the name the file load had set.
    EXPECT_TRUE(io.Params().FileName.empty());
    EXPECT_EQ(io.Bitmap()->GetWidth(), 24);
}

TEST_F(VantrelIOLoad, AMissingFileRaisesAfterTheFinishEvent) {
    TVantrelIO io(nullptr);
    FinishCounter finish;
    finish.Attach(io);
    // The event fires and the flag is set before the open error propagates. Saving into a missing
    // directory raises the matching create error.
    EXPECT_THROW(io.LoadFromFile(u"/nonexistent/dir/a.png"), plat::EFOpenError);
    EXPECT_EQ(finish.count, 1);
    EXPECT_TRUE(io.Aborting());
    EXPECT_THROW(io.SaveToFile(u"/nonexistent/dir/a.png"), plat::EFCreateError);
}

TEST_F(VantrelIOLoad, ParamsFromFileReadsTheHeaderOnly) {
    TempDir dir;
    TVantrelIO io(nullptr);
    MakeCard(*io.Bitmap());
    // Only the header is read: Params gains GIF and width 24, while the bitmap keeps the 37-pixel
    // card.
    io.ParamsFromFile(W((kData / "rose.gif").string()));
    EXPECT_EQ(io.Params().FileType, qxftGIF);
    EXPECT_EQ(io.Params().Width, 24);
    EXPECT_EQ(io.Bitmap()->GetWidth(), 37);

    // Content that disagrees with the extension.
    fs::copy_file(kData / "rose.png", dir / "png.jpg");
    // The extension says JPEG but the content is PNG, so no header is read. FileType ends as 0 and
    // the bitmap is untouched.
    io.ParamsFromFile(W(dir / "png.jpg"));
    EXPECT_EQ(io.Params().FileType, 0);
    EXPECT_EQ(io.Bitmap()->GetWidth(), 37);

    const std::string tif = ReadFile((kData / "rose.tif").string());
    // qxftUnknown asks for detection by content, which recognises the TIFF header.
    io.ParamsFromBuffer(tif.data(), int64_t(tif.size()), qxftUnknown);
    EXPECT_EQ(io.Params().FileType, qxftTIFF);
    EXPECT_EQ(io.Params().Width, 24);
}

TEST_F(VantrelIOLoad, ANewBlockTakesThePicturesSize) {
    plat::TImage image(nullptr);
    image.Picture().SetSize(10, 7);
    TVantrelIO io(nullptr);
    io.SetAttachedTImage(&image);
    // With a picture attached, SetDefaultParams takes the picture's size rather than the bitmap's.
    // The resolution gets the global default.
    io.Params().SetDefaultParams();
    EXPECT_EQ(io.Params().Width, 10);
    EXPECT_EQ(io.Params().Height, 7);
    EXPECT_EQ(io.Params().DpiX, DefaultDpiX);
}

TEST_F(VantrelIOLoad, IntoAPictureControl) {
    plat::TImage image(nullptr);
    TVantrelIO io(nullptr);
    io.SetAttachedTImage(&image);
    io.LoadFromFile(W((kData / "rose.png").string()));
    ASSERT_FALSE(io.Aborting());
    EXPECT_EQ(image.Picture().Width(), 24);
    // Loads into an attached picture land in its bitmap, which GetTBitmap hands back.
    EXPECT_EQ(io.GetTBitmap(), &image.Picture());

    // Forgetting the picture drops every reference to its bitmap.
    io.SetAttachedTImage(nullptr);
    EXPECT_EQ(io.AttachedTBitmap(), nullptr);
    EXPECT_EQ(image.Picture().Width(), 24);

    auto image2 = std::make_unique<plat::TImage>(nullptr);
    io.SetAttachedTImage(image2.get());
    // Destroying the picture while it is attached clears both references in the component. The
    // next load therefore goes to the component's own bitmap.
    image2.reset();
    EXPECT_EQ(io.AttachedTImage(), nullptr);
    EXPECT_EQ(io.AttachedTBitmap(), nullptr);
    io.LoadFromFile(W((kData / "rose.bmp").string()));
    EXPECT_FALSE(io.Aborting());
    EXPECT_EQ(io.Bitmap()->GetWidth(), 24);
}

// ---- A format from outside ---------------------------------------------------------------------

// "QQQ1", width and height bytes, then blue-green-red triples.
constexpr TQXFileType kOutsideId = 100;
// Per-test switches for OutsideRead. OutsideFormat resets both in SetUp and TearDown, so a failing
// test cannot leak them into the next.
bool gReaderThrows = false;
bool gReaderSynchronizes = false;

void OutsideRead(plat::TStream& s, TQXBitmap& bitmap, TQXIOParams& params, TQXProgressRec& progress, bool preview) {
    if (gReaderThrows)
        throw plat::Exception("outside reader failed");
    if (gReaderSynchronizes) {
        // As a reader that needs the GUI thread (a window handle, a font) would.
        bool ran = false;
        // Synchronize runs the lambda on the GUI thread; ran is true only if it really ran there,
        // and otherwise the read aborts.
        plat::TThread::Synchronize(nullptr, [&] { ran = plat::IsGUIThread(); });
        if (!ran)
            progress.SetAborting();
    }
    uint8_t head[6];
    if (s.Read(head, 6) != 6 || std::memcmp(head, "QQQ1", 4) != 0) {
        progress.SetAborting();
        return;
    }
    // Width and height are one byte each, so the format holds at most 255 x 255. A preview read
    // only sets them.
    params.Width = head[4];
    params.Height = head[5];
    if (preview)
        return;
    if (!bitmap.Allocate(head[4], head[5], qx24RGB)) {
        progress.SetAborting();
        return;
    }
    // A short row sets the flag, but the loop still goes on through the remaining rows.
    for (int32_t y = 0; y < head[5]; ++y)
        if (s.Read(bitmap.GetScanline(y), 3 * head[4]) != 3 * head[4])
            progress.SetAborting();
}

void OutsideWrite(plat::TStream& s, TQXBitmap& bitmap, TQXIOParams&, TQXProgressRec&) {
    // Sizes are cut to one byte, which the 9 x 5 card fits. Rows go out as raw scanline bytes, 3 *
    // width each, so the file is 6 + 9 * 5 * 3 = 141 bytes.
    const uint8_t head[6] = {'Q', 'Q', 'Q', '1', uint8_t(bitmap.GetWidth()), uint8_t(bitmap.GetHeight())};
    s.WriteBuffer(head, 6);
    for (int32_t y = 0; y < bitmap.GetHeight(); ++y)
        s.WriteBuffer(bitmap.GetScanline(y), 3 * bitmap.GetWidth());
}

bool OutsideProbe(plat::TStream& s, int32_t) {
    char head[4] = {};
    const int64_t at = s.Position();
    // The position is restored so the chosen reader starts where probing began. The second
    // argument is not used.
    const bool yes = s.Read(head, 4) == 4 && std::memcmp(head, "QQQ1", 4) == 0;
    s.SetPosition(at);
    return yes;
}

class OutsideFormat : public IOUnit {
protected:
    void SetUp() override {
        // The base starts the unit before the row is added. TearDown removes the row before the
        // base may stop the unit.
        IOUnit::SetUp();
        auto info = std::make_unique<TQXFileFormatInfo>();
        info->FileTypeId = kOutsideId;
        info->Description = u"Test format";
        info->Extensions = u"QQQ";
        info->ReadProc = &OutsideRead;
        info->WriteProc = &OutsideWrite;
        info->ProbeProc = &OutsideProbe;
        AddFileFormat(std::move(info));
        gReaderThrows = false;
        gReaderSynchronizes = false;
    }
    void TearDown() override {
        RemoveFileFormat(kOutsideId);
        gReaderThrows = false;
        gReaderSynchronizes = false;
        IOUnit::TearDown();
    }
};

TEST_F(OutsideFormat, TakesPartInEveryEntryPoint) {
    TempDir dir;
    TVantrelIO io(nullptr);
    MakeCard(*io.Bitmap(), 9, 5);
    FinishCounter finish;
    finish.Attach(io);

    const std::string path = dir / "a.QQQ";
    io.SaveToFile(W(path));
    ASSERT_FALSE(io.Aborting());
    EXPECT_EQ(io.Params().FileType, kOutsideId);
    EXPECT_EQ(ReadFile(path).substr(0, 4), "QQQ1");

    plat::TMemoryStream stream;
    io.SaveToStream(stream, kOutsideId);
    ASSERT_FALSE(io.Aborting());
    EXPECT_EQ(stream.Size(), 6 + 9 * 5 * 3);
    // Both successful saves, by name and by id, fire the finish event.
    EXPECT_EQ(finish.count, 2);

    // Each of the five load paths must report id 100 and give back the card's pixels.
    auto check = [&](const char* how, auto&& load) {
        SCOPED_TRACE(how);
        TVantrelIO reader(nullptr);
        load(reader);
        EXPECT_FALSE(reader.Aborting());
        EXPECT_EQ(reader.Params().FileType, kOutsideId);
        EXPECT_TRUE(SamePixels(*io.Bitmap(), *reader.Bitmap()));
    };
    check("by extension", [&](TVantrelIO& r) { r.LoadFromFile(W(path)); });
    check("by id", [&](TVantrelIO& r) { r.LoadFromFileFormat(W(path), kOutsideId); });
    check("by content", [&](TVantrelIO& r) { r.LoadFromFileAuto(W(path)); });
    check("stream by content", [&](TVantrelIO& r) {
        stream.SetPosition(0);
        r.LoadFromStream(stream);
    });
    check("stream by id", [&](TVantrelIO& r) {
        stream.SetPosition(0);
        r.LoadFromStreamFormat(stream, kOutsideId);
    });

    TVantrelIO header(nullptr);
    stream.SetPosition(0);
    header.ParamsFromStream(stream);
    EXPECT_EQ(header.Params().Width, 9);
    // Reading params from a stream fills the width without allocating the bitmap.
    EXPECT_TRUE(header.Bitmap()->IsEmpty());
}

TEST_F(OutsideFormat, AThrowingReaderIsCaughtByExtensionAndPassedOnById) {
    TempDir dir;
    const std::string path = dir / "a.qqq";
    // Four bytes are enough, since the reader throws before reading any.
    std::ofstream(path) << "QQQ1";
    gReaderThrows = true;
    TVantrelIO io(nullptr);
    FinishCounter finish;
    finish.Attach(io);
    io.LoadFromFile(W(path));
    EXPECT_TRUE(io.Aborting());
    EXPECT_EQ(finish.count, 1);
    // Loading by extension turns the reader's exception into a failed load. Loading by id lets it
    // propagate, after the finish event has fired.
    EXPECT_THROW(io.LoadFromFileFormat(W(path), kOutsideId), plat::Exception);
    EXPECT_EQ(finish.count, 2);
}

TEST_F(OutsideFormat, WaitingOnTheGUIThreadServesAJobThatCallsOntoIt) {
    if (!plat::IsGUIThread())
        GTEST_SKIP() << "the tests do not run on the GUI thread";
    TempDir dir;
    const std::string path = dir / "a.qqq";
    {
        TVantrelIO writer(nullptr);
        MakeCard(*writer.Bitmap(), 9, 5);
        writer.SaveToFile(W(path));
    }
    gReaderSynchronizes = true;
    TQXBitmap mine;
    // A component over a caller's bitmap is the kind that runs jobs in the background, as the jobs
    // test below shows.
    auto io = TVantrelIO::CreateFromBitmap(&mine);
    io->SetAsynchronous(true);
    io->LoadFromFile(W(path));
    // The job's reader blocks in Synchronize until the GUI thread serves it, so WaitThreads must
    // process those calls while it waits.
    io->WaitThreads(false);  // would never return if it only slept
    EXPECT_FALSE(io->Aborting());
    EXPECT_EQ(mine.GetWidth(), 9);
}

// ---- Stream headers ----------------------------------------------------------------------------

TEST_F(VantrelIOStreamHeaders, ImagesInOneStreamLoadBackInOrder) {
    TVantrelIO io(nullptr);
    // With headers on, each save appends a header and its image, so three images of different
    // formats follow one another in the stream.
    io.SetStreamHeaders(true);
    plat::TMemoryStream stream;

    MakeCard(*io.Bitmap(), 30, 20);
    io.SaveToStreamJPEG(stream);
    ASSERT_FALSE(io.Aborting());
    MakeCard(*io.Bitmap(), 24, 9);
    io.SaveToStreamTIFF(stream);
    ASSERT_FALSE(io.Aborting());
    MakeCard(*io.Bitmap(), 11, 7);
    io.SaveToStreamPCX(stream);
    ASSERT_FALSE(io.Aborting());
    const int64_t end = stream.Position();

    TVantrelIO reader(nullptr);
    reader.SetStreamHeaders(true);
    stream.SetPosition(0);
    const struct {
        TQXFileType id;
        int32_t width;
    } expected[] = {{qxftJPEG, 30}, {qxftTIFF, 24}, {qxftPCX, 11}};
    for (const auto& e : expected) {
        SCOPED_TRACE(e.id);
        // Each load starts where the previous one stopped. After the third, the position must
        // equal the end recorded before reading.
        reader.LoadFromStream(stream);
        EXPECT_FALSE(reader.Aborting());
        EXPECT_EQ(reader.Params().FileType, e.id);
        EXPECT_EQ(reader.Bitmap()->GetWidth(), e.width);
    }
    EXPECT_EQ(stream.Position(), end);
    EXPECT_TRUE(SamePixels(*io.Bitmap(), *reader.Bitmap()));
}

TEST_F(VantrelIOStreamHeaders, LengthsBeyondTheDataAreHeldToIt) {
    TVantrelIO io(nullptr);
    io.SetStreamHeaders(true);
    MakeCard(*io.Bitmap(), 11, 7);
    for (TQXFileType id : {qxftPCX, qxftJPEG, qxftTIFF}) {
        SCOPED_TRACE(id);
        plat::TMemoryStream stream;
        io.SaveToStream(stream, id);
        ASSERT_FALSE(io.Aborting());
        // The header claims almost 4 GiB.
        stream.SetPosition(8);
        // Bytes 8 to 11 are the length the header claims. The reader must hold it to the data
        // present and stop at the stream's end.
        const uint8_t huge[4] = {0xF0, 0xFF, 0xFF, 0xFF};
        stream.WriteBuffer(huge, 4);
        stream.SetPosition(0);
        TVantrelIO reader(nullptr);
        reader.SetStreamHeaders(true);
        reader.LoadFromStream(stream);
        EXPECT_FALSE(reader.Aborting());
        EXPECT_EQ(reader.Bitmap()->GetWidth(), 11);
        EXPECT_EQ(stream.Position(), stream.Size());
    }
    // A PCX load that expects a header finds none.
    plat::TMemoryStream bare;
    io.SetStreamHeaders(false);
    io.SaveToStreamPCX(bare);
    bare.SetPosition(0);
    TVantrelIO reader(nullptr);
    reader.SetStreamHeaders(true);
    // A PCX written without a header does not start with one, so a load that expects a header
    // fails.
    reader.LoadFromStreamPCX(bare);
    EXPECT_TRUE(reader.Aborting());
}

// ---- JPEG metadata -----------------------------------------------------------------------------

TEST_F(VantrelIOJpegMarkers, ResolutionRecordIsRewrittenWithinItsMarkerOnly) {
    // "8BIM" 03ED, an empty name, size 16, then the record.
    plat::ByteString record = plat::ByteString("Photoshop 3.0\0", 14) + "8BIM" + plat::ByteString("\x03\xED\0\0", 4) +
                              plat::ByteString("\0\0\0\x10", 4) + plat::ByteString(16, '\x77');
    struct Case {
        const char* name;
        plat::ByteString payload;
        bool rewritten;
    };
    // Only the whole record is rewritten. A cut record, a size field cut mid-way (14 + 10 bytes
    // ends inside it), no 8BIM record, and a name length past the end all leave the payload byte
    // for byte.
    const Case cases[] = {
        {"whole record", record, true},
        {"record cut short", record.substr(0, record.size() - 3), false},
        {"size field cut", record.substr(0, 14 + 10), false},
        {"no record", plat::ByteString("Photoshop 3.0\0nothing here", 26), false},
        {"name length past the end", plat::ByteString("8BIM\x03\xED\xFF\xFF", 8), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TVantrelIO io(nullptr);
        MakeCard(*io.Bitmap(), 8, 8);
        io.Params().JPEGMarkers.AddMarker(237, c.payload.data(), int64_t(c.payload.size()));
        // Without this the save would build the block from IPTCInfo. With the list untouched it
        // only rewrites the record inside the existing marker.
        io.Params().IPTCInfo.SetUserChanged(false);  // as after reading a file without IPTC
        io.Params().SetDpiX(40000);  // 40000 x 65536 does not fit in 32 bits
        io.Params().SetDpiY(72);
        plat::TMemoryStream out;
        io.SaveToStreamJPEG(out);
        ASSERT_FALSE(io.Aborting());
        const TQXMarkerList& markers = io.Params().JPEGMarkers;
        const int32_t i = markers.IndexOfMarker(237);
        ASSERT_GE(i, 0);
        const plat::ByteString now(reinterpret_cast<const char*>(markers.GetMarkerData(i)),
                                   size_t(markers.GetMarkerLength(i)));
        if (!c.rewritten) {
            EXPECT_EQ(now, c.payload);
            continue;
        }
        // 40000 * 65536 = 2621440000 = 0x9C400000, computed in 64 bits and cut to 32, so the
        // expected bytes are 9C 40 00 00. 72 dpi likewise gives 0x00480000.
        const uint32_t x = uint32_t(int64_t(40000) * 65536);
        const plat::ByteString expected =
            record.substr(0, 26) +
            plat::ByteString{char(x >> 24), char(x >> 16), char(x >> 8), char(x), 0, 1, 0, 1,  // DpiX, units
                             0, 0x48, 0, 0, 0, 1, 0, 1};                                    // 72 dpi, units
        EXPECT_EQ(now, expected);
    }
}

TEST_F(VantrelIOJpegMarkers, ExifAndXmpAreRebuiltFromTheBlock) {
    TVantrelIO io(nullptr);
    MakeCard(*io.Bitmap(), 8, 8);
    TQXIOParams& p = io.Params();
    // Stale segments the save must replace, not repeat.
    const plat::ByteString staleExif = plat::ByteString("Exif\0\0", 6) + "stale";
    const plat::ByteString staleXmp =
        plat::ByteString("http://ns.adobe.com/xap/1.0/\0", 29) + "<x:xmpmeta>stale</x:xmpmeta>";
    // Marker 225 is APP1, which Exif and XMP both use.
    p.JPEGMarkers.AddMarker(225, staleExif.data(), int64_t(staleExif.size()));
    p.JPEGMarkers.AddMarker(225, staleXmp.data(), int64_t(staleXmp.size()));
    // HasEXIFData is what makes the save write an Exif segment from the EXIF fields.
    p.HasEXIFData = true;
    p.EXIFMake = "Quendal";
    p.XMPInfo = "<x:xmpmeta>new</x:xmpmeta>";
    plat::TMemoryStream out;
    io.SaveToStreamJPEG(out);
    ASSERT_FALSE(io.Aborting());

    TVantrelIO reader(nullptr);
    out.SetPosition(0);
    reader.LoadFromStream(out);
    ASSERT_FALSE(reader.Aborting());
    EXPECT_EQ(reader.Params().EXIFMake, "Quendal");
    const TQXMarkerList& m = reader.Params().JPEGMarkers;
    int app1 = 0;
    plat::ByteString all;
    for (int32_t i = 0; i < m.GetCount(); ++i)
        if (m.GetMarkerType(i) == 225) {
            ++app1;
            all.append(reinterpret_cast<const char*>(m.GetMarkerData(i)), size_t(m.GetMarkerLength(i)));
        }
    // Exactly two APP1 segments remain, the rebuilt Exif and XMP, with no stale payload in either.
    EXPECT_EQ(app1, 2);
    EXPECT_NE(all.find("<x:xmpmeta>new</x:xmpmeta>"), plat::ByteString::npos);
    EXPECT_EQ(all.find("stale"), plat::ByteString::npos);
}

// ---- GIF frame composition ---------------------------------------------------------------------

TEST_F(VantrelIOGif, ComposedFramesMatchImageMagickCoalesce) {
    if (!HaveImageMagick())
        GTEST_SKIP() << "ImageMagick is not installed";
    TempDir dir;
    const std::string gif = (kData / "anim.gif").string();
    // -coalesce writes each frame composed over the ones before it, one PNG32 file per frame,
    // numbered from 0.
    ASSERT_EQ(std::system(("/usr/bin/convert '" + gif + "' -coalesce 'PNG32:" + dir / "f%d.png'").c_str()), 0);
    for (int32_t n = 0; n < 4; ++n) {
        SCOPED_TRACE(n);
        TVantrelIO io(nullptr);
        io.Params().GIFImageIndex = n;
        const int32_t frames = io.LoadFromFileGIF(W(gif));
        ASSERT_FALSE(io.Aborting());
        EXPECT_EQ(frames, 4);
        EXPECT_EQ(io.Params().GIFImageIndex, n);
        // Composed frames cover the whole screen, so the reported frame offset is 0.
        EXPECT_EQ(io.Params().GIFXPos, 0);
        EXPECT_EQ(io.Params().GIFYPos, 0);

        TVantrelIO reference(nullptr);
        reference.LoadFromFilePNG(W(dir / ("f" + std::to_string(n) + ".png")));
        ASSERT_FALSE(reference.Aborting());
        TQXBitmap& ours = *io.Bitmap();
        TQXBitmap& theirs = *reference.Bitmap();
        ASSERT_EQ(ours.GetWidth(), theirs.GetWidth());
        ASSERT_EQ(ours.GetHeight(), theirs.GetHeight());
        int mismatches = 0;
        for (int32_t y = 0; y < ours.GetHeight(); ++y)
            for (int32_t x = 0; x < ours.GetWidth(); ++x) {
                const uint8_t a = ours.GetAlpha(x, y);
                // Colour is compared only where both images are opaque; under transparent pixels
                // it may differ.
                if (a != theirs.GetAlpha(x, y) || (a == 255 && !(ours.GetPixelRGB(x, y) == theirs.GetPixelRGB(x, y))))
                    ++mismatches;
            }
        EXPECT_EQ(mismatches, 0);
    }
}

// A GIF of two frames: a logical screen of w x h and two 1x1 frames.
plat::ByteString TwoFrameGif(uint16_t w, uint16_t h, uint8_t frameW = 1) {
    plat::ByteString g = "GIF89a";
    g += char(w & 255), g += char(w >> 8), g += char(h & 255), g += char(h >> 8);
    g += plat::ByteString("\x80\0\0", 3);                       // global table of 2 entries
    g += plat::ByteString("\0\0\0\xff\xff\xff", 6);
    for (int i = 0; i < 2; ++i) {
        g += plat::ByteString("\x2c\0\0\0\0", 5);
        // Each frame adds 15 bytes (5 + 2 + 3 + 5), which ASingleFrameIsShownOnItsScreen relies on
        // when it cuts one off.
        g += char(frameW), g += char(0), g += plat::ByteString("\x01\0\0", 3);
        g += plat::ByteString("\x02\x02\x4c\x01\0", 5);         // one pixel of index 1
    }
    g += ';';
    return g;
}

TEST_F(VantrelIOGif, ScreenSizesDriveTheCanvas) {
    // Frame 1 of a small file: the canvas takes the screen size.
    {
        TVantrelIO io(nullptr);
        const plat::ByteString gif = TwoFrameGif(5, 4);
        io.Params().GIFImageIndex = 1;
        plat::TStringStream s(gif);
        // The return value is the number of frames in the file, not the index that was loaded.
        EXPECT_EQ(io.LoadFromStreamGIF(s), 2);
        EXPECT_FALSE(io.Aborting());
        EXPECT_EQ(io.Bitmap()->GetWidth(), 5);
        EXPECT_EQ(io.Bitmap()->GetHeight(), 4);
    }
    // A screen far too large for any canvas ends the load instead of allocating it.
    {
        TVantrelIO io(nullptr);
        const plat::ByteString gif = TwoFrameGif(65535, 65535);
        plat::TStringStream s(gif);
        // 65535 x 65535 is about 4.3 billion pixels, which is refused before any allocation.
        io.LoadFromStreamGIF(s);
        EXPECT_TRUE(io.Aborting());
    }
}

TEST_F(VantrelIOGif, AFrameThatGrowsTheCanvasPastTheLimitEndsTheLoad) {
    // A 40x2560 screen and a frame about 65000 pixels wide: each side alone is fine, the canvas
    // both would make is not.
    const std::string gif = ReadFile((kData / "fuzz" / "gif_frame_grows_canvas.gif").string());
    ASSERT_FALSE(gif.empty());
    const int64_t limit = CodecPixelLimit();
    // The limit drops to 2^20 = 1048576 pixels. 40 x 2560 = 102400 passes, but 65000 x 2560 is
    // about 166 million. The limit is restored right after the load, so a failed expectation
    // cannot leave it changed.
    SetCodecPixelLimit(1 << 20);
    TVantrelIO io(nullptr);
    io.Params().GIFImageIndex = 3;
    plat::TStringStream s(gif);
    io.LoadFromStreamGIF(s);
    SetCodecPixelLimit(limit);
    EXPECT_TRUE(io.Aborting());
}

// n one-pixel frames of index 1 (white) on a w x h screen with a black background, frame i at
// (i, 2i), every odd frame disposed to the background after it.
plat::ByteString PixelFramesGif(uint16_t w, uint16_t h, int n) {
    plat::ByteString g = "GIF89a";
    g += char(w & 255), g += char(w >> 8), g += char(h & 255), g += char(h >> 8);
    g += plat::ByteString("\x80\0\0", 3);
    g += plat::ByteString("\0\0\0\xff\xff\xff", 6);
    for (int i = 0; i < n; ++i) {
        g += plat::ByteString("\x21\xf9\x04", 3);
        // Odd frames get disposal 2 and even frames disposal 1, shifted into the packed field's
        // disposal bits.
        g += char(i % 2 == 1 ? 2 << 2 : 1 << 2);
        g += plat::ByteString("\0\0\0\0", 4);
        g += '\x2c';
        // Frame i sits at (i, 2i); with n = 60 the last is at (59, 118), inside the 400 x 300
        // screen.
        g += char(i & 255), g += char(i >> 8), g += char((2 * i) & 255), g += char((2 * i) >> 8);
        g += plat::ByteString("\x01\0\x01\0\0", 5);
        g += plat::ByteString("\x02\x02\x4c\x01\0", 5);
    }
    g += ';';
    return g;
}

TEST_F(VantrelIOGif, EachFrameComposesOverTheOnesBefore) {
    // Every frame is drawn over what the frames before left: kept frames stay, disposed ones
    // leave the background (transparent); the frame asked for is drawn whatever its disposal.
    const int n = 60;
    const plat::ByteString gif = PixelFramesGif(400, 300, n);
    for (int32_t wanted : {n - 1, n - 2, 0}) {
        SCOPED_TRACE(wanted);
        TVantrelIO io(nullptr);
        io.Params().GIFImageIndex = wanted;
        plat::TStringStream s(gif);
        EXPECT_EQ(io.LoadFromStreamGIF(s), n);
        ASSERT_FALSE(io.Aborting());
        TQXBitmap& b = *io.Bitmap();
        ASSERT_EQ(b.GetWidth(), 400);
        ASSERT_EQ(b.GetHeight(), 300);
        for (int i = 0; i < n; ++i) {
            // Example: wanted = 58 shows frames 0, 2, ..., 58. wanted = 59 adds frame 59 itself,
            // though it is odd. wanted = 0 shows frame 0 only.
            const bool shown = i == wanted || (i < wanted && i % 2 == 0);
            EXPECT_EQ(b.GetAlpha(i, 2 * i), shown ? 255 : 0) << i;
            if (shown) {
                EXPECT_EQ(b.GetPixelRGB(i, 2 * i), kQXWhite) << i;
            }
        }
        // (399, 0) is never drawn, so it stays transparent background.
        EXPECT_EQ(b.GetAlpha(399, 0), 0);
    }
}

TEST_F(VantrelIOGif, ACanvasPastTheByteLimitEndsTheLoad) {
    // The canvas holds colour and alpha, four bytes a pixel: a screen within the pixel limit
    // whose canvas passes the byte limit (three bytes a pixel at the pixel limit) is refused.
    const int64_t limit = CodecPixelLimit();
    SetCodecPixelLimit(1 << 16);
    // The byte limit is 3 * 65536 = 196608. Side 256 gives 65536 pixels, within the pixel limit,
    // but needs 262144 bytes at four a pixel, so it is refused. Side 200 gives 40000 pixels, needs
    // 160000 bytes and passes.
    for (const auto& [side, refused] : {std::pair{256, true}, std::pair{200, false}}) {
        TVantrelIO io(nullptr);
        io.Params().GIFImageIndex = 1;
        plat::TStringStream s(TwoFrameGif(uint16_t(side), uint16_t(side)));
        io.LoadFromStreamGIF(s);
        EXPECT_EQ(io.Aborting(), refused) << side;
    }
    SetCodecPixelLimit(limit);
}

TEST_F(VantrelIOGif, ASingleFrameIsShownOnItsScreen) {
    // One 3x1 frame on a 20x20 screen: shown on the screen, the rest transparent background.
    plat::ByteString gif = TwoFrameGif(20, 20, 3);
    // Starts 16 bytes before the end, just ahead of the trailing ';', and removes the second
    // frame's 15 bytes.
    gif.erase(gif.size() - 1 - 15, 15);  // drop the second frame
    {
        TVantrelIO io(nullptr);
        plat::TStringStream s(gif);
        EXPECT_EQ(io.LoadFromStreamGIF(s), 1);
        ASSERT_EQ(io.Bitmap()->GetWidth(), 20);
        EXPECT_EQ(io.Bitmap()->GetHeight(), 20);
        EXPECT_EQ(io.Bitmap()->GetAlpha(0, 0), 255);
        EXPECT_EQ(io.Bitmap()->GetAlpha(3, 0), 0);
        EXPECT_EQ(io.Params().GIFXPos, 0);
    }
    // A frame that fills its screen is kept as read.
    gif[6] = 3, gif[8] = 1;
    // gif[6] and gif[8] are the low bytes of the screen width and height. The high bytes are
    // already 0, so the screen becomes 3 x 1, the frame's own size.
    TVantrelIO io(nullptr);
    plat::TStringStream s(gif);
    EXPECT_EQ(io.LoadFromStreamGIF(s), 1);
    EXPECT_EQ(io.Bitmap()->GetWidth(), 3);
    EXPECT_EQ(io.Bitmap()->GetHeight(), 1);
    // A frame that fills its screen needs no composition and gets no alpha channel.
    EXPECT_FALSE(io.Bitmap()->HasAlphaChannel());
}

// A GIF of a w x h screen with a global table of four colours (red, green, blue, grey), the
// background grey; frames added with Frame, each with a control extension.
struct TShortFramesGif {
    plat::ByteString g;
    TShortFramesGif(uint16_t w, uint16_t h) {
        g = "GIF89a";
        Put16(w), Put16(h);
        g += plat::ByteString("\x81\x03\0", 3);
        g += plat::ByteString("\xff\0\0\0\xff\0\0\0\xff\x80\x80\x80", 12);
    }
    void Put16(int v) { g += char(v & 255), g += char(v >> 8); }
    // A w x h frame at (x, y) whose data hold only `pixels`, the first pixels of its top row: the
    // rest of the frame is index 0. transparent < 0: no transparent index.
    TShortFramesGif& Frame(int x, int y, int w, int h, int disposal, int transparent, const std::vector<uint8_t>& pixels) {
        g += plat::ByteString("\x21\xf9\x04", 3);
        // Disposal goes into the packed field's disposal bits and the low bit flags a transparent
        // index. With none, index 0 is written but the flag is off.
        g += char(disposal << 2 | (transparent >= 0 ? 1 : 0));
        g += plat::ByteString("\0\0", 2);
        g += char(std::max(transparent, 0)), g += '\0';
        g += '\x2c';
        Put16(x), Put16(y), Put16(w), Put16(h);
        g += '\0';
        // With no pixels the data end at once, so the whole frame counts as index 0.
        if (pixels.empty()) {
            g += plat::ByteString("\x02\x01\x2c\0", 4);  // Clear, End
            return *this;
        }
        plat::TMemoryStream coded;
        // Only the given pixels are coded; the reader must treat the rest of the frame as index 0.
        GIFLZWEncode(coded, 1, int32_t(pixels.size()), false, pixels.data(), 2);
        plat::ByteString bytes(size_t(coded.Size()), '\0');
        coded.SetPosition(0);
        coded.Read(bytes.data(), coded.Size());
        g += bytes;
        return *this;
    }
    plat::ByteString Done() const { return g + ';'; }
};

TEST_F(VantrelIOGif, FramesWhoseDataEndEarlyComposeAsWhole) {
    // Frame 0 covers the screen: five green pixels, the rest red (index 0). Frame 1, disposed to
    // the background after it, draws three blue pixels over it, its index 0 transparent. Frame 2,
    // a 500 x 300 frame at (100, 100) with index 1 transparent, shows two grey pixels and red
    // below them.
    const plat::ByteString gif = TShortFramesGif(1000, 600)
                                     .Frame(0, 0, 1000, 600, 1, -1, {1, 1, 1, 1, 1})
                                     .Frame(0, 0, 1000, 600, 2, 0, {2, 2, 2})
                                     .Frame(100, 100, 500, 300, 1, 1, {3, 3})
                                     .Done();
    const TQXRGB red{0, 0, 255}, green{0, 255, 0}, blue{255, 0, 0}, grey{128, 128, 128};
    struct Point {
        int32_t x, y;
        TQXRGB colour;
        uint8_t alpha;
    };
    // Frame 2 covers x 100..599 and y 100..399, so (599, 399) is red while (600, 399) and (599,
    // 400) lie outside it. Frame 1's disposal cleared the whole screen to transparent background,
    // so nothing opaque remains outside frame 2.
    const std::vector<std::vector<Point>> expected = {
        {{0, 0, green, 255}, {4, 0, green, 255}, {5, 0, red, 255}, {0, 1, red, 255}, {999, 599, red, 255}},
        {{0, 0, blue, 255}, {2, 0, blue, 255}, {3, 0, green, 255}, {5, 0, red, 255}, {999, 599, red, 255}},
        {{0, 0, grey, 0}, {999, 599, grey, 0}, {100, 100, grey, 255}, {101, 100, grey, 255},
         {102, 100, red, 255}, {100, 101, red, 255}, {599, 399, red, 255}, {600, 399, grey, 0}, {599, 400, grey, 0}},
    };
    for (int32_t n = 0; n < 3; ++n) {
        SCOPED_TRACE(n);
        TVantrelIO io(nullptr);
        io.Params().GIFImageIndex = n;
        plat::TStringStream s(gif);
        EXPECT_EQ(io.LoadFromStreamGIF(s), 3);
        ASSERT_FALSE(io.Aborting());
        TQXBitmap& b = *io.Bitmap();
        ASSERT_EQ(b.GetWidth(), 1000);
        ASSERT_EQ(b.GetHeight(), 600);
        for (const Point& p : expected[size_t(n)]) {
            EXPECT_EQ(b.GetAlpha(p.x, p.y), p.alpha) << p.x << "," << p.y;
            if (p.alpha == 255) {
                EXPECT_EQ(b.GetPixelRGB(p.x, p.y), p.colour) << p.x << "," << p.y;
            }
        }
    }
}

TEST_F(VantrelIOGif, ManyEmptyFramesOnALargeScreen) {
    // 400 empty 2048 x 2048 frames, index 0 transparent and disposed to the background, then a
    // frame of two green pixels at (10, 20): every frame but the last is wholly transparent.
    const int empty = 400;
    TShortFramesGif builder(2048, 2048);
    for (int i = 0; i < empty; ++i)
        builder.Frame(0, 0, 2048, 2048, 2, 0, {});
    // The last frame has no transparent index and is kept, so only its two pixels are opaque.
    const plat::ByteString gif = builder.Frame(10, 20, 2, 1, 1, -1, {1, 1}).Done();
    // Page -1 loads the last frame, as its opaque count of 2 shows. Pages 0 and 200 are wholly
    // transparent.
    for (const int32_t page : {0, empty / 2, -1}) {
        SCOPED_TRACE(page);
        TVantrelIO io(nullptr);
        io.Params().GIFImageIndex = page;
        plat::TStringStream s(gif);
        EXPECT_EQ(io.LoadFromStreamGIF(s), empty + 1);
        ASSERT_FALSE(io.Aborting());
        TQXBitmap& b = *io.Bitmap();
        ASSERT_EQ(b.GetWidth(), 2048);
        ASSERT_EQ(b.GetHeight(), 2048);
        TQXBitmap* alpha = b.GetAlphaChannel();
        int64_t opaque = 0;
        for (int32_t y = 0; y < 2048; ++y) {
            const uint8_t* row = alpha->GetScanline(y);
            for (int32_t x = 0; x < 2048; ++x)
                opaque += row[x] != 0;
        }
        EXPECT_EQ(opaque, page < 0 ? 2 : 0);
        if (page < 0) {
            EXPECT_EQ(b.GetAlpha(10, 20), 255);
            EXPECT_EQ(b.GetAlpha(11, 20), 255);
            EXPECT_EQ(b.GetPixelRGB(11, 20), (TQXRGB{0, 255, 0}));
        }
    }
}

// ---- Background jobs ---------------------------------------------------------------------------

TEST_F(VantrelIOJobs, CallersBitmapLoadsInTheBackground) {
    const plat::WideString gif = W((kData / "anim.gif").string());
    TQXBitmap mine;
    auto io = TVantrelIO::CreateFromBitmap(&mine);
    io->SetAsynchronous(true);
    std::atomic<int> finished{0};
    io->OnFinishWork = [&](plat::TObject*) { ++finished; };
    // An asynchronous load returns -1 at once, before the frame count is known.
    EXPECT_EQ(io->LoadFromFileGIF(gif), -1);
    io->LoadFromFile(W((kData / "rose.png").string()));
    io->WaitThreads(false);
    EXPECT_EQ(finished.load(), 2);
    EXPECT_FALSE(io->Aborting());
    // Jobs run in order: the GIF, 40 wide, first, then the PNG, 24 wide.
    EXPECT_EQ(mine.GetWidth(), 24);  // the later job ran last

    // A failure in a job reaches the flag, never the caller.
    io->LoadFromFile(u"/nonexistent/a.png");
    // Loaded directly, the missing file raises EFOpenError; inside a job the error only sets the
    // flag.
    io->WaitThreads(false);
    EXPECT_TRUE(io->Aborting());

    // Destroying the component waits for the job.
    io->LoadFromFileGIF(gif);
    // Resetting the pointer waits for the queued GIF load, so the bitmap is 40 wide afterwards.
    io.reset();
    EXPECT_EQ(mine.GetWidth(), 40);

    // A component that owns its bitmap works on the calling thread.
    TVantrelIO own(nullptr);
    own.SetAsynchronous(true);
    // With its own bitmap the component ignores the asynchronous setting and returns the real
    // frame count, 4.
    EXPECT_EQ(own.LoadFromFileGIF(gif), 4);
}

}  // namespace

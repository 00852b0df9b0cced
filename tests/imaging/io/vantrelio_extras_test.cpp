// Metafile import, resolution correction and text export of TVantrelIO.
#include "imaging/io/vantrelio.h"

#include "imaging/core/qxbitmap.h"
#include "imaging/io/vantrelio_registry.h"
#include "platform/exceptions.h"
#include "platform/files.h"
#include "platform/streams.h"
#include "tests/imaging/scratch_dir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using namespace imaging;
namespace fs = std::filesystem;

plat::WideString Wide(const std::string& s) {
    // Converts through the system file name encoding; it is used both for fixture paths and for
    // TempDir paths.
    return plat::FromSysFileName(s);
}

plat::WideString Metafile(const char* name) {
    // Path of a committed fixture in the metafile folder under the test data directory.
    return Wide((fs::path(QS_TEST_DATA_DIR) / "metafile" / name).string());
}

class TempDir : public imgtest::ScratchDir {
public:
    // A scratch folder whose name starts with qs_extras_.
    TempDir() : ScratchDir("qs_extras_") {}
};

std::string ReadAll(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    // Reads the file as raw bytes. If the file cannot be opened, the iterator range is empty and
    // the result is an empty string.
    return std::string(std::istreambuf_iterator<char>(f), {});
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    // getline strips each newline, so text ending in a newline produces no trailing empty line.
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

}  // namespace

// ---- Metafile import ---------------------------------------------------------------------------

TEST(MetafileImport, SizesFollowTheRequestAndTheCap) {
    // A size of -1 asks for the metafile's own value for that side, and a missing side follows the
    // aspect. For example, a width of 300 on 600x400 gives 300 * 400 / 600 = 200. wide.wmf at
    // 16000x8000 is capped to 8000x4000 with its aspect kept, even when the requested width of
    // 2^30 would overflow 32 bits.
    struct Case {
        const char* file;
        int32_t width, height;
        int32_t wantW, wantH;
    } cases[] = {
        {"box600x400.wmf", 300, -1, 300, 200},      // height from the aspect
        {"box600x400.wmf", -1, 100, 150, 100},      // width from the aspect
        {"box600x400.wmf", -1, -1, 600, 400},       // own size
        {"box600x400.wmf", 90, 70, 90, 70},         // both given
        {"drawing.emf", -1, -1, 200, 150},          // frame at 96 dpi
        {"wide.wmf", -1, -1, 8000, 4000},           // 16000 x 8000 capped
        {"wide.wmf", 1 << 30, -1, 8000, 4000},      // 2^30 x 8000 overflows 32 bits
    };
    for (const Case& c : cases) {
        TVantrelIO io(nullptr);
        io.ImportMetafile(Metafile(c.file), c.width, c.height, false);
        EXPECT_FALSE(io.Aborting()) << c.file << " " << c.width << "x" << c.height;
        EXPECT_EQ(io.Bitmap()->GetWidth(), c.wantW) << c.file << " " << c.width << "x" << c.height;
        EXPECT_EQ(io.Bitmap()->GetHeight(), c.wantH) << c.file << " " << c.width << "x" << c.height;
        // Imports always end as 24-bit RGB, stored as 8 bits by 3 samples, at the default
        // horizontal resolution.
        EXPECT_EQ(io.Bitmap()->GetPixelFormat(), qx24RGB);
        const TQXIOParams& p = io.Params();
        EXPECT_EQ(p.Width, c.wantW);
        EXPECT_EQ(p.StoredHeight, c.wantH);
        // FileType follows the fixture's kind: EMF for the .emf file and WMF otherwise.
        EXPECT_EQ(p.FileType, std::string(c.file).ends_with(".emf") ? qxftEMF : qxftWMF);
        EXPECT_EQ(p.BitsPerSample, 8);
        EXPECT_EQ(p.SamplesPerPixel, 3);
        EXPECT_EQ(p.DpiX, DefaultDpiX);
        EXPECT_EQ(p.FileName, Metafile(c.file));
    }
}

TEST(MetafileImport, SizesThatComeToNothingAbort) {
    struct Case {
        const char* file;
        int32_t width, height;
    } cases[] = {
        {"drawing-plain.wmf", -1, -1},  // no placeable box: no size of its own
        {"box600x400.wmf", 1, -1},      // 1 * 400 / 600 rounds to 0
    };
    for (const Case& c : cases) {
        TVantrelIO io(nullptr);
        // The 3x3 grey bitmap shows that an aborted import leaves the existing picture untouched.
        io.Bitmap()->Allocate(3, 3, qx8g);
        int finished = 0;
        // The finish event is counted: it must fire exactly once even when the import aborts.
        io.OnFinishWork = [&](plat::TObject*) { ++finished; };
        io.ImportMetafile(Metafile(c.file), c.width, c.height, true);
        EXPECT_TRUE(io.Aborting()) << c.file;
        EXPECT_EQ(finished, 1);
        EXPECT_EQ(io.Bitmap()->GetWidth(), 3) << "bitmap untouched";
    }
}

TEST(MetafileImport, UnreadableFileRaisesAfterTheFinishEvent) {
    TempDir dir;
    // Plain text rather than a metafile, so reading it fails.
    std::ofstream(dir / "bad.wmf") << "not a metafile at all";
    TVantrelIO io(nullptr);
    int finished = 0;
    io.OnFinishWork = [&](plat::TObject*) { ++finished; };
    // By the time EInvalidGraphic propagates, the finish event has run once and the abort flag is
    // set.
    EXPECT_THROW(io.ImportMetafile(Wide(dir / "bad.wmf"), -1, -1, false), plat::EInvalidGraphic);
    EXPECT_EQ(finished, 1);
    EXPECT_TRUE(io.Aborting());
}

TEST(MetafileImport, KeyColourBecomesTransparent) {
    // key.wmf: 40 x 20 white, its middle half in red 3, green 2, blue 1.
    TVantrelIO io(nullptr);
    io.ImportMetafile(Metafile("key.wmf"), -1, -1, true);
    ASSERT_FALSE(io.Aborting());
    TQXBitmap& b = *io.Bitmap();
    ASSERT_TRUE(b.HasAlphaChannel());
    // (20,10) lies inside the coloured middle half of the 40x20 picture and is transparent, while
    // (2,2) in the white border stays opaque.
    EXPECT_EQ(b.GetAlpha(20, 10), 0);
    EXPECT_EQ(b.GetAlpha(2, 2), 255);
    EXPECT_FALSE(b.AlphaChannel()->Full());
    const uint8_t* mid = b.GetScanline(10) + 20 * 3;
    // Colour bytes are kept in blue, green, red order, so the first byte is 1 and the third is 3.
    EXPECT_EQ(mid[0], 1);  // blue, green, red as drawn
    EXPECT_EQ(mid[2], 3);

    // Without alpha no channel; a drawing covering everything is fully opaque.
    io.ImportMetafile(Metafile("key.wmf"), -1, -1, false);
    EXPECT_FALSE(io.Bitmap()->HasAlphaChannel());
    io.ImportMetafile(Metafile("drawing.wmf"), -1, -1, true);
    ASSERT_TRUE(io.Bitmap()->HasAlphaChannel());
    EXPECT_TRUE(io.Bitmap()->AlphaChannel()->Full());
}

TEST(MetafileImport, LoadersAndParameterReadsUseTheOwnSize) {
    for (const char* file : {"drawing.wmf", "drawing.emf"}) {
        TVantrelIO io(nullptr);
        // LoadFromFile imports at the metafile's own size and produces an alpha channel.
        io.LoadFromFile(Metafile(file));
        EXPECT_FALSE(io.Aborting()) << file;
        EXPECT_EQ(io.Bitmap()->GetWidth(), 200) << file;
        EXPECT_TRUE(io.Bitmap()->HasAlphaChannel()) << file;

        TVantrelIO reader(nullptr);
        plat::TFileStream s(Metafile(file), plat::fmOpenRead);
        // Reads only the parameters from an open stream: the bitmap stays empty and no file name
        // is recorded.
        reader.ReadMetafileParams(s);
        EXPECT_EQ(reader.Params().Width, 200) << file;
        EXPECT_EQ(reader.Params().Height, 150) << file;
        EXPECT_TRUE(reader.Params().FileName.empty());
        EXPECT_TRUE(reader.Bitmap()->IsEmpty()) << "parameters only";

        TVantrelIO byName(nullptr);
        // ParamsFromFile also sets FileType from the file: EMF or WMF.
        byName.ParamsFromFile(Metafile(file));
        EXPECT_FALSE(byName.Aborting()) << file;
        EXPECT_EQ(byName.Params().Height, 150) << file;
        EXPECT_EQ(byName.Params().FileType, std::string(file).ends_with(".emf") ? qxftEMF : qxftWMF);
    }
}

// ---- Resolution correction ---------------------------------------------------------------------

TEST(DpiCorrection, ShorterSideIsScaledAfterLoads) {
    // The written bitmap is 1000x500. The height is scaled by DpiX / DpiY while the width stays,
    // and DpiY becomes DpiX. With 200 and 100 the height becomes 500 * 2 = 1000; with 100 and 200
    // it becomes 250; equal values leave the height at 500.
    struct Case {
        int32_t dpiX, dpiY;
        bool filtered;
        int32_t wantW, wantH, wantDpiX, wantDpiY;
    } cases[] = {
        {200, 100, false, 1000, 1000, 200, 200},
        {100, 200, false, 1000, 250, 100, 100},
        {200, 100, true, 1000, 1000, 200, 200},
        {150, 150, false, 1000, 500, 150, 150},  // square already
    };
    TempDir dir;
    for (const Case& c : cases) {
        TVantrelIO writer(nullptr);
        writer.Bitmap()->Allocate(1000, 500, qx8g);
        writer.Bitmap()->Fill(200);
        // An alpha of 77, written with BMPWriteAlpha, may come back on loading, and if it does,
        // its size must follow the correction.
        writer.Bitmap()->GetAlphaChannel()->Fill(77);
        writer.Params().DpiX = c.dpiX;
        writer.Params().DpiY = c.dpiY;
        writer.Params().BMPWriteAlpha = true;
        writer.SaveToFile(Wide(dir / "a.bmp"));

        TVantrelIO io(nullptr);
        // Both switches are set before loading, because the correction is applied as part of
        // LoadFromFile.
        io.SetAutoAdjustDPI(true);
        io.SetFilteredAdjustDPI(c.filtered);
        io.LoadFromFile(Wide(dir / "a.bmp"));
        ASSERT_FALSE(io.Aborting());
        EXPECT_EQ(io.Bitmap()->GetWidth(), c.wantW) << c.dpiX << "x" << c.dpiY;
        EXPECT_EQ(io.Bitmap()->GetHeight(), c.wantH) << c.dpiX << "x" << c.dpiY;
        EXPECT_EQ(io.Params().Height, c.wantH);
        EXPECT_EQ(io.Params().DpiX, c.wantDpiX);
        EXPECT_EQ(io.Params().DpiY, c.wantDpiY);
        if (c.filtered) {
            // Filtered scaling yields 24-bit RGB even though the source was grey.
            EXPECT_EQ(io.Bitmap()->GetPixelFormat(), qx24RGB);
        }
        if (io.Bitmap()->HasAlphaChannel()) {
            EXPECT_EQ(io.Bitmap()->AlphaChannel()->GetWidth(), c.wantW);
            EXPECT_EQ(io.Bitmap()->AlphaChannel()->GetHeight(), c.wantH);
        }
    }
}

TEST(DpiCorrection, FreeStandingCorrectionReturnsANewBitmapOrNothing) {
    TQXBitmap b(1000, 500, qx24RGB);
    TQXIOParams p;
    p.DpiX = 100;
    p.DpiY = 200;
    // Returns a new 1000x250 bitmap (500 * 100 / 200) and rewrites p.DpiY in place from 200 to
    // 100.
    std::unique_ptr<TQXBitmap> r = CorrectDpiAspect(b, p, true);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->GetWidth(), 1000);
    EXPECT_EQ(r->GetHeight(), 250);
    EXPECT_EQ(p.DpiY, 100);
    EXPECT_EQ(b.GetHeight(), 500) << "the given bitmap stays";
    // Now that both resolutions are equal, there is nothing to correct and null is returned.
    EXPECT_EQ(CorrectDpiAspect(b, p, true), nullptr) << "square now";
    p.DpiX = 0;
    // A DpiX of zero also gives null.
    EXPECT_EQ(CorrectDpiAspect(b, p, false), nullptr);
}

// The alpha channel comes along, scaled as the picture is, filtered or not.
TEST(DpiCorrection, FreeStandingCorrectionKeepsTheAlphaChannel) {
    for (bool filtered : {true, false}) {
        SCOPED_TRACE(filtered);
        TQXBitmap b(8, 6, qx8g);
        TQXBitmap* alpha = b.GetAlphaChannel();
        ASSERT_NE(alpha, nullptr);
        for (int32_t y = 0; y < 6; ++y)
            for (int32_t x = 0; x < 8; ++x) alpha->GetScanline(y)[x] = uint8_t(x * 30 + y % 2);
        // Marks the channel as not fully opaque; the scaled channel must keep that mark.
        alpha->SetFull(false);
        TQXIOParams p;
        p.DpiX = 150;
        // 150 over 300 halves the rows from 6 to 3 and keeps the width at 8.
        p.DpiY = 300;
        std::unique_ptr<TQXBitmap> r = CorrectDpiAspect(b, p, filtered);
        ASSERT_NE(r, nullptr);
        ASSERT_EQ(r->GetWidth(), 8);
        ASSERT_EQ(r->GetHeight(), 3);
        ASSERT_TRUE(r->HasAlphaChannel());
        TQXBitmap* got = r->AlphaChannel();
        ASSERT_EQ(got->GetWidth(), 8);
        ASSERT_EQ(got->GetHeight(), 3);
        EXPECT_FALSE(got->Full());
        for (int32_t y = 0; y < 3; ++y)
            for (int32_t x = 0; x < 8; ++x) EXPECT_EQ(got->GetScanline(y)[x] / 30 * 30, x * 30) << x << "," << y;
    }
}

// ---- Text export -------------------------------------------------------------------------------

namespace {

// A small image saved as BMP: the bytes every byte kind writes.
std::string BmpBytes(TVantrelIO& io) {
    // A 7x5 RGB picture saved as BMP into memory; the text tests compare the bytes they parse back
    // against these.
    io.Bitmap()->Allocate(7, 5, qx24RGB);
    io.Bitmap()->Fill(0x336699);
    plat::TMemoryStream s;
    io.SaveToStream(s, qxftBMP);
    return std::string(reinterpret_cast<const char*>(s.Memory()), static_cast<size_t>(s.Size()));
}

std::vector<uint8_t> HexAfter(const std::string& text, const std::string& prefix) {
    std::vector<uint8_t> bytes;
    // Searching again from at + 1 finds every occurrence in order, and each match is read as two
    // hex digits.
    for (size_t at = text.find(prefix); at != std::string::npos; at = text.find(prefix, at + 1))
        bytes.push_back(static_cast<uint8_t>(std::stoi(text.substr(at + prefix.size(), 2), nullptr, 16)));
    return bytes;
}

}  // namespace

TEST(TextExport, PascalArrayHoldsEveryByte) {
    TempDir dir;
    TVantrelIO io(nullptr);
    const std::string bytes = BmpBytes(io);
    const std::string file = dir / "pic.inc";
    // Kind 0 writes a Pascal constant block, and its names come from the file name pic.inc as
    // pic_inc.
    io.SaveToText(Wide(file), qxftBMP, 0);
    const std::string text = ReadAll(file);
    const auto lines = Lines(text);
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines[0], "const");
    EXPECT_EQ(lines[1], "  pic_inc_Size = " + std::to_string(bytes.size()) + ";");
    EXPECT_EQ(lines[2], "  pic_inc : array [0..pic_inc_Size-1] of byte = (");
    EXPECT_TRUE(lines.back().ends_with(");"));
    // Each byte line between the header and the closing line starts with four spaces and $, and is
    // longer than 74 characters, so many bytes share a line.
    for (size_t i = 3; i + 1 < lines.size(); ++i) {
        EXPECT_TRUE(lines[i].starts_with("    $")) << lines[i];
        EXPECT_GT(lines[i].size(), 4u + 70u);
    }
    // Lines end in a bare LF.
    EXPECT_EQ(text.find('\r'), std::string::npos);
    const std::vector<uint8_t> back = HexAfter(text, "$");
    EXPECT_EQ(std::string(back.begin(), back.end()), bytes);
    // SaveToText records the target file name in the parameters.
    EXPECT_EQ(io.Params().FileName, Wide(file));
}

TEST(TextExport, CBytesFollowTheSizeLine) {
    TempDir dir;
    TVantrelIO io(nullptr);
    const std::string bytes = BmpBytes(io);
    // Kind 1 writes C hex bytes after a size line.
    io.SaveToText(Wide(dir / "pic.h"), qxftBMP, 1);
    const std::string text = ReadAll(dir / "pic.h");
    const auto lines = Lines(text);
    // The first line is two backslashes followed by Size= and the byte count.
    EXPECT_EQ(lines[0], "\\\\ Size=" + std::to_string(bytes.size()));
    // The last byte has no trailing comma.
    EXPECT_FALSE(lines.back().ends_with(","));
    const std::vector<uint8_t> back = HexAfter(text, "0x");
    EXPECT_EQ(std::string(back.begin(), back.end()), bytes);
}

TEST(TextExport, Base64MatchesTheBase64Tool) {
    if (access("/usr/bin/base64", X_OK) != 0)
        GTEST_SKIP() << "base64 not installed";
    TempDir dir;
    TVantrelIO io(nullptr);
    const std::string bytes = BmpBytes(io);
    std::ofstream(dir / "pic.bmp", std::ios::binary) << bytes;
    // Kind 2 writes base64. The reference comes from the tool wrapping at 76 columns, and the two
    // files must match byte for byte, line endings included.
    io.SaveToText(Wide(dir / "pic.txt"), qxftBMP, 2);
    ASSERT_EQ(std::system(("/usr/bin/base64 -w 76 " + (dir / "pic.bmp") + " > " + (dir / "want.txt")).c_str()), 0);
    EXPECT_EQ(ReadAll(dir / "pic.txt"), ReadAll(dir / "want.txt"));
}

TEST(TextExport, EmptySaveWritesNoByteLines) {
    // No writer for the type: nothing saved, so there is no last byte to write.
    TempDir dir;
    for (uint8_t kind : {0, 1}) {
        TVantrelIO io(nullptr);
        io.Bitmap()->Allocate(2, 2, qx24RGB);
        // qxftUnknown has no writer, so the save aborts, and neither kind 0 nor kind 1 writes any
        // $ or 0x byte text.
        io.SaveToText(Wide(dir / "e.txt"), qxftUnknown, kind);
        EXPECT_TRUE(io.Aborting()) << int(kind);
        const std::string text = ReadAll(dir / "e.txt");
        EXPECT_EQ(text.find("$"), std::string::npos);
        EXPECT_EQ(text.find("0x"), std::string::npos);
    }
}

TEST(TextExport, CharacterPictureUsesTenShades) {
    TempDir dir;
    TVantrelIO io(nullptr);
    TQXBitmap& b = *io.Bitmap();
    // Grey levels picking each index: 0 (black) .. 8, and 255 (white: index 9, the blank).
    const uint8_t greys[] = {0, 29, 57, 85, 114, 142, 170, 199, 227, 255};
    b.Allocate(10, 2, qx24RGB);
    for (int x = 0; x < 10; ++x) {
        uint8_t* p = b.GetScanline(0) + x * 3;
        p[0] = p[1] = p[2] = greys[x];
        uint8_t* q = b.GetScanline(1) + x * 3;
        q[0] = q[1] = q[2] = 255;
    }
    // Kind 3 writes one line of characters per pixel row, each ending in LF.
    io.SaveToText(Wide(dir / "a.txt"), qxftBMP, 3);
    EXPECT_EQ(ReadAll(dir / "a.txt"), std::string("W@#*+:.,  \n") + std::string(10, ' ') + "\n");

    b.Allocate(1, 1, qx8g);
    io.SaveToText(Wide(dir / "g.txt"), qxftBMP, 3);
    // A grey picture produces an empty file.
    EXPECT_EQ(ReadAll(dir / "g.txt"), "") << "only qx24RGB pictures";
}

TEST(TextExport, UncreatableFileRaises) {
    TVantrelIO io(nullptr);
    io.Bitmap()->Allocate(1, 1, qx24RGB);
    // A path inside a folder that does not exist raises a platform exception.
    EXPECT_THROW(io.SaveToText(u"/nonexistent-folder/x.txt", qxftBMP, 2), plat::Exception);
}

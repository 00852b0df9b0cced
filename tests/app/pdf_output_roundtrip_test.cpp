// One-page PDF files written by the imaging engine's PDF writer, read back by the program's own
// PDF engine: every encoding of both depths gives the picture back, whether the image data was
// held and written with its Length or went out as it was made with an indirect Length.
#include "imaging/codecs/pdf_writer.h"
#include "imaging/core/engine_startup.h"
#include "imaging/core/qxbitmap.h"
#include "imaging/core/qxpdfobjects.h"
#include "imaging/io/qxioparams.h"
#include "imaging/io/vantrelio.h"
#include "pdf/core/ostrada.h"
#include "platform/streams.h"
#include "shared/byte_psnr.h"
#include "shared/photo_picture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>

namespace {

using namespace imaging;

using imagetest::Photo;

// Bands of long runs, a checkerboard and scattered pixels.
std::unique_ptr<TQXBitmap> Bilevel(int32_t w, int32_t h)
{
    auto b = std::make_unique<TQXBitmap>(w, h, qx1g);
    for (int32_t y = 0; y < h; ++y) {
        uint8_t* row = b->GetScanline(y);
        for (int32_t x = 0; x < w; ++x) {
            // The first third of the rows is white in its left third only, the middle third
            // alternates by parity of x + y, and the rest is white except where 7x + 3y is a
            // multiple of 11. Pixel x sets bit 7 - (x & 7) of byte x >> 3; for example, x = 10
            // sets 0x20 in byte 1.
            const bool white = y < h / 3 ? x < w / 3 : y < 2 * h / 3 ? (x + y) % 2 == 0 : (x * 7 + y * 3) % 11 != 0;
            if (white) row[x >> 3] = uint8_t(row[x >> 3] | (0x80 >> (x & 7)));
        }
    }
    return b;
}

// The picture as grey or RGB values, top row first.
std::string Samples(TQXBitmap& b, bool grey)
{
    std::string out;
    for (int32_t y = 0; y < b.GetHeight(); ++y)
        for (int32_t x = 0; x < b.GetWidth(); ++x) {
            // For grey, the RGB values are weighted 299/587/114, rounded by adding 500, then
            // divided by 1000; for example, pure red (255,0,0) gives 76.
            const TQXRGB c = b.GetPixelRGB(x, y);
            if (grey)
                out += char((int(c.r) * 299 + int(c.g) * 587 + int(c.b) * 114 + 500) / 1000);
            else
                out += {char(c.r), char(c.g), char(c.b)};
        }
    return out;
}

TEST(PDFOutputThroughTheEngine, EveryEncodingComesBack)
{
    TQXEngineScope engine;
    auto photo = Photo(61, 37);
    auto bilevel = Bilevel(203, 97);
    const struct {
        bool colour;
        int compression;
        uint8_t jpegSpace;
    } cases[] = {
        {false, 0, 0}, {false, 1, 0}, {false, 2, 0}, {false, 3, 0}, {false, 5, 0},
        {true, 0, 0},  {true, 4, 0},  {true, 4, 1},  {true, 5, 0},
    };
    // With a held limit of -1, no stream is expected to get an indirect Length; with 64, every
    // compressed stream in these cases is.
    for (const int64_t held : {int64_t(-1), int64_t(64)}) {
        SetPDFStreamHeldLimit(held);
        for (const auto& c : cases) {
            const std::string what = std::to_string(held) + " " + std::to_string(c.colour) + " " +
                                     std::to_string(c.compression) + " " + std::to_string(c.jpegSpace);
            // Colour cases encode the photo, and the others encode the 203 x 97 bilevel picture.
            TQXBitmap& source = c.colour ? *photo : *bilevel;
            TQXIOParams params;
            params.PDFCompression = uint8_t(c.compression);
            params.JPEGColorSpace = c.jpegSpace;
            params.JPEGQuality = 90;
            std::atomic<bool> aborting{false};
            TQXProgressRec progress;
            progress.Aborting = &aborting;
            plat::TMemoryStream file;
            WritePDFStream(file, source, params, progress);
            ASSERT_FALSE(aborting) << what;
            // The written bytes are searched as text for the literal reference to object 8 as the
            // Length.
            const std::string bytes(reinterpret_cast<const char*>(file.Memory()), size_t(file.Size()));
            const bool indirect = bytes.find("/Length 8 0 R") != std::string::npos;
            // Uncompressed image data (compression 0) keeps a direct Length even when a held limit
            // is set.
            EXPECT_EQ(indirect, held > 0 && (c.compression != 0)) << what;

            // The stream is rewound to its start because the writer left its position at the end.
            file.SetPosition(0);
            pdf::TTalvanePDFLibrary0912 document;
            ASSERT_EQ(document.LoadFromStream(file, u""), 1) << what;
            // The image is taken decoded, so every encoding comes back as one picture format for
            // the engine to load.
            document.SetFindImagesMode(pdf::fimObjectsDecoded);
            ASSERT_EQ(document.FindImages(), 1) << what;
            ASSERT_EQ(document.SelectImage(document.ImageID(1)), 1) << what;
            plat::TMemoryStream image;
            ASSERT_EQ(document.SaveImageToStream(image), 1) << what;

            image.SetPosition(0);
            TVantrelIO io(nullptr);
            io.LoadFromStream(image);
            ASSERT_FALSE(io.Aborting()) << what;
            TQXBitmap& back = *io.Bitmap();
            ASSERT_EQ(back.GetWidth(), source.GetWidth()) << what;
            ASSERT_EQ(back.GetHeight(), source.GetHeight()) << what;
            // JPEG colour space 1 is compared on grey values, so colour differences it drops do
            // not count.
            const bool grey = c.jpegSpace == 1;
            // Only compression 4 is lossy here: it must beat 30 dB PSNR, while every other case
            // must match byte for byte as RGB.
            if (c.compression == 4)
                EXPECT_GT(imagetest::BytePSNR(Samples(back, grey), Samples(source, grey)), 30.0) << what;
            else
                EXPECT_EQ(Samples(back, false), Samples(source, false)) << what;
        }
    }
    // The held limit is set back to -1 so that later tests start without a limit.
    SetPDFStreamHeldLimit(-1);
}

}  // namespace

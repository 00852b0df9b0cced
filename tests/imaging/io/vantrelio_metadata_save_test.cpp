/*
 * Saves through the I/O component and checks what the JPEG, ICO and PCX/DCX writers leave behind.
 * A Photoshop APP13 block whose IPTC list nobody edited keeps its marker and has only its
 * resolution rewritten. An icon with no sizes fails. Both PCX writers convert the grey card inside
 * the component. Each test fills a fresh component with Card, saves to a memory stream and, where
 * it matters, loads the result into a second component.
 */
#include "imaging/core/qxbitmap.h"
#include "imaging/core/qxmarkers.h"
#include "imaging/io/vantrelio.h"
#include "imaging/io/vantrelio_registry.h"
#include "platform/streams.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using namespace imaging;

class VantrelIOSaveChecks : public ::testing::Test {
protected:
    void SetUp() override {
        // An empty registry means an earlier suite stopped the unit. FStarted records that this
        // fixture started it, so TearDown stops it only then and leaves the unit as it found it.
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

void Card(TQXBitmap& b, TQXPixelFormat format = qx24RGB) {
    ASSERT_TRUE(b.Allocate(16, 8, format));
    for (int32_t y = 0; y < 8; ++y) {
        uint8_t* row = b.GetScanline(y);
        for (int32_t x = 0; x < (format == qx24RGB ? 48 : 16); ++x)
            row[x] = uint8_t(x * 9 + y * 5);
    }
}

// A Photoshop block holding only a resolution record (8BIM 03ED, empty name, 16 bytes).
plat::ByteString ResolutionOnlyAPP13() {
    return plat::ByteString("Photoshop 3.0\0", 14) + "8BIM" + plat::ByteString("\x03\xED\0\0", 4) +
           plat::ByteString("\0\0\0\x10", 4) + plat::ByteString(16, '\0');
}

// The resolution written into the block, or -1 without a block.
int32_t APP13DpiX(const TQXMarkerList& markers) {
    // Marker 237 is APP13. Offset 26 skips the 14-byte signature, "8BIM", the 2-byte id, the
    // 2-byte empty name and the 4-byte size. A block shorter than 30 bytes cannot hold the 4 bytes
    // read there.
    const int32_t i = markers.IndexOfMarker(237);
    if (i < 0 || markers.GetMarkerLength(i) < 30)
        return -1;
    const uint8_t* r = markers.GetMarkerData(i) + 26;
    // The bytes are big-endian and the shift keeps the upper half: 150 dpi is stored as
    // 0x00960000, which gives back 150.
    return int32_t((uint32_t(r[0]) << 24 | uint32_t(r[1]) << 16 | uint32_t(r[2]) << 8 | r[3]) >> 16);
}

// A block that nobody edited keeps a marker without IPTC data, however it got its state.
TEST_F(VantrelIOSaveChecks, AnUntouchedIPTCListLeavesAResolutionBlockInPlace) {
    struct Case {
        const char* name;
        std::function<void(TVantrelIO&)> prepare;
    };
    const Case cases[] = {
        {"fresh block", [](TVantrelIO&) {}},
        {"after a reset", [](TVantrelIO& io) { io.Params().ResetInfo(); }},
        {"after default parameters", [](TVantrelIO& io) { io.Params().SetDefaultParams(); }},
        {"after a TIFF without IPTC",
         [](TVantrelIO& io) {
             plat::TMemoryStream tiff;
             io.SaveToStream(tiff, qxftTIFF);
             tiff.SetPosition(0);
             io.LoadFromStream(tiff);
             ASSERT_FALSE(io.Aborting());
         }},
    };
    const plat::ByteString block = ResolutionOnlyAPP13();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TVantrelIO io(nullptr);
        Card(*io.Bitmap());
        c.prepare(io);
        io.Params().JPEGMarkers.AddMarker(237, block.data(), int64_t(block.size()));
        io.Params().SetDpiX(150);
        plat::TMemoryStream jpeg;
        io.SaveToStream(jpeg, qxftJPEG);
        ASSERT_FALSE(io.Aborting());
        EXPECT_EQ(APP13DpiX(io.Params().JPEGMarkers), 150);

        // The file read back carries the block, and saving it again keeps it.
        TVantrelIO again(nullptr);
        jpeg.SetPosition(0);
        again.LoadFromStream(jpeg);
        ASSERT_FALSE(again.Aborting());
        EXPECT_EQ(APP13DpiX(again.Params().JPEGMarkers), 150);
        again.Params().SetDpiX(96);
        plat::TMemoryStream second;
        again.SaveToStream(second, qxftJPEG);
        // The reloaded block no longer counts as fresh, yet a new resolution still lands in it: 96
        // replaces the 150 read from the file.
        EXPECT_EQ(APP13DpiX(again.Params().JPEGMarkers), 96);
    }

    // An edited list still replaces the block.
    TVantrelIO io(nullptr);
    Card(*io.Bitmap());
    io.Params().JPEGMarkers.AddMarker(237, block.data(), int64_t(block.size()));
    // Adding a dataset marks the list as edited, so the save builds the block from IPTCInfo
    // instead of keeping the marker. The list read back holds exactly that one dataset.
    io.Params().IPTCInfo.AddDataset(2, 120, "caption", 7);
    plat::TMemoryStream jpeg;
    io.SaveToStream(jpeg, qxftJPEG);
    TVantrelIO back(nullptr);
    jpeg.SetPosition(0);
    back.LoadFromStream(jpeg);
    ASSERT_EQ(back.Params().IPTCInfo.GetCount(), 1);
    EXPECT_EQ(back.Params().IPTCInfo.GetDatasetNumber(0), 120);
}

TEST_F(VantrelIOSaveChecks, AnIconWithoutSizesIsAFailure) {
    TVantrelIO io(nullptr);
    Card(*io.Bitmap());
    io.Params().ICOSizes.fill(TQXICOSize{});
    plat::TMemoryStream out;
    io.SaveToStream(out, qxftICO);
    EXPECT_TRUE(io.Aborting());
    EXPECT_EQ(out.Size(), 0);

    // One size is enough.
    io.Params().ICOSizes[0] = TQXICOSize{16, 16};
    // The same stream is reused. It stayed empty after the failure, so any size above zero comes
    // from this save.
    io.Params().ICOBitCount[0] = 24;
    io.SaveToStream(out, qxftICO);
    EXPECT_FALSE(io.Aborting());
    EXPECT_GT(out.Size(), 0);
}

TEST_F(VantrelIOSaveChecks, DCXConvertsTheComponentsBitmapAsPCXDoes) {
    for (TQXFileType id : {qxftPCX, qxftDCX}) {
        SCOPED_TRACE(int(id));
        TVantrelIO io(nullptr);
        Card(*io.Bitmap(), qx8g);
        plat::TMemoryStream out;
        io.SaveToStream(out, id);
        ASSERT_FALSE(io.Aborting());
        // The 8-bit grey card is converted to 24-bit RGB in the component's own bitmap, for DCX
        // just as for PCX.
        EXPECT_EQ(io.Bitmap()->GetPixelFormat(), qx24RGB);
        TVantrelIO back(nullptr);
        out.SetPosition(0);
        back.LoadFromStream(out);
        ASSERT_FALSE(back.Aborting());
        EXPECT_EQ(back.Params().FileType, id);
        EXPECT_EQ(back.Bitmap()->GetPixelRGB(5, 3).r, io.Bitmap()->GetPixelRGB(5, 3).r);
    }
}

}  // namespace

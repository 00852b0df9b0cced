// A blank JBIG2 page, a few bytes that declare a large picture, taken along "Extract && Save": a
// page of more pixels than the imaging engine's pixel count comes to it as a one-bit BMP, and is
// written as one while its bitmap at one bit fits; past that the image counts as failed and
// nothing is written. The pixel count is lowered so that a page of 8 MiB shows both.
#include "app_fixture.h"
#include "app/preview_form.h"
#include "imaging/codecs/codec_limits.h"
#include "imaging/core/qxbitmap.h"
#include "imaging/io/vantrelio.h"
#include "imaging/views/vantrelmview.h"

using namespace app_fixture;

namespace {

struct TLimitScope {
    explicit TLimitScope(int64_t limit) { imaging::SetCodecPixelLimit(limit); }
    ~TLimitScope() { imaging::SetCodecPixelLimit(-1); }
};

void Put32BE(std::string& s, uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8) s += char((v >> shift) & 0xFF);
}

// An embedded JBIG2 stream of page information alone (the page's default pixel, white) and the end
// of the page.
PdfImage BlankJBIG2Page(uint32_t width, uint32_t height)
{
    std::string data;
    Put32BE(data, 0);                        // segment number
    data += std::string("\x30\x00\x01", 3);  // page information, no referred segments, page 1
    Put32BE(data, 19);
    Put32BE(data, width);
    Put32BE(data, height);
    Put32BE(data, 0);
    Put32BE(data, 0);
    data += std::string(3, '\0');  // flags, striping
    Put32BE(data, 1);
    data += std::string("\x31\x00\x01", 3);  // end of page
    Put32BE(data, 0);
    return {"/Width " + std::to_string(width) + " /Height " + std::to_string(height) +
                " /ColorSpace /DeviceGray /BitsPerComponent 1 /Filter /JBIG2Decode",
            data};
}

}  // namespace

class JBIG2PageSave : public AppTest {
protected:
    // Runs "Extract && Save" on a PDF of one blank page of width x height into dir/out.
    fs::path ExtractAndSave(uint32_t width, uint32_t height)
    {
        Start();
        WriteBytes(dir / "scan.pdf", MakePdf({BlankJBIG2Page(width, height)}));
        const fs::path out = dir / "out";
        fs::create_directory(out);
        Main().AppendRow(Wide((dir / "scan.pdf").string()), 1, u"");
        responder.folder = Wide(out.string());
        Main().BitBtnExtractNsave->Click();
        EXPECT_EQ(Cell(0, qsapp::rcImages), "1");
        return out / "scan" / "scan1.bmp";
    }
};

TEST_F(JBIG2PageSave, APagePastThePixelCountIsWrittenAtOneBit)
{
    TLimitScope scope(40'000'000);  // the page has 67,240,000 pixels
    const fs::path file = ExtractAndSave(8200, 8200);
    EXPECT_EQ(Main().LastSaveReport().Written, 1);
    EXPECT_EQ(Main().LastSaveReport().Failed, 0);
    ASSERT_TRUE(fs::exists(file));
    EXPECT_EQ(fs::file_size(file), 14u + 40u + 8u + 1028u * 8200u);  // one-bit rows of 1028 bytes

    imaging::TVantrelIO io(nullptr);
    io.LoadFromFile(Wide(file.string()));
    ASSERT_FALSE(io.Aborting());
    imaging::TQXBitmap& page = *io.Bitmap();
    EXPECT_EQ(page.GetPixelFormat(), imaging::qx1g);
    EXPECT_EQ(page.GetWidth(), 8200);
    EXPECT_EQ(page.GetHeight(), 8200);
    const imaging::TQXRGB white{255, 255, 255};
    for (int32_t at : {0, 4099, 8199}) {
        EXPECT_EQ(page.GetPixelRGB(at, at), white);
        EXPECT_EQ(page.GetPixelRGB(8199 - at, at), white);
    }
}

TEST_F(JBIG2PageSave, APagePastWhatItsBitmapMayHoldFailsAndWritesNothing)
{
    TLimitScope scope(30'000'000);  // at most 60,000,000 pixels at one bit
    const fs::path file = ExtractAndSave(8200, 8200);
    EXPECT_EQ(Main().LastSaveReport().Written, 0);
    EXPECT_EQ(Main().LastSaveReport().Failed, 1);
    EXPECT_FALSE(fs::exists(file));
    EXPECT_TRUE(responder.Logged("MessageDlg: 1 image(s) could not be saved"));
}

// The preview's road: the grid cannot read the page either, and its placeholder is not taken
// for the picture: the image counts as failed and the grid holds nothing to save.
TEST_F(JBIG2PageSave, APageTheGridCannotReadLeavesNoPlaceholderInThePreview)
{
    TLimitScope scope(30'000'000);
    Start();
    WriteBytes(dir / "scan.pdf", MakePdf({BlankJBIG2Page(8200, 8200), RgbImage(3, 3)}));
    Main().AppendRow(Wide((dir / "scan.pdf").string()), 1, u"");
    Main().BitBtnProcessPdf->Click();
    EXPECT_EQ(Cell(0, qsapp::rcImages), "2");
    EXPECT_EQ(Main().LastSaveReport().Failed, 1);
    imaging::TVantrelMView& grid = *qsapp::FormExtractView->VantrelMView1;
    ASSERT_EQ(grid.GetImageCount(), 1);
    EXPECT_EQ(Utf8(grid.GetImageBottomText(0)->Caption()), "\\scan\\scan2.bmp");
}

/*
 * Checks the file-format registry that StartVantrelIOUnit fills and StopVantrelIOUnit empties. It
 * covers lookups by extension and by id, the order and capabilities of the built-in rows, rows
 * added and removed at run time, and the global switches a start resets. Every test runs on a
 * started unit, and TearDown stops and restarts it. A test that removes a built-in row or changes
 * a switch therefore leaves a complete registry for the next one.
 */
#include "imaging/io/vantrelio_registry.h"

#include "imaging/core/imaging_utils.h"
#include "imaging/core/qxfilebuffer.h"
#include "imaging/io/color_conversion.h"
#include "platform/net_transfer.h"

#include <gtest/gtest.h>

namespace {

using namespace imaging;

class FormatRegistry : public ::testing::Test {
protected:
    void SetUp() override { StartVantrelIOUnit(); }
    // The engine's start-up left the unit running: so it stays for the tests that follow.
    void TearDown() override
    {
        StopVantrelIOUnit();
        StartVantrelIOUnit();
    }
};

TEST_F(FormatRegistry, ExtensionLookup) {
    struct Case {
        const char16_t* ext;
        TQXFileType id;  // qxftUnknown: no entry
    };
    // Lookups ignore case and accept one leading dot. A doubled dot, a prefix such as "jp", a list
    // joined by ';', an empty string or a lone dot find nothing.
    const Case cases[] = {
        {u"jpg", qxftJPEG}, {u".jpg", qxftJPEG}, {u"JpG", qxftJPEG},  {u".JPEG", qxftJPEG},
        {u"jif", qxftJPEG}, {u"V2", qxftDICOM},  {u"PIX", qxftTGA},   {u"tiff", qxftTIFF},
        {u"nef", qxftRAW},  {u"eps", qxftPS},    {u"pbm", qxftPXM},   {u"j2c", qxftJ2K},
        {u"dcx", qxftDCX},  {u"all", qxftALL},   {u"", qxftUnknown},  {u".", qxftUnknown},
        {u"avi", qxftUnknown}, {u"win", qxftUnknown}, {u"..jpg", qxftUnknown}, {u"jp", qxftUnknown},
        {u"jpg;png", qxftUnknown}, {u"wdp", qxftHDP},
    };
    for (const Case& c : cases) {
        const TQXFileFormatInfo* info = FindFileFormatByExtension(c.ext);
        const std::u16string ext = c.ext;
        EXPECT_EQ(info != nullptr ? info->FileTypeId : qxftUnknown, c.id)
            << std::string(ext.begin(), ext.end());
    }
}

TEST_F(FormatRegistry, ExtensionsById) {
    EXPECT_EQ(GetFileExtensionCount(qxftRawBitmap), 0);
    EXPECT_EQ(GetFileExtensionCount(qxftRAW), 13);
    EXPECT_EQ(GetFileExtensionCount(qxftJPEG), 4);
    EXPECT_EQ(GetFileExtensionCount(qxftAVI), 0);
    // Extensions come back upper-case and indexed from 0. An index outside 0..count-1, such as 4
    // for JPEG's four extensions or -1, gives an empty string.
    EXPECT_EQ(GetFileExtension(qxftJPEG, 0), u"JPG");
    EXPECT_EQ(GetFileExtension(qxftJPEG, 3), u"JIF");
    EXPECT_EQ(GetFileExtension(qxftJPEG, 4), u"");
    EXPECT_EQ(GetFileExtension(qxftJPEG, -1), u"");
    EXPECT_EQ(GetFileExtension(qxftRAW, 12), u"SR2");
    EXPECT_EQ(GetFileExtension(qxftPNG, 0), u"PNG");
}

TEST_F(FormatRegistry, RowsAndCapabilities) {
    // The HD Photo codec is built in: its row comes last, after the 25 fixed ones.
    EXPECT_EQ(FileFormatCount(), 26);
    ASSERT_NE(FindFileFormatById(qxftHDP), nullptr);
    EXPECT_EQ(FindFileFormatByExtension(u"hdp")->FileTypeId, qxftHDP);
    EXPECT_EQ(FindFileFormatById(qxftAVI), nullptr);
    EXPECT_EQ(FileFormatAt(0)->FileTypeId, qxftTIFF);
    EXPECT_EQ(FileFormatAt(5)->FileTypeId, qxftRawBitmap);
    EXPECT_EQ(FileFormatAt(24)->FileTypeId, qxftALL);
    EXPECT_EQ(FileFormatAt(25)->FileTypeId, qxftHDP);
    // FileFormatAt takes 0 to FileFormatCount() - 1; 26 is one past the end and gives null.
    EXPECT_EQ(FileFormatAt(26), nullptr);

    struct Case {
        TQXFileType id;
        bool read, write;
        TQXOptionsPages pages;
        const char16_t* description;
    };
    const Case cases[] = {
        {qxftTIFF, true, true, qxppTIFF, u"TIFF Bitmap"},
        {qxftCUR, true, false, 0, u"Windows Cursor"},
        {qxftPS, false, true, 0, u"PostScript Level 2"},
        {qxftPDF, false, true, 0, u"Adobe PDF"},
        {qxftJ2K, true, true, qxppJPEG2000, u"JPEG2000 Code Stream"},
        {qxftPXM, true, true, 0, u"Portable Pixmap, GrayMap, BitMap"},
        {qxftDICOM, true, false, 0, u"DICOM Bitmap"},
        {qxftHDP, true, true, 0, u"Microsoft HD Photo"},
    };
    for (const Case& c : cases) {
        const TQXFileFormatInfo* info = FindFileFormatById(c.id);
        ASSERT_NE(info, nullptr) << c.id;
        // A null ReadProc or WriteProc is how a row says it cannot read or write: CUR only reads,
        // while PS and PDF only write.
        EXPECT_EQ(info->ReadProc != nullptr, c.read) << c.id;
        EXPECT_EQ(info->WriteProc != nullptr, c.write) << c.id;
        EXPECT_EQ(info->OptionsPages, c.pages) << c.id;
        EXPECT_EQ(info->Description, c.description) << c.id;
        EXPECT_TRUE(info->IsInternal);
        ASSERT_NE(info->ProbeProc, nullptr);
    }
}

TEST_F(FormatRegistry, OutsideFormatsComeAndGo) {
    auto info = std::make_unique<TQXFileFormatInfo>();
    info->FileTypeId = 100;
    info->Extensions = u"XYZ;JPG";
    info->Description = u"Outside";
    AddFileFormat(std::move(info));
    EXPECT_EQ(FindFileFormatByExtension(u"xyz")->FileTypeId, 100);
    // JPG is in both rows and the lookup returns the earlier, built-in one. The outside row still
    // lists JPG as its own second extension.
    EXPECT_EQ(FindFileFormatByExtension(u"jpg")->FileTypeId, qxftJPEG);  // the first entry wins
    EXPECT_EQ(GetFileExtension(100, 1), u"JPG");
    RemoveFileFormat(100);
    EXPECT_EQ(FindFileFormatById(100), nullptr);
    RemoveFileFormat(100);  // none left: nothing happens
    EXPECT_EQ(FileFormatCount(), 26);
    // Removing a built-in row removes only the first with that id.
    RemoveFileFormat(qxftGIF);
    EXPECT_EQ(FindFileFormatByExtension(u"gif"), nullptr);
    // GIF stays gone for the rest of this test; TearDown's restart puts it back.
    EXPECT_EQ(FileFormatCount(), 25);
}

TEST_F(FormatRegistry, StartSetsTheSwitchesAndStopFreesTheList) {
    DefaultTempFolder = u"/somewhere/else/";
    // A second start while the unit runs still resets the globals, here clearing the temp folder
    // set just before.
    StartVantrelIOUnit();
    EXPECT_TRUE(DefaultTempFolder.empty());
    EXPECT_TRUE(plat::NetLibraryBound());
    EXPECT_EQ(MetafileMaxSize, 8000);
    EXPECT_TRUE(ColorManagementEnabled);
    EXPECT_FALSE(EmbeddedICCEnabled);
    EXPECT_FALSE(BufferedReadRelative);
    EXPECT_FALSE(UseRuntimeFileExists);
    EXPECT_TRUE(DebugLogFileName.empty());
    EXPECT_EQ(ColorConversionHook, &ConvertColorFormat);
    ASSERT_NE(IOPluginList, nullptr);
    EXPECT_TRUE(IOPluginList->empty());
    // New blocks copy the hooks as they stand.
    TQXIOParams p;
    EXPECT_EQ(p.TIFFLZWDecompress, TIFFLZWDecompressHook);
    EXPECT_EQ(p.GIFLZWCompress, GIFLZWCompressHook);

    // Stop unbinds the network library, empties the registry so lookups and counts give null or 0,
    // and frees the plugin list.
    StopVantrelIOUnit();
    EXPECT_FALSE(plat::NetLibraryBound());
    EXPECT_EQ(FileFormatCount(), 0);
    EXPECT_EQ(FindFileFormatByExtension(u"jpg"), nullptr);
    EXPECT_EQ(GetFileExtensionCount(qxftJPEG), 0);
    EXPECT_EQ(IOPluginList, nullptr);
    StartVantrelIOUnit();  // for TearDown
    EXPECT_EQ(FileFormatCount(), 26);
}

}  // namespace

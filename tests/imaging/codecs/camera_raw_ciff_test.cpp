// The CIFF walk of Canon CRW files: texts, image size, the maker note built from the camera
// settings and shot information, and the smallest readable embedded JPEG as preview. Fixtures
// come from tests/data/raw/make_crw.py (JPEGs by ImageMagick) in the build tree; exiftool, run as
// an independent program, must agree on the texts and the preview.
#include "imaging/codecs/camera_raw.h"

#include "imaging/core/qxbitmap.h"
#include "imaging/core/qxtagshandler.h"
#include "imaging/io/qxioparams.h"
#include "imaging/io/vantrelio.h"
#include "platform/streams.h"
#include "tests/imaging/codecs/peer_tools.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace imaging;

// Beside the test executable, one directory per process.
std::string BuildTreeDir(const char* name)
{
    char exe[4096] = {};
    const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
    std::string dir = n > 0 ? std::string(exe, size_t(n)) : std::string("./x");
    dir.resize(dir.rfind('/'));
    return dir + "/" + name + "_" + std::to_string(::getpid());
}

class CIFFWalk : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        Dir = BuildTreeDir("raw_crw_fixtures");
        int status = -1;
        if (peertest::HaveTool("/usr/bin/python3") && peertest::HaveTool("/usr/bin/convert"))
            peertest::Run("/usr/bin/python3 '" QS_TEST_DATA_DIR "/raw/make_crw.py' '" + Dir + "' >/dev/null 2>&1",
                          &status);
        Ready = status == 0;
    }
    static void TearDownTestSuite() { peertest::Run("rm -rf '" + Dir + "'"); }
    void SetUp() override
    {
        if (!Ready)
            GTEST_SKIP() << "python3 or ImageMagick missing: no CRW fixtures";
    }

    static std::string Path(const char* name) { return Dir + "/" + name + ".crw"; }

    // Reads one fixture into a fresh parameter block.
    static void Walk(const char* name, TQXIOParams& params)
    {
        plat::TStringStream in(peertest::FileBytes(Path(name)));
        EXPECT_FALSE(ReadCIFFPreviewAndInfo(in, params));
    }

    static std::string Dir;
    static bool Ready;
};

std::string CIFFWalk::Dir;
bool CIFFWalk::Ready = false;

std::vector<uint16_t> NoteWords(TQXTagsHandler& note, int index)
{
    const TQXMakerNoteEntry& e = note.Entries(index);
    const uint8_t* image = note.DirectoryStream().Memory();
    std::vector<uint16_t> words(e.Count);
    std::memcpy(words.data(), image + e.Value, e.Count * 2);
    return words;
}

std::vector<uint16_t> Range(uint16_t from, uint16_t count)
{
    std::vector<uint16_t> v;
    for (uint16_t i = 0; i < count; ++i)
        v.push_back(uint16_t(from + i));
    return v;
}

TEST_F(CIFFWalk, TextsSizeAndSmallestJpegInEitherByteOrder)
{
    for (const char* name : {"two_jpegs", "big_endian"}) {
        SCOPED_TRACE(name);
        TQXIOParams params;
        Walk(name, params);
        EXPECT_EQ(params.EXIFMake, "Canon");
        EXPECT_EQ(params.EXIFModel, "Canon PowerShot G2");
        EXPECT_EQ(params.EXIFImageDescription, "Canon PowerShot G2 test image");
        EXPECT_EQ(params.EXIFSoftware, "Firmware Version 1.00");
        EXPECT_EQ(params.EXIFPixelXDimension, 2272);
        EXPECT_EQ(params.EXIFPixelYDimension, 1704);
        // The 40 x 30 thumbnail wins over the 96 x 64 image wherever it lies in the heap.
        ASSERT_TRUE(params.EXIFThumbnail);
        EXPECT_EQ(params.EXIFThumbnail->GetWidth(), 40);
        EXPECT_EQ(params.EXIFThumbnail->GetHeight(), 30);
    }
}

// Camera settings (tag 1) and shot information (tag 4) as SHORT arrays of length div 2 words,
// in the order the walk met them, the data packed right after the directory.
TEST_F(CIFFWalk, MakerNoteHoldsTheSettingsAsShortArrays)
{
    TQXIOParams params;
    Walk("two_jpegs", params);
    TQXTagsHandler& note = params.EXIFMakerNote;
    ASSERT_EQ(note.EntryCount(), 2);
    EXPECT_EQ(note.Entries(0).Tag, 1);
    EXPECT_EQ(note.Entries(1).Tag, 4);
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(note.Entries(i).Type, 3);
    EXPECT_EQ(note.Entries(0).Count, 24u);
    EXPECT_EQ(note.Entries(1).Count, 17u);
    EXPECT_EQ(note.Entries(0).Value, 2u + 2 * 12);
    EXPECT_EQ(note.Entries(1).Value, 2u + 2 * 12 + 48);
    EXPECT_EQ(note.DirectoryStream().Size(), 2 + 2 * 12 + 48 + 34);
    EXPECT_EQ(NoteWords(note, 0), Range(100, 24));
    EXPECT_EQ(NoteWords(note, 1), Range(200, 17));
}

TEST_F(CIFFWalk, WithoutJpegThePreviewExistsEmptyAndTheNoteHasNoEntriesWithoutSettings)
{
    TQXIOParams params;
    Walk("no_jpeg", params);
    ASSERT_TRUE(params.EXIFThumbnail);
    EXPECT_TRUE(params.EXIFThumbnail->IsEmpty());
    EXPECT_EQ(params.EXIFMake, "Canon");

    // A heap with nothing to collect leaves a directory of the count 0 alone.
    TQXIOParams other;
    Walk("deep", other);
    EXPECT_EQ(other.EXIFMakerNote.EntryCount(), 0);
    EXPECT_EQ(other.EXIFMakerNote.DirectoryStream().Size(), 2);
}

TEST_F(CIFFWalk, AnUnreadableCandidateDoesNotWinAsSmallest)
{
    TQXIOParams params;
    Walk("bad_candidate", params);
    ASSERT_TRUE(params.EXIFThumbnail);
    EXPECT_EQ(params.EXIFThumbnail->GetWidth(), 96);
    EXPECT_EQ(params.EXIFThumbnail->GetHeight(), 64);
}

TEST_F(CIFFWalk, TextEndsWithItsRecord)
{
    TQXIOParams params;
    Walk("unterminated", params);
    EXPECT_EQ(params.EXIFMake, "Canon");
    EXPECT_EQ(params.EXIFModel, "PowerShot");
}

// A heap that lists itself, a sub-heap reaching past its parent and nesting beyond sixteen
// levels end the walk of that branch instead of recursing without end.
TEST_F(CIFFWalk, RecursionIsBounded)
{
    TQXIOParams params;
    Walk("self_listing", params);
    ASSERT_TRUE(params.EXIFThumbnail);
    EXPECT_EQ(params.EXIFThumbnail->GetWidth(), 40);

    TQXIOParams deep;
    Walk("deep", deep);
    EXPECT_EQ(deep.EXIFMake, "");
}

TEST_F(CIFFWalk, OtherFilesLeaveTheParametersAlone)
{
    for (const std::string& bytes : {std::string("\xff\xd8\xff\xe0 not a raw file", 20), std::string("II"),
                                    std::string()}) {
        TQXIOParams params;
        params.EXIFMake = "kept";
        plat::TStringStream in(bytes);
        EXPECT_FALSE(ReadCIFFPreviewAndInfo(in, params));
        EXPECT_EQ(params.EXIFMake, "kept");
        EXPECT_FALSE(params.EXIFThumbnail);
    }
}

// Through the reader: the preview stands in for the sensor image when asked for, and a header
// read leaves the caller's bitmap alone even when the colours are to follow the preview.
TEST_F(CIFFWalk, ReaderReturnsThePreviewAndAHeaderReadKeepsTheBitmap)
{
    const std::string bytes = peertest::FileBytes(Path("two_jpegs"));
    {
        plat::TStringStream in(bytes);
        TQXBitmap bitmap;
        TQXIOParams params;
        params.SetRAWLoadThumbnail(true);
        std::atomic<bool> aborting{false};
        TQXProgressRec progress;
        progress.Aborting = &aborting;
        ReadCameraRAWStream(in, bitmap, params, progress, false);
        EXPECT_FALSE(aborting);
        EXPECT_EQ(bitmap.GetWidth(), 40);
        EXPECT_EQ(bitmap.GetHeight(), 30);
        EXPECT_EQ(params.RAWCamera, "Canon PowerShot G2 ");
    }
    plat::TStringStream in(bytes);
    TQXBitmap bitmap(3, 2, qx24RGB);
    bitmap.SetPixel24(1, 1, TQXRGB{1, 2, 3});
    TQXIOParams params;
    params.RAWAutoAdjustColors = true;
    std::atomic<bool> aborting{false};
    TQXProgressRec progress;
    progress.Aborting = &aborting;
    ReadCameraRAWStream(in, bitmap, params, progress, true);
    EXPECT_FALSE(aborting);
    ASSERT_EQ(bitmap.GetWidth(), 3);
    EXPECT_EQ(bitmap.GetPixel24(1, 1), (TQXRGB{1, 2, 3}));
    EXPECT_EQ(params.EXIFThumbnail->GetWidth(), 40);
}

// exiftool reads the same make, model and texts, and its thumbnail is the image we keep.
TEST_F(CIFFWalk, ExiftoolAgrees)
{
    if (!peertest::HaveTool("/usr/bin/exiftool"))
        GTEST_SKIP() << "exiftool missing";
    const std::string file = Path("two_jpegs");
    const std::string texts = peertest::Run("/usr/bin/exiftool -s -s -s -Make -Model -UserComment "
                                            "-CanonFirmwareVersion -ImageWidth -ImageHeight '" +
                                            file + "'");
    TQXIOParams params;
    Walk("two_jpegs", params);
    EXPECT_EQ(texts, params.EXIFMake + "\n" + params.EXIFModel + "\n" + params.EXIFImageDescription + "\n" +
                         params.EXIFSoftware + "\n" + std::to_string(params.EXIFPixelXDimension) + "\n" +
                         std::to_string(params.EXIFPixelYDimension) + "\n");

    const std::string thumb = peertest::Run("/usr/bin/exiftool -b -ThumbnailImage '" + file + "'");
    ASSERT_FALSE(thumb.empty());
    TQXBitmap theirs;
    auto io = TVantrelIO::CreateFromBitmap(&theirs);
    plat::TStringStream in(thumb);
    io->LoadFromStreamJPEG(in);
    ASSERT_FALSE(io->Aborting());
    TQXBitmap& ours = *params.EXIFThumbnail;
    ASSERT_EQ(ours.GetWidth(), theirs.GetWidth());
    ASSERT_EQ(ours.GetHeight(), theirs.GetHeight());
    for (int y = 0; y < ours.GetHeight(); ++y)
        ASSERT_EQ(std::memcmp(ours.GetScanline(y), theirs.GetScanline(y), size_t(ours.GetWidth()) * 3), 0) << y;
}

}  // namespace

// Video frames through TVantrelIO: the AVI calls (and ".avi" loads), the media-file calls, and
// the player's frame notice to a view. Clips: tests/data/video/make-clips.sh.
#include "imaging/io/vantrelio.h"

#include "imaging/core/qxbitmap.h"
#include "imaging/io/vantrelio_registry.h"
#include "imaging/io/vantrelio_video.h"
#include "imaging/views/vantrelview.h"
#include "platform/files.h"
#include "platform/forms.h"
#include "platform/testing/ui_input.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

using namespace imaging;

plat::WideString Clip(const char* name) {
    return plat::FromSysFileName(std::string(QS_TEST_DATA_DIR) + "/video/" + name);
}

// The clips colour frame n red 5n, green 250 - 5n, blue 40 above the middle and 200 below.
void ExpectFrameColour(TQXBitmap& bitmap, int n, int tolerance) {
    const int w = bitmap.GetWidth(), h = bitmap.GetHeight();
    const TQXRGB top = bitmap.GetPixelRGB(w / 2, h / 4);
    const TQXRGB bottom = bitmap.GetPixelRGB(w / 2, h * 3 / 4);
    EXPECT_NEAR(top.r, 5 * n, tolerance) << "frame " << n;
    EXPECT_NEAR(top.g, 250 - 5 * n, tolerance) << "frame " << n;
    EXPECT_NEAR(top.b, 40, tolerance) << "frame " << n;
    EXPECT_NEAR(bottom.b, 200, tolerance) << "frame " << n;
}

// A bitmap with a known pattern, to see that failed loads leave it alone.
void Mark(TQXBitmap& bitmap) {
    ASSERT_TRUE(bitmap.Allocate(3, 2, qx8g));
    bitmap.GetScanline(0)[0] = 77;
}

void ExpectMarked(TQXBitmap& bitmap) {
    EXPECT_EQ(bitmap.GetPixelFormat(), qx8g);
    EXPECT_EQ(bitmap.GetWidth(), 3);
    EXPECT_EQ(bitmap.GetHeight(), 2);
    EXPECT_EQ(bitmap.GetScanline(0)[0], 77);
}

TEST(VantrelIOVideo, OpenAVIFileCountsFramesAndTheirDelay) {
    TVantrelIO io(nullptr);
    EXPECT_EQ(io.OpenAVIFile(Clip("lossless.avi")), 30);
    EXPECT_FALSE(io.Aborting());
    EXPECT_TRUE(io.IsAVIFileOpen());
    EXPECT_EQ(io.Params().AVIFrameCount, 30);
    EXPECT_EQ(io.Params().AVIFrameDelay, 100);
    EXPECT_EQ(io.Params().FileName, Clip("lossless.avi"));
    EXPECT_TRUE(AVIInitialised);

    for (const char* name : {"audio.avi", "no-such-clip.avi", "make-clips.sh"}) {
        EXPECT_EQ(io.OpenAVIFile(Clip(name)), 0) << name;
        EXPECT_TRUE(io.Aborting()) << name;
        EXPECT_FALSE(io.IsAVIFileOpen()) << name;
        EXPECT_EQ(io.Params().AVIFrameCount, 0);
    }
    // A container that records no frame count: its length over the frame time.
    EXPECT_EQ(io.OpenAVIFile(Clip("nocount.mkv")), 48);
    io.CloseAVIFile();
    EXPECT_FALSE(io.IsAVIFileOpen());
}

TEST(VantrelIOVideo, AVIFrameDelayIsZeroWithoutRateOrScale) {
    struct Case {
        int32_t rate, scale, delay;
    } cases[] = {{10, 1, 100}, {30000, 1001, 33}, {25, 1, 40}, {0, 1, 0}, {25, 0, 0}, {-5, 1, 0}, {1, 1 << 30, INT32_MAX}};
    for (const Case& c : cases)
        EXPECT_EQ(AVIFrameDelayOf(c.rate, c.scale), c.delay) << c.rate << "/" << c.scale;
}

// Each stored depth gives its samples; 1-bit video stays 1-bit, all other video is 24-bit.
TEST(VantrelIOVideo, LoadFromAVITakesTheStoredBitCount) {
    struct Case {
        const char* name;
        int32_t bitsPerSample, samplesPerPixel;
        TQXPixelFormat format;
        int tolerance;  // palette and 5-bit channels round the colours
    } cases[] = {
        {"raw8.avi", 8, 1, qx24RGB, 40},   {"raw16.avi", 8, 3, qx24RGB, 8}, {"raw24.avi", 8, 3, qx24RGB, 0},
        {"raw32.avi", 8, 3, qx24RGB, 0},   {"lossless.avi", 8, 3, qx24RGB, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TVantrelIO io(nullptr);
        ASSERT_GT(io.OpenAVIFile(Clip(c.name)), 0);
        io.Params().DpiX = io.Params().DpiY = 7;
        io.LoadFromAVI(6);
        ASSERT_FALSE(io.Aborting());
        EXPECT_EQ(io.Bitmap()->GetPixelFormat(), c.format);
        EXPECT_EQ(io.Params().BitsPerSample, c.bitsPerSample);
        EXPECT_EQ(io.Params().SamplesPerPixel, c.samplesPerPixel);
        EXPECT_EQ(io.Params().Width, io.Bitmap()->GetWidth());
        EXPECT_EQ(io.Params().StoredHeight, io.Bitmap()->GetHeight());
        EXPECT_EQ(io.Params().DpiX, DefaultDpiX);
        ExpectFrameColour(*io.Bitmap(), 6, c.tolerance);
    }

    TVantrelIO io(nullptr);
    ASSERT_EQ(io.OpenAVIFile(Clip("raw1.avi")), 10);
    io.LoadFromAVI(3);
    ASSERT_FALSE(io.Aborting());
    TQXBitmap& b = *io.Bitmap();
    ASSERT_EQ(b.GetPixelFormat(), qx1g);
    EXPECT_EQ(io.Params().BitsPerSample, 1);
    EXPECT_EQ(io.Params().SamplesPerPixel, 1);
    for (int y : {0, 7})
        EXPECT_EQ(b.GetScanline(y)[0], 0xE0) << y;  // the first three columns white
}

TEST(VantrelIOVideo, LoadFromFileReadsTheImageIndexOfAnAVIFile) {
    TVantrelIO io(nullptr);
    int finished = 0;
    io.OnFinishWork = [&](plat::TObject*) { ++finished; };
    io.Params().ImageIndex = 17;
    io.LoadFromFile(Clip("lossless.avi"));
    ASSERT_FALSE(io.Aborting());
    EXPECT_EQ(finished, 1);
    EXPECT_EQ(io.Params().FileType, qxftAVI);
    EXPECT_EQ(io.Params().FileName, Clip("lossless.avi"));
    EXPECT_FALSE(io.IsAVIFileOpen());
    EXPECT_EQ(io.Bitmap()->GetWidth(), 18);
    ExpectFrameColour(*io.Bitmap(), 17, 0);

    // No video: nothing loads.
    io.LoadFromFile(Clip("audio.avi"));
    EXPECT_TRUE(io.Aborting());
    ExpectFrameColour(*io.Bitmap(), 17, 0);
}

// On a caller's bitmap in asynchronous mode the whole ".avi" load is one background job: the
// frame load must not find the file already closed by the caller's thread.
TEST(VantrelIOVideo, AnAVILoadHandedToABackgroundThreadStillGetsItsFrame) {
    TQXBitmap target;
    auto io = TVantrelIO::CreateFromBitmap(&target);
    io->SetAsynchronous(true);
    io->Params().ImageIndex = 9;
    io->LoadFromFile(Clip("raw24.avi"));
    io->WaitThreads(false);
    ASSERT_FALSE(io->Aborting());
    EXPECT_EQ(io->Params().FileType, qxftAVI);
    ExpectFrameColour(target, 9, 0);
}

// A frame index outside the file or a frame the data no longer holds leaves the bitmap as it
// was, sets Aborting, and still ends with the finish event.
TEST(VantrelIOVideo, AVIFramesThatAreNotThereLeaveTheBitmap) {
    TVantrelIO io(nullptr);
    int finished = 0;
    io.OnFinishWork = [&](plat::TObject*) { ++finished; };
    ASSERT_EQ(io.OpenAVIFile(Clip("truncated.avi")), 10);
    Mark(*io.Bitmap());
    for (int index : {-1, 10, 5, 9}) {
        io.LoadFromAVI(index);
        EXPECT_TRUE(io.Aborting()) << index;
        ExpectMarked(*io.Bitmap());
    }
    EXPECT_EQ(finished, 4);
    io.LoadFromAVI(4);
    EXPECT_FALSE(io.Aborting());
    ExpectFrameColour(*io.Bitmap(), 4, 0);
    io.CloseAVIFile();
    Mark(*io.Bitmap());
    io.LoadFromAVI(0);
    EXPECT_TRUE(io.Aborting());
    ExpectMarked(*io.Bitmap());
    EXPECT_EQ(finished, 6);
}

TEST(VantrelIOVideo, MediaFilesCountFramesInFrameUnitsOrByFrameTime) {
    struct Case {
        const char* name;
        int32_t frames;
        int64_t step;  // 1 in frame units, else 100 ns per frame
    } cases[] = {{"lossless.avi", 30, 1}, {"gop12.avi", 48, 1}, {"nocount.mkv", 48, 1000000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TVantrelIO io(nullptr);
        ASSERT_EQ(io.OpenMediaFile(Clip(c.name)), c.frames);
        EXPECT_FALSE(io.Aborting());
        EXPECT_TRUE(io.IsMediaFileOpen());
        EXPECT_EQ(io.MediaFrameStep(), c.step);
        EXPECT_DOUBLE_EQ(io.MediaFrameTime(), 100.0);
        EXPECT_EQ(io.Params().MediaFileFrameCount, c.frames);
        EXPECT_EQ(io.Params().FileName, Clip(c.name));
        EXPECT_EQ(io.Params().FileType, 0);
        EXPECT_EQ(io.Params().Width, io.Params().StoredWidth);
        EXPECT_GT(io.Params().Width, 0);
        for (int n : {c.frames - 1, 0, c.frames / 2, c.frames / 2 + 1, 1}) {
            io.LoadFromMediaFile(n);
            ASSERT_FALSE(io.Aborting()) << n;
            EXPECT_EQ(io.Params().ImageIndex, n);
            EXPECT_EQ(io.Bitmap()->GetPixelFormat(), qx24RGB);
            ExpectFrameColour(*io.Bitmap(), n, c.step == 1 && c.frames == 30 ? 0 : 6);
        }
        EXPECT_EQ(io.Params().MediaFileFrameDelay, 100);
    }
}

TEST(VantrelIOVideo, MediaFilesWithoutFramesFailAndStayClosed) {
    TVantrelIO io(nullptr);
    ASSERT_EQ(io.OpenMediaFile(Clip("lossless.avi")), 30);
    // Shorter than one frame time: no frame to count (no division by zero either).
    for (const char* name : {"short.mkv", "audio.avi", "no-such-clip.avi"}) {
        EXPECT_EQ(io.OpenMediaFile(Clip(name)), 0) << name;
        EXPECT_TRUE(io.Aborting()) << name;
        EXPECT_FALSE(io.IsMediaFileOpen()) << name;
    }
    // Nothing open: nothing changes, not even the flag.
    Mark(*io.Bitmap());
    io.SetAborting(false);
    io.LoadFromMediaFile(0);
    EXPECT_FALSE(io.Aborting());
    ExpectMarked(*io.Bitmap());
}

TEST(VantrelIOVideo, MediaFramesThatAreNotThereLeaveTheBitmap) {
    TVantrelIO io(nullptr);
    ASSERT_EQ(io.OpenMediaFile(Clip("truncated.avi")), 10);
    Mark(*io.Bitmap());
    for (int index : {-1, 10, 7}) {
        io.LoadFromMediaFile(index);
        EXPECT_TRUE(io.Aborting()) << index;
        ExpectMarked(*io.Bitmap());
    }
    // A second file closes the first; closing leaves nothing open.
    ASSERT_EQ(io.OpenMediaFile(Clip("raw24.avi")), 10);
    io.LoadFromMediaFile(7);
    EXPECT_FALSE(io.Aborting());
    ExpectFrameColour(*io.Bitmap(), 7, 0);
    io.CloseMediaFile();
    EXPECT_FALSE(io.IsMediaFileOpen());
}

TEST(VantrelIOVideo, PlayerStatesAndTimeFormats) {
    TQXDirectShow player;
    EXPECT_EQ(player.GetState(), 0);
    player.Run();
    EXPECT_EQ(player.GetState(), 0);  // no graph
    player.SetSourceFile(Clip("nocount.mkv"));
    player.Connect();
    ASSERT_TRUE(player.IsConnected());
    player.Pause();
    EXPECT_EQ(player.GetState(), 1);
    player.Run();
    EXPECT_EQ(player.GetState(), 2);
    EXPECT_EQ(player.GetDuration(), 48 * 1000000);
    // No frame count recorded: the frame format is refused, as are the other unit formats.
    for (int32_t code : {qxtfFrame, qxtfByte, qxtfNone, 9})
        player.SetTimeFormat(code);
    EXPECT_EQ(player.GetTimeFormat(), qxtfMediaTime);
    int32_t w = 0, h = 0;
    plat::WideString subtype;
    player.GetVideoSize(w, h, subtype);
    EXPECT_EQ(w, 32);
    EXPECT_EQ(h, 24);
    EXPECT_EQ(subtype, u"mpeg4");
    EXPECT_EQ(player.GetAverageTimePerFrame(), 1000000);
    EXPECT_FALSE(player.GetNativeVideoSize(w, h));
    player.Disconnect();
    EXPECT_FALSE(player.IsConnected());
    EXPECT_EQ(player.GetDuration(), 0);

    player.SetSourceFile(Clip("raw24.avi"));
    player.Connect();
    player.SetTimeFormat(qxtfFrame);
    EXPECT_EQ(player.GetTimeFormat(), qxtfFrame);
    EXPECT_EQ(player.GetDuration(), 10);
    // A sample handed in: bottom-up rows padded to 4 bytes.
    std::vector<uint8_t> sample(32 * 6, 0);
    sample[0] = 11;           // bottom row, first pixel, blue
    sample[32 * 5 + 2] = 22;  // top row, first pixel, red
    TQXBitmap bitmap;
    EXPECT_FALSE(player.GetSample(sample.data(), int64_t(sample.size()) - 1, bitmap));
    EXPECT_TRUE(bitmap.IsEmpty());
    ASSERT_TRUE(player.GetSample(sample.data(), int64_t(sample.size()), bitmap));
    EXPECT_EQ(bitmap.GetPixelRGB(0, 5).b, 11);
    EXPECT_EQ(bitmap.GetPixelRGB(0, 0).r, 22);
}

// The player of a view's I/O component posts each grabbed frame to the view, which fires
// OnDShowNewFrame with the player's notifications off.
TEST(VantrelIOVideo, GrabbedFramesReachTheViewOfThePlayer) {
    auto form = std::make_unique<plat::TForm>(nullptr, 0);
    form->SetBounds(10, 10, 200, 150);
    form->Show();
    auto* view = new TVantrelView(form.get());
    view->SetParent(form.get());
    view->SetBounds(0, 0, 100, 80);
    TQXDirectShow* player = view->GetIO()->GetDShow();
    ASSERT_EQ(player, view->GetIO()->GetDShow());
    EXPECT_EQ(player->NotifyWindow(), view->Handle());
    EXPECT_EQ(player->FrameMessage(), 8025u);
    EXPECT_EQ(player->EventMessage(), 8026u);
    int frames = 0;
    bool notifyDuringEvent = true;
    view->OnDShowNewFrame = [&](plat::TObject* sender) {
        EXPECT_EQ(sender, view);
        ++frames;
        notifyDuringEvent = player->NotifyEnabled();
    };
    player->SetSourceFile(Clip("lossless.avi"));
    player->Connect();
    TQXBitmap bitmap;
    ASSERT_TRUE(player->GetFrame(bitmap));
    ExpectFrameColour(bitmap, 0, 0);
    plat::uitest::ProcessMessages();
    EXPECT_EQ(frames, 1);
    EXPECT_FALSE(notifyDuringEvent);
    EXPECT_TRUE(player->NotifyEnabled());
    // Switched off, the player stays silent.
    player->SetNotifyEnabled(false);
    ASSERT_TRUE(player->GetFrame(bitmap));
    plat::uitest::ProcessMessages();
    EXPECT_EQ(frames, 1);
}

}  // namespace

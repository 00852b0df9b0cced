// The video reader over the clips of tests/data/video (made by make-clips.sh there): what a file
// tells, frames by index and by time in any order, the ends of a stream, 1-bit frames.
#include "platform/video_reader.h"

#include "platform/files.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using plat::TVideoPixels;
using plat::TVideoReader;

plat::WideString Clip(const char* name) {
    return plat::FromSysFileName(std::string(QS_TEST_DATA_DIR) + "/video/" + name);
}

// The frame kept by the last decode as top-down BGR rows without padding.
std::vector<uint8_t> Bgr(TVideoReader& reader) {
    std::vector<uint8_t> rows(size_t(reader.Width()) * reader.Height() * 3);
    EXPECT_TRUE(reader.CopyFrame(TVideoPixels::Bgr24, rows.data(), reader.Width() * 3));
    return rows;
}

// The clips colour frame n red 5n, green 250 - 5n, blue 40 above the middle and 200 below.
void ExpectColourOfFrame(const std::vector<uint8_t>& rows, int width, int height, int n, int tolerance) {
    const uint8_t* top = rows.data() + (size_t(width) * (height / 4) + width / 2) * 3;
    const uint8_t* bottom = rows.data() + (size_t(width) * (height * 3 / 4) + width / 2) * 3;
    EXPECT_NEAR(top[0], 40, tolerance) << "frame " << n;
    EXPECT_NEAR(top[1], 250 - 5 * n, tolerance) << "frame " << n;
    EXPECT_NEAR(top[2], 5 * n, tolerance) << "frame " << n;
    EXPECT_NEAR(bottom[0], 200, tolerance) << "frame " << n;
}

TEST(VideoReader, TellsSizeCountRateAndStoredDepth) {
    struct Case {
        const char* name;
        int width, height;
        int64_t frames;
        int bitCount;
    } cases[] = {
        {"lossless.avi", 18, 10, 30, 24}, {"raw1.avi", 16, 8, 10, 1},    {"raw8.avi", 10, 6, 10, 8},
        {"raw16.avi", 10, 6, 10, 16},     {"raw24.avi", 10, 6, 10, 24},  {"raw32.avi", 10, 6, 10, 32},
        {"gop12.avi", 32, 24, 48, 24},    {"nocount.mkv", 32, 24, 0, 24}, {"truncated.avi", 10, 6, 10, 24},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TVideoReader reader;
        ASSERT_TRUE(reader.Open(Clip(c.name)));
        EXPECT_EQ(reader.Width(), c.width);
        EXPECT_EQ(reader.Height(), c.height);
        EXPECT_EQ(reader.FrameCount(), c.frames);
        EXPECT_EQ(reader.BitCount(), c.bitCount);
        EXPECT_EQ(reader.AverageTimePerFrame(), 1000000);  // 10 frames per second
        EXPECT_EQ(int64_t(reader.Rate()) * 1, int64_t(reader.Scale()) * 10);
    }
    TVideoReader reader;
    EXPECT_EQ(reader.Width(), 0);
    EXPECT_FALSE(reader.DecodeFrame(0));
}

TEST(VideoReader, RefusesFilesWithoutVideo) {
    TVideoReader reader;
    EXPECT_FALSE(reader.Open(Clip("audio.avi")));
    EXPECT_FALSE(reader.Open(Clip("no-such-clip.avi")));
    EXPECT_FALSE(reader.Open(Clip("make-clips.sh")));
    EXPECT_FALSE(reader.IsOpen());
}

TEST(VideoReader, LosslessFramesAreExactByIndexInAnyOrder) {
    TVideoReader reader;
    ASSERT_TRUE(reader.Open(Clip("lossless.avi")));
    for (int n : {0, 29, 5, 6, 7, 3, 28, 0, 15, 15}) {
        ASSERT_TRUE(reader.DecodeFrame(n)) << n;
        ExpectColourOfFrame(Bgr(reader), 18, 10, n, 0);
    }
}

// Frames reached by seeking, forwards past key frames and backwards, equal the frames of one
// decode from the start; by index in an AVI, by time in a Matroska file with B-frames.
TEST(VideoReader, SeekingGivesTheFramesOfASequentialDecode) {
    for (const char* name : {"gop12.avi", "nocount.mkv"}) {
        SCOPED_TRACE(name);
        const bool byTime = std::string(name) == "nocount.mkv";
        auto decode = [byTime](TVideoReader& r, int n) {
            return byTime ? r.DecodeFrameAt(int64_t(n) * 1000000) : r.DecodeFrame(n);
        };
        TVideoReader sequential;
        ASSERT_TRUE(sequential.Open(Clip(name)));
        std::vector<std::vector<uint8_t>> frames;
        for (int n = 0; n < 48; ++n) {
            ASSERT_TRUE(decode(sequential, n)) << n;
            frames.push_back(Bgr(sequential));
            ExpectColourOfFrame(frames.back(), 32, 24, n, 6);
        }
        EXPECT_FALSE(decode(sequential, 48));
        TVideoReader reader;
        ASSERT_TRUE(reader.Open(Clip(name)));
        for (int n : {47, 11, 12, 13, 0, 25, 24, 36, 35, 1, 47, 46}) {
            ASSERT_TRUE(decode(reader, n)) << n;
            EXPECT_EQ(Bgr(reader), frames[n]) << "frame " << n;
        }
    }
}

TEST(VideoReader, FramesPastTheStreamAreMissingAndEarlierOnesStayReachable) {
    TVideoReader reader;
    ASSERT_TRUE(reader.Open(Clip("truncated.avi")));
    // The header counts 10 frames; the data holds 5 whole ones.
    EXPECT_TRUE(reader.DecodeFrame(4));
    EXPECT_FALSE(reader.DecodeFrame(5));
    uint8_t row[30];
    EXPECT_FALSE(reader.CopyFrame(TVideoPixels::Bgr24, row, 30));
    EXPECT_FALSE(reader.DecodeFrame(9));
    EXPECT_FALSE(reader.DecodeFrame(-1));
    ASSERT_TRUE(reader.DecodeFrame(2));
    ExpectColourOfFrame(Bgr(reader), 10, 6, 2, 0);

    ASSERT_TRUE(reader.Open(Clip("raw24.avi")));
    EXPECT_TRUE(reader.DecodeFrame(9));
    EXPECT_FALSE(reader.DecodeFrame(10));
    EXPECT_FALSE(reader.DecodeFrameAt(int64_t(10) * 1000000));
}

TEST(VideoReader, OneBitFramesPackWhiteAsSetBits) {
    TVideoReader reader;
    ASSERT_TRUE(reader.Open(Clip("raw1.avi")));
    for (int n : {0, 3, 9, 1}) {
        ASSERT_TRUE(reader.DecodeFrame(n));
        // Bottom-up rows with 4-byte padding, as a bitmap keeps them.
        uint8_t rows[8][4];
        std::memset(rows, 0xAA, sizeof rows);
        ASSERT_TRUE(reader.CopyFrame(TVideoPixels::Mono1, &rows[7][0], -4));
        const unsigned bits = 0xFFFFu << (16 - n) & 0xFFFFu;
        for (int y = 0; y < 8; ++y) {
            EXPECT_EQ(rows[y][0], bits >> 8) << "frame " << n << " row " << y;
            EXPECT_EQ(rows[y][1], bits & 0xFF) << "frame " << n << " row " << y;
            EXPECT_EQ(rows[y][2], 0xAA);  // padding untouched
        }
    }
}

}  // namespace

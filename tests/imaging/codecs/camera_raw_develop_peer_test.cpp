// Our development of a one-tile 16-bit DNG (tests/data/raw/make_dng.py, read by us as a Leaf back)
// against LibRaw's dcraw_emu, run as an independent program with the same settings: bilinear
// interpolation, no colour conversion, our multipliers, black 0, linear 16-bit output. After one
// fitted scale every unclipped pixel must agree within 1 % of the full range.
#include "imaging/codecs/camera_raw.h"

#include "imaging/core/qxbitmap.h"
#include "imaging/io/qxioparams.h"
#include "platform/streams.h"
#include "tests/imaging/codecs/peer_tools.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using namespace imaging;

// A binary 16-bit PPM (P6, maximum 65535): width, height and the big-endian samples.
bool ParsePPM16(const std::string& bytes, int& width, int& height, std::vector<uint16_t>& samples)
{
    int maxval = 0, used = 0;
    if (std::sscanf(bytes.c_str(), "P6 %d %d %d%n", &width, &height, &maxval, &used) != 3 || maxval != 65535)
        return false;
    const size_t start = size_t(used) + 1;
    const size_t count = size_t(width) * size_t(height) * 3;
    if (bytes.size() < start + count * 2)
        return false;
    samples.resize(count);
    for (size_t i = 0; i < count; ++i)
        samples[i] = uint16_t(uint8_t(bytes[start + 2 * i]) << 8 | uint8_t(bytes[start + 2 * i + 1]));
    return true;
}

TEST(CameraRawDevelopPeer, OneTileDngMatchesDcrawEmu)
{
    for (const char* tool : {"/usr/bin/python3", "/usr/bin/dcraw_emu"})
        if (!peertest::HaveTool(tool))
            GTEST_SKIP() << tool << " missing";
    const std::string dir = ::testing::TempDir() + "qs_raw_dng_" + std::to_string(::getpid());
    int status = -1;
    peertest::Run("/usr/bin/python3 '" QS_TEST_DATA_DIR "/raw/make_dng.py' '" + dir + "' >/dev/null 2>&1", &status);
    if (status != 0) {
        peertest::Run("rm -rf '" + dir + "'");
        GTEST_SKIP() << "numpy or tifffile missing";
    }
    const std::string file = dir + "/tiled.dng";
    // The Leaf row's multipliers: red 1.1629, blue 1.3556.
    const std::string theirs =
        peertest::Run("/usr/bin/dcraw_emu -4 -o 0 -q 0 -r 1.1629 1 1.3556 1 -k 0 -S 65535 -Z - '" + file + "'");
    const std::string bytes = peertest::FileBytes(file);
    peertest::Run("rm -rf '" + dir + "'");

    int pw = 0, ph = 0;
    std::vector<uint16_t> peer;
    ASSERT_TRUE(ParsePPM16(theirs, pw, ph, peer)) << theirs.substr(0, 40);

    plat::TStringStream in(bytes);
    TQXBitmap ours;
    TQXIOParams params;
    params.RAWGamma = 1;
    params.RAWOutput48Bit = true;
    std::atomic<bool> aborting{false};
    TQXProgressRec progress;
    progress.Aborting = &aborting;
    ReadCameraRAWStream(in, ours, params, progress, false);
    ASSERT_FALSE(aborting);
    EXPECT_EQ(params.RAWCamera, "Leaf Tiled ");
    // Our output drops the one-pixel edge that the interpolation cannot reach.
    ASSERT_EQ(ours.GetWidth(), pw - 2);
    ASSERT_EQ(ours.GetHeight(), ph - 2);

    struct TPair {
        double Ours, Theirs;
    };
    std::vector<TPair> pairs;
    for (int y = 0; y < ours.GetHeight(); ++y)
        for (int x = 0; x < ours.GetWidth(); ++x) {
            const TQXRGB48 o = ours.GetPixel48(x, y);
            const uint16_t* t = &peer[(size_t(y + 1) * size_t(pw) + size_t(x + 1)) * 3];
            const uint16_t ov[3] = {o.r, o.g, o.b};
            for (int c = 0; c < 3; ++c)
                if (ov[c] < 65535 && t[c] < 65535)
                    pairs.push_back({double(ov[c]), double(t[c])});
        }
    ASSERT_GT(pairs.size(), size_t(ours.GetWidth() * ours.GetHeight() * 3 * 8 / 10));
    double st = 0, ss = 0;
    for (const TPair& p : pairs) {
        st += p.Ours * p.Theirs;
        ss += p.Ours * p.Ours;
    }
    const double scale = st / ss;
    int bad = 0;
    double worst = 0;
    for (const TPair& p : pairs) {
        const double diff = std::fabs(p.Ours * scale - p.Theirs);
        worst = std::max(worst, diff);
        bad += diff > 0.01 * 65535;
    }
    EXPECT_EQ(bad, 0) << "worst difference " << worst << " at scale " << scale;
}

}  // namespace

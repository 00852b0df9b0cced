// The DICOM reader against dcmtk's tools, run as independent programs: data sets written by
// dump2dcm and re-encoded by dcmconv, dcmcrle, dcmcjpeg and dcmcjpls (tests/data/dicom/
// make_fixtures.sh, into a temporary directory). Our tag list must match dcmdump's elements, RLE
// and lossless frames our read of the native file dcmdrle and dcmdjpeg make, and grey frames
// dcm2pnm's min-max window within 1. Skipped when the tools are missing.
#include "imaging/codecs/dicom_codec.h"

#include "imaging/core/qxbitmap.h"
#include "imaging/io/qxioparams.h"
#include "platform/streams.h"
#include "tests/imaging/codecs/peer_tools.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace imaging;

struct TRead {
    TQXBitmap Bitmap;
    TQXIOParams Params;
    bool Aborted = false;
};

class DICOMOracles : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // One directory per process: ctest runs each test in a process of its own, side by side.
        Dir = ::testing::TempDir() + "qs_dicom_fixtures_" + std::to_string(::getpid());
        Ready = false;
        for (const char* tool : {"/usr/bin/dump2dcm", "/usr/bin/dcmcjpeg", "/usr/bin/dcmcrle", "/usr/bin/dcmcjpls",
                                 "/usr/bin/dcmdump", "/usr/bin/dcm2pnm", "/usr/bin/python3"})
            if (!peertest::HaveTool(tool))
                return;
        int status = -1;
        peertest::Run("rm -rf '" + Dir + "' && bash '" QS_TEST_DATA_DIR "/dicom/make_fixtures.sh' '" + Dir +
                          "' >/dev/null 2>&1",
                      &status);
        Ready = status == 0;
    }
    static void TearDownTestSuite() { peertest::Run("rm -rf '" + Dir + "'"); }
    void SetUp() override
    {
        if (!Ready)
            GTEST_SKIP() << "dcmtk's tools missing or the fixtures could not be made";
    }

    static std::string Path(const std::string& name) { return Dir + "/" + name + ".dcm"; }

    static std::unique_ptr<TRead> Read(const std::string& name, int32_t index = 0)
    {
        auto r = std::make_unique<TRead>();
        r->Params.ImageIndex = index;
        plat::TStringStream in(peertest::FileBytes(Path(name)));
        std::atomic<bool> aborting{false};
        TQXProgressRec progress;
        progress.Aborting = &aborting;
        ReadDICOMStream(in, r->Params, &r->Bitmap, false, progress);
        r->Aborted = aborting;
        return r;
    }

    static std::string Dir;
    static bool Ready;
};

std::string DICOMOracles::Dir;
bool DICOMOracles::Ready = false;

// Grey values, or red, green and blue of each pixel, top row first.
std::vector<int> Values(TQXBitmap& b)
{
    std::vector<int> v;
    const TQXPixelFormat f = b.GetPixelFormat();
    for (int y = 0; y < b.GetHeight(); ++y)
        for (int x = 0; x < b.GetWidth(); ++x) {
            if (f == qx16g)
                v.push_back(b.GetPixel16(x, y));
            else if (f == qx8g)
                v.push_back(b.GetPixel8(x, y));
            else {
                const TQXRGB p = b.GetPixel24(x, y);
                v.insert(v.end(), {p.r, p.g, p.b});
            }
        }
    return v;
}

// Tag, VR and length of each element dcmdump lists before the top-level pixel data, as our list
// records them: the pixel data ends our walk; a sequence or item of defined length is one element
// holding its bytes, while the contents of undefined-length ones are elements of their own, the
// undefined length recorded as no data (0); item and delimitation tags carry the code "!!".
std::vector<std::string> DumpElements(const std::string& path)
{
    const std::string out = peertest::Run("/usr/bin/dcmdump -q '" + path + "' 2>/dev/null");
    static const std::regex line(R"(^(\s*)\(([0-9a-f]{4}),([0-9a-f]{4})\) (\w\w) .*#\s*(\d+|u/l),)");
    std::vector<std::string> list;
    std::istringstream in(out);
    size_t inside = std::string::npos;  // indentation of a defined-length sequence or item
    for (std::string l; std::getline(in, l);) {
        std::smatch m;
        // Delimiters dcmdump shows "for re-encoding" after defined-length ones are not in the file.
        if (!std::regex_search(l, m, line) || l.find("for re-encod") != std::string::npos)
            continue;
        const size_t indent = m[1].length();
        if (inside != std::string::npos && indent > inside)
            continue;
        inside = std::string::npos;
        if (indent == 0 && m[2] == "7fe0" && m[3] == "0010")
            break;
        const bool undefined = m[5] == "u/l";
        const bool nests = m[4] == "SQ" || m[2] == "fffe";
        if (nests && !undefined)
            inside = indent;
        const std::string vr = m[2] == "fffe" ? "!!" : m[4].str();
        list.push_back(m[2].str() + "," + m[3].str() + " " + vr + " " + (undefined ? "0" : m[5].str()));
    }
    return list;
}

TEST_F(DICOMOracles, TagListMatchesDcmdump)
{
    for (const char* name : {"u16", "u16-ti", "u16-te", "u16-tb", "s16-tb", "u8-ti", "palette", "palette-tb",
                             "frames", "window", "mono1", "packed12", "nopre", "u16-rle", "frames-ll", "u16-td", "palette-td", "icon", "icon-ul"}) {
        SCOPED_TRACE(name);
        auto r = Read(name);
        ASSERT_FALSE(r->Aborted);
        std::vector<std::string> ours;
        const TQXDICOMTags& tags = r->Params.DICOMTags;
        for (int32_t i = 0; i < tags.Count(); ++i) {
            const TQXDICOMTag& t = tags.Tags(i);
            char buf[64];
            std::snprintf(buf, sizeof buf, "%04x,%04x %c%c %d", t.Group, t.Element, t.VR[0] ? t.VR[0] : '?',
                          t.VR[1] ? t.VR[1] : '?', t.DataLen);
            ours.push_back(buf);
        }
        EXPECT_EQ(ours, DumpElements(Path(name)));
    }
}

// Every RLE and lossless JPEG frame (selection values 1 to 7, a point transform, standard and
// optimised tables, with and without offset table; 8 to 16 bits, signed, several frames) equals our read of the native file dcmtk decodes it to.
TEST_F(DICOMOracles, CompressedFramesEqualTheDecodedNativeFile)
{
    std::vector<std::string> kinds = {"rle", "ll", "llpt", "llnoot", "e1", "llstd"};
    for (int sv = 1; sv <= 7; ++sv)
        kinds.push_back("ll" + std::to_string(sv));
    for (const char* base : {"u16", "u12", "s16", "u8", "frames"})
        for (const std::string& kind : kinds) {
            // Compressed 8-bit grey is stretched to its range, native 8-bit is not: they differ
            // once the point transform leaves the top codes unused.
            if (std::string(base) == "u8" && kind == "llpt")
                continue;
            const std::string name = std::string(base) + "-" + kind;
            const int frames = std::string(base) == "frames" ? 3 : 1;
            for (int k = 0; k < frames; ++k) {
                SCOPED_TRACE(name + " frame " + std::to_string(k));
                auto packed = Read(name, k);
                auto native = Read(name + "-native", k);
                ASSERT_FALSE(packed->Aborted);
                ASSERT_FALSE(native->Aborted);
                EXPECT_EQ(packed->Bitmap.GetPixelFormat(), native->Bitmap.GetPixelFormat());
                EXPECT_EQ(packed->Params.ImageCount, frames);
                EXPECT_EQ(Values(packed->Bitmap), Values(native->Bitmap));
            }
        }
}

// Baseline JPEG goes through our JPEG reader, dcmtk's through its own IJG code: within 1.
TEST_F(DICOMOracles, BaselineFrameNearTheDecodedNativeFile)
{
    auto packed = Read("u8-jpeg");
    auto native = Read("u8-jpeg-native");
    ASSERT_FALSE(packed->Aborted);
    ASSERT_FALSE(native->Aborted);
    const std::vector<int> a = Values(packed->Bitmap), b = Values(native->Bitmap);
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i)
        ASSERT_LE(std::abs(a[i] - b[i]), 1) << "sample " << i;
}

TEST_F(DICOMOracles, JPEGLSIsRefused)
{
    for (const char* name : {"u16-jls", "u8-jls"}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(Read(name)->Aborted);
    }
}

// The 8-bit samples of a PGM or PPM file dcm2pnm writes.
std::vector<int> Dcm2pnm(const std::string& path, const std::string& options, int& width, int& height)
{
    const std::string out = peertest::Run("/usr/bin/dcm2pnm " + options + " '" + path + "' 2>/dev/null");
    std::istringstream in(out);
    std::string magic;
    int maxval = 0;
    in >> magic >> width >> height >> maxval;
    in.get();
    const int channels = magic == "P6" ? 3 : 1;
    std::vector<int> v;
    if ((magic != "P5" && magic != "P6") || maxval != 255)
        return v;
    for (int64_t i = 0; i < int64_t(width) * height * channels; ++i) {
        const int c = in.get();
        if (c < 0)
            return {};
        v.push_back(c);
    }
    return v;
}

TEST_F(DICOMOracles, GreyAndColourWithinOneOfDcm2pnm)
{
    struct Case {
        const char* name;
        int frame;
        const char* options;
    } cases[] = {
        {"u16", 0, "+Wm"},      {"u16-tb", 0, "+Wm"},  {"u12", 0, "+Wm"},     {"s16", 0, "+Wm"},
        {"s16-ti", 0, "+Wm"},   {"u8", 0, "+Wm"},      {"mono1", 0, "+Wm"},   {"packed12", 0, "+Wm"},
        {"nopre", 0, "+Wm"},    {"frames", 0, "+Wm"},  {"frames", 2, "+Wm +F 3"}, {"palette", 0, ""},
        {"palette-tb", 0, ""},  {"u16-td", 0, "+Wm"},  {"frames-td", 1, "+Wm +F 2"},
        {"icon", 0, "+Wm"},     {"icon-ul", 0, "+Wm"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " frame " + std::to_string(c.frame));
        auto r = Read(c.name, c.frame);
        ASSERT_FALSE(r->Aborted);
        int w = 0, h = 0;
        const std::vector<int> peer = Dcm2pnm(Path(c.name), c.options, w, h);
        ASSERT_EQ(w, r->Bitmap.GetWidth());
        ASSERT_EQ(h, r->Bitmap.GetHeight());
        std::vector<int> ours = Values(r->Bitmap);
        if (r->Bitmap.GetPixelFormat() == qx16g)
            for (int& v : ours)
                v = (v * 255 + 32767) / 65535;
        ASSERT_EQ(ours.size(), peer.size());
        int worst = 0;
        for (size_t i = 0; i < ours.size(); ++i)
            worst = std::max(worst, std::abs(ours[i] - peer[i]));
        EXPECT_LE(worst, 1);
    }
}

}  // namespace

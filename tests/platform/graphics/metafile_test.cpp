// The metafile player: sizes, the fixtures' drawing in WMF and EMF, peers' renderings of the
// same files, and damaged records.
#include "platform/metafile.h"

#include "platform/graphics.h"
#include "platform/streams.h"
#include "tests/platform/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace plat;

namespace {

std::string Fixture(const char* name)
{
    std::ifstream f(std::string(QS_TEST_DATA_DIR) + "/metafile/" + name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

void Load(TMetafile& mf, const std::string& bytes)
{
    TMemoryStream s;
    s.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
    s.SetPosition(0);
    mf.LoadFromStream(s);
}

// Pixels as 0xRRGGBB, top row first.
struct Image {
    int w = 0, h = 0;
    std::vector<uint32_t> px;
    uint32_t At(int x, int y) const { return px[static_cast<size_t>(y) * w + x]; }
};

Image Render(const std::string& bytes, int w, int h)
{
    TMetafile mf;
    Load(mf, bytes);
    TBitmap bmp;
    bmp.SetPixelFormat(pf24bit);
    bmp.SetSize(w, h);
    HDC dc = bmp.Canvas().Handle();
    TRect all = Rect(0, 0, w, h);
    HBRUSH grey = CreateSolidBrush(RGB(90, 90, 90));
    FillRect(dc, &all, grey);
    DeleteObject(grey);
    EXPECT_TRUE(mf.Play(dc, all));
    Image img{w, h, {}};
    for (int y = 0; y < h; ++y) {
        const auto* row = static_cast<const uint8_t*>(bmp.ScanLine(y));
        for (int x = 0; x < w; ++x)
            img.px.push_back((uint32_t{row[x * 3 + 2]} << 16) | (uint32_t{row[x * 3 + 1]} << 8) | row[x * 3]);
    }
    return img;
}

// Points of the fixtures' drawing (200 x 150) and the colour each must have.
struct Probe {
    int x, y;
    uint32_t rgb;
    const char* what;
};
const Probe kDrawing[] = {
    {5, 5, 0xFFFFFF, "background"},
    {50, 45, 0xFF0000, "rectangle inside"},
    {20, 45, 0x000000, "rectangle's 3-pixel border"},
    {145, 50, 0x0000FF, "ellipse"},
    {112, 22, 0xFFFFFF, "outside the ellipse's curve"},
    {90, 100, 0xFFFF00, "triangle"},
    {100, 120, 0xFF00FF, "thick line"},
    {167, 107, 0x0000FF, "DIB top left"},
    {182, 107, 0xFFFFFF, "DIB top right"},
    {167, 122, 0xFF0000, "DIB bottom left"},
    {182, 122, 0x00FF00, "DIB bottom right"},
};

void ExpectDrawing(const Image& img, const char* file)
{
    for (const Probe& p : kDrawing)
        EXPECT_EQ(img.At(p.x, p.y), p.rgb) << file << ": " << p.what << " at " << p.x << "," << p.y;
}

// A binary PPM written by /usr/bin/convert from a peer's PNG.
bool ReadPPM(const std::string& path, Image& img)
{
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return false;
    int maxval = 0;
    bool ok = std::fscanf(f, "P6 %d %d %d", &img.w, &img.h, &maxval) == 3 && maxval == 255 && std::fgetc(f) != EOF;
    std::vector<uint8_t> raw(static_cast<size_t>(img.w) * img.h * 3);
    ok = ok && std::fread(raw.data(), 1, raw.size(), f) == raw.size();
    std::fclose(f);
    for (size_t i = 0; ok && i < raw.size(); i += 3)
        img.px.push_back((uint32_t{raw[i]} << 16) | (uint32_t{raw[i + 1]} << 8) | raw[i + 2]);
    return ok;
}

// Share of pixels whose colours differ by more than 96 in some channel, outside `skip`.
double FarApart(const Image& a, const Image& b, const TRect& skip)
{
    size_t far = 0, counted = 0;
    for (size_t i = 0; i < a.px.size(); ++i) {
        const int x = static_cast<int>(i % static_cast<size_t>(a.w)), y = static_cast<int>(i / static_cast<size_t>(a.w));
        if (x >= skip.Left && x < skip.Right && y >= skip.Top && y < skip.Bottom) continue;
        ++counted;
        for (int sh = 0; sh <= 16; sh += 8) {
            const int d = static_cast<int>((a.px[i] >> sh) & 0xFF) - static_cast<int>((b.px[i] >> sh) & 0xFF);
            if (d > 96 || d < -96) {
                ++far;
                break;
            }
        }
    }
    return static_cast<double>(far) / static_cast<double>(counted);
}

}  // namespace

TEST(Metafile, SizesAndKinds)
{
    struct Case {
        const char* file;
        bool enhanced;
        int w, h;
    } cases[] = {
        {"drawing.emf", true, 200, 150},       // frame 5292 x 3969 (0.01 mm) at 96 dpi
        {"drawing.wmf", false, 200, 150},      // placeable box at 96 units per inch
        {"drawing-plain.wmf", false, 0, 0},    // no placeable header: no size
        {"wide.wmf", false, 16000, 8000},      // 2000 x 1000 units at 12 per inch
    };
    for (const Case& c : cases) {
        TMetafile mf;
        Load(mf, Fixture(c.file));
        EXPECT_FALSE(mf.Empty()) << c.file;
        EXPECT_EQ(mf.Enhanced(), c.enhanced) << c.file;
        EXPECT_EQ(mf.Width(), c.w) << c.file;
        EXPECT_EQ(mf.Height(), c.h) << c.file;
    }
}

TEST(Metafile, UnreadableBytesRaiseAndLeaveItEmpty)
{
    std::string emf = Fixture("drawing.emf");
    const std::string notMeta[] = {"", "GIF89a", emf.substr(0, 43), std::string(18, '\0')};
    for (const std::string& bytes : notMeta) {
        TMetafile mf;
        Load(mf, Fixture("drawing.wmf"));
        EXPECT_THROW(Load(mf, bytes), EInvalidGraphic);
        EXPECT_TRUE(mf.Empty());
        EXPECT_EQ(mf.Width(), 0);
    }
}

TEST(Metafile, DrawsTheFixtureDrawingInBothKinds)
{
    ExpectDrawing(Render(Fixture("drawing.wmf"), 200, 150), "drawing.wmf");
    ExpectDrawing(Render(Fixture("drawing.emf"), 200, 150), "drawing.emf");
}

TEST(Metafile, FitsTheDrawingIntoTheTargetRectangle)
{
    // Twice the size: every probe lands at twice its place.
    for (const char* file : {"drawing.wmf", "drawing.emf"}) {
        const Image img = Render(Fixture(file), 400, 300);
        for (const Probe& p : kDrawing)
            EXPECT_EQ(img.At(p.x * 2 + 1, p.y * 2 + 1), p.rgb) << file << ": " << p.what;
    }
}

TEST(Metafile, CanvasDrawUsesTheSetSize)
{
    TMetafile mf;
    Load(mf, Fixture("drawing.emf"));
    mf.SetWidth(100);
    mf.SetHeight(75);
    TBitmap bmp;
    bmp.SetPixelFormat(pf24bit);
    bmp.SetSize(200, 150);
    TRect all = Rect(0, 0, 200, 150);
    FillRect(bmp.Canvas().Handle(), &all, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    bmp.Canvas().Draw(0, 0, &mf);
    const auto* row = static_cast<const uint8_t*>(bmp.ScanLine(22));
    EXPECT_EQ(row[25 * 3 + 2], 0xFF);  // the red rectangle at half scale
    EXPECT_EQ(row[25 * 3 + 1], 0x00);
    const auto* below = static_cast<const uint8_t*>(bmp.ScanLine(120));
    EXPECT_EQ(below[150 * 3], 0x00);  // nothing drawn there: the bitmap's black
}

// Clip (kept until the restore), world transform, a filled path and text.
TEST(Metafile, PlaysClipTransformPathAndText)
{
    const Probe probes[] = {
        {30, 30, 0xFF0000, "red inside the clip"},
        {5, 5, 0xFFFFFF, "red cut by the clip"},
        {70, 70, 0xFFFFFF, "red cut by the clip, inside the shape"},
        {120, 30, 0x0000FF, "blue moved by the world transform, no longer clipped"},
        {150, 30, 0xFFFFFF, "right of the moved blue"},
        {60, 120, 0x00A000, "path filled"},
        {25, 100, 0xFFFFFF, "outside the path"},
    };
    const std::string emf = Fixture("features.emf");
    const Image img = Render(emf, 200, 150);
    for (const Probe& p : probes) EXPECT_EQ(img.At(p.x, p.y), p.rgb) << p.what;
    // The text "HH", 30 units high at (130, 90): dark pixels there and nowhere near; twice the
    // size gives about four times as many.
    auto dark = [](const Image& im, int x0, int y0, int x1, int y1) {
        int n = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) n += im.At(x, y) == 0;
        return n;
    };
    const int text = dark(img, 125, 80, 200, 135);
    EXPECT_GT(text, 150);
    EXPECT_EQ(dark(img, 125, 0, 200, 75), 0);
    const int twice = dark(Render(emf, 400, 300), 250, 160, 400, 270);
    EXPECT_GT(twice, text * 3);
    EXPECT_LT(twice, text * 5);
}

// Text needs fonts, which Qt gives only under a graphical application object: a program that
// made none (a tool, a library user) still gets the text of features.emf drawn and a string
// measured, whatever QT_QPA_PLATFORM says, instead of ending in Qt's fatal error.
TEST(Metafile, DrawsTextInAProgramWithoutApplicationObject)
{
    const std::string command = std::string("env -u QT_QPA_PLATFORM DISPLAY= ") + QS_TEXT_WITHOUT_APPLICATION + " " +
                                QS_TEST_DATA_DIR + "/metafile/features.emf 2>&1";
    FILE* p = popen(command.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string out;
    char buf[256];
    while (std::fgets(buf, sizeof buf, p) != nullptr) out += buf;
    const int status = pclose(p);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << out;
    int dark = 0, w = 0, h = 0;
    const size_t at = out.find("dark=");
    ASSERT_NE(at, std::string::npos) << out;
    ASSERT_EQ(std::sscanf(out.c_str() + at, "dark=%d extent=%dx%d", &dark, &w, &h), 3) << out;
    EXPECT_GT(dark, 150);  // the rendering inside the tests' application: about the same
    EXPECT_GT(w, 10);
    EXPECT_GT(h, 5);
}

// The peers draw by their own rules: libwmf leaves out a filled ellipse without outline and
// blurs the DIB, emf2svg leaves out the DIB and thins the pens. Outside the shape a peer leaves
// out, at most 10 % of the pixels may differ by more than 96 in a channel: anti-aliased edges,
// thinner pens and a blurred DIB come to about 7 %; a misplaced or misscaled drawing far more.
TEST(Metafile, AgreesWithPeersWithinTolerance)
{
    struct Peer {
        const char* file;
        const char* tool;
        std::string command;
        TRect leftOut;
    };
    plattest::TempDir dir("qs_metafile_");
    const std::string out = SysFileName(dir.Path()) + "peer";
    const std::string data = std::string(QS_TEST_DATA_DIR) + "/metafile/";
    const Peer peers[] = {
        {"drawing.wmf", "/usr/bin/wmf2gd",
         "/usr/bin/wmf2gd --maxwidth=200 --maxheight=150 --maxsize -t png -o " + out + ".png " + data + "drawing.wmf",
         Rect(108, 18, 182, 82)},
        {"drawing.emf", "/usr/bin/emf2svg-conv",
         "/usr/bin/emf2svg-conv -i " + data + "drawing.emf -o " + out + ".svg && /usr/bin/rsvg-convert -w 200 -h 150 " +
             out + ".svg -o " + out + ".png",
         Rect(158, 98, 192, 132)},
    };
    for (const Peer& p : peers) {
        if (access(p.tool, X_OK) != 0 || access("/usr/bin/convert", X_OK) != 0) {
            std::printf("skipped %s: %s not installed\n", p.file, p.tool);
            continue;
        }
        ASSERT_EQ(std::system((p.command + " >/dev/null 2>&1").c_str()), 0) << p.tool;
        ASSERT_EQ(std::system(("/usr/bin/convert " + out + ".png -background white -flatten " + out + ".ppm").c_str()),
                  0);
        Image peer;
        ASSERT_TRUE(ReadPPM(out + ".ppm", peer));
        ASSERT_EQ(peer.w, 200);
        ASSERT_EQ(peer.h, 150);
        const double far = FarApart(Render(Fixture(p.file), 200, 150), peer, p.leftOut);
        std::printf("%s: %.1f %% of pixels far from %s\n", p.file, far * 100, p.tool);
        EXPECT_LT(far, 0.10) << p.file;
    }
}

namespace {

void Put32(std::string& s, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>(v >> (8 * i));
}
void Put16(std::string& s, size_t at, uint16_t v)
{
    s[at] = static_cast<char>(v);
    s[at + 1] = static_cast<char>(v >> 8);
}

// Offset of the n-th record of a function in a WMF (placeable header included).
size_t FindWmfRecord(const std::string& s, uint16_t fn, int n = 0)
{
    size_t pos = 22 + 18;
    while (pos + 6 <= s.size()) {
        const uint32_t words = static_cast<uint8_t>(s[pos]) | (static_cast<uint8_t>(s[pos + 1]) << 8);
        const uint16_t f = static_cast<uint8_t>(s[pos + 4]) | (static_cast<uint8_t>(s[pos + 5]) << 8);
        if (f == fn && n-- == 0) return pos;
        if (words < 3) break;
        pos += words * 2;
    }
    ADD_FAILURE() << "no record " << fn;
    return 0;
}

size_t FindEmfRecord(const std::string& s, uint32_t type)
{
    size_t pos = 0;
    while (pos + 8 <= s.size()) {
        uint32_t t, size;
        std::memcpy(&t, s.data() + pos, 4);
        std::memcpy(&size, s.data() + pos + 4, 4);
        if (t == type) return pos;
        if (size < 8) break;
        pos += size;
    }
    ADD_FAILURE() << "no record " << type;
    return 0;
}

}  // namespace

// Damaged sizes, counts and offsets: the damaged record (and, where its size is wrong, the rest)
// is left out; what came before is drawn; nothing is read outside the data.
TEST(Metafile, DamagedRecordsAreLeftOut)
{
    const std::string wmf = Fixture("drawing.wmf"), emf = Fixture("drawing.emf");
    struct Case {
        const char* what;
        std::string bytes;
        Probe drawn;    // still drawn
        Probe skipped;  // not drawn
    };
    std::vector<Case> cases;
    {
        std::string s = wmf;  // polygon's point count beyond its record
        Put16(s, FindWmfRecord(s, 0x0324) + 6, 0x7FFF);
        cases.push_back({"WMF polygon count", s, kDrawing[1], {90, 100, 0xFFFFFF, "triangle"}});
    }
    {
        std::string s = wmf;  // record size past the end of the file: nothing from there on
        Put32(s, FindWmfRecord(s, 0x0418), 0x7FFFFFFF);
        cases.push_back({"WMF record size", s, kDrawing[1], {145, 50, 0xFFFFFF, "ellipse"}});
    }
    {
        std::string s = wmf;  // DIB height larger than its bits
        const size_t rec = FindWmfRecord(s, 0x0F43);
        Put32(s, rec + 6 + 22 + 8, 0x40000);
        cases.push_back({"WMF DIB height", s, kDrawing[6], {167, 125, 0xFFFFFF, "DIB"}});
    }
    {
        std::string s = wmf.substr(0, FindWmfRecord(wmf, 0x0F43) + 40);  // file cut inside the DIB record
        cases.push_back({"WMF cut", s, kDrawing[6], {167, 125, 0xFFFFFF, "DIB"}});
    }
    {
        std::string s = emf;  // ellipse record claims 2^32-8 bytes
        Put32(s, FindEmfRecord(s, 42) + 4, 0xFFFFFFF8u);
        cases.push_back({"EMF record size", s, kDrawing[1], {145, 50, 0xFFFFFF, "ellipse"}});
    }
    {
        std::string s = emf;  // DIB offset beyond its record
        Put32(s, FindEmfRecord(s, 81) + 48, 0x7FFFFFF0u);
        cases.push_back({"EMF DIB offset", s, kDrawing[6], {167, 125, 0xFFFFFF, "DIB"}});
    }
    {
        std::string s = emf;  // polygon point count beyond its record
        Put32(s, FindEmfRecord(s, 86) + 24, 0x40000000u);
        std::string t = s;
        cases.push_back({"EMF polygon count", s, kDrawing[3], {90, 100, 0xFFFFFF, "triangle"}});
    }
    {
        std::string s = emf;  // the background rectangle reaching +-2^30: drawn, and quickly
        const size_t rec = FindEmfRecord(s, 43);
        Put32(s, rec + 8, 0xC0000000u);
        Put32(s, rec + 12, 0xC0000000u);
        Put32(s, rec + 16, 0x40000000u);
        Put32(s, rec + 20, 0x40000000u);
        cases.push_back({"EMF huge rectangle", s, {5, 5, 0xFFFFFF, "background"}, {199, 149, 0xFFFFFF, "background"}});
    }
    {
        std::string s = emf;  // the DIB's source span 2^30 wide and high: shrunk quickly
        const size_t rec = FindEmfRecord(s, 81);
        Put32(s, rec + 40, 0x40000000u);
        Put32(s, rec + 44, 0x40000000u);
        cases.push_back({"EMF huge source span", s, kDrawing[6], {5, 5, 0xFFFFFF, "background"}});
    }
    for (const Case& c : cases) {
        const Image img = Render(c.bytes, 200, 150);
        EXPECT_EQ(img.At(c.drawn.x, c.drawn.y), c.drawn.rgb) << c.what << ": " << c.drawn.what;
        EXPECT_EQ(img.At(c.skipped.x, c.skipped.y), c.skipped.rgb) << c.what << ": " << c.skipped.what;
    }
}

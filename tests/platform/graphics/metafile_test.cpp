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
#include <initializer_list>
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
        // libwmf draws no device-dependent bitmap; the run-length-compressed DIB it blurs.
        {"blits.wmf", "/usr/bin/wmf2gd",
         "/usr/bin/wmf2gd --maxwidth=200 --maxheight=150 --maxsize -t png -o " + out + ".png " + data + "blits.wmf",
         Rect(8, 8, 72, 42)},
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

namespace {

std::string Le32(std::initializer_list<uint32_t> v)
{
    std::string s;
    for (uint32_t x : v) s.append(4, '\0'), Put32(s, s.size() - 4, x);
    return s;
}

// An EMF put together record by record: a 200 x 150 mm frame on a reference device of one pixel
// per millimetre, so that logical units (MM_TEXT) are the frame's 200 x 150 pixels.
struct EmfBuilder {
    std::string body;
    int records = 0;

    // A record of 32-bit fields followed by `tail` (padded to 4 bytes); the size is filled in.
    EmfBuilder& Rec(uint32_t type, std::initializer_list<int64_t> fields, const std::string& tail = {})
    {
        std::string r;
        for (int64_t f : {int64_t{type}, int64_t{0}}) r.append(4, '\0'), Put32(r, r.size() - 4, static_cast<uint32_t>(f));
        for (int64_t f : fields) r.append(4, '\0'), Put32(r, r.size() - 4, static_cast<uint32_t>(f));
        r += tail;
        r.append((4 - r.size() % 4) % 4, '\0');
        Put32(r, 4, static_cast<uint32_t>(r.size()));
        body += r;
        ++records;
        return *this;
    }
    std::string Bytes() const
    {
        std::string h(88, '\0');
        const uint32_t head[] = {1, 88, 0, 0, 199, 149, 0, 0, 20000, 15000, 0x464D4520, 0x10000};
        for (size_t i = 0; i < 12; ++i) Put32(h, i * 4, head[i]);
        Put32(h, 48, static_cast<uint32_t>(88 + body.size() + 20));
        Put32(h, 52, static_cast<uint32_t>(records + 2));
        Put16(h, 56, 16);
        const uint32_t dev[] = {200, 150, 200, 150};
        for (size_t i = 0; i < 4; ++i) Put32(h, 72 + i * 4, dev[i]);
        return h + body + Le32({14, 20, 0, 16, 20});  // EMR_EOF
    }
};

// A BITMAPINFOHEADER and colour table, and the bits, as a record tail; offsets of both from the
// record start for a record whose fixed part is `fixed` bytes.
struct DibTail {
    std::string header, bits;
    uint32_t compression = 0;
};
DibTail MakeDib(int32_t w, int32_t h, uint16_t bpp, std::initializer_list<uint32_t> table, const std::string& bits,
                uint32_t compression = 0)
{
    DibTail d;
    d.header = Le32({40, static_cast<uint32_t>(w), static_cast<uint32_t>(h), 1u | (uint32_t{bpp} << 16), compression,
                     static_cast<uint32_t>(bits.size()), 0, 0, static_cast<uint32_t>(table.size()), 0});
    d.header += Le32(table);
    d.bits = bits;
    d.bits.append((4 - d.bits.size() % 4) % 4, '\0');
    return d;
}

std::string Bgr(std::initializer_list<uint32_t> rgbPixels)  // one row of 24-bit pixels, padded
{
    std::string s;
    for (uint32_t p : rgbPixels) s += {static_cast<char>(p), static_cast<char>(p >> 8), static_cast<char>(p >> 16)};
    s.append((4 - s.size() % 4) % 4, '\0');
    return s;
}

constexpr int64_t kStock = 0x80000000;

// The drawing records the player once left out, one of each on a white page (libEMF records
// none of them, and emf2svg draws next to none, so the page is made here and checked by probes
// alone); EMR_BITBLT-shaped
// records: bounds, dest (x, y, cx, cy), rop, src (x, y), xform, bk colour, then the bitmap.
std::string RecordsEmf()
{
    EmfBuilder e;
    e.Rec(37, {kStock | 8});                          // NULL_PEN
    e.Rec(39, {1, 0, 0xFFFFFF, 0}).Rec(37, {1});      // white brush
    e.Rec(43, {0, 0, 201, 151});
    // POLYDRAW inside a path: a square whose bottom edge is a Bezier, closed, filled red.
    e.Rec(39, {2, 0, 0x0000FF, 0}).Rec(37, {2});
    e.Rec(59, {});
    e.Rec(56, {0, 0, 0, 0, 6, 10, 10, 60, 10, 60, 50, 45, 60, 25, 60, 10, 50},
          std::string("\x06\x02\x02\x04\x04\x05", 6));
    e.Rec(60, {}).Rec(62, {0, 0, 0, 0});
    // POLYDRAW16 outside a path: a black line along y = 70 from x 10 to 60 (pen 3 wide), then
    // back through the closing line of a triangle.
    e.Rec(38, {3, 0, 3, 0, 0}).Rec(37, {3});
    e.Rec(92, {0, 0, 0, 0, 3, 10 | (70 << 16), 60 | (70 << 16), 60 | (75 << 16)}, std::string("\x06\x02\x03", 3));
    // ANGLEARC from the centre (110, 40): a line to (130, 40), then a quarter turn up to (110, 20).
    e.Rec(27, {110, 40});
    e.Rec(41, {110, 40, 20, 0, 0x42B40000 /* 90.0f */});
    // A line widened by an 8-wide pen and filled blue (with FLATTENPATH on the way).
    e.Rec(38, {4, 0, 8, 0, 0}).Rec(37, {4});
    e.Rec(59, {}).Rec(27, {150, 10}).Rec(54, {190, 60}).Rec(60, {});
    e.Rec(65, {}).Rec(66, {});
    e.Rec(39, {5, 0, 0xFF0000, 0}).Rec(37, {5}).Rec(37, {kStock | 8});
    e.Rec(62, {0, 0, 0, 0});
    // MASKBLT at (10, 85), 8 x 8: red | green source, mask on in its top half only;
    // foreground SRCCOPY, background the destination.
    {
        std::string src;
        for (int y = 0; y < 8; ++y) src += Bgr({0xFF0000, 0xFF0000, 0xFF0000, 0xFF0000, 0x00FF00, 0x00FF00, 0x00FF00, 0x00FF00});
        std::string mask;
        for (int y = 0; y < 8; ++y) mask += Le32({y < 4 ? 0u : 0xFFu});  // bottom-up: rows 4..7 are the top
        const DibTail s = MakeDib(8, 8, 24, {}, src), m = MakeDib(8, 8, 1, {0x000000, 0xFFFFFF}, mask);
        const uint32_t sh = 128, sb = sh + static_cast<uint32_t>(s.header.size());
        const uint32_t mh = sb + static_cast<uint32_t>(s.bits.size()), mb = mh + static_cast<uint32_t>(m.header.size());
        e.Rec(78, {0, 0, 0, 0, 10, 85, 8, 8, 0xAACC0020, 0, 0, 0x3F800000, 0, 0, 0x3F800000, 0, 0, 0xFFFFFF, 0, sh,
                   static_cast<int64_t>(s.header.size()), sb, static_cast<int64_t>(s.bits.size()), 0, 0, 0, mh,
                   static_cast<int64_t>(m.header.size()), mb, static_cast<int64_t>(m.bits.size())},
              s.header + s.bits + m.header + m.bits);
    }
    // STRETCHDIBITS of a 2 x 2 RLE8 bitmap onto (50, 85) - (80, 115): bottom row red, red; top
    // row blue, yellow.
    {
        const std::string rle("\x02\x01\x00\x00\x01\x02\x01\x03\x00\x01", 10);
        const DibTail d = MakeDib(2, 2, 8, {0x000000, 0xFF0000, 0x0000FF, 0xFFFF00}, rle, 1);
        const uint32_t hdr = 80, bits = hdr + static_cast<uint32_t>(d.header.size());
        e.Rec(81, {0, 0, 0, 0, 50, 85, 0, 0, 2, 2, hdr, static_cast<int64_t>(d.header.size()), bits,
                   static_cast<int64_t>(rle.size()), 0, 0x00CC0020, 30, 30},
              d.header + d.bits);
    }
    // The 2 x 2 picture of the drawing's DIB (top blue, white; bottom red, green) for the rest.
    const DibTail quad = MakeDib(2, 2, 24, {}, Bgr({0xFF0000, 0x00FF00}) + Bgr({0x0000FF, 0xFFFFFF}));
    auto bitmapFields = [&](uint32_t fixed, const DibTail& d) {
        return std::vector<int64_t>{0, fixed, static_cast<int64_t>(d.header.size()),
                                    fixed + static_cast<int64_t>(d.header.size()), static_cast<int64_t>(d.bits.size())};
    };
    auto stretchLike = [&](uint32_t type, int32_t x, int32_t y, int32_t cx, int32_t cy, uint32_t rop, int32_t ws,
                           int32_t hs, const DibTail& d) {
        std::vector<int64_t> f{0, 0, 0, 0, x, y, cx, cy, rop, 0, 0, 0x3F800000, 0, 0, 0x3F800000, 0, 0, 0xFFFFFF};
        for (int64_t v : bitmapFields(108, d)) f.push_back(v);
        f.push_back(ws);
        f.push_back(hs);
        std::string r;
        for (int64_t v : f) r += Le32({static_cast<uint32_t>(v)});
        e.Rec(type, {}, r + d.header + d.bits);
    };
    // PLGBLT onto the parallelogram (95, 85), (125, 85), (105, 115).
    {
        std::vector<int64_t> f{0, 0, 0, 0, 95, 85, 125, 85, 105, 115, 0, 0, 2, 2, 0x3F800000, 0, 0, 0x3F800000, 0, 0,
                               0xFFFFFF};
        for (int64_t v : bitmapFields(140, quad)) f.push_back(v);
        for (int i = 0; i < 7; ++i) f.push_back(0);
        std::string r;
        for (int64_t v : f) r += Le32({static_cast<uint32_t>(v)});
        e.Rec(79, {}, r + quad.header + quad.bits);
    }
    // ALPHABLEND: blue at constant alpha 128 onto (140, 85) - (170, 100); a 32-bit 2 x 1 source
    // of opaque red and a fully transparent pixel onto (140, 102) - (170, 117).
    stretchLike(114, 140, 85, 30, 15, 0x00800000, 1, 1, MakeDib(1, 1, 24, {}, Bgr({0x0000FF})));
    stretchLike(114, 140, 102, 30, 15, 0x01FF0000, 2, 1,
                MakeDib(2, 1, 32, {}, std::string("\x00\x00\xFF\xFF\x00\x00\x00\x00", 8)));
    // TRANSPARENTBLT onto (175, 85) - (195, 115), magenta transparent: top left and bottom right.
    stretchLike(116, 175, 85, 20, 30, 0xFF00FF, 2, 2,
                MakeDib(2, 2, 24, {}, Bgr({0x00FF00, 0xFF00FF}) + Bgr({0xFF00FF, 0x00FF00})));
    return e.Bytes();
}

}  // namespace

// Paths drawn point by point, arcs by angle, widened paths and the bitmap records.
TEST(Metafile, PlaysPathPointArcAndBitmapRecords)
{
    const Probe probes[] = {
        {35, 30, 0xFF0000, "POLYDRAW square"},
        {35, 56, 0xFF0000, "POLYDRAW Bezier edge bulging down"},
        {65, 30, 0xFFFFFF, "right of the POLYDRAW square"},
        {35, 70, 0x000000, "POLYDRAW16 line"},
        {35, 65, 0xFFFFFF, "above the POLYDRAW16 line"},
        {59, 73, 0x000000, "POLYDRAW16 second line"},
        {120, 40, 0x000000, "ANGLEARC line from the current position"},
        {124, 26, 0x000000, "ANGLEARC arc at 45 degrees"},
        {96, 54, 0xFFFFFF, "ANGLEARC: nothing at 225 degrees"},
        {170, 35, 0x0000FF, "widened line, middle"},
        {173, 33, 0x0000FF, "widened line, beside its middle"},
        {155, 50, 0xFFFFFF, "away from the widened line"},
        {11, 86, 0xFF0000, "MASKBLT foreground, left"},
        {16, 86, 0x00FF00, "MASKBLT foreground, right"},
        {11, 91, 0xFFFFFF, "MASKBLT background keeps the page"},
        {55, 110, 0xFF0000, "RLE8 bottom left"},
        {75, 110, 0xFF0000, "RLE8 bottom right"},
        {55, 90, 0x0000FF, "RLE8 top left"},
        {75, 90, 0xFFFF00, "RLE8 top right"},
        {105, 92, 0x0000FF, "PLGBLT top left"},
        {125, 108, 0x00FF00, "PLGBLT bottom right"},
        {97, 112, 0xFFFFFF, "left of the PLGBLT slant"},
        {150, 92, 0x7F7FFF, "ALPHABLEND constant half"},
        {147, 110, 0xFF0000, "ALPHABLEND opaque source pixel"},
        {163, 110, 0xFFFFFF, "ALPHABLEND transparent source pixel"},
        {180, 92, 0xFFFFFF, "TRANSPARENTBLT key colour"},
        {190, 92, 0x00FF00, "TRANSPARENTBLT top right"},
        {180, 108, 0x00FF00, "TRANSPARENTBLT bottom left"},
    };
    const Image img = Render(RecordsEmf(), 200, 150);
    for (const Probe& p : probes) {
        const uint32_t got = img.At(p.x, p.y);
        bool near = true;
        for (int sh = 0; sh <= 16; sh += 8)
            near = near && std::abs(static_cast<int>((got >> sh) & 0xFF) - static_cast<int>((p.rgb >> sh) & 0xFF)) <= 2;
        EXPECT_TRUE(near) << p.what << " at " << p.x << "," << p.y << ": " << std::hex << got;
    }
}

// The WMF's device-dependent bitmaps (monochrome ones in the text and background colours) and a
// run-length-compressed DIB.
TEST(Metafile, PlaysDeviceBitmapsAndCompressedDibsOfWmf)
{
    const Probe probes[] = {
        {11, 12, 0xFF0000, "monochrome 0 bits: text colour"},
        {16, 12, 0x0000FF, "monochrome 1 bits: background colour"},
        {20, 12, 0xFFFFFF, "right of the monochrome bitmap"},
        {45, 15, 0x0000FF, "24-bit top left"},
        {65, 15, 0xFFFFFF, "24-bit top right"},
        {45, 35, 0xFF0000, "24-bit bottom left"},
        {65, 35, 0x00FF00, "24-bit bottom right"},
        {95, 15, 0x0000FF, "RLE4 top left"},
        {115, 15, 0xFFFF00, "RLE4 top right"},
        {95, 35, 0xFF0000, "RLE4 bottom left"},
        {115, 35, 0xFF0000, "RLE4 bottom right"},
    };
    const Image img = Render(Fixture("blits.wmf"), 200, 150);
    for (const Probe& p : probes) EXPECT_EQ(img.At(p.x, p.y), p.rgb) << p.what << " at " << p.x << "," << p.y;
}

// A fuzzer's input: a path clip whose region would have been built row by row over millions of
// rows of many edges. It is now left out at once.
TEST(Metafile, TallClipPathIsLeftOut)
{
    Render(Fixture("tall-clip-path.emf"), 64, 64);
}

// A fuzzer's input: text in a font whose escapement is the most negative 32-bit number (its
// turn was negated as an integer).
TEST(Metafile, TextAtTheMostNegativeEscapementIsDrawn)
{
    EmfBuilder e;
    e.Rec(82, {1, -20, 0, INT32_MIN, 0, 400, 0, 0}).Rec(37, {1});
    e.Rec(84, {0, 0, 0, 0, 1, 0, 0, 20, 40, 2, 76, 0, 0, 0, 0, 0, 0}, std::string("H\0i\0", 4));
    Render(e.Bytes(), 64, 64);
}

namespace {

// A placeable WMF of 40 x 40 pixels (window 0..40 at 96 dots per inch) with an object table of
// `objects` slots; records are appended last parameter first, as the format stores them.
struct WmfBuilder {
    std::string body;
    uint16_t objects;

    explicit WmfBuilder(uint16_t n) : objects(n) {}
    WmfBuilder& Rec(uint16_t fn, std::initializer_list<uint16_t> params)
    {
        std::string r(6, '\0');
        Put32(r, 0, static_cast<uint32_t>(3 + params.size()));
        Put16(r, 4, fn);
        for (uint16_t p : params) r.append(2, '\0'), Put16(r, r.size() - 2, p);
        body += r;
        return *this;
    }
    WmfBuilder& Brush(uint32_t rgb) { return Rec(0x02FC, {0, uint16_t(rgb), uint16_t(rgb >> 16), 0}); }
    WmfBuilder& Select(uint16_t slot) { return Rec(0x012D, {slot}); }
    WmfBuilder& Delete(uint16_t slot) { return Rec(0x01F0, {slot}); }
    std::string Bytes() const
    {
        std::string head(22, '\0');
        Put32(head, 0, 0x9AC6CDD7u);
        Put16(head, 10, 40);
        Put16(head, 12, 40);
        Put16(head, 14, 96);
        uint16_t check = 0;
        for (size_t i = 0; i < 20; i += 2) check ^= static_cast<uint16_t>(uint8_t(head[i]) | uint8_t(head[i + 1]) << 8);
        Put16(head, 20, check);
        std::string h(18, '\0');
        const std::string all = body + std::string("\x03\0\0\0\0\0", 6);
        Put16(h, 0, 1);
        Put16(h, 2, 9);
        Put16(h, 4, 0x0300);
        Put32(h, 6, static_cast<uint32_t>((18 + all.size()) / 2));
        Put16(h, 10, objects);
        Put32(h, 12, 16);
        return head + h + all;
    }
};

}  // namespace

// A new WMF object takes the lowest free slot of the table, whatever was deleted before, and none
// once the table is full; a table of 65535 slots, filled and emptied out of order, still numbers
// its objects that way.
TEST(Metafile, WmfObjectsTakeTheLowestFreeSlot)
{
    const uint32_t red = 0x0000FF, green = 0x00FF00, blue = 0xFF0000, yellow = 0x00FFFF, cyan = 0xFFFF00,
                   magenta = 0xFF00FF;
    WmfBuilder small(4);
    small.Rec(0x02FA, {5, 0, 0, 0, 0}).Brush(red).Brush(green).Brush(blue);  // null pen in 0, brushes in 1..3
    small.Select(0).Delete(2).Delete(1).Brush(yellow).Brush(magenta).Brush(cyan);  // 1, 2, then full
    small.Delete(3).Brush(cyan);                                                  // 3 again
    struct Case {
        const char* what;
        std::string bytes;
        uint32_t rgb[4];  // the fill of slots 1 to 4 (a missing slot selects nothing)
    };
    std::vector<Case> cases{{"small table", small.Bytes(), {0xFFFF00, 0xFF00FF, 0x00FFFF, 0x00FFFF}}};

    WmfBuilder big(65535);
    big.Rec(0x02FA, {5, 0, 0, 0, 0});
    for (int i = 1; i < 65535; ++i) big.Brush(red);
    big.Brush(green);  // full: left out
    for (uint16_t slot : {40000, 3, 65534, 2, 1}) big.Delete(slot);
    big.Brush(blue).Brush(green).Brush(yellow);  // 1, 2, 3
    big.Brush(cyan).Brush(magenta);                 // 40000, 65534
    cases.push_back({"65535 slots", big.Bytes(), {0x0000FF, 0x00FF00, 0xFFFF00, 0xFF0000}});
    big.Delete(40000).Delete(65534).Delete(4).Brush(magenta);  // 4
    cases.push_back({"65535 slots after more deletes", big.Bytes(), {0x0000FF, 0x00FF00, 0xFFFF00, 0xFF00FF}});

    for (Case& c : cases) {
        // Each slot's brush fills a band 8 units high.
        WmfBuilder tail(0);
        for (uint16_t slot = 1; slot <= 4; ++slot) {
            tail.Select(slot);
            tail.Rec(0x041B, {uint16_t(slot * 8 + 8), 40, uint16_t(slot * 8), 0});
        }
        std::string bytes = c.bytes;
        bytes.insert(bytes.size() - 6, tail.body);
        Put32(bytes, 22 + 6, static_cast<uint32_t>((bytes.size() - 22) / 2));
        const Image img = Render(bytes, 40, 40);
        for (int slot = 1; slot <= 4; ++slot)
            EXPECT_EQ(img.At(20, slot * 8 + 4), c.rgb[slot - 1]) << c.what << ": slot " << slot;
    }
}

// A WMF region object is made into a region at each use: a big one used over and over is made
// only as far as the file's size allows (8 rectangles a byte, at least 2^20), and the uses past
// that are left out. A region of 1024 rectangles clips after 10 uses, and no longer after 2000.
TEST(Metafile, WmfRegionUsesHaveABudgetThatFollowsTheFile)
{
    std::vector<uint16_t> region(12, 0);  // 24 bytes of header, the scan count at 12
    region[6] = 1024;
    for (int k = 0; k < 1024; ++k) region.insert(region.end(), {2, 0, 10, 0, 10, 2});
    for (int uses : {10, 2000}) {
        SCOPED_TRACE(uses);
        WmfBuilder w(3);
        w.Rec(0x02FA, {5, 0, 0, 0, 0}).Brush(0x0000FF).Select(0).Select(1);  // null pen, red brush
        std::string rec(6, '\0');
        Put32(rec, 0, static_cast<uint32_t>(3 + region.size()));
        Put16(rec, 4, 0x06FF);
        for (uint16_t v : region) rec.append(2, '\0'), Put16(rec, rec.size() - 2, v);
        w.body += rec;                                              // the region in slot 2
        for (int i = 0; i < uses; ++i) w.Rec(0x012C, {2});          // SELECTCLIPREGION
        w.Rec(0x012C, {7});                                         // no such object: the clip is reset
        w.Rec(0x012C, {2}).Rec(0x041B, {40, 40, 0, 0});             // the region once more, and a fill
        const Image img = Render(w.Bytes(), 40, 40);
        EXPECT_EQ(img.At(5, 5), 0xFF0000u);
        EXPECT_EQ(img.At(30, 30), uses == 10 ? 0x5A5A5Au : 0xFF0000u);
    }
}

// The selected palette is shared by the state and every saved copy of it, not copied: a palette of
// 65535 entries saved 4096 times (a quarter-megabyte file that copying made hold a gigabyte)
// still names the colours of explicit palette indexes, before and after the saves are restored.
TEST(Metafile, SavedStatesShareTheSelectedPalette)
{
    WmfBuilder w(4);
    w.Rec(0x02FA, {5, 0, 0, 0, 0}).Select(0);  // null pen
    std::vector<uint16_t> palette{0x0300, 65535};
    for (uint32_t k = 0; k < 65535; ++k) palette.insert(palette.end(), {uint16_t(k & 0xFF), uint16_t(0x40)});
    std::string rec(6, '\0');
    Put32(rec, 0, static_cast<uint32_t>(3 + palette.size()));
    Put16(rec, 4, 0x00F7);
    for (uint16_t v : palette) rec.append(2, '\0'), Put16(rec, rec.size() - 2, v);
    w.body += rec;
    w.Rec(0x0234, {1});                                                  // SELECTPALETTE
    for (int i = 0; i < 4096; ++i) w.Rec(0x001E, {});                    // SAVEDC
    w.Rec(0x02FC, {0, 0x1234, 0x0100, 0}).Select(2);                     // brush: palette entry 0x1234
    w.Rec(0x041B, {20, 40, 0, 0});
    w.Rec(0x0127, {1}).Rec(0x02FC, {0, 0x0077, 0x0100, 0}).Select(3);    // RESTOREDC to the first save
    w.Rec(0x041B, {40, 40, 20, 0});
    const Image img = Render(w.Bytes(), 40, 40);
    EXPECT_EQ(img.At(20, 10), 0x340040u);  // entry 0x1234: red 0x34, green 0, blue 0x40
    EXPECT_EQ(img.At(20, 30), 0x770040u);
}

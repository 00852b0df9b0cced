#include "imaging/core/imaging_utils.h"

#include "platform/files.h"
#include "platform/forms.h"
#include "platform/graphics.h"
#include "platform/lists.h"
#include "platform/streams.h"
#include "platform/sysutils.h"
#include "platform/winuser.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <random>

namespace {

using namespace imaging;
using plat::ByteString;

// The RunLengthDecode filter, written from the format: 0..127 literal of n + 1 bytes, 129..255 the
// next byte 257 - n times, 128 the end.
ByteString RunLengthDecode(const ByteString& in)
{
    ByteString out;
    for (size_t i = 0; i < in.size();) {
        const uint8_t n = uint8_t(in[i++]);
        if (n == 128) break;
        if (n < 128) {
            out.append(in, i, n + 1u);
            i += n + 1u;
        } else {
            out.append(257u - n, in[i++]);
        }
    }
    return out;
}

ByteString Rle(const ByteString& data)
{
    ByteString out(size_t(RunLengthEncodeBound(int64_t(data.size()))), '\0');
    const int64_t n = RunLengthEncode(reinterpret_cast<const uint8_t*>(data.data()), int64_t(data.size()),
                                      reinterpret_cast<uint8_t*>(out.data()));
    EXPECT_LE(n, RunLengthEncodeBound(int64_t(data.size()))) << data.size();
    out.resize(size_t(n));
    return out;
}

TEST(RunLengthEncode, RunsLiteralsAndTheEndMarker)
{
    EXPECT_EQ(Rle(ByteString(130, 'a')), ByteString("\x81" "a" "\xFF" "a" "\x80", 5));  // 128, then 2
    EXPECT_EQ(Rle(""), ByteString("\x80", 1));
    EXPECT_EQ(Rle("abc"), ByteString("\x02" "abc" "\x80", 5));
    EXPECT_EQ(Rle("abbbc"), ByteString("\x00" "a" "\xFE" "b" "\x00" "c" "\x80", 7));
    // A pair inside a literal stays in it.
    EXPECT_EQ(Rle("abbc"), ByteString("\x03" "abbc" "\x80", 6));
}

TEST(RunLengthEncode, StaysWithinItsBoundOnAdversarialInput)
{
    // Pairs between singles cost a header each if they end literals.
    ByteString pairs;
    for (int i = 0; pairs.size() < 10000; ++i) {
        pairs += char('a' + i % 26);
        pairs.append(2, char('A' + i % 26));
    }
    std::vector<ByteString> inputs = {pairs, "a" + pairs, ByteString(1000, 'x') + pairs};
    // Literals of 128 separated by pairs; alternating bytes; runs of exactly 3.
    ByteString lit;
    for (int i = 0; lit.size() < 10000; ++i) {
        for (int k = 0; k < 128; ++k) lit += char(k & 1 ? 'p' : 'q');
        lit.append(2, 'z');
    }
    inputs.push_back(lit);
    ByteString triples;
    for (int i = 0; triples.size() < 9999; ++i) triples.append(3, char(i));
    inputs.push_back(triples);
    std::mt19937 rng(3);
    for (int t = 0; t < 300; ++t) {
        ByteString r(rng() % 3000, '\0');
        const unsigned alphabet = 1 + rng() % 4;
        for (char& c : r) c = char(rng() % alphabet);
        inputs.push_back(r);
    }
    for (const ByteString& in : inputs) {
        const ByteString packed = Rle(in);
        ASSERT_LE(int64_t(packed.size()), int64_t(in.size()) + int64_t(in.size()) / 128 + 2);
        ASSERT_EQ(RunLengthDecode(packed), in);
    }
}

// Fed in pieces of any size, the stream encoder writes the bytes of one call over the whole
// input, also where its 64 KiB windows cut through runs, pairs and literals.
TEST(RunLengthEncode, StreamEncoderMatchesOneCall)
{
    std::mt19937 rng(7);
    std::vector<ByteString> inputs = {"", "a", "aa", "abbc", ByteString(130, 'a')};
    // Over several windows: long runs, 128-byte literals, pairs and triples in turn.
    ByteString mixed;
    while (mixed.size() < 400000) {
        switch (rng() % 4) {
        case 0: mixed.append(1 + rng() % 300, char(rng())); break;
        case 1:
            for (int k = 0; k < 128; ++k) mixed += char(k & 1 ? 'p' : 'q');
            break;
        case 2: mixed.append(2, char(rng() % 3)); break;
        default:
            for (unsigned k = rng() % 200; k > 0; --k) mixed += char(rng() % 3);
        }
    }
    inputs.push_back(mixed);
    for (int t = 0; t < 20; ++t) {
        ByteString r(rng() % 200000, '\0');
        const unsigned alphabet = 1 + rng() % 3;
        for (char& c : r) c = char(rng() % alphabet);
        inputs.push_back(r);
    }
    for (const ByteString& in : inputs)
        for (const size_t piece : {size_t(1), size_t(7), size_t(131), size_t(65539), size_t(1) << 20, size_t(0)}) {
            plat::TMemoryStream out;
            TRunLengthStreamEncoder encoder(out);
            for (size_t at = 0; at < in.size();) {
                const size_t n = std::min(in.size() - at, piece != 0 ? piece : 1 + rng() % 5000);
                encoder.Write(reinterpret_cast<const uint8_t*>(in.data()) + at, int64_t(n));
                at += n;
            }
            encoder.Finish();
            ASSERT_EQ(out.DataString(), Rle(in)) << in.size() << " in pieces of " << piece;
        }
}

// Decodes each text through Python's base64 module ("b64" or "a85" with Adobe framing) in one
// run; false when python3 cannot run.
bool PythonDecode(const std::vector<std::pair<const char*, ByteString>>& texts, std::vector<ByteString>& decoded)
{
    char name[] = "/tmp/qs_b64_XXXXXX";
    const int fd = mkstemp(name);
    if (fd < 0) return false;
    FILE* f = fdopen(fd, "wb");
    for (const auto& [kind, text] : texts) {
        ByteString hex;
        for (unsigned char c : text) {
            char h[3];
            std::snprintf(h, sizeof h, "%02x", c);
            hex += h;
        }
        std::fprintf(f, "%s %s\n", kind, hex.c_str());
    }
    fclose(f);
    const std::string cmd = std::string("python3 -c \"import base64,sys\n"
                                        "for l in open('") + name + "'):\n"
                            " k,_,h=l.strip().partition(' ');t=bytes.fromhex(h)\n"
                            " d=base64.b64decode(t) if k=='b64' else base64.a85decode(t.rstrip(),adobe=True)\n"
                            " print(d.hex())\"";
    ByteString out;
    bool ran = false;
    if (FILE* p = popen(cmd.c_str(), "r")) {
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
        ran = pclose(p) == 0;
    }
    std::remove(name);
    decoded.clear();
    for (size_t p = 0; ran && p < out.size();) {
        const size_t e = out.find('\n', p);
        const ByteString hex = out.substr(p, e - p);
        ByteString bytes;
        for (size_t i = 0; i + 1 < hex.size(); i += 2) bytes += char(std::stoi(hex.substr(i, 2), nullptr, 16));
        decoded.push_back(bytes);
        p = e == ByteString::npos ? out.size() : e + 1;
    }
    return ran;
}

ByteString RandomBytes(size_t n, unsigned seed)
{
    std::mt19937 rng(seed);
    ByteString s(n, '\0');
    for (char& c : s) c = char(rng() % 5 == 0 ? 0 : rng());
    return s;
}

ByteString Ascii85(const ByteString& data, int64_t& characters)
{
    ByteString out(size_t(ASCII85EncodeBound(int64_t(data.size()))), '\0');
    const uint8_t* s = reinterpret_cast<const uint8_t*>(data.data());
    uint8_t* d = reinterpret_cast<uint8_t*>(out.data());
    characters = 0;
    const int64_t n = ASCII85EncodeBuffer(s, int64_t(data.size()), d, characters);
    EXPECT_EQ(s, reinterpret_cast<const uint8_t*>(data.data()) + data.size());
    EXPECT_EQ(d, reinterpret_cast<uint8_t*>(out.data()) + n);
    out.resize(size_t(n));
    return out;
}

TEST(ASCII85EncodeBuffer, ZerosPaddingAndLines)
{
    int64_t chars;
    EXPECT_EQ(Ascii85(ByteString(4, '\0'), chars), "z~>\r\n");
    EXPECT_EQ(chars, 1);
    EXPECT_EQ(Ascii85(ByteString(3, '\0'), chars), "!!!!~>\r\n");
    EXPECT_EQ(chars, 4);
    EXPECT_EQ(Ascii85("Man ", chars), "9jqo^~>\r\n");
    const ByteString lines = Ascii85(ByteString(200, '\x01'), chars);
    EXPECT_EQ(chars, 250);
    EXPECT_EQ(lines.find("\r\n"), 75u);
}

// Data handed over in pieces gives the text of one call: groups completed across pieces, zero
// groups, line breaks carried on, a short last group and the same character count.
TEST(ASCII85EncodeBuffer, StreamEncoderMatchesOneCall)
{
    std::mt19937 rng(5);
    ByteString mixed = RandomBytes(200003, 9);
    for (size_t at = 0; at + 40 < mixed.size(); at += 1000 + rng() % 3000) std::fill_n(mixed.begin() + long(at), 1 + rng() % 40, '\0');
    for (const ByteString& in : {ByteString(), ByteString("a"), ByteString(7, '\0'), RandomBytes(301, 3), mixed})
        for (const size_t piece : {size_t(1), size_t(3), size_t(5), size_t(65537), size_t(1) << 20, size_t(0)}) {
            int64_t expectedCharacters = 0;
            const ByteString expected = Ascii85(in, expectedCharacters);
            plat::TMemoryStream out;
            int64_t characters = 0;
            TASCII85StreamEncoder encoder(out, characters);
            for (size_t at = 0; at < in.size();) {
                const size_t n = std::min(in.size() - at, piece != 0 ? piece : 1 + rng() % 700);
                encoder.Write(in.data() + at, int64_t(n));
                at += n;
            }
            encoder.Finish();
            ASSERT_EQ(out.DataString(), expected) << in.size() << " in pieces of " << piece;
            EXPECT_EQ(characters, expectedCharacters);
        }
}

TEST(Encoders, PythonDecodesOurBase64AndASCII85)
{
    std::vector<ByteString> inputs;
    std::vector<std::pair<const char*, ByteString>> texts;
    for (size_t n : {size_t(0), size_t(1), size_t(2), size_t(3), size_t(57), size_t(1000), size_t(4099)}) {
        const ByteString data = RandomBytes(n, unsigned(n));
        plat::TStringStream src(data);
        plat::TMemoryStream text;
        Base64EncodeStreamToText(src, text, 76);
        const ByteString b64 = text.DataString();
        for (size_t p = 0; p < b64.size(); p = b64.find("\r\n", p) + 2)
            ASSERT_LE(b64.find("\r\n", p) - p, 76u) << n;
        int64_t chars;
        inputs.push_back(data);
        texts.push_back({"b64", b64});
        texts.push_back({"a85", Ascii85(data, chars)});
    }
    std::vector<ByteString> decoded;
    if (!PythonDecode(texts, decoded)) GTEST_SKIP() << "python3 not available";
    ASSERT_EQ(decoded.size(), texts.size());
    for (size_t i = 0; i < inputs.size(); ++i) {
        EXPECT_EQ(decoded[2 * i], inputs[i]) << "base64 of " << inputs[i].size() << " bytes";
        EXPECT_EQ(decoded[2 * i + 1], inputs[i]) << "ASCII85 of " << inputs[i].size() << " bytes";
    }
    char group[4];
    Base64EncodeGroup(reinterpret_cast<const uint8_t*>("M"), group, 1);
    EXPECT_EQ(ByteString(group, 4), "TQ==");
    Base64EncodeGroup(reinterpret_cast<const uint8_t*>("Ma"), group, 2);
    EXPECT_EQ(ByteString(group, 4), "TWE=");
}

TEST(Geometry, AnglesAlongTheAxesAndAroundTheCircle)
{
    const double pi = std::numbers::pi;
    EXPECT_EQ(DirectionAngle(0, 0, 5, 0), 0);
    EXPECT_EQ(DirectionAngle(0, 0, 0, -5), pi / 2);  // up on screen
    EXPECT_EQ(DirectionAngle(0, 0, -5, 0), pi);
    EXPECT_EQ(DirectionAngle(0, 0, 0, 5), 3 * pi / 2);
    EXPECT_EQ(DirectionAngle(3, 3, 3, 3), 0);
    EXPECT_NEAR(DirectionAngle(0, 0, 1, -1), pi / 4, 1e-12);
    EXPECT_EQ(ArcCosExt(-1), pi);
    EXPECT_EQ(ArcCosExt(1), 0);
    EXPECT_NEAR(ArcCosExt(0.5), std::acos(0.5), 1e-12);
    EXPECT_NEAR(ArcCosExt(-0.5), std::acos(-0.5), 1e-12);
    EXPECT_EQ(AngleBetweenSegments(-5, 0, 0, 0, 5, 0), pi);
    EXPECT_NEAR(AngleBetweenSegments(5, 0, 0, 0, 0, 5), pi / 2, 1e-12);
    EXPECT_EQ(AngleBetweenSegments(0, 0, 0, 0, 0, 5), 0);
    // The triangle angle is the counter-clockwise sweep from the first ray to the second, as the
    // arc drawing needs it.
    std::mt19937 rng(11);
    for (int i = 0; i < 500; ++i) {
        const int x1 = int(rng() % 201) - 100, y1 = int(rng() % 201) - 100, x3 = int(rng() % 201) - 100,
                  y3 = int(rng() % 201) - 100;
        if ((x1 == 0 && y1 == 0) || (x3 == 0 && y3 == 0)) continue;
        double sweep = DirectionAngle(0, 0, x3, y3) - DirectionAngle(0, 0, x1, y1);
        if (sweep < 0) sweep += 2 * pi;
        const double a = TriangleAngle(x1, y1, 0, 0, x3, y3);
        ASSERT_GE(a, 0);
        ASSERT_LT(a, 2 * pi);
        ASSERT_NEAR(std::min(std::fabs(a - sweep), 2 * pi - std::fabs(a - sweep)), 0, 1e-6)
            << x1 << "," << y1 << " " << x3 << "," << y3;
    }
    EXPECT_EQ(TurnDirection(0, 0, 10, 0, 20, 0), 1);
    EXPECT_EQ(TurnDirection(0, 0, 10, 0, -5, 0), -1);
    EXPECT_EQ(TurnDirection(0, 0, 10, 0, 5, 0), 0);
    EXPECT_EQ(TurnDirection(0, 0, 10, 0, 5, 5), 1);
    EXPECT_EQ(TurnDirection(0, 0, 10, 0, 5, -5), -1);
}

TEST(Geometry, FittingRotationPolygonsAndCurves)
{
    int32_t w = 0, h = 0;
    ASSERT_TRUE(ScaleToFit(1000, 1, 10, 10, w, h));
    EXPECT_EQ(w, 10);
    EXPECT_EQ(h, 1);
    ASSERT_TRUE(ScaleToFit(5, 10, 100, 100, w, h));  // small images are enlarged
    EXPECT_EQ(w, 50);
    EXPECT_EQ(h, 100);
    EXPECT_FALSE(ScaleToFit(0, 10, 100, 100, w, h));

    plat::TPoint pts[3] = {{13, 14}, {10, 20}, {10, 10}};
    RotatePoints(pts, 2, 10, 10, 90);  // counter-clockwise on screen: right becomes up
    EXPECT_EQ(pts[0], (plat::TPoint{14, 7}));
    EXPECT_EQ(pts[1], (plat::TPoint{20, 10}));
    EXPECT_EQ(pts[2], (plat::TPoint{10, 10}));
    plat::TPoint p45[1] = {{10, 0}};
    RotatePoints(p45, 0, 0, 0, 45);
    EXPECT_EQ(p45[0], (plat::TPoint{7, -7}));  // truncated
    // A corner far from the centre stays at the edge of the range instead of wrapping.
    plat::TPoint far[2] = {{INT32_MAX, 0}, {INT32_MIN, 0}};
    RotatePoints(far, 1, INT32_MIN, 0, 180);
    EXPECT_EQ(far[0].X, INT32_MIN);
    EXPECT_EQ(far[1], (plat::TPoint{INT32_MIN, 0}));

    const plat::TPoint square[4] = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
    EXPECT_TRUE(PointInPolygon(5, 5, square, 3));
    EXPECT_FALSE(PointInPolygon(15, 5, square, 3));
    EXPECT_TRUE(PointInPolygonScaled(25, 25, square, 4, 2, 2, 10, 10));
    EXPECT_FALSE(PointInPolygonScaled(5, 5, square, 4, 2, 2, 10, 10));

    const auto curve = ComputeBezierPoints({0, 0}, {0, 10}, {10, 10}, {10, 0}, 4);
    ASSERT_EQ(curve.size(), 4u);
    EXPECT_EQ(curve[1], (plat::TPoint{5, 8}));  // t = 1/2: (5, 7.5) rounds to even
    EXPECT_EQ(curve[3], (plat::TPoint{10, 0}));

    plat::TRect r{5, 5, 5, 5};
    RectIncludePoint(r, 2, 9);
    EXPECT_EQ(r, (plat::TRect{2, 5, 5, 9}));
    plat::LOGFONTW lf;
    lf.lfWeight = 700;
    lf.lfUnderline = 1;
    EXPECT_EQ(LogFontToFontStyles(&lf), plat::fsBold | plat::fsUnderline);
    EXPECT_EQ(LogFontToFontStyles(nullptr), 0);
}

TEST(Geometry, DistancesToSegmentsEllipsesAndRectangles)
{
    EXPECT_EQ(DistanceToSegment(5, 5, 0, 0, 10, 0), 5);
    EXPECT_EQ(DistanceToSegment(20, 0, 0, 0, 10, 0), 10);
    EXPECT_EQ(DistanceToSegment(-3, 4, 0, 0, 10, 0), 5);
    EXPECT_EQ(DistanceToSegment(60010, 0, 0, 0, 10, 0), 1000000);
    EXPECT_EQ(DistanceToSegment(3, 4, 0, 0, 0, 0), 5);
    EXPECT_NEAR(DistanceToLine(0, 10, 0, 0, 10, 10), std::sqrt(50.0), 1e-12);

    const plat::TRect box{0, 0, 100, 60};
    EXPECT_EQ(DistanceToEllipse(50, 30, box, 1, true, true), 0);
    EXPECT_NEAR(DistanceToEllipse(50, 30, box, 1, false, true), 30, 0.5);  // centre to the top and bottom
    EXPECT_NEAR(DistanceToEllipse(110, 30, box, 1, false, true), 10, 0.5);
    EXPECT_NEAR(DistanceToEllipse(110, 30, box, 1, false, false), 10, 1.5);  // coarser outline
    EXPECT_NEAR(DistanceToEllipse(110, 30, box, 9, false, true), 6, 0.5);  // a wide pen reaches further
    EXPECT_EQ(DistanceToRectangle(50, 30, box, 1, true), 0);
    EXPECT_EQ(DistanceToRectangle(50, 20, box, 1, false), 20);
    EXPECT_EQ(DistanceToRectangle(103, 64, box, 1, false), 5);
    EXPECT_EQ(DistanceToRectangle(50, 20, box, 5, false), 18);
}

TEST(NumbersAndText, RationalsDotsExtensionsAndColours)
{
    struct Case { double v; int32_t n, d; };
    const Case cases[] = {{0.5, 1, 2}, {0.75, 3, 4}, {-2, -2, 1}, {1.0 / 3, 1, 3}, {2.54, 127, 50},
                          {1e-20, 1, 999999999}, {-1e20, -999999999, 1}, {0, 0, 1}};
    for (const Case& c : cases) {
        int32_t n, d;
        FloatToRational(c.v, 1e-9, n, d);
        EXPECT_EQ(n, c.n) << c.v;
        EXPECT_EQ(d, c.d) << c.v;
    }
    int32_t n, d;
    FloatToRational(std::numbers::pi, 1e-6, n, d);
    EXPECT_LT(std::fabs(double(n) / d - std::numbers::pi), 1e-6);
    EXPECT_LE(d, 999999999);

    const char old = plat::DecimalSeparator();
    plat::SetDecimalSeparator(',');
    EXPECT_EQ(FloatToStrDotA(1.25), "1.25");
    EXPECT_EQ(FloatToStrDot(-0.5), u"-0.5");
    plat::SetDecimalSeparator(old);

    EXPECT_EQ(GetFileExtLowerW(u"C:/a.b/Photo.JPEG", true), u".jpeg");
    EXPECT_EQ(GetFileExtLowerA("x.TiF", false), "tif");
    EXPECT_EQ(GetFileExtLowerA("noext", true), "");
    EXPECT_EQ(GetURLProtocolW(u"HTTP://x"), 1);
    EXPECT_EQ(GetURLProtocolW(u"https://x"), 2);
    EXPECT_EQ(GetURLProtocolW(u"ftp://x"), 3);
    EXPECT_EQ(GetURLProtocolW(u"file://x"), 0);
    EXPECT_EQ(CopyA("abcdef", 2, 3), "bcd");
    EXPECT_EQ(CopyA("abc", 5, 1), "");
    EXPECT_EQ(PosA("cd", "abcdef"), 3);
    EXPECT_EQ(PosA("x", "abc"), 0);
    EXPECT_EQ(SwapWord(0x1234, true), 0x3412);
    EXPECT_EQ(SwapDWord(0x12345678, false), 0x12345678u);

    const TQXRGB grey = YCbCrToBGR(100, 128, 128);
    EXPECT_EQ(grey.r, 100);
    EXPECT_EQ(grey.b, 100);
    const TQXRGB red = YCbCrToBGR(76, 85, 255);
    EXPECT_EQ(red.r, 254);  // 76 + 1.402 * 127 = 254.05
    EXPECT_EQ(red.b, 0);    // held at 0
}

TEST(Sorting, QuickSortIndexedSortsThroughTheCallbacks)
{
    std::mt19937 rng(5);
    for (int n : {0, 1, 2, 3, 10, 1000}) {
        std::vector<int> v(static_cast<size_t>(n));
        for (int& x : v) x = int(rng() % 50);
        std::vector<int> expected = v;
        std::sort(expected.begin(), expected.end());
        QuickSortIndexed(n, [&](int32_t a, int32_t b) { std::swap(v[size_t(a)], v[size_t(b)]); },
                         [&](int32_t a, int32_t b) { return v[size_t(a)] - v[size_t(b)]; });
        EXPECT_EQ(v, expected) << n;
    }
    // Already sorted and all-equal inputs of some size must not exhaust the stack.
    std::vector<int> big(200000);
    for (size_t i = 0; i < big.size(); ++i) big[i] = int(i);
    QuickSortIndexed(int32_t(big.size()), [&](int32_t a, int32_t b) { std::swap(big[size_t(a)], big[size_t(b)]); },
                     [&](int32_t a, int32_t b) { return big[size_t(a)] < big[size_t(b)] ? -1 : big[size_t(a)] > big[size_t(b)]; });
    EXPECT_TRUE(std::is_sorted(big.begin(), big.end()));

    plat::TList a, b;
    int x = 1, y = 2;
    a.Add(&x);
    a.Add(&y);
    b.Add(&y);
    CopyListItems(a, b);
    ASSERT_EQ(b.Count(), 2);
    EXPECT_EQ(b.Items(0), &x);
    EXPECT_EQ(TryGetMem(0), nullptr);
    EXPECT_EQ(TryGetMem(int64_t(1) << 62), nullptr);
    EXPECT_NE(TryGetMem(16), nullptr);
}

TEST(FileExists, WideAndCodePageQueries)
{
    char dir[] = "/tmp/qs_utils_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const plat::WideString folder = plat::Utf8ToWide(dir);
    const plat::WideString name = folder + u"/\u0416.txt";  // not in the 8-bit code page
    plat::WriteFileBytes(name, "x");
    EXPECT_TRUE(FileExistsW(name));
    EXPECT_FALSE(FileExistsW(folder));
    EXPECT_TRUE(WideFileExists(name));
    UseWideFileAPI = false;
    EXPECT_FALSE(WideFileExists(name));
    UseRuntimeFileExists = true;
    EXPECT_TRUE(WideFileExists(name));
    UseRuntimeFileExists = false;
    UseWideFileAPI = true;
    plat::DeleteFile(name);
    plat::RemoveDir(folder);
}

TEST(PlatformBitmaps, GreyPaletteAndBackgrounds)
{
    plat::TBitmap b;
    b.SetPixelFormat(plat::pf8bit);
    b.SetSize(4, 4);
    SetGrayPaletteTBitmap(b);
    EXPECT_TRUE(IsGrayPaletteTBitmap(b));
    std::vector<plat::PALETTEENTRY> pal(256);
    for (int i = 0; i < 256; ++i) pal[size_t(i)] = {uint8_t(i), uint8_t(i), uint8_t(i ^ 1), 0};
    b.SetPaletteEntries(pal);
    EXPECT_FALSE(IsGrayPaletteTBitmap(b));

    const auto levels = BellCurveLevels(4, 130, 255, 0.5);
    ASSERT_EQ(levels.size(), 4u);
    plat::TBitmap s(3, 6);
    PaintStripedBackground(s);
    EXPECT_EQ(s.PixelFormat(), plat::pf24bit);
    const int expected[] = {240, 251, 255, 251, 240, 251};
    for (int y = 0; y < 6; ++y) EXPECT_EQ(static_cast<uint8_t*>(s.ScanLine(y))[7], expected[y]) << y;

    plat::TBitmap brushed(50, 4);
    PaintBrushedBackground(brushed);
    const auto bell = BellCurveLevels(50, 160, 208, 3);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 50; ++x) {
            const uint8_t* p = static_cast<uint8_t*>(brushed.ScanLine(y)) + x * 3;
            ASSERT_EQ(p[0], p[2]);
            ASSERT_GE(p[0], int(bell[size_t(x)]));
            ASSERT_LE(p[0], int(bell[size_t(x)]) + 10);
        }
}

TEST(FindXMPPacket, NeedsTheNamespaceHeader)
{
    ByteString app1 = ByteString("http://ns.adobe.com/xap/1.0/") + '\0' + "<x:xmpmeta/>";
    int64_t len;
    const uint8_t* p = FindXMPPacket(reinterpret_cast<const uint8_t*>(app1.data()), int64_t(app1.size()), len);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(ByteString(reinterpret_cast<const char*>(p), size_t(len)), "<x:xmpmeta/>");
    ByteString exif = "Exif" + ByteString(40, '\0');
    EXPECT_EQ(FindXMPPacket(reinterpret_cast<const uint8_t*>(exif.data()), int64_t(exif.size()), len), nullptr);
    EXPECT_EQ(FindXMPPacket(reinterpret_cast<const uint8_t*>(app1.data()), 29, len), nullptr);  // too short
    ByteString noZero = "http://ns.adobe.com/xap/1.0/ and no terminator here";
    EXPECT_EQ(FindXMPPacket(reinterpret_cast<const uint8_t*>(noZero.data()), int64_t(noZero.size()), len), nullptr);
    // The payload a JPEG writer stores is what the finder reads.
    EXPECT_EQ(BuildXMPAPP1("<x:xmpmeta/>"), app1);
}

} // namespace

// The scroll-bar routines reach the plain bars, and after InitializeFlatSB the flat ones.
TEST(ImagingUtils, ScrollBarRoutinesSetThePlainAndTheFlatBars)
{
    using namespace plat;
    TForm form(nullptr, 0);
    form.SetBounds(0, 0, 200, 150);
    const HWND h = form.Handle();
    for (bool flat : {false, true}) {
        SCOPED_TRACE(flat ? "flat" : "plain");
        if (flat) InitializeFlatSB(h);
        SetScrollBarRange(h, SB_VERT, 0, 499, flat, false);
        SCROLLINFO si;
        si.fMask = SIF_ALL;
        flat ? FlatSB_GetScrollInfo(h, SB_VERT, &si) : GetScrollInfo(h, SB_VERT, &si);
        EXPECT_EQ(si.nMin, 0);
        EXPECT_EQ(si.nMax, 499);
        SetScrollBarInfo(h, SB_HORZ, 10, flat, false, 30, 20, 209);
        si = SCROLLINFO{};
        si.fMask = SIF_ALL;
        flat ? FlatSB_GetScrollInfo(h, SB_HORZ, &si) : GetScrollInfo(h, SB_HORZ, &si);
        EXPECT_EQ(si.nMin, 10);
        EXPECT_EQ(si.nMax, 209);
        EXPECT_EQ(si.nPage, 20u);
        EXPECT_EQ(si.nPos, 30);
        SetScrollBarPosition(h, SB_HORZ, 120, flat, false);
        EXPECT_EQ(flat ? FlatSB_GetScrollPos(h, SB_HORZ) : GetScrollPos(h, SB_HORZ), 120);
        ShowScrollBarFlat(h, SB_HORZ, false, flat);
        EXPECT_FALSE(ScrollBarVisible(h, SB_HORZ));
        ShowScrollBarFlat(h, SB_HORZ, true, flat);
        EXPECT_TRUE(ScrollBarVisible(h, SB_HORZ));
    }
    EXPECT_FALSE(IsRemoteSession());  // this desktop reports a local session
}

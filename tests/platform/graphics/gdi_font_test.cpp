#include "platform/gdi.h"
#include "platform/graphics.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

using namespace plat;

namespace {

// The 8-bit face name is Windows-1252 and need not be terminated inside its 32 bytes.
TEST(CreateFontIndirectA, FaceNameIsAnsiAndFieldsCarryOver) {
    struct Case {
        const char* face;  // nullptr: 32 unterminated 'x'
        const char16_t* expected;
    };
    const Case cases[] = {
        {"Arial", u"Arial"},
        {"Caf\xe9 \x80", u"Caf\u00e9 \u20ac"},
        {nullptr, u"xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"},
    };
    for (const Case& c : cases) {
        LOGFONTA a;
        a.lfHeight = -17;
        a.lfEscapement = 900;
        a.lfWeight = FW_BOLD;
        a.lfItalic = 1;
        a.lfQuality = NONANTIALIASED_QUALITY;
        if (c.face)
            std::memcpy(a.lfFaceName, c.face, std::strlen(c.face) + 1);
        else
            std::memset(a.lfFaceName, 'x', sizeof a.lfFaceName);
        HFONT font = CreateFontIndirectA(&a);
        ASSERT_NE(font, nullptr);
        LOGFONTW w;
        ASSERT_EQ(GetObject(font, sizeof w, &w), int(sizeof w));
        EXPECT_EQ(std::u16string(w.lfFaceName), std::u16string(c.expected));
        EXPECT_EQ(w.lfHeight, -17);
        EXPECT_EQ(w.lfEscapement, 900);
        EXPECT_EQ(w.lfWeight, FW_BOLD);
        EXPECT_EQ(w.lfItalic, 1);
        EXPECT_EQ(w.lfQuality, NONANTIALIASED_QUALITY);
        DeleteObject(font);
    }
    EXPECT_EQ(CreateFontIndirectA(nullptr), nullptr);
}

// The inked box of text drawn in black on white with TA_BASELINE | TA_CENTER about (50, 50).
TRect InkOfTurnedText(int32_t escapement)
{
    TBitmap bmp(100, 100);
    bmp.SetPixelFormat(pf24bit);
    bmp.Canvas().Brush().SetColor(clWhite);
    bmp.Canvas().FillRect(TRect{0, 0, 100, 100});
    LOGFONTA lf;
    lf.lfHeight = -16;
    lf.lfEscapement = escapement;
    std::strcpy(lf.lfFaceName, "Arial");
    HFONT font = CreateFontIndirectA(&lf);
    HDC dc = bmp.Canvas().Handle();
    HGDIOBJ old = SelectObject(dc, font);
    SetTextAlign(dc, TA_BASELINE | TA_CENTER);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, 0);
    TextOutW(dc, 50, 50, u"HHHHHH", 6);
    SelectObject(dc, old);
    DeleteObject(font);
    TRect ink{1000, 1000, -1, -1};
    for (int y = 0; y < 100; ++y) {
        const auto* p = static_cast<const uint8_t*>(bmp.ScanLine(y));
        for (int x = 0; x < 100; ++x)
            if (p[x * 3] < 128) {
                ink.Left = std::min(ink.Left, x);
                ink.Top = std::min(ink.Top, y);
                ink.Right = std::max(ink.Right, x);
                ink.Bottom = std::max(ink.Bottom, y);
            }
    }
    return ink;
}

// The escapement turns the text counter-clockwise about its reference point, the middle of the
// baseline: upright text stands above the point, a quarter turn puts it left of the point running
// upward, a half turn hangs it below.
TEST(TextOutW, EscapementTurnsAboutTheReferencePoint)
{
    const TRect upright = InkOfTurnedText(0), quarter = InkOfTurnedText(900), half = InkOfTurnedText(1800);
    EXPECT_GT(upright.Width(), 2 * upright.Height());
    EXPECT_LE(upright.Bottom, 50);
    EXPECT_NEAR((upright.Left + upright.Right) / 2.0, 50, 2);

    EXPECT_GT(quarter.Height(), 2 * quarter.Width());
    EXPECT_LE(quarter.Right, 50);
    EXPECT_NEAR((quarter.Top + quarter.Bottom) / 2.0, 50, 2);
    EXPECT_NEAR(quarter.Height(), upright.Width(), 2);

    EXPECT_GT(half.Width(), 2 * half.Height());
    EXPECT_GE(half.Top, 49);
    EXPECT_NEAR((half.Left + half.Right) / 2.0, 50, 2);
}

TEST(GetGlyphOutlineW, MetricsOfTheInkedBox)
{
    TBitmap bmp(10, 10);
    bmp.SetPixelFormat(pf24bit);
    LOGFONTA lf;
    lf.lfHeight = -40;
    std::strcpy(lf.lfFaceName, "Arial");
    HFONT font = CreateFontIndirectA(&lf);
    HDC dc = bmp.Canvas().Handle();
    HGDIOBJ old = SelectObject(dc, font);
    GLYPHMETRICS i, w, dot;
    ASSERT_EQ(GetGlyphOutlineW(dc, u'I', GGO_METRICS, &i, 0, nullptr, nullptr), 0u);
    ASSERT_EQ(GetGlyphOutlineW(dc, u'W', GGO_METRICS, &w, 0, nullptr, nullptr), 0u);
    ASSERT_EQ(GetGlyphOutlineW(dc, u'.', GGO_METRICS, &dot, 0, nullptr, nullptr), 0u);
    EXPECT_LT(i.gmBlackBoxX, w.gmBlackBoxX);
    // Capitals stand on the baseline: their top lies the cap height above it.
    EXPECT_NEAR(i.gmptGlyphOrigin.Y, int(i.gmBlackBoxY), 1);
    EXPECT_GT(i.gmBlackBoxY, 20u);
    EXPECT_LT(dot.gmptGlyphOrigin.Y, 10);
    TSize ext;
    ASSERT_EQ(GetTextExtentPoint32W(dc, u"W", 1, &ext), 1);
    EXPECT_NEAR(w.gmCellIncX, ext.cx, 1);
    // The matrix scales the box: twice as wide.
    MAT2 twice;
    twice.eM11 = FIXED{0, 2};
    GLYPHMETRICS wide;
    ASSERT_EQ(GetGlyphOutlineW(dc, u'W', GGO_METRICS, &wide, 0, nullptr, &twice), 0u);
    EXPECT_NEAR(int(wide.gmBlackBoxX), 2 * int(w.gmBlackBoxX), 2);
    EXPECT_EQ(wide.gmBlackBoxY, w.gmBlackBoxY);
    EXPECT_EQ(GetGlyphOutlineW(dc, u'W', 1, &wide, 0, nullptr, nullptr), GDI_ERROR);
    SelectObject(dc, old);
    DeleteObject(font);
}

}  // namespace

// A spacing array places each character at the sum of the entries before it, and the current
// position moves by the sum of all of them, whatever the font's own advances.
TEST(ExtTextOutW, SpacingArrayPlacesCharactersAndMovesPosition) {
    TBitmap bmp(120, 30);
    bmp.SetPixelFormat(pf24bit);
    bmp.Canvas().Brush().SetColor(clWhite);
    bmp.Canvas().FillRect(TRect{0, 0, 120, 30});
    HDC dc = bmp.Canvas().Handle();
    SetBkMode(dc, TRANSPARENT);
    SetTextAlign(dc, TA_UPDATECP);
    MoveToEx(dc, 2, 2, nullptr);
    const int dx[] = {70, 5};
    ASSERT_TRUE(ExtTextOutW(dc, 0, 0, 0, nullptr, u"ll", 2, dx));
    TPoint at;
    GetCurrentPositionEx(dc, &at);
    EXPECT_EQ(at.X, 2 + 75);
    auto inkedColumns = [&](int x0, int x1) {
        int n = 0;
        for (int x = x0; x < x1; ++x)
            for (int y = 0; y < 30; ++y)
                if (GetPixel(dc, x, y) != RGB(255, 255, 255)) {
                    ++n;
                    break;
                }
        return n;
    };
    EXPECT_GT(inkedColumns(0, 20), 0);
    EXPECT_EQ(inkedColumns(20, 70), 0);  // nothing between the two cells
    EXPECT_GT(inkedColumns(70, 90), 0);
}

namespace {

struct GlyphCase {
    int32_t height;
    int32_t weight;
    uint8_t italic;
    int32_t escapement;
    int bits;          // 24, or 8 (drawn without antialiasing)
    bool opaque;       // opaque background mode
    bool clipped;      // ETO_CLIPPED to a box cutting the text
    bool boxFilled;    // ETO_OPAQUE rectangle
    const char* face;
    const char16_t* text;
    UINT align = TA_BASELINE;  // centred text starts at fractional positions
};

// Draws c's text three times into one bitmap, each in its own colour: as one call with a spacing
// array at (6, 40), one call per character at (6, 100) and one call without spacing at (6, 140).
std::vector<uint8_t> DrawGlyphCase(const GlyphCase& c, bool shapeAll)
{
    SetShapeAllTextForTests(shapeAll);
    TBitmap bmp(320, 160);
    bmp.SetPixelFormat(c.bits == 8 ? pf8bit : pf24bit);
    bmp.Canvas().Brush().SetColor(RGB(250, 240, 230));
    bmp.Canvas().FillRect(TRect{0, 0, 320, 160});
    LOGFONTA lf;
    lf.lfHeight = c.height;
    lf.lfWeight = c.weight;
    lf.lfItalic = c.italic;
    lf.lfEscapement = c.escapement;
    std::strcpy(lf.lfFaceName, c.face);
    HFONT font = CreateFontIndirectA(&lf);
    HDC dc = bmp.Canvas().Handle();
    HGDIOBJ old = SelectObject(dc, font);
    SetTextAlign(dc, c.align);
    SetBkMode(dc, c.opaque ? OPAQUE : TRANSPARENT);
    SetBkColor(dc, RGB(40, 200, 90));
    const std::u16string text(c.text);
    const int n = int(text.size());
    // Advances as a text control lays them out: whole pixels, some cells narrower than the glyph.
    std::vector<int> dx;
    for (int i = 0; i < n; ++i) {
        TSize ext{};
        GetTextExtentPoint32W(dc, &text[size_t(i)], 1, &ext);
        dx.push_back(std::max(1, ext.cx - i % 3));
    }
    const TRect clip{20, 0, 200, 160};
    UINT options = (c.clipped ? ETO_CLIPPED : 0) | (c.boxFilled ? ETO_OPAQUE : 0);
    const TRect* rect = c.clipped || c.boxFilled ? &clip : nullptr;
    SetTextColor(dc, RGB(20, 30, 160));
    const int left = c.align & TA_RIGHT ? 300 : 6;
    ExtTextOutW(dc, left, 40, options, rect, text.data(), UINT(n), dx.data());
    SetTextColor(dc, RGB(170, 20, 40));
    for (int i = 0, x = left; i < n; x += dx[size_t(i)], ++i)
        ExtTextOutW(dc, x, 100, options, rect, &text[size_t(i)], 1, nullptr);
    SetTextColor(dc, RGB(30, 120, 40));
    ExtTextOutW(dc, left, 140, options, rect, text.data(), UINT(n), nullptr);
    SelectObject(dc, old);
    DeleteObject(font);
    SetShapeAllTextForTests(false);
    std::vector<uint8_t> pixels;
    const int rowBytes = c.bits == 8 ? 320 : 960;
    for (int y = 0; y < 160; ++y) {
        const auto* row = static_cast<const uint8_t*>(bmp.ScanLine(y));
        pixels.insert(pixels.end(), row, row + rowBytes);
    }
    return pixels;
}

}  // namespace

// Characters drawn from the glyph cache land on exactly the pixels shaping each one (or the whole
// string, kerned) gives, for every font style, size, turn, clip and background; characters the
// font lacks, and strings mixing them in, are shaped as before.
TEST(ExtTextOutW, CachedGlyphsMatchShapedText)
{
    const char16_t* latin = u"Memo AVATAR To, Wgjy! 0123 \u00e9\u00c5\u00df";
    const GlyphCase cases[] = {
        {-8, 400, 0, 0, 24, false, false, false, "Arial", latin},
        {-13, 400, 0, 0, 24, false, false, false, "Arial", latin},
        {-16, 700, 0, 0, 24, false, false, false, "Arial", latin},
        {-16, 400, 1, 0, 24, false, false, false, "Arial", latin},
        {-23, 700, 1, 0, 24, false, true, false, "Times New Roman", latin},
        {-16, 400, 0, 0, 24, true, false, false, "Arial", latin},
        {-16, 400, 0, 0, 24, true, true, true, "Arial", latin},
        {-16, 400, 0, 0, 8, false, false, false, "Arial", latin},
        {-20, 400, 0, 900, 24, false, false, false, "Arial", latin},
        {-20, 400, 1, 450, 24, true, true, false, "Arial", latin},
        {-90, 400, 0, 0, 24, false, false, false, "Arial", u"Wg\u00e9"},
        {-16, 400, 0, 0, 24, false, false, false, "Arial", u"a\u4e2d\u0416b"},
        {13, 400, 0, 0, 24, false, false, false, "Courier New", u"mono 1l|"},
        {-15, 400, 1, 0, 24, true, false, false, "Arial", latin, TA_BASELINE | TA_CENTER},
        {-15, 400, 0, 300, 24, false, false, false, "Arial", latin, TA_BOTTOM | TA_RIGHT},
    };
    for (const GlyphCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.face << " " << c.height << " w" << c.weight << " i" << int(c.italic)
                                        << " esc" << c.escapement << " bits" << c.bits << " opaque" << c.opaque
                                        << " clipped" << c.clipped << " box" << c.boxFilled << " align" << c.align);
        const std::vector<uint8_t> shaped = DrawGlyphCase(c, true), cached = DrawGlyphCase(c, false);
        ASSERT_EQ(shaped.size(), cached.size());
        size_t differing = 0;
        for (size_t i = 0; i < shaped.size(); ++i) differing += shaped[i] != cached[i];
        EXPECT_EQ(differing, 0u);
    }
}

// Turned labels drawn again (as a view's rulers are, frame after frame) land on the pixels shaping
// gives, at any whole-pixel position, in any colour, over any background, at any turn.
TEST(ExtTextOutW, RepeatedTurnedTextMatchesShapedText)
{
    auto draw = [](bool shapeAll) {
        SetShapeAllTextForTests(shapeAll);
        TBitmap bmp(240, 200);
        bmp.SetPixelFormat(pf32bit);
        for (int y = 0; y < 200; ++y) {
            auto* row = static_cast<uint8_t*>(bmp.ScanLine(y));
            for (int x = 0; x < 240; ++x) row[4 * x] = uint8_t(x), row[4 * x + 1] = uint8_t(y), row[4 * x + 2] = uint8_t(x ^ y), row[4 * x + 3] = 0;
        }
        HDC dc = bmp.Canvas().Handle();
        SetBkMode(dc, TRANSPARENT);
        struct Label {
            int x, y, escapement;
            COLORREF colour;
            UINT align;
        };
        const Label labels[] = {{60, 60, 300, RGB(200, 20, 20), TA_BASELINE},
                                {160, 120, 300, RGB(20, 20, 200), TA_BASELINE},
                                {61, 150, 300, RGB(0, 0, 0), TA_BASELINE},
                                {120, 100, 2700, RGB(250, 250, 0), TA_BASELINE | TA_CENTER},
                                {30, 180, 2700, RGB(0, 90, 0), TA_BASELINE | TA_CENTER},
                                {100, 40, -450, RGB(255, 255, 255), TA_TOP}};
        for (const Label& l : labels) {
            LOGFONTA lf;
            lf.lfHeight = -15;
            lf.lfEscapement = l.escapement;
            std::strcpy(lf.lfFaceName, "Arial");
            HFONT font = CreateFontIndirectA(&lf);
            HGDIOBJ old = SelectObject(dc, font);
            SetTextAlign(dc, l.align);
            SetTextColor(dc, l.colour);
            ExtTextOutW(dc, l.x, l.y, 0, nullptr, u"123.45 mm", 9, nullptr);
            SelectObject(dc, old);
            DeleteObject(font);
        }
        SetShapeAllTextForTests(false);
        std::vector<uint8_t> pixels;
        for (int y = 0; y < 200; ++y) {
            const auto* row = static_cast<const uint8_t*>(bmp.ScanLine(y));
            pixels.insert(pixels.end(), row, row + 960);
        }
        return pixels;
    };
    const std::vector<uint8_t> shaped = draw(true), first = draw(false), again = draw(false);
    ASSERT_EQ(shaped.size(), first.size());
    EXPECT_TRUE(shaped == first);
    EXPECT_TRUE(shaped == again);
}

// PolyTextOutW paints what an ExtTextOutW call per entry paints, in order: overlapping opaque
// cells and blanks over earlier glyphs, clipped and opaque rectangles that change from entry to
// entry, spacing arrays (one squeezing a glyph out of its cell), an empty entry, a turned font,
// on 24-, 32- and 8-bit bitmaps, under a clip region of two boxes or one cutting through the
// text, moved by a world transform, centred, transparent, large and bold, and with entries far apart.
TEST(PolyTextOutW, PaintsAsOneCallPerEntry)
{
    struct Case {
        TPixelFormat format;
        int region;  // 0: none, 1: two boxes, 2: one box through the first line
        bool moved;
        int32_t escapement;
        bool farApart;
        UINT align;
        int bkMode;
        int32_t height;
        int32_t weight;
    };
    const Case cases[] = {
        {pf24bit, 0, false, 0, false, TA_BASELINE, OPAQUE, -17, FW_NORMAL},
        {pf32bit, 0, false, 0, false, TA_BASELINE, OPAQUE, -17, FW_NORMAL},
        {pf8bit, 0, false, 0, false, TA_BASELINE, OPAQUE, -17, FW_NORMAL},
        {pf24bit, 1, false, 0, false, TA_BASELINE, OPAQUE, -17, FW_NORMAL},
        {pf32bit, 2, false, 0, false, TA_BASELINE, OPAQUE, -17, FW_NORMAL},
        {pf24bit, 0, true, 0, false, TA_BASELINE, OPAQUE, -17, FW_NORMAL},
        {pf24bit, 0, false, 300, false, TA_BASELINE, OPAQUE, -17, FW_NORMAL},
        {pf24bit, 0, false, 0, true, TA_BASELINE, OPAQUE, -17, FW_NORMAL},
        {pf32bit, 0, false, 0, false, TA_TOP | TA_CENTER, OPAQUE, -17, FW_NORMAL},
        {pf32bit, 0, true, 0, false, TA_BASELINE, TRANSPARENT, -17, FW_NORMAL},
        {pf24bit, 0, false, 0, false, TA_BASELINE, OPAQUE, -31, FW_BOLD},
    };
    const int dx[] = {9, 7, 8, 6, 9};
    const int squeezed[] = {0};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "format " << int(c.format) << " region " << c.region << " moved " << c.moved
                                        << " escapement " << c.escapement << " far " << c.farApart << " align "
                                        << c.align << " bkMode " << c.bkMode << " height " << c.height << " weight "
                                        << c.weight);
        auto paint = [&](bool together) {
            TBitmap bmp(300, 200);
            bmp.SetPixelFormat(c.format);
            bmp.Canvas().Brush().SetColor(RGB(250, 240, 230));
            bmp.Canvas().FillRect(TRect{0, 0, 300, 200});
            LOGFONTA lf;
            lf.lfHeight = c.height;
            lf.lfWeight = c.weight;
            lf.lfItalic = 1;
            lf.lfEscapement = c.escapement;
            std::strcpy(lf.lfFaceName, "Arial");
            HFONT font = CreateFontIndirectA(&lf);
            HDC dc = bmp.Canvas().Handle();
            HGDIOBJ old = SelectObject(dc, font);
            if (c.region == 1) {
                HRGN a = CreateRectRgn(0, 0, 40, 200), b = CreateRectRgn(47, 30, 300, 200);
                CombineRgn(a, a, b, RGN_OR);
                SelectClipRgn(dc, a);
                DeleteObject(a);
                DeleteObject(b);
            } else if (c.region == 2) {
                HRGN a = CreateRectRgn(25, 0, 300, 43);
                SelectClipRgn(dc, a);
                DeleteObject(a);
            }
            if (c.moved) {
                SetGraphicsMode(dc, GM_ADVANCED);
                XFORM xf{};
                xf.eM11 = xf.eM22 = 1;
                xf.eDx = 7;
                xf.eDy = -3;
                SetWorldTransform(dc, &xf);
            }
            SetTextAlign(dc, c.align);
            SetBkMode(dc, c.bkMode);
            SetBkColor(dc, RGB(40, 200, 90));
            SetTextColor(dc, RGB(20, 30, 160));
            std::vector<POLYTEXTW> entries;
            const char16_t* letters = u"WAVgjf";
            for (int i = 0; i < 6; ++i) {
                POLYTEXTW t;
                t.x = 10 + 7 * i + (c.farApart && i == 5 ? 230 : 0);
                t.y = 40 + (c.farApart && i == 5 ? 140 : 0);
                t.n = 1;
                t.lpstr = letters + i;
                t.uiFlags = ETO_CLIPPED;
                t.rcl = TRect{12, 28, 60, 44};
                entries.push_back(t);
            }
            POLYTEXTW more[4] = {};
            more[0].x = 14;  // another clip, and an opaque box over the glyphs above
            more[0].y = 46;
            more[0].n = 2;
            more[0].lpstr = u"Zq";
            more[0].uiFlags = ETO_CLIPPED | ETO_OPAQUE;
            more[0].rcl = TRect{15, 36, 45, 52};
            more[1].x = 50;  // a glyph wider than its cell and its box
            more[1].y = 40;
            more[1].n = 1;
            more[1].lpstr = u"W";
            more[1].pdx = squeezed;
            more[1].uiFlags = ETO_CLIPPED;
            more[1].rcl = TRect{12, 28, 60, 44};
            more[2] = more[1];  // a blank over glyphs
            more[2].x = 30;
            more[2].lpstr = u" ";
            more[2].pdx = nullptr;
            more[3].x = 70;  // nothing but an opaque box
            more[3].y = 20;
            more[3].uiFlags = ETO_OPAQUE;
            more[3].rcl = TRect{70, 10, 80, 20};
            entries.insert(entries.end(), more, more + 4);
            POLYTEXTW run;
            run.x = 20;
            run.y = 80;
            run.n = 5;
            run.lpstr = u"Memo!";
            run.pdx = dx;
            entries.push_back(run);
            run.y = 82;
            run.uiFlags = ETO_OPAQUE;
            run.rcl = TRect{30, 70, 50, 90};
            run.pdx = nullptr;
            entries.push_back(run);
            if (together) {
                EXPECT_EQ(PolyTextOutW(dc, entries.data(), int(entries.size())), 1);
            } else {
                for (const POLYTEXTW& t : entries)
                    ExtTextOutW(dc, t.x, t.y, t.uiFlags, &t.rcl, t.lpstr, t.n, t.pdx);
            }
            SelectObject(dc, old);
            DeleteObject(font);
            std::vector<uint8_t> pixels;
            const size_t rowBytes = c.format == pf8bit ? 300 : c.format == pf24bit ? 900 : 1200;
            for (int y = 0; y < 200; ++y) {
                const auto* row = static_cast<const uint8_t*>(bmp.ScanLine(y));
                pixels.insert(pixels.end(), row, row + rowBytes);
            }
            return pixels;
        };
        const std::vector<uint8_t> each = paint(false), together = paint(true);
        size_t differing = 0;
        for (size_t i = 0; i < each.size(); ++i) differing += each[i] != together[i];
        EXPECT_EQ(differing, 0u);
    }
    EXPECT_EQ(PolyTextOutW(nullptr, nullptr, 0), 0);
}

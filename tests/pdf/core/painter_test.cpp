/*
 * Tests the painter's font operator, its content buffer, the defaults restored by Reset and number
 * formatting. Each test builds its own painter with a null argument, and the font tests give the
 * font an arena of its own.
 */
#include "pdf/core/painter.h"

#include "pdf/core/font.h"
#include "pdf/core/structure.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

using namespace pdf;

// Each case is checked for the stored size, the operator text and ScaledSize, which is the stored
// size times 6.25/100 (12 gives 0.75). Sizes that are zero, negative, NaN, infinite or 1e300 are
// stored as 1. One third is kept in full but written with four decimals, as 0.3333.
TEST(Painter, SetFontBuildsTheFontOperatorAndRepairsBadSizes)
{
    TPDFStructure arena;
    TPDFFont font(arena, "OstradaF0a1b2c3d");
    TPDFPainter painter(nullptr);
    const struct {
        double size;
        double stored;
        const char* op;
    } cases[] = {
        {12, 12, "/OstradaF0a1b2c3d 12 Tf"},
        {0, 1, "/OstradaF0a1b2c3d 1 Tf"},
        {-3, 1, "/OstradaF0a1b2c3d 1 Tf"},
        {10.5, 10.5, "/OstradaF0a1b2c3d 10.5 Tf"},
        {1.0 / 3, 1.0 / 3, "/OstradaF0a1b2c3d 0.3333 Tf"},
        {std::numeric_limits<double>::quiet_NaN(), 1, "/OstradaF0a1b2c3d 1 Tf"},
        {std::numeric_limits<double>::infinity(), 1, "/OstradaF0a1b2c3d 1 Tf"},
        {1e300, 1, "/OstradaF0a1b2c3d 1 Tf"},
    };
    for (const auto& c : cases) {
        painter.SetFont(&font, c.size);
        EXPECT_EQ(painter.CurrentFont(), &font);
        EXPECT_EQ(painter.TextSize(), c.stored) << c.size;
        EXPECT_EQ(painter.ScaledSize(), c.stored * 6.25 / 100);
        EXPECT_EQ(painter.FontOperator(), c.op);
    }
}

TEST(Painter, SetFontWithoutAFontChangesNothing)
{
    TPDFPainter painter(nullptr);
    painter.SetFont(nullptr, 12);
    EXPECT_EQ(painter.CurrentFont(), nullptr);
    EXPECT_EQ(painter.TextSize(), 0);
    EXPECT_EQ(painter.FontOperator(), "");
}

// The content always ends in a single LF. Writing with an explicit LF byte joins "Q" straight
// after "q", and the buffer still ends in one LF.
TEST(Painter, ContentEndsInALineFeedAndLoadsWithASpace)
{
    TPDFPainter painter(nullptr);
    EXPECT_EQ(painter.GetContent(), "\n");
    painter.WriteText("q");
    EXPECT_EQ(painter.GetContent(), "q\n");
    painter.WriteText("Q", uint8_t('\n'));
    EXPECT_EQ(painter.GetContent(), "qQ\n");

    const struct {
        const char* loaded;
        const char* stored;
    } cases[] = {
        {"BT ET", "BT ET \n"},
        {"BT ET ", "BT ET \n"},
        {"q\n", "q\n \n"},
        {"", "\n"},
    };
    // SetContent adds a space unless the text already ends in one, then the LF. So "BT ET" gives
    // "BT ET \n", "q\n" gives "q\n \n", and an empty load gives just "\n".
    for (const auto& c : cases) {
        painter.SetContent(c.loaded);
        EXPECT_EQ(painter.GetContent(), c.stored) << c.loaded;
    }
    // The space left by SetContent separates the next operator: "0 0 m" followed by WriteText("S")
    // reads "0 0 m S\n".
    painter.SetContent("0 0 m");
    painter.WriteText("S");
    EXPECT_EQ(painter.GetContent(), "0 0 m S\n");
}

TEST(Painter, ResetRestoresTheDefaultStateAndNotifies)
{
    TPDFStructure arena;
    TPDFFont font(arena, "OstradaF00000000");
    TPDFPainter painter(nullptr);
    int flushes = 0;
    plat::ByteString flushed;
    painter.FlushHandler = [&](TPDFPainter& p) {
        ++flushes;
        flushed = p.GetContent();
    };
    painter.SetFont(&font, 9);
    painter.SetContent("BT ET");
    // While SuspendNotify is set, NotifyChanged does not call FlushHandler, so the count stays 0.
    painter.SuspendNotify = true;
    painter.NotifyChanged();
    EXPECT_EQ(flushes, 0);
    painter.NotifyChanged();

    // Exactly one flush follows, and it carries the emptied content "\n". So neither held-back
    // notification flushed, and the flush came from Reset after it cleared the buffer and the
    // suspend flag.
    painter.Reset();
    EXPECT_EQ(flushes, 1);
    EXPECT_EQ(flushed, "\n");
    EXPECT_FALSE(painter.SuspendNotify);
    EXPECT_EQ(painter.CurrentFont(), nullptr);
    EXPECT_EQ(painter.TextSize(), 0);
    EXPECT_EQ(painter.FillColorText(), "0 0 0 rg");
    EXPECT_EQ(painter.FillColor2Text(), "1 1 1 rg");
    EXPECT_EQ(painter.StrokeColorText(), "0 0 0 RG");
    EXPECT_EQ(painter.LineWidthText(), "1 w");
    EXPECT_EQ(painter.DashText(), "[] 0 d");
    EXPECT_EQ(painter.HorizontalScalingText(), "100 Tz");
    EXPECT_EQ(painter.HorizontalScaling(), 100);
    EXPECT_EQ(painter.TextRiseText(), "0 Ts");
    EXPECT_EQ(painter.SpacingText(), "0 Tw 0 Tc");
    EXPECT_EQ(painter.FillColor3Text(), "0.5 0.5 0.5 rg");
    EXPECT_EQ(painter.StrokeColor2Text(), "0 0 0 RG");
    // After Reset every part from 0 up to dpPartCount reports dirty.
    for (int part = 0; part < TPDFPainter::dpPartCount; ++part)
        EXPECT_TRUE(painter.Dirty(TPDFPainter::TDirtyPart(part)));
}

// The default gives four decimals and a trailing space, so 1.23456 rounds to "1.2346 ". With one
// decimal, 1.25 gives "1.2 ", and -0.04 gives "0 " with no minus sign.
TEST(Painter, NumbersFollowTheDecimals)
{
    TPDFPainter painter(nullptr);
    EXPECT_EQ(painter.FormatNumber(1.23456), "1.2346 ");
    painter.SetDecimals(1);
    EXPECT_EQ(painter.FormatNumber(1.25), "1.2 ");
    EXPECT_EQ(painter.FormatNumber(-0.04), "0 ");
}

}  // namespace

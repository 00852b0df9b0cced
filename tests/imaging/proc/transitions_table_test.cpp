// The effect table: which record an effect number runs, the records' data, and the extent every
// painter derives from the per cent.
#include "imaging/proc/transitions_table.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace imaging;

TEST(TransitionEffectTable, EffectRunsTheRecordOneBelowItByPosition)
{
    struct {
        int effect;
        const char* name;
    } const cases[] = {
        {1, "Cross Fade"},
        {31, "Expand from Left"},
        {182, "Diamond Wipe to Center"},
        {183, "Diamond Wipe In and Out"},
        {186, "Page Flip"},
        {188, "Reverse Page Flip"},
        {189, "Reverse Page Flip 2"},
        // From here the record's name lags the enumeration by two.
        {qxttRandomHearts, "Zigzag Wipe To Horizon"},
        {qxttExplosionWipeInAndOut, "5 Pointed Star Wipe In and Out"},
        {qxttPanZoom, "6 Pointed Star Wipe In and Out"},
    };
    for (const auto& c : cases) {
        const TEffect* e = TransitionEffectRecord(c.effect);
        ASSERT_NE(e, nullptr) << c.effect;
        EXPECT_EQ(std::string(e->Name), c.name) << c.effect;
        EXPECT_EQ(e, TransitionEffectTable + (c.effect - 1));
    }
    // No record: none, and the numbers past the pan-zoom effect.
    for (int effect : {0, 214, 255, -1}) EXPECT_EQ(TransitionEffectRecord(effect), nullptr) << effect;
    EXPECT_EQ(std::string(TransitionEffectTable[213].Name), "Explosion Wipe In and Out");
}

TEST(TransitionEffectTable, EnumerationValues)
{
    static_assert(sizeof(TQXTransitionType) == 1);
    EXPECT_EQ(qxttMoveLeftRight1, 17);
    EXPECT_EQ(qxttCenterZoom2, 30);
    EXPECT_EQ(qxttExpandFromLeft, 31);
    EXPECT_EQ(qxttDiagonalBoxWipe, 183);
    EXPECT_EQ(qxttRandomHearts, 190);
    EXPECT_EQ(qxttPanZoom, 213);
}

// Records 0-29 have no painter (the player paints them); every other record has one. The groups
// and flags are data only: spot-check the boundaries of a few.
TEST(TransitionEffectTable, PaintersAndGroups)
{
    for (int r = 0; r < 30; ++r) EXPECT_EQ(TransitionEffectTable[r].Painter, nullptr) << r;
    for (int r = 30; r < TransitionEffectCount; ++r) EXPECT_NE(TransitionEffectTable[r].Painter, nullptr) << r;
    struct {
        int record;
        int category;
        bool flag;
    } const cases[] = {{0, 0, true},    {1, 17, false},  {3, 0, false},   {4, 1, true},    {24, 14, true},
                       {28, 12, false}, {56, 16, false}, {73, 1, true},   {74, 12, false}, {75, 9, false},
                       {158, 16, true}, {185, 0, false}, {188, 0, false}, {189, 4, true},  {212, 6, true},
                       {213, 6, true},  {184, 14, true}, {183, 4, true},  {150, 10, false}};
    for (const auto& c : cases) {
        EXPECT_EQ(TransitionEffectTable[c.record].Category, c.category) << c.record;
        EXPECT_EQ(TransitionEffectTable[c.record].Flag, c.flag) << c.record;
    }
}

// The longer side is scaled first (MulDiv, halves away from zero) and the other follows it.
TEST(TransitionEffectTable, ScaledExtent)
{
    struct {
        plat::TRect r;
        int percent;
        int w, h, cw, ch;
    } const cases[] = {
        {{0, 0, 400, 300}, 50, 400, 300, 200, 150},
        {{0, 0, 300, 400}, 50, 300, 400, 150, 200},
        {{0, 0, 400, 300}, 0, 400, 300, 0, 0},
        {{0, 0, 300, 400}, 0, 300, 400, 0, 0},
        // 61 x 37: 30.5 rounds up to 31, and 31 x 37 / 61 = 18.8 to 19.
        {{0, 0, 61, 37}, 1, 61, 37, 1, 1},
        {{0, 0, 61, 37}, 50, 61, 37, 31, 19},
        {{0, 0, 61, 37}, 99, 61, 37, 60, 36},
        {{0, 0, 61, 37}, 100, 61, 37, 61, 37},
        // Only the size of the rectangle counts.
        {{10, 20, 410, 320}, 50, 400, 300, 200, 150},
        {{0, 0, 1, 9}, 50, 1, 9, 1, 5},
        // An empty frame has no extent.
        {{0, 0, 0, 0}, 50, 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        int w = -7, h = -7, cw = -7, ch = -7;
        ScaledExtent(c.r, c.percent, w, h, cw, ch);
        EXPECT_EQ(w, c.w);
        EXPECT_EQ(h, c.h);
        EXPECT_EQ(cw, c.cw) << c.r.Right << " x " << c.r.Bottom << " at " << c.percent;
        EXPECT_EQ(ch, c.ch) << c.r.Right << " x " << c.r.Bottom << " at " << c.percent;
    }
}

}  // namespace

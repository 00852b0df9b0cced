// The image processor on a bare bitmap: format checks with and without conversion, the undo and
// redo lists (limits, positions, captions, restores) and the frame of its operations.
#include "imaging/proc/vantrelproc.h"

#include "imaging/proc/vantrelproc_dialogparams.h"
#include "platform/graphics.h"
#include "platform/lists.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

using namespace imaging;

namespace {

TQXPixelFormatSet Set(std::initializer_list<TQXPixelFormat> formats)
{
    TQXPixelFormatSet s = 0;
    for (TQXPixelFormat f : formats) s |= PixelFormatBit(f);
    return s;
}

// A 4 by 3 grey image whose pixels all hold `value`.
void Grey(TQXBitmap& b, uint8_t value)
{
    b.Allocate(4, 3, qx8g);
    b.Fill(value);
}

}  // namespace

TEST(VantrelProcFormat, EnsureAllowedFormatTable)
{
    struct Case {
        TQXPixelFormat Current;
        TQXPixelFormatSet Allowed;
        bool AutoConvert;
        bool Result;
        TQXPixelFormat After;
    };
    const Case cases[] = {
        {qx8p, 0, false, true, qx8p},                                  // empty set allows all
        {qx8p, Set({qx8p, qx24RGB}), false, true, qx8p},               // held
        {qx8p, Set({qx24RGB}), true, true, qx24RGB},                   // first of the row
        {qx8p, Set({qx24RGB}), false, false, qx8p},                    // no conversion: refused
        {qx8p, Set({qxCIELab, qxRGB48}), true, true, qxRGB48},         // row order, not set order
        {qx1g, Set({qx24RGB, qx8g}), true, true, qx8g},
        {qx24RGB, Set({qx8g, qx16g}), true, true, qx16g},
        {qx16g, Set({qx24RGB, qx8g}), true, true, qx8g},
        {qx8g, Set({qx1g, qx8p}), true, true, qx8p},                   // none in the row: highest
        {qxCMYK, Set({qx32RGB, qx1g}), true, true, qx32RGB},
        {qx32RGB, Set({qx24RGB}), true, true, qx24RGB},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.Current) << " -> " << c.Allowed);
        TQXBitmap b(5, 4, c.Current);
        b.Fill(0);
        TVantrelProc proc(nullptr);
        proc.SetAttachedBitmap(&b);
        proc.SetAutoConvertFormat(c.AutoConvert);
        EXPECT_EQ(proc.EnsureAllowedFormat(c.Allowed), c.Result);
        EXPECT_EQ(b.GetPixelFormat(), c.After);
        EXPECT_EQ(b.GetWidth(), 5);
    }
}

// With the conversion off, an operation whose format check fails does nothing at all: no undo
// entry, no events.
TEST(VantrelProcFormat, FailedCheckDoesNothing)
{
    TQXBitmap b(6, 6, qx8p);
    TVantrelProc proc(nullptr);
    proc.SetAttachedBitmap(&b);
    proc.SetAutoUndo(true);
    proc.SetAutoConvertFormat(false);
    int events = 0;
    proc.OnFinishWork = [&](plat::TObject*) { ++events; };
    TQXWorkArea area;
    EXPECT_FALSE(proc.BeginWork(Set({qx24RGB}), u"Op", area));
    EXPECT_FALSE(proc.PrepareBitmap(Set({qx24RGB})));
    EXPECT_EQ(b.GetPixelFormat(), qx8p);
    EXPECT_EQ(events, 0);
}

TEST(VantrelProcUndo, DefaultsByOwner)
{
    plat::TComponent owner(nullptr);
    auto* owned = new TVantrelProc(&owner);  // freed by its owner
    EXPECT_TRUE(owned->AutoUndo());
    TVantrelProc bare(nullptr);
    EXPECT_FALSE(bare.AutoUndo());
    EXPECT_EQ(bare.UndoLimit(), 1);
    TQXBitmap b;
    auto fromBitmap = TVantrelProc::CreateFromBitmap(&b);
    EXPECT_FALSE(fromBitmap->AutoUndo());
    EXPECT_EQ(fromBitmap->WorkingBitmap(), &b);
}

TEST(VantrelProcDialogs, SettingsStartAtTheirDefaultsAndTheParamsResetToThem)
{
    TVantrelProc proc(nullptr);
    EXPECT_EQ(proc.MsgLanguage(), msSystem);
    EXPECT_EQ(proc.PreviewsParams(), prppShowResetButton | prppHardReset);
    EXPECT_TRUE(proc.DialogStrings().Count() == 0 && proc.DialogText().empty());
    EXPECT_FALSE(proc.OnPreview);
    // The font setter copies: the caller's font stays the caller's.
    plat::TFont font;
    font.SetName(u"Serif");
    font.SetSize(17);
    proc.SetPreviewFont(font);
    font.SetSize(5);
    EXPECT_EQ(proc.PreviewFont().Size(), 17);
    EXPECT_EQ(proc.PreviewFont().Name(), u"Serif");

    TIPDialogParams& p = proc.IPDialogParams();
    const auto expectStart = [&p](const char* when) {
        SCOPED_TRACE(when);
        for (int i = 0; i < TIPDialogParams::kPageIndexCount; ++i) EXPECT_EQ(p.PageIndex(i), -1);
        EXPECT_EQ(p.Values1, (std::array<int32_t, 11>{}));
        EXPECT_EQ(p.Matrix, (std::array<std::array<int32_t, 3>, 3>{{{0, 0, 0}, {0, 1, 0}, {0, 0, 0}}}));
        EXPECT_EQ(p.Value2, 0);
        for (const auto& pair : p.ColorPairs) {
            EXPECT_EQ(pair[0], (TQXRGB{0, 0, 0}));
            EXPECT_EQ(pair[1], (TQXRGB{255, 255, 255}));
        }
        EXPECT_EQ(p.Values3, (std::array<int32_t, 3>{0, 0, 0}));
        EXPECT_EQ(p.Values4, (std::array<int32_t, 2>{150, 150}));
        EXPECT_EQ(p.Color, (TQXRGB{255, 255, 255}));
        EXPECT_EQ(p.Values5, (std::array<int32_t, 6>{0, 1, 0, 0, 150, 150}));
        EXPECT_EQ(p.Double1, 1.7);
        EXPECT_EQ(p.Values6, (std::array<int32_t, 9>{1, 10, 10, 0, 0, 0, 1, 0, 0}));
        EXPECT_EQ(p.Double2, 1.0);
        EXPECT_EQ(p.Values7, (std::array<int32_t, 2>{1, 4}));
        EXPECT_TRUE(p.Flag);
        EXPECT_EQ(p.Preview().Size(), 0);
    };
    expectStart("created");

    // A saved preview goes when a page index is set, and with everything else on a reset.
    p.Preview().Write("preview", 7);
    p.SetPageIndex(2, 5);
    EXPECT_EQ(p.PageIndex(2), 5);
    EXPECT_EQ(p.Preview().Size(), 0);
    p.Preview().Write("preview", 7);
    p.Values1[3] = 9;
    p.Matrix[0][0] = 4;
    p.Matrix[1][1] = 0;
    p.ColorPairs[1][0] = TQXRGB{1, 2, 3};
    p.Values6[8] = 77;
    p.Double1 = 0;
    p.Flag = false;
    p.Reset();
    expectStart("reset");
}

// How many entries survive N saves, and how often OnSaveUndo fires, by limit. A negative limit
// keeps nothing, as 0 does.
TEST(VantrelProcUndo, LimitTable)
{
    struct Case {
        int32_t Limit;
        int32_t Saves;
        int32_t Entries;
        int32_t Events;
    };
    const Case cases[] = {{0, 3, 0, 0}, {-1, 3, 0, 0}, {-100, 1, 0, 0}, {1, 3, 1, 3}, {3, 2, 2, 2}, {3, 5, 3, 5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Limit);
        TQXBitmap b;
        Grey(b, 1);
        TVantrelProc proc(nullptr);
        proc.SetAttachedBitmap(&b);
        proc.SetUndoLimit(c.Limit);
        int events = 0;
        proc.OnSaveUndo = [&](plat::TObject*, TQXUndoSource s) {
            EXPECT_EQ(s, qxuImage);
            ++events;
        };
        for (int32_t i = 0; i < c.Saves; ++i) {
            b.Fill(i + 1);
            proc.SaveUndoWithCaption(u"step " + std::u16string(1, char16_t(u'0' + i)), qxuImage);
        }
        EXPECT_EQ(proc.GetUndoCount(), c.Entries);
        EXPECT_EQ(events, c.Events);
        proc.SaveRedo(qxuImage);
        proc.SaveRedo(qxuImage);
        EXPECT_EQ(proc.GetRedoCount(), std::min(std::max(c.Limit, 0), 2));
        if (c.Entries > 0) {
            // The oldest kept entry holds the state of the first save that was not pushed out.
            EXPECT_EQ(proc.GetUndoCaption(c.Entries - 1),
                      u"step " + std::u16string(1, char16_t(u'0' + c.Saves - c.Entries)));
        }
    }
}

// Positions count from the newest entry, GetUndoSource's index from the oldest; restoring keeps
// the entry, and each Undo(true) adds a redo entry.
TEST(VantrelProcUndo, PositionsRestoreAndRedo)
{
    TQXBitmap b;
    Grey(b, 10);
    TVantrelProc proc(nullptr);
    proc.SetAttachedBitmap(&b);
    proc.SetUndoLimit(5);
    proc.SaveUndoWithCaption(u"ten", qxuImage);
    b.Fill(20);
    proc.SaveUndoWithCaption(u"twenty", qxuImage);
    b.Fill(30);

    EXPECT_EQ(proc.GetUndoCaption(0), u"twenty");
    EXPECT_EQ(proc.GetUndoCaption(1), u"ten");
    EXPECT_EQ(proc.GetUndoCaption(2), u"");
    EXPECT_EQ(proc.GetUndoCaption(-1), u"");
    EXPECT_EQ(proc.GetUndoSource(0), qxuImage);
    EXPECT_EQ(proc.GetUndoSource(2), qxuUnknown);
    EXPECT_EQ(proc.GetUndoSource(-1), qxuUnknown);

    proc.Undo(true);
    EXPECT_EQ(b.GetPixel8(3, 2), 20);
    proc.Undo(true);
    EXPECT_EQ(b.GetPixel8(3, 2), 20);
    EXPECT_EQ(proc.GetUndoCount(), 2);
    EXPECT_EQ(proc.GetRedoCount(), 2);
    proc.RestoreUndoEntry(1, false);
    EXPECT_EQ(b.GetPixel8(0, 0), 10);
    EXPECT_EQ(proc.GetRedoCount(), 2);
    proc.Redo();  // the newest redo entry: the state before the second Undo
    EXPECT_EQ(b.GetPixel8(0, 0), 20);
    proc.RestoreRedoEntry(1);  // the older one: before the first Undo
    EXPECT_EQ(b.GetPixel8(0, 0), 30);
    proc.RestoreUndoEntry(7, false);  // outside: nothing
    EXPECT_EQ(b.GetPixel8(0, 0), 30);

    proc.DeleteUndo(1);
    EXPECT_EQ(proc.GetUndoCount(), 1);
    EXPECT_EQ(proc.GetUndoCaption(0), u"twenty");
    proc.DeleteUndo(5);
    proc.DropNewestUndo();
    proc.DropNewestUndo();
    EXPECT_FALSE(proc.CanUndo());
    proc.DropNewestRedo();
    EXPECT_EQ(proc.GetRedoCount(), 1);
    proc.ClearRedoList();
    EXPECT_FALSE(proc.CanRedo());
}

// Undo copies keep the alpha channel and the palette; images below 2 by 2 and kinds that need a
// view make no entry.
TEST(VantrelProcUndo, WhatIsSaved)
{
    TQXBitmap b(3, 2, qx8p);
    b.Fill(4);
    b.SetPaletteColor(4, 0x123456);
    b.SetAlpha(1, 1, 99);
    TVantrelProc proc(nullptr);
    proc.SetAttachedBitmap(&b);
    proc.SaveUndoWithCaption(u"a", qxuImage);
    b.Allocate(8, 8, qx24RGB);
    b.RemoveAlphaChannel(false, 0);
    proc.Undo(false);
    ASSERT_EQ(b.GetPixelFormat(), qx8p);
    EXPECT_EQ(b.GetWidth(), 3);
    EXPECT_EQ(b.GetAlpha(1, 1), 99);
    TQXRGB entry{};
    b.GetPaletteColor(4, entry);
    EXPECT_EQ(entry.r, 0x12);

    proc.ClearUndoList();
    for (TQXUndoSource s : {qxuSelection, qxuObject, qxuLayer, qxuFullLayer, qxuObjectsAndLayers, qxuUnknown})
        proc.SaveUndo(s);
    EXPECT_EQ(proc.GetUndoCount(), 0);

    TQXBitmap tiny(1, 5, qx8g);
    proc.SetAttachedBitmap(&tiny);
    int events = 0;
    proc.OnSaveUndo = [&](plat::TObject*, TQXUndoSource) { ++events; };
    proc.SaveUndoWithCaption(u"x", qxuImage);
    EXPECT_EQ(events, 0);
    proc.SaveUndo(qxuImage);  // the event fires, no entry is made
    EXPECT_EQ(events, 1);
    EXPECT_EQ(proc.GetUndoCount(), 0);
}

// The preview's flip and turn with AutoUndo on: one entry each with its caption, then progress
// 100 and OnFinishWork.
TEST(VantrelProcOperations, FlipAndRotateFrame)
{
    plat::TComponent owner(nullptr);
    auto* proc = new TVantrelProc(&owner);
    TQXBitmap b(5, 3, qx24RGB);
    b.Fill(0);
    b.SetPixel24(0, 0, TQXRGB{1, 2, 3});
    proc->SetAttachedBitmap(&b);
    proc->SetUndoLimit(4);
    std::vector<std::string> events;
    proc->OnProgress = [&](plat::TObject*, int32_t p) {
        if (p == 100) events.push_back("100");
    };
    proc->OnFinishWork = [&](plat::TObject* s) {
        EXPECT_EQ(s, proc);
        events.push_back("finish");
    };
    proc->Flip(0);
    EXPECT_EQ(b.GetPixel24(4, 0).r, 3);
    proc->Rotate(-90, false, 0, -1);
    proc->Rotate(12.5, true, 1, -1);
    EXPECT_EQ(proc->GetUndoCaption(2), u"Flip");
    EXPECT_EQ(proc->GetUndoCaption(1), u"Rotate -90.00");
    EXPECT_EQ(proc->GetUndoCaption(0), u"Rotate 12.50");
    EXPECT_EQ(events, (std::vector<std::string>{"100", "finish", "100", "finish", "100", "finish"}));
    proc->Undo(false);  // the state before the last turn: the quarter-turned image
    EXPECT_EQ(b.GetWidth(), 3);
    EXPECT_EQ(b.GetHeight(), 5);
    EXPECT_EQ(b.GetPixel24(2, 4).r, 3);
    proc->RestoreUndoEntry(2, false);  // before the flip
    EXPECT_EQ(b.GetPixel24(0, 0).r, 3);
}

// Scaling through the processor: -1 keeps the aspect ratio, the current size does nothing, and
// both sides negative leave the image whole (the routine has no size to give).
TEST(VantrelProcOperations, ResampleSizesAndCaptions)
{
    TQXBitmap b(400, 300, qx24RGB);
    b.Fill(0x0000FF);
    plat::TComponent owner(nullptr);
    auto* proc = new TVantrelProc(&owner);
    proc->SetAttachedBitmap(&b);
    proc->SetUndoLimit(5);
    int finishes = 0;
    proc->OnFinishWork = [&](plat::TObject*) { ++finishes; };
    proc->Resample(400, 300, rfTriangle);
    EXPECT_EQ(proc->GetUndoCount(), 0);
    proc->Resample(-1, -1, rfTriangle);
    EXPECT_EQ(b.GetWidth(), 400);
    EXPECT_EQ(b.GetHeight(), 300);
    EXPECT_EQ(b.GetPixel24(10, 10).r, 255);
    proc->Resample(200, -1, rfLanczos3);
    EXPECT_EQ(b.GetWidth(), 200);
    EXPECT_EQ(b.GetHeight(), 150);
    EXPECT_EQ(proc->GetUndoCaption(0), u"Resample 200, -1");
    EXPECT_EQ(finishes, 2);  // the scaling's and the operation's
    proc->Resample(0, -7, rfNone);
    EXPECT_EQ(b.GetWidth(), 200);
    EXPECT_EQ(b.GetHeight(), 7);
    TQXBitmap other;
    proc->ResampleTo(other, 20, 0, rfTriangle);
    EXPECT_EQ(other.GetWidth(), 20);
    EXPECT_EQ(other.GetHeight(), 7);
    EXPECT_EQ(b.GetWidth(), 200);
}

// Canvas, crop, clear and fill: what the new area takes, the palette and alpha carried along,
// the captions.
TEST(VantrelProcOperations, CanvasCropClearAndFill)
{
    TQXBitmap b(4, 2, qx8p);
    b.SetPaletteColor(3, 0x00FF00);
    b.Fill(3);
    plat::TComponent owner(nullptr);
    auto* proc = new TVantrelProc(&owner);
    proc->SetAttachedBitmap(&b);
    proc->SetUndoLimit(10);
    proc->SetBackground(9);
    proc->ImageResize(8, 6, 1, 1, 0);
    ASSERT_EQ(b.GetWidth(), 8);
    EXPECT_EQ(b.GetPixel8(0, 0), 9);
    EXPECT_EQ(b.GetPixel8(2, 2), 3);
    EXPECT_EQ(b.GetAlpha(0, 0), 0);
    EXPECT_EQ(b.GetAlpha(3, 3), 255);
    EXPECT_EQ(proc->GetUndoCaption(0), u"ImageResize 8,6");

    proc->CropTransparentBorder();  // back to the opaque 4 by 2, no undo entry
    EXPECT_EQ(b.GetWidth(), 4);
    EXPECT_EQ(b.GetHeight(), 2);
    EXPECT_EQ(proc->GetUndoCount(), 1);

    proc->Crop(3, 0, 1, 1);  // right before left: unchanged
    EXPECT_EQ(b.GetWidth(), 4);
    proc->Crop(2, 1, 5, 1);  // partly outside: background and transparent there
    ASSERT_EQ(b.GetWidth(), 4);
    ASSERT_EQ(b.GetHeight(), 1);
    EXPECT_EQ(b.GetPixel8(1, 0), 3);
    EXPECT_EQ(b.GetPixel8(2, 0), 9);
    EXPECT_EQ(b.GetAlpha(3, 0), 0);
    TQXRGB entry{};
    b.GetPaletteColor(3, entry);
    EXPECT_EQ(entry.g, 255);
    EXPECT_EQ(proc->GetUndoCaption(0), u"Crop 2, 1, 5, 1");

    proc->Clear();
    EXPECT_EQ(b.GetPixel8(0, 0), 9);
    EXPECT_EQ(proc->GetUndoCaption(0), u"Crop 2, 1, 5, 1");  // one row high: no undo entry

    TQXBitmap bits(10, 3, qx1g);
    bits.Fill(0);
    proc->SetAttachedBitmap(&bits);
    proc->Fill(0x010000);  // red 1: bits set
    EXPECT_EQ(bits.GetScanline(2)[0], 0xFF);
    EXPECT_EQ(proc->GetUndoCaption(0), u"Fill (1, 0, 0)");
    proc->Fill(0x00FFFF);  // red 0: bits cleared
    EXPECT_EQ(bits.GetScanline(1)[1] & 0xC0, 0);
}

// Colour operations change to qx24RGB first when allowed, reduce below 3 colours to 1 bit (with
// the black and white palette handed back) and leave the image alone above 1024.
TEST(VantrelProcOperations, GreyAndColourReduction)
{
    TQXBitmap b(16, 8, qx8p);
    for (int i = 0; i < 256; ++i) b.SetPaletteColor(i, uint32_t(i) << 16);  // reds
    for (int32_t y = 0; y < 8; ++y)
        for (int32_t x = 0; x < 16; ++x) b.SetPixel8(x, y, uint8_t(x * 16));
    TVantrelProc proc(nullptr);
    proc.SetAttachedBitmap(&b);
    proc.SetAutoUndo(true);
    proc.SetUndoLimit(8);
    proc.ConvertToGray();
    ASSERT_EQ(b.GetPixelFormat(), qx24RGB);
    const TQXRGB p = b.GetPixel24(15, 3);
    EXPECT_EQ(p.r, p.g);
    EXPECT_EQ(p.g, p.b);
    EXPECT_EQ(p.r, 240 * 21 / 100);
    EXPECT_EQ(proc.GetUndoCaption(0), u"ConvertToGray");

    TQXBitmap colours(32, 32, qx24RGB);
    for (int32_t y = 0; y < 32; ++y)
        for (int32_t x = 0; x < 32; ++x) colours.SetPixel24(x, y, TQXRGB{uint8_t(x * 8), uint8_t(y * 8), 77});
    TQXBitmap copy;
    copy.Assign(&colours);
    proc.SetAttachedBitmap(&colours);
    proc.ConvertTo(2000, false);
    EXPECT_EQ(proc.GetUndoCaption(0), u"ConvertTo 2000");
    EXPECT_EQ(colours.GetPixel24(31, 31).b, 248);
    proc.ConvertTo(4, false);
    EXPECT_EQ(colours.GetPixelFormat(), qx24RGB);
    std::vector<uint32_t> seen;
    for (int32_t y = 0; y < 32; ++y)
        for (int32_t x = 0; x < 32; ++x) {
            const TQXRGB c = colours.GetPixel24(x, y);
            const uint32_t packed = uint32_t(c.b) | uint32_t(c.g) << 8 | uint32_t(c.r) << 16;
            if (std::find(seen.begin(), seen.end(), packed) == seen.end()) seen.push_back(packed);
        }
    EXPECT_LE(seen.size(), 4u);

    TQXRGB palette[2] = {{1, 2, 3}, {4, 5, 6}};
    proc.SetAttachedBitmap(&copy);
    proc.ConvertToPalette(0, palette, true);  // nothing for 0
    EXPECT_EQ(copy.GetPixelFormat(), qx24RGB);
    proc.ConvertToPalette(2, palette, true);
    EXPECT_EQ(copy.GetPixelFormat(), qx1g);
    EXPECT_EQ(palette[0].r, 0);
    EXPECT_EQ(palette[1].g, 255);
    EXPECT_EQ(proc.GetUndoCaption(0), u"ConvertToPalette");
}

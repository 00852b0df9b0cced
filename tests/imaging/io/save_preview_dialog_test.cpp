// The save-options preview dialog, shown by TVantrelIO::DoPreviews and driven through the
// responder as a person would: pages offered, previews, OK, Apply and Cancel.
#include "imaging/io/save_preview_dialog.h"

#include "imaging/core/qxbitmap.h"
#include "imaging/core/qxkutils_palettedialog.h"
#include "imaging/io/vantrelio.h"
#include "imaging/io/vantrelio_registry.h"
#include "imaging/io/vantrelmio.h"
#include "imaging/views/vantrelmview.h"
#include "imaging/views/vantrelview.h"
#include "platform/comctrls.h"
#include "platform/ui/ui_fixture.h"
#include "platform/ui_extctrls.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <set>
#include <string>

namespace {

using namespace imaging;
using namespace uitest_fixture;

// Answers the preview dialog with the test's script (Cancel when none) and the palette dialog
// with its own (Cancel when none).
struct DialogResponder : TScriptResponder {
    // Set by Run before each DoPreviews call, or assigned directly as the grid test does. It runs
    // while the preview dialog is modal, so tests record what they see into captured locals and
    // assert on them after DoPreviews returns.
    std::function<void(TQXPreviewsDialog&)> script;
    std::function<void(TVantrelPaletteDialog&)> palette;
    // Counts only preview dialogs, not palette dialogs. A test that shows several dialogs resets
    // it itself, as the page-offering loop does for each case.
    int previewsShown = 0;
    // Every modal form is logged into the inherited calls list. The PNG background test counts
    // "ChooseColor" entries in that same list, so both kinds of entry share it.
    void ModalShown(TForm* form) override
    {
        calls.push_back("ModalShown");
        if (auto* d = dynamic_cast<TQXPreviewsDialog*>(form)) {
            ++previewsShown;
            if (script) script(*d);
            // The fallback click comes after the script, so a script that already pressed OK,
            // Escape or Cancel keeps its result. A point five pixels in lands inside the button.
            if (d->ModalResult() == mrNone) uitest::Click(d->Button2, 5, 5);
        } else if (auto* p = dynamic_cast<TVantrelPaletteDialog*>(form)) {
            if (palette) palette(*p);
            // Same fallback for the palette dialog: a script that clicked an entry has already
            // closed it, so Cancel is pressed only when nothing was chosen.
            if (p->ModalResult() == mrNone) uitest::Click(p->CancelButton(), 5, 5);
        }
    }
};

// Reads the number at the start of a size label such as "18432 bytes". Each character is narrowed
// to char, which keeps ASCII digits exact. std::stoll stops at the space, so the " bytes" suffix
// is ignored. The suffix check flags a label that shows something other than a size; a caption
// that doesn't start with digits makes stoll throw.
int64_t BytesOf(TLabel* label)
{
    const WideString& text = label->Caption();
    const std::string s(text.begin(), text.end());
    EXPECT_NE(s.find(" bytes"), std::string::npos) << s;
    return std::stoll(s);
}

// Switches pages by clicking the tab header rather than setting ActivePage, so the page control's
// own change handling runs, which the restore-on-page-change test depends on. An ASSERT here
// returns only from this helper, not from the calling test.
void ClickTab(TQXPreviewsDialog& d, TTabSheet* sheet)
{
    const TRect r = d.PageControl1->TabRect(sheet);
    // A zero-width rectangle would put the click outside any tab; the check stops before clicking.
    ASSERT_GT(r.Width(), 0);
    uitest::Click(d.PageControl1, r.Left + 3, r.Top + 5);
    ASSERT_EQ(d.PageControl1->ActivePage(), sheet);
}

void ClickOK(TQXPreviewsDialog& d)
{
    // Button1 is the OK button, as the tests that expect DoPreviews to return true after this
    // click show.
    uitest::Click(d.Button1, 5, 5);
}

// One dialog fixture per test. The responder is declared before the scope that installs it, so it
// is built first and destroyed last. The image I/O object starts with no owner.
class PreviewDialog : public ::testing::Test {
protected:
    DialogResponder responder;
    ScopedResponder scope{&responder};
    TVantrelIO io{nullptr};

    // Fills a 96 x 64 24-bit image. For example, pixel (10, 2) gets bytes 22, 8 and (140 ^ 80) =
    // 220. The third channel mixes x*y*7 with x<<3, giving well over 256 colours, which the BMP
    // reduction test asserts.
    void SetUp() override
    {
        // Smooth gradients with fine detail: thousands of colours, and JPEG sizes that follow
        // the quality.
        TQXBitmap& b = *io.Bitmap();
        ASSERT_TRUE(b.Allocate(96, 64, qx24RGB));
        for (int y = 0; y < b.GetHeight(); ++y) {
            uint8_t* row = b.GetScanline(y);
            for (int x = 0; x < b.GetWidth(); ++x) {
                row[3 * x] = static_cast<uint8_t>(x * 2 + y);
                row[3 * x + 1] = static_cast<uint8_t>(y * 4);
                row[3 * x + 2] = static_cast<uint8_t>((x * y * 7) ^ (x << 3));
            }
        }
        // English messages make the caption comparisons below exact. Eight bits and three samples
        // match the bitmap's qx24RGB format.
        io.SetMsgLanguage(msEnglish);
        io.Params().BitsPerSample = 8;
        io.Params().SamplesPerPixel = 3;
    }

    // Returns whatever DoPreviews returns. The tests expect true after OK and false after Cancel
    // or Escape, even when Apply already wrote values.
    bool Run(uint16_t pages, std::function<void(TQXPreviewsDialog&)> script)
    {
        responder.script = std::move(script);
        return io.DoPreviews(pages);
    }
};

TEST_F(PreviewDialog, PagesOfferedAndTheFileTypesPageActive)
{
    // fileType picks which page opens active. compact picks the simplified dialog, whose JPEG,
    // TIFF and GIF tabs are the "2" sheets instead of the "1" sheets; the other formats share one
    // sheet between both styles.
    struct Case {
        uint16_t pages;
        int32_t fileType;
        bool compact;
        bool shown;
        std::vector<std::string> tabs;  // visible tabs, in order
        std::string active;
    } cases[] = {
        {qxdpFileTypePage, qxftICO, true, false, {}, ""},
        {qxdpFileTypePage, qxftJPEG, true, true, {"TabSheetJPEG2"}, "TabSheetJPEG2"},
        {qxdpFileTypePage, qxftJ2K, true, true, {"TabSheetJ20001"}, "TabSheetJ20001"},
        {qxdpAllPages, qxftPNG, true, true,
         {"TabSheetJPEG2", "TabSheetTIFF2", "TabSheetGIF2", "TabSheetBMP1", "TabSheetPCX1", "TabSheetPNG1",
          "TabSheetTGA1", "TabSheetJ20001"},
         "TabSheetPNG1"},
        {qxdpAllPages, qxftTIFF, false, true,
         {"TabSheetJPEG1", "TabSheetTIFF1", "TabSheetGIF1", "TabSheetBMP1", "TabSheetPCX1", "TabSheetPNG1",
          "TabSheetTGA1", "TabSheetJ20001"},
         "TabSheetTIFF1"},
        {qxppBMP | qxppGIF, qxftGIF, false, true, {"TabSheetGIF1", "TabSheetBMP1"}, "TabSheetGIF1"},
    };
    // The same io object is reused across cases, so file type and dialog style are set again for
    // each case.
    for (const Case& c : cases) {
        const std::string what = std::to_string(c.pages) + " type " + std::to_string(c.fileType);
        io.Params().FileType = c.fileType;
        io.SetSimplifiedParamsDialogs(c.compact);
        responder.previewsShown = 0;
        std::vector<std::string> tabs;
        std::string active;
        int height = 0;
        // Only tabs with TabVisible count; hidden sheets stay in the page list but are left out of
        // tabs.
        Run(c.pages, [&](TQXPreviewsDialog& d) {
            for (int i = 0; i < d.PageControl1->PageCount(); ++i)
                if (TTabSheet* s = d.PageControl1->Pages(i); s->TabVisible())
                    tabs.emplace_back(s->Name().begin(), s->Name().end());
            const WideString& name = d.PageControl1->ActivePage()->Name();
            active.assign(name.begin(), name.end());
            height = d.PageControl1->Height();
            // The active sheet must fill exactly the page control's display area in both styles.
            EXPECT_EQ(d.PageControl1->ActivePage()->BoundsRect(), d.PageControl1->DisplayRect()) << what;
            // Form height is 360 in the compact style and 450 in the full one; the page control is
            // then 122 or 245 high, checked after the run.
            EXPECT_EQ(d.Height(), c.compact ? 360 : 450) << what;
        });
        EXPECT_EQ(responder.previewsShown, c.shown ? 1 : 0) << what;
        EXPECT_EQ(tabs, c.tabs) << what;
        EXPECT_EQ(active, c.active) << what;
        if (c.shown) {
            EXPECT_EQ(height, c.compact ? 122 : 245) << what;
        }
    }
}

TEST_F(PreviewDialog, FormAndCaptionsInTheMessageLanguage)
{
    io.Params().FileType = qxftPNG;
    io.SetSimplifiedParamsDialogs(false);
    // With the Apply flag set, Apply (Button4) is visible but starts disabled because nothing has
    // been edited yet.
    io.SetPreviewsParams(qxppApplyButton);
    TForm* announced = nullptr;
    // The event has fired with the dialog by the time the script runs, so announced already points
    // at it.
    io.OnIOPreview = [&](TObject*, TForm* form) { announced = form; };
    Run(qxdpAllPages, [&](TQXPreviewsDialog& d) {
        EXPECT_EQ(announced, &d);
        EXPECT_EQ(d.Caption(), u"Parameters Preview");
        EXPECT_EQ(d.ClientWidth(), 527);
        EXPECT_EQ(d.ClientHeight(), 425);
        EXPECT_EQ(d.BorderStyle(), bsDialog);
        EXPECT_EQ(d.LabelN(1)->Caption(), u"Original:");
        EXPECT_EQ(d.LabelN(16)->Caption(), u"of");
        EXPECT_EQ(d.GroupBox1->Caption(), u" Scanned document info ");
        EXPECT_EQ(d.CheckBox1->Caption(), u"Compression:");
        // The GIF page's check box has the colon, the PNG page's has none.
        EXPECT_EQ(d.CheckBox5->Caption(), u"Interlaced:");
        EXPECT_EQ(d.CheckBox6->Caption(), u"Interlaced");
        EXPECT_EQ(d.PaletteCancelCaption(), u"&Cancel");
        EXPECT_TRUE(d.Button4->Visible());
        EXPECT_FALSE(d.Button4->Enabled());
        EXPECT_FALSE(d.chkLockPreview->Checked());
        // Preview (Button3) is enabled because the preview lock is off.
        EXPECT_TRUE(d.Button3->Enabled());
        // "MS Sans Serif" shows as a face the system has.
        EXPECT_TRUE(FontInstalled(PresentFontName(d.Font().Name())));
    });
}

// The TIFF compression lists offer LZW only while TIFFLZWCompressHook is set. The global is saved
// first and restored at the end so later tests see the encoder again.
TEST_F(PreviewDialog, TIFFCompressionListFollowsTheLZWEncoder)
{
    io.Params().FileType = qxftTIFF;
    io.Params().TIFFCompression = 5;  // LZW
    io.SetSimplifiedParamsDialogs(false);
    const TTIFFLZWCompressProc hook = TIFFLZWCompressHook;
    ASSERT_NE(hook, nullptr);
    for (bool withLZW : {true, false}) {
        TIFFLZWCompressHook = withLZW ? hook : nullptr;
        int entries = 0;
        WideString shown;
        Run(qxdpFileTypePage, [&](TQXPreviewsDialog& d) {
            entries = d.ComboBox2->Items().Count();
            EXPECT_EQ(d.ComboBox16->Items().Count(), entries);
            shown = d.ComboBox2->Text();
        });
        // Nine entries with LZW, eight without. The stored code 5 then shows as PACKBITS, because
        // the list has no LZW entry to select.
        EXPECT_EQ(entries, withLZW ? 9 : 8);
        EXPECT_EQ(shown, withLZW ? u"LZW" : u"PACKBITS");
    }
    TIFFLZWCompressHook = hook;
}

// Colour depth and photometric combos drive each other. Choosing B/W switches photometric to
// BlackIsZero, but choosing CMYK afterwards leaves the colours at 16M and writes four 8-bit
// samples.
TEST_F(PreviewDialog, FullTIFFColoursAndPhotometricFollowEachOther)
{
    io.Params().FileType = qxftTIFF;
    io.Params().TIFFPhotometric = 2;  // RGB
    io.SetSimplifiedParamsDialogs(false);
    EXPECT_TRUE(Run(qxdpFileTypePage, [&](TQXPreviewsDialog& d) {
        EXPECT_EQ(d.ComboBox4->Text(), u"16M");
        d.ComboBox4->Select(0);  // B/W
        EXPECT_EQ(d.ComboBox3->Text(), u"BLACKISZERO/Gray");
        d.ComboBox3->Select(5);  // CMYK
        EXPECT_EQ(d.ComboBox4->Text(), u"16M");
        // List index 8 writes compression code 9, so the list position and the stored code differ.
        d.ComboBox2->Select(8);  // ZIP (with the LZW encoder the list has 9 entries)
        d.Edit4->SetText(u"scan");
        d.Edit7->SetText(u"2");
        ClickOK(d);
    }));
    const TQXIOParams& p = io.Params();
    EXPECT_EQ(p.TIFFPhotometric, 5);
    EXPECT_EQ(p.SamplesPerPixel, 4);
    EXPECT_EQ(p.BitsPerSample, 8);
    EXPECT_EQ(p.TIFFCompression, 9);
    EXPECT_EQ(p.TIFFDocumentName, "scan");
    EXPECT_EQ(p.TIFFPageNumber, 2);
    EXPECT_EQ(p.FileType, qxftTIFF);
}

// OK writes the active page's working copies and the page's file type.
TEST_F(PreviewDialog, OKWritesTheActivePageAndItsFileType)
{
    // Each case edits the controls of one page and then presses OK. The fields written and the
    // file type written are checked against the page's working copy.
    struct Case {
        const char* page;
        int32_t fileType;  // chooses the active page
        bool compact;
        std::function<void(TQXPreviewsDialog&)> edit;
        std::function<void(const TQXIOParams&)> check;
        int32_t writtenType;
    } cases[] = {
        {"JPEG compact", qxftJPEG, true, [](TQXPreviewsDialog& d) { d.Edit16->SetText(u"33"); },
         [](const TQXIOParams& p) { EXPECT_EQ(p.JPEGQuality, 33); }, qxftJPEG},
        {"JPEG full", qxftJPEG, false,
         [](TQXPreviewsDialog& d) {
             d.TrackBar13->SetPosition(80);
             d.ComboBox1->Select(2);
             d.ComboBox13->Select(1);
             d.CheckBox3->SetChecked(true);
             d.Edit23->SetText(u"5");
         },
         [](const TQXIOParams& p) {
             EXPECT_EQ(p.JPEGQuality, 80);
             EXPECT_EQ(p.JPEGDCTMethod, 2);
             EXPECT_EQ(p.JPEGColorSpace, 1);
             EXPECT_TRUE(p.JPEGProgressive);
             EXPECT_EQ(p.JPEGSmooth, 5);
         },
         qxftJPEG},
        {"TIFF compact G4", qxftTIFF, true, [](TQXPreviewsDialog& d) { d.ComboBox16->Select(4); },
         [](const TQXIOParams& p) {
             EXPECT_EQ(p.TIFFCompression, 4);
             EXPECT_EQ(p.BitsPerSample, 1);
             EXPECT_EQ(p.SamplesPerPixel, 1);
             EXPECT_EQ(p.TIFFPhotometric, 1);
         },
         qxftTIFF},
        {"TIFF compact 256 drops fax", qxftTIFF, true,
         [](TQXPreviewsDialog& d) {
             d.ComboBox16->Select(4);
             d.ComboBox17->Select(2);
         },
         [](const TQXIOParams& p) {
             EXPECT_EQ(p.TIFFCompression, 0);
             EXPECT_EQ(p.BitsPerSample, 8);
             EXPECT_EQ(p.SamplesPerPixel, 1);
         },
         qxftTIFF},
        {"GIF full", qxftGIF, false,
         [](TQXPreviewsDialog& d) {
             d.ComboBox5->Select(3);
             d.CheckBox5->SetChecked(true);
             d.Edit12->SetText(u"25");
             d.Edit9->SetText(u"2");
         },
         [](const TQXIOParams& p) {
             EXPECT_EQ(p.BitsPerSample, 4);
             EXPECT_TRUE(p.GIFInterlaced);
             EXPECT_EQ(p.GIFDelayTime, 25);
             EXPECT_EQ(p.GIFImageIndex, 2);
             EXPECT_EQ(p.ImageIndex, 2);
         },
         qxftGIF},
        {"BMP", qxftBMP, true,
         [](TQXPreviewsDialog& d) {
             d.ComboBox6->Select(1);
             d.ComboBox7->Select(4);  // 16M (32bit) writes what 16M writes
         },
         [](const TQXIOParams& p) {
             EXPECT_EQ(p.BMPCompression, 1);
             EXPECT_EQ(p.BitsPerSample, 8);
             EXPECT_EQ(p.SamplesPerPixel, 3);
         },
         qxftBMP},
        {"PCX", qxftPCX, true,
         [](TQXPreviewsDialog& d) {
             d.ComboBox8->Select(1);
             d.ComboBox9->Select(1);
         },
         [](const TQXIOParams& p) {
             EXPECT_TRUE(p.PCXCompression);
             EXPECT_EQ(p.BitsPerSample, 4);
             EXPECT_EQ(p.SamplesPerPixel, 1);
         },
         qxftPCX},
        {"PNG", qxftPNG, false,
         [](TQXPreviewsDialog& d) {
             d.ComboBox10->Select(1);
             d.ComboBox11->Select(2);
             d.ComboBox12->Select(9);
             d.CheckBox6->SetChecked(true);
         },
         [](const TQXIOParams& p) {
             EXPECT_EQ(p.BitsPerSample, 8);
             EXPECT_EQ(p.SamplesPerPixel, 1);
             EXPECT_EQ(p.PNGFilter, 2);
             EXPECT_EQ(p.PNGCompression, 9);
             EXPECT_TRUE(p.PNGInterlaced);
         },
         qxftPNG},
        {"TGA", qxftTGA, false,
         [](TQXPreviewsDialog& d) {
             d.ComboBox14->Select(0);
             d.CheckBox1->SetChecked(true);
             d.Edit13->SetText(u"job");
             d.Edit14->SetText(u"id");
         },
         [](const TQXIOParams& p) {
             EXPECT_EQ(p.BitsPerSample, 1);
             EXPECT_EQ(p.SamplesPerPixel, 1);
             EXPECT_TRUE(p.TGACompressed);
             EXPECT_EQ(p.TGAJobName, "job");
             EXPECT_EQ(p.TGAImageID, "id");
         },
         qxftTGA},
        {"JPEG 2000", qxftJP2, false,
         [](TQXPreviewsDialog& d) {
             d.Edit15->SetText(u"250");
             d.ComboBox15->Select(0);
         },
         [](const TQXIOParams& p) {
             EXPECT_DOUBLE_EQ(p.J2000Rate, 0.25);
             EXPECT_EQ(p.J2000ColorSpace, 0);
             EXPECT_EQ(p.SamplesPerPixel, 1);
             EXPECT_EQ(p.BitsPerSample, 8);
         },
         qxftJ2K},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.page);
        // Defaults are restored and 8 x 3 is set again so nothing written by an earlier case leaks
        // into the next.
        io.Params().SetDefaultParams();
        io.Params().BitsPerSample = 8;
        io.Params().SamplesPerPixel = 3;
        io.Params().FileType = c.fileType;
        io.SetSimplifiedParamsDialogs(c.compact);
        EXPECT_TRUE(Run(qxdpAllPages, [&](TQXPreviewsDialog& d) {
            c.edit(d);
            ClickOK(d);
        }));
        c.check(io.Params());
        EXPECT_EQ(io.Params().FileType, c.writtenType);
    }
}

// Apply writes the working copy into io at once, disables itself until the next edit and keeps the
// dialog open (ModalResult stays mrNone). Escape then cancels, so the run returns false while 40
// stays written.
TEST_F(PreviewDialog, ApplyWritesAndStaysOpenCancelWritesNothing)
{
    io.Params().FileType = qxftJPEG;
    io.Params().JPEGQuality = 75;
    io.SetPreviewsParams(qxppApplyButton);
    EXPECT_FALSE(Run(qxdpFileTypePage, [&](TQXPreviewsDialog& d) {
        d.Edit16->SetText(u"40");
        EXPECT_TRUE(d.Button4->Enabled());
        uitest::Click(d.Button4, 5, 5);
        EXPECT_EQ(io.Params().JPEGQuality, 40);
        EXPECT_FALSE(d.Button4->Enabled());
        EXPECT_EQ(d.ModalResult(), mrNone);
        d.Edit16->SetText(u"20");  // not applied: Cancel drops it
        uitest::PressKey(d.Edit16, VK_ESCAPE);
    }));
    EXPECT_EQ(io.Params().JPEGQuality, 40);

    // With no preview flags, Apply is hidden. Cancel writes neither the quality nor a file type.
    io.SetPreviewsParams(0);
    EXPECT_FALSE(Run(qxdpFileTypePage, [&](TQXPreviewsDialog& d) {
        EXPECT_FALSE(d.Button4->Visible());
        d.Edit16->SetText(u"90");
        uitest::Click(d.Button2, 5, 5);
    }));
    EXPECT_EQ(io.Params().JPEGQuality, 40);
    EXPECT_EQ(io.Params().FileType, qxftJPEG);
}

// Label 74 shows the raw size, 96 * 3 * 64 = 18432 bytes. Label 76 shows the encoded JPEG size,
// which grows with quality. The decoded result is shown in Vantrel2 at the source size.
TEST_F(PreviewDialog, JPEGPreviewSizeFollowsTheQualityAndShowsTheDecodedImage)
{
    io.Params().FileType = qxftJPEG;
    io.Params().JPEGQuality = 10;
    const TCursor before = Screen()->Cursor();
    Run(qxdpFileTypePage, [&](TQXPreviewsDialog& d) {
        // One preview is made on opening, whatever the lock.
        const int64_t at10 = BytesOf(d.LabelN(76));
        EXPECT_EQ(BytesOf(d.LabelN(74)), int64_t{96 * 3} * 64);
        EXPECT_EQ(d.Vantrel2->GetIO()->Params().FileType, qxftJPEG);
        TQXBitmap* shown = d.Vantrel2->GetCurrentQXBitmap();
        EXPECT_EQ(shown->GetWidth(), 96);
        EXPECT_EQ(shown->GetHeight(), 64);
        // Lock off: a change waits for Preview.
        d.Edit16->SetText(u"100");
        EXPECT_EQ(BytesOf(d.LabelN(76)), at10);
        uitest::Click(d.Button3, 5, 5);
        EXPECT_GT(BytesOf(d.LabelN(76)), at10);
        // After Preview finishes, the progress bar is back at 0 and the screen cursor is the one
        // from before.
        EXPECT_EQ(d.ProgressBar1->Position(), 0);
        EXPECT_EQ(Screen()->Cursor(), before);
        // Lock on: every change previews at once.
        d.chkLockPreview->SetChecked(true);
        // With the lock on, Preview is disabled because every change already previews.
        EXPECT_FALSE(d.Button3->Enabled());
        const int64_t at100 = BytesOf(d.LabelN(76));
        d.TrackBar2->SetPosition(10);
        // Quality 10 gives the same size as on opening, so encoding the same input twice gives
        // equal sizes.
        EXPECT_EQ(BytesOf(d.LabelN(76)), at10);
        EXPECT_LT(at10, at100);
    });
}

// Requires the source to have more than 256 colours, so a 256-colour result proves reduction
// happened. Afterwards the source bitmap must still be 24-bit, since the preview works on its own
// result.
TEST_F(PreviewDialog, BMPPreviewAt256ColoursReducesTheResult)
{
    io.Params().FileType = qxftBMP;
    std::set<uint32_t> sourceColours;
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 96; ++x) {
            const TQXRGB c = io.Bitmap()->GetPixelRGB(x, y);
            sourceColours.insert(uint32_t(c.r) << 16 | uint32_t(c.g) << 8 | c.b);
        }
    ASSERT_GT(sourceColours.size(), 256u);
    Run(qxdpFileTypePage, [&](TQXPreviewsDialog& d) {
        d.chkLockPreview->SetChecked(true);
        d.ComboBox7->Select(2);  // 256
        TQXBitmap* result = d.Vantrel2->GetCurrentQXBitmap();
        std::set<uint32_t> colours;
        for (int y = 0; y < result->GetHeight(); ++y)
            for (int x = 0; x < result->GetWidth(); ++x) {
                const TQXRGB c = result->GetPixelRGB(x, y);
                colours.insert(uint32_t(c.r) << 16 | uint32_t(c.g) << 8 | c.b);
            }
        EXPECT_LE(colours.size(), 256u);
        EXPECT_GT(colours.size(), 16u);
        // The uncompressed 8-bit file: headers, 1024 palette bytes and 96 x 64 pixels.
        EXPECT_GE(BytesOf(d.LabelN(42)), 96 * 64 + 1024);
    });
    // The source image was left as it was.
    EXPECT_EQ(io.Bitmap()->GetPixelFormat(), qx24RGB);
}

// Edits go straight into the working copy. Leaving the page without Apply refills the controls
// from the block's value, 66, and no OK leaves io unchanged.
TEST_F(PreviewDialog, ChangingPagesWithoutApplyRestoresTheBlocksValues)
{
    io.Params().FileType = qxftJPEG;
    io.Params().JPEGQuality = 66;
    Run(qxdpAllPages, [&](TQXPreviewsDialog& d) {
        d.Edit16->SetText(u"12");
        EXPECT_EQ(d.Working().JPEGQuality, 12);
        ClickTab(d, d.TabSheetTIFF2);
        ClickTab(d, d.TabSheetJPEG2);
        EXPECT_EQ(d.Edit16->Text(), u"66");
        EXPECT_EQ(d.TrackBar2->Position(), 66);
    });
    EXPECT_EQ(io.Params().JPEGQuality, 66);
}

// The dialog is activated again when a window it opened closes: the choices made so far stay,
// and the palette dialog is offered only the entries the result's palette holds.
TEST_F(PreviewDialog, ReactivationKeepsChoicesAndThePaletteDialogSeesOnlyHeldEntries)
{
    // A 2-bit, one-sample GIF source makes the opening preview palette hold exactly 4 entries.
    io.Params().FileType = qxftGIF;
    io.Params().BitsPerSample = 2;
    io.Params().SamplesPerPixel = 1;
    io.SetSimplifiedParamsDialogs(false);
    int highlightedPastFour = 0, highlightedInside = -1;
    TQXRGB entry3{}, picked{};
    // Palette cells are 16 pixels wide, so entry n is hit at x = n*16+5. Entry 8 lies past the 4
    // held entries and highlights nothing (-1). Entry 3 at x = 53 is hovered and clicked.
    responder.palette = [&](TVantrelPaletteDialog& p) {
        uitest::MouseMove(&p, 8 * 16 + 5, 5);  // entry 8: past the 4 the palette holds
        highlightedPastFour = p.HighlightedIndex();
        uitest::MouseMove(&p, 3 * 16 + 5, 5);
        highlightedInside = p.HighlightedIndex();
        uitest::Click(&p, 3 * 16 + 5, 5);
    };
    EXPECT_TRUE(Run(qxdpFileTypePage, [&](TQXPreviewsDialog& d) {
        // The opening preview made a 4-entry palette; 256 colours are chosen but not previewed.
        ASSERT_EQ(d.Vantrel2->GetIO()->Params().Palette.size(), 4u);
        // Index 7 means 8 bits (256 colours), set in the working copy but not previewed, so the
        // palette stays at 4 entries.
        d.ComboBox5->Select(7);
        d.CheckBox4->SetChecked(true);
        entry3 = d.Vantrel2->GetIO()->Params().Palette[3];
        // Panel3 opens the palette dialog for the transparent colour. After it closes, the preview
        // dialog is active again and the depth and checkbox choices must still be there.
        uitest::Click(d.Panel3, 5, 5);
        picked = d.Working().GIFTranspColor;
        EXPECT_EQ(d.ComboBox5->ItemIndex(), 7);
        EXPECT_TRUE(d.CheckBox4->Checked());
        EXPECT_EQ(d.Working().GIFBitsPerSample, 8);
        ClickOK(d);
    }));
    EXPECT_EQ(highlightedPastFour, -1);
    EXPECT_EQ(highlightedInside, 3);
    EXPECT_EQ(io.Params().BitsPerSample, 8);
    EXPECT_TRUE(io.Params().GIFTranspFlag);
    EXPECT_EQ(picked, entry3);
    EXPECT_EQ(io.Params().GIFTranspColor, entry3);
}

// With 16M colours there is no palette, so Panel1 opens the colour dialog, which the script
// responder answers with red. After a B/W preview, choosing 256 colours without previewing leaves
// a 2-entry palette for the palette dialog.
TEST_F(PreviewDialog, PNGBackgroundFromThePaletteOrTheColourDialog)
{
    io.Params().FileType = qxftPNG;
    io.SetSimplifiedParamsDialogs(false);
    int paletteShown = 0;
    responder.palette = [&](TVantrelPaletteDialog& p) {
        ++paletteShown;
        uitest::MouseMove(&p, 5 * 16 + 5, 5);  // past the two black-and-white entries
        EXPECT_EQ(p.HighlightedIndex(), -1);
        uitest::MouseMove(&p, 1 * 16 + 5, 5);
        uitest::Click(&p, 1 * 16 + 5, 5);
    };
    EXPECT_TRUE(Run(qxdpFileTypePage, [&](TQXPreviewsDialog& d) {
        // 16M: no palette, the colour dialog answers (clRed from the script responder).
        uitest::Click(d.Panel1, 5, 5);
        EXPECT_EQ(d.Working().PNGBackground.r, 255);
        EXPECT_EQ(d.Working().PNGBackground.g, 0);
        // B/W previewed: a 2-entry palette; then 256 chosen without a preview.
        d.ComboBox10->Select(0);
        uitest::Click(d.Button3, 5, 5);
        d.ComboBox10->Select(1);
        uitest::Click(d.Panel1, 5, 5);
        ClickOK(d);
    }));
    // One palette dialog and one colour dialog in total. The background picked from entry 1 is
    // black or white, whichever order the B/W palette has.
    EXPECT_EQ(paletteShown, 1);
    EXPECT_EQ(std::count(responder.calls.begin(), responder.calls.end(), "ChooseColor"), 1);
    const TQXRGB bg = io.Params().PNGBackground;
    EXPECT_TRUE((bg.r == 0 && bg.g == 0 && bg.b == 0) || (bg.r == 255 && bg.g == 255 && bg.b == 255))
        << int(bg.r) << "," << int(bg.g) << "," << int(bg.b);
}

// GIF depths outside 1..8 have no entry in the colour list: the previous choice stays.
TEST_F(PreviewDialog, GIFDepthOutsideTheListKeepsThePreviousChoice)
{
    // A 4-bit palette TIFF shows as 16 colours on the GIF page. After Apply writes 16 bits from
    // the TIFF page, the GIF list has no 16-bit entry and keeps showing 16. OK on the GIF page
    // then writes 4 bits and GIF.
    io.Params().FileType = qxftTIFF;
    io.Params().BitsPerSample = 4;
    io.Params().SamplesPerPixel = 1;
    io.Params().TIFFPhotometric = 3;  // palette
    io.SetSimplifiedParamsDialogs(false);
    io.SetPreviewsParams(qxppApplyButton);
    EXPECT_TRUE(Run(qxdpAllPages, [&](TQXPreviewsDialog& d) {
        ClickTab(d, d.TabSheetGIF1);
        EXPECT_EQ(d.ComboBox5->Text(), u"16");
        ClickTab(d, d.TabSheetTIFF1);
        d.ComboBox4->Select(3);  // 65536: 16 bits
        uitest::Click(d.Button4, 5, 5);
        ASSERT_EQ(io.Params().BitsPerSample, 16);
        ClickTab(d, d.TabSheetGIF1);
        EXPECT_EQ(d.ComboBox5->Text(), u"16");
        ClickOK(d);
    }));
    EXPECT_EQ(io.Params().BitsPerSample, 4);
    EXPECT_EQ(io.Params().FileType, qxftGIF);
}

// When the host's handler sets handled, DoPreviews returns true without showing any dialog.
TEST_F(PreviewDialog, HandledByTheHostShowsNothing)
{
    int asked = 0;
    io.OnDoPreviews = [&](TObject*, bool& handled) {
        ++asked;
        handled = true;
    };
    EXPECT_TRUE(io.DoPreviews(qxdpAllPages));
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(responder.previewsShown, 0);
}

// The multi-image reader edits the parameter block of one grid image, chosen by index, and shows
// that image in Vantrel1.
TEST_F(PreviewDialog, GridImagesBlockIsEditedThroughTheMultiImageReader)
{
    auto grid = std::make_unique<TVantrelMView>(nullptr);
    TVantrelMIO mio(nullptr);
    mio.SetAttachedMView(grid.get());
    grid->InsertImage(0);
    grid->SetImageBitmap(0, io.Bitmap());
    ASSERT_NE(mio.GetParams(0), nullptr);
    mio.GetParams(0)->FileType = qxftJPEG;
    mio.GetParams(0)->JPEGQuality = 70;
    mio.SetMsgLanguage(msEnglish);
    responder.script = [&](TQXPreviewsDialog& d) {
        EXPECT_EQ(d.Vantrel1->GetCurrentQXBitmap()->GetWidth(), 96);
        d.Edit16->SetText(u"21");
        ClickOK(d);
    };
    EXPECT_TRUE(mio.DoPreviews(0, qxdpFileTypePage));
    EXPECT_EQ(mio.GetParams(0)->JPEGQuality, 21);
    EXPECT_EQ(responder.previewsShown, 1);
    // Index 3 has no image in the grid, so DoPreviews returns false and shows no dialog.
    EXPECT_FALSE(mio.DoPreviews(3, qxdpAllPages));
    EXPECT_EQ(responder.previewsShown, 1);
}

// Not a timing assertion: prints how long one preview of a large image takes.
TEST(PreviewDialogTiming, LargeImageRecompute)
{
    // Not a fixture test, so it installs its own responder for its scope.
    DialogResponder responder;
    ScopedResponder scope(&responder);
    TVantrelIO io(nullptr);
    // A 4000 x 3000 24-bit image, 36 million bytes, filled with a byte pattern so both encoders do
    // real work.
    ASSERT_TRUE(io.Bitmap()->Allocate(4000, 3000, qx24RGB));
    for (int y = 0; y < 3000; ++y) {
        uint8_t* row = io.Bitmap()->GetScanline(y);
        for (int x = 0; x < 4000 * 3; ++x) row[x] = static_cast<uint8_t>((x * 7) ^ y);
    }
    io.Params().FileType = qxftJPEG;
    io.Params().JPEGQuality = 75;
    responder.script = [&](TQXPreviewsDialog& d) {
        for (const auto& [sheet, what] : {std::pair{d.TabSheetJPEG2, "JPEG"}, std::pair{d.TabSheetBMP1, "BMP"}}) {
            // ClickTab is used only when the sheet isn't already active. UpdatePreview is then
            // timed directly, without waiting for a click on Preview.
            if (d.PageControl1->ActivePage() != sheet) ClickTab(d, sheet);
            const auto start = std::chrono::steady_clock::now();
            d.UpdatePreview();
            const auto ms =
                std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
            std::printf("preview of 4000 x 3000 (%s): %lld ms\n", what, static_cast<long long>(ms));
        }
    };
    io.DoPreviews(qxdpAllPages);
    EXPECT_EQ(responder.previewsShown, 1);
}

}  // namespace

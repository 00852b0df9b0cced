/*
 * Exercises the two ways the program extracts images: "Extract && Save" writes straight to a
 * picked folder, and the preview is filled by the Process button or the list's Extract entry, all
 * on small PDFs that MakePdf builds in each test's dir. Most tests start the program, add rows
 * with AppendRow, queue the responder's answers (folder, picker, dialog button, callbacks run
 * inside a modal window or dialog), click, and then check cells, save report, log and written
 * files, often through ImageMagick. Some call SaveOneImage and DeliverToPreview directly with a
 * pair of engine objects, one finding decoded images and one kept ones, to reach cases where the
 * two disagree. The last tests check that the two libraries agree on the byte limit and when
 * TImageFolder removes a folder it made.
 */
#include "app_fixture.h"
#include "app/preview_form.h"
#include "imaging/codecs/codec_limits.h"
#include "imaging/views/vantrelmview.h"
#include "pdf/core/limits.h"
#include "pdf/core/ostrada.h"
#include "pdf/images/image.h"
#include "shared/fax_fixtures.h"

using namespace app_fixture;

class ExtractAndSave : public AppTest {
protected:
    // True when identify can read the file. The path goes into the shell unquoted, so it must hold
    // no spaces or shell characters.
    static bool Identify(const fs::path& p)
    {
        return std::system(("/usr/bin/identify " + p.string() + " >/dev/null 2>&1").c_str()) == 0;
    }
};

TEST_F(ExtractAndSave, WritesStoredJpegUnchangedAndDecodedImagesAsBmp)
{
    Start();
    // The 24 x 16 JPEG goes first and the 5 x 4 RGB picture second, so image 1 is written as .jpg
    // and image 2 as .bmp.
    const PdfImage jpeg = JpegImage(dir, 24, 16);
    WriteBytes(dir / "report.pdf", MakePdf({jpeg, RgbImage(5, 4)}));
    const fs::path out = dir / "out";
    fs::create_directory(out);
    Main().AppendRow(Wide((dir / "report.pdf").string()), 1, u"");
    responder.folder = Wide(out.string());
    Main().BitBtnExtractNsave->Click();

    EXPECT_EQ(Cell(0, qsapp::rcImages), "2");
    EXPECT_EQ(Cell(0, qsapp::rcStatus), "Done!");
    EXPECT_EQ(Panel(1), "Status: Complete.");
    EXPECT_EQ(Main().LastSaveReport().Written, 2);
    EXPECT_EQ(Main().LastSaveReport().Failed, 0);
    EXPECT_TRUE(responder.Logged("MessageDlg: Image(s) saved successfully. Open output folder?"));
    EXPECT_FALSE(responder.Logged("ShellExecute"));  // answered No
    // The stored JPEG must come out byte for byte, not re-encoded.
    EXPECT_EQ(ReadBytes(out / "report" / "report1.jpg"), jpeg.data);
    ASSERT_TRUE(fs::exists(out / "report" / "report2.bmp"));
    EXPECT_TRUE(Identify(out / "report" / "report2.bmp"));
    const fs::path rgb = dir / "back.rgb";
    // Raw rgb output at depth 8 has no header, just three bytes a pixel. That is the layout in
    // which it is compared with RgbImage's source data.
    ASSERT_EQ(std::system(("/usr/bin/convert " + (out / "report" / "report2.bmp").string() + " -depth 8 rgb:" +
                           rgb.string()).c_str()), 0);
    EXPECT_EQ(ReadBytes(rgb), RgbImage(5, 4).data);
    // Once the run ends, the button is enabled again and the progress bar is hidden.
    EXPECT_TRUE(Main().BitBtnExtractNsave->Enabled());
    EXPECT_FALSE(Main().ProgressBar1->Visible());
}

TEST_F(ExtractAndSave, RowsSharingAFolderNameGetTheirOwnAndAMissingFileFails)
{
    Start();
    fs::create_directories(dir / "one");
    fs::create_directories(dir / "two");
    WriteBytes(dir / "one" / "scan.pdf", MakePdf({RgbImage(3, 3)}));
    // scan.pdf and Scan.pdf differ only in case, and the second row still gets "Scan (2)".
    // gone.pdf is listed and then deleted, so its row fails while the other two rows still write.
    WriteBytes(dir / "two" / "Scan.pdf", MakePdf({RgbImage(3, 3)}));
    WriteBytes(dir / "gone.pdf", MakePdf({RgbImage(3, 3)}));
    for (const char* f : {"one/scan.pdf", "two/Scan.pdf", "gone.pdf"}) Main().AppendRow(Wide((dir / f).string()), 1, u"");
    fs::remove(dir / "gone.pdf");
    const fs::path out = dir / "out";
    fs::create_directory(out);
    responder.folder = Wide(out.string());
    Main().BitBtnExtractNsave->Click();

    EXPECT_TRUE(fs::exists(out / "scan" / "scan1.bmp"));
    EXPECT_TRUE(fs::exists(out / "Scan (2)" / "Scan1.bmp"));
    EXPECT_EQ(Cell(2, qsapp::rcStatus), "Failed");
    EXPECT_EQ(Main().LastSaveReport().Written, 2);
    EXPECT_EQ(Main().LastSaveReport().Failed, 1);
    // Any failure replaces the success question with a message giving the failed count.
    EXPECT_FALSE(responder.Logged("MessageDlg: Image(s) saved successfully"));
    EXPECT_TRUE(responder.Logged("MessageDlg: 1 image(s) could not be saved"));
}

TEST_F(ExtractAndSave, AFolderThatCannotBeMadeIsReportedAndCancelChangesNothing)
{
    Start();
    WriteBytes(dir / "r.pdf", MakePdf({RgbImage(3, 3)}));
    Main().AppendRow(Wide((dir / "r.pdf").string()), 1, u"");
    // With the picker cancelled nothing runs: the row keeps "Ready" and "?".
    responder.pickFolder = false;
    Main().BitBtnExtractNsave->Click();
    EXPECT_EQ(Cell(0, qsapp::rcStatus), "Ready");
    EXPECT_EQ(Cell(0, qsapp::rcImages), "?");

    // A plain file stands where the row's folder would be made.
    const fs::path out = dir / "out";
    fs::create_directory(out);
    // The file named r blocks the folder out/r, so the row's one image cannot be written.
    WriteBytes(out / "r", "in the way");
    responder.pickFolder = true;
    responder.folder = Wide(out.string());
    Main().BitBtnExtractNsave->Click();
    EXPECT_EQ(Main().LastSaveReport().Failed, 1);
    EXPECT_EQ(Cell(0, qsapp::rcStatus), "Failed");
    EXPECT_TRUE(responder.Logged("MessageDlg: 1 image(s) could not be saved"));
}

TEST_F(ExtractAndSave, ARunLocksTheListCommandsUntilItEnds)
{
    Start();
    WriteBytes(dir / "r.pdf", MakePdf({RgbImage(3, 3)}));
    Main().AppendRow(Wide((dir / "r.pdf").string()), 1, u"");
    responder.folder = Wide(dir.string());
    std::vector<bool> enabled;
    // The callback runs while the run's closing dialog is up, so the run has not ended yet. It
    // collects seven flags: five buttons, then Remove1 and Clearall1.
    responder.onDlg = [&] {
        // Still inside the run: the list cannot change under it.
        for (plat::TControl* c : {static_cast<plat::TControl*>(Main().BitBtnAddFiles),
                                  static_cast<plat::TControl*>(Main().BitBtn5), static_cast<plat::TControl*>(Main().BitBtn6),
                                  static_cast<plat::TControl*>(Main().BitBtnExtractNsave),
                                  static_cast<plat::TControl*>(Main().BitBtnProcessPdf)})
            enabled.push_back(c->Enabled());
        Main().ListView1->SetItemIndex(0);
        // RemoveFile on the selected row must change nothing while the run holds the list.
        Main().RemoveFile();
        // Called as opening the popup would call it, so the menu entries are set for the running
        // state.
        Main().PopupMenu2Popup(nullptr);
        enabled.push_back(Main().Remove1->Enabled());
        enabled.push_back(Main().Clearall1->Enabled());
    };
    Main().BitBtnExtractNsave->Click();
    // All seven are disabled, and the single remaining row shows that RemoveFile removed nothing.
    EXPECT_EQ(enabled, std::vector<bool>(7, false));
    EXPECT_EQ(Main().ListView1->Items().Count(), 1);
    EXPECT_TRUE(Main().BitBtnAddFiles->Enabled());
    EXPECT_FALSE(Main().Running());
}

TEST_F(ExtractAndSave, AnExceptionEndingARunStillRestoresTheWindow)
{
    Start();
    WriteBytes(dir / "r.pdf", MakePdf({RgbImage(3, 3)}));
    Main().AppendRow(Wide((dir / "r.pdf").string()), 1, u"");
    responder.folder = Wide(dir.string());
    // The throw leaves from inside the run's closing dialog, so the run ends by exception rather
    // than returning.
    responder.onDlg = [] { throw std::runtime_error("disk gone"); };
    // The handler is called directly, so the exception reaches EXPECT_THROW.
    EXPECT_THROW(Main().BitBtnExtractNsaveClick(nullptr), std::runtime_error);
    EXPECT_FALSE(Main().Running());
    EXPECT_TRUE(Main().BitBtnExtractNsave->Enabled());
    EXPECT_TRUE(Main().BitBtnAddFiles->Enabled());
    EXPECT_FALSE(Main().ProgressBar1->Visible());
}

TEST_F(ExtractAndSave, FaxImagesGoOutAsTiffFromTheKeptData)
{
    Start();
    const int w = 64, h = 40;
    const std::vector<uint8_t> page = faxtest::MakePage(w, h, 7);
    const std::string fax = faxtest::EncodeFax(page, w, h, -1);
    const PdfImage image{"/Width 64 /Height 40 /ColorSpace /DeviceGray /BitsPerComponent 1 /Filter /CCITTFaxDecode "
                         "/DecodeParms << /K -1 /Columns 64 /Rows 40 >>",
                         fax};
    WriteBytes(dir / "fax.pdf", MakePdf({image}));
    Main().AppendRow(Wide((dir / "fax.pdf").string()), 1, u"");
    responder.folder = Wide(dir.string());
    Main().BitBtnExtractNsave->Click();
    EXPECT_EQ(Main().LastSaveReport().Failed, 0);
    // A fax image is written as .tif under the PDF's own folder.
    const fs::path tif = dir / "fax" / "fax1.tif";
    ASSERT_TRUE(fs::exists(tif));
    // The format has no newline, so the buffer must read exactly "64 40".
    FILE* p = ::popen(("/usr/bin/identify -format '%w %h' " + tif.string()).c_str(), "r");
    char size[64] = {};
    ASSERT_NE(p, nullptr);
    EXPECT_NE(std::fgets(size, sizeof size, p), nullptr);
    ::pclose(p);
    EXPECT_STREQ(size, "64 40");
    // PBM keeps 1 = black in byte-padded rows, as the page is.
    ASSERT_EQ(std::system(("/usr/bin/convert " + tif.string() + " " + (dir / "fax.pbm").string()).c_str()), 0);
    // After the P4 header come 40 rows of 8 bytes each (64 bits), exactly the bytes of page.
    EXPECT_EQ(ReadBytes(dir / "fax.pbm"), "P4\n64 40\n" + std::string(page.begin(), page.end()));
}

TEST_F(ExtractAndSave, SaveAsFillsThePreviewAndItsOriginalSaveKeepsTheStoredJpeg)
{
    Start();
    const PdfImage jpeg = JpegImage(dir, 24, 16);
    WriteBytes(dir / "report.pdf", MakePdf({jpeg, RgbImage(5, 4)}));
    WriteBytes(dir / "gone.pdf", MakePdf({RgbImage(5, 4)}));
    Main().AppendRow(Wide((dir / "report.pdf").string()), 1, u"");
    Main().AppendRow(Wide((dir / "gone.pdf").string()), 1, u"");
    fs::remove(dir / "gone.pdf");
    Main().BitBtnProcessPdf->Click();

    qsapp::TFormExtractView& preview = *qsapp::FormExtractView;
    // The Process click shows the preview modally, and the log records that.
    EXPECT_TRUE(responder.Logged("Modal: "));
    imaging::TVantrelMView& grid = *preview.VantrelMView1;
    // gone.pdf, deleted after being listed, gives no images and fails the report. report.pdf's two
    // images fill the grid, with the first current.
    ASSERT_EQ(grid.GetImageCount(), 2);
    EXPECT_EQ(Utf8(grid.GetImageBottomText(0)->Caption()), "\\report\\report1.jpg");
    EXPECT_EQ(Utf8(grid.GetImageBottomText(1)->Caption()), "\\report\\report2.bmp");
    EXPECT_EQ(grid.CurrentIndex(), 0);
    EXPECT_EQ(Cell(0, qsapp::rcStatus), "Done!");
    EXPECT_EQ(Cell(1, qsapp::rcStatus), "Failed");
    EXPECT_EQ(Main().LastSaveReport().Failed, 1);
    EXPECT_TRUE(Main().BitBtnProcessPdf->Enabled());

    // "Original" writes the PDF's own JPEG data, not a decoded and re-encoded copy.
    fs::create_directories(dir / "out");
    responder.folder = Wide((dir / "out").string());
    // SaveOriginal writes each grid image in its own format into the picked folder, under the
    // grid's "\folder\file" names.
    preview.SaveOriginal(false);
    EXPECT_EQ(preview.LastSave().Failed, 0);
    EXPECT_EQ(ReadBytes(dir / "out" / "report" / "report1.jpg"), jpeg.data);
    // The PDF engine's own extraction tool, built beside the tests, writes the same bytes.
    const fs::path tool =
        fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "bench" / "bench_pdf_extract";
    if (fs::exists(tool)) {
        const std::string cmd = tool.string() + " --mode 2 --out " + (dir / "tool").string() + " " +
                                (dir / "report.pdf").string() + " >/dev/null";
        ASSERT_EQ(std::system(cmd.c_str()), 0);
        // The tool names its file 1.jpg inside the report folder, and its bytes must equal the
        // preview's saved JPEG.
        EXPECT_EQ(ReadBytes(dir / "out" / "report" / "report1.jpg"), ReadBytes(dir / "tool" / "report" / "1.jpg"));
    }
    EXPECT_TRUE(fs::exists(dir / "out" / "report" / "report2.bmp"));

    // A second run replaces the grid's images rather than adding to them.
    Main().BitBtnProcessPdf->Click();
    EXPECT_EQ(grid.GetImageCount(), 2);
}

TEST_F(ExtractAndSave, ListExtractFillsThePreviewFromTheSelectedRowOnly)
{
    Start();
    WriteBytes(dir / "first.pdf", MakePdf({RgbImage(3, 3)}));
    WriteBytes(dir / "second.pdf", MakePdf({RgbImage(4, 2), JpegImage(dir, 8, 8)}));
    Main().AppendRow(Wide((dir / "first.pdf").string()), 1, u"");
    Main().AppendRow(Wide((dir / "second.pdf").string()), 1, u"");
    // Row 1 is selected, and the Extract entry works on that row alone.
    Main().ListView1->SetSelected(Row(1));
    Main().Extract1->Click();
    EXPECT_TRUE(responder.Logged("Modal: "));
    imaging::TVantrelMView& grid = *qsapp::FormExtractView->VantrelMView1;
    ASSERT_EQ(grid.GetImageCount(), 2);
    EXPECT_EQ(Utf8(grid.GetImageBottomText(0)->Caption()), "\\second\\second1.bmp");
    EXPECT_EQ(Utf8(grid.GetImageBottomText(1)->Caption()), "\\second\\second2.jpg");
    EXPECT_EQ(Cell(0, qsapp::rcStatus), "Ready");
    EXPECT_EQ(Cell(1, qsapp::rcStatus), "Done!");
    EXPECT_TRUE(Main().BitBtnProcessPdf->Enabled());
}

TEST_F(ExtractAndSave, CommandLineYesShowsThePreviewWithTheFileImagesAndClosingItEnds)
{
    WriteBytes(dir / "one.pdf", MakePdf({RgbImage(3, 2), JpegImage(dir, 8, 8)}));
    // Starting with a path is the command-line start, and FormActivate adds that file as the row.
    Start((dir / "one.pdf").string());
    Main().FormActivate(nullptr);
    // Set before the timer step, which is where the question is asked.
    responder.dlgAnswer = plat::mrYes;
    Main().Timer1Timer(nullptr);
    EXPECT_TRUE(responder.Logged("MessageDlg: Preview image(s) before saving?"));
    // Answering Yes asks for no folder. The preview opens instead, and closing it ends the
    // program.
    EXPECT_FALSE(responder.Logged("SelectFolder"));
    EXPECT_TRUE(responder.Logged("Modal: "));
    imaging::TVantrelMView& grid = *qsapp::FormExtractView->VantrelMView1;
    ASSERT_EQ(grid.GetImageCount(), 2);
    EXPECT_EQ(Utf8(grid.GetImageBottomText(0)->Caption()), "\\one\\one1.bmp");
    EXPECT_EQ(Utf8(grid.GetImageBottomText(1)->Caption()), "\\one\\one2.jpg");
    EXPECT_TRUE(plat::Application()->Terminated());
    plat::Application()->ResetTerminated();
}

TEST_F(ExtractAndSave, AnEndingProgramStopsTheRunWithoutAskingAnything)
{
    Start();
    WriteBytes(dir / "r.pdf", MakePdf({RgbImage(3, 3), RgbImage(3, 3)}));
    Main().AppendRow(Wide((dir / "r.pdf").string()), 1, u"");
    responder.folder = Wide(dir.string());
    // The program is already ending when the click comes, so the run stops before the second image
    // and asks nothing.
    plat::Application()->Terminate();
    Main().BitBtnExtractNsave->Click();
    // Reset right after the click, so the checks below and later tests see a program that is not
    // ending.
    plat::Application()->ResetTerminated();
    EXPECT_FALSE(fs::exists(dir / "r" / "r2.bmp"));
    EXPECT_FALSE(responder.Logged("MessageDlg"));
    EXPECT_TRUE(Main().BitBtnExtractNsave->Enabled());
}

// The two engine objects of a row disagree when one of them lacks image l: each is loaded here
// from its own file so that one has fewer images than the other.
TEST_F(ExtractAndSave, AnImageTheKeepingObjectLacksComesFromTheDecodedOneAndOneTheDecodingLacksFails)
{
    // Each block loads the two objects from different files, so one of them lacks image 2.
    Start();
    WriteBytes(dir / "two.pdf", MakePdf({RgbImage(3, 3), RgbImage(5, 4)}));
    WriteBytes(dir / "one.pdf", MakePdf({JpegImage(dir, 8, 8)}));
    auto load = [&](pdf::TOstrada& o, const char* file, int32_t mode) {
        ASSERT_EQ(o.LoadFromFile(Wide((dir / file).string()), u""), 1);
        o.SetFindImagesMode(mode);
        o.FindImages();
    };
    const fs::path out = dir / "out";
    fs::create_directory(out);
    // SaveOneImage is given the folder to make and a path without an extension. The kind of image
    // then decides the extension, as the .jpg and .bmp checks show.
    const plat::WideString folder = Wide((out / "r").string());
    qsapp::TFormExtractView& preview = *qsapp::FormExtractView;
    {
        pdf::TTalvanePDFLibrary0912 a, b;
        load(a, "two.pdf", pdf::fimObjectsDecoded);
        load(b, "one.pdf", pdf::fimObjectsKept);
        // Image 1 leaves B's JPEG selected; image 2, which B lacks, must not take its type.
        ASSERT_TRUE(qsapp::SaveOneImage(a, b, 1, folder + u"/r1", folder));
        // B holds a JPEG at image 1, so image 1 is written as B's stored JPEG.
        EXPECT_TRUE(fs::exists(out / "r" / "r1.jpg"));
        ASSERT_TRUE(qsapp::SaveOneImage(a, b, 2, folder + u"/r2", folder));
        EXPECT_FALSE(fs::exists(out / "r" / "r2.jpg"));
        // Image 2 comes from A's decoded picture as a BMP, with the same pixels as the 5 x 4
        // source.
        ASSERT_TRUE(fs::exists(out / "r" / "r2.bmp"));
        ASSERT_EQ(std::system(("/usr/bin/convert " + (out / "r" / "r2.bmp").string() + " -depth 8 rgb:" +
                               (dir / "r2.rgb").string()).c_str()), 0);
        EXPECT_EQ(ReadBytes(dir / "r2.rgb"), RgbImage(5, 4).data);

        // The grid is emptied, so index 1 is the second image delivered here.
        preview.ClearImages();
        ASSERT_TRUE(qsapp::DeliverToPreview(preview, a, b, 1, u"\\r\\r1", false));
        ASSERT_TRUE(qsapp::DeliverToPreview(preview, a, b, 2, u"\\r\\r2", false));
        EXPECT_EQ(Utf8(preview.VantrelMView1->GetImageBottomText(1)->Caption()), "\\r\\r2.bmp");
    }
    {
        pdf::TTalvanePDFLibrary0912 a, b;
        load(a, "one.pdf", pdf::fimObjectsDecoded);
        load(b, "two.pdf", pdf::fimObjectsKept);
        ASSERT_TRUE(qsapp::SaveOneImage(a, b, 1, folder + u"/s1", folder));
        // A lacks image 2: nothing is written, neither A's image 1 nor B's image 2.
        EXPECT_FALSE(qsapp::SaveOneImage(a, b, 2, folder + u"/s2", folder));
        // All three possible extensions are checked, so no file of any kind appears for s2.
        for (const char* ext : {".bmp", ".jpg", ".tif"}) EXPECT_FALSE(fs::exists(out / "r" / ("s2" + std::string(ext))));
        const int before = preview.VantrelMView1->GetImageCount();
        EXPECT_FALSE(qsapp::DeliverToPreview(preview, a, b, 2, u"\\r\\s2", false));
        // A failed delivery adds nothing to the grid.
        EXPECT_EQ(preview.VantrelMView1->GetImageCount(), before);
    }
}

TEST_F(ExtractAndSave, ListExtractInCommandLineModeLeavesTheSelectionAndCompactPanelAndEnds)
{
    WriteBytes(dir / "one.pdf", MakePdf({RgbImage(3, 2), RgbImage(2, 2)}));
    WriteBytes(dir / "two.pdf", MakePdf({RgbImage(4, 4)}));
    Start((dir / "one.pdf").string());
    // FormActivate adds one.pdf as row 0 in command-line mode. two.pdf is appended as row 1 and
    // selected.
    Main().FormActivate(nullptr);
    Main().AppendRow(Wide((dir / "two.pdf").string()), 1, u"");
    Main().ListView1->SetSelected(Row(1));
    const std::string countLabel = Utf8(Main().LabelImageCount->Caption());
    const int bar2 = Main().ProgressBar2->Position();
    int selectionEvents = 0;
    // Counts selection events, so the run must extract without moving the selection.
    Main().ListView1->OnSelectItem = [&](plat::TObject*, plat::TListItem*, bool) { ++selectionEvents; };
    Main().Extract1->Click();
    EXPECT_EQ(selectionEvents, 0);
    EXPECT_EQ(Main().ListView1->Selected(), Row(1));
    EXPECT_EQ(Utf8(Main().LabelImageCount->Caption()), countLabel);
    EXPECT_EQ(Main().ProgressBar2->Position(), bar2);
    // The grid holds only two.pdf's one image.
    EXPECT_EQ(qsapp::FormExtractView->VantrelMView1->GetImageCount(), 1);
    EXPECT_EQ(Cell(0, qsapp::rcStatus), "Ready");
    EXPECT_EQ(Cell(1, qsapp::rcStatus), "Done!");
    // In this mode, even an extract from the list ends the program.
    EXPECT_TRUE(plat::Application()->Terminated());
    plat::Application()->ResetTerminated();
}

TEST_F(ExtractAndSave, DctDataThatIsNoJpegIsNeverWrittenAsItIs)
{
    Start();
    // Bytes that are no JPEG at all, and a start marker with one more marker and no frame header.
    const std::string cases[] = {"1234", std::string("\xFF\xD8\xFF\xE0", 4)};
    for (size_t k = 0; k < std::size(cases); ++k) {
        const std::string& data = cases[k];
        SCOPED_TRACE(k);
        const std::string name = "bogus" + std::to_string(k);
        const PdfImage bogus{"/Width 4 /Height 3 /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /DCTDecode", data};
        WriteBytes(dir / (name + ".pdf"), MakePdf({bogus}));
        // The list is cleared, so each case runs on exactly one row.
        Main().ListView1->Items().Clear();
        Main().AppendRow(Wide((dir / (name + ".pdf")).string()), 1, u"");
        const fs::path out = dir / ("out" + std::to_string(k));
        fs::create_directories(out);
        responder.folder = Wide(out.string());
        // Both roads run on the same row: Extract && Save writes to out, and Process fills the
        // preview, whose SaveOriginal then writes to previewOut.
        Main().BitBtnExtractNsave->Click();
        Main().BitBtnProcessPdf->Click();
        const fs::path previewOut = dir / ("preview" + std::to_string(k));
        fs::create_directories(previewOut);
        responder.folder = Wide(previewOut.string());
        qsapp::FormExtractView->SaveOriginal(false);
        // Whatever each road made of it, a file it reports as written is a picture, never the
        // stored bytes. (Data that reaches no pixel is a failed image: the preview may hold
        // nothing to save.)
        const auto& preview = qsapp::FormExtractView->LastSave();
        // Each road's file is paired with how many images that road reports as written: the save
        // report's Written, and the preview save's Attempted minus Failed.
        for (const auto& [file, reportedWritten] :
             {std::pair{out / name / (name + "1.jpg"), Main().LastSaveReport().Written},
              std::pair{previewOut / name / (name + "1.jpg"), preview.Attempted - preview.Failed}}) {
            SCOPED_TRACE(file.string());
            if (reportedWritten > 0) {
                ASSERT_TRUE(fs::exists(file));
                EXPECT_NE(ReadBytes(file), data);
                EXPECT_TRUE(Identify(file));
            } else {
                // When nothing is reported written, a file may exist there only if it does not
                // hold the stored bytes.
                EXPECT_FALSE(fs::exists(file) && ReadBytes(file) == data);
            }
        }
    }
}

TEST_F(ExtractAndSave, AnImageTheGridCannotReadNamesNothingAndCountsAsFailed)
{
    Start();
    // Fax data of no columns: the kept object still wraps it as a TIFF, which the grid's reader
    // refuses, so the stream adds no image.
    const PdfImage broken{"/Width 64 /Height 40 /ColorSpace /DeviceGray /BitsPerComponent 1 /Filter /CCITTFaxDecode "
                          "/DecodeParms << /K -1 /Columns 0 /Rows 40 >>",
                          std::string(64, '\xff')};
    WriteBytes(dir / "mixed.pdf", MakePdf({RgbImage(3, 3), broken, RgbImage(4, 4)}));
    {
        pdf::TTalvanePDFLibrary0912 kept;
        // The kept object is checked alone first. It finds all three images and saves image 2 as a
        // non-empty stream, so the failure below comes from the grid refusing that stream.
        ASSERT_EQ(kept.LoadFromFile(Wide((dir / "mixed.pdf").string()), u""), 1);
        kept.SetFindImagesMode(pdf::fimObjectsKept);
        ASSERT_EQ(kept.FindImages(), 3);
        plat::TMemoryStream tiff;
        ASSERT_EQ(kept.SelectImage(kept.ImageID(2)), 1);
        EXPECT_EQ(kept.ImageType(), 3);
        ASSERT_EQ(kept.SaveImageToStream(tiff), 1);
        ASSERT_GT(tiff.Size(), 0);
    }
    Main().AppendRow(Wide((dir / "mixed.pdf").string()), 1, u"");
    Main().BitBtnProcessPdf->Click();
    imaging::TVantrelMView& grid = *qsapp::FormExtractView->VantrelMView1;
    std::vector<std::string> names;
    for (int i = 0; i < grid.GetImageCount(); ++i) names.push_back(Utf8(grid.GetImageBottomText(i)->Caption()));
    EXPECT_EQ(Cell(0, qsapp::rcImages), "3");
    // The grid skips image 2, yet image 3 keeps its own number. The row still counts three images
    // but shows Failed.
    EXPECT_EQ(names, (std::vector<std::string>{"\\mixed\\mixed1.bmp", "\\mixed\\mixed3.bmp"}));
    EXPECT_EQ(Main().LastSaveReport().Failed, 1);
    EXPECT_EQ(Cell(0, qsapp::rcStatus), "Failed");
}

TEST_F(ExtractAndSave, SaveAsKeepsEveryImageOfPdfsThatShareAName)
{
    Start();
    fs::create_directories(dir / "a");
    fs::create_directories(dir / "b");
    WriteBytes(dir / "a" / "two.pdf", MakePdf({RgbImage(3, 3), RgbImage(4, 4)}));
    WriteBytes(dir / "b" / "two.pdf", MakePdf({RgbImage(5, 5)}));
    Main().AppendRow(Wide((dir / "a" / "two.pdf").string()), 1, u"");
    Main().AppendRow(Wide((dir / "b" / "two.pdf").string()), 1, u"");
    // Both rows are named two.pdf, from different folders. Process puts all three images into one
    // grid.
    Main().BitBtnProcessPdf->Click();

    qsapp::TFormExtractView& preview = *qsapp::FormExtractView;
    imaging::TVantrelMView& grid = *preview.VantrelMView1;
    ASSERT_EQ(grid.GetImageCount(), 3);
    // The second PDF's images get the folder "two (2)", as "Extract && Save" names it.
    EXPECT_EQ(Utf8(grid.GetImageBottomText(0)->Caption()), "\\two\\two1.bmp");
    EXPECT_EQ(Utf8(grid.GetImageBottomText(1)->Caption()), "\\two\\two2.bmp");
    EXPECT_EQ(Utf8(grid.GetImageBottomText(2)->Caption()), "\\two (2)\\two1.bmp");

    const fs::path out = dir / "out";
    fs::create_directory(out);
    responder.folder = Wide(out.string());
    // SaveOriginal writes one file per image: two in "two" and one in "two (2)", with no name
    // overwriting another.
    preview.SaveOriginal(false);
    EXPECT_EQ(preview.LastSave().Failed, 0);
    size_t files = 0;
    for (const auto& e : fs::recursive_directory_iterator(out)) files += e.is_regular_file() ? 1 : 0;
    EXPECT_EQ(files, 3u);
    // Each file holds its own image: the BMP header's width (bytes 18..21, little-endian).
    auto width = [](const fs::path& p) {
        const std::string b = ReadBytes(p);
        // Only byte 18, the low byte of the width, is read. That is enough for widths under 256,
        // such as 3, 4 and 5. A file of 22 bytes or fewer gives -1.
        return b.size() > 22 ? static_cast<int>(static_cast<unsigned char>(b[18])) : -1;
    };
    EXPECT_EQ(width(out / "two" / "two1.bmp"), 3);
    EXPECT_EQ(width(out / "two" / "two2.bmp"), 4);
    EXPECT_EQ(width(out / "two (2)" / "two1.bmp"), 5);
}

TEST_F(ExtractAndSave, ExtractAndSaveEmptiesThePreviewGrid)
{
    Start();
    WriteBytes(dir / "report.pdf", MakePdf({RgbImage(3, 3)}));
    Main().AppendRow(Wide((dir / "report.pdf").string()), 1, u"");
    // Process fills the grid before any save run, so there is something for the run to clear.
    Main().BitBtnProcessPdf->Click();
    ASSERT_EQ(qsapp::FormExtractView->VantrelMView1->GetImageCount(), 1);
    // A cancelled folder picker leaves it; a run replaces what the grid held.
    responder.pickFolder = false;
    Main().BitBtnExtractNsave->Click();
    EXPECT_EQ(qsapp::FormExtractView->VantrelMView1->GetImageCount(), 1);
    responder.pickFolder = true;
    fs::create_directory(dir / "out");
    responder.folder = Wide((dir / "out").string());
    Main().BitBtnExtractNsave->Click();
    EXPECT_TRUE(fs::exists(dir / "out" / "report" / "report1.bmp"));
    // The preview's status panel follows the emptied grid.
    EXPECT_EQ(qsapp::FormExtractView->VantrelMView1->GetImageCount(), 0);
    EXPECT_EQ(Utf8(qsapp::FormExtractView->StatusBar1->Panels()[0]->Text()), "Image Count: 0");
}

TEST_F(ExtractAndSave, EveryShowingOfThePreviewStartsFitted)
{
    Start();
    WriteBytes(dir / "report.pdf", MakePdf({RgbImage(3, 3)}));
    Main().AppendRow(Wide((dir / "report.pdf").string()), 1, u"");
    Main().Show();
    std::vector<std::string> modes;
    // Each showing records the mode it opens with, then views and switches to FitToWidth. The
    // second record can therefore read "Fit" only if every showing resets the mode.
    responder.onModal = [&](plat::TForm* form) {
        auto* preview = dynamic_cast<qsapp::TFormExtractView*>(form);
        ASSERT_NE(preview, nullptr);
        modes.push_back(Utf8(preview->ZoomMode()));
        preview->View();
        preview->ToolButtonFitowidthClick(preview);
    };
    Main().BitBtnProcessPdf->Click();
    Main().BitBtnProcessPdf->Click();
    EXPECT_EQ(modes, (std::vector<std::string>{"Fit", "Fit"}));
}

TEST_F(ExtractAndSave, EachImageLeavesTheEnginesHoldingNoneOfItsBytesOnceItIsWrittenOrInTheGrid)
{
    Start();
    // Decoded samples (B knows the kind unseen), stored JPEG data, and a stencil mask whose kind
    // only a decode in B tells.
    const PdfImage mask{"/Width 8 /Height 2 /ImageMask true /BitsPerComponent 1", std::string("\xF0\x0F", 2)};
    WriteBytes(dir / "three.pdf", MakePdf({RgbImage(6, 5), JpegImage(dir, 8, 8), mask}));
    auto load = [&](pdf::TOstrada& o, int32_t mode) {
        ASSERT_EQ(o.LoadFromFile(Wide((dir / "three.pdf").string()), u""), 1);
        o.SetFindImagesMode(mode);
        ASSERT_EQ(o.FindImages(), 3);
    };
    // Nothing held: the entry's decode is still to come (again), or its bytes are gone.
    auto holdsNothing = [](pdf::TOstrada& o, int32_t l) {
        if (o.SelectImage(o.ImageID(l)) != 1) return false;
        const pdf::TPDFImage& image = *o.SelectedImage();
        return image.DecodePending() || image.Data().empty();
    };
    const fs::path out = dir / "out";
    const plat::WideString folder = Wide((out / "t").string());
    fs::create_directories(out);
    {
        pdf::TTalvanePDFLibrary0912 a, b;
        load(a, pdf::fimObjectsDecoded);
        load(b, pdf::fimObjectsKept);
        // After each image is written, neither A nor B may still hold that image's bytes.
        for (int32_t l = 1; l <= 3; ++l) {
            SCOPED_TRACE(l);
            ASSERT_TRUE(qsapp::SaveOneImage(a, b, l, folder + u"/t" + Wide(std::to_string(l)), folder));
            EXPECT_TRUE(holdsNothing(a, l));
            EXPECT_TRUE(holdsNothing(b, l));
        }
        EXPECT_TRUE(fs::exists(out / "t" / "t1.bmp"));
        EXPECT_TRUE(fs::exists(out / "t" / "t2.jpg"));
        // The stencil mask goes out as a BMP.
        EXPECT_TRUE(fs::exists(out / "t" / "t3.bmp"));
        // Released bytes come back when asked for again: the same image goes to the grid too.
        qsapp::TFormExtractView& preview = *qsapp::FormExtractView;
        preview.ClearImages();
        // The same objects deliver the images again: their released bytes are fetched anew and
        // released once more.
        for (int32_t l = 1; l <= 3; ++l) {
            SCOPED_TRACE(l);
            ASSERT_TRUE(qsapp::DeliverToPreview(preview, a, b, l, u"\\t\\t" + Wide(std::to_string(l)), false));
            EXPECT_TRUE(holdsNothing(a, l));
            EXPECT_TRUE(holdsNothing(b, l));
        }
        EXPECT_EQ(preview.VantrelMView1->GetImageCount(), 3);
    }
}

// The PDF engine holds every picture to the imaging engine's byte limit, which is what the
// application hands each picture to: the two libraries keep the value apart, and it must agree.
TEST(ImageByteLimit, ThePdfEngineRefusesWhatTheImagingEngineCouldNotRead)
{
    // Both setters are called with -1 first. Then the PDF engine's constant and its current limit
    // must each equal the imaging engine's byte limit.
    imaging::SetCodecPixelLimit(-1);
    pdf::SetImageBufferLimit(-1);
    EXPECT_EQ(pdf::MaxImageBufferBytes, imaging::CodecByteLimit());
    EXPECT_EQ(pdf::ImageBufferLimit(), imaging::CodecByteLimit());
}

TEST_F(ExtractAndSave, AnImageThatFailsMakesNoFolderAndAPictureOverTheByteLimitIsRefusedOnBothRoads)
{
    Start();
    // 4810 x 65535 RGB: 945 MB as 24-bit rows, past the byte limit, from three bytes of data.
    const PdfImage big{"/Width 4810 /Height 65535 /ColorSpace /DeviceRGB /BitsPerComponent 8", "abc"};
    WriteBytes(dir / "big.pdf", MakePdf({big}));
    WriteBytes(dir / "mixed.pdf", MakePdf({big, RgbImage(3, 3)}));
    const fs::path out = dir / "out";
    fs::create_directory(out);
    Main().AppendRow(Wide((dir / "big.pdf").string()), 1, u"");
    Main().AppendRow(Wide((dir / "mixed.pdf").string()), 1, u"");
    responder.folder = Wide(out.string());
    Main().BitBtnExtractNsave->Click();
    // Two images fail, big.pdf's only image and mixed.pdf's first, and only mixed2 is written.
    EXPECT_EQ(Main().LastSaveReport().Failed, 2);
    EXPECT_EQ(Main().LastSaveReport().Written, 1);
    // big.pdf's folder was taken back because nothing was written in it. mixed keeps its folder
    // because image 2 was written there.
    EXPECT_FALSE(fs::exists(out / "big"));
    EXPECT_TRUE(fs::exists(out / "mixed" / "mixed2.bmp"));
    EXPECT_FALSE(fs::exists(out / "mixed" / "mixed1.bmp"));

    Main().BitBtnProcessPdf->Click();
    imaging::TVantrelMView& grid = *qsapp::FormExtractView->VantrelMView1;
    // The preview refuses the big picture too, holding only mixed2.
    ASSERT_EQ(grid.GetImageCount(), 1);
    EXPECT_EQ(Utf8(grid.GetImageBottomText(0)->Caption()), "\\mixed\\mixed2.bmp");
}

TEST(ImageFolder, OnlyAFolderMadeForAFileThatWasNotWrittenIsTakenBack)
{
    // The process id keeps parallel test processes apart, and any leftover folder of the same name
    // is removed first.
    const fs::path dir = fs::temp_directory_path() / ("qs_image_folder_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir / "there");
    {
        qsapp::TImageFolder made(Wide((dir / "failed").string()));
        ASSERT_TRUE(made.Make());
        EXPECT_TRUE(fs::is_directory(dir / "failed"));
        // Written(false) before the scope ends, so the destructor removes the folder this object
        // made.
        made.Written(false);
    }
    EXPECT_FALSE(fs::exists(dir / "failed"));
    {
        qsapp::TImageFolder made(Wide((dir / "written").string()));
        ASSERT_TRUE(made.Make());
        WriteBytes(dir / "written" / "a.bmp", "BM");
        // Written(true) keeps the folder and its file.
        made.Written(true);
    }
    EXPECT_TRUE(fs::exists(dir / "written" / "a.bmp"));
    {
        // An exception between making and writing: taken back all the same.
        try {
            qsapp::TImageFolder made(Wide((dir / "thrown").string()));
            ASSERT_TRUE(made.Make());
            // The throw runs the destructor without any Written call, and the folder it made is
            // removed.
            throw std::runtime_error("writer failed");
        } catch (const std::runtime_error&) {
        }
    }
    EXPECT_FALSE(fs::exists(dir / "thrown"));
    {
        // A folder that was there stays, written into or not; one that holds a file is not removed.
        qsapp::TImageFolder there(Wide((dir / "there").string()));
        // Make succeeds on a folder that already exists, and that folder is not removed because
        // this object did not make it.
        EXPECT_TRUE(there.Make());
        qsapp::TImageFolder partial(Wide((dir / "partial").string()));
        ASSERT_TRUE(partial.Make());
        // A file inside the folder keeps it even though Written was never called.
        WriteBytes(dir / "partial" / "cut.bmp", "B");
    }
    EXPECT_TRUE(fs::is_directory(dir / "there"));
    EXPECT_TRUE(fs::exists(dir / "partial" / "cut.bmp"));
    // Removes everything the test made, so the next run starts clean.
    fs::remove_all(dir);
}

#include "app_fixture.h"

using namespace app_fixture;

class ExtractAndSave : public AppTest {
protected:
    static bool Identify(const fs::path& p)
    {
        return std::system(("/usr/bin/identify " + p.string() + " >/dev/null 2>&1").c_str()) == 0;
    }
};

TEST_F(ExtractAndSave, WritesStoredJpegUnchangedAndDecodedImagesAsBmp)
{
    Start();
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
    EXPECT_EQ(ReadBytes(out / "report" / "report1.jpg"), jpeg.data);
    ASSERT_TRUE(fs::exists(out / "report" / "report2.bmp"));
    EXPECT_TRUE(Identify(out / "report" / "report2.bmp"));
    EXPECT_TRUE(Main().BitBtnExtractNsave->Enabled());
    EXPECT_FALSE(Main().ProgressBar1->Visible());
}

TEST_F(ExtractAndSave, RowsSharingAFolderNameGetTheirOwnAndAMissingFileFails)
{
    Start();
    fs::create_directories(dir / "one");
    fs::create_directories(dir / "two");
    WriteBytes(dir / "one" / "scan.pdf", MakePdf({RgbImage(3, 3)}));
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
    EXPECT_FALSE(responder.Logged("MessageDlg: Image(s) saved successfully"));
    EXPECT_TRUE(responder.Logged("MessageDlg: 1 image(s) could not be saved"));
}

TEST_F(ExtractAndSave, AFolderThatCannotBeMadeIsReportedAndCancelChangesNothing)
{
    Start();
    WriteBytes(dir / "r.pdf", MakePdf({RgbImage(3, 3)}));
    Main().AppendRow(Wide((dir / "r.pdf").string()), 1, u"");
    responder.pickFolder = false;
    Main().BitBtnExtractNsave->Click();
    EXPECT_EQ(Cell(0, qsapp::rcStatus), "Ready");
    EXPECT_EQ(Cell(0, qsapp::rcImages), "?");

    // A plain file stands where the row's folder would be made.
    const fs::path out = dir / "out";
    fs::create_directory(out);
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
    responder.onDlg = [&] {
        // Still inside the run: the list cannot change under it.
        for (plat::TControl* c : {static_cast<plat::TControl*>(Main().BitBtnAddFiles),
                                  static_cast<plat::TControl*>(Main().BitBtn5), static_cast<plat::TControl*>(Main().BitBtn6),
                                  static_cast<plat::TControl*>(Main().BitBtnExtractNsave),
                                  static_cast<plat::TControl*>(Main().BitBtnProcessPdf)})
            enabled.push_back(c->Enabled());
        Main().ListView1->SetItemIndex(0);
        Main().RemoveFile();
        Main().PopupMenu2Popup(nullptr);
        enabled.push_back(Main().Remove1->Enabled());
        enabled.push_back(Main().Clearall1->Enabled());
    };
    Main().BitBtnExtractNsave->Click();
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
    responder.onDlg = [] { throw std::runtime_error("disk gone"); };
    EXPECT_THROW(Main().BitBtnExtractNsaveClick(nullptr), std::runtime_error);
    EXPECT_FALSE(Main().Running());
    EXPECT_TRUE(Main().BitBtnExtractNsave->Enabled());
    EXPECT_TRUE(Main().BitBtnAddFiles->Enabled());
    EXPECT_FALSE(Main().ProgressBar1->Visible());
}

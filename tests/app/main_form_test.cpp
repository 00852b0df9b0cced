/*
 * Tests of the main window, driven through the AppTest fixture. Start() builds the application's
 * forms, and a scripted responder supplies file and folder choices, passwords and dialog answers
 * while logging each prompt and message as a line of text. Each test clicks buttons or calls
 * handlers directly, then reads the list view's cells, the status panels, the log or the files
 * written. The areas covered are image naming, startup and teardown, adding files and folders,
 * removing rows, the command-line run, help and about, keyboard input in the password prompt, and
 * the window flags the window manager receives.
 */
#include "app_fixture.h"

#include "app/about_form.h"
#include "app/preview_form.h"
#include "pdf/images/jpeg.h"
#include "platform/files.h"
#include "platform/forms.h"
#include "platform/testing/ui_input.h"

#include <unistd.h>

using namespace app_fixture;

// The count string sets the digit width: with "12" the index 3 is padded to "03", with "9" it
// stays "3". Folder and stem are the file name without its final ".pdf", so "a.b" and the spaces
// in "  scan " are kept, and a backslash becomes an underscore.
TEST(ImageNames, FollowTheFileNameAndCountWidth)
{
    struct Case {
        const char* file;
        int l;
        const char* count;
        const char* ext;
        const char* name;
    } cases[] = {
        {"report.pdf", 3, "12", ".jpg", "\\report\\report03.jpg"},
        {"report.pdf", 3, "9", ".jpg", "\\report\\report3.jpg"},
        {"report.pdf", 100, "100", ".bmp", "\\report\\report100.bmp"},
        {"  scan .pdf", 1, "1", ".tif", "\\scan\\  scan 1.tif"},
        {"a.b.pdf", 2, "10", ".bmp", "\\a.b\\a.b02.bmp"},
        {"back\\slash.pdf", 1, "1", ".jpg", "\\back_slash\\back_slash1.jpg"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Utf8(qsapp::ImageName(Wide(c.file), c.l, Wide(c.count), Wide(c.ext))), c.name) << c.file;
    // Code 1 gives JPEG and 3 gives TIFF, while 4 and the out-of-range 0 both give BMP.
    EXPECT_EQ(Utf8(qsapp::ImageExtension(1)), ".jpg");
    EXPECT_EQ(Utf8(qsapp::ImageExtension(3)), ".tif");
    EXPECT_EQ(Utf8(qsapp::ImageExtension(4)), ".bmp");
    EXPECT_EQ(Utf8(qsapp::ImageExtension(0)), ".bmp");
}

class MainWindow : public AppTest {};

TEST_F(MainWindow, StartsWithItsLayoutAndUndoesTheStart)
{
    Start();
    EXPECT_EQ(Utf8(plat::Application()->Title()), "Quendal Sarnolo 1.0.1.3");
    EXPECT_EQ(plat::Application()->MainForm(), qsapp::FrmMain);
    EXPECT_TRUE(plat::Application()->MainFormOnTaskBar());
    EXPECT_EQ(Utf8(plat::Application()->HelpFile()), "Help.chm");
    EXPECT_EQ(Utf8(Main().Caption()), "Quendal Sarnolo 1.0.1.3");
    EXPECT_EQ(Main().ClientWidth(), 781);
    EXPECT_EQ(Main().ClientHeight(), 519);
    EXPECT_FALSE(Main().Panel1->Visible());
    EXPECT_EQ(Main().ListView1->Columns().Count(), 6);
    EXPECT_EQ(Panel(0), "File Count: 0");
    EXPECT_EQ(Panel(1), "Status: no file");
    EXPECT_EQ(Utf8(qsapp::Form5->Caption()), "About");
    EXPECT_EQ(qsapp::Form5->ClientWidth(), 424);
    // Stops here because the form-order check below would compare against a null preview form.
    ASSERT_NE(qsapp::FormExtractView, nullptr);
    // Made in the order main window, about box, preview, password prompt.
    std::vector<plat::TForm*> made;
    for (int i = 0; i < plat::Screen()->FormCount(); ++i) made.push_back(plat::Screen()->Forms(i));
    EXPECT_EQ(made, (std::vector<plat::TForm*>{qsapp::FrmMain, qsapp::Form5, qsapp::FormExtractView,
                                                qsapp::FrmPassword}));
    // The JPEG unit read a true-colour screen: JPEGs are not quantised to a palette.
    EXPECT_EQ(pdf::TPDFJPEGImage::DefaultEightBitOutput(), 0);
    // Dropping the fixture's startup object must null every form global and the application's main
    // form, so no form outlives one test into the next.
    startup.reset();
    EXPECT_EQ(qsapp::FrmMain, nullptr);
    EXPECT_EQ(qsapp::Form5, nullptr);
    EXPECT_EQ(qsapp::FrmPassword, nullptr);
    EXPECT_EQ(qsapp::FormExtractView, nullptr);
    EXPECT_EQ(plat::Application()->MainForm(), nullptr);
}

TEST_F(MainWindow, AddFilesPromptsOnlyForAPasswordAndNamesTheRestOnce)
{
    // The locked PDF is made with the qpdf tool, so the test is skipped rather than failed where
    // the tool is absent.
    if (std::system("/usr/bin/qpdf --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "qpdf is missing";
    Start();
    WriteBytes(dir / "plain.pdf", MakePdf({RgbImage(4, 3)}));
    WriteBytes(dir / "notes.pdf", "this is no PDF at all\n");
    // Encrypts a copy with "secret" as both user and owner password, using 256-bit keys.
    const std::string cmd = "/usr/bin/qpdf --encrypt secret secret 256 -- " + (dir / "plain.pdf").string() + " " +
                            (dir / "locked.pdf").string();
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    responder.files = {Wide((dir / "plain.pdf").string()), Wide((dir / "notes.pdf").string()),
                       Wide((dir / "locked.pdf").string())};
    // The responder hands these out in order, so the first answer is the wrong one and must be
    // refused before "secret" is taken.
    responder.passwords = {"wrong", "secret"};
    Main().BitBtnAddFiles->Click();

    // Only two rows are expected because notes.pdf is dropped, which leaves locked.pdf in row 1.
    ASSERT_EQ(Main().ListView1->Items().Count(), 2);
    EXPECT_EQ(Utf8(Row(0)->Caption()), "plain.pdf");
    EXPECT_EQ(Cell(0, qsapp::rcPages), "1");
    EXPECT_EQ(Cell(0, qsapp::rcPath), (dir / "plain.pdf").string());
    EXPECT_EQ(Cell(0, qsapp::rcPassword), "");
    // "?" means the images have not been counted yet, since no extraction has run.
    EXPECT_EQ(Cell(0, qsapp::rcImages), "?");
    EXPECT_EQ(Cell(0, qsapp::rcStatus), "Ready");
    EXPECT_EQ(Utf8(Row(1)->Caption()), "locked.pdf");
    EXPECT_EQ(Cell(1, qsapp::rcPassword), "secret");
    EXPECT_EQ(Panel(0), "File Count: 2");
    EXPECT_EQ(Panel(1), "Status: Ready");
    // One prompt (for the protected file), one refusal of the wrong password, one warning
    // naming the file that is no PDF.
    int prompts = 0, refusals = 0, warnings = 0;
    for (const auto& l : responder.log) {
        prompts += l == "Modal: Open password?";
        refusals += l == "MessageBox: Password is not correct.";
        // rfind at position 0 tests for the "MessageDlg: " prefix, so only message dialogs that
        // name notes.pdf are counted.
        warnings += l.rfind("MessageDlg: ", 0) == 0 && l.find("notes.pdf") != std::string::npos;
    }
    EXPECT_EQ(prompts, 1);
    EXPECT_EQ(refusals, 1);
    EXPECT_EQ(warnings, 1);
}

TEST_F(MainWindow, AddFolderTakesPdfsInNameOrderAndLeavesADirectoryOut)
{
    Start();
    // b.PDF is written before a.pdf and has an upper-case extension. It must still be taken, and
    // listed second by name.
    WriteBytes(dir / "b.PDF", MakePdf({RgbImage(2, 2)}));
    WriteBytes(dir / "a.pdf", MakePdf({RgbImage(2, 2)}));
    WriteBytes(dir / "c.txt", "text");
    // A directory whose name ends in ".pdf" must not become a row.
    fs::create_directory(dir / "x.pdf");
    responder.folder = Wide(dir.string());
    Main().BitBtnAddFolder->Click();
    ASSERT_EQ(Main().ListView1->Items().Count(), 2);
    EXPECT_EQ(Utf8(Row(0)->Caption()), "a.pdf");
    EXPECT_EQ(Utf8(Row(1)->Caption()), "b.PDF");
    EXPECT_FALSE(responder.Logged("Modal: Open password?"));
    EXPECT_TRUE(responder.Logged("MessageDlg: These files could not be opened"));
}

TEST_F(MainWindow, RemoveSelectsTheNextRowAndClearAsksFirst)
{
    Start();
    // AppendRow adds rows with a page count of 1 without opening anything, so these files need not
    // exist.
    for (const char* name : {"a.pdf", "b.pdf", "c.pdf"}) Main().AppendRow(Wide((dir / name).string()), 1, u"");
    Main().ListView1->SetItemIndex(2);
    Main().BitBtn5->Click();
    EXPECT_EQ(Main().ListView1->Items().Count(), 2);
    // Removing the last row (index 2) moves the selection to index 1, the new last row.
    EXPECT_EQ(Main().ListView1->ItemIndex(), 1);
    EXPECT_EQ(Panel(0), "File Count: 2");
    // With the confirmation answered No, BitBtn6 must leave both rows in place.
    responder.dlgAnswer = plat::mrNo;
    Main().BitBtn6->Click();
    EXPECT_EQ(Main().ListView1->Items().Count(), 2);
    responder.dlgAnswer = plat::mrYes;
    Main().BitBtn6->Click();
    EXPECT_EQ(Main().ListView1->Items().Count(), 0);
    EXPECT_EQ(Panel(1), "Status: no file");
}

TEST_F(MainWindow, CommandLineFileIsOpenedOnceInTheCompactLayout)
{
    WriteBytes(dir / "one.pdf", MakePdf({RgbImage(2, 2)}));
    Start((dir / "one.pdf").string());
    EXPECT_TRUE(Main().Panel1->Visible());
    EXPECT_EQ(Utf8(Main().LabelSource->Caption()), "Source: one.pdf");
    EXPECT_EQ(Main().Width(), 424);
    // Called twice because the form is activated again after a dialog. The file must still be
    // added only once.
    Main().FormActivate(nullptr);
    Main().FormActivate(nullptr);  // activated again after a dialog
    EXPECT_EQ(Main().ListView1->Items().Count(), 1);
    // The enabled timer is what later starts the automatic run, as the next test shows.
    EXPECT_TRUE(Main().Timer1->Enabled());
}

TEST_F(MainWindow, CommandLineNoAnswerSavesEverythingAndEnds)
{
    WriteBytes(dir / "one.pdf", MakePdf({RgbImage(2, 2)}));
    Start((dir / "one.pdf").string());
    Main().FormActivate(nullptr);
    responder.folder = Wide(dir.string());
    // Answering No to the preview question saves straight into responder.folder. A one-digit count
    // names the file one1.bmp.
    responder.dlgAnswer = plat::mrNo;
    Main().Timer1Timer(nullptr);
    EXPECT_FALSE(Main().Timer1->Enabled());
    EXPECT_TRUE(responder.Logged("MessageDlg: Preview image(s) before saving?"));
    EXPECT_TRUE(fs::exists(dir / "one" / "one1.bmp"));
    EXPECT_TRUE(plat::Application()->Terminated());
    // Clears the terminate flag so it does not carry into later tests.
    plat::Application()->ResetTerminated();
}

TEST_F(MainWindow, HelpOpensTheLowerCaseFileBesideTheProgramAndAboutIsModal)
{
    Start();
    Main().Help1Click(nullptr);
    Main().About1Click(nullptr);
    // The help path is the program folder joined directly with lower-case "help.chm", even though
    // the application's HelpFile reads "Help.chm".
    const std::string help = Utf8(plat::ProgramFolder()) + "help.chm";
    EXPECT_TRUE(responder.Logged("ShellExecute: " + help));
    EXPECT_TRUE(responder.Logged("Modal: About"));
}

// What a person types as the prompt opens goes into "Password:", and one Tab moves on from it.
TEST_F(MainWindow, ThePasswordPromptTakesTypingInItsPasswordField)
{
    if (std::system("/usr/bin/qpdf --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "qpdf is missing";
    // Replaces the fixture's responder for the password prompt only. Every other modal form is
    // passed to the base class.
    struct PromptResponder : AppResponder {
        std::vector<std::string> seen;
        void ModalShown(plat::TForm* form) override
        {
            if (form != qsapp::FrmPassword) return AppResponder::ModalShown(form);
            qsapp::TFrmPassword& p = *qsapp::FrmPassword;
            auto name = [&](plat::TWinControl* c) {
                return c == p.EditPassword ? "password" : c == p.EditFileName ? "path" : c == p.BitBtnOk ? "ok"
                       : c == nullptr                                                ? "none"
                                                                                     : "other";
            };
            // Focus is recorded before typing, to show the prompt opens on the password field.
            seen.push_back(name(plat::uitest::ToolkitFocus(&p)));
            plat::uitest::TypeText(plat::uitest::ToolkitFocus(&p), u"secret");
            plat::uitest::PressKey(plat::uitest::ToolkitFocus(&p), plat::VK_TAB);
            seen.push_back(name(plat::uitest::ToolkitFocus(&p)));
            p.BitBtnOk->Click();
            // If OK left the modal result at mrNone, Cancel is clicked so the modal loop still
            // ends.
            if (form->ModalResult() == plat::mrNone) p.BitBtnCancel->Click();
        }
    } prompt;
    plat::SetResponder(&prompt);
    // Restores the fixture's responder when the test scope ends, including on an early ASSERT
    // return.
    struct Back {
        AppResponder* r;
        ~Back() { plat::SetResponder(r); }
    } back{&responder};
    Start();
    WriteBytes(dir / "plain.pdf", MakePdf({RgbImage(4, 3)}));
    const std::string cmd = "/usr/bin/qpdf --encrypt secret secret 256 -- " + (dir / "plain.pdf").string() + " " +
                            (dir / "locked.pdf").string();
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    // The same locked file is chosen twice, so the prompt opens twice with the same password.
    prompt.files = {Wide((dir / "locked.pdf").string()), Wide((dir / "locked.pdf").string())};
    Main().BitBtnAddFiles->Click();

    // Twice: the second prompt shows the kept password selected, and typing replaces it.
    EXPECT_EQ(prompt.seen, (std::vector<std::string>{"password", "ok", "password", "ok"}));
    EXPECT_EQ(Utf8(qsapp::FrmPassword->EditFileName->Text()), (dir / "locked.pdf").string());
    ASSERT_EQ(Main().ListView1->Items().Count(), 2);
    EXPECT_EQ(Cell(0, qsapp::rcPassword), "secret");
    EXPECT_EQ(Cell(1, qsapp::rcPassword), "secret");
    // The typed password is correct both times, so no refusal may be logged.
    EXPECT_FALSE(prompt.Logged("MessageBox: Password is not correct."));
}

// The border each window asks for reaches the window manager: fixed borders a fixed size and no
// maximise button, the preview maximised as a state (so its frame stays on the screen).
TEST_F(MainWindow, WindowsHandTheirBordersAndStatesToTheWindowManager)
{
    Start();
    Main().Show();
    const plat::uitest::TWindowFacts main = plat::uitest::WindowFacts(&Main());
    EXPECT_FALSE(main.MaximizeButton);
    EXPECT_TRUE(main.MinimizeButton);
    EXPECT_TRUE(main.FixedSize);
    EXPECT_FALSE(main.Maximized);
    EXPECT_EQ(main.Width, 781);
    EXPECT_EQ(main.Height, 519);

    std::vector<plat::uitest::TWindowFacts> shown;
    // Runs for each modal form shown and records the window flags it was given.
    responder.onModal = [&](plat::TForm* form) {
        shown.push_back(plat::uitest::WindowFacts(form));
        if (form == qsapp::FormExtractView) {
            // The controls fill what the window manager gave.
            EXPECT_EQ(form->ClientWidth(), shown.back().Width);
            EXPECT_EQ(qsapp::FormExtractView->StatusBar1->Width(), shown.back().Width);
        }
    };
    WriteBytes(dir / "report.pdf", MakePdf({RgbImage(3, 3)}));
    Main().AppendRow(Wide((dir / "report.pdf").string()), 1, u"");
    Main().BitBtnProcessPdf->Click();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_TRUE(shown[0].Maximized);
    EXPECT_TRUE(shown[0].MaximizeButton);
    EXPECT_FALSE(shown[0].FixedSize);

    // The About box is the second modal. It must be frameless, fixed in size and 424 pixels wide.
    Main().About1Click(nullptr);
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_TRUE(shown[1].Frameless);
    EXPECT_TRUE(shown[1].FixedSize);
    EXPECT_EQ(shown[1].Width, 424);
    // Showing the maximised preview must not leave the main window maximised.
    EXPECT_FALSE(plat::uitest::WindowFacts(&Main()).Maximized);
}

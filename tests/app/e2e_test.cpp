// The program driven end to end as a person would, on the fixture set: files reach the list through
// Add Files, Add Folder and the command line (with the password prompt), "Extract && Save" writes
// what the PDF engine gives, and "Extract && Save As" goes through the preview, whose edits and
// saves are checked with ImageMagick, qpdf and poppler's tools.
#include "app_fixture.h"
#include "e2e_fixtures.h"

#include "app/preview_form.h"
#include "imaging/views/vantrelmview.h"
#include "imaging/views/vantrelview.h"
#include "pdf/core/ostrada.h"
#include "platform/streams.h"
#include "platform/testing/ui_input.h"

#include <array>
#include <cctype>
#include <cstdlib>
#include <sstream>
#include <map>

using namespace app_fixture;

namespace {

// Runs cmd through the shell and returns everything it prints, with standard error merged in, so a
// tool's error text lands in the result and fails whatever comparison follows. When popen fails
// the result is empty. ImageMagick's compare writes its metric to standard error, and the merge is
// why AE and the PSNR check below can read that metric.
std::string Shell(const std::string& cmd)
{
    std::string out;
    if (FILE* p = ::popen((cmd + " 2>&1").c_str(), "r")) {
        // fgets stops at each newline or after 511 characters, so a long line arrives in pieces
        // and the loop joins them back together in order.
        std::array<char, 512> buf{};
        while (std::fgets(buf.data(), int(buf.size()), p) != nullptr) out += buf.data();
        ::pclose(p);
    }
    return out;
}

// Single quotes keep the spaces and other awkward characters of the fixture names together as one
// shell word.
std::string Q(const fs::path& p) { return "'" + p.string() + "'"; }

// True when identify's output starts with "w h". The format prints one line per frame and the
// prefix test looks only at the first, so a multi-frame ICO, DCX or TIFF is judged by its first
// frame. For w 64 and h 40, the output "64 40\n" passes.
bool Identified(const fs::path& p, int w, int h)
{
    return Shell("/usr/bin/identify -format '%w %h\\n' " + Q(p)).rfind(std::to_string(w) + " " + std::to_string(h), 0) ==
           0;
}

// Counts the pixels that differ between the two pictures, and null: discards the difference image.
// The printed count carries no newline, so identical pictures give exactly "0", which is the
// string every caller compares against.
std::string AE(const fs::path& a, const fs::path& b) { return Shell("/usr/bin/compare -metric AE " + Q(a) + " " + Q(b) + " null:"); }

// The relative path the program gives image l of count inside a file: "<trimmed base>/<base><l>".
fs::path ImagePath(const std::string& file, int l, int count, const std::string& ext)
{
    // The base is the name up to its last dot, so "a.b.pdf" gives "a.b". Only the folder part is
    // trimmed of spaces; the file name keeps them.
    const std::string base = file.substr(0, file.rfind('.'));
    const size_t first = base.find_first_not_of(' '), last = base.find_last_not_of(' ');
    std::string number = std::to_string(l);
    // Zero-pads l to the digit count of count. With 12 images, image 3 becomes "03"; with 2
    // images, image 2 stays "2". Traced: " x .pdf" with l 3 and count 12 gives folder "x" and file
    // " x 03.bmp".
    number.insert(0, std::to_string(count).size() - number.size(), '0');
    return fs::path(base.substr(first, last - first + 1)) / (base + number + ext);
}

// The engine's own bytes of image l: object A's decoded bitmap, object B's kept data.
struct EngineImage {
    // The picture as the decoding object saves it, i.e. its pixels; the tests write it out as a
    // .bmp for ImageMagick.
    std::string Decoded;
    // What the keeping object saves. For a stored JPEG that is the file's own data. For fax, the
    // test below writes it out as a .tif.
    std::string Kept;
};
// Loads the PDF twice, one object per find mode, and returns one entry per image that A finds,
// numbered from 1 as ImageID takes them. An image that either object cannot select or save leaves
// an empty string in its slot rather than shortening the list, so positions still line up with the
// fixture. A load that does not return 1 gives an empty vector, which the caller's size assertion
// then reports.
std::vector<EngineImage> EngineImages(const fs::path& pdf, const std::string& password)
{
    pdf::TTalvanePDFLibrary0912 a, b;
    std::vector<EngineImage> images;
    if (a.LoadFromFile(Wide(pdf.string()), Wide(password)) != 1 || b.LoadFromFile(Wide(pdf.string()), Wide(password)) != 1)
        return images;
    a.SetFindImagesMode(pdf::fimObjectsDecoded);
    b.SetFindImagesMode(pdf::fimObjectsKept);
    const int count = a.FindImages();
    // B's own count is not used: an image B lacks just yields an empty Kept.
    b.FindImages();
    auto bytes = [](pdf::TOstrada& o, int l) {
        plat::TMemoryStream s;
        if (o.SelectImage(o.ImageID(l)) != 1 || o.SaveImageToStream(s) != 1) return std::string();
        return std::string(reinterpret_cast<const char*>(s.Memory()), size_t(s.Size()));
    };
    for (int l = 1; l <= count; ++l) images.push_back({bytes(a, l), bytes(b, l)});
    return images;
}

// Drives the program on the generated fixture folder. SetUp fills fixtures, and every test builds
// its paths from it.
class EndToEnd : public AppTest {
protected:
    void SetUp() override
    {
        AppTest::SetUp();
        fixtures = e2e::FixtureDir();
        // GTEST_SKIP in SetUp skips the test body, so no test runs against an empty fixture path.
        if (fixtures.empty()) GTEST_SKIP() << "the fixture set needs qpdf and ImageMagick";
    }
    // A click on a button of a shown window, as the mouse gives it.
    void ClickOn(plat::TWinControl* control)
    {
        // The point is the centre of the control, in the control's own coordinates.
        plat::uitest::Click(control, control->Width() / 2, control->Height() / 2);
    }
    void ShowMain()
    {
        // ProcessMessages lets the newly shown window handle what is queued for it before the test
        // clicks on it.
        Main().Show();
        plat::uitest::ProcessMessages();
    }
    // Every fixture PDF as the list shows it, in name order.
    void ExpectFixtureRows()
    {
        const auto& pdfs = e2e::FixturePdfs();
        // Only the fixture PDFs become rows: notes.pdf and the folder x.pdf add none.
        ASSERT_EQ(Main().ListView1->Items().Count(), int(pdfs.size()));
        for (size_t i = 0; i < pdfs.size(); ++i) {
            SCOPED_TRACE(pdfs[i].Name);
            EXPECT_EQ(Utf8(Row(int(i))->Caption()), pdfs[i].Name);
            EXPECT_EQ(Cell(int(i), qsapp::rcPages), "1");
            EXPECT_EQ(Cell(int(i), qsapp::rcPath), (fixtures / pdfs[i].Name).string());
            EXPECT_EQ(Cell(int(i), qsapp::rcPassword), pdfs[i].Encrypted ? e2e::kPassword : "");
            // "?" stands until an extraction has counted the images. The password cell shows the
            // accepted password only for the encrypted file.
            EXPECT_EQ(Cell(int(i), qsapp::rcImages), "?");
            EXPECT_EQ(Cell(int(i), qsapp::rcStatus), "Ready");
        }
        EXPECT_EQ(Panel(0), "File Count: " + std::to_string(pdfs.size()));
        EXPECT_EQ(Panel(1), "Status: Ready");
    }
    // Counts log lines equal to line in full, so a message must match to its last character.
    int Count(const std::string& line) const
    {
        int n = 0;
        for (const auto& l : responder.log) n += l == line;
        return n;
    }
    fs::path fixtures;
};

TEST_F(EndToEnd, AddFilesAndAddFolderListEveryPdfAndAskOnlyForThePassword)
{
    struct Case {
        const char* how;
        bool folder;
        std::vector<std::string> notOpened;  // named in the one warning
    } cases[] = {
        {"Add Files", false, {e2e::kNotAPdf}},
        {"Add Folder", true, {e2e::kNotAPdf, e2e::kFolderPdf}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        // Each case begins a fresh Start, so the list and the log of the previous case do not
        // carry over.
        Start();
        ShowMain();
        responder.log.clear();
        // Two answers are queued, the first wrong. The counts below then require exactly one
        // logged password window and exactly one refusal message for the whole addition.
        responder.passwords = {"wrong", e2e::kPassword};
        responder.files.clear();
        for (const auto& pdf : e2e::FixturePdfs()) responder.files.push_back(Wide((fixtures / pdf.Name).string()));
        // notes.pdf is picked in Add Files as well, so both ways meet the file that is no PDF.
        // Only Add Folder also meets the folder x.pdf, which is why its warning must name both.
        responder.files.push_back(Wide((fixtures / e2e::kNotAPdf).string()));
        responder.folder = Wide(fixtures.string());
        ClickOn(c.folder ? Main().BitBtnAddFolder : Main().BitBtnAddFiles);
        ExpectFixtureRows();
        EXPECT_EQ(Count("Modal: Open password?"), 1);
        EXPECT_EQ(Count("MessageBox: Password is not correct."), 1);
        // Every "MessageDlg: " line counts as a warning. Exactly one may appear, and it must name
        // every file that was not opened.
        int warnings = 0;
        for (const auto& l : responder.log) {
            if (l.rfind("MessageDlg: ", 0) != 0) continue;
            ++warnings;
            for (const std::string& name : c.notOpened) EXPECT_NE(l.find(name), std::string::npos) << l;
        }
        EXPECT_EQ(warnings, 1);
        // Ends this case's run so the next Start begins from nothing.
        startup.reset();
    }
}

// Each case sets its answers, then runs the startup steps by hand, FormActivate and then
// Timer1Timer. Case 1: a wrong then a right password, No, and a picked folder, giving two files
// and the end. Case 2: No with the picker cancelled, so nothing is written and the program keeps
// running. Case 3: Yes, so the preview holds the one image. Case 4: no password answered, so there
// are no rows, yet the question is still asked and the program ends.
TEST_F(EndToEnd, CommandLineRunsAskOnceAndEndAsAnswered)
{
    struct Case {
        const char* file;
        std::deque<std::string> passwords;
        int answer;     // to "Preview image(s) before saving?"
        bool pick;      // the folder picker confirmed
        int rows;
        std::vector<std::string> written;  // under the output folder
        int previewImages;                 // -1: the preview is not shown
        bool ends;
    } cases[] = {
        {"locked.pdf", {"wrong", e2e::kPassword}, plat::mrNo, true, 1, {"locked/locked1.jpg", "locked/locked2.bmp"}, -1, true},
        {"jpeg.pdf", {}, plat::mrNo, false, 1, {}, -1, false},
        {"flate.pdf", {}, plat::mrYes, true, 1, {}, 1, true},
        {"locked.pdf", {}, plat::mrYes, true, 0, {}, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + (c.answer == plat::mrYes ? " Yes" : " No"));
        const fs::path out = dir / "out";
        // Out is emptied for every case, so the file count sees only this case's writes.
        fs::remove_all(out);
        fs::create_directories(out);
        Start((fixtures / c.file).string());
        responder.log.clear();
        responder.passwords = c.passwords;
        responder.dlgAnswer = c.answer;
        responder.pickFolder = c.pick;
        responder.folder = Wide(out.string());
        // A command-line start shows Panel1, with the given file named as the source.
        EXPECT_TRUE(Main().Panel1->Visible());
        EXPECT_EQ(Utf8(Main().LabelSource->Caption()), std::string("Source: ") + c.file);
        Main().FormActivate(nullptr);
        ASSERT_EQ(Main().ListView1->Items().Count(), c.rows);
        // Only a case that answered the password prompt has a password to show.
        if (c.rows > 0 && !c.passwords.empty()) {
            EXPECT_EQ(Cell(0, qsapp::rcPassword), e2e::kPassword);
        }
        Main().Timer1Timer(nullptr);
        // The question comes exactly once in every case, even with no rows.
        EXPECT_EQ(Count("MessageDlg: Preview image(s) before saving?"), 1);
        size_t files = 0;
        // Only regular files count; the folders made per PDF do not.
        for (const auto& e : fs::recursive_directory_iterator(out)) files += e.is_regular_file();
        EXPECT_EQ(files, c.written.size());
        for (const std::string& w : c.written) EXPECT_TRUE(fs::exists(out / w)) << w;
        if (c.previewImages >= 0) {
            EXPECT_TRUE(responder.Logged("Modal: Preview & Save Extracted Image(s)"));
            EXPECT_EQ(qsapp::FormExtractView->VantrelMView1->GetImageCount(), c.previewImages);
        }
        // The count label is checked only where images were saved: rows present, No answered and a
        // folder picked.
        if (c.rows > 0 && c.answer == plat::mrNo && c.pick) {
            EXPECT_EQ(Utf8(Main().LabelImageCount->Caption()), "Image Count: " + std::to_string(c.written.size()));
        }
        EXPECT_EQ(plat::Application()->Terminated(), c.ends);
        // Terminated stays set from case to case unless it is reset here.
        plat::Application()->ResetTerminated();
        startup.reset();
    }
}

TEST_F(EndToEnd, ExtractAndSaveWritesEveryImageAsTheEngineGivesIt)
{
    Start();
    ShowMain();
    // The whole fixture folder is added with one password answer. The output goes to dir/out,
    // outside the fixtures, so the folder listing is not changed by the writes.
    responder.folder = Wide(fixtures.string());
    responder.passwords = {e2e::kPassword};
    ClickOn(Main().BitBtnAddFolder);
    const fs::path out = dir / "out";
    fs::create_directories(out);
    // The folder answer is switched after the addition, so the save's folder picker returns out.
    responder.folder = Wide(out.string());
    responder.log.clear();
    ClickOn(Main().BitBtnExtractNsave);
    EXPECT_TRUE(responder.Logged("MessageDlg: Image(s) saved successfully. Open output folder?"));
    EXPECT_EQ(Main().LastSaveReport().Failed, 0);
    EXPECT_EQ(Panel(1), "Status: Complete.");

    size_t expectedFiles = 0;
    const auto& pdfs = e2e::FixturePdfs();
    for (size_t i = 0; i < pdfs.size(); ++i) {
        const e2e::FixturePdf& pdf = pdfs[i];
        SCOPED_TRACE(pdf.Name);
        const int count = int(pdf.Images.size());
        EXPECT_EQ(Cell(int(i), qsapp::rcImages), std::to_string(count));
        EXPECT_EQ(Cell(int(i), qsapp::rcStatus), "Done!");
        // The engine's own output for the same file and password is the reference for every image.
        const std::vector<EngineImage> engine = EngineImages(fixtures / pdf.Name, pdf.Encrypted ? e2e::kPassword : "");
        ASSERT_EQ(int(engine.size()), count);
        for (int l = 1; l <= count; ++l) {
            const e2e::FixtureImage& image = pdf.Images[size_t(l - 1)];
            const fs::path file = out / ImagePath(pdf.Name, l, count, image.Ext);
            SCOPED_TRACE(file.string());
            ASSERT_TRUE(fs::exists(file));
            ++expectedFiles;
            EXPECT_TRUE(Identified(file, image.Width, image.Height));
            // Both files are overwritten for each image. Their extensions tell ImageMagick how to
            // read them: .bmp for the decoded bitmap, .tif for the kept fax data.
            const fs::path decoded = dir / "engine.bmp", kept = dir / "engine.tif";
            WriteBytes(decoded, engine[size_t(l - 1)].Decoded);
            if (image.Ext == ".jpg") {
                // The stored JPEG data unchanged, close to the engine's own decoding of it.
                EXPECT_EQ(ReadBytes(file), engine[size_t(l - 1)].Kept);
                const std::string psnr = Shell("/usr/bin/compare -metric PSNR " + Q(file) + " " + Q(decoded) + " null:");
                // atof reads the leading number of compare's output. Identical pictures print
                // "inf" instead of a number.
                EXPECT_TRUE(psnr == "inf" || std::atof(psnr.c_str()) >= 35.0) << psnr;
            } else if (image.Ext == ".tif") {
                WriteBytes(kept, engine[size_t(l - 1)].Kept);
                // A fax image must match the kept data's picture pixel for pixel.
                EXPECT_EQ(AE(file, kept), "0");
            } else {
                // Every other kind must equal the engine's decoded bitmap pixel for pixel.
                EXPECT_EQ(AE(file, decoded), "0");
            }
        }
    }
    // Nothing beyond the checked images may be written: the count of regular files under out
    // equals the number of images seen above.
    size_t files = 0;
    for (const auto& e : fs::recursive_directory_iterator(out)) files += e.is_regular_file();
    EXPECT_EQ(files, expectedFiles);
}

TEST_F(EndToEnd, SaveAsGoesThroughThePreviewItsEditsAndEveryFormat)
{
    Start();
    ShowMain();
    // These three files give four images: a.b.pdf contributes a JPEG and a fax, and the other two
    // one bitmap each. Every preview action runs inside onModal, while the Process click at the
    // end holds the preview modal.
    responder.files = {Wide((fixtures / "a.b.pdf").string()), Wide((fixtures / "flate.pdf").string()),
                       Wide((fixtures / "indexed.pdf").string())};
    ClickOn(Main().BitBtnAddFiles);
    ASSERT_EQ(Main().ListView1->Items().Count(), 3);

    qsapp::TFormExtractView& preview = *qsapp::FormExtractView;
    imaging::TVantrelMView& grid = *preview.VantrelMView1;
    const fs::path out = dir / "out";
    // Points the folder answer at out/sub before clicking the entry, so each save lands in a
    // folder of its own.
    auto saveTo = [&](const std::string& sub, plat::TMenuItem* entry) {
        fs::create_directories(out / sub);
        responder.folder = Wide((out / sub).string());
        entry->Click();
    };
    // Finds a format entry by its caption. An absent caption fails the test and falls back to
    // entry 0, so the run can go on.
    auto formatEntry = [&](const std::string& caption) {
        plat::TMenuItem& items = preview.PopupMenuFormat->Items();
        for (int i = 0; i < items.Count(); ++i)
            if (Utf8(items.Items(i)->Caption()) == caption) return items.Items(i);
        ADD_FAILURE() << caption;
        return items.Items(0);
    };
    std::vector<std::string> names;
    bool shown = false;
    responder.onModal = [&](plat::TForm* form) {
        if (form != &preview) return;
        shown = true;
        // The captions are read before any edit and compared once the modal has ended.
        for (int i = 0; i < grid.GetImageCount(); ++i) names.push_back(Utf8(grid.GetImageBottomText(i)->Caption()));
        // The pictures as extracted, for the edits to be checked against.
        saveTo("before", formatEntry("Save as PNG"));

        // View, Next to the end and one further, Previous; the zoom modes.
        grid.SetSelectedImage(0);
        preview.ToolButtonView->Click();
        EXPECT_EQ(Utf8(preview.Caption()), "a.b1.jpg");
        // The four images sit at indexes 0 to 3. From 0, three Next clicks reach the last and the
        // fourth leaves the caption there.
        for (int i = 0; i < 4; ++i) preview.ToolButtonGoNext->Click();
        EXPECT_EQ(Utf8(preview.Caption()), "indexed1.bmp");
        preview.ToolButtonGoBack->Click();
        EXPECT_EQ(Utf8(preview.Caption()), "flate1.bmp");
        preview.ToolButtonActualSize->Click();
        EXPECT_DOUBLE_EQ(preview.VantrelView1->Zoom(), 100.0);
        preview.ToolButtonZoomIn->Click();
        // Zoom In goes from 100 to 110, and a zoom set by hand clears the named mode.
        EXPECT_DOUBLE_EQ(preview.VantrelView1->Zoom(), 110.0);
        EXPECT_TRUE(preview.ZoomMode().empty());
        preview.ToolButtonFitowidth->Click();
        // Going back from flate1 lands on a.b2.tif, 64 pixels wide. With FitToWidth kept, Zoom
        // percent of 64 pixels must then span the visible client width to within one pixel.
        preview.ToolButtonGoBack->Click();  // the next image keeps the chosen mode
        EXPECT_EQ(Utf8(preview.ZoomMode()), "FitToWidth");
        EXPECT_NEAR(preview.VantrelView1->Zoom() * 64 / 100, preview.VantrelView1->VisibleClientWidth(), 1.0);
        preview.ToolButtonExit->Click();

        // A turn, a flip and a mirror through the menus, each on its own image; one deletion.
        struct Edit {
            int index;
            plat::TPopupMenu* menu;
            int entry;
        } edits[] = {{1, preview.PopupMenuFlip, 1}, {2, preview.PopupMenuRotate, 0}, {3, preview.PopupMenuFlip, 0}};
        for (const Edit& e : edits) {
            grid.SetSelectedImage(e.index);
            e.menu->Items().Items(e.entry)->Click();
        }
        grid.SetSelectedImage(0);
        // Deleting a.b1.jpg leaves three images, so the JPEG is in none of the later folders.
        preview.ToolButtonDelete->Click();
        EXPECT_EQ(grid.GetImageCount(), 3);

        // Entry 0 writes every image in its own original format.
        saveTo("original", preview.PopupMenuFormat->Items().Items(0));
        for (const char* ext : {"jpg", "tiff", "bmp", "gif", "png", "tga", "pcx", "dcx", "ico", "pdf"}) {
            static const std::map<std::string, std::string> caption = {
                {"jpg", "JPEG"}, {"tiff", "TIFF"}, {"bmp", "BMP"}, {"gif", "GIF"}, {"png", "PNG"},
                {"tga", "TGA"},  {"pcx", "PCX"},   {"dcx", "DCX"}, {"ico", "ICO"}, {"pdf", "PDF"}};
            // Each of the ten formats gets its own folder under out, named by the extension.
            saveTo(ext, formatEntry("Save as " + caption.at(ext)));
        }
    };
    ClickOn(Main().BitBtnProcessPdf);
    ASSERT_TRUE(shown);
    // Captions are "\folder\file" with backslashes, and the folder is the trimmed base name.
    EXPECT_EQ(names, (std::vector<std::string>{"\\a.b\\a.b1.jpg", "\\a.b\\a.b2.tif", "\\flate\\flate1.bmp",
                                               "\\indexed\\indexed1.bmp"}));
    EXPECT_EQ(preview.LastSave().Failed, 0);

    // What each remaining image should now look like, by ImageMagick's hand.
    struct Expected {
        // w and h are the sizes after the edits, so the turned flate1 has its two sides swapped.
        // bilevel marks the one-bit fax picture.
        std::string folder, stem, originalExt, convert;
        int w, h;
        bool bilevel;
    } expected[] = {
        {"a.b", "a.b2", ".tif", "-flop", 64, 40, true},
        {"flate", "flate1", ".bmp", "-rotate 90", 24, 40, false},
        {"indexed", "indexed1", ".bmp", "-flip", 21, 12, false},
    };
    for (const Expected& e : expected) {
        SCOPED_TRACE(e.stem);
        const fs::path want = dir / (e.stem + "_want.png");
        // The picture saved before the edits, put through the same operation by ImageMagick, is
        // the reference for every format of this image.
        Shell("/usr/bin/convert " + Q(out / "before" / e.folder / (e.stem + ".png")) + " " + e.convert + " " + Q(want));
        const fs::path original = out / "original" / e.folder / (e.stem + e.originalExt);
        EXPECT_TRUE(Identified(original, e.w, e.h));
        EXPECT_EQ(AE(original, want), "0");
        for (const char* ext : {"jpg", "tiff", "bmp", "gif", "png", "tga", "pcx", "dcx", "ico", "pdf"}) {
            const fs::path file = out / ext / e.folder / (e.stem + "." + ext);
            SCOPED_TRACE(file.string());
            ASSERT_TRUE(fs::exists(file));
            const std::string format = ext;
            if (format == "ico") {
                // An icon is checked only for its 64 x 64 size, whatever the size of the picture
                // it holds.
                EXPECT_TRUE(Identified(file, 64, 64));
            } else if (format == "pdf") {
                // echo $? prints qpdf's exit status, and 0 means the structure check passed.
                EXPECT_EQ(Shell("/usr/bin/qpdf --check " + Q(file) + " >/dev/null; echo $?"), "0\n");
                const std::string info = Shell("/usr/bin/pdfinfo " + Q(file));
                // The page size in points must equal the picture's pixel size, one point per
                // pixel.
                const std::string size = std::to_string(e.w) + " x " + std::to_string(e.h) + " pts";
                EXPECT_NE(info.find(size), std::string::npos) << info;
                // The same name and version must appear as both Creator and Producer in the saved
                // PDF's information.
                EXPECT_NE(info.find("Creator:         Quendal Sarnolo 1.0.1.3"), std::string::npos) << info;
                EXPECT_NE(info.find("Producer:        Quendal Sarnolo 1.0.1.3"), std::string::npos) << info;
                // One row per image after the two heading lines: page num type width height ...
                std::istringstream list(Shell("/usr/bin/pdfimages -list " + Q(file)));
                std::vector<std::string> rows;
                for (std::string line; std::getline(list, line);)
                    if (!line.empty() && line.find_first_not_of(' ') != std::string::npos &&
                        std::isdigit(static_cast<unsigned char>(line[line.find_first_not_of(' ')])))
                        rows.push_back(line);
                // Exactly one image row may appear. Its type "image" rules out a mask or soft mask
                // standing in for the picture.
                ASSERT_EQ(rows.size(), 1u);
                std::istringstream row(rows[0]);
                std::string page, num, type;
                int w = 0, h = 0;
                row >> page >> num >> type >> w >> h;
                EXPECT_EQ(type, "image");
                EXPECT_EQ(w, e.w);
                EXPECT_EQ(h, e.h);
                // With the prefix "page", pdfimages names its first extracted picture
                // page-000.png.
                Shell("/usr/bin/pdfimages -png " + Q(file) + " " + Q(dir / "page"));
                EXPECT_EQ(AE(dir / "page-000.png", want), "0");
            } else if (e.bilevel && format == "tga") {
                // A one-bit TGA is not one ImageMagick reads.
                EXPECT_GT(fs::file_size(file), 18u);
            } else {
                EXPECT_TRUE(Identified(file, e.w, e.h));
                // JPEG is lossy, and GIF's palette cannot hold every colour of the RGB picture.
                // ImageMagick reads a set bit of a one-bit PCX as palette entry 0, against the
                // header's palette, which our writer follows.
                if (format != "jpg" && format != "gif" && !(e.bilevel && (format == "pcx" || format == "dcx"))) {
                    EXPECT_EQ(AE(file, want), "0");
                }
            }
        }
    }
}

}  // namespace

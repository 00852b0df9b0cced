// The preview window as a user drives it, offscreen: the grid filled from image streams, the
// view and its navigation, rotations and flips checked against ImageMagick, deletion, and saves
// in every format read back by identify.
#include "app/preview_form.h"

#include "imaging/core/engine_startup.h"
#include "imaging/core/qxbitmap.h"
#include "imaging/io/vantrelio.h"
#include "imaging/views/vantrelmview.h"
#include "imaging/views/vantrelview.h"
#include "pdf/core/ostrada.h"
#include "platform/dialogs.h"
#include "platform/sysutils.h"
#include "platform/testing/ui_input.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <set>
#include <functional>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

namespace {

using namespace plat;
namespace fs = std::filesystem;

std::string Shell(const std::string& cmd)
{
    std::string out;
    if (FILE* p = popen((cmd + " 2>&1").c_str(), "r")) {
        std::array<char, 256> buf{};
        while (fgets(buf.data(), static_cast<int>(buf.size()), p) != nullptr) out += buf.data();
        pclose(p);
    }
    return out;
}

std::string ReadAll(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Answers the folder picker with a set folder and the closing question with No; records both.
class TPreviewResponder : public TResponder {
public:
    WideString folder;
    bool cancelPicker = false;
    std::vector<std::pair<TMsgDlgType, std::string>> dialogs;
    std::function<void()> onDialog;
    int MessageDlg(const WideString& msg, TMsgDlgType type, TMsgDlgButtons) override
    {
        if (onDialog) onDialog();
        dialogs.emplace_back(type, WideToUtf8(msg));
        return mrNo;
    }
    int MessageBox(HWND, const WideString&, const WideString&, UINT) override { return IDNO; }
    void ErrorBox(const WideString& m) override { ADD_FAILURE() << WideToUtf8(m); }
    bool OpenFile(TOpenDialogRequest&) override { return false; }
    bool SelectFolder(const WideString&, WideString& f) override
    {
        if (cancelPicker) return false;
        f = folder;
        return true;
    }
    bool ChooseColor(TColor&) override { return false; }
    int popupAnswer = -1;
    std::vector<TPopupEntry> lastPopup;
    int TrackPopup(const std::vector<TPopupEntry>& entries, TPoint) override
    {
        lastPopup = entries;
        return popupAnswer;
    }
    bool ShellExecute(const WideString&, const WideString&, const WideString&, const WideString&) override
    {
        return true;
    }
    std::function<void(TForm*)> modal;
    void ModalShown(TForm* f) override
    {
        if (modal) modal(f);
    }
};

class Preview : public ::testing::Test {
protected:
    // The preview decodes and writes through the imaging engine, which runs while the test does.
    imaging::TQXEngineScope engine;
    void SetUp() override
    {
        dir = fs::temp_directory_path() /
              ("qs_preview_" + std::to_string(::getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir / "out");
        responder.folder = Utf8ToWide((dir / "out").string());
        old = SetResponder(&responder);
        form = std::make_unique<qsapp::TFormExtractView>(nullptr);
    }
    void TearDown() override
    {
        form.reset();
        SetResponder(old == DefaultResponder() ? nullptr : old);
        fs::remove_all(dir);
    }

    // A 7 x 5 picture whose every pixel differs, so any turn or mirror shows.
    static std::string PngBytes(int seed = 0, int w = 7, int h = 5)
    {
        imaging::TQXBitmap bmp(w, h, imaging::qx24RGB);
        for (int y = 0; y < h; ++y) {
            uint8_t* row = bmp.GetScanline(y);
            for (int x = 0; x < w; ++x) {
                row[3 * x] = static_cast<uint8_t>(x * 30 + seed);
                row[3 * x + 1] = static_cast<uint8_t>(y * 50);
                row[3 * x + 2] = static_cast<uint8_t>((x + y) * 15);
            }
        }
        imaging::TVantrelIO io(nullptr);
        io.SetAttachedBitmap(&bmp);
        TMemoryStream s;
        io.SaveToStreamPNG(s);
        return std::string(reinterpret_cast<const char*>(s.Memory()), static_cast<size_t>(s.Size()));
    }
    int Add(const std::string& bytes, const char16_t* name, const std::string& storedJpeg = {})
    {
        TMemoryStream s;
        s.Write(bytes.data(), static_cast<int64_t>(bytes.size()));
        s.SetPosition(0);
        return form->AddImage(s, name, storedJpeg);
    }
    std::string Name(int i) { return WideToUtf8(form->VantrelMView1->GetImageBottomText(i)->Caption()); }
    std::string Panel(int i) { return WideToUtf8(form->StatusBar1->Panels()[i]->Text()); }
    static std::string AE(const fs::path& a, const fs::path& b)
    {
        return Shell("/usr/bin/compare -metric AE '" + a.string() + "' '" + b.string() + "' null:");
    }

    fs::path dir;
    TPreviewResponder responder;
    TResponder* old = nullptr;
    std::unique_ptr<qsapp::TFormExtractView> form;
};

TEST_F(Preview, FillNamesExactlyTheImagesAppended)
{
    EXPECT_EQ(Add(PngBytes(), u"\\doc\\doc1.bmp"), 1);
    EXPECT_EQ(Add(PngBytes(5), u"\\doc\\doc2.bmp"), 1);
    // A stream with no image appends nothing and must not rename the image before it.
    EXPECT_EQ(Add("not an image at all", u"\\doc\\doc3.bmp"), 0);
    ASSERT_EQ(form->VantrelMView1->GetImageCount(), 2);
    EXPECT_EQ(Name(0), "\\doc\\doc1.bmp");
    EXPECT_EQ(Name(1), "\\doc\\doc2.bmp");
    EXPECT_EQ(Panel(0), "Image Count: 2");
    EXPECT_EQ(form->Caption(), u"Preview & Save Extracted Image(s)");

    // A three-page stream: the first page keeps the name, the later ones are numbered.
    const fs::path a = dir / "a.png", tif = dir / "pages.tif";
    std::ofstream(a, std::ios::binary) << PngBytes();
    Shell("/usr/bin/convert '" + a.string() + "' '" + a.string() + "' '" + a.string() + "' '" + tif.string() + "'");
    EXPECT_EQ(Add(ReadAll(tif), u"\\doc\\doc4.tif"), 3);
    ASSERT_EQ(form->VantrelMView1->GetImageCount(), 5);
    EXPECT_EQ(Name(2), "\\doc\\doc4.tif");
    EXPECT_EQ(Name(3), "\\doc\\doc4_2.tif");
    EXPECT_EQ(Name(4), "\\doc\\doc4_3.tif");
}

TEST_F(Preview, ToolbarMenusAndContextMenu)
{
    Add(PngBytes(), u"\\m\\m1.bmp");
    // The main part of a drop-down button pops its menu up; the first rotate entry turns clockwise.
    responder.popupAnswer = 0;
    form->ToolButtonRotate->Click();
    ASSERT_EQ(responder.lastPopup.size(), 3u);
    EXPECT_EQ(responder.lastPopup[0].Caption, u"Roate 90\u00B0 CW");
    EXPECT_EQ(form->VantrelMView1->GetQXBitmap(0)->GetWidth(), 5);
    form->VantrelMView1->ReleaseBitmap(0);

    // The context menu: all but "Open" disabled without a selection; "Open" off while the view is open.
    responder.popupAnswer = -1;
    form->VantrelMView1->DeselectAll();
    form->PopupMenuRightClick->Popup(0, 0);
    for (const TPopupEntry& e : responder.lastPopup)
        EXPECT_EQ(e.Enabled, e.Caption == u"Open") << WideToUtf8(e.Caption);
    form->VantrelMView1->SetSelectedImage(0);
    form->View();
    form->PopupMenuRightClick->Popup(0, 0);
    ASSERT_FALSE(responder.lastPopup.empty());
    EXPECT_EQ(responder.lastPopup[0].Caption, u"Open");
    EXPECT_FALSE(responder.lastPopup[0].Enabled);
    EXPECT_TRUE(responder.lastPopup.back().Enabled);

    // "Save Selected As" is a submenu: its eleven entries follow it one level deeper, and the
    // menu goes on at the top level after them.
    const std::vector<TPopupEntry>& menu = responder.lastPopup;
    ASSERT_GE(menu.size(), 15u);
    EXPECT_EQ(menu[2].Caption, u"Save Selected As");
    EXPECT_TRUE(menu[2].SubMenu);
    EXPECT_EQ(menu[2].Level, 0);
    const std::vector<std::u16string> formats = {u"Original", u"-",   u"JPEG", u"TIFF", u"BMP", u"GIF",
                                                 u"PNG",      u"TGA", u"PCX",  u"DCX",  u"ICO"};
    for (size_t i = 0; i < formats.size(); ++i) {
        EXPECT_EQ(menu[3 + i].Caption, formats[i]);
        EXPECT_EQ(menu[3 + i].Level, 1) << WideToUtf8(formats[i]);
        EXPECT_TRUE(menu[3 + i].Enabled) << WideToUtf8(formats[i]);
    }
    EXPECT_EQ(menu[14].Caption, u"Delete Selected");
    EXPECT_EQ(menu[14].Level, 0);

    // Choosing "PNG" in it saves the selected image as PNG.
    responder.popupAnswer = 9;
    form->PopupMenuRightClick->Popup(0, 0);
    EXPECT_EQ(PopupEntryPath(responder.lastPopup, 9), u"Save Selected As > PNG");
    EXPECT_EQ(form->LastSave().Attempted, 1);
    EXPECT_TRUE(fs::exists(dir / "out" / "m" / "m1.png"));
}

TEST_F(Preview, ViewNextPreviousAndClose)
{
    Add(PngBytes(), u"\\r\\r1.bmp");
    Add(PngBytes(1), u"\\r\\r2.bmp");
    Add(PngBytes(2), u"\\r\\r3.bmp");
    form->View();  // nothing current yet: stays in the grid
    EXPECT_FALSE(form->VantrelView1->Visible());

    form->VantrelMView1->SetSelectedImage(1);
    form->View();
    EXPECT_TRUE(form->VantrelView1->Visible());
    EXPECT_FALSE(form->VantrelMView1->Visible());
    EXPECT_EQ(form->Caption(), u"r2.bmp");
    EXPECT_FALSE(form->ToolButtonView->Enabled());
    EXPECT_TRUE(form->ToolButtonGoNext->Enabled());

    form->ToolButtonGoNext->Click();
    form->ToolButtonGoNext->Click();  // at the last image: no wrap
    EXPECT_EQ(form->VantrelMView1->CurrentIndex(), 2);
    EXPECT_EQ(form->Caption(), u"r3.bmp");
    form->ToolButtonGoBack->Click();
    EXPECT_EQ(form->Caption(), u"r2.bmp");

    form->ToolButtonZoomIn->Click();
    EXPECT_TRUE(form->ZoomMode().empty());
    form->ToolButtonFitowidth->Click();
    EXPECT_EQ(form->ZoomMode(), u"FitToWidth");
    form->ToolButtonSelectZoom->Click();
    EXPECT_EQ(form->VantrelView1->Cursor(), 1808);

    form->ToolButtonExit->Click();
    EXPECT_FALSE(form->VantrelView1->Visible());
    EXPECT_TRUE(form->VantrelMView1->Visible());
    EXPECT_TRUE(form->ToolButtonView->Enabled());
    EXPECT_FALSE(form->ToolButtonExit->Enabled());
    EXPECT_EQ(form->Caption(), u"Preview & Save Extracted Image(s)");
}

TEST_F(Preview, RotationsAndFlipsMatchImageMagick)
{
    const fs::path source = dir / "source.png";
    std::ofstream(source, std::ios::binary) << PngBytes();
    struct Case {
        const char* name;
        double angle;  // 0: flip instead
        int flip;
        const char* convertArgs;
    } cases[] = {
        {"cw", -90, -1, "-rotate 90"},  {"ccw", 90, -1, "-rotate -90"}, {"half", 180, -1, "-rotate 180"},
        {"vert", 0, 1, "-flip"},        {"horz", 0, 0, "-flop"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        form->ClearImages();
        Add(PngBytes(), (u"\\t\\" + Utf8ToWide(c.name) + u".bmp").c_str());
        // Nothing selected: the edit goes to image 0 and selects it.
        if (c.angle != 0) form->RotateCurrent(c.angle);
        else form->FlipCurrent(c.flip);
        EXPECT_EQ(form->VantrelMView1->CurrentIndex(), 0);
        form->ExtractAs(u".png");
        const fs::path written = dir / "out" / "t" / (std::string(c.name) + ".png");
        ASSERT_TRUE(fs::exists(written));
        const fs::path expected = dir / (std::string(c.name) + "_expected.png");
        Shell("/usr/bin/convert '" + source.string() + "' " + c.convertArgs + " '" + expected.string() + "'");
        EXPECT_EQ(AE(written, expected), "0");
    }
}

TEST_F(Preview, DeleteKeepsStoredDataWithItsImage)
{
    const fs::path jpg = dir / "src.jpg";
    std::ofstream(dir / "src.png", std::ios::binary) << PngBytes();
    Shell("/usr/bin/convert '" + (dir / "src.png").string() + "' '" + jpg.string() + "'");
    const std::string jpegBytes = ReadAll(jpg);
    ASSERT_FALSE(jpegBytes.empty());

    Add(PngBytes(), u"\\d\\d1.jpg", ReadAll(jpg));
    Add(jpegBytes, u"\\d\\d2.jpg", jpegBytes);
    form->VantrelMView1->SetSelectedImage(0);
    form->DeleteImage();
    ASSERT_EQ(form->VantrelMView1->GetImageCount(), 1);
    EXPECT_EQ(Name(0), "\\d\\d2.jpg");
    EXPECT_EQ(Panel(0), "Image Count: 1");

    // Unedited: the stored JPEG bytes exactly; after a flip the picture is encoded afresh.
    form->SaveOriginal(false);
    EXPECT_EQ(ReadAll(dir / "out" / "d" / "d2.jpg"), jpegBytes);
    form->FlipCurrent(0);
    form->SaveOriginal(false);
    const std::string edited = ReadAll(dir / "out" / "d" / "d2.jpg");
    EXPECT_NE(edited, jpegBytes);
    EXPECT_NE(Shell("/usr/bin/identify '" + (dir / "out" / "d" / "d2.jpg").string() + "'").find("JPEG 7x5"),
              std::string::npos);

    // Deleting the last image empties the grid and leaves the view closed.
    form->VantrelMView1->SetSelectedImage(0);
    form->DeleteImage();
    EXPECT_EQ(form->VantrelMView1->GetImageCount(), 0);
    EXPECT_FALSE(form->VantrelView1->Visible());
}

TEST_F(Preview, EveryFormatIsWrittenAndReadable)
{
    Add(PngBytes(), u"\\rep\\rep01.bmp");
    struct Fmt {
        const char16_t* ext;
        const char* identifyType;
    } formats[] = {{u".jpg", "JPEG"}, {u".tiff", "TIFF"}, {u".bmp", "BMP"}, {u".gif", "GIF"}, {u".png", "PNG"},
                   {u".tga", "TGA"},  {u".pcx", "PCX"},   {u".dcx", "DCX"}, {u".ico", "ICO"}, {u".pdf", nullptr}};
    for (const Fmt& f : formats) {
        const std::string ext = WideToUtf8(f.ext);
        SCOPED_TRACE(ext);
        form->ExtractAs(f.ext);
        const fs::path written = dir / "out" / "rep" / ("rep01" + ext);
        ASSERT_TRUE(fs::exists(written));
        // The PDF is read by the PDF tools below: identify hands PDF to Ghostscript, or refuses it.
        if (f.identifyType != nullptr) {
            const std::string id = Shell("/usr/bin/identify '" + written.string() + "'");
            EXPECT_NE(id.find(f.identifyType), std::string::npos) << id;
        }
        ASSERT_FALSE(responder.dialogs.empty());
        EXPECT_EQ(responder.dialogs.back().second, "Image(s) saved successfully. Open output folder?");
    }
    // The PDF is well formed, its page is as many points as the image has pixels, it holds the
    // 7 x 5 image, and it names the program.
    const std::string pdfPath = (dir / "out" / "rep" / "rep01.pdf").string();
    const std::string pdf = ReadAll(pdfPath);
    EXPECT_NE(pdf.find("Quendal Sarnolo 1.0.1.3"), std::string::npos);
    if (std::system("/usr/bin/qpdf --version >/dev/null 2>&1") == 0) {
        EXPECT_EQ(std::system(("/usr/bin/qpdf --check '" + pdfPath + "' >/dev/null 2>&1").c_str()), 0);
    }
    if (std::system("/usr/bin/pdfinfo -v >/dev/null 2>&1") == 0) {
        // Runs of blanks as one, so the fields read "Pages: 1".
        std::string info;
        for (char c : Shell("/usr/bin/pdfinfo '" + pdfPath + "'"))
            if (c != ' ' || info.empty() || info.back() != ' ') info += c;
        EXPECT_NE(info.find("\nPages: 1\n"), std::string::npos) << info;
        EXPECT_NE(info.find("\nPage size: 7 x 5 pts\n"), std::string::npos) << info;
        EXPECT_NE(info.find("Producer: Quendal Sarnolo 1.0.1.3\n"), std::string::npos) << info;
        EXPECT_NE(info.find("Creator: Quendal Sarnolo 1.0.1.3\n"), std::string::npos) << info;
        const std::string images = Shell("/usr/bin/pdfimages -list '" + pdfPath + "'");
        // page num type width height ...: one image of 7 x 5 on page 1.
        std::istringstream rows(images);
        std::string line, page, num, type, width, height;
        int found = 0;
        while (std::getline(rows, line)) {
            std::istringstream cells(line);
            if (cells >> page >> num >> type >> width >> height && page == "1") {
                ++found;
                EXPECT_EQ(type, "image");
                EXPECT_EQ(width + "x" + height, "7x5");
            }
        }
        EXPECT_EQ(found, 1) << images;
    }
    // A lossless format carries the pixels unchanged.
    std::ofstream(dir / "src.png", std::ios::binary) << PngBytes();
    EXPECT_EQ(AE(dir / "out" / "rep" / "rep01.tiff", dir / "src.png"), "0");
}

TEST_F(Preview, PdfPagesCarryThePixelsWhetherWrittenFromTheGridsBitmapOrThroughAView)
{
    // A 24-bit picture goes to the page from the grid's own bitmap, a 1-bit one through a view.
    // Both pages give the pictures back, and the grid's images stay as they were.
    const fs::path rgb = dir / "rgb.png", mono = dir / "mono.bmp";
    std::ofstream(rgb, std::ios::binary) << PngBytes(3, 9, 6);
    Shell("/usr/bin/convert -size 6x9 gradient:white-black -monochrome 'bmp3:" + mono.string() + "'");
    Add(ReadAll(rgb), u"\\p\\p1.bmp");
    // The 24-bit page is made from the grid's bitmap as it is held: no platform bitmap is made of it.
    form->ExtractAs(u".pdf");
    ASSERT_NE(form->VantrelMView1->GetCurrentQXBitmap(), nullptr);
    EXPECT_NE(form->VantrelMView1->GetCurrentQXBitmap()->Location(), imaging::qxTBitmap);
    Add(ReadAll(mono), u"\\p\\p2.bmp");
    ASSERT_EQ(form->VantrelMView1->GetImageCount(), 2);
    form->VantrelMView1->SetSelectedImage(1);
    const imaging::TQXPixelFormat monoFormat = form->VantrelMView1->GetCurrentQXBitmap()->GetPixelFormat();
    ASSERT_NE(monoFormat, imaging::qx24RGB);
    form->ExtractAs(u".pdf");
    const fs::path sources[] = {rgb, mono};
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        pdf::TTalvanePDFLibrary0912 engine;
        const fs::path page = dir / "out" / "p" / ("p" + std::to_string(i + 1) + ".pdf");
        ASSERT_EQ(engine.LoadFromFile(Utf8ToWide(page.string()), u""), 1);
        engine.SetFindImagesMode(pdf::fimObjectsKept);
        ASSERT_EQ(engine.FindImages(), 1);
        ASSERT_EQ(engine.SelectImage(engine.ImageID(1)), 1);
        const fs::path back = dir / ("back" + std::to_string(i) + ".bmp");
        std::ofstream(back, std::ios::binary) << engine.ImageBytes();
        EXPECT_EQ(AE(back, sources[i]), "0");
    }
    form->VantrelMView1->SetSelectedImage(0);
    EXPECT_EQ(form->VantrelMView1->GetCurrentQXBitmap()->GetPixelFormat(), imaging::qx24RGB);
    form->VantrelMView1->SetSelectedImage(1);
    EXPECT_EQ(form->VantrelMView1->GetCurrentQXBitmap()->GetPixelFormat(), monoFormat);
}

TEST_F(Preview, SelectedSavesAndFailuresAreReported)
{
    Add(PngBytes(), u"\\s\\s1.bmp");
    Add(PngBytes(3), u"\\s\\s2.bmp");
    Add(PngBytes(6), u"\\s\\s3.bmp");
    form->VantrelMView1->SetSelectedImage(2);
    // The bar shows the progress while the question is asked, and goes away after it.
    bool barShown = false;
    int barPosition = -1, barMax = -1;
    responder.onDialog = [&] {
        barShown = form->ProgressBar1->Visible();
        barPosition = form->ProgressBar1->Position();
        barMax = form->ProgressBar1->Max();
    };
    form->SaveSelectedAs(u".png");
    responder.onDialog = nullptr;
    EXPECT_TRUE(barShown);
    EXPECT_EQ(barPosition, 1);
    EXPECT_EQ(barMax, 1);
    EXPECT_FALSE(form->ProgressBar1->Visible());
    EXPECT_TRUE(fs::exists(dir / "out" / "s" / "s3.png"));
    EXPECT_FALSE(fs::exists(dir / "out" / "s" / "s1.png"));
    EXPECT_EQ(form->LastSave().Attempted, 1);

    // A cancelled picker writes nothing and asks nothing.
    responder.cancelPicker = true;
    const size_t asked = responder.dialogs.size();
    form->ExtractAs(u".bmp");
    EXPECT_EQ(responder.dialogs.size(), asked);
    responder.cancelPicker = false;

    // A folder that cannot be made (its parent is a file): every save fails and the closing
    // message says so instead of claiming success.
    std::ofstream(dir / "blocker") << "x";
    responder.folder = Utf8ToWide((dir / "blocker" / "sub").string());
    form->ExtractAs(u".png");
    EXPECT_EQ(form->LastSave().Failed, 3);
    ASSERT_FALSE(responder.dialogs.empty());
    EXPECT_EQ(responder.dialogs.back().first, mtWarning);
    EXPECT_NE(responder.dialogs.back().second.find("s1.png"), std::string::npos);

    // An image without a name has no target: it fails rather than landing on the folder itself.
    responder.folder = Utf8ToWide((dir / "out").string());
    form->ClearImages();
    Add(PngBytes(), u"");
    form->ExtractAs(u".png");
    EXPECT_EQ(form->LastSave().Failed, 1);
    EXPECT_FALSE(fs::exists(dir / ".png"));
    EXPECT_FALSE(fs::exists(dir / "out.png"));
}

}  // namespace

namespace {

// The window's first frame is the finished maximised window: when it is shown, and when the grid
// first paints, the window and the grid already have the sizes the window system settles on, not
// the designed 1076 x 492 that the window manager would only later enlarge. A second showing of
// the hidden, still maximised window gets the same.
TEST_F(Preview, FirstFrameIsLaidOutAtTheMaximisedSize)
{
    Add(PngBytes(0), u"\\r\\a.bmp");
    Add(PngBytes(1), u"\\r\\b.bmp");  // the grid reports its painting for two images or more
    using Sizes = std::array<int, 4>;    // client width and height, grid width and height
    auto sizes = [&] {
        return Sizes{form->ClientWidth(), form->ClientHeight(), form->VantrelMView1->Width(),
                     form->VantrelMView1->Height()};
    };
    std::vector<Sizes> shown, painted, settled;
    form->OnShow = [&](TObject*) { shown.push_back(sizes()); };
    form->VantrelMView1->OnDrawProgress = [&](TObject*, int, int) {
        if (painted.empty()) painted.push_back(sizes());
    };
    responder.modal = [&](TForm* f) {
        EXPECT_TRUE(uitest::WindowFacts(f).Maximized);
        // Whatever the window system still had to say about the window's geometry, it has said.
        for (int i = 0; i < 3; ++i) uitest::ProcessMessages();
        settled.push_back(sizes());
        f->Close();
    };
    form->ShowModal();
    form->ShowModal();
    ASSERT_EQ(settled.size(), 2u);
    ASSERT_EQ(shown.size(), 2u);
    ASSERT_EQ(painted.size(), 1u);
    EXPECT_NE(settled[0][0], 1076);  // the maximised size is not the designed one
    EXPECT_EQ(shown[0], settled[0]);
    EXPECT_EQ(painted[0], settled[0]);
    EXPECT_EQ(shown[1], settled[1]);
    EXPECT_EQ(settled[1], settled[0]);
}

TEST_F(Preview, DeletingTheOnlyImageClosesTheShownWindow)
{
    Add(PngBytes(), u"\\o\\only.bmp");
    std::string countWhenShown;
    responder.modal = [&](TForm*) {
        countWhenShown = Panel(0);
        form->VantrelMView1->SetSelectedImage(0);
        form->View();
        form->DeleteImage();
    };
    form->ShowModal();
    EXPECT_EQ(countWhenShown, "Image Count: 1");
    EXPECT_FALSE(form->Visible());
    EXPECT_EQ(form->VantrelMView1->GetImageCount(), 0);
    EXPECT_FALSE(form->VantrelView1->Visible());
    EXPECT_EQ(form->Caption(), u"Preview & Save Extracted Image(s)");
}

}  // namespace

namespace {

TEST_F(Preview, ToolbarButtonsShowPictures)
{
    form->SetWindowState(wsNormal);
    form->SetBounds(0, 0, 1100, 560);
    form->Show();
    const uitest::TShot shot = uitest::GrabClientArea(form->ToolBar2);
    // The offscreen screen may be narrower than the whole row: check the buttons it shows.
    const int shown = std::min(16, shot.Width / 85);
    ASSERT_GE(shown, 8);
    if (const char* dump = std::getenv("QS_PREVIEW_SHOT")) {
        std::ofstream out(dump, std::ios::binary);
        out << "P6 " << shot.Width << " " << shot.Height << " 255\n";
        for (uint32_t px : shot.Pixels) out << char(px >> 16) << char(px >> 8) << char(px);
    }
    // Every button, enabled or not, carries a picture of several colours above its caption.
    for (int b = 0; b < shown; ++b) {
        std::set<uint32_t> colours;
        for (int y = 2; y < 30; ++y)
            for (int x = b * 85 + 20; x < b * 85 + 65; ++x) colours.insert(shot.At(x, y));
        EXPECT_GE(colours.size(), 3u) << "button " << b;
    }
    form->Hide();
}

}  // namespace

namespace {

TEST_F(Preview, ZoomModeFollowsToTheNextImage)
{
    form->SetWindowState(wsNormal);
    form->SetBounds(0, 0, 700, 500);
    form->Show();
    Add(PngBytes(0, 40, 10), u"\\z\\wide.bmp");
    Add(PngBytes(0, 10, 40), u"\\z\\tall.bmp");
    form->VantrelMView1->SetSelectedImage(0);
    form->View();
    imaging::TVantrelView* view = form->VantrelView1;

    // "Fit to width" stays chosen for the next image; on a tall image it differs from Fit.
    form->ToolButtonFitowidth->Click();
    form->ToolButtonGoNext->Click();
    const double shown = view->Zoom();
    view->Fit();
    const double fitted = view->Zoom();
    EXPECT_GT(shown, fitted * 1.5);
    view->FitToWidth();
    EXPECT_DOUBLE_EQ(view->Zoom(), shown);

    // After "Zoom In" no mode is chosen: the next image is fitted whole.
    form->ToolButtonZoomIn->Click();
    EXPECT_DOUBLE_EQ(view->Zoom(), shown + 10.0);
    form->ToolButtonGoBack->Click();
    const double back = view->Zoom();
    view->Fit();
    EXPECT_DOUBLE_EQ(view->Zoom(), back);

    // "Actual Size" shows 100 percent, also for the next image.
    form->ToolButtonActualSize->Click();
    form->ToolButtonGoNext->Click();
    EXPECT_DOUBLE_EQ(view->Zoom(), 100.0);
    form->Hide();
}

}  // namespace

namespace {

TEST_F(Preview, CommandsOnAnEmptyGridDoNothingHarmful)
{
    form->RotateCurrent(90);
    form->FlipCurrent(1);
    form->View();
    form->DeleteImage();
    form->ToolButtonGoNextClick(nullptr);
    EXPECT_EQ(form->VantrelMView1->GetImageCount(), 0);
    EXPECT_FALSE(form->VantrelView1->Visible());
    // Saving nothing still asks for the folder and answers with the closing question.
    form->ExtractAs(u".png");
    EXPECT_EQ(form->LastSave().Attempted, 0);
    ASSERT_EQ(responder.dialogs.size(), 1u);
    EXPECT_EQ(responder.dialogs[0].first, mtInformation);
}

}  // namespace

namespace {

// Bluish pixels along the middle row of a grab: the filled part of a progress bar.
int FilledColumns(const plat::uitest::TShot& shot)
{
    int filled = 0;
    const int y = shot.Height / 2;
    for (int x = 0; x < shot.Width; ++x) {
        const uint32_t p = shot.At(x, y);
        const int r = (p >> 16) & 0xFF, b = p & 0xFF;
        filled += b > r + 40 ? 1 : 0;
    }
    return filled;
}

// The bar of "Save All" spans status panel 2 less 15 pixels and shows each step as it is
// taken, though the save handles no messages until it asks its closing question.
TEST_F(Preview, SaveAllProgressIsPaintedAsItAdvances)
{
    for (int i = 0; i < 4; ++i) Add(PngBytes(i), (u"\\p\\p" + Utf8ToWide(std::to_string(i + 1)) + u".bmp").c_str());
    form->Show();
    // The window is maximised and painted at its size before the person picks a command.
    for (int i = 0; i < 3; ++i) uitest::ProcessMessages();
    TProgressBar& bar = *form->ProgressBar1;
    TStatusBar& status = *form->StatusBar1;
    int width = -1, filled = -1, panelWidth = -1;
    responder.onDialog = [&] {
        if (width >= 0) return;
        width = bar.Width();
        const TRect panel = status.PanelRect(2);
        panelWidth = panel.Right - panel.Left;
        filled = FilledColumns(uitest::GrabAsShownNow(&bar));
    };
    form->ExtractAs(u".png");
    EXPECT_EQ(form->LastSave().Failed, 0);
    EXPECT_EQ(width, panelWidth - 15);
    EXPECT_GT(width, 200);
    // At the closing question every image is written: the bar is full on the screen.
    EXPECT_GT(filled, width * 8 / 10);
    EXPECT_FALSE(bar.Visible());
}

}  // namespace

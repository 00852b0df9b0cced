// Shared pieces of the application tests: the started program, a responder with the person's
// answers, and small PDF files written by the test.
#pragma once

#include "app/app_startup.h"
#include "app/main_form.h"
#include "app/password_form.h"
#include "platform/dialogs.h"
#include "platform/sysutils.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <deque>
#include <functional>
#include <filesystem>
#include <stdexcept>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace app_fixture {

namespace fs = std::filesystem;

// Converts between the platform's UTF-16 strings and the UTF-8 std::string that the tests compare
// against.
inline std::string Utf8(const plat::WideString& s) { return plat::WideToUtf8(s); }
inline plat::WideString Wide(const std::string& s) { return plat::Utf8ToWide(s); }

// Reads the whole file as bytes, in binary mode so line endings are not translated; a file that
// cannot be opened gives an empty string.
inline std::string ReadBytes(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}
// The temporary stream is flushed and closed at the end of the statement, so the file is complete
// once this returns.
inline void WriteBytes(const fs::path& p, const std::string& data) { std::ofstream(p, std::ios::binary) << data; }

// One image XObject of a test PDF: the extra dictionary entries and the stream's bytes.
struct PdfImage {
    std::string dict;
    std::string data;
};

// A PDF whose one page draws every image.
inline std::string MakePdf(const std::vector<PdfImage>& images)
{
    // Object numbering starts at 1 because the lambda numbers each body by the count of offsets
    // after pushing its offset.
    std::string pdf = "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n";
    std::vector<size_t> offsets;
    // Records each object's byte offset for the xref table; objects 1-4 are catalog, pages, page
    // and content, and image i becomes object 5+i.
    auto object = [&](const std::string& body) {
        offsets.push_back(pdf.size());
        pdf += std::to_string(offsets.size()) + " 0 obj\n" + body + "\nendobj\n";
    };
    std::string xobjects, content;
    for (size_t i = 0; i < images.size(); ++i) {
        // Image i is named /I<i> and refers to object 5+i, which is the order in which the image
        // objects are written below.
        xobjects += "/I" + std::to_string(i) + " " + std::to_string(5 + i) + " 0 R ";
        // Each image is drawn as a 100-by-100 square at y = 100*i, so they stack upward; image 2
        // sits at y 200.
        content += "q 100 0 0 100 0 " + std::to_string(100 * i) + " cm /I" + std::to_string(i) + " Do Q ";
    }
    object("<< /Type /Catalog /Pages 2 0 R >>");
    object("<< /Type /Pages /Count 1 /Kids [3 0 R] >>");
    object("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources << /XObject << " +
           xobjects + ">> >> >>");
    // Length counts only the content bytes, not the newline before endstream.
    object("<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream");
    for (const PdfImage& image : images)
        object("<< /Type /XObject /Subtype /Image " + image.dict + " /Length " + std::to_string(image.data.size()) +
               " >>\nstream\n" + image.data + "\nendstream");
    // startxref must give the byte offset of the xref keyword itself.
    const size_t xref = pdf.size();
    // Entry 0 is the free-list head with generation 65535; the count includes it.
    pdf += "xref\n0 " + std::to_string(offsets.size() + 1) + "\n0000000000 65535 f \n";
    for (size_t off : offsets) {
        char line[32];
        // Each entry is exactly 20 bytes: a 10-digit offset, a 5-digit generation, "n" and a
        // space-newline ending.
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", off);
        pdf += line;
    }
    // Size is one more than the highest object number.
    pdf += "trailer\n<< /Size " + std::to_string(offsets.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
           std::to_string(xref) + "\n%%EOF\n";
    return pdf;
}

// An uncompressed RGB image of w x h with a simple ramp.
inline PdfImage RgbImage(int w, int h)
{
    std::string data;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) data += {char(x * 40), char(y * 60), char(100 + x + y)};
    // No filter, so the stream is the raw 3*w*h bytes.
    return {"/Width " + std::to_string(w) + " /Height " + std::to_string(h) +
                " /ColorSpace /DeviceRGB /BitsPerComponent 8",
            data};
}

// A JPEG image made by ImageMagick.
inline PdfImage JpegImage(const fs::path& dir, int w, int h)
{
    const fs::path file = dir / "made.jpg";
    const std::string cmd = "/usr/bin/convert -size " + std::to_string(w) + "x" + std::to_string(h) +
                            " gradient:red-blue -quality 90 " + file.string();
    // EXPECT_EQ marks the test failed when convert fails, but it does not stop it; the bytes read
    // are then empty when no file was written.
    EXPECT_EQ(std::system(cmd.c_str()), 0);
    return {"/Width " + std::to_string(w) + " /Height " + std::to_string(h) +
                " /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /DCTDecode",
            ReadBytes(file)};
}

// The person's answers; every request is logged as "Kind: text".
class AppResponder : public plat::TResponder {
public:
    // Every request in the order it arrived, e.g. "OpenFile: <filter>".
    std::vector<std::string> log;
    std::vector<plat::WideString> files;
    plat::WideString folder;
    bool pickFolder = true;
    // Returned by every MessageDlg.
    int dlgAnswer = plat::mrNo;
    std::deque<std::string> passwords;  // typed into the prompt in turn; then Cancel
    std::function<void()> onDlg;        // runs inside each MessageDlg
    std::function<void(plat::TForm*)> onModal;  // runs on each modal form but the prompt, before it closes

    int MessageDlg(const plat::WideString& m, plat::TMsgDlgType, plat::TMsgDlgButtons) override
    {
        log.push_back("MessageDlg: " + Utf8(m));
        if (onDlg) onDlg();
        return dlgAnswer;
    }
    int MessageBox(plat::HWND, const plat::WideString& t, const plat::WideString&, plat::UINT) override
    {
        log.push_back("MessageBox: " + Utf8(t));
        return plat::IDOK;
    }
    void ErrorBox(const plat::WideString& m) override { log.push_back("ErrorBox: " + Utf8(m)); }
    // Hands over files; an empty list is answered as a cancelled dialog (false).
    bool OpenFile(plat::TOpenDialogRequest& r) override
    {
        log.push_back("OpenFile: " + Utf8(r.Filter));
        r.Files = files;
        return !files.empty();
    }
    // f receives folder even when pickFolder is false.
    bool SelectFolder(const plat::WideString& caption, plat::WideString& f) override
    {
        log.push_back("SelectFolder: " + Utf8(caption));
        f = folder;
        return pickFolder;
    }
    bool ChooseColor(plat::TColor&) override { return false; }
    int TrackPopup(const std::vector<plat::TPopupEntry>&, plat::TPoint) override { return -1; }
    // Logs only the file and reports success without running anything.
    bool ShellExecute(const plat::WideString&, const plat::WideString& file, const plat::WideString&,
                      const plat::WideString&) override
    {
        log.push_back("ShellExecute: " + Utf8(file));
        return true;
    }
    // Every form other than the password prompt gets onModal and is then closed with mrCancel.
    void ModalShown(plat::TForm* form) override
    {
        log.push_back("Modal: " + Utf8(form->Caption()));
        if (form != qsapp::FrmPassword) {
            if (onModal) onModal(form);
            form->SetModalResult(plat::mrCancel);
            return;
        }
        // Types queued passwords and clicks OK while the form stays open, so a wrong password that
        // keeps it open uses up the next entry; with {"x","right"} and "x" wrong, the second click
        // closes it.
        while (!passwords.empty() && form->ModalResult() == plat::mrNone) {
            qsapp::FrmPassword->EditPassword->SetText(Wide(passwords.front()));
            passwords.pop_front();
            qsapp::FrmPassword->BitBtnOk->Click();
        }
        // The queue ran out with the prompt still open.
        if (form->ModalResult() == plat::mrNone) qsapp::FrmPassword->BitBtnCancel->Click();
    }
    // rfind(prefix, 0) == 0 is a starts-with test; Logged("ErrorBox") matches any "ErrorBox: ..."
    // entry.
    bool Logged(const std::string& prefix) const
    {
        for (const auto& l : log)
            if (l.rfind(prefix, 0) == 0) return true;
        return false;
    }
};

// The started program (no message loop) with the test's responder and a temporary folder.
class AppTest : public ::testing::Test {
protected:
    // Builds argv with the program name and an optional file; the argument strings live only for
    // the duration of this call.
    void Start(const std::string& commandLineFile = "")
    {
        std::string arg0 = "quendal-sarnolo", arg1 = commandLineFile;
        char* argv[] = {arg0.data(), arg1.data(), nullptr};
        int argc = commandLineFile.empty() ? 1 : 2;
        startup = std::make_unique<qsapp::TAppStartup>(argc, argv, false);
    }
    // Installs the responder and keeps the previous one; the folder name joins the process id and
    // test name so that parallel runs and tests get separate folders.
    void SetUp() override
    {
        old = plat::SetResponder(&responder);
        dir = fs::temp_directory_path() / ("qs_app_" + std::to_string(::getpid()) + "_" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    // The program is torn down first while the test responder is still installed, so dialogs
    // raised during shutdown still reach it; the default responder is restored by passing nullptr.
    void TearDown() override
    {
        startup.reset();
        plat::SetResponder(old == plat::DefaultResponder() ? nullptr : old);
        fs::remove_all(dir);
    }
    // Dereferences qsapp::FrmMain without a check.
    qsapp::TFrmMain& Main() { return *qsapp::FrmMain; }
    plat::TListItem* Row(int i) { return Main().ListView1->Items().Item(i); }
    // Indexes SubItems, so column 0 is the first sub-item, not the item's caption.
    std::string Cell(int i, int column) { return Utf8(Row(i)->SubItems()[column]); }
    std::string Panel(int i) { return Utf8(Main().StatusBar1->Panels()[i]->Text()); }

    AppResponder responder;
    plat::TResponder* old = nullptr;
    fs::path dir;
    std::unique_ptr<qsapp::TAppStartup> startup;
};

}  // namespace app_fixture

// Times the application's own "Extract && Save" road, offscreen, as a person would drive it:
//
//   app_extract [--password PW] [--save-as FMT] --out DIR FILE...
//
// For each file in turn: "Add files" with that file (PW typed into the password prompt when one
// comes up), the folder picker answered with DIR, "Extract && Save" clicked and its closing
// question answered No; then the list is emptied for the next file. With --save-as FMT
// ("original" or a preview extension: png, .tiff, pdf ...) "Extract && Save As" is clicked
// instead, and the preview's save-all writes every image in that format. One line per file:
// FILE images=N written=N failed=K ms=T (ms from adding to the answered question), or
// FILE error=not-added when the file did not reach the list. Exit code 0 when every file was added
// and every image written, 1 otherwise, 2 for wrong arguments.
#include "app/app_startup.h"
#include "app/main_form.h"
#include "app/preview_form.h"
#include "app/scripted_responder.h"
#include "platform/sysutils.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

int Usage()
{
    std::fprintf(stderr, "usage: app_extract [--password PW] [--save-as FMT] --out DIR FILE...\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv)
{
    std::string out;
    std::string password;
    std::string saveAs;
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        if (std::strcmp(a, "--password") == 0 || std::strcmp(a, "--out") == 0 || std::strcmp(a, "--save-as") == 0) {
            if (i + 1 >= argc) return Usage();
            std::string& value = std::strcmp(a, "--out") == 0 ? out : std::strcmp(a, "--password") == 0 ? password : saveAs;
            value = argv[++i];
        } else if (std::strncmp(a, "--", 2) == 0) {
            return Usage();
        } else {
            files.emplace_back(a);
        }
    }
    if (out.empty() || files.empty()) return Usage();
    if (!saveAs.empty() && saveAs != "original") {
        if (saveAs[0] != '.') saveAs.insert(0, 1, '.');
        static const char* const kExts[] = {".jpg", ".tiff", ".bmp", ".gif", ".png",
                                            ".tga", ".pcx",  ".dcx", ".ico", ".pdf"};
        bool known = false;
        for (const char* e : kExts) known = known || saveAs == e;
        if (!known) return Usage();
    }
    std::error_code ec;
    std::filesystem::create_directories(out, ec);
    if (ec) {
        std::fprintf(stderr, "app_extract: cannot make %s: %s\n", out.c_str(), ec.message().c_str());
        return 2;
    }

    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    qsapp::TScriptedResponder responder;
    responder.Folder = plat::Utf8ToWide(std::filesystem::absolute(out).string());
    responder.Password = plat::Utf8ToWide(password);
    responder.Answer = plat::mrNo;
    responder.SaveAs = plat::Utf8ToWide(saveAs);
    plat::SetResponder(&responder);
    int rc = 0;
    {
        // Only the program's own name goes to the session: the benchmark's options are not Qt's.
        int sessionArgc = 1;
        char* sessionArgv[] = {argv[0], nullptr};
        qsapp::TAppStartup startup(sessionArgc, sessionArgv);
        qsapp::TFrmMain& main = *qsapp::FrmMain;
        for (const std::string& file : files) {
            const auto start = std::chrono::steady_clock::now();
            responder.Files = {plat::Utf8ToWide(std::filesystem::absolute(file).string())};
            main.AddFiles();
            if (main.ListView1->Items().Count() == 0) {
                std::printf("%s error=not-added\n", file.c_str());
                rc = 1;
                continue;
            }
            int written = 0, failed = 0;
            if (saveAs.empty()) {
                main.BitBtnExtractNsave->Click();
                written = main.LastSaveReport().Written;
                failed = main.LastSaveReport().Failed;
            } else {
                // The extraction's own failures (images that never reached the grid), then the save's.
                main.BitBtnProcessPdf->Click();
                const auto& save = qsapp::FormExtractView->LastSave();
                written = save.Attempted - save.Failed;
                failed = main.LastSaveReport().Failed + save.Failed;
            }
            const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
            const std::string images = plat::WideToUtf8(main.ListView1->Items().Item(0)->SubItems()[qsapp::rcImages]);
            std::printf("%s images=%s written=%d failed=%d ms=%lld\n", file.c_str(), images.c_str(), written, failed,
                        static_cast<long long>(ms.count()));
            if (failed != 0) rc = 1;
            main.ListView1->Items().Clear();
        }
    }
    plat::SetResponder(nullptr);
    return rc;
}

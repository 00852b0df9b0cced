// PDF bytes along the main window's two roads: the file is added to the list (opening it, or the
// password prompt), then "Extract && Save" delivers every image found into a temporary folder, and
// "Extract && Save As" fills the preview, whose save-all writes every image again, as Original or
// in one of the ten formats (chosen by the input's size). The whole road from list to written
// files must end on any input without touching memory it does not own.
#include "app/app_startup.h"
#include "app/main_form.h"
#include "app/scripted_responder.h"
#include "imaging/codecs/codec_limits.h"
#include "pdf/core/limits.h"
#include "platform/sysutils.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

struct TRoad {
    qsapp::TScriptedResponder responder;
    std::unique_ptr<qsapp::TAppStartup> startup;
    fs::path dir;
};

TRoad* road = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // Small limits keep each run short: a few bytes may declare a picture of the full size, which
    // is padded and written (at twice its size at most), and each road does that several times.
    pdf::SetDecodedStreamLimit(int64_t(16) << 20);
    pdf::SetImageBufferLimit(int64_t(64) << 20);
    imaging::SetCodecPixelLimit(int64_t(1) << 22);
    static std::string arg0 = "fuzz_app_road";
    static char* argv[] = {arg0.data(), nullptr};
    static int argc = 1;
    road = new TRoad;
    road->dir = fs::temp_directory_path() / ("qs_app_road_" + std::to_string(::getpid()));
    fs::create_directories(road->dir / "out");
    plat::SetResponder(&road->responder);
    road->startup = std::make_unique<qsapp::TAppStartup>(argc, argv);
    road->responder.Folder = plat::Utf8ToWide((road->dir / "out").string());
    road->responder.Password = u"user";
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const fs::path file = road->dir / "input.pdf";
    std::ofstream(file, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(data),
                                                                  std::streamsize(size));
    qsapp::TFrmMain& main = *qsapp::FrmMain;
    road->responder.Files = {plat::Utf8ToWide(file.string())};
    main.AddFiles();
    main.BitBtnExtractNsave->Click();
    static const char16_t* const kSaveAs[] = {u"original", u".jpg", u".tiff", u".bmp", u".gif", u".png",
                                              u".tga",     u".pcx", u".dcx",  u".ico", u".pdf"};
    road->responder.SaveAs = kSaveAs[size % (sizeof kSaveAs / sizeof kSaveAs[0])];
    main.BitBtnProcessPdf->Click();
    road->responder.SaveAs.clear();
    main.ListView1->Items().Clear();
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(road->dir / "out", ec)) fs::remove_all(entry.path(), ec);
    return 0;
}

// Fontconfig keeps its font caches until the process ends; they are not leaks of this code.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n";
}

/*
 * Starts the program's parts in a fixed order, and after each step pushes a closure that undoes it
 * onto FUndo. Unwind runs those closures last-first, both from the destructor and when the
 * constructor throws, before the exception goes on. Session keeps the graphical session out of the
 * header.
 */
#include "app/app_startup.h"

#include "app/about_form.h"
#include "app/app_version.h"
#include "app/main_form.h"
#include "app/password_form.h"
#include "app/preview_form.h"
#include "imaging/core/engine_startup.h"
#include "pdf/core/glyph_list.h"
#include "pdf/core/text_strings.h"
#include "pdf/images/jpeg.h"
#include "pdf/images/jpeg2000_bitmap.h"
#include "platform/forms.h"
#include "platform/gui_session.h"
#include "platform/mathutil.h"
#include "platform/sysutils.h"

namespace qsapp {

struct TAppStartup::Session {
    std::unique_ptr<plat::TGuiSession> Gui;
};

const char* CommandLineFile(int argc, char** argv)
{
    // Gives an empty string when there is no argument or it is null or empty. For example, "prog
    // a.pdf" gives "a.pdf".
    return argc > 1 && argv[1] != nullptr && argv[1][0] != '\0' ? argv[1] : "";
}

template <class T>
static void FreeForm(T*& form)
{
    // Nulling the global leaves no dangling pointer for code that runs later.
    delete form;
    form = nullptr;
}

TAppStartup::TAppStartup(int& argc, char** argv, bool withGuiSession) : FSession(std::make_unique<Session>())
{
    try {
        if (withGuiSession) {
            FSession->Gui = std::make_unique<plat::TGuiSession>(argc, argv);
            // This undo is pushed first, so the session is released last, after the forms.
            Push([this] { FSession->Gui.reset(); });
        }
        // The PDF engine: tables built before any document is read. The JPEG unit reads the
        // screen's depth, so it follows the graphical session.
        pdf::LoadGlyphList();
        pdf::PDFDocEncodingTable();
        plat::Randomize();
        pdf::TPDFJPEGImage::InitPDFJPEGUnit();
        pdf::RegisterJpeg2000Bitmap();
        Push([] { pdf::UnregisterJpeg2000Bitmap(); });

        imaging::EngineStartup();
        Push([] { imaging::EngineShutdown(); });

        plat::TApplication* app = plat::Application();
        app->ResetTerminated();
        app->SetMainFormOnTaskBar(true);
        app->SetTitle(plat::Utf8ToWide(kAppTitle));
        app->SetHelpFile(u"Help.chm");
        // This must come before CreateForm(FrmMain): the main form's constructor reads
        // CommandLineMode.
        SetCommandLineFile(CommandLineFile(argc, argv));
        app->CreateForm(FrmMain);
        app->CreateForm(Form5);
        app->CreateForm(qsapp::FormExtractView);
        app->CreateForm(FrmPassword);
        // Closing the preview ends a command-line run.
        qsapp::FormExtractView->SetCommandLineMode(CommandLineMode());
        // Forms are freed in reverse order of creation, and the main form is detached from the
        // application before it is deleted.
        Push([] {
            FreeForm(FrmPassword);
            FreeForm(qsapp::FormExtractView);
            FreeForm(Form5);
            if (plat::Application()->MainForm() == FrmMain) plat::Application()->SetMainForm(nullptr);
            FreeForm(FrmMain);
        });
    } catch (...) {
        // A constructor that throws gets no destructor call, so the steps already done are undone
        // here.
        Unwind();
        throw;
    }
}

TAppStartup::~TAppStartup() { Unwind(); }

void TAppStartup::Unwind() noexcept
{
    while (!FUndo.empty()) {
        // The closure is moved out and popped before it runs, so one that throws is never run
        // twice.
        auto undo = std::move(FUndo.back());
        FUndo.pop_back();
        try {
            undo();
        } catch (...) {
            // The rest of the shut-down still runs.
        }
    }
}

int TAppStartup::Run()
{
    plat::Application()->Run();
    return 0;
}

}  // namespace qsapp

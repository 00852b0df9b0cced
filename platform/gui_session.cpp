// The Qt application object of a program.
#include "platform/gui_session.h"

#include "platform/forms.h"

#include <QApplication>
#include <QGuiApplication>

#include <atomic>
#include <mutex>

namespace plat {

struct TGuiSession::Impl {
    Impl(int& argc, char** argv) : app(argc, argv) {}
    QApplication app;
};

TGuiSession::TGuiSession(int& argc, char** argv) : F(std::make_unique<Impl>(argc, argv)) {}

TGuiSession::~TGuiSession()
{
    FreeApplication();
}

bool EnsureTextSupport()
{
    // The application object last found to be graphical: asking Qt's type system on every text
    // call would cost more than the check.
    static std::atomic<const QCoreApplication*> known{nullptr};
    const QCoreApplication* app = QCoreApplication::instance();
    if (app != nullptr && app == known.load(std::memory_order_acquire)) return true;
    static std::mutex lock;
    const std::lock_guard<std::mutex> hold(lock);
    app = QCoreApplication::instance();
    if (app == nullptr) {
        static char arg0[] = "quendal", arg1[] = "-platform", arg2[] = "offscreen";
        static char* argv[] = {arg0, arg1, arg2, nullptr};
        static int argc = 3;
        // Never destroyed: after main() returns, Qt's own globals that its destructor uses are
        // gone already. The pointer keeps it reachable to the end.
        static QGuiApplication* const own = new QGuiApplication(argc, argv);
        app = own;
    }
    if (qobject_cast<const QGuiApplication*>(app) == nullptr) return false;
    known.store(app, std::memory_order_release);
    return true;
}

}  // namespace plat

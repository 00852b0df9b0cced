// The Qt application object of a program.
#include "platform/gui_session.h"

#include "platform/forms.h"

#include <QApplication>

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

}  // namespace plat

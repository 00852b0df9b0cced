// The program: start everything, run the main window, undo everything.
#include "app/app_startup.h"

#include <cstdio>
#include <exception>

int main(int argc, char** argv)
{
    try {
        qsapp::TAppStartup startup(argc, argv);
        return startup.Run();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "quendal-sarnolo: %s\n", e.what());
        return 1;
    }
}

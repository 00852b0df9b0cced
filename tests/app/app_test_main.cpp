// The application tests run inside a started engine, as the program does.
#include "imaging/core/engine_startup.h"
#include "platform/testing/test_main.h"

int main(int argc, char** argv)
{
    return plat::uitest::RunTestExecutable(argc, argv, [] {
        imaging::TQXEngineScope engine;
        return plat::uitest::RunAllTests();
    });
}

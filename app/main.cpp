// Start-up of the program. The windows are not built yet: for now the program says so.
#include "imaging/core/engine_startup.h"

#include <cstdio>

int main(int argc, char** argv)
{
    // The imaging engine's process-wide state lives from here to the end of main().
    imaging::TQXEngineScope imagingEngine;
    std::printf("Quendal Sarnolo 1.0.1.3: the application is not built yet.\n");
    if (argc > 1) std::printf("File given: %s\n", argv[1]);
    return 0;
}

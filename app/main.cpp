// Start-up of the program. The windows are not built yet: for now the program says so.
#include <cstdio>

int main(int argc, char** argv)
{
    std::printf("Quendal Sarnolo 1.0.1.3: the application is not built yet.\n");
    if (argc > 1) std::printf("File given: %s\n", argv[1]);
    return 0;
}

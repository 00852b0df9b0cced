// The application tests start the program themselves (its start-up object) in each test.
#include "platform/testing/test_main.h"

int main(int argc, char** argv) { return plat::uitest::RunTestExecutable(argc, argv, nullptr); }

// The main() of every test executable that does not bring its own (see test_main.h). A
// QApplication on the offscreen platform lets the tests draw, measure fonts, use the clipboard
// and create widgets with no display. A dialog that nobody answered (the offscreen responder
// gives the cancelling answer at once) fails the test that raised it.
#include "platform/testing/test_main.h"

int main(int argc, char** argv) { return plat::uitest::RunTestExecutable(argc, argv, nullptr); }

// What the main() of every test executable does, for an executable that needs its own main()
// (to hold its library's lifetime around the tests): an offscreen QApplication, GoogleTest, and
// a failure for any dialog that waited for a person.
#pragma once

namespace plat::uitest {

// Sets up, runs the tests through runTests (RUN_ALL_TESTS when null; it may call RunAllTests
// inside a scope of its own) and tears down; the result is main()'s.
int RunTestExecutable(int argc, char** argv, int (*runTests)());
int RunAllTests();

}  // namespace plat::uitest

// The graphical session of a program: the Qt application object behind the windows, made by
// main() (or a tool) before any window and gone after them. Tests get theirs from the shared
// test main. Programs without windows need none: text is still measured and drawn (see
// EnsureTextSupport).
#pragma once

#include <memory>

namespace plat {

class TGuiSession {
public:
    // argc and argv are main()'s (Qt may take its own options out of them). The platform is
    // Qt's choice (QT_QPA_PLATFORM: "offscreen" runs without a screen).
    TGuiSession(int& argc, char** argv);
    // Frees the application object and its forms first (FreeApplication).
    ~TGuiSession();
    TGuiSession(const TGuiSession&) = delete;
    TGuiSession& operator=(const TGuiSession&) = delete;

private:
    struct Impl;
    std::unique_ptr<Impl> F;
};

// Fonts can only be had under a graphical application object. When the program runs none (a
// command-line tool, a library user, a fuzzer), the first call starts one on the offscreen
// platform, which lasts until the program ends; a TGuiSession can then no longer be made.
// False when the program runs a non-graphical application object: text is then neither
// measured nor drawn. The text routines of the device contexts call it themselves.
bool EnsureTextSupport();

}  // namespace plat

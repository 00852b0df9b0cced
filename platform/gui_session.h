// The graphical session of a program: the Qt application object behind the windows, made by
// main() (or a tool) before any window and gone after them. Tests get theirs from the shared
// test main.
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

}  // namespace plat

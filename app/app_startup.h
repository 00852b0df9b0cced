// The program's life from start to end as one object: each step of the start is undone by the
// destructor in reverse order, and a step that raises undoes the ones before it.
#pragma once

#include <functional>
#include <memory>
#include <vector>

namespace qsapp {

class TAppStartup {
public:
    // Starts everything: the graphical session from argv (skipped when withGuiSession is false:
    // the tests bring their own), the PDF engine's tables, the random seed, the JPEG unit, the
    // JPEG 2000 picture class, the imaging engine, the application's settings and its forms.
    TAppStartup(int& argc, char** argv, bool withGuiSession = true);
    ~TAppStartup();
    TAppStartup(const TAppStartup&) = delete;
    TAppStartup& operator=(const TAppStartup&) = delete;

    // The message loop until the main window closes.
    int Run();

private:
    void Push(std::function<void()> undo) { FUndo.push_back(std::move(undo)); }
    void Unwind() noexcept;

    struct Session;
    std::unique_ptr<Session> FSession;
    std::vector<std::function<void()>> FUndo;
};

// The command-line file: the first argument when it is not empty, else empty (argv as main's).
// Further arguments are ignored.
const char* CommandLineFile(int argc, char** argv);

}  // namespace qsapp

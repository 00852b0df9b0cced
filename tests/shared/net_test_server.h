// Runs tests/data/net/server.py for one test: http (and, on request, https and ftp) listeners on
// 127.0.0.1 at ports the system picks, serving the files of a folder. The server ends when this
// object closes its standard input, or when the test process dies.
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace nettest {

// The interpreter the tests use: the system's, which has the distribution's packages (pyftpdlib),
// else the first python3 on the path; empty when there is none.
inline std::string FindPython()
{
    if (::access("/usr/bin/python3", X_OK) == 0) return "/usr/bin/python3";
    const char* path = std::getenv("PATH");
    std::string dirs = path != nullptr ? path : "";
    size_t start = 0;
    while (start <= dirs.size()) {
        size_t end = dirs.find(':', start);
        if (end == std::string::npos) end = dirs.size();
        const std::string candidate = dirs.substr(start, end - start) + "/python3";
        if (end > start && ::access(candidate.c_str(), X_OK) == 0) return candidate;
        start = end + 1;
    }
    return {};
}

class TestServer {
public:
    struct Options {
        bool Tls = false;
        bool Ftp = false;
    };

    // root: the folder served (files at /files/NAME and in ftp); tlsDir: where openssl puts the
    // certificates (needed with Tls). False with why set when python3 is missing.
    bool Start(const std::string& root, const std::string& tlsDir, Options options, std::string& why)
    {
        const std::string python = FindPython();
        if (python.empty()) {
            why = "python3 is not installed";
            return false;
        }
        int in[2], out[2];
        if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) {
            why = "no pipe";
            return false;
        }
        std::vector<std::string> args = {python, std::string(QS_TEST_DATA_DIR) + "/net/server.py", "--root", root};
        if (options.Tls) args.insert(args.end(), {"--tls-dir", tlsDir});
        if (options.Ftp) args.push_back("--ftp");
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        FPid = ::fork();
        if (FPid == 0) {
            ::dup2(in[0], 0);
            ::dup2(out[1], 1);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        ::close(in[0]);
        ::close(out[1]);
        FInput = in[1];
        FILE* reader = ::fdopen(out[0], "r");
        char line[4096];
        bool ready = false;
        while (reader != nullptr && std::fgets(line, sizeof line, reader) != nullptr) {
            std::string s(line);
            while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
            if (s == "ready") {
                ready = true;
                break;
            }
            const size_t blank = s.find(' ');
            if (blank != std::string::npos) FValues[s.substr(0, blank)] = s.substr(blank + 1);
        }
        if (reader != nullptr) std::fclose(reader);
        if (!ready) why = "the test server did not start";
        return ready;
    }

    ~TestServer()
    {
        if (FInput >= 0) ::close(FInput);
        if (FPid > 0) {
            // It leaves as soon as its input closes; a stuck one is ended after a moment.
            for (int i = 0; i < 100; ++i) {
                if (::waitpid(FPid, nullptr, WNOHANG) == FPid) return;
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            ::kill(FPid, SIGKILL);
            ::waitpid(FPid, nullptr, 0);
        }
    }

    // The port of a listener ("http", "https", "https-wrong", "ftp"); 0 when it is not running.
    int Port(const std::string& kind) const
    {
        auto it = FValues.find(kind);
        return it == FValues.end() || it->second == "none" ? 0 : std::atoi(it->second.c_str());
    }
    // The authority's certificate (PEM) the https listeners' certificates chain to.
    std::string CAFile() const
    {
        auto it = FValues.find("ca");
        return it == FValues.end() ? std::string() : it->second;
    }
    std::string Url(const std::string& scheme, const std::string& kind, const std::string& path) const
    {
        return scheme + "://127.0.0.1:" + std::to_string(Port(kind)) + path;
    }

private:
    pid_t FPid = -1;
    int FInput = -1;
    std::map<std::string, std::string> FValues;
};

}  // namespace nettest

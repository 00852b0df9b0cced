// fork, two pipes and a deadline. Data comes through one pipe; the other carries a single byte that
// the child writes only after its work succeeded, so success does not depend on reading the child's
// exit status (which an application that ignores SIGCHLD never gets).
#include "imaging/codecs/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <memory>

namespace imaging {

bool TChildOutput::Write(const void* Data, size_t Count)
{
    const auto* p = static_cast<const uint8_t*>(Data);
    while (Count > 0) {
        const ssize_t n = ::write(FFd, p, Count);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        Count -= size_t(n);
    }
    return true;
}

namespace {

void CloseFd(int& fd)
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

// Closes every descriptor from 3 up except the two given (a, b with a < b).
void CloseOthers(int a, int b)
{
    auto closeRange = [](unsigned from, unsigned to) {
        if (from > to)
            return;
        if (::close_range(from, to, 0) == 0)
            return;
        const long openMax = std::min<long>(::sysconf(_SC_OPEN_MAX), 65536);
        for (long fd = long(from); fd <= long(to) && fd < openMax; ++fd)
            ::close(int(fd));
    };
    closeRange(3, unsigned(a) - 1);
    closeRange(unsigned(a) + 1, unsigned(b) - 1);
    closeRange(unsigned(b) + 1, ~0u);
}

[[noreturn]] void RunChild(const std::function<bool(TChildOutput&)>& work, int dataFd, int statusFd,
                           int64_t timeLimitMs, pid_t parent)
{
    // Crash signals end the child with no handler of the parent's running (a crash reporter or a
    // sanitizer's would report the parent's crash); the alarm is a backstop for a parent that died.
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    for (int s : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS, SIGALRM, SIGPIPE, SIGXCPU, SIGTERM})
        ::sigaction(s, &dfl, nullptr);
    sigset_t none;
    sigemptyset(&none);
    ::pthread_sigmask(SIG_SETMASK, &none, nullptr);
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent)
        ::_exit(1);
    // Other threads' pipes must not stay open here, or their readers would wait for this child.
    CloseOthers(std::min(dataFd, statusFd), std::max(dataFd, statusFd));
    ::alarm(unsigned(std::clamp<int64_t>(timeLimitMs / 1000 + 2, 2, 86400)));

    bool ok = false;
    try {
        TChildOutput out(dataFd);
        ok = work(out);
    } catch (...) {
        ok = false;
    }
    if (ok) {
        const char done = 1;
        ok = ::write(statusFd, &done, 1) == 1;
    }
    // _exit: no atexit handlers, no flushing of stdio buffers copied from the parent.
    ::_exit(ok ? 0 : 1);
}

}  // namespace

bool RunInChildProcess(const std::function<bool(TChildOutput&)>& Work,
                       const std::function<bool(const uint8_t* Data, size_t Count)>& Receive, int64_t TimeLimitMs,
                       const std::atomic<bool>* Aborting)
{
    int data[2] = {-1, -1}, status[2] = {-1, -1};
    if (::pipe2(data, O_CLOEXEC) != 0)
        return false;
    if (::pipe2(status, O_CLOEXEC) != 0) {
        CloseFd(data[0]);
        CloseFd(data[1]);
        return false;
    }
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(data[0]);
        ::close(status[0]);
        RunChild(Work, data[1], status[1], TimeLimitMs, parent);
    }
    CloseFd(data[1]);
    CloseFd(status[1]);
    if (pid < 0) {
        CloseFd(data[0]);
        CloseFd(status[0]);
        return false;
    }
    ::fcntl(data[0], F_SETFL, ::fcntl(data[0], F_GETFL) | O_NONBLOCK);
    ::fcntl(status[0], F_SETFL, ::fcntl(status[0], F_GETFL) | O_NONBLOCK);

    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(std::max<int64_t>(TimeLimitMs, 0));
    bool accepted = true, ended = false, reaped = false, killed = false;
    int waitStatus = 0;
    static constexpr size_t kChunk = 64 * 1024;
    auto buffer = std::make_unique<uint8_t[]>(kChunk);
    for (;;) {
        // Drain what is there.
        for (;;) {
            const ssize_t n = ::read(data[0], buffer.get(), kChunk);
            if (n > 0) {
                if (!Receive(buffer.get(), size_t(n))) {
                    accepted = false;
                    break;
                }
            } else if (n == 0) {
                ended = true;
                break;
            } else if (errno != EINTR) {
                break;  // EAGAIN: nothing more for now
            }
        }
        if (ended || reaped || !accepted)
            break;
        const auto now = Clock::now();
        if (now >= deadline || (Aborting != nullptr && Aborting->load(std::memory_order_relaxed))) {
            ::kill(pid, SIGKILL);
            killed = true;
            break;
        }
        // Short slices: the flag is looked at in between, and a child that ended while some other
        // process still held a copy of the pipe (no end of data then) is found by waitpid.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count();
        pollfd p{data[0], POLLIN, 0};
        if (::poll(&p, 1, int(std::clamp<int64_t>(left, 1, 50))) == 0) {
            const pid_t w = ::waitpid(pid, &waitStatus, WNOHANG);
            if (w == pid || (w < 0 && errno == ECHILD))
                reaped = true;  // one more drain, then stop
        }
    }
    if (!accepted && !reaped) {
        ::kill(pid, SIGKILL);
        killed = true;
    }
    bool done = false;
    if (!killed) {
        char c = 0;
        done = ::read(status[0], &c, 1) == 1 && c == 1;
    }
    if (!reaped) {
        pid_t w;
        do
            w = ::waitpid(pid, &waitStatus, 0);
        while (w < 0 && errno == EINTR);
        reaped = w == pid;
        if (w < 0)
            waitStatus = 0;  // no status to be had (SIGCHLD ignored): the status byte decides
    }
    CloseFd(data[0]);
    CloseFd(status[0]);
    const bool exitedWell = !reaped || (WIFEXITED(waitStatus) && WEXITSTATUS(waitStatus) == 0);
    return accepted && done && !killed && exitedWell;
}

}  // namespace imaging

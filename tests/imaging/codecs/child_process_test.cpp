// Work in a child process: its bytes arrive whole and in order, and a crash, a false result, a
// hang, an abort or a refused piece give false while the test process goes on.
#include "imaging/codecs/child_process.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace imaging;

// Collects what the child sends.
struct TSink {
    std::string Bytes;
    bool operator()(const uint8_t* data, size_t count)
    {
        Bytes.append(reinterpret_cast<const char*>(data), count);
        return true;
    }
};

bool RunWork(const std::function<bool(TChildOutput&)>& work, TSink& sink, int64_t timeMs = 10000,
         const std::atomic<bool>* aborting = nullptr)
{
    return RunInChildProcess(work, std::ref(sink), timeMs, aborting);
}

TEST(ChildProcess, BytesArriveWholeAndInOrder)
{
    // More than a pipe holds at once, written in uneven pieces.
    std::string expected;
    for (int i = 0; i < 3 * 1024 * 1024; ++i) expected += char(i * 31 + i / 977);
    TSink sink;
    EXPECT_TRUE(RunWork(
        [&](TChildOutput& out) {
            for (size_t at = 0, piece = 1; at < expected.size(); at += piece, piece = piece * 3 % 70001 + 1)
                if (!out.Write(expected.data() + at, std::min(piece, expected.size() - at))) return false;
            return true;
        },
        sink));
    EXPECT_TRUE(sink.Bytes == expected);

    TSink nothing;  // no bytes at all is fine too
    EXPECT_TRUE(RunWork([](TChildOutput&) { return true; }, nothing));
    EXPECT_TRUE(nothing.Bytes.empty());
}

TEST(ChildProcess, FailuresInTheChildAreReportedNotShared)
{
    struct Case {
        const char* what;
        std::function<bool(TChildOutput&)> work;
    };
    const Case cases[] = {
        {"false", [](TChildOutput& out) { return out.Write("ab", 2) && false; }},
        {"throws", [](TChildOutput&) -> bool { throw std::runtime_error("x"); }},
        {"abort", [](TChildOutput& out) { out.Write("ab", 2); std::abort(); return true; }},
        {"segv", [](TChildOutput& out) { out.Write("ab", 2); std::raise(SIGSEGV); return true; }},
        {"fpe", [](TChildOutput&) { std::raise(SIGFPE); return true; }},
        {"exit 0 without finishing", [](TChildOutput&) { ::_exit(0); return true; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TSink sink;
        EXPECT_FALSE(RunWork(c.work, sink));
    }
}

TEST(ChildProcess, HangsAndAbortsEndTheChild)
{
    TSink sink;
    EXPECT_FALSE(RunWork(
        [](TChildOutput& out) {
            out.Write("a", 1);
            for (;;) ::pause();
            return true;
        },
        sink, 200));
    EXPECT_EQ(sink.Bytes, "a");

    std::atomic<bool> aborting{false};
    std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        aborting = true;
    });
    TSink stopped;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(RunWork(
        [](TChildOutput&) {
            for (;;) ::pause();
            return true;
        },
        stopped, 60000, &aborting));
    stopper.join();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

TEST(ChildProcess, RefusedPiecesStopTheChild)
{
    int pieces = 0;
    const bool ok = RunInChildProcess(
        [](TChildOutput& out) {
            std::vector<char> block(1 << 20, 'x');
            for (;;)
                if (!out.Write(block.data(), block.size())) return false;
        },
        [&](const uint8_t*, size_t) { return ++pieces < 3; }, 10000, nullptr);
    EXPECT_FALSE(ok);
    EXPECT_EQ(pieces, 3);
}

// An application that ignores SIGCHLD gets no exit status: the child's own word decides.
TEST(ChildProcess, WorksWithoutExitStatus)
{
    struct sigaction ignore {}, saved {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ASSERT_EQ(::sigaction(SIGCHLD, &ignore, &saved), 0);
    TSink good, crashed;
    const bool ok = RunWork([](TChildOutput& out) { return out.Write("ok", 2); }, good);
    const bool crash = RunWork(
        [](TChildOutput& out) {
            out.Write("ok", 2);
            std::abort();
            return true;
        },
        crashed);
    ::sigaction(SIGCHLD, &saved, nullptr);
    EXPECT_TRUE(ok);
    EXPECT_EQ(good.Bytes, "ok");
    EXPECT_FALSE(crash);
}

#if defined(__SANITIZE_ADDRESS__)
#define QS_ASAN_ALLOCATOR 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QS_ASAN_ALLOCATOR 1
#endif
#endif

// Another thread allocating all the while must not leave the allocator locked in the child.
TEST(ChildProcess, OtherThreadsAllocatingDoNotHangTheChild)
{
#ifdef QS_ASAN_ALLOCATOR
    // The C library's allocator is made usable in a forked child; AddressSanitizer's is not, so a
    // child forked while another thread holds its lock waits until the time limit.
    GTEST_SKIP() << "AddressSanitizer's allocator is not fork-safe";
#endif
    std::atomic<bool> stop{false};
    std::vector<std::thread> busy;
    for (int t = 0; t < 3; ++t)
        busy.emplace_back([&] {
            while (!stop) {
                std::vector<std::unique_ptr<char[]>> blocks;
                for (int i = 0; i < 64; ++i) blocks.push_back(std::make_unique<char[]>(size_t(16 + i * 97)));
            }
        });
    for (int i = 0; i < 12; ++i) {
        TSink sink;
        EXPECT_TRUE(RunWork(
            [](TChildOutput& out) {
                std::vector<std::string> texts;
                for (int k = 0; k < 200; ++k) texts.push_back(std::string(size_t(k * 13 + 1), 'q'));
                return out.Write(texts.back().data(), 4);
            },
            sink, 5000));
        EXPECT_EQ(sink.Bytes, "qqqq");
    }
    stop = true;
    for (std::thread& t : busy) t.join();
}

}  // namespace

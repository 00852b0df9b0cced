#include "platform/net_transfer.h"

#include "platform/sysutils.h"
#include "shared/net_test_server.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>

namespace {

using namespace plat;

struct TResult {
    TNetOutcome Outcome = noFailed;
    TNetReply Reply;
    bool ReplySeen = false;
    std::string Body;
};

class NetTransferTest : public ::testing::Test {
protected:
    void StartServer(nettest::TestServer::Options options = {})
    {
        ASSERT_TRUE(BindNetLibrary());
        FBound = true;
        FFile.assign(3000, '\0');
        for (size_t i = 0; i < FFile.size(); ++i) FFile[i] = char(i * 7 + 3);
        std::ofstream(SysFileName(FRoot / u"a.bin"), std::ios::binary) << FFile;
        std::string why;
        if (!FServer.Start(SysFileName(FRoot.Path()), SysFileName(FTls.Path()), options, why)) {
            if (why == "python3 is not installed") GTEST_SKIP() << why;
            FAIL() << why;
        }
    }
    void TearDown() override
    {
        SetNetTestCAFile({});
        if (FBound) UnbindNetLibrary();
    }

    TNetRequest Request(const std::string& path, const char* kind = "http", TNetService service = nsHttp)
    {
        TNetRequest r;
        r.Service = service;
        r.Host = "127.0.0.1";
        r.Port = FServer.Port(kind);
        r.Path = path;
        r.Agent = "Mozilla/4.*";
        return r;
    }

    static TResult Run(const TNetRequest& request, std::function<bool()> stop = {})
    {
        TResult result;
        TNetHandlers h;
        h.OnReply = [&](const TNetReply& reply) {
            EXPECT_FALSE(result.ReplySeen);
            EXPECT_TRUE(result.Body.empty());
            result.Reply = reply;
            result.ReplySeen = true;
        };
        h.OnData = [&](const uint8_t* data, size_t size) {
            result.Body.append(reinterpret_cast<const char*>(data), size);
            return true;
        };
        h.ShouldStop = std::move(stop);
        result.Outcome = NetDownload(request, h);
        return result;
    }

    plattest::TempDir FRoot{"qs_net_root_"};
    plattest::TempDir FTls{"qs_net_tls_"};
    nettest::TestServer FServer;
    std::string FFile;
    bool FBound = false;
};

TEST_F(NetTransferTest, WholeBodiesArriveWithTheirReply)
{
    StartServer();
    struct Case {
        const char* path;
        int64_t length;
    } cases[] = {
        {"/files/a.bin", 3000},
        {"/nolength/a.bin", -1},
        {"/redirect/3/a.bin", 3000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const TResult r = Run(Request(c.path));
        EXPECT_EQ(r.Outcome, noComplete);
        EXPECT_EQ(r.Body, FFile);
        EXPECT_EQ(r.Reply.Status, 200);
        EXPECT_EQ(r.Reply.ContentLength, c.length);
        EXPECT_EQ(r.Reply.ContentType, "application/octet-stream");
    }
}

TEST_F(NetTransferTest, IncompleteRefusedAndOversizedTransfersFail)
{
    StartServer();
    struct Case {
        const char* path;
        TNetOutcome outcome;
    } cases[] = {
        {"/short/a.bin", noCutShort},     // fewer bytes than announced
        {"/chunkcut/a.bin", noCutShort},  // the connection drops inside a chunk
        {"/status/404", noFailed},
        {"/status/500", noFailed},
        {"/files/missing.bin", noFailed},
        {"/loop", noFailed},              // redirects are bounded
        {"/redirect/11/a.bin", noFailed},
        {"/huge", noTooLarge},            // 3 GiB announced
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const TResult r = Run(Request(c.path));
        EXPECT_EQ(r.Outcome, c.outcome);
        if (c.outcome == noFailed) {
            EXPECT_TRUE(r.Body.empty()) << "an error page is no data";
        }
    }
    TNetRequest refused = Request("/files/a.bin");
    refused.Port = 1;
    EXPECT_EQ(Run(refused).Outcome, noFailed);
    for (int port : {0, 65536, -80}) {
        TNetRequest bad = Request("/files/a.bin");
        bad.Port = port;
        EXPECT_EQ(Run(bad).Outcome, noFailed) << port;
    }
}

TEST_F(NetTransferTest, BodyLimitHoldsWithAndWithoutAnnouncedLength)
{
    StartServer();
    for (const char* path : {"/gen/100000", "/gen-nolength/100000"}) {
        TNetRequest r = Request(path);
        r.MaxBodySize = 50000;
        const TResult result = Run(r);
        EXPECT_EQ(result.Outcome, noTooLarge) << path;
        EXPECT_LE(result.Body.size(), 50000u) << path;
        r.MaxBodySize = 100000;
        EXPECT_EQ(Run(r).Outcome, noComplete) << path;
    }
}

TEST_F(NetTransferTest, RequestIsAPlainHttp11GetWithTheAgent)
{
    StartServer();
    const TResult r = Run(Request("/echo?q=a b#part"));
    ASSERT_EQ(r.Outcome, noComplete);
    EXPECT_EQ(r.Body.rfind("GET /echo?q=a%20b HTTP/1.1\r\n", 0), 0u) << r.Body;
    EXPECT_NE(r.Body.find("User-Agent: Mozilla/4.*"), std::string::npos) << r.Body;
    EXPECT_EQ(r.Body.find("Accept:"), std::string::npos) << "no accepted types are named";
    EXPECT_EQ(r.Body.find("Authorization"), std::string::npos);
}

TEST_F(NetTransferTest, ServerLoginAndEnvironmentProxyIgnored)
{
    StartServer();
    // Without a proxy address the connection is direct, whatever the environment names.
    ::setenv("http_proxy", "http://127.0.0.1:1", 1);
    TNetRequest r = Request("/auth/a.bin");
    r.User = "qs";
    r.Password = "secret";
    const TResult ok = Run(r);
    ::unsetenv("http_proxy");
    EXPECT_EQ(ok.Outcome, noComplete);
    EXPECT_EQ(ok.Body, FFile);
    r.Password = "wrong";
    EXPECT_EQ(Run(r).Outcome, noFailed);
}

TEST_F(NetTransferTest, ProxyLoginGoesToTheProxyOnly)
{
    StartServer();
    // The test server answers an absolute request as a proxy, echoing what it was sent.
    TNetRequest r = Request("/x");
    r.Port = 1;
    r.ProxyAddress = "127.0.0.1:" + std::to_string(FServer.Port("http"));
    r.ProxyUser = "pu";
    r.ProxyPassword = "pp";
    TResult result = Run(r);
    ASSERT_EQ(result.Outcome, noComplete);
    EXPECT_EQ(result.Body.rfind("GET http://127.0.0.1:1/x HTTP/1.1\r\n", 0), 0u) << result.Body;
    EXPECT_NE(result.Body.find("Proxy-Authorization: Basic cHU6cHA="), std::string::npos) << result.Body;
    EXPECT_EQ(result.Body.find("\nAuthorization:"), std::string::npos) << result.Body;
    // The server's own login still goes to the server.
    r.User = "qs";
    r.Password = "secret";
    result = Run(r);
    EXPECT_NE(result.Body.find("\nAuthorization: Basic cXM6c2VjcmV0"), std::string::npos) << result.Body;
    EXPECT_NE(result.Body.find("Proxy-Authorization: Basic cHU6cHA="), std::string::npos) << result.Body;
}

TEST_F(NetTransferTest, StopEndsAStalledTransferPromptly)
{
    StartServer();
    std::atomic<bool> stop{false};
    std::thread setter([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        stop = true;
    });
    const auto start = std::chrono::steady_clock::now();
    const TResult r = Run(Request("/stall"), [&] { return stop.load(); });
    const auto elapsed = std::chrono::steady_clock::now() - start;
    setter.join();
    EXPECT_EQ(r.Outcome, noAborted);
    EXPECT_LT(elapsed, std::chrono::seconds(2));

    TNetRequest timed = Request("/stall");
    timed.StallSeconds = 1;
    EXPECT_EQ(Run(timed).Outcome, noCutShort);
}

TEST_F(NetTransferTest, HandlersStopOrRaise)
{
    StartServer();
    TNetHandlers refuse;
    refuse.OnData = [](const uint8_t*, size_t) { return false; };
    EXPECT_EQ(NetDownload(Request("/files/a.bin"), refuse), noAborted);
    TNetHandlers raise;
    raise.OnData = [](const uint8_t*, size_t) -> bool { throw std::runtime_error("full"); };
    EXPECT_THROW(NetDownload(Request("/files/a.bin"), raise), std::runtime_error);
}

TEST_F(NetTransferTest, NothingTransfersWhileUnbound)
{
    StartServer();
    UnbindNetLibrary();
    FBound = false;
    EXPECT_FALSE(NetLibraryBound());
    EXPECT_EQ(Run(Request("/files/a.bin")).Outcome, noFailed);
}

TEST_F(NetTransferTest, HttpsChecksAuthorityAndHostName)
{
    StartServer({.Tls = true});
    if (FServer.Port("https") == 0) GTEST_SKIP() << "openssl or TLS is not available";
    const TNetRequest good = Request("/files/a.bin", "https", nsHttps);
    EXPECT_EQ(Run(good).Outcome, noFailed) << "a certificate from an unknown authority";
    SetNetTestCAFile(FServer.CAFile());
    const TResult r = Run(good);
    EXPECT_EQ(r.Outcome, noComplete);
    EXPECT_EQ(r.Body, FFile);
    EXPECT_EQ(Run(Request("/files/a.bin", "https-wrong", nsHttps)).Outcome, noFailed)
        << "a certificate for another name";
}

TEST_F(NetTransferTest, FtpWithLogin)
{
    StartServer({.Ftp = true});
    if (FServer.Port("ftp") == 0) GTEST_SKIP() << "pyftpdlib is not installed";
    TNetRequest r = Request("/a.bin", "ftp", nsFtp);
    r.User = "qs";
    r.Password = "secret";
    const TResult ok = Run(r);
    EXPECT_EQ(ok.Outcome, noComplete);
    EXPECT_EQ(ok.Body, FFile);
    r.Path = "/missing.bin";
    EXPECT_EQ(Run(r).Outcome, noFailed);
    r.Path = "/a.bin";
    r.Password = "wrong";
    EXPECT_EQ(Run(r).Outcome, noFailed);
}

}  // namespace

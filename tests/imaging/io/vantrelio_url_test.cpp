#include "imaging/io/vantrelio_url.h"

#include "imaging/core/qxbitmap.h"
#include "imaging/io/vantrelio.h"
#include "platform/net_transfer.h"
#include "platform/streams.h"
#include "platform/sysutils.h"
#include "platform/temp_dir.h"
#include "shared/net_test_server.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace imaging;

TEST(URLAddress, PartsDefaultsAndRejections)
{
    struct Case {
        const char16_t* address;
        bool ok;
        int32_t protocol;
        const char* host;
        int32_t port;
        const char* path;
        const char* user;
        const char* password;
    } cases[] = {
        {u"http://example.test/a/b.png", true, 1, "example.test", 80, "/a/b.png", "", ""},
        {u"HTTPS://example.test/", true, 2, "example.test", 443, "/", "", ""},  // the root
        {u"ftp://example.test/x.PNG", true, 3, "example.test", 21, "/x.PNG", "", ""},
        {u"ftp://me:pw@example.test:2121/d/x.PNG", true, 3, "example.test", 2121, "/d/x.PNG", "me", "pw"},
        {u"http://me:p:w@h/x", true, 1, "h", 80, "/x", "me", "p:w"},
        // The ":" after the "@" is the port's: the whole login is the user name.
        {u"ftp://me@h:2121/x", true, 3, "h", 2121, "/x", "me", ""},
        {u"https://h:web/x", true, 2, "h", 80, "/x", "", ""},  // not a number: 80, even for https
        {u"http://h:$1F90/x", true, 1, "h", 8080, "/x", "", ""},
        {u"http://h:65535/x?q=1", true, 1, "h", 65535, "/x?q=1", "", ""},
        {u"http://example.test", false, 0, "", 0, "", "", ""},          // no "/" after the host
        {u"ftp://me@example.test/x", false, 0, "", 0, "", "", ""},      // "@" without ":"
        {u"http://h:65536/x", false, 0, "", 0, "", "", ""},
        {u"http://h:0/x", false, 0, "", 0, "", "", ""},
        {u"http://h:-1/x", false, 0, "", 0, "", "", ""},
        {u"gopher://h/x", false, 0, "", 0, "", "", ""},
        {u"file:///tmp/x.png", false, 0, "", 0, "", "", ""},
        {u"/tmp/http://h/x", false, 0, "", 0, "", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(plat::WideToUtf8(c.address));
        TQXURLParts parts;
        ASSERT_EQ(ParseURLAddress(c.address, parts), c.ok);
        if (!c.ok) continue;
        EXPECT_EQ(parts.Protocol, c.protocol);
        EXPECT_EQ(parts.Host, c.host);
        EXPECT_EQ(parts.Port, c.port);
        EXPECT_EQ(parts.Path, c.path);
        EXPECT_EQ(parts.User, c.user);
        EXPECT_EQ(parts.Password, c.password);
    }
}

// Loads against the local test server, with a PNG test card under /files/card.png.
class URLLoadTest : public ::testing::Test {
protected:
    void StartServer(nettest::TestServer::Options options = {})
    {
        TQXBitmap card;
        ASSERT_TRUE(card.Allocate(40, 30, qx24RGB));
        for (int32_t y = 0; y < 30; ++y) {
            uint8_t* row = card.GetScanline(y);
            for (int32_t x = 0; x < 40 * 3; ++x) row[x] = uint8_t(x * 5 + y * 9);
        }
        auto writer = TVantrelIO::CreateFromBitmap(&card);
        writer->SaveToFile(FRoot / u"card.png");
        ASSERT_FALSE(writer->Aborting());
        writer->SaveToFile(FRoot / u"CARD.PNG");
        FCard = std::make_unique<TQXBitmap>();
        FCard->AssignImage(card);
        std::string why;
        if (!FServer.Start(plat::SysFileName(FRoot.Path()), plat::SysFileName(FTls.Path()), options, why)) {
            if (why == "python3 is not installed") GTEST_SKIP() << why;
            FAIL() << why;
        }
        FIO.OnFinishWork = [this](plat::TObject*) { ++FFinished; };
    }
    void TearDown() override { plat::SetNetTestCAFile({}); }

    plat::WideString Url(const std::string& path, const char* kind = "http", const char* scheme = "http")
    {
        return plat::Utf8ToWide(FServer.Url(scheme, kind, path));
    }
    // A bitmap unlike the card, to see that a failed load leaves it alone.
    void Prefill()
    {
        ASSERT_TRUE(FIO.Bitmap()->Allocate(3, 2, qx8g));
        FFinished = 0;
    }
    bool HoldsCard()
    {
        TQXBitmap& b = *FIO.Bitmap();
        if (b.GetWidth() != 40 || b.GetHeight() != 30 || b.GetPixelFormat() != qx24RGB) return false;
        for (int32_t y = 0; y < 30; ++y)
            if (std::memcmp(b.GetScanline(y), FCard->GetScanline(y), 40 * 3) != 0) return false;
        return true;
    }
    bool Untouched() { return FIO.Bitmap()->GetWidth() == 3 && FIO.Bitmap()->GetPixelFormat() == qx8g; }

    plattest::TempDir FRoot{"qs_url_root_"};
    plattest::TempDir FTls{"qs_url_tls_"};
    nettest::TestServer FServer;
    std::unique_ptr<TQXBitmap> FCard;
    TVantrelIO FIO{nullptr};
    int FFinished = 0;
};

TEST_F(URLLoadTest, LoadsByContentThroughEveryEntry)
{
    StartServer();
    const std::string paths[] = {"/files/card.png", "/nolength/card.png", "/redirect/2/card.png"};
    for (const std::string& path : paths) {
        SCOPED_TRACE(path);
        Prefill();
        FIO.LoadFromURL(Url(path));
        EXPECT_FALSE(FIO.Aborting());
        EXPECT_TRUE(HoldsCard());
        EXPECT_EQ(FFinished, 1);
    }
    // A file name that is an address goes the same way.
    Prefill();
    FIO.LoadFromFile(Url("/files/card.png"));
    EXPECT_FALSE(FIO.Aborting());
    EXPECT_TRUE(HoldsCard());
}

TEST_F(URLLoadTest, BackgroundLoadOnACallersBitmap)
{
    StartServer();
    TQXBitmap target;
    auto io = TVantrelIO::CreateFromBitmap(&target);
    io->SetAsynchronous(true);
    int finished = 0;
    io->OnFinishWork = [&](plat::TObject*) { ++finished; };
    io->LoadFromURL(Url("/files/card.png"));
    io->WaitThreads(false);
    EXPECT_FALSE(io->Aborting());
    EXPECT_EQ(target.GetWidth(), 40);
    EXPECT_EQ(target.GetHeight(), 30);
    io->LoadFromURL(Url("/status/404"));
    io->WaitThreads(false);
    EXPECT_TRUE(io->Aborting());
    EXPECT_EQ(target.GetWidth(), 40);
    EXPECT_EQ(finished, 2);
}

TEST_F(URLLoadTest, IncompleteOrFailedTransfersLoadNothing)
{
    StartServer();
    const std::string paths[] = {
        "/short/card.png",     // the connection closes before the announced length
        "/chunkcut/card.png",  // it drops inside the body
        "/status/404", "/loop", "/huge",
    };
    for (const std::string& path : paths) {
        SCOPED_TRACE(path);
        Prefill();
        FIO.LoadFromURL(Url(path));
        EXPECT_TRUE(FIO.Aborting());
        EXPECT_TRUE(Untouched());
        EXPECT_EQ(FFinished, 1);
    }
    // A body that is no image downloads but does not load.
    Prefill();
    FIO.LoadFromURL(Url("/echo"));
    EXPECT_TRUE(FIO.Aborting());
    EXPECT_TRUE(Untouched());
}

TEST_F(URLLoadTest, AbortingStopsTheTransferAndAStaleFlagDoesNot)
{
    StartServer();
    std::vector<int32_t> reported;
    FIO.OnProgress = [&](plat::TObject* sender, int32_t per) {
        EXPECT_EQ(sender, &FIO);
        reported.push_back(per);
        FIO.SetAborting(true);
    };
    Prefill();
    FIO.LoadFromURL(Url("/gen/1000000"));
    EXPECT_TRUE(FIO.Aborting());
    EXPECT_TRUE(Untouched());
    // One block's progress, then the finish event's 100.
    ASSERT_EQ(reported.size(), 2u);
    EXPECT_LT(reported[0], 100);
    // The flag is still set from that load; the next one runs all the same.
    FIO.OnProgress = nullptr;
    FIO.LoadFromURL(Url("/files/card.png"));
    EXPECT_FALSE(FIO.Aborting());
    EXPECT_TRUE(HoldsCard());
}

TEST_F(URLLoadTest, ProgressOnlyWithAnAnnouncedLength)
{
    StartServer();
    std::vector<int32_t> reported;
    const TQXProgressEvent progress = [&](plat::TObject*, int32_t per) { reported.push_back(per); };
    plat::TMemoryStream stream;
    plat::ByteString hint;
    ASSERT_TRUE(DownloadURL(Url("/gen/262144"), stream, {}, hint, nullptr, nullptr, progress, {}, {}));
    EXPECT_EQ(stream.Size(), 262144);
    ASSERT_FALSE(reported.empty());
    EXPECT_TRUE(std::is_sorted(reported.begin(), reported.end()));
    EXPECT_EQ(reported.back(), 100);
    EXPECT_EQ(hint, "octet-stream");

    reported.clear();
    plat::TMemoryStream unannounced;
    ASSERT_TRUE(DownloadURL(Url("/gen-nolength/300000"), unannounced, {}, hint, nullptr, nullptr, progress, {}, {}));
    EXPECT_EQ(unannounced.Size(), 300000);
    EXPECT_TRUE(reported.empty());
}

TEST_F(URLLoadTest, DownloadAppendsOnlyWholeBodies)
{
    StartServer();
    plat::TMemoryStream stream;
    stream.Write("head", 4);
    plat::ByteString hint;
    ASSERT_TRUE(DownloadURL(Url("/files/card.png"), stream, {}, hint, nullptr, nullptr, {}, {}, {}));
    EXPECT_EQ(hint, "png");
    const int64_t whole = stream.Size();
    EXPECT_GT(whole, 4);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(stream.Memory()), 8), std::string("head\x89PNG", 8));
    EXPECT_FALSE(DownloadURL(Url("/short/card.png"), stream, {}, hint, nullptr, nullptr, {}, {}, {}));
    EXPECT_EQ(stream.Size(), whole) << "a cut transfer leaves nothing behind";
    EXPECT_FALSE(DownloadURL(u"http://127.0.0.1", stream, {}, hint, nullptr, nullptr, {}, {}, {}));
}

TEST_F(URLLoadTest, ProxySettingsReachTheProxy)
{
    StartServer();
    plat::TMemoryStream stream;
    plat::ByteString hint;
    const plat::WideString proxy = plat::Utf8ToWide("127.0.0.1:" + std::to_string(FServer.Port("http")));
    ASSERT_TRUE(DownloadURL(u"http://127.0.0.1:1/x.png", stream, proxy, hint, nullptr, nullptr, {}, u"pu", u"pp"));
    const std::string echo = stream.DataString();
    EXPECT_EQ(echo.rfind("GET http://127.0.0.1:1/x.png HTTP/1.1\r\n", 0), 0u) << echo;
    EXPECT_NE(echo.find("User-Agent: Mozilla/4.*"), std::string::npos) << echo;
    EXPECT_NE(echo.find("Proxy-Authorization: Basic cHU6cHA="), std::string::npos) << echo;
    EXPECT_EQ(echo.find("\nAuthorization:"), std::string::npos) << echo;
}

TEST_F(URLLoadTest, HttpsTrustsOnlyAKnownAuthorityForTheRightName)
{
    StartServer({.Tls = true});
    if (FServer.Port("https") == 0) GTEST_SKIP() << "openssl or TLS is not available";
    Prefill();
    FIO.LoadFromURL(Url("/files/card.png", "https", "https"));
    EXPECT_TRUE(FIO.Aborting());
    EXPECT_TRUE(Untouched());
    plat::SetNetTestCAFile(FServer.CAFile());
    FIO.LoadFromURL(Url("/files/card.png", "https", "https"));
    EXPECT_FALSE(FIO.Aborting());
    EXPECT_TRUE(HoldsCard());
    Prefill();
    FIO.LoadFromURL(Url("/files/card.png", "https-wrong", "https"));
    EXPECT_TRUE(FIO.Aborting());
    EXPECT_TRUE(Untouched());
}

TEST_F(URLLoadTest, FtpWithLoginPortAndTypeHint)
{
    StartServer({.Ftp = true});
    if (FServer.Port("ftp") == 0) GTEST_SKIP() << "pyftpdlib is not installed";
    const std::string base = "ftp://qs:secret@127.0.0.1:" + std::to_string(FServer.Port("ftp"));
    plat::TMemoryStream stream;
    plat::ByteString hint;
    ASSERT_TRUE(DownloadURL(plat::Utf8ToWide(base + "/CARD.PNG"), stream, {}, hint, nullptr, nullptr, {}, {}, {}));
    EXPECT_EQ(hint, "png");
    Prefill();
    FIO.LoadFromURL(plat::Utf8ToWide(base + "/CARD.PNG"));
    EXPECT_FALSE(FIO.Aborting());
    EXPECT_TRUE(HoldsCard());
    Prefill();
    FIO.LoadFromURL(plat::Utf8ToWide(base + "/missing.png"));
    EXPECT_TRUE(FIO.Aborting());
    EXPECT_TRUE(Untouched());
    EXPECT_EQ(FFinished, 1);
}

}  // namespace

// Acquisition parameter objects of the I/O components and the debug logs.
#include "imaging/io/acquisition.h"

#include "imaging/core/qxbitmap.h"
#include "imaging/io/vantrelio.h"
#include "imaging/io/vantrelio_registry.h"
#include "imaging/io/vantrelmio.h"
#include "imaging/views/vantrelmview.h"
#include "platform/exceptions.h"
#include "platform/files.h"
#include "tests/imaging/scratch_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using namespace imaging;
namespace fs = std::filesystem;

class TempDir : public imgtest::ScratchDir {
public:
    TempDir() : ScratchDir("qs_acq_") {}
};

std::vector<std::string> FileLines(const std::string& path) {
    std::vector<std::string> lines;
    std::ifstream f(path);
    for (std::string line; std::getline(f, line);)
        lines.push_back(line);
    return lines;
}

// Both logs through one shape: the name setting and a writer.
struct Log {
    const char* what;
    plat::WideString* name;
    void (*write)(const std::string&);
};
const Log kLogs[] = {
    {"debug log", &DebugLogFileName, [](const std::string& m) { AppendDebugLog(plat::FromSysFileName(m)); }},
    {"TWAIN log", &TwainLogFileName, [](const std::string& m) { TwainLog(m); }},
};

// Leaves both logs unnamed and closed whatever a test did.
struct LogReset {
    ~LogReset() {
        DebugLogFileName.clear();
        TwainLogFileName.clear();
        CloseDebugLog();
    }
};

}  // namespace

TEST(DebugLogs, WriteOnlyWhileNamedAndFollowTheName) {
    TempDir dir;
    LogReset reset;
    const std::regex line(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d : (.*))");
    for (const Log& log : kLogs) {
        log.name->clear();
        log.write("nowhere");  // no name: nothing, and no error

        const std::string first = dir / (std::string(log.what) + "-1.txt");
        const std::string second = dir / (std::string(log.what) + "-2.txt");
        *log.name = plat::FromSysFileName(first);
        log.write("one");  // the file was never opened before: no error
        log.write("two");
        *log.name = plat::FromSysFileName(second);
        log.write("three");
        log.name->clear();
        log.write("gone");

        const auto a = FileLines(first), b = FileLines(second);
        ASSERT_EQ(a.size(), 2u) << log.what;
        ASSERT_EQ(b.size(), 1u) << log.what;
        std::smatch m;
        ASSERT_TRUE(std::regex_match(a[0], m, line)) << a[0];
        EXPECT_EQ(m[1], "one");
        EXPECT_TRUE(a[1].ends_with(" : two"));
        EXPECT_TRUE(b[0].ends_with(" : three"));
    }
}

TEST(DebugLogs, UnwritableFileRaisesInOutError) {
    LogReset reset;
    for (const Log& log : kLogs) {
        *log.name = u"/nonexistent-folder/log.txt";
        EXPECT_THROW(log.write("x"), plat::EInOutError) << log.what;
        log.name->clear();
    }
}

TEST(Wia, DeviceEventsStoreTheirKind) {
    TVantrelIO io(nullptr);
    TQXWia& wia = *io.GetWia();
    int fired = 0;
    wia.OnTreeChanged = [&](plat::TObject* sender) {
        EXPECT_EQ(sender, &wia);
        ++fired;
    };
    TWiaEventCallBack callback(&wia);
    struct Case {
        const char16_t* id;
        int32_t kind;  // 0: ignored
    } cases[] = {
        {u"{C9859B91-4AB2-4CD6-A1FC-582EEC55E585}", qxWiaTreeUpdated},
        {u"{4C8F4EF5-E14F-11D2-B326-00C04F68CE61}", qxWiaItemCreated},
        {u"{1d22a559-e14f-11d2-b326-00c04f68ce61}", qxWiaItemDeleted},  // identifiers ignore case
        {u"{00000000-0000-0000-0000-000000000000}", 0},
    };
    for (const Case& c : cases) {
        wia.LastEvent = -1;
        const int before = fired;
        EXPECT_EQ(callback.ImageEventCallback(c.id), 0);
        EXPECT_EQ(wia.LastEvent, c.kind == 0 ? -1 : c.kind);
        EXPECT_EQ(fired - before, c.kind == 0 ? 0 : 1);
    }
    TWiaEventCallBack orphan(nullptr);
    EXPECT_EQ(orphan.ImageEventCallback(cases[0].id), 0);
}

TEST(Wia, ComponentsCreateOneObjectWithTheirProgress) {
    TVantrelIO io(nullptr);
    TVantrelMIO mio(nullptr);
    std::vector<int32_t> seen;
    io.OnProgress = [&](plat::TObject*, int32_t per) { seen.push_back(per); };
    mio.OnProgress = [&](plat::TObject*, int32_t per) { seen.push_back(1000 + per); };
    struct Case {
        TQXWia* wia;
        TQXWia* again;
        plat::TComponent* owner;
        std::function<void(bool)> abort;
    } cases[] = {
        {io.GetWia(), io.GetWia(), &io, [&](bool v) { io.SetAborting(v); }},
        {mio.GetWia(), mio.GetWia(), &mio, [&](bool v) { mio.SetAborting(v); }},
    };
    for (Case& c : cases) {
        ASSERT_NE(c.wia, nullptr);
        EXPECT_EQ(c.wia, c.again);
        EXPECT_EQ(c.wia->Owner(), c.owner);
        EXPECT_FALSE(c.wia->HasDeviceManager());
        EXPECT_EQ(c.wia->RegisteredEvents(), 0u);
        EXPECT_TRUE(c.wia->TakePicture);
        c.abort(false);
        EXPECT_TRUE(c.wia->ProgressCallback(40));
        c.abort(true);
        EXPECT_FALSE(c.wia->ProgressCallback(60));
    }
    EXPECT_EQ(seen, (std::vector<int32_t>{40, 60, 1040, 1060}));
}

TEST(Twain, ParametersDependOnTheOwner) {
    TVantrelIO io(nullptr);
    TVantrelMIO mio(nullptr);
    for (TQXTWainParams* p : {&io.TWainParams(), &mio.TWainParams()}) {
        const bool multi = p == &mio.TWainParams();
        EXPECT_DOUBLE_EQ(p->Gamma, 2.2);
        EXPECT_EQ(p->XResolution, -1);
        EXPECT_EQ(p->PixelType, -2);
        EXPECT_EQ(p->BitDepth, -1);
        EXPECT_TRUE(p->VisibleDialog);
        EXPECT_EQ(p->AcquireMultiplePages, multi);
        EXPECT_EQ(p->FeederEnabled, multi);
        EXPECT_EQ(p->AutoFeed, multi);
        EXPECT_EQ(p->State().SourceManager, nullptr);
        p->Capabilities.push_back(std::make_unique<TQXTwainCapability>());
        p->Gamma = 1;
        p->Reset();
        EXPECT_TRUE(p->Capabilities.empty());
        EXPECT_DOUBLE_EQ(p->Gamma, 2.2);
    }
}

TEST(Twain, ReleaseLogsOnlyWhatItHolds) {
    TempDir dir;
    LogReset reset;
    TwainLogFileName = plat::FromSysFileName(dir / "twain.txt");
    TQXTwainState empty;
    ReleaseTwain(empty, nullptr);
    EXPECT_TRUE(FileLines(dir / "twain.txt").empty());

    // A proxy window handle (never created here, so never dereferenced) is dropped and logged.
    TQXTwainState held;
    held.ProxyWindow = reinterpret_cast<plat::HWND>(uintptr_t{0x10});
    ReleaseTwain(held, nullptr);
    EXPECT_EQ(held.ProxyWindow, nullptr);
    const auto lines = FileLines(dir / "twain.txt");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(lines[0].ends_with(" : DestroyProxyWindow"));
    EXPECT_TRUE(lines[1].ends_with(" :   DestroyProxyWindow : destroyed"));
}

// ---- Acquired images ---------------------------------------------------------------------------

namespace {

// A source that keeps its pages in memory and hands each to a component, as a scanner's driver
// would: a fresh transfer first, then every page with the block it receives, which the source
// fills afterwards.
struct MemorySource {
    std::vector<TQXBitmap*> Pages;
    plat::WideString Name = u"memory";
    std::vector<TQXIOParams*> Received;

    template <class Component>
    void Transfer(Component& target) {
        for (TQXBitmap* page : Pages) {
            TQXIOParams* params = nullptr;
            target.StoreAcquiredBitmap(page, params);
            if (params != nullptr)
                params->FileName = Name;
            Received.push_back(params);
        }
    }
};

}  // namespace

TEST(Acquisition, TheIOComponentTakesEachImageUnlessAHandlerDoes) {
    TVantrelIO io(nullptr);
    EXPECT_EQ(io.DialogsMeasureUnit(), qxduInches);
    io.SetDialogsMeasureUnit(qxduSelectableDefCm);
    EXPECT_EQ(io.DialogsMeasureUnit(), qxduSelectableDefCm);

    TQXBitmap red(30, 20, qx24RGB), grey(100, 50, qx8g);
    red.Fill(plat::clRed);
    grey.Fill(9);
    std::vector<TQXBitmap*> offered;
    bool take = false;
    io.OnAcquireBitmap = [&](plat::TObject* sender, TQXBitmap* bitmap, bool& handled) {
        EXPECT_EQ(sender, &io);
        offered.push_back(bitmap);
        handled = take;
    };
    TQXIOParams* params = nullptr;
    io.StoreAcquiredBitmap(nullptr, params);  // nothing to offer
    EXPECT_TRUE(offered.empty());

    MemorySource source;
    source.Pages = {&red};
    take = true;
    io.ResetAcquisition();
    source.Transfer(io);
    EXPECT_EQ(offered, (std::vector<TQXBitmap*>{&red}));
    EXPECT_EQ(source.Received.back(), nullptr) << "a handler that takes the image gets no block";
    EXPECT_TRUE(io.Bitmap()->IsEmpty());

    take = false;
    source.Transfer(io);
    ASSERT_EQ(source.Received.back(), &io.Params());
    EXPECT_EQ(io.Params().FileName, u"memory");
    ASSERT_EQ(io.Bitmap()->GetWidth(), 30);
    EXPECT_EQ(io.Bitmap()->GetPixelRGB(3, 3).r, 255);
    EXPECT_NE(io.Bitmap(), &red) << "a copy, the source keeps its page";

    // Corrected by the block's resolution, at the size of the image just taken (not the block's
    // stale one).
    io.SetAutoAdjustDPI(true);
    io.Params().DpiX = 200;
    io.Params().DpiY = 100;
    io.Params().Width = 4000;
    io.Params().Height = 7;
    source.Pages = {&grey};
    source.Transfer(io);
    EXPECT_EQ(io.Bitmap()->GetWidth(), 100);
    EXPECT_EQ(io.Bitmap()->GetHeight(), 100);
    EXPECT_EQ(io.Bitmap()->GetPixelFormat(), qx8g);
    EXPECT_EQ(io.Params().DpiY, 200);
    EXPECT_EQ(io.Params().Height, 100);
    EXPECT_EQ(grey.GetHeight(), 50);
}

TEST(Acquisition, TheGridReaderInsertsAtTheAcquireIndex) {
    auto grid = std::make_unique<TVantrelMView>(nullptr);
    TVantrelMIO* mio = grid->GetMIO();
    EXPECT_EQ(mio->DialogsMeasureUnit(), qxduInches);
    grid->InsertImage(0);
    grid->InsertImage(1);
    TQXBitmap a(5, 4, qx24RGB), b(6, 4, qx24RGB), wide(100, 50, qx24RGB);
    std::vector<int> stored;
    mio->OnAfterAcquireBitmap = [&](plat::TObject*, int index) { stored.push_back(index); };

    MemorySource source;
    source.Pages = {&a, &b};
    mio->ResetAcquireCount();
    mio->SetAcquireIndex(99);  // held to the grid: after its last image
    source.Transfer(*mio);
    EXPECT_EQ(stored, (std::vector<int>{2, 3}));
    EXPECT_EQ(mio->AcquireIndex(), 4);
    ASSERT_EQ(grid->GetImageCount(), 4);
    EXPECT_EQ(source.Received, (std::vector<TQXIOParams*>{mio->GetParams(2), mio->GetParams(3)}));
    EXPECT_EQ(mio->GetParams(3)->FileName, u"memory");
    EXPECT_EQ(grid->GetQXBitmap(3)->GetWidth(), 6);
    grid->ReleaseBitmap(3);

    // A handler that takes the image keeps it out of the grid; no block is handed out.
    mio->OnAcquireBitmap = [](plat::TObject*, TQXBitmap*, bool& handled) { handled = true; };
    source.Received.clear();
    source.Transfer(*mio);
    EXPECT_EQ(grid->GetImageCount(), 4);
    EXPECT_EQ(source.Received, (std::vector<TQXIOParams*>{nullptr, nullptr}));
    mio->OnAcquireBitmap = nullptr;

    // With AutoAdjustDPI the image is made square by its block's resolution, here given to each
    // new block by a second change handler of the grid (it runs after the reader's own).
    auto resolution = grid->AddBitmapChangeHandler([&](plat::TObject*, int code) {
        if (code == 0 && grid->GetLastChangeKind() == 1) {
            TQXIOParams* p = mio->GetParams(grid->GetLastChangeIndex());
            p->DpiX = 200;
            p->DpiY = 100;
        }
    });
    mio->SetAutoAdjustDPI(true);
    mio->SetAcquireIndex(0);
    source.Pages = {&wide};
    source.Transfer(*mio);
    grid->RemoveBitmapChangeHandler(resolution);
    ASSERT_EQ(grid->GetImageCount(), 5);
    TQXBitmap* square = grid->GetQXBitmap(0);
    EXPECT_EQ(square->GetWidth(), 100);
    EXPECT_EQ(square->GetHeight(), 100);
    grid->ReleaseBitmap(0);
    EXPECT_EQ(mio->GetParams(0)->DpiY, 200);
    EXPECT_EQ(wide.GetHeight(), 50);

    // Without a grid nothing is stored.
    TVantrelMIO alone(nullptr);
    source.Received.clear();
    source.Transfer(alone);
    EXPECT_EQ(source.Received, (std::vector<TQXIOParams*>{nullptr}));
}

// Acquisition objects and the debug logs.
#include "imaging/io/acquisition.h"

#include "imaging/io/vantrelio_registry.h"
#include "imaging/io/vantrelmio.h"
#include "platform/datetime.h"
#include "platform/exceptions.h"
#include "platform/files.h"
#include "platform/messages.h"
#include "platform/modules.h"

#include <cerrno>
#include <cstdio>
#include <mutex>
#include <string>

namespace imaging {

// Leaving this name empty turns TwainLog off: nothing is opened and the message is dropped.
plat::WideString TwainLogFileName;

namespace {

// A log file: each line closes the file if it is open, opens it for appending on the name now
// in force, writes and flushes, and leaves it open.
class TLogFile {
public:
    ~TLogFile() { Close(); }
    // The file is reopened on every line, so a change to the log's file name takes effect on the
    // next line. The mutex keeps lines from different threads from interleaving.
    void Line(const plat::WideString& fileName, const plat::ByteString& message) {
        std::lock_guard<std::mutex> lock(FLock);
        Close();
        FFile = std::fopen(plat::SysFileName(fileName).c_str(), "ab");
        if (FFile == nullptr)
            Fail();
        const plat::ByteString line =
            plat::FormatDateTime("yyyy-mm-dd hh:nn:ss", plat::Now()) + " : " + message + "\n";
        // A short write or a failed flush raises, the same as a failed open.
        if (std::fwrite(line.data(), 1, line.size(), FFile) != line.size() || std::fflush(FFile) != 0)
            Fail();
    }
    void Close() {
        if (FFile != nullptr)
            std::fclose(FFile);
        FFile = nullptr;
    }
    // Line calls Close while it already holds the lock, and std::mutex is not recursive, so only
    // callers from outside take the lock through this method.
    void CloseLocked() {
        std::lock_guard<std::mutex> lock(FLock);
        Close();
    }

private:
    [[noreturn]] void Fail() {
        // errno is read before Close, because fclose may overwrite it. The exception then reports
        // the error from the open, write or flush that failed.
        const int code = errno;
        Close();
        throw plat::EInOutError("I/O error " + std::to_string(code));
    }
    std::FILE* FFile = nullptr;
    std::mutex FLock;
};

// A function-local static is built on first use, and that first build is thread-safe. Its
// destructor closes the file when the program exits.
TLogFile& DebugLog() {
    static TLogFile log;
    return log;
}

TLogFile& TwainLogFile() {
    static TLogFile log;
    return log;
}

// UTF-16 message to the file's bytes (UTF-8).
plat::ByteString Narrow(const plat::WideString& s) {
    return plat::SysFileName(s);
}

}  // namespace

void AppendDebugLog(const plat::WideString& message) {
    // An empty name means debug logging is off, so no file is opened and nothing is converted.
    if (DebugLogFileName.empty())
        return;
    DebugLog().Line(DebugLogFileName, Narrow(message));
}

void TwainLog(const plat::ByteString& message) {
    if (TwainLogFileName.empty())
        return;
    TwainLogFile().Line(TwainLogFileName, message);
}

void CloseDebugLog() {
    // This only closes the file; the next AppendDebugLog opens it again for appending.
    DebugLog().CloseLocked();
}

// ---- WIA ----

const TQXWiaEvent QXWiaEvents[3] = {
    {u"{C9859B91-4AB2-4CD6-A1FC-582EEC55E585}", qxWiaTreeUpdated},
    {u"{4C8F4EF5-E14F-11D2-B326-00C04F68CE61}", qxWiaItemCreated},
    {u"{1D22A559-E14F-11D2-B326-00C04F68CE61}", qxWiaItemDeleted},
};

int32_t TWiaEventCallBack::ImageEventCallback(const plat::WideString& eventId) {
    if (FOwner == nullptr)
        return 0;
    // Only ASCII a–z are upper-cased. That is enough for the hex digits of a GUID: "{c9859b91-…}"
    // becomes "{C9859B91-…}" and matches the first table entry.
    auto upper = [](plat::WideString s) {
        for (char16_t& c : s)
            if (c >= u'a' && c <= u'z')
                c = static_cast<char16_t>(c - u'a' + u'A');
        return s;
    };
    const plat::WideString id = upper(eventId);
    // The first matching id sets the owner's last event and notifies it. An id not in the table is
    // ignored, and the callback returns 0 in every case.
    for (const TQXWiaEvent& e : QXWiaEvents) {
        if (id == e.EventId) {
            FOwner->LastEvent = e.Kind;
            if (FOwner->OnTreeChanged)
                FOwner->OnTreeChanged(FOwner);
            break;
        }
    }
    return 0;
}

// Without a WIA service there is no device manager, so no event is registered; the object
// works all the same.
TQXWia::TQXWia(plat::TComponent* owner) : FOwner(owner) {
    if (FHasDeviceManager)
        for (size_t i = 0; i < std::size(QXWiaEvents); ++i)
            FCallbacks.push_back(std::make_unique<TWiaEventCallBack>(this));
}

TQXWia::~TQXWia() {
    FCallbacks.clear();
    ClearItemTree();
    FParentControl.reset();
}

// ---- TWAIN ----

void DestroyTwainProxyWindow(TQXTwainState& state) {
    TwainLog("DestroyProxyWindow");
    // The engine never creates a proxy window, so a live one is not ours to destroy.
    state.ProxyWindow = nullptr;
    TwainLog("  DestroyProxyWindow : destroyed");
}

void UnloadTwainSourceManager(TQXTwainState& state) {
    TwainLog("QXTW_UnloadSourceManager");
    // Both the handle and the entry point are cleared. ReleaseTwain then skips the unload on a
    // later call.
    plat::FreeLibrary(state.SourceManager);
    state.SourceManager = nullptr;
    state.EntryPoint = nullptr;
    TwainLog("  QXTW_UnloadSourceManager : Unload OK");
}

void ReleaseTwain(TQXTwainState& state, plat::HWND /*ownerWindow*/) {
    // Each step runs only while its handle is set, so a second release does nothing, not even
    // logging.
    if (state.ProxyWindow != nullptr)
        DestroyTwainProxyWindow(state);
    if (state.SourceManager != nullptr)
        UnloadTwainSourceManager(state);
}

TQXTWainParams::TQXTWainParams(plat::TObject* owner) : FOwner(owner) {
    Reset();
}

TQXTWainParams::~TQXTWainParams() {
    try {
        ReleaseTwain(FState, nullptr);
    } catch (...) {
        // A log that cannot be written must not leave a destructor.
    }
    // Reset runs after the release, so the source manager is unloaded before the parameters return
    // to their defaults.
    Reset();
}

void TQXTWainParams::Reset() {
    Capabilities.clear();
    Buffer.Clear();
    XResolutions.clear();
    YResolutions.clear();
    XScalings.clear();
    YScalings.clear();
    PixelTypes.clear();
    BitDepths.clear();
    Gamma = 2.2;
    XResolution = YResolution = -1;
    PixelType = -2;
    BitDepth = -1;
    Contrast = Brightness = Threshold = Rotation = 0;
    AcquireLeft = AcquireTop = AcquireRight = AcquireBottom = 0;
    SelectedSource.clear();
    LastError.clear();
    VisibleDialog = ShowProgressIndicators = AutoDeskew = AutoBorderDetection = true;
    // The multi-page and feeder defaults are on only for a TVantrelMIO owner. A null or other
    // owner makes dynamic_cast yield nullptr, so these three defaults are off.
    const bool multi = dynamic_cast<TVantrelMIO*>(FOwner) != nullptr;
    AcquireMultiplePages = FeederEnabled = AutoFeed = multi;
    DuplexEnabled = BufferedTransfer = FileTransfer = false;
    PageCount = 0;
}

}  // namespace imaging

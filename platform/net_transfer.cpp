#include "platform/net_transfer.h"

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <string>

namespace plat {

namespace {

std::mutex gBindLock;
int gBindCount = 0;  // under gBindLock

std::mutex gCALock;
ByteString gTestCAFile;  // under gCALock

// Bytes a URL path or query cannot carry as they are become %XX; "%" stays, so escapes the
// caller already wrote pass unchanged. extra names further bytes to escape.
ByteString EscapeUrlPart(const ByteString& part, const char* extra)
{
    static const char kHex[] = "0123456789ABCDEF";
    ByteString out;
    out.reserve(part.size());
    for (const char ch : part) {
        const auto c = static_cast<unsigned char>(ch);
        if (c <= 0x20 || c >= 0x7F || std::strchr("\"<>\\^`{|}", c) != nullptr ||
            std::strchr(extra, c) != nullptr) {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        } else {
            out += ch;
        }
    }
    return out;
}

struct TCurlDeleter {
    void operator()(CURL* h) const { curl_easy_cleanup(h); }
    void operator()(CURLU* h) const { curl_url_cleanup(h); }
    void operator()(curl_slist* h) const { curl_slist_free_all(h); }
};

struct TMultiHandle {
    CURLM* Multi = curl_multi_init();
    CURL* Added = nullptr;
    ~TMultiHandle()
    {
        if (Added != nullptr) curl_multi_remove_handle(Multi, Added);
        if (Multi != nullptr) curl_multi_cleanup(Multi);
    }
};

struct TTransfer {
    TTransfer(const TNetRequest& request, const TNetHandlers& handlers, CURL* easy)
        : Request(request), Handlers(handlers), Easy(easy) {}
    const TNetRequest& Request;
    const TNetHandlers& Handlers;
    CURL* Easy = nullptr;
    bool ReplySent = false;
    bool Stopped = false;
    bool TooLarge = false;
    int64_t Received = 0;
    int64_t ContentLength = -1;
    std::exception_ptr Error;
    std::chrono::steady_clock::time_point LastData = std::chrono::steady_clock::now();

    bool StopAsked()
    {
        if (!Stopped && Handlers.ShouldStop && Handlers.ShouldStop()) Stopped = true;
        return Stopped;
    }

    void SendReply()
    {
        if (ReplySent) return;
        ReplySent = true;
        TNetReply reply;
        long status = 0;
        curl_easy_getinfo(Easy, CURLINFO_RESPONSE_CODE, &status);
        reply.Status = static_cast<int32_t>(status);
        char* type = nullptr;
        if (curl_easy_getinfo(Easy, CURLINFO_CONTENT_TYPE, &type) == CURLE_OK && type != nullptr)
            reply.ContentType = type;
        curl_off_t length = -1;
        if (curl_easy_getinfo(Easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK)
            reply.ContentLength = length < 0 ? -1 : static_cast<int64_t>(length);
        ContentLength = reply.ContentLength;
        if (Handlers.OnReply) Handlers.OnReply(reply);
    }
};

// The callbacks run inside the library's C code, which no exception may cross: one from a
// handler stops the transfer and is raised again once the handles are released.
size_t WriteBody(char* data, size_t size, size_t count, void* user)
{
    auto& t = *static_cast<TTransfer*>(user);
    const size_t n = size * count;
    try {
        t.SendReply();
        // Returning less than n makes the library end the transfer with a write error.
        if (static_cast<uint64_t>(t.Received) + n > static_cast<uint64_t>(t.Request.MaxBodySize)) {
            t.TooLarge = true;
            return 0;
        }
        t.Received += static_cast<int64_t>(n);
        t.LastData = std::chrono::steady_clock::now();
        if (t.Handlers.OnData && !t.Handlers.OnData(reinterpret_cast<const uint8_t*>(data), n)) {
            t.Stopped = true;
            return 0;
        }
        return t.StopAsked() ? 0 : n;
    } catch (...) {
        t.Error = std::current_exception();
        t.Stopped = true;
        return 0;
    }
}

int TransferInfo(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    auto& t = *static_cast<TTransfer*>(user);
    try {
        return t.StopAsked() ? 1 : 0;
    } catch (...) {
        t.Error = std::current_exception();
        t.Stopped = true;
        return 1;
    }
}

const char* SchemeOf(TNetService service)
{
    switch (service) {
    case nsHttp: return "http";
    case nsHttps: return "https";
    case nsFtp: return "ftp";
    }
    return nullptr;
}

// The address from its parts through the library's URL parser, which rejects what it cannot
// hold (a host with blanks, for one).
std::unique_ptr<CURLU, TCurlDeleter> BuildUrl(const TNetRequest& request)
{
    std::unique_ptr<CURLU, TCurlDeleter> url(curl_url());
    if (!url) return nullptr;
    ByteString path = request.Path;
    ByteString query;
    if (request.Service == nsFtp) {
        // A file name may hold "?" or "#"; ftp has neither query nor fragment.
        path = EscapeUrlPart(path, "?#");
    } else {
        path.erase(std::min(path.find('#'), path.size()));
        const size_t q = path.find('?');
        if (q != ByteString::npos) {
            query = EscapeUrlPart(path.substr(q + 1), "");
            path.erase(q);
        }
        path = EscapeUrlPart(path, "");
    }
    const ByteString port = std::to_string(request.Port);
    if (curl_url_set(url.get(), CURLUPART_SCHEME, SchemeOf(request.Service), 0) != CURLUE_OK ||
        curl_url_set(url.get(), CURLUPART_HOST, request.Host.c_str(), 0) != CURLUE_OK ||
        curl_url_set(url.get(), CURLUPART_PORT, port.c_str(), 0) != CURLUE_OK ||
        curl_url_set(url.get(), CURLUPART_PATH, path.c_str(), 0) != CURLUE_OK)
        return nullptr;
    if (!query.empty() && curl_url_set(url.get(), CURLUPART_QUERY, query.c_str(), 0) != CURLUE_OK)
        return nullptr;
    return url;
}

}  // namespace

bool BindNetLibrary()
{
    std::lock_guard<std::mutex> lock(gBindLock);
    if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) return false;
    ++gBindCount;
    return true;
}

void UnbindNetLibrary()
{
    std::lock_guard<std::mutex> lock(gBindLock);
    if (gBindCount == 0) return;
    --gBindCount;
    curl_global_cleanup();
}

bool NetLibraryBound()
{
    std::lock_guard<std::mutex> lock(gBindLock);
    return gBindCount > 0;
}

void SetNetTestCAFile(const ByteString& path)
{
    std::lock_guard<std::mutex> lock(gCALock);
    gTestCAFile = path;
}

TNetOutcome NetDownload(const TNetRequest& request, const TNetHandlers& handlers)
{
    if (!NetLibraryBound() || request.Host.empty() || request.Port < 1 || request.Port > 65535 ||
        SchemeOf(request.Service) == nullptr || request.MaxBodySize < 0)
        return noFailed;
    std::unique_ptr<CURL, TCurlDeleter> easy(curl_easy_init());
    std::unique_ptr<CURLU, TCurlDeleter> url = BuildUrl(request);
    if (!easy || !url) return noFailed;
    CURL* h = easy.get();
    TTransfer transfer(request, handlers, h);

    curl_easy_setopt(h, CURLOPT_CURLU, url.get());
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https,ftp");
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &WriteBody);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &TransferInfo);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &transfer);
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    // Large blocks: fewer receive calls and handler calls for a big body; still small enough to
    // stay in the cache between the receive and the caller's copy.
    curl_easy_setopt(h, CURLOPT_BUFFERSIZE, 256L * 1024);
    curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(request.MaxBodySize));
    // An empty proxy (and no-proxy list) keeps the environment's proxy variables out: without a
    // proxy address the connection is direct.
    curl_easy_setopt(h, CURLOPT_PROXY, request.ProxyAddress.c_str());
    curl_easy_setopt(h, CURLOPT_NOPROXY, "");
    if (!request.ProxyAddress.empty() && !request.ProxyUser.empty()) {
        curl_easy_setopt(h, CURLOPT_PROXYUSERNAME, request.ProxyUser.c_str());
        curl_easy_setopt(h, CURLOPT_PROXYPASSWORD, request.ProxyPassword.c_str());
    }
    if (!request.User.empty()) {
        curl_easy_setopt(h, CURLOPT_USERNAME, request.User.c_str());
        curl_easy_setopt(h, CURLOPT_PASSWORD, request.Password.c_str());
    }
    ByteString caFile;
    {
        std::lock_guard<std::mutex> lock(gCALock);
        caFile = gTestCAFile;
    }
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!caFile.empty()) curl_easy_setopt(h, CURLOPT_CAINFO, caFile.c_str());

    std::unique_ptr<curl_slist, TCurlDeleter> headers;
    if (request.Service != nsFtp) {
        curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
        curl_easy_setopt(h, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
        curl_easy_setopt(h, CURLOPT_USERAGENT, request.Agent.c_str());
        // Statuses of 400 and above end the transfer before any body is taken as data.
        curl_easy_setopt(h, CURLOPT_FAILONERROR, 1L);
        curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(h, CURLOPT_MAXREDIRS, static_cast<long>(request.MaxRedirects));
        curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
        // The request names no accepted types.
        headers.reset(curl_slist_append(nullptr, "Accept:"));
        curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
    } else {
        curl_easy_setopt(h, CURLOPT_TRANSFERTEXT, 0L);
    }

    // The multi interface lets the stop question be asked every 50 ms, even while the server
    // sends nothing; the easy interface would ask only once a second then.
    TMultiHandle multi;
    if (multi.Multi == nullptr || curl_multi_add_handle(multi.Multi, h) != CURLM_OK) return noFailed;
    multi.Added = h;
    int running = 1;
    bool multiFailed = false;
    bool stalled = false;
    // The library's own low-speed check averages over several seconds; this one ends the
    // transfer once nothing has arrived for the whole time.
    const auto stallLimit = std::chrono::seconds(request.StallSeconds);
    while (running > 0) {
        if (curl_multi_perform(multi.Multi, &running) != CURLM_OK) {
            multiFailed = true;
            break;
        }
        if (running == 0 || transfer.Stopped) break;
        if (transfer.StopAsked()) break;
        if (request.StallSeconds > 0 && std::chrono::steady_clock::now() - transfer.LastData > stallLimit) {
            stalled = true;
            break;
        }
        if (curl_multi_poll(multi.Multi, nullptr, 0, 50, nullptr) != CURLM_OK) {
            multiFailed = true;
            break;
        }
    }
    CURLcode result = CURLE_OK;
    bool done = false;
    int left = 0;
    while (CURLMsg* msg = curl_multi_info_read(multi.Multi, &left)) {
        if (msg->msg == CURLMSG_DONE && msg->easy_handle == h) {
            result = msg->data.result;
            done = true;
        }
    }
    if (transfer.Error) std::rethrow_exception(transfer.Error);
    if (transfer.Stopped) return noAborted;
    if (transfer.TooLarge || result == CURLE_FILESIZE_EXCEEDED) return noTooLarge;
    if (stalled || multiFailed || !done) return transfer.ReplySent ? noCutShort : noFailed;
    if (result == CURLE_OK) {
        transfer.SendReply();
        if (transfer.ContentLength >= 0 && transfer.Received < transfer.ContentLength) return noCutShort;
        return noComplete;
    }
    if (transfer.ReplySent || result == CURLE_PARTIAL_FILE) return noCutShort;
    return noFailed;
}

}  // namespace plat

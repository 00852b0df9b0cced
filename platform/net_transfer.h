// Downloads over http, https and ftp, standing for the WinINet session, connection, request and
// read calls the original made (libcurl does the work here). One call fetches one address from
// parts the caller has already taken apart; the body reaches the caller block by block.
#pragma once

#include "platform/types.h"

#include <cstdint>
#include <functional>

namespace plat {

// The library's process-wide set-up, standing for loading and binding wininet.dll. Counted: each
// bind that answered true needs one unbind. NetDownload fails while nothing is bound.
bool BindNetLibrary();
void UnbindNetLibrary();
bool NetLibraryBound();

enum TNetService : uint8_t { nsHttp, nsHttps, nsFtp };

struct TNetRequest {
    TNetService Service = nsHttp;
    ByteString Host;
    int32_t Port = 0;  // 1..65535; anything else fails before a connection is made
    // From the "/" after the host on. For http(s) it may carry a query after "?"; a fragment
    // after "#" is not sent. Bytes a URL cannot hold as they are (blanks, controls, 8-bit) are
    // percent-escaped; "%" escapes already there are kept.
    ByteString Path;
    ByteString User;  // the server's login; empty user: none (anonymous for ftp)
    ByteString Password;
    // Empty: a direct connection, whatever proxy the environment names. The proxy's login is
    // sent to the proxy only, never to the server.
    ByteString ProxyAddress;
    ByteString ProxyUser;
    ByteString ProxyPassword;
    ByteString Agent;  // the User-Agent of http requests
    int32_t MaxRedirects = 10;  // http(s) redirects followed, to http or https only
    int64_t MaxBodySize = int64_t(1) << 31;  // a longer body (announced or received) fails
    // A transfer that receives nothing for this many seconds is cut short; 0: never.
    int32_t StallSeconds = 0;
};

struct TNetReply {
    int32_t Status = 0;          // HTTP status of the final response; the ftp reply code for ftp
    ByteString ContentType;      // as the server sent it, empty when none
    int64_t ContentLength = -1;  // -1 when the server reports none
};

enum TNetOutcome : uint8_t {
    noComplete,   // the whole body arrived (as long as announced, when a length was)
    noFailed,     // no connection, refused, bad address, status >= 400, missing ftp file
    noCutShort,   // the connection ended or stalled before the body was complete
    noAborted,    // the caller stopped the transfer
    noTooLarge,   // the body is longer than MaxBodySize
};

struct TNetHandlers {
    // Once, when the final response's header has arrived (before the first data block).
    std::function<void(const TNetReply&)> OnReply;
    // Each block of the body in order; false stops the transfer (noAborted).
    std::function<bool(const uint8_t* data, size_t size)> OnData;
    // Polled at least every 50 ms, also while nothing arrives; true stops the transfer (noAborted).
    std::function<bool()> ShouldStop;
};

// Blocks the calling thread for the whole transfer. An exception from a handler ends the transfer
// and passes on to the caller.
TNetOutcome NetDownload(const TNetRequest& request, const TNetHandlers& handlers);

// For tests only: trust the certificate authorities of this PEM file in place of the system's
// store (empty: the system's store again). Host names are checked either way.
void SetNetTestCAFile(const ByteString& path);

}  // namespace plat

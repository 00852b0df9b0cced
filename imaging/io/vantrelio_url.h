// Loading from http, https and ftp addresses: the engine-wide binding of the network library, the
// address parsing and the download into a stream (TVantrelIO::LoadFromURL is built on it).
#pragma once

#include "imaging/io/qxprogress.h"
#include "platform/object.h"
#include "platform/types.h"

#include <atomic>
#include <cstdint>

namespace plat {
class TStream;
}

namespace imaging {

// The client name every http request carries.
inline constexpr const char* kURLAgent = "Mozilla/4.*";
// A body longer than this fails, announced or received (a memory stream of 32-bit size).
inline constexpr int64_t kURLMaxBody = int64_t(1) << 31;

// Started and stopped with the I/O unit; a download fails while nothing is bound.
void BindWinInet();
void UnbindWinInet();

// An address taken apart: protocol 1 http, 2 https, 3 ftp; the path from the "/" after the
// server part on; the login from "user:password@" before the host.
struct TQXURLParts {
    int32_t Protocol = 0;
    plat::ByteString Host;
    int32_t Port = 0;
    plat::ByteString Path;
    plat::ByteString User;
    plat::ByteString Password;
};

// False for an unknown protocol, a server part without a following "/", a login without ":",
// or a port outside 1..65535. A port that is not a number is 80, whatever the protocol.
bool ParseURLAddress(const plat::WideString& address, TQXURLParts& parts);

// Appends the data at the address to stream. True only when the whole body arrived: a refused
// connection or request, a status of 400 or above, a missing ftp file, a body longer than
// kURLMaxBody, a connection ended early (fewer bytes than announced, or a broken transfer) and a
// transfer stopped by *aborting all answer false. typeHint: the text after the "/" of the
// reported content type (http), or the path's lower-case extension of up to 10 characters (ftp).
// Progress (with an announced length, http only) is trunc(received x (100 / length)) per block.
// The proxy's login is sent to the proxy only.
bool DownloadURL(const plat::WideString& address, plat::TStream& stream, const plat::WideString& proxyAddress,
                 plat::ByteString& typeHint, std::atomic<bool>* aborting, plat::TObject* sender,
                 const TQXProgressEvent& progress, const plat::WideString& proxyUser,
                 const plat::WideString& proxyPassword);

}  // namespace imaging

#include "imaging/io/vantrelio_url.h"

#include "imaging/core/imaging_utils.h"
#include "platform/memory_advice.h"
#include "platform/net_transfer.h"
#include "platform/streams.h"
#include "platform/sysutils.h"

#include <cmath>
#include <exception>

namespace imaging {

namespace {

bool gWinInetBound = false;  // under the engine's start-up lock

// Lower-case extension of the path's last name, without its dot, at most 10 characters.
plat::ByteString PathTypeHint(const plat::ByteString& path)
{
    const size_t dot = path.find_last_of("./\\");
    if (dot == plat::ByteString::npos || path[dot] != '.') return {};
    return plat::LowerCase(path.substr(dot + 1, 10));
}

}  // namespace

void BindWinInet()
{
    if (!gWinInetBound) gWinInetBound = plat::BindNetLibrary();
}

void UnbindWinInet()
{
    if (gWinInetBound) plat::UnbindNetLibrary();
    gWinInetBound = false;
}

bool ParseURLAddress(const plat::WideString& address, TQXURLParts& parts)
{
    parts = {};
    const int32_t protocol = GetURLProtocolW(address);
    if (protocol < 1 || protocol > 3) return false;
    static constexpr size_t kPrefixLength[] = {0, 7, 8, 6};  // "http://", "https://", "ftp://"
    plat::ByteString rest = plat::WideToUtf8(address);
    rest.erase(0, kPrefixLength[protocol]);
    const size_t slash = rest.find('/');
    if (slash == plat::ByteString::npos) return false;
    plat::ByteString server = rest.substr(0, slash);
    parts.Path = rest.substr(slash);
    const size_t at = server.find('@');
    if (at != plat::ByteString::npos) {
        if (server.find(':') == plat::ByteString::npos) return false;
        // The login ends at the "@": in "user@host:21" the ":" is the port's, and the whole
        // login is the user name.
        const plat::ByteString login = server.substr(0, at);
        const size_t colon = login.find(':');
        parts.User = login.substr(0, colon);
        if (colon != plat::ByteString::npos) parts.Password = login.substr(colon + 1);
        server.erase(0, at + 1);
    }
    const size_t colon = server.find(':');
    if (colon != plat::ByteString::npos) {
        parts.Port = plat::StrToIntDef(server.substr(colon + 1), 80);
        parts.Host = server.substr(0, colon);
    } else {
        parts.Host = server;
        parts.Port = protocol == 1 ? 80 : protocol == 2 ? 443 : 21;
    }
    if (parts.Port < 1 || parts.Port > 65535) return false;
    parts.Protocol = protocol;
    return true;
}

bool DownloadURL(const plat::WideString& address, plat::TStream& stream, const plat::WideString& proxyAddress,
                 plat::ByteString& typeHint, std::atomic<bool>* aborting, plat::TObject* sender,
                 const TQXProgressEvent& progress, const plat::WideString& proxyUser,
                 const plat::WideString& proxyPassword)
{
    typeHint.clear();
    TQXURLParts parts;
    if (!ParseURLAddress(address, parts)) return false;
    plat::TNetRequest request;
    request.Service = parts.Protocol == 1 ? plat::nsHttp : parts.Protocol == 2 ? plat::nsHttps : plat::nsFtp;
    request.Host = parts.Host;
    request.Port = parts.Port;
    request.Path = parts.Path;
    request.User = parts.User;
    request.Password = parts.Password;
    request.ProxyAddress = plat::WideToUtf8(proxyAddress);
    request.ProxyUser = plat::WideToUtf8(proxyUser);
    request.ProxyPassword = plat::WideToUtf8(proxyPassword);
    request.Agent = kURLAgent;
    request.MaxBodySize = kURLMaxBody;
    // A server that sends nothing for a minute ends the transfer, as a receive time-out of the
    // system's network library would; the aborting flag ends it sooner.
    request.StallSeconds = 60;

    const bool ftp = request.Service == plat::nsFtp;
    if (ftp) typeHint = PathTypeHint(parts.Path);
    const int64_t start = stream.Position();
    int64_t expected = 0;  // ftp reports no progress, as a server without a length
    int64_t received = 0;
    // Clears the reserved block's fresh pages on another thread while the body arrives; stopped
    // before the stream is touched again.
    plat::TFaultAhead faultAhead;
    plat::TNetHandlers handlers;
    handlers.OnReply = [&](const plat::TNetReply& reply) {
        if (ftp) return;
        const size_t slash = reply.ContentType.find('/');
        if (slash != plat::ByteString::npos) typeHint = reply.ContentType.substr(slash + 1);
        expected = reply.ContentLength > 0 ? reply.ContentLength : 0;
        // One block for the whole body, rather than growing through copies.
        if (expected > 0)
            if (auto* memory = dynamic_cast<plat::TMemoryStream*>(&stream)) {
                memory->SetCapacity(start + expected);
                faultAhead.Start(memory->Memory() + start, static_cast<size_t>(memory->Capacity() - start));
            }
    };
    handlers.OnData = [&](const uint8_t* data, size_t size) {
        if (stream.Write(data, static_cast<int64_t>(size)) != static_cast<int64_t>(size)) return false;
        received += static_cast<int64_t>(size);
        if (expected > 0 && progress)
            progress(sender, static_cast<int32_t>(std::trunc(double(received) * (100.0 / double(expected)))));
        return true;
    };
    handlers.ShouldStop = [aborting] { return aborting != nullptr && aborting->load(std::memory_order_relaxed); };

    plat::TNetOutcome outcome = plat::noFailed;
    try {
        outcome = plat::NetDownload(request, handlers);
    } catch (...) {
        faultAhead.Stop();
        stream.SetSize(start);
        throw;
    }
    faultAhead.Stop();
    if (outcome == plat::noComplete) return true;
    // Nothing of a failed transfer stays in the stream.
    stream.SetSize(start);
    return false;
}

}  // namespace imaging

#include "platform/stream_adapter.h"

#include "platform/streams.h"

#include <exception>
#include <limits>

namespace plat {

TStreamAdapter::TStreamAdapter(TStream* stream, TStreamOwnership ownership)
    : FStream(stream), FOwnership(ownership)
{
}

TStreamAdapter::~TStreamAdapter()
{
    if (FOwnership == soOwned)
        delete FStream;
}

// IStream::Read: S_FALSE when fewer bytes than asked were read. Exceptions of the stream
// become a read fault, as COM calls never throw.
HRESULT TStreamAdapter::Read(void* buffer, uint32_t count, uint32_t* done)
{
    if (done)
        *done = 0;
    if (!FStream || (!buffer && count))
        return STG_E_INVALIDFUNCTION;
    try {
        const int64_t n = FStream->Read(buffer, count);
        const uint32_t got = n > 0 ? static_cast<uint32_t>(n) : 0;
        if (done)
            *done = got;
        return got == count ? S_OK : S_FALSE;
    } catch (const std::exception&) {
        return STG_E_READFAULT;
    }
}

HRESULT TStreamAdapter::Write(const void* buffer, uint32_t count, uint32_t* done)
{
    if (done)
        *done = 0;
    if (!FStream || (!buffer && count))
        return STG_E_INVALIDFUNCTION;
    try {
        const int64_t n = FStream->Write(buffer, count);
        const uint32_t put = n > 0 ? static_cast<uint32_t>(n) : 0;
        if (done)
            *done = put;
        return put == count ? S_OK : STG_E_WRITEFAULT;
    } catch (const std::exception&) {
        return STG_E_WRITEFAULT;
    }
}

HRESULT TStreamAdapter::Seek(int64_t move, uint32_t origin, uint64_t* newPosition)
{
    if (!FStream || origin > STREAM_SEEK_END)
        return STG_E_INVALIDFUNCTION;
    try {
        const int64_t pos = FStream->Seek(move, static_cast<TSeekOrigin>(origin));
        if (pos < 0)
            return STG_E_INVALIDFUNCTION;
        if (newPosition)
            *newPosition = static_cast<uint64_t>(pos);
        return S_OK;
    } catch (const std::exception&) {
        return STG_E_INVALIDFUNCTION;
    }
}

HRESULT TStreamAdapter::Stat(STATSTG* stat, uint32_t /*flags*/)
{
    if (!FStream || !stat)
        return STG_E_INVALIDFUNCTION;
    try {
        const int64_t size = FStream->Size();
        stat->cbSize = size > 0 ? static_cast<uint64_t>(size) : 0;
        return S_OK;
    } catch (const std::exception&) {
        return E_FAIL;
    }
}

HRESULT TStreamAdapter::SetSize(uint64_t newSize)
{
    if (!FStream || newSize > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
        return STG_E_INVALIDFUNCTION;
    try {
        FStream->SetSize(static_cast<int64_t>(newSize));
        return S_OK;
    } catch (const std::exception&) {
        return E_FAIL;
    }
}

}  // namespace plat

// A COM-style stream interface and the class library's adapter that exposes a TStream through
// it. Image loading and saving of the GDI+-shaped engine read and write through this interface.
#pragma once

#include "platform/object.h"

#include <cstdint>
#include <memory>

namespace plat {

class TStream;

// Result codes of the stream interface (HRESULT values).
using HRESULT = int32_t;
constexpr HRESULT S_OK = 0;
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);
constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057u);
constexpr HRESULT STG_E_INVALIDFUNCTION = static_cast<HRESULT>(0x80030001u);
constexpr HRESULT STG_E_READFAULT = static_cast<HRESULT>(0x8003001Eu);
constexpr HRESULT STG_E_WRITEFAULT = static_cast<HRESULT>(0x8003001Du);

// Seek origins of the stream interface.
constexpr uint32_t STREAM_SEEK_SET = 0;
constexpr uint32_t STREAM_SEEK_CUR = 1;
constexpr uint32_t STREAM_SEEK_END = 2;

// What Stat reports; only the size is filled by this layer.
struct STATSTG {
    uint64_t cbSize = 0;
};

// Stands for the COM IStream interface as image codecs use it: sequential reads and writes,
// seeking and the size. Results are HRESULTs (S_OK, S_FALSE for a short read, failures < 0).
class IStream {
public:
    virtual ~IStream() = default;
    virtual HRESULT Read(void* buffer, uint32_t count, uint32_t* done) = 0;
    virtual HRESULT Write(const void* buffer, uint32_t count, uint32_t* done) = 0;
    virtual HRESULT Seek(int64_t move, uint32_t origin, uint64_t* newPosition) = 0;
    virtual HRESULT Stat(STATSTG* stat, uint32_t flags) = 0;
    virtual HRESULT SetSize(uint64_t newSize) = 0;
};

// Ownership of the stream behind an adapter: soReference leaves it to the caller, soOwned frees
// it with the adapter.
enum TStreamOwnership : uint8_t { soReference = 0, soOwned = 1 };

// Stands for the class library's TStreamAdapter: IStream over a TStream.
class TStreamAdapter : public TObject, public IStream {
public:
    TStreamAdapter(TStream* stream, TStreamOwnership ownership = soReference);
    ~TStreamAdapter() override;

    HRESULT Read(void* buffer, uint32_t count, uint32_t* done) override;
    HRESULT Write(const void* buffer, uint32_t count, uint32_t* done) override;
    HRESULT Seek(int64_t move, uint32_t origin, uint64_t* newPosition) override;
    HRESULT Stat(STATSTG* stat, uint32_t flags) override;
    HRESULT SetSize(uint64_t newSize) override;

    TStream* Stream() const { return FStream; }
    TStreamOwnership StreamOwnership() const { return FOwnership; }

private:
    TStream* FStream;
    TStreamOwnership FOwnership;
};

}  // namespace plat

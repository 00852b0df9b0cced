// Throughput of the ciphers on stream-sized data: AES-CBC decryption of an encrypted stream is
// on the path of every object of an AES-protected document.
#include "pdf/core/aes.h"

#include <benchmark/benchmark.h>

namespace {

plat::ByteString Data(size_t n)
{
    plat::ByteString s(n, '\0');
    for (size_t i = 0; i < n; ++i) s[i] = char(i * 31 + 7);
    return s;
}

void BM_AESDecryptWithIV(benchmark::State& state)
{
    const plat::ByteString key(size_t(state.range(0)), 'k');
    const plat::ByteString iv(16, 'i');
    const plat::ByteString sealed = iv + pdf::AESEncryptString(key, iv, Data(1 << 20) + plat::ByteString(16, '\x10'));
    for (auto _ : state) benchmark::DoNotOptimize(pdf::AESDecryptWithIV(key, sealed));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(sealed.size()));
}
BENCHMARK(BM_AESDecryptWithIV)->Arg(16)->Arg(32);

void BM_RC4Crypt(benchmark::State& state)
{
    const plat::ByteString data = Data(1 << 20);
    for (auto _ : state) benchmark::DoNotOptimize(pdf::RC4Crypt("0123456789abcdef", data));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.size()));
}
BENCHMARK(BM_RC4Crypt);

}  // namespace

BENCHMARK_MAIN();

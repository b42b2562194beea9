// XXTEA decryption throughput of a compiled-script-sized buffer.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <random>
#include <vector>

#include "base/xxtea.h"

static void BM_XxteaDecrypt5MB(benchmark::State& state) {
    const size_t size = 5 * 1024 * 1024;
    std::vector<unsigned char> plain(size);
    // The fixed seed gives the same input in each run, so timings can be compared.
    std::mt19937 rng(1);
    for (auto& b : plain) {
        b = static_cast<unsigned char>(rng());
    }
    const unsigned char key[] = "0123456789abcdef";
    uint32_t cipherLength = 0;
    // The key array has 17 bytes with its terminating zero; 16 are passed. The result comes from
    // the heap and is freed below.
    unsigned char* cipher = xxtea_encrypt(plain.data(), static_cast<uint32_t>(size), key, 16, &cipherLength);
    for (auto _ : state) {
        uint32_t length = 0;
        unsigned char* out = xxtea_decrypt(cipher, cipherLength, key, 16, &length);
        benchmark::DoNotOptimize(out);
        // A wrong length marks the row as failed instead of timing a broken decryption.
        if (length != size) {
            state.SkipWithError("decryption failed");
        }
        free(out);
    }
    free(cipher);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(size));
}
BENCHMARK(BM_XxteaDecrypt5MB)->Unit(benchmark::kMillisecond);

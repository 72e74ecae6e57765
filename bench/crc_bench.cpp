// CRC-32 throughput of CCRC32 against zlib's crc32 on the same buffers.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <random>
#include <vector>

#include "foundation/CCRC32.h"

namespace {

std::vector<unsigned char> buffer(size_t n) {
    std::mt19937 gen(1);
    std::vector<unsigned char> v(n);
    for (unsigned char& b : v) b = static_cast<unsigned char>(gen());
    return v;
}

void BM_CCRC32_FullCRC(benchmark::State& state) {
    const std::vector<unsigned char> data = buffer(static_cast<size_t>(state.range(0)));
    CCRC32 crc;
    for (auto _ : state) benchmark::DoNotOptimize(crc.FullCRC(data.data(), data.size()));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

void BM_Zlib_crc32(benchmark::State& state) {
    const std::vector<unsigned char> data = buffer(static_cast<size_t>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(crc32_z(0, data.data(), data.size()));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

// The archive checks entries from a few bytes to megabytes.
BENCHMARK(BM_CCRC32_FullCRC)->Arg(64)->Arg(4096)->Arg(1 << 20);
BENCHMARK(BM_Zlib_crc32)->Arg(64)->Arg(4096)->Arg(1 << 20);

// A checker made per call, as callers do.
void BM_CCRC32_Construct(benchmark::State& state) {
    for (auto _ : state) {
        CCRC32 crc;
        benchmark::DoNotOptimize(&crc);
    }
}
BENCHMARK(BM_CCRC32_Construct);

}  // namespace

BENCHMARK_MAIN();

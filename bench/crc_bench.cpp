// CRC-32 throughput of CCRC32 beside libdeflate's and zlib's on the same buffers, in the same run. After
// the usual table, one line per size gives our throughput as a ratio of each anchor's (median over the
// repetitions; above 1 means we are faster). Repetitions are interleaved at random by default so that a
// burst of load on a shared machine does not fall on one contender only.
#include <benchmark/benchmark.h>
#include <libdeflate.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "foundation/CCRC32.h"

namespace {

constexpr int64_t kLargest = int64_t(64) << 20;
constexpr int64_t kSizes[] = {16, 64, 256, 4096, 1 << 20, kLargest};

// One buffer for every size and contender: each measures a prefix of the same bytes.
const unsigned char* bytes() {
    static const std::vector<unsigned char> data = [] {
        std::mt19937 gen(1);
        std::vector<unsigned char> v(static_cast<size_t>(kLargest));
        for (unsigned char& b : v) b = static_cast<unsigned char>(gen());
        return v;
    }();
    return data.data();
}

template <typename Crc>
void run(benchmark::State& state, Crc crc) {
    const unsigned char* data = bytes();
    const size_t n = static_cast<size_t>(state.range(0));
    for (auto _ : state) {
        benchmark::DoNotOptimize(data);
        benchmark::DoNotOptimize(crc(data, n));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

void BM_Crc32_Ours(benchmark::State& state) {
    CCRC32 crc;
    run(state, [&crc](const unsigned char* p, size_t n) { return crc.FullCRC(p, n); });
}

void BM_Crc32_Libdeflate(benchmark::State& state) {
    run(state, [](const unsigned char* p, size_t n) { return libdeflate_crc32(0, p, n); });
}

void BM_Crc32_Zlib(benchmark::State& state) {
    run(state, [](const unsigned char* p, size_t n) { return crc32_z(0, p, n); });
}

void sizes(benchmark::internal::Benchmark* b) {
    for (int64_t n : kSizes) b->Arg(n);
}

BENCHMARK(BM_Crc32_Ours)->Apply(sizes);
BENCHMARK(BM_Crc32_Libdeflate)->Apply(sizes);
BENCHMARK(BM_Crc32_Zlib)->Apply(sizes);

// A checker made per call, as callers do.
void BM_CCRC32_Construct(benchmark::State& state) {
    for (auto _ : state) {
        CCRC32 crc;
        benchmark::DoNotOptimize(&crc);
    }
}
BENCHMARK(BM_CCRC32_Construct);

// The console table, then the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
  public:
    RatioReporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_Color : OO_None) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs) {
            if (r.run_type != Run::RT_Iteration || r.error_occurred) continue;
            const auto it = r.counters.find("bytes_per_second");
            if (it == r.counters.end()) continue;
            _speeds[r.run_name.function_name][r.run_name.args].push_back(it->second.value);
        }
    }

    void Finalize() override {
        ConsoleReporter::Finalize();
        const auto& ours = _speeds["BM_Crc32_Ours"];
        if (ours.empty()) return;
        std::printf("\nCRC-32 throughput, ours / anchor (median of the repetitions):\n");
        for (int64_t n : kSizes) {
            const std::string arg = std::to_string(n);
            const double us = median(ours, arg);
            if (us <= 0) continue;
            std::printf("  %9lld B  ours %7.2f GB/s", static_cast<long long>(n), us / 1e9);
            for (const auto& anchor : {std::make_pair("BM_Crc32_Libdeflate", "libdeflate"),
                                       std::make_pair("BM_Crc32_Zlib", "zlib")}) {
                const double them = median(_speeds[anchor.first], arg);
                if (them > 0) std::printf("  vs %s %.2fx", anchor.second, us / them);
            }
            std::printf("\n");
        }
    }

  private:
    static double median(const std::map<std::string, std::vector<double>>& byArg, const std::string& arg) {
        const auto it = byArg.find(arg);
        if (it == byArg.end() || it->second.empty()) return 0;
        std::vector<double> v = it->second;
        std::sort(v.begin(), v.end());
        const size_t m = v.size() / 2;
        return v.size() % 2 ? v[m] : (v[m - 1] + v[m]) / 2;
    }

    std::map<std::string, std::map<std::string, std::vector<double>>> _speeds;
};

}  // namespace

int main(int argc, char** argv) {
    // Defaults that the command line can override: the flags are read after these.
    std::vector<char*> args(argv, argv + argc);
    std::string reps = "--benchmark_repetitions=5";
    std::string interleave = "--benchmark_enable_random_interleaving=true";
    args.insert(args.begin() + 1, {&reps[0], &interleave[0]});
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;
    // A speed is worth nothing if the value is wrong.
    const unsigned int ours = CCRC32().FullCRC(bytes(), static_cast<size_t>(kLargest));
    const unsigned int anchor =
        static_cast<unsigned int>(libdeflate_crc32(0, bytes(), static_cast<size_t>(kLargest)));
    if (ours != anchor) {
        std::fprintf(stderr, "CCRC32 gives %08x where libdeflate gives %08x\n", ours, anchor);
        return 1;
    }
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}

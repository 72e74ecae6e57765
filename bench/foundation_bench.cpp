/*
 * Times two foundation calls: typed reads from a map whose values are stored as text, and posting
 * a notification to 0, 10 or 1000 observers. Each benchmark does its setup under an autorelease
 * pool of its own before the timed loop starts.
 */
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "engine/autorelease_pool.h"
#include "foundation/QfMapKit.h"
#include "foundation/QfNotificationCenter.h"
#include "foundation/QfValue.h"

namespace {

// Design data arrives from property lists as text scalars; screens read them typed, many per frame.
void BM_TypedReadsFromTextScalars(benchmark::State& state) {
    engine::AutoreleasePool pool;
    QfMap* record = QfMap::create();
    std::vector<std::string> keys;
    for (int i = 0; i < 32; ++i) {
        keys.push_back("Key_" + std::to_string(i));
        // The values run from "0.25" to "1147.25", so the numeric reads start from text with a
        // fraction.
        record->insert(keys.back(), QfValue::create(std::to_string(i * 37) + ".25"));
    }
    size_t k = 0;
    for (auto _ : state) {
        // The mask wraps the index and works because there are 32 keys, a power of two; change
        // both together.
        const std::string& key = keys[k++ & 31];
        benchmark::DoNotOptimize(QfMapKit::getInt(record, key, 0));
        benchmark::DoNotOptimize(QfMapKit::getFloat(record, key, 0));
        benchmark::DoNotOptimize(QfMapKit::getString(record, key, ""));
        benchmark::DoNotOptimize(QfMapKit::getBool(record, key, false));
    }
    state.SetItemsProcessed(state.iterations() * 4);
}
BENCHMARK(BM_TypedReadsFromTextScalars);

void BM_PostToObservers(benchmark::State& state) {
    static const char* const kName = "BenchNotification";
    engine::AutoreleasePool pool;
    QfNotificationCenter* center = QfNotificationCenter::sharedManager();
    struct Target : engine::Ref {};
    // Sized once and never grown, since the center is given the address of each element.
    std::vector<Target> targets(static_cast<size_t>(state.range(0)));
    long calls = 0;
    for (auto& target : targets)
        center->addObserver(
            &target, [&calls](QfNotification*) { ++calls; }, kName, nullptr);
    for (auto _ : state) {
        // Drains what a post autoreleases in the same iteration, so that nothing piles up in the
        // outer pool. Its cost is part of the timing.
        engine::AutoreleasePool frame;
        center->postNotification(kName, nullptr, nullptr);
    }
    benchmark::DoNotOptimize(calls);
    // The center outlives this function, while the targets and the counter captured by reference
    // do not, so the observers must go before the return.
    for (auto& target : targets) center->removeAllObservers(&target);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PostToObservers)->Arg(0)->Arg(10)->Arg(1000);

}  // namespace

BENCHMARK_MAIN();

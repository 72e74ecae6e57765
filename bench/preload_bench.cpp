// The preloader's cost on the rendering thread while a group of 100 images decodes on its workers: the
// longest single hand-back (tick) of the load, which is the most a loading screen's frame pays for it.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "QfAudioEngine/QfAudioEngine.h"
#include "engine/autorelease_pool.h"
#include "engine/director.h"
#include "engine/file_utils.h"
#include "engine/texture_cache.h"
#include "foundation/QfDirector.h"
#include "foundation/QfFileUtils.h"
#include "framework/QfPreloadManager.h"
#include "ndk/asset_manager.h"
#include "support/image_fixtures.h"

namespace {

constexpr int kImages = 100;

std::string imageName(int i) {
    return "bench/image" + std::to_string(i) + ".png";
}

// range(0): the images' side in pixels. range(1): 0 runs the frames back to back (the hand-back sees a
// task or two at a time), 1 paces them at 60 per second as the host does (each frame finds what the
// workers finished during the last 16.7 ms).
void BM_PreloadLongestFrame(benchmark::State& state) {
    const int side = static_cast<int>(state.range(0));
    const bool paced = state.range(1) != 0;
    qftest::TempDir assets;
    std::vector<unsigned char> pixels(static_cast<size_t>(side) * side * 4);
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<unsigned char>(i * 131 % 251);
    const std::vector<unsigned char> png = qftest::encodePng(side, side, pixels, 4);
    for (int i = 0; i < kImages; ++i) assets.write(imageName(i), png);
    ndk::AssetManager::setRoot(assets.path());
    QfFileUtils::getInstance();
    engine::Director* director = QfDirector::getInstance();
    engine::AutoreleasePool pool;

    using Clock = std::chrono::steady_clock;
    auto micros = [](Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); };
    const auto frameInterval = std::chrono::microseconds(16667);

    auto* preloader = new QfPreloadManager();
    preloader->init();
    double longestTick = 0.0;
    double longestStart = 0.0;
    double total = 0.0;
    long frames = 0;
    for (auto _ : state) {
        for (int i = 0; i < kImages; ++i) preloader->addFileToPreloadQueue(imageName(i));
        Clock::time_point begin = Clock::now();
        preloader->startPreload();
        longestStart = std::max(longestStart, micros(Clock::now() - begin));
        Clock::time_point nextFrame = Clock::now() + frameInterval;
        while (preloader->isPreloading()) {
            if (paced) {
                std::this_thread::sleep_until(nextFrame);
                nextFrame += frameInterval;
            } else {
                std::this_thread::yield();
            }
            begin = Clock::now();
            preloader->tick();
            const double spent = micros(Clock::now() - begin);
            longestTick = std::max(longestTick, spent);
            total += spent;
            ++frames;
        }
        state.PauseTiming();
        director->getTextureCache()->removeAllTextures();
        pool.clear();
        state.ResumeTiming();
    }
    // The longest frame's share of the preloader: a hand-back (tick), or the frame that starts the load.
    state.counters["longest_tick_us"] = longestTick;
    state.counters["longest_start_us"] = longestStart;
    state.counters["mean_tick_us"] = frames ? total / static_cast<double>(frames) : 0.0;
    state.counters["frames_per_load"] =
        benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kAvgIterations);

    preloader->release();
    pool.clear();
    // Routing by extension asks the audio engine, which started for it.
    QfAudioEngine::clean();
    engine::Director::destroyInstance();
    engine::FileUtils::destroyInstance();
    ndk::AssetManager::reset();
}
BENCHMARK(BM_PreloadLongestFrame)
    ->Args({64, 0})
    ->Args({256, 0})
    ->Args({256, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();

// The save's getters in a hot loop, as the screens call them per frame and per cell: each call formats
// its key from the identifiers and looks it up in the system profile's dictionary. The save holds the
// entries of 10 chapters of 6 scenes with 10 key objects and 4 tasks each, in a real profile file.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/autorelease_pool.h"
#include "engine/file_utils.h"
#include "foundation/QfDirector.h"
#include "foundation/QfFileUtils.h"
#include "framework/QfProfileManager.h"
#include "game/core/TbGameSaveManager.h"
#include "ndk/asset_manager.h"
#include "support/allocation_counter.h"

namespace {

namespace fs = std::filesystem;

constexpr int kChapters = 10;
constexpr int kScenes = 6;
constexpr int kKeyObjects = 10;
constexpr int kTasks = 4;

struct Fixture {
    Fixture() {
        std::string pattern = (fs::temp_directory_path() / "qf_gamesave_bench.XXXXXX").string();
        if (!::mkdtemp(&pattern[0])) return;
        engine::AutoreleasePool pool;
        root = pattern;
        fs::create_directories(root / "assets");
        fs::create_directories(root / "saves");
        ndk::AssetManager::setRoot((root / "assets").string());
        QfFileUtils::getInstance();
        engine::FileUtils::getInstance()->setWritablePath((root / "saves").string() + "/");
        QfDirector::getInstance();
        if (!QfProfileManager::sharedManager()->_open((root / "saves" / "profile.sqlite").string())) return;
        save = TbGameSaveManager::sharedManager();
        for (int o = 0; o < kKeyObjects; ++o) objects.push_back("obj" + std::to_string(o));
        for (int c = 0; c < kChapters; ++c) {
            for (int s = 0; s < kScenes; ++s) {
                scenes.push_back("ch" + std::to_string(c) + "_s" + std::to_string(s));
                for (int o = 0; o < kKeyObjects; o += 2)
                    save->setSceneKeyObjectUnlocked(scenes.back(), objects[o]);
                save->setSceneTotalScore(scenes.back(), 1000 * s);
            }
            for (int t = 0; t < kTasks; ++t) {
                tasks.push_back("ch" + std::to_string(c) + "_t" + std::to_string(t));
                save->setTaskState(tasks.back(), t % 3);
            }
        }
        for (int slot = 1; slot <= TbGameSaveManager::kLootBoxSlotCount; ++slot)
            save->setLootBoxSlotCountDownEndTime(slot, 4102444800 + slot);
        if (!save->commitSaveNow()) save = nullptr;
    }
    ~Fixture() {
        std::error_code ignored;
        if (!root.empty()) fs::remove_all(root, ignored);
    }

    fs::path root;
    TbGameSaveManager* save = nullptr;
    std::vector<std::string> scenes, objects, tasks;
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

// Runs get once per iteration over the fixture's IDs and reports the allocations per call.
template <class Get>
void run(benchmark::State& state, Get get) {
    Fixture& f = fixture();
    if (!f.save) {
        state.SkipWithError("the save could not be set up");
        return;
    }
    const long allocationsBefore = qfbench::allocationCount();
    long calls = 0;
    for (auto _ : state) benchmark::DoNotOptimize(get(f, calls++));
    state.counters["allocs/call"] =
        static_cast<double>(qfbench::allocationCount() - allocationsBefore) / calls;
}

// Two identifiers in the key ("TBGAME_SAVE_SCENE_KEY_OBJ_UNLOCKED_%s_%s"), a boolean found half the time.
void BM_GetSceneKeyObjectUnlocked(benchmark::State& state) {
    run(state, [](Fixture& f, long i) {
        return f.save->getSceneKeyObjectUnlocked(f.scenes[i % f.scenes.size()],
                                                 f.objects[(i / 7) % f.objects.size()]);
    });
}
BENCHMARK(BM_GetSceneKeyObjectUnlocked);

// One identifier ("TBGAME_SAVE_TASK_STATE_%s"), an integer.
void BM_GetTaskState(benchmark::State& state) {
    run(state, [](Fixture& f, long i) { return f.save->getTaskState(f.tasks[i % f.tasks.size()]); });
}
BENCHMARK(BM_GetTaskState);

// A number in the key ("TBGAME_SAVE_LOOT_BOX_ENDTIME_%d"), a time read from its double.
void BM_GetLootBoxSlotCountDownEndTime(benchmark::State& state) {
    run(state, [](Fixture& f, long i) {
        return f.save->getLootBoxSlotCountDownEndTime(
            static_cast<int>(i % TbGameSaveManager::kLootBoxSlotCount) + 1);
    });
}
BENCHMARK(BM_GetLootBoxSlotCountDownEndTime);

}  // namespace

BENCHMARK_MAIN();

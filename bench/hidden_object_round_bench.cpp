// The hidden-object round over a generated scene of 80 objects (one a key object, every other one with a
// particle effect of its own), on the sample game's particle scene files compiled at start: what preparing
// a round costs (building every object with its picture and effects, drawing the word list), and what the
// running round costs per frame once it has settled (its automatic hint started), which should allocate
// nothing.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/autorelease_pool.h"
#include "engine/file_utils.h"
#include "engine/random.h"
#include "foundation/AutoClassManager.h"
#include "foundation/QfDirector.h"
#include "foundation/QfFileUtils.h"
#include "framework/QfProfileManager.h"
#include "game/core/TbGameSaveManager.h"
#include "game/core/TbGameStateManager.h"
#include "game/hiddenobject/TbHiddenObjectManager.h"
#include "ndk/asset_manager.h"
#include "support/allocation_counter.h"
#include "support/game_bench.h"
#include "tools/ccb_compiler.h"

namespace {

namespace fs = std::filesystem;
using qfbench::key;
using qfbench::plist;
using qfbench::text;
using qfbench::write;

constexpr int kObjects = 80;
const char* const kScene = "bench_scene";

struct Fixture {
    Fixture() {
        root = qfbench::makeBenchFolder("qf_ho_round_bench");
        if (root.empty()) return;
        engine::AutoreleasePool pool;
        const fs::path assets = root / "assets";
        const std::string& png = qfbench::pixelPng();
        for (const char* image : {"obj.png", "empty.png", "px_star.png", "px_dot.png"})
            write(assets / image, png);

        if (!qfbench::compileSampleScenes(assets, {"px_ob_moving", "px_hint_object", "px_ho_sparkle"},
                                          &error))
            return;

        std::string objects;
        for (int o = 1; o < kObjects; ++o) {
            objects += key("o" + std::to_string(o)) + "<dict>" + key("ID") + text(std::to_string(o)) +
                       key("fileName") + text("obj.png") + key("position") + text("100,100");
            if (o % 2 == 0) objects += key("particleFile") + text("px_ho_sparkle.ccb");
            objects += "</dict>";
        }
        const std::string keyObject = key("k") + "<dict>" + key("ID") + text("0") + key("fileName") +
                                      text("obj.png") + key("isKey") + "<true/></dict>";
        write(assets / "benchCH.plist",
              plist(key("SceneList") + "<dict>" + key("1") + text(kScene) + "</dict>" + key("SceneData") +
                    "<dict>" + key(kScene) + "<dict>" + key("targetObjectNumber") + "<integer>80</integer>" +
                    key("ObjectList") + "<dict>" + objects + "</dict>" + key("KeyObjectList") + "<dict>" +
                    keyObject + "</dict></dict></dict>"));
        write(assets / "ChapterList.plist",
              plist(key("chapterList") + "<array>" + text("benchCH") + "</array>" + key("ChapterFiles") +
                    "<dict>" + key("benchCH") + text("benchCH.plist") + "</dict>"));

        qfbench::startGame(root);
        TbGameStateManager* data = TbGameStateManager::sharedGameStateManager();
        if (!data || !data->getChapterDataWithChapterID("benchCH")) return;
        manager = TbHiddenObjectManager::sharedManager();
        manager->setChapterID("benchCH");
        manager->setSceneName(kScene);
        if (!manager->getSceneData()) manager = nullptr;
    }
    ~Fixture() {
        std::error_code ignored;
        if (!root.empty()) fs::remove_all(root, ignored);
    }

    fs::path root;
    std::string error;
    TbHiddenObjectManager* manager = nullptr;
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

bool ready(benchmark::State& state, Fixture& f) {
    if (f.manager) return true;
    state.SkipWithError(("the generated scene could not be set up " + f.error).c_str());
    return false;
}

// One round prepared per iteration; the previous round's objects go with the pool, as at a replay.
void BM_ResetRound(benchmark::State& state) {
    Fixture& f = fixture();
    if (!ready(state, f)) return;
    engine::AutoreleasePool pool;
    engine::seedSharedRandomEngine(7);
    f.manager->resetGame();
    pool.clear();
    if (f.manager->getAllObjects()->size() != kObjects || f.manager->getRemainingObjects() != kObjects) {
        state.SkipWithError("the generated scene does not give 80 objects to seek");
        return;
    }
    const long allocationsBefore = qfbench::allocationCount();
    for (auto _ : state) {
        f.manager->resetGame();
        pool.clear();
    }
    state.counters["allocs/reset"] = static_cast<double>(qfbench::allocationCount() - allocationsBefore) /
                                     static_cast<double>(state.iterations());
    state.counters["objects"] = kObjects;
}
BENCHMARK(BM_ResetRound)->Unit(benchmark::kMillisecond);

// One frame of a running round per iteration, after half a minute of idling (the automatic hint runs).
void BM_RunningRoundFrame(benchmark::State& state) {
    Fixture& f = fixture();
    if (!ready(state, f)) return;
    engine::AutoreleasePool pool;
    engine::seedSharedRandomEngine(7);
    f.manager->resetGame();
    f.manager->setGameState(kTbHOGameStateRunning);
    const float frame = 1.0f / 60;
    for (int i = 0; i < 30 * 60; ++i) f.manager->update(frame);
    pool.clear();
    const long allocationsBefore = qfbench::allocationCount();
    for (auto _ : state) f.manager->update(frame);
    state.counters["allocs/frame"] = static_cast<double>(qfbench::allocationCount() - allocationsBefore) /
                                     static_cast<double>(state.iterations());
    if (f.manager->getGameState() != kTbHOGameStateRunning) state.SkipWithError("the round ended");
}
BENCHMARK(BM_RunningRoundFrame)->Unit(benchmark::kNanosecond);

}  // namespace

BENCHMARK_MAIN();

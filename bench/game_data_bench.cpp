// A chapter's progress figures (TbGameStateManager::getChapterFinishedProgress) over generated design
// data: 10 chapters of 6 scenes with 10 key objects each (and 4 main-story tasks), half the objects found
// in a real save. The count builds one hidden object per key object, as the round would: this measures
// what a chapter-selection screen pays per chapter it shows.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "engine/autorelease_pool.h"
#include "engine/director.h"
#include "engine/file_utils.h"
#include "foundation/AutoClassManager.h"
#include "foundation/QfDirector.h"
#include "foundation/QfFileUtils.h"
#include "foundation/QfMapKit.h"
#include "framework/QfProfileManager.h"
#include "game/core/TbGameSaveManager.h"
#include "game/core/TbGameStateManager.h"
#include "ndk/android_log.h"
#include "ndk/asset_manager.h"
#include "support/allocation_counter.h"
#include "support/game_bench.h"

namespace {

namespace fs = std::filesystem;
using qfbench::key;
using qfbench::plist;
using qfbench::text;
using qfbench::write;

// These sizes fix the expected figures: 6 scenes of 10 objects make 60 per chapter. The setup
// marks every second object, so an odd kKeyObjects would break the exact half that the benchmark
// checks for.
constexpr int kChapters = 10;
constexpr int kScenes = 6;
constexpr int kKeyObjects = 10;
constexpr int kTasks = 4;

std::string chapterID(int c) {
    return "ch" + std::to_string(c);
}
std::string sceneID(int c, int s) {
    return chapterID(c) + "_s" + std::to_string(s);
}
std::string objectID(int o) {
    return "obj" + std::to_string(o);
}
std::string taskID(int c, int t) {
    return chapterID(c) + "_t" + std::to_string(t);
}

// The design data, a save and the game's player state, made once for the whole run.
struct Fixture {
    // Writes the files first, then starts the game on them, then fills the save. If the folder or
    // the state manager cannot be had it returns early with data still null, which the benchmark
    // tests before using it.
    Fixture() {
        root = qfbench::makeBenchFolder("qf_gamedata_bench");
        if (root.empty()) return;
        engine::AutoreleasePool pool;
        write(root / "assets" / "key.png", qfbench::pixelPng());

        std::string list, files;
        // Each pass writes one chapter's own property list and adds the chapter to two strings for
        // the index: its ID to the ordered list, and a mapping from ID to file name, such as ch3
        // to ch3.plist.
        for (int c = 0; c < kChapters; ++c) {
            list += text(chapterID(c));
            files += key(chapterID(c)) + text(chapterID(c) + ".plist");
            std::string scenes, sceneData, tasks, taskData;
            for (int s = 0; s < kScenes; ++s) {
                scenes += text(sceneID(c, s));
                std::string objects;
                // Object IDs repeat in every scene (obj0 to obj9), so a found object is identified
                // by its scene and object ID together. All of them share one image, key.png.
                for (int o = 0; o < kKeyObjects; ++o)
                    objects += key(objectID(o)) + "<dict>" + key("ID") + text(objectID(o)) + key("fileName") +
                               text("key.png") + key("isKey") + "<true/></dict>";
                sceneData += key(sceneID(c, s)) + "<dict>" + key("KeyObjectList") + "<dict>" + objects +
                             "</dict></dict>";
            }
            for (int t = 0; t < kTasks; ++t) {
                tasks += text(taskID(c, t));
                taskData += key(taskID(c, t)) + "<dict/>";
            }
            write(root / "assets" / (chapterID(c) + ".plist"),
                  plist(key("MainStoryData") + "<dict>" + key("tasks") + "<array>" + tasks + "</array>" +
                        key("scenes") + "<array>" + scenes + "</array></dict>" + key("SceneData") + "<dict>" +
                        sceneData + "</dict>" + key("TaskData") + "<dict>" + taskData + "</dict>"));
        }
        // The index is written after the loop, once both strings hold all ten chapters.
        write(root / "assets" / "ChapterList.plist",
              plist(key("chapterList") + "<array>" + list + "</array>" + key("ChapterFiles") + "<dict>" +
                    files + "</dict>"));

        qfbench::startGame(root);
        data = TbGameStateManager::sharedGameStateManager();
        if (!data) return;
        for (int c = 0; c < kChapters; ++c) {
            // The result is dropped: asking for each chapter here puts the cost of the first
            // request outside the timed loop.
            data->getChapterDataWithChapterID(chapterID(c));
            // Marks obj0, obj2, obj4, obj6 and obj8 in each scene, 5 of 10, which gives 30 found
            // objects per chapter.
            for (int s = 0; s < kScenes; ++s)
                for (int o = 0; o < kKeyObjects; o += 2)
                    TbGameSaveManager::sharedManager()->setSceneKeyObjectUnlocked(sceneID(c, s), objectID(o));
            // One task of the four gets state 2, the state the check below relies on to count it
            // as finished.
            TbGameSaveManager::sharedManager()->setTaskState(taskID(c, 0), 2);
        }
    }
    ~Fixture() {
        // The error-code form keeps a failed removal from throwing out of a destructor. An empty
        // root means that no folder was made, so nothing is removed.
        std::error_code ignored;
        if (!root.empty()) fs::remove_all(root, ignored);
    }

    fs::path root;
    TbGameStateManager* data = nullptr;
};

// Built on first use and destroyed at program exit, so repeated runs of the benchmark function
// share one game and one save.
Fixture& fixture() {
    static Fixture f;
    return f;
}

// One chapter's figures per iteration, cycling through the chapters; the objects it builds are released
// with the pool every 10 calls, as a frame's pool would drain them.
void BM_ChapterFinishedProgress(benchmark::State& state) {
    Fixture& f = fixture();
    engine::AutoreleasePool pool;
    if (!f.data) {
        state.SkipWithError("the design data could not be set up");
        return;
    }
    // Counts one chapter before timing and expects 60 objects, 30 of them found, and 1 finished
    // task, so that a setup the game did not read as intended gives an error instead of a
    // meaningless speed.
    QfMap* check = f.data->getChapterFinishedProgress(chapterID(0));
    if (QfMapKit::getInt(check, "totalKeyObject") != kScenes * kKeyObjects ||
        QfMapKit::getInt(check, "unlokcedKeyObject") != kScenes * kKeyObjects / 2 ||
        QfMapKit::getInt(check, "finishedTask") != 1) {
        state.SkipWithError("the generated chapter does not count as expected");
        return;
    }
    // Releases what the check left in the pool before the allocation baseline is taken. The check
    // map must not be used after this.
    pool.clear();
    const long allocationsBefore = qfbench::allocationCount();
    long calls = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            f.data->getChapterFinishedProgress(chapterID(static_cast<int>(calls % kChapters))));
        // The counter is raised before the test, so the pool is cleared after calls 10, 20 and so
        // on, each time one full round of the ten chapters is done.
        if (++calls % 10 == 0) pool.clear();
    }
    // Releases the remainder when the calls are not a multiple of 10: after 23 calls, the last 3.
    pool.clear();
    state.counters["allocs/call"] =
        static_cast<double>(qfbench::allocationCount() - allocationsBefore) / calls;
    state.counters["keyObjects/call"] = kScenes * kKeyObjects;
}
BENCHMARK(BM_ChapterFinishedProgress)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();

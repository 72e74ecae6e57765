// The next-step suggestions of a generated chapter of 6 scenes (3 key objects and 20 ordinary ones
// each) and 10 open tasks on a fresh save: what building the list costs each time the next-step menu
// shows, since it builds one whole hidden object (picture, particle groups) per key object to read its ID
// and tips. Reports time and allocations per build.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/autorelease_pool.h"
#include "engine/file_utils.h"
#include "engine/ref_ptr.h"
#include "foundation/AutoClassManager.h"
#include "foundation/QfDirector.h"
#include "foundation/QfFileUtils.h"
#include "foundation/QfVector.h"
#include "framework/QfProfileManager.h"
#include "game/core/TbGameSaveManager.h"
#include "game/core/TbGameStateManager.h"
#include "game/hiddenobject/TbNextStepObject.h"
#include "game/tasks/TbTaskManager.h"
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

// The plist, the size check and the skip message all rest on these counts: 6 scenes of 3 key
// objects plus 10 tasks make 28 suggestions.
constexpr int kScenes = 6;
constexpr int kKeyObjects = 3;
constexpr int kObjects = 20;
constexpr int kTasks = 10;
const char* const kChapter = "benchCH";

// One plist entry keyed by its ID. object(1, true) carries isKey and the tip TIPS_1, while
// object(4, false) ends after its position, so it has nothing to suggest.
std::string object(int id, bool isKey) {
    return key(std::to_string(id)) + "<dict>" + key("ID") + text(std::to_string(id)) + key("fileName") +
           text("obj.png") + key("position") + text("100,100") +
           (isKey ? key("isKey") + "<true/>" + key("nextStepTips") + text("TIPS_" + std::to_string(id))
                  : "") +
           "</dict>";
}

// All the work is in the constructor. Any early return leaves list null, and the benchmark takes
// that as the sign to skip.
struct Fixture {
    Fixture() {
        root = qfbench::makeBenchFolder("qf_next_step_bench");
        if (root.empty()) return;
        // Takes the autoreleased objects of the setup when the constructor returns. The list
        // outlives it because the RefPtr member holds it.
        engine::AutoreleasePool pool;
        const fs::path assets = root / "assets";
        const std::string& png = qfbench::pixelPng();
        for (const char* image : {"obj.png", "empty.png", "thumb.png", "px_star.png", "px_dot.png"})
            write(assets / image, png);

        // On failure error keeps the compiler's text, which the benchmark appends to its skip
        // message.
        if (!qfbench::compileSampleScenes(assets, {"px_ob_moving", "px_hint_object"}, &error)) return;

        std::string sceneList, sceneData, taskList, taskData;
        // IDs run on across the scenes and never repeat: scene1 has 1 to 23 with key objects 1 to
        // 3, scene2 starts at 24, and the last object of scene6 is 138.
        int id = 1;
        for (int s = 1; s <= kScenes; ++s) {
            const std::string scene = "scene" + std::to_string(s);
            sceneList += key(std::to_string(s)) + text(scene);
            std::string keyObjects, objects;
            for (int k = 0; k < kKeyObjects; ++k) keyObjects += object(id++, true);
            for (int o = 0; o < kObjects; ++o) objects += object(id++, false);
            sceneData += key(scene) + "<dict>" + key("thumbnail") + text("thumb.png") + key("KeyObjectList") +
                         "<dict>" + keyObjects + "</dict>" + key("ObjectList") + "<dict>" + objects +
                         "</dict></dict>";
        }
        // Each task has an empty prerequisite array, and the size check below expects all ten in
        // the list.
        for (int t = 1; t <= kTasks; ++t) {
            const std::string task = "task" + std::to_string(t);
            taskList += text(task);
            taskData += key(task) + "<dict>" + key("thumbnail") + text("thumb.png") + key("nextStepTips") +
                        text("TIPS_" + task) + key("prerequisite") + "<array/>" + key("miniGames") +
                        "<array><dict>" + key("gameType") + text("Puzzle") + "</dict></array></dict>";
        }
        // SceneList and TaskList give the names, and SceneData and TaskData are keyed by those
        // same names, so both halves must be built from one string.
        write(assets / "benchCH.plist",
              plist(key("SceneList") + "<dict>" + sceneList + "</dict>" + key("SceneData") + "<dict>" +
                    sceneData + "</dict>" + key("TaskList") + "<array>" + taskList + "</array>" +
                    key("TaskData") + "<dict>" + taskData + "</dict>"));
        // Leads from the chapter ID to the plist written above; the two file names must agree.
        write(assets / "ChapterList.plist",
              plist(key("chapterList") + "<array>" + text(kChapter) + "</array>" + key("ChapterFiles") +
                    "<dict>" + key(kChapter) + text("benchCH.plist") + "</dict>"));

        // Comes after every write, since the game starts on the folder as it stands then.
        qfbench::startGame(root);
        TbGameStateManager* data = TbGameStateManager::sharedGameStateManager();
        if (!data || !data->getChapterDataWithChapterID(kChapter)) return;
        list = engine::RefPtr<QfVector>(QfVector::create());
        // The chapter's activated tasks are brought up to date before the list is built, the ten
        // open tasks being part of the expected count.
        TbTaskManager::sharedManager()->updateChapterActivatedTaskList(kChapter);
        TbNextStepObject::buildNextStepList(kChapter, list.get());
        // 10 + 6 * 3 = 28. With any other size the list is dropped, so a wrongly read chapter
        // gives an error and not a timing.
        if (list->size() != static_cast<size_t>(kTasks + kScenes * kKeyObjects)) list = nullptr;
    }
    ~Fixture() {
        // The error_code overload keeps a failed removal from throwing out of a destructor.
        std::error_code ignored;
        if (!root.empty()) fs::remove_all(root, ignored);
    }

    fs::path root;
    std::string error;
    engine::RefPtr<QfVector> list;
};

Fixture& fixture() {
    // Built on the first call and kept until exit, since the library may call the benchmark
    // function several times while it settles the iteration count.
    static Fixture f;
    return f;
}

// One rebuild of the list per iteration, as at every showing of the menu; the hidden objects built on
// the way go with the pool.
void BM_BuildNextStepList(benchmark::State& state) {
    // Fetched before the allocation count is read, so that building the chapter is not charged to
    // the builds.
    Fixture& f = fixture();
    if (!f.list) {
        state.SkipWithError(("the generated chapter does not give 28 suggestions " + f.error).c_str());
        return;
    }
    engine::AutoreleasePool pool;
    const long allocationsBefore = qfbench::allocationCount();
    for (auto _ : state) {
        // The same vector is passed every time; the cards counter shows the size that the last
        // build left.
        TbNextStepObject::buildNextStepList(kChapter, f.list.get());
        // Inside the timed loop on purpose: freeing the hidden objects belongs to the cost, and
        // they would otherwise pile up over the iterations.
        pool.clear();
    }
    state.counters["allocs/build"] = static_cast<double>(qfbench::allocationCount() - allocationsBefore) /
                                     static_cast<double>(state.iterations());
    state.counters["cards"] = static_cast<double>(f.list->size());
}
BENCHMARK(BM_BuildNextStepList)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();

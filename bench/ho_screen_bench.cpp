// The hidden-object playing screen over a generated scene of 80 objects (one a key object, every other
// one with an endless sparkle of its own), on the sample game's scene files compiled at start and drawn by
// the headless director: the cost of one whole frame (the round's step, the screen's step, actions,
// particles, drawing) once the start animation has run and the automatic hint pulses. The steady state
// should allocate nothing; the goal is a thirtieth of a 60 Hz frame (0.56 ms).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/autorelease_pool.h"
#include "engine/director.h"
#include "engine/file_utils.h"
#include "engine/random.h"
#include "engine/scene.h"
#include "foundation/AutoClassManager.h"
#include "foundation/QfDirector.h"
#include "foundation/QfFileUtils.h"
#include "foundation/QfGLView.h"
#include "framework/QfProfileManager.h"
#include "game/core/TbGameSaveManager.h"
#include "game/core/TbGameStateManager.h"
#include "game/core/TbTopBar.h"
#include "game/core/TbTutorialManager.h"
#include "game/core/natru/TapticBtn.h"
#include "game/hiddenobject/TbHiddenGameWordNode.h"
#include "game/hiddenobject/TbHiddenObjectLayer.h"
#include "game/hiddenobject/TbHiddenObjectManager.h"
#include "game/hiddenobject/TbSceneStarNode.h"
#include "ndk/asset_manager.h"
#include "support/allocation_counter.h"
#include "support/game_bench.h"
#include "toolkit/scenefiles/RapidCCB.h"
#include "tools/ccb_compiler.h"

namespace {

namespace fs = std::filesystem;
using qfbench::key;
using qfbench::plist;
using qfbench::text;
using qfbench::write;

// The loop below writes 79 ordinary objects, o1 to o79, and the key object makes 80. The same
// number is a literal in the plist's targetObjectNumber, so the two must be changed together.
constexpr int kObjects = 80;
const char* const kScene = "bench_scene";
constexpr float kFrame = 1.0f / 60;

struct Fixture {
    // Each early return leaves layer null, which the benchmark reports as a skipped run. Only the
    // scene compile is given error to fill, so a failure at another step is reported without a
    // detail text.
    Fixture() {
        root = qfbench::makeBenchFolder("qf_ho_screen_bench");
        if (root.empty()) return;
        // This pool ends with the constructor, so whatever has to outlive the setup needs an owner
        // of its own, as layer has in its RefPtr.
        engine::AutoreleasePool pool;
        const fs::path assets = root / "assets";
        qfbench::writeSamplePictures(assets);
        write(assets / "obj.png", qfbench::pixelPng());
        if (!qfbench::compileSampleScenes(assets,
                                          {"TbHiddenObjectLayer", "GameStartAnim", "TbHiddenGameWordNode",
                                           "TbSceneStarNode", "TbTopBar", "px_ob_moving", "px_hint_object",
                                           "px_ho_sparkle", "px_tap_correct", "px_tap_incorrect"},
                                          &error))
            return;

        std::string objects;
        // Starts at 1 because ID 0 belongs to the key object.
        for (int o = 1; o < kObjects; ++o) {
            // The multipliers scatter the objects while the remainders keep x in 40 to 919 and y
            // in 120 to 559, inside the 960 by 720 view. Object 30, for example, gets 40 + 1110 %
            // 880 = 270 and 120 + 1590 % 440 = 390.
            objects += key("o" + std::to_string(o)) + "<dict>" + key("ID") + text(std::to_string(o)) +
                       key("fileName") + text("obj.png") + key("position") +
                       text(std::to_string(40 + (o * 37) % 880) + "," + std::to_string(120 + (o * 53) % 440));
            // Even numbers from 2 to 78 give 39 objects with a sparkle.
            if (o % 2 == 0) objects += key("particleFile") + text("px_ho_sparkle.ccb");
            objects += "</dict>";
        }
        const std::string keyObject = key("k") + "<dict>" + key("ID") + text("0") + key("fileName") +
                                      text("obj.png") + key("isKey") + "<true/></dict>";
        write(assets / "benchCH.plist",
              plist(key("SceneList") + "<dict>" + key("1") + text(kScene) + "</dict>" + key("SceneData") +
                    "<dict>" + key(kScene) + "<dict>" + key("bgFileName") + text("ho1_bg.png") +
                    key("targetObjectNumber") + "<integer>80</integer>" + key("ObjectList") + "<dict>" +
                    objects + "</dict>" + key("KeyObjectList") + "<dict>" + keyObject +
                    "</dict></dict></dict>"));
        write(assets / "ChapterList.plist",
              plist(key("chapterList") + "<array>" + text("benchCH") + "</array>" + key("ChapterFiles") +
                    "<dict>" + key("benchCH") + text("benchCH.plist") + "</dict>"));

        // The plists and compiled scenes are all in the folder by now; the chapter lookup further
        // down depends on them.
        qfbench::startGame(root);
        engine::Director::getInstance()->setOpenGLView(
            QfGLView::createWithRect("bench", engine::Rect(0, 0, 960, 720)));
        // The four classes are registered under the names the scene files use, so this has to come
        // before the layer is created.
        RapidCCB::registerClass(
            "TbHiddenGameWordNode", [] { return TbHiddenGameWordNode::node(); },
            TbHiddenGameWordNode::onCCBCreated);
        RapidCCB::registerClass(
            "TbSceneStarNode", [] { return TbSceneStarNode::node(); }, TbSceneStarNode::onCCBCreated);
        RapidCCB::registerClass(
            "TbTopBar", [] { return TbTopBar::node(); }, TbTopBar::onCCBCreated);
        RapidCCB::registerClass(
            "TapticBtn", [] { return natru::TapticBtn::create(); }, natru::TapticBtn::onCCBCreated);
        TbGameStateManager* data = TbGameStateManager::sharedGameStateManager();
        if (!data || !data->getChapterDataWithChapterID("benchCH")) return;
        TbGameSaveManager* save = TbGameSaveManager::sharedManager();
        // Both the finished and the current step are set to the tutorial's end before the screen
        // exists, so that it starts as it would for a player past the tutorial.
        save->setFinishedTutorialStep(TbTutorialManager::kFinishedTutorial);
        save->setCurTutorialStep(TbTutorialManager::kFinishedTutorial);

        TbHiddenObjectManager* round = TbHiddenObjectManager::sharedManager();
        round->setChapterID("benchCH");
        round->setSceneName(kScene);
        if (!round->getSceneData()) return;
        // A fixed seed, set just before the screen is built, makes the random draws repeat from
        // one run to the next.
        engine::seedSharedRandomEngine(7);
        engine::Scene* scene = engine::Scene::create();
        engine::Director::getInstance()->runWithScene(scene);
        layer = engine::RefPtr<TbHiddenObjectLayer>(TbHiddenObjectLayer::layerWithUserInfo(QfMap::create()));
        if (!layer) return;
        scene->addChild(layer.get());
        // The layer is added straight to the scene, so its appearance callback is called by hand
        // here.
        layer->layerDidAppear(false);
        // A round with another number of objects would give times that can't be compared, so the
        // setup counts as failed.
        if (round->getAllObjects()->size() != kObjects) layer = nullptr;
    }
    ~Fixture() {
        // Gives up the fixture's reference while the asset folder still exists; left to the
        // member's own destructor, this would happen after the removal.
        layer = nullptr;
        std::error_code ignored;
        if (!root.empty()) fs::remove_all(root, ignored);
    }

    fs::path root;
    std::string error;
    engine::RefPtr<TbHiddenObjectLayer> layer;
};

// Built on the first call and shared by both arguments, so the second run continues the same
// round.
Fixture& fixture() {
    static Fixture f;
    return f;
}

// One director frame per iteration, after the start animation and 28 s of play (the automatic hint
// pulses and its particles run above the scene). Range 1 hides the star progress and the top bar, whose
// nine-slice bars are drawn by other modules, to show the screen's own share.
void BM_PlayingScreenFrame(benchmark::State& state) {
    Fixture& f = fixture();
    if (!f.layer) {
        state.SkipWithError(("the playing screen could not be set up " + f.error).c_str());
        return;
    }
    engine::Director* director = engine::Director::getInstance();
    // Static because the library may call this function several times, for each argument and while
    // it looks for an iteration count. The 28 * 60 = 1680 frames are played only on the first
    // call.
    static bool settled = false;
    if (!settled) {
        for (int i = 0; i < 28 * 60; ++i) director->runFrame(kFrame);
        settled = true;
    }
    // Visibility is set in both directions on each call, since the nodes keep the state an earlier
    // call left: 0 shows them, 1 hides them.
    for (const char* name : {"stageStarNode", "topBar"})
        if (engine::Node* node = f.layer->findNode(name)) node->setVisible(state.range(0) == 0);
    // One frame outside the measurement takes any one-off work caused by the visibility change.
    director->runFrame(kFrame);
    TbHiddenObjectManager* round = TbHiddenObjectManager::sharedManager();
    // Checked on each call because the shared round has moved on since the last one; frames of a
    // paused or finished round would measure something else.
    if (round->getIsGamePaused() || round->getGameState() != kTbHOGameStateRunning) {
        state.SkipWithError("the round is not running");
        return;
    }
    const long allocationsBefore = qfbench::allocationCount();
    for (auto _ : state) director->runFrame(kFrame);
    state.counters["allocs/frame"] = static_cast<double>(qfbench::allocationCount() - allocationsBefore) /
                                     static_cast<double>(state.iterations());
    state.counters["objects"] = static_cast<double>(round->getAllObjects()->size());
    // Reads 1 when the first displayed object shows its hint after the timed frames, and 0 when it
    // doesn't or when there is no such object. A 0 means the figures don't cover the hint's cost.
    state.counters["hinting"] =
        round->getDisplayedObject(0) && round->getDisplayedObject(0)->isShowingHints();
}
BENCHMARK(BM_PlayingScreenFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();

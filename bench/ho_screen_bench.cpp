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
#include "toolkit/scenefiles/RapidCCB.h"
#include "tools/ccb_compiler.h"

namespace {

namespace fs = std::filesystem;

constexpr int kObjects = 80;
const char* const kScene = "bench_scene";
constexpr float kFrame = 1.0f / 60;

// A 1 x 1 RGBA PNG: every picture and particle texture.
const unsigned char kPixelPng[] = {0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d,
                                   0x49, 0x48, 0x44, 0x52, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01,
                                   0x08, 0x06, 0x00, 0x00, 0x00, 0x1f, 0x15, 0xc4, 0x89, 0x00, 0x00, 0x00,
                                   0x0d, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9c, 0x63, 0xf8, 0xdf, 0xe0, 0xf0,
                                   0x1f, 0x00, 0x07, 0x00, 0x02, 0xbf, 0x2b, 0xd7, 0xc7, 0xe2, 0x00, 0x00,
                                   0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};

std::string key(const std::string& name) {
    return "<key>" + name + "</key>";
}
std::string text(const std::string& value) {
    return "<string>" + value + "</string>";
}
std::string plist(const std::string& body) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>" + body +
           "</dict></plist>";
}
void write(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}
std::string read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
}

struct Fixture {
    Fixture() {
        std::string pattern = (fs::temp_directory_path() / "qf_ho_screen_bench.XXXXXX").string();
        if (!::mkdtemp(&pattern[0])) return;
        engine::AutoreleasePool pool;
        root = pattern;
        const fs::path assets = root / "assets";
        fs::create_directories(assets);
        fs::create_directories(root / "saves");
        const fs::path samples = fs::path(__FILE__).parent_path() / ".." / "samples";

        // Every sample image name (a WebP name that does not decode only leaves its sprite out).
        const std::string png(reinterpret_cast<const char*>(kPixelPng), sizeof kPixelPng);
        std::istringstream images(read(samples / "images.txt"));
        std::string line;
        while (std::getline(images, line)) {
            std::istringstream fields(line);
            std::string name;
            if ((fields >> name) && name[0] != '#') write(assets / name, png);
        }
        write(assets / "obj.png", png);
        for (const char* stem : {"TbHiddenObjectLayer", "GameStartAnim", "TbHiddenGameWordNode", "TbSceneStarNode",
                                 "TbTopBar", "px_ob_moving", "px_hint_object", "px_ho_sparkle", "px_tap_correct",
                                 "px_tap_incorrect"}) {
            std::vector<uint8_t> bytes;
            if (!qfccb::compileJson(read(samples / "scenes" / (std::string(stem) + ".json")), &bytes, &error))
                return;
            write(assets / (std::string(stem) + ".ccb"), std::string(bytes.begin(), bytes.end()));
        }

        std::string objects;
        for (int o = 1; o < kObjects; ++o) {
            objects += key("o" + std::to_string(o)) + "<dict>" + key("ID") + text(std::to_string(o)) +
                       key("fileName") + text("obj.png") + key("position") +
                       text(std::to_string(40 + (o * 37) % 880) + "," + std::to_string(120 + (o * 53) % 440));
            if (o % 2 == 0) objects += key("particleFile") + text("px_ho_sparkle.ccb");
            objects += "</dict>";
        }
        const std::string keyObject = key("k") + "<dict>" + key("ID") + text("0") + key("fileName") +
                                      text("obj.png") + key("isKey") + "<true/></dict>";
        write(assets / "benchCH.plist",
              plist(key("SceneList") + "<dict>" + key("1") + text(kScene) + "</dict>" + key("SceneData") +
                    "<dict>" + key(kScene) + "<dict>" + key("bgFileName") + text("ho1_bg.png") +
                    key("targetObjectNumber") + "<integer>80</integer>" + key("ObjectList") + "<dict>" +
                    objects + "</dict>" + key("KeyObjectList") + "<dict>" + keyObject + "</dict></dict></dict>"));
        write(assets / "ChapterList.plist",
              plist(key("chapterList") + "<array>" + text("benchCH") + "</array>" + key("ChapterFiles") +
                    "<dict>" + key("benchCH") + text("benchCH.plist") + "</dict>"));

        ndk::AssetManager::setRoot(assets.string());
        QfFileUtils::getInstance();
        engine::FileUtils::getInstance()->setWritablePath((root / "saves").string() + "/");
        QfDirector::getInstance();
        engine::Director::getInstance()->setOpenGLView(
            QfGLView::createWithRect("bench", engine::Rect(0, 0, 960, 720)));
        QfProfileManager::sharedManager()->_open((root / "saves" / "profile.sqlite").string());
        AutoClassManager::sharedManager()->registerAutoClass(
            "GameStateManager", []() -> engine::Ref* { return TbGameStateManager::createInstance(); });
        RapidCCB::registerClass(
            "TbHiddenGameWordNode", [] { return TbHiddenGameWordNode::node(); }, TbHiddenGameWordNode::onCCBCreated);
        RapidCCB::registerClass(
            "TbSceneStarNode", [] { return TbSceneStarNode::node(); }, TbSceneStarNode::onCCBCreated);
        RapidCCB::registerClass("TbTopBar", [] { return TbTopBar::node(); }, TbTopBar::onCCBCreated);
        RapidCCB::registerClass(
            "TapticBtn", [] { return natru::TapticBtn::create(); }, natru::TapticBtn::onCCBCreated);
        TbGameStateManager* data = TbGameStateManager::sharedGameStateManager();
        if (!data || !data->getChapterDataWithChapterID("benchCH")) return;
        TbGameSaveManager* save = TbGameSaveManager::sharedManager();
        save->setFinishedTutorialStep(TbTutorialManager::kFinishedTutorial);
        save->setCurTutorialStep(TbTutorialManager::kFinishedTutorial);

        TbHiddenObjectManager* round = TbHiddenObjectManager::sharedManager();
        round->setChapterID("benchCH");
        round->setSceneName(kScene);
        if (!round->getSceneData()) return;
        engine::seedSharedRandomEngine(7);
        engine::Scene* scene = engine::Scene::create();
        engine::Director::getInstance()->runWithScene(scene);
        layer = engine::RefPtr<TbHiddenObjectLayer>(TbHiddenObjectLayer::layerWithUserInfo(QfMap::create()));
        if (!layer) return;
        scene->addChild(layer.get());
        layer->layerDidAppear(false);
        if (round->getAllObjects()->size() != kObjects) layer = nullptr;
    }
    ~Fixture() {
        layer = nullptr;
        std::error_code ignored;
        if (!root.empty()) fs::remove_all(root, ignored);
    }

    fs::path root;
    std::string error;
    engine::RefPtr<TbHiddenObjectLayer> layer;
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

// One director frame per iteration, after the start animation and 25 s of play (the automatic hint
// pulses and its particles run above the scene).
void BM_PlayingScreenFrame(benchmark::State& state) {
    Fixture& f = fixture();
    if (!f.layer) {
        state.SkipWithError(("the playing screen could not be set up " + f.error).c_str());
        return;
    }
    engine::Director* director = engine::Director::getInstance();
    for (int i = 0; i < 28 * 60; ++i) director->runFrame(kFrame);
    TbHiddenObjectManager* round = TbHiddenObjectManager::sharedManager();
    if (round->getIsGamePaused() || round->getGameState() != kTbHOGameStateRunning) {
        state.SkipWithError("the round is not running");
        return;
    }
    const long allocationsBefore = qfbench::allocationCount();
    for (auto _ : state) director->runFrame(kFrame);
    state.counters["allocs/frame"] = static_cast<double>(qfbench::allocationCount() - allocationsBefore) /
                                     static_cast<double>(state.iterations());
    state.counters["objects"] = static_cast<double>(round->getAllObjects()->size());
    state.counters["hinting"] = round->getDisplayedObject(0) && round->getDisplayedObject(0)->isShowingHints();
}
BENCHMARK(BM_PlayingScreenFrame)->Unit(benchmark::kMicrosecond);
void BM_Probe(benchmark::State& state) {
    Fixture& f = fixture();
    TbHiddenObjectManager* round = TbHiddenObjectManager::sharedManager();
    const int which = static_cast<int>(state.range(0));
    const long before = qfbench::allocationCount();
    for (auto _ : state) {
        if (which == 0) round->update(kFrame);
        if (which == 1) f.layer->update(kFrame);
        if (which == 2) f.layer->updateComboNode(false);
        if (which == 3) f.layer->updateRefillHintsNode();
        if (which == 4) f.layer->updateChallengeCountBar();
        static const char* names[] = {"timeLabel", "objectCountLabel", "scoreNode", "comboNode", "stageStarNode", "hintsButton", "pauseButton", "hintsNode"};
        if (which < 8) { if (auto* n = f.layer->findNode(names[which])) n->setVisible(false); }
        engine::Director::getInstance()->runFrame(kFrame);
    }
    state.counters["allocs"] = static_cast<double>(qfbench::allocationCount() - before) / state.iterations();
}
BENCHMARK(BM_Probe)->DenseRange(0, 7);

}  // namespace

BENCHMARK_MAIN();

#pragma once

// A game screen on frames of the real director: the sample game's design data and texts, the scene files
// a test names (compiled from the sample sources as the sample build does), every sample image as a small
// stand-in, a real profile file under the save that a restart closes and reopens, the game's root scene
// without the framework's start, sounds recorded by name, and the device's log captured.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

#include "QfAudioEngine/QfSoundEventManager.h"
#include "engine/director.h"
#include "engine/label.h"
#include "foundation/AutoClassManager.h"
#include "foundation/QfDirector.h"
#include "foundation/QfGLView.h"
#include "foundation/QfNodeKit.h"
#include "foundation/QfNotificationCenter.h"
#include "framework/GameStateManager.h"
#include "framework/RootScene.h"
#include "game/core/TbGameSaveManager.h"
#include "game/core/TbGameStateManager.h"
#include "game/core/natru/TapticBtn.h"
#include "game/game_test_support.h"
#include "ndk/android_log.h"
#include "ndk/asset_manager.h"
#include "support/image_fixtures.h"
#include "support/touch_injector.h"
#include "toolkit/scene_loader_support.h"
#include "toolkit/scenefiles/RapidCCB.h"
#include "toolkit/ui/QfTouchDispatcher.h"

namespace gametest {

using Log = std::vector<std::string>;

class GameScreenTest : public qftest::SceneFileTest {
  protected:
    void SetUp() override {
        SceneFileTest::SetUp();
        namespace fs = std::filesystem;
        for (const auto& entry : fs::directory_iterator(fs::path(QF_SAMPLE_RESOURCES)))
            if (entry.path().extension() == ".plist")
                write(entry.path().filename().string(), qftest::readFixture(entry.path()));
        installSampleImages();
    }
    void TearDown() override {
        ndk::AndroidLog::stopCapture();
        QfNotificationCenter::sharedManager()->removeAllObservers(&observer);
        SceneFileTest::TearDown();
    }

    // The sample scenes whose names start with one of the prefixes, as "<name>.ccb".
    void installScenes(std::initializer_list<const char*> prefixes) {
        namespace fs = std::filesystem;
        for (const auto& entry : fs::directory_iterator(fs::path(QF_SAMPLE_RESOURCES) / ".." / "scenes")) {
            const std::string stem = entry.path().stem().string();
            for (const char* prefix : prefixes)
                if (stem.rfind(prefix, 0) == 0) {
                    scene(stem + ".ccb", qftest::readFixture(entry.path()));
                    break;
                }
        }
    }

    // Starts the game on the package: a first start makes the profile, a restart finds it. `registerMore`
    // adds the node classes and managers a screen needs before the root scene is made.
    void start(bool firstStart = true) {
        engine::Director::getInstance()->setOpenGLView(
            QfGLView::createWithRect("game", engine::Rect(0, 0, 960, 720)));
        openProfile();
        AutoClassManager* classes = AutoClassManager::sharedManager();
        classes->registerAutoClass("GameStateManager",
                                   []() -> engine::Ref* { return TbGameStateManager::createInstance(); });
        classes->registerAutoClass("RootScene", []() -> engine::Ref* { return TestRoot::createInstance(); });
        classes->registerAutoClass("QfSoundEventManager",
                                   []() -> engine::Ref* { return RecordingSounds::createInstance(); });
        RapidCCB::registerClass(
            "TapticBtn", [] { return natru::TapticBtn::create(); }, natru::TapticBtn::onCCBCreated);
        if (registerMore) registerMore();
        ASSERT_EQ(GameStateManager::sharedManager()->autoCreateProfile(), firstStart);
        root = dynamic_cast<TbRootScene*>(RootScene::sharedManager());
        ASSERT_NE(root, nullptr);
        engine::Director::getInstance()->runWithScene(root);
        // Something on the scene already, so that a popup's z-order has a top to go above.
        root->addChild(engine::Node::create(), 5);
        frames(1);
        if (listen) listen();
        ndk::AndroidLog::startCapture();
    }

    // A new process on the same package and profile file: the save is written, every manager goes, and
    // the game starts again.
    void restart() {
        ASSERT_TRUE(save()->commitSaveNow());
        ndk::AndroidLog::stopCapture();
        QfNotificationCenter::sharedManager()->removeAllObservers(&observer);
        qftest::releaseSharedState();
        ASSERT_TRUE(ndk::AssetManager::setRoot(dir.path()));
        ASSERT_NE(QfDirector::getInstance(), nullptr);
        engine::SystemFont::setFontFolders({});
        engine::SystemFont::setFallbackFontFile(
            (qftest::fixturesFolder() / "fonts" / "DejaVuSans.ttf").string());
        start(false);
    }

    void frames(int count) {
        for (int i = 0; i < count; ++i) engine::Director::getInstance()->runFrame(kFrame);
    }
    Log take() {
        Log taken;
        taken.swap(log);
        return taken;
    }
    // Logs each posting of the notification as the line `describe` makes of it.
    void record(const char* name, std::function<std::string(QfNotification*)> describe) {
        QfNotificationCenter::sharedManager()->addObserver(
            &observer, [this, describe](QfNotification* n) { log.push_back(describe(n)); }, name, nullptr);
    }
    // A tap in the middle of the node, through the GL view and the touch dispatcher.
    void tap(engine::Node* node) {
        ASSERT_NE(node, nullptr);
        const engine::Vec2 p = TouchInjector::toScreen(middleOf(node));
        touches.tap(p.x, p.y);
    }
    // The middle of the node in world space.
    static engine::Vec2 middleOf(const engine::Node* node) {
        const engine::Size size = node->getContentSize();
        return node->convertToWorldSpace(engine::Vec2(size.width / 2, size.height / 2));
    }
    // Finger 1 at a world point: what is TouchInjector::begin, move or end.
    void finger(void (TouchInjector::*what)(intptr_t, float, float), const engine::Vec2& at) {
        const engine::Vec2 s = TouchInjector::toScreen(at);
        (touches.*what)(1, s.x, s.y);
    }
    // A tap of finger 1 at a world point, then a frame.
    void tapAt(const engine::Vec2& at) {
        finger(&TouchInjector::begin, at);
        finger(&TouchInjector::end, at);
        frames(1);
    }
    // The sounds played since the last call.
    static Log played() {
        Log taken;
        taken.swap(static_cast<RecordingSounds*>(QfSoundEventManager::sharedManager())->played);
        return taken;
    }
    // The warnings logged since the last call (bad data, missing nodes).
    static Log reports() {
        Log out;
        for (const ndk::AndroidLog::Line& line : ndk::AndroidLog::takeCaptured())
            if (line.priority == ANDROID_LOG_WARN) out.push_back(line.message);
        return out;
    }
    static int touchBlocks() { return QfTouchDispatcher::sharedManager()->getDispatchTouchBlockCount(); }
    static TbGameSaveManager* save() { return TbGameSaveManager::sharedManager(); }
    static TbGameStateManager* data() { return TbGameStateManager::sharedGameStateManager(); }
    // The text of a label below the node (the node itself when it is one); "<none>" without.
    static std::string textOf(engine::Node* node, const std::string& name = "") {
        engine::Node* found = name.empty() ? node : QfNodeKit::getChildByName(node, name, true);
        auto* label = dynamic_cast<engine::Label*>(found);
        return label ? label->getString() : "<none>";
    }

    struct Observer : engine::Ref {};

    std::function<void()> registerMore;
    std::function<void()> listen;
    TbRootScene* root = nullptr;
    Observer observer;
    Log log;
    TouchInjector touches{false};

  private:
    // Every image of the sample game as an 8 x 8 stand-in under its own name and format.
    void installSampleImages() {
        std::ifstream list(std::filesystem::path(QF_SAMPLE_RESOURCES) / ".." / "images.txt");
        const std::vector<unsigned char> rgba(8 * 8 * 4, 160);
        std::string line;
        while (std::getline(list, line)) {
            std::istringstream fields(line);
            std::string name;
            if (!(fields >> name) || name[0] == '#') continue;
            const bool webp = name.size() > 5 && name.compare(name.size() - 5, 5, ".webp") == 0;
            dir.write(name, webp ? qftest::encodeWebpLossless(8, 8, rgba) : qftest::encodePng(8, 8, rgba, 4));
        }
    }
};

}  // namespace gametest

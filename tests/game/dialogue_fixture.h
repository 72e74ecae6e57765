#pragma once

// Dialogues and tutorials on frames of the real director: the sample game's design data, texts and scene
// files (the two dialogue layouts and every tutorial overlay), a real profile file under the save that a
// test can close and reopen as a restart does, the game's root scene without the framework's start,
// sounds recorded by name, and the dialogue and tutorial notifications logged as they are delivered.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "QfAudioEngine/QfSoundEventManager.h"
#include "engine/director.h"
#include "engine/scheduler.h"
#include "foundation/AutoClassManager.h"
#include "foundation/QfGLView.h"
#include "foundation/QfMapKit.h"
#include "foundation/QfNodeKit.h"
#include "foundation/QfNotificationCenter.h"
#include "framework/GameStateManager.h"
#include "game/core/TbDialogueManager.h"
#include "game/core/TbDialogueMenu.h"
#include "game/core/TbGameSaveManager.h"
#include "game/core/TbGameStateManager.h"
#include "game/core/TbRootScene.h"
#include "game/core/TbTutorialManager.h"
#include "game/core/natru/TapticBtn.h"
#include "game/game_test_support.h"
#include "ndk/android_log.h"
#include "support/touch_injector.h"
#include "toolkit/scene_loader_support.h"
#include "toolkit/scenefiles/RapidCCB.h"
#include "toolkit/ui/QfTouchDispatcher.h"

namespace dialoguetest {

using gametest::kFrame;
using gametest::RecordingSounds;
using gametest::TestRoot;

namespace fs = std::filesystem;
using Log = std::vector<std::string>;

class DialogueTest : public qftest::SceneFileTest {
  protected:
    void SetUp() override {
        SceneFileTest::SetUp();
        for (const auto& entry : fs::directory_iterator(fs::path(QF_SAMPLE_RESOURCES)))
            if (entry.path().extension() == ".plist")
                write(entry.path().filename().string(), qftest::readFixture(entry.path()));
        // The dialogue layouts and the tutorial overlays, as the sample build compiles them.
        for (const auto& entry : fs::directory_iterator(fs::path(QF_SAMPLE_RESOURCES) / ".." / "scenes")) {
            const std::string stem = entry.path().stem().string();
            if (stem.rfind("TbDialogueMenu", 0) == 0 || stem.rfind("TbMummificationDialogueMenu", 0) == 0 ||
                stem.rfind("TbTutorial", 0) == 0)
                scene(stem + ".ccb", qftest::readFixture(entry.path()));
        }
        for (const char* image :
             {"ui_button.png", "empty.png", "popup_black.png", "dlg_bg_workshop.png", "dlg_bg_tomb.png",
              "dlg_namebox.png", "dlg_text_panel.png", "char_nebet.png", "char_khaemwaset.png",
              "char_anubis.png", "tuto_finger.png", "tuto_stencil.png"})
            dir.write(image, qftest::encodePng(8, 8, std::vector<unsigned char>(8 * 8 * 4, 160), 4));
        start(true);
    }
    void TearDown() override {
        ndk::AndroidLog::stopCapture();
        QfNotificationCenter::sharedManager()->removeAllObservers(&observer);
        SceneFileTest::TearDown();
    }

    // A new process on the same package and profile file: the save is written, every manager goes, and
    // the game starts again.
    void restart() {
        ASSERT_TRUE(save()->commitSaveNow());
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
    // A tap in the middle of the node, through the GL view and the touch dispatcher.
    void tap(engine::Node* node) {
        ASSERT_NE(node, nullptr);
        const engine::Size size = node->getContentSize();
        const engine::Vec2 p =
            TouchInjector::toScreen(node->convertToWorldSpace(engine::Vec2(size.width / 2, size.height / 2)));
        touches.tap(p.x, p.y);
    }
    static Log played() {
        Log taken;
        taken.swap(static_cast<RecordingSounds*>(QfSoundEventManager::sharedManager())->played);
        return taken;
    }
    // The reports of bad data (TbCommon::showErrorAlertPopup) since the last call.
    static Log reports() {
        Log out;
        for (const ndk::AndroidLog::Line& line : ndk::AndroidLog::takeCaptured())
            if (line.priority == ANDROID_LOG_WARN) out.push_back(line.message);
        return out;
    }
    static TbGameSaveManager* save() { return TbGameSaveManager::sharedManager(); }
    static TbDialogueManager* dialogues() { return TbDialogueManager::sharedManager(); }
    static TbDialogueMenu* menu() { return TbDialogueManager::sharedManager()->getCurDialogueMenu(); }
    static TbGameStateManager* data() { return TbGameStateManager::sharedGameStateManager(); }
    // The text of a label below the node (the node itself when it is one); "<none>" without.
    static std::string textOf(engine::Node* node, const std::string& name = "") {
        engine::Node* found = name.empty() ? node : QfNodeKit::getChildByName(node, name, true);
        auto* label = dynamic_cast<engine::Label*>(found);
        return label ? label->getString() : "<none>";
    }

    struct Observer : engine::Ref {};

    TestRoot* root = nullptr;
    Observer observer;
    Log log;
    TouchInjector touches{false};

  private:
    // A first start makes the profile; a restart finds it.
    void start(bool firstStart) {
        engine::Director::getInstance()->setOpenGLView(
            QfGLView::createWithRect("dialogue", engine::Rect(0, 0, 960, 720)));
        openProfile();
        AutoClassManager* classes = AutoClassManager::sharedManager();
        classes->registerAutoClass("GameStateManager",
                                   []() -> engine::Ref* { return TbGameStateManager::createInstance(); });
        classes->registerAutoClass("RootScene", []() -> engine::Ref* { return TestRoot::createInstance(); });
        classes->registerAutoClass("QfSoundEventManager",
                                   []() -> engine::Ref* { return RecordingSounds::createInstance(); });
        RapidCCB::registerClass(
            "TapticBtn", [] { return natru::TapticBtn::create(); }, natru::TapticBtn::onCCBCreated);
        ASSERT_EQ(GameStateManager::sharedManager()->autoCreateProfile(), firstStart);
        root = dynamic_cast<TestRoot*>(RootScene::sharedManager());
        ASSERT_NE(root, nullptr);
        engine::Director::getInstance()->runWithScene(root);
        // Something on the scene already, so that a popup's z-order has a top to go above.
        root->addChild(engine::Node::create(), 5);
        frames(1);
        listen();
        ndk::AndroidLog::startCapture();
    }
    void listen() {
        QfNotificationCenter* center = QfNotificationCenter::sharedManager();
        center->addObserver(
            &observer,
            [this](QfNotification* n) {
                log.push_back("dialogue end " +
                              QfMapKit::getString(n->userInfo, TbDialogueManager::kDialogueIDKey));
            },
            TbDialogueManager::kDialogueMenuDidHideNotification, nullptr);
        center->addObserver(
            &observer,
            [this](QfNotification* n) {
                log.push_back("step " +
                              QfMapKit::getString(n->userInfo, TbTutorialManager::kCallbackNameKey));
            },
            TbTutorialManager::kTutoStepCallbackNotification, nullptr);
        center->addObserver(
            &observer,
            [this](QfNotification* n) {
                log.push_back("finished " +
                              QfMapKit::getString(n->userInfo, TbTutorialManager::kTutoNameKey));
            },
            TbTutorialManager::kTutorialDidFinishedNotification, nullptr);
    }
};

}  // namespace dialoguetest

#pragma once

// The game's three small popups on frames of the real director: the sample game's scene files, texts and
// design data, a real profile store under the save, the game's root scene without the framework's start,
// sounds recorded by name, and the popup steps, the pause answer and the gem changes logged as they are
// delivered.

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
#include "foundation/QfNotificationCenter.h"
#include "framework/GameStateManager.h"
#include "framework/PopupMenu.h"
#include "game/core/TbGameSaveManager.h"
#include "game/core/TbGameStateManager.h"
#include "game/core/TbPauseMenu.h"
#include "game/core/TbRootScene.h"
#include "game/core/natru/TapticBtn.h"
#include "game/game_test_support.h"
#include "support/touch_injector.h"
#include "toolkit/scene_loader_support.h"
#include "toolkit/scenefiles/RapidCCB.h"
#include "toolkit/ui/QfTouchDispatcher.h"

namespace popupstest {

using gametest::kFrame;
using gametest::RecordingSounds;
using gametest::TestRoot;

namespace fs = std::filesystem;
using Log = std::vector<std::string>;

class PopupsTest : public qftest::SceneFileTest {
  protected:
    void SetUp() override {
        SceneFileTest::SetUp();
        engine::Director::getInstance()->setOpenGLView(
            QfGLView::createWithRect("popups", engine::Rect(0, 0, 960, 720)));
        // The sample game's texts and design data (the levels), and its three popups.
        for (const auto& entry : fs::directory_iterator(fs::path(QF_SAMPLE_RESOURCES)))
            if (entry.path().extension() == ".plist")
                write(entry.path().filename().string(), qftest::readFixture(entry.path()));
        for (const char* stem : {"TbLvUpPopupMenu", "TbPauseMenu", "TbUseCurrencyMenu"})
            scene(std::string(stem) + ".ccb", qftest::readFixture(fs::path(QF_SAMPLE_RESOURCES) / ".." /
                                                                  "scenes" / (std::string(stem) + ".json")));
        for (const char* image : {"ui_button.png", "popup_common_bg.png", "popup_black.png", "icon_gem.png"})
            dir.write(image, qftest::encodePng(8, 8, std::vector<unsigned char>(8 * 8 * 4, 160), 4));

        openProfile();
        AutoClassManager* classes = AutoClassManager::sharedManager();
        classes->registerAutoClass("GameStateManager",
                                   []() -> engine::Ref* { return TbGameStateManager::createInstance(); });
        classes->registerAutoClass("RootScene", []() -> engine::Ref* { return TestRoot::createInstance(); });
        classes->registerAutoClass("QfSoundEventManager",
                                   []() -> engine::Ref* { return RecordingSounds::createInstance(); });
        RapidCCB::registerClass(
            "TapticBtn", [] { return natru::TapticBtn::create(); }, natru::TapticBtn::onCCBCreated);
        ASSERT_TRUE(GameStateManager::sharedManager()->autoCreateProfile());

        root = dynamic_cast<TestRoot*>(RootScene::sharedManager());
        ASSERT_NE(root, nullptr);
        engine::Director::getInstance()->runWithScene(root);
        // Something on the scene already, so that a popup's z-order has a top to go above.
        root->addChild(engine::Node::create(), 5);
        frames(1);
        listen();
    }
    void TearDown() override {
        QfNotificationCenter::sharedManager()->removeAllObservers(&observer);
        SceneFileTest::TearDown();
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
    // The sounds played since the last call.
    static Log played() {
        Log taken;
        taken.swap(static_cast<RecordingSounds*>(QfSoundEventManager::sharedManager())->played);
        return taken;
    }
    static int touchBlocks() { return QfTouchDispatcher::sharedManager()->getDispatchTouchBlockCount(); }
    TbGameSaveManager* save() { return TbGameSaveManager::sharedManager(); }

    struct Observer : engine::Ref {};

    TestRoot* root = nullptr;
    Observer observer;
    Log log;
    TouchInjector touches{false};

  private:
    void listen() {
        QfNotificationCenter* center = QfNotificationCenter::sharedManager();
        const char* steps[] = {PopupMenu::kMenuWillShowNotification, PopupMenu::kMenuDidShowNotification,
                               PopupMenu::kMenuWillHideNotification, PopupMenu::kMenuDidHideNotification};
        const char* labels[] = {"willShow", "didShow", "willHide", "didHide"};
        for (int i = 0; i < 4; ++i)
            center->addObserver(
                &observer, [this, label = std::string(labels[i])](QfNotification*) { log.push_back(label); },
                steps[i], nullptr);
        center->addObserver(
            &observer,
            [this](QfNotification* n) {
                const bool sentByPause = dynamic_cast<TbPauseMenu*>(n->sender) != nullptr;
                log.push_back(
                    std::string("pause quit=") +
                    (QfMapKit::getBool(n->userInfo, TbPauseMenu::kPauseMenu_QuitGame, false) ? "yes" : "no") +
                    (sentByPause ? "" : " from another sender"));
            },
            TbPauseMenu::kPauseMenu_DidHide, nullptr);
        center->addObserver(
            &observer,
            [this](QfNotification* n) {
                log.push_back("gems " + std::to_string(QfMapKit::getInt(n->userInfo, "oldGamePoint", -1)) +
                              "->" + std::to_string(QfMapKit::getInt(n->userInfo, "newGamePoint", -1)));
            },
            TbGameSaveManager::kGameSaveManagerGamePointDidChange, nullptr);
    }
};

}  // namespace popupstest

// The game's delegate and root scene: what the launch registers and starts, the design resolution, the
// node classes the scene files get, the quit notification, the popup stack and a state the game does not
// know.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <typeinfo>
#include <vector>

#include "engine/jni_helper.h"
#include "engine/ref_ptr.h"
#include "foundation/QfGLView.h"
#include "foundation/QfNotificationCenter.h"
#include "framework/CustomAppDelegate.h"
#include "framework/GameStateManager.h"
#include "framework/StandardLayer.h"
#include "game/core/TbGameStateManager.h"
#include "game/core/TbLootBoxSlotNode.h"
#include "game/core/TbTitleLayer.h"
#include "game/core/TbTopBar.h"
#include "game/core/natru/BlurNode.h"
#include "game/core/natru/Popup.h"
#include "game/core/natru/SFXNode.h"
#include "game/core/natru/TapticBtn.h"
#include "game/hiddenobject/TbHiddenGameWordNode.h"
#include "game/hiddenobject/TbSceneStarNode.h"
#include "game/tasks/TbDraggableObject.h"
#include "game/tasks/TbMummificationDayBar.h"
#include "game/tasks/TbMummificationGameObject.h"
#include "game/tasks/TbSnapObject.h"
#include "shell_fixture.h"
#include "support/jvm.h"
#include "toolkit/scene_loader_support.h"
#include "toolkit/scenefiles/RapidCCB.h"
#include "toolkit/ui/QfTouchDispatcher.h"

namespace {

using shelltest::ShellTest;

const char* const kEngineHelper = "engine/EngineHelper";

class ShellLaunchTest : public ShellTest {};

// The delegate's factory is installed when the library loads, and its launch hook registers the root
// scene and the player state before either is made: the whole game runs on the game's classes.
TEST_F(ShellLaunchTest, TheLaunchRunsTheGamesClassesAndEntersTheTitleState) {
    const bool java = qftest::startJvm();
    if (java) engine::JniHelper::callStaticVoidMethod(kEngineHelper, "setKeepScreenOn", "(Z)V", false);
    start();

    EXPECT_EQ(typeid(*CustomAppDelegate::sharedManager()), typeid(TbAppDelegate));
    EXPECT_STREQ(CustomAppDelegate::getClassName(), "CustomAppDelegate");
    EXPECT_NE(dynamic_cast<TbGameStateManager*>(GameStateManager::sharedManager()), nullptr);
    EXPECT_EQ(director->getRunningScene(), root);
    EXPECT_TRUE(root->isEnergyClockEnabled());
    EXPECT_FALSE(QfTouchDispatcher::sharedManager()->isMultiTouchEnable());
    if (java) {
        EXPECT_EQ(engine::JniHelper::callStaticBooleanMethod(kEngineHelper, "isKeepScreenOn", "()Z"),
                  std::optional<bool>(true));
    }

    // State 1 is entered with the title screen, with an empty map.
    EXPECT_EQ(root->getStateHistory(), std::deque<int>({TbRootScene::kTitleState}));
    EXPECT_NE(dynamic_cast<TbTitleLayer*>(root->getCurLayer()), nullptr);
    ASSERT_NE(root->getCurrentProgramStateUserInfo(), nullptr);
    EXPECT_TRUE(root->getCurrentProgramStateUserInfo()->empty());
    EXPECT_TRUE(logged("TbRootScene").empty());
}

// Only the root scene's own quit confirmation ends the game.
TEST_F(ShellLaunchTest, OnlyTheRootScenesQuitNotificationQuits) {
    start();
    const auto stranger = engine::RefPtr<QfMap>::adopt(new QfMap());
    QfNotificationCenter* center = QfNotificationCenter::sharedManager();
    center->postNotification(TbRootScene::kTbQuitAppNotification, stranger.get(), nullptr);
    center->postNotification(TbRootScene::kTbQuitAppNotification, nullptr, nullptr);
    EXPECT_FALSE(director->isEnded());
    center->postNotification(TbRootScene::kTbQuitAppNotification, root, nullptr);
    EXPECT_TRUE(director->isEnded());
}

// A number outside the game's states gets the framework's bare layer: nothing of the game on it.
TEST_F(ShellLaunchTest, AnUnknownStateBuildsABareLayer) {
    start();
    root->goToProgramState(11, nullptr);
    frames(2);
    EXPECT_EQ(root->getCurrentProgramState(), 11);
    StandardLayer* layer = root->getCurLayer();
    ASSERT_NE(layer, nullptr);
    EXPECT_EQ(typeid(*layer), typeid(StandardLayer));
    EXPECT_TRUE(layer->getChildren().empty());
}

// The stack records what was shown, in order, without owning it; a pop takes the first occurrence only.
TEST_F(ShellLaunchTest, ThePopupStackKeepsShowOrderAndPopsTheFirstOccurrence) {
    start();
    using PopupPtr = engine::RefPtr<natru::Popup>;
    const PopupPtr a = PopupPtr::adopt(new natru::Popup());
    const PopupPtr b = PopupPtr::adopt(new natru::Popup());
    const PopupPtr never = PopupPtr::adopt(new natru::Popup());
    root->pushPopup(a.get());
    root->pushPopup(b.get());
    root->pushPopup(a.get());
    root->pushPopup(nullptr);
    using Stack = std::vector<natru::Popup*>;
    EXPECT_EQ(root->getPopupStack(), (Stack{a.get(), b.get(), a.get()}));
    root->popPopup(a.get());
    EXPECT_EQ(root->getPopupStack(), (Stack{b.get(), a.get()}));
    root->popPopup(nullptr);
    root->popPopup(never.get());
    EXPECT_EQ(root->getPopupStack(), (Stack{b.get(), a.get()}));
    root->popPopup(a.get());
    root->popPopup(b.get());
    EXPECT_TRUE(root->getPopupStack().empty());
}

class ShellScreenModeTest : public qftest::SharedStateTest {};

// 960 x 720 at a fixed height on every screen: the design's width follows the screen's aspect ratio.
TEST_F(ShellScreenModeTest, TheDesignIsSevenHundredTwentyHighOnEveryScreen) {
    struct Case {
        float width, height, designWidth;
    };
    const Case cases[] = {{1024, 768, 960}, {1280, 720, 1280}, {2400, 1080, 1600}, {720, 1280, 405}};
    engine::RefPtr<TbAppDelegate> delegate(TbAppDelegate::createInstance());
    ASSERT_NE(delegate.get(), nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        QfDirector::getInstance()->setOpenGLView(
            QfGLView::createWithRect("game", engine::Rect(0, 0, c.width, c.height)));
        delegate->autoScreenMode();
        engine::GLView* view = QfDirector::getInstance()->getOpenGLView();
        EXPECT_EQ(view->getResolutionPolicy(), engine::ResolutionPolicy::FIXED_HEIGHT);
        EXPECT_EQ(view->getDesignResolutionSize().height, 720);
        EXPECT_EQ(view->getDesignResolutionSize().width, c.designWidth);
    }
    EXPECT_EQ(TbAppDelegate::getTargetPlatform(), 3);
}

class ShellNodeClassTest : public qftest::SceneFileTest {};

// Each class the root scene registers is built by its name from a scene file. Each name is first taken
// by a plain node, so only the root scene's own registration can give the game's class back.
TEST_F(ShellNodeClassTest, SceneFilesBuildEveryRegisteredClassByName) {
    struct Case {
        const char* name;
        const char* kind;
        std::function<bool(engine::Node*)> isOfClass;
    };
    const std::vector<Case> cases = {
        {"TbTopBar", "CCNode", [](engine::Node* n) { return dynamic_cast<TbTopBar*>(n) != nullptr; }},
        {"TbDraggableObject", "CCNode",
         [](engine::Node* n) { return typeid(*n) == typeid(TbDraggableObject); }},
        {"TbSnapObject", "CCNode", [](engine::Node* n) { return dynamic_cast<TbSnapObject*>(n) != nullptr; }},
        {"TbMummificationDayBar", "CCNode",
         [](engine::Node* n) { return dynamic_cast<TbMummificationDayBar*>(n) != nullptr; }},
        {"TapticBtn", "CCButton",
         [](engine::Node* n) { return dynamic_cast<natru::TapticBtn*>(n) != nullptr; }},
        {"TbMummificationGameObject", "CCNode",
         [](engine::Node* n) { return dynamic_cast<TbMummificationGameObject*>(n) != nullptr; }},
        {"BlurNode", "CCNode", [](engine::Node* n) { return dynamic_cast<natru::BlurNode*>(n) != nullptr; }},
        {"SFXNode", "CCNode", [](engine::Node* n) { return dynamic_cast<natru::SFXNode*>(n) != nullptr; }},
        {"TbSceneStarNode", "CCNode",
         [](engine::Node* n) { return dynamic_cast<TbSceneStarNode*>(n) != nullptr; }},
        {"TbHiddenGameWordNode", "CCNode",
         [](engine::Node* n) { return dynamic_cast<TbHiddenGameWordNode*>(n) != nullptr; }},
        {"TbLootBoxSlotNode", "CCNode",
         [](engine::Node* n) { return dynamic_cast<TbLootBoxSlotNode*>(n) != nullptr; }},
    };
    std::vector<std::string> names;
    for (const Case& c : cases) {
        names.push_back(c.name);
        RapidCCB::registerClass(
            c.name, [] { return engine::Node::create(); }, nullptr);
        scene(std::string(c.name) + ".ccb",
              std::string("{ node: { type: \"CCNode\", props: { name: \"root\" }, "
                          "children: [ { type: \"") +
                  c.kind + "\", customClass: \"" + c.name + "\", props: { name: \"made\" } } ] } }");
    }
    const std::vector<const char*> registered = TbRootScene::registeredNodeClasses();
    EXPECT_EQ(std::vector<std::string>(registered.begin(), registered.end()), names);

    const auto scene = engine::RefPtr<TbRootScene>::adopt(new TbRootScene());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        engine::Node* tree = RapidCCB::node(std::string(c.name) + ".ccb");
        ASSERT_NE(tree, nullptr);
        ASSERT_EQ(tree->getChildren().size(), 1u);
        EXPECT_TRUE(c.isOfClass(tree->getChildren()[0]));
    }
}

}  // namespace

// Pausing the playing screen: the pause button and popup, the back key, going to the background,
// leaving (multi-touch given back), and a scene file that lacks the nodes the screen looks up.

#include <algorithm>

#include "ho_screen_fixture.h"

namespace hoscreen {
namespace {

using PauseScreenTest = ScreenTest;

void postBackground() {
    QfNotificationCenter::sharedManager()->postNotification(GameApplication::kDidEnterBackgroundNotification,
                                                            nullptr, nullptr);
}

TEST_F(PauseScreenTest, BackDuringTheStartAnimationDoesNothingThenPausesAndResumes) {
    enter();
    frames(4);
    ASSERT_TRUE(manager()->getIsGamePaused());
    root->keyBackClicked();
    EXPECT_EQ(layer->getPauseMenu(), nullptr) << "the round counts as paused and no popup is open";
    EXPECT_EQ(manager()->getPauseCount(), 1);
    frames(kStartAnimFrames);
    ASSERT_FALSE(manager()->getIsGamePaused());

    root->keyBackClicked();
    TbPauseMenu* menu = layer->getPauseMenu();
    ASSERT_NE(menu, nullptr);
    EXPECT_TRUE(menu->getIsShowingMenu());
    EXPECT_EQ(menu->getMenuNode()->getParent(), node("uiNode"));
    EXPECT_EQ(manager()->getPauseCount(), 1);
    frames(16);
    const float clock = manager()->getElapsedTime();
    // A tap beside the popup's buttons is not aimed at the scene.
    tapAt(100, 300);
    frames(32);
    EXPECT_FLOAT_EQ(manager()->getElapsedTime(), clock);

    root->keyBackClicked();
    frames(16);
    EXPECT_FALSE(menu->getIsShowingMenu());
    EXPECT_EQ(manager()->getPauseCount(), 0);
    const float resumed = manager()->getElapsedTime();
    frames(32);
    EXPECT_NEAR(manager()->getElapsedTime(), resumed + 1, 0.01f);
}

TEST_F(PauseScreenTest, ThePauseButtonPausesOnceAndItsPopupResumes) {
    enterRunning();
    played();
    tap(node("pauseButton"));
    EXPECT_EQ(countOf(played(), "btn_pause"), 1);
    EXPECT_EQ(manager()->getPauseCount(), 1);
    frames(16);
    // Paused already: the button adds no second pause.
    layer->pauseButtonOnClick(nullptr, nullptr, QfUIControlEventTouchUpInside);
    EXPECT_EQ(manager()->getPauseCount(), 1);
    tap(layer->getPauseMenu()->getCloseButton());
    frames(16);
    EXPECT_EQ(manager()->getPauseCount(), 0);
    // Another popup's did-hide of the same kind does not resume this round a second time.
    engine::RefPtr<TbPauseMenu> other(TbPauseMenu::create());
    QfMap* info = QfMap::create();
    info->insert(TbPauseMenu::kPauseMenu_QuitGame, QfValue::create(false));
    QfNotificationCenter::sharedManager()->postNotification(TbPauseMenu::kPauseMenu_DidHide, other.get(),
                                                            info);
    EXPECT_EQ(manager()->getPauseCount(), 0);
}

TEST_F(PauseScreenTest, ThePauseButtonIsHiddenAndInertBeforeTheFirstRunTutorialEnds) {
    enter(kScene, false);
    frames(kStartAnimFrames);
    EXPECT_FALSE(node("pauseButton")->isVisible());
    layer->pauseButtonOnClick(nullptr, nullptr, QfUIControlEventTouchUpInside);
    postBackground();
    EXPECT_EQ(manager()->getPauseCount(), 0);
    EXPECT_EQ(layer->getPauseMenu(), nullptr);
}

TEST_F(PauseScreenTest, GoingToTheBackgroundPausesSilentlyAndComingBackChangesNothing) {
    enterRunning();
    played();
    postBackground();
    EXPECT_EQ(manager()->getPauseCount(), 1);
    ASSERT_NE(layer->getPauseMenu(), nullptr);
    EXPECT_TRUE(layer->getPauseMenu()->getIsShowingMenu());
    EXPECT_EQ(countOf(played(), "btn_pause"), 0);
    QfNotificationCenter::sharedManager()->postNotification(GameApplication::kWillEnterForegroundNotification,
                                                            nullptr, nullptr);
    frames(16);
    EXPECT_TRUE(manager()->getIsGamePaused());
    // A second trip while paused adds nothing.
    postBackground();
    EXPECT_EQ(manager()->getPauseCount(), 1);
}

TEST_F(PauseScreenTest, QuittingFromThePauseGoesToTheChapterHomeAndGivesMultiTouchBack) {
    enterRunning();
    ASSERT_TRUE(QfTouchDispatcher::sharedManager()->isMultiTouchEnable());
    root->keyBackClicked();
    frames(16);
    ASSERT_NE(layer->getPauseMenu()->getQuitButton(), nullptr);
    tap(layer->getPauseMenu()->getQuitButton());
    frames(40);
    EXPECT_EQ(manager()->getPauseCount(), 0);
    // The chapter home's loading state, or past it where the package has no loading screen.
    EXPECT_TRUE(root->getCurrentProgramState() == 4 || root->getCurrentProgramState() == 5);
    EXPECT_EQ(QfMapKit::getInt(root->getCurrentProgramStateUserInfo(), "targetMenuState", -1), 1);
    EXPECT_EQ(QfMapKit::getString(root->getCurrentProgramStateUserInfo(), "curChapterID"), kChapter);
    EXPECT_FALSE(QfTouchDispatcher::sharedManager()->isMultiTouchEnable());
}

TEST_F(PauseScreenTest, MissingNodesAreLoggedAndSkipped) {
    // A scene file with the scene node alone: no HUD, no word panel, no flight targets, no popup parent.
    scene("TbHiddenObjectLayer.ccb",
          R"({ node: { type: "CCNode", props: { name: "root", contentSize: [960, 720, 0, 0] },
        children: [ { type: "CCNode", props: { name: "objNode", contentSize: [960, 720, 0, 0],
                      anchorPoint: [0.5, 0.5], position: [480, 360, 0, 0, 0] } } ] } })");
    enter();
    const gametest::Log warnings = reports();
    EXPECT_NE(std::find(warnings.begin(), warnings.end(),
                        "node \"particleNode\" not found in TbHiddenObjectLayer.ccb: its part is skipped"),
              warnings.end());
    frames(kStartAnimFrames);
    ASSERT_FALSE(manager()->getIsGamePaused());

    // Finds fly without word cell; the key object's popup goes under the layer itself and still pauses.
    while (TbHiddenGameObject* object = firstShown()) {
        const engine::RefPtr<TbHiddenGameObject> held(object);
        tap(object);
        frames(20);
        EXPECT_EQ(object->getParent(), nullptr) << object->getID();
        if (manager()->getIsGamePaused() && layer->getKeyMenu()) layer->getKeyMenu()->hideMenu(true);
        frames(20);
        ASSERT_FALSE(manager()->getIsGamePaused());
    }
    EXPECT_EQ(manager()->getGameState(), kTbHOGameStateFinished);
    tapAt(100, 100);
    pinch(100, 300);
    root->keyBackClicked();
    postBackground();
}

}  // namespace
}  // namespace hoscreen

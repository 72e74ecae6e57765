// The title screen from the sample game's scene files and texts on frames of the real director, with a
// real profile store under the save, the design data of the sample game, the trusted clock on test
// sources and a root scene that records the program states asked for (and drops the screen at once, as
// leaving the state would, so that the buttons' handlers run on a screen that is going away). Driven
// through injected touches, the back key's notification and frames.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "QfAudioEngine/QfSoundEventManager.h"
#include "engine/director.h"
#include "engine/jni_helper.h"
#include "engine/label.h"
#include "engine/scheduler.h"
#include "foundation/AutoClassManager.h"
#include "foundation/QfGLView.h"
#include "foundation/QfMapKit.h"
#include "foundation/QfNodeKit.h"
#include "foundation/QfNotificationCenter.h"
#include "foundation/QfValue.h"
#include "framework/GameStateManager.h"
#include "framework/RealtimeClock.h"
#include "framework/RootScene.h"
#include "game/core/TbCommonPopupMenu.h"
#include "game/core/TbGameSaveManager.h"
#include "game/core/TbGameStateManager.h"
#include "game/core/TbRootScene.h"
#include "game/core/TbTitleLayer.h"
#include "game/core/natru/TapticBtn.h"
#include "game/game_test_support.h"
#include "game/hiddenobject/TbHiddenObjectManager.h"
#include "platform/VantorWrapper.h"
#include "support/image_fixtures.h"
#include "support/jvm.h"
#include "support/touch_injector.h"
#include "toolkit/nodes/QfLabel.h"
#include "toolkit/scene_loader_support.h"
#include "toolkit/scenefiles/RapidCCB.h"
#include "toolkit/ui/QfTouchDispatcher.h"
#include "toolkit/ui/QfUIButton.h"

namespace {

using gametest::kFrame;
using gametest::RecordingSounds;

namespace fs = std::filesystem;
using Log = std::vector<std::string>;

// The game's root scene with only the notification drain scheduled. It records each program state asked
// for ("state" or "state curChapterID=... targetMenuState=...") and takes the screen off at once.
class RecordingRoot : public TbRootScene {
  public:
    static RecordingRoot* createInstance() { return qfCreateInstance<RecordingRoot>(); }
    bool init() override {
        if (!engine::Scene::init()) return false;
        getScheduler()->scheduleUpdate(QfNotificationCenter::sharedManager(), 0, false);
        return true;
    }
    void goToProgramState(int state, QfMap* userInfo) override {
        std::string entry = std::to_string(state);
        if (userInfo && !userInfo->empty())
            entry += " curChapterID=" + QfMapKit::getString(userInfo, "curChapterID") +
                     " targetMenuState=" + std::to_string(QfMapKit::getInt(userInfo, "targetMenuState", -1));
        states.push_back(entry);
        if (screen) screen->removeFromParent();
        screen = nullptr;
    }
    Log states;
    engine::Node* screen = nullptr;
};

std::string textOf(engine::Node* node) {
    auto* label = dynamic_cast<engine::Label*>(node);
    return label ? label->getString() : "<no label>";
}

class TitleScreenTest : public qftest::SceneFileTest {
  protected:
    void SetUp() override {
        SceneFileTest::SetUp();
        engine::Director::getInstance()->setOpenGLView(
            QfGLView::createWithRect("title", engine::Rect(0, 0, 960, 720)));
        for (const auto& entry : fs::directory_iterator(fs::path(QF_SAMPLE_RESOURCES)))
            if (entry.path().extension() == ".plist")
                write(entry.path().filename().string(), qftest::readFixture(entry.path()));
        for (const char* stem : {"TbTitleLayer", "TbMummificationLock", "TbCommonPopupMenu"})
            scene(std::string(stem) + ".ccb", qftest::readFixture(fs::path(QF_SAMPLE_RESOURCES) / ".." /
                                                                  "scenes" / (std::string(stem) + ".json")));
        for (const char* image : {"bg_title.png", "ui_button.png", "title_lock.png", "popup_common_bg.png"})
            dir.write(image, qftest::encodePng(8, 8, std::vector<unsigned char>(8 * 8 * 4, 160), 4));
        RealtimeClock::setSecondsSinceBootSource([this] { return boot; });
        RealtimeClock::setNetworkTimeSource([this] { return device + (boot - 5000.0); });
        RealtimeClock::setSystemTimeSource([this] { return device + (boot - 5000.0); });
        RealtimeClock::setNetworkTimeRequest([] {});

        openProfile();
        AutoClassManager* classes = AutoClassManager::sharedManager();
        classes->registerAutoClass("GameStateManager",
                                   []() -> engine::Ref* { return TbGameStateManager::createInstance(); });
        classes->registerAutoClass("RootScene",
                                   []() -> engine::Ref* { return RecordingRoot::createInstance(); });
        classes->registerAutoClass("QfSoundEventManager",
                                   []() -> engine::Ref* { return RecordingSounds::createInstance(); });
        RapidCCB::registerClass(
            "TapticBtn", [] { return natru::TapticBtn::create(); }, natru::TapticBtn::onCCBCreated);
        ASSERT_TRUE(GameStateManager::sharedManager()->autoCreateProfile());
        root = dynamic_cast<RecordingRoot*>(RootScene::sharedManager());
        ASSERT_NE(root, nullptr);
        engine::Director::getInstance()->runWithScene(root);
        frames(1);
    }

    // A new title on the scene, as the root scene builds it for program state 1.
    TbTitleLayer* makeTitle() {
        if (root->screen) root->screen->removeFromParent();
        TbTitleLayer* title = TbTitleLayer::layerWithUserInfo(QfMap::create());
        if (!title) return nullptr;
        root->addChild(title);
        root->screen = title;
        frames(1);
        return title;
    }
    void frames(int count) {
        for (int i = 0; i < count; ++i) engine::Director::getInstance()->runFrame(kFrame);
    }
    void seconds(float s) { frames(static_cast<int>(s / kFrame + 0.5f)); }
    void tap(engine::Node* node) {
        ASSERT_NE(node, nullptr);
        const engine::Size size = node->getContentSize();
        const engine::Vec2 p =
            TouchInjector::toScreen(node->convertToWorldSpace(engine::Vec2(size.width / 2, size.height / 2)));
        touches.tap(p.x, p.y);
    }
    void backKey() {
        QfNotificationCenter::sharedManager()->postNotification(RootScene::kKeyPadBackClickedNotification,
                                                                nullptr, nullptr);
    }
    static Log takePlayed() {
        Log taken;
        taken.swap(static_cast<RecordingSounds*>(QfSoundEventManager::sharedManager())->played);
        return taken;
    }
    Log takeStates() {
        Log taken;
        taken.swap(root->states);
        return taken;
    }
    static TbCommonPopupMenu* message() { return TbCommonPopupMenu::sharedManager(); }
    static std::string messageLabel(const char* name) {
        return textOf(QfNodeKit::getChildByName(message()->getMenuNode(), name, true));
    }
    static TbGameSaveManager* save() { return TbGameSaveManager::sharedManager(); }

    RecordingRoot* root = nullptr;
    TouchInjector touches{false};
    double device = 1700000000.0;
    double boot = 5000.0;
};

// Both halves of the bottom take half the visible width at the fixed height; the start label ends at the
// right edge of its half, the mode's label starts at the left edge of its own.
TEST_F(TitleScreenTest, TheBottomButtonsTakeHalfTheScreenEach) {
    TbTitleLayer* title = makeTitle();
    ASSERT_NE(title, nullptr);
    struct Case {
        engine::Node* button;
        float labelX;
    };
    for (const Case& c : {Case{title->getStartButton(), 480}, Case{title->getMummificationButton(), 0}}) {
        ASSERT_NE(c.button, nullptr);
        EXPECT_EQ(c.button->getContentSize(), engine::Size(480, 106));
        auto* label = dynamic_cast<engine::Label*>(QfNodeKit::getChildByName(c.button, "label", true));
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->getPosition(), engine::Vec2(c.labelX, 53));
        EXPECT_EQ(label->getDimensions(), engine::Size(480, 106));
    }
    EXPECT_EQ(textOf(QfNodeKit::getChildByName(title->getStartButton(), "label", true)), "Tap to start");
}

// The start button's three ways forward, by where the save's first-run tutorial stopped: never started,
// the first round; stopped inside it, the chapter home on its task menu; finished (or a step the title
// does not know), chapter selection. A tap, so each plays the start sound first.
TEST_F(TitleScreenTest, TheStartButtonGoesWhereTheTutorialStopped) {
    struct Case {
        const char* step;
        const char* state;
    } cases[] = {
        {"", "6"},
        {"hiddenObj", "4 curChapterID=mainCH1 targetMenuState=2"},
        {"taskMenu", "4 curChapterID=mainCH1 targetMenuState=2"},
        {"countdownTask", "4 curChapterID=mainCH1 targetMenuState=2"},
        {"selectSceneMenu", "4 curChapterID=mainCH1 targetMenuState=2"},
        {"finishedTutorial", "2"},
        {"challengeModeRewardTutorial", "2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.step);
        save()->setCurTutorialStep(c.step);
        TbTitleLayer* title = makeTitle();
        ASSERT_NE(title, nullptr);
        takePlayed();
        tap(title->getStartButton());
        EXPECT_EQ(takeStates(), Log{c.state});
        EXPECT_EQ(takePlayed(), Log{"sfx_enter_scene"});
        EXPECT_EQ(root->screen, nullptr);
        frames(1);
    }
}

// A new save: the upgrade sets up the player, and the first round is prepared from scratch (its key
// object not found, no score, the scene and the chapter open) and played in tutorial mode without hints.
TEST_F(TitleScreenTest, ANewSaveStartsTheFirstRoundInTutorialMode) {
    ASSERT_EQ(save()->getGameSaveVersion(), 0);
    save()->setSceneKeyObjectUnlocked("ch1_ho1_main", "33");
    save()->setSceneTotalScore("ch1_ho1_main", 500);
    TbHiddenObjectManager* round = TbHiddenObjectManager::sharedManager();
    round->setShouldShowHints(true);
    round->setIsTutorial(false);

    TbTitleLayer* title = makeTitle();
    ASSERT_NE(title, nullptr);
    tap(title->getStartButton());
    EXPECT_EQ(takeStates(), Log{"6"});
    EXPECT_EQ(save()->getGameSaveVersion(), save()->getLastGameSaveVersion());
    EXPECT_EQ(save()->getMaxEnergy(), 30);
    EXPECT_FALSE(save()->getSceneKeyObjectUnlocked("ch1_ho1_main", "33"));
    EXPECT_EQ(save()->getSceneTotalScore("ch1_ho1_main"), 0);
    EXPECT_TRUE(save()->getSceneUnlocked("ch1_ho1_main"));
    EXPECT_TRUE(save()->getIsChapterUnlocked("mainCH1"));
    EXPECT_TRUE(save()->getIsUnlockChapterAnimShowed("mainCH1"));
    EXPECT_EQ(round->getSceneName(), "ch1_ho1_main");
    EXPECT_EQ(round->getChapterID(), "mainCH1");
    EXPECT_TRUE(round->getIsTutorial());
    EXPECT_FALSE(round->getShouldShowHints());
}

// Stopped at the countdown tutorial the second round is played again: its key object, its opening and its
// score go and the energy is topped up to its maximum before the chapter home opens. Stopped at another step
// the save is left as it is.
TEST_F(TitleScreenTest, OnlyTheCountdownStepRewindsTheSecondRound) {
    struct Case {
        const char* step;
        bool rewound;
    };
    for (const Case& c : {Case{"taskMenu", false}, Case{"countdownTask", true}}) {
        SCOPED_TRACE(c.step);
        save()->gameSaveUpdate();
        save()->setCurTutorialStep(c.step);
        save()->setSceneKeyObjectUnlocked("ch1_ho2_main", "59");
        save()->setSceneUnlocked("ch1_ho2_main", true);
        save()->setSceneTotalScore("ch1_ho2_main", 9000);
        save()->setEnergy(3);
        TbTitleLayer* title = makeTitle();
        ASSERT_NE(title, nullptr);
        tap(title->getStartButton());
        EXPECT_EQ(takeStates(), Log{"4 curChapterID=mainCH1 targetMenuState=2"});
        EXPECT_EQ(save()->getSceneKeyObjectUnlocked("ch1_ho2_main", "59"), !c.rewound);
        EXPECT_EQ(save()->getSceneUnlocked("ch1_ho2_main"), !c.rewound);
        EXPECT_EQ(save()->getSceneTotalScore("ch1_ho2_main"), c.rewound ? 0 : 9000);
        EXPECT_EQ(save()->getEnergy(), c.rewound ? save()->getMaxEnergy() : 3);
        frames(1);
    }
    // The refill tops up: energy above the maximum stays.
    save()->setCurTutorialStep("countdownTask");
    save()->setEnergy(save()->getMaxEnergy() + 8);
    TbTitleLayer* title = makeTitle();
    ASSERT_NE(title, nullptr);
    tap(title->getStartButton());
    EXPECT_EQ(save()->getEnergy(), save()->getMaxEnergy() + 8);
    frames(1);
}

// Until task "ch1_s2_mn2" is done the mode's button shows the locked message with its one button and
// changes no state; once it is done the button opens the mode.
TEST_F(TitleScreenTest, TheMummificationButtonIsLockedUntilItsTaskIsDone) {
    TbTitleLayer* title = makeTitle();
    ASSERT_NE(title, nullptr);
    takePlayed();
    tap(title->getMummificationButton());
    EXPECT_EQ(takePlayed(), Log{"btn_click"});
    EXPECT_TRUE(takeStates().empty());
    ASSERT_TRUE(message()->getIsShowingMenu());
    EXPECT_EQ(messageLabel("title"), "Not yet");
    EXPECT_EQ(messageLabel("content"), "Finish \"Organs and natron\" to open the mummification mode.");
    EXPECT_EQ(message()->getButtonOne()->getTitleForState(QfUIButton::State::Normal), "OK");
    EXPECT_FALSE(message()->getButtonTwo()->isVisible());
    EXPECT_EQ(message()->getButtonOneTarget(), title);
    EXPECT_TRUE(message()->getButtonOneNotification().empty());
    frames(8);
    tap(message()->getButtonOne());
    frames(8);
    EXPECT_FALSE(message()->getIsShowingMenu());
    EXPECT_TRUE(takeStates().empty());

    save()->setTaskState("ch1_s2_mn2", TbTitleLayer::kTaskDone);
    tap(title->getMummificationButton());
    EXPECT_EQ(takeStates(), Log{"8"});
    EXPECT_FALSE(message()->getIsShowingMenu());
}

// The back key asks whether to quit (cancelling answers to the title); with the common message open it
// only closes it; then it asks again.
TEST_F(TitleScreenTest, TheBackKeyAsksToQuitOrClosesTheOpenMessage) {
    TbTitleLayer* title = makeTitle();
    ASSERT_NE(title, nullptr);
    backKey();
    ASSERT_TRUE(message()->getIsShowingMenu());
    EXPECT_EQ(messageLabel("title"), "Leave the workshop?");
    EXPECT_EQ(message()->getButtonOneNotification(), TbRootScene::kTbQuitAppNotification);
    EXPECT_EQ(message()->getButtonTwoNotification(), "kQuitAppCancel");
    EXPECT_EQ(message()->getButtonTwoTarget(), title);
    frames(8);

    backKey();
    EXPECT_FALSE(message()->getIsShowingMenu());
    frames(8);
    EXPECT_FALSE(message()->getIsShowingMenu());

    backKey();
    EXPECT_TRUE(message()->getIsShowingMenu());
    EXPECT_TRUE(takeStates().empty());
}

// The first title a save sees stores the trusted time as its first start; later titles keep it.
TEST_F(TitleScreenTest, TheFirstTitleStoresTheFirstStartTime) {
    ASSERT_LT(save()->getInitGameTime(), 0);
    const double first = RealtimeClock::sharedManager()->getRealTime();
    ASSERT_NE(makeTitle(), nullptr);
    EXPECT_DOUBLE_EQ(save()->getInitGameTime(), first);
    boot += 3600;
    ASSERT_NE(makeTitle(), nullptr);
    EXPECT_DOUBLE_EQ(save()->getInitGameTime(), first);
}

// The lock sits on the mode's button until its opening has been shown. It opens 2.5 s after a title
// appears with task "ch1_s2_mn2" done, once per save: later titles come without it.
TEST_F(TitleScreenTest, TheLockOpensOnceAfterItsTaskIsDone) {
    TbTitleLayer* locked = makeTitle();
    ASSERT_NE(locked, nullptr);
    engine::Node* lock = locked->getLockNode();
    ASSERT_NE(lock, nullptr);
    EXPECT_EQ(lock->getParent(), locked->getMummificationButton());
    EXPECT_EQ(lock->getPosition(), engine::Vec2(240, 53));
    seconds(4.0f);
    EXPECT_FALSE(save()->getMummificationLockAnimShowed());
    EXPECT_EQ(QfNodeKit::getChildByName(lock, "lock", true)->getOpacity(), 255);

    save()->setTaskState("ch1_s2_mn2", TbTitleLayer::kTaskDone);
    TbTitleLayer* opening = makeTitle();
    ASSERT_NE(opening, nullptr);
    ASSERT_NE(opening->getLockNode(), nullptr);
    engine::Node* sprite = QfNodeKit::getChildByName(opening->getLockNode(), "lock", true);
    seconds(2.25f);
    EXPECT_FALSE(save()->getMummificationLockAnimShowed());
    EXPECT_EQ(sprite->getOpacity(), 255);
    seconds(0.5f);
    EXPECT_TRUE(save()->getMummificationLockAnimShowed());
    seconds(1.0f);
    EXPECT_LT(sprite->getOpacity(), 255);

    TbTitleLayer* later = makeTitle();
    ASSERT_NE(later, nullptr);
    EXPECT_EQ(later->getLockNode(), nullptr);
    EXPECT_EQ(QfNodeKit::getChildByName(later->getMummificationButton(), "lockRoot", true), nullptr);
}

// The analytics events of the progress reached are reported each time the title appears; the start and
// privacy buttons report theirs, the privacy button allowing the bridge's takeover first.
TEST_F(TitleScreenTest, AnalyticsFollowTheProgressAndTheButtons) {
    QFTEST_REQUIRE_JVM();
    const char* const java = "com/quillfen/QfPortableGameClient/Vantor/VantorWrapper";
    auto takeCalls = [java] {
        return engine::JniHelper::callStaticStringMethod(java, "takeRecordedCalls", "()Ljava/lang/String;")
            .value_or("<no Java>");
    };
    auto reported = [](const std::string& calls, const char* event) {
        return calls.find(std::string("reportAppEvent(\"") + event + "\"") != std::string::npos;
    };
    const char* progress[] = {"ppa_tutorialCompleted", "ppa_rotatePuzzle", "ppa_starCH1HO2"};

    TbTitleLayer* fresh = makeTitle();
    ASSERT_NE(fresh, nullptr);
    takeCalls();
    fresh->layerDidAppear(false);
    std::string calls = takeCalls();
    for (const char* event : progress) EXPECT_FALSE(reported(calls, event)) << event;

    save()->setFinishedTutorialStep("finishedTutorial");
    save()->setTaskState("ch1_s2_mn1", TbTitleLayer::kTaskDone);
    save()->setSceneTotalScore("ch1_ho2_main", 1000000);
    TbTitleLayer* title = makeTitle();
    ASSERT_NE(title, nullptr);
    takeCalls();
    for (int appearance = 0; appearance < 2; ++appearance) {
        title->layerDidAppear(false);
        calls = takeCalls();
        for (const char* event : progress) EXPECT_TRUE(reported(calls, event)) << event << " " << appearance;
    }

    VantorWrapper::getInstance()->setShouldShowTakeover(false);
    tap(title->getPrivacyButton());
    EXPECT_TRUE(reported(takeCalls(), "privacypolicy"));
    EXPECT_TRUE(VantorWrapper::getInstance()->getShouldShowTakeover());
    tap(title->getStartButton());
    EXPECT_TRUE(reported(takeCalls(), "pressToStart"));
}

// The two operations nothing calls yet: skipping the tutorial marks it wholly done as after a played
// first round, and the tutorial's "titleScreen" end starts the first round.
TEST_F(TitleScreenTest, SkippingTheTutorialMarksItDone) {
    TbTitleLayer* title = makeTitle();
    ASSERT_NE(title, nullptr);
    title->skipTutorial(nullptr, nullptr, QfUIControlEventTouchUpInside);
    for (const char* step : {"hiddenObj", "taskMenu", "countdownTask", "finishedTutorial", "selectSceneMenu"})
        EXPECT_TRUE(save()->getFinishedTutorialStep(step)) << step;
    EXPECT_EQ(save()->getCurTutorialStep(), "finishedTutorial");
    EXPECT_EQ(save()->getSceneTotalScore("ch1_ho1_main"), 128000);
    EXPECT_TRUE(save()->getSceneKeyObjectUnlocked("ch1_ho1_main", "33"));
    EXPECT_TRUE(save()->getSceneUnlocked("ch1_ho1_main"));
    EXPECT_TRUE(takePlayed().empty());
    tap(title->getStartButton());
    EXPECT_EQ(takeStates(), Log{"2"});

    TbTitleLayer* other = makeTitle();
    ASSERT_NE(other, nullptr);
    QfMap* info = QfMap::create();
    info->insert("tutoName", QfValue::create(std::string("somethingElse")));
    engine::RefPtr<QfNotification> elsewhere(
        QfNotification::create("kTutorialDidFinishedNotification", nullptr, info));
    other->handleTutorialDidFinished(elsewhere.get());
    EXPECT_TRUE(takeStates().empty());
    QfMap* titleInfo = QfMap::create();
    titleInfo->insert("tutoName", QfValue::create(std::string("titleScreen")));
    engine::RefPtr<QfNotification> finished(
        QfNotification::create("kTutorialDidFinishedNotification", nullptr, titleInfo));
    other->handleTutorialDidFinished(finished.get());
    EXPECT_EQ(takeStates(), Log{"6"});
    EXPECT_TRUE(TbHiddenObjectManager::sharedManager()->getIsTutorial());
}

}  // namespace

// The main road of the sample game played through touches and frames on the real root scene: a new
// player's title, the first-run tutorial's round to its result, the chapter home with its opening
// dialogue, the task tutorial into the first task and its washing game, the task's reward, the countdown
// tutorial's wait bought off and collected; then a new process on the same profile, whose title goes
// straight to the chapter home and whose save holds all of it.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>
#include <thread>

#include "chapter_screens_fixture.h"
#include "engine/random.h"
#include "engine/scheduler.h"
#include "foundation/QfNodeKit.h"
#include "foundation/QfVectorKit.h"
#include "framework/QfPreloadManager.h"
#include "game/core/TbDialogueManager.h"
#include "game/core/TbDialogueMenu.h"
#include "game/core/TbTitleLayer.h"
#include "game/core/TbTutorialManager.h"
#include "game/hiddenobject/TbHiddenObjectKeyMenu.h"
#include "game/hiddenobject/TbHiddenObjectLayer.h"
#include "game/hiddenobject/TbHiddenObjectManager.h"
#include "game/tasks/TbMiniGameScreens.h"
#include "game/tasks/TbSelectTaskMenu.h"
#include "game/tasks/TbTaskManager.h"
#include "game/tasks/TbTaskRewardMenu.h"
#include "game/tasks/TbWashBodyMenu.h"
#include "toolkit/nodes/QfLabel.h"

namespace {

using gametest::kFrame;
using gametest::Log;

constexpr int kTitleState = 1;
constexpr int kRoundState = 7;
constexpr const char* kScene = "ch1_ho1_main";
constexpr const char* kWashTask = "ch1_s1_mn1";
constexpr const char* kWaitTask = "ch1_s1_mn2";

class MainRoadTest : public chaptertest::ChapterScreensTest {
  protected:
    void SetUp() override {
        ChapterScreensTest::SetUp();
        installScenes({"GameStartAnim", "ani_", "Mummification_ThanksForPlay"});
        TbMiniGameScreens::install();
        listen = [this] {
            // As the framework's root scene schedules it: the loading screens wait for the preloader.
            engine::Director::getInstance()->getScheduler()->scheduleUpdate(QfPreloadManager::sharedManager(),
                                                                            0, false);
            record(TbTutorialManager::kTutorialDidFinishedNotification, [](QfNotification* n) {
                return "tutorial " + QfMapKit::getString(n->userInfo, TbTutorialManager::kTutoNameKey);
            });
            record(TbTaskManager::kTaskManagerRewardMenuDidHide, [](QfNotification* n) {
                return "reward " + QfMapKit::getString(n->userInfo, TbTaskManager::kTaskIDKey);
            });
        };
    }
    void TearDown() override {
        if (QfPreloadManager::hasInstance())
            engine::Director::getInstance()->getScheduler()->unscheduleUpdate(
                QfPreloadManager::sharedManager());
        TbTaskManager::setGameMenuFactory({});
        ChapterScreensTest::TearDown();
    }

    // Frames until the state's screen is on and nothing more is asked for. A loading state on the way
    // waits for the preloader's workers, so the number of frames varies; null after a minute.
    template <class Layer>
    Layer* reach(int state) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < deadline) {
            frames(1);
            auto* layer = dynamic_cast<Layer*>(root->getCurLayer());
            if (layer && root->getCurrentProgramState() == state && root->getNextProgramState() == 0 &&
                !root->getLastLayer())
                return layer;
            std::this_thread::yield();
        }
        return nullptr;
    }
    // The title at rest, its start button tapped.
    void startFromTitle() {
        root->goToFirstProgramState();
        auto* title = reach<TbTitleLayer>(kTitleState);
        ASSERT_NE(title, nullptr);
        for (int i = 0; i < 200 && title->getNumberOfRunningActions() > 0; ++i) frames(1);
        tap(title->getStartButton());
    }

    static TbTutorialManager* tutorials() { return TbTutorialManager::sharedManager(); }
    static std::string tutorial() { return tutorials()->getCurrentShowingTutorialId(); }
    static std::string stepName() {
        TbTutorialStep* step = tutorials()->getCurTutorialStep();
        return step ? step->getCCBName() : "<none>";
    }
    static engine::Node* stepButton(int index) {
        TbTutorialStep* step = tutorials()->getCurTutorialStep();
        engine::Node* overlay = step ? step->getRootNode() : nullptr;
        return overlay ? QfNodeKit::getChildByName(overlay, "button_" + std::to_string(index), true)
                       : nullptr;
    }
    // The overlay's button tapped (the step named first), and time for what it starts.
    void tapStep(const std::string& ccb, int index = 0, int after = 40) {
        ASSERT_EQ(stepName(), ccb);
        engine::Node* button = stepButton(index);
        ASSERT_NE(button, nullptr) << ccb;
        tap(button);
        frames(after);
    }
    // The dialogue on show tapped through to its end; its lines in order.
    Log readDialogue() {
        Log lines;
        for (int i = 0; i < 20; ++i) {
            TbDialogueMenu* menu = TbDialogueManager::sharedManager()->getCurDialogueMenu();
            if (!menu) break;
            lines.push_back(menu->getContent() ? menu->getContent()->getString() : "");
            tap(menu->getNextButton());
            frames(20);
        }
        return lines;
    }
    // Two fingers spread or closed around the middle of the window.
    void pinch(float fromGap, float toGap) {
        auto at = [](float x) { return TouchInjector::toScreen(engine::Vec2(x, 360)); };
        const engine::Vec2 left = at(480 - fromGap / 2);
        engine::Vec2 right = at(480 + fromGap / 2);
        touches.begin(1, left.x, left.y);
        touches.begin(2, right.x, right.y);
        for (int i = 1; i <= 4; ++i) {
            right = at(480 - fromGap / 2 + fromGap + (toGap - fromGap) * i / 4);
            touches.move(2, right.x, right.y);
        }
        touches.end(2, right.x, right.y);
        touches.end(1, left.x, left.y);
        frames(2);
    }
    // A finger from the middle of one node to the middle of another in steps of at most 8 points.
    void drag(engine::Node* from, engine::Node* to) {
        ASSERT_NE(from, nullptr);
        ASSERT_NE(to, nullptr);
        auto middle = [](engine::Node* node) {
            engine::Node* button = QfNodeKit::getChildByName(node, "button", true);
            engine::Node* area = button ? button : node;
            const engine::Size size = area->getContentSize();
            return area->convertToWorldSpace(engine::Vec2(size.width / 2, size.height / 2));
        };
        const engine::Vec2 a = middle(from);
        const engine::Vec2 b = middle(to);
        const int steps = std::max(1, static_cast<int>(std::ceil(a.distance(b) / 8.0f)));
        engine::Vec2 p = TouchInjector::toScreen(a);
        touches.begin(1, p.x, p.y);
        for (int i = 1; i <= steps; ++i) {
            p = TouchInjector::toScreen(a + (b - a) * (static_cast<float>(i) / steps));
            touches.move(1, p.x, p.y);
        }
        touches.end(1, p.x, p.y);
        frames(2);
    }
    // The visible popup menu node's close button on the root scene (the level-up popup), tapped.
    bool closeTopPopup() {
        for (engine::Node* child : root->getChildren())
            if (child->getName() == "menuNode" && child->isVisible())
                if (engine::Node* close = QfNodeKit::getChildByName(child, "closeButton", true)) {
                    tap(close);
                    frames(20);
                    return true;
                }
        return false;
    }

    static TbHiddenObjectManager* round() { return TbHiddenObjectManager::sharedManager(); }
    static TbTaskManager* tasks() { return TbTaskManager::sharedManager(); }

    void playTutorialRound();
    void playWash();
};

void MainRoadTest::playTutorialRound() {
    auto* layer = reach<TbHiddenObjectLayer>(kRoundState);
    ASSERT_NE(layer, nullptr);
    frames(4);
    ASSERT_TRUE(round()->getIsTutorial());
    EXPECT_EQ(round()->getSceneName(), kScene);
    EXPECT_FALSE(readDialogue().empty());
    tapStep("TbTutorialHiddenObjectGame_1.ccb");
    tapStep("TbTutorialHiddenObjectGame_2.ccb");
    ASSERT_EQ(stepName(), "TbTutorialHiddenObjectGame_ZoomIn.ccb");
    pinch(100, 220);
    ASSERT_EQ(stepName(), "TbTutorialHiddenObjectGame_ZoomOut.ccb");
    pinch(200, 90);
    tapStep("TbTutorialHiddenObjectGame_Hints.ccb");
    tapStep("TbTutorialHiddenObjectGame_3.ccb");
    // Free play: the rest by taps on the panel's objects, the key object's popup closed.
    for (int guard = 0; guard < 12; ++guard) {
        TbHiddenGameObject* next = nullptr;
        for (int slot = 0; slot < TbHiddenObjectManager::kDisplaySlots && !next; ++slot)
            next = round()->getDisplayedObject(slot);
        if (!next) break;
        const engine::RefPtr<TbHiddenGameObject> held(next);
        tap(next);
        frames(40);
        if (layer->getKeyMenu() && layer->getKeyMenu()->getIsShowingMenu()) {
            tap(layer->getKeyMenu()->getCloseButton());
            frames(20);
        }
    }
    EXPECT_EQ(round()->getRemainingObjects(), 0);
    // The result and its count-up; the first round's level-up popup closed, then the tutorial's last two
    // overlays lead to the chapter home.
    frames(static_cast<int>(17.0f / kFrame));
    EXPECT_TRUE(closeTopPopup());
    tapStep("TbTutorialHiddenObjectGame_Popup_5.ccb", 1);
    tapStep("TbTutorialSelectScene_5.ccb", 0, 2);
}

// The washing game played as a player would: pots whose water still fits under the meter's mark poured
// on the body, then confirm; its closing line read and the task's reward popup closed.
void MainRoadTest::playWash() {
    auto* wash = dynamic_cast<TbWashBodyMenu*>(tasks()->getCurrentGameMenu());
    ASSERT_NE(wash, nullptr);
    frames(4);
    EXPECT_EQ(readDialogue().size(), 1u) << "the game's opening line";
    frames(4);
    ASSERT_EQ(tasks()->getCurrentGameState(), kMiniGameStatePlaying);
    EXPECT_TRUE(tutorial().empty()) << "nothing over the game: " << stepName();
    engine::Node* body = QfNodeKit::getChildByName(wash->getMenuNode(), "bodyTarget", true);
    for (int guard = 0; guard < 20; ++guard) {
        std::string pot;
        for (const char* name : {"jar_1", "jar_2", "jar_3"})
            if (pot.empty() && wash->getCurrentAmount() + wash->amountOf(name) <= wash->getTargetAmount())
                pot = name;
        if (pot.empty()) break;
        const int before = wash->getCurrentAmount();
        drag(QfNodeKit::getChildByName(wash->getMenuNode(), pot, true), body);
        ASSERT_GT(wash->getCurrentAmount(), before) << pot;
        frames(12);
    }
    EXPECT_GT(wash->getCurrentAmount(), 0);
    EXPECT_TRUE(tutorial().empty()) << stepName();
    tap(QfNodeKit::getChildByName(wash->getMenuNode(), "confirmButton", true));
    frames(4);
    EXPECT_EQ(readDialogue().size(), 1u) << "the game's closing line";
    frames(40);
    TbTaskRewardMenu* reward = tasks()->getTaskRewardMenu();
    ASSERT_NE(reward, nullptr);
    EXPECT_EQ(tasks()->getCurrentGameState(), kMiniGameStateReward);
    EXPECT_EQ(textOf(reward->getRewardLabel()), "+" + std::to_string(reward->getGainEnergy()));
    tap(reward->getCloseButton());
    frames(40);
}

TEST_F(MainRoadTest, ANewPlayerPlaysTheMainRoadAndTheSaveKeepsIt) {
    start();
    engine::seedSharedRandomEngine(20261228u);
    startFromTitle();
    playTutorialRound();
    if (HasFatalFailure()) return;
    EXPECT_TRUE(save()->getFinishedTutorialStep("hiddenObj"));
    const int score = save()->getSceneTotalScore(kScene);
    EXPECT_GE(score, data()->getSceneStarRequireScore(kScene, 0));
    EXPECT_EQ(save()->getSceneLastStar(kScene), 1);

    // The chapter home and its opening dialogue; the task tutorial points at the task list, unlocks the
    // first task with the round's star and starts it.
    auto* home = reach<TbMainMenuLayer>(chaptertest::kHomeState);
    ASSERT_NE(home, nullptr);
    frames(12);
    EXPECT_EQ(readDialogue().size(), 3u);
    EXPECT_TRUE(save()->getChapterStartActionShowed("mainCH1"));
    ASSERT_EQ(tutorial(), "taskMenu");
    tapStep("TbTutorialTaskMenu_1.ccb");
    EXPECT_EQ(home->getMenuState(), TbMainMenuLayer::kSelectTaskMenuState);
    ASSERT_NE(dynamic_cast<TbSelectTaskMenu*>(home->getCurrentMenu()), nullptr);
    EXPECT_EQ(save()->getTaskState(kWashTask), 0);
    tapStep("TbTutorialTaskMenu_2.ccb");
    EXPECT_EQ(save()->getTaskState(kWashTask), 1) << "unlocked with the round's star";
    EXPECT_EQ(save()->getChapterUsableStar("mainCH1"), 0);
    const int energy = save()->getEnergy();
    const int exp = save()->getPlayerExp();
    tapStep("TbTutorialTaskMenu_3.ccb", 0, 2);
    EXPECT_TRUE(save()->getFinishedTutorialStep("taskMenu"));

    playWash();
    if (HasFatalFailure()) return;
    EXPECT_EQ(save()->getTaskState(kWashTask), 2);
    EXPECT_EQ(take(), (Log{"tutorial hiddenObj", "tutorial taskMenu", "reward ch1_s1_mn1"}));
    const int gained = save()->getEnergy() - energy;
    EXPECT_GE(gained, 2);
    EXPECT_LE(gained, 4);
    EXPECT_EQ(save()->getPlayerExp(), exp + TbTaskManager::kCompletionExp);

    // With the second task open the countdown tutorial starts it, buys its wait off (free while the
    // tutorial runs) and collects it.
    ASSERT_EQ(tutorial(), "countdownTask");
    // The list shows what is open now: the finished task gone, the one it opened in its place.
    auto* list = dynamic_cast<TbSelectTaskMenu*>(home->getCurrentMenu());
    ASSERT_NE(list, nullptr);
    EXPECT_TRUE(list->getIsShowingMenu());
    ASSERT_NE(list->getTaskList(), nullptr);
    EXPECT_EQ(list->getTaskList()->size(), 1u);
    EXPECT_EQ(QfVectorKit::getString(list->getTaskList(), 0, ""), kWaitTask);
    EXPECT_EQ(textOf(list->getSlot(1), "name"), "Dry the body");
    const int gems = save()->getGamePoint();
    tapStep("TbTutorialTaskCountDown_1.ccb");
    EXPECT_EQ(save()->getTaskState(kWaitTask), 3);
    EXPECT_GT(tasks()->getTaskCountDownRemainTime(kWaitTask), 0);
    tapStep("TbTutorialTaskCountDownIdle.ccb");
    EXPECT_EQ(save()->getTaskState(kWaitTask), 4);
    tapStep("TbTutorialTaskCountDown_3.ccb");
    EXPECT_EQ(save()->getTaskState(kWaitTask), 2);
    EXPECT_EQ(save()->getGamePoint(), gems);
    EXPECT_EQ(save()->getCurTutorialStep(), "countdownTask");
    EXPECT_EQ(tutorial(), "selectSceneMenu") << "the next tutorial takes over";
    EXPECT_EQ(take(), (Log{"tutorial countdownTask"}));

    // A new process: the title goes straight to the chapter home's task list, where the next tutorial
    // picks up; nothing done is played again.
    const int level = save()->getPlayerLevel();
    const int energyBefore = save()->getEnergy();
    const int expBefore = save()->getPlayerExp();
    restart();
    EXPECT_EQ(save()->getSceneTotalScore(kScene), score);
    EXPECT_EQ(save()->getTaskState(kWashTask), 2);
    EXPECT_EQ(save()->getTaskState(kWaitTask), 2);
    EXPECT_EQ(save()->getCurTutorialStep(), "countdownTask");
    for (const char* step : {"hiddenObj", "taskMenu", "countdownTask"})
        EXPECT_TRUE(save()->getFinishedTutorialStep(step)) << step;
    EXPECT_EQ(save()->getPlayerLevel(), level);
    EXPECT_EQ(save()->getPlayerExp(), expBefore);
    EXPECT_EQ(save()->getEnergy(), energyBefore);
    EXPECT_EQ(save()->getGamePoint(), gems);

    startFromTitle();
    home = reach<TbMainMenuLayer>(chaptertest::kHomeState);
    ASSERT_NE(home, nullptr);
    frames(12);
    EXPECT_EQ(root->getStateHistory(), std::deque<int>({1, 4, 5})) << "no round on the way";
    EXPECT_EQ(home->getCurChapterID(), "mainCH1");
    EXPECT_EQ(home->getMenuState(), TbMainMenuLayer::kSelectTaskMenuState);
    EXPECT_EQ(TbDialogueManager::sharedManager()->getCurDialogueMenu(), nullptr) << "no opening dialogue";
    EXPECT_EQ(tutorial(), "selectSceneMenu");
    // The chapter's design data is loaded again: the saved score gives its star.
    EXPECT_EQ(save()->getSceneTotalScore(kScene), score);
    EXPECT_EQ(save()->getSceneLastStar(kScene), 1);
    EXPECT_EQ(save()->getChapterUsableStar("mainCH1"), 0) << "the star stays spent on the first task";
    EXPECT_EQ(take(), Log{});
}

}  // namespace

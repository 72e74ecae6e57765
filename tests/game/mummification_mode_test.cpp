// The mummification mode: its manager's sums, faults and ending; its screen's stage and full-embalming
// runs on the sample design data and scene, each game reporting to the mode; the language of the main
// game restored on every way back; and the actions the mode runs let go, also when their last holder
// lets go inside their own callback.

#include <climits>
#include <limits>
#include <string>
#include <vector>

#include "foundation/Localization.h"
#include "foundation/QfMapKit.h"
#include "foundation/QfValue.h"
#include "game/tasks/TbMummificationDayBar.h"
#include "game/tasks/TbMummificationLayer.h"
#include "mini_game_fixture.h"

namespace {

using gametest::Log;
using minigametest::MiniGameTest;
using minigametest::PlayMenu;
using Names = std::vector<std::string>;
using Faults = TbMummificationFaults;

const char* const kGood = "ani_mummification_ending_good.ccb";
const char* const kBad = "ani_mummification_ending_bad.ccb";
const char* const kFat = "ani_mummification_ending_fat.ccb";

// The game's root scene recording the program states asked for instead of entering them.
class RecordingRoot : public gametest::TestRoot {
  public:
    static RecordingRoot* createInstance() { return qfCreateInstance<RecordingRoot>(); }
    void goToProgramState(int state, QfMap* /*userInfo*/) override { states.push_back(state); }
    std::vector<int> states;
};

TEST(MummificationRules, TheEndingComesFromTheFaultsAndThePercentage) {
    Faults none;
    Faults heart;
    heart.removedHeart = true;
    Faults jar;
    jar.mismatchedJar = true;
    Faults dried;
    dried.wrongDehydration = true;
    Faults amulets;
    amulets.wrongAmuletsOrder = true;
    Faults fat;
    fat.overWrapped = true;
    Faults fatHeart = heart;
    fatHeart.overWrapped = true;
    struct Case {
        int score, max;
        Faults faults;
        const char* ending;
    };
    const Case cases[] = {
        {69, 100, none, kBad},     {70, 100, none, kGood},     {100, 100, none, kGood},
        {0, 0, none, kBad},        {5, 0, none, kBad},         {-5, -1, none, kBad},
        {INT_MAX, 1, none, kGood}, {INT_MIN, 1, none, kBad},   {100, 100, heart, kBad},
        {100, 100, jar, kBad},     {100, 100, dried, kBad},    {100, 100, amulets, kBad},
        {0, 100, fat, kFat},       {100, 100, fatHeart, kFat},
    };
    for (const Case& c : cases)
        EXPECT_STREQ(TbMummificationManager::endingCCB(c.score, c.max, c.faults), c.ending)
            << c.score << "/" << c.max;
    EXPECT_EQ(TbMummificationManager::scorePercentage(279, 400), 69);
    EXPECT_EQ(TbMummificationManager::scorePercentage(0, 0), 0);
    EXPECT_EQ(TbMummificationManager::scorePercentage(INT_MAX, 1), INT_MAX);

    // The day bar's arithmetic: 75 s is day 2, half gone; odd clocks read as the first moment.
    EXPECT_EQ(TbMummificationDayBar::layoutForUsedTime(75, 200).day, 2);
    EXPECT_FLOAT_EQ(TbMummificationDayBar::layoutForUsedTime(75, 200).barWidth, 100);
    for (float odd :
         {-3.0f, std::numeric_limits<float>::quiet_NaN(), -std::numeric_limits<float>::infinity()}) {
        EXPECT_EQ(TbMummificationDayBar::layoutForUsedTime(odd, 200).day, 0);
        EXPECT_FLOAT_EQ(TbMummificationDayBar::layoutForUsedTime(odd, 200).barWidth, 0.1f);
    }
}

class ModeTest : public MiniGameTest {
  protected:
    void SetUp() override {
        MiniGameTest::SetUp();
        installScenes({"MummificationLayer", "TbTitleLayer"});
        const auto base = registerMore;
        registerMore = [base] {
            if (base) base();
            AutoClassManager::sharedManager()->registerAutoClass(
                "RootScene", []() -> engine::Ref* { return RecordingRoot::createInstance(); });
        };
    }
    // The mode's screen on the root scene, the main game in English.
    void openMode() {
        startGames();
        save()->setMainGameLanguage("en");
        Localization::sharedManager()->setCurrentLanguage("en");
        layer = TbMummificationLayer::layerWithUserInfo(nullptr);
        ASSERT_NE(layer, nullptr);
        ASSERT_NE(layer->getSceneRoot(), nullptr);
        root->addChild(layer, 0);
        frames(1);
        played();
        take();
    }
    engine::Node* button(const char* name) {
        return QfNodeKit::getChildByName(layer->getSceneRoot(), name, true);
    }
    std::vector<int>& states() { return static_cast<RecordingRoot*>(root)->states; }
    // The mode's current game shown and playing: it scores, its verdict is tapped away.
    void playModeGame(int score) {
        frames(1);
        PlayMenu* game = modeMenu();
        ASSERT_NE(game, nullptr);
        ASSERT_EQ(mode()->getCurrentGameState(), kMiniGameStatePlaying);
        game->finish(score);
        ASSERT_TRUE(tapSceneButton(game, score * 10 >= game->getMaxScore() * 7
                                             ? "ani_mummification_result_good"
                                             : "ani_mummification_result_bad"));
        frames(2);
    }

    TbMummificationLayer* layer = nullptr;
};

// Its own singleton beside the task manager's. The start turns the mode on at the given time and clears
// the sums and every fault; the clock only goes forward.
TEST_F(ModeTest, TheManagerKeepsTheModesClockSumsAndFaults) {
    startGames();
    ASSERT_NE(mode(), nullptr);
    EXPECT_NE(static_cast<TbTaskManager*>(mode()), tasks());
    EXPECT_FALSE(mode()->getIsMummificationMode());
    EXPECT_EQ(mode()->getMummificationEndCCB(), kBad) << "nothing scored of nothing";

    mode()->startMummification(12.5f);
    mode()->addMummificationScore(7);
    mode()->addMummificationMaxScore(10);
    mode()->setMummificationOverWrapped(true);
    mode()->setMummificationRemovedHeart(true);
    mode()->setMummificationMismatchedJar(true);
    mode()->setMummificationWrongDehydration(true);
    mode()->setMummificationWrongAmuletsOrder(true);
    mode()->updateMummification(2.5f);
    mode()->updateMummification(-100.0f);
    mode()->updateMummification(std::numeric_limits<float>::quiet_NaN());
    EXPECT_TRUE(mode()->getIsMummificationMode());
    EXPECT_FLOAT_EQ(mode()->getMummificationUsedTime(), 15.0f);
    EXPECT_EQ(mode()->getMummificationEndCCB(), kFat);

    mode()->startMummification(std::numeric_limits<float>::quiet_NaN());
    EXPECT_FLOAT_EQ(mode()->getMummificationUsedTime(), 0.0f);
    EXPECT_EQ(mode()->getMummificationScore(), 0);
    EXPECT_EQ(mode()->getMummificationMaxScore(), 0);
    EXPECT_FALSE(mode()->getMummificationOverWrapped() || mode()->getMummificationRemovedHeart() ||
                 mode()->getMummificationMismatchedJar() || mode()->getMummificationWrongDehydration() ||
                 mode()->getMummificationWrongAmuletsOrder());
    mode()->addMummificationScore(70);
    mode()->addMummificationMaxScore(100);
    EXPECT_EQ(mode()->getMummificationEndCCB(), kGood);
}

// A stage button plays its one task in the mode; the last game's report turns the mode off. A stage
// button pressed while the task is still current starts nothing but resets the sums and faults. A
// program call without a button starts nothing.
TEST_F(ModeTest, AStageButtonPlaysOneStage) {
    openMode();
    layer->mummificationButtonOnClick(nullptr, nullptr, QfUIControlEventTouchUpInside);
    EXPECT_FALSE(mode()->getIsMummificationMode());

    tap(button("purificationButton"));
    EXPECT_EQ(played(), Names{"btn_click"});
    EXPECT_TRUE(mode()->getIsMummificationMode());
    EXPECT_EQ(take(), (Log{"screen Mummification-Wash #0 mummification", "initGame config"}));
    frames(1);
    mode()->setMummificationRemovedHeart(true);
    mode()->addMummificationScore(5);
    layer->mummificationButtonOnClick(button("cleansingButton"), nullptr, QfUIControlEventTouchUpInside);
    EXPECT_FALSE(mode()->getMummificationRemovedHeart());
    EXPECT_EQ(mode()->getMummificationScore(), 0);
    EXPECT_EQ(mode()->getCurrentTaskID(), "Mummification-Wash");
    EXPECT_EQ(take(), (Log{"start Mummification-Wash"}));

    modeMenu()->finish(80);
    ASSERT_TRUE(tapSceneButton(modeMenu(), "ani_mummification_result_good"));
    EXPECT_FALSE(mode()->getIsMummificationMode());
    EXPECT_EQ(mode()->getMummificationScore(), 80);
    EXPECT_EQ(mode()->getMummificationMaxScore(), 100);
    EXPECT_EQ(mode()->getMummificationEndCCB(), kGood);
    EXPECT_EQ(save()->getTaskState("Mummification-Wash"), 0) << "the mode changes no task state";
    EXPECT_EQ(take(), (Log{"end Mummification-Wash"}));
}

// The full-step button queues every other stage in list order and plays them as one embalming; the
// ending follows the score against the maximum and the faults the games set.
TEST_F(ModeTest, TheWholeEmbalmingEndsGoodBadOrFat) {
    openMode();
    struct Case {
        int scores[4];
        void (TbMummificationManager::*fault)(bool);
        const char* ending;
    };
    const Case cases[] = {
        {{100, 100, 100, 100}, nullptr, kGood},
        {{100, 100, 70, 10}, nullptr, kGood},  // 70 percent
        {{100, 100, 69, 10}, nullptr, kBad},
        {{100, 100, 100, 100}, &TbMummificationManager::setMummificationRemovedHeart, kBad},
        {{100, 100, 100, 100}, &TbMummificationManager::setMummificationWrongDehydration, kBad},
        {{100, 100, 100, 100}, &TbMummificationManager::setMummificationOverWrapped, kFat},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ending);
        tap(button("fullStepButton"));
        ASSERT_TRUE(mode()->getIsMummificationMode());
        EXPECT_EQ(mode()->getTaskQueue()->size(), 3u);
        for (int game = 0; game < 4; ++game) {
            // A fault the second game commits.
            if (c.fault && game == 1) (mode()->*c.fault)(true);
            playModeGame(c.scores[game]);
        }
        EXPECT_FALSE(mode()->getIsMummificationMode());
        EXPECT_EQ(mode()->getMummificationMaxScore(), 400);
        EXPECT_EQ(mode()->getMummificationEndCCB(), c.ending);
        const Log log = take();
        const Log screens = {log[0], log[4], log[8], log[12]};
        EXPECT_EQ(screens, (Log{"screen Mummification-Wash #0 mummification",
                                "screen Mummification-Organs #0 mummification",
                                "screen Mummification-Natron #0 mummification",
                                "screen Mummification-Wrap #0 mummification"}));
    }
    EXPECT_TRUE(tasks()->getRunningActions()->empty());
    EXPECT_TRUE(mode()->getRunningActions()->empty());
}

// Back to the main game in its own language: by the back button and by the back key, after a language
// button made another current. A mode game on screen takes the key first: it pauses when playing.
TEST_F(ModeTest, EveryWayOutRestoresTheMainGamesLanguage) {
    openMode();
    tap(button("zhHanSButton"));
    EXPECT_EQ(Localization::sharedManager()->getCurrentLanguage(), "zh-Hans");
    tap(button("backButton"));
    EXPECT_EQ(Localization::sharedManager()->getCurrentLanguage(), "en");

    tap(button("zhHanTButton"));
    EXPECT_EQ(Localization::sharedManager()->getCurrentLanguage(), "zh-Hant");
    layer->handleKeyBackClicked();
    EXPECT_EQ(Localization::sharedManager()->getCurrentLanguage(), "en");
    EXPECT_EQ(states(), (std::vector<int>{9, 1, 9, 1}));

    tap(button("dehydrationButton"));
    frames(2);
    ASSERT_EQ(mode()->getCurrentGameState(), kMiniGameStatePlaying);
    layer->handleKeyBackClicked();
    EXPECT_EQ(mode()->getCurrentGameState(), kMiniGameStatePaused);
    ASSERT_NE(modeMenu()->getPauseMenu(), nullptr);
    frames(12);
    layer->handleKeyBackClicked();
    EXPECT_EQ(mode()->getCurrentGameState(), kMiniGameStatePaused);
    EXPECT_EQ(states().size(), 4u);

    // Quit from the pause popup: the mode goes off, and the key leaves again.
    tap(modeMenu()->getPauseMenu()->getQuitButton());
    frames(12);
    EXPECT_FALSE(mode()->getIsMummificationMode());
    Localization::sharedManager()->setCurrentLanguage("zh-Hans");
    layer->handleKeyBackClicked();
    EXPECT_EQ(Localization::sharedManager()->getCurrentLanguage(), "en");
    EXPECT_EQ(states().back(), 1);
}

// A mode game quit from its pause popup ends the mode: a chapter task started next reports to the task
// manager and completes with its reward.
TEST_F(ModeTest, AfterAQuitChapterTasksReportToTheTaskManager) {
    openMode();
    tap(button("wrappingButton"));
    frames(2);
    modeMenu()->pauseButtonOnClick(nullptr, nullptr, QfUIControlEventNone);
    frames(12);
    tap(modeMenu()->getPauseMenu()->getQuitButton());
    frames(12);
    EXPECT_FALSE(mode()->getIsMummificationMode());
    EXPECT_EQ(mode()->getCurrentTaskID(), "");
    EXPECT_TRUE(mode()->getTaskQueue()->empty());
    take();

    tasks()->startTask("g_plain");
    frames(1);
    ASSERT_NE(menu(), nullptr);
    EXPECT_FALSE(menu()->getIsMummification());
    menu()->finish();
    EXPECT_EQ(take(),
              (Log{"screen g_plain #0", "initGame config", "start g_plain", "end g_plain", "completed"}));
    EXPECT_NE(tasks()->getTaskRewardMenu(), nullptr);
    EXPECT_EQ(save()->getTaskState("g_plain"), 2);
}

// The mode's manager owns what it runs: an action is let go when it ends, also when the last other
// holder lets go inside the action's own end callback; an action outliving the manager ends quietly.
TEST_F(ModeTest, TheModeLetsGoOfItsActions) {
    startGames();
    const engine::RefPtr<QfMap> dict(QfMap::create());
    dict->insert("action", QfValue::create(std::string("ShowCCBWithBtn")));
    dict->insert("ccbName", QfValue::create(std::string("ani_mummification_result_bad.ccb")));
    engine::RefPtr<TbMiniGameAction> held(TbMiniGameAction::miniGameActionWithDict(dict.get()));
    ASSERT_NE(held, nullptr);
    held->setEndCallbackName("done");
    QfNotificationCenter::sharedManager()->addObserver(
        &observer,
        [&held](QfNotification* n) {
            if (QfMapKit::getString(n->userInfo, TbMiniGameAction::kCallbackNameKey) == "done")
                held = nullptr;
        },
        TbMiniGameAction::kActionCallbackNotification, nullptr);
    mode()->runMiniGameAction(root, held.get());
    EXPECT_EQ(mode()->getRunningActions()->size(), 1u);
    frames(1);  // the autorelease pool drained: the test and the manager hold it
    engine::Node* scene = QfNodeKit::getChildByName(root, "ani_mummification_result_bad", false);
    ASSERT_NE(scene, nullptr);
    tap(QfNodeKit::getChildByName(scene, "button", true));
    EXPECT_EQ(held, nullptr);
    EXPECT_TRUE(mode()->getRunningActions()->empty());

    engine::RefPtr<TbMiniGameAction> outliving(TbMiniGameAction::miniGameActionWithDict(dict.get()));
    mode()->runMiniGameAction(root, outliving.get());
    frames(1);
    TbMummificationManager::releaseManager();
    frames(1);
    scene = QfNodeKit::getChildByName(root, "ani_mummification_result_bad", false);
    ASSERT_NE(scene, nullptr);
    tap(QfNodeKit::getChildByName(scene, "button", true));
    EXPECT_TRUE(outliving->isEnded());
    EXPECT_EQ(outliving->getOwner(), nullptr);
}

}  // namespace

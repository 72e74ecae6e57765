// The challenge, lightning and torch rounds of the playing screen: a challenge played by taps and lost on
// time with its chest result (unlocking, opening at once for gems with the balance checked again at the
// confirmation, all slots taken), a challenge failed in its first round, the start blocker, the lightning
// overlay's flashes and the torch light's wandering.

#include <algorithm>
#include <cmath>

#include "engine/clipping_node.h"
#include "engine/director.h"
#include "ho_screen_fixture.h"

namespace {

constexpr const char* kChapter2 = "mainCH2";
constexpr const char* kChallengeScene = "ch2_ho2_challenge";  // also a lightning round
constexpr const char* kTorchScene = "ch2_ho1_main";

int framesFor(float seconds) {
    return static_cast<int>(std::ceil(seconds / gametest::kFrame));
}

TEST(HoModesRules, EndingTextAndInstantPrice) {
    const struct {
        int completed;
        const char* image;
    } endings[] = {{0, "ending_text_01.png"}, {1, "ending_text_01.png"}, {2, "ending_text_01.png"},
                   {3, "ending_text_02.png"}, {5, "ending_text_02.png"}, {6, "ending_text_03.png"}};
    for (const auto& e : endings)
        EXPECT_EQ(TbHiddenObjectLayer::challengeEndingImage(e.completed, 6), e.image) << e.completed;
    // Half the time cost, rounded up.
    const struct { int cost, price; } prices[] = {{30, 15}, {20, 10}, {25, 13}, {1, 1}, {0, 0}};
    for (const auto& p : prices) EXPECT_EQ(TbHiddenObjectLayer::instantOpenPrice(p.cost), p.price) << p.cost;
}

class ModesTest : public hoscreen::ScreenTest {
  protected:
    void SetUp() override {
        ScreenTest::SetUp();
        installScenes(
            {"TbChallengeResultMenu", "TbUseCurrencyMenu", "TbOpenLootBoxAnimation", "TbLootBoxItem"});
    }

    // A scene of the second chapter entered as the round (the first-run tutorial done), past its start
    // animation.
    void enterSecondChapter(const char* scene) {
        listen = [this] {
            record(TbHiddenObjectManager::kTbHOManager_GameEndNotification,
                   [](QfNotification*) { return std::string("end"); });
        };
        start();
        engine::seedSharedRandomEngine(hoscreen::kSeed);
        save()->setFinishedTutorialStep(TbTutorialManager::kFinishedTutorial);
        save()->setCurTutorialStep(TbTutorialManager::kFinishedTutorial);
        ASSERT_NE(data()->getChapterDataWithChapterID(kChapter2), nullptr);
        manager()->setIsTutorial(false);
        manager()->setChapterID(kChapter2);
        manager()->setSceneName(scene);
        ASSERT_NE(manager()->getSceneData(), nullptr) << scene;
        root->goToProgramState(TbHiddenObjectLayer::kProgramState, QfMap::create());
        for (int i = 0; i < 10 && !layer; ++i) {
            frames(1);
            layer = dynamic_cast<TbHiddenObjectLayer*>(root->getCurLayer());
        }
        ASSERT_NE(layer, nullptr);
        frames(hoscreen::kStartAnimFrames);
    }

    // The three shown objects found by taps, their flights flown.
    void completeRound() {
        for (int i = 0; i < TbHiddenObjectManager::kChallengeDisplaySlots; ++i) {
            TbHiddenGameObject* object = firstShown();
            ASSERT_NE(object, nullptr);
            const int round = manager()->getCurChallengeRound();
            tap(object);
            if (i + 1 < TbHiddenObjectManager::kChallengeDisplaySlots) {
                ASSERT_EQ(manager()->getCurChallengeRound(), round);
            }
            frames(8);
        }
        frames(40);
        ASSERT_FALSE(manager()->getGoToNextRoundAnimating());
    }
    // The running round's clock runs out.
    void runOutOfTime() {
        const float left =
            manager()->getMaxChallengeCountDownTime() - manager()->getCurChallengeCountDownTime();
        frames(framesFor(left) + 2);
        ASSERT_EQ(take(), gametest::Log{"end"});
    }

    engine::Node* container() const { return node("challengeResultContainer"); }
    engine::Node* inResult(const std::string& name) const {
        return container() ? QfNodeKit::getChildByName(container(), name, true) : nullptr;
    }
    bool shown(const std::string& name) const {
        engine::Node* n = inResult(name);
        return n && n->isVisible() && QfNodeKit::hasVisibleParents(n);
    }
    static bool showsImage(engine::Node* n, const std::string& image) {
        auto* sprite = dynamic_cast<QfSprite*>(n);
        return sprite && sprite->getTexture() &&
               sprite->getTexture() == engine::Director::getInstance()->getTextureCache()->addImage(image);
    }
    static size_t actionsOn(engine::Node* n) { return n ? n->getNumberOfRunningActions() : 0; }
    // Every slot holds a box, so the challenge's box finds none free.
    void fillEverySlot() {
        for (int slot = 1; slot <= TbGameSaveManager::kLootBoxSlotCount; ++slot)
            save()->setLootBoxIDForSlot(slot, "box_gold");
    }
};

// Three rounds completed by taps, the fourth lost on time: a silver box in the first free slot, its
// waiting time's price, and unlocking it from the result.
TEST_F(ModesTest, AChallengeWonForThreeRoundsShowsItsBoxAndStartsUnlockingIt) {
    enterSecondChapter(kChallengeScene);
    if (!layer) return;
    ASSERT_TRUE(manager()->getIsChallenge());
    EXPECT_TRUE(node("challengeCounterContainer")->isVisible());
    for (int round = 1; round <= 3; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        completeRound();
        EXPECT_EQ(manager()->getCurChallengeRound(), round);
        for (int wave = 1; wave <= 6; ++wave)
            EXPECT_EQ(node("challengeWaveNode_" + std::to_string(wave))->isVisible(), wave <= round) << wave;
    }
    played();
    runOutOfTime();
    EXPECT_EQ(manager()->getChallengeRewardLootBoxID(), "box_silver");
    EXPECT_EQ(manager()->getChallengeRewardLootBoxSlot(), 1);
    EXPECT_EQ(save()->getLootBoxIDForSlot(1), "box_silver");

    ASSERT_NE(inResult("lootBoxNode"), nullptr) << "the won result is built into its container";
    EXPECT_EQ(inResult("failText"), nullptr);
    EXPECT_TRUE(showsImage(inResult("result"), "ending_text_02.png"));
    for (int i = 1; i <= 6; ++i) {
        engine::Node* slot = inResult("sapphire_" + std::to_string(i));
        ASSERT_NE(slot, nullptr);
        EXPECT_EQ(QfNodeKit::getChildByName(slot, "sapphire", true)->isVisible(), i <= 3) << i;
    }
    EXPECT_TRUE(showsImage(inResult("lootBox_base"), "chest_open_lv2_base.png"));
    EXPECT_TRUE(showsImage(inResult("lootBox_cover"), "chest_open_lv2_cover.png"));
    // "play", not "fullBox": only the chest pops in.
    EXPECT_LT(inResult("lootBoxNode")->getScale(), 1.0f);
    EXPECT_FLOAT_EQ(inResult("lootBoxFull")->getScale(), 1.0f);
    EXPECT_FALSE(shown("lootBoxFull"));
    EXPECT_FALSE(shown("instantOpenButton"));
    EXPECT_TRUE(shown("startOpenButton"));
    // 3600 s cost 30 gems; opening at once costs half.
    EXPECT_EQ(textOf(inResult("gemOriCost")), "30");
    EXPECT_EQ(textOf(inResult("gemCost")), "15");

    // The box's collected sound follows 1.6333 s after the result.
    EXPECT_EQ(countOf(played(), "sfx_openBox_completed"), 0);
    frames(framesFor(1.5f));
    EXPECT_EQ(countOf(played(), "sfx_openBox_completed"), 0);
    frames(framesFor(0.2f));
    EXPECT_EQ(countOf(played(), "sfx_openBox_completed"), 1);

    EXPECT_EQ(save()->getLootBoxSlotCountDownEndTime(1), -1);
    save()->setShouldShowLootboxMenuNotification(false);
    tap(inResult("startOpenButton"));
    EXPECT_GT(save()->getLootBoxSlotCountDownEndTime(1), 0) << "the slot's countdown started";
    EXPECT_TRUE(layer->getBoxHandled());
    EXPECT_EQ(root->getNextProgramState(), 4);
    EXPECT_EQ(QfMapKit::getInt(root->getNextProgramStateUserInfo(), "targetMenuState", -1), 6);
    EXPECT_FALSE(save()->getShouldShowLootboxMenuNotification()) << "the box was handled here";
}

// No slot free: only the instant opening is offered. Too few gems change nothing; a balance spent while
// the confirmation shows is checked again and refused; with the gems the box opens by its ID.
TEST_F(ModesTest, AFullChallengeBoxOpensAtOnceOnlyWhileThePlayerHasTheGems) {
    enterSecondChapter(kChallengeScene);
    if (!layer) return;
    fillEverySlot();
    completeRound();
    runOutOfTime();
    EXPECT_EQ(manager()->getChallengeRewardLootBoxID(), "box_bronze");
    EXPECT_EQ(manager()->getChallengeRewardLootBoxSlot(), -1);
    EXPECT_TRUE(showsImage(inResult("result"), "ending_text_01.png"));
    EXPECT_FLOAT_EQ(inResult("lootBoxFull")->getScale(), 0.0f) << "the \"fullBox\" timeline";
    EXPECT_TRUE(shown("lootBoxFull"));
    EXPECT_TRUE(shown("instantOpenButton"));
    EXPECT_FALSE(shown("startOpenButton"));
    EXPECT_EQ(textOf(inResult("gemOriCost")), "20");
    EXPECT_EQ(textOf(inResult("gemCost")), "10");
    frames(framesFor(2));
    played();

    // Too few gems: nothing happens.
    save()->spendGamePoint(save()->getGamePoint());
    save()->addGamePoint(9);
    tap(inResult("instantOpenButton"));
    EXPECT_EQ(inResult("confirmButton"), nullptr) << "no confirmation";
    EXPECT_EQ(countOf(played(), "sfx_openBox_instantOpen"), 0);
    EXPECT_TRUE(shown("instantOpenButton"));
    EXPECT_FALSE(layer->getBoxHandled());

    // Enough when asked, not any more when confirmed.
    save()->addGamePoint(1);
    tap(inResult("instantOpenButton"));
    ASSERT_NE(inResult("confirmButton"), nullptr);
    EXPECT_EQ(countOf(played(), "sfx_openBox_instantOpen"), 1);
    EXPECT_EQ(textOf(inResult("amount")), "10");
    EXPECT_EQ(textOf(inResult("content")), "Spend 10 gems to finish now?");
    frames(framesFor(1));
    save()->spendGamePoint(5);
    tap(inResult("confirmButton"));
    EXPECT_EQ(save()->getGamePoint(), 5);
    EXPECT_FALSE(layer->getBoxHandled());
    EXPECT_TRUE(shown("instantOpenButton"));
    EXPECT_EQ(inResult("itemContainer"), nullptr) << "no chest opened";
    frames(framesFor(1));

    // With the gems: paid, opened by ID, its chest popup in the container.
    const engine::RefPtr<engine::Node> cover(inResult("lootBox_cover"));
    save()->addGamePoint(20);
    tap(inResult("instantOpenButton"));
    frames(framesFor(1));
    tap(inResult("confirmButton"));
    EXPECT_EQ(save()->getGamePoint(), 15);
    EXPECT_TRUE(layer->getBoxHandled());
    engine::Node* items = inResult("itemContainer");
    ASSERT_NE(items, nullptr) << "the chest popup";
    EXPECT_FALSE(cover->isVisible()) << "the chest on the result is open";
    EXPECT_FALSE(shown("instantOpenButton"));
    EXPECT_FALSE(shown("lootBoxFull"));
    for (int slot = 1; slot <= TbGameSaveManager::kLootBoxSlotCount; ++slot)
        EXPECT_EQ(save()->getLootBoxIDForSlot(slot), "box_gold") << "the slots are untouched";
    // Opened once: the button, were it pressed again, does nothing.
    const int gems = save()->getGamePoint();
    layer->challengeInstantOpenBoxButtonOnClick(nullptr, nullptr, QfUIControlEventTouchUpInside);
    EXPECT_EQ(save()->getGamePoint(), gems);
}

// Lost in the first round: the failure scene and its sound, no box, prices or sapphires; leaving works.
TEST_F(ModesTest, AChallengeLostInItsFirstRoundShowsTheFailureAndLeaves) {
    enterSecondChapter(kChallengeScene);
    if (!layer) return;
    played();
    runOutOfTime();
    EXPECT_EQ(manager()->getChallengeRewardLootBoxID(), "");
    EXPECT_EQ(countOf(played(), "sfx_failed"), 1);
    ASSERT_NE(inResult("failText"), nullptr);
    for (const char* name : {"result", "lootBoxNode", "sapphire_1", "gemCost", "startOpenButton"})
        EXPECT_EQ(inResult(name), nullptr) << name;
    for (int slot = 1; slot <= TbGameSaveManager::kLootBoxSlotCount; ++slot)
        EXPECT_EQ(save()->getLootBoxIDForSlot(slot), "");
    tap(inResult("nextBtn"));
    EXPECT_EQ(root->getNextProgramState(), 4);
    EXPECT_EQ(QfMapKit::getInt(root->getNextProgramStateUserInfo(), "targetMenuState", -1), 4);
}

TEST_F(ModesTest, AChallengeFailureCanBePlayedAgain) {
    enterSecondChapter(kChallengeScene);
    if (!layer) return;
    runOutOfTime();
    tap(inResult("playAgainBtn"));
    EXPECT_EQ(root->getNextProgramState(), TbHiddenObjectLayer::kProgramState);
    auto* next = dynamic_cast<QfUIButton*>(inResult("nextBtn"));
    ASSERT_NE(next, nullptr);
    EXPECT_FALSE(next->isEnabled()) << "leaving is off once the replay is asked for";
}

// A result scene without most of its nodes: each missing one is logged and skipped, and leaving works.
TEST_F(ModesTest, AResultSceneMissingItsNodesIsLoggedAndSkipped) {
    scene("TbChallengeResultMenu.ccb", R"({ node: { type: "CCNode", props: { name: "root" }, children: [
        { type: "CCButton", props: { name: "nextBtn", position: [480, 80, 0, 0, 0], frameNormal: ["", "ui_button.png"] } } ] } })");
    enterSecondChapter(kChallengeScene);
    if (!layer) return;
    completeRound();
    reports();
    runOutOfTime();
    const gametest::Log lines = reports();
    for (const char* name :
         {"result", "sapphire_1", "lootBoxNode", "gemCost", "startOpenButton", "playAgainBtn"}) {
        const bool logged = std::any_of(lines.begin(), lines.end(), [name](const std::string& line) {
            return line.find(std::string("\"") + name + "\"") != std::string::npos;
        });
        EXPECT_TRUE(logged) << name;
    }
    layer->challengeStartOpenBoxButtonOnClick(nullptr, nullptr, QfUIControlEventTouchUpInside);
    EXPECT_GT(save()->getLootBoxSlotCountDownEndTime(1), 0) << "the rules do not need the nodes";
    EXPECT_EQ(root->getNextProgramState(), 4);
}

// Until the start animation begins, a full-screen blocker takes every touch: none reaches the scene.
TEST_F(ModesTest, TheStartBlockerCoversTheWholeScreen) {
    enter();
    if (!layer) return;
    engine::Node* block = node("block");
    ASSERT_NE(block, nullptr);
    ASSERT_TRUE(block->isVisible());
    EXPECT_EQ(block->getContentSize(), engine::Size(960, 720));
    for (const engine::Vec2& at : {engine::Vec2(480, 360), engine::Vec2(20, 20), engine::Vec2(940, 700)}) {
        const engine::Vec2 p = TouchInjector::toScreen(at);
        touches.begin(1, p.x, p.y);
        EXPECT_EQ(layer->getActiveTouchCount(), 0u) << at.x << "," << at.y;
        touches.end(1, p.x, p.y);
    }
    frames(hoscreen::kStartAnimFrames);
    EXPECT_FALSE(block->isVisible());
    const engine::Vec2 p = TouchInjector::toScreen(engine::Vec2(480, 360));
    touches.begin(1, p.x, p.y);
    EXPECT_EQ(layer->getActiveTouchCount(), 1u);
    touches.end(1, p.x, p.y);
}

// Dark from the start; the first flash pair 3 s after the round is built, then dark pauses of 1 to 3 s.
TEST_F(ModesTest, LightningFlashesInPairsAfterDarkPauses) {
    // Entered without waiting for the start animation: the first delay includes it.
    listen = [] {};
    start();
    engine::seedSharedRandomEngine(hoscreen::kSeed);
    save()->setFinishedTutorialStep(TbTutorialManager::kFinishedTutorial);
    ASSERT_NE(data()->getChapterDataWithChapterID(kChapter2), nullptr);
    manager()->setIsTutorial(false);
    manager()->setChapterID(kChapter2);
    manager()->setSceneName(kChallengeScene);
    root->goToProgramState(TbHiddenObjectLayer::kProgramState, QfMap::create());
    for (int i = 0; i < 10 && !layer; ++i) {
        frames(1);
        layer = dynamic_cast<TbHiddenObjectLayer*>(root->getCurLayer());
    }
    ASSERT_NE(layer, nullptr);
    engine::Node* overlay = node("lightningNode");
    ASSERT_NE(overlay, nullptr);
    EXPECT_TRUE(overlay->isVisible());
    EXPECT_EQ(overlay->getOpacity(), TbHiddenObjectLayer::kLightningOpacity);

    // Seconds since the round was built; each check sits well inside its phase.
    int elapsed = 0;
    auto until = [&](float seconds) {
        const int target = framesFor(seconds);
        frames(target - elapsed);
        elapsed = target;
    };
    until(2.9f);
    EXPECT_EQ(overlay->getOpacity(), TbHiddenObjectLayer::kLightningOpacity) << "dark until 3 s";
    EXPECT_EQ(actionsOn(overlay), 0u);
    until(3.0f + 1.0f);  // fade out 0.5 s, wait 1 s
    EXPECT_EQ(overlay->getOpacity(), 0);
    until(3.0f + 1.7f);  // fade in 0.2 s
    EXPECT_GT(overlay->getOpacity(), 180);
    until(3.0f + 2.35f);  // fade out 0.5 s, wait 0.3 s
    EXPECT_EQ(overlay->getOpacity(), 0);
    until(3.0f + 2.95f);  // fade in 0.2 s, wait 0.5 s
    EXPECT_EQ(overlay->getOpacity(), TbHiddenObjectLayer::kLightningOpacity);
    EXPECT_GT(actionsOn(overlay), 0u);
    until(3.0f + 3.3f);
    EXPECT_EQ(actionsOn(overlay), 0u);
    // The dark pause before the next pair: 1 to 3 s, counting down.
    const float pause = layer->getLightningTimer();
    EXPECT_GT(pause, 0.8f);
    EXPECT_LE(pause, 3.0f);
    frames(framesFor(pause) + 2);
    EXPECT_GT(actionsOn(overlay), 0u) << "the next pair";
}

// The hole of light wanders for ever over the dark scene, at 200 points per second, within its range.
TEST_F(ModesTest, TheTorchLightWandersWithinItsRangeAtItsSpeed) {
    enterSecondChapter(kTorchScene);
    if (!layer) return;
    ASSERT_TRUE(manager()->getIsTorchMode());
    auto* torch = dynamic_cast<engine::ClippingNode*>(node("torchNode"));
    ASSERT_NE(torch, nullptr);
    EXPECT_TRUE(torch->isVisible());
    EXPECT_TRUE(torch->isInverted());
    engine::Node* light = torch->getStencil();
    ASSERT_NE(light, nullptr);
    EXPECT_FLOAT_EQ(light->getScale(), 10.0f);
    EXPECT_FALSE(node("lightningNode")->isVisible());

    engine::Vec2 last = light->getPosition();
    float travelled = 0, fastest = 0;
    int turns = 0;
    engine::Vec2 lastStep;
    for (int i = 0; i < framesFor(30); ++i) {
        frames(1);
        const engine::Vec2 now = light->getPosition();
        const engine::Vec2 step = now - last;
        fastest = std::max(fastest, step.length());
        travelled += step.length();
        if (step.length() > 0.01f && lastStep.length() > 0.01f &&
            std::fabs(step.x * lastStep.y - step.y * lastStep.x) > 0.01f * step.length() * lastStep.length())
            ++turns;
        ASSERT_LE(std::fabs(now.x), 480.0f);
        ASSERT_LE(std::fabs(now.y), 360.0f);
        lastStep = step;
        last = now;
    }
    EXPECT_LE(fastest, 200.0f * gametest::kFrame + 0.01f);
    EXPECT_GT(travelled, 200.0f * 25) << "it keeps moving, near its full speed";
    EXPECT_GE(turns, 3) << "to new points again and again";
}

}  // namespace

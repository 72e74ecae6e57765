// The mummification game (program state 10) on the sample game: built by the root scene, the intro
// dialogue, the fifteen steps played through by touches and frames, the hints, the result, and the
// states it leaves behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>

#include "engine/director.h"
#include "foundation/QfNodeKit.h"
#include "game/core/TbCommonPopupMenu.h"
#include "game/core/TbDialogueManager.h"
#include "game/game_screen_fixture.h"
#include "game/tasks/TbMiniGameAction.h"
#include "game/tasks/TbMummificationGameLayer.h"
#include "game/tasks/TbMummificationGameObject.h"
#include "game/tasks/TbMummificationManager.h"
#include "game/tasks/TbTaskManager.h"
#include "toolkit/ui/QfUIButton.h"

using engine::Vec2;

namespace {

bool contains(const gametest::Log& log, const std::string& text) {
    return std::find(log.begin(), log.end(), text) != log.end();
}
bool mentions(const gametest::Log& log, const std::string& part) {
    return std::any_of(log.begin(), log.end(),
                       [&part](const std::string& line) { return line.find(part) != std::string::npos; });
}

class MummificationGameTest : public gametest::GameScreenTest {
  protected:
    void SetUp() override {
        GameScreenTest::SetUp();
        installScenes({"Mummification_", "TbMummificationGameLayer", "TbDialogueMenu", "TbCommonPopupMenu",
                       "MummificationLayer"});
    }
    // Program state 10 as the mode enters it; the screen waits for its intro.
    void enterGame() {
        start();
        ASSERT_NE(data()->getChapterDataWithChapterID("mummification"), nullptr);
        root->goToProgramState(10, nullptr);
        frames(2);
        game = findGame();
        ASSERT_NE(game, nullptr);
        played();
    }
    TbMummificationGameLayer* findGame() const {
        for (engine::Node* child : root->getChildren())
            if (auto* layer = dynamic_cast<TbMummificationGameLayer*>(child)) return layer;
        return nullptr;
    }
    // The intro read to its end with the back key, as a player would tap through it.
    void finishIntro() {
        for (int i = 0; i < 50 && TbDialogueManager::sharedManager()->getCurDialogueMenu(); ++i) {
            game->handleKeyBackClicked();
            frames(8);
        }
        ASSERT_EQ(TbDialogueManager::sharedManager()->getCurDialogueMenu(), nullptr);
        frames(2);
    }
    engine::Node* node(const std::string& name) const { return QfNodeKit::getChildByName(game, name, true); }
    Vec2 at(const std::string& name) const {
        engine::Node* n = node(name);
        EXPECT_NE(n, nullptr) << name;
        return n ? middleOf(n) : Vec2();
    }
    void pick(const char* toolButton) {
        tap(node(toolButton));
        frames(1);
    }
    void press(const Vec2& p) { finger(&TouchInjector::begin, p); }
    void move(const Vec2& p) { finger(&TouchInjector::move, p); }
    void lift(const Vec2& p) { finger(&TouchInjector::end, p); }
    // A finger through the points, in moves of at most 8 points (held objects follow only a finger that
    // stays on them).
    void dragAlong(std::initializer_list<Vec2> points) {
        auto it = points.begin();
        Vec2 last = *it;
        press(last);
        for (++it; it != points.end(); ++it) {
            const int steps = std::max(1, static_cast<int>(std::ceil(last.distance(*it) / 8.0f)));
            for (int i = 1; i <= steps; ++i) {
                move(last + (*it - last) * (static_cast<float>(i) / steps));
                frames(1);
            }
            last = *it;
        }
        lift(last);
        frames(1);
    }
    // The pause after a completed step, then the next step's own start.
    void nextStep(int expected, bool playing = true) {
        frames(40);
        ASSERT_EQ(game->getGameProgress(), expected);
        ASSERT_EQ(game->isPlaying(), playing) << "step " << expected;
    }

    TbMummificationGameLayer* game = nullptr;
};

}  // namespace

// The root scene builds the screen for program state 10; it waits, not playing, for the intro dialogue of
// the mode's chapter, and the first step comes when the intro has been read.
TEST_F(MummificationGameTest, TheIntroStartsTheFirstStep) {
    enterGame();
    EXPECT_EQ(root->getCurrentProgramState(), 10);
    EXPECT_FALSE(game->isPlaying());
    EXPECT_EQ(game->getGameProgress(), kTbMummificationStepNone);
    ASSERT_NE(TbDialogueManager::sharedManager()->getCurDialogueMenu(), nullptr);
    // Touches before the start count nothing.
    tapAt(Vec2(480, 360));
    EXPECT_EQ(game->getMistakes(), 0);
    frames(64);
    EXPECT_FLOAT_EQ(game->getTimeLeft(), 300.0f);

    finishIntro();
    EXPECT_TRUE(game->isPlaying());
    EXPECT_EQ(game->getGameProgress(), kTbMummificationStepCleanAir);
    EXPECT_NE(node("cleanAir"), nullptr);
    EXPECT_LT(game->getTimeLeft(), 300.0f);
}

// The whole game by touches and frames: each step's tool and gesture on the sample scenes, the coaching
// texts as they slide in, the tool hint's finger after its delay, the scripted animations between steps,
// the jar hint panel that holds the input until it is closed, the choices of mask and coffin, and the
// result with three stars; the result's button leaves to the mode. The task manager's game state is
// never touched (the home screen's back key reads it), and the mode manager's state is given back.
TEST_F(MummificationGameTest, FifteenStepsPlayedThrough) {
    enterGame();
    const int taskState = TbTaskManager::sharedManager()->getCurrentGameState();
    const int modeState = TbMummificationManager::sharedManager()->getCurrentGameState();
    finishIntro();
    ASSERT_EQ(game->getGameProgress(), kTbMummificationStepCleanAir);
    reports();

    // cleanAir: the dialogue slides in with its text; after 3 s the finger points at the purifier.
    frames(8);
    EXPECT_EQ(textOf(node("dialogueLabel")), data()->praseLocalizedString("MU_DIALOGUE_INCENSE"));
    EXPECT_NEAR(node("dialogueNode")->getPositionY(), 0.0f, 0.01f);
    played();
    frames(96);
    EXPECT_TRUE(contains(played(), "sfx_autoHints"));
    EXPECT_TRUE(node("finger")->isVisible());
    EXPECT_EQ(node("finger")->getParent(), node("purifierBtn"));
    pick("purifierBtn");
    EXPECT_FALSE(node("finger")->isVisible());
    EXPECT_TRUE(game->getIsGameCompleted("cleanAir"));
    ASSERT_EQ(game->getGameProgress(), kTbMummificationStepWashBody);
    frames(20);
    EXPECT_EQ(TbMummificationManager::sharedManager()->getCurrentGameState(), kMiniGameStatePlaying);

    // washBody: towel strokes over the dirt. The dialogue stays 7.5 s, then the hint comes.
    frames(8 * 32);
    EXPECT_EQ(textOf(node("hintsLabel")), data()->praseLocalizedString("MU_HITNS_S5"));
    pick("towelBtn");
    dragAlong({at("dirt"), at("dirt") + Vec2(5, 0), at("dirt") + Vec2(10, 0)});
    nextStep(kTbMummificationStepRemoveBrain);

    // removeBrain: the hook turned around its centre, from the left over the top to the right.
    pick("hookBtn");
    EXPECT_TRUE(node("brain_hook")->isVisible());
    {
        const Vec2 c = node("hook")->getParent()->convertToWorldSpace(node("hook")->getPosition());
        dragAlong({c + Vec2(-100, 0), c + Vec2(-70, 70), c + Vec2(0, 100), c + Vec2(70, 70), c + Vec2(100, 0),
                   c + Vec2(70, 70), c + Vec2(0, 100), c + Vec2(-70, 70), c + Vec2(-100, 0)});
    }
    nextStep(kTbMummificationStepFillResin);

    // fillResin: the vessel tipped towards the head and held while it pours.
    pick("resinBtn");
    {
        const Vec2 c = node("resin")->getParent()->convertToWorldSpace(node("resin")->getPosition());
        press(c + Vec2(-100, 0));
        move(c + Vec2(-17, 98));
        frames(12);
        lift(c + Vec2(-17, 98));
        frames(1);
    }
    nextStep(kTbMummificationStepCutBody);

    // cutBody: one stroke of the knife; the cut shows.
    pick("knifeBtn");
    tapAt(at("cut"));
    EXPECT_TRUE(node("bodyCut")->isVisible());
    nextStep(kTbMummificationStepRemoveOrgan);

    // removeOrgan: the organ waits for the cut (a miss), then goes into the jar by hand.
    pick("handBtn");
    tapAt(at("organ"));
    EXPECT_EQ(game->getMistakes(), 1);
    pick("knifeBtn");
    tapAt(at("cutLine_1"));
    EXPECT_TRUE(game->isJarShown());
    frames(8);
    EXPECT_EQ(textOf(node("hintsLabel")), data()->praseLocalizedString("MU_HITNS_S17"));
    pick("handBtn");
    dragAlong({at("organ"), (at("organ") + at("jar")) / 2, at("jar")});
    nextStep(kTbMummificationStepCloseJar, false);

    // closeJar: the jar hint panel holds the input until its button closes it.
    EXPECT_TRUE(node("jarHintsBtn")->isVisible());
    ASSERT_NE(game->getJarHintAction(), nullptr);
    frames(8);
    EXPECT_FALSE(game->isPlaying());
    tap(QfNodeKit::getChildByName(node("Mummification_Jar_Hints"), "button", true));
    frames(2);
    EXPECT_TRUE(game->isPlaying());
    EXPECT_EQ(game->getJarHintAction(), nullptr);
    dragAlong({at("lid"), (at("lid") + at("jar")) / 2, at("jar")});
    nextStep(kTbMummificationStepRestore);

    // restore: the animations (not in the sample) end at once; two linen packets pushed in.
    pick("linenBtn");
    EXPECT_TRUE(node("restore_linen")->isVisible());
    for (int i = 0; i < 2; ++i)
        dragAlong({at("packet"), at("packet") + Vec2(0, 50), at("packet") + Vec2(0, 100)});
    EXPECT_TRUE(node("restore_2")->isVisible());
    nextStep(kTbMummificationStepRestoreEyes);

    // restoreEyes: the eyes into their place, any tool.
    dragAlong({at("eyes"), (at("eyes") + at("eyeHole")) / 2, at("eyeHole")});
    nextStep(kTbMummificationStepCloseCut);

    // closeCut: the finger points at the stitch, then at the resin once stitched.
    frames(100);
    EXPECT_EQ(node("finger")->getParent(), node("stitchBtn"));
    pick("stitchBtn");
    tapAt(at("closeCut_damage"));
    frames(100);
    EXPECT_EQ(node("finger")->getParent(), node("resinBtn"));
    pick("resinBtn");
    tapAt(at("closeCut_damage"));
    tapAt(at("closeCut_damage"));
    nextStep(kTbMummificationStepWrapping);

    pick("linenBtn");
    tapAt(at("wrap"));
    tapAt(at("wrap"));
    nextStep(kTbMummificationStepWrapResin);

    pick("resinBtn");
    tapAt(at("wrapResin"));
    tapAt(at("wrapResin"));
    nextStep(kTbMummificationStepPlaceMask);

    // placeMask and chooseCoffin: no tools; an option tapped twice is the choice.
    EXPECT_FALSE(node("towelBtn")->isVisible());
    EXPECT_EQ(game->getSelectedGameTool(), kTbGameToolNone);
    const Vec2 mask = at("option_2");
    tapAt(mask);
    tapAt(mask);
    EXPECT_EQ(game->getSelectedMask(), "mummification_surgery_mask_2.png");
    nextStep(kTbMummificationStepChooseCoffin);
    const Vec2 coffin = at("option_3");
    tapAt(coffin);
    tapAt(coffin);
    EXPECT_EQ(game->getSelectedCoffin(), "mummification_surgery_coffin_03.png");

    // end: one mistake and a full meter give three stars and the result.
    frames(40);
    EXPECT_EQ(game->getGameProgress(), kTbMummificationStepEnd);
    EXPECT_FALSE(game->isPlaying());
    EXPECT_EQ(game->getStars(), 3);
    ASSERT_TRUE(node("resultNode")->isVisible());
    EXPECT_EQ(textOf(node("resultMistake")), "1");
    EXPECT_EQ(textOf(node("result")), data()->praseLocalizedString("MU_RESULT_1") + "\n" +
                                          data()->praseLocalizedString("MU_RESULT_2_3"));
    for (const char* step :
         {"cleanAir", "washBody", "removeBrain", "fillResin", "cutBody", "removeOrgan", "closeJar", "restore",
          "restoreEyes", "closeCut", "wrapping", "wrapResin", "placeMask", "chooseCoffin"})
        EXPECT_TRUE(game->getIsGameCompleted(step)) << step;
    // The sample has no scenes for the animations: each is reported and passed over.
    EXPECT_TRUE(mentions(reports(), "Mummification_ani_salt.ccb"));
    EXPECT_EQ(TbTaskManager::sharedManager()->getCurrentGameState(), taskState);

    tap(node("confirmButton"));
    frames(2);
    EXPECT_EQ(root->getCurrentProgramState(), 8);
    frames(2);
    EXPECT_EQ(findGame(), nullptr);
    EXPECT_EQ(TbMummificationManager::sharedManager()->getCurrentGameState(), modeState);
    EXPECT_EQ(TbTaskManager::sharedManager()->getCurrentGameState(), taskState);
}

// A step whose scene file is missing is reported and passed over, so the game goes on to the next step
// instead of waiting for the clock.
TEST_F(MummificationGameTest, AMissingStepFileIsPassedOver) {
    std::filesystem::remove(std::filesystem::path(dir.path()) / "Mummification_WashBody.ccb");
    enterGame();
    finishIntro();
    reports();
    pick("purifierBtn");
    ASSERT_EQ(game->getGameProgress(), kTbMummificationStepWashBody);
    EXPECT_EQ(node("washBody"), nullptr);
    EXPECT_TRUE(mentions(reports(), "Mummification_WashBody.ccb"));
    nextStep(kTbMummificationStepRemoveBrain);
    EXPECT_TRUE(game->getIsGameCompleted("washBody"));
    EXPECT_NE(node("removeBrain"), nullptr);
}

// A held object is let go where the finger leaves it: a towel stroke that jumps off the dirt rubs nothing
// (the surgery mini-game keeps rubbing until the finger lifts).
TEST_F(MummificationGameTest, AHeldObjectIsLetGoOffIt) {
    enterGame();
    finishIntro();
    pick("purifierBtn");
    ASSERT_EQ(game->getGameProgress(), kTbMummificationStepWashBody);
    frames(20);
    pick("towelBtn");
    auto* dirt = dynamic_cast<TbMummificationGameObject*>(node("dirt"));
    ASSERT_NE(dirt, nullptr);
    press(at("dirt"));
    ASSERT_EQ(game->getHeldObject(), dirt);
    move(at("dirt") + Vec2(300, 0));
    EXPECT_EQ(game->getHeldObject(), nullptr);
    EXPECT_FALSE(dirt->getObjectCompleted());
    lift(at("dirt") + Vec2(300, 0));
}

// The back key: it reads the intro on, then asks before leaving; "BTN_ABORT" leaves to the mode, the
// second button stays. In closeJar it closes the hint panel first.
TEST_F(MummificationGameTest, TheBackKeyAsksBeforeLeaving) {
    enterGame();
    finishIntro();
    game->handleKeyBackClicked();
    frames(16);
    TbCommonPopupMenu* popup = TbCommonPopupMenu::sharedManager();
    ASSERT_TRUE(popup->getIsShowingMenu());
    EXPECT_EQ(popup->getButtonOneNotification(), TbMummificationGameLayer::kMummificationAbortNotification);
    game->handleKeyBackClicked();
    frames(16);
    EXPECT_FALSE(popup->getIsShowingMenu());
    EXPECT_EQ(root->getCurrentProgramState(), 10);

    game->handleKeyBackClicked();
    frames(16);
    tap(popup->getButtonOne());
    frames(4);
    EXPECT_EQ(root->getCurrentProgramState(), 8);
}

// Left alone, the meter runs empty (100 / 0.55 per second, before the clock's 300 s): the fail ending
// plays, no result is shown, and the screen goes back to the mode, giving the mode's game state back.
TEST_F(MummificationGameTest, AnEmptyMeterFailsWithoutAResult) {
    enterGame();
    const int modeState = TbMummificationManager::sharedManager()->getCurrentGameState();
    finishIntro();
    frames(180 * 32);
    EXPECT_EQ(root->getCurrentProgramState(), 10);
    EXPECT_GT(game->getPerfection(), 0.0f);
    frames(4 * 32);
    EXPECT_TRUE(mentions(reports(), "Mummification_ani_ending_fail.ccb"));
    EXPECT_FALSE(mentions(reports(), "Mummification_ani_ending_star"));
    EXPECT_EQ(root->getCurrentProgramState(), 8);
    frames(2);
    EXPECT_EQ(findGame(), nullptr);
    EXPECT_EQ(TbMummificationManager::sharedManager()->getCurrentGameState(), modeState);
}

// One frame long enough to take the meter from full through 50 to empty (a phone back from sleep) starts
// the pollution and still ends the game in that same frame.
TEST_F(MummificationGameTest, OneFrameThatEmptiesTheMeterEndsTheGame) {
    enterGame();
    finishIntro();
    const engine::RefPtr<TbMummificationGameLayer> keep(game);
    played();
    reports();
    game->update(200.0f);
    EXPECT_TRUE(contains(played(), "sfx_loading.ogg"));
    EXPECT_LT(game->getPerfection(), 0.0f);
    EXPECT_GT(game->getTimeLeft(), 0.0f);
    EXPECT_FALSE(game->isPlaying());
    EXPECT_EQ(game->getGameProgress(), kTbMummificationStepEnd);
    EXPECT_TRUE(mentions(reports(), "Mummification_ani_ending_fail.ccb"));
}

// The tutorials of the sample "TutorialData.plist": the first-run chain from its first step to
// "finishedTutorial" through every dialogue step and overlay (taps on its buttons in turn), a custom
// callback step, the refusals of showTutorial, abort (which takes the overlay away), and the chain resumed
// after a restart from the save in the real profile file.
#include <string>

#include "dialogue_fixture.h"
#include "engine/clipping_node.h"
#include "engine/ref_ptr.h"

namespace {

using dialoguetest::Log;

class TutorialManagerTest : public dialoguetest::DialogueTest {
  protected:
    static TbTutorialManager* tutorials() { return TbTutorialManager::sharedManager(); }
    static TbTutorialStep* step() { return tutorials()->getCurTutorialStep(); }

    // Plays the current step to its end as the player would: the dialogue's next button until it has
    // hidden, or each button of the overlay in turn.
    void playStep() {
        TbTutorialStep* current = step();
        ASSERT_NE(current, nullptr);
        if (current->getStepType() == TbTutorialStep::kDialogue) {
            frames(2);
            for (int taps = 0; menu() && taps < 10; ++taps) {
                tap(menu()->getNextButton());
                frames(10);
            }
            ASSERT_EQ(menu(), nullptr);
            return;
        }
        ASSERT_EQ(current->getStepType(), TbTutorialStep::kCCB);
        const engine::RefPtr<TbTutorialStep> keep(current);
        const engine::RefPtr<engine::Node> overlay(current->getRootNode());
        ASSERT_NE(overlay.get(), nullptr) << current->getCCBName();
        EXPECT_EQ(overlay->getParent(), root);
        for (int i = 0; current->getRootNode(); ++i) {
            engine::Node* button =
                QfNodeKit::getChildByName(overlay.get(), "button_" + std::to_string(i), true);
            ASSERT_NE(button, nullptr) << current->getCCBName();
            EXPECT_TRUE(button->isVisible());
            // Laid out by a frame, as the player sees it, before the tap.
            frames(1);
            tap(button);
        }
        EXPECT_EQ(overlay->getParent(), nullptr);
    }
    // Plays the tutorial's every step; the steps' callbacks and the end, as posted.
    Log playTutorial(const std::string& id) {
        take();
        EXPECT_TRUE(tutorials()->showTutorial(id)) << id;
        for (int steps = 0; tutorials()->isShowing() && steps < 20; ++steps) playStep();
        Log posted;
        for (const std::string& entry : take())
            if (entry != "step ") posted.push_back(entry);
        return posted;
    }
};

// The whole first-run chain, each tutorial started when the one before has finished: its dialogue steps
// end at the hide of their dialogue, its overlays at the last of their buttons (two taps where there are
// two), each step posting its start and end callbacks. Every finished tutorial is recorded in the save,
// the last one as the current name, which completes the first-run tutorial.
TEST_F(TutorialManagerTest, RunsTheFirstRunChainToItsEnd) {
    EXPECT_FALSE(tutorials()->isTutorialCompleted());
    const size_t onScreen = root->getChildrenCount();
    EXPECT_EQ(playTutorial("hiddenObj"),
              (Log{"dialogue end tuto_ho_intro", "step showObj1Hints", "step obj1OnClick",
                   "step showObj2Hints", "step obj2OnClick", "step startZoomIn", "step startZoomOut",
                   "step hintsOnClick", "step showObj3Hints", "step obj3OnClick", "step hideNextBtn",
                   "step hideKeyMenu", "step hiddenObj_2_end", "finished hiddenObj"}));
    EXPECT_EQ(save()->getCurTutorialStep(), "hiddenObj");
    EXPECT_EQ(playTutorial("taskMenu"),
              (Log{"step taskMenuOnClick", "step unlockTask1", "step startTask1", "finished taskMenu"}));
    EXPECT_EQ(playTutorial("countdownTask"), (Log{"step startTask2", "step confirmFinishTask1-2",
                                                  "step finishTask1-2", "finished countdownTask"}));
    EXPECT_EQ(
        playTutorial("selectSceneMenu"),
        (Log{"step gotoSceneMenu", "step showUnlockAnim", "step gotoSceneDetail", "step startButtonOnClick",
             "step hideScene2NextBtn", "step scene2NextBtnClicked", "finished selectSceneMenu"}));
    EXPECT_EQ(playTutorial("finishedTutorial"),
              (Log{"dialogue end tuto_finished", "finished finishedTutorial"}));

    EXPECT_TRUE(tutorials()->isTutorialCompleted());
    EXPECT_EQ(save()->getCurTutorialStep(), "finishedTutorial");
    EXPECT_EQ(tutorials()->getCurrentShowingTutorialId(), "");
    EXPECT_EQ(step(), nullptr);
    // No overlay or popup left behind.
    EXPECT_EQ(root->getChildrenCount(), onScreen);
    EXPECT_EQ(reports(), Log{});
}

// An overlay step: the screen is darkened around the stencil, the finger swings, the buttons show one
// at a time, and each tap by a touch plays "btn_click".
TEST_F(TutorialManagerTest, AnOverlayWaitsForItsButtonsInTurn) {
    ASSERT_TRUE(tutorials()->showTutorial("hiddenObj"));
    playStep();  // the dialogue
    // To the overlay with two buttons.
    for (int i = 0; i < 6; ++i) playStep();
    TbTutorialStep* current = step();
    ASSERT_EQ(current->getCCBName(), "TbTutorialHiddenObjectGame_Popup_5.ccb");
    engine::Node* overlay = current->getRootNode();
    EXPECT_EQ(overlay->getLocalZOrder(), TbTutorialStep::kOverlayZOrder);
    auto* clipping =
        dynamic_cast<engine::ClippingNode*>(QfNodeKit::getChildByName(overlay, "clippingNode", true));
    ASSERT_NE(clipping, nullptr);
    EXPECT_TRUE(clipping->isInverted());
    EXPECT_FLOAT_EQ(clipping->getAlphaThreshold(), 0.8f);
    ASSERT_NE(clipping->getStencil(), nullptr);
    EXPECT_EQ(clipping->getStencil()->getName(), "stencil");
    engine::Node* finger = QfNodeKit::getChildByName(overlay, "finger", true);
    const float before = finger->getRotation();
    frames(8);  // a quarter of a second more: 15 of the 30 degrees of the half-second swing
    EXPECT_NEAR(finger->getRotation() - before, 15.0f, 0.01f);

    engine::Node* first = QfNodeKit::getChildByName(overlay, "button_0", true);
    engine::Node* second = QfNodeKit::getChildByName(overlay, "button_1", true);
    EXPECT_TRUE(first->isVisible());
    EXPECT_FALSE(second->isVisible());
    played();
    frames(1);
    tap(first);
    EXPECT_EQ(played(), Log{"btn_click"});
    EXPECT_FALSE(first->isVisible());
    EXPECT_TRUE(second->isVisible());
    EXPECT_EQ(current->getLocalStep(), 1);
    // A tap where the first button was does nothing more.
    tap(first);
    EXPECT_EQ(step(), current);
    take();
    tap(second);
    EXPECT_EQ(take(), (Log{"step hideKeyMenu", "step "}));
    EXPECT_NE(step(), current);
    EXPECT_EQ(step()->getCCBName(), "TbTutorialSelectScene_5.ccb");
}

// A custom-callback step waits for the game's event of its own name; other names change nothing. Its
// end callback is never posted.
TEST_F(TutorialManagerTest, ACustomCallbackStepWaitsForItsEvent) {
    ASSERT_TRUE(tutorials()->showTutorial("challengeModeRewardTutorial"));
    playStep();
    ASSERT_EQ(step()->getStepType(), TbTutorialStep::kCustomCallback);
    take();
    tutorials()->finishCustomCallbackOnCurrentTutorialStep("somethingElse");
    EXPECT_EQ(step()->getStepType(), TbTutorialStep::kCustomCallback);
    tutorials()->finishCustomCallbackOnCurrentTutorialStep("challengeModeTutorialVideoCompleted");
    ASSERT_EQ(step()->getStepType(), TbTutorialStep::kDialogue);
    playStep();
    EXPECT_EQ(take(), (Log{"step ", "dialogue end tuto_challenge_reward", "step ",
                           "finished challengeModeRewardTutorial"}));
    EXPECT_TRUE(save()->getFinishedTutorialStep("challengeModeRewardTutorial"));
}

// What does not start: a finished tutorial (silently), another one while one runs, an unknown one, and
// one whose prerequisite is not finished. Abort with another ID changes nothing; with the current one
// the overlay goes, nothing is finished or posted, and the tutorial can start again.
TEST_F(TutorialManagerTest, RefusesWhatCannotStartAndAbortsCleanly) {
    EXPECT_FALSE(tutorials()->showTutorial("taskMenu"));  // its prerequisite
    EXPECT_FALSE(tutorials()->showTutorial("noSuchTutorial"));
    EXPECT_EQ(reports(), Log{"[TbTutorialManager] Tutorial step data not found : noSuchTutorial"});

    ASSERT_TRUE(tutorials()->showTutorial("hiddenObj"));
    EXPECT_FALSE(tutorials()->showTutorial("challengeModeRewardTutorial"));
    EXPECT_EQ(reports(), Log{"[TbTutorialManager] showing other tutorial hiddenObj"});
    playStep();
    const engine::RefPtr<engine::Node> overlay(step()->getRootNode());
    ASSERT_EQ(overlay->getParent(), root);
    take();

    tutorials()->abortTutorial("taskMenu");
    EXPECT_EQ(tutorials()->getCurrentShowingTutorialId(), "hiddenObj");
    tutorials()->abortTutorial("hiddenObj");
    EXPECT_EQ(overlay->getParent(), nullptr);
    EXPECT_EQ(step(), nullptr);
    EXPECT_EQ(tutorials()->getCurrentShowingTutorialId(), "");
    EXPECT_FALSE(save()->getFinishedTutorialStep("hiddenObj"));
    EXPECT_EQ(take(), Log{});

    EXPECT_EQ(playTutorial("hiddenObj").back(), "finished hiddenObj");
    take();
    EXPECT_FALSE(tutorials()->showTutorial("hiddenObj"));
    EXPECT_EQ(take(), Log{});
    EXPECT_EQ(reports(), Log{});
}

// The chain's progress is in the save: after a restart (the profile file closed and opened again) the
// finished part does not start again, the next tutorial does, and the chain goes on to its end.
TEST_F(TutorialManagerTest, ResumesTheChainAfterARestart) {
    playTutorial("hiddenObj");
    playTutorial("taskMenu");
    restart();
    EXPECT_EQ(save()->getCurTutorialStep(), "taskMenu");
    EXPECT_FALSE(tutorials()->isTutorialCompleted());
    EXPECT_FALSE(tutorials()->showTutorial("hiddenObj"));
    EXPECT_FALSE(tutorials()->showTutorial("taskMenu"));
    EXPECT_EQ(playTutorial("countdownTask").back(), "finished countdownTask");
    EXPECT_EQ(playTutorial("selectSceneMenu").back(), "finished selectSceneMenu");
    EXPECT_EQ(playTutorial("finishedTutorial").back(), "finished finishedTutorial");
    EXPECT_TRUE(tutorials()->isTutorialCompleted());
}

}  // namespace

// The scripted first round on the playing screen: the "hiddenObj" tutorial from its opening dialogue
// through the guided finds, the zoom-in and zoom-out steps that wait for the player's pinch, the hint
// step, the free play and the result to the tutorial's end; and a zoom step's touch level that does not
// outlive the screen.

#include "game/core/TbDialogueManager.h"
#include "game/core/TbDialogueMenu.h"
#include "ho_screen_fixture.h"

namespace {

using hoscreen::kChapter;
using hoscreen::kScene;

class TutorialRoundTest : public hoscreen::ScreenTest {
  protected:
    void SetUp() override {
        ScreenTest::SetUp();
        installScenes({"TbDialogueMenu", "TbTutorial", "TbLvUpPopupMenu"});
    }

    // A new player's first round, as the title screen starts it.
    void enterTutorialRound() {
        listen = [this] {
            record(TbTutorialManager::kTutoStepCallbackNotification, [](QfNotification* n) {
                return "step " + QfMapKit::getString(n->userInfo, TbTutorialManager::kCallbackNameKey);
            });
            record(TbTutorialManager::kTutorialDidFinishedNotification, [](QfNotification* n) {
                return "finished " + QfMapKit::getString(n->userInfo, TbTutorialManager::kTutoNameKey);
            });
            record(TbHiddenObjectManager::kTbHOManager_GameEndNotification,
                   [](QfNotification*) { return std::string("end"); });
        };
        start();
        engine::seedSharedRandomEngine(hoscreen::kSeed);
        manager()->setChapterID(kChapter);
        manager()->setSceneName(kScene);
        manager()->setIsTutorial(true);
        manager()->setShouldShowHints(false);
        baseLevel = QfTouchDispatcher::sharedManager()->getTopRawTouchObserversLevel();
        root->goToProgramState(TbHiddenObjectLayer::kProgramState, QfMap::create());
        for (int i = 0; i < 10 && !layer; ++i) {
            frames(1);
            layer = dynamic_cast<TbHiddenObjectLayer*>(root->getCurLayer());
        }
        ASSERT_NE(layer, nullptr);
        frames(4);
    }

    static TbTutorialStep* step() { return TbTutorialManager::sharedManager()->getCurTutorialStep(); }
    static std::string stepName() { return step() ? step()->getCCBName() : "<none>"; }
    static engine::Node* stepButton(int index) {
        engine::Node* overlay = step() ? step()->getRootNode() : nullptr;
        return overlay ? QfNodeKit::getChildByName(overlay, "button_" + std::to_string(index), true)
                       : nullptr;
    }
    static TbHiddenGameObject* object(const char* id) { return manager()->getObjectByID(id); }
    static bool found(const char* id) {
        for (TbHiddenGameObject* o : *manager()->getFoundObjects())
            if (o->getID() == id) return true;
        return false;
    }
    static int level() { return QfTouchDispatcher::sharedManager()->getTopRawTouchObserversLevel(); }
    // The opening dialogue tapped through.
    void finishDialogue() {
        for (int i = 0; i < 20 && TbDialogueManager::sharedManager()->getCurDialogueMenu(); ++i) {
            if (engine::Node* next =
                    TbDialogueManager::sharedManager()->getCurDialogueMenu()->getNextButton())
                tap(next);
            frames(20);
        }
    }
    // The step's overlay button tapped, the find's flight flown.
    void tapStepButton(int index = 0) {
        engine::Node* button = stepButton(index);
        ASSERT_NE(button, nullptr) << stepName();
        tap(button);
        frames(40);
    }

    int baseLevel = 0;
};

TEST_F(TutorialRoundTest, TheScriptedRoundGuidesFindsZoomsAndHintsToTheTutorialsEnd) {
    enterTutorialRound();
    if (!layer) return;
    EXPECT_FALSE(manager()->getIsGamePaused()) << "no start animation in the tutorial";
    ASSERT_NE(TbDialogueManager::sharedManager()->getCurDialogueMenu(), nullptr) << "the opening dialogue";
    finishDialogue();

    // Step 1: the button over object 24 pulses, the object shows a tutorial finger; the tap finds it.
    ASSERT_EQ(stepName(), "TbTutorialHiddenObjectGame_1.ccb");
    EXPECT_GT(stepButton(0)->getNumberOfRunningActions(), 0u);
    EXPECT_EQ(object("24")->getCurrentHintType(), TbHiddenGameObject::kHintTutorialFinger);
    played();
    tapStepButton();
    EXPECT_TRUE(found("24"));
    EXPECT_EQ(manager()->getRemainingObjects(), 5);

    // Step 2: object 36 is found through the same path as a tap: sound, flight into its cell, score.
    ASSERT_EQ(stepName(), "TbTutorialHiddenObjectGame_2.ccb");
    EXPECT_GT(stepButton(0)->getNumberOfRunningActions(), 0u);
    const int score = manager()->getStageScore();
    const engine::RefPtr<TbHiddenGameObject> comb(object("36"));
    tap(stepButton(0));
    EXPECT_TRUE(found("36"));
    EXPECT_EQ(comb->getParent(), node("animNode")) << "flying into its cell";
    EXPECT_GT(manager()->getStageScore(), score);
    frames(40);
    EXPECT_EQ(comb->getParent(), nullptr);
    EXPECT_EQ(countOf(played(), "sfx_ho_correct"), 2);

    // Zoom in: the tutorial's buttons and the objects take no taps; a pinch that stops short does not
    // complete the step, one that reaches the limit does and leaves the scene at the tutorial's point.
    ASSERT_EQ(stepName(), "TbTutorialHiddenObjectGame_ZoomIn.ccb");
    EXPECT_EQ(level(), baseLevel + 1);
    EXPECT_FALSE(manager()->getEnableGameObjectTouch());
    TbHiddenGameObject* cat = object("44");
    ASSERT_GE(manager()->getDisplayWordListHiddenObjIndex(cat), 0);
    const float clock = manager()->getElapsedTime();
    tap(cat);
    EXPECT_FALSE(found("44"));
    EXPECT_FLOAT_EQ(manager()->getElapsedTime(), clock + 1) << "a wrong tap";
    tap(stepButton(0));
    EXPECT_EQ(stepName(), "TbTutorialHiddenObjectGame_ZoomIn.ccb") << "its button is out of reach";

    pinch(100, 198);
    frames(2);
    EXPECT_NEAR(layer->getObjectNode()->getScale(), 1.98f, 1e-4f);
    EXPECT_EQ(layer->getObjectNode()->getPosition(), engine::Vec2(300, 400)) << "centred on the object";
    EXPECT_EQ(stepName(), "TbTutorialHiddenObjectGame_ZoomIn.ccb");
    EXPECT_EQ(level(), baseLevel + 1);
    pinch(100, 160);
    frames(2);
    EXPECT_FLOAT_EQ(layer->getObjectNode()->getScale(), 2.0f);
    EXPECT_EQ(layer->getObjectNode()->getPosition(), engine::Vec2(300, 400));
    EXPECT_EQ(layer->getParticleNode()->getPosition(), engine::Vec2(300, 400));

    // Zoom out: the same guard, completed at scale 1.
    ASSERT_EQ(stepName(), "TbTutorialHiddenObjectGame_ZoomOut.ccb");
    EXPECT_EQ(level(), baseLevel + 1) << "closed and opened again";
    EXPECT_FALSE(manager()->getEnableGameObjectTouch());
    pinch(200, 150);
    frames(2);
    EXPECT_EQ(stepName(), "TbTutorialHiddenObjectGame_ZoomOut.ccb") << "1.5 is not out yet";
    pinch(200, 100);
    frames(2);
    EXPECT_FLOAT_EQ(layer->getObjectNode()->getScale(), 1.0f);
    EXPECT_EQ(level(), baseLevel);
    EXPECT_TRUE(manager()->getEnableGameObjectTouch());

    // The hint step spends one of the three hints.
    ASSERT_EQ(stepName(), "TbTutorialHiddenObjectGame_Hints.ccb");
    EXPECT_EQ(manager()->getHints(), 3);
    tapStepButton();
    EXPECT_EQ(manager()->getHints(), 2);

    // Step 3: object 44 with its finger; the find switches automatic hints on.
    ASSERT_EQ(stepName(), "TbTutorialHiddenObjectGame_3.ccb");
    EXPECT_EQ(object("44")->getCurrentHintType(), TbHiddenGameObject::kHintTutorialFinger);
    EXPECT_FALSE(manager()->getShouldShowHints());
    tapStepButton();
    EXPECT_TRUE(found("44"));
    EXPECT_TRUE(manager()->getShouldShowHints());

    // The last overlay hides for the free play; the player finds the rest by taps.
    ASSERT_EQ(stepName(), "TbTutorialHiddenObjectGame_Popup_5.ccb");
    EXPECT_FALSE(step()->getRootNode()->isVisible());
    while (TbHiddenGameObject* next = firstShown()) {
        const engine::RefPtr<TbHiddenGameObject> held(next);
        tap(next);
        ASSERT_TRUE(found(next->getID().c_str())) << next->getID();
        frames(40);
        if (layer->getKeyMenu() && layer->getKeyMenu()->getIsShowingMenu()) closeKeyMenu();
    }
    frames(2);
    EXPECT_EQ(manager()->getGameState(), kTbHOGameStateFinished);
    // The result shows, and with its buttons the overlay comes back with its second button.
    frames(static_cast<int>(17.0f / gametest::kFrame));
    ASSERT_EQ(stepName(), "TbTutorialHiddenObjectGame_Popup_5.ccb");
    EXPECT_TRUE(step()->getRootNode()->isVisible());
    // The first round's experience levels the player up: that popup is closed first.
    for (engine::Node* child : root->getChildren())
        if (child->getName() == "menuNode" && child->isVisible())
            if (engine::Node* close = QfNodeKit::getChildByName(child, "closeButton", true)) tap(close);
    frames(20);
    tapStepButton(1);

    ASSERT_EQ(stepName(), "TbTutorialSelectScene_5.ccb");
    tap(stepButton(0));
    EXPECT_FALSE(manager()->getIsTutorial());
    EXPECT_EQ(root->getNextProgramState(), 4) << "leaves as the next button does";
    layer = nullptr;
    frames(5);
    EXPECT_TRUE(save()->getFinishedTutorialStep("hiddenObj"));
    EXPECT_EQ(level(), baseLevel);

    gametest::Log steps;
    for (const std::string& line : take())
        if (line.rfind("step ", 0) == 0 || line.rfind("finished ", 0) == 0 || line == "end")
            steps.push_back(line);
    EXPECT_EQ(steps, (gametest::Log{"step ",
                                    "step ",
                                    "step showObj1Hints",
                                    "step obj1OnClick",
                                    "step showObj2Hints",
                                    "step obj2OnClick",
                                    "step startZoomIn",
                                    "step ",
                                    "step startZoomOut",
                                    "step ",
                                    "step ",
                                    "step hintsOnClick",
                                    "step showObj3Hints",
                                    "step obj3OnClick",
                                    "step hideNextBtn",
                                    "end",
                                    "step hideKeyMenu",
                                    "step ",
                                    "step hiddenObj_2_end",
                                    "finished hiddenObj"}));
}

// Leaving in the middle of a zoom step gives the rest of the game its buttons back.
TEST_F(TutorialRoundTest, AZoomStepsTouchLevelClosesWhenTheScreenLeaves) {
    enterTutorialRound();
    if (!layer) return;
    finishDialogue();
    tapStepButton();
    tapStepButton();
    ASSERT_EQ(stepName(), "TbTutorialHiddenObjectGame_ZoomIn.ccb");
    ASSERT_EQ(level(), baseLevel + 1);
    TbTutorialManager::sharedManager()->abortTutorial("hiddenObj");
    layer->nextButtonOnClick(nullptr, nullptr, QfUIControlEventTouchUpInside);
    layer = nullptr;
    frames(5);
    EXPECT_EQ(level(), baseLevel);
}

// Callbacks the screen does not know, and the ones for overlays without the named node, change nothing.
TEST_F(TutorialRoundTest, UnknownCallbacksAndMissingOverlayNodesAreSkipped) {
    enterTutorialRound();
    if (!layer) return;
    finishDialogue();
    ASSERT_EQ(stepName(), "TbTutorialHiddenObjectGame_1.ccb");
    auto post = [](const std::string& name) {
        QfMap* info = QfMap::create();
        info->insert(TbTutorialManager::kCallbackNameKey, QfValue::create(name));
        QfNotificationCenter::sharedManager()->postNotification(
            TbTutorialManager::kTutoStepCallbackNotification, nullptr, info);
    };
    const int remaining = manager()->getRemainingObjects();
    for (const char* name : {"", "obj4OnClick", "hideScene2NextBtn", "hideKeyMenu"}) post(name);
    QfNotificationCenter::sharedManager()->postNotification(TbTutorialManager::kTutoStepCallbackNotification,
                                                            nullptr, nullptr);
    EXPECT_EQ(manager()->getRemainingObjects(), remaining);
    EXPECT_EQ(stepName(), "TbTutorialHiddenObjectGame_1.ccb");
    EXPECT_TRUE(step()->getRootNode()->isVisible());
    EXPECT_EQ(level(), baseLevel);
}

}  // namespace

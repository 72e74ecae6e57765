#pragma once

// The hidden-object HUD and result on the playing screen's own scene file, driven by the round manager the
// way the screen drives it: the scene file is built under a stand-in parent on the running scene, the
// manager is stepped frame by frame together with the director (the clock is the frames), and the HUD and
// result functions are called where the screen calls them.

#include <string>
#include <vector>

#include "engine/label.h"
#include "engine/ref_ptr.h"
#include "foundation/QfNodeKit.h"
#include "game/hiddenobject/TbHiddenGameWordNode.h"
#include "game/hiddenobject/TbHiddenObjectHud.h"
#include "game/hiddenobject/TbHiddenObjectManager.h"
#include "game/hiddenobject/TbSceneStarNode.h"
#include "hidden_object_fixture.h"
#include "toolkit/scenefiles/RapidCCB.h"
#include "toolkit/ui/QfUIButton.h"

namespace hohudtest {

constexpr const char* kChapter = "mainCH1";
constexpr const char* kScene = "ch1_ho1_main";
// "StarRequireScore" of the scene.
constexpr int kStar1 = 50000;
constexpr int kStar2 = 150000;
constexpr int kStar3 = 300000;

class HudTest : public hotest::RoundTest {
  protected:
    void SetUp() override {
        RoundTest::SetUp();
        installScenes({"TbHiddenObjectLayer", "TbHiddenObjectResult", "TbSceneStarNode",
                       "TbHiddenGameWordNode", "TbTopBar", "TbLvUpPopupMenu"});
    }
    void TearDown() override {
        if (screen) screen->removeFromParent();
        screen.reset();
        RoundTest::TearDown();
    }

    // The game started and the screen's scene file built under a stand-in parent on the running scene.
    void startScreen() {
        startGame();
        engine::Node* parent = engine::Node::create();
        ASSERT_NE(RapidCCB::node("TbHiddenObjectLayer.ccb", parent), nullptr);
        screen = engine::RefPtr<engine::Node>(parent);
        root->addChild(parent, 1);
        // As the screen's construction leaves them.
        for (const char* hidden : {"comboNode", "refillNode"})
            if (engine::Node* found = node(hidden)) found->setVisible(false);
    }
    // A round of the sample scene, its HUD drawn as the screen's initGame draws it.
    void startRound(const std::string& chapter = kChapter, const std::string& scene = kScene) {
        play(chapter, scene);
        if (auto* stars = dynamic_cast<TbSceneStarNode*>(node("stageStarNode"))) stars->setSceneName(scene);
        TbHiddenObjectHud::updateDisplayWordLabel(screen.get(), manager());
        TbHiddenObjectHud::updateScoreLabel(screen.get(), manager(), false);
        TbHiddenObjectHud::updateStageStarNode(screen.get(), manager());
        TbHiddenObjectHud::updateHintsNode(screen.get(), manager());
        TbHiddenObjectHud::updateChallengeCountBar(screen.get(), manager());
    }
    // The screen's frames: the round's step, then its per-frame HUD, then the director's frame.
    void step(float seconds) {
        for (float t = 0; t < seconds - 1e-4f; t += gametest::kFrame) {
            manager()->update(gametest::kFrame);
            TbHiddenObjectHud::updateComboNode(screen.get(), manager(), false);
            TbHiddenObjectHud::updateRefillHintsNode(screen.get(), manager());
            TbHiddenObjectHud::updateChallengeCountBar(screen.get(), manager());
            frames(1);
        }
    }
    // A find as the screen makes it: the rules, then the score and combo HUD.
    bool find(TbHiddenGameObject* object) {
        if (!object || !manager()->HiddenObjClicked(object)) return false;
        TbHiddenObjectHud::updateScoreLabel(screen.get(), manager(), true);
        TbHiddenObjectHud::updateComboNode(screen.get(), manager(), true);
        TbHiddenObjectHud::updateDisplayWordLabel(screen.get(), manager());
        return true;
    }

    engine::Node* node(const std::string& name) const {
        return QfNodeKit::getChildByName(screen.get(), name, true);
    }
    engine::Node* below(const std::string& parent, const std::string& name) const {
        engine::Node* holder = node(parent);
        return holder ? QfNodeKit::getChildByName(holder, name, true) : nullptr;
    }
    std::string text(const std::string& name) const { return textOf(node(name)); }
    bool shown(const std::string& name) const {
        engine::Node* found = node(name);
        return found && found->isVisible();
    }
    static bool enabled(engine::Node* button) {
        auto* control = dynamic_cast<QfUIButton*>(button);
        return control && control->isEnabled();
    }

    engine::RefPtr<engine::Node> screen;
};

}  // namespace hohudtest

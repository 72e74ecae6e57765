#pragma once

// The hidden-object playing screen on the sample game: its scene files, the round of a sample scene
// entered as program state 7 of the real root scene, touches fed through the GL view, the shared random
// engine seeded and the clock made of frames.

#include <cmath>
#include <string>
#include <vector>

#include "engine/random.h"
#include "engine/texture_cache.h"
#include "foundation/QfMapKit.h"
#include "foundation/QfValue.h"
#include "framework/GameApplication.h"
#include "game/core/TbPauseMenu.h"
#include "game/core/TbTutorialManager.h"
#include "game/hiddenobject/TbHiddenGameObject.h"
#include "game/hiddenobject/TbHiddenObjectKeyMenu.h"
#include "game/hiddenobject/TbHiddenObjectLayer.h"
#include "game/hiddenobject/TbHiddenObjectManager.h"
#include "game_screen_fixture.h"
#include "toolkit/nodes/QfLabel.h"
#include "toolkit/nodes/QfSprite.h"
#include "toolkit/ui/QfUIButton.h"

namespace hoscreen {

constexpr uint32_t kSeed = 20261228u;
constexpr const char* kChapter = "mainCH1";
constexpr const char* kScene = "ch1_ho1_main";
constexpr const char* kMirroredScene = "ch1_ho2_main";
// The start animation's length (1.5 s wait, 1 s slide) and a little more.
constexpr int kStartAnimFrames = static_cast<int>(2.6f / gametest::kFrame) + 2;

class ScreenTest : public gametest::GameScreenTest {
  protected:
    void SetUp() override {
        GameScreenTest::SetUp();
        installScenes({"TbHiddenObjectLayer", "TbHiddenObjectResult", "TbHiddenObjectKeyMenu",
                       "GameStartAnim", "TbHiddenGameWordNode", "TbSceneStarNode", "TbTopBar", "TbPauseMenu",
                       "TbCommonPopupMenu", "px_"});
    }

    // The game started, the first-run tutorial marked done (the pause button is hidden before), and the
    // scene entered as program state 7; the start animation is left running.
    void enter(const std::string& scene = kScene, bool tutorialDone = true) {
        listen = [this] {
            record(TbHiddenObjectManager::kTbHOManager_GameEndNotification,
                   [](QfNotification*) { return std::string("end"); });
        };
        start();
        engine::seedSharedRandomEngine(kSeed);
        if (tutorialDone) {
            save()->setFinishedTutorialStep(TbTutorialManager::kFinishedTutorial);
            save()->setCurTutorialStep(TbTutorialManager::kFinishedTutorial);
        }
        manager()->setIsTutorial(false);
        manager()->setChapterID(kChapter);
        manager()->setSceneName(scene);
        root->goToProgramState(TbHiddenObjectLayer::kProgramState, QfMap::create());
        for (int i = 0; i < 10 && !layer; ++i) {
            frames(1);
            layer = dynamic_cast<TbHiddenObjectLayer*>(root->getCurLayer());
        }
        ASSERT_NE(layer, nullptr);
    }
    // Entered and past the start animation: the round runs.
    void enterRunning(const std::string& scene = kScene) {
        enter(scene);
        if (!layer) return;
        frames(kStartAnimFrames);
        ASSERT_FALSE(manager()->getIsGamePaused());
    }

    static TbHiddenObjectManager* manager() { return TbHiddenObjectManager::sharedManager(); }
    engine::Node* node(const std::string& name) const { return layer ? layer->findNode(name) : nullptr; }

    // A tap at a design point of the window.
    void tapAt(float x, float y) {
        const engine::Vec2 p = TouchInjector::toScreen(engine::Vec2(x, y));
        touches.tap(p.x, p.y);
    }
    // A one-finger drag in design points, in `steps` moves.
    void dragBy(const engine::Vec2& from, const engine::Vec2& by, int steps = 4) {
        touches.drag(TouchInjector::toScreen(from), TouchInjector::toScreen(from + by), steps);
    }
    // Two fingers down on a horizontal line around the centre, spread from `fromGap` to `toGap` apart in
    // `steps` moves of the right finger, then lifted (the right finger first unless `leftFirst`).
    void pinch(float fromGap, float toGap, int steps = 4, bool leftFirst = false) {
        const float cx = 480, cy = 360;
        auto at = [](float x, float y) { return TouchInjector::toScreen(engine::Vec2(x, y)); };
        const engine::Vec2 left = at(cx - fromGap / 2, cy);
        engine::Vec2 right = at(cx + fromGap / 2, cy);
        touches.begin(1, left.x, left.y);
        touches.begin(2, right.x, right.y);
        for (int i = 1; i <= steps; ++i) {
            right = at(cx - fromGap / 2 + fromGap + (toGap - fromGap) * i / steps, cy);
            touches.move(2, right.x, right.y);
        }
        if (leftFirst) {
            touches.end(1, left.x, left.y);
            lastPinchAfterFirstLift = manager()->getElapsedTime();
            touches.end(2, right.x, right.y);
        } else {
            touches.end(2, right.x, right.y);
            lastPinchAfterFirstLift = manager()->getElapsedTime();
            touches.end(1, left.x, left.y);
        }
    }

    // The shown objects, slot by slot (null for an empty slot).
    static std::vector<TbHiddenGameObject*> shown() {
        std::vector<TbHiddenGameObject*> out;
        for (int slot = 0; slot < TbHiddenObjectManager::kDisplaySlots; ++slot)
            out.push_back(manager()->getDisplayedObject(slot));
        return out;
    }
    static TbHiddenGameObject* firstShown() {
        for (TbHiddenGameObject* object : shown())
            if (object) return object;
        return nullptr;
    }
    // The first shown object that opens no popup when found (neither key nor tied to knowledge).
    static TbHiddenGameObject* firstPlain() {
        for (TbHiddenGameObject* object : shown())
            if (object && !object->getIsKeyObj() && object->getRelatedKnowledgeID().empty()) return object;
        return nullptr;
    }
    // An object of the round that the panel does not show, or null.
    static TbHiddenGameObject* notShown() {
        for (const auto& entry : *manager()->getAllObjects())
            if (manager()->getDisplayWordListHiddenObjIndex(entry.second) < 0 && entry.second->getParent())
                return entry.second;
        return nullptr;
    }
    static int countOf(const gametest::Log& lines, const std::string& line) {
        int n = 0;
        for (const std::string& l : lines) n += l == line;
        return n;
    }
    // Closes the key-object popup by its button and lets its fade run.
    void closeKeyMenu() {
        ASSERT_NE(layer->getKeyMenu(), nullptr);
        tap(layer->getKeyMenu()->getCloseButton());
        frames(20);
    }

    TbHiddenObjectLayer* layer = nullptr;
    float lastPinchAfterFirstLift = 0;
};

}  // namespace hoscreen

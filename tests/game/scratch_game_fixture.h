#pragma once

// The scratch family's screens on the task managers with the sample game's own chapter and scene files:
// the game-type table builds the screens; a finger is moved through the GL view and the touch dispatcher
// in design points; a configuration of the sample can be changed in place for one test.

#include <filesystem>
#include <string>

#include "foundation/QfMapKit.h"
#include "foundation/QfNodeKit.h"
#include "foundation/QfValue.h"
#include "foundation/QfVectorKit.h"
#include "game/tasks/TbMiniGameScreens.h"
#include "game/tasks/TbScratchObjectMenu.h"
#include "mini_game_fixture.h"
#include "support/touch_injector.h"
#include "toolkit/particles/QfParticleSystemQuad.h"

namespace scratchtest {

using gametest::Log;

class ScratchGameTest : public minigametest::MiniGameTest {
  protected:
    void SetUp() override {
        MiniGameTest::SetUp();
        installScenes({"TbScratchObjectMenu", "TbScratchObjectWithToolMenu", "TbRemoveBrainMenu",
                       "TbWrapFinalLinenMenu", "TbOilLinenMenu", "TbScratchDust", "TbOilDrops", "TbBrainDust",
                       "TbLinenThreads"});
        // The sample's own chapter in place of the mini-game tests' one.
        write("Chapter_mainCH2.plist",
              qftest::readFixture(std::filesystem::path(QF_SAMPLE_RESOURCES) / "Chapter_mainCH2.plist"));
        TbMiniGameScreens::install();
    }

    // The sample chapter and the mode's tasks loaded, the first-run tutorial over.
    void startSample() {
        startOn("mainCH2");
        ASSERT_NE(data()->getCachedMummificationDataDict(), nullptr);
        save()->setFinishedTutorialStep(TbMiniGameMenu::kFirstRunTutorial);
        frames(1);
        take();
        reports();
    }
    // Starts the game of the task at the index, on the task manager or in the mode, and lets it play.
    template <class Menu>
    Menu* play(const std::string& taskID, int gameIndex, bool inMode = false) {
        TbTaskManager* manager = inMode ? static_cast<TbTaskManager*>(mode()) : tasks();
        if (inMode) mode()->startMummification(0);
        TbTaskObject* task = manager->getTaskObject(taskID);
        if (!task) return nullptr;
        task->setCurrentGameIndex(gameIndex);
        manager->startTask(taskID);
        frames(1);
        return dynamic_cast<Menu*>(manager->getCurrentGameMenu());
    }
    // The object entry of the sample's configuration of that game, changed in place by a test.
    QfMap* objectEntry(const std::string& taskID, int gameIndex, int object = 0, bool inMode = false) {
        TbTaskManager* manager = inMode ? static_cast<TbTaskManager*>(mode()) : tasks();
        TbTaskObject* task = manager->getTaskObject(taskID);
        QfMap* config = task ? task->getGameConfig(gameIndex) : nullptr;
        auto* list = config ? dynamic_cast<QfVector*>(config->at(TbScratchObjectMenu::kObjectConfigArrayKey))
                            : nullptr;
        return list && object < static_cast<int>(list->size())
                   ? dynamic_cast<QfMap*>(list->at(static_cast<size_t>(object)))
                   : nullptr;
    }
    static void setInt(QfMap* map, const char* key, int value) { map->insert(key, QfValue::create(value)); }
    static void setFloat(QfMap* map, const char* key, float value) {
        map->insert(key, QfValue::create(value));
    }

    // The finger, in design points (the menu's space: every screen lies at the origin).
    void down(const engine::Vec2& p) { at(p, &TouchInjector::begin); }
    void move(const engine::Vec2& p) { at(p, &TouchInjector::move); }
    void up(const engine::Vec2& p) { at(p, &TouchInjector::end); }
    // Down at `from`, then `moves` moves of `dx` to and fro (right, left, ...), then up where it is.
    void rub(const engine::Vec2& from, float dx, int moves, bool lift = true) {
        down(from);
        engine::Vec2 p = from;
        for (int i = 0; i < moves; ++i) {
            p.x += i % 2 == 0 ? dx : -dx;
            move(p);
        }
        if (lift) up(p);
    }

    static engine::Node* nodeOf(TbMiniGameMenu* menu, const std::string& name) {
        return menu ? QfNodeKit::getChildByName(menu->getMenuNode(), name, true) : nullptr;
    }
    // Whether any emitter directly under the node emits.
    static bool emitting(engine::Node* node) {
        if (!node) return false;
        for (engine::Node* child : node->getChildren())
            if (auto* system = dynamic_cast<QfParticleSystemQuad*>(child))
                if (system->isActive()) return true;
        return false;
    }

  private:
    void at(const engine::Vec2& p, void (TouchInjector::*what)(intptr_t, float, float)) {
        const engine::Vec2 screen = TouchInjector::toScreen(p);
        (touches.*what)(0, screen.x, screen.y);
    }
};

}  // namespace scratchtest

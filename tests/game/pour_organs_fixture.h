#pragma once

// The drag-to-target variants on their sample scenes: the real screens from the game-type table, a
// chapter of the test's own whose games use the sample scene files, and drags of the pieces by injected
// touches.

#include <algorithm>
#include <cmath>
#include <string>

#include "engine/random.h"
#include "foundation/QfNodeKit.h"
#include "game/tasks/TbMiniGameScreens.h"
#include "game/tasks/TbSnapObject.h"
#include "mini_game_fixture.h"

namespace pourorganstest {

using gametest::Log;

class PourOrgansTest : public minigametest::MiniGameTest {
  protected:
    void SetUp() override {
        MiniGameTest::SetUp();
        installScenes({"TbWashBodyMenu", "TbPlaceNatronMenu", "TbRemoveOrgansMenu", "TbPlaceAmuletsMenu",
                       "TbNatronHeap", "px_mummification_splash", "ani_closing_jar", "ani_mummification"});
        TbMiniGameScreens::install();
        engine::seedSharedRandomEngine(7);
    }
    // The chapter in place of the sample's second one; the first-run tutorial over.
    void startWith(const char* chapter) {
        write("Chapter_mainCH2.plist", chapter);
        startGames();
    }
    void startWith(const std::string& chapter) { startWith(chapter.c_str()); }
    // Starts the task's game on the manager and lets its first frame run.
    template <class T>
    T* begin(TbTaskManager* manager, const std::string& task) {
        manager->startTask(task);
        T* game = screenOf<T>(manager);
        frames(1);
        return game;
    }
    bool shown(TbMiniGameMenu* game, const std::string& name) {
        engine::Node* node = find(game, name);
        return node && node->isVisible();
    }

    template <class T>
    static T* screenOf(TbTaskManager* manager) {
        return dynamic_cast<T*>(manager->getCurrentGameMenu());
    }
    static engine::Node* find(TbMiniGameMenu* menu, const std::string& name) {
        return menu ? QfNodeKit::getChildByName(menu->getMenuNode(), name, true) : nullptr;
    }
    static engine::Vec2 centreOf(engine::Node* node) {
        engine::Node* button = QfNodeKit::getChildByName(node, "button", true);
        engine::Node* area = button ? button : node;
        const engine::Size size = area->getContentSize();
        return area->convertToWorldSpace(engine::Vec2(size.width / 2, size.height / 2));
    }
    // Drags the piece's middle onto the target's middle in short steps (a step that leaves the piece's
    // button would be no drag) and lets a frame run.
    void drag(engine::Node* piece, engine::Node* target) {
        ASSERT_NE(piece, nullptr);
        ASSERT_NE(target, nullptr);
        const engine::Vec2 from = centreOf(piece);
        const engine::Vec2 to = centreOf(target);
        const int steps = std::max(1, static_cast<int>(std::ceil(from.distance(to) / 8.0f)));
        auto screen = [](const engine::Vec2& p) { return TouchInjector::toScreen(p); };
        engine::Vec2 p = screen(from);
        touches.begin(1, p.x, p.y);
        for (int i = 1; i <= steps; ++i) {
            p = screen(from + (to - from) * (static_cast<float>(i) / steps));
            touches.move(1, p.x, p.y);
        }
        touches.end(1, p.x, p.y);
        frames(1);
    }
    // Taps the "button" of a scene an action put on the menu, after the frame that places it.
    bool tapScene(TbMiniGameMenu* menu, const std::string& scene) {
        frames(1);
        engine::Node* shown = find(menu, scene);
        engine::Node* button = shown ? QfNodeKit::getChildByName(shown, "button", true) : nullptr;
        if (!button) return false;
        tap(button);
        frames(1);
        return true;
    }
    // Taps the button of the result scene the game added, after the frame that shows it; which one.
    std::string tapResult(TbMiniGameMenu* menu) {
        frames(1);
        for (const char* name : {"ani_mummification_result_good", "ani_mummification_result_bad"}) {
            engine::Node* shown = find(menu, name);
            engine::Node* button = shown ? QfNodeKit::getChildByName(shown, "button", true) : nullptr;
            if (!button) continue;
            tap(button);
            frames(1);
            return name + std::string("ani_mummification_result_").size();
        }
        return "none";
    }
};

}  // namespace pourorganstest

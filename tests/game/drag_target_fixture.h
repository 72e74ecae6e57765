#pragma once

// The drag-to-target game, removing the natron and mixing the rinse tool on their sample scenes, built by
// the game-type table the game installs, on the task managers: a chapter of the test's own whose games
// take the sample configurations or break them, fingers dragged through the GL view and the touch
// dispatcher, and the faults the mode keeps.

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "chapter_plist.h"
#include "engine/node.h"
#include "foundation/QfNodeKit.h"
#include "game/core/TbPauseMenu.h"
#include "game/tasks/TbDragToTargetMenu.h"
#include "game/tasks/TbMiniGameScreens.h"
#include "game/tasks/TbSnapObject.h"
#include "mini_game_fixture.h"

namespace dragtargettest {

using engine::Vec2;
using gametest::Log;

// One point's actions of a snap dictionary: a single action on a node.
inline std::string pointAction(const std::string& key, const std::string& action, const std::string& node) {
    using namespace chapterplist;
    return "<key>" + key + "</key><dict><key>point_table</key><array><dict>" + text("action", action) +
           text("targetName", node) + "</dict></array></dict>";
}

// The sample configurations of the three games (as the sample chapter has them), and broken ones.
inline const std::string kDragChapter = [] {
    using namespace chapterplist;
    const char* const drag = "DragObjectToTarget";
    const char* const natron = "DragObjectToTarget_RemoveNatron";
    const std::vector<std::string> basket{"basket"};
    return chapter(
        {"drag"},
        {task("drag", drag, "TbDragToTargetMenu.ccb", maxScore(100),
              object("tools", {"table"},
                     pointAction("snappedActions", "ShowNode", "tools_done") +
                         pointAction("snapReadyActions", "ShowNode", "table_glow") +
                         pointAction("snapCancelActions", "HideNode", "table_glow")),
              true),
         task("drag_two", {game(drag, "TbDragTwoObjects.ccb", maxScore(30),
                                {object("first", {"board1"}, integer("snapCountNeed", 2)),
                                 object("second", {"board2"})})}),
         task("drag_bad", drag, "TbDragToTargetMenu.ccb", maxScore(0),
              object("tools", {},
                     "<key>targets</key><array><string>nothing</string><string></string>"
                     "<integer>3</integer></array>" +
                         integer("snapCountNeed", 1))),
         task("drag_no_object", {game(drag, "TbDragToTargetMenu.ccb", "", {"<string>no entry</string>"})}),
         task("drag_missing", drag, "TbDragToTargetMenu.ccb", "", object("missing", {})),
         task("natron", natron, "TbRemoveNatronMenu.ccb", maxScore(100),
              object("natron", basket, integer("snapCountNeed", 3))),
         task("natron_zero", natron, "TbRemoveNatronMenu.ccb", "", object("natron", basket)),
         task("natron_negative", natron, "TbRemoveNatronMenu.ccb", maxScore(-40), object("natron", basket)),
         task("natron_bare", natron, "TbMiniGameMenu.ccb", maxScore(100), object("natron", {})),
         task("rinse", "DragObjectToTarget_MixRinseTool", "TbMixRinseToolMenu.ccb", maxScore(100),
              object("bowl", {"bowlTarget"}, integer("snapCountNeed", 2)))});
}();

// Two objects one after the other: "first" has a board of three points (two drops complete it), and
// "second", hidden at first, a board of one point. Each piece's point lies at its centre; each board's
// points lie along its middle.
inline std::string twoObjectsScene() {
    auto piece = [](const std::string& name, float x, float y, float w, float h,
                    const std::vector<std::pair<std::string, Vec2>>& points) {
        std::string children;
        for (const auto& p : points)
            children += std::string(children.empty() ? "" : ", ") + R"({ type: "CCNode", props: { name: ")" +
                        p.first + R"(", position: [)" + std::to_string(p.second.x) + ", " +
                        std::to_string(p.second.y) +
                        R"(, 0, 0, 0], contentSize: [20, 20, 0, 0], anchorPoint: [0.5, 0.5] } })";
        return R"({ type: "CCNode", customClass: "TbSnapObject", props: { name: ")" + name +
               R"(", position: [)" + std::to_string(x) + ", " + std::to_string(y) +
               R"(, 0, 0, 0], contentSize: [)" + std::to_string(w) + ", " + std::to_string(h) +
               R"(, 0, 0] }, children: [
                 { type: "CCButton", props: { name: "button", contentSize: [)" +
               std::to_string(w) + ", " + std::to_string(h) + R"(, 0, 0], anchorPoint: [0, 0] } },
                 { type: "CCNode", props: { name: "snapPointNode" }, children: [ )" +
               children + " ] } ] }";
    };
    const std::string first =
        piece("board1", 500, 300, 300, 100, {{"a", {50, 50}}, {"b", {150, 50}}, {"c", {250, 50}}}) + ", " +
        piece("pa", 100, 100, 80, 80, {{"a", {40, 40}}}) + ", " +
        piece("pb", 100, 300, 80, 80, {{"b", {40, 40}}}) + ", " +
        piece("pc", 100, 500, 80, 80, {{"c", {40, 40}}});
    const std::string second = piece("board2", 500, 300, 100, 100, {{"d", {50, 50}}}) + ", " +
                               piece("pd", 100, 100, 80, 80, {{"d", {40, 40}}});
    return R"({ node: { type: "CCNode", props: { name: "root", contentSize: [960, 720, 0, 0] }, children: [
        { type: "CCNode", props: { name: "menuNode", contentSize: [960, 720, 0, 0] }, children: [
          { type: "CCNode", props: { name: "first", contentSize: [960, 720, 0, 0] }, children: [ )" +
           first + R"( ] },
          { type: "CCNode", props: { name: "second", contentSize: [960, 720, 0, 0], visible: false },
            children: [ )" +
           second + " ] } ] } ] } }";
}

class DragTargetTest : public minigametest::MiniGameTest {
  protected:
    void SetUp() override {
        MiniGameTest::SetUp();
        installScenes({"TbDragToTargetMenu", "TbRemoveNatronMenu", "TbMixRinseToolMenu"});
        scene("TbDragTwoObjects.ccb", twoObjectsScene());
        write("Chapter_mainCH2.plist", kDragChapter);
        TbMiniGameScreens::install();
    }

    // The screen of the current game of the chapter tasks or of the mode.
    template <class T = TbDragToTargetMenu>
    static T* game(TbTaskManager* manager = tasks()) {
        return dynamic_cast<T*>(manager->getCurrentGameMenu());
    }
    // Starts a task's game on the chapter's manager or the mode's, and plays on until it is playing.
    template <class T = TbDragToTargetMenu>
    T* begin(const std::string& taskID, bool inMode = false) {
        TbTaskManager* manager = inMode ? static_cast<TbTaskManager*>(mode()) : tasks();
        if (inMode) mode()->startMummification(0);
        manager->startTask(taskID);
        frames(2);
        return game<T>(manager);
    }
    static engine::Node* nodeOf(TbMiniGameMenu* menu, const std::string& name) {
        return menu ? QfNodeKit::getChildByName(menu->getMenuNode(), name, true) : nullptr;
    }
    static TbSnapObject* pieceOf(TbMiniGameMenu* menu, const std::string& name) {
        return dynamic_cast<TbSnapObject*>(nodeOf(menu, name));
    }
    // Visible and not faded out (the scripted hide fades a node out and leaves it visible).
    static bool shown(TbMiniGameMenu* menu, const std::string& name) {
        engine::Node* node = nodeOf(menu, name);
        return node && node->isVisible() && node->getOpacity() > 0;
    }
    // Where a node's position lies on the screen (design points).
    static Vec2 worldOf(engine::Node* node) {
        return node->getParent() ? node->getParent()->convertToWorldSpace(node->getPosition())
                                 : node->getPosition();
    }
    // The snap point of the piece, by name.
    static engine::Node* pointOf(TbSnapObject* piece, const std::string& name) {
        return piece && piece->getSnapPointNode() ? piece->getSnapPointNode()->getChildByName(name) : nullptr;
    }

    // A finger on the piece's centre, moved by `by` in steps of at most 20 points (each a frame), lifted
    // at the end.
    void dragBy(engine::Node* piece, const Vec2& by) {
        ASSERT_NE(piece, nullptr);
        const engine::Size size = piece->getContentSize();
        const Vec2 from = piece->convertToWorldSpace(Vec2(size.width / 2, size.height / 2));
        const int steps = std::max(1, static_cast<int>(std::ceil(by.length() / 20.0f)));
        press(&TouchInjector::begin, from);
        for (int i = 1; i <= steps; ++i)
            press(&TouchInjector::move, from + by * (static_cast<float>(i) / steps));
        press(&TouchInjector::end, from + by);
    }
    // Drags the piece so that its point named `point` lands on the same-named point of the target.
    void dropOn(TbMiniGameMenu* menu, const std::string& piece, const std::string& target,
                const std::string& point) {
        TbSnapObject* mover = pieceOf(menu, piece);
        engine::Node* from = pointOf(mover, point);
        engine::Node* to = pointOf(pieceOf(menu, target), point);
        ASSERT_NE(from, nullptr) << piece;
        ASSERT_NE(to, nullptr) << target;
        dragBy(mover, worldOf(to) - worldOf(from));
    }
    // One touch event at a design point, then a frame.
    void press(void (TouchInjector::*what)(intptr_t, float, float), const Vec2& at) {
        const Vec2 p = TouchInjector::toScreen(at);
        (touches.*what)(3, p.x, p.y);
        frames(1);
    }
    // The seconds in whole frames.
    void wait(float seconds) { play(seconds); }
    // Taps the "button" of the result scene on the menu, after the frame that places it.
    bool tapResult(TbMiniGameMenu* on, const std::string& scene) {
        frames(1);
        engine::Node* placed = nodeOf(on, scene);
        engine::Node* button = placed ? QfNodeKit::getChildByName(placed, "button", true) : nullptr;
        if (!button) return false;
        tap(button);
        return true;
    }

    // The pause popup's quit: the task is left.
    void quit(TbMiniGameMenu* menu) {
        ASSERT_NE(menu, nullptr);
        tap(menu->getPauseButton());
        play(0.5f);
        ASSERT_NE(menu->getPauseMenu(), nullptr);
        tap(menu->getPauseMenu()->getQuitButton());
        play(0.5f);
        EXPECT_TRUE(menu->getIsQuit());
        EXPECT_EQ(menu->getManager()->getCurrentTaskID(), "");
    }

    static bool noFaults() {
        const TbMummificationFaults& f = mode()->getFaults();
        return !f.overWrapped && !f.removedHeart && !f.mismatchedJar && !f.wrongDehydration &&
               !f.wrongAmuletsOrder;
    }
};

}  // namespace dragtargettest

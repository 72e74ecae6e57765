/*
 * Plays board mini-games from a chapter of test data: tests start a task, look up nodes, drag
 * pieces, let time pass and press the result button. The fixture's setup writes the chapter and
 * starts the games, begin() returns the menu of the running game, and the other helpers work on
 * that menu or its nodes. The broken tasks cover a target time of nan, text where a number, map or
 * list belongs, a rotation interval of 0 and one object placed in two slots. begin(), dragBy() and
 * tapResult() run frames themselves, so their effects can be checked straight afterwards.
 */
#pragma once

// The sand timer, the rotate-target, drag-to-find and the two puzzle games on their sample scenes: the
// real screens from the game-type table on a chapter of the test's own (the sample configurations and
// broken ones), driven by injected touches and frames on either task manager.

#include <algorithm>
#include <cmath>
#include <string>

#include "engine/random.h"
#include "foundation/QfNodeKit.h"
#include "game/tasks/TbMiniGameScreens.h"
#include "mini_game_fixture.h"

namespace boardgamestest {

using gametest::Log;

// Each game's sample configuration under its type's name, with broken variants.
inline const char* const kBoardChapter = R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict>
  <key>ChapterName</key><string>CH2_NAME</string>
  <key>TaskList</key><array><string>sand</string></array>
  <key>TaskData</key><dict>
    <key>sand</key><dict><key>prerequisite</key><array/>
      <key>miniGames</key><array><dict><key>gameType</key><string>SandTimer</string>
        <key>gameConfig</key><dict><key>ccbName</key><string>TbSandTimerMenu.ccb</string>
          <key>maxScore</key><integer>100</integer>
          <key>targetTime</key><real>1200</real><key>maxTime</key><real>60</real></dict></dict></array>
      <key>reward</key><dict><key>energy</key><dict><key>min</key><integer>1</integer>
        <key>max</key><integer>1</integer></dict></dict></dict>
    <key>sand_two</key><dict>
      <key>miniGames</key><array>
        <dict><key>gameType</key><string>SandTimer</string>
          <key>gameConfig</key><dict><key>ccbName</key><string>TbSandTimerMenu.ccb</string>
            <key>maxScore</key><integer>100</integer>
            <key>targetTime</key><real>36</real><key>maxTime</key><real>5</real></dict></dict>
        <dict><key>gameType</key><string>RotateTarget</string>
          <key>gameConfig</key><dict><key>ccbName</key><string>TbRotateTargetMenu.ccb</string>
            <key>maxScore</key><integer>100</integer></dict></dict>
      </array></dict>
    <key>sand_bad</key><dict>
      <key>miniGames</key><array><dict><key>gameType</key><string>SandTimer</string>
        <key>gameConfig</key><dict><key>ccbName</key><string>TbSandTimerMenu.ccb</string>
          <key>maxScore</key><integer>100</integer>
          <key>targetTime</key><real>nan</real><key>maxTime</key><string>soon</string></dict></dict></array></dict>
    <key>sand_no_nodes</key><dict>
      <key>miniGames</key><array><dict><key>gameType</key><string>SandTimer</string>
        <key>gameConfig</key><dict><key>ccbName</key><string>TbMiniGameMenu.ccb</string>
          <key>maxScore</key><integer>100</integer>
          <key>targetTime</key><real>-30</real><key>maxTime</key><real>2</real></dict></dict></array></dict>
    <key>rotate</key><dict><key>prerequisite</key><array/>
      <key>miniGames</key><array><dict><key>gameType</key><string>RotateTarget</string>
        <key>gameConfig</key><dict><key>ccbName</key><string>TbRotateTargetMenu.ccb</string>
          <key>maxScore</key><integer>100</integer>
          <key>rotationInterval</key><integer>45</integer></dict></dict></array>
      <key>reward</key><dict><key>energy</key><dict><key>min</key><integer>1</integer>
        <key>max</key><integer>1</integer></dict></dict></dict>
    <key>rotate_zero</key><dict>
      <key>miniGames</key><array><dict><key>gameType</key><string>RotateTarget</string>
        <key>gameConfig</key><dict><key>ccbName</key><string>TbRotateTargetMenu.ccb</string>
          <key>maxScore</key><integer>100</integer>
          <key>rotationInterval</key><integer>0</integer></dict></dict></array></dict>
    <key>rotate_frame</key><dict>
      <key>miniGames</key><array><dict><key>gameType</key><string>RotateTarget</string>
        <key>gameConfig</key><dict><key>ccbName</key><string>TbMiniGameMenu.ccb</string>
          <key>rotationInterval</key><integer>90</integer></dict></dict></array></dict>
    <key>find</key><dict><key>prerequisite</key><array/>
      <key>miniGames</key><array><dict><key>gameType</key><string>DragObjectToFindHidden</string>
        <key>gameConfig</key><dict><key>ccbName</key><string>TbDragFindObjectMenu.ccb</string>
          <key>maxScore</key><integer>100</integer>
          <key>targetObject</key><string>hiddenScarab</string></dict></dict></array>
      <key>reward</key><dict><key>energy</key><dict><key>min</key><integer>1</integer>
        <key>max</key><integer>1</integer></dict></dict></dict>
    <key>find_none</key><dict>
      <key>miniGames</key><array><dict><key>gameType</key><string>DragObjectToFindHidden</string>
        <key>gameConfig</key><dict><key>ccbName</key><string>TbDragFindObjectMenu.ccb</string>
          <key>targetObject</key><string>background</string></dict></dict></array></dict>
    <key>puzzle</key><dict><key>prerequisite</key><array/>
      <key>miniGames</key><array><dict><key>gameType</key><string>Puzzle</string>
        <key>gameConfig</key><dict><key>ccbName</key><string>TbPuzzleMenu.ccb</string>
          <key>maxScore</key><integer>100</integer>
          <key>snappedActions</key><dict><key>point_1</key><array>
            <dict><key>action</key><string>FireParticle</string><key>targetName</key><string>board</string>
              <key>ccbName</key><string>px_puzzle_snap</string></dict></array></dict>
          <key>snapReadyActions</key><dict><key>point_1</key><array>
            <dict><key>action</key><string>ShowNode</string><key>targetName</key><string>point_1_glow</string></dict>
          </array></dict>
          <key>snapCancelActions</key><dict><key>point_1</key><array>
            <dict><key>action</key><string>HideNode</string><key>targetName</key><string>point_1_glow</string></dict>
          </array></dict></dict></dict></array>
      <key>reward</key><dict><key>energy</key><dict><key>min</key><integer>1</integer>
        <key>max</key><integer>1</integer></dict></dict></dict>
    <key>puzzle_bad</key><dict>
      <key>miniGames</key><array><dict><key>gameType</key><string>Puzzle</string>
        <key>gameConfig</key><dict><key>ccbName</key><string>TbPuzzleMenu.ccb</string>
          <key>snappedActions</key><string>no map</string>
          <key>snapReadyActions</key><dict><key>point_1</key><string>no list</string></dict></dict></dict></array></dict>
    <key>rings</key><dict><key>prerequisite</key><array/>
      <key>miniGames</key><array><dict><key>gameType</key><string>RotatePuzzle</string>
        <key>gameConfig</key><dict><key>ccbName</key><string>TbRotatePuzzleMenu.ccb</string>
          <key>maxScore</key><integer>100</integer>
          <key>initialPosition</key><dict>
            <key>slot1</key><string>object4</string><key>slot2</key><string>object1</string>
            <key>slot3</key><string>object6</string><key>slot4</key><string>object2</string>
            <key>slot5</key><string>object3</string><key>slot6</key><string>object5</string></dict>
          <key>targetPosition</key><dict>
            <key>slot1</key><string>object1</string><key>slot2</key><string>object2</string>
            <key>slot3</key><string>object3</string><key>slot4</key><string>object4</string>
            <key>slot5</key><string>object5</string><key>slot6</key><string>object6</string></dict>
        </dict></dict></array>
      <key>reward</key><dict><key>energy</key><dict><key>min</key><integer>1</integer>
        <key>max</key><integer>1</integer></dict></dict></dict>
    <key>rings_free</key><dict>
      <key>miniGames</key><array><dict><key>gameType</key><string>RotatePuzzle</string>
        <key>gameConfig</key><dict><key>ccbName</key><string>TbRotatePuzzleMenu.ccb</string>
          <key>maxScore</key><integer>60</integer>
          <key>initialPosition</key><dict>
            <key>slot1</key><string>object1</string><key>slot2</key><string>object2</string>
            <key>slot3</key><string>object3</string><key>slot4</key><string>object4</string>
            <key>slot5</key><string>object5</string><key>slot6</key><string>object6</string></dict>
        </dict></dict></array></dict>
    <key>rings_bad</key><dict>
      <key>miniGames</key><array><dict><key>gameType</key><string>RotatePuzzle</string>
        <key>gameConfig</key><dict><key>ccbName</key><string>TbRotatePuzzleMenu.ccb</string>
          <key>initialPosition</key><dict>
            <key>slot1</key><string>object1</string><key>slot2</key><string>object1</string>
            <key>slot3</key><string>nothing</string><key>background</key><string>object2</string>
            <key>slot9</key><string>object3</string></dict>
          <key>targetPosition</key><string>no map</string>
        </dict></dict></array></dict>
    <key>rings_frame</key><dict>
      <key>miniGames</key><array><dict><key>gameType</key><string>RotatePuzzle</string>
        <key>gameConfig</key><dict><key>ccbName</key><string>TbMiniGameMenu.ccb</string></dict></dict></array></dict>
  </dict>
</dict></plist>
)";

// A test passes begin() the name of a task in kBoardChapter, such as "sand" or "rings_bad", and
// hands the returned menu to find(), shown() or tapResult(). Touches, frames, the two task
// managers and the log come from the base fixture. The menu is a plain pointer taken from the
// manager, so the test does not own it.
class BoardGameTest : public minigametest::MiniGameTest {
  protected:
    // The base setup runs first because the steps here build on it. Scenes, screen types, random
    // seed and chapter file are all in place before startGames(), so the games start with this
    // data already there.
    void SetUp() override {
        MiniGameTest::SetUp();
        // Besides the five game scenes this installs px_puzzle_snap, which the puzzle task fires
        // when point_1 snaps, and ani_mummification, whose name is the stem of the result nodes
        // that tapResult() looks for.
        installScenes({"TbSandTimerMenu", "TbRotateTargetMenu", "TbDragFindObjectMenu", "TbPuzzleMenu",
                       "TbRotatePuzzleMenu", "px_tap_correct", "px_puzzle_snap", "ani_mummification"});
        TbMiniGameScreens::install();
        // A fixed seed makes the draws from the shared random engine repeat from run to run, so a
        // test that depends on a shuffled or random start gets the same one each time.
        engine::seedSharedRandomEngine(7);
        write("Chapter_mainCH2.plist", kBoardChapter);
        startGames();
        // Drops what was logged during setup, so that the first logged() in a test sees only lines
        // the test itself caused.
        reports();
    }

    // The task started on the manager (in the mode: the mode on at 0), after the frame that shows it.
    template <class T>
    T* begin(const std::string& task, bool inMode = false) {
        // The mode is a task manager too, so the rest of the method is the same for both. With
        // inMode the mode has to be switched on before the task is started on it.
        TbTaskManager* manager = inMode ? static_cast<TbTaskManager*>(mode()) : tasks();
        if (inMode) mode()->startMummification(0);
        manager->startTask(task);
        // The cast gives null when the task runs a game of another type than T, or when no game
        // came up, so callers check the result before using it.
        T* game = dynamic_cast<T*>(manager->getCurrentGameMenu());
        frames(1);
        return game;
    }
    // Accepts a null menu and then returns null, so the result of a begin() that found no game can
    // be passed in without a crash.
    static engine::Node* find(TbMiniGameMenu* menu, const std::string& name) {
        return menu ? QfNodeKit::getChildByName(menu->getMenuNode(), name, true) : nullptr;
    }
    // False for a hidden node and also for a missing one. A test that expects a node to be hidden
    // should therefore check with find() that the node exists.
    static bool shown(TbMiniGameMenu* menu, const std::string& name) {
        engine::Node* node = find(menu, name);
        return node && node->isVisible();
    }
    // A node's position is given in the space of its parent, so the parent has to do the
    // conversion. A node without a parent has no such space, and its position is returned as it
    // stands.
    static engine::Vec2 worldOf(engine::Node* node) {
        return node->getParent() ? node->getParent()->convertToWorldSpace(node->getPosition())
                                 : node->getPosition();
    }
    // Here the node itself converts a point of its own space: for a content size of 100 by 40 that
    // is (50, 20). The result is the middle of the piece even when it is turned or scaled or its
    // anchor is elsewhere, which worldOf() does not give.
    static engine::Vec2 centreOf(engine::Node* node) {
        const engine::Size size = node->getContentSize();
        return node->convertToWorldSpace(engine::Vec2(size.width / 2, size.height / 2));
    }
    // A finger down on the middle of the piece, moved by `by` in steps of at most 8 points, and lifted; a
    // frame runs.
    void dragBy(engine::Node* piece, const engine::Vec2& by) {
        // A failed ASSERT leaves only this helper. The calling test goes on with its next line,
        // with no touch sent.
        ASSERT_NE(piece, nullptr);
        // The start is read once, before the finger goes down. The piece may move under the
        // finger, and a centre read again inside the loop would add that movement to the path.
        const engine::Vec2 from = centreOf(piece);
        // Rounding up keeps each step at 8 points or less: a move of 20 points gives 2.5, so 3
        // steps of about 6.7. The lower bound of 1 keeps a zero move from dividing by zero steps
        // and still sends one move event.
        const int steps = std::max(1, static_cast<int>(std::ceil(by.length() / 8.0f)));
        engine::Vec2 p = TouchInjector::toScreen(from);
        touches.begin(1, p.x, p.y);
        for (int i = 1; i <= steps; ++i) {
            // Each point is worked out from the start rather than from the previous one, so
            // rounding does not add up, and at i == steps the factor is exactly 1. The path is
            // laid out in world space, and only then turned into the screen coordinates the
            // injector takes.
            p = TouchInjector::toScreen(from + by * (static_cast<float>(i) / steps));
            touches.move(1, p.x, p.y);
        }
        // Lifts the finger at the last point moved to, so the release adds no movement of its own.
        touches.end(1, p.x, p.y);
        frames(1);
    }
    // Seconds of frames.
    void wait(float seconds) { frames(static_cast<int>(std::ceil(seconds / gametest::kFrame - 1e-3f))); }
    // Taps the button of the result scene the game added, after the frame that shows it; which one, or
    // "none".
    std::string tapResult(TbMiniGameMenu* menu) {
        // The result scene needs a frame to appear after the game ends; searching sooner could
        // return "none" for a game that did finish.
        frames(1);
        for (const char* name : {"ani_mummification_result_good", "ani_mummification_result_bad"}) {
            engine::Node* shownScene = find(menu, name);
            engine::Node* button =
                shownScene ? QfNodeKit::getChildByName(shownScene, "button", true) : nullptr;
            // Skips a result scene that is absent as well as one without a button, so "none"
            // covers both cases.
            if (!button) continue;
            tap(button);
            frames(2);
            // Moves the pointer past the common prefix of 25 characters, so
            // "ani_mummification_result_good" is returned as "good". The names are string
            // literals, so this holds whatever the tap did to the nodes.
            return name + std::string("ani_mummification_result_").size();
        }
        return "none";
    }
    // Reads the faults of the mummification mode, not of the plain task manager, so it says
    // something only about games begun with inMode. One set flag is enough to make it false.
    static bool noFaults() {
        const TbMummificationFaults& f = mode()->getFaults();
        return !f.overWrapped && !f.removedHeart && !f.mismatchedJar && !f.wrongDehydration &&
               !f.wrongAmuletsOrder;
    }
    // Whether a warning containing the text was logged since the last reports().
    static bool logged(const std::string& text) {
        // Taking the lines also uses them up. To look for two texts from the same step, call
        // reports() once and search the returned log, because a second logged() would see only
        // newer lines.
        const Log lines = reports();
        return std::any_of(lines.begin(), lines.end(),
                           [&](const std::string& l) { return l.find(text) != std::string::npos; });
    }
};

}  // namespace boardgamestest

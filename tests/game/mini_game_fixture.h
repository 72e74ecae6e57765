#pragma once

// Mini-game screens on the task managers: a plain mini-game (the base with the shared frame
// "TbMiniGameMenu.ccb" whatever its configuration names) that logs what it is asked and can score as a
// game that keeps its own score; a chapter of the test's own; the pause popup, the result and ending
// scenes of the samples.

#include <string>

#include "foundation/QfNodeKit.h"
#include "game/core/TbPauseMenu.h"
#include "game/tasks/TbMiniGameAction.h"
#include "game/tasks/TbMiniGameMenu.h"
#include "game/tasks/TbMummificationManager.h"
#include "task_fixture.h"

namespace minigametest {

using gametest::Log;

class PlayMenu : public TbMiniGameMenu {
  public:
    static const char* const kFrameCCB;  // "TbMiniGameMenu.ccb"

    static PlayMenu* create(Log* log) {
        auto* menu = qfCreateInstance<PlayMenu>();
        if (menu) menu->_log = log;
        return menu;
    }
    std::string getCCBFile() override { return kFrameCCB; }
    void initWithTaskObject(TbTaskObject* task) override {
        TbMiniGameMenu::initWithTaskObject(task);
        if (_log && task)
            _log->push_back("screen " + _taskID + " #" + std::to_string(_gameIndex) +
                            (_isMummification ? " mummification" : ""));
    }
    void initGame(QfMap* config) override {
        if (_log)
            _log->push_back(std::string("initGame ") + (config == _gameConfig.get() ? "config" : "other"));
    }
    void gameStart() override {
        TbMiniGameMenu::gameStart();
        if (_log) _log->push_back("start " + _taskID);
    }
    // A game that keeps a score gives its verdict (good from 70 percent) and adds what it scored.
    void gameComplete() override {
        if (scored < 0) {
            TbMiniGameMenu::gameComplete();
            return;
        }
        _score = scored;
        if (_isMummification) addResultCCBAction(_score * 10 >= _maxScore * 7);
        playEndActions();
    }
    void gameEnd() override {
        if (_log) _log->push_back("end " + _taskID);
        if (scored < 0 || !_isMummification) {
            TbMiniGameMenu::gameEnd();
            return;
        }
        const engine::RefPtr<PlayMenu> keep(this);
        TbMummificationManager* mode = TbMummificationManager::sharedManager();
        mode->addMummificationScore(_score);
        mode->addMummificationMaxScore(_maxScore);
        mode->gameCompleted(_taskID, _gameIndex, _elapsedTime);
    }

    // The subclass ends its play.
    void finish(int score = -1) {
        scored = score;
        gameComplete();
    }
    engine::Node* find(const std::string& name) {
        return QfNodeKit::getChildByName(getMenuNode(), name, true);
    }

    int scored = -1;

  private:
    Log* _log = nullptr;
};

inline const char* const PlayMenu::kFrameCCB = "TbMiniGameMenu.ccb";

// Games for the screens: one without actions, one with three start actions (the first waits for a tap)
// and one end action, and a task of two games.
inline const char* const kGamesChapter = R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict>
  <key>ChapterName</key><string>CH2_NAME</string>
  <key>TaskList</key><array><string>g_plain</string><string>g_chain</string><string>g_two</string></array>
  <key>TaskData</key><dict>
    <key>g_plain</key><dict>
      <key>prerequisite</key><array/>
      <key>miniGames</key><array>
        <dict><key>gameType</key><string>Puzzle</string>
          <key>gameConfig</key><dict><key>ccbName</key><string>TbMiniGameMenu.ccb</string>
            <key>maxScore</key><integer>100</integer></dict></dict>
      </array>
      <key>reward</key><dict><key>energy</key><dict><key>min</key><integer>1</integer>
        <key>max</key><integer>20</integer></dict></dict>
    </dict>
    <key>g_chain</key><dict>
      <key>prerequisite</key><array/>
      <key>miniGames</key><array>
        <dict><key>gameType</key><string>RotateTarget</string>
          <key>gameConfig</key><dict><key>maxScore</key><integer>40</integer></dict>
          <key>startActions</key><array>
            <dict><key>action</key><string>ShowCCBWithBtn</string>
              <key>ccbName</key><string>ani_mummification_ending_good.ccb</string></dict>
            <dict><key>action</key><string>HideNode</string><key>targetName</key><string>background</string></dict>
            <dict><key>action</key><string>ShowNode</string><key>targetName</key><string>background</string></dict>
          </array>
          <key>endActions</key><array>
            <dict><key>action</key><string>HideNode</string><key>targetName</key><string>timeLabel</string></dict>
          </array></dict>
      </array>
      <key>reward</key><dict><key>energy</key><dict><key>min</key><integer>2</integer>
        <key>max</key><integer>2</integer></dict></dict>
    </dict>
    <key>g_two</key><dict>
      <key>prerequisite</key><array/>
      <key>miniGames</key><array>
        <dict><key>gameType</key><string>Puzzle</string>
          <key>gameConfig</key><dict><key>maxScore</key><integer>30</integer></dict></dict>
        <dict><key>gameType</key><string>Puzzle</string>
          <key>gameConfig</key><dict><key>maxScore</key><integer>50</integer></dict></dict>
      </array>
      <key>reward</key><dict><key>energy</key><dict><key>min</key><integer>3</integer>
        <key>max</key><integer>3</integer></dict></dict>
    </dict>
  </dict>
</dict></plist>
)";

class MiniGameTest : public tasktest::TaskTest {
  protected:
    void SetUp() override {
        TaskTest::SetUp();
        installScenes({"TbMiniGameMenu", "TbPauseMenu", "ani_mummification"});
        write("Chapter_mainCH2.plist", kGamesChapter);
        TbTaskManager::setGameMenuFactory(
            [this](int) -> TbMiniGameScreen* { return PlayMenu::create(&log); });
    }
    void TearDown() override {
        TbMiniGameAction::setMummificationModeQuery({});
        TaskTest::TearDown();
    }
    // The game's chapter loaded and the first-run tutorial over (the pause button shows).
    void startGames() {
        startOn("mainCH2");
        save()->setFinishedTutorialStep(TbMiniGameMenu::kFirstRunTutorial);
        save()->setEnergy(50);
        frames(1);
        take();
    }

    static TbMummificationManager* mode() { return TbMummificationManager::sharedManager(); }
    static PlayMenu* menuOf(TbTaskManager* manager) {
        return dynamic_cast<PlayMenu*>(manager->getCurrentGameMenu());
    }
    static PlayMenu* menu() { return menuOf(tasks()); }
    static PlayMenu* modeMenu() { return menuOf(mode()); }
    // The seconds of play in whole frames.
    void play(float seconds) { frames(static_cast<int>(seconds / gametest::kFrame + 0.5f)); }
    // Taps the "button" of the scene a "ShowCCBWithBtn" action put on the menu, when there is one, after
    // the frame that places it.
    bool tapSceneButton(PlayMenu* on, const std::string& scene) {
        frames(1);
        engine::Node* shown = on ? on->find(scene) : nullptr;
        engine::Node* button = shown ? QfNodeKit::getChildByName(shown, "button", true) : nullptr;
        if (!button) return false;
        tap(button);
        return true;
    }
};

}  // namespace minigametest

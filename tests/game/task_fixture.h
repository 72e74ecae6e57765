#pragma once

// The task manager on frames of the real director with the sample game's design data, texts and save:
// a stand-in game screen built by the manager's screen factory (its scene file a plain panel), which
// logs what the manager asks of it and reports its game the way the mini-game screens do; the trusted
// clock on test sources; the manager's notifications logged.

#include <string>

#include "engine/ref_ptr.h"
#include "foundation/QfMapKit.h"
#include "foundation/QfNotificationCenter.h"
#include "foundation/QfVectorKit.h"
#include "framework/RealtimeClock.h"
#include "game/game_screen_fixture.h"
#include "game/tasks/TbMiniGameScreen.h"
#include "game/tasks/TbTaskManager.h"
#include "game/tasks/TbTaskObject.h"

namespace tasktest {

using gametest::Log;

// Reports to the task manager as the mini-game screens do: its game through gameCompleted, its hide
// through handleGameMenuDidHide (with notQuit false after a quit).
class StandInScreen : public TbMiniGameScreen {
  public:
    static const char* const kCCBFile;  // "TbStandInGame.ccb"

    static StandInScreen* create(Log* log) {
        auto* screen = qfCreateInstance<StandInScreen>();
        if (screen) screen->_log = log;
        return screen;
    }
    bool init() { return engine::Node::init(); }
    std::string getCCBFile() override { return kCCBFile; }

    void initWithTaskObject(TbTaskObject* task) override {
        if (!task) return;
        _taskID = task->getTaskID();
        _gameIndex = task->getCurrentGameIndex();
        _type = task->getCurrentGameType();
        if (_log)
            _log->push_back(std::string("screen ") + TbMiniGameObject::nameOfGameType(_type) + " " + _taskID +
                            " #" + std::to_string(_gameIndex) + (_mummification ? " mummification" : ""));
    }
    std::string getTaskID() override { return _taskID; }
    void setIsMummification(bool mummification) override { _mummification = mummification; }
    void menuDidHide() override {
        const engine::RefPtr<StandInScreen> keep(this);
        TbMiniGameScreen::menuDidHide();
        if (_log) _log->push_back("hidden " + _taskID + " #" + std::to_string(_gameIndex));
        TbTaskManager::sharedManager()->handleGameMenuDidHide(!_quit);
    }

    // The end of play: the game reported with its time.
    void complete(float seconds) {
        TbTaskManager::sharedManager()->gameCompleted(_taskID, _gameIndex, seconds);
    }
    // The pause popup's quit.
    void quit() {
        _quit = true;
        TbTaskManager::sharedManager()->gameQuited(_taskID);
    }
    int gameIndex() const { return _gameIndex; }
    int type() const { return _type; }

  private:
    Log* _log = nullptr;
    std::string _taskID;
    int _gameIndex = -1;
    int _type = -1;
    bool _mummification = false;
    bool _quit = false;
};

inline const char* const StandInScreen::kCCBFile = "TbStandInGame.ccb";

// A chapter of the test's own in place of the sample's second chapter: tasks of one, two and three games,
// countdowns with and without a configuration, one behind another game, broken records.
inline const char* const kTestChapter = R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict>
  <key>ChapterName</key><string>CH2_NAME</string>
  <key>TaskList</key><array>
    <string>t_three</string><string>t_two</string><string>t_wait</string><string>t_wait_broken</string>
    <string>t_locked</string><string></string><string>t_done</string>
  </array>
  <key>TaskData</key><dict>
    <key>t_three</key><dict>
      <key>name</key><string>TASK_CH1_S1_MN1</string>
      <key>thumbnail</key><string>task_seal.png</string>
      <key>requireStar</key><integer>3</integer>
      <key>prerequisite</key><array/>
      <key>miniGames</key><array>
        <dict><key>gameType</key><string>RotateTarget</string>
          <key>gameConfig</key><dict><key>ccbName</key><string>TbRotateTargetMenu.ccb</string>
            <key>rotationInterval</key><integer>90</integer></dict>
          <key>startActions</key><array>
            <dict><key>action</key><string>ShowNode</string><key>targetName</key><string>hint</string></dict>
            <dict><key>action</key><string>HideNode</string><key>targetName</key><string>hint</string></dict>
          </array>
          <key>endActions</key><array>
            <dict><key>action</key><string>PlayTimeline</string><key>targetName</key><string>done</string></dict>
          </array></dict>
        <dict><key>gameType</key><string>Puzzle</string>
          <key>gameConfig</key><dict><key>ccbName</key><string>TbPuzzleMenu.ccb</string></dict></dict>
        <dict><key>gameType</key><string>SandTimer</string>
          <key>gameConfig</key><dict><key>ccbName</key><string>TbSandTimerMenu.ccb</string></dict></dict>
      </array>
      <key>reward</key><dict><key>energy</key><dict><key>min</key><integer>5</integer>
        <key>max</key><integer>20</integer></dict></dict>
    </dict>
    <key>t_two</key><dict>
      <key>prerequisite</key><array/>
      <key>miniGames</key><array>
        <dict><key>gameType</key><string>ScratchObject</string></dict>
        <dict><key>gameType</key><string>DragThroughPoint</string></dict>
      </array>
      <key>reward</key><dict><key>energy</key><dict><key>min</key><integer>1</integer>
        <key>max</key><integer>1</integer></dict></dict>
    </dict>
    <key>t_wait</key><dict>
      <key>prerequisite</key><array/>
      <key>miniGames</key><array>
        <dict><key>gameType</key><string>CountDown</string>
          <key>gameConfig</key><dict><key>time</key><integer>3600</integer></dict></dict>
      </array>
      <key>reward</key><dict><key>energy</key><dict><key>min</key><integer>7</integer>
        <key>max</key><integer>9</integer></dict></dict>
    </dict>
    <key>t_wait_broken</key><dict>
      <key>prerequisite</key><array/>
      <key>miniGames</key><array><dict><key>gameType</key><string>CountDown</string></dict></array>
    </dict>
    <key>t_mid_wait</key><dict>
      <key>miniGames</key><array>
        <dict><key>gameType</key><string>RotateTarget</string></dict>
        <dict><key>gameType</key><string>CountDown</string>
          <key>gameConfig</key><dict><key>time</key><integer>60</integer></dict></dict>
        <dict><key>gameType</key><string>Puzzle</string></dict>
      </array>
    </dict>
    <key>t_locked</key><dict>
      <key>miniGames</key><array><dict><key>gameType</key><string>Puzzle</string></dict></array>
    </dict>
    <key>t_done</key><dict>
      <key>prerequisite</key><array/>
      <key>miniGames</key><array><dict><key>gameType</key><string>Puzzle</string></dict></array>
    </dict>
    <key>t_bad_type</key><dict>
      <key>miniGames</key><array><dict><key>gameType</key><string>rotateTarget</string></dict></array>
    </dict>
    <key>t_empty</key><dict><key>miniGames</key><array/></dict>
    <key>t_broken</key><dict>
      <key>name</key><integer>12</integer>
      <key>requireStar</key><string>many</string>
      <key>miniGames</key><array>
        <string>not a game</string>
        <dict><key>gameType</key><string>Surgery</string><key>gameConfig</key><string>no map</string>
          <key>startActions</key><array><string>no action</string></array></dict>
      </array>
      <key>reward</key><dict><key>energy</key><dict><key>min</key><string>x</string>
        <key>max</key><integer>4</integer></dict></dict>
    </dict>
  </dict>
</dict></plist>
)";

class TaskTest : public gametest::GameScreenTest {
  protected:
    void SetUp() override {
        GameScreenTest::SetUp();
        installScenes({"TbTaskRewardMenu", "TbUseCurrencyMenu"});
        scene(StandInScreen::kCCBFile, R"({ node: { type: "CCNode", props: { name: "root" }, children: [
            { type: "CCNode", props: { name: "menuNode", contentSize: [960, 720, 0, 0] } } ] } })");
        // Again on each restart: the shared state's release drops the clock's sources.
        registerMore = [this] { installClock(); };
        TbTaskManager::setGameMenuFactory(
            [this](int) -> TbMiniGameScreen* { return StandInScreen::create(&log); });
        listen = [this] { listenToTasks(); };
        write("Chapter_mainCH2.plist", kTestChapter);
    }
    void TearDown() override {
        TbTaskManager::setGameMenuFactory({});
        TbTaskManager::setMummificationModeQuery({});
        GameScreenTest::TearDown();
    }

    // The chapter loaded, as the home screen loads it before asking for its tasks. "mainCH2" is the
    // test's own chapter.
    void startOn(const std::string& chapter) {
        start();
        ASSERT_NE(data()->getChapterDataWithChapterID(chapter), nullptr);
    }
    // Moves the trusted clock on (the device's uptime).
    void advance(double seconds) { boot += seconds; }
    // The trusted time the sources give.
    int64_t now() const { return static_cast<int64_t>(device + (boot - 5000.0)); }

    static TbTaskManager* tasks() { return TbTaskManager::sharedManager(); }
    static StandInScreen* screen() { return dynamic_cast<StandInScreen*>(tasks()->getCurrentGameMenu()); }
    static std::vector<std::string> texts(QfVector* list) {
        std::vector<std::string> out;
        for (size_t i = 0; list && i < list->size(); ++i)
            out.push_back(QfVectorKit::getString(list, static_cast<int>(i), "<not text>"));
        return out;
    }
    std::vector<std::string> openTasks(const std::string& chapter) {
        return texts(tasks()->updateChapterActivatedTaskList(chapter));
    }
    // Whether the node is on the root scene, visible.
    bool onScreen(engine::Node* node) const { return node && node->getParent() == root && node->isVisible(); }

    double device = 1700000000.0;
    double boot = 5000.0;

  private:
    void installClock() {
        RealtimeClock::setSecondsSinceBootSource([this] { return boot; });
        RealtimeClock::setNetworkTimeSource([this] { return device + (boot - 5000.0); });
        RealtimeClock::setSystemTimeSource([this] { return device + (boot - 5000.0); });
        RealtimeClock::setNetworkTimeRequest([] {});
    }
    void listenToTasks() {
        record(TbTaskManager::kTaskManagerTaskCompleted,
               [](QfNotification*) { return std::string("completed"); });
        record(TbTaskManager::kTaskManagerRewardMenuDidHide, [](QfNotification* n) {
            return "reward hidden " + QfMapKit::getString(n->userInfo, TbTaskManager::kTaskIDKey, "<none>");
        });
    }
};

}  // namespace tasktest

#pragma once

#include <string>
#include <vector>

#include "engine/node.h"
#include "engine/ref_ptr.h"
#include "foundation/QfMap.h"
#include "game/tasks/TbMiniGameMenu.h"
#include "game/tasks/TbMummificationGameParts.h"
#include "game/tasks/TbMummificationGameRules.h"

class QfUIButton;
class TbMummificationGameObject;

// The surgery mini-game: a short run of the mummification game's steps (its objects, tools, meter and
// coaching) inside a task or the mummification mode. The stages come from the configuration, each a
// step name and a scene file loaded into "gameContainer"; a countdown and a perfection meter that decays
// end it in failure when they run out, and the last stage done ends it through the base's end actions.
// Configuration (besides "ccbName" and "maxScore"):
//   "maxTime"          int seconds of the countdown
//   "maxPerfectation"  int, the full meter
//   "progressList"     [{"gameName": step name, "ccbName": the stage's scene file}, ...]
// A "maxTime" or "maxPerfectation" of 0 or less (or missing) is bad data: it is reported, and the game
// ends in its first playing frame with a score of 0. A stage whose step name is unknown or whose scene
// cannot be built is reported and passed over.
//
// The game reads and writes the game state of the manager that runs it (the task manager in a task, the
// mummification manager in the mode), reports the time used like every game, and keeps no score of its
// own: a failure (time out, empty meter) plays its ending and quits the task. On its board unusable
// objects on top are passed over, and a held object follows its touch until the finger lifts, also off it.
//
// Rendering thread only.
class TbSurgeryMenu : public TbMiniGameMenu, public TbMummificationGameParts::Board {
  public:
    static const char* const kMaxTimeKey;          // "maxTime"
    static const char* const kMaxPerfectationKey;  // "maxPerfectation"
    static const char* const kProgressListKey;     // "progressList"
    static const char* const kGameNameKey;         // "gameName"
    static const char* const kFailCallback;        // "ENDING_CALLBACK_FAIL"
    static const char* const kActionEndCallback;   // "MummificationGameActionEnd"
    // The dialogue panel stays shorter than in the mummification game.
    static constexpr float kDialogueStay = 5.0f;
    static constexpr float kStagePause = 1.0f;
    static constexpr float kMinStartDelay = 0.1f;
    static constexpr float kMissParticleBlock = 1.0f;

    // One stage of the configuration.
    struct Stage {
        int step = kTbMummificationStepNone;
        std::string ccbName;
    };
    // The stages of a "progressList" (entries that are not maps are reported and read as empty stages).
    static std::vector<Stage> readStages(QfMap* gameConfig, const std::string& owner);

    // Autoreleased, or null.
    static TbSurgeryMenu* create();

    TbSurgeryMenu();
    ~TbSurgeryMenu() override;

    void updateInterface(engine::Node* root) override;
    void removeMenuNode() override;
    void initGame(QfMap* gameConfig) override;
    // Play starts unless a stage's start or the jar hint panel holds it.
    void gameStart() override;
    // The next stage, or the base's end actions after the last.
    void gameComplete() override;
    // A game ended for bad data scores 0 in the mode.
    void gameEnd() override;
    void handleActionFinished(QfNotification* notification) override;
    void update(float delta) override;

    virtual void jarHintsButtonOnClick(engine::Ref* sender, engine::Touch* touch, QfUIControlEvents event);
    // The stage's step and scene file (-1 and "" out of range).
    using TbMummificationGameParts::Board::getGameProgress;
    virtual int getGameProgress(int index);
    virtual std::string getGameCCB(int index);
    // Every ending is the failure's.
    virtual void playGameEnding(int ending);

    // ---- TbMummificationGameDelegate ----
    // The menu node, whatever the name: the objects' actions look for their targets in the whole menu.
    engine::Node* getGameNode(const std::string& name) override;
    void cutLineEnd() override;

    // ---- Read access ----
    float getPerfection() const { return _score.getPerfection(); }
    float getMaxPerfection() const { return _maxPerfection; }
    float getTimeLeft() const { return _score.getTimeLeft(); }
    int getStageIndex() const { return _stageIndex; }
    int getStageCount() const { return static_cast<int>(_stages.size()); }
    bool hasBadData() const { return _badData; }
    const TbMummificationGameScore& getScoreState() const { return _score; }

  protected:
    // The menu node, also while updateInterface builds it.
    engine::Node* menuRoot() const;
    engine::Node* find(const std::string& name) const;
    engine::Node* objectContainer() const;
    // The manager that runs this game when it exists, else null.
    TbTaskManager* runningManager() const;
    bool isPlaying() const;
    // Playing again once neither a stage's start nor the jar hint panel holds the game.
    void resumeIfReady();
    void startStage();
    // The frame's clock and meter; false once the game has ended in it.
    bool runClock(float dt);
    void endForBadData();
    void failQuit();

    // ---- The board's answers ----
    engine::Node* boardRoot() const override { return menuRoot(); }
    engine::Node* boardContainer() const override { return objectContainer(); }
    TbMummificationGameScore& boardScore() override { return _score; }
    bool boardPlaying() const override { return isPlaying(); }
    engine::Ref* boardHost() override { return this; }
    bool takeMissParticle() override;
    // The next stage after the pause; play goes on in between.
    void boardObjectsDone() override;
    void boardStepDone() override { gameComplete(); }
    void toolTaken(int tool) override;
    bool toolsLocked() const override { return _failing || _finished; }

    // The countdown, the meter, the purifier's cool-down, the tool-hint timer and the sound throttle.
    TbMummificationGameScore _score;
    float _maxPerfection = 0.0f;
    std::vector<Stage> _stages;
    int _stageIndex = -1;
    engine::RefPtr<engine::Node> _stageNode;

    // What holds the game: the base's start (until gameStart), a stage's start timeline, the jar hint
    // panel, the pause between stages, the ending. The timers run on the frames of the update (the menu
    // itself is not on the scene).
    bool _started = false;
    float _stageStartDelay = -1.0f;
    bool _jarHintsOpen = false;
    float _stagePause = -1.0f;
    float _missParticleBlock = 0.0f;
    bool _badData = false;
    bool _failing = false;
    bool _finished = false;
    // The scene file's root while updateInterface runs.
    engine::Node* _building = nullptr;
};

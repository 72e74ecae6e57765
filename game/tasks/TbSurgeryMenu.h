#pragma once

#include <string>
#include <vector>

#include "engine/node.h"
#include "engine/ref_ptr.h"
#include "foundation/QfMap.h"
#include "game/tasks/TbMiniGameMenu.h"
#include "game/tasks/TbMummificationGameDelegate.h"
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
// own: a failure (time out, empty meter) plays its ending and quits the task.
//
// Rendering thread only.
class TbSurgeryMenu : public TbMiniGameMenu, public TbMummificationGameDelegate {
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

    virtual void initGameObject(engine::Node* node);
    // The topmost object under the touch that is usable: unusable ones on top are passed over.
    virtual TbMummificationGameObject* getTouchingObject(engine::Touch* touch);
    virtual void gameButtonTouchDown(engine::Ref* sender, engine::Touch* touch, QfUIControlEvents event);
    virtual void gameButtonTouchDrag(engine::Ref* sender, engine::Touch* touch, QfUIControlEvents event);
    virtual void gameButtonTouchUp(engine::Ref* sender, engine::Touch* touch, QfUIControlEvents event);
    virtual void toolButtonOnClick(engine::Ref* sender, engine::Touch* touch, QfUIControlEvents event);
    virtual void jarHintsButtonOnClick(engine::Ref* sender, engine::Touch* touch, QfUIControlEvents event);
    virtual void updateToolButton();
    virtual void updateToolButtonPosition(QfUIButton* button);
    virtual void showToolHints(bool on);
    virtual QfUIButton* getHintsToolButton();
    virtual void updateToolParticle(bool on);
    virtual void showDialogueNode();
    virtual void showHintsNode();
    // The stage's step and scene file (-1 and "" out of range).
    virtual int getGameProgress(int index);
    virtual std::string getGameCCB(int index);
    virtual void playObjectCompleteAnimation(TbMummificationGameObject* object);
    // Every ending is the failure's.
    virtual void playGameEnding(int ending);
    virtual void playSoundEvent(const std::string& name);

    // ---- TbMummificationGameDelegate ----
    int getSelectedGameTool() override { return _selectedTool; }
    void gameObjectConditionComplete(TbMummificationGameObject* object) override;
    engine::Node* getGameButton() override { return _gameButton.get(); }
    // The menu node, whatever the name: the objects' actions look for their targets in the whole menu.
    engine::Node* getGameNode(const std::string& name) override;
    void cutLineEnd() override;
    int getGameProgress() override { return _currentStep; }
    void selectMask(const std::string& texture) override { _selectedMask = texture; }
    void selectCoffin(const std::string& texture) override { _selectedCoffin = texture; }
    void resetHintsTimer() override { _score.resetHintTimer(); }
    void playSFX(const std::string& name) override { playSoundEvent(name); }

    // ---- Read access ----
    float getPerfection() const { return _score.getPerfection(); }
    float getMaxPerfection() const { return _maxPerfection; }
    float getTimeLeft() const { return _score.getTimeLeft(); }
    int getStageIndex() const { return _stageIndex; }
    int getStageCount() const { return static_cast<int>(_stages.size()); }
    bool isJarShown() const { return _jarShown; }
    bool hasBadData() const { return _badData; }
    TbMummificationGameObject* getHeldObject() const { return _heldObject.get(); }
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
    void observe(engine::Node* node, QfUIControlEvents event,
                 void (TbSurgeryMenu::*handler)(engine::Ref*, engine::Touch*, QfUIControlEvents));
    void moveParticlePosition(engine::Touch* touch);
    void miss(engine::Touch* touch);
    void usePurifier();
    void startStage();
    // The frame's clock and meter; false once the game has ended in it.
    bool runClock(float dt);
    void endForBadData();
    void failQuit();

    int _selectedTool = kTbGameToolNone;
    int _currentStep = kTbMummificationStepNone;
    engine::RefPtr<engine::Node> _gameContainer;
    engine::RefPtr<engine::Node> _gameButton;
    TbMummificationGameParts::ToolButtons _toolButtons;
    engine::RefPtr<engine::Node> _jarHintsButton;
    engine::RefPtr<TbMummificationGameObject> _heldObject;
    engine::RefPtr<engine::Node> _particleNode;
    engine::RefPtr<engine::Node> _particlePosition;
    // The countdown, the meter, the purifier's cool-down, the tool-hint timer and the sound throttle.
    TbMummificationGameScore _score;
    float _maxPerfection = 0.0f;
    engine::RefPtr<engine::Node> _pollutionNode;
    engine::RefPtr<engine::Node> _decayBar;
    engine::RefPtr<engine::Node> _purifierCoolDownBg;
    engine::RefPtr<engine::Node> _purifierCoolDownBar;
    float _purifierBarWidth = 0.0f;
    engine::RefPtr<engine::Node> _finger;
    bool _objectCompletedInTouch = false;
    bool _allObjectsCompleted = false;
    TbMummificationGameParts::CoachingPanels _panels;
    std::string _selectedMask = "empty.png";
    std::string _selectedCoffin = "empty.png";
    bool _jarShown = false;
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
    std::vector<engine::RefPtr<engine::Node>> _observedButtons;
    // The scene file's root while updateInterface runs.
    engine::Node* _building = nullptr;
};

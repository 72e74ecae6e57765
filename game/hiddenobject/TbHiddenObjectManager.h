#pragma once

#include <string>

#include "engine/ref.h"
#include "engine/ref_ptr.h"
#include "foundation/AutoClassManager.h"
#include "foundation/QfMap.h"
#include "foundation/QfNotificationCenter.h"
#include "foundation/QfVector.h"
#include "game/hiddenobject/TbHiddenGameObject.h"

// The round's progress: 0 prepared, 2 running, 4 finished, 5 result shown (1 and 3 are not used).
enum TbHiddenObjectGameState {
    kTbHOGameStatePrepared = 0,
    kTbHOGameStateRunning = 2,
    kTbHOGameStateFinished = 4,
    kTbHOGameStateResultShown = 5,
};

// The rules of one hidden-object round: which scene is played, which of its objects are sought, score,
// hints, time. One manager for the process, substitutable through the class registry under
// "TbHiddenObjectManager". It owns no screen.
//
// Rendering thread only.
class TbHiddenObjectManager : public engine::Ref,
                              public QfNotificationProtocol,
                              public QfSingleton<TbHiddenObjectManager> {
  public:
    static const char* getClassName() { return "TbHiddenObjectManager"; }
    static TbHiddenObjectManager* createInstance() { return qfCreateInstance<TbHiddenObjectManager>(); }

    TbHiddenObjectManager();
    ~TbHiddenObjectManager() override;

    // True.
    virtual bool init();

    // Stores a copy; nothing else.
    virtual void setChapterID(const std::string& chapter);
    virtual std::string getChapterID();
    // Stores the name and drops the previous scene record; the new one is read from the design data at
    // once (null for an unknown scene, or when the player state is not the game's).
    virtual void setSceneName(const std::string& scene);
    // The scene of the current or last round; empty before any.
    virtual std::string getSceneName();

    // True observes the tutorial's step callbacks (TbTutorialManager::kTutoStepCallbackNotification),
    // false stops; setting the same value twice registers once.
    virtual void setIsTutorial(bool isTutorial);
    virtual bool getIsTutorial();
    virtual void setShouldShowHints(bool show);
    virtual bool getShouldShowHints();

    // The handler of TbTutorialManager::kTutoStepCallbackNotification; the round needs nothing from it.
    virtual void handleTutorialStepDidFinishedNotification(QfNotification* notification);

    // The current scene record (null when none); owned by the manager.
    QfMap* getSceneData() const { return _sceneData.get(); }

  protected:
    bool _enableGameObjectTouch = true;
    engine::RefPtr<QfMap> _sceneData;
    engine::RefPtr<QfTMap<std::string, TbHiddenGameObject*>> _allObjects;
    engine::RefPtr<QfTVector<TbHiddenGameObject*>> _wordList;
    engine::RefPtr<QfTMap<std::string, TbHiddenGameObject*>> _displayList;
    engine::RefPtr<QfTVector<TbHiddenGameObject*>> _foundObjects;
    float _elapsedTime = 0;
    int _combo = 0;
    float _comboTimeLeft = 0;
    int _stageScore = 0;
    int _pauseCount = 0;
    float _idleTime = 0;
    int _hints = 3;
    float _hintRefillTime = 0;
    int _hintsUsed = 0;
    int _targetObjectNumber = 0;
    int _remainingObjects = 0;
    TbHiddenObjectGameState _gameState = kTbHOGameStatePrepared;
    bool _isMirror = false;
    bool _isChallenge = false;
    bool _isLightningMode = false;
    bool _isTorchMode = false;
    bool _shouldShowHints = true;
    bool _isTutorial = false;
    std::string _sceneName;
    std::string _chapterID;
    int _curChallengeRound = 0;
    int _maxChallengeRound = 0;
    float _curChallengeCountDownTime = 0;
    float _maxChallengeCountDownTime = 0;
    int _challengeRewardLootBoxSlot = -1;
    std::string _challengeRewardLootBoxID;
    bool _goToNextRoundAnimating = false;
};

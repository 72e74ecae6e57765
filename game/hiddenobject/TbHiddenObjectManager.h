#pragma once

#include <string>
#include <vector>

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

// The rules of one hidden-object round: which scene is played, which of its objects are sought and in
// which order they are shown, score with its combo, hints with their refill, the automatic hint, time,
// the end of a normal round with its bonuses, experience and saving, and the challenge mode of six timed
// rounds that ends with a loot box. One manager for the process, substitutable through the class registry
// under "TbHiddenObjectManager". It owns no screen: the playing screen builds the scene from allObjects,
// forwards finds, wrong taps and hint-button presses, calls update each frame and shows what the
// notifications announce.
//
// A round pays once: the end sets gameState to finished itself before announcing it. Only an object shown
// in the word panel can be found, once. A round with nothing to seek (an empty or missing object list, a
// target of 0) ends at its first running frame with nothing scored.
//
// Rendering thread only.
class TbHiddenObjectManager : public engine::Ref,
                              public QfNotificationProtocol,
                              public QfSingleton<TbHiddenObjectManager> {
  public:
    // Each text equals the constant's name; all are posted with a null sender.
    // User info {kTbHOManager_ObjectDataKey: the hinted object}.
    static const char* const kTbHOManager_ShowHintsNotification;
    // No user info: a hint came back by time.
    static const char* const kTbHOManager_updateHintsNode;
    // No user info: a challenge round was completed and the next one begins.
    static const char* const kTbHOManager_ChallengeGoNextRound;
    // The result map of a normal round (every value an int: "oldScore", "newScore", "stageScore",
    // "timeBonus", "hintsBonus", "totalScore", "oldExp", "newExp", "oldEnergy", "newEnergy"), an empty map
    // for a challenge.
    static const char* const kTbHOManager_GameEndNotification;
    static const char* const kTbHOManager_ObjectDataKey;
    // The tapped object's ID in TbHiddenGameObject::kHiddenObjectOnClickNotification.
    static const char* const kTbHOManager_ObjectIDKey;

    // The panel's slots, and the challenge's share of them.
    static constexpr int kDisplaySlots = 6;
    static constexpr int kChallengeDisplaySlots = 3;
    static constexpr int kChallengeRounds = 6;
    static constexpr int kStartHints = 3;
    static constexpr float kHintRefillSeconds = 10;
    static constexpr float kAutoHintIdleSeconds = 20;
    static constexpr int kMaxCombo = 4;
    static constexpr int kRoundExp = 100;
    // The scripted tutorial round: its objects in order, and what it always pays.
    static const char* const kTutorialObjectIDs[6];
    static constexpr int kTutorialScore = 128000;
    static constexpr int kTutorialStageScore = 88000;
    static constexpr int kTutorialHintsBonus = 40000;

    static const char* getClassName() { return "TbHiddenObjectManager"; }
    static TbHiddenObjectManager* createInstance() { return qfCreateInstance<TbHiddenObjectManager>(); }

    // ---- Rules, pure ----
    // 10000 up to 10 s, 7000 up to 20, 5500 up to 25, 4000 up to 30, 2500 up to 35, 1000 up to 40, then 0.
    static int timeBonusFor(float elapsedSeconds);
    // 8000 for each of the three hints not used, never below 0.
    static int hintsBonusFor(int hintsUsed);
    // The window of a combo step: 11 s at 2, 8 at 3, 7 at 4, else 0.
    static float comboWindowFor(int combo);
    // A find's score with the combo before it: 10000, 12000, 14000, 16000 for combo 1 to 4, plus the
    // skills' ratio of 10000 (computed in double, truncated).
    static int findScoreFor(int combo, float skillRatio);
    // A challenge round's time before the skills' bonus: 20, 16, 12, 8, 6, 4 s for rounds 0 to 5, else 20.
    static float challengeRoundSeconds(int round);
    // The loot-box level a challenge earns: "Lv3" for every round, "Lv2" for 3 to 5, "Lv1" for 1 or 2,
    // "" for none.
    static std::string challengeBoxLevel(int roundsCompleted, int maxRounds);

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

    // Prepares a round of the current scene: builds its objects, draws the word list and fills the panel.
    // The scene record, names and the tutorial and hint switches are kept.
    virtual void resetGame();
    virtual bool getIsMirror();
    virtual std::string getSceneBgName();
    virtual int getTargetTime();
    virtual int getTimeBonus();
    virtual int getHintsBonus();
    // The window of the current combo step.
    virtual float getMaxComboTime();

    // A find of an object shown in the panel: scores, refills the panel and steps the combo. Returns false,
    // changing nothing, for an object not shown now (found already, still waiting, of another scene, null)
    // and once the round has ended.
    virtual bool HiddenObjClicked(TbHiddenGameObject* object);
    // The zero-based panel slot showing the object, -1 when not shown.
    virtual int getDisplayWordListHiddenObjIndex(TbHiddenGameObject* object);
    virtual void setGameState(TbHiddenObjectGameState state);
    // Starts a hint on the first shown object (slot order) unless it already shows one.
    virtual void showHints(TbHiddenGameObject::HintType type);
    // The per-frame step; runs only while the round runs and is not paused.
    virtual void update(float dt);

    // True observes the tutorial's step callbacks (TbTutorialManager::kTutoStepCallbackNotification),
    // false stops; setting the same value twice registers once.
    virtual void setIsTutorial(bool isTutorial);
    virtual bool getIsTutorial();
    virtual void setShouldShowHints(bool show);
    virtual bool getShouldShowHints();

    // Pauses nest: every gamePause needs its gameResume.
    virtual void gamePause();
    virtual void gameResume();
    virtual bool getIsGamePaused();
    virtual bool getEnableGameObjectTouch();
    virtual void setEnableGameObjectTouch(bool enable);

    // Key objects first, then ordinary objects drawn at random, up to the target (lowered to what the
    // scene can give).
    virtual void generateWordList();
    // Moves the next sought objects into the free panel slots, in order.
    virtual void updateDisplayWordList(bool playSound);
    // All conditions hold; null or empty holds.
    virtual bool isPrerequisiteFulfilled(QfVector* prerequisites);

    // Nothing: the screen starts the round by setting the running state.
    virtual void gameStart();
    // Ends a normal round once: saves the finds and the score, grants experience, announces the result.
    virtual void normalGameEnd();

    // The handler of TbTutorialManager::kTutoStepCallbackNotification; the round needs nothing from it.
    virtual void handleTutorialStepDidFinishedNotification(QfNotification* notification);

    virtual bool getIsChallenge();
    virtual void setIsChallenge(bool challenge);
    virtual int getCurChallengeRound();
    virtual void setCurChallengeRound(int round);
    virtual int getMaxChallengeRound();
    virtual void setMaxChallengeRound(int rounds);
    virtual float getCurChallengeCountDownTime();
    virtual void setCurChallengeCountDownTime(float seconds);
    virtual float getMaxChallengeCountDownTime();
    virtual void setMaxChallengeCountDownTime(float seconds);
    virtual int getChallengeRewardLootBoxSlot();
    virtual void setChallengeRewardLootBoxSlot(int slot);
    virtual std::string getChallengeRewardLootBoxID();
    virtual void setChallengeRewardLootBoxID(const std::string& box);
    virtual bool getGoToNextRoundAnimating();
    virtual void setGoToNextRoundAnimating(bool animating);

    virtual void updateChallengeTime(float dt);
    virtual void challengeGoToNextRound();
    // Ends a challenge once: the box of the level reached goes into the first empty slot.
    virtual void challengeGameEnd();
    // challengeRoundSeconds plus the skills' bonus.
    virtual float getCountDownTimeWithChallengeRound(int round);

    virtual bool getIsLightningMode();
    virtual void setIsLightningMode(bool on);
    virtual bool getIsTorchMode();
    virtual void setIsTorchMode(bool on);

    // ---- What the screen does to the round ----
    // A wrong tap: one second more on the clock, one less on the combo window (not below 0).
    void wrongTap();
    // The hint button: spends a hint and shows it (type 2); false, changing nothing, without one.
    bool useHint();

    // ---- Round state, read by the screens ----
    QfMap* getSceneData() const { return _sceneData.get(); }
    // The object of the round with the ID, or null.
    TbHiddenGameObject* getObjectByID(const std::string& id) const;
    const QfTMap<std::string, TbHiddenGameObject*>* getAllObjects() const { return _allObjects.get(); }
    const QfTVector<TbHiddenGameObject*>* getWordList() const { return _wordList.get(); }
    const QfTMap<std::string, TbHiddenGameObject*>* getDisplayList() const { return _displayList.get(); }
    const QfTVector<TbHiddenGameObject*>* getFoundObjects() const { return _foundObjects.get(); }
    // The object in a zero-based panel slot, or null.
    TbHiddenGameObject* getDisplayedObject(int slot) const;
    float getElapsedTime() const { return _elapsedTime; }
    int getCombo() const { return _combo; }
    float getComboTimeLeft() const { return _comboTimeLeft; }
    int getStageScore() const { return _stageScore; }
    int getPauseCount() const { return _pauseCount; }
    float getIdleTime() const { return _idleTime; }
    int getHints() const { return _hints; }
    // The hints left, never below 0 (the scripted round spends one without showing it).
    void setHints(int hints) { _hints = hints < 0 ? 0 : hints; }
    float getHintRefillTime() const { return _hintRefillTime; }
    int getHintsUsed() const { return _hintsUsed; }
    int getTargetObjectNumber() const { return _targetObjectNumber; }
    int getRemainingObjects() const { return _remainingObjects; }
    TbHiddenObjectGameState getGameState() const { return _gameState; }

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

  private:
    // The slot's key text, "1" to "6".
    static const std::string& slotKey(int slot);
    int displaySlots() const;
    bool isDisplayed(TbHiddenGameObject* object) const;
    // The one way a round ends; false when it had ended already.
    bool finishRound();
    void reportNormalResult(int stageScore, int timeBonus, int hintsBonus, int totalScore);

    // Objects the round had to find when it was prepared; 0 makes an empty round.
    int _roundObjectCount = 0;
};

#pragma once

#include <string>
#include <vector>

#include "engine/ref.h"
#include "engine/ref_ptr.h"
#include "foundation/AutoClassManager.h"
#include "foundation/QfCallFunc.h"
#include "foundation/QfMap.h"
#include "foundation/QfNotificationCenter.h"

namespace engine {
class Node;
class Touch;
}  // namespace engine

// One step of a tutorial, from a record of "TutorialData.plist": a character dialogue, a scene-file
// overlay that points at buttons and waits for taps on "button_0", "button_1", ... in turn, or a wait for
// a named event of the game. It ends by its own means (the last tap, the hide of its dialogue, the game's
// callback) and then moves the tutorial on.
//
// Rendering thread only.
class TbTutorialStep : public engine::Ref, public QfNotificationProtocol {
  public:
    enum Type { kNone = -1, kDialogue = 0, kCCB = 1, kCustomCallback = 2 };
    // The overlay's z-order on the root scene.
    static constexpr int kOverlayZOrder = 20;
    static constexpr float kStencilAlphaThreshold = 0.8f;

    // Autoreleased; null when initWithUserInfo fails.
    static TbTutorialStep* tutoStepWithData(QfMap* record);

    TbTutorialStep() = default;
    // Stops observing, and takes an overlay still on screen away with it.
    ~TbTutorialStep() override;

    // False for a null record. "type": "dialogue" 0, "CCB" 1, "CustomCallback" 2, anything else -1.
    virtual bool initWithUserInfo(QfMap* record);
    // A tap on the overlay's current button: "btn_click" when by a touch, the button hides, then
    // localStepFinished.
    virtual void CCBButtonOnClick(engine::Ref* sender, engine::Touch* touch, QfUIControlEvents events);
    // The next button shows and is observed; without one the step ends.
    virtual void localStepFinished();
    // Lays the overlay or starts the dialogue, then posts the start callback (also an empty one). An
    // overlay file that cannot be loaded is reported and the step ends at once.
    virtual void show();
    // Posts the end callback; a dialogue step moves on at the hide of its own dialogue, an overlay step
    // removes its overlay and moves on.
    virtual void end(QfNotification* notification);
    virtual int getLocalStep();
    // The overlay while it shows, else null.
    virtual engine::Node* getRootNode();
    virtual std::string getCCBName();

    int getStepType() const { return _stepType; }
    const std::string& getDialogueID() const { return _dialogueID; }
    const std::string& getCallback() const { return _callback; }
    const std::string& getStartCallback() const { return _startCallback; }
    const std::string& getEndCallback() const { return _endCallback; }
    // Takes the overlay off the screen (abort, destruction); nothing without one.
    void removeOverlay();

  private:
    engine::Node* buttonAt(int index) const;
    void observeButton(engine::Node* button);
    void forgetButton(engine::Node* button);
    // Moves the tutorial on, unless this step is no longer the current one.
    void finish();

    int _stepType = kNone;
    std::string _ccbName;
    std::string _dialogueID;
    std::string _callback;
    int _localStep = 0;
    // Owned by the root scene; the step only points at it while it shows.
    engine::Node* _rootNode = nullptr;
    std::string _endCallback;
    std::string _startCallback;
    bool _observingDialogue = false;
};

// Runs one tutorial of "TutorialData.plist" at a time, step after step, records finished tutorials in
// the save, and tells the game through two notifications when a step starts or ends and when a tutorial
// is over. The first-run tutorial is the chain "hiddenObj", "taskMenu", "countdownTask",
// "selectSceneMenu", "finishedTutorial"; the save's current tutorial name is its progress.
// Substitutable through the class registry under "TbTutorialManager".
//
// Rendering thread only; both notifications are posted at once, without sender.
class TbTutorialManager : public engine::Ref, public QfSingleton<TbTutorialManager> {
  public:
    // {kCallbackNameKey: text}: a step's start callback when it shows, its end callback when it ends.
    static const char* const kTutoStepCallbackNotification;  // "kTutoStepCallbackNotification"
    // {kTutoNameKey: id}: the tutorial's last step has ended. The manager is idle already: an observer
    // may start the next tutorial.
    static const char* const kTutorialDidFinishedNotification;  // "kTutorialDidFinishedNotification"
    static const char* const kCallbackNameKey;                  // "callbackName"
    static const char* const kTutoNameKey;                      // "tutoName"
    static const char* const kTutorialFile;                     // "TutorialData.plist"
    // Finished, it marks the end of the whole first-run tutorial.
    static const char* const kFinishedTutorial;  // "finishedTutorial"

    static const char* getClassName() { return "TbTutorialManager"; }
    static TbTutorialManager* createInstance() { return qfCreateInstance<TbTutorialManager>(); }

    // Loads the first chapter (whose dialogues the tutorials play), then "TutorialData.plist"; without
    // the file (reported) there is no step queue and no tutorial starts.
    TbTutorialManager();
    ~TbTutorialManager() override;

    // True.
    virtual bool init();
    virtual QfMap* getCachedTutorialDict();
    // The first-run tutorial is over.
    virtual bool isTutorialCompleted();
    // True when the tutorial starts. False for a finished tutorial, while another runs, for an unknown
    // one, one whose prerequisite is not finished, one without "actions", or without the file. A
    // tutorial whose actions give no step finishes within this call.
    virtual bool showTutorial(const std::string& id);
    // Shows the next step, or finishes the tutorial when none is left. False only without a step queue;
    // nothing while no tutorial runs.
    virtual bool showNextTutorialStep();
    // For the current tutorial only: stops it without marking anything finished and without posting;
    // the current step's overlay leaves the screen. It can be started again later.
    virtual void abortTutorial(const std::string& id);
    virtual TbTutorialStep* getCurTutorialStep();

    // Empty when none runs.
    std::string getCurrentShowingTutorialId() const { return _curTutorialID; }
    // When the current step is a custom-callback step waiting for that name: the next step.
    void finishCustomCallbackOnCurrentTutorialStep(const std::string& name);
    bool isShowing() const { return _isShowing; }
    int getQueuedStepCount() const { return static_cast<int>(_stepQueue.size()); }

  private:
    engine::RefPtr<QfMap> _tutorialDict;
    bool _isShowing = false;
    bool _hasStepQueue = false;
    std::vector<engine::RefPtr<TbTutorialStep>> _stepQueue;
    std::string _curTutorialID;
    engine::RefPtr<TbTutorialStep> _curStep;
};

#pragma once

#include <string>
#include <vector>

#include "engine/node.h"
#include "engine/ref_ptr.h"
#include "foundation/QfMap.h"
#include "framework/StandardLayer.h"
#include "toolkit/ui/QfUIControlEvents.h"

class QfNotification;
namespace engine {
class Touch;
}

// The screen of program state 1: the title scene "TbTitleLayer.ccb" with a start button, a
// mummification-mode button and a privacy button.
//
// The start button sends a player whose first-run tutorial is unfinished back into it (the first
// hidden-object round, or the chapter home screen on its task menu) and everybody else to chapter
// selection. The mummification mode stays locked until the first chapter's task "ch1_s2_mn2" is done;
// the lock's opening animation ("TbMummificationLock.ccb", timeline "play") plays once per save.
//
// Buttons and labels are found by name anywhere below the layer; missing ones are passed over.
// Rendering thread only.
class TbTitleLayer : public StandardLayer {
  public:
    static const char* const kSceneFile;               // "TbTitleLayer.ccb"
    static const char* const kLockSceneFile;           // "TbMummificationLock.ccb"
    static const char* const kLockTimeline;            // "play"
    static const char* const kFirstChapter;            // "mainCH1"
    static const char* const kFirstScene;              // "ch1_ho1_main"
    static const char* const kSecondScene;             // "ch1_ho2_main"
    static const char* const kFirstSceneKey;           // "33", the key object of kFirstScene
    static const char* const kSecondSceneKey;          // "59", the key object of kSecondScene
    static const char* const kPuzzleTask;              // "ch1_s2_mn1"
    static const char* const kUnlockTask;              // "ch1_s2_mn2", which opens the mummification mode
    static const char* const kQuitCancelNotification;  // "kQuitAppCancel"
    // Seconds after the title's set-up at which the lock opens.
    static constexpr float kLockAnimDelay = 2.5f;
    static constexpr float kButtonHeight = 106.0f;
    // A task's state once it is done.
    static constexpr int kTaskDone = 2;
    // The chapter home screen's menu state that opens its task menu.
    static constexpr int kTaskMenuState = 2;
    // The program states the screen leads to.
    static constexpr int kSelectChapterLoadingState = 2;
    static constexpr int kMainMenuLoadingState = 4;
    static constexpr int kHiddenObjectLoadingState = 6;
    static constexpr int kMummificationState = 8;
    // gameSaveUpdate runs until it reports no more work, but never more than this (a save upgrade that
    // always reports work would otherwise hang the start button).
    static constexpr int kMaxSaveUpdates = 64;

    // Where the start button leads, by the save's current tutorial step.
    enum class StartRoute {
        SelectChapter,  // tutorial finished, or a step the title does not know: program state 2
        FirstRound,     // tutorial never started: the first round in tutorial mode, program state 6
        ChapterHome,    // stopped inside the tutorial: the chapter home on its task menu, state 4
        RewindAndHome,  // stopped at "countdownTask": the second round rewound first, then as above
    };
    static StartRoute startRouteForStep(const std::string& tutorialStep);

    // The save key of a found key object and of an unlocked scene, as the save writes them.
    static std::string keyObjectSaveKey(const std::string& scene, const std::string& object);
    static std::string sceneUnlockedSaveKey(const std::string& scene);

    // A new autoreleased screen, or null when allocation or initialisation fails.
    static TbTitleLayer* layerWithUserInfo(QfMap* userInfo);

    // Drops the observers of its buttons and notifications.
    ~TbTitleLayer() override;

    // The layer's set-up, the scene file built into the layer (a missing one is logged and leaves an empty
    // screen), the first-start time stored when the save has none, the buttons sized and observed, the
    // audio switches applied, and the lock placed on the mummification button until its animation was
    // shown (and run after kLockAnimDelay once the mode is open).
    bool initWithUserInfo(QfMap* userInfo) override;
    // The base's; the next music track; the analytics events of the progress reached so far.
    void layerDidAppear(bool animated) override;
    // An open dialogue advances; else an open common popup closes; else the quit question.
    void handleKeyBackClicked() override;

    // Sender and touch are null when the program calls a handler itself (then no click sound plays).
    // The save upgraded, "pressToStart" reported, then the tutorial's route or chapter selection.
    virtual void handleStartButtonOnClick(engine::Ref* sender, engine::Touch* touch, QfUIControlEvents event);
    // The mode (program state 8) once "ch1_s2_mn2" is done; otherwise the locked message with one button.
    virtual void handleMummificationButtonOnClick(engine::Ref* sender, engine::Touch* touch,
                                                  QfUIControlEvents event);
    // Lets the analytics bridge show its privacy takeover and reports "privacypolicy".
    virtual void privacyButtonOnClick(engine::Ref* sender, engine::Touch* touch, QfUIControlEvents event);
    // Not observed by the screen: the first round in tutorial mode when "tutoName" is "titleScreen".
    virtual void handleTutorialDidFinished(QfNotification* notification);
    // The Facebook bridge's graph results and errors: nothing to do on the title.
    virtual void handleGraphAPIDidCompleted(QfNotification* notification);
    // Prepares and asks for the tutorial's program state and answers true, or answers false (the caller
    // then goes to chapter selection).
    virtual bool shouldShowTutorial();
    // Not wired to a button: marks the whole first-run tutorial done, as after a played first round.
    virtual void skipTutorial(engine::Ref* sender, engine::Touch* touch, QfUIControlEvents event);

    engine::Node* getSceneRoot() const { return _sceneRoot.get(); }
    engine::Node* getStartButton() const { return _startButton.get(); }
    engine::Node* getPrivacyButton() const { return _privacyButton.get(); }
    engine::Node* getMummificationButton() const { return _mummificationButton.get(); }
    // The lock placed on the mummification button, or null once its animation was shown.
    engine::Node* getLockNode() const { return _lockNode.get(); }

  protected:
    TbTitleLayer();

    // Touch up inside on the button, when there is one.
    void observeButton(engine::Node* button,
                       void (TbTitleLayer::*handler)(engine::Ref*, engine::Touch*, QfUIControlEvents));
    // Sizes a title button to half the visible width and lays its "label" child over it, its x at labelX
    // (the button's width, or 0).
    void layoutButton(engine::Node* button, bool labelAtRightEdge);
    void placeMummificationLock();
    // The first round's tutorial set-up in the hidden-object manager, then program state 6.
    void startFirstRound();
    // Marks the first round's scene and the first chapter open, as the first round needs them.
    void unlockFirstRound();

    engine::RefPtr<engine::Node> _sceneRoot;
    engine::RefPtr<engine::Node> _startButton;
    engine::RefPtr<engine::Node> _privacyButton;
    engine::RefPtr<engine::Node> _mummificationButton;
    engine::RefPtr<engine::Node> _lockNode;
    // The buttons this screen observes: their observers call into it, so they are dropped with it.
    std::vector<engine::RefPtr<engine::Node>> _observedButtons;
};

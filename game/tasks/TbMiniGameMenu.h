#pragma once

#include <functional>
#include <string>

#include "engine/node.h"
#include "engine/ref_ptr.h"
#include "foundation/QfMap.h"
#include "foundation/QfNotificationCenter.h"
#include "foundation/QfVector.h"
#include "game/tasks/TbMiniGameScreen.h"
#include "toolkit/nodes/QfNodeProtocol.h"
#include "toolkit/ui/QfUIControlEvents.h"

namespace engine {
class Touch;
}
class TbMiniGameAction;
class TbMummificationDayBar;
class TbPauseMenu;
class TbSnapObject;
class TbTaskManager;
class TbTaskObject;

// The base of the mini-game screens. The task manager (or, in the mummification mode, the mummification
// manager: the manager below) builds one for a game of a task, adds it to the root scene and shows it.
// The base then runs the game's start actions one after another, lets the subclass play, runs the clock
// of the "timeLabel" and, in the mode, the "dayBar"; it pauses from its "pauseButton" and when the
// application goes to the background; when the subclass calls gameComplete it adds the result scene in
// the mode, runs the end actions one after another and reports the game to the manager, which hides it.
//
// The scene file is the game configuration's "ccbName"; the three nodes are optional. The game state
// (TbMiniGameState) lives in the manager. A subclass builds its play in initGame and ends it with
// gameComplete; an override of gameComplete gives its own verdict through addResultCCBAction and ends
// with playEndActions; an override of gameEnd adds its own score before reporting.
//
// Only the action a menu ran moves its chain on: a finished callback of another menu's chain (or of a
// countdown's actions, which carry the same names) is not this menu's. Only the manager's current screen
// counts time, and only the pause popup this menu opened resumes or quits it. The day bar shows in the
// mode only.
//
// Rendering thread only.
class TbMiniGameMenu : public TbMiniGameScreen, public QfNodeProtocol {
  public:
    // The end callbacks of the start and end actions (the mini-game records give them these names).
    static const char* const kMiniGameStartActionFinished;  // "kMiniGameStartActionFinished"
    static const char* const kMiniGameEndActionFinished;    // "kMiniGameEndActionFinished"
    static const char* const kResultGoodCCB;                // "ani_mummification_result_good.ccb"
    static const char* const kResultBadCCB;                 // "ani_mummification_result_bad.ccb"
    static const char* const kTimeLabelName;                // "timeLabel"
    static const char* const kPauseButtonName;              // "pauseButton"
    static const char* const kDayBarName;                   // "dayBar"
    static const char* const kFirstRunTutorial;             // "finishedTutorial"
    static const char* const kPauseSound;                   // "btn_pause"
    // After the priority-0 updates (the root scene, the sound events, the popups).
    static constexpr int kUpdatePriority = 1;

    // The clock's text: whole minutes and the remaining whole seconds, two digits each ("02:05" for
    // 125.7 s); a negative or non-finite time shows as 0.
    static std::string timeText(float elapsed);
    // Autoreleased, or null (the base plays nothing; tests and simple screens use it as it is).
    static TbMiniGameMenu* create();

    TbMiniGameMenu();
    // Releases what it holds and stops its update; the protocol base drops its observers.
    ~TbMiniGameMenu() override;

    bool init() override;

    // Finds the three nodes, observes the pause button, and hides it until the first-run tutorial ends.
    void updateInterface(engine::Node* root) override;
    // The base will-show, then initGame.
    void menuWillShow() override;
    // The popup's did-show, then the start actions.
    void menuDidShow() override;
    // The base did-hide, then the manager's handleGameMenuDidHide(not quit).
    void menuDidHide() override;
    // The configuration's "ccbName" ("" without a configuration).
    std::string getCCBFile() override;
    // Lets go of the pause button's observer and the nodes found in the scene, then the base removal.
    void removeMenuNode() override;

    // Pauses (the "btn_pause" sound when sender and touch are given): nothing during the first-run
    // tutorial or when the game is not playing; the pause popup is created on the first pause.
    virtual void pauseButtonOnClick(engine::Ref* sender, engine::Touch* touch, QfUIControlEvents event);
    // Takes the task's current game; nothing for a null task.
    void initWithTaskObject(TbTaskObject* task) override;
    std::string getTaskID() override;
    virtual int getGameIndex();
    void setIsMummification(bool mummification) override;
    // Builds the play from the configuration; nothing here.
    virtual void initGame(QfMap* gameConfig);
    // The manager's state to playing.
    virtual void gameStart();
    // In the mode the good result scene joins the end actions; then the end actions.
    virtual void gameComplete();
    // In the mode the max score counts as scored (a game that keeps no score is perfect); then the
    // report to the manager.
    virtual void gameEnd();
    // The game's end told to its manager; in the mode the score given and the maximum are added first.
    void reportGameEnd(int modeScore);
    virtual TbPauseMenu* getPauseMenu();
    // The pause popup hid: quit the task, or play on.
    virtual void handlePauseMenuDidHide(QfNotification* notification);
    // The next start or end action, when this menu's running one has ended.
    virtual void handleActionFinished(QfNotification* notification);
    // A playing game pauses itself.
    virtual void handleAppDidEnterBackground(QfNotification* notification);
    // The next start action, or gameStart when none is left.
    virtual void playStartActions();
    // The next end action, or gameEnd when none is left.
    virtual void playEndActions();
    // Appends the result scene (good or bad), shown after the game's own end actions until its button is
    // tapped.
    virtual void addResultCCBAction(bool good);

    // The per-frame update: in the mode the mode's clock while playing; the elapsed time, the day bar and
    // the time label while playing.
    void update(float delta) override;

    // The manager this menu reports to.
    TbTaskManager* getManager() const;
    bool getIsMummification() const { return _isMummification; }
    int getScore() const { return _score; }
    void setScore(int score) { _score = score; }
    int getMaxScore() const { return _maxScore; }
    float getElapsedTime() const { return _elapsedTime; }
    bool getIsQuit() const { return _quit; }
    QfMap* getGameConfig() const { return _gameConfig.get(); }
    QfVector* getStartActions() const { return _startActions.get(); }
    QfVector* getEndActions() const { return _endActions.get(); }
    engine::Node* getTimeLabel() const { return _timeLabel; }
    engine::Node* getPauseButton() const { return _pauseButton; }
    TbMummificationDayBar* getDayBar() const { return _dayBar; }

  protected:
    using TouchHandler = std::function<void(engine::Ref*, engine::Touch*, QfUIControlEvents)>;
    using NotificationHandler = std::function<void(QfNotification*)>;

    // The menu node once it is built, else null.
    engine::Node* builtMenuNode();
    // A node by name anywhere below `under`, or null with a log line under the tag (nothing is found
    // below null or for an empty name).
    engine::Node* findNodeBelow(engine::Node* under, const std::string& name, const char* tag);
    // The same below the menu node.
    engine::Node* findInMenu(const std::string& name, const char* tag);
    // The owner named in log lines about an entry of the configuration's objects.
    std::string objectOwner(int index) const;
    // The list's entry at the index: null out of range, and null with a log line under the tag for an
    // entry that is no dictionary.
    QfMap* objectEntry(QfVector* list, int index, const char* tag) const;
    // The actions listed under the point's name in a dictionary of point name -> actions; null without.
    static QfVector* actionsOfPoint(QfMap* actionsByPoint, const std::string& pointName,
                                    const std::string& owner);
    // Runs the actions on the menu node through the manager; false without actions or menu node.
    bool runActionsOnMenu(QfVector* actions);
    // The dragged pieces' touch down and up, and, when given, the snap pieces' ready and cancel.
    void observePieces(NotificationHandler down, NotificationHandler up,
                       NotificationHandler snapStatus = NotificationHandler());
    // The snap piece that posted the notification and its snap point, when the piece is a direct child
    // of the group: pieces of other screens and of other groups post the same notifications.
    static bool snapOfGroup(QfNotification* notification, engine::Node* group, TbSnapObject** piece,
                            engine::Node** point);
    // A rubbing or tracing area: touch down, drag inside, and up inside or outside.
    static void observeDragArea(engine::Node* area, TouchHandler down, TouchHandler drag, TouchHandler up);
    static void forgetTouches(engine::Node* node);
    // From a finished object to the next: faded over the duration when animated, else switched at once.
    static void switchObjects(engine::Node* done, engine::Node* next, bool animated, float duration);
    // The finish of a solved board: the glow named below the menu node fades in (without one, as long a
    // wait), then after the delay the end actions. The menu stays alive until then.
    void glowThenEnd(engine::Node* menuNode, const char* glowName, float glowDuration, float endDelay);

    std::string _taskID;
    int _gameIndex = 0;
    int _score = 0;
    int _maxScore = 0;
    // Below the menu node, which keeps them.
    engine::Node* _timeLabel = nullptr;
    engine::Node* _pauseButton = nullptr;
    engine::RefPtr<QfMap> _gameConfig;
    engine::RefPtr<QfVector> _startActions;
    engine::RefPtr<QfVector> _endActions;
    float _elapsedTime = 0.0f;
    engine::RefPtr<TbPauseMenu> _pauseMenu;
    bool _quit = false;
    TbMummificationDayBar* _dayBar = nullptr;
    bool _isMummification = false;

  private:
    // Runs the front action of the list through the manager; false when the list has none left.
    bool playFrontAction(engine::RefPtr<QfVector>& list, const char* callbackName, bool& waiting);
    // The manager when it exists, else null.
    TbTaskManager* managerIfAny() const;
    bool firstRunTutorialFinished() const;

    // Whether an action this menu ran from either list has yet to end.
    bool _waitingForStartAction = false;
    bool _waitingForEndAction = false;
};

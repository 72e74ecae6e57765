#pragma once

#include <deque>
#include <functional>
#include <string>

#include "engine/event_keyboard.h"
#include "engine/event_listener_keyboard.h"
#include "engine/ref_ptr.h"
#include "engine/scene.h"
#include "foundation/AutoClassManager.h"
#include "foundation/QfMap.h"
#include "toolkit/nodes/QfNodeProtocol.h"

namespace engine {
class Event;
class EventListenerKeyboard;
}  // namespace engine
class QfAlertDialog;
class QfNotification;
class StandardLayer;

// The one scene the engine runs. Screens are layers (StandardLayer) that the scene creates and takes down
// as the program moves between numbered program states (positive numbers; 0 is none; their meaning
// belongs to the game, which substitutes its own subclass under "RootScene").
//
// A change of state spans several frames: goToProgramState schedules step A (quit the current state);
// the current layer's quit hooks end in didQuitProgramState, which schedules step B (enter the next
// state); the new layer's enter hooks end in didEnterProgramState, which takes the old layer down. The old
// screen stays on show until the new one has entered. A new request cancels whichever step has not run
// yet, so the newest request wins.
//
// It also owns the back and menu keys (turned into notifications every layer observes), the quit dialog,
// the record of whether the last session ended cleanly ("SAFE_QUIT_KEY" in the system profile), the
// per-frame energy clock, and at initialisation makes sure a player profile exists, starts the server
// login and hooks the preloader and the notification centre onto the engine's per-frame scheduler.
//
// Rendering thread only.
class RootScene : public engine::Scene, public QfNodeProtocol, public QfSingleton<RootScene> {
  public:
    // Posted without sender or user info; every StandardLayer observes both.
    static const char* const kKeyPadBackClickedNotification;  // "KeyPad_Back_Clicked_Notification"
    static const char* const kKeyPadMenuClickedNotification;  // "KeyPad_Menu_Clicked_Notification"
    // Posted by the application object on a memory warning.
    static const char* const kMemoryWarningNotification;  // "ApplicationDidReceiveMemoryWarningNotification"
    static const char* const kSafeQuitKey;                // "SAFE_QUIT_KEY"
    static constexpr size_t kMaxStateHistory = 20;
    // The scene's schedule keys of the two steps of a transition.
    static const char* const kQuitStepKey;   // "quitCurrentProgramState"
    static const char* const kEnterStepKey;  // "goToNextProgramState"

    static const char* getClassName() { return "RootScene"; }
    static RootScene* createInstance() { return qfCreateInstance<RootScene>(); }

    RootScene();
    ~RootScene() override;

    bool init() override;
    // Game time and the energy clock.
    void update(float delta) override;

    virtual void handleAutoCreatedNewProfile();
    virtual void handleResetCurrentProfile();
    virtual void handleReceiveMemoryWarning(QfNotification* notification);
    virtual void handleLevelUp(QfNotification* notification);
    virtual void handleDailyRewards(QfNotification* notification);
    virtual void levelOnChanged(QfNotification* notification);
    virtual void expOnChanged(QfNotification* notification);
    virtual void energyOnChanged(QfNotification* notification);
    virtual void moneyOnChanged(QfNotification* notification);
    virtual void gamePointOnChanged(QfNotification* notification);
    virtual void alertDialogDidDismiss(QfNotification* notification);
    virtual double getGameTime();
    virtual void resetBannerSession();
    virtual bool isUnsafeQuitSession();
    virtual void clearUnsafeQuitSession();
    // True without a system profile, or when the stored flag is missing or not a value.
    virtual bool isSafeQuit();
    // Nothing without a system profile.
    virtual void setSafeQuit(bool safe, bool commitNow);
    virtual void showUnsafeQuitDialog();
    virtual const char* getSafeQuitKey();
    // At most one quit dialog at a time.
    virtual void showQuitAppDialog();
    virtual void handleQuitAppDialogCallback(QfMap* userInfo);
    // Ends the engine's director, which ends the application.
    virtual void quitApp();

    // The one way to change screens; returns at once.
    virtual void goToProgramState(int state, QfMap* userInfo);
    virtual void gotoProgramState(int state, QfMap* userInfo);
    // Nothing in the base: the game names its first state.
    virtual void goToFirstProgramState();
    virtual void gotoFirstProgramState();
    virtual void goToLastProgramState();
    virtual void gotoLastProgramState();
    virtual int getLastProgramState();
    virtual int getCurrentProgramState();
    // The requested state until step B has run, then 0.
    virtual int getNextProgramState();
    virtual bool isCurrentLayerLoadingLayer();
    virtual QfMap* getLastProgramStateUserInfo();
    virtual QfMap* getCurrentProgramStateUserInfo();
    virtual QfMap* getNextProgramStateUserInfo();
    // A bare StandardLayer in the base; the game builds its screens here. Null is allowed.
    virtual StandardLayer* createLayerForProgramState(int state, QfMap* userInfo);
    // Step A.
    virtual void quitCurrentProgramState(float delta);
    // Step B.
    virtual void goToNextProgramState(float delta);
    virtual void gotoNextProgramState(float delta);
    virtual void willEnterProgramState(int state, QfMap* userInfo);
    virtual void didEnterProgramState(int state, QfMap* userInfo);
    virtual void willQuitProgramState(int state, QfMap* userInfo);
    virtual void didQuitProgramState(int state, QfMap* userInfo);
    virtual StandardLayer* getCurLayer();
    virtual StandardLayer* getLastLayer();
    // The back and menu keys; other keys are ignored.
    virtual void onKeyPressed(engine::EventKeyboard::KeyCode keyCode, engine::Event* event);
    virtual void keyBackClicked();
    virtual void keyMenuClicked();

    // The states entered, oldest first.
    const std::deque<int>& getStateHistory() const { return _stateHistory; }
    bool isEnergyClockEnabled() const { return _energyClockEnabled; }
    void setEnergyClockEnabled(bool enabled) { _energyClockEnabled = enabled; }
    // The quit dialog on show, or null.
    QfAlertDialog* getQuitDialog() const { return _quitDialog.get(); }
    engine::EventListenerKeyboard* getKeyboardListener() const { return _keyboardListener.get(); }

    // The server login of initialisation: the game-server client's login, or its registration without
    // complete credentials. The client lives above the framework, so the library's start-up glue installs
    // it; without one, initialisation starts no login.
    static void installServerLogin(std::function<void()> login);
    // Replaces the installed login, for runs without a server. An empty function restores the installed one.
    static void setServerLoginHandler(std::function<void()> handler);

  protected:
    double _gameTime = 0.0;
    bool _energyClockEnabled = false;
    bool _bannerSession = false;
    bool _unsafeQuitSession = false;
    engine::RefPtr<engine::EventListenerKeyboard> _keyboardListener;
    bool _unsafeQuitDialogPending = false;
    engine::RefPtr<QfAlertDialog> _quitDialog;
    int _lastState = 0;
    int _currentState = 0;
    int _nextState = 0;
    engine::RefPtr<QfMap> _lastUserInfo;
    engine::RefPtr<QfMap> _currentUserInfo;
    engine::RefPtr<QfMap> _nextUserInfo;
    // Both retained while held; both children of the scene.
    engine::RefPtr<StandardLayer> _curLayer;
    engine::RefPtr<StandardLayer> _lastLayer;
    std::deque<int> _stateHistory;

  private:
    void startServerLogin();
    void observe(const char* name, void (RootScene::*handler)(QfNotification*));
    // Takes the last layer off the scene and forgets it.
    void removeLastLayer();

    // Seconds of frame time since the energy clock last checked.
    static float s_energyAccumulator;
};

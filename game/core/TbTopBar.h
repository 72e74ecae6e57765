#pragma once

#include <functional>
#include <string>

#include "engine/node.h"
#include "engine/ref_ptr.h"
#include "foundation/QfMap.h"
#include "toolkit/nodes/QfNode.h"
#include "toolkit/ui/QfUIControlEvents.h"

class QfNotification;
namespace engine {
class Touch;
}

// The status bar at the top of the game's screens: level with an experience bar, energy with its bar
// and the countdown to the next energy point, the gems, a settings button and two buy buttons. Scene
// files create it for the class "TbTopBar"; the loader's after-load hook initialises it once its
// children exist.
//
// It follows the save's change notifications by itself; screens that award experience, energy or gems
// drive the animated count-ups and may store a callback that runs once all three count-ups have ended.
// While fixed, the notification-driven refreshes keep the numbers shown (each still counts as ended).
//
// Children, found by name anywhere below the bar (each may be missing): labels "levelLabel",
// "expLabel", "energyLabel", "energyTimeLabel", "gamePointLabel"; bars "expBarNode", "energyBarNode"
// (their widths as loaded are the full widths); buttons "settingButton", "buyEnergyButton",
// "buyGamePointButton".
//
// Rendering thread only.
class TbTopBar : public QfNode {
  public:
    // Posted at once by the settings button, without sender or user info.
    static const char* const
        kTbTopBarSettingButtonOnClickNotification;  // "kTbTopBarSettingButtonOnClickNotification"
    static const char* const kMaxText;              // "MAX"
    static constexpr float kMinBarWidth = 0.1f;
    static constexpr float kEnergyTimerInterval = 0.5f;
    static constexpr float kCountDuration = 1.0f;
    static constexpr float kLevelUpFillDuration = 0.3f;
    static constexpr float kLevelUpPopDuration = 0.2f;
    static constexpr float kLevelUpPopScale = 1.2f;
    static constexpr float kEndDelay = 0.2f;

    // ---- Rules ----
    // The width of a bar showing value of maximum: at least kMinBarWidth, at most fullWidth; a maximum of
    // 0 or below (no level data, a broken energy cap) shows the bar empty instead of dividing by it.
    static float barWidth(float fullWidth, int value, int maximum);
    // Seconds left to the next energy point, in 1..interval; 0 for an interval of 0 or below. A start
    // time in the future counts as just started.
    static int secondsToNextEnergy(int interval, double now, double recoverStart);
    // "MM:SS" of the seconds (minutes wrap at the hour).
    static std::string countdownText(int secondsLeft);
    // "value/maximum".
    static std::string fractionText(int value, int maximum);

    // Autoreleased and not yet initialised, or null when allocation fails.
    static TbTopBar* node();
    // The loader's after-load hook: init on a TbTopBar, nothing on any other node.
    static void onCCBCreated(engine::Node* node, QfMap* properties);

    // Observes the save's exp, energy and gem notifications.
    TbTopBar();
    // Drops the observers, the button observers and the energy timer.
    ~TbTopBar() override;

    // Finds the children, records the bars' full widths, observes the buttons, shows the current values
    // and starts the energy timer. Safe to run again (the observers and timer are replaced).
    bool init() override;

    // Each refresh: with a map and animate, the count-up from the map's old to new value (energy and
    // gems only when they differ); otherwise the current value at once. Then (or at the count-up's end)
    // the matching end handler. Fixed, or without its label (or bar), a refresh only ends.
    virtual void updateLevelNode(QfMap* map, bool animate);
    virtual void updateLevelNodeWithAnim(int oldExp, int newExp);
    virtual void updateEnergyNode(QfMap* map, bool animate);
    virtual void updateEnergyNodeWithAnim(int oldEnergy, int newEnergy);
    virtual void updateGamePointLabel(QfMap* map, bool animate);
    virtual void updateGamePointLabelWithAnim(int oldGamePoint, int newGamePoint);
    // Replaces the stored callback; it runs once, when all three count-ups have ended.
    virtual void setAnimationEndCallback(std::function<void()> callback);
    virtual void setFixStatus(bool fixed);
    // The click sound for a real touch (sender and touch given); then the settings notification, or the
    // energy shop.
    virtual void settingButtonOnClick(engine::Ref* sender, engine::Touch* touch, QfUIControlEvents event);
    virtual void buyEnergyButtonOnClick(engine::Ref* sender, engine::Touch* touch, QfUIControlEvents event);
    virtual void buyGamePointButtonOnClick(engine::Ref* sender, engine::Touch* touch,
                                           QfUIControlEvents event);
    virtual void handleInfoDidChange(QfNotification* notification);
    virtual void handleExpAnimEnd();
    virtual void handleEnergyAnimEnd();
    virtual void handleGamePointAnimEnd();
    // Shows the countdown to the next energy point, hidden at full energy.
    virtual void updateEnergyTimer(float dt);

    bool isExpAnimEnded() const { return _expAnimEnded; }
    bool isEnergyAnimEnded() const { return _energyAnimEnded; }
    bool isGamePointAnimEnded() const { return _gamePointAnimEnded; }
    bool isFixed() const { return _fixed; }
    engine::Node* getLevelLabel() const { return _levelLabel.get(); }
    engine::Node* getExpLabel() const { return _expLabel.get(); }
    engine::Node* getEnergyLabel() const { return _energyLabel.get(); }
    engine::Node* getEnergyTimeLabel() const { return _energyTimeLabel.get(); }
    engine::Node* getGamePointLabel() const { return _gamePointLabel.get(); }
    engine::Node* getExpBar() const { return _expBar.get(); }
    engine::Node* getEnergyBar() const { return _energyBar.get(); }
    float getFullExpBarWidth() const { return _fullExpBarWidth; }
    float getFullEnergyBarWidth() const { return _fullEnergyBarWidth; }

  protected:
    // Runs the callback once all three have ended; the callback may release the bar.
    void runEndCallbackIfDone();
    void observeButton(engine::Node* button,
                       void (TbTopBar::*handler)(engine::Ref*, engine::Touch*, QfUIControlEvents));
    void forgetButtons();
    void setBarWidth(engine::Node* bar, float width);

    bool _expAnimEnded = true;
    bool _energyAnimEnded = true;
    bool _gamePointAnimEnded = true;
    bool _fixed = false;
    engine::RefPtr<engine::Node> _levelLabel;
    engine::RefPtr<engine::Node> _expLabel;
    engine::RefPtr<engine::Node> _energyLabel;
    engine::RefPtr<engine::Node> _energyTimeLabel;
    engine::RefPtr<engine::Node> _gamePointLabel;
    engine::RefPtr<engine::Node> _expBar;
    engine::RefPtr<engine::Node> _energyBar;
    engine::RefPtr<engine::Node> _settingButton;
    engine::RefPtr<engine::Node> _buyEnergyButton;
    engine::RefPtr<engine::Node> _buyGamePointButton;
    float _fullExpBarWidth = 0.0f;
    float _fullEnergyBarWidth = 0.0f;
    std::function<void()> _animationEndCallback;
    bool _timerScheduled = false;
};

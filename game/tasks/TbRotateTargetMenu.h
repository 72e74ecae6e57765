#pragma once

#include <functional>

#include "engine/node.h"
#include "foundation/QfMap.h"
#include "game/tasks/TbMiniGameMenu.h"

// A panel of target buttons ("targetButton1" ... one per child of "targetContainer"), each showing its
// picture "target" turned away from upright; a tap turns the picture on by the configuration's
// "rotationInterval" (int degrees, 45 when absent), and the game ends when every picture is upright:
// "panelGlow" fades in, and a second later the end actions run. Scoring is the base's.
//
// Every picture starts on the interval's grid: a scene-file angle off it is moved to the nearest grid
// angle (else it could never come upright), and a picture left upright is scrambled by a bounded number
// of draws. An interval of 0 or less, or above 360, is bad data: logged, 45 is used. The end runs once:
// taps after the last picture came upright turn nothing.
//
// Rendering thread only.
class TbRotateTargetMenu : public TbMiniGameMenu {
  public:
    static const char* const kRotationIntervalKey;  // "rotationInterval"
    static const char* const kContainerName;        // "targetContainer"
    static const char* const kButtonNameFormat;     // "targetButton%d"
    static const char* const kTargetName;           // "target"
    static const char* const kPanelGlowName;        // "panelGlow"
    static constexpr int kDefaultRotationInterval = 45;
    // The draws of k before a picture that keeps coming upright is given one step.
    static constexpr int kMaxScrambleDraws = 8;
    static constexpr float kSecondsPerDegree = 0.005f;

    // An angle in whole degrees, cut toward zero; 0 for a non-finite one, and held within a million turns
    // so that the cut is always defined.
    static int wholeDegrees(float angle);
    // The start angle of a picture drawn at `angle`: moved onto the interval's grid, then, while it cuts
    // to 0, interval x k with k drawn from draw() (0 to 7) at most kMaxScrambleDraws times, after which it
    // is one interval. The interval must be above 0.
    static float scrambledAngle(float angle, int interval, const std::function<int()>& draw);
    // The configured interval when it is a turn (1 to 360 degrees), else the default: 0 or less would
    // never scramble nor turn, and more than a circle only makes the turn last longer.
    static int usableInterval(int interval);
    // The angle a tap turns a picture at `angle` to.
    static int turnedAngle(float angle, int interval);

    // Autoreleased, or null.
    static TbRotateTargetMenu* create();

    TbRotateTargetMenu();
    ~TbRotateTargetMenu() override;

    void updateInterface(engine::Node* root) override;
    void removeMenuNode() override;
    void initGame(QfMap* gameConfig) override;

    virtual void targetButtonOnClick(engine::Ref* sender, engine::Touch* touch, QfUIControlEvents event);
    virtual bool checkIsAllTargetComplete();
    virtual void handleAnimationFinished();

    engine::Node* getTargetContainer() const { return _targetContainer; }
    int getRotationInterval() const { return _rotationInterval; }
    // The button of that number (1 up), or null.
    engine::Node* getTargetButton(int number) const;
    // The picture of the button of that number, or null.
    engine::Node* getTarget(int number) const;
    bool getIsFinishing() const { return _finishing; }

  protected:
    int buttonCount() const;

    // Below the menu node, which keeps it.
    engine::Node* _targetContainer = nullptr;
    int _rotationInterval = kDefaultRotationInterval;
    bool _finishing = false;
};

/*
 * Turns a picture by a fixed interval per tap and ends the game once the pictures are upright.
 * initGame settles the interval before it scrambles, because start angles and taps must share one
 * grid for a picture to reach upright. Each tap locks only its own button, animates the picture,
 * then unlocks the button and tests the whole panel. Buttons and pictures are looked up by number
 * through the container on each use, so clearing _targetContainer makes these lookups come back
 * empty. _finishing latches the end.
 */
#include "game/tasks/TbRotateTargetMenu.h"

#include <cmath>

#include "engine/action_ease.h"
#include "engine/action_instant.h"
#include "engine/action_interval.h"
#include "engine/random.h"
#include "foundation/AutoClassManager.h"
#include "foundation/QfNodeKit.h"
#include "foundation/QfTextFormat.h"
#include "game/core/TbGameStateManagerSupport.h"
#include "ndk/android_log.h"
#include "toolkit/ui/QfTouchDispatcher.h"
#include "toolkit/ui/QfUIButton.h"

const char* const TbRotateTargetMenu::kRotationIntervalKey = "rotationInterval";
const char* const TbRotateTargetMenu::kContainerName = "targetContainer";
const char* const TbRotateTargetMenu::kButtonNameFormat = "targetButton%d";
const char* const TbRotateTargetMenu::kTargetName = "target";
const char* const TbRotateTargetMenu::kPanelGlowName = "panelGlow";

namespace {

const char* const kTag = "TbRotateTargetMenu";
// A million turns is 360,000,000 degrees, which fits a 32-bit int; converting a float outside the
// int range would be undefined.
constexpr float kAngleLimit = 360.0f * 1000000.0f;
constexpr float kGlowDuration = 1.0f;
constexpr float kEndDelay = 1.0f;

std::string buttonName(int number) {
    return QfTextFormat::format(TbRotateTargetMenu::kButtonNameFormat, {number});
}

}  // namespace

// Cutting toward zero makes 359.9 into 359 and both 0.7 and -0.7 into 0, so small rounding errors
// around zero still count as upright.
int TbRotateTargetMenu::wholeDegrees(float angle) {
    if (!std::isfinite(angle)) return 0;
    if (angle > kAngleLimit) angle = kAngleLimit;
    if (angle < -kAngleLimit) angle = -kAngleLimit;
    return static_cast<int>(angle);
}

float TbRotateTargetMenu::scrambledAngle(float angle, int interval, const std::function<int()>& draw) {
    // This also keeps the division below from dividing by zero.
    if (interval <= 0) return angle;
    // Off the grid, no number of turns brings it upright.
    const double step = interval;
    // With an interval of 45, a picture at 100 degrees is 2.2 steps round and moves to 90; one at
    // 20 is 0.4 steps, moves to 0 and is scrambled.
    const double snapped = std::round(static_cast<double>(wholeDegrees(angle)) / step) * step;
    float result = static_cast<float>(snapped);
    // A draw of 0 leaves the picture at 0 and costs one of the eight tries; a draw of 3 at 45
    // degrees gives 135 and stops the loop. Without a draw function, one step is taken at once.
    for (int i = 0; i < kMaxScrambleDraws && wholeDegrees(result) == 0; ++i)
        result = static_cast<float>(interval * (draw ? draw() : 1));
    if (wholeDegrees(result) == 0) result = static_cast<float>(interval);
    return result;
}

int TbRotateTargetMenu::usableInterval(int interval) {
    return interval > 0 && interval <= 360 ? interval : kDefaultRotationInterval;
}

// 315 plus 45 gives 360 and wraps to 0. The remainder keeps the sign of the sum, so -90 plus 45
// stays -45.
int TbRotateTargetMenu::turnedAngle(float angle, int interval) {
    // In 64 bits: an interval near the int range does not overflow the sum.
    return static_cast<int>((static_cast<int64_t>(interval) + wholeDegrees(angle)) % 360);
}

TbRotateTargetMenu* TbRotateTargetMenu::create() {
    return qfCreateInstance<TbRotateTargetMenu>();
}

TbRotateTargetMenu::TbRotateTargetMenu() = default;

TbRotateTargetMenu::~TbRotateTargetMenu() {
    TbRotateTargetMenu::removeMenuNode();
}

// Counts every child of the container, whatever its name, and serves as the highest button number
// tried. Callers must therefore cope with numbers that have no button.
int TbRotateTargetMenu::buttonCount() const {
    return _targetContainer ? static_cast<int>(_targetContainer->getChildrenCount()) : 0;
}

engine::Node* TbRotateTargetMenu::getTargetButton(int number) const {
    if (!_targetContainer) return nullptr;
    return QfNodeKit::getChildByName(_targetContainer, buttonName(number), true);
}

engine::Node* TbRotateTargetMenu::getTarget(int number) const {
    engine::Node* button = getTargetButton(number);
    return button ? QfNodeKit::getChildByName(button, kTargetName, true) : nullptr;
}

void TbRotateTargetMenu::updateInterface(engine::Node* root) {
    TbMiniGameMenu::updateInterface(root);
    _targetContainer = findNodeBelow(root, kContainerName, kTag);
    if (!_targetContainer) return;
    for (int i = 1; i <= buttonCount(); ++i) {
        engine::Node* button = getTargetButton(i);
        if (!button) {
            __android_log_print(ANDROID_LOG_WARN, kTag, "task %s: no button \"%s\"", _taskID.c_str(),
                                buttonName(i).c_str());
            continue;
        }
        QfTouchDispatcher::sharedManager()->addQfTouchObserver(
            button,
            [this](engine::Ref* sender, engine::Touch* touch, QfUIControlEvents event) {
                targetButtonOnClick(sender, touch, event);
            },
            QfUIControlEventTouchUpInside);
    }
}

// The touches go first: the count and the button lookup both work through _targetContainer, so
// once it is null the loop would find nothing to forget.
void TbRotateTargetMenu::removeMenuNode() {
    for (int i = 1; i <= buttonCount(); ++i) forgetTouches(getTargetButton(i));
    _targetContainer = nullptr;
    TbMiniGameMenu::removeMenuNode();
}

void TbRotateTargetMenu::initGame(QfMap* gameConfig) {
    // An absent key keeps the current interval, which is the default until a configuration has
    // changed it.
    const int interval = tbdata::intField(gameConfig, kRotationIntervalKey, _rotationInterval,
                                          "the rotate-target configuration of task " + _taskID);
    _rotationInterval = usableInterval(interval);
    if (_rotationInterval != interval)
        __android_log_print(ANDROID_LOG_WARN, kTag,
                            "task %s: a rotationInterval of %d is no turn; %d is used", _taskID.c_str(),
                            interval, _rotationInterval);
    const auto draw = [] { return engine::randomInt(0, 7); };
    for (int i = 1; i <= buttonCount(); ++i) {
        engine::Node* target = getTarget(i);
        if (!target) {
            // A missing button was already logged by updateInterface, so only a button without a
            // picture is reported here.
            if (getTargetButton(i))
                __android_log_print(ANDROID_LOG_WARN, kTag, "task %s: button %d has no \"%s\"",
                                    _taskID.c_str(), i, kTargetName);
            continue;
        }
        target->setRotation(scrambledAngle(target->getRotation(), _rotationInterval, draw));
    }
}

void TbRotateTargetMenu::targetButtonOnClick(engine::Ref* sender, engine::Touch* /*touch*/,
                                             QfUIControlEvents /*event*/) {
    auto* button = dynamic_cast<QfUIButton*>(sender);
    if (!button || _finishing) return;
    engine::Node* target = QfNodeKit::getChildByName(button, kTargetName, true);
    if (!target) return;
    // A second tap during the turn would start from an in-between angle and take the picture off
    // the grid. Other buttons stay usable, so several pictures can turn at once.
    button->setEnabled(false);
    const float angle = static_cast<float>(turnedAngle(target->getRotation(), _rotationInterval));
    // The button and the screen stay alive until the turn has ended.
    const engine::RefPtr<QfUIButton> heldButton(button);
    const engine::RefPtr<TbRotateTargetMenu> self(this);
    // The duration grows with the interval, which keeps the average speed the same: 45 degrees
    // take 0.225 s, 90 take 0.45 s.
    target->runAction(engine::Sequence::create(
        engine::EaseInOut::create(engine::RotateTo::create(_rotationInterval * kSecondsPerDegree, angle),
                                  2.0f),
        engine::CallFunc::create([heldButton, self] {
            heldButton->setEnabled(true);
            self->handleAnimationFinished();
        })));
}

// No container means not complete, while an empty one counts as complete. A button without a
// picture does not hold up the end.
bool TbRotateTargetMenu::checkIsAllTargetComplete() {
    if (!_targetContainer) return false;
    if (_targetContainer->getChildrenCount() == 0) return true;
    for (int i = 1; i <= buttonCount(); ++i) {
        engine::Node* target = getTarget(i);
        // The remainder accepts full turns as upright too, such as 360 or -360.
        if (target && wholeDegrees(target->getRotation()) % 360 != 0) return false;
    }
    return true;
}

// Runs after each picture's turn, so with several turning at once the last to finish triggers the
// ending. If the menu node is not built, _finishing stays false and a later turn can try again.
void TbRotateTargetMenu::handleAnimationFinished() {
    if (_finishing || !checkIsAllTargetComplete()) return;
    engine::Node* menuNode = builtMenuNode();
    if (!menuNode) return;
    _finishing = true;
    glowThenEnd(menuNode, kPanelGlowName, kGlowDuration, kEndDelay);
}

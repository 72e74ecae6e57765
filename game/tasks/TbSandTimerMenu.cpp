/*
 * Advances an hourglass once per frame: real seconds gather in _elapsedTime, the faster sand
 * seconds in _sandTime, and the two sand nodes are resized from the latter against _targetTime.
 * updateInterface has to find those nodes before the picture can change, and initGame has to read
 * the times before the first update, since a _maxTime of 0 ends the game at once. The clock and
 * the button both finish through gameComplete, which leads to playEndActions. There the mode
 * leaves its playing state, which isModePlaying reads to turn away later frames and taps.
 */
#include "game/tasks/TbSandTimerMenu.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>

#include "QfAudioEngine/QfSoundEventManager.h"
#include "engine/label.h"
#include "foundation/AutoClassManager.h"
#include "foundation/QfMapKit.h"
#include "foundation/QfNodeKit.h"
#include "foundation/QfValue.h"
#include "game/tasks/TbMiniGameObject.h"
#include "game/tasks/TbMummificationDayBar.h"
#include "game/tasks/TbMummificationManager.h"
#include "ndk/android_log.h"
#include "toolkit/ui/QfTouchDispatcher.h"

const char* const TbSandTimerMenu::kTargetTimeKey = "targetTime";
const char* const TbSandTimerMenu::kMaxTimeKey = "maxTime";
const char* const TbSandTimerMenu::kConfirmButtonName = "confirmButton";
const char* const TbSandTimerMenu::kSandTopName = "sand_top";
const char* const TbSandTimerMenu::kSandBottomName = "sand_bottom";
const char* const TbSandTimerMenu::kClickSound = "btn_click";

namespace {

const char* const kTag = "TbSandTimerMenu";

}  // namespace

// Shares kSandHeight between the two halves by the part of the target that has run. With a target
// of 3600 and a sand time of 900, 2700 remain: the top is 0.75 * 120 = 90 and the bottom 0.25 *
// 120 = 30.
bool TbSandTimerMenu::sandHeights(float sandTime, float targetTime, SandHeights* out) {
    // The test on this value is a negated comparison, so a NaN from either time is turned away
    // too.
    const float remaining = targetTime - sandTime;
    // A target of 0 or less leaves nothing to run, so it never divides.
    if (!(remaining >= 0.1f) || !(targetTime > 0.0f) || !std::isfinite(targetTime)) return false;
    if (out) {
        // The floor of 0.1 keeps a half from reaching zero height: at sand time 0 the bottom is
        // 0.1, not 0.
        out->top = std::max(0.1f, remaining / targetTime * kSandHeight);
        out->bottom = std::max(0.1f, sandTime / targetTime * kSandHeight);
    }
    return true;
}

TbSandTimerMenu* TbSandTimerMenu::create() {
    return qfCreateInstance<TbSandTimerMenu>();
}

TbSandTimerMenu::TbSandTimerMenu() = default;

TbSandTimerMenu::~TbSandTimerMenu() {
    // The dispatcher's callback holds a bare pointer to this object, so it must be taken back
    // before the object is gone. The qualified name shows that no subclass override can run from a
    // destructor.
    TbSandTimerMenu::removeMenuNode();
}

void TbSandTimerMenu::updateInterface(engine::Node* root) {
    TbMiniGameMenu::updateInterface(root);
    auto find = [this, root](const char* name) { return findNodeBelow(root, name, kTag); };
    _sandTop = find(kSandTopName);
    _sandBottom = find(kSandBottomName);
    _confirmButton = find(kConfirmButtonName);
    if (_confirmButton) {
        // Only a release inside the button counts as a tap. The lambda does not keep the screen
        // alive; removeMenuNode ends the observation.
        QfTouchDispatcher::sharedManager()->addQfTouchObserver(
            _confirmButton,
            [this](engine::Ref* sender, engine::Touch* touch, QfUIControlEvents event) {
                confirmButtonOnClick(sender, touch, event);
            },
            QfUIControlEventTouchUpInside);
    }
}

void TbSandTimerMenu::removeMenuNode() {
    // This also runs from the destructor, perhaps after the dispatcher is gone, hence the
    // hasInstance test. A second call finds the pointer null and removes nothing.
    if (_confirmButton && QfTouchDispatcher::hasInstance())
        QfTouchDispatcher::sharedManager()->removeQfTouchObservers(_confirmButton);
    _confirmButton = nullptr;
    _sandTop = nullptr;
    _sandBottom = nullptr;
    TbMiniGameMenu::removeMenuNode();
}

// Checks the stored type before the value, so that a wrong entry is logged instead of quietly read
// as a number. An absent key gives 0 without a log line.
float TbSandTimerMenu::timeField(QfMap* config, const char* key) {
    if (!config || !config->at(key)) return 0.0f;
    // Property lists keep their numbers as text: the whole text must be one.
    const QfValue* scalar = QfMapKit::getScalar(config, key);
    const engine::Value::Type type = scalar ? scalar->value().getType() : engine::Value::Type::NONE;
    bool number = type == engine::Value::Type::BYTE || type == engine::Value::Type::INTEGER ||
                  type == engine::Value::Type::UNSIGNED || type == engine::Value::Type::FLOAT ||
                  type == engine::Value::Type::DOUBLE;
    if (type == engine::Value::Type::STRING) {
        const std::string text = QfMapKit::getString(config, key);
        char* end = nullptr;
        // strtod leaves end at the first character it can't use: "12 " passes once the trailing
        // space is skipped, while "12s" stops at the s and is refused.
        std::strtod(text.c_str(), &end);
        while (end && std::isspace(static_cast<unsigned char>(*end))) ++end;
        number = !text.empty() && end && *end == '\0' && end != text.c_str();
    }
    if (!number) {
        __android_log_print(ANDROID_LOG_WARN, kTag, "task %s: \"%s\" is not a number; 0 is used",
                            _taskID.c_str(), key);
        return 0.0f;
    }
    const float value = QfMapKit::getFloat(config, key, 0.0f);
    // strtod also accepts words such as "inf" and "nan", so passing the text test does not make
    // the value a usable time.
    if (!std::isfinite(value) || value < 0.0f) {
        __android_log_print(ANDROID_LOG_WARN, kTag, "task %s: \"%s\" of %g is no time; 0 is used",
                            _taskID.c_str(), key, static_cast<double>(value));
        return 0.0f;
    }
    return value;
}

void TbSandTimerMenu::initGame(QfMap* gameConfig) {
    if (gameConfig) {
        _targetTime = timeField(gameConfig, kTargetTimeKey);
        _maxTime = timeField(gameConfig, kMaxTimeKey);
    }
    // Draws the starting picture before play: with a target of 3600 the top is 120 high and the
    // bottom 0.1.
    updateSandTimer();
}

void TbSandTimerMenu::gameStart() {
    TbMiniGameMenu::gameStart();
}

bool TbSandTimerMenu::isModePlaying() const {
    if (!TbMummificationManager::hasInstance()) return false;
    TbMummificationManager* mode = TbMummificationManager::sharedManager();
    return mode->getCurrentGameMenu() == this && mode->getCurrentGameState() == kMiniGameStatePlaying;
}

void TbSandTimerMenu::updateSandTimer() {
    SandHeights heights;
    // On false both nodes keep their last size, so the sand stops just short of empty.
    if (!sandHeights(_sandTime, _targetTime, &heights)) return;
    if (_sandTop) _sandTop->setContentSize(engine::Size(kSandWidth, heights.top));
    if (_sandBottom) _sandBottom->setContentSize(engine::Size(kSandWidth, heights.bottom));
}

void TbSandTimerMenu::update(float delta) {
    if (!isModePlaying()) return;
    // Reaching the time limit below starts the end of the game, which may release this screen
    // while update is still running.
    const engine::RefPtr<TbSandTimerMenu> keep(this);
    // A zero, negative or non-finite step adds no time, but the display and the time limit are
    // still handled.
    if (std::isfinite(delta) && delta > 0.0f) {
        _elapsedTime += delta;
        _sandTime += kSandSpeed * delta;
        // The mode's clock gets the same scaled step as the sand: a frame of 0.5 s adds 18 to
        // both.
        TbMummificationManager::sharedManager()->updateMummification(kSandSpeed * delta);
    }
    if (_dayBar) _dayBar->updateDayBar();
    if (auto* label = dynamic_cast<engine::Label*>(_timeLabel)) label->setString(timeText(_elapsedTime));
    updateSandTimer();
    if (_elapsedTime >= _maxTime) gameComplete();
}

void TbSandTimerMenu::confirmButtonOnClick(engine::Ref* /*sender*/, engine::Touch* touch,
                                           QfUIControlEvents /*event*/) {
    // A call without a touch is silent but still confirms.
    if (touch) QfSoundEventManager::sharedManager()->playSoundEvent(kClickSound);
    if (!isModePlaying()) return;
    const engine::RefPtr<TbSandTimerMenu> keep(this);
    TbMummificationManager::sharedManager()->updateMummification(_targetTime);
    gameComplete();
}

void TbSandTimerMenu::gameComplete() {
    const engine::RefPtr<TbSandTimerMenu> keep(this);
    if (_isMummification) {
        // The full score is given however the game ended; running out of time is recorded apart
        // from it, in playEndActions.
        _score = _maxScore;
        addResultCCBAction(true);
    }
    playEndActions();
}

void TbSandTimerMenu::playEndActions() {
    const engine::RefPtr<TbSandTimerMenu> keep(this);
    // Out of play first: the clock and the button stop before any action runs.
    TbMummificationManager* mode = TbMummificationManager::sharedManager();
    mode->setCurrentGameState(kMiniGameStateActions);
    // The comparison update uses tells a timeout from a tap: confirming at 40 s of 60 leaves the
    // flag untouched, while reaching 60 sets it. Nothing here clears it.
    if (_elapsedTime >= _maxTime) mode->setMummificationWrongDehydration(true);
    TbMiniGameMenu::playEndActions();
}

void TbSandTimerMenu::gameEnd() {
    reportGameEnd(_score);
}

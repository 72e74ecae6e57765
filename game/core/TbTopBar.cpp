/*
 * Shows the player's level, experience, energy and gems, and animates them when the save changes.
 * Change notifications reach handleInfoDidChange, which marks the matching counter as pending and
 * calls its update method; that either writes the saved values at once or runs a tagged count-up
 * on the counter's label. Both ways finish in the counter's end handler, and a stored one-shot
 * callback runs when no counter is pending any more. A scheduled timer separately refreshes the
 * countdown to the next energy point. Labels, bars and buttons are looked up by name in init, and
 * missing ones are passed over.
 */
#include "game/core/TbTopBar.h"

#include <algorithm>
#include <cstdio>
#include <new>
#include <utility>
#include <vector>

#include "QfAudioEngine/QfSoundEventManager.h"
#include "engine/action_instant.h"
#include "engine/action_interval.h"
#include "engine/director.h"
#include "engine/label.h"
#include "engine/scheduler.h"
#include "foundation/QfMapKit.h"
#include "foundation/QfNodeKit.h"
#include "foundation/QfNotificationCenter.h"
#include "framework/GameStateManager.h"
#include "framework/RealtimeClock.h"
#include "game/core/TbEnergyShopMenu.h"
#include "game/core/TbGameSaveManager.h"
#include "game/core/TbGameStateManager.h"
#include "toolkit/actions/QfActions.h"
#include "toolkit/actions/QfLabelActions.h"
#include "toolkit/ui/QfTouchDispatcher.h"

const char* const TbTopBar::kTbTopBarSettingButtonOnClickNotification =
    "kTbTopBarSettingButtonOnClickNotification";
const char* const TbTopBar::kMaxText = "MAX";

namespace {

// Scheduling and unscheduling both go by this key, so the destructor has to use the same one as
// init.
const char* const kEnergyTimerKey = "TbTopBar.updateEnergyTimer";
// Tags of the running count-ups on their labels, so that a newer one replaces an older one.
constexpr int kExpAnimTag = 0x7b01;
constexpr int kEnergyAnimTag = 0x7b02;
constexpr int kGamePointAnimTag = 0x7b03;

// A null node or one that is not a label fails the cast and is left alone, so callers need not
// check first.
void setText(engine::Node* node, const std::string& text) {
    if (auto* label = dynamic_cast<engine::Label*>(node)) label->setString(text);
}

// The count-up's format: the counted value, then "/" and the fixed maximum.
std::string countFormat(int maximum) {
    // For a maximum of 120 this gives "%d/120": only the counted value is left as a placeholder,
    // the maximum is already plain digits.
    return "%d/" + std::to_string(maximum);
}

TbGameSaveManager* save() {
    return TbGameSaveManager::sharedManager();
}

// The level arithmetic of the design data; the defaults of missing level records without it.
int levelByExp(int exp) {
    TbGameStateManager* data = TbGameStateManager::sharedGameStateManager();
    return data ? data->getLevelByExp(exp) : 0;
}
int currentExp(int exp) {
    TbGameStateManager* data = TbGameStateManager::sharedGameStateManager();
    return data ? data->getCurrentExp(exp) : -2;
}
// The -2 returned without design data is not a real requirement; barWidth treats a maximum of zero
// or less as "nothing to measure" and answers the minimum width.
int expRequirement(int level) {
    TbGameStateManager* data = TbGameStateManager::sharedGameStateManager();
    return data ? data->getCurrentExpRequirement(level) : -2;
}
int maxLevel() {
    GameStateManager* state = GameStateManager::sharedManager();
    return state ? state->getMaxLevel() : 0;
}

// A sized action on another node than the sequence's target, or nothing for a missing node.
engine::FiniteTimeAction* onNode(engine::Node* node, engine::FiniteTimeAction* action) {
    // The count-up sequences run on a label, so a bar or a second label joins in through a
    // TargetedAction. Stopping the label's sequence by its tag therefore stops the bar's part as
    // well.
    if (!node || !action) return nullptr;
    return engine::TargetedAction::create(node, action);
}

// The parts that exist, played together (a missing one is passed over).
engine::FiniteTimeAction* together(std::initializer_list<engine::FiniteTimeAction*> parts) {
    // Callers add a DelayTime of the step's full length as one of the parts, so the step keeps its
    // duration even when the bar is missing and its part drops out.
    std::vector<engine::FiniteTimeAction*> present;
    for (engine::FiniteTimeAction* part : parts)
        if (part) present.push_back(part);
    return present.empty() ? nullptr : engine::Spawn::create(present);
}

}  // namespace

// With a full width of 200, 30 of 120 gives 50, and 150 of 120 is capped to 200. Zero or negative
// values end at kMinBarWidth, so the bar never gets a zero or negative width.
float TbTopBar::barWidth(float fullWidth, int value, int maximum) {
    if (maximum <= 0) return kMinBarWidth;
    // A value past the maximum (experience over the top level's span) fills the bar, no further.
    const float width =
        fullWidth * static_cast<float>(std::min(value, maximum)) / static_cast<float>(maximum);
    return std::max(kMinBarWidth, width);
}

// Counts whole intervals since recoverStart and returns what is left of the running one, from 1 to
// interval. With interval 300, start 1000 and now 1750.6, elapsed is 750, 150 seconds into the
// third interval, so 150 remain. Exactly on a boundary (elapsed 600) it answers the full 300, not
// 0.
int TbTopBar::secondsToNextEnergy(int interval, double now, double recoverStart) {
    if (interval <= 0) return 0;
    // The trusted clock never runs back, but a start stored by another clock may lie ahead of it.
    const int64_t elapsed = std::max<int64_t>(0, static_cast<int64_t>(now - recoverStart));
    return interval - static_cast<int>(elapsed % interval);
}

// Minutes and seconds only: 125 gives "02:05", and because whole hours are taken off first, 3725
// gives the same text. The minutes stay below 60, so the text is five characters long and fits the
// buffer.
std::string TbTopBar::countdownText(int secondsLeft) {
    if (secondsLeft < 0) secondsLeft = 0;
    char text[16];
    std::snprintf(text, sizeof text, "%02d:%02d", secondsLeft % 3600 / 60, secondsLeft % 60);
    return text;
}

std::string TbTopBar::fractionText(int value, int maximum) {
    return std::to_string(value) + "/" + std::to_string(maximum);
}

TbTopBar* TbTopBar::node() {
    return engine::initAutoreleased(new (std::nothrow) TbTopBar());
}

// init finds the labels and buttons below the bar, so a bar built from a scene file has it run
// from here. Nodes of another type are ignored.
void TbTopBar::onCCBCreated(engine::Node* node, QfMap* /*properties*/) {
    if (auto* bar = dynamic_cast<TbTopBar*>(node)) bar->init();
}

// One handler serves the three notifications and tells them apart by name. Observing starts before
// init has found any label, so a change arriving that early takes the missing-label exits of the
// update methods.
TbTopBar::TbTopBar() {
    QfNotificationCenter* center = QfNotificationCenter::sharedManager();
    const auto changed = [this](QfNotification* notification) { handleInfoDidChange(notification); };
    center->addObserver(this, changed, TbGameSaveManager::kGameSaveManagerExpDidChange, nullptr);
    center->addObserver(this, changed, TbGameStateManager::kGameSaveManagerEnergyDidChange, nullptr);
    center->addObserver(this, changed, TbGameSaveManager::kGameSaveManagerGamePointDidChange, nullptr);
}

// The scheduled function and the button observers hold a plain pointer to the bar, so both must be
// gone before it is. The flag keeps a bar whose init never reached the scheduling from
// unscheduling anything.
TbTopBar::~TbTopBar() {
    if (_timerScheduled) engine::Director::getInstance()->getScheduler()->unschedule(kEnergyTimerKey, this);
    forgetButtons();
}

bool TbTopBar::init() {
    if (!QfNode::init()) return false;
    const auto find = [this](const char* name) {
        return engine::RefPtr<engine::Node>(QfNodeKit::getChildByName(this, name, true));
    };
    _levelLabel = find("levelLabel");
    _expLabel = find("expLabel");
    _energyLabel = find("energyLabel");
    _energyTimeLabel = find("energyTimeLabel");
    _gamePointLabel = find("gamePointLabel");
    _expBar = find("expBarNode");
    _energyBar = find("energyBarNode");
    // The designed widths have to be read before the first updates below, which resize the bars;
    // every later width is a share of these.
    _fullExpBarWidth = _expBar ? _expBar->getContentSize().width : 0.0f;
    _fullEnergyBarWidth = _energyBar ? _energyBar->getContentSize().width : 0.0f;

    // Must come before the button pointers are reassigned: forgetButtons finds the old observers
    // through those pointers, and a second init would otherwise leave them registered.
    forgetButtons();
    _settingButton = find("settingButton");
    _buyEnergyButton = find("buyEnergyButton");
    _buyGamePointButton = find("buyGamePointButton");
    observeButton(_settingButton.get(), &TbTopBar::settingButtonOnClick);
    observeButton(_buyEnergyButton.get(), &TbTopBar::buyEnergyButtonOnClick);
    observeButton(_buyGamePointButton.get(), &TbTopBar::buyGamePointButtonOnClick);

    // Without a map the three updates write the saved values directly, whatever the animate flag
    // says, and leave each counter marked as ended.
    updateLevelNode(nullptr, true);
    updateEnergyNode(nullptr, true);
    updateGamePointLabel(nullptr, true);

    engine::Scheduler* scheduler = engine::Director::getInstance()->getScheduler();
    scheduler->schedule([this](float dt) { updateEnergyTimer(dt); }, this, kEnergyTimerInterval, false,
                        kEnergyTimerKey);
    _timerScheduled = true;
    // Run once by hand so that the countdown is right, or hidden, from the start and not only
    // after the first interval.
    updateEnergyTimer(0.0f);
    return true;
}

// Registers one member function for touch up inside. The observer captures the bar without owning
// it, which is why forgetButtons has to run while the bar still exists.
void TbTopBar::observeButton(engine::Node* button,
                             void (TbTopBar::*handler)(engine::Ref*, engine::Touch*, QfUIControlEvents)) {
    if (!button) return;
    QfTouchDispatcher::sharedManager()->addQfTouchObserver(
        button,
        [this, handler](engine::Ref* sender, engine::Touch* touch, QfUIControlEvents event) {
            // A handler may take the bar's screen (and the bar) down.
            engine::RefPtr<TbTopBar> keep(this);
            (this->*handler)(sender, touch, event);
        },
        QfUIControlEventTouchUpInside);
}

void TbTopBar::forgetButtons() {
    // Checking for an instance first keeps a bar that is destroyed late, during shutdown, from
    // asking for a dispatcher that is no longer there.
    if (!QfTouchDispatcher::hasInstance()) return;
    for (const auto* button : {&_settingButton, &_buyEnergyButton, &_buyGamePointButton})
        if (*button) QfTouchDispatcher::sharedManager()->removeQfTouchObservers(button->get());
}

void TbTopBar::setBarWidth(engine::Node* bar, float width) {
    if (bar) bar->setContentSize(engine::Size(width, bar->getContentSize().height));
}

// ---- Experience and level ----

void TbTopBar::updateLevelNode(QfMap* map, bool animate) {
    // A fixed bar, or one missing a part, shows nothing new but still reports its end; otherwise a
    // stored end callback would stay blocked by this counter.
    if (_fixed || !_levelLabel || !_expLabel || !_expBar) {
        _expAnimEnded = true;
        handleExpAnimEnd();
        return;
    }
    // The save holds total experience, while the label and bar show only the part gained within
    // the current level.
    const int current = currentExp(save()->getPlayerExp());
    if (map && animate) {
        updateLevelNodeWithAnim(QfMapKit::getInt(map, "oldExp", current),
                                QfMapKit::getInt(map, "newExp", current));
        return;
    }
    const int level = save()->getPlayerLevel();
    const int requirement = expRequirement(level);
    setText(_levelLabel.get(), std::to_string(level));
    // At the top level the text is fixed to the maximum mark, while the bar below is still sized
    // from the numbers.
    setText(_expLabel.get(), level == maxLevel() ? kMaxText : fractionText(current, requirement));
    setBarWidth(_expBar.get(), barWidth(_fullExpBarWidth, current, requirement));
    handleExpAnimEnd();
}

// Turns both totals into a level and a share of that level, then builds one sequence on the
// experience label: a single count when the level stays the same, or fill, pop and refill when it
// changes. Every way out reaches handleExpAnimEnd, either at once or as a step of the sequence.
void TbTopBar::updateLevelNodeWithAnim(int oldExp, int newExp) {
    // Pending until its own end handler, also when a screen calls this directly.
    _expAnimEnded = false;
    const int oldCurrent = currentExp(oldExp);
    const int newCurrent = currentExp(newExp);
    const int newLevel = levelByExp(newExp);
    const int oldLevel = levelByExp(oldExp);
    const int top = maxLevel();
    const int requirement = expRequirement(newLevel);
    const float targetWidth = barWidth(_fullExpBarWidth, newCurrent, requirement);

    engine::Node* label = _expLabel.get();
    if (!label) {
        setBarWidth(_expBar.get(), targetWidth);
        handleExpAnimEnd();
        return;
    }
    // A count-up still running is dropped together with its end step. The counter stays pending
    // until the new sequence, or one of the early exits, reports the end.
    label->stopActionByTag(kExpAnimTag);
    if (oldLevel == top) {
        // Nothing counts at the top; the end still has to be reported, or a stored callback would wait
        // for ever.
        setText(label, kMaxText);
        handleExpAnimEnd();
        return;
    }

    engine::Node* bar = _expBar.get();
    engine::Node* levelLabel = _levelLabel.get();
    const float barHeight = bar ? bar->getContentSize().height : 0.0f;
    const auto barTo = [bar, barHeight](float duration, float width) {
        return onNode(bar, SizeTo::create(duration, engine::Size(width, barHeight)));
    };
    const auto barAt = [bar, barHeight](float width) {
        return onNode(bar, SetContentSize::create(engine::Size(width, barHeight)));
    };
    std::vector<engine::FiniteTimeAction*> steps;
    // together and onNode answer null when there is nothing to play, and such steps must not get
    // into the sequence.
    const auto add = [&steps](engine::FiniteTimeAction* step) {
        if (step) steps.push_back(step);
    };

    if (oldLevel == newLevel) {
        add(together({LabelCount::create(kCountDuration, oldCurrent, newCurrent, countFormat(requirement)),
                      barTo(kCountDuration, targetWidth), engine::DelayTime::create(kCountDuration)}));
    } else {
        // One level-up shown, however many levels the award spans.
        const int oldRequirement = expRequirement(oldLevel);
        // Example: from level 3 with 80 of 100 to level 4 with 20 of 150, the label first counts
        // 80 to 100 over "/100" while the bar fills. Then the level text changes and pops, and the
        // label counts 0 to 20 over "/150" while the bar grows to 20/150 of its full width, or the
        // minimum if that is larger.
        add(together({LabelCount::create(kLevelUpFillDuration, oldCurrent, oldRequirement,
                                         countFormat(oldRequirement)),
                      barTo(kLevelUpFillDuration, _fullExpBarWidth),
                      engine::DelayTime::create(kLevelUpFillDuration)}));
        add(engine::CallFunc::create(
            [levelLabel, newLevel] { setText(levelLabel, std::to_string(newLevel)); }));
        // The bar is emptied before the pop, so the second fill grows from the left edge instead
        // of shrinking from full width.
        add(barAt(1.0f));
        // The bare ScaleTo acts on the sequence's own target, the experience label; the wrapped
        // one makes the level label pop along with it.
        add(together({engine::ScaleTo::create(kLevelUpPopDuration, kLevelUpPopScale),
                      onNode(levelLabel, engine::ScaleTo::create(kLevelUpPopDuration, kLevelUpPopScale)),
                      engine::DelayTime::create(kLevelUpPopDuration)}));
        add(together({engine::ScaleTo::create(kLevelUpPopDuration, 1.0f),
                      onNode(levelLabel, engine::ScaleTo::create(kLevelUpPopDuration, 1.0f)),
                      barAt(kMinBarWidth), engine::DelayTime::create(kLevelUpPopDuration)}));
        if (newLevel < top) {
            add(together({LabelCount::create(kLevelUpFillDuration, 0, newCurrent, countFormat(requirement)),
                          barTo(kLevelUpFillDuration, targetWidth),
                          engine::DelayTime::create(kLevelUpFillDuration)}));
        } else {
            // Reaching the top level leaves nothing to count towards, so only the bar moves in
            // this last step.
            add(engine::CallFunc::create([label] { setText(label, kMaxText); }));
            add(together(
                {barTo(kLevelUpFillDuration, targetWidth), engine::DelayTime::create(kLevelUpFillDuration)}));
        }
    }
    // The end is reported before the trailing delay, so the callback does not wait for kEndDelay.
    add(engine::CallFunc::create([this] { handleExpAnimEnd(); }));
    add(engine::DelayTime::create(kEndDelay));
    engine::Action* sequence = engine::Sequence::create(steps);
    // With no sequence to run its end step, the end has to be reported here or the counter would
    // stay pending.
    if (!sequence) {
        handleExpAnimEnd();
        return;
    }
    sequence->setTag(kExpAnimTag);
    label->runAction(sequence);
}

// ---- Energy ----

void TbTopBar::updateEnergyNode(QfMap* map, bool animate) {
    if (_fixed || !_energyLabel || !_energyBar) {
        _energyAnimEnded = true;
        handleEnergyAnimEnd();
        return;
    }
    const int energy = save()->getEnergy();
    if (map && animate) {
        const int oldEnergy = QfMapKit::getInt(map, "oldEnergy", energy);
        const int newEnergy = QfMapKit::getInt(map, "newEnergy", energy);
        // A notification whose old and new values are equal skips the count-up and falls through
        // to the direct write, which also reports the end.
        if (oldEnergy != newEnergy) {
            updateEnergyNodeWithAnim(oldEnergy, newEnergy);
            return;
        }
    }
    const int maximum = save()->getMaxEnergy();
    setBarWidth(_energyBar.get(), barWidth(_fullEnergyBarWidth, energy, maximum));
    setText(_energyLabel.get(), fractionText(energy, maximum));
    handleEnergyAnimEnd();
}

void TbTopBar::updateEnergyNodeWithAnim(int oldEnergy, int newEnergy) {
    _energyAnimEnded = false;
    const int maximum = save()->getMaxEnergy();
    const float targetWidth = barWidth(_fullEnergyBarWidth, save()->getEnergy(), maximum);
    engine::Node* label = _energyLabel.get();
    if (!label) {
        setBarWidth(_energyBar.get(), targetWidth);
        handleEnergyAnimEnd();
        return;
    }
    // As with experience, only the newest count-up may report the end; the replaced one loses its
    // end step with the rest of its sequence.
    label->stopActionByTag(kEnergyAnimTag);
    engine::Node* bar = _energyBar.get();
    const float barHeight = bar ? bar->getContentSize().height : 0.0f;
    engine::FiniteTimeAction* count =
        together({LabelCount::create(kCountDuration, oldEnergy, newEnergy, countFormat(maximum)),
                  onNode(bar, SizeTo::create(kCountDuration, engine::Size(targetWidth, barHeight))),
                  engine::DelayTime::create(kCountDuration)});
    engine::Action* sequence =
        engine::Sequence::create(count, engine::CallFunc::create([this] { handleEnergyAnimEnd(); }),
                                 engine::DelayTime::create(kEndDelay));
    sequence->setTag(kEnergyAnimTag);
    label->runAction(sequence);
}

// ---- Gems ----

void TbTopBar::updateGamePointLabel(QfMap* map, bool animate) {
    if (_fixed || !_gamePointLabel) {
        _gamePointAnimEnded = true;
        handleGamePointAnimEnd();
        return;
    }
    const int gems = save()->getGamePoint();
    if (map && animate) {
        const int oldGems = QfMapKit::getInt(map, "oldGamePoint", gems);
        const int newGems = QfMapKit::getInt(map, "newGamePoint", gems);
        if (oldGems != newGems) {
            updateGamePointLabelWithAnim(oldGems, newGems);
            return;
        }
    }
    setText(_gamePointLabel.get(), std::to_string(gems));
    handleGamePointAnimEnd();
}

// Gems have neither a maximum nor a bar, so the digits alone count up, and no format text is
// needed.
void TbTopBar::updateGamePointLabelWithAnim(int oldGamePoint, int newGamePoint) {
    _gamePointAnimEnded = false;
    engine::Node* label = _gamePointLabel.get();
    if (!label) {
        handleGamePointAnimEnd();
        return;
    }
    label->stopActionByTag(kGamePointAnimTag);
    engine::Action* sequence = engine::Sequence::create(
        LabelDigit::create(kCountDuration, oldGamePoint, newGamePoint),
        engine::CallFunc::create([this] { handleGamePointAnimEnd(); }), engine::DelayTime::create(kEndDelay));
    sequence->setTag(kGamePointAnimTag);
    label->runAction(sequence);
}

// ---- Ends, callback, fixing ----

void TbTopBar::setAnimationEndCallback(std::function<void()> callback) {
    // Replaces a callback that has not run yet. Nothing is checked here: if all counters have
    // already ended, the callback waits for the next update to report an end. Store it before
    // triggering the change it should follow.
    _animationEndCallback = std::move(callback);
}

// Only the flag changes. Values that changed while the bar was fixed appear with the next update
// after it is released, and the energy countdown goes on either way.
void TbTopBar::setFixStatus(bool fixed) {
    _fixed = fixed;
}

void TbTopBar::handleExpAnimEnd() {
    _expAnimEnded = true;
    runEndCallbackIfDone();
}

void TbTopBar::handleEnergyAnimEnd() {
    _energyAnimEnded = true;
    runEndCallbackIfDone();
}

void TbTopBar::handleGamePointAnimEnd() {
    _gamePointAnimEnded = true;
    runEndCallbackIfDone();
}

void TbTopBar::runEndCallbackIfDone() {
    // If experience and gems change together, the end of the first finds the other still pending
    // and returns here, so the callback runs once, after the last of them.
    if (!_expAnimEnded || !_energyAnimEnded || !_gamePointAnimEnded || !_animationEndCallback) return;
    // Taken out first: the callback may store a new one, or leave the screen and so release the bar.
    engine::RefPtr<TbTopBar> keep(this);
    std::function<void()> callback = std::move(_animationEndCallback);
    // A moved-from std::function may hold anything, so it is cleared explicitly; a leftover
    // callback could otherwise run a second time.
    _animationEndCallback = nullptr;
    callback();
}

void TbTopBar::handleInfoDidChange(QfNotification* notification) {
    if (!notification || !notification->name) return;
    // Copied into a string so that the comparisons below go by the characters and not by the
    // pointer.
    const std::string name = notification->name;
    if (name == TbGameSaveManager::kGameSaveManagerExpDidChange) {
        // Marked pending before the update, so that another counter ending in the meantime cannot
        // release the callback early; the update called next either reports the end itself or
        // leaves it to its sequence.
        _expAnimEnded = false;
        updateLevelNode(notification->userInfo, true);
    } else if (name == TbGameStateManager::kGameSaveManagerEnergyDidChange) {
        _energyAnimEnded = false;
        updateEnergyNode(notification->userInfo, true);
    } else if (name == TbGameSaveManager::kGameSaveManagerGamePointDidChange) {
        _gamePointAnimEnded = false;
        updateGamePointLabel(notification->userInfo, true);
    }
}

void TbTopBar::updateEnergyTimer(float /*dt*/) {
    engine::Node* label = _energyTimeLabel.get();
    if (!label) return;
    // At full energy, or above it, no point is on its way, so the countdown is hidden.
    if (save()->getEnergy() >= save()->getMaxEnergy()) {
        label->setVisible(false);
        return;
    }
    GameStateManager* state = GameStateManager::sharedManager();
    const int interval = state ? static_cast<int>(state->getEnergyRecoverInterval()) : 0;
    // A missing state manager gives an interval of 0 and leaves here too, which is why the pointer
    // can be used unchecked below.
    if (interval <= 0) {
        // Nothing recovers: there is nothing to count down to.
        label->setVisible(false);
        return;
    }
    const int left = secondsToNextEnergy(interval, RealtimeClock::sharedManager()->getRealTime(),
                                         state->getEnergyStartRecoverTime());
    label->setVisible(true);
    setText(label, countdownText(left));
}

// ---- Buttons ----

void TbTopBar::settingButtonOnClick(engine::Ref* sender, engine::Touch* touch, QfUIControlEvents /*event*/) {
    // The click sounds only for a real touch; a call from the program with null arguments stays
    // silent. The bar opens no settings itself, it only posts the notification for whoever
    // observes it.
    if (sender && touch) QfSoundEventManager::sharedManager()->playSoundEvent("btn_click");
    QfNotificationCenter::sharedManager()->postNotification(kTbTopBarSettingButtonOnClickNotification,
                                                            nullptr, nullptr);
}

void TbTopBar::buyEnergyButtonOnClick(engine::Ref* sender, engine::Touch* touch,
                                      QfUIControlEvents /*event*/) {
    if (sender && touch) QfSoundEventManager::sharedManager()->playSoundEvent("btn_click");
    TbEnergyShopMenu::showEnergyShop();
}

// The gem button leads to the same shop as the energy button. Passing the call on whole also means
// the click sound plays once, in that handler.
void TbTopBar::buyGamePointButtonOnClick(engine::Ref* sender, engine::Touch* touch, QfUIControlEvents event) {
    buyEnergyButtonOnClick(sender, touch, event);
}

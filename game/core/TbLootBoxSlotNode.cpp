/*
 * Turns a slot's saved box ID and end time into one of four display states, and turns taps into
 * the action that suits the state. updateNodeContent is the hub: it reads the save and the clock,
 * caches the end time and the state, and switches the child nodes to match. The per-frame
 * updateCountDownLabel works from the cached end time and falls back to a full refresh when less
 * than a second is left. A tap refreshes first, acts through TbLootBoxManager or a notification,
 * then refreshes again. The slot index must be set before the content means anything.
 */
#include "game/core/TbLootBoxSlotNode.h"

#include "QfAudioEngine/QfSoundEventManager.h"
#include "engine/label.h"
#include "engine/ref_ptr.h"
#include "foundation/QfNodeKit.h"
#include "foundation/QfNotificationCenter.h"
#include "foundation/QfValue.h"
#include "framework/RealtimeClock.h"
#include "game/core/TbCommon.h"
#include "game/core/TbGameSaveManager.h"
#include "game/core/TbGameStateManager.h"
#include "game/core/TbLootBoxManager.h"
#include "game/core/TbOpenLootBoxMenu.h"
#include "game/hiddenobject/TbMainMenuLayer.h"
#include "ndk/android_log.h"
#include "toolkit/nodes/QfSprite.h"
#include "toolkit/scenefiles/RapidCCB.h"
#include "toolkit/ui/QfTouchDispatcher.h"

const char* const TbLootBoxSlotNode::kStartCountingTimeline = "start counting";
const char* const TbLootBoxSlotNode::kHourglassAnim = "LOOP";

namespace {
const char* const kTag = "TbLootBoxSlotNode";

engine::Node* child(engine::Node* parent, const char* name) {
    return QfNodeKit::getChildByName(parent, name, true);
}

void setShown(engine::Node* parent, const char* name, bool shown) {
    if (engine::Node* node = child(parent, name)) node->setVisible(shown);
}

// Leaves a label alone when it already shows the text, so repeated refreshes cost no needless
// label update.
void setText(engine::Label* label, const std::string& text) {
    if (label && label->getString() != text) label->setString(text);
}

void play(const char* sound) {
    QfSoundEventManager::sharedManager()->playSoundEvent(sound);
}

double trustedNow() {
    return RealtimeClock::sharedManager()->getRealTime();
}
}  // namespace

// The box is tested before the end time, so an end time left with an empty slot has no effect.
// With end 1000, a now of 999.5 is still counting down and 1000 is ready.
int TbLootBoxSlotNode::slotState(const std::string& box, double end, double now) {
    if (box.empty()) return kStateEmpty;
    if (end < 0) return kStateNotStarted;
    return now >= end ? kStateReady : kStateCountingDown;
}

TbLootBoxSlotNode* TbLootBoxSlotNode::node() {
    return engine::initAutoreleased(new (std::nothrow) TbLootBoxSlotNode(),
                                    [](TbLootBoxSlotNode* slot) { return slot->init(); });
}

void TbLootBoxSlotNode::onCCBCreated(engine::Node* node, QfMap* /*properties*/) {
    if (auto* slot = dynamic_cast<TbLootBoxSlotNode*>(node)) slot->init();
}

TbLootBoxSlotNode::~TbLootBoxSlotNode() {
    forgetButton();
}

// Safe to call repeatedly, since the pointer is cleared afterwards. The observer's lambda holds a
// raw this, so the destructor has to come through here before the slot goes away.
void TbLootBoxSlotNode::forgetButton() {
    if (_button && QfTouchDispatcher::hasInstance())
        QfTouchDispatcher::sharedManager()->removeQfTouchObserversForEvent(_button,
                                                                           QfUIControlEventTouchUpInside);
    _button = nullptr;
}

bool TbLootBoxSlotNode::init() {
    if (!QfNode::init()) return false;
    // A second init would otherwise add a second observer, and one tap would run the handler
    // twice.
    forgetButton();
    _button = child(this, "lootBoxButton");
    if (_button) {
        QfTouchDispatcher::sharedManager()->addQfTouchObserver(
            _button,
            [this](engine::Ref* sender, engine::Touch* touch, QfUIControlEvents event) {
                handleSlotNodeButtonOnClick(sender, touch, event);
            },
            QfUIControlEventTouchUpInside);
    }
    _countDownHeader = child(this, "countDownHeader");
    _hourglass = dynamic_cast<QfSprite*>(child(this, "hourglass"));
    _countDownLabel = dynamic_cast<engine::Label*>(child(this, "countDownLabel"));
    _finishNowCostLabel = dynamic_cast<engine::Label*>(child(this, "finishNowCostLabel"));
    _lootBoxIcon = dynamic_cast<QfSprite*>(child(this, "lootBoxIcon"));
    // The node's own init runs before its children exist; only the after-load run finds them.
    if (getChildrenCount() > 0) {
        if (!_button)
            __android_log_print(ANDROID_LOG_WARN, kTag, "no \"lootBoxButton\": the slot cannot be used");
        if (!_countDownLabel) __android_log_print(ANDROID_LOG_WARN, kTag, "no label \"countDownLabel\"");
    }
    if (_hourglass) _hourglass->playAnim(kHourglassAnim);
    // Shown seconds are clamped to 0 or more, so -1 matches no real value and forces the next
    // countdown text to be written.
    _shownSecondsLeft = -1;
    return true;
}

void TbLootBoxSlotNode::setSlotIndex(int slot) {
    _slotIndex = slot;
    updateNodeContent(false);
}

void TbLootBoxSlotNode::updateNodeContent(bool animate) {
    TbGameSaveManager* save = TbGameSaveManager::sharedManager();
    const std::string box = save->getLootBoxIDForSlot(_slotIndex);
    const int64_t end = save->getLootBoxSlotCountDownEndTime(_slotIndex);
    _countDownEndTime = end;
    _slotState = slotState(box, static_cast<double>(end), trustedNow());
    _shownSecondsLeft = -1;
    // The refresh that ends a tap passes animate as true, while setSlotIndex and the per-frame
    // refresh pass false, so the timeline does not restart on every frame of the last second.
    if (_slotState == kStateCountingDown && animate && _countDownHeader)
        RapidCCB::playTimeline(_countDownHeader, kStartCountingTimeline, false);

    TbGameStateManager* data = TbGameStateManager::sharedGameStateManager();
    // An empty slot keeps its old icon texture, which is hidden with the content node below.
    if (_lootBoxIcon && !box.empty()) _lootBoxIcon->setTextureWithFileOrFrame(data->getLootBoxIcon(box));

    // Every group is set on each refresh, whatever was shown before, so nothing of the previous
    // state stays visible. The content node is shared by the three states that hold a box.
    setShown(this, "lootBoxContentNode", _slotState != kStateEmpty);
    setShown(this, "notStartedNode", _slotState == kStateNotStarted);
    setShown(this, "readyToOpenNode", _slotState == kStateReady);
    setShown(this, "readyBg", _slotState == kStateReady);
    setShown(this, "countDownNode", _slotState == kStateCountingDown);
    setShown(this, "countDownBg", _slotState == kStateCountingDown);

    if (_slotState == kStateNotStarted) {
        setText(dynamic_cast<engine::Label*>(child(this, "requiredTimeLabel")),
                TbCommon::timeToString(data->getLootBoxRequiredTime(box)));
    } else if (_slotState == kStateCountingDown) {
        setText(_finishNowCostLabel, std::to_string(getInstantFinishCost()));
        // The clock is read anew here and may have passed the end time since the state was chosen;
        // showSecondsLeft then shows 0.
        showSecondsLeft(static_cast<int64_t>(static_cast<double>(end) - trustedNow()));
    }
}

void TbLootBoxSlotNode::showSecondsLeft(int64_t seconds) {
    // Besides hiding negative times, this keeps -1 free as the marker for nothing shown yet.
    if (seconds < 0) seconds = 0;
    // The text changes once a second; the frames between keep it.
    if (seconds == _shownSecondsLeft) return;
    _shownSecondsLeft = seconds;
    setText(_countDownLabel, TbCommon::timeToString(seconds));
}

// Meant for a slot that is counting down: with an end time of -1 the time left is negative, and
// each call becomes a full refresh.
void TbLootBoxSlotNode::updateCountDownLabel() {
    const double left = static_cast<double>(_countDownEndTime) - trustedNow();
    // The cast drops the fraction: with end 100 and now 98.1, 1.9 seconds are left and 1 is shown.
    // From now 99.1 the result is 0 and the refresh takes over.
    const int64_t seconds = static_cast<int64_t>(left);
    if (seconds > 0) {
        showSecondsLeft(seconds);
        return;
    }
    // Refreshed each frame of the last second, until the clock reaches the end time.
    updateNodeContent(false);
}

int TbLootBoxSlotNode::getLootBoxSlotState() {
    return _slotState;
}

int TbLootBoxSlotNode::getLootBoxSlotIndex() {
    return _slotIndex;
}

int TbLootBoxSlotNode::getInstantFinishCost() {
    TbGameStateManager* data = TbGameStateManager::sharedGameStateManager();
    const std::string box = TbGameSaveManager::sharedManager()->getLootBoxIDForSlot(_slotIndex);
    return data->getTimeToGamePointCost(data->getLootBoxRequiredTime(box));
}

void TbLootBoxSlotNode::handleSlotNodeButtonOnClick(engine::Ref*, engine::Touch*, QfUIControlEvents) {
    // The screen may drop the slot while it handles a posting.
    const engine::RefPtr<TbLootBoxSlotNode> keep(this);
    // The state may be out of date, for instance when the countdown ended after the last refresh,
    // so the tap is judged by the save and the clock as they are now.
    updateNodeContent(false);
    switch (_slotState) {
        case kStateNotStarted:
            play("sfx_openBox_start");
            TbLootBoxManager::sharedManager()->startUnlockBox(_slotIndex);
            break;
        case kStateCountingDown:
            play("btn_click");
            QfNotificationCenter::sharedManager()->postNotification(
                TbMainMenuLayer::kShowInstantFinishMenuNotification, this, nullptr);
            break;
        case kStateReady: {
            play("sfx_openBox_completed");
            // The ID has to be read before openBox, which empties the slot.
            const std::string box = TbGameSaveManager::sharedManager()->getLootBoxIDForSlot(_slotIndex);
            // Holds the autoreleased array while the notification is built and handled. The items
            // are already credited at this point, so the animation only displays them.
            const engine::RefPtr<QfVector> items(
                TbLootBoxManager::sharedManager()->openBox(_slotIndex, nullptr));
            QfMap* info = QfMap::create();
            if (info) {
                info->insert(TbLootBoxManager::kLootBoxID, QfValue::create(box));
                // Without a result the key is left out, and the opening menu then shows no items.
                if (items) info->insert(TbLootBoxManager::kLootBoxResult, items.get());
            }
            QfNotificationCenter::sharedManager()->postNotification(
                TbOpenLootBoxMenu::kLootBoxWillOpenNotification, this, info);
            break;
        }
        default:
            // An empty slot needs no closing refresh, as nothing has changed since the one above.
            return;
    }
    // Shows the outcome of the tap: a box just started is now counting down, and one just opened
    // leaves the slot empty.
    updateNodeContent(true);
}

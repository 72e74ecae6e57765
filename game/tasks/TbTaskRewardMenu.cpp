/*
 * Shows the energy gained as a number counting up in a popup. updateInterface finds the label,
 * menuDidShow starts the count, and menuDidHide passes control back to the task manager. The
 * amount must be set before the popup has shown, because the count reads it at that moment.
 */
#include "game/tasks/TbTaskRewardMenu.h"

#include "engine/label.h"
#include "engine/ref_ptr.h"
#include "foundation/QfNodeKit.h"
#include "foundation/QfTextFormat.h"
#include "game/tasks/TbTaskManager.h"
#include "ndk/android_log.h"
#include "toolkit/actions/QfLabelActions.h"

const char* const TbTaskRewardMenu::kCCBFile = "TbTaskRewardMenu.ccb";
const char* const TbTaskRewardMenu::kRewardLabelName = "rewardLabel";
const char* const TbTaskRewardMenu::kRewardFormat = "+%d";

namespace {
const char* const kTag = "TbTaskRewardMenu";
}  // namespace

TbTaskRewardMenu* TbTaskRewardMenu::create() {
    return qfCreateInstance<TbTaskRewardMenu>();
}

TbTaskRewardMenu::~TbTaskRewardMenu() {
    // The base destructor removes the menu node with its own removeMenuNode, not this one's.
    _rewardLabel = nullptr;
}

bool TbTaskRewardMenu::init() {
    return engine::Node::init();
}

std::string TbTaskRewardMenu::getCCBFile() {
    return kCCBFile;
}

void TbTaskRewardMenu::updateInterface(engine::Node* root) {
    natru::Popup::updateInterface(root);
    _rewardLabel =
        dynamic_cast<engine::Label*>(QfNodeKit::getChildByName(_menuNode.get(), kRewardLabelName, true));
    if (_rewardLabel) {
        // The label reads "+0" until the count starts.
        _rewardLabel->setString(QfTextFormat::format(kRewardFormat, {0}));
    } else {
        __android_log_print(ANDROID_LOG_WARN, kTag, "%s has no label %s", kCCBFile, kRewardLabelName);
    }
}

// Clears the label along with the node tree it was found in, so a later showRewardAnimation
// returns early.
void TbTaskRewardMenu::removeMenuNode() {
    _rewardLabel = nullptr;
    natru::Popup::removeMenuNode();
}

void TbTaskRewardMenu::menuDidShow() {
    natru::Popup::menuDidShow();
    showRewardAnimation();
}

// The manager is told last, after the base class has finished hiding; the local reference keeps
// this object alive until the method returns.
void TbTaskRewardMenu::menuDidHide() {
    // The task manager lets this popup go.
    const engine::RefPtr<TbTaskRewardMenu> keep(this);
    natru::Popup::menuDidHide();
    TbTaskManager::sharedManager()->handleRewardMenuDidHide();
}

// Only stores the amount; a count already running keeps its old target.
void TbTaskRewardMenu::setGainEnergy(int energy) {
    _gainEnergy = energy;
}

void TbTaskRewardMenu::showRewardAnimation() {
    if (!_rewardLabel) return;
    // Stops an earlier count, so that two actions never write the same label. A gain of 12 then
    // runs from "+0" to "+12".
    _rewardLabel->stopAllActions();
    if (auto* count = LabelCount::create(kCountDuration, 0, _gainEnergy, kRewardFormat))
        _rewardLabel->runAction(count);
}

// The round-end result, its sequence queue and buttons, replay and leaving (TbHiddenObjectResult does the
// work on the layer's nodes and queue).

#include "QfAudioEngine/QfSoundEventManager.h"
#include "engine/ref_ptr.h"
#include "game/hiddenobject/TbHiddenObjectLayer.h"
#include "game/hiddenobject/TbHiddenObjectManager.h"
#include "game/hiddenobject/TbHiddenObjectResult.h"
#include "toolkit/actions/QfSequence.h"
#include "toolkit/ui/QfUIButton.h"

namespace {

// The tutorial presses the next button with a null sender and touch, and such a scripted press
// makes no sound.
void clickSound(engine::Ref* sender, engine::Touch* touch) {
    if (sender && touch) QfSoundEventManager::sharedManager()->playSoundEvent("btn_click");
}

}  // namespace

// The layer is held for the whole call, because the callbacks use it and the end of a round may
// lead to its release. Ordinary and challenge results each get their own callback.
void TbHiddenObjectLayer::gameFinished(QfNotification* notification) {
    const engine::RefPtr<TbHiddenObjectLayer> keep(this);
    TbHiddenObjectResult::roundEnded(
        notification, [this](QfMap* result) { playResultAnim(result); },
        [this](QfMap* result) { playChallengeResultAnim(result); });
}

void TbHiddenObjectLayer::playResultAnim(QfMap* result) {
    const TbHiddenObjectResult::Values values = TbHiddenObjectResult::readValues(result);
    TbHiddenObjectResult::prepare(this, values);
    const std::vector<engine::RefPtr<QfVector>> lists = TbHiddenObjectResult::buildSequences(this, values);
    // These are borrowed pointers: the references in lists keep the sequences alive until
    // playActions has returned.
    std::vector<QfVector*> raw;
    for (const auto& list : lists) raw.push_back(list.get());
    playActions(raw);
}

// Fills the _sequences queue that playNextSequence, skipCurrentSequence and
// handleCurrentSequenceEnd also work on. The callback passed here brings the end of a sequence
// back to this layer.
void TbHiddenObjectLayer::playActions(const std::vector<QfVector*>& actionLists) {
    // The sequences run on this layer, so the callback never outlives it.
    TbHiddenObjectResult::playActions(this, _sequences, actionLists, [this] { handleCurrentSequenceEnd(); });
}

void TbHiddenObjectLayer::playNextSequence() {
    TbHiddenObjectResult::playNextSequence(this, _sequences);
}

void TbHiddenObjectLayer::skipCurrentSequence() {
    TbHiddenObjectResult::skipCurrentSequence(this, _sequences);
}

void TbHiddenObjectLayer::handleCurrentSequenceEnd() {
    TbHiddenObjectResult::handleCurrentSequenceEnd(this, _sequences);
}

void TbHiddenObjectLayer::skipAnimButtonOnClick(engine::Ref* sender, engine::Touch* touch,
                                                QfUIControlEvents) {
    clickSound(sender, touch);
    skipCurrentSequence();
}

// Makes the click sound and nothing more; skipping and leaving have their own buttons.
void TbHiddenObjectLayer::resultButtonOnClick(engine::Ref* sender, engine::Touch* touch, QfUIControlEvents) {
    clickSound(sender, touch);
}

// _boxHandled tells the leaving code whether the chest has already been started or opened, so
// handlers that deal with the chest set it before they come here.
void TbHiddenObjectLayer::nextButtonOnClick(engine::Ref* sender, engine::Touch* touch, QfUIControlEvents) {
    clickSound(sender, touch);
    TbHiddenObjectResult::leave(_boxHandled);
}

void TbHiddenObjectLayer::playAgainButtonOnClick(engine::Ref* sender, engine::Touch* touch,
                                                 QfUIControlEvents) {
    clickSound(sender, touch);
    const engine::RefPtr<TbHiddenObjectLayer> keep(this);
    // A challenge is replayed without payment. Both buttons are disabled first so that a second
    // tap cannot ask for another replay, and a missing button is skipped because its cast gives
    // null. An ordinary round goes through payReplay, which receives playAgain as its callback.
    if (TbHiddenObjectManager::sharedManager()->getIsChallenge()) {
        for (engine::Node* button : {_challengeNextButton.get(), _challengePlayAgainButton.get()})
            if (auto* control = dynamic_cast<QfUIButton*>(button)) control->setEnabled(false);
        playAgain();
        return;
    }
    // The top bar is this layer's child: its callback goes with the layer.
    TbHiddenObjectResult::payReplay(this, [this] { playAgain(); });
}

void TbHiddenObjectLayer::playAgain() {
    TbHiddenObjectResult::startReplay();
}

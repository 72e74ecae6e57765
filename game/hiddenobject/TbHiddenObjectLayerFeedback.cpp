// What the player sees and hears of a find, a miss, the hint button and a started hint, and the
// key-object popup.

#include <string>

#include "QfAudioEngine/QfSoundEventManager.h"
#include "engine/action_instant.h"
#include "engine/action_interval.h"
#include "engine/label.h"
#include "engine/touch.h"
#include "foundation/QfMapKit.h"
#include "foundation/QfNodeKit.h"
#include "foundation/QfNotificationCenter.h"
#include "foundation/QfValue.h"
#include "framework/PopupMenu.h"
#include "game/core/TbCommon.h"
#include "game/hiddenobject/TbHiddenGameObject.h"
#include "game/hiddenobject/TbHiddenGameWordNode.h"
#include "game/hiddenobject/TbHiddenObjectKeyMenu.h"
#include "game/hiddenobject/TbHiddenObjectLayer.h"
#include "game/hiddenobject/TbHiddenObjectManager.h"
#include "ndk/android_log.h"
#include "platform/VantorWrapper.h"
#include "toolkit/particles/QfParticleGroup.h"

namespace {

const char* const kTag = "TbHiddenObjectLayer";
const char* const kCorrectParticles = "px_tap_correct";
const char* const kWrongParticles = "px_tap_incorrect";

TbHiddenObjectManager* manager() {
    return TbHiddenObjectManager::sharedManager();
}

void play(const char* sound) {
    QfSoundEventManager::sharedManager()->playSoundEvent(sound);
}

// Turns the hint type saved before the find into the text reported under "discovery". A type other
// than the three hint cases, the unhinted find included, falls to the default and counts as the
// player's own lookup.
const char* discoveryOf(TbHiddenGameObject::HintType type) {
    switch (type) {
        case TbHiddenGameObject::kHintAuto:
            return "Prompted by Auto-Hint";
        case TbHiddenGameObject::kHintButton:
            return "Prompted by Hint Button";
        case TbHiddenGameObject::kHintTutorialFinger:
            return "Prompted by Tutorial Finger";
        default:
            return "Lookup by Player";
    }
}

// Binds an action to its own node, so one sequence run on the layer can drive the object and the
// word label in turn.
engine::FiniteTimeAction* on(engine::Node* target, engine::FiniteTimeAction* action) {
    return engine::TargetedAction::create(target, action);
}

}  // namespace

// Handles a tapped object from its ID to its follow-up. playCorrectObjectAnim asks the manager to
// accept the find and leaves the answer in _lastFindCounted; the report, score, combo, counter and
// popup follow only when it was accepted. An ID the manager doesn't know raises an alert and
// changes nothing in the round.
void TbHiddenObjectLayer::hiddenObjOnClickNotification(QfNotification* notification) {
    QfMap* info = notification ? dynamic_cast<QfMap*>(notification->userInfo) : nullptr;
    if (!info) return;
    const std::string id = QfMapKit::getString(info, TbHiddenObjectManager::kTbHOManager_ObjectIDKey, "");
    TbHiddenObjectManager* round = manager();
    TbHiddenGameObject* found = round->getObjectByID(id);
    if (!found) {
        TbCommon::showErrorAlertPopup("hidden obj not found : " + id);
        return;
    }
    // Held for the whole handler, because the calls below move the object to another parent and
    // later take it out of the tree.
    const engine::RefPtr<TbHiddenGameObject> object(found);
    // What the find was prompted by, before the find ends the hint.
    const TbHiddenGameObject::HintType hint = object->getCurrentHintType();
    playCorrectObjectAnim(object.get());
    if (!_lastFindCounted) return;

    const std::string scene = round->getSceneName();
    if (!scene.empty()) {
        QfMap* params = QfMap::create();
        params->insert("ID", QfValue::create(scene + ": " + id));
        params->insert("discovery", QfValue::create(discoveryOf(hint)));
        VantorWrapper::reportAppEvent("Hidden Object: Object Sought", params);
    }
    updateScoreLabel(true);
    updateComboNode(true);
    if (auto* counter = dynamic_cast<engine::Label*>(findNode("objectCountLabel")))
        counter->setString(std::to_string(round->getRemainingObjects()));
    // A key object, or one tied to a knowledge entry, also opens the popup, which pauses the
    // round. This comes last, so the HUD already shows the find behind it.
    if (object->getIsKeyObj() || !object->getRelatedKnowledgeID().empty())
        handleShowKeyObjectFoundMenu(object.get());
}

// Has the manager accept the find, then flies the object to its word cell and refreshes the words.
// With no usable cell, it flies to a fixed point instead. _lastFindCounted is cleared first, so
// every early return reads as "not counted".
void TbHiddenObjectLayer::playCorrectObjectAnim(TbHiddenGameObject* target) {
    _lastFindCounted = false;
    if (!target) return;
    const engine::RefPtr<TbHiddenGameObject> object(target);
    TbHiddenObjectManager* round = manager();
    // Read before HiddenObjClicked, while the word list still describes the moment of the tap. The
    // index counts from 0 and the node names from 1: index 2 gives slot 3, hence "wordNode_3" and
    // "wordPos3". An index of -1 gives slot 0, which means no cell.
    const int slot = round->getDisplayWordListHiddenObjIndex(object.get()) + 1;
    // An object that is not sought now (found already, waiting, the round over) must not fly away
    // uncounted: the find is the manager's to accept.
    if (!round->HiddenObjClicked(object.get())) {
        __android_log_print(ANDROID_LOG_WARN, kTag, "object \"%s\" is not sought now: find ignored",
                            object->getID().c_str());
        return;
    }
    _lastFindCounted = true;

    // The hint particles go back onto the object before it changes parent, otherwise they would
    // stay behind in the particle node while it flies away.
    removeObjectHintsParticle(object.get());
    if (_particleNode)
        QfParticleGroup::create(kCorrectParticles, _particleNode.get(), object->getPosition(), false);
    play("sfx_ho_correct");
    if (engine::Node* combo = findNode("comboNode"))
        TbCommon::playParticles(QfNodeKit::getChildByName(combo, "comboParticleNode", true), true,
                                engine::ParticleSystem::PositionType::FREE);

    engine::Node* bottom = findNode("bottomNode");
    engine::RefPtr<TbHiddenGameWordNode> cell(
        slot > 0 && bottom ? dynamic_cast<TbHiddenGameWordNode*>(
                                 QfNodeKit::getChildByName(bottom, "wordNode_" + std::to_string(slot), true))
                           : nullptr);
    engine::RefPtr<engine::Node> label(cell ? QfNodeKit::getChildByName(cell.get(), "wordLabel", true)
                                            : nullptr);
    engine::Node* flightTarget = cell ? requireNode("wordPos" + std::to_string(slot)) : nullptr;

    // The flight goes on above the HUD when the scene file has the node for it, else inside the scene.
    engine::Node* flightParent = requireNode("animNode");
    engine::Node* from = object->getParent();
    if (flightParent && from) {
        // A position only has meaning within its parent, so the world position is taken before the
        // change of parent and converted afterwards. The object then stays at the same spot on
        // screen although the scene may be panned or zoomed.
        const engine::Vec2 world = from->convertToWorldSpace(object->getPosition());
        QfNodeKit::changeParent(object.get(), flightParent, object->getLocalZOrder());
        object->setPosition(flightParent->convertToNodeSpace(world));
    } else {
        flightParent = from;
    }
    const bool mirror = round->getIsMirror();
    // In a mirrored round the x scale stays negative through the flight, so 1.5 becomes -1.5 and
    // 0.5 becomes -0.5. A positive value would turn the picture over on the way.
    const float flip = mirror ? -1.0f : 1.0f;

    // Without a cell, label, target or parent there is no label animation to wait for, so the
    // words are refreshed at once and the object flies for half a second and removes itself. Only
    // a cell with missing parts is logged here; an object without a cell is an accepted case.
    if (!cell || !label || !flightTarget || !flightParent) {
        if (cell && (!label || !flightTarget))
            __android_log_print(ANDROID_LOG_WARN, kTag, "word cell %d has no label or flight target", slot);
        object->stopAllActions();
        object->runAction(engine::Sequence::create(
            engine::MoveTo::create(0.5f, engine::Vec2(kNoCellTargetX, kNoCellTargetY)),
            engine::CallFunc::create([object]() { object->removeFromParent(); })));
        updateDisplayWordLabel();
        return;
    }

    // The cell takes no taps while its word is being replaced. The last step of the sequence below
    // decides whether it is enabled again.
    cell->setButtonEnable(false);
    label->stopAllActions();
    label->setScale(1);
    label->setOpacity(255);
    object->stopAllActions();
    object->setRotation(0);
    object->stopHintsParticles();

    // The target's position is relative to its own parent, so it goes through world space into the
    // space the object now flies in. A target without a parent is taken as already being in world
    // space.
    const engine::Vec2 targetPosition = flightParent->convertToNodeSpace(
        flightTarget->getParent()
            ? flightTarget->getParent()->convertToWorldSpace(flightTarget->getPosition())
            : flightTarget->getPosition());
    // Back to the manager's zero-based index, for the check at the end of the sequence.
    const int cellSlot = slot - 1;
    // The sequence runs on the layer, so removing the object midway doesn't cut off the label's
    // steps. The object grows, then flies from 0.3 s to 0.7 s; the spawn lasts as long as its
    // longest part, so removal comes at 0.8 s. The label has faded out by 1.2 s, and the words
    // change at 1.3 s while it is invisible. The manager's round-change flag is cleared at 1.7 s
    // and the cell is settled at 1.9 s. Changing a duration shifts all later steps.
    runAction(engine::Sequence::create(
        on(object.get(), engine::ScaleTo::create(0.2f, 1.5f * flip, 1.5f)), engine::DelayTime::create(0.1f),
        engine::CallFunc::create([object]() { object->playParticles(); }),
        engine::Spawn::create(on(object.get(), engine::ScaleTo::create(0.4f, 0.5f * flip, 0.5f)),
                              on(object.get(), engine::MoveTo::create(0.4f, targetPosition)),
                              engine::DelayTime::create(0.5f)),
        engine::CallFunc::create([object]() { object->removeFromParent(); }),
        on(label.get(), engine::ScaleTo::create(0.2f, 1.3f)),
        on(label.get(), engine::FadeTo::create(0.2f, 0)), engine::DelayTime::create(0.1f),
        engine::CallFunc::create([this]() { updateDisplayWordLabel(); }),
        on(label.get(), engine::FadeTo::create(0.1f, 255)), engine::DelayTime::create(0.3f),
        engine::CallFunc::create([]() { manager()->setGoToNextRoundAnimating(false); }),
        on(label.get(), engine::ScaleTo::create(0.2f, 1.0f)),
        // A cell left empty at the end of the word list stays disabled.
        engine::CallFunc::create([cell, cellSlot]() {
            cell->setButtonEnable(manager()->getDisplayedObject(cellSlot) != nullptr);
        })));
}

// Outside the running state a miss costs nothing and shows nothing. Without a touch the miss still
// counts and sounds, but has no place for particles.
void TbHiddenObjectLayer::handleWrongTouch(engine::Touch* touch) {
    TbHiddenObjectManager* round = manager();
    if (round->getGameState() != kTbHOGameStateRunning) return;
    round->wrongTap();
    if (_particleNode && touch) {
        // The touch is converted through the scene node when there is one, which works because the
        // particle node is kept at the same position and scale.
        const engine::Node* space = _objNode ? _objNode.get() : _particleNode.get();
        QfParticleGroup::create(kWrongParticles, _particleNode.get(),
                                space->convertToNodeSpace(touch->getLocation()), true);
    }
    play("sfx_ho_wrong");
}

void TbHiddenObjectLayer::hintsButtonOnClick(engine::Ref*, engine::Touch*, QfUIControlEvents) {
    TbHiddenObjectManager* round = manager();
    if (round->getGameState() != kTbHOGameStateRunning || round->getHints() <= 0) return;
    // Taken before useHint, so the effects belong to the hint being used: with 3 hints left,
    // "hint_indicator_3" fades out and "hints_px_3" plays.
    const std::string count = std::to_string(round->getHints());
    if (engine::Node* hints = findNode("hintsNode")) {
        if (engine::Node* indicator = QfNodeKit::getChildByName(hints, "hint_indicator_" + count, true))
            indicator->runAction(
                engine::Spawn::create(engine::ScaleTo::create(0.2f, 1.5f), engine::FadeTo::create(0.2f, 0)));
        if (engine::Node* particles = QfNodeKit::getChildByName(hints, "hintsParticleNode", true))
            TbCommon::playParticles(QfNodeKit::getChildByName(particles, "hints_px_" + count, true), true,
                                    engine::ParticleSystem::PositionType::FREE);
    }
    round->useHint();
    play("sfx_useHints");
    const std::string scene = round->getSceneName();
    if (!scene.empty()) {
        QfMap* params = QfMap::create();
        params->insert("scene", QfValue::create(scene));
        VantorWrapper::reportAppEvent("Hidden Object: Use Hint", params);
    }
}

void TbHiddenObjectLayer::objectHintsShowed(QfNotification* notification) {
    QfMap* info = notification ? dynamic_cast<QfMap*>(notification->userInfo) : nullptr;
    if (!info) return;
    addObjectHintsParticle(
        dynamic_cast<TbHiddenGameObject*>(info->at(TbHiddenObjectManager::kTbHOManager_ObjectDataKey)));
}

// Moves the object's hint particles into the particle node; removeObjectHintsParticle is the way
// back. Particles already there are left alone, so a repeated call is harmless.
void TbHiddenObjectLayer::addObjectHintsParticle(TbHiddenGameObject* object) {
    if (!object || !_particleNode) return;
    engine::Node* particles = object->getHintsParticleNode();
    if (!particles || particles->getParent() == _particleNode.get()) return;
    // The scene node and the particle layer share one transform, so the object's place in the one is
    // its place in the other.
    QfNodeKit::changeParent(particles, _particleNode.get(), object->getLocalZOrder());
    particles->setPosition(object->getPosition());
}

void TbHiddenObjectLayer::removeObjectHintsParticle(TbHiddenGameObject* object) {
    if (!object || !_particleNode) return;
    engine::Node* particles = object->getHintsParticleNode();
    if (!particles || particles->getParent() == object) return;
    QfNodeKit::changeParent(particles, object, 0);
    const engine::Size size = object->getContentSize();
    // Children are placed from the parent's lower left corner, so half the size centres the
    // particles: an 80 by 60 object puts them at (40, 30).
    particles->setPosition(engine::Vec2(size.width / 2, size.height / 2));
}

// Creates the popup on first use and keeps it for later finds. Showing it pauses the round, and
// handleMenuDidHide resumes it.
void TbHiddenObjectLayer::handleShowKeyObjectFoundMenu(TbHiddenGameObject* object) {
    if (!_keyMenu) {
        _keyMenu = engine::RefPtr<TbHiddenObjectKeyMenu>(TbHiddenObjectKeyMenu::create());
        if (!_keyMenu) return;
        if (engine::Node* menu = _keyMenu->getMenuNode())
            QfNodeKit::changeParent(menu, popupParent(), 0);
        else
            __android_log_print(ANDROID_LOG_WARN, kTag, "the key-object popup has no menu node");
    }
    // A second key object found while the popup is up, or before its hide has been handled, gets
    // no popup of its own. One pause is therefore matched by one resume.
    if (_keyMenu->getIsShowingMenu() || _keyMenuPaused) return;
    // Without its menu node the popup never shows, so nothing would ever resume the round.
    if (!_keyMenu->getMenuNode()) return;
    _keyMenu->setGameObject(object);
    _keyMenu->showMenu(true);
    _keyMenuPaused = true;
    manager()->gamePause();
}

void TbHiddenObjectLayer::handleMenuDidHide(QfNotification* notification) {
    if (!_keyMenu || !_keyMenuPaused || !notification) return;
    // Other popups may send this notification too, so the ID must match this one's. A missing ID
    // reads as -2.
    const int id = QfMapKit::getInt(notification->userInfo, PopupMenu::kPopupIDKey, -2);
    if (id != _keyMenu->getPopupID()) return;
    // Cleared before resuming, so a repeated hide notification can't resume a pause made by
    // something else, and the next key object can show the popup again.
    _keyMenuPaused = false;
    manager()->gameResume();
}

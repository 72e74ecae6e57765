/*
 * Moves a node along with the finger and lets it glide on after a quick release. Touches on the
 * observed button arrive as down, drag and up: down records where inside the piece the finger
 * landed, drag shifts the piece so that this point stays under the finger, and up may start a
 * scheduled fling that updatePosition carries on until its factor runs out. init has to run before
 * any touch can arrive, because it finds the button and registers the observers.
 */
#include "game/tasks/TbDraggableObject.h"

#include <new>

#include "QfAudioEngine/QfSoundEventManager.h"
#include "engine/touch.h"
#include "foundation/QfNodeKit.h"
#include "foundation/QfNotificationCenter.h"
#include "toolkit/ui/QfTouchDispatcher.h"

const char* const TbDraggableObject::kDraggableObjectTouchDown = "kDraggableObjectTouchDown";
const char* const TbDraggableObject::kDraggableObjectTouchUp = "kDraggableObjectTouchUp";
const char* const TbDraggableObject::kFlingKey = "TbDraggableObjectFling";

TbDraggableObject* TbDraggableObject::node() {
    return engine::initAutoreleased(new (std::nothrow) TbDraggableObject());
}

void TbDraggableObject::onCCBCreated(engine::Node* node, QfMap* /*properties*/) {
    if (auto* piece = dynamic_cast<TbDraggableObject*>(node)) piece->init();
}

TbDraggableObject::TbDraggableObject() = default;

TbDraggableObject::~TbDraggableObject() {
    // The button may outlive the piece (someone else can hold it): its observers call into this piece.
    if (_button && QfTouchDispatcher::hasInstance())
        QfTouchDispatcher::sharedManager()->removeQfTouchObservers(_button.get());
}

bool TbDraggableObject::init() {
    if (!QfNode::init()) return false;
    QfTouchDispatcher* dispatcher = QfTouchDispatcher::sharedManager();
    // The old button has to be released before _button is overwritten; afterwards nothing here
    // could name it for removal.
    if (_button) dispatcher->removeQfTouchObservers(_button.get());
    _icon = engine::RefPtr<engine::Node>(QfNodeKit::getChildByName(this, "icon", true));
    _button = engine::RefPtr<engine::Node>(QfNodeKit::getChildByName(this, "button", true));
    if (_button) {
        auto down = [this](engine::Ref* s, engine::Touch* t, QfUIControlEvents e) {
            buttonTouchDown(s, t, e);
        };
        auto drag = [this](engine::Ref* s, engine::Touch* t, QfUIControlEvents e) {
            buttonTouchDrag(s, t, e);
        };
        auto up = [this](engine::Ref* s, engine::Touch* t, QfUIControlEvents e) { buttonTouchUp(s, t, e); };
        dispatcher->addQfTouchObserver(_button.get(), down, QfUIControlEventTouchDown);
        dispatcher->addQfTouchObserver(_button.get(), drag, QfUIControlEventTouchDragInside);
        dispatcher->addQfTouchObserver(_button.get(), drag, QfUIControlEventTouchDragOutside);
        dispatcher->addQfTouchObserver(_button.get(), up, QfUIControlEventTouchUpInside);
        dispatcher->addQfTouchObserver(_button.get(), up, QfUIControlEventTouchUpOutside);
    }
    return true;
}

void TbDraggableObject::post(const char* name, QfMap* userInfo) {
    QfNotificationCenter::sharedManager()->postNotification(name, this, userInfo);
}

bool TbDraggableObject::isFlinging() const {
    return isScheduled(kFlingKey);
}

void TbDraggableObject::startFling() {
    schedule([this](float dt) { updatePosition(dt); }, kFlingInterval, kFlingKey);
}

void TbDraggableObject::stopFling() {
    if (isScheduled(kFlingKey)) unschedule(kFlingKey);
}

void TbDraggableObject::updatePosition(float delta) {
    // The factor only times the fling and does not scale the step. From 1.0 with steps of 0.01 s
    // it loses 0.05 each time, so it runs out after about 20 steps; a velocity of (200, 0) moves
    // the piece 10 units per step.
    _flingFactor -= 5.0f * delta;
    if (_flingFactor <= 0.0f) {
        stopFling();
        return;
    }
    setPosition(getPosition() + _flingVelocity * (delta * 5.0f));
}

void TbDraggableObject::buttonTouchDown(engine::Ref* sender, engine::Touch* touch,
                                        QfUIControlEvents /*event*/) {
    // Observers of the notification may take the piece out of the tree.
    const engine::RefPtr<TbDraggableObject> keep(this);
    if (sender && touch) QfSoundEventManager::sharedManager()->playSoundEvent("btn_click");
    post(kDraggableObjectTouchDown, nullptr);
    // Read after the notification, so an observer that makes the piece static there keeps the drag
    // from starting.
    if (getIsStatic() || !touch) return;
    _grabPoint = convertTouchToNodeSpace(touch);
    if (getIsDynamic()) {
        stopAllActions();
        _lastTouchPoint = engine::Vec2::ZERO;
        _flingVelocity = engine::Vec2::ZERO;
        _flingFactor = 1.0f;
        stopFling();
    }
    // The offset is still zero, so the piece stays put, but _lastTouchPoint receives the finger's
    // place. Left at zero, a plain tap more than 15 units from the node's origin would pass the
    // fling test.
    buttonTouchDrag(sender, touch, QfUIControlEventTouchDragInside);
}

void TbDraggableObject::buttonTouchDrag(engine::Ref* /*sender*/, engine::Touch* touch,
                                        QfUIControlEvents /*event*/) {
    if (!touch) return;
    _lastTouchPoint = convertTouchToNodeSpace(touch);
    if (getIsStatic()) return;
    // Node space travels with the piece, so the difference is one step, not the whole drag.
    // Grabbed at (10, 5) and now reading (14, 5), an unscaled, unrotated piece moves by (4, 0),
    // and the finger reads (10, 5) again.
    setPosition(getPosition() + (_lastTouchPoint - _grabPoint));
}

void TbDraggableObject::buttonTouchUp(engine::Ref* /*sender*/, engine::Touch* touch,
                                      QfUIControlEvents /*event*/) {
    const engine::RefPtr<TbDraggableObject> keep(this);
    post(kDraggableObjectTouchUp, nullptr);
    if (getIsStatic() || !getIsDynamic() || !touch) return;
    // _lastTouchPoint was read before the last drag moved the piece, so for a finger that has not
    // moved since, the gap equals that last step: 30 before the move and 10 after it gives 20,
    // which flings.
    if (_lastTouchPoint.distance(convertTouchToNodeSpace(touch)) > kFlingThreshold) {
        // The velocity is the whole way from touch start to release, not a speed measured at the
        // end.
        _flingVelocity = touch->getLocation() - touch->getStartLocation();
        startFling();
    }
}

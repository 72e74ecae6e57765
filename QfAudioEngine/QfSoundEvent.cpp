/*
 * Plays a timeline of sound effects against a clock that advances by the frame time. schedule()
 * hands update() to the director's scheduler, and each update compares the clock with the effects'
 * delays and durations to move them from pending to running to ended. The effects receive both
 * track containers with each call. Clock and statuses are not reset here, so another play needs a
 * fresh clone().
 */
#include "QfAudioEngine/QfSoundEvent.h"

#include <algorithm>
#include <new>
#include <vector>

#include "engine/director.h"
#include "engine/ref_ptr.h"
#include "engine/scheduler.h"

QfSoundEvent* QfSoundEvent::create() {
    return engine::initAutoreleased(new (std::nothrow) QfSoundEvent());
}

QfSoundEvent::QfSoundEvent() = default;

QfSoundEvent::~QfSoundEvent() = default;

QfSoundEvent* QfSoundEvent::clone() const {
    QfSoundEvent* copy = create();
    if (!copy) return nullptr;
    // Copied in order, because effects can name a local track by its index.
    for (QfSoundTrack* track : _localTracks) copy->addTrack(track->clone());
    for (QfSoundEffect* effect : _effects) copy->addEffect(effect->clone());
    copy->_finishCallback = _finishCallback;
    return copy;
}

int QfSoundEvent::addTrack(QfSoundTrack* track) {
    if (!track) return -1;
    _localTracks.pushBack(track);
    return static_cast<int>(_localTracks.size()) - 1;
}

void QfSoundEvent::removeTrack(int index) {
    if (index < 0 || static_cast<size_t>(index) >= _localTracks.size()) return;
    // Later tracks move down one index, so effects naming them by index no longer find the same
    // ones.
    _localTracks.erase(static_cast<size_t>(index));
}

void QfSoundEvent::removeAllTracks() {
    _localTracks.clear();
}

void QfSoundEvent::addEffect(QfSoundEffect* effect) {
    if (!effect) return;
    _effects.pushBack(effect);
    _needsSorting = true;
}

void QfSoundEvent::removeEffect(QfSoundEffect* effect) {
    _effects.eraseObject(effect);
}

void QfSoundEvent::removeAllEffects() {
    _effects.clear();
}

void QfSoundEvent::addGlobalTracks(const QfSoundTrackMap* tracks) {
    _globalTracks.clear();
    if (!tracks) return;
    for (const auto& entry : *tracks) _globalTracks.insert(entry.first, entry.second);
}

void QfSoundEvent::removeAllGlobalTracks() {
    _globalTracks.clear();
}

void QfSoundEvent::schedule() {
    if (_scheduled) return;
    _scheduled = true;
    // The entry owns the playing event, so that the event goes with the scheduler too when that goes
    // before the event has finished; a reference of the event's own would never be given back then.
    engine::RefPtr<QfSoundEvent> self(this);
    engine::Director::getInstance()->getScheduler()->scheduleUpdate(this, 0, false,
                                                                    [self](float dt) { self->update(dt); });
}

void QfSoundEvent::sortEffects() {
    std::vector<QfSoundEffect*> order(_effects.begin(), _effects.end());
    // Stable, so that effects of equal delay start in the order they were added.
    std::stable_sort(order.begin(), order.end(), [](const QfSoundEffect* a, const QfSoundEffect* b) {
        return a->getDelay() < b->getDelay();
    });
    engine::Vector<QfSoundEffect*> sorted(order.size());
    for (QfSoundEffect* effect : order) sorted.pushBack(effect);
    _effects.swap(sorted);
}

void QfSoundEvent::update(float dt) {
    if (_needsSorting) {
        sortEffects();
        _needsSorting = false;
    }
    // The time before this frame's dt: the first update sees 0, however long the frame is.
    const float t = _elapsedTime;
    size_t ended = 0;
    for (size_t i = 0; i < _effects.size(); ++i) {
        QfSoundEffect* effect = _effects.at(i);
        switch (effect->getStatus()) {
            case QfSoundEffect::kStatusEnded:
                // Only effects that ended in an earlier frame count, which puts the finish one
                // frame after the last onEnd.
                ++ended;
                break;
            case QfSoundEffect::kStatusRunning:
                // With delay 1 and duration 2 the effect ends in the first frame where t reaches
                // 3. With duration 0 it starts in one frame and ends in the next, without an
                // update between.
                if (effect->getDuration() >= 0.0f && t >= effect->getDelay() + effect->getDuration()) {
                    effect->onEnd(&_localTracks, &_globalTracks);
                    effect->setStatus(QfSoundEffect::kStatusEnded);
                } else {
                    effect->update(t - effect->getDelay(), &_localTracks, &_globalTracks);
                }
                break;
            default:
                if (effect->getDelay() <= t) {
                    effect->onStart(&_localTracks, &_globalTracks);
                    effect->setStatus(QfSoundEffect::kStatusRunning);
                }
                break;
        }
    }
    _elapsedTime += dt;
    // An event without effects gets past this in its first update.
    if (ended < _effects.size()) return;

    // _scheduled is still true here, so a schedule() call from the callback does nothing.
    if (_finishCallback) _finishCallback();
    _scheduled = false;
    // The entry's reference goes with the entry, which may be the last: nothing of this object is used
    // afterwards.
    engine::Director::getInstance()->getScheduler()->unscheduleUpdate(this);
}

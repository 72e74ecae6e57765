#pragma once

#include <functional>

#include "QfAudioEngine/QfSoundEffect.h"
#include "QfAudioEngine/QfSoundTrack.h"
#include "engine/ref.h"

// A small script of sound: tracks (sound files) and timed effects over them. A definition is never played
// itself: each play runs a clone, which starts its effects at their delays, frame by frame, and finishes
// one frame after the last of them ended.
//
// Rendering thread only.
class QfSoundEvent : public engine::Ref {
  public:
    static QfSoundEvent* create();

    QfSoundEvent();
    ~QfSoundEvent() override;
    QfSoundEvent(const QfSoundEvent&) = delete;
    QfSoundEvent& operator=(const QfSoundEvent&) = delete;

    // Fresh copies of the tracks and effects, the same finish callback, no global tracks; autoreleased.
    QfSoundEvent* clone() const;

    // The track's index; -1 for null.
    int addTrack(QfSoundTrack* track);
    void removeTrack(int index);
    void removeAllTracks();

    // Null is ignored.
    void addEffect(QfSoundEffect* effect);
    void removeEffect(QfSoundEffect* effect);
    void removeAllEffects();

    // The event's global tracks become the map's entries (the same track objects).
    void addGlobalTracks(const QfSoundTrackMap* tracks);
    void removeAllGlobalTracks();

    void setFinishCallback(const std::function<void()>& callback) { _finishCallback = callback; }

    // Schedules the event's per-frame update on the director's scheduler at priority 0. The entry holds
    // the event: the update that finishes the event unschedules it, and it goes with the scheduler if
    // that goes first.
    void schedule();
    // One frame: starts, updates and ends the effects by the time elapsed before this frame.
    void update(float dt);

    QfSoundTrackVector* getLocalTracks() { return &_localTracks; }
    QfTVector<QfSoundEffect*>* getEffects() { return &_effects; }
    QfSoundTrackMap* getGlobalTracks() { return &_globalTracks; }
    float getElapsedTime() const { return _elapsedTime; }

  private:
    void sortEffects();

    bool _needsSorting = false;
    float _elapsedTime = 0.0f;
    std::function<void()> _finishCallback;
    QfSoundTrackVector _localTracks;
    QfTVector<QfSoundEffect*> _effects;
    QfSoundTrackMap _globalTracks;
    // From schedule() to the finishing update: a playing event is scheduled once.
    bool _scheduled = false;
};

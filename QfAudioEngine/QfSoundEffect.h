#pragma once

#include <string>
#include <vector>

#include "QfAudioEngine/QfSoundTrack.h"
#include "engine/ref.h"

// Names a track of a sound event: an index into its local tracks, or (index -1) a global track's name.
struct QfSoundTrackRef {
    QfSoundTrackRef(int trackIndex) : index(trackIndex) {}
    QfSoundTrackRef(const std::string& globalName) : index(-1), name(globalName) {}
    QfSoundTrackRef(const char* globalName) : index(-1), name(globalName ? globalName : "") {}

    // Null when the index is out of range or the name is not among the global tracks.
    QfSoundTrack* resolve(const QfSoundTrackVector* localTracks, const QfSoundTrackMap* globalTracks) const;

    int index;
    std::string name;
};

// One timed step of a sound event. The event drives it: onStart once its delay has passed, update every
// frame while it runs (t in seconds since its delay), onEnd once its duration has passed. A negative
// duration is a length not known yet: such an effect does not end by time.
class QfSoundEffect : public engine::Ref {
  public:
    static constexpr int kStatusPending = 0;
    static constexpr int kStatusRunning = 1;
    static constexpr int kStatusEnded = 2;

    QfSoundEffect();
    QfSoundEffect(float duration, float delay);
    ~QfSoundEffect() override;

    // The same kind with the same parameters, autoreleased, not started.
    virtual QfSoundEffect* clone() const = 0;
    virtual void onStart(QfSoundTrackVector* localTracks, QfSoundTrackMap* globalTracks) = 0;
    virtual void update(float t, QfSoundTrackVector* localTracks, QfSoundTrackMap* globalTracks) = 0;
    virtual void onEnd(QfSoundTrackVector* localTracks, QfSoundTrackMap* globalTracks) = 0;

    // An effect of "SoundEvents.plist": "name" is the class name, the other keys its parameters. Null for
    // an unknown or missing name, and for a kind that needs "track" when it has none.
    static QfSoundEffect* createWithDictionary(const engine::Ref* dictionary);

    int getStatus() const { return _status; }
    void setStatus(int status) { _status = status; }
    float getDuration() const { return _duration; }
    float getDelay() const { return _delay; }
    void setDelay(float delay) { _delay = delay; }

  protected:
    void setDuration(float duration) { _duration = duration; }
    // A play effect whose length was not known at its start: the length of the instance, counted from this
    // frame. When the instance failed or is gone there is no length to wait for, and the effect ends.
    void learnDuration(float t, int audioId);

  private:
    int _status = kStatusPending;
    float _duration = 0.0f;
    float _delay = 0.0f;
};

class QfPlayBGM : public QfSoundEffect {
  public:
    static QfPlayBGM* create(const QfSoundTrackRef& track, bool loop, float delay);
    QfPlayBGM(const QfSoundTrackRef& track, bool loop, float delay);

    QfSoundEffect* clone() const override;
    void onStart(QfSoundTrackVector* localTracks, QfSoundTrackMap* globalTracks) override;
    void update(float t, QfSoundTrackVector* localTracks, QfSoundTrackMap* globalTracks) override;
    void onEnd(QfSoundTrackVector* localTracks, QfSoundTrackMap* globalTracks) override;

  private:
    QfSoundTrackRef _track;
    bool _loop;
};

class QfPlayRandomBGM : public QfSoundEffect {
  public:
    static QfPlayRandomBGM* create(float delay);
    explicit QfPlayRandomBGM(float delay);

    QfSoundEffect* clone() const override;
    void onStart(QfSoundTrackVector* localTracks, QfSoundTrackMap* globalTracks) override;
    void update(float t, QfSoundTrackVector* localTracks, QfSoundTrackMap* globalTracks) override;
    void onEnd(QfSoundTrackVector* localTracks, QfSoundTrackMap* globalTracks) override;

    // The local track chosen at the start; -1 before.
    int getChosenIndex() const { return _chosenIndex; }

  private:
    int _chosenIndex = -1;
};

enum class QfBGMCommand { Pause, Resume, Stop };

// An instant effect that gives the background music one command when it starts; each command is a type
// of its own (QfPauseBGM, QfResumeBGM, QfStopBGM).
template <QfBGMCommand Command>
class QfBGMCommandEffect : public QfSoundEffect {
  public:
    static QfBGMCommandEffect* create(float delay);
    explicit QfBGMCommandEffect(float delay);

    QfSoundEffect* clone() const override;
    void onStart(QfSoundTrackVector* localTracks, QfSoundTrackMap* globalTracks) override;
    void update(float t, QfSoundTrackVector* localTracks, QfSoundTrackMap* globalTracks) override;
    void onEnd(QfSoundTrackVector* localTracks, QfSoundTrackMap* globalTracks) override;
};

// Instantiated in QfSoundEffect.cpp.
extern template class QfBGMCommandEffect<QfBGMCommand::Pause>;
extern template class QfBGMCommandEffect<QfBGMCommand::Resume>;
extern template class QfBGMCommandEffect<QfBGMCommand::Stop>;
using QfPauseBGM = QfBGMCommandEffect<QfBGMCommand::Pause>;
using QfResumeBGM = QfBGMCommandEffect<QfBGMCommand::Resume>;
using QfStopBGM = QfBGMCommandEffect<QfBGMCommand::Stop>;

class QfFadeBGMVolume : public QfSoundEffect {
  public:
    static QfFadeBGMVolume* create(float targetVolume, float duration, float delay);
    QfFadeBGMVolume(float targetVolume, float duration, float delay);

    QfSoundEffect* clone() const override;
    void onStart(QfSoundTrackVector* localTracks, QfSoundTrackMap* globalTracks) override;
    void update(float t, QfSoundTrackVector* localTracks, QfSoundTrackMap* globalTracks) override;
    void onEnd(QfSoundTrackVector* localTracks, QfSoundTrackMap* globalTracks) override;

  private:
    float _targetVolume;
    float _startVolume = 0.0f;
};

class QfCrossFadeBGM : public QfSoundEffect {
  public:
    static QfCrossFadeBGM* create(const QfSoundTrackRef& track, bool loop, float gain, float duration,
                                  float delay);
    QfCrossFadeBGM(const QfSoundTrackRef& track, bool loop, float gain, float duration, float delay);

    QfSoundEffect* clone() const override;
    void onStart(QfSoundTrackVector* localTracks, QfSoundTrackMap* globalTracks) override;
    void update(float t, QfSoundTrackVector* localTracks, QfSoundTrackMap* globalTracks) override;
    void onEnd(QfSoundTrackVector* localTracks, QfSoundTrackMap* globalTracks) override;

  private:
    QfSoundTrackRef _track;
    bool _loop;
    float _gain;
    std::vector<int> _oldIds;
    float _oldGain = 1.0f;
};

class QfPlaySFX : public QfSoundEffect {
  public:
    static QfPlaySFX* create(const QfSoundTrackRef& track, float gain, bool loop, float delay);
    QfPlaySFX(const QfSoundTrackRef& track, float gain, bool loop, float delay);

    QfSoundEffect* clone() const override;
    void onStart(QfSoundTrackVector* localTracks, QfSoundTrackMap* globalTracks) override;
    void update(float t, QfSoundTrackVector* localTracks, QfSoundTrackMap* globalTracks) override;
    void onEnd(QfSoundTrackVector* localTracks, QfSoundTrackMap* globalTracks) override;

  private:
    QfSoundTrackRef _track;
    float _gain;
    bool _loop;
};

class QfPlayRandomSFX : public QfSoundEffect {
  public:
    static QfPlayRandomSFX* create(float gain, float delay);
    QfPlayRandomSFX(float gain, float delay);

    QfSoundEffect* clone() const override;
    void onStart(QfSoundTrackVector* localTracks, QfSoundTrackMap* globalTracks) override;
    void update(float t, QfSoundTrackVector* localTracks, QfSoundTrackMap* globalTracks) override;
    void onEnd(QfSoundTrackVector* localTracks, QfSoundTrackMap* globalTracks) override;

    int getChosenIndex() const { return _chosenIndex; }

  private:
    float _gain;
    int _chosenIndex = -1;
};

class QfStopSFX : public QfSoundEffect {
  public:
    static QfStopSFX* create(const QfSoundTrackRef& track, float delay);
    QfStopSFX(const QfSoundTrackRef& track, float delay);

    QfSoundEffect* clone() const override;
    void onStart(QfSoundTrackVector* localTracks, QfSoundTrackMap* globalTracks) override;
    void update(float t, QfSoundTrackVector* localTracks, QfSoundTrackMap* globalTracks) override;
    void onEnd(QfSoundTrackVector* localTracks, QfSoundTrackMap* globalTracks) override;

  private:
    QfSoundTrackRef _track;
};

class QfFadeSFXVolume : public QfSoundEffect {
  public:
    static QfFadeSFXVolume* create(float targetVolume, float duration, float delay);
    QfFadeSFXVolume(float targetVolume, float duration, float delay);

    QfSoundEffect* clone() const override;
    void onStart(QfSoundTrackVector* localTracks, QfSoundTrackMap* globalTracks) override;
    void update(float t, QfSoundTrackVector* localTracks, QfSoundTrackMap* globalTracks) override;
    void onEnd(QfSoundTrackVector* localTracks, QfSoundTrackMap* globalTracks) override;

  private:
    float _targetVolume;
    float _startVolume = 0.0f;
};

class QfFadeTrackGain : public QfSoundEffect {
  public:
    static QfFadeTrackGain* create(const QfSoundTrackRef& track, float targetGain, float duration,
                                   float delay);
    QfFadeTrackGain(const QfSoundTrackRef& track, float targetGain, float duration, float delay);

    QfSoundEffect* clone() const override;
    void onStart(QfSoundTrackVector* localTracks, QfSoundTrackMap* globalTracks) override;
    void update(float t, QfSoundTrackVector* localTracks, QfSoundTrackMap* globalTracks) override;
    void onEnd(QfSoundTrackVector* localTracks, QfSoundTrackMap* globalTracks) override;

  private:
    QfSoundTrackRef _track;
    float _targetGain;
    float _startGain = 1.0f;
};

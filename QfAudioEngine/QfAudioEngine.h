#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "QfAudioEngine/internal/AudioEngine.h"

// The game's sound API over the audio back end: one current background music, any number of sound-effect
// instances, a volume and an on/off switch for each kind, and a gain per instance that scales its kind's
// volume. Music and sound-effect files are told apart by their extension. Every operation is virtual so that
// a subclass can change any of them.
//
// "The instances of a file" are the back end's live ids of that exact path, in start order.
//
// Threads: the rendering thread, except the preload path (preloadBackGroundMusic, preloadSoundEffect and
// the extension they check), which the asset preloader calls from its worker threads. clean() waits for
// preloads in progress; the first getInstance() belongs on the rendering thread, as the back end records
// its caller thread when it starts.
class QfAudioEngine : public internal::AudioEngine {
  public:
    static const char* const kFadeBGMKey;  // "FadeBGM"

    // Made (and the back end started) on first use; null when the back end cannot start, and a later call
    // tries again.
    static QfAudioEngine* getInstance();
    // Ends the back end and destroys the instance.
    static void clean();

    QfAudioEngine();
    virtual ~QfAudioEngine();
    QfAudioEngine(const QfAudioEngine&) = delete;
    QfAudioEngine& operator=(const QfAudioEngine&) = delete;

    // Whether the text after the last "." is exactly the default music extension.
    virtual bool isBackGroundMusicFile(const std::string& file) const;
    virtual std::string getDefaultBackGroundMusicExtension() const;
    virtual void setDefaultBackGroundMusicExtension(const std::string& extension);
    // "" when no music is current.
    virtual std::string getCurrentBGMFileName() const;
    // Stored only.
    virtual bool isAutoFixBackGroundMusicExtension() const;
    virtual void setAutoFixBackGroundMusicExtension(bool autoFix);
    virtual bool isBackGroundMusicEnable() const;
    virtual void enableBackGroundMusic(bool enable);
    // Music files only; for another extension the callback is never called. Any thread.
    virtual void preloadBackGroundMusic(const std::string& file,
                                        const std::function<void(bool)>& callback = nullptr);
    virtual void unloadBackGroundMusic(const std::string& file);
    // Enabled, a current file, and at least one live instance of it (paused ones count).
    virtual bool isBackGroundMusicPlaying() const;
    // Resumes the current music when it is the same file and playing; otherwise replaces it. Returns 0.
    virtual int playBackGroundMusic(const std::string& file, bool loop);
    virtual void stopBackGroundMusic();
    virtual void pauseBackGroundMusic();
    virtual void resumeBackGroundMusic();
    virtual void rewindBackGroundMusic();
    virtual float getBackGroundMusicVolume() const;
    // Not clamped; the music's instances get it (0 while music is off), without their gains.
    virtual void setBackGroundMusicVolume(float volume, bool stopFade = true);
    // Moves the music volume to target over duration seconds, one step a frame.
    virtual void fadeBackGroundMusicToVolume(float target, float duration);

    virtual bool isSoundEffectFile(const std::string& file) const;
    virtual std::string getDefaultSoundEffectExtension() const;
    virtual void setDefaultSoundEffectExtension(const std::string& extension);
    virtual bool isAutoFixSoundEffectExtension() const;
    virtual void setAutoFixSoundEffectExtension(bool autoFix);
    // The file with the default sound-effect extension when auto-fix is on and that file is among the
    // resources; else the file unchanged.
    virtual std::string updateFileWithSFXExtension(const std::string& file);
    virtual std::string updateSFXExtension(const std::string& file);
    virtual bool isSoundEffectEnable() const;
    virtual void enableSoundEffect(bool enable);
    // Sound-effect files only; for another extension the callback is never called. Any thread.
    virtual void preloadSoundEffect(const std::string& file,
                                    const std::function<void(bool)>& callback = nullptr);
    virtual void unloadSoundEffect(const std::string& file);
    // The new instance's id, or INVALID_AUDIO_ID. The pitch is accepted and not used.
    virtual int playSoundEffect(const std::string& file);
    virtual int playSoundEffect(const std::string& file, bool loop, float pitch, float gain);
    virtual int playSoundEffectWithPitch(const std::string& file, float pitch);
    virtual int playLongSoundEffect(const std::string& file);
    virtual void stopSoundEffect(int audioID);
    // "All sound effects" are the instances of every file but the current music file.
    virtual void stopAllSoundEffects();
    virtual void pauseSoundEffect(int audioID);
    virtual void pauseAllSoundEffects();
    virtual void resumeSoundEffect(int audioID);
    virtual void resumeAllSoundEffects();
    // The instance's current volume in the back end, not its stored gain.
    virtual float getSoundEffectGain(int audioID);
    virtual void setSoundEffectGain(int audioID, float gain);
    virtual float getSoundEffectsVolume() const;
    // Not clamped; every sound effect gets it (0 while effects are off), without their gains.
    virtual void setSoundEffectsVolume(float volume);

    // The stored gain of a live instance started here; 0 otherwise.
    float getGain(int audioID) const;
    // Clamped to 0 .. 1; the instance's volume becomes gain × its kind's volume (0 while the kind is off).
    void setGain(int audioID, float gain);

    // Forgets the current music without touching its instances, so that the next playBackGroundMusic
    // neither stops nor resumes them (a cross-fade keeps the old music fading out).
    void clearCurrentBGMFileName();

    // The live ids of the file in start order; the last is the newest instance.
    static std::vector<int> getAudioIDs(const std::string& file);
    // INVALID_AUDIO_ID when the file has no live instance.
    static int getNewestAudioID(const std::string& file);
    static bool isAudioIDLive(int audioID);

  protected:
    struct AudioIDExtraInfo {
        bool isSoundEffect = false;
        float gain = 1.0f;
    };

    // Instances started here; an entry leaves with its instance's finish callback or when it is stopped
    // through this class.
    static std::unordered_map<int, AudioIDExtraInfo> _audioIDExtraInfoMap;

  private:
    static bool hasExtension(const std::string& file, const std::string& extension);
    // Every live id of every file but the current music file.
    std::vector<int> soundEffectIDs() const;
    void fadeStep(float target, float step, float dt);
    void forget(const std::vector<int>& ids);

    // Counts a preload in progress for the whole of its run, so that clean() can wait for it.
    class PreloadScope;

    static QfAudioEngine* s_instance;
    // Guards s_instance and s_preloadsInProgress.
    static std::mutex s_instanceMutex;
    static std::condition_variable s_preloadsDone;
    static int s_preloadsInProgress;

    // Guards the two default extensions, which preloads read on worker threads.
    mutable std::mutex _extensionMutex;

    std::string _defaultMusicExtension = "m4a";
    std::string _currentMusicFile;
    float _musicVolume = 1.0f;
    bool _autoFixMusicExtension = true;
    bool _musicEnabled = true;
    bool _fading = false;
    std::string _defaultSoundEffectExtension = "ogg";
    float _soundEffectsVolume = 1.0f;
    bool _autoFixSoundEffectExtension = true;
    bool _soundEffectsEnabled = true;
};

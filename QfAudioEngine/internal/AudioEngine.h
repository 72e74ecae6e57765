#pragma once

#include <functional>
#include <list>
#include <string>
#include <unordered_map>

namespace internal {

class AudioEngineImpl;
class AudioEngineThreadPool;

// Limits for a group of sounds started under one name.
class AudioProfile {
  public:
    std::string name;
    // Live instances allowed at once; 0 is no limit.
    unsigned int instanceLimit = 0;
    // Seconds that must pass between two starts; 0 is none.
    double minimumDelay = 0.0;
};

// The audio back end's front: integer audio ids, per-id bookkeeping and the play limits, all static.
// Everything runs on the rendering thread, except preload, which may be called from any thread.
class AudioEngine {
  public:
    // Instance states as getState answers them.
    enum class AudioState : int {
        ERROR = -1,
        INITIALIZING = 0,
        PLAYING = 1,
        PAUSED = 2,
    };

    static constexpr int INVALID_AUDIO_ID = -1;
    static constexpr float TIME_UNKNOWN = -1.0f;

    using FinishCallback = std::function<void(int audioID, const std::string& filePath)>;
    using PreloadCallback = std::function<void(bool isSuccess)>;

    // Creates the implementation on first use; false (and a retry next time) when it cannot start.
    static bool lazyInit();
    // Releases the implementation, the task pool and the default profile, and forgets every live id.
    static void end();

    // The new audio id, or INVALID_AUDIO_ID when nothing was started.
    static int play2d(const std::string& filePath, bool loop = false, float volume = 1.0f,
                      const AudioProfile* profile = nullptr);

    static void setLoop(int audioID, bool loop);
    static bool isLoop(int audioID);
    // Clamped to 0 .. 1.
    static void setVolume(int audioID, float volume);
    static float getVolume(int audioID);

    static void pause(int audioID);
    static void pauseAll();
    static void resume(int audioID);
    static void resumeAll();
    static void stop(int audioID);
    static void stopAll();

    static bool setCurrentTime(int audioID, float sec);
    static float getCurrentTime(int audioID);
    // TIME_UNKNOWN while the player cannot tell yet, and for an unknown id.
    static float getDuration(int audioID);
    // An AudioState value.
    static int getState(int audioID);

    // Called only when the instance plays to its end, not when it is stopped.
    static void setFinishCallback(int audioID, const FinishCallback& callback);

    static int getMaxAudioInstance() { return _maxInstances; }
    // Accepts 1 .. 24.
    static bool setMaxAudioInstance(int maxInstances);

    // Stops the file's instances and drops its decoded data.
    static void uncache(const std::string& filePath);
    static void uncacheAll();

    static AudioProfile* getProfile(int audioID);
    static AudioProfile* getProfile(const std::string& profileName);
    static AudioProfile* getDefaultProfile();

    // Decodes a short file ahead of its first play. Blocks the caller for at most 300 ms; the callback,
    // when set, runs on the calling thread before preload returns.
    static void preload(const std::string& filePath, const PreloadCallback& callback = nullptr);
    // The same decode without waiting, for the rendering thread: the callback comes on the rendering
    // thread once the decode has ended, or at once when there is nothing to decode (cached, too long to
    // decode, streamed anyway, missing).
    static void preloadInBackground(const std::string& filePath, const PreloadCallback& callback);

    // Forgets a live id without touching its player.
    static void remove(int audioID);

  protected:
    using AudioEngineThreadPool = internal::AudioEngineThreadPool;

    static void addTask(const std::function<void()>& task);

    struct ProfileHelper {
        AudioProfile profile;
        std::list<int> liveIds;
        // Engine wall-clock seconds of the last start under the profile.
        double lastStartTime = 0.0;
    };

    struct AudioInfo {
        // The key of the id's entry in _audioPathIDMap, so it lives as long as the id.
        const std::string* path = nullptr;
        ProfileHelper* helper = nullptr;
        float volume = 1.0f;
        bool loop = false;
        float duration = TIME_UNKNOWN;
        int state = static_cast<int>(AudioState::INITIALIZING);
    };

    static std::unordered_map<int, AudioInfo> _audioIDInfoMap;
    static std::unordered_map<std::string, std::list<int>> _audioPathIDMap;
    static std::unordered_map<std::string, ProfileHelper> _audioPathProfileHelperMap;
    static int _maxInstances;
    static ProfileHelper* _defaultProfileHelper;
    static AudioEngineImpl* _audioEngineImpl;
    static AudioEngineThreadPool* s_threadPool;

    friend class AudioEngineImpl;
};

}  // namespace internal

#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "QfAudioEngine/internal/AudioDecoderSLES.h"
#include "QfAudioEngine/internal/PcmData.h"
#include "ndk/opensl_es.h"

namespace internal {

class AssetFd;
class AudioMixerController;
class IAudioPlayer;
class ICallerThreadUtils;
class PcmAudioPlayer;
class PcmAudioService;
class ThreadPool;
class UrlAudioPlayer;

// The device's Android API level, asked of the engine's Java helper once it has answered well; a failed
// query (0 or less) is asked again next time and counts as an old version.
int getSDKVersion();
// Sets the answer without the Java helper (a host that plays one device, or a test); 0 asks Java again.
void overrideSDKVersion(int level);

// Decides, file by file, how a sound is played: short files are decoded once into a PCM cache and played
// as tracks of the software mixer; long files, and every file on Android 4.1 (API 16) and older, are
// streamed by their own platform player. Owns the mixer, its output and the decode pool.
//
// Threads: getAudioPlayer and the cache calls on the rendering thread; the path form of preloadEffect on
// any thread; decodes on the pool's threads.
class AudioPlayerProvider {
  public:
    using PreloadCallback = std::function<void(bool succeed, PcmData data)>;

    AudioPlayerProvider(SLEngineItf engineItf, SLObjectItf outputMixObject, int deviceSampleRate,
                        int bufferSizeInFrames, const FdGetterCallback& fdGetterCallback,
                        ICallerThreadUtils* callerThreadUtils);
    ~AudioPlayerProvider();
    AudioPlayerProvider(const AudioPlayerProvider&) = delete;
    AudioPlayerProvider& operator=(const AudioPlayerProvider&) = delete;

    // A player for the file, null when none can be made.
    IAudioPlayer* getAudioPlayer(const std::string& audioFilePath);
    // Decodes a short file into the cache. The callback runs on the rendering thread, except for a cache
    // hit (or an old Android version), answered at once on the calling thread.
    void preloadEffect(const std::string& audioFilePath, const PreloadCallback& callback);

    void clearPcmCache(const std::string& audioFilePath);
    void clearAllPcmCaches();

    // The mixer and its output (streaming players are left alone).
    void pause();
    void resume();

    // What a file is: its path as given, and the bytes start .. start + length of the descriptor's file
    // (no descriptor for a path of the device's file system).
    struct AudioFileInfo {
        std::string url;
        std::shared_ptr<AssetFd> assetFd;
        int start = 0;
        int length = 0;
        bool isValid() const { return !url.empty() && length > 0; }
    };

    // Whether the file is decoded whole: its size under the threshold of its extension (the text from
    // the last '.', case-sensitive) or, without a known one, the default threshold.
    static bool isSmallFile(const AudioFileInfo& info);

  private:
    struct PreloadCallbackParam {
        PreloadCallback callback;
    };

    AudioFileInfo getFileInfo(const std::string& audioFilePath);
    void preloadEffect(const AudioFileInfo& info, const PreloadCallback& callback);
    void decode(const std::string& url);
    PcmAudioPlayer* obtainPcmAudioPlayer(const std::string& url, const PcmData& pcmData);
    UrlAudioPlayer* createUrlAudioPlayer(const AudioFileInfo& info);

    SLEngineItf _engineItf;
    SLObjectItf _outputMixObject;
    int _deviceSampleRate;
    int _bufferSizeInFrames;
    FdGetterCallback _fdGetterCallback;
    ICallerThreadUtils* _callerThreadUtils;

    std::unordered_map<std::string, PcmData> _pcmCache;
    std::mutex _pcmCacheMutex;

    // A file's entry lives while its decode runs; requests meanwhile join it. Taken before the cache mutex
    // when both are held.
    std::unordered_map<std::string, std::vector<PreloadCallbackParam>> _preloadCallbackMap;
    std::mutex _preloadCallbackMutex;

    PcmAudioService* _pcmAudioService = nullptr;
    AudioMixerController* _mixController = nullptr;
    ThreadPool* _threadPool = nullptr;
};

}  // namespace internal

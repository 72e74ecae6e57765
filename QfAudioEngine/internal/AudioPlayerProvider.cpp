/*
 * Routes each sound either to a PcmAudioPlayer fed from the PCM cache or to a streaming
 * UrlAudioPlayer. For a short file that is not cached yet, getAudioPlayer starts a decode without
 * waiting for it, so that play may stream while later ones find the cache. Decodes run on the pool
 * and meet requests through the cache and the map of pending callbacks, each under its own mutex.
 * decode fills the cache before it removes the pending entry, and a request takes its last look in
 * the opposite order, so it does not miss a decode that has just finished.
 */
#include "QfAudioEngine/internal/AudioPlayerProvider.h"

#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstdint>
#include <fstream>
#include <thread>

#include "QfAudioEngine/internal/AssetFd.h"
#include "QfAudioEngine/internal/AudioDecoder.h"
#include "QfAudioEngine/internal/AudioDecoderProvider.h"
#include "QfAudioEngine/internal/AudioMixerController.h"
#include "QfAudioEngine/internal/ICallerThreadUtils.h"
#include "QfAudioEngine/internal/PcmAudioPlayer.h"
#include "QfAudioEngine/internal/PcmAudioService.h"
#include "QfAudioEngine/internal/ThreadPool.h"
#include "QfAudioEngine/internal/UrlAudioPlayer.h"
#include "engine/jni_helper.h"
#include "ndk/android_log.h"

namespace internal {

namespace {

const char* const kTag = "AudioPlayerProvider";

#define PROVIDER_LOGE(...) __android_log_print(ANDROID_LOG_ERROR, kTag, __VA_ARGS__)
#define PROVIDER_LOGW(...) __android_log_print(ANDROID_LOG_WARN, kTag, __VA_ARGS__)
#define PROVIDER_LOGI(...) __android_log_print(ANDROID_LOG_INFO, kTag, __VA_ARGS__)
#define PROVIDER_LOGD(...) __android_log_print(ANDROID_LOG_DEBUG, kTag, __VA_ARGS__)

// Files under these sizes (bytes) are decoded whole; the rest stream.
const std::unordered_map<std::string, int>& smallFileThresholds() {
    // A function-local static is built once, on first use, even when several threads arrive
    // together.
    static const std::unordered_map<std::string, int> thresholds = {
        {"default", 128000},
        {".wav", 1024000},
        {".ogg", 128000},
        {".mp3", 160000},
    };
    return thresholds;
}

// The last API level on which the mixer path is not used.
constexpr int kOldestMixerApiLevel = 16;

// In both values 0 means not set. They are atomic because the level is asked for on several
// threads.
std::atomic<int> gSdkVersion{0};
std::atomic<int> gSdkOverride{0};

bool isOldAndroid() {
    return getSDKVersion() <= kOldestMixerApiLevel;
}

// Where the getAudioPlayer completion leaves its answer: written on whichever thread the completion runs
// (a decode thread, or this one for a cache hit), read on the rendering thread.
struct PreloadResult {
    // Guards the fields below, since the completion can write them on a pool thread while
    // getAudioPlayer reads them.
    std::mutex mutex;
    PcmData data;
    bool success = false;
    bool sameThread = false;
    bool finished = false;
};

}  // namespace

int getSDKVersion() {
    // The override is looked at first and kept apart from the cached level, so setting it back to
    // 0 brings the Java answer back.
    if (const int forced = gSdkOverride.load(); forced > 0) return forced;
    int level = gSdkVersion.load();
    if (level > 0) return level;
    level = engine::JniHelper::callStaticIntMethod(engine::kEngineHelperClassName, "getSDKVersion", "()I")
                .value_or(0);
    if (level <= 0) {
        PROVIDER_LOGE("Fail to get Android API level!");
        return 0;
    }
    gSdkVersion = level;
    PROVIDER_LOGD("Android API level: %d", level);
    return level;
}

void overrideSDKVersion(int level) {
    gSdkOverride = level > 0 ? level : 0;
}

// Builds the mixer and its output only above the old API levels; otherwise both pointers stay
// null, which is why later code tests them. The 10 given to each map is a starting bucket count,
// not a limit on entries.
AudioPlayerProvider::AudioPlayerProvider(SLEngineItf engineItf, SLObjectItf outputMixObject,
                                         int deviceSampleRate, int bufferSizeInFrames,
                                         const FdGetterCallback& fdGetterCallback,
                                         ICallerThreadUtils* callerThreadUtils)
    : _engineItf(engineItf),
      _outputMixObject(outputMixObject),
      _deviceSampleRate(deviceSampleRate),
      _bufferSizeInFrames(bufferSizeInFrames),
      _fdGetterCallback(fdGetterCallback),
      _callerThreadUtils(callerThreadUtils),
      _pcmCache(10),
      _preloadCallbackMap(10) {
    _threadPool = ThreadPool::newCachedThreadPool(1, 8, 5, 2, 2);
    PROVIDER_LOGI("deviceSampleRate: %d, bufferSizeInFrames: %d", _deviceSampleRate, _bufferSizeInFrames);
    if (!isOldAndroid()) {
        _mixController = new AudioMixerController(_bufferSizeInFrames, _deviceSampleRate, 2);
        _mixController->init();
        _pcmAudioService = new PcmAudioService(engineItf, outputMixObject);
        _pcmAudioService->init(_mixController, 2, deviceSampleRate, bufferSizeInFrames * 2);
    }
}

AudioPlayerProvider::~AudioPlayerProvider() {
    UrlAudioPlayer::stopAll();
    // The service was given the mixer pointer in its init, so it is deleted before the mixer.
    delete _pcmAudioService;
    _pcmAudioService = nullptr;
    delete _mixController;
    _mixController = nullptr;
    // Pool tasks capture this and use the cache, the pending map and their mutexes. Those members
    // are destroyed only after this body ends, so they still exist while the pool is being
    // deleted.
    delete _threadPool;
    _threadPool = nullptr;
}

IAudioPlayer* AudioPlayerProvider::getAudioPlayer(const std::string& audioFilePath) {
    // Without a mixer (the API level was unknown when the provider was made) every sound streams too.
    if (isOldAndroid() || !_mixController) {
        AudioFileInfo info = getFileInfo(audioFilePath);
        return info.isValid() ? createUrlAudioPlayer(info) : nullptr;
    }

    {
        std::unique_lock<std::mutex> lock(_pcmCacheMutex);
        auto it = _pcmCache.find(audioFilePath);
        if (it != _pcmCache.end()) {
            // Copied under the lock because another thread may change the map once it is released;
            // the player is then built without holding up other users of the cache.
            const PcmData data = it->second;
            lock.unlock();
            return obtainPcmAudioPlayer(audioFilePath, data);
        }
    }

    AudioFileInfo info = getFileInfo(audioFilePath);
    if (!info.isValid()) {
        PROVIDER_LOGE("File info is invalid, path: %s", audioFilePath.c_str());
        return nullptr;
    }
    if (!isSmallFile(info)) return createUrlAudioPlayer(info);

    // Short but not decoded yet: start the decode and stream this play unless it is already done.
    auto result = std::make_shared<PreloadResult>();
    const std::thread::id callerThread = std::this_thread::get_id();
    // The lambda shares ownership of the result because the decode may finish after this function
    // has returned. This overload does not move the completion to the rendering thread: it runs
    // inside this call on a cache hit, otherwise on a pool thread.
    preloadEffect(info, [result, callerThread](bool succeed, PcmData data) {
        std::lock_guard<std::mutex> lock(result->mutex);
        result->sameThread = std::this_thread::get_id() == callerThread;
        result->data = std::move(data);
        result->success = succeed;
        result->finished = true;
    });

    bool success = false;
    PcmData data;
    {
        std::lock_guard<std::mutex> lock(result->mutex);
        success = result->success;
        if (success) data = result->data;
    }
    // success starts as false, so a decode that is still running looks the same here as one that
    // failed, and both end in streaming.
    if (success) {
        if (data.isValid()) return obtainPcmAudioPlayer(info.url, data);
        PROVIDER_LOGE("pcm data is invalid, path: %s", audioFilePath.c_str());
        return createUrlAudioPlayer(info);
    }
    PROVIDER_LOGE("FileInfo (%p), preloadEffect (%s) failed", static_cast<void*>(&info),
                  audioFilePath.c_str());
    return createUrlAudioPlayer(info);
}

void AudioPlayerProvider::preloadEffect(const std::string& audioFilePath, const PreloadCallback& callback) {
    if (isOldAndroid() || !_mixController) {
        callback(true, PcmData());
        return;
    }
    {
        std::unique_lock<std::mutex> lock(_pcmCacheMutex);
        auto it = _pcmCache.find(audioFilePath);
        if (it != _pcmCache.end()) {
            const PcmData data = it->second;
            lock.unlock();
            callback(true, data);
            return;
        }
    }
    const AudioFileInfo info = getFileInfo(audioFilePath);
    // Copied to a local so that the lambda holds this pointer and not the provider itself.
    ICallerThreadUtils* callerThreadUtils = _callerThreadUtils;
    preloadEffect(info, [callerThreadUtils, callback](bool succeed, PcmData data) {
        callerThreadUtils->performFunctionInCallerThread(
            [callback, succeed, data]() { callback(succeed, data); });
    });
}

// Answers through the callback at once when nothing has to be decoded, joins a decode already
// running for the same url, or starts one. Success can come with empty data, as for a large file,
// so receivers must test the data too.
void AudioPlayerProvider::preloadEffect(const AudioFileInfo& info, const PreloadCallback& callback) {
    if (!info.isValid()) {
        callback(false, PcmData());
        return;
    }
    if (!isSmallFile(info)) {
        callback(true, PcmData());  // large files are never decoded
        return;
    }

    const std::string& url = info.url;
    {
        // This first look needs only the cache mutex, so a hit does not wait for a decode that is
        // answering its callbacks under the other one.
        std::unique_lock<std::mutex> lock(_pcmCacheMutex);
        auto it = _pcmCache.find(url);
        if (it != _pcmCache.end()) {
            const PcmData data = it->second;
            lock.unlock();
            callback(true, data);
            return;
        }
    }

    {
        std::unique_lock<std::mutex> lock(_preloadCallbackMutex);
        auto pending = _preloadCallbackMap.find(url);
        if (pending != _preloadCallbackMap.end()) {
            // Joining the list keeps it to one decode per url at a time; that decode answers
            // everyone on the list.
            pending->second.push_back({callback});
            return;
        }
        // The decode may have finished between the first look and taking this mutex.
        PcmData cached;
        bool hit = false;
        {
            std::lock_guard<std::mutex> cacheLock(_pcmCacheMutex);
            auto it = _pcmCache.find(url);
            if (it != _pcmCache.end()) {
                cached = it->second;
                hit = true;
            }
        }
        if (hit) {
            lock.unlock();
            callback(true, cached);
            return;
        }
        // The entry must exist before the task is pushed. A decode that ran first would find no
        // list to answer, and this callback would then wait in the map with no decode behind it.
        _preloadCallbackMap.emplace(url, std::vector<PreloadCallbackParam>{{callback}});
    }
    // The url is captured by value, since the reference points into the caller's info, which may
    // be gone when the task runs.
    _threadPool->pushTask([this, url](int) { decode(url); });
}

// Runs on a pool thread. After a failure nothing is cached but the pending entry is still removed,
// so the next request for the url starts a new decode.
void AudioPlayerProvider::decode(const std::string& url) {
    AudioDecoder* decoder = AudioDecoderProvider::createAudioDecoder(_engineItf, url, _bufferSizeInFrames,
                                                                     _deviceSampleRate, _fdGetterCallback);
    bool succeed = false;
    PcmData result;
    if (decoder && decoder->start()) {
        result = decoder->getResult();
        // Released at the end of this branch, before the callback mutex is taken. Holding both
        // here would reverse the order used in preloadEffect and could deadlock.
        std::lock_guard<std::mutex> lock(_pcmCacheMutex);
        _pcmCache.emplace(url, result);  // an entry made meanwhile is kept
        succeed = true;
    } else {
        PROVIDER_LOGE("decode (%s) failed!", url.c_str());
        if (decoder) result = decoder->getResult();
    }

    std::vector<PreloadCallbackParam> waiting;
    {
        // Held while the callbacks run, so a callback must be brief and must not request another
        // decode directly: that would lock this non-recursive mutex again on the same thread.
        std::lock_guard<std::mutex> lock(_preloadCallbackMutex);
        auto it = _preloadCallbackMap.find(url);
        if (it != _preloadCallbackMap.end()) {
            waiting = std::move(it->second);
            _preloadCallbackMap.erase(it);
        }
        // Answered under the mutex, so a request arriving now either joined this list or finds the cache.
        for (const auto& param : waiting) param.callback(succeed, result);
    }
    AudioDecoderProvider::destroyAudioDecoder(&decoder);
}

// Removes only a finished entry. A decode still running for the file puts its result into the
// cache afterwards.
void AudioPlayerProvider::clearPcmCache(const std::string& audioFilePath) {
    std::lock_guard<std::mutex> lock(_pcmCacheMutex);
    auto it = _pcmCache.find(audioFilePath);
    if (it == _pcmCache.end()) {
        PROVIDER_LOGW("Couldn't find the pcm cache: (%s)", audioFilePath.c_str());
        return;
    }
    _pcmCache.erase(it);
}

void AudioPlayerProvider::clearAllPcmCaches() {
    std::lock_guard<std::mutex> lock(_pcmCacheMutex);
    _pcmCache.clear();
}

void AudioPlayerProvider::pause() {
    if (_mixController) _mixController->pause();
    if (_pcmAudioService) _pcmAudioService->pause();
}

void AudioPlayerProvider::resume() {
    // The mixer's flag is cleared before the output is resumed, so the output does not restart
    // against a mixer still marked as paused.
    if (_mixController) _mixController->resume();
    if (_pcmAudioService) _pcmAudioService->resume();
}

// Every failure returns before url is set, and the empty url is what makes isValid() false. An
// absolute path is opened only to learn its size and keeps fd at -1; other paths go through the
// descriptor callback.
AudioPlayerProvider::AudioFileInfo AudioPlayerProvider::getFileInfo(const std::string& audioFilePath) {
    AudioFileInfo info;
    int fd = -1;
    int start = 0;
    int length = 0;
    if (!audioFilePath.empty() && audioFilePath[0] == '/') {
        std::ifstream file(audioFilePath, std::ios::binary);
        if (!file) return info;
        file.seekg(0, std::ios::end);
        const std::streamoff end = file.tellg();
        if (end <= 0) return info;
        // Sizes past 2 GB are no sound of this game; they stream as the largest size that fits.
        length = end > INT32_MAX ? INT32_MAX : static_cast<int>(end);
    } else {
        std::string relative = audioFilePath;
        // compare copes with paths shorter than seven characters. "assets/a.ogg" becomes "a.ogg"
        // for the lookup.
        if (relative.compare(0, 7, "assets/") == 0) relative = relative.substr(7);
        off_t fdStart = 0;
        off_t fdLength = 0;
        fd = _fdGetterCallback ? _fdGetterCallback(relative, &fdStart, &fdLength) : -1;
        if (fd <= 0) {
            PROVIDER_LOGE("Failed to open file descriptor for '%s'", audioFilePath.c_str());
            return info;
        }
        if (fdStart < 0 || fdStart > INT32_MAX || fdLength < 0 || fdLength > INT32_MAX) {
            // The range cannot be told to a player: this is no sound it can play.
            ::close(fd);
            return info;
        }
        start = static_cast<int>(fdStart);
        length = static_cast<int>(fdLength);
    }
    // The path is kept as given, prefix included, and serves as the cache key, so "assets/a.ogg"
    // and "a.ogg" are cached separately.
    info.url = audioFilePath;
    info.assetFd = std::make_shared<AssetFd>(fd);
    info.start = start;
    info.length = length;
    return info;
}

bool AudioPlayerProvider::isSmallFile(const AudioFileInfo& info) {
    const auto& thresholds = smallFileThresholds();
    auto row = thresholds.end();
    const size_t dot = info.url.rfind('.');
    // The key includes the dot. "hit.wav" of 900000 bytes is under 1024000 and is decoded whole,
    // while "hit.WAV" finds no row, falls back to 128000 and streams.
    if (dot != std::string::npos) row = thresholds.find(info.url.substr(dot));
    if (row == thresholds.end()) row = thresholds.find("default");
    return info.length < row->second;
}

// Returns null for invalid data. The provider keeps no record of the player it hands out.
PcmAudioPlayer* AudioPlayerProvider::obtainPcmAudioPlayer(const std::string& url, const PcmData& pcmData) {
    if (!pcmData.isValid()) {
        PROVIDER_LOGE("obtainPcmAudioPlayer failed, pcmData isn't valid!");
        return nullptr;
    }
    auto* player = new PcmAudioPlayer(_mixController, _callerThreadUtils);
    player->prepare(url, pcmData);
    return player;
}

UrlAudioPlayer* AudioPlayerProvider::createUrlAudioPlayer(const AudioFileInfo& info) {
    if (info.url.empty()) {
        PROVIDER_LOGE("createUrlAudioPlayer failed, url is empty!");
        return nullptr;
    }
    const int fd = info.assetFd ? info.assetFd->getFd() : -1;
    // Uses the same test as getFileInfo: a descriptor above 0 is played by its byte range, and
    // anything else by its path as a URI.
    const SLuint32 locatorType = fd > 0 ? SL_DATALOCATOR_ANDROIDFD : SL_DATALOCATOR_URI;
    auto* player = new UrlAudioPlayer(_engineItf, _outputMixObject, _callerThreadUtils);
    if (!player->prepare(info.url, locatorType, info.assetFd, info.start, info.length)) {
        delete player;
        return nullptr;
    }
    return player;
}

}  // namespace internal

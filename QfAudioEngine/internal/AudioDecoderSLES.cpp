/*
 * Decodes a source to PCM in memory by playing it through an OpenSL ES player whose sink is a
 * buffer queue instead of the speaker. decodeToPcm drives it: runPlayer opens the source, queues
 * the buffers, waits for the prefetch and starts playing, then waitForEos blocks until the
 * platform's callbacks report the end. Meanwhile those callbacks append the buffers to _result and
 * read the real format from the metadata. The two sides share _eos, guarded by _eosLock, and
 * atomic flags; decodeToPcm reads the collected samples after destroyPlayer, when no callback can
 * touch them. init has to succeed before a decode.
 */
#include "QfAudioEngine/internal/AudioDecoderSLES.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <thread>

#include "ndk/android_log.h"

namespace internal {

namespace {

const char* const kTag = "AudioDecoderSLES";

#define SLES_LOGE(...) __android_log_print(ANDROID_LOG_ERROR, kTag, __VA_ARGS__)

// Creating, realising and destroying decoder players is serialised across the process.
std::mutex g_slPlayerMutex;

const char kAssetsPrefix[] = "assets/";
// The prefetch wait is bounded: 1000 polls with a 2 ms sleep between them give the platform at
// least about two seconds.
const int kPrefetchPolls = 1000;
const auto kPrefetchPollInterval = std::chrono::milliseconds(2);
// Far above any device buffer; keeps the four buffers' size arithmetic small.
const int kMaxBufferSizeInFrames = 1 << 20;
// Keys of the metadata items are short ASCII names.
const SLuint32 kMaxKeyItemSize = 4096;
// Time without any decoded buffer after which a decode is given up.
const auto kStallTimeout = std::chrono::seconds(10);

// A metadata item with room for `size` bytes in all, aligned for the SLuint32 values it carries.
class MetadataItem {
  public:
    // A request smaller than the header is raised to the size of SLMetadataInfo, so reading its
    // fields stays inside the storage. The byte count is then rounded up to whole words: 45 bytes
    // become (45 + 3) / 4 = 12 words, that is 48 bytes.
    explicit MetadataItem(SLuint32 size)
        : _words((std::max<size_t>(size, sizeof(SLMetadataInfo)) + sizeof(SLuint32) - 1) / sizeof(SLuint32)) {
    }
    SLMetadataInfo* get() { return reinterpret_cast<SLMetadataInfo*>(_words.data()); }
    // The rounded capacity, not the size asked for; this is what the platform is told it may fill.
    SLuint32 size() const { return static_cast<SLuint32>(_words.size() * sizeof(SLuint32)); }

  private:
    std::vector<SLuint32> _words;
};

}  // namespace

AudioDecoderSLES::AudioDecoderSLES() = default;

// The player goes first because it may still read through the descriptor. Zero in _assetFd means
// that none was opened.
AudioDecoderSLES::~AudioDecoderSLES() {
    destroyPlayer();
    if (_assetFd >= 1) ::close(_assetFd);
}

bool AudioDecoderSLES::init(SLEngineItf engineItf, const std::string& url, int bufferSizeInFrames,
                            int sampleRate, const FdGetterCallback& fdGetterCallback) {
    if (!AudioDecoder::init(url, sampleRate)) return false;
    // The upper bound also keeps the later casts to SLuint32 exact: 1 << 20 frames give 4 MiB for
    // a buffer and 16 MiB for the four.
    if (bufferSizeInFrames < 1 || bufferSizeInFrames > kMaxBufferSizeInFrames) return false;
    _engineItf = engineItf;
    _bufferSizeInFrames = bufferSizeInFrames;
    _fdGetterCallback = fdGetterCallback;
    // Each decoder keeps its own size: decoders initialise on several threads at once.
    _bufferSize = static_cast<size_t>(bufferSizeInFrames) * 4;
    // The buffers get their final size here. Their addresses are handed to the platform later, so
    // they must not be resized while a player exists.
    for (std::vector<char>& buffer : _buffers) buffer.assign(_bufferSize, 0);
    return true;
}

// Can be called repeatedly: decodeToPcm calls it after a run and the destructor once more, which
// then finds a null _playObj. The interfaces belong to the player object and die with it, so their
// pointers are cleared together.
void AudioDecoderSLES::destroyPlayer() {
    std::lock_guard<std::mutex> lock(g_slPlayerMutex);
    if (_playObj) {
        (*_playObj)->Destroy(_playObj);
        _playObj = nullptr;
        _playItf = nullptr;
        _decBuffQueueItf = nullptr;
        _prefetchItf = nullptr;
        _metaItf = nullptr;
    }
}

bool AudioDecoderSLES::runPlayer() {
    if (!_engineItf) return false;

    // Both locators are declared outside the branches because source.pLocator points at one of
    // them until CreateAudioPlayer has read it.
    SLDataLocator_URI uriLocator = {SL_DATALOCATOR_URI, nullptr};
    SLDataLocator_AndroidFD fdLocator = {SL_DATALOCATOR_ANDROIDFD, 0, 0, 0};
    SLDataFormat_MIME mime = {SL_DATAFORMAT_MIME, nullptr, SL_CONTAINERTYPE_UNSPECIFIED};
    SLDataSource source = {nullptr, &mime};
    // An absolute path goes to the platform as it is; the characters stay owned by _url. Other
    // paths are opened through the descriptor callback.
    if (!_url.empty() && _url[0] == '/') {
        uriLocator.URI = reinterpret_cast<SLchar*>(const_cast<char*>(_url.c_str()));
        source.pLocator = &uriLocator;
    } else {
        std::string relative = _url;
        // sizeof counts the terminating zero, hence the - 1: seven characters are compared and
        // cut, so "assets/sfx/a.m4a" becomes "sfx/a.m4a". A path without the prefix is passed
        // unchanged.
        if (relative.compare(0, sizeof(kAssetsPrefix) - 1, kAssetsPrefix) == 0) {
            relative = relative.substr(sizeof(kAssetsPrefix) - 1);
        }
        off_t start = 0;
        off_t length = 0;
        // Kept in a member because the player reads from the descriptor during the whole decode;
        // the destructor closes it. A missing callback yields 0, which takes the same failure path
        // as a file that cannot be opened.
        _assetFd = _fdGetterCallback ? _fdGetterCallback(relative, &start, &length) : 0;
        if (_assetFd < 1) {
            SLES_LOGE("Failed to open file descriptor for '%s'", _url.c_str());
            return false;
        }
        // Offset and length confine the player to this file's bytes, since the descriptor may
        // refer to a larger package file.
        fdLocator.fd = _assetFd;
        fdLocator.offset = start;
        fdLocator.length = length;
        source.pLocator = &fdLocator;
    }

    // The platform delivers its own decoded format whatever this says; the metadata tells the real one.
    SLDataLocator_AndroidSimpleBufferQueue queueLocator = {SL_DATALOCATOR_ANDROIDSIMPLEBUFFERQUEUE,
                                                           kNumBuffers};
    SLDataFormat_PCM pcm = {SL_DATAFORMAT_PCM,           2,  SL_SAMPLINGRATE_44_1,
                            SL_PCMSAMPLEFORMAT_FIXED_16, 16, SL_SPEAKER_FRONT_LEFT | SL_SPEAKER_FRONT_RIGHT,
                            SL_BYTEORDER_LITTLEENDIAN};
    SLDataSink sink = {&queueLocator, &pcm};

    {
        // The lock covers creation and realisation and is released at the end of this block.
        // destroyPlayer takes the same non-recursive mutex, so it must not be called from in here.
        std::lock_guard<std::mutex> lock(g_slPlayerMutex);
        // Interfaces other than the implicit ones must be requested at creation, or the
        // GetInterface calls below would fail.
        const SLInterfaceID ids[] = {SL_IID_ANDROIDSIMPLEBUFFERQUEUE, SL_IID_PREFETCHSTATUS,
                                     SL_IID_METADATAEXTRACTION};
        const SLboolean required[] = {SL_BOOLEAN_TRUE, SL_BOOLEAN_TRUE, SL_BOOLEAN_TRUE};
        if ((*_engineItf)->CreateAudioPlayer(_engineItf, &_playObj, &source, &sink, 3, ids, required) !=
            SL_RESULT_SUCCESS) {
            _playObj = nullptr;
            SLES_LOGE("CreateAudioPlayer failed");
            return false;
        }
        // SL_BOOLEAN_FALSE makes this synchronous, so the interfaces can be fetched right after
        // it. On failure _playObj stays set and decodeToPcm destroys it.
        if ((*_playObj)->Realize(_playObj, SL_BOOLEAN_FALSE) != SL_RESULT_SUCCESS) {
            SLES_LOGE("Realize failed");
            return false;
        }
    }

// Returns from the enclosing function on failure without cleaning up; decodeToPcm calls
// destroyPlayer whatever runPlayer returns. The message serves as the format string, so it must
// not contain a percent sign.
#define SLES_CHECK(call, message)      \
    if ((call) != SL_RESULT_SUCCESS) { \
        SLES_LOGE(message);            \
        return false;                  \
    }

    SLES_CHECK((*_playObj)->GetInterface(_playObj, SL_IID_PLAY, &_playItf),
               "GetInterface SL_IID_PLAY failed");
    // Marker and period are in milliseconds. Their events reach decodeProgressCallback, which
    // ignores everything but the end of the source.
    SLES_CHECK((*_playItf)->SetMarkerPosition(_playItf, 2000), "SetMarkerPosition failed");
    SLES_CHECK((*_playItf)->SetPositionUpdatePeriod(_playItf, 500), "SetPositionUpdatePeriod failed");
    SLES_CHECK((*_playItf)->SetCallbackEventsMask(
                   _playItf, SL_PLAYEVENT_HEADATEND | SL_PLAYEVENT_HEADATMARKER | SL_PLAYEVENT_HEADATNEWPOS),
               "SetCallbackEventsMask failed");
    SLES_CHECK((*_playItf)->RegisterCallback(_playItf, onPlayEvent, this), "RegisterCallback failed");
    SLES_CHECK((*_playObj)->GetInterface(_playObj, SL_IID_ANDROIDSIMPLEBUFFERQUEUE, &_decBuffQueueItf),
               "GetInterface SL_IID_ANDROIDSIMPLEBUFFERQUEUE failed");
    SLES_CHECK((*_playObj)->GetInterface(_playObj, SL_IID_PREFETCHSTATUS, &_prefetchItf),
               "GetInterface SL_IID_PREFETCHSTATUS failed");
    SLES_CHECK((*_playObj)->GetInterface(_playObj, SL_IID_METADATAEXTRACTION, &_metaItf),
               "GetInterface SL_IID_METADATAEXTRACTION failed");
    SLES_CHECK((*_decBuffQueueItf)->RegisterCallback(_decBuffQueueItf, onBufferQueue, this),
               "decBuffQueueItf RegisterCallback failed");
    // Fills the queue in index order, as many buffers as queueLocator declares.
    // _currentBufferIndex starts at 0 and relies on this order.
    for (std::vector<char>& buffer : _buffers) {
        SLES_CHECK(
            (*_decBuffQueueItf)->Enqueue(_decBuffQueueItf, buffer.data(), static_cast<SLuint32>(_bufferSize)),
            "Enqueue failed");
    }
    SLES_CHECK((*_prefetchItf)->RegisterCallback(_prefetchItf, onPrefetchEvent, this),
               "prefetchItf RegisterCallback failed");
    SLES_CHECK((*_prefetchItf)
                   ->SetCallbackEventsMask(_prefetchItf,
                                           SL_PREFETCHEVENT_STATUSCHANGE | SL_PREFETCHEVENT_FILLLEVELCHANGE),
               "prefetchItf SetCallbackEventsMask failed");
    // Pausing makes the player prefetch without delivering data yet, so a source that cannot be
    // read is noticed before playback starts.
    SLES_CHECK((*_playItf)->SetPlayState(_playItf, SL_PLAYSTATE_PAUSED),
               "SetPlayState SL_PLAYSTATE_PAUSED failed");

    SLuint32 prefetchStatus = SL_PREFETCHSTATUS_UNDERFLOW;
    // prefetchCallback may set _prefetchError from a platform thread, which ends the polling
    // early.
    for (int poll = 0; poll < kPrefetchPolls && !_prefetchError; ++poll) {
        if ((*_prefetchItf)->GetPrefetchStatus(_prefetchItf, &prefetchStatus) == SL_RESULT_SUCCESS &&
            prefetchStatus == SL_PREFETCHSTATUS_SUFFICIENTDATA) {
            break;
        }
        std::this_thread::sleep_for(kPrefetchPollInterval);
    }
    if (_prefetchError || prefetchStatus != SL_PREFETCHSTATUS_SUFFICIENTDATA) {
        SLES_LOGE("Failure to prefetch data in time, exiting");
        SLES_LOGE("Failure to prefetch data in time");
        return false;
    }

    SLmillisecond durationMs = SL_TIME_UNKNOWN;
    SLES_CHECK((*_playItf)->GetDuration(_playItf, &durationMs), "GetDuration failed");
    if (!findKeyIndices()) return false;

    SLES_CHECK((*_playItf)->SetPlayState(_playItf, SL_PLAYSTATE_PLAYING),
               "SetPlayState SL_PLAYSTATE_PLAYING failed");
    // Returning true means that _eos was signalled, which a prefetch error does as well;
    // decodeToPcm therefore checks _prefetchError afterwards.
    if (!waitForEos()) {
        SLES_LOGE("Decoding (%s) stalled", _url.c_str());
        return false;
    }
    SLES_CHECK((*_playItf)->SetPlayState(_playItf, SL_PLAYSTATE_STOPPED),
               "SetPlayState SL_PLAYSTATE_STOPPED failed");
#undef SLES_CHECK
    return true;
}

bool AudioDecoderSLES::waitForEos() {
    std::unique_lock<std::mutex> lock(_eosLock);
    // Progress is measured by the number of buffer callbacks, so a long decode may take any time
    // while buffers keep coming. If the count goes from 40 to 55 within one 10 second wait,
    // another wait follows; if it is still 55 after that one, the decode is given up. The wait
    // releases _eosLock, which lets signalEos in.
    unsigned seen = _callbackCount;
    while (!_eos) {
        if (_eosCondition.wait_for(lock, kStallTimeout, [this] { return _eos; })) break;
        // A platform that stops filling buffers must not hold the decode thread for ever.
        const unsigned now = _callbackCount;
        if (now == seen) return false;
        seen = now;
    }
    return true;
}

bool AudioDecoderSLES::decodeToPcm() {
    const bool played = runPlayer();
    // Destroying waits for a callback still running: on every path the data is ours alone afterwards.
    destroyPlayer();
    if (!played || _prefetchError) return false;
    if (_tooLarge) {
        SLES_LOGE("Decoded data of %s is larger than %zu bytes", _url.c_str(), kMaxPcmBytes);
        return false;
    }
    // Without the metadata the bytes cannot be interpreted. Fewer than 8 bits would also make the
    // frame size zero and the division below invalid.
    if (!_isQueryAudioInfoSuccess || _result.numChannels < 1 || _result.bitPerSample < 8 ||
        _result.sampleRate < 1) {
        SLES_LOGE("Unknown pcm format of %s", _url.c_str());
        return false;
    }
    // Drops an incomplete frame at the end. Stereo at 16 bits has 2 * 2 = 4 bytes a frame, so
    // 16386 bytes give 4096 frames and the data is cut to 16384 bytes.
    const size_t frameBytes =
        static_cast<size_t>(_result.numChannels) * static_cast<size_t>(_result.bitPerSample / 8);
    const size_t frames = _result.samples->size() / frameBytes;
    _result.samples->resize(frames * frameBytes);
    _result.numFrames = static_cast<int>(frames);
    // Used when the platform did not know the duration: 66150 frames at 44100 Hz give 1.5 seconds.
    // Dividing as double keeps the fraction.
    if (_result.duration <= 0 && frames > 0) {
        _result.duration = static_cast<float>(static_cast<double>(frames) / _result.sampleRate);
    }
    __android_log_print(ANDROID_LOG_INFO, kTag, "Original audio info: %s, total size: %d",
                        _result.toString().c_str(), static_cast<int>(_result.samples->size()));
    return frames > 0;
}

// Walks the metadata items once and stores the position of each format key in its member. Values
// are not read here but in queryAudioInfo, when buffers arrive. If a key occurs twice, the later
// position wins.
bool AudioDecoderSLES::findKeyIndices() {
    SLuint32 itemCount = 0;
    if ((*_metaItf)->GetItemCount(_metaItf, &itemCount) != SL_RESULT_SUCCESS) {
        SLES_LOGE("GetItemCount failed");
        return false;
    }
    struct Key {
        const char* name;
        int* index;
    };
    const Key keys[] = {
        {ANDROID_KEY_PCMFORMAT_NUMCHANNELS, &_numChannelsKeyIndex},
        {ANDROID_KEY_PCMFORMAT_SAMPLERATE, &_sampleRateKeyIndex},
        {ANDROID_KEY_PCMFORMAT_BITSPERSAMPLE, &_bitsPerSampleKeyIndex},
        {ANDROID_KEY_PCMFORMAT_CONTAINERSIZE, &_containerSizeKeyIndex},
        {ANDROID_KEY_PCMFORMAT_CHANNELMASK, &_channelMaskKeyIndex},
        {ANDROID_KEY_PCMFORMAT_ENDIANNESS, &_endiannessKeyIndex},
    };
    for (SLuint32 i = 0; i < itemCount; ++i) {
        const int index = static_cast<int>(i);
        SLuint32 keySize = 0;
        SLuint32 valueSize = 0;
        if ((*_metaItf)->GetKeySize(_metaItf, i, &keySize) != SL_RESULT_SUCCESS) {
            SLES_LOGE("GetKeySize(%d) failed", index);
            return false;
        }
        if ((*_metaItf)->GetValueSize(_metaItf, i, &valueSize) != SL_RESULT_SUCCESS) {
            SLES_LOGE("GetValueSize(%d) failed", index);
            return false;
        }
        // An item this large cannot be one of the short format keys, so it is skipped before
        // memory is allocated for it.
        if (keySize > kMaxKeyItemSize) continue;
        MetadataItem key(keySize);
        if ((*_metaItf)->GetKey(_metaItf, i, key.size(), key.get()) != SL_RESULT_SUCCESS) {
            SLES_LOGE("GetKey(%d) failed", index);
            return false;
        }
        const SLMetadataInfo* info = key.get();
        // The text length is limited both by the size the item reports and by the bytes left after
        // the header, so a key without a terminating zero is not read past the storage.
        const size_t room = key.size() - offsetof(SLMetadataInfo, data);
        const size_t length =
            strnlen(reinterpret_cast<const char*>(info->data), std::min<size_t>(info->size, room));
        for (const Key& candidate : keys) {
            if (length == std::strlen(candidate.name) &&
                std::memcmp(info->data, candidate.name, length) == 0) {
                *candidate.index = index;
            }
        }
    }
    // A missing key is just logged here. Its index stays -1, which makes queryAudioInfo fail and
    // with it the decode.
    for (const Key& key : keys) {
        if (*key.index < 0) SLES_LOGE("Unable to find key %s", key.name);
    }
    return true;
}

// Runs on a callback thread and succeeds only as a whole: the first value that cannot be read
// leaves _isQueryAudioInfoSuccess false, and a later call reads them again from the start.
void AudioDecoderSLES::queryAudioInfo() {
    if (_isQueryAudioInfoSuccess) return;

    SLmillisecond durationMs = SL_TIME_UNKNOWN;
    if ((*_playItf)->GetDuration(_playItf, &durationMs) != SL_RESULT_SUCCESS) {
        SLES_LOGE("decodeProgressCallback,GetDuration failed");
        return;
    }
    // Milliseconds to seconds, 2500 becoming 2.5. An unknown duration leaves the field alone for
    // decodeToPcm to fill in from the frame count.
    if (durationMs != SL_TIME_UNKNOWN) _result.duration = static_cast<float>(durationMs / 1000.0);

    struct Value {
        int index;
        int* field;
        const char* failure;
    };
    const Value values[] = {
        {_sampleRateKeyIndex, &_result.sampleRate, "%s GetValue _sampleRateKeyIndex failed"},
        {_numChannelsKeyIndex, &_result.numChannels, "%s GetValue _numChannelsKeyIndex failed"},
        {_bitsPerSampleKeyIndex, &_result.bitPerSample, "%s GetValue _bitsPerSampleKeyIndex failed"},
        {_containerSizeKeyIndex, &_result.containerSize, "%s GetValue _containerSizeKeyIndex failed"},
        {_channelMaskKeyIndex, &_result.channelMask, "%s GetValue _channelMaskKeyIndex failed"},
        {_endiannessKeyIndex, &_result.endianness, "%s GetValue _endiannessKeyIndex failed"},
    };
    MetadataItem item(static_cast<SLuint32>(sizeof(SLMetadataInfo) + sizeof(SLuint32)));
    for (const Value& value : values) {
        // The index is tested first because -1 cast to SLuint32 would ask for a huge item number.
        // A value shorter than four bytes is refused, since four are copied below.
        if (value.index < 0 ||
            (*_metaItf)->GetValue(_metaItf, static_cast<SLuint32>(value.index), item.size(), item.get()) !=
                SL_RESULT_SUCCESS ||
            item.get()->size < sizeof(SLuint32)) {
            __android_log_print(ANDROID_LOG_ERROR, kTag, value.failure, "queryAudioInfo");
            return;
        }
        SLuint32 number = 0;
        std::memcpy(&number, item.get()->data, sizeof(number));
        *value.field = static_cast<int>(number);
    }
    _isQueryAudioInfoSuccess = true;
}

// Takes the whole buffer, so the samples grow in steps of _bufferSize. Once the limit is hit
// _tooLarge stays set and later buffers are ignored, while playback runs on to its end.
void AudioDecoderSLES::appendBuffer(int index) {
    std::vector<char>& samples = *_result.samples;
    if (_tooLarge || samples.size() + _bufferSize > kMaxPcmBytes) {
        _tooLarge = true;
        return;
    }
    samples.insert(samples.end(), _buffers[index].begin(), _buffers[index].end());
}

void AudioDecoderSLES::decodeToPcmCallback(SLAndroidSimpleBufferQueueItf queue) {
    _isDecodingCallbackInvoked = true;
    if (++_callbackCount % 1000 == 0) {
        SLmillisecond position = 0;
        if ((*_playItf)->GetPosition(_playItf, &position) != SL_RESULT_SUCCESS) {
            SLES_LOGE("%s, GetPosition failed", "decodeToPcmCallback");
        }
    }
    // Copying comes before Enqueue: once the buffer is back in the queue the platform may
    // overwrite it.
    appendBuffer(_currentBufferIndex);
    if ((*queue)->Enqueue(queue, _buffers[_currentBufferIndex].data(), static_cast<SLuint32>(_bufferSize)) !=
        SL_RESULT_SUCCESS) {
        SLES_LOGE("%s, Enqueue failed", "decodeToPcmCallback");
    }
    // The queue returns buffers in the order they were enqueued, so the index cycles 0, 1, 2, 3, 0
    // in step with it.
    _currentBufferIndex = (_currentBufferIndex + 1) % kNumBuffers;
    if (!_isQueryAudioInfoSuccess) queryAudioInfo();
}

void AudioDecoderSLES::decodeProgressCallback(SLPlayItf, SLuint32 event) {
    if ((event & SL_PLAYEVENT_HEADATEND) == 0) return;
    // A very short source can end before a buffer callback has run. The format is then read here
    // and the four buffers are taken in order; parts the platform did not write still hold the
    // zeros from init.
    if (!_isDecodingCallbackInvoked) {
        queryAudioInfo();
        for (int i = 0; i < kNumBuffers; ++i) appendBuffer(i);
    }
    signalEos();
}

// A failed getter leaves the preset level of 0 and the underflow status, so it counts towards the
// error test below.
void AudioDecoderSLES::prefetchCallback(SLPrefetchStatusItf caller, SLuint32 event) {
    SLpermille level = 0;
    SLuint32 status = SL_PREFETCHSTATUS_UNDERFLOW;
    if ((*caller)->GetFillLevel(caller, &level) != SL_RESULT_SUCCESS) SLES_LOGE("GetFillLevel failed");
    if ((*caller)->GetPrefetchStatus(caller, &status) != SL_RESULT_SUCCESS)
        SLES_LOGE("GetPrefetchStatus failed");
    const SLuint32 both = SL_PREFETCHEVENT_STATUSCHANGE | SL_PREFETCHEVENT_FILLLEVELCHANGE;
    // An error shows as both events in one call with nothing buffered. A level change or an
    // underflow alone is part of normal prefetching and is ignored. signalEos wakes waitForEos in
    // case playback has already begun.
    if ((event & both) == both && level == 0 && status == SL_PREFETCHSTATUS_UNDERFLOW) {
        _prefetchError = true;
        signalEos();
    }
}

// Setting _eos under the lock keeps the wake-up from slipping between the waiter's test and its
// sleep. One notification is enough because only the decoding thread waits.
void AudioDecoderSLES::signalEos() {
    std::lock_guard<std::mutex> lock(_eosLock);
    _eos = true;
    _eosCondition.notify_one();
}

// The context is the decoder that runPlayer registered. It stays valid because the destructor
// destroys the player before the members go.
void AudioDecoderSLES::onBufferQueue(SLAndroidSimpleBufferQueueItf queue, void* context) {
    static_cast<AudioDecoderSLES*>(context)->decodeToPcmCallback(queue);
}

void AudioDecoderSLES::onPlayEvent(SLPlayItf caller, void* context, SLuint32 event) {
    static_cast<AudioDecoderSLES*>(context)->decodeProgressCallback(caller, event);
}

void AudioDecoderSLES::onPrefetchEvent(SLPrefetchStatusItf caller, void* context, SLuint32 event) {
    static_cast<AudioDecoderSLES*>(context)->prefetchCallback(caller, event);
}

}  // namespace internal

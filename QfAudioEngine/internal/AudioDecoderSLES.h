#pragma once

#include <sys/types.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "QfAudioEngine/internal/AudioDecoder.h"
#include "ndk/opensl_es.h"

namespace internal {

// Opens a file of the application package as a descriptor: the path relative to the package's assets,
// the start and length of its bytes in the descriptor's file. A descriptor below 1 when it cannot.
using FdGetterCallback = std::function<int(const std::string&, off_t* start, off_t* length)>;

// Any other format through the platform's OpenSL ES decoder: a player whose sink is a buffer queue that
// the platform fills with decoded PCM in the source's own format, which the metadata keys tell.
class AudioDecoderSLES : public AudioDecoder {
  public:
    using AudioDecoder::init;
    AudioDecoderSLES();
    ~AudioDecoderSLES() override;

    // Four buffers of bufferSizeInFrames * 4 bytes; false for a buffer size that is not positive or is
    // implausibly large.
    bool init(SLEngineItf engineItf, const std::string& url, int bufferSizeInFrames, int sampleRate,
              const FdGetterCallback& fdGetterCallback);

  protected:
    bool decodeToPcm() override;

  private:
    static constexpr int kNumBuffers = 4;

    static void onBufferQueue(SLAndroidSimpleBufferQueueItf queue, void* context);
    static void onPlayEvent(SLPlayItf caller, void* context, SLuint32 event);
    static void onPrefetchEvent(SLPrefetchStatusItf caller, void* context, SLuint32 event);

    // The device's callbacks, on its threads, one at a time for this decoder's player.
    void decodeToPcmCallback(SLAndroidSimpleBufferQueueItf queue);
    void decodeProgressCallback(SLPlayItf caller, SLuint32 event);
    void prefetchCallback(SLPrefetchStatusItf caller, SLuint32 event);

    // Creates and runs the player to the end of the source; false, logged, on any failure.
    bool runPlayer();
    // False when the platform stops delivering buffers before the end.
    bool waitForEos();
    void queryAudioInfo();
    void appendBuffer(int index);
    void signalEos();
    void destroyPlayer();
    bool findKeyIndices();

    SLEngineItf _engineItf = nullptr;
    SLObjectItf _playObj = nullptr;
    SLPlayItf _playItf = nullptr;
    SLAndroidSimpleBufferQueueItf _decBuffQueueItf = nullptr;
    SLPrefetchStatusItf _prefetchItf = nullptr;
    SLMetadataExtractionItf _metaItf = nullptr;

    int _numChannelsKeyIndex = -1;
    int _sampleRateKeyIndex = -1;
    int _bitsPerSampleKeyIndex = -1;
    int _containerSizeKeyIndex = -1;
    int _channelMaskKeyIndex = -1;
    int _endiannessKeyIndex = -1;

    std::mutex _eosLock;
    std::condition_variable _eosCondition;
    bool _eos = false;

    std::atomic<bool> _isDecodingCallbackInvoked{false};
    std::atomic<bool> _isQueryAudioInfoSuccess{false};
    std::atomic<bool> _prefetchError{false};
    // Set when the decoded data would pass kMaxPcmBytes: the rest is dropped and the decode fails.
    std::atomic<bool> _tooLarge{false};

    std::vector<char> _buffers[kNumBuffers];
    size_t _bufferSize = 0;
    int _currentBufferIndex = 0;
    std::atomic<unsigned> _callbackCount{0};

    int _bufferSizeInFrames = 0;
    int _assetFd = 0;
    FdGetterCallback _fdGetterCallback;
};

}  // namespace internal

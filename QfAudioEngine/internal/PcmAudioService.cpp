/*
 * Feeds an OpenSL ES buffer-queue player from the mixer controller. init() builds the player,
 * queues one buffer of silence and starts playback; from then on each finished buffer triggers
 * bufferQueueCallback(), and enqueue() answers with the next one, mixed sound or silence. That
 * chain keeps itself going, so a buffer is queued even when no track plays. The controller is
 * borrowed and is used from the callback.
 */
#include "QfAudioEngine/internal/PcmAudioService.h"

#include "QfAudioEngine/internal/AudioMixerController.h"
#include "ndk/android_log.h"

namespace internal {

namespace {
constexpr const char* kTag = "PcmAudioService";
}  // namespace

#define PCM_LOGE(...) __android_log_print(ANDROID_LOG_ERROR, kTag, __VA_ARGS__)

PcmAudioService::PcmAudioService(SLEngineItf engineItf, SLObjectItf outputMixObject)
    : engineItf(engineItf), outputMixObj(outputMixObject) {}

PcmAudioService::~PcmAudioService() {
    // Destroying the player ends every read of its queued buffers, the silence among them.
    if (playObj) (*playObj)->Destroy(playObj);
}

// Stops at the first step that fails and returns false. A player object already created stays in
// playObj for the destructor to destroy.
bool PcmAudioService::init(AudioMixerController* mixController, int channels, int rate, int bufferBytes) {
    controller = mixController;
    numChannels = channels;
    sampleRate = rate;
    bufferSizeInBytes = bufferBytes;

    SLDataLocator_AndroidSimpleBufferQueue queue = {SL_DATALOCATOR_ANDROIDSIMPLEBUFFERQUEUE, 2};
    // OpenSL ES takes the rate in millihertz, so 44100 Hz becomes 44100000. Sample and container
    // are both 16 bits wide, and one channel maps to the centre speaker, otherwise to front left
    // and right.
    SLDataFormat_PCM pcm = {
        SL_DATAFORMAT_PCM,
        static_cast<SLuint32>(channels),
        static_cast<SLuint32>(rate) * 1000,
        SL_PCMSAMPLEFORMAT_FIXED_16,
        SL_PCMSAMPLEFORMAT_FIXED_16,
        channels == 1 ? SL_SPEAKER_FRONT_CENTER : SL_SPEAKER_FRONT_LEFT | SL_SPEAKER_FRONT_RIGHT,
        SL_BYTEORDER_LITTLEENDIAN};
    SLDataSource source = {&queue, &pcm};
    SLDataLocator_OutputMix mix = {SL_DATALOCATOR_OUTPUTMIX, outputMixObj};
    SLDataSink sink = {&mix, nullptr};
    const SLInterfaceID ids[] = {SL_IID_PLAY, SL_IID_VOLUME, SL_IID_ANDROIDSIMPLEBUFFERQUEUE};
    const SLboolean required[] = {SL_BOOLEAN_TRUE, SL_BOOLEAN_TRUE, SL_BOOLEAN_TRUE};

    if ((*engineItf)->CreateAudioPlayer(engineItf, &playObj, &source, &sink, 3, ids, required) !=
        SL_RESULT_SUCCESS) {
        PCM_LOGE("CreateAudioPlayer failed");
        // Keeps the destructor from calling Destroy on an object that was not created.
        playObj = nullptr;
        return false;
    }
    // An OpenSL ES object has to be realized before its interfaces can be fetched, hence this
    // order; SL_BOOLEAN_FALSE makes the call synchronous.
    if ((*playObj)->Realize(playObj, SL_BOOLEAN_FALSE) != SL_RESULT_SUCCESS) {
        PCM_LOGE("Realize failed");
        return false;
    }
    if ((*playObj)->GetInterface(playObj, SL_IID_PLAY, &playItf) != SL_RESULT_SUCCESS) {
        PCM_LOGE("GetInterface SL_IID_PLAY failed");
        return false;
    }
    if ((*playObj)->GetInterface(playObj, SL_IID_VOLUME, &volumeItf) != SL_RESULT_SUCCESS) {
        PCM_LOGE("GetInterface SL_IID_VOLUME failed");
        return false;
    }
    if ((*playObj)->GetInterface(playObj, SL_IID_ANDROIDSIMPLEBUFFERQUEUE, &bufferQueueItf) !=
        SL_RESULT_SUCCESS) {
        PCM_LOGE("GetInterface SL_IID_ANDROIDSIMPLEBUFFERQUEUE failed");
        return false;
    }
    // Registered while the player is still stopped, as OpenSL ES requires, and before the first
    // buffer, so that buffer's completion is reported.
    if ((*bufferQueueItf)->RegisterCallback(bufferQueueItf, bufferQueueCallback, this) != SL_RESULT_SUCCESS) {
        PCM_LOGE("_bufferQueueItf RegisterCallback failed");
        return false;
    }
    // Must hold at least controller->currentSize() bytes, the amount each silent Enqueue reads
    // from it. The queue does not copy, so the vector must not be resized while a buffer is
    // queued.
    silence.assign(static_cast<size_t>(channels) * bufferBytes, 0);
    // Silence goes out a whole output buffer at a time, as mixed sound does.
    const SLuint32 silentSize = static_cast<SLuint32>(controller->currentSize());
    // Primes the chain: the callback fires when a buffer finishes, so without a first buffer
    // enqueue() would not be called.
    if ((*bufferQueueItf)->Enqueue(bufferQueueItf, silence.data(), silentSize) != SL_RESULT_SUCCESS) {
        PCM_LOGE("_bufferQueueItf Enqueue failed");
        return false;
    }
    if ((*playItf)->SetPlayState(playItf, SL_PLAYSTATE_PLAYING) != SL_RESULT_SUCCESS) {
        PCM_LOGE("SetPlayState failed");
        return false;
    }
    return true;
}

void PcmAudioService::bufferQueueCallback(SLAndroidSimpleBufferQueueItf, void* context) {
    static_cast<PcmAudioService*>(context)->enqueue();
}

// Runs on OpenSL ES's callback thread, once for each finished buffer. Mixing happens here, so its
// time counts against the playback of the next buffer.
void PcmAudioService::enqueue() {
    if (controller->hasPlayingTacks() && !controller->isPaused()) {
        controller->mixOneFrame();
        if ((*bufferQueueItf)
                ->Enqueue(bufferQueueItf, controller->current(),
                          static_cast<SLuint32>(controller->currentSize())) != SL_RESULT_SUCCESS)
            PCM_LOGE("enqueue failed!");
    } else {
        const SLuint32 size = static_cast<SLuint32>(controller->currentSize());
        if ((*bufferQueueItf)->Enqueue(bufferQueueItf, silence.data(), size) != SL_RESULT_SUCCESS)
            PCM_LOGE("enqueue silent data failed!");
    }
}

// A paused player consumes no buffers, so the callbacks cease as well, and the queued buffer waits
// for resume(). playItf is null until init() has fetched it; the call then only logs.
void PcmAudioService::pause() {
    if (!playItf || (*playItf)->SetPlayState(playItf, SL_PLAYSTATE_PAUSED) != SL_RESULT_SUCCESS)
        PCM_LOGE("PcmAudioService::pause failed");
}

void PcmAudioService::resume() {
    if (!playItf || (*playItf)->SetPlayState(playItf, SL_PLAYSTATE_PLAYING) != SL_RESULT_SUCCESS)
        PCM_LOGE("PcmAudioService::resume failed");
}

}  // namespace internal

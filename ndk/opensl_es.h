#pragma once

// The device's audio API, with the shapes of OpenSL ES 1.0.1 and its Android extensions: objects are
// realised, their interfaces are looked up by id, and every interface is a pointer to a pointer to a
// table of functions taking the interface itself first:
//
//     SLObjectItf engineObject;
//     slCreateEngine(&engineObject, 0, nullptr, 0, nullptr, nullptr);
//     (*engineObject)->Realize(engineObject, SL_BOOLEAN_FALSE);
//     SLEngineItf engine;
//     (*engineObject)->GetInterface(engineObject, SL_IID_ENGINE, &engine);
//     (*engine)->CreateOutputMix(engine, &outputMix, 0, nullptr, nullptr);
//
// Objects: the engine, the output mix and audio players. A player is one of
//   - a buffer-queue PCM player: source an Android simple buffer queue (SLDataFormat_PCM), sink the
//     output mix; interfaces play, volume, Android simple buffer queue;
//   - a streaming player: source a URI (an absolute path, or "file://" and a path) or an Android file
//     descriptor with offset and length (SLDataFormat_MIME), sink the output mix; interfaces play, seek,
//     volume, prefetch status, metadata extraction;
//   - a decoder: the same sources, sink an Android simple buffer queue; interfaces play, Android simple
//     buffer queue, prefetch status, metadata extraction. It fills the enqueued buffers with the source's
//     own format (16-bit, little endian, its own rate and channel count, whatever the sink's format says)
//     as fast as they are enqueued; the metadata keys ANDROID_KEY_PCMFORMAT_* tell that format.
//
// The output mix sums every player on it into the device (ndk/audio_device.h). Sources are prefetched
// (opened and parsed) when a player first leaves the stopped state; a source that cannot be opened or
// decoded is reported through the prefetch status: status underflow, fill level 0, and a callback with
// both SL_PREFETCHEVENT_STATUSCHANGE and SL_PREFETCHEVENT_FILLLEVELCHANGE. At the end of a source that
// does not loop, the player reports SL_PLAYEVENT_HEADATEND and is paused at the end; playing it again
// starts it from the beginning.
//
// Threads: every function may be called from any thread. Callbacks (buffer queue, play events, prefetch)
// never run on the caller's thread, nor inside the call that causes them: they arrive on the device's own
// threads (ndk::AudioDevice::onDeviceThread() is true there), one callback at a time per player. A player
// may be destroyed from inside its own callbacks; destroying it from another thread waits for a callback
// of it that is running to return.
//
// Not provided: asynchronous realisation (SL_RESULT_FEATURE_UNSUPPORTED), stereo position, key filters,
// LED, vibra, recorders, MIDI, 3D, and loops over anything but the whole source (as on Android). Object
// callbacks are accepted but never called (nothing is asynchronous, nothing is lost); priorities are
// kept and change nothing.

#include <cstdint>

extern "C" {

typedef int8_t SLint8;
typedef uint8_t SLuint8;
typedef int16_t SLint16;
typedef uint16_t SLuint16;
typedef int32_t SLint32;
typedef uint32_t SLuint32;
typedef int64_t SLAint64;
typedef SLuint32 SLboolean;
typedef SLuint8 SLchar;
typedef SLint16 SLmillibel;
typedef SLuint32 SLmillisecond;
typedef SLuint32 SLmilliHertz;
typedef SLint16 SLpermille;
typedef SLuint32 SLresult;

#define SL_BOOLEAN_FALSE ((SLboolean)0x00000000)
#define SL_BOOLEAN_TRUE ((SLboolean)0x00000001)

#define SL_MILLIBEL_MAX ((SLmillibel)0x7FFF)
#define SL_MILLIBEL_MIN ((SLmillibel)(-SL_MILLIBEL_MAX - 1))
#define SL_TIME_UNKNOWN ((SLuint32)0xFFFFFFFF)

#define SL_RESULT_SUCCESS ((SLuint32)0x00000000)
#define SL_RESULT_PRECONDITIONS_VIOLATED ((SLuint32)0x00000001)
#define SL_RESULT_PARAMETER_INVALID ((SLuint32)0x00000002)
#define SL_RESULT_MEMORY_FAILURE ((SLuint32)0x00000003)
#define SL_RESULT_RESOURCE_ERROR ((SLuint32)0x00000004)
#define SL_RESULT_RESOURCE_LOST ((SLuint32)0x00000005)
#define SL_RESULT_IO_ERROR ((SLuint32)0x00000006)
#define SL_RESULT_BUFFER_INSUFFICIENT ((SLuint32)0x00000007)
#define SL_RESULT_CONTENT_CORRUPTED ((SLuint32)0x00000008)
#define SL_RESULT_CONTENT_UNSUPPORTED ((SLuint32)0x00000009)
#define SL_RESULT_CONTENT_NOT_FOUND ((SLuint32)0x0000000A)
#define SL_RESULT_PERMISSION_DENIED ((SLuint32)0x0000000B)
#define SL_RESULT_FEATURE_UNSUPPORTED ((SLuint32)0x0000000C)
#define SL_RESULT_INTERNAL_ERROR ((SLuint32)0x0000000D)
#define SL_RESULT_UNKNOWN_ERROR ((SLuint32)0x0000000E)
#define SL_RESULT_OPERATION_ABORTED ((SLuint32)0x0000000F)
#define SL_RESULT_CONTROL_LOST ((SLuint32)0x00000010)

#define SL_OBJECT_STATE_UNREALIZED ((SLuint32)0x00000001)
#define SL_OBJECT_STATE_REALIZED ((SLuint32)0x00000002)
#define SL_OBJECT_STATE_SUSPENDED ((SLuint32)0x00000003)

// Interface ids are compared by address and by value.
struct SLInterfaceID_ {
    SLuint32 time_low;
    SLuint16 time_mid;
    SLuint16 time_hi_and_version;
    SLuint16 clock_seq;
    SLuint8 node[6];
};
typedef const struct SLInterfaceID_* SLInterfaceID;

extern const SLInterfaceID SL_IID_NULL;
extern const SLInterfaceID SL_IID_OBJECT;
extern const SLInterfaceID SL_IID_ENGINE;
extern const SLInterfaceID SL_IID_PLAY;
extern const SLInterfaceID SL_IID_SEEK;
extern const SLInterfaceID SL_IID_VOLUME;
extern const SLInterfaceID SL_IID_PREFETCHSTATUS;
extern const SLInterfaceID SL_IID_METADATAEXTRACTION;
extern const SLInterfaceID SL_IID_ANDROIDSIMPLEBUFFERQUEUE;

// ---- Objects --------------------------------------------------------------------------------------------

struct SLObjectItf_;
typedef const struct SLObjectItf_* const* SLObjectItf;

typedef void (*slObjectCallback)(SLObjectItf caller, const void* pContext, SLuint32 event, SLresult result,
                                 SLuint32 param, void* pInterface);

struct SLObjectItf_ {
    // Only synchronous realisation (async SL_BOOLEAN_FALSE); a second Realize violates preconditions.
    SLresult (*Realize)(SLObjectItf self, SLboolean async);
    SLresult (*Resume)(SLObjectItf self, SLboolean async);
    SLresult (*GetState)(SLObjectItf self, SLuint32* pState);
    // *pInterface receives the interface (an SLEngineItf, SLPlayItf, ...); the object must be realised.
    SLresult (*GetInterface)(SLObjectItf self, const SLInterfaceID iid, void* pInterface);
    SLresult (*RegisterCallback)(SLObjectItf self, slObjectCallback callback, void* pContext);
    void (*AbortAsyncOperation)(SLObjectItf self);
    // The handle and its interfaces are invalid afterwards.
    void (*Destroy)(SLObjectItf self);
    SLresult (*SetPriority)(SLObjectItf self, SLint32 priority, SLboolean preemptable);
    SLresult (*GetPriority)(SLObjectItf self, SLint32* pPriority, SLboolean* pPreemptable);
    SLresult (*SetLossOfControlInterfaces)(SLObjectItf self, SLint16 numInterfaces,
                                           SLInterfaceID* pInterfaceIDs, SLboolean enabled);
};

// ---- Data sources and sinks -----------------------------------------------------------------------------

#define SL_DATALOCATOR_URI ((SLuint32)0x00000001)
#define SL_DATALOCATOR_ADDRESS ((SLuint32)0x00000002)
#define SL_DATALOCATOR_IODEVICE ((SLuint32)0x00000003)
#define SL_DATALOCATOR_OUTPUTMIX ((SLuint32)0x00000004)
#define SL_DATALOCATOR_BUFFERQUEUE ((SLuint32)0x00000006)
#define SL_DATALOCATOR_ANDROIDFD ((SLuint32)0x800007BC)
#define SL_DATALOCATOR_ANDROIDSIMPLEBUFFERQUEUE ((SLuint32)0x800007BD)

// A length that means "to the end of the file".
#define SL_DATALOCATOR_ANDROIDFD_USE_FILE_SIZE ((SLAint64)0xFFFFFFFFFFFFFFFFll)

typedef struct SLDataLocator_URI_ {
    SLuint32 locatorType;
    SLchar* URI;
} SLDataLocator_URI;

typedef struct SLDataLocator_OutputMix_ {
    SLuint32 locatorType;
    SLObjectItf outputMix;
} SLDataLocator_OutputMix;

// The source is the bytes offset .. offset + length of the file open as fd. The player reads through a
// duplicate of fd, so the caller may close its own descriptor once the player is created.
typedef struct SLDataLocator_AndroidFD_ {
    SLuint32 locatorType;
    SLint32 fd;
    SLAint64 offset;
    SLAint64 length;
} SLDataLocator_AndroidFD;

typedef struct SLDataLocator_AndroidSimpleBufferQueue_ {
    SLuint32 locatorType;
    SLuint32 numBuffers;
} SLDataLocator_AndroidSimpleBufferQueue;

#define SL_DATAFORMAT_MIME ((SLuint32)0x00000001)
#define SL_DATAFORMAT_PCM ((SLuint32)0x00000002)

#define SL_CONTAINERTYPE_UNSPECIFIED ((SLuint32)0x00000001)

// The container is found from the bytes; mimeType may be null.
typedef struct SLDataFormat_MIME_ {
    SLuint32 formatType;
    SLchar* mimeType;
    SLuint32 containerType;
} SLDataFormat_MIME;

#define SL_SAMPLINGRATE_8 ((SLuint32)8000000)
#define SL_SAMPLINGRATE_11_025 ((SLuint32)11025000)
#define SL_SAMPLINGRATE_12 ((SLuint32)12000000)
#define SL_SAMPLINGRATE_16 ((SLuint32)16000000)
#define SL_SAMPLINGRATE_22_05 ((SLuint32)22050000)
#define SL_SAMPLINGRATE_24 ((SLuint32)24000000)
#define SL_SAMPLINGRATE_32 ((SLuint32)32000000)
#define SL_SAMPLINGRATE_44_1 ((SLuint32)44100000)
#define SL_SAMPLINGRATE_48 ((SLuint32)48000000)
#define SL_SAMPLINGRATE_64 ((SLuint32)64000000)
#define SL_SAMPLINGRATE_88_2 ((SLuint32)88200000)
#define SL_SAMPLINGRATE_96 ((SLuint32)96000000)
#define SL_SAMPLINGRATE_192 ((SLuint32)192000000)

#define SL_PCMSAMPLEFORMAT_FIXED_8 ((SLuint16)0x0008)
#define SL_PCMSAMPLEFORMAT_FIXED_16 ((SLuint16)0x0010)
#define SL_PCMSAMPLEFORMAT_FIXED_20 ((SLuint16)0x0014)
#define SL_PCMSAMPLEFORMAT_FIXED_24 ((SLuint16)0x0018)
#define SL_PCMSAMPLEFORMAT_FIXED_28 ((SLuint16)0x001C)
#define SL_PCMSAMPLEFORMAT_FIXED_32 ((SLuint16)0x0020)

#define SL_SPEAKER_FRONT_LEFT ((SLuint32)0x00000001)
#define SL_SPEAKER_FRONT_RIGHT ((SLuint32)0x00000002)
#define SL_SPEAKER_FRONT_CENTER ((SLuint32)0x00000004)

#define SL_BYTEORDER_BIGENDIAN ((SLuint32)0x00000001)
#define SL_BYTEORDER_LITTLEENDIAN ((SLuint32)0x00000002)

// samplesPerSec is in milliHertz (SL_SAMPLINGRATE_*). A buffer-queue player plays 8-bit (unsigned) or
// 16-bit little-endian samples in containers of the same size, one or two channels, 8 to 192 kHz.
typedef struct SLDataFormat_PCM_ {
    SLuint32 formatType;
    SLuint32 numChannels;
    SLuint32 samplesPerSec;
    SLuint32 bitsPerSample;
    SLuint32 containerSize;
    SLuint32 channelMask;
    SLuint32 endianness;
} SLDataFormat_PCM;

typedef struct SLDataSource_ {
    void* pLocator;
    void* pFormat;
} SLDataSource;

typedef struct SLDataSink_ {
    void* pLocator;
    void* pFormat;
} SLDataSink;

// ---- Engine ---------------------------------------------------------------------------------------------

#define SL_ENGINEOPTION_THREADSAFE ((SLuint32)0x00000001)
#define SL_ENGINEOPTION_LOSSOFCONTROL ((SLuint32)0x00000002)

typedef struct SLEngineOption_ {
    SLuint32 feature;
    SLuint32 data;
} SLEngineOption;

struct SLEngineItf_;
typedef const struct SLEngineItf_* const* SLEngineItf;

// Interfaces the caller asks for beyond the implicit ones (object, play): a required one the object
// cannot have fails the creation with SL_RESULT_FEATURE_UNSUPPORTED; one that is not required is just
// missing, and GetInterface answers SL_RESULT_FEATURE_UNSUPPORTED for it.
struct SLEngineItf_ {
    SLresult (*CreateAudioPlayer)(SLEngineItf self, SLObjectItf* pPlayer, SLDataSource* pAudioSrc,
                                  SLDataSink* pAudioSnk, SLuint32 numInterfaces,
                                  const SLInterfaceID* pInterfaceIds, const SLboolean* pInterfaceRequired);
    SLresult (*CreateOutputMix)(SLEngineItf self, SLObjectItf* pMix, SLuint32 numInterfaces,
                                const SLInterfaceID* pInterfaceIds, const SLboolean* pInterfaceRequired);
};

// Any number of engines may exist; all their output mixes feed the one device. Players and output mixes
// keep working when their engine is destroyed first.
SLresult slCreateEngine(SLObjectItf* pEngine, SLuint32 numOptions, const SLEngineOption* pEngineOptions,
                        SLuint32 numInterfaces, const SLInterfaceID* pInterfaceIds,
                        const SLboolean* pInterfaceRequired);

// ---- Play -----------------------------------------------------------------------------------------------

#define SL_PLAYSTATE_STOPPED ((SLuint32)0x00000001)
#define SL_PLAYSTATE_PAUSED ((SLuint32)0x00000002)
#define SL_PLAYSTATE_PLAYING ((SLuint32)0x00000003)

#define SL_PLAYEVENT_HEADATEND ((SLuint32)0x00000001)
#define SL_PLAYEVENT_HEADATMARKER ((SLuint32)0x00000002)
#define SL_PLAYEVENT_HEADATNEWPOS ((SLuint32)0x00000004)
#define SL_PLAYEVENT_HEADMOVING ((SLuint32)0x00000008)
#define SL_PLAYEVENT_HEADSTALLED ((SLuint32)0x00000010)

struct SLPlayItf_;
typedef const struct SLPlayItf_* const* SLPlayItf;

typedef void (*slPlayCallback)(SLPlayItf caller, void* pContext, SLuint32 event);

// Positions are those of the source, in milliseconds. Stopping moves the head to the start. Events are
// delivered only when their bit is in the callback events mask (0 at creation): head at end; head at
// marker, once each time the head passes the marker; head at new position, each time the head has moved
// by the update period (1000 ms at creation).
struct SLPlayItf_ {
    SLresult (*SetPlayState)(SLPlayItf self, SLuint32 state);
    SLresult (*GetPlayState)(SLPlayItf self, SLuint32* pState);
    // SL_TIME_UNKNOWN until the source is prefetched (always for a buffer-queue player).
    SLresult (*GetDuration)(SLPlayItf self, SLmillisecond* pMsec);
    SLresult (*GetPosition)(SLPlayItf self, SLmillisecond* pMsec);
    SLresult (*RegisterCallback)(SLPlayItf self, slPlayCallback callback, void* pContext);
    SLresult (*SetCallbackEventsMask)(SLPlayItf self, SLuint32 eventFlags);
    SLresult (*GetCallbackEventsMask)(SLPlayItf self, SLuint32* pEventFlags);
    SLresult (*SetMarkerPosition)(SLPlayItf self, SLmillisecond mSec);
    SLresult (*ClearMarkerPosition)(SLPlayItf self);
    SLresult (*GetMarkerPosition)(SLPlayItf self, SLmillisecond* pMsec);
    SLresult (*SetPositionUpdatePeriod)(SLPlayItf self, SLmillisecond mSec);
    SLresult (*GetPositionUpdatePeriod)(SLPlayItf self, SLmillisecond* pMsec);
};

// ---- Seek -----------------------------------------------------------------------------------------------

#define SL_SEEKMODE_FAST ((SLuint32)0x0001)
#define SL_SEEKMODE_ACCURATE ((SLuint32)0x0002)

struct SLSeekItf_;
typedef const struct SLSeekItf_* const* SLSeekItf;

// Both modes seek to the exact position. Loops cover the whole source only: start 0 and end
// SL_TIME_UNKNOWN (anything else is SL_RESULT_FEATURE_UNSUPPORTED); a looping source wraps without a gap
// and reports no head-at-end.
struct SLSeekItf_ {
    SLresult (*SetPosition)(SLSeekItf self, SLmillisecond pos, SLuint32 seekMode);
    SLresult (*SetLoop)(SLSeekItf self, SLboolean loopEnable, SLmillisecond startPos, SLmillisecond endPos);
    SLresult (*GetLoop)(SLSeekItf self, SLboolean* pLoopEnabled, SLmillisecond* pStartPos,
                        SLmillisecond* pEndPos);
};

// ---- Volume ---------------------------------------------------------------------------------------------

struct SLVolumeItf_;
typedef const struct SLVolumeItf_* const* SLVolumeItf;

// Levels in millibels, SL_MILLIBEL_MIN (silence) .. 0 (the maximum, unity gain): gain = 10^(level/2000).
struct SLVolumeItf_ {
    SLresult (*SetVolumeLevel)(SLVolumeItf self, SLmillibel level);
    SLresult (*GetVolumeLevel)(SLVolumeItf self, SLmillibel* pLevel);
    SLresult (*GetMaxVolumeLevel)(SLVolumeItf self, SLmillibel* pMaxLevel);
    SLresult (*SetMute)(SLVolumeItf self, SLboolean mute);
    SLresult (*GetMute)(SLVolumeItf self, SLboolean* pMute);
    SLresult (*EnableStereoPosition)(SLVolumeItf self, SLboolean enable);
    SLresult (*IsEnabledStereoPosition)(SLVolumeItf self, SLboolean* pEnable);
    SLresult (*SetStereoPosition)(SLVolumeItf self, SLpermille stereoPosition);
    SLresult (*GetStereoPosition)(SLVolumeItf self, SLpermille* pStereoPosition);
};

// ---- Prefetch status ------------------------------------------------------------------------------------

#define SL_PREFETCHSTATUS_UNDERFLOW ((SLuint32)0x00000001)
#define SL_PREFETCHSTATUS_SUFFICIENTDATA ((SLuint32)0x00000002)
#define SL_PREFETCHSTATUS_OVERFLOW ((SLuint32)0x00000003)

#define SL_PREFETCHEVENT_STATUSCHANGE ((SLuint32)0x00000001)
#define SL_PREFETCHEVENT_FILLLEVELCHANGE ((SLuint32)0x00000002)

struct SLPrefetchStatusItf_;
typedef const struct SLPrefetchStatusItf_* const* SLPrefetchStatusItf;

typedef void (*slPrefetchCallback)(SLPrefetchStatusItf caller, void* pContext, SLuint32 event);

// Underflow with fill level 0 until the source is prefetched, then sufficient data with 1000 (the source
// is read as it plays). The callback receives the changes that are in its events mask (0 at creation).
struct SLPrefetchStatusItf_ {
    SLresult (*GetPrefetchStatus)(SLPrefetchStatusItf self, SLuint32* pStatus);
    SLresult (*GetFillLevel)(SLPrefetchStatusItf self, SLpermille* pLevel);
    SLresult (*RegisterCallback)(SLPrefetchStatusItf self, slPrefetchCallback callback, void* pContext);
    SLresult (*SetCallbackEventsMask)(SLPrefetchStatusItf self, SLuint32 eventFlags);
    SLresult (*GetCallbackEventsMask)(SLPrefetchStatusItf self, SLuint32* pEventFlags);
    SLresult (*SetFillUpdatePeriod)(SLPrefetchStatusItf self, SLpermille period);
    SLresult (*GetFillUpdatePeriod)(SLPrefetchStatusItf self, SLpermille* pPeriod);
};

// ---- Metadata extraction --------------------------------------------------------------------------------

#define SL_CHARACTERENCODING_UNKNOWN ((SLuint32)0x00000000)
#define SL_CHARACTERENCODING_BINARY ((SLuint32)0x00000001)
#define SL_CHARACTERENCODING_ASCII ((SLuint32)0x00000002)

// One key or value: size is the size of data in bytes; the caller allocates the item with room for it.
typedef struct SLMetadataInfo_ {
    SLuint32 size;
    SLuint32 encoding;
    SLchar langCountry[16];
    SLuint8 data[1];
} SLMetadataInfo;

// The keys of the decoded PCM format, each an ASCII key (with its terminating zero) whose value is one
// SLuint32 (binary): channels, frames per second (Hz), bits per sample, container bits, the speaker mask
// (SL_SPEAKER_FRONT_CENTER for one channel, front left and right for two) and the byte order.
#define ANDROID_KEY_PCMFORMAT_NUMCHANNELS "AndroidPcmFormatNumChannels"
#define ANDROID_KEY_PCMFORMAT_SAMPLERATE "AndroidPcmFormatSampleRate"
#define ANDROID_KEY_PCMFORMAT_BITSPERSAMPLE "AndroidPcmFormatBitsPerSample"
#define ANDROID_KEY_PCMFORMAT_CONTAINERSIZE "AndroidPcmFormatContainerSize"
#define ANDROID_KEY_PCMFORMAT_CHANNELMASK "AndroidPcmFormatChannelMask"
#define ANDROID_KEY_PCMFORMAT_ENDIANNESS "AndroidPcmFormatEndianness"

struct SLMetadataExtractionItf_;
typedef const struct SLMetadataExtractionItf_* const* SLMetadataExtractionItf;

// No items until the source is prefetched; then the six ANDROID_KEY_PCMFORMAT_* items, in that order.
// Sizes are whole item sizes (the SLMetadataInfo header and the data); GetKey and GetValue fill the item
// given with the room keySize / valueSize says it has, and answer SL_RESULT_BUFFER_INSUFFICIENT, with
// the data cut, when that is too little.
struct SLMetadataExtractionItf_ {
    SLresult (*GetItemCount)(SLMetadataExtractionItf self, SLuint32* pItemCount);
    SLresult (*GetKeySize)(SLMetadataExtractionItf self, SLuint32 index, SLuint32* pKeySize);
    SLresult (*GetKey)(SLMetadataExtractionItf self, SLuint32 index, SLuint32 keySize, SLMetadataInfo* pKey);
    SLresult (*GetValueSize)(SLMetadataExtractionItf self, SLuint32 index, SLuint32* pValueSize);
    SLresult (*GetValue)(SLMetadataExtractionItf self, SLuint32 index, SLuint32 valueSize,
                         SLMetadataInfo* pValue);
    SLresult (*AddKeyFilter)(SLMetadataExtractionItf self, SLuint32 keySize, const void* pKey,
                             SLuint32 keyEncoding, const SLchar* pValueLangCountry, SLuint32 valueEncoding,
                             SLuint8 filterMask);
    SLresult (*ClearKeyFilter)(SLMetadataExtractionItf self);
};

// ---- Android simple buffer queue ------------------------------------------------------------------------

struct SLAndroidSimpleBufferQueueItf_;
typedef const struct SLAndroidSimpleBufferQueueItf_* const* SLAndroidSimpleBufferQueueItf;

typedef void (*slAndroidSimpleBufferQueueCallback)(SLAndroidSimpleBufferQueueItf caller, void* pContext);

// count: buffers in the queue; index: buffers completed since the player was created.
typedef struct SLAndroidSimpleBufferQueueState_ {
    SLuint32 count;
    SLuint32 index;
} SLAndroidSimpleBufferQueueState;

// The queue holds up to the locator's numBuffers buffers, owned by the caller until their callback: a
// player reads each buffer whole, a decoder fills each one whole (the last one of the source is filled
// with zeros after its end). The callback runs once per completed buffer, in order, and may enqueue.
struct SLAndroidSimpleBufferQueueItf_ {
    // SL_RESULT_BUFFER_INSUFFICIENT when the queue is full.
    SLresult (*Enqueue)(SLAndroidSimpleBufferQueueItf self, const void* pBuffer, SLuint32 size);
    // Drops the queued buffers without callbacks.
    SLresult (*Clear)(SLAndroidSimpleBufferQueueItf self);
    SLresult (*GetState)(SLAndroidSimpleBufferQueueItf self, SLAndroidSimpleBufferQueueState* pState);
    // Only while the player is stopped (SL_RESULT_PRECONDITIONS_VIOLATED otherwise), as on a device.
    SLresult (*RegisterCallback)(SLAndroidSimpleBufferQueueItf self,
                                 slAndroidSimpleBufferQueueCallback callback, void* pContext);
};

}  // extern "C"

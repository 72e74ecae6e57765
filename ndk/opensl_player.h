#pragma once

// What every audio player of the OpenSL-ES-shaped device has (ndk/opensl_es.h): its state, its
// interfaces and the delivery of its callbacks. The kinds of player build on it.

#include <cmath>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>

#include "ndk/audio_device_internal.h"
#include "ndk/opensl_object.h"

namespace ndk::sles {

// The format of a buffer-queue source.
struct PcmFormat {
    int channels = 2;
    int rate = 0;  // Hz
    int bits = 16;
    int frameBytes() const { return channels * bits / 8; }
};

// Where a streamed or decoded source comes from. The descriptor is ours: a duplicate of the caller's, or
// the file the URI names, opened at the prefetch.
struct Location {
    std::string path;  // empty for a descriptor
    int fd = -1;
    int64_t offset = 0;
    int64_t length = -1;

    Location() = default;
    ~Location();
    Location(const Location&) = delete;
    Location& operator=(const Location&) = delete;
    // Opens the path unless a descriptor is there; false with the reason in *error.
    bool openForReading(std::string* error);
};

// Where the opening and parsing of a streamed or decoded source stands.
enum class Prefetch { None, Pending, Ready, Failed };

constexpr SLuint32 kMetadataItems = 6;
// The metadata keys of a source whose format is known, in item order.
extern const char* const kMetadataKeys[kMetadataItems];

// The channel mask of a source with that many channels.
SLuint32 speakerMask(int channels);

extern const SLPlayItf_ kPlayVtbl;
extern const SLSeekItf_ kSeekVtbl;
extern const SLVolumeItf_ kVolumeVtbl;
extern const SLPrefetchStatusItf_ kPrefetchVtbl;
extern const SLMetadataExtractionItf_ kMetadataVtbl;
extern const SLAndroidSimpleBufferQueueItf_ kQueueVtbl;

// What every player has. Its state is guarded by `_m`: the device lock for players on an output mix,
// a decoder's own mutex for a decoder.
class Player : public Object {
  public:
    enum Explicit : unsigned { kSeek = 1, kPrefetch = 2, kMetadata = 4, kQueue = 8 };

    Player(std::mutex& m, unsigned exposed);

    SLPlayItf playItf() { return &_play.vtbl; }
    SLPrefetchStatusItf prefetchItf() { return &_prefetch.vtbl; }
    SLAndroidSimpleBufferQueueItf queueItf() { return &_queue.vtbl; }

    // ---- under _m ----
    std::mutex& _m;
    bool _destroyed = false;
    SLuint32 _playState = SL_PLAYSTATE_STOPPED;
    slPlayCallback _playCallback = nullptr;
    void* _playContext = nullptr;
    SLuint32 _eventMask = 0;
    bool _markerSet = false;
    SLmillisecond _marker = 0;
    SLmillisecond _updatePeriod = 1000;
    SLmillibel _level = 0;
    bool _mute = false;
    bool _loop = false;
    Prefetch _prefetchState = Prefetch::None;
    SLuint32 _prefetchStatus = SL_PREFETCHSTATUS_UNDERFLOW;
    SLpermille _fillLevel = 0;
    slPrefetchCallback _prefetchCallback = nullptr;
    void* _prefetchContext = nullptr;
    SLuint32 _prefetchMask = 0;
    SLpermille _fillUpdatePeriod = 100;
    int64_t _durationMs = -1;
    bool _formatKnown = false;
    SLuint32 _metadataValues[kMetadataItems] = {};

    struct Buffer {
        unsigned char* data;
        SLuint32 size;
    };
    SLuint32 _queueCapacity = 0;
    std::deque<Buffer> _buffers;
    SLuint32 _completed = 0;
    uint64_t _queueGeneration = 0;  // changes on Clear
    slAndroidSimpleBufferQueueCallback _queueCallback = nullptr;
    void* _queueContext = nullptr;

    detail::CallbackGate _gate;

    virtual SLresult setPlayStateLocked(SLuint32 state) = 0;
    virtual int64_t positionMsLocked() = 0;
    virtual SLresult seekLocked(SLmillisecond) { return SL_RESULT_FEATURE_UNSUPPORTED; }
    virtual void queueChangedLocked() {}

    float gainLocked() const {
        if (_mute || _level <= SL_MILLIBEL_MIN) return 0.0f;
        return static_cast<float>(std::pow(10.0, _level / 2000.0));
    }

    // The marker and new-position events of a head move from `before` to `after` (ms), by the mask.
    SLuint32 headEventsLocked(int64_t before, int64_t after) const;
    // The source's format is known: the metadata items tell it from now on.
    void setFormatLocked(int channels, int rate);

    // ---- callbacks: on a device thread, without _m ----
    void deliverPlayEvents(SLuint32 events);
    void deliverPrefetch(SLuint32 events);

    // Completes the front buffer and calls back with the lock released.
    void completeFrontLocked(std::unique_lock<std::mutex>& lock);

  protected:
    const void* findInterface(SLInterfaceID iid) override;

  public:
    const unsigned _exposed;  // the explicit interfaces asked for

  private:
    ItfHandle<SLPlayItf_> _play;
    ItfHandle<SLSeekItf_> _seek;
    ItfHandle<SLVolumeItf_> _volume;
    ItfHandle<SLPrefetchStatusItf_> _prefetch;
    ItfHandle<SLMetadataExtractionItf_> _metadata;
    ItfHandle<SLAndroidSimpleBufferQueueItf_> _queue;
};

template <class Vtbl>
Player* playerOf(const Vtbl* const* self) {
    return static_cast<Player*>(ownerOf(self));
}

}  // namespace ndk::sles

#include "ndk/opensl_es.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstddef>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "ndk/audio_device_internal.h"
#include "ndk/media_source.h"

namespace {

// Our own ids: only their identity matters.
const SLInterfaceID_ kInterfaceIds[] = {
    {0x00000000, 0x0000, 0x0000, 0x0000, {0x00, 0x00, 0x00, 0x00, 0x00, 0x00}},  // null
    {0x7f2c1a00, 0x51d3, 0x4e0b, 0x9a41, {0x71, 0x66, 0x61, 0x75, 0x64, 0x01}},  // object
    {0x7f2c1a01, 0x51d3, 0x4e0b, 0x9a41, {0x71, 0x66, 0x61, 0x75, 0x64, 0x02}},  // engine
    {0x7f2c1a02, 0x51d3, 0x4e0b, 0x9a41, {0x71, 0x66, 0x61, 0x75, 0x64, 0x03}},  // play
    {0x7f2c1a03, 0x51d3, 0x4e0b, 0x9a41, {0x71, 0x66, 0x61, 0x75, 0x64, 0x04}},  // seek
    {0x7f2c1a04, 0x51d3, 0x4e0b, 0x9a41, {0x71, 0x66, 0x61, 0x75, 0x64, 0x05}},  // volume
    {0x7f2c1a05, 0x51d3, 0x4e0b, 0x9a41, {0x71, 0x66, 0x61, 0x75, 0x64, 0x06}},  // prefetch status
    {0x7f2c1a06, 0x51d3, 0x4e0b, 0x9a41, {0x71, 0x66, 0x61, 0x75, 0x64, 0x07}},  // metadata extraction
    {0x7f2c1a07,
     0x51d3,
     0x4e0b,
     0x9a41,
     {0x71, 0x66, 0x61, 0x75, 0x64, 0x08}},  // Android simple buffer queue
};

}  // namespace

extern "C" {
const SLInterfaceID SL_IID_NULL = &kInterfaceIds[0];
const SLInterfaceID SL_IID_OBJECT = &kInterfaceIds[1];
const SLInterfaceID SL_IID_ENGINE = &kInterfaceIds[2];
const SLInterfaceID SL_IID_PLAY = &kInterfaceIds[3];
const SLInterfaceID SL_IID_SEEK = &kInterfaceIds[4];
const SLInterfaceID SL_IID_VOLUME = &kInterfaceIds[5];
const SLInterfaceID SL_IID_PREFETCHSTATUS = &kInterfaceIds[6];
const SLInterfaceID SL_IID_METADATAEXTRACTION = &kInterfaceIds[7];
const SLInterfaceID SL_IID_ANDROIDSIMPLEBUFFERQUEUE = &kInterfaceIds[8];
}

namespace {

using ndk::detail::CallbackGate;
using ndk::detail::Device;
using ndk::detail::MediaSource;
using ndk::detail::MixSource;

bool sameId(SLInterfaceID a, SLInterfaceID b) {
    return a == b || (a && b && std::memcmp(a, b, sizeof(SLInterfaceID_)) == 0);
}

// Copies an interface or object handle into the caller's variable of whatever interface type.
template <class T>
void storeHandle(void* out, T handle) {
    const void* value = handle;
    std::memcpy(out, &value, sizeof value);
}

// ---- Objects --------------------------------------------------------------------------------------------

class Object;

// A handle is the address of the table pointer, the first member of a standard-layout record that also
// names the object.
struct ObjectHandle {
    const SLObjectItf_* vtbl;
    Object* owner;
};

template <class Vtbl>
struct ItfHandle {
    const Vtbl* vtbl;
    Object* owner;
};

template <class Vtbl>
Object* ownerOf(const Vtbl* const* self) {
    return reinterpret_cast<const ItfHandle<Vtbl>*>(self)->owner;
}

extern const SLObjectItf_ kObjectVtbl;

class Object : public std::enable_shared_from_this<Object> {
  public:
    enum class Kind { Engine, OutputMix, Player };

    explicit Object(Kind kind) : kind(kind) { _handle = {&kObjectVtbl, this}; }
    virtual ~Object() = default;
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;

    SLObjectItf itf() { return &_handle.vtbl; }
    bool realized() const { return _realized.load(); }

    SLresult realize() {
        std::lock_guard<std::mutex> lock(_realizeMutex);
        if (_realized || _destroying) return SL_RESULT_PRECONDITIONS_VIOLATED;
        const SLresult result = onRealize();
        if (result == SL_RESULT_SUCCESS) _realized = true;
        return result;
    }

    SLresult getInterface(SLInterfaceID iid, void* out) {
        if (!iid || !out) return SL_RESULT_PARAMETER_INVALID;
        if (!_realized) return SL_RESULT_PRECONDITIONS_VIOLATED;
        if (sameId(iid, SL_IID_OBJECT)) {
            storeHandle(out, itf());
            return SL_RESULT_SUCCESS;
        }
        const void* handle = findInterface(iid);
        if (!handle) return SL_RESULT_FEATURE_UNSUPPORTED;
        storeHandle(out, handle);
        return SL_RESULT_SUCCESS;
    }

    void destroy();

    const Kind kind;
    SLint32 priority = 0;
    SLboolean preemptable = SL_BOOLEAN_FALSE;

  protected:
    virtual SLresult onRealize() { return SL_RESULT_SUCCESS; }
    virtual const void* findInterface(SLInterfaceID iid) = 0;
    // Before the object leaves the registry; its handles are invalid for the caller afterwards.
    virtual void onDestroy() {}

  private:
    ObjectHandle _handle;
    std::mutex _realizeMutex;
    std::atomic<bool> _realized{false};
    bool _destroying = false;
};

// Every live object by its handle; holding the only owning reference the caller has.
struct Registry {
    std::mutex mutex;
    std::unordered_map<const void*, std::shared_ptr<Object>> objects;
};

Registry& registry() {
    static Registry* r = new Registry;  // never destroyed: device threads may hold objects at exit
    return *r;
}

void registerObject(const std::shared_ptr<Object>& object) {
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.objects[object->itf()] = object;
}

// The live object behind a handle found in caller data, which may be anything.
std::shared_ptr<Object> lookupObject(const void* handle) {
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    auto it = r.objects.find(handle);
    return it == r.objects.end() ? nullptr : it->second;
}

void Object::destroy() {
    {
        std::lock_guard<std::mutex> lock(_realizeMutex);
        if (_destroying) return;
        _destroying = true;
    }
    onDestroy();
    std::shared_ptr<Object> keep;  // released after the registry's lock
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    auto it = r.objects.find(itf());
    if (it != r.objects.end()) {
        keep = std::move(it->second);
        r.objects.erase(it);
    }
}

Object* objectOf(SLObjectItf self) {
    return reinterpret_cast<const ObjectHandle*>(self)->owner;
}

SLresult objRealize(SLObjectItf self, SLboolean async) {
    if (!self) return SL_RESULT_PARAMETER_INVALID;
    if (async) return SL_RESULT_FEATURE_UNSUPPORTED;
    return objectOf(self)->realize();
}

SLresult objResume(SLObjectItf self, SLboolean) {
    if (!self) return SL_RESULT_PARAMETER_INVALID;
    return SL_RESULT_PRECONDITIONS_VIOLATED;  // nothing is ever suspended
}

SLresult objGetState(SLObjectItf self, SLuint32* pState) {
    if (!self || !pState) return SL_RESULT_PARAMETER_INVALID;
    *pState = objectOf(self)->realized() ? SL_OBJECT_STATE_REALIZED : SL_OBJECT_STATE_UNREALIZED;
    return SL_RESULT_SUCCESS;
}

SLresult objGetInterface(SLObjectItf self, const SLInterfaceID iid, void* pInterface) {
    if (!self) return SL_RESULT_PARAMETER_INVALID;
    return objectOf(self)->getInterface(iid, pInterface);
}

// Object callbacks report asynchronous work and losses of control, neither of which happens here.
SLresult objRegisterCallback(SLObjectItf self, slObjectCallback, void*) {
    return self ? SL_RESULT_SUCCESS : SL_RESULT_PARAMETER_INVALID;
}

void objAbortAsyncOperation(SLObjectItf) {}

void objDestroy(SLObjectItf self) {
    if (self) objectOf(self)->destroy();
}

SLresult objSetPriority(SLObjectItf self, SLint32 priority, SLboolean preemptable) {
    if (!self) return SL_RESULT_PARAMETER_INVALID;
    objectOf(self)->priority = priority;
    objectOf(self)->preemptable = preemptable;
    return SL_RESULT_SUCCESS;
}

SLresult objGetPriority(SLObjectItf self, SLint32* pPriority, SLboolean* pPreemptable) {
    if (!self || !pPriority || !pPreemptable) return SL_RESULT_PARAMETER_INVALID;
    *pPriority = objectOf(self)->priority;
    *pPreemptable = objectOf(self)->preemptable;
    return SL_RESULT_SUCCESS;
}

SLresult objSetLossOfControlInterfaces(SLObjectItf self, SLint16, SLInterfaceID*, SLboolean) {
    return self ? SL_RESULT_SUCCESS : SL_RESULT_PARAMETER_INVALID;
}

const SLObjectItf_ kObjectVtbl = {
    objRealize,          objResume,
    objGetState,         objGetInterface,
    objRegisterCallback, objAbortAsyncOperation,
    objDestroy,          objSetPriority,
    objGetPriority,      objSetLossOfControlInterfaces,
};

// The interfaces asked for at creation: false (with *result set) when a required one is missing.
// `supported` tells which ids the object can have beyond its implicit ones.
bool checkInterfaces(SLuint32 count, const SLInterfaceID* ids, const SLboolean* required,
                     const std::function<bool(SLInterfaceID)>& supported, SLresult* result) {
    if (count > 0 && (!ids || !required)) {
        *result = SL_RESULT_PARAMETER_INVALID;
        return false;
    }
    for (SLuint32 i = 0; i < count; ++i) {
        if (!ids[i]) {
            *result = SL_RESULT_PARAMETER_INVALID;
            return false;
        }
        if (!supported(ids[i]) && required[i]) {
            *result = SL_RESULT_FEATURE_UNSUPPORTED;
            return false;
        }
    }
    return true;
}

// ---- Output mix -----------------------------------------------------------------------------------------

class OutputMix final : public Object {
  public:
    OutputMix() : Object(Kind::OutputMix) {}

  protected:
    SLresult onRealize() override {
        return Device::instance().addOutputMix(this) ? SL_RESULT_SUCCESS : SL_RESULT_RESOURCE_ERROR;
    }
    const void* findInterface(SLInterfaceID) override { return nullptr; }
    void onDestroy() override {
        if (realized()) Device::instance().removeOutputMix(this);
    }
};

// ---- Players --------------------------------------------------------------------------------------------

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

    ~Location() {
        if (fd >= 0) ::close(fd);
    }
    bool openForReading(std::string* error) {
        if (fd >= 0) return true;
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            *error = "cannot open " + path + ": " + std::strerror(errno);
            return false;
        }
        return true;
    }
};

enum class Prefetch { None, Pending, Ready, Failed };

constexpr SLuint32 kMetadataItems = 6;
const char* const kMetadataKeys[kMetadataItems] = {
    ANDROID_KEY_PCMFORMAT_NUMCHANNELS,   ANDROID_KEY_PCMFORMAT_SAMPLERATE,
    ANDROID_KEY_PCMFORMAT_BITSPERSAMPLE, ANDROID_KEY_PCMFORMAT_CONTAINERSIZE,
    ANDROID_KEY_PCMFORMAT_CHANNELMASK,   ANDROID_KEY_PCMFORMAT_ENDIANNESS,
};

SLuint32 speakerMask(int channels) {
    if (channels == 1) return SL_SPEAKER_FRONT_CENTER;
    if (channels == 2) return SL_SPEAKER_FRONT_LEFT | SL_SPEAKER_FRONT_RIGHT;
    return channels >= 32 ? 0xFFFFFFFFu : (1u << channels) - 1;
}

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

    Player(std::mutex& m, unsigned exposed) : Object(Kind::Player), _m(m), _exposed(exposed) {
        _play = {&kPlayVtbl, this};
        _seek = {&kSeekVtbl, this};
        _volume = {&kVolumeVtbl, this};
        _prefetch = {&kPrefetchVtbl, this};
        _metadata = {&kMetadataVtbl, this};
        _queue = {&kQueueVtbl, this};
    }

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

    CallbackGate _gate;

    virtual SLresult setPlayStateLocked(SLuint32 state) = 0;
    virtual int64_t positionMsLocked() = 0;
    virtual SLresult seekLocked(SLmillisecond) { return SL_RESULT_FEATURE_UNSUPPORTED; }
    virtual void queueChangedLocked() {}

    float gainLocked() const {
        if (_mute || _level <= SL_MILLIBEL_MIN) return 0.0f;
        return static_cast<float>(std::pow(10.0, _level / 2000.0));
    }

    // The marker and new-position events of a head move from `before` to `after` (ms), by the mask.
    SLuint32 headEventsLocked(int64_t before, int64_t after) const {
        SLuint32 events = 0;
        if (_markerSet && before < static_cast<int64_t>(_marker) && static_cast<int64_t>(_marker) <= after)
            events |= SL_PLAYEVENT_HEADATMARKER;
        if (_updatePeriod > 0 && before >= 0 && after / _updatePeriod > before / _updatePeriod)
            events |= SL_PLAYEVENT_HEADATNEWPOS;
        return events & _eventMask;
    }

    void setFormatLocked(int channels, int rate) {
        _formatKnown = true;
        const SLuint32 values[kMetadataItems] = {
            static_cast<SLuint32>(channels), static_cast<SLuint32>(rate), 16, 16,
            speakerMask(channels),           SL_BYTEORDER_LITTLEENDIAN};
        std::copy(values, values + kMetadataItems, _metadataValues);
    }

    // ---- callbacks: on a device thread, without _m ----
    void deliverPlayEvents(SLuint32 events) {
        for (SLuint32 bit : {SL_PLAYEVENT_HEADATMARKER, SL_PLAYEVENT_HEADATNEWPOS, SL_PLAYEVENT_HEADATEND}) {
            if (!(events & bit)) continue;
            slPlayCallback callback;
            void* context;
            {
                std::lock_guard<std::mutex> lock(_m);
                if (_destroyed || !(_eventMask & bit)) continue;
                callback = _playCallback;
                context = _playContext;
            }
            if (!callback || !_gate.enter()) continue;
            callback(playItf(), context, bit);
            _gate.leave();
        }
    }

    void deliverPrefetch(SLuint32 events) {
        slPrefetchCallback callback;
        void* context;
        {
            std::lock_guard<std::mutex> lock(_m);
            events &= _prefetchMask;
            if (_destroyed || !events) return;
            callback = _prefetchCallback;
            context = _prefetchContext;
        }
        if (!callback || !_gate.enter()) return;
        callback(prefetchItf(), context, events);
        _gate.leave();
    }

    // Completes the front buffer and calls back with the lock released.
    void completeFrontLocked(std::unique_lock<std::mutex>& lock) {
        _buffers.pop_front();
        ++_completed;
        auto callback = _queueCallback;
        void* context = _queueContext;
        if (!callback || !_gate.enter()) return;
        lock.unlock();
        callback(queueItf(), context);
        _gate.leave();
        lock.lock();
    }

  protected:
    const void* findInterface(SLInterfaceID iid) override {
        if (sameId(iid, SL_IID_PLAY)) return &_play.vtbl;
        if (sameId(iid, SL_IID_VOLUME)) return &_volume.vtbl;
        if (sameId(iid, SL_IID_SEEK) && (_exposed & kSeek)) return &_seek.vtbl;
        if (sameId(iid, SL_IID_PREFETCHSTATUS) && (_exposed & kPrefetch)) return &_prefetch.vtbl;
        if (sameId(iid, SL_IID_METADATAEXTRACTION) && (_exposed & kMetadata)) return &_metadata.vtbl;
        if (sameId(iid, SL_IID_ANDROIDSIMPLEBUFFERQUEUE) && (_exposed & kQueue)) return &_queue.vtbl;
        return nullptr;
    }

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

// ---- Buffer-queue PCM player ----------------------------------------------------------------------------

class BufferQueuePlayer final : public Player, public MixSource {
  public:
    BufferQueuePlayer(const PcmFormat& format, SLuint32 capacity, std::shared_ptr<Object> mix,
                      unsigned exposed)
        : Player(Device::instance().mutex(), exposed), _format(format), _mix(std::move(mix)) {
        _queueCapacity = capacity;
        _deviceRate = Device::instance().sampleRate();
    }

    SLresult setPlayStateLocked(SLuint32 state) override {
        if (state == SL_PLAYSTATE_STOPPED) {
            _consumedFrames = 0;
            _primed = false;
            _phase = 0;
        }
        _playState = state;
        return SL_RESULT_SUCCESS;
    }

    int64_t positionMsLocked() override {
        return static_cast<int64_t>(_consumedFrames * 1000 / _format.rate);
    }

    void render(float* mix, int frames, std::unique_lock<std::mutex>& lock) override {
        const int64_t before = positionMsLocked();
        int produced = 0;
        int emptyBuffers = 0;  // buffers too small for one frame, against a callback that only sends such
        while (produced < frames && !_destroyed && _playState == SL_PLAYSTATE_PLAYING && emptyBuffers < 64) {
            if (_format.rate == _deviceRate) {
                if (_buffers.empty()) break;  // underrun: the rest is silence
                const Buffer& b = _buffers.front();
                const SLuint32 frameBytes = static_cast<SLuint32>(_format.frameBytes());
                const int available = static_cast<int>((b.size - _frontPos) / frameBytes);
                const int n = std::min(frames - produced, available);
                const float gain = gainLocked();
                for (int i = 0; i < n; ++i) {
                    float frame[2] = {0.0f, 0.0f};
                    readFrame(b.data + _frontPos + static_cast<size_t>(i) * frameBytes, frame);
                    mix[(produced + i) * 2] += frame[0] * gain;
                    mix[(produced + i) * 2 + 1] += frame[1] * gain;
                }
                _frontPos += static_cast<SLuint32>(n) * frameBytes;
                _consumedFrames += static_cast<uint64_t>(n);
                produced += n;
                if (n == 0) ++emptyBuffers;
                if (b.size - _frontPos < frameBytes) {
                    _frontPos = 0;
                    completeFrontLocked(lock);
                }
            } else {
                // Linear interpolation between the two source frames around the output instant.
                bool underrun = false;
                while (!_primed || _phase >= 1.0) {
                    float frame[2] = {0.0f, 0.0f};
                    if (!pullFrame(frame, lock)) {
                        underrun = true;
                        break;
                    }
                    if (!_primed) {
                        _f1[0] = frame[0];
                        _f1[1] = frame[1];
                        _primed = true;
                        _phase = 1.0;
                        continue;
                    }
                    _f0[0] = _f1[0];
                    _f0[1] = _f1[1];
                    _f1[0] = frame[0];
                    _f1[1] = frame[1];
                    _phase -= 1.0;
                }
                if (underrun || _destroyed || _playState != SL_PLAYSTATE_PLAYING) break;
                const float gain = gainLocked();
                const float t = static_cast<float>(_phase);
                mix[produced * 2] += (_f0[0] + (_f1[0] - _f0[0]) * t) * gain;
                mix[produced * 2 + 1] += (_f0[1] + (_f1[1] - _f0[1]) * t) * gain;
                _phase += static_cast<double>(_format.rate) / _deviceRate;
                ++produced;
            }
        }
        if (_destroyed) return;
        const SLuint32 events = headEventsLocked(before, positionMsLocked());
        if (events) {
            auto self = std::static_pointer_cast<BufferQueuePlayer>(shared_from_this());
            Device::instance().deliverAfterRender([self, events] { self->deliverPlayEvents(events); });
        }
    }

    void detachLocked() {
        _destroyed = true;
        Device::instance().removeSource(this);
    }

  protected:
    SLresult onRealize() override {
        auto mix = lookupObject(_mix->itf());
        if (!mix || !mix->realized()) return SL_RESULT_PRECONDITIONS_VIOLATED;
        std::lock_guard<std::mutex> lock(_m);
        auto self = std::static_pointer_cast<BufferQueuePlayer>(shared_from_this());
        Device::instance().addSource(std::shared_ptr<MixSource>(self, static_cast<MixSource*>(self.get())),
                                     _mix.get());
        return SL_RESULT_SUCCESS;
    }
    void onDestroy() override {
        {
            std::lock_guard<std::mutex> lock(_m);
            detachLocked();
        }
        _gate.close();
    }

  private:
    void readFrame(const unsigned char* p, float out[2]) const {
        for (int c = 0; c < _format.channels; ++c) {
            float v;
            if (_format.bits == 8) {
                v = static_cast<float>((static_cast<int>(p[c]) - 128) * 256);
            } else {
                v = static_cast<float>(static_cast<int16_t>(p[c * 2] | p[c * 2 + 1] << 8));
            }
            out[c] = v;
        }
        if (_format.channels == 1) out[1] = out[0];
    }

    bool pullFrame(float out[2], std::unique_lock<std::mutex>& lock) {
        if (_buffers.empty()) return false;
        const Buffer& b = _buffers.front();
        const SLuint32 frameBytes = static_cast<SLuint32>(_format.frameBytes());
        if (b.size - _frontPos >= frameBytes) {
            readFrame(b.data + _frontPos, out);
            _frontPos += frameBytes;
            ++_consumedFrames;
        } else {
            out[0] = out[1] = 0.0f;
        }
        if (b.size - _frontPos < frameBytes) {
            _frontPos = 0;
            completeFrontLocked(lock);
        }
        return true;
    }

    const PcmFormat _format;
    const std::shared_ptr<Object> _mix;
    int _deviceRate;
    SLuint32 _frontPos = 0;
    uint64_t _consumedFrames = 0;
    bool _primed = false;
    double _phase = 0;
    float _f0[2] = {0, 0};
    float _f1[2] = {0, 0};
};

// ---- Streaming player -----------------------------------------------------------------------------------

class StreamPlayer final : public Player, public MixSource {
  public:
    StreamPlayer(std::unique_ptr<Location> location, std::shared_ptr<Object> mix, unsigned exposed)
        : Player(Device::instance().mutex(), exposed), _location(std::move(location)), _mix(std::move(mix)) {
        _deviceRate = Device::instance().sampleRate();
    }

    SLresult setPlayStateLocked(SLuint32 state) override {
        if (state == SL_PLAYSTATE_STOPPED) {
            _pendingSeekMs = 0;
            _headFrames = 0;
            _atEnd = false;
        } else if (state == SL_PLAYSTATE_PLAYING && _atEnd) {
            _pendingSeekMs = 0;
            _headFrames = 0;
            _atEnd = false;
        }
        _playState = state;
        if (state != SL_PLAYSTATE_STOPPED && _prefetchState == Prefetch::None) {
            _prefetchState = Prefetch::Pending;
            auto self = std::static_pointer_cast<StreamPlayer>(shared_from_this());
            Device::instance().post([self] { self->prefetch(); });
        }
        return SL_RESULT_SUCCESS;
    }

    int64_t positionMsLocked() override {
        if (_pendingSeekMs >= 0) return _pendingSeekMs;
        return static_cast<int64_t>(_headFrames * 1000 / static_cast<uint64_t>(_deviceRate));
    }

    SLresult seekLocked(SLmillisecond ms) override {
        int64_t target = ms;
        if (_durationMs >= 0) target = std::min(target, _durationMs);
        _pendingSeekMs = target;
        _headFrames = static_cast<uint64_t>(target) * static_cast<uint64_t>(_deviceRate) / 1000;
        _atEnd = false;
        return SL_RESULT_SUCCESS;
    }

    void render(float* mix, int frames, std::unique_lock<std::mutex>&) override {
        if (_destroyed || _playState != SL_PLAYSTATE_PLAYING || _prefetchState != Prefetch::Ready) return;
        if (_pendingSeekMs >= 0) {
            _source->seek(_pendingSeekMs);
            _pendingSeekMs = -1;
        }
        const int64_t before = positionMsLocked();
        int64_t wrapAt = -1;
        const float gain = gainLocked();
        _scratch.resize(static_cast<size_t>(frames) * 2);
        int produced = 0;
        bool justWrapped = false;
        bool ended = false;
        while (produced < frames) {
            const int n = _source->read(_scratch.data(), frames - produced);
            if (n > 0) {
                for (int i = 0; i < n * 2; ++i) mix[produced * 2 + i] += _scratch[i] * gain;
                produced += n;
                _headFrames += static_cast<uint64_t>(n);
                justWrapped = false;
                continue;
            }
            if (_loop && !justWrapped) {  // a source that gives nothing after a wrap has nothing to loop
                wrapAt = positionMsLocked();
                _source->seek(0);
                _headFrames = 0;
                justWrapped = true;
                continue;
            }
            ended = true;
            break;
        }
        SLuint32 events;
        if (wrapAt >= 0)
            events = headEventsLocked(before, wrapAt) | headEventsLocked(-1, positionMsLocked());
        else
            events = headEventsLocked(before, positionMsLocked());
        if (ended) {
            _atEnd = true;
            _playState = SL_PLAYSTATE_PAUSED;
            events |= SL_PLAYEVENT_HEADATEND & _eventMask;
        }
        if (events) {
            auto self = std::static_pointer_cast<StreamPlayer>(shared_from_this());
            Device::instance().deliverAfterRender([self, events] { self->deliverPlayEvents(events); });
        }
    }

  protected:
    SLresult onRealize() override {
        auto mix = lookupObject(_mix->itf());
        if (!mix || !mix->realized()) return SL_RESULT_PRECONDITIONS_VIOLATED;
        std::lock_guard<std::mutex> lock(_m);
        auto self = std::static_pointer_cast<StreamPlayer>(shared_from_this());
        Device::instance().addSource(std::shared_ptr<MixSource>(self, static_cast<MixSource*>(self.get())),
                                     _mix.get());
        return SL_RESULT_SUCCESS;
    }
    void onDestroy() override {
        {
            std::lock_guard<std::mutex> lock(_m);
            _destroyed = true;
            Device::instance().removeSource(this);
        }
        _gate.close();
    }

  private:
    // On the device thread; the source is the device thread's alone.
    void prefetch() {
        {
            std::lock_guard<std::mutex> lock(_m);
            if (_destroyed) return;
        }
        auto source = std::make_unique<MediaSource>();
        std::string error;
        const bool ok =
            _location->openForReading(&error) &&
            source->open(_location->fd, _location->offset, _location->length, _deviceRate, 2, &error);
        {
            std::lock_guard<std::mutex> lock(_m);
            if (_destroyed) return;
            if (ok) {
                _source = std::move(source);
                _prefetchState = Prefetch::Ready;
                _prefetchStatus = SL_PREFETCHSTATUS_SUFFICIENTDATA;
                _fillLevel = 1000;
                _durationMs = _source->durationMs();
                setFormatLocked(_source->sourceChannels(), _source->sourceRate());
                if (_pendingSeekMs >= 0 && _durationMs >= 0 && _pendingSeekMs > _durationMs)
                    _pendingSeekMs = _durationMs;
            } else {
                _prefetchState = Prefetch::Failed;
            }
        }
        deliverPrefetch(SL_PREFETCHEVENT_STATUSCHANGE | SL_PREFETCHEVENT_FILLLEVELCHANGE);
    }

    const std::unique_ptr<Location> _location;
    const std::shared_ptr<Object> _mix;
    int _deviceRate;
    std::unique_ptr<MediaSource> _source;
    int64_t _pendingSeekMs = -1;
    uint64_t _headFrames = 0;  // device-rate frames from the source's start
    bool _atEnd = false;
    std::vector<int16_t> _scratch;
};

// ---- Decoder --------------------------------------------------------------------------------------------

struct OwnMutex {
    std::mutex ownMutex;
};

// Decodes on its own thread into the enqueued buffers, as fast as they come.
class DecoderPlayer final : private OwnMutex, public Player {
  public:
    DecoderPlayer(std::unique_ptr<Location> location, SLuint32 capacity, unsigned exposed)
        : Player(ownMutex, exposed), _location(std::move(location)) {
        _queueCapacity = capacity;
    }

    SLresult setPlayStateLocked(SLuint32 state) override {
        if (state == SL_PLAYSTATE_STOPPED || (state == SL_PLAYSTATE_PLAYING && _atEnd)) {
            _rewind = true;
            _deliveredBytes = 0;
            _fillPos = 0;
            _atEnd = false;
        }
        _playState = state;
        if (state != SL_PLAYSTATE_STOPPED && _prefetchState == Prefetch::None)
            _prefetchState = Prefetch::Pending;
        _wake.notify_all();
        return SL_RESULT_SUCCESS;
    }

    int64_t positionMsLocked() override {
        if (!_formatKnown || _frameBytes == 0 || _rate == 0) return 0;
        return static_cast<int64_t>(_deliveredBytes / _frameBytes * 1000 / static_cast<uint64_t>(_rate));
    }

    void queueChangedLocked() override { _wake.notify_all(); }

  protected:
    SLresult onRealize() override {
        auto self = std::static_pointer_cast<DecoderPlayer>(shared_from_this());
        _thread = std::thread([self] { self->run(); });
        return SL_RESULT_SUCCESS;
    }
    void onDestroy() override {
        {
            std::lock_guard<std::mutex> lock(_m);
            _destroyed = true;
            _wake.notify_all();
        }
        _gate.close();
        if (_thread.joinable()) {
            if (_thread.get_id() == std::this_thread::get_id())
                _thread.detach();  // destroyed from its own callback: the thread ends when it returns
            else
                _thread.join();
        }
    }

  private:
    void run() {
        Device::markDeviceThread("qf-audio-dec");
        std::unique_lock<std::mutex> lock(_m);
        while (!_destroyed) {
            if (_prefetchState == Prefetch::Pending) {
                lock.unlock();
                std::string error;
                const bool ok =
                    _location->openForReading(&error) &&
                    _source.open(_location->fd, _location->offset, _location->length, 0, 0, &error);
                lock.lock();
                if (ok) {
                    _prefetchState = Prefetch::Ready;
                    _prefetchStatus = SL_PREFETCHSTATUS_SUFFICIENTDATA;
                    _fillLevel = 1000;
                    _durationMs = _source.durationMs();
                    _rate = _source.sourceRate();
                    _frameBytes = static_cast<uint64_t>(_source.sourceChannels()) * 2;
                    _pcm.resize(static_cast<size_t>(kChunkFrames) * _source.sourceChannels());
                    setFormatLocked(_source.sourceChannels(), _source.sourceRate());
                } else {
                    _prefetchState = Prefetch::Failed;
                }
                lock.unlock();
                deliverPrefetch(SL_PREFETCHEVENT_STATUSCHANGE | SL_PREFETCHEVENT_FILLLEVELCHANGE);
                lock.lock();
                continue;
            }
            if (_rewind) {
                _rewind = false;
                _carry.clear();
                if (_prefetchState == Prefetch::Ready) _source.seek(0);
                continue;
            }
            if (_playState != SL_PLAYSTATE_PLAYING || _prefetchState != Prefetch::Ready || _atEnd ||
                _buffers.empty()) {
                _wake.wait(lock);
                continue;
            }
            step(lock);
        }
    }

    // Fills (the rest of) the front buffer, completes it, and reports the head's progress.
    void step(std::unique_lock<std::mutex>& lock) {
        const Buffer buffer = _buffers.front();
        const uint64_t generation = _queueGeneration;
        const size_t need = buffer.size - _fillPos;
        lock.unlock();
        bool ended = false;
        while (_carry.size() < need) {
            const int frames = _source.read(_pcm.data(), kChunkFrames);
            if (frames == 0) {
                ended = true;
                break;
            }
            const auto* bytes = reinterpret_cast<const unsigned char*>(_pcm.data());
            _carry.insert(_carry.end(), bytes, bytes + static_cast<size_t>(frames) * _frameBytes);
        }
        lock.lock();
        if (_destroyed || _rewind || generation != _queueGeneration || _buffers.empty()) return;
        const int64_t before = positionMsLocked();
        const size_t take = std::min(need, _carry.size());
        std::memcpy(buffer.data + _fillPos, _carry.data(), take);
        _carry.erase(_carry.begin(), _carry.begin() + static_cast<std::ptrdiff_t>(take));
        _fillPos += take;
        _deliveredBytes += take;
        bool complete = _fillPos == buffer.size;
        if (!complete && ended && _fillPos > 0) {  // the last buffer: zeros after the end
            std::memset(buffer.data + _fillPos, 0, buffer.size - _fillPos);
            complete = true;
        }
        SLuint32 events = headEventsLocked(before, positionMsLocked());
        if (ended && _carry.empty()) {
            _atEnd = true;
            _playState = SL_PLAYSTATE_PAUSED;
            events |= SL_PLAYEVENT_HEADATEND & _eventMask;
        }
        if (complete) {
            _fillPos = 0;
            completeFrontLocked(lock);
        }
        if (events) {
            lock.unlock();
            deliverPlayEvents(events);
            lock.lock();
        }
    }

    static constexpr int kChunkFrames = 1024;

    const std::unique_ptr<Location> _location;
    std::condition_variable _wake;
    std::thread _thread;
    // The decoder thread's own.
    MediaSource _source;
    std::vector<unsigned char> _carry;  // decoded bytes not yet in a buffer
    std::vector<int16_t> _pcm;
    // Under _m.
    bool _rewind = false;
    bool _atEnd = false;
    size_t _fillPos = 0;
    uint64_t _deliveredBytes = 0;
    uint64_t _frameBytes = 0;
    int _rate = 0;
};

// ---- Interface tables -----------------------------------------------------------------------------------

SLresult playSetPlayState(SLPlayItf self, SLuint32 state) {
    if (!self) return SL_RESULT_PARAMETER_INVALID;
    if (state != SL_PLAYSTATE_STOPPED && state != SL_PLAYSTATE_PAUSED && state != SL_PLAYSTATE_PLAYING)
        return SL_RESULT_PARAMETER_INVALID;
    Player* p = playerOf(self);
    std::lock_guard<std::mutex> lock(p->_m);
    return p->setPlayStateLocked(state);
}

SLresult playGetPlayState(SLPlayItf self, SLuint32* pState) {
    if (!self || !pState) return SL_RESULT_PARAMETER_INVALID;
    Player* p = playerOf(self);
    std::lock_guard<std::mutex> lock(p->_m);
    *pState = p->_playState;
    return SL_RESULT_SUCCESS;
}

SLresult playGetDuration(SLPlayItf self, SLmillisecond* pMsec) {
    if (!self || !pMsec) return SL_RESULT_PARAMETER_INVALID;
    Player* p = playerOf(self);
    std::lock_guard<std::mutex> lock(p->_m);
    *pMsec = p->_durationMs < 0 || p->_durationMs >= SL_TIME_UNKNOWN
                 ? SL_TIME_UNKNOWN
                 : static_cast<SLmillisecond>(p->_durationMs);
    return SL_RESULT_SUCCESS;
}

SLresult playGetPosition(SLPlayItf self, SLmillisecond* pMsec) {
    if (!self || !pMsec) return SL_RESULT_PARAMETER_INVALID;
    Player* p = playerOf(self);
    std::lock_guard<std::mutex> lock(p->_m);
    *pMsec = static_cast<SLmillisecond>(std::min<int64_t>(p->positionMsLocked(), SL_TIME_UNKNOWN - 1));
    return SL_RESULT_SUCCESS;
}

SLresult playRegisterCallback(SLPlayItf self, slPlayCallback callback, void* pContext) {
    if (!self) return SL_RESULT_PARAMETER_INVALID;
    Player* p = playerOf(self);
    std::lock_guard<std::mutex> lock(p->_m);
    p->_playCallback = callback;
    p->_playContext = pContext;
    return SL_RESULT_SUCCESS;
}

SLresult playSetCallbackEventsMask(SLPlayItf self, SLuint32 eventFlags) {
    if (!self) return SL_RESULT_PARAMETER_INVALID;
    if (eventFlags & ~SLuint32(0x1F)) return SL_RESULT_PARAMETER_INVALID;
    Player* p = playerOf(self);
    std::lock_guard<std::mutex> lock(p->_m);
    p->_eventMask = eventFlags;
    return SL_RESULT_SUCCESS;
}

SLresult playGetCallbackEventsMask(SLPlayItf self, SLuint32* pEventFlags) {
    if (!self || !pEventFlags) return SL_RESULT_PARAMETER_INVALID;
    Player* p = playerOf(self);
    std::lock_guard<std::mutex> lock(p->_m);
    *pEventFlags = p->_eventMask;
    return SL_RESULT_SUCCESS;
}

SLresult playSetMarkerPosition(SLPlayItf self, SLmillisecond mSec) {
    if (!self || mSec == SL_TIME_UNKNOWN) return SL_RESULT_PARAMETER_INVALID;
    Player* p = playerOf(self);
    std::lock_guard<std::mutex> lock(p->_m);
    p->_markerSet = true;
    p->_marker = mSec;
    return SL_RESULT_SUCCESS;
}

SLresult playClearMarkerPosition(SLPlayItf self) {
    if (!self) return SL_RESULT_PARAMETER_INVALID;
    Player* p = playerOf(self);
    std::lock_guard<std::mutex> lock(p->_m);
    p->_markerSet = false;
    return SL_RESULT_SUCCESS;
}

SLresult playGetMarkerPosition(SLPlayItf self, SLmillisecond* pMsec) {
    if (!self || !pMsec) return SL_RESULT_PARAMETER_INVALID;
    Player* p = playerOf(self);
    std::lock_guard<std::mutex> lock(p->_m);
    if (!p->_markerSet) return SL_RESULT_PRECONDITIONS_VIOLATED;
    *pMsec = p->_marker;
    return SL_RESULT_SUCCESS;
}

SLresult playSetPositionUpdatePeriod(SLPlayItf self, SLmillisecond mSec) {
    if (!self || mSec == 0) return SL_RESULT_PARAMETER_INVALID;
    Player* p = playerOf(self);
    std::lock_guard<std::mutex> lock(p->_m);
    p->_updatePeriod = mSec;
    return SL_RESULT_SUCCESS;
}

SLresult playGetPositionUpdatePeriod(SLPlayItf self, SLmillisecond* pMsec) {
    if (!self || !pMsec) return SL_RESULT_PARAMETER_INVALID;
    Player* p = playerOf(self);
    std::lock_guard<std::mutex> lock(p->_m);
    *pMsec = p->_updatePeriod;
    return SL_RESULT_SUCCESS;
}

const SLPlayItf_ kPlayVtbl = {
    playSetPlayState,
    playGetPlayState,
    playGetDuration,
    playGetPosition,
    playRegisterCallback,
    playSetCallbackEventsMask,
    playGetCallbackEventsMask,
    playSetMarkerPosition,
    playClearMarkerPosition,
    playGetMarkerPosition,
    playSetPositionUpdatePeriod,
    playGetPositionUpdatePeriod,
};

SLresult seekSetPosition(SLSeekItf self, SLmillisecond pos, SLuint32 seekMode) {
    if (!self || pos == SL_TIME_UNKNOWN) return SL_RESULT_PARAMETER_INVALID;
    if (seekMode != SL_SEEKMODE_FAST && seekMode != SL_SEEKMODE_ACCURATE) return SL_RESULT_PARAMETER_INVALID;
    Player* p = playerOf(self);
    std::lock_guard<std::mutex> lock(p->_m);
    return p->seekLocked(pos);
}

SLresult seekSetLoop(SLSeekItf self, SLboolean loopEnable, SLmillisecond startPos, SLmillisecond endPos) {
    if (!self) return SL_RESULT_PARAMETER_INVALID;
    if (loopEnable && (startPos != 0 || endPos != SL_TIME_UNKNOWN)) return SL_RESULT_FEATURE_UNSUPPORTED;
    Player* p = playerOf(self);
    std::lock_guard<std::mutex> lock(p->_m);
    p->_loop = loopEnable != SL_BOOLEAN_FALSE;
    return SL_RESULT_SUCCESS;
}

SLresult seekGetLoop(SLSeekItf self, SLboolean* pLoopEnabled, SLmillisecond* pStartPos,
                     SLmillisecond* pEndPos) {
    if (!self || !pLoopEnabled || !pStartPos || !pEndPos) return SL_RESULT_PARAMETER_INVALID;
    Player* p = playerOf(self);
    std::lock_guard<std::mutex> lock(p->_m);
    *pLoopEnabled = p->_loop ? SL_BOOLEAN_TRUE : SL_BOOLEAN_FALSE;
    *pStartPos = 0;
    *pEndPos = SL_TIME_UNKNOWN;
    return SL_RESULT_SUCCESS;
}

const SLSeekItf_ kSeekVtbl = {seekSetPosition, seekSetLoop, seekGetLoop};

SLresult volumeSetVolumeLevel(SLVolumeItf self, SLmillibel level) {
    if (!self || level > 0) return SL_RESULT_PARAMETER_INVALID;
    Player* p = playerOf(self);
    std::lock_guard<std::mutex> lock(p->_m);
    p->_level = level;
    return SL_RESULT_SUCCESS;
}

SLresult volumeGetVolumeLevel(SLVolumeItf self, SLmillibel* pLevel) {
    if (!self || !pLevel) return SL_RESULT_PARAMETER_INVALID;
    Player* p = playerOf(self);
    std::lock_guard<std::mutex> lock(p->_m);
    *pLevel = p->_level;
    return SL_RESULT_SUCCESS;
}

SLresult volumeGetMaxVolumeLevel(SLVolumeItf self, SLmillibel* pMaxLevel) {
    if (!self || !pMaxLevel) return SL_RESULT_PARAMETER_INVALID;
    *pMaxLevel = 0;
    return SL_RESULT_SUCCESS;
}

SLresult volumeSetMute(SLVolumeItf self, SLboolean mute) {
    if (!self) return SL_RESULT_PARAMETER_INVALID;
    Player* p = playerOf(self);
    std::lock_guard<std::mutex> lock(p->_m);
    p->_mute = mute != SL_BOOLEAN_FALSE;
    return SL_RESULT_SUCCESS;
}

SLresult volumeGetMute(SLVolumeItf self, SLboolean* pMute) {
    if (!self || !pMute) return SL_RESULT_PARAMETER_INVALID;
    Player* p = playerOf(self);
    std::lock_guard<std::mutex> lock(p->_m);
    *pMute = p->_mute ? SL_BOOLEAN_TRUE : SL_BOOLEAN_FALSE;
    return SL_RESULT_SUCCESS;
}

SLresult volumeEnableStereoPosition(SLVolumeItf self, SLboolean) {
    return self ? SL_RESULT_FEATURE_UNSUPPORTED : SL_RESULT_PARAMETER_INVALID;
}

SLresult volumeIsEnabledStereoPosition(SLVolumeItf self, SLboolean* pEnable) {
    if (!self || !pEnable) return SL_RESULT_PARAMETER_INVALID;
    *pEnable = SL_BOOLEAN_FALSE;
    return SL_RESULT_SUCCESS;
}

SLresult volumeSetStereoPosition(SLVolumeItf self, SLpermille) {
    return self ? SL_RESULT_FEATURE_UNSUPPORTED : SL_RESULT_PARAMETER_INVALID;
}

SLresult volumeGetStereoPosition(SLVolumeItf self, SLpermille* pStereoPosition) {
    if (!self || !pStereoPosition) return SL_RESULT_PARAMETER_INVALID;
    *pStereoPosition = 0;
    return SL_RESULT_SUCCESS;
}

const SLVolumeItf_ kVolumeVtbl = {
    volumeSetVolumeLevel,
    volumeGetVolumeLevel,
    volumeGetMaxVolumeLevel,
    volumeSetMute,
    volumeGetMute,
    volumeEnableStereoPosition,
    volumeIsEnabledStereoPosition,
    volumeSetStereoPosition,
    volumeGetStereoPosition,
};

SLresult prefetchGetStatus(SLPrefetchStatusItf self, SLuint32* pStatus) {
    if (!self || !pStatus) return SL_RESULT_PARAMETER_INVALID;
    Player* p = playerOf(self);
    std::lock_guard<std::mutex> lock(p->_m);
    *pStatus = p->_prefetchStatus;
    return SL_RESULT_SUCCESS;
}

SLresult prefetchGetFillLevel(SLPrefetchStatusItf self, SLpermille* pLevel) {
    if (!self || !pLevel) return SL_RESULT_PARAMETER_INVALID;
    Player* p = playerOf(self);
    std::lock_guard<std::mutex> lock(p->_m);
    *pLevel = p->_fillLevel;
    return SL_RESULT_SUCCESS;
}

SLresult prefetchRegisterCallback(SLPrefetchStatusItf self, slPrefetchCallback callback, void* pContext) {
    if (!self) return SL_RESULT_PARAMETER_INVALID;
    Player* p = playerOf(self);
    std::lock_guard<std::mutex> lock(p->_m);
    p->_prefetchCallback = callback;
    p->_prefetchContext = pContext;
    return SL_RESULT_SUCCESS;
}

SLresult prefetchSetCallbackEventsMask(SLPrefetchStatusItf self, SLuint32 eventFlags) {
    if (!self || (eventFlags & ~(SL_PREFETCHEVENT_STATUSCHANGE | SL_PREFETCHEVENT_FILLLEVELCHANGE)))
        return SL_RESULT_PARAMETER_INVALID;
    Player* p = playerOf(self);
    std::lock_guard<std::mutex> lock(p->_m);
    p->_prefetchMask = eventFlags;
    return SL_RESULT_SUCCESS;
}

SLresult prefetchGetCallbackEventsMask(SLPrefetchStatusItf self, SLuint32* pEventFlags) {
    if (!self || !pEventFlags) return SL_RESULT_PARAMETER_INVALID;
    Player* p = playerOf(self);
    std::lock_guard<std::mutex> lock(p->_m);
    *pEventFlags = p->_prefetchMask;
    return SL_RESULT_SUCCESS;
}

SLresult prefetchSetFillUpdatePeriod(SLPrefetchStatusItf self, SLpermille period) {
    if (!self || period <= 0 || period > 1000) return SL_RESULT_PARAMETER_INVALID;
    Player* p = playerOf(self);
    std::lock_guard<std::mutex> lock(p->_m);
    p->_fillUpdatePeriod = period;
    return SL_RESULT_SUCCESS;
}

SLresult prefetchGetFillUpdatePeriod(SLPrefetchStatusItf self, SLpermille* pPeriod) {
    if (!self || !pPeriod) return SL_RESULT_PARAMETER_INVALID;
    Player* p = playerOf(self);
    std::lock_guard<std::mutex> lock(p->_m);
    *pPeriod = p->_fillUpdatePeriod;
    return SL_RESULT_SUCCESS;
}

const SLPrefetchStatusItf_ kPrefetchVtbl = {
    prefetchGetStatus,
    prefetchGetFillLevel,
    prefetchRegisterCallback,
    prefetchSetCallbackEventsMask,
    prefetchGetCallbackEventsMask,
    prefetchSetFillUpdatePeriod,
    prefetchGetFillUpdatePeriod,
};

constexpr SLuint32 kMetadataHeader = offsetof(SLMetadataInfo, data);

SLuint32 itemSize(SLuint32 payload) {
    return std::max<SLuint32>(sizeof(SLMetadataInfo), kMetadataHeader + payload);
}

// Fills an item the caller made `room` bytes large.
SLresult fillItem(SLMetadataInfo* item, SLuint32 room, SLuint32 encoding, const void* payload,
                  SLuint32 size) {
    if (!item) return SL_RESULT_PARAMETER_INVALID;
    if (room < kMetadataHeader) return SL_RESULT_BUFFER_INSUFFICIENT;
    item->size = size;
    item->encoding = encoding;
    std::memset(item->langCountry, 0, sizeof item->langCountry);
    const SLuint32 copied = std::min(size, room - kMetadataHeader);
    std::memcpy(reinterpret_cast<unsigned char*>(item) + kMetadataHeader, payload, copied);
    return copied < size ? SL_RESULT_BUFFER_INSUFFICIENT : SL_RESULT_SUCCESS;
}

SLresult metaGetItemCount(SLMetadataExtractionItf self, SLuint32* pItemCount) {
    if (!self || !pItemCount) return SL_RESULT_PARAMETER_INVALID;
    Player* p = playerOf(self);
    std::lock_guard<std::mutex> lock(p->_m);
    *pItemCount = p->_formatKnown ? kMetadataItems : 0;
    return SL_RESULT_SUCCESS;
}

bool validItem(Player* p, SLuint32 index) {
    return p->_formatKnown && index < kMetadataItems;
}

SLresult metaGetKeySize(SLMetadataExtractionItf self, SLuint32 index, SLuint32* pKeySize) {
    if (!self || !pKeySize) return SL_RESULT_PARAMETER_INVALID;
    Player* p = playerOf(self);
    std::lock_guard<std::mutex> lock(p->_m);
    if (!validItem(p, index)) return SL_RESULT_PARAMETER_INVALID;
    *pKeySize = itemSize(static_cast<SLuint32>(std::strlen(kMetadataKeys[index]) + 1));
    return SL_RESULT_SUCCESS;
}

SLresult metaGetKey(SLMetadataExtractionItf self, SLuint32 index, SLuint32 keySize, SLMetadataInfo* pKey) {
    if (!self) return SL_RESULT_PARAMETER_INVALID;
    Player* p = playerOf(self);
    std::lock_guard<std::mutex> lock(p->_m);
    if (!validItem(p, index)) return SL_RESULT_PARAMETER_INVALID;
    const char* key = kMetadataKeys[index];
    return fillItem(pKey, keySize, SL_CHARACTERENCODING_ASCII, key,
                    static_cast<SLuint32>(std::strlen(key) + 1));
}

SLresult metaGetValueSize(SLMetadataExtractionItf self, SLuint32 index, SLuint32* pValueSize) {
    if (!self || !pValueSize) return SL_RESULT_PARAMETER_INVALID;
    Player* p = playerOf(self);
    std::lock_guard<std::mutex> lock(p->_m);
    if (!validItem(p, index)) return SL_RESULT_PARAMETER_INVALID;
    *pValueSize = itemSize(sizeof(SLuint32));
    return SL_RESULT_SUCCESS;
}

SLresult metaGetValue(SLMetadataExtractionItf self, SLuint32 index, SLuint32 valueSize,
                      SLMetadataInfo* pValue) {
    if (!self) return SL_RESULT_PARAMETER_INVALID;
    Player* p = playerOf(self);
    std::lock_guard<std::mutex> lock(p->_m);
    if (!validItem(p, index)) return SL_RESULT_PARAMETER_INVALID;
    const SLuint32 value = p->_metadataValues[index];
    return fillItem(pValue, valueSize, SL_CHARACTERENCODING_BINARY, &value, sizeof value);
}

SLresult metaAddKeyFilter(SLMetadataExtractionItf self, SLuint32, const void*, SLuint32, const SLchar*,
                          SLuint32, SLuint8) {
    return self ? SL_RESULT_FEATURE_UNSUPPORTED : SL_RESULT_PARAMETER_INVALID;
}

SLresult metaClearKeyFilter(SLMetadataExtractionItf self) {
    return self ? SL_RESULT_SUCCESS : SL_RESULT_PARAMETER_INVALID;
}

const SLMetadataExtractionItf_ kMetadataVtbl = {
    metaGetItemCount, metaGetKeySize,   metaGetKey,         metaGetValueSize,
    metaGetValue,     metaAddKeyFilter, metaClearKeyFilter,
};

SLresult queueEnqueue(SLAndroidSimpleBufferQueueItf self, const void* pBuffer, SLuint32 size) {
    if (!self || !pBuffer || size == 0) return SL_RESULT_PARAMETER_INVALID;
    Player* p = playerOf(self);
    std::lock_guard<std::mutex> lock(p->_m);
    if (p->_buffers.size() >= p->_queueCapacity) return SL_RESULT_BUFFER_INSUFFICIENT;
    // A decoder writes into the caller's buffers, as on a device.
    p->_buffers.push_back({static_cast<unsigned char*>(const_cast<void*>(pBuffer)), size});
    p->queueChangedLocked();
    return SL_RESULT_SUCCESS;
}

SLresult queueClear(SLAndroidSimpleBufferQueueItf self) {
    if (!self) return SL_RESULT_PARAMETER_INVALID;
    Player* p = playerOf(self);
    std::lock_guard<std::mutex> lock(p->_m);
    p->_buffers.clear();
    ++p->_queueGeneration;
    p->queueChangedLocked();
    return SL_RESULT_SUCCESS;
}

SLresult queueGetState(SLAndroidSimpleBufferQueueItf self, SLAndroidSimpleBufferQueueState* pState) {
    if (!self || !pState) return SL_RESULT_PARAMETER_INVALID;
    Player* p = playerOf(self);
    std::lock_guard<std::mutex> lock(p->_m);
    pState->count = static_cast<SLuint32>(p->_buffers.size());
    pState->index = p->_completed;
    return SL_RESULT_SUCCESS;
}

SLresult queueRegisterCallback(SLAndroidSimpleBufferQueueItf self,
                               slAndroidSimpleBufferQueueCallback callback, void* pContext) {
    if (!self) return SL_RESULT_PARAMETER_INVALID;
    Player* p = playerOf(self);
    std::lock_guard<std::mutex> lock(p->_m);
    // As on a device: only a stopped player takes a new callback.
    if (p->_playState != SL_PLAYSTATE_STOPPED) return SL_RESULT_PRECONDITIONS_VIOLATED;
    p->_queueCallback = callback;
    p->_queueContext = pContext;
    return SL_RESULT_SUCCESS;
}

const SLAndroidSimpleBufferQueueItf_ kQueueVtbl = {queueEnqueue, queueClear, queueGetState,
                                                   queueRegisterCallback};

// ---- Engine ---------------------------------------------------------------------------------------------

extern const SLEngineItf_ kEngineVtbl;

class Engine final : public Object {
  public:
    Engine() : Object(Kind::Engine) { _engine = {&kEngineVtbl, this}; }

  protected:
    const void* findInterface(SLInterfaceID iid) override {
        return sameId(iid, SL_IID_ENGINE) ? &_engine.vtbl : nullptr;
    }

  private:
    ItfHandle<SLEngineItf_> _engine;
};

bool parsePcm(const void* pFormat, PcmFormat* out) {
    if (!pFormat) return false;
    const auto* f = static_cast<const SLDataFormat_PCM*>(pFormat);
    if (f->formatType != SL_DATAFORMAT_PCM) return false;
    if (f->numChannels < 1 || f->numChannels > 2) return false;
    if (f->samplesPerSec < SL_SAMPLINGRATE_8 || f->samplesPerSec > SL_SAMPLINGRATE_192) return false;
    if (f->bitsPerSample != SL_PCMSAMPLEFORMAT_FIXED_8 && f->bitsPerSample != SL_PCMSAMPLEFORMAT_FIXED_16)
        return false;
    if (f->containerSize != f->bitsPerSample) return false;
    if (f->endianness != SL_BYTEORDER_LITTLEENDIAN) return false;
    if (f->channelMask != 0 && static_cast<SLuint32>(__builtin_popcount(f->channelMask)) != f->numChannels)
        return false;
    out->channels = static_cast<int>(f->numChannels);
    out->rate = static_cast<int>(f->samplesPerSec / 1000);
    out->bits = static_cast<int>(f->bitsPerSample);
    return true;
}

// The source of a streaming player or decoder.
SLresult parseLocation(const SLDataSource* src, std::unique_ptr<Location>* out) {
    const SLuint32 type = *static_cast<const SLuint32*>(src->pLocator);
    const auto* format = static_cast<const SLDataFormat_MIME*>(src->pFormat);
    if (!format || format->formatType != SL_DATAFORMAT_MIME) return SL_RESULT_PARAMETER_INVALID;
    auto location = std::make_unique<Location>();
    if (type == SL_DATALOCATOR_URI) {
        const auto* uri = static_cast<const SLDataLocator_URI*>(src->pLocator);
        if (!uri->URI || !uri->URI[0]) return SL_RESULT_PARAMETER_INVALID;
        std::string path(reinterpret_cast<const char*>(uri->URI));
        if (path.rfind("file://", 0) == 0) path.erase(0, 7);
        if (path.empty()) return SL_RESULT_PARAMETER_INVALID;
        location->path = path;
    } else {
        const auto* fd = static_cast<const SLDataLocator_AndroidFD*>(src->pLocator);
        if (fd->fd < 0 || fd->offset < 0) return SL_RESULT_PARAMETER_INVALID;
        if (fd->length < 0 && fd->length != SL_DATALOCATOR_ANDROIDFD_USE_FILE_SIZE)
            return SL_RESULT_PARAMETER_INVALID;
        location->fd = ::fcntl(fd->fd, F_DUPFD_CLOEXEC, 0);
        if (location->fd < 0) return SL_RESULT_PARAMETER_INVALID;
        location->offset = fd->offset;
        location->length = fd->length == SL_DATALOCATOR_ANDROIDFD_USE_FILE_SIZE ? -1 : fd->length;
    }
    *out = std::move(location);
    return SL_RESULT_SUCCESS;
}

unsigned explicitBit(SLInterfaceID iid) {
    if (sameId(iid, SL_IID_SEEK)) return Player::kSeek;
    if (sameId(iid, SL_IID_PREFETCHSTATUS)) return Player::kPrefetch;
    if (sameId(iid, SL_IID_METADATAEXTRACTION)) return Player::kMetadata;
    if (sameId(iid, SL_IID_ANDROIDSIMPLEBUFFERQUEUE)) return Player::kQueue;
    return 0;
}

bool implicitOnPlayers(SLInterfaceID iid) {
    return sameId(iid, SL_IID_OBJECT) || sameId(iid, SL_IID_PLAY) || sameId(iid, SL_IID_VOLUME);
}

SLresult engineCreateAudioPlayer(SLEngineItf self, SLObjectItf* pPlayer, SLDataSource* pAudioSrc,
                                 SLDataSink* pAudioSnk, SLuint32 numInterfaces,
                                 const SLInterfaceID* pInterfaceIds, const SLboolean* pInterfaceRequired) {
    if (!self || !pPlayer || !pAudioSrc || !pAudioSnk || !pAudioSrc->pLocator || !pAudioSnk->pLocator)
        return SL_RESULT_PARAMETER_INVALID;
    const SLuint32 srcType = *static_cast<const SLuint32*>(pAudioSrc->pLocator);
    const SLuint32 sinkType = *static_cast<const SLuint32*>(pAudioSnk->pLocator);
    const bool srcQueue =
        srcType == SL_DATALOCATOR_ANDROIDSIMPLEBUFFERQUEUE || srcType == SL_DATALOCATOR_BUFFERQUEUE;
    const bool srcStream = srcType == SL_DATALOCATOR_URI || srcType == SL_DATALOCATOR_ANDROIDFD;
    const bool sinkQueue =
        sinkType == SL_DATALOCATOR_ANDROIDSIMPLEBUFFERQUEUE || sinkType == SL_DATALOCATOR_BUFFERQUEUE;
    const bool sinkMix = sinkType == SL_DATALOCATOR_OUTPUTMIX;
    if (!(srcQueue && sinkMix) && !(srcStream && (sinkMix || sinkQueue))) return SL_RESULT_PARAMETER_INVALID;

    unsigned supported;
    if (srcQueue)
        supported = Player::kQueue;
    else if (sinkMix)
        supported = Player::kSeek | Player::kPrefetch | Player::kMetadata;
    else
        supported = Player::kQueue | Player::kPrefetch | Player::kMetadata;
    SLresult result = SL_RESULT_SUCCESS;
    if (!checkInterfaces(
            numInterfaces, pInterfaceIds, pInterfaceRequired,
            [supported](SLInterfaceID iid) {
                return implicitOnPlayers(iid) || (explicitBit(iid) & supported);
            },
            &result))
        return result;
    unsigned exposed = 0;
    for (SLuint32 i = 0; i < numInterfaces; ++i) exposed |= explicitBit(pInterfaceIds[i]) & supported;

    std::shared_ptr<Object> mix;
    if (sinkMix) {
        const auto* locator = static_cast<const SLDataLocator_OutputMix*>(pAudioSnk->pLocator);
        mix = locator->outputMix ? lookupObject(locator->outputMix) : nullptr;
        if (!mix || mix->kind != Object::Kind::OutputMix || !mix->realized())
            return SL_RESULT_PARAMETER_INVALID;
    }
    SLuint32 sinkBuffers = 0;
    if (sinkQueue) {
        sinkBuffers =
            static_cast<const SLDataLocator_AndroidSimpleBufferQueue*>(pAudioSnk->pLocator)->numBuffers;
        const auto* format = static_cast<const SLDataFormat_PCM*>(pAudioSnk->pFormat);
        if (sinkBuffers == 0 || !format || format->formatType != SL_DATAFORMAT_PCM)
            return SL_RESULT_PARAMETER_INVALID;
    }

    std::shared_ptr<Object> player;
    if (srcQueue) {
        const SLuint32 buffers =
            static_cast<const SLDataLocator_AndroidSimpleBufferQueue*>(pAudioSrc->pLocator)->numBuffers;
        PcmFormat format;
        if (buffers == 0 || !parsePcm(pAudioSrc->pFormat, &format)) return SL_RESULT_PARAMETER_INVALID;
        player = std::make_shared<BufferQueuePlayer>(format, buffers, mix, exposed);
    } else {
        std::unique_ptr<Location> location;
        result = parseLocation(pAudioSrc, &location);
        if (result != SL_RESULT_SUCCESS) return result;
        if (sinkMix)
            player = std::make_shared<StreamPlayer>(std::move(location), mix, exposed);
        else
            player = std::make_shared<DecoderPlayer>(std::move(location), sinkBuffers, exposed);
    }
    registerObject(player);
    *pPlayer = player->itf();
    return SL_RESULT_SUCCESS;
}

SLresult engineCreateOutputMix(SLEngineItf self, SLObjectItf* pMix, SLuint32 numInterfaces,
                               const SLInterfaceID* pInterfaceIds, const SLboolean* pInterfaceRequired) {
    if (!self || !pMix) return SL_RESULT_PARAMETER_INVALID;
    SLresult result = SL_RESULT_SUCCESS;
    if (!checkInterfaces(
            numInterfaces, pInterfaceIds, pInterfaceRequired,
            [](SLInterfaceID iid) { return sameId(iid, SL_IID_OBJECT); }, &result))
        return result;
    auto mix = std::make_shared<OutputMix>();
    registerObject(mix);
    *pMix = mix->itf();
    return SL_RESULT_SUCCESS;
}

const SLEngineItf_ kEngineVtbl = {engineCreateAudioPlayer, engineCreateOutputMix};

}  // namespace

extern "C" SLresult slCreateEngine(SLObjectItf* pEngine, SLuint32 numOptions,
                                   const SLEngineOption* pEngineOptions, SLuint32 numInterfaces,
                                   const SLInterfaceID* pInterfaceIds, const SLboolean* pInterfaceRequired) {
    if (!pEngine) return SL_RESULT_PARAMETER_INVALID;
    if (numOptions > 0 && !pEngineOptions) return SL_RESULT_PARAMETER_INVALID;
    for (SLuint32 i = 0; i < numOptions; ++i) {
        // Thread safety is always on; losing control never happens.
        if (pEngineOptions[i].feature != SL_ENGINEOPTION_THREADSAFE &&
            pEngineOptions[i].feature != SL_ENGINEOPTION_LOSSOFCONTROL)
            return SL_RESULT_PARAMETER_INVALID;
    }
    SLresult result = SL_RESULT_SUCCESS;
    if (!checkInterfaces(
            numInterfaces, pInterfaceIds, pInterfaceRequired,
            [](SLInterfaceID iid) { return sameId(iid, SL_IID_OBJECT) || sameId(iid, SL_IID_ENGINE); },
            &result))
        return result;
    auto engine = std::make_shared<Engine>();
    registerObject(engine);
    *pEngine = engine->itf();
    return SL_RESULT_SUCCESS;
}

/*
 * Turns a located media source into PCM for the caller's own buffers. API calls change state under
 * the player's mutex and wake the decoder thread; its loop opens the source, rewinds it, and fills
 * one queued buffer per step. The media source and the carry of surplus bytes are touched by that
 * thread alone, so other threads request a rewind through a flag instead of seeking. Slow work and
 * callbacks run with the mutex released, after which the state is tested afresh.
 */
#include "ndk/opensl_decoder.h"

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "ndk/media_source.h"

namespace ndk::sles {

using detail::Device;
using detail::MediaSource;

namespace {

// Listed before Player among the bases so that the mutex is constructed before Player's
// constructor receives it; an ordinary member would come to life too late.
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
        // Stopping, or playing again after the end, restarts the source. Pausing and resuming
        // midway leaves the position and the carry alone.
        if (state == SL_PLAYSTATE_STOPPED || (state == SL_PLAYSTATE_PLAYING && _atEnd)) {
            _rewind = true;
            _deliveredBytes = 0;
            _fillPos = 0;
            _atEnd = false;
        }
        _playState = state;
        // Only the first departure from stopped requests a prefetch. A failed one stays failed,
        // since the state is no longer None.
        if (state != SL_PLAYSTATE_STOPPED && _prefetchState == Prefetch::None)
            _prefetchState = Prefetch::Pending;
        _wake.notify_all();
        return SL_RESULT_SUCCESS;
    }

    int64_t positionMsLocked() override {
        // Zero until the prefetch has supplied a format, which also keeps the divisors from being
        // zero.
        if (!_formatKnown || _frameBytes == 0 || _rate == 0) return 0;
        // Whole frames first, then milliseconds: 88200 bytes at 4 bytes a frame are 22050 frames,
        // or 500 ms at 44100 Hz.
        return static_cast<int64_t>(_deliveredBytes / _frameBytes * 1000 / static_cast<uint64_t>(_rate));
    }

    void queueChangedLocked() override { _wake.notify_all(); }

  protected:
    SLresult onRealize() override {
        // The thread's lambda holds a shared reference, so the object outlives run() even when the
        // thread is detached.
        auto self = std::static_pointer_cast<DecoderPlayer>(shared_from_this());
        _thread = std::thread([self] { self->run(); });
        return SL_RESULT_SUCCESS;
    }
    void onDestroy() override {
        {
            std::lock_guard<std::mutex> lock(_m);
            // Set under the mutex so that the thread cannot miss the wake between its test and its
            // wait. The lock must be gone before the join, because run() needs it to leave.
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
            // Prefetch comes before rewind, and rewind before filling, so a step always starts
            // with an open source at the right place.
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
                // The prefetch callback runs unlocked, on success and failure alike; the loop then
                // starts over because the state may have changed meanwhile.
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
                // Needs no predicate: the loop repeats every test after any wakeup.
                _wake.wait(lock);
                continue;
            }
            step(lock);
        }
    }

    // Fills (the rest of) the front buffer, completes it, and reports the head's progress.
    void step(std::unique_lock<std::mutex>& lock) {
        const Buffer buffer = _buffers.front();
        // Remembered to detect, after the unlocked decoding, that the queue has changed and this
        // copy of the front buffer may be stale.
        const uint64_t generation = _queueGeneration;
        const size_t need = buffer.size - _fillPos;
        lock.unlock();
        bool ended = false;
        // With 1024 stereo frames (4096 bytes) per read, a 10000-byte buffer takes three full
        // reads and leaves 2288 bytes in the carry for the next one.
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
        // Giving up here writes nothing to the caller's memory. The decoded bytes stay in the
        // carry, until a pending rewind clears them.
        if (_destroyed || _rewind || generation != _queueGeneration || _buffers.empty()) return;
        const int64_t before = positionMsLocked();
        const size_t take = std::min(need, _carry.size());
        std::memcpy(buffer.data + _fillPos, _carry.data(), take);
        _carry.erase(_carry.begin(), _carry.begin() + static_cast<std::ptrdiff_t>(take));
        _fillPos += take;
        _deliveredBytes += take;
        bool complete = _fillPos == buffer.size;
        // If the source ended exactly at the previous buffer's end, nothing was written here, so
        // this buffer stays queued and uncompleted.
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
            // Reset before completion, which is handed the lock and so can let it go; the next
            // buffer must start at zero.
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
    // Source bytes only: the zeros padding the last buffer are not counted, so they do not move
    // the position.
    uint64_t _deliveredBytes = 0;
    uint64_t _frameBytes = 0;
    int _rate = 0;
};

}  // namespace

std::shared_ptr<Object> makeDecoder(std::unique_ptr<Location> location, SLuint32 capacity, unsigned exposed) {
    return std::make_shared<DecoderPlayer>(std::move(location), capacity, exposed);
}

}  // namespace ndk::sles

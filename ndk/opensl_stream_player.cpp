/*
 * Plays one streamed source into the output mix. Leaving the stopped state for the first time
 * posts the prefetch to the device, which opens the source without the lock and then publishes it
 * under `_m`. From then on `render` pulls stereo frames while the player is playing, applies any
 * waiting seek first, and works out the head events. Play state, head position and pending seek
 * are shared under the device lock; application callbacks are put off until it is free.
 */
#include "ndk/opensl_stream_player.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "ndk/media_source.h"

namespace ndk::sles {

using detail::Device;
using detail::MediaSource;
using detail::MixSource;

namespace {

class StreamPlayer final : public Player, public MixSource {
  public:
    StreamPlayer(std::unique_ptr<Location> location, std::shared_ptr<Object> mix, unsigned exposed)
        : Player(Device::instance().mutex(), exposed), _location(std::move(location)), _mix(std::move(mix)) {
        _deviceRate = Device::instance().sampleRate();
    }

    // Stopping rewinds, and so does playing again after the end. The source itself is not touched
    // here: a pending seek to 0 is left for the next render to carry out.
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
        // The step from None to Pending lets the prefetch be posted just once. A failed prefetch
        // stays Failed, so later play calls do not try again.
        if (state != SL_PLAYSTATE_STOPPED && _prefetchState == Prefetch::None) {
            _prefetchState = Prefetch::Pending;
            // The shared pointer in the task keeps the player alive until the prefetch has run.
            auto self = std::static_pointer_cast<StreamPlayer>(shared_from_this());
            Device::instance().post([self] { self->prefetch(); });
        }
        return SL_RESULT_SUCCESS;
    }

    int64_t positionMsLocked() override {
        // A seek not yet carried out already counts as the position, so a caller reads back what
        // it asked for. Otherwise the frames are converted: 24000 frames at 48000 Hz give 500 ms.
        if (_pendingSeekMs >= 0) return _pendingSeekMs;
        return static_cast<int64_t>(_headFrames * 1000 / static_cast<uint64_t>(_deviceRate));
    }

    SLresult seekLocked(SLmillisecond ms) override {
        int64_t target = ms;
        // Before the prefetch the duration is -1 and nothing can be clamped; `prefetch` clamps the
        // waiting target once it knows the duration.
        if (_durationMs >= 0) target = std::min(target, _durationMs);
        _pendingSeekMs = target;
        // Set along with the pending seek, because render clears that and then counts on from
        // here: 1500 ms at 48000 Hz is frame 72000.
        _headFrames = static_cast<uint64_t>(target) * static_cast<uint64_t>(_deviceRate) / 1000;
        _atEnd = false;
        return SL_RESULT_SUCCESS;
    }

    void render(float* mix, int frames, std::unique_lock<std::mutex>&) override {
        // Ready also guarantees that `_source` is set, since both are written in one hold of the
        // lock.
        if (_destroyed || _playState != SL_PLAYSTATE_PLAYING || _prefetchState != Prefetch::Ready) return;
        if (_pendingSeekMs >= 0) {
            _source->seek(_pendingSeekMs);
            _pendingSeekMs = -1;
        }
        // Taken after the seek, so the jump itself is not reported as movement of the head.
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
                // Adds to the mix instead of overwriting it, as other sources may already have
                // written there. Samples keep their 16-bit scale.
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
        // A wrap splits the movement in two: from 9900 ms to the end at 10000, then from -1, just
        // before the start, to the new position. A single range would run backwards.
        if (wrapAt >= 0)
            events = headEventsLocked(before, wrapAt) | headEventsLocked(-1, positionMsLocked());
        else
            events = headEventsLocked(before, positionMsLocked());
        // The head stays at the end in the paused state; `_atEnd` makes the next change to playing
        // start over.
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
        // This pointer shares the player's own reference count while pointing at its MixSource
        // base; a second, independent owner would delete the player twice.
        Device::instance().addSource(std::shared_ptr<MixSource>(self, static_cast<MixSource*>(self.get())),
                                     _mix.get());
        return SL_RESULT_SUCCESS;
    }
    void onDestroy() override {
        {
            // Marking and removal happen in one hold of the lock, so a prefetch still under way
            // sees `_destroyed` at its next check and publishes nothing.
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
        // The source is opened at the device rate with two channels, which is what lets render
        // count and mix its frames directly.
        const bool ok =
            _location->openForReading(&error) &&
            source->open(_location->fd, _location->offset, _location->length, _deviceRate, 2, &error);
        {
            std::lock_guard<std::mutex> lock(_m);
            // Checked again because the lock was free during the opening and the player may have
            // been destroyed meanwhile.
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
                // Status and fill level keep their starting values, underflow and 0, yet the
                // events below still go out.
                _prefetchState = Prefetch::Failed;
            }
        }
        deliverPrefetch(SL_PREFETCHEVENT_STATUSCHANGE | SL_PREFETCHEVENT_FILLLEVELCHANGE);
    }

    const std::unique_ptr<Location> _location;
    const std::shared_ptr<Object> _mix;
    int _deviceRate;
    std::unique_ptr<MediaSource> _source;
    // -1 when no seek is waiting.
    int64_t _pendingSeekMs = -1;
    uint64_t _headFrames = 0;  // device-rate frames from the source's start
    bool _atEnd = false;
    std::vector<int16_t> _scratch;
};

}  // namespace

std::shared_ptr<Object> makeStreamPlayer(std::unique_ptr<Location> location, std::shared_ptr<Object> mix,
                                         unsigned exposed) {
    return std::make_shared<StreamPlayer>(std::move(location), std::move(mix), exposed);
}

}  // namespace ndk::sles

/*
 * Plays PCM buffers from a queue into the device's float mix. onRealize registers the player with
 * Device, render then adds frames from the front buffer, and onDestroy takes it out again. When
 * the source and device rates are equal, frames are copied straight across; otherwise render
 * interpolates between two source frames fetched by pullFrame. Finished buffers go to
 * completeFrontLocked, which is given the lock, so state is checked again after it.
 */
#include "ndk/opensl_buffer_queue_player.h"

#include <algorithm>
#include <cstdint>
#include <utility>

namespace ndk::sles {

using detail::Device;
using detail::MixSource;

namespace {

// Shares Device's mutex through Player; methods ending in Locked expect it to be held.
class BufferQueuePlayer final : public Player, public MixSource {
  public:
    BufferQueuePlayer(const PcmFormat& format, SLuint32 capacity, std::shared_ptr<Object> mix,
                      unsigned exposed)
        : Player(Device::instance().mutex(), exposed), _format(format), _mix(std::move(mix)) {
        _queueCapacity = capacity;
        _deviceRate = Device::instance().sampleRate();
    }

    SLresult setPlayStateLocked(SLuint32 state) override {
        // Stopping sets the position back to zero and forgets the interpolation frames, so old
        // audio does not blend into the next start. Other states, such as pause, keep both.
        if (state == SL_PLAYSTATE_STOPPED) {
            _consumedFrames = 0;
            _primed = false;
            _phase = 0;
        }
        _playState = state;
        return SL_RESULT_SUCCESS;
    }

    int64_t positionMsLocked() override {
        // Counts source frames, not device frames: 66150 frames at a rate of 44100 are 1500 ms.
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
                // Only whole frames count: a buffer of 1026 bytes with 4-byte frames gives 256,
                // and the 2 bytes left over are dropped when it completes below.
                const int available = static_cast<int>((b.size - _frontPos) / frameBytes);
                const int n = std::min(frames - produced, available);
                const float gain = gainLocked();
                for (int i = 0; i < n; ++i) {
                    float frame[2] = {0.0f, 0.0f};
                    readFrame(b.data + _frontPos + static_cast<size_t>(i) * frameBytes, frame);
                    // Adds to the mix instead of overwriting it, so other sources in it are kept.
                    // Values stay in the 16-bit sample range, not -1 to 1.
                    mix[(produced + i) * 2] += frame[0] * gain;
                    mix[(produced + i) * 2 + 1] += frame[1] * gain;
                }
                _frontPos += static_cast<SLuint32>(n) * frameBytes;
                _consumedFrames += static_cast<uint64_t>(n);
                produced += n;
                if (n == 0) ++emptyBuffers;
                // b refers to the front of the queue and must not be used after
                // completeFrontLocked.
                if (b.size - _frontPos < frameBytes) {
                    _frontPos = 0;
                    completeFrontLocked(lock);
                }
            } else {
                // Linear interpolation between the two source frames around the output instant.
                bool underrun = false;
                // The first pass only fills _f1 and sets _phase to 1, which forces a second pull
                // that moves it to _f0. At half the device rate the step is 0.5: for source frames
                // A and B the output is A, then their midpoint, and then the next frame is pulled.
                // An underrun keeps _f1 and _phase for the next render.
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
            // The captured shared pointer keeps the player alive until the events have been
            // delivered.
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
        // Shares ownership with the player itself but points at its MixSource base.
        Device::instance().addSource(std::shared_ptr<MixSource>(self, static_cast<MixSource*>(self.get())),
                                     _mix.get());
        return SL_RESULT_SUCCESS;
    }
    void onDestroy() override {
        {
            // The inner scope releases the mutex before _gate.close() runs.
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
                // Eight-bit samples are unsigned with silence at 128: 200 becomes 18432 and 0
                // becomes -32768. Sixteen-bit ones are read low byte first.
                v = static_cast<float>((static_cast<int>(p[c]) - 128) * 256);
            } else {
                v = static_cast<float>(static_cast<int16_t>(p[c * 2] | p[c * 2 + 1] << 8));
            }
            out[c] = v;
        }
        if (_format.channels == 1) out[1] = out[0];
    }

    // Returns false only when the queue is empty. A buffer too short for one frame yields a silent
    // frame that does not count towards the position.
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
    // Distance from _f0 towards _f1 in source frames, below 1 whenever a frame is output.
    double _phase = 0;
    float _f0[2] = {0, 0};
    float _f1[2] = {0, 0};
};

}  // namespace

std::shared_ptr<Object> makeBufferQueuePlayer(const PcmFormat& format, SLuint32 capacity,
                                              std::shared_ptr<Object> mix, unsigned exposed) {
    // The player must be owned by a shared_ptr, because onRealize and render call
    // shared_from_this.
    return std::make_shared<BufferQueuePlayer>(format, capacity, std::move(mix), exposed);
}

}  // namespace ndk::sles

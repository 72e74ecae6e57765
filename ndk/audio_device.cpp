/*
 * Mixes every registered source into 16-bit stereo buffers on one thread and hands each buffer to
 * a memory capture, a WAV file or nothing. The state sits in one Core under three locks: the queue
 * lock for tasks, mode and mix count, the device lock for sources, and the sink lock for output.
 * Adding an output mix starts the thread, which runs queued tasks first and then, in real time, a
 * buffer whenever its deadline is due. In pumped mode the buffers are themselves tasks, queued by
 * pump(). Removing the last mix only puts the thread to sleep; stop() ends and joins it.
 */
#include "ndk/audio_device.h"

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "ndk/audio_device_internal.h"

namespace ndk::detail {

namespace {

using Clock = std::chrono::steady_clock;
using SinkMode = AudioDevice::SinkMode;

// Set by markDeviceThread() and not cleared again. pump(), stop() and addOutputMix() read it so
// that a device thread does not end up waiting for itself.
thread_local bool t_deviceThread = false;

// Stores the low 16 bits and ignores the rest, which storeLe32 relies on: 0x12345678 is stored as
// 78 56 34 12.
void storeLe16(unsigned char* p, uint32_t v) {
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
}

void storeLe32(unsigned char* p, uint32_t v) {
    storeLe16(p, v);
    storeLe16(p + 2, v >> 16);
}

// The 44-byte header of a 16-bit stereo PCM WAV file.
void wavHeader(unsigned char* h, uint32_t dataBytes, int rate) {
    std::copy_n("RIFF", 4, h);
    // The RIFF size leaves out the first 8 bytes of the file. 192 frames are 768 data bytes, so it
    // is 804 in a file of 812 bytes.
    storeLe32(h + 4, 36 + dataBytes);
    std::copy_n("WAVEfmt ", 8, h + 8);
    storeLe32(h + 16, 16);
    storeLe16(h + 20, 1);
    storeLe16(h + 22, 2);
    storeLe32(h + 24, static_cast<uint32_t>(rate));
    // Bytes per second, at 4 bytes a frame: 48000 Hz gives 192000.
    storeLe32(h + 28, static_cast<uint32_t>(rate) * 4);
    storeLe16(h + 32, 4);
    storeLe16(h + 34, 16);
    std::copy_n("data", 4, h + 36);
    storeLe32(h + 40, dataBytes);
}

// Goes on after short writes and interrupted calls. A write of 0 bytes counts as a failure, since
// retrying it could loop forever.
bool writeAll(int fd, const void* data, size_t size) {
    const auto* p = static_cast<const unsigned char*>(data);
    while (size > 0) {
        const ssize_t n = ::write(fd, p, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

void toLittleEndian(const int16_t* samples, size_t count, std::vector<unsigned char>& out) {
    out.resize(count * 2);
    for (size_t i = 0; i < count; ++i) storeLe16(&out[i * 2], static_cast<uint16_t>(samples[i]));
}

// The real-time sink's file: the header is rewritten after every buffer, so the file is complete at
// any moment (also when the process ends without closing it).
class WavFile {
  public:
    ~WavFile() {
        if (_fd >= 0) ::close(_fd);
    }
    bool open(const std::string& path, int rate) {
        _fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (_fd < 0) return false;
        _rate = rate;
        unsigned char header[44];
        wavHeader(header, 0, rate);
        // A header for no data goes in at once, so the file is a valid, empty WAV before the first
        // buffer arrives.
        return writeAll(_fd, header, sizeof header);
    }
    void append(const int16_t* samples, size_t count) {
        if (_fd < 0 || _failed) return;
        // A RIFF file ends at 4 GiB; later buffers go to the null sink.
        if (_dataBytes + count * 2 > 0xFFFFFFFFu - 36) return;
        toLittleEndian(samples, count, _bytes);
        // Samples go in before the header that counts them, so an interruption between the two
        // leaves a header describing only the earlier buffers.
        if (::lseek(_fd, 0, SEEK_END) < 0 || !writeAll(_fd, _bytes.data(), _bytes.size())) {
            // One failed write ends recording for good; later appends return at once, while the
            // device plays on.
            _failed = true;
            return;
        }
        _dataBytes += static_cast<uint32_t>(_bytes.size());
        unsigned char header[44];
        wavHeader(header, _dataBytes, _rate);
        if (::pwrite(_fd, header, sizeof header, 0) != static_cast<ssize_t>(sizeof header)) _failed = true;
    }

  private:
    int _fd = -1;
    int _rate = 0;
    uint32_t _dataBytes = 0;
    bool _failed = false;
    std::vector<unsigned char> _bytes;
};

// Progress of one pump() call, guarded by the queue lock and shared by the waiting caller and the
// queued step, so it outlives whichever lets go first. finished without ok means the pump was cut
// short.
struct PumpJob {
    int remaining = 0;
    bool finished = false;
    bool ok = false;
};

struct Source {
    std::shared_ptr<MixSource> source;
    // Only compared, to find the sources of a mix that is removed; it is not dereferenced here.
    const void* mix;
};

// Lives for the process (never destroyed): the device thread may run until AudioDevice::stop() joins
// it, and exit paths stop it there.
struct Core {
    // Guards what follows up to the device lock's part.
    std::mutex queueMutex;
    // Wakes the device thread for a new task, a change of mode or mixes, or a stop.
    std::condition_variable wake;
    // Wakes callers blocked in pump().
    std::condition_variable pumped;
    std::deque<std::function<void()>> tasks;
    std::thread thread;
    // From stop() until its thread is joined; realising a mix meanwhile waits for the end of it.
    bool stopping = false;
    std::condition_variable stopped;
    int outputMixes = 0;
    bool outputPresent = true;
    // The realised mixes, with outputMixes as their count. The list lets removal of an unknown mix
    // leave the count alone.
    std::vector<const void*> mixes;
    SinkMode mode = SinkMode::RealTime;
    // False makes the next real-time buffer start a new schedule at the current time instead of
    // catching up on an old one.
    bool deadlineValid = false;
    Clock::time_point nextDeadline;
    int sampleRate = AudioDevice::kDefaultSampleRate;
    int bufferFrames = AudioDevice::kDefaultBufferFrames;

    // Guards the sink.
    std::mutex sinkMutex;
    std::vector<AudioDevice::Frame> captured;
    std::unique_ptr<WavFile> wav;
    // Atomic, so renderedBuffers() needs no lock.
    std::atomic<uint64_t> rendered{0};

    // Under the device lock.
    std::vector<Source> sources;
    std::vector<std::function<void()>> afterRender;

    // The device thread's own.
    std::vector<float> mix;
    std::vector<int16_t> out;
    std::vector<std::shared_ptr<MixSource>> snapshot;
};

Core& core() {
    static Core* c = new Core;
    return *c;
}

// Renders one buffer in stages, taking one lock at a time and holding none while the delivered
// events run. The caller must not hold the queue lock, which is taken here first.
void renderOne(bool capture) {
    Core& c = core();
    Device& device = Device::instance();
    int frames;
    {
        std::lock_guard<std::mutex> lock(c.queueMutex);
        frames = c.bufferFrames;
    }
    c.mix.assign(static_cast<size_t>(frames) * 2, 0.0f);
    std::vector<std::function<void()>> events;
    {
        std::unique_lock<std::mutex> lock(device.mutex());
        c.snapshot.clear();
        // A render may release the device lock, and the source list may change then. Iterating
        // over shared copies keeps the loop valid and each source alive; one removed meanwhile
        // still gets its call for this buffer.
        for (const Source& s : c.sources) c.snapshot.push_back(s.source);
        for (const auto& source : c.snapshot) source->render(c.mix.data(), frames, lock);
        events.swap(c.afterRender);
    }
    c.snapshot.clear();  // a source destroyed meanwhile ends here, on the device thread
    c.out.resize(c.mix.size());
    for (size_t i = 0; i < c.mix.size(); ++i) {
        // The mix is already in 16-bit sample units. Loud sums are clamped, not wrapped: 40000
        // becomes 32767.
        const float v = std::nearbyint(c.mix[i]);
        c.out[i] = static_cast<int16_t>(std::clamp(v, -32768.0f, 32767.0f));
    }
    {
        std::lock_guard<std::mutex> lock(c.sinkMutex);
        if (capture) {
            const size_t start = c.captured.size();
            c.captured.resize(start + static_cast<size_t>(frames));
            for (int i = 0; i < frames; ++i) c.captured[start + i] = {c.out[i * 2], c.out[i * 2 + 1]};
        } else if (c.wav) {
            c.wav->append(c.out.data(), c.out.size());
        }
    }
    c.rendered.fetch_add(1);
    // With no lock held, an event may post tasks or take the device lock itself.
    for (auto& event : events) event();
}

// One buffer of a pump, then it queues itself again behind what the buffer's callbacks asked for.
void pumpStep(std::shared_ptr<PumpJob> job) {
    Core& c = core();
    {
        std::lock_guard<std::mutex> lock(c.queueMutex);
        // Checked before each buffer, as the mode or the mixes may have changed since the last
        // one.
        if (c.outputMixes == 0 || c.mode != SinkMode::Pumped) {
            job->finished = true;
            c.pumped.notify_all();
            return;
        }
    }
    renderOne(true);
    std::lock_guard<std::mutex> lock(c.queueMutex);
    // For pump(3), remaining goes 3, 2, 1, 0: two requeues, then done. The push needs no wake,
    // because this is the device thread and it looks at the queue before it sleeps.
    if (--job->remaining > 0) {
        c.tasks.push_back([job] { pumpStep(job); });
    } else {
        job->ok = true;
        job->finished = true;
        c.pumped.notify_all();
    }
}

void deviceThread() {
    Device::markDeviceThread("qf-audio-mix");
    Core& c = core();
    std::unique_lock<std::mutex> lock(c.queueMutex);
    for (;;) {
        // Nothing more runs once stopped: waiting pumps give up, left tasks are dropped.
        if (c.stopping) return;
        if (!c.tasks.empty()) {
            auto task = std::move(c.tasks.front());
            c.tasks.pop_front();
            // Tasks run unlocked because they may call post() or renderOne(), which take this same
            // mutex.
            lock.unlock();
            task();
            // Destroys what the task captured before the lock is taken again, so those destructors
            // do not run under it.
            task = nullptr;
            lock.lock();
            continue;
        }
        if (c.mode != SinkMode::RealTime || c.outputMixes == 0) {
            c.deadlineValid = false;
            c.wake.wait(lock);
            continue;
        }
        // The playing time of one buffer: 192 frames at 48000 Hz are 4 ms.
        const auto period = std::chrono::duration_cast<Clock::duration>(
            std::chrono::duration<double>(static_cast<double>(c.bufferFrames) / c.sampleRate));
        const auto now = Clock::now();
        if (!c.deadlineValid) {
            c.nextDeadline = now;
            c.deadlineValid = true;
        }
        if (now < c.nextDeadline) {
            // May wake early for a task or a mode change, so the loop starts over and checks
            // everything again.
            c.wake.wait_until(lock, c.nextDeadline);
            continue;
        }
        lock.unlock();
        renderOne(false);
        lock.lock();
        // Counts from the previous deadline, not from now, so small delays do not add up: a buffer
        // due at 4 ms but begun at 4.3 ms is still followed by one at 8 ms.
        c.nextDeadline += period;
        // Far behind (a stalled machine): go on from now rather than rendering a burst.
        if (now - c.nextDeadline > period * 8) c.nextDeadline = now + period;
    }
}

}  // namespace

// Each true result must be paired with a leave(), or close() waits forever. The thread is noted so
// that close() can recognise a call from inside the callback.
bool CallbackGate::enter() {
    std::lock_guard<std::mutex> lock(_mutex);
    if (_closed) return false;
    ++_running;
    _runner = std::this_thread::get_id();
    return true;
}

void CallbackGate::leave() {
    std::lock_guard<std::mutex> lock(_mutex);
    if (--_running == 0) {
        _runner = std::thread::id();
        _idle.notify_all();
    }
}

void CallbackGate::close() {
    std::unique_lock<std::mutex> lock(_mutex);
    // Set before waiting, so no new callback can enter while the running ones drain.
    _closed = true;
    // Waiting here would be waiting for this very call to return.
    if (_running > 0 && _runner == std::this_thread::get_id()) return;  // destroyed from its own callback
    _idle.wait(lock, [this] { return _running == 0; });
}

Device& Device::instance() {
    // Never destroyed, like Core, because the device thread may still use its mutex during process
    // exit.
    static Device* device = new Device;
    return *device;
}

bool Device::addOutputMix(const void* mix) {
    Core& c = core();
    std::unique_lock<std::mutex> lock(c.queueMutex);
    // stop() is waiting for this thread to end, so waiting here for the stop to finish would
    // deadlock.
    if (c.stopping && t_deviceThread) return false;  // the thread that is being joined
    c.stopped.wait(lock, [&c] { return !c.stopping; });
    if (!c.outputPresent) return false;
    // Also restarts the device after stop(); mixes realised before the stop are still counted and
    // play again. The new thread blocks on the queue lock until the mix below is registered.
    if (!c.thread.joinable()) c.thread = std::thread(deviceThread);
    c.mixes.push_back(mix);
    ++c.outputMixes;
    c.wake.notify_all();
    return true;
}

void Device::removeOutputMix(const void* mix) {
    Core& c = core();
    {
        // The device lock is released before the queue lock is taken, so the two are not nested
        // here.
        std::lock_guard<std::mutex> lock(_mutex);
        c.sources.erase(std::remove_if(c.sources.begin(), c.sources.end(),
                                       [mix](const Source& s) { return s.mix == mix; }),
                        c.sources.end());
    }
    std::lock_guard<std::mutex> lock(c.queueMutex);
    auto it = std::find(c.mixes.begin(), c.mixes.end(), mix);
    if (it == c.mixes.end()) return;
    c.mixes.erase(it);
    --c.outputMixes;
    c.wake.notify_all();
    c.pumped.notify_all();
}

// The caller holds the device lock. A source added while a buffer is being rendered joins with the
// next one, as the current snapshot is already taken.
void Device::addSource(std::shared_ptr<MixSource> source, const void* mix) {
    core().sources.push_back({std::move(source), mix});
}

// The caller holds the device lock. An unknown source is ignored.
void Device::removeSource(const MixSource* source) {
    auto& sources = core().sources;
    sources.erase(std::remove_if(sources.begin(), sources.end(),
                                 [source](const Source& s) { return s.source.get() == source; }),
                  sources.end());
}

void Device::post(std::function<void()> task) {
    Core& c = core();
    std::lock_guard<std::mutex> lock(c.queueMutex);
    // The mix count alone is not enough: after stop() mixes may remain with no thread to run the
    // task.
    if (c.outputMixes == 0 || !c.thread.joinable()) return;
    c.tasks.push_back(std::move(task));
    c.wake.notify_all();
}

// The list is emptied in the same locked section that renders, so an event added by a render runs
// right after that buffer.
void Device::deliverAfterRender(std::function<void()> event) {
    core().afterRender.push_back(std::move(event));
}

int Device::sampleRate() const {
    Core& c = core();
    std::lock_guard<std::mutex> lock(c.queueMutex);
    return c.sampleRate;
}

int Device::bufferFrames() const {
    Core& c = core();
    std::lock_guard<std::mutex> lock(c.queueMutex);
    return c.bufferFrames;
}

void Device::markDeviceThread(const char* name) {
    t_deviceThread = true;
    pthread_setname_np(pthread_self(), name);
}

}  // namespace ndk::detail

namespace ndk {

using detail::core;

bool AudioDevice::configure(int sampleRate, int bufferFrames) {
    if (sampleRate < 8000 || sampleRate > 192000 || bufferFrames < 16 || bufferFrames > 16384) return false;
    auto& c = core();
    std::lock_guard<std::mutex> lock(c.queueMutex);
    // Keeps rate and buffer size fixed while mixes exist. Mixes that outlive a stop() still count,
    // so it refuses then too.
    if (c.outputMixes > 0) return false;
    c.sampleRate = sampleRate;
    c.bufferFrames = bufferFrames;
    return true;
}

int AudioDevice::sampleRate() {
    return detail::Device::instance().sampleRate();
}

int AudioDevice::bufferFrames() {
    return detail::Device::instance().bufferFrames();
}

bool AudioDevice::setSinkMode(SinkMode mode, const std::string& wavPath) {
    auto& c = core();
    std::lock_guard<std::mutex> lock(c.queueMutex);
    std::unique_ptr<detail::WavFile> wav;
    if (mode == SinkMode::RealTime && !wavPath.empty()) {
        wav = std::make_unique<detail::WavFile>();
        // The new file is opened before anything is changed, so a failure leaves the old mode,
        // sink and capture in place.
        if (!wav->open(wavPath, c.sampleRate)) return false;
    }
    {
        // The sink lock is taken inside the queue lock; code that needs both must keep this order.
        std::lock_guard<std::mutex> sinkLock(c.sinkMutex);
        c.wav = std::move(wav);
        c.captured.clear();
        // Gives the memory back, whereas clearCaptured() keeps the capacity for further captures.
        c.captured.shrink_to_fit();
    }
    c.mode = mode;
    c.deadlineValid = false;
    c.wake.notify_all();
    c.pumped.notify_all();
    return true;
}

void AudioDevice::setOutputPresent(bool present) {
    auto& c = core();
    std::lock_guard<std::mutex> lock(c.queueMutex);
    // Read only when a mix is added, so the mixes already playing are unaffected.
    c.outputPresent = present;
}

AudioDevice::SinkMode AudioDevice::sinkMode() {
    auto& c = core();
    std::lock_guard<std::mutex> lock(c.queueMutex);
    return c.mode;
}

bool AudioDevice::pump(int buffers) {
    if (detail::t_deviceThread) return false;
    auto& c = core();
    std::unique_lock<std::mutex> lock(c.queueMutex);
    if (c.mode != SinkMode::Pumped || c.outputMixes == 0 || !c.thread.joinable()) return false;
    // Nothing to render counts as success, but only after the checks for mode, mix and thread.
    if (buffers <= 0) return true;
    auto job = std::make_shared<detail::PumpJob>();
    job->remaining = buffers;
    c.tasks.push_back([job] { detail::pumpStep(job); });
    c.wake.notify_all();
    // Waiting releases the queue lock, which the device thread needs to take the job.
    c.pumped.wait(lock, [&] { return job->finished || c.stopping || !c.thread.joinable(); });
    // False when a mode change, the loss of the last mix or a stop cut the job short; some buffers
    // may have been rendered by then.
    return job->ok;
}

std::vector<AudioDevice::Frame> AudioDevice::capturedFrames() {
    auto& c = core();
    std::lock_guard<std::mutex> lock(c.sinkMutex);
    return c.captured;
}

size_t AudioDevice::capturedFrameCount() {
    auto& c = core();
    std::lock_guard<std::mutex> lock(c.sinkMutex);
    return c.captured.size();
}

void AudioDevice::clearCaptured() {
    auto& c = core();
    std::lock_guard<std::mutex> lock(c.sinkMutex);
    c.captured.clear();
}

bool AudioDevice::writeWav(const std::string& path) {
    // Works on a copy, so the sink lock is not held during the disk write.
    const std::vector<Frame> frames = capturedFrames();
    const int rate = sampleRate();
    if (frames.size() * 4 > 0xFFFFFFFFu - 36) return false;
    const uint32_t dataBytes = static_cast<uint32_t>(frames.size() * 4);
    std::vector<unsigned char> bytes(44 + static_cast<size_t>(dataBytes));
    detail::wavHeader(bytes.data(), dataBytes, rate);
    for (size_t i = 0; i < frames.size(); ++i) {
        // Frame 1 has its left sample at byte 48 and its right at byte 50.
        detail::storeLe16(&bytes[44 + i * 4], static_cast<uint16_t>(frames[i].left));
        detail::storeLe16(&bytes[46 + i * 4], static_cast<uint16_t>(frames[i].right));
    }
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    const bool ok = detail::writeAll(fd, bytes.data(), bytes.size());
    // close() comes first so the descriptor is released even after a failed write, and its own
    // error counts as a failure.
    return ::close(fd) == 0 && ok;
}

void AudioDevice::wavHeader(unsigned char* header, uint32_t dataBytes, int rate) {
    detail::wavHeader(header, dataBytes, rate);
}

void AudioDevice::wavSamples(const int16_t* samples, size_t count, std::vector<unsigned char>& out) {
    detail::toLittleEndian(samples, count, out);
}

uint64_t AudioDevice::renderedBuffers() {
    return core().rendered.load();
}

void AudioDevice::stop() {
    if (detail::t_deviceThread) return;
    auto& c = core();
    std::thread thread;
    {
        std::lock_guard<std::mutex> lock(c.queueMutex);
        if (!c.thread.joinable()) return;
        c.stopping = true;
        // Moving the thread out makes it not joinable in Core, so post(), pump() and running()
        // treat the device as stopped from here on.
        thread = std::move(c.thread);
        c.wake.notify_all();
        c.pumped.notify_all();
    }
    // Joined without the queue lock, which the thread must take to see the stop request.
    thread.join();
    std::lock_guard<std::mutex> lock(c.queueMutex);
    c.stopping = false;
    c.deadlineValid = false;
    // Tasks left over are dropped before waiting addOutputMix() calls may start a new thread, so
    // none of them runs there.
    c.tasks.clear();
    c.stopped.notify_all();
}

bool AudioDevice::running() {
    auto& c = core();
    std::lock_guard<std::mutex> lock(c.queueMutex);
    // Stays true after the last mix is removed, as the thread then only sleeps.
    return c.thread.joinable();
}

bool AudioDevice::onDeviceThread() {
    return detail::t_deviceThread;
}

}  // namespace ndk

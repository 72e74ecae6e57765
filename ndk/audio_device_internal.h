#pragma once

// Between the OpenSL ES objects (ndk/opensl_*.cpp) and the device that mixes them (audio_device.cpp).

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace ndk::detail {

// Something the device mixes: a player on an output mix.
class MixSource {
  public:
    virtual ~MixSource() = default;
    // On the device thread, with the device lock held through `lock`: adds `frames` stereo frames at the
    // device rate into `mix` (interleaved left, right). May release the lock around a callback; sources
    // must expect any change of state, their own removal included, after such a release.
    virtual void render(float* mix, int frames, std::unique_lock<std::mutex>& lock) = 0;
};

// Lets callbacks of one object run while the object may be destroyed from another thread: Destroy closes
// the gate, which waits for a running callback to return, unless the callback itself is destroying.
class CallbackGate {
  public:
    // False once closed: the callback must not run.
    bool enter();
    void leave();
    void close();

  private:
    std::mutex _mutex;
    std::condition_variable _idle;
    bool _closed = false;
    int _running = 0;
    std::thread::id _runner;
};

class Device {
  public:
    static Device& instance();

    // Guards the state of every player on an output mix; the device holds it while it mixes.
    std::mutex& mutex() { return _mutex; }

    // An output mix was realised / destroyed; the device runs while at least one is. Destroying a mix
    // removes the sources on it. False, adding nothing, while the device has no output.
    bool addOutputMix(const void* mix);
    void removeOutputMix(const void* mix);

    // Under the device lock. A source is on one output mix.
    void addSource(std::shared_ptr<MixSource> source, const void* mix);
    void removeSource(const MixSource* source);

    // Runs `task` on the device thread, in order with other tasks and before the next buffer is rendered.
    // Dropped when the device does not run.
    void post(std::function<void()> task);

    // Under the device lock, from inside render: runs after this buffer is rendered, without the lock.
    void deliverAfterRender(std::function<void()> event);

    int sampleRate() const;
    int bufferFrames() const;

    // Marks the calling thread as one of the device's threads.
    static void markDeviceThread(const char* name);

  private:
    Device() = default;
    std::mutex _mutex;
};

}  // namespace ndk::detail

#pragma once

#include <climits>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "engine/ref.h"

namespace engine {

// Calls things every frame. update(dt) runs, in this order:
//   1. per-frame updates by ascending priority: priority < 0, then 0, then > 0; equal priorities in the
//      order they were scheduled (PRIORITY_SYSTEM, the lowest, is the director's action manager);
//   2. interval timers, in the order they were scheduled;
//   3. the functions queued with performFunctionInRenderThread, in queue order.
// dt is multiplied by the time scale first.
//
// Per-frame updates:
// - A target (any Ref) has at most one update. Scheduling it again with the same priority replaces the
//   function and keeps its place; with another priority the entry moves, to the end of the new
//   priority's group, as if newly scheduled.
// - An update scheduled (or moved) during update() is first called in the next frame.
//
// Timers (a function, a target and a key; the key names the timer within its target):
// - A timer is never called in the frame in which it was scheduled: scheduled during update(), from any
//   callback, it first runs in a later frame; scheduled between frames, its first frame is the next
//   update(). So a zero-interval timer scheduled in frame N runs in frame N+1, and one it schedules then
//   runs in frame N+2.
// - Interval 0 runs once in every frame (never twice in one), and is passed the time since its previous
//   run (the frame's dt).
// - Interval > 0 accumulates the dt of the frames since it was scheduled (in double, so sixty frames of
//   1/60 s reach 1 s) and runs each time the accumulated time reaches the interval; the remainder carries
//   over, so a frame longer than the interval runs it once per interval covered. It is passed the interval.
// - With a delay > 0 the first run comes when the accumulated time reaches the delay (passed the delay),
//   the following ones one interval after the other. Interval 0 after a delay: the delay run is that
//   frame's run.
// - `repeat` is the number of extra runs after the first: repeat 0 runs once, repeat 2 three times;
//   REPEAT_FOREVER never stops. After its last run a timer is gone (it is removed just before that run,
//   so the callback may schedule the same key afresh).
// - Scheduling a key the target already has changes only that timer's interval; its function, repeat,
//   delay, runs so far and accumulated time stay.
// - A null function or target schedules nothing.
//
// Targets are identified by address. A pointer to a Ref-derived object always names its Ref part, so a
// target passed as T* (Node*, a class with several bases, ...) and as Ref* is the same target; targets of
// other classes are taken by address, and void* is not accepted. Targets are not retained between frames
// (a node unschedules itself when destroyed), but a Ref target is retained while its callback runs, so
// the callback may drop the last reference to it (a node removing itself from its parent) and still use
// it until it returns.
//
// Pausing belongs to a target while it has updates or timers: paused, neither runs and timers do not
// accumulate time. The `paused` argument applies when the target has nothing scheduled yet; otherwise a
// new entry joins the target's current state.
//
// Unscheduling (own or others', updates or timers, one or all) is allowed from inside any callback: the
// entry is marked, never called again, and swept after the pass. update() called from inside a callback
// does nothing.
//
// The scheduler is driven by one thread (the rendering thread); only performFunctionInRenderThread may be
// called from others.
class Scheduler : public Ref {
  public:
    using Callback = std::function<void(float)>;

    static constexpr unsigned int REPEAT_FOREVER = UINT_MAX - 1;
    static constexpr int PRIORITY_SYSTEM = INT_MIN;
    static constexpr int PRIORITY_NON_SYSTEM_MIN = INT_MIN + 1;

    Scheduler();
    ~Scheduler() override;
    Scheduler(const Scheduler&) = delete;
    Scheduler& operator=(const Scheduler&) = delete;

    float getTimeScale() const { return _timeScale; }
    void setTimeScale(float scale) { _timeScale = scale; }

    void update(float dt);

    // Per-frame updates.
    void scheduleUpdate(Ref* target, int priority, bool paused, Callback fn);
    template <class T>
    void scheduleUpdate(T* target, int priority, bool paused) {
        static_assert(std::is_base_of<Ref, T>::value, "update targets are Ref objects");
        scheduleUpdate(static_cast<Ref*>(target), priority, paused,
                       [target](float dt) { target->update(dt); });
    }
    void unscheduleUpdate(Ref* target);
    bool isUpdateScheduled(const Ref* target) const;

    // Everything except entries at PRIORITY_SYSTEM (the director's action manager): the engine's own
    // machinery keeps running; unscheduleUpdate removes those explicitly.
    void unscheduleAll();

  private:
    // An address of unknown type can be neither retained nor matched with its Ref part.
    template <class T>
    using Typed = std::enable_if_t<!std::is_void_v<std::remove_cv_t<T>>>;

  public:
    // Timers, and the target's update and timers together. Targets are typed pointers, never void*: a
    // Ref-derived pointer names its Ref part and is retained while its callback runs (see above).
    template <class T, class = Typed<T>>
    void schedule(Callback fn, T* target, float interval, unsigned int repeat, float delay, bool paused,
                  const std::string& key) {
        scheduleTimer(std::move(fn), keyOf(target), refOf(target), interval, repeat, delay, paused, key);
    }
    template <class T, class = Typed<T>>
    void schedule(Callback fn, T* target, float interval, bool paused, const std::string& key) {
        scheduleTimer(std::move(fn), keyOf(target), refOf(target), interval, REPEAT_FOREVER, 0.0f, paused,
                      key);
    }
    template <class T, class = Typed<T>>
    void unschedule(const std::string& key, T* target) {
        unscheduleTimer(key, keyOf(target));
    }
    template <class T, class = Typed<T>>
    bool isScheduled(const std::string& key, T* target) const {
        return isTimerScheduled(key, keyOf(target));
    }
    template <class T, class = Typed<T>>
    void unscheduleAllForTarget(T* target) {
        unscheduleTarget(keyOf(target));
    }
    template <class T, class = Typed<T>>
    void pauseTarget(T* target) {
        setTargetPaused(keyOf(target), true);
    }
    template <class T, class = Typed<T>>
    void resumeTarget(T* target) {
        setTargetPaused(keyOf(target), false);
    }
    template <class T, class = Typed<T>>
    bool isTargetPaused(T* target) const {
        return targetPaused(keyOf(target));
    }

    // Queues fn to run on the rendering thread at the end of the next update(); callable from any thread.
    // Functions run in the order they were queued; those queued while the queue runs wait for the next frame.
    void performFunctionInRenderThread(std::function<void()> fn);

  private:
    using Key = const void*;

    template <class T>
    static Key keyOf(T* target) {
        if constexpr (std::is_base_of_v<Ref, std::remove_cv_t<T>>) {
            return static_cast<const Ref*>(target);
        } else {
            return static_cast<const void*>(target);
        }
    }
    template <class T>
    static Ref* refOf(T* target) {
        if constexpr (std::is_base_of_v<Ref, std::remove_cv_t<T>>) {
            return const_cast<Ref*>(static_cast<const Ref*>(target));
        } else {
            return nullptr;
        }
    }

    struct UpdateEntry {
        Key key;
        Ref* ref;  // retained while its callback runs
        int priority;
        std::shared_ptr<Callback> fn;  // shared so a callback replaced while it runs stays alive
        bool paused;
        bool removed = false;
    };
    struct Timer {
        Key key;
        Ref* ref;  // the target when it is a Ref: retained while the callback runs
        std::string name;
        Callback fn;
        float interval;
        float delay;
        unsigned int repeat;
        unsigned int runs = 0;
        double elapsed = 0;  // double: sixty float dts of 1/60 must reach a 1 s interval
        bool useDelay;
        bool paused;
        bool removed = false;
        bool fresh;  // scheduled during the running pass
    };
    struct Target {
        bool paused = false;
        UpdateEntry* update = nullptr;
        std::vector<Timer*> timers;
    };

    void scheduleTimer(Callback fn, Key target, Ref* ref, float interval, unsigned int repeat, float delay,
                       bool paused, const std::string& key);
    void unscheduleTimer(const std::string& key, Key target);
    bool isTimerScheduled(const std::string& key, Key target) const;
    void unscheduleTarget(Key target);
    void setTargetPaused(Key target, bool paused);
    bool targetPaused(Key target) const;

    Target& targetFor(Key key, bool paused);
    void dropTargetIfEmpty(Key key);
    void retireUpdate(UpdateEntry* entry);
    void retireTimer(Timer* timer);
    void insertUpdate(std::unique_ptr<UpdateEntry> entry);
    void advance(Timer* timer, float dt);
    void fire(Timer* timer, float dt);
    void sweep();
    // Destroys retired entries once the bookkeeping is consistent: their functions' captures may run
    // code that calls back into the scheduler.
    void bury();
    void runQueuedFunctions();

    float _timeScale = 1.0f;
    bool _updating = false;
    std::vector<std::unique_ptr<UpdateEntry>> _updates;         // sorted by priority, then arrival
    std::vector<std::unique_ptr<UpdateEntry>> _pendingUpdates;  // scheduled during the pass
    std::vector<std::unique_ptr<Timer>> _timers;                // arrival order
    std::unordered_map<Key, Target> _targets;
    bool _dirty = false;        // something was marked removed during the pass
    bool _freshTimers = false;  // some timer was scheduled during the pass
    std::vector<std::unique_ptr<UpdateEntry>> _deadUpdates;
    std::vector<std::unique_ptr<Timer>> _deadTimers;
    // A list flung, a button pressed: timers and targets come and go all the time. Those gone are kept
    // (functions dropped) for the next ones, so that scheduling in the steady state allocates nothing.
    std::vector<std::unique_ptr<UpdateEntry>> _buryingUpdates;
    std::vector<std::unique_ptr<Timer>> _buryingTimers;
    std::vector<std::unique_ptr<Timer>> _spareTimers;
    std::vector<std::unordered_map<Key, Target>::node_type> _spareTargets;
    bool _burying = false;

    std::mutex _queueMutex;
    std::vector<std::function<void()>> _queue;
};

}  // namespace engine

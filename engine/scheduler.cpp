/*
 * Drives everything that runs once a frame from update(dt): per-frame updates, then timers, then
 * functions handed over from other threads. The vectors own the entries, while the records in
 * _targets hold raw pointers to them, so an entry leaves its record before its owner lets it go.
 * During the pass a removal only marks the entry; sweep() moves marked entries to the dead lists,
 * and bury() destroys their functions once the lists agree again. Timers and target records that
 * are finished go to spare lists, from which scheduling draws first.
 */
#include "engine/scheduler.h"

#include <algorithm>

#include "engine/ref_ptr.h"

namespace engine {

Scheduler::Scheduler() = default;

Scheduler::~Scheduler() = default;

// Targets

namespace {
// Enough for the targets and timers that come and go in a frame; beyond it they are freed.
constexpr size_t kSpares = 64;
}  // namespace

// Finds the target's record or makes one; `paused` counts only for a new record. The reference
// stays valid while other targets come and go, because unordered_map never moves its elements, but
// it dies once dropTargetIfEmpty() takes this record.
Scheduler::Target& Scheduler::targetFor(Key key, bool paused) {
    auto it = _targets.find(key);
    if (it != _targets.end()) return it->second;
    if (!_spareTargets.empty()) {
        auto node = std::move(_spareTargets.back());
        _spareTargets.pop_back();
        // A key can be changed only while its node is outside the map. Putting the node back
        // reuses its allocation and the storage of its timer list.
        node.key() = key;
        node.mapped().paused = paused;
        return _targets.insert(std::move(node)).position->second;
    }
    Target& target = _targets[key];
    target.paused = paused;
    return target;
}

// Called after a retirement, never while a reference to the record is still needed. The pause
// state goes with the record, so a paused target that loses its last entry starts again from the
// `paused` argument of its next scheduling.
void Scheduler::dropTargetIfEmpty(Key key) {
    auto it = _targets.find(key);
    if (it == _targets.end() || it->second.update || !it->second.timers.empty()) return;
    auto node = _targets.extract(it);
    // With enough spares kept, the extracted node is freed when it goes out of scope.
    if (_spareTargets.size() >= kSpares) return;
    if (_spareTargets.capacity() < kSpares) _spareTargets.reserve(kSpares);
    node.mapped().paused = false;  // its timer list is empty and keeps its storage
    _spareTargets.push_back(std::move(node));
}

// The flag is copied into every entry so that the pass can test an entry without a lookup; the
// record's own copy is for entries that join later. A target with nothing scheduled has no record,
// so pausing it leaves no trace.
void Scheduler::setTargetPaused(Key key, bool paused) {
    auto it = _targets.find(key);
    if (it == _targets.end()) return;
    Target& target = it->second;
    target.paused = paused;
    if (target.update) target.update->paused = paused;
    for (Timer* timer : target.timers) timer->paused = paused;
}

bool Scheduler::targetPaused(Key key) const {
    auto it = _targets.find(key);
    return it != _targets.end() && it->second.paused;
}

// Per-frame updates

void Scheduler::insertUpdate(std::unique_ptr<UpdateEntry> entry) {
    // upper_bound puts the newcomer behind its equals: with priorities -1, 0, 0, 5, a new 0 goes
    // in at index 3.
    auto at = std::upper_bound(
        _updates.begin(), _updates.end(), entry->priority,
        [](int priority, const std::unique_ptr<UpdateEntry>& e) { return priority < e->priority; });
    _updates.insert(at, std::move(entry));
}

void Scheduler::scheduleUpdate(Ref* target, int priority, bool paused, Callback fn) {
    if (!target || !fn) return;
    const Key key = static_cast<const void*>(target);
    Target& record = targetFor(key, paused);
    if (record.update && record.update->priority == priority) {
        std::shared_ptr<Callback> previous = std::move(record.update->fn);
        record.update->fn = std::make_shared<Callback>(std::move(fn));
        return;  // `previous` dies last: its captures may call back in
    }
    // The record stays in the map although its update is cleared, since only dropTargetIfEmpty()
    // removes it, so `record` can still be used below.
    if (record.update) retireUpdate(record.update);
    auto entry = std::make_unique<UpdateEntry>(
        UpdateEntry{key, target, priority, std::make_shared<Callback>(std::move(fn)), record.paused});
    // Set even when the entry has to wait in _pendingUpdates, so pausing or unscheduling it before
    // the sweep finds it as usual.
    record.update = entry.get();
    if (_updating) {
        _pendingUpdates.push_back(std::move(entry));
    } else {
        insertUpdate(std::move(entry));
    }
    // Last, because destroying the old function can run code that calls back in; by now the new
    // entry is in place.
    bury();
}

// Detaches the entry from its record at once, so the target counts as having no update, even if
// the entry itself has to wait for the sweep. It destroys nothing: callers finish their
// bookkeeping and then call bury().
void Scheduler::retireUpdate(UpdateEntry* entry) {
    auto it = _targets.find(entry->key);
    if (it != _targets.end() && it->second.update == entry) it->second.update = nullptr;
    if (_updating) {
        entry->removed = true;
        _dirty = true;
        return;
    }
    auto owned = std::find_if(_updates.begin(), _updates.end(),
                              [entry](const std::unique_ptr<UpdateEntry>& e) { return e.get() == entry; });
    if (owned == _updates.end()) return;
    _deadUpdates.push_back(std::move(*owned));
    _updates.erase(owned);
}

void Scheduler::unscheduleUpdate(Ref* target) {
    // A null target needs no test: scheduling refuses null, so no record has that key.
    const Key key = static_cast<const void*>(target);
    auto it = _targets.find(key);
    if (it == _targets.end() || !it->second.update) return;
    retireUpdate(it->second.update);
    dropTargetIfEmpty(key);
    bury();
}

bool Scheduler::isUpdateScheduled(const Ref* target) const {
    auto it = _targets.find(static_cast<const void*>(target));
    return it != _targets.end() && it->second.update;
}

// Timers

void Scheduler::scheduleTimer(Callback fn, Key target, Ref* ref, float interval, unsigned int repeat,
                              float delay, bool paused, const std::string& key) {
    if (!fn || !target) return;
    if (!(interval > 0)) interval = 0;  // negative and NaN mean every frame
    Target& record = targetFor(target, paused);
    for (Timer* timer : record.timers) {
        if (timer->name == key) {
            timer->interval = interval;
            return;
        }
    }
    std::unique_ptr<Timer> timer;
    if (_spareTimers.empty()) {
        timer = std::make_unique<Timer>();
    } else {
        // A spare still carries its last life's values. Those not assigned below are reset here,
        // so a field added to Timer must be covered in one of the two places.
        timer = std::move(_spareTimers.back());
        _spareTimers.pop_back();
        timer->runs = 0;
        timer->elapsed = 0;
        timer->removed = false;
    }
    timer->key = target;
    timer->ref = ref;
    timer->name = key;
    timer->fn = std::move(fn);
    timer->interval = interval;
    timer->delay = delay > 0 ? delay : 0;
    timer->repeat = repeat;
    timer->useDelay = delay > 0;
    // Taken from the record, not the argument, so that all entries of a target share one pause
    // state.
    timer->paused = record.paused;
    // The timer loop in update() rereads the size and would reach this timer in the same pass; the
    // flag holds it back until sweep() clears it.
    timer->fresh = _updating;
    if (_updating) _freshTimers = true;
    record.timers.push_back(timer.get());
    _timers.push_back(std::move(timer));
}

// Frees the key immediately, so the same name can be scheduled again while the old timer object
// still waits for the sweep.
void Scheduler::retireTimer(Timer* timer) {
    auto it = _targets.find(timer->key);
    if (it != _targets.end()) {
        auto& timers = it->second.timers;
        timers.erase(std::remove(timers.begin(), timers.end(), timer), timers.end());
    }
    if (_updating) {
        timer->removed = true;
        _dirty = true;
        return;
    }
    auto owned = std::find_if(_timers.begin(), _timers.end(),
                              [timer](const std::unique_ptr<Timer>& t) { return t.get() == timer; });
    if (owned == _timers.end()) return;
    _deadTimers.push_back(std::move(*owned));
    _timers.erase(owned);
}

void Scheduler::unscheduleTimer(const std::string& key, Key target) {
    auto it = _targets.find(target);
    if (it == _targets.end()) return;
    for (Timer* timer : it->second.timers) {
        if (timer->name == key) {
            retireTimer(timer);
            // retireTimer() has just erased from the list being walked, so the loop must stop
            // here. Keys are unique within a target, so no other timer can match.
            break;
        }
    }
    dropTargetIfEmpty(target);
    bury();
}

bool Scheduler::isTimerScheduled(const std::string& key, Key target) const {
    auto it = _targets.find(target);
    if (it == _targets.end()) return false;
    for (const Timer* timer : it->second.timers)
        if (timer->name == key) return true;
    return false;
}

// Bulk removal

void Scheduler::unscheduleTarget(Key key) {
    auto it = _targets.find(key);
    if (it == _targets.end()) return;
    // A copy, since retireTimer() shortens the record's own list.
    std::vector<Timer*> timers = it->second.timers;
    if (it->second.update) retireUpdate(it->second.update);
    for (Timer* timer : timers) retireTimer(timer);
    dropTargetIfEmpty(key);
    bury();
}

// The keys are collected first because dropTargetIfEmpty() takes records out of the map. Looking
// each one up again cannot fail: a record is dropped only in its own turn, and no outside code
// runs before bury(). A target with a system update keeps that update but loses its timers.
void Scheduler::unscheduleAll() {
    std::vector<Key> keys;
    keys.reserve(_targets.size());
    for (auto& [key, record] : _targets) keys.push_back(key);
    for (Key key : keys) {
        Target& record = _targets.find(key)->second;
        std::vector<Timer*> timers = record.timers;
        for (Timer* timer : timers) retireTimer(timer);
        if (record.update && record.update->priority != PRIORITY_SYSTEM) retireUpdate(record.update);
        dropTargetIfEmpty(key);
    }
    bury();
}

// The frame

void Scheduler::update(float dt) {
    if (_updating) return;
    RefPtr<Scheduler> self(this);  // a callback may drop the last reference to the scheduler
    // Scaled once, so a time scale changed by a callback takes effect from the next frame.
    dt *= _timeScale;
    _updating = true;

    // Nothing is inserted into or erased from _updates during the pass (new entries wait in
    // _pendingUpdates, removed ones are only marked), so indices stay valid.
    for (size_t i = 0; i < _updates.size(); ++i) {
        UpdateEntry* entry = _updates[i].get();
        if (entry->removed || entry->paused) continue;
        std::shared_ptr<Callback> fn = entry->fn;
        RefPtr<Ref> target(entry->ref);  // its release may destroy it; its destructor unschedules it
        (*fn)(dt);
    }
    // Timers may be appended (fresh, skipped) but are not erased during the pass.
    for (size_t i = 0; i < _timers.size(); ++i) {
        Timer* timer = _timers[i].get();
        if (timer->removed || timer->paused || timer->fresh) continue;
        advance(timer, dt);
    }

    // Cleared before the sweep, so destructors run by bury() and the queued functions change the
    // lists directly instead of marking entries for a pass that is over.
    _updating = false;
    sweep();
    runQueuedFunctions();
}

// Adds the frame to the timer and fires as often as it covers. With delay 1, interval 0.5 and a
// first dt of 1.7, the delay run leaves 0.7, one interval run follows, and about 0.2 carries over.
void Scheduler::advance(Timer* timer, float dt) {
    timer->elapsed += dt;
    if (timer->useDelay) {
        if (timer->elapsed < timer->delay) return;
        timer->elapsed -= timer->delay;
        timer->useDelay = false;
        // The timer may be read after the call even if the callback unscheduled it, since removal
        // during the pass only marks it.
        fire(timer, timer->delay);
        if (timer->interval <= 0) {
            // The part beyond the delay is dropped, so the next run is passed only its own frame's
            // time.
            timer->elapsed = 0;
            return;
        }
    } else if (timer->interval <= 0) {
        const float since = static_cast<float>(timer->elapsed);
        // Zeroed before the call, so if the callback gives the timer a positive interval, counting
        // starts from nothing.
        timer->elapsed = 0;
        fire(timer, since);
        return;
    }
    // The callback may unschedule or pause the timer, or set its interval to 0 (then it waits for the
    // next frame instead of looping here).
    while (!timer->removed && !timer->paused && timer->interval > 0 && timer->elapsed >= timer->interval) {
        timer->elapsed -= timer->interval;
        fire(timer, timer->interval);
    }
}

void Scheduler::fire(Timer* timer, float dt) {
    ++timer->runs;
    // The run is counted first: with repeat 2, runs 1 and 2 pass this test and run 3 retires the
    // timer.
    if (timer->repeat != REPEAT_FOREVER && timer->runs > timer->repeat) {
        // The last run: gone before the call, so the callback can schedule the same key again. The timer
        // object itself lives until the sweep.
        const Key key = timer->key;
        retireTimer(timer);
        dropTargetIfEmpty(key);
    }
    RefPtr<Ref> target(timer->ref);
    timer->fn(dt);
}

// Works only by moving entries between lists, so no function is destroyed and no outside code runs
// until bury() at the end.
void Scheduler::sweep() {
    if (_dirty) {
        _dirty = false;
        for (auto it = _updates.begin(); it != _updates.end();) {
            if ((*it)->removed) {
                _deadUpdates.push_back(std::move(*it));
                it = _updates.erase(it);
            } else {
                ++it;
            }
        }
        for (auto it = _timers.begin(); it != _timers.end();) {
            if ((*it)->removed) {
                _deadTimers.push_back(std::move(*it));
                it = _timers.erase(it);
            } else {
                ++it;
            }
        }
    }
    if (!_pendingUpdates.empty()) {
        std::vector<std::unique_ptr<UpdateEntry>> pending;
        pending.swap(_pendingUpdates);
        for (auto& entry : pending) {
            // Scheduled and removed again within one pass, for instance by two priority changes in
            // a row; it never enters _updates.
            if (entry->removed) {
                _deadUpdates.push_back(std::move(entry));
            } else {
                insertUpdate(std::move(entry));
            }
        }
    }
    if (_freshTimers) {
        _freshTimers = false;
        for (auto& timer : _timers) timer->fresh = false;
    }
    bury();
}

void Scheduler::bury() {
    // A function destroyed here may retire more entries and come back: the outer call buries those.
    if (_burying) return;
    _burying = true;
    while (!_deadUpdates.empty() || !_deadTimers.empty()) {
        // The lists are swapped before anything is destroyed, so entries retired by a destructor
        // land in the other pair and are taken by the next round of the loop. Swapping also keeps
        // the storage of both.
        _buryingUpdates.swap(_deadUpdates);
        _buryingTimers.swap(_deadTimers);
        _buryingUpdates.clear();
        for (std::unique_ptr<Timer>& timer : _buryingTimers) {
            // Captures are released now, not when the spare is next used. A timer beyond the spare
            // limit stays in the list and is freed by the clear below.
            timer->fn = nullptr;
            if (_spareTimers.size() >= kSpares) continue;
            if (_spareTimers.capacity() < kSpares) _spareTimers.reserve(kSpares);
            _spareTimers.push_back(std::move(timer));
        }
        _buryingTimers.clear();
    }
    _burying = false;
}

// Cross-thread queue

void Scheduler::performFunctionInRenderThread(std::function<void()> fn) {
    if (!fn) return;
    std::lock_guard<std::mutex> lock(_queueMutex);
    _queue.push_back(std::move(fn));
}

void Scheduler::runQueuedFunctions() {
    std::vector<std::function<void()>> batch;
    {
        std::lock_guard<std::mutex> lock(_queueMutex);
        // Taken under the lock but run outside it: a function that queues another would otherwise
        // lock a mutex its own thread already holds.
        batch.swap(_queue);
    }
    for (auto& fn : batch) fn();
}

}  // namespace engine

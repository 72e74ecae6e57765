#include "toolkit/actions/QfSequence.h"

#include <algorithm>
#include <new>

namespace {

// A vector holding the list up to its first null; nullptr when that leaves nothing.
QfActionVector* vectorFromList(engine::FiniteTimeAction* const* actions, size_t count) {
    QfActionVector* vector = QfActionVector::create();
    if (!vector) return nullptr;
    for (size_t i = 0; i < count && actions[i]; ++i) vector->pushBack(actions[i]);
    return vector->empty() ? nullptr : vector;
}

// The shared part of both factories: pads a single action, then keeps a copy of the list.
QfActionVector* prepareList(QfActionVector* actions) {
    if (!actions || actions->empty()) return nullptr;
    if (actions->size() == 1) {
        QfExtraAction* extra = QfExtraAction::create();
        if (!extra) return nullptr;
        actions->pushBack(extra);
    }
    return QfActionVector::create(actions);
}

float durationOf(const engine::FiniteTimeAction* action) {
    return action ? action->getDuration() : 0.0f;
}

}  // namespace

// QfExtraAction

QfExtraAction* QfExtraAction::create() {
    return engine::initAutoreleased(new (std::nothrow) QfExtraAction());
}

void QfExtraAction::step(float) {}

void QfExtraAction::update(float) {}

QfExtraAction* QfExtraAction::clone() const {
    return nullptr;
}

// QfActionListInterval

template <class Derived>
Derived* QfActionListInterval<Derived>::create(QfActionVector* actions) {
    return engine::initAutoreleased(new (std::nothrow) Derived(),
                                    [&](Derived* action) { return action->init(actions); });
}

template <class Derived>
Derived* QfActionListInterval<Derived>::createFromList(engine::FiniteTimeAction* const* actions,
                                                       size_t count) {
    return create(vectorFromList(actions, count));
}

template <class Derived>
bool QfActionListInterval<Derived>::initList(QfActionVector* actions) {
    QfActionVector* list = prepareList(actions);
    if (!list) return false;
    _actions.reset(list);
    return true;
}

template class QfActionListInterval<QfSequence>;
template class QfActionListInterval<QfSpawn>;

// QfSequence

bool QfSequence::init(QfActionVector* actions) {
    if (!initList(actions)) return false;
    float total = 0;
    for (engine::FiniteTimeAction* action : *_actions) total += durationOf(action);
    initWithDuration(total);
    _splits.assign(_actions->size(), 0.0f);
    _current = -1;
    _currentRunning = _currentFinished = false;
    return true;
}

engine::FiniteTimeAction* QfSequence::actionAt(int index) const {
    return _actions->at(static_cast<size_t>(index));
}

void QfSequence::startWithTarget(engine::Node* target) {
    // A restart while a child still runs (the sequence reused) stops that child first.
    stopCurrent();
    engine::ActionInterval::startWithTarget(target);
    // Shares of the total, cumulative. A zero-length sequence keeps every split at 0: all of it is due
    // at any time. The last split is exactly 1 so that rounding in the sum cannot leave t = 1 short of it.
    const size_t n = _actions->size();
    float sum = 0;
    for (size_t i = 0; i < n; ++i) {
        if (_duration > 0) sum += durationOf(_actions->at(i)) / _duration;
        _splits[i] = std::min(sum, 1.0f);
    }
    if (_duration > 0) _splits[n - 1] = 1.0f;
    _current = -1;
    _currentRunning = _currentFinished = false;
}

void QfSequence::stop() {
    stopCurrent();
    engine::ActionInterval::stop();
}

void QfSequence::stopCurrent() {
    if (_current < 0 || !_currentRunning) return;
    _currentRunning = false;
    actionAt(_current)->stop();
}

void QfSequence::finishCurrent() {
    if (_current < 0 || !_currentRunning) return;
    if (!_currentFinished) {
        _currentFinished = true;  // before the call: a re-entrant update must not finish it again
        actionAt(_current)->update(1.0f);
    }
    stopCurrent();
}

void QfSequence::passThrough(int index) {
    engine::FiniteTimeAction* action = actionAt(index);
    action->startWithTarget(_target);
    action->update(1.0f);
    action->stop();
}

void QfSequence::update(float t) {
    if (!(t > 0)) t = 0;  // also NaN
    const int n = static_cast<int>(_actions->size());
    const int last = n - 1;

    if (t >= 1.0f && _current == last && _currentRunning) {
        finishCurrent();
        return;
    }

    // The action the time falls in, and its own progress.
    int index = last;
    float from = n >= 2 ? _splits[n - 2] : 0.0f;
    float to = _splits[last];
    if (t < _splits[0]) {
        index = 0;
        from = 0;
        to = _splits[0];
    } else if (t < from) {
        for (int i = 1; i <= n - 2; ++i) {
            if (_splits[i - 1] <= t && t < _splits[i]) {
                index = i;
                from = _splits[i - 1];
                to = _splits[i];
                break;
            }
        }
    }
    const float progress = to > from ? std::min(1.0f, (t - from) / (to - from)) : 1.0f;

    if (_current < index) {
        finishCurrent();
        for (int i = _current + 1; i < index; ++i) passThrough(i);
    } else if (_current > index) {
        if (_current == index + 1 && _currentRunning) {
            _currentRunning = false;
            engine::FiniteTimeAction* previous = actionAt(_current);
            previous->update(0.0f);
            previous->stop();
        } else {
            stopCurrent();
        }
    }

    engine::FiniteTimeAction* action = actionAt(index);
    if (index == _current && _currentRunning) {
        if (action->isDone()) return;
        if (_currentFinished && progress >= 1.0f) return;
    } else if (index == _current && progress >= 1.0f) {
        return;  // finished and stopped at the end already
    } else {
        _current = index;
        _currentRunning = true;
        _currentFinished = false;
        action->startWithTarget(_target);
    }
    _current = index;
    _currentFinished = progress >= 1.0f;
    action->update(progress);
}

QfSequence* QfSequence::clone() const {
    return nullptr;
}

// QfSpawn

bool QfSpawn::init(QfActionVector* actions) {
    if (!initList(actions)) return false;
    float longest = 0;
    for (engine::FiniteTimeAction* action : *_actions) longest = std::max(longest, durationOf(action));
    initWithDuration(longest);
    _states.assign(_actions->size(), State::Idle);
    return true;
}

void QfSpawn::startWithTarget(engine::Node* target) {
    // A restart while actions still run stops them first; then every action starts afresh.
    for (size_t i = 0; i < _states.size(); ++i) {
        if (_states[i] != State::Running) continue;
        _states[i] = State::Idle;
        _actions->at(i)->stop();
    }
    engine::ActionInterval::startWithTarget(target);
    for (size_t i = 0; i < _states.size(); ++i) {
        _states[i] = State::Running;
        _actions->at(i)->startWithTarget(target);
    }
}

void QfSpawn::stop() {
    for (size_t i = 0; i < _states.size(); ++i) {
        if (_states[i] != State::Running) continue;
        _states[i] = State::Idle;
        _actions->at(i)->stop();
    }
    engine::ActionInterval::stop();
}

void QfSpawn::update(float t) {
    if (!(t > 0)) t = 0;  // also NaN
    for (size_t i = 0; i < _states.size(); ++i) {
        if (_states[i] != State::Running) continue;
        engine::FiniteTimeAction* action = _actions->at(i);
        // A zero-length group gives every action the share 0: all of them finish in the first update.
        const float share = _duration > 0 ? durationOf(action) / _duration : 0.0f;
        if (share > t) {
            action->update(t / share);
        } else {
            _states[i] = State::Finished;  // before the calls: a re-entrant update must not finish it again
            action->update(1.0f);
            action->stop();
        }
    }
}

QfSpawn* QfSpawn::clone() const {
    return nullptr;
}

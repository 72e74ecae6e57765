#pragma once

#include <cstddef>
#include <vector>

#include "engine/action_interval.h"
#include "foundation/QfVector.h"

// The list the sequences and groups are built from (a retaining vector of finite-time actions).
using QfActionVector = QfTVector<engine::FiniteTimeAction*>;

// A finite-time action that does nothing and is done at once (duration 0). It pads sequences and groups
// made of a single action. Like every toolkit action it has no clone (clone() gives nullptr) and no
// reverse.
class QfExtraAction : public engine::FiniteTimeAction {
  public:
    static QfExtraAction* create();

    bool isDone() const override { return true; }
    void step(float dt) override;
    void update(float t) override;
    QfExtraAction* clone() const override;

  protected:
    QfExtraAction() = default;
};

// What QfSequence and QfSpawn share: how they are made from a list, the copy of the list they run, and
// the speed their step time is multiplied by before the interval clock advances.
template <class Derived>
class QfActionListInterval : public engine::ActionInterval {
  public:
    // Nullptr for a null or empty vector. A vector of one action gets an extra action appended (the
    // caller's vector changes). The action keeps a copy of the list.
    static Derived* create(QfActionVector* actions);
    // The actions up to the first null (nullptr, NULL or 0; a missing terminator is fine).
    template <class... More>
    static Derived* create(engine::FiniteTimeAction* first, More... more) {
        engine::FiniteTimeAction* list[] = {first, engine::actionListItem(more)...};
        return createFromList(list, sizeof...(More) + 1);
    }

    void step(float dt) override { engine::ActionInterval::step(dt * _speed); }
    virtual float getSpeed() const { return _speed; }
    virtual void setSpeed(float speed) { _speed = speed; }

    QfActionVector* getActions() const { return _actions.get(); }

  protected:
    // Keeps the copy of the list that create() describes; false, keeping nothing new, for a null or
    // empty vector.
    bool initList(QfActionVector* actions);

    engine::RefPtr<QfActionVector> _actions;
    float _speed = 1.0f;

  private:
    static Derived* createFromList(engine::FiniteTimeAction* const* actions, size_t count);
};

// An n-ary sequence that can be driven to any point of its time line, forwards or backwards (scene-file
// timelines drive their tracks through update(t)); run by the action manager it plays like a sequence.
//
// Each action owns the share of the time line its duration gives it (shares are cumulative "splits").
// An action is started when the sequence first reaches it, not with the sequence. update(t):
// - t >= 1 with the last action running: its final update(1), then it is stopped; nothing else.
// - Forwards: the current action is finished (update(1), stopped), then every action jumped over is
//   started, finished and stopped, in their order, and the action t falls in is started and updated with
//   its own progress. So a call in between runs exactly once however far one step jumps.
// - Back into the previous action: the current one is updated with 0 and stopped, then the previous one is
//   started again. Further back, the current action is only stopped (nothing is reset).
// - The same action: only updated; once done (an extra action), not even that.
// A child gets its final update(1) at most once per start, and at most one child runs at a time (the
// current one), so stop() stops nothing twice. Zero-length actions sit on the boundaries and are passed
// through when the time line crosses them; a sequence of zero total length completes at any t.
//
// The step time is multiplied by the speed before the interval clock advances.
class QfSequence : public QfActionListInterval<QfSequence> {
  public:
    // The list as create() takes it; the duration is the sum of the actions'.
    bool init(QfActionVector* actions);

    void startWithTarget(engine::Node* target) override;
    void stop() override;
    void update(float t) override;

    QfSequence* clone() const override;

    // The action last run (-1 before the first update after a start).
    int getCurrentIndex() const { return _current; }

  protected:
    friend class QfActionListInterval<QfSequence>;
    QfSequence() = default;

  private:
    engine::FiniteTimeAction* actionAt(int index) const;
    // Starts, finishes and stops an action the time line jumps over.
    void passThrough(int index);
    void finishCurrent();
    void stopCurrent();

    std::vector<float> _splits;
    int _current = -1;
    bool _currentRunning = false;   // started and not stopped
    bool _currentFinished = false;  // has had its update(1) since it was started
};

// An n-ary group: every action starts with the group and runs on the group's time line scaled to its own
// length; the group lasts as long as its longest action. Each action is finished (update(1), then
// stopped) exactly once per start of the group, in the update where the group reaches the action's share
// of the time; stop() stops those still running. The step time is multiplied by the speed.
class QfSpawn : public QfActionListInterval<QfSpawn> {
  public:
    // The list as create() takes it; the duration is the longest action's.
    bool init(QfActionVector* actions);

    void startWithTarget(engine::Node* target) override;
    void stop() override;
    void update(float t) override;

    QfSpawn* clone() const override;

  protected:
    friend class QfActionListInterval<QfSpawn>;
    QfSpawn() = default;

  private:
    enum class State : unsigned char { Idle, Running, Finished };

    std::vector<State> _states;
};

// Instantiated in QfSequence.cpp.
extern template class QfActionListInterval<QfSequence>;
extern template class QfActionListInterval<QfSpawn>;

#pragma once

#include <cstddef>
#include <deque>
#include <memory>
#include <unordered_map>
#include <vector>

#include "engine/ref.h"

namespace engine {

class Action;
class Node;

// Runs actions on their targets, once per frame (the director schedules update() ahead of everything else).
//
// - Actions are retained while managed. addAction() starts the action at once (startWithTarget); it is
//   first stepped by the next update() that begins after the call, so an action added during an update
//   (from another action, a scheduler callback, ...) is first stepped in the following frame.
// - Targets are not retained between frames: a node removes its actions when it is destroyed. While an
//   action steps, both it and its target are retained, so the action may remove itself, remove other
//   actions, clear its target's actions or drop the last reference to its target.
// - Actions removed during an update are never stepped later in that update; removal releases them
//   without calling stop(). An action that finishes is stopped, then released.
// - Targets step in the order they first got an action, a target's actions in the order they were added.
// - Pausing belongs to a target while it has actions; the `paused` argument of addAction only applies to
//   a target that has none yet, otherwise the action joins the target's current state.
class ActionManager : public Ref {
  public:
    ActionManager();
    ~ActionManager() override;
    ActionManager(const ActionManager&) = delete;
    ActionManager& operator=(const ActionManager&) = delete;

    // Ignored for a null action or target, and for an action that is already managed.
    void addAction(Action* action, Node* target, bool paused);
    void removeAction(Action* action);
    void removeAllActions();
    void removeAllActionsFromTarget(Node* target);
    // Removes the first action with the tag, or all of them.
    void removeActionByTag(int tag, Node* target);
    void removeAllActionsByTag(int tag, Node* target);

    Action* getActionByTag(int tag, const Node* target) const;
    // Actions of the target that are neither done nor removed (including those not stepped yet).
    size_t getNumberOfRunningActionsInTarget(const Node* target) const;
    size_t getNumberOfRunningActions() const;

    void pauseTarget(Node* target);
    void resumeTarget(Node* target);
    bool isTargetPaused(const Node* target) const;

    // A call made from inside update() (by an action) is ignored.
    void update(float dt);

  private:
    struct Entry {
        Action* action;
        bool removed;
        bool fresh;  // added during the running update: not stepped before the next one
    };
    struct Element {
        Node* target;
        std::vector<Entry> entries;
        size_t live = 0;
        bool paused = false;
        bool dead = false;  // no live actions left; swept after the update
    };

    Element* elementFor(const Node* target) const;
    // Takes the entry out of service; its action is appended to `released` to be released by the caller,
    // after the bookkeeping is consistent (a release may destroy objects that call back in).
    void retire(Element* element, size_t index, std::vector<Action*>& released);
    void retireAll(Element* element, std::vector<Action*>& released);
    // Outside an update, erases what was retired (from `element` only, or everywhere when null), then
    // releases the actions.
    void finishRemoval(std::vector<Action*>& released, Element* element);
    void compact(Element* element);
    void sweep();
    // Keeps an element gone (its entries' storage too) for the next target.
    void spare(std::unique_ptr<Element> element);
    // The lists of actions to release, lent by depth: a release may run code that removes more.
    class Released;

    using ByTarget = std::unordered_map<const Node*, Element*>;
    using Owners = std::unordered_map<const Action*, Element*>;

    std::vector<std::unique_ptr<Element>> _elements;
    ByTarget _byTarget;
    Owners _owners;
    bool _updating = false;
    // Actions run and finish all the time (a list springing back, a bar fading): what they leave is kept
    // for the next ones, so that the steady state allocates nothing.
    std::vector<std::unique_ptr<Element>> _spareElements;
    std::vector<ByTarget::node_type> _spareByTarget;
    std::vector<Owners::node_type> _spareOwners;
    std::deque<std::vector<Action*>> _releasedLists;
    size_t _releasedDepth = 0;
};

}  // namespace engine

/*
 * Holds a reference to each running action, grouped into elements by target, and steps the actions
 * on update(). Two maps lead to an element, _byTarget from a node and _owners from an action, and
 * both must change together with the entries. Removal has two stages: retire() marks an entry and
 * unfiles it at once, while erasing waits for sweep() if an update is walking the lists.
 * References are given up after this bookkeeping, because a release can run destructors that call
 * back into the manager. Emptied elements, map nodes and lists are kept for reuse.
 */
#include "engine/action_manager.h"

#include <algorithm>

#include "engine/action.h"
#include "engine/node.h"
#include "engine/ref_ptr.h"

namespace engine {

namespace {

// Enough for the targets and actions that come and go in a frame; beyond it they are freed.
constexpr size_t kSpares = 64;

// Files key -> value in the map, in a node kept from an earlier erase when there is one.
template <class Map>
void insertReusing(Map& map, std::vector<typename Map::node_type>& spare, typename Map::key_type key,
                   typename Map::mapped_type value) {
    if (spare.empty()) {
        map[key] = value;
        return;
    }
    // The key of an extracted node is writable while it sits outside the map, so the entry is
    // refiled without allocating a node.
    auto node = std::move(spare.back());
    spare.pop_back();
    node.key() = key;
    node.mapped() = value;
    auto result = map.insert(std::move(node));
    // When the key is already filed, insert() leaves the map as it was; writing the value here
    // gives the same result as map[key] = value above.
    if (!result.inserted) result.position->second = value;
}

// Erases the key, keeping its node for a later insert.
template <class Map>
void eraseKeeping(Map& map, std::vector<typename Map::node_type>& spare, typename Map::key_type key) {
    auto node = map.extract(key);
    if (node.empty() || spare.size() >= kSpares) return;
    if (spare.capacity() < kSpares) spare.reserve(kSpares);
    spare.push_back(std::move(node));
}

}  // namespace

// Lends a scratch list per nesting level. A release that triggers another removal borrows the next
// list, so the one the outer call is walking stays unchanged: the outer call takes list 0 and
// raises the depth to 1, the nested one takes list 1.
class ActionManager::Released {
  public:
    explicit Released(ActionManager* manager) : _manager(manager) {
        std::deque<std::vector<Action*>>& lists = manager->_releasedLists;
        // Growing a deque at its end does not move its elements, so the pointers held by outer
        // borrowers stay valid.
        if (manager->_releasedDepth == lists.size()) lists.emplace_back();
        _list = &lists[manager->_releasedDepth++];
    }
    ~Released() {
        _list->clear();
        --_manager->_releasedDepth;
    }
    Released(const Released&) = delete;
    Released& operator=(const Released&) = delete;
    std::vector<Action*>& list() { return *_list; }

  private:
    ActionManager* _manager;
    std::vector<Action*>* _list;
};

ActionManager::ActionManager() = default;

ActionManager::~ActionManager() {
    std::vector<Action*> released;  // the manager goes: no list of its own to lend
    for (auto& element : _elements)
        for (Entry& entry : element->entries)
            if (!entry.removed) released.push_back(entry.action);
    // Emptied before the releases below, so a destructor that calls back finds no actions left to
    // remove.
    _elements.clear();
    _byTarget.clear();
    _owners.clear();
    for (Action* action : released) action->release();
}

ActionManager::Element* ActionManager::elementFor(const Node* target) const {
    auto it = _byTarget.find(target);
    return it == _byTarget.end() ? nullptr : it->second;
}

void ActionManager::addAction(Action* action, Node* target, bool paused) {
    if (!action || !target) return;
    // An action belongs to one target at a time; adding it again, even to another target, does
    // nothing until it has been removed.
    if (_owners.count(action)) return;
    Element* element = elementFor(target);
    if (!element) {
        if (_spareElements.empty()) {
            _elements.push_back(std::make_unique<Element>());
        } else {
            _elements.push_back(std::move(_spareElements.back()));
            _spareElements.pop_back();
        }
        element = _elements.back().get();
        element->target = target;
        // The paused argument counts only for a new element; a target that already has actions
        // keeps its current state.
        element->paused = paused;
        insertReusing(_byTarget, _spareByTarget, target, element);
    }
    // An entry added during an update is marked fresh: the running loop may still reach it and
    // must skip it until sweep() clears the mark.
    element->entries.push_back(Entry{action, false, _updating});
    ++element->live;
    insertReusing(_owners, _spareOwners, action, element);
    action->retain();  // the manager's reference

    // startWithTarget may run user code that removes the action or releases the target.
    RefPtr<Action> keepAction(action);
    RefPtr<Node> keepTarget(target);
    // Started last, when the entry, the maps and the reference are in place, so calls back into
    // the manager already find the action.
    action->startWithTarget(target);
}

// Hands the manager's reference to the caller through released and runs no action code itself.
// Nothing is erased, so indices stay valid; retiring an entry twice has no effect, so its
// reference is handed over once.
void ActionManager::retire(Element* element, size_t index, std::vector<Action*>& released) {
    Entry& entry = element->entries[index];
    if (entry.removed) return;
    entry.removed = true;
    eraseKeeping(_owners, _spareOwners, entry.action);
    released.push_back(entry.action);
    entry.action = nullptr;
    if (--element->live == 0) {
        element->dead = true;
        // Unfiled at once, so an action added to this target later in the same update gets a new
        // element instead of the dead one.
        eraseKeeping(_byTarget, _spareByTarget, element->target);
    }
}

void ActionManager::retireAll(Element* element, std::vector<Action*>& released) {
    for (size_t i = 0; i < element->entries.size(); ++i) retire(element, i, released);
}

// A null element means any of them may have changed, so all are swept. The element must not be
// used after compact(), which may free it.
void ActionManager::finishRemoval(std::vector<Action*>& released, Element* element) {
    if (!_updating) {
        if (element) {
            compact(element);
        } else {
            sweep();
        }
    }
    for (Action* action : released) action->release();
}

void ActionManager::compact(Element* element) {
    auto& entries = element->entries;
    entries.erase(std::remove_if(entries.begin(), entries.end(), [](const Entry& e) { return e.removed; }),
                  entries.end());
    if (!element->dead) return;
    auto it = std::find_if(_elements.begin(), _elements.end(),
                           [element](const std::unique_ptr<Element>& e) { return e.get() == element; });
    if (it == _elements.end()) return;
    std::unique_ptr<Element> gone = std::move(*it);
    _elements.erase(it);
    spare(std::move(gone));
}

void ActionManager::spare(std::unique_ptr<Element> element) {
    // With enough spares kept, the element is destroyed on return.
    if (_spareElements.size() >= kSpares) return;
    if (_spareElements.capacity() < kSpares) _spareElements.reserve(kSpares);
    element->entries.clear();
    element->target = nullptr;
    element->live = 0;
    element->paused = false;
    element->dead = false;
    _spareElements.push_back(std::move(element));
}

void ActionManager::removeAction(Action* action) {
    if (!action) return;
    auto owner = _owners.find(action);
    if (owner == _owners.end()) return;
    Element* element = owner->second;
    Released lent(this);
    std::vector<Action*>& released = lent.list();
    for (size_t i = 0; i < element->entries.size(); ++i) {
        if (!element->entries[i].removed && element->entries[i].action == action) {
            retire(element, i, released);
            break;
        }
    }
    finishRemoval(released, element);
}

void ActionManager::removeAllActions() {
    Released lent(this);
    std::vector<Action*>& released = lent.list();
    for (auto& element : _elements) retireAll(element.get(), released);
    finishRemoval(released, nullptr);
}

void ActionManager::removeAllActionsFromTarget(Node* target) {
    Element* element = elementFor(target);
    if (!element) return;
    Released lent(this);
    std::vector<Action*>& released = lent.list();
    retireAll(element, released);
    finishRemoval(released, element);
}

void ActionManager::removeActionByTag(int tag, Node* target) {
    Element* element = elementFor(target);
    if (!element || tag == Action::INVALID_TAG) return;
    Released lent(this);
    std::vector<Action*>& released = lent.list();
    for (size_t i = 0; i < element->entries.size(); ++i) {
        const Entry& entry = element->entries[i];
        // The removed test must come first: a retired entry has a null action.
        if (!entry.removed && entry.action->getTag() == tag) {
            retire(element, i, released);
            break;
        }
    }
    finishRemoval(released, element);
}

void ActionManager::removeAllActionsByTag(int tag, Node* target) {
    Element* element = elementFor(target);
    if (!element || tag == Action::INVALID_TAG) return;
    Released lent(this);
    std::vector<Action*>& released = lent.list();
    for (size_t i = 0; i < element->entries.size(); ++i) {
        const Entry& entry = element->entries[i];
        if (!entry.removed && entry.action->getTag() == tag) retire(element, i, released);
    }
    finishRemoval(released, element);
}

Action* ActionManager::getActionByTag(int tag, const Node* target) const {
    const Element* element = elementFor(target);
    if (!element || tag == Action::INVALID_TAG) return nullptr;
    for (const Entry& entry : element->entries)
        if (!entry.removed && entry.action->getTag() == tag) return entry.action;
    return nullptr;
}

size_t ActionManager::getNumberOfRunningActionsInTarget(const Node* target) const {
    const Element* element = elementFor(target);
    // Not entries.size(), which still includes retired entries during an update.
    return element ? element->live : 0;
}

size_t ActionManager::getNumberOfRunningActions() const {
    return _owners.size();
}

// The state lives in the element, so pausing a target without actions does nothing, and the pause
// is lost when its last action goes.
void ActionManager::pauseTarget(Node* target) {
    if (Element* element = elementFor(target)) element->paused = true;
}

void ActionManager::resumeTarget(Node* target) {
    if (Element* element = elementFor(target)) element->paused = false;
}

bool ActionManager::isTargetPaused(const Node* target) const {
    const Element* element = elementFor(target);
    return element && element->paused;
}

void ActionManager::update(float dt) {
    if (_updating) return;
    RefPtr<ActionManager> self(this);  // an action may drop the last reference to this manager
    _updating = true;
    // Indices, not iterators: elements and entries may be appended while actions run; nothing is erased
    // before the sweep.
    for (size_t i = 0; i < _elements.size(); ++i) {
        Element* element = _elements[i].get();
        for (size_t j = 0; j < element->entries.size(); ++j) {
            // Tested again before each action, as the previous step may have paused the target or
            // removed its actions.
            if (element->dead || element->paused) break;
            // A copy, because step() may add actions to this target and reallocate entries.
            const Entry entry = element->entries[j];
            if (entry.removed || entry.fresh) continue;
            Action* action = entry.action;
            RefPtr<Action> keepAction(action);
            // Released first: it may destroy the target, whose destructor removes its actions.
            RefPtr<Node> keepTarget(element->target);
            action->step(dt);
            // An action removed during its own step is not stopped here; the remove functions only
            // drop the reference, without calling stop().
            if (!element->entries[j].removed && action->isDone()) {
                action->stop();
                Released lent(this);
                // If stop() already removed the action, this adds nothing to the list and the
                // reference is not released twice.
                retire(element, j, lent.list());
                for (Action* done : lent.list()) done->release();
            }
        }
    }
    _updating = false;
    sweep();
}

void ActionManager::sweep() {
    for (auto& element : _elements) {
        auto& entries = element->entries;
        entries.erase(
            std::remove_if(entries.begin(), entries.end(), [](const Entry& e) { return e.removed; }),
            entries.end());
        for (Entry& entry : entries) entry.fresh = false;
    }
    // Closes gaps in place, keeping the order. With three elements and the first dead, the second
    // moves to slot 0, the third to slot 1, and the resize to 2 drops the emptied tail.
    size_t kept = 0;
    for (size_t i = 0; i < _elements.size(); ++i) {
        if (_elements[i]->dead) {
            spare(std::move(_elements[i]));
        } else if (kept++ != i) {
            _elements[kept - 1] = std::move(_elements[i]);
        }
    }
    _elements.resize(kept);
}

}  // namespace engine

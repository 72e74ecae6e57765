#include "engine/action_manager.h"

#include <algorithm>

#include "engine/action.h"
#include "engine/node.h"
#include "engine/ref_ptr.h"

namespace engine {

ActionManager::ActionManager() = default;

ActionManager::~ActionManager() {
    std::vector<Action*> released;
    for (auto& element : _elements)
        for (Entry& entry : element->entries)
            if (!entry.removed) released.push_back(entry.action);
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
    if (_owners.count(action)) return;
    Element* element = elementFor(target);
    if (!element) {
        _elements.push_back(std::make_unique<Element>());
        element = _elements.back().get();
        element->target = target;
        element->paused = paused;
        _byTarget[target] = element;
    }
    element->entries.push_back(Entry{action, false, _updating});
    ++element->live;
    _owners[action] = element;
    action->retain();  // the manager's reference

    // startWithTarget may run user code that removes the action or releases the target.
    RefPtr<Action> keepAction(action);
    RefPtr<Node> keepTarget(target);
    action->startWithTarget(target);
}

void ActionManager::retire(Element* element, size_t index, std::vector<Action*>& released) {
    Entry& entry = element->entries[index];
    if (entry.removed) return;
    entry.removed = true;
    _owners.erase(entry.action);
    released.push_back(entry.action);
    entry.action = nullptr;
    if (--element->live == 0) {
        element->dead = true;
        _byTarget.erase(element->target);
    }
}

void ActionManager::retireAll(Element* element, std::vector<Action*>& released) {
    for (size_t i = 0; i < element->entries.size(); ++i) retire(element, i, released);
}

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
    if (it != _elements.end()) _elements.erase(it);
}

void ActionManager::removeAction(Action* action) {
    if (!action) return;
    auto owner = _owners.find(action);
    if (owner == _owners.end()) return;
    Element* element = owner->second;
    std::vector<Action*> released;
    for (size_t i = 0; i < element->entries.size(); ++i) {
        if (!element->entries[i].removed && element->entries[i].action == action) {
            retire(element, i, released);
            break;
        }
    }
    finishRemoval(released, element);
}

void ActionManager::removeAllActions() {
    std::vector<Action*> released;
    for (auto& element : _elements) retireAll(element.get(), released);
    finishRemoval(released, nullptr);
}

void ActionManager::removeAllActionsFromTarget(Node* target) {
    Element* element = elementFor(target);
    if (!element) return;
    std::vector<Action*> released;
    retireAll(element, released);
    finishRemoval(released, element);
}

void ActionManager::removeActionByTag(int tag, Node* target) {
    Element* element = elementFor(target);
    if (!element || tag == Action::INVALID_TAG) return;
    std::vector<Action*> released;
    for (size_t i = 0; i < element->entries.size(); ++i) {
        const Entry& entry = element->entries[i];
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
    std::vector<Action*> released;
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
    return element ? element->live : 0;
}

size_t ActionManager::getNumberOfRunningActions() const {
    return _owners.size();
}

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
            if (element->dead || element->paused) break;
            const Entry entry = element->entries[j];
            if (entry.removed || entry.fresh) continue;
            Action* action = entry.action;
            RefPtr<Action> keepAction(action);
            // Released first: it may destroy the target, whose destructor removes its actions.
            RefPtr<Node> keepTarget(element->target);
            action->step(dt);
            if (!element->entries[j].removed && action->isDone()) {
                action->stop();
                std::vector<Action*> released;
                retire(element, j, released);
                for (Action* done : released) done->release();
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
    _elements.erase(std::remove_if(_elements.begin(), _elements.end(),
                                   [](const std::unique_ptr<Element>& e) { return e->dead; }),
                    _elements.end());
}

}  // namespace engine

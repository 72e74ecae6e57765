#include "engine/autorelease_pool.h"

#include <algorithm>

namespace engine {

namespace {
// Drains before deleting, while the manager is still reachable, so releases that autorelease
// again during thread exit find a live pool instead of creating a second manager.
struct ManagerSlot {
    PoolManager* manager = nullptr;
    ~ManagerSlot() { PoolManager::destroyInstance(); }
};
thread_local ManagerSlot t_slot;
}  // namespace

AutoreleasePool::AutoreleasePool() {
    PoolManager* manager = PoolManager::getInstance();
    _objects.swap(manager->_recycled);
    manager->push(this);
}

AutoreleasePool::~AutoreleasePool() {
    clear();
    if (!PoolManager::hasInstance()) return;
    PoolManager* manager = PoolManager::getInstance();
    manager->pop(this);
    recycleStorage(manager->_recycled);
}

void AutoreleasePool::recycleStorage(std::vector<Ref*>& into) {
    std::vector<Ref*>& larger = _objects.capacity() >= _spare.capacity() ? _objects : _spare;
    if (larger.capacity() > into.capacity()) into.swap(larger);
}

void AutoreleasePool::clear() {
    // The two vectors trade places each round, so a pool drained every frame keeps its capacity; a
    // nested drain (from a destructor) finds the spare taken and simply allocates.
    std::vector<Ref*> batch;
    batch.swap(_spare);
    while (!_objects.empty()) {
        batch.swap(_objects);
        for (Ref* object : batch) object->release();
        batch.clear();
    }
    if (_spare.capacity() < batch.capacity()) _spare.swap(batch);
}

bool AutoreleasePool::contains(const Ref* object) const {
    return std::find(_objects.begin(), _objects.end(), object) != _objects.end();
}

PoolManager* PoolManager::getInstance() {
    if (!t_slot.manager) t_slot.manager = new PoolManager();
    return t_slot.manager;
}

void PoolManager::destroyInstance() {
    PoolManager* manager = t_slot.manager;
    if (!manager) return;
    manager->drainAll();
    t_slot.manager = nullptr;
    delete manager;
}

bool PoolManager::hasInstance() {
    return t_slot.manager != nullptr;
}

PoolManager::PoolManager() {
    _stack.push_back(&_base);
}

PoolManager::~PoolManager() = default;

void PoolManager::drainAll() {
    // Top-down, and again while releases keep autoreleasing into some pool.
    bool pending = true;
    while (pending) {
        for (auto it = _stack.rbegin(); it != _stack.rend(); ++it) (*it)->clear();
        pending = pendingCount() > 0;
    }
}

bool PoolManager::isObjectInPools(const Ref* object) const {
    for (const AutoreleasePool* pool : _stack)
        if (pool->contains(object)) return true;
    return false;
}

size_t PoolManager::pendingCount() const {
    size_t n = 0;
    for (const AutoreleasePool* pool : _stack) n += pool->size();
    return n;
}

void PoolManager::pop(AutoreleasePool* pool) {
    auto it = std::find(_stack.begin(), _stack.end(), pool);
    if (it != _stack.end()) _stack.erase(it);
}

}  // namespace engine

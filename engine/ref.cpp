/*
 * Counts owners atomically and deletes the object when the last one lets go.
 */
#include "engine/ref.h"

#include <cassert>

#include "engine/autorelease_pool.h"

namespace engine {

Ref::~Ref() = default;

void Ref::retain() {
    assert(_referenceCount.load(std::memory_order_relaxed) > 0);
    _referenceCount.fetch_add(1, std::memory_order_relaxed);
}

void Ref::release() {
    // Acquire-release ordering makes the other owners' earlier writes visible to the thread that
    // deletes.
    unsigned int before = _referenceCount.fetch_sub(1, std::memory_order_acq_rel);
    assert(before > 0);
    if (before == 1) delete this;
}

Ref* Ref::autorelease() {
    PoolManager::getInstance()->getCurrentPool()->addObject(this);
    return this;
}

}  // namespace engine

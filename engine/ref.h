#pragma once

#include <atomic>
#include <new>

namespace engine {

// Reference-counted base of every engine object. A new object starts with one reference held by its
// creator; autorelease() hands that reference to the calling thread's current autorelease pool.
// The count is atomic because objects do cross threads (notifications queued by worker threads,
// trees built on a loader thread); ownership rules still apply: one owner thread at a time.
class Ref {
  public:
    virtual ~Ref();

    void retain();
    void release();
    Ref* autorelease();
    unsigned int getReferenceCount() const { return _referenceCount.load(std::memory_order_relaxed); }

  protected:
    Ref() = default;
    Ref(const Ref&) : _referenceCount(1) {}
    Ref& operator=(const Ref&) { return *this; }

  private:
    std::atomic<unsigned int> _referenceCount{1};
};

// Two-phase creation: the new object (null when its allocation failed) is kept and autoreleased when
// init(object) succeeds, else deleted; null then.
template <class T, class Init>
T* initAutoreleased(T* object, Init&& init) {
    if (!object) return nullptr;
    if (!init(object)) {
        delete object;
        return nullptr;
    }
    object->autorelease();
    return object;
}

// Retain/release helpers that accept null.
inline void safeRetain(Ref* r) {
    if (r) r->retain();
}
inline void safeRelease(Ref* r) {
    if (r) r->release();
}

// Replaces *slot with value, retaining the new object before releasing the old one.
template <class T, class U>
inline void safeAssign(T*& slot, U* value) {
    if (slot == value) return;
    safeRetain(value);
    safeRelease(slot);
    slot = value;
}

}  // namespace engine

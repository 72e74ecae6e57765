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

// Two-phase creation, the one way a create function allocates:
//     return initAutoreleased(new (std::nothrow) Sprite(), [&](Sprite* s) { return s->initWithFile(f); });
// The new object (null when its allocation failed) is kept and autoreleased when init(object) succeeds,
// else deleted; null then. Without init, for a class that has no init step, it is only autoreleased.
template <class T>
T* initAutoreleased(T* object) {
    if (object) object->autorelease();
    return object;
}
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

// An object kept alive is held by a RefPtr (engine/ref_ptr.h), not a pointer retained by hand.

}  // namespace engine

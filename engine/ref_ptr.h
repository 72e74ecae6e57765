#pragma once

#include <cstddef>
#include <functional>
#include <type_traits>
#include <utility>

#include "engine/ref.h"

namespace engine {

// Owning pointer to a reference-counted engine object: holds one reference for as long as it points at
// the object. A copy takes a reference, destruction drops one, a move hands its reference over and leaves
// the count alone. Every change installs the new object before it releases the old one, so `p = p`,
// `p.reset(p.get())` and an old object whose destructor reaches back into this pointer are all safe.
//
// Two ways in:
// - RefPtr<T>(p) shares: it takes a reference of its own (a create() result stays in its pool);
// - RefPtr<T>::adopt(p) takes over the caller's reference (the birth reference of a `new T`).
//
// Parameters stay `T*` (borrowed); getters return `T*`. Thread rules are those of Ref: one owner thread
// at a time.
template <class T>
class RefPtr {
  public:
    RefPtr() = default;
    RefPtr(std::nullptr_t) {}
    explicit RefPtr(T* p) : _p(p) { safeRetain(_p); }
    RefPtr(const RefPtr& o) : RefPtr(o._p) {}
    RefPtr(RefPtr&& o) noexcept : _p(std::exchange(o._p, nullptr)) {}
    template <class U, class = std::enable_if_t<std::is_convertible<U*, T*>::value>>
    RefPtr(const RefPtr<U>& o) : RefPtr(o.get()) {}
    template <class U, class = std::enable_if_t<std::is_convertible<U*, T*>::value>>
    RefPtr(RefPtr<U>&& o) noexcept : _p(o.detach()) {}
    ~RefPtr() { safeRelease(_p); }

    // Takes over a reference the caller already holds, without retaining.
    static RefPtr adopt(T* fresh) {
        RefPtr r;
        r._p = fresh;
        return r;
    }

    // By value: the argument holds the new object while the old one is released as it goes.
    RefPtr& operator=(RefPtr o) noexcept {
        std::swap(_p, o._p);
        return *this;
    }
    RefPtr& operator=(std::nullptr_t) {
        reset();
        return *this;
    }

    // Points at p (retained), then releases the previous object.
    void reset(T* p = nullptr) {
        T* old = _p;
        safeRetain(p);
        _p = p;
        safeRelease(old);
    }

    // Gives the held reference to the caller and becomes null; the caller must release it.
    [[nodiscard]] T* detach() noexcept { return std::exchange(_p, nullptr); }

    T* get() const noexcept { return _p; }
    T* operator->() const noexcept { return _p; }
    T& operator*() const noexcept { return *_p; }
    explicit operator bool() const noexcept { return _p != nullptr; }

  private:
    T* _p = nullptr;
};

template <class T, class U>
bool operator==(const RefPtr<T>& a, const RefPtr<U>& b) {
    return a.get() == b.get();
}
template <class T, class U>
bool operator!=(const RefPtr<T>& a, const RefPtr<U>& b) {
    return a.get() != b.get();
}
template <class T, class U>
bool operator==(const RefPtr<T>& a, U* b) {
    return a.get() == b;
}
template <class T, class U>
bool operator!=(const RefPtr<T>& a, U* b) {
    return a.get() != b;
}
template <class T, class U>
bool operator==(U* a, const RefPtr<T>& b) {
    return a == b.get();
}
template <class T, class U>
bool operator!=(U* a, const RefPtr<T>& b) {
    return a != b.get();
}
template <class T>
bool operator==(const RefPtr<T>& a, std::nullptr_t) {
    return !a;
}
template <class T>
bool operator!=(const RefPtr<T>& a, std::nullptr_t) {
    return static_cast<bool>(a);
}
template <class T>
bool operator==(std::nullptr_t, const RefPtr<T>& a) {
    return !a;
}
template <class T>
bool operator!=(std::nullptr_t, const RefPtr<T>& a) {
    return static_cast<bool>(a);
}
// Address order, for ordered containers of owned objects.
template <class T>
bool operator<(const RefPtr<T>& a, const RefPtr<T>& b) {
    return std::less<T*>()(a.get(), b.get());
}

}  // namespace engine

namespace std {
template <class T>
struct hash<engine::RefPtr<T>> {
    size_t operator()(const engine::RefPtr<T>& p) const noexcept { return hash<T*>()(p.get()); }
};
}  // namespace std

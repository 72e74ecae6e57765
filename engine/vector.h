/*
 * Wraps std::vector so that the list itself owns references: adding an element takes one, removing
 * or replacing it gives one back, while moves, swaps and reordering leave the counts alone.
 * Removals take the pointer out of storage before releasing it, because a release may destroy the
 * element and run code that looks at this list again. Accessors and iterators hand out bare
 * pointers without an extra retain.
 */
#pragma once

#include <algorithm>
#include <cstddef>
#include <type_traits>
#include <vector>

#include "engine/ref.h"
#include "engine/tree_arena.h"

namespace engine {

// An array that owns one reference to every element: retained when added, released when removed or
// replaced and on destruction. Null elements are never stored. The storage lives in tree memory
// (engine/tree_arena.h): on the heap, or in the blocks of the arena a document is parsed in.
template <class T, class Alloc = TreeAllocator<T>>
class Vector {
    static_assert(std::is_convertible<T, const Ref*>::value, "Vector holds Ref-derived pointers");

  public:
    using Storage = std::vector<T, Alloc>;
    using iterator = typename Storage::iterator;
    using const_iterator = typename Storage::const_iterator;
    using reverse_iterator = typename Storage::reverse_iterator;
    using const_reverse_iterator = typename Storage::const_reverse_iterator;

    Vector() = default;
    explicit Vector(size_t capacity) { _data.reserve(capacity); }
    Vector(const Vector& other) : _data(other._data) {
        for (T e : _data) e->retain();
    }
    // The pointers move together with their references, so no count changes; the source ends empty
    // and its destructor releases nothing.
    Vector(Vector&& other) noexcept : _data(std::move(other._data)) { other._data.clear(); }
    ~Vector() { clear(); }
    Vector& operator=(const Vector& other) {
        if (this != &other) {
            // The copy retains the new elements before the old ones are released at the end of
            // this block, so an element held by both lists never drops to zero in between.
            Vector copy(other);
            swap(copy);
        }
        return *this;
    }
    Vector& operator=(Vector&& other) noexcept {
        if (this != &other) {
            clear();
            _data = std::move(other._data);
            // With unequal allocators std::vector may move element by element and leave the source
            // its pointers. They are dropped without a release, since their references now belong
            // here.
            other._data.clear();
        }
        return *this;
    }
    void swap(Vector& other) { _data.swap(other._data); }

    size_t size() const { return _data.size(); }
    bool empty() const { return _data.empty(); }
    size_t capacity() const { return _data.capacity(); }
    void reserve(size_t n) { _data.reserve(n); }

    T at(size_t index) const { return _data.at(index); }
    T front() const { return _data.front(); }
    T back() const { return _data.back(); }
    // -1 when the object is not held.
    std::ptrdiff_t getIndex(T object) const {
        auto it = std::find(_data.begin(), _data.end(), object);
        return it == _data.end() ? -1 : static_cast<std::ptrdiff_t>(it - _data.begin());
    }
    bool contains(T object) const { return std::find(_data.begin(), _data.end(), object) != _data.end(); }
    const Storage& data() const { return _data; }

    void pushBack(T object) {
        if (!object) return;
        object->retain();
        _data.push_back(object);
    }
    void pushBack(const Vector& other) {
        Storage items = other._data;  // other may be this vector
        reserve(_data.size() + items.size());
        for (T e : items) pushBack(e);
    }
    void insert(size_t index, T object) {
        if (!object) return;
        object->retain();
        // An index past the end appends: 9 in a list of 3 becomes 3.
        _data.insert(_data.begin() + static_cast<std::ptrdiff_t>(std::min(index, _data.size())), object);
    }
    void replace(size_t index, T object) {
        if (!object || index >= _data.size()) return;
        // Retained before the old element is released, so replacing an element with itself cannot
        // destroy it.
        object->retain();
        T old = _data[index];
        _data[index] = object;
        old->release();
    }
    void popBack() {
        if (_data.empty()) return;
        T last = _data.back();
        _data.pop_back();
        last->release();
    }
    iterator erase(size_t index) { return erase(_data.begin() + static_cast<std::ptrdiff_t>(index)); }
    iterator erase(const_iterator it) {
        T old = *it;
        iterator next = _data.erase(it);
        old->release();
        return next;
    }
    // Removes the first occurrence, or every occurrence when asked.
    void eraseObject(T object, bool removeAll = false) {
        if (removeAll) {
            for (auto it = _data.begin(); it != _data.end();) {
                // Erasing already yields the next position, so only a mismatch advances. Removing
                // A from [A, B, A] erases, steps over B, erases again and stops at the end.
                if (*it == object) {
                    it = erase(it);
                } else {
                    ++it;
                }
            }
        } else {
            auto it = std::find(_data.begin(), _data.end(), object);
            if (it != _data.end()) erase(it);
        }
    }
    void clear() {
        // Code run by a release finds this list already empty instead of half released. The
        // capacity leaves with the old storage, so an earlier reserve does not survive.
        Storage old;
        old.swap(_data);
        for (T e : old) e->release();
    }
    void reverse() { std::reverse(_data.begin(), _data.end()); }
    void swapElements(size_t a, size_t b) { std::swap(_data.at(a), _data.at(b)); }

    // Writing through a mutable iterator bypasses the counting: reordering elements is fine, but
    // storing a different pointer leaves the references wrong.
    iterator begin() { return _data.begin(); }
    iterator end() { return _data.end(); }
    const_iterator begin() const { return _data.begin(); }
    const_iterator end() const { return _data.end(); }
    reverse_iterator rbegin() { return _data.rbegin(); }
    reverse_iterator rend() { return _data.rend(); }
    const_reverse_iterator rbegin() const { return _data.rbegin(); }
    const_reverse_iterator rend() const { return _data.rend(); }

  private:
    Storage _data;
};

}  // namespace engine

#pragma once

#include <functional>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/ref.h"
#include "engine/tree_arena.h"

namespace engine {

// A hash map that owns one reference to every object it holds: retained on insert, released on erase,
// replacement and destruction. Iteration order is the hash map's own (unspecified). Null objects are
// never stored. Entries live in tree memory (engine/tree_arena.h): on the heap, or in the blocks of the
// arena a document is parsed in.
template <class K, class V, class Alloc = TreeAllocator<std::pair<const K, V>>>
class Map {
    static_assert(std::is_convertible<V, const Ref*>::value, "Map holds Ref-derived pointers");

  public:
    using Storage = std::unordered_map<K, V, std::hash<K>, std::equal_to<K>, Alloc>;
    using iterator = typename Storage::iterator;
    using const_iterator = typename Storage::const_iterator;

    Map() = default;
    explicit Map(size_t bucketHint) : _data(bucketHint) {}
    Map(const Map& other) : _data(other._data) { retainAll(); }
    Map(Map&& other) noexcept : _data(std::move(other._data)) { other._data.clear(); }
    ~Map() { clear(); }
    Map& operator=(const Map& other) {
        if (this != &other) {
            Map copy(other);
            swap(copy);
        }
        return *this;
    }
    Map& operator=(Map&& other) noexcept {
        if (this != &other) {
            clear();
            _data = std::move(other._data);
            other._data.clear();
        }
        return *this;
    }
    void swap(Map& other) { _data.swap(other._data); }

    size_t size() const { return _data.size(); }
    bool empty() const { return _data.empty(); }
    void reserve(size_t n) { _data.reserve(n); }

    // Stores object under key; an object already there is released after the new one is retained.
    void insert(const K& key, V object) {
        if (!object) return;
        object->retain();
        store(_data.try_emplace(key, object), object);
    }
    // The same, taking the key over instead of copying it when the entry is new.
    void insert(K&& key, V object) {
        if (!object) return;
        object->retain();
        store(_data.try_emplace(std::move(key), object), object);
    }

    V at(const K& key) const {
        auto it = _data.find(key);
        return it == _data.end() ? nullptr : it->second;
    }
    bool contains(const K& key) const { return _data.find(key) != _data.end(); }
    iterator find(const K& key) { return _data.find(key); }
    const_iterator find(const K& key) const { return _data.find(key); }

    size_t erase(const K& key) {
        auto it = _data.find(key);
        if (it == _data.end()) return 0;
        erase(it);
        return 1;
    }
    iterator erase(const_iterator it) {
        V old = it->second;
        iterator next = _data.erase(it);
        old->release();
        return next;
    }
    void clear() {
        Storage old;
        old.swap(_data);
        for (auto& entry : old) entry.second->release();
    }

    std::vector<K> keys() const {
        std::vector<K> result;
        result.reserve(_data.size());
        for (const auto& entry : _data) result.push_back(entry.first);
        return result;
    }
    std::vector<K> keys(V object) const {
        std::vector<K> result;
        for (const auto& entry : _data)
            if (entry.second == object) result.push_back(entry.first);
        return result;
    }

    iterator begin() { return _data.begin(); }
    iterator end() { return _data.end(); }
    const_iterator begin() const { return _data.begin(); }
    const_iterator end() const { return _data.end(); }
    const_iterator cbegin() const { return _data.cbegin(); }
    const_iterator cend() const { return _data.cend(); }

  private:
    void store(std::pair<iterator, bool> slot, V object) {
        if (slot.second) return;
        V old = slot.first->second;
        slot.first->second = object;
        old->release();
    }
    void retainAll() {
        for (auto& entry : _data) entry.second->retain();
    }
    Storage _data;
};

}  // namespace engine

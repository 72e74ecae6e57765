#pragma once

#include <new>
#include <string>

#include "engine/map.h"
#include "engine/ref.h"
#include "engine/tree_arena.h"

// A reference-counted dictionary: the engine's retaining hash map as a boxed object. The object and its
// entries live in tree memory, so a parsed document is laid out in a few blocks.
template <class K, class V>
class QfTMap : public engine::Ref, public engine::Map<K, V> {
  public:
    ENGINE_TREE_ALLOCATED

    QfTMap() = default;
    explicit QfTMap(size_t bucketHint) : engine::Map<K, V>(bucketHint) {}
    QfTMap(const QfTMap& other) : engine::Ref(), engine::Map<K, V>(other) {}
    ~QfTMap() override = default;

    static QfTMap* create() { return engine::initAutoreleased(new (std::nothrow) QfTMap()); }

    // A shallow copy sharing the same objects; null (not an empty map) for a null or empty source.
    static QfTMap* create(const QfTMap* source) {
        if (!source || source->empty()) return nullptr;
        return engine::initAutoreleased(new (std::nothrow) QfTMap(*source));
    }
};

// The system's dictionary.
using QfMap = QfTMap<std::string, engine::Ref*>;

#pragma once

#include <new>
#include <string>

#include "engine/map.h"
#include "engine/ref.h"

// A reference-counted dictionary: the engine's retaining hash map as a boxed object.
template <class K, class V>
class QfTMap : public engine::Ref, public engine::Map<K, V> {
  public:
    QfTMap() = default;
    explicit QfTMap(size_t bucketHint) : engine::Map<K, V>(bucketHint) {}
    QfTMap(const QfTMap& other) : engine::Ref(), engine::Map<K, V>(other) {}
    ~QfTMap() override = default;

    static QfTMap* create() {
        QfTMap* map = new (std::nothrow) QfTMap();
        if (map) map->autorelease();
        return map;
    }

    // A shallow copy sharing the same objects; null (not an empty map) for a null or empty source.
    static QfTMap* create(const QfTMap* source) {
        if (!source || source->empty()) return nullptr;
        QfTMap* map = new (std::nothrow) QfTMap(*source);
        if (map) map->autorelease();
        return map;
    }
};

// The system's dictionary.
using QfMap = QfTMap<std::string, engine::Ref*>;

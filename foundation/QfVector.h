#pragma once

#include <cstdarg>
#include <new>

#include "engine/ref.h"
#include "engine/tree_arena.h"
#include "engine/vector.h"

namespace engine {
class Node;
}

// A reference-counted array: the engine's retaining vector as a boxed object. The object and its storage
// live in tree memory, so a parsed document is laid out in a few blocks.
template <class T>
class QfTVector : public engine::Ref, public engine::Vector<T> {
  public:
    ENGINE_TREE_ALLOCATED

    QfTVector() = default;
    QfTVector(const QfTVector& other) : engine::Ref(), engine::Vector<T>(other) {}
    ~QfTVector() override = default;

    static QfTVector* create() { return engine::initAutoreleased(new (std::nothrow) QfTVector()); }

    // A shallow copy in the same order; null for a null or empty source.
    static QfTVector* create(const QfTVector* source) {
        if (!source || source->empty()) return nullptr;
        return engine::initAutoreleased(new (std::nothrow) QfTVector(*source));
    }

    // The arguments up to the first null, in order; a null first argument gives an empty vector.
    static QfTVector* create(T object, ...) {
        va_list list;
        va_start(list, object);
        QfTVector* vector = createWithVariableList(object, list);
        va_end(list);
        return vector;
    }

    static QfTVector* createWithVariableList(T object, va_list list) {
        QfTVector* vector = create();
        if (!vector) return nullptr;
        for (T item = object; item; item = va_arg(list, T)) vector->pushBack(item);
        return vector;
    }

    void pushOther(const QfTVector* other) {
        if (other) this->pushBack(static_cast<const engine::Vector<T>&>(*other));
    }
};

// The system's array, and the array of nodes the node kit works with.
using QfVector = QfTVector<engine::Ref*>;
using QfNodeVector = QfTVector<engine::Node*>;

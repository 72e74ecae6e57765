#pragma once

#include <string>

#include "engine/geometry.h"
#include "engine/ref.h"
#include "engine/tree_arena.h"
#include "engine/value.h"

// One boxed engine value, fixed at construction. Geometry is stored as its text form ("1.5,2") so that
// boxed values, JSON and property lists agree on one representation. Boxes live in tree memory.
class QfValue : public engine::Ref {
  public:
    ENGINE_TREE_ALLOCATED

    explicit QfValue(unsigned char v) : _value(v) {}
    explicit QfValue(int v) : _value(v) {}
    explicit QfValue(float v) : _value(v) {}
    explicit QfValue(double v) : _value(v) {}
    explicit QfValue(bool v) : _value(v) {}
    explicit QfValue(const char* v) : _value(v) {}
    explicit QfValue(const std::string& v) : _value(v) {}
    explicit QfValue(std::string&& v) : _value(std::move(v)) {}
    explicit QfValue(const engine::ValueVector& v) : _value(v) {}
    explicit QfValue(engine::ValueVector&& v) : _value(std::move(v)) {}
    explicit QfValue(const engine::ValueMap& v) : _value(v) {}
    explicit QfValue(engine::ValueMap&& v) : _value(std::move(v)) {}
    explicit QfValue(const engine::ValueMapIntKey& v) : _value(v) {}
    explicit QfValue(engine::ValueMapIntKey&& v) : _value(std::move(v)) {}
    explicit QfValue(const engine::Value& v) : _value(v) {}
    explicit QfValue(engine::Value&& v) : _value(std::move(v)) {}
    explicit QfValue(const engine::Vec2& v);
    explicit QfValue(const engine::Size& v);
    explicit QfValue(const engine::Rect& v);
    explicit QfValue(const engine::Color3B& v);
    explicit QfValue(const engine::Color4B& v);
    ~QfValue() override;

    static QfValue* create(const std::string& v);
    static QfValue* create(const char* v);
    static QfValue* create(int v);
    static QfValue* create(bool v);
    static QfValue* create(float v);
    static QfValue* create(double v);

    // A copy of the held value.
    virtual engine::Value getWrapper() const { return _value; }
    // The held value without a copy, for hot readers.
    const engine::Value& value() const { return _value; }

  private:
    const engine::Value _value;
};

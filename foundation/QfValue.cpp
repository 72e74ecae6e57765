#include "foundation/QfValue.h"

#include <new>

#include "foundation/QfStringKit.h"

QfValue::QfValue(const engine::Vec2& v) : _value(QfStringKit::stringify(v, ',')) {}
QfValue::QfValue(const engine::Size& v) : _value(QfStringKit::stringify(v, ',')) {}
QfValue::QfValue(const engine::Rect& v) : _value(QfStringKit::stringify(v, ',')) {}
QfValue::QfValue(const engine::Color3B& v) : _value(QfStringKit::stringify(v, ',')) {}
QfValue::QfValue(const engine::Color4B& v) : _value(QfStringKit::stringify(v, ',')) {}
QfValue::~QfValue() = default;

namespace {
template <class T>
QfValue* boxed(T&& v) {
    QfValue* value = new (std::nothrow) QfValue(std::forward<T>(v));
    if (value) value->autorelease();
    return value;
}
}  // namespace

QfValue* QfValue::create(const std::string& v) {
    return boxed(v);
}
QfValue* QfValue::create(const char* v) {
    return boxed(v);
}
QfValue* QfValue::create(int v) {
    return boxed(v);
}
QfValue* QfValue::create(bool v) {
    return boxed(v);
}
QfValue* QfValue::create(float v) {
    return boxed(v);
}
QfValue* QfValue::create(double v) {
    return boxed(v);
}

/*
 * Turns geometry and colours into comma-separated text through QfStringKit before boxing them, and
 * gives callers factories whose boxes go straight to engine::initAutoreleased.
 */
#include "foundation/QfValue.h"

#include <new>

#include "foundation/QfStringKit.h"

// A reader has to split on the same ',' to get the numbers back.
QfValue::QfValue(const engine::Vec2& v) : _value(QfStringKit::stringify(v, ',')) {}
QfValue::QfValue(const engine::Size& v) : _value(QfStringKit::stringify(v, ',')) {}
QfValue::QfValue(const engine::Rect& v) : _value(QfStringKit::stringify(v, ',')) {}
QfValue::QfValue(const engine::Color3B& v) : _value(QfStringKit::stringify(v, ',')) {}
QfValue::QfValue(const engine::Color4B& v) : _value(QfStringKit::stringify(v, ',')) {}
QfValue::~QfValue() = default;

QfValue* QfValue::create(const std::string& v) {
    return engine::initAutoreleased(new (std::nothrow) QfValue(v));
}
// Without this overload a string literal would choose create(bool), because pointer to bool is a
// standard conversion and beats the one to std::string.
QfValue* QfValue::create(const char* v) {
    return engine::initAutoreleased(new (std::nothrow) QfValue(v));
}
QfValue* QfValue::create(int v) {
    return engine::initAutoreleased(new (std::nothrow) QfValue(v));
}
QfValue* QfValue::create(bool v) {
    return engine::initAutoreleased(new (std::nothrow) QfValue(v));
}
QfValue* QfValue::create(float v) {
    return engine::initAutoreleased(new (std::nothrow) QfValue(v));
}
QfValue* QfValue::create(double v) {
    return engine::initAutoreleased(new (std::nothrow) QfValue(v));
}

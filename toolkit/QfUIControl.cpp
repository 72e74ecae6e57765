/*
 * Creates autoreleased controls; a null result means allocation failed or init refused and the
 * object was deleted.
 */
#include "toolkit/QfUIControl.h"

#include <new>

QfUIControl* QfUIControl::control() {
    QfUIControl* control = new (std::nothrow) QfUIControl();
    if (!control) return nullptr;
    if (!control->init()) {
        delete control;
        return nullptr;
    }
    control->autorelease();
    return control;
}

QfUIControl::~QfUIControl() = default;

/*
 * Creates and initialises autoreleased controls; the behaviour all comes from the button class
 * beneath.
 */
#include "toolkit/ui/QfUIControl.h"

#include <new>

QfUIControl* QfUIControl::control() {
    return engine::initAutoreleased(new (std::nothrow) QfUIControl(),
                                    [&](QfUIControl* control) { return control->init(); });
}

QfUIControl::~QfUIControl() = default;

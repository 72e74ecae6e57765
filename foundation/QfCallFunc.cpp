/*
 * Builds the call actions, stores what they will call and with which arguments, and makes the call
 * when an action starts. Both factories of a class end in one of its init methods, and each init
 * reduces its input to one std::function: a given callable is moved in, while a target and
 * selector are wrapped in a lambda. From then on startWithTarget, execute and clone treat the two
 * kinds alike. Arguments are stored beside the callable, not inside it, so they are read at the
 * moment of the call and can be changed until then.
 */
#include "foundation/QfCallFunc.h"

#include <new>
#include <utility>

#include "engine/touch.h"
#include "foundation/QfNotificationCenter.h"

namespace {

// Calls a member function stored as a member of QfSelectorProtocol. The call is valid C++ (the
// object's dynamic type holds the member), but when the protocol is not the first base GCC's vptr
// sanitizer checks the this-adjusted address against the protocol type and reports it falsely.
template <class Selector, class... Args>
__attribute__((no_sanitize("vptr"))) void invokeSelector(QfSelectorProtocol* target, Selector selector,
                                                         Args&&... args) {
    (target->*selector)(std::forward<Args>(args)...);
}

}  // namespace

// As the class's only virtual function, and not an inline one, its definition here is what makes
// the compiler emit the vtable and type information in this translation unit.
QfSelectorProtocol::~QfSelectorProtocol() = default;

// QfCallFunc

QfCallFunc* QfCallFunc::create(Function function) {
    // The nothrow form of new gives null instead of throwing when memory runs out, and that null
    // goes to initAutoreleased as it is. The lambda captures the parameter by reference and moves
    // from it, so it is good for one run, before create returns.
    return engine::initAutoreleased(new (std::nothrow) QfCallFunc(),
                                    [&](QfCallFunc* a) { return a->initWithFunction(std::move(function)); });
}

QfCallFunc* QfCallFunc::actionWithTarget(QfSelectorProtocol* target, SEL_QfCallFunc selector) {
    return engine::initAutoreleased(new (std::nothrow) QfCallFunc(),
                                    [&](QfCallFunc* a) { return a->initWithTarget(target, selector); });
}

// An empty function is accepted and still reported as success; the action then starts without
// calling anything.
bool QfCallFunc::initWithFunction(Function function) {
    _function = std::move(function);
    return true;
}

// Returns true even for a null target or selector, so a missing callback does not make init fail.
// In that case _function stays as it was: empty on a new action, the earlier callable on one that
// was initialised before.
bool QfCallFunc::initWithTarget(QfSelectorProtocol* target, SEL_QfCallFunc selector) {
    // The lambda keeps the bare target pointer, and the copies made by clone keep the same one.
    // The target must therefore outlive this action and its clones for as long as they may still
    // start.
    if (target && selector) _function = [target, selector]() { invokeSelector(target, selector); };
    return true;
}

void QfCallFunc::execute() {
    // Calling an empty std::function throws std::bad_function_call, so this test is what lets an
    // action without a callable run as a no-op.
    if (_function) _function();
}

// The base class's start comes first, so that it is done before foreign code gets control. execute
// is virtual, which lets this one method serve the subclasses with their different arguments. The
// node is not handed to the callable, and the callable is not used up: a second start calls it
// again.
void QfCallFunc::startWithTarget(engine::Node* target) {
    engine::ActionInstant::startWithTarget(target);
    execute();
}

// create takes its argument by value, so the clone gets a copy of the callable and this action
// keeps its own and can still start.
QfCallFunc* QfCallFunc::clone() const {
    return create(_function);
}

// QfCallFuncBool

QfCallFuncBool* QfCallFuncBool::create(Function function, bool value) {
    return engine::initAutoreleased(new (std::nothrow) QfCallFuncBool(), [&](QfCallFuncBool* a) {
        return a->initWithFunction(std::move(function), value);
    });
}

QfCallFuncBool* QfCallFuncBool::actionWithTarget(QfSelectorProtocol* target, SEL_QfCallFuncBool selector,
                                                 bool value) {
    return engine::initAutoreleased(new (std::nothrow) QfCallFuncBool(), [&](QfCallFuncBool* a) {
        return a->initWithTarget(target, selector, value);
    });
}

// The callable goes into _boolFunction because the base's _function takes no argument; the value
// waits in boolValue until execute joins the two.
bool QfCallFuncBool::initWithFunction(Function function, bool value) {
    _boolFunction = std::move(function);
    boolValue = value;
    return true;
}

// A null target or selector leaves _boolFunction as it was, but boolValue is replaced either way.
bool QfCallFuncBool::initWithTarget(QfSelectorProtocol* target, SEL_QfCallFuncBool selector, bool value) {
    // The lambda takes the value as a parameter instead of capturing it, so a later assignment
    // still reaches the selector: init with false, set boolValue to true, start, and the selector
    // gets true.
    if (target && selector)
        _boolFunction = [target, selector](bool v) { invokeSelector(target, selector, v); };
    boolValue = value;
    return true;
}

void QfCallFuncBool::execute() {
    if (_boolFunction) _boolFunction(boolValue);
}

// Hands on the present boolValue, not the one given at creation.
QfCallFuncBool* QfCallFuncBool::clone() const {
    return create(_boolFunction, boolValue);
}

// QfCallFuncInt

QfCallFuncInt* QfCallFuncInt::create(Function function, int value) {
    return engine::initAutoreleased(new (std::nothrow) QfCallFuncInt(), [&](QfCallFuncInt* a) {
        return a->initWithFunction(std::move(function), value);
    });
}

QfCallFuncInt* QfCallFuncInt::actionWithTarget(QfSelectorProtocol* target, SEL_QfCallFuncInt selector,
                                               int value) {
    return engine::initAutoreleased(new (std::nothrow) QfCallFuncInt(), [&](QfCallFuncInt* a) {
        return a->initWithTarget(target, selector, value);
    });
}

// Can be used again on an existing action; the callable and the value are then both replaced.
bool QfCallFuncInt::initWithFunction(Function function, int value) {
    _intFunction = std::move(function);
    intValue = value;
    return true;
}

bool QfCallFuncInt::initWithTarget(QfSelectorProtocol* target, SEL_QfCallFuncInt selector, int value) {
    // v is filled from intValue at each call. An action created with 5 whose intValue is set to 8
    // before the start passes 8.
    if (target && selector) _intFunction = [target, selector](int v) { invokeSelector(target, selector, v); };
    intValue = value;
    return true;
}

void QfCallFuncInt::execute() {
    if (_intFunction) _intFunction(intValue);
}

// The clone has its own intValue, so later changes to either action's value do not reach the
// other.
QfCallFuncInt* QfCallFuncInt::clone() const {
    return create(_intFunction, intValue);
}

// QfCallFuncObject

QfCallFuncObject* QfCallFuncObject::create(Function function, engine::Ref* object) {
    return engine::initAutoreleased(new (std::nothrow) QfCallFuncObject(), [&](QfCallFuncObject* a) {
        return a->initWithFunction(std::move(function), object);
    });
}

QfCallFuncObject* QfCallFuncObject::actionWithTarget(QfSelectorProtocol* target,
                                                     SEL_QfCallFuncObject selector, engine::Ref* object) {
    return engine::initAutoreleased(new (std::nothrow) QfCallFuncObject(), [&](QfCallFuncObject* a) {
        return a->initWithTarget(target, selector, object);
    });
}

// There is nothing to release by hand: _object gives up its hold on the object when it is
// destroyed.
QfCallFuncObject::~QfCallFuncObject() = default;

bool QfCallFuncObject::initWithFunction(Function function, engine::Ref* object) {
    _objectFunction = std::move(function);
    setObject(object);
    return true;
}

// The object is stored even when a null target or selector leaves no callable to receive it, so it
// is retained all the same.
bool QfCallFuncObject::initWithTarget(QfSelectorProtocol* target, SEL_QfCallFuncObject selector,
                                      engine::Ref* object) {
    if (target && selector)
        _objectFunction = [target, selector](engine::Ref* o) { invokeSelector(target, selector, o); };
    setObject(object);
    return true;
}

void QfCallFuncObject::execute() {
    // Only the callable is tested. With no object stored the call still happens and passes null,
    // unlike QfCallFuncNotification, which skips it.
    if (_objectFunction) _objectFunction(_object.get());
}

// The clone holds the same object, not a copy of it, so changes made to the object through one
// action are seen through the other.
QfCallFuncObject* QfCallFuncObject::clone() const {
    return create(_objectFunction, _object.get());
}

// The init methods of this class and of its subclasses store their object through here, so its
// ownership is handled in one place.
void QfCallFuncObject::setObject(engine::Ref* object) {
    _object.reset(object);
}

// QfCallFuncObjectInt

QfCallFuncObjectInt* QfCallFuncObjectInt::create(Function function, engine::Ref* object, int value) {
    return engine::initAutoreleased(new (std::nothrow) QfCallFuncObjectInt(), [&](QfCallFuncObjectInt* a) {
        return a->initWithFunction(std::move(function), object, value);
    });
}

QfCallFuncObjectInt* QfCallFuncObjectInt::actionWithTarget(QfSelectorProtocol* target,
                                                           SEL_QfCallFuncObjectInt selector,
                                                           engine::Ref* object, int value) {
    return engine::initAutoreleased(new (std::nothrow) QfCallFuncObjectInt(), [&](QfCallFuncObjectInt* a) {
        return a->initWithTarget(target, selector, object, value);
    });
}

// The inherited setObject looks after the object; this class adds only the integer and a callable
// that takes both.
bool QfCallFuncObjectInt::initWithFunction(Function function, engine::Ref* object, int value) {
    _objectIntFunction = std::move(function);
    setObject(object);
    intValue = value;
    return true;
}

bool QfCallFuncObjectInt::initWithTarget(QfSelectorProtocol* target, SEL_QfCallFuncObjectInt selector,
                                         engine::Ref* object, int value) {
    // Object and integer arrive as parameters, so the lambda itself holds no reference to the
    // object, and a setObject made before the start decides what the selector receives.
    if (target && selector)
        _objectIntFunction = [target, selector](engine::Ref* o, int v) {
            invokeSelector(target, selector, o, v);
        };
    setObject(object);
    intValue = value;
    return true;
}

void QfCallFuncObjectInt::execute() {
    if (_objectIntFunction) _objectIntFunction(_object.get(), intValue);
}

// Reads the object and the integer as they are now, so changes made since creation carry over to
// the clone.
QfCallFuncObjectInt* QfCallFuncObjectInt::clone() const {
    return create(_objectIntFunction, _object.get(), intValue);
}

// QfCallFuncObjectString

QfCallFuncObjectString* QfCallFuncObjectString::create(Function function, engine::Ref* object,
                                                       const std::string& text) {
    // The lambda sees text by reference, and the init method copies it into the action, so the
    // caller's string need not outlive this call.
    return engine::initAutoreleased(
        new (std::nothrow) QfCallFuncObjectString(),
        [&](QfCallFuncObjectString* a) { return a->initWithFunction(std::move(function), object, text); });
}

QfCallFuncObjectString* QfCallFuncObjectString::actionWithTarget(QfSelectorProtocol* target,
                                                                 SEL_QfCallFuncObjectString selector,
                                                                 engine::Ref* object,
                                                                 const std::string& text) {
    return engine::initAutoreleased(
        new (std::nothrow) QfCallFuncObjectString(),
        [&](QfCallFuncObjectString* a) { return a->initWithTarget(target, selector, object, text); });
}

// _string is assigned directly, not through the virtual setString, so an override of setString
// does not see the initial text.
bool QfCallFuncObjectString::initWithFunction(Function function, engine::Ref* object,
                                              const std::string& text) {
    _objectStringFunction = std::move(function);
    setObject(object);
    _string = text;
    return true;
}

bool QfCallFuncObjectString::initWithTarget(QfSelectorProtocol* target, SEL_QfCallFuncObjectString selector,
                                            engine::Ref* object, const std::string& text) {
    if (target && selector)
        _objectStringFunction = [target, selector](engine::Ref* o, const std::string& s) {
            invokeSelector(target, selector, o, s);
        };
    setObject(object);
    _string = text;
    return true;
}

void QfCallFuncObjectString::execute() {
    // The callable gets a reference to _string itself. If it calls setString on this action, the
    // text it is reading changes too, and it must copy the text to keep it after the action is
    // gone.
    if (_objectStringFunction) _objectStringFunction(_object.get(), _string);
}

QfCallFuncObjectString* QfCallFuncObjectString::clone() const {
    return create(_objectStringFunction, _object.get(), _string);
}

// QfCallFuncTouch

QfCallFuncTouch* QfCallFuncTouch::create(Function function, engine::Ref* object, engine::Touch* touch,
                                         QfUIControlEvents events) {
    return engine::initAutoreleased(new (std::nothrow) QfCallFuncTouch(), [&](QfCallFuncTouch* a) {
        return a->initWithFunction(std::move(function), object, touch, events);
    });
}

QfCallFuncTouch* QfCallFuncTouch::actionWithTarget(QfSelectorProtocol* target, SEL_QfCallFuncTouch selector,
                                                   engine::Ref* object, engine::Touch* touch,
                                                   QfUIControlEvents events) {
    return engine::initAutoreleased(new (std::nothrow) QfCallFuncTouch(), [&](QfCallFuncTouch* a) {
        return a->initWithTarget(target, selector, object, touch, events);
    });
}

// Defined here because the header only forward-declares engine::Touch, while this file includes
// its header, so _touch is destroyed where the type is complete.
QfCallFuncTouch::~QfCallFuncTouch() = default;

bool QfCallFuncTouch::initWithFunction(Function function, engine::Ref* object, engine::Touch* touch,
                                       QfUIControlEvents events) {
    _touchFunction = std::move(function);
    setObject(object);
    setTouch(touch);
    controlEvents = events;
    return true;
}

// Object, touch and event bits are stored whether or not there is a callable, so only the callable
// can remain from an earlier init.
bool QfCallFuncTouch::initWithTarget(QfSelectorProtocol* target, SEL_QfCallFuncTouch selector,
                                     engine::Ref* object, engine::Touch* touch, QfUIControlEvents events) {
    if (target && selector)
        _touchFunction = [target, selector](engine::Ref* o, engine::Touch* t, QfUIControlEvents e) {
            invokeSelector(target, selector, o, t, e);
        };
    setObject(object);
    setTouch(touch);
    controlEvents = events;
    return true;
}

void QfCallFuncTouch::execute() {
    // Object and touch are passed even when null; only a missing callable stops the call. The
    // event bits go through unchanged: 5, which is bits 0 and 2, arrives as 5.
    if (_touchFunction) _touchFunction(_object.get(), _touch.get(), controlEvents);
}

// The clone retains the same touch, not a snapshot of it, so its callable sees the state the touch
// has when the clone starts.
QfCallFuncTouch* QfCallFuncTouch::clone() const {
    return create(_touchFunction, _object.get(), _touch.get(), controlEvents);
}

// Retaining the touch keeps it readable when the action starts some time after the event that
// delivered it.
void QfCallFuncTouch::setTouch(engine::Touch* touch) {
    _touch.reset(touch);
}

// QfCallFuncNotification

QfCallFuncNotification* QfCallFuncNotification::create(Function function, QfNotification* notification) {
    return engine::initAutoreleased(
        new (std::nothrow) QfCallFuncNotification(),
        [&](QfCallFuncNotification* a) { return a->initWithFunction(std::move(function), notification); });
}

QfCallFuncNotification* QfCallFuncNotification::actionWithTarget(QfSelectorProtocol* target,
                                                                 SEL_QfCallFuncNotification selector,
                                                                 QfNotification* notification) {
    return engine::initAutoreleased(
        new (std::nothrow) QfCallFuncNotification(),
        [&](QfCallFuncNotification* a) { return a->initWithTarget(target, selector, notification); });
}

QfCallFuncNotification::~QfCallFuncNotification() = default;

// Storing goes through the virtual setNotification, so an override also sees the first
// notification.
bool QfCallFuncNotification::initWithFunction(Function function, QfNotification* notification) {
    _notificationFunction = std::move(function);
    setNotification(notification);
    return true;
}

bool QfCallFuncNotification::initWithTarget(QfSelectorProtocol* target, SEL_QfCallFuncNotification selector,
                                            QfNotification* notification) {
    if (target && selector)
        _notificationFunction = [target, selector](QfNotification* n) {
            invokeSelector(target, selector, n);
        };
    setNotification(notification);
    return true;
}

void QfCallFuncNotification::execute() {
    // Both parts are needed here. An action created with a null notification stays silent, and a
    // setNotification before the start is enough to make it call.
    if (_notification && _notificationFunction) _notificationFunction(_notification.get());
}

// The clone shares the notification object; with none stored, the clone is silent as well until it
// is given one.
QfCallFuncNotification* QfCallFuncNotification::clone() const {
    return create(_notificationFunction, _notification.get());
}

void QfCallFuncNotification::setNotification(QfNotification* notification) {
    _notification.reset(notification);
}

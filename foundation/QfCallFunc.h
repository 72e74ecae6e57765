/*
 * Declares a family of actions that make one call when started, with one class for each list of
 * arguments. create takes a function object, actionWithTarget a target and a member function. The
 * base class owns the start logic; each subclass adds a callable of its own type, fields for the
 * arguments, and overrides of execute and clone. Because a subclass's init overloads would hide
 * the inherited ones, using declarations bring those back into view.
 */
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "engine/action_instant.h"
#include "engine/ref.h"
#include "engine/ref_ptr.h"

namespace engine {
// The name alone is enough for the pointers and the RefPtr member below; the code that stores and
// releases a touch is in the .cpp, which includes the full type.
class Touch;
}
// Forward-declared for the same reason, so users of this header do not pull in the notification
// center.
class QfNotification;

// Bits of a touch's control events (down, drag, up inside, ...), delivered with touch callbacks.
using QfUIControlEvents = uint32_t;

// Mix-in for objects called back through member-function pointers. The destructor is out of line so
// the class's type information lives in one place, which member calls across library boundaries check.
class QfSelectorProtocol {
  public:
    // Being virtual, it also lets an object be deleted correctly through a protocol pointer.
    virtual ~QfSelectorProtocol();
};

using SEL_QfCallFunc = void (QfSelectorProtocol::*)();
using SEL_QfCallFuncBool = void (QfSelectorProtocol::*)(bool);
using SEL_QfCallFuncInt = void (QfSelectorProtocol::*)(int);
using SEL_QfCallFuncObject = void (QfSelectorProtocol::*)(engine::Ref*);
using SEL_QfCallFuncObjectInt = void (QfSelectorProtocol::*)(engine::Ref*, int);
using SEL_QfCallFuncObjectString = void (QfSelectorProtocol::*)(engine::Ref*, const std::string&);
using SEL_QfCallFuncTouch = void (QfSelectorProtocol::*)(engine::Ref*, engine::Touch*, QfUIControlEvents);
using SEL_QfCallFuncNotification = void (QfSelectorProtocol::*)(QfNotification*);

// An instant action that calls a stored callable when it starts: put one at the end of a sequence to
// continue after an animation. Each subclass is one argument shape; the callable is either a function
// object or a member function of a target, which is not retained.
class QfCallFunc : public engine::ActionInstant {
  public:
    using Function = std::function<void()>;

    static QfCallFunc* create(Function function);
    // A member function of a derived class needs a static_cast to the selector type, as member
    // pointers convert implicitly only from base to derived. The target's real type must contain
    // that member, otherwise the call is undefined.
    static QfCallFunc* actionWithTarget(QfSelectorProtocol* target, SEL_QfCallFunc selector);

    // Replaces the callable of an action that already exists; create uses it for the first one.
    virtual bool initWithFunction(Function function);
    virtual bool initWithTarget(QfSelectorProtocol* target, SEL_QfCallFunc selector);
    // Calls the callable with the stored arguments; nothing when none is stored.
    virtual void execute();

    // Calls execute once per start. A subclass with other arguments overrides execute and leaves
    // this method alone.
    void startWithTarget(engine::Node* target) override;
    // Each subclass overrides this with its own return type, so cloning through a typed pointer
    // needs no cast. The inherited version would build a plain QfCallFunc and lose the subclass's
    // callable and arguments.
    QfCallFunc* clone() const override;

  protected:
    // Empty until an init method stores a callable. Subclasses whose callable takes arguments keep
    // it in a member of their own.
    Function _function;
};

// Calls with one bool. The value is a public field beside the callable, so it can be decided after
// the action has been built.
class QfCallFuncBool : public QfCallFunc {
  public:
    using QfCallFunc::initWithFunction;
    using QfCallFunc::initWithTarget;
    using Function = std::function<void(bool)>;

    static QfCallFuncBool* create(Function function, bool value);
    static QfCallFuncBool* actionWithTarget(QfSelectorProtocol* target, SEL_QfCallFuncBool selector,
                                            bool value);
    virtual bool initWithFunction(Function function, bool value);
    virtual bool initWithTarget(QfSelectorProtocol* target, SEL_QfCallFuncBool selector, bool value);
    void execute() override;
    QfCallFuncBool* clone() const override;

    // Read when the action starts, not when it is created; the last value written before the start
    // is the one passed.
    bool boolValue = false;

  protected:
    // The only callable this class's execute looks at; the inherited _function plays no part in
    // it.
    Function _boolFunction;
};

// Calls with one integer, which works like the bool of QfCallFuncBool: stored apart from the
// callable and read at the start.
class QfCallFuncInt : public QfCallFunc {
  public:
    using QfCallFunc::initWithFunction;
    using QfCallFunc::initWithTarget;
    using Function = std::function<void(int)>;

    static QfCallFuncInt* create(Function function, int value);
    static QfCallFuncInt* actionWithTarget(QfSelectorProtocol* target, SEL_QfCallFuncInt selector, int value);
    virtual bool initWithFunction(Function function, int value);
    virtual bool initWithTarget(QfSelectorProtocol* target, SEL_QfCallFuncInt selector, int value);
    void execute() override;
    QfCallFuncInt* clone() const override;

    // Any int is passed on as it is, with no value reserved to mean unset; 0 still leads to a
    // call.
    int intValue = 0;

  protected:
    Function _intFunction;
};

// Holds one object, retained while stored.
class QfCallFuncObject : public QfCallFunc {
  public:
    using QfCallFunc::initWithFunction;
    using QfCallFunc::initWithTarget;
    using Function = std::function<void(engine::Ref*)>;

    // object may be null, in which case the callable receives null and has to cope with it.
    static QfCallFuncObject* create(Function function, engine::Ref* object);
    static QfCallFuncObject* actionWithTarget(QfSelectorProtocol* target, SEL_QfCallFuncObject selector,
                                              engine::Ref* object);
    ~QfCallFuncObject() override;
    virtual bool initWithFunction(Function function, engine::Ref* object);
    virtual bool initWithTarget(QfSelectorProtocol* target, SEL_QfCallFuncObject selector,
                                engine::Ref* object);
    void execute() override;
    QfCallFuncObject* clone() const override;

    // Replaces the object for later starts; clones made earlier keep the one they were given.
    void setObject(engine::Ref* object);
    // The pointer is borrowed: the action's own hold ends with the next setObject or with the
    // action, so a caller that needs the object longer must retain it.
    engine::Ref* getObject() const { return _object.get(); }

  protected:
    // Keeps the object alive between creation and start, which may be a whole sequence apart.
    engine::RefPtr<engine::Ref> _object;
    Function _objectFunction;
};

// Adds an integer to the object held by the parent class, whose setObject and getObject work here
// unchanged. execute is replaced, so the parent's _objectFunction is not called.
class QfCallFuncObjectInt : public QfCallFuncObject {
  public:
    using QfCallFuncObject::initWithFunction;
    using QfCallFuncObject::initWithTarget;
    using Function = std::function<void(engine::Ref*, int)>;

    static QfCallFuncObjectInt* create(Function function, engine::Ref* object, int value);
    static QfCallFuncObjectInt* actionWithTarget(QfSelectorProtocol* target, SEL_QfCallFuncObjectInt selector,
                                                 engine::Ref* object, int value);
    virtual bool initWithFunction(Function function, engine::Ref* object, int value);
    virtual bool initWithTarget(QfSelectorProtocol* target, SEL_QfCallFuncObjectInt selector,
                                engine::Ref* object, int value);
    void execute() override;
    QfCallFuncObjectInt* clone() const override;

    // Independent of the object: changing one leaves the other as it was.
    int intValue = 0;

  protected:
    Function _objectIntFunction;
};

// Adds a text to the object held by the parent class. The action owns a copy of the text and lends
// it to the callable by reference.
class QfCallFuncObjectString : public QfCallFuncObject {
  public:
    using QfCallFuncObject::initWithFunction;
    using QfCallFuncObject::initWithTarget;
    using Function = std::function<void(engine::Ref*, const std::string&)>;

    static QfCallFuncObjectString* create(Function function, engine::Ref* object, const std::string& text);
    static QfCallFuncObjectString* actionWithTarget(QfSelectorProtocol* target,
                                                    SEL_QfCallFuncObjectString selector, engine::Ref* object,
                                                    const std::string& text);
    virtual bool initWithFunction(Function function, engine::Ref* object, const std::string& text);
    virtual bool initWithTarget(QfSelectorProtocol* target, SEL_QfCallFuncObjectString selector,
                                engine::Ref* object, const std::string& text);
    void execute() override;
    QfCallFuncObjectString* clone() const override;

    // The reference is to the stored text, so it shows later setString changes and ends with the
    // action.
    virtual const std::string& getString() const { return _string; }
    // Takes effect at the next start, as execute reads the text only then.
    virtual void setString(const std::string& text) { _string = text; }

  protected:
    // A copy, so the action can start long after the caller's string is gone.
    std::string _string;
    Function _objectStringFunction;
};

// Holds an object and a touch (both retained while stored) and the control-event bits.
class QfCallFuncTouch : public QfCallFuncObject {
  public:
    using QfCallFuncObject::initWithFunction;
    using QfCallFuncObject::initWithTarget;
    using Function = std::function<void(engine::Ref*, engine::Touch*, QfUIControlEvents)>;

    // Object and touch are independent, and either may be null; the callable is called all the
    // same.
    static QfCallFuncTouch* create(Function function, engine::Ref* object, engine::Touch* touch,
                                   QfUIControlEvents events);
    static QfCallFuncTouch* actionWithTarget(QfSelectorProtocol* target, SEL_QfCallFuncTouch selector,
                                             engine::Ref* object, engine::Touch* touch,
                                             QfUIControlEvents events);
    // Out of line because engine::Touch is incomplete in this header and _touch must release it.
    ~QfCallFuncTouch() override;
    virtual bool initWithFunction(Function function, engine::Ref* object, engine::Touch* touch,
                                  QfUIControlEvents events);
    virtual bool initWithTarget(QfSelectorProtocol* target, SEL_QfCallFuncTouch selector, engine::Ref* object,
                                engine::Touch* touch, QfUIControlEvents events);
    void execute() override;
    QfCallFuncTouch* clone() const override;

    void setTouch(engine::Touch* touch);
    // Borrowed, like the result of getObject; null when no touch is stored.
    engine::Touch* getTouch() const { return _touch.get(); }

    // Handed on without being examined, so 0 does not suppress the call.
    QfUIControlEvents controlEvents = 0;

  protected:
    // Keeps the touch alive until the action is destroyed or setTouch replaces it.
    engine::RefPtr<engine::Touch> _touch;
    Function _touchFunction;
};

// Passes a notification, retained while stored; calls nothing while none is stored.
class QfCallFuncNotification : public QfCallFunc {
  public:
    using QfCallFunc::initWithFunction;
    using QfCallFunc::initWithTarget;
    using Function = std::function<void(QfNotification*)>;

    static QfCallFuncNotification* create(Function function, QfNotification* notification);
    static QfCallFuncNotification* actionWithTarget(QfSelectorProtocol* target,
                                                    SEL_QfCallFuncNotification selector,
                                                    QfNotification* notification);
    // Out of line because QfNotification is incomplete in this header and _notification must
    // release it.
    ~QfCallFuncNotification() override;
    virtual bool initWithFunction(Function function, QfNotification* notification);
    virtual bool initWithTarget(QfSelectorProtocol* target, SEL_QfCallFuncNotification selector,
                                QfNotification* notification);
    void execute() override;
    QfCallFuncNotification* clone() const override;

    // Both init methods store through this virtual method, so an override sees each notification
    // given to them. Passing null silences the action until another one is set.
    virtual void setNotification(QfNotification* notification);
    QfNotification* getNotification() const { return _notification.get(); }

  protected:
    engine::RefPtr<QfNotification> _notification;
    // Unlike the object callables, it can rely on a non-null argument, because execute checks the
    // notification first.
    Function _notificationFunction;
};

#pragma once

#include <string>
#include <unordered_map>

#include "engine/ref.h"
#include "engine/ref_ptr.h"
#include "foundation/QfCallFunc.h"
#include "foundation/QfMap.h"
#include "foundation/QfVector.h"
#include "toolkit/ui/QfUIControlEvents.h"

namespace engine {
class Touch;
}

// Mix-in for engine objects that send named actions (control-event names) to registered targets through
// the notification centre, and remember per event which targets they registered so that they can take
// them off again.
//
// A target is a QfSelectorProtocol that is also an engine object; it is retained while listed. Its member
// function is registered with QfNotificationCenter::addTarget filtered on the object mixing this in, the
// sender of every action it sends, so a target hears this object's actions only. Registering the same
// target twice lists (and calls) it twice.
//
// Event names that the touch dispatcher knows are registered under its constants (whose addresses the
// centre's removals compare); other names under a program-lifetime copy of their text, so callers may
// pass temporaries.
//
// Rendering thread only.
class QfTargetActionProtocol {
  public:
    using TargetList = QfVector;
    using TargetMap = QfTMap<std::string, TargetList*>;

    QfTargetActionProtocol();
    // Takes every listed target off the notification centre before letting go of the lists, so no
    // registration outlives the object it filters on or the target it calls.
    virtual ~QfTargetActionProtocol();
    // The lists belong to one object.
    QfTargetActionProtocol(const QfTargetActionProtocol&) = delete;
    QfTargetActionProtocol& operator=(const QfTargetActionProtocol&) = delete;

    // Nothing for a null target, one that is not an engine object, or a null name.
    void addTarget(QfSelectorProtocol* target, SEL_QfCallFunc member, const char* event);
    void addTarget(QfSelectorProtocol* target, SEL_QfCallFunc member, QfUIControlEvents event);
    void addTarget(QfSelectorProtocol* target, SEL_QfCallFuncBool member, const char* event);
    void addTarget(QfSelectorProtocol* target, SEL_QfCallFuncBool member, QfUIControlEvents event);
    void addTarget(QfSelectorProtocol* target, SEL_QfCallFuncObject member, const char* event);
    void addTarget(QfSelectorProtocol* target, SEL_QfCallFuncObject member, QfUIControlEvents event);
    void addTarget(QfSelectorProtocol* target, SEL_QfCallFuncObjectInt member, const char* event);
    void addTarget(QfSelectorProtocol* target, SEL_QfCallFuncObjectInt member, QfUIControlEvents event);
    void addTarget(QfSelectorProtocol* target, SEL_QfCallFuncObjectString member, const char* event);
    void addTarget(QfSelectorProtocol* target, SEL_QfCallFuncObjectString member, QfUIControlEvents event);
    void addTarget(QfSelectorProtocol* target, SEL_QfCallFuncTouch member, const char* event);
    void addTarget(QfSelectorProtocol* target, SEL_QfCallFuncTouch member, QfUIControlEvents event);
    // Forms with a fixed object argument: not supported, they register nothing.
    void addTarget(QfSelectorProtocol* target, SEL_QfCallFuncObject member, engine::Ref* object,
                   const char* event);
    void addTarget(QfSelectorProtocol* target, SEL_QfCallFuncObjectString member, engine::Ref* object,
                   const char* event);
    void addTarget(QfSelectorProtocol* target, SEL_QfCallFuncObjectInt member, engine::Ref* object,
                   QfUIControlEvents event);

    // Every registration of the target made through this object, and the target from every list.
    void removeTarget(QfSelectorProtocol* target);
    void removeTargetForEvent(QfSelectorProtocol* target, const char* event);
    void removeTargetForEvent(QfSelectorProtocol* target, QfUIControlEvents event);
    // Every listed target's registration for the event; the list is emptied.
    void removeAllTargetsForEvent(const char* event);
    void removeAllTargetsForEvent(QfUIControlEvents event);
    void removeAllTargets();

    // The event's list; when there is none, a new empty one if create is true, else null.
    TargetList* targetForEvent(const char* event, bool create);
    TargetList* targetForEvent(QfUIControlEvents event, bool create);

    // The event's name ("QfUIControlEventNone" for an unknown value) and a name's value (0 when unknown).
    static const char* keyForEvent(QfUIControlEvents event);
    static QfUIControlEvents eventForKey(const char* name);

    // Posts the event with this object as sender: without arguments, with a bool, with an object, or
    // with this object and the touch (and the event's value). Nothing when this object is not an engine
    // object, or for a null name.
    void sendActionsForEvent(const char* event);
    void sendActionsForEvent(QfUIControlEvents event);
    void sendActionsForEvent(const char* event, bool value);
    void sendActionsForEvent(QfUIControlEvents event, bool value);
    void sendActionsForEvent(engine::Ref* object, const char* event);
    void sendActionsForEvent(engine::Ref* object, QfUIControlEvents event);
    void sendActionsForEvent(engine::Touch* touch, const char* controlEvent);
    void sendActionsForEvent(engine::Touch* touch, QfUIControlEvents controlEvent);

    TargetMap* getTargetsByEvent() const { return _targetsByEvent.get(); }

  private:
    // The name's stable address: the dispatcher's constant, or an interned copy of the text.
    static const char* stableName(const char* name);
    engine::Ref* self() const;
    // Shared tail of every addTarget: the target as an engine object, or null when it is none.
    engine::Ref* prepareTarget(QfSelectorProtocol* target, const char* event);
    void listTarget(engine::Ref* target, const char* event, const char* stable);
    // Takes the target's registrations for a listed event off the centre.
    void unregister(engine::Ref* target, const std::string& event);

    engine::RefPtr<TargetMap> _targetsByEvent;
    // The address each listed event was registered under.
    std::unordered_map<std::string, const char*> _registeredNames;
    // This object as an engine object, taken at the first registration: the destructor can no longer
    // work it out.
    engine::Ref* _owner = nullptr;
};

#pragma once

#include <functional>
#include <new>
#include <string>
#include <unordered_map>

#include "engine/ref.h"

// Registry from class name to factory, through which the game substitutes its own subclasses for the
// framework's singletons: a singleton asks here under its own class name before building itself.
class AutoClassManager {
  public:
    // A factory returns a new object, as a rule autoreleased (a class's createInstance).
    using Factory = std::function<engine::Ref*()>;

    static AutoClassManager* sharedManager();
    virtual ~AutoClassManager();

    // Replaces any earlier factory under the name; a null factory is ignored.
    void registerAutoClass(const std::string& className, Factory factory);
    // The object made by the factory registered under the name, or null when there is none.
    engine::Ref* createAutoClassInstance(const std::string& className) const;
    Factory getCreateAutoClassInstanceSelector(const std::string& className) const;
    // Forgets every factory: each singleton made afterwards is the framework's own class again.
    void removeAllAutoClasses() { _factories.clear(); }

  private:
    AutoClassManager();
    std::unordered_map<std::string, Factory> _factories;
};

// Two-phase creation: allocate without throwing, construct, init; the object comes back autoreleased,
// or null when allocation or init fails.
template <class T>
T* qfCreateInstance() {
    return engine::initAutoreleased(new (std::nothrow) T(), [](T* object) { return object->init(); });
}

// The overridable singleton of a class T, which provides `static const char* getClassName()` and
// `static T* createInstance()`. The instance is the registry's substitute when one is registered under
// the class name, else T's own; the class keeps one reference until releaseManager().
template <class T>
class QfSingleton {
  public:
    static T* sharedManager() {
        if (s_instance) return s_instance;
        T* instance = nullptr;
        const char* name = T::getClassName();
        if (name) {
            engine::Ref* made = AutoClassManager::sharedManager()->createAutoClassInstance(name);
            // A factory of an unrelated class cannot stand in; the class builds itself instead.
            instance = dynamic_cast<T*>(made);
        }
        if (!instance) instance = T::createInstance();
        if (!instance) return nullptr;
        instance->retain();
        s_instance = instance;
        return s_instance;
    }

    static void releaseManager() {
        T* instance = s_instance;
        s_instance = nullptr;
        if (instance) instance->release();
    }

    static bool hasInstance() { return s_instance != nullptr; }

  private:
    static T* s_instance;
};

template <class T>
T* QfSingleton<T>::s_instance = nullptr;

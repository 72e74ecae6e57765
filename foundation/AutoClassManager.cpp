/*
 * Keeps one process-wide map from class name to factory; lookups under an unknown name yield null
 * or an empty function instead of failing.
 */
#include "foundation/AutoClassManager.h"

AutoClassManager* AutoClassManager::sharedManager() {
    // Lives for the whole process.
    static AutoClassManager* instance = new AutoClassManager();
    return instance;
}

// Ten is only the initial bucket count, not a limit.
AutoClassManager::AutoClassManager() : _factories(10) {}

AutoClassManager::~AutoClassManager() = default;

void AutoClassManager::registerAutoClass(const std::string& className, Factory factory) {
    if (!factory) return;
    _factories[className] = std::move(factory);
}

engine::Ref* AutoClassManager::createAutoClassInstance(const std::string& className) const {
    auto it = _factories.find(className);
    return it == _factories.end() ? nullptr : it->second();
}

// Returns a copy, which outlives a later replacement or removal; test it before calling, as it may
// be empty.
AutoClassManager::Factory AutoClassManager::getCreateAutoClassInstanceSelector(
    const std::string& className) const {
    auto it = _factories.find(className);
    return it == _factories.end() ? Factory() : it->second;
}

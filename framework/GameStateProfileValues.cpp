// The player state's storage: commits, the raw values of both profiles, and the merge hooks.
#include "framework/GameStateManager.h"

#include <mutex>
#include <thread>

#include "engine/log.h"
#include "engine/scheduler.h"
#include "foundation/QfMapKit.h"
#include "foundation/QfNotificationCenter.h"
#include "foundation/QfValue.h"
#include "framework/GameStateSupport.h"
#include "framework/QfProfileManager.h"

using gamestate::asScalar;
using gamestate::currentDict;
using gamestate::store;
using gamestate::systemDict;

// Commits

// A failed immediate commit keeps the change in memory only; the debounced commit tries again, so the
// change is not left waiting for some unrelated later commit.
void GameStateManager::commitAtOnce() {
    // Reached from the profile setters with _profileValueMutex still held, so nothing this calls
    // on the same thread may take that mutex again. The system profile setters call it without the
    // lock.
    QfProfileManager* profiles = store();
    if (profiles && !profiles->commitNow()) requestCommit();
}

void GameStateManager::requestCommit() {
    QfProfileManager* profiles = store();
    if (!profiles) return;
    // commit() is called on the rendering thread only. Any other thread hands the request to the
    // scheduler and returns before the commit has been made.
    if (std::this_thread::get_id() == _renderingThread) {
        profiles->commit();
        return;
    }
    if (engine::Scheduler* scheduler = profiles->getScheduler()) {
        // The lambda captures nothing and looks the store up again, because the store seen here
        // may be gone by the time the render thread runs it.
        scheduler->performFunctionInRenderThread([] {
            if (QfProfileManager* current = QfProfileManager::sharedManager()) current->commit();
        });
    }
}

// Raw values

void GameStateManager::reportDroppedWrite(bool systemProfile, const std::string& key) {
    // Each profile has its own flag, so a drop in one does not silence the other. exchange(false)
    // lets a single caller log even when several threads drop writes together. Three drops in a
    // row give one line; the next write that finds its dictionary arms the flag again, and a later
    // drop is logged anew.
    std::atomic<bool>& armed = systemProfile ? _systemWriteLogArmed : _profileWriteLogArmed;
    if (armed.exchange(false)) {
        engine::log(gamestate::kLogTag,
                    "no %s profile (the profile store is not open): \"%s\" and later changes are lost",
                    systemProfile ? "system" : "current", key.c_str());
    }
}

engine::Ref* GameStateManager::getSystemProfileValueForKey(const std::string& key) {
    QfMap* dict = systemDict();
    return dict ? dict->at(key) : nullptr;
}

void GameStateManager::setSystemProfileValueForKey(const std::string& key, engine::Ref* value,
                                                   bool commitNow) {
    // A null value means removal. This path passes true, so the removal is committed at once
    // whatever commitNow says.
    if (!value) {
        removeSystemProfileValueForKey(key, true);
        return;
    }
    QfMap* dict = systemDict();
    if (!dict) {
        reportDroppedWrite(true, key);
        return;
    }
    _systemWriteLogArmed = true;
    // insert releases the old object only after retaining the new one, so storing the object that is
    // already there is safe.
    dict->insert(key, value);
    if (commitNow) commitAtOnce();
}

void GameStateManager::setSystemProfileValue(engine::Ref* value, const std::string& key, bool commitNow) {
    setSystemProfileValueForKey(key, value, commitNow);
}

void GameStateManager::removeSystemProfileValueForKey(const std::string& key, bool commitNow) {
    QfMap* dict = systemDict();
    if (!dict) {
        reportDroppedWrite(true, key);
        return;
    }
    _systemWriteLogArmed = true;
    // Reached for an absent key too, so a commit asked for by the caller still follows.
    dict->erase(key);
    if (commitNow) commitAtOnce();
}

engine::Ref* GameStateManager::getProfileValueForKey(const std::string& key) {
    std::lock_guard<std::mutex> lock(_profileValueMutex);
    QfMap* dict = currentDict();
    engine::Ref* object = dict ? dict->at(key) : nullptr;
    if (object) {
        // Retained and autoreleased while the lock is held, so that the returned pointer outlives
        // the lock: another thread may erase or replace the entry right after, which drops the
        // dictionary's own reference. A caller that keeps the object for longer must retain it.
        object->retain();
        object->autorelease();
    }
    return object;
}

void GameStateManager::setProfileValueForKey(const std::string& key, engine::Ref* value, bool commitNow) {
    // Handled before the lock is taken, since removeProfileValueForKey locks the same mutex and a
    // std::mutex cannot be locked twice by one thread.
    if (!value) {
        removeProfileValueForKey(key, true);
        return;
    }
    std::lock_guard<std::mutex> lock(_profileValueMutex);
    QfMap* dict = currentDict();
    if (!dict) {
        reportDroppedWrite(false, key);
        return;
    }
    _profileWriteLogArmed = true;
    dict->insert(key, value);
    // Under the lock, so that no other thread changes the dictionary while it is written out.
    if (commitNow) commitAtOnce();
}

void GameStateManager::setProfileValue(engine::Ref* value, const std::string& key, bool commitNow) {
    setProfileValueForKey(key, value, commitNow);
}

void GameStateManager::removeProfileValueForKey(const std::string& key, bool commitNow) {
    std::lock_guard<std::mutex> lock(_profileValueMutex);
    QfMap* dict = currentDict();
    if (!dict) {
        reportDroppedWrite(false, key);
        return;
    }
    _profileWriteLogArmed = true;
    dict->erase(key);
    if (commitNow) commitAtOnce();
}

// Returns a copy made under the lock, so no pointer into the dictionary leaves it. A missing key,
// a container and a closed store all give a null Value.
engine::Value GameStateManager::readProfileScalar(const std::string& key) {
    std::lock_guard<std::mutex> lock(_profileValueMutex);
    QfMap* dict = currentDict();
    const QfValue* value = asScalar(dict ? dict->at(key) : nullptr);
    return value ? value->value() : engine::Value();
}

int GameStateManager::readProfileInt(const std::string& key, int def) {
    const engine::Value value = readProfileScalar(key);
    // def stands in for every case in which readProfileScalar finds no scalar, so a caller cannot
    // tell a missing key from a stored container.
    return value.isNull() ? def : value.asInt();
}

bool GameStateManager::writeProfileValue(const std::string& key, engine::Ref* value, bool commitNow) {
    {
        // The setter returns nothing, so the dictionary is checked here first to give the caller a
        // result. The inner block ends the lock before setProfileValueForKey takes the same mutex;
        // holding it across that call would deadlock.
        std::lock_guard<std::mutex> lock(_profileValueMutex);
        if (!currentDict()) {
            reportDroppedWrite(false, key);
            return false;
        }
    }
    setProfileValueForKey(key, value, commitNow);
    // Without an immediate commit the change is still scheduled for saving, which
    // setProfileValueForKey alone leaves to its caller.
    if (!commitNow) requestCommit();
    return true;
}

void GameStateManager::postValueChanged(const char* name, int value) {
    QfNotificationCenter* center = QfNotificationCenter::sharedManager();
    if (!center) return;
    // Pairs are listed value first, then key, and the nullptr ends the list. Observers read the
    // new number under kValueKey, with this object as the sender.
    center->postNotification(name, this, QfMapKit::mapWithPairs(QfValue::create(value), kValueKey, nullptr));
}

// Merging

bool GameStateManager::mergeProfileDict(QfMap*, QfMap*) {
    // The default reports true and leaves both dictionaries as they were.
    return true;
}

void GameStateManager::mergeDictionary(QfMap*, QfMap*) {}

engine::Ref* GameStateManager::handleMergeRef(const std::string&, engine::Ref* oldObject,
                                              engine::Ref* newObject) {
    // The new object wins and the old one is kept only when there is no new one: old A with new B
    // gives B, old A with null gives A.
    return newObject ? newObject : oldObject;
}

engine::Ref* GameStateManager::handleMergeObject(const std::string& key, engine::Ref* oldObject,
                                                 engine::Ref* newObject) {
    return handleMergeRef(key, oldObject, newObject);
}

QfValue* GameStateManager::handleMergeQfValue(const std::string&, QfValue*, QfValue* newValue) {
    // Unlike handleMergeRef, this does not fall back to the old value: a null newValue is returned
    // as null. The map and vector defaults below do the same.
    return newValue;
}

QfValue* GameStateManager::handleMergeString(const std::string& key, QfValue* oldValue, QfValue* newValue) {
    // Adds no rule of its own for strings, so they merge exactly as handleMergeQfValue decides.
    return handleMergeQfValue(key, oldValue, newValue);
}

QfMap* GameStateManager::handleMergeQfMap(const std::string&, QfMap*, QfMap* newMap) {
    return newMap;
}

QfMap* GameStateManager::handleMergeDictionary(const std::string& key, QfMap* oldMap, QfMap* newMap) {
    return handleMergeQfMap(key, oldMap, newMap);
}

QfVector* GameStateManager::handleMergeQfVector(const std::string&, QfVector*, QfVector* newVector) {
    return newVector;
}

QfVector* GameStateManager::handleMergeArray(const std::string& key, QfVector* oldVector,
                                             QfVector* newVector) {
    return handleMergeQfVector(key, oldVector, newVector);
}

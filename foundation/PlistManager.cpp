#include "foundation/PlistManager.h"

#include <mutex>
#include <string>

#include "engine/file_utils.h"
#include "engine/ref_ptr.h"
#include "foundation/PlistParser.h"
#include "foundation/QfFileKit.h"
#include "foundation/QfResourceOverride.h"

namespace {

// Valid for the caller until its thread's current pool drains, whatever other threads do to the cache.
QfMap* handOut(QfMap* map) {
    map->retain();
    map->autorelease();
    return map;
}

std::mutex g_managerMutex;

std::string savedDataPath(const char* name) {
    return engine::FileUtils::getInstance()->getWritablePath() + name;
}

}  // namespace

PlistManager* PlistManager::sharedManager() {
    std::lock_guard<std::mutex> lock(g_managerMutex);
    return QfSingleton<PlistManager>::sharedManager();
}

void PlistManager::releaseManager() {
    std::lock_guard<std::mutex> lock(g_managerMutex);
    QfSingleton<PlistManager>::releaseManager();
}

PlistManager::PlistManager() = default;
PlistManager::~PlistManager() = default;

bool PlistManager::init() {
    return true;
}

QfMap* PlistManager::getUpdatedPlistForResource(const char* name, bool reload) {
    if (!name) return nullptr;
    QfMap* resource = nullptr;
    if (QfFileKit::checkFileExistsForResource(name)) {
        resource = getPlistForPath(QfFileKit::getBundlePathForResource(name).c_str(), reload);
    }
    const std::string packagePath = QfResourceOverride::pathFor(name);
    if (packagePath.empty()) return resource;
    QfMap* package = getPlistForPath(packagePath.c_str(), reload);
    if (!package) return resource;
    if (!resource) return package;
    if (resource != package) {
        std::lock_guard<std::mutex> lock(_mutex);
        for (const auto& entry : *package) {
            engine::Ref* old = resource->at(entry.first);
            // Unchanged entries are not written again, so repeated calls leave the shared tree alone.
            if (old == entry.second) continue;
            // A replaced entry outlives the call on this thread, for a caller still holding it.
            if (old) {
                old->retain();
                old->autorelease();
            }
            resource->insert(entry.first, entry.second);
        }
    }
    return resource;
}

QfMap* PlistManager::getPlistForResource(const char* name, bool reload) {
    if (!name) return nullptr;
    if (!QfFileKit::checkFileExistsForResource(name) && QfResourceOverride::pathFor(name).empty()) {
        return nullptr;
    }
    return getPlistForPath(QfFileKit::getPathForResource(name).c_str(), reload);
}

QfMap* PlistManager::getPlistForSavedData(const char* name, bool reload) {
    if (!name || !QfFileKit::checkFileExistsForSavedData(name)) return nullptr;
    return getPlistForPath(savedDataPath(name).c_str(), reload);
}

QfMap* PlistManager::getPlistForPath(const char* path, bool reload) {
    if (!path) return nullptr;
    const std::string key(path);
    if (!reload) {
        std::lock_guard<std::mutex> lock(_mutex);
        if (QfMap* cached = dynamic_cast<QfMap*>(_cache.at(key))) return handOut(cached);
    }
    // Parsed without the lock: a large list must not stall the other threads.
    // The path is read as given: looking it up among the packages again would turn the bundle path of a
    // resource into its package copy, and the overlay would merge that copy with itself.
    const auto parsed = engine::RefPtr<QfMap>::adopt(PlistParser::mapWithContentsOfPath(key));
    if (!parsed) return nullptr;
    // A replaced tree may be large; it is freed outside the lock.
    engine::RefPtr<engine::Ref> replaced;
    QfMap* result = parsed.get();
    {
        std::lock_guard<std::mutex> lock(_mutex);
        QfMap* cached = dynamic_cast<QfMap*>(_cache.at(key));
        if (cached && !reload) {
            // Another thread stored this path meanwhile; keep its tree, which callers may already hold.
            result = cached;
        } else {
            replaced.reset(_cache.at(key));
            _cache.insert(key, parsed.get());
        }
        handOut(result);
    }
    return result;
}

void PlistManager::removePlistForResource(const char* name) {
    if (!name) return;
    removePlistForPath(QfFileKit::getPathForResource(name).c_str());
}

void PlistManager::removePlistForSavedData(const char* name) {
    if (!name) return;
    removePlistForPath(savedDataPath(name).c_str());
}

void PlistManager::removePlistForPath(const char* path) {
    if (!path) return;
    engine::RefPtr<engine::Ref> removed;  // freed outside the lock
    {
        std::lock_guard<std::mutex> lock(_mutex);
        auto it = _cache.find(path);
        if (it == _cache.end()) return;
        removed.reset(it->second);
        _cache.erase(it);
    }
}

void PlistManager::removeAllPlist() {
    QfMap old;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        old.swap(_cache);
    }
}

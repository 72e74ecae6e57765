#include "net/PackageManager.h"

#include <cstdlib>
#include <mutex>

namespace {

std::mutex g_managerMutex;

}  // namespace

const std::string& PackageManager::getArchiveSignatureKey() {
    static const std::string key = [] {
        const char* value = std::getenv(kArchiveSignatureKeyVariable);
        return std::string(value && *value ? value : kDefaultArchiveSignatureKey);
    }();
    return key;
}

PackageManager* PackageManager::sharedManager() {
    std::lock_guard<std::mutex> lock(g_managerMutex);
    return QfSingleton<PackageManager>::sharedManager();
}

void PackageManager::releaseManager() {
    std::lock_guard<std::mutex> lock(g_managerMutex);
    QfSingleton<PackageManager>::releaseManager();
}

PackageManager::PackageManager() = default;

PackageManager::~PackageManager() = default;

bool PackageManager::init() {
    return true;
}

std::string PackageManager::getPathForResource(const std::string& name) {
    PackageManager* manager = sharedManager();
    if (!manager || name.empty()) return "";
    std::shared_lock<std::shared_mutex> lock(manager->_resourceMutex);
    auto it = manager->_resourcePaths.find(name);
    return it == manager->_resourcePaths.end() ? "" : it->second;
}

void PackageManager::setResourcePathForTesting(const std::string& name, const std::string& path) {
    std::unique_lock<std::shared_mutex> lock(_resourceMutex);
    if (path.empty()) {
        _resourcePaths.erase(name);
        _resourceHashes.erase(name);
    } else {
        _resourcePaths[name] = path;
    }
}

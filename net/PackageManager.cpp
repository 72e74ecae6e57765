/*
 * Holds the class-wide state, the checks on names and addresses, and the lifetime of the shared
 * manager. The checks depend on their argument alone, so they need no lock. Creation and release
 * share one mutex, while resource lookups take the reader side of another lock, so lookups can run
 * side by side and a map change waits for them.
 */
#include "net/PackageManager.h"

#include <cctype>
#include <cstdlib>
#include <mutex>

namespace {

// Not recursive: code that runs while QfSingleton creates or releases the manager must not call
// sharedManager() or releaseManager() again.
std::mutex g_managerMutex;

// Compares ASCII ranges instead of calling isalnum, so the locale cannot widen the set.
bool isIdCharacter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '_' || c == '-';
}

}  // namespace

std::atomic<bool> PackageManager::s_installThreadRunning{false};
std::mutex PackageManager::_thr_mtx;
int PackageManager::s_forceUpdatePreprocessState = 0;
std::mutex PackageManager::s_forceUpdatePreprocessMutex;

const std::string& PackageManager::getArchiveSignatureKey() {
    // A local static is initialised once even when several threads make the first call together.
    static const std::string key = [] {
        const char* value = std::getenv(kArchiveSignatureKeyVariable);
        return std::string(value && *value ? value : kDefaultArchiveSignatureKey);
    }();
    return key;
}

// --- names ---

bool PackageManager::isValidPackageID(const std::string& pid) {
    // The two dot names would pass the character test, so they are refused by name; "a..b" is
    // accepted.
    if (pid.empty() || pid.size() > kMaxPackageIDLength || pid == "." || pid == "..") return false;
    for (char c : pid)
        if (!isIdCharacter(c)) return false;
    return true;
}

bool PackageManager::isSafeRelativePath(const std::string& path) {
    if (path.empty() || path[0] == '/') return false;
    if (path.find('\\') != std::string::npos || path.find('\0') != std::string::npos) return false;
    size_t at = 0;
    for (;;) {
        const size_t end = path.find('/', at);
        const std::string part = path.substr(at, end == std::string::npos ? std::string::npos : end - at);
        // "a/b/" and "a//b" fail on an empty part, and "a/../b" fails on its second part.
        if (part.empty() || part == "." || part == "..") return false;
        if (end == std::string::npos) return true;
        at = end + 1;
    }
}

bool PackageManager::isHttpsURL(const std::string& url) {
    static const std::string scheme = "https://";
    // The length test also makes the index of the first host character below valid.
    if (url.size() <= scheme.size()) return false;
    for (size_t i = 0; i < scheme.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(url[i])) != scheme[i]) return false;
    const char first = url[scheme.size()];
    return first != '/' && first != '?' && first != '#' && first != '@';
}

std::string PackageManager::redactURL(const std::string& url) {
    std::string out = url;
    // The query goes first, so an "@" or "/" inside it is not taken for part of the host. For
    // example, "u:p@h/a?q=1" becomes "...@h/a?...".
    const size_t query = out.find_first_of("?#");
    if (query != std::string::npos) out = out.substr(0, query) + "?...";
    const size_t scheme = out.find("://");
    const size_t hostStart = scheme == std::string::npos ? 0 : scheme + 3;
    const size_t hostEnd = out.find('/', hostStart);
    // The search runs backwards from the end of the host, so an "@" in the path stays.
    const size_t at = out.rfind('@', hostEnd == std::string::npos ? std::string::npos : hostEnd);
    if (at != std::string::npos && at >= hostStart) out = out.substr(0, hostStart) + "..." + out.substr(at);
    return out;
}

// --- the object ---

PackageManager* PackageManager::createInstance() {
    return qfCreateInstance<PackageManager>();
}

PackageManager* PackageManager::sharedManager() {
    std::lock_guard<std::mutex> lock(g_managerMutex);
    return QfSingleton<PackageManager>::sharedManager();
}

void PackageManager::releaseManager() {
    std::lock_guard<std::mutex> lock(g_managerMutex);
    QfSingleton<PackageManager>::releaseManager();
}

// The catalogue opens on its first use rather than here: the first resource lookup of every process makes
// the manager, and most never touch a package.
PackageManager::PackageManager() = default;

PackageManager::~PackageManager() {
    _closeSQLiteDB();
}

bool PackageManager::init() {
    return true;
}

std::string PackageManager::getPathForResource(const std::string& name) {
    PackageManager* manager = sharedManager();
    if (!manager || name.empty()) return "";
    std::shared_lock<std::shared_mutex> lock(manager->_resourceMutex);
    auto it = manager->_resourcePaths.find(name);
    // The path is copied while the lock is held, so a later change to the map does not touch the
    // caller's result.
    return it == manager->_resourcePaths.end() ? "" : it->second;
}

void PackageManager::setResourcePathForTesting(const std::string& name, const std::string& path) {
    std::unique_lock<std::shared_mutex> lock(_resourceMutex);
    if (path.empty()) {
        // Both maps use the resource name as key, so a removal clears both under the same
        // exclusive lock.
        _resourcePaths.erase(name);
        _resourceHashes.erase(name);
    } else {
        _resourcePaths[name] = path;
    }
}

// Package files: fetching them (ahead of time or for an install), checking a download, counting progress,
// unpacking a package over the download folder with backups of what it replaces, and turning its manifest
// into file rows.
#include <sys/stat.h>
#include <unistd.h>
#include <unzip.h>

#include <openssl/evp.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>

#include "engine/director.h"
#include "engine/log.h"
#include "engine/ref_ptr.h"
#include "engine/scheduler.h"
#include "foundation/CCRC32.h"
#include "foundation/PlistManager.h"
#include "foundation/PlistParser.h"
#include "foundation/QfAFile.h"
#include "foundation/QfFileKit.h"
#include "foundation/QfMap.h"
#include "foundation/QfNotificationCenter.h"
#include "foundation/QfPlatformKit.h"
#include "foundation/QfSerializeKit.h"
#include "foundation/QfValue.h"
#include "foundation/QfVector.h"
#include "net/NetworkInterface.h"
#include "net/PackageManager.h"
#include "net/QfAppConfigManager.h"

namespace {

const char* const kLogTag = "PackageManager";
constexpr size_t kCopyChunk = 4096;
// One MiB per read (1 << 20 bytes); fileMD5 keeps this buffer on the heap, since it could overrun
// a thread's stack.
constexpr size_t kDigestChunk = 1 << 20;

// Guards g_folderOverride, which downloadFolder() reads and setDownloadFolderForTesting() writes,
// possibly from different threads.
std::mutex g_folderMutex;
std::string g_folderOverride;

// Ids of transfers that no transport request carries (a package file already on the device): below zero,
// so that they never meet an id the transport hands out.
std::atomic<int> g_localTransferId{0};

// Follows links and is true for folders too. An empty path, or a stat that fails for whatever
// reason, counts as absent.
bool exists(const std::string& path) {
    struct stat info {};
    return !path.empty() && ::stat(path.c_str(), &info) == 0;
}

// Writes a byte count as text without exponent or fraction while it is whole and has at most 15
// digits: 1048576 becomes "1048576", where plain %g would round it to "1.04858e+06".
std::string number(double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%.15g", value);
    return text;
}

// Null, another node type, a non-string value and an empty string all give "". Where that
// difference matters, ask isTextValue first.
std::string textOf(engine::Ref* node) {
    auto* value = dynamic_cast<QfValue*>(node);
    if (!value || value->value().getType() != engine::Value::Type::STRING) return "";
    return value->value().asString();
}

bool isTextValue(engine::Ref* node) {
    auto* value = dynamic_cast<QfValue*>(node);
    return value && value->value().getType() == engine::Value::Type::STRING;
}

// The first member of that name, compared without case (header names are not case-sensitive).
engine::Ref* memberIgnoringCase(QfMap* map, const std::string& name) {
    // The map must not be null. The returned node still belongs to the map, so it may be used only
    // while the map lives.
    for (const auto& member : *map) {
        // Equal lengths are what keeps the index into member.first within bounds below.
        if (member.first.size() != name.size()) continue;
        bool same = true;
        for (size_t i = 0; i < name.size() && same; ++i)
            same = std::tolower(static_cast<unsigned char>(member.first[i])) ==
                   std::tolower(static_cast<unsigned char>(name[i]));
        if (same) return member.second;
    }
    return nullptr;
}

// 32 hex digits are the 16 bytes of an MD5 digest. Upper and lower case are both accepted here;
// the caller lowers the text before comparing.
bool isHexDigest(const std::string& text) {
    if (text.size() != 32) return false;
    for (char c : text)
        if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
    return true;
}

}  // namespace

// One flag per thread, false until that thread sets it. requestDownload() reads it to decide
// whether the transport may be called directly.
thread_local bool g_onInstallThread = false;

const char* const PackageManager::kPackageFileExtension = ".upk";
const char* const PackageManager::kManifestFileName = "manifest.plist";

// --- download folder and package files ---

std::string PackageManager::downloadFolder() {
    {
        // The lock covers just the override; it is released before the platform is asked for its
        // folder.
        std::lock_guard<std::mutex> lock(g_folderMutex);
        if (!g_folderOverride.empty()) return g_folderOverride;
    }
    // Trailing slashes are dropped because safeJoin() adds its own: "/data/dl//" becomes
    // "/data/dl". A lone "/" is kept.
    std::string folder = QfFileKit::getPathForDownloadData("");
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    return folder;
}

void PackageManager::setDownloadFolderForTesting(const std::string& folder) {
    // An empty folder ends the override, and downloadFolder() goes back to the platform's path.
    std::lock_guard<std::mutex> lock(g_folderMutex);
    g_folderOverride = folder;
    while (g_folderOverride.size() > 1 && g_folderOverride.back() == '/') g_folderOverride.pop_back();
}

// Works on the text alone and touches nothing on disk; links inside the folder are handled in
// _openRelativeFileForWrite(). An empty result means refusal, so callers must test for it before
// using the path.
std::string PackageManager::safeJoin(const std::string& folder, const std::string& name) {
    if (folder.empty()) return "";
    if (!isSafeRelativePath(name)) {
        engine::log(kLogTag, "the name \"%s\" leaves the download folder; it is refused",
                    name.substr(0, 200).c_str());
        return "";
    }
    return folder + "/" + name;
}

// The name depends on id and version code alone: id "abc" with vc 12 gives "abc_12.upk".
// Preloading and installing both build it here, which is how an install finds a file that was
// fetched ahead of time. Changing the scheme would orphan files already on the device.
std::string PackageManager::packageFilePath(const _package_info_t& record) {
    if (!isValidPackageID(record.pid)) return "";
    return safeJoin(downloadFolder(), record.pid + "_" + std::to_string(record.vc) + kPackageFileExtension);
}

bool PackageManager::isProtectedResourceName(const std::string& name) {
    // The database name is matched as a prefix, so names that add a suffix to it, such as its
    // journal, are covered as well. The other names must match whole.
    static const std::string database = kSQLiteDBFilename;
    return name == "ca-bundle.crt" || name == QfAppConfigManager::kConfigFile ||
           name == QfAppConfigManager::kHashFile || name.compare(0, database.size(), database) == 0;
}

// Gives the CRC in lower-case hex without leading zeros: 0x00ab12cd becomes "ab12cd". Manifest
// hashes are compared with this text and backup names end in it, so the format must not change. On
// failure *text is left as it was.
bool PackageManager::fileCRCText(const std::string& path, std::string* text) {
    CCRC32 crc;
    unsigned int value = 0;
    if (path.empty() || !crc.FileCRC(path.c_str(), &value)) return false;
    char hex[16];
    std::snprintf(hex, sizeof hex, "%x", value);
    *text = hex;
    return true;
}

// Reads the file in chunks and returns 32 lower-case hex digits, or "" when it cannot be opened,
// read or digested.
std::string PackageManager::fileMD5(const std::string& path) {
    std::FILE* file = path.empty() ? nullptr : std::fopen(path.c_str(), "rb");
    if (!file) return "";
    // The deleter frees the context on whichever return is taken; a failed allocation leaves it
    // null and makes ok false.
    std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    bool ok = context && EVP_DigestInit_ex(context.get(), EVP_md5(), nullptr) == 1;
    std::vector<unsigned char> chunk(kDigestChunk);
    while (ok) {
        const size_t got = std::fread(chunk.data(), 1, chunk.size(), file);
        if (got > 0) ok = EVP_DigestUpdate(context.get(), chunk.data(), got) == 1;
        // A short read means either the end of the file or an error, and ferror tells which.
        // Without that check a half-read file would get a plausible digest.
        if (got < chunk.size()) {
            ok = ok && !std::ferror(file);
            break;
        }
    }
    std::fclose(file);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // The test of ok comes first so that a null or failed context is never finalized.
    if (!ok || EVP_DigestFinal_ex(context.get(), digest, &length) != 1) return "";
    static const char* hex = "0123456789abcdef";
    std::string out;
    for (unsigned int i = 0; i < length; ++i) {
        out += hex[digest[i] >> 4];
        out += hex[digest[i] & 15];
    }
    return out;
}

// False means a usable digest was there and differs. Headers that cannot be parsed, a missing
// x-amz-request-id, a missing or non-text ETag and a tag that is not 32 hex digits all give true,
// because there is nothing to compare.
bool PackageManager::downloadMatchesServerDigest(const std::string& headers, const std::string& path) {
    // root owns the parsed tree; map and etagNode point into it and need it to stay alive.
    engine::RefPtr<engine::Ref> root =
        engine::RefPtr<engine::Ref>::adopt(QfSerializeKit::deserialize(headers, false));
    auto* map = dynamic_cast<QfMap*>(root.get());
    if (!map || !memberIgnoringCase(map, "x-amz-request-id")) return true;
    engine::Ref* etagNode = memberIgnoringCase(map, "ETag");
    if (!isTextValue(etagNode)) return true;
    std::string etag = textOf(etagNode);
    // Servers send the tag inside double quotes, which would make it 34 characters long and fail
    // the digest test.
    etag.erase(std::remove(etag.begin(), etag.end(), '"'), etag.end());
    // A multipart upload's tag is no digest of the content; there is nothing to compare it with.
    if (!isHexDigest(etag)) return true;
    std::transform(etag.begin(), etag.end(), etag.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    // An unreadable file yields "", which cannot equal a 32-digit tag, so it counts as a mismatch.
    return fileMD5(path) == etag;
}

// --- notifications ---

void PackageManager::_postProgress(const char* name, double now, double total) {
    // Both figures travel as text made by number(), so listeners have to parse them. If the map
    // cannot be created, the notification still goes out without it.
    QfMap* info = QfMap::create();
    if (info) {
        info->insert("now", QfValue::create(number(now)));
        info->insert("total", QfValue::create(number(total)));
    }
    QfNotificationCenter::sharedManager()->postNotificationToMainThread(name, nullptr, info);
}

void PackageManager::_postHandOff(const char* name, engine::Ref* sender) {
    QfNotificationCenter::sharedManager()->postNotificationToMainThread(name, sender, nullptr);
}

void PackageManager::_downloadFailed() {
    // The state is set before the notice is posted, so a listener that asks on receipt sees the
    // failure.
    _downloadState = kDownloadStateFailed;
    _postHandOff(kPMDownloadStateChangeNotification, nullptr);
    if (_forceUpdate) {
        _forceUpdateState = 1;
        _postHandOff(kPMForceUpdateStateChangeNotification, this);
    }
}

// --- starting downloads and installs ---

void PackageManager::preloadPackage(const std::string& pid) {
    std::vector<_package_info_t> versions;
    if (_queryMasterListEntries(pid, versions) != kResultOK || versions.empty()) return;
    const _package_info_t* installed = nullptr;
    const _package_info_t* newest = nullptr;
    for (const _package_info_t& version : versions) {
        if (version.state == kPackageStateInstalled && !installed) installed = &version;
        if (!newest || version.vc > newest->vc) newest = &version;
    }
    if (!installed || installed->vc < newest->vc) _preloadPackage(*newest);
}

void PackageManager::installPackage(const std::string& pid) {
    std::vector<_package_info_t> versions;
    if (_queryMasterListEntries(pid, versions) != kResultOK || versions.empty()) return;
    const _package_info_t* installed = nullptr;
    const _package_info_t* newest = nullptr;
    for (const _package_info_t& version : versions) {
        if (version.state == kPackageStateInstalled && !installed) installed = &version;
        if (!newest || version.vc > newest->vc) newest = &version;
    }
    // Passing false forbids a download: the install goes ahead only if the package file already
    // lies in the download folder, and otherwise ends without effect.
    if (!installed || installed->vc < newest->vc) _installPackage(*newest, false);
}

// Starts a fresh round for the whole preload list. It returns 0 when no download is needed or
// failed, or when there is no connection. A 1 says that the list was gone through, not that a
// transfer began.
int PackageManager::autoPreload() {
    if ((_downloadState != kDownloadStateNeeded && _downloadState != kDownloadStateFailed) ||
        QfPlatformKit::haveInternetConnection() == 0)
        return 0;
    {
        std::lock_guard<std::recursive_mutex> lock(_transferMutex);
        // All three maps are emptied together, because the progress figures are computed from them
        // jointly and leftovers would distort the new round. A late callback of an emptied
        // transfer finds no pending entry and returns.
        _pendingTransfers.clear();
        _bytesDone.clear();
        _bytesTotal.clear();
    }
    // Looping over a copy keeps the iteration valid should the list change while a package is
    // being started.
    const std::vector<std::string> list = _preloadList;
    for (const std::string& pid : list) preloadPackage(pid);
    return 1;
}

namespace {

// The transport is the rendering thread's: from the install thread the request is handed over.
void requestDownload(PackageManager* manager, const PackageManager::_package_info_t& record,
                     const NIGetURLCompleteCallback& complete, std::recursive_mutex& mutex,
                     std::map<int, PackageManager::_package_info_t>& pending) {
    // The record and the callback are copied into the closure, since it may run after this
    // function has returned. The mutex and the map are captured by reference and must therefore
    // outlive it.
    auto start = [=, &mutex, &pending] {
        const int id = NetworkInterface::sharedManager()->getURL(
            record.url.c_str(), NIHTTPMethodGET, nullptr, nullptr, 0, record.localpath.c_str(), "", complete,
            &PackageManager::_s_progressCallback, false);
        // The id exists only once getURL has returned, so this is the earliest point at which the
        // record can be filed under it.
        std::lock_guard<std::recursive_mutex> lock(mutex);
        pending[id] = record;
    };
    if (g_onInstallThread) {
        // The mutex and the map are members of the manager, so the queued closure holds a
        // reference to it until the request has been made.
        engine::RefPtr<PackageManager> keep(manager);
        engine::Director::getInstance()->getScheduler()->performFunctionInRenderThread(
            [keep, start] { start(); });
    } else {
        // Run directly, the record is pending when this returns; handed over from the install
        // thread, it becomes pending later.
        start();
    }
}

}  // namespace

// The record is taken by value because its directives are resolved and its local path filled in
// here. True means that a request was made or queued; the outcome arrives in
// _preloadCompleteCallback().
bool PackageManager::_preloadPackage(_package_info_t record) {
    if (_resolveDirectives(record) == kDirectiveNotApplicable) return false;
    if (!isHttpsURL(record.url)) {
        engine::log(kLogTag, "package %s has no https address (%s); it is not downloaded", record.pid.c_str(),
                    redactURL(record.url).c_str());
        return false;
    }
    record.localpath = packageFilePath(record);
    if (record.localpath.empty()) return false;
    requestDownload(this, record, &PackageManager::_s_preloadCompleteCallback, _transferMutex,
                    _pendingTransfers);
    _downloadState = kDownloadStateDownloading;
    _postHandOff(kPMDownloadStateChangeNotification, nullptr);
    return true;
}

// Installs from a file that is already there, or, if download allows it, fetches the file first
// and lets the completion callback install it. True means one of these was set going; it does not
// tell whether the install succeeded.
bool PackageManager::_installPackage(_package_info_t record, bool download) {
    if (_resolveDirectives(record) == kDirectiveNotApplicable ||
        _resolveDependencies(record) == kDirectiveNotApplicable)
        return false;
    record.localpath = packageFilePath(record);
    if (record.localpath.empty()) return false;
    if (!exists(record.localpath)) {
        if (!download) return false;
        if (!isHttpsURL(record.url)) {
            engine::log(kLogTag, "package %s has no https address (%s); it is not downloaded",
                        record.pid.c_str(), redactURL(record.url).c_str());
            return false;
        }
        // Set before the request, because _downloadCompleteCallback() reads it to decide whether
        // to report the finished transfer as progress.
        _installStarted = true;
        requestDownload(this, record, &PackageManager::_s_downloadCompleteCallback, _transferMutex,
                        _pendingTransfers);
        _downloadState = kDownloadStateDownloading;
        _postHandOff(kPMDownloadStateChangeNotification, nullptr);
        return true;
    }
    _installStarted = true;
    // The decrement comes first, so the ids run -1, -2, -3 and so on; being atomic, it gives two
    // threads different ids.
    const int id = --g_localTransferId;
    {
        std::lock_guard<std::recursive_mutex> lock(_transferMutex);
        // The completion callback looks its record up by id and returns at once if there is none,
        // so the entry has to exist before the call below.
        _pendingTransfers[id] = record;
    }
    // Plays the part of the transport: status 200, with the path as the data and its length plus
    // the closing zero as the size. The call runs the whole install before it returns.
    _s_downloadCompleteCallback(id, 200, true, record.localpath.c_str(),
                                static_cast<unsigned>(record.localpath.size() + 1), "");
    // No transfer: left among the pending ones it would count as a download that never starts, and no
    // later download could complete the set.
    std::lock_guard<std::recursive_mutex> lock(_transferMutex);
    _pendingTransfers.erase(id);
    return true;
}

// --- completions ---

void PackageManager::_s_preloadCompleteCallback(int requestId, int status, bool isFile, const void* data,
                                                unsigned size, const std::string& cargo) {
    // A transfer can end after the manager is gone; its callback is then dropped without calling
    // sharedManager().
    if (!hasInstance()) return;
    sharedManager()->_preloadCompleteCallback(requestId, status, isFile, data, size, cargo);
}

void PackageManager::_s_downloadCompleteCallback(int requestId, int status, bool isFile, const void* data,
                                                 unsigned size, const std::string& cargo) {
    if (!hasInstance()) return;
    sharedManager()->_downloadCompleteCallback(requestId, status, isFile, data, size, cargo);
}

void PackageManager::_s_progressCallback(int requestId, double done, double total) {
    if (!hasInstance()) return;
    sharedManager()->_progressCallback(requestId, done, total);
}

// Ends a transfer that was fetched ahead of time: checks the file against the server's digest,
// deletes it on failure and takes the transfer off the pending list. Nothing is unpacked here; the
// file waits for an install.
void PackageManager::_preloadCompleteCallback(int requestId, int status, bool isFile, const void* data,
                                              unsigned /*size*/, const std::string& /*cargo*/) {
    _package_info_t record;
    {
        // The record is copied under the lock, which is released before the file is hashed, so
        // progress callbacks are not held up by disk work.
        std::lock_guard<std::recursive_mutex> lock(_transferMutex);
        auto it = _pendingTransfers.find(requestId);
        if (it == _pendingTransfers.end()) return;
        record = it->second;
    }
    const std::string path = isFile && data ? static_cast<const char*>(data) : "";
    if ((status == 200 || status == 206) && isFile) {
        const std::string headers = NetworkInterface::sharedManager()->getResponseHeaders(requestId);
        if (!downloadMatchesServerDigest(headers, path)) {
            engine::log(kLogTag,
                        "the download of package %s does not match the server's digest; it is removed",
                        record.pid.c_str());
            std::remove(path.c_str());
            // Zero is neither 200 nor 206, so a mismatch runs through the same failure branch as a
            // failed request.
            status = 0;
        }
    }
    if ((status != 200 && status != 206) || !isFile) {
        _downloadFailed();
        if (isFile && exists(path)) std::remove(path.c_str());
    }
    if (isFile && !exists(path) && (status == 200 || status == 206)) return;
    std::lock_guard<std::recursive_mutex> lock(_transferMutex);
    // The byte counts of this id stay in their maps; that is how the progress queries still know
    // of a transfer that has left the pending list.
    _pendingTransfers.erase(requestId);
}

// Installs from a package file. The order matters: check the digest, mark the version unpacked,
// unzip, then write and verify the rows inside one transaction together with the installed state.
// The package file and the older versions go only after that, so a failure before it leaves the
// older versions listed.
void PackageManager::_downloadCompleteCallback(int requestId, int status, bool isFile, const void* data,
                                               unsigned size, const std::string& /*cargo*/) {
    // Whatever the transport saved of a failed answer is no package.
    if (status != 200 && status != 206) {
        _downloadFailed();
        return;
    }
    const std::string path = isFile && data ? static_cast<const char*>(data) : "";
    if (!isFile || !exists(path)) return;
    _package_info_t record;
    {
        std::lock_guard<std::recursive_mutex> lock(_transferMutex);
        auto it = _pendingTransfers.find(requestId);
        if (it == _pendingTransfers.end()) return;
        record = it->second;
    }
    // Ids of files already on the device are negative and have no response headers, so there is no
    // digest to check for them.
    if (requestId > 0) {
        const std::string headers = NetworkInterface::sharedManager()->getResponseHeaders(requestId);
        if (!downloadMatchesServerDigest(headers, path)) {
            engine::log(kLogTag,
                        "the download of package %s does not match the server's digest; it is removed",
                        record.pid.c_str());
            std::remove(path.c_str());
            _downloadFailed();
            return;
        }
    }
    const std::string destination = downloadFolder();
    if (destination.empty()) return;
    // Done equal to total marks this transfer as complete, which may be what brings the set to the
    // ready state.
    if (!_installStarted) _progressCallback(requestId, size, size);

    std::string replaceTarget;
    if (record.state != kPackageStateRepairRequested && record.state != kPackageStateRepairing) {
        // _replaceTarget is a member that a later resolve may overwrite, so its value is copied
        // now and used only after the install has been committed.
        if (_resolveDirectives(record) == kDirectiveInstallReplacing) replaceTarget = _replaceTarget;
        // Kept so that a failed unpack or verification can put the version back into the state it
        // had.
        const int previousState = record.state;
        // Unpacked: files may be in flux until the rows and the installed state land together.
        record.state = kPackageStateUnpacked;
        _saveMasterListEntry(record);
        if (_unzipToDestination(path, destination) != 1) {
            engine::log(kLogTag, "package %s could not be unpacked; its file is removed", record.pid.c_str());
            std::remove(path.c_str());
            record.state = previousState;
            _saveMasterListEntry(record);
            return;
        }
        if (!_stepAllows("unpacked")) return;
        // Opened after the unpacked state was saved, so a rollback takes back the file rows but
        // not that state.
        Transaction transaction(this);
        _processPackageContents(destination, record);
        // The next package puts its manifest at this same path. Left behind, this one would be
        // backed up as a replaced file, or be read as the manifest of a package that brings none.
        std::remove((destination + "/" + kManifestFileName).c_str());
        if (!_verifyPackageFiles(record)) {
            engine::log(kLogTag, "package %s does not hold what its manifest names; it is not installed",
                        record.pid.c_str());
            // The rollback has to come before the state is saved again; the other way round it
            // would undo that save too.
            transaction.rollback();
            std::remove(path.c_str());
            record.state = previousState;
            _saveMasterListEntry(record);
            return;
        }
        if (!_stepAllows("rows_written")) return;
        record.state = kPackageStateInstalled;
        // The installed state belongs to the same transaction as the rows, so both take effect
        // with the commit. If it fails, the package file is kept.
        if (_saveMasterListEntry(record) != kResultOK || !transaction.commit()) {
            engine::log(kLogTag, "package %s could not be recorded as installed", record.pid.c_str());
            return;
        }
    } else {
        // A repair record skips resolving, unpacking and the transaction above;
        // _repairPackageContents() works from the same package file.
        if (!_repairPackageContents(record, path, destination)) {
            engine::log(kLogTag, "package %s could not be repaired from its file; the file is removed",
                        record.pid.c_str());
            std::remove(path.c_str());
            return;
        }
        record.state = kPackageStateInstalled;
        _saveMasterListEntry(record);
    }
    if (!_stepAllows("installed")) return;
    if (PlistManager* plists = PlistManager::sharedManager()) plists->removeAllPlist();
    std::remove(path.c_str());
    // Only now that the new version stands may the versions it replaces go.
    _removeReplacedPackages(record);
    // replaceTarget holds a serialized list of package ids to be uninstalled. If it does not parse
    // to a list, nothing is removed.
    if (!replaceTarget.empty()) {
        engine::RefPtr<engine::Ref> root =
            engine::RefPtr<engine::Ref>::adopt(QfSerializeKit::deserialize(replaceTarget, false));
        if (auto* list = dynamic_cast<QfVector*>(root.get())) {
            for (engine::Ref* element : *list) {
                auto* value = dynamic_cast<QfValue*>(element);
                // Lists and maps have no plain text form, so they are passed over before asString
                // is called.
                if (!value || value->value().getType() == engine::Value::Type::VECTOR ||
                    value->value().getType() == engine::Value::Type::MAP)
                    continue;
                const std::string pid = value->value().asString();
                // A package that names itself would otherwise uninstall the version that has just
                // been installed.
                if (pid == record.pid || !isValidPackageID(pid)) continue;
                std::vector<_package_info_t> versions;
                if (_queryMasterListEntries(pid, versions) != kResultOK) continue;
                for (const _package_info_t& version : versions)
                    if (version.state != kPackageStateListed) _uninstallPackage(version);
            }
        }
    }
    _hasNewInstallation = true;
    // While _autoUpdate is set the flag stays on, so completions that follow still skip the
    // progress report.
    if (!_autoUpdate) _installStarted = false;
}

void PackageManager::_removeReplacedPackages(const _package_info_t& record) {
    std::vector<_package_info_t> versions;
    if (_queryMasterListEntries(record.pid, versions) != kResultOK) return;
    // Strictly lower codes only: after installing vc 7, installed versions 5 and 6 are removed,
    // while 7 itself and a higher one stay.
    for (const _package_info_t& version : versions)
        if (version.vc < record.vc && version.state == kPackageStateInstalled) _uninstallPackage(version);
}

// Files one transfer's counts, sums those of the whole round and posts the result. It also moves
// the state to ready once all transfers have reported and their bytes are complete.
void PackageManager::_progressCallback(int requestId, double done, double total) {
    double currentByte = 0, currentTotal = 0, sumDone = 0, sumTotal = 0;
    size_t count = 0, notStarted = 0;
    {
        std::lock_guard<std::recursive_mutex> lock(_transferMutex);
        // Written as a negation so that a NaN total is turned away along with zero and negative
        // ones. A transfer that is no longer pending is ignored.
        if (!(total > 0) || !_pendingTransfers.count(requestId)) return;
        _bytesDone[requestId] = done;
        _bytesTotal[requestId] = total;
        for (const auto& entry : _bytesDone) sumDone += entry.second;
        for (const auto& entry : _bytesTotal) sumTotal += entry.second;
        currentByte = done;
        currentTotal = total;
        count = _pendingTransfers.size();
        for (const auto& entry : _pendingTransfers) {
            auto d = _bytesDone.find(entry.first);
            auto t = _bytesTotal.find(entry.first);
            const double dv = d == _bytesDone.end() ? 0 : d->second;
            const double tv = t == _bytesTotal.end() ? 0 : t->second;
            // Nothing done and no total means that this transfer has not reported yet, so its size
            // is missing from sumTotal.
            if (dv <= 0.00001 && tv <= 0.00001) ++notStarted;
        }
    }
    // Scales the sum down for transfers whose size is still unknown. With 4 pending, 1 of them
    // silent and 900 of 900 bytes done by the rest, 900 * 3 / 4 gives 675 of 900, so the bar does
    // not show full too early.
    if (notStarted > 0 && count > 0)
        sumDone *= static_cast<double>(count - notStarted) / static_cast<double>(count);
    // Whole byte counts add up exactly in a double, so plain equality works here.
    if (sumTotal > 0 && notStarted == 0 && sumTotal == sumDone) {
        _downloadState = kDownloadStateReady;
        _postHandOff(kPMDownloadStateChangeNotification, nullptr);
        if (_forceUpdate) {
            _forceUpdateState = 4;
            _postHandOff(kPMForceUpdateStateChangeNotification, this);
        }
    }
    // Built and posted after the lock is released. currentByte and currentTotal go out as numbers,
    // now and total as text.
    QfMap* info = QfMap::create();
    if (info) {
        info->insert("currentByte", QfValue::create(currentByte));
        info->insert("currentTotal", QfValue::create(currentTotal));
        info->insert("now", QfValue::create(number(sumDone)));
        info->insert("total", QfValue::create(number(sumTotal)));
    }
    QfNotificationCenter::sharedManager()->postNotificationToMainThread(kPMDownloadProgressNotification,
                                                                        nullptr, info);
}

// --- progress queries ---

int PackageManager::getTotalPackageCount() {
    std::lock_guard<std::recursive_mutex> lock(_transferMutex);
    // Pending transfers shrink as they finish, while the totals grow as transfers report; the
    // larger one is the size of the round. Three requested and none reported gives max(3, 0) = 3;
    // later, with two finished, max(1, 3) is still 3.
    return static_cast<int>(std::max(_pendingTransfers.size(), _bytesTotal.size()));
}

// Each package weighs the same whatever its size, and one that has left the pending list counts as
// whole. With 3 packages, 2 pending and one of these half done: (3 - 2 + 0.5) / 3 = 0.5.
double PackageManager::getDownloadProgress() {
    std::lock_guard<std::recursive_mutex> lock(_transferMutex);
    const double n = static_cast<double>(std::max(_pendingTransfers.size(), _bytesTotal.size()));
    if (n == 0) return 0;
    double sum = 0;
    for (const auto& entry : _pendingTransfers) {
        auto d = _bytesDone.find(entry.first);
        auto t = _bytesTotal.find(entry.first);
        if (d == _bytesDone.end() || t == _bytesTotal.end()) continue;
        if (d->second > 0.00001 && t->second > 0.00001) sum += d->second / t->second;
    }
    const double progress = (n - static_cast<double>(_pendingTransfers.size()) + sum) / n;
    return std::min(1.0, std::max(0.0, progress));
}

int PackageManager::getCurrentPackageCount() {
    std::lock_guard<std::recursive_mutex> lock(_transferMutex);
    if (_bytesTotal.empty()) return 0;
    // Finished packages plus one, counted from 1: 3 totals with 2 pending gives 3 - 2 + 1 = 2. The
    // casts keep the subtraction from wrapping around in unsigned arithmetic.
    const long current =
        static_cast<long>(_bytesTotal.size()) - static_cast<long>(_pendingTransfers.size()) + 1;
    // With all finished the sum would be one too high (3 - 0 + 1 = 4), so the total caps it.
    // getTotalPackageCount() locks _transferMutex again, which works because the mutex is
    // recursive.
    return static_cast<int>(std::min<long>(getTotalPackageCount(), current));
}

double PackageManager::getDownloadProgressForCurrentPackage() {
    std::lock_guard<std::recursive_mutex> lock(_transferMutex);
    if (_bytesDone.empty() || _bytesTotal.empty()) return 0;
    // Takes the first transfer in map order that still lacks bytes as the current one. If none
    // does, the result is 1; before the first report it is 0.
    for (const auto& entry : _bytesDone) {
        auto t = _bytesTotal.find(entry.first);
        const double total = t == _bytesTotal.end() ? 0 : t->second;
        if (static_cast<long long>(entry.second) < static_cast<long long>(total)) {
            if (!(total > 0)) return 0;
            return std::min(1.0, std::max(0.0, entry.second / total));
        }
    }
    return 1;
}

// --- unpacking ---

std::FILE* PackageManager::_openRelativeFileForWrite(const std::string& base, const std::string& relative) {
    const std::string whole = safeJoin(base, relative);
    if (whole.empty()) return nullptr;
    std::string path = base;
    size_t at = 0;
    for (;;) {
        const size_t slash = relative.find('/', at);
        if (slash == std::string::npos) break;
        if (path.empty() || path.back() != '/') path += '/';
        path += relative.substr(at, slash - at);
        struct stat info {};
        // lstat looks at the link itself; stat would follow it and report the folder it points to.
        if (::lstat(path.c_str(), &info) == 0) {
            // A link could lead the rest of the name out of the folder.
            if (!S_ISDIR(info.st_mode)) return nullptr;
        } else if (::mkdir(path.c_str(), 0777) != 0) {
            return nullptr;
        }
        at = slash + 1;
    }
    struct stat info {};
    // An existing link, folder or device under the final name is refused, because fopen would
    // follow a link and write to its target.
    if (::lstat(whole.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) return nullptr;
    return std::fopen(whole.c_str(), "wb");
}

namespace {

// The current entry's name, or false when it cannot be read.
bool entryName(unzFile zip, std::string* name, unz_file_info64* info) {
    char buffer[4096];
    if (unzGetCurrentFileInfo64(zip, info, buffer, sizeof buffer, nullptr, 0, nullptr, 0) != UNZ_OK)
        return false;
    // A name that fills the buffer may have been cut, and a cut name would unpack to the wrong
    // path.
    if (info->size_filename >= sizeof buffer) return false;
    // Assigned by length, so the name does not depend on a closing zero in the buffer.
    name->assign(buffer, info->size_filename);
    return true;
}

// Copies the open entry into out; false on a read or write error or a CRC mismatch of the entry.
bool copyEntry(unzFile zip, std::FILE* out) {
    // The entry must be open, and it is closed here on success and failure alike. A null out is
    // allowed: the entry is then read through without being written, and the caller has to notice
    // the null itself.
    std::vector<char> chunk(kCopyChunk);
    bool ok = true;
    for (;;) {
        const int got = unzReadCurrentFile(zip, chunk.data(), static_cast<unsigned>(chunk.size()));
        if (got < 0) {
            ok = false;
            break;
        }
        if (got == 0) break;
        if (out && std::fwrite(chunk.data(), 1, static_cast<size_t>(got), out) != static_cast<size_t>(got)) {
            ok = false;
            break;
        }
    }
    // minizip compares the CRC when a fully read entry is closed, so ignoring this result would
    // let damaged content pass.
    if (unzCloseCurrentFile(zip) != UNZ_OK) ok = false;
    return ok;
}

}  // namespace

// Unpacks entry by entry and returns 1 only if the whole archive was gone through. The destination
// must be the download folder, since old files are looked up and backed up there while new ones
// are written to destination. On failure, entries already written and their backups stay on disk.
int PackageManager::_unzipToDestination(const std::string& zipPath, const std::string& destination) {
    // _processPackageContents() later takes this list as what the package brought, so names from
    // an earlier package must not remain.
    _unpackedNames.clear();
    const std::string folder = downloadFolder();
    unzFile zip = zipPath.empty() ? nullptr : unzOpen64(zipPath.c_str());
    if (!zip) return 0;
    int code = unzGoToFirstFile(zip);
    if (code != UNZ_OK) {
        unzClose(zip);
        return 0;
    }
    bool ok = true;
    while (code == UNZ_OK) {
        std::string name;
        unz_file_info64 info{};
        if (!entryName(zip, &name, &info)) {
            ok = false;
            break;
        }
        // Folders are made as their files need them.
        if (!name.empty() && name.back() == '/') {
            // The closing slash is cut off before the check, so that the folder is judged by its
            // plain name.
            if (!isSafeRelativePath(name.substr(0, name.size() - 1))) {
                ok = false;
                break;
            }
            code = unzGoToNextFile(zip);
            continue;
        }
        const std::string target = safeJoin(folder, name);
        // The entry is opened last, once its name has been accepted, so this branch has no open
        // entry to close.
        if (target.empty() || isProtectedResourceName(name) || unzOpenCurrentFile(zip) != UNZ_OK) {
            if (!target.empty() && isProtectedResourceName(name))
                engine::log(kLogTag, "a package may not supply \"%s\"; the package is refused", name.c_str());
            ok = false;
            break;
        }
        std::string oldCRC;
        const bool hadFile = exists(target) && fileCRCText(target, &oldCRC);
        // The old content's CRC becomes the suffix: "a.png" with CRC 1f2e is kept as "a.png.1f2e".
        // Without an old file the name goes unused.
        const std::string backup = target + "." + oldCRC;
        // Renaming before writing keeps the old content whole; opening the target for writing
        // would have emptied it.
        if (hadFile && std::rename(target.c_str(), backup.c_str()) != 0) {
            unzCloseCurrentFile(zip);
            ok = false;
            break;
        }
        std::FILE* out = _openRelativeFileForWrite(destination, name);
        const bool copied = copyEntry(zip, out);
        // Buffered bytes may reach the disk only at fclose, so a full disk can show up here after
        // all writes seemed to work.
        const bool closed = !out || std::fclose(out) == 0;
        if (!out || !copied || !closed) {
            engine::log(kLogTag, "the package entry \"%s\" could not be written", name.c_str());
            ok = false;
            break;
        }
        std::string newCRC;
        // The same CRC before and after means the file did not change, so the backup is not
        // needed.
        if (hadFile && fileCRCText(target, &newCRC) && newCRC == oldCRC) std::remove(backup.c_str());
        _unpackedNames.push_back(name);
        _filesVerified = _filesVerified + 1;
        _postProgress(kPMInstallProgressNotification, _filesVerified, _filesToVerify);
        code = unzGoToNextFile(zip);
    }
    unzClose(zip);
    // Leaving the loop is not enough: a code other than the end of the list means that the
    // directory could not be read to its end.
    return ok && code == UNZ_END_OF_LIST_OF_FILE ? 1 : 0;
}

// Turns the manifest into rows, collects them and writes them in one call, inside the caller's
// transaction. It returns nothing: problems are logged, and entries that do not qualify are left
// out. _unpackedNames must still be that of this package.
void PackageManager::_processPackageContents(const std::string& destination, const _package_info_t& record) {
    const std::string manifestPath = destination + "/" + kManifestFileName;
    if (!exists(manifestPath)) return;
    engine::RefPtr<QfMap> manifest =
        engine::RefPtr<QfMap>::adopt(PlistParser::mapWithContentsOfPath(manifestPath));
    if (!manifest) {
        engine::log(kLogTag, "the manifest of package %s cannot be read; it names no files",
                    record.pid.c_str());
        return;
    }
    const std::set<std::string> unpacked(_unpackedNames.begin(), _unpackedNames.end());
    // A section of another type casts to null and is skipped as if it were absent.
    auto* packageInfo = dynamic_cast<QfMap*>(manifest->at("package_info"));
    auto* files = dynamic_cast<QfVector*>(manifest->at("package_manifest"));
    // An empty source means that the files lie loose in the folder; otherwise it names the archive
    // that holds them, and it is stored in each file row.
    std::string source = packageInfo ? textOf(packageInfo->at("qfafile")) : "";
    QfAFile* archive = nullptr;
    if (!source.empty()) {
        // The archive must be one the package brought: its removal deletes it.
        const std::string archivePath = safeJoin(downloadFolder(), source);
        if (archivePath.empty() || !unpacked.count(source)) {
            engine::log(kLogTag, "package %s names an archive it does not hold; its files are not recorded",
                        record.pid.c_str());
            return;
        }
        // A reader kept from before holds the replaced archive's index.
        QfAFile::closePath(archivePath);
        archive = QfAFile::openPath(archivePath);
    }
    std::vector<_file_info_t> rows;
    if (packageInfo) {
        if (auto* exclusions = dynamic_cast<QfVector*>(packageInfo->at("exclusion_list"))) {
            for (engine::Ref* element : *exclusions) {
                const std::string name = textOf(element);
                if (name.empty()) continue;
                if (!isSafeRelativePath(name)) {
                    engine::log(kLogTag, "package %s excludes an unsafe name; it is ignored",
                                record.pid.c_str());
                    continue;
                }
                std::vector<_file_info_t> existing;
                if (_queryFileListEntries(name, existing) != kResultOK) continue;
                // Taken by value, because the row is changed before it is stored. With owner 4
                // active and this package's uid 9, two rows result: owner 4 turns superseded, and
                // a new excluded row has owner 9 and prevowner 4.
                for (_file_info_t row : existing) {
                    if (row.state != kFileStateActive) continue;
                    _file_info_t excluded;
                    excluded.filename = name;
                    excluded.owner = record.uid;
                    excluded.prevowner = row.owner;
                    excluded.hash = row.hash;
                    excluded.state = kFileStateExcluded;
                    excluded.source = row.source;
                    row.state = kFileStateSuperseded;
                    rows.push_back(row);
                    rows.push_back(excluded);
                }
            }
        }
    }
    if (files) {
        for (engine::Ref* element : *files) {
            auto* entry = dynamic_cast<QfMap*>(element);
            if (!entry || !isTextValue(entry->at("file")) || !isTextValue(entry->at("hash"))) continue;
            const std::string name = textOf(entry->at("file"));
            // The file must really have come along: in the archive if there is one, otherwise
            // among the names just unpacked.
            const bool held = archive ? archive->doesFileExist(name) : unpacked.count(name) > 0;
            if (!isSafeRelativePath(name) || isProtectedResourceName(name) || name == kManifestFileName ||
                !held) {
                engine::log(kLogTag, "package %s names a file it does not hold (\"%s\"); it is not recorded",
                            record.pid.c_str(), name.substr(0, 200).c_str());
                continue;
            }
            std::vector<_file_info_t> existing;
            if (_queryFileListEntries(name, existing) != kResultOK) continue;
            // Stays 0 when no other package has an active row for this name.
            int64_t previous = 0;
            for (_file_info_t row : existing) {
                // This package's own rows are passed over, so installing it again does not
                // supersede them or make it its own previous owner.
                if (row.owner == record.uid || row.state != kFileStateActive) continue;
                previous = row.owner;
                row.state = kFileStateSuperseded;
                rows.push_back(row);
            }
            _file_info_t row;
            row.filename = name;
            row.owner = record.uid;
            row.prevowner = previous;
            // Copied from the manifest, not computed; _verifyPackageFiles() compares it with the
            // file on disk afterwards.
            row.hash = textOf(entry->at("hash"));
            row.state = kFileStateActive;
            row.source = source;
            rows.push_back(row);
        }
    }
    if (!rows.empty() && _updateFileListEntries(rows) != kResultOK)
        engine::log(kLogTag, "the files of package %s could not be recorded", record.pid.c_str());
}

// Runs after the rows are written and before the commit, so a false result lets the caller roll
// them back. With no active rows there is nothing to compare, and the result is true.
bool PackageManager::_verifyPackageFiles(const _package_info_t& record) {
    std::vector<_file_info_t> rows;
    if (_queryFileListEntries(record, rows) != kResultOK) return false;
    const std::string folder = downloadFolder();
    std::map<std::string, bool> checked;
    for (const _file_info_t& row : rows) {
        // Superseded and excluded rows do not stand for content this package has to supply.
        if (row.state != kFileStateActive) continue;
        // For a file inside an archive the archive is checked instead of a loose file, as there is
        // none under that name.
        if (!row.source.empty()) {
            if (!_checkArchive(row.source, &checked)) return false;
            continue;
        }
        std::string crc;
        const std::string path = safeJoin(folder, row.filename);
        // Compared as text, so the manifest has to write its hashes as fileCRCText() does: 0x0a1b
        // must read "a1b", not "0a1b" or "A1B".
        if (path.empty() || !fileCRCText(path, &crc) || crc != row.hash) return false;
    }
    return true;
}

// The passes that follow the content-update list: the dry run that plans inside a transaction it rolls
// back, the automatic update on its own thread that installs and removes for real, and the force update
// built from both.
#include <sys/stat.h>
#include <unzip.h>
#include <condition_variable>
#include <set>
#include <thread>

#include "engine/director.h"
#include "engine/log.h"
#include "engine/ref_ptr.h"
#include "engine/scheduler.h"
#include "foundation/QfMap.h"
#include "foundation/QfNotificationCenter.h"
#include "foundation/QfThread.h"
#include "foundation/QfValue.h"
#include "foundation/QfVector.h"
#include "net/PackageManager.h"

// Plans package installs and removals from the catalogue rows and carries them out. Both passes
// share walk(), which rereads the rows after a change so that one decision can affect the next.
// _startInstallThread claims the running flag and detaches a thread, whose automatic pass makes
// the dry run first and then walks again with real installs and removals. A dry run on another
// thread reports through _downloadState, notifications and, in a force update, the next step
// number. The force update verifies the installed packages on a thread of its own, then once more
// before it requests the list.
extern thread_local bool g_onInstallThread;

namespace {

const char* const kLogTag = "PackageManager";
// Signalled after s_installThreadRunning turns false. It pairs with _thr_mtx, under which that
// flag is written.
std::condition_variable g_installThreadDone;

using Package = PackageManager::_package_info_t;
// Visits one row; true when the catalogue changed so that the walk must look again.
using Visit =
    std::function<bool(const Package& row, const std::vector<Package>& rows, std::set<std::string>& handled)>;

// Every row in order; once a visit changed something, the rows are read again after the last one and
// the walk starts over. False when a read fails. Each pass marks what it acted on as handled, so every
// rescan changes less; the bound only guards against a catalogue that keeps changing under the walk.
bool walk(PackageManager* manager, const Visit& visit) {
    std::vector<Package> rows;
    if (manager->_queryMasterListAllEntries(rows) != PackageManager::kResultOK) return false;
    std::set<std::string> handled;
    bool changed = false;
    size_t rescans = 0;
    // The bound comes from the first read: 10 rows allow 28 rescans, and the walk stops at the
    // 29th. Stopping this way still returns true.
    const size_t maxRescans = 2 * rows.size() + 8;
    for (size_t i = 0; i < rows.size(); ++i) {
        // Rereading waits for the last row, so the visits of one round share a snapshot while the
        // catalogue may already hold what earlier visits saved.
        if (visit(rows[i], rows, handled)) changed = true;
        if (changed && i + 1 == rows.size()) {
            if (++rescans > maxRescans) {
                engine::log(kLogTag, "the catalogue walk keeps changing; it stops here");
                break;
            }
            if (manager->_queryMasterListAllEntries(rows) != PackageManager::kResultOK) return false;
            changed = false;
            // The loop's ++i wraps this to 0, so the new rows are visited from the start. If the
            // new read is empty, the loop ends there.
            i = static_cast<size_t>(-1);
        }
    }
    return true;
}

// kDirectiveInstallOnRequest is left out, so these passes do not pick such a version by
// themselves.
bool installable(int directive) {
    return directive == PackageManager::kDirectiveInstallAuto ||
           directive == PackageManager::kDirectiveInstallReplacing;
}

// The first version of the pid, highest first, that may be installed is the one.
bool isVersionToInstall(PackageManager* manager, const Package& row) {
    std::vector<Package> versions;
    if (manager->_queryLatestMasterListEntry(row.pid, versions) != PackageManager::kResultOK) return false;
    for (const Package& version : versions) {
        // With versions 7, 5 and 3, where 7 lacks a dependency and 5 passes both tests, the answer
        // is true for row 5 and false for rows 7 and 3.
        if (installable(manager->_resolveDirectives(version)) &&
            manager->_resolveDependencies(version) == PackageManager::kResultOK)
            return version.vc == row.vc;
    }
    return false;
}

QfMap* changeEntry(const Package& row, const char* action) {
    QfMap* entry = QfMap::create();
    if (!entry) return nullptr;
    entry->insert("package_id", QfValue::create(row.pid));
    entry->insert("version_code", QfValue::create(std::to_string(row.vc)));
    entry->insert("action", QfValue::create(action));
    if (row.hasMetadata) {
        entry->insert("localized_title", QfValue::create(row.localizedTitle));
        entry->insert("localized_desc", QfValue::create(row.localizedDesc));
        entry->insert("localized_misc", QfValue::create(row.localizedMisc));
    }
    return entry;
}

// An empty path, which packageFilePath gives for an invalid id, counts as absent without asking
// the file system.
bool exists(const std::string& path) {
    struct stat info {};
    return !path.empty() && ::stat(path.c_str(), &info) == 0;
}

// handOff is for callers off the main thread. If the map cannot be made, the notification still
// goes out, without its success text.
void postSuccess(const char* name, const char* success, bool handOff) {
    QfMap* info = QfMap::create();
    if (info) info->insert(PackageManager::kUserInfoKeySuccess, QfValue::create(success));
    if (handOff)
        QfNotificationCenter::sharedManager()->postNotificationToMainThread(name, nullptr, info);
    else
        QfNotificationCenter::sharedManager()->postNotification(name, nullptr, info);
}

}  // namespace

// --- the install thread ---

void PackageManager::_startInstallThread(bool noDownload) {
    // A test hook takes the place of the thread, so the running flag stays untouched.
    if (_passHook) {
        _passHook("install", noDownload);
        return;
    }
    {
        // Claimed here rather than by the thread, so that a second start before it runs is dropped.
        std::lock_guard<std::mutex> lock(_thr_mtx);
        if (s_installThreadRunning.load()) return;
        s_installThreadRunning = true;
    }
    // Written after the claim, so a start that is dropped does not change the flag.
    _noDownload = noDownload;
    // The detached thread holds this reference, which keeps the manager alive and with it the
    // member whose address is passed.
    engine::RefPtr<PackageManager> keep(this);
    std::thread([keep] { _s_pthreadsInstallThread(&keep->_noDownload); }).detach();
}

void PackageManager::_s_pthreadsInstallThread(bool* noDownload) {
    void* pool = QfThread::createAutoreleasePool();
    g_onInstallThread = true;
    {
        std::lock_guard<std::mutex> lock(_thr_mtx);
        s_installThreadRunning = true;
    }
    // hasInstance() is asked first because sharedManager() creates a missing manager. The flag is
    // inverted here: no-download true gives a pass with download false.
    if (hasInstance()) sharedManager()->_autoUpdatePass(!*noDownload);
    g_onInstallThread = false;
    QfThread::releaseAutoreleasePool(pool);
    {
        // Changing the flag under the mutex keeps a waiter from finding it true and then missing
        // the notification before it sleeps.
        std::lock_guard<std::mutex> lock(_thr_mtx);
        s_installThreadRunning = false;
    }
    g_installThreadDone.notify_all();
}

void PackageManager::waitForInstallThread() {
    std::unique_lock<std::mutex> lock(_thr_mtx);
    // The condition is tested before sleeping, so this returns at once when no install thread
    // runs, and a spurious wake-up goes back to waiting.
    g_installThreadDone.wait(lock, [] { return !s_installThreadRunning.load(); });
}

// --- dry run ---

void PackageManager::_autoUpdateDryRun(bool onInstallThread) {
    if (_passHook) {
        _passHook("dry_run", onInstallThread);
        return;
    }
    _downloadState = kDownloadStateNone;
    if (onInstallThread)
        _postHandOff(kPMDownloadStateChangeNotification, nullptr);
    else
        QfNotificationCenter::sharedManager()->postNotification(kPMDownloadStateChangeNotification, nullptr,
                                                                nullptr);
    std::vector<_package_info_t> first;
    // walk() reads the rows again for itself; this read ends the dry run early when the catalogue
    // does not answer.
    if (_queryMasterListAllEntries(first) != kResultOK) return;
    engine::RefPtr<QfVector> changes(QfVector::create());
    int toDownload = 0;
    int downloaded = 0;
    {
        Transaction transaction(this);
        // Without the transaction the plan would be written for real.
        if (!transaction.ok()) return;
        // The list lives in memory, as do the change list and the counters, so the rollback below
        // leaves the planned ids in it.
        _preloadList.clear();
        walk(this, [&](const Package& row, const std::vector<Package>& rows, std::set<std::string>& handled) {
            const bool installed = row.state == kPackageStateInstalled;
            if (installed) {
                // An installed row stays when its directive does not remove it and its
                // dependencies hold. If A needs B and B's removal is planned after A was visited,
                // the rescan reaches A again and plans its removal too.
                if (_resolveDirectives(row) != kDirectiveRemoveInstalled &&
                    _resolveDependencies(row) != kResultError)
                    return false;
                Package copy = row;
                copy.state = kPackageStateListed;
                _saveMasterListEntry(copy);
                if (changes) changes->pushBack(changeEntry(row, "uninstall"));
                return true;
            }
            // Once an install or a removal of the others is planned for a package id, its rows
            // that are not installed are passed over for the rest of the walk.
            if (handled.count(row.pid)) return false;
            const int directive = _resolveDirectives(row);
            if (directive == kDirectiveRemoveAllOthers) {
                for (const Package& other : rows) {
                    if (other.pid != row.pid || other.vc == row.vc) continue;
                    Package copy = other;
                    copy.state = kPackageStateListed;
                    _saveMasterListEntry(copy);
                    if (changes) changes->pushBack(changeEntry(other, "uninstall"));
                }
                // Removed once: another visit of this row would plan the same removals again for ever.
                handled.insert(row.pid);
                return true;
            }
            // isVersionToInstall comes last because it has to resolve the rules of the package's
            // other versions as well.
            if (!installable(directive) || _resolveDependencies(row) != kResultOK ||
                !isVersionToInstall(this, row))
                return false;
            Package copy = row;
            // Stored as installed until the rollback, so that a package depending on this one can
            // be planned in the same walk.
            copy.state = kPackageStateInstalled;
            _saveMasterListEntry(copy);
            handled.insert(row.pid);
            _preloadList.push_back(row.pid);
            QfMap* entry = changeEntry(row, "install");
            const std::string file = packageFilePath(row);
            const bool present = exists(file);
            if (entry) {
                entry->insert("downloaded", QfValue::create(present ? "1" : "0"));
                if (row.hasMetadata) entry->insert("version_string", QfValue::create(row.versionString));
            }
            if (present) {
                ++downloaded;
                if (unzFile zip = unzOpen64(file.c_str())) {
                    unz_global_info64 info{};
                    // Two units are added for each archive entry: 150 entries raise _filesToVerify
                    // by 300. An archive that does not open adds nothing but still counts as
                    // downloaded.
                    if (unzGetGlobalInfo64(zip, &info) == UNZ_OK)
                        _filesToVerify = _filesToVerify + 2.0 * static_cast<double>(info.number_entry);
                    unzClose(zip);
                }
            } else {
                ++toDownload;
            }
            if (changes) changes->pushBack(entry);
            return true;
        });
        // The stored states go back before the plan is announced, so a listener that reads the
        // catalogue finds it without the planned changes.
        transaction.rollback();
    }
    if (!onInstallThread) {
        // One missing file outweighs those present: 3 present and 1 missing give Needed, 3 present
        // and none missing give Ready, and an empty plan gives None.
        _downloadState = toDownload >= 1 ? kDownloadStateNeeded
                                         : (downloaded >= 1 ? kDownloadStateReady : kDownloadStateNone);
        QfNotificationCenter::sharedManager()->postNotification(kPMDownloadStateChangeNotification, nullptr,
                                                                nullptr);
    }
    if (_checkLatest) {
        // Success "1" means here that nothing would change. The return skips the change list and
        // the force-update step.
        postSuccess(kPMCheckLatestCompleteNotification, changes && changes->empty() ? "1" : "0", false);
        return;
    }
    if (!onInstallThread) {
        QfMap* info = QfMap::create();
        if (info) {
            if (changes) info->insert(kUserInfoKeyChangeList, changes.get());
            info->insert(kUserInfoKeySuccess, QfValue::create("1"));
        }
        QfNotificationCenter::sharedManager()->postNotification(kPMAutoUpdateDryRunCompleteNotification,
                                                                nullptr, info);
    }
    // On the install thread a state of None sets no step, because _autoUpdatePass sets step 5
    // itself when it finishes.
    if (_forceUpdate) {
        int next = -1;
        if (_downloadState == kDownloadStateReady)
            next = 4;
        else if (_downloadState == kDownloadStateNeeded)
            next = 3;
        else if (_downloadState == kDownloadStateNone && !onInstallThread)
            next = 5;
        if (next >= 0) setForceUpdateState(next);
    }
}

// --- automatic update ---

void PackageManager::_autoUpdatePass(bool download) {
    // The dry run fills _preloadList and adds to _filesToVerify before the real work starts. Its
    // rollback leaves the decisions to be made afresh by the walk below.
    _autoUpdateDryRun(true);
    const bool walked =
        walk(this, [&](const Package& row, const std::vector<Package>& rows, std::set<std::string>& handled) {
            if (row.state == kPackageStateInstalled) {
                if (_resolveDirectives(row) != kDirectiveRemoveInstalled &&
                    _resolveDependencies(row) != kResultError)
                    return false;
                // The package id is not marked as handled, so a rescan may still install another
                // version of it.
                _uninstallPackage(row);
                return true;
            }
            if (handled.count(row.pid)) return false;
            const int directive = _resolveDirectives(row);
            if (directive == kDirectiveRemoveAllOthers) {
                bool removed = false;
                for (const Package& other : rows) {
                    if (other.pid != row.pid || other.vc == row.vc) continue;
                    // A row that was merely listed does not count as a change, so this directive
                    // causes no rescan when no other version was in use.
                    if (other.state != kPackageStateListed) removed = true;
                    _uninstallPackage(other);
                }
                handled.insert(row.pid);
                return removed;
            }
            if (!installable(directive) || _resolveDependencies(row) != kResultOK ||
                !isVersionToInstall(this, row))
                return false;
            // A failed install leaves the package id unmarked, so another row or a rescan may try
            // it again.
            if (!_installPackage(row, download)) return false;
            handled.insert(row.pid);
            // Installed already (a file on the device): packages depending on it may follow in this pass.
            Package now;
            // The row is a snapshot from before the install, so its state is read again. An
            // install that has not finished yet causes no rescan.
            return _queryMasterListEntry(row.pid, row.vc, now) == kResultOK &&
                   now.state == kPackageStateInstalled;
        });
    if (!walked) {
        engine::log(kLogTag, "the catalogue cannot be read; the automatic update does nothing");
        _installStarted = false;
        return;
    }
    verifyInstalledPackages();
    // Cleared after verification and before the completion is posted, so hasInstallStarted() no
    // longer reports this pass to a listener.
    _installStarted = false;
    postSuccess(kPMAutoUpdateCompleteNotification, "1", true);
    if (_forceUpdate) setForceUpdateState(5);
}

// --- force update ---

int PackageManager::getForceUpdatePreprocessState() {
    std::lock_guard<std::mutex> lock(s_forceUpdatePreprocessMutex);
    // The code uses 0 for idle, 1 from the start of preprocessing and 2 once its thread has
    // finished.
    return s_forceUpdatePreprocessState;
}

void PackageManager::resetForceUpdatePreprocessStateForTesting() {
    std::lock_guard<std::mutex> lock(s_forceUpdatePreprocessMutex);
    s_forceUpdatePreprocessState = 0;
}

void PackageManager::setForceUpdateState(int state) {
    // Stored before the notification is handed off, so a listener does not read the step that came
    // before it.
    _forceUpdateState = state;
    _postHandOff(kPMForceUpdateStateChangeNotification, this);
}

void PackageManager::forceUpdatePreprocess() {
    {
        std::lock_guard<std::mutex> lock(s_forceUpdatePreprocessMutex);
        // The state goes on to 1 and then 2 and returns to 0 only through the testing reset, so
        // later calls end here.
        if (s_forceUpdatePreprocessState != 0) return;
        s_forceUpdatePreprocessState = 1;
    }
    // The mode flags and counters are set before the delayed step and the thread exist, so both
    // find them ready.
    _noDownload = true;
    _autoUpdate = _dryRun = _checkLatest = false;
    _forceUpdate = true;
    _filesVerified = 0.0;
    _filesToVerify = 0.0;
    engine::Director::getInstance()->getScheduler()->schedule(
        [](float dt) {
            // The manager is looked up again when the callback runs, so the step does nothing once
            // the shared instance is gone.
            if (hasInstance()) sharedManager()->forceUpdate(dt);
        },
        this, 0.0f, 0, 0.5f, false, "forceUpdate");
    engine::RefPtr<PackageManager> keep(this);
    std::thread([keep] { _s_forceUpdatePreprocessThread(keep.get()); }).detach();
}

void PackageManager::_s_forceUpdatePreprocessThread(void* argument) {
    void* pool = QfThread::createAutoreleasePool();
    auto* manager = static_cast<PackageManager*>(argument);
    // A reset to 0 before the thread gets here skips the verification. The state ends at 2 either
    // way, also for a null manager.
    if (getForceUpdatePreprocessState() == 1 && manager) manager->verifyInstalledPackages();
    {
        std::lock_guard<std::mutex> lock(s_forceUpdatePreprocessMutex);
        // Written after the pass, so while no reset comes between, reading 2 means that the
        // preprocessing verification is over.
        s_forceUpdatePreprocessState = 2;
    }
    QfThread::releaseAutoreleasePool(pool);
}

// Blocks the calling thread for the whole verification; the list is requested after it.
void PackageManager::forceUpdate(float /*dt*/) {
    _noDownload = true;
    _autoUpdate = _dryRun = false;
    _forceUpdate = true;
    _filesVerified = 0.0;
    _filesToVerify = 0.0;
    // Waits for the preprocessing thread's pass when that still runs (one pass at a time).
    verifyInstalledPackages();
    _updatePackageList();
}

void PackageManager::installForceUpdate() {
    _filesVerified = 0.0;
    _filesToVerify = 0.0;
    // With the default limit of 1 and no fetch counted, the list is requested. Once the count is
    // 1, the install thread starts directly with the no-download flag as it stands.
    if (_listFetchCount < _listLimit)
        _updatePackageList();
    else
        _startInstallThread(_noDownload);
}

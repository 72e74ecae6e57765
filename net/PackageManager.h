#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <vector>

#include "engine/ref.h"
#include "foundation/AutoClassManager.h"

struct sqlite3;
namespace db {
class Statement;
}

// The content-package manager: the catalogue of downloadable packages and of the files they put on the
// device (an encrypted SQLite database of its own), the content-update list that fills it, the rules that
// turn a package's directives and dependencies into a decision, and the lookup through which the rest of
// the system uses package files instead of the application's own resources.
//
// Threads: resources are resolved on the rendering thread and on worker threads, so the resource maps are
// read under a shared lock and rebuilt under an exclusive one, and the manager's creation is serialised.
// The catalogue has one connection, used from the rendering thread and the install threads: every
// operation holds the catalogue lock while it runs, and a Transaction holds it from its BEGIN to its
// END or ROLLBACK, so no thread's statements land inside another thread's transaction (where a rollback
// would take them back). The update entry points, the list answer and the notifications are the
// rendering thread's.
class PackageManager : public engine::Ref, public QfSingleton<PackageManager> {
  public:
    // --- catalogue: file, tables, statements ---

    static const char* const kSQLiteDBFilename;  // "package_manager.sqlite", in the saved-data folder
    // A catalogue found damaged (or not opening with the key) is moved to this name, replacing an older
    // one, with its journal beside it; a new one takes its place.
    static const char* const kSQLiteDamagedDBFilename;  // "package_manager.sqlite.damaged"
    static const char* const kSQLiteMasterListTableName;
    static const char* const kSQLiteMasterListSpec;
    static const char* const kSQLiteMasterListIndexName;
    static const char* const kSQLiteMasterListIndexSpec;
    static const char* const kSQLiteFileListTableName;
    static const char* const kSQLiteFileListSpec;
    static const char* const kSQLiteFileListIndexName;
    static const char* const kSQLiteFileListIndexSpec;
    static const char* const kSQLiteMasterListCols;
    static const char* const kSQLiteMasterListColsNoUID;
    static const char* const kSQLiteFileListCols;
    static const char* const kSQLiteFileListColsNoUID;
    // Formats whose "%s" are filled in order (no other conversion).
    static const char* const kSQLiteCreateTableFormat;
    static const char* const kSQLiteCreateUniqueIndexFormat;
    static const char* const kSQLiteCreateIndexFormat;
    static const char* const kSQLiteSelectFromFormat;
    static const char* const kSQLiteSelectFromWhereFormat;

    // Package states (the state column of a package row).
    enum PackageState {
        kPackageStateListed = 0,
        kPackageStateUnpacked = 1,
        kPackageStateRemoving = 2,
        kPackageStateInstalled = 3,
        kPackageStateRepairRequested = 4,
        kPackageStateRepairing = 5,
    };
    // File states (the state column of a file row).
    enum FileState { kFileStateSuperseded = 0, kFileStateActive = 1, kFileStateExcluded = 2 };
    // Result codes of the catalogue operations.
    enum ResultCode { kResultOK = 0, kResultNotFound = 2, kResultError = 4 };

    // One package row. uid 0: a version not stored yet. The metadata strings mean something only when
    // hasMetadata is set.
    struct _package_info_t {
        int64_t uid = 0;
        std::string pid;
        int vc = 0;
        std::string url;
        std::string localpath;
        std::string dir;  // text of a JSON array of directive strings; may be empty
        std::string dep;  // text of a JSON array of dependency strings; may be empty
        int state = kPackageStateListed;
        bool hasMetadata = false;
        std::string localizedTitle;
        std::string localizedDesc;
        std::string versionString;
        std::string localizedMisc;
    };
    // One file row. uid 0: a row not stored yet. source "" is a loose file (NULL in the catalogue).
    struct _file_info_t {
        int64_t uid = 0;
        std::string filename;
        int64_t owner = 0;
        int64_t prevowner = 0;
        std::string hash;
        int state = kFileStateSuperseded;
        std::string source;
    };

    // --- names the catalogue accepts ---

    // Package ids are joined to file and folder names: 1 to kMaxPackageIDLength characters of
    // [A-Za-z0-9._-], and neither "." nor "..".
    static constexpr size_t kMaxPackageIDLength = 128;
    static bool isValidPackageID(const std::string& pid);
    // A name relative to the download folder: not empty, not absolute, no backslash or NUL, and no empty,
    // "." or ".." component.
    static bool isSafeRelativePath(const std::string& path);
    // "https://" followed by a host.
    static bool isHttpsURL(const std::string& url);
    // The address as a log line may show it: user information and query left out.
    static std::string redactURL(const std::string& url);

    // --- content-update list ---

    static const char* const kJSONKeyPackageID;             // "pid"
    static const char* const kJSONKeyPackageVersion;        // "ver"
    static const char* const kJSONKeyPackageURL;            // "url"
    static const char* const kJSONKeyPackageDirectives;     // "dir"
    static const char* const kJSONKeyPackageDependencies;   // "dep"
    static const char* const kJSONKeyPackageTitle;          // "title"
    static const char* const kJSONKeyPackageVersionString;  // "ver_name"
    static const char* const kJSONKeyPackageDesc;           // "desc"
    static const char* const kJSONKeyPackageMisc;           // "other"
    // Elements of one list beyond this many are ignored (logged).
    static constexpr size_t kMaxUpdateListEntries = 4096;

    // The content-update endpoints, each an https address ending in "/?contentupdate/": the environment
    // variables when set and not empty (read once), else the build settings QF_CONTENT_UPDATE_URL and
    // QF_CONTENT_UPDATE_TEST_URL. Test mode uses the second. An address that is not https, or does not end
    // so, is refused when the list is requested (the request fails).
    static std::string sContentUpdateUrl;
    static std::string sTestContentUpdateUrl;
    static const char* const kContentUpdateUrlVariable;      // "QF_CONTENT_UPDATE_URL"
    static const char* const kTestContentUpdateUrlVariable;  // "QF_CONTENT_UPDATE_TEST_URL"
    static const char* const kContentUpdateUrlSuffix;        // "/?contentupdate/"

    // Directive codes (_resolveDirectives).
    enum DirectiveCode {
        kDirectiveInstallAuto = 0,
        kDirectiveUpToDate = 1,
        kDirectiveInstallOnRequest = 2,
        kDirectiveRemoveInstalled = 3,
        kDirectiveNotApplicable = 4,
        kDirectiveRemoveAllOthers = 5,
        kDirectiveInstallReplacing = 6,
    };
    // Download states.
    enum DownloadState {
        kDownloadStateNone = 0,
        kDownloadStateNeeded = 1,
        kDownloadStateDownloading = 2,
        kDownloadStateFailed = 4,
        kDownloadStateReady = 5,
    };

    // Notifications (posted with no sender unless noted) and their user-info keys; success values are
    // texts.
    static const char* const kPMAutoUpdateCompleteNotification;  // "PMAutoUpdateCompleteNotification"
    static const char* const
        kPMAutoUpdateDryRunCompleteNotification;                  // "PMAutoUpdateDryRunCompleteNotification"
    static const char* const kPMCheckLatestCompleteNotification;  // "PMCheckLatestNotification"
    // Sender: the manager.
    static const char* const kPMForceUpdateStateChangeNotification;  // "PMForceUpdateStateChangeNotification"
    static const char* const kPMDownloadStateChangeNotification;     // "PMDownloadStateChangeNotification"
    static const char* const kPMDownloadProgressNotification;        // "PMDownloadProgressNotification"
    static const char* const kPMInstallProgressNotification;         // "PMInstallProgressNotification"
    static const char* const kUserInfoKeySuccess;                    // "success"
    static const char* const kUserInfoKeyChangeList;                 // "change_list"

    // The key package QFA archives are signed with: the environment variable
    // QF_PACKAGE_ARCHIVE_SIGNATURE_KEY when set and not empty (read once), else
    // kDefaultArchiveSignatureKey.
    static constexpr const char* kArchiveSignatureKeyVariable = "QF_PACKAGE_ARCHIVE_SIGNATURE_KEY";
    static constexpr const char* kDefaultArchiveSignatureKey = "QfPortableGameClient-qfa-signature";
    static const std::string& getArchiveSignatureKey();

    // --- the object ---

    // Never substituted through the class registry.
    static const char* getClassName() { return nullptr; }
    static PackageManager* createInstance();

    // Lookups create the manager from worker threads as well; these serialise QfSingleton's.
    static PackageManager* sharedManager();
    static void releaseManager();

    PackageManager();
    ~PackageManager() override;
    virtual bool init();

    // The path to open instead of the application's resource of that name: a downloaded file, or a
    // "qfa://" path of a file inside a package archive; "" when no installed package holds it. Creates the
    // manager on first use and never fails. The start-up glue installs it as the foundation's resource
    // override, through which the file lookup and the property lists see the packages.
    static std::string getPathForResource(const std::string& name);

    // Test hook: maps a resource name as an installed package would; an empty path removes the name.
    void setResourcePathForTesting(const std::string& name, const std::string& path);

    // --- settings ---

    // Stored only; the list request does not read it.
    void setUpdateServer(const std::string& server) { _updateServer = server; }
    const std::string& getUpdateServer() const { return _updateServer; }
    void setTestMode(bool testMode) { _testMode = testMode; }
    bool isTestMode() const { return _testMode; }
    void setUpdatePackageListLimit(int limit) { _listLimit = limit; }
    void clearUpdatePackageListCount() { _listFetchCount = 0; }
    int getUpdatePackageListCount() const { return _listFetchCount; }
    void clearHasNewInstallation() { _hasNewInstallation = false; }
    bool hasNewInstallation() const { return _hasNewInstallation; }
    void resetDownloadState() { _downloadState = kDownloadStateNone; }
    int getDownloadState() const { return _downloadState; }
    int getForceUpdateState() const { return _forceUpdateState; }
    bool hasInstallStarted() const { return _installStarted; }
    // Files verified so far and files to verify of the install under way.
    double getFilesVerified() const { return _filesVerified; }
    double getFilesToVerify() const { return _filesToVerify; }
    bool isUpdateListInFlight() const { return _listInFlight; }
    // The argument of the last "replace" directive met: the text of a JSON array of package ids.
    const std::string& getReplaceTarget() const { return _replaceTarget; }

    // --- starting an update (rendering thread) ---

    // Each sets the mode flags (no-download, automatic, dry run, check latest, force), then requests the
    // list or goes on to the next pass; see the implementation for the table.
    void autoUpdate(bool skipList);
    void autoUpdateNoDownload(bool skipList);
    // Nothing at all unless the download state is 0, no list request is in flight and the install thread
    // is not running.
    void autoUpdateDryRun();
    // Posts kPMCheckLatestCompleteNotification with success "0" at once when the download state is not 0.
    void checkLatest();
    void updatePackageList();
    // Nothing at all unless a list request is in flight: forgets it and goes on without the list.
    void autoUpdateTimeout();

    // --- rules ---

    // The directive code of a version (0 to 6) from its directives, the catalogue's rows of its package
    // and the application's version code. Remembers a "replace" argument as the replace target.
    int _resolveDirectives(const _package_info_t& record);
    // 0 when every dependency of a stored version is installed, else 4 (also for a version not stored).
    int _resolveDependencies(const _package_info_t& record);

    // The decision of _resolveDirectives over plain data: the dir text, the version's code, the
    // installed version's code (or none), the application's version code and the test mode. A "replace"
    // argument goes to *replaceTarget.
    static int resolveDirectiveText(const std::string& dirText, int recordVc, bool hasInstalled,
                                    int installedVc, int appVersionCode, bool testMode,
                                    std::string* replaceTarget);
    // A directive or dependency text split at its first ":" into name and argument; a further ":" and what
    // follows it are dropped. hasArgument tells "a:" from "a".
    struct DirectivePart {
        std::string name;
        std::string argument;
        bool hasArgument = false;
    };
    static DirectivePart splitDirective(const std::string& text);

    // The records of a content-update list answer, in list order: false (nothing appended) when the bytes
    // are not a JSON array. Elements that are not objects, name an invalid package id or an address that
    // is not https are left out (logged); so is everything past kMaxUpdateListEntries.
    static bool parseUpdateList(const void* data, size_t size, std::vector<_package_info_t>* records);
    // Merges a parsed list into the catalogue in one transaction: every listed (state 0) row goes, each
    // record is saved keeping the uid, localpath and state of the stored row of the same version. 0 or 4
    // (and then the catalogue is as before).
    int mergeUpdateList(const std::vector<_package_info_t>& records);

    // --- list request (rendering thread) ---

    void _updatePackageList();
    // The endpoint, "google", "/", the application identifier, "/", its version string (both escaped).
    std::string _buildUpdateListRequestURL();
    void _updatePackageListCallback(int requestId, int status, bool isFile, const void* data, unsigned size,
                                    const std::string& cargo);
    // Forwards to the shared manager when there is one.
    static void _s_updatePackageListCallback(int requestId, int status, bool isFile, const void* data,
                                             unsigned size, const std::string& cargo);

    // --- the passes after the list ---

    // The install thread, handed the no-download flag; not started twice at once.
    void _startInstallThread(bool noDownload);
    // The planning pass of a dry run, check or force update on the calling thread.
    void _autoUpdateDryRun(bool onInstallThread);
    static bool isInstallThreadRunning() { return s_installThreadRunning.load(); }
    // Test seam: called instead of either pass ("install" or "dry_run", with its argument); empty restores
    // the passes.
    using PassHook = std::function<void(const std::string& pass, bool argument)>;
    void setPassHookForTesting(PassHook hook) { _passHook = std::move(hook); }

    // --- catalogue operations (any thread; see the class comment) ---

    // The catalogue's lock and transaction: BEGIN when made, END on commit(), ROLLBACK when it goes without
    // one. Inside another transaction of the same thread it is a savepoint of that one. ok() is false
    // when there is no catalogue or BEGIN failed; commit() is then false too.
    class Transaction {
      public:
        explicit Transaction(PackageManager* manager);
        ~Transaction();
        Transaction(const Transaction&) = delete;
        Transaction& operator=(const Transaction&) = delete;
        bool ok() const { return _ok; }
        bool commit();
        void rollback();

      private:
        PackageManager* _manager;
        std::unique_lock<std::recursive_mutex> _lock;
        int _depth = 0;
        bool _ok = false;
        bool _finished = false;
    };

    // Opens (creating when missing) and keys the catalogue when no handle is open, checks it (a damaged
    // one is set aside and replaced by a new one), creates and migrates the tables. 0, or 4 when no
    // usable catalogue could be opened. The operations below open it on first use.
    int _openSQLiteDB();
    int initDB() { return _openSQLiteDB(); }
    int _closeSQLiteDB();
    bool isCatalogueOpen();
    // The path of the catalogue file.
    static std::string catalogueFilePath();
    // Every line of "PRAGMA integrity_check", each followed by "\n"; "" when it cannot run.
    std::string _sqliteIntegrityCheck();
    int _initCheckSQLiteTables();
    int _getColumns(const std::string& table, std::vector<std::string>& columns);
    // Adds the file table's source column when it has none; true when it did.
    bool _updateCheckSQLiteTables();

    int _queryMasterListAllEntries(std::vector<_package_info_t>& entries);
    int _queryMasterListEntries(const std::string& pid, std::vector<_package_info_t>& entries);
    int _queryMasterListEntry(const std::string& pid, int vc, _package_info_t& record);
    int _queryInstalledMasterListEntry(const std::string& pid, _package_info_t& record);
    // Highest version code first.
    int _queryLatestMasterListEntry(const std::string& pid, std::vector<_package_info_t>& entries);
    // Insert or replace; a record with uid 0 gets the uid the catalogue assigns (a record of the same pid
    // and vc is replaced whatever its uid). 4 for an invalid package id.
    int _saveMasterListEntry(_package_info_t& record);
    // Every listed (state 0) package row goes; 0 or 4.
    int _deleteListedMasterListEntries();

    int _queryFileListEntries(std::vector<_file_info_t>& entries);
    int _queryFileListEntries(const _package_info_t& package, std::vector<_file_info_t>& entries);
    int _queryFileListEntries(const std::string& filename, std::vector<_file_info_t>& entries);
    int _queryFileListEntries(const _package_info_t& package, const std::string& filename,
                              _file_info_t& record);
    // All rows or none: a row that fails (or names an unsafe file or source) rolls the batch back.
    int _updateFileListEntries(const std::vector<_file_info_t>& entries);
    int _deleteFileListEntries(const std::vector<_file_info_t>& entries);

    // Read every answer row of a prepared, bound statement into the emptied vector and finalize it. Rows
    // whose package id, file name or source fails the checks above are skipped (logged).
    int _runMasterListQuery(db::Statement& statement, std::vector<_package_info_t>& entries);
    int _runFileListQuery(db::Statement& statement, std::vector<_file_info_t>& entries);

    // --- download folder and package files ---

    static const char* const kPackageFileExtension;  // ".upk"
    static const char* const kManifestFileName;      // "manifest.plist"
    // The download folder without a trailing "/"; "" when the platform names none (then nothing is
    // downloaded, installed or mapped).
    static std::string downloadFolder();
    // Test seam: a folder of the test's own instead of the platform's; "" restores the platform's.
    static void setDownloadFolderForTesting(const std::string& folder);
    // The one join for names out of packages, manifests and the catalogue: folder + "/" + name, or ""
    // (logged) when the name fails isSafeRelativePath or there is no folder.
    static std::string safeJoin(const std::string& folder, const std::string& name);
    // pid "_" vc ".upk" in the download folder; "" for an invalid package id.
    static std::string packageFilePath(const _package_info_t& record);
    // Names a package may never supply: the certificate bundle and the application configuration with
    // its digest, which the application checks against its own copies only.
    static bool isProtectedResourceName(const std::string& name);
    // CRC-32 of a file as "%x" text; false when it cannot be read.
    static bool fileCRCText(const std::string& path, std::string* text);
    // MD5 of a file's whole content as lower-case hex, read in chunks; "" when it cannot be read.
    static std::string fileMD5(const std::string& path);
    // Whether a downloaded file agrees with the digest the answer's headers (a JSON object text) carry:
    // true when they carry none to check (no "x-amz-request-id", or an ETag that is not a plain MD5).
    static bool downloadMatchesServerDigest(const std::string& headers, const std::string& path);

    // --- downloads and installation (rendering thread; the install thread for installs) ---

    void preloadPackage(const std::string& pid);
    int autoPreload();
    void installPackage(const std::string& pid);
    bool _preloadPackage(_package_info_t record);
    bool _installPackage(_package_info_t record, bool download);
    void _preloadCompleteCallback(int requestId, int status, bool isFile, const void* data, unsigned size,
                                  const std::string& cargo);
    void _downloadCompleteCallback(int requestId, int status, bool isFile, const void* data, unsigned size,
                                   const std::string& cargo);
    void _progressCallback(int requestId, double done, double total);
    static void _s_preloadCompleteCallback(int requestId, int status, bool isFile, const void* data,
                                           unsigned size, const std::string& cargo);
    static void _s_downloadCompleteCallback(int requestId, int status, bool isFile, const void* data,
                                            unsigned size, const std::string& cargo);
    static void _s_progressCallback(int requestId, double done, double total);
    // 1 when every entry was written under destination, else 0. An entry with an unsafe name, or one whose
    // output cannot be created, fails the whole unpacking. The names written are kept for
    // _processPackageContents.
    int _unzipToDestination(const std::string& zipPath, const std::string& destination);
    // Null for an unsafe relative name or when a folder cannot be made.
    static std::FILE* _openRelativeFileForWrite(const std::string& base, const std::string& relative);
    void _processPackageContents(const std::string& destination, const _package_info_t& record);
    // Whether the files a version installed agree with its manifest rows: loose files by CRC-32, archives
    // by signature.
    bool _verifyPackageFiles(const _package_info_t& record);
    double getDownloadProgress();
    int getTotalPackageCount();
    int getCurrentPackageCount();
    double getDownloadProgressForCurrentPackage();
    // Test seam: asked at each named step of an installation ("unpacked", "rows_written", "installed");
    // false stops the installation there and then, as a process killed at that point would.
    using StepHook = std::function<bool(const std::string& step)>;
    void setInstallStepHookForTesting(StepHook hook) { _stepHook = std::move(hook); }

    // --- verification, lookup, repair and removal (any thread; one verification pass at a time) ---

    int checkFileIntegrity(const std::string& name);
    void setNotCheckFileList(const std::string& pattern);
    void verifyInstalledPackages();
    void uninstallPackage(const std::string& pid);
    void _uninstallPackage(_package_info_t record);
    void repairPackage(const std::string& pid);
    void _repairPackage(_package_info_t record);
    bool _repairPackageContents(const _package_info_t& record, const std::string& zipPath,
                                const std::string& destination);
    // Removes the empty folders below path; path itself stays.
    void _cleanupEmptyFolders(const std::string& path);
    // The number of names mapped (tests, benchmarks).
    size_t resourceCount() const;

    // --- the passes and the force update ---

    // The automatic-update pass (the flag of the same name is the mode).
    void _autoUpdatePass(bool download);
    static void _s_pthreadsInstallThread(bool* noDownload);
    void forceUpdatePreprocess();
    void forceUpdate(float dt);
    void installForceUpdate();
    void setForceUpdateState(int state);
    static void _s_forceUpdatePreprocessThread(void* argument);
    static int getForceUpdatePreprocessState();
    // Test seam: back to idle, so that a test may preprocess again.
    static void resetForceUpdatePreprocessStateForTesting();
    // Blocks until no install thread runs (tests; bounded by the caller's patience, not a timeout).
    static void waitForInstallThread();

  private:
    // The open handle, opening it on first use; null when there is none. The catalogue lock is held.
    sqlite3* _handle();
    int _openKeyed(const std::string& path);
    void _setDamagedCatalogueAside(const std::string& path);
    bool _execute(const std::string& sql);
    int _saveMasterListEntryLocked(_package_info_t& record);
    int _writeFileRows(const std::vector<_file_info_t>& entries, bool remove);
    void _listRequestFailed();
    void _nextPass();
    void _post(const char* name, const char* success);

    // 1-2: list fetches since the last reset, and how many an automatic update may make.
    int _listFetchCount = 0;
    int _listLimit = 1;
    // 3: the catalogue; guarded by _dbMutex, with the transaction depth of the thread holding it.
    std::recursive_mutex _dbMutex;
    sqlite3* _db = nullptr;
    bool _openTried = false;
    int _transactionDepth = 0;
    // 4-6.
    std::string _updateServer;
    int _listRequestId = 0;
    std::string _replaceTarget;
    // 7-16: mode and progress flags.
    bool _noDownload = false;
    bool _testMode = false;
    bool _autoUpdate = false;
    bool _forceUpdate = false;
    bool _dryRun = false;
    std::atomic<bool> _hasNewInstallation{false};
    std::atomic<bool> _installStarted{false};
    bool _listInFlight = false;
    bool _checkLatest = false;
    std::atomic<int> _downloadState{kDownloadStateNone};
    // 17-19: downloads.
    std::vector<std::string> _preloadList;
    std::map<int, _package_info_t> _pendingTransfers;
    std::map<int, double> _bytesDone;
    std::map<int, double> _bytesTotal;
    // 20: name as the package names it -> path to open ("qfa://<archive>/<name>" inside an archive), and
    // name -> CRC-32 text of a loose file, or the same "qfa://" path for a file inside an archive.
    mutable std::shared_mutex _resourceMutex;
    std::map<std::string, std::string> _resourcePaths;
    std::map<std::string, std::string> _resourceHashes;
    // 21-23.
    std::vector<std::string> _notCheckPatterns;
    std::atomic<double> _filesVerified{0.0};
    std::atomic<double> _filesToVerify{0.0};
    std::atomic<int> _forceUpdateState{0};

    PassHook _passHook;
    StepHook _stepHook;
    // Guards the pending transfers and both byte maps, which the install thread and the rendering
    // thread share.
    mutable std::recursive_mutex _transferMutex;
    // One verification pass at a time (the preprocessing thread, the delayed force-update step and the
    // install thread all run one).
    std::mutex _verifyMutex;
    // The entry names the last unpacking wrote.
    std::vector<std::string> _unpackedNames;
    bool _stepAllows(const char* step) { return !_stepHook || _stepHook(step); }
    void _postProgress(const char* name, double now, double total);
    void _postHandOff(const char* name, engine::Ref* sender);
    void _downloadFailed();
    bool _checkArchive(const std::string& source, std::map<std::string, bool>* checked);
    void _removeReplacedPackages(const _package_info_t& record);

    // Class-wide: the install thread's running flag and the force update's preprocessing state.
    static std::atomic<bool> s_installThreadRunning;
    static std::mutex _thr_mtx;
    static int s_forceUpdatePreprocessState;
    static std::mutex s_forceUpdatePreprocessMutex;
};

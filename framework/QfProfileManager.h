#pragma once

#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "engine/node.h"
#include "engine/ref_ptr.h"
#include "foundation/QfMap.h"
#include "framework/QfProfile.h"

struct sqlite3;
namespace db {
class Statement;
}
class QfPreferenceStore;

// The profile store: one SQLCipher database ("profile.sqlite") holding the player profiles and the one
// system profile, each a row with a scrambled JSON dictionary.
//
// Every loaded record stays in memory for the process lifetime and all of them are written back in one
// transaction, at once (commitNow) or 5 s after the last request (commit). The delayed commit is an
// action of this node, so it runs only while the store sits in the running scene: sharedManager()
// attaches it to the running scene whenever it has no parent.
//
// The database is keyed with the pass phrase of getDatabasePassphrase() in SQLCipher 3's format. A file
// that cannot be opened or that the pass phrase does not unlock is left untouched and the store stays
// closed: no system profile, no profiles, commits fail (reported and logged), memory keeps the changes.
// A file that another connection keeps locked while opening is waited for (a bounded number of tries),
// then reported busy, never as a wrong key.
//
// A damaged file (found by a check at open, or by any statement later) is copied aside first, as
// "<file>.corrupt-<n>", before anything writes to it; a new file with every row that can still be read
// then takes its place and the store goes on saving. Records in memory whose rows were lost are written
// anew by the next commit. When no copy can be made, the damaged file is used read-only: nothing is
// written to it and every commit reports failure.
//
// Durability: rollback journal (journal_mode DELETE) with synchronous FULL. A process killed in the middle
// of a commit leaves a hot journal that the next open rolls back, and a committed transaction has reached
// the disk before commitNow returns; the database file alone always holds the whole save (no WAL file to
// carry along when it is copied).
//
// Used on the rendering thread only; the store takes no lock.
class QfProfileManager : public engine::Node {
  public:
    // The version text a new system profile gets.
    static const char* const s_pSYSPROFILE_VERSION;  // "1.2"
    static const char* const kDatabaseName;          // "profile.sqlite"
    // The environment variable that overrides the built-in pass phrase (read once, when not empty).
    static const char* const kPassphraseVariable;  // "QF_PROFILE_DB_PASSPHRASE"
    static constexpr float kCommitDelay = 5.0f;
    // Waits for a file that another connection keeps locked while opening: at most this many, of
    // kOpenBusyWaitMs each by default.
    static constexpr int kOpenBusyTries = 100;
    static constexpr int kOpenBusyWaitMs = 20;
    // Called with the number of waits so far before each new try at opening a locked file. Tests pass
    // one that frees the lock instead of sleeping; null restores the default sleep.
    using BusyWait = std::function<void(int waits)>;
    static void setOpenBusyWait(BusyWait wait);

    // Dictionary keys that hold this device's server credentials, registered by their owner (the server
    // client registers its own as the library loads). The transfers never export them, never take them
    // from a copy or a document, and keep this device's values across an import. Any thread.
    static void registerCredentialKeys(const std::vector<std::string>& keys);
    static bool isCredentialKey(const std::string& key);

    // The pass phrase of the database: the environment override, else the build setting
    // QF_PROFILE_DB_PASSPHRASE. The content-package catalogue is keyed with the same value.
    static const std::string& getDatabasePassphrase();
    // "qfprofilemgr_1_" + kind: the profiles table ("qfprofile") and the system-profile table
    // ("qfsysprofile").
    static std::string getProfileTableName();
    static std::string getSysProfileTableName();

    // The process-wide store, made on first use; attached to the running scene when it has none.
    static QfProfileManager* sharedManager();
    // Detaches (with cleanup: a pending delayed commit is dropped) and releases the process-wide store.
    static void releaseManager();
    // A store of its own, autoreleased and detached; the process-wide one comes from sharedManager().
    static QfProfileManager* create();
    // The foundation's preference interface over the process-wide store: texts in the system profile's
    // dictionary, each change committed at once. It lives for the process and asks sharedManager() on
    // every call; the start-up glue installs it.
    static QfPreferenceStore* preferences();

    ~QfProfileManager() override;

    // Opens "/data/data/<application id>/<name>" when that file exists and opens, else the name in the
    // saved-data folder (created when missing). True when already open.
    bool open(const std::string& name);
    // Opens the file at path directly; true when already open (on whichever file).
    bool _open(const std::string& path);
    // False when not open or when closing fails. The loaded records stay in memory.
    bool close();
    bool isOpen() const { return _db != nullptr; }
    // True while the open file is a damaged one that could not be set aside: it is only read.
    bool isReadOnly() const { return _readOnly; }
    const std::string& getDatabasePath() const { return _path; }

    // Loaded (or created) on first use and then held; null while the database is closed or cannot be
    // read, and then asked again on the next call.
    QfSysProfile* getSystemProfile();
    // Null without a system profile or a current profile.
    QfProfile* getCurrentProfile();
    // The dictionary of the process-wide store's system (current) profile, for code that only reads and
    // writes keys there. Null when the store cannot be made, when there is no such profile (database
    // closed, no current profile) or when it has no dictionary.
    static QfMap* sharedSystemDict();
    static QfMap* sharedCurrentDict();
    // Sets the system profile's current index and requests the delayed commit.
    void setCurrentProfileIndex(int uid);
    // The cached profile, else the row loaded and cached; null when there is no such row or it cannot be
    // read.
    QfProfile* getProfileFromIndex(int uid);
    // Rows in the database's order (or the order named), cached objects where there are any.
    std::vector<QfProfile*> getAllProfiles();
    std::vector<QfProfile*> getAllProfilesSortByIndex();
    std::vector<QfProfile*> getAllProfilesSortByCreatedDate();
    std::vector<QfProfile*> getAllProfilesSortByLastUpdatedDate();
    // A new row and its profile (owned by the store); null when the row cannot be inserted.
    QfProfile* createProfile();
    // Deletes the row; the cache drops the profile (releasing it) only when a row was deleted.
    bool removeProfile(QfProfile* profile);
    bool removeProfileAtIndex(int uid);

    // Debounced save: cancels a pending one and writes 5 s after this call.
    void commit();
    // Writes every loaded record in one transaction, cancelling a pending delayed save. On failure the
    // transaction is rolled back, the failure is logged and false returned; the records keep their
    // changes in memory and the next commit writes them again.
    bool commitNow();
    bool isCommitPending() const;
    // Write one record (inside the caller's transaction, if any).
    bool updateSysProfile(QfSysProfile* profile);
    bool updateProfile(QfProfile* profile);

    // Drop every loaded record; the next access reads the database again. Unsaved changes are lost.
    void clearCache();
    void revert();
    virtual void upgradeDB(const std::string& oldVersion, const std::string& newVersion);

    // Replaces the whole store by a transfer document (see the implementation for its form), in one
    // transaction; on failure the database keeps what it had and the cache is reloaded from it. This
    // device's credentials stay in the system dictionary and move to the new current profile.
    bool importData(const std::string& text);
    // System-dictionary keys whose device values importData keeps (sound, music, notification
    // switches, texture scale, language: their owners register the key names).
    void setImportPreservedKeys(std::vector<std::string> keys) { _importPreservedKeys = std::move(keys); }
    // A flat text map of the system and the current profile for a cloud copy, autoreleased; null without
    // a system profile. Keys in excludedKeys and the credential keys are left out of both dictionaries.
    QfMap* exportCloudData(const std::vector<std::string>& excludedKeys);
    // The reverse of exportCloudData: replaces the system and the current profile's dictionaries (keeping
    // this device's credential keys) and commits at once. False without a system profile or when the
    // commit fails.
    bool importCloudData(QfMap* data);

    // Transactions committed by this store so far (for tests and diagnostics).
    unsigned int getCommitCount() const { return _commitCount; }

  protected:
    QfProfileManager();

  private:
    static QfProfileManager* pSingletonRef;

    enum class OpenStatus { Open, Damaged, Busy, Raced, Failed };

    sqlite3* openKeyed(const std::string& path, bool readOnly, OpenStatus* status);
    bool initDB(sqlite3* db, int* rcOut = nullptr);
    bool execute(const std::string& sql);
    // Prepares, binds (bind may be null), steps to the end handing each row to onRow (may be null) and
    // finalizes, noting damage; true when the statement ran to its end. No statement outlives the call.
    bool query(const std::string& sql, const std::function<bool(db::Statement&)>& bind,
               const std::function<void(const db::Statement&)>& onRow);
    void noteResult(int rc);
    bool recoverIfDamaged();
    bool recoverDamagedDatabase(const std::string& why);
    std::string keepDamagedCopy();
    bool replaceBySalvage(std::string* summary);
    void useDamagedFileReadOnly(const char* why);
    bool writeRecordRow(const std::string& table, const std::string& updateSql, const std::string& insertSql,
                        const std::function<bool(db::Statement&)>& bind, const char* what);
    std::vector<QfProfile*> loadProfiles(const std::string& orderBy);
    QfProfile* profileFromRow(const db::Statement& row);
    QfMap* dictionaryFromColumn(const db::Statement& row, int column, const std::string& table, int uid);
    void keepUnreadableData(const std::string& table, int uid, const unsigned char* bytes, size_t length);
    bool writeBackup(const std::string& table, int uid, const std::string& bytes);
    void retryOwedBackups();
    bool owesBackup(const std::string& table, int uid) const;
    bool writeLoadedRecords();
    bool finishTransaction(bool ok, const char* what);
    // Takes over the caller's reference to a new profile.
    void cacheProfile(QfProfile* profile);

    sqlite3* _db = nullptr;
    std::string _path;
    bool _readOnly = false;
    // A statement met a damaged page; the operation that ran it recovers once it has finished it.
    bool _damageSeen = false;
    int _recoveries = 0;
    engine::RefPtr<QfSysProfile> _sysProfile;
    std::map<int, engine::RefPtr<QfProfile>> _profiles;
    // Unreadable blobs whose backup could not be written yet: their rows keep their stored data.
    std::map<std::pair<std::string, int>, std::string> _owedBackups;
    std::vector<std::string> _importPreservedKeys;
    unsigned int _commitCount = 0;
};

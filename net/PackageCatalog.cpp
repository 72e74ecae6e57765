// The package catalogue: its file, schema and migration, and every statement the manager runs on it.
#include <sqlcipher/sqlite3.h>

#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <vector>

#include "engine/log.h"
#include "engine/ref_ptr.h"
#include "foundation/QfFileKit.h"
#include "foundation/QfMap.h"
#include "foundation/QfSerializeKit.h"
#include "foundation/QfValue.h"
#include "framework/QfProfileManager.h"
#include "framework/db/Statement.h"
#include "net/PackageManager.h"

namespace {

const char* const kLogTag = "PackageManager";

// A busy file (another process) must not hold the rendering thread for long.
constexpr int kBusyTimeoutMs = 40;
// Integrity-check lines shown in the log when a catalogue is set aside.
constexpr size_t kVerdictLogLength = 300;

// The format with each "%s" replaced by the next argument; the formats are the class's own.
std::string fill(const char* format, std::initializer_list<const char*> args) {
    // One pass over the format. Arguments are copied as they are and not scanned again, so a "%s"
    // inside an argument stays text, and a "%s" left over after the last argument is kept too.
    // With "SELECT %s FROM %s" and {"*", "t"} the result is "SELECT * FROM t".
    std::string out;
    auto arg = args.begin();
    for (const char* c = format; *c; ++c) {
        if (c[0] == '%' && c[1] == 's' && arg != args.end()) {
            out += *arg++;
            ++c;
        } else {
            out += *c;
        }
    }
    return out;
}

// The "*" yields columns in table order, and masterRow and fileRow read them by position. The
// condition goes into the text unescaped, so callers pass a fixed one with "?" marks and bind the
// values.
std::string selectWhere(const char* table, const char* condition) {
    return fill(PackageManager::kSQLiteSelectFromWhereFormat, {"*", table, condition});
}

// Text of a scalar node. A null node, one that is not a QfValue and the container types all give
// "", so the result alone cannot tell an absent value from an empty one; isPlain makes that
// distinction.
std::string plainText(engine::Ref* node) {
    auto* value = dynamic_cast<QfValue*>(node);
    if (!value) return "";
    const engine::Value::Type type = value->value().getType();
    if (type == engine::Value::Type::VECTOR || type == engine::Value::Type::MAP ||
        type == engine::Value::Type::INT_KEY_MAP)
        return "";
    return value->value().asString();
}

bool isPlain(engine::Ref* node) {
    auto* value = dynamic_cast<QfValue*>(node);
    if (!value) return false;
    const engine::Value::Type type = value->value().getType();
    return type != engine::Value::Type::VECTOR && type != engine::Value::Type::MAP &&
           type != engine::Value::Type::INT_KEY_MAP && type != engine::Value::Type::NONE;
}

// Both metadataText and readMetadata use these keys. Changing one would make the metadata already
// stored in rows read back without that field.
const char* const kMetaTitle = "localized_title";
const char* const kMetaDesc = "localized_desc";
const char* const kMetaMisc = "localized_misc";
const char* const kMetaVersion = "version_string";

std::string metadataText(const PackageManager::_package_info_t& record) {
    // "{}" stands for a record without metadata, and readMetadata stops at it. A record that has
    // metadata with four empty texts still writes its four keys, so the two cases stay distinct in
    // the table.
    if (!record.hasMetadata) return "{}";
    engine::RefPtr<QfMap> map = engine::RefPtr<QfMap>::adopt(new QfMap());
    auto put = [&map](const char* key, const std::string& text) {
        map->insert(key, engine::RefPtr<QfValue>::adopt(new QfValue(text)).get());
    };
    put(kMetaTitle, record.localizedTitle);
    put(kMetaDesc, record.localizedDesc);
    put(kMetaMisc, record.localizedMisc);
    put(kMetaVersion, record.versionString);
    return QfSerializeKit::serialize(map.get(), false);
}

void readMetadata(const std::string& text, PackageManager::_package_info_t* record) {
    if (text == "{}") return;
    // The map pointer below points at the object root owns, so root has to outlive the copies.
    // Text that does not yield a map leaves the record without metadata, and the row is still
    // used.
    engine::RefPtr<engine::Ref> root =
        engine::RefPtr<engine::Ref>::adopt(QfSerializeKit::deserialize(text, false));
    auto* map = dynamic_cast<QfMap*>(root.get());
    if (!map) return;
    record->hasMetadata = true;
    auto copy = [map](const char* key, std::string* into) {
        engine::Ref* node = map->at(key);
        // Only a plain value overwrites the field. A container or an empty value under the key
        // leaves the field as the caller's record had it.
        if (isPlain(node)) *into = plainText(node);
    };
    copy(kMetaTitle, &record->localizedTitle);
    copy(kMetaDesc, &record->localizedDesc);
    copy(kMetaMisc, &record->localizedMisc);
    copy(kMetaVersion, &record->versionString);
}

// A row read whole, or the reason it is skipped.
bool masterRow(const db::Statement& row, PackageManager::_package_info_t* record) {
    // Positions 0 to 8 follow the column order of kSQLiteMasterListSpec, so a column put in the
    // middle there would shift the reads here. The record is filled before its id is checked;
    // readRows drops it when this returns false.
    record->uid = row.columnInt64(0);
    record->pid = row.columnText(1);
    record->vc = row.columnInt(2);
    record->url = row.columnText(3);
    record->localpath = row.columnText(4);
    record->dir = row.columnText(5);
    record->dep = row.columnText(6);
    readMetadata(row.columnText(7), record);
    record->state = row.columnInt(8);
    if (PackageManager::isValidPackageID(record->pid)) return true;
    engine::log(kLogTag, "catalogue package row %lld names an invalid package id; it is skipped",
                static_cast<long long>(record->uid));
    return false;
}

bool fileRow(const db::Statement& row, PackageManager::_file_info_t* record) {
    // Positions 0 to 6 follow kSQLiteFileListSpec. The source column is last in that spec, and
    // ALTER TABLE also appends it last, so position 6 holds for new and migrated tables alike.
    record->uid = row.columnInt64(0);
    record->filename = row.columnText(1);
    record->owner = row.columnInt64(2);
    record->prevowner = row.columnInt64(3);
    record->hash = row.columnText(4);
    record->state = row.columnInt(5);
    record->source = row.columnText(6);
    // An empty source is accepted without a path check, since it means the row names no source. A
    // source that is present must pass the same check as the file name.
    if (PackageManager::isSafeRelativePath(record->filename) &&
        (record->source.empty() || PackageManager::isSafeRelativePath(record->source)))
        return true;
    engine::log(kLogTag, "catalogue file row %lld names a file outside the download folder; it is skipped",
                static_cast<long long>(record->uid));
    return false;
}

// Binds values to a statement's parameters in order, from the first.
class Binder {
  public:
    // Keeps a reference, so the statement must outlive the binder. Each << fills the next "?", so
    // the order of a chain must match the order of the marks in the SQL text.
    explicit Binder(db::Statement& statement) : _statement(statement) {}
    Binder& operator<<(const std::string& text) {
        _statement.bindText(_index++, text);
        return *this;
    }
    Binder& operator<<(int value) {
        _statement.bindInt(_index++, value);
        return *this;
    }
    Binder& operator<<(std::int64_t value) {
        _statement.bindInt64(_index++, value);
        return *this;
    }

  private:
    db::Statement& _statement;
    int _index = 1;
};

// Every row of the query that reads whole; the statement is finalised after.
template <typename Record>
int readRows(db::Statement& statement, std::vector<Record>& entries,
             bool (*read)(const db::Statement&, Record*), const char* what) {
    // Earlier content is dropped first, so the caller gets the rows of this query only. If
    // stepping fails midway, the rows read so far stay in entries and the result is kResultError.
    entries.clear();
    db::Step step;
    while ((step = statement.step()) == db::Step::Row) {
        // A fresh record per row matters: readMetadata sets only the fields it finds, so a reused
        // record would carry the texts of one package into the next.
        Record record;
        if (read(statement, &record)) entries.push_back(record);
    }
    const bool done = step == db::Step::Done;
    if (!done) engine::log(kLogTag, "reading %s rows failed: %s", what, statement.errorMessage().c_str());
    // The error message above is taken before this line because it comes from the statement that
    // is dropped here.
    statement = db::Statement();
    return done ? PackageManager::kResultOK : PackageManager::kResultError;
}

// The first row a lookup found, or the lookup's failure.
template <typename Record>
int firstRow(int rc, const std::vector<Record>& entries, Record& record) {
    // A failed query is reported ahead of an empty one, and record is left untouched in both
    // cases. Rows the reader skipped do not count: a lookup whose only match is skipped ends as
    // kResultNotFound.
    if (rc != PackageManager::kResultOK) return rc;
    if (entries.empty()) return PackageManager::kResultNotFound;
    record = entries.front();
    return PackageManager::kResultOK;
}

}  // namespace

const char* const PackageManager::kSQLiteDBFilename = "package_manager.sqlite";
const char* const PackageManager::kSQLiteDamagedDBFilename = "package_manager.sqlite.damaged";
const char* const PackageManager::kSQLiteMasterListTableName = "pm_master_package_list_v1";
// INTEGER PRIMARY KEY makes uid the SQLite rowid, so an insert that omits it gets a number
// assigned, which sqlite3_last_insert_rowid then returns.
const char* const PackageManager::kSQLiteMasterListSpec =
    "(uid INTEGER PRIMARY KEY, pid TEXT, vc INTEGER, url TEXT, localpath TEXT, dir TEXT, dep TEXT, metadata "
    "TEXT, state INTEGER)";
const char* const PackageManager::kSQLiteMasterListIndexName = "pm_master_package_list_idx_v1";
// The index on this pair is created unique, so a package has at most one row per version, and
// INSERT OR REPLACE with a known pid and vc removes the older row.
const char* const PackageManager::kSQLiteMasterListIndexSpec = "(pid, vc)";
const char* const PackageManager::kSQLiteFileListTableName = "pm_package_file_list_v1";
const char* const PackageManager::kSQLiteFileListSpec =
    "(uid INTEGER PRIMARY KEY, filename TEXT, owner INTEGER, prevowner INTEGER, hash TEXT, state INTEGER, "
    "source TEXT DEFAULT NULL)";
const char* const PackageManager::kSQLiteFileListIndexName = "pm_package_file_list_idx_v1";
// Unique as well: one owner has at most one row for a file name, while the same name may appear
// under several owners.
const char* const PackageManager::kSQLiteFileListIndexSpec = "(filename, owner)";
// The values are bound in the order of these lists. The lists ending in NoUID leave out the first
// column so that SQLite assigns the uid.
const char* const PackageManager::kSQLiteMasterListCols =
    "(uid, pid, vc, url, localpath, dir, dep, metadata, state)";
const char* const PackageManager::kSQLiteMasterListColsNoUID =
    "(pid, vc, url, localpath, dir, dep, metadata, state)";
const char* const PackageManager::kSQLiteFileListCols =
    "(uid, filename, owner, prevowner, hash, state, source)";
const char* const PackageManager::kSQLiteFileListColsNoUID =
    "(filename, owner, prevowner, hash, state, source)";
const char* const PackageManager::kSQLiteCreateTableFormat = "CREATE TABLE IF NOT EXISTS %s %s";
const char* const PackageManager::kSQLiteCreateUniqueIndexFormat =
    "CREATE UNIQUE INDEX IF NOT EXISTS %s ON %s %s";
const char* const PackageManager::kSQLiteCreateIndexFormat = "CREATE INDEX IF NOT EXISTS %s ON %s %s";
const char* const PackageManager::kSQLiteSelectFromFormat = "SELECT %s FROM %s";
const char* const PackageManager::kSQLiteSelectFromWhereFormat = "SELECT %s FROM %s WHERE %s";

// --- opening ---

std::string PackageManager::catalogueFilePath() {
    return QfFileKit::getPathForSavedData(kSQLiteDBFilename);
}

sqlite3* PackageManager::_handle() {
    // Opens the catalogue at first use. _openTried keeps a failed open from being repeated on each
    // call, and it stays set after _closeSQLiteDB, so a closed catalogue comes back only through
    // _openSQLiteDB. This takes no lock itself; callers hold _dbMutex.
    if (!_db && !_openTried) _openSQLiteDB();
    return _db;
}

bool PackageManager::isCatalogueOpen() {
    std::lock_guard<std::recursive_mutex> lock(_dbMutex);
    // Asking may itself open the catalogue, with its integrity check and table creation, when
    // nothing has tried to open it yet.
    return _handle() != nullptr;
}

int PackageManager::_openKeyed(const std::string& path) {
    sqlite3* db = nullptr;
    // The connection is shared by threads: the library serialises its own calls, the catalogue lock the
    // operations.
    int rc = sqlite3_open_v2(path.c_str(), &db,
                             SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        engine::log(kLogTag, "cannot open the catalogue %s: %s", path.c_str(),
                    db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
        // SQLite usually hands out a connection even when opening fails, and it has to be closed
        // to free it. Closing a null one does nothing.
        sqlite3_close(db);
        return kResultError;
    }
    const std::string& key = QfProfileManager::getDatabasePassphrase();
    // The key must be set before anything reads the file. A wrong key is not noticed here; it
    // shows at the first real read, which is the integrity check in _openSQLiteDB.
    rc = sqlite3_key(db, key.data(), static_cast<int>(key.size()));
    if (rc != SQLITE_OK) {
        engine::log(kLogTag, "cannot key the catalogue %s: %s", path.c_str(), sqlite3_errmsg(db));
        sqlite3_close(db);
        return kResultError;
    }
    sqlite3_busy_timeout(db, kBusyTimeoutMs);
    // The profile database's format (SQLCipher 3), whichever SQLCipher reads it.
    db::Statement(db, "PRAGMA cipher_compatibility = 3").run();
    // Stored only once opening and keying have succeeded, so after an error return _db is still
    // null. The content is not checked yet at this point; _openSQLiteDB does that and closes the
    // connection if it is not satisfied.
    _db = db;
    return kResultOK;
}

void PackageManager::_setDamagedCatalogueAside(const std::string& path) {
    const std::string aside = QfFileKit::getPathForSavedData(kSQLiteDamagedDBFilename);
    // Its journal belongs to it: left behind, it would be rolled into the new catalogue.
    const std::string journal = path + "-journal";
    const std::string asideJournal = aside + "-journal";
    // The current catalogue may have no journal, in which case the rename below fails and is
    // ignored. Without this removal, the journal of a catalogue set aside earlier would then stay
    // beside the new one.
    std::remove(asideJournal.c_str());
    std::rename(journal.c_str(), asideJournal.c_str());
    // The path must be free afterwards, or the second attempt would open the same damaged file
    // again. So when the rename fails, the file is deleted. An earlier file of the aside name is
    // replaced.
    if (std::rename(path.c_str(), aside.c_str()) != 0) std::remove(path.c_str());
}

int PackageManager::_openSQLiteDB() {
    std::lock_guard<std::recursive_mutex> lock(_dbMutex);
    if (_db) return kResultOK;
    _openTried = true;
    const std::string path = catalogueFilePath();
    if (path.empty()) {
        engine::log(kLogTag, "no saved-data folder: the catalogue is not opened");
        return kResultError;
    }
    // The first pass checks the file that is there. If it is damaged it is moved away and the
    // second pass creates an empty one. A sound file leaves the loop in the first pass, and damage
    // found in the second ends in an error.
    for (int attempt = 0; attempt < 2; ++attempt) {
        // A failure to open or key the file says nothing about its content, so it ends the attempt
        // without setting the catalogue aside.
        if (_openKeyed(path) != kResultOK) return kResultError;
        int rc = SQLITE_OK;
        std::string verdict;
        {
            // The statement lives in its own block so that it is finalised before _closeSQLiteDB
            // below: sqlite3_close refuses to close a connection that still has statements.
            db::Statement check(_db, "PRAGMA integrity_check");
            db::Step step;
            while ((step = check.step()) == db::Step::Row) verdict += check.columnText(0) + "\n";
            rc = step == db::Step::Done ? SQLITE_OK : check.resultCode();
        }
        // A sound file gives the single row "ok", and so does a newly created empty one. Other
        // rows mean damage even when the check ran to its end, whereas a busy code means no
        // verdict, whatever rows came before it.
        if (verdict == "ok\n" && rc == SQLITE_OK) break;
        // A catalogue another process keeps locked is sound as far as anyone knows: it is not set aside.
        // The check may report damage in rows and then fail on it.
        const bool damaged =
            !db::isBusyCode(rc) && (!verdict.empty() || rc == SQLITE_OK || db::isDamageCode(rc));
        // Cut to a bounded length and put on one line for the log; the decision above used the
        // whole verdict.
        std::string shown = verdict.substr(0, kVerdictLogLength);
        for (char& c : shown)
            if (c == '\n') c = ' ';
        engine::log(kLogTag, "the catalogue %s %s: %s", path.c_str(),
                    damaged ? "is damaged (or not keyed with this key)" : "cannot be checked",
                    verdict.empty() ? sqlite3_errstr(rc) : shown.c_str());
        // Closed before the file is renamed and before the error return, so that a catalogue that
        // failed its check does not remain in use through _handle.
        _closeSQLiteDB();
        if (!damaged || attempt > 0) return kResultError;
        // The catalogue is what the list and the installs wrote; a new one is filled again by them.
        engine::log(kLogTag, "the catalogue is set aside as %s and made anew", kSQLiteDamagedDBFilename);
        _setDamagedCatalogueAside(path);
    }
    // Runs at each open, as the statements create only what does not exist yet. The error text is
    // fetched before the close because it belongs to the connection.
    if (_initCheckSQLiteTables() != kResultOK) {
        engine::log(kLogTag, "cannot create the catalogue's tables in %s: %s", path.c_str(),
                    sqlite3_errmsg(_db));
        _closeSQLiteDB();
        return kResultError;
    }
    // The result is not used, since false also means the column was already there. It runs after
    // table creation because it inspects the columns of the file table.
    _updateCheckSQLiteTables();
    return kResultOK;
}

int PackageManager::_closeSQLiteDB() {
    std::lock_guard<std::recursive_mutex> lock(_dbMutex);
    if (_db) sqlite3_close(_db);
    _db = nullptr;
    // Closing ends an open transaction along with its connection, so counting restarts; otherwise
    // the next outermost transaction would begin with SAVEPOINT instead of BEGIN.
    _transactionDepth = 0;
    return kResultOK;
}

std::string PackageManager::_sqliteIntegrityCheck() {
    std::lock_guard<std::recursive_mutex> lock(_dbMutex);
    std::string verdict;
    // An empty text means there is no open catalogue or the check gave no rows; a sound catalogue
    // gives "ok" and a line break.
    if (!_handle()) return verdict;
    db::Statement check(_db, "PRAGMA integrity_check");
    while (check.step() == db::Step::Row) verdict += check.columnText(0) + "\n";
    return verdict;
}

bool PackageManager::_execute(const std::string& sql) {
    // Uses the connection as it is and does not open one, as it also serves the opening itself.
    // Callers hold the catalogue lock.
    if (!_db) return false;
    db::Statement statement(_db, sql);
    if (statement.run()) return true;
    engine::log(kLogTag, "\"%s\" failed: %s", sql.c_str(), statement.errorMessage().c_str());
    return false;
}

int PackageManager::_initCheckSQLiteTables() {
    std::lock_guard<std::recursive_mutex> lock(_dbMutex);
    // The chain stops at the first failure, and each table is created before the index that refers
    // to it.
    const bool ok =
        _execute(fill(kSQLiteCreateTableFormat, {kSQLiteMasterListTableName, kSQLiteMasterListSpec})) &&
        _execute(fill(kSQLiteCreateTableFormat, {kSQLiteFileListTableName, kSQLiteFileListSpec})) &&
        _execute(fill(kSQLiteCreateUniqueIndexFormat, {kSQLiteMasterListIndexName, kSQLiteMasterListTableName,
                                                       kSQLiteMasterListIndexSpec})) &&
        _execute(fill(kSQLiteCreateUniqueIndexFormat,
                      {kSQLiteFileListIndexName, kSQLiteFileListTableName, kSQLiteFileListIndexSpec}));
    return ok ? kResultOK : kResultError;
}

int PackageManager::_getColumns(const std::string& table, std::vector<std::string>& columns) {
    std::lock_guard<std::recursive_mutex> lock(_dbMutex);
    if (!_handle()) return kResultError;
    db::Statement statement(_db, "PRAGMA table_info(" + table + ");");
    if (!statement.isPrepared()) return kResultError;
    db::Step step;
    while ((step = statement.step()) == db::Step::Row) columns.push_back(statement.columnText(1));
    return step == db::Step::Done ? kResultOK : kResultError;
}

bool PackageManager::_updateCheckSQLiteTables() {
    std::lock_guard<std::recursive_mutex> lock(_dbMutex);
    std::vector<std::string> columns;
    // A table made before the source column has six columns and gets the seventh appended, with
    // NULL in its existing rows. True is returned only when the column was added by this call.
    if (_getColumns(kSQLiteFileListTableName, columns) != kResultOK) return false;
    for (const std::string& column : columns)
        if (column == "source") return false;
    return _execute(std::string("ALTER TABLE ") + kSQLiteFileListTableName +
                    " ADD COLUMN source TEXT DEFAULT NULL;");
}

// --- transactions ---

PackageManager::Transaction::Transaction(PackageManager* manager)
    : _manager(manager), _lock(manager->_dbMutex) {
    // _lock is already held here and stays held for the life of the object, so other threads wait
    // until the whole transaction is over. The mutex is recursive, which lets methods called
    // inside it lock again.
    if (!_manager->_handle()) return;
    // The depth picks the statement: the outermost transaction has depth 1 and runs BEGIN, one
    // opened inside it has depth 2 and runs SAVEPOINT pm_nested_2. SQLite does not allow BEGIN
    // within a transaction.
    _depth = ++_manager->_transactionDepth;
    _ok = _manager->_execute(_depth == 1 ? std::string("BEGIN TRANSACTION")
                                         : "SAVEPOINT pm_nested_" + std::to_string(_depth));
    if (!_ok) {
        // Takes the count back, as nothing was begun. Left raised, it would make the next
        // outermost transaction look nested.
        --_manager->_transactionDepth;
        _depth = 0;
    }
}

PackageManager::Transaction::~Transaction() {
    // Leaving the scope without a commit undoes the work, which is what early returns rely on.
    // Members are destroyed after this body, so the rollback still runs under the lock.
    if (_ok && !_finished) rollback();
}

bool PackageManager::Transaction::commit() {
    if (!_ok || _finished) return false;
    // Set before the statement runs, so that the destructor does not roll back a second time when
    // END fails.
    _finished = true;
    --_manager->_transactionDepth;
    if (_depth == 1) {
        if (_manager->_execute("END TRANSACTION")) return true;
        // A failed END leaves the transaction open: nothing of it may stay half done.
        _manager->_execute("ROLLBACK TRANSACTION");
        return false;
    }
    // Releasing a savepoint only merges its changes into the enclosing transaction. They reach the
    // file when the outermost one ends, and are lost if that one rolls back.
    return _manager->_execute("RELEASE pm_nested_" + std::to_string(_depth));
}

void PackageManager::Transaction::rollback() {
    if (!_ok || _finished) return;
    _finished = true;
    --_manager->_transactionDepth;
    if (_depth == 1) {
        _manager->_execute("ROLLBACK TRANSACTION");
        return;
    }
    const std::string name = "pm_nested_" + std::to_string(_depth);
    // ROLLBACK TO undoes the changes but leaves the savepoint on the stack, so the RELEASE after
    // it is needed to remove it.
    _manager->_execute("ROLLBACK TO " + name);
    _manager->_execute("RELEASE " + name);
}

// --- readers ---

int PackageManager::_runMasterListQuery(db::Statement& statement, std::vector<_package_info_t>& entries) {
    return readRows(statement, entries, masterRow, "package");
}

int PackageManager::_runFileListQuery(db::Statement& statement, std::vector<_file_info_t>& entries) {
    return readRows(statement, entries, fileRow, "file");
}

// --- package rows ---

int PackageManager::_queryMasterListAllEntries(std::vector<_package_info_t>& entries) {
    std::lock_guard<std::recursive_mutex> lock(_dbMutex);
    // Cleared before the handle check, so that a caller does not find rows of an earlier query
    // after a failure.
    entries.clear();
    if (!_handle()) return kResultError;
    db::Statement statement(_db, fill(kSQLiteSelectFromFormat, {"*", kSQLiteMasterListTableName}));
    if (!statement.isPrepared()) return kResultError;
    return _runMasterListQuery(statement, entries);
}

int PackageManager::_queryMasterListEntries(const std::string& pid, std::vector<_package_info_t>& entries) {
    std::lock_guard<std::recursive_mutex> lock(_dbMutex);
    entries.clear();
    if (!_handle()) return kResultError;
    db::Statement statement(_db, selectWhere(kSQLiteMasterListTableName, "pid=?"));
    Binder(statement) << pid;
    return _runMasterListQuery(statement, entries);
}

int PackageManager::_queryMasterListEntry(const std::string& pid, int vc, _package_info_t& record) {
    std::lock_guard<std::recursive_mutex> lock(_dbMutex);
    if (!_handle()) return kResultError;
    db::Statement statement(_db, selectWhere(kSQLiteMasterListTableName, "pid=? AND vc=?"));
    Binder(statement) << pid << vc;
    std::vector<_package_info_t> entries;
    return firstRow(_runMasterListQuery(statement, entries), entries, record);
}

int PackageManager::_queryInstalledMasterListEntry(const std::string& pid, _package_info_t& record) {
    std::lock_guard<std::recursive_mutex> lock(_dbMutex);
    if (!_handle()) return kResultError;
    // A package can have rows for several versions, and the state tells which one is installed.
    // The query sets no order, so if several matched, the one SQLite yields first would be
    // returned.
    db::Statement statement(_db, selectWhere(kSQLiteMasterListTableName, "pid=? AND state=?"));
    Binder(statement) << pid << static_cast<int>(kPackageStateInstalled);
    std::vector<_package_info_t> entries;
    return firstRow(_runMasterListQuery(statement, entries), entries, record);
}

// Returns the package's versions, newest first, not just one: with versions 3, 7 and 5 the entries
// come as 7, 5, 3, and the front is the latest. The join repeats no row because pid and vc are
// unique together. Only the inner select has a parameter.
int PackageManager::_queryLatestMasterListEntry(const std::string& pid,
                                                std::vector<_package_info_t>& entries) {
    std::lock_guard<std::recursive_mutex> lock(_dbMutex);
    entries.clear();
    if (!_handle()) return kResultError;
    // The columns of a come first, so the reader's positions hold.
    db::Statement statement(_db,
                            fill("SELECT a.* FROM %s as a, (SELECT vc, pid FROM %s WHERE pid=?) as b WHERE "
                                 "a.pid=b.pid AND a.vc=b.vc ORDER BY a.vc DESC",
                                 {kSQLiteMasterListTableName, kSQLiteMasterListTableName}));
    Binder(statement) << pid;
    const int rc = _runMasterListQuery(statement, entries);
    if (rc != kResultOK) return rc;
    return entries.empty() ? kResultNotFound : kResultOK;
}

int PackageManager::_saveMasterListEntry(_package_info_t& record) {
    std::lock_guard<std::recursive_mutex> lock(_dbMutex);
    return _saveMasterListEntryLocked(record);
}

// The caller must hold _dbMutex.
int PackageManager::_saveMasterListEntryLocked(_package_info_t& record) {
    if (!_handle()) return kResultError;
    if (!isValidPackageID(record.pid)) {
        engine::log(kLogTag, "a package with an invalid id is not saved");
        return kResultError;
    }
    // A uid of 0 means the record has no row yet. File rows refer to a package by this number in
    // their owner column, so a known uid is written back to keep those references valid.
    const bool withUid = record.uid != 0;
    db::Statement statement(_db, withUid
                                     ? fill("INSERT OR REPLACE INTO %s %s VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)",
                                            {kSQLiteMasterListTableName, kSQLiteMasterListCols})
                                     : fill("INSERT OR REPLACE INTO %s %s VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
                                            {kSQLiteMasterListTableName, kSQLiteMasterListColsNoUID}));
    Binder values(statement);
    if (withUid) values << record.uid;
    // The order follows the column lists: nine values with the uid, eight without it.
    values << record.pid << record.vc << record.url << record.localpath << record.dir << record.dep
           << metadataText(record) << record.state;
    if (statement.step() != db::Step::Done) {
        engine::log(kLogTag, "saving package %s version %d failed: %s", record.pid.c_str(), record.vc,
                    statement.errorMessage().c_str());
        return kResultError;
    }
    // The connection remembers only its latest insert, and the lock keeps another thread from
    // inserting in between. The caller's record then carries the uid for later saves and for its
    // file rows.
    if (!withUid) record.uid = sqlite3_last_insert_rowid(_db);
    return kResultOK;
}

int PackageManager::_deleteListedMasterListEntries() {
    std::lock_guard<std::recursive_mutex> lock(_dbMutex);
    if (!_handle()) return kResultError;
    // Removes package rows in the listed state only; other states and the file table are
    // untouched. Having nothing to delete counts as success.
    db::Statement statement(_db, fill("DELETE FROM %s WHERE state=?", {kSQLiteMasterListTableName}));
    Binder(statement) << static_cast<int>(kPackageStateListed);
    return statement.run() ? kResultOK : kResultError;
}

// --- file rows ---

int PackageManager::_queryFileListEntries(std::vector<_file_info_t>& entries) {
    std::lock_guard<std::recursive_mutex> lock(_dbMutex);
    entries.clear();
    if (!_handle()) return kResultError;
    db::Statement statement(_db, fill(kSQLiteSelectFromFormat, {"*", kSQLiteFileListTableName}));
    if (!statement.isPrepared()) return kResultError;
    return _runFileListQuery(statement, entries);
}

int PackageManager::_queryFileListEntries(const _package_info_t& package,
                                          std::vector<_file_info_t>& entries) {
    std::lock_guard<std::recursive_mutex> lock(_dbMutex);
    entries.clear();
    if (!_handle()) return kResultError;
    db::Statement statement(_db, selectWhere(kSQLiteFileListTableName, "owner=?"));
    // The owner column holds the uid of the package row, so a package that has not been saved,
    // with uid 0, has to be saved before its files can be looked up by owner.
    Binder(statement) << package.uid;
    return _runFileListQuery(statement, entries);
}

int PackageManager::_queryFileListEntries(const std::string& filename, std::vector<_file_info_t>& entries) {
    std::lock_guard<std::recursive_mutex> lock(_dbMutex);
    entries.clear();
    if (!_handle()) return kResultError;
    // May give several rows, one for each owner of the file name.
    db::Statement statement(_db, selectWhere(kSQLiteFileListTableName, "filename=?"));
    Binder(statement) << filename;
    return _runFileListQuery(statement, entries);
}

int PackageManager::_queryFileListEntries(const _package_info_t& package, const std::string& filename,
                                          _file_info_t& record) {
    std::lock_guard<std::recursive_mutex> lock(_dbMutex);
    if (!_handle()) return kResultError;
    db::Statement statement(_db, selectWhere(kSQLiteFileListTableName, "owner=? AND filename=?"));
    Binder(statement) << package.uid << filename;
    std::vector<_file_info_t> entries;
    return firstRow(_runFileListQuery(statement, entries), entries, record);
}

int PackageManager::_updateFileListEntries(const std::vector<_file_info_t>& entries) {
    return _writeFileRows(entries, false);
}

int PackageManager::_deleteFileListEntries(const std::vector<_file_info_t>& entries) {
    return _writeFileRows(entries, true);
}

int PackageManager::_writeFileRows(const std::vector<_file_info_t>& entries, bool remove) {
    // Makes the batch all or nothing and opens the catalogue if needed. Inside a caller's
    // transaction it becomes a savepoint, so a failing batch undoes its own rows and leaves the
    // caller's earlier work in place.
    Transaction transaction(this);
    if (!transaction.ok()) return kResultError;
    for (const _file_info_t& entry : entries) {
        // Declared inside the loop so that each statement is finalised before the next one and
        // before the transaction ends.
        db::Statement statement;
        if (remove) {
            // The uid alone selects the row, so the other fields of the entry are not looked at. A
            // uid that is not in the table deletes nothing and is no error.
            statement = db::Statement(_db, fill("DELETE FROM %s WHERE uid=?", {kSQLiteFileListTableName}));
            Binder(statement) << entry.uid;
        } else {
            // The same condition as in fileRow, so a row that is accepted here is not skipped when
            // it is read back.
            if (!isSafeRelativePath(entry.filename) ||
                (!entry.source.empty() && !isSafeRelativePath(entry.source))) {
                engine::log(kLogTag,
                            "a file row naming a file outside the download folder is refused; nothing of "
                            "the batch is written");
                return kResultError;
            }
            // As with packages, 0 lets SQLite assign the uid. The entries are const, so the new
            // number is not handed back; a caller that needs it has to query the row.
            const bool withUid = entry.uid != 0;
            statement =
                db::Statement(_db, withUid ? fill("REPLACE INTO %s %s VALUES (?, ?, ?, ?, ?, ?, ?)",
                                                  {kSQLiteFileListTableName, kSQLiteFileListCols})
                                           : fill("REPLACE INTO %s %s VALUES (?, ?, ?, ?, ?, ?)",
                                                  {kSQLiteFileListTableName, kSQLiteFileListColsNoUID}));
            Binder values(statement);
            if (withUid) values << entry.uid;
            values << entry.filename << entry.owner << entry.prevowner << entry.hash << entry.state
                   << entry.source;
        }
        if (statement.step() != db::Step::Done) {
            engine::log(kLogTag, "writing file rows failed (%s); the batch is rolled back",
                        statement.errorMessage().c_str());
            return kResultError;  // the transaction rolls back as it goes
        }
    }
    // An empty batch arrives here directly and succeeds. If the commit fails, the result is an
    // error even though each row was accepted.
    return transaction.commit() ? kResultOK : kResultError;
}

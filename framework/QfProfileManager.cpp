/*
 * Keeps the profile records of an encrypted SQLite file in memory and writes them back in one
 * transaction. Getters load a row on first use and cache it, callers change the cached records in
 * place, and commit waits a short delay before commitNow stores them. Statements run through query
 * note damage codes; the caller then asks recoverIfDamaged, which copies the damaged file aside,
 * salvages its readable rows into a new file and lets the caller try again. A database must be
 * open before rows can be read or written. The record pointers handed out belong to the cache, so
 * clearing it releases them.
 */
#include "framework/QfProfileManager.h"

#include <fcntl.h>
#include <sqlcipher/sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <new>
#include <typeinfo>

#include "engine/action_instant.h"
#include "engine/action_interval.h"
#include "engine/director.h"
#include "engine/log.h"
#include "engine/scene.h"
#include "foundation/QfCryptoKit.h"
#include "foundation/QfFileKit.h"
#include "foundation/QfPlatformKit.h"
#include "foundation/QfSerializeKit.h"
#include "framework/QfProfileStoreDetail.h"
#include "framework/db/Statement.h"

#ifndef QF_PROFILE_DB_PASSPHRASE_DEFAULT
#error "QF_PROFILE_DB_PASSPHRASE_DEFAULT comes from the build setting QF_PROFILE_DB_PASSPHRASE"
#endif

using qfprofile::kLogTag;

namespace {

const char* const kTablePrefix = "qfprofilemgr";
// This number is part of both table names: with another value the store creates and reads new
// empty tables, and the rows in the old ones are no longer found.
const int kSchemaVersion = 1;
const char* const kProfileKind = "qfprofile";
const char* const kSysProfileKind = "qfsysprofile";
// The loaders use SELECT * and read by position, so the order here is fixed: profileFromRow
// expects uid at 0, the dates at 1 and 2, the name at 3 and the data at 4. The system table is
// read the same way.
const char* const kProfileColumns =
    " (uid INTEGER PRIMARY KEY, created_date INTEGER, last_updated INTEGER, name TEXT, data BLOB)";
const char* const kSysProfileColumns =
    " (uid INTEGER PRIMARY KEY, last_updated INTEGER, cur_profile INTEGER, gamepoint INTEGER, version TEXT, "
    "data BLOB)";

// A busy database must not freeze the rendering thread: SQLite waits up to kBusyTimeoutMs inside each
// try, and a statement gets db::Statement::kBusyAttempts tries, so one statement gives up after about
// 120 ms. The failure is reported (commitNow returns false) and the records keep their changes for the
// next commit.
constexpr int kBusyTimeoutMs = 40;

// Marks the delayed commit among the node's actions, so that isCommitPending can find it.
constexpr int kCommitActionTag = 0x51f0c0;
// Backups of one record within one second get numbered names, up to this many.
constexpr int kBackupNamesPerSecond = 10;
// Copies of a damaged database: "<file>.corrupt-1" and up, never replacing one.
constexpr int kCorruptCopyNames = 100;
// A file that another connection created while this one opened it is opened again, this many times.
constexpr int kOpenAttempts = 3;
// Recoveries from damage in one session: a file that keeps turning damaged is not copied without end.
constexpr int kMaxRecoveries = 3;

// The salvage copies by these lists, and the column counts passed to copyReadableRows (6 here, 5
// for the profiles) must match them.
const char* const kSysProfileColumnNames = "uid, last_updated, cur_profile, gamepoint, version, data";
const char* const kProfileColumnNames = "uid, created_date, last_updated, name, data";

using db::isBusyCode;
using db::isDamageCode;
using RowHandler = std::function<void(const db::Statement&)>;

// A function-local static is built on first use, so the wait can be installed at any time before a
// database is opened.
QfProfileManager::BusyWait& openBusyWait() {
    static QfProfileManager::BusyWait wait;
    return wait;
}

// The busy handler while opening: a locked file is tried again after each wait, up to a total budget
// shared by every statement of the open.
int waitWhileOpening(void* waitsSoFar, int /*triesOfThisStatement*/) {
    // The counter belongs to the openKeyed call that installed the handler. SQLite's own count
    // restarts with each lock it waits for and could not limit the whole open.
    int& waits = *static_cast<int*>(waitsSoFar);
    // Returning 0 makes SQLite stop waiting and fail the statement with a busy code; returning 1
    // makes it try the lock again.
    if (waits >= QfProfileManager::kOpenBusyTries) return 0;
    const QfProfileManager::BusyWait& wait = openBusyWait();
    if (wait) {
        wait(waits);
    } else {
        sqlite3_sleep(QfProfileManager::kOpenBusyWaitMs);
    }
    ++waits;
    return 1;
}

const char* errorText(sqlite3* db, int rc) {
    // SQLite leaves the handle null when it cannot even allocate one, and then only the code can
    // be turned into text.
    return db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
}

// Prepares sql, binds its parameters (bind, when given, returns false when one cannot be bound), steps it
// to its end handing each row over, and finalizes it before returning: no statement outlives the call, so
// a recovery afterwards can close the connection. True when the statement ran to its end, so that a
// caller can tell "no row" from "could not read". The failure's code goes to *rcOut (SQLITE_OK when none);
// a quiet caller reports failures itself.
bool executeOn(sqlite3* db, const std::string& sql, const RowHandler& onRow = nullptr, int* rcOut = nullptr,
               bool quiet = false, const std::function<bool(db::Statement&)>& bind = nullptr) {
    // The statement is finalized by its destructor at the end of this function, also when binding
    // or stepping fails.
    db::Statement statement(db, sql);
    const char* failure = statement.failed() ? "failed" : nullptr;
    if (!failure && bind && !bind(statement)) failure = "cannot be bound";
    db::Step step = db::Step::Error;
    if (!failure) {
        // Rows go to the handler while the statement is still open, so a handler must not close
        // the connection. A statement without rows, such as an INSERT, reaches Done on its first
        // step.
        while ((step = statement.step()) == db::Step::Row) {
            if (onRow) onRow(statement);
        }
        if (step != db::Step::Done) failure = "failed";
    }
    if (failure && !quiet)
        engine::log(kLogTag, "\"%s\" %s: %s", sql.c_str(), failure, statement.errorMessage().c_str());
    // Written on success too, so a caller can pass the code on to noteResult without asking first
    // whether the statement failed.
    if (rcOut) *rcOut = statement.resultCode();
    return !failure;
}

long now() {
    return static_cast<long>(std::time(nullptr));
}

bool readWholeFile(const std::string& path, std::string* bytes) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    // The old content goes only once the file is open. A read error later on returns false but
    // leaves the part already read in bytes, so callers must check the result.
    bytes->clear();
    char buffer[16384];
    bool ok = true;
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof(buffer));
        // A signal can interrupt the read before any byte arrives; that is no error, and the read
        // is simply repeated.
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) ok = false;
        if (got <= 0) break;
        bytes->append(buffer, static_cast<size_t>(got));
    }
    ::close(fd);
    return ok;
}

// A rename is durable only once the folder that holds the names is synced.
void syncFolderOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    // The folder of "/a/b.sqlite" is "/a", that of "/b.sqlite" is "/", and a bare "b.sqlite" lies
    // in the current folder ".".
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // Best effort: the rename has already happened and stays valid, only its durability after a
    // power loss is not assured.
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

// Copies every row of table that can still be read from one database into the other. False only when
// the target cannot take a row; *complete tells whether the source gave all of them.
bool copyReadableRows(sqlite3* from, sqlite3* to, const std::string& table, const char* columns,
                      int columnCount, int* copied, bool* complete) {
    *copied = 0;
    *complete = false;
    db::Statement read(from, std::string("SELECT ") + columns + " FROM " + table);
    // A source table that cannot even be opened counts as zero rows copied and not complete. The
    // result is still true, so the salvage goes on with the other table.
    if (read.failed()) return true;
    // OR REPLACE matters with a damaged source, which may give the same uid twice: the later row
    // wins instead of a key conflict ending the whole copy.
    std::string insert = "INSERT OR REPLACE INTO " + table + " (" + columns + ") VALUES (?";
    // The first question mark is already in the text, so five columns add four more and give "(?,
    // ?, ?, ?, ?)".
    for (int i = 1; i < columnCount; ++i) insert += ", ?";
    insert += ")";
    db::Statement write(to, insert);
    if (write.failed()) return false;
    bool ok = true;
    db::Step step;
    while ((step = read.step()) == db::Step::Row) {
        // A value that cannot be bound fails the step: a row is never copied with a column missing.
        for (int i = 0; i < columnCount; ++i) write.bindColumn(i + 1, read, i);
        if (write.step() != db::Step::Done) {
            // A target that refuses a row makes the new file unusable as a replacement, unlike a
            // source that stops early, which merely ends the loop.
            ok = false;
            break;
        }
        // SQLite accepts new bindings only on a statement that has been reset, so this must come
        // before the next row is bound.
        write.reset();
        ++*copied;
    }
    *complete = ok && step == db::Step::Done;
    return ok;
}

// Created beside the database and never replaced: a second backup of the same record in the same second
// gets a suffix. 0 or the errno of the failure.
int writeNewFile(const std::string& path, const std::string& bytes) {
    // O_EXCL turns an existing name into EEXIST, which the callers take as the sign to try the
    // next name; other errors make them give up. Mode 0600 limits the file to its owner.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return errno;
    const char* data = bytes.data();
    size_t left = bytes.size();
    int error = 0;
    while (left > 0) {
        const ssize_t put = ::write(fd, data, left);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) {
            // A write that takes no bytes sets no errno, so it is reported as EIO; without this
            // case the loop would never end.
            error = put < 0 ? errno : EIO;
            break;
        }
        // A write may take only part of the bytes. With 10000 left and 4096 taken, the next round
        // starts 4096 further on and has 5904 left.
        data += put;
        left -= static_cast<size_t>(put);
    }
    // Synced before success is reported, because callers go on to replace the original data once
    // this copy exists.
    if (!error && ::fsync(fd) != 0) error = errno;
    if (::close(fd) != 0 && !error) error = errno;
    // A half-written file is removed, so a backup name that stays on disk after a reported failure
    // does not pass for a full copy.
    if (error) ::unlink(path.c_str());
    return error;
}

// The scrambled form of a record's dictionary (binding copies it).
struct ScrambledData {
    // Allocated by QfCryptoKit::xor_encrypt and owned here, hence the free in the destructor and
    // the deleted copies, which would otherwise free the same block twice.
    unsigned char* bytes = nullptr;
    size_t length = 0;
    ScrambledData() = default;
    ScrambledData(const ScrambledData&) = delete;
    ScrambledData& operator=(const ScrambledData&) = delete;
    ~ScrambledData() { std::free(bytes); }
};

// Whether the data column is written, and with what (bytes, or NULL for a record without dictionary).
// A dictionary that cannot be serialised or scrambled keeps the stored data instead of blanking it.
bool scrambleRecord(QfProfile* profile, const std::string& table, ScrambledData& out) {
    // getData must run before getDataLength, because it rebuilds the text and sets the length that
    // belongs to it.
    const char* text = profile->getData();
    const int length = profile->getDataLength();
    if (!text || length <= 0) {
        // No text and no dictionary is a real state to store: out stays empty and bindData turns
        // that into NULL.
        if (!profile->dict()) return true;
        engine::log(kLogTag, "%s uid %d: the dictionary cannot be serialised; the stored data is kept",
                    table.c_str(), profile->getIndex());
        return false;
    }
    unsigned char key[qfprofile::kScrambleBlockSize];
    // Each write draws a new key block, so the stored bytes can differ from commit to commit
    // although the dictionary is the same. parseBlob reads them back without being given the key.
    for (unsigned char& byte : key) byte = static_cast<unsigned char>(lrand48() & 0xFF);
    out.bytes =
        QfCryptoKit::xor_encrypt(reinterpret_cast<const unsigned char*>(text), static_cast<size_t>(length),
                                 key, qfprofile::kScrambleBlockSize, 0, &out.length);
    if (!out.bytes) {
        engine::log(kLogTag, "%s uid %d: the dictionary cannot be scrambled; the stored data is kept",
                    table.c_str(), profile->getIndex());
        return false;
    }
    return true;
}

bool bindData(db::Statement& statement, int index, const ScrambledData& data) {
    // Null bytes mean that scrambleRecord found no dictionary. A failed scramble does not get this
    // far, since the data column is then left out of the statement.
    if (!data.bytes) return statement.bindNull(index);
    return statement.bindBlob(index, data.bytes, data.length);
}

}  // namespace

namespace qfprofile {

const char* const kLogTag = "QfProfileManager";

// Returns a reference that the caller must release or adopt, or null. Text that parses to
// something other than a QfMap is released here, so nothing leaks on the way out.
QfMap* parseDictionary(const std::string& text) {
    engine::Ref* parsed = QfSerializeKit::deserialize(text, false);
    if (parsed && typeid(*parsed) == typeid(QfMap)) return static_cast<QfMap*>(parsed);
    engine::safeRelease(parsed);
    return nullptr;
}

// Reads both stored forms: bytes that start with '{' are taken as plain JSON, all others are
// unscrambled first. Null means that no dictionary came out, and the caller decides whether the
// bytes are worth a backup.
QfMap* parseBlob(const unsigned char* bytes, size_t length) {
    if (!bytes || length == 0) return nullptr;
    if (bytes[0] == '{') return parseDictionary(std::string(reinterpret_cast<const char*>(bytes), length));
    size_t textLength = 0;
    unsigned char* text = QfCryptoKit::xor_decrypt(bytes, length, kScrambleBlockSize, 0, &textLength);
    if (!text) return nullptr;
    QfMap* map = parseDictionary(std::string(reinterpret_cast<const char*>(text), textLength));
    // The parser was given a copy of the text, so the decrypted buffer can go before the result is
    // used.
    std::free(text);
    return map;
}

}  // namespace qfprofile

// --- the store ---

const char* const QfProfileManager::s_pSYSPROFILE_VERSION = "1.2";
const char* const QfProfileManager::kDatabaseName = "profile.sqlite";
const char* const QfProfileManager::kPassphraseVariable = "QF_PROFILE_DB_PASSPHRASE";
QfProfileManager* QfProfileManager::pSingletonRef = nullptr;

// The environment is looked at once, on the first call, and the result is kept for the life of the
// process: a variable set later has no effect. An empty variable counts as unset and gives the
// build's default.
const std::string& QfProfileManager::getDatabasePassphrase() {
    static const std::string passphrase = [] {
        const char* value = std::getenv(kPassphraseVariable);
        return std::string(value && *value ? value : QF_PROFILE_DB_PASSPHRASE_DEFAULT);
    }();
    return passphrase;
}

// With the constants above this gives "qfprofilemgr_1_qfprofile". The name is joined into SQL
// without quoting, so its parts must stay plain identifiers.
std::string QfProfileManager::getProfileTableName() {
    return std::string(kTablePrefix) + "_" + std::to_string(kSchemaVersion) + "_" + kProfileKind;
}

std::string QfProfileManager::getSysProfileTableName() {
    return std::string(kTablePrefix) + "_" + std::to_string(kSchemaVersion) + "_" + kSysProfileKind;
}

// An empty function brings back the plain sqlite3_sleep. The setting is shared by every store in
// the process, not kept for each one.
void QfProfileManager::setOpenBusyWait(BusyWait wait) {
    openBusyWait() = std::move(wait);
}

// Creates the store on first use but opens no database; until open succeeds, the getters give null
// or empty results. The reference from new belongs to pSingletonRef until releaseManager.
QfProfileManager* QfProfileManager::sharedManager() {
    if (!pSingletonRef) {
        pSingletonRef = new (std::nothrow) QfProfileManager();
        if (!pSingletonRef) return nullptr;
        pSingletonRef->init();
        // Other threads hand commits over through its scheduler (requestCommit): it is looked up here, on
        // the rendering thread, not by them.
        pSingletonRef->getScheduler();
    }
    // The delayed commit is an action, and actions advance only on a node in the running scene. A
    // scene change can leave the store without a parent, so each call attaches it again when
    // needed.
    if (!pSingletonRef->getParent()) {
        if (engine::Scene* scene = engine::Director::getInstance()->getRunningScene())
            scene->addChild(pSingletonRef);
    }
    return pSingletonRef;
}

// The pointer is cleared first, so a sharedManager call made during the teardown does not get the
// store that is going away. The parent's reference is dropped before the one from new.
void QfProfileManager::releaseManager() {
    QfProfileManager* store = pSingletonRef;
    pSingletonRef = nullptr;
    if (!store) return;
    store->removeFromParentAndCleanup(true);
    store->release();
}

// An independent store that sharedManager does not know about. It is autoreleased, so the caller
// must retain it or add it to a parent to keep it.
QfProfileManager* QfProfileManager::create() {
    return engine::initAutoreleased(new (std::nothrow) QfProfileManager(),
                                    [](QfProfileManager* store) { return store->init(); });
}

QfProfileManager::QfProfileManager() = default;

// A pending commit is cancelled here, not carried out: changes that must be kept need a commitNow
// before the last reference goes.
QfProfileManager::~QfProfileManager() {
    stopAllActions();
    clearCache();
    if (_db) sqlite3_close(_db);
}

// --- opening ---

sqlite3* QfProfileManager::openKeyed(const std::string& path, bool readOnly, OpenStatus* status) {
    *status = OpenStatus::Failed;
    // SQLCipher takes the key's salt from the file when keying: keyed while empty, the connection has a
    // salt of its own, and a file that another connection fills meanwhile looks like a wrong key to it.
    struct stat info;
    // A missing file counts as empty too. The answer must be taken before SQLite opens the file,
    // as it later separates a lost creation race from a wrong pass phrase.
    const bool wasEmpty = ::stat(path.c_str(), &info) != 0 || info.st_size == 0;
    sqlite3* db = nullptr;
    int rc = sqlite3_open_v2(path.c_str(), &db,
                             readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                             nullptr);
    if (rc != SQLITE_OK) {
        engine::log(kLogTag, "cannot open the profile database %s: %s", path.c_str(), errorText(db, rc));
        // SQLite can hand out a handle even when opening fails, and it has to be closed as well;
        // closing a null handle does nothing.
        sqlite3_close(db);
        return nullptr;
    }
    // Lives only as long as this call. Each path that returns an open connection first calls
    // sqlite3_busy_timeout, which replaces the handler, so SQLite keeps no pointer to it.
    int busyWaits = 0;
    sqlite3_busy_handler(db, waitWhileOpening, &busyWaits);
    const std::string& passphrase = getDatabasePassphrase();
    // The key must be given before the first statement that touches the file, or SQLCipher would
    // treat the pages as unencrypted.
    rc = sqlite3_key(db, passphrase.data(), static_cast<int>(passphrase.size()));
    if (rc != SQLITE_OK) {
        engine::log(kLogTag, "cannot key the profile database %s: %s", path.c_str(), errorText(db, rc));
        sqlite3_close(db);
        return nullptr;
    }
    // Tells a locked or a just-created file from one that is unusable, and closes it in either case.
    auto refuse = [&](int failure) -> sqlite3* {
        // Result codes may be extended ones with details in the higher bits, so the comparisons
        // below use the low byte. A file that was empty before opening but is now "not a database"
        // was filled by another connection in between, and _open can try it again.
        if (isBusyCode(failure)) {
            *status = OpenStatus::Busy;
            engine::log(kLogTag,
                        "the profile database %s is busy: another connection kept it locked through %d "
                        "waits; it is not used this session (the pass phrase is not in question)",
                        path.c_str(), busyWaits);
        } else if ((failure & 0xFF) == SQLITE_NOTADB && wasEmpty) {
            *status = OpenStatus::Raced;
        } else if ((failure & 0xFF) == SQLITE_NOTADB) {
            engine::log(kLogTag,
                        "the profile database %s does not open with the pass phrase (wrong key, or not a "
                        "database); it is left untouched and not used",
                        path.c_str());
        } else {
            engine::log(kLogTag, "cannot read the profile database %s: %s; it is not used", path.c_str(),
                        sqlite3_errstr(failure));
        }
        // Each executeOn call has already finalized its statement, so nothing keeps the connection
        // from closing. The status was set above, and Failed stays for the remaining cases.
        sqlite3_close(db);
        return nullptr;
    };
    // Saves are in SQLCipher 3's format (PBKDF2-SHA1 with 64000 iterations, HMAC-SHA1, 1024-byte pages).
    // SQLCipher 4 defaults to another format and opens them only when told so, right after keying;
    // SQLCipher 3 (Debian 12's) has these defaults and ignores the pragma.
    executeOn(db, "PRAGMA cipher_compatibility = 3");
    // sqlite3_key only stores the key: the first read tells whether it unlocks the file.
    rc = SQLITE_OK;
    // Any real read would do; this one works on a new, still empty file as well. It runs quietly
    // because refuse words the failure by its kind.
    if (!executeOn(db, "SELECT count(*) FROM sqlite_master", nullptr, &rc, true)) return refuse(rc);
    // The read-only way in serves files already known to be damaged: the page check would only
    // repeat that, and the journal mode and table steps below would need to write.
    if (readOnly) {
        sqlite3_busy_timeout(db, kBusyTimeoutMs);
        *status = OpenStatus::Open;
        return db;
    }
    // Every page is read (and its HMAC checked) before anything is written: a damaged file is found while
    // it can still be copied as it is. A save is a few pages, so this costs next to nothing.
    std::string verdict;
    rc = SQLITE_OK;
    const bool checked = executeOn(
        db, "PRAGMA quick_check",
        [&verdict](const db::Statement& row) {
            const std::string line = row.columnText(0);
            // Lines that start with "***" are left out, and nothing more is added once the text is
            // longer than 200 characters, which keeps the log line short. What counts below is
            // only whether the text is exactly "ok", so an empty verdict also means damage.
            if (line.compare(0, 3, "***") == 0 || verdict.size() > 200) return;
            verdict += (verdict.empty() ? "" : "; ") + line;
        },
        &rc, true);
    // A check stopped by a lock or an I/O problem says nothing about the pages, so it must not set
    // off a recovery.
    if (!checked && !isDamageCode(rc)) return refuse(rc);
    // A file that was empty a moment ago holds no save to rescue. Its failure is treated as a race
    // or a plain error instead of being copied aside as damage.
    if (!checked && wasEmpty) return refuse(rc);
    if (!checked || verdict != "ok") {
        engine::log(kLogTag, "the profile database %s is damaged: %s", path.c_str(),
                    checked ? verdict.c_str() : sqlite3_errstr(rc));
        // The damaged connection is returned open on purpose: replaceBySalvage reads the remaining
        // rows through it.
        sqlite3_busy_timeout(db, kBusyTimeoutMs);
        *status = OpenStatus::Damaged;
        return db;
    }
    std::string mode;
    rc = SQLITE_OK;
    // Only a lock or an unreadable file stops the opening here. With other failures the store can
    // still work, and the log line below tells that commits are less durable.
    if (!executeOn(
            db, "PRAGMA journal_mode = DELETE",
            [&mode](const db::Statement& row) { mode = row.columnText(0); }, &rc, true) &&
        (isBusyCode(rc) || (rc & 0xFF) == SQLITE_NOTADB))
        return refuse(rc);
    const bool synchronous = executeOn(db, "PRAGMA synchronous = FULL");
    if (mode != "delete" || !synchronous) {
        engine::log(kLogTag,
                    "the profile database %s runs in journal mode \"%s\"%s: a crash may lose commits",
                    path.c_str(), mode.c_str(), synchronous ? "" : " without synchronous writes");
    }
    rc = SQLITE_OK;
    // Runs last, since it is the step that may add tables to the file, after the pages have been
    // found in order.
    if (!initDB(db, &rc)) {
        if (isBusyCode(rc) || (rc & 0xFF) == SQLITE_NOTADB) return refuse(rc);
        engine::log(kLogTag, "cannot create the tables of the profile database %s (%s); it is not used",
                    path.c_str(), sqlite3_errstr(rc));
        sqlite3_close(db);
        return nullptr;
    }
    // In play a busy file must not hold the rendering thread: short waits from here on.
    sqlite3_busy_timeout(db, kBusyTimeoutMs);
    *status = OpenStatus::Open;
    return db;
}

bool QfProfileManager::initDB(sqlite3* db, int* rcOut) {
    executeOn(db, "PRAGMA temp_store = memory");
    // With rcOut the caller reports a failure.
    const bool quiet = rcOut != nullptr;
    // The second table is not tried when the first one fails, so *rcOut keeps the code of the
    // statement that failed.
    return executeOn(db, "CREATE TABLE IF NOT EXISTS " + getProfileTableName() + kProfileColumns, nullptr,
                     rcOut, quiet) &&
           executeOn(db, "CREATE TABLE IF NOT EXISTS " + getSysProfileTableName() + kSysProfileColumns,
                     nullptr, rcOut, quiet);
}

// Tries the application's own data folder first, but only when the file already exists there; a
// new file is created in the saved-data folder instead. A first file that does not open leads on
// to the second path. With a database already open, the name is ignored and the result is true.
bool QfProfileManager::open(const std::string& name) {
    if (_db) return true;
    const std::string identifier = QfPlatformKit::getApplicationIdentifier();
    if (!identifier.empty()) {
        const std::string devicePath = "/data/data/" + identifier + "/" + name;
        if (QfFileKit::checkFileExists(devicePath.c_str()) && _open(devicePath)) return true;
    }
    const std::string path = QfFileKit::getPathForSavedData(name.c_str());
    if (_open(path)) return true;
    engine::log(kLogTag,
                "no profile database could be opened; profiles live in memory only and are not saved");
    return false;
}

bool QfProfileManager::_open(const std::string& path) {
    if (_db) return true;
    // This variable is global to SQLite and is set before the first connection. SQLite may free
    // the string itself, so it has to come from sqlite3_mprintf and not from std::string.
    if (!sqlite3_temp_directory) {
        const std::string folder = QfFileKit::getPathForSavedData("");
        if (!folder.empty()) sqlite3_temp_directory = sqlite3_mprintf("%s", folder.c_str());
    }
    // Only a lost creation race leads to another round. With three attempts allowed, the first and
    // the second may be repeated and the third gives up.
    for (int attempt = 1;; ++attempt) {
        OpenStatus status = OpenStatus::Failed;
        sqlite3* db = openKeyed(path, false, &status);
        if (status == OpenStatus::Raced) {
            if (attempt < kOpenAttempts) {
                engine::log(kLogTag,
                            "the profile database %s was created by another connection while this one opened "
                            "it; opening it again",
                            path.c_str());
                continue;
            }
            engine::log(kLogTag,
                        "the profile database %s kept changing while it was opened; it is not used this "
                        "session",
                        path.c_str());
            return false;
        }
        // Busy and failed openings have already been logged and closed by openKeyed.
        if (!db) return false;
        // The members are set before a recovery starts, because it copies the file at _path and
        // reads the rows through _db. The damage flag and the recovery count begin anew with each
        // opened file.
        _db = db;
        _path = path;
        _readOnly = false;
        _damageSeen = false;
        _recoveries = 0;
        if (status == OpenStatus::Damaged) recoverDamagedDatabase("found when it was opened");
        // A recovery can end with a new file, with the damaged one opened for reading, or with
        // nothing, so the connection itself gives the answer.
        return _db != nullptr;
    }
}

// Closes the connection only: cached records stay in memory and are not written first. On failure,
// for instance while a statement is still open, the connection stays in use.
bool QfProfileManager::close() {
    if (!_db) return false;
    const int rc = sqlite3_close(_db);
    if (rc != SQLITE_OK) {
        engine::log(kLogTag, "cannot close the profile database %s: %s", _path.c_str(), errorText(_db, rc));
        return false;
    }
    _db = nullptr;
    _readOnly = false;
    return true;
}

// --- statements ---

bool QfProfileManager::execute(const std::string& sql) {
    return query(sql, nullptr, nullptr);
}

// The normal way to the database for loading and saving. It returns false without a connection,
// and otherwise false means that the statement did not run to its end, while a SELECT without rows
// is still true.
bool QfProfileManager::query(const std::string& sql, const std::function<bool(db::Statement&)>& bind,
                             const std::function<void(const db::Statement&)>& onRow) {
    if (!_db) return false;
    int rc = SQLITE_OK;
    const bool done = executeOn(_db, sql, onRow, &rc, false, bind);
    // The statement is finalized by now. Damage is only noted, and the caller decides when to call
    // recoverIfDamaged.
    noteResult(rc);
    return done;
}

void QfProfileManager::noteResult(int rc) {
    // The flag stays up through later good statements until a recovery takes it down, so damage
    // seen in the middle of a transaction is still known after the rollback.
    if (_db && isDamageCode(rc)) _damageSeen = true;
}

// --- reading ---

QfMap* QfProfileManager::dictionaryFromColumn(const db::Statement& row, int column, const std::string& table,
                                              int uid) {
    // A NULL column belongs to a record that has no data yet and gives an empty dictionary without
    // a backup. The result is never null, and the caller owns the reference.
    size_t length = 0;
    if (const unsigned char* bytes = row.columnBlob(column, &length)) {
        if (QfMap* map = qfprofile::parseBlob(bytes, length)) return map;
        keepUnreadableData(table, uid, bytes, length);
    }
    return new QfMap();
}

// Saves bytes that did not parse before the record goes on with an empty dictionary, since the
// next commit would otherwise overwrite them.
void QfProfileManager::keepUnreadableData(const std::string& table, int uid, const unsigned char* bytes,
                                          size_t length) {
    const std::string data(reinterpret_cast<const char*>(bytes), length);
    // An older debt of the same record is dropped first: either the backup now succeeds and
    // nothing is owed, or the current bytes are entered below.
    _owedBackups.erase({table, uid});
    if (writeBackup(table, uid, data)) return;
    engine::log(
        kLogTag,
        "%s uid %d: the stored data cannot be read nor backed up; the record starts empty and its row "
        "keeps the stored data until a backup succeeds",
        table.c_str(), uid);
    // As long as this entry exists, the update functions leave the data column out of their
    // statements, so the unreadable bytes stay in the row.
    _owedBackups[{table, uid}] = data;
}

bool QfProfileManager::writeBackup(const std::string& table, int uid, const std::string& bytes) {
    // For uid 7 at second 1700000000 the first name ends in ".7.1700000000.bad" and the next one
    // in ".7.1700000000_1.bad". The table name is included because uid 1 exists in both tables.
    const std::string base = _path + "." + table + "." + std::to_string(uid) + "." + std::to_string(now());
    for (int n = 0; n < kBackupNamesPerSecond; ++n) {
        const std::string path = base + (n ? "_" + std::to_string(n) : std::string()) + ".bad";
        const int error = writeNewFile(path, bytes);
        if (error == 0) {
            engine::log(kLogTag,
                        "%s uid %d: the stored data cannot be read; it is kept in %s and the record starts "
                        "empty",
                        table.c_str(), uid, path.c_str());
            return true;
        }
        // Only a name already taken is worth another try; a full disk or a missing permission
        // would fail for the next name as well.
        if (error != EEXIST) {
            engine::log(kLogTag, "cannot write %s: %s", path.c_str(), std::strerror(error));
            return false;
        }
    }
    return false;
}

void QfProfileManager::retryOwedBackups() {
    for (auto it = _owedBackups.begin(); it != _owedBackups.end();) {
        if (writeBackup(it->first.first, it->first.second, it->second)) {
            // erase returns the entry after the removed one, so the loop moves on in just one of
            // the two branches.
            it = _owedBackups.erase(it);
        } else {
            ++it;
        }
    }
}

bool QfProfileManager::owesBackup(const std::string& table, int uid) const {
    return _owedBackups.count({table, uid}) != 0;
}

// Returns the cached record, or loads the row with uid 1, or creates that row when the table does
// not have it. Null means that no database is open or that the row could not be read or made;
// later calls try again, as nothing is cached then.
QfSysProfile* QfProfileManager::getSystemProfile() {
    if (_sysProfile) return _sysProfile.get();
    if (!_db) return nullptr;
    const std::string table = getSysProfileTableName();
    engine::RefPtr<QfSysProfile> loaded;
    const bool read =
        query("SELECT * FROM " + table + " WHERE uid=1", nullptr, [&](const db::Statement& row) {
            loaded = engine::RefPtr<QfSysProfile>::adopt(new QfSysProfile());
            loaded->setLastUpdatedDate(static_cast<long>(row.columnInt64(1)));
            loaded->setCurProfileIndex(row.columnInt(2));
            const int gamePoint = row.columnInt(3);
            loaded->setVersion(row.columnText(4));
            // The new map arrives with one reference, which this local holder gives up at the end
            // of the handler; setDict takes the one that the record keeps.
            const auto dict = engine::RefPtr<QfMap>::adopt(dictionaryFromColumn(row, 5, table, 1));
            loaded->setDict(dict.get());
            // Older saves kept the count in its column only; the dictionary's entry is the current one.
            if (gamePoint != 0 && !dict->contains(QfSysProfile::kGamePointKey))
                loaded->setDeprecatedGamePoint(gamePoint);
            // The setters above marked the record as changed, although it only took on what is
            // stored.
            loaded->resetTouchFlag();
        });
    if (!read) {
        // Not a missing row: a default profile made now would overwrite the saved one at the next commit.
        if (recoverIfDamaged()) return getSystemProfile();
        engine::log(kLogTag, "the system profile cannot be read; no system profile for now");
        return nullptr;
    }
    // The read worked and gave no row, so this is a new store and a default record is right. Index
    // -1 stands for no current profile, and the dictionary starts empty.
    if (!loaded) {
        if (!execute("INSERT INTO " + table + " (uid, last_updated, cur_profile, gamepoint, version, data)" +
                     " VALUES (1, strftime('%s','now'), -1, 0, '" + s_pSYSPROFILE_VERSION + "', NULL)")) {
            if (recoverIfDamaged()) return getSystemProfile();
            engine::log(kLogTag, "the system profile cannot be created; no system profile for now");
            return nullptr;
        }
        loaded = engine::RefPtr<QfSysProfile>::adopt(new QfSysProfile());
        loaded->setLastUpdatedDate(now());
        loaded->setCurProfileIndex(-1);
        loaded->setVersion(s_pSYSPROFILE_VERSION);
        loaded->resetTouchFlag();
    }
    // Cached only when complete, so a failed load leaves no half-filled record for the next commit
    // to write.
    _sysProfile = std::move(loaded);
    return _sysProfile.get();
}

// Null has several causes: no system record, a negative index, or an index whose row no longer
// exists or cannot be read.
QfProfile* QfProfileManager::getCurrentProfile() {
    QfSysProfile* sys = getSystemProfile();
    if (!sys || sys->getCurProfileIndex() < 0) return nullptr;
    return getProfileFromIndex(sys->getCurProfileIndex());
}

// The dictionary belongs to the record, and changes made in it are stored by the next commit. The
// caller must check for null, for instance before a database is open.
QfMap* QfProfileManager::sharedSystemDict() {
    QfProfileManager* store = sharedManager();
    QfSysProfile* sys = store ? store->getSystemProfile() : nullptr;
    return sys ? sys->dict() : nullptr;
}

QfMap* QfProfileManager::sharedCurrentDict() {
    QfProfileManager* store = sharedManager();
    QfProfile* profile = store ? store->getCurrentProfile() : nullptr;
    return profile ? profile->dict() : nullptr;
}

void QfProfileManager::setCurrentProfileIndex(int uid) {
    QfSysProfile* sys = getSystemProfile();
    if (!sys) {
        engine::log(kLogTag, "no system profile: the current profile index %d is not kept", uid);
        return;
    }
    // The uid is not checked against the table. It takes effect in memory at once and reaches the
    // file after the commit delay.
    sys->setCurProfileIndex(uid);
    commit();
}

// The returned profile carries the reference from new; cacheProfile takes it over, so the two
// calls belong together.
QfProfile* QfProfileManager::profileFromRow(const db::Statement& row) {
    auto* profile = new QfProfile();
    profile->setIndex(row.columnInt(0));
    profile->setCreatedDate(static_cast<long>(row.columnInt64(1)));
    profile->setLastUpdatedDate(static_cast<long>(row.columnInt64(2)));
    profile->setName(row.columnText(3));
    // The index must have been set by now, because an unreadable dictionary is backed up under
    // this uid.
    const auto dict = engine::RefPtr<QfMap>::adopt(
        dictionaryFromColumn(row, 4, getProfileTableName(), profile->getIndex()));
    profile->setDict(dict.get());
    profile->resetTouchFlag();
    return profile;
}

void QfProfileManager::cacheProfile(QfProfile* profile) {
    // The key is read at this moment, so a profile needs its uid before it is cached; a later
    // setIndex does not move the entry. The map takes over the caller's reference.
    _profiles[profile->getIndex()] = engine::RefPtr<QfProfile>::adopt(profile);
}

QfProfile* QfProfileManager::getProfileFromIndex(int uid) {
    auto cached = _profiles.find(uid);
    // The cached record wins over the row, since it may hold changes that are not yet committed.
    // Repeated calls also give the same object.
    if (cached != _profiles.end()) return cached->second.get();
    QfProfile* last = nullptr;
    const bool read = query(
        "SELECT * FROM " + getProfileTableName() + " WHERE uid=?",
        [uid](db::Statement& statement) { return statement.bindInt(1, uid); },
        [&](const db::Statement& row) {
            last = profileFromRow(row);
            cacheProfile(last);
        });
    // Tried again only after a recovery has put a new file in place. Recoveries are limited to
    // kMaxRecoveries per opened file, so the recursion ends.
    if (!read) return recoverIfDamaged() ? getProfileFromIndex(uid) : nullptr;
    return last;
}

// Loads all rows but returns the cached object where one exists, so unsaved changes are not lost.
// The order comes from the stored columns: a date changed only in memory moves a record in the
// list after the next commit.
std::vector<QfProfile*> QfProfileManager::loadProfiles(const std::string& orderBy) {
    std::vector<QfProfile*> profiles;
    const bool read =
        query("SELECT * FROM " + getProfileTableName() + orderBy, nullptr, [&](const db::Statement& row) {
            auto cached = _profiles.find(row.columnInt(0));
            if (cached != _profiles.end()) {
                profiles.push_back(cached->second.get());
                // Leaves only the row handler, so the reading goes on with the next row.
                return;
            }
            QfProfile* profile = profileFromRow(row);
            cacheProfile(profile);
            profiles.push_back(profile);
        });
    // The pointers collected so far belong to cached records; the new run starts an empty list and
    // finds these records in the cache. Without a recovery, the list holds just the rows read
    // before the failure.
    if (!read && recoverIfDamaged()) return loadProfiles(orderBy);
    return profiles;
}

std::vector<QfProfile*> QfProfileManager::getAllProfiles() {
    return loadProfiles("");
}

std::vector<QfProfile*> QfProfileManager::getAllProfilesSortByIndex() {
    return loadProfiles(" ORDER BY uid ASC");
}

std::vector<QfProfile*> QfProfileManager::getAllProfilesSortByCreatedDate() {
    return loadProfiles(" ORDER BY created_date DESC");
}

std::vector<QfProfile*> QfProfileManager::getAllProfilesSortByLastUpdatedDate() {
    return loadProfiles(" ORDER BY last_updated DESC");
}

// --- changing rows ---

QfProfile* QfProfileManager::createProfile() {
    if (!_db) {
        engine::log(kLogTag, "no profile database: no profile created");
        return nullptr;
    }
    // The row is written at once and not with the next commit, because the database has to choose
    // the uid. The DEFAULT of the cached copy matches it: an empty name and an empty dictionary,
    // stored as NULL.
    if (!execute("INSERT INTO " + getProfileTableName() + " (created_date, last_updated, name, data)" +
                 " VALUES (strftime('%s','now'), strftime('%s','now'), '', NULL)") ||
        sqlite3_changes(_db) != 1) {
        if (recoverIfDamaged()) return createProfile();
        engine::log(kLogTag, "the profile row cannot be inserted: no profile created");
        return nullptr;
    }
    auto* profile = new QfProfile();
    // uid is the INTEGER PRIMARY KEY and therefore the rowid itself. It must be fetched before any
    // other insert on this connection.
    profile->setIndex(static_cast<int>(sqlite3_last_insert_rowid(_db)));
    const long created = now();
    profile->setCreatedDate(created);
    profile->setLastUpdatedDate(created);
    profile->resetTouchFlag();
    cacheProfile(profile);
    return profile;
}

// Deletes the row at once, outside the commit cycle, and then drops the cached record. The pointer
// must not be used after true unless the caller holds a reference of its own.
bool QfProfileManager::removeProfile(QfProfile* profile) {
    if (!profile) return false;
    const int uid = profile->getIndex();
    if (!query(
            "DELETE FROM " + getProfileTableName() + " WHERE uid=?",
            [uid](db::Statement& statement) { return statement.bindInt(1, uid); }, nullptr))
        return recoverIfDamaged() && removeProfile(profile);
    // No such row: the cached record, if there is one, stays as it is. The count must be read
    // before another statement changes it.
    if (sqlite3_changes(_db) == 0) return false;
    auto cached = _profiles.find(uid);
    if (cached != _profiles.end()) {
        // The reference is moved out first, so the map entry is gone before the profile can be
        // destroyed at the end of the block.
        const engine::RefPtr<QfProfile> dropped = std::move(cached->second);
        _profiles.erase(cached);
    }
    return true;
}

// Works for profiles already in the cache; for a uid not loaded yet it returns false without
// asking the database.
bool QfProfileManager::removeProfileAtIndex(int uid) {
    auto cached = _profiles.find(uid);
    return cached != _profiles.end() && removeProfile(cached->second.get());
}

// The update of one record; when its row is gone (lost with a damaged page, or deleted by another
// connection) the row is inserted instead, so that a commit reporting success has stored every record.
// Both statements take the same parameters in the same order.
bool QfProfileManager::writeRecordRow(const std::string& table, const std::string& updateSql,
                                      const std::string& insertSql,
                                      const std::function<bool(db::Statement&)>& bind, const char* what) {
    for (const std::string* sql : {&updateSql, &insertSql}) {
        // bind can run twice, once for each statement, so it must set the same values each time
        // and must not use up its data.
        if (!query(*sql, bind, nullptr)) {
            engine::log(kLogTag, "%s cannot be written to %s", what, table.c_str());
            return false;
        }
        // SQLite counts rows matched by an UPDATE even when their values do not change, so zero
        // really means that the row is missing and the INSERT is due.
        if (sqlite3_changes(_db) != 0) return true;
        if (sql == &insertSql) break;
        engine::log(kLogTag, "%s has no row for %s: the row is written anew", table.c_str(), what);
    }
    engine::log(kLogTag, "%s cannot be stored in %s", what, table.c_str());
    return false;
}

bool QfProfileManager::updateSysProfile(QfSysProfile* profile) {
    if (!_db || !profile) return false;
    const std::string table = getSysProfileTableName();
    ScrambledData data;
    // Without a paid backup the column is left out before anything is scrambled. The other columns
    // are still updated, so a new index or version is not held back.
    const bool writeData = !owesBackup(table, 1) && scrambleRecord(profile, table, data);
    const std::string& version = profile->getVersion();
    return writeRecordRow(
        table,
        "UPDATE " + table +
            (writeData ? " SET last_updated=?, cur_profile=?, gamepoint=?, version=?, data=?"
                       : " SET last_updated=?, cur_profile=?, gamepoint=?, version=?") +
            " WHERE uid=1",
        "INSERT INTO " + table +
            (writeData
                 ? " (last_updated, cur_profile, gamepoint, version, data, uid) VALUES (?, ?, ?, ?, ?, 1)"
                 : " (last_updated, cur_profile, gamepoint, version, uid) VALUES (?, ?, ?, ?, 1)"),
        [&](db::Statement& statement) {
            // The uid stands in the SQL text here, so four or five parameters suffice. The
            // gamepoint column is filled from the dictionary and becomes 0 once the key is
            // removed, so the next load does not bring the old count back.
            return statement.bindInt64(1, profile->getLastUpdatedDate()) &&
                   statement.bindInt(2, profile->getCurProfileIndex()) &&
                   statement.bindInt(3, profile->getDeprecatedGamePoint()) &&
                   statement.bindText(4, version) && (!writeData || bindData(statement, 5, data));
        },
        "the system profile");
}

bool QfProfileManager::updateProfile(QfProfile* profile) {
    if (!_db || !profile) return false;
    const std::string table = getProfileTableName();
    const int uid = profile->getIndex();
    ScrambledData data;
    const bool writeData = !owesBackup(table, uid) && scrambleRecord(profile, table, data);
    const std::string& name = profile->getName();
    const std::string what = "profile uid " + std::to_string(uid);
    return writeRecordRow(
        table,
        "UPDATE " + table +
            (writeData ? " SET created_date=?, last_updated=?, name=?, data=?"
                       : " SET created_date=?, last_updated=?, name=?") +
            " WHERE uid=?",
        "INSERT INTO " + table +
            (writeData ? " (created_date, last_updated, name, data, uid) VALUES (?, ?, ?, ?, ?)"
                       : " (created_date, last_updated, name, uid) VALUES (?, ?, ?, ?)"),
        [&](db::Statement& statement) {
            // A running index is needed because the data parameter may be absent: the uid is
            // parameter 5 with it and 4 without. It comes last in both statements because the
            // UPDATE needs it in its WHERE clause.
            int index = 1;
            return statement.bindInt64(index++, profile->getCreatedDate()) &&
                   statement.bindInt64(index++, profile->getLastUpdatedDate()) &&
                   statement.bindText(index++, name) && (!writeData || bindData(statement, index++, data)) &&
                   statement.bindInt(index++, uid);
        },
        what.c_str());
}

// --- committing ---

void QfProfileManager::commit() {
    // Restarts the delay, so a burst of calls ends in a single write kCommitDelay after the last
    // one. All actions of this node are stopped, so other actions should not be run on it.
    stopAllActions();
    engine::Sequence* delayed = engine::Sequence::create(
        engine::DelayTime::create(kCommitDelay), engine::CallFunc::create([this] { commitNow(); }), nullptr);
    if (!delayed) return;
    delayed->setTag(kCommitActionTag);
    runAction(delayed);
}

bool QfProfileManager::isCommitPending() const {
    return getActionByTag(kCommitActionTag) != nullptr;
}

// Writes the system record first and then the profiles in uid order, stopping at the first
// failure. It must run inside the transaction of commitNow, so that the rollback also takes back
// the records already written.
bool QfProfileManager::writeLoadedRecords() {
    if (_sysProfile && _sysProfile->touched() && !updateSysProfile(_sysProfile.get())) return false;
    for (auto& entry : _profiles) {
        if (entry.second->touched() && !updateProfile(entry.second.get())) return false;
    }
    return true;
}

bool QfProfileManager::finishTransaction(bool ok, const char* what) {
    // A false ok skips the COMMIT and goes straight to the rollback. A COMMIT that fails turns ok
    // false and takes the same way.
    if (ok) ok = execute("COMMIT TRANSACTION");
    if (ok) {
        ++_commitCount;
        return true;
    }
    // A failed COMMIT may have rolled back already; only an open transaction is rolled back here.
    if (_db && !sqlite3_get_autocommit(_db)) execute("ROLLBACK TRANSACTION");
    engine::log(kLogTag, "%s failed and was rolled back; the changes stay in memory for the next commit",
                what);
    return false;
}

// Writes the loaded records now and tells whether they are in the file. False leaves the records
// in memory unchanged, so a later call can store them.
bool QfProfileManager::commitNow() {
    // This call does the work of a delayed commit that may still be waiting, which would otherwise
    // write everything a second time.
    stopAllActions();
    if (!_db) {
        engine::log(kLogTag, "commit skipped: no profile database is open; the changes stay in memory only");
        return false;
    }
    if (_readOnly) {
        engine::log(
            kLogTag,
            "commit skipped: the damaged profile database %s could not be set aside and is only read; "
            "the changes stay in memory only",
            _path.c_str());
        return false;
    }
    // Done before the records are written: a record whose backup succeeds now gets its data column
    // stored in this same commit.
    retryOwedBackups();
    // IMMEDIATE takes the write lock up front: a busy database fails here, before anything is written.
    if (!execute("BEGIN IMMEDIATE TRANSACTION")) {
        // After a recovery the whole commit starts over on the new file, which also replaces rows
        // that could not be salvaged by the records in memory.
        if (recoverIfDamaged()) return commitNow();
        engine::log(kLogTag,
                    "commit failed: the database is busy or unwritable; the changes stay in memory for "
                    "the next commit");
        return false;
    }
    // writeLoadedRecords runs first as the argument, and its result decides between COMMIT and
    // ROLLBACK.
    if (finishTransaction(writeLoadedRecords(), "commit")) return true;
    // A page found damaged on the way: the records go to the new file at once.
    return recoverIfDamaged() && commitNow();
}

// Drops unsaved changes together with the records, so profile pointers kept elsewhere without a
// reference become invalid.
void QfProfileManager::clearCache() {
    _sysProfile = nullptr;
    std::map<int, engine::RefPtr<QfProfile>> profiles;
    // The member map is already empty while the profiles are being released at the end of the
    // function.
    profiles.swap(_profiles);
    // The owed bytes are still in their rows, as the data column was never overwritten. Loading
    // such a record again finds them and tries a new backup.
    _owedBackups.clear();
}

// The next getter reads the last committed state from the file; a commit that runs before then
// finds no records to write.
void QfProfileManager::revert() {
    clearCache();
}

void QfProfileManager::upgradeDB(const std::string& /*oldVersion*/, const std::string& /*newVersion*/) {}

// --- damaged files ---

bool QfProfileManager::recoverIfDamaged() {
    // True is returned only when a writable new file has taken over, which tells the caller that
    // repeating its statement makes sense. A file opened for reading only is not recovered again.
    if (!_damageSeen || !_db || _readOnly) return false;
    _damageSeen = false;
    // An open transaction would keep the old connection busy. executeOn is used directly so that
    // another damage code from the rollback does not raise the flag again.
    if (!sqlite3_get_autocommit(_db)) executeOn(_db, "ROLLBACK TRANSACTION");
    return recoverDamagedDatabase("found while it was in use");
}

bool QfProfileManager::recoverDamagedDatabase(const std::string& why) {
    _damageSeen = false;
    // The count runs from the opening of the file: three recoveries are carried out, and the
    // fourth request switches to reading only.
    if (++_recoveries > kMaxRecoveries) {
        useDamagedFileReadOnly("keeps turning damaged");
        return false;
    }
    // The copy comes first and is a condition for all the rest: without it the rename would
    // destroy the only complete version of the damaged file.
    const std::string copy = keepDamagedCopy();
    if (copy.empty()) {
        useDamagedFileReadOnly("cannot be copied aside");
        return false;
    }
    std::string summary;
    if (!replaceBySalvage(&summary)) {
        useDamagedFileReadOnly("cannot be replaced by a new file");
        return false;
    }
    engine::log(
        kLogTag,
        "the profile database %s is damaged (%s): the damaged file is kept as %s, and a new file goes "
        "on with what could still be read: %s",
        _path.c_str(), why.c_str(), copy.c_str(), summary.c_str());
    return true;
}

std::string QfProfileManager::keepDamagedCopy() {
    std::string bytes;
    // Copies the raw bytes and not the rows, so the copy keeps even the pages that SQLite cannot
    // read.
    if (!readWholeFile(_path, &bytes)) {
        engine::log(kLogTag, "cannot read the damaged profile database %s: %s", _path.c_str(),
                    std::strerror(errno));
        return std::string();
    }
    for (int n = 1; n <= kCorruptCopyNames; ++n) {
        const std::string copy = _path + ".corrupt-" + std::to_string(n);
        // Numbers run from 1 to 100, and the first free one is taken, so copies from earlier
        // recoveries stay.
        const int error = writeNewFile(copy, bytes);
        if (error == 0) return copy;
        if (error != EEXIST) {
            engine::log(kLogTag, "cannot write %s: %s", copy.c_str(), std::strerror(error));
            return std::string();
        }
    }
    engine::log(kLogTag, "no free name for a copy of the damaged profile database %s (up to .corrupt-%d)",
                _path.c_str(), kCorruptCopyNames);
    return std::string();
}

// Builds the new file beside the damaged one and renames it over it: the damaged file is never written,
// and a crash on the way leaves either the old or the new file under the name.
bool QfProfileManager::replaceBySalvage(std::string* summary) {
    // Leftovers of an interrupted salvage are deleted first. The journal must go too, since SQLite
    // could otherwise roll its old pages back into the new file.
    const std::string fresh = _path + ".salvage";
    ::unlink(fresh.c_str());
    ::unlink((fresh + "-journal").c_str());
    OpenStatus status = OpenStatus::Failed;
    // Goes through the normal opening, so the new file gets the same key, format and tables before
    // any row is copied.
    sqlite3* db = openKeyed(fresh, false, &status);
    if (!db) return false;
    int sysRows = 0;
    int profileRows = 0;
    bool sysComplete = false;
    bool profilesComplete = false;
    // One transaction covers both tables. A source that cannot give all rows does not stop the
    // chain; only a failure on the new file does.
    bool ok = executeOn(db, "BEGIN IMMEDIATE TRANSACTION") &&
              copyReadableRows(_db, db, getSysProfileTableName(), kSysProfileColumnNames, 6, &sysRows,
                               &sysComplete) &&
              copyReadableRows(_db, db, getProfileTableName(), kProfileColumnNames, 5, &profileRows,
                               &profilesComplete) &&
              executeOn(db, "COMMIT TRANSACTION");
    // The close stands first so that it also runs when ok is already false. A file that does not
    // close properly is not used.
    ok = sqlite3_close(db) == SQLITE_OK && ok;
    if (!ok) {
        ::unlink(fresh.c_str());
        return false;
    }
    // The old connection must be gone before the rename, or it would go on working with the
    // replaced file. It has given all the rows it can by now.
    sqlite3_close(_db);
    _db = nullptr;
    if (::rename(fresh.c_str(), _path.c_str()) != 0) {
        engine::log(kLogTag, "cannot rename %s to %s: %s", fresh.c_str(), _path.c_str(),
                    std::strerror(errno));
        ::unlink(fresh.c_str());
        // From here on a failure leaves _db null and the caller opens the file under the old name
        // again for reading.
        return false;
    }
    syncFolderOf(_path);
    // Opened anew under the final name, because the earlier connection knew the file as ".salvage"
    // and would name its journal after that.
    _db = openKeyed(_path, false, &status);
    if (!_db) return false;
    // The opening checks the pages again. A new file that is already damaged is given up here,
    // without starting another recovery from inside this one.
    if (status != OpenStatus::Open) {
        sqlite3_close(_db);
        _db = nullptr;
        return false;
    }
    *summary = std::string("system profile ") + (sysRows ? "kept" : "lost") + ", " +
               std::to_string(profileRows) + " player profile row(s) kept" +
               (sysComplete && profilesComplete ? "" : ", the rest could not be read") +
               "; records already in memory are written again by the next commit";
    return true;
}

// The last resort when a recovery cannot be completed. Profiles can still be loaded as far as the
// file can be read, but commitNow refuses to write.
void QfProfileManager::useDamagedFileReadOnly(const char* why) {
    // A failed replacement may have closed the connection already. An existing one is writable and
    // is swapped for one that cannot write.
    if (_db) sqlite3_close(_db);
    _db = nullptr;
    OpenStatus status = OpenStatus::Failed;
    _db = openKeyed(_path, true, &status);
    // Stays false when even this opening fails; then there is no connection at all, and commitNow
    // stops at its first check instead.
    _readOnly = _db != nullptr;
    engine::log(kLogTag,
                "the damaged profile database %s %s; it is %s: nothing is written to it and nothing is saved "
                "this session",
                _path.c_str(), why, _db ? "only read" : "not used");
}

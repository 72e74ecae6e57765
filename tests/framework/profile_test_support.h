/*
 * Runs a profile store against a real encrypted file and lets a test look at that file from
 * outside. StoreFixture makes a temporary folder, openStore puts an OwnedStore on profile.sqlite
 * in it, and RawDb opens a second SQLCipher connection to the same path to read rows, plant bytes
 * or hold locks. A store opened again on the path starts from what is in the file, so tests reopen
 * it to check what was saved. The store must be closed before its folder goes, which TearDown
 * takes care of.
 */
#pragma once

#include <gtest/gtest.h>
#include <sqlcipher/sqlite3.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/autorelease_pool.h"
#include "foundation/QfMap.h"
#include "foundation/QfMapKit.h"
#include "foundation/QfValue.h"
#include "framework/QfProfileManager.h"
#include "framework/QfProfileStoreDetail.h"
#include "support/shared_state.h"

namespace profiletest {

namespace fs = std::filesystem;

const char* const kDefaultPassphrase = "5d6bd011fcf16b9a35d8e42685091de53c669571";

inline std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// A fresh folder below the system's temporary folder, removed with everything in it.
class TempDir {
  public:
    TempDir() {
        std::string pattern = (fs::temp_directory_path() / "qfprofile.XXXXXX").string();
        // mkdtemp replaces the six X's in place, so pattern holds the real name afterwards. On
        // failure _path stays empty, which StoreFixture::SetUp checks and the destructor skips.
        if (::mkdtemp(&pattern[0])) _path = pattern;
    }
    // The error_code overload keeps a failed removal from throwing out of a destructor.
    ~TempDir() {
        std::error_code ignored;
        if (!_path.empty()) fs::remove_all(_path, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return _path; }
    std::string file(const std::string& name) const { return _path + "/" + name; }
    // Names in the folder that begin with prefix.
    std::vector<std::string> filesStartingWith(const std::string& prefix) const {
        std::vector<std::string> names;
        // The iterator gives no fixed order, so callers must not rely on the order of the names.
        for (const auto& entry : fs::directory_iterator(_path)) {
            const std::string name = entry.path().filename().string();
            if (name.compare(0, prefix.size(), prefix) == 0) names.push_back(name);
        }
        return names;
    }

  private:
    std::string _path;
};

// A second connection to a store's file, keyed the way the store keys it (SQLCipher 3 format).
class RawDb {
  public:
    explicit RawDb(const std::string& path,
                   const std::string& key = QfProfileManager::getDatabasePassphrase()) {
        // A missing file is created. Even a failed open can leave a handle that needs closing, and
        // closing a null one does nothing, so the destructor needs no check.
        if (sqlite3_open_v2(path.c_str(), &_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
            SQLITE_OK)
            return;
        sqlite3_key(_db, key.data(), static_cast<int>(key.size()));
        exec("PRAGMA cipher_compatibility = 3");
    }
    // sqlite3_close refuses while statements are still open, so query, blob and setBlob finalize
    // theirs before returning.
    ~RawDb() { sqlite3_close(_db); }
    RawDb(const RawDb&) = delete;
    RawDb& operator=(const RawDb&) = delete;

    sqlite3* handle() const { return _db; }

    int exec(const std::string& sql) { return sqlite3_exec(_db, sql.c_str(), nullptr, nullptr, nullptr); }

    // Rows joined by "\n", columns by "|"; NULL reads as "NULL". "ERROR: ..." when the query fails.
    std::string query(const std::string& sql) {
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(_db, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK)
            return std::string("ERROR: ") + sqlite3_errmsg(_db);
        std::string out;
        int rc;
        while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
            if (!out.empty()) out += "\n";
            for (int i = 0; i < sqlite3_column_count(stmt); ++i) {
                if (i) out += "|";
                const unsigned char* text = sqlite3_column_text(stmt, i);
                // Numbers arrive converted to text, so a row of 77 and NULL reads "77|NULL". The
                // text ends at the first zero byte; use blob for binary columns.
                out += text ? reinterpret_cast<const char*>(text) : "NULL";
            }
        }
        // A failure halfway discards the rows gathered so far. The message has to be fetched
        // before finalize.
        if (rc != SQLITE_DONE) out = std::string("ERROR: ") + sqlite3_errmsg(_db);
        sqlite3_finalize(stmt);
        return out;
    }

    // The data column of a row; "NULL" marks a NULL value.
    std::string blob(const std::string& table, int uid) {
        sqlite3_stmt* stmt = nullptr;
        const std::string sql = "SELECT data FROM " + table + " WHERE uid=" + std::to_string(uid);
        if (sqlite3_prepare_v2(_db, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) return "ERROR";
        // Stays when no row has this uid, and also when the step itself fails.
        std::string out = "NO ROW";
        if (sqlite3_step(stmt) == SQLITE_ROW) {
            if (sqlite3_column_type(stmt, 0) == SQLITE_NULL) {
                out = "NULL";
            } else {
                // The pointer is valid only until finalize, so the bytes are copied out first.
                const void* bytes = sqlite3_column_blob(stmt, 0);
                out.assign(static_cast<const char*>(bytes),
                           static_cast<size_t>(sqlite3_column_bytes(stmt, 0)));
            }
        }
        sqlite3_finalize(stmt);
        return out;
    }

    // A null bytes pointer stores SQL NULL. An UPDATE that matches no row still ends in
    // SQLITE_DONE, so SQLITE_OK does not prove that the row exists.
    int setBlob(const std::string& table, int uid, const std::string* bytes) {
        sqlite3_stmt* stmt = nullptr;
        const std::string sql = "UPDATE " + table + " SET data=? WHERE uid=" + std::to_string(uid);
        int rc = sqlite3_prepare_v2(_db, sql.c_str(), -1, &stmt, nullptr);
        if (rc != SQLITE_OK) return rc;
        if (bytes) {
            sqlite3_bind_blob(stmt, 1, bytes->data(), static_cast<int>(bytes->size()), SQLITE_TRANSIENT);
        } else {
            sqlite3_bind_null(stmt, 1);
        }
        rc = sqlite3_step(stmt);
        sqlite3_finalize(stmt);
        return rc == SQLITE_DONE ? SQLITE_OK : rc;
    }

    // The dictionary stored in a row (owned by the caller), or null.
    QfMap* storedDict(const std::string& table, int uid) {
        const std::string bytes = blob(table, uid);
        return qfprofile::parseBlob(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    }

  private:
    sqlite3* _db = nullptr;
};

// A store the test owns outright: released, it closes at once (no autorelease pool involved).
class OwnedStore : public QfProfileManager {
  public:
    static OwnedStore* make() {
        auto* store = new OwnedStore();
        store->init();
        return store;
    }
};

// A store of its own on a file in a temporary folder.
class StoreFixture : public qftest::SharedStateTest {
  protected:
    void SetUp() override {
        SharedStateTest::SetUp();
        ASSERT_FALSE(dir.path().empty());
    }
    void TearDown() override {
        closeStore();
        SharedStateTest::TearDown();
    }

    std::string dbPath() const { return dir.file("profile.sqlite"); }

    // Closes the previous store first, so a second call reopens the same file and objects must be
    // fetched again from the new store.
    QfProfileManager* openStore() {
        closeStore();
        store = OwnedStore::make();
        store->_open(dbPath());
        return store;
    }
    void closeStore() {
        if (!store) return;
        store->release();
        store = nullptr;
    }

    // Destroyed with the fixture, after TearDown has closed the store, so the folder is removed
    // last.
    TempDir dir;
    QfProfileManager* store = nullptr;
};

// The map holds its own reference after insert, so the creator's one is given up here.
inline void putInt(QfMap* map, const std::string& key, int v) {
    auto* value = new QfValue(v);
    map->insert(key, value);
    value->release();
}

inline void putText(QfMap* map, const std::string& key, const std::string& v) {
    auto* value = new QfValue(v);
    map->insert(key, value);
    value->release();
}

inline std::string profileTable() {
    return QfProfileManager::getProfileTableName();
}

inline std::string sysTable() {
    return QfProfileManager::getSysProfileTableName();
}

}  // namespace profiletest

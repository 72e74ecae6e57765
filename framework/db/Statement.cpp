/*
 * Wraps SQLite's prepare, bind, step and column calls around one owned statement handle. The three
 * fields carry the state: the connection, the handle and the result code. The constructor fills
 * them, the bind calls pass their codes through noteBind(), and step() refuses to run while a
 * failure is recorded. Callers therefore prepare, bind, step until Done or Error, and read columns
 * between steps. reset() opens the next round on the same handle.
 */
#include "framework/db/Statement.h"

#include <sqlcipher/sqlite3.h>

#include <utility>

namespace db {

// With zero attempts the constructor's loop would never call prepare, and each statement would
// stay at kNotPrepared.
static_assert(Statement::kBusyAttempts > 0, "a statement is tried at least once");

bool isBusyCode(int rc) {
    // Extended codes keep the primary code in their low byte: SQLITE_BUSY_SNAPSHOT is 517 (0x205),
    // and 0x205 & 0xFF gives 5, SQLITE_BUSY.
    const int primary = rc & 0xFF;
    return primary == SQLITE_BUSY || primary == SQLITE_LOCKED;
}

bool isDamageCode(int rc) {
    const int primary = rc & 0xFF;
    return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
}

Statement::Statement(sqlite3* db, const std::string& sql) : _db(db) {
    // Leaves the result code at kNotPrepared, so failed() is true and step() answers Error.
    if (!db) return;
    for (int attempt = 0; attempt < kBusyAttempts; ++attempt) {
        _rc = sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()), &_stmt, nullptr);
        if (!isBusyCode(_rc)) break;
    }
    // A failed prepare leaves no statement; finalize covers any that was half made.
    if (_rc != SQLITE_OK) finalize();
}

Statement::~Statement() {
    finalize();
}

// The source ends up like a default-constructed statement, so its destructor has nothing left to
// finalize.
Statement::Statement(Statement&& other) noexcept
    : _db(std::exchange(other._db, nullptr)),
      _stmt(std::exchange(other._stmt, nullptr)),
      _rc(std::exchange(other._rc, kNotPrepared)) {}

Statement& Statement::operator=(Statement&& other) noexcept {
    if (this != &other) {
        // The handle held so far must go first, or overwriting it would leak it; the self-check
        // above keeps this from destroying the handle being moved.
        finalize();
        _db = std::exchange(other._db, nullptr);
        _stmt = std::exchange(other._stmt, nullptr);
        _rc = std::exchange(other._rc, kNotPrepared);
    }
    return *this;
}

void Statement::finalize() {
    // SQLite accepts null here, and clearing the pointer afterwards makes a repeated call
    // harmless.
    sqlite3_finalize(_stmt);
    _stmt = nullptr;
}

bool Statement::failed() const {
    return _rc != SQLITE_OK;
}

std::string Statement::errorMessage() const {
    // The connection's message is the detailed one, but only while it still describes this failure.
    if (_db && (sqlite3_errcode(_db) == _rc || sqlite3_extended_errcode(_db) == _rc))
        return sqlite3_errmsg(_db);
    return sqlite3_errstr(_rc);
}

const char* Statement::sql() const {
    // The text belongs to the prepared statement, so the pointer is good only until that is
    // finalized.
    const char* text = _stmt ? sqlite3_sql(_stmt) : nullptr;
    return text ? text : "";
}

// --- parameters ---

bool Statement::noteBind(int rc) {
    if (rc == SQLITE_OK) return true;
    // Only the first failure is stored; a later one still returns false but leaves the code alone.
    if (_rc == SQLITE_OK) _rc = rc;
    return false;
}

bool Statement::bindInt(int index, int value) {
    if (!_stmt) return noteBind(SQLITE_MISUSE);
    return noteBind(sqlite3_bind_int(_stmt, index, value));
}

bool Statement::bindInt64(int index, std::int64_t value) {
    if (!_stmt) return noteBind(SQLITE_MISUSE);
    return noteBind(sqlite3_bind_int64(_stmt, index, static_cast<sqlite3_int64>(value)));
}

bool Statement::bindDouble(int index, double value) {
    if (!_stmt) return noteBind(SQLITE_MISUSE);
    return noteBind(sqlite3_bind_double(_stmt, index, value));
}

bool Statement::bindText(int index, const std::string& text) {
    if (!_stmt) return noteBind(SQLITE_MISUSE);
    // The explicit size keeps NUL bytes inside the text, and an empty string binds as empty text,
    // not NULL.
    return noteBind(
        sqlite3_bind_text64(_stmt, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
}

bool Statement::bindBlob(int index, const void* bytes, size_t length) {
    if (!_stmt) return noteBind(SQLITE_MISUSE);
    // SQLite binds NULL for a null pointer, whatever the length.
    if (length == 0) return noteBind(sqlite3_bind_zeroblob(_stmt, index, 0));
    // Passed on, a null pointer would silently bind NULL although the caller announced bytes.
    if (!bytes) return noteBind(SQLITE_MISUSE);
    return noteBind(sqlite3_bind_blob64(_stmt, index, bytes, length, SQLITE_TRANSIENT));
}

bool Statement::bindNull(int index) {
    if (!_stmt) return noteBind(SQLITE_MISUSE);
    return noteBind(sqlite3_bind_null(_stmt, index));
}

bool Statement::bindColumn(int index, const Statement& row, int column) {
    if (!_stmt || !row._stmt) return noteBind(SQLITE_MISUSE);
    return noteBind(sqlite3_bind_value(_stmt, index, sqlite3_column_value(row._stmt, column)));
}

// --- running ---

Step Statement::step() {
    // Tested before the handle, because a failed prepare also leaves no handle and must give
    // Error, not the Done of empty SQL.
    if (_rc != SQLITE_OK) return Step::Error;
    if (!_stmt) return Step::Done;
    for (int attempt = 1;; ++attempt) {
        const int rc = sqlite3_step(_stmt);
        if (rc == SQLITE_ROW) return Step::Row;
        if (rc == SQLITE_DONE) return Step::Done;
        // With kBusyAttempts at 3, busy answers to attempts 1 and 2 loop again; the third falls
        // through and is recorded as the failure.
        if (isBusyCode(rc) && attempt < kBusyAttempts) continue;
        _rc = rc;
        return Step::Error;
    }
}

bool Statement::run() {
    Step result;
    while ((result = step()) == Step::Row) {
    }
    return result == Step::Done;
}

bool Statement::reset() {
    // A failed prepare keeps its code here, since there is nothing to run again.
    if (!_stmt) return false;
    // Its result repeats the last step's failure, which resultCode() already told.
    sqlite3_reset(_stmt);
    _rc = SQLITE_OK;
    return true;
}

int Statement::changes() const {
    return _db ? sqlite3_changes(_db) : 0;
}

// --- the current row ---

int Statement::columnCount() const {
    return _stmt ? sqlite3_column_count(_stmt) : 0;
}

bool Statement::columnIsNull(int column) const {
    return !_stmt || sqlite3_column_type(_stmt, column) == SQLITE_NULL;
}

int Statement::columnInt(int column) const {
    return _stmt ? sqlite3_column_int(_stmt, column) : 0;
}

std::int64_t Statement::columnInt64(int column) const {
    return _stmt ? static_cast<std::int64_t>(sqlite3_column_int64(_stmt, column)) : 0;
}

double Statement::columnDouble(int column) const {
    return _stmt ? sqlite3_column_double(_stmt, column) : 0.0;
}

std::string Statement::columnText(int column) const {
    if (!_stmt) return std::string();
    const unsigned char* text = sqlite3_column_text(_stmt, column);
    if (!text) return std::string();
    // The size is asked after the text, so it counts the UTF-8 bytes just produced, and NUL bytes
    // inside the value survive.
    return std::string(reinterpret_cast<const char*>(text),
                       static_cast<size_t>(sqlite3_column_bytes(_stmt, column)));
}

const unsigned char* Statement::columnBlob(int column, size_t* length) const {
    *length = 0;
    if (!_stmt) return nullptr;
    // The pointer first, then its length: asking for the length first may convert the value.
    const auto* bytes = static_cast<const unsigned char*>(sqlite3_column_blob(_stmt, column));
    if (!bytes) return nullptr;
    *length = static_cast<size_t>(sqlite3_column_bytes(_stmt, column));
    return *length ? bytes : nullptr;
}

}  // namespace db

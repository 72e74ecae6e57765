#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct sqlite3;
struct sqlite3_stmt;

namespace db {

// What one step of a statement gave.
enum class Step { Row, Done, Error };

// One prepared SQLCipher statement, owned: the destructor finalizes it, so no error path can leak it or
// keep a lock with it. Move-only; get() feeds calls this type does not wrap.
//
//     db::Statement st(handle, "SELECT name FROM t WHERE uid=?");
//     st.bindInt(1, uid);
//     while (st.step() == db::Step::Row) use(st.columnText(0));
//     if (st.failed()) log(st.errorMessage());
//
// Failures stick: once preparing, a bind or a step has failed, step() returns Error without running the
// statement, so a statement whose parameters are not all bound never runs. resultCode() keeps the code of
// that first failure until reset(). A statement that is busy (another connection holds the lock, or the
// schema is locked) is tried again, at most kBusyAttempts times in all for each prepare and each step; the
// connection's own busy timeout or handler does the waiting between tries.
//
// Texts and blobs are copied when bound. Column values are those of the current row; a text or blob
// pointer stays valid until the next step or reset. One thread at a time, like its connection.
class Statement {
  public:
    static constexpr int kBusyAttempts = 3;

    // Not prepared: every call fails (SQLITE_MISUSE).
    Statement() = default;
    // Prepares sql on db; when that fails the statement is empty and resultCode() tells why. SQL without
    // a statement in it (empty, or a comment) prepares to nothing, and its step is Done at once.
    Statement(sqlite3* db, const std::string& sql);
    ~Statement();
    Statement(Statement&& other) noexcept;
    Statement& operator=(Statement&& other) noexcept;
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    bool isPrepared() const { return _stmt != nullptr; }
    sqlite3_stmt* get() const { return _stmt; }
    // SQLITE_OK, or the (possibly extended) code of the failure that sticks.
    int resultCode() const { return _rc; }
    bool failed() const;
    // The connection's message for the failure, else SQLite's text for resultCode().
    std::string errorMessage() const;
    // The statement's SQL text; "" when it is not prepared.
    const char* sql() const;

    // --- parameters, counted from 1; false (and the failure sticks) when the value cannot be bound ---
    bool bindInt(int index, int value);
    bool bindInt64(int index, std::int64_t value);
    bool bindDouble(int index, double value);
    bool bindText(int index, const std::string& text);
    // A zero length binds an empty blob, not NULL.
    bool bindBlob(int index, const void* bytes, size_t length);
    bool bindNull(int index);
    // The value of column of the current row of another statement, whatever its type.
    bool bindColumn(int index, const Statement& row, int column);

    // --- running ---
    Step step();
    // Runs to the end, ignoring rows: true when the statement finished (Done).
    bool run();
    // Ready to run again from the start with the same parameters; clears a failure of a bind or a step
    // (bind again what failed). False when the statement is not prepared.
    bool reset();
    // Rows the connection's last finished INSERT, UPDATE or DELETE changed.
    int changes() const;

    // --- the current row; column numbers count from 0 ---
    int columnCount() const;
    bool columnIsNull(int column) const;
    int columnInt(int column) const;
    std::int64_t columnInt64(int column) const;
    double columnDouble(int column) const;
    // NULL reads as "".
    std::string columnText(int column) const;
    // Null (length 0) for NULL and for an empty blob.
    const unsigned char* columnBlob(int column, size_t* length) const;

  private:
    bool noteBind(int rc);
    void finalize();

    static constexpr int kNotPrepared = 21;  // SQLITE_MISUSE

    sqlite3* _db = nullptr;
    sqlite3_stmt* _stmt = nullptr;
    int _rc = kNotPrepared;
};

// True for the codes of a locked database or table (SQLITE_BUSY, SQLITE_LOCKED, extended or not).
bool isBusyCode(int rc);
// True for the codes of a damaged file or one that is no database with this key (SQLITE_CORRUPT,
// SQLITE_NOTADB).
bool isDamageCode(int rc);

}  // namespace db

// The statement type on a real SQLCipher file: binds and column getters round-trip through the disk,
// failures stick so that a half-bound statement never runs, busy steps are tried again, and the handle is
// finalized exactly once whatever path the owner takes.
#include "framework/db/Statement.h"

#include <gtest/gtest.h>
#include <sqlcipher/sqlite3.h>
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

const char* const kKey = "0123456789abcdef0123456789abcdef01234567";

int openStatements(sqlite3* db) {
    int count = 0;
    for (sqlite3_stmt* s = sqlite3_next_stmt(db, nullptr); s; s = sqlite3_next_stmt(db, s)) ++count;
    return count;
}

class StatementTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "qfdb.XXXXXX").string();
        ASSERT_NE(::mkdtemp(&pattern[0]), nullptr);
        _dir = pattern;
        db = connect();
        ASSERT_NE(db, nullptr);
        ASSERT_EQ(exec(db, "CREATE TABLE t (k INTEGER PRIMARY KEY, v)"), SQLITE_OK);
    }
    void TearDown() override {
        if (db) {
            EXPECT_EQ(sqlite3_close(db), SQLITE_OK) << "a statement was left unfinalized";
        }
        std::error_code ignored;
        fs::remove_all(_dir, ignored);
    }

    std::string path() const { return _dir + "/test.sqlite"; }

    // A keyed connection to the file; null when it cannot be opened.
    sqlite3* connect(bool keyed = true) const {
        sqlite3* handle = nullptr;
        if (sqlite3_open_v2(path().c_str(), &handle, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
            SQLITE_OK) {
            sqlite3_close(handle);
            return nullptr;
        }
        if (keyed) sqlite3_key(handle, kKey, 40);
        return handle;
    }

    static int exec(sqlite3* handle, const std::string& sql) {
        return sqlite3_exec(handle, sql.c_str(), nullptr, nullptr, nullptr);
    }

    // Rows of t as "k:typeof(v)", in key order.
    std::string types(sqlite3* handle) const {
        db::Statement st(handle, "SELECT k, typeof(v) FROM t ORDER BY k");
        std::string out;
        while (st.step() == db::Step::Row)
            out += (out.empty() ? "" : " ") + std::to_string(st.columnInt(0)) + ":" + st.columnText(1);
        return out;
    }

    sqlite3* db = nullptr;

  private:
    std::string _dir;
};

// Each kind of value goes to the file and comes back, read by a new connection: texts and blobs keep
// embedded zero bytes, are copied when bound (the caller's buffer is gone before the step), and an empty
// blob stays a blob instead of turning NULL.
TEST_F(StatementTest, BindsEveryKindAndReadsItBackFromTheFile) {
    const std::string text = std::string("a\0\xc3\xa9 z", 5) + std::string(40, 't');
    const std::string bytes("\x00\xff\x01x", 4);
    struct Case {
        const char* type;
        std::function<bool(db::Statement&)> bind;
        std::function<void(const db::Statement&)> check;
    };
    const std::vector<Case> cases = {
        {"integer", [](db::Statement& s) { return s.bindInt(1, -7); },
         [](const db::Statement& r) { EXPECT_EQ(r.columnInt(0), -7); }},
        {"integer", [](db::Statement& s) { return s.bindInt64(1, (std::int64_t{1} << 40) + 3); },
         [](const db::Statement& r) { EXPECT_EQ(r.columnInt64(0), (std::int64_t{1} << 40) + 3); }},
        {"real", [](db::Statement& s) { return s.bindDouble(1, 2.5); },
         [](const db::Statement& r) { EXPECT_EQ(r.columnDouble(0), 2.5); }},
        {"text", [&](db::Statement& s) { return s.bindText(1, std::string(text)); },
         [&](const db::Statement& r) { EXPECT_EQ(r.columnText(0), text); }},
        {"blob",
         [&](db::Statement& s) {
             std::vector<char> buffer(bytes.begin(), bytes.end());
             return s.bindBlob(1, buffer.data(), buffer.size());
         },
         [&](const db::Statement& r) {
             size_t length = 0;
             const unsigned char* got = r.columnBlob(0, &length);
             ASSERT_NE(got, nullptr);
             EXPECT_EQ(std::string(reinterpret_cast<const char*>(got), length), bytes);
         }},
        {"blob", [](db::Statement& s) { return s.bindBlob(1, nullptr, 0); },
         [](const db::Statement& r) {
             size_t length = 1;
             EXPECT_EQ(r.columnBlob(0, &length), nullptr);
             EXPECT_EQ(length, 0u);
             EXPECT_FALSE(r.columnIsNull(0));
         }},
        {"null", [](db::Statement& s) { return s.bindNull(1); },
         [](const db::Statement& r) {
             EXPECT_TRUE(r.columnIsNull(0));
             EXPECT_EQ(r.columnText(0), "");
         }},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        db::Statement insert(db, "INSERT INTO t (k, v) VALUES (" + std::to_string(i) + ", ?)");
        ASSERT_TRUE(cases[i].bind(insert)) << "case " << i << ": " << insert.errorMessage();
        EXPECT_EQ(insert.step(), db::Step::Done) << "case " << i << ": " << insert.errorMessage();
        EXPECT_EQ(insert.changes(), 1);
    }
    ASSERT_EQ(sqlite3_close(db), SQLITE_OK);
    db = nullptr;

    // The file is encrypted: without the key it is no database.
    sqlite3* unkeyed = connect(false);
    ASSERT_NE(unkeyed, nullptr);
    db::Statement blind(unkeyed, "SELECT count(*) FROM t");
    EXPECT_TRUE(db::isDamageCode(blind.resultCode())) << blind.resultCode();
    blind = db::Statement();
    sqlite3_close(unkeyed);

    db = connect();
    ASSERT_NE(db, nullptr);
    for (size_t i = 0; i < cases.size(); ++i) {
        db::Statement select(db, "SELECT v, typeof(v) FROM t WHERE k=?");
        ASSERT_TRUE(select.bindInt(1, static_cast<int>(i)));
        ASSERT_EQ(select.step(), db::Step::Row) << "case " << i << ": " << select.errorMessage();
        EXPECT_EQ(select.columnText(1), cases[i].type) << "case " << i;
        cases[i].check(select);
        EXPECT_EQ(select.step(), db::Step::Done);
    }
}

// A bind that fails (no such parameter, or nothing prepared) is reported and sticks: the statement does
// not run with the parameter left unbound, so nothing is written, until reset() and a good bind.
TEST_F(StatementTest, AFailedBindKeepsTheStatementFromRunning) {
    for (int badIndex : {0, 3, -1}) {
        db::Statement insert(db, "INSERT INTO t (k, v) VALUES (?, ?)");
        ASSERT_TRUE(insert.isPrepared());
        EXPECT_FALSE(insert.bindText(badIndex, "lost")) << badIndex;
        EXPECT_TRUE(insert.bindInt(1, 1)) << "a later good bind still binds";
        EXPECT_TRUE(insert.bindText(2, "kept"));
        EXPECT_EQ(insert.resultCode(), SQLITE_RANGE) << badIndex;
        EXPECT_FALSE(insert.errorMessage().empty());
        EXPECT_EQ(insert.step(), db::Step::Error) << badIndex;
        EXPECT_FALSE(insert.run());
        EXPECT_EQ(types(db), "") << "a half-bound statement ran";
    }

    db::Statement insert(db, "INSERT INTO t (k, v) VALUES (?, ?)");
    EXPECT_FALSE(insert.bindInt(3, 1));
    ASSERT_TRUE(insert.reset());
    EXPECT_FALSE(insert.failed());
    EXPECT_TRUE(insert.bindInt(1, 5) && insert.bindText(2, "v"));
    EXPECT_TRUE(insert.run()) << insert.errorMessage();
    EXPECT_EQ(types(db), "5:text");
}

// SQL that does not prepare, no connection, and no statement at all: every call fails quietly and the
// code says why; SQL without a statement in it runs to Done.
TEST_F(StatementTest, StatementsThatDoNotPrepareFailEveryCall) {
    db::Statement bad(db, "SELEC 1");
    db::Statement noConnection(nullptr, "SELECT 1");
    db::Statement nothing;
    struct Case {
        const char* name;
        db::Statement* st;
        int code;
    };
    for (const Case& c :
         {Case{"bad SQL", &bad, SQLITE_ERROR}, Case{"no connection", &noConnection, SQLITE_MISUSE},
          Case{"default", &nothing, SQLITE_MISUSE}}) {
        EXPECT_FALSE(c.st->isPrepared()) << c.name;
        EXPECT_EQ(c.st->resultCode(), c.code) << c.name;
        EXPECT_FALSE(c.st->bindInt(1, 1)) << c.name;
        EXPECT_EQ(c.st->step(), db::Step::Error) << c.name;
        EXPECT_FALSE(c.st->reset()) << c.name;
        EXPECT_STREQ(c.st->sql(), "") << c.name;
        EXPECT_EQ(c.st->columnCount(), 0) << c.name;
        EXPECT_EQ(c.st->columnText(0), "") << c.name;
        EXPECT_TRUE(c.st->columnIsNull(0)) << c.name;
    }
    EXPECT_NE(bad.errorMessage().find("syntax error"), std::string::npos) << bad.errorMessage();

    db::Statement empty(db, "  -- only a comment");
    EXPECT_FALSE(empty.failed());
    EXPECT_EQ(empty.step(), db::Step::Done);
}

// Another connection holds the write lock. A busy step is tried again (here the lock is freed during the
// first wait, and the second try writes), and one that stays busy fails as busy after kBusyAttempts
// tries. The failure sticks even once the lock is gone, until reset().
TEST_F(StatementTest, ABusyStepIsTriedAgainThenReportedBusy) {
    sqlite3* other = connect();
    ASSERT_NE(other, nullptr);
    struct Waits {
        int count = 0;
        sqlite3* holder = nullptr;  // committed on the first wait when set
    } waits;
    sqlite3_busy_handler(
        db,
        [](void* data, int) {
            auto* w = static_cast<Waits*>(data);
            if (++w->count == 1 && w->holder) exec(w->holder, "COMMIT");
            return 0;  // no waiting inside SQLite: the statement's own tries are counted
        },
        &waits);

    ASSERT_EQ(exec(other, "BEGIN IMMEDIATE"), SQLITE_OK);
    waits.holder = other;
    {
        db::Statement insert(db, "INSERT INTO t (k, v) VALUES (1, 'after one wait')");
        EXPECT_EQ(insert.step(), db::Step::Done) << insert.errorMessage();
    }
    EXPECT_EQ(waits.count, 1);
    EXPECT_EQ(types(db), "1:text");

    ASSERT_EQ(exec(other, "BEGIN IMMEDIATE"), SQLITE_OK);
    waits = Waits();
    db::Statement insert(db, "INSERT INTO t (k, v) VALUES (2, 'never')");
    EXPECT_EQ(insert.step(), db::Step::Error);
    EXPECT_TRUE(db::isBusyCode(insert.resultCode())) << insert.resultCode();
    EXPECT_EQ(waits.count, db::Statement::kBusyAttempts);

    ASSERT_EQ(exec(other, "COMMIT"), SQLITE_OK);
    EXPECT_EQ(insert.step(), db::Step::Error) << "a failed statement ran again without reset()";
    EXPECT_EQ(waits.count, db::Statement::kBusyAttempts);
    ASSERT_TRUE(insert.reset());
    EXPECT_EQ(insert.step(), db::Step::Done) << insert.errorMessage();
    EXPECT_EQ(types(db), "1:text 2:text");
    EXPECT_EQ(sqlite3_close(other), SQLITE_OK);
}

// The owner never finalizes by hand: a statement left in the middle of its rows is finalized by its
// destructor (its read lock goes with it), a move hands the handle over, and a move assignment finalizes
// the statement it replaces. TearDown's close fails if any handle was leaked, and ASan catches a double
// finalize.
TEST_F(StatementTest, TheOwnerFinalizesExactlyOnce) {
    ASSERT_EQ(exec(db, "INSERT INTO t (k, v) VALUES (1, 'a'), (2, 'b')"), SQLITE_OK);
    sqlite3* other = connect();
    ASSERT_NE(other, nullptr);
    {
        db::Statement reading(db, "SELECT v FROM t");
        ASSERT_EQ(reading.step(), db::Step::Row);
        EXPECT_EQ(openStatements(db), 1);
        EXPECT_EQ(exec(other, "INSERT INTO t (k, v) VALUES (3, 'c')"), SQLITE_BUSY) << "no read lock held";
    }
    EXPECT_EQ(openStatements(db), 0);
    EXPECT_EQ(exec(other, "INSERT INTO t (k, v) VALUES (3, 'c')"), SQLITE_OK);
    EXPECT_EQ(sqlite3_close(other), SQLITE_OK);

    db::Statement first(db, "SELECT v FROM t WHERE k=1");
    db::Statement moved(std::move(first));
    EXPECT_FALSE(first.isPrepared());
    EXPECT_EQ(first.step(), db::Step::Error);
    ASSERT_EQ(moved.step(), db::Step::Row);
    EXPECT_EQ(moved.columnText(0), "a");

    db::Statement replaced(db, "SELECT v FROM t WHERE k=2");
    EXPECT_EQ(openStatements(db), 2);
    replaced = std::move(moved);
    EXPECT_EQ(openStatements(db), 1);
    EXPECT_EQ(replaced.columnText(0), "a") << "the moved statement keeps its place in its rows";
    db::Statement& alias = replaced;
    replaced = std::move(alias);
    EXPECT_TRUE(replaced.isPrepared()) << "a move onto itself finalized it";
}

// Copying rows with bindColumn, one statement reset for each row, as a salvage copy does: every value
// keeps its type, NULL included.
TEST_F(StatementTest, BindColumnCopiesRowsKeepingEachValueAsItIs) {
    ASSERT_EQ(exec(db, "INSERT INTO t (k, v) VALUES (1, 7), (2, 1.5), (3, 'x'), (4, x'00ff'), (5, NULL)"),
              SQLITE_OK);
    ASSERT_EQ(exec(db, "CREATE TABLE copy (k INTEGER PRIMARY KEY, v)"), SQLITE_OK);
    db::Statement read(db, "SELECT k, v FROM t");
    db::Statement write(db, "INSERT INTO copy (k, v) VALUES (?, ?)");
    int copied = 0;
    while (read.step() == db::Step::Row) {
        ASSERT_TRUE(write.bindColumn(1, read, 0) && write.bindColumn(2, read, 1)) << write.errorMessage();
        ASSERT_EQ(write.step(), db::Step::Done) << write.errorMessage();
        ASSERT_TRUE(write.reset());
        ++copied;
    }
    EXPECT_FALSE(read.failed());
    EXPECT_EQ(copied, 5);
    db::Statement same(db,
                       "SELECT count(*) FROM t JOIN copy USING (k) WHERE t.v IS copy.v AND typeof(t.v) = "
                       "typeof(copy.v)");
    ASSERT_EQ(same.step(), db::Step::Row);
    EXPECT_EQ(same.columnInt(0), 5);
}

}  // namespace

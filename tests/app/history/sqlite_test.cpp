#include "app/history/sqlite.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <limits>

#include "tests/support/test_support.h"

namespace avrine::sqlite::test_sqlite {
namespace {

class SqliteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(db.open(dir / "t.sqlite"), SQLITE_OK);
    ASSERT_TRUE(db.exec("CREATE TABLE t (k INTEGER PRIMARY KEY, v);"));
  }
  test::TempDir dir;
  Database db;
};

TEST_F(SqliteTest, ValuesBindByPositionAndReadBackUnchanged) {
  const std::string hostile = "x'); DROP TABLE t; --\n\"quoted\" ünïcode";
  struct Row {
    const char* name;
    Value value;
    const char* type;  // SQLite's storage class
  };
  const Row rows[] = {
      {"absent", std::optional<int>(), "null"},
      {"true", true, "integer"},
      {"false", false, "integer"},
      {"largest integer", std::numeric_limits<std::int64_t>::max(), "integer"},
      {"smallest integer", std::numeric_limits<std::int64_t>::min(), "integer"},
      {"present optional", std::optional<std::int64_t>(42), "integer"},
      {"real", 0.1, "real"},
      {"text", hostile, "text"},
  };
  int key = 0;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Statement insert(db, "INSERT INTO t (k, v) VALUES (?, ?)");
    ASSERT_TRUE(insert.ok());
    ASSERT_TRUE(insert.bindAll({++key, row.value}));
    ASSERT_EQ(insert.step(), SQLITE_DONE);

    Statement read(db, "SELECT typeof(v), v FROM t WHERE k = ?");
    read.bindAll({key});
    ASSERT_EQ(read.step(), SQLITE_ROW);
    EXPECT_EQ(read.textAt(0), row.type);
    std::visit(
        [&](const auto& v) {
          using T = std::decay_t<decltype(v)>;
          if constexpr (std::is_same_v<T, std::monostate>) {
            EXPECT_TRUE(read.isNull(1));
          }
          if constexpr (std::is_same_v<T, std::int64_t>) {
            EXPECT_EQ(read.int64At(1), v);
          }
          if constexpr (std::is_same_v<T, double>) {
            EXPECT_EQ(read.doubleAt(1), v);
          }
          if constexpr (std::is_same_v<T, std::string>) {
            EXPECT_EQ(read.textAt(1), v);
          }
        },
        row.value.storage());
  }
  Statement count(db, "SELECT COUNT(*) FROM t");
  ASSERT_EQ(count.step(), SQLITE_ROW);
  EXPECT_EQ(count.int64At(0), key);
}

TEST_F(SqliteTest, NumbersReadWithOneTypeCheckAsSqliteConvertsThem) {
  struct Case {
    const char* sql;  // the value
    bool present;
    double real;
    std::int64_t whole;
  };
  const Case cases[] = {
      {"NULL", false, 0, 0},
      {"9007199254740993", true, 9007199254740992.0, 9007199254740993},  // the integer exact, its double rounded
      {"-2.75", true, -2.75, -2},
      {"0", true, 0, 0},
      {"1e300", true, 1e300, std::numeric_limits<std::int64_t>::max()},
      {"-1e300", true, -1e300, std::numeric_limits<std::int64_t>::min()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sql);
    Statement s(db, std::string("SELECT ") + c.sql);
    ASSERT_EQ(s.step(), SQLITE_ROW);
    double real = -1;
    std::int64_t whole = -1;
    EXPECT_EQ(s.numberAt(0, real, whole), c.present);
    if (c.present) {
      EXPECT_EQ(real, c.real);
      EXPECT_EQ(whole, c.whole);
    }
  }
}

TEST_F(SqliteTest, BadStatementsReportThroughTheConnection) {
  Statement bad(db, "SELECT v FROM nowhere");
  EXPECT_FALSE(bad.ok());
  EXPECT_NE(db.errorMessage().find("no such table"), std::string::npos) << db.errorMessage();

  std::string error;
  EXPECT_FALSE(db.exec("INSERT INTO nowhere VALUES (1);", &error));
  EXPECT_NE(error.find("no such table"), std::string::npos);
}

// A statement asked for again on the same connection is the one prepared the first time, found by its
// text; a statement left reset starts afresh, with nothing bound; closing (or opening anew) lets them go.
TEST_F(SqliteTest, KeptStatementsArePreparedOncePerConnectionAndStartAfresh) {
  ASSERT_TRUE(db.exec("INSERT INTO t VALUES (1, 'a'), (2, 'b'), (3, 'c');"));
  const std::string text = "SELECT v FROM t WHERE k >= ? ORDER BY k";
  Statement* s = db.kept(text);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(db.kept(std::string(text)), s) << "found by the text, not by where it lies";
  EXPECT_NE(db.kept("SELECT k FROM t"), s);

  // Read part of the way, then reset: the next use starts at the first row, its value bound anew.
  ASSERT_TRUE(s->bindAll({2}));
  ASSERT_EQ(s->step(), SQLITE_ROW);
  EXPECT_EQ(s->textAt(0), "b");
  s->reset();
  EXPECT_FALSE(db.inTransaction());
  ASSERT_EQ(db.kept(text), s);
  ASSERT_EQ(s->step(), SQLITE_DONE) << "nothing bound: k >= NULL finds no row";
  s->reset();
  ASSERT_TRUE(s->bindAll({1}));
  std::string all;
  while (s->step() == SQLITE_ROW) all += s->textAt(0);
  EXPECT_EQ(all, "abc");
  s->reset();

  // A kept statement sees what was written after it was prepared, and writes through it are kept too.
  Statement* insert = db.kept("INSERT INTO t VALUES (?, ?)");
  ASSERT_NE(insert, nullptr);
  ASSERT_TRUE(insert->bindAll({4, "d"}));
  EXPECT_EQ(insert->step(), SQLITE_DONE);
  insert->reset();
  ASSERT_TRUE(s->bindAll({4}));
  ASSERT_EQ(s->step(), SQLITE_ROW);
  EXPECT_EQ(s->textAt(0), "d");
  s->reset();

  // Text that does not prepare is not kept; asked again, it fails again.
  EXPECT_EQ(db.kept("SELECT nothing FROM nowhere"), nullptr);
  EXPECT_EQ(db.kept("SELECT nothing FROM nowhere"), nullptr);

  // Moved with the connection; gone with it (a closed connection keeps none and prepares none).
  Database moved = std::move(db);
  EXPECT_EQ(moved.kept(text), s);
  moved.close();
  EXPECT_EQ(moved.kept(text), nullptr);
  ASSERT_EQ(moved.open(dir / "t.sqlite"), SQLITE_OK);
  Statement* again = moved.kept(text);
  ASSERT_NE(again, nullptr);
  ASSERT_TRUE(again->bindAll({4}));
  ASSERT_EQ(again->step(), SQLITE_ROW);
  EXPECT_EQ(again->textAt(0), "d");
  again->reset();
}

TEST_F(SqliteTest, TransactionThatIsNotCommittedRollsBack) {
  {
    Transaction tx(db);
    ASSERT_TRUE(tx.began());
    ASSERT_TRUE(db.exec("INSERT INTO t VALUES (1, 'a');"));
  }
  EXPECT_FALSE(db.inTransaction());
  Statement count(db, "SELECT COUNT(*) FROM t");
  ASSERT_EQ(count.step(), SQLITE_ROW);
  EXPECT_EQ(count.int64At(0), 0);
}

TEST_F(SqliteTest, FailedCommitDoesNotLeaveTheTransactionOpen) {
  // A deferred foreign key fails only at COMMIT, which then leaves the transaction open.
  ASSERT_TRUE(
      db.exec("PRAGMA foreign_keys = ON;"
              "CREATE TABLE parent (id INTEGER PRIMARY KEY);"
              "CREATE TABLE child (pid INTEGER REFERENCES parent(id) DEFERRABLE INITIALLY DEFERRED);"));
  {
    Transaction tx(db);
    ASSERT_TRUE(db.exec("INSERT INTO child VALUES (7);"));
    EXPECT_FALSE(tx.commit());
    EXPECT_NE(tx.error().find("FOREIGN KEY"), std::string::npos);
  }
  EXPECT_FALSE(db.inTransaction());
  // Later statements commit on their own instead of joining a transaction that never ends.
  ASSERT_TRUE(db.exec("INSERT INTO t VALUES (1, 'kept');"));
  Database other;
  ASSERT_EQ(other.open(dir / "t.sqlite"), SQLITE_OK);
  Statement read(other, "SELECT (SELECT COUNT(*) FROM t), (SELECT COUNT(*) FROM child)");
  ASSERT_EQ(read.step(), SQLITE_ROW);
  EXPECT_EQ(read.int64At(0), 1);
  EXPECT_EQ(read.int64At(1), 0);
}

}  // namespace
}  // namespace avrine::sqlite::test_sqlite

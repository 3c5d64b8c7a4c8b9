#pragma once

// A thin RAII layer over the SQLite C API: one connection, prepared statements with positional
// parameters, and a transaction guard. Values only ever reach SQL through binds; this layer never
// builds SQL text.

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

struct sqlite3;
struct sqlite3_stmt;

namespace avrine::sqlite {

class Statement;

// One value for a positional parameter. An absent optional binds NULL, a Boolean binds 0 or 1.
class Value {
 public:
  using Storage = std::variant<std::monostate, std::int64_t, double, std::string>;

  Value() = default;
  Value(std::nullopt_t) {}
  Value(bool b) : v_(std::int64_t{b ? 1 : 0}) {}
  Value(int i) : v_(std::int64_t{i}) {}
  Value(long i) : v_(std::int64_t{i}) {}
  Value(long long i) : v_(static_cast<std::int64_t>(i)) {}
  Value(double d) : v_(d) {}
  Value(std::string s) : v_(std::move(s)) {}
  Value(const char* s) : v_(std::string(s)) {}
  template <class T>
  Value(const std::optional<T>& o) {
    if (o) *this = Value(*o);
  }

  const Storage& storage() const { return v_; }
  bool isNull() const { return std::holds_alternative<std::monostate>(v_); }

 private:
  Storage v_;
};

// One connection, for one thread at a time (SQLite does not lock it around each call). Closed when
// destroyed. Move-only.
class Database {
 public:
  Database();
  ~Database();
  Database(Database&& o) noexcept;
  Database& operator=(Database&& o) noexcept;
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  // Opens `path` read-write, creating it when missing, or only for reading (then a missing file is not
  // created). Returns SQLITE_OK or the failure's result code; on failure nothing stays open.
  int open(const std::filesystem::path& path, bool readOnly = false);
  void close();
  bool isOpen() const { return db_ != nullptr; }

  void setBusyTimeout(int milliseconds);

  // Runs one or more statements without parameters. On failure fills `error` with SQLite's
  // message ("?" when it gave none).
  bool exec(const std::string& sql, std::string* error = nullptr);

  int errorCode() const;
  std::string errorMessage() const;
  // True while a transaction is open on this connection.
  bool inTransaction() const;

  sqlite3* handle() const { return db_; }

  // The statement of `sql` on this connection, prepared at its first use and kept until the connection
  // closes: a read made again and again is compiled once. Null when it does not prepare (nothing is kept
  // then). Whoever steps it leaves it reset, so that it holds no read of the file open and the next use
  // starts afresh; one use at a time.
  Statement* kept(std::string_view sql);

 private:
  struct Kept;
  sqlite3* db_ = nullptr;
  std::unique_ptr<Kept> kept_;  // finalized before the connection closes
};

// One prepared statement, finalized when destroyed. Parameters are 1-based, columns 0-based.
class Statement {
 public:
  Statement(Database& db, std::string_view sql);
  ~Statement();
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  bool ok() const { return stmt_ != nullptr; }

  bool bind(int index, const Value& value);
  // Binds the values to parameters 1, 2, 3… in order.
  bool bindAll(std::span<const Value> values);
  bool bindAll(std::initializer_list<Value> values) { return bindAll(std::span(values.begin(), values.size())); }

  // SQLITE_ROW, SQLITE_DONE or an error code.
  int step();
  // Back to the start with no values bound.
  void reset();
  // Back to the start, the values left bound: for a statement whose every parameter is bound before each run.
  void rewind();

  int columnCount() const;
  std::string columnName(int column) const;
  bool isNull(int column) const;
  // SQLITE_INTEGER, SQLITE_FLOAT, SQLITE_TEXT, SQLITE_BLOB or SQLITE_NULL.
  int typeAt(int column) const;
  // A number read with one type check: false for NULL; otherwise the value as a double and as an integer
  // (an integer exactly, a real truncated as SQLite converts it).
  bool numberAt(int column, double& real, std::int64_t& whole) const;
  // Whether the value's storage class is TEXT (not a number rendered as text).
  bool isText(int column) const;
  std::int64_t int64At(int column) const;
  double doubleAt(int column) const;
  std::string textAt(int column) const;
  // The text without a copy, valid until the next step or reset; none for NULL.
  std::optional<std::string_view> textViewAt(int column) const;
  std::optional<std::int64_t> optionalInt64(int column) const;
  std::optional<double> optionalDouble(int column) const;
  std::optional<std::string> optionalText(int column) const;

 private:
  sqlite3_stmt* stmt_ = nullptr;
};

// "BEGIN;" on construction. commit() runs "COMMIT;"; a transaction still open when the guard goes
// (never committed, or a COMMIT that failed) is rolled back, so the connection never stays inside a
// transaction that later statements would silently join.
class Transaction {
 public:
  explicit Transaction(Database& db);
  ~Transaction();
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;

  bool began() const { return began_; }
  bool commit();
  // SQLite's message for a failed BEGIN or COMMIT.
  const std::string& error() const { return error_; }

 private:
  Database& db_;
  bool began_ = false;
  std::string error_;
};

}  // namespace avrine::sqlite

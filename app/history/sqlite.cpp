/*
 * Owns SQLite's C handles through C++ objects: a connection, its prepared statements and a scoped
 * transaction. The connection compiles each SQL text once and lends the statement out, so a caller
 * binds from index 1, steps, reads columns from index 0 while a row is there, and resets before
 * the text is used again. Lent statements end with the connection that made them. Failures come
 * back as result codes, false or null, with the text in the connection's last error message.
 */
#include "app/history/sqlite.h"

#include <sqlite3.h>

#include <limits>
#include <string>
#include <unordered_map>
#include <utility>

namespace avrine::sqlite {

struct Database::Kept {
  // Found by the text without copying it.
  struct Hash {
    using is_transparent = void;
    // A string and a view of the same characters hash alike, so a view finds the stored key.
    std::size_t operator()(std::string_view sql) const { return std::hash<std::string_view>{}(sql); }
  };
  // Held by pointer, so the statements lent out keep their address while the map grows or the
  // connection moves.
  std::unordered_map<std::string, std::unique_ptr<Statement>, Hash, std::equal_to<>> statements;
};

Database::Database() = default;
Database::~Database() { close(); }

// The source is left with a null handle, so its destructor closes nothing.
Database::Database(Database&& o) noexcept : db_(std::exchange(o.db_, nullptr)), kept_(std::move(o.kept_)) {}

Database& Database::operator=(Database&& o) noexcept {
  if (this != &o) {
    close();
    db_ = std::exchange(o.db_, nullptr);
    kept_ = std::move(o.kept_);
  }
  return *this;
}

// Closes the earlier connection first, so its lent statements are gone even when this open fails;
// after a failure there is no connection. Read-only never creates the file.
int Database::open(const std::filesystem::path& path, bool readOnly) {
  close();
  sqlite3* db = nullptr;
  // A connection is only ever used by one thread at a time (the store's own thread), so SQLite need not
  // lock it around every call: in its serialized mode the lock around each column read cost as much as
  // the reading itself.
  const int flags = readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
  const int rc = sqlite3_open_v2(path.c_str(), &db, flags | SQLITE_OPEN_NOMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    sqlite3_close_v2(db);  // SQLite may hand back a handle even when the open failed
    return rc;
  }
  db_ = db;
  return SQLITE_OK;
}

void Database::close() {
  // Statements first: a connection with statements left is only closed once they are all finalized.
  kept_.reset();
  if (db_) sqlite3_close_v2(std::exchange(db_, nullptr));
}

// Null without a connection or when the text does not compile. A failure is not remembered, so the
// same text can succeed later, say once its table exists. Equal texts share one statement, so its
// users must take turns.
Statement* Database::kept(std::string_view sql) {
  if (!db_) return nullptr;
  if (!kept_) kept_ = std::make_unique<Kept>();
  auto& statements = kept_->statements;
  if (const auto it = statements.find(sql); it != statements.end()) return it->second.get();
  auto stmt = std::make_unique<Statement>(*this, sql);
  if (!stmt->ok()) return nullptr;
  return statements.emplace(std::string(sql), std::move(stmt)).first->second.get();
}

void Database::setBusyTimeout(int milliseconds) {
  if (db_) sqlite3_busy_timeout(db_, milliseconds);
}

bool Database::exec(const std::string& sql, std::string* error) {
  char* message = nullptr;
  const int rc = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &message);
  if (rc == SQLITE_OK) return true;
  // SQLite may give no text; what it gives is its own allocation, freed below, where null is
  // accepted.
  if (error) *error = message ? message : "?";
  sqlite3_free(message);
  return false;
}

int Database::errorCode() const { return db_ ? sqlite3_errcode(db_) : SQLITE_MISUSE; }

std::string Database::errorMessage() const {
  const char* m = db_ ? sqlite3_errmsg(db_) : nullptr;
  return m ? m : "?";
}

bool Database::inTransaction() const { return db_ && sqlite3_get_autocommit(db_) == 0; }

// Takes the length, so the text needs no terminator. Only the first statement in it is compiled.
Statement::Statement(Database& db, std::string_view sql) {
  if (sqlite3_prepare_v2(db.handle(), sql.data(), static_cast<int>(sql.size()), &stmt_, nullptr) != SQLITE_OK) {
    sqlite3_finalize(stmt_);
    stmt_ = nullptr;
  }
}

Statement::~Statement() { sqlite3_finalize(stmt_); }

bool Statement::bind(int index, const Value& value) {
  struct Binder {
    sqlite3_stmt* s;
    int i;
    int operator()(std::monostate) const { return sqlite3_bind_null(s, i); }
    int operator()(std::int64_t v) const { return sqlite3_bind_int64(s, i, v); }
    int operator()(double v) const { return sqlite3_bind_double(s, i, v); }
    int operator()(const std::string& v) const {
      // SQLITE_TRANSIENT makes SQLite copy the text, so the value may be gone before the step.
      return sqlite3_bind_text64(s, i, v.data(), v.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    }
  };
  return std::visit(Binder{stmt_, index}, value.storage()) == SQLITE_OK;
}

bool Statement::bindAll(std::span<const Value> values) {
  bool ok = true;
  int index = 1;
  // Binds before looking at `ok`, so one failure does not skip the values after it.
  for (const auto& v : values) ok = bind(index++, v) && ok;
  return ok;
}

int Statement::step() { return sqlite3_step(stmt_); }

// Bindings survive sqlite3_reset; without clearing them, a parameter left unbound next time would
// reuse the old value.
void Statement::reset() {
  sqlite3_reset(stmt_);
  sqlite3_clear_bindings(stmt_);
}

// Keeps the bindings, to run again with the same values.
void Statement::rewind() { sqlite3_reset(stmt_); }

int Statement::columnCount() const { return sqlite3_column_count(stmt_); }

std::string Statement::columnName(int column) const {
  const char* name = sqlite3_column_name(stmt_, column);
  return name ? name : "";
}

bool Statement::isNull(int column) const { return sqlite3_column_type(stmt_, column) == SQLITE_NULL; }

int Statement::typeAt(int column) const { return sqlite3_column_type(stmt_, column); }

// False for null, with both outputs left as they were. Text goes through SQLite's conversion:
// "12abc" gives 12.
bool Statement::numberAt(int column, double& real, std::int64_t& whole) const {
  // One call into the statement per column; the value's own accessors only read what it holds.
  sqlite3_value* value = sqlite3_column_value(stmt_, column);
  switch (sqlite3_value_type(value)) {
    case SQLITE_NULL: return false;
    case SQLITE_INTEGER:
      whole = sqlite3_value_int64(value);
      real = static_cast<double>(whole);
      return true;
    default:
      // Casting a double outside the integer range is undefined in C++, so the limits are tested
      // first: -2.7 gives -2, 1e19 the maximum. The negated comparison also catches a value that
      // is not a number.
      real = sqlite3_value_double(value);
      // SQLite's own conversion: toward zero, saturating at the integer range.
      whole = !(real > -9.2233720368547758e18) ? std::numeric_limits<std::int64_t>::min()
              : !(real < 9.2233720368547758e18) ? std::numeric_limits<std::int64_t>::max()
                                                 : static_cast<std::int64_t>(real);
      return true;
  }
}

bool Statement::isText(int column) const { return sqlite3_column_type(stmt_, column) == SQLITE_TEXT; }

std::int64_t Statement::int64At(int column) const { return sqlite3_column_int64(stmt_, column); }

double Statement::doubleAt(int column) const { return sqlite3_column_double(stmt_, column); }

std::string Statement::textAt(int column) const {
  // The text comes before its length: fetching it may convert the value, and the byte count must
  // be that of the result.
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
  if (!text) return {};
  return std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column)));
}

// The view points into SQLite's memory and ends with the next step, reset or conversion of this
// column.
std::optional<std::string_view> Statement::textViewAt(int column) const {
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
  if (!text) return std::nullopt;
  return std::string_view(text, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column)));
}

// One call into the statement per column, as in numberAt: the type and the value come from the value.
std::optional<std::int64_t> Statement::optionalInt64(int column) const {
  sqlite3_value* value = sqlite3_column_value(stmt_, column);
  if (sqlite3_value_type(value) == SQLITE_NULL) return std::nullopt;
  return sqlite3_value_int64(value);
}

std::optional<double> Statement::optionalDouble(int column) const {
  sqlite3_value* value = sqlite3_column_value(stmt_, column);
  if (sqlite3_value_type(value) == SQLITE_NULL) return std::nullopt;
  return sqlite3_value_double(value);
}

std::optional<std::string> Statement::optionalText(int column) const {
  if (isNull(column)) return std::nullopt;
  return textAt(column);
}

// A plain BEGIN takes no lock yet, so a busy file shows up only at a later statement. Inside an
// open transaction it fails, and `began_` stays false.
Transaction::Transaction(Database& db) : db_(db) { began_ = db_.exec("BEGIN;", &error_); }

bool Transaction::commit() { return db_.exec("COMMIT;", &error_); }

Transaction::~Transaction() {
  // Rolls back only what this object began, and only while it is still open: a commit, or SQLite's
  // own rollback after a serious error, has already ended it. A commit that failed as busy leaves
  // it open and ends here.
  if (began_ && db_.inTransaction()) db_.exec("ROLLBACK;");
}

}  // namespace avrine::sqlite

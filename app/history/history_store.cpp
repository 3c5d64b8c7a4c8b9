#include "app/history/history_store.h"

#include <pwd.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <system_error>
#include <utility>

#include "app/history/history_schema.h"
#include "platform/files/regular_file.h"
#include "shared/calendar/calendar.h"
#include "shared/core/logger.h"

namespace avrine {

namespace {

const Logger& historyLog() { return Logger::app(); }

// Why the file at `db` belongs to a newer release: a higher schema version. None when it is this release's
// or older. Tables, columns, indexes, views and triggers of the user's own at this release's version are
// the user's business: the file stays this release's.
std::optional<std::string> newerReleaseFile(sqlite::Database& db) {
  int version = 0;
  {
    sqlite::Statement read(db, "PRAGMA user_version");
    if (!read.ok() || read.step() != SQLITE_ROW) return std::nullopt;
    version = static_cast<int>(read.int64At(0));
  }
  if (version > history_sql::kSchemaVersion)
    return "schema version " + std::to_string(version) + ", newer than this release's " +
           std::to_string(history_sql::kSchemaVersion);
  return std::nullopt;
}

// A column as SQLite describes it: name, declared type, NOT NULL, default and place in the row key.
using ColumnDefinitions = std::vector<std::string>;

ColumnDefinitions definitionsOf(sqlite::Database& db, const std::string& table) {
  ColumnDefinitions out;
  sqlite::Statement read(db,
                         "SELECT name || '|' || type || '|' || \"notnull\" || '|' || IFNULL(dflt_value, '') || '|' || pk "
                         "FROM pragma_table_info(?1)");
  if (!read.ok() || !read.bindAll({table})) return out;
  while (read.step() == SQLITE_ROW) out.push_back(read.textAt(0));
  return out;
}

// The tables after each schema step: [0] after step 1, and so on.
const std::vector<std::map<std::string, ColumnDefinitions>>& tablesAfterEachStep() {
  static const std::vector<std::map<std::string, ColumnDefinitions>> steps = [] {
    std::vector<std::map<std::string, ColumnDefinitions>> out;
    sqlite::Database reference;
    if (reference.open(":memory:") != SQLITE_OK) return out;
    for (const char* step : history_sql::kMigrationSteps) {
      if (!reference.exec(step)) return out;
      std::vector<std::string> names;
      sqlite::Statement read(reference, "SELECT name FROM sqlite_master WHERE type = 'table'");
      while (read.ok() && read.step() == SQLITE_ROW) names.push_back(read.textAt(0));
      std::map<std::string, ColumnDefinitions> tables;
      for (const auto& name : names) tables[name] = definitionsOf(reference, name);
      out.push_back(std::move(tables));
    }
    return out;
  }();
  return steps;
}

// Every table of the current schema with its columns in order, as the migration steps make them on a new
// file. A file that claims the current version must have at least these; more columns, tables or indexes
// are left to whoever made them.
using TableColumns = std::map<std::string, std::vector<std::string>>;

std::vector<std::string> columnsOf(sqlite::Database& db, const std::string& table) {
  std::vector<std::string> out;
  sqlite::Statement read(db, "SELECT name FROM pragma_table_info(?1)");
  if (!read.ok() || !read.bindAll({table})) return out;
  while (read.step() == SQLITE_ROW) out.push_back(read.textAt(0));
  return out;
}

const TableColumns& expectedTables() {
  static const TableColumns tables = [] {
    TableColumns out;
    if (tablesAfterEachStep().empty()) return out;
    for (const auto& [table, columns] : tablesAfterEachStep().back())
      for (const auto& column : columns) out[table].push_back(column.substr(0, column.find('|')));
    return out;
  }();
  return tables;
}

// What a file without a schema version holds of the history's tables.
struct Unversioned {
  int version = 0;                     // the step its tables show; 0 when it holds none of them
  std::optional<std::string> unknown;  // when its tables are those of no step: one that is not, or is missing
};

// A history dumped and restored by hand (an SQL dump keeps no version) holds the tables of some step with
// version 0, where the first step would fail for good on a table that already exists. The latest step whose
// tables the file holds, each with the step's columns first (more columns after them are the user's), and
// none of a later step's tables, is the file's version.
Unversioned unversionedTables(sqlite::Database& db) {
  const auto& steps = tablesAfterEachStep();
  if (steps.empty()) return {};
  std::map<std::string, ColumnDefinitions> found;
  for (const auto& [name, columns] : steps.back()) {
    auto definitions = definitionsOf(db, name);
    if (!definitions.empty()) found[name] = std::move(definitions);
  }
  if (found.empty()) return {};
  for (int step = static_cast<int>(steps.size()); step >= 1; --step) {
    const auto& tables = steps[step - 1];
    const bool matches = std::all_of(found.begin(), found.end(), [&tables](const auto& table) {
      const auto expected = tables.find(table.first);
      return expected != tables.end() && table.second.size() >= expected->second.size() &&
             std::equal(expected->second.begin(), expected->second.end(), table.second.begin());
    });
    if (matches && found.size() == tables.size()) return {step, std::nullopt};
  }
  // Named by a table of its own making, else by one it lacks.
  const auto& latest = steps.back();
  for (const auto& [name, columns] : found) {
    const auto& expected = latest.at(name);
    if (columns.size() < expected.size() || !std::equal(expected.begin(), expected.end(), columns.begin()))
      return {0, name};
  }
  for (const auto& [name, columns] : latest)
    if (!found.contains(name)) return {0, name};
  return {0, found.begin()->first};
}

// The first table that is missing or lacks a column of the schema's; none when every one is there.
std::optional<std::string> mismatchedTable(sqlite::Database& db) {
  for (const auto& [table, columns] : expectedTables()) {
    const auto found = columnsOf(db, table);
    for (const auto& column : columns)
      if (std::find(found.begin(), found.end(), column) == found.end()) return table;
  }
  return std::nullopt;
}

// History says what the user did and when: only the user may read it. Folders that are missing are made
// private; the database's own folder, the database and its companions are made private when found open.
bool makePrivateFolder(const std::filesystem::path& folder, std::error_code& ec) {
  namespace fs = std::filesystem;
  fs::path built;
  for (const auto& part : folder) {
    built /= part;
    if (fs::exists(built, ec)) continue;
    if (!fs::create_directory(built, ec) && ec) return false;
    fs::permissions(built, fs::perms::owner_all, ec);
    if (ec) return false;
  }
  const auto st = fs::status(folder, ec);
  if (ec) return false;
  if ((st.permissions() & (fs::perms::group_all | fs::perms::others_all)) != fs::perms::none)
    fs::permissions(folder, fs::perms::owner_all, ec);
  ec.clear();  // a folder someone else owns stays as it is; the files in it are still made private
  return true;
}

// True when there was nothing at `file` and it now is an empty file only the user can read.
bool createPrivateFile(const std::filesystem::path& file) {
  return static_cast<bool>(openRegularFile(file, O_RDWR | O_CREAT | O_EXCL, {}, nullptr, 0600));
}

void makePrivateFile(const std::filesystem::path& file) {
  namespace fs = std::filesystem;
  constexpr auto kOpen = fs::perms::group_all | fs::perms::others_all;
  std::error_code ec;
  const auto st = fs::symlink_status(file, ec);
  if (!ec && fs::is_regular_file(st) && (st.permissions() & kOpen) != fs::perms::none)
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write, ec);
}

// A page cache the size of a month of samples, so that the reads of a reload find the pages read before
// instead of asking the system for them again. Pages are taken as they are read.
constexpr const char* kCacheSizeSql = "PRAGMA cache_size=-16384;";

HistoryStore::DayKey dayKeyFrom(std::shared_ptr<cal::SystemDayKeys> keys) {
  return [keys = std::move(keys)](Date d) { return (*keys)(d); };
}

HistoryStore::DayStart dayStartFrom(std::shared_ptr<cal::SystemDayKeys> keys) {
  if (!keys) return dayStartIn();
  return [keys = std::move(keys)](const std::string& key) { return keys->dayStart(key); };
}

}  // namespace

const char* toString(WriteResult r) {
  switch (r) {
    case WriteResult::stored: return "stored";
    case WriteResult::failed: return "failed";
    case WriteResult::unavailable: return "unavailable";
  }
  return "?";
}

HistoryStore::HistoryStore(std::filesystem::path url, RunLoop& main, const Clock& clock, DayKey dayKey,
                           DayStart dayStart)
    : url_(std::move(url)),
      main_(main),
      clock_(clock),
      // The store runs on its own thread, so it names the locale instead of asking the UI's; the key is
      // digits only and follows the system's current time zone.
      systemDayKeys_(dayKey ? nullptr : std::make_shared<cal::SystemDayKeys>()),
      dayKey_(dayKey ? std::move(dayKey) : dayKeyFrom(systemDayKeys_)),
      dayStart_(dayStart ? std::move(dayStart) : dayStartFrom(systemDayKeys_)) {}

HistoryStore::~HistoryStore() = default;

void HistoryStore::recheckZone() {
  if (systemDayKeys_) systemDayKeys_->recheckZone();
}

std::filesystem::path HistoryStore::defaultURL() {
  std::filesystem::path data;
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg == '/') {
    data = xdg;
  } else {
    std::filesystem::path home;
    if (const char* h = std::getenv("HOME"); h && *h) {
      home = h;
    } else if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) {
      home = pw->pw_dir;
    } else {
      // No home folder at all (a stripped-down service account): keep history for this boot only.
      home = std::filesystem::temp_directory_path() / ("avrine-" + std::to_string(getuid()));
    }
    data = home / ".local" / "share";
  }
  return data / "Avrine" / "avrine.sqlite";
}

std::filesystem::path HistoryStore::simulatedMachineFolder() { return defaultURL().parent_path() / "Simulated"; }

sqlite::Database* HistoryStore::db() {
  if (db_) return &*db_;

  std::error_code ec;
  if (url_.has_parent_path() && !readOnly_) makePrivateFolder(url_.parent_path(), ec);
  if (ec) {
    historyLog().error("history folder: " + ec.message());
    return nullptr;
  }

  sqlite::Database conn;
  const int rc = open(conn);
  if (rc == SQLITE_OK) {
    db_ = std::move(conn);
    ++dbGeneration_;
    return &*db_;
  }
  if ((rc == SQLITE_NOTADB || rc == SQLITE_CORRUPT) && !readOnly_) {
    const auto aside = moveAside();
    if (const auto why = std::exchange(unmatched_, std::nullopt))
      historyLog().error("history database: " + url_.string() + " " + *why +
                         (aside ? "; moved aside to " + aside->string() : "; it could not be moved aside"));
    else
      historyLog().error("history database corrupt, moved aside");
    if (open(conn) == SQLITE_OK) {
      db_ = std::move(conn);
      ++dbGeneration_;
    }
    return db_ ? &*db_ : nullptr;
  }
  historyLog().error("history database unavailable (" + std::to_string(rc) + "), will retry");
  return nullptr;
}

sqlite::Database* HistoryStore::laneDb(Lane& lane, std::uint64_t generation) {
  if (lane.db && lane.generation == generation) return &*lane.db;
  lane.db.reset();
  // The executor's connection made and migrated the file: this one only reads it.
  sqlite::Database conn;
  if (const int rc = conn.open(url_, true); rc != SQLITE_OK) {
    historyLog().error("history database: second connection unavailable (" + std::to_string(rc) + ")");
    return nullptr;
  }
  conn.setBusyTimeout(kBusyTimeoutMs);
  // The same page cache as the executor's connection: without it, every reload reads the pages of a
  // month of rows from the system again.
  exec(conn, kCacheSizeSql);
  lane.db = std::move(conn);
  lane.generation = generation;
  return &*lane.db;
}

// The broken file keeps its name plus ".broken-<unix seconds>". Its write-ahead log and shared-memory
// index go with it under the matching names: left behind, they would be paired with the new file.
std::optional<std::filesystem::path> HistoryStore::moveAside() {
  const auto seconds = static_cast<long long>(std::trunc(clock_.now().unix()));
  const std::string from = url_.string();
  const std::string to = from + ".broken-" + std::to_string(seconds);
  std::error_code ec;
  std::filesystem::rename(from, to, ec);
  if (ec) return std::nullopt;
  for (const char* suffix : {"-wal", "-shm", "-journal"}) {
    if (std::filesystem::exists(from + suffix, ec)) std::filesystem::rename(from + suffix, to + suffix, ec);
  }
  return to;
}

int HistoryStore::open(sqlite::Database& out) {
  unmatched_.reset();
  sqlite::Database conn;
  if (readOnly_) {
    if (const int rc = conn.open(url_, true); rc != SQLITE_OK) return rc;
    conn.setBusyTimeout(kBusyTimeoutMs);
  } else {
    // A new file is made private before SQLite sees it; its write-ahead log and index take the database's
    // mode. Files an earlier release made open to others are closed to them.
    if (!createPrivateFile(url_)) makePrivateFile(url_);
    for (const char* suffix : {"-wal", "-shm", "-journal"}) makePrivateFile(url_.string() + suffix);
    if (const int rc = conn.open(url_); rc != SQLITE_OK) return rc;
    conn.setBusyTimeout(kBusyTimeoutMs);
    // A newer release's file is read as it is and never written, not even switched to write-ahead logging:
    // that release may rely on what it holds.
    if (const auto why = newerReleaseFile(conn)) {
      sqlite::Database reader;
      if (const int rc = reader.open(url_, true); rc != SQLITE_OK) return rc;
      reader.setBusyTimeout(kBusyTimeoutMs);
      if (!writesOff_)
        historyLog().notice("history database: " + url_.string() + " is a newer release's (" + *why +
                            "): it is only read, and history is not recorded");
      writesOff_ = true;
      out = std::move(reader);
      return SQLITE_OK;
    }
    int version = 0;
    {
      sqlite::Statement read(conn, "PRAGMA user_version");
      if (read.ok() && read.step() == SQLITE_ROW) version = static_cast<int>(read.int64At(0));
    }
    // Checked before anything is written: a file that is not ours is moved aside as it was found.
    if (version == 0) {
      const Unversioned found = unversionedTables(conn);
      if (found.unknown) {
        unmatched_ = "has no schema version and tables that are not this release's (table " + *found.unknown + ")";
        return SQLITE_CORRUPT;
      }
      if (found.version > 0) {
        if (!exec(conn, "PRAGMA user_version = " + std::to_string(found.version) + ";")) {
          const int rc = conn.errorCode();
          return rc == SQLITE_OK ? SQLITE_ERROR : rc;
        }
        historyLog().notice("history database: " + url_.string() + " had no schema version; its tables are version " +
                            std::to_string(found.version) + "'s, and it is used as such");
      }
    }
    if (!exec(conn, std::string("PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; ") + kCacheSizeSql)) {
      const int rc = conn.errorCode();
      return rc == SQLITE_OK ? SQLITE_ERROR : rc;
    }
    if (const int rc = migrate(conn); rc != SQLITE_OK) return rc;
  }
  int version = 0;
  {
    sqlite::Statement read(conn, "PRAGMA user_version");
    if (read.ok() && read.step() == SQLITE_ROW) version = static_cast<int>(read.int64At(0));
  }
  // A version number is only a claim: a table or column it lacks would fail every write for good.
  if (version <= history_sql::kSchemaVersion) {
    if (auto table = mismatchedTable(conn)) {
      historyLog().error("history database: table " + *table + " does not match schema version " +
                         std::to_string(history_sql::kSchemaVersion));
      return SQLITE_CORRUPT;
    }
  }
  out = std::move(conn);
  return SQLITE_OK;
}

int HistoryStore::migrate(sqlite::Database& db) {
  int version = 0;
  {
    sqlite::Statement read(db, "PRAGMA user_version");
    if (read.ok() && read.step() == SQLITE_ROW) version = static_cast<int>(read.int64At(0));
  }
  for (int step = std::max(version, 0) + 1; step <= history_sql::kSchemaVersion; ++step) {
    const std::string text = std::string("BEGIN; ") + history_sql::kMigrationSteps[step - 1] +
                             " PRAGMA user_version = " + std::to_string(step) + "; COMMIT;";
    if (!exec(db, text)) {
      // Taken before the rollback, which would replace it with its own outcome.
      const int code = db.errorCode();
      if (db.inTransaction()) exec(db, "ROLLBACK;");
      return code == SQLITE_OK ? SQLITE_ERROR : code;
    }
  }
  return SQLITE_OK;
}

bool HistoryStore::exec(sqlite::Database& db, const std::string& sql) {
  std::string error;
  if (db.exec(sql, &error)) return true;
  historyLog().error("sqlite: " + error);
  return false;
}

sqlite::Statement* HistoryStore::prepared(const char* sql) {
  // Found by the text's address first: a write runs several of them per sample.
  if (statementsOf_ != dbGeneration_) {
    statements_.clear();
    statementsOf_ = dbGeneration_;
  }
  auto& found = statements_[sql];
  if (!found) found = db_->kept(sql);
  sqlite::Statement* kept = found;
  if (!kept) {
    statements_.erase(sql);
    historyLog().error("sqlite prepare: " + db_->errorMessage());
  }
  return kept;
}

bool HistoryStore::run(const char* sql, std::span<const sqlite::Value> values) {
  sqlite::Statement* stmt = prepared(sql);
  if (!stmt) return false;
  stmt->bindAll(values);
  const bool done = stmt->step() == SQLITE_DONE;
  if (!done) historyLog().error("sqlite step: " + db_->errorMessage());
  // Rewound at once: a statement left mid-step would hold its read of the file open. Every parameter is
  // bound anew before the next run, so the values need no clearing.
  stmt->rewind();
  return done;
}

void HistoryStore::deliver(Done done, WriteResult result) {
  if (done) main_.post([done = std::move(done), result] { done(result); });
}

}  // namespace avrine

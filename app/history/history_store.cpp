#include "app/history/history_store.h"

#include <pwd.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <system_error>

#include "app/history/history_schema.h"
#include "shared/calendar/calendar.h"
#include "shared/core/logger.h"

namespace avrine {

namespace {

const Logger& historyLog() { return Logger::app(); }

HistoryStore::DayKey userDayKey() {
  // The store runs on its own thread, so it names the locale instead of asking the UI's; the key is
  // digits only and follows the system's current time zone.
  return [](Date d) { return cal::Calendar("en_US_POSIX").dayKey(d); };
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
      dayKey_(dayKey ? std::move(dayKey) : userDayKey()),
      dayStart_(dayStart ? std::move(dayStart) : dayStartIn()) {}

HistoryStore::~HistoryStore() = default;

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

sqlite::Database* HistoryStore::db() {
  if (db_) return &*db_;

  std::error_code ec;
  if (url_.has_parent_path()) std::filesystem::create_directories(url_.parent_path(), ec);
  if (ec) {
    historyLog().error("history folder: " + ec.message());
    return nullptr;
  }

  sqlite::Database conn;
  const int rc = open(conn);
  if (rc == SQLITE_OK) {
    db_ = std::move(conn);
    return &*db_;
  }
  if (rc == SQLITE_NOTADB || rc == SQLITE_CORRUPT) {
    moveAside();
    historyLog().error("history database corrupt, moved aside");
    if (open(conn) == SQLITE_OK) db_ = std::move(conn);
    return db_ ? &*db_ : nullptr;
  }
  historyLog().error("history database unavailable (" + std::to_string(rc) + "), will retry");
  return nullptr;
}

// The broken file keeps its name plus ".broken-<unix seconds>". Its write-ahead log and shared-memory
// index go with it under the matching names: left behind, they would be paired with the new file.
void HistoryStore::moveAside() {
  const auto seconds = static_cast<long long>(std::trunc(clock_.now().unix()));
  const std::string from = url_.string();
  const std::string to = from + ".broken-" + std::to_string(seconds);
  std::error_code ec;
  std::filesystem::rename(from, to, ec);
  if (ec) return;
  for (const char* suffix : {"-wal", "-shm"}) {
    if (std::filesystem::exists(from + suffix, ec)) std::filesystem::rename(from + suffix, to + suffix, ec);
  }
}

int HistoryStore::open(sqlite::Database& out) {
  sqlite::Database conn;
  if (const int rc = conn.open(url_); rc != SQLITE_OK) return rc;
  conn.setBusyTimeout(kBusyTimeoutMs);
  if (!exec(conn, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;")) {
    const int rc = conn.errorCode();
    return rc == SQLITE_OK ? SQLITE_ERROR : rc;
  }
  if (const int rc = migrate(conn); rc != SQLITE_OK) return rc;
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

bool HistoryStore::run(const char* sql, std::initializer_list<sqlite::Value> values) {
  sqlite::Database& db = *db_;
  sqlite::Statement stmt(db, sql);
  if (!stmt.ok()) {
    historyLog().error("sqlite prepare: " + db.errorMessage());
    return false;
  }
  stmt.bindAll(values);
  if (stmt.step() != SQLITE_DONE) {
    historyLog().error("sqlite step: " + db.errorMessage());
    return false;
  }
  return true;
}

void HistoryStore::deliver(Done done, WriteResult result) {
  if (done) main_.post([done = std::move(done), result] { done(result); });
}

}  // namespace avrine

#include <gtest/gtest.h>

#include <cstdlib>

#include "tests/app/history/history_test_support.h"

namespace avrine::test::test_history_open {
namespace {

const std::vector<std::string> kSampleColumns = {
    "ts",       "pct",     "mah",     "max_mah", "design_mah", "mv",      "ma",        "watts",           "charging",
    "external", "gap",     "cpu_pct", "load1",   "temp_c",     "thermal", "low_power", "os_estimate_min", "cpu_temp",
    "gpu_temp", "fan_rpm", "wifi_rx", "wifi_tx", "eth_rx",     "eth_tx"};
const std::vector<std::string> kDailyColumns = {
    "day",         "max_mah", "design_mah",      "cycles",          "min_pct",     "max_pct",
    "pct_minutes", "minutes", "battery_minutes", "above90_minutes", "hot_minutes", "charging_hot_minutes",
    "max_temp"};

// Pins the zone SQLite's 'localtime' uses, for the back-fill of the daily table.
class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const char* tz) {
    if (const char* old = std::getenv("TZ")) old_ = old;
    setenv("TZ", tz, 1);
    tzset();
  }
  ~ScopedTimeZone() {
    if (old_)
      setenv("TZ", old_->c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }

 private:
  std::optional<std::string> old_;
};

class HistoryOpenTest : public HistoryFixture {};

// A database at `path` made by running `sql` on a new file.
void makeFile(const std::filesystem::path& path, const std::string& sql) {
  auto db = openFile(path);
  ASSERT_TRUE(db.exec(sql)) << db.errorMessage();
}

TEST_F(HistoryOpenTest, NothingTouchesTheDiskBeforeTheFirstOperation) {
  makeStore();
  theStore().waitIdle();
  EXPECT_FALSE(std::filesystem::exists(dbPath().parent_path()));
}

TEST_F(HistoryOpenTest, NewInstallationCreatesFolderAndFileAtTheLatestVersion) {
  EXPECT_EQ(prune(clock.now()), WriteResult::stored);

  auto db = openFile(dbPath());
  EXPECT_EQ(scalar(db, "PRAGMA user_version"), 4);
  EXPECT_EQ(columnsOf(db, "sample"), kSampleColumns);
  EXPECT_EQ(columnsOf(db, "daily"), kDailyColumns);
  EXPECT_EQ(columnsOf(db, "app_usage"), (std::vector<std::string>{"ts", "app", "energy_j"}));
  EXPECT_EQ(columnsOf(db, "app_net"), (std::vector<std::string>{"ts", "app", "rx", "tx"}));
  sqlite::Statement mode(db, "PRAGMA journal_mode");
  ASSERT_EQ(mode.step(), SQLITE_ROW);
  EXPECT_EQ(mode.textAt(0), "wal");
  EXPECT_TRUE(sink->lines().empty());
}

// Files left by older releases: built here by running that release's steps, with rows in them.
TEST_F(HistoryOpenTest, OlderVersionsRunOnlyTheMissingStepsAndKeepTheirRows) {
  ScopedTimeZone utc("UTC");
  const long long day1 = 1741219200000;  // 2025-03-06 00:00 UTC
  const long long day2 = day1 + 86400000;
  for (int version = 1; version <= 3; ++version) {
    SCOPED_TRACE("version " + std::to_string(version));
    TempDir here;
    const auto path = here / "avrine.sqlite";
    {
      auto old = openFile(path);
      for (int step = 1; step <= version; ++step) runMigrationStep(old, step);
      // Three samples over two days (one without a charge figure), and one per-app figure.
      for (auto [ts, pct, external, temp] : {std::tuple{day1 + 1000, "0.95", 0, "36"},
                                             {day1 + 61000, "0.5", 1, "20"},
                                             {day2 + 1000, "NULL", 0, "NULL"}}) {
        ASSERT_TRUE(old.exec("INSERT INTO sample (ts, pct, max_mah, design_mah, charging, external, temp_c) VALUES (" +
                             std::to_string(ts) + ", " + pct + ", 4900, 6000, 0, " + std::to_string(external) + ", " +
                             temp + ");"));
      }
      ASSERT_TRUE(old.exec("INSERT INTO app_usage VALUES (" + std::to_string(day1) + ", 'Mail', 12.5);"));
      if (version >= 2) {
        // Whatever an older release summarised stays untouched.
        ASSERT_TRUE(
            old.exec("DELETE FROM daily; INSERT INTO daily (day, min_pct, minutes) VALUES ('2025-01-01', 0.1, 7);"));
      }
    }

    store.reset();
    makeStore(path);
    EXPECT_EQ(prune(Date::fromUnixMilliseconds(day2)), WriteResult::stored);
    store.reset();

    auto db = openFile(path);
    EXPECT_EQ(scalar(db, "PRAGMA user_version"), 4);
    EXPECT_EQ(columnsOf(db, "sample"), kSampleColumns);
    EXPECT_EQ(columnsOf(db, "daily"), kDailyColumns);
    EXPECT_EQ(columnsOf(db, "app_net"), (std::vector<std::string>{"ts", "app", "rx", "tx"}));
    EXPECT_EQ(scalar(db, "SELECT COUNT(*) FROM sample WHERE cpu_temp IS NULL AND wifi_rx IS NULL"), 3);
    EXPECT_EQ(scalar(db, "SELECT COUNT(*) FROM app_usage"), 1);

    const auto daily = rowsOf(db, "SELECT * FROM daily ORDER BY day");
    if (version == 1) {
      // Back-filled: every stored sample counts one minute; the day comes from the local time of ts.
      ASSERT_EQ(daily.size(), 2u);
      EXPECT_EQ(daily[0].at("day"), "2025-03-06");
      EXPECT_EQ(daily[0].at("minutes"), "2.0");
      EXPECT_EQ(daily[0].at("pct_minutes"), "1.45");
      EXPECT_EQ(daily[0].at("min_pct"), "0.5");
      EXPECT_EQ(daily[0].at("max_pct"), "0.95");
      EXPECT_EQ(daily[0].at("battery_minutes"), "1.0");
      EXPECT_EQ(daily[0].at("above90_minutes"), "1.0");
      EXPECT_EQ(daily[0].at("hot_minutes"), "1.0");
      EXPECT_EQ(daily[0].at("max_temp"), "36.0");
      EXPECT_EQ(daily[0].at("cycles"), "NULL");
      EXPECT_EQ(daily[1].at("day"), "2025-03-07");
      EXPECT_EQ(daily[1].at("min_pct"), "NULL");
    } else {
      ASSERT_EQ(daily.size(), 1u);
      EXPECT_EQ(daily[0].at("day"), "2025-01-01");
      EXPECT_EQ(daily[0].at("minutes"), "7.0");
    }
  }
}

// A later release's file (a higher version) runs no step and is read as it is: not one write goes into it,
// not even the switch to write-ahead logging, and the log says once why history is not recorded.
TEST_F(HistoryOpenTest, ANewerReleasesFileIsReadAndNeverWritten) {
  struct Case {
    const char* name;
    const char* sql;  // run on a file of this release's schema
    bool currentTables = true;
    const char* why;
  };
  const std::vector<Case> cases{
      {"a higher version", "CREATE TABLE future (x); PRAGMA user_version = 99;", true,
       "schema version 99, newer than this release's 4"},
      {"a higher version without today's tables", "CREATE TABLE future (x); PRAGMA user_version = 7;", false,
       "schema version 7"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir here;
    const auto path = here / "avrine.sqlite";
    {
      auto db = openFile(path);
      if (c.currentTables) {
        for (int step = 1; step <= 4; ++step) runMigrationStep(db, step);
        insertSamples(db, clock.now() - 60, {{0}});
      }
      ASSERT_TRUE(db.exec(c.sql));
    }
    const auto before = test::readFile(path);
    store.reset();
    sink->clear();
    makeStore(path);
    EXPECT_EQ(record(sampleOf(battery(clock.now()))), WriteResult::unavailable);
    EXPECT_EQ(insertAppUsage({{"firefox", 1.0}}, clock.now()), WriteResult::unavailable);
    EXPECT_EQ(prune(clock.now() + 86400 * 60), WriteResult::unavailable);
    if (c.currentTables) {
      const auto contents =
          fetch<std::optional<HistoryContents>>([&](auto done) { theStore().contents(std::move(done)); });
      ASSERT_TRUE(contents);
      EXPECT_EQ(contents->samples, 1) << "read as it is";
    }
    EXPECT_EQ(loggedCount("history database: " + path.string() + " is a newer release's ("), 1);
    EXPECT_TRUE(logged(c.why));
    EXPECT_TRUE(logged("it is only read, and history is not recorded"));
    store.reset();
    EXPECT_EQ(test::readFile(path), before) << "left untouched";
    EXPECT_FALSE(std::filesystem::exists(path.string() + "-wal"));
    EXPECT_FALSE(std::filesystem::exists(path.string() + ".broken-1741262400"));
  }
}

// What the user adds to a file of this release's version (an index to query it faster, a view, a table, a
// column, a trigger) is the user's: the file stays this release's, history goes on being recorded in it
// through later starts, and what the user added stays as it is.
TEST_F(HistoryOpenTest, ObjectsOfTheUsersOwnAtThisVersionAreLeftAloneAndHistoryGoesOn) {
  struct Case {
    const char* name;
    const char* sql;
    const char* object;  // what sqlite_master holds of it afterwards (type and name); none for a column
  };
  const std::vector<Case> cases{
      {"an index", "CREATE INDEX mine ON sample(ts);", "index mine"},
      {"a view", "CREATE VIEW charge AS SELECT ts, pct FROM sample;", "view charge"},
      {"a table", "CREATE TABLE notes (day TEXT, text TEXT);", "table notes"},
      {"a trigger", "CREATE TRIGGER seen AFTER INSERT ON sample BEGIN SELECT 1; END;", "trigger seen"},
      {"a column", "ALTER TABLE sample ADD COLUMN note TEXT;", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir here;
    const auto path = here / "avrine.sqlite";
    store.reset();
    sink->clear();
    makeStore(path);
    EXPECT_EQ(record(sampleOf(battery(clock.now() - 120))), WriteResult::stored);
    EXPECT_EQ(record(sampleOf(battery(clock.now() - 60))), WriteResult::stored);
    store.reset();
    {
      auto db = openFile(path);
      ASSERT_TRUE(db.exec(c.sql));
    }
    // Two more starts of the app, a sample each.
    for (int run = 0; run < 2; ++run) {
      makeStore(path);
      EXPECT_EQ(record(sampleOf(battery(clock.now() + run))), WriteResult::stored);
      EXPECT_EQ(insertAppUsage({{"firefox", 1.0}}, clock.now() + run), WriteResult::stored);
      EXPECT_EQ(prune(clock.now()), WriteResult::stored);
      store.reset();
    }
    EXPECT_EQ(sink->lines(), std::vector<std::string>{});
    auto db = openFile(path);
    EXPECT_EQ(scalar(db, "SELECT COUNT(*) FROM sample"), 4);
    EXPECT_EQ(scalar(db, "SELECT COUNT(*) FROM app_usage"), 2);
    EXPECT_EQ(scalar(db, "PRAGMA user_version"), 4);
    if (c.object) {
      const std::string object = c.object;
      const auto space = object.find(' ');
      sqlite::Statement found(db, "SELECT COUNT(*) FROM sqlite_master WHERE type = ?1 AND name = ?2");
      ASSERT_TRUE(found.bindAll({object.substr(0, space), object.substr(space + 1)}));
      ASSERT_EQ(found.step(), SQLITE_ROW);
      EXPECT_EQ(found.int64At(0), 1) << "kept";
    } else {
      EXPECT_EQ(columnsOf(db, "sample").back(), "note") << "kept";
    }
  }
}

// A history dumped and restored by hand ("sqlite3 old.sqlite .dump | sqlite3 new.sqlite") keeps its tables
// and rows but not its version. Its tables are those of a schema step: the file is taken over at that step,
// the steps after it run, and history is recorded in it from the first operation on.
TEST_F(HistoryOpenTest, AHistoryRestoredFromADumpIsTakenOverAtTheVersionItsTablesShow) {
  struct Case {
    const char* name;
    std::string sql;  // run on a new file
    int shows;        // the version its tables show
    long long rows;   // samples in it before
  };
  const std::vector<Case> cases{
      {"a dump of this release's history", readFile(fixture("app/history/dumped_history.sql")), 4, 2},
      {"the tables of an older release, without a version", "", 2, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir here;
    const auto path = here / "avrine.sqlite";
    {
      auto db = openFile(path);
      if (c.sql.empty()) {
        for (int step = 1; step <= c.shows; ++step) runMigrationStep(db, step);
        ASSERT_TRUE(db.exec("INSERT INTO daily (day, minutes) VALUES ('2025-01-01', 7); PRAGMA user_version = 0;"));
      } else {
        ASSERT_TRUE(db.exec(c.sql));
      }
      ASSERT_EQ(scalar(db, "PRAGMA user_version"), 0);
    }
    store.reset();
    sink->clear();
    makeStore(path);
    EXPECT_EQ(record(sampleOf(battery(clock.now()))), WriteResult::stored);
    EXPECT_EQ(record(sampleOf(battery(clock.now() + 60))), WriteResult::stored);
    EXPECT_EQ(sink->lines(), (std::vector<std::string>{"notice avrine: history database: " + path.string() +
                                                       " had no schema version; its tables are version " +
                                                       std::to_string(c.shows) + "'s, and it is used as such"}));
    store.reset();
    // The next start finds an ordinary file.
    makeStore(path);
    EXPECT_EQ(record(sampleOf(battery(clock.now() + 120))), WriteResult::stored);
    store.reset();
    EXPECT_EQ(sink->lines().size(), 1u);
    EXPECT_FALSE(std::filesystem::exists(path.string() + ".broken-1741262400"));

    auto db = openFile(path);
    EXPECT_EQ(scalar(db, "PRAGMA user_version"), 4);
    EXPECT_EQ(columnsOf(db, "sample"), kSampleColumns);
    EXPECT_EQ(scalar(db, "SELECT COUNT(*) FROM sample"), c.rows + 3);
    EXPECT_EQ(scalar(db, "SELECT COUNT(*) FROM app_net"), c.shows == 4 ? 1 : 0);
    EXPECT_EQ(scalar(db, "SELECT COUNT(*) FROM daily WHERE day < '2025-03-06'"), c.shows == 4 ? 0 : 1)
        << "an older release's summaries stay";
  }
}

// A file without a version whose tables of the history's names are no step's (other columns, a summary
// table without its row key, some missing) is not this release's to write: it is moved aside as a damaged
// file is, the log says in one line why and where to, and the operation goes on with a new file.
TEST_F(HistoryOpenTest, AFileWithoutAVersionWhoseTablesAreNotOursIsMovedAsideAndSaysWhere) {
  const std::string dump = readFile(fixture("app/history/dumped_history.sql"));
  struct Case {
    const char* name;
    std::string sql;
    const char* table;
  };
  std::string keyless = dump;
  const std::string key = "day TEXT PRIMARY KEY,";
  ASSERT_NE(keyless.find(key), std::string::npos);
  keyless.replace(keyless.find(key), key.size(), "day TEXT,");
  const std::vector<Case> cases{
      {"a sample table of other columns",
       "CREATE TABLE sample (ts INTEGER PRIMARY KEY, pct REAL); INSERT INTO sample VALUES (1, 0.5);", "sample"},
      {"a summary table without its row key", keyless, "daily"},
      {"this release's tables but one", dump + "DROP TABLE app_usage;", "app_usage"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir here;
    const auto path = here / "avrine.sqlite";
    makeFile(path, c.sql);
    const auto before = readFile(path);
    store.reset();
    sink->clear();
    makeStore(path);
    EXPECT_EQ(record(sampleOf(battery(clock.now()))), WriteResult::stored);
    const std::string aside = path.string() + ".broken-1741262400";
    EXPECT_EQ(sink->lines(), (std::vector<std::string>{"error avrine: history database: " + path.string() +
                                                       " has no schema version and tables that are not this "
                                                       "release's (table " +
                                                       c.table + "); moved aside to " + aside}));
    EXPECT_EQ(readFile(aside), before) << "moved as it was found";
    EXPECT_FALSE(std::filesystem::exists(aside + "-wal"));
    EXPECT_EQ(record(sampleOf(battery(clock.now() + 60))), WriteResult::stored);
    EXPECT_EQ(sink->lines().size(), 1u);
    store.reset();
    auto db = openFile(path);
    EXPECT_EQ(scalar(db, "PRAGMA user_version"), 4);
    EXPECT_EQ(scalar(db, "SELECT COUNT(*) FROM sample"), 2);
  }
}

// A file whose version claims the current schema while its tables say otherwise would fail every write
// for good: it is moved aside like a corrupt one (companions and all), and the operation goes on with a new
// file.
TEST_F(HistoryOpenTest, TablesThatDoNotMatchTheClaimedVersionAreMovedAside) {
  struct Case {
    const char* name;
    const char* sql;
    const char* table;
  };
  const std::vector<Case> cases{
      {"no tables", "PRAGMA user_version = 4;", "app_net"},
      {"missing columns",
       "CREATE TABLE sample (ts INTEGER PRIMARY KEY, pct REAL); CREATE TABLE daily (day TEXT PRIMARY KEY);"
       "CREATE TABLE app_usage (ts, app, energy_j); CREATE TABLE app_net (ts, app, rx, tx);"
       "PRAGMA user_version = 4;",
       "daily"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir here;
    const auto path = here / "avrine.sqlite";
    makeFile(path, c.sql);
    store.reset();
    sink->clear();
    makeStore(path);
    EXPECT_EQ(record(sampleOf(battery(clock.now()))), WriteResult::stored);
    EXPECT_TRUE(
        logged(std::string("error avrine: history database: table ") + c.table + " does not match schema version 4"));
    EXPECT_TRUE(logged("history database corrupt, moved aside"));
    EXPECT_TRUE(std::filesystem::exists(path.string() + ".broken-1741262400"));
    store.reset();
    auto db = openFile(path);
    EXPECT_EQ(columnsOf(db, "sample"), kSampleColumns);
    EXPECT_EQ(scalar(db, "SELECT COUNT(*) FROM sample"), 1);
  }
}

// History tells when the user was where doing what: no one else may read it.
TEST_F(HistoryOpenTest, TheFolderAndTheFilesArePrivate) {
  namespace fs = std::filesystem;
  const auto modeOf = [](const fs::path& p) { return fs::status(p).permissions() & fs::perms::all; };
  const auto rw = fs::perms::owner_read | fs::perms::owner_write;

  EXPECT_EQ(record(sampleOf(battery(clock.now()))), WriteResult::stored);
  EXPECT_EQ(modeOf(dbPath().parent_path()), fs::perms::owner_all);
  EXPECT_EQ(modeOf(dir / "data"), fs::perms::owner_all);
  EXPECT_EQ(modeOf(dbPath()), rw);
  ASSERT_TRUE(fs::exists(dbPath().string() + "-wal"));
  EXPECT_EQ(modeOf(dbPath().string() + "-wal"), rw);
  EXPECT_EQ(modeOf(dbPath().string() + "-shm"), rw);

  // Files an earlier release left open to everyone are closed on the next start.
  store.reset();
  const auto open = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read;
  fs::permissions(dbPath().parent_path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                              fs::perms::others_read | fs::perms::others_exec);
  for (const char* suffix : {"", "-wal", "-shm"})
    if (fs::exists(dbPath().string() + suffix)) fs::permissions(dbPath().string() + suffix, open);
  makeStore();
  EXPECT_EQ(prune(clock.now()), WriteResult::stored);
  EXPECT_EQ(modeOf(dbPath().parent_path()), fs::perms::owner_all);
  for (const char* suffix : {"", "-wal", "-shm"}) {
    if (fs::exists(dbPath().string() + suffix)) {
      EXPECT_EQ(modeOf(dbPath().string() + suffix), rw) << suffix;
    }
  }
}

TEST_F(HistoryOpenTest, FailedStepRollsBackAndIsRetriedByTheNextOperation) {
  std::filesystem::create_directories(dbPath().parent_path());
  {
    auto db = openFile(dbPath());
    for (int step = 1; step <= 3; ++step) runMigrationStep(db, step);
    // Step 4 creates app_net; a table already holding that name makes the step fail halfway.
    ASSERT_TRUE(db.exec("CREATE TABLE app_net (other);"));
  }
  EXPECT_EQ(prune(clock.now()), WriteResult::unavailable);
  EXPECT_TRUE(logged("error avrine: sqlite: table app_net already exists"));
  EXPECT_TRUE(logged("error avrine: history database unavailable (1), will retry"));
  {
    auto db = openFile(dbPath());
    EXPECT_EQ(scalar(db, "PRAGMA user_version"), 3);
    EXPECT_EQ(columnsOf(db, "sample").size(), 20u);  // the step's first columns were rolled back
  }

  EXPECT_EQ(prune(clock.now()), WriteResult::unavailable);
  EXPECT_EQ(loggedCount("will retry"), 2);

  {
    auto db = openFile(dbPath());
    ASSERT_TRUE(db.exec("DROP TABLE app_net;"));
  }
  EXPECT_EQ(prune(clock.now()), WriteResult::stored);
  auto db = openFile(dbPath());
  EXPECT_EQ(scalar(db, "PRAGMA user_version"), 4);
  EXPECT_EQ(columnsOf(db, "sample"), kSampleColumns);
}

TEST_F(HistoryOpenTest, GarbageFileIsMovedAsideAndReplacedWithinTheOperation) {
  std::filesystem::create_directories(dbPath().parent_path());
  const std::string garbage(8192, '\x5a');
  writeFile(dbPath(), garbage);
  clock.setWall(Date::fromUnix(1741262400.75));

  // The operation that found the broken file goes on with a new one.
  EXPECT_EQ(record(sampleOf(battery(clock.now()))), WriteResult::stored);
  EXPECT_EQ(sink->lines(), (std::vector<std::string>{"error avrine: sqlite: file is not a database",
                                                     "error avrine: history database corrupt, moved aside"}));
  EXPECT_EQ(readFile(dbPath().string() + ".broken-1741262400"), garbage);

  store.reset();
  auto db = openFile(dbPath());
  EXPECT_EQ(scalar(db, "PRAGMA user_version"), 4);
  EXPECT_EQ(scalar(db, "SELECT COUNT(*) FROM sample"), 1);
  EXPECT_EQ(scalar(db, "SELECT COUNT(*) FROM daily"), 1);
}

// A database whose header got damaged while another connection (another process, say) still holds it
// open: SQLite then leaves the write-ahead log and its index in place. Left next to the new file,
// they would be read as the new file's own.
TEST_F(HistoryOpenTest, CorruptFileTakesItsWriteAheadLogAndIndexAlong) {
  std::filesystem::create_directories(dbPath().parent_path());
  auto holder = openFile(dbPath());
  ASSERT_TRUE(
      holder.exec("PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0;"
                  "CREATE TABLE old (x); PRAGMA wal_checkpoint(TRUNCATE);"
                  "INSERT INTO old VALUES ('from the broken file');"
                  "BEGIN; SELECT COUNT(*) FROM old;"));
  {
    std::FILE* f = std::fopen(dbPath().c_str(), "r+b");
    ASSERT_NE(f, nullptr);
    std::fputs("not a database!", f);
    std::fclose(f);
  }
  const auto walSize = std::filesystem::file_size(dbPath().string() + "-wal");
  ASSERT_GT(walSize, 0u);

  EXPECT_EQ(record(sampleOf(battery(clock.now()))), WriteResult::stored);
  EXPECT_TRUE(logged("history database corrupt, moved aside"));

  const std::string aside = dbPath().string() + ".broken-1741262400";
  EXPECT_TRUE(std::filesystem::exists(aside));
  ASSERT_TRUE(std::filesystem::exists(aside + "-wal"));
  EXPECT_EQ(std::filesystem::file_size(aside + "-wal"), walSize);
  EXPECT_TRUE(std::filesystem::exists(aside + "-shm"));

  store.reset();
  auto db = openFile(dbPath());
  EXPECT_EQ(scalar(db, "PRAGMA user_version"), 4);
  EXPECT_EQ(scalar(db, "SELECT COUNT(*) FROM sqlite_master WHERE name = 'old'"), 0);
  EXPECT_EQ(scalar(db, "SELECT COUNT(*) FROM sample"), 1);
  sqlite::Statement check(db, "PRAGMA integrity_check");
  ASSERT_EQ(check.step(), SQLITE_ROW);
  EXPECT_EQ(check.textAt(0), "ok");
}

TEST_F(HistoryOpenTest, FolderThatCannotBeCreatedLeavesEveryOperationWithoutDatabase) {
  writeFile(dir / "blocker", "a file where a folder should be");
  makeStore(dir / "blocker" / "Avrine" / "avrine.sqlite");

  EXPECT_EQ(record(sampleOf(battery(clock.now()))), WriteResult::unavailable);
  EXPECT_EQ(insertAppUsage({{"Mail", 1}}, clock.now()), WriteResult::unavailable);
  EXPECT_EQ(prune(clock.now()), WriteResult::unavailable);
  EXPECT_EQ(loggedCount("error avrine: history folder: "), 3);
  EXPECT_EQ(sink->lines().size(), 3u);
}

TEST_F(HistoryOpenTest, DefaultLocationIsTheUserDataFolder) {
  const auto keep = [](const char* name) -> std::optional<std::string> {
    const char* v = std::getenv(name);
    return v ? std::optional<std::string>(v) : std::nullopt;
  };
  const auto xdg = keep("XDG_DATA_HOME"), home = keep("HOME");

  setenv("HOME", "/home/someone", 1);
  setenv("XDG_DATA_HOME", "/data/someone", 1);
  EXPECT_EQ(HistoryStore::defaultURL(), "/data/someone/Avrine/avrine.sqlite");
  setenv("XDG_DATA_HOME", "relative/ignored", 1);
  EXPECT_EQ(HistoryStore::defaultURL(), "/home/someone/.local/share/Avrine/avrine.sqlite");
  unsetenv("XDG_DATA_HOME");
  EXPECT_EQ(HistoryStore::defaultURL(), "/home/someone/.local/share/Avrine/avrine.sqlite");

  for (auto [name, value] : {std::pair{"XDG_DATA_HOME", xdg}, {"HOME", home}}) {
    if (value)
      setenv(name, value->c_str(), 1);
    else
      unsetenv(name);
  }
}

}  // namespace
}  // namespace avrine::test::test_history_open

/*
 * Checks the report on a history database: its path, whether the file exists and, where it can be
 * read, the rows per table and the times of the first and last sample. One test fills a database
 * through the store and compares the numbers, the other lays out prepared files and compares their
 * folder before and after the look. The databases lie in temporary folders, so no run sees
 * another's files.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <map>

#include "app/history/history_schema.h"
#include "app/history/history_store.h"
#include "app/history/sqlite.h"
#include "app/main/diagnose.h"
#include "shared/calendar/calendar.h"
#include "shared/core/manual_run_loop.h"
#include "tests/support/test_support.h"

namespace avrine::test_diagnose_history {
namespace {

TEST(DiagnoseHistoryTest, CountsRowsAndDatesTheSamples) {
  test::TempDir dir;
  const auto url = dir / "Avrine" / "avrine.sqlite";
  EXPECT_EQ(diagnoseHistory(url), (nlohmann::json{{"path", url.string()}, {"exists", false}}));
  EXPECT_FALSE(std::filesystem::exists(url));

  FakeClock clock(Date::fromUnix(1741262400));  // 2025-03-06 12:00 UTC
  ManualRunLoop loop(clock);
  {
    // The store has a block of its own, so it is destroyed before the file is looked at from
    // outside. Day keys are taken in UTC, which keeps the number of daily rows independent of the
    // machine's time zone.
    HistoryStore store(url, loop, clock, [](Date d) { return cal::Calendar("en_US_POSIX", "UTC").dayKey(d); });
    // Seconds from noon: the samples fall at 12:00, 12:01 and 14:00 of one UTC day, hence three
    // sample rows but one daily row.
    for (double t : {0.0, 60.0, 7200.0}) {
      Reading r;
      r.date = clock.now() + t;
      r.mah = 2500;
      r.maxMah = 5000;
      store.record(Sample{r, SystemLoad{}, std::nullopt});
    }
    store.insertAppUsage({{"Mail", 1}, {"Music", 2}}, clock.now());
  }
  loop.runPending();

  const auto json = diagnoseHistory(url);
  EXPECT_EQ(json["exists"], true);
  EXPECT_EQ(json["rows"], (nlohmann::json{{"sample", 3}, {"daily", 1}, {"app_usage", 2}, {"app_net", 0}}));
  EXPECT_EQ(json["firstSample"], "2025-03-06T12:00:00Z");
  EXPECT_EQ(json["lastSample"], "2025-03-06T14:00:00Z");
}

// A look from outside changes nothing: a file of another release, a broken file or a missing folder stay
// exactly as they are, and no companion file appears beside them.
TEST(DiagnoseHistoryTest, ReadsWithoutCreatingMovingOrWritingAFile) {
  namespace fs = std::filesystem;
  // File names with their contents, so that comparing two listings shows a changed byte as well as
  // an added file.
  const auto listing = [](const fs::path& folder) {
    std::map<std::string, std::string> files;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec)) files[e.path().filename()] = test::readFile(e.path());
    return files;
  };
  struct Case {
    const char* name;
    const char* sql;  // null: the file is not a database
    bool readable;
  };
  for (const Case& c : {Case{"an extra column", "ALTER TABLE sample ADD COLUMN note TEXT;", true},
                        Case{"a newer version", "CREATE TABLE future (x); PRAGMA user_version = 9;", true},
                        Case{"a missing column", "DROP TABLE app_net; CREATE TABLE app_net (ts, app);", false},
                        Case{"not a database", nullptr, false}}) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    const auto url = dir / "avrine.sqlite";
    if (c.sql) {
      sqlite::Database db;
      ASSERT_EQ(db.open(url), SQLITE_OK);
      // Steps count from 1, the array from 0: steps 1 to 4 are entries 0 to 3, and the version set
      // below matches the last step.
      for (int step = 1; step <= 4; ++step) ASSERT_TRUE(db.exec(history_sql::kMigrationSteps[step - 1]));
      ASSERT_TRUE(db.exec(std::string("PRAGMA user_version = 4; INSERT INTO sample (ts, pct) VALUES (1000, 0.5);") +
                          c.sql));
    } else {
      test::writeFile(url, "this is not a database, just some text");
    }
    const auto before = listing(dir.path());
    const auto json = diagnoseHistory(url);
    EXPECT_EQ(json["exists"], true);
    // One table short of a column leaves out all the counts, although the sample table beside it
    // still holds its row.
    EXPECT_EQ(json.contains("rows"), c.readable) << json.dump();
    if (c.readable) {
      EXPECT_EQ(json["rows"]["sample"], 1) << json.dump();
    }
    EXPECT_EQ(listing(dir.path()), before);
  }

  test::TempDir dir;
  EXPECT_EQ(diagnoseHistory(dir / "Avrine" / "avrine.sqlite")["exists"], false);
  EXPECT_FALSE(fs::exists(dir / "Avrine"));
}

}  // namespace
}  // namespace avrine::test_diagnose_history

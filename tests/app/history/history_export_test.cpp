#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "shared/l10n/l10n.h"
#include "tests/app/history/history_test_support.h"

namespace avrine::test::test_history_export {
namespace {

const char* const kSampleHeader =
    "ts,pct,mah,max_mah,design_mah,mv,ma,watts,charging,external,gap,cpu_pct,load1,temp_c,thermal,low_power,"
    "os_estimate_min,cpu_temp,gpu_temp,fan_rpm,wifi_rx,wifi_tx,eth_rx,eth_tx\n";
const char* const kDailyHeader =
    "day,max_mah,design_mah,cycles,min_pct,max_pct,pct_minutes,minutes,battery_minutes,above90_minutes,"
    "hot_minutes,charging_hot_minutes,max_temp\n";

class HistoryExportTest : public HistoryFixture {
 protected:
  std::optional<HistoryExportError> exportTo(const std::filesystem::path& folder) {
    return fetch<std::optional<HistoryExportError>>([&](auto done) { theStore().exportCSV(folder, done); });
  }
  std::filesystem::path out() {
    const auto p = dir / "export";
    std::filesystem::create_directories(p);
    return p;
  }
  static std::vector<std::string> namesIn(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
};

TEST_F(HistoryExportTest, EmptyTablesGiveTheirHeaderLines) {
  ASSERT_EQ(exportTo(out()), std::nullopt);
  EXPECT_EQ(readFile(out() / "samples.csv"), kSampleHeader);
  EXPECT_EQ(readFile(out() / "app_usage.csv"), "ts,app,energy_j\n");
  EXPECT_EQ(readFile(out() / "app_net.csv"), "ts,app,rx,tx\n");
  EXPECT_EQ(readFile(out() / "daily.csv"), kDailyHeader);
  EXPECT_EQ(namesIn(out()), (std::vector<std::string>{"app_net.csv", "app_usage.csv", "daily.csv", "samples.csv"}))
      << "no temporary file is left behind";
}

TEST_F(HistoryExportTest, RowsAreTheStoredValuesWithTrafficLeftEmpty) {
  Reading r = battery(clock.now());
  SystemLoad load;
  load.fanRPM = 2100;
  ASSERT_EQ(record(Sample{r, load, std::nullopt}), WriteResult::stored);
  ASSERT_EQ(exportTo(out()), std::nullopt);
  EXPECT_EQ(readFile(out() / "samples.csv"),
            std::string(kSampleHeader) +
                "1741262400000,0.5,2500,5000,6000,12000,-1000,12.0,0,0,0,,,30.0,0,0,,,,2100.0,,,,\n");
  EXPECT_EQ(readFile(out() / "daily.csv"),
            std::string(kDailyHeader) + "2025-03-06,5000,6000,120,0.5,0.5,0.5,1.0,1.0,0.0,0.0,0.0,30.0\n");
}

TEST_F(HistoryExportTest, TextFieldsAreQuotedAndNeverReadAsFormulas) {
  struct Case {
    const char* app;
    const char* field;
  };
  const Case cases[] = {
      {"Safari", "Safari"},
      {"Acme, Inc.", "\"Acme, Inc.\""},
      {"Say \"hi\"", "\"Say \"\"hi\"\"\""},
      {"two\nlines", "\"two\nlines\""},
      {"carriage\rreturn", "\"carriage\rreturn\""},
      {"=cmd|' /C calc'!A0", "'=cmd|' /C calc'!A0"},
      {"+1", "'+1"},
      {"-2", "'-2"},
      {"@SUM(A1)", "'@SUM(A1)"},
      {"\ttab", "'\ttab"},
      {"\rreturn", "\"'\rreturn\""},
      {"=a,b", "\"'=a,b\""},
      {"a=b", "a=b"},
  };
  std::vector<AppEnergy> apps;
  for (const auto& c : cases) apps.push_back({c.app, 1.5});
  ASSERT_EQ(insertAppUsage(apps, clock.now()), WriteResult::stored);
  ASSERT_EQ(insertAppUsage({{"Negative", -3}}, clock.now() + 1), WriteResult::stored);
  ASSERT_EQ(exportTo(out()), std::nullopt);

  const std::string text = readFile(out() / "app_usage.csv");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.app);
    EXPECT_NE(text.find("\n1741262400000," + std::string(c.field) + ",1.5\n"), std::string::npos);
  }
  EXPECT_NE(text.find("\n1741262401000,Negative,-3.0\n"), std::string::npos) << "numbers stay as SQLite renders them";
}

TEST_F(HistoryExportTest, ExportingAgainReplacesTheFiles) {
  ASSERT_EQ(insertAppNet({{"Mail", 1, 2}}, clock.now()), WriteResult::stored);
  ASSERT_EQ(exportTo(out()), std::nullopt);
  ASSERT_EQ(insertAppNet({{"Music", 3, 4}}, clock.now() + 1), WriteResult::stored);
  ASSERT_EQ(exportTo(out()), std::nullopt);
  EXPECT_EQ(readFile(out() / "app_net.csv"), "ts,app,rx,tx\n1741262400000,Mail,1,2\n1741262401000,Music,3,4\n");
  EXPECT_EQ(namesIn(out()).size(), 4u);
}

TEST_F(HistoryExportTest, AFolderThatCannotBeWrittenStopsAtTheFirstFile) {
  writeFile(dir / "plain-file", "not a folder");
  std::vector<std::filesystem::path> folders = {dir / "plain-file", dir / "missing"};
  const auto readOnly = dir / "read-only";
  std::filesystem::create_directories(readOnly);
  chmod(readOnly.c_str(), 0555);
  if (geteuid() != 0) folders.push_back(readOnly);  // root writes anywhere

  for (const auto& folder : folders) {
    SCOPED_TRACE(folder.string());
    const auto error = exportTo(folder);
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->kind, HistoryExportError::Kind::unwritable);
    EXPECT_EQ(error->file, "samples.csv");
    EXPECT_FALSE(error->message().empty());
    EXPECT_EQ(error->message(), error->reason);
  }
  EXPECT_TRUE(namesIn(readOnly).empty());
  chmod(readOnly.c_str(), 0755);
}

TEST_F(HistoryExportTest, ATableThatCannotBeReadStopsThereAndSaysWhich) {
  ASSERT_EQ(insertAppNet({{"Mail", 1, 2}}, clock.now()), WriteResult::stored);
  {
    auto db = openFile(dbPath());
    ASSERT_TRUE(db.exec("DROP TABLE app_net"));
  }
  const auto error = exportTo(out());
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(*error, (HistoryExportError{HistoryExportError::Kind::unreadable, "app_net.csv", {}}));
  EXPECT_EQ(namesIn(out()), (std::vector<std::string>{"app_usage.csv", "samples.csv"}));
  L10n::ScopedOverride english("en");
  EXPECT_EQ(error->message(), "Couldn’t read app_net.csv");
  L10n::ScopedOverride german("de");
  EXPECT_EQ(error->message(), "app_net.csv konnte nicht gelesen werden");
}

TEST_F(HistoryExportTest, WithoutADatabaseNothingIsWritten) {
  writeFile(dir / "blocker", "a file where the folder should be");
  makeStore(dir / "blocker" / "avrine.sqlite");
  const auto error = exportTo(out());
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(error->kind, HistoryExportError::Kind::unavailable);
  L10n::ScopedOverride english("en");
  EXPECT_EQ(error->message(), "The file couldn’t be opened.");
  EXPECT_TRUE(namesIn(out()).empty());
}

}  // namespace
}  // namespace avrine::test::test_history_export

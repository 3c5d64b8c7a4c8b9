#include <gtest/gtest.h>

#include "app/history/history_store.h"
#include "app/main/diagnose.h"
#include "shared/calendar/calendar.h"
#include "shared/core/manual_run_loop.h"
#include "tests/support/test_support.h"

namespace avrine {
namespace {

TEST(DiagnoseHistoryTest, CountsRowsAndDatesTheSamples) {
  test::TempDir dir;
  const auto url = dir / "Avrine" / "avrine.sqlite";
  EXPECT_EQ(diagnoseHistory(url), (nlohmann::json{{"path", url.string()}, {"exists", false}}));
  EXPECT_FALSE(std::filesystem::exists(url));

  FakeClock clock(Date::fromUnix(1741262400));  // 2025-03-06 12:00 UTC
  ManualRunLoop loop(clock);
  {
    HistoryStore store(url, loop, clock, [](Date d) { return cal::Calendar("en_US_POSIX", "UTC").dayKey(d); });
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

}  // namespace
}  // namespace avrine

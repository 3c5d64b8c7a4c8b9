#include "app/texts/phrases.h"

#include <gtest/gtest.h>

#include "shared/l10n/l10n.h"

namespace avrine {
namespace {

TEST(ByteCountTest, DecimalUnitsWithTheirFractionDigits) {
  L10n::ScopedOverride english(std::nullopt, "en_US");
  struct Case {
    std::int64_t bytes;
    const char* text;
  };
  for (const Case c :
       {Case{0, "Zero KB"}, Case{1, "1 byte"}, Case{999, "999 bytes"}, Case{12'345, "12 KB"}, Case{999'600, "1 MB"},
        Case{1'500'000, "1.5 MB"}, Case{2'000'000'000, "2 GB"}, Case{2'100'000'000, "2.1 GB"},
        Case{2'123'456'789, "2.12 GB"}, Case{3'500'000'000'000, "3.5 TB"}}) {
    EXPECT_EQ(Phrases::byteCount(c.bytes), c.text) << c.bytes;
  }
}

TEST(PhrasesTest, DataLimitAndAccessoryNotifications) {
  L10n::ScopedOverride english(std::nullopt, "en_US");
  EXPECT_EQ(Phrases::dataLimitNotification(2'100'000'000, 2'000'000'000),
            (Phrases::NotificationText{"Data limit reached",
                                       "You’ve used 2.1 GB on metered connections today. Your limit is 2 GB."}));
  EXPECT_EQ(Phrases::accessoryLowNotification("Magic Mouse", 12),
            (Phrases::NotificationText{"Magic Mouse battery is low",
                                       "12% left. Charge it soon so it doesn’t run out on you."}));
}

TEST(ByteCountTest, FollowsTheLocalesNumberFormat) {
  L10n::ScopedOverride german(std::nullopt, "de_DE");
  EXPECT_EQ(Phrases::byteCount(1'500'000), "1,5 MB");
  EXPECT_EQ(Phrases::byteCount(2'000'000'000), "2 GB");
}

TEST(StatusSummaryTest, PercentStateAndTimeLeft) {
  L10n::ScopedOverride english(std::nullopt, "en_US");
  const Date now(1000000);
  Estimate e;
  e.state = PowerState::discharging;
  e.fraction = 0.57;
  e.until = now + 3 * 3600 + 5 * 60;
  EXPECT_EQ(Phrases::statusSummary(e, now), "57% · On battery · 3 h 5 min left");
  e.settling = true;
  EXPECT_EQ(Phrases::statusSummary(e, now), "57% · On battery · Estimating…");
  e.settling = false;
  e.beyondDay = true;
  EXPECT_EQ(Phrases::statusSummary(e, now), "57% · On battery · More than a day left");

  Estimate charging;
  charging.state = PowerState::charging;
  charging.fraction = 0.5;
  charging.full = now + 45 * 60;
  EXPECT_EQ(Phrases::statusSummary(charging, now), "50% · Charging · Full in 45 min");
  EXPECT_EQ(Phrases::statusSummary(Estimate::placeholder(), now), "No battery");
}

}  // namespace
}  // namespace avrine

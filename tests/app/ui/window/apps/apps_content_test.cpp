/*
 * Checks the texts and figures of the app energy list, computed from the tracking switch, the
 * energy per app and what the battery gave. The switch decides first, then whether there are any
 * apps, and then whether shares are taken of the battery's energy or of the apps' total.
 */
#include "app/ui/window/apps/apps_content.h"

#include <gtest/gtest.h>

#include "shared/l10n/l10n.h"
#include "tests/shared/texts/texts_fixture.h"

namespace avrine::test_apps_content {
namespace {

class AppsContentTest : public Texts {
 protected:
  // The base class sets up the texts first; the locale is chosen on top of that.
  void SetUp() override {
    Texts::SetUp();
    L10n::setCurrentLocale("en_US");
  }
};

TEST_F(AppsContentTest, EnergyText) {
  // 3600 joules are one watt-hour, and the unit is chosen before rounding: 3599 J stays in
  // milliwatt-hours and shows as 1000 mWh, not 1.0 Wh. 1.8 J is 0.5 mWh and rounds up to 1.
  const std::pair<double, std::string> rows[] = {{3600, "1.0\u00a0Wh"}, {1800, "500\u00a0mWh"}, {3599, "1000\u00a0mWh"},
                                                 {0, "0\u00a0mWh"},     {1.8, "1\u00a0mWh"},    {90000, "25.0\u00a0Wh"}};
  for (const auto& [joules, text] : rows) EXPECT_EQ(AppsContent::energyText(joules), text) << joules;
  L10n::setCurrentLocale("de_DE");
  EXPECT_EQ(AppsContent::energyText(5400), "1,5\u00a0Wh");
}

TEST_F(AppsContentTest, EmptyStates) {
  const auto off = AppsContent::content(false, {{"firefox", 10}}, std::nullopt);
  ASSERT_TRUE(off.empty);
  EXPECT_EQ(off.empty->title, "App tracking is off") << "even while the model still holds apps";
  EXPECT_TRUE(off.rows.empty());
  const auto none = AppsContent::content(true, {}, BatteryEnergy{100, 100});
  ASSERT_TRUE(none.empty);
  EXPECT_EQ(none.empty->title, "No app energy yet");
}

TEST_F(AppsContentTest, SharesAndPower) {
  // The battery gave 1000 J in 3600 s. 2000 J is 0.56 W, shown as 0.6, and its share is capped at
  // 1; 360 J is 36%.
  const auto battery = AppsContent::content(true, {{"kthreadd", 2000}, {"firefox", 360}}, BatteryEnergy{1000, 3600});
  EXPECT_EQ(battery.shareTitle, "Share of battery use");
  EXPECT_EQ(battery.rows[0], (AppsRow{"kthreadd", "Linux kernel", "kthreadd", "556\u00a0mWh", "0.6\u00a0W", 1, "100%"}))
      << "more than the battery gave is a full bar";
  EXPECT_EQ(battery.rows[1].averagePower, "0.1\u00a0W");
  EXPECT_EQ(battery.rows[1].percent, "36%");

  // With no time or no energy from the battery, neither a power nor a share of the battery can be
  // computed. Shares are then taken of the apps' sum: 300 and 100 of 400.
  for (const auto& b : {BatteryEnergy{1000, 0}, BatteryEnergy{0, 3600}}) {
    const auto shares = AppsContent::content(true, {{"a", 300}, {"b", 100}}, b);
    EXPECT_EQ(shares.shareTitle, "Share of app energy");
    EXPECT_EQ(shares.rows[0].averagePower, "—");
    EXPECT_EQ(shares.rows[0].share + shares.rows[1].share, 1);
  }
}

}  // namespace
}  // namespace avrine::test_apps_content

/*
 * Checks the text and symbol the menu bar shows for a battery estimate, and the parsing of the
 * names that choose its mode. Small builders make estimates relative to a fixed kNow, and loops
 * pass them to StatusText and compare the result with a table. Menu-bar texts are written once, in
 * their en_US form, and rewritten for de_DE. The current locale has to be set before a text is
 * built, because clock format and percent spacing follow it.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "shared/l10n/l10n.h"
#include "shared/texts/status_text.h"
#include "tests/shared/texts/texts_fixture.h"

namespace avrine::test_menu_bar_text {
namespace {

constexpr Date kNow = Texts::kNow;  // 14:05 in Berlin
constexpr double kMinute = 60;
constexpr double kHour = 3600;

Estimate draining(std::optional<Date> until, bool settling = false) {
  Estimate e;
  e.state = PowerState::discharging;
  e.fraction = 0.5;
  e.until = until;
  e.settling = settling;
  return e;
}

// A missing time drops its half of the text; with both missing there is no text.
Estimate charging(std::optional<Date> to80, std::optional<Date> full) {
  Estimate e;
  e.state = PowerState::charging;
  e.fraction = 0.5;
  e.to80 = to80;
  e.full = full;
  return e;
}

// 0.634 tells a rounded fraction from holdPercent: notCharging shows 63%, while a hold at 80 shows
// 80%. A hold without a percent shows nothing and does not fall back to 63%.
Estimate inState(PowerState state, std::optional<std::int64_t> holdPercent = std::nullopt) {
  Estimate e;
  e.state = state;
  e.fraction = 0.634;
  e.holdPercent = holdPercent;
  return e;
}

// The menu-bar text in each mode: timeLeft, until, both (iconOnly reads like timeLeft). Not localized,
// so only the clock time differs between the locales.
TEST_F(Texts, MenuBarTextInEveryMode) {
  struct Row {
    std::string name;
    Estimate estimate;
    std::optional<std::string> timeLeft, until, both;  // en_US; de_DE writes the clock time as 16:10
  };
  // The time 30 hours ahead is set as well, so the row proves that beyondDay replaces both the
  // duration and the clock time.
  Estimate beyond = draining(kNow + 30 * kHour);
  beyond.beyondDay = true;
  Estimate stale = draining(kNow + kHour);
  stale.stale = true;
  // Durations count from kNow: 2 h 5 min after 14:05 is 16:10. The row at kNow - 90 lies at
  // 14:03:30, so its duration stops at 0:00 and its clock time moves to 14:06. Settling puts a
  // single ~ before the text, even when two figures follow.
  const Row rows[] = {
      {"settling with a time", draining(kNow + 2 * kHour + 5 * kMinute, true), "~2:05", "~4:10 PM", "~2:05 · 4:10 PM"},
      {"settling without a time", draining(std::nullopt, true), std::nullopt, std::nullopt, std::nullopt},
      {"draining", draining(kNow + 2 * kHour + 5 * kMinute), "2:05", "4:10 PM", "2:05 · 4:10 PM"},
      {"more than a day in every mode", beyond, ">24h", ">24h", ">24h"},
      {"a time of empty already past: the next minute, never a past time", draining(kNow - 90), "0:00", "2:06 PM",
       "0:00 · 2:06 PM"},
      {"the stale flag is not looked at", stale, "1:00", "3:05 PM", "1:00 · 3:05 PM"},
      {"draining without a time", draining(std::nullopt), std::nullopt, std::nullopt, std::nullopt},
      {"charging to target and full", charging(kNow + 35 * kMinute, kNow + 2 * kHour + 5 * kMinute),
       "80% 0:35 · 100% 2:05", "80% 2:40 PM · 100% 4:10 PM", "80% 0:35 · 2:40 PM · 100% 2:05 · 4:10 PM"},
      {"charging to full only", charging(std::nullopt, kNow + 2 * kHour + 5 * kMinute), "100% 2:05", "100% 4:10 PM",
       "100% 2:05 · 4:10 PM"},
      {"charging, nothing known", charging(std::nullopt, std::nullopt), std::nullopt, std::nullopt, std::nullopt},
      {"hold", inState(PowerState::hold, 80), "80%", "80%", "80%"},
      {"hold without a percent", inState(PowerState::hold), std::nullopt, std::nullopt, std::nullopt},
      {"not charging", inState(PowerState::notCharging), "63%", "63%", "63%"},
      {"full", inState(PowerState::full), std::nullopt, std::nullopt, std::nullopt},
      {"no battery", inState(PowerState::noBattery), std::nullopt, std::nullopt, std::nullopt},
  };
  // The time to 80% is known, so it is the settling flag that suppresses the text. While draining,
  // a settling time is still shown, marked with ~.
  Estimate settlingCharging = charging(kNow + 35 * kMinute, std::nullopt);
  settlingCharging.settling = true;
  for (MenuBarMode mode : {MenuBarMode::timeLeft, MenuBarMode::until, MenuBarMode::both, MenuBarMode::iconOnly})
    EXPECT_FALSE(StatusText::menuBarText(settlingCharging, mode, kNow)) << "settling while charging shows nothing";

  // Works on its own copy, so the row keeps its en_US text. Replacing each clock time once is
  // enough because no expected text names the same time twice.
  const auto german = [](std::optional<std::string> text) {
    if (!text) return text;
    for (const auto& [en, de] : {std::pair<std::string, std::string>{"4:10 PM", "16:10"},
                                 {"2:40 PM", "14:40"},
                                 {"2:06 PM", "14:06"},
                                 {"3:05 PM", "15:05"}})
      if (auto at = text->find(en); at != std::string::npos) text->replace(at, en.size(), de);
    // German writes a no-break space between a figure and its percent sign, in the tray as everywhere.
    const std::string space = "\u00a0";
    // The no-break space is two bytes in UTF-8: an insert at 2 moves the sign to 4, and the search
    // resumes at 5. Resuming at the sign itself would find it again and never end.
    for (auto at = text->find('%'); at != std::string::npos; at = text->find('%', at + space.size() + 1))
      text->insert(at, space);
    return text;
  };
  for (const char* locale : locales) {
    L10n::setCurrentLocale(locale);
    const bool de = std::string(locale) == "de_DE";
    for (const Row& row : rows) {
      const auto expect = [&](MenuBarMode mode, const std::optional<std::string>& en) {
        EXPECT_EQ(StatusText::menuBarText(row.estimate, mode, kNow), de ? german(en) : en)
            << row.name << " " << text(mode) << " " << locale;
      };
      expect(MenuBarMode::timeLeft, row.timeLeft);
      expect(MenuBarMode::until, row.until);
      expect(MenuBarMode::both, row.both);
      expect(MenuBarMode::iconOnly, row.timeLeft);
    }
  }
}

TEST_F(Texts, BatterySymbol) {
  const auto at = [](PowerState state, double fraction, std::optional<Date> until = std::nullopt) {
    Estimate e;
    e.state = state;
    e.fraction = fraction;
    e.until = until;
    return e;
  };
  // The fraction goes to the nearest quarter, halves up: 0.12 gives 0, 0.13 gives 25, 0.625 gives
  // 75 and 0.875 gives 100. Less than 600 seconds to empty forces the empty symbol even at 0.9;
  // exactly 600 does not. The bolt symbol is the same at 0.1 as at 0.8.
  const std::pair<Estimate, const char*> rows[] = {
      {at(PowerState::notCharging, 0.5), "powerplug"},
      {at(PowerState::full, 1), "powerplug"},
      {at(PowerState::noBattery, 0), "powerplug"},
      {at(PowerState::charging, 0.1), "battery.100percent.bolt"},
      {at(PowerState::hold, 0.8), "battery.100percent.bolt"},
      {at(PowerState::discharging, 0.12), "battery.0percent"},
      {at(PowerState::discharging, 0.13), "battery.25percent"},
      {at(PowerState::discharging, 0.625), "battery.75percent"},
      {at(PowerState::acDischarging, 0.875), "battery.100percent"},
      {at(PowerState::discharging, 0.9, kNow + 599), "battery.0percent"},
      {at(PowerState::discharging, 0.9, kNow + 600), "battery.100percent"},
      {at(PowerState::discharging, 0.9, kNow - 60), "battery.0percent"},
      // Only the system's percent known: a fraction above 1 still names a symbol that exists.
      {at(PowerState::discharging, 1.3), "battery.100percent"},
      {at(PowerState::discharging, -0.2), "battery.0percent"},
  };
  for (const auto& [e, symbol] : rows) EXPECT_EQ(StatusText::batterySymbol(e, kNow), symbol) << e.fraction;
}

TEST(MenuBarModeTest, OnlyTheFourRawValuesMakeAMode) {
  // Matching is exact: a capital T or a space in the name gives no mode, not a default one.
  const std::pair<const char*, std::optional<MenuBarMode>> rows[] = {
      {"timeLeft", MenuBarMode::timeLeft}, {"until", MenuBarMode::until}, {"both", MenuBarMode::both},
      {"iconOnly", MenuBarMode::iconOnly}, {"TimeLeft", std::nullopt},    {"", std::nullopt},
      {"icon only", std::nullopt},
  };
  for (const auto& [raw, mode] : rows) EXPECT_EQ(menuBarModeFromText(raw), mode) << raw;
}

}  // namespace
}  // namespace avrine::test_menu_bar_text

/*
 * Turns the estimate, the latest reading, the system load and the battery statistics into the
 * texts, colours and visibility choices of the overview. Most tile builders start from a complete
 * tile with a dash as its value and overwrite what their inputs support, so a missing reading or
 * statistic still yields a tile. The page takes the tiles by position and the facts as rows, and
 * asks the remaining functions what to show and how to colour the ring.
 */
#include "app/ui/window/overview/overview_content.h"

#include <algorithm>
#include <cmath>

#include "shared/calendar/calendar.h"
#include "shared/l10n/l10n.h"
#include "shared/l10n/units.h"
#include "shared/texts/phrases.h"
#include "shared/texts/status_text.h"

namespace avrine::OverviewContent {

namespace {

using views::StatTileData;
using views::Tint;

const std::string kDash = "—";

std::string oneDecimal(double v) { return cal::formatFixed(v, 1, L10n::currentLocale(L10n::Category::numeric)); }
std::string grouped(long long v) { return cal::formatInteger(v, true, L10n::currentLocale(L10n::Category::numeric)); }
std::int64_t rounded(double v) { return cal::roundToInteger(v); }
std::string temperature(double celsius, int digits) {
  return Phrases::temperatureText(celsius, digits, Phrases::temperatureLocale());
}

// The wattage is the value whenever it is known. "On adapter" stands in only without one and while
// the reading shows external power; with neither, the dash stays.
StatTileData powerTile(const Estimate& e, const std::optional<Reading>& reading, const BatteryStats& stats) {
  StatTileData t{L10n::tr(e.state == PowerState::charging ? "Charging at" : "Using now"), kDash, std::nullopt,
                 "bolt.fill", Tint::orange};
  if (e.watts)
    t.value = L10n::withUnit(oneDecimal(*e.watts), "W");
  else if (reading && reading->external)
    t.value = L10n::tr("On adapter");
  // With a stored peak of 18 W and a live draw of 25 W while draining, the tile says 25. When
  // isDraining() is false, e.watts is left out and the stored 18 stays. Without a stored peak
  // there is no detail line, whatever the live draw.
  if (stats.peakDraw) {
    // The stored samples lag the live draw by up to a bucket; a draw above every one of them is the peak.
    const double peak = e.watts && isDraining(e.state) ? std::max(*stats.peakDraw, *e.watts) : *stats.peakDraw;
    // Beside the charging power the peak must say it is the laptop's draw, not a peak of charging.
    t.detail = L10n::tr(e.state == PowerState::charging ? "Peak draw %lld W in the last 8 hours"
                                                         : "Peak %lld W in the last 8 hours",
                        {rounded(peak)});
  }
  return t;
}

StatTileData todayTile(const BatteryStats& stats, const std::optional<Reading>& reading) {
  // On battery the first minute is not yet in the history; the laptop is not "plugged in so far" then.
  const bool onBatteryNow = reading && !reading->external;
  StatTileData t{L10n::tr("On battery today"), kDash,
                 onBatteryNow ? std::nullopt : std::optional(L10n::tr("Plugged in so far")), "clock.fill", Tint::green};
  // At exactly 60 seconds or less the dash stays. usedToday is a fraction, so 0.23 reads as 23%.
  if (stats.onBatteryToday > 60) {
    t.value = StatusText::durationText(stats.onBatteryToday);
    t.detail = L10n::tr("%lld% of the battery used", {rounded(stats.usedToday * 100)});
  }
  return t;
}

StatTileData lifeTile(const BatteryStats& stats) {
  StatTileData t{L10n::tr("A full charge lasts"), kDash, L10n::tr("Needs some time on battery"), "hourglass",
                 Tint::blue};
  // Rounded to steps of five minutes, as the figure is in seconds: 20000 s is 66.7 steps, taken as
  // 67, which gives 20100 s or 5 h 35 min.
  if (stats.fullChargeLife)
    t.value = "~" + StatusText::durationText(static_cast<double>(rounded(*stats.fullChargeLife / 300)) * 300);
  // Tested apart from the lifetime, so a known average replaces the hint even while the value is
  // still a dash.
  if (stats.averageDraw) t.detail = L10n::tr("At your 7-day average of %@ W", {oneDecimal(*stats.averageDraw)});
  return t;
}

// The count is shown even when it is zero, so this tile has no dash. The line below it is left out
// while the share is unknown.
StatTileData chargesTile(const BatteryStats& stats) {
  // The last seven days, not the calendar week that "This week" names in the range picker and the
  // weekday chart.
  StatTileData t{L10n::tr("Charges in 7 days"), std::to_string(stats.chargesThisWeek), std::nullopt, "powerplug.fill",
                 Tint::yellow};
  if (stats.batteryShareThisWeek)
    t.detail = L10n::tr("On battery %lld% of the time", {rounded(*stats.batteryShareThisWeek * 100)});
  return t;
}

StatTileData longestTile(const BatteryStats& stats) {
  StatTileData t{L10n::tr("Longest on battery"), kDash, L10n::tr("Last 7 days"), "trophy.fill", Tint::purple};
  // Weekday and time are those of the start of the stretch, also when it ran past midnight.
  if (const auto& s = stats.longestOnBattery) {
    t.value = StatusText::durationText(s->end - s->start);
    const cal::Calendar calendar(L10n::currentLocale(L10n::Category::time));
    const std::string when = calendar.weekdayName(calendar.weekday(s->start)) + " " + calendar.shortTime(s->start);
    // The charge falls over a stretch on battery, so fabs turns the difference positive: from 0.90
    // to 0.35 reads as 55% used.
    t.detail = L10n::tr("%@, %lld% used", {when, rounded(std::fabs(s->endFraction - s->startFraction) * 100)});
  }
  return t;
}

// The temperature is preferred as the value and the load then stands in the detail line. Without a
// temperature the load appears in both places. A thermal value of 2 turns the tile red and adds
// the part about slowing down.
StatTileData cpuTile(const std::optional<SystemLoad>& load) {
  StatTileData t{L10n::tr("CPU"), kDash, std::nullopt, "cpu", load && load->thermal >= 2 ? Tint::red : Tint::teal};
  if (!load) return t;
  if (load->cpuTemp)
    t.value = temperature(*load->cpuTemp, 0);
  else if (load->cpu)
    t.value = StatusText::percentText(rounded(*load->cpu * 100));
  std::vector<std::optional<std::string>> parts;
  if (load->cpu) parts.push_back(L10n::tr("CPU %lld% busy", {rounded(*load->cpu * 100)}));
  if (load->fanRPM) parts.push_back(L10n::tr("fans %@ rpm", {grouped(rounded(*load->fanRPM))}));
  if (load->thermal > 1) parts.push_back(L10n::tr("slowed to cool"));
  t.detail = StatusText::joined(parts, StatusText::lineSeparator);
  return t;
}

StatTileData healthTile(const std::optional<Reading>& reading) {
  StatTileData t{L10n::tr("Battery health"), kDash, std::nullopt, "heart.fill", Tint::pink};
  if (!reading) return t;
  // A design capacity below 1 would mean a division by zero or a negative share, so the dash stays
  // then. 4500 of 5000 mAh gives 90%.
  if (reading->maxMah && reading->designMah && *reading->designMah >= 1)
    t.value = StatusText::percentText(
        rounded(static_cast<double>(*reading->maxMah) / static_cast<double>(*reading->designMah) * 100));
  if (reading->cycleCount) t.detail = L10n::tr("%lld charge cycles", {*reading->cycleCount});
  return t;
}

StatTileData temperatureTile(const std::optional<Reading>& reading) {
  StatTileData t{L10n::tr("Battery temperature"), kDash, std::nullopt, "thermometer.medium", Tint::red};
  if (!reading) return t;
  if (reading->temperature) t.value = temperature(*reading->temperature, 1);
  // The source of power is named even when the battery temperature itself is unknown.
  if (!reading->external)
    t.detail = L10n::tr("On battery");
  else if (reading->adapterWatts)
    t.detail = L10n::tr("%lld W adapter connected", {*reading->adapterWatts});
  else
    t.detail = L10n::tr("Adapter connected");
  return t;
}

}  // namespace

// Gives one to four rows: the power source is added in every case, the others only when their
// fields are known. The page rebuilds its rows when this number changes.
std::vector<Fact> facts(const Reading& r) {
  std::vector<Fact> out;
  // mAh times mV counts millionths of a watt-hour: 4000 mAh at 11500 mV gives 46 Wh.
  if (r.mah && r.mv)
    out.push_back(
        {L10n::tr("Energy left"), L10n::withUnit(oneDecimal(static_cast<double>(*r.mah) * static_cast<double>(*r.mv) / 1e6), "Wh")});
  if (r.maxMah) out.push_back({L10n::tr("Holds when full"), L10n::withUnit(grouped(*r.maxMah), "mAh")});
  // Time to empty is tested first, so a reading that carries both estimates shows only that one.
  // The minutes are multiplied by 60 because durationText() is given seconds.
  if (r.osMinutesToEmpty)
    out.push_back({L10n::tr("Kernel estimate"),
                   L10n::tr("%@ left", {StatusText::durationText(static_cast<double>(*r.osMinutesToEmpty) * 60)})});
  else if (r.osMinutesToFull)
    out.push_back({L10n::tr("Kernel estimate"),
                   L10n::tr("full in %@", {StatusText::durationText(static_cast<double>(*r.osMinutesToFull) * 60)})});
  std::string source = L10n::tr("Battery");
  if (r.external) source = r.adapterWatts ? L10n::tr("%lld W adapter", {*r.adapterWatts}) : L10n::tr("Adapter");
  out.push_back({L10n::tr("Power source"), source});
  return out;
}

// Shares the limit of 60 seconds with todayTile(), but in the first minute on battery it already
// gives figures where the tile still shows a dash.
std::string todaySubtitle(const BatteryStats& stats, const std::optional<Reading>& reading) {
  const bool onBatteryNow = reading && !reading->external;
  if (stats.onBatteryToday > 60 || onBatteryNow)
    return L10n::tr("Today: %@ on battery, %lld% used",
                    {StatusText::durationText(stats.onBatteryToday), rounded(stats.usedToday * 100)});
  return L10n::tr("Plugged in all day so far");
}

// The order here is the order on the page. OverviewPage makes eight tiles and fills them by index,
// so a ninth entry would need a ninth tile there.
std::vector<views::StatTileData> tiles(const Estimate& estimate, const std::optional<Reading>& reading,
                                       const std::optional<SystemLoad>& load, const BatteryStats& stats) {
  return {powerTile(estimate, reading, stats),
          todayTile(stats, reading),
          lifeTile(stats),
          chargesTile(stats),
          longestTile(stats),
          cpuTile(load),
          healthTile(reading),
          temperatureTile(reading)};
}

// Hold counts as charging, so that state too gets the green ring at any level and the label that
// says charging.
bool ringCharging(PowerState state) { return state == PowerState::charging || state == PowerState::hold; }

// Charging is tested first and outweighs a low level. Each limit belongs to the step above it:
// exactly 0.1 is orange and exactly 0.2 is green.
views::Tint ringColor(double fraction, bool charging) {
  if (charging) return Tint::green;
  if (fraction < 0.1) return Tint::red;
  if (fraction < 0.2) return Tint::orange;
  return Tint::green;
}

std::string ringAccessibilityLabel(const Estimate& estimate, bool charging) {
  return L10n::tr(charging ? "Battery %lld percent, charging" : "Battery %lld percent", {estimate.percent()});
}

// A matching state is not enough: the bar also needs at least one of the three time figures.
bool showsBar(const Estimate& e) {
  const bool state =
      e.state == PowerState::discharging || e.state == PowerState::acDischarging || e.state == PowerState::charging;
  return state && (e.until || e.to80 || e.full);
}

// One point makes no line, so the page keeps its hint about the history until there are two.
bool showsChart(const std::vector<HistoryPoint>& todayPoints) { return todayPoints.size() >= 2; }

bool showsTopApps(bool trackApps, const std::vector<AppEnergy>& apps) { return trackApps && !apps.empty(); }

// With a headline of 200 the minimum of 240 counts, so facts of 220 need 128 + 24 + 240 + 24 + 1 +
// 16 + 220 = 653. At 652 they go below the sentences.
bool factsBeside(int width, int headlineWidth, int factsWidth) {
  const int sentences = std::max(headlineWidth, kSentencesMinimum);
  // Ring, gap, sentences, gap, divider, padding, facts.
  return width >= kRingSize + kHeaderSpacing + sentences + kHeaderSpacing + 1 + kFactsPadding + factsWidth;
}

}  // namespace avrine::OverviewContent

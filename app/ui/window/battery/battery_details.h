#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/ui/window/common/page.h"
#include "shared/records/property_map.h"
#include "shared/records/battery_health.h"
#include "shared/views/view_style.h"

// What the Battery page shows, decided from the latest reading, estimate and load and the daily
// summaries. Pure; the page draws what these give.
namespace avrine::BatteryDetails {

// A row of the form: the title, the value (the dash when absent) and the hover help.
struct Row {
  std::string title;
  std::optional<std::string> value;
  std::string help;
  bool operator==(const Row&) const = default;
};

// Section "Health over time".
struct HealthPoint {
  Date day;
  double health = 0;  // full-charge over design capacity
  bool operator==(const HealthPoint&) const = default;
};
std::vector<HealthPoint> healthPoints(const std::vector<DailyStat>& daily);
struct HealthDomain {
  double lower = 50, upper = 100;
  bool operator==(const HealthDomain&) const = default;
};
// 5 points under the lowest health, never below 50, up to 100; with every point above 100 % the top
// moves above the highest, so the domain is never empty or inverted.
HealthDomain healthDomain(const std::vector<HealthPoint>& points);
std::string projectionText(const std::vector<DailyStat>& daily);

// Section "Charging habits, last N days": none without a day in the last 30.
struct Habit {
  std::string title;
  std::string value;
  std::string note;
  bool operator==(const Habit&) const = default;
};
struct Habits {
  std::string header;
  std::vector<Habit> rows;
  bool operator==(const Habits&) const = default;
};
std::optional<Habits> habits(const std::vector<DailyStat>& daily, Date now);

// Section "Health".
std::optional<std::string> wattHoursText(std::optional<std::int64_t> mah, std::optional<std::int64_t> mv);
std::vector<Row> healthRows(const std::optional<Reading>& reading);
struct ServiceLine {
  std::string text;
  std::string symbol;
  std::optional<views::Tint> tint;  // none: the secondary level
  bool operator==(const ServiceLine&) const = default;
};
ServiceLine serviceLine(const ServiceVerdict& verdict);
std::optional<ServiceLine> serviceRow(const std::optional<Reading>& reading);

// Section "Right now".
std::string stateLabel(PowerState state);
std::vector<Row> rightNowRows(const std::optional<Reading>& reading, const Estimate& estimate);

// Sections "Estimates" and "System" (none without a load).
std::vector<Row> estimateRows(const Estimate& estimate, const std::optional<Reading>& reading, Date now);
std::optional<std::vector<Row>> systemRows(const std::optional<SystemLoad>& load);

// Section "Batteries", on a laptop with several that the other sections read as one: each battery's own
// charge, capacity and cycles (the dictionaries of PowerSource::readBatteries). Empty with one battery.
std::vector<Row> batteryRows(const std::vector<PropertyMap>& batteries);

inline constexpr double kHabitWindow = 2592000;

}  // namespace avrine::BatteryDetails

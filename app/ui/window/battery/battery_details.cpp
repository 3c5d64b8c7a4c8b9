/*
 * Builds the texts of the battery page from readings, daily statistics, the estimate and the
 * system load, without widgets or stored state. Most functions return rows of title, value and
 * note, where a missing value stays an empty optional so that the row remains in place. A section
 * that has nothing to say is left out by returning no value at all. The small helpers at the top
 * apply the user's numeric locale, and unit conversions happen just before formatting.
 */
#include "app/ui/window/battery/battery_details.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>

#include "app/texts/phrases.h"
#include "shared/calendar/calendar.h"
#include "shared/l10n/l10n.h"
#include "shared/l10n/units.h"
#include "shared/records/battery_health.h"
#include "shared/texts/phrases.h"
#include "shared/texts/status_text.h"

namespace avrine::BatteryDetails {

namespace {

std::string grouped(long long v) { return cal::formatInteger(v, true, L10n::currentLocale(L10n::Category::numeric)); }
std::string fixed(double v, int digits) {
  return cal::formatFixed(v, digits, L10n::currentLocale(L10n::Category::numeric));
}
std::int64_t rounded(double v) { return cal::roundToInteger(v); }
// Passes a missing figure on as missing, so callers can put the result straight into a row.
std::optional<std::string> mahText(std::optional<std::int64_t> mah) {
  if (!mah) return std::nullopt;
  return L10n::withUnit(grouped(*mah), "mAh");
}

}  // namespace

std::vector<Row> batteryRows(const std::vector<PropertyMap>& batteries) {
  // A key that is absent and one whose value is not a 64-bit integer are treated alike.
  const auto integer = [](const PropertyMap& m, std::string_view key) -> std::optional<std::int64_t> {
    const PropertyValue* v = find(m, key);
    if (const auto* i = v ? v->get<std::int64_t>() : nullptr) return *i;
    return std::nullopt;
  };
  std::vector<Row> rows;
  for (const auto& b : batteries) {
    const PropertyValue* name = find(b, "Name");
    const auto* text = name ? name->get<std::string>() : nullptr;
    std::vector<std::optional<std::string>> parts;
    // "Current Capacity" is shown as a percentage, the two "Raw" keys as mAh. Parts that are
    // missing are left out of the line.
    if (const auto percent = integer(b, "Current Capacity")) parts.push_back(StatusText::percentText(*percent));
    const auto mah = integer(b, "RawCurrentCapacity"), full = integer(b, "RawMaxCapacity");
    // Needs both figures, and writes the unit once: "2,500 of 5,000 mAh".
    if (mah && full) parts.push_back(L10n::tr("%@ of %@", {grouped(*mah), *mahText(full)}));
    if (const auto cycles = integer(b, "CycleCount")) parts.push_back(L10n::tr("%lld cycles", {*cycles}));
    std::optional<std::string> value;
    // With no parts the value stays unset instead of becoming an empty text.
    if (auto joined = StatusText::joined(parts, StatusText::lineSeparator); !joined.empty()) value = joined;
    rows.push_back({text ? *text : std::string("?"), value, ""});
  }
  return rows;
}

// Days without both capacities are skipped, not counted as zero, so the series can have gaps.
// 4,500 of 5,000 mAh gives 0.9; a battery above its design capacity gives more than 1. Requiring a
// design capacity of at least 1 also rules out dividing by zero.
std::vector<HealthPoint> healthPoints(const std::vector<DailyStat>& daily) {
  std::vector<HealthPoint> out;
  for (const auto& d : daily)
    if (d.maxMah && d.designMah && *d.designMah >= 1)
      out.push_back({d.day, static_cast<double>(*d.maxMah) / static_cast<double>(*d.designMah)});
  return out;
}

// Works out the chart's range in percent from health fractions. Without points the default range
// applies.
HealthDomain healthDomain(const std::vector<HealthPoint>& points) {
  if (points.empty()) return {};
  double lowest = points.front().health, highest = lowest;
  for (const auto& p : points) {
    lowest = std::min(lowest, p.health);
    highest = std::max(highest, p.health);
  }
  HealthDomain d;
  // Leaves five points of room below the lowest value but doesn't go under 50: 0.876 gives 82, and
  // 0.52 gives 50. If all values are near 1.083, the lower end is 103 and the upper end becomes
  // 109 + 5 = 114.
  d.lower = std::max(std::floor(lowest * 100 - 5), 50.0);
  // A battery above its design capacity would leave no room under 100: the top rises above the highest.
  if (d.lower >= d.upper) d.upper = std::ceil(highest * 100) + 5;
  return d;
}

std::string projectionText(const std::vector<DailyStat>& daily) {
  // The 0.8 here and the "80%" written in the texts below belong together; change them as one.
  const auto result = HealthProjection::project(daily, 0.8);
  switch (result.kind) {
    case HealthProjection::Result::Kind::reaches:
      return L10n::tr(
          "At this rate, health reaches 80% around %@. Makers commonly consider 80% the point to think about a "
          "replacement.",
          {cal::Calendar(L10n::currentLocale(L10n::Category::time)).monthYear(result.date)});
    case HealthProjection::Result::Kind::needsHistory: return L10n::tr("A projection needs about a month of history.");
    case HealthProjection::Result::Kind::alreadyBelow:
      return L10n::tr(
          "Health is below 80%. Makers commonly consider that the point to think about replacing the battery.");
    case HealthProjection::Result::Kind::steady:
      return L10n::tr("Health is holding steady: no clear decline to project.");
  }
  // Reached by a kind that has no case above; the text is then empty.
  return {};
}

std::optional<Habits> habits(const std::vector<DailyStat>& daily, Date now) {
  std::vector<const DailyStat*> window;
  // A day exactly at the window's edge is left out.
  for (const auto& d : daily)
    if (d.day > now - kHabitWindow) window.push_back(&d);
  // Past this point days is at least 1, so dividing by it is sound.
  if (window.empty()) return std::nullopt;
  const double days = static_cast<double>(window.size());
  double averageSum = 0, averageDays = 0, above90 = 0, hot = 0, chargingHot = 0;
  std::int64_t deep = 0;
  for (const DailyStat* d : window) {
    if (d->averageFraction) {
      averageSum += *d->averageFraction;
      // Days without an average charge level are left out of that mean, while the minutes above
      // 90% are spread over all days in the window. That is why there are two divisors.
      ++averageDays;
    }
    above90 += d->above90Minutes;
    hot += d->hotMinutes;
    chargingHot += d->chargingHotMinutes;
    // Counts days, not discharges: a day that drops below 20% several times adds one.
    if (d->minFraction < 0.2) ++deep;
  }
  // The lower limit of 1 avoids dividing zero by zero when no day has an average.
  const double average = averageSum / std::max(averageDays, 1.0);
  const double above90PerDay = above90 / days;
  Habits h;
  h.header = window.size() == 1
                 ? L10n::tr("Charging habits, last day")
                 : L10n::tr("Charging habits, last %lld days", {static_cast<std::int64_t>(window.size())});
  h.rows.push_back(
      {L10n::tr("Average charge level"), StatusText::percentText(rounded(average * 100)),
       L10n::tr(average > 0.85 ? "High. Batteries age fastest kept near full; a charge limit around 80% helps."
                               : "Good: batteries last longest in the middle of their range.")});
  // durationText takes seconds, hence the factor of 60. The limit of 240 is in minutes, four hours
  // a day: 1,750 minutes over 7 days are 250 a day and get the advice to set a limit.
  h.rows.push_back({L10n::tr("Time above 90%"), L10n::tr("%@ a day", {StatusText::durationText(above90PerDay * 60)}),
                    L10n::tr(above90PerDay > 240 ? "Many hours near full each day. A charge limit would cut this."
                                                 : "Low, which is easy on the battery.")});
  // The advice changes at five such days within the window, however many days it holds.
  h.rows.push_back({L10n::tr("Deep discharges"),
                    deep == 0 ? L10n::tr("None") : L10n::tr("%lld days below 20%%", {deep}),
                    L10n::tr(deep >= 5 ? "Frequent. Plugging in a little earlier is gentler on the battery."
                                       : "Rare, which is good.")});
  // These are totals for the window, not daily means. Less than a minute reads as "None", and the
  // charging note needs more than an hour altogether.
  h.rows.push_back({Phrases::timeHotTitle(), hot < 1 ? L10n::tr("None") : StatusText::durationText(hot * 60),
                    chargingHot > 60 ? L10n::tr("%@ of it while charging, the hardest combination on a battery.",
                                                {StatusText::durationText(chargingHot * 60)})
                                     : L10n::tr("Mostly cool, which is good.")});
  return h;
}

// mAh times mV gives millionths of a watt-hour: 5,000 mAh at 11,400 mV is 57.0 Wh. The caller
// chooses the charge: full capacity for the energy when full, present charge for the energy left.
std::optional<std::string> wattHoursText(std::optional<std::int64_t> mah, std::optional<std::int64_t> mv) {
  if (!mah || !mv) return std::nullopt;
  return L10n::withUnit(fixed(static_cast<double>(*mah) * static_cast<double>(*mv) / 1e6, 1), "Wh");
}

// The battery's own condition word in the user's language where it is one of the usual ones; any other
// text as the battery gives it.
static std::string conditionText(const std::string& condition) {
  // Spaces and case are dropped for the comparison alone, so "GOOD" matches; unmatched text is
  // returned unaltered.
  std::string word;
  for (char c : condition)
    if (c != ' ') word += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (word == "good") return L10n::tr("Good");
  if (word == "normal") return L10n::tr("Normal");
  return condition;
}

std::vector<Row> healthRows(const std::optional<Reading>& reading) {
  // A default reading stands in so that the fields can be accessed; have makes sure none of its
  // values are shown.
  const Reading r = reading.value_or(Reading{});
  const bool have = reading.has_value();
  std::optional<std::string> capacity, cycles;
  // The percentage is not capped, so a battery above its design capacity can show more than 100%.
  if (have && r.maxMah && r.designMah && *r.designMah > 0)
    capacity =
        StatusText::percentText(rounded(static_cast<double>(*r.maxMah) / static_cast<double>(*r.designMah) * 100));
  // Without a rated cycle count from the battery, the standard policy's count is used.
  if (have && r.cycleCount)
    cycles = L10n::tr("%@ of %@", {grouped(*r.cycleCount),
                                   grouped(r.designCycleCount.value_or(ServicePolicy::standard().designCycles))});
  std::vector<Row> rows{
      {L10n::tr("Maximum capacity"), capacity,
       L10n::tr("Full-charge capacity compared with the design capacity. The desktop’s power settings may round this "
                "differently.")},
      {L10n::tr("Full-charge capacity"), have ? mahText(r.maxMah) : std::nullopt, ""},
      {L10n::tr("Design capacity"), have ? mahText(r.designMah) : std::nullopt, ""},
      {L10n::tr("Charge cycles"), cycles, L10n::tr("Laptop batteries are commonly rated for 500 to 1000 cycles.")},
      {L10n::tr("Energy when full"), have ? wattHoursText(r.maxMah, r.mv) : std::nullopt, ""},
  };
  // Unlike the five rows above, this one is added only when the battery reports a condition.
  if (have && r.condition)
    rows.push_back(
        {L10n::tr("Condition"), conditionText(*r.condition), L10n::tr("The battery condition the kernel reports.")});
  return rows;
}

ServiceLine serviceLine(const ServiceVerdict& verdict) {
  // The warning look is the starting point and two kinds replace it, so any other verdict,
  // including one added later, shows the orange triangle.
  ServiceLine line{Phrases::serviceVerdictText(verdict, ServicePolicy::standard().capacityFloor),
                   "exclamationmark.triangle.fill", views::Tint::orange};
  if (verdict.kind == ServiceVerdict::Kind::normal) line = {line.text, "checkmark.seal.fill", std::nullopt};
  if (verdict.kind == ServiceVerdict::Kind::unknown) line = {line.text, "questionmark.circle", std::nullopt};
  return line;
}

// No reading means no line at all, which differs from a reading whose verdict is unknown: that one
// gets the question mark.
std::optional<ServiceLine> serviceRow(const std::optional<Reading>& reading) {
  if (!reading) return std::nullopt;
  return serviceLine(BatteryHealth::assess(BatteryHealth::fromReading(*reading), ServicePolicy::standard()));
}

std::string stateLabel(PowerState state) {
  switch (state) {
    case PowerState::discharging: return L10n::tr("On battery");
    case PowerState::acDischarging: return L10n::tr("Plugged in, draining");
    case PowerState::charging: return L10n::tr("Charging");
    case PowerState::hold: return L10n::tr("Charging on hold");
    case PowerState::notCharging: return L10n::tr("Plugged in, not charging");
    case PowerState::full: return L10n::tr("Fully charged");
    case PowerState::noBattery: return L10n::tr("No battery");
  }
  return {};
}

// Without a reading the rows still appear with empty values, apart from the state, which comes
// from the estimate.
std::vector<Row> rightNowRows(const std::optional<Reading>& reading, const Estimate& estimate) {
  std::vector<Row> rows;
  std::optional<std::string> charge, power, current, voltage, temperature, source;
  if (reading) {
    const Reading& r = *reading;
    charge = StatusText::percentText(rounded(r.fraction().value_or(0) * 100)) + std::string(StatusText::lineSeparator) +
             (r.mah ? L10n::withUnit(grouped(*r.mah), "mAh") : std::string("—"));
    // Power is shown without a sign; the current row carries the direction. For example, −1,250 mA
    // at 12,000 mV gives 15.00 W.
    if (r.mv && r.ma) power = L10n::withUnit(fixed(std::fabs(static_cast<double>(*r.ma)) * static_cast<double>(*r.mv) / 1e6, 2), "W");
    // A discharge with the minus sign the other pages write ("−302 mA"), not a hyphen.
    if (r.ma) current = L10n::withUnit(*r.ma < 0 ? "\u2212" + grouped(-*r.ma) : grouped(*r.ma), "mA");
    if (r.mv) voltage = L10n::withUnit(fixed(static_cast<double>(*r.mv) / 1000, 2), "V");
    if (r.temperature) temperature = Phrases::temperatureText(*r.temperature, 1, Phrases::temperatureLocale());
    // The external flag decides first: on battery the adapter's wattage is ignored even if it is
    // present.
    source = !r.external      ? L10n::tr("Battery")
             : r.adapterWatts ? L10n::tr("Power adapter (%lld W)", {*r.adapterWatts})
                              : L10n::tr("Power adapter");
  }
  rows.push_back({L10n::tr("Charge"), charge, ""});
  // This row comes and goes with the text, so the rows after it have no fixed index.
  if (reading)
    if (auto actual = Phrases::kernelShowsText(*reading, estimate.percent()))
      rows.push_back(
          {L10n::tr("Actual charge"), *actual,
           L10n::tr(
               "The battery’s own reading: the charge it holds now compared with what it holds when full. The kernel "
               "reports a rounded percentage, so near a charge limit the two can differ by a point or so.")});
  rows.push_back({L10n::tr("Energy left"), reading ? wattHoursText(reading->mah, reading->mv) : std::nullopt, ""});
  rows.push_back({L10n::tr("State"), stateLabel(estimate.state), ""});
  rows.push_back({L10n::tr("Power"), power, ""});
  rows.push_back({L10n::tr("Current"), current, L10n::tr("Negative while the battery is discharging.")});
  rows.push_back({L10n::tr("Voltage"), voltage, ""});
  rows.push_back({L10n::tr("Temperature"), temperature, ""});
  rows.push_back({L10n::tr("Power source"), source, ""});
  return rows;
}

std::vector<Row> estimateRows(const Estimate& estimate, const std::optional<Reading>& reading, Date now) {
  std::string ours = StatusText::headline(estimate, now);
  if (auto sub = StatusText::subline(estimate, now)) ours += std::string(StatusText::lineSeparator) + *sub;
  std::optional<std::string> system;
  // If a reading has both times, the time to empty wins. They are in minutes and durationText
  // expects seconds.
  if (reading && reading->osMinutesToEmpty)
    system = L10n::tr("%@ left", {StatusText::durationText(static_cast<double>(*reading->osMinutesToEmpty) * 60)});
  else if (reading && reading->osMinutesToFull)
    system = L10n::tr("Full in %@", {StatusText::durationText(static_cast<double>(*reading->osMinutesToFull) * 60)});
  return {
      {L10n::tr("Avrine"), ours, ""},
      {L10n::tr("Kernel"), system,
       L10n::tr("The kernel’s own estimate, from the battery’s recent draw. Avrine smooths over a longer window.")}};
}

// No load means no section, while a load with single figures missing still gives four rows.
std::optional<std::vector<Row>> systemRows(const std::optional<SystemLoad>& load) {
  if (!load) return std::nullopt;
  std::optional<std::string> cpu, average;
  if (load->cpu) cpu = StatusText::percentText(rounded(*load->cpu * 100));
  if (load->load1) average = fixed(*load->load1, 2);
  // QString handles the first letter as a character, so a label that starts with a letter of
  // several UTF-8 bytes is capitalised properly. The check for an empty label protects the access
  // to its first character.
  QString thermal = QString::fromStdString(load->thermalLabel());
  if (!thermal.isEmpty()) thermal[0] = thermal[0].toUpper();
  return std::vector<Row>{{L10n::tr("CPU"), cpu, ""},
                          {L10n::tr("Load average"), average, ""},
                          {L10n::tr("Thermal state"), thermal.toStdString(), ""},
                          {L10n::tr("Power Saver"), L10n::tr(load->lowPower ? "On" : "Off"), ""}};
}

}  // namespace avrine::BatteryDetails

/*
 * Builds a Reading from the two raw dictionaries, derives its charge fraction and carries it
 * through JSON. The small helpers turn a looked-up entry into an optional of the wanted type,
 * passing a missing key and a wrong kind on as the same absence. fromRegistry relies on this to
 * chain fallbacks: it prefers one key, tries another when the first gave nothing, and otherwise
 * leaves the field unset. Units are brought to those of the fields on the way.
 */
#include "shared/records/reading.h"

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

#include "shared/core/json_coding.h"

namespace avrine {

namespace {

// A number's 64-bit integer value; a fractional number is truncated. Anything but a number gives none,
// and so does a double that no 64-bit integer can hold (NaN, infinities, out of range).
std::optional<std::int64_t> integerValue(const PropertyValue* v) {
  if (!v) return std::nullopt;
  if (const auto* i = v->get<std::int64_t>()) return *i;
  if (const auto* d = v->get<double>()) {
    if (!std::isfinite(*d)) return std::nullopt;
    const double t = std::trunc(*d);
    // 2^63 is exactly representable; anything at or beyond it does not fit.
    if (t >= 9223372036854775808.0 || t < -9223372036854775808.0) return std::nullopt;
    // The cast is defined only for values in range, hence the tests before it. The bounds differ
    // because -2^63 itself fits a 64-bit integer while 2^63 does not.
    return static_cast<std::int64_t>(t);
  }
  return std::nullopt;
}

// A Boolean, or a number (non-zero is true).
std::optional<bool> boolValue(const PropertyValue* v) {
  if (!v) return std::nullopt;
  if (const auto* b = v->get<bool>()) return *b;
  if (const auto* i = v->get<std::int64_t>()) return *i != 0;
  if (const auto* d = v->get<double>()) return *d != 0.0;
  return std::nullopt;
}

const std::string* textValue(const PropertyValue* v) { return v ? v->get<std::string>() : nullptr; }

// Looks one level down. A missing outer key, an outer value that is no dictionary and a missing
// inner key all give nullptr, which the value helpers accept.
const PropertyValue* nested(const PropertyMap& map, std::string_view outer, std::string_view inner) {
  const PropertyValue* v = find(map, outer);
  const PropertyMap* m = v ? v->get<PropertyMap>() : nullptr;
  return m ? find(*m, inner) : nullptr;
}

std::optional<std::int64_t> integerAt(const PropertyMap& map, std::string_view key) {
  return integerValue(find(map, key));
}

std::optional<bool> boolAt(const PropertyMap& map, std::string_view key) { return boolValue(find(map, key)); }

}  // namespace

Reading Reading::fromRegistry(const PropertyMap& registry, const PropertyMap& powerSource, Date date, bool gap) {
  Reading r;
  r.date = date;
  r.gap = gap;

  // "MaxCapacity" of 100 or less is a percent scale, never a capacity; the raw keys win whatever it says.
  const auto maxCapacity = integerAt(registry, "MaxCapacity");
  const bool maxIsCapacity = maxCapacity && *maxCapacity >= 101;
  r.mah = integerAt(registry, "RawCurrentCapacity");
  // "CurrentCapacity" shares the scale of "MaxCapacity", so the same test decides about it: 4000
  // beside a maximum of 5000 is taken as mAh, 80 beside a maximum of 100 is not and leaves the
  // field absent.
  if (!r.mah && maxIsCapacity) r.mah = integerAt(registry, "CurrentCapacity");
  r.maxMah = integerAt(registry, "RawMaxCapacity");
  if (!r.maxMah && maxIsCapacity) r.maxMah = maxCapacity;
  r.designMah = integerAt(registry, "DesignCapacity");
  r.mv = integerAt(registry, "Voltage");
  r.ma = integerAt(registry, "InstantAmperage");
  // The test is for absence, not for zero: an instant current of 0 mA is a valid value and stays.
  if (!r.ma) r.ma = integerAt(registry, "Amperage");

  // An explicit false here is final; the power source's text is consulted only when the registry
  // has no usable value. With neither, external stays false.
  if (auto e = boolAt(registry, "ExternalConnected")) {
    r.external = *e;
  } else if (const auto* state = textValue(find(powerSource, "Power Source State"))) {
    r.external = *state == "AC Power";
  }
  // The registry's answer wins even when it is false, because value_or replaces only an absent
  // one.
  r.charging = boolAt(registry, "IsCharging").value_or(boolAt(powerSource, "Is Charging").value_or(false));
  r.fullyCharged = boolAt(registry, "FullyCharged").value_or(boolAt(powerSource, "Is Charged").value_or(false));

  // Values below 1 are no usable time and leave the field absent.
  if (auto m = integerAt(powerSource, "Time to Empty"); m && *m >= 1) r.osMinutesToEmpty = m;
  if (auto m = integerAt(powerSource, "Time to Full Charge"); m && *m >= 1) {
    r.osMinutesToFull = m;
  } else if (auto avg = integerAt(registry, "AvgTimeToFull"); avg && *avg >= 1 && *avg <= 65534) {
    r.osMinutesToFull = avg;
  }
  r.osPercent = integerAt(powerSource, "Current Capacity");
  r.cycleCount = integerAt(registry, "CycleCount");
  r.designCycleCount = integerAt(registry, "DesignCycleCount9C");
  // The registry's number is in hundredths of a degree: 3015 becomes 30.15.
  if (auto t = integerAt(registry, "Temperature")) r.temperature = static_cast<double>(*t) / 100.0;
  r.adapterWatts = integerValue(nested(registry, "AdapterDetails", "Watts"));
  r.slowChargingReason = integerValue(nested(registry, "ChargerData", "SlowChargingReason"));
  // Reported in thousandths of a watt: 45500 becomes 45.5.
  if (auto p = integerValue(nested(registry, "PowerTelemetryData", "SystemPowerIn")))
    r.systemPowerIn = static_cast<double>(*p) / 1000.0;

  // In order of preference; the first entry that holds text ends the search, and an entry of
  // another kind is passed over.
  for (const std::string* text :
       {textValue(find(powerSource, "BatteryHealthCondition")), textValue(find(registry, "BatteryHealthCondition")),
        textValue(find(powerSource, "BatteryHealth"))}) {
    if (text) {
      r.condition = *text;
      break;
    }
  }
  return r;
}

std::optional<double> Reading::fraction() const {
  // A full-charge capacity of zero or less cannot be divided by meaningfully, so it falls through
  // to the system's percent as a missing one does.
  if (mah && maxMah && *maxMah > 0) {
    const double f = static_cast<double>(*mah) / static_cast<double>(*maxMah);
    // The charge can exceed the full-charge capacity: 5100 of 5000 mAh gives 1.02 and is returned
    // as 1.
    return f < 0 ? 0.0 : (f > 1 ? 1.0 : f);
  }
  if (osPercent) return static_cast<double>(*osPercent) / 100.0;
  return std::nullopt;
}

void to_json(nlohmann::json& j, const Reading& r) {
  j = nlohmann::json::object();
  json::put(j, "date", r.date);
  json::put(j, "mah", r.mah);
  json::put(j, "maxMah", r.maxMah);
  json::put(j, "designMah", r.designMah);
  json::put(j, "mv", r.mv);
  json::put(j, "ma", r.ma);
  json::put(j, "external", r.external);
  json::put(j, "charging", r.charging);
  json::put(j, "fullyCharged", r.fullyCharged);
  json::put(j, "osMinutesToEmpty", r.osMinutesToEmpty);
  json::put(j, "osMinutesToFull", r.osMinutesToFull);
  json::put(j, "osPercent", r.osPercent);
  json::put(j, "cycleCount", r.cycleCount);
  json::put(j, "designCycleCount", r.designCycleCount);
  json::put(j, "temperature", r.temperature);
  json::put(j, "adapterWatts", r.adapterWatts);
  json::put(j, "slowChargingReason", r.slowChargingReason);
  json::put(j, "systemPowerIn", r.systemPowerIn);
  json::put(j, "condition", r.condition);
  json::put(j, "gap", r.gap);
}

// Mirrors to_json key by key, so a new field needs a line in both. Fields without an optional type
// are required, the others may be missing.
void from_json(const nlohmann::json& j, Reading& r) {
  json::require(j, "date", r.date);
  json::optional(j, "mah", r.mah);
  json::optional(j, "maxMah", r.maxMah);
  json::optional(j, "designMah", r.designMah);
  json::optional(j, "mv", r.mv);
  json::optional(j, "ma", r.ma);
  json::require(j, "external", r.external);
  json::require(j, "charging", r.charging);
  json::require(j, "fullyCharged", r.fullyCharged);
  json::optional(j, "osMinutesToEmpty", r.osMinutesToEmpty);
  json::optional(j, "osMinutesToFull", r.osMinutesToFull);
  json::optional(j, "osPercent", r.osPercent);
  json::optional(j, "cycleCount", r.cycleCount);
  json::optional(j, "designCycleCount", r.designCycleCount);
  json::optional(j, "temperature", r.temperature);
  json::optional(j, "adapterWatts", r.adapterWatts);
  json::optional(j, "slowChargingReason", r.slowChargingReason);
  json::optional(j, "systemPowerIn", r.systemPowerIn);
  json::optional(j, "condition", r.condition);
  json::require(j, "gap", r.gap);
}

}  // namespace avrine

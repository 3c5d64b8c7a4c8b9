#include "app/core/estimator_records.h"

#include <algorithm>
#include <cmath>

#include "shared/calendar/calendar.h"
#include "shared/core/json_coding.h"

namespace avrine {

namespace {

// Counts of consecutive samples. A stored count outside 0…kMaxStoredTicks was not written by the step
// (a day of samples is far fewer); it is bounded on decode so that counting on from it cannot overflow.
constexpr std::int64_t kMaxStoredTicks = 1000000;

std::int64_t boundedTicks(std::int64_t ticks) { return std::clamp<std::int64_t>(ticks, 0, kMaxStoredTicks); }

// Every stored time was a sample's date, or a time of empty or full shortly after one. One outside the
// years a laptop's clock reads (1970 to 2100), or no number at all, was not written by the step: it reads
// as absent, and the step starts that part afresh.
constexpr Date kEarliestStoredTime = Date::fromUnix(0);
constexpr Date kLatestStoredTime = Date::fromUnix(4102444800);  // 2100-01-01

void optionalStoredTime(const nlohmann::json& j, const char* key, std::optional<Date>& out) {
  json::optional(j, key, out);
  if (out && !(std::isfinite(out->seconds) && *out >= kEarliestStoredTime && *out < kLatestStoredTime)) out.reset();
}

}  // namespace

void EWMA::add(double value, double dt, double halfLife) {
  const double a = std::exp2(-dt / halfLife);
  m = a * m + (1 - a) * value;
  s = a * s + (1 - a);
}

std::optional<double> EWMA::mean() const {
  if (s > 0) return m / s;
  return std::nullopt;
}

void to_json(nlohmann::json& j, const EWMA& e) { j = {{"m", e.m}, {"s", e.s}}; }

void from_json(const nlohmann::json& j, EWMA& e) {
  EWMA out;
  json::require(j, "m", out.m);
  json::require(j, "s", out.s);
  e = out;
}

std::optional<Date> ShownTime::update(std::optional<Date> raw, Date now, bool force, const EstimatorConfig& config) {
  if (!raw) {
    shown.reset();
    pending = 0;
    return std::nullopt;
  }
  const bool finalStretch = *raw - now < config.finalStretch;
  const double step = finalStretch ? config.finalRoundingStep : config.roundingStep;
  const double band = finalStretch ? config.finalDeadband : config.deadband;
  // The grid counts from 1970 so displayed times land on the clock's whole minutes.
  Date rounded = Date::fromUnix(cal::roundHalfAwayFromZero(raw->unix() / step) * step);
  // An end that has come or is seconds away would round to a time already past; the user is shown the
  // first mark from now on instead, never a time behind the clock.
  if (rounded < now || (rounded == now && *raw > now))
    rounded = Date::fromUnix(std::ceil(std::max(raw->unix(), now.unix()) / step) * step);

  if (!shown || force || *shown <= now) {
    shown = rounded;
    pending = 0;
    return rounded;
  }
  if (std::abs(*raw - *shown) >= band) {
    ++pending;
    if (pending >= config.confirmTicks) {
      shown = rounded;
      pending = 0;
    }
    return shown;
  }
  pending = 0;
  return shown;
}

void to_json(nlohmann::json& j, const ShownTime& t) {
  j = nlohmann::json::object();
  json::put(j, "shown", t.shown);
  json::put(j, "pending", t.pending);
}

void from_json(const nlohmann::json& j, ShownTime& t) {
  ShownTime out;
  optionalStoredTime(j, "shown", out.shown);
  out.pending = boundedTicks(json::require<std::int64_t>(j, "pending"));
  t = out;
}

void to_json(nlohmann::json& j, const FittedParams& p) {
  j = nlohmann::json::object();
  auto hours = nlohmann::json::array();
  for (const auto& h : p.hourlyDraw) hours.push_back(h ? nlohmann::json(*h) : nlohmann::json(nullptr));
  j["hourlyDraw"] = std::move(hours);
  json::put(j, "overallDraw", p.overallDraw);
  json::put(j, "energyCorrection", p.energyCorrection);
  json::put(j, "taper", p.taper);
  json::put(j, "rangeLow", p.rangeLow);
  json::put(j, "rangeHigh", p.rangeHigh);
  json::put(j, "fittedAt", p.fittedAt);
}

void from_json(const nlohmann::json& j, FittedParams& p) {
  FittedParams out;
  if (!j.is_object() || !j.contains("hourlyDraw")) throw json::DecodeError("missing field \"hourlyDraw\"");
  const auto& hours = j.at("hourlyDraw");
  if (!hours.is_array()) throw json::DecodeError("hourlyDraw: expected an array");
  // The step reads the entry of the current hour; a list of any other length would be read past its end.
  if (hours.size() != FittedParams::kHours)
    throw json::DecodeError("hourlyDraw: expected 24 entries, found " + std::to_string(hours.size()));
  for (std::size_t h = 0; h < FittedParams::kHours; ++h)
    if (!hours[h].is_null()) out.hourlyDraw[h] = json::decodeValue<double>(hours[h], "hourlyDraw");
  json::optional(j, "overallDraw", out.overallDraw);
  json::optional(j, "energyCorrection", out.energyCorrection);
  json::optional(j, "taper", out.taper);
  json::optional(j, "rangeLow", out.rangeLow);
  json::optional(j, "rangeHigh", out.rangeHigh);
  optionalStoredTime(j, "fittedAt", out.fittedAt);
  p = std::move(out);
}

const EstimatorConfig& EstimatorConfig::defaults() {
  static const EstimatorConfig kDefaults{};
  return kDefaults;
}

void to_json(nlohmann::json& j, const EstimatorState& s) {
  j = nlohmann::json::object();
  json::put(j, "state", s.state);
  json::put(j, "candidate", s.candidate);
  json::put(j, "candidateTicks", s.candidateTicks);
  json::put(j, "drainStart", s.drainStart);
  json::put(j, "chargeStart", s.chargeStart);
  json::put(j, "lastSample", s.lastSample);
  json::put(j, "lastDrainSample", s.lastDrainSample);
  json::put(j, "draw", s.draw);
  json::put(j, "drawNow", s.drawNow);
  json::put(j, "voltage", s.voltage);
  json::put(j, "chargeRate", s.chargeRate);
  json::put(j, "until", s.until);
  json::put(j, "to80", s.to80);
  json::put(j, "full", s.full);
  json::put(j, "mismatchSince", s.mismatchSince);
}

void from_json(const nlohmann::json& j, EstimatorState& s) {
  EstimatorState out;
  json::optional(j, "state", out.state);
  json::optional(j, "candidate", out.candidate);
  out.candidateTicks = boundedTicks(json::require<std::int64_t>(j, "candidateTicks"));
  optionalStoredTime(j, "drainStart", out.drainStart);
  optionalStoredTime(j, "chargeStart", out.chargeStart);
  optionalStoredTime(j, "lastSample", out.lastSample);
  optionalStoredTime(j, "lastDrainSample", out.lastDrainSample);
  json::require(j, "draw", out.draw);
  json::require(j, "drawNow", out.drawNow);
  json::require(j, "voltage", out.voltage);
  json::require(j, "chargeRate", out.chargeRate);
  json::require(j, "until", out.until);
  json::require(j, "to80", out.to80);
  json::require(j, "full", out.full);
  optionalStoredTime(j, "mismatchSince", out.mismatchSince);
  s = std::move(out);
}

}  // namespace avrine

#pragma once

#include <array>
#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "shared/core/date.h"
#include "shared/records/estimate.h"
#include "shared/records/reading.h"

namespace avrine::cal {
class Calendar;
}

namespace avrine {

struct EstimatorConfig;
struct EstimatorStep;
struct Checkpoint;

// Runs of readings, each a view into one list of readings oldest first; the fit works on views so that
// a month of readings is never copied.
using ReadingRuns = std::vector<std::span<const Reading>>;

// The local hour of dates asked in order, as a replay of stored readings asks, with the calendar's zone
// lookup (which costs more than a whole estimator step) done three times a day: on a day of 24 hours
// that starts at midnight the hour is the time since then. A day the clocks change on is asked once per
// quarter hour of UTC, throughout which the hour stays the same since zone offsets are whole quarter hours.
class LocalHours {
 public:
  explicit LocalHours(const cal::Calendar& calendar) : calendar_(calendar) {}
  int operator()(Date d);

 private:
  const cal::Calendar& calendar_;
  Date dayStart_, nextDay_;  // the day of the last date asked; none asked yet
  bool wholeDay_ = false;    // that day has 24 hours
  std::optional<double> bucket_;  // on another day, the quarter hour `hour_` is of
  int hour_ = 0;
};

// A half-life weighted average kept unnormalised, so it needs no seed value.
struct EWMA {
  double m = 0;  // weighted sum of the values
  double s = 0;  // sum of the weights, 0…1

  // Folds `value` in as a sample that stands for `dt` seconds.
  void add(double value, double dt, double halfLife);
  std::optional<double> mean() const;

  bool operator==(const EWMA&) const = default;
};

void to_json(nlohmann::json& j, const EWMA& e);
void from_json(const nlohmann::json& j, EWMA& e);

// The display state of one estimated time: the shown time moves to the clock's grid and only after
// the estimate has been far enough away from it for a few samples, so the user does not see it jitter.
struct ShownTime {
  std::optional<Date> shown;  // the time on display
  std::int64_t pending = 0;   // consecutive samples out of the dead band

  // Takes the raw estimated time of this sample and returns the time to display. `force` replaces
  // the shown time at once (new power state, first sample after a sleep).
  std::optional<Date> update(std::optional<Date> raw, Date now, bool force, const EstimatorConfig& config);

  bool operator==(const ShownTime&) const = default;
};

void to_json(nlohmann::json& j, const ShownTime& t);
void from_json(const nlohmann::json& j, ShownTime& t);

// The fitted drain model.
struct FittedParams {
  static constexpr std::size_t kHours = 24;
  static constexpr const char* kDefaultsKey = "estimatorFitted.v1";

  std::array<std::optional<double>, kHours> hourlyDraw{};  // W on battery per local hour; absent: too little data
  std::optional<double> overallDraw;                       // W over the whole profile window
  std::optional<double> energyCorrection;                  // replaces the configured correction
  std::optional<std::vector<double>> taper;                // charge-current factor per taper bin
  std::optional<double> rangeLow;                          // 25th percentile of actual/predicted
  std::optional<double> rangeHigh;                         // 75th percentile of actual/predicted
  std::optional<Date> fittedAt;

  // Hours from `mah` to `maxMah` when the current `current` (mA) measured now follows the fitted taper.
  static double taperHours(const std::vector<double>& taper, const EstimatorConfig& config, double mah, double maxMah,
                           double current);

  // The drain model learnt from readings oldest first (estimator_fit.cpp). Pure; runs off the main thread.
  static FittedParams fit(const std::vector<Reading>& readings, Date now, const EstimatorConfig& config,
                          const cal::Calendar& calendar);
  struct HourlyProfile {
    std::array<std::optional<double>, kHours> hourlyDraw{};
    std::optional<double> overallDraw;
  };
  static HourlyProfile hourlyProfile(std::span<const Reading> readings, const EstimatorConfig& config,
                                     const cal::Calendar& calendar);
  static std::optional<double> hourDraw(int hour, const std::array<double, kHours>& wattSeconds,
                                        const std::array<double, kHours>& seconds, const EstimatorConfig& config);
  static std::optional<double> energyCorrectionFit(const ReadingRuns& batterySessions, const EstimatorConfig& config);
  static std::optional<double> sessionEnergyRatio(std::span<const Reading> session, const EstimatorConfig& config);
  static std::optional<std::vector<double>> taperFit(const ReadingRuns& pluggedSessions, const EstimatorConfig& config);
  static double binFactor(std::size_t bin, const std::vector<std::vector<double>>& bins, const EstimatorConfig& config);
  // The likely range from back-test checkpoints: quartiles of actual/predicted over the most recent ratios.
  static std::optional<std::pair<double, double>> rangeFit(const std::vector<Checkpoint>& checkpoints,
                                                           const EstimatorConfig& config);

  bool operator==(const FittedParams&) const = default;
};

void to_json(nlohmann::json& j, const FittedParams& p);
// "hourlyDraw" must hold exactly 24 entries (numbers or null): the step indexes it by the hour.
void from_json(const nlohmann::json& j, FittedParams& p);

struct ClosedRange {
  double lowerBound = 0;
  double upperBound = 0;
  bool contains(double v) const { return v >= lowerBound && v <= upperBound; }
};

// Every tuning constant of the estimator and of the fit. Times in seconds, levels as fractions.
struct EstimatorConfig {
  double drawHalfLife = 1200;
  double nowHalfLife = 180;
  double voltageHalfLife = 1200;
  double chargeHalfLife = 300;
  double maxSampleGap = 120;
  double nominalTick = 60;
  double settle = 120;
  double emptyFraction = 0.05;
  double energyCorrection = 1.0;
  double minWatts = 0.5;
  double maxHours = 24;
  double rangeBand = 0.15;
  double roundingStep = 300;
  double deadband = 300;
  double finalStretch = 1800;
  double finalRoundingStep = 60;
  double finalDeadband = 120;
  std::int64_t confirmTicks = 2;
  double holdThreshold = 0.75;
  double chargeTarget = 0.8;
  std::optional<double> chargeLimit;
  double taperEndFactor = 0.3;
  double flickerWindow = 180;
  double acDrainWatts = 1.0;
  bool fittedModel = false;
  std::optional<FittedParams> fitted;
  double priorWindow = 1209600;
  std::int64_t priorHourSpan = 1;
  double priorMinSeconds = 7200;
  double blendMaxWeight = 0.8;
  double blendRamp = 600;
  ClosedRange mismatchBand{0.5, 2.0};
  double mismatchHold = 600;
  double mismatchWeight = 0.95;
  std::int64_t minEmptySessions = 3;
  double energyFitFrom = 0.5;
  ClosedRange energyCorrectionRange{0.85, 1.05};
  std::int64_t minChargeSessions = 3;
  double taperBinStart = 0.7;
  double taperBinWidth = 0.05;
  std::int64_t minRangeRatios = 10;
  std::int64_t maxRangeRatios = 60;
  std::vector<double> checkpointLevels{0.8, 0.5, 0.2};
  double checkpointMinDrop = 0.15;
  double checkpointMaxSleep = 1800;

  // The configuration every sample starts from.
  static const EstimatorConfig& defaults();

  // The fitted model is used only when asked for and present.
  const FittedParams* fittedInUse() const { return fittedModel && fitted ? &*fitted : nullptr; }
};

// The estimator's memory from one sample to the next.
struct EstimatorState {
  static constexpr const char* kDefaultsKey = "estimatorState.v1";

  std::optional<PowerState> state;      // confirmed state of the last sample
  std::optional<PowerState> candidate;  // a new state waiting for confirmation
  std::int64_t candidateTicks = 0;
  std::optional<Date> drainStart;
  std::optional<Date> chargeStart;
  std::optional<Date> lastSample;       // last sample folded into an average
  std::optional<Date> lastDrainSample;  // last sample folded into the draw averages
  EWMA draw;                            // W, drives the time to empty
  EWMA drawNow;                         // W, shown as the estimate's watts
  EWMA voltage;                         // mV while draining
  EWMA chargeRate;                      // mA while charging
  ShownTime until;
  ShownTime to80;
  ShownTime full;
  std::optional<Date> mismatchSince;  // since when the measured draw disagrees with the fitted prior

  // One estimator step (estimator.cpp): a pure function of the previous state, the reading and the
  // configuration. "Now" is the reading's date, so stored readings replay exactly. `calendar` gives the
  // local hour for the fitted hourly draw; without one the current calendar is looked up, and only when
  // the fitted model is in use.
  static EstimatorStep step(const EstimatorState& previous, const Reading& reading, const EstimatorConfig& config,
                            const cal::Calendar* calendar = nullptr);
  // The same with the local hours of readings taken one after another (a replay of stored readings).
  static EstimatorStep step(const EstimatorState& previous, const Reading& reading, const EstimatorConfig& config,
                            LocalHours& hours);

  bool operator==(const EstimatorState&) const = default;
};

struct EstimatorStep {
  EstimatorState state;
  Estimate estimate;
};

void to_json(nlohmann::json& j, const EstimatorState& s);
void from_json(const nlohmann::json& j, EstimatorState& s);

// One back-test result. Times in minutes.
struct Checkpoint {
  double level = 0;
  Date date;
  double actual = 0;
  std::optional<double> predicted;
  std::optional<double> early;
  std::optional<double> late;
  std::optional<double> systemEstimate;  // from the time to empty the power supply reports

  // The back-test of one battery session with the given configuration (estimator_fit.cpp).
  static std::vector<Checkpoint> replay(std::span<const Reading> session, const EstimatorConfig& config,
                                        const cal::Calendar& calendar);
  static std::vector<Checkpoint> replayAll(const ReadingRuns& sessions, const EstimatorConfig& config,
                                           const cal::Calendar& calendar);
  // Appends the back-test of one session to `out`, the local hours taken from `hours`.
  static void replayInto(std::vector<Checkpoint>& out, std::span<const Reading> session,
                         const EstimatorConfig& config, LocalHours& hours);

  bool operator==(const Checkpoint&) const = default;
};

// Linear interpolation between the neighbouring order statistics; none for an empty list.
std::optional<double> quantile(std::vector<double> values, double q);

}  // namespace avrine

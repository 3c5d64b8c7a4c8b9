#pragma once

// Value types of charge control: what the user asked for, what the battery controller is told, what the
// policy remembers between samples, the light setting, a running calibration and the full-by schedule.

#include <array>
#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <set>
#include <string_view>

#include "shared/core/date.h"
#include "shared/records/charge_control_status.h"

namespace avrine {

// What the charge light shows.
enum class ChargeLightMode {
  system,     // left to the system
  showLimit,  // orange while charging, green while charging is stopped
  off,        // off while charge control acts
};

std::string_view text(ChargeLightMode mode);
std::optional<ChargeLightMode> chargeLightModeFromText(std::string_view text);
// Every mode in declaration order (the picker's order).
const std::array<ChargeLightMode, 3>& allChargeLightModes();

// A running battery calibration. Its steps, moves between them and abandonment belong to the controller.
struct Calibration {
  using Step = CalibrationStep;

  Step step = Step::discharge;
  Date stepStarted;
  std::optional<Date> started;

  // A fresh calibration: the discharge step, begun now.
  static Calibration starting(Date now) { return Calibration{Step::discharge, now, now}; }

  bool operator==(const Calibration&) const = default;
};

// The full-by schedule of Top Up. Weekdays are numbered as the calendar does: 1 Sunday ... 7 Saturday.
struct TopUpSchedule {
  std::set<int> weekdays;
  int hour = 0;
  int minute = 0;

  // The schedule the user gets on switching it on: full by 08:00, Monday to Friday.
  static TopUpSchedule makeDefault() { return TopUpSchedule{{2, 3, 4, 5, 6}, 8, 0}; }

  bool operator==(const TopUpSchedule&) const = default;
};

// The user's charge settings, stored under kChargeSettingsKey.
struct ChargeSettings {
  // Every writer keeps the limit in this range; 100 means no limit.
  static constexpr int kMinimumLimit = 50;
  static constexpr int kMaximumLimit = 100;
  // Every writer keeps the band below the limit in this range.
  static constexpr int kMinimumSailing = 0;
  static constexpr int kMaximumSailing = 20;

  bool enabled = true;
  int limit = 80;
  int sailing = 5;
  std::optional<double> heatProtection = 35.0;
  bool stopWhileAsleep = true;
  bool dischargeToLimit = false;
  std::optional<Date> topUpUntil;
  ChargeLightMode chargeLight = ChargeLightMode::system;  // stored under its first key, "magSafe"
  std::optional<Calibration> calibration;
  std::optional<TopUpSchedule> topUpSchedule;
  std::optional<Date> scheduledTopUpTarget;
  std::optional<int> lowPowerBelow;

  bool operator==(const ChargeSettings&) const = default;
};

inline constexpr const char* kChargeSettingsKey = "chargeSettings.v1";

// What the battery controller is told. Light bytes: 0 the system decides, 1 off, 3 green, 4 orange.
struct ChargeCommand {
  static constexpr std::uint8_t kLightSystem = 0;
  static constexpr std::uint8_t kLightOff = 1;
  static constexpr std::uint8_t kLightGreen = 3;
  static constexpr std::uint8_t kLightOrange = 4;

  bool charging = true;
  bool adapter = true;
  std::optional<std::uint8_t> led;

  // What the helper restores by itself: charging, on the adapter, the light left alone.
  static ChargeCommand neutral() { return ChargeCommand{}; }

  bool operator==(const ChargeCommand&) const = default;
};

// The policy's memory between samples; kept in memory only, so both flags start false at launch.
struct ChargePolicyState {
  bool holding = false;     // stopped at the limit until the charge falls below the band
  bool heatPaused = false;  // paused for heat until the battery has cooled 2 °C below the threshold

  bool operator==(const ChargePolicyState&) const = default;
};

void to_json(nlohmann::json& j, ChargeLightMode mode);
void from_json(const nlohmann::json& j, ChargeLightMode& mode);
void to_json(nlohmann::json& j, const Calibration& c);
void from_json(const nlohmann::json& j, Calibration& c);
void to_json(nlohmann::json& j, const TopUpSchedule& s);
void from_json(const nlohmann::json& j, TopUpSchedule& s);
void to_json(nlohmann::json& j, const ChargeSettings& s);
// A limit or band outside what a writer may store (a hand-edited file) is brought back into range.
void from_json(const nlohmann::json& j, ChargeSettings& s);
void to_json(nlohmann::json& j, const ChargePolicyState& s);
void from_json(const nlohmann::json& j, ChargePolicyState& s);

}  // namespace avrine

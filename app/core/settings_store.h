#pragma once

// Every user setting of the app, each stored under its own key in the standard defaults. Read once at
// creation (an unusable stored value gives the default), written back on every assignment. Confined to
// the main thread; it does not watch the defaults for changes made elsewhere.

#include <array>
#include <functional>
#include <string>
#include <utility>

#include "platform/defaults/defaults.h"
#include "shared/core/observable.h"
#include "shared/records/app_settings.h"
#include "shared/records/charge_model.h"

namespace avrine {

// One observable setting. Every assignment writes its key; observers hear only of a different value.
template <class T>
class Setting {
 public:
  using Handler = typename Observable<T>::Handler;
  using Writer = std::function<void(const T&)>;

  Setting(T initial, Writer write) : value_(std::move(initial)), write_(std::move(write)) {}
  Setting(const Setting&) = delete;
  Setting& operator=(const Setting&) = delete;

  const T& value() const { return value_.value(); }
  const T& operator*() const { return value_.value(); }
  const T* operator->() const { return &value_.value(); }

  // Written even when equal to the current value, so that the key always holds what the app uses.
  void set(T v) {
    if (v == value_.value()) {
      write_(value_.value());
      return;
    }
    // Stored before it is written and announced, so that the writer and the observers see the new value.
    value_.modify([&](T& current) {
      current = std::move(v);
      write_(current);
    });
  }

  // Changes fields in place; written and announced whether or not the value ends up different.
  template <class F>
  void modify(F&& edit) {
    value_.modify([&](T& v) {
      edit(v);
      write_(v);
    });
  }

  [[nodiscard]] Subscription subscribe(Handler h) { return value_.subscribe(std::move(h)); }

 private:
  Observable<T> value_;
  Writer write_;
};

class SettingsStore {
 public:
  // The choices the settings window offers; a stored value outside them reads as the default.
  static constexpr std::array<int, 7> lowPercentChoices = {10, 15, 20, 25, 30, 40, 50};
  static constexpr std::array<int, 5> dataLimitChoices = {1, 2, 5, 10, 20};

  static constexpr int kMinimumTempAlertThreshold = 70;
  static constexpr int kMaximumTempAlertThreshold = 105;

  static constexpr const char* kChargeConsentKey = "chargeConsent.v2";

  // Reads every setting; writes nothing and cannot fail.
  explicit SettingsStore(Defaults& defaults);
  SettingsStore(const SettingsStore&) = delete;
  SettingsStore& operator=(const SettingsStore&) = delete;

  Defaults& defaults() const { return defaults_; }

  // Encodes `charge` under kChargeSettingsKey; an encoding failure leaves the stored data as it was.
  void saveCharge();

  // The instant-alert switches from the current settings.
  InstantAlertSwitches instantAlertSwitches() const;
  // Calls `handler` with fresh switches whenever one of the settings they are built from changes.
  [[nodiscard]] Subscription subscribeInstantAlertSwitches(std::function<void(const InstantAlertSwitches&)> handler);

 private:
  Defaults& defaults_;

 public:
  Setting<MenuBarMode> menuBarMode;
  Setting<bool> showPercentInMenuBar;
  Setting<bool> showInMenuBar;
  Setting<bool> trackTopApps;
  Setting<DrainCheckInterval> drainCheck;
  Setting<bool> showSetupAtLaunch;
  Setting<bool> lowBatteryAlert;
  Setting<bool> lowPercentAlert;
  Setting<int> lowPercentThreshold;
  Setting<bool> chargedToLimitAlert;
  Setting<bool> fullyChargedAlert;
  Setting<bool> pluggedInAlert;
  Setting<bool> heatAlert;
  Setting<bool> chargerAlert;
  Setting<bool> overheatingAlert;
  Setting<bool> tempAlert;
  Setting<int> tempAlertThreshold;
  Setting<bool> accessoryAlert;
  Setting<bool> calendarWarning;
  // The folder of calendar (.ics) files the calendar warning reads; empty: none chosen.
  Setting<std::string> calendarFolder;
  Setting<bool> sleepDrainAlert;
  Setting<bool> serviceAlert;
  Setting<bool> trackNetwork;
  Setting<bool> trackNetworkApps;
  Setting<bool> dataLimitAlert;
  Setting<int> dataLimitGB;
  Setting<bool> weeklySummary;
  // Assign with set(); change one field with modify(), which always announces and saves.
  Setting<ChargeSettings> charge;
  Setting<bool> chargeConsent;
  Setting<bool> autoCheckUpdates;
  Setting<bool> autoInstallUpdates;
  Setting<bool> dismissedWidgetHint;
};

}  // namespace avrine

/*
 * Loads user preferences from the defaults into observable settings and pairs each with the
 * closure that writes it back. The read helpers turn an absent or unusable stored value into a
 * usable one before the constructor builds the setting. After that, an assignment goes through the
 * setting to its writer, and the charge record alone takes a detour through an encoding step. The
 * instant-alert functions combine several of these settings into one value and watch the same set
 * for changes.
 */
#include "app/core/settings_store.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "shared/core/json_coding.h"

namespace avrine {

namespace {

// A setting that is on unless the user turned it off: only a stored Boolean counts, anything else
// (a text, a number) reads as on.
Setting<bool> trueByDefault(Defaults& d, const char* key) {
  // The writer holds `d` by reference and `key` as a bare pointer, so both must outlive the
  // setting; the callers pass string literals.
  return Setting<bool>(d.boolValue(key).value_or(true), [&d, key](const bool& v) { d.setBool(key, v); });
}

// A setting that is off unless turned on: the defaults' lenient Boolean reading applies.
Setting<bool> falseByDefault(Defaults& d, const char* key) {
  return Setting<bool>(d.boolOrFalse(key), [&d, key](const bool& v) { d.setBool(key, v); });
}

// Accepts a stored integer only if it is one of `choices`: for the low-percent threshold a stored
// 25 stays 25, while 22 or no value gives the fallback 20.
template <std::size_t N>
int oneOf(const Defaults& d, const char* key, const std::array<int, N>& choices, int fallback) {
  const auto v = d.integer(key);
  // Compared before narrowing to int, so a stored number too large for int cannot wrap into a
  // valid choice.
  if (v && std::find(choices.begin(), choices.end(), *v) != choices.end()) return static_cast<int>(*v);
  return fallback;
}

// `initial` must already be checked by the caller; the writer stores whatever it is later given,
// without a range test.
Setting<int> integerSetting(Defaults& d, const char* key, int initial) {
  return Setting<int>(initial, [&d, key](const int& v) { d.setInteger(key, v); });
}

// Unlike the fixed choices, an out-of-range number is pulled to the nearest bound instead of the
// default: 120 reads as 105 and 60 as 70. Only an absent value gives 95.
int readTempAlertThreshold(const Defaults& d) {
  const auto v = d.integer("tempAlertThreshold");
  if (!v) return 95;
  return static_cast<int>(std::clamp<std::int64_t>(*v, SettingsStore::kMinimumTempAlertThreshold,
                                                   SettingsStore::kMaximumTempAlertThreshold));
}

// Only the two other intervals are tested for; an absent or unknown number falls through to
// fifteen minutes.
DrainCheckInterval readDrainCheck(const Defaults& d) {
  const auto v = d.integer("drainCheck");
  if (v && *v == rawValue(DrainCheckInterval::off)) return DrainCheckInterval::off;
  if (v && *v == rawValue(DrainCheckInterval::fiveMinutes)) return DrainCheckInterval::fiveMinutes;
  return DrainCheckInterval::fifteenMinutes;
}

MenuBarMode readMenuBarMode(const Defaults& d) {
  const auto v = d.string("menuBarMode");
  return v ? menuBarModeFromText(*v).value_or(MenuBarMode::timeLeft) : MenuBarMode::timeLeft;
}

ChargeSettings readCharge(const Defaults& d) {
  const auto data = d.data(kChargeSettingsKey);
  if (!data) return ChargeSettings{};
  // The view borrows the bytes of `data`, which stays alive until decoding is done.
  const std::string_view text(reinterpret_cast<const char*>(data->data()), data->size());
  // Any missing required key gives the whole default record, never a mixture.
  return json::decode<ChargeSettings>(text).value_or(ChargeSettings{});
}

}  // namespace

// The writers refer to `d` itself, so it must outlive the store. The writer of `charge` captures
// `this` instead, which stays valid because the store can be neither copied nor assigned.
SettingsStore::SettingsStore(Defaults& d)
    : defaults_(d),
      menuBarMode(readMenuBarMode(d), [&d](const MenuBarMode& v) { d.setString("menuBarMode", std::string(text(v))); }),
      showPercentInMenuBar(trueByDefault(d, "showPercentInMenuBar")),
      showInMenuBar(trueByDefault(d, "showInMenuBar")),
      trackTopApps(trueByDefault(d, "trackTopApps")),
      drainCheck(readDrainCheck(d), [&d](const DrainCheckInterval& v) { d.setInteger("drainCheck", rawValue(v)); }),
      showSetupAtLaunch(trueByDefault(d, "showSetupAtLaunch")),
      lowBatteryAlert(trueByDefault(d, "lowBatteryAlert")),
      lowPercentAlert(trueByDefault(d, "lowPercentAlert")),
      lowPercentThreshold(
          integerSetting(d, "lowPercentThreshold", oneOf(d, "lowPercentThreshold", lowPercentChoices, 20))),
      chargedToLimitAlert(trueByDefault(d, "chargedToLimitAlert")),
      fullyChargedAlert(trueByDefault(d, "fullyChargedAlert")),
      pluggedInAlert(trueByDefault(d, "pluggedInAlert")),
      heatAlert(trueByDefault(d, "heatAlert")),
      chargerAlert(trueByDefault(d, "chargerAlert")),
      overheatingAlert(trueByDefault(d, "overheatingAlert")),
      tempAlert(falseByDefault(d, "tempAlert")),
      tempAlertThreshold(integerSetting(d, "tempAlertThreshold", readTempAlertThreshold(d))),
      accessoryAlert(trueByDefault(d, "accessoryAlert")),
      calendarWarning(falseByDefault(d, "calendarWarning")),
      calendarFolder(d.string("calendarFolder").value_or(""),
                     [&d](const std::string& v) { d.setString("calendarFolder", v); }),
      sleepDrainAlert(trueByDefault(d, "sleepDrainAlert")),
      serviceAlert(trueByDefault(d, "serviceAlert")),
      trackNetwork(trueByDefault(d, "trackNetwork")),
      trackNetworkApps(trueByDefault(d, "trackNetworkApps")),
      dataLimitAlert(falseByDefault(d, "dataLimitAlert")),
      dataLimitGB(integerSetting(d, "dataLimitGB", oneOf(d, "dataLimitGB", dataLimitChoices, 5))),
      weeklySummary(trueByDefault(d, "weeklySummary")),
      charge(readCharge(d), [this](const ChargeSettings&) { saveCharge(); }),
      chargeConsent(falseByDefault(d, kChargeConsentKey)),
      autoCheckUpdates(trueByDefault(d, "autoCheckUpdates")),
      autoInstallUpdates(falseByDefault(d, "autoInstallUpdates")),
      dismissedWidgetHint(falseByDefault(d, "dismissedWidgetHint")) {}

void SettingsStore::saveCharge() {
  std::string text;
  try {
    // Reads the member, not an argument: Setting puts the new value in place before it calls the
    // writer, so this encodes the new record.
    text = json::encode(charge.value());
  } catch (const std::exception&) {
    return;  // keep what was stored before
  }
  defaults_.setData(kChargeSettingsKey, Data(text.begin(), text.end()));
}

InstantAlertSwitches SettingsStore::instantAlertSwitches() const {
  InstantAlertSwitches s;
  s.charger = chargerAlert.value();
  s.heat = heatAlert.value();
  s.lowBattery = lowBatteryAlert.value();
  s.overheating = overheatingAlert.value();
  s.pluggedIn = pluggedInAlert.value();
  // A threshold is copied only while its alert is on; otherwise the field keeps its initial value
  // from InstantAlertSwitches.
  if (lowPercentAlert.value()) s.lowPercentBelow = lowPercentThreshold.value();
  s.chargedToLimit = chargedToLimitAlert.value();
  s.fullyCharged = fullyChargedAlert.value();
  if (tempAlert.value()) s.tempThreshold = tempAlertThreshold.value();
  return s;
}

// The settings listed here must match those read by instantAlertSwitches(); one missing here would
// change the switches without a call to `handler`. A threshold change is announced even while its
// alert is off.
Subscription SettingsStore::subscribeInstantAlertSwitches(std::function<void(const InstantAlertSwitches&)> handler) {
  auto subs = std::make_shared<std::vector<Subscription>>();
  // Takes any argument type, so one closure serves both bool and int settings; it ignores the
  // value and rebuilds all the switches. It captures `this`, so the store must still exist
  // whenever it runs.
  auto notify = [this, handler = std::move(handler)](const auto&) { handler(instantAlertSwitches()); };
  for (Setting<bool>* s : {&chargerAlert, &heatAlert, &lowBatteryAlert, &overheatingAlert, &pluggedInAlert,
                           &lowPercentAlert, &chargedToLimitAlert, &fullyChargedAlert, &tempAlert})
    subs->push_back(s->subscribe(notify));
  for (Setting<int>* s : {&lowPercentThreshold, &tempAlertThreshold}) subs->push_back(s->subscribe(notify));
  // The closure shares ownership of the list, keeping the individual subscriptions alive after
  // this function returns, until clear() drops them together.
  return Subscription([subs] { subs->clear(); });
}

}  // namespace avrine

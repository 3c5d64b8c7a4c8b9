/*
 * Checks how settings are loaded from defaults, validated, written back and announced. A
 * SettingsStore reads and validates when it is built, so tests put raw values into the defaults
 * first; later assignments write through to the same defaults, and a second store on them shows
 * what the next start would read. The charge settings form one JSON record under one key, beside
 * simple settings with keys of their own. RecordingDefaults lists the keys written, which tells a
 * silent load from a save.
 */
#include "app/core/settings_store.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/defaults/memory_defaults.h"
#include "shared/core/json_coding.h"

namespace avrine::test_settings_store {
namespace {

// In-memory defaults that remember which keys were written.
class RecordingDefaults final : public Defaults {
 public:
  std::optional<DefaultsValue> value(const std::string& key) const override { return store.value(key); }
  void set(const std::string& key, DefaultsValue v) override {
    written.push_back(key);
    store.set(key, std::move(v));
  }
  // Removals are listed with the writes, so an empty list means that nothing was deleted either.
  void remove(const std::string& key) override {
    written.push_back(key);
    store.remove(key);
  }

  // Public so that tests can seed and read values directly, without adding to the list of written
  // keys.
  MemoryDefaults store;
  std::vector<std::string> written;
};

Data bytes(const std::string& s) { return Data(s.begin(), s.end()); }
std::string text(const Data& d) { return std::string(d.begin(), d.end()); }

// Has no heatProtection, which a record may omit. The light mode is stored under the key magSafe.
constexpr const char* kValidCharge =
    R"({"enabled":false,"limit":90,"sailing":3,"stopWhileAsleep":false,"dischargeToLimit":true,"magSafe":"off",)"
    R"("lowPowerBelow":15})";

TEST(SettingsStoreTest, EmptyDefaultsGiveEveryDefaultAndWriteNothing) {
  RecordingDefaults d;
  SettingsStore s(d);
  EXPECT_EQ(*s.menuBarMode, MenuBarMode::timeLeft);
  EXPECT_EQ(*s.drainCheck, DrainCheckInterval::fifteenMinutes);
  EXPECT_EQ(*s.lowPercentThreshold, 20);
  EXPECT_EQ(*s.tempAlertThreshold, 95);
  EXPECT_EQ(*s.dataLimitGB, 5);
  EXPECT_EQ(*s.charge, ChargeSettings{});
  // Heat protection is on at 35 when there is no record at all, unlike a stored record that lacks
  // the key.
  EXPECT_EQ(s.charge->heatProtection, 35.0);
  for (const Setting<bool>* on :
       {&s.showPercentInMenuBar, &s.showInMenuBar, &s.trackTopApps, &s.showSetupAtLaunch, &s.lowBatteryAlert,
        &s.lowPercentAlert, &s.chargedToLimitAlert, &s.fullyChargedAlert, &s.pluggedInAlert, &s.heatAlert,
        &s.chargerAlert, &s.overheatingAlert, &s.accessoryAlert, &s.sleepDrainAlert, &s.serviceAlert, &s.trackNetwork,
        &s.trackNetworkApps, &s.weeklySummary, &s.autoCheckUpdates})
    EXPECT_TRUE(on->value());
  for (const Setting<bool>* off : {&s.tempAlert, &s.calendarWarning, &s.dataLimitAlert, &s.chargeConsent,
                                   &s.autoInstallUpdates, &s.dismissedWidgetHint})
    EXPECT_FALSE(off->value());
  EXPECT_TRUE(d.written.empty());
}

TEST(SettingsStoreTest, StoredValuesAreReadAndValidated) {
  struct Row {
    const char* key;
    DefaultsValue stored;
    // A predicate rather than an expected value, because the settings under test have different
    // types.
    std::function<bool(const SettingsStore&)> check;
  };
  // Bad values are handled in two ways. The low percent, data limit, drain interval and menu bar
  // mode accept listed values and otherwise return to their default: 35 gives 20, 3 gives 5, and
  // 600 seconds gives fifteen minutes. The temperature is instead moved into 70 to 105: 60 gives
  // 70 and 120 gives 105. A value of the wrong type gives the default in both groups, as 80.5
  // gives 95.
  const Row rows[] = {
      {"lowPercentThreshold", std::int64_t{30}, [](auto& s) { return *s.lowPercentThreshold == 30; }},
      {"lowPercentThreshold", std::int64_t{35}, [](auto& s) { return *s.lowPercentThreshold == 20; }},
      {"lowPercentThreshold", std::string("30"), [](auto& s) { return *s.lowPercentThreshold == 20; }},
      {"dataLimitGB", std::int64_t{10}, [](auto& s) { return *s.dataLimitGB == 10; }},
      {"dataLimitGB", std::int64_t{3}, [](auto& s) { return *s.dataLimitGB == 5; }},
      {"tempAlertThreshold", std::int64_t{80}, [](auto& s) { return *s.tempAlertThreshold == 80; }},
      {"tempAlertThreshold", std::int64_t{60}, [](auto& s) { return *s.tempAlertThreshold == 70; }},
      {"tempAlertThreshold", std::int64_t{120}, [](auto& s) { return *s.tempAlertThreshold == 105; }},
      {"tempAlertThreshold", 80.5, [](auto& s) { return *s.tempAlertThreshold == 95; }},
      {"drainCheck", std::int64_t{0}, [](auto& s) { return *s.drainCheck == DrainCheckInterval::off; }},
      {"drainCheck", std::int64_t{300}, [](auto& s) { return *s.drainCheck == DrainCheckInterval::fiveMinutes; }},
      {"drainCheck", std::int64_t{600}, [](auto& s) { return *s.drainCheck == DrainCheckInterval::fifteenMinutes; }},
      {"drainCheck", std::string("0"), [](auto& s) { return *s.drainCheck == DrainCheckInterval::fifteenMinutes; }},
      {"menuBarMode", std::string("both"), [](auto& s) { return *s.menuBarMode == MenuBarMode::both; }},
      {"menuBarMode", std::string("iconOnly"), [](auto& s) { return *s.menuBarMode == MenuBarMode::iconOnly; }},
      {"menuBarMode", std::string("Both"), [](auto& s) { return *s.menuBarMode == MenuBarMode::timeLeft; }},
      {"menuBarMode", std::int64_t{2}, [](auto& s) { return *s.menuBarMode == MenuBarMode::timeLeft; }},
      // A setting that defaults to on counts only a stored Boolean ...
      {"showInMenuBar", false, [](auto& s) { return !*s.showInMenuBar; }},
      {"showInMenuBar", std::string("false"), [](auto& s) { return *s.showInMenuBar; }},
      {"autoCheckUpdates", std::int64_t{0}, [](auto& s) { return *s.autoCheckUpdates; }},
      // ... one that defaults to off takes the defaults' lenient reading of numbers and texts.
      {"tempAlert", std::string("YES"), [](auto& s) { return *s.tempAlert; }},
      {"tempAlert", std::string("no"), [](auto& s) { return !*s.tempAlert; }},
      {"calendarWarning", std::int64_t{1}, [](auto& s) { return *s.calendarWarning; }},
      {"chargeConsent.v2", true, [](auto& s) { return *s.chargeConsent; }},
  };
  for (const auto& row : rows) {
    // The index is that of the stored type, which tells apart rows that share a key but hold, say,
    // a number and a text.
    SCOPED_TRACE(std::string(row.key) + " " + std::to_string(row.stored.index()));
    MemoryDefaults d;
    // Must come before the store is built, since that is when the value is read and checked.
    d.set(row.key, row.stored);
    SettingsStore s(d);
    EXPECT_TRUE(row.check(s));
  }
}

TEST(SettingsStoreTest, ChargeSettingsDecodeWhollyOrFallBackToTheWholeDefaultRecord) {
  // Mirrors kValidCharge field by field; the first row expects exactly this.
  ChargeSettings stored;
  stored.enabled = false;
  stored.limit = 90;
  stored.sailing = 3;
  stored.heatProtection.reset();  // a stored record without the key has heat protection off
  stored.stopWhileAsleep = false;
  stored.dischargeToLimit = true;
  stored.chargeLight = ChargeLightMode::off;
  stored.lowPowerBelow = 15;

  // Kept as stored: the policy and the views bound what they use.
  ChargeSettings handEdited;
  handEdited.limit = 20;
  handEdited.sailing = 60;

  struct Row {
    const char* name;
    DefaultsValue value;
    ChargeSettings want;
  };
  // Decoding is all or nothing. The second row lacks sailing, so its readable limit of 90 is
  // dropped as well and the whole default record applies. A valid record stored as text also falls
  // back, because the key must hold data.
  const Row rows[] = {
      {"a complete record", bytes(kValidCharge), stored},
      {"without a required key",
       bytes(R"({"enabled":false,"limit":90,"stopWhileAsleep":false,)"
             R"("dischargeToLimit":true,"magSafe":"off"})"),
       ChargeSettings{}},
      {"with an unknown light mode",
       bytes(R"({"enabled":false,"limit":90,"sailing":3,"stopWhileAsleep":false,)"
             R"("dischargeToLimit":true,"magSafe":"blink"})"),
       ChargeSettings{}},
      {"with a hand-edited limit and band",
       bytes(R"({"enabled":true,"limit":20,"sailing":60,"heatProtection":35.0,)"
             R"("stopWhileAsleep":true,"dischargeToLimit":false,"magSafe":"system"})"),
       handEdited},
      {"not JSON", bytes("{\"enabled\":"), ChargeSettings{}},
      {"empty data", Data{}, ChargeSettings{}},
      {"a text rather than data", std::string(kValidCharge), ChargeSettings{}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    RecordingDefaults d;
    // Goes around the recording, so any entry in the list afterwards would come from the
    // SettingsStore itself.
    d.store.set(kChargeSettingsKey, row.value);
    SettingsStore s(d);
    EXPECT_EQ(json::encode(*s.charge), json::encode(row.want));
    EXPECT_TRUE(d.written.empty());  // what does not decode stays stored until the next save
  }
}

TEST(SettingsStoreTest, AssigningWritesTheKeyButAnnouncesOnlyAChange) {
  RecordingDefaults d;
  SettingsStore s(d);
  int heard = 0;
  bool seen = true;
  auto sub = s.weeklySummary.subscribe([&](const bool& v) {
    ++heard;
    seen = v;
  });

  // Already true by default: the value is now written explicitly, but observers hear nothing.
  s.weeklySummary.set(true);
  EXPECT_EQ(heard, 0);
  EXPECT_EQ(d.store.boolValue("weeklySummary"), true);

  s.weeklySummary.set(false);
  EXPECT_EQ(heard, 1);
  EXPECT_FALSE(seen);
  EXPECT_EQ(d.store.boolValue("weeklySummary"), false);
  // Two entries for two assignments, although just one of them changed the value.
  EXPECT_EQ(d.written, (std::vector<std::string>{"weeklySummary", "weeklySummary"}));

  // Resetting the subscription ends it, so the change back to true goes unheard.
  sub.reset();
  s.weeklySummary.set(true);
  EXPECT_EQ(heard, 1);
}

TEST(SettingsStoreTest, WritesEachSettingInItsStoredForm) {
  MemoryDefaults d;
  SettingsStore s(d);
  // Enumerations are stored as plain values: the interval as its seconds, 300, and the mode as its
  // name.
  s.drainCheck.set(DrainCheckInterval::fiveMinutes);
  s.menuBarMode.set(MenuBarMode::iconOnly);
  s.chargeConsent.set(true);
  s.tempAlertThreshold.set(90);
  EXPECT_EQ(d.integer("drainCheck"), 300);
  EXPECT_EQ(d.string("menuBarMode"), "iconOnly");
  EXPECT_EQ(d.boolValue("chargeConsent.v2"), true);
  EXPECT_EQ(d.integer("tempAlertThreshold"), 90);

  // A second store on the same defaults plays the next start and must read back each of these
  // forms.
  SettingsStore again(d);
  EXPECT_EQ(*again.drainCheck, DrainCheckInterval::fiveMinutes);
  EXPECT_EQ(*again.menuBarMode, MenuBarMode::iconOnly);
  EXPECT_TRUE(*again.chargeConsent);
  EXPECT_EQ(*again.tempAlertThreshold, 90);
}

TEST(SettingsStoreTest, AssignmentsAreNotValidatedUntilTheNextStart) {
  MemoryDefaults d;
  SettingsStore s(d);
  // None of the three would pass the check at loading, yet they are kept and written as given.
  s.lowPercentThreshold.set(35);
  s.dataLimitGB.set(3);
  s.tempAlertThreshold.set(200);
  EXPECT_EQ(*s.lowPercentThreshold, 35);
  EXPECT_EQ(d.integer("lowPercentThreshold"), 35);

  SettingsStore next(d);
  // Loading now applies the rules: 35 and 3 are not allowed and become the defaults 20 and 5,
  // while 200 is cut to the upper bound of 105.
  EXPECT_EQ(*next.lowPercentThreshold, 20);
  EXPECT_EQ(*next.dataLimitGB, 5);
  EXPECT_EQ(*next.tempAlertThreshold, 105);
}

TEST(SettingsStoreTest, ChargeIsSavedOnEveryChangeAndInPlaceEditsAlwaysAnnounce) {
  RecordingDefaults d;
  SettingsStore s(d);
  std::vector<int> heardLimits;
  // Filled inside the callback, so it shows whether the record was saved before the observers were
  // told.
  std::string storedWhenHeard;
  auto sub = s.charge.subscribe([&](const ChargeSettings& c) {
    heardLimits.push_back(c.limit);
    storedWhenHeard = text(*d.store.data(kChargeSettingsKey));
  });
  // Dereferences the stored data, so it may be called only after a first save.
  const auto stored = [&] { return text(*d.store.data(kChargeSettingsKey)); };

  s.charge.set(ChargeSettings{});  // equal: saved, not announced
  EXPECT_EQ(stored(), json::encode(ChargeSettings{}));
  EXPECT_TRUE(heardLimits.empty());

  ChargeSettings ninety;
  ninety.limit = 90;
  s.charge.set(ninety);
  EXPECT_EQ(heardLimits, std::vector<int>{90});
  EXPECT_EQ(storedWhenHeard, json::encode(ninety));  // observers see what is stored

  s.charge.modify([](ChargeSettings& c) { c.limit = 90; });  // no real change, announced all the same
  s.charge.modify([](ChargeSettings& c) { c.topUpUntil = Date(1000); });
  // One entry from set and two from modify. Unlike set, modify does not compare, so observers must
  // cope with being told the same value again.
  EXPECT_EQ(heardLimits, (std::vector<int>{90, 90, 90}));
  // Two calls of set and two of modify, all saved, including the two that changed nothing.
  EXPECT_EQ(d.written.size(), 4u);
  ninety.topUpUntil = Date(1000);
  EXPECT_EQ(stored(), json::encode(ninety));

  SettingsStore next(d);
  EXPECT_EQ(*next.charge, ninety);
}

TEST(SettingsStoreTest, InstantAlertSwitchesFollowTheSettingsTheyAreBuiltFrom) {
  MemoryDefaults d;
  SettingsStore s(d);
  InstantAlertSwitches want;
  // The low-percent alert is on by default with a threshold of 20. The temperature threshold stays
  // empty because that alert starts off.
  want.lowPercentBelow = 20;
  EXPECT_EQ(s.instantAlertSwitches(), want);

  std::vector<InstantAlertSwitches> heard;
  auto sub = s.subscribeInstantAlertSwitches([&](const InstantAlertSwitches& sw) { heard.push_back(sw); });

  s.tempAlert.set(true);
  s.lowPercentAlert.set(false);
  s.lowPercentThreshold.set(40);  // read only while the low-percent alert is on, but still a change
  s.chargerAlert.set(false);
  s.weeklySummary.set(false);  // not one of them
  s.chargerAlert.set(false);   // no change

  want.tempThreshold = 95;
  // Empty despite the new threshold of 40: an alert that is off passes no threshold on. The
  // temperature alert, now on, passes its default of 95.
  want.lowPercentBelow.reset();
  want.charger = false;
  // Six assignments, four announcements: the weekly summary is not part of the switches, and the
  // second charger assignment repeats the first.
  ASSERT_EQ(heard.size(), 4u);
  EXPECT_EQ(heard.back(), want);
  EXPECT_EQ(s.instantAlertSwitches(), want);

  sub.reset();
  s.heatAlert.set(false);
  EXPECT_EQ(heard.size(), 4u);
}

}  // namespace
}  // namespace avrine::test_settings_store

/*
 * Checks how accessories and their battery levels are found, listed and warned about. Raw JSON
 * entries from a source become a cleaned, sorted list; from that list and the ids already alerted
 * come the new warnings, and from two lists the decision to reload the widget. The service ties
 * these steps together on each refresh and keeps the alerted ids in the defaults. The tests take
 * the pure rules first, then the service over a fixture folder and scripted Bluetooth devices,
 * with times passed in rather than waited for.
 */
#include "app/sensors/accessory_service.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "platform/defaults/memory_defaults.h"
#include "tests/support/test_support.h"

namespace avrine::test_accessory_service {
namespace {

using nlohmann::json;

// The fixture's sysfs accessories followed by Bluetooth devices as BlueZ would report them.
class FixtureAndBluetooth final : public AccessorySource {
 public:
  explicit FixtureAndBluetooth(std::shared_ptr<ScriptedAccessorySource> bluetooth) : bluetooth_(std::move(bluetooth)) {}
  std::vector<json> scan() override {
    auto out = sysfsAccessories(test::fixture("sysfs/accessories"));
    auto more = bluetooth_->scan();
    out.insert(out.end(), more.begin(), more.end());
    return out;
  }

 private:
  // Shared with the test, which can go on changing the devices after the service has taken
  // ownership of this source.
  std::shared_ptr<ScriptedAccessorySource> bluetooth_;
};

json headphones(int percent) {
  return {{"Product", "WH-1000XM4"}, {"BatteryPercent", percent}, {"DeviceAddress", "14:3F:A6:00:00:01"}};
}

// An entry without a level is still found here, as the pen shows; it drops out later, when the
// records are made.
TEST(AccessorySysfsTest, DeviceScopeEntriesWithTheirLevel) {
  const auto found = sysfsAccessories(test::fixture("sysfs/accessories"));
  EXPECT_EQ(found, (std::vector<json>{
                       {{"Product", "Keyboard K380"}, {"BatteryPercent", 18}, {"DeviceAddress", "AA:BB:CC:DD:EE:FF"}},
                       {{"Product", "MX Master 3"}, {"BatteryPercent", 55}, {"SerialNumber", "4082-7a-1f"}},
                       {{"Product", "Wacom Pen"}},
                   }));
}

// Names are trimmed, and blank or non-text ones dropped; a level must be a number from 0 to 100,
// both ends included. Of two entries with serial S1 the first stays. The serial 12 is not text, so
// "mouse 9" goes by its address, and the pen, having neither, by its name. Sorting ignores case
// and compares numbers by value: 9 comes before 10, where plain text order would put "Mouse 10"
// first.
TEST(AccessoryBatteryTest, RecordsFromWhatWasFound) {
  const std::vector<json> found = {
      {{"Product", "  Mouse 10\t"}, {"BatteryPercent", 50}, {"SerialNumber", "S1"}},
      {{"Product", "Duplicate"}, {"BatteryPercent", 70}, {"SerialNumber", "S1"}},
      {{"Product", "   "}, {"BatteryPercent", 50}},
      {{"Product", "Too full"}, {"BatteryPercent", 101}},
      {{"Product", "Below empty"}, {"BatteryPercent", -1}},
      {{"Product", "Text level"}, {"BatteryPercent", "50"}},
      {{"Product", 7}, {"BatteryPercent", 50}},
      {{"Product", "mouse 9"}, {"BatteryPercent", 100}, {"SerialNumber", 12}, {"DeviceAddress", "AD"}},
      {{"Product", "Pen"}, {"BatteryPercent", 0}},
  };
  EXPECT_EQ(AccessoryBattery::list(found), (std::vector<AccessoryBattery>{
                                               {"AD", "mouse 9", 100},
                                               {"S1", "Mouse 10", 50},
                                               {"Pen", "Pen", 0},
                                           }));
}

// A warning comes at 20 % or below and only once until the level has been above 25 %. In the
// steps, 20 warns, 23 and 19 stay silent, 25 is not yet enough to arm it again, 26 is, and the
// next 20 warns anew.
TEST(AccessoryBatteryTest, NewlyLowAndTheRearmingAbove25) {
  struct Step {
    int percent;
    bool reported;
    bool alerted;
  };
  const std::vector<Step> steps = {{21, false, false}, {20, true, true},   {23, false, true}, {19, false, true},
                                   {25, false, true},  {26, false, false}, {20, true, true},  {5, false, true}};
  std::set<std::string> alerted;
  for (const auto& s : steps) {
    auto [low, next] = AccessoryBattery::selectNewlyLow({{"m", "Mouse", s.percent}}, alerted);
    EXPECT_EQ(low.size(), s.reported ? 1u : 0u) << s.percent;
    EXPECT_EQ(next.count("m"), s.alerted ? 1u : 0u) << s.percent;
    // Each step starts from the set the one before it returned, so the order of the steps matters.
    alerted = next;
  }
  auto [low, next] = AccessoryBattery::selectNewlyLow({}, {"gone"});
  EXPECT_EQ(next, std::set<std::string>{"gone"}) << "ids of accessories no longer connected stay";
}

// A change in the ids or their order, or a level turning low, reloads at once; any other change of
// level waits until 1800 seconds after the last reload. An unchanged list doesn't reload even
// after an hour.
TEST(AccessoryBatteryTest, WidgetReloadRule) {
  using List = std::vector<AccessoryBattery>;
  const List mouse57{{"m", "Mouse", 57}};
  const Date last(1000);
  struct Row {
    const char* name;
    std::optional<List> previous;
    List current;
    double sinceReload;
    bool reload;
  };
  const Row rows[] = {
      {"first list", std::nullopt, {}, 0, true},
      {"same list", mouse57, mouse57, 3600, false},
      {"another id", mouse57, {{"k", "Keyboard", 57}}, 0, true},
      {"one more accessory", mouse57, {{"m", "Mouse", 57}, {"k", "Keyboard", 90}}, 0, true},
      {"order of ids", List{{"a", "A", 50}, {"b", "B", 50}}, {{"b", "B", 50}, {"a", "A", 50}}, 0, true},
      {"turning low reloads at once", List{{"m", "Mouse", 21}}, {{"m", "Mouse", 20}}, 0, true},
      {"a level alone waits", mouse57, {{"m", "Mouse", 49}}, 1799, false},
      {"a level after the interval", mouse57, {{"m", "Mouse", 56}}, 1800, true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(AccessoryBattery::shouldReload(row.previous, row.current, last + row.sinceReload, last), row.reload);
  }
}

class AccessoryServiceTest : public ::testing::Test {
 protected:
  // Calling this again stands for a relaunch: the service is new, but the defaults and the
  // scripted devices belong to the fixture and carry over.
  std::unique_ptr<AccessoryService> launch() {
    auto s = std::make_unique<AccessoryService>(defaults, std::make_unique<FixtureAndBluetooth>(bluetooth));
    s->onLow = [this](const AccessoryBattery& a) { reported.push_back(a.name + " " + std::to_string(a.percent)); };
    s->onUpdate = [this](const std::vector<AccessoryBattery>& list) { updates.push_back(list); };
    return s;
  }

  MemoryDefaults defaults;
  std::shared_ptr<ScriptedAccessorySource> bluetooth = std::make_shared<ScriptedAccessorySource>();
  std::vector<std::string> reported;
  std::vector<std::vector<AccessoryBattery>> updates;
};

TEST_F(AccessoryServiceTest, ListsTheMouseAndTheHeadphonesAndWarnsOnceAcrossARelaunch) {
  auto service = launch();
  bluetooth->set({headphones(20)});
  service->refresh(Date(1000), 300);
  const std::vector<AccessoryBattery> expected = {{"AA:BB:CC:DD:EE:FF", "Keyboard K380", 18},
                                                  {"4082-7a-1f", "MX Master 3", 55},
                                                  {"14:3F:A6:00:00:01", "WH-1000XM4", 20}};
  EXPECT_EQ(service->accessories.value(), expected);
  // The keyboard at 18 and the headphones at 20 are low, the mouse at 55 is not. Warnings follow
  // the list's order by name, while the stored ids below are in the order of the ids.
  EXPECT_EQ(reported, (std::vector<std::string>{"Keyboard K380 18", "WH-1000XM4 20"}));
  EXPECT_EQ(defaults.stringArray(AccessoryService::kAlertedKey),
            (StringArray{"14:3F:A6:00:00:01", "AA:BB:CC:DD:EE:FF"}));

  // After a relaunch the alerted ids are remembered: 25 % and back to 19 % bring nothing.
  service = launch();
  reported.clear();
  for (int percent : {25, 19}) {
    bluetooth->set({headphones(percent)});
    // Exactly one interval after the last read, so that each of these calls does read.
    service->refresh(service->lastRefresh() + 300, 300);
  }
  EXPECT_TRUE(reported.empty());
  // Above 25 % arms it again.
  bluetooth->set({headphones(26)});
  service->refresh(service->lastRefresh() + 300, 300);
  // The relaunch shows that removing an id is stored as well: had the old set come back, the 20 %
  // below would bring no warning. The keyboard, still at 18, stays in the set and is not reported
  // again.
  service = launch();
  bluetooth->set({headphones(20)});
  service->refresh(Date(5000), 300);
  EXPECT_EQ(reported, std::vector<std::string>{"WH-1000XM4 20"});
}

// The interval counts from the last read and its end is included: after the read at 1000, 1299 is
// too early and 1300 reads again. That second read finds the same list, so the update callback
// runs while the subscriber hears nothing new.
TEST_F(AccessoryServiceTest, ReadsAtMostOncePerIntervalAndUpdatesEveryRead) {
  auto service = launch();
  int announced = 0;
  auto sub = service->accessories.subscribe([&](const std::vector<AccessoryBattery>&) { ++announced; });
  service->refresh(Date(1000), 300);
  service->refresh(Date(1299), 300);
  EXPECT_EQ(updates.size(), 1u);
  service->refresh(Date(1300), 300);
  EXPECT_EQ(updates.size(), 2u) << "called even when the list did not change";
  EXPECT_EQ(announced, 1);
}

// Accessories that turn low while alerts are off count as alerted, so switching alerts on later
// doesn't bring a burst of old warnings.
TEST_F(AccessoryServiceTest, LowAccessoriesAreRecordedButNotReportedWhileAlertsAreOff) {
  auto service = launch();
  service->alertsEnabled = [] { return false; };
  bluetooth->set({headphones(15)});
  service->refresh(Date(1000), 300);
  EXPECT_TRUE(reported.empty());
  service->alertsEnabled = [] { return true; };
  service->refresh(Date(1300), 300);
  EXPECT_TRUE(reported.empty());
  EXPECT_EQ(service->alerted(), (std::set<std::string>{"14:3F:A6:00:00:01", "AA:BB:CC:DD:EE:FF"}));
}

// A stored value of the wrong type counts as no ids at all. The service here also has no source,
// and a refresh then leaves the list empty.
TEST(AccessoryServiceStartTest, AnUnreadableAlertedSetStartsEmpty) {
  MemoryDefaults defaults;
  defaults.setString(AccessoryService::kAlertedKey, "not a list");
  AccessoryService service(defaults, nullptr);
  EXPECT_TRUE(service.alerted().empty());
  service.refresh(Date(0), 300);
  EXPECT_TRUE(service.accessories.value().empty());
}

}  // namespace
}  // namespace avrine::test_accessory_service

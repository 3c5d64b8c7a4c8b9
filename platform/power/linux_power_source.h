#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/power/power_source.h"

namespace avrine {

class ChangeRelay;

// The battery and its chargers from the kernel's power_supply class (<root>/class/power_supply), turned
// into the keys and units of the battery controller's registry and the power-source service:
//   registry:     "RawCurrentCapacity", "RawMaxCapacity", "DesignCapacity" (mAh), "Voltage" (mV),
//                 "InstantAmperage", "Amperage" (mA, negative while discharging), "ExternalConnected",
//                 "IsCharging", "FullyCharged", "CycleCount", "Temperature" (hundredths of °C),
//                 "AdapterDetails" {"Watts"}
//   power source: "Type" "InternalBattery", "Name", "Power Source State" ("AC Power" or "Battery Power"),
//                 "Current Capacity" (percent), "Max Capacity" 100, "Is Charging", "Is Charged",
//                 "Time to Empty", "Time to Full Charge" (minutes), "BatteryHealth"
// Every present battery whose scope is not "Device" (a wireless mouse's battery is no laptop battery)
// counts; several are read as one (charges and capacities summed, the percent from the sums, charging
// while any charges), named after the first by name. A supply's
// attributes come from its `uevent` file in one read where the kernel lists them there, else from a
// file each. Change events come from udev (power_supply subsystem) on a thread of our own.
class LinuxPowerSource final : public PowerSource {
 public:
  // `root` is the sysfs mount point; tests point it at a copy of a real tree.
  explicit LinuxPowerSource(std::filesystem::path root);
  ~LinuxPowerSource() override;

  // $AVRINE_SYSFS_ROOT when set, else /sys.
  static std::filesystem::path defaultRoot();
  // The name of the battery this backend reports (e.g. "BAT0"), or none.
  static std::optional<std::string> findSystemBattery(const std::filesystem::path& root);
  // Each battery this backend counts, its attributes as their files hold them (by attribute name, with
  // the supply's "name"), in the order the figures are read; empty without a battery.
  static std::vector<std::map<std::string, std::string>> readBatteryFiles(const std::filesystem::path& root);
  // What the mains and USB supplies under `root` say, battery or not.
  static ChargerState readChargers(const std::filesystem::path& root);

  std::string backendName() const override { return "linux"; }
  PropertyMap readRegistry() override;
  PropertyMap readPowerSource() override;
  Dictionaries read() override;  // one look at the tree for both
  std::vector<PropertyMap> readBatteries() override;
  bool startNotifications(RunLoop& runLoop, std::function<void()> onChange) override;

  const std::filesystem::path& root() const { return root_; }

 private:
  struct Snapshot;
  Snapshot snapshot() const;
  static PropertyMap registryOf(const Snapshot& s);
  static PropertyMap powerSourceOf(const Snapshot& s);
  void stopNotifications();

  std::filesystem::path root_;
  std::unique_ptr<ChangeRelay> relay_;
  std::thread monitorThread_;
  int stopFd_ = -1;
  bool started_ = false;
};

}  // namespace avrine

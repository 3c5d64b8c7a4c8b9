#pragma once

#include <filesystem>
#include <mutex>
#include <nlohmann/json.hpp>
#include <vector>

#include "shared/core/clock.h"

namespace avrine {

// Accessories that report a battery level, each as a dictionary of what was found under the keys
// "Product" (text), "BatteryPercent" (number), "SerialNumber" and "DeviceAddress" (texts); a key is
// absent when the accessory does not report it. In the order found.
class AccessorySource {
 public:
  virtual ~AccessorySource() = default;
  virtual std::vector<nlohmann::json> scan() = 0;
};

// The power_supply entries of scope "Device" in sysfs (HID mice, keyboards, pens, game pads), then
// the Bluetooth devices with a battery that BlueZ reports over the system bus (headphones and the like).
class LinuxAccessorySource final : public AccessorySource {
 public:
  explicit LinuxAccessorySource(std::filesystem::path sysRoot = "/sys", bool bluez = true)
      : sysRoot_(std::move(sysRoot)), bluez_(bluez) {}
  std::vector<nlohmann::json> scan() override;

 private:
  std::filesystem::path sysRoot_;
  bool bluez_;
};

// The power_supply entries of scope "Device" below `sysRoot`, in name order. An entry without a
// percentage gives one from its capacity_level (Critical 5, Low 20, Normal 55, High 80, Full 100);
// with neither (or "Unknown") it has no "BatteryPercent". A Bluetooth address in the entry's name is its
// "DeviceAddress", in capitals as BlueZ writes it.
std::vector<nlohmann::json> sysfsAccessories(const std::filesystem::path& sysRoot);

// BlueZ's objects with a Battery1 interface: alias (else name), address and percentage of the device.
std::vector<nlohmann::json> bluezAccessories();

// Accessories set by a test.
class ScriptedAccessorySource final : public AccessorySource {
 public:
  void set(std::vector<nlohmann::json> accessories) {
    std::lock_guard l(lock_);
    accessories_ = std::move(accessories);
  }
  std::vector<nlohmann::json> scan() override {
    std::lock_guard l(lock_);
    return accessories_;
  }

 private:
  std::mutex lock_;
  std::vector<nlohmann::json> accessories_;
};

// The simulated machine's accessories: a mouse that runs down over a day and is recharged, a keyboard
// and headphones.
class SimAccessorySource final : public AccessorySource {
 public:
  explicit SimAccessorySource(const Clock& clock) : clock_(clock) {}
  std::vector<nlohmann::json> scan() override;

 private:
  const Clock& clock_;
};

}  // namespace avrine

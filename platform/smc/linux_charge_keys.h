#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/smc/smc_key_server.h"
#include "platform/smc/smc_transport.h"

namespace avrine {

// The battery's charge behaviour (the kernel's power_supply attribute "charge_behaviour": auto,
// inhibit-charge, force-discharge) presented as the controller's charge and adapter keys:
//
//   CHTE (ui32, 4 bytes) 01000000 / 00000000   charging held back / allowed    inhibit-charge / auto
//   CH0B, CH0C (hex_, 1 byte) 02 / 00          the same hold, as the older pair
//   CHIE (hex_, 1 byte) 08 / 00                 running from the battery / adapter   force-discharge / auto
//
// One attribute carries both holds, so while the battery is forced to discharge the charge hold is
// remembered here and comes back when the adapter is used again. A key whose mode the battery does not
// offer is left out (the controller's "key not found"); the light key ACLC is never there. Writes go to
// every system battery that offers the mode; reads come from the first. Thread-safe.
class BatteryChargeBehaviour : public std::enable_shared_from_this<BatteryChargeBehaviour> {
 public:
  // The system batteries under <sysRoot>/class/power_supply (type Battery, not a device's own battery),
  // in name order; none when there is no battery.
  static std::shared_ptr<BatteryChargeBehaviour> find(const std::filesystem::path& sysRoot);

  bool offersInhibit() const { return offersInhibit_; }
  bool offersDischarge() const { return offersDischarge_; }

  // The keys this battery offers, for a key server.
  std::vector<std::pair<std::string, std::shared_ptr<SMCKeyHandler>>> keyHandlers();

  // The modes as the keys see them. None when the attribute cannot be read.
  std::optional<bool> chargeInhibited() const;
  std::optional<bool> forcedDischarge() const;
  // Result codes of the controller (success, or why the write failed).
  std::uint8_t setChargeInhibited(bool on);
  std::uint8_t setForcedDischarge(bool on);

  // The current mode of a charge_behaviour text: the bracketed entry, or the only entry.
  static std::optional<std::string> currentMode(const std::string& text);

 private:
  explicit BatteryChargeBehaviour(std::vector<std::filesystem::path> batteries);
  std::optional<std::string> mode() const;
  std::uint8_t writeMode(const std::string& mode);

  std::vector<std::filesystem::path> batteries_;  // the charge_behaviour files
  bool offersInhibit_ = false;
  bool offersDischarge_ = false;
  mutable std::mutex m_;
  bool inhibitWhileDischarging_ = false;
};

// The helper's controller on Linux: only the charge and adapter keys of the battery's charge behaviour.
// Opening fails with kIOReturnNotFound when the machine has no battery.
class LinuxChargeSMC : public SMCTransport {
 public:
  explicit LinuxChargeSMC(std::filesystem::path sysRoot = "/sys");

  std::int32_t open() override;
  void close() override;
  std::int32_t call(std::uint32_t selector, const SMCCallBlock& input, SMCCallBlock& output) override;

  std::vector<std::string> keys() const;

 private:
  std::filesystem::path root_;
  mutable std::mutex m_;
  std::shared_ptr<BatteryChargeBehaviour> battery_;
  std::unique_ptr<SMCKeyServer> server_;
};

}  // namespace avrine

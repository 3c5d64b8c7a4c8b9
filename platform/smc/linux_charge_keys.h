#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/smc/smc_key_server.h"
#include "shared/smc/smc_transport.h"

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
// every system battery that offers the mode; reads come from the first. A hold that a system battery
// without the attribute would ignore fails, naming that battery. Thread-safe.
class BatteryChargeBehaviour : public std::enable_shared_from_this<BatteryChargeBehaviour> {
 public:
  // The system batteries under <sysRoot>/class/power_supply (type Battery, not a device's own battery),
  // in name order; none when there is no battery.
  static std::shared_ptr<BatteryChargeBehaviour> find(const std::filesystem::path& sysRoot);

  bool offersInhibit() const { return offersInhibit_; }
  bool offersDischarge() const { return offersDischarge_; }

  // The keys this battery offers, for a key server: the charge hold too unless `adapterOnly` (a battery
  // whose thresholds hold the charge).
  std::vector<std::pair<std::string, std::shared_ptr<SMCKeyHandler>>> keyHandlers(bool adapterOnly = false);

  // The modes as the keys see them. None when the attribute cannot be read.
  std::optional<bool> chargeInhibited() const;
  std::optional<bool> forcedDischarge() const;
  // Result codes of the controller (success, or why the write failed).
  std::uint8_t setChargeInhibited(bool on);
  std::uint8_t setForcedDischarge(bool on);
  // Why the writes since the last call did not all take effect.
  std::vector<std::string> takeProblems();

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
  std::vector<std::string> without_;  // system batteries without the attribute
  std::vector<std::string> problems_;
};

// One system battery's charge thresholds: the kernel's charge_control_end_threshold and
// charge_control_start_threshold, on older ThinkPad kernels charge_stop_threshold and
// charge_start_threshold. Percent; the start may be missing.
struct ThresholdFiles {
  std::string battery;  // "BAT0"
  std::filesystem::path end;
  std::optional<std::filesystem::path> start;
};

// The system batteries' charge thresholds presented as the charge-hold keys (CHTE, CH0B, CH0C). Firmware
// keeps them in sleep, across a reboot and while no program runs, so a limit held this way holds there
// too:
//   - a hold at a point writes end = stop and start = start; a hold without one stops where each
//     battery's charge is now (end = its charge, at most 99);
//   - a hold at a point that still allows charging (charging up to the app's limit) writes the same
//     thresholds, and leaves a battery beside them that has none charging;
//   - allowing charging (a Top Up, no limit) writes end = 100 and the start the drivers take by default
//     (0, else the one the battery had);
//   - before the first change, what every battery had is kept in `stateFile` (so a helper that was killed
//     or restarted still knows it): a user's own thresholds, set by their distribution's tools or the
//     desktop. A battery whose end cannot be read then is not taken over at all;
//   - a restore writes those values back and removes the file, but only once every file reads back what
//     was written: otherwise the file stays for the next restore, and the problems say why. Values no
//     battery can have (outside 0 to 100, a start not below its end) are a damaged file: nothing is
//     written from them, and the restore fails saying so.
// The keys read "held" while the file says the thresholds were changed and an end is below 100. The end
// and start are written in the order the driver accepts: a start above the present end would be refused,
// so the end goes first then; the end must read back as written, the start is taken as the driver left it
// (some drivers tie it to the end). Every system battery with thresholds is written; a battery beside
// them that has none is held through its charge_behaviour, or named in the problems when it offers
// neither. Thread-safe.
class BatteryThresholds : public std::enable_shared_from_this<BatteryThresholds> {
 public:
  // A system battery without thresholds: its charge_behaviour when it offers inhibit-charge.
  struct OtherBattery {
    std::string battery;
    std::optional<std::filesystem::path> behaviour;
  };

  // Where the helper keeps the thresholds found before its first change.
  static std::filesystem::path defaultStateFile();
  static std::vector<ThresholdFiles> findFiles(const std::filesystem::path& sysRoot);
  // None when no system battery has thresholds.
  static std::shared_ptr<BatteryThresholds> find(const std::filesystem::path& sysRoot, std::filesystem::path stateFile);

  void setContext(const ChargeWriteContext& context);
  std::optional<bool> held() const;
  // Result codes of the controller.
  std::uint8_t setHeld(bool on);
  // Why the writes since the last call did not all take effect, one text per battery or file.
  std::vector<std::string> takeProblems();

  std::vector<std::pair<std::string, std::shared_ptr<SMCKeyHandler>>> keyHandlers();

 private:
  BatteryThresholds(std::vector<ThresholdFiles> files, std::vector<OtherBattery> others,
                    std::filesystem::path sysRoot, std::filesystem::path stateFile);
  // None when the end reads back as written, else why not.
  std::optional<std::string> write(const ThresholdFiles& battery, int end, std::optional<int> start);
  std::optional<std::string> holdOther(const OtherBattery& other, bool on);
  bool saveOriginals();
  std::uint8_t restore();

  std::vector<ThresholdFiles> files_;
  std::vector<OtherBattery> others_;
  std::filesystem::path root_;
  std::filesystem::path stateFile_;
  mutable std::mutex m_;
  ChargeWriteContext context_;
  std::vector<std::string> problems_;
};

// How Linux lets this machine's battery charging be controlled, read from sysfs for a look from outside:
// "thresholds", "charge_behaviour" (holding or discharging through the attribute) or "none", with every
// system battery's thresholds as they are ({"BAT0": {"charge_control_end_threshold": 80, ...}}), those the
// helper found before its first change (from its `stateFile`, when given and there), and whether a limit
// was already set by something else: found below 100 before the helper's change, or below 100 now
// although the helper changed nothing.
struct ChargeControlSupport {
  std::string via = "none";
  std::map<std::string, std::map<std::string, int>> thresholds;
  std::map<std::string, std::map<std::string, int>> found;
  bool setElsewhere = false;
  bool operator==(const ChargeControlSupport&) const = default;
};
ChargeControlSupport chargeControlSupport(const std::filesystem::path& sysRoot,
                                          const std::optional<std::filesystem::path>& stateFile = std::nullopt);

// The helper's controller on Linux: the charge-hold keys of the batteries' thresholds where they have
// them, else of their charge behaviour, and the adapter key of their charge behaviour. Opening fails with
// kSmcNotFound when the machine has no battery.
class LinuxChargeSMC : public SMCTransport {
 public:
  // `stateFile` keeps the thresholds the batteries had before the helper first changed them.
  explicit LinuxChargeSMC(std::filesystem::path sysRoot = "/sys", std::filesystem::path stateFile = {});

  std::int32_t open() override;
  void close() override;
  std::int32_t call(std::uint32_t selector, const SMCCallBlock& input, SMCCallBlock& output) override;
  void setChargeWriteContext(const ChargeWriteContext& context) override;
  bool keepsChargeLimit() override;
  std::vector<std::string> takeWriteProblems() override;
  bool limitSetElsewhere() override;

  std::vector<std::string> keys() const;

 private:
  std::filesystem::path root_;
  std::filesystem::path stateFile_;
  mutable std::mutex m_;
  std::shared_ptr<BatteryChargeBehaviour> battery_;
  std::shared_ptr<BatteryThresholds> thresholds_;
  std::unique_ptr<SMCKeyServer> server_;
};

}  // namespace avrine

#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/smc/smc_key_server.h"
#include "shared/smc/smc_transport.h"

namespace avrine {

// The Linux hardware-monitoring tree (<root>/class/hwmon) presented as controller keys, so that the
// sensor discovery finds them as it would on the controller:
//   CPU (coretemp, k10temp, zenpower, cpu_thermal, x86_pkg_temp): "Tp00", "Tp01", ...
//   GPU (amdgpu, radeon, nouveau, nvidia, gpu_thermal):            "Tg00", "Tg01", ...
//   NVMe drives (nvme):                                             "TH00", "TH01", ...
//   batteries (BAT*, battery):                                      "TB0T", "TB1T", ...
//   every fan*_input and fan*_max:                                  "F0Ac"/"F0Mx", "F1Ac"/"F1Mx", ...
// all as "flt " values (degrees Celsius, revolutions per minute) read from the files at each read.
// Devices and inputs are taken in numeric order (hwmon2 before hwmon10).
//
// Other keys, the charge and adapter keys among them, answer "not found" unless a handler for them is
// plugged in with setKeyHandler (the helper adds its battery charge-behaviour keys there).
class LinuxHwmonSMC : public SMCTransport {
 public:
  struct Sensor {
    std::string key;
    std::filesystem::path file;
    std::string label;  // "<device name>/<input label or file name>"
  };

  explicit LinuxHwmonSMC(std::filesystem::path sysRoot = "/sys");

  // Scans the tree. Answers kSmcNotFound when <root>/class/hwmon does not exist and no key handler
  // is plugged in.
  std::int32_t open() override;
  void close() override;
  std::int32_t call(std::uint32_t selector, const SMCCallBlock& input, SMCCallBlock& output) override;

  // Adds or replaces a key answered by the caller's handler; it wins over a sensor of the same key and
  // survives later scans.
  void setKeyHandler(const std::string& key, std::shared_ptr<SMCKeyHandler> handler);

  // The sensors found by the last open.
  std::vector<Sensor> sensors() const;
  std::vector<std::string> keys() const { return server_.keys(); }
  const std::filesystem::path& root() const { return root_; }

 private:
  std::filesystem::path root_;
  SMCKeyServer server_;
  std::atomic<bool> open_{false};
  mutable std::mutex m_;
  std::vector<Sensor> sensors_;
  std::set<std::string> plugged_;
};

}  // namespace avrine

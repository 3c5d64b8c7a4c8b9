#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "shared/records/network_records.h"

namespace avrine {

// One network interface as the kernel reports it.
struct NetInterface {
  std::string name;
  std::optional<NetworkLink> link;  // none for what is not counted: loopback, bridges, virtual pairs, tunnels
  std::uint64_t bytesIn = 0;        // cumulative
  std::uint64_t bytesOut = 0;
  bool up = false;

  bool operator==(const NetInterface&) const = default;
};

// The machine's network interfaces with their counters. Safe to call from any thread.
class InterfaceReader {
 public:
  virtual ~InterfaceReader() = default;
  // Every interface whose counters can be read; none when the list itself cannot be read.
  virtual std::optional<std::vector<NetInterface>> interfaces() = 0;
};

// <sysfs>/class/net: an interface with a "wireless" folder (or a "phy80211" link) is Wi-Fi, a physical
// Ethernet interface (type 1 with a device behind it) is Ethernet. An interface keeps its kind while it
// exists, so each is classified once.
class LinuxInterfaceReader final : public InterfaceReader {
 public:
  explicit LinuxInterfaceReader(std::filesystem::path sysfsRoot = "/sys");
  std::optional<std::vector<NetInterface>> interfaces() override;

 private:
  std::optional<NetworkLink> linkOf(const std::string& name);

  std::filesystem::path netRoot_;
  std::mutex lock_;
  std::map<std::string, std::optional<NetworkLink>> links_;
};

// Interfaces set by a test or the simulated machine.
class ScriptedInterfaceReader final : public InterfaceReader {
 public:
  void set(std::optional<std::vector<NetInterface>> list) {
    std::lock_guard l(lock_);
    list_ = std::move(list);
  }
  std::optional<std::vector<NetInterface>> interfaces() override {
    std::lock_guard l(lock_);
    return list_;
  }

 private:
  std::mutex lock_;
  std::optional<std::vector<NetInterface>> list_ = std::vector<NetInterface>{};
};

}  // namespace avrine

#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "shared/smc/smc_transport.h"

namespace avrine {

class SMC;

// Temperatures and fans from the system management controller. The sensor keys are found once, off the
// main thread; reads go through the same connection from the main thread meanwhile.
//
// Threads: it calls nothing back; what the discovery found is read under a lock by the caller's reads.
class ThermalService {
 public:
  struct Fan {
    std::string actual;  // the fan's current speed, "F<n>Ac"
    std::string max;     // its maximum speed, "F<n>Mx"
    bool operator==(const Fan&) const = default;
  };

  struct Readings {
    std::optional<double> cpu;  // °C
    std::optional<double> gpu;
    std::optional<double> ssd;
    std::optional<double> fanRPM;
    std::optional<double> fanMaxRPM;
    bool operator==(const Readings&) const = default;
  };

  // Runs a task off the main thread.
  using Background = std::function<void(std::function<void()>)>;

  // Opens the connection through `transport`; when that fails the service has no connection for its whole
  // life and reports nothing, without a word. Then schedules the discovery once on `background` (a thread
  // of the service's own when empty).
  explicit ThermalService(std::shared_ptr<SMCTransport> transport, Background background = {});
  ~ThermalService();
  ThermalService(const ThermalService&) = delete;
  ThermalService& operator=(const ThermalService&) = delete;

  // The hottest CPU, GPU and SSD temperatures and the fastest fan with the highest maximum. Everything is
  // absent without a connection or before the discovery has finished.
  Readings read() const;

  bool hasSMC() const;
  // True once the discovery has run (also when it found nothing or had no connection).
  bool discovered() const;
  // Blocks until the discovery has run; only for callers that own a running background.
  void waitForDiscovery() const;

  std::vector<std::string> cpuKeys() const;
  std::vector<std::string> gpuKeys() const;
  std::vector<std::string> ssdKeys() const;
  std::vector<Fan> fanKeys() const;

  // At most `count` items spread evenly over the list: those at positions floor(i * n / count).
  template <class T>
  static std::vector<T> evenlySpaced(const std::vector<T>& items, std::size_t count) {
    const std::size_t n = items.size();
    if (count >= n) return items;
    std::vector<T> out;
    out.reserve(count);
    for (std::size_t i = 0; i < count; ++i) out.push_back(items[i * n / count]);
    return out;
  }

  // The largest valid reading (10...130 °C) among the keys; none when no key gives one.
  std::optional<double> hottest(const std::vector<std::string>& keys) const;

  static constexpr std::uint32_t kMaxKeys = 5000;
  static constexpr std::size_t kMaxCPUKeys = 16;
  static constexpr std::size_t kMaxGPUKeys = 8;

 private:
  struct State;
  static void discover(State& state);
  std::shared_ptr<State> state_;
  std::thread thread_;
};

}  // namespace avrine

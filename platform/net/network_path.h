#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace avrine {

// The kind of one interface a path can use.
enum class PathInterfaceType { wifi, wiredEthernet, other };

// The machine's current way out: whether it has one, through which interfaces (preferred first) and
// whether the connection is metered.
struct NetworkPath {
  bool satisfied = false;
  std::vector<PathInterfaceType> availableInterfaces;
  bool expensive = false;
  bool operator==(const NetworkPath&) const = default;
};

// Reports the current path at start and after every change, on a thread of its own.
class PathMonitor {
 public:
  virtual ~PathMonitor() = default;
  // `handler` receives each path (the first one before `start` returns, on the caller's thread); it is
  // never called again once `cancel` has returned.
  virtual void start(std::function<void(const NetworkPath&)> handler) = 0;
  virtual void cancel() = 0;
};

// The Wi-Fi link in use.
struct WifiLink {
  std::optional<int> rssi;     // dBm as the driver reports it
  std::optional<double> mbps;  // transmit rate
  bool operator==(const WifiLink&) const = default;
};

class WifiFigures {
 public:
  virtual ~WifiFigures() = default;
  // The active Wi-Fi link; none when no Wi-Fi interface is in use.
  virtual std::optional<WifiLink> current() = 0;
};

// The path from NetworkManager over the system bus where it runs (its Metered property, the types of
// its active connections, primary first), else from the default routes in /proc/net and the interface
// types in /sys/class/net. Re-read on the kernel's link and route events (netlink) and once a minute,
// which catches a metered flag changed by hand.
class LinuxPathMonitor final : public PathMonitor {
 public:
  struct Options {
    std::filesystem::path sysRoot = "/sys";
    std::filesystem::path procRoot = "/proc";
    bool networkManager = true;
  };
  explicit LinuxPathMonitor(Options options);
  ~LinuxPathMonitor() override;
  void start(std::function<void(const NetworkPath&)> handler) override;
  void cancel() override;

 private:
  Options options_;
  std::mutex lock_;
  std::thread thread_;
  int wakeFd_ = -1;
};

// The path as /proc/net/route, /proc/net/ipv6_route and /sys/class/net show it: satisfied when a
// default route goes through an interface that is up, its interfaces in the order of the routes'
// metrics. Never metered.
NetworkPath pathFromRoutes(const std::filesystem::path& sysRoot, const std::filesystem::path& procRoot);

// The path as NetworkManager reports it; none when it does not run.
std::optional<NetworkPath> pathFromNetworkManager();

// Signal from /proc/net/wireless for the interface NetworkManager uses for Wi-Fi (else the first
// wireless interface listed there), transmit rate from NetworkManager's Bitrate.
class LinuxWifiFigures final : public WifiFigures {
 public:
  explicit LinuxWifiFigures(std::filesystem::path procRoot = "/proc", bool networkManager = true)
      : procRoot_(std::move(procRoot)), networkManager_(networkManager) {}
  std::optional<WifiLink> current() override;

 private:
  std::filesystem::path procRoot_;
  bool networkManager_;
};

// The signal level of `interface` (any interface when empty) in /proc/net/wireless.
std::optional<int> wirelessLevel(const std::filesystem::path& procRoot, const std::string& interface);

// A path and Wi-Fi link set by a test or the simulated machine; `deliver` calls the handler at once, and
// `start` with the last path delivered.
class ScriptedPathMonitor final : public PathMonitor, public WifiFigures {
 public:
  void start(std::function<void(const NetworkPath&)> handler) override;
  void cancel() override;
  void deliver(const NetworkPath& path);
  void setWifi(std::optional<WifiLink> link);
  std::optional<WifiLink> current() override;

 private:
  std::mutex lock_;
  std::function<void(const NetworkPath&)> handler_;
  std::optional<NetworkPath> last_;
  std::optional<WifiLink> wifi_;
};

}  // namespace avrine

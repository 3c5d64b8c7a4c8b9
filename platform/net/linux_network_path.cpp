/*
 * Works out the machine's way out to the network and its Wi-Fi figures, asking NetworkManager over
 * D-Bus and falling back to the kernel's tables under /proc and /sys. The monitor's start
 * evaluates the path once on the caller's thread, then its own thread evaluates again after each
 * netlink burst or poll timeout, until cancel wakes it through an eventfd and joins it. The Wi-Fi
 * figures are read afresh on each call and share no state with the monitor. The scripted monitor
 * replays values set from outside, under one lock.
 */
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "platform/net/network_path.h"

namespace avrine {

namespace fs = std::filesystem;

namespace {

constexpr int kRecheckMilliseconds = 60'000;
constexpr const char* kNM = "org.freedesktop.NetworkManager";
constexpr const char* kNMPath = "/org/freedesktop/NetworkManager";
constexpr std::uint32_t kNMConnectedSite = 60;  // NM_STATE_CONNECTED_SITE: a route out, maybe not to the internet

// /proc/net and sysfs tables are small; a longer file is not one we understand.
std::string readTable(const fs::path& path) {
  // Asks for one byte more than the limit, so that a file of exactly 262144 bytes is accepted and
  // a longer one shows itself by filling the extra byte. A file that cannot be opened reads as
  // empty.
  std::ifstream in(path, std::ios::binary);
  std::string text(256 * 1024 + 1, '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  const auto got = static_cast<std::size_t>(in.gcount());
  if (got > 256 * 1024) return {};
  text.resize(got);
  return text;
}

std::string firstLine(const fs::path& path) {
  std::string text = readTable(path);
  return text.substr(0, text.find('\n'));
}

// Wi-Fi is tested first because a wireless adapter can also have type 1 and a device behind it,
// and would then count as wired.
PathInterfaceType typeOf(const fs::path& sysRoot, const std::string& name) {
  const auto dir = sysRoot / "class" / "net" / name;
  std::error_code ec;
  if (fs::is_directory(dir / "wireless", ec) || fs::exists(dir / "phy80211", ec)) return PathInterfaceType::wifi;
  if (firstLine(dir / "type") == "1" && fs::exists(dir / "device", ec)) return PathInterfaceType::wiredEthernet;
  return PathInterfaceType::other;
}

// A bus connection of its own for each instance, closed with it. `bus` stays null when the system
// bus cannot be reached, so callers check it before using the getters.
struct Bus {
  sd_bus* bus = nullptr;
  Bus() {
    if (sd_bus_open_system(&bus) < 0) bus = nullptr;
    // Read on a background thread or a live refresh: never wait long for an answer.
    if (bus) sd_bus_set_method_call_timeout(bus, 500'000);
  }
  ~Bus() {
    if (bus) sd_bus_flush_close_unref(bus);
  }
  Bus(const Bus&) = delete;
  Bus& operator=(const Bus&) = delete;

  // Reads a string ('s') or an object path ('o'). The value points into the reply, so it is copied
  // before the reply is released; a failed call gives none.
  std::optional<std::string> string(const char* path, const char* interface, const char* property, char type = 's') {
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    std::optional<std::string> out;
    if (sd_bus_get_property(bus, kNM, path, interface, property, &error, &reply, std::string(1, type).c_str()) >= 0) {
      const char* value = nullptr;
      if (sd_bus_message_read_basic(reply, type, &value) > 0 && value) out = value;
    }
    sd_bus_message_unref(reply);
    sd_bus_error_free(&error);
    return out;
  }
  std::optional<std::uint32_t> u32(const char* path, const char* interface, const char* property) {
    sd_bus_error error = SD_BUS_ERROR_NULL;
    std::uint32_t value = 0;
    const int r = sd_bus_get_property_trivial(bus, kNM, path, interface, property, &error, 'u', &value);
    sd_bus_error_free(&error);
    if (r < 0) return std::nullopt;
    return value;
  }
  std::vector<std::string> paths(const char* path, const char* interface, const char* property) {
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    std::vector<std::string> out;
    // The property is an array of object paths, so the array has to be entered before its elements
    // can be read one by one. A failure leaves the list empty, the same as an empty property.
    if (sd_bus_get_property(bus, kNM, path, interface, property, &error, &reply, "ao") >= 0 &&
        sd_bus_message_enter_container(reply, 'a', "o") > 0) {
      const char* p = nullptr;
      while (sd_bus_message_read_basic(reply, 'o', &p) > 0) out.emplace_back(p);
    }
    sd_bus_message_unref(reply);
    sd_bus_error_free(&error);
    return out;
  }
};

// The Wi-Fi device NetworkManager has active, with its interface name.
struct NMWifi {
  std::string device;
  std::string interface;
};

// Takes the first device of the first wireless connection. An unreadable type compares unequal and
// is skipped; an unreadable interface name becomes empty, which wirelessLevel takes as any
// interface.
std::optional<NMWifi> activeWifiDevice(Bus& bus) {
  for (const auto& active : bus.paths(kNMPath, kNM, "ActiveConnections")) {
    if (bus.string(active.c_str(), "org.freedesktop.NetworkManager.Connection.Active", "Type") != "802-11-wireless")
      continue;
    for (const auto& device :
         bus.paths(active.c_str(), "org.freedesktop.NetworkManager.Connection.Active", "Devices")) {
      auto name = bus.string(device.c_str(), "org.freedesktop.NetworkManager.Device", "Interface");
      return NMWifi{device, name.value_or("")};
    }
  }
  return std::nullopt;
}

}  // namespace

// Collects the IPv4 and IPv6 default routes into one map sorted by metric, then keeps each
// interface once, at its lowest metric. Routes of equal metric stay in insertion order, IPv4
// first.
NetworkPath pathFromRoutes(const fs::path& sysRoot, const fs::path& procRoot) {
  std::multimap<unsigned long, std::string> routes;  // metric → interface
  {
    std::istringstream in(readTable(procRoot / "net" / "route"));
    std::string line;
    std::getline(in, line);  // header
    while (std::getline(in, line)) {
      std::istringstream f(line);
      std::string iface, destination, gateway, mask;
      unsigned long flags = 0, refcnt = 0, use = 0, metric = 0;
      if (!(f >> iface >> destination >> gateway >> std::hex >> flags >> std::dec >> refcnt >> use >> metric >> mask))
        continue;
      // Destination and mask both zero make a default route; flag bit 1 (RTF_UP) says that it is
      // usable.
      if (destination == "00000000" && mask == "00000000" && (flags & 1)) routes.emplace(metric, iface);
    }
  }
  {
    std::istringstream in(readTable(procRoot / "net" / "ipv6_route"));
    std::string line;
    while (std::getline(in, line)) {
      std::istringstream f(line);
      std::string destination, prefix, source, sourcePrefix, next, metric, refcnt, use, flags, iface;
      if (!(f >> destination >> prefix >> source >> sourcePrefix >> next >> metric >> refcnt >> use >> flags >> iface))
        continue;
      // The metric is hexadecimal here, unlike in the IPv4 table: 00000400 is 1024 and sorts after
      // an IPv4 route of metric 600. A default entry on lo leads nowhere outside the machine.
      if (destination == std::string(32, '0') && prefix == "00" && iface != "lo")
        routes.emplace(std::stoul(metric, nullptr, 16), iface);
    }
  }
  NetworkPath path;
  std::vector<std::string> seen;
  for (const auto& [metric, iface] : routes) {
    if (std::find(seen.begin(), seen.end(), iface) != seen.end()) continue;
    seen.push_back(iface);
    const std::string state = firstLine(sysRoot / "class" / "net" / iface / "operstate");
    // Some drivers do not report their state and stay "unknown" while they work, so that counts as
    // up.
    if (state != "up" && state != "unknown") continue;
    path.satisfied = true;
    path.availableInterfaces.push_back(typeOf(sysRoot, iface));
  }
  return path;
}

// An unreadable State gives none, which sends the monitor to the routing tables; later properties
// that cannot be read only leave their part of the path at its default.
std::optional<NetworkPath> pathFromNetworkManager() {
  Bus bus;
  if (!bus.bus) return std::nullopt;
  const auto state = bus.u32(kNMPath, kNM, "State");
  if (!state) return std::nullopt;
  NetworkPath path;
  path.satisfied = *state >= kNMConnectedSite;
  // NM_METERED_YES (1) and NM_METERED_GUESS_YES (3).
  const auto metered = bus.u32(kNMPath, kNM, "Metered");
  // A missing Metered property equals neither value and so counts as not metered.
  path.expensive = metered == 1u || metered == 3u;
  auto actives = bus.paths(kNMPath, kNM, "ActiveConnections");
  // NetworkManager gives "/" when there is no primary connection. Otherwise the primary is removed
  // and put in front, so that it is listed once: A, B with primary B becomes B, A.
  if (auto primary = bus.string(kNMPath, kNM, "PrimaryConnection", 'o'); primary && *primary != "/") {
    actives.erase(std::remove(actives.begin(), actives.end(), *primary), actives.end());
    actives.insert(actives.begin(), *primary);
  }
  for (const auto& active : actives) {
    const auto type = bus.string(active.c_str(), "org.freedesktop.NetworkManager.Connection.Active", "Type");
    if (!type) continue;
    path.availableInterfaces.push_back(*type == "802-11-wireless"  ? PathInterfaceType::wifi
                                       : *type == "802-3-ethernet" ? PathInterfaceType::wiredEthernet
                                                                   : PathInterfaceType::other);
  }
  return path;
}

// The table's heading lines have no colon and are skipped by that; in an interface's line the
// level is the third field after the colon.
std::optional<int> wirelessLevel(const fs::path& procRoot, const std::string& interface) {
  std::istringstream in(readTable(procRoot / "net" / "wireless"));
  std::string line;
  while (std::getline(in, line)) {
    const auto colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::string name = line.substr(0, colon);
    name.erase(0, name.find_first_not_of(' '));
    if (!interface.empty() && name != interface) continue;
    std::istringstream f(line.substr(colon + 1));
    std::string status, link, level;
    if (!(f >> status >> link >> level)) continue;
    try {
      // The level can carry a trailing dot: "-56." reads as -56.0 and gives -56.
      return static_cast<int>(std::stod(level));
    } catch (const std::exception&) {
      return std::nullopt;
    }
  }
  return std::nullopt;
}

// Either figure alone is enough for a link; without both there is none.
std::optional<WifiLink> LinuxWifiFigures::current() {
  std::string interface;
  WifiLink link;
  if (networkManager_) {
    Bus bus;
    if (bus.bus) {
      if (auto wifi = activeWifiDevice(bus)) {
        interface = wifi->interface;
        // Bitrate is in kilobits per second: 866700 gives 866.7.
        if (auto kbits = bus.u32(wifi->device.c_str(), "org.freedesktop.NetworkManager.Device.Wireless", "Bitrate"))
          link.mbps = *kbits / 1000.0;
      } else if (bus.u32(kNMPath, kNM, "State")) {
        return std::nullopt;  // NetworkManager runs and has no Wi-Fi up
      }
    }
  }
  link.rssi = wirelessLevel(procRoot_, interface);
  if (!link.rssi && !link.mbps) return std::nullopt;
  return link;
}

LinuxPathMonitor::LinuxPathMonitor(Options options) : options_(std::move(options)) {}

LinuxPathMonitor::~LinuxPathMonitor() { cancel(); }

// A second start before cancel does nothing and drops its handler. The first handler call runs
// with lock_ held, and cancel joins the thread that makes the later ones, so the handler must not
// call start or cancel on this monitor.
void LinuxPathMonitor::start(std::function<void(const NetworkPath&)> handler) {
  std::lock_guard l(lock_);
  if (thread_.joinable()) return;
  auto evaluate = [options = options_] {
    std::optional<NetworkPath> path;
    if (options.networkManager) path = pathFromNetworkManager();
    return path ? *path : pathFromRoutes(options.sysRoot, options.procRoot);
  };
  // The first path is known before start returns, so that the connection is right from the start.
  handler(evaluate());
  wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  const int wake = wakeFd_;
  // The thread works on copies of the options, the handler and the descriptor, so it touches no
  // member and needs no lock.
  thread_ = std::thread([wake, evaluate, handler = std::move(handler)] {
    const int nl = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE);
    if (nl >= 0) {
      sockaddr_nl local{};
      local.nl_family = AF_NETLINK;
      local.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_ROUTE | RTMGRP_IPV6_ROUTE;
      ::bind(nl, reinterpret_cast<sockaddr*>(&local), sizeof(local));
    }
    for (;;) {
      pollfd fds[2] = {{wake, POLLIN, 0}, {nl, POLLIN, 0}};
      // A timeout returns 0 and falls through to a fresh evaluation; without a netlink socket that
      // is the only trigger.
      const int n = ::poll(fds, nl >= 0 ? 2 : 1, kRecheckMilliseconds);
      if (n < 0 && errno == EINTR) continue;
      // Checked before the handler is called, so a wake-up from cancel ends the loop without
      // another report.
      if (n < 0 || fds[0].revents) break;
      if (n > 0 && nl >= 0) {
        // Only that something changed matters: drain the burst, then look once.
        char buffer[8192];
        // The socket does not block, so recv fails once the queue is empty and ends the loop.
        // Messages left unread would make the next poll return at once.
        while (::recv(nl, buffer, sizeof(buffer), 0) > 0) {
        }
      }
      handler(evaluate());
    }
    if (nl >= 0) ::close(nl);
  });
}

// Wakes the thread, waits for it, and only then closes the descriptor, which the thread may still
// be polling until the join. Afterwards the monitor can be started again.
void LinuxPathMonitor::cancel() {
  std::lock_guard l(lock_);
  if (!thread_.joinable()) return;
  const std::uint64_t one = 1;
  [[maybe_unused]] auto written = ::write(wakeFd_, &one, sizeof(one));
  thread_.join();
  ::close(wakeFd_);
  wakeFd_ = -1;
}

// The handler runs under lock_ here and in deliver, so it must not call back into this object.
void ScriptedPathMonitor::start(std::function<void(const NetworkPath&)> handler) {
  std::lock_guard l(lock_);
  handler_ = std::move(handler);
  if (last_) handler_(*last_);
}

// The last path is kept, so a later start reports it again.
void ScriptedPathMonitor::cancel() {
  std::lock_guard l(lock_);
  handler_ = nullptr;
}

void ScriptedPathMonitor::deliver(const NetworkPath& path) {
  std::lock_guard l(lock_);
  last_ = path;
  if (handler_) handler_(path);
}

void ScriptedPathMonitor::setWifi(std::optional<WifiLink> link) {
  std::lock_guard l(lock_);
  wifi_ = link;
}

std::optional<WifiLink> ScriptedPathMonitor::current() {
  std::lock_guard l(lock_);
  return wifi_;
}

}  // namespace avrine

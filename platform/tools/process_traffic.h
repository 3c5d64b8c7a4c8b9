#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/net/interface_reader.h"
#include "shared/core/clock.h"

namespace avrine {

// The per-process traffic listing in the comma-separated form of the platform's traffic tool: a header
// line ",bytes_in,bytes_out," and then one "NAME.PID,RECEIVED,SENT," line per process, the byte counts
// cumulative. Runs on the caller's thread.
class ProcessTrafficTool {
 public:
  virtual ~ProcessTrafficTool() = default;
  // One listing; none when it could not be taken within `timeLimit` seconds.
  virtual std::optional<std::string> run(double timeLimit) = 0;
};

// The kernel's socket diagnostics (NETLINK_SOCK_DIAG): every TCP socket over IPv4 and IPv6 with the
// bytes its tcp_info counts as received and acknowledged, joined to processes through the socket inodes
// in /proc/PID/fd. A socket shared by several processes counts for the lowest process id. Sockets of
// other users' processes cannot be joined, and UDP is not counted.
class SockDiagTrafficTool final : public ProcessTrafficTool {
 public:
  explicit SockDiagTrafficTool(std::filesystem::path procRoot = "/proc") : procRoot_(std::move(procRoot)) {}
  std::optional<std::string> run(double timeLimit) override;

 private:
  std::filesystem::path procRoot_;
};

// One socket as the diagnostics report it.
struct SocketBytes {
  unsigned long inode = 0;
  std::uint64_t received = 0;
  std::uint64_t acked = 0;
};

// Whether a TCP connection of the diagnostics (addresses as the kernel gives them, in network order) has
// a loopback end: 127.0.0.0/8, ::1 or an IPv4-mapped 127.x address.
bool isLoopbackConnection(int family, const std::uint32_t source[4], const std::uint32_t destination[4]);

// The join of sockets to processes below `procRoot`, as the listing text (exposed for tests with a
// fixture tree).
std::string trafficListing(const std::filesystem::path& procRoot, const std::vector<SocketBytes>& sockets);

// Listings scripted by a test, in order (the last one repeats); none is a failed run.
class ScriptedTrafficTool final : public ProcessTrafficTool {
 public:
  void script(std::vector<std::optional<std::string>> outputs);
  std::size_t runs() const;
  std::optional<std::string> run(double timeLimit) override;

 private:
  mutable std::mutex lock_;
  std::vector<std::optional<std::string>> outputs_;
  std::size_t next_ = 0;
  std::size_t runs_ = 0;
};

// The simulated machine's traffic: the network-using apps of its process table, whose counters grow
// with the clock, and the Wi-Fi link that carries them.
class SimTrafficTool final : public ProcessTrafficTool {
 public:
  explicit SimTrafficTool(const Clock& clock) : clock_(clock) {}
  std::optional<std::string> run(double timeLimit) override;

  // The listing and the link's counters at a given number of seconds since the simulation's start. The
  // link carries every byte of every app, of processes gone since included, and the system's own
  // beside them, so that no app ever moves more than its link.
  static std::string listingAt(double seconds);
  static InterfaceBytes linkAt(double seconds);
  // One app's bytes between two moments, by its process id.
  struct AppBytes {
    int pid = 0;
    std::uint64_t bytesIn = 0;
    std::uint64_t bytesOut = 0;
    bool operator==(const AppBytes&) const = default;
  };
  // The traffic between two moments, either of them before the simulation's start (negative seconds):
  // the apps' loads repeat every hour, so a moment of the past moves what the same minute of an hour
  // after the start does. The link's bytes are its apps' bytes of the same moments and the system's own,
  // so that a past seeded from these two never shows an app beyond its link, and moves as a live run does.
  static InterfaceBytes linkBetween(double from, double to);
  static std::vector<AppBytes> appsBetween(double from, double to);
  // Seconds since the first listing or link reading, on the clock given.
  double elapsed();

 private:
  const Clock& clock_;
  std::mutex lock_;
  std::optional<double> origin_;
};

// The simulated machine's one interface, wlan0 on Wi-Fi, counting what its traffic tool lists.
class SimLinkReader final : public InterfaceReader {
 public:
  explicit SimLinkReader(std::shared_ptr<SimTrafficTool> traffic) : traffic_(std::move(traffic)) {}
  std::optional<std::vector<NetInterface>> interfaces() override;

 private:
  std::shared_ptr<SimTrafficTool> traffic_;
};

}  // namespace avrine

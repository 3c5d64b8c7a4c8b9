/*
 * Produces per-process traffic listings from three sources: the kernel's sockets, a test's script
 * and a simulated machine. The kernel path dumps TCP sockets over netlink, keeps those with an
 * inode and traffic, and matches the inodes to the descriptor links under each process directory.
 * The simulated path derives bytes from each process's energy counter, and the link's counters are
 * summed from the same figures, so apps and link agree. SimTrafficTool and SimLinkReader share one
 * time origin for this.
 */
#include <dirent.h>
#include <fcntl.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <linux/sock_diag.h>
#include <linux/tcp.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <map>
#include <unordered_map>

#include "platform/process/process_table.h"
#include "platform/tools/process_traffic.h"

namespace avrine {

namespace fs = std::filesystem;

namespace {

// The file descriptor closes with its holder.
struct Fd {
  int fd = -1;
  explicit Fd(int f) : fd(f) {}
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
  // A copy would close the same descriptor a second time.
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
};

bool sendDump(int fd, int family) {
  struct {
    nlmsghdr header;
    inet_diag_req_v2 request;
  } message{};
  message.header.nlmsg_len = sizeof(message);
  message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
  message.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
  message.request.sdiag_family = static_cast<__u8>(family);
  message.request.sdiag_protocol = IPPROTO_TCP;
  // Attribute number n is requested by bit n - 1. Without this bit the replies would lack the
  // tcp_info that holds the byte counters.
  message.request.idiag_ext = 1 << (INET_DIAG_INFO - 1);
  // All bits set asks for sockets in every TCP state.
  message.request.idiag_states = ~0u;
  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  return ::sendto(fd, &message, sizeof(message), 0, reinterpret_cast<sockaddr*>(&kernel), sizeof(kernel)) ==
         static_cast<ssize_t>(sizeof(message));
}

// The two byte counters of a tcp_info of any length the kernel sends; zero where it is too short to
// hold them.
void readTcpInfo(const unsigned char* data, std::size_t length, SocketBytes& out) {
  // The structure has grown over kernel releases, so the kernel's may be shorter or longer than
  // this one. Only the common part is copied, and a counter is used only if it lies wholly within
  // the length received.
  tcp_info info{};
  std::memcpy(&info, data, std::min(length, sizeof(info)));
  if (length >= offsetof(tcp_info, tcpi_bytes_acked) + sizeof(info.tcpi_bytes_acked)) out.acked = info.tcpi_bytes_acked;
  if (length >= offsetof(tcp_info, tcpi_bytes_received) + sizeof(info.tcpi_bytes_received))
    out.received = info.tcpi_bytes_received;
}

// Reads one family's dump to its end; false when the kernel refused or the time ran out.
bool receiveDump(int fd, std::vector<SocketBytes>& sockets) {
  // Static to keep 64 KB off the stack, per thread so that concurrent runs do not share it, and
  // aligned because it is read as nlmsghdr.
  alignas(nlmsghdr) static thread_local unsigned char buffer[64 * 1024];
  for (;;) {
    const ssize_t n = ::recv(fd, buffer, sizeof(buffer), 0);
    if (n < 0 && errno == EINTR) continue;
    // A receive that hits the socket's timeout comes back as -1 and ends the dump here.
    if (n <= 0) return false;
    auto length = static_cast<std::size_t>(n);
    // One datagram can carry several messages and a dump can span several datagrams, so the outer
    // loop goes on until NLMSG_DONE.
    for (auto* h = reinterpret_cast<nlmsghdr*>(buffer); NLMSG_OK(h, length); h = NLMSG_NEXT(h, length)) {
      if (h->nlmsg_type == NLMSG_DONE) return true;
      if (h->nlmsg_type == NLMSG_ERROR) return false;
      if (h->nlmsg_type != SOCK_DIAG_BY_FAMILY || h->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg))) continue;
      const auto* msg = static_cast<const inet_diag_msg*>(NLMSG_DATA(h));
      // Traffic that never leaves the machine is no app's network use (the link totals leave it out too).
      if (isLoopbackConnection(msg->idiag_family, msg->id.idiag_src, msg->id.idiag_dst)) continue;
      SocketBytes s;
      s.inode = msg->idiag_inode;
      // What remains of the message after its fixed part; RTA_NEXT lowers it with each attribute.
      auto attrLength = static_cast<unsigned int>(h->nlmsg_len - NLMSG_LENGTH(sizeof(*msg)));
      for (auto* a = reinterpret_cast<const rtattr*>(msg + 1); RTA_OK(a, attrLength); a = RTA_NEXT(a, attrLength)) {
        if (a->rta_type == INET_DIAG_INFO)
          readTcpInfo(static_cast<const unsigned char*>(RTA_DATA(a)), RTA_PAYLOAD(a), s);
      }
      // A socket with inode 0 has no descriptor to be matched with, and one without bytes would
      // add nothing to a total.
      if (s.inode != 0 && (s.received != 0 || s.acked != 0)) sockets.push_back(s);
    }
  }
}

// The whole name must be a positive number, which leaves out entries such as "self" or "12a".
std::optional<int> parsePid(const char* name) {
  int pid = 0;
  const char* end = name + std::strlen(name);
  auto [ptr, ec] = std::from_chars(name, end, pid);
  if (ec != std::errc() || ptr != end || pid <= 0) return std::nullopt;
  return pid;
}

// The command name as a listing shows it: one line, no control characters.
std::string listingName(const fs::path& procRoot, int pid) {
  // The process may have ended since its sockets were matched; its bytes are then listed under
  // "?".
  auto text = readSmallFile(procRoot / std::to_string(pid) / "comm");
  std::string name = text ? text->substr(0, text->find('\n')) : std::string();
  for (char& c : name)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
  return name.empty() ? std::string("?") : name;
}

}  // namespace

bool isLoopbackConnection(int family, const std::uint32_t source[4], const std::uint32_t destination[4]) {
  const auto loopback = [family](const std::uint32_t address[4]) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(address);  // network order
    if (family == AF_INET) return bytes[0] == 127;
    if (family != AF_INET6) return false;
    static const unsigned char v6Loopback[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    static const unsigned char v4Mapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
    return std::memcmp(bytes, v6Loopback, 16) == 0 || (std::memcmp(bytes, v4Mapped, 12) == 0 && bytes[12] == 127);
  };
  return loopback(source) || loopback(destination);
}

std::string trafficListing(const fs::path& procRoot, const std::vector<SocketBytes>& sockets) {
  // The pointers refer to elements of sockets, which must stay unchanged while the map is in use.
  // If an inode occurs twice, the first entry is kept.
  std::unordered_map<unsigned long, const SocketBytes*> byInode;
  for (const auto& s : sockets) byInode.emplace(s.inode, &s);

  std::vector<int> pids;
  if (DIR* dir = ::opendir(procRoot.c_str())) {
    while (dirent* e = ::readdir(dir))
      if (auto pid = parsePid(e->d_name)) pids.push_back(*pid);
    ::closedir(dir);
  }
  // readdir promises no order; ascending ids are what gives a shared socket to the lowest process.
  std::sort(pids.begin(), pids.end());

  std::map<int, std::pair<std::uint64_t, std::uint64_t>> perPid;
  for (const int pid : pids) {
    // Matched sockets are erased below, so an empty map means that further processes cannot add
    // anything.
    if (byInode.empty()) break;
    const auto fdDir = procRoot / std::to_string(pid) / "fd";
    const int dirFd = ::open(fdDir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0) continue;  // another user's process, or gone
    // On success the stream owns dirFd and closedir closes it; on failure it still has to be
    // closed here.
    DIR* dir = ::fdopendir(dirFd);
    if (!dir) {
      ::close(dirFd);
      continue;
    }
    char target[64];
    while (dirent* e = ::readdir(dir)) {
      if (e->d_name[0] == '.') continue;
      const ssize_t n = ::readlinkat(dirFd, e->d_name, target, sizeof(target) - 1);
      // readlinkat does not terminate the text, so n marks its end. "socket:[4711]" gives n = 13,
      // with the digits at offsets 8 to 11.
      if (n <= 8 || std::memcmp(target, "socket:[", 8) != 0 || target[n - 1] != ']') continue;
      unsigned long inode = 0;
      auto [ptr, ec] = std::from_chars(target + 8, target + n - 1, inode);
      if (ec != std::errc() || ptr != target + n - 1) continue;
      const auto it = byInode.find(inode);
      if (it == byInode.end()) continue;
      // The entry is created on the first match, so a process without a matched socket gets no
      // line.
      auto& total = perPid[pid];
      total.first += it->second->received;
      total.second += it->second->acked;
      byInode.erase(it);  // counted once, for the lowest pid that holds it
    }
    ::closedir(dir);
  }

  std::string out = ",bytes_in,bytes_out,\n";
  for (const auto& [pid, bytes] : perPid) {
    out += listingName(procRoot, pid) + "." + std::to_string(pid) + "," + std::to_string(bytes.first) + "," +
           std::to_string(bytes.second) + ",\n";
  }
  return out;
}

std::optional<std::string> SockDiagTrafficTool::run(double timeLimit) {
  Fd fd(::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG));
  if (fd.fd < 0) return std::nullopt;
  timeval limit{};
  // A zero timeout would mean waiting without limit, hence at least a millisecond. A limit of 2.5
  // becomes 2 s and 500000 us.
  const double seconds = std::max(0.001, timeLimit);
  limit.tv_sec = static_cast<time_t>(seconds);
  limit.tv_usec = static_cast<suseconds_t>((seconds - std::floor(seconds)) * 1e6);
  ::setsockopt(fd.fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof(limit));
  std::vector<SocketBytes> sockets;
  // Both dumps use one socket, so the first is read to its end before the second request is sent.
  // If either fails there is no listing, since half the sockets would make the cumulative counts
  // appear to drop.
  for (const int family : {AF_INET, AF_INET6}) {
    if (!sendDump(fd.fd, family) || !receiveDump(fd.fd, sockets)) return std::nullopt;
  }
  return trafficListing(procRoot_, sockets);
}

void ScriptedTrafficTool::script(std::vector<std::optional<std::string>> outputs) {
  std::lock_guard l(lock_);
  outputs_ = std::move(outputs);
  // A new script starts from its first listing, while runs_ keeps counting across scripts.
  next_ = 0;
}

std::size_t ScriptedTrafficTool::runs() const {
  std::lock_guard l(lock_);
  return runs_;
}

std::optional<std::string> ScriptedTrafficTool::run(double) {
  std::lock_guard l(lock_);
  ++runs_;
  if (outputs_.empty()) return std::nullopt;
  // With two listings, successive runs return the first, the second, and then the second again.
  const auto& out = outputs_[std::min(next_, outputs_.size() - 1)];
  if (next_ < outputs_.size()) ++next_;
  return out;
}

namespace {

// Received and sent bytes per joule of each network-using app's simulated energy: a browser streaming
// a few hundred kilobytes a second, the short job uploading a backup.
struct SimTrafficRate {
  const char* name;
  double in, out;
};
// Keyed by the process ids of the simulated table. The job's entry must stay, because linkAt and
// appsBetween fetch it with at(), which throws when the key is missing.
const std::map<int, SimTrafficRate>& simTrafficRates() {
  static const std::map<int, SimTrafficRate> rates = {
      {1404, {"firefox", 300e3, 30e3}},
      {1450, {"Isolated Web Co", 500e3, 40e3}},
      {1522, {"chat", 100e3, 60e3}},
      {1610, {"code", 20e3, 10e3}},
      {1702, {"node", 40e3, 80e3}},
      {1750, {"java", 100e3, 5e3}},
      {SimProcessTable::kJobPid, {"rsync", 50e3, 400e3}},
  };
  return rates;
}

// Nanojoules to joules, times the rate, with the fraction cut off: 2e9 nJ at 300e3 bytes per joule
// gives 600000 bytes.
std::uint64_t simTrafficBytes(std::uint64_t energyNj, double perJoule) {
  return static_cast<std::uint64_t>(static_cast<double>(energyNj) / 1e9 * perJoule);
}

// What the system itself moves beside the apps (name lookups, time, updates), in bytes a second.
constexpr double kSimSystemIn = 6e3, kSimSystemOut = 1.5e3;

}  // namespace

std::string SimTrafficTool::listingAt(double seconds) {
  std::string out = ",bytes_in,bytes_out,\n";
  for (const auto& p : SimProcessTable::tableAt(seconds)) {
    const auto it = simTrafficRates().find(p.pid);
    // Processes without a rate use no network and are left out.
    if (it == simTrafficRates().end()) continue;
    out += std::string(it->second.name) + "." + std::to_string(p.pid) + "," +
           std::to_string(simTrafficBytes(p.usage.energyNj, it->second.in)) + "," +
           std::to_string(simTrafficBytes(p.usage.energyNj, it->second.out)) + ",\n";
  }
  return out;
}

// Adds the same rounded figures that listingAt prints for each app, so the sum cannot fall below
// them through rounding. Negative times count as zero for the system's own share.
InterfaceBytes SimTrafficTool::linkAt(double seconds) {
  InterfaceBytes link{"wlan0", static_cast<std::uint64_t>(std::max(0.0, seconds) * kSimSystemIn),
                      static_cast<std::uint64_t>(std::max(0.0, seconds) * kSimSystemOut)};
  for (const auto& p : SimProcessTable::tableAt(seconds)) {
    const auto it = simTrafficRates().find(p.pid);
    // The short job's finished runs stay in the link's counters; its own restart with each run.
    if (it == simTrafficRates().end() || p.pid == SimProcessTable::kJobPid) continue;
    link.bytesIn += simTrafficBytes(p.usage.energyNj, it->second.in);
    link.bytesOut += simTrafficBytes(p.usage.energyNj, it->second.out);
  }
  const auto& job = simTrafficRates().at(SimProcessTable::kJobPid);
  // Energy over all runs of the job so far, so the link's counters do not drop when the job
  // restarts.
  const std::uint64_t jobEver = SimProcessTable::jobEnergyEver(seconds);
  link.bytesIn += simTrafficBytes(jobEver, job.in);
  link.bytesOut += simTrafficBytes(jobEver, job.out);
  return link;
}

namespace {

// The model's loads repeat every hour, the short job's runs included.
constexpr double kSimTrafficPeriod = 3600;

// How far `from` is moved forward to lie at or after the start, in whole periods.
double simTrafficShift(double from) { return std::ceil(std::max(0.0, -from) / kSimTrafficPeriod) * kSimTrafficPeriod; }

// Gives zero when the counter went down, where an unsigned subtraction would wrap to a huge value.
std::uint64_t simCounterDelta(std::uint64_t before, std::uint64_t after) { return after > before ? after - before : 0; }

}  // namespace

InterfaceBytes SimTrafficTool::linkBetween(double from, double to) {
  // Written as a negation so that a NaN also ends here.
  if (!(to > from)) return {"wlan0", 0, 0};
  // Both ends move by the same amount, so the length of the interval is kept. From -5400 the shift
  // is 7200: -5400 to -1800 becomes 1800 to 5400.
  const double shift = simTrafficShift(from);
  const InterfaceBytes a = linkAt(from + shift), b = linkAt(to + shift);
  return {"wlan0", simCounterDelta(a.bytesIn, b.bytesIn), simCounterDelta(a.bytesOut, b.bytesOut)};
}

std::vector<SimTrafficTool::AppBytes> SimTrafficTool::appsBetween(double from, double to) {
  std::vector<AppBytes> out;
  if (!(to > from)) return out;
  const double shift = simTrafficShift(from);
  std::map<int, std::uint64_t> before;
  for (const auto& p : SimProcessTable::tableAt(from + shift)) before[p.pid] = p.usage.energyNj;
  for (const auto& p : SimProcessTable::tableAt(to + shift)) {
    const auto it = simTrafficRates().find(p.pid);
    if (it == simTrafficRates().end() || p.pid == SimProcessTable::kJobPid) continue;
    // A process absent at the first moment counts from zero.
    const std::uint64_t a = before.count(p.pid) ? before[p.pid] : 0;
    // Subtracts rounded totals instead of rounding the energy difference, because linkBetween does
    // the same; otherwise the two could differ by a byte.
    out.push_back(
        {p.pid, simCounterDelta(simTrafficBytes(a, it->second.in), simTrafficBytes(p.usage.energyNj, it->second.in)),
         simCounterDelta(simTrafficBytes(a, it->second.out), simTrafficBytes(p.usage.energyNj, it->second.out))});
  }
  // The short job over all its runs between the two, as the link counts it.
  const auto& job = simTrafficRates().at(SimProcessTable::kJobPid);
  const std::uint64_t a = SimProcessTable::jobEnergyEver(from + shift), b = SimProcessTable::jobEnergyEver(to + shift);
  const AppBytes jobBytes{SimProcessTable::kJobPid,
                          simCounterDelta(simTrafficBytes(a, job.in), simTrafficBytes(b, job.in)),
                          simCounterDelta(simTrafficBytes(a, job.out), simTrafficBytes(b, job.out))};
  // The job is listed only if it moved something, while the other apps appear even with zero
  // bytes.
  if (jobBytes.bytesIn > 0 || jobBytes.bytesOut > 0) out.push_back(jobBytes);
  return out;
}

double SimTrafficTool::elapsed() {
  std::lock_guard l(lock_);
  const double now = clock_.continuous();
  // The first caller, be it a listing or a link reading, sets the origin and gets 0. Both then
  // measure from that moment.
  if (!origin_) origin_ = now;
  return now - *origin_;
}

std::optional<std::string> SimTrafficTool::run(double) { return listingAt(elapsed()); }

std::optional<std::vector<NetInterface>> SimLinkReader::interfaces() {
  // Uses the traffic tool's own elapsed time, so the link's counters match listings taken at the
  // same moment.
  const InterfaceBytes bytes = SimTrafficTool::linkAt(traffic_->elapsed());
  return std::vector<NetInterface>{{bytes.name, NetworkLink::wifi, bytes.bytesIn, bytes.bytesOut, true}};
}

}  // namespace avrine

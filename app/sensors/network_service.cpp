#include "app/sensors/network_service.h"

#include <fstream>
#include <system_error>

namespace avrine {

namespace {

constexpr int kArpEther = 1;  // ARPHRD_ETHER

std::optional<std::string> readLine(const std::filesystem::path& p) {
  std::ifstream in(p);
  std::string line;
  if (!in || !std::getline(in, line)) return std::nullopt;
  return line;
}

std::optional<std::uint64_t> readCounter(const std::filesystem::path& p) {
  auto line = readLine(p);
  if (!line) return std::nullopt;
  try {
    std::size_t used = 0;
    const unsigned long long v = std::stoull(*line, &used);
    return static_cast<std::uint64_t>(v);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace

NetworkService::NetworkService(HistoryStore& history, TopAppsService& apps, std::filesystem::path sysfsRoot)
    : history_(history), apps_(apps), netRoot_(std::move(sysfsRoot) / "class" / "net") {}

std::optional<NetworkLink> NetworkService::linkOf(const std::string& name) const {
  // Called with lock_ held. An interface keeps its kind while it exists, so it is looked up once.
  if (auto it = links_.find(name); it != links_.end()) return it->second;
  const auto dir = netRoot_ / name;
  std::error_code ec;
  std::optional<NetworkLink> link;
  if (std::filesystem::is_directory(dir / "wireless", ec) || std::filesystem::exists(dir / "phy80211", ec)) {
    link = NetworkLink::wifi;
  } else if (auto type = readLine(dir / "type"); type && std::filesystem::exists(dir / "device", ec)) {
    try {
      if (std::stoi(*type) == kArpEther) link = NetworkLink::ethernet;
    } catch (const std::exception&) {
    }
  }
  links_[name] = link;
  return link;
}

std::optional<std::vector<InterfaceBytes>> NetworkService::readInterfaceBytes() const {
  std::error_code ec;
  std::filesystem::directory_iterator it(netRoot_, ec), end;
  if (ec) return std::nullopt;
  std::vector<InterfaceBytes> out;
  std::lock_guard l(lock_);
  for (; it != end; it.increment(ec)) {
    if (ec) break;
    const std::string name = it->path().filename().string();
    if (!linkOf(name)) continue;
    auto in = readCounter(it->path() / "statistics" / "rx_bytes");
    auto outBytes = readCounter(it->path() / "statistics" / "tx_bytes");
    if (!in || !outBytes) continue;
    out.push_back(InterfaceBytes{name, *in, *outBytes});
  }
  return out;
}

std::optional<NetworkCounters> NetworkService::counters() {
  auto interfaces = readInterfaceBytes();
  if (!interfaces) return std::nullopt;
  NetworkCounters c;
  std::lock_guard l(lock_);
  for (const auto& i : *interfaces) {
    if (linkOf(i.name) == NetworkLink::wifi) {
      c.wifiIn += i.bytesIn;
      c.wifiOut += i.bytesOut;
    } else {
      c.ethernetIn += i.bytesIn;
      c.ethernetOut += i.bytesOut;
    }
  }
  return c;
}

NetworkConnection NetworkService::connection() {
  NetworkConnection c;
  c.metered = expensive();
  std::error_code ec;
  std::filesystem::directory_iterator it(netRoot_, ec), end;
  if (ec) return c;
  std::lock_guard l(lock_);
  for (; it != end; it.increment(ec)) {
    if (ec) break;
    const std::string name = it->path().filename().string();
    const auto link = linkOf(name);
    if (!link || readLine(it->path() / "operstate") != "up") continue;
    if (*link == NetworkLink::wifi) {
      c.kind = NetworkConnection::Kind::wifi;
      break;
    }
    c.kind = NetworkConnection::Kind::ethernet;
  }
  return c;
}

bool NetworkService::expensive() const {
  std::lock_guard l(lock_);
  return expensive_;
}

void NetworkService::scanIfDue(Date) {}

void NetworkService::pendingApps(std::function<void(Apps)> done) {
  if (done) done(std::nullopt);
}

}  // namespace avrine

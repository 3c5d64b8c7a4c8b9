#include <fstream>
#include <system_error>

#include "platform/net/interface_reader.h"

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
    return static_cast<std::uint64_t>(std::stoull(*line));
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace

LinuxInterfaceReader::LinuxInterfaceReader(std::filesystem::path sysfsRoot)
    : netRoot_(std::move(sysfsRoot) / "class" / "net") {}

std::optional<NetworkLink> LinuxInterfaceReader::linkOf(const std::string& name) {
  // Called with lock_ held.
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

std::optional<std::vector<NetInterface>> LinuxInterfaceReader::interfaces() {
  std::error_code ec;
  std::filesystem::directory_iterator it(netRoot_, ec), end;
  if (ec) return std::nullopt;
  std::vector<NetInterface> out;
  std::lock_guard l(lock_);
  for (; it != end; it.increment(ec)) {
    if (ec) break;
    NetInterface i;
    i.name = it->path().filename().string();
    auto in = readCounter(it->path() / "statistics" / "rx_bytes");
    auto outBytes = readCounter(it->path() / "statistics" / "tx_bytes");
    if (!in || !outBytes) continue;
    i.link = linkOf(i.name);
    i.bytesIn = *in;
    i.bytesOut = *outBytes;
    i.up = readLine(it->path() / "operstate") == "up";
    out.push_back(std::move(i));
  }
  return out;
}

}  // namespace avrine

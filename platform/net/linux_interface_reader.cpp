#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <system_error>

#include "platform/net/interface_reader.h"

namespace avrine {

namespace {

constexpr int kArpEther = 1;  // ARPHRD_ETHER

// The first line of a small sysfs attribute. Read with one plain pread, since this runs several times
// per interface at every sample and a stream costs many times the read itself. Non-blocking, and only
// the first bytes: whatever sits at the path, the read cannot hang or grow.
std::optional<std::string> readLine(const std::filesystem::path& p) {
  const int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return std::nullopt;
  char buf[64];
  ssize_t n;
  do n = ::pread(fd, buf, sizeof buf, 0);
  while (n < 0 && errno == EINTR);
  ::close(fd);
  if (n <= 0) return std::nullopt;
  std::string_view text(buf, static_cast<std::size_t>(n));
  if (const auto end = text.find('\n'); end != std::string_view::npos) text = text.substr(0, end);
  return std::string(text);
}

std::optional<std::uint64_t> readCounter(const std::filesystem::path& p) {
  auto line = readLine(p);
  if (!line) return std::nullopt;
  std::uint64_t value = 0;
  const char* end = line->data() + line->size();
  const auto [ptr, ec] = std::from_chars(line->data(), end, value);
  if (ec != std::errc() || ptr == line->data()) return std::nullopt;
  return value;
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

#include "app/sensors/network_service.h"

namespace avrine {

NetworkService::NetworkService(HistoryStore& history, TopAppsService& apps, std::unique_ptr<InterfaceReader> interfaces)
    : history_(history), apps_(apps), interfaces_(std::move(interfaces)) {}

std::optional<std::vector<InterfaceBytes>> NetworkService::readInterfaceBytes() const {
  auto list = interfaces_->interfaces();
  if (!list) return std::nullopt;
  std::vector<InterfaceBytes> out;
  for (const auto& i : *list)
    if (i.link) out.push_back(InterfaceBytes{i.name, i.bytesIn, i.bytesOut});
  return out;
}

std::optional<NetworkCounters> NetworkService::counters() {
  auto list = interfaces_->interfaces();
  if (!list) return std::nullopt;
  NetworkCounters c;
  for (const auto& i : *list) {
    if (i.link == NetworkLink::wifi) {
      c.wifiIn += i.bytesIn;
      c.wifiOut += i.bytesOut;
    } else if (i.link == NetworkLink::ethernet) {
      c.ethernetIn += i.bytesIn;
      c.ethernetOut += i.bytesOut;
    }
  }
  return c;
}

NetworkConnection NetworkService::connection() {
  NetworkConnection c;
  c.metered = expensive();
  auto list = interfaces_->interfaces();
  if (!list) return c;
  // Wi-Fi wins over Ethernet when both are up.
  for (const auto& i : *list) {
    if (!i.link || !i.up) continue;
    if (*i.link == NetworkLink::wifi) {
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

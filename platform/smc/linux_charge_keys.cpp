#include "platform/smc/linux_charge_keys.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <sstream>

namespace avrine {

namespace {

constexpr const char* kAuto = "auto";
constexpr const char* kInhibit = "inhibit-charge";
constexpr const char* kDischarge = "force-discharge";

// The controller's answer to a value it does not take.
constexpr std::uint8_t kBadArgument = 0x89;

std::string readText(const std::filesystem::path& p) {
  std::ifstream in(p);
  std::stringstream ss;
  ss << in.rdbuf();
  auto s = ss.str();
  while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
  return s;
}

std::vector<std::string> words(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> out;
  for (std::string w; in >> w;) {
    if (w.size() >= 2 && w.front() == '[' && w.back() == ']') w = w.substr(1, w.size() - 2);
    out.push_back(w);
  }
  return out;
}

bool isSystemBattery(const std::filesystem::path& supply) {
  if (readText(supply / "type") != "Battery") return false;
  // Mice, keyboards and other devices report scope "Device"; the machine's own battery "System" or nothing.
  return readText(supply / "scope") != "Device";
}

SMCKeyHandler::Value valueOf(std::optional<bool> on, std::vector<std::uint8_t> yes, std::vector<std::uint8_t> no) {
  if (!on) return {smc_result::keyNotReadable, {}};
  return {smc_result::success, *on ? std::move(yes) : std::move(no)};
}

}  // namespace

std::optional<std::string> BatteryChargeBehaviour::currentMode(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> all;
  for (std::string w; in >> w;) {
    if (w.size() >= 2 && w.front() == '[' && w.back() == ']') return w.substr(1, w.size() - 2);
    all.push_back(w);
  }
  if (all.size() == 1) return all.front();
  return std::nullopt;
}

std::shared_ptr<BatteryChargeBehaviour> BatteryChargeBehaviour::find(const std::filesystem::path& sysRoot) {
  std::error_code ec;
  std::vector<std::filesystem::path> supplies;
  for (const auto& e : std::filesystem::directory_iterator(sysRoot / "class" / "power_supply", ec))
    supplies.push_back(e.path());
  std::sort(supplies.begin(), supplies.end());
  std::vector<std::filesystem::path> batteries;
  bool any = false;
  for (const auto& s : supplies) {
    if (!isSystemBattery(s)) continue;
    any = true;
    if (std::filesystem::exists(s / "charge_behaviour", ec)) batteries.push_back(s / "charge_behaviour");
  }
  if (!any) return nullptr;
  return std::shared_ptr<BatteryChargeBehaviour>(new BatteryChargeBehaviour(std::move(batteries)));
}

BatteryChargeBehaviour::BatteryChargeBehaviour(std::vector<std::filesystem::path> batteries) {
  // A mode counts when every battery that has the attribute offers it.
  offersInhibit_ = offersDischarge_ = !batteries.empty();
  for (const auto& b : batteries) {
    const auto modes = words(readText(b));
    offersInhibit_ = offersInhibit_ && std::count(modes.begin(), modes.end(), kInhibit) > 0;
    offersDischarge_ = offersDischarge_ && std::count(modes.begin(), modes.end(), kDischarge) > 0;
  }
  batteries_ = std::move(batteries);
}

std::optional<std::string> BatteryChargeBehaviour::mode() const {
  if (batteries_.empty()) return std::nullopt;
  return currentMode(readText(batteries_.front()));
}

std::uint8_t BatteryChargeBehaviour::writeMode(const std::string& mode) {
  for (const auto& b : batteries_) {
    const int fd = ::open(b.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0) return smc_result::keyNotWritable;
    const bool ok = ::write(fd, mode.data(), mode.size()) == static_cast<ssize_t>(mode.size());
    ::close(fd);
    if (!ok) return smc_result::keyNotWritable;
  }
  return smc_result::success;
}

std::optional<bool> BatteryChargeBehaviour::chargeInhibited() const {
  std::lock_guard l(m_);
  const auto m = mode();
  if (!m) return std::nullopt;
  return *m == kInhibit || (*m == kDischarge && inhibitWhileDischarging_);
}

std::optional<bool> BatteryChargeBehaviour::forcedDischarge() const {
  std::lock_guard l(m_);
  const auto m = mode();
  if (!m) return std::nullopt;
  return *m == kDischarge;
}

std::uint8_t BatteryChargeBehaviour::setChargeInhibited(bool on) {
  std::lock_guard l(m_);
  const auto m = mode();
  if (!m) return smc_result::keyNotReadable;
  if (*m == kDischarge) {
    inhibitWhileDischarging_ = on;
    return smc_result::success;
  }
  return writeMode(on ? kInhibit : kAuto);
}

std::uint8_t BatteryChargeBehaviour::setForcedDischarge(bool on) {
  std::lock_guard l(m_);
  const auto m = mode();
  if (!m) return smc_result::keyNotReadable;
  const bool inhibited = *m == kInhibit || (*m == kDischarge && inhibitWhileDischarging_);
  if (on) {
    inhibitWhileDischarging_ = inhibited;
    return writeMode(kDischarge);
  }
  inhibitWhileDischarging_ = false;
  return writeMode(inhibited && offersInhibit_ ? kInhibit : kAuto);
}

std::vector<std::pair<std::string, std::shared_ptr<SMCKeyHandler>>> BatteryChargeBehaviour::keyHandlers() {
  std::vector<std::pair<std::string, std::shared_ptr<SMCKeyHandler>>> keys;
  auto self = shared_from_this();
  if (offersInhibit_) {
    const std::vector<std::uint8_t> hold4{1, 0, 0, 0}, allow4{0, 0, 0, 0};
    keys.emplace_back("CHTE",
                      std::make_shared<FunctionKey>(
                          "ui32", 4, [self, hold4, allow4] { return valueOf(self->chargeInhibited(), hold4, allow4); },
                          [self, hold4, allow4](std::span<const std::uint8_t> v) {
                            if (std::equal(v.begin(), v.end(), hold4.begin())) return self->setChargeInhibited(true);
                            if (std::equal(v.begin(), v.end(), allow4.begin())) return self->setChargeInhibited(false);
                            return kBadArgument;
                          }));
    for (const char* key : {"CH0B", "CH0C"}) {
      keys.emplace_back(key, std::make_shared<FunctionKey>(
                                 "hex_", 1, [self] { return valueOf(self->chargeInhibited(), {0x02}, {0x00}); },
                                 [self](std::span<const std::uint8_t> v) {
                                   if (v[0] == 0x02) return self->setChargeInhibited(true);
                                   if (v[0] == 0x00) return self->setChargeInhibited(false);
                                   return kBadArgument;
                                 }));
    }
  }
  if (offersDischarge_) {
    keys.emplace_back("CHIE", std::make_shared<FunctionKey>(
                                  "hex_", 1, [self] { return valueOf(self->forcedDischarge(), {0x08}, {0x00}); },
                                  [self](std::span<const std::uint8_t> v) {
                                    if (v[0] == 0x08) return self->setForcedDischarge(true);
                                    if (v[0] == 0x00) return self->setForcedDischarge(false);
                                    return kBadArgument;
                                  }));
  }
  return keys;
}

LinuxChargeSMC::LinuxChargeSMC(std::filesystem::path sysRoot) : root_(std::move(sysRoot)) {}

std::int32_t LinuxChargeSMC::open() {
  std::lock_guard l(m_);
  auto battery = BatteryChargeBehaviour::find(root_);
  if (!battery) return kIOReturnNotFound;
  auto server = std::make_unique<SMCKeyServer>();
  for (auto& [key, handler] : battery->keyHandlers()) server->set(key, handler);
  battery_ = std::move(battery);
  server_ = std::move(server);
  return kIOReturnSuccess;
}

void LinuxChargeSMC::close() {
  std::lock_guard l(m_);
  server_.reset();
  battery_.reset();
}

std::int32_t LinuxChargeSMC::call(std::uint32_t selector, const SMCCallBlock& input, SMCCallBlock& output) {
  std::lock_guard l(m_);
  if (!server_) return kIOReturnNotOpen;
  return server_->answer(selector, input, output);
}

std::vector<std::string> LinuxChargeSMC::keys() const {
  std::lock_guard l(m_);
  return server_ ? server_->keys() : std::vector<std::string>{};
}

}  // namespace avrine

/*
 * Collects the battery levels of connected accessories as a list of JSON objects that share one
 * set of keys. On Linux a scan reads the kernel's power_supply folders first and then, if enabled,
 * asks BlueZ over the system bus. A source that can't be read adds nothing to the list and raises
 * no error. The simulated source returns three fixed devices, and only its mouse level changes
 * with the clock.
 */
#include <systemd/sd-bus.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <optional>
#include <string>

#include "platform/power/accessory_source.h"
#include "platform/process/process_table.h"

namespace avrine {

namespace fs = std::filesystem;

namespace {

// None means the file could not be read; an empty file gives an empty string. Line ends are
// stripped because callers compare the whole text and parse it to its last character.
std::optional<std::string> attribute(const fs::path& dir, const char* name) {
  auto text = readSmallFile(dir / name);
  if (!text) return std::nullopt;
  while (!text->empty() && (text->back() == '\n' || text->back() == '\r')) text->pop_back();
  return text;
}

std::optional<int> levelPercent(const std::string& level) {
  if (level == "Critical") return 5;
  if (level == "Low") return 20;
  if (level == "Normal") return 55;
  if (level == "High") return 80;
  if (level == "Full") return 100;
  return std::nullopt;
}

// The first "xx:xx:xx:xx:xx:xx" in a text, in capitals.
std::optional<std::string> bluetoothAddress(const std::string& text) {
  constexpr std::size_t kLength = 17;
  // Tries each start that leaves room for 17 characters. Offsets 2, 5, 8, 11 and 14 must be colons
  // and the rest hex digits: "hid-aa:bb:cc:dd:ee:ff-battery" matches at 4 and gives
  // "AA:BB:CC:DD:EE:FF".
  for (std::size_t i = 0; i + kLength <= text.size(); ++i) {
    bool ok = true;
    for (std::size_t k = 0; k < kLength && ok; ++k) {
      const char c = text[i + k];
      ok = k % 3 == 2 ? c == ':' : std::isxdigit(static_cast<unsigned char>(c)) != 0;
    }
    if (!ok) continue;
    std::string address = text.substr(i, kLength);
    std::transform(address.begin(), address.end(), address.begin(), [](unsigned char c) { return std::toupper(c); });
    return address;
  }
  return std::nullopt;
}

}  // namespace

std::vector<nlohmann::json> sysfsAccessories(const fs::path& sysRoot) {
  std::vector<fs::path> entries;
  std::error_code ec;
  fs::directory_iterator it(sysRoot / "class" / "power_supply", ec), end;
  // A missing folder sets ec, so the loop never starts; an error midway ends it and keeps the
  // entries found so far.
  for (; !ec && it != end; it.increment(ec)) entries.push_back(it->path());
  // Directory iteration has no defined order; sorting keeps the result stable between scans.
  std::sort(entries.begin(), entries.end());

  std::vector<nlohmann::json> out;
  for (const auto& dir : entries) {
    // A supply without a scope file is skipped too, since none differs from "Device".
    if (attribute(dir, "scope") != std::optional<std::string>("Device")) continue;
    // Only an explicit "0" excludes the device; one without the file is kept.
    if (attribute(dir, "present") == std::optional<std::string>("0")) continue;
    nlohmann::json p = nlohmann::json::object();
    if (auto model = attribute(dir, "model_name")) p["Product"] = *model;
    std::optional<int> percent;
    if (auto capacity = attribute(dir, "capacity")) {
      int value = 0;
      auto [ptr, e] = std::from_chars(capacity->data(), capacity->data() + capacity->size(), value);
      // The number must fill the whole text: "85" counts, "85%" does not and falls through to
      // capacity_level.
      if (e == std::errc() && ptr == capacity->data() + capacity->size()) percent = value;
    }
    if (!percent)
      if (auto level = attribute(dir, "capacity_level")) percent = levelPercent(*level);
    if (percent) p["BatteryPercent"] = *percent;
    if (auto serial = attribute(dir, "serial_number"); serial && !serial->empty()) p["SerialNumber"] = *serial;
    if (auto address = bluetoothAddress(dir.filename().string())) p["DeviceAddress"] = *address;
    out.push_back(std::move(p));
  }
  return out;
}

// Walks one reply holding objects, their interfaces and their properties. Each container entered
// must be read to its end and exited, or the reads after it lose their place.
std::vector<nlohmann::json> bluezAccessories() {
  std::vector<nlohmann::json> out;
  sd_bus* bus = nullptr;
  if (sd_bus_open_system(&bus) < 0) return out;
  // In microseconds: a silent service holds up the scan for at most half a second on this call.
  sd_bus_set_method_call_timeout(bus, 500'000);
  sd_bus_error error = SD_BUS_ERROR_NULL;
  sd_bus_message* reply = nullptr;
  const int r = sd_bus_call_method(bus, "org.bluez", "/", "org.freedesktop.DBus.ObjectManager", "GetManagedObjects",
                                   &error, &reply, "");
  sd_bus_error_free(&error);
  if (r >= 0 && sd_bus_message_enter_container(reply, 'a', "{oa{sa{sv}}}") > 0) {
    while (sd_bus_message_enter_container(reply, 'e', "oa{sa{sv}}") > 0) {
      const char* path = nullptr;
      sd_bus_message_read_basic(reply, 'o', &path);
      // Declared per object, because the name and the percentage come from different interfaces of
      // the same one.
      std::optional<std::string> alias, name, address;
      std::optional<int> percent;
      if (sd_bus_message_enter_container(reply, 'a', "{sa{sv}}") > 0) {
        while (sd_bus_message_enter_container(reply, 'e', "sa{sv}") > 0) {
          const char* interface = nullptr;
          sd_bus_message_read_basic(reply, 's', &interface);
          const std::string iface = interface ? interface : "";
          if (sd_bus_message_enter_container(reply, 'a', "{sv}") > 0) {
            while (sd_bus_message_enter_container(reply, 'e', "sv") > 0) {
              const char* key = nullptr;
              sd_bus_message_read_basic(reply, 's', &key);
              const std::string k = key ? key : "";
              char type = 0;
              const char* contents = nullptr;
              // For a variant, contents is the signature of the value inside, so the type is
              // checked before it is read.
              sd_bus_message_peek_type(reply, &type, &contents);
              const std::string signature = contents ? contents : "";
              if (iface == "org.bluez.Device1" && signature == "s" && (k == "Alias" || k == "Name" || k == "Address")) {
                const char* value = nullptr;
                sd_bus_message_read(reply, "v", "s", &value);
                std::optional<std::string>& slot = k == "Alias" ? alias : k == "Name" ? name : address;
                if (value) slot = value;
              } else if (iface == "org.bluez.Battery1" && signature == "y" && k == "Percentage") {
                std::uint8_t value = 0;
                if (sd_bus_message_read(reply, "v", "y", &value) >= 0) percent = value;
              } else {
                // An unwanted value must still be consumed, as sd-bus refuses to leave a container
                // with unread content.
                sd_bus_message_skip(reply, "v");
              }
              sd_bus_message_exit_container(reply);
            }
            sd_bus_message_exit_container(reply);
          }
          sd_bus_message_exit_container(reply);
        }
        sd_bus_message_exit_container(reply);
      }
      sd_bus_message_exit_container(reply);
      // Objects without a battery level, such as adapters, are dropped here, after their entry has
      // been exited, so the loop goes on with the next object.
      if (!percent) continue;
      nlohmann::json p = nlohmann::json::object();
      if (alias || name) p["Product"] = alias ? *alias : *name;
      p["BatteryPercent"] = *percent;
      if (address) p["DeviceAddress"] = *address;
      out.push_back(std::move(p));
    }
  }
  // Strings read from the reply point into it, so it is released only after they have been copied.
  // It is still null if the call failed, which unref accepts.
  sd_bus_message_unref(reply);
  sd_bus_flush_close_unref(bus);
  return out;
}

std::vector<nlohmann::json> LinuxAccessorySource::scan() {
  auto out = sysfsAccessories(sysRoot_);
  if (bluez_) {
    auto more = bluezAccessories();
    // Kernel entries come first; the lists are joined without matching devices between them.
    out.insert(out.end(), more.begin(), more.end());
  }
  return out;
}

std::vector<nlohmann::json> SimAccessorySource::scan() {
  // The mouse loses one percent every 15 minutes and is recharged to full when it reaches 4 %.
  const double quarterHours = std::floor(clock_.continuous() / 900.0);
  // The remainder runs from 0 to 96, so the level runs from 100 to 4: at 86,400 s it is 100 - 96 =
  // 4, and at 87,300 s the remainder is 0 and the level 100 again.
  const int mouse = 100 - static_cast<int>(std::fmod(quarterHours, 97.0));
  return {
      {{"Product", "Simulated Mouse"}, {"BatteryPercent", mouse}, {"SerialNumber", "SIM-MOUSE-1"}},
      {{"Product", "Simulated Keyboard"}, {"BatteryPercent", 64}, {"DeviceAddress", "00:11:22:33:44:55"}},
      {{"Product", "Simulated Headphones"}, {"BatteryPercent", 80}, {"DeviceAddress", "00:11:22:33:44:66"}},
  };
}

}  // namespace avrine

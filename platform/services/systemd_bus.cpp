/*
 * Asks systemd over the system bus whether a unit's file is enabled and whether the unit is
 * active. Each query opens a connection of its own, makes its calls under the configured timeout
 * and closes it on return; a failure comes back as an error name in place of a value.
 * readUnitStates() joins both queries and tells a unit that is missing from a manager that gave no
 * usable answer.
 */
#include "platform/services/systemd_bus.h"

#include <systemd/sd-bus.h>

#include <cstdint>
#include <memory>
#include <string_view>

namespace avrine {

namespace {

constexpr const char* kDestination = "org.freedesktop.systemd1";
constexpr const char* kManagerPath = "/org/freedesktop/systemd1";
constexpr const char* kManager = "org.freedesktop.systemd1.Manager";

// A missing unit: systemd's own error for a unit it has not loaded, and the plain "file not found"
// with which it answers for a unit file it does not have.
bool isMissingUnit(std::string_view error) {
  return error == "org.freedesktop.systemd1.NoSuchUnit" || error == "org.freedesktop.DBus.Error.FileNotFound";
}

struct BusDeleter {
  void operator()(sd_bus* b) const { sd_bus_flush_close_unref(b); }
};
using BusPtr = std::unique_ptr<sd_bus, BusDeleter>;

struct Error {
  sd_bus_error e = SD_BUS_ERROR_NULL;
  ~Error() { sd_bus_error_free(&e); }
  std::string name(int r) const {
    // The D-Bus name is preferred, because isMissingUnit() compares such names. Without one, the
    // negative return code is used: -110 becomes "errno 110".
    if (e.name) return e.name;
    return sd_bus_error_is_set(&e) ? std::string("org.freedesktop.DBus.Error.Failed") : "errno " + std::to_string(-r);
  }
};

BusPtr open(double timeout, int& r) {
  sd_bus* raw = nullptr;
  r = sd_bus_open_system(&raw);
  BusPtr bus(raw);
  // The timeout is given in seconds and sd-bus takes microseconds: 2.5 becomes 2500000.
  if (r >= 0) sd_bus_set_method_call_timeout(bus.get(), std::uint64_t(timeout * 1e6));
  return bus;
}

}  // namespace

BusAnswer SdBusSystemd::unitFileState(const std::string& unit) {
  int r = 0;
  auto bus = open(timeout_, r);
  if (r < 0) return {std::nullopt, noServerError};
  Error err;
  sd_bus_message* reply = nullptr;
  r = sd_bus_call_method(bus.get(), kDestination, kManagerPath, kManager, "GetUnitFileState", &err.e, &reply, "s",
                         unit.c_str());
  if (r < 0) return {std::nullopt, err.name(r)};
  const char* state = nullptr;
  r = sd_bus_message_read(reply, "s", &state);
  BusAnswer answer =
      r < 0 ? BusAnswer{std::nullopt, "org.freedesktop.DBus.Error.InvalidArgs"} : BusAnswer{std::string(state), {}};
  // `state` points into the reply, so the reply is released only after the answer has copied the
  // text.
  sd_bus_message_unref(reply);
  return answer;
}

BusAnswer SdBusSystemd::activeState(const std::string& unit) {
  int r = 0;
  auto bus = open(timeout_, r);
  if (r < 0) return {std::nullopt, noServerError};
  Error err;
  sd_bus_message* reply = nullptr;
  // GetUnit finds only units that systemd has loaded, so an installed but unloaded one can end in
  // NoSuchUnit here.
  r = sd_bus_call_method(bus.get(), kDestination, kManagerPath, kManager, "GetUnit", &err.e, &reply, "s", unit.c_str());
  if (r < 0) return {std::nullopt, err.name(r)};
  const char* path = nullptr;
  r = sd_bus_message_read(reply, "o", &path);
  // Copied for the same reason: the path is needed after the reply is gone.
  const std::string objectPath = r < 0 ? std::string() : path;
  sd_bus_message_unref(reply);
  if (objectPath.empty()) return {std::nullopt, "org.freedesktop.DBus.Error.InvalidArgs"};
  Error propErr;
  char* state = nullptr;
  r = sd_bus_get_property_string(bus.get(), kDestination, objectPath.c_str(), "org.freedesktop.systemd1.Unit",
                                 "ActiveState", &propErr.e, &state);
  if (r < 0) return {std::nullopt, propErr.name(r)};
  BusAnswer answer{std::string(state), {}};
  // Unlike a string read from a message, this one was allocated for the caller, who must free it.
  free(state);
  return answer;
}

UnitStates readUnitStates(SystemdBus& bus, const std::string& unit) {
  UnitStates s;
  const BusAnswer file = bus.unitFileState(unit);
  // Any error other than a missing unit returns before `reachable` is set, so the caller does not
  // take a failed query for an absent service.
  if (!file.value && !isMissingUnit(file.error)) return s;
  const BusAnswer active = bus.activeState(unit);
  if (!active.value && !isMissingUnit(active.error)) return s;
  s.reachable = true;
  s.unitFileState = file.value;
  // Without a value the default stays. A unit file that is "disabled" and not loaded gives
  // reachable, "disabled" and an untouched activeState.
  if (active.value) s.activeState = *active.value;
  return s;
}

}  // namespace avrine

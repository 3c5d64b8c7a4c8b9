/*
 * Asks the desktop portal once, on a worker thread, whether animations are enabled, and keeps the
 * answer in an atomic flag that starts as false.
 */
#include "platform/tray/motion_preference.h"

#include <systemd/sd-bus.h>

#include <cstdint>
#include <optional>

namespace avrine {

namespace {

constexpr std::uint64_t kPortalTimeoutUsec = 2'000'000;

// The portal's Read answers a variant that holds the value, older portals a variant within a variant.
std::optional<bool> readBoolean(sd_bus_message* reply) {
  // A variant holding a boolean ends in the first pass; with one more variant around it, the first
  // pass sees "v" and the second "b".
  for (int depth = 0; depth < 2; ++depth) {
    char type = 0;
    const char* contents = nullptr;
    if (sd_bus_message_peek_type(reply, &type, &contents) < 0 || type != 'v' || !contents) return std::nullopt;
    if (sd_bus_message_enter_container(reply, 'v', contents) < 0) return std::nullopt;
    if (contents[0] == 'b') {
      int value = 0;
      if (sd_bus_message_read(reply, "b", &value) < 0) return std::nullopt;
      return value != 0;
    }
  }
  return std::nullopt;
}

// Any failure, from no bus to an unexpected type, gives false, so only an explicit "disabled"
// reduces motion.
bool animationsOff() {
  sd_bus* bus = nullptr;
  if (sd_bus_open_user(&bus) < 0) return false;
  sd_bus_set_method_call_timeout(bus, kPortalTimeoutUsec);
  sd_bus_error error = SD_BUS_ERROR_NULL;
  sd_bus_message* reply = nullptr;
  std::optional<bool> enabled;
  if (sd_bus_call_method(bus, "org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
                         "org.freedesktop.portal.Settings", "Read", &error, &reply, "ss", "org.gnome.desktop.interface",
                         "enable-animations") >= 0)
    enabled = readBoolean(reply);
  // After a failed call the reply is still null, which unref accepts.
  sd_bus_message_unref(reply);
  sd_bus_error_free(&error);
  sd_bus_flush_close_unref(bus);
  return enabled.has_value() && !*enabled;
}

}  // namespace

MotionPreference::MotionPreference() {
  thread_ = std::thread([this] { reduce_ = animationsOff(); });
}

// The thread writes to this object, so destruction waits for it, possibly until the portal call
// times out.
MotionPreference::~MotionPreference() { thread_.join(); }

}  // namespace avrine

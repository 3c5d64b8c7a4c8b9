// A stand-in for a desktop's tray on the session bus: it owns the StatusNotifierWatcher, says that a
// tray host is registered, and prints the name of each item that registers, one per line. It serves
// until it is ended.
#include <systemd/sd-bus.h>

#include <cstdio>
#include <cstring>

namespace {

constexpr const char* kWatcher = "org.kde.StatusNotifierWatcher";

int registerItem(sd_bus_message* m, void*, sd_bus_error*) {
  const char* name = nullptr;
  if (sd_bus_message_read(m, "s", &name) >= 0 && name) {
    // An item may register by its object path alone; then its bus name is the sender's.
    std::printf("%s\n", name[0] == '/' ? sd_bus_message_get_sender(m) : name);
    std::fflush(stdout);
  }
  return sd_bus_reply_method_return(m, "");
}

int registerHost(sd_bus_message* m, void*, sd_bus_error*) { return sd_bus_reply_method_return(m, ""); }

int property(sd_bus*, const char*, const char*, const char* name, sd_bus_message* reply, void*, sd_bus_error*) {
  if (std::strcmp(name, "IsStatusNotifierHostRegistered") == 0) return sd_bus_message_append(reply, "b", 1);
  if (std::strcmp(name, "ProtocolVersion") == 0) return sd_bus_message_append(reply, "i", 0);
  return sd_bus_message_append(reply, "as", 0);
}

const sd_bus_vtable kVtable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("RegisterStatusNotifierItem", "s", "", registerItem, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("RegisterStatusNotifierHost", "s", "", registerHost, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_PROPERTY("IsStatusNotifierHostRegistered", "b", property, 0, 0),
    SD_BUS_PROPERTY("ProtocolVersion", "i", property, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("RegisteredStatusNotifierItems", "as", property, 0, 0),
    SD_BUS_SIGNAL("StatusNotifierItemRegistered", "s", 0),
    SD_BUS_SIGNAL("StatusNotifierItemUnregistered", "s", 0),
    SD_BUS_SIGNAL("StatusNotifierHostRegistered", "", 0),
    SD_BUS_VTABLE_END};

}  // namespace

int main() {
  sd_bus* bus = nullptr;
  if (sd_bus_open_user(&bus) < 0) {
    std::fprintf(stderr, "tray host: no session bus\n");
    return 1;
  }
  sd_bus_slot* slot = nullptr;
  if (sd_bus_add_object_vtable(bus, &slot, "/StatusNotifierWatcher", kWatcher, kVtable, nullptr) < 0 ||
      sd_bus_request_name(bus, kWatcher, 0) < 0) {
    std::fprintf(stderr, "tray host: cannot own %s\n", kWatcher);
    return 1;
  }
  for (;;) {
    const int r = sd_bus_process(bus, nullptr);
    if (r < 0) break;
    if (r > 0) continue;
    if (sd_bus_wait(bus, UINT64_MAX) < 0) break;
  }
  sd_bus_slot_unref(slot);
  sd_bus_flush_close_unref(bus);
  return 0;
}
